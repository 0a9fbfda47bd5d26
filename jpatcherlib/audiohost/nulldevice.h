// A clocked null audio device type ("Null"): it delivers silent input blocks and discards its
// output at the rate and buffer size it was opened with, pacing itself on a thread of its own.
// It stands in for a sound card on machines that have none and in every test. The rates its
// devices offer can be changed (for tests of the rate choice); devices made afterwards offer them.
#ifndef NOX_JPATCHERLIB_AUDIOHOST_NULLDEVICE_H
#define NOX_JPATCHERLIB_AUDIOHOST_NULLDEVICE_H

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

// The name of the type and of its one output and one input device.
extern const char *const k_nulldevice_typename;   // "Null"
extern const char *const k_nulldevice_outputname; // "Null Output"
extern const char *const k_nulldevice_inputname;  // "Null Input"

// The rates offered by null devices made from now on (the default is 44100 and 48000); an empty
// list restores the default.
void nulldevice_setrates(const std::vector<double> &rates);
// How many times a null device has been opened in this process (tests of reopening).
long nulldevice_opencount();

std::unique_ptr<juce::AudioIODeviceType> nulldevice_newtype();

#endif
