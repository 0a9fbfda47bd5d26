// What the object palette tests share: a scratch application folder holding the "object-palettes",
// "models" and prototype folders and the icon pictures, a target view that records what the
// palette asks it to make, and helpers that write palette files and send the holder's messages.
#ifndef NOX_JPATCHERLIB_BROWSERS_PALETTE_TESTS_PALETTE_FIXTURE_H
#define NOX_JPATCHERLIB_BROWSERS_PALETTE_TESTS_PALETTE_FIXTURE_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/locatefile.h"
#include "core/formats/binbuf.h"
#include "core/files/path.h"
#include "core/files/path_internal.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/browsers/palette/objectpalette.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace palettetest {

// M turns any function pointer into the kernel's method type by going through a plain void
// function pointer, so the target handlers can be registered with class_addmethod despite their
// different parameter lists.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
// S is shorthand for gensym; equal text gives the same symbol, which is why symbols are compared
// by pointer, as in the class-name check in atoms_text.
inline t_symbol *S(const char *s) { return gensym(s); }

// ---- dictionaries as short text, for comparing what reached the target ----

inline std::string atoms_text(long ac, t_atom *av);

// Writes the dictionary as "{key: values, ...}" in the order dictionary_getkeys_ordered gives. For
// example, keys a (long 1) and b (symbol x) give "{a: 1, b: x}". If the keys can't be read, the
// result is "{?}".
inline std::string dict_text(t_dictionary *d)
{
    long n = 0;
    t_symbol **keys = nullptr;
    std::string out = "{";
    if (dictionary_getkeys_ordered(d, &n, &keys) != NOX_ERR_NONE)
        return "{?}";
    for (long i = 0; i < n; i++) {
        long ac = 0;
        t_atom *av = nullptr;
        dictionary_getatoms(d, keys[i], &ac, &av);
        out += (i ? ", " : "") + std::string(keys[i]->name) + ": " + atoms_text(ac, av);
    }
    // The key array is handed back with the same count n that dictionary_getkeys_ordered reported.
    dictionary_freekeys(d, n, keys);
    return out + "}";
}

// Joins the atoms with single blanks. Symbols appear by name, longs in decimal and floats with %g,
// so 0.5 gives "0.5" and 2.0 gives "2". Dictionaries nest through dict_text, other objects appear
// as "<obj>" and any other type as "?". It is declared ahead because it and dict_text call each
// other.
inline std::string atoms_text(long ac, t_atom *av)
{
    std::string out;
    for (long i = 0; i < ac; i++) {
        if (i)
            out += " ";
        char num[64];
        switch (atom_gettype(av + i)) {
        case atomtype_sym:
            out += atom_getsym(av + i)->name;
            break;
        case atomtype_long:
            // The value is widened to long long so it always matches %lld, whatever width
            // atom_getlong returns.
            std::snprintf(num, sizeof num, "%lld", static_cast<long long>(atom_getlong(av + i)));
            out += num;
            break;
        case atomtype_float:
            std::snprintf(num, sizeof num, "%g", atom_getfloat(av + i));
            out += num;
            break;
        case atomtype_obj: {
            auto *o = static_cast<t_object *>(atom_getobj(av + i));
            // Only a non-null dictionary is expanded; a null object or any other class prints
            // "<obj>".
            out += o && object_classname(o) == S("dictionary") ? dict_text(reinterpret_cast<t_dictionary *>(o))
                                                                : std::string("<obj>");
            break;
        }
        default:
            out += "?";
        }
    }
    return out;
}

// ---- the target view: records "newobjects", "prototype_binbuf" and "showtarget" ----

struct Target {
    // Target is only the object header, sized for class_new; the handlers keep their record in
    // made(), not in the instance.
    t_object ob;
};

// The shared log of calls that reached any target, one string per call in arrival order; SetUp
// clears it before each test.
inline std::vector<std::string> &made()
{
    static std::vector<std::string> log;
    return log;
}

inline void *target_newobjects(Target *, t_dictionary *d)
{
    // A null dictionary is logged as "newobjects null", so a test can tell it apart from an empty
    // dictionary, "newobjects {}".
    made().push_back("newobjects " + (d ? dict_text(d) : std::string("null")));
    return nullptr;
}

inline void *target_prototype_binbuf(Target *, void *binbuf, t_symbol *name)
{
    // Only whether a buffer arrived and the name are logged; a call with both null logs
    // "prototype_binbuf null null".
    made().push_back(std::string("prototype_binbuf ") + (binbuf ? "buffer " : "null ") + (name ? name->name : "null"));
    return nullptr;
}

