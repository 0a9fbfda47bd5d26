// A stand-in for the patcher class, registered as "jpatcher" in the "nobox" name space: it
// records the dictionary it was made from and the messages it receives, and loads the file names
// listed under "testload" through intload_type, as object boxes do. A recording loadbang queue
// goes with it. Shared by the loader tests and the loader fuzz target.
#ifndef NOX_FILES_TESTS_LOADER_TESTCLASS_H
#define NOX_FILES_TESTS_LOADER_TESTCLASS_H

#include <functional>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/loadbang_queue.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/eventcontext.h"

// ob comes first so the memory from object_alloc can be used as this struct. children owns the
// results of the nested loads.
struct TestPatcher {
    t_object ob;
    std::vector<void *> *children;
};

// What one test patcher was made from.
struct TestPatcherMade {
    TestPatcher *object = nullptr;
    std::string arguments; // the "arguments" atoms as text, empty when absent
    bool hasfilename = false;
    std::string filename;
    t_atom_long vol = 0;
    std::string name_space;
    // Value of g_jpatcher_loaddepth when this patcher was constructed: 1 for an outermost
    // document, 2 for an abstraction inside it.
    long loaddepth = 0;
};

// Appended in construction order. A patcher is recorded before the loads it triggers, so an outer
// patcher precedes its nested ones.
inline std::vector<TestPatcherMade> &testpatcher_made()
{
    static std::vector<TestPatcherMade> v;
    return v;
}

// Messages received by test patchers and calls of the loadbang queue, in order.
inline std::vector<std::string> &testpatcher_log()
{
    static std::vector<std::string> v;
    return v;
}

// Called after each test patcher records what it was made from (tests may set it).
inline std::function<void()> &testpatcher_onmade()
{
    static std::function<void()> f;
    return f;
}

// Joins atoms with single spaces. Longs are written in decimal and symbols by name; any other type
// is written as "?". For example, long 7 and symbol "x" give "7 x".
inline std::string testpatcher_atomstext(long argc, const t_atom *argv)
{
    std::string s;
    for (long i = 0; i < argc; i++) {
        if (i) s += " ";
        if (argv[i].type == atomtype_long)
            s += std::to_string(atom_getlong(argv + i));
        else if (argv[i].type == atomtype_sym)
            s += atom_getsym(argv + i)->name;
        else
            s += "?";
    }
    return s;
}

// How many test patchers were freed.
inline long &testpatcher_freed()
{
    static long n = 0;
    return n;
}

// Declared ahead because testpatcher_class passes it to class_new before its definition.
inline void *testpatcher_new(t_symbol *, long argc, t_atom *argv);
// Counts the free and frees each non-null nested result. A failed intload_type leaves a null entry
// in children.
inline void testpatcher_free(TestPatcher *x)
{
    testpatcher_freed()++;
    if (x->children) {
        for (void *c : *x->children)
            if (c) object_free(c);
        delete x->children;
    }
}
// Logs "filename <name> <path> <format>", which the tests compare with exact strings.
inline void testpatcher_filename(TestPatcher *, t_symbol *name, t_atom_long path, t_atom_long format)
{
    testpatcher_log().push_back("filename " + std::string(name->name) + " " + std::to_string(path) + " " +
                                std::to_string(format));
}
inline void testpatcher_vis(TestPatcher *) { testpatcher_log().push_back("vis"); }
inline void testpatcher_front(TestPatcher *) { testpatcher_log().push_back("front"); }
inline void testpatcher_setclass(TestPatcher *) { testpatcher_log().push_back("setclass"); }

// Created and registered in "nobox" on the first call only. Later calls return the same class.
inline t_noxclass *testpatcher_class()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("jpatcher", reinterpret_cast<method>(reinterpret_cast<void (*)()>(testpatcher_new)),
                      reinterpret_cast<method>(reinterpret_cast<void (*)()>(testpatcher_free)), sizeof(TestPatcher),
                      nullptr, atomtype_gimme, 0);
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(testpatcher_filename)), "filename",
                        atomtype_sym, atomtype_long, atomtype_long, 0);
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(testpatcher_vis)), "vis", 0);
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(testpatcher_front)), "front", 0);
        class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void (*)()>(testpatcher_setclass)), "setclass",
                        0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

