/*
 * Provides a JUCE look-and-feel that paints buttons, scroll bars, viewport corners, popup menus,
 * tooltips, slider text boxes, window borders, tab bars, table headers and toolbars in grey
 * gradients, plus painters for the application's own section headers, list rows and bars. A single
 * instance is owned by a file-level pointer. noxlookandfeel_install creates it once and makes it
 * JUCE's default, and noxlookandfeel_uninstall detaches and destroys it; both clear the typeface
 * cache so fonts are resolved again. Text uses the font named by the "system_fontname" preference,
 * falling back to Arial. Several painters switch to lighter colours when the component's top-level
 * window is inactive.
 */
#include "jpatcherlib/components/NoxLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/jpopupmenu_item.h"
#include "system/cocoa_platform.h"

namespace {

using juce::Colour;
namespace Colours = juce::Colours;
using juce::Graphics;
using juce::Path;
using Orientation = juce::TabbedButtonBar::Orientation;

// The installed instance, or null before install and after uninstall. Repeated install calls reuse
// it rather than creating another.
std::unique_ptr<NoxLookAndFeel> s_installed;

// Key of the per-bar property written by setScrollBarClassicLook and read by scrollBarClassicLook.
const juce::Identifier kClassicLook("classicLook");

// An opaque grey whose red, green and blue all equal level; callers pass 0..255, e.g. grey8(202)
// is RGB 202,202,202.
Colour grey8(int level) { return Colour((juce::uint8)level, (juce::uint8)level, (juce::uint8)level); }

// The classic scroll bar track's gradient from `from` to `to`: grey 242, 253 at 0.7, 239.
juce::ColourGradient trackGradient(juce::Point<float> from, juce::Point<float> to)
{
    // Not radial (last argument false), so the colour changes only along the line from `from` to
    // `to` and stays constant across it.
    juce::ColourGradient gradient(grey8(242), from, grey8(239), to, false);
    gradient.addColour(0.7, grey8(253));
    return gradient;
}

// True when tabs run horizontally; the tab painters use it to choose whether width or height is
// the length along the bar.
bool tabsAlongX(Orientation o) { return o == juce::TabbedButtonBar::TabsAtTop || o == juce::TabbedButtonBar::TabsAtBottom; }

// Bold 13.6 font for tab labels. getTabButtonBestWidth measures with it and drawTabButtonText
// draws with it, so measured widths match the drawn text.
juce::Font tabFont() { return juce::Font("Lucida Grande", 13.6f, juce::Font::bold); }

// The tooltip text laid out in the system font at 13, wrapped at 400 pixels with balanced lines.
juce::TextLayout noxLookAndFeelLayoutTooltipText(const juce::String &text, Colour colour = Colours::black)
{
    // Top-left justification makes the block start at the layout origin; drawTooltip centres the
    // whole layout itself.
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    s.append(text, juce::Font(juce::String::fromUTF8(NoxLookAndFeel::systemFontName()->name), 13.f, juce::Font::plain),
             colour);
    juce::TextLayout layout;
    // Balanced wrapping gives wrapped lines similar lengths instead of filling the first lines.
    // getTooltipSize measures this same layout, so the tooltip window fits the drawn text.
    layout.createLayoutWithBalancedLineLengths(s, 400.f);
    return layout;
}

} // namespace

// ---- construction, fonts, installing --------------------------------------------------------------

NoxLookAndFeel::NoxLookAndFeel()
{
    // The menu background has alpha 242 of 255, so it is slightly see-through; getMenuWindowFlags
    // asks for a semi-transparent window so this shows.
    setColour(juce::PopupMenu::headerTextColourId, Colours::grey);
    setColour(juce::PopupMenu::backgroundColourId, Colour::fromRGBA(198, 198, 198, 242));
}

NoxLookAndFeel::~NoxLookAndFeel() = default;

// An unset preference or one with an empty name falls back to the symbol for "Arial".
t_symbol *NoxLookAndFeel::systemFontName()
{
    t_symbol *name = preferences_getsym("system_fontname");
    return (name && name->name[0]) ? name : gensym("Arial");
}

// Always bold at the requested height; getPopupMenuFont asks for 14.
juce::Font NoxLookAndFeel::systemFont(double height)
{
    return juce::Font(juce::String::fromUTF8(systemFontName()->name), (float)height, juce::Font::bold);
}

// Null whenever JUCE's default is a different look-and-feel, e.g. before install or after
// uninstall; NoxViewportCorner::paint checks for this.
NoxLookAndFeel *NoxLookAndFeel::installed()
{
    return dynamic_cast<NoxLookAndFeel *>(&juce::LookAndFeel::getDefaultLookAndFeel());
}

// The generic "Sans Serif" name is replaced by JUCE's default sans-serif name before lookup; every
// other font goes to jfont_typeface_for_font unchanged.
juce::Typeface::Ptr NoxLookAndFeel::getTypefaceForFont(const juce::Font &font)
{
    if (font.getTypefaceName() == "Sans Serif") {
        juce::Font f(font);
        f.setTypefaceName(juce::Font::getDefaultSansSerifFontName());
        return jfont_typeface_for_font(f);
    }
    return jfont_typeface_for_font(font);
}

juce::Font NoxLookAndFeel::getPopupMenuFont() { return systemFont(14.); }

// A second call keeps the existing instance and only makes it the default again. Clearing the
// typeface cache drops typefaces resolved earlier, so later lookups pass through
// getTypefaceForFont.
void noxlookandfeel_install(void)
{
    if (!s_installed)
        s_installed = std::make_unique<NoxLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(s_installed.get());
    juce::Typeface::clearTypefaceCache();
}

// JUCE's default is reset only if it still points at this instance, so a different default set in
// the meantime is left in place. The default is cleared before the instance is destroyed, so JUCE
// is never left pointing at a deleted object.
void noxlookandfeel_uninstall(void)
{
    if (!s_installed)
        return;
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == s_installed.get())
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    s_installed.reset();
    juce::Typeface::clearTypefaceCache();
}

