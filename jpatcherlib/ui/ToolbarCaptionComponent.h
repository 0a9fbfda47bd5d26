/* The caption bubble: a short text in white on a dark rounded rectangle, shown below an anchor
 * rectangle of the screen (a box, a toolbar item) as a temporary window that ignores clicks and
 * keys and stays on top. The font is the system font preference at height 14, bold. The text is cut
 * to 127 bytes on a character boundary (the callers' caption buffers hold 128), and invalid UTF-8
 * is cut where it begins.
 *
 * Placement, with (x, y, w, h) the anchor, sw the text's width and fh the font height: sw + 5 by
 * fh + 4; left x + w/2 − sw/2, kept on the monitor; top y + h + 2, or, when that would end below the
 * monitor's work area, above the anchor: y − fh − 26 with the status bar, y − fh − 6 without.
 * Main thread. */
#ifndef NOX_JPATCHERLIB_UI_TOOLBARCAPTIONCOMPONENT_H
#define NOX_JPATCHERLIB_UI_TOOLBARCAPTIONCOMPONENT_H

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

class ToolbarCaptionComponent : public juce::Component {
public:
    ToolbarCaptionComponent(const juce::String &text, bool enabled, bool statusBarVisible);
    ~ToolbarCaptionComponent() override;

    // Anchors to a screen rectangle, places itself and goes on the desktop.
    void showBelowGlobalRect(int x, int y, int width, int height);
    void getShowBelowLocation(int &x, int &y, int &width, int &height) const;
    void setText(const juce::String &text);
    const juce::String &getText() const { return text; }
    void paint(juce::Graphics &g) override;

    // The caption's bounds for an anchor, a text width and a font height on a monitor's work area.
    static juce::Rectangle<int> placement(juce::Rectangle<int> anchor, int textWidth, int fontHeight,
                                          juce::Rectangle<int> monitor, bool statusBarVisible);
    // Text from a file (a hint, a caption): valid UTF-8 up to the first invalid byte, at most
    // `maxBytes` bytes, never ending inside a character.
    static std::string cutText(const char *text, size_t maxBytes);

private:
    void place();
    juce::String text;
    juce::Font font;
    bool enabled;
    bool statusBarVisible;
    juce::Rectangle<int> anchor;
};

#endif
