/* Menus, the menu bar and toolbars built from the interface file, and the entries produced while
 * the program runs. A menu (class "menu", name space "nobox") owns a native menu (core/shell/jm.h)
 * and a list of entries; one update rule brings every entry's enabled state, check mark and text
 * in step before a menu is shown, and a chosen entry becomes a message to its command's receiver.
 * Enumerating commands fill their entries through the jmenu_enumerate_* and jmenu_addenum* calls;
 * folders are listed into menus and watched.
 *
 * jmenu_install plugs the module into the command module's loading, its attribute marks, the
 * native layer's popups and the object prototypes' menus.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_SHELL_JMENU_H
#define NOX_SHELL_JMENU_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"
#include "core/shell/jcommand.h"
#include "core/shell/jm.h"

NOX_EXTERN_C_BEGIN

struct _linklist;
struct _dictionary;
struct _hashtab;

/* Menu flags. */
enum { JMENU_FLAG_GENERATED = 1, JMENU_FLAG_FOLDER = 2 };
/* Entry kinds. */
enum { JMENUITEM_COMMAND = 1, JMENUITEM_SUBMENU = 2, JMENUITEM_SEPARATOR = 3 };
/* Folder listing flags. */
enum { JMENU_PATH_SUBFOLDERS = 1, JMENU_PATH_STRIPSUFFIX = 2, JMENU_PATH_ELLIPSIS = 4, JMENU_PATH_APPEND = 8 };
/* The longest entry text, terminator excluded. */
enum { JMENU_TEXTMAX = 511 };

typedef struct _jmenu {
    t_object m_ob;
    t_symbol *m_id;
    t_symbol *m_label;
    t_symbol *m_enabler;
    t_symbol *m_icon;
    t_symbol *m_downicon;
    t_symbol *m_downcaption;
    t_symbol *m_caption;
    t_symbol *m_defaultcommand;
    long m_navkey;
    struct _linklist *m_items; /* t_jmenuitem records, owned by this module */
    long m_flags;
    t_jm *m_native;
} t_jmenu;

typedef struct _jmenuitem {
    long i_kind;
    t_jmenu *i_menu;
    t_jmenu *i_submenu;
    t_jcommand *i_command;
    t_atom_long i_id;
    long i_enabled;
    t_jshortcut i_shortcut;
    int16_t i_position;
    int16_t i_textchanged;
    long i_keep;
    t_atom_long i_extra;
} t_jmenuitem;

typedef struct _jmenubar {
    t_object b_ob;
    t_symbol *b_id;
    struct _linklist *b_menus; /* references */
} t_jmenubar;

typedef struct _jtoolbaritem {
    t_object t_ob;
    t_symbol *t_name;
    t_jcommand *t_command;
    t_jmenu *t_menu;
} t_jtoolbaritem;

typedef struct _jtoolbar {
    t_object tb_ob;
    t_symbol *tb_id;
    struct _linklist *tb_items; /* owned */
    long tb_flags;
} t_jtoolbar;

/* A listed file, kept in a caller's table under its entry's id (the id as "%ld"). */
typedef struct _jenum {
    t_object e_ob;
    t_symbol *e_name;
    short e_folder;
    uint32_t e_type;
    void *e_extra;
} t_jenum;

/* Installs the module's hooks (loading, attribute marks, popup update, prototype menus). */
void jmenu_install(void);
/* The classes (run by jmenu_init through the loading hooks). */
void jmenu_initclasses(void);

/* ---- building -------------------------------------------------------------------------------- */

t_jmenu *jmenu_fromdictionary(struct _dictionary *d);
t_jmenu *jmenu_new(t_symbol *id, t_symbol *label, t_symbol *enabler, t_symbol *icon, t_symbol *downicon,
                   t_symbol *caption, t_symbol *downcaption, t_symbol *defaultcommand, long navkey, long count,
                   t_atom *names);
void jmenu_addsymarray(t_jmenu *menu, long count, t_atom *names);
t_jmenuitem *jmenu_add(t_jmenu *menu, t_jcommand *command);
t_jmenuitem *jmenu_addsubmenu(t_jmenu *menu, t_jmenu *submenu, t_jcommand *command);
void jmenu_addseparator(t_jmenu *menu);
void jmenu_appenditem(t_jmenu *menu, t_jmenuitem *entry, const char *text);
t_jmenubar *jmenubar_fromdictionary(struct _dictionary *d, t_symbol *id, t_symbol *listkey);
t_jmenubar *jmenubar_new(t_symbol *id, long position, long count, t_atom *names);
void jmenubar_addmenu(t_jmenubar *bar, t_jmenu *menu, long position);
t_jtoolbar *jtoolbar_fromdictionary(struct _dictionary *d);
t_jtoolbar *jtoolbar_new(t_symbol *id, long count, t_atom *names);

/* ---- lookup and toolbars --------------------------------------------------------------------- */

t_jmenu *jmenu_lookup(t_symbol *name);
t_jmenuitem *jmenuitem_fromid(t_atom_long id);
t_jtoolbar *jtoolbar_lookup(t_symbol *name);
void jtoolbar_funall(t_jtoolbar *toolbar, void (*fn)(t_jtoolbaritem *, void *), void *arg);
long jtoolbaritem_getstatus(t_jtoolbaritem *item, t_object *target, long *checked, long *enabled);
void jtoolbaritem_processclick(t_jtoolbaritem *item, t_object *window, long maypopup, long x, long y);

