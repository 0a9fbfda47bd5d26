// The component animation sequence on the desktop's shared animator, with a pumped message loop
// (run under xvfb-run; without a display the tests skip themselves): steps run strictly one after
// the other, the change messages of starting and stopping, and the destination.
#include <gtest/gtest.h>

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/ComponentAnimationSequence.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "tests/support/display_guard.h"
#include "tests/support/test_kernel.h"

namespace {

using namespace components_test;
using juce::Rectangle;

// Counts change broadcasts. The tests expect exactly one for each run that starts and ends,
// whether it ends by itself, by stopAnimating or by clear.
struct ChangeCounter : juce::ChangeListener {
    void changeListenerCallback(juce::ChangeBroadcaster *) override { ++count; }
    int count = 0;
};

class AnimationSequenceTest : public ::testing::Test {
protected:
    // Both components start at (10, 10, 20, 20) inside a 400x400 parent, so any move shows in
    // their bounds. The skip macro returns before the kernel boots when no display opens.
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot();
        parent.setBounds(0, 0, 400, 400);
        for (auto *c : {&a, &b}) {
            c->setBounds(10, 10, 20, 20);
            parent.addAndMakeVisible(*c);
        }
        sequence = std::make_unique<ComponentAnimationSequence>();
        sequence->addChangeListener(&changes);
    }
    void TearDown() override
    {
        // The sequence is null when SetUp skipped. The listener is removed before the sequence is
        // destroyed.
        if (sequence)
            sequence->removeChangeListener(&changes);
        sequence.reset();
        gui.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    juce::Component parent, a, b;
    std::unique_ptr<ComponentAnimationSequence> sequence;
    ChangeCounter changes;
};

TEST_F(AnimationSequenceTest, EmptySequenceNeitherStartsNorAnnounces)
{
    // Starting with no steps leaves the sequence idle. Stopping an idle sequence announces
    // nothing, and a component without a step has an empty destination.
    sequence->startAnimating();
    EXPECT_FALSE(sequence->isAnimating());
    sequence->stopAnimating();
    pump(100);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(sequence->getComponentDestination(&a), Rectangle<int>(0, 0, 0, 0));
}

TEST_F(AnimationSequenceTest, ClearWhileIdleRemovesTheStepsSilently)
{
    sequence->addAnimationStep(&a, {100, 10, 20, 20}, 1.f, 100, false, 1., 1.);
    sequence->addAnimationStep(&b, {200, 10, 20, 20}, 1.f, 100, false, 1., 1.);
    EXPECT_EQ(sequence->getComponentDestination(&a), Rectangle<int>(200, 10, 20, 20)); // the last step's
    sequence->clear();
    pump(100);
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(sequence->getNumSteps(), 0);
    EXPECT_EQ(sequence->getComponentDestination(&b), Rectangle<int>());
    // After clear there is nothing left to start.
    sequence->startAnimating();
    EXPECT_FALSE(sequence->isAnimating());
}

TEST_F(AnimationSequenceTest, TwoStepsRunOneAfterTheOther)
{
    auto &animator = juce::Desktop::getInstance().getAnimator();
    sequence->addAnimationStep(&a, {150, 10, 20, 20}, 1.f, 200, false, 1., 1.);
    sequence->addAnimationStep(&b, {250, 60, 30, 30}, 1.f, 200, false, 1., 1.);
    sequence->startAnimating();
    // Only the first step's component, a, is handed to the shared animator at start.
    EXPECT_TRUE(sequence->isAnimating());
    EXPECT_TRUE(animator.isAnimating(&a));
    EXPECT_FALSE(animator.isAnimating(&b));

    bool overlap = false, bMovedEarly = false, sawB = false;
    // Polled on each pump. overlap catches both components moving together. bMovedEarly catches b
    // leaving x = 10 while a is short of (150, 10, 20, 20). sawB proves that the second step ran
    // at all.
    ASSERT_TRUE(pumpUntil([&] {
        const bool runA = animator.isAnimating(&a), runB = animator.isAnimating(&b);
        overlap = overlap || (runA && runB);
        bMovedEarly = bMovedEarly || (a.getBounds() != Rectangle<int>(150, 10, 20, 20) && b.getX() != 10);
        sawB = sawB || runB;
        return !sequence->isAnimating();
    }));
    EXPECT_FALSE(overlap);
    EXPECT_FALSE(bMovedEarly) << "the second step started before the first had ended";
    EXPECT_TRUE(sawB);
    EXPECT_EQ(a.getBounds(), Rectangle<int>(150, 10, 20, 20));
    EXPECT_EQ(b.getBounds(), Rectangle<int>(250, 60, 30, 30));
    // The change arrives through the message loop, so the test waits up to 2000 ms for it. It then
    // pumps 50 ms more so that a second, unwanted change would be counted.
    pumpUntil([&] { return changes.count > 0; }, 2000);
    pump(50);
    EXPECT_EQ(changes.count, 1); // one change for the run's end
    // The steps stay queued: the run can be made again.
    EXPECT_EQ(sequence->getNumSteps(), 2);
}

TEST_F(AnimationSequenceTest, StopAndClearWhileRunningAnnounceOnce)
{
    sequence->addAnimationStep(&a, {150, 10, 20, 20}, 1.f, 300, false, 1., 1.);
    sequence->addAnimationStep(&b, {250, 60, 30, 30}, 1.f, 300, false, 1., 1.);
    sequence->startAnimating();
    // Stopping right after starting makes one change; the second stop, on an idle sequence, adds
    // none.
    sequence->stopAnimating();
    EXPECT_FALSE(sequence->isAnimating());
    sequence->stopAnimating(); // idle: no second change
    // The animator may still be moving a after the sequence stopped. Waiting up to 3000 ms for
    // that to end gives b time to move if its step had wrongly started.
    pumpUntil([&] { return !juce::Desktop::getInstance().getAnimator().isAnimating(&a); }, 3000);
    pump(100);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(b.getBounds(), Rectangle<int>(10, 10, 20, 20)) << "a stopped sequence went on";

    sequence->startAnimating();
    // Clearing a running sequence acts as a stop: one more change, and the steps are gone.
    sequence->clear();
    pump(100);
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(sequence->getNumSteps(), 0);
}

} // namespace
