// Tests of the legacy class-definition interface (install stack, description calls, objects of
// legacy classes, the legacy loading of externals) and of the classic entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/files/path.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/legacy.h"
#include "core/kernel/method.h"
#include "core/kernel/shims.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/tests/outlet_test_probe.h"
#include "core/kernel/typedmess.h"
#include "core/sched/clock.h"

namespace legacy_test {

using nox_test::F;
using nox_test::L;
using nox_test::M;
using nox_test::O;
using nox_test::S;

namespace {

// An instance of the test classes: the header, then the last value a method received.
struct Rec {
    t_object ob;
    t_atom_long value;
};

// A text record of every method call in order. SetUp clears it.
std::vector<std::string> g_calls;

// Keeps the received number in the instance and records the call, so tests can check both the
// object state and the call order.
void rec_int(Rec *x, t_atom_long n) { x->value = n; g_calls.push_back("int " + std::to_string(n)); }
void rec_in3(Rec *x, t_atom_long n) { x->value = n; g_calls.push_back("in3 " + std::to_string(n)); }
void rec_bang(Rec *) { g_calls.push_back("bang"); }
// Given to setup as the menu function. It does nothing and returns null.
void *menu_fn(void *, ...) { return nullptr; }

// True when each wanted line appears somewhere in lines, in any order; an empty want is always
// true.
bool has_lines(const std::vector<std::string> &lines, const std::vector<std::string> &want)
{
    for (const std::string &w : want)
        if (std::find(lines.begin(), lines.end(), w) == lines.end())
            return false;
    return true;
}

// The class of a list with its entry for a selector (scanning from entry 1), or null.
const t_messlist *entry_of(t_noxclass *c, const char *selector)
{
    // Entry 0 holds the class pointer rather than a selector, so the scan starts at 1 and stops at
    // the first entry whose m_sym is null.
    if (!c || !c->messlist)
        return nullptr;
    t_symbol *s = gensym(selector);
    for (const t_messlist *m = c->messlist + 1; m->m_sym; m++)
        if (m->m_sym == s)
            return m;
    return nullptr;
}

// Each test starts booted, with an empty console and call record. The install stack must be empty
// both before and after each test, so a test that leaves a class description open fails at once.
class LegacyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
        g_calls.clear();
        ASSERT_EQ(install_loadingpath(), 0) << "an earlier test left an install record on the stack";
    }
    void TearDown() override { EXPECT_EQ(install_loadingpath(), 0); }
};

// ---- describing a class -------------------------------------------------------------------------

t_messlist *g_numbered = nullptr;
// The new function of hleg_numbered. It allocates from the handle that setup fills and keeps its
// deflong argument in value.
void *numbered_new(t_atom_long n)
{
    auto *x = static_cast<Rec *>(c_newobject(g_numbered));
    if (x)
        x->value = n;
    return x;
}

