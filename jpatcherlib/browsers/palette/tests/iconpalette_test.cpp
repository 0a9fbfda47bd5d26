// The icon palette box, its view and its icons, without a display: messages and attributes, the
// category records of a filter result, the grid, selection and keys of the view, the layout, hit
// test and pictures of an icon.
#include <cmath>

#include <gtest/gtest.h>

#include "core/kernel/dictionary.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/palette/tests/iconpalette_fixture.h"
#include "tests/support/reference_picture.h"

namespace {

using namespace iconpalette_test;

TEST_F(IconPaletteTest, SizeAndParamsMessagesAndTheirAttributes)
{
    t_iconpalette *x = palette(false);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_new_typed(_sym_box, S("iconpalette"), 0, nullptr), nullptr) << "no dictionary, no box";
    // A new box starts with cells of 68 by 54 pixels, the size that the grid and layout tests
    // below lay out against.
    EXPECT_EQ(x->xsize, 68);
    EXPECT_EQ(x->ysize, 54);
    EXPECT_EQ(object_attr_getsym(x, S("dragrole")), S("object"));
    // Each case runs on the state the previous one left. Three numbers: {80, 60, 99} sets 80 by 60
    // and drops the third. {90} sets only the width and keeps the height of 60. {70.9} is cut to
    // 70. {0, 0} sets both to zero. An empty message then changes nothing.
    struct Case {
        std::vector<double> atoms;
        int xsize, ysize;
    } cases[] = {{{80, 60, 99}, 80, 60}, {{90}, 90, 60}, {{70.9}, 70, 60}, {{0, 0}, 0, 0}, {{}, 0, 0}};
    for (const Case &c : cases) {
        std::vector<t_atom> av(c.atoms.size());
        for (size_t i = 0; i < c.atoms.size(); i++)
            atom_setfloat(&av[i], c.atoms[i]);
        object_method_typed(x, S("size"), static_cast<long>(av.size()), av.data(), nullptr);
        EXPECT_EQ(x->xsize, c.xsize) << c.atoms.size();
        EXPECT_EQ(x->ysize, c.ysize) << c.atoms.size();
    }
    // The grid takes at least one pixel each way.
    EXPECT_EQ(iconpalette_cellwidth(x), 1);
    EXPECT_EQ(iconpalette_cellheight(x), 1);
    // The attributes write the same fields as the size message, so later reads of xsize and ysize
    // see either path.
    object_attr_setlong(x, S("xsize"), 50);
    object_attr_setlong(x, S("ysize"), 40);
    EXPECT_EQ(x->xsize, 50);
    EXPECT_EQ(x->ysize, 40);

    t_atom three[3];
    atom_setfloat(three, 0.5);
    atom_setfloat(three + 1, 0.3);
    atom_setfloat(three + 2, 0.2);
    // Only the first three parameters are given, and they fill iconsize, fontsize and horizmargin
    // in that order.
    object_method_typed(x, S("params"), 3, three, nullptr);
    // The parameters are one shared record for every palette, so the fixture resets it in SetUp
    // and TearDown to keep each test independent.
    const t_iconpalette_params &p = iconpalette_params();
    EXPECT_FLOAT_EQ(p.iconsize, 0.5f);
    EXPECT_FLOAT_EQ(p.fontsize, 0.3f);
    EXPECT_FLOAT_EQ(p.horizmargin, 0.2f);
    EXPECT_FLOAT_EQ(p.topmargin, 0.11f) << "the fourth and later keep their values";
    EXPECT_FLOAT_EQ(p.iconselectionborder, 0.09f);
}

// Zero and negative sizes must still give a usable grid, with one-pixel cells, several columns and
// no faults when painting.
TEST_F(IconPaletteTest, SizeZeroLaysOutWithOnePixelCells)
{
    t_iconpalette *x = palette();
    ASSERT_NE(x, nullptr);
    refilter(x);
    t_atom zero[2];
    atom_setlong(zero, 0);
    // A negative height is accepted by the message. The height check below shows that it also ends
    // up as one-pixel rows.
    atom_setlong(zero + 1, -5);
    object_method_typed(x, S("size"), 2, zero, nullptr);
    int columns = 0, rows = 0;
    grid(x, 0)->getIconGrid(columns, rows, iconpalette_cellwidth(x));
    EXPECT_GT(columns, 1);
    // A grid item is its rows times the cell height plus 8 pixels. With one-pixel cells that is
    // rows + 8, and the 54-pixel case below gives 3 × 54 + 8 = 170.
    EXPECT_EQ(grid(x, 0)->getItemHeight(), rows + 8);
    juce::Image im(juce::Image::ARGB, 300, 400, true);
    juce::Graphics g(im);
    x->view->paintEntireComponent(g, false); // no division by zero
}

