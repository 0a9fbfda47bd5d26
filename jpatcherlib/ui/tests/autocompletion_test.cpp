// The completion popup without a display: a toolkit editor and the popup over the test owner,
// the popup kept off the desktop. Keys go to the editor and then to the popup as the text field
// passes them; the editor's posted change notices are delivered by running the message loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/HypertextComponent.h"
#include "jpatcherlib/components/MarkupComponent.h"
#include "jpatcherlib/model/userhistory.h"
#include "jpatcherlib/ui/AutoCompletionComponent.h"
#include "jpatcherlib/ui/tests/autocompletion_owner.h"
#include "jpatcherlib/ui/tests/textfield_scene.h"

namespace autocompletion_test {

using KP = juce::KeyPress;
using AC = AutoCompletionComponent;

void reset_statics()
{
    // Every section flag is set to 1, so all five sections start open; the popup keeps these as
    // class statics shared by every instance, so a value one test changes would otherwise reach
    // the next.
    AC::textCompletionOpen = AC::nameMatchOpen = AC::descriptionsTagsOpen = AC::argumentsOpen = AC::attributesOpen = 1;
    AC::textCompletionShowsAll = 1;
    // Only the text completion section starts with its show-all flag set.
    AC::nameMatchShowsAll = AC::descriptionsTagsShowsAll = 0;
    // Zero in both window sizes means no user resize is remembered, so the popup sizes itself from
    // its rows; TheWindowSizeFollowsTheRowsUntilTheUserResizesIt depends on starting from 0.
    AC::windowHSize = AC::windowVSize = 0;
}

class AutoCompletionTest : public ::testing::Test {
protected:
    // The scene and the owner are booted before the popup is built, since its constructor takes
    // actest::owner(); offDesktop is set before any popup exists and cleared only after it is
    // freed in TearDown.
    void SetUp() override
    {
        tfscene::boot();
        actest::owner();
        actest::use_small_list();
        // Tests set answerNothing, withInfo and useHistory on this shared data and read its asked
        // list, so it is reset before each test.
        actest::data().reset();
        reset_statics();
        AC::offDesktop = true;
        editor.setMultiLine(true, true);
        editor.setSize(200, 20);
        // The popup is built last, over the configured editor, and TearDown frees it first.
        popup = std::make_unique<AC>(editor, actest::owner());
    }
    void TearDown() override
    {
        // The popup goes before the statics are reset and offDesktop is cleared, the reverse of
        // SetUp.
        popup.reset();
        AC::offDesktop = false;
        reset_statics();
    }
    // Runs the message loop for at most 5 ms; without it the editor's text change from a key would
    // reach the popup only after the test's next assertion.
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil(5); }
    // A key into the editor, then to the popup, then the editor's notice.
    void key(const KP &k)
    {
        editor.keyPressed(k);
        popup->notifyKeyPressed(k);
        pump();
    }
    void type(const std::string &text)
    {
        for (char c : text) {
            if (c == ' ')
                popup->handleSpaceBar();
            key(KP(c, juce::ModifierKeys(), static_cast<juce::juce_wchar>(c)));
        }
    }
    // The rows the list shows: headers as "# name", items as "name|text".
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        HierarchicalListBox *box = popup->getListBox();
        // Before the first completion the popup may have no list box; the result is then empty
        // rather than a crash.
        if (!box)
            return out;
        for (int r = 0; r < box->getNumRows(); r++) {
            void *section = nullptr;
            int in = 0;
            bool header = false;
            // Maps the flat row r to its section, its index within that section (in) and whether
            // it is the section's header row.
            box->rowToSectionAndRow(r, &section, in, header);
            if (header) {
                out.push_back("# " + popup->getSectionHeaderName(section).toStdString());
                continue;
            }
            juce::Image icon;
            juce::String name, text;
            // The icon is read only because getSectionItem fills it; no test compares it.
            popup->getSectionItem(section, in, icon, name, text);
            out.push_back(name.toStdString() + "|" + text.toStdString());
        }
        return out;
    }
    juce::Range<int> selection() const { return editor.getHighlightedRegion(); }

    juce::TextEditor editor;
    std::unique_ptr<AC> popup;
};

