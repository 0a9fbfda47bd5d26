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

/* The close decision (also the "close" method): 0 when the window was hidden or closed, -1 when it
 * stays. */
long jwind_close(t_jwind *x);

/* The window object's reading of the window's style flags: the toolkit's flags plus 0x800
 * (floating), 0x1000 (no title bar), 0x2000 (heads-up). */
long jwind_styleflags(t_jwind *x);

NOX_EXTERN_C_END

#endif