// c_setup starts an install record from a prepared entry that names the class, and setup then
// describes it. addinx and addftx accept only certain inlet numbers: 12 falls back to in1 and 0 to
// ft1, each with an "out of range" error. addmess keeps only seven of its eight type codes. The
// twelve further messages push the list past its first room. c_install(nullptr) then finishes and
// registers the class.
TEST_F(LegacyTest, SetupAndAddCallsBuildTheMethodList)
{
    t_messlist prepared;
    // Zeroed so that the name is the only field the prepared entry carries.
    std::memset(&prepared, 0, sizeof prepared);
    prepared.m_sym = gensym("hleg_numbered");
    c_setup(&prepared, "hleg_numbered", 0, nullptr);
    setup(&g_numbered, M(numbered_new), nullptr, sizeof(Rec), nullptr, atomtype_deflong, 0);
    addint(M(rec_int));
    addinx(M(rec_in3), 3);
    addinx(M(rec_int), 12); // out of range: made as in1
    addftx(M(rec_int), 0);  // out of range: made as ft1
    addmess(M(rec_bang), "hleg_many", 1, 2, 3, 1, 2, 3, 1, 2, 0); // eight codes: seven are kept
    for (int i = 0; i < 12; i++) // more than the record's first room
        addmess(M(rec_bang), ("hleg_m" + std::to_string(i)).c_str(), 0);
    t_noxclass *c = c_install(nullptr);
    EXPECT_TRUE(has_lines(nox_test_console_take(),
                          {"error: inlet method out of range", "error: inlet method out of range"}));

    ASSERT_NE(c, nullptr);
    ASSERT_NE(g_numbered, nullptr);
    EXPECT_EQ(class_getifloaded(gensym("box"), gensym("hleg_numbered")), c);
    // The handle's entry 0 stores the class pointer in its symbol slot.
    EXPECT_EQ(reinterpret_cast<t_noxclass *>(g_numbered[0].m_sym), c);
    EXPECT_EQ(c->messlist, g_numbered);
    EXPECT_EQ(NOX_MESSLIST_TAG(g_numbered + 1), 0u) << "legacy classes carry no kernel tag";
    // A legacy class becomes a box class with attributes turned off, and its file name is its
    // class name.
    EXPECT_EQ(c->flags, CLASS_FLAG_BOX | CLASS_FLAG_NOATTRIBUTES);
    EXPECT_EQ(c->filename, c->name);

    struct Want {
        const char *selector;
        method fn;
        std::vector<int> codes;
    } wants[] = {
        {"int", M(rec_int), {1}},     {"in3", M(rec_in3), {1}},        {"in1", M(rec_int), {1}},
        {"ft1", M(rec_int), {2}},     {"sendbox", nullptr, {8}},       {"hleg_m11", M(rec_bang), {}},
        {"hleg_many", M(rec_bang), {1, 2, 3, 1, 2, 3, 1}},
    };
    for (const Want &w : wants) {
        const t_messlist *e = entry_of(c, w.selector);
        ASSERT_NE(e, nullptr) << w.selector;
        // sendbox is checked only for its code, 8, since no function is given for it. hleg_m11
        // must carry no codes at all.
        if (w.fn) {
            EXPECT_EQ(e->m_fun, w.fn) << w.selector;
        }
        std::vector<int> codes;
        for (int i = 0; i < 8 && e->m_type[i]; i++)
            codes.push_back(e->m_type[i]);
        EXPECT_EQ(codes, w.codes) << w.selector;
    }
    // entry 0, 4 + 12 entries added, sendbox, the terminator
    EXPECT_EQ(c->messcount, 1 + 4 + 1 + 12 + 1 + 1);

    // Made by name, with the new function's codes, and reached by typed messages.
    t_atom five = L(5), seven = L(7);
    // The deflong code passes 5 on to numbered_new, which stores it in value.
    auto *x = static_cast<Rec *>(object_new_typed(gensym("box"), gensym("hleg_numbered"), 1, &five));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 5);
    typedmess(&x->ob, gensym("in3"), 1, &seven);
    EXPECT_EQ(x->value, 7);
    EXPECT_EQ(g_calls, std::vector<std::string>{"in3 7"});
    object_free(x);
}

// Without a prepared new entry, setup cannot describe the class. c_install then gives null, the
// handle stays null, nothing is registered, and the console reports "no newmess defined". Once no
// record is open, addint and c_install each post a bug line of their own.
TEST_F(LegacyTest, DescriptionErrorsAreReported)
{
    // No prepared new entry: setup cannot describe the class, and nothing is registered.
    c_setup(nullptr, "hleg_nonew", 0, nullptr);
    t_messlist *h = nullptr;
    setup(&h, M(numbered_new), nullptr, sizeof(Rec), nullptr, 0);
    EXPECT_EQ(c_install(nullptr), nullptr);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(class_getifloaded(gensym("box"), gensym("hleg_nonew")), nullptr);
    EXPECT_TRUE(nox_test_console_contains("bug: extern class install: no newmess defined"));

    // Description calls and c_install with no install record under way.
    addint(M(rec_int));
    EXPECT_EQ(c_install(nullptr), nullptr);
    auto lines = nox_test_console_take();
    EXPECT_TRUE(has_lines(lines, {"bug: addint: no class is being installed",
                                  "bug: c_install: no class is being installed"}));
}

