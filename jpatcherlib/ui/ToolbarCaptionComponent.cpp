// The caption bubble.
#include "jpatcherlib/ui/ToolbarCaptionComponent.h"

#include <algorithm>
#include <cstring>

#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"

namespace {

// The caption is a top-level window the user cannot click or type into.
constexpr int kCaptionStyle = juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                              juce::ComponentPeer::windowIgnoresKeyPresses;

juce::Font captionFont()
{
    t_symbol *name = preferences_getsym("system_fontname");
    juce::Font f(14.0f, juce::Font::bold);
    // Without a usable system_fontname preference (none, the nothing symbol or an empty name), the
    // default typeface is kept at 14, bold.
    if (name && name != _sym_nothing && name->name[0])
        f.setTypefaceName(juce::String::fromUTF8(name->name));
    return f;
}

// Bytes of the UTF-8 character starting at s (0 when it is not a valid one within `left`).
size_t characterLength(const unsigned char *s, size_t left)
{
    const unsigned char c = s[0];
    // The lead byte sets the length, and lead bytes outside these ranges give 0: continuation
    // bytes 0x80 to 0xBF, 0xC0 and 0xC1 (overlong two-byte forms) and 0xF5 and above.
    size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the string counts as invalid, so the text is cut before it.
    if (n == 0 || n > left)
        return 0;
    for (size_t i = 1; i < n; i++)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    // Overlong three- and four-byte forms, encoded surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F) || (c == 0xF0 && s[1] < 0x90) ||
        (c == 0xF4 && s[1] > 0x8F))
        return 0;
    // For example, ED A0 80 (an encoded surrogate) and E0 80 80 (an overlong form) both give 0
    // above.
    return n;
}

} // namespace

std::string ToolbarCaptionComponent::cutText(const char *text, size_t maxBytes)
{
    if (!text)
        return {};
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    const size_t length = std::strlen(text);
    size_t at = 0;
    // The loop stops at the first invalid character or at the first character that would pass
    // maxBytes; "aé" (61 C3 A9) with maxBytes 2 gives "a", because 1 + 2 > 2.
    while (at < length) {
        const size_t n = characterLength(s + at, length - at);
        if (n == 0 || at + n > maxBytes)
            break;
        at += n;
    }
    return std::string(text, at);
}

ToolbarCaptionComponent::ToolbarCaptionComponent(const juce::String &t, bool isEnabled, bool statusBar)
    : text(t), font(captionFont()), enabled(isEnabled), statusBarVisible(statusBar)
{
    setAlwaysOnTop(true);
    setOpaque(false);
    setInterceptsMouseClicks(false, false);
}

ToolbarCaptionComponent::~ToolbarCaptionComponent() = default;

juce::Rectangle<int> ToolbarCaptionComponent::placement(juce::Rectangle<int> a, int sw, int fh,
                                                        juce::Rectangle<int> monitor, bool statusBar)
{
    // Example: an anchor (100, 50, 40, 20) with sw 60 and fh 16 gives a 65 x 20 caption, left 100
    // + 20 − 30 = 90, top 72.
    const int width = sw + 5, height = fh + 4;
    int left = a.getX() + a.getWidth() / 2 - sw / 2;
    if (left < monitor.getX())
        left = monitor.getX();
    else if (left + width > monitor.getRight())
        left = monitor.getRight() - 5 - sw;
    int top = a.getBottom() + 2;
    if (top < monitor.getY())
        top = monitor.getY();
    else if (top + height > monitor.getBottom())
        top = a.getY() - fh - (statusBar ? 26 : 6);
    return {left, top, width, height};
}

void ToolbarCaptionComponent::place()
{
    const int sw = font.getStringWidth(text);
    const int fh = juce::roundToInt(font.getHeight());
    // The display is chosen by a point half an anchor height below the anchor, about where the
    // caption will go.
    const juce::Point<int> probe(anchor.getX() + anchor.getWidth() / 2,
                                 anchor.getY() + anchor.getHeight() + anchor.getHeight() / 2 + 2);
    // Without a display at the probe, this very large area leaves the placement practically
    // unclamped.
    juce::Rectangle<int> monitor(-100000, -100000, 200000, 200000);
    if (const auto *display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(probe))
        monitor = display->userArea;
    setBounds(placement(anchor, sw, fh, monitor, statusBarVisible));
}

void ToolbarCaptionComponent::showBelowGlobalRect(int x, int y, int width, int height)
{
    anchor = {x, y, width, height};
    place();
    setVisible(true);
    // The window is added to the desktop only once, and only while a primary display exists;
    // without one the component is just made visible.
    if (!isOnDesktop() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        addToDesktop(kCaptionStyle);
}

void ToolbarCaptionComponent::getShowBelowLocation(int &x, int &y, int &width, int &height) const
{
    x = anchor.getX();
    y = anchor.getY();
    width = anchor.getWidth();
    height = anchor.getHeight();
}

void ToolbarCaptionComponent::setText(const juce::String &t)
{
    // Setting the same text again skips placement and repaint.
    if (t == text)
        return;
    text = t;
    place();
    repaint();
}

void ToolbarCaptionComponent::paint(juce::Graphics &g)
{
    g.setColour(enabled ? juce::Colours::black.withAlpha(0.75f) : juce::Colours::grey.withAlpha(0.82f));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawText(text, getLocalBounds(), juce::Justification::centred, false);
}
