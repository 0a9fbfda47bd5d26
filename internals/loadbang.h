/* loadbang, and the queue of patchers waiting to be told "loadbang" after a load.
 *
 * The queue talks to patchers only by message: "getnextloadbang" (an out-pointer to the next
 * patcher) and "setnextloadbang" (the next patcher) read and write each patcher's link, "loadbang" tells a patcher to pass loadbang to its objects and
 * "clean" marks it as not changed since it was saved. loadbang_initclass installs the queue
 * behind the kernel's entry points (core/kernel/loadbang_queue.h).
 *
 * Main thread only, as loading is. C-compatible. */
#ifndef NOX_INTERNALS_LOADBANG_H
#define NOX_INTERNALS_LOADBANG_H

#include "core/kernel/kernel_types.h"
#include "core/shell/options.h"

NOX_EXTERN_C_BEGIN

/* Walks a patcher tree, subpatchers before their parent, calling fn on each patcher. The patcher
 * model installs its walker (its tree traversal with the children-first flag). */
typedef void (*t_loadbang_walker)(t_object *patcher, void (*fn)(t_object *patcher));
/* Installs the walker; null removes it (loadbang_patcher then covers the patcher alone). */
void loadbang_setwalker(t_loadbang_walker walker);

/* Sends "loadbang", then "clean", to one patcher. */
void jpatcher_doloadbang(t_object *patcher);

/* noloadbangdisable_set / noloadbangdisable_get live with the named options (core/shell/options.h). */

/* Registers "loadbang" and installs the queue, once. */
void loadbang_initclass(void);

NOX_EXTERN_C_END

#endif
