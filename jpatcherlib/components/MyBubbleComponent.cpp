/*
 * Places and draws a pointing bubble. Both setPosition overloads ask the subclass for its content
 * size and add the margins to get a body size. A static placement rule then picks a tip, a body
 * and a side against the usable monitor area, and updatePathAndBounds receives them. That method
 * builds the outline and the circle in screen coordinates and takes their union, grown by the
 * circle thickness, as the component's bounds. It then shifts the paths and the content rectangle
 * into component coordinates, which paint relies on. The two colour functions read the assistance
 * preferences and fall back to fixed colours.
 */
#include "jpatcherlib/components/MyBubbleComponent.h"

#include <cmath>

#include "core/kernel/atom.h"
#include "core/kernel/sysmem.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

namespace {

// A colour preference of four numbers, or `fallback` when it is not defined or malformed.
juce::Colour colour_preference(const char *name, juce::Colour fallback)
{
    // A zero result from preferences_getatoms is taken as success; at least four atoms are needed,
    // and any beyond the fourth are ignored.
    long ac = 0;
    t_atom *av = nullptr;
    juce::Colour c = fallback;
    if (preferences_getatoms(name, &ac, &av) == 0 && av && ac >= 4) {
        double v[4];
        bool numbers = true;
        for (int i = 0; i < 4; ++i) {
            // Ints and floats both count, but one atom of another type among the first four
            // rejects the whole colour, so the fallback is kept.
            numbers = numbers && (atom_gettype(av + i) == atomtype_float || atom_gettype(av + i) == atomtype_long);
            v[i] = atom_getfloat(av + i);
        }
        if (numbers)
            c = juce_color_from_doubles(v[0], v[1], v[2], v[3]);
    }
    // The returned atom array is freed whenever one came back, even when its values were rejected.
    if (av)
        sysmem_freeptr(av);
    return c;
}

juce::Colour grey(int level) { return juce::Colour((juce::uint8)level, (juce::uint8)level, (juce::uint8)level); }

} // namespace

juce::Colour bubble_assistance_text_colour()
{
    return colour_preference("assistance_textcolor", juce::Colours::white);
}

juce::Colour bubble_assistance_background_colour()
{
    return colour_preference("assistance_bgcolor", juce::Colours::black.withAlpha(0.55f));
}

// The colours are taken once here, so a preference changed later does not reach a bubble that
// already exists.
MyBubbleComponent::MyBubbleComponent()
    : backgroundColour(bubble_assistance_background_colour()),
      outlineColour(findColour(juce::TooltipWindow::textColourId).withAlpha(0.4f)),
      circleColour(juce::Colours::red.withAlpha(0.3f))
{
    setAlwaysOnTop(true);
    setInterceptsMouseClicks(false, false);
}

MyBubbleComponent::~MyBubbleComponent() = default;

// bodySize adds the margins to the content size; the extra lengthens the outline below the body,
// and placeBeside counts it when centring and when keeping clear of the target.
void MyBubbleComponent::setMargins(int horizontal, int vertical, int extra)
{
    horizontalMargin = horizontal;
    verticalMargin = vertical;
    bottomExtra = extra;
}

void MyBubbleComponent::setMinimumWidth(int width) { minimumWidth = width; }

void MyBubbleComponent::setRound(float rounding) { round = rounding; }

void MyBubbleComponent::setShowBubble(bool show) { showBubble = show ? 1 : 0; }

// `place` is only stored; the circle is always centred on the tip with `radius`, and `thickness`
// is both its stroke width and the amount the bounds grow by.
void MyBubbleComponent::setUseCircle(bool use, float radius, float thickness, CircleConnectionPlace place, bool blue)
{
    useCircle = use ? 1 : 0;
    circleRadius = radius;
    circleThickness = thickness;
    circlePlace = place;
    circleColour = (blue ? juce::Colours::blue : juce::Colours::red).withAlpha(0.3f);
}

juce::Rectangle<int> MyBubbleComponent::usableAreaAt(juce::Point<int> p)
{
    t_rect r = {0., 0., 0., 0.};
    jmonitor_getdisplayrect_forpoint(1, &r, p.x, p.y);
    return juce::Rectangle<double>(r.x, r.y, r.width, r.height).toNearestInt();
}

void MyBubbleComponent::getAvailableSpace(int &left, int &right, int &above, int &below,
                                          const juce::Rectangle<int> &target) const
{
    const juce::Rectangle<int> area = usableAreaAt(target.getCentre());
    left = target.getX() - area.getX();
    right = area.getRight() - target.getRight();
    above = target.getY() - area.getY();
    below = area.getBottom() - target.getBottom();
}

