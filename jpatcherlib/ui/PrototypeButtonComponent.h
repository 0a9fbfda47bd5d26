// The numbered button a palette shows on its tracking box: an ellipse in olive green (102, 124,
// 46; darkened by 0.4 under the mouse, shifted by a pixel while pressed) with the number in white
// ("Arial" 14 bold), centred on the box's top edge, tw + 14 by th + 6 canvas units for a number
// text of tw by th. It follows its box; a click (not a drag) tells the input layer. Main thread.
#ifndef NOX_JPATCHERLIB_UI_PROTOTYPE_BUTTON_COMPONENT_H
#define NOX_JPATCHERLIB_UI_PROTOTYPE_BUTTON_COMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/ui/ZoomableComponent.h"

class BoxComponent;
class PatcherClickScreen;

class PrototypeButtonComponent : public ZoomableComponent, public juce::ComponentListener {
public:
    static const juce::Colour fillColour;

    PrototypeButtonComponent(BoxComponent *box, PatcherClickScreen *layer, long value);
    ~PrototypeButtonComponent() override;

    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    using ZoomableComponent::paint;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;
    void componentMovedOrResized(juce::Component &c, bool wasMoved, bool wasResized) override;

    BoxComponent *getBoxComponent() const { return boxComponent; }
    // A new number: measured again, repainted.
    void setValue(long n);
    // Measures the number's text.
    void calculateSize();
    long getValue() const { return value; }
    int getTextWidth() const { return textWidth; }
    int getTextHeight() const { return textHeight; }
    bool isHovered() const { return hover; }
    bool isPressed() const { return pressed; }
    static juce::Font numberFont();

private:
    int textWidth = 0;
    int textHeight = 0;
    juce::Colour fill = fillColour;
    bool hover = false;
    bool pressed = false;
    BoxComponent *boxComponent;
    juce::DropShadowEffect shadow;
    PatcherClickScreen *layer;
    long value;
    juce::Component::SafePointer<BoxComponent> safeBox;

    JUCE_DECLARE_NON_COPYABLE(PrototypeButtonComponent)
};

#endif
