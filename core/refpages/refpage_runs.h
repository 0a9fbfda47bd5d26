/* Reference-page generation runs: the pages of many classes at once — the classes of a list of
 * names, of the external bundles of a folder, or the built-in classes — each made as an instance
 * in a scratch patcher, generated, merged with its hand-edited page when asked, and written to an
 * output folder. Nothing of the application calls them (`nox`'s "refgen" and "ref_generate" stay
 * empty); they are offered as operations.
 *
 * Patchers and boxes are reached by name ("jpatcher" in "nobox", boxes from box texts), so this
 * layer includes nothing of the patcher model. Main thread only; the folder dialogs run modally.
 * C-compatible. */
#ifndef NOX_REFPAGES_REFPAGE_RUNS_H
#define NOX_REFPAGES_REFPAGE_RUNS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

/* The names of the atoms (a final integer asks for the edits folder and merges). */
void object_refpage_fromlist(t_object *receiver, long argc, t_atom *argv);
/* A folder run of a kind (0 chosen folder, 1 built-ins, 2–5 the extension folders); the edits and
 * output folders from the path names given, else asked for. A kind above 5 is refused. */
void object_refpage_fromfolder(t_object *receiver, long kind, long merge, t_symbol **edits, t_symbol **output);
/* The page of one name, into the output folder. */
void object_refpage_fromname(t_object *patcher, const char *name, short edits, short output, long merge);
/* Generates, merges and writes one page. */
void object_refpage_genprep(t_object *patcher, struct _noxclass *c, t_object *x, t_object *box, t_symbol *name,
                            long flag, short edits, short output, long merge);
/* The class behind a box text made with format and text, or null. */
struct _noxclass *object_refpage_resolve_class(t_object *patcher, const char *format, const char *text);
/* Frees the object of the first atom (the deferred release of a run's scratch patcher). */
void object_refpage_kill_jpatcher(t_object *receiver, t_symbol *s, short argc, t_atom *argv);

NOX_EXTERN_C_END

#endif