TEST_F(AutoCompletionTest, TwoLettersShowThreeSectionsAndFillInTheFirstName)
{
    type("pa");
    ASSERT_TRUE(popup->listBoxVisible());
    // The third section, Descriptions and Tags, is shown as a header with no items under it.
    EXPECT_EQ(popup->getNumSections(), 3);
    EXPECT_EQ(rows(), (std::vector<std::string>{"# Text Completion", "pack|- digest of pack", "pak|- digest of pak",
                                                "# Name Matches", "unpack|- digest of unpack",
                                                "# Descriptions and Tags"}));
    EXPECT_EQ(popup->getSectionDefaultShowingItemCount(AC::nameSection(0)), 5);
    EXPECT_TRUE(popup->getSectionHeaderShowItemCount(AC::nameSection(1)));
    EXPECT_EQ(popup->getRowHeight(), 20);
    EXPECT_EQ(editor.getText(), "pack");
    // The typed "pa" occupies 0..2; the fill adds "ck" at 2..4 and selects it, so the next typed
    // letter replaces it.
    EXPECT_EQ(selection(), juce::Range<int>(2, 4)) << "the filled-in part is selected";
    EXPECT_TRUE(popup->isInline());
    EXPECT_EQ(popup->getTopText(), "pa");
    // A third letter replaces the selection and completes again.
    type("c");
    EXPECT_EQ(editor.getText(), "pack");
    EXPECT_EQ(selection(), juce::Range<int>(3, 4));
    // Backspace removes the selection, and a second one a letter, without filling in.
    key(KP(KP::backspaceKey));
    EXPECT_EQ(editor.getText(), "pac");
    key(KP(KP::backspaceKey));
    EXPECT_EQ(editor.getText(), "pa");
    EXPECT_TRUE(selection().isEmpty());
    EXPECT_TRUE(popup->listBoxVisible());
}

TEST_F(AutoCompletionTest, ANameEqualToTheTypedWordIsNotFilledInAndSpaceAcceptsAFill)
{
    type("pr");
    ASSERT_TRUE(popup->listBoxVisible());
    // A typed word that equals a class name is left as typed, so nothing is inline.
    EXPECT_EQ(editor.getText(), "pr") << "\"pr\" itself is a class";
    EXPECT_FALSE(popup->isInline());
    type("i");
    EXPECT_EQ(editor.getText(), "print");
    // "pri" is filled to "print", with the added "nt" at 3..5 selected.
    EXPECT_EQ(selection(), juce::Range<int>(3, 5));
    type(" ");
    EXPECT_EQ(editor.getText(), "print ") << "the space goes after the accepted name";
    // The caret is 6, the length of "print " with its trailing space.
    EXPECT_EQ(editor.getCaretPosition(), 6);
    EXPECT_FALSE(popup->isInline());
    EXPECT_EQ(popup->getMode(), 1) << "a blank after the name: arguments";
}

