/* The trace switch (message tracing through patch cords, with overdrive locked while it is on) and
 * the debug record object "noxdebug". Main thread only. C-compatible. */
#ifndef NOX_SHELL_TRACE_H
#define NOX_SHELL_TRACE_H
#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Tracing is on (mirrors the kernel's switch, msg_debug_tracing). */
extern char g_nox_trace;
/* Cleared whenever the trace switch changes. */
extern char g_nox_tracewait;

/* Switches tracing on or off. Switching on locks overdrive once, when tracing was off; switching
 * off while the debugger is paused at a step lets it continue and leaves tracing on. */
void trace_enable(short on);
/* The debugger's hook for tracing that switched itself off after continuing: clears the flag,
 * updates the "traceenable" check mark, redraws the watchpoints and releases the overdrive lock
 * tracing held. Does nothing when tracing was already off here. */
void tracing_ended(void);
/* The watchpoints' redraw, set by the patcher layer at start-up (null: nothing to redraw). */
void trace_setredrawhook(void (*fn)(void));

/* The debug record object. Its class is only registered by noxdebug_new, which nothing calls, so
 * the record calls return at once and noxdebug_isenabled answers 0 unless a caller made it. */
long noxdebug_isenabled(void);
long noxdebug_setatoms(t_symbol *name, long argc, t_atom *argv);
long noxdebug_setparse(t_symbol *name, const char *text);
long noxdebug_setformat(t_symbol *name, const char *format, ...);
void noxdebug_makeinstance(void);
void noxdebug_initclass(void);
t_object *noxdebug_new(void);
void noxdebug_free(t_object *x);

NOX_EXTERN_C_END

#endif