// Each extreme value, including NaN and negatives, is tried alone, first on all seven parameters
// and then on the cell size, and the view is painted after each.
TEST_F(IconPaletteTest, HugeSizesAndParametersPaintWithoutFault)
{
    t_iconpalette *x = palette();
    ASSERT_NE(x, nullptr);
    refilter(x);
    // Lets the tree lay out its rows, so the grid items exist before they are selected and
    // painted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    const double values[] = {1e30, -1e30, 1e9, std::nan("")};
    for (double v : values) {
        std::vector<t_atom> av(7);
        for (t_atom &a : av)
            atom_setfloat(&a, v);
        object_method_typed(x, S("params"), 7, av.data(), nullptr);
        // A selected icon makes the paint also draw the selection border under the extreme
        // parameters.
        grid(x, 1)->selected = 1;
        juce::Image im(juce::Image::ARGB, 300, 400, true);
        juce::Graphics g(im);
        x->view->paintEntireComponent(g, false);
        // The defaults come back before the size is tried, so a fault can be traced to one
        // message.
        iconpalette_params() = t_iconpalette_params();
        t_atom size[2];
        atom_setfloat(size, v);
        atom_setfloat(size + 1, v);
        object_method_typed(x, S("size"), 2, size, nullptr);
        x->view->paintEntireComponent(g, false);
        // The cell goes back to 68 by 54 before the next value is tried.
        atom_setlong(size, 68);
        atom_setlong(size + 1, 54);
        object_method_typed(x, S("size"), 2, size, nullptr);
    }
}

TEST_F(IconPaletteTest, CategoriesFromFilterResults)
{
    t_iconpalette *x = palette();
    ASSERT_NE(x, nullptr);
    // A filter that accepts nothing leaves no categories and no items.
    object_method(x, S("performfilter"), M(accept_nothing), nullptr, nullptr, nullptr, nullptr);
    long n = -1;
    t_symbol **names = nullptr;
    object_method(x, S("getcategories"), &n, &names);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(itemcount(x), 0);

    // The lists fixture's prefix filter fills three categories, which come back sorted by name.
    refilter(x);
    object_method(x, S("getcategories"), &n, &names);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<t_symbol *>(names, names + n), (std::vector<t_symbol *>{S("Data"), S("Lists"), S("Math")}));
    // The array of names belongs to the caller, who frees it with sysmem_freeptr.
    sysmem_freeptr(names);
    EXPECT_EQ(itemcount(x), 47);

    // The records keep their flags by name across refilters; a new category starts open.
    catinfo_array_find(&x->cats, S("Lists"))->open = 0;
    catinfo_array_find(&x->cats, S("Lists"))->showsall = 0;
    std::set<std::string> some = {"l1", "d0"};
    refilter(x, &some);
    // Only l1 and d0 pass, so the Math record is dropped. When the full filter brings Math back,
    // it is a new record and starts open.
    ASSERT_EQ(x->cats.count, 2);
    EXPECT_EQ(catinfo_array_find(&x->cats, S("Lists"))->open, 0);
    EXPECT_EQ(catinfo_array_find(&x->cats, S("Lists"))->showsall, 0);
    EXPECT_EQ(catinfo_array_find(&x->cats, S("Data"))->open, 1);
    refilter(x);
    EXPECT_EQ(catinfo_array_find(&x->cats, S("Math"))->open, 1);
}

