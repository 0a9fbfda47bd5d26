// Hover feedback of box views on a real window (Xvfb), with the mouse synthesized through the
// window's peer: the patcher's box listeners, hint tracking through the application's tooltip
// window, the annotation in the clue window, the one caption bubble, and the movement watcher.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/ToolbarCaptionComponent.h"
#include "jpatcherlib/ui/TrackingTooltipWindow.h"
#include "jpatcherlib/ui/tests/input_box.h"
#include "tests/support/display_guard.h"

namespace box_hover_gui_test {

using namespace pvtest;
using components_test::HostWindow;
using components_test::mouseAt;
using components_test::pumpUntil;

std::vector<std::string> &heard()
{
    static std::vector<std::string> v;
    return v;
}

// A box listener that logs what it hears, with the varname of the box.
struct Listener {
    t_object ob;
};
// The macro defines one callback per selector; #sel turns the selector into the first word of the
// log entry, so a box with varname "one" logs "boxmouseenter one", and a box without a varname
// logs the selector followed by a single space.
#define HOVER_HEARD(sel)                                                                                          \
    void *listener_##sel(Listener *, t_object *box)                                                               \
    {                                                                                                             \
        t_symbol *name = jbox_get_varname(reinterpret_cast<t_jbox *>(box));                                       \
        heard().push_back(std::string(#sel) + " " + (name ? name->name : ""));                                    \
        return nullptr;                                                                                           \
    }
// These three lines define listener_boxmouseenter, listener_boxmouseleave and
// listener_boxmousemove, which init_classes binds to the selectors of the same names.
HOVER_HEARD(boxmouseenter)
HOVER_HEARD(boxmouseleave)
HOVER_HEARD(boxmousemove)
#undef HOVER_HEARD

void *listener_new() { return object_alloc(class_findbyname(_sym_nobox, gensym("hoverlistener"))); }

// The caption a box class answers, and the movement messages a watched box got.
struct CaptionAnswer {
    // The caption text that caption_getcaptioninfo copies into the caller's buffer when fillWhole
    // is false.
    std::string text;
    // The rectangle handed back to the caller; the caption test expects a zero width and height to
    // mean the box view's own size.
    long x = 0, y = 0, width = 0, height = 0;
    bool fillWhole = false; // fills all 128 bytes, no terminator
} s_answer;

// Answers a caption request from the shared s_answer. It either copies the text, which snprintf
// cuts to size - 1 bytes plus a terminator, or fills every byte without ending the string.
void *caption_getcaptioninfo(PaintBox *, char *buf, long size, long *x, long *y, long *w, long *h)
{
    if (s_answer.fillWhole) {
        for (long i = 0; i < size; i++)
            buf[i] = 'w';
    } else {
        // With a 128-byte buffer, a 1,000-byte text keeps 127 bytes. For two-byte characters that
        // is 63 whole characters plus one lone lead byte, which the caption must drop.
        snprintf(buf, static_cast<size_t>(size), "%s", s_answer.text.c_str());
    }
    *x = s_answer.x;
    *y = s_answer.y;
    *w = s_answer.width;
    *h = s_answer.height;
    return nullptr;
}
// This method and watched_vis record their calls in heard() rather than acting on them, so a test
// can compare the order of the messages.
void *watched_rect(PaintBox *, t_object *)
{
    heard().push_back("boxscreenrectchanged");
    return nullptr;
}
void *watched_vis(PaintBox *, t_object *, long visible)
{
    heard().push_back("boxvisibilitychanged " + std::to_string(visible));
    return nullptr;
}

// A box with an "annotation_name" of its own.
struct NamedBox {
    // PaintBox comes first, so the object can be used as a PaintBox, and the added field sits
    // after it.
    PaintBox base;
    // Set through the "annotation_name" attribute, which class_addattr maps to this field's
    // offset.
    t_symbol *annotationName;
};

// Registers the four test classes by name. It runs once per process, because every SetUp calls it.
void init_classes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The listener class is registered in the nobox namespace, where listener_new and the test's
    // object_new look it up by name.
    t_noxclass *l = class_new("hoverlistener", M(listener_new), nullptr, sizeof(Listener), nullptr, 0);
    class_addmethod(l, M(listener_boxmouseenter), "boxmouseenter", atomtype_private, 0);
    class_addmethod(l, M(listener_boxmouseleave), "boxmouseleave", atomtype_private, 0);
    class_addmethod(l, M(listener_boxmousemove), "boxmousemove", atomtype_private, 0);
    class_register(_sym_nobox, l);
    // A drawable box that answers "getcaptioninfo" from s_answer. It is used by the caption test.
    t_noxclass *c = paintbox_class_new("hovercaptionbox");
    class_addmethod(c, M(paintbox_paint), "paint", atomtype_private, 0);
    class_addmethod(c, M(caption_getcaptioninfo), "getcaptioninfo", atomtype_private, 0);
    class_register(_sym_box, c);
    // A drawable box that receives the movement and visibility messages. Only this class should
    // get a movement watcher.
    t_noxclass *w = paintbox_class_new("hoverwatchedbox");
    class_addmethod(w, M(paintbox_paint), "paint", atomtype_private, 0);
    class_addmethod(w, M(watched_rect), "boxscreenrectchanged", atomtype_private, 0);
    class_addmethod(w, M(watched_vis), "boxvisibilitychanged", atomtype_private, 0);
    class_register(_sym_box, w);
    // This class is built with class_new rather than paintbox_class_new so that its instances are
    // sizeof(NamedBox) and have room for the extra field.
    t_noxclass *n = class_new("hovernamedbox", M(paintbox_new), M(paintbox_free), sizeof(NamedBox), nullptr,
                              atomtype_gimme, 0);
    n->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(n, JBOX_COLOR);
    class_addmethod(n, M(paintbox_getdrawparams), "getdrawparams", atomtype_private, 0);
    class_addmethod(n, M(paintbox_paint), "paint", atomtype_private, 0);
    // An attribute of type symbol stored in NamedBox::annotationName. The annotation test reads it
    // as the headline and toggles whether it is invisible.
    class_addattr(n, attr_offset_new("annotation_name", _sym_symbol, 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(NamedBox, annotationName))));
    class_register(_sym_box, n);
}

class BoxHoverGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the test when no display can be opened. On success, gui holds the toolkit
        // initialiser for the rest of the test.
        OPEN_DISPLAY_OR_SKIP(gui);
        p = input_test_begin();
        ASSERT_NE(p, nullptr);
        init_classes();
        heard().clear();
        // Resets the shared caption answer and the hear log, so values set by an earlier test
        // cannot leak into this one.
        s_answer = CaptionAnswer();
        jclue_clear();
        // The tooltip window is started only if none exists yet. startedTips records that this
        // test owns it, so TearDown stops only what it started and otherwise just ends tracking.
        if (!patcherview_tooltip_window()) {
            patcherview_tooltip_start();
            startedTips = true;
        }
    }
    void TearDown() override
    {
        // Clears any button state left by a synthesized press, so the next test starts with the
        // mouse released.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        BoxComponent::hideCaption();
        if (startedTips)
            patcherview_tooltip_stop();
        else
            patcherview_stop_tooltip_tracking();
        // The window goes before the view whose canvas it holds as a child. The listener is taken
        // off the patcher before it is freed, and the patcher goes last.
        window.reset();
        if (v)
            object_free(v);
        if (listener) {
            jpatcher_removeboxlistener(p, listener);
            object_free(listener);
        }
        if (p)
            object_free(p);
        jclue_clear();
    }
    // The view's canvas over a focused window at (100, 100), 400 x 300.
    PatcherComponent *show()
    {
        // The canvas fills the 400 x 300 window. As a result, canvas points map to screen points
        // offset by the window's position at (100, 100).
        v = make_view(p);
        EXPECT_NE(v, nullptr);
        window = std::make_unique<HostWindow>("box hover", juce::Rectangle<int>(100, 100, 400, 300));
        canvas(v)->setBounds(0, 0, 400, 300);
        window->addAndMakeVisible(canvas(v));
        EXPECT_TRUE(window->showActive());
        return canvas(v);
    }
    t_object *box(const char *cls, const char *attrs)
    {
        // Creates a box in the patcher from text. cls picks the registered class, and attrs are
        // parsed as further @-attributes, for example "@patching_rect 40 40 80 30".
        return newobject_sprintf(&p->p_ob, "@noxclass %s %s", cls, attrs);
    }
    juce::Point<int> screen(double cx, double cy)
    {
        int sx = 0, sy = 0;
        // Converts canvas coordinates to screen coordinates through the canvas, which accounts for
        // the window's position and any move of the canvas.
        canvas(v)->canvasToScreen(cx, cy, sx, sy);
        return {sx, sy};
    }
    // Moves the (released) mouse to a canvas point and lets the window handle it.
    void moveTo(double cx, double cy)
    {
        const auto at = screen(cx, cy);
        mouseAt(window.get(), at, false);
        // Waits up to 2000 for the main mouse source to report the new position. Without this
        // wait, the next move could be sent before the window has seen this one.
        pumpUntil([&] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == at; },
                  2000);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    t_object *listener = nullptr;
    bool startedTips = false;
};

