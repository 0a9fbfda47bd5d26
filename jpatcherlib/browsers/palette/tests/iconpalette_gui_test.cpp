// An icon palette box in a patcher window under Xvfb (without a display the tests skip
// themselves), driven by mouse and key events given to the window's peer: clicks, an option-click
// and a double-click on icons, arrow keys, a click on a header's triangle, a drag from an icon,
// and the window's picture before and after a category closes.
#include "jpatcherlib/browsers/palette/tests/iconpalette_fixture.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/browsers/lists/tests/peer_window.h"
#include "tests/support/display_guard.h"
#include "tests/support/reference_picture.h"

namespace {

using namespace iconpalette_test;

using browser_gui_test::runloop;

class IconPaletteGuiTest : public IconPaletteTest, protected browser_gui_test::PeerWindow {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        IconPaletteTest::SetUp();
    }
    void TearDown() override
    {
        close();
        if (gui)
            IconPaletteTest::TearDown();
        runloop(10);
        gui.reset();
    }
    void key(int code)
    {
        auto *peer = window->getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleKeyPress(juce::KeyPress(code));
        runloop(5);
    }
    // The window point of the centre of icon (column, row) of the grid under header `h`.
    juce::Point<float> icon(t_iconpalette *x, int h, int column, int row)
    {
        juce::TreeViewItem *g = x->view->rootItem()->getSubItem(h)->getSubItem(0);
        const auto pos = g->getItemPosition(true);
        const juce::Point<float> inTree(pos.getX() + column * 68 + 34.f, pos.getY() + row * 54 + 25.f);
        return window->getLocalPoint(&x->view->treeView(), inTree);
    }
    juce::Point<float> triangle(t_iconpalette *x, int h)
    {
        const auto pos = x->view->rootItem()->getSubItem(h)->getItemPosition(true);
        return window->getLocalPoint(&x->view->treeView(), juce::Point<float>(12.f, pos.getY() + 11.f));
    }
    t_iconpalette *filled()
    {
        auto *x = reinterpret_cast<t_iconpalette *>(box("@noxclass iconpalette @patching_rect 10 10 260 330 @fontname Arial"));
        EXPECT_NE(x, nullptr);
        if (!x)
            return nullptr;
        show(view(), 60, 60, 280, 350);
        EXPECT_NE(x->view, nullptr);
        if (!x->view)
            return nullptr;
        refilter(x, &five);
        runloop(30);
        return x;
    }
    std::set<std::string> five = {"d0", "d2", "l0", "l1", "l2"};
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(IconPaletteGuiTest, ClicksKeysAndAHeadersTriangle)
{
    t_iconpalette *x = filled();
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(x->view->isShowing());
    listen(x);
    const juce::Image before = picture();

    // Data: d0 d2 in one row of three columns (212 pixels); Lists: l0 l1 l2.
    click(icon(x, 1, 1, 0));
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("l1"));
    EXPECT_EQ(count("iconaltclicked"), 0);
    click(icon(x, 0, 1, 0), true);
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("d2"));
    ASSERT_EQ(count("iconaltclicked"), 1);
    EXPECT_EQ(heard.back().data, S("d2"));
    const auto l0 = icon(x, 1, 0, 0);
    mouse(l0, false);
    mouse(l0, true);
    mouse(l0, false);
    mouse(l0, true);
    mouse(l0, false);
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("l0"));
    ASSERT_EQ(count("action"), 1);
    EXPECT_EQ(heard.back().data, S("makeone"));

    // Arrows: right to l1, left back to l0.
    x->view->grabKeyboardFocus();
    runloop(10);
    key(juce::KeyPress::rightKey);
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("l1"));
    key(juce::KeyPress::leftKey);
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("l0"));

    // The triangle of the Data header closes it.
    const long changed = count("countchanged");
    click(triangle(x, 0));
    EXPECT_FALSE(x->view->rootItem()->getSubItem(0)->isOpen());
    EXPECT_EQ(count("countchanged"), changed + 1);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("count"))), 3);
    const juce::Image after = picture();
    expect_reference_picture(before, palette_data() + "/iconpalette_window_before.png");
    expect_reference_picture(after, palette_data() + "/iconpalette_window_after.png");
}

TEST_F(IconPaletteGuiTest, DragFromAnIconCarriesTheBox)
{
    t_iconpalette *x = filled();
    ASSERT_NE(x, nullptr);
    const auto from = icon(x, 1, 1, 0);
    click(from);
    ASSERT_EQ(object_attr_getsym(x, S("selectedname")), S("l1"));
    mouse(from, true);
    for (int i = 1; i <= 6; i++)
        mouse(from + juce::Point<float>(0.f, 4.f * i), true);
    EXPECT_TRUE(window->isDragAndDropActive());
    const juce::String text = window->getCurrentDragDescription().toString();
    t_object *drag = jdrag_fromstring(text.toRawUTF8());
    ASSERT_NE(drag, nullptr) << text;
    EXPECT_EQ(jdrag_itemcount(drag), 1);
    EXPECT_EQ(jdrag_getobject(drag, 0), reinterpret_cast<t_object *>(x));
    t_symbol *name = nullptr;
    object_method(x, S("getname"), &name);
    EXPECT_EQ(name, S("l1"));
    mouse(from + juce::Point<float>(0.f, 24.f), false);
    for (int waited = 0; waited < 2000 && window->isDragAndDropActive(); waited += 20)
        runloop(20);
    EXPECT_FALSE(window->isDragAndDropActive());
}

} // namespace
