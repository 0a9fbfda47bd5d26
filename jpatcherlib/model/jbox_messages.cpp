// The messages every box answers, its unique scripting name, its place in the drawing order,
// its appearance (colour palette, hidden, background, ignore-click, opacity), the locked context
// menu, its description and path, and its own notifications.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_paint.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/defer.h"
#include "jpatcherlib/model/jbox_internal.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jbox_delete.h"
#include "parameter/parameter.h"
#include "parameter/param_colors.h"

using namespace nox_model;

// Casts a function to the method type for class_addmethod and defer_low.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// The host's pop-up hook. Without it no menu item is ever chosen.
t_jbox_popupfn s_popup = nullptr;

// The box palette, index 0 to 15 (0 to 255 per component).
const unsigned char kPalette[16][3] = {
    {255, 255, 255}, {204, 156, 97}, {255, 189, 156}, {204, 140, 140}, {255, 156, 156}, {255, 227, 23},
    {40, 204, 140},  {74, 156, 97},  {97, 156, 156},  {156, 179, 255}, {194, 181, 207}, {153, 153, 255},
    {102, 102, 204}, {153, 102, 153}, {255, 92, 174}, {255, 138, 215}};

void notify(t_jbox *b, const char *s) { jpatcher_boxnotify(box_patcher(b), b, gensym(s)); }

// Stores a flag as 0 or 1 and sends the box notification of its name.
void set_flag(t_jbox *b, char t_jbox::*field, long on, const char *name)
{
    // A null box is ignored. Any nonzero value is stored as 1.
    if (!b)
        return;
    b->*field = on != 0;
    notify(b, name);
}

std::string strip_brackets(const std::string &s)
{
    // Drops a trailing "[...]" suffix from the last '[': "osc[2]" gives "osc", while "osc" and
    // "a]" come back unchanged.
    if (!s.empty() && s.back() == ']') {
        size_t open = s.rfind('[');
        if (open != std::string::npos)
            return s.substr(0, open);
    }
    return s;
}

// ---- z-order helpers ----

t_linklist *boxes_of(t_jbox *b)
{
    t_jpatcher *p = box_patcher(b);
    return p ? p->p_boxes : nullptr;
}

long index_of(t_jbox *b)
{
    t_linklist *l = boxes_of(b);
    // Answers -1 when the box has no patcher.
    return l ? static_cast<long>(linklist_objptr2index(l, b)) : -1;
}

void move_to(t_linklist *l, t_jbox *b, long from, long to)
{
    // The box is removed, then inserted at the target index of the shortened list. Moving from 4
    // to 5 therefore places it after the box that was at 5.
    if (from == to)
        return;
    linklist_chuckindex(l, from);
    linklist_insertindex(l, b, to);
}

// While the box list is walked, a step runs later at low priority instead.
bool deferred(t_jbox *b, method again)
{
    // While the box list is being walked, the same call is queued to run later and the caller
    // returns 0 at once.
    t_linklist *l = boxes_of(b);
    if (l && linklist_isiterating(l)) {
        defer_low(b, again, nullptr, 0, nullptr);
        return true;
    }
    return false;
}

// The last index a box may reach moving forward: the front of its layer.
long front_limit(t_jbox *b)
{
    // Background boxes come first in the list. With 10 boxes of which 3 are background, a
    // background box can reach index 2 and any other box index 9.
    t_jpatcher *p = box_patcher(b);
    return (b->b_background ? jpatcher_getbgcount(p) : jpatcher_getcount(p)) - 1;
}

// These adapters give each z-order call the signature defer_low takes.
void again_bringtofront(t_jbox *b, t_symbol *, short, t_atom *) { jbox_bringtofront(b); }
void again_sendtoback(t_jbox *b, t_symbol *, short, t_atom *) { jbox_sendtoback(b); }
void again_bringforward(t_jbox *b, t_symbol *, short, t_atom *) { jbox_bringforward(b); }
void again_sendbackward(t_jbox *b, t_symbol *, short, t_atom *) { jbox_sendbackward(b); }

} // namespace

