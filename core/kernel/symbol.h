/* Symbols: interned texts. Every name in the system (selectors, class names, attribute names,
 * receive names, dictionary keys) is a t_symbol made once by gensym and never freed, so two
 * names are equal exactly when their symbol pointers are equal. A symbol's `thing` binds any
 * object to the name.
 *
 * The 532 built-in names are static records that never change address; every other name gets a
 * record of the chained table. Look-ups of existing names take no lock; creation is serialised
 * by g_symtab_critical, so two threads interning the same new text always get the same record.
 * C-compatible. */
#ifndef NOX_KERNEL_SYMBOL_H
#define NOX_KERNEL_SYMBOL_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Longest text a symbol can hold; longer texts are interned by their first NOX_SYMBOL_MAXLEN
 * bytes. */
#define NOX_SYMBOL_MAXLEN 32767

/* Well-known symbols, bound to built-in records by symbols_init (valid from mess_init on). */
extern t_symbol *ps_int;      /* "int" */
extern t_symbol *ps_bang;     /* "bang" */
extern t_symbol *ps_float;    /* "float" */
extern t_symbol *ps_list;     /* "list" */
extern t_symbol *ps_set;      /* "set" */
extern t_symbol *ps_in1;      /* "in1" */
extern t_symbol *ps_in2;      /* "in2" */
extern t_symbol *ps_ft1;      /* "ft1" */
extern t_symbol *ps_ft2;      /* "ft2" */
extern t_symbol *ps_assist;   /* "assist" */
extern t_symbol *ps_anything; /* "anything" */
extern t_symbol *ps_dblclick; /* "dblclick" */
extern t_symbol *ps_click;    /* "click" */
extern t_symbol *ps_enable;   /* "enable" */
extern t_symbol *ps_update;   /* "update" */
extern t_symbol *ps_;         /* the empty symbol, text "" */
extern t_symbol *ps_symbol;   /* "symbol" */
extern t_symbol *ps_monitor;  /* "monitor" */

/* The MIDI port letters "a" to "f", bound by mess_init. */
extern t_symbol *g_nox_ports[6];

/* The one symbol whose text equals `text` (byte for byte up to the NUL, at most
 * NOX_SYMBOL_MAXLEN bytes), made when it does not exist yet. Safe from any thread. Returns null
 * only when memory is exhausted, or (with an error on the console) for a null text. */
t_symbol *gensym(const char *text);

/* Start-up: builds the tables, binds the well-known symbols and the port letters, then fills
 * the common-symbol table. Called once by the kernel's start-up before any name is interned;
 * later calls do nothing. */
void mess_init(void);

/* Binds the ps_ pointers to their built-in records (only takes addresses). */
void symbols_init(void);

/* Shut-down: frees the first string block, the first symbol block, the bucket array and the
 * static table. No symbol may be used afterwards. */
void mess_free(void);

/* Context rewriting of names that start with exactly three dashes ("---x" becomes "042x" in
 * context 42 while context use is on). utils_setcontext keeps the last three decimal digits of
 * a non-negative n; utils_usecontext turns context use on or off and returns the previous
 * state (0 or 1). */
void utils_setcontext(void *owner, t_atom_long n);
t_atom_long utils_usecontext(t_atom_long flag);

/* Posts "%lld static symbols" and returns the number of static slots (1,973) plus the number
 * of symbols in the chained table. */
t_atom_long symtab_total(void);

/* Writes a report on the chained table's bucket lengths to the system log. 0 for small or large
 * picks the defaults 16 and 256. */
void sym_hash_stats(t_atom_long small, t_atom_long large, t_atom_long verbose);

/* Expands a dollar-symbol (the text after the '$', starting with the argument digit) against an
 * argument list indexed from 1 (the caller passes its list one atom early): the text of argument
 * d followed by the rest of the dollar-symbol's text, interned. Null when the digit is not
 * between 1 and argc. */
t_symbol *getdollsym(t_symbol *dollsym, long argc, t_atom *argv);

NOX_EXTERN_C_END

#endif
