// Moves one component whenever the window of another moves or resizes: by the movement of the
// followed window's left or right edge, and of its top or bottom edge. It also shows and hides the
// follower with the followed window and brings it to the front with it. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_WINDOW_FOLLOWER_H
#define NOX_JPATCHERLIB_COMPONENTS_WINDOW_FOLLOWER_H

#include <juce_gui_basics/juce_gui_basics.h>

class WindowFollower : public juce::ComponentListener {
public:
    // Flags: with left the left edge is followed, else the right; with top the top edge, else the
    // bottom.
    enum Edges { left = 1, right = 2, top = 4, bottom = 8 };

    // Follows the top-level component of `component`.
    WindowFollower(juce::Component *follower, juce::Component *component, int edges);
    ~WindowFollower() override;

    juce::Component *getFollowed() const { return followed; }

    void componentMovedOrResized(juce::Component &component, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront(juce::Component &component) override;
    void componentVisibilityChanged(juce::Component &component) override;
    void componentBeingDeleted(juce::Component &component) override;

    // The follower's movement for a change of the followed bounds from `before` to `after`.
    static juce::Point<int> movement(juce::Rectangle<int> before, juce::Rectangle<int> after, int edges);

private:
    juce::Component *follower;
    juce::Component *followed;
    int edges;
    juce::Rectangle<int> last;

    JUCE_DECLARE_NON_COPYABLE(WindowFollower)
};

#endif
