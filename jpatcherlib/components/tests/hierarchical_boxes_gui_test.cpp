// The sectioned list and table boxes in a real window on an X server (run under xvfb-run; without
// a display the tests skip themselves). Every click, key and wheel step is delivered through the
// window's peer: header clicks and double-clicks, Return and Delete, the mouse over cells, wheel
// scrolling by the application's multiplier, and the window before and after opening a section,
// compared with reference pictures in data/lists/.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/shell/preferences.h"
#include "jpatcherlib/components/HierarchicalListBox.h"
#include "jpatcherlib/components/HierarchicalTableListBox.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/components/tests/hierarchical_test_models.h"
#include "jpatcherlib/components/tests/lookandfeel_pictures.h"
#include "jpatcherlib/graphics/jinput.h"
#include "tests/support/display_guard.h"
#include "tests/support/ui/x_settle.h"
#include "tests/support/test_kernel.h"

namespace hierarchical_boxes_gui_test {

using namespace components_test;
using hierarchical_test::TestListModel;
using hierarchical_test::TestTableModel;

class HierarchicalBoxesGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        noxlookandfeel_install();
        preferences_setlong("setscrollbarmode", 1);
        jgraphics_setscrollmultiplier(1.f);
        listModel.sections = {{"Objects", 25, false}, {"Messages", 5, false}};
        tableModel.sections = {{"Parameters", 25, false}, {"Inlets", 3, false}};
        window = std::make_unique<HostWindow>("sections", juce::Rectangle<int>(40, 40, 600, 320));
        list = std::make_unique<HierarchicalListBox>("list", &listModel);
        table = std::make_unique<HierarchicalTableListBox>("table", &tableModel);
        table->getHeader().addColumn("Name", 1, 120);
        table->getHeader().addColumn("Value", 2, 90);
        table->getHeader().addColumn("Unit", 3, 90);
        list->setBounds(10, 10, 250, 300);
        table->setBounds(270, 10, 320, 300);
        window->addAndMakeVisible(*list);
        window->addAndMakeVisible(*table);
        // The display's pointer is where the last program on it left it: a window shown under it
        // gets a real enter there, late on a busy machine, that would add cells entered to what the
        // tests check. It waits beside the window, and the window's first events are handled.
        jmouse_setposition_global(10, 10);
        ASSERT_TRUE(x_settle()) << "the X server's events were not handled within 5 s";
        ASSERT_TRUE(window->showActive()) << "the test window did not become active";
        ASSERT_TRUE(x_settle()) << "the X server's events were not handled within 5 s";
        pump(50);
    }
    void TearDown() override
    {
        jgraphics_setscrollmultiplier(1.f);
        list.reset();
        table.reset();
        window.reset();
        if (gui)
            noxlookandfeel_uninstall();
        preferences_setlong("setscrollbarmode", 2);
        gui.reset();
    }

    // A press and release at `local` of `c` through the window's peer.
    void click(juce::Component &c, juce::Point<int> local)
    {
        const juce::Point<int> screen = c.localPointToGlobal(local);
        mouseAt(window.get(), screen, false);
        mouseAt(window.get(), screen, true);
        mouseAt(window.get(), screen, false);
        pump(20);
    }
    void doubleClick(juce::Component &c, juce::Point<int> local)
    {
        const juce::Point<int> screen = c.localPointToGlobal(local);
        mouseAt(window.get(), screen, false);
        for (int i = 0; i < 2; i++) {
            mouseAt(window.get(), screen, true);
            mouseAt(window.get(), screen, false);
        }
        pump(20);
    }
    // The move also puts the display's pointer there, and the server answers with a real motion
    // event; it is handled before the next move, else on a busy machine it comes after that move
    // and takes the mouse back to a cell it had left.
    void moveTo(juce::Component &c, juce::Point<int> local)
    {
        mouseAt(window.get(), c.localPointToGlobal(local), false);
        ASSERT_TRUE(x_settle()) << "the X server's events were not handled within 5 s";
        pump(10);
    }
    void key(juce::Component &target, const juce::KeyPress &k)
    {
        target.grabKeyboardFocus();
        ASSERT_TRUE(pumpUntil([&] { return target.hasKeyboardFocus(false); }, 3000));
        window->getPeer()->handleKeyPress(k);
        pump(20);
    }
    // The point in the middle of a list row, `x` from the row's left.
    juce::Point<int> listRow(int row, int x) { return {x, row * list->getRowHeight() + list->getRowHeight() / 2}; }
    // The header component of a table row (null when the row shows none).
    HTLBSectionHeaderComponent *tableHeader(int row)
    {
        return dynamic_cast<HTLBSectionHeaderComponent *>(table->getCellComponent(1, row));
    }
    juce::Image snapshot() { return window->createComponentSnapshot(window->getLocalBounds(), true, 1.f); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    TestListModel listModel;
    TestTableModel tableModel;
    std::unique_ptr<HostWindow> window;
    std::unique_ptr<HierarchicalListBox> list;
    std::unique_ptr<HierarchicalTableListBox> table;
};

