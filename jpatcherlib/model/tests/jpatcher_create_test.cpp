// Making boxes in a patcher: "newobject" from box dictionaries, the legacy creation kinds,
// placeholders, hidden mode, the new-object log and the class factory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace jpatcher_create_test {

namespace {

// Casts a plain function to the kernel's method type, so that class_new and class_addmethod accept
// it.
#define M(f) nox_kernel_internal::as_method(f)

// A plain class that records the creation arguments of its last instance.
struct Recorder {
    t_object ob;
};
// Creation arguments of the last recorder_new call, as text. Symbols appear by name, objects as
// "<obj>", and anything else as its integer value (floats truncated).
std::vector<std::string> g_args;
std::string g_made;
t_noxclass *recorder_class(const char *name);

// The constructor shared by every recorder class. It receives the class name as s and the raw
// argument list (gimme), so one function serves "comment", "fpic" and "testplain".
void *recorder_new(t_symbol *s, long argc, t_atom *argv)
{
    // The tests compare g_made to see which class a legacy creation kind was mapped to, for
    // example "com" making "comment".
    g_made = s->name;
    g_args.clear();
    for (long i = 0; i < argc; i++) {
        if (atom_gettype(argv + i) == atomtype_sym)
            g_args.push_back(atom_getsym(argv + i)->name);
        else if (atom_gettype(argv + i) == atomtype_obj)
            g_args.push_back("<obj>");
        else
            g_args.push_back(std::to_string(atom_getlong(argv + i)));
    }
    // Looks the class up by the same name in the box name space, so each instance belongs to the
    // class it was created through.
    return object_alloc(class_findbyname(_sym_box, s));
}

// Returns any class already registered under the name in the box name space. Running SetUp
// repeatedly therefore registers each recorder class only once.
t_noxclass *recorder_class(const char *name)
{
    t_noxclass *c = class_findbyname(_sym_box, gensym(name));
    if (c)
        return c;
    c = class_new(name, M(recorder_new), nullptr, sizeof(Recorder), nullptr, atomtype_gimme, 0);
    class_register(_sym_box, c);
    return c;
}

// What a placeholder box keeps: its "realclass" and its "patching_rect".
std::string g_realclass;
// Float values of the placeholder's "patching_rect", in order: x, y, width, height.
std::vector<double> g_bogusrect;
// Both globals are cleared first, so a null box leaves them empty and a later check fails instead
// of seeing stale values.
void read_placeholder(t_object *b)
{
    g_realclass.clear();
    g_bogusrect.clear();
    if (!b)
        return;
    t_symbol *rc = object_attr_getsym(b, gensym("realclass"));
    if (rc)
        g_realclass = rc->name;
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(b, gensym("patching_rect"), &ac, &av) == NOX_ERR_NONE)
        for (long i = 0; i < ac; i++)
            g_bogusrect.push_back(atom_getfloat(av + i));
    // The attribute read allocates av; it is freed whenever it was set, even if the read reported
    // an error.
    if (av)
        sysmem_freeptr(av);
}

class CreateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_box_classes_init();
        // Registering these names makes the legacy kinds "user com" and "vpicture" find a class,
        // so those tests can check the arguments handed to them.
        recorder_class("comment");
        recorder_class("fpic");
        recorder_class("testplain");
        p = nox_test_patcher_new();
    }
    void TearDown() override { object_free(p); }

    // "newobject" with one dictionary; answers the error and the object made.
    t_noxerr newobject(t_dictionary *d, t_object **made)
    {
        t_atom a, rv;
        atom_setobj(&a, d);
        atom_setobj(&rv, nullptr);
        // rv is preset to a null object, so *made stays null when "newobject" does not put an
        // object in the answer.
        t_noxerr err = object_method_typed(p, gensym("newobject"), 1, &a, &rv);
        *made = atom_gettype(&rv) == atomtype_obj ? static_cast<t_object *>(atom_getobj(&rv)) : nullptr;
        return err;
    }

    t_jpatcher *p = nullptr;
};

