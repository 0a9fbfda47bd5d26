/* The small services of the platform layer: the system log, window order and decorations, the
 * cursor and the menu bar, the scroll-bar style, image loading, platform strings, and the state of
 * keys and mouse buttons.
 *
 * A window is given by a view inside it; on Linux a window is a top-level toolkit component and
 * its view is that component. The window services need the toolkit: the interface layer installs
 * them at application start (jpatcherlib/ui/toolkit_platform.h). Without them (a headless run)
 * there are no windows: the window questions answer null and the window actions do nothing.
 *
 * The key calls read the real-time key state of system/event_state.h: Command and Control both
 * read the Control key, Option the Alt key. Each answers 1 when down, else 0.
 *
 * Main thread, except the key calls and the log (any thread). C-compatible. */
#ifndef NOX_SYSTEM_COCOA_PLATFORM_H
#define NOX_SYSTEM_COCOA_PLATFORM_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The toolkit's window services. Any member may be null (then the call does its headless thing). */
typedef struct _cocoa_windowfns {
    void *(*topwindow)(void);              /* view of the frontmost window, or null */
    void *(*bottomwindow)(void);           /* view of the backmost window, or null */
    void *(*nextwindow)(void *view);       /* the window just behind, or null */
    void *(*prevwindow)(void *view);       /* the window just in front; frontmost gives backmost */
    void (*setmodified)(void *view, long flag);
    void (*zoom)(void *view);
    void (*miniaturizeall)(void);
    void (*setcursorvisible)(long visible);
    void (*showmenubar)(long flag);
    /* The image decoded from the bytes, or null. */
    void *(*decodeimage)(const void *bytes, long size);
    void (*bringalltofront)(void);
} t_cocoa_windowfns;

/* Installs the window services (copied); null removes them. */
void cocoa_platform_setwindowfns(const t_cocoa_windowfns *fns);

/* The edit-menu mode flag of the desktop: while set, the main menu sends the standard edit
 * actions. */
void cocoa_platform_setmenumode(char flag);
char cocoa_platform_getmenumode(void);

/* Writes the text to the system log as one entry, literally (a "%" is not a format). */
void cocoa_utils_outputdebugstring(const char *text);

/* Linux has no proxy icon: does nothing. */
void cocoa_utils_setproxyicon(void *view, const char *path);
/* Sets (non-zero) or clears the window's modified mark: a leading "* " in its title. */
void cocoa_utils_setmodified(void *view, long flag);
/* Toggles the window between maximised and its former size. */
void cocoa_utils_zoom(void *view);
/* Minimises every window of the application. */
void cocoa_utils_miniaturizeall(void);
/* Brings every top-level window of the application to the front, keeping their order (Linux has
 * no process to activate). */
void cocoa_utils_bringalltofront(void);
void *cocoa_utils_nextwindow(void *view);
void *cocoa_utils_prevwindow(void *view);
void *cocoa_utils_topwindow(void);
void *cocoa_utils_bottomwindow(void);
/* Linux has no system Windows menu: does nothing. */
void cocoa_utils_updatewindowsmenu(void);

/* Hide and show the pointer; calls must be balanced (the callers keep a flag). */
void cocoa_utils_hidecursor(void);
void cocoa_utils_showcursor(void);
/* Non-zero shows the menu bars of the windows, zero hides them. */
void cocoa_utils_showmenubar(long flag);
/* Posts "menu mode %d" with the menu-mode flag to the console. */
void cocoa_utils_editmenustatus(void);

/* 1: scroll bars always shown. Linux has no overlay-scroller preference, so always 1. */
long cocoa_utils_getscrollbarpreference(void);

/* Reads the file and decodes it as an image (a juce::Image *, which the caller copies: it stays
 * valid until the next call on the same thread). Null when the file cannot be read or decoded. */
void *cocoa_utils_cgimage_from_file(const char *path);

/* The platform string (a juce::String *) as UTF-8 in a new zero-filled block one byte longer
 * than the text (sysmem_freeptr). *out is null when the string is null. */
void cocoa_utils_nstoc(const void *string, char **out);

short cocoa_utils_cmddown(void);
short cocoa_utils_shiftdown(void);
short cocoa_utils_alphalockdown(void);
short cocoa_utils_optiondown(void);
short cocoa_utils_ctrldown(void);
/* The key with that toolkit key code (16 bits). */
short cocoa_utils_keydown(long keycode);
/* Command and period together, only while the application is in front. */
short cocoa_utils_cmdperioddown(void);
short cocoa_utils_leftmousebuttondown(void);

NOX_EXTERN_C_END

#endif
