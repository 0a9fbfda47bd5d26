// The bookmarks bar at the top of a patcher window: an empty bar, 26 pixels high, painted with the
// look-and-feel's bar background. Main thread only.
#ifndef NOX_JPATCHERLIB_UI_BOOKMARKSBARCOMPONENT_H
#define NOX_JPATCHERLIB_UI_BOOKMARKSBARCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

class PatcherFrameComponent;

class BookmarksBarComponent : public juce::Component {
public:
    static constexpr int barHeight = 26;

    explicit BookmarksBarComponent(PatcherFrameComponent *frame);
    ~BookmarksBarComponent() override;
    void paint(juce::Graphics &) override;
    PatcherFrameComponent *getFrame() const { return frame; }

private:
    PatcherFrameComponent *frame;
};

// The bar background of the application's look-and-feel over the component's size (horizontal,
// in the active state of its window); nothing without that look-and-feel.
void nox_paint_frame_bar_background(juce::Component &c, juce::Graphics &g);

#endif