void jbox_setpopuphook(t_jbox_popupfn fn) { s_popup = fn; }

void jbox_palettecolor(long index, t_jrgba *c)
{
    // An index outside 0 to 15 uses entry 0; components are scaled from 0 to 255 down to 0 to 1.
    if (!c)
        return;
    if (index < 0 || index > 15)
        index = 0;
    c->red = kPalette[index][0] / 255.;
    c->green = kPalette[index][1] / 255.;
    c->blue = kPalette[index][2] / 255.;
    c->alpha = 1.;
}

// ---- names ----------------------------------------------------------------------------------------

void jbox_setname(t_jbox *b, t_symbol *name)
{
    if (!b)
        return;
    // A null name becomes _sym_nothing, meaning no name.
    if (!name)
        name = _sym_nothing;
    // Setting the name the box already has sends no notices.
    if (name == b->b_name)
        return;
    t_jpatcher *p = box_patcher(b);
    t_symbol *taken = name;
    // When another box holds the name, the suffix is stripped and numbers are tried from 1.
    // Example: "osc[1]" held by another box tries "osc[1]", which is taken, then "osc[2]". The
    // patcher records the change from the asked name to the given one.
    if (p && name != _sym_nothing) {
        t_jbox *holder = jpatcher_getnamedbox(p, name);
        if (holder && holder != b) {
            std::string base = strip_brackets(name->name);
            for (long n = 1;; n++) {
                std::string candidate = base + "[" + std::to_string(n) + "]";
                t_symbol *s = gensym(candidate.c_str());
                t_jbox *other = jpatcher_getnamedbox(p, s);
                if (other == b)
                    return; // this box has that name already
                if (!other) {
                    taken = s;
                    jpatcher_appendnamechange(p, name, s);
                    break;
                }
            }
        }
    }
    // The old name is announced as unset before the new one is set, so name tables can drop it
    // first.
    if (b->b_name && b->b_name != _sym_nothing)
        jpatcher_boxnotify(p, b, ps_varname_unset);
    b->b_name = taken;
    jpatcher_boxnotify(p, b, ps_varname_set);
}

t_symbol *jbox_uniqueboxname(t_jbox *b)
{
    return b ? jpatcher_uniqueboxname(box_patcher(b), object_classname(jbox_getobject(b))) : nullptr;
}

// ---- appearance -----------------------------------------------------------------------------------

void jbox_setcolor(t_jbox *b, const t_jrgba *c)
{
    if (!b || !c)
        return;
    // The colour is copied and the "color" notice is sent even when it is unchanged.
    b->b_color = *c;
    notify(b, "color");
}

void jbox_sethidden(t_jbox *b, long on) { set_flag(b, &t_jbox::b_hidden, on, "hidden"); }

void jbox_setignoreclick(t_jbox *b, long on)
{
    if (!b)
        return;
    char old = b->b_ignoreclick;
    b->b_ignoreclick = on != 0;
    notify(b, "ignoreclick");
    // The "annotation" attribute is disabled while clicks are ignored. It is touched only when the
    // old or the new state ignores clicks, so a box that never ignored them leaves it alone.
    if (old || b->b_ignoreclick)
        object_attr_setdisabled(&b->b_ob, gensym("annotation"), b->b_ignoreclick);
}

void jbox_setbackground(t_jbox *b, long on)
{
    if (!b)
        return;
    char v = on != 0;
    if (v == b->b_background)
        return;
    // The flag is set before the move, since jbox_sendtoback reads it to choose the layer.
    b->b_background = v;
    jbox_sendtoback(b);
    notify(b, "background");
}

void jbox_setopaque(t_jbox *b, long on) { set_flag(b, &t_jbox::b_opaque, on, "opaque"); }

void jbox_setuseimagebuffer(t_jbox *b, long on) { set_flag(b, &t_jbox::b_useimagebuffer, on, "useimagebuffer"); }

void jbox_hide_caption(t_jbox *b) { notify(b, "hidecaption"); }
void jbox_show_caption(t_jbox *b) { notify(b, "showcaption"); }

