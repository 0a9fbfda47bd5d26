// The QuickDraw-style drawing layer over the drawing context.
#include "jpatcherlib/graphics/qd.h"

#include <math.h>

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

// The class record, made once by qd_initclass; qd_new makes it on first use while it is still
// null.
t_noxclass *s_class = nullptr;

// Opaque black: the starting fore and back colour, and the value a pixel read or box-colour lookup
// starts from.
constexpr t_jrgba kBlack = {0, 0, 0, 1};

// A component of 0..1 as 16 bits, rounded; components outside 0..1 are clamped first, so that they
// do not wrap around (1.5 would otherwise come out dark).
unsigned short to16(double c)
{
    // The test is written as !(c > 0) so that NaN also maps to 0. Example: 0.5 gives 0.5 * 65535 +
    // 0.5 = 32768.0, stored as 32768.
    if (!(c > 0))
        return 0;
    if (c >= 1)
        return 65535;
    return static_cast<unsigned short>(c * 65535. + 0.5);
}

// The inverse scale: 65535 gives 1.0, and 32768 gives about 0.50001, so a round trip through to16
// gives back the same 16-bit value.
double from16(unsigned short v) { return v * (1. / 65535.); }

// RGBColor has no alpha, so every colour converted from it is fully opaque.
t_jrgba from_rgb(const RGBColor *c) { return {from16(c->red), from16(c->green), from16(c->blue), 1.}; }

// Keeps fore and the context's source colour in step; with no context only the field changes.
void set_fore(t_qd *x, const t_jrgba &c)
{
    x->fore = c;
    if (x->context)
        jgraphics_set_source_rgba(x->context, c.red, c.green, c.blue, c.alpha);
}

// The rectangle of a framed shape, inset by half the pen so that the stroke stays inside.
t_rect inset(const t_qd *x, const Rect *r)
{
    // Example: pen 2 and a Rect with left 10, top 10, right 30, bottom 20 give x 11, y 11, width
    // 18, height 8. A stroke 2 wide centred on that outline then covers exactly 10..30 by 10..20.
    double p = x->penwidth;
    return {r->left + p / 2, r->top + p / 2, (r->right - r->left) - p, (r->bottom - r->top) - p};
}

// The integer rectangle as position and size with no pen inset; used for filled shapes and pies.
t_rect plain(const Rect *r) { return {double(r->left), double(r->top), double(r->right - r->left), double(r->bottom - r->top)}; }

// An arc of the oval in the rectangle; angles in degrees from twelve o'clock, clockwise.
void arc(t_jgraphics *g, const t_rect &r, double start, double extent)
{
    // Example: start 90 and extent 90 give a1 = 3π/2 + π/2 = 2π and a2 = 5π/2, so the arc runs a
    // quarter turn from three o'clock.
    const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const double a1 = start * M_PI / 180. + 3. * M_PI / 2.;
    const double a2 = a1 + extent * M_PI / 180.;
    jgraphics_ovalarc(g, cx, cy, r.width / 2, r.height / 2, a1, a2);
}

// The wedge path: an arc of the un-inset oval, a line to its centre, then a close. The caller
// fills or strokes it.
void pie(t_qd *x, const Rect *r, double start, double extent)
{
    const t_rect o = plain(r);
    arc(x->context, o, start, extent);
    jgraphics_line_to(x->context, o.x + o.width / 2, o.y + o.height / 2);
    jgraphics_close_path(x->context);
}

// Strokes the current path with the pen's width.
void stroke_with_pen(t_qd *x)
{
    // The pen width is applied at stroke time, so a qd_PenSize made between building a path and
    // stroking it still counts.
    jgraphics_set_line_width(x->context, x->penwidth);
    jgraphics_stroke(x->context);
}

void draw_path(t_qd *x, t_jpath *path)
{
    // Clearing first means the stroke or fill that follows draws only this path. A null path
    // leaves the current path empty.
    jgraphics_new_path(x->context);
    if (path)
        jgraphics_append_path(x->context, path);
}

// Starts recording a region or polygon, unless one is being recorded already.
void open_recording(t_qd *x, short kind)
{
    // A second open is ignored even if it is of the other kind. An OpenPoly during a region
    // recording keeps recording the region, and the later ClosePoly returns null.
    if (x->recording)
        return;
    x->recording = kind;
    // From here until the close, qd_MoveTo, qd_LineTo and qd_LineSegment append to this path
    // instead of drawing.
    jgraphics_new_path(x->context);
}

