// A markup box of a patcher, with a stand-in view, its component in a real window under Xvfb
// (without a display the tests skip themselves): the picture of styled runs and links, the
// tooltip and cursor over a link, and clicks given to the window's peer.
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/components/tests/markup_fixture.h"
#include "tests/support/display_guard.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/reference_picture.h"

namespace markup_gui_test {

using namespace markup_fixture;
using components_test::HostWindow;
using components_test::mouseAt;
using components_test::pump;

// Derives the reference-picture folder from this source file's own path: it keeps everything
// before the last '/' of __FILE__ and adds "/data/markup". For example,
// ".../components/tests/markup_gui_test.cpp" gives ".../components/tests/data/markup".
std::string data_folder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data/markup";
}

// There are two links. The first has a title, which the tooltip check needs, and the second has
// none. The second href is all numbers, so the click test expects it to come out as "list 1 2 3".
// The <br/> puts the serif run on a second line.
const char *const kText =
    "plain <b>bold</b> <i>italic</i> <u>underlined</u> <font color='#c00000' size='18'>red</font><br/>"
    "<font face='DejaVu Serif'><i>serif italic</i></font> "
    "<a href='open foo' title='Opens foo'>first link</a> then <a href='1 2 3'>second link</a>.";

class MarkupGuiTest : public MarkupFixture {
protected:
    void SetUp() override
    {
        // The display check runs before the fixture is set up. When it skips, gui stays null, and
        // TearDown uses that to know the fixture was never set up.
        OPEN_DISPLAY_OR_SKIP(gui);
        MarkupFixture::SetUp();
        jgraphics_init(); // the font lookup the program installs: families and styles resolve
    }
    void TearDown() override
    {
        // The component is detached from the window before the window is destroyed, so destroying
        // the window does not touch the box's component.
        if (window)
            window->removeAllChildren();
        window.reset();
        // MarkupFixture::TearDown runs only when SetUp got past the display check, which is when
        // gui is non-null. The JUCE initialiser is reset last, after a final pump, so no GUI
        // object outlives it.
        if (gui)
            MarkupFixture::TearDown();
        pump(10);
        gui.reset();
    }
    // The box's component in a window of its own, white behind the text.
    MarkupComponent *shown(t_markup *x)
    {
        MarkupComponent *c = view_of(x);
        // With no component there is no window either, so callers must ASSERT on the result before
        // using window.
        if (!c)
            return nullptr;
        // The component fills a 300 by 120 window placed at screen point (80, 80). Local point
        // (290, 110) is therefore near the bottom-right corner, away from the text.
        window = std::make_unique<HostWindow>("markup", juce::Rectangle<int>(80, 80, 300, 120));
        c->setBounds(0, 0, 300, 120);
        window->addAndMakeVisible(c);
        window->showActive();
        // Pumping the message loop lets the window map and paint before any snapshot or mouse
        // event reaches it.
        pump(50);
        return c;
    }
    // The screen point in the middle of a word of a link (the token after its separating space).
    juce::Point<int> onLink(MarkupComponent *c, int link, int word = 0)
    {
        // Walks the link's tokens from firstToken to lastToken and counts only word tokens, so
        // separating spaces are skipped. `word-- == 0` picks the word'th one; for example
        // onLink(c, 0, 1) on "first link" passes "first" and stops on "link". It returns the
        // centre of that token in screen coordinates. The word asked for must exist within the
        // link.
        HypertextComponent *h = c->getLayout();
        const HypertextComponent::Link *k = h->getLink(link);
        int found = -1;
        for (int i = k->firstToken; i <= k->lastToken && found < 0; i++)
            if (h->getTextLayout().getToken(i).kind == WordTokenLayout::Kind::word && word-- == 0)
                found = i;
        const auto &t = h->getTextLayout().getToken(found);
        return h->localPointToGlobal(juce::Point<float>(t.x + t.width / 2, t.y + t.height / 2)).roundToInt();
    }
    // The third argument of mouseAt marks the button as held. The sequence is: move to press,
    // press there, drag to release while held, then let go at release. The press point and the
    // release point can therefore be different.
    void click(juce::Point<int> press, juce::Point<int> release)
    {
        mouseAt(window.get(), press, false);
        mouseAt(window.get(), press, true);
        mouseAt(window.get(), release, true);
        mouseAt(window.get(), release, false);
        pump(10);
    }

    // Null when the display check skipped the test; TearDown relies on this.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
};

