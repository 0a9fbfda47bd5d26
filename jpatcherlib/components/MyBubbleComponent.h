// A floating speech bubble that points at something on the screen: it chooses on which side of a
// screen rectangle (or a point beside one) it goes, builds its outline with the pointer and an
// optional connecting circle around the pointer's tip, paints a dark vertical gradient and lets a
// subclass paint the content. Always on top; it intercepts no mouse clicks unless a subclass says
// so. Main thread only. Decisions: docs/bubbles-and-bars.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_MYBUBBLECOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_MYBUBBLECOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class MyBubbleComponent : public juce::Component {
public:
    // Where the connecting circle is meant to sit; stored only, the drawing is the same for all.
    enum CircleConnectionPlace : int32_t { circleAtTip = 0 };

    // The pointer's side, numbered as the outline builder numbers them.
    enum Side : int32_t { sideTop = 0, sideLeft = 1, sideBottom = 2, sideRight = 3 };

    // The result of the placement rules: the pointer's tip, the body (without the bottom extra)
    // and the side of the body the pointer leaves from, all in screen coordinates.
    struct Placement {
        juce::Point<int> tip;
        juce::Rectangle<int> body;
        int side = sideTop;
    };

    MyBubbleComponent();
    ~MyBubbleComponent() override;

    void setMargins(int horizontal, int vertical, int bottomExtra);
    void setMinimumWidth(int width);
    void setRound(float rounding);
    // With the bubble off neither the outline nor the content is painted; the circle still is.
    void setShowBubble(bool show);
    // Circle colour: blue when `blue`, else red, at alpha 0.3.
    void setUseCircle(bool use, float radius, float thickness, CircleConnectionPlace place, bool blue);

    // Next to a screen rectangle, on the side with the most room; turns the circle off.
    void setPosition(const juce::Rectangle<int> &target);
    // Pointing at a screen point beside a rectangle; keeps the circle setting.
    void setPosition(int tipX, int tipY, const juce::Rectangle<int> &target);
    // The room on each side of `target` within the usable area of the monitor holding its centre.
    void getAvailableSpace(int &left, int &right, int &above, int &below, const juce::Rectangle<int> &target) const;
    // Builds the paths from a tip, a body and a side in screen coordinates and takes the bounds.
    void updatePathAndBounds(int tipX, int tipY, juce::Rectangle<int> body, int side);

    void paint(juce::Graphics &) override;

    virtual void getContentSize(int &width, int &height) = 0;
    virtual void paintContent(juce::Graphics &, int width, int height) = 0;

    // ---- the placement rules as pure functions over a usable monitor area ------------------------
    // The body size for a content size: the margins added, at least the minimum width (0: none).
    static juce::Point<int> bodySize(int contentWidth, int contentHeight, int horizontalMargin, int verticalMargin,
                                     int minimumWidth);
    // Beside `target`: the side with most room wins (left, right, above, else below), the body
    // `size` tall plus `bottomExtra`, 6 pixels from the target.
    static Placement placeBeside(const juce::Rectangle<int> &target, const juce::Rectangle<int> &area,
                                 juce::Point<int> size, int bottomExtra);
    // At a point beside `target`: above or below the target (10 pixels away), and 75 pixels to the
    // left or the right of the point.
    static Placement placeAtPoint(juce::Point<int> tip, const juce::Rectangle<int> &target,
                                  const juce::Rectangle<int> &area, juce::Point<int> size);

    // Read by tests and subclasses: the paths and the content rectangle in component coordinates.
    const juce::Path &getBubblePath() const { return bubblePath; }
    const juce::Path &getCirclePath() const { return circlePath; }
    juce::Rectangle<int> getContentRectangle() const { return {contentX, contentY, contentWidth, contentHeight}; }
    bool isUsingCircle() const { return useCircle != 0; }

protected:
    // The usable area of the monitor holding a screen point (empty without a display).
    static juce::Rectangle<int> usableAreaAt(juce::Point<int> p);

    juce::Colour backgroundColour;
    juce::Colour outlineColour;
    juce::Path bubblePath;
    int32_t contentX = 0, contentY = 0, contentWidth = 0, contentHeight = 0;
    float round = 3.f;
    int32_t horizontalMargin = 16, verticalMargin = 16;
    uint8_t useCircle = 0;
    float circleRadius = 0.f, circleThickness = 3.f;
    CircleConnectionPlace circlePlace = circleAtTip;
    int32_t bottomExtra = 0;
    int32_t minimumWidth = 0;
    juce::Path circlePath;
    juce::Colour circleColour;
    uint8_t showBubble = 1;
};

// The assistance colours of the patcher interface: the preferences "assistance_textcolor" and
// "assistance_bgcolor" when they are defined, else their defaults (white; black at alpha 0.55).
juce::Colour bubble_assistance_text_colour();
juce::Colour bubble_assistance_background_colour();

#endif