// ---- loading externals ----------------------------------------------------------------------------

t_messlist *g_ext = nullptr;
void *ext_new(t_atom_long n)
{
    auto *x = static_cast<Rec *>(c_newobject(g_ext));
    if (x)
        x->value = n;
    return x;
}
void *g_ext_bundle = nullptr; // what the entry function last received
// The entry function of the first loaded external. It keeps the bundle it receives and describes
// its class with setup and addint.
void ext_main(void *bundle)
{
    g_ext_bundle = bundle;
    setup(&g_ext, M(ext_new), nullptr, sizeof(Rec), nullptr, atomtype_deflong, 0);
    addint(M(rec_int));
}

// Looks the class up by name on every call; self_main registers it first.
void *self_new() { return object_alloc(class_getifloaded(gensym("box"), gensym("hleg_selfclass"))); }
// An entry function that builds its class with class_new and class_register instead of the legacy
// description calls.
void self_main(void *bundle)
{
    g_ext_bundle = bundle;
    t_noxclass *c = class_new("hleg_selfclass", M(self_new), nullptr, sizeof(Rec), nullptr, 0);
    class_addmethod(c, M(rec_int), "int", atomtype_long, 0);
    class_register(gensym("box"), c);
}

// Loading runs the entry function with the bundle unchanged and returns 0. The class is registered
// in "box" under its own name, plus an alias named after the file without ".kzo". The alias has
// the alias flag and the class does not; both keep the load path. The class gets sendbox even when
// class_new made it. Both names make objects.
TEST_F(LegacyTest, ExternalIsRegisteredUnderItsClassAndFileNames)
{
    struct Case {
        t_legacy_entryfn entry;
        const char *classname, *filename, *filealias;
        short path;
    } cases[] = {
        {ext_main, "hleg_extclass", "hleg_extfile.kzo", "hleg_extfile", 7}, // described by setup
        {self_main, "hleg_selfclass", "hleg_selffile.kzo", "hleg_selffile", 9}, // made by class_new
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.classname);
        int bundle = 0; // any pointer stands for the bundle: the entry function gets it as it is
        g_ext_bundle = nullptr;
        EXPECT_EQ(legacy_loadexternal(k.entry, gensym(k.classname), k.path, k.filename, &bundle), 0);
        EXPECT_EQ(g_ext_bundle, &bundle);
        t_noxclass *c = class_getifloaded(gensym("box"), gensym(k.classname));
        t_noxclass *a = class_getifloaded(gensym("box"), gensym(k.filealias));
        ASSERT_NE(c, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a, c);
        EXPECT_EQ(a->flags & CLASS_FLAG_ALIAS, CLASS_FLAG_ALIAS);
        EXPECT_EQ(c->flags & (CLASS_FLAG_ALIAS | CLASS_FLAG_BOX), CLASS_FLAG_BOX);
        EXPECT_EQ(class_getpath(c), k.path);
        EXPECT_EQ(class_getpath(a), k.path);
        EXPECT_NE(entry_of(a, "int"), nullptr);
        EXPECT_NE(entry_of(c, "sendbox"), nullptr);
        // Both names make objects.
        t_atom three = L(3);
        for (const char *name : {k.classname, k.filealias}) {
            auto *x = static_cast<Rec *>(object_new_typed(gensym("box"), gensym(name), 1, &three));
            ASSERT_NE(x, nullptr) << name;
            object_free(x);
        }
    }
}

t_messlist *g_multi = nullptr;
// Describes a class with no methods and reuses ext_new as its constructor.
void multi_main(void *) { setup(&g_multi, M(ext_new), nullptr, sizeof(Rec), nullptr, 0); }