TEST_F(CreateTest, DictionaryBoxesFindTheirClassIgnoringCaseAndKeepContext)
{
    // Saves what "#P" names before the call, to show that "newobject" sets it only for the
    // duration of the creation and restores it afterwards.
    t_object *outer = gensym("#P")->thing;
    // The class name is given in mixed case; the lookup ignores case and the box comes out as
    // "testuibox".
    t_dictionary *d = dictionary_fromtext("@noxclass TestUIBox @patching_rect 10 20 50 20");
    t_object *b = nullptr;
    ASSERT_EQ(newobject(d, &b), NOX_ERR_NONE);
    ASSERT_TRUE(b);
    EXPECT_EQ(object_classname(b), gensym("testuibox"));
    EXPECT_EQ(jbox_get_patcher(reinterpret_cast<t_jbox *>(b)), &p->p_ob);
    EXPECT_EQ(p->p_newestobject, b);
    // The patcher context is not written into the caller's dictionary.
    EXPECT_FALSE(dictionary_hasentry(d, gensym("#P")));
    EXPECT_EQ(gensym("#P")->thing, outer);
    object_free(d);

    // Without "noxclass" nothing is made and the read's error is the answer.
    d = dictionary_fromtext("@patching_rect 0 0 10 10");
    t_object *none = nullptr;
    EXPECT_NE(newobject(d, &none), NOX_ERR_NONE);
    EXPECT_FALSE(none);
    EXPECT_EQ(gensym("#P")->thing, outer);
    object_free(d);

    // The kernel's helper goes through "newobject" and answers the box made.
    t_object *s = newobject_sprintf(&p->p_ob, "@noxclass testuibox @patching_rect 60 20 50 20");
    ASSERT_TRUE(s);
    EXPECT_EQ(object_classname(s), gensym("testuibox"));
    EXPECT_EQ(jpatcher_getcount(p), 2);
}

TEST_F(CreateTest, ReplacedArgumentsArePutBackAsWritten)
{
    // The enclosing patcher carries the arguments [1000, 5]. The test expects "#1" in the box
    // dictionary to be replaced so that "custom" reads 5.
    t_jpatcher *abs = nox_test_patcher_fromjson("{\"patcher\":{\"fileversion\":1,\"arguments\":[1000,5]}}");
    ASSERT_TRUE(abs);
    t_dictionary *d = dictionary_fromtext("@noxclass testuibox @custom #1 @patching_rect 0 0 50 20");
    t_atom a, rv;
    atom_setobj(&a, d);
    ASSERT_EQ(object_method_typed(abs, gensym("newobject"), 1, &a, &rv), NOX_ERR_NONE);
    t_object *b = static_cast<t_object *>(atom_getobj(&rv));
    ASSERT_TRUE(b);
    EXPECT_EQ(object_attr_getlong(b, gensym("custom")), 5);
    // After creation the dictionary keeps no "replaced_args" entry, and "custom" again holds the
    // symbol "#1" as written.
    EXPECT_FALSE(dictionary_hasentry(d, gensym("replaced_args")));
    t_symbol *back = nullptr;
    ASSERT_EQ(dictionary_getsym(d, gensym("custom"), &back), NOX_ERR_NONE);
    EXPECT_EQ(back, gensym("#1"));
    object_free(d);
    object_free(abs);
}

TEST_F(CreateTest, MissingClassesGivePlaceholdersAtTheirPosition)
{
    // The class does not exist and only a two-number position is given. The test expects a
    // placeholder whose rect is 30 40 followed by 100 20.
    t_dictionary *d = dictionary_fromtext("@noxclass nosuchthing @patching_position 30 40");
    t_object *b = nullptr;
    EXPECT_EQ(newobject(d, &b), NOX_ERR_NONE);
    EXPECT_TRUE(b);
    read_placeholder(b);
    EXPECT_EQ(g_realclass, "nosuchthing");
    EXPECT_EQ(g_bogusrect, (std::vector<double>{30, 40, 100, 20}));
    object_free(b);
    object_free(d);
}