// With the typed-text history first, the name equal to the typed word can follow longer ones: it
// is still found, letter for letter whatever the letters, and nothing is filled in; without such a
// name the first one is filled in.
TEST_F(AutoCompletionTest, TheTypedWordsOwnNameIsFoundBehindTheHistorysNames)
{
    struct Case {
        std::vector<std::string> names;
        const char *history, *typed, *expected;
    };
    // In the first two cases the typed text is itself one of the names and stays as typed; in the
    // last two it is not, and the history's name (listed first) is filled in.
    const Case cases[] = {
        {{"pr", "print"}, "print", "pr", "pr"},
        {{"caf\xC3\xA9", "caf\xC3\xA9s"}, "caf\xC3\xA9s", "caf\xC3\xA9", "caf\xC3\xA9"},
        {{"caf\xC3\xA9s", "caf\xC3\xA9t"}, "caf\xC3\xA9t", "caf\xC3\xA9", "caf\xC3\xA9t"},
        {{"cafe", "caf\xC3\xA9"}, "caf\xC3\xA9", "caf", "caf\xC3\xA9"},
    };
    // The user history is global; it is cleared before and after, so no entry leaks into other
    // tests.
    userhistory_reset_internal();
    actest::data().useHistory = true;
    for (const Case &c : cases) {
        actest::set_classes(c.names);
        // Entries from earlier cases stay in the history; only each case's own names are set as
        // classes.
        userhistory_add(gensym("newobj"), gensym(c.history), gensym("object"), nullptr);
        // With false, setText posts no change message, so only the explicit tryToComplete runs
        // completion.
        editor.setText(juce::String::fromUTF8(c.typed), false);
        editor.setCaretPosition(editor.getTotalNumChars());
        popup->tryToComplete(true);
        EXPECT_EQ(editor.getText(), juce::String::fromUTF8(c.expected)) << c.typed;
        // Drains what the completion posted before the next case rewrites the text.
        pump();
    }
    actest::data().useHistory = false;
    userhistory_reset_internal();
}

TEST_F(AutoCompletionTest, TabWalksTheRowsAndWrapsThroughTheTypedText)
{
    type("pa");
    ASSERT_TRUE(popup->listBoxVisible());
    // Shift-tab walks the rows backwards.
    const KP tab(KP::tabKey), back(KP::tabKey, juce::ModifierKeys::shiftModifier, 0);
    struct Step {
        KP key;
        const char *text;
    };
    // Tab walks pack, pak, unpack (headers are skipped), then back to the typed "pa", then wraps
    // to pack. Shift-tab from "pa" wraps to the last row, unpack. Up and down move one row.
    const std::vector<Step> steps = {
        {tab, "pack"}, {tab, "pak"}, {tab, "unpack"}, {tab, "pa"}, {tab, "pack"}, {back, "pa"},
        {back, "unpack"}, {KP(KP::upKey), "pak"}, {KP(KP::downKey), "unpack"},
    };
    for (const Step &s : steps) {
        // Keys go only to the popup here, so every text change comes from the popup writing the
        // selected row.
        popup->notifyKeyPressed(s.key);
        pump();
        EXPECT_EQ(editor.getText(), s.text);
    }
    EXPECT_TRUE(popup->listBoxVisible());
    // 6 is the length of "unpack", the last text written.
    EXPECT_EQ(editor.getCaretPosition(), 6) << "the caret after the name";
    popup->notifyKeyPressed(KP(KP::escapeKey));
    EXPECT_FALSE(popup->listBoxVisible());
}

TEST_F(AutoCompletionTest, TheWindowSizeFollowsTheRowsUntilTheUserResizesIt)
{
    std::vector<std::string> many;
    // Twelve names, "qa" to "ql".
    for (int i = 0; i < 12; i++)
        many.push_back("q" + std::string(1, static_cast<char>('a' + i)));
    struct Case {
        std::vector<std::string> names;
        const char *typed;
        int height; // content
    };
    // The heights fit 20 per counted row over a 67-pixel base: 7 × 20 + 67 = 207 and 8 × 20 + 67 =
    // 227. The row count is raised to 7 for the 5 rows of the first case and cut to 10 for the 15
    // rows of the last: 10 × 20 + 67 = 267.
    const std::vector<Case> cases = {
        {{"qa", "qb"}, "q", 207},                         // 3 headers + 2 rows, counted 7
        {{"qa", "qb", "qc", "qd", "qe"}, "q", 227},       // 8 rows
        {many, "q", 267},                                 // 15 rows, counted 10
    };
    for (const Case &c : cases) {
        actest::set_classes(c.names);
        editor.setText(c.typed, false);
        editor.setCaretPosition(editor.getTotalNumChars());
        popup->tryToComplete(false);
        ASSERT_TRUE(popup->listBoxVisible());
        ASSERT_NE(popup->getContentComponent(), nullptr);
        EXPECT_EQ(popup->getContentComponent()->getWidth(), 350);
        EXPECT_EQ(popup->getContentComponent()->getHeight(), c.height) << c.names.size() << " names";
        // The popup is always 20 taller than its content, the resizer strip.
        EXPECT_EQ(popup->getHeight(), c.height + 20) << "the resizer strip";
        EXPECT_EQ(AC::windowHSize, 0) << "the component's own size is not remembered";
    }
    // The user's resize: later popups keep it.
    popup->setSize(400, 300);
    EXPECT_EQ(AC::windowHSize, 400);
    EXPECT_EQ(AC::windowVSize, 280);
    // The list box is removed so that the next completion builds its content again, from the
    // stored size rather than from the rows.
    popup->removeListBox();
    actest::set_classes({"qa"});
    popup->tryToComplete(false);
    ASSERT_TRUE(popup->listBoxVisible());
    EXPECT_EQ(popup->getContentComponent()->getWidth(), 400);
    EXPECT_EQ(popup->getContentComponent()->getHeight(), 280);
}

