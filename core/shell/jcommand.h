/* Commands and the interface file: every menu item, toolbar button and context-menu entry is an
 * instance of a command (class "command", name space "nobox"), read at start-up from
 * "noxinterface.json" in the "interfaces" folder. This module reads the file, makes the commands,
 * parses their keyboard shortcuts, hands out their menu-entry ids and keeps the "interface"
 * dictionary for later readers. Menus, the menu bar and toolbars are made from the same file by the
 * menu module, which installs itself through jmenu_interface_sethooks.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_SHELL_JCOMMAND_H
#define NOX_SHELL_JCOMMAND_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _linklist;

/* Shortcut kinds and modifier bits. The command modifier is never written: the native menu layer
 * adds it to every character-key shortcut and to no function-key shortcut. */
enum { JSHORTCUT_NONE = 0, JSHORTCUT_CHAR = 1, JSHORTCUT_FUNCTION = 2 };
enum { JSHORTCUT_SHIFT = 1, JSHORTCUT_ALT = 2, JSHORTCUT_CONTROL = 4 };
/* The key code recorded for a "del" shortcut (the tab character code) and its glyph. */
enum { JSHORTCUT_DELKEY = 9, JSHORTCUT_DELGLYPH = 23, JSHORTCUT_FUNCTIONKEY = 16 };
/* The highest function number a shortcut text may name. */
enum { JSHORTCUT_MAXFUNCTION = 255 };

typedef struct _jshortcut {
    int64_t key;      /* character code (signed byte of the text), 16 for a function key */
    int16_t kind;     /* JSHORTCUT_NONE, _CHAR or _FUNCTION */
    int16_t function; /* function-key number, 1 and up */
    int16_t modifiers;
    int16_t glyph; /* 23 for the delete key, else 0; kept, not drawn */
} t_jshortcut;

/* Command flag bits. */
enum {
    JCOMMAND_FLAG_TOGGLE = 1,
    JCOMMAND_FLAG_NOOPTIONSDIRTY = 2,
    JCOMMAND_FLAG_SUBMENU = 8,
    JCOMMAND_FLAG_CHECKED = 16,
    JCOMMAND_FLAG_DROPHOVER = 64,
    JCOMMAND_FLAG_DIAL = 128,
    JCOMMAND_FLAG_THIRDSTYLE = 256,
    JCOMMAND_FLAG_HEADERS = 512
};

/* The editing commands' fixed ids and the counter the others' ids follow. */
enum {
    JMENU_ID_CUT = 4099,
    JMENU_ID_COPY = 4100,
    JMENU_ID_PASTE = 4101,
    JMENU_ID_SELECTALL = 4102,
    JMENU_ID_UNDO = 4104,
    JMENU_ID_REDO = 4105,
    JMENU_ID_BASE = 4352 /* the first id handed out is one above */
};

/* The extra ids of "quit", "about" and "preferences" ('quit', 'abou', 'pref'). */
#define JMENU_ID_QUIT 1903520116L
#define JMENU_ID_ABOUT 1633841013L
#define JMENU_ID_PREFERENCES 1886545254L

typedef struct _jcommand {
    t_object c_ob;
    t_symbol *c_message;
    t_symbol *c_label;
    t_symbol *c_target;
    t_symbol *c_invmsg;
    t_symbol *c_invlabel;
    t_symbol *c_enummsg;
    t_symbol *c_enumtarget;
    t_symbol *c_icon;        /* null when not given */
    t_symbol *c_downicon;    /* null when not given */
    t_symbol *c_downcaption; /* null when not given */
    t_symbol *c_caption;     /* null when not given */
    t_symbol *c_cluename;
    long c_flags;
    t_jshortcut c_shortcut;
    long c_state;
    long c_navkey;
    long c_itemid;
    struct _linklist *c_menus; /* the menus that hold entries of the command; references only */
    void *c_obex;              /* the command's own attributes */
} t_jcommand;

/* ---- start-up and the file ------------------------------------------------------------------ */

/* The start-up step: finds "interfaces", runs jmenu_init and loads "noxinterface.json". */
void interface_init(void);
/* Registers the classes and makes the tables; does nothing when already run. */
void jmenu_init(void);
/* -1 when the file's information cannot be had; 0 and nothing loaded for a type other than
 * 'JSON' or 'TEXT'; else jmenu_interface_fromjsonfile's answer. */
