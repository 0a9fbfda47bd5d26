// Box rectangles and their corrections, presentation mode, text layout (fitting the width to the
// text, keeping a number of lines, following a font change), the font attributes and the typed
// text shown in the text field.
#include <cmath>
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/scheduler.h"
#include "jpatcherlib/model/jbox_internal.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher_internal.h"

using namespace nox_model;

// Asks the text field's "getlayoutinfo" method to lay its text out at the given size. The answer
// is marked ok only when the box has a text field and the field has that method; otherwise the
// layout is all zeros and ok is false.
TextLayout nox_model::textfield_layout(t_jbox *b, double width, double height)
{
    TextLayout l;
    if (!b || !b->b_textfield)
        return l;
    method m = zgetfn(b->b_textfield, gensym("getlayoutinfo"));
    if (!m)
        return l;
    // w and h go in as the requested size and come back as the size the text needs. lines and the
    // minimums start at zero, so anything the method leaves untouched reads as zero.
    double w = width, h = height, minw = 0, minh = 0;
    long lines = 0;
    m(b->b_textfield, reinterpret_cast<void *>(1), &w, &h, &lines, &minw, &minh);
    l.width = w;
    l.height = h;
    l.lines = lines;
    l.minwidth = minw;
    l.minheight = minh;
    l.ok = true;
    return l;
}

// The "gettextptr" method fills t and answers null when it succeeds. Any non-null answer, or a
// field without the method, gives null here.
const char *nox_model::textfield_textptr(t_object *textfield)
{
    method m = textfield ? zgetfn(textfield, gensym("gettextptr")) : nullptr;
    char *t = nullptr;
    if (!m || m(textfield, &t, nullptr) != nullptr)
        return nullptr;
    return t;
}

std::string nox_model::textfield_text(t_jbox *b)
{
    // The buffer is copied, so the string stays valid after the text changes. A box without a
    // field, or a field that gives no text, yields "".
    const char *t = b ? textfield_textptr(b->b_textfield) : nullptr;
    return t ? std::string(t) : std::string();
}

namespace {
// Set until jbox_firstlayout runs. While it is set, rectangles are stored as given and are not
// corrected.
bool layout_pending(t_jbox *b) { return (b->b_boxstate & JBOX_STATE_LAYOUTPENDING) != 0; }
} // namespace

// ---- rectangles ---------------------------------------------------------------------------------

void jbox_checksize(t_jbox *b, t_symbol *which, t_rect *r)
{
    // While the first layout is pending, the rectangle is kept unchecked. jbox_firstlayout clears
    // the flag and then validates both rectangles.
    if (!b || !r || layout_pending(b))
        return;
    // An all-zero presentation rectangle on a box that is not in presentation is the "no
    // presentation rectangle" state that jbox_setpresentation leaves behind. Raising it to the
    // minimum size would invent one.
    if (which == ps_presentation_rect && !b->b_presentation && r->width == 0. && r->height == 0.)
        return;
    // A class "oksize" method receives the rectangle and may change it; an answer of 0 ends the
    // checks with the rectangle as that method left it.
    if (method m = zgetfn(&b->b_ob, gensym("oksize"))) {
        if (!m(b, r, which))
            return;
    }
    // The minimum is 10 x 10 unless the patching_size attribute carries a "min" attribute with at
    // least two values.
    double minv[2] = {10., 10.};
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_attr_getvalueof(&b->b_ob, gensym("patching_size"), gensym("min"), &ac, &av) == NOX_ERR_NONE &&
        ac >= 2) {
        minv[0] = atom_getfloat(av);
        minv[1] = atom_getfloat(av + 1);
    }
    // The value array is allocated for the caller, so it is freed whether or not it held enough
    // values.
    if (av) {
        sysmem_freeptr(av);
        av = nullptr;
    }
    // For example, 4 x 30 with the default minimum becomes 10 x 30.
    r->width = std::max(r->width, minv[0]);
    r->height = std::max(r->height, minv[1]);
    // The "zaz" bound is applied after the minimum, so where the two conflict the "zaz" value
    // wins.
    ac = 0;
    if (object_attr_attr_getvalueof(&b->b_ob, gensym("patching_size"), gensym("zaz"), &ac, &av) == NOX_ERR_NONE &&
        ac >= 2) {
        r->width = std::min(r->width, atom_getfloat(av));
        r->height = std::min(r->height, atom_getfloat(av + 1));
    }
    if (av)
        sysmem_freeptr(av);
    // For a text box that does not grow both ways, the width is raised to the text's smallest
    // width and the text is laid out again at that width. The height always comes from the layout,
    // so a requested height is replaced. Example: a 20 x 50 request with a minwidth of 34 and a
    // one-line height of 22 ends as 34 x 22.
    if (b->b_textfield && !b->b_growboth) {
        TextLayout l = textfield_layout(b, r->width, r->height);
        if (l.ok && l.minwidth > r->width) {
            r->width = l.minwidth;
            l = textfield_layout(b, r->width, r->height);
        }
        if (l.ok)
            r->height = std::max(l.height, l.minheight);
    }
}

