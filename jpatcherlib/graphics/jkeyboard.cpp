// Key, modifier and command conversion; the keyboard reader and the key auto-repeat tracker; the
// modifier queries.
#include <atomic>
#include <string.h>

#include "core/kernel/symbol.h"
#include "core/shell/jcommand.h"
#include "jpatcherlib/graphics/jinput_internal.h"

namespace {

// The toolkit's named keys in kernel order: index i is kernel code -2 - i. The toolkit's key
// constants are run-time values on this platform, so the table is filled on first use.
const juce::Array<int> &named_keys()
{
    using K = juce::KeyPress;
    static const juce::Array<int> keys = {
        K::spaceKey, K::escapeKey, K::returnKey, K::tabKey, K::deleteKey, K::backspaceKey, K::insertKey,
        K::upKey, K::downKey, K::leftKey, K::rightKey, K::pageUpKey, K::pageDownKey, K::homeKey, K::endKey,
        K::F1Key, K::F2Key, K::F3Key, K::F4Key, K::F5Key, K::F6Key, K::F7Key, K::F8Key, K::F9Key, K::F10Key,
        K::F11Key, K::F12Key, K::F13Key, K::F14Key, K::F15Key, K::F16Key,
        K::numberPad0, K::numberPad1, K::numberPad2, K::numberPad3, K::numberPad4, K::numberPad5,
        K::numberPad6, K::numberPad7, K::numberPad8, K::numberPad9,
        K::numberPadAdd, K::numberPadSubtract, K::numberPadMultiply, K::numberPadDivide,
        K::numberPadSeparator, K::numberPadDecimalPoint, K::numberPadEquals, K::numberPadDelete,
        K::playKey, K::stopKey, K::fastForwardKey, K::rewindKey};
    return keys;
}

// The kernel character of a navigation or function key, 0 for any other key.
long navigation_character(int code)
{
    using K = juce::KeyPress;
    struct Row {
        int code;
        long character;
    };
    static const Row rows[] = {{K::leftKey, 28}, {K::rightKey, 29}, {K::upKey, 30},    {K::downKey, 31},
                               {K::pageUpKey, 11}, {K::pageDownKey, 12}, {K::homeKey, 1}, {K::endKey, 4},
                               {K::deleteKey, 127}};
    for (const auto &r : rows)
        if (r.code == code)
            return r.character;
    const int fkeys[] = {K::F1Key, K::F2Key, K::F3Key, K::F4Key,  K::F5Key,  K::F6Key,
                         K::F7Key, K::F8Key, K::F9Key, K::F10Key, K::F11Key, K::F12Key};
    for (int f : fkeys)
        if (f == code)
            return 16;
    return 0;
}

std::atomic<t_jkeyboard_reader> s_reader{nullptr};

// Caps lock as the installed reader sees it. The default reader never reports it on (the
// toolkit's modifiers have no caps-lock bit), so without a reader the display is not asked: its
// real-time read of the modifiers is a round trip to the display server, and every mouse event
// a box view passes on converts its modifiers.
bool read_capslock()
{
    t_jkeyboard_reader r = s_reader.load();
    return r ? r().capslock : false;
}

} // namespace

// ---- conversion -------------------------------------------------------------------------------------

long nox_keycode_from_juce_keycode(int code)
{
    if (code >= 'A' && code <= 'Z')
        return code + 32;
    if (code >= 'a' && code <= 'z')
        return code;
    const int i = named_keys().indexOf(code);
    return i >= 0 ? -2 - i : code;
}

int juce_keycode_from_nox_keycode(long code)
{
    const int n = named_keys().size();
    if (code <= -2 && code >= -1 - n)
        return named_keys()[(int)(-2 - code)];
    return (int)code;
}

long nox_character_from_juce_keypress(const juce::KeyPress &key)
{
    long c = navigation_character(key.getKeyCode());
    if (c == 0)
        c = (long)key.getTextCharacter();
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() && !mods.isAltDown()) {
        long k = key.getKeyCode();
        if (k >= 'a' && k <= 'z')
            k -= 32;
        k -= 64;
        if (k >= 0 && k < 32)
            return k;
    }
    return c;
}

juce::juce_wchar juce_textcharacter_from_nox_character(long character)
{
    switch (character) {
    case 1: case 4: case 11: case 12: case 16: case 28: case 29: case 30: case 31: case 127:
        return 0;
    default:
        return (juce::juce_wchar)character;
    }
}

