// An objects-by-category box and a reference list box in a patcher window under Xvfb (without a
// display the tests skip themselves), driven by mouse events given to the window's peer: a click
// on a header's triangle, clicks, an option-click and a double-click on rows, a drag from a row,
// and the window's picture before and after a section closes.
#include "jpatcherlib/browsers/lists/tests/lists_fixture.h"
#include "jpatcherlib/browsers/lists/tests/peer_window.h"
#include "tests/support/display_guard.h"

namespace lists_gui_test {

using namespace lists_test;

using browser_gui_test::runloop;

// Every class but Math's.
long accept_not_math(void *, t_symbol *name, t_symbol *, long, t_symbol *) { return name->name[0] != 'm'; }

class ListsGuiTest : public ListsTest, protected browser_gui_test::PeerWindow {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        ListsTest::SetUp();
    }
    void TearDown() override
    {
        close();
        if (gui)
            ListsTest::TearDown();
        runloop(10);
        gui.reset();
    }
    // A locked view of the patcher in its own window at (x, y).
    t_object *shown(int x, int y, int w, int h)
    {
        t_object *v = view();
        show(v, x, y, w, h);
        return v;
    }
    // A point of a list row (y in rows from the top), x pixels from the left.
    juce::Point<float> row(juce::Component *c, int r, float x = 60.f) const
    {
        return window->getLocalPoint(c, juce::Point<float>(x, r * kSectionRowHeight + kSectionRowHeight / 2.f));
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(ListsGuiTest, ClicksOnHeadersAndRowsOfBothBoxes)
{
    auto *x = reinterpret_cast<t_obc *>(box("@noxclass obc @patching_rect 10 10 260 280 @fontname Arial"));
    auto *r = reinterpret_cast<t_refbar *>(box("@noxclass refbar @patching_rect 290 10 240 160"));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(r, nullptr);
    shown(60, 60, 550, 300);
    ASSERT_NE(x->view, nullptr);
    ASSERT_NE(r->base.component, nullptr);
    object_method(x, S("performfilter"), M(accept_not_math), nullptr, nullptr, nullptr, nullptr);
    t_dictionary *d = sections_dictionary(
        {{"Messages", {{"bang", "output now"}, {"int", "a number"}, {"set", ""}}}, {"Attributes", {{"color", "the colour"}}}});
    object_method(r, S("dictionary_categories"), d);
    object_free(d);
    object_method(r, S("perform_filter_startswith"), _sym_nothing);
    listen(x);
    listen(r);
    ObjectsByCategoryComponent *oc = x->view;
    ListSectionsComponent *rc = r->base.component;
    ASSERT_TRUE(oc->isShowing());
    ASSERT_TRUE(rc->isShowing());
    const juce::Image before = picture();

    // Rows of the category list: Data header, d0..d2, Lists header, l0..l6.
    click(row(oc, 2));
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("d1"));
    EXPECT_EQ(count("iconaltclicked"), 0);
    click(row(oc, 5), true);
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("l0"));
    ASSERT_EQ(count("iconaltclicked"), 1);
    EXPECT_EQ(heard.back().data, S("l0"));
    mouse(row(oc, 6), false);
    mouse(row(oc, 6), true);
    mouse(row(oc, 6), false);
    mouse(row(oc, 6), true);
    mouse(row(oc, 6), false);
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("l1"));
    ASSERT_EQ(count("action"), 1);
    EXPECT_EQ(heard.back().data, S("makeone"));

    // The triangle of the Data header closes it; the click's row is the header.
    const long changed = count("countchanged");
    click(row(oc, 0, 8.f));
    EXPECT_FALSE(catinfo_array_find(&x->cats, S("Data"))->open);
    EXPECT_EQ(count("countchanged"), changed + 1);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("count"))), 7);

    // The reference list: a row click sets both attributes; its Attributes header closes.
    click(row(rc, 2));
    EXPECT_EQ(object_attr_getsym(r, S("selectedname")), S("int"));
    click(row(rc, 4, 8.f));
    EXPECT_FALSE(catinfo_list_find(r->categories, static_cast<long>(r->count), S("Attributes"))->open);
    const juce::Image after = picture();
    expect_reference_picture(before, data_folder() + "/lists_window_before.png");
    expect_reference_picture(after, data_folder() + "/lists_window_after.png");
}

TEST_F(ListsGuiTest, DragFromARowCarriesThatRowsRecord)
{
    auto *x = reinterpret_cast<t_obc *>(box("@noxclass obc @patching_rect 10 10 260 280"));
    ASSERT_NE(x, nullptr);
    shown(60, 60, 300, 300);
    object_method(x, S("performfilter"), M(accept_not_math), nullptr, nullptr, nullptr, nullptr);
    ObjectsByCategoryComponent *oc = x->view;
    ASSERT_NE(oc, nullptr);
    runloop(20);
    const auto from = row(oc, 3);
    mouse(from, false);
    mouse(from, true);
    for (int i = 1; i <= 6; i++)
        mouse(from + juce::Point<float>(0.f, 4.f * i), true);
    EXPECT_TRUE(window->isDragAndDropActive());
    const juce::String text = window->getCurrentDragDescription().toString();
    t_object *drag = jdrag_fromstring(text.toRawUTF8());
    ASSERT_NE(drag, nullptr) << text;
    EXPECT_EQ(jdrag_itemcount(drag), 1);
    EXPECT_EQ(jdrag_getobject(drag, 0), &catinfo_array_find(&x->cats, S("Data"))->objects[2]->ob);
    EXPECT_EQ(jdrag_matchdragrole(drag, S("object"), 0), 1);
    // Released over the list, which takes no drop; the drag's image window goes before the end.
    mouse(from + juce::Point<float>(0.f, 24.f), false);
    for (int waited = 0; waited < 2000 && window->isDragAndDropActive(); waited += 20)
        runloop(20);
    EXPECT_FALSE(window->isDragAndDropActive());
}

} // namespace lists_gui_test
