/* Posting: how every part of the system, and every external object, reports to the user.
 * A printf-style call formats one line into a 2,048-byte buffer on the caller's stack (longer
 * text is cut to 2,047 characters) and hands it to the console with a kind and, in the object
 * forms, the posting object. cpost writes to the system log (standard error) instead.
 * All functions may be called from any thread, except post_show, post_shownew and post_mayshow,
 * which run on the main thread. C-compatible. */
#ifndef NOX_SHELL_POST_H
#define NOX_SHELL_POST_H

#include <stdarg.h>

#include "core/kernel/kernel_types.h"

#if defined(__GNUC__)
#define NOX_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define NOX_PRINTF_FORMAT(fmt_index, first_arg)
#endif

NOX_EXTERN_C_BEGIN

/* Kinds of posted lines; the console colours rows by kind. */
enum {
    POST_KIND_NORMAL = 0,
    POST_KIND_ERROR = 1,
    POST_KIND_WARNING = 2,
    POST_KIND_BUG = 3
};

/* Line flags carried by every posted line (the console gives their meaning). */
enum {
    POST_FLAG_NEWLINE = 1,    /* start a new line: first finish the pending line */
    POST_FLAG_ADD = 2,        /* add the text to the pending line */
    POST_FLAG_ENDLINE = 4,    /* end the line: show the pending line as a row */
    POST_FLAG_NEWOBJECT = 8,  /* start a new line only when the posting object differs */
    POST_FLAGS_LINE = 7       /* what every formatting function passes: one call, one row */
};

/* Size of the formatting buffer, terminator included: 2,047 characters of text at most. */
#define POST_BUFSIZE 2048

/* ---- formatting functions ------------------------------------------------------------------- */

void post(const char *fmt, ...) NOX_PRINTF_FORMAT(1, 2);
void object_post(void *x, const char *fmt, ...) NOX_PRINTF_FORMAT(2, 3);
/* Errors count (errorcount_get) and go to the error dispatch hook after being posted. */
void error(const char *fmt, ...) NOX_PRINTF_FORMAT(1, 2);
void object_error(void *x, const char *fmt, ...) NOX_PRINTF_FORMAT(2, 3);
void warn(const char *fmt, ...) NOX_PRINTF_FORMAT(1, 2);
void object_warn(void *x, const char *fmt, ...) NOX_PRINTF_FORMAT(2, 3);
void bug(const char *fmt, ...) NOX_PRINTF_FORMAT(1, 2);
void object_bug(void *x, const char *fmt, ...) NOX_PRINTF_FORMAT(2, 3);
/* An error shown prominently by the patcher that shows the object (through the obtrusive-error
 * hook); without such a patcher, a plain object_error with the whole formatted text. */
void object_error_obtrusive(void *x, const char *fmt, ...) NOX_PRINTF_FORMAT(2, 3);
/* One line to the system log only (standard error), written as a string, never as a format. */
void cpost(const char *fmt, ...) NOX_PRINTF_FORMAT(1, 2);
/* A tap on the system log: called on the writing thread with each entry's text (one trailing
 * new-line removed) as it is written. Null (the default) removes it. For tools that show the log
 * among other output (the command-line test driver). */
typedef void (*t_post_logtap)(const char *text);
void post_setlogtap(t_post_logtap fn);

/* va_list forms, for modules that wrap posting. */
void object_vpost(void *x, long kind, const char *fmt, va_list args);
void vcpost(const char *fmt, va_list args);

/* post("%s", text). */
void poststring(const char *text);
/* The number formatted "%ld" / "%f", posted as text. */
void postlong(t_atom_long value);
void postfloat(double value);
/* Posts "\n": one empty line. */
void xsetpost(void);
/* bug("post_displayrecent: deprecated and no longer supported"). */
void post_displayrecent(void);

/* The process-wide error counter, incremented by every object error. */
long errorcount_get(void);
void errorcount_set(long count);

/* Shows the console (main thread only): through the show hook, installed by the console. */
void post_show(void);
void post_shownew(void);
/* post_shownew when g_nox_startupwind is set. */
void post_mayshow(void);

/* Start-up hooks: nothing observable. */
void post_init(void);
void cpost_init(void);

/* ---- the console's entry ---------------------------------------------------------------------- */

/* Hands one line to the console: object (or null), kind, flags, text (null counts as empty).
 * Before the console exists the line waits in the pre-queue (core/shell/console_prequeue.h).
 * With g_nox_mirrortoconsole set, the text also goes to the system log. */
void object_poststring(void *x, long kind, long flags, const char *text);

/* Console-at-start-up flag: the preference "noxatstartup"; 1 at load. Main thread only. */
extern char g_nox_startupwind;

/* Mirror flag: when non-zero, every line handed to the console is also written to the system
 * log. Set it with post_setmirrortoconsole (the "setmirrortoconsole" message of nox); C++ code
 * may also use g_nox_mirrortoconsole directly (declared below). */
void post_setmirrortoconsole(long on);
long post_getmirrortoconsole(void);

/* ---- hooks that higher layers install at start-up ------------------------------------------- */

/* Called by object_error (and error) after posting, with the object (or null) and the text: the
 * error objects of running patches and other subscribers. Null uninstalls. */
typedef void (*t_post_errordispatchfn)(t_object *x, const char *text);
void post_seterrordispatch(t_post_errordispatchfn fn);

/* Called by object_error_obtrusive with the object and the formatted text. It finds the patcher
 * that shows the object and reports there, returning non-zero; it returns 0 when there is no such
 * patcher, and the error is then posted as a plain object error. Null uninstalls. */
typedef long (*t_post_obtrusivefn)(t_object *x, const char *text);
void post_setobtrusivehandler(t_post_obtrusivefn fn);

/* Called by post_shownew on the main thread to show the console. Null uninstalls. */
typedef void (*t_post_showfn)(void);
void post_setshowhandler(t_post_showfn fn);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <atomic>
/* The mirror flag itself (atomic, since it is read by every posting thread). */
extern std::atomic<long> g_nox_mirrortoconsole;
#endif

#endif