inline void *testpatcher_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<TestPatcher *>(object_alloc(testpatcher_class()));
    if (!x) return nullptr;
    x->children = new std::vector<void *>;
    TestPatcherMade made;
    made.object = x;
    made.loaddepth = g_jpatcher_loaddepth;
    std::vector<std::string> loads;
    // Only a dictionary in the first argument is read. Otherwise the record keeps its defaults and
    // nothing is loaded.
    if (argc >= 1 && argv[0].type == atomtype_obj) {
        auto *d = static_cast<t_dictionary *>(atom_getobj(argv));
        long ac = 0;
        t_atom *av = nullptr;
        if (!dictionary_getatoms(d, gensym("arguments"), &ac, &av)) made.arguments = testpatcher_atomstext(ac, av);
        t_symbol *s = nullptr;
        // hasfilename is set only when the lookup succeeds with a non-null symbol.
        if (!dictionary_getsym(d, gensym("filename"), &s) && s) {
            made.hasfilename = true;
            made.filename = s->name;
        }
        dictionary_getlong(d, gensym("vol"), &made.vol);
        if (!dictionary_getsym(d, gensym("classnamespace"), &s) && s) made.name_space = s->name;
        // Reset so that values left by the "arguments" lookup cannot be read as the testload list.
        ac = 0;
        av = nullptr;
        if (!dictionary_getatoms(d, gensym("testload"), &ac, &av))
            for (long i = 0; i < ac; i++)
                if (av[i].type == atomtype_sym) loads.push_back(atom_getsym(av + i)->name);
    }
    testpatcher_made().push_back(made);
    // Runs after the record is pushed and before any nested load. A test hook sees this patcher in
    // the list but none of its children.
    if (testpatcher_onmade()) testpatcher_onmade()();
    for (const std::string &n : loads) {
        char name[2048];
        // Copied into a writable buffer because locatefile_extended takes the name by pointer.
        snprintf(name, sizeof(name), "%s", n.c_str());
        uint32_t types[TYPELIST_MAX];
        short count = 0;
        typelist_make(types, TYPELIST_PATCHERS, &count);
        short path = 0;
        uint32_t type = 0;
        // A name that cannot be located is skipped, so it adds no child entry.
        if (locatefile_extended(name, &path, &type, types, count)) continue;
        // Whatever intload_type returns is stored, including null, and freed with this patcher.
        x->children->push_back(intload_type(name, path, type, nullptr, 0, nullptr, 0));
    }
    return x;
}

inline void testqueue_clear() { testpatcher_log().push_back("queue clear"); }
inline void testqueue_dequeue() { testpatcher_log().push_back("queue dequeue"); }
// Logs "loadbang patcher" or "loadbang null". When an event context is current, it also logs its
// class and variant as "class/variant".
inline void testqueue_patcher(t_object *p)
{
    t_eventcontext *ec = eventcontext_get();
    std::string s = "loadbang " + std::string(p ? "patcher" : "null");
    if (ec) s += " " + std::to_string(ec->ec_class) + "/" + std::to_string(ec->ec_variant);
    testpatcher_log().push_back(s);
}

// Registers the class and installs the recording queue.
inline void testpatcher_install()
{
    testpatcher_class();
    // Zero-initialized so any hook not set here stays null.
    t_loadbang_queuehooks h = {};
    h.dequeue = testqueue_dequeue;
    h.clearqueue = testqueue_clear;
    h.patcher = testqueue_patcher;
    loadbang_setqueuehooks(&h);
    testpatcher_made().clear();
    testpatcher_log().clear();
    testpatcher_onmade() = nullptr;
}

#endif
