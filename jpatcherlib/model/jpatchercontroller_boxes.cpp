// Undoable making, deleting, replacing and retyping of boxes, and the new-box step every
// box-making operation ends with (recording the deletion of the new boxes, selecting, placing and
// opening them for typing as the caller asks).
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatchercontroller_editutil.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"

using namespace nox_model::controller;

namespace {

// The text a box's text field holds now, or null without a text field.
const char *field_text(t_jbox *b)
{
    // A null box gives null before jbox_get_textfield is called, and callers treat a null result
    // as no text to save or edit.
    return b ? nox_model::textfield_textptr(jbox_get_textfield(b)) : nullptr;
}

// Only the three text classes newobj, message and comment count. processnewobjects opens a new box
// for typing only when it is one of these.
bool is_text_box(t_jbox *b)
{
    t_symbol *c = object_classname(b);
    return c == S("newobj") || c == S("message") || c == S("comment");
}

// {"box": the box's dictionary form plus its place in the drawing order}.
t_dictionary *saved_box(t_jbox *b)
{
    // Both dictionaries are made before anything is written. If either one fails, the other is
    // freed and null is returned, and saveboxes then leaves that box out.
    t_dictionary *outer = dictionary_new(), *inner = dictionary_new();
    if (!outer || !inner) {
        if (outer)
            object_free(outer);
        if (inner)
            object_free(inner);
        return nullptr;
    }
    object_method(b, S("appendtodictionary"), inner);
    // Any order entries that appendtodictionary wrote are removed first. Then exactly one of
    // orderbefore or orderfront describes where the box stands now.
    dictionary_deleteentry(inner, S("orderbefore"));
    dictionary_deleteentry(inner, S("orderfront"));
    // The box drawn just after this one is the box it stands behind, so its id is saved as
    // orderbefore. A box with no next object is frontmost and gets orderfront 1 instead.
    if (t_jbox *front = jbox_get_nextobject(b))
        dictionary_appendsym(inner, S("orderbefore"), jbox_get_id(front));
    else
        dictionary_appendlong(inner, S("orderfront"), 1);
    // The outer dictionary is the only one returned. The caller frees it and keeps the inner box
    // form under "box".
    dictionary_appenddictionary(outer, S("box"), &inner->ob);
    return outer;
}

// Frees both pending snapshots of typing.
void drop_snapshots(t_jpatchercontroller *x)
{
    // Each snapshot is a command group made by beginentertext. Both pointers are nulled, so a
    // later call, and m_entertext's test of c_pendingboxsave, see no snapshot.
    if (x->c_pendingboxsave)
        object_free(x->c_pendingboxsave);
    if (x->c_pendingtextsave)
        object_free(x->c_pendingtextsave);
    x->c_pendingboxsave = x->c_pendingtextsave = nullptr;
}

// A patcher dictionary holding the prototype's box, from what the prototype file holds: a patcher
// dictionary (or one inside "patcher"), a {"box": ...} element, or a bare box dictionary.
t_dictionary *as_patcher_form(t_dictionary *d)
{
    // The forms are tried in this order: a nested "patcher" dictionary, a dictionary that already
    // has "boxes", a {"box"} element, and last a bare box that gets wrapped. Every result is a
    // clone or a new dictionary, so the caller still frees d.
    if (!d)
        return nullptr;
    t_object *inner = nullptr;
    if (dictionary_getdictionary(d, S("patcher"), &inner) == NOX_ERR_NONE && inner)
        return dictionary_clone(reinterpret_cast<t_dictionary *>(inner));
    if (dictionary_hasentry(d, S("boxes")))
        return dictionary_clone(d);
    t_dictionary *element = nullptr;
    if (dictionary_hasentry(d, S("box"))) {
        element = dictionary_clone(d);
    } else {
        element = dictionary_new();
        if (element)
            dictionary_appenddictionary(element, S("box"), &dictionary_clone(d)->ob);
    }
    // The element goes in as a one-item "boxes" array, so every form that returns ends up with a
    // boxes entry like a patcher dictionary's.
    t_dictionary *p = dictionary_new();
    if (!p || !element) {
        if (p)
            object_free(p);
        if (element)
            object_free(element);
        return nullptr;
    }
    t_atom a = atom_obj(element);
    dictionary_appendatoms(p, S("boxes"), 1, &a);
    return p;
}

// The legacy text form of a prototype evaluated in a scratch patcher: its first box as a patcher
// dictionary, or null.
t_dictionary *from_legacy_text(void *binbuf)
{
    // The patcher's constructor reads a selector, a count and atoms: all three are passed.
    auto *scratch = static_cast<t_jpatcher *>(
        object_new(S("nobox"), S("jpatcher"), static_cast<t_symbol *>(nullptr), 0L, static_cast<t_atom *>(nullptr)));
    // The scratch patcher exists only to turn the text into boxes, and it is freed before
    // returning. Only the dictionary form of its first box outlives it.
    if (!scratch)
        return nullptr;
    t_dictionary *d = nullptr;
    // Only the first box the text makes is kept. Any others go away with the scratch patcher.
    jpatcher_pastefrombinbuf(scratch, static_cast<struct _binbuf *>(binbuf), 0);
    if (t_jbox *first = jpatcher_getfirstobject(scratch)) {
        d = dictionary_new();
        t_atom a = atom_obj(first);
        if (d)
            jpatcher_appendboxestodictionary(scratch, d, 1, &a);
        // A dictionary that got no "boxes" entry counts as a failure. It is freed so the caller
        // sees null.
        if (d && !dictionary_hasentry(d, S("boxes"))) {
            object_free(d);
            d = nullptr;
        }
    }
    object_free(scratch);
    return d;
}

} // namespace

