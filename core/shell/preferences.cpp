// Preferences: definition and annotation, access by name, restore and save, clients, and the
// hooks of the Preferences window on the class of nox.
#include "core/shell/preferences.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/formats/dictionary_io.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "core/shell/preferences_internal.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Set to 1 only while preferences_defaults runs, and read through preferences_applyingdefaults.
std::atomic<long> s_applyingdefaults{0};

// The restored file and its "preferences" entry, from start-up to shut-down (main thread).
t_dictionary *s_read = nullptr;
// Points inside s_read, so it is only valid while s_read lives; every place that frees s_read also
// clears this.
t_dictionary *s_sub = nullptr;

std::mutex s_clients_mutex;
// Guarded by s_clients_mutex; null until preferences_addclient first receives a non-null client.
std::vector<t_preferences_client> *s_clients = nullptr; // made with the first client

// Option accessors find their flag byte and notifier by attribute.
struct OptionInfo {
    // The option's byte; a null flag reads as 0 and is never written.
    char *flag;
    // Called after every set, with the byte's new value; may be null.
    t_preferences_notifier notify;
};
// Names defined on the class of nox, in definition order.
std::vector<t_symbol *> s_defined;

t_noxclass *s_noxclass_defining = nullptr; // while preferences_noxclass runs

// Duplicates are not filtered, so preferences_class_define called twice with one name records it
// twice.
void note_defined(t_noxclass *c, const char *name)
{
    if (c && (c == nox_class() || (c == s_noxclass_defining && c->name == gensym("nox"))))
        s_defined.push_back(gensym(name));
}

std::mutex s_options_mutex;
// Keyed by the attribute object that make_option created; only options with a flag get an entry.
std::unordered_map<t_object *, OptionInfo> s_options;

// Restore skips these keys, so no attribute is made for them and the next save does not write them
// unless a component defines them.
const char *const kObsolete[] = {"fallback_fontname", "objectpalette_bgcolor", "setmixerasyncmode",
                                 "politeautocompletion"};

bool is_obsolete(t_symbol *key)
{
    for (const char *k : kObsolete)
        if (!strcmp(key->name, k)) return true;
    return false;
}

// Returns a copy made under the lock; an attribute with no entry gives a null flag and a null
// notifier.
OptionInfo option_info(t_object *attr)
{
    std::lock_guard<std::mutex> g(s_options_mutex);
    auto it = s_options.find(attr);
    return it == s_options.end() ? OptionInfo{nullptr, nullptr} : it->second;
}

t_noxerr option_get(void *, void *attr, long *ac, t_atom **av)
{
    char alloc = 0;
    // A null out pointer or a failed allocation is reported as NOX_ERR_OUT_OF_MEM.
    if (!ac || !av || atom_alloc(ac, av, &alloc))
        return NOX_ERR_OUT_OF_MEM;
    OptionInfo info = option_info(static_cast<t_object *>(attr));
    // The flag bytes are plain char fields, such as those in g_nox_options, that other code reads
    // directly, so they are accessed here through atomic_ref.
    char v = info.flag ? std::atomic_ref<char>(*info.flag).load(std::memory_order_relaxed) : 0;
    atom_setlong(*av, v);
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr option_set(void *, void *attr, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    OptionInfo info = option_info(static_cast<t_object *>(attr));
    char v = static_cast<char>(atom_getlong(av)); // one byte: 256 stores 0
    // Without a flag the value is not stored, but the notifier is still called.
    if (info.flag)
        std::atomic_ref<char>(*info.flag).store(v, std::memory_order_relaxed);
    if (info.notify)
        info.notify(static_cast<t_object *>(attr), static_cast<signed char>(v));
    return NOX_ERR_NONE;
}

void add_symbol_annotation(t_noxclass *c, t_symbol *name, const char *annotation, const char *text)
{
    t_atom a;
    atom_setsym(&a, S(text));
    class_attr_addattr_atoms(c, name, annotation, _sym_symbol, 0, 1, &a);
}

void add_long_annotation(t_noxclass *c, t_symbol *name, const char *annotation, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    class_attr_addattr_atoms(c, name, annotation, _sym_long, 0, 1, &a);
}

// The annotations every definition adds: category and label translated (the label kept as one
// symbol), style, and "invisible" and "save" from the definition flags.
void annotate(t_noxclass *c, t_symbol *name, const char *label, const char *style, const char *category,
              long flags)
{
    // The category and the label are translated through str_tr; the style is stored as given.
    if (category)
        add_symbol_annotation(c, name, "category", str_tr(category));
    if (label)
        add_symbol_annotation(c, name, "label", str_tr(label));
    if (style)
        add_symbol_annotation(c, name, "style", style);
    if (flags & PREFERENCES_FLAG_INVISIBLE)
        add_long_annotation(c, name, "invisible", 1);
    // The "save" annotation is added unless PREFERENCES_FLAG_NOSAVE is set, so a flags value of 0
    // gives a saved, visible preference.
    if (!(flags & PREFERENCES_FLAG_NOSAVE))
        add_long_annotation(c, name, "save", 1);
}

void option_annotate(t_noxclass *c, t_object *attr, t_symbol *name, const char *label, const char *category,
                     char *flag, t_preferences_notifier notify, long flags)
{
    // Options always take the "onoff" style.
    annotate(c, name, label, "onoff", category, flags);
    if (flag) {
        t_atom a;
        atom_setobj(&a, flag);
        // The flag's address is stored as a pointer annotation.
        class_attr_addattr_atoms(c, name, "optionpointer", _sym_pointer, 0, 1, &a);
    }
    if (notify) {
        t_atom a;
        atom_setobj(&a, reinterpret_cast<void *>(notify));
        // The notifier's address is stored as a pointer annotation.
        class_attr_addattr_atoms(c, name, "notifier", _sym_pointer, 0, 1, &a);
    }
    (void)attr;
}

t_object *make_option(t_noxclass *c, const char *name, char *flag, t_preferences_notifier notify)
{
    // Only a non-null flag gets option_get and option_set; without one the attribute is made with
    // no accessors.
    t_object *attr = flag ? attribute_new(name, _sym_char, 0, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(option_get)),
                                          reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(option_set)))
                          : attribute_new(name, _sym_char, 0, nullptr, nullptr);
    if (!attr)
        return nullptr;
    if (flag) {
        std::lock_guard<std::mutex> g(s_options_mutex);
        // An attribute pointer that is already in the map has its entry replaced.
        s_options[attr] = OptionInfo{flag, notify};
    }
    class_addattr(c, attr);
    return attr;
}