TEST_F(BoxHoverGuiTest, BoxListenersHearEnterMoveAndLeaveInLockedAndUnlockedViews)
{
    // The box covers canvas x 40 to 120 and y 40 to 70. As a result, (50, 50) enters it, (60, 52)
    // moves within it, and (300, 200) lies outside.
    ASSERT_NE(box("pvinputbox", "@patching_rect 40 40 80 30 @varname one"), nullptr);
    listener = static_cast<t_object *>(object_new(_sym_nobox, gensym("hoverlistener")));
    ASSERT_NE(listener, nullptr);
    jpatcher_addboxlistener(p, listener);
    show();
    for (char locked : {1, 0}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        pv(v)->locked = locked; // views are always locked; the record is set to reach the other path
        heard().clear();
        moveTo(300., 200.);
        moveTo(50., 50.);
        moveTo(60., 52.);
        moveTo(300., 200.);
        // Consecutive repeats are folded into one entry, because one synthesized move can produce
        // more than one move message. The test checks the order of the messages, not their count.
        std::vector<std::string> got;
        for (const std::string &s : heard())
            if (got.empty() || got.back() != s)
                got.push_back(s);
        EXPECT_EQ(got, (std::vector<std::string>{"boxmouseenter one", "boxmousemove one", "boxmouseleave one"}));
    }
    // Puts the view back in its locked state before the rest of the test.
    pv(v)->locked = 1;

    // Removed: nothing more is heard, and the list is given back with its last listener.
    jpatcher_removeboxlistener(p, listener);
    // Removing the last listener leaves the patcher's list pointer null.
    EXPECT_EQ(p->p_boxlisteners, nullptr);
    heard().clear();
    moveTo(50., 50.);
    moveTo(300., 200.);
    EXPECT_TRUE(heard().empty());
}