// Walks up the parents to the first top-level window and returns its active state. A null
// component, or one with no top-level ancestor, counts as inactive and gets the inactive-window
// colours.
bool NoxLookAndFeel::isInActiveWindow(const juce::Component *c)
{
    for (; c; c = c->getParentComponent())
        if (auto *window = dynamic_cast<const juce::TopLevelWindow *>(c))
            return window->isActiveWindow();
    return false;
}

// ---- buttons ------------------------------------------------------------------------------------------

void createRoundedPath(Path &path, float x, float y, float w, float h, float cornerSize, bool curveTopLeft,
                       bool curveTopRight, bool curveBottomLeft, bool curveBottomRight)
{
    // Traces the outline clockwise from the top-left. Each corner is either a quarter arc of
    // radius cornerSize or a sharp corner. JUCE measures addArc angles clockwise from 12 o'clock,
    // so the top-left arc runs from 1.5π (9 o'clock) to 2π (12 o'clock). addArc continues the
    // current sub-path, so the lines and arcs form one closed shape.
    const float c = cornerSize, pi = juce::MathConstants<float>::pi;
    if (curveTopLeft) {
        path.startNewSubPath(x, y + c);
        path.addArc(x, y, 2 * c, 2 * c, 1.5f * pi, 2.f * pi);
    } else {
        path.startNewSubPath(x, y);
    }
    if (curveTopRight) {
        path.lineTo(x + w - c, y);
        path.addArc(x + w - 2 * c, y, 2 * c, 2 * c, 0.f, 0.5f * pi);
    } else {
        path.lineTo(x + w, y);
    }
    if (curveBottomRight) {
        path.lineTo(x + w, y + h - c);
        path.addArc(x + w - 2 * c, y + h - 2 * c, 2 * c, 2 * c, 0.5f * pi, pi);
    } else {
        path.lineTo(x + w, y + h);
    }
    if (curveBottomLeft) {
        path.lineTo(x + c, y + h);
        path.addArc(x, y + h - 2 * c, 2 * c, 2 * c, pi, 1.5f * pi);
    } else {
        path.lineTo(x, y + h);
    }
    path.closeSubPath();
}

void NoxLookAndFeel::drawButtonBackground(Graphics &g, juce::Button &button, const Colour &, bool, bool isButtonDown)
{
    // Sides connected to a neighbouring button get square corners. A connected right side also
    // keeps the full width so joined buttons meet. An unconnected right side gives up one pixel so
    // the stroke stays inside. Example: an unconnected 80x24 button gives a path from (0.5, 2.5)
    // of size 79x19.
    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const float width = (float)button.getWidth() - (right ? 0.f : 1.f);
    const float height = (float)button.getHeight() - 5.f;
    Path path;
    createRoundedPath(path, 0.5f, 2.5f, width, height, 3.f, !left, !right, !left, !right);

    // Toggled-on buttons start from near-white 250, others from grey 202 brightened. The bottom
    // colour is 30% darker. Pressing swaps the two so the gradient runs dark to light, and an
    // inactive window brightens both by 0.4.
    Colour top = button.getToggleState() ? grey8(250) : grey8(202).brighter(0.5f);
    Colour bottom = top.darker(0.3f);
    if (isButtonDown)
        std::swap(top, bottom);
    if (!isInActiveWindow(&button)) {
        top = top.brighter(0.4f);
        bottom = bottom.brighter(0.4f);
    }
    g.setGradientFill(juce::ColourGradient(top, 0.f, 0.f, bottom, 0.f, height - 1.f, false));
    g.fillPath(path);
    // The outline is black at alpha 0x4c (about 30%), one pixel wide.
    g.setColour(Colour(0x4c000000));
    g.strokePath(path, juce::PathStrokeType(1.f));
}

void NoxLookAndFeel::paintToolbarButtonBackground(Graphics &g, int width, int height, bool isMouseOver,
                                                  bool isMouseDown, juce::ToolbarItemComponent &)
{
    // At rest a toolbar button gets no background. On hover or press it gets a white rounded
    // outline, inset 1.5 so the 2-pixel stroke stays inside the item.
    if (!isMouseOver && !isMouseDown)
        return;
    g.setColour(Colours::white);
    g.drawRoundedRectangle(1.5f, 1.5f, (float)width - 3.f, (float)height - 3.f, 4.f, 2.f);
}

// ---- scroll bars ------------------------------------------------------------------------------------

bool NoxLookAndFeel::getViewportMouseoverScrollMode()
{
    // Returns whether scroll bars use the overlay (mouse-over) style. Preference 0 forces overlay,
    // 2 follows the system setting, and any other value gives the always-shown classic style.
    switch (preferences_getlong("setscrollbarmode")) {
    case 0:
        return true;
    case 2:
        return cocoa_utils_getscrollbarpreference() != 1; // 1: the system keeps bars always shown
    default:
        return false;
    }
}

// Overlay bars are 11 pixels thick, classic bars 15.
int NoxLookAndFeel::getDefaultScrollbarWidth() { return getViewportMouseoverScrollMode() ? 11 : 15; }

// Empty, so scroll bar arrow buttons are not painted.
void NoxLookAndFeel::drawScrollbarButton(Graphics &, juce::ScrollBar &, int, int, int, bool, bool, bool) {}

void NoxLookAndFeel::setScrollBarClassicLook(juce::ScrollBar &bar, bool classic)
{
    // Stored as a component property, so the choice stays with the bar without subclassing it;
    // drawScrollbar reads it on every paint.
    bar.getProperties().set(kClassicLook, classic);
}

bool NoxLookAndFeel::scrollBarClassicLook(const juce::ScrollBar &bar)
{
    // A bar that never had the property set is not classic.
    return (bool)bar.getProperties().getWithDefault(kClassicLook, false);
}

