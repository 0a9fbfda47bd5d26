// The guard of the screen tests: they run under xvfb-run, and where no display is there they skip
// themselves instead of failing. Macros, because skipping returns from the test's own SetUp or body.
#ifndef NOX_TESTS_SUPPORT_DISPLAY_GUARD_H
#define NOX_TESTS_SUPPORT_DISPLAY_GUARD_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "system/sysdisplay.h"

// True when the environment names a display.
inline bool display_named()
{
    const char *d = getenv("DISPLAY");
    return d != nullptr && *d != 0;
}

// Skips the running test when no display is named.
#define SKIP_WITHOUT_DISPLAY()                                                                    \
    do {                                                                                          \
        if (!display_named())                                                                     \
            GTEST_SKIP() << "needs a display (run under xvfb-run)";                               \
    } while (0)

// Skips the running test when no display is named; else prepares the display, opens the toolkit
// into gui (a std::unique_ptr<juce::ScopedJuceInitialiser_GUI>) and skips when the toolkit does
// not reach the display. The display's pointer is then parked at the screen's bottom-right
// corner: it stays where the last program on the display left it, and a window the test shows
// under it would get a real enter there (a hovered box, a highlighted cell in its pictures).
#define OPEN_DISPLAY_OR_SKIP(gui)                                                                 \
    do {                                                                                          \
        SKIP_WITHOUT_DISPLAY();                                                                   \
        ASSERT_EQ(sysdisplay_prepare(), 1);                                                       \
        (gui) = std::make_unique<juce::ScopedJuceInitialiser_GUI>();                              \
        const juce::Displays::Display *primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(); \
        if (primary == nullptr)                                                                   \
            GTEST_SKIP() << "display " << getenv("DISPLAY") << " not reachable";                  \
        juce::Desktop::setMousePosition(primary->totalArea.getBottomRight() - juce::Point<int>(1, 1)); \
    } while (0)

// Every program that opens the toolkit stops its timer thread and message manager after its last
// test, before the program's static objects go: tests/support/ui/toolkit_shutdown.cpp, linked whole
// into every test program of the interface layer.

#endif
