// Class information: the message list with its flags and filter, its order, the page names, the
// null lookups, start-up and shut-down of the shared state, and class registration's question.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/searchpath.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/legacy.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/refpages/refpage.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

using nox_test::M;

namespace {

using Names = std::vector<std::string>;

// Shorthand for gensym; the tests compare the returned symbols by pointer with EXPECT_EQ, which
// relies on gensym giving one symbol per text.
t_symbol *sym(const char *s) { return gensym(s); }

// ---- a documented test class --------------------------------------------------------------------------

// What the test object answers for "nsiginlets" and "helpname".
long g_nsiginlets = 0;
// SetUp resets this to "rpdocumented", which is in neither name of the "onlyfor" method's
// undocumentedfor list, so "onlyfor" is listed unless a case changes the help name.
std::string g_helpname;

// Body shared by every plain selector of the test classes and used as the test class's
// constructor; it does nothing and returns null.
void *rp_nothing(t_object *) { return nullptr; }
// Packs the signal inlet count into the pointer-sized return value; a case that sets it to 2 makes
// "signal" appear in the message list.
void *rp_nsiginlets(t_object *) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(g_nsiginlets)); }
// Copies the current help name into the caller's buffer, bounded by the size the caller passes and
// zero-terminated.
void *rp_helpname(t_object *, char *buf, long size)
{
    strncpy_zero(buf, g_helpname.c_str(), size);
    return nullptr;
}

// Looks up the method object for the selector and attaches a typed attribute holding the given
// atoms; ASSERT_NE only returns from this helper, not from the calling test.
void set_attr(t_noxclass *c, const char *selector, const char *attr, std::vector<t_atom> value, t_symbol *type)
{
    t_object *mo = class_getmethod_object(c, sym(selector));
    ASSERT_NE(mo, nullptr) << selector;
    object_addattr(mo, attribute_new_atoms(attr, type, 0, static_cast<long>(value.size()), value.data()));
}

// Flags a method with a long attribute of value 1, as used for "undocumented", "obsolete",
// "documentable" and "groupreference".
void mark(t_noxclass *c, const char *selector, const char *attr)
{
    set_attr(c, selector, attr, {nox_test::L(1)}, _sym_long);
}

// Builds a symbol list from the names; the long-name test calls this again on "onlyfor" and
// expects each new list to take effect, ending by restoring the original two names.
void undocumented_for(t_noxclass *c, const char *selector, const std::vector<std::string> &names)
{
    std::vector<t_atom> av;
    for (const std::string &n : names)
        av.push_back(nox_test::S(n.c_str()));
    set_attr(c, selector, "undocumentedfor", av, _sym_symbol);
}

// The class: callable messages, messages every object or every box answers, private methods
// of the interaction set and others, methods marked undocumented, obsolete or undocumented for
// one help name, and the video extension's state messages.
t_noxclass *documented_class()
{
    // Built once and shared by every test in the process, so attributes added in one test, such as
    // "groupreference" on "clear", stay for the tests that run after it.
    static t_noxclass *c = nullptr;
    if (c)
        return c;
    c = class_new("rpdocumented", M(rp_nothing), nullptr, sizeof(t_object), nullptr, 0);
    // Of these public selectors, the plain expectations leave out "assist" always, "signal" unless
    // signal inlets are reported, and "gone" and "old" because of their marks; "help" and
    // "bfixwidth" drop out under messlist_ui.
    for (const char *s : {"bang", "int", "signal", "help", "bfixwidth", "assist", "gone", "old", "onlyfor",
                          "getstate", "summary", "outputmatrix", "clear", "getattributes"})
        class_addmethod(c, M(rp_nothing), s, 0);
    // "mousedown" and "secret" show up under messlist_private, the latter only because it is
    // marked documentable below; "hidden" is never expected in any list.
    for (const char *s : {"mousedown", "secret", "hidden"})
        class_addmethod(c, M(rp_nothing), s, atomtype_private, 0);
    // Private queries whose answers come from g_nsiginlets and g_helpname, letting each case steer
    // the listing without a new class.
    class_addmethod(c, M(rp_nsiginlets), "nsiginlets", atomtype_private, 0);
    class_addmethod(c, M(rp_helpname), "helpname", atomtype_private, 0);
    // The marks follow the class_addmethod calls because set_attr fetches each method object by
    // selector.
    class_register(sym("nobox"), c);
    mark(c, "gone", "undocumented");
    mark(c, "old", "obsolete");
    mark(c, "secret", "documentable");
    // With help name "rphelp", "onlyfor" drops from the list; with "rpdocumented" it stays.
    undocumented_for(c, "onlyfor", {"rpother", "rphelp"});
    return c;
}

