// What the tests of the stand-in box classes share: the start-up, a patcher, a scratch folder on
// the search path holding the picture fixtures, a listener recording the notifications of the boxes
// it is attached to, and a receiver recording what reaches it from an outlet.
#ifndef NOX_JPATCHERLIB_COMPONENTS_OUTSIDE_TESTS_OUTSIDE_FIXTURE_H
#define NOX_JPATCHERLIB_COMPONENTS_OUTSIDE_TESTS_OUTSIDE_FIXTURE_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/textfield.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace outsidetest {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
inline t_symbol *S(const char *s) { return gensym(s); }

// One log for the listener and the receiver, so that their order shows.
inline std::vector<std::string> &heard()
{
    static std::vector<std::string> log;
    return log;
}

// ---- the listener: "notify" records the message, "attr_modified" with the attribute's name, and
// "searchtext" with the text ----
struct Listener {
    t_object ob;
};
inline void *listener_notify(Listener *, t_symbol *, t_symbol *msg, void *, void *data)
{
    std::string e = msg->name;
    if (msg == _sym_attr_modified && data)
        e += " " + std::string(static_cast<t_attr *>(data)->name->name);
    else if (msg == S("searchtext"))
        e += " [" + std::string(data ? static_cast<t_symbol *>(data)->name : "(null)") + "]";
    heard().push_back(e);
    return nullptr;
}

// ---- the receiver: a box-less object whose inlet records bang, int and anything else ----
struct Receiver {
    t_object ob;
};
inline void *receiver_bang(Receiver *)
{
    heard().push_back("bang");
    return nullptr;
}
inline void *receiver_int(Receiver *, t_atom_long n)
{
    heard().push_back("int " + std::to_string(n));
    return nullptr;
}

inline void helper_classes_init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *l = class_new("outsidetestlistener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
    class_addmethod(l, M(listener_notify), "notify", atomtype_private, 0);
    class_register(_sym_nobox, l);
    t_noxclass *r = class_new("outsidetestreceiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
    class_addmethod(r, M(receiver_bang), "bang", 0);
    class_addmethod(r, M(receiver_int), "int", atomtype_long, 0);
    class_register(_sym_nobox, r);
}

inline t_object *listener_new() { return static_cast<t_object *>(object_alloc(class_findbyname(_sym_nobox, S("outsidetestlistener")))); }
inline t_object *receiver_new() { return static_cast<t_object *>(object_alloc(class_findbyname(_sym_nobox, S("outsidetestreceiver")))); }

// The start-up the tests need: the patcher model, the graphics layer, text fields, the classes.
inline void boot()
{
    nox_test_boot_patcher();
    static bool graphics = false;
    if (!graphics)
        jgraphics_init();
    graphics = true;
    textfield_initclass();
    outside_initclasses();
    helper_classes_init();
}

inline std::string fixture_folder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data";
}

inline std::string file_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The value of an attribute as text (atoms joined by blanks).
inline std::string attr_text(void *o, const char *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(o, S(name), &ac, &av) != NOX_ERR_NONE)
        return "(none)";
    char *text = nullptr;
    long size = 0;
    std::string out;
    if (ac > 0 && atom_gettext(ac, av, &size, &text, 0) == NOX_ERR_NONE && text)
        out = text;
    if (text)
        sysmem_freeptr(text);
    if (av)
        sysmem_freeptr(av);
    return out;
}

// A patcher, and a scratch folder on the search path holding copies of the picture fixtures.
class OutsideTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        boot();
        ASSERT_TRUE(make_root("/tmp/nox-outside-XXXXXX"));
        for (const char *f : {"quadrants.png", "halves.svg", "damaged.png"})
            write(f, file_bytes(fixture_folder() + "/" + f));
        char name[MAX_FILENAME_CHARS] = "";
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
        path_addpath(folder, 0, 0);
        slow = g_nox_use_slow_but_complete_searching;
        g_nox_use_slow_but_complete_searching = 1;
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        heard().clear();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        if (p)
            object_free(p);
        for (t_object *o : owned)
            object_free(o);
        g_nox_use_slow_but_complete_searching = slow;
        path_removepath(folder);
        ScratchFolderTest::TearDown();
    }
    t_object *make(const char *text) { return newobject_sprintf(&p->p_ob, "%s", text); }
    // A listener attached to the box (freed with the test).
    t_object *listen(t_object *box)
    {
        t_object *l = listener_new();
        owned.push_back(l);
        object_attach_byptr(l, box);
        return l;
    }
    t_jpatcher *p = nullptr;
    short folder = 0;
    long slow = 0;
    std::vector<t_object *> owned;
};

} // namespace outsidetest

#endif
