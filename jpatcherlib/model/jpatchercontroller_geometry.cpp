// Undoable box geometry: setting one rectangle, moving and sizing (one call per step of a drag),
// lining up, aligning to an edge or centre, distributing, fitting widths; the rectangle savers and
// the placement functions the box-making operations use.
#include <algorithm>
#include <cmath>

#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller_editutil.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"

using namespace nox_model::controller;

namespace {

// Accepts only the two rectangle kinds, "patching_rect" and "presentation_rect". Any other symbol,
// or an atom that is not a symbol, gives null, and every caller answers that with NOX_ERR_GENERIC.
t_symbol *kind_arg(const t_atom *a)
{
    if (atom_gettype(a) != atomtype_sym)
        return nullptr;
    t_symbol *s = atom_getsym(a);
    return s == S("patching_rect") || s == S("presentation_rect") ? s : nullptr;
}

// Sets one box's rectangle through "setboxrect" with the record flag 1.
void set_recorded(t_jpatchercontroller *x, t_jbox *b, t_symbol *kind, const t_rect &r)
{
    // Going through the exported setboxrect with record 1 makes m_setboxrect save the box's
    // current rectangle in a localized "setboxrect" transaction before applying r. Each box an
    // operation changes therefore gets its own undo record of its old place.
    t_atom a = atom_obj(b);
    jpatchercontroller_setboxrect(x, 1, &a, kind, &r);
}

// left, right, top and bottom bound the rectangles' edges. minx, maxx, miny and maxy range over
// the top-left corners only. widths and heights are sums over every box. An empty list leaves all
// ten at zero.
struct Span {
    double left = 0., right = 0., top = 0., bottom = 0., minx = 0., maxx = 0., miny = 0., maxy = 0.;
    double widths = 0., heights = 0.;
};

// The first box seeds every extreme, so no sentinel values are needed. Example: (10,20,50,20) and
// (100,40,30,20) give left 10, right 130, top 20, bottom 60, minx 10, maxx 100, miny 20, maxy 40,
// widths 80 and heights 40.
Span span_of(const std::vector<t_jbox *> &boxes, t_symbol *kind)
{
    Span s;
    bool first = true;
    for (t_jbox *b : boxes) {
        t_rect r = rect_of(b, kind);
        if (first) {
            s.minx = s.maxx = r.x;
            s.miny = s.maxy = r.y;
            s.left = r.x;
            s.right = r.x + r.width;
            s.top = r.y;
            s.bottom = r.y + r.height;
            first = false;
        }
        s.minx = std::min(s.minx, r.x);
        s.maxx = std::max(s.maxx, r.x);
        s.miny = std::min(s.miny, r.y);
        s.maxy = std::max(s.maxy, r.y);
        s.left = std::min(s.left, r.x);
        s.right = std::max(s.right, r.x + r.width);
        s.top = std::min(s.top, r.y);
        s.bottom = std::max(s.bottom, r.y + r.height);
        s.widths += r.width;
        s.heights += r.height;
    }
    return s;
}

// Expects the kind symbol and two float deltas, then the boxes from argv[3]. The patcher does the
// moving or sizing and gets the whole list with the selector. This function only brackets that
// call in a transaction named by key and saves the old rectangles.
t_noxerr move_or_size(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv, const char *key)
{
    if (!x || argc < 4 || !argv || atom_gettype(argv) != atomtype_sym || atom_gettype(argv + 1) != atomtype_float ||
        atom_gettype(argv + 2) != atomtype_float)
        return NOX_ERR_GENERIC;
    // Inside a gesture whose bracket already holds the state from before, later steps record
    // nothing: their nested transaction folds away empty.
    bool saved = jpatchercontroller_toptransactioncount(x) > 0;
    // The count is read before begin_localized opens its own transaction, so saved is true only
    // when a transaction was already open when the call arrived.
    begin_localized(x, key);
    // With no outer bracket, the boxes' rectangles of the given kind are saved before the patcher
    // changes them, so undoing the step puts them back.
    if (!saved)
        jpatchercontroller_dosaveboxrects(x, jpatchercontroller_toptransaction(x), atom_getsym(argv), argc - 3,
                                          argv + 3);
    t_atom rv;
    // The patcher's reply in rv is ignored. Once the arguments pass the checks, the result is
    // NOX_ERR_NONE.
    object_method_typed(x->c_patcher, s, argc, argv, &rv);
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

} // namespace

t_symbol *jpatchercontroller_kindforview(t_object *view)
{
    return view && patcherview_get_presentation(view) ? S("presentation_rect") : S("patching_rect");
}

// ---- the savers ----------------------------------------------------------------------------------------

t_noxerr jpatchercontroller_dosaveboxrects(t_jpatchercontroller *x, t_jundo_commandgroup *group, t_symbol *kind,
                                           long count, t_atom *boxes)
{
    // Each box becomes a recorded "setboxrect" step in m_setboxrect's seven-atom layout: kind,
    // record 1, the box's moniker, x, y, width and height. Replaying the step sets the box back to
    // the rectangle it has now. Boxes with no moniker are skipped. The result is that of the last
    // record made, or NOX_ERR_NONE when nothing is recorded.
    if (!group || !x)
        return NOX_ERR_GENERIC;
    t_noxerr err = NOX_ERR_NONE;
    for (t_jbox *b : boxes_of(x, count, boxes)) {
        t_rect r = rect_of(b, kind);
        t_atom av[7];
        av[0] = atom_sym(kind);
        av[1] = atom_long(1);
        if (!moniker_atom(x, &b->b_ob, av + 2))
            continue;
        av[3] = atom_float(r.x);
        av[4] = atom_float(r.y);
        av[5] = atom_float(r.width);
        av[6] = atom_float(r.height);
        err = record_into(group, nullptr, S("setboxrect"), 7, av);
    }
    return err;
}

t_noxerr jpatchercontroller_saveboxrect(t_jpatchercontroller *x, t_jundo_commandgroup *group, long argc,
                                        t_atom *argv)
{
    if (argc < 1 || !argv)
        return NOX_ERR_GENERIC;
    // The first atom is either the kind itself or a view, whose presentation mode picks the kind.
    // The boxes follow it.
    t_symbol *kind = atom_gettype(argv) == atomtype_sym
                         ? atom_getsym(argv)
                         : jpatchercontroller_kindforview(static_cast<t_object *>(atom_getobj(argv)));
    return jpatchercontroller_dosaveboxrects(x, group, kind, argc - 1, argv + 1);
}

t_noxerr jpatchercontroller_savebothboxrects(t_jpatchercontroller *x, t_jundo_commandgroup *group, long count,
                                             t_atom *boxes)
{
    // The presentation rectangles are saved only if the patching ones were saved without error.
    t_noxerr err = jpatchercontroller_dosaveboxrects(x, group, S("patching_rect"), count, boxes);
    if (err == NOX_ERR_NONE)
        err = jpatchercontroller_dosaveboxrects(x, group, S("presentation_rect"), count, boxes);
    return err;
}

t_noxerr jpatchercontroller_saveboxrects(t_jpatchercontroller *x, t_symbol *kind, long count, t_atom *boxes)
{
    // Opens its own localized "saveboxrects" transaction around the save. If that transaction
    // cannot be opened, it fails without saving anything.
    if (begin_localized(x, "saveboxrects") != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    t_noxerr err = jpatchercontroller_dosaveboxrects(x, jpatchercontroller_toptransaction(x), kind, count, boxes);
    jpatchercontroller_endtransaction(x);
    return err;
}

// ---- the operations ----------------------------------------------------------------------------------

namespace nox_model::controller {

// Arguments are kind, record flag, box, x, y, width and height. With a nonzero record flag, the
// old rectangle is saved in a localized "setboxrect" transaction before the new one is set. With a
// zero flag, the rectangle is set and no undo record is made.
t_noxerr m_setboxrect(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 7 || !argv)
        return NOX_ERR_GENERIC;
    t_symbol *kind = kind_arg(argv);
    if (!kind)
        return NOX_ERR_GENERIC;
    bool record = atom_getlong(argv + 1) != 0;
    if (record) {
        begin_localized(x, "setboxrect");
        jpatchercontroller_dosaveboxrects(x, jpatchercontroller_toptransaction(x), kind, 1, argv + 2);
    }
    // A box that cannot be resolved is passed over, and the call still reports success.
    if (t_jbox *b = box_of(x, argv + 2)) {
        t_rect r = {atom_getfloat(argv + 3), atom_getfloat(argv + 4), atom_getfloat(argv + 5), atom_getfloat(argv + 6)};
        jbox_set_rect_for_sym(b, kind, &r);
    }
    if (record)
        jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

t_noxerr m_moveboxes(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv)
{
    // A null selector is replaced by "moveboxes", so the patcher always receives a named message.
    // m_sizeboxes does the same with "sizeboxes" and the "size" transaction.
    return move_or_size(x, s ? s : S("moveboxes"), argc, argv, "move");
}

t_noxerr m_sizeboxes(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv)
{
    return move_or_size(x, s ? s : S("sizeboxes"), argc, argv, "size");
}

// Lines boxes up in a row or a column. Too few atoms, or fewer than two resolved boxes, gives a
// quiet success; only a bad kind is an error.
t_noxerr m_alignboxes(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 3 || !argv)
        return NOX_ERR_NONE;
    t_symbol *kind = kind_arg(argv);
    if (!kind)
        return NOX_ERR_GENERIC;
    std::vector<t_jbox *> boxes = boxes_of(x, argc - 1, argv + 1);
    if (boxes.size() < 2)
        return NOX_ERR_NONE;
    begin_command(x, "lineup");
    Span s = span_of(boxes, kind);
    // A row is chosen when the top-left corners spread wider than tall; a tie gives a column.
    // Example: corners (0,10), (100,30) and (200,20) spread 200 across and 20 down. That makes a
    // row, and the target is y 10, the top of the leftmost box.
    bool row = s.maxx - s.minx > s.maxy - s.miny;
    double target = 0.;
    // The anchor is the first box in list order whose corner lies at minx for a row, or at miny
    // for a column. Such a box always exists, because span_of took those minima from these same
    // rectangles.
    for (t_jbox *b : boxes) {
        t_rect r = rect_of(b, kind);
        if (row && r.x == s.minx) {
            target = r.y;
            break;
        }
        if (!row && r.y == s.miny) {
            target = r.x;
            break;
        }
    }
    // Every box goes through set_recorded, the anchor included, so each one gets an undo record
    // even when its rectangle does not change.
    for (t_jbox *b : boxes) {
        t_rect r = rect_of(b, kind);
        (row ? r.y : r.x) = target;
        set_recorded(x, b, kind, r);
    }
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

t_noxerr m_alignboxes_specific(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 4 || !argv)
        return NOX_ERR_NONE;
    t_symbol *kind = kind_arg(argv);
    t_symbol *cmd = atom_gettype(argv + 1) == atomtype_sym ? atom_getsym(argv + 1) : nullptr;
    static const char *const words[] = {"align_left", "align_center", "align_right",
                                        "align_top",  "align_middle", "align_bottom"};
    int which = -1;
    for (int i = 0; i < 6 && cmd; i++)
        if (cmd == S(words[i]))
            which = i;
    if (!kind || which < 0)
        return NOX_ERR_GENERIC; // the menus send only the six words
    std::vector<t_jbox *> boxes = boxes_of(x, argc - 2, argv + 2);
    if (boxes.size() < 2)
        return NOX_ERR_NONE;
    jpatchercontroller_begintransaction_submenu_command(x, S("alignmenu"), cmd);
    // The span is taken once, before any box moves, so every box lines up with the group's
    // original bounds. Example: (x 10, w 50) and (x 100, w 30) span 10 to 130. align_center puts
    // both centres at 70, giving x 45 and x 55; align_right gives x 80 and x 100.
    Span s = span_of(boxes, kind);
    for (t_jbox *b : boxes) {
        t_rect r = rect_of(b, kind);
        switch (which) {
        case 0: r.x = s.left; break;
        case 1: r.x = (s.left + s.right) / 2. - r.width / 2.; break;
        case 2: r.x = s.right - r.width; break;
        case 3: r.y = s.top; break;
        case 4: r.y = (s.top + s.bottom) / 2. - r.height / 2.; break;
        default: r.y = s.bottom - r.height; break;
        }
        set_recorded(x, b, kind, r);
    }
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

// Arguments are kind, then "distribute_horizontally" or "distribute_vertically", then the boxes.
// Fewer than three boxes gives a quiet success.
t_noxerr m_distribute(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 5 || !argv)
        return NOX_ERR_NONE;
    t_symbol *kind = kind_arg(argv);
    t_symbol *dir = atom_gettype(argv + 1) == atomtype_sym ? atom_getsym(argv + 1) : nullptr;
    bool horizontal = dir == S("distribute_horizontally");
    if (!kind || (!horizontal && dir != S("distribute_vertically")))
        return NOX_ERR_GENERIC; // the menus send only the two words
    std::vector<t_jbox *> boxes = boxes_of(x, argc - 2, argv + 2);
    if (boxes.size() < 3)
        return NOX_ERR_NONE;
    jpatchercontroller_begintransaction_submenu_command(x, S("distributemenu"), dir);
    Span s = span_of(boxes, kind);
    // Boxes are ordered by left edge, or by top edge; stable_sort keeps list order among equal
    // edges. The first box in that order stays where it is, and the others are placed after it.
    std::stable_sort(boxes.begin(), boxes.end(), [kind, horizontal](t_jbox *a, t_jbox *b) {
        t_rect ra = rect_of(a, kind), rb = rect_of(b, kind);
        return horizontal ? ra.x < rb.x : ra.y < rb.y;
    });
    // n1 is at least 2 here, because three or more boxes are required, so it is never zero.
    double n1 = static_cast<double>(boxes.size() - 1);
    // The empty space in the span is shared among the n1 spaces between boxes. Example: horizontal
    // boxes at x 0, 15 and 90, each 10 wide, span 0 to 100 with 30 of width. The gap is 70 / 2 =
    // 35, and the other two boxes land at x 45 and x 90.
    double gap = horizontal ? (s.right - s.left - s.widths) / n1 : (s.bottom - s.top - s.heights) / n1;
    if (gap < 0.)
        gap = 0.; // overlapping boxes end up edge to edge
    t_rect first = rect_of(boxes[0], kind);
    double next = horizontal ? first.x + first.width + gap : first.y + first.height + gap;
    for (size_t i = 1; i < boxes.size(); i++) {
        t_rect r = rect_of(boxes[i], kind);
        (horizontal ? r.x : r.y) = next;
        set_recorded(x, boxes[i], kind, r);
        // Each box's far edge plus the gap gives the next box's start, so boxes of different sizes
        // keep their sizes.
        next += (horizontal ? r.width : r.height) + gap;
    }
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}

// The first atom should be a view object; anything else counts as no view, and the saved kind is
// then "patching_rect". The boxes follow it. The result is that of closing the transaction.
t_noxerr m_fixwidth(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 2 || !argv)
        return NOX_ERR_NONE;
    t_object *view = atom_gettype(argv) == atomtype_obj ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    begin_command(x, "fixwidth");
    t_jundo_commandgroup *g = jpatchercontroller_toptransaction(x);
    // Rectangles are saved before any box is asked to fix its width, so undo restores the widths
    // from before.
    jpatchercontroller_dosaveboxrects(x, g, jpatchercontroller_kindforview(view), argc - 1, argv + 1);
    for (t_jbox *b : boxes_of(x, argc - 1, argv + 1))
        jpatchercontroller_dofixwidth(x, &b->b_ob, view);
    return jpatchercontroller_endtransaction(x);
}

} // namespace nox_model::controller

