// The visible part of a pop-up holder window (class "jpopupholder"): a borderless desktop window
// that holds a patcher view's component, inset by its border, painted as a rounded rectangle in
// the patcher's background colour with an outline. It can clip the content to an ellipse (through
// a ClippedToPathComponent), follow the window of another component, be dragged by its background,
// lay a click screen over the content, and, shown modal, close itself on a click elsewhere. The
// placement functions are pure, for the holder's "vis". Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_JPOPUP_HOLDER_COMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_JPOPUP_HOLDER_COMPONENT_H

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/ClippedToPathComponent.h"
#include "jpatcherlib/components/WindowFollower.h"

class JPopupHolderComponent : public juce::Component {
public:
    // Takes the view's "patchercomponent" as content and listens to the mouse on its
    // "patchercontentcomponent" (the background).
    explicit JPopupHolderComponent(t_object *ownerView);
    ~JPopupHolderComponent() override;

    // Replaces the content (none: empty); with clip to path set the content goes into a clipped
    // component.
    void setPatcherComponent(juce::Component *component);
    juce::Component *getPatcherComponent() const { return content.getComponent(); }
    // Follows the window of `component` by its left and bottom edges (none: follows nothing).
    void followComponent(juce::Component *component);
    WindowFollower *getFollower() const { return follower.get(); }
    ClippedToPathComponent *getClippedComponent() const { return clipped.get(); }
    juce::Component *getClickScreen() const { return clickScreen.get(); }

    // Shown on the desktop, ignoring keys; modal: closes itself on the first click elsewhere.
    void vis(bool modal);
    // The view told it is invisible, then off the desktop and hidden.
    void invis();
    bool isModal() const { return modal != 0; }

    // The content rectangle on the screen: the bounds less the border on every side.
    t_rect getrect() const;
    // Bounds for a content rectangle: grown by the border, rounded (halves up).
    void setrect(const t_rect &r);
    // Makes the click screen when it is wanted, and lets it take clicks exactly when it is.
    void setupClickScreenComponent();
    // The patcher's background colour; black at alpha 0.5 when the view has no patcher.
    juce::Colour getBackgroundColor() const;

    void setCanDragBackground(bool on) { canDragBackground = on ? 1 : 0; }
    bool getCanDragBackground() const { return canDragBackground != 0; }
    void setClickScreenShouldBlockMouse(bool on);
    bool getClickScreenShouldBlockMouse() const { return clickScreenBlocksMouse != 0; }
    void setClipToPath(bool on) { clipToPath = on ? 1 : 0; }
    bool getClipToPath() const { return clipToPath != 0; }
    void setBorderThickness(float t);
    float getBorderThickness() const { return borderThickness; }
    void setBorderCornerSize(float size);
    float getBorderCornerSize() const { return cornerSize; }
    void setBorderColour(juce::Colour c);
    juce::Colour getBorderColour() const { return borderColour; }

    // Where a pop-up of `bounds` opens under a toolbar item `anchor`: centred under it, same size.
    static juce::Rectangle<int> placeUnder(juce::Rectangle<int> bounds, juce::Rectangle<int> anchor);
    // A pop-up whose bounds shrunk by 20 on each side miss the usable `area` is pushed back on
    // it; when it then covers the anchor (when there is one) it goes 5 pixels to the anchor's
    // right, or to its left without room. Otherwise the bounds stay.
    static juce::Rectangle<int> keepOnScreen(juce::Rectangle<int> area, juce::Rectangle<int> bounds,
                                             const juce::Rectangle<int> *anchor);
    // The usable area of the monitor under a screen point.
    static juce::Rectangle<int> usableAreaAt(juce::Point<int> screen);

    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &) override {}
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics &g) override;
    void focusGained(FocusChangeType) override {}
    void focusLost(FocusChangeType) override {}
    void focusOfChildComponentChanged(FocusChangeType) override {}
    void resized() override;
    void inputAttemptWhenModal() override;
    // The clipped content lives in a desktop component of its own: clicks into it are the
    // pop-up's, not clicks outside.
    bool canModalEventBeSentToComponent(const juce::Component *target) override;

private:
    t_object *ownerView;
    std::unique_ptr<WindowFollower> follower;
    std::unique_ptr<ClippedToPathComponent> clipped;
    // The view deletes its component before it frees the holder: both are watched, not trusted.
    juce::Component::SafePointer<juce::Component> content;
    juce::Component::SafePointer<juce::Component> contentArea;
    std::unique_ptr<juce::Component> clickScreen;
    int dragOriginX = 0, dragOriginY = 0;
    char modal = 0;
    char canDragBackground = 0, clickScreenBlocksMouse = 0, clipToPath = 0;
    juce::Colour borderColour = juce::Colours::darkgrey;
    float borderThickness = 3.f, cornerSize = 10.f;
    bool hiding = false;

    JUCE_DECLARE_NON_COPYABLE(JPopupHolderComponent)
};

#endif