TEST_F(HierarchicalBoxesGuiTest, ListHeaderClickOpensAndTogglesShowAll)
{
    EXPECT_EQ(list->getViewport()->getScrollBarThickness(), NoxLookAndFeel::installed()->getDefaultScrollbarWidth());
    ASSERT_EQ(list->getNumRows(), 2);
    click(*list, listRow(0, 10));
    EXPECT_TRUE(listModel.logged("setOpen Objects 1"));
    EXPECT_EQ(list->getNumRows(), 1 + 20 + 1);
    // Right of the threshold (0): show all.
    click(*list, listRow(0, 40));
    EXPECT_TRUE(listModel.logged("setShowsAll Objects 1"));
    EXPECT_EQ(list->getNumRows(), 1 + 25 + 1);
    click(*list, listRow(0, 10));
    EXPECT_TRUE(listModel.logged("setOpen Objects 0"));
    EXPECT_EQ(list->getNumRows(), 2);
    // An item click reaches the model in section terms.
    click(*list, listRow(1, 10));
    click(*list, listRow(2, 80));
    EXPECT_TRUE(listModel.logged("itemClicked Messages 0"));
}

TEST_F(HierarchicalBoxesGuiTest, TableHeaderComponentOpensAndTogglesShowAll)
{
    HTLBSectionHeaderComponent *header = tableHeader(0);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->getWidth(), table->getWidth());
    click(*header, {10, 10});
    EXPECT_TRUE(tableModel.logged("setOpen Parameters 1"));
    EXPECT_EQ(table->getNumRows(), 1 + 20 + 1);
    pump(50); // the new header component paints, which places its threshold
    header = tableHeader(0);
    ASSERT_NE(header, nullptr);
    const int threshold = header->getMoreOrLessThreshold();
    ASSERT_GT(threshold, 18);
    ASSERT_LT(threshold, header->getWidth());
    // Between the triangle and the show-more text: nothing.
    click(*header, {(18 + threshold) / 2, 10});
    EXPECT_TRUE(tableModel.linesStartingWith("setShowsAll").empty());
    click(*header, {threshold + 4, 10});
    EXPECT_TRUE(tableModel.logged("setShowsAll Parameters 1"));
    EXPECT_EQ(table->getNumRows(), 1 + 25 + 1);
}

TEST_F(HierarchicalBoxesGuiTest, DoubleClickTogglesOpen)
{
    // "Messages" (5 rows) shows no show-more text: single clicks right of the triangle do nothing.
    doubleClick(*list, listRow(1, 60));
    EXPECT_EQ(listModel.linesStartingWith("setOpen"), (std::vector<std::string>{"setOpen Messages 1"}));
    EXPECT_EQ(list->getNumRows(), 2 + 5);

    HTLBSectionHeaderComponent *header = tableHeader(1);
    ASSERT_NE(header, nullptr);
    doubleClick(*header, {60, 10});
    EXPECT_EQ(tableModel.linesStartingWith("setOpen"), (std::vector<std::string>{"setOpen Inlets 1"}));
    EXPECT_EQ(table->getNumRows(), 2 + 3);
}

