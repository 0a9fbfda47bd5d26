// The drawing test box's thirty snippets and its image and SVG painters. Snippets that draw in a
// unit square first scale by the box's size and set the line width 0.04.
#include <math.h>

#include <algorithm>
#include <cmath>

#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_tester.h"

namespace {

using X = t_jgraphics_tester;

// Scales so (0, 0) to (1, 1) covers the box, then sets the width in those units, so 0.04 of a
// 128-unit box is about 5 units.
void unit(t_jgraphics *g, double w, double h)
{
    jgraphics_scale(g, w, h);
    jgraphics_set_line_width(g, 0.04);
}

// The picture the image snippets draw; null, with an error on the console, when it is missing.
t_jsurface *load_prototypes()
{
    // The file is found by name through locatefile_extended; each call makes a new surface, which
    // the caller destroys.
    char name[MAX_PATH_CHARS] = "prototypes1.png";
    short path = 0;
    uint32_t type = 0;
    t_jsurface *image = locatefile_extended(name, &path, &type, nullptr, 0) == 0
                            ? jgraphics_image_surface_create_from_file(name, path)
                            : nullptr;
    if (!image)
        error("can't find prototypes1.png");
    return image;
}

// ---- 0 to 9 ----

void rectangle(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    // The square is centred on the origin, so unless the user matrix moves it only its lower-right
    // quarter falls inside the box.
    jgraphics_rectangle(g, -0.5, -0.5, 1, 1);
    jgraphics_stroke(g);
}

void arc_common(t_jgraphics *g, double w, double h, bool negative)
{
    unit(g, w, h);
    // From pi/4 to pi is 135 degrees the positive way; arc_negative sweeps the other 225 degrees
    // between the same two ends.
    const double xc = 0.5, yc = 0.5, radius = 0.4, a1 = M_PI / 4, a2 = M_PI;
    // Overrides the width from unit for the arc alone.
    jgraphics_set_line_width(g, 0.05);
    if (negative)
        jgraphics_arc_negative(g, xc, yc, radius, a1, a2);
    else
        jgraphics_arc(g, xc, yc, radius, a1, a2);
    jgraphics_stroke(g);
    // The centre and the two radii.
    jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 0.6);
    jgraphics_arc(g, xc, yc, 0.05, 0, 2 * M_PI);
    jgraphics_fill(g);
    jgraphics_set_line_width(g, 0.03);
    // The red lines run from the arc's start, (0.5 + 0.4 cos 45°, 0.5 + 0.4 sin 45°), about (0.78,
    // 0.78), to the centre and out to the end at (0.1, 0.5), marking both angles.
    jgraphics_move_to(g, xc + radius * cos(a1), yc + radius * sin(a1));
    jgraphics_line_to(g, xc, yc);
    jgraphics_line_to(g, xc + radius * cos(a2), yc + radius * sin(a2));
    jgraphics_stroke(g);
}

void snippet_arc(X *, t_jgraphics *g, double w, double h) { arc_common(g, w, h, false); }
void snippet_arc_negative(X *, t_jgraphics *g, double w, double h) { arc_common(g, w, h, true); }

void snippet_curve_rectangle(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    // Each corner is a curve with both control points on the square's corner, cutting r = 0.25 off
    // every corner of the 0.1..0.9 square.
    const double x0 = 0.1, y0 = 0.1, x1 = 0.9, y1 = 0.9, r = 0.25;
    jgraphics_move_to(g, x0, y0 + r);
    jgraphics_curve_to(g, x0, y0, x0, y0, x0 + r, y0);
    jgraphics_line_to(g, x1 - r, y0);
    jgraphics_curve_to(g, x1, y0, x1, y0, x1, y0 + r);
    jgraphics_line_to(g, x1, y1 - r);
    jgraphics_curve_to(g, x1, y1, x1, y1, x1 - r, y1);
    jgraphics_line_to(g, x0 + r, y1);
    jgraphics_curve_to(g, x0, y1, x0, y1, x0, y1 - r);
    jgraphics_close_path(g);
    jgraphics_set_source_rgba(g, 0.5, 0.5, 1, 1);
    // fill_preserve keeps the path, so the 0.1-wide half-transparent stroke straddles the fill's
    // edge by 0.05 on each side.
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0.5, 0, 0, 0.5);
    jgraphics_set_line_width(g, 0.1);
    jgraphics_stroke(g);
}

