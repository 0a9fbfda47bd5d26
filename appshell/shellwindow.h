/* What the shell's windows share: a window patcher made from its dictionary text ("@defrect ...
 * @title ..."), locked, registered under a unique name when it is not yet and listened to by its
 * owner. Main thread. */
#ifndef NOX_APPSHELL_SHELLWINDOW_H
#define NOX_APPSHELL_SHELLWINDOW_H

#include "core/kernel/kernel_types.h"

/* The patcher, or null (with nothing left behind) when it cannot be made. scroll: keep the scroll
 * bars (0 turns both off). */
t_object *shellwindow_makepatcher(const char *dictionarytext, t_object *owner, long scroll);

/* Sends `window` its one or two symbol arguments ("flags" "float", "exec" ...). */
void shellwindow_message(t_object *patcher, const char *first, const char *second);

#ifdef __cplusplus
#include <string>
/* The text as one word of a dictionary text: in double quotes, its quotes and backslashes escaped,
 * when `always` is set or it holds a blank, a quote or a backslash; else as it is. */
std::string shellwindow_word(const char *text, bool always);
#endif

#endif
