// Undoable attribute and drawing-order edits: the general attribute change of boxes and cords (the
// recording tool of the other edit families too), patcher attributes, the six flag commands,
// resetting to defaults, the drawing order and the background layer.
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/defaults.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller_editutil.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"

using namespace nox_model::controller;

namespace {

// A box or cord of the patcher the atom names.
t_object *object_of(t_jpatchercontroller *x, t_atom *a)
{
    // The atom is tried as a box first, then as a cord; null when it names neither.
    if (t_jbox *b = box_of(x, a))
        return &b->b_ob;
    if (t_jpatchline *l = line_of(x, a))
        return &l->ob;
    return nullptr;
}

// name, count, values, then the moniker when there is one.
t_noxerr record_values(t_jundo_commandgroup *g, t_symbol *message, t_symbol *name, long ac, t_atom *av,
                       t_atom *moniker)
{
    // The layout matches what m_setattr parses, so a record replays as an edit: "hidden" with one
    // value 1 and moniker m gives [hidden, 1, 1, m], that is count 1, values from index 2, the
    // moniker as the only object.
    Atoms v{atom_sym(name), atom_long(ac)};
    for (long i = 0; i < ac; i++)
        v.push_back(av[i]);
    if (moniker)
        v.push_back(*moniker);
    return record_into(g, nullptr, message, static_cast<long>(v.size()), v.data());
}

// One message of kFlags maps to the attribute it sets and the value it writes there.
struct FlagCommand {
    const char *message;
    const char *attr;
    long value;
};
// Each pair sets and clears one attribute; m_flag searches the table by message symbol.
const FlagCommand kFlags[] = {
    {"hide", "hidden", 1},           {"show", "hidden", 0},
    {"ignoreclick", "ignoreclick", 1}, {"respondtoclick", "ignoreclick", 0},
    {"addtopresentation", "presentation", 1}, {"removefrompresentation", "presentation", 0},
};

// The transaction name for a z-order message; any other message gives null, which m_order rejects.
const char *order_command(t_symbol *s)
{
    if (s == S("bringtofront"))
        return "bfront";
    if (s == S("sendtoback"))
        return "back";
    if (s == S("bringforward"))
        return "forward";
    if (s == S("sendbackward"))
        return "backward";
    return nullptr;
}

} // namespace

// ---- savers -----------------------------------------------------------------------------------------

t_noxerr jpatchercontroller_saveattr(t_jpatchercontroller *x, t_jundo_commandgroup *group, long count,
                                     t_atom *objects, t_symbol *name)
{
    // The value is read per object and each readable one gets its own "setattr" record; objects
    // that cannot be resolved or read are skipped without changing err, so the result is that of
    // the last record written, or success when none was.
    if (!x || !group || !objects || !name)
        return NOX_ERR_GENERIC;
    t_noxerr err = NOX_ERR_NONE;
    for (long i = 0; i < count; i++) {
        t_object *o = object_of(x, objects + i);
        long ac = 0;
        t_atom *av = nullptr;
        // A failed read may still have left a buffer behind, so it is freed before skipping.
        if (!o || object_attr_getvalueof(o, name, &ac, &av) != NOX_ERR_NONE) {
            if (av)
                sysmem_freeptr(av);
            continue;
        }
        // A record owns the objects of its atoms: values that are objects belong to someone
        // else and are not recorded.
        bool objects = false;
        for (long k = 0; k < ac; k++)
            objects = objects || atom_gettype(av + k) == atomtype_obj;
        t_atom m;
        // Nothing is recorded for an object unless moniker_atom yields an atom naming it, since
        // the record finds its target through that atom.
        if (!objects && moniker_atom(x, o, &m))
            err = record_values(group, S("setattr"), name, ac, av, &m);
        if (av)
            sysmem_freeptr(av);
    }
    return err;
}