TEST_F(AutoCompletionTest, NoResultsKeepTheLastOnesAndCloseThePopup)
{
    type("pa");
    ASSERT_TRUE(popup->listBoxVisible());
    // From here the owner answers no completions, so "pax" finds nothing.
    actest::data().answerNothing = true;
    type("x");
    EXPECT_FALSE(popup->listBoxVisible());
    // Section 0 still has pack and pak from the "pa" query, though the list is hidden.
    EXPECT_EQ(popup->getNumRowsForSection(AC::nameSection(0)), 2) << "the old results stay";
    editor.setText({}, false);
    popup->tryToComplete(true);
    EXPECT_FALSE(popup->listBoxVisible()) << "an empty text closes it";
}

TEST_F(AutoCompletionTest, AClickWritesTheNameAndShowsItsDescriptionWithALink)
{
    type("pa");
    ASSERT_TRUE(popup->listBoxVisible());
    // Row 0 of the name section is "unpack", as in the rows listed in
    // TwoLettersShowThreeSectionsAndFillInTheFirstName.
    popup->clickRow(AC::nameSection(1), 0);
    pump();
    EXPECT_EQ(editor.getText(), "unpack");
    EXPECT_EQ(popup->getDescriptionShown(), "About <o>unpack</o>.");
    MarkupComponent *markup = popup->getContent()->getMarkup();
    ASSERT_NE(markup, nullptr);
    ASSERT_EQ(markup->getLayout()->getNumLinks(), 1);
    // The link's href is the text the actant is sent when the link is used, as in the loop below.
    EXPECT_EQ(markup->getLayout()->getLink(0)->href, "object unpack");
    EXPECT_EQ(markup->getOwner(), autocompletion_actant());
    // The actant takes the link's text (and anything else) without harm.
    for (const char *text : {"object unpack", "object", "", "nothing here", "object 12"})
        object_method(autocompletion_actant(), gensym("action"), text);
    // Closed and opened again, the popup shows no selection and an empty pane, as a new one does
    // (the list and its pane are kept from one popup to the next).
    popup->getListBox()->selectRow(1);
    ASSERT_EQ(popup->getListBox()->getSelectedRow(), 1);
    editor.setText({}, false);
    popup->tryToComplete(true);
    ASSERT_FALSE(popup->listBoxVisible());
    editor.setText("pa", false); // no typed key: nothing but the popup clears them
    popup->tryToComplete(true);
    ASSERT_TRUE(popup->listBoxVisible());
    EXPECT_EQ(popup->getListBox()->getSelectedRow(), -1);
    ASSERT_NE(popup->getContent()->getMarkup(), nullptr);
    EXPECT_EQ(popup->getContent()->getMarkup()->getLayout()->getNumLinks(), 0);
    // An empty pane keeps the height kPaneHeight - 1.
    EXPECT_EQ(popup->getContent()->getMarkup()->getBounds().getHeight(), AutoCompletionContentComp::kPaneHeight - 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"# Text Completion", "pack|- digest of pack", "pak|- digest of pak",
                                                "# Name Matches", "unpack|- digest of unpack",
                                                "# Descriptions and Tags"}));
}

