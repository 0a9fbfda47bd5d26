// Commands and the interface file (see jcommand.h).
#include "core/shell/jcommand.h"
#include "core/shell/jcommand_internal.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/searchpath.h"
#include "core/files/translation.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/appcmds.h"
#include "core/shell/jm.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

namespace
{

// Shorthand for gensym. Symbols are compared by pointer throughout this file (for example type ==
// S("name")), so the same text must give the same symbol.
t_symbol *S(const char *s)
{
    return gensym(s);
}
// The symbol that blank text fields become in place of null. The icon, down icon, caption and down
// caption fields are the exceptions and stay null.
t_symbol *empty()
{
    return gensym("");
}

// Made on the first call of command_class and kept after that.
t_noxclass *s_command_class = nullptr;
// Set by the first jmenu_init so that later calls return at once.
bool s_inited = false;

// Both tables hold references only: commands live until the program ends.
std::unordered_map<t_symbol *, t_jcommand *> s_jmenu_sym2cmd;
// Filled with emplace, which never overwrites, so the first command given an id keeps it.
std::unordered_map<t_atom_long, t_jcommand *> s_jmenu_id2cmd;
// jmenu_reset_internal frees from this list, so commands displaced by a duplicate message are
// freed too.
std::vector<t_jcommand *> s_allcommands; // every command made, replaced ones too
// Pre-incremented before use, so the first counter id is 4353. jmenu_reset_internal does not reset
// it.
t_atom_long s_idcounter = JMENU_ID_BASE;

// Owned here. It is freed when a later file replaces it and on reset.
t_dictionary *s_interface = nullptr;
// Zeroed, so every hook is null until jmenu_interface_sethooks.
t_jmenu_interfacehooks s_hooks = {};
// While null, marking attributes only store their values.
t_jcommand_markfn s_markhook = nullptr;

// The rule of each marking attribute ("name", "number", "index"), by attribute object.
std::unordered_map<t_object *, t_symbol *> s_markrules;

// Frees only the command's menu list. Its entries are references, so the menus themselves remain.
void command_free(t_jcommand *c)
{
    if (c->c_menus) object_free(c->c_menus);
}

// Creates and registers the class in "nobox" on first use. The obex offset gives each command the
// c_obex that holds the attributes added by command_addattr.
t_noxclass *command_class()
{
    if (!s_command_class) {
        t_noxclass *c =
            class_new("command", nullptr, as_method(command_free), sizeof(t_jcommand), nullptr, 0);
        class_obexoffset_set(c, offsetof(t_jcommand, c_obex));
        class_register(S("nobox"), c);
        s_command_class = c;
    }
    return s_command_class;
}

// ---- command attributes ---------------------------------------------------------------------------

t_noxerr markattr_set(void *target, void *attr, long ac, t_atom *av)
{
    // Setter of every attribute made by command_addattr. For a marking attribute with a hook set,
    // the old value is read back and reported with check 0 before the new value replaces it, so
    // the order cannot be swapped.
    auto *c = static_cast<t_jcommand *>(target);
    auto rule = s_markrules.find(static_cast<t_object *>(attr));
    if (rule != s_markrules.end() && s_markhook && c) {
        long oc = 0;
        t_atom *ov = nullptr;
        if (attribute_method_get(target, attr, &oc, &ov) == NOX_ERR_NONE && oc > 0 && ov)
            s_markhook(c, rule->second, ov, 0);
        // ov is freed whenever the getter filled it, even when oc came back 0.
        if (ov) sysmem_freeptr(ov);
        // An empty new value is stored but not reported.
        if (ac > 0 && av) s_markhook(c, rule->second, av, 1);
    }
    // Stores the value whether or not the attribute marks anything.
    return attribute_method_set(target, attr, ac, av);
}

// One attribute from its dictionary: a named atom starting as the long 0, marking entries when its
// type names a rule.
void command_addattr(t_jcommand *c, t_dictionary *d)
{
    t_symbol *name = nullptr, *type = nullptr;
    // A nameless or blank-named entry adds no attribute.
    if (dictionary_getsym(d, S("name"), &name) != NOX_ERR_NONE || !name || name == empty()) return;
    // The type may be absent. A null type matches none of the rules below.
    dictionary_getsym(d, S("type"), &type);
    // An attribute listed twice replaces the first, which then no longer marks anything.
    if (t_object *old = object_attr_get(c, name)) s_markrules.erase(old);
    // Every such attribute holds atoms and uses markattr_set as its setter.
    t_object *attr = attribute_new(name->name, S("atom"), 0, nullptr, as_method(markattr_set));
    if (!attr) return;
    // When adding fails, the attribute is freed and never registered as a rule.
    if (object_addattr(&c->c_ob, attr) != NOX_ERR_NONE) {
        object_free(attr);
        return;
    }
    t_atom zero;
    atom_setlong(&zero, 0);
    // The starting 0 is stored without markattr_set, and the rule is registered only afterwards,
    // so the hook never hears this first value.
    attribute_method_set(c, attr, 1, &zero);
    // Only "name", "number" and "index" types mark entries. Any other type is a plain attribute.
    if (type == S("name") || type == S("number") || type == S("index")) s_markrules[attr] = type;
}

// ---- reading entries ------------------------------------------------------------------------------

// A symbol entry, or null when absent or holding anything else.
t_symbol *plain_sym(t_dictionary *d, const char *key)
{
    t_atom a;
    // Goes through jmenu_atom_getname, so a string object also counts. A number gives null.
    if (dictionary_getatom(d, S(key), &a) != NOX_ERR_NONE) return nullptr;
    return jmenu_atom_getname(&a);
}

t_symbol *sym_or(t_dictionary *d, const char *key, t_symbol *def)
{
    t_symbol *s = nullptr;
    // Uses the "_mac" fallback of jmenu_dictionary_getsym and answers def when neither key holds a
    // name.
    return jmenu_dictionary_getsym(d, key, &s) == NOX_ERR_NONE ? s : def;
}

} // namespace