juce::Point<int> MyBubbleComponent::bodySize(int contentWidth, int contentHeight, int hMargin, int vMargin,
                                             int minWidth)
{
    // For example, content 100 by 20 with margins 16 and 16 and a minimum width of 150 gives 116,
    // which is raised to 150, so the body is 150 by 36; a minimum of 0 or less leaves 116.
    int w = contentWidth + hMargin;
    if (minWidth > 0 && w < minWidth)
        w = minWidth;
    return {w, contentHeight + vMargin};
}

MyBubbleComponent::Placement MyBubbleComponent::placeBeside(const juce::Rectangle<int> &target,
                                                            const juce::Rectangle<int> &area, juce::Point<int> size,
                                                            int extra)
{
    // hb counts the bottom extra, so the whole outline, not only the body, is centred on the tip
    // or kept clear of the target.
    const int w = size.x, h = size.y, hb = h + extra;
    const int left = target.getX() - area.getX(), right = area.getRight() - target.getRight();
    const int above = target.getY() - area.getY(), below = area.getBottom() - target.getBottom();
    Placement p;
    // Strict comparisons send ties to the later branch: with left and right both 500 and above and
    // below 100 the body goes right; with all four equal it goes below.
    if (left > right && left > above && left > below) {
        p.tip = {target.getX(), target.getY() + target.getHeight() / 2};
        // The body's right edge sits 6 pixels left of the target, and the pointer leaves the
        // body's right side toward the middle of the target's left edge.
        p.body = {target.getX() - 6 - w, p.tip.y - hb / 2, w, h};
        p.side = sideRight;
    } else if (right > above && right > below) {
        p.tip = {target.getRight(), target.getY() + target.getHeight() / 2};
        p.body = {target.getRight() + 6, p.tip.y - hb / 2, w, h};
        p.side = sideLeft;
    } else if (above > below) {
        p.tip = {target.getX() + target.getWidth() / 2, target.getY()};
        // The outline's bottom, extra included, ends 6 pixels above the target and is centred on
        // the middle of its top edge.
        p.body = {p.tip.x - w / 2, target.getY() - 6 - hb, w, h};
        p.side = sideBottom;
    } else {
        p.tip = {target.getX() + target.getWidth() / 2, target.getBottom()};
        p.body = {p.tip.x - w / 2, target.getBottom() + 6, w, h};
        p.side = sideTop;
    }
    return p;
}

MyBubbleComponent::Placement MyBubbleComponent::placeAtPoint(juce::Point<int> tip, const juce::Rectangle<int> &target,
                                                             const juce::Rectangle<int> &area, juce::Point<int> size)
{
    const int w = size.x, h = size.y;
    Placement p;
    p.tip = tip;
    int y;
    const int midY = target.getY() + target.getHeight() / 2;
    // The body goes above when the tip is in the target's upper half and there is room above the
    // area top. It also goes above when a body of height h starting below the tip would pass the
    // area bottom; otherwise it sits 10 pixels below the target. For example, with target y 200 to
    // 240, h 50, area 0 to 1000 and tip y 210, 140 is below the area top of 0, so y is 140.
    if (tip.y < midY && target.getY() - 10 - h > area.getY())
        y = target.getY() - 10 - h;
    else if (tip.y + h + 10 > area.getBottom())
        y = target.getY() - 10 - h;
    else
        y = target.getBottom() + 10;
    int x;
    const int midX = target.getX() + target.getWidth() / 2;
    // The body goes left of the tip when the tip is in the target's left half and there is room;
    // else right when the body fits; else left anyway, so it may leave the area, and neither axis
    // is clamped.
    if (tip.x < midX && area.getX() + w + 75 < tip.x) {
        x = tip.x - 75 - w;
        p.side = sideRight;
    } else if (tip.x + w + 75 <= area.getRight()) {
        x = tip.x + 75;
        p.side = sideLeft;
    } else {
        x = tip.x - 75 - w;
        p.side = sideRight;
    }
    p.body = {x, y, w, h};
    return p;
}

void MyBubbleComponent::setPosition(const juce::Rectangle<int> &target)
{
    int cw = 0, ch = 0;
    getContentSize(cw, ch);
    const juce::Point<int> size = bodySize(cw, ch, horizontalMargin, verticalMargin, minimumWidth);
    // Switching the circle off before the paths are built means updatePathAndBounds neither builds
    // one nor counts it in the bounds.
    useCircle = 0;
    // The monitor is the one under the target's centre, whereas the point overload uses the one
    // under the tip.
    const Placement p = placeBeside(target, usableAreaAt(target.getCentre()), size, bottomExtra);
    updatePathAndBounds(p.tip.x, p.tip.y, p.body, p.side);
}

