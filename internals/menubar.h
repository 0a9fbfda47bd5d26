/* menubar: a patch's own menu bar. A script of messages to "#X" (bound to the menubar while it is
 * made and until the script's `end`) describes a custom About text, items of the File and Edit
 * menus and up to 60 menus of the patch's own; `1` replaces the application's menu bar with it,
 * `0` puts the application's bar back. Choosing an item sends its number out of the outlet of its
 * menu (outlet k belongs to menu k + 1). Everything goes through the shell's menu model (menus,
 * commands, the bar model), so it works without a window.
 *
 * The companion receiver (class "mbreceiver" in "nobox"), one instance made at class set-up and
 * bound to the symbol "menubar", receives the commands whose target is "menubar" and notifies the
 * menubar objects attached to it.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_INTERNALS_MENUBAR_H
#define NOX_INTERNALS_MENUBAR_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Registers "menubar" in "box" and "mbreceiver" in "nobox" and makes the receiver, once. */
void menubar_initclass(void);

/* The item text rule. A leading "(" makes the item disabled and is removed; a text longer than two
 * characters that ends in "/" and one visible character has that character as its shortcut key,
 * both removed. *text gets the rest, *key the key (0 for none), *enabled 1 or 0. */
void menubar_parse(const char *given, t_symbol **text, char *key, char *enabled);
/* The reverse: writes the item text back (at most size bytes, the terminator included). */
void menubar_format(t_symbol *text, char key, char enabled, char *out, long size);

/* What the box editor's acceptance does: removes the bar when it is installed, binds "#X" to the
 * menubar, empties and sets up its slots again (the About text and item numbers back to their
 * defaults), evaluates the edited text as messages, unbinds "#X" and installs the bar again when
 * it was installed. */
void menubar_edited(t_object *x, const char *text);

/* The name of the box editor class (in "nobox") that the double-click looks for; see
 * docs/builtins.md. Without it nothing opens. */
#define MENUBAR_EDITOR_CLASS "jboxeditorwindow"

/* The box editor behind that class, set by the interface layer: edits text for the box in a
 * window and answers 0 with *result a new block (sysmem_freeptr) when accepted. Setting one
 * registers the class (now when "menubar" is registered already, else with it); null makes the
 * class's "edit" answer -1. */
typedef long (*t_menubar_editfn)(t_object *box, const char *title, const char *text, char **result);
void menubar_seteditor(t_menubar_editfn fn);

NOX_EXTERN_C_END

#endif
