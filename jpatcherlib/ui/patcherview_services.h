/* The patcher view's services for boxes and windows that this file adds to the view class:
 * scrolling, toolbar item bounds, tinges and the other overlays, the relay of file drags to the
 * owner, files and saving, menus and tabs, and the messages a locked view answers with nothing.
 * Main thread. */
#ifndef NOX_JPATCHERLIB_UI_PATCHERVIEW_SERVICES_H
#define NOX_JPATCHERLIB_UI_PATCHERVIEW_SERVICES_H

#include "core/kernel/kernel_types.h"

struct _noxclass;

NOX_EXTERN_C_BEGIN

void patcherview_services_initclass(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