long jmenu_interface_fromfile(const char *name, short path);
long jmenu_interface_fromjsonfile(const char *name, short path);
long jmenu_interface_fromdictionary(struct _dictionary *d);
/* The kept "interface" dictionary, or null before loading. */
struct _dictionary *jmenu_interface_getdictionary(void);

/* What the menu module adds to loading: its classes (run by jmenu_init) and the builders of the
 * "menus", "menubar" and "toolbars" entries. Any of them may be null. */
typedef struct _jmenu_interfacehooks {
    void (*initclasses)(void);
    void *(*menu_fromdictionary)(struct _dictionary *d);
    void *(*menubar_fromdictionary)(struct _dictionary *d, t_symbol *id, t_symbol *listkey);
    void *(*toolbar_fromdictionary)(struct _dictionary *d);
} t_jmenu_interfacehooks;
void jmenu_interface_sethooks(const t_jmenu_interfacehooks *hooks);

/* ---- platform variants of entry keys -------------------------------------------------------- */

/* The plain key, else its "%s_mac" form: 0 and the value, or -1 (out untouched). */
t_noxerr jmenu_dictionary_getsym(struct _dictionary *d, const char *key, t_symbol **out);
t_noxerr jmenu_dictionary_getlong(struct _dictionary *d, const char *key, t_atom_long *out);
/* A name list: the first present of "%s_runtime", "%s_runtime_mac", the key, "%s_mac". The atoms
 * belong to the dictionary. */
t_noxerr jmenu_dictionary_getnamelist(struct _dictionary *d, const char *key, long *argc, t_atom **argv);
/* Calls fn(element, arg) on each dictionary of the array under key, in order; other elements are
 * skipped. */
void jmenu_dictionary_foreach(struct _dictionary *d, const char *key,
                              void (*fn)(struct _dictionary *, void *), void *arg);
/* A name-list element as a symbol: a symbol, or the text of a string object; else null. */
t_symbol *jmenu_atom_getname(const t_atom *a);
/* A label as shown: its translation, or itself when it has none (null and "" stay as they are). */
t_symbol *jmenu_translated(t_symbol *s);

/* ---- commands -------------------------------------------------------------------------------- */

t_jcommand *jcommand_fromdictionary(struct _dictionary *d);
t_jcommand *jcommand_new(t_symbol *message, t_symbol *label, t_symbol *target, t_symbol *enumtarget,
                         t_symbol *enummsg, t_symbol *invmsg, t_symbol *invlabel, t_symbol *shortcut,
                         long flags, long navkey, t_symbol *icon, t_symbol *downicon, t_symbol *caption,
                         t_symbol *downcaption, t_symbol *cluename, long attrcount, t_atom *attrs);
t_jcommand *jcommand_lookup(t_symbol *name);
t_jcommand *jcommand_fromid(t_atom_long id);
/* Stores the command under the id when a command has the name and no command has the id: 1.
 * Otherwise nothing changes and the answer is 0. */
long jmenu_command_setid(t_symbol *name, t_atom_long id);
void jcommand_setshortcut(t_jcommand *c, t_symbol *text);
long jmenu_command_getstate(t_symbol *name, long *state);

/* A new menu-entry id for the command: the editing commands' fixed id, else the next counter
 * value. The command's item id becomes it and the id answers the command. */
t_atom_long jmenu_id_new(t_jcommand *c);
/* The fixed id of an editing command's name ("cut", "copy", ...), else 0. */
t_atom_long jmenu_editcommandid(t_symbol *name);

/* ---- shortcuts ------------------------------------------------------------------------------- */

void jmenu_parseshortcut(t_symbol *text, t_jshortcut *out);
void jmenu_parseshortcut_text(const char *text, t_jshortcut *out);

/* ---- command attributes ---------------------------------------------------------------------- */

/* Called when a marking attribute ("name", "number" or "index" rule) of a command changes: first
 * with check 0 and the old value (when there is one), then with check 1 and the new value. The
 * menu module installs it; it checks or unchecks the designated entries. */
typedef void (*t_jcommand_markfn)(t_jcommand *c, t_symbol *rule, const t_atom *value, long check);
void jcommand_setmarkhook(t_jcommand_markfn fn);

NOX_EXTERN_C_END

#endif
