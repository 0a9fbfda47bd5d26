// Key, modifier and command conversion, the key auto-repeat tracker, the modifier queries, the
// choice of display for a point and the scroll multiplier. No display needed.
#include <gtest/gtest.h>

#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/method.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/nox_pointer.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "system/event_state.h"
#include "tests/support/test_kernel.h"

namespace {

using K = juce::KeyPress;
using MK = juce::ModifierKeys;

// A keyboard reader whose state the tests set.
t_jkeyboard_state s_injected;
// Hands the tests' state to whatever asks the keyboard reader; each test sets fields of
// s_injected.
t_jkeyboard_state injected_reader() { return s_injected; }

class InputTest : public ::testing::Test {
protected:
    // The state and the repeat tracker are reset each time so keys or presses from an earlier test
    // do not carry over.
    void SetUp() override
    {
        nox_test_boot();
        s_injected = {};
        jkeyboard_setreader(injected_reader);
        jkeyboard_repeattracker().clear();
    }
    void TearDown() override
    {
        jkeyboard_setreader(nullptr);
        // currentModifiers is a single global of the toolkit, so a value set by one test would be
        // seen by the next.
        MK::currentModifiers = MK();
        // jinput_init's hooks stay with the tests that installed them.
        eventstate_setkeyhook(nullptr);
        nox_setpointerhooks(nullptr, nullptr);
    }
};

TEST_F(InputTest, KeyCodesOfLettersDigitsAndReturn)
{
    // Letters fold to lower case; digits pass through unchanged.
    EXPECT_EQ(nox_keycode_from_juce_keycode('A'), 'a');
    EXPECT_EQ(nox_keycode_from_juce_keycode('Z'), 'z');
    EXPECT_EQ(nox_keycode_from_juce_keycode('a'), 'a');
    EXPECT_EQ(nox_keycode_from_juce_keycode('0'), '0');
    // Named keys take negative codes: return is -4 and maps back to 13.
    EXPECT_EQ(nox_keycode_from_juce_keycode(K::returnKey), -4);
    EXPECT_EQ(juce_keycode_from_nox_keycode(-4), 13);
    EXPECT_EQ(juce_keycode_from_nox_keycode('a'), 'a'); // letters stay lower case
    EXPECT_EQ(juce_keycode_from_nox_keycode(-1), -1);   // outside the table: unchanged
    EXPECT_EQ(juce_keycode_from_nox_keycode(-55), -55);
}

TEST_F(InputTest, EveryNamedKeyConvertsBothWays)
{
    struct Row {
        long nox;
        int juce;
    } rows[] = {{-2, K::spaceKey},        {-3, K::escapeKey},          {-4, K::returnKey},
                {-5, K::tabKey},          {-6, K::deleteKey},          {-7, K::backspaceKey},
                {-8, K::insertKey},       {-9, K::upKey},              {-10, K::downKey},
                {-11, K::leftKey},        {-12, K::rightKey},          {-13, K::pageUpKey},
                {-14, K::pageDownKey},    {-15, K::homeKey},           {-16, K::endKey},
                {-17, K::F1Key},          {-21, K::F5Key},             {-27, K::F11Key},
                {-28, K::F12Key},         {-32, K::F16Key},            {-33, K::numberPad0},
                {-42, K::numberPad9},     {-43, K::numberPadAdd},      {-44, K::numberPadSubtract},
                {-45, K::numberPadMultiply}, {-46, K::numberPadDivide}, {-47, K::numberPadSeparator},
                {-48, K::numberPadDecimalPoint}, {-49, K::numberPadEquals}, {-50, K::numberPadDelete},
                {-51, K::playKey},        {-52, K::stopKey},           {-53, K::fastForwardKey},
                {-54, K::rewindKey}};
    for (const auto &r : rows) {
        EXPECT_EQ(nox_keycode_from_juce_keycode(r.juce), r.nox) << r.nox;
        EXPECT_EQ(juce_keycode_from_nox_keycode(r.nox), r.juce) << r.nox;
    }
    // The whole table: 53 keys, each with its own code, each back to its kernel code.
    ASSERT_EQ(jkeyboard_namedkeycount(), 53);
    // -2 to -54 inclusive is 53 codes, so the loop covers every entry and each must come back to
    // itself.
    for (long code = -2; code >= -54; code--)
        EXPECT_EQ(nox_keycode_from_juce_keycode(juce_keycode_from_nox_keycode(code)), code) << code;
    // F11 and F1 are distinct key values, so the -17 and -27 rows above check different keys.
    EXPECT_NE(K::F11Key, K::F1Key);
}

// Navigation keys give control characters, every function key gives 16, and control with a letter
// gives its place in the alphabet: c is 99 - 96 = 3, with or without shift.
TEST_F(InputTest, CharactersOfKeyPresses)
{
    struct Row {
        K key;
        long expected;
        const char *why;
    } rows[] = {
        {K(K::homeKey), 1, "home"},
        {K(K::endKey), 4, "end"},
        {K(K::leftKey), 28, "left arrow"},
        {K(K::rightKey), 29, "right arrow"},
        {K(K::upKey), 30, "up arrow"},
        {K(K::downKey), 31, "down arrow"},
        {K(K::pageUpKey), 11, "page up"},
        {K(K::pageDownKey), 12, "page down"},
        {K(K::deleteKey), 127, "forward delete"},
        {K(K::F5Key), 16, "F5"},
        {K(K::F12Key), 16, "F12"},
        {K('a', MK(), 'a'), 'a', "plain letter"},
        {K('c', MK(MK::ctrlModifier), 'c'), 3, "control c"},
        {K('C', MK(MK::ctrlModifier | MK::shiftModifier), 'C'), 3, "control shift c"},
        {K('c', MK(MK::ctrlModifier | MK::altModifier), 'c'), 'c', "control option c: the text character"},
        {K('1', MK(MK::ctrlModifier), '1'), '1', "control 1: no control character"},
    };
    // Adding option to control gives back the plain letter, and control with a digit stays the
    // digit.
    for (const auto &r : rows)
        EXPECT_EQ(nox_character_from_juce_keypress(r.key), r.expected) << r.why;

    EXPECT_EQ(juce_textcharacter_from_nox_character(nox_character_from_juce_keypress(K(K::homeKey))), 0u);
    // The characters that navigation and function keys produce map to no text character (0); the
    // others listed, 0 and 0xe9 among them, map to themselves.
    for (long c : {1, 4, 11, 12, 16, 28, 29, 30, 31, 127})
        EXPECT_EQ(juce_textcharacter_from_nox_character(c), 0u) << c;
    for (long c : {0L, 3L, 13L, 97L, 0xe9L})
        EXPECT_EQ(juce_textcharacter_from_nox_character(c), (juce::juce_wchar)c) << c;
}

// The right button maps to two bits, 32 and 128; control to 1 and 4.
TEST_F(InputTest, ModifiersBothWays)
{
    struct Row {
        int juce;
        long nox;
    } rows[] = {
        {MK::rightButtonModifier, 32 | 128},
        {MK::ctrlModifier, 1 | 4}, // Control is the command key here; no popup bit
        {MK::ctrlModifier | MK::leftButtonModifier, 1 | 4 | 16},
        {MK::shiftModifier, 2},
        {MK::altModifier, 8},
        {MK::leftButtonModifier, 16},
        {MK::middleButtonModifier, 64},
        {0, 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(nox_modifiers_from_juce_modifier_keys(MK(r.juce), 0), r.nox) << r.juce;

    // 160 is 32 | 128 and comes back as the right button with control down.
    const MK back = juce_modifiers_from_nox_modifiers(160);
    EXPECT_TRUE(back.isRightButtonDown());
    EXPECT_TRUE(back.isCtrlDown());
    EXPECT_FALSE(back.isShiftDown());
    EXPECT_EQ(juce_modifiers_from_nox_modifiers(2 | 8 | 16 | 64).getRawFlags(),
              MK::shiftModifier | MK::altModifier | MK::leftButtonModifier | MK::middleButtonModifier);
    // 256 and 512 have no toolkit flag and give none.
    EXPECT_EQ(juce_modifiers_from_nox_modifiers(256 | 512).getRawFlags(), 0);

    // Caps lock from the reader adds 256 to any conversion, and a second argument of 1 adds 512:
    // shift with both gives 2 | 256 | 512.
    s_injected.capslock = true;
    EXPECT_EQ(nox_modifiers_from_juce_modifier_keys(MK(), 0), 256);
    EXPECT_EQ(nox_modifiers_from_juce_modifier_keys(MK(MK::shiftModifier), 1), 2 | 256 | 512);
}

// The tracker counts a press of a key already pressed and not yet released as a repeat, which the
// conversion shows as bit 512.
TEST_F(InputTest, SecondPressOfAHeldKeyIsARepeat)
{
    auto &t = jkeyboard_repeattracker();
    const auto nobody_down = [](int) { return false; };
    EXPECT_EQ(nox_modifiers_from_juce_modifier_keys(MK(), t.pressed('a')), 0);
    EXPECT_EQ(nox_modifiers_from_juce_modifier_keys(MK(), t.pressed('a')), 512);
    EXPECT_EQ(t.pressed('b'), 0); // another key is not a repeat
    t.statechanged(true, nobody_down); // a key going down forgets nothing
    EXPECT_EQ(t.pressed('a'), 1);
    // A key going up forgets every key the callback does not report as still down.
    t.statechanged(false, [](int code) { return code == 'b'; }); // 'a' released, 'b' still held
    EXPECT_EQ(t.pressed('a'), 0);
    EXPECT_EQ(t.pressed('b'), 1);
    t.statechanged(false, nobody_down);
    EXPECT_EQ(t.pressed('b'), 0);
}

// Only the edit command names map to ids; other names, the empty name and null give 0.
TEST_F(InputTest, EditCommandIds)
{
    struct Row {
        const char *name;
        int id;
    } rows[] = {{"cut", 0x1003},  {"copy", 0x1004}, {"paste", 0x1005}, {"selectall", 0x1006},
                {"undo", 0x1008}, {"redo", 0x1009}, {"clear", 0},      {"", 0}};
    for (const auto &r : rows)
        EXPECT_EQ(jmenu_jucecommandid(gensym(r.name)), r.id) << r.name;
    EXPECT_EQ(jmenu_jucecommandid(nullptr), 0);
}

TEST_F(InputTest, CurrentModifiersFollowTheLastEventAndRealTimeTheReader)
{
    // The last event's modifiers (shift and left button, 2 | 16) feed the plain query; the
    // reader's (option, 8) feed the realtime one.
    MK::currentModifiers = MK(MK::shiftModifier | MK::leftButtonModifier);
    s_injected.modifiers = MK::altModifier;
    EXPECT_EQ(jkeyboard_getcurrentmodifiers(), 2 | 16);
    EXPECT_EQ(jkeyboard_getcurrentmodifiers_realtime(), 8);

    // Fields in declaration order: control as the modifiers, caps lock on; caps lock's 256 then
    // shows in both queries.
    s_injected = {MK::ctrlModifier, true};
    EXPECT_EQ(jkeyboard_getcurrentmodifiers_realtime(), 1 | 4 | 256);
    EXPECT_EQ(jkeyboard_getcurrentmodifiers(), 2 | 16 | 256); // caps lock is read with every conversion
}

TEST_F(InputTest, EventStateKeysComeFromTheReader)
{
    // jinput_init installs the key hook through which CmdKeyDown and ShiftKeyDown read the
    // injected state.
    jinput_init();
    s_injected.modifiers = MK::ctrlModifier;
    EXPECT_EQ(CmdKeyDown(), 1);
    EXPECT_EQ(ShiftKeyDown(), 0);
    s_injected.modifiers = MK::shiftModifier;
    EXPECT_EQ(CmdKeyDown(), 0);
    EXPECT_EQ(ShiftKeyDown(), 1);
}

// Rects are x, y, width, height with right and bottom edges outside; a point on no display goes to
// the nearer one, and a tie to the lower index.
TEST_F(InputTest, DisplayForAPoint)
{
    const t_rect two[] = {{0, 0, 1000, 800}, {1200, 0, 800, 600}};
    struct Row {
        long x, y, expected;
        const char *why;
    } rows[] = {
        {10, 10, 0, "inside the first"},
        {1500, 300, 1, "inside the second"},
        {1000, 10, 0, "right edge of the first is outside it; between: nearer the first (0 vs 200)"},
        {1150, 100, 1, "between, nearer the second"},
        {1100, 100, 0, "between, equally near: the first"},
        {1500, 700, 1, "below the second"},
        {-50, -50, 0, "above left of everything"},
        {1999, 599, 1, "last pixel of the second"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(jmonitor_choosedisplay(two, 2, r.x, r.y), r.expected) << r.why;
    // No displays, or no array, gives -1.
    EXPECT_EQ(jmonitor_choosedisplay(two, 0, 0, 0), -1);
    EXPECT_EQ(jmonitor_choosedisplay(nullptr, 2, 0, 0), -1);
}

TEST_F(InputTest, ScrollMultiplierMessageOfNox)
{
    jinput_init();
    ASSERT_NE(nox_get(), nullptr);
    t_atom a;
    atom_setfloat(&a, 2.5);
    // The multiplier is read from a float atom or a long atom.
    object_method_typed(nox_get(), gensym("setscrollmultiplier"), 1, &a, nullptr);
    EXPECT_EQ(jgraphics_getscrollmultiplier(), 2.5f);
    atom_setlong(&a, 1);
    object_method_typed(nox_get(), gensym("setscrollmultiplier"), 1, &a, nullptr);
    EXPECT_EQ(jgraphics_getscrollmultiplier(), 1.f);
}

} // namespace
