// The small activity light of a message bubble: lit for 175 ms after each change of the bubble's
// text, then dark. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_ACTIVITYINDICATOR_H
#define NOX_JPATCHERLIB_COMPONENTS_ACTIVITYINDICATOR_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class ActivityIndicator : public juce::Timer {
public:
    explicit ActivityIndicator(juce::Component &owner);
    ~ActivityIndicator() override;

    // Lights up, repaints the owner and (re)starts the 175 ms timer.
    void restart();
    // Goes dark and repaints the owner; the timer keeps running, later ticks leave it dark.
    void timerCallback() override;
    // A filled circle of diameter 7 at x = 4, vertically centred in a content area w × h.
    void paint(juce::Graphics &, int width, int height) const;

    bool isLit() const { return lit != 0; }

    static constexpr int litMilliseconds = 175;

private:
    juce::Component &owner;
    int32_t lit = 0;
};

#endif