t_jpath *close_recording(t_qd *x, short kind)
{
    // A close of the wrong kind returns null and leaves the recording open.
    if (x->recording != kind)
        return nullptr;
    jgraphics_close_path(x->context);
    // The copy is released with qd_DisposeRgn or qd_KillPoly.
    t_jpath *p = jgraphics_copy_path(x->context);
    x->recording = QD_RECORD_NONE;
    return p;
}

} // namespace

// ---- life cycle ---------------------------------------------------------------------------------------------

void qd_initclass(void)
{
    // Repeat calls do nothing, so the class is registered only once.
    if (s_class)
        return;
    // There is no constructor or free method: object_alloc only reserves sizeof(t_qd), and qd_new
    // fills the fields.
    t_noxclass *c = class_new("qd", nullptr, nullptr, sizeof(t_qd), nullptr, 0);
    class_register(_sym_nobox, c);
    s_class = c;
}

t_qd *qd_new(t_jgraphics *g)
{
    if (!s_class)
        qd_initclass();
    // stateshort and the alpha of opcolor are zeroed only here, because qd_initialize leaves them
    // as they are.
    auto *x = static_cast<t_qd *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    for (short &s : x->stateshort)
        s = 0;
    x->opcolor = {0, 0, 0, 0};
    qd_initialize(x, g);
    return x;
}

void qd_initialize(t_qd *x, t_jgraphics *g)
{
    if (!x)
        return;
    // This can be called again to rebind an existing object to another context. The pen, the
    // colours, the recording state and polyword are reset, but fore is not pushed to the new
    // context's source colour.
    x->penx = x->peny = 0;
    x->context = g;
    x->fore = kBlack;
    x->back = kBlack;
    x->penwidth = x->penheight = 1;
    x->recording = QD_RECORD_NONE;
    x->state[0] = x->state[1] = 0;
    x->polyword = 0;
    // The three state shorts and the operation colour's alpha are left as they are.
    x->opcolor.red = x->opcolor.green = x->opcolor.blue = 0;
}

void qd_copystate(t_qd *dst, const t_qd *src)
{
    // Everything except context and polyword is copied, so dst keeps drawing into its own context.
    if (!dst || !src)
        return;
    dst->penx = src->penx;
    dst->peny = src->peny;
    dst->fore = src->fore;
    dst->back = src->back;
    dst->penwidth = src->penwidth;
    dst->penheight = src->penheight;
    // The recording kind is copied too. If src was recording, moves and lines on dst then append
    // to dst's context path.
    dst->recording = src->recording;
    dst->state[0] = src->state[0];
    dst->state[1] = src->state[1];
    for (int i = 0; i < 3; i++)
        dst->stateshort[i] = src->stateshort[i];
    dst->opcolor = src->opcolor;
}

// ---- pen --------------------------------------------------------------------------------------------------

void qd_PenNormal(t_qd *x) { qd_PenSize(x, 1, 1); }

// The values are taken as given, with no checks. Only penwidth is used by the drawing here.
void qd_PenSize(t_qd *x, double width, double height)
{
    x->penwidth = width;
    x->penheight = height;
}

void qd_GetPenSize(t_qd *x, double *width, double *height)
{
    if (width)
        *width = x->penwidth;
    if (height)
        *height = x->penheight;
}

void qd_GetPenLoc(t_qd *x, double *px, double *py)
{
    if (px)
        *px = x->penx;
    if (py)
        *py = x->peny;
}

// While recording, a move starts a new subpath. Otherwise only the pen location changes and
// nothing is drawn.
void qd_MoveTo(t_qd *x, double px, double py)
{
    x->penx = px;
    x->peny = py;
    if (x->recording)
        jgraphics_move_to(x->context, px, py);
}

void qd_Move(t_qd *x, double dx, double dy) { qd_MoveTo(x, x->penx + dx, x->peny + dy); }

// ---- colours ----------------------------------------------------------------------------------------------

void qd_SetForeJColor(t_qd *x, const t_jrgba *c) { set_fore(x, *c); }
// The colour comes through from_rgb, so it is always opaque.
void qd_RGBForeColor(t_qd *x, const RGBColor *c) { set_fore(x, from_rgb(c)); }
void qd_White(t_qd *x) { set_fore(x, {1, 1, 1, 1}); }
void qd_Black(t_qd *x) { set_fore(x, kBlack); }

