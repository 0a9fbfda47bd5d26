/* Alerts: warnings and questions to the user with fixed buttons, over the platform alert
 * (system/sysalert.h), and marking windows as saved. Choice codes: 1 for the first button, 3 for
 * the second, 2 for the third. ouchstring may be called from any thread (off the main thread the
 * warning is shown on a following tick); the rest run on the main thread. C-compatible. */
#ifndef NOX_SHELL_ALERTS_H
#define NOX_SHELL_ALERTS_H

#include "core/kernel/kernel_types.h"
#include "core/shell/post.h"

NOX_EXTERN_C_BEGIN

/* A warning with the formatted text (at most 255 characters) and "OK". */
void ouchstring(const char *fmt, ...) NOX_PRINTF_FORMAT(1, 2);
/* Keeps the text (at most 255 characters) for the main thread when no warning waits there yet;
 * drops it otherwise. */
void warn_defer(const char *text);
void warn_exec(void);
/* "Yes", "No", "Cancel". */
short advise(const char *fmt, ...) NOX_PRINTF_FORMAT(1, 2);
/* 0 without asking when text is null. */
short advise_explain(const char *text, const char *explanation, const char *first, const char *second,
                     const char *third);
short advise_guts(const char *text, const char *explanation, const char *first, const char *second,
                  const char *third);
/* Over the window the object answers for "getsyswind": "Save", "Cancel", "Don't Save". */
short wind_advise(t_object *owner, const char *fmt, ...) NOX_PRINTF_FORMAT(2, 3);
short wind_advise_explain(t_object *owner, const char *text, const char *explanation, const char *first,
                          const char *second, const char *third);
void wind_nocancel(void);
void readerror(const char *filename);
void memwriteouch(const char *filename);
void memloadouch(const char *filename);
void memouch(void);
/* Reports a stack overflow (naming the object blamed for it, when there is one) and resumes
 * message delivery. */
void stackouch(void);
/* Sets the "dirty" attribute of the window's patcher to 0; wind_allclean does it for every
 * window (through the window class "jwind", when it exists). */
void wind_clean(t_object *window);
void wind_allclean(void);

NOX_EXTERN_C_END

#endif
