/* The toolkit's answers to modal questions: alerts and the one-line text dialog as modal toolkit
 * windows, installed as the responder of system/sysalert.h. The application installs it; tests
 * and the command-line driver keep the scripted responder. C-compatible. */
#ifndef NOX_JPATCHERLIB_UI_TOOLKIT_ALERT_H
#define NOX_JPATCHERLIB_UI_TOOLKIT_ALERT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Makes the toolkit windows answer every question from now on. */
void toolkit_alert_install(void);

NOX_EXTERN_C_END

#endif