void jbox_setrect(t_jbox *b, t_symbol *which, double x, double y, double w, double h)
{
    // Only the patching and presentation rectangle names are accepted; any other symbol is
    // ignored.
    if (!b || !is_rectname(which))
        return;
    t_rect r = {x, y, w, h};
    // The check runs before the comparison, so a request that corrects back to the current
    // rectangle sends no notice.
    jbox_checksize(b, which, &r);
    t_rect *cur = rect_field(b, which);
    if (rect_equal(cur, &r))
        return;
    *cur = r;
    // Only the patching rectangle places the box's inlets and outlets.
    if (which == ps_patching_rect)
        jbox_io(b);
    t_jpatcher *p = box_patcher(b);
    jpatcher_boxnotify(p, b, which);
    // p_box is the box that holds this patcher. An inlet or outlet object inside a subpatcher
    // moves the matching port on that holding box.
    if (which == ps_patching_rect && p && p->p_box) {
        t_symbol *cls = object_classname(jbox_getobject(b));
        if (cls == gensym("inlet") || cls == gensym("outlet")) {
            // The holding box's inlet or outlet follows the box; the numbers may change, so the
            // box and its peers are redrawn.
            t_jbox *holder = reinterpret_cast<t_jbox *>(p->p_box);
            t_object *port = nullptr;
            // The inlet is tried first and then the outlet; each counts only when it answers 0 and
            // gives a port.
            if (jinlet_get_inlet(b, &port) == 0 && port)
                jbox_moveinlet(holder, reinterpret_cast<t_inlet *>(port));
            else if (joutlet_get_outlet(b, &port) == 0 && port)
                jbox_moveoutlet(holder, reinterpret_cast<t_outlet *>(port));
            jbox_redraw(b);
            jbox_redrawpeers(b);
        }
    }
}

void jbox_validaterects(t_jbox *b)
{
    // Stored rectangles are sent through jbox_setrect again so the size checks apply to the
    // current text and font. The presentation rectangle is rechecked only while the box is in
    // presentation.
    if (!b || layout_pending(b))
        return;
    t_rect r = b->b_patching_rect;
    jbox_setrect(b, ps_patching_rect, r.x, r.y, r.width, r.height);
    if (b->b_presentation) {
        r = b->b_presentation_rect;
        jbox_setrect(b, ps_presentation_rect, r.x, r.y, r.width, r.height);
    }
}

void jbox_setrect_fromatoms(t_jbox *b, t_symbol *which, long argc, t_atom *argv)
{
    if (!b || !is_rectname(which) || !argv)
        return;
    // The update starts from the current rectangle, so fewer than four atoms change only the
    // leading fields. For example, the atoms 30 40 move the box to (30, 40) and keep its size;
    // atoms past the fourth are ignored.
    t_rect r = *rect_field(b, which);
    // The loop indexes x, y, width and height as four consecutive doubles of t_rect.
    double *v = &r.x;
    for (long i = 0; i < argc && i < 4; i++)
        v[i] = atom_getfloat(argv + i);
    jbox_setrect(b, which, r.x, r.y, r.width, r.height);
}

void jbox_setpresentation(t_jbox *b, long on)
{
    if (!b)
        return;
    char v = on != 0;
    // Setting the same state again sends no notice.
    if (v == b->b_presentation)
        return;
    b->b_presentation = v;
    // Turning presentation on starts the presentation rectangle as a checked copy of the patching
    // rectangle. Turning it off zeroes the rectangle, which jbox_checksize treats as absent.
    if (v) {
        t_rect r = b->b_patching_rect;
        jbox_setrect(b, ps_presentation_rect, r.x, r.y, r.width, r.height);
    } else {
        b->b_presentation_rect = {0., 0., 0., 0.};
    }
    jpatcher_boxnotify(box_patcher(b), b, gensym("presentation"));
}

