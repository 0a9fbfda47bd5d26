// A queue of component animations run one after another on the desktop's shared component
// animator: each step moves one component to new bounds and alpha over a given time, and the next
// step starts only when the animator has finished with the previous step's component. A change
// message announces each stop of a run. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_COMPONENTANIMATIONSEQUENCE_H
#define NOX_JPATCHERLIB_COMPONENTS_COMPONENTANIMATIONSEQUENCE_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class ComponentAnimationSequence : public juce::ChangeBroadcaster, public juce::ChangeListener {
public:
    ComponentAnimationSequence();
    ~ComponentAnimationSequence() override;

    void changeListenerCallback(juce::ChangeBroadcaster *) override;

    // Appends a step (the animator's own arguments); starts nothing.
    void addAnimationStep(juce::Component *component, const juce::Rectangle<int> &bounds, float alpha,
                          int milliseconds, bool useProxy, double startSpeed, double endSpeed);
    // Runs the steps from the first; nothing with an empty queue.
    void startAnimating();
    // Ends the run (a change message); the animation under way is left to finish.
    void stopAnimating();
    // Ends a run under way (a change message), then deletes the steps.
    void clear();
    bool isAnimating() const { return animating; }
    // The bounds of the last queued step, whichever component it moves (the argument is not
    // read); (0, 0, 0, 0) with no steps.
    juce::Rectangle<int> getComponentDestination(juce::Component *);

    int getNumSteps() const { return steps.size(); }

private:
    struct Step {
        juce::Component *component;
        juce::Rectangle<int> bounds;
        float alpha;
        int32_t milliseconds;
        bool useProxy;
        double startSpeed;
        double endSpeed;
    };

    void startNextStep();

    juce::OwnedArray<Step> steps;
    juce::Component *currentComponent = nullptr;
    bool animating = false;
    int32_t nextStep = 0;
    juce::ComponentAnimator &animator;
};

#endif
