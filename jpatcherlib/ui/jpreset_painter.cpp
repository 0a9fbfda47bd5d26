// The preset box's painting (see jpreset_painter.h): bubbles row by row, the three gradient fills
// made once per row, the hover ring and the hover label.
#include "jpatcherlib/ui/jpreset_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/ui/jpatchline_painter.h"

namespace {

constexpr long kLabelBytes = 256;

bool linked(const t_jpreset *x)
{
    return x->j_storagename && x->j_storagename != _sym_nothing && x->j_storage;
}

// A cut may end inside a multi-byte UTF-8 character: drop its leading bytes.
void drop_partial_character(char *text)
{
    // Scans back over trailing continuation bytes (10xxxxxx) to reach the last lead byte, then
    // checks whether all the bytes that lead byte announces are present.
    size_t len = std::strlen(text), start = len;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        start--;
    // An empty string, or one made only of continuation bytes, has no lead byte to judge and is
    // left as it is.
    if (start == 0)
        return;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    // ASCII and stray bytes give 1, which never cuts; for example 0xC3 announces 2 bytes and 0xE2
    // announces 3.
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Example: text ending E2 82 (a three-byte character cut after two bytes) has start just past
    // E2, need 3 and only 2 bytes, so the string ends where E2 was.
    if (len - (start - 1) < need)
        text[start - 1] = '\0';
}

// A vertical gradient from c1 at y to c2 at y + b.
t_jpattern *gradient(double y, double b, const t_jrgba &c1, const t_jrgba &c2)
{
    // Only the y coordinates vary, so one pattern serves every bubble of a row whose top is y and
    // whose height is b.
    t_jpattern *p = jgraphics_pattern_create_linear(0., y, 0., y + b);
    if (p) {
        jgraphics_pattern_add_color_stop_rgba(p, 0., c1.red, c1.green, c1.blue, c1.alpha);
        jgraphics_pattern_add_color_stop_rgba(p, 1., c2.red, c2.green, c2.blue, c2.alpha);
    }
    return p;
}

// The fills of one row: clicked, active, stored (indexed by slot state 0 to 2).
struct RowFills {
    // An entry left null by a failed gradient makes jpreset_paint fill that slot with the empty
    // colour.
    t_jpattern *p[3] = {nullptr, nullptr, nullptr};
    void make(const t_jpreset *x, double y, double b)
    {
        // The previous row's patterns are released before new ones are made, so at most three
        // patterns exist at a time.
        drop();
        p[0] = gradient(y, b, x->j_clicked1, x->j_clicked2);
        p[1] = gradient(y, b, x->j_active1, x->j_active2);
        p[2] = gradient(y, b, x->j_stored1, x->j_stored2);
    }
    void drop()
    {
        for (t_jpattern *&q : p) {
            jgraphics_pattern_destroy(q);
            // Nulling each entry keeps a later drop, or the destructor after an explicit drop,
            // from destroying the same pattern twice.
            q = nullptr;
        }
    }
    ~RowFills() { drop(); }
};

// Builds the label text, measures it with the box's font, asks jpreset_label_place for its
// rectangle and draws it over the background colour; with no font nothing is drawn.
void paint_label(t_jpreset *x, t_jgraphics *g, t_atom_long slot, double bx, double by, double b, double s,
                 double W, double H)
{
    char text[kLabelBytes];
    jpreset_label_text(x, slot, text, kLabelBytes);
    t_jfont *font = jbox_createfont(&x->j_box);
    if (!font)
        return;
    double tw = 0., th = 0.;
    jfont_text_measure(font, text, &tw, &th);
    const t_jpreset_labelplace place = jpreset_label_place(bx, by, tw, th, b, s, W, H);
    if (t_jtextlayout *layout = jtextlayout_withbgcolor(g, &x->j_bgcolor)) {
        jtextlayout_settextcolor(layout, &x->j_textcolor);
        jtextlayout_set(layout, text, font, place.rect.x, place.rect.y, place.rect.width, place.rect.height,
                        JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, place.flags);
        jtextlayout_draw(layout, g);
        // The layout and the font are made and destroyed on every call, so nothing outlives one
        // paint.
        jtextlayout_destroy(layout);
    }
    jfont_destroy(font);
}

} // namespace

void jpreset_label_text(t_jpreset *x, t_atom_long slot, char *out, long size)
{
    // With no buffer or no room, out is left untouched.
    if (!out || size <= 0)
        return;
    // The cap means a larger buffer still gets at most 255 characters and the terminator.
    const size_t n = static_cast<size_t>(std::min(size, kLabelBytes));
    std::snprintf(out, n, "%lld", static_cast<long long>(slot));
    if (x && linked(x)) {
        // The storage object is asked for the slot's name; a null, unnamed or empty answer leaves
        // only the number, e.g. "3" or "3: lead".
        auto *name = static_cast<t_symbol *>(object_method(x->j_storage, gensym("slotname_get"), slot));
        if (name && name->name && name->name[0]) {
            const size_t used = std::strlen(out);
            // used is at most n - 1, so at least the terminator fits; a long name is cut by bytes
            // and may split a character, which the next call mends.
            std::snprintf(out + used, n - used, ": %s", name->name);
            drop_partial_character(out);
        }
    }
}

