/* The shared font panel and colour panel of the platform layer.
 *
 * The font side puts a font, size and colour into the font panel and reports the user's changes
 * as the attributes "fontpanelfontname", "fontpanelfontsize" and "fontpanelfontcolor" of `nox`.
 * The colour side shows a colour in the colour panel and reports each change to one client
 * object: "colorchanged" with the address of a t_jrgba, and "panelclosing" when the panel's
 * window closes.
 *
 * The panels themselves are toolkit windows, installed by the interface layer at application
 * start (jpatcherlib/ui/toolkit_panels.h); without them (a headless run) no font exists, no panel
 * shows, and the state below is still kept. Main thread. C-compatible. */
#ifndef NOX_SYSTEM_COCOA_PANELS_H
#define NOX_SYSTEM_COCOA_PANELS_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The toolkit's panels and font questions. Any member may be null. */
typedef struct _cocoa_panelfns {
    long (*fontexists)(const char *name);  /* a font family or face of that name exists */
    long (*fontisfixed)(const char *name); /* it exists and is fixed-pitch */
    const char *(*fallbackfont)(void);     /* the default sans-serif family */
    void (*fontpanel_show)(long flag);
    long (*fontpanel_isvisible)(void);
    /* Puts the font into the panel; several selected fonts when multiple is set. */
    void (*fontpanel_select)(const char *name, double size, const t_jrgba *color, long multiple);
    void (*colorpanel_show)(const t_jrgba *color, long showalpha);
    void (*colorpanel_setcolor)(const t_jrgba *color);
} t_cocoa_panelfns;

/* Installs the panels (copied); null removes them. */
void cocoa_panels_setfns(const t_cocoa_panelfns *fns);

/* Brings the font panel to the front (non-zero) or hides it (zero). */
void cocoa_utils_fontpanel_show(long flag);
/* 1 when the font panel exists and is visible. */
long cocoa_utils_fontpanel_isvisible(void);
/* 1 when a font of that name exists and is fixed-pitch. */
long cocoa_utils_font_isfixedwidth(const char *name);
/* Puts the font into the panel. A name no font has is replaced by the preference
 * "default_fontname" when that names a font, else by the toolkit's default sans-serif family. */
void cocoa_utils_fontpanel_setselection(const char *name, const t_jrgba *color, long fixedwidthonly, long multiple,
                                        double size);
/* Binds the colour panel to the client (one at a time). */
void cocoa_utils_colorpanel_init(t_object *client);
/* Shows the panel with the colour; nothing before a client was bound. */
void cocoa_utils_colorpanel_show(const t_jrgba *color, long showalpha);
/* Changes the panel's colour without reporting it back; ignored while a change is reported. */
void cocoa_utils_colorpanel_setcolor(const t_jrgba *color);

/* ---- what the panels tell (called by the toolkit's panels) ----------------------------------- */

/* The user chose another family, face or size in the font panel: the new font's name and size. */
void cocoa_fontpanel_fontchanged(const char *name, double size);
/* The user changed the text colour in the font panel. */
void cocoa_fontpanel_colorchanged(const t_jrgba *color);
/* The user changed the colour in the colour panel. */
void cocoa_colorpanel_changed(const t_jrgba *color);
/* The colour panel's window is about to close. */
void cocoa_colorpanel_closing(void);

/* The font last put into the panel or accepted from it ("" before the first), its size, and the
 * font panel object's refresh, queued after a refused change (null: none). */
const char *cocoa_fontpanel_selectedname(void);
double cocoa_fontpanel_selectedsize(void);
typedef void (*t_cocoa_fontpanel_refreshfn)(void);
void cocoa_fontpanel_setrefresh(t_cocoa_fontpanel_refreshfn fn);
/* Runs that refresh now (nothing when none is set). */
void cocoa_fontpanel_refresh(void);

/* The colour panel's client, or null. */
t_object *cocoa_colorpanel_client(void);

NOX_EXTERN_C_END

#endif
