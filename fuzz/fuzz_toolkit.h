// The toolkit of a fuzz target that draws, lays out or edits: opened once, from the target's
// LLVMFuzzerInitialize, for the whole run. The replay program (replay_main.cpp) shuts it down after
// its last input, before the program's static objects go: a timer thread still running while the
// statics it uses are destroyed at exit is reported by the thread checker. Objects the target
// keeps for the run are never deleted, so nothing touches the toolkit after that. Included by one
// source of each target.
#ifndef NOX_FUZZ_FUZZ_TOOLKIT_H
#define NOX_FUZZ_FUZZ_TOOLKIT_H

#include <juce_events/juce_events.h>

inline void nox_fuzz_open_toolkit() { juce::initialiseJuce_GUI(); }

extern "C" void NoxFuzzReplayFinished() { juce::shutdownJuce_GUI(); }

#endif