t_noxerr jpatchercontroller_savepatcherattr(t_jpatchercontroller *x, t_jundo_commandgroup *group, t_symbol *name)
{
    if (!x || !group || !name)
        return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    // No moniker is written: m_setpatcherattr always targets the controller's patcher.
    t_noxerr err = object_attr_getvalueof(x->c_patcher, name, &ac, &av);
    for (long k = 0; err == NOX_ERR_NONE && k < ac; k++)
        if (atom_gettype(av + k) == atomtype_obj)
            err = NOX_ERR_GENERIC; // not ours to own in a record
    if (err == NOX_ERR_NONE)
        err = record_values(group, S("setpatcherattr"), name, ac, av, nullptr);
    if (av)
        sysmem_freeptr(av);
    return err;
}

// Each named box is recorded as its id and the id of the box after it, or the empty symbol when it
// has none: box A followed by C gives [idA, idC]. Replayed through m_setzorder this puts A back
// before C. No resolvable boxes means no record and success.
t_noxerr jpatchercontroller_savezorders(t_jpatchercontroller *x, t_jundo_commandgroup *group, long count,
                                        t_atom *boxes)
{
    if (!x || !group)
        return NOX_ERR_GENERIC;
    Atoms pairs;
    for (t_jbox *b : boxes_of(x, count, boxes)) {
        t_jbox *front = jbox_get_nextobject(b);
        pairs.push_back(atom_sym(jbox_get_id(b)));
        pairs.push_back(atom_sym(front ? jbox_get_id(front) : S("")));
    }
    if (pairs.empty())
        return NOX_ERR_NONE;
    return record_into(group, nullptr, S("setzorder"), static_cast<long>(pairs.size()), pairs.data());
}

// ---- handlers ----------------------------------------------------------------------------------------