t_symbol *jmenu_translated(t_symbol *s)
{
    // Null and the empty symbol come back unchanged, without a translation lookup.
    if (!s || s == empty()) return s;
    t_symbol *t = symbol_tr(s);
    // A null translation means none exists, so the text itself is shown.
    return t ? t : s;
}

// ---- variants ---------------------------------------------------------------------------------------

t_symbol *jmenu_atom_getname(const t_atom *a)
{
    if (!a) return nullptr;
    // Symbols are returned as they are. Other atom types besides objects give null.
    if (atom_gettype(a) == atomtype_sym) return atom_getsym(a);
    if (atom_gettype(a) == atomtype_obj) {
        t_object *o = static_cast<t_object *>(atom_getobj(a));
        // Only objects of class string are read, through their "getptr" method. A null pointer
        // gives null.
        if (o && object_classname(o) == _sym_string) {
            const char *text = static_cast<const char *>(object_method(o, S("getptr")));
            return text ? gensym(text) : nullptr;
        }
    }
    return nullptr;
}

t_noxerr jmenu_dictionary_getsym(t_dictionary *d, const char *key, t_symbol **out)
{
    // Unlike the long reader, this falls to the "_mac" key also when the plain key holds no name.
    // For example, {"label": 3, "label_mac": "Close"} gives "Close".
    if (!d || !key || !out) return NOX_ERR_GENERIC;
    t_symbol *s = plain_sym(d, key);
    if (!s) s = plain_sym(d, (std::string(key) + "_mac").c_str());
    if (!s) return NOX_ERR_GENERIC;
    *out = s;
    return NOX_ERR_NONE;
}