void jbox_grabfocus(t_jbox *b)
{
    // Focus is requested through the box's patcher, which must exist.
    if (b && b->b_patcher)
        object_method(b->b_patcher, gensym("grabfocus"), b);
}

void jbox_swapme(t_jbox *b, t_object *o)
{
    if (!b || !o || !b->b_patcher)
        return;
    // The patcher's "replace" message takes the new object first and this box second.
    t_atom a[2];
    atom_setobj(a, o);
    atom_setobj(a + 1, b);
    typedmess(b->b_patcher, gensym("replace"), 2, a);
}

// ---- z-order --------------------------------------------------------------------------------------

t_atom_long jbox_sendbackward(t_jbox *b)
{
    if (!b || deferred(b, M(again_sendbackward)))
        return 0;
    long i = index_of(b);
    // A box at the first index, or not found, answers -1.
    if (i <= 0)
        return -1;
    t_linklist *l = boxes_of(b);
    long bg = jpatcher_getbgcount(box_patcher(b));
    // A foreground box at the first foreground index (i equal to the background count) stays put,
    // so it never enters the background. The "zorder" notice is sent either way.
    if (b->b_background || i > bg)
        move_to(l, b, i, i - 1);
    notify(b, "zorder");
    return 0;
}

t_atom_long jbox_sendtoback(t_jbox *b)
{
    if (!b || deferred(b, M(again_sendtoback)))
        return 0;
    long i = index_of(b);
    if (i < 0)
        return -1;
    t_linklist *l = boxes_of(b);
    linklist_chuckindex(l, i);
    long bg = jpatcher_getbgcount(box_patcher(b));
    // Background boxes go to index 0, other boxes to the first index after the background boxes.
    linklist_insertindex(l, b, b->b_background ? 0 : bg);
    notify(b, "zorder");
    return 0;
}

t_atom_long jbox_bringforward(t_jbox *b)
{
    if (!b || deferred(b, M(again_bringforward)))
        return 0;
    long i = index_of(b);
    if (i < 0)
        return -1;
    // At the front of its layer the box stays, but the notice is still sent.
    if (i < front_limit(b))
        move_to(boxes_of(b), b, i, i + 1);
    notify(b, "zorder");
    return 0;
}

t_atom_long jbox_bringtofront(t_jbox *b)
{
    if (!b || deferred(b, M(again_bringtofront)))
        return 0;
    long i = index_of(b);
    if (i < 0)
        return -1;
    t_linklist *l = boxes_of(b);
    linklist_chuckindex(l, i);
    if (b->b_background) {
        // bgcount now counts the other background boxes: the front of the background layer.
        long n = static_cast<long>(linklist_getsize(l)), bg = 0;
        for (long k = 0; k < n; k++)
            if (box_background(linklist_getindex(l, k)))
                bg++;
        // Example: three background boxes including this one leave two others, so this one is
        // inserted at index 2.
        linklist_insertindex(l, b, bg);
    } else {
        // Non-background boxes go to the end of the list, the front of the drawing.
        linklist_append(l, b);
    }
    notify(b, "zorder");
    return 0;
}

namespace {
// Moves the box just before (or after) another box of its patcher; without one, to the front
// (or the back).
t_atom_long order_next_to(t_jbox *b, t_jbox *other, bool before)
{
    if (!b)
        return -1;
    if (!other)
        return before ? jbox_bringtofront(b) : jbox_sendtoback(b);
    // Boxes of different patchers cannot be ordered against each other.
    if (other->b_patcher != b->b_patcher)
        return -1;
    t_linklist *l = boxes_of(b);
    // A failed list move answers -1 and sends no notice.
    if (!l || !(before ? linklist_movebeforeobjptr(l, b, other) : linklist_moveafterobjptr(l, b, other)))
        return -1;
    notify(b, "zorder");
    return 0;
}
} // namespace

t_atom_long jbox_orderbefore(t_jbox *b, t_jbox *other) { return order_next_to(b, other, true); }
t_atom_long jbox_orderafter(t_jbox *b, t_jbox *other) { return order_next_to(b, other, false); }

