// Stand-ins for the objects that take part in presets (see preset_test_classes.h).
#include "tests/support/model/preset_test_classes.h"

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpreset.h"

namespace {

// M casts a function with its own argument list to the kernel's method type, so class_addmethod
// takes it.
#define M(f) nox_kernel_internal::as_method(f)

// The t_jbox comes first, so a PresetBox pointer also serves as a t_jbox and a t_object; value
// holds the last "int" or "set".
struct PresetBox {
    t_jbox box;
    t_atom_long value;
};

struct PresetObj {
    t_object ob;
    t_atom_long value;
    // Set to 1 by "presetstore" and never cleared; while nonzero, "preset" stores a "pair" message
    // instead of an int.
    t_atom_long usestore;
};

struct Storage {
    t_object ob;
};

// Every message any of the three classes receives, in arrival order; nox_test_preset_log hands out
// this vector by reference so tests can read and clear it.
std::vector<std::string> s_log;
// A single list shared by every "pattrstorage" object and answered by storage_used.
std::vector<t_atom_long> s_used;

void log_msg(t_object *x, t_symbol *s, long argc, t_atom *argv)
{
    // Symbols are written by name and any other atom as a long, so obj_pair receiving 5 and 1 logs
    // "testpresetobj:pair 5 1".
    std::string line = std::string(object_classname(x)->name) + ":" + s->name;
    for (long i = 0; i < argc; i++) {
        line += " ";
        if (atom_gettype(argv + i) == atomtype_sym)
            line += atom_getsym(argv + i)->name;
        else
            line += std::to_string(atom_getlong(argv + i));
    }
    s_log.push_back(line);
}

void log_long(t_object *x, const char *sel, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    log_msg(x, gensym(sel), 1, &a);
}

// ---- the box ----

void *box_new(t_symbol *s, long argc, t_atom *argv)
{
    // The class is looked up in the box name space by the name this object is being made as; with
    // no class found, no object is made.
    t_noxclass *c = class_findbyname(_sym_box, s);
    auto *x = c ? static_cast<PresetBox *>(object_alloc(c)) : nullptr;
    if (!x)
        return nullptr;
    // The dictionary arrives as the first atom because the class sets CLASS_FLAG_NEWDICTIONARY; it
    // is applied only after the outlet exists, so a "value" key sets the attribute.
    t_dictionary *d = argc > 0 ? static_cast<t_dictionary *>(atom_getobj(argv)) : nullptr;
    if (jbox_new(&x->box, JBOX_DRAWFIRSTIN, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.b_firstin = &x->box.b_ob;
    outlet_new(x, nullptr);
    attr_dictionary_process(x, d);
    // Called last, once the outlet and the attributes from the dictionary are in place.
    jbox_ready(&x->box);
    return x;
}
void box_free(PresetBox *x) { jbox_free(&x->box); }
void *box_int(PresetBox *x, t_atom_long n) { x->value = n; log_long(&x->box.b_ob, "int", n); return nullptr; }
void *box_set(PresetBox *x, t_atom_long n) { x->value = n; log_long(&x->box.b_ob, "set", n); return nullptr; }
void *box_preset(PresetBox *x) { preset_int(&x->box.b_ob, x->value); return nullptr; }

// ---- the plain object ----

t_noxclass *s_obj_class = nullptr;
void *obj_new(t_symbol *, long, t_atom *) { return object_alloc(s_obj_class); }
void *obj_int(PresetObj *x, t_atom_long n) { x->value = n; log_long(&x->ob, "int", n); return nullptr; }
void *obj_set(PresetObj *x, t_atom_long n) { x->value = n; log_long(&x->ob, "set", n); return nullptr; }
void *obj_pair(PresetObj *x, t_symbol *s, long argc, t_atom *argv)
{
    log_msg(&x->ob, s, argc, argv);
    if (argc >= 2)
        x->value = atom_getlong(argv) + atom_getlong(argv + 1);
    return nullptr;
}
void *obj_presetstore(PresetObj *x) { x->usestore = 1; return nullptr; }
void *obj_preset(PresetObj *x)
{
    // The atoms are the object, its class name, "pair", the value and 1; sent back, "pair" would
    // set value to value + 1, so a stored 4 becomes 5.
    if (x->usestore)
        preset_store("ossll", x, object_classname(x), gensym("pair"), x->value, static_cast<t_atom_long>(1));
    else
        preset_int(&x->ob, x->value);
    return nullptr;
}

// ---- the storage object ----

t_noxclass *s_storage_class = nullptr;
void *storage_new(t_symbol *, long, t_atom *) { return object_alloc(s_storage_class); }
void *storage_any(Storage *x, t_symbol *s, long argc, t_atom *argv) { log_msg(&x->ob, s, argc, argv); return nullptr; }
void *storage_int(Storage *x, t_atom_long n) { log_long(&x->ob, "int", n); return nullptr; }
// The answer is the method's return value: slot 3 gives the symbol "name3".
void *storage_slotname(Storage *, t_atom_long n) { return gensym(("name" + std::to_string(n)).c_str()); }
// With an empty list the outputs are 0 and null; otherwise the array is allocated here with
// sysmem_newptr and not kept by this object.
void *storage_used(Storage *, long *ac, t_atom **av)
{
    *ac = 0;
    *av = nullptr;
    if (s_used.empty())
        return nullptr;
    *av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(s_used.size() * sizeof(t_atom))));
    for (size_t i = 0; i < s_used.size(); i++)
        atom_setlong(*av + i, s_used[i]);
    *ac = static_cast<long>(s_used.size());
    return nullptr;
}

} // namespace

