// Test support of the menu module: not part of the kernel's interface.
#ifndef NOX_SHELL_JMENU_INTERNAL_H
#define NOX_SHELL_JMENU_INTERNAL_H

// Frees every menu (with its native menu and entries) and toolbar and empties the tables and the
// dispatch state, so that a test starts from nothing. Run it before jmenu_reset_internal, which
// frees the commands the entries refer to.
void jmenu_reset_menus_internal();

#endif