void snippet_curve_to(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    const double x = 0.1, y = 0.5, x1 = 0.4, y1 = 0.9, x2 = 0.6, y2 = 0.1, x3 = 0.9, y3 = 0.5;
    jgraphics_move_to(g, x, y);
    jgraphics_curve_to(g, x1, y1, x2, y2, x3, y3);
    jgraphics_set_line_width(g, 0.1);
    jgraphics_stroke(g);
    // The red lines are the curve's handles: from the start to the first control point, and from
    // the second control point to the end.
    jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 0.6);
    jgraphics_set_line_width(g, 0.03);
    jgraphics_move_to(g, x, y);
    jgraphics_line_to(g, x1, y1);
    jgraphics_move_to(g, x2, y2);
    jgraphics_line_to(g, x3, y3);
    jgraphics_stroke(g);
}

// The closed path of ten points shared by several snippets.
void path_of_ten(t_jgraphics *g)
{
    jgraphics_move_to(g, 0.5, 0.1);
    jgraphics_line_to(g, 0.9, 0.9);
    // Relative to (0.9, 0.9), this ends at (0.5, 0.9).
    jgraphics_rel_line_to(g, -0.4, 0);
    jgraphics_curve_to(g, 0.2, 0.9, 0.2, 0.5, 0.5, 0.5);
    jgraphics_close_path(g);
}

void fill_blue_stroke_black(t_jgraphics *g)
{
    jgraphics_set_source_rgba(g, 0, 0, 1, 1);
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_stroke(g);
}

void snippet_fill_and_stroke2(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    path_of_ten(g);
    // A second subpath, a diamond with corners (0.25, 0.1), (0.45, 0.3), (0.25, 0.5) and (0.05,
    // 0.3); both subpaths are filled and stroked together.
    jgraphics_move_to(g, 0.25, 0.1);
    jgraphics_rel_line_to(g, 0.2, 0.2);
    jgraphics_rel_line_to(g, -0.2, 0.2);
    jgraphics_rel_line_to(g, -0.2, -0.2);
    jgraphics_close_path(g);
    fill_blue_stroke_black(g);
}

void snippet_fill_and_stroke(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    path_of_ten(g);
    fill_blue_stroke_black(g);
}