// ---- exported forms --------------------------------------------------------------------------------

t_noxerr jpatchercontroller_setboxrect(t_jpatchercontroller *x, long record, t_atom *box, t_symbol *kind,
                                       const t_rect *r)
{
    // Packs the arguments in m_setboxrect's order and dispatches them through run under
    // "setboxrect".
    if (!box || !kind || !r)
        return NOX_ERR_GENERIC;
    return run(x, m_setboxrect, S("setboxrect"),
               {atom_sym(kind), atom_long(record), *box, atom_float(r->x), atom_float(r->y), atom_float(r->width),
                atom_float(r->height)});
}

namespace {
// Appends count box atoms after the head atoms. A null boxes pointer appends none.
Atoms with_boxes(Atoms head, long count, t_atom *boxes)
{
    for (long i = 0; i < count && boxes; i++)
        head.push_back(boxes[i]);
    return head;
}
} // namespace

t_noxerr jpatchercontroller_moveboxes(t_jpatchercontroller *x, long count, t_atom *boxes, t_symbol *kind,
                                      double dx, double dy)
{
    // dx and dy are offsets, laid out as kind, dx, dy and then the boxes, which is the order
    // move_or_size checks for. sizeboxes uses the same layout for width and height changes.
    return run(x, m_moveboxes, S("moveboxes"), with_boxes({atom_sym(kind), atom_float(dx), atom_float(dy)}, count, boxes));
}