namespace nox_model::controller {

// Layout: name, count n (long or float, truncated), n values, then at least one object. [hidden,
// 1, 1, o1, o2] gives values at index 2, objects at index 3, count 2; [hidden, 1, 1] fails because
// 2 + 1 >= 3.
t_noxerr m_setattr(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 3 || !argv || atom_gettype(argv) != atomtype_sym ||
        (atom_gettype(argv + 1) != atomtype_long && atom_gettype(argv + 1) != atomtype_float))
        return NOX_ERR_GENERIC;
    t_symbol *name = atom_getsym(argv);
    long n = static_cast<long>(atom_getlong(argv + 1));
    if (!name || !*name->name || n < 0 || 2 + n >= argc)
        return NOX_ERR_GENERIC; // no name, a negative count, or no atoms left for the objects
    t_atom *values = argv + 2, *objects = argv + 2 + n;
    long count = argc - 2 - n;
    // The old values go into the transaction before any object changes, so undo restores them.
    // When this runs inside another operation, its group folds into the outer transaction.
    jpatchercontroller_begintransaction(x, "setattr");
    jpatchercontroller_saveattr(x, jpatchercontroller_toptransaction(x), count, objects, name);
    // Atoms that resolve to no object are passed over; once the arguments pass, success is
    // answered whatever the sets return.
    for (long i = 0; i < count; i++)
        if (t_object *o = object_of(x, objects + i))
            object_attr_setvalueof(o, name, n, values);
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

t_noxerr m_setpatcherattr(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 2 || !argv || atom_gettype(argv) != atomtype_sym)
        return NOX_ERR_GENERIC;
    t_symbol *name = atom_getsym(argv);
    long n = static_cast<long>(atom_getlong(argv + 1));
    // Layout: name, count n, n values; atoms past the n values are ignored, and n = 0 with argc 2
    // is accepted.
    if (n < 0 || 2 + n > argc)
        return NOX_ERR_GENERIC;
    begin_localized(x, "patcherattrchange");
    // The value is saved before the set so the record holds the state from before the edit.
    jpatchercontroller_savepatcherattr(x, jpatchercontroller_toptransaction(x), name);
    object_attr_setvalueof(x->c_patcher, name, n, argv + 2);
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

t_noxerr m_flag(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv)
{
    // For "hide" with box b1 the forwarded list is [hidden, 1, 1, b1]; the setattr transaction
    // nests inside the one named by the flag message. An unknown message opens no transaction.
    for (const FlagCommand &f : kFlags) {
        if (s != S(f.message))
            continue;
        begin_command(x, f.message);
        Atoms v{atom_sym(S(f.attr)), atom_long(1), atom_long(f.value)};
        for (long i = 0; i < argc && argv; i++)
            v.push_back(argv[i]);
        t_noxerr err = run(x, m_setattr, S("setattr"), v);
        jpatchercontroller_endtransaction(x);
        return err;
    }
    return NOX_ERR_GENERIC;
}

// argv holds pairs (box, box it should stand before). The current order of each first box is saved
// into a separate group, pushed into the transaction as one item only when something was recorded.
t_noxerr m_setzorder(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc % 2 != 0 || (argc && !argv))
        return NOX_ERR_GENERIC;
    begin_localized(x, "changezorder");
    long pairs = argc / 2;
    t_jundo_commandgroup *g = jundo_commandgroup_new("Set z-order");
    if (g) {
        Atoms firsts;
        for (long i = 0; i < pairs; i++)
            firsts.push_back(argv[2 * i]);
        jpatchercontroller_savezorders(x, g, pairs, firsts.data());
        if (jundo_commandgroup_getsize(g) > 0)
            jundo_commandgroup_push(jpatchercontroller_toptransaction(x), &g->g_ob);
        else
            object_free(g);
    }
    // Pairs that cannot all hold at once would undo each other's moves for ever: a pass per pair
    // is enough for any list that can hold, so stop there.
    for (long pass = 0; pass < pairs; pass++) {
        bool changed = false;
        for (long i = 0; i < pairs; i++) {
            // A first atom naming no box is skipped. A second atom naming no box gives null, which
            // counts as already holding for a box with nothing after it.
            t_jbox *b = box_of(x, argv + 2 * i);
            if (!b)
                continue;
            t_jbox *want = box_of(x, argv + 2 * i + 1);
            if (jbox_get_nextobject(b) == want)
                continue;
            if (want == b)
                continue;
            jbox_orderbefore(b, want); // with no box to stand behind, to the front
            changed = true;
        }
        if (!changed)
            break;
    }
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

t_noxerr m_order(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv)
{
    // The boxes' orders are saved, then the same message goes to the patcher, which does the move;
    // its reply is ignored and endtransaction's result is answered.
    const char *command = order_command(s);
    if (!x || !command)
        return NOX_ERR_GENERIC;
    begin_command(x, command);
    jpatchercontroller_savezorders(x, jpatchercontroller_toptransaction(x), argc, argv);
    t_atom rv;
    object_method_typed(x->c_patcher, s, argc, argv, &rv);
    return jpatchercontroller_endtransaction(x);
}

t_noxerr m_background(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!x || (s != S("includebg") && s != S("excludebg")))
        return NOX_ERR_GENERIC;
    begin_command(x, s->name);
    t_jundo_commandgroup *g = jpatchercontroller_toptransaction(x);
    jpatchercontroller_savezorders(x, g, argc, argv);
    // With boxes named, each box's "background" value is saved too, so undo restores both the
    // layer and the order.
    if (argc > 0)
        jpatchercontroller_saveattr(x, g, argc, argv, S("background"));
    t_atom rv;
    object_method_typed(x->c_patcher, s, argc, argv, &rv);
    return jpatchercontroller_endtransaction(x);
}

} // namespace nox_model::controller

// ---- exported forms ----------------------------------------------------------------------------------

t_noxerr jpatchercontroller_setattr(t_jpatchercontroller *x, long count, t_atom *objects, t_symbol *name, long ac,
                                    t_atom *av)
{
    // Builds m_setattr's layout; a null av or objects adds no atoms, and with no objects m_setattr
    // rejects the call.
    Atoms v{atom_sym(name), atom_long(ac)};
    for (long i = 0; i < ac && av; i++)
        v.push_back(av[i]);
    for (long i = 0; i < count && objects; i++)
        v.push_back(objects[i]);
    return run(x, m_setattr, S("setattr"), v);
}

