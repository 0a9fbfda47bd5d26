// The clipped-to-path component on a real X server (run under xvfb-run; without a display the
// tests skip themselves): painting into an image, hit testing, and mouse, wheel and repaints
// passing between the visible clipped component and the content's hidden holder. Mouse and wheel
// input is synthesized through the host window's peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/ClippedToPathComponent.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/graphics/jinput.h"
#include "tests/support/display_guard.h"

namespace clippedpath_gui_test {

using components_test::HostWindow;
using components_test::pump;
using components_test::pumpUntil;

// Records the wheel moves that reach it, in its own coordinates.
struct WheelRecorder : juce::Component {
    // Stores each wheel event as it reaches this component, so the wheel test can see whether the
    // event arrived and where, in this component's own coordinates.
    void mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &w) override
    {
        // Rounded to whole pixels so the test can compare against an exact integer point.
        positions.push_back(e.position.roundToInt());
        deltas.push_back(w.deltaY);
    }
    // Both vectors get one entry per event, so the same index in each describes the same wheel
    // move.
    std::vector<juce::Point<int>> positions;
    std::vector<float> deltas;
};

// The content: opaque blue, with a button at its top left.
struct Content : juce::Component {
    Content()
    {
        // The click test reads this counter; it goes up only when a full press and release lands
        // on the button.
        button.onClick = [this] { clicks++; };
        addAndMakeVisible(button);
    }
    void paint(juce::Graphics &g) override { g.fillAll(juce::Colours::blue); }
    // The button covers (0, 0) to (60, 60) of the content, so both clicked points, (10, 10) and
    // (45, 45), lie on it.
    void resized() override { button.setBounds(0, 0, 60, 60); }
    juce::TextButton button{"b"};
    int clicks = 0;
};

// Records the areas it is asked to paint.
struct RecordingClipped : ClippedToPathComponent {
    void paint(juce::Graphics &g) override
    {
        // The clip bounds are taken before delegating, so the repaint test sees the area each
        // paint call was limited to.
        painted.push_back(g.getClipBounds());
        ClippedToPathComponent::paint(g);
    }
    std::vector<juce::Rectangle<int>> painted;
};