t_noxerr jpatchercontroller_sizeboxes(t_jpatchercontroller *x, long count, t_atom *boxes, t_symbol *kind,
                                      double dw, double dh)
{
    return run(x, m_sizeboxes, S("sizeboxes"), with_boxes({atom_sym(kind), atom_float(dw), atom_float(dh)}, count, boxes));
}

t_noxerr jpatchercontroller_alignboxes(t_jpatchercontroller *x, t_symbol *kind, long count, t_atom *boxes)
{
    return run(x, m_alignboxes, S("alignboxes"), with_boxes({atom_sym(kind)}, count, boxes));
}

t_noxerr jpatchercontroller_alignboxes_specific(t_jpatchercontroller *x, t_symbol *kind, t_symbol *command,
                                                long count, t_atom *boxes)
{
    return run(x, m_alignboxes_specific, S("alignboxes_specific"), with_boxes({atom_sym(kind), atom_sym(command)}, count, boxes));
}

t_noxerr jpatchercontroller_distribute(t_jpatchercontroller *x, t_symbol *kind, t_symbol *direction, long count,
                                       t_atom *boxes)
{
    return run(x, m_distribute, S("distribute"), with_boxes({atom_sym(kind), atom_sym(direction)}, count, boxes));
}

t_noxerr jpatchercontroller_fixwidth(t_jpatchercontroller *x, t_object *view, long count, t_atom *boxes)
{
    return run(x, m_fixwidth, S("fixwidth"), with_boxes({atom_obj(view)}, count, boxes));
}