t_symbol *jbox_whichviewrect(t_jbox *b, long argc, t_atom *argv, t_object **view)
{
    // *view is cleared first, so it is non-null only when the first atom is an object.
    if (view)
        *view = nullptr;
    if (argc > 0 && argv) {
        // An object as the first atom is taken as a view: its "presentation" attribute picks the
        // rectangle.
        if (atom_gettype(argv) == atomtype_obj && atom_getobj(argv)) {
            auto *v = static_cast<t_object *>(atom_getobj(argv));
            if (view)
                *view = v;
            return object_attr_getlong(v, gensym("presentation")) ? ps_presentation_rect : ps_patching_rect;
        }
        // A symbol naming a rectangle selects that rectangle. Anything else, including no atoms,
        // falls back to the patching rectangle.
        if (atom_gettype(argv) == atomtype_sym && is_rectname(atom_getsym(argv)))
            return atom_getsym(argv);
    }
    (void)b;
    return ps_patching_rect;
}

// ---- text layout ----------------------------------------------------------------------------------

void jbox_bfixwidth(t_jbox *b, t_symbol *, long argc, t_atom *argv)
{
    if (!b || !b->b_textfield)
        return;
    t_object *view = nullptr;
    t_symbol *which = jbox_whichviewrect(b, argc, argv, &view);
    t_rect r = *rect_field(b, which);
    // There is no presentation rectangle to fit while the box is out of presentation and the
    // rectangle is empty.
    if (which == ps_presentation_rect && !b->b_presentation && (r.width <= 0. || r.height <= 0.))
        return;
    // Empty text leaves the width as it is.
    if (textfield_text(b).empty())
        return;
    // Text wraps at 600 without a view. A view that answers "getvisiblecanvasrect" wraps it at the
    // visible right edge, 5 units in from there. Example: visible x 0 and width 800 with the box
    // at x 300 gives a wrap width of 495.
    double wrap = 600.;
    if (view) {
        t_rect vis = {0, 0, 0, 0};
        if (method m = zgetfn(view, gensym("getvisiblecanvasrect"))) {
            m(view, &vis);
            wrap = vis.x + vis.width - r.x - 5.;
        }
    }
    TextLayout l = textfield_layout(b, wrap, r.height);
    if (!l.ok)
        return;
    double h = std::max(l.height, l.minheight);
    // Example: a laid-out width of 80 with the default "fixwidthratio" preference of 1 gives 82.
    // jbox_setrect may still correct it.
    double w = (l.width + 2.) * pref_getfloat("fixwidthratio", 1.);
    jbox_setrect(b, which, r.x, r.y, w, h);
    // The text-changed notice is sent even when the rectangle ended unchanged.
    jpatcher_boxnotify(box_patcher(b), b, ps_textchanged);
}

void jbox_reline(t_jbox *b, t_symbol *which, long lines)
{
    if (!b || !b->b_textfield || !is_rectname(which))
        return;
    t_rect r = *rect_field(b, which);
    double w0 = r.width, h = r.height;
    TextLayout l = textfield_layout(b, w0, h);
    if (!l.ok)
        return;
    // A line count of 0 aims for one line.
    long target = lines ? lines : 1;
    // The height is raised to the text's minimum before any layout below uses it.
    if (l.minheight > h)
        h = l.minheight;
    // When the text already has the target count, or the field reports no lines, the box is only
    // widened, and only if the text needs more than the current width.
    if (l.lines == target || l.lines == 0) {
        if (l.width > w0)
            jbox_setrect(b, which, r.x, r.y, l.width, h);
        return;
    }
    // With no count asked and two lines found, one try is made at 1.2 times the width (100 becomes
    // 120). It is applied only if it changes the line count.
    if (lines == 0 && l.lines == 2) {
        TextLayout wider = textfield_layout(b, 1.2 * w0, h);
        if (wider.ok && wider.lines != l.lines)
            jbox_setrect(b, which, r.x, r.y, wider.width, h);
        return;
    }
    // Too many lines widen the box in steps of 2, too few narrow it. Example: width 100 with three
    // lines and a target of one tries 102, 104 and so on until the text fits on one line.
    double step = l.lines > target ? 2. : -2.;
    double w = std::max(l.minwidth, w0);
    // The guard caps the search at 100000 layouts.
    for (int guard = 0; guard < 100000; guard++) {
        w += step;
        TextLayout t = textfield_layout(b, w, h);
        if (!t.ok)
            break;
        if (t.lines == target) {
            jbox_setrect(b, which, r.x, r.y, w, t.height);
            break;
        }
        // When the width falls below the text's minimum or passes 1200, the search stops. The box
        // keeps its starting width, or the text's minimum if that is larger.
        if (t.minwidth > w || w > 1200.) {
            jbox_setrect(b, which, r.x, r.y, std::max(t.minwidth, w0), t.height);
            break;
        }
    }
    // The notice is sent however the search ended, including when no width was set.
    jpatcher_boxnotify(box_patcher(b), b, ps_textchanged);
}

