// One of the two handles of a selected patch cord, on the canvas's overlay layer: a diamond 10
// units long and 10 wide lying along the cord near its start (light green) or its end (red). A
// cord shorter than 20 units gets its handles standing upright on its end points. The mouse over
// a handle makes it the canvas's current cord handle, so the cord search answers its cord; its
// other mouse events go on to the canvas. It follows its cord view, never takes the keyboard focus,
// and stays (detached, empty) when its cord view goes first. Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHLINE_HANDLE_COMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHLINE_HANDLE_COMPONENT_H

#include <cstdint>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/ZoomableComponent.h"

class PatcherComponent;
class PatchlineComponent;

class PatchlineHandleComponent : public ZoomableComponent, public juce::ComponentListener {
public:
    // Index 0: the handle at the cord's start; any other index: at its end.
    PatchlineHandleComponent(PatcherComponent *canvas, PatchlineComponent *cord, int index);
    ~PatchlineHandleComponent() override;

    // Stops following the old cord view and follows the new one (none allowed).
    void moveHandleToPatchline(PatchlineComponent *cord);
    PatchlineComponent *getPatchline() const { return cordView; }
    int getPointIndex() const { return pointIndex; }
    // The cord's source box and outlet number for the start handle, else its destination box and
    // inlet number; none and -1 without a cord.
    t_object *getBox() const;
    long getIndex() const;

    // The handle's place: the centre, tail and tip in canvas units, and its colours (set with
    // the bounds).
    juce::Point<float> getCentre() const { return centre; }
    juce::Point<float> getTail() const { return tail; }
    juce::Point<float> getTip() const { return tip; }
    juce::Colour getStrokeColour() const { return strokeColour; }
    juce::Colour getFillColour() const { return fillColour; }
    // The offset of the handle from the cord's end for a cord of length L: 2 from 24 units on,
    // (L - 20) / 2 below that but not under -5 (negative: the handle stands upright).
    static double offsetForLength(double length);
    // The diamond around the centre, across the line from tail to tip (canvas units).
    const juce::Path &getOutline();

    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;
    using ZoomableComponent::paint;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    bool hitTest(int x, int y) override;
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void componentMovedOrResized(juce::Component &c, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted(juce::Component &c) override;

private:
    void updateMouseCursor();

    PatcherComponent *canvas;
    PatchlineComponent *cordView = nullptr;
    int32_t pointIndex;
    juce::Point<float> centre, tail, tip;
    std::unique_ptr<juce::Path> outline;
    juce::Colour strokeColour, fillColour;
};

#endif