// ---- placement -------------------------------------------------------------------------------------

t_noxerr jpatchercontroller_movetoavoidcollision(t_jpatchercontroller *x, long count, t_atom *boxes,
                                                 t_object *view)
{
    // Pushes the given boxes to the right until they clear the patcher's other boxes. Their
    // bounds, grown by 3 on each side, form a test rectangle. Each round moves the test's left
    // edge to the right edge of the boxes it meets, until none meet. Example: (100,100,50,20)
    // grows to (97,97,56,26), and a box at (120,95,60,30) meets it. test.x becomes 180, so dx is
    // 83, and if nothing meets the test there, the boxes move 83 to the right through the undoable
    // move.
    if (!x || !x->c_patcher)
        return NOX_ERR_GENERIC;
    t_symbol *kind = jpatchercontroller_kindforview(view);
    std::vector<t_jbox *> given = boxes_of(x, count, boxes);
    if (given.empty())
        return NOX_ERR_NONE;
    Span s = span_of(given, kind);
    t_rect grown = {s.left - 3., s.top - 3., s.right - s.left + 6., s.bottom - s.top + 6.};
    std::vector<t_jbox *> others;
    // Every patcher box outside the given list is a possible obstacle. With no such box, nothing
    // moves.
    for (long i = 0, n = x->c_patcher->p_boxes ? linklist_getsize(x->c_patcher->p_boxes) : 0; i < n; i++) {
        auto *b = static_cast<t_jbox *>(linklist_getindex(x->c_patcher->p_boxes, i));
        if (std::find(given.begin(), given.end(), b) == given.end())
            others.push_back(b);
    }
    if (others.empty())
        return NOX_ERR_NONE;
    t_rect test = grown;
    double dx = 0.;
    for (;;) {
        std::vector<t_jbox *> hit;
        for (t_jbox *b : others)
            if (rects_meet(rect_of(b, kind), test))
                hit.push_back(b);
        if (hit.empty())
            break;
        Span h = span_of(hit, kind);
        // Only x changes, so the move is always rightward with dy 0. dx is measured from the grown
        // rectangle's start, which is the same shift the real boxes need.
        test.x = h.right;
        dx = test.x - grown.x;
        if (dx > 500.) {
            dx = 0.; // too far: the boxes stay where they are
            break;
        }
    }
    if (dx == 0.)
        return NOX_ERR_NONE;
    Atoms a = atoms_of(given);
    return jpatchercontroller_moveboxes(x, static_cast<long>(a.size()), a.data(), kind, dx, 0.);
}

