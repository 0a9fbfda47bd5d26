/* The expression evaluator: infix text such as "$i1 * 2 + sin($f2)" parsed once into a node array
 * (ex_new) and evaluated on every message (ex_eval). Integers are 64-bit and wrap; floats are
 * single precision throughout. */
#ifndef NOX_INTERNALS_EXPR_H
#define NOX_INTERNALS_EXPR_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Kinds of tokens and nodes (one record serves for both). */
enum {
    ET_END = 0,  /* end of the array */
    ET_INT = 1,  /* integer constant or result */
    ET_FLT = 2,  /* float constant or result (single precision) */
    ET_OP = 3,   /* operator: precedence * 65536 + code */
    ET_STR = 4,  /* name (lexer output only) */
    ET_TBL = 5,  /* table name: a name followed by "[" */
    ET_FUNC = 6, /* function: its row in the function table */
    ET_SYM = 7,  /* symbol constant or result */
    ET_VSYM = 8, /* quoted "$s1": the symbol held by the inlet */
    ET_LP = 9,   /* parenthesised group (matcher only): index of its closing token */
    ET_LB = 16,  /* bracketed group (matcher only) */
    ET_II = 17,  /* $i1 ... $i9 */
    ET_FI = 18,  /* $f1 ... $f9 */
    ET_SI = 19,  /* $s1 ... $s9: the inlet holds a table name */
    ET_VI = 20   /* $~1 ... $~9 */
};

/* A token or node: a 64-bit value and a 64-bit kind. A float lives in the low 32 bits. */
typedef struct ex_ex {
    union {
        t_atom_long v_int;
        float v_flt;
        t_symbol *v_sym;
        t_atom_long v_op;    /* precedence * 65536 + code */
        t_atom_long v_index; /* inlet index 0-8, function row, name index, group's closing token */
    } ex_cont;
    t_atom_long ex_type;
} t_ex_ex;

#define EXPR_NINLETS 9

/* The host the evaluator works on: the expr object's record. Errors are reported on the header. */
typedef struct _expr {
    t_object exp_ob;
    void *exp_outlet;                 /* none for hosts made by outside code */
    t_ex_ex *exp_stack;               /* node array, ended by an ET_END node; owned */
    t_ex_ex exp_var[EXPR_NINLETS];    /* inlet values; ex_type is the declared kind (0 or 17-20) */
    t_ex_ex exp_res;                  /* result of the last evaluation */
} t_expr;

/* Parses text into x->exp_stack: 0 on success; 1 after posting the error, leaving no nodes. The
 * first reference to each inlet sets its declared kind (callers clear exp_var first). Parse state
 * lives on the caller's stack, so parsing is re-entrant. */
long ex_new(t_expr *x, const char *text);
/* Frees the node array of x (none afterwards). */
void ex_free(t_expr *x);
/* Evaluates the subtree at node into *result: the node after the subtree, or null after posting
 * why the evaluation failed. */
t_ex_ex *ex_eval(t_expr *x, t_ex_ex *node, t_ex_ex *result);

/* Formats (at most 255 characters) and reports the text with object_error on the host. */
void run_err(t_expr *x, const char *fmt, ...);

/* ---- the expr box and the pair handed to outside code ---- */

/* Registers the class "expr" in "box", once. */
void expr_initclass(void);
/* Registers the class "if" in "box", once (it makes its expressions with expr_new). */
void ifthen_initclass(void);
/* The class record of "expr" (null before expr_initclass). */
struct _noxclass *expr_getclass(void);
/* An expression object without inlets or outlet, from atoms turned into text. For each of the nine
 * inlets the type field of types[i] gets the kind of its reference: 0 none, 1 integer ($i),
 * 2 float ($f), 3 table ($s), 4 signal ($~). Null after posting "bad expression %s". */
void *expr_new(long argc, t_atom *argv, t_atom *types);
/* Stores argv[i] at inlet i when its type is exactly the inlet's kind (at most nine), sets the
 * inlets from argc on to the integer 0, evaluates and writes the result atom: 1, or 0 on failure. */
short expr_eval(void *x, long argc, t_atom *argv, t_atom *result);

NOX_EXTERN_C_END

#endif
