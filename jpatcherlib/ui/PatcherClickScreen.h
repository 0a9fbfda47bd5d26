// The transparent input layer of a palette holder, over the palette's patcher component: the
// user's mouse and keys on the palette's boxes become questions to the palette object
// ("trackaction", "clickaction", "doubleclickaction", "keyaction", "caption", "specialcount",
// "specialclick", each with the target view, the palette view and the box, answered by one atom);
// it highlights the box under the mouse with its caption, shows a PrototypeButtonComponent on
// it, and drags the holder window by the background. The palette's patcher sees a click only
// when a handler passes it through (-1). Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHER_CLICK_SCREEN_H
#define NOX_JPATCHERLIB_UI_PATCHER_CLICK_SCREEN_H

#include <cstdint>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"

class BoxComponent;
class JPatcherHolderComponent;
class PatcherComponent;
class PrototypeButtonComponent;

class PatcherClickScreen : public juce::Component, public juce::ComponentListener {
public:
    // Keys within this many milliseconds keep the box they chose against a resting mouse.
    static constexpr uint32_t keyQuietMs = 100;

    PatcherClickScreen(JPatcherHolderComponent *holder, t_object *targetView, t_object *paletteView,
                       t_object *paletteObject, PatcherComponent *patcherComponent);
    ~PatcherClickScreen() override;

    void mouseMove(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    void mouseDoubleClick(const juce::MouseEvent &e) override;
    void paint(juce::Graphics &g) override;
    bool keyPressed(const juce::KeyPress &key) override;
    void resized() override;
    void componentMovedOrResized(juce::Component &c, bool wasMoved, bool wasResized) override;

    // Forgets the tracking box, caption and tracked box and deletes the prototype button ("vis").
    void reset();
    // The prototype button was clicked: tracking box and caption forgotten, the button deleted,
    // "specialclick" asked for the box (a non-zero answer repaints).
    void prototypeClicked(t_object *box);
    // Asks the palette object; without one (or when it does not answer) the answer is the integer 0.
    t_atom ask(const char *message, t_object *box, const t_atom *extra = nullptr);

    t_object *getTrackingBox() const { return trackingBox; }
    t_symbol *getCaption() const { return caption; }
    PrototypeButtonComponent *getPrototypeButton() const { return prototypeButton.get(); }
    PatcherComponent *getPatcherComponent() const;
    bool isWindowDragging() const { return windowDrag; }

private:
    // The box view under the event's point (the layer lets clicks through while it looks); the
    // component hit itself is kept in lastHit.
    BoxComponent *boxAt(const juce::MouseEvent &e);
    // Where a click passed through to the box goes: the component the box holds when the point
    // lies on it (it handles its own clicks, as it does in a locked patcher), else the box view.
    juce::Component *passTarget(BoxComponent *box) const;
    // A mouse down or double click: on a box the palette object is asked; on the background the
    // holder takes the focus (and a single press starts dragging it).
    void press(const juce::MouseEvent &e, bool twice);
    void assignTrackingBox(t_object *box);
    void focusHolder();

    t_object *targetView;
    JPatcherHolderComponent *holder;
    t_object *paletteObject;
    t_object *paletteView;
    juce::ComponentDragger dragger;
    t_object *trackingBox = nullptr;
    t_symbol *caption = nullptr;
    juce::Component::SafePointer<juce::Component> mouseBox;
    juce::Component::SafePointer<juce::Component> lastHit;
    juce::Component::SafePointer<juce::Component> patcherComponent;
    juce::Component::SafePointer<BoxComponent> trackedBox;
    std::unique_ptr<PrototypeButtonComponent> prototypeButton;
    uint32_t lastKeyTime = 0;
    bool keySeen = false;
    int lastMouseX = INT32_MIN, lastMouseY = INT32_MIN;
    bool windowDrag = false;

    JUCE_DECLARE_NON_COPYABLE(PatcherClickScreen)
};

#endif
