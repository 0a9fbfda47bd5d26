/* The main-thread tick, the quit path, the scheduler and display settings of `nox`, the overdrive
 * lock, and the loaders of the start-up folders.
 *
 * The application shell (ui layer) drives nox_tick from its event timer and binds the object
 * "noxapplication"; this module reaches that object only by name ("quit" with a flag, through
 * object_method), so the kernel never calls into the interface layer. C-compatible. */
#ifndef NOX_SHELL_NOX_APP_H
#define NOX_SHELL_NOX_APP_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
struct _nox;

/* ---- the tick -------------------------------------------------------------------------------------- */

/* One main-thread tick: runs the first-tick hook once (and refreshes a font window already open),
 * then (guarded against re-entry) counts the serial number, runs queued calls, system queue
 * elements, heap housekeeping, the main-thread scheduler, a scheduler poll (not with overdrive on
 * or in the debugger's trace loop) and the debugger's automatic step. */
void nox_tick(void);
/* Called once, by the first tick, even when that tick is a nested one (the menu bar). */
void nox_tick_setfirsthook(void (*fn)(void));
/* Makes the next tick the first again (for tests). */
void nox_tick_forgetfirst_internal(void);
/* 1 while a tick runs (the re-entry guard). */
long nox_tick_running(void);

/* ---- quitting ------------------------------------------------------------------------------------- */

/* Set when the final quit request is sent to the application object. */
extern char g_nox_quit;
/* The quit path: refused while the debugger is in its trace loop (alert) or while already running;
 * sets nox's "quitting", asks the window class "jwind" to "closeall" (a refusal clears "quitting"
 * and stops), then sets g_nox_quit and sends "quit" with 1 to the object bound to
 * "noxapplication". Main thread only. */
void wind_quit(void);
/* wind_quit. */
void nox_doquit(void);
/* nox_doquit on the main thread: at once when called there, else queued. */
void nox_quit(struct _nox *x);
/* nox_doquit as a low-priority call. */
void nox_quitlow(struct _nox *x);

/* ---- welcome screen ------------------------------------------------------------------------------- */

/* Marks the welcome screen cancelled (a file from the command line was opened). */
void nox_cancelwelcome(void);
long nox_welcomecancelled(void);
/* Queues nox_welcome as a low-priority call (the application calls it after the command line). */
void nox_prewelcome(void);

/* ---- overdrive ------------------------------------------------------------------------------------ */

/* The wanted overdrive state (the preference) and whether the lock holds it. */
extern char g_nox_wantpreempt;
/* The scheduler's switch from one overdrive state to another (sched_preempt in the timer module);
 * set by the application at start-up. Without one only the flags change. */
void nox_setpreempthook(void (*fn)(t_atom_long oldval, t_atom_long newval));
/* The setter of the preference "overdrive": tells the scheduler, sets the current and wanted
 * flags. */
void nox_overdrive(struct _nox *x, long flag);
/* Sets nox's "overdrive" attribute to 1 when state is non-zero, else 0. */
void nox_setoverdrive(struct _nox *x, long state);
/* The nesting lock the message tracer takes: see docs/startup.md. Thread-safe. */
void nox_lockoverdrive(struct _nox *x, long state);
void nox_unlockoverdrive(struct _nox *x, long state);
/* The lock count (0 when unlocked). */
long nox_overdrivelockcount(void);

/* ---- settings --------------------------------------------------------------------------------------- */

/* The import font scale (1.0; no message changes it) and the width-fitting ratio. */
double nox_getimportfontscale(void);
/* Tests only: sets the import font scale (no message does). */
void nox_setimportfontscale_fortest(double scale);
short nox_getdefaultpatcherwidth(void);
short nox_getdefaultpatcherheight(void);
void nox_setparanoid(struct _nox *x, long flag);
void nox_getparanoid(struct _nox *x, struct _symbol *reply);
long nox_paranoid(void);
/* Set by "interval" with an accepted value (the options-dirty flag of the commands). */
long nox_optionsdirty(void);
void nox_setoptionsdirty(long on);

/* ---- message groups ---------------------------------------------------------------------------------- */

/* Scheduler and timing messages. */
void nox_bind_sched(struct _noxclass *c);
/* "beginevent" and "endevent" (bound after the undocumented ones). */
void nox_bind_sched_events(struct _noxclass *c);
/* Editing, display and font messages. */
void nox_bind_display(struct _noxclass *c);
/* "quit", "quitnow", "clean". */
void nox_bind_quit(struct _noxclass *c);

/* ---- start-up folders --------------------------------------------------------------------------------- */

/* Loads every file of the folder of that name on the search path, then of that sub-folder of every
 * package. A missing folder is skipped silently. */
void startup_load(const char *foldername);
void startup_load_from_packages(const char *foldername);
/* One start-up file by its type: external bundles ('????', 'iLaF', 'iNoX', 'kz64') through the
 * class loader's "load" hook (classlookup.h); patchers ('JSON', 'TEXT', 'noxb') with
 * startupfile; other types are skipped. */
void startup_load_one(uint32_t type, const char *name, short path);

NOX_EXTERN_C_END

#endif