t_noxerr jpatchercontroller_setpatcherattr(t_jpatchercontroller *x, t_symbol *name, long ac, t_atom *av)
{
    // Same layout as setattr without objects; the target is the controller's patcher.
    Atoms v{atom_sym(name), atom_long(ac)};
    for (long i = 0; i < ac && av; i++)
        v.push_back(av[i]);
    return run(x, m_setpatcherattr, S("setpatcherattr"), v);
}

namespace {
t_noxerr by_message(t_jpatchercontroller *x, t_edit_handler fn, const char *message, long count, t_atom *boxes)
{
    // A null list or a count below one gives an empty list, so m_flag's setattr has no objects and
    // records nothing.
    Atoms v(boxes, boxes + (boxes && count > 0 ? count : 0));
    return run(x, fn, S(message), v);
}
} // namespace

// Each of the twelve exported forms passes its own name as the message, which must match kFlags,
// order_command or the two background names for the handler to act.
t_noxerr jpatchercontroller_hideobjects(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_flag, "hide", n, b); }
t_noxerr jpatchercontroller_showobjects(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_flag, "show", n, b); }
t_noxerr jpatchercontroller_ignoreclick(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_flag, "ignoreclick", n, b); }
t_noxerr jpatchercontroller_respondtoclick(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_flag, "respondtoclick", n, b); }
t_noxerr jpatchercontroller_addtopresentation(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_flag, "addtopresentation", n, b); }
t_noxerr jpatchercontroller_removefrompresentation(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_flag, "removefrompresentation", n, b); }
t_noxerr jpatchercontroller_bringtofront(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_order, "bringtofront", n, b); }
t_noxerr jpatchercontroller_sendtoback(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_order, "sendtoback", n, b); }
t_noxerr jpatchercontroller_bringforward(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_order, "bringforward", n, b); }
t_noxerr jpatchercontroller_sendbackward(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_order, "sendbackward", n, b); }
t_noxerr jpatchercontroller_includebg(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_background, "includebg", n, b); }
t_noxerr jpatchercontroller_excludebg(t_jpatchercontroller *x, long n, t_atom *b) { return by_message(x, m_background, "excludebg", n, b); }

// All resets run inside one "setdefaults" transaction, each as a nested setattr. result holds the
// status of the last default read, and a failed read does not stop the loop.
t_noxerr jpatchercontroller_setdefaults(t_jpatchercontroller *x, long count, t_atom *boxes)
{
    if (!x)
        return NOX_ERR_GENERIC;
    static t_symbol *ps_defaultname = S("defaultname");
    begin_command(x, "setdefaults");
    t_noxerr result = NOX_ERR_NONE;
    for (t_jbox *b : boxes_of(x, count, boxes)) {
        long n = 0;
        t_symbol **names = nullptr;
        if (object_attr_getnames(b, &n, &names) != NOX_ERR_NONE)
            continue;
        for (long i = 0; i < n; i++) {
            // An attribute has a default when it names one ("defaultname"), and is reset only when
            // its value differs from it.
            if (!object_attr_attr_get(b, names[i], ps_defaultname) || defaults_comparevalue(&b->b_ob, names[i]))
                continue;
            long ac = 0;
            t_atom *av = nullptr;
            char alloc = 0;
            // alloc tells whether the values were allocated for the caller and must be freed.
            result = defaults_attr_getvalueof(&b->b_ob, names[i], &ac, &av, &alloc);
            if (result == NOX_ERR_NONE && ac > 0 && av) {
                // The box itself is passed as the single object atom of the setattr.
                t_atom a = atom_obj(b);
                jpatchercontroller_setattr(x, 1, &a, names[i], ac, av);
            }
            if (alloc && av)
                sysmem_freeptr(av);
        }
        if (names)
            sysmem_freeptr(names);
    }
    jpatchercontroller_endtransaction(x);
    return result;
}