t_atom_long jbox_orderdecrement(t_jbox *b)
{
    t_jbox *prev = jbox_get_prevobject(b);
    // The box is moved before the box it follows; when none is found the answer is -1.
    return prev ? jbox_orderbefore(b, prev) : -1;
}

t_atom_long jbox_orderincrement(t_jbox *b)
{
    t_jbox *next = jbox_get_nextobject(b);
    // The box is moved after the box that follows it; when none is found the answer is -1.
    return next ? jbox_orderafter(b, next) : -1;
}

t_atom_long jbox_canmoveforward(t_jbox *b)
{
    long i = index_of(b);
    if (i < 0)
        return 0;
    // Uses the same limit as jbox_bringforward.
    return i < front_limit(b);
}

t_atom_long jbox_canmovebackward(t_jbox *b)
{
    long i = index_of(b);
    if (i <= 0)
        return 0;
    // Uses the same test as jbox_sendbackward: a foreground box cannot pass into the background
    // boxes.
    return b->b_background || i > jpatcher_getbgcount(box_patcher(b));
}

// ---- context menu ---------------------------------------------------------------------------------

t_atom_long jbox_boxcontextmenu(t_jbox *b, t_object *view)
{
    if (!b)
        return 0;
    // Parameter items come first, then the class's "locked_contextmenu" items, together capped at
    // kMax.
    const long kMax = PARAM_CONTEXTMENU_MAXITEMS;
    std::vector<t_symbol *> names(kMax, nullptr);
    // The host's items come first, with their check marks: one long per item in the second
    // array (2048 bytes); the text buffer is the host's own.
    std::vector<t_atom_long> marks(kMax, 0);
    char hosttext[256] = "";
    long nparam = 0;
    long nclass = 0;
    t_object *o = jbox_getobject(b);
    if (o && object_attr_get(o, gensym("parameter_enable")) && object_attr_getchar(o, gensym("parameter_enable"))) {
        object_parameter_getcontextmenuitems(o, &nparam, names.data(), marks.data(), hosttext);
        // A count the host reports outside 0 to kMax is clamped.
        nparam = std::clamp<long>(nparam, 0, kMax);
    }
    method m = zgetfn(o, gensym("locked_contextmenu"));
    if (m) {
        m(o, &nclass, names.data() + nparam);
        if (nclass < 0)
            nclass = 0;
        // The class gets the slots after the parameter items, and its count is cut to the room
        // left.
        if (nclass > kMax - nparam)
            nclass = kMax - nparam;
    }
    long total = nparam + nclass;
    // With no items, no menu is shown and 0 is answered.
    if (total == 0)
        return 0;
    std::vector<const char *> items(static_cast<size_t>(total));
    std::string checked(static_cast<size_t>(total), '\0');
    for (long i = 0; i < total; i++)
        items[static_cast<size_t>(i)] = names[static_cast<size_t>(i)] ? names[static_cast<size_t>(i)]->name : "";
    for (long i = 0; i < nparam; i++)
        checked[static_cast<size_t>(i)] = marks[static_cast<size_t>(i)] ? 1 : 0;
    // Text, background, highlighted text and highlight, in the parameter colours (a host may set
    // them); the built-in values stand when a name is not found.
    t_jrgba colors[4] = {{0., 0.019608, 0.078431, 1.},
                         {0.909804, 0.909804, 0.909804, 1.},
                         {0., 0.019608, 0.078431, 1.},
                         {0.976471, 0.823529, 0.054902, 1.}};
    const char *const named[4] = {"control_fg", "control_text_bg", "control_fg", "selection"};
    for (int i = 0; i < 4; i++) {
        t_jrgba c = colors[i];
        // Each built-in colour is replaced only when the lookup answers 0.
        if (object_parameter_color_get(o, gensym(named[i]), &c) == 0)
            colors[i] = c;
    }
    long choice = 0;
    if (s_popup)
        choice = s_popup(b, view, total, items.data(), checked.data(),
                         pref_getsym("system_fontname", gensym("Arial")), 10.5, colors);
    // The choice counts from 1 over the whole menu. Example: with 3 parameter items and 2 class
    // items, choice 2 runs parameter action 1, while choice 4 goes to the class method unchanged,
    // as 4.
    if (choice >= 1 && choice <= nparam)
        object_parameter_contextaction(o, choice - 1);
    else if (choice > nparam && choice <= total && m)
        m(o, &choice, names.data() + nparam);
    // The answer is the number of items, whatever was chosen.
    return total;
}