long nox_modifiers_from_juce_modifier_keys(const juce::ModifierKeys &mods, long repeat)
{
    long bits = 0;
    // The toolkit's command modifier is the Control key here, so Control gives both bits.
    if (mods.isCommandDown())
        bits |= NOX_MOD_COMMAND;
    if (mods.isShiftDown())
        bits |= NOX_MOD_SHIFT;
    if (mods.isCtrlDown())
        bits |= NOX_MOD_CONTROL;
    if (mods.isAltDown())
        bits |= NOX_MOD_OPTION;
    if (mods.isLeftButtonDown())
        bits |= NOX_MOD_LEFTBUTTON;
    if (mods.isRightButtonDown())
        bits |= NOX_MOD_RIGHTBUTTON;
    if (mods.isMiddleButtonDown())
        bits |= NOX_MOD_MIDDLEBUTTON;
    // A popup-menu click is a right-button click here: Control-click is an ordinary click with
    // Control (and Command) held.
    if (mods.isPopupMenu())
        bits |= NOX_MOD_POPUP;
    if (read_capslock())
        bits |= NOX_MOD_CAPSLOCK;
    if (repeat)
        bits |= NOX_MOD_REPEAT;
    return bits;
}

juce::ModifierKeys juce_modifiers_from_nox_modifiers(long bits)
{
    using MK = juce::ModifierKeys;
    int flags = 0;
    if (bits & NOX_MOD_COMMAND)
        flags |= MK::commandModifier;
    if (bits & NOX_MOD_SHIFT)
        flags |= MK::shiftModifier;
    if (bits & NOX_MOD_CONTROL)
        flags |= MK::ctrlModifier;
    if (bits & NOX_MOD_OPTION)
        flags |= MK::altModifier;
    if (bits & NOX_MOD_LEFTBUTTON)
        flags |= MK::leftButtonModifier;
    if (bits & NOX_MOD_RIGHTBUTTON)
        flags |= MK::rightButtonModifier;
    if (bits & NOX_MOD_MIDDLEBUTTON)
        flags |= MK::middleButtonModifier;
    if (bits & NOX_MOD_POPUP)
        flags |= MK::ctrlModifier | MK::rightButtonModifier;
    return MK(flags);
}

// The kernel's fixed ids of the editing commands are the toolkit's standard command ids.
static_assert(int(JMENU_ID_CUT) == int(juce::StandardApplicationCommandIDs::cut) &&
              int(JMENU_ID_COPY) == int(juce::StandardApplicationCommandIDs::copy) &&
              int(JMENU_ID_PASTE) == int(juce::StandardApplicationCommandIDs::paste) &&
              int(JMENU_ID_SELECTALL) == int(juce::StandardApplicationCommandIDs::selectAll) &&
              int(JMENU_ID_UNDO) == int(juce::StandardApplicationCommandIDs::undo) &&
              int(JMENU_ID_REDO) == int(juce::StandardApplicationCommandIDs::redo));

int jmenu_jucecommandid(t_symbol *s) { return static_cast<int>(jmenu_editcommandid(s)); }

int jkeyboard_namedkeycount(void) { return named_keys().size(); }

// ---- the keyboard reader ----------------------------------------------------------------------------

t_jkeyboard_state jkeyboard_defaultreader()
{
    t_jkeyboard_state st;
    // The real-time read asks the display; without a running toolkit nothing is held.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        st.modifiers = juce::ModifierKeys::getCurrentModifiersRealtime().getRawFlags();
    return st;
}

void jkeyboard_setreader(t_jkeyboard_reader reader) { s_reader.store(reader); }

t_jkeyboard_state jkeyboard_readnow()
{
    t_jkeyboard_reader r = s_reader.load();
    return r ? r() : jkeyboard_defaultreader();
}

long jkeyboard_getcurrentmodifiers(void)
{
    return nox_modifiers_from_juce_modifier_keys(juce::ModifierKeys::currentModifiers, 0);
}

long jkeyboard_getcurrentmodifiers_realtime(void)
{
    // One read gives both the keys and caps lock, so the conversion's own caps-lock read is
    // replaced by this one.
    const t_jkeyboard_state st = jkeyboard_readnow();
    long bits = nox_modifiers_from_juce_modifier_keys(juce::ModifierKeys(st.modifiers), 0) & ~(long)NOX_MOD_CAPSLOCK;
    return st.capslock ? bits | NOX_MOD_CAPSLOCK : bits;
}

// ---- key auto-repeat -----------------------------------------------------------------------------------

long NoxKeyRepeatTracker::pressed(int keycode)
{
    if (down.contains(keycode))
        return 1;
    down.add(keycode);
    return 0;
}

void NoxKeyRepeatTracker::statechanged(bool isKeyDown, bool (*isDown)(int keycode))
{
    if (isKeyDown)
        return;
    for (int i = down.size(); --i >= 0;) {
        const int code = down.getUnchecked(i);
        const bool still = isDown ? isDown(code) : juce::KeyPress::isKeyCurrentlyDown(code);
        if (!still)
            down.remove(i);
    }
}

NoxKeyRepeatTracker &jkeyboard_repeattracker()
{
    static NoxKeyRepeatTracker tracker;
    return tracker;
}
