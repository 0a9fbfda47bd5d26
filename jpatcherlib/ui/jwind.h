/* The window object: class "jwind" in "nobox", one per document window. A patcher view (or any
 * other owner) makes it with itself as first argument and talks to it by message names; the window
 * object wraps one NoxTopLevelWindow, maps window properties onto it as attributes and methods,
 * runs the "window" protocol of patches and old patcher files, decides what closing the window
 * does (hide, refuse, ask to save, close dependent windows first) and writes the window state into
 * old-format patcher text. The window list functions walk every window object on the desktop.
 * Main thread only (except `repaint`, which only sets a queue element). */
#ifndef NOX_JPATCHERLIB_UI_JWIND_H
#define NOX_JPATCHERLIB_UI_JWIND_H

#include "core/kernel/kernel_types.h"

struct _qelem;
struct _noxclass;
#ifdef __cplusplus
class NoxTopLevelWindow;
#else
typedef struct NoxTopLevelWindow NoxTopLevelWindow;
#endif

/* Window verbs queued by the "window" protocol until "exec". */
#define JWIND_MAXPENDING 20

typedef struct _jwind {
    t_object ob;
    void *obex;
    NoxTopLevelWindow *topwindow;
    t_object *owner;
    t_object *commandtarget;
    t_atom_long refcount;
    t_symbol *pendingflags[JWIND_MAXPENDING];
    t_atom pendingrect[4];
    t_atom_long pendingcount;
    struct _qelem *repaintqelem;
    unsigned char pendingrectkind; /* 0 none, 1 size, 2 windowrect */
    char hasmenu;
    char active;
    int contentlimits[4]; /* minimum width, minimum height, maximum width, maximum height */
} t_jwind;

NOX_EXTERN_C_BEGIN

/* Registers the class (once) and installs the window hooks of the model and the shell. */
void jwind_initclass(void);

/* The toolkit's top-level windows (of every kind), the window object of one (null when it is not a
 * document window) and of the active one. */
long jwind_getcount(void);
t_object *jwind_getat(long index);
t_object *jwind_getactive(void);
/* For each window index from the last to the first whose window object has an owner:
 * fn(owner, arg, window); stops at the first non-zero answer and returns it; 0 otherwise. */
typedef long (*t_jwind_iteratefn)(t_object *owner, void *arg, t_object *window);
long jwind_iterate(t_jwind_iteratefn fn, void *arg);
/* Closes every window (those with a close button first): 0 when all closed, -1 as soon as one
 * stayed. */
long jwind_closeall(void);

/* ---- window order (jwind_order.cpp) ----
 * A native handle is a top-level window's peer handle; the native order is the desktop's order of
 * visible windows, front to back (system/cocoa_platform.h). Every lookup answers null rather than
 * failing. */

/* The native handle of a window object's top-level window, null when it has no peer. */
void *jwind_getsyswind(t_object *window);
/* Scanning the window indices from the last to the first: the window object with that handle. */
t_object *jwind_fromsyswind(void *handle);
/* The window object of the front-most (bottom-most) native window, or null when that window is
 * not a document window. */
t_object *jwind_gettopwindow(void);
t_object *jwind_getbottomwindow(void);
/* From the window's native window, steps up (prev) or down (next) until a window belongs to a
 * window object; null when the steps run out or come back to the window (the step up wraps from
 * the front-most to the bottom-most). */
t_object *jwind_getprev(t_object *window);
t_object *jwind_getnext(t_object *window);
/* The native window just above (prev) or below (next) the given one, or null. */
void *syswind_getprev(void *handle);
void *syswind_getnext(void *handle);
/* Scanning the indices from the first to the last: the window object whose handle is the given
 * one; an owner with "getnativewind" gives the handle, else the top-level window does. */
t_object *jwind_withnativehandle(void *handle);
/* Every owner (last index first) is sent "processactive" with the flag. */
void jwind_notifyprocessactive(long active);
/* Every window with an owner switches its peer to that rendering engine (a Linux peer has one). */
void jwind_setrenderingengine(long engine);
/* While set, a click brings no document window to front; every owner is sent "invalidatetoolbar". */
void jwind_setactivelock(long flag);
long jwind_getactivelock(void);
/* Locks (non-zero) or unlocks the active window: while locked our top-level windows neither come
 * to front on a click nor take or report activation. */
void jwind_setlockactivewindow(long flag);
long jwind_getlockactivewindow(void);
/* Closes the toolkit's temporary windows (open menus, tooltips); a shut-down step. */
void jwind_close_temporaries(void);
/* "Untitled1", "Untitled2", … : a process-wide counter that never goes back. */
t_symbol *jwind_nextuntitled(void);
/* Clears the `nox` attribute "activewindow" when it holds this window object. */
void jwind_checkactive(t_object *window);
/* Puts the window directly behind the bottom-most window object (the "sendtoback" method). */
void jwind_sendtoback(t_jwind *x);

/* For the top-level windows: 1 while they must not take activation by themselves (the active
 * window is locked, or the list is restacking windows). */
long jwind_activationheld(void);
/* Whether a click brings a document window to front: not while the active lock or the active-window
 * lock is set, nor after "allwindowsactive" of `nox`. */
long jwind_clickraises(void);
/* Adds the ordering methods ("previouswindow", "nextwindow", "sendwindowtoback", "sendtoback",
 * "withnativehandle", "notifyprocessactive") to the class. */
void jwind_order_addmethods(struct _noxclass *c);

/* The close decision (also the "close" method): 0 when the window was hidden or closed, -1 when it
 * stays. */
long jwind_close(t_jwind *x);

/* The window object's reading of the window's style flags: the toolkit's flags plus 0x800
 * (floating), 0x1000 (no title bar), 0x2000 (heads-up). */
long jwind_styleflags(t_jwind *x);

NOX_EXTERN_C_END

#endif
