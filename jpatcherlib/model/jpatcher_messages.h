// The patcher class's message table: every message of class "jpatcher" in the order the class binds
// it, with its argument type codes and its handler. A row whose handler is not built yet is kept
// pending (its handler's name only) and is not bound; turning it on is replacing PENDING(name) by
// ON(name) in its row. Model layer, internal (nothing outside the patcher model includes it).
#ifndef NOX_MODEL_JPATCHER_MESSAGES_H
#define NOX_MODEL_JPATCHER_MESSAGES_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"

struct _noxclass;

namespace nox_model {

enum : unsigned char {
    MSGROW_LABEL_OPEN = 1, // the method carries the attribute "label" "Open"
    MSGROW_LEGACY = 2,     // a legacy box kind, bound by jpatcher_registerinternals
    MSGROW_EDIT = 4,       // bound right after the attribute "noedit" (no "undocumented")
};

struct MessageRow {
    const char *selector;
    method fn;            // null: pending
    const char *handler;  // the handler's name (also for pending rows)
    unsigned char types[2]; // the kernel's argument type codes, 0-terminated
    unsigned char flags;
};

// The rows in binding order, and their count.
const MessageRow *message_table(long *count);
// Binds "noedit" and "allowedit" (called by the attribute registration right after "noedit").
void register_edit_messages(struct _noxclass *c, method noedit, method allowedit);
// Binds the rows from "assist" on that are not pending, the legacy kinds through
// jpatcher_registerinternals where they stand. Called with the sticky "undocumented" on.
void register_messages(struct _noxclass *c);
// Binds the fifteen legacy box kinds.
void register_legacy_messages(struct _noxclass *c);

// Handlers of the rows that other files of the model define.
namespace msg {
void *m_assist(t_jpatcher *x, t_jbox *box, long kind, long index, char *text);
void *m_script(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_hittest(t_jpatcher *x, t_object *view, long *code, t_jbox **box, long *part, double px, double py);
void *m_boxspan(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_rect *out);
void *m_getneighbors(t_jpatcher *x, t_jbox *box, long flags, long maxcount, t_symbol **skip, long *count, t_atom **out);
void *m_findconnected(t_jpatcher *x, long count, t_atom *atoms, long *outcount, t_atom **out);
void *m_baglines(t_jpatcher *x, t_jbox *box, long *outcount, t_atom **out);
void *m_moveboxes(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_sizeboxes(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_scale(t_jpatcher *x, double factor);
void *m_scalefonts(t_jpatcher *x, double factor);
void *m_bringtofront(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_sendtoback(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_bringforward(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_sendbackward(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_includebg(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_excludebg(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_background(t_jpatcher *x);
void *m_noclick(t_jpatcher *x);
void *m_makeview(t_jpatcher *x, t_object *owner);
void *m_vis(t_jpatcher *x);
void *m_editobject(t_jpatcher *x);
void *m_front(t_jpatcher *x);
void *m_frontnocheck(t_jpatcher *x);
void *m_ownervis(t_jpatcher *x, t_object *owner);
void *m_wclose(t_jpatcher *x);
void *m_select(t_jpatcher *x);
void *m_dispose(t_jpatcher *x);
void *m_savewindow(t_jpatcher *x, void *a, void *b);
void *m_topmost(t_jpatcher *x, long v);
void *m_fullscreen(t_jpatcher *x, long v);
void *m_view(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_window(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_selectbox(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_getnthview(t_jpatcher *x, long index);
void *m_helpname(t_jpatcher *x, char *buf);
void *m_openparent(t_jpatcher *x);
void *m_opentoppatcher(t_jpatcher *x);
void *m_path(t_jpatcher *x);
void *m_border(t_jpatcher *x, long v);
void *m_offset(t_jpatcher *x, long a, long b);
void *m_openoriginal(t_jpatcher *x);
void *m_contextmenu(t_jpatcher *x, long *flag, char *label);
void *m_error(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_errorwithlink(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_allowmod(t_jpatcher *x);
void *m_addpvar(t_jpatcher *x, t_object *pvar);
void *m_deletepvar(t_jpatcher *x, t_object *pvar);
void *m_setdspchain(t_jpatcher *x, t_object *chain);
void *m_getdspchain(t_jpatcher *x, t_object **out);
void *m_signal_getcpuusage(t_jpatcher *x, void *a, void *b, void *c);
void *m_gethub(t_jpatcher *x, long create);
void *m_makemixerpatcherowner(t_jpatcher *x);
void *m_setcoll(t_jpatcher *x, t_object *coll);
void *m_frontcoll(t_jpatcher *x, t_object *coll, long flag);
void *m_embedproject(t_jpatcher *x, t_object *project);
void *m_showproject(t_jpatcher *x);
void *m_inspector_rect(t_jpatcher *x, double *left, double *top, double *width, double *height);
void *m_inspector_color(t_jpatcher *x, t_jrgba *c);
void *m_inspector_title(t_jpatcher *x, t_symbol **title);
void *m_inspector_customize(t_jpatcher *x, t_object *inspector);
void *m_inspector_fontattr(t_jpatcher *x, t_symbol **name, t_symbol **size, t_symbol **face);
void *m_inspector_toolbarid(t_jpatcher *x, t_symbol **id);
void *m_setrock(t_jpatcher *x, t_atom_long value, t_atom_long descend);
void *m_notifypreview(t_jpatcher *x, void *data);
void *m_grabfocus(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_getnextloadbang(t_jpatcher *x, t_object **out);
void *m_setnextloadbang(t_jpatcher *x, t_object *next);
void *m_getcompiledflag(t_jpatcher *x, long *out);
void *m_setcompiledflag(t_jpatcher *x, long flag);
void *m_getvnewobj(t_jpatcher *x, t_object **out);
void *m_getvnewobjparent(t_jpatcher *x, t_object **out);
void *m_getparent(t_jpatcher *x, t_object **out);
void *m_subpatcher(t_jpatcher *x, long index, void *arg);
void *m_setclassnamespace(t_jpatcher *x, t_symbol *s);
void *m_patcher(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_setclass(t_jpatcher *x);
void *m_clearclass(t_jpatcher *x);
void *m_nothing(t_jpatcher *x);
void *m_origin(t_jpatcher *x, long a, long b);
void *m_zero(t_jpatcher *x);
void *m_dirty(t_jpatcher *x);
void *m_clean(t_jpatcher *x);
void *m_pop(t_jpatcher *x, long show);
void *m_getname(t_jpatcher *x, t_symbol **out);
void *m_setname(t_jpatcher *x, t_symbol *s);
void *m_settitle(t_jpatcher *x, t_symbol *s);
void *m_getlocked(t_jpatcher *x, long *out);
void *m_getfreed(t_jpatcher *x, long *out);
void *m_getassoc(t_jpatcher *x, t_object **out);
void *m_setassoc(t_jpatcher *x, t_object *o);
void *m_setbglock(t_jpatcher *x, long v);
void *m_brgb(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_brgba(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_getlinecount(t_jpatcher *x);
void *m_patchernotify(t_jpatcher *x, t_symbol *s);
void *m_snaptogrid_notify(t_jpatcher *x);
void *m_redraw(t_jpatcher *x);
void *m_appendtodictionary(t_jpatcher *x, struct _dictionary *d);
void *m_notify(t_jpatcher *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
void *m_getnamedbox(t_jpatcher *x, t_symbol *name);
void *m_getboxnames(t_jpatcher *x, long *count, t_symbol ***names);
void *m_objectname(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_newinstance(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
// Connecting and removing by message (jpatcher_connect.cpp).
void *m_connect(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_fasten(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_disconnect(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_remove(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *m_newpatchline(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv);
void *m_restorelines(t_jpatcher *x, long count, t_atom *atoms);
void *m_linefromobjects(t_jpatcher *x, t_object *src, t_object *dst, t_ptr_int outletnum, void *ignored);
void *m_deleteobj(t_jpatcher *x, t_jbox *box);
void *m_freelinesconnectedto(t_jpatcher *x, t_jbox *box, t_ptr_int freeit, void *io);
void *m_lcolor(t_jpatcher *x, long n);
void *m_imbed(t_jpatcher *x, t_jbox *box);
// The file messages' entry points over jpatcher_save.h: path ids and answers as pointer-sized
// values, as messages pass them.
void *m_filename(t_jpatcher *x, t_symbol *name, t_atom_long path);
void *m_extension(void *x, char *out, t_atom_long size);
void *m_updatepathids(t_jpatcher *x);
} // namespace msg

} // namespace nox_model

#endif
