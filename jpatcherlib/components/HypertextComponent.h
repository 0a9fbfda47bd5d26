// A flow of styled text runs and clickable links, word-wrapped to the component's width. Pieces
// appended one by one are joined with single spaces by a small punctuation rule; links are token
// ranges of the layout; the pointer over a link shows a pointing hand and the link's title; a
// press and release on the same link tells the listeners.
#ifndef NOX_JPATCHERLIB_COMPONENTS_HYPERTEXTCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_HYPERTEXTCOMPONENT_H

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/WordTokenLayout.h"

class HypertextComponent : public juce::Component, public juce::SettableTooltipClient {
public:
    class Link {
    public:
        virtual ~Link() = default;
        juce::String href;
        juce::String title;
        int firstToken = 0;
        int lastToken = -1; // inclusive
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void linkClicked(HypertextComponent *source, juce::String &href) = 0;
        // Never called by the component; there for listeners that want to name it.
        virtual void mouseOverLink(HypertextComponent *, juce::String &) {}
    };

    explicit HypertextComponent(bool autoHeight);
    ~HypertextComponent() override;

    void appendText(const juce::String &text, const juce::Font &font, juce::Colour colour);
    void appendLink(const juce::String &text, const juce::String &href, const juce::String &title, const juce::Font &font,
                    juce::Colour colour);
    void clear();

    void setBorder(int x, int y);
    void setJustification(juce::Justification justification);
    juce::Justification getJustification() const { return justification; }
    void setDefaultTextColour(juce::Colour colour) { defaultTextColour = colour; }

    void addLinkListener(Listener *listener);
    void removeLinkListener(Listener *listener);

    // True, with the link, when the event's position lies over a token of a link.
    bool isMouseOverLink(const juce::MouseEvent &e, Link *&link) const;
    // The link whose token range holds the token at a point of the component, or null.
    Link *linkAt(juce::Point<float> position) const;

    void mouseMove(const juce::MouseEvent &e) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void paint(juce::Graphics &g) override;
    void resized() override;

    const WordTokenLayout &getTextLayout() const { return textLayout; }
    int getNumLinks() const { return static_cast<int>(links.size()); }
    const Link *getLink(int index) const { return links[static_cast<size_t>(index)].get(); }
    bool isAutoHeight() const { return autoHeight; }
    // How often the text was laid out since construction (the layout is the costly step).
    int getLayoutCount() const { return layoutCount; }

private:
    // Passes a piece through the joining rule: may append a separating space with the piece's
    // font and colour, answers the text to append.
    juce::String join(const juce::String &piece, const juce::Font &font, juce::Colour colour);
    void layoutText();

    std::vector<std::unique_ptr<Link>> links;
    WordTokenLayout textLayout;
    std::vector<Listener *> linkListeners;
    juce::Colour defaultTextColour = juce::Colours::black;
    juce::Justification justification{juce::Justification::centredLeft};
    Link *pressedLink = nullptr;
    const bool autoHeight;
    int borderX = 0, borderY = 0;
    juce::juce_wchar lastCharacter = 0;
    int layoutCount = 0;

    JUCE_DECLARE_NON_COPYABLE(HypertextComponent)
};

#endif