// ---- savers -----------------------------------------------------------------------------------------

t_noxerr jpatchercontroller_saveboxes(t_jpatchercontroller *x, t_jundo_commandgroup *group, long count,
                                      t_atom *boxes)
{
    // A null group, a null list or a count of zero or less fails before anything is recorded. So
    // does a list from which boxes_of yields no box.
    if (!x || !group || !boxes || count <= 0)
        return NOX_ERR_GENERIC;
    std::vector<t_jbox *> given = boxes_of(x, count, boxes);
    if (given.empty())
        return NOX_ERR_GENERIC;
    // The cords with an end on the boxes first, so that a replay makes the boxes, then the cords.
    Atoms ga = atoms_of(given);
    long nl = 0;
    t_atom *lines = nullptr;
    // The lines are recorded into the group before the boxes. If saving them fails, the function
    // returns early and no box record is added. The lines buffer is freed on every path, including
    // a call that failed but still allocated it.
    if (jpatcher_getsemiconnectedlines(x->c_patcher, static_cast<long>(ga.size()), ga.data(), &nl, &lines) ==
            NOX_ERR_NONE &&
        nl > 0) {
        t_noxerr err = jpatchercontroller_savelines(x, group, nl, lines);
        sysmem_freeptr(lines);
        if (err != NOX_ERR_NONE)
            return err;
    } else if (lines) {
        sysmem_freeptr(lines);
    }
    // Frontmost first, each with the box it stood behind.
    Atoms v{atom_long(JPC_NEW_BRINGTOFRONT | JPC_NEW_SELECT)};
    t_linklist *l = x->c_patcher->p_boxes;
    // The patcher's list is walked from its last entry down to index 0, and each entry is tested
    // against the given boxes. The saved order follows the patcher, not the caller's list, and a
    // box listed twice by the caller is still saved once.
    for (long i = l ? linklist_getsize(l) - 1 : -1; i >= 0; i--) {
        auto *b = static_cast<t_jbox *>(linklist_getindex(l, i));
        if (std::find(given.begin(), given.end(), b) == given.end())
            continue;
        if (t_dictionary *d = saved_box(b))
            v.push_back(atom_obj(d));
    }
    // The record is a newobjects command, so replaying it makes the saved boxes again from their
    // dictionaries.
    return record_into(group, nullptr, S("newobjects"), static_cast<long>(v.size()), v.data());
}

