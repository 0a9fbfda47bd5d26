// A data source for the project view tests: categories and items given by the test, answers it
// can change (drops, drags, menus), and a record of every message the view sends it.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_PROJECTVIEW_TEST_MODEL_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_PROJECTVIEW_TEST_MODEL_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"

namespace pvtestmodel {

// One entry of a category; `getitemincategory` hands out all three fields, and an empty `kind` is
// handed out as a null symbol.
struct Item {
    std::string name;
    std::string kind;
    long flags;
};

// A category's address inside `Model::categories` is the opaque reference the view passes back to
// every message.
struct Category {
    std::string name;
    std::vector<Item> items;
};

// `ob` is the kernel object header, and `model_new` casts the allocated object to `Model`, so it
// must stay the first member. The vectors are held by pointer: `model_new` creates them with
// `new`, and the class's free method deletes them.
struct Model {
    t_object ob;
    // Categories in the order `getcategoryreference` indexes them.
    std::vector<Category> *categories;
    // One line per recorded message, in arrival order; `told_with` filters it.
    std::vector<std::string> *told;
    std::vector<std::string> *menu; // the entries of both menus
    long dropanswer;                // answer of candropfiles, dropfiles, acceptsdrag and dragdrop
    long dropadds;                  // "dropfiles" appends an item to the first category
};

// Finds the category by address, so any pointer not handed out by `getcategoryreference` (null
// included) gives "-".
inline const char *category_name(Model *x, void *c)
{
    for (Category &k : *x->categories)
        if (&k == c)
            return k.name.c_str();
    return "-";
}

// Appends one recorded line.
inline void tell(Model *x, const std::string &line) { x->told->push_back(line); }

// Formats a position as category name and index, e.g. category "src" and index 3 give "src 3".
inline std::string place(Model *x, void *c, t_ptr_int i)
{
    return std::string(category_name(x, c)) + " " + std::to_string(static_cast<long>(i));
}

// Joins the symbol names of the atoms, each after a space; a null array or a count of 0 gives an
// empty string.
inline std::string names(t_ptr_int count, t_atom *atoms)
{
    std::string s;
    for (t_ptr_int i = 0; i < count && atoms; i++)
        s += std::string(" ") + atom_getsym(atoms + i)->name;
    return s;
}

// Returns null for a null category or an index outside 0..size-1, so callers can pass whatever the
// view sent.
inline Item *item_at(void *c, t_ptr_int i)
{
    auto *k = static_cast<Category *>(c);
    return k && i >= 0 && static_cast<size_t>(i) < k->items.size() ? &k->items[static_cast<size_t>(i)] : nullptr;
}

// Builds a fresh block of menu symbols with `sysmem_newptr` on each call and reports the number of
// entries through `count`.
inline t_symbol **menu_block(Model *x, long *count)
{
    // Room for one pointer per entry plus one more.
    auto *block = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_symbol *) * (x->menu->size() + 1))));
    for (size_t i = 0; i < x->menu->size(); i++)
        block[i] = gensym((*x->menu)[i].c_str());
    *count = static_cast<long>(x->menu->size());
    return block;
}