void snippet_gradient(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    // A vertical gradient over the unit square, white at offset 0 on the top edge and black at
    // offset 1 on the bottom edge.
    t_jpattern *linear = jgraphics_pattern_create_linear(0, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(linear, 1, 0, 0, 0, 1);
    jgraphics_pattern_add_color_stop_rgba(linear, 0, 1, 1, 1, 1);
    jgraphics_rectangle(g, 0, 0, 1, 1);
    jgraphics_set_source(g, linear);
    jgraphics_fill(g);
    jgraphics_pattern_destroy(linear);
    // Inner circle of radius 0.1 at (0.45, 0.4), outer of radius 0.5 at (0.4, 0.4): white near the
    // off-centre highlight fading to black, seen only inside the disc of radius 0.3.
    t_jpattern *radial = jgraphics_pattern_create_radial(0.45, 0.4, 0.1, 0.4, 0.4, 0.5);
    jgraphics_pattern_add_color_stop_rgba(radial, 0, 1, 1, 1, 1);
    jgraphics_pattern_add_color_stop_rgba(radial, 1, 0, 0, 0, 1);
    jgraphics_set_source(g, radial);
    jgraphics_arc(g, 0.5, 0.5, 0.3, 0, 2 * M_PI);
    jgraphics_fill(g);
    jgraphics_pattern_destroy(radial);
}

void snippet_image(X *, t_jgraphics *g, double w, double h)
{
    t_jsurface *image = load_prototypes();
    if (!image)
        return;
    const double iw = jgraphics_image_surface_get_width(image), ih = jgraphics_image_surface_get_height(image);
    // Read bottom-up, the steps centre the picture on the origin, shrink it to two thirds of the
    // box, turn it 45 degrees and move it to the box's centre; a 256-wide picture in a 128 box is
    // scaled by 1/3 to about 85 units.
    jgraphics_translate(g, w / 2, h / 2);
    jgraphics_rotate(g, M_PI / 4);
    jgraphics_scale(g, w / iw / 1.5, h / ih / 1.5);
    jgraphics_translate(g, -iw / 2, -ih / 2);
    jgraphics_set_source_surface(g, image, 0, 0);
    jgraphics_paint(g);
    jgraphics_surface_destroy(image);
}

void snippet_imagepattern(X *, t_jgraphics *g, double w, double h)
{
    t_jsurface *image = load_prototypes();
    if (!image)
        return;
    const double iw = jgraphics_image_surface_get_width(image), ih = jgraphics_image_surface_get_height(image);
    t_jpattern *p = jgraphics_pattern_create_for_surface(image);
    jgraphics_pattern_set_extend(p, JGRAPHICS_EXTEND_REPEAT);
    jgraphics_translate(g, w / 2, h / 2);
    jgraphics_rotate(g, M_PI / 4);
    // Shrinking by 1/sqrt(2) makes the turned box's diagonal equal to its side, so the rotated
    // square fits inside the box.
    jgraphics_scale(g, 1 / sqrt(2.), 1 / sqrt(2.));
    jgraphics_translate(g, -w / 2, -h / 2);
    t_jmatrix m;
    // The pattern matrix scales by five times the picture-to-box ratio in each axis; with the
    // REPEAT extend the picture is tiled over the whole rectangle.
    jgraphics_matrix_init_scale(&m, iw / w * 5, ih / h * 5);
    jgraphics_pattern_set_matrix(p, &m);
    jgraphics_set_source(g, p);
    jgraphics_rectangle(g, 0, 0, w, h);
    jgraphics_fill(g);
    jgraphics_pattern_destroy(p);
    jgraphics_surface_destroy(image);
}

// ---- 10 to 19 ----

void snippet_path(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    // The same outline as path_of_ten but left open, so the stroke leaves a gap between (0.5, 0.5)
    // and (0.5, 0.1).
    jgraphics_move_to(g, 0.5, 0.1);
    jgraphics_line_to(g, 0.9, 0.9);
    jgraphics_rel_line_to(g, -0.4, 0);
    jgraphics_curve_to(g, 0.2, 0.9, 0.2, 0.5, 0.5, 0.5);
    jgraphics_stroke(g);
}

void snippet_set_line_cap(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    jgraphics_set_line_width(g, 0.12);
    const long caps[3] = {JGRAPHICS_LINE_CAP_BUTT, JGRAPHICS_LINE_CAP_ROUND, JGRAPHICS_LINE_CAP_SQUARE};
    for (int i = 0; i < 3; i++) {
        // The cap is read at stroke time, so each line is stroked alone with its own cap: butt,
        // round and square from left to right.
        jgraphics_set_line_cap(g, caps[i]);
        jgraphics_move_to(g, 0.25 + 0.25 * i, 0.2);
        jgraphics_line_to(g, 0.25 + 0.25 * i, 0.8);
        jgraphics_stroke(g);
    }
    // The path itself, thin and red.
    jgraphics_set_source_rgba(g, 1, 0.2, 0.2, 1);
    jgraphics_set_line_width(g, 0.01);
    // The thin lines mark the real ends at 0.2 and 0.8; round and square caps reach 0.06, half of
    // the 0.12 width, beyond them.
    for (int i = 0; i < 3; i++) {
        jgraphics_move_to(g, 0.25 + 0.25 * i, 0.2);
        jgraphics_line_to(g, 0.25 + 0.25 * i, 0.8);
    }
    jgraphics_stroke(g);
}

void snippet_set_line_join(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    jgraphics_set_line_width(g, 0.16);
    const long joins[3] = {JGRAPHICS_LINE_JOIN_MITER, JGRAPHICS_LINE_JOIN_BEVEL, JGRAPHICS_LINE_JOIN_ROUND};
    for (int i = 0; i < 3; i++) {
        // Three chevrons whose tips sit 0.2 above y = 0.33, 0.58 and 0.83; each is stroked alone
        // so it shows its own join.
        const double y = 0.33 + 0.25 * i;
        jgraphics_move_to(g, 0.3, y);
        jgraphics_rel_line_to(g, 0.2, -0.2);
        jgraphics_rel_line_to(g, 0.2, 0.2);
        jgraphics_set_line_join(g, joins[i]);
        jgraphics_stroke(g);
    }
}

void snippet_dash(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    // Lengths are in unit-square coordinates: 0.2 on, 0.05 off, 0.05 on, 0.05 off, repeating every
    // 0.35 of the box.
    double dashes[4] = {0.2, 0.05, 0.05, 0.05};
    jgraphics_set_dash(g, dashes, 4, -0.05);
    path_of_ten(g);
    jgraphics_stroke(g);
}

void snippet_long_lines(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    const t_jrgba colours[4] = {{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 4; i++) {
        // Four vertical lines at x = 0.1 to 0.4, reaching 50 to 80 box heights above and below, so
        // nearly all of each lies far outside the box.
        const double x = 0.1 * (i + 1), reach = 50 + 10 * i;
        jgraphics_move_to(g, x, -reach);
        jgraphics_line_to(g, x, reach);
        jgraphics_set_source_jrgba(g, &colours[i]);
        jgraphics_stroke(g);
    }
}

void snippet_multi_segment_caps(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    // Three separate subpaths stroked at once; each gets its own pair of round caps.
    jgraphics_move_to(g, 0.2, 0.3);
    jgraphics_line_to(g, 0.8, 0.3);
    jgraphics_move_to(g, 0.2, 0.5);
    jgraphics_line_to(g, 0.8, 0.5);
    jgraphics_move_to(g, 0.2, 0.7);
    jgraphics_line_to(g, 0.8, 0.7);
    jgraphics_set_line_width(g, 0.12);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_stroke(g);
}

void snippet_self_intersect(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    jgraphics_move_to(g, 0.3, 0.3);
    jgraphics_line_to(g, 0.7, 0.3);
    // The path runs to 0.7 and doubles back over itself to 0.5 before turning down, so the wide
    // round stroke covers the overlap.
    jgraphics_line_to(g, 0.5, 0.3);
    jgraphics_line_to(g, 0.5, 0.7);
    jgraphics_set_line_width(g, 0.22);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_set_line_join(g, JGRAPHICS_LINE_JOIN_ROUND);
    jgraphics_stroke(g);
}

void snippet_clock(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    jgraphics_arc(g, 0.5, 0.5, 0.4, 0, 2 * M_PI);
    jgraphics_set_source_rgba(g, 0.9, 0.9, 0.9, 1);
    jgraphics_fill_preserve(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_stroke(g);
    // Twelve ticks, one every 30 degrees from radius 0.34 to 0.38, all stroked together after the
    // loop.
    for (int i = 0; i < 12; i++) {
        const double a = i * M_PI / 6;
        jgraphics_move_to(g, 0.5 + 0.34 * cos(a), 0.5 + 0.34 * sin(a));
        jgraphics_line_to(g, 0.5 + 0.38 * cos(a), 0.5 + 0.38 * sin(a));
    }
    jgraphics_set_line_width(g, 0.02);
    jgraphics_stroke(g);
    // Ten past two.
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_set_line_width(g, 0.05);
    // Angle 0 points right and y points down, so subtracting pi/2 puts 12 o'clock at the top: the
    // hour hand is at (2 + 10/60) * 30 - 90 = -25 degrees, the minute hand at 10 * 6 - 90 = -30.
    const double hour = (2 + 10 / 60.) * M_PI / 6 - M_PI / 2, minute = 10 * M_PI / 30 - M_PI / 2;
    jgraphics_move_to(g, 0.5, 0.5);
    jgraphics_line_to(g, 0.5 + 0.2 * cos(hour), 0.5 + 0.2 * sin(hour));
    jgraphics_move_to(g, 0.5, 0.5);
    jgraphics_line_to(g, 0.5 + 0.32 * cos(minute), 0.5 + 0.32 * sin(minute));
    jgraphics_stroke(g);
}

void snippet_group(X *, t_jgraphics *g, double w, double h)
{
    unit(g, w, h);
    // The two opaque squares are composed first and painted at half alpha together, so their
    // overlap shows only blue at half strength, not red seen through blue.
    jgraphics_push_group(g);
    jgraphics_rectangle(g, 0.1, 0.1, 0.6, 0.6);
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    jgraphics_fill(g);
    jgraphics_rectangle(g, 0.3, 0.3, 0.6, 0.6);
    jgraphics_set_source_rgba(g, 0, 0, 1, 1);
    jgraphics_fill(g);
    jgraphics_pop_group_to_source(g);
    jgraphics_paint_with_alpha(g, 0.5);
}

void snippet_offscreen(X *, t_jgraphics *g, double w, double h)
{
    // The surface is the box's size truncated to whole units and at least 1 x 1, so a 0 x 0 box
    // still gets a surface.
    const long sw = static_cast<long>(w) > 0 ? static_cast<long>(w) : 1, sh = static_cast<long>(h) > 0 ? static_cast<long>(h) : 1;
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, sw, sh);
    if (!s)
        return;
    t_jgraphics *off = jgraphics_create(s);
    // unit acts on the offscreen context, so the drawing fills the surface as it would fill the
    // box.
    unit(off, w, h);
    jgraphics_arc(off, 0.5, 0.5, 0.35, 0, 2 * M_PI);
    jgraphics_set_source_rgba(off, 0, 0.6, 0, 1);
    jgraphics_fill(off);
    jgraphics_rectangle(off, 0.1, 0.45, 0.8, 0.1);
    jgraphics_set_source_rgba(off, 0, 0, 0, 1);
    jgraphics_fill(off);
    jgraphics_destroy(off);
    // The surface is painted at the box's origin at half alpha.
    t_jpattern *p = jgraphics_pattern_create_for_surface(s);
    jgraphics_set_source(g, p);
    jgraphics_paint_with_alpha(g, 0.5);
    jgraphics_pattern_destroy(p);
    jgraphics_surface_destroy(s);
}

// ---- 20 to 29 ----

void snippet_doughnut(X *, t_jgraphics *g, double, double)
{
    // Coordinates are in box units and ignore w and h; under even-odd the overlap of the two
    // squares, 24 to 104 on both axes, is left empty, giving a frame.
    jgraphics_set_fill_rule(g, JGRAPHICS_FILL_RULE_EVEN_ODD);
    jgraphics_rectangle(g, 4, 4, 100, 100);
    jgraphics_rectangle(g, 24, 24, 100, 100);
    jgraphics_set_source_rgba(g, 0.2, 0.4, 0.8, 1);
    jgraphics_fill(g);
    jgraphics_set_fill_rule(g, JGRAPHICS_FILL_RULE_WINDING);
}

void fill_path_with_surface(X *, t_jgraphics *g, double w, double h)
{
    // A small hatching tile, repeated.
    t_jsurface *tile = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 8, 8);
    if (!tile)
        return;
    t_jgraphics *tg = jgraphics_create(tile);
    // The 8 x 8 tile is cream with one brown line from its bottom-left to its top-right corner;
    // repeated, the lines meet end to end as diagonal hatching.
    jgraphics_set_source_rgba(tg, 1, 1, 0.8, 1);
    jgraphics_paint(tg);
    jgraphics_set_source_rgba(tg, 0.6, 0.2, 0, 1);
    jgraphics_set_line_width(tg, 1.5);
    jgraphics_move_to(tg, 0, 8);
    jgraphics_line_to(tg, 8, 0);
    jgraphics_stroke(tg);
    jgraphics_destroy(tg);
    t_jpattern *p = jgraphics_pattern_create_for_surface(tile);
    jgraphics_pattern_set_extend(p, JGRAPHICS_EXTEND_REPEAT);
    // A rounded rectangle inset 10% on each side, with corner radii of 30% of the box's size.
    jgraphics_rectangle_rounded(g, w * 0.1, h * 0.1, w * 0.8, h * 0.8, w * 0.3, h * 0.3);
    jgraphics_set_source(g, p);
    jgraphics_fill(g);
    jgraphics_pattern_destroy(p);
    jgraphics_surface_destroy(tile);
}

void antialiased_lines(X *, t_jgraphics *g, double w, double h)
{
    jgraphics_set_line_width(g, 1);
    // floor keeps cx a whole number so the offsets 0 and 0.5 land on a pixel edge and a pixel
    // centre; a 129-unit box gives cx = 64, not 64.5.
    const double cx = floor(w / 2), cy = floor(h / 2);
    jgraphics_move_to(g, cx - 10, cy - 20);
    jgraphics_line_to(g, cx - 10, cy + 20); // on a pixel edge: two grey columns
    jgraphics_move_to(g, cx + 0.5, cy - 20);
    jgraphics_line_to(g, cx + 0.5, cy + 20); // on a pixel centre: one black column
    jgraphics_move_to(g, cx + 10, cy - 20);
    // A slanted line from (cx + 10, cy - 20) to (cx + 20, cy + 20), crossing pixel columns at an
    // angle.
    jgraphics_line_to(g, cx + 20, cy + 20);
    jgraphics_stroke(g);
}

void image_surface_draw(X *, t_jgraphics *g, double w, double h)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 256, 256);
    if (!s)
        return;
    const t_jrgba c = {0.1, 0.1, 1, 1};
    // Sets every one of the 256 x 256 pixels one call at a time.
    for (long y = 0; y < 256; y++)
        for (long x = 0; x < 256; x++)
            jgraphics_image_surface_set_pixel(s, x, y, c);
    // The whole 256 x 256 source is scaled into the box, so a 128 box halves it.
    jgraphics_image_surface_draw(g, s, {0, 0, 256, 256}, {0, 0, w, h});
    jgraphics_surface_destroy(s);
}

