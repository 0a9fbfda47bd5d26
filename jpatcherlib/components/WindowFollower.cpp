// The window follower (see WindowFollower.h).
#include "jpatcherlib/components/WindowFollower.h"

WindowFollower::WindowFollower(juce::Component *f, juce::Component *component, int e)
    : follower(f), followed(component ? component->getTopLevelComponent() : nullptr), edges(e)
{
    if (followed) {
        followed->addComponentListener(this);
        last = followed->getBounds();
    }
}

WindowFollower::~WindowFollower()
{
    if (followed)
        followed->removeComponentListener(this);
}

juce::Point<int> WindowFollower::movement(juce::Rectangle<int> before, juce::Rectangle<int> after, int e)
{
    // With left, a move from x 100 to 120 gives dx 20; without it the right edge counts, so
    // widening from 200 to 250 at x 100 gives dx 50.
    const int dx = (e & left) ? after.getX() - before.getX() : after.getRight() - before.getRight();
    const int dy = (e & top) ? after.getY() - before.getY() : after.getBottom() - before.getBottom();
    return {dx, dy};
}

void WindowFollower::componentMovedOrResized(juce::Component &component, bool, bool)
{
    // Only the followed window's events count.
    if (!followed || &component != followed)
        return;
    const juce::Rectangle<int> now = followed->getBounds();
    const juce::Point<int> d = movement(last, now, edges);
    // Updated before moving the follower so each change is applied once.
    last = now;
    if (follower && (d.x != 0 || d.y != 0))
        follower->setTopLeftPosition(follower->getPosition() + d);
}

void WindowFollower::componentBroughtToFront(juce::Component &component)
{
    if (followed && &component == followed && follower)
        follower->toFront(false);
}

void WindowFollower::componentVisibilityChanged(juce::Component &component)
{
    if (followed && &component == followed && follower)
        follower->setVisible(followed->isVisible());
}

void WindowFollower::componentBeingDeleted(juce::Component &component)
{
    if (&component == followed) {
        // Cleared so the destructor and later callbacks skip the deleted window.
        followed->removeComponentListener(this);
        followed = nullptr;
    }
}