void NoxLookAndFeel::drawScrollbar(Graphics &g, juce::ScrollBar &bar, int x, int y, int width, int height,
                                   bool vertical, int thumbStart, int thumbSize, bool, bool isMouseDown)
{
    // Classic when the bar asks for it or the overlay mode is off. The classic thumb is inset 4
    // and 8 thick, the overlay thumb inset 2 and 7 thick. For example, a 15-pixel classic bar
    // leaves 3 pixels beyond the thumb.
    const bool classic = scrollBarClassicLook(bar) || !getViewportMouseoverScrollMode();
    const float inset = classic ? 4.f : 2.f, thickness = classic ? 8.f : 7.f;
    Path thumb;
    // thumbSize 0 leaves the path empty, so the later fills draw no thumb.
    if (thumbSize > 0) {
        // A thumb shorter than its two 4-pixel ends is drawn with no length of its own.
        const float length = (float)std::max(0, thumbSize - 8);
        // The thumb starts 4 pixels into its slot. Example, vertical: thumbStart 20 and thumbSize
        // 50 give a rectangle from y 24 with length 42, ending at 66, inside the slot 20..70.
        const juce::Rectangle<float> r =
            vertical ? juce::Rectangle<float>((float)x + inset, (float)thumbStart + 4.f, thickness, length)
                     : juce::Rectangle<float>((float)thumbStart + 4.f, (float)y + inset, length, thickness);
        thumb.addRoundedRectangle(r, 4.f);
    }
    const float w = (float)width, h = (float)height;
    if (classic) {
        // The classic track gradient runs across the bar (left to right for a vertical bar, top to
        // bottom for a horizontal one). A grey 228 line then marks the bar's left or top edge.
        g.setGradientFill(trackGradient({0.f, 0.f}, vertical ? juce::Point<float>(w, 0.f) : juce::Point<float>(0.f, h)));
        g.fillRect(0, 0, width, height);
        g.setColour(grey8(228));
        if (vertical)
            g.drawLine(0.f, 0.f, 0.f, h);
        else
            g.drawLine(0.f, 0.f, w, 0.f);
        // The thumb is filled only when the whole range is longer than the visible range, i.e.
        // when there is something to scroll.
        if (bar.getRangeLimit().getLength() > bar.getCurrentRange().getLength()) {
            g.setColour(grey8(195));
            g.fillPath(thumb);
        }
        return;
    }
    // Overlay style: no track, only a translucent grey thumb, slightly more opaque while pressed,
    // with a thin near-white outline.
    g.setColour(Colour((juce::uint8)115, (juce::uint8)115, (juce::uint8)115, isMouseDown ? 0.67f : 0.6f));
    g.fillPath(thumb);
    g.setColour(Colours::white.withAlpha(0.92f));
    g.strokePath(thumb, juce::PathStrokeType(0.4f));
}

void NoxLookAndFeel::drawViewportCorner(Graphics &g, int x, int y, int width, int height)
{
    // The corner is split along its diagonal. The upper-right triangle, next to the vertical bar,
    // takes the vertical track's left-to-right gradient. The lower-left one, next to the
    // horizontal bar, takes the top-to-bottom gradient. Saving and restoring keeps the origin
    // shift local.
    const float w = (float)width, h = (float)height;
    g.saveState();
    g.setOrigin(x, y);
    Path upper, lower;
    upper.addTriangle(0.f, 0.f, w, 0.f, w, h);
    lower.addTriangle(0.f, 0.f, 0.f, h, w, h);
    g.setGradientFill(trackGradient({0.f, 0.f}, {w, 0.f}));
    g.fillPath(upper);
    g.setGradientFill(trackGradient({0.f, 0.f}, {0.f, h}));
    g.fillPath(lower);
    g.restoreState();
}

NoxViewportCorner::NoxViewportCorner()
{
    // Ignores clicks so it never blocks the viewport, and stays hidden until layoutIn finds both
    // bars visible.
    setInterceptsMouseClicks(false, false);
    setVisible(false);
}

void NoxViewportCorner::paint(Graphics &g)
{
    // Paints nothing when this look-and-feel is not the current default.
    if (auto *laf = NoxLookAndFeel::installed())
        laf->drawViewportCorner(g, 0, 0, getWidth(), getHeight());
}

void NoxViewportCorner::layoutIn(juce::Viewport &viewport)
{
    // Reads the bars only when called, so it must be called again after their visibility or bounds
    // change. The first call adds the corner as a hidden child. When only one bar shows, the
    // bounds are left as they were and the corner is hidden. When both show, it covers the
    // vertical bar's x and width and the horizontal bar's y and height, and is brought to the
    // front without taking focus.
    if (getParentComponent() != &viewport)
        viewport.addChildComponent(this);
    auto &v = viewport.getVerticalScrollBar();
    auto &h = viewport.getHorizontalScrollBar();
    const bool both = v.isVisible() && h.isVisible();
    if (both)
        setBounds(v.getX(), h.getY(), v.getWidth(), h.getHeight());
    setVisible(both);
    if (both)
        toFront(false);
}

// ---- popup menus ------------------------------------------------------------------------------------

int NoxLookAndFeel::getMenuWindowFlags()
{
    // Asks for a drop shadow and a semi-transparent window, so the translucent, rounded background
    // from drawPopupMenuBackground shows at its corners.
    return juce::ComponentPeer::windowHasDropShadow | juce::ComponentPeer::windowIsSemiTransparent;
}

void NoxLookAndFeel::drawPopupMenuBackground(Graphics &g, int width, int height)
{
    // When popupMenuBackgroundIsInToolbar is set, the menu gets a square gradient from grey 202 to
    // 30% darker over the clip height. Otherwise it gets the constructor's translucent colour,
    // rounded by 3 pixels.
    if (popupMenuBackgroundIsInToolbar) {
        const Colour top = grey8(202);
        g.setGradientFill(juce::ColourGradient(top, 0.f, 0.f, top.darker(0.3f), 0.f,
                                               (float)g.getClipBounds().getHeight() - 1.f, false));
        g.fillAll();
        return;
    }
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle(0.f, 0.f, (float)width, (float)height, 3.f);
}