void nox_test_preset_classes_init()
{
    // Registration runs once per process, so later calls neither repeat it nor replace the stored
    // class pointers.
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *c = class_new("testpresetbox", M(box_new), M(box_free), sizeof(PresetBox), nullptr, atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_addmethod(c, M(box_int), "int", atomtype_long, 0);
    class_addmethod(c, M(box_set), "set", atomtype_long, 0);
    class_addmethod(c, M(box_preset), "preset", 0);
    class_addattr(c, attr_offset_new("value", _sym_long, 0, nullptr, nullptr, offsetof(PresetBox, value)));
    class_register(_sym_box, c);

    // No free method: the object holds only plain fields, so nothing needs releasing.
    c = class_new("testpresetobj", M(obj_new), nullptr, sizeof(PresetObj), nullptr, atomtype_gimme, 0);
    class_addmethod(c, M(obj_int), "int", atomtype_long, 0);
    class_addmethod(c, M(obj_set), "set", atomtype_long, 0);
    class_addmethod(c, M(obj_pair), "pair", atomtype_gimme, 0);
    class_addmethod(c, M(obj_presetstore), "presetstore", 0);
    class_addmethod(c, M(obj_preset), "preset", 0);
    class_addattr(c, attr_offset_new("value", _sym_long, 0, nullptr, nullptr, offsetof(PresetObj, value)));
    class_register(_sym_box, c);
    s_obj_class = c;

    // Registered under the name "pattrstorage" in the box name space, so a lookup of that class by
    // name finds this one.
    c = class_new("pattrstorage", M(storage_new), nullptr, sizeof(Storage), nullptr, atomtype_gimme, 0);
    class_addmethod(c, M(storage_int), "int", atomtype_long, 0);
    for (const char *sel : {"store", "delete", "read", "write"})
        class_addmethod(c, M(storage_any), sel, atomtype_gimme, 0);
    class_addmethod(c, M(storage_slotname), "slotname_get", atomtype_private, 0);
    class_addmethod(c, M(storage_used), "usedslotlist", atomtype_private, 0);
    class_register(_sym_box, c);
    s_storage_class = c;
}

std::vector<std::string> &nox_test_preset_log() { return s_log; }
std::vector<t_atom_long> &nox_test_preset_usedslots() { return s_used; }

// Reads through the "value" attribute, which both "testpresetbox" and "testpresetobj" define at
// their own offsets.
t_atom_long nox_test_preset_value(t_object *x) { return object_attr_getlong(x, gensym("value")); }