// Falls back to the same text tester_new sets when there is no box or it has no text.
const char *text_of(X *x) { return x && x->text ? x->text->name : "testing the textlayout stuff"; }

void textlayout(X *x, t_jgraphics *g, double w, double h)
{
    t_jfont *font = jfont_create("Arial", 0, 0, 16);
    t_jtextlayout *layout = jtextlayout_create();
    const long horizontal[3] = {JGRAPHICS_TEXT_JUSTIFICATION_LEFT, JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED,
                                JGRAPHICS_TEXT_JUSTIFICATION_RIGHT};
    const long vertical[3] = {JGRAPHICS_TEXT_JUSTIFICATION_TOP, JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED,
                              JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM};
    // A 3 x 3 grid: the column picks the horizontal justification and the row the vertical, so row
    // 2, column 0 is bottom-left; in a 128 box each cell is about 42.7 units.
    const double cw = w / 3, ch = h / 3;
    const t_jrgba black = {0, 0, 0, 1}, grid = {0.7, 0.7, 0.7, 1};
    jtextlayout_settextcolor(layout, &black);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) {
            jgraphics_set_source_jrgba(g, &grid);
            jgraphics_set_line_width(g, 1);
            // The 0.5 offset and the size one unit smaller put the 1-unit grid lines on pixel
            // centres inside each cell.
            jgraphics_rectangle(g, col * cw + 0.5, row * ch + 0.5, cw - 1, ch - 1);
            jgraphics_stroke(g);
            jtextlayout_set(layout, text_of(x), font, col * cw, row * ch, cw, ch, horizontal[col] | vertical[row], 0);
            jtextlayout_draw(layout, g);
        }
    jtextlayout_destroy(layout);
    jfont_destroy(font);
}

