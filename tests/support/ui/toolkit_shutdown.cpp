// Linked whole into every test program of the interface layer (the programs that hold the
// toolkit's message and timer code): after the last test, before the program's static objects
// go, the toolkit's timer thread and message manager are stopped. A program whose tests start a
// timer without opening a display (a text editor's caret, a fading bubble) otherwise leaves the
// timer thread running while the statics it uses are destroyed at exit, which the thread checker
// reports; the display tests' own shut-downs leave nothing for this to do.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

namespace {

class ToolkitShutdownEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};

[[maybe_unused]] ::testing::Environment *const g_toolkit_shutdown =
    ::testing::AddGlobalTestEnvironment(new ToolkitShutdownEnvironment);

} // namespace