void NoxLookAndFeel::getIdealPopupMenuItemSize(const juce::String &text, bool isSeparator, int standardMenuItemHeight,
                                               int &idealWidth, int &idealHeight)
{
    // A separator is 50 wide and half the standard item height, or 10 high when no standard height
    // is given.
    if (isSeparator) {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }
    // The font is capped at the standard height / 1.5, e.g. 18 allows at most 12. With no standard
    // height, the ideal height is the font height times itemHeightFactor. The width is the text
    // width plus padding on both sides; with itemPadding 0 the padding is the item height, the
    // same left inset drawPopupMenuItem uses.
    juce::Font font(getPopupMenuFont());
    if (standardMenuItemHeight > 0 && font.getHeight() > (float)standardMenuItemHeight / 1.5f)
        font.setHeight((float)standardMenuItemHeight / 1.5f);
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight
                                             : juce::roundToInt(font.getHeight() * itemHeightFactor);
    idealWidth = font.getStringWidth(text) + 2 * (itemPadding != 0 ? itemPadding : idealHeight);
}

void NoxLookAndFeel::drawPopupMenuItem(Graphics &g, const juce::Rectangle<int> &area, bool isSeparator,
                                       bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                       const juce::String &text, const juce::String &shortcutKeyText,
                                       const juce::Drawable *icon, const Colour *textColour)
{
    const int width = area.getWidth(), height = area.getHeight();
    const float w = (float)width, h = (float)height;
    // Moves the origin to the item so the drawing below uses item-local coordinates; the scoped
    // save restores it on every return.
    juce::Graphics::ScopedSaveState saved(g);
    g.setOrigin(area.getPosition());

    if (isSeparator) {
        g.setColour(Colour(0x33000000));
        g.drawLine(5.5f, h / 2.f, w - 5.5f, h / 2.f);
        g.setColour(Colour(0x66ffffff));
        g.drawLine(5.5f, h / 2.f + 1.f, w - 5.5f, h / 2.f + 1.f);
        return;
    }

    Colour colour;
    // The highlight fills the item inside a 1-pixel margin, darkening by 30% towards the bottom,
    // and switches to the highlighted text colour.
    if (isHighlighted) {
        const Colour back = findColour(juce::PopupMenu::highlightedBackgroundColourId);
        g.setGradientFill(juce::ColourGradient(back, 0.f, 0.f, back.darker(0.3f), 0.f, h - 2.f, false));
        g.fillRect(1, 1, width - 2, height - 2);
        colour = findColour(juce::PopupMenu::highlightedTextColourId);
    } else {
        colour = textColour ? *textColour : findColour(juce::PopupMenu::textColourId);
    }
    // Inactive items draw at 30% alpha; the same opacity is passed to the icon.
    const float opacity = isActive ? 1.f : 0.3f;
    colour = colour.withMultipliedAlpha(opacity);

    juce::Font font(getPopupMenuFont());
    // The font is capped at row height / 1.3, e.g. an 18-pixel row allows about 13.8.
    if (font.getHeight() > h / 1.3f)
        font.setHeight(h / 1.3f);
    // Width of the left column: itemPadding when non-zero, otherwise the row height, matching
    // getIdealPopupMenuItemSize. The icon or tick sits inside it with a 2-pixel margin.
    const int left = itemPadding != 0 ? itemPadding : height;

    // The icon is checked first, so a ticked item that has an icon shows no tick.
    if (icon) {
        icon->drawWithin(g, juce::Rectangle<float>(2.f, 2.f, (float)left - 4.f, h - 4.f),
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, opacity);
    } else if (isTicked) {
        // The tick is scaled into a box as tall as the font's ascent, centred vertically and
        // keeping its proportions.
        const float ascent = font.getAscent();
        const Path tick = getTickShape(1.f);
        const juce::Rectangle<float> box(2.f, h / 2.f - ascent / 2.f, (float)left - 4.f, ascent);
        g.setColour(colour);
        g.fillPath(tick, tick.getTransformToScaleToFit(box, true));
    }

    g.setColour(colour);
    g.setFont(font);
    // One line of text, which may be squeezed to 70% width before it is truncated.
    g.drawFittedText(text, left, 0, width - left - 4, height, juce::Justification::centredLeft, 1, 0.7f);

    if (shortcutKeyText.isNotEmpty()) {
        juce::Font small(font);
        // The shortcut text is 75% of the font height and 95% of its width, right-aligned 8 pixels
        // from the edge.
        small.setHeight(font.getHeight() * 0.75f);
        small.setHorizontalScale(0.95f);
        g.setFont(small);
        g.drawText(shortcutKeyText, left, 0, width - left - 8, height, juce::Justification::centredRight, true);
    }

    if (hasSubMenu) {
        // The submenu arrow points right. It is 0.6 of the font ascent tall, starts 0.6 row
        // heights from the right edge, and is filled in the item's text colour.
        const float a = 0.6f * getPopupMenuFont().getAscent();
        const float x = w - 0.6f * h;
        Path arrow;
        arrow.addTriangle(x, h / 2.f - a / 2.f, x, h / 2.f + a / 2.f, x + 0.6f * a, h / 2.f);
        g.fillPath(arrow);
    }
}

// ---- tooltips -----------------------------------------------------------------------------------------

juce::Point<int> NoxLookAndFeel::getTooltipSize(const juce::String &tipText)
{
    // The size is the laid-out text plus 8 across and 4 down, rounded up; e.g. a 100.3 x 15.2
    // layout gives 109 x 20.
    const juce::TextLayout layout = noxLookAndFeelLayoutTooltipText(tipText);
    return {(int)std::ceil(layout.getWidth()) + 8, (int)std::ceil(layout.getHeight()) + 4};
}

