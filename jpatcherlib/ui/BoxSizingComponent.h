// One of the eight sizing handles of a selected box in presentation mode, on the canvas's overlay
// layer: a small square at an edge or corner of the box view's inner rectangle. An enabled handle
// sizes the selected boxes when dragged; a disabled one moves them (PatcherComponent's handle
// gestures). It follows its box view when that moves or changes size, never takes the keyboard
// focus and shows the clue "growbox" when the mouse enters it while "layoutbubbles" is on. Main
// thread.
#ifndef NOX_JPATCHERLIB_UI_BOX_SIZING_COMPONENT_H
#define NOX_JPATCHERLIB_UI_BOX_SIZING_COMPONENT_H

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/ZoomableComponent.h"

class BoxComponent;
class PatcherComponent;

// A handle by position: 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom,
// 6 bottom-left, 7 left; 9 while no size runs.
enum SizingMode : int32_t {
    SizingTopLeft = 0,
    SizingTop = 1,
    SizingTopRight = 2,
    SizingRight = 3,
    SizingBottomRight = 4,
    SizingBottom = 5,
    SizingBottomLeft = 6,
    SizingLeft = 7,
    SizingNone = 9
};

// A box's growth flags, read from its record (every handle step reads them for every box in
// motion; no class serves these attributes its own way).
struct BoxGrowth {
    bool growy, growboth, nogrow;
    static BoxGrowth of(t_object *box);
};

class BoxSizingComponent : public ZoomableComponent, public juce::ComponentListener {
public:
    BoxSizingComponent(BoxComponent *box, SizingMode mode, int enabled);
    ~BoxSizingComponent() override;

    BoxComponent *getBoxComponent() const { return boxView; }
    SizingMode getMode() const { return mode; }
    bool isEnabledHandle() const { return enabled != 0; }

    // Whether the handle of this mode is enabled for a box with these growth flags: the left and
    // right edges for a box that is neither growy nor nogrow, the top and bottom edges for growboth,
    // the corners for growy or growboth.
    static bool enabledFor(SizingMode mode, bool growy, bool growboth, bool nogrow);
    // The handle's side in canvas units at a zoom: 8, or 2 / zoom when 8 pixels would be fewer
    // than 2 (a handle is never smaller than 2 pixels); and the side of the square drawn in it.
    static double handleSize(double zoom);
    static double squareSize(double zoom);
    // The handle rectangle of a box view and mode, in canvas coordinates.
    static void getBoundsCanvasRelativeForBox(BoxComponent *box, SizingMode mode, double &x, double &y, double &width,
                                              double &height);
    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;

    using ZoomableComponent::paint;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void componentMovedOrResized(juce::Component &c, bool wasMoved, bool wasResized) override;

private:
    BoxComponent *boxView;
    SizingMode mode;
    int enabled;
};

#endif