/* ---- entry and command state (0, or -1 when no command has the name) ------------------------- */

long jmenu_command_setstate(t_symbol *name, long state);
long jmenu_command_enable(t_symbol *name, long flag);
void jcommand_enable(t_jcommand *command, long flag);
long jmenu_command_enableall_fortarget(t_symbol *target, long flag);
long jmenu_command_invert(t_symbol *name, long flag);
long jmenu_command_settext(t_symbol *name, const char *text);
void jmenu_enableitem(t_jmenu *menu, long position, long flag);
void jmenu_checkitem(t_jmenu *menu, long position, long flag);
void jmenu_markitem(t_jmenu *menu, long position, long mark);
void jmenuitem_enable(t_jmenuitem *entry, long flag);
void jmenuitem_getcheck(t_jmenuitem *entry, long *flag);
void jmenuitem_setshortcut(t_jmenuitem *entry);
/* The entry's current text (at most JMENU_TEXTMAX bytes and the terminator). */
void jmenuitem_gettext(t_jmenuitem *entry, char *text);

/* ---- updating, dispatch, popups, clues ------------------------------------------------------- */

/* Set by a window while it renames itself: "updatemenu" then changes nothing. */
extern char g_nox_inside_titleset;

long nox_updatemenu(t_object *x, t_jm *native);
/* The "activewindow" attribute of `nox`. */
t_object *interface_gettopwindow(void);
void interface_setmenus_forwindow(t_object *window, t_jm *native);
/* The window module's front-most window object: "selectwindow" is enabled exactly for the other
 * windows. Unset (null), the rule leaves "selectwindow" as the window commands set it. */
void jmenu_settopwindowhook(t_object *(*topwindow)(void));
void interface_setmenus_default(void);
void interface_editmenuoverride_enable(long flag);
/* 1 while the edit-menu override is on. */
long interface_editmenuoverride_get(void);
void jmenu_update(t_jmenu *menu, t_object *owner);
long jcommand_getenable(t_jcommand *command, t_object *target);
short interface_process(t_atom_long id, t_object *window);
long jmenu_process(t_atom_long id, t_object *window);
long jmenu_command_process(t_jcommand *command, t_atom_long id, t_object *window);
void jmenu_popup(t_jmenu *menu, t_object *window, long x, long y, t_symbol *commandname);
t_object *jmenu_gettargetwind(void);
void jmenu_cleartargetwind(t_object *window);
void jmenu_showcmdclue(t_atom_long id);
void jcommand_showclue(t_jcommand *command, t_symbol *headline);

/* ---- dynamic menus --------------------------------------------------------------------------- */

void jmenu_enumerate(t_jmenu *menu, t_jcommand *command);
long jmenu_command_invalidate(t_symbol *name, t_jmenu *menu, t_object *owner);
t_atom_long jmenu_addenum(t_jmenu *menu, t_jcommand *command, const char *text);
t_atom_long jmenu_addenum2(t_jmenu *menu, t_jcommand *command, const char *text, t_jmenuitem **entry);
t_atom_long jmenu_addenum3(t_jmenu *menu, t_jcommand *command, const char *text, t_jmenuitem **entry,
                           long enabled);
void jmenu_enumerate_symbolarray(t_jmenu *menu, t_jcommand *command, long count, t_symbol **names,
                                 t_atom_long *ids);
/* fn(index, data, text (512 bytes), out extra) answers non-zero for each entry. */
typedef long (*t_jmenu_enumfn)(long index, void *data, char *text, void **extra);
t_noxerr jmenu_enumerate_data(void *menu, void *command, long ignored, t_jmenu_enumfn fn, void *data,
                              void *table);
/* filter(type, name, folder) answers non-zero to leave a file out. */
typedef long (*t_jmenu_pathfilter)(uint32_t type, const char *name, short folder);
void jmenu_enumerate_path(t_jmenu *menu, t_jcommand *command, short folder, long flags,
                          t_jmenu_pathfilter filter, long typemask, struct _hashtab *table);
long jmenu_enumerate_getfile(struct _hashtab *table, t_atom_long id, uint32_t *type, char *name, short *folder,
                             void **extra);
long jmenu_enumerate_getfilebyname(struct _hashtab *table, const char *name, uint32_t *type, char *outname,
                                   short *folder, void **extra);
void jmenu_clearenums(t_jmenu *menu, t_jcommand *command);
void jmenu_clearcommands(t_jmenu *menu, t_jcommand *command);
void jmenu_clearitems(t_jmenu *menu);
/* Answers the watcher (it lives for the program's life). */
t_object *jcommand_watchpath(t_jcommand *command, short folder, long flags);
long jmenu_proxy_popup(long count, t_symbol **names, t_object *object, long x, long y);

/* Whether the menu bars that patches build list the console command in the Window menu: 1 at
 * start, set by the message "noxinwmenu" of `nox` (core/shell/nox_system.cpp: 0 leaves it out,
 * any other value lists it). Any thread. */
void jmenu_setconsoleinwindowmenu(long flag);
long jmenu_getconsoleinwindowmenu(void);

NOX_EXTERN_C_END

#endif