// nametab_add ties three object names to one file. The loaded class keeps its own name as a
// non-alias. The other two object names and the file name become aliases that share the class's
// new entry.
TEST_F(LegacyTest, ObjectNamesListedForTheFileBecomeAliases)
{
    // The file defines one class but lists three object names; its name matches none of them.
    for (const char *name : {"hleg_multi", "hleg_multi2", "hleg_multi3"})
        nametab_add(gensym(name), gensym("hleg_multifile"), nullptr);
    EXPECT_EQ(legacy_loadexternal(multi_main, gensym("hleg_multi"), 3, "hleg_multifile.kzo", nullptr), 0);
    t_noxclass *c = class_getifloaded(gensym("box"), gensym("hleg_multi"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags & CLASS_FLAG_ALIAS, 0);
    for (const char *name : {"hleg_multi2", "hleg_multi3", "hleg_multifile"}) {
        t_noxclass *a = class_getifloaded(gensym("box"), gensym(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->flags & CLASS_FLAG_ALIAS, CLASS_FLAG_ALIAS) << name;
        EXPECT_EQ(a->newentry, c->newentry) << name;
    }
}

// Passing a menu function to setup makes the load refuse the class as an old user interface
// object.
void ui_main(void *)
{
    t_messlist *h = nullptr;
    setup(&h, M(ext_new), nullptr, sizeof(Rec), M(menu_fn), 0);
    addint(M(rec_int)); // goes into the refused record and is dropped with it
}

// An outer install record with path 41 is open when a nested load of hleg_ui, path 42, is refused
// and returns -1. The refused class is registered under neither name in "box" or "nobox". The
// outer record comes back as the current one, and c_new, addbang and c_install complete it with
// path 41.
TEST_F(LegacyTest, RefusedInstallRegistersNothingAndRestoresThePreviousRecord)
{
    c_setup(nullptr, "hleg_outer", 41, nullptr);
    EXPECT_EQ(install_loadingpath(), 41);
    EXPECT_EQ(legacy_loadexternal(ui_main, gensym("hleg_ui"), 42, "hleg_uifile.kzo", nullptr), -1);
    EXPECT_TRUE(nox_test_console_contains("error: hleg_ui: old user interface objects not supported"));
    for (const char *ns : {"box", "nobox"})
        for (const char *name : {"hleg_ui", "hleg_uifile"})
            EXPECT_EQ(class_getifloaded(gensym(ns), gensym(name)), nullptr) << ns << " " << name;

    // The outer record is current again and finishes normally.
    EXPECT_EQ(install_loadingpath(), 41);
    static t_messlist *outer = nullptr;
    c_new("hleg_outer", nullptr, sizeof(Rec), 0, 0);
    addbang(M(rec_bang));
    t_noxclass *c = c_install(&outer);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(class_getifloaded(gensym("box"), gensym("hleg_outer")), c);
    EXPECT_EQ(class_getpath(c), 41);
    EXPECT_NE(entry_of(c, "bang"), nullptr);
    // No int entry shows that ui_main's addint went into the refused record and not into the outer
    // one.
    EXPECT_EQ(entry_of(c, "int"), nullptr);
}

// ---- objects of legacy classes ----------------------------------------------------------------

int g_setups = 0;
// Counts its runs so the test can show that the class is installed once. The class built with both
// trailing c_new arguments set to 1 shows shortheader and noinlet in the test below.
void rec_setup(void *)
{
    g_setups++;
    c_new("hleg_record", nullptr, sizeof(Rec), 1, 1);
    addint(M(rec_int));
}
void boxrec_setup(void *)
{
    c_new("hleg_boxrecord", nullptr, sizeof(Rec), 0, 0);
    addbang(M(rec_bang));
}
// Returns null; only its address is compared, as the new entry the maker hands over.
void *qnew_made(t_symbol *, long, t_atom *) { return nullptr; }
void qnewrec_setup(void *) { c_new("hleg_qnewmade", nullptr, sizeof(Rec), 0, 0); }

// obj_new runs the setup function only on first use and registers the class in "nobox". That class
// has no sendbox and owns a new entry named after the class. newobject and c_newobject make
// further instances from the same handle.
TEST_F(LegacyTest, ObjectsOfLegacyClasses)
{
    static t_messlist *rec = nullptr, *boxrec = nullptr, *qrec = nullptr;
    g_setups = 0;
    void *a = obj_new(&rec, M(rec_setup));
    void *b = obj_new(&rec, M(rec_setup));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_setups, 1) << "the class is installed once, on first use";
    t_noxclass *c = object_class(a);
    EXPECT_EQ(c, object_class(b));
    EXPECT_EQ(c, class_getifloaded(gensym("nobox"), gensym("hleg_record")));
    EXPECT_EQ(c->shortheader, 1);
    EXPECT_EQ(c->noinlet, 1);
    EXPECT_EQ(entry_of(c, "sendbox"), nullptr) << "not a box class";
    ASSERT_NE(c->newentry, nullptr) << "every class has a new entry of its own";
    EXPECT_EQ(c->newentry->m_sym, c->name);
    t_atom four = L(4);
    typedmess(static_cast<t_object *>(a), gensym("int"), 1, &four);
    EXPECT_EQ(g_calls, std::vector<std::string>{"int 4"});
    void *d = newobject(&rec);
    void *e = c_newobject(rec);
    EXPECT_EQ(object_class(d), c);
    EXPECT_EQ(object_class(e), c);
    for (void *x : {a, b, d, e})
        object_free(x);

    // box_obj_new makes a box class: registered in "box" and given sendbox.
    void *bx = box_obj_new(&boxrec, M(boxrec_setup));
    ASSERT_NE(bx, nullptr);
    t_noxclass *bc = object_class(bx);
    EXPECT_EQ(bc, class_getifloaded(gensym("box"), gensym("hleg_boxrecord")));
    EXPECT_NE(entry_of(bc, "sendbox"), nullptr);
    class_noinlet(boxrec);
    EXPECT_EQ(bc->noinlet, 1);
    object_free(bx);

    // A header in memory the caller owns.
    Rec mine;
    // Filling with 0xff shows that obj_header really writes the magic, the class and the null
    // inlet and outlet. A null handle makes it return null.
    std::memset(&mine, 0xff, sizeof mine);
    EXPECT_EQ(obj_header(&mine.ob, boxrec), bc);
    EXPECT_EQ(mine.ob.o_magic, OB_MAGIC);
    EXPECT_EQ(object_class(&mine.ob), bc);
    EXPECT_EQ(mine.ob.o_inlet, nullptr);
    EXPECT_EQ(mine.ob.o_outlet, nullptr);
    EXPECT_EQ(obj_header(&mine.ob, nullptr), nullptr);

    // A kernel class named by the legacy object maker becomes a box class with the maker's
    // constructor as its new entry.
    if (!g_nox_qnewobj)
        c_qnew(); // made by the global receiver's start-up, which tests do not run
    ASSERT_NE(g_nox_qnewobj, nullptr);
    // Giving the maker's class a gimme method named hleg_qnewmade makes obj_new build a box class
    // under that name, with the maker's function and codes as its new entry.
    class_addmethod(object_class(g_nox_qnewobj), M(qnew_made), "hleg_qnewmade", atomtype_gimme, 0);
    void *q = obj_new(&qrec, M(qnewrec_setup));
    ASSERT_NE(q, nullptr);
    t_noxclass *qc = object_class(q);
    EXPECT_EQ(qc, class_getifloaded(gensym("box"), gensym("hleg_qnewmade")));
    EXPECT_EQ(qc->newentry->m_fun, M(qnew_made));
    EXPECT_EQ(qc->newentry->m_type[0], atomtype_gimme);
    object_free(q);
    // The class owns a copy: freeing it leaves the maker's entry (and the record class's own
    // blank entry frees cleanly).
    EXPECT_EQ(class_free(qc), 0);
    // Reset so that the static handle no longer names the class just freed.
    qrec = nullptr;
    const t_messlist *maker_entry = class_fastmess(object_class(g_nox_qnewobj), gensym("hleg_qnewmade"));
    ASSERT_NE(maker_entry, nullptr);
    EXPECT_EQ(maker_entry->m_fun, M(qnew_made));
    EXPECT_EQ(class_free(c), 0);
    rec = nullptr;

    // A handle never installed and no description: nothing is made.
    static t_messlist *nothing = nullptr;
    // A handle never installed, with nothing described, gives null, stays null, and posts "the
    // class has no name". c_newobject of null also gives null.
    EXPECT_EQ(newobject(&nothing), nullptr);
    EXPECT_EQ(nothing, nullptr);
    EXPECT_TRUE(nox_test_console_contains("bug: extern class install: the class has no name"));
    EXPECT_EQ(c_newobject(nullptr), nullptr);
}

TEST_F(LegacyTest, NamedServerRecordsAreLegacyObjects)
{
    // The new connection belongs to the nobox class "connection", has a short header and is bound
    // as the thing of its key symbol.
    t_connection *x = connection_new(gensym("hleg_server.connect"));
    ASSERT_NE(x, nullptr);
    t_noxclass *c = object_class(x);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, class_getifloaded(gensym("nobox"), gensym("connection")));
    EXPECT_EQ(c->shortheader, 1);
    EXPECT_EQ(gensym("hleg_server.connect")->thing, reinterpret_cast<t_object *>(x));
    object_free(x); // the free method unbinds the key
    EXPECT_EQ(gensym("hleg_server.connect")->thing, nullptr);
}