juce::Rectangle<int> NoxLookAndFeel::getTooltipBounds(const juce::String &tipText, juce::Point<int> screenPos,
                                                      juce::Rectangle<int> parentArea)
{
    const juce::Point<int> size = getTooltipSize(tipText);
    const int w = size.x, h = size.y;
    // The tooltip goes 12 pixels left of the pointer when the pointer is right of the parent's
    // centre, otherwise 24 pixels right of it. It goes 6 pixels above when the pointer is below
    // the centre, otherwise 6 below. It is then kept inside parentArea. Example: centre x 500,
    // pointer x 600, width 109 gives x 479.
    const juce::Rectangle<int> r =
        juce::Rectangle<int>(screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                             screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
            .constrainedWithin(parentArea);
    // When the mouse is over a JPopupMenuItemComponent, that item makes the final choice of bounds
    // from this rectangle.
    auto *under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    if (auto *item = dynamic_cast<JPopupMenuItemComponent *>(under))
        return item->tooltipBoundsFor(r);
    return r;
}

void NoxLookAndFeel::drawTooltip(Graphics &g, const juce::String &text, int width, int height)
{
    // Uses the same layout that getTooltipSize measured and centres it, so the padding splits
    // evenly: 4 pixels on each side and 2 above and below.
    g.fillAll(findColour(juce::TooltipWindow::backgroundColourId));
    const juce::TextLayout layout = noxLookAndFeelLayoutTooltipText(text, findColour(juce::TooltipWindow::textColourId));
    const float lw = layout.getWidth(), lh = layout.getHeight();
    layout.draw(g, {((float)width - lw) / 2.f, ((float)height - lh) / 2.f, lw, lh});
}

// ---- other widgets ------------------------------------------------------------------------------------

juce::Label *NoxLookAndFeel::createSliderTextBox(juce::Slider &slider)
{
    // The label is returned unowned; JUCE's slider takes ownership of it.
    auto *label = new juce::Label();
    // Bar-style sliders get a transparent label background and a 70%-alpha editor background, so
    // the bar shows behind the number.
    const bool bar = slider.getSliderStyle() == juce::Slider::LinearBar ||
                     slider.getSliderStyle() == juce::Slider::LinearBarVertical;
    label->setJustificationType(juce::Justification::centred);
    // Asks for a decimal keyboard on platforms with an on-screen keyboard.
    label->setKeyboardType(juce::TextInputTarget::decimalKeyboard);
    const Colour text = slider.findColour(juce::Slider::textBoxTextColourId);
    const Colour back = slider.findColour(juce::Slider::textBoxBackgroundColourId);
    const Colour outline = slider.findColour(juce::Slider::textBoxOutlineColourId);
    label->setColour(juce::Label::textColourId, text);
    label->setColour(juce::Label::backgroundColourId, bar ? Colours::transparentBlack : back);
    label->setColour(juce::Label::outlineColourId, outline);
    label->setColour(juce::TextEditor::textColourId, text);
    label->setColour(juce::TextEditor::backgroundColourId, back.withAlpha(bar ? 0.7f : 1.f));
    label->setColour(juce::TextEditor::outlineColourId, outline);
    // Always Arial 14, whatever the system font preference says.
    label->setFont(juce::Font("Arial", 14.f, juce::Font::plain));
    return label;
}

void NoxLookAndFeel::drawResizableWindowBorder(Graphics &g, int w, int h, const juce::BorderSize<int> &border,
                                               juce::ResizableWindow &)
{
    // The stroke is as thick as the top border and inset by half of it, so it lies inside the
    // window. Example: top 4 gives a rectangle (2, 2, w-4, h-4) with corner radius 15.
    const float t = (float)border.getTop();
    g.setColour(Colours::darkgrey);
    g.drawRoundedRectangle(t / 2.f, t / 2.f, (float)w - t, (float)h - t, 15.f, t);
}

// ---- tab bars -------------------------------------------------------------------------------------------

int NoxLookAndFeel::getTabButtonOverlap(int) { return 4; }
int NoxLookAndFeel::getTabButtonSpaceAroundImage() { return 4; }

// The best width is the label width in the tab font, plus twice the overlap (4), plus 30, with a
// minimum of 60 except for the text "?". Example: text 20 wide gives 58, which is raised to 60.
int NoxLookAndFeel::getTabButtonBestWidth(juce::TabBarButton &button, int tabDepth)
{
    const juce::String text = button.getButtonText().trim();
    const int width = tabFont().getStringWidth(text) + 2 * getTabButtonOverlap(tabDepth) + 30;
    return (width < 60 && text != "?") ? 60 : width;
}

void NoxLookAndFeel::createTabButtonShape(juce::TabBarButton &button, Path &path, bool, bool)
{
    const Orientation orientation = button.getTabbedButtonBar().getOrientation();
    const float w = (float)button.getWidth(), h = (float)button.getHeight();
    // getTabButtonOverlap returns 4 for any depth, so o is 4.5.
    const float o = (float)getTabButtonOverlap(tabsAlongX(orientation) ? button.getHeight() : button.getWidth()) + 0.5f;
    Path p;
    // Helper that starts a sub-path at the first point, draws lines through the rest, and closes
    // it.
    auto polygon = [&p](std::initializer_list<juce::Point<float>> points) {
        bool first = true;
        for (auto pt : points) {
            if (first)
                p.startNewSubPath(pt);
            else
                p.lineTo(pt);
            first = false;
        }
        p.closeSubPath();
    };
    // Tabs at bottom, left or right get a trapezoid narrowing by o towards the outer edge. A
    // flared band extends 4.5 pixels past the inner edge and past both ends, so neighbouring tabs
    // overlap and the shape meets the content.
    switch (orientation) {
    case juce::TabbedButtonBar::TabsAtBottom:
        polygon({{0.f, 0.f}, {o, h}, {w - o, h}, {w, 0.f}, {w + 4.5f, -4.5f}, {-4.5f, -4.5f}});
        break;
    case juce::TabbedButtonBar::TabsAtLeft:
        polygon({{w, 0.f}, {0.f, o}, {0.f, h - o}, {w, h}, {w + 4.5f, h + 4.5f}, {w + 4.5f, -4.5f}});
        break;
    case juce::TabbedButtonBar::TabsAtRight:
        polygon({{0.f, 0.f}, {w, o}, {w, h - o}, {0.f, h}, {-4.5f, h + 4.5f}, {-4.5f, -4.5f}});
        break;
    case juce::TabbedButtonBar::TabsAtTop:
    default:
        // Tabs at top get a different shape: a 2-pixel band along the bottom, reaching 4.5 past
        // both ends, with a rectangle inset by o rising from it to y 0.5.
        polygon({{-4.5f, h + 0.5f},
                 {w + 4.5f, h + 0.5f},
                 {w + 4.5f, h - 1.5f},
                 {w - o, h - 1.5f},
                 {w - o, 0.5f},
                 {o, 0.5f},
                 {o, h - 1.5f},
                 {-4.5f, h - 1.5f}});
        break;
    }
    // All corners, including the flares, are rounded with radius 5.
    path = p.createPathWithRoundedCorners(5.f);
}

void NoxLookAndFeel::fillTabButtonShape(juce::TabBarButton &button, Graphics &g, const Path &path, bool, bool)
{
    // The colours use the path's bounds, which reach 4.5 pixels past the button because of the
    // flares.
    const auto b = path.getBounds();
    const float x = b.getX(), y = b.getY(), right = b.getRight(), bottom = b.getBottom();
    const bool active = isInActiveWindow(&button);
    const bool front = button.isFrontTab();
    // The front tab gets a light gradient from 234 to 204, ending 2 pixels above the bottom. Back
    // tabs get a darker 200 to 165 in an active window, and the front tab's light tones in an
    // inactive one.
    if (front)
        g.setGradientFill(juce::ColourGradient(grey8(234), x, y, grey8(204), x, bottom - 2.f, false));
    else
        g.setGradientFill(juce::ColourGradient(grey8(active ? 200 : 234), x, y, grey8(active ? 165 : 204), x, bottom, false));
    g.fillPath(path);
    g.setColour(grey8(active ? 125 : 190));
    g.strokePath(path, juce::PathStrokeType(0.5f));

    auto line = [&g](int level, float x0, float y0, float x1, float y1) {
        g.setColour(grey8(level));
        g.drawLine(x0, y0, x1, y1);
    };
    // Thin bevel lines. The front tab gets a light top line and short dark ends near the bottom
    // corners. Back tabs get one long dark line across near the bottom. The dark lines use grey
    // 79, or 180 in an inactive window.
    if (front) {
        line(251, x + 13.f, y + 1.f, right - 13.f, y + 1.f);
        line(216, x + 8.f, bottom - 1.f, right - 8.f, bottom - 1.f);
        line(220, x + 4.f, bottom - 1.f, x + 8.f, bottom - 1.f);
        line(220, right - 4.f, bottom - 1.f, right - 8.f, bottom - 1.f);
        line(active ? 79 : 180, x + 1.f, bottom - 2.f, x + 5.f, bottom - 2.f);
        line(active ? 79 : 180, right - 1.f, bottom - 2.f, right - 5.f, bottom - 2.f);
    } else {
        line(active ? 208 : 240, x + 13.f, y + 1.f, right - 13.f, y + 1.f);
        line(active ? 79 : 180, x + 4.f, bottom - 2.f, right - 4.f, bottom - 2.f);
        line(228, x + 8.f, bottom - 1.f, right - 8.f, bottom - 1.f);
    }
}

void NoxLookAndFeel::drawTabButtonText(juce::TabBarButton &button, Graphics &g, bool, bool)
{
    const Orientation orientation = button.getTabbedButtonBar().getOrientation();
    const bool along = tabsAlongX(orientation);
    const int overlap = getTabButtonOverlap(along ? button.getHeight() : button.getWidth());
    // The button shrunk by the overlap at both ends along the bar.
    int x = 0, y = 0, w = button.getWidth(), h = button.getHeight();
    if (along) {
        x += overlap;
        w -= 2 * overlap;
    } else {
        y += overlap;
        h -= 2 * overlap;
    }
    // The label is underlined while the button has keyboard focus.
    juce::Font font(tabFont());
    font.setUnderline(button.hasKeyboardFocus(false));
    const int length = along ? w : h, depth = along ? h : w;
    // The text is centred across the bar's depth: downwards for tabs at top or bottom, sideways
    // (towards the rotated text's top) for tabs at left or right.
    const int offset = juce::roundToInt(((float)depth - font.getHeight()) / 2.f);
    juce::AffineTransform t;
    // Left tabs rotate -90° so text reads bottom to top, with the origin at the area's bottom-left
    // moved inward by offset. Right tabs rotate +90° to read top to bottom, with the origin at the
    // top-right. Top and bottom tabs only shift down by offset + 1.
    if (orientation == juce::TabbedButtonBar::TabsAtLeft)
        t = t.rotated(-juce::MathConstants<float>::halfPi).translated((float)(x + offset), (float)(y + h));
    else if (orientation == juce::TabbedButtonBar::TabsAtRight)
        t = t.rotated(juce::MathConstants<float>::halfPi).translated((float)(x + w - offset), (float)y);
    else
        t = t.translated((float)x, (float)(y + offset + 1));

    const juce::String text = button.getButtonText().trim();
    // Allows one line per 12 pixels of depth, at least one; e.g. depth 30 allows 2 lines.
    const int lines = std::max(1, depth / 12);
    g.setFont(font);
    // Drawn twice: first in grey 215, then one pixel higher in black (grey 120 in an inactive
    // window), so the light copy shows as an edge below the text. The transforms accumulate on g,
    // so the caller must restore state, as drawTabButton does.
    g.setColour(grey8(215));
    g.addTransform(t);
    g.drawFittedText(text, 0, 0, length, depth, juce::Justification::centredTop, lines, 0.7f);
    g.setColour(isInActiveWindow(&button) ? Colours::black : grey8(120));
    g.addTransform(juce::AffineTransform::translation(0.f, -1.f));
    g.drawFittedText(text, 0, 0, length, depth, juce::Justification::centredTop, lines, 0.7f);
}

void NoxLookAndFeel::drawTabButton(juce::TabBarButton &button, Graphics &g, bool isMouseOver, bool isMouseDown)
{
    Path shape;
    // The shape is built and filled first. Only the text drawing, which changes transforms, runs
    // inside the saved state.
    createTabButtonShape(button, shape, isMouseOver, isMouseDown);
    fillTabButtonShape(button, g, shape, isMouseOver, isMouseDown);
    juce::Graphics::ScopedSaveState saved(g);
    drawTabButtonText(button, g, isMouseOver, isMouseDown);
}

void NoxLookAndFeel::drawTabAreaBehindFrontButton(juce::TabbedButtonBar &bar, Graphics &g, int w, int h)
{
    // A shadow strip covers the 20% of the bar's depth next to the content, fading from 15% black
    // at the content edge to transparent, and is widened by 2 on every side. Example, tabs at top
    // with h 30: the strip is y 24..30 and the gradient runs from y 30 to y 24.
    const float fw = (float)w, fh = (float)h;
    juce::Rectangle<int> strip;
    juce::Point<float> from, to;
    switch (bar.getOrientation()) {
    case juce::TabbedButtonBar::TabsAtLeft:
        strip = {(int)(0.8f * fw), 0, w - (int)(0.8f * fw), h};
        from = {fw, 0.f};
        to = {0.8f * fw, 0.f};
        break;
    case juce::TabbedButtonBar::TabsAtRight:
        strip = {0, 0, (int)(0.2f * fw), h};
        from = {0.f, 0.f};
        to = {0.2f * fw, 0.f};
        break;
    case juce::TabbedButtonBar::TabsAtBottom:
        strip = {0, 0, w, (int)(0.2f * fh)};
        from = {0.f, 0.f};
        to = {0.f, 0.2f * fh};
        break;
    case juce::TabbedButtonBar::TabsAtTop:
    default:
        strip = {0, (int)(0.8f * fh), w, h - (int)(0.8f * fh)};
        from = {0.f, fh};
        to = {0.f, 0.8f * fh};
        break;
    }
    g.setGradientFill(juce::ColourGradient(Colours::black.withAlpha(0.15f), from, Colours::transparentBlack, to, false));
    g.fillRect(strip.expanded(2));

    // Then a 1-pixel grey 228 line along the edge that faces the content.
    g.setColour(grey8(228));
    switch (bar.getOrientation()) {
    case juce::TabbedButtonBar::TabsAtBottom:
        g.fillRect(0, 0, w, 1);
        break;
    case juce::TabbedButtonBar::TabsAtRight:
        g.fillRect(0, 0, 1, h);
        break;
    case juce::TabbedButtonBar::TabsAtLeft:
        g.fillRect(w - 1, 0, 1, h);
        break;
    case juce::TabbedButtonBar::TabsAtTop:
    default:
        g.fillRect(0, h - 1, w, 1);
        break;
    }
}

juce::Button *NoxLookAndFeel::createTabBarExtrasButton()
{
    // Builds a 100x100 image: a translucent white disc slightly larger than the icon, and a circle
    // with a plus shape cut out. Even-odd winding turns the three rectangles inside the circle
    // into holes.
    auto image = [](juce::uint32 cutColour) {
        Path ring;
        ring.addEllipse(-10.f, -10.f, 120.f, 120.f);
        auto back = std::make_unique<juce::DrawablePath>();
        back->setPath(ring);
        back->setFill(Colour(0x99ffffff));

        Path cut;
        cut.addEllipse(0.f, 0.f, 100.f, 100.f);
        cut.addRectangle(22.f, 43.f, 56.f, 14.f);
        cut.addRectangle(43.f, 22.f, 14.f, 21.f);
        cut.addRectangle(43.f, 57.f, 14.f, 21.f);
        cut.setUsingNonZeroWinding(false);
        auto front = std::make_unique<juce::DrawablePath>();
        front->setPath(cut);
        front->setFill(Colour(cutColour));

        auto both = std::make_unique<juce::DrawableComposite>();
        both->addAndMakeVisible(back.release());
        both->addAndMakeVisible(front.release());
        // The bounding box is set to the drawable's own bounds, so the button scales the whole
        // image to fit.
        both->setBoundingBox(both->getDrawableBounds());
        return both;
    };
    // The normal image's circle has alpha 0x59 and the hover image's 0xcc. setImages copies the
    // drawables, so the local ones can be freed on return.
    auto normal = image(0x59000000), over = image(0xcc000000);
    auto *button = new juce::DrawableButton("tabs", juce::DrawableButton::ImageFitted);
    button->setImages(normal.get(), over.get());
    return button;
}

// ---- table headers and toolbars ------------------------------------------------------------------------

void NoxLookAndFeel::drawTableHeaderBackground(Graphics &g, juce::TableHeaderComponent &header)
{
    // White first, then a gradient from d4d4d4 at the bottom to ededed at the top, a dark line
    // along the bottom, and a 1-pixel divider at the right edge of each visible column.
    const int w = header.getWidth(), h = header.getHeight();
    g.fillAll(Colours::white);
    g.setGradientFill(juce::ColourGradient(Colour(0xffd4d4d4), 0.f, (float)h, Colour(0xffededed), 0.f, 0.f, false));
    g.fillRect(0, 0, w, h);
    g.setColour(Colours::black.withAlpha(0.2f));
    g.fillRect(0, h - 1, w, 1);
    for (int i = header.getNumColumns(true); --i >= 0;)
        g.fillRect(header.getColumnPosition(i).getRight() - 1, 0, 1, h - 1);
}

void NoxLookAndFeel::drawTableHeaderColumn(Graphics &g, juce::TableHeaderComponent &, const juce::String &columnName,
                                           int, int width, int height, bool isMouseOver, bool isMouseDown,
                                           int columnFlags)
{
    // Tints the column while pressed (stronger) or hovered.
    if (isMouseDown)
        g.fillAll(Colour(0x8899aadd));
    else if (isMouseOver)
        g.fillAll(Colour(0x5599aadd));
    float right = (float)width - 6.f;
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    // The sort arrow is a triangle 0.3 of the height wide, pointing up for forwards and down for
    // backwards. The text area then ends where the arrow starts. Example: height 20 and width 100
    // give a = 6 and an arrow starting at x 86.5.
    if (forwards || backwards) {
        const float h = (float)height, k = forwards ? 0.4f : 0.6f, a = 0.3f * h;
        const float x = right - 1.25f * a;
        Path arrow;
        arrow.addTriangle(x, h - k * h, x + a / 2.f, k * h, x + a, h - k * h);
        g.setColour(Colours::black.withAlpha(0.6f));
        g.fillPath(arrow);
        right = x;
    }
    g.setColour(Colours::black);
    g.setFont(juce::Font("Arial", 14.f, juce::Font::bold));
    g.drawFittedText(columnName, 4, 0, (int)right - 4, height, juce::Justification::centredLeft, 1, 0.7f);
}

void NoxLookAndFeel::paintToolbarBackground(Graphics &g, int width, int height, juce::Toolbar &toolbar)
{
    // Toolbars use the same bar background as paintBarBackground, depending on the window's active
    // state.
    paintBarBackground(g, width, height, toolbar.isVertical(), isInActiveWindow(&toolbar));
}

// ---- painters of the application's lists and bars ------------------------------------------------------

void NoxLookAndFeel::fillHeaderBackground(Graphics &g, int width, int height, bool selected, bool bottomLine)
{
    // A four-stop gradient with a sharp step between 0.5 and 0.51 gives a two-tone header.
    // Selected headers darken every colour, including the line, by 40%. The top line is always
    // drawn; the bottom line only when asked.
    Colour top(236, 237, 250), upper(225, 228, 243), lower(219, 221, 239), bottom(189, 192, 212), line = grey8(153);
    if (selected)
        for (Colour *c : {&top, &upper, &lower, &bottom, &line})
            *c = c->darker(0.4f);
    juce::ColourGradient gradient(top, 0.f, 0.f, bottom, 0.f, (float)height - 1.f, false);
    gradient.addColour(0.5, upper);
    gradient.addColour(0.51, lower);
    g.setGradientFill(gradient);
    g.fillAll();
    g.setColour(line);
    g.fillRect(0, 0, width, 1);
    if (bottomLine)
        g.fillRect(0, height - 1, width, 1);
}

Path NoxLookAndFeel::disclosureTrianglePath(int height, bool open)
{
    // A triangle placed between x 9 and 18 and centred at mid-height: pointing down when open,
    // pointing right when closed.
    const float m = (float)height / 2.f;
    Path triangle;
    if (open)
        triangle.addTriangle(9.f, m - 4.f, 13.5f, m + 4.f, 18.f, m - 4.f);
    else
        triangle.addTriangle(10.f, m - 4.5f, 17.f, m, 10.f, m + 4.5f);
    return triangle;
}

void NoxLookAndFeel::drawDisclosureTriangle(Graphics &g, Colour colour, int, int height, bool open, bool)
{
    g.setColour(colour);
    g.fillPath(disclosureTrianglePath(height, open));
}

void NoxLookAndFeel::paintSectionHeader(Graphics &g, int width, int height, bool selected, const juce::String &name,
                                        bool hasTriangle, bool open, const juce::Font &font,
                                        const juce::String &rightText, bool bottomLine)
{
    fillHeaderBackground(g, width, height, selected, bottomLine);
    const Colour text = selected ? Colours::white : grey8(60);
    // Text starts 4 pixels in, or at 23 when a disclosure triangle is drawn.
    int start = 4;
    if (hasTriangle) {
        drawDisclosureTriangle(g, text, width, height, open, false);
        start = 23;
    }
    g.setColour(text);
    g.setFont(font);
    g.drawText(name, start, 0, width - start, height, juce::Justification::centredLeft, true);
    // The right-hand text is drawn only for open sections, and only when the name's end falls
    // short of the right text's start. The right text ends 5 pixels before the right edge.
    if (open && rightText.isNotEmpty()) {
        const int rightWidth = font.getStringWidth(rightText);
        if (font.getStringWidth(name) + start < width - rightWidth - 5)
            g.drawText(rightText, width - rightWidth - 5, 0, rightWidth + 5, height, juce::Justification::centredLeft,
                       false);
    }
}

void NoxLookAndFeel::paintRowItem(Graphics &g, int width, int height, bool selected, bool oddRow, const juce::Font &font,
                                  const juce::Image &image, const juce::String &name, const juce::String &secondaryText)
{
    // Selected rows are blue, odd rows white and even rows pale blue-grey. The image goes at (12,
    // 4) and the texts start at 36, with any secondary text joined by " - ".
    g.setColour(selected ? Colour(70, 136, 197) : oddRow ? Colours::white : Colour(243, 246, 249));
    g.fillRect(0, 0, width, height);
    g.setColour(selected ? Colours::white : grey8(60));
    if (image.isValid())
        g.drawImageAt(image, 12, 4);
    drawRowTexts(g, font, name, secondaryText.isNotEmpty() ? " - " + secondaryText : juce::String(), 36, width,
                 height);
}

void NoxLookAndFeel::drawRowTexts(Graphics &g, const juce::Font &font, const juce::String &name,
                                  const juce::String &secondary, int x, int width, int height)
{
    // The name is drawn bold; the secondary text is drawn plain, starting right after the name's
    // bold width.
    const juce::Font bold(font.boldened());
    g.setFont(bold);
    g.drawText(name, x, 0, width - x, height, juce::Justification::centredLeft, true);
    if (secondary.isNotEmpty()) {
        const int nameWidth = bold.getStringWidth(name);
        juce::Font plain(font);
        plain.setBold(false);
        g.setFont(plain);
        g.drawText(secondary, x + nameWidth, 0, width - x - nameWidth, height, juce::Justification::centredLeft, true);
    }
}

void NoxLookAndFeel::paintBarBackground(Graphics &g, int width, int height, bool vertical, bool activeWindow)
{
    // Active windows get a gradient from grey 202 to 25% darker; inactive ones from 232 to 10%
    // darker. The gradient runs across the width for vertical bars and down the height otherwise.
    const Colour base = grey8(activeWindow ? 202 : 232);
    const Colour end = base.darker(activeWindow ? 0.25f : 0.1f);
    g.setGradientFill(vertical ? juce::ColourGradient(base, 0.f, 0.f, end, (float)width - 1.f, 0.f, false)
                               : juce::ColourGradient(base, 0.f, 0.f, end, 0.f, (float)height - 1.f, false));
    g.fillAll();
}

void NoxLookAndFeel::paintStatusBarBackground(Graphics &g, int width, int height, bool, bool activeWindow)
{
    // A flat fill in the same greys as paintBarBackground, with half-pixel dark lines along the
    // top and bottom.
    g.fillAll(grey8(activeWindow ? 202 : 232));
    g.setColour(Colour(0x4c000000));
    g.fillRect(juce::Rectangle<float>(0.5f, 0.5f, (float)width - 1.f, 0.5f));
    g.fillRect(juce::Rectangle<float>(0.5f, (float)height - 0.5f, (float)width - 1.f, 0.5f));
}