t_noxerr jpatchercontroller_savetext(t_jpatchercontroller *x, t_jundo_commandgroup *group, t_atom *box)
{
    // The save fails without a box, without text in its field, or without a group.
    t_jbox *b = box_of(x, box);
    const char *text = field_text(b);
    if (!b || !text || !group)
        return NOX_ERR_GENERIC;
    t_atom av[3];
    // av[0] is the moniker, followed by fit-width 0 and a string of the current text. This is the
    // layout m_entertext reads, with argv[1] as the fit flag and argv[2] as the string.
    if (!moniker_atom(x, &b->b_ob, av))
        return NOX_ERR_GENERIC;
    av[1] = atom_long(0);
    av[2] = atom_obj(string_new(text));
    return record_into(group, nullptr, S("entertext"), 3, av);
}

t_noxerr jpatchercontroller_checkdebugstack(t_jpatchercontroller *x, long count, t_atom *boxes, const char *name)
{
    // The first box whose object is on the message stack stops the check, and an error is posted
    // to that object. m_removeobjects then returns before opening its transaction, so nothing is
    // removed or recorded.
    for (t_jbox *b : boxes_of(x, count, boxes)) {
        t_object *o = jbox_get_object(b);
        if (o && msg_stack_contains_object(o)) {
            object_error(o, "%s: object in use by debugger", name ? name : "");
            return NOX_ERR_GENERIC;
        }
    }
    return NOX_ERR_NONE;
}

// ---- the new-box step -------------------------------------------------------------------------------