TEST_F(AutoCompletionTest, ArgumentsThenAttributesOfTheClass)
{
    type("pack ");
    ASSERT_EQ(popup->getMode(), 1);
    ASSERT_TRUE(popup->listBoxVisible());
    EXPECT_TRUE(popup->isSectionOpen(AC::argumentsSection()));
    EXPECT_FALSE(popup->isSectionOpen(AC::attributesSection()));
    // The header counts are the class's totals: 3 arguments and 40 attributes.
    EXPECT_EQ(rows(), (std::vector<std::string>{"# pack Arguments (3)", "count|(int)", "size|(int, required)",
                                                "untyped|", "# pack Attributes (40)"}));
    // "@" switches to attribute mode (2), which swaps which of the two sections is open.
    type("@");
    ASSERT_EQ(popup->getMode(), 2);
    EXPECT_FALSE(popup->isSectionOpen(AC::argumentsSection()));
    EXPECT_TRUE(popup->isSectionOpen(AC::attributesSection()));
    // An empty prefix after "@" marks all 40 attributes; "b" narrows them to 4, matching
    // regardless of case ("@Border").
    EXPECT_EQ(popup->getMarkedCount(), 40);
    type("b");
    EXPECT_EQ(popup->getMarkedCount(), 4);
    EXPECT_EQ(rows(), (std::vector<std::string>{"# pack Arguments (3)", "# pack Attributes (40)",
                                                "@bgcolor|(4 floats) - Colour", "@Border|(int) - Border width",
                                                "@bordercolor|(4 floats)", "@boxcolor|(4 floats) - Box"}));
    // With true, setText posts a change message, which pump delivers, so completion runs as for
    // typed keys.
    editor.setText("pack @t", true);
    pump();
    // Index 2 is the first item, after the two header rows.
    EXPECT_EQ(rows()[2], "@textcolor|(4 floats)") << "the digest TEXT_HERE is not shown";
    // The class information is asked once for the class.
    int asked = 0;
    for (const std::string &s : actest::data().asked)
        asked += s == "attrs pack";
    EXPECT_EQ(asked, 1);
    // Arguments: a click shows the description and leaves the text.
    editor.setText("pack 1", true);
    pump();
    popup->clickRow(AC::argumentsSection(), 1);
    EXPECT_EQ(popup->getDescriptionShown(), "The size of things.");
    EXPECT_EQ(editor.getText(), "pack 1");
}

TEST_F(AutoCompletionTest, AClickedAttributeReplacesTheWordBeingTyped)
{
    editor.setText("name 1 @b 2", false);
    // The caret sits right after "@b", inside the text, not at its end.
    editor.setCaretPosition(9);
    popup->tryToComplete(false);
    ASSERT_EQ(popup->getMode(), 2);
    ASSERT_TRUE(popup->listBoxVisible());
    popup->clickRow(AC::attributesSection(), 0);
    // Only the "@b" word is replaced; " 2" after it stays. The caret is 15: "name 1 " (7
    // characters) plus "@bgcolor" (8).
    EXPECT_EQ(editor.getText(), "name 1 @bgcolor 2");
    EXPECT_EQ(editor.getCaretPosition(), 15);
    EXPECT_EQ(popup->getDescriptionShown(), "The <o>background</o> colour.");
    popup->clickRow(AC::attributesSection(), 2);
    // Row 2 ("@bordercolor" in the "b" list of ArgumentsThenAttributesOfTheClass) has no
    // description, so the pane is emptied.
    EXPECT_EQ(popup->getDescriptionShown(), "") << "no description: an empty pane";
}

