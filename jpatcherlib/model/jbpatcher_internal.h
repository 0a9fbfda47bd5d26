// Shared between the embedded patcher box's two source files.
#ifndef NOX_MODEL_JBPATCHER_INTERNAL_H
#define NOX_MODEL_JBPATCHER_INTERNAL_H

#include <vector>

#include "jpatcherlib/model/jbpatcher.h"

namespace nox_bpatcher {

using Components = std::vector<JBPatcherComponent *>;

// The registered class, or null before jbpatcher_initclass.
t_noxclass *bpatcher_class();

// Before a reload replaces the adopted patcher inside an open transaction of the parent's
// controller: when keep is set, records (behind the last command, which stays the newest) the
// message that gives the current contents back.
void record_contents(t_jbpatcher *x, long keep);

} // namespace nox_bpatcher

// Reactions to attribute changes and patcher-view notifications.
void *jbpatcher_notify(t_jbpatcher *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
// Re-resolves the file's folder.
void jbpatcher_updatepath(t_jbpatcher *x);

// Views and module mode (jbpatcher_views.cpp, jbpatcher_module.cpp).
void jbpatcher_views_addmethods(t_noxclass *c);
void jbpatcher_module_helper_initclass(void);
// Re-attaches every component after the box adopted or dropped a patcher.
void jbpatcher_views_patcherchanged(t_jbpatcher *x);
// Forgets the box's components (the box is leaving).
void jbpatcher_views_forget(t_jbpatcher *x);
// The component the box keeps for a parent view, or null.
JBPatcherComponent *jbpatcher_views_component(t_jbpatcher *x, t_object *parentview);

#endif