inline void *target_showtarget(Target *)
{
    made().push_back("showtarget");
    return nullptr;
}

// Registers the class "optesttarget" on first use only, because the static pointer outlives each
// test. Every call then allocates a fresh instance, which TearDown frees.
inline t_object *target_new()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("optesttarget", nullptr, nullptr, sizeof(Target), nullptr, 0);
        class_addmethod(c, M(target_newobjects), "newobjects", atomtype_private, 0);
        class_addmethod(c, M(target_prototype_binbuf), "prototype_binbuf", atomtype_private, 0);
        class_addmethod(c, M(target_showtarget), "showtarget", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// ---- palette files ----

// One box of a palette file: the action, the picture, and more keys as JSON text.
inline std::string entry(const std::string &action, const std::string &more = "", const std::string &pic = "x.svg")
{
    // entry("a") gives {"box": {"noxclass": "fpic", "palette_action": "a", "pic": "x.svg"}}. Text
    // in more is spliced in as raw JSON after a comma, with no escaping.
    return R"({"box": {"noxclass": "fpic", "palette_action": ")" + action + R"(", "pic": ")" + pic + "\"" +
           (more.empty() ? "" : ", " + more) + "}}";
}

// A patcher document holding the boxes.
inline std::string document(const std::vector<std::string> &boxes)
{
    // document({e1, e2}) gives {"patcher": {"boxes": [e1, e2]}}; an empty list gives {"patcher":
    // {"boxes": []}}.
    std::string out = R"({"patcher": {"boxes": [)";
    for (size_t i = 0; i < boxes.size(); i++)
        out += (i ? ", " : "") + boxes[i];
    return out + "]}}";
}

// Cuts __FILE__ at its last '/' and appends "/data", so "/src/t/palette_fixture.h" gives
// "/src/t/data".
inline std::string data_folder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data";
}

// Reads the whole file in binary mode; a file that can't be opened yields an empty string.
inline std::string file_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The test clock of the type-ahead rule.
inline uint32_t &clock_now()
{
    // The time starts at 100000 and SetUp resets it there; type() moves it forward by the gap
    // before each letter.
    static uint32_t now = 100000;
    return now;
}
// The palette reads the time through this function once SetUp installs it with
// objectpalette_setclock_internal.
inline uint32_t test_clock() { return clock_now(); }

class PaletteTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        outside_initclasses();
        // ".json" is registered only when the suffix doesn't already map to the expected type
        // code, which avoids a second registration across tests.
        if (fileformat_suffixtotype(".json") != 0x4A534F4E)
            fileformat_add(S(".json"), S("JSON"), 0, nullptr, nullptr);
        ASSERT_TRUE(make_root("/tmp/nox-palette-XXXXXX"));
        // The nested "print" folder is where write_binary_prototype saves its file; mkdir results
        // are not checked.
        for (const char *d : {"/object-palettes", "/models", "/pictures", "/object-prototypes",
                              "/object-prototypes/print"})
            mkdir((root + d).c_str(), 0755);
        // The application folder is pointed at the scratch root, so the palette looks for its
        // folders there.
        path_setappfolder_internal(root.c_str());
        for (const char *f : {"a.svg", "b.svg", "x.svg"})
            write(std::string("pictures/") + f, file_bytes(data_folder() + "/" + f));
        char name[MAX_FILENAME_CHARS] = "";
        // The path id is kept so TearDown can remove this folder from the search path again.
        ASSERT_EQ(path_frompathname((root + "/pictures").c_str(), &pictures, name), 0);
        path_addpath(pictures, 0, 0);
        // The global search flag is saved here and restored in TearDown.
        slow = g_nox_use_slow_but_complete_searching;
        g_nox_use_slow_but_complete_searching = 1; // the pictures are found in a folder added just now
        const std::string protos = root + "/object-prototypes";
        const char *folders[] = {protos.c_str()};
        prototype_setfolders(folders, 1);
        clock_now() = 100000;
        // The palette's clock is replaced, so the time between typed letters is set by the test
        // rather than by real time.
        objectpalette_setclock_internal(test_clock);
        made().clear();
        jclue_clear();
        nox_test_console_clear();
        target = target_new();
    }
    void TearDown() override
    {
        // Undoes SetUp: the palette is released first, then the clock hook, target, search flag,
        // picture path and prototype folders are reset before the scratch folder goes.
        objectpalette_release_internal();
        objectpalette_setclock_internal(nullptr);
        if (target)
            object_free(target);
        g_nox_use_slow_but_complete_searching = slow;
        path_removepath(pictures);
        prototype_setfolders(nullptr, -1);
        ScratchFolderTest::TearDown();
    }
    // Builds the palette from what the folders hold now.
    t_objectpalette *start(t_rect requested = {0., 0., 0., 0.})
    {
        // The prototypes are read anew first, so files the test wrote before calling start are
        // seen; the patcher that startup returns is kept in the patcher field.
        prototype_init5();
        t_objectpalette *x = nullptr;
        patcher = objectpalette_startup(&x, requested);
        return x;
    }
    // The holder's question with the target view, no palette view, the box and the key code.
    t_atom ask(t_objectpalette *x, const char *message, t_object *box, long key = 0, bool withkey = false)
    {
        t_atom av[4];
        atom_setobj(av, target);
        atom_setobj(av + 1, nullptr);
        atom_setobj(av + 2, box);
        atom_setlong(av + 3, key);
        t_atom rv;
        atom_setsym(&rv, S("<none>"));
        object_method_typed(&x->ob, S(message), withkey ? 4 : 3, av, &rv);
        return rv;
    }
    t_object *key(t_objectpalette *x, long code, t_object *box = nullptr)
    {
        t_atom rv = ask(x, "keyaction", box, code, true);
        return atom_gettype(&rv) == atomtype_obj ? static_cast<t_object *>(atom_getobj(&rv)) : nullptr;
    }
    // Typed letters, each `gap` milliseconds after the one before.
    t_object *type(t_objectpalette *x, const std::string &text, uint32_t gap = 100)
    {
        // Each letter moves the clock forward before it is sent, and the result of the last letter
        // is returned. With "ab", the default gap and a start of 100000, the keys arrive at 100100
        // and 100200. Empty text returns null and leaves the clock alone.
        t_object *got = nullptr;
        for (char c : text) {
            clock_now() += gap;
            got = key(x, c);
        }
        return got;
    }
    // A prototype of "print" in the message buffer's binary form (no dictionary to read).
    void write_binary_prototype(const char *file)
    {
        short folder = 0;
        char name[MAX_FILENAME_CHARS] = "";
        ASSERT_EQ(path_frompathname((root + "/object-prototypes/print").c_str(), &folder, name), 0);
        t_binbuf *b = binbuf_new();
        char text[] = "#N print;";
        char *t = text;
        // The length excludes the trailing NUL of the array, so only "#N print;" is parsed.
        binbuf_text(b, &t, static_cast<long>(sizeof text - 1));
        EXPECT_EQ(binbuf_write(b, file, folder, 1), 0);
        object_free(b);
    }
    static t_palettecategory *category(t_objectpalette *x, const char *name)
    {
        return objectpalette_findcategory(x, S(name), 0, 0);
    }
    // The actions of a category's entries, or of the shown boxes, in order, blank-separated.
    static std::string actions(t_linklist *l, bool boxes = false)
    {
        std::string out;
        // A null list counts as empty and gives an empty string.
        const long n = l ? static_cast<long>(linklist_getsize(l)) : 0;
        for (long i = 0; i < n; i++) {
            auto *o = static_cast<t_object *>(linklist_getindex(l, i));
            t_symbol *s = nullptr;
            // Shown boxes carry the action as an attribute, while category entries are
            // dictionaries with the same key. Either one missing gives "?", as in "a ? b".
            if (boxes)
                s = object_attr_getsym(o, S("palette_action"));
            else
                dictionary_getsym(reinterpret_cast<t_dictionary *>(o), S("palette_action"), &s);
            out += (i ? " " : "") + std::string(s ? s->name : "?");
        }
        return out;
    }
    static std::string shown(t_objectpalette *x) { return actions(x->boxes, true); }
    t_object *box(t_objectpalette *x, long i) { return static_cast<t_object *>(linklist_getindex(x->boxes, i)); }

    // This is the object that ask places first in every message; the tests read what it received
    // through made().
    t_object *target = nullptr;
    t_object *patcher = nullptr;
    // The path id of the scratch pictures folder, added to the search path in SetUp.
    short pictures = 0;
    // The global search flag as it stood before SetUp changed it.
    long slow = 0;
};

} // namespace palettetest

#endif