t_noxerr jmenu_dictionary_getlong(t_dictionary *d, const char *key, t_atom_long *out)
{
    if (!d || !key || !out) return NOX_ERR_GENERIC;
    // The "_mac" form only when the plain key is absent; a plain key holding no number gives nothing.
    t_atom a;
    // The "_mac" key is read only when the plain key is absent altogether.
    if (dictionary_getatom(d, S(key), &a) != NOX_ERR_NONE &&
        dictionary_getatom(d, S((std::string(key) + "_mac").c_str()), &a) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    // A float is accepted and converted with atom_getlong. A symbol or other type fails.
    if (atom_gettype(&a) == atomtype_long || atom_gettype(&a) == atomtype_float) {
        *out = atom_getlong(&a);
        return NOX_ERR_NONE;
    }
    return NOX_ERR_GENERIC;
}

t_noxerr jmenu_dictionary_getnamelist(t_dictionary *d, const char *key, long *argc, t_atom **argv)
{
    if (!d || !key || !argc || !argv) return NOX_ERR_GENERIC;
    const std::string k(key);
    // Runtime lists win: with both "menus_runtime" and "menus" present, "menus_runtime" is read.
    // The first present key decides the result, even when reading it fails.
    for (const std::string &name : {k + "_runtime", k + "_runtime_mac", k, k + "_mac"}) {
        t_symbol *s = S(name.c_str());
        if (!dictionary_hasentry(d, s)) continue;
        return dictionary_getatoms(d, s, argc, argv);
    }
    return NOX_ERR_GENERIC;
}

// ---- shortcuts ----------------------------------------------------------------------------------------

void jmenu_parseshortcut_text(const char *text, t_jshortcut *out)
{
    // With no output there is nothing to fill.
    if (!out) return;
    *out = t_jshortcut{};
    // Null or empty text leaves the reset shortcut, of kind JSHORTCUT_NONE.
    if (!text || !*text) return;
    int16_t mods = 0;
    // Modifiers are substrings found anywhere in the text. For example, "ctrl+shift+F12" gives
    // CONTROL|SHIFT = 5.
    if (strstr(text, "shift")) mods |= JSHORTCUT_SHIFT;
    if (strstr(text, "alt") || strstr(text, "opt")) mods |= JSHORTCUT_ALT;
    if (strstr(text, "ctrl")) mods |= JSHORTCUT_CONTROL;
    const char *f = strchr(text, 'F');
    // A capital F at the very end is no function key, so "shift+F" becomes the character 'F'.
    if (f && f[1]) {
        // A function key: the number right after the first capital F. No number, zero, or a number
        // out of range is no shortcut.
        char *end = nullptr;
        errno = 0;
        long n = strtol(f + 1, &end, 10);
        // Here "F0", "F256" or "Fx" returns with the zeroed shortcut, of kind NONE.
        if (end == f + 1 || errno || n < 1 || n > JSHORTCUT_MAXFUNCTION) return;
        out->kind = JSHORTCUT_FUNCTION;
        out->key = JSHORTCUT_FUNCTIONKEY;
        out->function = static_cast<int16_t>(n);
        out->modifiers = mods;
        return;
    }
    // A "del" text takes its fixed key and glyph. Any other text takes its last character:
    // "shift+z" gives key 'z' with modifiers 1.
    out->kind = JSHORTCUT_CHAR;
    out->modifiers = mods;
    if (strstr(text, "del")) {
        out->key = JSHORTCUT_DELKEY;
        out->glyph = JSHORTCUT_DELGLYPH;
    } else {
        out->key = static_cast<signed char>(text[strlen(text) - 1]);
        out->glyph = 0;
    }
}

void jmenu_parseshortcut(t_symbol *text, t_jshortcut *out)
{
    // A null symbol passes null text, which gives kind NONE.
    jmenu_parseshortcut_text(text ? text->name : nullptr, out);
}

// ---- ids ------------------------------------------------------------------------------------------------

t_atom_long jmenu_editcommandid(t_symbol *name)
{
    // Case-sensitive comparison by name. 0 means the name is not an editing command.
    if (!name) return 0;
    static const struct {
        const char *name;
        t_atom_long id;
    } rows[] = {{"cut", JMENU_ID_CUT},     {"copy", JMENU_ID_COPY},
                {"paste", JMENU_ID_PASTE}, {"selectall", JMENU_ID_SELECTALL},
                {"undo", JMENU_ID_UNDO},   {"redo", JMENU_ID_REDO}};
    for (const auto &r : rows)
        if (!strcmp(r.name, name->name)) return r.id;
    return 0;
}

t_atom_long jmenu_id_new(t_jcommand *c)
{
    // A null command still consumes a counter id but records nothing.
    t_atom_long id = c ? jmenu_editcommandid(c->c_message) : 0;
    // Each call for a non-editing command takes a fresh number, even when the command already has
    // an id.
    if (!id) id = ++s_idcounter;
    if (c) {
        c->c_itemid = id;
        s_jmenu_id2cmd.emplace(id, c); // an editing id keeps answering its first command
    }
    return id;
}

// ---- commands ----------------------------------------------------------------------------------------

t_jcommand *jcommand_new(t_symbol *message, t_symbol *label, t_symbol *target, t_symbol *enumtarget,
                         t_symbol *enummsg, t_symbol *invmsg, t_symbol *invlabel, t_symbol *shortcut,
                         long flags, long navkey, t_symbol *icon, t_symbol *downicon, t_symbol *caption,
                         t_symbol *downcaption, t_symbol *cluename, long attrcount, t_atom *attrs)
{
    // The message is required. Without it no object is made.
    if (!message) return nullptr;
    t_noxclass *cls = command_class();
    auto *c = cls ? static_cast<t_jcommand *>(object_alloc(cls)) : nullptr;
    if (!c) return nullptr;
    t_symbol *e = empty();
    c->c_message = message;
    c->c_label = label ? label : e;
    // A null or empty target becomes "nox".
    c->c_target = target && target != e ? target : S("nox");
    c->c_enumtarget = enumtarget ? enumtarget : e;
    c->c_enummsg = enummsg ? enummsg : e;
    c->c_invmsg = invmsg ? invmsg : e;
    c->c_invlabel = invlabel ? invlabel : e;
    c->c_icon = icon;
    c->c_downicon = downicon;
    c->c_caption = caption;
    c->c_downcaption = downcaption;
    c->c_cluename = cluename ? cluename : e;
    c->c_flags = flags;
    // Null or empty shortcut text gives a zeroed shortcut.
    jcommand_setshortcut(c, shortcut);
    // The starting state comes from the CHECKED flag: 1 when set, else 0.
    c->c_state = (flags & JCOMMAND_FLAG_CHECKED) ? 1 : 0;
    c->c_navkey = navkey;
    // Stays 0 until jmenu_id_new or jmenu_command_setid gives an id.
    c->c_itemid = 0;
    // Only dictionary objects become attributes. Other atoms are skipped.
    for (long i = 0; attrs && i < attrcount; i++) {
        if (atom_gettype(attrs + i) != atomtype_obj) continue;
        t_object *o = static_cast<t_object *>(atom_getobj(attrs + i));
        if (o && object_classname(o) == _sym_dictionary)
            command_addattr(c, reinterpret_cast<t_dictionary *>(o));
    }
    // Recorded before the duplicate check, so a displaced command is still freed on reset.
    s_allcommands.push_back(c);
    c->c_menus = linklist_new();
    if (c->c_menus) linklist_flags(c->c_menus, LINKLIST_FLAG_KEEP);
    auto found = s_jmenu_sym2cmd.find(message);
    // A later command with the same message replaces the earlier one in the name table. The
    // earlier one keeps any ids it holds.
    if (found != s_jmenu_sym2cmd.end()) {
        cpost("jcommand_new: duplicate command for %s\n", message->name);
        found->second = c;
    } else {
        s_jmenu_sym2cmd.emplace(message, c);
    }
    return c;
}

t_jcommand *jcommand_fromdictionary(t_dictionary *d)
{
    if (!d) return nullptr;
    t_symbol *message = plain_sym(d, "message");
    // The message is read from its plain key only, with no "_mac" fallback.
    if (!message || message == empty()) {
        error("jcommand: a command entry without a message is left out");
        return nullptr;
    }
    t_symbol *e = empty();
    t_symbol *enummsg = plain_sym(d, "enummsg");
    t_symbol *enumtarget = plain_sym(d, "enumtarget");
    // An enum message needs an enum target. Without one, the message is blanked and the command is
    // made plain.
    if (enummsg && enummsg != e && (!enumtarget || enumtarget == e)) {
        error("jcommand: %s: enummsg without enumtarget, made a plain command", message->name);
        enummsg = e;
    }
    t_atom_long flags = 0;
    // Flags stay 0 when the entry is absent or not a number.
    jmenu_dictionary_getlong(d, "flags", &flags);
    t_symbol *navkey = plain_sym(d, "navkey");
    // Only the first byte counts, read unsigned: "w" gives 119.
    long nav = navkey && navkey->name[0] ? static_cast<unsigned char>(navkey->name[0]) : 0;
    t_symbol *caption = plain_sym(d, "caption");
    t_symbol *downcaption = plain_sym(d, "downcaption");
    long attrcount = 0;
    t_atom *attrs = nullptr;
    // The attributes entry is optional. When absent, no attributes are added.
    if (dictionary_hasentry(d, S("attributes"))) dictionary_getatoms(d, S("attributes"), &attrcount, &attrs);
    // Labels are translated. A caption is translated only when present, so an absent caption stays
    // null instead of "".
    return jcommand_new(message, jmenu_translated(sym_or(d, "label", e)), plain_sym(d, "target"), enumtarget,
                        enummsg, plain_sym(d, "invmsg"), jmenu_translated(sym_or(d, "invlabel", e)),
                        sym_or(d, "shortcut", e), static_cast<long>(flags), nav, plain_sym(d, "icon"),
                        plain_sym(d, "downicon"), caption ? jmenu_translated(caption) : nullptr,
                        downcaption ? jmenu_translated(downcaption) : nullptr, plain_sym(d, "cluename"),
                        attrcount, attrs);
}

t_jcommand *jcommand_lookup(t_symbol *name)
{
    // A null name is treated as not found.
    auto found = name ? s_jmenu_sym2cmd.find(name) : s_jmenu_sym2cmd.end();
    return found == s_jmenu_sym2cmd.end() ? nullptr : found->second;
}

t_jcommand *jcommand_fromid(t_atom_long id)
{
    auto found = s_jmenu_id2cmd.find(id);
    return found == s_jmenu_id2cmd.end() ? nullptr : found->second;
}

long jmenu_command_setid(t_symbol *name, t_atom_long id)
{
    t_jcommand *c = jcommand_lookup(name);
    // Never overwrites: a second jmenu_command_setid(quit, JMENU_ID_QUIT) answers 0. A successful
    // call adds an id without removing the command's earlier one.
    if (!c || s_jmenu_id2cmd.count(id)) return 0;
    s_jmenu_id2cmd.emplace(id, c);
    c->c_itemid = id;
    return 1;
}

void jcommand_setshortcut(t_jcommand *c, t_symbol *text)
{
    if (!c) return;
    // Empty text clears the shortcut instead of parsing it.
    if (!text || text == empty())
        c->c_shortcut = t_jshortcut{};
    else
        jmenu_parseshortcut(text, &c->c_shortcut);
}

long jmenu_command_getstate(t_symbol *name, long *state)
{
    t_jcommand *c = jcommand_lookup(name);
    // -1 for an unknown name. The state output is optional.
    if (!c) return -1;
    if (state) *state = c->c_state;
    return 0;
}

void jcommand_setmarkhook(t_jcommand_markfn fn)
{
    // Null removes the hook, after which marking attributes only store values.
    s_markhook = fn;
}

// ---- the file --------------------------------------------------------------------------------------

void jmenu_interface_sethooks(const t_jmenu_interfacehooks *hooks)
{
    // The hooks are copied. Null clears all of them.
    s_hooks = hooks ? *hooks : t_jmenu_interfacehooks{};
}

void jmenu_init(void)
{
    if (s_inited) return;
    s_inited = true;
    command_class();
    jm_initclass();
    for (const char *name : {"", "-", "nox", "number", "index", "name", "window", "updatecommand", "getassoc",
                             "getptr", "owner"})
        gensym(name);
    // Runs after the command class exists.
    if (s_hooks.initclasses) s_hooks.initclasses();
}

void jmenu_dictionary_foreach(t_dictionary *d, const char *key, void (*fn)(t_dictionary *, void *), void *arg)
{
    long ac = 0;
    t_atom *av = nullptr;
    // A missing key or unreadable entry calls fn on nothing.
    if (!d || !key || !fn || !dictionary_hasentry(d, S(key)) ||
        dictionary_getatoms(d, S(key), &ac, &av) != NOX_ERR_NONE || !av)
        return;
    for (long i = 0; i < ac; i++) {
        if (atom_gettype(av + i) != atomtype_obj) continue;
        t_object *o = static_cast<t_object *>(atom_getobj(av + i));
        if (o && object_classname(o) == _sym_dictionary) fn(reinterpret_cast<t_dictionary *>(o), arg);
    }
}

long jmenu_interface_fromdictionary(t_dictionary *d)
{
    if (!d) return 0;
    // All commands are made before any hook sees the file.
    jmenu_dictionary_foreach(
        d, "commands", [](t_dictionary *e, void *) { jcommand_fromdictionary(e); }, nullptr);
    if (s_hooks.menu_fromdictionary)
        jmenu_dictionary_foreach(
            d, "menus", [](t_dictionary *e, void *) { s_hooks.menu_fromdictionary(e); }, nullptr);
    t_object *bar = nullptr;
    // The menu bar is a single dictionary, passed with a null id and the list key "menus_runtime".
    if (s_hooks.menubar_fromdictionary && dictionary_getdictionary(d, S("menubar"), &bar) == NOX_ERR_NONE &&
        bar)
        s_hooks.menubar_fromdictionary(reinterpret_cast<t_dictionary *>(bar), nullptr, S("menus_runtime"));
    if (s_hooks.toolbar_fromdictionary)
        jmenu_dictionary_foreach(
            d, "toolbars", [](t_dictionary *e, void *) { s_hooks.toolbar_fromdictionary(e); }, nullptr);
    // The answer is 0 whatever the entries held.
    return 0;
}

long jmenu_interface_fromjsonfile(const char *name, short path)
{
    t_dictionary *top = nullptr;
    t_noxerr err = dictionary_read(name, path, &top);
    // With no dictionary read, the reader's error is the answer.
    if (!top) return err;
    t_object *iface = nullptr;
    long result = dictionary_getdictionary(top, S("interface"), &iface);
    if (result == NOX_ERR_NONE && iface) {
        // Taken out of top so that it survives when top is freed below.
        dictionary_chuckentry(top, S("interface"));
        auto *d = reinterpret_cast<t_dictionary *>(iface);
        jmenu_interface_fromdictionary(d);
        // A second load replaces the kept dictionary; readers ask for it each time they need it.
        if (s_interface) object_free(s_interface);
        s_interface = d;
    } else if (result == NOX_ERR_NONE) {
        result = NOX_ERR_GENERIC;
    }
    object_free(top);
    return result;
}

long jmenu_interface_fromfile(const char *name, short path)
{
    if (!name) return -1;
    // Names longer than 511 bytes are cut to fit the buffer.
    char copy[512];
    strncpy(copy, name, sizeof(copy) - 1);
    copy[sizeof(copy) - 1] = 0;
    t_fileinfo info{};
    if (path_fileinfo(copy, path, &info) != 0) return -1;
    // A file of another type is skipped with 0, not an error.
    if (info.type != NOX_FOURCC('J', 'S', 'O', 'N') && info.type != NOX_FOURCC('T', 'E', 'X', 'T')) return 0;
    return jmenu_interface_fromjsonfile(copy, path);
}

t_dictionary *jmenu_interface_getdictionary(void)
{
    return s_interface;
}

void interface_init(void)
{
    // Stores the flag's address on the symbol "g_nox_snaptogrid".
    gensym("g_nox_snaptogrid")->thing = reinterpret_cast<t_object *>(&g_nox_snaptogrid);
    interface_linkfunctions();
    short folder = 0;
    // Without the folder, start-up stops before jmenu_init, so no commands exist.
    if (path_sysnameinpath("interfaces", &folder) != 0) {
        cpost("no interfaces folder, you are in serious trouble!\n");
        return;
    }
    jmenu_init();
    jmenu_interface_fromfile("noxinterface.json", folder);
    // Runs after loading, so the names can be found. An unknown name is skipped quietly, and the
    // command's item id becomes the new id.
    jmenu_command_setid(S("quit"), JMENU_ID_QUIT);
    jmenu_command_setid(S("about"), JMENU_ID_ABOUT);
    jmenu_command_setid(S("preferences"), JMENU_ID_PREFERENCES);
}

void jmenu_reset_internal()
{
    // The tables are emptied before any command is freed, so no lookup can answer a freed command.
    std::vector<t_jcommand *> all;
    all.swap(s_allcommands);
    s_jmenu_sym2cmd.clear();
    s_jmenu_id2cmd.clear();
    s_markrules.clear();
    for (t_jcommand *c : all)
        object_free(c);
    if (s_interface) object_free(s_interface);
    s_interface = nullptr;
}