// A strip chart: the kept surface moves one pixel right at each paint and gets a new column.
t_jsurface *s_strip = nullptr;
// These two statics are shared by every box and kept between paints.
long s_stripcount = 0;

void scroll(X *, t_jgraphics *g, double w, double h)
{
    const long sw = static_cast<long>(w), sh = static_cast<long>(h);
    if (sw <= 0 || sh <= 0)
        return;
    // A size change drops the kept surface; the new one starts white with the counter reset.
    if (s_strip && (jgraphics_image_surface_get_width(s_strip) != sw || jgraphics_image_surface_get_height(s_strip) != sh)) {
        jgraphics_surface_destroy(s_strip);
        s_strip = nullptr;
    }
    if (!s_strip) {
        s_strip = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, sw, sh);
        s_stripcount = 0;
        if (!s_strip)
            return;
        t_jgraphics *sg = jgraphics_create(s_strip);
        jgraphics_set_source_rgba(sg, 1, 1, 1, 1);
        jgraphics_paint(sg);
        jgraphics_destroy(sg);
    }
    // The whole surface shifts right by one pixel, freeing column 0 for the newest value.
    jgraphics_image_surface_scroll(s_strip, 0, 0, sw, sh, 1, 0, nullptr);
    // The dot follows a sine around mid-height: at count 0, v is 0.5 * (sh - 1), 63 for sh = 128;
    // the peak 0.9 * 127 gives 114. One cycle takes about 21 paints (2 pi / 0.3).
    const long v = static_cast<long>((0.5 + 0.4 * sin(s_stripcount++ * 0.3)) * (sh - 1));
    // Column 0 becomes white except for one black pixel at row v.
    for (long y = 0; y < sh; y++)
        jgraphics_image_surface_set_pixel(s_strip, 0, y, y == v ? t_jrgba{0, 0, 0, 1} : t_jrgba{1, 1, 1, 1});
    jgraphics_image_surface_draw(g, s_strip, {0, 0, w, h}, {0, 0, w, h});
}