t_jpreset_labelplace jpreset_label_place(double bx, double by, double tw, double th, double b, double s,
                                         double W, double H)
{
    t_jpreset_labelplace r{};
    // Crowded when the text plus 5 points, placed right of the bubble, passes 2 points short of
    // the right edge. Example: W 100, bx 80, b 10, tw 20 gives 115 > 98.
    const bool crowded = bx + b + tw + 5. > W - 2.;
    // Strictly smaller with a margin: b 20, tw 12, th 14 fits inside; tw 19.5 does not.
    if (b > tw + 1. && b > th + 2.) {
        // Fits inside the bubble: drawn over it.
        r.rect = {bx, by, b, b};
        r.flags = 0;
        return r;
    }
    if (tw < b && th < b) {
        // A bubble-sized square beside the bubble, on the left when the right has no room.
        r.rect = {crowded ? bx - b - s : bx + b + s, by + th > H ? H - th : by, b, b};
        r.flags = 0;
        return r;
    }
    // One line with an ellipsis, beside the bubble; when neither side leaves 5 points at the left
    // edge, the wider side of the box takes it, cut to fit.
    th = std::max(th, b);
    double left = crowded ? bx - tw - s : bx + b + s;
    double width = tw;
    // A left under 5 points means the chosen side runs off the left edge (crowded labels go left);
    // the side with more room, right of the bubble or left of it, is taken instead.
    if (left < 5.) {
        if (W - (bx + b) > bx) {
            left = bx + b + s;
            // Spans from the spacing after the bubble to 2 points before the right edge; the
            // ellipsis flag shortens text that is wider.
            width = W - 2. - left;
        } else {
            left = 2.;
            // Spans from 2 points in to the spacing before the bubble.
            width = bx - 2. - s;
        }
    }
    r.rect = {left, by + th > H ? H - th : by, width, th};
    r.flags = JGRAPHICS_TEXTLAYOUT_USEELLIPSIS;
    return r;
}

void jpreset_paint(t_jpreset *x, t_jgraphics *g)
{
    if (!x || !g)
        return;
    const double W = x->j_box.b_patching_rect.width, H = x->j_box.b_patching_rect.height;
    const double b = static_cast<double>(x->j_bubblesize), s = static_cast<double>(x->j_spacing);
    const double m = static_cast<double>(x->j_margin);
    // The step from one bubble to the next; zero or less would leave no grid to lay out.
    const double pitch = b + s;
    if (pitch <= 0.)
        return;
    // Only whole steps count, after one margin. Example: W 100, m 4, b 20, s 4 gives 96 / 24 = 4
    // columns.
    const double cols = std::trunc((W - m) / pitch), rows = std::trunc((H - m) / pitch);
    if (cols < 1. || rows < 1.)
        return;
    const auto columns = static_cast<t_atom_long>(cols);
    // Slots run row by row, numbered 1 to count.
    const t_atom_long count = columns * static_cast<t_atom_long>(rows);

    // Saving and restoring keeps the source and line width set here from reaching the caller's
    // context.
    jgraphics_save(g);
    RowFills fills;
    t_atom_long row = -1;
    double hx = 0., hy = 0.;
    bool hover = false;
    for (t_atom_long i = 0; i < count; i++) {
        const double bx = static_cast<double>(i % columns) * pitch + m;
        const double by = static_cast<double>(i / columns) * pitch + m;
        // A row change means a new y, so the row's three gradients are rebuilt there.
        if (i / columns != row) {
            row = i / columns;
            fills.make(x, by, b);
        }
        // States 0 to 2 select the clicked, active or stored fill; any other state gets the empty
        // colour.
        const long state = jpreset_getstate(x, i + 1);
        jgraphics_ellipse(g, bx, by, b, b);
        if (state >= 0 && state <= 2 && fills.p[state])
            jgraphics_set_source(g, fills.p[state]);
        else
            jgraphics_set_source_jrgba(g, &x->j_emptycolor);
        jgraphics_fill(g);
        // j_hover is a 1-based slot number; 0 or a number past count matches no bubble and no ring
        // is drawn.
        if (i + 1 == x->j_hover) {
            hover = true;
            hx = bx;
            hy = by;
        }
    }
    fills.drop();
    if (hover) {
        // The ring is 1 point larger than the bubble on each side and stroked with the spacing as
        // its width.
        jgraphics_ellipse(g, hx - 1., hy - 1., b + 2., b + 2.);
        jgraphics_set_source_jrgba(g, &x->j_circlecolor);
        jgraphics_set_line_width(g, s);
        jgraphics_stroke(g);
        if (x->j_showtrack)
            paint_label(x, g, x->j_hover, hx, hy, b, s, W, H);
    }
    jgraphics_restore(g);
}

void jpreset_paint_view(t_jpreset *x, t_object *view)
{
    // Nothing is painted when the view returns no context.
    if (t_jgraphics *g = jpatchline_view_jgraphics(view))
        jpreset_paint(x, g);
}

void jpreset_painter_init() { jpreset_setpainthook(jpreset_paint_view); }