TEST_F(MarkupGuiTest, StyledRunsAndLinksMatchTheReferencePicture)
{
    // Opaque white background, a fixed link colour and a border of 4, so the stored picture
    // depends on exactly these settings.
    t_markup *x = markup("@bgcolor 1 1 1 1 @linkcolor 0.1 0.3 0.8 1 @border 4");
    ASSERT_NE(x, nullptr);
    object_attr_setsym(x, S("text"), S(kText));
    MarkupComponent *c = shown(x);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->isShowing());
    ASSERT_EQ(c->getLayout()->getNumLinks(), 2);
    // An extra pump lets layout and painting settle before the snapshot.
    pump(30);
    const juce::Image picture =
        window->createComponentSnapshot(window->getLocalBounds(), true, 1.f).convertedToFormat(juce::Image::ARGB);
    expect_reference_picture(picture, data_folder() + "/styled_runs_and_links.png");
}

TEST_F(MarkupGuiTest, AClickOnOneLinkSendsItsMessageAndNothingElseDoes)
{
    t_markup *x = markup("@bgcolor 1 1 1 1");
    ASSERT_NE(x, nullptr);
    object_attr_setsym(x, S("text"), S(kText));
    record_outlet(x);
    MarkupComponent *c = shown(x);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->getLayout()->getNumLinks(), 2);
    // first is the second word ("link") of the titled link. second is the first word of the
    // untitled link. outside is the corner point that no text covers.
    const juce::Point<int> first = onLink(c, 0, 1), second = onLink(c, 1), outside = c->localPointToGlobal(juce::Point<int>(290, 110));

    // Over a link: its title as tooltip and the pointing hand; elsewhere neither.
    mouseAt(window.get(), first, false);
    pump(10);
    EXPECT_EQ(c->getLayout()->getTooltip(), "Opens foo");
    EXPECT_EQ(c->getLayout()->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    mouseAt(window.get(), second, false);
    EXPECT_EQ(c->getLayout()->getTooltip(), "") << "a link without title shows none";
    // Point (2, 4) in the layout's own coordinates, which is expected to lie on no link.
    mouseAt(window.get(), c->getLayout()->localPointToGlobal(juce::Point<int>(2, 4)), false);
    EXPECT_EQ(c->getLayout()->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));

    // heard lists the messages the box's outlet is expected to send for one press and release.
    struct Case {
        const char *what;
        juce::Point<int> press, release;
        std::vector<std::string> heard;
    } cases[] = {
        {"press and release on the first link", first, first, {"open foo"}},
        {"press and release on the second link", second, second, {"list 1 2 3"}},
        {"press on one link, release on the other", first, second, {}},
        {"press on a link, release outside it", second, outside, {}},
        {"press outside, release on a link", outside, first, {}},
    };
    // heard is cleared before every case so that a message from one case cannot satisfy the next.
    // A message is expected only when press and release both land on the same link.
    for (const Case &k : cases) {
        heard().clear();
        click(k.press, k.release);
        EXPECT_EQ(heard(), k.heard) << k.what;
    }
}

TEST_F(MarkupGuiTest, InAPatcherViewTheBoxShowsItsTextAndFollowsChanges)
{
    // The view and holder classes are registered before make_view creates a view of patcher p.
    patcherview_initclass();
    pvtest::holder_initclass();
    t_markup *x = markup("@bgcolor 1 1 1 1 @text \"one <b>two</b>\"");
    ASSERT_NE(x, nullptr);
    t_object *v = pvtest::make_view(p);
    ASSERT_NE(v, nullptr);
    object_attr_setlong(v, S("locked"), 1);
    // The patcher view is shown in a real window, and the box's component should appear there
    // without shown() being called.
    auto patcherWindow = pvtest::window_showing(v, 60, 60, 360, 200);
    pump(50);
    ASSERT_NE(x->component, nullptr) << "the view asked the box for its component";
    EXPECT_TRUE(x->component->isShowing());
    EXPECT_EQ(x->component->getLayout()->getTextLayout().getText(), "one two");
    // The lambda returns the address of a static atom, which stays valid after the lambda returns
    // and while the method runs.
    object_method_typed(x, S("append"), 1, [] {
        static t_atom a;
        atom_setsym(&a, S("three"));
        return &a;
    }(), nullptr);
    EXPECT_EQ(x->component->getLayout()->getTextLayout().getText(), "one two three");
    // The order matters: the children are detached first, then the view is freed and deletes the
    // component, and only then is the window destroyed, so no one deletes the component twice.
    patcherWindow->removeAllChildren();
    object_free(v); // the view deletes the component; the box forgets it
    patcherWindow.reset();
    pump(10);
    // Freeing the view must have cleared the box's pointer to the component it deleted.
    EXPECT_EQ(x->component, nullptr);
}

} // namespace markup_gui_test