TEST_F(BoxHoverGuiTest, AHinttrackBoxShowsItsTipAtOnceKeepsItThroughAPressAndStopsOnLeaving)
{
    // The quotes keep the two-word hint as one value. The second box at x 200 has a hint but no
    // "hinttrack".
    ASSERT_NE(box("pvinputbox", "@patching_rect 40 40 80 30 @hinttrack 1 @hint \"Track me\""), nullptr);
    ASSERT_NE(box("pvinputbox", "@patching_rect 200 40 80 30 @hint Plain"), nullptr);
    show();
    TrackingTooltipWindow *tips = patcherview_tooltip_window();
    ASSERT_NE(tips, nullptr);
    moveTo(300., 200.);
    moveTo(50., 50.);
    moveTo(55., 52.);
    EXPECT_TRUE(tips->isTracking());
    EXPECT_TRUE(tips->isVisible()) << "shown at once, without the window's wait";
    EXPECT_EQ(tips->getTipShowing(), "Track me");

    const auto on = screen(55., 52.);
    mouseAt(window.get(), on, true);
    // Passing a time 100 later than now lets the tooltip window act as if the wait had passed
    // while the button was still down.
    tips->update(juce::Time::getApproximateMillisecondCounter() + 100);
    EXPECT_TRUE(tips->isVisible()) << "a press keeps the tip while tracking";
    mouseAt(window.get(), on, false);

    moveTo(300., 200.);
    EXPECT_FALSE(tips->isTracking()) << "leaving stops";
    EXPECT_FALSE(tips->isVisible());

    // A box without "hinttrack" stops tracking that is on.
    tips->startTracking();
    moveTo(210., 50.);
    moveTo(215., 52.);
    EXPECT_FALSE(tips->isTracking());
}

