// The world of a canvas: a component 65536 pixels square inside the content, whose centre is
// canvas point (0, 0); it holds the six layers and deletes them with itself. Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHER_WORLD_COMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHER_WORLD_COMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherWorldComponent : public juce::Component {
public:
    PatcherWorldComponent() = default;
    ~PatcherWorldComponent() override { deleteAllChildren(); }
};

#endif
