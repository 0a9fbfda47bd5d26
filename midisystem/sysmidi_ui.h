/* The screen side of the MIDI system, reached through hooks: the port pop-up menu, the MIDI
 * Setup window and the stand-alone builder. The menu logic (items, checked item, position, the
 * chosen item → port) lives in the MIDI system; showing the menu, reading the mouse, showing
 * and redrawing the setup window and taking a file for the stand-alone builder are done by the
 * modules above it, which install these hooks at start-up. Until a hook is installed the call
 * does nothing: a menu is "not shown" (the dialogs answer 0).
 *
 * Main thread only. C-compatible. */
#ifndef NOX_MIDISYSTEM_SYSMIDI_UI_H
#define NOX_MIDISYSTEM_SYSMIDI_UI_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The id and title of the port pop-up menu. */
#define SYSMIDI_POPUPMENU_ID 19378

/* One item of a pop-up menu. A separator has a null text and command id 0. */
typedef struct _sysmidi_menuitem {
    t_symbol *text;
    long command;   /* the item number (1-based) for ordinary items */
} t_sysmidi_menuitem;

/* A pop-up menu to show: items in order, the checked item (1-based), and the place of its top
 * left corner in global screen coordinates. */
typedef struct _sysmidi_popupmenu {
    long id;                    /* SYSMIDI_POPUPMENU_ID */
    const char *title;          /* "" */
    long count;
    t_sysmidi_menuitem *items;
    long checked;               /* item number, 1-based */
    long x;
    long y;
} t_sysmidi_popupmenu;

/* Shows the menu and waits for the user: answers the command id of the chosen item, or 0 when
 * the menu was cancelled. */
typedef long (*t_sysmidi_popupfn)(const t_sysmidi_popupmenu *menu);
/* The mouse position in global screen coordinates. */
typedef void (*t_sysmidi_mousefn)(long *x, long *y);

/* Installs (or, with nulls, removes) the menu hook and the mouse reader. Without a mouse
 * reader the mouse is taken to be at (0, 0). */
void sysmidi_setpopuphook(t_sysmidi_popupfn show, t_sysmidi_mousefn mouse);

/* The MIDI Setup window: show it (or bring it to the front), and redraw its viewer when it is
 * open. Both call the installed hooks, and do nothing without them. */
void midisetup_show(void);
void midisetup_invalidate(void);
void midisetup_sethooks(void (*show)(void), void (*invalidate)(void));

/* The stand-alone builder takes a keyword and a full path ("patcher" and the patcher file's
 * path, from sysmidi_copypatcher). Without the hook the file is located and nothing else. */
typedef void (*t_sysmidi_builderkeywordfn)(t_symbol *keyword, const char *fullpath);
void sysmidi_setbuilderhook(t_sysmidi_builderkeywordfn fn);

NOX_EXTERN_C_END

#endif