TEST_F(AutoCompletionTest, NoClassInformationClosesThePopup)
{
    // The owner now gives no class information, so argument mode finds nothing to show.
    actest::data().withInfo = false;
    type("pa");
    ASSERT_TRUE(popup->listBoxVisible());
    type(" ");
    EXPECT_EQ(popup->getMode(), 1);
    EXPECT_FALSE(popup->listBoxVisible());
    EXPECT_FALSE(popup->hasInfo());
}

TEST(AutoCompletionText, TheAttributeWordAndItsReplacement)
{
    using namespace autocompletion_text;
    struct Case {
        const char *text, *prefix, *given, *replaced;
        int caret;
    };
    // The word starting at the last '@' is replaced up to the next blank or tab, and the caret
    // lands after the given text: "name @" becomes "name @size" with the caret at 5 + 5 = 10. With
    // no '@', the given text is appended to the whole text ("name@x", caret 6).
    const std::vector<Case> cases = {
        {"name 1 @b 2", "b", "@bgcolor", "name 1 @bgcolor 2", 15},
        {"name @", "", "@size", "name @size", 10},
        {"name @a @bo", "bo", "@border", "name @a @border", 15},
        {"name", "", "@x", "name@x", 6},
        {"@", "", "@x", "@x", 2},
        {"n @b\tc", "b", "@bg", "n @bg\tc", 5},
        {"", "", "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(attribute_prefix(juce::String::fromUTF8(c.text)), juce::String::fromUTF8(c.prefix));
        const Replacement r = replace_attribute_word(juce::String::fromUTF8(c.text), juce::String::fromUTF8(c.given));
        EXPECT_EQ(r.text, juce::String::fromUTF8(c.replaced));
        EXPECT_EQ(r.caret, c.caret);
    }
    // The prefix test ignores case; an empty prefix always matches; a text shorter than the prefix
    // fails; a null text gives false.
    EXPECT_TRUE(begins_with_ignoring_case("Border", "bo"));
    EXPECT_TRUE(begins_with_ignoring_case("bgcolor", ""));
    EXPECT_FALSE(begins_with_ignoring_case("b", "bo"));
    EXPECT_FALSE(begins_with_ignoring_case(nullptr, "b"));
    // Offsets between characters and UTF-8 bytes stay inside the text, valid or not.
    const char bad[] = "a\xC3\xA9\xFF";
    // The four bytes hold three characters, the middle one two bytes long. Byte offset 3 is
    // therefore character 2, and an offset past the end is clamped to the character count, 3.
    EXPECT_EQ(index_of_utf8_offset("a\xC3\xA9z", 4, 3), 2);
    EXPECT_EQ(index_of_utf8_offset("a\xC3\xA9z", 4, 400), 3);
    // An offset inside a character counts from its start (cut there, the bytes are no UTF-8 and
    // were read a character a byte: five characters of a four-character text).
    EXPECT_EQ(index_of_utf8_offset("a\xC3\xA9z", 4, 2), 1);
    EXPECT_EQ(index_of_utf8_offset("\xC3\x83\xC3\xA9\xC3\xBF@", 7, 5), 2);
    // A negative offset is clamped to 0; on bytes that are not valid UTF-8 the result still stays
    // within the byte length.
    EXPECT_EQ(index_of_utf8_offset(bad, 4, -3), 0);
    EXPECT_LE(index_of_utf8_offset(bad, 4, 2), 4);
    // utf8_offset_of_index converts the other way: character 2 starts at byte 3; an index past the
    // end gives the byte length (2 for "ab"), and a negative one gives 0.
    EXPECT_EQ(utf8_offset_of_index(juce::String::fromUTF8("a\xC3\xA9z"), 2), 3u);
    EXPECT_EQ(utf8_offset_of_index(juce::String("ab"), 99), 2u);
    EXPECT_EQ(utf8_offset_of_index(juce::String("ab"), -1), 0u);
}

} // namespace autocompletion_test