// Whether the attribute's annotation is a non-zero number.
long annotation_on(t_object *x, t_symbol *name, const char *annotation)
{
    long ac = 0;
    t_atom *av = nullptr;
    long on = 0;
    // A missing annotation or an empty value counts as off; any non-zero number counts as on,
    // giving 1.
    if (object_attr_attr_getvalueof(x, name, S(annotation), &ac, &av) == NOX_ERR_NONE && ac > 0)
        on = atom_getlong(av) != 0;
    // The array returned by the getter belongs to the caller and is freed here.
    if (av)
        sysmem_freeptr(av);
    return on;
}

// Whether the attribute's value equals the class prototype's entry of that name.
bool equals_prototype(t_object *x, t_symbol *name)
{
    t_dictionary *proto = dictionary_prototypefromclass(object_class(x));
    // With no prototype, or no prototype entry of that name, the value never counts as equal, so
    // saving with bit 2 set still writes it.
    if (!proto)
        return false;
    long pc = 0, vc = 0;
    t_atom *pv = nullptr, *vv = nullptr;
    if (dictionary_getatoms(proto, name, &pc, &pv) != NOX_ERR_NONE)
        return false;
    bool same = false;
    // The values must have the same count and be equal atom by atom.
    if (object_attr_getvalueof(x, name, &vc, &vv) == NOX_ERR_NONE && vc == pc) {
        same = true;
        for (long i = 0; i < vc && same; i++)
            same = atom_equal(&vv[i], &pv[i]);
    }
    if (vv)
        sysmem_freeptr(vv);
    return same;
}

} // namespace

// ---- definition ------------------------------------------------------------------------------------

t_noxclass *preferences_class(void) { return nox_class(); }

t_object *preferences_class_define(t_noxclass *c, const char *name, const char *type, const char *label,
                                   const char *style, const char *category, long, method get, method set,
                                   long flags)
{
    // The attrflags argument is ignored; a new attribute is always made with flags 0, even when
    // one of that name already exists.
    if (!c || !name || !type)
        return nullptr;
    t_object *attr = attribute_new(name, S(type), 0, get, set);
    if (!attr)
        return nullptr;
    class_addattr(c, attr);
    annotate(c, S(name), label, style, category, flags);
    note_defined(c, name);
    return attr;
}

