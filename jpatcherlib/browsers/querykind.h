/* Named queries of the file database ("querykind", name space "nobox"): each kind names one canned
 * question (which patchers are bpatchers, which abstractions are tagged poly, ...), carries a
 * translated label for menus and headings and a query function that runs its statement. The
 * browsers' filtered tables send "execute" and "getlabel" to the kinds they are given; the patcher
 * view turns a drop target's accepted drag roles into file names with querykind_getdragfiles.
 *
 * Every statement goes through db_query, which binds each quoted "%s": a role name or any other
 * value handed in never becomes SQL text.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_BROWSERS_QUERYKIND_H
#define NOX_BROWSERS_QUERYKIND_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;
struct _querykind;

/* Runs a kind's statement and stores the database result (the caller frees it); 0 on success. */
typedef long (*t_querykind_fn)(struct _querykind *kind, t_object **result);

typedef struct _querykind {
    t_object ob;
    t_symbol *name;           /* the kind's key, matched against drag roles ("bpatchers") */
    t_symbol *label;          /* the translated label shown to the user */
    void *extra;              /* null for the kinds made here */
    t_querykind_fn queryfn;   /* null: every "execute" fails with 0 rows */
} t_querykind;

void querykind_initclass(void);
/* The constructor. Made by name, pass all four values (null for those not given):
 * object_new(nobox, "querykind", name, label, fn, extra). */
t_querykind *querykind_new(t_symbol *name, t_symbol *label, t_querykind_fn fn, void *extra);
void querykind_free(t_querykind *x);
/* A new list (it owns its kinds; object_free frees both) holding the ten kinds, or empty when
 * the database cannot be opened. */
void querykind_init(struct _linklist **list);
/* "execute": *count rows; with rows, new arrays of names (column 0) and, when roles is given, of
 * role names (column 1), which the caller frees with sysmem_freeptr. On failure *count is 0 and
 * the arrays are left alone. */
void querykind_execute(t_querykind *x, long *count, t_symbol ***names, t_symbol ***roles);
void querykind_getlabel(t_querykind *x, t_symbol **label);
long querykind_findbyname(t_querykind *x, t_symbol *name);

/* One role's rows; with lookup set, a role naming a kind runs that kind's query. -1 without a
 * database, else 0 or the database's error. */
long querykind_dogeneric(t_object **result, const char *rolename, long lookup);
/* The files the target could take, from its accepted drag roles: names and the message the target
 * wants for each, in new arrays the caller frees. Always 0. */
long querykind_getdragfiles(t_object *target, long ignored, long *count, t_symbol ***names, t_symbol ***messages);

long querykind_generic(t_querykind *x, t_object **result);
long querykind_bpatchers(t_querykind *x, t_object **result);
long querykind_abstractions(t_querykind *x, t_object **result);
long querykind_pfft(t_querykind *x, t_object **result);
long querykind_poly(t_querykind *x, t_object **result);
long querykind_midi(t_querykind *x, t_object **result);
long querykind_vog(t_querykind *x, t_object **result);
long querykind_quiver(t_querykind *x, t_object **result);
long querykind_dsplux(t_querykind *x, t_object **result);
long querykind_qvrlux(t_querykind *x, t_object **result);
/* In no kind: objects whose name ends in "~", objects whose name begins "stage.". */
long querykind_audio(t_querykind *x, t_object **result);
long querykind_stage(t_querykind *x, t_object **result);

/* The db_query format of the kind at that position of querykind_init's list (0 to 9: its query
 * function's statement), 10 and 11 those of querykind_audio and querykind_stage; null otherwise.
 * (Benchmarks run the same statements directly in SQLite.) */
const char *querykind_statement_internal(long index);

NOX_EXTERN_C_END

#endif