// ---- a video extension answering from a table -------------------------------------------------------

long qvr_is_attr(t_object *, t_symbol *s) { return s == sym("getattributes"); }
// The extension calls "summary" undocumented and "getattributes" an attribute, which is why
// neither appears in the state-message cases.
long qvr_is_undocumented(t_object *, t_symbol *s) { return s == sym("summary"); }
// Answers no for every selector.
long qvr_is_groupreference(t_object *, t_symbol *) { return 0; }

// Binds the extension to "quiver" for its lifetime, then puts back what was bound.
struct FakeQuiver {
    // Captured as a member initializer, so it holds the old binding before the constructor body
    // rebinds "quiver".
    t_object *saved = sym("quiver")->thing;
    t_object *ext = nullptr;
    FakeQuiver()
    {
        // The class is made once; the twelve entry-point selectors all run rp_nothing, and only
        // the three exp_nox_qvr selectors below give answers.
        static t_noxclass *c = nullptr;
        if (!c) {
            c = class_new("rpquiver", nullptr, nullptr, sizeof(t_object), nullptr, 0);
            for (const char *n : {"qvr_object_method", "qvr_object_getmethod", "qvr_object_findregistered",
                                  "qvr_object_register", "qvr_object_unregister", "qvr_object_attach",
                                  "qvr_object_detach", "qvr_object_notify", "qvr_object_attr_get",
                                  "qvr_object_attr_getvalueof", "qvr_object_attr_setvalueof", "qvr_object_free"})
                class_addmethod(c, M(rp_nothing), n, atomtype_private, 0);
            class_addmethod(c, M(qvr_is_attr), "exp_nox_qvr_method_is_attr", atomtype_private, 0);
            class_addmethod(c, M(qvr_is_undocumented), "exp_nox_qvr_method_is_undocumented", atomtype_private, 0);
            class_addmethod(c, M(qvr_is_groupreference), "exp_nox_qvr_method_is_groupreference", atomtype_private,
                            0);
            class_register(sym("nobox"), c);
        }
        // Each FakeQuiver binds its own fresh instance, freed in the destructor.
        ext = static_cast<t_object *>(object_alloc(c));
        sym("quiver")->thing = ext;
    }
    ~FakeQuiver()
    {
        // The old binding is restored before the instance is freed, so "quiver" never names a
        // freed object.
        sym("quiver")->thing = saved;
        object_free(ext);
    }
};

// The selectors of a message list, in list order; the list is freed (never its entries).
Names selectors(t_linklist *l)
{
    Names out;
    // A null list, as left when no entry is admitted, gives an empty vector.
    if (!l)
        return out;
    // Walks the nodes from head through next, reading each item as a message-list entry.
    for (t_linklistelem *e = l->head; e; e = e->next)
        out.push_back(static_cast<t_messlist *>(e->item)->m_sym->name);
    object_free(l);
    return out;
}

class RefpageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The kernel is booted for each test and the globals reset, so no case inherits the
        // previous case's inlet count or help name.
        nox_test_boot();
        nox_test_console_clear();
        g_nsiginlets = 0;
        g_helpname = "rpdocumented";
    }
};