t_object *preferences_define(const char *name, const char *type, const char *label, const char *style,
                             const char *category, long attrflags, method get, method set, long flags)
{
    t_noxclass *c = nox_class();
    if (!c || !name || !type)
        return nullptr;
    t_symbol *sname = S(name);
    // An existing attribute comes from preferences_restore or from an earlier definition.
    t_object *attr = class_attr_get(c, sname);
    bool isnew = attr == nullptr;
    if (isnew) {
        attr = attribute_new(name, S(type), attrflags, get, set);
        if (!attr)
            return nullptr;
        class_addattr(c, attr);
        note_defined(c, name);
    }
    // Annotations are added again even for an existing attribute.
    annotate(c, sname, label, style, category, flags);
    if (isnew)
        return attr;
    // Made from the file or by an earlier definition: the stored value reaches the new setter.
    t_object *x = nox_get();
    if (set) {
        long ac = 0;
        t_atom *av = nullptr;
        // The stored value is handed to the new setter before that setter is installed, so a value
        // restored from the file reaches the defining component.
        if (x && object_attr_getvalueof(x, sname, &ac, &av) == NOX_ERR_NONE && ac > 0)
            reinterpret_cast<t_attr_setfn>(reinterpret_cast<void (*)(void)>(set))(x, attr, ac, av);
        if (av)
            sysmem_freeptr(av);
        // The setter is then installed as the attribute's "set" method through "setmethod".
        object_method(attr, S("setmethod"), S("set"), set);
    }
    if (get)
        object_method(attr, S("setmethod"), S("get"), get);
    return attr;
}

t_object *preferences_class_defineoption(t_noxclass *c, const char *name, const char *label, const char *category,
                                         char *flag, t_preferences_notifier notify, long flags)
{
    if (!c || !name)
        return nullptr;
    t_object *attr = make_option(c, name, flag, notify);
    if (attr) {
        option_annotate(c, attr, S(name), label, category, flag, notify, flags);
        note_defined(c, name);
    }
    return attr;
}

t_object *preferences_defineoption(const char *name, const char *label, const char *category, char *flag,
                                   t_preferences_notifier notify, long flags)
{
    t_noxclass *c = nox_class();
    if (!c || !name)
        return nullptr;
    // An attribute that exists already (from the file) keeps its accessors and its value.
    t_object *attr = class_attr_get(c, S(name));
    // An existing attribute gets no map entry, so the flag and the notifier reach it only through
    // the optionpointer and notifier annotations.
    if (!attr && (attr = make_option(c, name, flag, notify)))
        note_defined(c, name);
    if (attr)
        option_annotate(c, attr, S(name), label, category, flag, notify, flags);
    return attr;
}

// ---- access by name ----------------------------------------------------------------------------------

t_atom_long preferences_getlong(const char *name) { return object_attr_getlong(nox_get(), S(name)); }
void preferences_setlong(const char *name, t_atom_long value) { object_attr_setlong(nox_get(), S(name), value); }
char preferences_getchar(const char *name) { return object_attr_getchar(nox_get(), S(name)); }
void preferences_setchar(const char *name, char value) { object_attr_setchar(nox_get(), S(name), value); }
// The attribute's double is narrowed to a float.
float preferences_getfloat(const char *name) { return static_cast<float>(object_attr_getfloat(nox_get(), S(name))); }
void preferences_setfloat(const char *name, float value) { object_attr_setfloat(nox_get(), S(name), value); }
t_symbol *preferences_getsym(const char *name) { return object_attr_getsym(nox_get(), S(name)); }
void preferences_setsym(const char *name, t_symbol *value) { object_attr_setsym(nox_get(), S(name), value); }

t_noxerr preferences_getatoms(const char *name, long *ac, t_atom **av)
{
    return object_attr_getvalueof(nox_get(), S(name), ac, av);
}

t_noxerr preferences_setatoms(const char *name, long ac, t_atom *av)
{
    return object_attr_setvalueof(nox_get(), S(name), ac, av);
}

