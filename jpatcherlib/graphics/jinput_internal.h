// Key, modifier and command conversion between the toolkit and the kernel, the key auto-repeat
// tracker, the keyboard reader, and the registry through which jmouse_getobject finds the object
// of a component. C++ (toolkit types). Main thread, except where said.
#ifndef NOX_JPATCHERLIB_GRAPHICS_JINPUT_INTERNAL_H
#define NOX_JPATCHERLIB_GRAPHICS_JINPUT_INTERNAL_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jinput.h"

// The kernel's modifier bits.
enum {
    NOX_MOD_COMMAND = 1,
    NOX_MOD_SHIFT = 2,
    NOX_MOD_CONTROL = 4,
    NOX_MOD_OPTION = 8,
    NOX_MOD_LEFTBUTTON = 16,
    NOX_MOD_RIGHTBUTTON = 32,
    NOX_MOD_MIDDLEBUTTON = 64,
    NOX_MOD_POPUP = 128,
    NOX_MOD_CAPSLOCK = 256,
    NOX_MOD_REPEAT = 512
};

// ---- displays ----

// jmonitor_getdisplayrect_forpoint from the display list as last read (by that function or the
// toolkit), without asking the display server again: what the toolkit itself places a popup
// menu window by.
void jmonitor_getdisplayrect_forpoint_asknown(long usable, t_rect *rect, double x, double y);

// ---- conversion ----

// Toolkit key code → kernel key code: A to Z lower case, named keys to -2 … -54, else unchanged.
long nox_keycode_from_juce_keycode(int code);
// Kernel key code → toolkit key code: -54 … -2 give the named key's code, else unchanged.
int juce_keycode_from_nox_keycode(long code);
// The kernel character of a key press: navigation keys as old control characters, Control (without
// Option) with a key as its control character, else the text character.
long nox_character_from_juce_keypress(const juce::KeyPress &key);
// Kernel character → toolkit text character: the control characters of navigation keys give 0.
juce::juce_wchar juce_textcharacter_from_nox_character(long character);
// Toolkit modifier keys → kernel bits; caps lock from the keyboard reader; repeat non-zero adds
// the repeat bit.
long nox_modifiers_from_juce_modifier_keys(const juce::ModifierKeys &mods, long repeat);
// Kernel bits → toolkit modifier keys (caps lock and repeat dropped; popup gives Control and the
// right button).
juce::ModifierKeys juce_modifiers_from_nox_modifiers(long bits);
// The toolkit command id of an edit command symbol ("cut", "copy", "paste", "selectall", "undo",
// "redo"), 0 for any other (null included).
int jmenu_jucecommandid(t_symbol *s);

// The number of named keys and the table's toolkit key code of kernel code -2 - i (tests).
int jkeyboard_namedkeycount(void);

// ---- the keyboard reader ----

// What the reader answers: the toolkit's modifier flags now and whether caps lock is on.
struct t_jkeyboard_state {
    int modifiers = 0;
    bool capslock = false;
};
// Reads the hardware state now. Installed whole (tests inject state, the platform layer adds
// the caps-lock indicator); any thread may call it.
using t_jkeyboard_reader = t_jkeyboard_state (*)();
// Installs a reader; null restores the default (the toolkit's real-time modifiers when the
// toolkit runs, caps lock off).
void jkeyboard_setreader(t_jkeyboard_reader reader);
// The default reader, for readers that add to it.
t_jkeyboard_state jkeyboard_defaultreader();
// The installed reader's answer.
t_jkeyboard_state jkeyboard_readnow();

// ---- key auto-repeat ----

// The toolkit drops the release of an automatically repeated key, so a press of a key that is
// still down is a repeat. Views call pressed() from keyPressed and statechanged() from
// keyStateChanged; the answer of pressed() is the repeat flag for the conversion.
class NoxKeyRepeatTracker {
public:
    // 1 when the key is already down (a repeat), else 0; the key is down afterwards.
    long pressed(int keycode);
    // On a release, forgets every key that isDown no longer reports.
    void statechanged(bool isKeyDown, bool (*isDown)(int keycode) = nullptr);
    void clear() { down.clear(); }

private:
    juce::Array<int> down;
};
// The tracker shared by the canvas and the box views.
NoxKeyRepeatTracker &jkeyboard_repeattracker();

// ---- the object of a component ----

// Registers the object a component stands for (a box view → its box, a canvas → its patcher);
// null removes it. jmouse_getobject walks from the component under the pointer up its parents to
// the first registered one.
void jmouse_setobjectforcomponent(juce::Component *component, t_object *obj);
t_object *jmouse_objectforcomponent(juce::Component *component);

// ---- cursors ----

// The toolkit's standard cursor for a cursor type (any other number: the normal arrow).
juce::MouseCursor::StandardCursorType jmouse_cursortype_to_juce_cursortype(long type);
// The cursor of a cursor type: the toolkit's standard one, except the dragging hand, which is our
// own 16 x 16 picture (hot spot 8, 7) in place of the toolkit's (see jmouse_dragginghand_image).
juce::MouseCursor jmouse_cursor_for_type(long type);
juce::Image jmouse_dragginghand_image();
// The image and hot spot of a cursor made from a surface: a copy of the surface's image, the hot
// spot kept inside it. False for a null or empty surface.
bool jmouse_surfacecursor_image(t_jsurface *surface, int hotspotx, int hotspoty, juce::Image &image,
                                juce::Point<int> &hotspot);

#endif
