// One layer of a canvas's world (background boxes, foreground boxes, cords, overlays, cord
// decorations, presentation): as large as the world, it paints its children like any plain
// component and deletes them with itself. Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHER_LAYER_COMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHER_LAYER_COMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherComponent;

class PatcherLayerComponent : public juce::Component {
public:
    explicit PatcherLayerComponent(PatcherComponent *owner) : canvas(owner) {}
    ~PatcherLayerComponent() override { deleteAllChildren(); }
    PatcherComponent *getPatcherComponent() const { return canvas; }

private:
    PatcherComponent *canvas;
};

#endif