// ---- description and path -------------------------------------------------------------------------

t_symbol *jbox_getdescription(t_jbox *b)
{
    if (!b)
        return _sym_nothing;
    t_object *o = jbox_getobject(b);
    t_symbol *name = object_classname(o);
    // A patcher box is described as "bpatcher - " or "patcher - " followed by the file name, or
    // the patcher's name when there is no file name.
    if (name == ps_jpatcher) {
        auto *p = reinterpret_cast<t_jpatcher *>(o);
        t_symbol *n = p->p_filename && p->p_filename != _sym_nothing ? p->p_filename : p->p_name;
        std::string s = object_classname(b) == gensym("bpatcher") ? "bpatcher - " : "patcher - ";
        s += n ? n->name : "";
        return gensym(s.c_str());
    }
    // A box of class "jbogus" uses its help name when that is non-empty; every other case answers
    // the class name.
    if (name == gensym("jbogus")) {
        char text[256] = "";
        if (method m = zgetfn(o, gensym("helpname"))) {
            m(o, text, static_cast<long>(sizeof text)); // the help name is cut to the buffer
            text[255] = 0;
            if (*text)
                return gensym(text);
        }
    }
    return name;
}

t_symbol *jbox_get_boxpath(t_jbox *b)
{
    if (!b)
        return _sym_nothing;
    // At most this many levels are climbed, and the text is cut at the buffer's size.
    const int kMaxLevels = 1023;
    const size_t kBufSize = 2048;
    std::vector<std::string> ids;
    // Ids are gathered from this box outward, one per patcher level.
    ids.push_back(b->b_id ? b->b_id->name : "");
    t_jpatcher *p = box_patcher(b);
    for (int level = 0; p && level < kMaxLevels; level++) {
        t_jbox *holder = reinterpret_cast<t_jbox *>(p->p_box);
        std::string suffix;
        // A patcher with no holding box but an associated object is reached through that object's
        // box. An index above 0 from the object's "getindex" adds ".index" to that box's id.
        if (!holder && p->p_assoc) {
            t_object *assoc = nullptr;
            object_method(p, _sym_getassoc, &assoc);
            if (assoc) {
                holder = jpatcher_getjboxfromobj(nullptr, assoc);
                if (method m = zgetfn(assoc, gensym("getindex"))) {
                    auto idx = reinterpret_cast<t_atom_long>(m(assoc, p));
                    if (idx > 0)
                        suffix = "." + std::to_string(idx);
                }
            }
        }
        if (!holder)
            break;
        ids.push_back(std::string(holder->b_id ? holder->b_id->name : "") + suffix);
        p = box_patcher(holder);
    }
    std::string path;
    // Ids are joined from the outermost inward: "obj-1::obj-3", or "obj-1.2::obj-3" with index 2.
    for (size_t i = ids.size(); i-- > 0;) {
        path += ids[i];
        if (i > 0)
            path += "::";
        if (path.size() >= kBufSize - 1)
            break;
    }
    // The path is cut to 2047 characters.
    if (path.size() > kBufSize - 1)
        path.resize(kBufSize - 1);
    return gensym(path.c_str());
}

// ---- notifications to the box itself --------------------------------------------------------------

void *jbox_notify(t_jbox *b, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // Only notices the box sends about itself are handled.
    if (!b || sender != b)
        return nullptr;
    if (msg == _sym_attr_modified && data) {
        // The attribute that changed comes with the notice: its "paint" flag is read from it
        // directly rather than by finding the box's attribute of that name again, and from the
        // answer the attribute keeps (a value change of a box notifies on every change).
        if (static_cast<t_attr *>(data)->name && attr_paints(data))
            jbox_redraw(b);
    } else if (msg == _sym_free && !(b->b_boxstate & JBOX_STATE_DELETED)) {
        // A box already marked deleted does not send a second free notice to its patcher.
        jpatcher_boxnotify(box_patcher(b), b, ps_free);
    }
    return nullptr;
}