void showtext(X *, t_jgraphics *g, double, double h)
{
    jgraphics_select_font_face(g, "Arial", 0, 1); // upright, bold
    jgraphics_set_font_size(g, 8);
    // The baseline sits at mid-height, 10 units from the left edge.
    jgraphics_move_to(g, 10, h / 2);
    jgraphics_show_text(g, "f");
}

void strokeroundedrect(X *, t_jgraphics *g, double w, double h)
{
    // A 50-unit line centred on the path reaches 25 units each side, so in a 128 box the 28 x 28
    // rectangle at 50 is stroked from 25 to 103.
    jgraphics_rectangle_rounded(g, 50, 50, w - 100, h - 100, 20, 20);
    jgraphics_set_line_width(g, 50);
    jgraphics_set_source_rgba(g, 0.3, 0.5, 0.3, 0.8);
    jgraphics_stroke(g);
}

void textlayouttransformed(X *, t_jgraphics *g, double w, double h)
{
    t_jfont *font = jfont_create("Arial", 0, 0, 14);
    t_jtextlayout *layout = jtextlayout_create();
    const t_jrgba black = {0, 0, 0, 1};
    jtextlayout_settextcolor(layout, &black);
    // The layout fills the top half; the second draw reuses the same layout, so its place comes
    // only from the translation to mid-height and the turn of -0.2 radians, about 11.5 degrees.
    jtextlayout_set(layout, "herding cats", font, 0, 0, w, h / 2, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, 0);
    jtextlayout_draw(layout, g);
    jgraphics_translate(g, 0, h / 2);
    jgraphics_rotate(g, -0.2);
    jtextlayout_draw(layout, g);
    jtextlayout_destroy(layout);
    jfont_destroy(font);
}

