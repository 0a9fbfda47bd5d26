// The stand-in coll of the dict box's tests.
#include "tests/support/model/coll_standin.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"

namespace {

// An integer row is found by integer and number, with key left null; a symbol row is found by key.
struct Row {
    bool integer = false;
    t_atom_long number = 0;
    t_symbol *key = nullptr;
    std::vector<t_atom> atoms;
};

struct StandinColl {
    t_object ob;
    t_symbol *name;
};

// The rows are kept by name text for the whole process, shared by every object of that name and
// kept after they are freed.
std::map<std::string, std::vector<Row>> &table()
{
    static std::map<std::string, std::vector<Row>> t;
    return t;
}

t_noxclass *s_class = nullptr;

// Without a symbol argument the name is the empty symbol; only a non-empty name with nothing
// already bound gets this object bound to it, so a second coll of the same name stays unbound.
void *standin_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<StandinColl *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->name = argc > 0 && argv[0].type == atomtype_sym ? argv[0].value.w_sym : gensym("");
    if (x->name->name[0] && !x->name->thing)
        x->name->thing = &x->ob;
    return x;
}

// The object unbinds only when it is still the thing bound, which leaves any other binding in
// place.
void standin_free(StandinColl *x)
{
    if (x->name && x->name->thing == &x->ob)
        x->name->thing = nullptr;
}

// A row needs an integer or symbol key, so a float key or an empty message is ignored; the integer
// 1 and the symbol "1" are different keys, and "store 1 a" followed by "store 1 b" leaves a single
// row "1 b".
void standin_store(StandinColl *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1)
        return;
    Row r;
    if (argv[0].type == atomtype_long) {
        r.integer = true;
        r.number = argv[0].value.w_long;
    } else if (argv[0].type == atomtype_sym) {
        r.key = argv[0].value.w_sym;
    } else {
        return;
    }
    r.atoms.assign(argv + 1, argv + argc);
    // An unknown name gets an empty row list here.
    std::vector<Row> &rows = table()[x->name->name];
    for (Row &old : rows)
        if (old.integer == r.integer && old.number == r.number && old.key == r.key) {
            old = r;
            return;
        }
    rows.push_back(r);
}

// Integer keys pass through an int and "%i", so 5 is stored under the symbol "5"; rows are
// appended in list order.
void *standin_getrows(StandinColl *x, t_dictionary *out)
{
    for (Row &r : table()[x->name->name]) {
        char text[32];
        t_symbol *key = r.key;
        if (r.integer) {
            std::snprintf(text, sizeof text, "%i", static_cast<int>(r.number));
            key = gensym(text);
        }
        dictionary_appendatoms(out, key, static_cast<long>(r.atoms.size()), r.atoms.data());
    }
    return nullptr;
}

// Floats use "%g", so 1.0 writes "1" and 2.5 writes "2.5".
std::string atom_word(const t_atom &a)
{
    char buf[64];
    switch (a.type) {
    case atomtype_long: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.value.w_long)); return buf;
    case atomtype_float: std::snprintf(buf, sizeof buf, "%g", a.value.w_float); return buf;
    case atomtype_sym: return a.value.w_sym ? a.value.w_sym->name : "";
    default: return "?";
    }
}

} // namespace

// Registering in "box" lets a box made as "coll" find this class; s_class is set before any object
// can be made.
void coll_standin_register()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using nox_kernel_internal::as_method;
        t_noxclass *c = class_new("coll", as_method(standin_new), as_method(standin_free), sizeof(StandinColl),
                                  nullptr, atomtype_gimme, 0);
        class_addmethod(c, as_method(standin_store), "store", atomtype_gimme, 0);
        class_addmethod(c, as_method(standin_getrows), "getrows", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_class = c;
    });
}

// Reading an unknown name leaves an empty entry behind and returns nothing.
std::vector<std::string> coll_standin_rows(const char *name)
{
    std::vector<std::string> out;
    for (const Row &r : table()[name]) {
        std::string line = r.integer ? std::to_string(r.number) : std::string(r.key->name);
        for (const t_atom &a : r.atoms)
            line += " " + atom_word(a);
        out.push_back(line);
    }
    return out;
}

void coll_standin_clear(const char *name)
{
    table().erase(name);
}