void qd_BoxcolorIndexForeColor(t_qd *x, long index)
{
    // c starts as black so that it has a defined value before the lookup fills it.
    t_jrgba c = kBlack;
    set_jrgba_from_boxcolor_index(index, &c);
    set_fore(x, c);
}

// The back colour is only stored; qd_EraseTRect and qd_EraseRect use it.
void qd_SetBackJColor(t_qd *x, const t_jrgba *c) { x->back = *c; }
void qd_RGBBackColor(t_qd *x, const RGBColor *c) { x->back = from_rgb(c); }
// The operation colour is only stored and returned; no drawing reads it.
void qd_SetOpJColor(t_qd *x, const t_jrgba *c) { x->opcolor = *c; }
void qd_OpColor(t_qd *x, const RGBColor *c) { x->opcolor = from_rgb(c); }
void qd_GetForeJColor(t_qd *x, t_jrgba *c) { *c = x->fore; }
void qd_GetBackJColor(t_qd *x, t_jrgba *c) { *c = x->back; }
void qd_GetOpJColor(t_qd *x, t_jrgba *c) { *c = x->opcolor; }
// The 16-bit getters go through to16, so alpha is dropped and out-of-range components are clamped.
void qd_GetForeColor(t_qd *x, RGBColor *c) { qd_JRGBAToRGBColor(&x->fore, c); }
void qd_GetBackColor(t_qd *x, RGBColor *c) { qd_JRGBAToRGBColor(&x->back, c); }
void qd_GetPortOpColor(t_qd *x, RGBColor *c) { qd_JRGBAToRGBColor(&x->opcolor, c); }

void qd_JRGBAToRGBColor(const t_jrgba *in, RGBColor *out)
{
    // Example: a component of 1.2 gives 65535, and -0.1 gives 0.
    out->red = to16(in->red);
    out->green = to16(in->green);
    out->blue = to16(in->blue);
}

void qd_RGBColorToJRGBA(const RGBColor *in, t_jrgba *out) { *out = from_rgb(in); }

// ---- rectangles and points --------------------------------------------------------------------------------