TEST_F(CreateTest, LegacyKinds)
{
    t_atom av[4];
    atom_setsym(av, gensym("com"));
    atom_setlong(av + 1, 10);
    atom_setlong(av + 2, 20);
    atom_setsym(av + 3, gensym("hello"));
    // The "user" kind "com" creates a "comment". Its constructor receives the patcher object, then
    // "twobytecomment", then the remaining atoms 10 20 hello.
    t_object *o = jpatcher_newinstance(p, gensym("user"), 4, av);
    ASSERT_TRUE(o);
    EXPECT_EQ(g_made, "comment");
    EXPECT_EQ(g_args, (std::vector<std::string>{"<obj>", "twobytecomment", "10", "20", "hello"}));
    EXPECT_EQ(p->p_newestobject, o);
    object_free(o);

    // "vpicture" is given the two numbers only and makes an "fpic".
    o = static_cast<t_object *>(typedmess(&p->p_ob, gensym("vpicture"), 2, av + 1));
    ASSERT_TRUE(o);
    EXPECT_EQ(g_made, "fpic");
    object_free(o);

    // "user" needs a symbol first; a missing kind gives a placeholder at the first two numbers.
    EXPECT_FALSE(jpatcher_newinstance(p, gensym("user"), 1, av + 1));
    atom_setsym(av, gensym("nosuchkind"));
    // An unknown kind gives a placeholder that keeps the kind as "realclass" and is placed at 10
    // 20, with 100 20 filled in as the size.
    o = jpatcher_newinstance(p, gensym("user"), 3, av);
    ASSERT_TRUE(o);
    read_placeholder(o);
    EXPECT_EQ(g_realclass, "nosuchkind");
    EXPECT_EQ(g_bogusrect, (std::vector<double>{10, 20, 100, 20}));
    object_free(o);
}

TEST_F(CreateTest, HiddenModeAndTheNewObjectLog)
{
    long n = 5;
    // av starts as a non-null dummy, so the check below shows that the call writes nullptr into
    // it.
    t_atom *av = reinterpret_cast<t_atom *>(1);
    // No log has been started yet, so the call fails.
    EXPECT_EQ(jpatcher_getnewobjects(p, &n, &av), NOX_ERR_GENERIC); // no log
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 0);
    jpatcher_beginlognewobjects(p);
    // Once logging has begun but nothing is logged, the call still fails and answers n = 0 and av
    // = nullptr.
    EXPECT_EQ(jpatcher_getnewobjects(p, &n, &av), NOX_ERR_GENERIC); // running but empty
    EXPECT_EQ(n, 0);
    EXPECT_EQ(av, nullptr);

    p->p_hiddenmode = 1;
    t_dictionary *d = dictionary_fromtext("@noxclass testuibox @patching_rect 10 20 50 20");
    t_object *b = nullptr;
    ASSERT_EQ(newobject(d, &b), NOX_ERR_NONE);
    // In hidden mode the new box is created hidden.
    EXPECT_TRUE(reinterpret_cast<t_jbox *>(b)->b_hidden);
    p->p_hiddenmode = 0;
    // The box is already the last entry in the log, so appending it again does not duplicate it
    // and n stays 1.
    jpatcher_appendnewobject(p, b); // already last: not twice
    ASSERT_EQ(jpatcher_getnewobjects(p, &n, &av), NOX_ERR_NONE);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getobj(av), b);
    sysmem_freeptr(av);
    object_free(d);
    // Freeing a logged object also removes it from the log, which brings the size to 0 before
    // logging ends.
    object_free(b); // leaves the log
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 0);
    jpatcher_endlognewobjects(p);
    EXPECT_EQ(jpatcher_getnewobjectssize(p), 0);
}

TEST_F(CreateTest, ClassFactoryPerNameSpace)
{
    // With a null patcher, or one in the default name space, the answer is the object bound to
    // "#N".
    EXPECT_EQ(jpatcher_getclassfactory(nullptr), gensym("#N")->thing);
    EXPECT_EQ(jpatcher_getclassfactory(p), gensym("#N")->thing);
    // In another name space the factory is registered under "jpatcher_classfactory" with the
    // name-space name. A second call returns the same object.
    p->p_classnamespace = gensym("testspace");
    t_object *f = jpatcher_getclassfactory(p);
    ASSERT_TRUE(f);
    EXPECT_EQ(object_findregistered(gensym("jpatcher_classfactory"), gensym("testspace")), f);
    EXPECT_EQ(jpatcher_getclassfactory(p), f);
    // The default name space is restored before TearDown frees the patcher.
    p->p_classnamespace = _sym_box;
    // With no defaults object there is no overridden prototype.
    t_symbol *name = gensym("testuibox");
    // The patcher has no defaults object, so the method answers null.
    EXPECT_FALSE(object_method(p, gensym("getoverriddenprototype"), &name));
}

} // namespace

}  // namespace jpatcher_create_test
#undef M