TEST_F(HierarchicalBoxesGuiTest, ReturnOnAHeaderAndDeleteWithNothingSelected)
{
    table->selectRow(1);
    key(*table, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(tableModel.logged("return Inlets -1"));

    table->deselectAllRows();
    tableModel.log.clear();
    const juce::KeyPress del(juce::KeyPress::deleteKey);
    key(*table, del);
    EXPECT_EQ(tableModel.linesStartingWith("nothingSelected"),
              (std::vector<std::string>{"nothingSelected " + del.getTextDescription().toStdString()}));
    EXPECT_TRUE(tableModel.linesStartingWith("delete").empty());
}

// The mouse entering, moving in and leaving cells; rows whose section the model dropped (past the
// last section) call nothing.
TEST_F(HierarchicalBoxesGuiTest, MouseOverCells)
{
    tableModel.sections[1].open = true;
    table->updateContent(); // rows: 0 Parameters, 1 Inlets, 2-4 its items
    const int headerHeight = table->getHeaderHeight();
    auto cell = [&](int row, int x) { return juce::Point<int>(x, headerHeight + row * 20 + 10); };
    moveTo(*table, cell(2, 20));
    moveTo(*table, cell(2, 30));
    moveTo(*table, cell(2, 150));
    EXPECT_EQ(tableModel.linesStartingWith("entered"),
              (std::vector<std::string>{"entered Inlets 0 1", "entered Inlets 0 2"}));
    EXPECT_TRUE(tableModel.logged("moved Inlets 0 1"));
    EXPECT_TRUE(tableModel.logged("exited Inlets 0 1"));

    // The model drops "Inlets" without telling the box: its rows are past the last section now.
    tableModel.sections.pop_back();
    tableModel.log.clear();
    moveTo(*table, cell(3, 20));
    moveTo(*table, cell(3, 40));
    moveTo(*table, cell(4, 150));
    for (const std::string &line : tableModel.log)
        EXPECT_TRUE(line.rfind("entered", 0) != 0 && line.rfind("moved", 0) != 0 && line.rfind("exited", 0) != 0)
            << line;
}

TEST_F(HierarchicalBoxesGuiTest, WheelStepScrollsByTheMultiplier)
{
    listModel.sections = {{"Many", 200, true, true, true}};
    list->updateContent();
    auto *viewport = list->getViewport();
    ASSERT_TRUE(list->getVerticalScrollBar().isVisible());
    auto wheelOnce = [&]() {
        const juce::Point<int> screen = list->localPointToGlobal(listRow(3, 100));
        mouseAt(window.get(), screen, false);
        mouseAt(window.get(), screen + juce::Point<int>(1, 0), false);
        const int before = viewport->getViewPositionY();
        juce::MouseWheelDetails wheel{0.f, -0.25f, false, false, false};
        window->getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse,
                                            window->getLocalPoint(nullptr, screen).toFloat(),
                                            juce::Time::currentTimeMillis(), wheel);
        pump(20);
        return viewport->getViewPositionY() - before;
    };
    const int plain = wheelOnce();
    EXPECT_EQ(plain, 70); // 0.25 x 14 x one row of 20
    jgraphics_setscrollmultiplier(2.f);
    EXPECT_EQ(wheelOnce(), 2 * plain);
}

TEST_F(HierarchicalBoxesGuiTest, WindowBeforeAndAfterOpeningASection)
{
    pump(100);
    expect_data_picture(snapshot(), "lists", "window_closed");
    click(*list, listRow(1, 10));
    HTLBSectionHeaderComponent *header = tableHeader(1);
    ASSERT_NE(header, nullptr);
    click(*header, {10, 10});
    ASSERT_EQ(list->getNumRows(), 2 + 5);
    ASSERT_EQ(table->getNumRows(), 2 + 3);
    list->deselectAllRows();
    pump(100);
    expect_data_picture(snapshot(), "lists", "window_opened");
}

} // namespace hierarchical_boxes_gui_test
