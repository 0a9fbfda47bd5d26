/* Start-up and shut-down: one fixed order of module initialisers, and another of releases.
 *
 * nox_startup walks a table of steps, each with the name it writes to the system log
 * ("startup call: %s") and a function. The kernel binds its own steps (nox_startup_register_kernel);
 * each layer above binds its steps by name through its own registration function before
 * nox_startup runs. A step with no function is skipped without a log line. The shut-down table
 * works alike with nox_shutdown_bind. The tables are filled on the main thread before start-up.
 *
 * The headless start-up (tests, the command-line driver) runs the same table without the steps
 * that start threads or devices, read the user's files or need windows.
 *
 * C-compatible. */
#ifndef NOX_SHELL_STARTUP_H
#define NOX_SHELL_STARTUP_H

#include "core/kernel/kernel_types.h"
#include "core/shell/post.h"

NOX_EXTERN_C_BEGIN

struct _symbol;

typedef void (*t_startup_fn)(void);
/* The preferred-language step fills a code and a name. */
typedef void (*t_startup_languagefn)(struct _symbol **code, struct _symbol **name);

/* Binds fn to the start-up step with that name, or to one of the unlogged installers that run
 * between the steps ("attr_install_hooks", "dictionary_install_hooks", "legacy_init",
 * "prototype_install_hooks", "yaml_initclass", "proxy_initclass", "cpost_init", and the console's
 * classes, "jnoxwindow_initclass", after "jpatcher_api_init"). Null unbinds.
 * Answers 0, or -1 for a name the table does not have. */
t_noxerr nox_startup_bind(const char *name, t_startup_fn fn);
/* Binds the "translation_getpreferredlanguage" step. */
void nox_startup_bind_language(t_startup_languagefn fn);
/* Called before (done 0) and after (done 1) each start-up step that runs, logged or not, with the
 * step's name ("" for the sequence's own unnamed steps): for measuring the steps one by one.
 * Null (the default) removes the observer. */
typedef void (*t_startup_observer)(const char *name, long done);
void nox_startup_observe(t_startup_observer fn);
/* Binds fn to the shut-down step with that name ("obex_shutdown" ... "ad_unload",
 * "machoglue_close"). Answers 0 or -1. */
t_noxerr nox_shutdown_bind(const char *name, t_startup_fn fn);

/* Binds the kernel's own steps and installers; safe to call more than once. */
void nox_startup_register_kernel(void);

/* Runs the start-up sequence; always answers 0. Runs once per process; later calls answer 0. */
long nox_startup(void);
/* The same without the steps that start threads or devices, read the user's files or need
 * windows. */
long nox_startup_headless(void);
/* Runs the shut-down sequence, once, and only after a start-up. */
void nox_shutdown(void);

/* Names of the start-up steps in table order (null after the last), logged or not; for tests and
 * the documentation. Unnamed steps are left out. */
const char *nox_startup_stepname(long index);

/* ---- start-up state --------------------------------------------------------------------------- */

/* The version code: major * 256 + minor * 16 + patch level (0 for 10 and up), plus 0x4000 in
 * standalone mode; 0x460 when the application's Info dictionary has no "CFBundleVersion". */
extern short g_nox_version;
/* Set when the application is a single-file standalone (see single_check). */
extern char g_nox_singleplay;
/* Kept for old code: the resource file current at start-up; 0 on Linux. */
extern short g_nox_resnum;
/* File name of the application and its name ("CFBundleExecutable", else "Nox"). */
extern char g_nox_appfilename[512];
extern char g_nox_appname[256];
/* The system version: major << 16 | minor << 8 | patch level of the running kernel. */
extern long g_system_version;

/* Plug-in host options: audio 1, MIDI 1, extra null once start-up has run. */
void plug_setoptions(long audio, long midi, void *extra);
void plug_getoptions(long *audio, long *midi, void **extra);
/* Kept for external objects; do nothing. */
void plug_init(void);
void plug_free(void);
void vurt_init(void);
/* Runs one main-thread tick through the tick function the application installs (nothing
 * before). */
void vurt_idle(void);
void vurt_settickfn(t_startup_fn fn);

void get_noxversion(void);
/* The code that a "CFBundleVersion" text gives (null: none). */
short noxversion_fromtext(const char *text, long singleplay);

void sysinfo_acquire(void);
void sysinfo_copyappname(void);
void sysinfo_getappname(void);
/* "Linux Version %d.%d.%d %s" with the kernel's release numbers and machine name, in a static
 * buffer that the next call overwrites. */
const char *sysinfo_getosversion(void);

/* The standalone collective's file name: the application's file name without its suffix, then the
 * collective suffix (buffer of at least 512 bytes). */
void single_filename(char *buf);
/* 1 when the application folder holds that collective. */
long single_check(void);

/* The audio interface bundle: frameworks/NoxAudioAPI.framework/NoxAudioAPI in the application
 * folder; its "z_sysinit" is called with 0. ad_unload releases it. */
void ad_load(void);
void ad_unload(void);

/* The application folder (Linux stand-in for the bundle and its Contents folder): the folder of
 * the running program unless set otherwise (tests set a scratch folder; null restores). */
void nox_setappfolder(const char *posixpath);
/* Writes the folder's POSIX path; answers 0 or -1. */
long nox_getappfolder(char *buf, long size);

/* ---- version texts ---------------------------------------------------------------------------- */

/* "Version 6.1.0 (ee85fad)", "Version" translated; writes at most 256 bytes. */
void sysabout_getversion(char *buf);
/* "Version" and the short version text ("CFBundleShortVersionString"); answers the length, or an
 * empty text and 0 when the key is missing. */
long sysabout_getappversion(char *buf);
/* "Version" translated, cut to fit 256 bytes. */
void sysabout_getversionprefix(char *buf);
/* The start-up report hook: accepts its arguments and discards them. */
void sysabout_post(const char *fmt, ...) NOX_PRINTF_FORMAT(1, 2);

NOX_EXTERN_C_END

#endif
