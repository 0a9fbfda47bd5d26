// The sectioned list and table boxes and their models without a display: the models' defaults and
// texts, headers and rows painted into images (probed and compared with reference pictures in
// data/lists/; NOX_WRITE_REFERENCE_PICTURES=1 writes them), the cell components of header rows,
// components handed over for rows outside every section, rows of sections the model does not list,
// the keys offered to the model, and the area below the rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/HierarchicalListBox.h"
#include "jpatcherlib/components/HierarchicalTableListBox.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/tests/hierarchical_test_models.h"
#include "jpatcherlib/components/tests/lookandfeel_pictures.h"
#include "jpatcherlib/graphics/jinput.h"
#include "tests/support/scoped_translation.h"
#include "tests/support/test_kernel.h"

namespace hierarchical_boxes_test {

using hierarchical_test::TestListModel;
using hierarchical_test::TestSection;
using hierarchical_test::TestTableModel;
using juce::Colour;

// Each channel of `got` within `tolerance` levels of `want`.
::testing::AssertionResult near(Colour got, Colour want, int tolerance = 3)
{
    auto d = [](int a, int b) { return std::abs(a - b); };
    if (d(got.getRed(), want.getRed()) <= tolerance && d(got.getGreen(), want.getGreen()) <= tolerance &&
        d(got.getBlue(), want.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.toString() << ", want " << want.toString();
}

// The leftmost column of `image` in rows [y0, y1) whose pixel differs from `background` by more
// than a little, from x `from` on; -1 with none.
int firstInkColumn(const juce::Image &image, Colour background, int from, int y0, int y1)
{
    for (int x = from; x < image.getWidth(); x++)
        for (int y = y0; y < y1; y++)
            if (!near(image.getPixelAt(x, y), background, 40))
                return x;
    return -1;
}

class HierarchicalBoxesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        noxlookandfeel_install();
    }
    void TearDown() override { noxlookandfeel_uninstall(); }

    template <typename F>
    static juce::Image paint(int w, int h, F paint)
    {
        juce::Image image(juce::Image::ARGB, w, h, true);
        image.clear(image.getBounds(), juce::Colours::white);
        juce::Graphics g(image);
        paint(g);
        return image;
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(HierarchicalBoxesTest, ModelDefaults)
{
    HierarchicalListBoxModel list;
    HierarchicalTableListBoxModel table;
    int dummy = 0;
    void *s = &dummy;
    EXPECT_EQ(list.getNumSections(), 0);
    EXPECT_EQ(table.getNumSections(), 0);
    EXPECT_EQ(list.getSectionAtIndex(0), nullptr);
    EXPECT_EQ(table.getSectionAtIndex(0), nullptr);
    EXPECT_EQ(list.getSectionDefaultShowingItemCount(s), 20);
    EXPECT_EQ(table.getSectionDefaultShowingItemCount(s), 20);
    EXPECT_EQ(list.getRowHeight(), 20);
    EXPECT_EQ(table.getRowHeight(), 20);
    EXPECT_TRUE(list.getSelectionIsCircular());
    EXPECT_FALSE(list.getTopIsSelectable());
    EXPECT_TRUE(list.getSectionHeaderShowItemCount(s));
    EXPECT_EQ(list.getSectionHeaderBackgroundColour(s, false), juce::Colours::lightgrey);
    EXPECT_EQ(list.getSectionHeaderTextColour(s, false), juce::Colours::darkgrey);
    EXPECT_EQ(table.getSectionHeaderBackgroundColour(s, true), Colour(0xffe0e0e0));
    EXPECT_EQ(table.getSectionHeaderTextColour(s, true), Colour(0xff444444));
    for (bool selected : {false, true}) {
        EXPECT_EQ(list.getSectionItemTextColour(s, 0, selected), juce::Colours::black);
        EXPECT_EQ(table.getSectionItemTextColour(s, 0, selected), juce::Colours::black);
    }
    struct Background {
        int row;
        bool selected;
        Colour colour;
    } const backgrounds[] = {{0, false, juce::Colours::whitesmoke},
                             {1, false, juce::Colours::white},
                             {2, false, juce::Colours::whitesmoke},
                             {1, true, juce::Colours::lightblue}};
    for (const Background &b : backgrounds) {
        EXPECT_EQ(list.getSectionItemBackgroundColour(s, b.row, b.selected), b.colour) << b.row;
        EXPECT_EQ(table.getSectionItemBackgroundColour(s, b.row, b.selected), b.colour) << b.row;
    }
    for (const juce::Font &f : {list.getSectionHeaderFont(s), table.getSectionHeaderFont(s), list.getSectionItemFont(s, 0)}) {
        EXPECT_EQ(f.getTypefaceName(), "Arial");
        EXPECT_FLOAT_EQ(f.getHeight(), 13.f);
    }
    EXPECT_TRUE(list.getSectionHeaderFont(s).isBold());
    EXPECT_FALSE(list.getSectionItemFont(s, 0).isBold());
    bool top = false, bottom = false;
    table.getSectionHeaderOutline(top, bottom);
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
    juce::Image image;
    juce::String name = "x", secondary = "y";
    list.getSectionItem(s, 0, image, name, secondary);
    EXPECT_TRUE(name.isEmpty() && secondary.isEmpty() && !image.isValid());
}

TEST_F(HierarchicalBoxesTest, ExtraRowsAndShowMoreOrLess)
{
    TestListModel list;
    TestTableModel table;
    struct Case {
        int rows;
        int extra;
    } const cases[] = {{25, 5}, {20, 0}, {3, 0}};
    for (const Case &c : cases) {
        list.sections = {{"s", c.rows}};
        table.sections = {{"s", c.rows}};
        EXPECT_EQ(list.getNumExtraRowsForSection(list.at(0)), c.extra) << c.rows;
        EXPECT_EQ(table.getNumExtraRowsForSection(table.at(0)), c.extra) << c.rows;
        EXPECT_EQ(list.sectionShowsMoreOrLess(list.at(0)), c.extra > 0) << c.rows;
        EXPECT_EQ(table.sectionShowsMoreOrLess(table.at(0)), c.extra > 0) << c.rows;
    }
    // A default showing count of 0 never offers the toggle.
    struct ZeroCount : TestListModel {
        int getSectionDefaultShowingItemCount(void *) override { return 0; }
    } zero;
    zero.sections = {{"s", 25}};
    EXPECT_EQ(zero.getNumExtraRowsForSection(zero.at(0)), 0);
    EXPECT_FALSE(zero.sectionShowsMoreOrLess(zero.at(0)));
}

TEST_F(HierarchicalBoxesTest, ShowMoreTextsListTranslatedTableNot)
{
    TestListModel list;
    list.sections = {{"s", 25}};
    TestTableModel table;
    table.sections = {{"s", 25}};
    HierarchicalTableListBox box("table", &table);
    void *ls = list.at(0), *ts = table.at(0);

    EXPECT_EQ(list.getSectionHeaderShowMoreText(ls), "Show More");
    EXPECT_EQ(table.getSectionHeaderShowMoreText(ts), "Show 5 More");
    EXPECT_EQ(box.getNumRows(), 21);
    box.toggleMoreOrLess(ts);
    EXPECT_EQ(table.getSectionHeaderShowMoreText(ts), "Show First 20 Results");
    EXPECT_EQ(box.getNumRows(), 26);
    {
        ScopedTranslation fr("\"Show More\" \"Afficher plus\" \"Show Less\" \"Afficher moins\"\n"
                             "\"Show %d More\" \"Encore %d\" \"Show First %d Results\" \"Les %d premiers\"\n");
        ASSERT_TRUE(fr.active());
        EXPECT_EQ(list.getSectionHeaderShowMoreText(ls), "Afficher plus");
        list.sections[0].showsAll = true;
        EXPECT_EQ(list.getSectionHeaderShowMoreText(ls), "Afficher moins");
        EXPECT_EQ(table.getSectionHeaderShowMoreText(ts), "Show First 20 Results");
        box.toggleMoreOrLess(ts);
        EXPECT_EQ(table.getSectionHeaderShowMoreText(ts), "Show 5 More");
    }
    EXPECT_EQ(list.getSectionHeaderShowMoreText(ls), "Show Less");
    EXPECT_EQ(table.linesStartingWith("setShowsAll"), (std::vector<std::string>{"setShowsAll s 1", "setShowsAll s 0"}));
}

// A list header: the background, the closed and the open triangle at their vertices, the name with
// its row count from x 23, and the show-more text right-aligned when it fits.
TEST_F(HierarchicalBoxesTest, ListHeaderPainting)
{
    TestListModel model;
    model.sections = {{"Objects", 25, false}, {"Objects", 25, true}};
    HierarchicalListBox box("list", &model);
    ASSERT_EQ(box.getNumRows(), 1 + 1 + 20);
    const int w = 260, h = 20;
    const juce::Image closed = paint(w, h, [&](juce::Graphics &g) { box.paintListBoxItem(0, g, w, h, false); });
    const juce::Image open = paint(w, h, [&](juce::Graphics &g) { box.paintListBoxItem(1, g, w, h, false); });
    const Colour back = juce::Colours::lightgrey, ink = juce::Colours::darkgrey;
    EXPECT_TRUE(near(closed.getPixelAt(w - 2, 2), back));
    // Closed: (10, 5.5), (17, 10), (10, 14.5) points right.
    EXPECT_TRUE(near(closed.getPixelAt(11, 10), ink));
    EXPECT_TRUE(near(closed.getPixelAt(15, 10), ink, 20));
    EXPECT_TRUE(near(closed.getPixelAt(8, 10), back));
    EXPECT_TRUE(near(closed.getPixelAt(18, 10), back));
    // Open: (9, 6), (13.5, 14), (18, 6) points down.
    EXPECT_TRUE(near(open.getPixelAt(13, 7), ink));
    EXPECT_TRUE(near(open.getPixelAt(10, 7), ink, 60));
    EXPECT_TRUE(near(open.getPixelAt(10, 12), back));
    EXPECT_TRUE(near(open.getPixelAt(13, 15), back));
    // The name starts at 23; "Objects (25)" is followed by "Show More" at the right.
    const int first = firstInkColumn(closed, back, 19, 0, h);
    EXPECT_GE(first, 23);
    EXPECT_LE(first, 26);
    juce::Font font = model.getSectionHeaderFont(model.at(0));
    const int moreX = w - font.getStringWidth("Show More") - 5;
    EXPECT_EQ(firstInkColumn(closed, back, moreX - 4, 0, h), -1) << "a closed section shows no show-more text";
    const int more = firstInkColumn(open, back, 23 + font.getStringWidth("Objects (25)") + 2, 0, h);
    EXPECT_GE(more, moreX);
    EXPECT_LE(more, moreX + 3);
    expect_data_picture(closed, "lists", "list_header_closed");
    expect_data_picture(open, "lists", "list_header_open");
}

// Item rows: white smoke for row 0, white for row 1, light blue when selected; the bold name at 36.
TEST_F(HierarchicalBoxesTest, ListItemPainting)
{
    TestListModel model;
    model.sections = {{"Sec", 3, true, true}};
    HierarchicalListBox box("list", &model);
    const int w = 200, h = 20;
    const juce::Image rows = paint(w, 3 * h, [&](juce::Graphics &g) {
        for (int i = 0; i < 3; i++) {
            juce::Graphics::ScopedSaveState state(g);
            g.setOrigin(0, i * h);
            g.reduceClipRegion(0, 0, w, h);
            box.paintListBoxItem(1 + i, g, w, h, i == 2);
        }
    });
    EXPECT_TRUE(near(rows.getPixelAt(w - 2, 2), juce::Colours::whitesmoke));
    EXPECT_TRUE(near(rows.getPixelAt(w - 2, h + 2), juce::Colours::white));
    EXPECT_TRUE(near(rows.getPixelAt(w - 2, 2 * h + 2), juce::Colours::lightblue));
    for (int i = 0; i < 3; i++) {
        const Colour back = rows.getPixelAt(w - 2, i * h + 2);
        const int first = firstInkColumn(rows, back, 0, i * h, (i + 1) * h);
        EXPECT_GE(first, 36) << i;
        EXPECT_LE(first, 39) << i;
    }
    expect_data_picture(rows, "lists", "list_items");
}

// The table's header component: a vertical gradient grey 244 -> c -> 244, with the outline lines the
// model asks for in c, and its show-more threshold set by the paint.
TEST_F(HierarchicalBoxesTest, TableHeaderPainting)
{
    struct Outline : TestTableModel {
        void getSectionHeaderOutline(bool &top, bool &bottom) override
        {
            top = topLine;
            bottom = true;
        }
        bool topLine = true;
    } model;
    model.sections = {{"Parameters", 25}};
    HierarchicalTableListBox box("table", &model);
    box.setSize(300, 200);
    const int w = 300, h = 20;
    HTLBSectionHeaderComponent header(0, box, &model, model.at(0), false);
    header.setSize(w, h);
    const Colour c(0xffe0e0e0), edge(0xfff4f4f4);
    juce::Image both = paint(w, h, [&](juce::Graphics &g) { header.paint(g); });
    EXPECT_TRUE(near(both.getPixelAt(w - 3, 0), c));
    EXPECT_TRUE(near(both.getPixelAt(w - 3, h - 1), c));
    EXPECT_TRUE(near(both.getPixelAt(w - 3, h / 2), c, 4));
    const Colour quarter = both.getPixelAt(w - 3, h / 4);
    EXPECT_GT(quarter.getRed(), c.getRed() + 3);
    EXPECT_LT(quarter.getRed(), edge.getRed() - 3);
    const int threshold = header.getMoreOrLessThreshold();
    EXPECT_EQ(threshold, w - model.getSectionHeaderFont(model.at(0)).getStringWidth("Show 5 More") - 5);
    expect_data_picture(both, "lists", "table_header_outlined");

    model.topLine = false;
    model.sections[0].open = false;
    const juce::Image bottomOnly = paint(w, h, [&](juce::Graphics &g) { header.paint(g); });
    EXPECT_TRUE(near(bottomOnly.getPixelAt(w - 3, 0), edge));
    EXPECT_TRUE(near(bottomOnly.getPixelAt(w - 3, h - 1), c));
    EXPECT_EQ(header.getMoreOrLessThreshold(), w) << "no show-more text: no click toggles show-all";
    expect_data_picture(bottomOnly, "lists", "table_header_closed_bottom_line");
}

// A table whose header row gets exactly one component, in the first visible column, as wide as
// the box; the row's other cells have none of their own.
TEST_F(HierarchicalBoxesTest, HeaderRowGetsOneComponentAsWideAsTheBox)
{
    TestTableModel model;
    model.sections = {{"A", 2}, {"B", 2}};
    HierarchicalTableListBox box("table", &model);
    box.getHeader().addColumn("one", 1, 80);
    box.getHeader().addColumn("two", 2, 80);
    box.getHeader().addColumn("three", 3, 80);
    box.getHeader().setColumnVisible(1, false); // the first visible column is "two"
    box.setBounds(0, 0, 320, 200);
    box.setVisible(true);
    box.updateContent();
    for (int row : {0, 3}) {
        auto *header = dynamic_cast<HTLBSectionHeaderComponent *>(box.getCellComponent(2, row));
        ASSERT_NE(header, nullptr) << row;
        EXPECT_EQ(header->getWidth(), box.getWidth());
        EXPECT_EQ(header->getSection(), model.at(row == 0 ? 0 : 1));
        EXPECT_EQ(dynamic_cast<HTLBSectionHeaderComponent *>(box.getCellComponent(3, row)), nullptr);
        int headers = 0;
        juce::Component *rowComponent = header->getParentComponent();
        for (int i = 0; i < rowComponent->getNumChildComponents(); i++)
            headers += dynamic_cast<HTLBSectionHeaderComponent *>(rowComponent->getChildComponent(i)) != nullptr;
        EXPECT_EQ(headers, 1) << row;
    }
    EXPECT_EQ(dynamic_cast<HTLBSectionHeaderComponent *>(box.getCellComponent(2, 1)), nullptr);
    // Item rows asked the model for each visible column, header rows never.
    EXPECT_TRUE(model.logged("refreshCell A 0 2"));
    EXPECT_TRUE(model.logged("refreshCell B 1 3"));
    EXPECT_TRUE(model.linesStartingWith("refreshCell A -1").empty());
    EXPECT_TRUE(model.linesStartingWith("refreshCell A 0 1").empty());
}

// The components the toolkit hands back: a header's component refreshed as an item row goes before
// the model is asked; rows outside every section get none, and the one handed in is deleted (the
// list box used to drop it, and the table passed the model a null section).
TEST_F(HierarchicalBoxesTest, ComponentsHandedBackForOtherRows)
{
    struct Probe : TestTableModel {
        juce::Component::SafePointer<juce::Component> watched;
        bool goneWhenAsked = false;
        juce::Component *refreshComponentForSectionCell(void *s, int row, int columnId, bool selected,
                                                        juce::Component *existing) override
        {
            goneWhenAsked = watched == nullptr && existing == nullptr;
            return TestTableModel::refreshComponentForSectionCell(s, row, columnId, selected, existing);
        }
    } probe;
    probe.sections = {{"A", 2}};
    TestTableModel first;
    first.sections = probe.sections;
    HierarchicalTableListBox box("table", &first);
    box.getHeader().addColumn("one", 1, 80);
    ASSERT_EQ(box.getNumRows(), 3);
    box.setHierarchicalModel(&probe);
    auto *stale = new HTLBSectionHeaderComponent(1, box, &probe, probe.at(0), false);
    probe.watched = stale;
    EXPECT_EQ(box.refreshComponentForCell(1, 1, false, stale), nullptr);
    EXPECT_TRUE(probe.goneWhenAsked);
    EXPECT_EQ(probe.watched, nullptr);
    EXPECT_TRUE(probe.logged("refreshCell A 0 1"));

    // A table row outside every section.
    probe.log.clear();
    juce::Component::SafePointer<juce::Component> other = new juce::Component();
    EXPECT_EQ(box.refreshComponentForCell(7, 1, false, other.getComponent()), nullptr);
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(probe.log.empty()) << probe.log.front();

    // A list row past the last section.
    TestListModel listModel;
    listModel.sections = {{"A", 2}};
    HierarchicalListBox list("list", &listModel);
    juce::Component::SafePointer<juce::Component> handed = new juce::Component();
    EXPECT_EQ(list.refreshComponentForRow(9, false, handed.getComponent()), nullptr);
    EXPECT_EQ(handed, nullptr);
    // And a list header row.
    handed = new juce::Component();
    EXPECT_EQ(list.refreshComponentForRow(0, false, handed.getComponent()), nullptr);
    EXPECT_EQ(handed, nullptr);
}

// The object that is a box's model often owns the box and is half destroyed when the box goes: a box
// being destroyed asks its model nothing.
TEST_F(HierarchicalBoxesTest, DestroyingABoxAsksTheModelNothing)
{
    struct CountingList : TestListModel {
        int asked = 0;
        int getNumSections() override { return ++asked, TestListModel::getNumSections(); }
    } listModel;
    struct CountingTable : TestTableModel {
        int asked = 0;
        int getNumSections() override { return ++asked, TestTableModel::getNumSections(); }
    } tableModel;
    listModel.sections = {{"A", 2}};
    tableModel.sections = {{"A", 2}};
    auto list = std::make_unique<HierarchicalListBox>("list", &listModel);
    auto table = std::make_unique<HierarchicalTableListBox>("table", &tableModel);
    table->getHeader().addColumn("one", 1, 80);
    for (juce::ListBox *box : std::initializer_list<juce::ListBox *>{list.get(), table.get()}) {
        box->setBounds(0, 0, 200, 100);
        box->setVisible(true);
        box->updateContent();
    }
    listModel.asked = tableModel.asked = 0;
    list.reset();
    table.reset();
    EXPECT_EQ(listModel.asked, 0);
    EXPECT_EQ(tableModel.asked, 0);
}

// A section the model does not list maps to no row: selecting a row in it does nothing, and no row
// of it is selected, even with row 0 selected.
TEST_F(HierarchicalBoxesTest, UnlistedSectionsSelectNothing)
{
    TestTableModel model;
    model.sections = {{"A", 3}};
    HierarchicalTableListBox box("table", &model);
    box.setSize(300, 200);
    TestSection stranger{"stranger", 3};
    int row = 5;
    box.sectionAndRowToRow(&stranger, 0, row);
    EXPECT_EQ(row, -1);
    box.selectRowInSection(&stranger, 0, true, true);
    EXPECT_EQ(box.getNumSelectedRows(), 0);
    box.selectRow(0);
    EXPECT_FALSE(box.isRowSelectedInSection(&stranger, 0));
    EXPECT_FALSE(box.isRowSelectedInSection(&stranger, -1));
    EXPECT_TRUE(box.isRowSelectedInSection(model.at(0), -1));
    box.selectRowInSection(model.at(0), 1, true, true);
    EXPECT_TRUE(box.isRowSelected(2));
    juce::SparseSet<int> selected;
    void *section = nullptr;
    box.getSelectedRowsAndSection(selected, &section);
    EXPECT_EQ(section, model.at(0));
    EXPECT_TRUE(selected.contains(1));
    EXPECT_TRUE(model.logged("selected A 1"));
}

// Tooltips, drags and column widths asked in section terms; headers and rows outside every section
// ask nothing.
TEST_F(HierarchicalBoxesTest, TableQuestionsInSectionTerms)
{
    struct Answers : TestTableModel {
        juce::String getSectionCellTooltip(void *s, int row, int columnId) override
        {
            return juce::String(nameOf(s)) + " " + juce::String(row) + " " + juce::String(columnId);
        }
        juce::String getSectionDragSourceDescription(void *s, const juce::SparseSet<int> &rows) override
        {
            juce::String text(nameOf(s));
            for (int i = 0; i < rows.getNumRanges(); i++)
                text << " " << rows.getRange(i).getStart() << "-" << rows.getRange(i).getEnd();
            return text;
        }
        int getColumnAutoSizeWidthForSection(void *s, int columnId) override
        {
            return columnId == 1 ? (nameOf(s) == "A" ? 70 : 120) : -5;
        }
    } model;
    model.sections = {{"A", 3}, {"B", 3}}; // rows: 0 A, 1-3 its items, 4 B, 5-7 its items
    HierarchicalTableListBox box("table", &model);
    EXPECT_EQ(box.getCellTooltip(2, 3), "A 1 3");
    EXPECT_EQ(box.getCellTooltip(4, 3), "");
    EXPECT_EQ(box.getCellTooltip(40, 3), "");
    juce::SparseSet<int> rows;
    rows.addRange({6, 8});
    EXPECT_EQ(box.getDragSourceDescription(rows).toString(), "B 1-3");
    EXPECT_EQ(box.getColumnAutoSizeWidth(1), 120);
    EXPECT_EQ(box.getColumnAutoSizeWidth(2), 0);
}

TEST_F(HierarchicalBoxesTest, ScrollToSectionHeaderBringsItToTheTop)
{
    TestListModel model;
    model.sections = {{"A", 30, true, true, true}, {"B", 30, true, true, true}, {"C", 30, true, true, true}};
    HierarchicalListBox list("list", &model);
    list.setSize(200, 10 * 20);
    list.setVisible(true);
    list.updateContent();
    list.scrollToSectionHeader(model.at(1));
    EXPECT_EQ(list.getViewport()->getViewPositionY(), 31 * 20);
    list.scrollToSectionHeader(model.at(0));
    EXPECT_EQ(list.getViewport()->getViewPositionY(), 0);
    TestSection stranger{"stranger", 3};
    list.scrollToSectionHeader(&stranger); // not listed: stays
    EXPECT_EQ(list.getViewport()->getViewPositionY(), 0);
}

// The arrow keys: the table walks with its model's two flags, the list with its model's answers;
// navigation keys reach the model before the toolkit, and ignoreAllKeyPresses leaves every key.
TEST_F(HierarchicalBoxesTest, ArrowWalksAndKeysOfferedToTheModel)
{
    TestTableModel table;
    table.sections = {{"A", 2}, {"B", 2}};
    HierarchicalTableListBox box("table", &table);
    box.setSize(300, 200);
    box.selectRow(1);
    box.selectPrevious(); // the data view's flags: no wrap, no top
    EXPECT_EQ(box.getLastRowSelected(), 1);
    table.selectionIsCircular = true;
    box.selectPrevious();
    EXPECT_EQ(box.getLastRowSelected(), 5);
    box.selectRow(1);
    table.topIsSelectable = true;
    EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_EQ(box.getNumSelectedRows(), 0);
    EXPECT_TRUE(table.logged("topWasSelected"));
    table.ignoreKeys = true;
    box.selectRow(1);
    EXPECT_FALSE(box.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(box.getLastRowSelected(), 1);

    TestListModel listModel;
    listModel.sections = {{"A", 2}, {"B", 2}};
    HierarchicalListBox list("list", &listModel);
    list.setSize(200, 200);
    list.selectRow(2);
    EXPECT_TRUE(list.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(list.getLastRowSelected(), 4) << "the header of B is passed over";
    // A navigation key the model takes is not the toolkit's any more.
    listModel.handleKeys = true;
    EXPECT_TRUE(list.keyPressed(juce::KeyPress(juce::KeyPress::homeKey)));
    EXPECT_EQ(list.getLastRowSelected(), 4);
    listModel.handleKeys = false;
    EXPECT_TRUE(list.keyPressed(juce::KeyPress(juce::KeyPress::homeKey)));
    EXPECT_EQ(list.getLastRowSelected(), 0);
    // A key the toolkit does not handle ends at the model.
    listModel.log.clear();
    EXPECT_FALSE(list.keyPressed(juce::KeyPress('q')));
    const std::string q = juce::KeyPress('q').getTextDescription().toStdString();
    EXPECT_EQ(listModel.log, (std::vector<std::string>{"otherKey " + q + " 0"}));
}

// The area below the last row is painted through the model.
TEST_F(HierarchicalBoxesTest, AreaBelowTheRowsPaintedByTheModel)
{
    TestTableModel model;
    model.sections = {{"A", 2}};
    HierarchicalTableListBox box("table", &model);
    box.getHeader().addColumn("one", 1, 100);
    box.setBounds(0, 0, 200, 150);
    box.setVisible(true);
    box.updateContent();
    const juce::Image image = box.createComponentSnapshot(box.getLocalBounds(), true, 1.f);
    const int headerHeight = box.getHeaderHeight();
    const std::string expected = "paintBackground 0 " + std::to_string(headerHeight + 3 * 20) + " " +
                                 std::to_string(box.getViewport()->getMaximumVisibleWidth()) + " " +
                                 std::to_string(150 - headerHeight - 3 * 20);
    EXPECT_TRUE(model.logged(expected)) << expected;
    EXPECT_TRUE(near(image.getPixelAt(100, 140), Colour(0xffd0e8d0)));
}

TEST_F(HierarchicalBoxesTest, WheelStepsFollowTheMultiplier)
{
    TestListModel model;
    model.sections = {{"A", 40}};
    HierarchicalListBox list("list", &model);
    list.setSize(200, 100);
    EXPECT_EQ(list.getVerticalScrollBar().getSingleStepSize(), 20.0);
    jgraphics_setscrollmultiplier(2.5f);
    list.setSize(200, 120);
    EXPECT_EQ(list.getVerticalScrollBar().getSingleStepSize(), 50.0);
    jgraphics_setscrollmultiplier(0.f);
    list.applyWheelMultiplier();
    EXPECT_EQ(list.getVerticalScrollBar().getSingleStepSize(), 1.0);
    jgraphics_setscrollmultiplier(1.f);
}

} // namespace hierarchical_boxes_test
