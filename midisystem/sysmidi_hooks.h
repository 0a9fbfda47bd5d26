/* Hooks of the MIDI system for the modules that are not built yet (the patcher walk, the search
 * path) and a reset for test programs.
 *
 * C-compatible. */
#ifndef NOX_MIDISYSTEM_SYSMIDI_HOOKS_H
#define NOX_MIDISYSTEM_SYSMIDI_HOOKS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* ---- telling the objects of a deleted port ------------------------------------------------- */

/* Called once for every object the walker reaches. */
typedef void (*t_sysmidi_objectvisitor)(t_object *x, void *arg);
/* Visits every object of every patcher once (subpatchers included, boxes without an object
 * skipped), calling visit(object, arg). */
typedef void (*t_sysmidi_objectwalker)(t_sysmidi_objectvisitor visit, void *arg);

/* Installs the walker (null removes it). The patcher model installs one; without a walker the
 * objects are not told of deleted ports (they never touch freed memory: deleted port records are
 * kept, see sysmidi_portisdead). */
void sysmidi_setobjectwalker(t_sysmidi_objectwalker walker);

/* ---- the search path ------------------------------------------------------------------------ */

/* Finds a folder of that name in the search path: 0 with its path id, or -1. */
typedef short (*t_sysmidi_foldersearch)(const char *name, short *folder);

/* Installs the search for the "mididrivers" folder in the search path, tried after the
 * application folder and the application support folder (null removes it). The search-path
 * layer installs it when it exists; tests install one that answers a scratch folder. */
void sysmidi_setfoldersearch(t_sysmidi_foldersearch fn);

/* ---- tests only ----------------------------------------------------------------------------- */

/* FOR TESTS ONLY. Forgets the MIDI system as if the process had just started: removes the poll
 * hooks, frees the drivers (without "stop" and without writing settings files: call sysmidi_stop
 * first for that), moves every port to the kept deleted records, frees the object and its ring,
 * clears "#SM", and restarts the port ids at 1 and the dropped-packet count at 0. The object
 * walker, the folder search and the fall-back class stay as they are. sysmidi_init may then be
 * called again. Main thread, with no driver thread writing. */
void sysmidi_reset_for_tests(void);

/* FOR TESTS ONLY. The class made when no "mididrivers" folder yields a driver ("coremidi" by
 * default; null restores it). A name without a class makes start-up find no driver. */
void sysmidi_setfallback_for_tests(const char *classname);

NOX_EXTERN_C_END

#endif