void ellipsevsoval(X *, t_jgraphics *g, double w, double h)
{
    // The left half gets an oval and the right half an ellipse, each 4 units inside its half, so
    // the two calls can be compared side by side.
    jgraphics_oval(g, 4, 4, w / 2 - 8, h - 8);
    jgraphics_set_source_rgba(g, 1, 0, 0, 1);
    jgraphics_fill(g);
    jgraphics_ellipse(g, w / 2 + 4, 4, w / 2 - 8, h - 8);
    jgraphics_set_source_rgba(g, 0, 0.7, 0, 1);
    jgraphics_fill(g);
}

struct Snippet {
    const char *name;
    t_jgraphics_tester_painter fn;
};

// The index in this table is the number an int message selects through jgraphics_tester_snippet;
// reordering entries changes which drawing each number shows.
const Snippet s_snippets[JGRAPHICS_TESTER_SNIPPETS] = {
    {"jgraphics_tester_rectangle", rectangle},
    {"snippet_arc", snippet_arc},
    {"snippet_arc_negative", snippet_arc_negative},
    {"snippet_curve_rectangle", snippet_curve_rectangle},
    {"snippet_curve_to", snippet_curve_to},
    {"snippet_fill_and_stroke2", snippet_fill_and_stroke2},
    {"snippet_fill_and_stroke", snippet_fill_and_stroke},
    {"snippet_gradient", snippet_gradient},
    {"snippet_image", snippet_image},
    {"snippet_imagepattern", snippet_imagepattern},
    {"snippet_path", snippet_path},
    {"snippet_set_line_cap", snippet_set_line_cap},
    {"snippet_set_line_join", snippet_set_line_join},
    {"snippet_dash", snippet_dash},
    {"snippet_long_lines", snippet_long_lines},
    {"snippet_multi_segment_caps", snippet_multi_segment_caps},
    {"snippet_self_intersect", snippet_self_intersect},
    {"snippet_clock", snippet_clock},
    {"snippet_group", snippet_group},
    {"snippet_offscreen", snippet_offscreen},
    {"snippet_doughnut", snippet_doughnut},
    {"jgraphics_tester_fill_path_with_surface", fill_path_with_surface},
    {"jgraphics_tester_antialiased_lines", antialiased_lines},
    {"jgraphics_tester_image_surface_draw", image_surface_draw},
    {"jgraphics_tester_textlayout", textlayout},
    {"jgraphics_tester_scroll", scroll},
    {"jgraphics_tester_showtext", showtext},
    {"jgraphics_tester_strokeroundedrect", strokeroundedrect},
    {"jgraphics_tester_textlayouttransformed", textlayouttransformed},
    {"jgraphics_tester_ellipsevsoval", ellipsevsoval},
};

} // namespace

