// The draggable divider between a patcher window's canvas and its drawer: 6 pixels wide; dragging
// it left widens the drawer, right narrows it, within 0 … frame width − 6. Main thread only.
#ifndef NOX_JPATCHERLIB_UI_DIVIDERCOMPONENT_H
#define NOX_JPATCHERLIB_UI_DIVIDERCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

class DrawerComponent;

class DividerComponent : public juce::Component {
public:
    static constexpr int dividerWidth = 6;

    explicit DividerComponent(DrawerComponent *drawer);
    ~DividerComponent() override;
    void mouseEnter(const juce::MouseEvent &) override;
    void mouseExit(const juce::MouseEvent &) override;
    void mouseDown(const juce::MouseEvent &) override;
    void mouseDrag(const juce::MouseEvent &) override;
    void paint(juce::Graphics &) override;

    // The drawer's width for a drag of dx pixels from a press that found it `startWidth` wide, in a
    // frame `frameWidth` wide.
    static int drawerWidthForDrag(int startWidth, int dx, int frameWidth);

private:
    juce::Rectangle<int> drawerAtMouseDown;
    DrawerComponent *drawer;
};

#endif