// ---- messages -------------------------------------------------------------------------------------

namespace {

void *m_message(t_jbox *b, t_symbol *, long argc, t_atom *argv)
{
    // The first atom must be a symbol. It becomes the selector sent to the box's object with the
    // remaining atoms; otherwise a generic error is answered as a pointer.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_sym)
        return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_GENERIC));
    return typedmess(jbox_getobject(b), atom_getsym(argv), argc - 1, argv + 1);
}

// Accepts these messages and does nothing.
void *m_nothing_typed(t_jbox *, t_symbol *, long, t_atom *) { return nullptr; }

t_noxerr m_subpatcher(t_jbox *b, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    // The answer starts as a null object, which stays when the box is its own object.
    atom_setobj(rv, nullptr);
    t_object *o = jbox_getobject(b);
    if (o == &b->b_ob)
        return NOX_ERR_NONE;
    // Without atoms, subpatcher index 0 is asked for.
    long index = argc > 0 && argv ? static_cast<long>(atom_getlong(argv)) : 0;
    atom_setobj(rv, object_method(o, gensym("subpatcher"), index, nullptr));
    return NOX_ERR_NONE;
}

t_noxerr m_understands(t_jbox *b, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    // The answer is 1 only when the first inlet object has a method named by the first atom's
    // symbol, and 0 otherwise.
    atom_setlong(rv, 0);
    t_object *o = b->b_firstin;
    if (o && argc > 0 && argv && atom_gettype(argv) == atomtype_sym && zgetfn(o, atom_getsym(argv)))
        atom_setlong(rv, 1);
    return NOX_ERR_NONE;
}

void *m_bpupdate(t_jbox *b, void *data)
{
    t_object *o = jbox_getobject(b);
    // Forwards to the object's "pupdate"; an object without it answers null.
    if (method m = zgetfn(o, gensym("pupdate")))
        return m(o, data);
    return nullptr;
}

void *m_appendtodictionary(t_jbox *b, t_dictionary *d) { jbox_appendtodictionary(b, d); return nullptr; }
void *m_boxcontextmenu(t_jbox *b, t_object *view) { return reinterpret_cast<void *>(static_cast<intptr_t>(jbox_boxcontextmenu(b, view))); }
// Casts a z-order result to the pointer answer that typed methods give.
#define ANSWER(expr) reinterpret_cast<void *>(static_cast<intptr_t>(expr))
void *m_orderbefore(t_jbox *b, t_jbox *o) { return ANSWER(jbox_orderbefore(b, o)); }
void *m_orderafter(t_jbox *b, t_jbox *o) { return ANSWER(jbox_orderafter(b, o)); }
void *m_orderincrement(t_jbox *b) { return ANSWER(jbox_orderincrement(b)); }
void *m_orderdecrement(t_jbox *b) { return ANSWER(jbox_orderdecrement(b)); }
void *m_bringtofront(t_jbox *b) { return ANSWER(jbox_bringtofront(b)); }
void *m_bringforward(t_jbox *b) { return ANSWER(jbox_bringforward(b)); }
void *m_sendtoback(t_jbox *b) { return ANSWER(jbox_sendtoback(b)); }
void *m_sendbackward(t_jbox *b) { return ANSWER(jbox_sendbackward(b)); }
void *m_canmoveforward(t_jbox *b) { return ANSWER(jbox_canmoveforward(b)); }
void *m_canmovebackward(t_jbox *b) { return ANSWER(jbox_canmovebackward(b)); }
void *m_boxdump(t_jbox *b) { jbox_dump(b); return nullptr; }
void *m_iosetup(t_jbox *b, t_object *o) { jbox_iosetup(b, o); return nullptr; }
void *m_reline(t_jbox *b, t_symbol *which, long lines) { jbox_reline(b, which, lines); return nullptr; }
void *m_settext(t_jbox *b, const char *text) { jbox_settext(b, text); return nullptr; }
void *m_bfont(t_jbox *b, long size, long num) { jbox_bfont(b, size, num); return nullptr; }
void *m_fontchanged(t_jbox *b) { jbox_fontchanged(b); return nullptr; }
void *m_measuretext(t_jbox *b, t_symbol *which, long *lines, double *ratio) { jbox_measuretext(b, which, lines, ratio); return nullptr; }

