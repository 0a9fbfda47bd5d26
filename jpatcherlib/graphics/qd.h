/* The QuickDraw-style drawing layer: a pen with a location and a size, a foreground and a
 * background colour, integer rectangles, 16-bit colour components and arcs in degrees from twelve
 * o'clock, drawn on top of a drawing context (t_jgraphics). Outside objects written for that older
 * drawing model call these functions; nothing else in the system does.
 *
 * Main thread (the context's thread). C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_QD_H
#define NOX_JPATCHERLIB_GRAPHICS_QD_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _jgraphics;
struct _jpath;
struct _jsurface;

/* An integer rectangle: top, left, bottom, right. */
typedef struct _qd_Rect {
    short top, left, bottom, right;
} Rect;
/* An integer point: v (vertical), h (horizontal). */
typedef struct _qd_Point {
    short v, h;
} Point;
/* Colour components of 16 bits, full intensity 65535. */
typedef struct _qd_RGBColor {
    unsigned short red, green, blue;
} RGBColor;

enum { QD_RECORD_NONE = 0, QD_RECORD_POLY = 1, QD_RECORD_REGION = 2 };

typedef struct _qd {
    t_object ob;
    double penx, peny;
    struct _jgraphics *context;
    t_jrgba fore;
    t_jrgba back;
    double penwidth, penheight;
    short recording;
    t_atom_long state[2]; /* copied by qd_copystate; read by no function here */
    t_atom_long polyword; /* cleared by qd_ClosePoly; not copied */
    short stateshort[3];  /* copied by qd_copystate; read by no function here */
    t_jrgba opcolor;      /* kept for callers; never used for drawing */
} t_qd;

/* ---- life cycle ---- */
void qd_initclass(void);
t_qd *qd_new(struct _jgraphics *g);
void qd_initialize(t_qd *x, struct _jgraphics *g);
void qd_copystate(t_qd *dst, const t_qd *src);

/* ---- pen ---- */
void qd_PenNormal(t_qd *x);
void qd_PenSize(t_qd *x, double width, double height);
void qd_GetPenSize(t_qd *x, double *width, double *height);
void qd_GetPenLoc(t_qd *x, double *px, double *py);
void qd_MoveTo(t_qd *x, double px, double py);
void qd_Move(t_qd *x, double dx, double dy);

/* ---- colours ---- */
void qd_SetForeJColor(t_qd *x, const t_jrgba *c);
void qd_RGBForeColor(t_qd *x, const RGBColor *c);
void qd_White(t_qd *x);
void qd_Black(t_qd *x);
void qd_BoxcolorIndexForeColor(t_qd *x, long index);
void qd_SetBackJColor(t_qd *x, const t_jrgba *c);
void qd_RGBBackColor(t_qd *x, const RGBColor *c);
void qd_SetOpJColor(t_qd *x, const t_jrgba *c);
void qd_OpColor(t_qd *x, const RGBColor *c);
void qd_GetForeJColor(t_qd *x, t_jrgba *c);
void qd_GetBackJColor(t_qd *x, t_jrgba *c);
void qd_GetOpJColor(t_qd *x, t_jrgba *c);
void qd_GetForeColor(t_qd *x, RGBColor *c);
void qd_GetBackColor(t_qd *x, RGBColor *c);
void qd_GetPortOpColor(t_qd *x, RGBColor *c);
/* Components are clamped to 0..1 before conversion; alpha is dropped. */
void qd_JRGBAToRGBColor(const t_jrgba *in, RGBColor *out);
void qd_RGBColorToJRGBA(const RGBColor *in, t_jrgba *out);

/* ---- rectangles and points ---- */
void qd_SetRect(Rect *r, short left, short top, short right, short bottom);
void qd_InsetRect(Rect *r, short dh, short dv);
void qd_OffsetRect(Rect *r, short dh, short dv);
long qd_EqualRect(const Rect *a, const Rect *b);
/* The point packed with v in the low 16 bits and h in the high 16 bits; edges count as inside. */
long qd_PtInRect(long pt, const Rect *r);
void qd_SetTRect(t_rect *r, double left, double top, double right, double bottom);
void qd_InsetTRect(t_rect *r, double dx, double dy);
void qd_OffsetTRect(t_rect *r, double dx, double dy);
long qd_EqualTRect(const t_rect *a, const t_rect *b);
long qd_TPtInTRect(const t_rect *r, double px, double py);
void qd_PointToTPt(Point p, t_pt *out);
void qd_TPtToPoint(t_pt p, Point *out);
void qd_TRectToRect(const t_rect *in, Rect *out);
void qd_RectToTRect(const Rect *in, t_rect *out);
void qd_TRectToRectZero(const t_rect *in, Rect *out);
void qd_TRectToTRectZero(const t_rect *in, t_rect *out);

/* ---- lines ---- */
void qd_LineSegment(t_qd *x, double x1, double y1, double x2, double y2);
void qd_LineTo(t_qd *x, double px, double py);
void qd_Line(t_qd *x, double dx, double dy);

/* ---- shapes ---- */
void qd_FrameRect(t_qd *x, const Rect *r);
void qd_PaintRect(t_qd *x, const Rect *r);
void qd_PaintTRect(t_qd *x, const t_rect *r);
void qd_EraseRect(t_qd *x, const Rect *r);
void qd_EraseTRect(t_qd *x, const t_rect *r);
void qd_FrameOval(t_qd *x, const Rect *r);
void qd_PaintOval(t_qd *x, const Rect *r);
void qd_PaintTOval(t_qd *x, const t_rect *r);
void qd_FrameRoundRect(t_qd *x, const Rect *r, double ovalwidth, double ovalheight);
void qd_PaintRoundRect(t_qd *x, const Rect *r, double ovalwidth, double ovalheight);
void qd_PaintRoundTRect(t_qd *x, const t_rect *r, double ovalwidth, double ovalheight);
void qd_FrameArc(t_qd *x, const Rect *r, double startangle, double arcangle);
void qd_PaintArc(t_qd *x, const Rect *r, double startangle, double arcangle);
void qd_FramePie(t_qd *x, const Rect *r, double startangle, double arcangle);

/* ---- regions and polygons (paths of the drawing context) ---- */
void qd_OpenRgn(t_qd *x);
void qd_OpenPoly(t_qd *x);
struct _jpath *qd_CloseRgn(t_qd *x);
struct _jpath *qd_ClosePoly(t_qd *x);
void qd_FrameRgn(t_qd *x, struct _jpath *path);
void qd_PaintRgn(t_qd *x, struct _jpath *path);
void qd_PaintPoly(t_qd *x, struct _jpath *path);
void qd_FramePoly(t_qd *x, struct _jpath *path);
void qd_DisposeRgn(void *ignored, struct _jpath *path);
void qd_KillPoly(void *ignored, struct _jpath *path);

/* ---- pixels of an image surface ---- */
void qd_GetCPixel(struct _jsurface *s, RGBColor *out, double px, double py);
void qd_SetCPixel(struct _jsurface *s, long px, long py, const RGBColor *c);

NOX_EXTERN_C_END

#endif