TEST_F(BoxHoverGuiTest, TheAnnotationHeadlineComesFromTheNameTheVarnameOrTheDescription)
{
    // Both inputs are 1,000 bytes. This is larger than the headline limit.
    const std::string longName(1000, 'n');
    std::string accented;
    for (int i = 0; i < 500; i++)
        accented += "\xC3\xA9"; // 1,000 bytes of two-byte characters
    struct Case {
        const char *what;
        std::string varname;
        std::string wantHeadline;
    } cases[] = {
        {"no varname: the description", "", "pvinputbox"},
        {"a varname: class (varname)", "gain", "pvinputbox (gain)"},
        {"a 1,000-character varname is cut", longName, "pvinputbox (" + longName.substr(0, 255 - 12)},
        {"cut on a character boundary", accented, "pvinputbox (" + accented.substr(0, 242)},
        {"cut where invalid UTF-8 begins", "ab\xFF" "cd", "pvinputbox (ab"},
    };
    show();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        t_object *b = box("pvinputbox", "@patching_rect 40 40 80 30");
        ASSERT_NE(b, nullptr);
        // An empty varname is not set at all, so the headline falls back to the description.
        if (!k.varname.empty())
            jbox_set_varname(b, gensym(k.varname.c_str()));
        jbox_set_annotation(b, "Turns it up");
        BoxComponent *bc = boxview(v, b);
        ASSERT_NE(bc, nullptr);
        // The clue is cleared before each call, so a passing check can only come from the call
        // just made.
        jclue_clear();
        bc->showAnnotation();
        EXPECT_TRUE(bc->isAnnotationShown());
        EXPECT_EQ(std::string(jclue_getheadline()), k.wantHeadline);
        EXPECT_EQ(std::string(jclue_gettext()), "Turns it up");
        EXPECT_EQ(jclue_getusertext(), 1);
        // Checks that the cut headline is valid UTF-8. The 1 << 20 bound only caps how far the
        // check scans.
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(jclue_getheadline(), 1 << 20));
        // A text change while it is shown shows it again.
        jclue_clear();
        // Calling the text-change hook directly shows the annotation again while it is on screen,
        // and the headline must match the first one.
        bc->textfieldComponentNotifyTextChanged("typed");
        EXPECT_EQ(std::string(jclue_getheadline()), k.wantHeadline);
        bc->clearAnnotation();
        EXPECT_FALSE(bc->isAnnotationShown());
        EXPECT_STREQ(jclue_getheadline(), "");
        object_free(b);
    }

    // An "annotation_name" of the object names the headline; marked invisible, it is not user text.
    for (long invisible : {0L, 1L}) {
        SCOPED_TRACE(invisible ? "invisible name" : "visible name");
        t_object *b = box("hovernamedbox", "@patching_rect 40 40 80 30 @varname gain");
        ASSERT_NE(b, nullptr);
        // The field is set directly rather than through the attribute. The invisible flag alone
        // decides whether the clue counts as user text.
        reinterpret_cast<NamedBox *>(b)->annotationName = gensym("Gain knob");
        object_attr_setinvisible(b, gensym("annotation_name"), invisible);
        jbox_set_annotation(b, "Turns it up");
        boxview(v, b)->showAnnotation();
        EXPECT_STREQ(jclue_getheadline(), "Gain knob");
        EXPECT_EQ(jclue_getusertext(), invisible ? 0 : 1);
        boxview(v, b)->clearAnnotation();
        object_free(b);
    }

    // Entering and leaving a box writes and clears it; an empty annotation writes nothing.
    t_object *b = box("pvinputbox", "@patching_rect 40 40 80 30 @varname gain");
    // This box has no annotation, so entering it marks the annotation as shown but leaves the clue
    // text empty.
    t_object *quiet = box("pvinputbox", "@patching_rect 200 40 80 30");
    ASSERT_TRUE(b && quiet);
    jbox_set_annotation(b, "Turns it up");
    moveTo(300., 200.);
    moveTo(50., 50.);
    // Mouse moves reach the clue only after events are handled, so the test pumps until the
    // headline appears.
    EXPECT_TRUE(pumpUntil([] { return std::string(jclue_getheadline()) == "pvinputbox (gain)"; }, 2000));
    moveTo(300., 200.);
    EXPECT_TRUE(pumpUntil([] { return std::string(jclue_gettext()).empty(); }, 2000));
    moveTo(210., 50.);
    EXPECT_TRUE(boxview(v, quiet)->isAnnotationShown());
    EXPECT_STREQ(jclue_gettext(), "");
}

