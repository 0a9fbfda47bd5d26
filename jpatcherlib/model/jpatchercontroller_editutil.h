// What the controller's edit families share: resolving box and cord atoms, writing records into a
// group, running a message handler with an atom list, the names of transactions. Model layer,
// internal to the controller.
#ifndef NOX_MODEL_JPATCHERCONTROLLER_EDITUTIL_H
#define NOX_MODEL_JPATCHERCONTROLLER_EDITUTIL_H

#include <string>
#include <vector>

#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchline.h"

namespace nox_model::controller {

using Atoms = std::vector<t_atom>;
typedef t_noxerr (*t_edit_handler)(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);

t_symbol *S(const char *s);
t_atom atom_sym(t_symbol *s);
t_atom atom_long(t_atom_long v);
t_atom atom_float(double v);
t_atom atom_obj(void *o);

// The box of this patcher the atom names, or null.
t_jbox *box_of(t_jpatchercontroller *x, t_atom *a);
// The cord of this patcher the atom names (a moniker or the cord itself), or null.
t_jpatchline *line_of(t_jpatchercontroller *x, t_atom *a);
// The boxes the atoms name, in the given order, each once; atoms naming none are skipped.
std::vector<t_jbox *> boxes_of(t_jpatchercontroller *x, long argc, t_atom *argv);
// Each box as an object atom.
Atoms atoms_of(const std::vector<t_jbox *> &boxes);
// A moniker atom for the box or cord (the record takes it over), or none when it cannot be named.
bool moniker_atom(t_jpatchercontroller *x, t_object *o, t_atom *out);

// A record at the front of the group, which takes it over (with the objects of its atoms).
t_noxerr record_into(t_jundo_commandgroup *g, const char *name, t_symbol *message, long argc, t_atom *argv);
// Runs a handler of the controller with a copy-free atom list.
t_noxerr run(t_jpatchercontroller *x, t_edit_handler fn, t_symbol *s, Atoms atoms);
// Whether the controller's manager is replaying an undo or a redo.
bool replaying(t_jpatchercontroller *x);

// A rectangle of the kind ("patching_rect" or "presentation_rect").
t_rect rect_of(t_jbox *b, t_symbol *kind);
bool rects_meet(const t_rect &a, const t_rect &b);

// Transaction names: a localized key, a menu command's label.
t_noxerr begin_localized(t_jpatchercontroller *x, const char *key);
t_noxerr begin_command(t_jpatchercontroller *x, const char *command);

// Message handlers of the families (bound by register_edit_messages).
t_noxerr m_setboxrect(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_moveboxes(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_sizeboxes(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_alignboxes(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_alignboxes_specific(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_distribute(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_fixwidth(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_newobjects(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_removeobjects(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_replace(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_entertext(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_newlines(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_removelines(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_completeconnection(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_route(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_alignlines(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_setattr(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_setpatcherattr(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_flag(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_setzorder(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_order(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_background(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_copy(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_cut(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_paste(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_pastereplace(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_duplicate(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);
t_noxerr m_disableoffset(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv);

} // namespace nox_model::controller

#endif
