/* Mouse, keyboard and monitor services over the toolkit's desktop: cursors of patcher views and
 * boxes, moving and reading the pointer, the object under the pointer, the current modifier keys,
 * the mouse-wheel scroll multiplier and the geometry of the displays.
 *
 * Views and boxes are reached by message name only: a view answers "boxcomponent" (box, pointer
 * to a `juce::Component *` that receives the box's component in that view) and
 * "patchercontentcomponent" (pointer that receives its content component), and "canvastoscreen"
 * (see patcherview_canvas_to_screen).
 *
 * Main thread, except jgraphics_setscrollmultiplier / jgraphics_getscrollmultiplier (any thread).
 * C-compatible. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_JINPUT_H
#define NOX_JPATCHERLIB_GRAPHICS_JINPUT_H

#include "jpatcherlib/graphics/jgraphics.h"

NOX_EXTERN_C_BEGIN

/* Cursor types; any other number gives the normal arrow. */
typedef enum _jmouse_cursortype {
    JMOUSE_CURSOR_NONE = 0,
    JMOUSE_CURSOR_ARROW = 1,
    JMOUSE_CURSOR_WAIT = 2,
    JMOUSE_CURSOR_IBEAM = 3,
    JMOUSE_CURSOR_CROSSHAIR = 4,
    JMOUSE_CURSOR_COPYING = 5,
    JMOUSE_CURSOR_POINTINGHAND = 6,
    JMOUSE_CURSOR_DRAGGINGHAND = 7,
    JMOUSE_CURSOR_RESIZE_LEFTRIGHT = 8,
    JMOUSE_CURSOR_RESIZE_UPDOWN = 9,
    JMOUSE_CURSOR_RESIZE_FOURWAY = 10,
    JMOUSE_CURSOR_RESIZE_TOPEDGE = 11,
    JMOUSE_CURSOR_RESIZE_BOTTOMEDGE = 12,
    JMOUSE_CURSOR_RESIZE_LEFTEDGE = 13,
    JMOUSE_CURSOR_RESIZE_RIGHTEDGE = 14,
    JMOUSE_CURSOR_RESIZE_TOPLEFTCORNER = 15,
    JMOUSE_CURSOR_RESIZE_TOPRIGHTCORNER = 16,
    JMOUSE_CURSOR_RESIZE_BOTTOMLEFTCORNER = 17,
    JMOUSE_CURSOR_RESIZE_BOTTOMRIGHTCORNER = 18
} t_jmouse_cursortype;

/* ---- cursors ---- */

/* Sets the cursor of the box's component in the view (box and view), in every view of the box's
 * patcher (box only), or of the view's content component, shown at once (view only). Neither
 * given: nothing. */
void jmouse_setcursor(t_object *patcherview, t_object *box, t_jmouse_cursortype type);
/* The same with a cursor made from the surface's image, hot spot at (hotspotx, hotspoty) (kept
 * inside the image). A null surface posts an error and changes nothing. */
void jmouse_setcursor_surface(t_object *patcherview, t_object *box, t_jsurface *surface, int hotspotx,
                              int hotspoty);

/* ---- the pointer ---- */

void jmouse_setposition_global(int x, int y);
/* A point of the view's canvas; a null view is ignored. */
void jmouse_setposition_view(t_object *patcherview, double cx, double cy);
/* A point relative to the box's top-left corner as the view shows it; a null view is ignored. */
void jmouse_setposition_box(t_object *patcherview, t_object *box, double bx, double by);
/* The pointer's global position; either pointer may be null. */
void jmouse_getposition_global(int *x, int *y);
/* The object under the pointer: the box of a box view, the patcher of a canvas (as registered
 * with jmouse_setobjectforcomponent), else null. */
t_object *jmouse_getobject(void);

/* The mouse-wheel scroll multiplier that the wheel handlers of our components apply (1 at
 * start). */
void jgraphics_setscrollmultiplier(float factor);
float jgraphics_getscrollmultiplier(void);

/* ---- the keyboard ---- */

/* The kernel's modifier bits as of the last input event (caps lock included, no repeat flag). */
long jkeyboard_getcurrentmodifiers(void);
/* The same read now, through the keyboard reader (see jinput_internal.h). */
long jkeyboard_getcurrentmodifiers_realtime(void);

/* ---- displays ---- */

long jmonitor_getnumdisplays(void);
/* Display number index (0 first); usable non-zero gives the area without system bars. An index
 * out of range gives the empty rectangle. */
void jmonitor_getdisplayrect(long usable, long index, t_rect *rect);
/* The bounding rectangle of all displays. */
void jmonitor_getdisplayrect_foralldisplays(long usable, t_rect *rect);
/* The index of the display for a point among n whole display rectangles: the first that contains
 * (x, y) (integers), else the one nearest to it (distance to the rectangle, first on ties); -1
 * when n is 0. A pure function: jmonitor_getdisplayrect_forpoint is built on it. */
long jmonitor_choosedisplay(const t_rect *displays, long n, long x, long y);

/* Start-up: installs the pointer and scroll-multiplier hooks of `nox` and the real-time key hook of
 * the event state. */
void jinput_init(void);

NOX_EXTERN_C_END

#endif
