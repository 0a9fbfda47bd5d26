// The controller's handlers that its other files define, for its message table. Model layer,
// internal to the controller.
#ifndef NOX_MODEL_JPATCHERCONTROLLER_INTERNAL_H
#define NOX_MODEL_JPATCHERCONTROLLER_INTERNAL_H

#include "jpatcherlib/model/jpatchercontroller.h"

namespace nox_model::controller {

// The atom-list messages of the dependency edits: "adddependency" (name, optional type),
// "removedependency" (name, type), "setdependency" (old name, old type, new name, new type),
// "restoredependencies" (a dictionary holding "dependencies"). 0, or -1 for a bad list or a
// change the patcher refuses.
t_noxerr m_adddependency(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_removedependency(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_setdependency(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_restoredependencies(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);

// Binds the atom-list messages of the box, cord and attribute edits (jpatchercontroller_edits.h).
void register_edit_messages(struct _noxclass *c);

} // namespace nox_model::controller

#endif
