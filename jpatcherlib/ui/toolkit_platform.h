/* The toolkit's side of the platform layer (system/cocoa_platform.h): windows are the desktop's
 * top-level components, front to back; the foreground question of system/event_state.h. The application installs it at start. Main thread. C-compatible. */
#ifndef NOX_JPATCHERLIB_UI_TOOLKIT_PLATFORM_H
#define NOX_JPATCHERLIB_UI_TOOLKIT_PLATFORM_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Installs the window services and the foreground hook (the key hook is jinput_init's). */
void toolkit_platform_install(void);

/* 1 while the pointer is hidden by cocoa_utils_hidecursor (more hides than shows). */
long toolkit_platform_cursorhidden(void);

/* 1 while the menu bars are shown (cocoa_utils_showmenubar; shown at start). */
long toolkit_platform_menubarshown(void);

/* The title mark of a modified window. */
#define TOOLKIT_PLATFORM_MODIFIEDMARK "* "

NOX_EXTERN_C_END

#endif
