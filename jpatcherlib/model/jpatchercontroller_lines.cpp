// Undoable patch cord edits: making cords from their dictionary form, deleting them, finishing a
// dragged connection, bend points (recorded as the cord's "midpoints" attribute), routing and
// straightening, and lining boxes up along their cords.
#include <algorithm>
#include <set>

#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/attr.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/files/translation.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatchercontroller_editutil.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "jpatcherlib/model/jpatchline_draw.h"

using namespace nox_model::controller;

namespace {

t_symbol *ps_midpoints() { return S("midpoints"); }

// Tells the cord's source outlet that its connections changed.
void notify_source(t_jbox *box1, long outletnum)
{
    if (!box1)
        return;
    if (t_outlet *o = jbox_getoutlet(box1, outletnum))
        outlet_notify(o);
}

// The cords as object atoms (only those of this patcher).
Atoms lines_of(t_jpatchercontroller *x, long count, t_atom *lines)
{
    // Each atom is resolved through line_of and kept, as an object atom in the given order, only
    // if it names a cord of this patcher. Resolving once lets later loops work on pointers.
    Atoms v;
    for (long i = 0; i < count && lines; i++)
        if (t_jpatchline *l = line_of(x, lines + i))
            v.push_back(atom_obj(l));
    return v;
}

// Records the cords' bend points, then sends each cord the message; the result of beginning.
t_noxerr lay_out(t_jpatchercontroller *x, const char *command, long count, t_atom *lines,
                 long (*layout)(t_jpatchline *))
{
    // The cords' "midpoints" are saved in the command's transaction before layout changes them, so
    // undo restores the old bend points. layout's own result is not looked at. The function
    // returns the result of beginning, which is NOX_ERR_NONE at this point.
    t_noxerr err = begin_command(x, command);
    if (err != NOX_ERR_NONE)
        return err;
    Atoms v = lines_of(x, count, lines);
    jpatchercontroller_saveattr(x, jpatchercontroller_toptransaction(x), static_cast<long>(v.size()), v.data(),
                                ps_midpoints());
    for (t_atom &a : v)
        layout(static_cast<t_jpatchline *>(atom_getobj(&a)));
    jpatchercontroller_endtransaction(x);
    return err;
}

} // namespace

t_noxerr jpatchercontroller_savelines(t_jpatchercontroller *x, t_jundo_commandgroup *group, long count,
                                      t_atom *lines)
{
    // Records the cords as one "newlines" step that rebuilds them from their dictionary form,
    // which undoes their deletion.
    if (!x || !group)
        return NOX_ERR_GENERIC;
    t_atom *dicts = nullptr;
    t_noxerr err = jpatcher_linestodictionaries(x->c_patcher, count, lines, &dicts);
    if (err != NOX_ERR_NONE)
        return err;
    Atoms v;
    // Only non-null object atoms are kept. The patcher's atom array is freed once they are copied,
    // and if none remain nothing is recorded.
    for (long i = 0; i < count; i++)
        if (atom_gettype(dicts + i) == atomtype_obj && atom_getobj(dicts + i))
            v.push_back(dicts[i]);
    sysmem_freeptr(dicts);
    if (v.empty())
        return NOX_ERR_NONE;
    return record_into(group, nullptr, S("newlines"), static_cast<long>(v.size()), v.data());
}