t_jgraphics_tester_painter jgraphics_tester_snippet(long index)
{
    // Null outside 0..29, which makes m_int keep the current snippet.
    return index >= 0 && index < JGRAPHICS_TESTER_SNIPPETS ? s_snippets[index].fn : nullptr;
}

const char *jgraphics_tester_snippet_name(long index)
{
    return index >= 0 && index < JGRAPHICS_TESTER_SNIPPETS ? s_snippets[index].name : nullptr;
}

// ---- the painters of a read file ----

void jgraphics_tester_image(t_jgraphics_tester *x, t_jgraphics *g, double w, double h)
{
    if (!x || !x->image)
        return;
    const double iw = jgraphics_image_surface_get_width(x->image), ih = jgraphics_image_surface_get_height(x->image);
    // The whole picture is stretched to w x h, so its aspect ratio follows the box, not the
    // picture.
    jgraphics_image_surface_draw(g, x->image, {0, 0, iw, ih}, {0, 0, w, h});
}

void jgraphics_tester_svg(t_jgraphics_tester *x, t_jgraphics *g, double w, double h)
{
    if (!x || !x->svg)
        return;
    double sw = 0, sh = 0;
    jsvg_get_size(x->svg, &sw, &sh);
    if (sw <= 0 || sh <= 0)
        return;
    // Each copy is scaled to the box's height and placed 5 units after the previous one; a 100 x
    // 50 drawing in a 300 x 100 box scales by 2, steps 205 units and draws ceil(300 / 205) = 2
    // copies.
    const double scale = h / sh, step = sw * scale + 5;
    // A NaN or non-positive width fails w > 0, and a drawing of tiny height can make the step
    // infinite; either way nothing is drawn.
    if (!(w > 0) || !std::isfinite(step))
        return;
    // Counted, not stepped: at a width so large that adding the step leaves the position unchanged a
    // stepped walk would never end. Every copy is at least 5 units wide, so the bound covers a box
    // tens of thousands of units wide.
    constexpr double kMostCopies = 4096;
    const long copies = static_cast<long>(std::min(std::ceil(w / step), kMostCopies));
    for (long i = 0; i < copies; i++) {
        // Saving and restoring per copy keeps one copy's translation and scale from adding to the
        // next.
        jgraphics_save(g);
        jgraphics_translate(g, static_cast<double>(i) * step, 0);
        jgraphics_scale(g, scale, scale);
        jsvg_render(x->svg, g);
        jgraphics_restore(g);
    }
}
