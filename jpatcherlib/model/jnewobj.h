/* The object box ("newobj", alias "newex"): the box that holds one object made from typed text,
 * and the placeholders that stand in for what could not be made: "jbogus" (a plain object held
 * by an object box) and "juibogus" (a box of its own for a missing user-interface class).
 * C-compatible. */
#ifndef NOX_MODEL_JNEWOBJ_H
#define NOX_MODEL_JNEWOBJ_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _noxclass;

/* The object box record: the box base and the background colour. */
typedef struct _jnewobj {
    t_jbox j_box;
    t_jrgba j_bgcolor;
} t_jnewobj;

/* Set: the Return key ends an object box's text edit (the text field does not take returns). */
extern long g_nox_newobj_return_enters;

/* Class set-up, registered in "box"; also installs the box hooks of the kernel. */
void jnewobj_initclass(void);
/* Installs isnewex and jbox_get_object as the kernel's box hooks (messages and attributes sent to
 * an object box reach the object it holds). */
void jnewobj_installboxhooks(void);

void *jnewobj_new(t_symbol *name, long argc, t_atom *argv);
void jnewobj_free(t_jnewobj *x);
t_atom_long jnewobj_stdargs(struct _dictionary *d, t_symbol *classname, long argc, t_atom *argv);
long jnewobj_containspatcher(t_jbox *b);

/* Messages. */
t_atom_long jnewobj_getdrawparams(t_jnewobj *x, t_object *view, t_jboxdrawparams *params);
void jnewobj_jsave(t_jnewobj *x, struct _dictionary *d);
void jnewobj_color(t_jnewobj *x, long index);
void jnewobj_mousedoubleclick(t_jnewobj *x, t_object *view, t_pt pt, long modifiers);
void jnewobj_enter(t_jnewobj *x);
void jnewobj_pupdate(t_jnewobj *x);
t_symbol *jnewobj_postname(t_jnewobj *x);
void jnewobj_drag_newobj_message(t_jnewobj *x, t_symbol *selector, t_symbol *item);

/* Completion for the box's text editor. */
/* The box itself, the object that answers its completion messages: answered and put in *out. */
t_object *jnewobj_autocompletion(t_jnewobj *x, t_object **out);
/* Names matching the typed text (mode 0 prefix, 1 substring, 2 description): *count names in
 * *names and their kinds in *kinds, both freed by the caller with sysmem_freeptr. */
void jnewobj_autocompletion_query(t_jnewobj *x, const char *text, long mode, long *count, t_symbol ***names,
                                  t_symbol ***kinds);
/* Reorders the completion names (and their kinds alongside): the names the typed-text history
 * holds under "newobj" for text come first, in history order, then the others in their order. */
void jnewobj_sort_results_with_history(const char *text, long count, t_symbol **names, t_symbol **kinds);
/* 0 while the class name is typed, 1 for an argument, 2 after an "@" word. */
long jnewobj_tokenmode(t_jnewobj *x, const char *text, long cursor);
/* A new text (sysmem_freeptr) with the first word replaced; both cursor positions set. */
char *jnewobj_replacenametext(t_jnewobj *x, t_symbol *newname, const char *text, long *selstart, long *selend);
t_symbol *jnewobj_getdescription(t_jnewobj *x, t_symbol *classname);
void jnewobj_getnametextandicon(t_jnewobj *x, t_symbol *classname, t_symbol **digest, t_object **icon);
long jnewobj_getargumentinfo(t_jnewobj *x, t_symbol *classname, long *count, t_atom **info);
long jnewobj_getattributeinfo(t_jnewobj *x, t_symbol *classname, long *count, t_atom **info);
/* Most names a name-space completion gathers. */
#define JNEWOBJ_MAXCOMPLETIONS 1024

/* Placeholders. */
typedef struct _juibogus {
    t_jbox u_box;
    t_symbol *u_realclass;
} t_juibogus;

void jbogus_initclass(void);
void *jbogus_new(void);
void *juibogus_new(t_symbol *name, long argc, t_atom *argv);
void juibogus_free(t_juibogus *x);
/* The help name into buf (at most size bytes with the terminating zero; longer names are cut). */
void jbogus_helpname(t_object *x, char *buf, long size);
void juibogus_helpname(t_juibogus *x, char *buf, long size);
t_symbol *juibogus_postname(t_juibogus *x);
/* "paint": draws the placeholder in the view's current context through the painter the interface
 * layer installs (null removes it); without one nothing is drawn. */
typedef void (*t_juibogus_painter)(t_juibogus *x, t_object *view);
void juibogus_setpainter(t_juibogus_painter painter);
void juibogus_paint(t_juibogus *x, t_object *view);
/* Adds each entry of the dictionary that is not yet an attribute of the object (but "arguments"
 * and "#P") as an untyped instance attribute marked "save" and "bogus". */
t_noxerr object_addattrs_fromdictionary(t_object *x, struct _dictionary *d);
/* Outlet n (or inlet n) of a placeholder box's object, appending plain ones until it exists. */
void *jbogus_makeoutlet(t_jbox *b, long n);
void *jbogus_makeinlet(t_jbox *b, long n);

NOX_EXTERN_C_END

#endif
