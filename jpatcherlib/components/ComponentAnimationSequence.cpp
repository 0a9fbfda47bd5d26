/*
 * Runs the queued steps in order on the desktop's shared animator and listens to it for change
 * messages. startAnimating resets the index and starts the first step; each change message from
 * the animator then moves on to the next step once the current component is no longer being
 * animated. Steps with a null component are skipped at once. A run ends when the index passes the
 * last step or when stopAnimating is called, each time with one change message of its own. The
 * steps stay queued for a later run until clear deletes them.
 */
#include "jpatcherlib/components/ComponentAnimationSequence.h"

ComponentAnimationSequence::ComponentAnimationSequence() : animator(juce::Desktop::getInstance().getAnimator())
{
    animator.addChangeListener(this);
}

ComponentAnimationSequence::~ComponentAnimationSequence()
{
    // The animator is shared and outlives this object, so the listener must come off before the
    // object goes, or later broadcasts would reach a deleted listener.
    animator.removeChangeListener(this);
    steps.clear();
}

void ComponentAnimationSequence::addAnimationStep(juce::Component *component, const juce::Rectangle<int> &bounds,
                                                  float alpha, int milliseconds, bool useProxy, double startSpeed,
                                                  double endSpeed)
{
    steps.add(new Step{component, bounds, alpha, milliseconds, useProxy, startSpeed, endSpeed});
}

void ComponentAnimationSequence::startAnimating()
{
    if (steps.isEmpty())
        return;
    animating = true;
    nextStep = 0;
    startNextStep();
}

void ComponentAnimationSequence::stopAnimating()
{
    if (!animating)
        return;
    animating = false;
    sendChangeMessage();
}

void ComponentAnimationSequence::clear()
{
    stopAnimating();
    steps.clear();
}

juce::Rectangle<int> ComponentAnimationSequence::getComponentDestination(juce::Component *)
{
    return steps.isEmpty() ? juce::Rectangle<int>() : steps.getLast()->bounds;
}

void ComponentAnimationSequence::startNextStep()
{
    if (!animating) {
        currentComponent = nullptr;
        return;
    }
    if (nextStep < steps.size()) {
        const Step &s = *steps.getUnchecked(nextStep++);
        currentComponent = s.component;
        // The animator does nothing for no component and would never announce an end.
        if (!s.component) {
            startNextStep();
            return;
        }
        animator.animateComponent(s.component, s.bounds, s.alpha, s.milliseconds, s.useProxy, s.startSpeed,
                                  s.endSpeed);
        return;
    }
    animating = false;
    sendChangeMessage();
    currentComponent = nullptr;
}

void ComponentAnimationSequence::changeListenerCallback(juce::ChangeBroadcaster *)
{
    // The shared animator broadcasts for every component it moves, so a change message that
    // arrives while our component is still moving does not advance the run.
    if (animating && (currentComponent == nullptr || !animator.isAnimating(currentComponent)))
        startNextStep();
}