void jbox_measuretext(t_jbox *b, t_symbol *which, long *lines, double *ratio)
{
    // Both outputs are zeroed first, so callers read 0 lines and ratio 0 when there is no layout.
    if (lines)
        *lines = 0;
    if (ratio)
        *ratio = 0.;
    if (!b || !is_rectname(which))
        return;
    t_rect r = *rect_field(b, which);
    TextLayout l = textfield_layout(b, r.width, r.height);
    if (!l.ok)
        return;
    if (lines)
        *lines = l.lines;
    // ratio is the share of the box width the text fills, for example text 60 wide in a box 80
    // wide gives 0.75. It stays 0 for a box of width 0.
    if (ratio && r.width > 0.)
        *ratio = l.width / r.width;
}

void jbox_fontfixwidth(t_jbox *b, t_symbol *which, long lines, double ratio)
{
    if (!b || !is_rectname(which))
        return;
    // The line count is restored first; the width is then scaled from the new layout.
    jbox_reline(b, which, lines);
    t_rect r = *rect_field(b, which);
    TextLayout l = textfield_layout(b, r.width, r.height);
    if (!l.ok)
        return;
    double w = r.width;
    // The width is set so the text fills the same share as before. Example: a ratio of 0.75 and a
    // new text width of 90 give ceil(120) = 120. A ratio of 0 keeps the width.
    if (ratio != 0.)
        w = std::ceil(l.width / ratio);
    jbox_setrect(b, which, r.x, r.y, w, r.height);
}

void jbox_setrect_scalefontsize(t_jbox *b, t_symbol *which, t_rect *r)
{
    if (!b || !r || !is_rectname(which))
        return;
    // Boxes without text, or that grow both ways, just take the rectangle.
    if (!b->b_textfield || b->b_growboth) {
        jbox_setrect(b, which, r->x, r->y, r->width, r->height);
        return;
    }
    t_rect old = *rect_field(b, which);
    long lines = 0;
    // Lines are counted before the font size changes so the same count can be restored afterwards.
    jbox_measuretext(b, which, &lines, nullptr);
    // The font size scales with the height: a height going from 20 to 30 takes a size of 12 to 18.
    // A zero old height leaves the size as it is.
    if (old.height > 0.)
        object_attr_setfloat(b, gensym("fontsize"), b->b_fontsize * r->height / old.height);
    jbox_setrect(b, which, r->x, r->y, r->width, r->height);
    jbox_reline(b, which, lines);
}

void jbox_set_to_defaultsize(t_jbox *b, t_symbol *, long argc, t_atom *argv)
{
    // The class's prototype dictionary supplies the default; without one nothing changes.
    t_dictionary *proto = b ? dictionary_prototypefromclass(object_class(b)) : nullptr;
    if (!proto)
        return;
    t_symbol *which = jbox_whichviewrect(b, argc, argv, nullptr);
    long ac = 0;
    t_atom *av = nullptr;
    bool found = dictionary_getatoms(proto, which, &ac, &av) == NOX_ERR_NONE && ac >= 4;
    // A presentation default that is missing or has zero width or height falls back to the
    // patching rectangle, and then to "rect". Only the width and height, the third and fourth
    // atoms, are used; the box keeps its position.
    if ((!found || atom_getfloat(av + 2) == 0. || atom_getfloat(av + 3) == 0.) && which == ps_presentation_rect)
        found = dictionary_getatoms(proto, ps_patching_rect, &ac, &av) == NOX_ERR_NONE && ac >= 4;
    if (!found)
        found = dictionary_getatoms(proto, gensym("rect"), &ac, &av) == NOX_ERR_NONE && ac >= 4;
    if (!found)
        return;
    t_rect r = *rect_field(b, which);
    jbox_setrect(b, which, r.x, r.y, atom_getfloat(av + 2), atom_getfloat(av + 3));
}