void *m_fontfixwidth(t_jbox *b, t_symbol *which, long lines, double *ratio)
{
    // The ratio travels by address: a double cannot pass through the word-size arguments.
    jbox_fontfixwidth(b, which, lines, ratio ? *ratio : 0.);
    return nullptr;
}

void *m_bfixwidth(t_jbox *b, t_symbol *s, long argc, t_atom *argv) { jbox_bfixwidth(b, s, argc, argv); return nullptr; }
void *m_defaultsize(t_jbox *b, t_symbol *s, long argc, t_atom *argv) { jbox_set_to_defaultsize(b, s, argc, argv); return nullptr; }

} // namespace

void nox_model::register_box_messages(t_noxclass *c, long flags)
{
    // Messages registered with the private type are left out of the typed message dispatch.
    const char P = atomtype_private;
    class_addmethod(c, M(m_message), "message", atomtype_gimme, 0);
    class_addmethod(c, M(m_nothing_typed), "help", atomtype_gimme, 0);
    class_addmethod(c, M(m_nothing_typed), "reference", atomtype_gimme, 0);
    class_addmethod(c, M(m_nothing_typed), "openquery", atomtype_gimme, 0);
    class_addmethod(c, M(m_subpatcher), "subpatcher", atomtype_gimmeback, 0);
    class_addmethod(c, M(m_understands), "understands", atomtype_gimmeback, 0);
    class_addmethod(c, M(m_bpupdate), "bpupdate", P, 0);
    class_addmethod(c, M(m_appendtodictionary), "appendtodictionary", P, 0);
    class_addmethod(c, M(m_boxcontextmenu), "boxcontextmenu", P, 0);
    class_addmethod(c, M(m_orderbefore), "orderbefore", P, 0);
    class_addmethod(c, M(m_orderafter), "orderafter", P, 0);
    class_addmethod(c, M(m_orderincrement), "orderincrement", P, 0);
    class_addmethod(c, M(m_orderdecrement), "orderdecrement", P, 0);
    class_addmethod(c, M(m_bringtofront), "bringtofront", P, 0);
    class_addmethod(c, M(m_bringforward), "bringforward", P, 0);
    class_addmethod(c, M(m_sendtoback), "sendtoback", P, 0);
    class_addmethod(c, M(m_sendbackward), "sendbackward", P, 0);
    class_addmethod(c, M(m_canmoveforward), "canmoveforward", P, 0);
    class_addmethod(c, M(m_canmovebackward), "canmovebackward", P, 0);
    class_addmethod(c, M(m_boxdump), "boxdump", 0);
    class_addmethod(c, M(m_iosetup), "iosetup", P, 0);
    class_addmethod(c, M(jbox_notify), "notify", P, 0);
    dragmsg::register_box_drag_messages(c);
    // Text layout messages are added only for classes with a text field.
    if (flags & JBOX_TEXTFIELD) {
        class_addmethod(c, M(m_reline), "reline", P, 0);
        class_addmethod(c, M(m_settext), "settext", P, 0);
        class_addmethod(c, M(m_bfont), "bfont", P, 0);
        class_addmethod(c, M(m_fontchanged), "fontchanged", P, 0);
        class_addmethod(c, M(m_measuretext), "measuretext", P, 0);
        class_addmethod(c, M(m_fontfixwidth), "fontfixwidth", P, 0);
    }
    // bfixwidth fits a text box's width to its text; a class without a text field gets the default
    // size instead.
    if (flags & JBOX_FIXWIDTH)
        class_addmethod(c, (flags & JBOX_TEXTFIELD) ? M(m_bfixwidth) : M(m_defaultsize), "bfixwidth", atomtype_gimme, 0);
}
