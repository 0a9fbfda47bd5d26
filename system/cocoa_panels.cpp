// The shared font and colour panels: their state and what a change in them reports (see the
// header). The toolkit draws the panels; everything decided here is independent of it.
#include "system/cocoa_panels.h"

#include <string>

#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/sched/defer.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"

namespace {

t_cocoa_panelfns s_fns = {};

// The font side.
struct FontState {
    bool initialised = false;
    bool selected = false; // a font was put into the panel or accepted from it
    std::string name;
    double size = 12;
    bool fixedonly = false;
    t_cocoa_fontpanel_refreshfn refresh = nullptr;
} s_font;

// The colour side.
struct ColorState {
    bool target = false; // made on first bind and kept
    t_object *receiver = nullptr;
    bool withinchange = false;
} s_color;

long exists(const char *name) { return name && *name && s_fns.fontexists && s_fns.fontexists(name) ? 1 : 0; }

void install_target()
{
    s_font.initialised = true;
}

void refresh_deferred(void *, t_symbol *, short, t_atom *)
{
    if (s_font.refresh)
        s_font.refresh();
}

// Tells nox of the selected font, with the colour when the change carried one.
void report(const t_jrgba *color)
{
    t_object *nox = nox_get();
    if (!nox)
        return;
    object_attr_setsym(nox, gensym("fontpanelfontname"), gensym(s_font.name.c_str()));
    object_attr_setfloat(nox, gensym("fontpanelfontsize"), s_font.size);
    if (color) {
        double c[4] = {color->red, color->green, color->blue, color->alpha};
        object_attr_setdouble_array(nox, gensym("fontpanelfontcolor"), 4, c);
    }
}

// A change made in the panel: accepted (it becomes the selected font) unless only fixed-width
// fonts are wanted and it is not one; the selected font is reported either way.
void font_change(const char *given, double size, const t_jrgba *color)
{
    if (!s_font.selected || !given)
        return;
    const std::string name = given; // may point into the selected font's own name
    const bool refused = s_font.fixedonly && !cocoa_utils_font_isfixedwidth(name.c_str());
    if (!refused) {
        s_font.name = name;
        if (size > 0)
            s_font.size = size;
    }
    report(color);
    if (refused)
        defer_low(nullptr, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(refresh_deferred)), nullptr, 0, nullptr);
}

} // namespace

void cocoa_panels_setfns(const t_cocoa_panelfns *fns) { s_fns = fns ? *fns : t_cocoa_panelfns{}; }

void cocoa_utils_fontpanel_show(long flag)
{
    if (!s_font.initialised)
        install_target();
    if (s_fns.fontpanel_show)
        s_fns.fontpanel_show(flag);
}

long cocoa_utils_fontpanel_isvisible(void)
{
    return s_fns.fontpanel_isvisible && s_fns.fontpanel_isvisible() ? 1 : 0;
}

long cocoa_utils_font_isfixedwidth(const char *name)
{
    return exists(name) && s_fns.fontisfixed && s_fns.fontisfixed(name) ? 1 : 0;
}

void cocoa_utils_fontpanel_setselection(const char *name, const t_jrgba *color, long fixedwidthonly, long multiple,
                                        double size)
{
    if (!s_font.initialised)
        install_target();
    std::string chosen = name ? name : "";
    if (!exists(chosen.c_str())) {
        t_symbol *pref = preferences_getsym("default_fontname");
        if (pref && exists(pref->name))
            chosen = pref->name;
        else
            chosen = s_fns.fallbackfont && s_fns.fallbackfont() ? s_fns.fallbackfont() : "Lucida Grande";
    }
    const t_jrgba black = {0, 0, 0, 1};
    if (s_fns.fontpanel_select)
        s_fns.fontpanel_select(chosen.c_str(), size, color ? color : &black, multiple);
    s_font.selected = true;
    s_font.name = chosen;
    s_font.size = size;
    s_font.fixedonly = fixedwidthonly != 0;
}

void cocoa_fontpanel_fontchanged(const char *name, double size) { font_change(name, size, nullptr); }

void cocoa_fontpanel_colorchanged(const t_jrgba *color)
{
    if (!color)
        return;
    font_change(s_font.name.c_str(), s_font.size, color);
}

const char *cocoa_fontpanel_selectedname(void) { return s_font.name.c_str(); }
double cocoa_fontpanel_selectedsize(void) { return s_font.size; }
void cocoa_fontpanel_setrefresh(t_cocoa_fontpanel_refreshfn fn) { s_font.refresh = fn; }

void cocoa_fontpanel_refresh(void)
{
    if (s_font.refresh)
        s_font.refresh();
}

void cocoa_utils_colorpanel_init(t_object *client)
{
    s_color.target = true;
    s_color.receiver = client;
}

void cocoa_utils_colorpanel_show(const t_jrgba *color, long showalpha)
{
    if (!s_color.target || !color)
        return;
    s_color.withinchange = true;
    if (s_fns.colorpanel_show)
        s_fns.colorpanel_show(color, showalpha);
    s_color.withinchange = false;
}

void cocoa_utils_colorpanel_setcolor(const t_jrgba *color)
{
    if (!s_color.target || s_color.withinchange || !color)
        return;
    s_color.withinchange = true;
    if (s_fns.colorpanel_setcolor)
        s_fns.colorpanel_setcolor(color);
    s_color.withinchange = false;
}

void cocoa_colorpanel_changed(const t_jrgba *color)
{
    if (!color || s_color.withinchange || !s_color.receiver)
        return;
    t_jrgba c = *color;
    s_color.withinchange = true;
    object_method(s_color.receiver, gensym("colorchanged"), &c);
    s_color.withinchange = false;
}

void cocoa_colorpanel_closing(void)
{
    if (s_color.receiver)
        object_method(s_color.receiver, gensym("panelclosing"));
}

t_object *cocoa_colorpanel_client(void) { return s_color.receiver; }