void jbox_firstlayout(t_jbox *b)
{
    // This runs only once per box, while the layout is still pending.
    if (!b || !layout_pending(b))
        return;
    // The flag is cleared before the work below, so jbox_checksize and jbox_validaterects (which
    // skip while it is set) run their checks.
    b->b_boxstate &= ~JBOX_STATE_LAYOUTPENDING;
    long ac = 0;
    t_atom *av = nullptr;
    // "boxtextinfo" holds fixwidth, the patching line count and the presentation line count.
    // Without it the defaults are 0, 1 and 1.
    t_atom_long fixwidth = 0, linecount = 1, plinecount = 1;
    if (object_attr_get(&b->b_ob, gensym("boxtextinfo")) &&
        object_attr_getvalueof(&b->b_ob, gensym("boxtextinfo"), &ac, &av) == NOX_ERR_NONE && ac >= 3) {
        fixwidth = atom_getlong(av);
        linecount = atom_getlong(av + 1);
        plinecount = atom_getlong(av + 2);
    }
    if (av)
        sysmem_freeptr(av);
    // The attribute is deleted after it is read, so the saved counts apply only to this first
    // layout.
    object_deleteattr(&b->b_ob, gensym("boxtextinfo"));
    if (fixwidth) {
        t_atom which;
        // bfixwidth is asked for the patching rectangle by name, so no view supplies a wrap width
        // and it wraps at 600.
        atom_setsym(&which, ps_patching_rect);
        jbox_bfixwidth(b, gensym("bfixwidth"), 1, &which);
    }
    t_symbol *cls = object_classname(b);
    // Line counts are restored only for the newobj, comment and message classes.
    if (cls == gensym("newobj") || cls == gensym("comment") || cls == gensym("message")) {
        // A count of 0 skips the relayout rather than aiming for one line.
        if (!b->b_growboth && linecount > 0)
            jbox_reline(b, ps_patching_rect, static_cast<long>(linecount));
        if (b->b_presentation && plinecount > 0)
            jbox_reline(b, ps_presentation_rect, static_cast<long>(plinecount));
    }
    jbox_validaterects(b);
}

// ---- fonts ----------------------------------------------------------------------------------------

void jbox_fontchanged(t_jbox *b)
{
    if (!b)
        return;
    // Rectangles are rechecked with the new font before the patcher is told and the box is
    // redrawn.
    jbox_validaterects(b);
    jpatcher_boxnotify(box_patcher(b), b, ps_fontchanged);
    jbox_redraw(b);
}

void jbox_updatefont(t_jbox *b, t_symbol *name, long face, double size)
{
    if (!b)
        return;
    method measure = zgetfn(&b->b_ob, gensym("measuretext"));
    method fix = zgetfn(&b->b_ob, gensym("fontfixwidth"));
    // The layout is kept across the change only when the "fixwidthonfontchange" preference is on
    // (the default), the class answers "measuretext", and the first layout has run.
    bool keep = pref_getchar("fixwidthonfontchange", 1) && measure && !(b->b_boxstate & JBOX_STATE_LAYOUTPENDING);
    long lines = 0, plines = 0;
    double ratio = 0., pratio = 0.;
    // Lines and fill ratio are measured with the old font, before the fields change.
    if (keep) {
        jbox_measuretext(b, ps_patching_rect, &lines, &ratio);
        if (b->b_presentation)
            jbox_measuretext(b, ps_presentation_rect, &plines, &pratio);
    }
    // A null name keeps the current font name; face is narrowed to a char.
    b->b_fontname = name ? name : b->b_fontname;
    b->b_fontsize = size;
    b->b_fontface = static_cast<char>(face);
    // The class's "fontfixwidth" takes the ratio by address and restores the measured layout with
    // the new font.
    if (keep && fix) {
        fix(b, ps_patching_rect, lines, &ratio);
        if (b->b_presentation)
            fix(b, ps_presentation_rect, plines, &pratio);
    }
    jbox_fontchanged(b);
}