t_noxerr jpatchercontroller_processnewobjects(t_jpatchercontroller *x, t_jundo_commandgroup *group, t_object *view,
                                              long flags)
{
    if (!x)
        return NOX_ERR_GENERIC;
    // A replay always scrolls to show the new boxes. Adding to presentation and bringing to front
    // are skipped below when replaying.
    bool replay = replaying(x);
    if (replay)
        flags |= JPC_NEW_SCROLL;
    long count = 0;
    t_atom *logged = nullptr;
    // With no logged boxes the step fails and the one-shot auto-edit request is cleared, so it
    // cannot open some later, unrelated box.
    if (jpatcher_getnewobjects(x->c_patcher, &count, &logged) != NOX_ERR_NONE || count <= 0) {
        if (logged)
            sysmem_freeptr(logged);
        x->c_autoeditnextbox = 0;
        return NOX_ERR_GENERIC;
    }
    std::vector<t_jbox *> made = boxes_of(x, count, logged);
    sysmem_freeptr(logged);
    Atoms boxes = atoms_of(made);
    long n = static_cast<long>(boxes.size());
    // A box is opened for typing only when auto-edit was asked, exactly one box was made and that
    // box is a text box. Such a box is not selected, because typing starts in it instead.
    bool openit = x->c_autoeditnextbox && made.size() == 1 && is_text_box(made[0]);

    if (view) {
        if (!replay && patcherview_get_presentation(view))
            jpatchercontroller_addtopresentation(x, n, boxes.data());
        // Selection happens only when the flag asks for it and the view is unlocked.
        if ((flags & JPC_NEW_SELECT) && !patcherview_get_locked(view) && !openit) {
            t_atom rv;
            object_method_typed(view, S("selectedboxes"), n, boxes.data(), &rv);
        }
    }
    if ((flags & JPC_NEW_BRINGTOFRONT) && !replay) {
        t_atom rv;
        object_method_typed(x->c_patcher, S("bringtofront"), n, boxes.data(), &rv);
    }
    t_noxerr result = NOX_ERR_GENERIC;
    // The undo record names each new box by moniker and deletes them. Boxes with no moniker are
    // left out. Without a group, result stays NOX_ERR_GENERIC, though the placing steps below
    // still run.
    if (group) {
        Atoms monikers;
        for (t_jbox *b : made) {
            t_atom m;
            if (moniker_atom(x, &b->b_ob, &m))
                monikers.push_back(m);
        }
        result = record_into(group, nullptr, S("removeobjects"), static_cast<long>(monikers.size()), monikers.data());
    }
    if (flags & JPC_NEW_FIXWIDTH)
        for (t_jbox *b : made)
            jpatchercontroller_dofixwidth(x, &b->b_ob, nullptr);
    // The prototype name is stamped on every new box once and then cleared, so the next new-box
    // step does not reuse it.
    if ((flags & JPC_NEW_PROTONAME) && x->c_protoname) {
        for (t_jbox *b : made)
            jbox_set_prototypename(b, x->c_protoname);
        x->c_protoname = nullptr;
    }
    // Placement runs in a fixed order: keep visible, move to the patcher offset, scroll, then
    // absolute position. span is updated after each move, so the scroll shows where the boxes
    // ended up.
    if (view && (flags & (JPC_NEW_KEEPVISIBLE | JPC_NEW_ATPOSITION | JPC_NEW_ATOFFSET | JPC_NEW_SCROLL))) {
        t_symbol *kind = jpatchercontroller_kindforview(view);
        t_rect span = {0., 0., 0., 0.};
        jpatcher_boxspan(x->c_patcher, view, n, boxes.data(), &span);
        if (flags & JPC_NEW_KEEPVISIBLE) {
            t_rect vis = {0., 0., 0., 0.};
            object_method(view, S("getvisiblecanvasrect"), &vis);
            // The paste offset goes back to (15, 15) once it would put boxes within 50 of the
            // visible rect's right or bottom edge. For example, with visible x 0 and width 400, an
            // offset x of 360 is greater than 350 and resets.
            if (x->c_pasteoffset[0] > vis.x + vis.width - 50. || x->c_pasteoffset[1] > vis.y + vis.height - 50.)
                x->c_pasteoffset[0] = x->c_pasteoffset[1] = 15.;
            // Boxes move only when their span does not meet the visible rect. The span's origin
            // moves to the visible origin plus the offset. Example: span at (900, 40), visible at
            // (0, 0) and offset (15, 15) give dx = -885 and dy = -25.
            if (!rects_meet(vis, span)) {
                double dx = vis.x - span.x + x->c_pasteoffset[0], dy = vis.y - span.y + x->c_pasteoffset[1];
                jpatchercontroller_moveboxes(x, n, boxes.data(), kind, dx, dy);
                span.x += dx;
                span.y += dy;
            }
        }
        if (flags & JPC_NEW_ATOFFSET) {
            double ox = 0., oy = 0.;
            jpatcher_getoffset(x->c_patcher, &ox, &oy);
            // The span's origin is moved onto the patcher offset. For example, span (200, 100)
            // with offset (40, 60) moves the boxes by (-160, -40).
            jpatchercontroller_moveboxes(x, n, boxes.data(), kind, ox - span.x, oy - span.y);
            span.x = ox;
            span.y = oy;
        }
        if (flags & JPC_NEW_SCROLL) {
            Atoms r{atom_float(span.x), atom_float(span.y), atom_float(span.width), atom_float(span.height),
                    atom_long(1)};
            t_atom rv;
            object_method_typed(view, S("scrollviewtoshow"), 5, r.data(), &rv);
        }
        if (flags & JPC_NEW_ATPOSITION)
            jpatchercontroller_assignboxposition(x, n, boxes.data(), kind, x->c_position[0], x->c_position[1]);
    }
    // Collision avoidance runs after all the other placement, and it runs even without a view.
    if (flags & JPC_NEW_AVOID)
        jpatchercontroller_movetoavoidcollision(x, n, boxes.data(), view);
    // Editing starts last, after every move, so the text field opens where the box ends up.
    if (openit && view)
        object_method(view, S("begineditbox"), made[0]);
    // The auto-edit request is cleared on every path through here, whether or not a box was
    // opened.
    x->c_autoeditnextbox = 0;
    return result;
}