namespace nox_model::controller {

t_noxerr m_newlines(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    // Each atom is one cord dictionary, made into a cord on its own; a dictionary that fails is
    // skipped. The cords that were made are selected in the view, if there is one, and recorded as
    // one "removelines" step that undoes them. The result is that of the last dictionary tried.
    if (!x || argc < 1 || !argv)
        return NOX_ERR_GENERIC;
    begin_localized(x, argc == 1 ? "insertline" : "insertlines");
    Atoms monikers;
    long result = 0;
    for (long i = 0; i < argc; i++) {
        t_atom rv;
        // rv starts as a null object, so a call that sets nothing reads as no cord made.
        atom_setobj(&rv, nullptr);
        result = jpatcher_newpatchline(x->c_patcher, S("newpatchline"), 1, argv + i, &rv);
        auto *l = static_cast<t_jpatchline *>(atom_getobj(&rv));
        if (result != 0 || !l)
            continue;
        t_atom m;
        if (moniker_atom(x, &l->ob, &m))
            monikers.push_back(m);
        notify_source(l->box1, l->outletnum);
    }
    if (x->c_view && !monikers.empty()) {
        t_atom rv;
        object_method_typed(x->c_view, S("selectedlines"), static_cast<long>(monikers.size()), monikers.data(), &rv);
    }
    if (!monikers.empty())
        record_into(jpatchercontroller_toptransaction(x), nullptr, S("removelines"),
                    static_cast<long>(monikers.size()), monikers.data());
    jpatchercontroller_endtransaction(x);
    return static_cast<t_noxerr>(result);
}

t_noxerr m_removelines(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    // The cords are saved as a "newlines" step while they still exist, so undo can make them
    // again.
    if (!x || argc < 1 || !argv)
        return NOX_ERR_GENERIC;
    begin_localized(x, argc == 1 ? "removeline" : "removelines");
    jpatchercontroller_savelines(x, jpatchercontroller_toptransaction(x), argc, argv);
    // Resolve every atom first: freeing one cord must not change what the others name.
    Atoms v = lines_of(x, argc, argv);
    for (t_atom &a : v) {
        auto *l = static_cast<t_jpatchline *>(atom_getobj(&a));
        if (!x->c_patcher->p_lines || linklist_objptr2index(x->c_patcher->p_lines, l) < 0)
            continue; // named twice
        // The source box and outlet number are copied before object_free, because the cord's
        // fields are gone once it is freed. The outlet is told only after the cord has been
        // removed.
        t_jbox *box1 = l->box1;
        long outletnum = l->outletnum;
        object_free(l);
        notify_source(box1, outletnum);
    }
    return jpatchercontroller_endtransaction(x);
}

t_noxerr m_completeconnection(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    // Arguments are the dragged cord, the box it is dropped on and the inlet number, given as
    // object, object and long atoms.
    if (!x || argc < 3 || !argv || atom_gettype(argv) != atomtype_obj || atom_gettype(argv + 1) != atomtype_obj ||
        atom_gettype(argv + 2) != atomtype_long)
        return NOX_ERR_GENERIC;
    auto *l = static_cast<t_jpatchline *>(atom_getobj(argv));
    auto *b = static_cast<t_jbox *>(atom_getobj(argv + 1));
    if (!l || !b)
        return NOX_ERR_GENERIC;
    begin_localized(x, "connect");
    long result = jpatchline_completeconnection(l, b, static_cast<long>(atom_getlong(argv + 2)));
    // Only a successful connection is recorded, as a "removelines" step labelled "Connect" inside
    // the "connect" transaction. The result of jpatchline_completeconnection is returned either
    // way.
    if (result == 0) {
        t_atom m;
        if (moniker_atom(x, &l->ob, &m))
            jpatchercontroller_record(x, str_tr("Connect"), S("removelines"), 1, &m);
        notify_source(l->box1, l->outletnum);
    }
    jpatchercontroller_endtransaction(x);
    return static_cast<t_noxerr>(result);
}

t_noxerr m_route(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    // "route" and "lineup" share lay_out and differ only in the per-cord function.
    return lay_out(x, "route", argc, argv, jpatchline_route);
}

t_noxerr m_alignlines(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    return lay_out(x, "lineup", argc, argv, jpatchline_lineup);
}

} // namespace nox_model::controller

// ---- exported forms and bend points ------------------------------------------------------------------

t_noxerr jpatchercontroller_newlines(t_jpatchercontroller *x, long count, t_atom *dicts)
{
    // A null pointer or a count below 1 gives an empty list.
    return run(x, m_newlines, S("newlines"), Atoms(dicts, dicts + (dicts && count > 0 ? count : 0)));
}

t_noxerr jpatchercontroller_removelines(t_jpatchercontroller *x, long count, t_atom *lines)
{
    return run(x, m_removelines, S("removelines"), Atoms(lines, lines + (lines && count > 0 ? count : 0)));
}

t_noxerr jpatchercontroller_completeconnection(t_jpatchercontroller *x, t_object *line, t_object *box, long inlet)
{
    return run(x, m_completeconnection, S("completeconnection"), {atom_obj(line), atom_obj(box), atom_long(inlet)});
}

