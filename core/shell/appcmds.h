/* Application commands: the handlers behind the commands whose target is `nox`. Opening and
 * making documents, the documentation and web windows, window commands, the list handlers that
 * fill the dynamic menus, the update handler that enables and checks `nox`'s commands, the
 * snap-to-grid switch and the welcome screen.
 *
 * The kernel reaches the layers above it only through the hooks below, which those layers install
 * at start-up: the model layer (patcher walk, watchpoints, MIDI setup, recent files) and the
 * window module (window order, untitled names, the text editor's open command). Windows that a
 * later module builds are made by class name ("jed", "docwindow", "jpatcher" with "jweb",
 * "singleinspector"): until the class exists nothing opens.
 *
 * Main thread: these messages come from menus, windows and the update rule. C-compatible. */
#ifndef NOX_SHELL_APPCMDS_H
#define NOX_SHELL_APPCMDS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
struct _jmenu;
struct _jcommand;
struct _nox;

/* "optionsdirty" sets the options-dirty flag of core/shell/nox_app.h (nox_setoptionsdirty). */

/* Snap to grid (0 or 1); the symbol "g_nox_snaptogrid" is bound to it by interface_init. */
extern char g_nox_snaptogrid;

/* ---- hooks ------------------------------------------------------------------------------------------ */

/* What the commands use of the model layer. Any member may be null: the command then does
 * nothing (an update asking for the watchpoint count answers 0). */
typedef struct _appcmds_modelhooks {
    void (*patcher_eachdo)(method fn, void *arg); /* fn(patcher, arg) for every patcher */
    long (*wiretap_count)(void);
    void (*midisetup)(void);
    void (*recent_enumerate)(struct _jmenu *menu, struct _jcommand *command);
    void (*recent_project_enumerate)(struct _jmenu *menu, struct _jcommand *command);
    void *(*recent_fromcmd)(t_atom_long id);
    void *(*recent_project_fromcmd)(t_atom_long id);
    void *(*recent_fromname)(t_symbol *path);
    void *(*recent_project_fromname)(t_symbol *path);
} t_appcmds_modelhooks;
/* Installs the model layer's hooks (copied); null removes them. */
void appcmds_setmodelhooks(const t_appcmds_modelhooks *hooks);

/* What the commands use of the window module. Any member may be null. */
typedef struct _appcmds_windowhooks {
    long (*window_count)(void);         /* top-level windows */
    t_object *(*window_at)(long index); /* the window object at that index, or null */
    t_symbol *(*nextuntitled)(void);    /* "Untitled%d" with the next number */
    void (*jed_open)(void);             /* asks for a text file and opens it in an editor */
} t_appcmds_windowhooks;
void appcmds_setwindowhooks(const t_appcmds_windowhooks *hooks);
/* A copy of the window hooks installed, so that a module can set its own and keep the others. */
void appcmds_getwindowhooks(t_appcmds_windowhooks *hooks);

/* What "magnifier" calls: the magnifier's toggle, installed by the interface layer (null: the
 * message does nothing). */
void nox_setmagnifierhook(void (*toggle)(void));

/* ---- functions called from elsewhere ------------------------------------------------------------------ */

/* The update handler: asked by the update rule for every command that targets `nox`. Answers 0 or
 * 1 (enabled state) or a count, or -1 to leave the enabled state as it is. */
long nox_updatecommand(struct _nox *x, t_symbol *command, long *extra);
/* The menubar notification: when an object is bound to "menubar" and an entry has the id, the
 * object is sent "windowmenuindex" with the entry's position. */
void interface_menubar_process(t_atom_long id);
/* Makes the symbols the update handler compares against (once). */
void interface_linkfunctions(void);
/* Sends "refresh" to every window, from the last to the first in window order. */
void nox_refreshall(void);
/* Shows the welcome screen when the "showwelcome" preference is on and it was not cancelled. */
void nox_welcome(void);
/* Loads "nox_welcome.noxpat" from the interface folder once. Returns 0. */
long nox_showwelcomescreen(void);
/* The project's web address (no trailing "/"). */
const char *nox_supportsite(void);
/* The address of the version page for a kernel version code (buffer of size bytes). */
void nox_versionpage(short version, char *buffer, long size);

/* The entry id that a menu choice delivers as the second atom (after the entry's text): 1 and the
 * id when that atom is a number, else 0. */
long appcmds_entryid(long argc, const t_atom *argv, t_atom_long *id);

/* Binds the application commands, in binding order (the key-command messages last). */
void nox_bind_appcmds(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