// ---- shims ------------------------------------------------------------------------------------------

TEST_F(LegacyTest, NumberedInletsOutOfRangeAreNotMade)
{
    // intin and floatin both refuse 0, 10 and -1. Each refusal posts two lines, and the owner's
    // count stays at 1.
    ioprobe::Probe *x = ioprobe::make(1);
    for (short n : {0, 10, -1}) {
        nox_test_console_clear();
        EXPECT_EQ(intin(x, n), nullptr);
        EXPECT_EQ(floatin(x, n), nullptr);
        std::string range = "post: inlet " + std::to_string(n) + " out of range";
        EXPECT_EQ(nox_test_console_take(),
                  (std::vector<std::string>{"post: - external object error:", range,
                                            "post: - external object error:", range}));
    }
    EXPECT_EQ(inlet_count(x), 1);
    object_free(x);
}

// outlet_atoms picks the message from the atoms: a lone long goes out as int, a lone float as
// float, and a lone symbol as anything with 0 arguments. A leading number with more atoms goes out
// as a list of all of them. A leading symbol with more atoms goes out as anything, using that
// symbol as the selector and the rest as arguments. It returns 1 when it sends. It returns 0 for
// no atoms, and atomtype_obj when the first atom is an object, in which case nothing is sent.
TEST_F(LegacyTest, OutletAtomsChoosesTheMessageByTheAtoms)
{
    ioprobe::reset();
    ioprobe::Probe *src = ioprobe::make(1, 0, nullptr);
    ioprobe::Probe *dst = ioprobe::make(2, 1);
    ASSERT_EQ(outlet_add(src->out, dst), 0);
    struct Case {
        std::vector<t_atom> atoms;
        std::vector<std::string> got;
        t_ptr_int result;
    } cases[] = {
        {{L(3)}, {"2:int 3"}, 1},
        {{F(2.5)}, {"2:float 2.5"}, 1},
        {{S("hleg_word")}, {"2:anything hleg_word 0"}, 1},
        {{L(1), S("x")}, {"2:list 2"}, 1},
        {{F(1), L(2), L(3)}, {"2:list 3"}, 1},
        {{S("hleg_msg"), L(1), L(2)}, {"2:anything hleg_msg 2"}, 1},
        {{}, {}, 0},
        {{O(dst)}, {}, atomtype_obj},
        {{O(dst), L(1)}, {}, atomtype_obj},
    };
    for (Case &k : cases) {
        ioprobe::log().clear();
        void *r = outlet_atoms(src->out, static_cast<short>(k.atoms.size()), k.atoms.data());
        EXPECT_EQ(ioprobe::log(), k.got) << k.got.size();
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), k.result);
    }
    object_free(src);
    object_free(dst);
}

