// Placeholder and inlet/outlet box painting (see jbox_painters.h). Both draw in the view's current
// context, whose origin is the box's top-left corner, inside a save/restore so the view's state is
// left as it was.
#include "jpatcherlib/ui/jbox_painters.h"

#include <string>

#include "core/kernel/symbol.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jpatchline_painter.h"

namespace {

// The frame and name-text greys of the placeholder, and the white of an inlet or outlet number.
constexpr t_jrgba kBogusFrame = {0.8, 0.8, 0.8, 1.};
constexpr t_jrgba kBogusText = {0.6, 0.6, 0.6, 1.};
constexpr t_jrgba kNumberColor = {1., 1., 1., 1.};
constexpr double kBogusStripes = 5.;
// The placeholder's name: top-left (1 | 8), a tenth of the box kept free, sizes 10 to 24, bold.
constexpr long kBogusJustification = JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_TOP;
constexpr double kBogusInset = 0.1, kBogusMinSize = 10., kBogusMaxSize = 24.;

// Strokes a one-unit frame round the box, fills it with diagonal stripes in the box's bogus
// colour, then writes the class name over them; only the width and height of the view rect are
// used.
void paint_bogus(t_juibogus *x, t_object *view)
{
    t_jgraphics *g = jpatchline_view_jgraphics(view);
    if (!g)
        return;
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(&x->u_box.b_ob, view, &r);
    const t_rect local = {0., 0., r.width, r.height};
    jgraphics_save(g);
    jgraphics_new_path(g);
    jgraphics_rectangle(g, 0., 0., r.width, r.height);
    jgraphics_set_source_jrgba(g, &kBogusFrame);
    jgraphics_set_line_width(g, 1.);
    jgraphics_stroke(g);
    t_jrgba fill;
    jbox_get_boguscolor(&x->u_box, &fill);
    jgraphics_set_source_jrgba(g, &fill);
    jgraphics_diagonal_line_fill(g, kBogusStripes, 0., 0., r.width, r.height);
    // The name goes in parentheses, or is (juibogus) when the real class is missing or has an
    // empty name; a missing class foo shows (foo).
    const std::string name = std::string("(")
                             + (x->u_realclass && x->u_realclass->name[0] ? x->u_realclass->name : "juibogus") + ")";
    jgraphics_textbox(g, name.c_str(), &local, &kBogusText, kBogusJustification, NoxLookAndFeel::systemFontName()->name,
                      kBogusInset, kBogusMinSize, kBogusMaxSize, 0, 1);
    jgraphics_restore(g);
}

// The plan gives corner radii; the rounded rectangle takes the corner ellipse's full size.
void fill_rounded(t_jgraphics *g, const t_rect &r, double radius, const t_jrgba &c)
{
    jgraphics_new_path(g);
    // A radius of 3 gives a 6 by 6 corner ellipse.
    jgraphics_rectangle_rounded(g, r.x, r.y, r.width, r.height, 2. * radius, 2. * radius);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_fill(g);
}

// Draws the outer rounded rectangle in background, the inner one in innercolor, then the stem; a
// null plan or context draws nothing.
void paint_inletoutlet(t_jbox *, t_object *view, const t_jinlet_paintplan *plan)
{
    t_jgraphics *g = jpatchline_view_jgraphics(view);
    if (!g || !plan)
        return;
    jgraphics_save(g);
    fill_rounded(g, plan->outer, plan->outer_radius, plan->background);
    fill_rounded(g, plan->inner, plan->inner_radius, plan->innercolor);
    jgraphics_new_path(g);
    // The stem takes no colour of its own: it is filled with innercolor, which is still the source
    // after the inner fill.
    jgraphics_rectangle(g, plan->stem.x, plan->stem.y, plan->stem.width, plan->stem.height);
    jgraphics_fill(g);
    // The number is drawn only when its text is non-empty, centred in textrect on textbackground;
    // the font and layout are made and destroyed on each paint.
    if (plan->number[0]) {
        t_jfont *font = jfont_create("Arial", 0, 1, plan->fontsize);
        t_jtextlayout *layout = jtextlayout_withbgcolor(g, &plan->textbackground);
        jtextlayout_settextcolor(layout, &kNumberColor);
        const t_rect &t = plan->textrect;
        jtextlayout_set(layout, plan->number, font, t.x, t.y, t.width, t.height, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED,
                        0);
        jtextlayout_draw(layout, g);
        jtextlayout_destroy(layout);
        jfont_destroy(font);
    }
    jgraphics_restore(g);
}

} // namespace

void jbox_painters_init()
{
    // Installs the two painters into the model's placeholder and inlet/outlet hooks.
    juibogus_setpainter(paint_bogus);
    jinletoutlet_setpainter(paint_inletoutlet);
}
