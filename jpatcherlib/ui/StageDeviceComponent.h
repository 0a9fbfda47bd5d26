// A device in the Stage host: the component that shows a device's patcher view inside a window
// of the host (StageDeviceComponent), the top-level holder whose native window becomes the host
// window's child (StageDeviceCompHolder), and the toolkit side of the native child-window
// operations (system/childwindow.h). Main thread.
#ifndef NOX_JPATCHERLIB_UI_STAGE_DEVICE_COMPONENT_H
#define NOX_JPATCHERLIB_UI_STAGE_DEVICE_COMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"

struct _stagewind;
class StageDeviceCompHolder;

class StageDeviceComponent : public juce::Component {
public:
    StageDeviceComponent(struct _stagewind *owner, t_object *view);
    // Hides the device first (its holder and child window go).
    ~StageDeviceComponent() override;

    // Fills with the view's "bgcolor" made opaque, or white when the view has none.
    void paint(juce::Graphics &g) override;
    // Focus entering or leaving the device: the view gets "activate" -1 or 0.
    void focusOfChildComponentChanged(FocusChangeType cause) override;

    struct _stagewind *getOwner() const { return owner; }
    t_object *getView() const { return view; }
    // The view's component while the device is shown (not owned; null also once it is deleted,
    // as when the view goes before its device), else null.
    juce::Component *getViewComponent() const { return viewComponent.getComponent(); }
    void setViewComponent(juce::Component *c) { viewComponent = c; }
    StageDeviceCompHolder *getHolder() const;
    void setHolder(StageDeviceCompHolder *h);

private:
    struct _stagewind *owner;
    t_object *view;
    juce::Component::SafePointer<juce::Component> viewComponent;
    juce::Component::SafePointer<juce::Component> holder;
};

// The top-level component around the device component: its native window is the child window in
// the host's window. It exists exactly while the device is shown: it deletes itself when the
// device component is hidden.
class StageDeviceCompHolder : public juce::Component, public juce::ComponentListener {
public:
    // Takes the held component's place and size and holds it at (0, 0).
    explicit StageDeviceCompHolder(juce::Component *held);
    // Stops listening and leaves the desktop (untied from its parent window first).
    ~StageDeviceCompHolder() override;

    // Places the holder at the held component's position in the parent window's content area.
    // The child window lies inside its parent (top-left origin), so the position is the parent's
    // own coordinates.
    void positionAgainst(void *parentWindow);
    // The same against the parent window the holder was attached to.
    void reposition();

    void componentMovedOrResized(juce::Component &c, bool moved, bool resized) override;
    void componentVisibilityChanged(juce::Component &c) override;

    // Live holders (tests).
    static int liveCount();

private:
    juce::Component *held;
    juce::Rectangle<int> heldBounds; // the held component's place in the parent window
    bool updating = false;
};

// Installs the toolkit side of the native child-window operations (once; later calls do nothing).
void stagedevice_install_childwindowfns();

// The native parent window a holder was attached to with AddAsChildWindow, or null.
void *stagedevice_parentwindow(juce::Component *c);

// Screen and local points of a component inside a child window. The toolkit knows a child
// window's place only within its parent window, so the parent window's screen position comes
// from the window system; a component in no child window converts as the toolkit does.
juce::Point<int> stagedevice_localtoscreen(juce::Component *c, juce::Point<int> p);
juce::Point<int> stagedevice_screentolocal(juce::Component *c, juce::Point<int> p);

#endif
