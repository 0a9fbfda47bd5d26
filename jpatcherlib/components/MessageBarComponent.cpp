/*
 * Draws a message strip and turns mouse input into listener calls. setMessage stores the title and
 * message and sizes the bar to its fixed height, or to zero for an empty message, creating or
 * removing the hyperlink child and the URL object kept beside it. resized and hyperLinkWidth keep
 * the link's width matched to the drawn title and message. A press on the square at the right end,
 * as wide as the bar is high, arms the clear button; dragging tracks whether the pointer is still
 * inside that square, and a release there calls messageBarClearButtonClicked. A press anywhere
 * else calls messageBarClicked at once.
 */
#include "jpatcherlib/components/MessageBarComponent.h"

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"

MessageBarComponent::MessageBarComponent()
    : font(juce::String::fromUTF8(NoxLookAndFeel::systemFontName()->name), 14.f, juce::Font::plain)
{
    // The bar starts with no size; setMessage gives it its height once there is a message.
    setBounds(0, 0, 0, 0);
}

MessageBarComponent::~MessageBarComponent() { removeHyperLink(); }

juce::String MessageBarComponent::getTooltip() { return message; }

void MessageBarComponent::setMessage(const juce::String &newTitle, const juce::String &newMessage,
                                     const juce::String &link)
{
    title = newTitle;
    message = newMessage;
    if (message.isNotEmpty()) {
        if (getHeight() != height)
            setSize(getWidth(), height);
        // A message without a link must not keep the previous message's link: it would lead to
        // the wrong place.
        if (link.isNotEmpty())
            addHyperLink(link);
        else
            removeHyperLink();
    } else {
        if (getHeight() > 0)
            setSize(getWidth(), 0);
        removeHyperLink();
    }
    repaint();
}

void MessageBarComponent::addListener(MessageBarComponentListener *l) { listeners.add(l); }

void MessageBarComponent::removeListener(MessageBarComponentListener *l) { listeners.removeFirstMatchingValue(l); }

template <typename F> void MessageBarComponent::callListeners(F f)
{
    // Last added first; a listener may remove itself (or others) while it is called.
    for (int i = listeners.size(); --i >= 0;) {
        // A listener may have removed others, leaving this index past the end; for example with
        // three listeners, if the one at 2 removes two entries, index 1 is skipped and index 0 is
        // still called.
        if (i >= listeners.size())
            continue;
        f(listeners.getUnchecked(i));
    }
}

void MessageBarComponent::addHyperLink(const juce::String &link)
{
    // Any earlier link is dropped first, so at most one hyperlink child exists.
    removeHyperLink();
    url = std::make_unique<juce::URL>(link);
    hyperlink = std::make_unique<juce::HyperlinkButton>(juce::String(), *url);
    addAndMakeVisible(*hyperlink);
    // The link covers the text from x 16 over the whole bar height.
    hyperlink->setBounds(16, 0, hyperLinkWidth(), height);
}

void MessageBarComponent::removeHyperLink()
{
    if (hyperlink) {
        removeChildComponent(hyperlink.get());
        hyperlink.reset();
    }
    url.reset();
}

int MessageBarComponent::hyperLinkWidth() const
{
    int w = font.getStringWidth(message);
    if (title.isNotEmpty())
        w += font.getStringWidth(title) + font.getStringWidth(":");
    // Capped so that the link stays clear of the clear button: for a 300-wide bar and 400 pixels
    // of text the width is 264.
    return juce::jmin(w, getWidth() - 36);
}

void MessageBarComponent::resized()
{
    if (hyperlink)
        hyperlink->setBounds(16, 0, hyperLinkWidth(), height);
}

void MessageBarComponent::paint(juce::Graphics &g)
{
    const int w = getWidth(), h = getHeight();
    g.setGradientFill(juce::ColourGradient(juce::Colour(255, 242, 182), 0.f, 0.f, juce::Colour(250, 231, 147), 0.f,
                                           (float)h, false));
    g.fillAll();

    g.setColour(juce::Colours::black);
    int a = 16;
    if (title.isNotEmpty()) {
        const int titleWidth = font.getStringWidth(title);
        g.setFont(font.withStyle(juce::Font::underlined));
        g.drawText(title, 10, 0, w - h, h, juce::Justification::centredLeft, true);
        g.setFont(font);
        g.drawText(":", titleWidth + 10, 0, 100, h, juce::Justification::centredLeft, true);
        // The message starts 6 pixels past the colon, which is drawn right after the title.
        a = titleWidth + font.getStringWidth(":") + 16;
    }
    g.setFont(font);
    g.drawText(message, a, 0, w - a - 22, h, juce::Justification::centredLeft, true);

    // The clear button is a 12-pixel circle centred vertically: with h 26, d is 7, so it sits at
    // (w - 19, 7), and it shifts 1 pixel down and right while pressed with the pointer inside.
    const float d = (float)h * 0.5f - 6.f;
    float x = (float)w - 12.f - d, y = d;
    if (pressed && inside)
        x += 1.f, y += 1.f;
    g.setColour(juce::Colours::grey);
    g.fillEllipse(x, y, 12.f, 12.f);
    g.setColour(juce::Colours::white.withAlpha(0.8f));
    g.drawLine(x + 3.f, y + 3.f, x + 9.f, y + 9.f, 1.5f);
    g.drawLine(x + 3.f, y + 9.f, x + 9.f, y + 3.f, 1.5f);

    g.setColour(juce::Colour(182, 186, 192));
    g.drawHorizontalLine(h - 1, 0.f, (float)w);
}

void MessageBarComponent::mouseDown(const juce::MouseEvent &e)
{
    // The clear button's hit area is the square at the right end whose side is the bar height.
    if (e.x >= getWidth() - getHeight()) {
        pressed = inside = 1;
        repaint();
        return;
    }
    callListeners([this](MessageBarComponentListener *l) { l->messageBarClicked(this); });
}

void MessageBarComponent::mouseDrag(const juce::MouseEvent &e)
{
    if (!pressed)
        return;
    const int w = getWidth(), h = getHeight();
    // Inside only while the pointer is within both that square and the bar's height.
    const uint8_t now = (e.y >= 0 && e.y < h && e.x >= w - h && e.x < w) ? 1 : 0;
    if (now != inside) {
        inside = now;
        repaint();
    }
}

void MessageBarComponent::mouseUp(const juce::MouseEvent &)
{
    if (!pressed)
        return;
    if (inside)
        callListeners([this](MessageBarComponentListener *l) { l->messageBarClearButtonClicked(this); });
    // Both flags are reset wherever the release happens, so a release outside the button cancels
    // it.
    inside = pressed = 0;
    repaint();
}