TEST_F(BoxHoverGuiTest, ShowcaptionKeepsOneBubbleForTheSameRequestAndReplacesItOtherwise)
{
    t_object *b = box("hovercaptionbox", "@patching_rect 40 40 80 30");
    t_object *other = box("hovercaptionbox", "@patching_rect 200 40 80 30");
    ASSERT_TRUE(b && other);
    show();
    s_answer.text = "Level";
    jbox_show_caption(reinterpret_cast<t_jbox *>(b));
    ToolbarCaptionComponent *first = BoxComponent::getCaption();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getText(), "Level");
    EXPECT_TRUE(first->isOnDesktop());
    // Width and height 0: the box view's own, below its screen origin.
    int x = 0, y = 0, w = 0, h = 0;
    // Both w and h came back as 0 from the class, so the bubble uses the box view's screen bounds.
    first->getShowBelowLocation(x, y, w, h);
    BoxComponent *bc = boxview(v, b);
    EXPECT_EQ(juce::Rectangle<int>(x, y, w, h), bc->getScreenBounds());

    // A repeat of the same text and rectangle for the same box must return the same bubble object,
    // not a new one.
    jbox_show_caption(reinterpret_cast<t_jbox *>(b));
    EXPECT_EQ(BoxComponent::getCaption(), first) << "the same caption twice keeps the bubble";

    s_answer.text = "Pan";
    jbox_show_caption(reinterpret_cast<t_jbox *>(b));
    ASSERT_NE(BoxComponent::getCaption(), nullptr);
    EXPECT_EQ(BoxComponent::getCaption()->getText(), "Pan") << "another text replaces it";

    // The x offset and width come from the class. The height is 0, so it falls back to the box's
    // height; both boxes are 30 tall, which is why bc's height is used.
    s_answer.x = 10;
    s_answer.width = 20;
    jbox_show_caption(reinterpret_cast<t_jbox *>(other));
    BoxComponent::getCaption()->getShowBelowLocation(x, y, w, h);
    const juce::Point<int> origin = boxview(v, other)->getScreenPosition();
    EXPECT_EQ(juce::Rectangle<int>(x, y, w, h), juce::Rectangle<int>(origin.x + 10, origin.y, 20, bc->getHeight()));

    // A class that fills the whole buffer: the text ends inside it.
    s_answer.fillWhole = true;
    jbox_show_caption(reinterpret_cast<t_jbox *>(b));
    // 127 'w' characters: the text ends inside the buffer even though the class wrote no
    // terminator.
    EXPECT_EQ(BoxComponent::getCaption()->getText(), juce::String::repeatedString("w", 127));

    // A 1,000-byte caption of two-byte characters: the buffer keeps 127 bytes, the bubble whole
    // characters only.
    s_answer.fillWhole = false;
    s_answer.text.clear();
    for (int i = 0; i < 500; i++)
        s_answer.text += "\xC3\xA9";
    jbox_show_caption(reinterpret_cast<t_jbox *>(b));
    // Of the 127 bytes kept, the lone last lead byte is dropped. This leaves 126 bytes, which is
    // 63 whole characters.
    EXPECT_EQ(BoxComponent::getCaption()->getText(), juce::String::fromUTF8(s_answer.text.c_str(), 126));

    jbox_hide_caption(reinterpret_cast<t_jbox *>(other));
    // Only one caption exists, so hiding it through a different box also removes it.
    EXPECT_EQ(BoxComponent::getCaption(), nullptr) << "hiding through any box removes the one caption";
}

TEST_F(BoxHoverGuiTest, TheWatchedBoxHearsMovesAndVisibilityAndOthersGetNoWatcher)
{
    t_object *watched = box("hoverwatchedbox", "@patching_rect 40 40 80 30");
    // A stock paint box has no movement methods, so it should get no watcher.
    t_object *plain = box("pvpaintbox", "@patching_rect 200 40 80 30");
    ASSERT_TRUE(watched && plain);
    show();
    EXPECT_TRUE(boxview(v, watched)->hasMovementWatcher());
    EXPECT_FALSE(boxview(v, plain)->hasMovementWatcher());
    heard().clear();
    // The canvas moves inside its window (the toolkit's watcher measures from the top level).
    canvas(v)->setTopLeftPosition(10, 20);
    // One move of the canvas gives exactly one message, not one per coordinate.
    EXPECT_EQ(heard(), (std::vector<std::string>{"boxscreenrectchanged"})) << "a parent's move reaches the box";
    heard().clear();
    boxview(v, watched)->setSize(90, 40);
    EXPECT_EQ(heard(), (std::vector<std::string>{"boxscreenrectchanged"})) << "so does its own resize";

    heard().clear();
    // Hiding and then showing the box gives one message each, carrying the new visibility as 0 and
    // then 1.
    boxview(v, watched)->setVisible(false);
    boxview(v, watched)->setVisible(true);
    EXPECT_EQ(heard(), (std::vector<std::string>{"boxvisibilitychanged 0", "boxvisibilitychanged 1"}));
}

} // namespace box_hover_gui_test
