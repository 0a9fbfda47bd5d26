/* The MIDI Setup window on screen: the classes "midisetup" (the window's owner), "deviceviewer"
 * (the box listing the ports through a data view) and the MIDI system's rows ("devdisplay").
 * The window is shown through midisetup_show and redrawn through midisetup_invalidate
 * (midisystem/sysmidi_ui.h), whose hooks midisetup_installhooks sets at start-up.
 *
 * Main thread only. */
#ifndef NOX_MIDISYSTEMUI_MIDISETUP_H
#define NOX_MIDISYSTEMUI_MIDISETUP_H

#include "core/kernel/kernel_types.h"

/* Registers the three classes; runs the first time the window is shown. */
void midisetup_initclass(void);
/* Sets the MIDI system's show and redraw hooks to this window. */
void midisetup_installhooks(void);
/* The open window's patcher and its viewer box's object, or null. */
t_object *midisetup_getpatcher(void);
t_object *midisetup_getviewer(void);

#endif