// The main thread keeps an event counter of its own, and the other threads share a second one,
// read here through short-lived threads.
TEST_F(LegacyTest, EventSerialNumbersCountPerThreadKind)
{
    t_atom_long main_before = evnum_get();
    t_atom_long other_before = 0;
    std::thread([&] { other_before = evnum_get(); }).join();

    // Binding something to gensym("") first shows that evnum_incr on the main thread clears that
    // binding.
    gensym("")->thing = reinterpret_cast<t_object *>(&main_before);
    evnum_incr();
    EXPECT_EQ(gensym("")->thing, nullptr);
    EXPECT_EQ(evnum_get(), main_before + 1);

    constexpr int kThreads = 8, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; i++)
                evnum_incr();
        });
    for (std::thread &t : threads)
        t.join();
    t_atom_long other_after = 0;
    std::thread([&] { other_after = evnum_get(); }).join();
    // Eight threads of 5000 increments each add 40000 to the shared counter, and the main thread's
    // counter is left unchanged.
    EXPECT_EQ(other_after, other_before + kThreads * kEach);
    EXPECT_EQ(evnum_get(), main_before + 1) << "the main thread's counter is its own";
}

TEST_F(LegacyTest, SmallShims)
{
    // getexttime truncates 1234.9 to 1234. noxversion and tempfile give back what was set.
    exttime_set(1234.9);
    EXPECT_EQ(getexttime(), 1234);
    exttime_set(0);
    EXPECT_EQ(getexttime(), 0);
    noxversion_set(0x0812);
    EXPECT_EQ(noxversion(), 0x0812);
    tempfile_set(-7);
    EXPECT_EQ(tempfile(), -7);
    // wind_noworrymove returns the same flag on each call and stores its argument in it.
    short *flag = wind_noworrymove(1);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(*flag, 1);
    EXPECT_EQ(wind_noworrymove(0), flag);
    EXPECT_EQ(*flag, 0);
    EXPECT_EQ(lockout_set(5), 0);
    EXPECT_EQ(clock_getextfmt(), 0);
    SIOUXclrscr();
    EXPECT_EQ(defvolume(), path_getdefault());
    EXPECT_EQ(gettime(), nox_clock_gettime());
    EXPECT_EQ(getschedtime(), nox_clock_gettime());

    // clock_xdelay sets the clock relative to now and clock_xset at an absolute time; clock_xunset
    // clears either.
    t_clock *clk = clock_new(nullptr, [](void *) {});
    ASSERT_NE(clk, nullptr);
    clock_xdelay(clk, 1000);
    EXPECT_EQ(clock_isset(clk), 1);
    clock_xunset(clk);
    EXPECT_EQ(clock_isset(clk), 0);
    clock_xset(clk, gettime() + 1000);
    EXPECT_EQ(clock_isset(clk), 1);
    clock_xunset(clk);
    clock_free(clk);

    nox_test_console_clear();
    // exterror and c_notyet each post a header line followed by their text. object_obex_quickref
    // only warns and returns null.
    exterror("bad %s %ld", "value", 12L);
    c_notyet();
    EXPECT_EQ(object_obex_quickref(nullptr), nullptr);
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"post: - external object error:", "post: bad value 12",
                                        "post: - external object error:", "post: function not yet implemented",
                                        "warning: object_obex_quickref obsolete"}));

    // growhandle keeps the handle's first bytes when it grows to 400. It gives -1 for a negative
    // size or a null handle. newhandle(-1) gives null, and disposhandle accepts null.
    t_handle h = newhandle(4);
    ASSERT_NE(h, nullptr);
    std::memcpy(*h, "abcd", 4);
    EXPECT_EQ(growhandle(h, 400), 0);
    EXPECT_EQ(sysmem_handlesize(h), 400u);
    EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
    EXPECT_EQ(growhandle(h, -1), -1);
    EXPECT_EQ(growhandle(nullptr, 4), -1);
    EXPECT_EQ(newhandle(-1), nullptr);
    disposhandle(h);
    disposhandle(nullptr);
}

} // namespace

}  // namespace legacy_test