void qd_SetRect(Rect *r, short left, short top, short right, short bottom)
{
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

void qd_InsetRect(Rect *r, short dh, short dv)
{
    // A positive dh shrinks the rectangle from both sides: left 10 and right 30 with dh 5 become
    // 15 and 25. A negative value grows it.
    r->left = static_cast<short>(r->left + dh);
    r->top = static_cast<short>(r->top + dv);
    r->right = static_cast<short>(r->right - dh);
    r->bottom = static_cast<short>(r->bottom - dv);
}

void qd_OffsetRect(Rect *r, short dh, short dv)
{
    r->left = static_cast<short>(r->left + dh);
    r->right = static_cast<short>(r->right + dh);
    r->top = static_cast<short>(r->top + dv);
    r->bottom = static_cast<short>(r->bottom + dv);
}

long qd_EqualRect(const Rect *a, const Rect *b)
{
    // The result is 1 only when all four edges match.
    return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

long qd_PtInRect(long pt, const Rect *r)
{
    // Example: pt 0x00140005 gives v 5 and h 20. Because the edge tests use <=, a point on the
    // right or bottom edge counts as inside.
    const auto v = static_cast<short>(pt & 0xffff);
    const auto h = static_cast<short>((pt >> 16) & 0xffff);
    return r->left <= h && h <= r->right && r->top <= v && v <= r->bottom;
}

void qd_SetTRect(t_rect *r, double left, double top, double right, double bottom)
{
    *r = {left, top, right - left, bottom - top};
}

void qd_InsetTRect(t_rect *r, double dx, double dy)
{
    // The width shrinks by twice dx: x 0 and width 10 with dx 2 become x 2 and width 6.
    r->x += dx;
    r->y += dy;
    r->width -= 2 * dx;
    r->height -= 2 * dy;
}

void qd_OffsetTRect(t_rect *r, double dx, double dy)
{
    r->x += dx;
    r->y += dy;
}

long qd_EqualTRect(const t_rect *a, const t_rect *b)
{
    return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

long qd_TPtInTRect(const t_rect *r, double px, double py)
{
    // The edges count as inside, the same as in qd_PtInRect.
    return r->x <= px && px <= r->x + r->width && r->y <= py && py <= r->y + r->height;
}

void qd_PointToTPt(Point p, t_pt *out) { *out = {double(p.h), double(p.v)}; }

void qd_TPtToPoint(t_pt p, Point *out)
{
    // The value is rounded by adding 0.5 and truncating toward zero: 2.5 gives 3, 2.4 gives 2, and
    // -2.6 gives -2.
    out->h = static_cast<short>(trunc(p.x + 0.5));
    out->v = static_cast<short>(trunc(p.y + 0.5));
}

void qd_TRectToRect(const t_rect *in, Rect *out)
{
    // Each edge is truncated on its own: x 1.7 with width 2.6 gives left 1 and right trunc(4.3) =
    // 4.
    out->left = static_cast<short>(trunc(in->x));
    out->top = static_cast<short>(trunc(in->y));
    out->bottom = static_cast<short>(trunc(in->y + in->height));
    out->right = static_cast<short>(trunc(in->x + in->width));
}

void qd_RectToTRect(const Rect *in, t_rect *out) { *out = plain(in); }

void qd_TRectToRectZero(const t_rect *in, Rect *out)
{
    // Only the size is kept; the origin moves to 0,0.
    out->top = out->left = 0;
    out->right = static_cast<short>(trunc(in->width));
    out->bottom = static_cast<short>(trunc(in->height));
}

void qd_TRectToTRectZero(const t_rect *in, t_rect *out) { *out = {0, 0, in->width, in->height}; }

// ---- lines ---------------------------------------------------------------------------------------------------

void qd_LineSegment(t_qd *x, double x1, double y1, double x2, double y2)
{
    t_jgraphics *g = x->context;
    // While recording, the segment is only appended to the path, with no pen offset or stroke. The
    // pen location is updated by qd_LineTo, not here.
    if (x->recording) {
        jgraphics_move_to(g, x1, y1);
        jgraphics_line_to(g, x2, y2);
        return;
    }
    // The half-pen offset treats coordinates as pixel corners. With pen 1, a line from (0,0) to
    // (10,0) is stroked along y 0.5 and so covers row 0 exactly.
    const double h = x->penwidth / 2;
    jgraphics_new_path(g);
    jgraphics_move_to(g, x1 + h, y1 + h);
    jgraphics_line_to(g, x2 + h, y2 + h);
    jgraphics_set_line_width(g, x->penwidth);
    // Square caps on horizontal and vertical lines extend the ends by half the pen, so the end
    // pixels are covered. Diagonal lines get round caps.
    jgraphics_set_line_cap(g, x1 == x2 || y1 == y2 ? JGRAPHICS_LINE_CAP_SQUARE : JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_stroke(g);
}

void qd_LineTo(t_qd *x, double px, double py)
{
    if (x->recording)
        jgraphics_line_to(x->context, px, py);
    else
        qd_LineSegment(x, x->penx, x->peny, px, py);
    // The pen ends at the target in both branches.
    x->penx = px;
    x->peny = py;
}

void qd_Line(t_qd *x, double dx, double dy) { qd_LineTo(x, x->penx + dx, x->peny + dy); }

// ---- shapes --------------------------------------------------------------------------------------------------

void qd_FrameRect(t_qd *x, const Rect *r)
{
    // Unlike the oval and round-rectangle frames, this passes the rectangle without inset(); the
    // fast draw gets the pen width directly.
    jgraphics_rectangle_draw_fast(x->context, r->left, r->top, r->right - r->left, r->bottom - r->top, x->penwidth);
}

void qd_PaintRect(t_qd *x, const Rect *r)
{
    // The fill uses the context's current source, which set_fore keeps equal to fore.
    jgraphics_rectangle_fill_fast(x->context, r->left, r->top, r->right - r->left, r->bottom - r->top);
}

void qd_PaintTRect(t_qd *x, const t_rect *r) { jgraphics_rectangle_fill_fast(x->context, r->x, r->y, r->width, r->height); }

void qd_EraseTRect(t_qd *x, const t_rect *r)
{
    // The source switches to back only for this fill. It is then set to fore, not to whatever
    // source was there before.
    jgraphics_set_source_jrgba(x->context, &x->back);
    jgraphics_rectangle_fill_fast(x->context, r->x, r->y, r->width, r->height);
    jgraphics_set_source_jrgba(x->context, &x->fore);
}

void qd_EraseRect(t_qd *x, const Rect *r)
{
    const t_rect t = plain(r);
    qd_EraseTRect(x, &t);
}

void qd_FrameOval(t_qd *x, const Rect *r)
{
    // The inset keeps the stroke inside the rectangle.
    const t_rect o = inset(x, r);
    jgraphics_ellipse(x->context, o.x, o.y, o.width, o.height);
    stroke_with_pen(x);
}

void qd_PaintTOval(t_qd *x, const t_rect *r)
{
    jgraphics_ellipse(x->context, r->x, r->y, r->width, r->height);
    jgraphics_fill(x->context);
}

void qd_PaintOval(t_qd *x, const Rect *r)
{
    const t_rect o = plain(r);
    qd_PaintTOval(x, &o);
}

void qd_FrameRoundRect(t_qd *x, const Rect *r, double ovalwidth, double ovalheight)
{
    const t_rect o = inset(x, r);
    jgraphics_rectangle_rounded(x->context, o.x, o.y, o.width, o.height, ovalwidth, ovalheight);
    stroke_with_pen(x);
}

void qd_PaintRoundRect(t_qd *x, const Rect *r, double ovalwidth, double ovalheight)
{
    // The same inset path is filled and then stroked. The stroke uses the context's current line
    // width, which is not set here.
    const t_rect o = inset(x, r);
    jgraphics_rectangle_rounded(x->context, o.x, o.y, o.width, o.height, ovalwidth, ovalheight);
    jgraphics_fill_preserve(x->context);
    jgraphics_stroke(x->context);
}

void qd_PaintRoundTRect(t_qd *x, const t_rect *r, double ovalwidth, double ovalheight)
{
    // There is no inset here, since only a fill is drawn.
    jgraphics_rectangle_rounded(x->context, r->x, r->y, r->width, r->height, ovalwidth, ovalheight);
    jgraphics_fill(x->context);
}

void qd_FrameArc(t_qd *x, const Rect *r, double startangle, double arcangle)
{
    // Angles are in degrees; see arc() for the conversion.
    arc(x->context, inset(x, r), startangle, arcangle);
    stroke_with_pen(x);
}

void qd_PaintArc(t_qd *x, const Rect *r, double startangle, double arcangle)
{
    // The fill covers the wedge including the centre, not just the arc's chord.
    pie(x, r, startangle, arcangle);
    jgraphics_fill(x->context);
}

void qd_FramePie(t_qd *x, const Rect *r, double startangle, double arcangle)
{
    // The stroke uses the context's current line width, not penwidth.
    pie(x, r, startangle, arcangle);
    jgraphics_stroke(x->context);
}

// ---- regions and polygons -----------------------------------------------------------------------------------

void qd_OpenRgn(t_qd *x) { open_recording(x, QD_RECORD_REGION); }

void qd_OpenPoly(t_qd *x) { open_recording(x, QD_RECORD_POLY); }

t_jpath *qd_CloseRgn(t_qd *x) { return close_recording(x, QD_RECORD_REGION); }

t_jpath *qd_ClosePoly(t_qd *x)
{
    t_jpath *p = close_recording(x, QD_RECORD_POLY);
    // polyword is cleared only when a polygon recording was actually closed.
    if (p)
        x->polyword = 0;
    return p;
}

void qd_FrameRgn(t_qd *x, t_jpath *path)
{
    draw_path(x, path);
    // This strokes with the context's current line width, whereas qd_FramePoly applies the pen
    // width.
    jgraphics_stroke(x->context);
}

void qd_PaintRgn(t_qd *x, t_jpath *path)
{
    draw_path(x, path);
    jgraphics_fill(x->context);
}

// A polygon is filled exactly like a region.
void qd_PaintPoly(t_qd *x, t_jpath *path) { qd_PaintRgn(x, path); }

void qd_FramePoly(t_qd *x, t_jpath *path)
{
    draw_path(x, path);
    stroke_with_pen(x);
}

void qd_DisposeRgn(void *, t_jpath *path)
{
    // The first argument is ignored; a null path does nothing.
    if (path)
        jgraphics_path_destroy(path);
}

void qd_KillPoly(void *, t_jpath *path) { qd_DisposeRgn(nullptr, path); }

// ---- pixels ---------------------------------------------------------------------------------------------------

void qd_GetCPixel(t_jsurface *s, RGBColor *out, double px, double py)
{
    t_jrgba c = kBlack;
    // The coordinates are truncated toward zero, and the pixel's alpha is dropped in the
    // conversion.
    jgraphics_image_surface_get_pixel(s, static_cast<long>(px), static_cast<long>(py), &c);
    qd_JRGBAToRGBColor(&c, out);
}

void qd_SetCPixel(t_jsurface *s, long px, long py, const RGBColor *c)
{
    // The written pixel is always opaque, because from_rgb sets alpha to 1.
    jgraphics_image_surface_set_pixel(s, px, py, from_rgb(c));
}
