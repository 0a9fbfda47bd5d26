/* The screen half of the MIDI system: the port pop-up menu shown with the toolkit's popup menus,
 * and the text of port names made fit for the screen. The menu logic stays in the MIDI system,
 * which reaches this layer through the hooks of midisystem/sysmidi_ui.h, installed at start-up.
 *
 * Main thread only. */
#ifndef NOX_MIDISYSTEMUI_MIDISYSTEMUI_H
#define NOX_MIDISYSTEMUI_MIDISYSTEMUI_H

#include <string>

#include "midisystem/sysmidi_ui.h"

/* Shows the port menu with its top left corner at (menu->x, menu->y) in screen coordinates, the
 * checked item ticked and null texts as separators; answers the chosen item's command id, 0 when
 * the menu was cancelled. The MIDI system's menu hook. */
long midisystemui_popupmenu(const t_sysmidi_popupmenu *menu);

/* The mouse position in screen coordinates: the MIDI system's mouse reader. */
void midisystemui_mouse(long *x, long *y);

/* Installs the port menu's hooks and the MIDI Setup window's (start-up). */
void midisystemui_install(void);

/* A port name as the screen shows it: valid UTF-8 whatever the bytes (each byte of a broken
 * sequence becomes U+FFFD), cut after `maxchars` characters with "…" added when longer. Port
 * names come from the drivers' own sources (ALSA client names), so any bytes can arrive. */
std::string midisystemui_displayname(const char *name, size_t maxchars = 64);

#endif