// An absent caption falls back to the action, and an absent action falls back to the name. The
// second case shows this: no caption with action "m1 4" gives the caption "m1 4". The picture name
// is kept as given, or null.
TEST_F(IconPaletteTest, ObjectRecordsTakeCaptionActionAndDigest)
{
    // Keys of the entry (null: absent), then the caption, action and digest expected.
    struct Case {
        const char *caption, *action, *digest, *pic;
        const char *wantcaption, *wantaction, *wantdigest;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "m1", "m1", ""},
        {nullptr, "m1 4", "d", nullptr, "m1 4", "m1 4", "d"},
        {"Emm", "m1 2", nullptr, nullptr, "Emm", "m1 2", ""},
        {"Emm", nullptr, nullptr, "a.svg", "Emm", "m1", ""},
    };
    for (const Case &c : cases) {
        t_dictionary *d = dictionary_new();
        dictionary_appendsym(d, S("name"), S("m1"));
        if (c.caption)
            dictionary_appendsym(d, S("palette_caption"), S(c.caption));
        if (c.action)
            dictionary_appendsym(d, S("palette_action"), S(c.action));
        if (c.digest)
            dictionary_appendsym(d, S("digest"), S(c.digest));
        if (c.pic)
            dictionary_appendsym(d, S("pic"), S(c.pic));
        // The record belongs to the caller. It is freed below together with its dictionary.
        t_objectinfo *r = iconpalette_makeobjectinfo(d);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->name, S("m1"));
        EXPECT_EQ(r->kind, S("object"));
        EXPECT_EQ(r->palette_caption, S(c.wantcaption)) << c.wantcaption;
        EXPECT_EQ(r->palette_action, S(c.wantaction)) << c.wantaction;
        EXPECT_EQ(r->digest, S(c.wantdigest));
        EXPECT_EQ(r->pic, c.pic ? S(c.pic) : nullptr);
        // A record carries the same "object" drag role as the box.
        EXPECT_EQ(object_attr_getsym(r, S("dragrole")), S("object"));
        object_free(r);
        object_free(d);
    }
}

TEST_F(IconPaletteTest, DisclosureNamesAndCount)
{
    t_iconpalette *x = palette();
    ASSERT_NE(x, nullptr);
    t_symbol *name = nullptr;
    object_method(x, S("getname"), &name);
    // Before any filter there is no selection, so getname reports _sym_nothing.
    EXPECT_EQ(name, _sym_nothing);
    refilter(x);
    listen(x);
    // Disclosing one category opens it and closes all others. The count then covers only the Lists
    // items, which is 7.
    object_method(x, S("disclosecategory"), S("Lists"));
    EXPECT_FALSE(header(x, 0)->isOpen());
    EXPECT_TRUE(header(x, 1)->isOpen());
    EXPECT_FALSE(header(x, 2)->isOpen());
    EXPECT_EQ(itemcount(x), 7);
    EXPECT_TRUE(count("countchanged") > 0);
    object_method(x, S("disclosecategory"), S("Nowhere"));
    EXPECT_EQ(itemcount(x), 0) << "an unknown name closes every category";
    // _sym_nothing opens every category again, which brings back all 47 items.
    object_method(x, S("disclosecategory"), _sym_nothing);
    EXPECT_EQ(itemcount(x), 47);
    // The drag and option-click messages are passed on to listeners, with their argument as the
    // notification's data.
    object_method(x, S("dragobjectcreated"), x);
    ASSERT_EQ(count("dragobjectcreated"), 1);
    EXPECT_EQ(heard.back().data, static_cast<void *>(x));
    object_method(x, S("iconaltclicked"), S("m04"));
    ASSERT_EQ(count("iconaltclicked"), 1);
    EXPECT_EQ(heard.back().data, S("m04"));

    // A category closed in one view is closed in the next, of any palette.
    object_method(x, S("disclosecategory"), S("Math"));
    // Dropping the view leaves the box with no view, yet the next palette's view still shows Math
    // open and Data closed. The disclosure is kept outside any single box.
    object_method(x, S("freepatcherview"), nullptr);
    EXPECT_EQ(x->view, nullptr);
    t_iconpalette *y = palette();
    ASSERT_NE(y, nullptr);
    refilter(y);
    EXPECT_FALSE(header(y, 0)->isOpen());
    EXPECT_TRUE(header(y, 2)->isOpen());
}

