// The loopback MIDI driver for tests: class "loop" (name space "box"), a driver that follows the
// same contract as any other, so every path of the MIDI system runs without hardware.
//
// At "setup" it makes two input ports, "loop in 1" (abbreviation a, channel offset 0) and
// "loop in 2" (abbreviation b, offset 16), and one output port, "loop out" (abbreviation a,
// offset 0); all enabled and saved. Every message sent to an output port is recorded and fed back
// as an unstamped packet of "loop in 1". It also makes ports on request ("createinport",
// "createoutport": dynamic, enabled and saved; sends to such an output port are fed back to
// "loop in 1" too) and agrees to delete any of its ports ("deleteinport", "deleteoutport").
//
// nox_midi_loopback_start() starts the MIDI system with the loopback as its only driver:
// it resets the MIDI system, points its search path at a scratch folder holding
// "mididrivers/loop.kzo" and calls sysmidi_init. When it makes that folder (the first time in a
// process) it also points $XDG_CONFIG_HOME at its subfolder "prefs", so that the settings files
// the tests read and write never mix with the user's.
#ifndef NOX_TESTS_SUPPORT_MODEL_MIDI_LOOPBACK_H
#define NOX_TESTS_SUPPORT_MODEL_MIDI_LOOPBACK_H

#include <string>
#include <vector>

#include "midisystem/sysmidi.h"

// Registers the class "loop" (once; nox_midi_loopback_start does it too).
void nox_midi_loopback_register();

// Boots the kernel when needed, resets the MIDI system and starts it with the loopback driver.
// Answers the driver, or null when it could not be loaded.
t_sysmididriver *nox_midi_loopback_start();

// Resets the MIDI system (after sysmidi_stop when stop is true, which writes the settings
// files), and forgets the driver.
void nox_midi_loopback_finish(bool stop = false);

// The loopback driver of the latest start, or null.
t_sysmididriver *nox_midi_loopback_driver();

// Its fixed ports: input 0 or 1, the output.
t_sysmidiport *nox_midi_loopback_inport(int index);
t_sysmidiport *nox_midi_loopback_outport();

// Appends one packet of an input port to the ring, as a driver thread does (any thread).
void nox_midi_loopback_enqueue(t_sysmidiport *port, const std::vector<unsigned char> &bytes, bool stamped = false,
                               double time = 0);

// One call of the driver's send function.
struct NoxMidiSent {
    t_sysmidiport *port = nullptr;
    std::vector<unsigned char> bytes; // the count given, up to three bytes
};

// Takes the sends recorded since the last take (any thread).
std::vector<NoxMidiSent> nox_midi_loopback_take_sent();

// Takes and dispatches every packet waiting in the ring, as the poll does (each packet with the
// global scheduler, at its stamp or at the current time); answers how many were dispatched.
int nox_midi_loopback_drain();

// The scratch folder that holds "mididrivers" and "prefs" (made on the first call or start,
// deleted at exit).
std::string nox_midi_loopback_folder();

#endif
