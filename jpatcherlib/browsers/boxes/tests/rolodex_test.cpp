// The rolodex box in a patcher with a real patcher view, without a display: the choice under the
// pointer, the "int" message, the "selectedtab" attribute and its notifications, and the painting.
#include "core/kernel/attr_typed.h"
#include "jpatcherlib/browsers/boxes/tests/boxes_fixture.h"

namespace rolodex_test {

using namespace boxes_test;

class RolodexTest : public BoxesTest {
protected:
    // A rolodex box shown in the view, its component w × h.
    t_rolodex *rolodex(int w = 30, int h = 280, const char *attrs = "")
    {
        t_object *o = box((std::string("@noxclass rolodex @patching_rect 10 10 40 300 ") + attrs).c_str());
        EXPECT_NE(o, nullptr);
        if (!o)
            return nullptr;
        auto *x = reinterpret_cast<t_rolodex *>(o);
        if (views.empty())
            view();
        EXPECT_NE(x->component, nullptr) << "the view asked for the component";
        if (x->component)
            x->component->setSize(w, h);
        return x;
    }
    static juce::Image painted(RolodexComponent *c)
    {
        juce::Image image(juce::Image::ARGB, c->getWidth(), c->getHeight(), true);
        juce::Graphics g(image);
        c->paint(g);
        return image;
    }
    // A mouse event at (5, y) on the component, as the toolkit would deliver it.
    static juce::MouseEvent at(juce::Component *c, float y)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {5.f, y}, {}, 0.f, 0.f, 0.f, 0.f, 0.f, c, c,
                                juce::Time(), {5.f, y}, juce::Time(), 1, false);
    }
    // The darkest red level in a band of rows (the letters are grey, drawn antialiased).
    static int darkest(const juce::Image &im, int y0, int y1)
    {
        int d = 255;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < im.getWidth(); x++)
                if (im.getPixelAt(x, y).getAlpha() == 255)
                    d = std::min(d, static_cast<int>(im.getPixelAt(x, y).getRed()));
        return d;
    }
    // Whether a band of rows holds a pixel of exactly that colour.
    static bool has(const juce::Image &im, int y0, int y1, juce::Colour want)
    {
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < im.getWidth(); x++)
                if (im.getPixelAt(x, y) == want)
                    return true;
        return false;
    }
};

TEST_F(RolodexTest, BoxTextWithoutDictionaryMakesNoBoxAndDefaults)
{
    EXPECT_EQ(object_new_typed(_sym_box, S("rolodex"), 0, nullptr), nullptr);
    t_object *o = box("@noxclass rolodex");
    ASSERT_NE(o, nullptr);
    t_rect r = {1., 1., 1., 1.};
    object_attr_getdouble_array(o, S("patching_rect"), 4, &r.x);
    EXPECT_EQ(r.width, 100.);
    EXPECT_EQ(r.height, 100.);
    EXPECT_EQ(object_attr_getlong(o, S("selectedtab")), 0);
}

