// The MIDI objects' port menu on a real X server (run under xvfb-run; without a display the tests
// skip themselves), with the loopback driver's ports, and the cleaning of port names for display.
#include <string.h>

#include <string>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/charset.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "midisystem/sysmidi.h"
#include "midisystemui/midisystemui.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/midi_loopback.h"

namespace {

using popupmenu_driver::centreOf;
using popupmenu_driver::itemIn;
using popupmenu_driver::menuWindow;
using popupmenu_driver::moveTo;
using popupmenu_driver::Script;

// True when charset_isvalidutf8 accepts the whole string; the length is passed from size() rather
// than found from a terminator.
bool valid_utf8(const std::string &s)
{
    return charset_isvalidutf8(s.c_str(), static_cast<long>(s.size()), nullptr) != 0;
}

TEST(MidiSystemUiNames, DisplayNameIsValidAndCut)
{
    // 300 bytes of 0xff, none of which can start or continue a UTF-8 sequence, so every byte
    // becomes U+FFFD before the cut.
    const std::string bad300(300, '\xff');
    // One row of the table: `what` labels a failure, `max` is the character limit given to
    // midisystemui_displayname, and `out` is the exact expected bytes.
    struct Case {
        const char *what;
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {"plain text unchanged", "loop in 1", 64, "loop in 1"},
        {"valid multi-byte kept", "Synth \xc3\xa9\xe2\x82\xac", 64, "Synth \xc3\xa9\xe2\x82\xac"},
        {"stray byte replaced", "a\x80z", 64, "a\xef\xbf\xbdz"},
        {"overlong form replaced byte by byte", "\xc0\xaf", 64, "\xef\xbf\xbd\xef\xbf\xbd"},
        {"encoded surrogate refused", "\xed\xa0\x80", 64, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"truncated sequence at the end", "ab\xe2\x82", 64, "ab\xef\xbf\xbd\xef\xbf\xbd"},
        {"cut after the limit with an ellipsis", "abcdef", 4, "abcd\xe2\x80\xa6"},
        {"exactly the limit is not cut", "abcd", 4, "abcd"},
        {"cut never splits a character", "\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9\xe2\x80\xa6"},
        {"empty", "", 64, ""},
    };
    for (const auto &c : cases) {
        const std::string got = midisystemui_displayname(c.in.c_str(), c.max);
        EXPECT_EQ(got, c.out) << c.what;
        // Every output, not only the broken inputs, must also pass the validity check.
        EXPECT_TRUE(valid_utf8(got)) << c.what;
    }
    EXPECT_EQ(midisystemui_displayname(nullptr), "");
    // With the default limit of 64, the 300 replacement characters are cut to 64 and the ellipsis
    // is added.
    const std::string cut = midisystemui_displayname(bad300.c_str());
    EXPECT_TRUE(valid_utf8(cut));
    EXPECT_EQ(charset_utf8_count(cut.c_str(), nullptr), 65); // 64 replacement characters and "…"
}

class MidiPortMenuGuiTest : public ::testing::Test {
protected:
    // Each test gets the loopback driver's ports (two inputs and one output) and the hooks from
    // midisystemui_install; the component from focusedAnchor is kept until TearDown.
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        ASSERT_NE(nox_midi_loopback_start(), nullptr);
        midisystemui_install();
        anchor = popupmenu_driver::focusedAnchor();
    }
    void TearDown() override
    {
        // The popup hook is removed first; the loopback driver is finished only when `gui` is set,
        // since SetUp starts the driver only after the display opened.
        sysmidi_setpopuphook(nullptr, nullptr);
        if (gui)
            nox_midi_loopback_finish();
        anchor.reset();
        gui.reset();
    }
    // Clicks the item `id` once the menu shows; records the menu window's place and item texts.
    Script clickItem(int id)
    {
        // Two idle steps let the menu appear; the third records its bounds and texts and moves
        // onto item `id`; the next two press and release there; the last closes any menu still
        // open. Item ids count the separator while `texts` leaves it out: id 4 is "loop in 2", yet
        // texts[2] is.
        return Script({[] {}, [] {}, [this, id] {
                           if (auto *w = menuWindow())
                               where = w->getScreenBounds();
                           for (int i = 1; i <= 8; i++)
                               if (auto *item = itemIn(menuWindow(), i))
                                   texts.push_back(item->getItem()->text.toStdString());
                           moveTo(menuWindow(), centreOf(id));
                       },
                       [id] { moveTo(menuWindow(), centreOf(id), true); }, [id] { moveTo(menuWindow(), centreOf(id)); },
                       [] { jpopupmenu_closeall(); }});
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::Component> anchor;
    juce::Rectangle<int> where;
    std::vector<std::string> texts;
};

TEST_F(MidiPortMenuGuiTest, ChoiceAtTheMouseSelectsThePort)
{
    // With the pointer at x = 400, the menu is expected near x = 350.
    jmouse_setposition_global(400, 300);
    t_sysmidiport *port = nullptr; // "All Devices by Channel": item 1, the separator, then the ports
    {
        // The script is scoped to this block, so its steps cover only the dialog call inside it.
        Script s = clickItem(4);
        EXPECT_EQ(sysmidi_inputdialog(gensym("midiin"), 0, &port), 1);
    }
    EXPECT_EQ(port, nox_midi_loopback_inport(1));
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "All Devices by Channel");
    EXPECT_EQ(texts[1], "loop in 1");
    EXPECT_EQ(texts[2], "loop in 2");
    // The model places the menu 50 pixels left of the mouse.
    EXPECT_LE(std::abs(where.getX() - 350), 8);

    // Without the "all" item the output port is item 1; cancelling keeps the port.
    t_sysmidiport *out = nullptr;
    {
        Script s = clickItem(1);
        EXPECT_EQ(sysmidi_outputdialog(gensym("midiout"), 1, &out), 1);
    }
    EXPECT_EQ(out, nox_midi_loopback_outport());
    {
        // Two idle steps and then a close, with no item chosen: the dialog answers 0 and leaves
        // `out` as the earlier choice.
        Script s({[] {}, [] {}, [] { jpopupmenu_closeall(); }});
        EXPECT_EQ(sysmidi_outputdialog(gensym("midiout"), 1, &out), 0);
    }
    EXPECT_EQ(out, nox_midi_loopback_outport());
}

TEST_F(MidiPortMenuGuiTest, InvalidLongPortNameShowsCutAndValid)
{
    const std::string bad(300, '\xfe');
    t_sysmididriver *drv = nox_midi_loopback_driver();
    // A fifth port on the loopback driver whose name is 300 bytes of 0xfe, none of them valid
    // UTF-8.
    t_sysmidiport *odd = sysmidi_createport(sysmidi_uniqueid(), 0, gensym(bad.c_str()), &drv->d_ob, 1, 0);
    ASSERT_NE(odd, nullptr);
    t_sysmidiport *port = nullptr;
    {
        Script s = clickItem(5); // after "all", the separator and the two loopback inputs
        EXPECT_EQ(sysmidi_inputdialog(gensym("midiin"), 0, &port), 1);
    }
    EXPECT_EQ(port, odd);
    ASSERT_GE(texts.size(), 4u);
    // texts[3] is the odd port's item, after "All Devices by Channel" and the two loopback inputs.
    EXPECT_TRUE(valid_utf8(texts[3]));
    EXPECT_EQ(texts[3], midisystemui_displayname(bad.c_str()));
}

} // namespace
