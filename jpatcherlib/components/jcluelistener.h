/* The clue listener: a small kernel object that watches the clue window's `text` attribute and
 * hands each new clue to a status bar. The clue window is found through a lookup installed by
 * whoever owns it (jcluelistener_setinstancelookup); without one, or while the lookup answers
 * nothing, the listener hears nothing and the status bar stays empty.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_COMPONENTS_JCLUELISTENER_H
#define NOX_JPATCHERLIB_COMPONENTS_JCLUELISTENER_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

#ifdef __cplusplus
class StatusBarComponent;
#else
typedef struct StatusBarComponent StatusBarComponent;
#endif

typedef struct _jcluelistener t_jcluelistener;

/* The clue window object, or null while there is none. */
typedef t_object *(*t_jclue_instancefn)(void);
/* Installs the lookup of the clue window (null removes it). Listeners made later use it. */
void jcluelistener_setinstancelookup(t_jclue_instancefn fn);

/* Registers the "jcluelistener" class (nobox), once. */
void jcluelistener_initclass(void);
/* A listener feeding `bar`, attached to the clue window when there is one. */
t_jcluelistener *jcluelistener_new(StatusBarComponent *bar);
/* On `attr_modified` of `text`: the clue window's `text` goes to the bar. When the clue window
 * is freed the listener lets go of it. */
void *jcluelistener_notify(t_jcluelistener *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
/* Detaches from the clue window. */
void jcluelistener_free(t_jcluelistener *x);

NOX_EXTERN_C_END

#endif