// Builds and registers the class once per process through the static initializer; later calls
// return the same class.
inline t_noxclass *model_class()
{
    using nox_kernel_internal::as_method;
    static t_noxclass *c = [] {
        // Free method: releases the three vectors created in `model_new`.
        t_noxclass *k = class_new("pvtestmodel", nullptr, as_method(+[](Model *x) {
                                      delete x->categories;
                                      delete x->told;
                                      delete x->menu;
                                  }),
                                  sizeof(Model), nullptr, 0);
        // Every message is added as private, so it is only reached by sending it by name.
        const long P = atomtype_private;
        class_addmethod(k, as_method(+[](Model *x) -> t_ptr_int { return static_cast<t_ptr_int>(x->categories->size()); }),
                        "getnumcategories", P, 0);
        // Out-of-range indices give null rather than a reference.
        class_addmethod(k, as_method(+[](Model *x, t_ptr_int i) -> void * {
                            return i >= 0 && static_cast<size_t>(i) < x->categories->size() ? &(*x->categories)[static_cast<size_t>(i)] : nullptr;
                        }),
                        "getcategoryreference", P, 0);
        // A null category counts as empty.
        class_addmethod(k, as_method(+[](Model *, void *c) -> t_ptr_int {
                            return c ? static_cast<t_ptr_int>(static_cast<Category *>(c)->items.size()) : 0;
                        }),
                        "getnumitemsforcategory", P, 0);
        // For an index `item_at` rejects, the outputs are left untouched; the return value is
        // always null.
        class_addmethod(k, as_method(+[](Model *, void *c, t_ptr_int i, t_symbol **name, t_symbol **kind, long *flags) -> void * {
                            if (Item *it = item_at(c, i)) {
                                *name = gensym(it->name.c_str());
                                *kind = it->kind.empty() ? nullptr : gensym(it->kind.c_str());
                                *flags = it->flags;
                            }
                            return nullptr;
                        }),
                        "getitemincategory", P, 0);
        class_addmethod(k, as_method(+[](Model *x, void *c, char *out) -> void * {
                            // Copies at most 256 bytes into the caller's buffer.
                            strncpy_zero(out, category_name(x, c), 256);
                            return nullptr;
                        }),
                        "getcategoryheadername", P, 0);
        // Answers "/projects/<category>/<item>", e.g. "/projects/src/a", with "?" for an unknown
        // index.
        class_addmethod(k, as_method(+[](Model *x, void *c, t_ptr_int i, char **out) -> void * {
                            // The text lives in one static buffer, so the pointer handed out is
                            // overwritten by the next call.
                            static char s_text[512];
                            snprintf(s_text, sizeof s_text, "/projects/%s/%s", category_name(x, c),
                                     item_at(c, i) ? item_at(c, i)->name.c_str() : "?");
                            *out = s_text;
                            return nullptr;
                        }),
                        "getitempathname", P, 0);
        // Messages with a category and an index, recorded.
#define PVTEST_RECORD_PLACE(m)                                                                                   \
    class_addmethod(k, as_method(+[](Model *x, void *c, t_ptr_int i) -> void * {                                 \
                        tell(x, std::string(m " ") + place(x, c, i));                                            \
                        return nullptr;                                                                          \
                    }),                                                                                          \
                    m, P, 0)
        // Each records, e.g., "categoryitemclicked src 0" and answers null.
        PVTEST_RECORD_PLACE("categoryitemclicked");
        PVTEST_RECORD_PLACE("categoryitemdoubleclicked");
        PVTEST_RECORD_PLACE("categoryitemselected");
        PVTEST_RECORD_PLACE("deleteitem");
        PVTEST_RECORD_PLACE("regenerate_cacheselection");
#undef PVTEST_RECORD_PLACE
#define PVTEST_RECORD_HEADER(m)                                                                                  \
    class_addmethod(k, as_method(+[](Model *x, void *c) -> void * {                                              \
                        tell(x, std::string(m " ") + category_name(x, c));                                       \
                        return nullptr;                                                                          \
                    }),                                                                                          \
                    m, P, 0)
        // Each records, e.g., "headeritemclicked src".
        PVTEST_RECORD_HEADER("headeritemclicked");
        PVTEST_RECORD_HEADER("headeritemselected");
#undef PVTEST_RECORD_HEADER
        class_addmethod(k, as_method(+[](Model *x) -> void * {
                            tell(x, "regenerate_restoreselection");
                            return nullptr;
                        }),
                        "regenerate_restoreselection", P, 0);
        // Records the place, the file count and the names; e.g. two files a and b dropped on "src
        // 1" give "candropfiles src 1 2 a b".
        class_addmethod(k, as_method(+[](Model *x, void *c, t_ptr_int i, t_ptr_int n, t_atom *a) -> t_ptr_int {
                            tell(x, "candropfiles " + place(x, c, i) + " " + std::to_string(static_cast<long>(n)) + names(n, a));
                            return x->dropanswer;
                        }),
                        "candropfiles", P, 0);
        class_addmethod(k, as_method(+[](Model *x, void *c, t_ptr_int i, t_ptr_int n, t_atom *a) -> t_ptr_int {
                            tell(x, "dropfiles " + place(x, c, i) + " " + std::to_string(static_cast<long>(n)) + names(n, a));
                            // When `dropadds` is set and at least one file came, the first file's
                            // name is appended as an item to the first category, whichever
                            // category was dropped on.
                            if (x->dropadds && n > 0)
                                x->categories->front().items.push_back({atom_getsym(a)->name, "", 2});
                            return x->dropanswer;
                        }),
                        "dropfiles", P, 0);
        // Records the place and answers `dropanswer`; the dragged object is ignored.
        class_addmethod(k, as_method(+[](Model *x, void *c, t_ptr_int i, t_object *) -> t_ptr_int {
                            tell(x, "acceptsdrag " + place(x, c, i));
                            return x->dropanswer;
                        }),
                        "acceptsdrag", P, 0);
        class_addmethod(k, as_method(+[](Model *x, void *c, t_ptr_int i, t_object *) -> t_ptr_int {
                            tell(x, "dragdrop " + place(x, c, i));
                            return x->dropanswer;
                        }),
                        "dragdrop", P, 0);
        // Answers 1 with the item's name and kind, or 0 with the outputs untouched when the index
        // is rejected.
        class_addmethod(k, as_method(+[](Model *x, void *c, t_ptr_int i, t_symbol **name, t_symbol **role) -> t_ptr_int {
                            Item *it = item_at(c, i);
                            if (!it)
                                return 0;
                            *name = gensym(it->name.c_str());
                            *role = gensym(it->kind.c_str());
                            return 1;
                        }),
                        "getdragdescription", P, 0);
        // Item menu: records the place, then hands out a new block of `menu` entries.
        class_addmethod(k, as_method(+[](Model *x, void *c, t_ptr_int i, long *count, t_symbol ***entries) -> void * {
                            tell(x, "getcontextualmenu " + place(x, c, i));
                            *entries = menu_block(x, count);
                            return nullptr;
                        }),
                        "getcontextualmenu", P, 0);
        // Records which entry was chosen, e.g. "contextualmenuresult src 0 2".
        class_addmethod(k, as_method(+[](Model *x, void *c, t_ptr_int i, t_ptr_int entry) -> void * {
                            tell(x, "contextualmenuresult " + place(x, c, i) + " " + std::to_string(static_cast<long>(entry)));
                            return nullptr;
                        }),
                        "contextualmenuresult", P, 0);
        // Header menu: same entries as the item menu, recorded with the category name only.
        class_addmethod(k, as_method(+[](Model *x, void *c, long *count, t_symbol ***entries) -> void * {
                            tell(x, std::string("getheadercontextualmenu ") + category_name(x, c));
                            *entries = menu_block(x, count);
                            return nullptr;
                        }),
                        "getheadercontextualmenu", P, 0);
        class_addmethod(k, as_method(+[](Model *x, void *c, t_ptr_int entry) -> void * {
                            tell(x, std::string("headercontextualmenuresult ") + category_name(x, c) + " " +
                                        std::to_string(static_cast<long>(entry)));
                            return nullptr;
                        }),
                        "headercontextualmenuresult", P, 0);
        // Registered in the no-box namespace, so it can be allocated with `object_alloc` but not
        // placed as a box.
        class_register(_sym_nobox, k);
        return k;
    }();
    return c;
}

// A new model of these categories (free it with object_free).
inline Model *model_new(std::vector<Category> categories)
{
    // Creates the class on first use.
    auto *x = static_cast<Model *>(object_alloc(model_class()));
    x->categories = new std::vector<Category>(std::move(categories));
    x->told = new std::vector<std::string>();
    // Default entries for both menus; tests may replace them through `menu`.
    x->menu = new std::vector<std::string>{"Open", "-", "Remove"};
    // With 1, every drop and drag query is answered 1 until the test changes it.
    x->dropanswer = 1;
    // Off by default, so "dropfiles" changes nothing.
    x->dropadds = 0;
    return x;
}

// The lines told that begin with `prefix`.
inline std::vector<std::string> told_with(Model *x, const std::string &prefix)
{
    // `rfind(prefix, 0) == 0` is a starts-with test; an empty prefix returns every recorded line
    // in order.
    std::vector<std::string> out;
    for (const std::string &l : *x->told)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

} // namespace pvtestmodel

#endif
