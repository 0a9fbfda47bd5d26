// The port pop-up menu of the MIDI objects on screen, the mouse reader the menu's placement uses,
// and the cleaning of port names for display.
#include "midisystemui/midisystemui.h"
#include "midisystemui/midisetup.h"

#include <string.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu.h"

namespace {

// Length of the UTF-8 sequence starting at s (at most n bytes left), or 0 when the bytes there do
// not form a valid sequence (overlong forms, surrogates and values past U+10FFFF refused).
size_t utf8_sequence(const unsigned char *s, size_t n)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    size_t len;
    unsigned long cp;
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
        cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3f);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
        return 0;
    return len;
}

} // namespace

std::string midisystemui_displayname(const char *name, size_t maxchars)
{
    std::string out;
    if (!name)
        return out;
    const auto *s = reinterpret_cast<const unsigned char *>(name);
    size_t n = strlen(name), i = 0, chars = 0;
    while (i < n) {
        if (chars == maxchars) {
            out += "\xe2\x80\xa6"; // …
            break;
        }
        const size_t len = utf8_sequence(s + i, n - i);
        if (len == 0) {
            out += "\xef\xbf\xbd"; // U+FFFD for each byte that is no part of a valid sequence
            i++;
        } else {
            out.append(name + i, len);
            i += len;
        }
        chars++;
    }
    return out;
}

long midisystemui_popupmenu(const t_sysmidi_popupmenu *menu)
{
    if (!menu || menu->count <= 0 || !menu->items)
        return 0;
    t_jpopupmenu *m = jpopupmenu_create();
    for (long i = 0; i < menu->count; i++) {
        const t_sysmidi_menuitem &item = menu->items[i];
        if (!item.text || item.command == 0) {
            jpopupmenu_addseperator(m);
            continue;
        }
        const std::string text = midisystemui_displayname(item.text->name);
        jpopupmenu_additem(m, static_cast<int>(item.command), text.c_str(), nullptr,
                           item.command == menu->checked, 0, nullptr);
    }
    t_pt where = {static_cast<double>(menu->x), static_cast<double>(menu->y)};
    const int chosen = jpopupmenu_popup(m, where, 0);
    jpopupmenu_destroy(m);
    return chosen;
}

void midisystemui_mouse(long *x, long *y)
{
    int mx = 0, my = 0;
    jmouse_getposition_global(&mx, &my);
    if (x)
        *x = mx;
    if (y)
        *y = my;
}

void midisystemui_install(void)
{
    sysmidi_setpopuphook(midisystemui_popupmenu, midisystemui_mouse);
    midisetup_installhooks();
}