TEST_F(RolodexTest, PointerPositionChoosesTheNearestTab)
{
    t_rolodex *x = rolodex();
    ASSERT_TRUE(x && x->component);
    EXPECT_EQ(x->component->getTabHeight(), 10.f);
    const struct {
        float y;
        int tab;
    } cases[] = {{4.f, 0}, {6.f, 1}, {5.f, 0}, {15.f, 2}, {25.f, 2}, {275.f, 28}, {-6.f, -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(x->component->tabAt(c.y), c.tab) << "y " << c.y;
        x->component->mouseDown(at(x->component, c.y));
        EXPECT_EQ(object_attr_getlong(x, S("selectedtab")), c.tab) << "press at y " << c.y;
    }
    // A drag and the release choose as the press does.
    x->component->mouseDrag(at(x->component, 61.f));
    EXPECT_EQ(object_attr_getlong(x, S("selectedtab")), 6);
    x->component->mouseUp(at(x->component, 70.f));
    EXPECT_EQ(object_attr_getlong(x, S("selectedtab")), 7);
    x->component->setSize(30, 0);
    EXPECT_EQ(x->component->getTabHeight(), 0.f);
    EXPECT_EQ(x->component->tabAt(5.f), x->component->getSelectedTab()) << "no strip, no choice";
}

TEST_F(RolodexTest, ChoosingSetsTheAttributeAndNotifiesOncePerChange)
{
    t_rolodex *x = rolodex();
    ASSERT_TRUE(x && x->component);
    listen(&x->box.b_ob);
    x->component->setSelectedTab(0);
    EXPECT_EQ(count("attr_modified"), 0) << "the selected tab again";
    object_method(x, S("int"), reinterpret_cast<void *>(static_cast<t_atom_long>(27)));
    EXPECT_EQ(x->component->getSelectedTab(), 27);
    EXPECT_EQ(object_attr_getlong(x, S("selectedtab")), 27);
    EXPECT_EQ(count("attr_modified"), 1);
    x->component->setSelectedTab(27);
    EXPECT_EQ(count("attr_modified"), 1);
    t_atom a;
    atom_setlong(&a, 99);
    object_method_typed(x, S("int"), 1, &a, nullptr);
    EXPECT_EQ(object_attr_getlong(x, S("selectedtab")), 99);
    EXPECT_EQ(count("attr_modified"), 2);
    atom_setlong(&a, 1LL << 40);
    object_method_typed(x, S("int"), 1, &a, nullptr);
    EXPECT_EQ(object_attr_getlong(x, S("selectedtab")), 2147483647) << "kept in the int range";
}

TEST_F(RolodexTest, IntWithoutComponentAndAttributeWithoutComponentChangeNothing)
{
    t_object *o = box("@noxclass rolodex @selectedtab 5");
    ASSERT_NE(o, nullptr);
    auto *x = reinterpret_cast<t_rolodex *>(o);
    EXPECT_EQ(x->selectedtab, 5);
    t_atom a;
    atom_setlong(&a, 3);
    object_method_typed(x, S("int"), 1, &a, nullptr);
    EXPECT_EQ(x->selectedtab, 5) << "no view yet";
    view();
    ASSERT_NE(x->component, nullptr);
    EXPECT_EQ(x->component->getSelectedTab(), 0) << "the attribute does not reach a later component";
    // The view's box component goes with the component; "int" touches nothing then.
    pvtest::canvas(views[0])->boxnotify_free(o);
    EXPECT_EQ(x->component, nullptr);
    object_method_typed(x, S("int"), 1, &a, nullptr);
    EXPECT_EQ(x->selectedtab, 5);
}

TEST_F(RolodexTest, PaintingTheSelectedTabAndTheLetters)
{
    t_rolodex *x = rolodex(30, 280);
    ASSERT_TRUE(x && x->component);
    RolodexComponent *c = x->component;
    c->setSelectedTab(3); // "C", rows 30 to 40
    juce::Image im = painted(c);
    EXPECT_LE(darkest(im, 30, 40), 60) << "the selected letter in (30, 30, 30) on the tab";
    EXPECT_FALSE(has(im, 30, 40, juce::Colour(180, 180, 180)));
    EXPECT_TRUE(has(im, 50, 60, juce::Colour(180, 180, 180))) << "another letter";
    EXPECT_FALSE(has(im, 0, 280, juce::Colours::white));
    // The gradient: light at the left, 163 from the middle of w + 8 on; the tab spans the row
    // (10 high, lower than the font height + 4).
    const juce::Colour left = im.getPixelAt(0, 35), right = im.getPixelAt(26, 35);
    EXPECT_GT(left.getRed(), 225);
    EXPECT_EQ(right.getRed(), 163);
    EXPECT_EQ(im.getPixelAt(14, 30).getAlpha(), 255) << "the tab's top is the row's top";
    EXPECT_EQ(im.getPixelAt(14, 29).getAlpha(), 0);
    // While the pointer is over the strip every other letter is white.
    c->mouseEnter(at(c, 5.f));
    EXPECT_TRUE(c->isHovering());
    im = painted(c);
    EXPECT_TRUE(has(im, 50, 60, juce::Colours::white));
    EXPECT_FALSE(has(im, 0, 280, juce::Colour(180, 180, 180)));
    EXPECT_LE(darkest(im, 30, 40), 60);
    // A tab number drawn nowhere: no tab.
    c->setSelectedTab(99);
    im = painted(c);
    EXPECT_EQ(darkest(im, 0, 280), 255) << "no tab, and every letter white under the pointer";
}

TEST_F(RolodexTest, TallRowsGetATabOfTheFontHeight)
{
    t_rolodex *x = rolodex(30, 28 * 40);
    ASSERT_TRUE(x && x->component);
    x->component->setSelectedTab(1); // rows 40 to 80
    const juce::Image im = painted(x->component);
    const float f = juce::Font("Arial", 12.f, juce::Font::plain).getHeight() + 4.f;
    const int top = juce::roundToInt(40.f + 20.f - f / 2.f);
    EXPECT_EQ(im.getPixelAt(26, top + 1).getAlpha(), 255);
    EXPECT_EQ(im.getPixelAt(26, top - 2).getAlpha(), 0) << "above the tab";
    EXPECT_EQ(im.getPixelAt(26, top + juce::roundToInt(f) + 1).getAlpha(), 0) << "below the tab";
}

} // namespace rolodex_test
