/* The patcher view's clipboard commands with their enablers and dispatcher, its images (of the
 * view, of one box) and the export of a patcher's image as a PNG file. Main thread. */
#ifndef NOX_JPATCHERLIB_UI_PATCHERVIEW_COMMANDS_H
#define NOX_JPATCHERLIB_UI_PATCHERVIEW_COMMANDS_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"

struct _noxclass;
struct _jsurface;

NOX_EXTERN_C_BEGIN

/* Registers the commands "cut", "copy", "copycompressed", "paste", "clr" and "dup", the
 * dispatcher ("command", "anything"), "updatecommand", the image messages and
 * "triggerreference" with the view class. */
void patcherview_commands_initclass(struct _noxclass *c);

/* Registers a command of the view class: its handler, its enabler and its flags (bit 1: the
 * command runs on the holder's associated view). */
void patcherview_addcommand(struct _noxclass *c, method fn, method enabler, const char *name, long flags);

/* The dispatcher of every command message: the owner first (with its "activeview" set to the
 * view), else the class's command. Answers the command's result (0 when none ran). */
long patcherview_command(t_object *view, t_symbol *s, long ac, t_atom *av, t_atom *rv);
/* Whether the command is enabled now (0 or 1, or the owner's answer). */
long patcherview_updatecommand(t_object *view, t_symbol *s, long *extra);

/* The view's image of a canvas rectangle (a rectangle without positive size: the whole content)
 * at a zoom; the caller owns the surface. Null without canvas or picture. The view's zoom is as
 * before afterwards. */
struct _jsurface *patcherview_dogetimage(t_object *view, const t_rect *r, double zoom);
/* The image of one box at zoom 4 (area from the box's margin, 4 × the rectangle's size); null
 * when the box has no view here. Zoom, scroll position and selection are as before afterwards. */
struct _jsurface *patcherview_getboximage(t_object *view, t_object *box, const t_rect *r);

/* Writes the view's image as a PNG file (nox's "exportimage"): dpi <= 0 takes the preference
 * "export_dpi"; no file name asks with a save dialog. */
void patcherview_doexportimage(t_object *view, t_symbol *file, long dpi, double x, double y, double width,
                               double height);
/* The view whose canvas lies under a screen point, or null. */
t_object *patcherview_findpatcherview(long x, long y);

NOX_EXTERN_C_END

#endif