// The component is kept alive in a unique_ptr after the box is freed. Its grid, clicks, paint and
// count must then work without touching the box.
TEST_F(IconPaletteTest, BoxFreedBeforeItsViewLeavesTheViewEmpty)
{
    t_iconpalette *x = palette();
    ASSERT_NE(x, nullptr);
    refilter(x);
    ContainedComponent *c = x->view;
    // The patcher view keeps the component until it goes; the box goes first here.
    c->getParentComponent()->removeChildComponent(c);
    std::unique_ptr<ContainedComponent> kept(c);
    PaletteItem *g = grid(x, 0);
    object_free(x);
    // With no box there are no rows, so only the 8-pixel padding remains.
    EXPECT_EQ(g->getItemHeight(), 8);
    g->clickAt({10, 10}, false);
    EXPECT_EQ(g->selected, -1) << "no cell to hit";
    juce::Image im(juce::Image::ARGB, 300, 400, true);
    juce::Graphics gr(im);
    kept->paintEntireComponent(gr, false);
    // The result is ignored. The call only has to run without touching the freed box.
    kept->getItemCount();
}

TEST_F(IconPaletteTest, HeadersOfNamesDifferingInCaseAreSeparate)
{
    t_iconpalette *x = palette();
    ASSERT_NE(x, nullptr);
    // The headers are added by hand, with no filter, so that two names differ only in case.
    x->view->rootItem()->clearSubItems();
    x->view->rootItem()->addSubItem(new ContainerItem("Math", x, &x->view->treeView()));
    x->view->rootItem()->addSubItem(new ContainerItem("math", x, &x->view->treeView()));
    // Disclosure matches names exactly, so only the lowercase header opens.
    x->view->discloseOnlySection("math");
    EXPECT_FALSE(header(x, 0)->isOpen());
    EXPECT_TRUE(header(x, 1)->isOpen());
}

TEST_F(IconPaletteTest, GridSelectionClicksAndKeys)
{
    t_iconpalette *x = palette();
    ASSERT_NE(x, nullptr);
    std::set<std::string> five = {"l0", "l1", "l2", "l3", "l4"};
    // The grid is 150 pixels wide: the component adds the two indents (24 each).
    x->view->setSize(150 + 48, 400);
    refilter(x, &five);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20); // the tree lays out its rows
    // The component's two 24-pixel indents leave a grid 150 pixels wide.
    PaletteItem *g = grid(x, 0);
    ASSERT_EQ(g->getItemPosition(false).getWidth(), 150);
    int columns = 0, rows = 0;
    // 150 / 68 gives 2 whole columns, and 5 icons in 2 columns need 3 rows. The height is 3 × 54 +
    // 8 = 170.
    g->getIconGrid(columns, rows, 68);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(g->getItemHeight(), 170);
    // A cell wider than the grid still gets one column, so the 5 icons take 5 rows.
    g->getIconGrid(columns, rows, 151);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(rows, 5);

    // The table shows the directions: 1 up, 2 down, 3 left, 4 right. With no selection, up picks
    // the last icon and down the first. Down from 3 would reach 5, which does not exist, so it
    // lands on the last icon, 4. Up from the first row and down from the last report unused,
    // leaving the key to the tree. Left and right report used even at an edge.
    struct Move {
        int from, direction;
        bool used;
        int to;
    } moves[] = {
        {-1, 1, true, 4}, {-1, 2, true, 0}, {-1, 3, true, -1}, {1, 4, true, 1}, {4, 4, true, 4}, {2, 3, true, 2},
        {3, 3, true, 2},  {0, 4, true, 1},  {3, 2, true, 4},   {4, 2, false, 4}, {1, 1, false, 1}, {3, 1, true, 1},
    };
    for (const Move &m : moves) {
        g->selected = m.from;
        EXPECT_EQ(g->moveSelection(m.direction), m.used) << m.from << " " << m.direction;
        EXPECT_EQ(g->selected, m.to) << m.from << " " << m.direction;
    }
    g->selected = 3;
    // selectionChanged publishes the selected icon's name as the box's selectedname.
    g->selectionChanged();
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("l3"));

    // The keys through the view: down in the last row goes to the tree, which has no row below.
    g->setSelected(true, true);
    g->selected = 0;
    // From the first row, down stays in the grid: 0 + 2 columns = 2.
    EXPECT_TRUE(x->view->keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(g->selected, 2);

    // Clicks: on the caption selects, in the label band or right of the last column clears.
    PaletteIcon &icon = *g->category->icons[1];
    juce::Rectangle<float> ir, cr;
    float ib, cb;
    // This is the second column's cell at x 68. The last argument true clips the caption to the
    // cell, while false lets it run its full width.
    icon.makeRects(68, 0, 68, 54, ir, cr, ib, cb, true);
    listen(x);
    // The caption reaches below its cell (49.58 + 12.69 > 54): click its top part.
    const juce::Point<int> onCaption(juce::roundToInt(cr.getCentreX()), 51);
    // The second argument marks an option-click, which also sends iconaltclicked.
    g->clickAt(onCaption, true);
    EXPECT_EQ(g->selected, 1);
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("l1"));
    EXPECT_TRUE(count("iconaltclicked") == 1);
    g->doubleClickAt(onCaption);
    EXPECT_TRUE(count("action") == 1);
    // Two columns end at x 136, so x 137 lies right of the last column.
    g->clickAt({137, 10}, false);
    EXPECT_EQ(g->selected, -1);
    g->clickAt(ir.getCentre().toInt(), false);
    EXPECT_EQ(g->selected, 1);
    g->clickAt({100, static_cast<int>(ir.getBottom() + 1.f)}, false);
    EXPECT_EQ(g->selected, -1) << "the band between picture and caption hits nothing";

    // Down on a selected open header moves into its grid and selects the first icon; up from the
    // first row goes back to the header.
    header(x, 0)->setSelected(true, true);
    g->selected = -1;
    EXPECT_TRUE(x->view->keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_TRUE(g->isSelected());
    EXPECT_EQ(g->selected, 0);
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("l0"));
    EXPECT_TRUE(x->view->keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_TRUE(header(x, 0)->isSelected());
    // A key the view does not handle returns false, so it can pass on.
    EXPECT_FALSE(x->view->keyPressed(juce::KeyPress('a')));

    // A selected header clears the highlights and keeps the name.
    g->setSelected(true, true);
    g->selected = 1;
    g->selectionChanged();
    header(x, 0)->setSelected(true, true);
    EXPECT_EQ(g->selected, -1);
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("l1"));
}