void MyBubbleComponent::setPosition(int tipX, int tipY, const juce::Rectangle<int> &target)
{
    int cw = 0, ch = 0;
    getContentSize(cw, ch);
    const juce::Point<int> size = bodySize(cw, ch, horizontalMargin, verticalMargin, minimumWidth);
    const Placement p = placeAtPoint({tipX, tipY}, target, usableAreaAt({tipX, tipY}), size);
    updatePathAndBounds(p.tip.x, p.tip.y, p.body, p.side);
}

void MyBubbleComponent::updatePathAndBounds(int tipX, int tipY, juce::Rectangle<int> body, int side)
{
    // These are screen coordinates here; the shift below turns them into component coordinates.
    contentX = body.getX();
    contentY = body.getY();
    contentWidth = body.getWidth();
    contentHeight = body.getHeight();

    bubblePath.clear();
    // With the circle off, circlePath is left as it was, and both the bounds and paint ignore it.
    if (useCircle) {
        circlePath.clear();
        circlePath.addEllipse((float)tipX - circleRadius, (float)tipY - circleRadius, 2.f * circleRadius,
                              2.f * circleRadius);
    }
    // The outline is the body with the bottom extra added to its height, and its pointer leaves
    // from `side` toward the tip.
    jgraphics_bubble_path(bubblePath, (float)body.getX(), (float)body.getY(), (float)body.getWidth(),
                          (float)(body.getHeight() + bottomExtra), round, {(float)tipX, (float)tipY}, 0.5f, 6.f, side);

    juce::Rectangle<int> bounds = bubblePath.getBounds().getSmallestIntegerContainer();
    if (useCircle)
        bounds = bounds.getUnion(circlePath.getBounds().getSmallestIntegerContainer());
    // The growth applies whether or not the circle is on (3 pixels at the default thickness), so a
    // stroke of that width around the paths stays inside the component.
    const int grow = juce::roundToInt(circleThickness);
    bounds = bounds.expanded(grow);
    bounds.setSize(juce::jmax(0, bounds.getWidth()), juce::jmax(0, bounds.getHeight()));

    // Moving the bounds' top-left to the origin puts the paths and the content in component
    // coordinates: with bounds at x 400, a content x of 420 becomes 20.
    const auto shift = juce::AffineTransform::translation((float)-bounds.getX(), (float)-bounds.getY());
    bubblePath.applyTransform(shift);
    if (useCircle)
        circlePath.applyTransform(shift);
    contentX -= bounds.getX();
    contentY -= bounds.getY();
    setBounds(bounds);
    repaint();
}

void MyBubbleComponent::paint(juce::Graphics &g)
{
    if (showBubble) {
        const juce::Rectangle<float> b = bubblePath.getBounds();
        // The base fill runs from grey 151 at the outline's top to 18 at its bottom; the stops
        // below tie the shading steps to the content rectangle instead.
        juce::ColourGradient gradient(grey(151), 0.f, b.getY(), grey(18), 0.f, b.getBottom(), false);
        // Skipped for a zero height, which would divide by zero.
        if (b.getHeight() > 0.f) {
            const double bh = b.getHeight();
            const double d = contentY - b.getY();
            // Each stop is a distance from the outline top as a fraction of its height, clamped to
            // 0..1: with height 100, content starting 10 below the top and 60 high, the stops fall
            // at 0.10, 0.37, 0.43 and 0.70.
            auto stop = [&](double at, int level) { gradient.addColour(juce::jlimit(0., 1., at / bh), grey(level)); };
            stop(d, 151);
            stop(d + 0.45 * contentHeight, 92);
            stop(d + 0.55 * contentHeight, 56);
            stop(d + contentHeight, 18);
        }
        g.setGradientFill(gradient);
        g.fillPath(bubblePath);
        g.setColour(outlineColour);
        g.strokePath(bubblePath, juce::PathStrokeType(1.33f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    // The circle is drawn after the bubble and whatever showBubble says, so it shows on top.
    if (useCircle) {
        g.setColour(circleColour);
        g.strokePath(circlePath, juce::PathStrokeType(circleThickness));
    }
    if (showBubble) {
        // The saved state restores the origin and clip after the content is painted, and the clip
        // keeps the content inside its rectangle.
        juce::Graphics::ScopedSaveState saved(g);
        g.setOrigin(contentX, contentY);
        g.reduceClipRegion(0, 0, contentWidth, contentHeight);
        paintContent(g, contentWidth, contentHeight);
    }
}