// The image starts cleared to transparent, so any pixel the component does not paint keeps alpha
// 0, which the pixel tests rely on.
juce::Image paintOf(juce::Component &c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

juce::Path square(float x, float y, float size)
{
    juce::Path p;
    p.addRectangle(x, y, size, size);
    return p;
}

class ClippedPathTest : public ::testing::Test {
protected:
    // Opens the display into gui, or skips the test when there is none.
    void SetUp() override { OPEN_DISPLAY_OR_SKIP(gui); }
    void TearDown() override
    {
        // Released children first: the clipped component goes before the content it holds, and the
        // recorder before the window that contains it.
        clipped.reset();
        content.reset();
        recorder.reset();
        host.reset();
        // Lets pending messages run before gui, the JUCE initialiser, is destroyed.
        pump(10);
        gui.reset();
    }
    // A host window at (200, 200) holding the recorder, the clipped component at (50, 50) of it,
    // 200 square, the content in it and the path an ellipse inside by 20.
    void showScene()
    {
        // The window is at screen (200, 200) and the clipped component sits at (50, 50) inside it,
        // so its origin is at screen (250, 250).
        host = std::make_unique<HostWindow>("clippedhost", juce::Rectangle<int>(200, 200, 300, 300));
        recorder = std::make_unique<WheelRecorder>();
        recorder->setBounds(0, 0, 300, 300);
        host->addAndMakeVisible(*recorder);
        clipped = std::make_unique<RecordingClipped>();
        clipped->setBounds(50, 50, 200, 200);
        recorder->addAndMakeVisible(*clipped);
        content = std::make_unique<Content>();
        clipped->setContentComponent(content.get());
        juce::Path ellipse;
        // The ellipse spans 20 to 180 in both axes, leaving a 20 pixel margin inside the 200
        // square.
        ellipse.addEllipse(20.f, 20.f, 160.f, 160.f);
        clipped->setClippingPath(ellipse);
        ASSERT_TRUE(host->showActive());
        // Gives the window time to appear and paint before any input is sent.
        pump(30);
    }
    // A point of the clipped component on the screen.
    juce::Point<int> screen(int x, int y) const { return clipped->localPointToGlobal(juce::Point<int>(x, y)); }
    void click(juce::Point<int> at)
    {
        // Each click starts a second after the last one, and each event then steps the clock on by
        // 40 ms.
        clock += 1000;
        // First a move with no button held, then a press, then a release, all at the same point.
        for (bool down : {false, true, false}) {
            jmouse_setposition_global(at.x, at.y);
            const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
            // The global modifier state is set to match the event, so code that reads the current
            // modifiers agrees with the event's own.
            juce::ModifierKeys::currentModifiers = mods;
            host->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                              host->getLocalPoint(nullptr, at).toFloat(), mods,
                                              juce::MouseInputSource::defaultPressure, 0.f, clock += 40);
        }
        pump(10);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<WheelRecorder> recorder;
    std::unique_ptr<RecordingClipped> clipped;
    std::unique_ptr<Content> content;
    // The event clock starts at the current time and only moves forward.
    juce::int64 clock = juce::Time::currentTimeMillis();
};

TEST_F(ClippedPathTest, AnEmptyPathShowsNothingAndIsNeverHit)
{
    ClippedToPathComponent c;
    Content inside;
    c.setBounds(0, 0, 120, 80);
    c.setContentComponent(&inside);
    // The content takes the holder's full size, 120 by 80, matching the clipped component.
    EXPECT_EQ(inside.getBounds(), juce::Rectangle<int>(0, 0, 120, 80)) << "the content fills the holder";
    // The scan starts at -1 and steps by 3, so it also tests points just outside the bounds.
    for (int y = -1; y <= 80; y += 3)
        for (int x = -1; x <= 120; x += 3)
            ASSERT_FALSE(c.hitTest(x, y)) << x << "," << y;
    const juce::Image image = paintOf(c);
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 120; x++)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
    // inside is declared after c and so is destroyed before it; it is detached here so c never
    // holds a destroyed content.
    c.setContentComponent(nullptr);
}

TEST_F(ClippedPathTest, TheRimIsFivePixelsCentredOnThePathAlsoWithoutContent)
{
    ClippedToPathComponent c;
    Content inside;
    c.setBounds(0, 0, 140, 140);
    c.setContentComponent(&inside);
    // The rim of width 5 is centred on the edges at 20 and 120.
    c.setClippingPath(square(20.f, 20.f, 100.f)); // 20 .. 120
    EXPECT_TRUE(c.hitTest(70, 70));
    EXPECT_FALSE(c.hitTest(10, 70));
    const juce::Colour grey = juce::Colours::grey, blue = juce::Colours::blue;
    // Pass 0 paints with the content. Pass 1 runs after the content was removed at the end of pass
    // 0, so the rim should stay and the interior should be transparent.
    for (int pass = 0; pass < 2; pass++) {
        const juce::Image image = paintOf(c);
        const char *what = pass ? "without content" : "with content";
        // The rim covers 17.5 .. 22.5 and 117.5 .. 122.5: whole pixels 18..21 and 118..121.
        for (int x : {18, 21, 118, 121})
            EXPECT_EQ(image.getPixelAt(x, 70), grey) << what << " x " << x;
        // Pixels 17 and 122 are only partly covered by the rim, so they are not checked; 15, 16,
        // 123 and 124 lie fully outside it.
        for (int x : {15, 16, 123, 124})
            EXPECT_EQ(image.getPixelAt(x, 70).getAlpha(), 0) << what << " x " << x;
        EXPECT_EQ(image.getPixelAt(70, 19), grey) << what;
        EXPECT_EQ(image.getPixelAt(70, 70), pass ? juce::Colours::transparentBlack : blue) << what;
        // x 24 is the first whole pixel past the rim's inner edge at 22.5.
        EXPECT_EQ(image.getPixelAt(24, 70), pass ? juce::Colours::transparentBlack : blue) << what;
        // Taken out: the holder is empty, the rim stays.
        c.setContentComponent(nullptr);
        EXPECT_EQ(c.getHolderComponent()->getNumChildComponents(), 0);
        EXPECT_EQ(c.getContentComponent(), nullptr);
    }
}