// A new record with no picture gets the default newobj.svg. The icon is 0.61 of the cell width and
// centred: (68 − 41.48) / 2 = 13.26. Its top is 0.11 × 54 = 5.94, the topmargin default.
TEST_F(IconPaletteTest, IconLayoutWithTheInitialParameters)
{
    t_objectinfo *r = iconpalette_objectinfo_new();
    r->palette_caption = S("a caption much wider than any cell can hold");
    r->palette_action = S("act");
    PaletteIcon icon(r);
    EXPECT_EQ(r->pic, S("newobj.svg"));
    juce::Rectangle<float> ir, cr;
    float ib = 0, cb = 0;
    icon.makeRects(0, 0, 68, 54, ir, cr, ib, cb, true);
    EXPECT_NEAR(ir.getWidth(), 41.48, 0.005);
    EXPECT_NEAR(ir.getX(), 13.26, 0.005);
    EXPECT_NEAR(ir.getY(), 5.94, 0.005);
    EXPECT_NEAR(cr.getHeight(), 12.69, 0.005);
    EXPECT_NEAR(cr.getY(), 49.58, 0.005);
    // Both borders are fractions of the cell width: 6.12 / 68 = 0.09, which is the default
    // iconselectionborder, and 4.08 / 68 = 0.06.
    EXPECT_NEAR(ib * 68, 6.12, 0.005);
    EXPECT_NEAR(cb * 68, 4.08, 0.005);
    EXPECT_NEAR(cr.getWidth(), 0.95 * 68, 0.01);
    // The cell is moved by 10 across, so the picture moves by the same amount: 13.26 + 10 = 23.26.
    icon.makeRects(10, 20, 68, 54, ir, cr, ib, cb, false);
    EXPECT_GT(cr.getWidth(), 68.f) << "selected: the whole caption";
    EXPECT_NEAR(ir.getX(), 23.26, 0.005);
    object_free(r);
}