// ---- handlers -------------------------------------------------------------------------------------------

namespace nox_model::controller {

t_noxerr m_newobjects(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return NOX_ERR_GENERIC;
    // argv[0] is the creation flags and each remaining atom makes one box. The undo title is
    // singular only when exactly one box follows the flags.
    long flags = static_cast<long>(atom_getlong(argv));
    begin_localized(x, argc - 1 == 1 ? "insertobject" : "insertobjects");
    // Logging starts before creation so that processnewobjects finds the boxes made here. The log
    // is left on when c_keepnewobjects is set, which lets createobject read it after this returns.
    jpatcher_beginlognewobjects(x->c_patcher);
    for (long i = 1; i < argc; i++) {
        t_atom rv;
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(x->c_patcher, S("newobject"), 1, argv + i, &rv);
    }
    jpatchercontroller_processnewobjects(x, jpatchercontroller_toptransaction(x), x->c_view, flags);
    if (!x->c_keepnewobjects)
        jpatcher_endlognewobjects(x->c_patcher);
    return jpatchercontroller_endtransaction(x);
}

t_noxerr m_removeobjects(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return NOX_ERR_GENERIC;
    const char *name = argc == 1 ? "removeobject" : "removeobjects";
    // The debugger check comes before the transaction begins, so a refused removal opens no undo
    // step.
    if (jpatchercontroller_checkdebugstack(x, argc, argv, name) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    begin_localized(x, name);
    // The boxes and their cords are saved while they still exist. If saving fails, nothing is
    // removed.
    t_noxerr err = jpatchercontroller_saveboxes(x, jpatchercontroller_toptransaction(x), argc, argv);
    if (err == NOX_ERR_NONE)
        err = static_cast<t_noxerr>(jpatcher_remove(x->c_patcher, S("remove"), argc, argv));
    jpatchercontroller_endtransaction(x);
    return err;
}

t_noxerr m_replace(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return NOX_ERR_GENERIC;
    long flags = 0;
    // A leading integer is taken as creation flags and dropped. What remains must be the
    // replacement followed by at least one box.
    if (atom_gettype(argv) == atomtype_long) {
        flags = static_cast<long>(atom_getlong(argv));
        argc--;
        argv++;
    }
    if (argc < 2)
        return NOX_ERR_GENERIC;
    begin_localized(x, "replace");
    // Only the boxes after the replacement are saved for undo. jpatcher_replace gets the
    // replacement as well.
    t_noxerr err = jpatchercontroller_saveboxes(x, jpatchercontroller_toptransaction(x), argc - 1, argv + 1);
    if (err == NOX_ERR_NONE) {
        jpatcher_beginlognewobjects(x->c_patcher);
        err = jpatcher_replace(x->c_patcher, S("replace"), argc, argv);
        // Deleting the new boxes is recorded after the saved originals, in the same transaction as
        // the replacement.
        jpatchercontroller_processnewobjects(x, jpatchercontroller_toptransaction(x), x->c_view, flags);
        jpatcher_endlognewobjects(x->c_patcher);
    }
    jpatchercontroller_endtransaction(x);
    return err;
}

t_noxerr m_entertext(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 2 || !argv)
        return NOX_ERR_GENERIC;
    t_jbox *b = box_of(x, argv);
    if (!b)
        return NOX_ERR_GENERIC;
    long fit = static_cast<long>(atom_getlong(argv + 1));
    // A live edit already has snapshots from beginentertext. A replayed record has none, so they
    // are taken now from the box's current state, before its text changes.
    if (!x->c_pendingboxsave) // a replayed record: take the state from before now
        jpatchercontroller_beginentertext(x, argv);
    begin_localized(x, "typing");
    jpatcher_beginlognewobjects(x->c_patcher);
    // The text is set only from a third atom that is a non-null string object. Without one, the
    // box is entered with the text its field already holds.
    if (argc >= 3 && atom_gettype(argv + 2) == atomtype_obj && atom_getobj(argv + 2) &&
        object_classname(atom_getobj(argv + 2)) == S("string"))
        object_method(b, S("settext"), const_cast<char *>(string_getptr(static_cast<t_string *>(atom_getobj(argv + 2)))));
    // enter is sent only when the box's class has that method.
    if (zgetfn(&b->b_ob, S("enter")))
        object_method(b, S("enter"));
    t_jundo_commandgroup *top = jpatchercontroller_toptransaction(x);
    if (jpatcher_getnewobjectssize(x->c_patcher) > 0) {
        // The box was made again: undo deletes the new box and makes the old one with its cords.
        if (x->c_pendingboxsave && top) {
            jundo_commandgroup_push(top, &x->c_pendingboxsave->g_ob);
            x->c_pendingboxsave = nullptr;
        }
        jpatchercontroller_processnewobjects(x, top, x->c_view, fit ? JPC_NEW_FIXWIDTH : 0);
    } else {
        // The same box: undo restores its text and both rectangles.
        if (x->c_pendingtextsave && top) {
            // The text snapshot likewise passes to the transaction, and the unused whole-box
            // snapshot is freed below.
            jundo_commandgroup_push(top, &x->c_pendingtextsave->g_ob);
            x->c_pendingtextsave = nullptr;
        }
        if (fit && x->c_view)
            jpatchercontroller_dofixwidth(x, &b->b_ob, x->c_view);
    }
    jpatcher_endlognewobjects(x->c_patcher);
    t_noxerr err = jpatchercontroller_endtransaction(x);
    // Whichever snapshot went unused is freed here, so no snapshot outlives one typing step.
    drop_snapshots(x);
    return err;
}

} // namespace nox_model::controller

