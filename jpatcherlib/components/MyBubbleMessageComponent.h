// The text bubble of the patcher interface: a speech bubble showing laid-out text that fades in
// and out, removes itself after a message duration, can point at a component and follow it, and
// can show a small activity light that blinks when the text changes.
//
// A bubble deletes itself (deleteMe, the end of its message duration, or its target going away):
// owners keep it through a juce::Component::SafePointer, never a plain pointer. Main thread only.
// Decisions: docs/bubbles-and-bars.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_MYBUBBLEMESSAGECOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_MYBUBBLEMESSAGECOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

#include "jpatcherlib/components/ActivityIndicator.h"
#include "jpatcherlib/components/MyBubbleComponent.h"

class MyBubbleMessageComponent : public MyBubbleComponent, public juce::MultiTimer, public juce::ComponentListener {
public:
    enum TimerId { fadeTimer = 0, expiryTimer = 1 };

    MyBubbleMessageComponent();
    ~MyBubbleMessageComponent() override;

    void mouseEnter(const juce::MouseEvent &) override;
    void mouseExit(const juce::MouseEvent &) override;
    void paint(juce::Graphics &) override;

    void getContentSize(int &width, int &height) override;
    void paintContent(juce::Graphics &, int width, int height) override;
    void timerCallback(int timerId) override;
    // Marks drawn over the bubble by subclasses; nothing here.
    virtual void paintExtraContent(juce::Graphics &);
    void componentMovedOrResized(juce::Component &, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted(juce::Component &) override;
    void componentVisibilityChanged(juce::Component &) override;
    void componentParentHierarchyChanged(juce::Component &) override;

    // Milliseconds; a duration of 0 keeps the bubble until it is removed.
    void setFadeTimes(int fadeInMs, int fadeOutMs);
    void setMessageDuration(int ms);

    // New text in place: the bubble keeps its position and size.
    void setText(const juce::String &text);
    void showAt(const juce::Rectangle<int> &target, const juce::String &text);
    void showAt(int tipX, int tipY, const juce::Rectangle<int> &target, const juce::String &text);
    // Points at `target` and keeps pointing at it while it moves; follows it off the screen by
    // deleting itself. Shows nothing while the program is not in front or the target is covered
    // by another window at one of its corners.
    void showAt(juce::Component *target, const juce::String &text);
    void setUseActivityIndicator(bool on);
    // Removes the bubble: fades a snapshot out first when a fade-out time is set and it shows;
    // a second call during the fade-out changes nothing.
    void deleteMe();

    void fadeIn();
    // Places the bubble at the target's screen bounds again (nothing without a target).
    void updatePosition();

    // One fade step: alpha moved toward the target by its share of the steps left before the fade
    // end (at least one step, so the last interval lands on the target), clamped to 0..1.
    static double fadeStep(double alpha, double targetAlpha, uint32_t fadeEnd, uint32_t now, int interval);

    // ---- read by tests and subclasses -------------------------------------------------------------
    double getAlpha() const { return alpha; }
    double getTargetAlpha() const { return targetAlpha; }
    uint32_t getFadeEnd() const { return fadeEnd; }
    bool isMouseOverBubble() const { return mouseOver != 0; }
    juce::Component *getTarget() const { return target.getComponent(); }
    ActivityIndicator *getActivityIndicator() const { return indicator.get(); }
    const juce::TextLayout &getTextLayout() const { return layout; }
    juce::Colour getTextColour() const { return textColour; }

protected:
    void layoutText(const juce::String &text);
    void restartIndicator();
    juce::Image takeSnapshot();
    // True when each corner of `c`'s screen bounds shows a component of c's own window.
    bool isUncovered(juce::Component &c);

    juce::Colour textColour;
    juce::Font font;
    juce::TextLayout layout;
    int32_t fadeInTime = 0, fadeOutTime = 0, messageDuration = 0;
    uint8_t mouseOver = 0;
    juce::Component::SafePointer<juce::Component> target;
    double alpha = 1.0, targetAlpha = 0.0;
    int32_t fadeInterval = 33;
    uint32_t fadeEnd = 0;
    uint8_t deleteAfterFade = 0;
    juce::Image snapshot;
    std::unique_ptr<ActivityIndicator> indicator;

private:
    // Once the bubble fades out on its way to deleting itself nobody else owns it: this keeper,
    // deleted with the toolkit's other objects when it shuts down, deletes a bubble still there
    // then (one still fading at quit was otherwise never freed). Owners hold bubbles through safe
    // pointers, so a bubble shown again after the fade began may be kept too.
    class FadeOutKeeper;
    FadeOutKeeper *fadeOutKeeper = nullptr;
    void dropFadeOutKeeper();
};

#endif