TEST_F(IconPaletteTest, PicturesAreLoadedOnceAndDamagedOrMissingOnesShowTheDefault)
{
    auto make = [](const char *pic) {
        t_objectinfo *r = iconpalette_objectinfo_new();
        r->pic = pic ? S(pic) : nullptr;
        r->palette_caption = r->palette_action = S("x");
        return r;
    };
    t_objectinfo *a1 = make("a.svg"), *a2 = make("a.svg"), *cut = make("cut.png"), *gone = make("gone.svg");
    const long before = paletteicon_loadcount_internal();
    // Two icons naming the same picture share one drawing, loaded once.
    PaletteIcon i1(a1), i2(a2);
    EXPECT_EQ(paletteicon_loadcount_internal(), before + 1);
    EXPECT_NE(i1.drawing, nullptr);
    EXPECT_EQ(i1.drawing, i2.drawing);
    PaletteIcon d(make(nullptr));
    ASSERT_NE(d.drawing, nullptr);
    PaletteIcon c(cut);
    EXPECT_EQ(c.drawing, d.drawing) << "a damaged picture shows the default";
    // A missing picture gives the default, but outside a search pass the miss is not remembered.
    PaletteIcon g1(gone);
    EXPECT_EQ(g1.drawing, d.drawing);
    // A missing picture is searched again: once it is there, it loads.
    copy(source_data("jpatcherlib/browsers/palette/tests/data/b.svg"), root + "/pictures/gone.svg");
    PaletteIcon g2(gone);
    EXPECT_NE(g2.drawing, d.drawing);
    EXPECT_NE(g2.drawing, nullptr);
    // The drag picture is the unselected cell.
    const juce::Image im = i1.getImage(68, 54);
    EXPECT_EQ(im.getWidth(), 68);
    EXPECT_EQ(im.getHeight(), 54);
    for (t_objectinfo *r : {a1, a2, cut, gone})
        object_free(r);
}

TEST_F(IconPaletteTest, ARebuildSearchesAMissingPictureOnceAndTheNextRebuildAgain)
{
    t_objectinfo *late = iconpalette_objectinfo_new();
    late->pic = S("late.svg");
    late->palette_caption = late->palette_action = S("x");
    // Made outside any pass, this icon gives the default drawing that the checks below compare
    // against.
    PaletteIcon fallback(late);
    const t_paletteicon_drawing *standard = fallback.drawing;
    ASSERT_NE(standard, nullptr);
    {
        // Inside a pass, each name found missing is remembered, and a nested pass does not clear
        // the outer pass's misses when it ends.
        PictureSearchPass pass;
        PaletteIcon first(late);
        EXPECT_EQ(first.drawing, standard);
        copy(source_data("jpatcherlib/browsers/palette/tests/data/b.svg"), root + "/pictures/late.svg");
        PaletteIcon second(late);
        EXPECT_EQ(second.drawing, standard) << "a name found missing is not searched again in the same rebuild";
        {
            PictureSearchPass inner;
        }
        PaletteIcon third(late);
        EXPECT_EQ(third.drawing, standard) << "an inner pass ending keeps the outer one's misses";
    }
    // Once the outer pass has ended, the name is searched again and the picture added meanwhile is
    // found.
    PaletteIcon next(late);
    EXPECT_NE(next.drawing, standard) << "the next rebuild finds the picture added meanwhile";
    EXPECT_NE(next.drawing, nullptr);
    object_free(late);
}

// Data is closed. The Lists grid has a selected icon whose caption is drawn whole and an
// unselected one whose caption is cut. The result is compared with a stored picture.
TEST_F(IconPaletteTest, HeadersAndGridPaintedHeadlessMatchTheirPicture)
{
    t_iconpalette *x = palette();
    ASSERT_NE(x, nullptr);
    x->view->setSize(260, 300);
    std::set<std::string> some = {"d0", "d1", "l0", "l1", "l2", "l3", "l4"};
    refilter(x, &some);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // Only Data and Lists names pass the filter, so there are two headers.
    ASSERT_EQ(x->view->rootItem()->getNumSubItems(), 2);
    // Lists: a selected icon with a caption wider than its cell, and an unselected one cut.
    PaletteItem *lists = grid(x, 1);
    lists->category->icons[1]->caption = "a caption wider than a cell";
    lists->category->icons[3]->caption = "another caption wider than a cell";
    lists->selected = 1;
    header(x, 0)->setOpen(false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    juce::Image image(juce::Image::ARGB, 260, 300, true);
    {
        juce::Graphics g(image);
        // The image is first filled with white, so the picture is compared on an opaque
        // background.
        g.fillAll(juce::Colours::white);
        x->view->paintEntireComponent(g, true);
    }
    expect_reference_picture(image, palette_data() + "/iconpalette_view.png");
}

} // namespace