// ---- exported forms -------------------------------------------------------------------------------------

t_noxerr jpatchercontroller_newobjects(t_jpatchercontroller *x, long flags, long count, t_atom *dicts)
{
    // The flags go first to match m_newobjects. A null dicts list adds nothing whatever the count.
    Atoms v{atom_long(flags)};
    for (long i = 0; i < count && dicts; i++)
        v.push_back(dicts[i]);
    return run(x, m_newobjects, S("newobjects"), v);
}

t_noxerr jpatchercontroller_removeobjects(t_jpatchercontroller *x, long count, t_atom *boxes)
{
    // A null list or a count of zero or less becomes an empty argument list, which m_removeobjects
    // rejects.
    return run(x, m_removeobjects, S("removeobjects"), Atoms(boxes, boxes + (boxes && count > 0 ? count : 0)));
}

t_noxerr jpatchercontroller_replaceboxes(t_jpatchercontroller *x, t_dictionary *replacement, long count,
                                         t_atom *boxes, long flags)
{
    // The layout is flags, replacement, then boxes. m_replace strips the leading integer as flags.
    Atoms v{atom_long(flags), atom_obj(replacement)};
    for (long i = 0; i < count && boxes; i++)
        v.push_back(boxes[i]);
    return run(x, m_replace, S("replace"), v);
}

t_noxerr jpatchercontroller_entertext(t_jpatchercontroller *x, t_atom *box, long fitwidth, t_object *text)
{
    // The text object is freed here on failure as well as after the run, so the caller never frees
    // it.
    if (!x || !box_of(x, box)) {
        if (text)
            object_free(text);
        return NOX_ERR_GENERIC;
    }
    // The layout matches savetext's record: box, fit flag, and an optional string.
    Atoms v{*box, atom_long(fitwidth)};
    if (text)
        v.push_back(atom_obj(text));
    eventcontext_begin(2, 0x301, 0, x->c_patcher);
    t_noxerr err = run(x, m_entertext, S("entertext"), v);
    eventcontext_end();
    if (text)
        object_free(text);
    return err;
}