t_noxerr jpatchercontroller_route(t_jpatchercontroller *x, long count, t_atom *lines)
{
    return run(x, m_route, S("route"), Atoms(lines, lines + (lines && count > 0 ? count : 0)));
}

t_noxerr jpatchercontroller_alignlines(t_jpatchercontroller *x, long count, t_atom *lines)
{
    return run(x, m_alignlines, S("alignlines"), Atoms(lines, lines + (lines && count > 0 ? count : 0)));
}

t_noxerr jpatchercontroller_removesegment(t_jpatchercontroller *x, t_atom *line, long index)
{
    // A cord that cannot be resolved is an error, and no transaction is opened. Otherwise its bend
    // points are saved before the segment at index is removed.
    t_jpatchline *l = line_of(x, line);
    if (!l)
        return NOX_ERR_GENERIC;
    begin_localized(x, "removesegment");
    t_atom a = atom_obj(l);
    jpatchercontroller_saveattr(x, jpatchercontroller_toptransaction(x), 1, &a, ps_midpoints());
    jpatchline_removesegment(l, index);
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

t_noxerr jpatchercontroller_removesegments(t_jpatchercontroller *x, long count, t_atom *lines)
{
    // Saves each cord's "midpoints", then sets the attribute with no atoms, which clears every
    // bend point of each cord.
    t_noxerr err = begin_command(x, "removesegments");
    if (err != NOX_ERR_NONE)
        return err;
    Atoms v = lines_of(x, count, lines);
    jpatchercontroller_saveattr(x, jpatchercontroller_toptransaction(x), static_cast<long>(v.size()), v.data(),
                                ps_midpoints());
    for (t_atom &a : v)
        object_attr_setvalueof(atom_getobj(&a), ps_midpoints(), 0, nullptr);
    jpatchercontroller_endtransaction(x);
    return err;
}

t_noxerr jpatchercontroller_savelinemidpoints(t_jpatchercontroller *x, long count, t_atom *lines)
{
    // Wraps the save in its own "movelines" transaction, which is closed before any cord moves.
    t_noxerr err = begin_localized(x, "movelines");
    if (err != NOX_ERR_NONE)
        return err;
    err = jpatchercontroller_saveattr(x, jpatchercontroller_toptransaction(x), count, lines, ps_midpoints());
    jpatchercontroller_endtransaction(x);
    return err;
}

t_noxerr jpatchercontroller_movesegment(t_jpatchercontroller *x, t_atom *line, long record, long segment, double px,
                                        double py)
{
    // With a nonzero record flag, the old bend points are saved first, in their own transaction.
    // If the cord is not found, the save's result is returned when recording and an error
    // otherwise. Otherwise the segment index and the new point go to jpatchline_movesegment, whose
    // result is returned.
    t_noxerr err = NOX_ERR_NONE;
    if (record)
        err = jpatchercontroller_savelinemidpoints(x, 1, line);
    t_jpatchline *l = line_of(x, line);
    if (!l)
        return record ? err : t_noxerr(NOX_ERR_GENERIC);
    t_atom av[3] = {atom_long(segment), atom_float(px), atom_float(py)};
    return static_cast<t_noxerr>(jpatchline_movesegment(l, S("movesegment"), 3, av));
}

t_noxerr jpatchercontroller_movelines(t_jpatchercontroller *x, long record, long count, t_atom *lines, double dx,
                                      double dy)
{
    // Every resolved cord's bend points are offset by dx and dy. The result is that of the save,
    // or NOX_ERR_NONE when not recording.
    t_noxerr err = NOX_ERR_NONE;
    if (record)
        err = jpatchercontroller_savelinemidpoints(x, count, lines);
    for (t_atom &a : lines_of(x, count, lines))
        jpatchline_offsetmidpoints(static_cast<t_jpatchline *>(atom_getobj(&a)), dx, dy);
    return err;
}

// Moves boxes sideways so that, for each cord between two of the given boxes, the outlet's centre
// lines up horizontally with the inlet's centre. Only cords at outlet 0 or inlet 0 count. Example:
// an outlet centre at 105 and an inlet centre at 45 give a delta of 60. With inlet 0, the
// destination box moves from x 40 to x 100.
t_noxerr jpatchercontroller_alignconnections(t_jpatchercontroller *x, t_symbol *, long count, t_atom *boxes)
{
    if (!x || !x->c_patcher)
        return NOX_ERR_GENERIC;
    std::vector<t_jbox *> given = boxes_of(x, count, boxes);
    // The cords with both ends among the boxes, in the patcher's cord order.
    std::vector<t_jpatchline *> cords;
    for (long i = 0, n = x->c_patcher->p_lines ? linklist_getsize(x->c_patcher->p_lines) : 0; i < n; i++) {
        auto *l = static_cast<t_jpatchline *>(linklist_getindex(x->c_patcher->p_lines, i));
        if (l && std::find(given.begin(), given.end(), l->box1) != given.end() &&
            std::find(given.begin(), given.end(), l->box2) != given.end())
            cords.push_back(l);
    }
    std::set<t_jbox *> anchors; // boxes that served as anchors and are not moved again
    bool begun = false;
    static t_symbol *ps_patching_rect = S("patching_rect");
    for (t_jpatchline *l : cords) {
        if ((l->outletnum != 0 && l->inletnum != 0) || !l->box1 || !l->box2)
            continue;
        t_rect out = {0, 0, 0, 0}, in = {0, 0, 0, 0};
        jbox_ioplacement(l->box1, nullptr, l->outletnum, &out, nullptr, 1);
        jbox_ioplacement(l->box2, nullptr, l->inletnum, &in, nullptr, 0);
        // Rectangles are read per cord from "patching_rect", whatever the view, so a box moved for
        // an earlier cord is measured at its new place.
        t_rect r1 = rect_of(l->box1, ps_patching_rect), r2 = rect_of(l->box2, ps_patching_rect);
        double delta = (r1.x + out.x + out.width / 2.) - (r2.x + in.x + in.width / 2.);
        // The transaction opens only at the first cord that qualifies. A call with no such cord
        // opens and closes none.
        if (!begun) {
            begin_command(x, "lineupconnections");
            begun = true;
        }
        // When both ports are 0, this branch wins and the destination box moves. Any box already
        // used as an anchor is never moved afterwards.
        if (l->inletnum == 0) {
            if (anchors.count(l->box2))
                continue;
            anchors.insert(l->box1);
            r2.x += delta;
            t_atom a = atom_obj(l->box2);
            // Each move goes through setboxrect with record 1, so the old rectangle is saved
            // inside this command.
            jpatchercontroller_setboxrect(x, 1, &a, ps_patching_rect, &r2);
        } else {
            if (anchors.count(l->box1))
                continue;
            anchors.insert(l->box2);
            r1.x -= delta;
            t_atom a = atom_obj(l->box1);
            jpatchercontroller_setboxrect(x, 1, &a, ps_patching_rect, &r1);
        }
    }
    if (begun)
        jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

void *jpatchercontroller_connectobjects(t_jpatchercontroller *x, t_object *src, long outlet, t_object *dst,
                                        long inlet)
{
    // Returns the new cord, or null in three cases: the arguments are missing, the patcher refuses
    // the connection, or the last cord does not match both ends and both ports. No undo step is
    // recorded when no transaction is open.
    if (!x || !x->c_patcher || !src || !dst)
        return nullptr;
    if (jpatcher_connectobj(x->c_patcher, reinterpret_cast<t_jbox *>(src), outlet, reinterpret_cast<t_jbox *>(dst),
                            inlet, nullptr, 0, 0) != 0 ||
        !x->c_patcher->p_lines)
        return nullptr;
    // The new cord is the last one; inside an open transaction its removal is the undo step, so
    // one undo takes back a box and the cord made with it.
    t_atom_long n = linklist_getsize(x->c_patcher->p_lines);
    auto *l = n > 0 ? static_cast<t_jpatchline *>(linklist_getindex(x->c_patcher->p_lines, n - 1)) : nullptr;
    if (!l || &l->box1->b_ob != src || &l->box2->b_ob != dst || l->outletnum != outlet || l->inletnum != inlet)
        return nullptr;
    t_atom m;
    if (t_jundo_commandgroup *group = jpatchercontroller_toptransaction(x))
        if (moniker_atom(x, &l->ob, &m))
            record_into(group, nullptr, S("removelines"), 1, &m);
    return l;
}