TEST_F(RefpageTest, MessageListFlagsAndFilter)
{
    // Each case sets the globals, optionally binds the extension, builds a list from the class's
    // own message array and compares its selectors in order.
    t_noxclass *c = documented_class();
    auto *x = static_cast<t_object *>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    // with_object false passes a null object; quiver true binds a FakeQuiver for that case only.
    struct Case {
        const char *what;
        bool with_object;
        long nsiginlets;
        const char *helpname;
        long flags;
        bool quiver;
        Names expected;
    };
    // The default result: "signal" absent since no signal inlets, "assist" absent, and "gone" and
    // "old" absent through their marks.
    const Names plain = {"bang", "int", "help", "bfixwidth", "onlyfor", "getstate", "summary", "outputmatrix",
                         "clear", "getattributes"};
    // For example, the "rphelp" case matches an undocumentedfor name, so "onlyfor" is dropped
    // while every other plain entry stays in place.
    const Case cases[] = {
        {"callable messages, less those every object answers and the undocumented", true, 0, "rpdocumented", 0,
         false, plain},
        {"signal with signal inlets", true, 2, "rpdocumented", 0, false,
         {"bang", "int", "signal", "help", "bfixwidth", "onlyfor", "getstate", "summary", "outputmatrix", "clear",
          "getattributes"}},
        {"messlist_ui leaves out what every box answers", true, 0, "rpdocumented", messlist_ui, false,
         {"bang", "int", "onlyfor", "getstate", "summary", "outputmatrix", "clear", "getattributes"}},
        {"undocumented for the object's help name", true, 0, "rphelp", 0, false,
         {"bang", "int", "help", "bfixwidth", "getstate", "summary", "outputmatrix", "clear", "getattributes"}},
        {"an empty help name is no help name", true, 0, "", 0, false, plain},
        {"private: the interaction set and the documentable", true, 0, "rpdocumented", messlist_private, false,
         {"bang", "int", "help", "bfixwidth", "onlyfor", "getstate", "summary", "outputmatrix", "clear",
          "getattributes", "mousedown", "secret"}},
        {"without an object only private methods are listed", false, 0, "rpdocumented", messlist_private, false,
         {"mousedown", "secret"}},
        {"no private method without messlist_private", false, 0, "rpdocumented", 0, false, {}},
        {"0x10A lists the state messages the extension neither calls attributes nor undocumented", true, 0, "rpdocumented",
         messlist_qvr | messlist_state | messlist_group_only, true, {"getstate", "outputmatrix"}},
        {"the state messages wait for messlist_state", true, 0, "rpdocumented", messlist_qvr, true,
         {"bang", "int", "help", "bfixwidth", "onlyfor", "clear"}},
        {"matrix operators: clear and bang only with their group", true, 0, "rpdocumented",
         messlist_qvr | messlist_mop | messlist_mop_group | messlist_group_only, true, {"bang", "clear"}},
        {"3-D objects: bang is the group page's", true, 0, "rpdocumented", messlist_qvr | messlist_ob3d, true,
         {"int", "help", "bfixwidth", "onlyfor", "clear"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        g_nsiginlets = k.nsiginlets;
        g_helpname = k.helpname;
        // Heap-allocated so the binding lasts exactly one case; the delete below puts back the
        // previous binding.
        FakeQuiver *q = k.quiver ? new FakeQuiver : nullptr;
        t_linklist *l = nullptr;
        // The call returns 0 even when nothing is admitted, as in the case expecting an empty
        // list.
        EXPECT_EQ(object_refpage_messlist(c, k.with_object ? x : nullptr, c->messlist, c->messcount, &l, k.flags),
                  0);
        // selectors frees each case's list, so no list carries over to the next case.
        EXPECT_EQ(selectors(l), k.expected);
        delete q;
    }
    object_free(x);
}

TEST_F(RefpageTest, MessageListArgumentsAndRepeats)
{
    t_noxclass *c = documented_class();
    auto *x = static_cast<t_object *>(object_alloc(c));
    t_linklist *l = nullptr;
    // A count of 1 examines nothing: the list stays null.
    EXPECT_EQ(object_refpage_messlist(c, x, c->messlist, 1, &l, 0), 0);
    EXPECT_EQ(l, nullptr);
    // A null array, a zero count or a null out-pointer each make the call return -1 and leave the
    // list pointer null.
    EXPECT_EQ(object_refpage_messlist(c, x, nullptr, c->messcount, &l, 0), -1);
    EXPECT_EQ(object_refpage_messlist(c, x, c->messlist, 0, &l, 0), -1);
    EXPECT_EQ(object_refpage_messlist(c, x, c->messlist, c->messcount, nullptr, 0), -1);
    EXPECT_EQ(l, nullptr);

    // A selector twice in the array is listed once, at its first admitted place; a list handed
    // in is appended to, and what it already holds is not listed again. The first entry is the
    // class's and never read; a null selector ends the array early.
    t_messlist a[7] = {};
    a[0].m_sym = reinterpret_cast<t_symbol *>(c);
    // After a[0], the array holds int, bang, int, list, a null selector and float; "float" lies
    // past the null and is never reached.
    const char *names[] = {"int", "bang", "int", "list", nullptr, "float"};
    for (int i = 0; i < 6; i++)
        a[i + 1].m_sym = names[i] ? sym(names[i]) : nullptr;
    a[1].m_type[0] = atomtype_private; // the first "int" is private: the second is listed
    // A "list" entry placed in the list beforehand, so the array's "list" at a[4] counts as
    // already held.
    t_messlist held = {sym("list"), nullptr, {0}};
    l = linklist_new();
    linklist_flags(l, LINKLIST_FLAG_KEEP);
    linklist_append(l, &held);
    EXPECT_EQ(object_refpage_messlist(c, x, a, 7, &l, 0), 0);
    // Three entries: the held "list", "bang" from a[2] and the second "int" from a[3]; a[1] is
    // private, a[4] is held and a[5] stops the scan.
    ASSERT_EQ(linklist_getsize(l), 3);
    // The list stores pointers into the caller's array itself, checked by address.
    EXPECT_EQ(linklist_getindex(l, 1), &a[2]);
    EXPECT_EQ(linklist_getindex(l, 2), &a[3]);
    EXPECT_EQ(selectors(l), (Names{"list", "bang", "int"}));
    object_free(x);
}

TEST_F(RefpageTest, MessageOrder)
{
    struct Case {
        Names in, out;
    };
    // The expected orders put bang, int, float, list and anything first in that fixed order, then
    // the rest with uppercase names ahead of lowercase ones ("Abc" before "abc", "B" before "a").
    const Case cases[] = {
        {{"list", "abc", "bang", "Abc", "int"}, {"bang", "int", "list", "Abc", "abc"}},
        {{"zeta", "anything", "float", "list", "int", "bang"}, {"bang", "int", "float", "list", "anything", "zeta"}},
        {{"b", "a", "\xc3\xa9t\xc3\xa9", "B"}, {"B", "a", "b", "\xc3\xa9t\xc3\xa9"}},
    };
    for (const Case &k : cases) {
        std::vector<t_messlist> entries(k.in.size());
        t_linklist *l = linklist_new();
        linklist_flags(l, LINKLIST_FLAG_KEEP);
        for (size_t i = 0; i < k.in.size(); i++) {
            entries[i].m_sym = sym(k.in[i].c_str());
            linklist_append(l, &entries[i]);
        }
        // object_refpage_messlist_sort serves as the linklist_sort comparator.
        linklist_sort(l, object_refpage_messlist_sort);
        EXPECT_EQ(selectors(l), k.out);
    }
    // Equal names keep their order.
    t_messlist first = {sym("same"), M(rp_nothing), {0}}, second = {sym("same"), M(rp_helpname), {0}},
               before = {sym("int"), nullptr, {0}};
    t_linklist *l = linklist_new();
    linklist_flags(l, LINKLIST_FLAG_KEEP);
    for (t_messlist *e : {&first, &second, &before})
        linklist_append(l, e);
    linklist_sort(l, object_refpage_messlist_sort);
    // "int" moves ahead of both "same" entries, which keep the order they were appended in.
    EXPECT_EQ(linklist_getindex(l, 0), &before);
    EXPECT_EQ(linklist_getindex(l, 1), &first);
    EXPECT_EQ(linklist_getindex(l, 2), &second);
    object_free(l);
}

TEST_F(RefpageTest, MethodTests)
{
    t_noxclass *c = documented_class();
    auto *x = static_cast<t_object *>(object_alloc(c));
    // Fetches a method object of the shared test class by selector.
    auto mo = [c](const char *s) { return class_getmethod_object(c, sym(s)); };
    EXPECT_TRUE(object_refpage_method_is_undocumented(x, mo("gone")));
    // An obsolete method counts as undocumented even with a null object; a null method object
    // counts as documented.
    EXPECT_TRUE(object_refpage_method_is_undocumented(nullptr, mo("old")));
    EXPECT_FALSE(object_refpage_method_is_undocumented(x, mo("bang")));
    EXPECT_FALSE(object_refpage_method_is_undocumented(x, nullptr));
    // "rpother" is one of the names in the undocumentedfor list on "onlyfor".
    g_helpname = "rpother";
    EXPECT_TRUE(object_refpage_method_is_undocumented(x, mo("onlyfor")));
    // An object without "helpname" has no help name.
    t_linklist *other = linklist_new();
    EXPECT_FALSE(object_refpage_method_is_undocumented(&other->ob, mo("onlyfor")));
    object_free(other);

    // This mark stays on the shared class after the test ends.
    mark(c, "clear", "groupreference");
    EXPECT_TRUE(object_refpage_method_is_groupreference(nullptr, mo("clear")));
    EXPECT_FALSE(object_refpage_method_is_groupreference(x, mo("bang")));
    object_free(x);
}

// Help names longer than 255 characters are compared whole, from the name table and from
// "helpname" alike.
TEST_F(RefpageTest, LongHelpNamesAreComparedWhole)
{
    // 300 characters, past the 255 at which a name would be cut.
    const std::string longname(300, 'h');
    // The third symbol is the page name that object_refpage_objname2objname hands back, as
    // PageNames also shows.
    nametab_add(sym("rplongname"), sym("rplongname"), sym(longname.c_str()));
    EXPECT_EQ(object_refpage_objname2objname(sym("rplongname")), sym(longname.c_str()));

    t_noxclass *c = documented_class();
    auto *x = static_cast<t_object *>(object_alloc(c));
    t_object *m = class_getmethod_object(c, sym("onlyfor"));
    // Only the first 255 characters: if the help name were cut at 255 it would match, so expecting
    // false proves the whole name is compared.
    undocumented_for(c, "onlyfor", {longname.substr(0, 255)});
    g_helpname = longname;
    EXPECT_FALSE(object_refpage_method_is_undocumented(x, m)) << "the name was cut";
    undocumented_for(c, "onlyfor", {longname});
    EXPECT_TRUE(object_refpage_method_is_undocumented(x, m));
    // Restores the original names, since the class is shared with later tests.
    undocumented_for(c, "onlyfor", {"rpother", "rphelp"});
    object_free(x);
}

TEST_F(RefpageTest, PageNames)
{
    // A table entry maps "rpnamed" to "rpnamedhelp"; an unknown name maps to itself and a null
    // name to null.
    nametab_add(sym("rpnamed"), sym("rpnamedfile"), sym("rpnamedhelp"));
    EXPECT_EQ(object_refpage_objname2objname(sym("rpplain")), sym("rpplain"));
    EXPECT_EQ(object_refpage_objname2objname(sym("rpnamed")), sym("rpnamedhelp"));
    EXPECT_EQ(object_refpage_objname2objname(nullptr), nullptr);
    // "jpatcher" maps to "patcher" with no table entry, and an entry added afterwards takes
    // precedence.
    EXPECT_EQ(object_refpage_objname2objname(sym("jpatcher")), sym("patcher"));
    nametab_add(sym("jpatcher"), sym("jpatcher"), sym("jpatcherhelp"));
    EXPECT_EQ(object_refpage_objname2objname(sym("jpatcher")), sym("jpatcherhelp"));
}

class RefpageSearchPathTest : public ScratchFolderTest
{
  protected:
    void SetUp() override
    {
        nox_test_boot();
        // Makes a fresh scratch folder from the template for each test.
        ASSERT_TRUE(make_root("/tmp/nox-refpage-XXXXXX"));
    }
    void TearDown() override
    {
        // The folder leaves the search path before the base fixture removes the folder.
        path_removenamed(0, root.c_str());
        ScratchFolderTest::TearDown();
    }
};

TEST_F(RefpageSearchPathTest, LookupsAnswerNothingEvenWithAPageOnThePath)
{
    // A reference page for "metro" on the search path, which every lookup below still ignores.
    write("metro.noxref.xml", "<?xml version=\"1.0\"?>\n<c74object name=\"metro\"><digest>x</digest></c74object>\n");
    ASSERT_EQ(path_addnamed(PATHLIST_SEARCH, root.c_str(), 0), 0);
    t_noxclass *c = documented_class();
    auto *x = static_cast<t_object *>(object_alloc(c));
    EXPECT_EQ(object_refpage_get_class_info(c), nullptr);
    EXPECT_EQ(object_refpage_get_class_info_fromclassname(sym("metro")), nullptr);
    EXPECT_EQ(object_refpage_get_class_info_fromclassname_ex(sym("box"), sym("metro")), nullptr);
    EXPECT_EQ(object_refpage_get_fallback_dictionary_item(x, sym("methods"), sym("bang")), nullptr);
    EXPECT_EQ(object_refpage_get_fallback_dictionary_item(nullptr, sym("attributes"), sym("interval")), nullptr);
    // The buffer is filled beforehand so the test can see that object_gethelpfilename writes
    // nothing.
    char buf[16] = "unchanged";
    object_gethelpfilename(x, buf);
    EXPECT_STREQ(buf, "unchanged");
    object_free(x);
}

// ---- start-up and shut-down ----------------------------------------------------------------------------

std::vector<t_object *> g_freed;
// Records every freed object while installed as the free watcher.
void watch_free(t_object *x) { g_freed.push_back(x); }
int g_killjargon = 0;
// Counts each "killjargon" message the spy object receives.
void *spy_killjargon(t_object *)
{
    g_killjargon++;
    return nullptr;
}

TEST_F(RefpageTest, FreeReleasesTheStateAndKillsTheJargon)
{
    // The spy class is made once; its only method is "killjargon".
    static t_noxclass *spyclass = nullptr;
    if (!spyclass) {
        spyclass = class_new("rpnoxspy", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(spyclass, M(spy_killjargon), "killjargon", 0);
        class_register(sym("nobox"), spyclass);
    }
    auto *spy = static_cast<t_object *>(object_alloc(spyclass));
    // The current "nox" binding, put back once the free has run.
    t_object *nox = sym("nox")->thing;

    t_refpage_state *st = object_refpage_state();
    t_object *table = reinterpret_cast<t_object *>(st->classinfo);
    ASSERT_NE(table, nullptr) << "made at start-up";
    EXPECT_EQ(st->mop_page, nullptr);
    EXPECT_EQ(st->ob3d_methods, nullptr);
    // A group page's element list refers to elements its page owns: freeing the list leaves them.
    t_object *element = static_cast<t_object *>(object_alloc(spyclass));
    st->mop_methods = linklist_new();
    linklist_append(st->mop_methods, element);
    t_object *list = reinterpret_cast<t_object *>(st->mop_methods);

    g_freed.clear();
    g_killjargon = 0;
    // With "nox" bound to the spy, object_refpage_free's message reaches the spy, and exactly one
    // is expected.
    sym("nox")->thing = spy;
    // The watcher is installed only around the free, so other frees in the test are not recorded.
    object_setfreewatcher(watch_free);
    object_refpage_free();
    object_setfreewatcher(nullptr);
    sym("nox")->thing = nox;

    EXPECT_EQ(g_killjargon, 1);
    // The class-info table and the element list are freed, the element itself is not, and both
    // state fields end up null.
    EXPECT_NE(std::find(g_freed.begin(), g_freed.end(), table), g_freed.end());
    EXPECT_NE(std::find(g_freed.begin(), g_freed.end(), list), g_freed.end());
    EXPECT_EQ(std::find(g_freed.begin(), g_freed.end(), element), g_freed.end());
    EXPECT_EQ(st->classinfo, nullptr);
    EXPECT_EQ(st->mop_methods, nullptr);

    // Re-initialising gives the following tests a class-info table again.
    object_refpage_init();
    EXPECT_NE(st->classinfo, nullptr);
    object_free(element);
    object_free(spy);
}

// ---- class registration asks for the class information -----------------------------------------------

std::vector<std::string> g_asked;
// Replaces the class-information hook, recording each asked name and answering null.
struct _dictionary *spy_classinfo(t_symbol *name)
{
    g_asked.push_back(name ? name->name : "(null)");
    return nullptr;
}
// Constructor for the legacy setup path; it returns null.
void *rp_new() { return nullptr; }

TEST_F(RefpageTest, ClassRegistrationAsksForTheClassInformation)
{
    // By default the hook is the refpage lookup by class name.
    EXPECT_EQ(g_nox_objecthooks.class_info_fromclassname, object_refpage_get_class_info_fromclassname);
    auto saved = g_nox_objecthooks.class_info_fromclassname;
    g_nox_objecthooks.class_info_fromclassname = spy_classinfo;
    g_asked.clear();

    t_noxclass *box = class_new("rpaskbox", M(rp_nothing), nullptr, sizeof(t_object), nullptr, 0);
    class_register(sym("box"), box);
    // Registering a box class asks once under the class's name; a nobox class is not asked for.
    EXPECT_EQ(g_asked, Names{"rpaskbox"});
    t_noxclass *nobox = class_new("rpasknobox", M(rp_nothing), nullptr, sizeof(t_object), nullptr, 0);
    class_register(sym("nobox"), nobox);
    EXPECT_EQ(g_asked, Names{"rpaskbox"}) << "only box classes are asked for";

    g_asked.clear();
    // With a null list, c_new asks for its name straight away; c_install then finishes the legacy
    // class.
    c_setup(nullptr, nullptr, 0, nullptr);
    c_new("rpasklegacy", nullptr, sizeof(t_object), 0, 0);
    EXPECT_EQ(g_asked, Names{"rpasklegacy"});
    static t_messlist *legacy = nullptr;
    c_install(&legacy);

    g_asked.clear();
    t_messlist prepared = {};
    prepared.m_sym = sym("rpasksetup");
    // Here the name comes from the prepared entry: setup asks once and the box registration in
    // c_install asks again.
    c_setup(&prepared, "rpasksetup", 0, nullptr);
    static t_messlist *made = nullptr;
    setup(&made, M(rp_new), nullptr, sizeof(t_object), nullptr, 0);
    EXPECT_EQ(g_asked, Names{"rpasksetup"});
    c_install(nullptr); // a box class: its registration asks once more
    EXPECT_EQ(g_asked, (Names{"rpasksetup", "rpasksetup"}));

    // EXPECT failures do not return, so the original hook is always put back.
    g_nox_objecthooks.class_info_fromclassname = saved;
}

} // namespace