t_noxerr jpatchercontroller_beginentertext(t_jpatchercontroller *x, t_atom *box)
{
    if (!x || !box)
        return NOX_ERR_GENERIC;
    // Snapshots left by an earlier unfinished edit are dropped first. If either group cannot be
    // made, both are dropped, and m_entertext later takes its own.
    drop_snapshots(x);
    x->c_pendingboxsave = jundo_commandgroup_new("savebox");
    x->c_pendingtextsave = jundo_commandgroup_new("savetext");
    if (!x->c_pendingboxsave || !x->c_pendingtextsave) {
        drop_snapshots(x);
        return NOX_ERR_GENERIC;
    }
    // The whole box with its cords goes into one group, used when typing makes the box again. Its
    // text and both rects go into the other group, used when it stays the same box.
    jpatchercontroller_saveboxes(x, x->c_pendingboxsave, 1, box);
    jpatchercontroller_savebothboxrects(x, x->c_pendingtextsave, 1, box);
    jpatchercontroller_savetext(x, x->c_pendingtextsave, box);
    return NOX_ERR_NONE;
}

t_object *jpatchercontroller_createobject(t_jpatchercontroller *x, t_dictionary *box, long flags)
{
    if (!x || !box)
        return nullptr;
    // The box dictionary is freed when the wrapper cannot be made, because the caller has handed
    // it over.
    t_dictionary *wrapper = dictionary_new();
    if (!wrapper) {
        object_free(box);
        return nullptr;
    }
    dictionary_appenddictionary(wrapper, S("box"), &box->ob); // the wrapper owns the box dictionary now
    long keep = x->c_keepnewobjects;
    // The earlier value of c_keepnewobjects is restored afterwards. The log is closed here only if
    // the caller had not kept it open.
    x->c_keepnewobjects = 1; // read the log before it is turned off
    t_atom a = atom_obj(wrapper);
    jpatchercontroller_newobjects(x, flags, 1, &a);
    x->c_keepnewobjects = keep;
    long count = 0;
    t_atom *logged = nullptr;
    t_object *made = nullptr;
    if (jpatcher_getnewobjects(x->c_patcher, &count, &logged) == NOX_ERR_NONE && count > 0)
        made = static_cast<t_object *>(atom_getobj(logged));
    if (logged)
        sysmem_freeptr(logged);
    if (!keep)
        jpatcher_endlognewobjects(x->c_patcher);
    object_free(wrapper);
    return made;
}

t_noxerr jpatchercontroller_applyboxprototype(t_jpatchercontroller *x, t_object *box, t_symbol *name, long flags)
{
    t_atom ba = atom_obj(box);
    t_jbox *b = box_of(x, &ba);
    if (!b || !name)
        return NOX_ERR_GENERIC;
    t_symbol *classname = jbox_get_noxclass(b);
    t_object *found = nullptr;
    t_dictionary *d = nullptr;
    // A prototype stored as a dictionary is preferred, and the legacy text form is tried only when
    // none is found. Either loaded form is freed once it has been converted.
    if (prototype_getdictionary(classname, name, &found) == 0 && found) {
        d = as_patcher_form(reinterpret_cast<t_dictionary *>(found));
        object_free(found);
    } else {
        void *text = nullptr;
        if (prototype_getbinbuf(classname, name, &text) != 0 || !text)
            return NOX_ERR_GENERIC;
        d = from_legacy_text(text);
        object_free(static_cast<t_object *>(text));
    }
    if (!d)
        return NOX_ERR_GENERIC;
    // The name is cut to fit its buffer.
    char title[256];
    // The title is the applyprototype symbol's text with the prototype name in parentheses after
    // it.
    std::snprintf(title, sizeof(title), "%s (%s)", S("applyprototype")->name, name->name);
    // This transaction is open while replaceboxes runs its own replace transaction, and it carries
    // the prototype title.
    jpatchercontroller_begintransaction(x, title);
    t_noxerr err = jpatchercontroller_replaceboxes(x, d, 1, &ba, flags);
    jpatchercontroller_endtransaction(x);
    object_free(d);
    // Any failure code is reported as NOX_ERR_GENERIC.
    return err == NOX_ERR_NONE ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}
