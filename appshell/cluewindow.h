/* The clue window: a floating locked patcher titled "Clue" with two comments, the headline in
 * bold above the text, showing the kept clue texts (core/shell/jclue.h) as they are written. Its
 * background is the annotation colour for user text, else the clue background. The start-up flag
 * g_clue_startupwind follows its visibility outside a quit. Main thread. */
#ifndef NOX_APPSHELL_CLUEWINDOW_H
#define NOX_APPSHELL_CLUEWINDOW_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers class "jclue", installs the clue write hook and binds `nox`'s "showclue". Once. */
void cluewindow_initclass(void);
/* Makes and shows the clue window. */
void jclue_show(void);
/* The clue object, made on first use (without showing it). */
t_object *jclue_getinstance(void);
/* Frees the clue object and its window. */
void jclue_shutdown(void);
/* The clue window's patcher and its two comments, or null. */
t_object *jclue_getpatcher(void);
t_object *jclue_getheadbox(void);
t_object *jclue_gettextbox(void);

NOX_EXTERN_C_END

#endif
