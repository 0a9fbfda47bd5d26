/* Operating-system services the application shell reaches through one platform layer of free
 * functions. C-compatible. */
#ifndef NOX_SYSTEM_COCOA_UTILS_H
#define NOX_SYSTEM_COCOA_UTILS_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The user's application support folder as a path id: $XDG_CONFIG_HOME (else ~/.config), made
 * when missing. 0, or -1 when it cannot be had. */
long cocoa_utils_appsupportfolderpath(short *path);

NOX_EXTERN_C_END

#endif
