// The drawer at the right of a patcher window, behind the divider: the drawer bar at the top and
// below it the component the drawer shows (not owned). Its width is kept in the drawer
// controller's "drawerwidth". Main thread only.
#ifndef NOX_JPATCHERLIB_UI_DRAWERCOMPONENT_H
#define NOX_JPATCHERLIB_UI_DRAWERCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/DrawerBarComponent.h"

class PatcherFrameComponent;

class DrawerComponent : public juce::Component {
public:
    // Takes the view's "drawercontroller" and its "drawerwidth" (0 without a controller).
    DrawerComponent(PatcherFrameComponent *frame, t_object *view);
    ~DrawerComponent() override;
    // Stores the width back into the controller, places the bar and the content, then lays the
    // frame out again (so that dragging the divider re-lays the window).
    void resized() override;

    // Exchanges the shown component (the former one is removed, not deleted).
    void setContent(juce::Component *c);
    juce::Component *getContent() const { return content.getComponent(); }
    DrawerBarComponent &getDrawerBar() { return *bar; }
    PatcherFrameComponent *getFrame() const { return frame; }

private:
    PatcherFrameComponent *frame;
    std::unique_ptr<DrawerBarComponent> bar;
    juce::Component::SafePointer<juce::Component> content;
    t_object *controller;
};

#endif
