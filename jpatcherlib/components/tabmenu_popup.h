// The tab action menu of a patcher view: a popup menu built from the interface file's menu
// "tab_actionmenu". Plain commands become items; a command with an enumeration message asks the
// view for a list of entries (name, kind, description) and shows each with its file-kind icon.
// The chosen entry's command goes back to the view. Main thread. See docs/box-menus.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TABMENU_POPUP_H
#define NOX_JPATCHERLIB_COMPONENTS_TABMENU_POPUP_H

#include "core/kernel/kernel_types.h"

// One entry of a view's enumeration: thirteen pointer-wide fields, of which the menu reads the
// fifth (name), the seventh (kind) and the eighth (description).
typedef struct _tabmenu_record {
    void *fields[13];
} t_tabmenu_record;
enum { TABMENU_RECORD_NAME = 4, TABMENU_RECORD_KIND = 6, TABMENU_RECORD_DESCRIPTION = 7 };

// Pops the tab action menu up at screen point (x, y) over the view and performs the choice. The
// symbol is not used.
void tabmenu_popup(t_object *view, t_symbol *s, long x, long y);

#endif
