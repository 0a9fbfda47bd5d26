// The thin strip of a patcher window that shows the patcher's obtrusive error: an underlined
// title, a message and an optional hyperlink, with a round clear button at the right. It is 26
// pixels high while it has a message and 0 otherwise. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_MESSAGEBARCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_MESSAGEBARCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

#include "jpatcherlib/components/MessageBarComponentListener.h"

class MessageBarComponent : public juce::Component, public juce::TooltipClient {
public:
    MessageBarComponent();
    ~MessageBarComponent() override;

    void mouseDown(const juce::MouseEvent &) override;
    void mouseDrag(const juce::MouseEvent &) override;
    void mouseUp(const juce::MouseEvent &) override;
    void paint(juce::Graphics &) override;
    void resized() override;
    // The message text.
    juce::String getTooltip() override;

    // A non-empty message makes the bar 26 high, with a hyperlink when `link` is not empty and
    // none otherwise; an empty message makes it 0 high and removes the hyperlink.
    void setMessage(const juce::String &title, const juce::String &message, const juce::String &link);
    // Listeners are called last added first.
    void addListener(MessageBarComponentListener *);
    // Removes its first entry.
    void removeListener(MessageBarComponentListener *);
    void addHyperLink(const juce::String &link);
    void removeHyperLink();
    // The width of the message (and of the title and ":" with a title), at most the bar width − 36.
    int hyperLinkWidth() const;

    // ---- read by tests ----------------------------------------------------------------------------
    const juce::String &getTitle() const { return title; }
    juce::HyperlinkButton *getHyperlinkButton() const { return hyperlink.get(); }
    const juce::URL *getLinkURL() const { return url.get(); }
    bool isClearButtonPressed() const { return pressed != 0; }
    bool isInsideClearButton() const { return inside != 0; }

    static constexpr int barHeight = 26;

private:
    template <typename F> void callListeners(F f);

    juce::Array<MessageBarComponentListener *> listeners;
    juce::String title;
    juce::String message;
    juce::Font font;
    int32_t height = barHeight;
    uint8_t pressed = 0;
    uint8_t inside = 0;
    std::unique_ptr<juce::URL> url;
    std::unique_ptr<juce::HyperlinkButton> hyperlink;
};

#endif