// The content is painted within rectangles of whole pixels rather than through the path's own
// antialiased clip; the picture is still the one that clip gives, rim included, for round,
// elongated, rotated and hollow shapes (rows of several runs) alike.
TEST_F(ClippedPathTest, ThePictureIsTheOneThePathsOwnClipGives)
{
    struct Shape {
        const char *name;
        juce::Path path;
    };
    std::vector<Shape> shapes;
    auto add = [&](const char *name, auto make) {
        juce::Path p;
        make(p);
        shapes.push_back({name, p});
    };
    add("circle", [](juce::Path &p) { p.addEllipse(5.f, 5.f, 190.f, 190.f); });
    add("ellipse", [](juce::Path &p) { p.addEllipse(30.5f, 12.25f, 140.f, 171.3f); });
    add("rotated rectangle", [](juce::Path &p) {
        p.addRectangle(40.f, 40.f, 120.f, 70.f);
        p.applyTransform(juce::AffineTransform::rotation(0.4f, 100.f, 100.f));
    });
    add("ring", [](juce::Path &p) {
        p.addEllipse(10.f, 10.f, 180.f, 180.f);
        p.addEllipse(60.f, 60.f, 80.f, 80.f);
        // With even-odd filling the inner ellipse becomes a hole, so the middle rows cross the
        // shape in two separate runs.
        p.setUsingNonZeroWinding(false);
    });
    struct Blue : juce::Component {
        void paint(juce::Graphics &g) override { g.fillAll(juce::Colours::blue); }
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        ClippedToPathComponent c;
        Blue inside;
        c.setBounds(0, 0, 200, 200);
        c.setContentComponent(&inside);
        c.setClippingPath(shape.path);
        const juce::Image image = paintOf(c);
        juce::Image expected(juce::Image::ARGB, 200, 200, true);
        {
            juce::Graphics g(expected);
            {
                // The saved state ends the path clip before the rim is drawn, so the rim can reach
                // outside the path, as it does on the component.
                juce::Graphics::ScopedSaveState state(g);
                g.reduceClipRegion(shape.path);
                g.fillAll(juce::Colours::blue);
            }
            juce::Path rim;
            // The reference rim uses the component's own thickness with mitered joints and butt
            // ends.
            juce::PathStrokeType(ClippedToPathComponent::rimThickness, juce::PathStrokeType::mitered,
                                 juce::PathStrokeType::butt)
                .createStrokedPath(rim, shape.path);
            g.setColour(juce::Colours::grey);
            g.fillPath(rim);
        }
        // worst ends up as the largest difference in any channel of any pixel; a difference of up
        // to 2 allows for antialiasing rounding.
        int worst = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 200; x++) {
                const juce::Colour a = image.getPixelAt(x, y), b = expected.getPixelAt(x, y);
                worst = std::max({worst, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                  std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
            }
        EXPECT_LE(worst, 2);
        c.setContentComponent(nullptr);
    }
}

TEST_F(ClippedPathTest, KnowsItsContentAndHolder)
{
    ClippedToPathComponent c;
    Content inside;
    juce::Component other;
    c.setContentComponent(&inside);
    struct Case {
        const char *what;
        const juce::Component *component;
        bool want;
    };
    // Only the content and the holder count; the clipped component itself, a child of the content,
    // an unrelated component and null do not.
    for (const Case &k : {Case{"content", &inside, true}, Case{"holder", c.getHolderComponent(), true},
                          Case{"itself", &c, false}, Case{"a child of the content", &inside.button, false},
                          Case{"another", &other, false}, Case{"none", nullptr, false}})
        EXPECT_EQ(c.isComponentContentComponentOrHolderComponent(k.component), k.want) << k.what;
    // The test expects the holder to sit on the desktop with a peer that has no native window
    // handle.
    EXPECT_TRUE(c.getHolderComponent()->isOnDesktop());
    EXPECT_EQ(c.getHolderComponent()->getPeer(), c.getHolderPeer());
    ASSERT_NE(c.getHolderPeer(), nullptr);
    EXPECT_EQ(c.getHolderPeer()->getNativeHandle(), nullptr);
    c.setContentComponent(nullptr);
}

TEST_F(ClippedPathTest, TheHolderPeerAnswersWithTheClippedComponentsPlace)
{
    showScene();
    juce::ComponentPeer *peer = clipped->getHolderPeer();
    ASSERT_NE(peer, nullptr);
    // The peer reports the clipped component's screen bounds: origin (200 + 50, 200 + 50) = (250,
    // 250), size 200 by 200.
    EXPECT_EQ(peer->getBounds(), clipped->getScreenBounds());
    EXPECT_EQ(clipped->getScreenBounds().getPosition(), juce::Point<int>(250, 250));
    // Conversions go through that origin: local (10, 20) plus (250, 250) gives (260, 270), and
    // back.
    EXPECT_EQ(peer->localToGlobal(juce::Point<float>(10.f, 20.f)), juce::Point<float>(260.f, 270.f));
    EXPECT_EQ(peer->globalToLocal(juce::Point<float>(260.f, 270.f)), juce::Point<float>(10.f, 20.f));
    EXPECT_EQ(content->getScreenPosition(), juce::Point<int>(250, 250)) << "the content is where it shows";
    // (100, 100) is the centre of the ellipse; (5, 5) lies in the margin outside it.
    EXPECT_TRUE(peer->contains({100, 100}, true));
    EXPECT_FALSE(peer->contains({5, 5}, true)) << "outside the ellipse";
    EXPECT_TRUE(content->isShowing());
}

TEST_F(ClippedPathTest, AClickInsideThePathReachesTheContentOneOutsideDoesNot)
{
    showScene();
    // (10, 10) is on the button but outside the ellipse; (45, 45) on both.
    click(screen(10, 10));
    EXPECT_EQ(content->clicks, 0);
    click(screen(45, 45));
    EXPECT_EQ(content->clicks, 1);
    // A second click a second later counts again, so the count reaches 2.
    click(screen(45, 45));
    EXPECT_EQ(content->clicks, 2);
}

TEST_F(ClippedPathTest, AWheelMoveTheContentIgnoresReachesTheParent)
{
    showScene();
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.25f;
    // Clipped point (100, 120) is at screen (350, 370), over the ellipse and so over the content.
    const juce::Point<int> at = screen(100, 120);
    jmouse_setposition_global(at.x, at.y);
    // The content has no wheel handler, so the event should pass up to the recorder, the clipped
    // component's parent.
    host->getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse,
                                      host->getLocalPoint(nullptr, at).toFloat(), clock += 40, wheel);
    ASSERT_EQ(recorder->positions.size(), 1u);
    // In the recorder's coordinates the point is (100 + 50, 120 + 50) = (150, 170).
    EXPECT_EQ(recorder->positions[0], juce::Point<int>(150, 170)) << "in the parent's coordinates";
    EXPECT_FLOAT_EQ(recorder->deltas[0], 0.25f);
}

TEST_F(ClippedPathTest, ARepaintInsideTheContentRepaintsTheMatchingArea)
{
    showScene();
    // Waits for the first paint after the window shows, then pumps more so that no startup
    // repaints are still pending when the record is cleared.
    ASSERT_TRUE(pumpUntil([this] { return !clipped->painted.empty(); }, 3000));
    pump(50);
    clipped->painted.clear();
    // The content starts at the clipped component's origin, so this area has the same coordinates
    // in both.
    content->repaint(30, 40, 20, 10);
    ASSERT_TRUE(pumpUntil([this] { return !clipped->painted.empty(); }, 3000));
    const juce::Rectangle<int> area = clipped->painted.back();
    EXPECT_TRUE(area.contains(juce::Rectangle<int>(30, 40, 20, 10))) << area.toString();
    // The painted area must be narrower than the whole component, so a full repaint does not pass
    // this test.
    EXPECT_LT(area.getWidth(), clipped->getWidth()) << area.toString();
}

} // namespace clippedpath_gui_test