void jbox_setfontsize(t_jbox *b, double size)
{
    if (!b)
        return;
    t_jpatcher *p = box_patcher(b);
    // Only patchers whose file version is 0 get the size scaled by the font's height ratio.
    // Example: size 12 with a ratio of 1.2 becomes 12 × 1.333333333333 / 1.2, about 13.33. A ratio
    // of 0 or less keeps the size.
    if (p && p->p_fileversion == 0) {
        double ratio = font_heightratio(b->b_fontname, 0, 0, size);
        if (ratio > 0.)
            size = size * 1.333333333333 / ratio;
    }
    jbox_updatefont(b, b->b_fontname, b->b_fontface, size);
}

void jbox_setfontface(t_jbox *b, long face)
{
    if (b)
        jbox_updatefont(b, b->b_fontname, face, b->b_fontsize);
}

void jbox_setfontname(t_jbox *b, t_symbol *name)
{
    if (b)
        jbox_updatefont(b, name, b->b_fontface, b->b_fontsize);
}

void jbox_bfont(t_jbox *b, long size, long fontnumber)
{
    // Legacy font numbers name fonts through the font table of the graphics layer; the size is
    // taken as it is.
    (void)fontnumber;
    // fontnumber is ignored, and a size of 0 or less changes nothing.
    if (b && size > 0)
        jbox_setfontsize(b, static_cast<double>(size));
}

// ---- text -----------------------------------------------------------------------------------------

void jbox_settext(t_jbox *b, const char *text)
{
    if (!b || !b->b_textfield)
        return;
    // A null text is sent as "".
    object_method(b->b_textfield, gensym("settext"), text ? text : "");
    // The box is redrawn here only when it uses an image buffer.
    if (b->b_useimagebuffer)
        jbox_redraw(b);
}

void jbox_settextjustification(t_jbox *b, long value)
{
    if (!b)
        return;
    long code;
    // Values other than 1 and 2 are stored as 0. The field receives its own code for each stored
    // value, not the stored value itself.
    if (value == 1) {
        b->b_textjustification = 1;
        code = 36;
    } else if (value == 2) {
        b->b_textjustification = 2;
        code = 2;
    } else {
        b->b_textjustification = 0;
        code = 1;
    }
    if (b->b_textfield)
        object_attr_setlong(b->b_textfield, gensym("justification"), code);
    jbox_redraw(b);
}

namespace {

// The text field shows the typed text. With a lock, the typed text is read while the lock is held
// and the text field is set after it is released: the text field's own work (layout, redraw
// requests) never runs under a scheduler's lock. A null lock reads without one. An object box's
// text was read with commas and semicolons as ordinary characters, so it is written back the same
// way: a symbol "a,b" shows as typed, not as "a\,b".
void updatetextfield_under(t_jbox *b, t_systhread_mutex lock)
{
    // Boxes without a text field are skipped, whatever the lock.
    if (!b || !b->b_textfield)
        return;
    std::string t;
    if (lock) {
        systhread_mutex_lock(lock);
        t = typedtext_string(b, b->b_isnewobj ? 3 : 0);
        systhread_mutex_unlock(lock);
    } else {
        t = typedtext_string(b, b->b_isnewobj ? 3 : 0);
    }
    // t is a copy taken while the lock was held, so the field is set from it after the lock is
    // released.
    jbox_settext(b, t.c_str());
}

} // namespace

void jbox_updatetextfield(t_jbox *b)
{
    // A null lock reads the typed text without locking.
    updatetextfield_under(b, nullptr);
}

void jbox_updatetextfield_safe(t_jbox *b, long lock)
{
    if (!b)
        return;
    // The timer lock of the box's scheduler: its own, its patcher's, else the global one.
    t_systhread_mutex region = nullptr;
    // A lock value of 0 reads without a lock.
    if (lock) {
        region = scheduler_get_timer_critical(scheduler_fromobject(&b->b_ob));
        if (!region)
            region = critical_getglobal();
    }
    updatetextfield_under(b, region);
}

void jbox_updatetextfield_lockmutex(t_jbox *b, t_systhread_mutex mutex)
{
    // The caller's mutex guards the read; a null mutex means no lock.
    updatetextfield_under(b, mutex);
}

long jbox_is_empty_newobj(t_jbox *b)
{
    // Answers 1 only for a box of class "newobj" whose text is empty; a null box gives 0.
    return b && object_classname(b) == gensym("newobj") && textfield_text(b).empty();
}
