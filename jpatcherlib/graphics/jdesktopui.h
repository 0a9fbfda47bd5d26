/* Desktop UI components: free-floating, borderless, transparent windows that a kernel object owns
 * and draws. The owner receives paint, mouse and timer events as messages; the window can fade in
 * and out. Main thread. */
#ifndef NOX_JPATCHERLIB_GRAPHICS_JDESKTOPUI_H
#define NOX_JPATCHERLIB_GRAPHICS_JDESKTOPUI_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/graphics/jgraphics.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _jdesktopui t_jdesktopui;
typedef struct _jdesktopui_timer t_jdesktopui_timer;

typedef enum _jdesktopui_flags { JDESKTOPUI_FLAGS_FIRSTFLAG = 1 } t_jdesktopui_flags;

t_jdesktopui *jdesktopui_new(t_object *owner, long flags, t_rect *rect);
void jdesktopui_destroy(t_jdesktopui *x);
void jdesktopui_setvisible(t_jdesktopui *x, long way);
void jdesktopui_setalwaysontop(t_jdesktopui *x, long way);
void jdesktopui_setrect(t_jdesktopui *x, t_rect *rect);
void jdesktopui_getrect(t_jdesktopui *x, t_rect *rect);
void jdesktopui_setposition(t_jdesktopui *x, double px, double py);
void jdesktopui_setfadetimes(t_jdesktopui *x, int fade_in_ms, int fade_out_ms);
t_jgraphics *jdesktopui_get_jgraphics(t_jdesktopui *x);
void jdesktopui_redraw(t_jdesktopui *x);
void jdesktopui_redrawrect(t_jdesktopui *x, t_rect *rect);
double jdesktopui_getopacity(t_jdesktopui *x);

t_jdesktopui_timer *jdesktopui_createtimer(t_jdesktopui *x, t_symbol *msg, void *data);
void jdesktopui_starttimer(t_jdesktopui_timer *t, int interval);
void jdesktopui_stoptimer(t_jdesktopui_timer *t, int destroy);
void jdesktopui_destroytimer(t_jdesktopui_timer *t);

#ifdef __cplusplus
}
#endif

#endif