// Reads the "preferences" entry as it was restored from the file, not the current attribute
// values; it fails before the restore and after shutdown or preferences_testforget.
t_noxerr preferences_getatomforkey(const char *key, t_atom *a)
{
    if (!s_sub || !key || !a)
        return NOX_ERR_GENERIC;
    // Every lookup failure is reported as NOX_ERR_GENERIC.
    return dictionary_getatom(s_sub, S(key), a) == NOX_ERR_NONE ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

t_noxerr preferences_readdictionary(const char *filename, t_dictionary **d)
{
    // The out pointer is cleared first, so an error leaves it null.
    if (d)
        *d = nullptr;
    short path = 0;
    // An error getting the preferences folder is returned as it is.
    short err = preferences_path(nullptr, 1, &path);
    if (err)
        return err;
    return dictionary_read(filename, path, d);
}

t_noxerr preferences_writedictionary(t_dictionary *d, const char *filename)
{
    short path = 0;
    short err = preferences_path(nullptr, 1, &path);
    if (err)
        return err;
    return dictionary_write(d, filename, path);
}

// Unlike preferences_readdictionary, this reads from any given path.
t_noxerr preferences_fromjsonfile(const char *filename, short path, t_dictionary **d)
{
    return dictionary_read(filename, path, d);
}

// ---- restore and save ------------------------------------------------------------------------------

t_noxerr preferences_restore(t_object *x, const char *filename, t_symbol *key, short path, t_dictionary **read,
                             t_dictionary **sub)
{
    // Both out pointers are cleared first, so every failure leaves them null.
    if (read)
        *read = nullptr;
    if (sub)
        *sub = nullptr;
    if (!x || !key)
        return NOX_ERR_GENERIC;
    t_dictionary *d = nullptr;
    // A failed read frees any partial dictionary.
    if (dictionary_read(filename, path, &d) != NOX_ERR_NONE || !d) {
        if (d)
            object_free(d);
        return NOX_ERR_GENERIC;
    }
    t_object *subo = nullptr;
    // A file without the key's entry fails as a whole; no attribute is touched.
    if (dictionary_getdictionary(d, key, &subo) != NOX_ERR_NONE || !subo) {
        object_free(d);
        return NOX_ERR_GENERIC;
    }
    auto *contents = reinterpret_cast<t_dictionary *>(subo);
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(contents, &n, &keys);
    // On nox, unknown keys become class attributes; on any other object, they become attributes of
    // that instance.
    bool isnox = x == nox_get();
    t_noxclass *c = object_class(x);
    for (long i = 0; i < n; i++) {
        t_symbol *k = keys[i];
        // Null, empty and obsolete keys are skipped.
        if (!k || !*k->name || is_obsolete(k))
            continue;
        // A key no component defines is kept as an attribute and written back at the next save.
        if (isnox && !class_attr_get(c, k)) {
            if (t_object *a = attribute_new(k->name, _sym_atom, 0, nullptr, nullptr)) {
                class_addattr(c, a);
                // The "save" annotation makes the next save write the unknown key back.
                add_long_annotation(c, k, "save", 1);
            }
        } else if (!isnox && !object_attr_get(x, k)) {
            if (t_object *a = attribute_new(k->name, _sym_atom, 0, nullptr, nullptr)) {
                object_addattr(x, a);
                t_atom one;
                atom_setlong(&one, 1);
                object_attr_addattr_atoms(x, k, "save", _sym_long, 0, 1, &one);
            }
        }
        // Sets the object's attribute of that name from the dictionary entry.
        dictionary_getattribute(contents, k, k, x);
    }
    if (keys)
        sysmem_freeptr(keys);
    // With read given, the caller owns the whole dictionary; otherwise it is freed here.
    if (read)
        *read = d;
    else
        object_free(d);
    if (sub)
        *sub = read ? contents : nullptr;
    return NOX_ERR_NONE;
}

t_noxerr preferences_savetohandle(t_object *x, t_symbol *key, t_handle *h, long saveflags)
{
    // The handle is cleared first, so every failure leaves it null.
    if (h)
        *h = nullptr;
    if (!x || !key || !h)
        return NOX_ERR_GENERIC;
    t_dictionary *top = dictionary_new();
    t_dictionary *contents = dictionary_new();
    if (!top || !contents) {
        if (top) object_free(top);
        if (contents) object_free(contents);
        return NOX_ERR_OUT_OF_MEM;
    }
    // The result has one top-level key holding every saved value.
    dictionary_appenddictionary(top, key, reinterpret_cast<t_object *>(contents));

    // The class's attributes in table order, then the object's own.
    std::vector<t_symbol *> names;
    t_noxclass *c = object_class(x);
    if (c && c->attributes) {
        t_atom_long n = 0;
        t_symbol **keys = nullptr;
        // The class's attribute names come in hash-table order.
        hashtab_getkeys(c->attributes, &n, &keys);
        names.assign(keys, keys + n);
        if (keys)
            sysmem_freeptr(keys);
    }
    {
        long n = 0;
        t_symbol **keys = nullptr;
        // Instance attributes are added after the class's, skipping names already listed.
        if (object_attr_getnames(x, &n, &keys) == NOX_ERR_NONE)
            for (long i = 0; i < n; i++)
                if (std::find(names.begin(), names.end(), keys[i]) == names.end())
                    names.push_back(keys[i]);
        if (keys)
            sysmem_freeptr(keys);
    }
    for (t_symbol *name : names) {
        // Bit 1 saves every attribute; without it only attributes annotated "save" are written.
        if (!(saveflags & 1) && !annotation_on(x, name, "save"))
            continue;
        // Bit 2 also drops values equal to the class prototype: saveflags 3 writes every attribute
        // except those.
        if ((saveflags & 2) && equals_prototype(x, name))
            continue;
        dictionary_appendattribute(contents, name, name, x);
    }
    // The dictionary is serialised as JSON into the handle.
    t_noxerr err = jsonwriter_writetohandle(reinterpret_cast<t_object *>(top), jsonwriter_writedictionary, h);
    object_free(top);
    return err;
}

void preferences_savefile(t_object *x, t_symbol *key, const char *filename, short path, long saveflags)
{
    t_handle h = nullptr;
    // Any failure to build the handle writes nothing.
    if (preferences_savetohandle(x, key, &h, saveflags) != NOX_ERR_NONE || !h)
        return;
    dictionary_writetext(h, filename, path);
    sysmem_freehandle(h);
}

void preferences_startup(void)
{
    // The "translation" preference is defined by the translations when they are built.
    short path = 0;
    // Without a preferences folder, nothing is restored, no defaults are applied and no client is
    // called.
    if (preferences_path(nullptr, 1, &path))
        return;
    t_object *x = nox_get();
    // Any restore failure, a missing file included, applies the defaults instead; on success the
    // file and its entry are kept in s_read and s_sub.
    if (!x || preferences_restore(x, "noxpreferences.noxpref", S("preferences"), path, &s_read, &s_sub))
        preferences_defaults();
    // Clients get code 1 and the folder's path number as the data pointer.
    preferences_callclients(1, reinterpret_cast<void *>(static_cast<t_ptr_int>(path)));
}

void preferences_shutdown(void)
{
    short path = 0;
    if (preferences_path(nullptr, 1, &path))
        return;
    // Saves with flags 0, so only attributes annotated "save" are written.
    if (t_object *x = nox_get())
        preferences_savefile(x, S("preferences"), "noxpreferences.noxpref", path, 0);
    // Clients get code 2 after the file is written.
    preferences_callclients(2, reinterpret_cast<void *>(static_cast<t_ptr_int>(path)));
    // s_sub lived inside s_read, so both are cleared together.
    if (s_read)
        object_free(s_read);
    s_read = nullptr;
    s_sub = nullptr;
}

// ---- clients ---------------------------------------------------------------------------------------

void preferences_addclient(t_preferences_client fn)
{
    // A null client is ignored; the same client added twice is called twice.
    if (!fn)
        return;
    std::lock_guard<std::mutex> g(s_clients_mutex);
    if (!s_clients)
        s_clients = new std::vector<t_preferences_client>();
    s_clients->push_back(fn);
}

void preferences_removeclient(t_preferences_client fn)
{
    std::lock_guard<std::mutex> g(s_clients_mutex);
    if (!s_clients)
        return;
    // Removes only the first matching entry.
    auto it = std::find(s_clients->begin(), s_clients->end(), fn);
    if (it != s_clients->end())
        s_clients->erase(it);
}

void preferences_callclients(long code, void *data)
{
    // Clients are called on a copy made under the lock, so a client may add or remove clients
    // during the call; such changes apply from the next call.
    std::vector<t_preferences_client> copy;
    {
        std::lock_guard<std::mutex> g(s_clients_mutex);
        if (s_clients)
            copy = *s_clients;
    }
    for (t_preferences_client fn : copy)
        fn(code, data);
}

// ---- defaults ------------------------------------------------------------------------------------------

long preferences_applyingdefaults(void) { return s_applyingdefaults.load(); }

void preferences_defaults(void)
{
    t_object *x = nox_get();
    if (!x)
        return;
    // Only these five attributes get defaults, with the flag set while they are written.
    s_applyingdefaults.store(1);
    object_attr_setsym(x, S("default_fontname"), S("Arial"));
    object_attr_setfloat(x, S("default_fontsize"), 12.0);
    object_attr_setsym(x, S("system_fontname"), S("Arial"));
    object_attr_setlong(x, S("export_dpi"), 72);
    object_attr_setsym(x, S("twobytesourcemode"), S("Autodetect"));
    s_applyingdefaults.store(0);
}

// ---- for the shell's tests -----------------------------------------------------------------------------

void preferences_testforget(void)
{
    // Releases the restored file as shutdown does, but without saving or calling clients.
    if (s_read)
        object_free(s_read);
    s_read = nullptr;
    s_sub = nullptr;
}

// Returns a copy of the names recorded in definition order.
std::vector<t_symbol *> preferences_testdefined(void) { return s_defined; }

// Null clears the marker that note_defined checks.
void preferences_noxclass_defining(t_noxclass *c) { s_noxclass_defining = c; }