void jpatchercontroller_assignboxposition(t_jpatchercontroller *x, long count, t_atom *boxes, t_symbol *kind,
                                          double px, double py)
{
    // Sets only the top-left corner of each box's rectangle of the given kind and keeps its size.
    // The change is made directly, with no undo record.
    for (t_jbox *b : boxes_of(x, count, boxes)) {
        t_rect r = rect_of(b, kind);
        r.x = px;
        r.y = py;
        jbox_set_rect_for_sym(b, kind, &r);
    }
}

// Boxes whose class has no "bfixwidth" method are left alone. With a view, one call fixes the
// width for that view. With no view, the patching rectangle is fixed, and for a box in
// presentation the presentation one is fixed too.
void jpatchercontroller_dofixwidth(t_jpatchercontroller *, t_object *box, t_object *view)
{
    static t_symbol *ps_bfixwidth = S("bfixwidth");
    if (!box || !zgetfn(box, ps_bfixwidth))
        return;
    // The box's "bfixwidth" takes a view or a rectangle kind as its one atom.
    t_atom a, rv;
    if (view) {
        a = atom_obj(view);
        object_method_typed(box, ps_bfixwidth, 1, &a, &rv);
        return;
    }
    a = atom_sym(S("patching_rect"));
    object_method_typed(box, ps_bfixwidth, 1, &a, &rv);
    if (jbox_get_presentation(box)) {
        a = atom_sym(S("presentation_rect"));
        object_method_typed(box, ps_bfixwidth, 1, &a, &rv);
    }
}
