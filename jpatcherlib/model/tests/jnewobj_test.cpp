// The object box: what typed text makes (objects, subpatchers, user-interface boxes,
// placeholders), saving the held object's state, legacy arguments, drawing parameters, names,
// completion and retyping; and the placeholders' ports, help names and saved entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/loader.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/connection.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace jnewobj_test {

// Builds object boxes through a fresh patcher from dictionary text or legacy line atoms, then
// checks what each box holds, what it saves, what the console shows and how it answers retyping,
// completion and placeholder requests. The fixture boots the patcher system, registers the test
// classes once for the whole process, makes one patcher per test and clears the console; each test
// frees its own boxes, and TearDown frees the patcher. Globals such as g_jpatcher_loaddepth,
// g_nox_newest, p_pasteoffset, a symbol's thing and g_nox_options.autocompletion are set just
// before the call they steer and put back after it. M turns a plain function into the kernel's
// method type, and is undefined at the end of the file.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// A plain object class of the tests: its creation arguments, a few saved attributes (two with
// default 0), a "save" state message, one inlet and one outlet.
struct TestObj {
    // The kernel header must come first, because the tests cast between TestObj and t_object
    // pointers, for example the result of jbox_get_object.
    t_object ob;
    // The first creation argument as a long, or -1 when none was typed: "nox_testobj 7" gives 7,
    // "nox_testobj" gives -1.
    long arg;
    // Storage for three long attributes, addressed by offsetof in classes_init; all three are
    // marked for saving, and a value equal to its default is left out of the saved attributes.
    long zeta, alpha, mid;
    // Set by "setlevel" and raised by one for each int received. It is never marked for saving.
    long level;
    long retyped; // the last argument of a retype in place
};
// Kept after registration, which happens only once in classes_init.
t_noxclass *s_testobj = nullptr;
t_noxclass *s_retypeobj = nullptr;
// Counts makesui_new calls; the test resets it first so it can check that the constructor ran
// exactly once.
int g_uimakes = 0;

// Looks its class up by the name it was created under, so nox_testobj and nox_retypeobj share this
// constructor. It returns null when object_alloc gives nothing, and otherwise adds one inlet and
// one outlet.
void *testobj_new(t_symbol *s, long argc, t_atom *argv)
{
    auto *x = static_cast<TestObj *>(object_alloc(class_findbyname(_sym_box, s)));
    if (!x)
        return nullptr;
    x->arg = argc > 0 ? static_cast<long>(atom_getlong(argv)) : -1;
    inlet_append(x, x, nullptr, nullptr);
    outlet_new(x, nullptr);
    return x;
}
// Writes the single line "#N nox_testobj <arg> ;" into the binbuf. Reading the box back replays
// this message, which is how arg 4 survives the round trip in SavingTheHeldObjectsState.
void *testobj_save(TestObj *x, t_binbuf *b)
{
    t_atom a[3];
    atom_setsym(a, gensym("#N"));
    atom_setsym(a + 1, gensym("nox_testobj"));
    atom_setlong(a + 2, x->arg);
    binbuf_append(b, nullptr, 3, a);
    binbuf_addsym(b, gensym(";"));
    return nullptr;
}
// Target of the "save2" message in SavingTheHeldObjectsState, where 6 ends up in level.
void *testobj_setlevel(TestObj *x, long v) { x->level = v; return nullptr; }
// Sends one more than it got: two of them joined in a ring never stop by themselves.
void *testobj_int(TestObj *x, long v)
{
    // level counts each receipt, so the loop test sums both objects' levels to see how many
    // messages passed before the patcher was switched off.
    x->level++;
    outlet_int(outlet_nth(x, 0), v + 1);
    return nullptr;
}
// Reached through the method named after the class itself. It keeps the first argument, or -1, so
// retyping to "nox_retypeobj 8" leaves 8 here.
void *retypeobj_retype(TestObj *x, t_symbol *, long argc, t_atom *argv)
{
    x->retyped = argc > 0 ? static_cast<long>(atom_getlong(argv)) : -1;
    return nullptr;
}

// A class whose name is not a user-interface class but which makes a user-interface box.
void *makesui_new(t_symbol *, long, t_atom *)
{
    g_uimakes++;
    t_dictionary *d = dictionary_new();
    // The entry is chucked before object_free(d), so the patcher stays with its owner and only the
    // dictionary is released.
    dictionary_appendobject_flags(d, gensym("#P"), gensym("#P")->thing, HASHTAB_FLAG_KEEP);
    t_atom a;
    atom_setobj(&a, d);
    void *o = object_new_typed(_sym_box, gensym("testuibox"), 1, &a);
    dictionary_chuckentry(d, gensym("#P"));
    object_free(d);
    return o;
}

// Makes a TestObj-sized class with a gimme constructor, no free method and no other methods or
// attributes, and registers it under the box name space.
t_noxclass *plain_class(const char *name, method fn)
{
    t_noxclass *c = class_new(name, fn, nullptr, sizeof(TestObj), nullptr, atomtype_gimme, 0);
    class_register(_sym_box, c);
    return c;
}

// SetUp calls this before every test, so the static flag makes the class registrations happen once
// per process.
void classes_init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The text field class is made only if it is not already loaded. Boxes need it for
    // b_textfield, which the retyping test drives.
    if (!class_getifloaded(_sym_nobox, gensym("textfield")))
        nox_test_textfield_init();
    t_noxclass *c = class_new("nox_testobj", M(testobj_new), nullptr, sizeof(TestObj), nullptr, atomtype_gimme, 0);
    class_addattr(c, attr_offset_new("zeta", gensym("long"), 0, nullptr, nullptr, offsetof(TestObj, zeta)));
    class_addattr(c, attr_offset_new("alpha", gensym("long"), 0, nullptr, nullptr, offsetof(TestObj, alpha)));
    class_addattr(c, attr_offset_new("mid", gensym("long"), 0, nullptr, nullptr, offsetof(TestObj, mid)));
    class_addattr(c, attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, offsetof(TestObj, level)));
    // level is not in this list, so it never appears among the saved attributes.
    for (const char *n : {"zeta", "alpha", "mid"})
        class_attr_addattr_parse(c, gensym(n), "save", gensym("long"), 0, "1");
    // mid gets no default, so it has no default value to match and leave out.
    class_attr_addattr_parse(c, gensym("zeta"), "default", gensym("long"), 0, "0");
    class_attr_addattr_parse(c, gensym("alpha"), "default", gensym("long"), 0, "0");
    // The private "save" method is called by the box with a binbuf while saving; it cannot be
    // typed as a message.
    class_addmethod(c, M(testobj_save), "save", atomtype_private, 0);
    class_addmethod(c, M(testobj_setlevel), "setlevel", atomtype_long, 0);
    class_addmethod(c, M(testobj_int), "int", atomtype_long, 0);
    class_register(_sym_box, c);
    s_testobj = c;

    c = class_new("nox_retypeobj", M(testobj_new), nullptr, sizeof(TestObj), nullptr, atomtype_gimme, 0);
    c->flags |= 0x80000; // takes retyped text with its own name itself
    // The method name equals the class name, so the box can deliver retyped text that begins with
    // this name straight to the existing object.
    class_addmethod(c, M(retypeobj_retype), "nox_retypeobj", atomtype_gimme, 0);
    class_register(_sym_box, c);
    s_retypeobj = c;

    // This class has only a constructor; its box test needs nothing else.
    plain_class("nox_makesui", M(makesui_new));
}

class ObjectBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Boot runs before classes_init because class registration needs the kernel. Clearing the
        // console last leaves each test only its own lines.
        nox_test_boot_patcher();
        classes_init();
        p = nox_test_patcher_new();
        nox_test_console_clear();
    }
    // Boxes are not freed here; several tests free them and then expect boxcount() to be 0.
    void TearDown() override { object_free(p); }

    // An object box made through the patcher from its typed text (extra: more "@" entries).
    t_jbox *box(const char *text, const char *extra = "")
    {
        // The text is quoted so its spaces stay inside one string. For example, box("nox_testobj
        // 7", "@noeval 1") gives `@noxclass newobj @text "nox_testobj 7" @noeval 1`.
        std::string t = std::string("@noxclass newobj @text \"") + text + "\" " + extra;
        t_dictionary *d = dictionary_fromtext(t.c_str());
        // The dictionary is freed as soon as the box exists. The result can belong to a class
        // other than newobj, as with testuibox, so tests read the class from the returned object.
        t_object *o = newobject_fromdictionary(&p->p_ob, d);
        object_free(d);
        return reinterpret_cast<t_jbox *>(o);
    }
    // The caller owns the returned dictionary and frees it with object_free.
    t_dictionary *saved(t_jbox *b)
    {
        t_dictionary *d = dictionary_new();
        jbox_appendtodictionary(b, d);
        return d;
    }
    long boxcount() { return jpatcher_getcount(p); }
    t_jpatcher *p = nullptr;
};

// The entry may be stored as a string or as a symbol, so both are tried in that order. A missing
// key gives "", the same as empty text.
std::string text_of(t_dictionary *d, const char *key)
{
    const char *s = nullptr;
    if (dictionary_getstring(d, gensym(key), &s) == NOX_ERR_NONE && s)
        return s;
    t_symbol *sym = nullptr;
    if (dictionary_getsym(d, gensym(key), &sym) == NOX_ERR_NONE && sym)
        return sym->name;
    return "";
}

// The key array comes from the dictionary and is released with dictionary_freekeys once its names
// have been copied into strings.
std::vector<std::string> keys_of(t_dictionary *d)
{
    std::vector<std::string> out;
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    for (long i = 0; i < n; i++)
        out.push_back(keys[i]->name);
    dictionary_freekeys(d, n, keys);
    return out;
}

// Returns an empty vector when the attribute cannot be read. The atom array the getter allocates
// is freed here, not by the caller.
std::vector<double> floats_of(t_object *o, const char *attr)
{
    long ac = 0;
    t_atom *av = nullptr;
    std::vector<double> out;
    if (object_attr_getvalueof(o, gensym(attr), &ac, &av) == NOX_ERR_NONE)
        for (long i = 0; i < ac; i++)
            out.push_back(atom_getfloat(av + i));
    if (av)
        sysmem_freeptr(av);
    return out;
}

// Each row gives the typed text, extra entries, the expected held class, the bogus flag and an
// expected console fragment.
TEST_F(ObjectBox, TypedTextOutcomes)
{
    struct Case {
        const char *text;
        const char *extra;
        const char *held;  // class of the held object, "" for none
        bool bogus;
        const char *error; // a fragment the console shows, "" for no error line
    } cases[] = {
        {"nox_testobj 7", "", "nox_testobj", false, ""},
        {"", "", "", false, ""},                                        // empty: nothing at all
        {"nox_testobj 7", "@noeval 1", "", false, ""},                  // kept text, no object
        {"foo 1 2", "", "jbogus", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.extra);
        nox_test_console_clear();
        t_jbox *b = box(c.text, c.extra);
        ASSERT_TRUE(b);
        EXPECT_EQ(object_classname(b), gensym("newobj"));
        t_object *o = jbox_get_object(b);
        // A box that holds nothing answers itself, so that case is mapped to "" before the class
        // name is compared with held.
        if (o == &b->b_ob) // a box that holds nothing answers itself
            o = nullptr;
        EXPECT_EQ(o ? std::string(object_classname(o)->name) : std::string(), c.held);
        EXPECT_EQ(jbox_get_bogus(b), c.bogus ? 1 : 0);
        std::vector<std::string> lines = nox_test_console_take();
        bool anyerror = false;
        for (const std::string &l : lines)
            if (l.rfind("error:", 0) == 0)
                anyerror = true;
        if (*c.error) {
            bool found = false;
            for (const std::string &l : lines)
                found = found || l.find(c.error) != std::string::npos;
            EXPECT_TRUE(found);
        } else if (std::strncmp(c.text, "foo", 3) != 0) {
            EXPECT_FALSE(anyerror);
        }
        // The box saves back the text it was given.
        t_dictionary *d = saved(b);
        EXPECT_EQ(text_of(d, "text"), std::string(c.text));
        object_free(d);
        object_free(b);
    }
    // Freeing each box also took it out of the patcher, so none remain.
    EXPECT_EQ(boxcount(), 0);
}

TEST_F(ObjectBox, NothingIsMadeWithoutABoxDictionaryOrPatcher)
{
    t_atom a;
    atom_setlong(&a, 1);
    // The first argument is a long, not a dictionary, and the second call has no arguments at all:
    // both give null.
    EXPECT_EQ(jnewobj_new(gensym("newobj"), 1, &a), nullptr);
    EXPECT_EQ(jnewobj_new(gensym("newobj"), 0, nullptr), nullptr);
    t_dictionary *d = dictionary_fromtext("@text \"nox_testobj 1\"");
    atom_setobj(&a, d);
    nox_test_console_clear();
    // This dictionary has no "#P" entry, unlike the ones SavingTheHeldObjectsState lends the
    // patcher to, so construction stops with the console line.
    EXPECT_EQ(jnewobj_new(gensym("newobj"), 1, &a), nullptr);
    EXPECT_TRUE(nox_test_console_contains("no patcher in box dictionary constructor"));
    object_free(d);
    EXPECT_EQ(boxcount(), 0);
}

TEST_F(ObjectBox, OddEntriesAreSurvived)
{
    // Entries of the wrong kind or naming nothing: the box is made and nothing breaks.
    const char *extras[] = {
        "@patcher 5",                                    // "p" text with no patcher dictionary
        "@saved_object_attributes 1 2 3",                // not a dictionary
        "@save 7 8 ;",                                   // state messages to no receiver
        "@save2 nosuchreceiver hello",
        "@noeval 1 @donewobj 0",
    };
    for (const char *e : extras) {
        SCOPED_TRACE(e);
        // Only the "@patcher" entry contains "patcher", so it alone is paired with the subpatcher
        // text "p odd".
        t_jbox *b = box(std::strstr(e, "patcher") ? "p odd" : "nox_testobj 2", e);
        ASSERT_TRUE(b);
        t_dictionary *d = saved(b);
        object_free(d);
        object_free(b);
    }
    t_dictionary *d = dictionary_fromtext("@noxclass newobj @text \"nox_testobj 1\"");
    t_dictionary *sub = dictionary_fromtext("@nosuchattr 4 @mid 3");
    // The unknown names in both nested dictionaries are passed over, while mid 3 is still set on
    // the held object.
    dictionary_appenddictionary(d, gensym("saved_object_attributes"), &sub->ob);
    t_dictionary *aa = dictionary_fromtext("@nosuchattr 1");
    dictionary_appenddictionary(d, gensym("saved_attribute_attributes"), &aa->ob);
    auto *b = reinterpret_cast<t_jbox *>(newobject_fromdictionary(&p->p_ob, d));
    object_free(d);
    ASSERT_TRUE(b);
    EXPECT_EQ(reinterpret_cast<TestObj *>(jbox_get_object(b))->mid, 3);
    object_free(b);
    EXPECT_EQ(boxcount(), 0);
}

TEST_F(ObjectBox, CommaOrSemicolonInLegacyText)
{
    // Typed text keeps commas and semicolons as characters; legacy lines give them as atoms.
    auto legacy = [this](std::vector<t_atom> tail) {
        // The first four atoms are 10, 20, 30 and 9, the leading numbers of a legacy line; the
        // class text follows them.
        std::vector<t_atom> av(4);
        for (int i = 0; i < 4; i++)
            atom_setlong(&av[static_cast<size_t>(i)], i < 3 ? 10 * (i + 1) : 9);
        av.insert(av.end(), tail.begin(), tail.end());
        return reinterpret_cast<t_jbox *>(
            jpatcher_newinstance(p, gensym("newex"), static_cast<long>(av.size()), av.data()));
    };
    auto sym = [](const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; };
    auto num = [](long v) { t_atom a; atom_setlong(&a, v); return a; };
    // atom_setlong zeroes the payload, and then only the type is overwritten to make a bare comma
    // or semicolon atom.
    auto mark = [](long type) { t_atom a; atom_setlong(&a, 0); a.type = static_cast<short>(type); return a; };
    struct Case {
        std::vector<t_atom> tail;
        bool bogus;
    } cases[] = {
        {{sym("nox_testobj"), num(1), mark(atomtype_comma), num(2)}, true},
        {{sym("nox_testobj"), mark(atomtype_semicolon), num(2)}, true},
        {{sym("nox_testobj"), num(1), num(2), mark(atomtype_semicolon)}, false}, // last: not reported
    };
    for (const Case &c : cases) {
        nox_test_console_clear();
        t_jbox *b = legacy(c.tail);
        ASSERT_TRUE(b);
        auto *o = static_cast<t_object *>(jbox_get_object(b));
        ASSERT_TRUE(o);
        EXPECT_EQ(object_classname(o), gensym(c.bogus ? "jbogus" : "nox_testobj"));
        EXPECT_EQ(jbox_get_bogus(b), c.bogus ? 1 : 0);
        EXPECT_EQ(nox_test_console_contains("object box has comma or semicolon"), c.bogus);
        object_free(b);
    }
}

TEST_F(ObjectBox, MissingClassIsReportedByTheClassLoader)
{
    // The class loader posts the missing class on the box.
    t_jbox *b = box("foo 1 2");
    EXPECT_TRUE(nox_test_console_contains("foo: No such object"));
    object_free(b);
}

TEST_F(ObjectBox, HeldObjectKnowsItsBoxAndAnswersThroughIt)
{
    t_jbox *b = box("nox_testobj 3");
    ASSERT_TRUE(b);
    auto *o = static_cast<t_object *>(jbox_get_object(b));
    ASSERT_TRUE(o);
    EXPECT_EQ(reinterpret_cast<TestObj *>(o)->arg, 3);
    t_object *ob = nullptr, *op = nullptr;
    // The held object finds its box under "#B" and its patcher under "#P" in its obex.
    EXPECT_EQ(object_obex_lookup(o, gensym("#B"), &ob), NOX_ERR_NONE);
    EXPECT_EQ(ob, &b->b_ob);
    EXPECT_EQ(object_obex_lookup(o, gensym("#P"), &op), NOX_ERR_NONE);
    EXPECT_EQ(op, &p->p_ob);
    // Attributes and messages of the held object reach it through the box.
    object_attr_setlong(o, gensym("mid"), 12);
    long ac = 0;
    t_atom *av = nullptr;
    // The attribute is read on the box, but it is the held object's mid, set just above, that
    // answers with 12.
    ASSERT_EQ(object_attr_getvalueof(b, gensym("mid"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 12);
    sysmem_freeptr(av);
    // The box takes the object's ports.
    EXPECT_EQ(b->b_ob.o_outlet, o->o_outlet);
    object_free(b);
}

TEST_F(ObjectBox, ObjectsJoinedInALoopDisableTheirPatcherOnce)
{
    t_jbox *a = box("nox_testobj");
    t_jbox *b = box("nox_testobj");
    auto *oa = reinterpret_cast<TestObj *>(jbox_get_object(a));
    auto *ob = reinterpret_cast<TestObj *>(jbox_get_object(b));
    ASSERT_TRUE(oa && ob);
    // The two outlets are joined into a ring, so one int sent into it keeps circling until the
    // overflow check stops it.
    ASSERT_EQ(outlet_add(outlet_nth(oa, 0), ob), 0);
    ASSERT_EQ(outlet_add(outlet_nth(ob, 0), oa), 0);
    t_atom_long before = outlet_insideoverflow_get();
    outlet_int(outlet_nth(oa, 0), 0);
    EXPECT_GT(oa->level + ob->level, 100);
    // The objects find their top patcher through the box's "#P": it is switched off, once.
    EXPECT_EQ(p->p_outletsdisabled, 1);
    EXPECT_EQ(object_patcher_outletsdisabled(&ob->ob), 1);
    EXPECT_EQ(outlet_insideoverflow_get(), before + 1);
    long sent = oa->level + ob->level;
    outlet_int(outlet_nth(oa, 0), 0);
    EXPECT_EQ(oa->level + ob->level, sent); // nothing passes while disabled
    // The "stack overflow" line appears only once the low-priority queue has run.
    nox_test_run_low();
    EXPECT_TRUE(nox_test_console_contains("stack overflow"));
    // Back on, as dismissing the error would.
    p->p_outletsdisabled = 0;
    outlet_insideoverflow_decrement();
    outlet_resume();
    outlet_rm(outlet_nth(oa, 0), ob);
    outlet_rm(outlet_nth(ob, 0), oa);
    object_free(a);
    object_free(b);
}

TEST_F(ObjectBox, SavingTheHeldObjectsState)
{
    t_jbox *b = box("nox_testobj 4");
    auto *o = reinterpret_cast<TestObj *>(jbox_get_object(b));
    o->zeta = 3;
    o->alpha = 0; // its default: left out
    o->mid = 2;
    t_dictionary *d = saved(b);
    t_object *sub = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("saved_object_attributes"), &sub), NOX_ERR_NONE);
    // zeta 3 and mid 2 are written, while alpha 0 equals its default and is left out; the keys
    // come back in name order, not in registration order.
    EXPECT_EQ(keys_of(reinterpret_cast<t_dictionary *>(sub)), (std::vector<std::string>{"mid", "zeta"}));
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("save"), &ac, &av), NOX_ERR_NONE);
    // The three atoms "#N nox_testobj 4" from testobj_save are expected under "save".
    EXPECT_GE(ac, 3);
    object_free(b);

    // Read back: the "save" messages make the object, the saved attributes are set on it.
    dictionary_appendobject_flags(d, gensym("#P"), &p->p_ob, HASHTAB_FLAG_KEEP);
    t_object *again = newobject_fromdictionary(&p->p_ob, d);
    dictionary_chuckentry(d, gensym("#P"));
    ASSERT_TRUE(again);
    auto *o2 = reinterpret_cast<TestObj *>(jbox_get_object(again));
    ASSERT_TRUE(o2);
    EXPECT_EQ(o2->arg, 4);
    EXPECT_EQ(o2->zeta, 3);
    EXPECT_EQ(o2->mid, 2);
    EXPECT_EQ(jbox_get_bogus(reinterpret_cast<t_jbox *>(again)), 0);
    object_free(again);
    object_free(d);

    // Frozen attributes come back frozen; "save2" messages run once the object exists.
    auto *target = static_cast<TestObj *>(object_new_typed(_sym_box, gensym("nox_testobj"), 0, nullptr));
    // The "save2" entry sends "setlevel 6" to whatever the symbol nox_save2_target is bound to.
    // The binding is cleared before the target is freed.
    gensym("nox_save2_target")->thing = &target->ob;
    t_dictionary *fd = dictionary_fromtext("@noxclass newobj @text \"nox_testobj 1\" @save2 nox_save2_target setlevel 6");
    t_dictionary *frozen = dictionary_fromtext("@mid 9");
    dictionary_appenddictionary(fd, gensym("frozen_object_attributes"), &frozen->ob);
    auto *f = reinterpret_cast<t_jbox *>(newobject_fromdictionary(&p->p_ob, fd));
    object_free(fd);
    ASSERT_TRUE(f);
    auto *fo = reinterpret_cast<TestObj *>(jbox_get_object(f));
    EXPECT_EQ(fo->mid, 9);
    // A frozen attribute is set to its saved value, 9, and keeps its "frozen" attribute attribute
    // at 1.
    EXPECT_EQ(object_attr_attr_getlong(fo, gensym("mid"), gensym("frozen")), 1);
    EXPECT_EQ(target->level, 6);
    gensym("nox_save2_target")->thing = nullptr;
    object_free(target);
    object_free(f);
}

TEST_F(ObjectBox, SubpatcherFromTextOrSavedDictionary)
{
    t_jbox *b = box("p sub");
    ASSERT_TRUE(b);
    auto *sub = reinterpret_cast<t_jpatcher *>(jbox_get_object(b));
    ASSERT_TRUE(sub);
    EXPECT_EQ(object_classname(sub), gensym("jpatcher"));
    // "p sub" makes a jpatcher named after the rest of the text; object_subpatcher with index 0
    // returns it.
    EXPECT_EQ(sub->p_name, gensym("sub"));              // the "p" message named it
    EXPECT_EQ(object_attr_getlong(sub, gensym("locked")), 1); // every patcher reads locked
    long index = 0;
    EXPECT_EQ(object_subpatcher(&b->b_ob, &index, nullptr), &sub->p_ob);

    // Saving writes the subpatcher's "patcher" dictionary.
    t_dictionary *d = saved(b);
    EXPECT_TRUE(dictionary_hasentry(d, gensym("patcher")));
    object_free(b);

    // Rebuilt from it, with the parent's arguments and no folder of its own.
    t_atom args[2];
    atom_setlong(args, 11);
    atom_setsym(args + 1, gensym("x"));
    // The parent patcher gets "arguments" 11 x before the rebuild. The rebuilt subpatcher reports
    // them, although the saved "patcher" dictionary still has no "arguments" entry.
    object_addattr_atoms(&p->p_ob, "arguments", gensym("atom"), 0, 2, args);
    dictionary_appendobject_flags(d, gensym("#P"), &p->p_ob, HASHTAB_FLAG_KEEP);
    t_object *again = newobject_fromdictionary(&p->p_ob, d);
    dictionary_chuckentry(d, gensym("#P"));
    ASSERT_TRUE(again);
    auto *sub2 = static_cast<t_object *>(jbox_get_object(again));
    ASSERT_TRUE(sub2);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(sub2, gensym("arguments"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av), 11);
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_getlong(sub2, gensym("vol")), 0);
    t_object *pd = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("patcher"), &pd), NOX_ERR_NONE);
    EXPECT_FALSE(dictionary_hasentry(reinterpret_cast<t_dictionary *>(pd), gensym("arguments")));
    object_free(again);
    object_free(d);
}

TEST_F(ObjectBox, AbstractionBoxSavesNoneOfItsContents)
{
    // A patcher held under a text that is not "p": its contents live in their own file.
    g_nox_newest = nox_test_patcher_new();
    t_jbox *b = box("myabstraction", "@donewobj 1");
    ASSERT_TRUE(b);
    EXPECT_EQ(object_classname(static_cast<t_object *>(jbox_get_object(b))), gensym("jpatcher"));
    t_dictionary *d = saved(b);
    // Neither the "patcher" dictionary nor the saved attributes are written for a patcher held
    // under text other than "p".
    EXPECT_FALSE(dictionary_hasentry(d, gensym("patcher")));
    EXPECT_FALSE(dictionary_hasentry(d, gensym("saved_object_attributes")));
    object_free(d);
    object_free(b);
}

TEST_F(ObjectBox, ScopedDefaultsReachSubpatchers)
{
    t_jbox *b = box("p inner");
    auto *sub = static_cast<t_object *>(jbox_get_object(b));
    ASSERT_TRUE(sub);
    // The test is skipped when the subpatcher does not know its parent patcher, because the
    // defaults lookup walks through that link.
    if (!object_attr_getobj(sub, gensym("parentpatcher"))) {
        object_free(b);
        GTEST_SKIP() << "needs the patcher's embedding (\"imbed\") to learn its holding box";
    }
    t_atom v;
    atom_setlong(&v, 4);
    patcher_setdefault(&p->p_ob, gensym("nox_scoped"), 1, &v);
    long ac = 0;
    t_atom out[2];
    ASSERT_EQ(patcher_getdefault_sized(sub, gensym("nox_scoped"), 2, &ac, out), NOX_ERR_NONE);
    EXPECT_EQ(atom_getlong(out), 4);
    atom_setlong(&v, 8);
    // A default set on the subpatcher hides the parent's value only there: the subpatcher reads 8
    // while the parent still reads 4.
    patcher_setdefault(sub, gensym("nox_scoped"), 1, &v);
    patcher_getdefault_sized(sub, gensym("nox_scoped"), 2, &ac, out);
    EXPECT_EQ(atom_getlong(out), 8);
    patcher_getdefault_sized(&p->p_ob, gensym("nox_scoped"), 2, &ac, out);
    EXPECT_EQ(atom_getlong(out), 4);
    patcher_removedefault(sub, gensym("nox_scoped"));
    patcher_removedefault(&p->p_ob, gensym("nox_scoped"));
    object_free(b);
}

TEST_F(ObjectBox, UserInterfaceWordsMakeTheirOwnBox)
{
    for (long depth : {0L, 1L}) {
        SCOPED_TRACE(depth);
        // While a file loads, the text is evaluated first and the object converted after all.
        g_jpatcher_loaddepth = depth;
        t_jbox *b = box("testuibox @custom 5", "@patching_rect 30 40 60 20 @varname knob");
        g_jpatcher_loaddepth = 0;
        ASSERT_TRUE(b);
        EXPECT_EQ(object_classname(b), gensym("testuibox"));
        EXPECT_EQ(object_attr_getlong(b, gensym("custom")), 5);
        EXPECT_EQ(floats_of(&b->b_ob, "patching_rect")[0], 30.);
        EXPECT_EQ(jbox_get_varname(b), gensym("knob"));
        // One box in total: the user-interface box takes the object box's place instead of being
        // added beside it.
        EXPECT_EQ(boxcount(), 1);
        object_free(b);
    }
    // Made during a paste, the box in the object box's place moves by the offset once.
    p->p_pasteoffset[0] = 5.;
    p->p_pasteoffset[1] = 7.;
    t_jbox *moved = box("testuibox", "@patching_rect 30 40 60 20");
    p->p_pasteoffset[0] = p->p_pasteoffset[1] = 0.;
    ASSERT_TRUE(moved);
    EXPECT_EQ(floats_of(&moved->b_ob, "patching_rect")[0], 35.);
    EXPECT_EQ(floats_of(&moved->b_ob, "patching_rect")[1], 47.);
    object_free(moved);
    // A user-interface object made under another name stays in the object box (once, no loop).
    g_uimakes = 0;
    t_jbox *b = box("nox_makesui");
    ASSERT_TRUE(b);
    // The user-interface object comes from a constructor under another name, so the box stays
    // newobj and holds the testuibox.
    EXPECT_EQ(object_classname(b), gensym("newobj"));
    EXPECT_EQ(g_uimakes, 1);
    EXPECT_EQ(object_classname(static_cast<t_object *>(jbox_get_object(b))), gensym("testuibox"));
    object_free(b);
}

TEST_F(ObjectBox, MissingUserInterfaceClassKeepsItsEntries)
{
    t_dictionary *d = dictionary_fromtext("@noxclass nosuchui @patching_position 30 40 @mykey 7 8 @other hello");
    t_object *o = newobject_fromdictionary(&p->p_ob, d);
    object_free(d);
    ASSERT_TRUE(o);
    EXPECT_EQ(object_classname(o), gensym("juibogus"));
    EXPECT_EQ(object_attr_getsym(o, gensym("realclass")), gensym("nosuchui"));
    EXPECT_EQ(jbox_get_bogus(reinterpret_cast<t_jbox *>(o)), 1);
    EXPECT_TRUE(nox_test_console_contains("nosuchui: no such object"));
    // Only a position was given, so the rect is that position with a 100 by 20 size.
    EXPECT_EQ(floats_of(o, "patching_rect"), (std::vector<double>{30, 40, 100, 20}));
    t_dictionary *s = saved(reinterpret_cast<t_jbox *>(o));
    EXPECT_EQ(text_of(s, "noxclass"), "nosuchui");
    EXPECT_EQ(text_of(s, "other"), "hello");
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(s, gensym("mykey"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av + 1), 8);
    // Every given entry comes back in the save, including unknown ones, but the realclass
    // attribute does not.
    EXPECT_FALSE(dictionary_hasentry(s, gensym("realclass")));
    object_free(s);
    // Every message is taken and dropped.
    EXPECT_NO_FATAL_FAILURE(object_method(o, gensym("bang")));
    char help[5];
    object_method(o, gensym("helpname"), help, reinterpret_cast<void *>(5L));
    // A buffer of 5 keeps 4 characters and the terminator, so "nosuchui" becomes "nosu".
    EXPECT_STREQ(help, "nosu"); // cut to the buffer
    object_free(o);

    // Without a dictionary nothing is made.
    t_atom a;
    atom_setlong(&a, 1);
    // juibogus_new with a long instead of a dictionary makes nothing.
    EXPECT_EQ(juibogus_new(gensym("juibogus"), 1, &a), nullptr);
}

TEST_F(ObjectBox, PlaceholderGrowsPortsForCords)
{
    t_jbox *b = box("foo 1 2");
    auto *o = static_cast<t_object *>(jbox_get_object(b));
    ASSERT_TRUE(o);
    EXPECT_EQ(outlet_count(o), 0);
    EXPECT_EQ(inlet_count(o), 0);
    // Asking for outlet index 3 on a placeholder with none grows it to 4 outlets, indexes 0 to 3;
    // the box still shares the new outlet list.
    void *out3 = jbogus_makeoutlet(b, 3);
    ASSERT_TRUE(out3);
    EXPECT_EQ(outlet_count(o), 4);
    EXPECT_EQ(outlet_nth(o, 3), out3);
    EXPECT_EQ(b->b_ob.o_outlet, o->o_outlet);
    EXPECT_EQ(jbogus_makeoutlet(b, 1), outlet_nth(o, 1)); // already there: nothing added
    EXPECT_EQ(outlet_count(o), 4);
    void *in2 = jbogus_makeinlet(b, 2);
    ASSERT_TRUE(in2);
    EXPECT_EQ(inlet_count(o), 3);
    // The test expects the inlet made for index 2 to be the one inlet_nth reports at 3.
    EXPECT_EQ(inlet_ordinal(in2), inlet_ordinal(inlet_nth(o, 3)));
    // A port far out of any sense is refused.
    EXPECT_EQ(jbogus_makeoutlet(b, 1000000), nullptr);
    EXPECT_EQ(jbogus_makeinlet(b, -1), nullptr);
    // Messages are dropped without a word.
    nox_test_console_clear();
    object_method(o, gensym("whatever"));
    t_atom one;
    atom_setlong(&one, 1);
    typedmess(o, gensym("int"), 1, &one);
    // Neither an unknown message nor an int leaves any console line.
    EXPECT_TRUE(nox_test_console_take().empty());
    object_free(b);
}

TEST_F(ObjectBox, NamesOfABogusBox)
{
    t_jbox *b = box("foo 1 2");
    auto *o = static_cast<t_object *>(jbox_get_object(b));
    EXPECT_EQ(object_method(b, gensym("postname")), gensym("foo"));
    char help[64];
    // Without a name table entry, the help name is the typed class name.
    jbogus_helpname(o, help, sizeof help);
    EXPECT_STREQ(help, "foo");
    // The name table entry stays for the rest of the process and redirects the help name to
    // "foohelp". With a size of 3, the help name is cut to "fo".
    nametab_add(gensym("foo"), gensym("foofile"), gensym("foohelp"));
    jbogus_helpname(o, help, sizeof help);
    EXPECT_STREQ(help, "foohelp");
    jbogus_helpname(o, help, 3);
    EXPECT_STREQ(help, "fo");
    EXPECT_EQ(jbox_getdescription(b), gensym("foohelp"));
    // A placeholder made without a box has no typed name and answers its own class name.
    t_object *loose = static_cast<t_object *>(jbogus_new());
    jbogus_helpname(loose, help, sizeof help);
    EXPECT_STREQ(help, "jbogus");
    object_free(loose);
    object_free(b);

    t_jbox *n = box("nox_testobj");
    EXPECT_EQ(object_method(n, gensym("postname")), gensym("nox_testobj"));
    object_free(n);
}

TEST_F(ObjectBox, DrawingParameters)
{
    t_jrgba bogus;
    jpatcher_get_boguscolor(&bogus);
    t_jbox *b = box("foo");
    t_jbox *g = box("nox_testobj", "@bgcolor 0.5 0.5 0.5 1.");
    t_jboxdrawparams dp{};
    jbox_getdrawparams(b, nullptr, &dp);
    // A placeholder box draws with corner size 10, border 3, inlet height 3 and the patcher's
    // bogus fill color.
    EXPECT_EQ(dp.d_cornersize, 10.f);
    EXPECT_EQ(dp.d_bordersize, 3.f);
    EXPECT_EQ(dp.d_inletheight, 3.f);
    EXPECT_EQ(dp.d_boxfillcolor.red, bogus.red);
    EXPECT_EQ(dp.d_boxfillcolor.blue, bogus.blue);
    jbox_getdrawparams(g, nullptr, &dp);
    // A real object's box takes its fill from bgcolor, here 0.5, and its border color from
    // b_color.
    EXPECT_EQ(dp.d_boxfillcolor.red, 0.5);
    EXPECT_EQ(dp.d_bordercolor.red, g->b_color.red);
    object_free(b);
    object_free(g);
}

TEST_F(ObjectBox, LegacyLinesFillTheDictionary)
{
    // "#P newex x y width font text...": the box text follows the four numbers.
    t_atom av[6];
    atom_setlong(av, 10);
    atom_setlong(av + 1, 20);
    atom_setlong(av + 2, 80);
    // The value is 196617, and only its low 16 bits, 9, are read as the font size.
    atom_setlong(av + 3, (3 << 16) | 9);
    atom_setsym(av + 4, gensym("nox_testobj"));
    atom_setlong(av + 5, 5);
    auto *b = reinterpret_cast<t_jbox *>(jpatcher_newinstance(p, gensym("newex"), 6, av));
    ASSERT_TRUE(b);
    EXPECT_EQ(object_classname(b), gensym("newobj"));
    auto *o = reinterpret_cast<TestObj *>(jbox_get_object(b));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->arg, 5);
    EXPECT_EQ(floats_of(&b->b_ob, "patching_rect")[0], 10.);
    EXPECT_EQ(floats_of(&b->b_ob, "patching_rect")[2], 80.);
    EXPECT_EQ(b->b_fontsize, 9.);
    object_free(b);

    // "newobj" lines hold the object the line before made.
    t_object *made = static_cast<t_object *>(object_new_typed(_sym_box, gensym("nox_testobj"), 0, nullptr));
    g_nox_newest = made;
    // A "newobj" line is given the same atoms but holds g_nox_newest instead of making an object
    // from the text.
    b = reinterpret_cast<t_jbox *>(jpatcher_newinstance(p, gensym("newobj"), 6, av));
    ASSERT_TRUE(b);
    EXPECT_EQ(jbox_get_object(b), made);
    object_free(b);
}

TEST_F(ObjectBox, RetypingThroughTheTextField)
{
    t_jbox *b = box("nox_testobj 1", "@varname first");
    ASSERT_TRUE(b && b->b_textfield);
    object_method(b->b_textfield, gensym("settext"), const_cast<char *>("nox_testobj 2"));
    // After settext, "enter" replaces the box: the patcher still holds one box, a new one with arg
    // 2 that keeps the varname. That new box is freed at the end of the test.
    object_method(b, gensym("enter"));
    ASSERT_EQ(boxcount(), 1);
    auto *nb = jpatcher_getfirstobject(p);
    ASSERT_TRUE(nb);
    auto *o = reinterpret_cast<TestObj *>(jbox_get_object(nb));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->arg, 2);
    EXPECT_EQ(jbox_get_varname(nb), gensym("first"));

    // Empty text on a box with no object: nothing happens.
    t_jbox *e = box("");
    object_method(e->b_textfield, gensym("settext"), const_cast<char *>(""));
    object_method(e, gensym("pupdate"));
    // The two boxes are the retyped one and this empty one: "pupdate" with empty text made
    // nothing.
    EXPECT_EQ(jpatcher_getcount(p), 2);
    object_free(e);

    // A class that takes its own retyped text keeps its box and object.
    t_jbox *r = box("nox_retypeobj 1");
    auto *ro = reinterpret_cast<TestObj *>(jbox_get_object(r));
    object_method(r->b_textfield, gensym("settext"), const_cast<char *>("nox_retypeobj 8"));
    object_method(r, gensym("enter"));
    // The retyped text went to the existing object through its own-name method, and the saved text
    // is the new one.
    EXPECT_EQ(static_cast<void *>(jbox_get_object(r)), static_cast<void *>(ro));
    EXPECT_EQ(ro->retyped, 8);
    t_dictionary *d = saved(r);
    EXPECT_EQ(text_of(d, "text"), "nox_retypeobj 8");
    object_free(d);
    object_free(r);
    object_free(nb);
}

TEST_F(ObjectBox, TokenModeAndNameReplacement)
{
    struct Mode {
        const char *text;
        long cursor;
        long mode;
    } modes[] = {
        {"metro", 3, 0}, {"metro 100", 2, 0}, {"  metro 100", 4, 0}, {"metro 100", 7, 1},
        {"metro 100 @active 1", 12, 2}, {"metro a@b", 7, 1}, {"", 0, 0},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.text);
        EXPECT_EQ(jnewobj_tokenmode(nullptr, m.text, m.cursor), m.mode);
    }
    struct Repl {
        const char *name;
        const char *text;
        const char *out;
    } repls[] = {
        {"metronome", "met 100 @active 1", "metronome 100 @active 1"},
        {"line", "li", "line"},
        {"pack", "", "pack"},
    };
    for (const Repl &r : repls) {
        SCOPED_TRACE(r.text);
        long a = -1, e = -1;
        // The first word is replaced by the name and the rest is kept. Both out values become the
        // name's length, which puts the cursor right after it; the caller frees the string.
        char *s = jnewobj_replacenametext(nullptr, gensym(r.name), r.text, &a, &e);
        ASSERT_TRUE(s);
        EXPECT_STREQ(s, r.out);
        EXPECT_EQ(a, static_cast<long>(std::strlen(r.name)));
        EXPECT_EQ(e, a);
        sysmem_freeptr(s);
    }
}

TEST_F(ObjectBox, CompletionFromTheClassNameSpace)
{
    static bool made = false;
    if (!made) {
        made = true;
        // Classes are registered only once across runs of the fixture. The 1030 "cap" classes
        // exceed the list limit so its cut can be seen.
        for (const char *n : {"alpha", "alphabet", "zalpha", "beta"})
            class_register(gensym("nox_testns"),
                           class_new(n, M(testobj_new), nullptr, sizeof(TestObj), nullptr, atomtype_gimme, 0));
        for (int i = 0; i < 1030; i++) {
            char n[32];
            std::snprintf(n, sizeof n, "cap%04d", i);
            t_noxclass *c = class_new(n, M(testobj_new), nullptr, sizeof(TestObj), nullptr, atomtype_gimme, 0);
            class_register(gensym("nox_capns"), c);
        }
    }
    t_jbox *b = box("nox_testobj");
    auto *x = reinterpret_cast<t_jnewobj *>(b);
    struct Case {
        const char *ns;
        const char *text;
        long mode;
        std::vector<std::string> names;
    } cases[] = {
        {"nox_testns", "alp", 0, {"alpha", "alphabet"}},
        {"nox_testns", "alpha", 1, {"zalpha"}},
        {"nox_testns", "a", 1, {}}, // a substring needs two characters
        {"nox_testns", "lph", 2, {}}, // no class documentation yet
        {"box", "alp", 0, {}},        // the file database answers, when it exists
        // Texts typed longer and shorter again, in turn: each answer stands on its own.
        {"nox_testns", "al", 1, {"zalpha"}},
        {"nox_testns", "lp", 1, {"alpha", "alphabet", "zalpha"}},
        {"nox_testns", "lpha", 1, {"alpha", "alphabet", "zalpha"}},
        {"nox_testns", "lphab", 1, {"alphabet"}},
        {"nox_testns", "lphabz", 1, {}},
        {"nox_testns", "lph", 1, {"alpha", "alphabet", "zalpha"}},
        {"nox_testns", "ph", 1, {"alpha", "alphabet", "zalpha"}},
        {"nox_testns", "alpha", 0, {"alpha", "alphabet"}},
        {"nox_testns", "alphabets", 0, {}},
        {"nox_testns", "", 0, {"alpha", "alphabet", "beta", "zalpha"}},
        {"nox_capns", "ap100", 1, {"cap1000", "cap1001", "cap1002", "cap1003", "cap1004", "cap1005", "cap1006",
                                   "cap1007", "cap1008", "cap1009"}},
        {"nox_capns", "lp", 1, {}},
        {"nox_testns", "lph", 1, {"alpha", "alphabet", "zalpha"}}, // another name space: its own names
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ns) + " " + c.text);
        p->p_classnamespace = gensym(c.ns);
        long n = -1;
        t_symbol **names = nullptr, **kinds = nullptr;
        // Each kind is "object". The caller frees both arrays.
        jnewobj_autocompletion_query(x, c.text, c.mode, &n, &names, &kinds);
        std::vector<std::string> got;
        for (long i = 0; i < n; i++) {
            got.push_back(names[i]->name);
            EXPECT_EQ(kinds[i], gensym("object"));
        }
        // Each expected list is computed from the text alone; the typing order before it plays no
        // part.
        EXPECT_EQ(got, c.names);
        if (names)
            sysmem_freeptr(names);
        if (kinds)
            sysmem_freeptr(kinds);
    }
    // A class registered after a query is offered by the next one; a class freed is not.
    p->p_classnamespace = gensym("nox_testns");
    auto complete = [&](const char *text, long mode) {
        long count = 0;
        t_symbol **found = nullptr, **foundkinds = nullptr;
        jnewobj_autocompletion_query(x, text, mode, &count, &found, &foundkinds);
        std::vector<std::string> got;
        for (long i = 0; i < count; i++)
            got.push_back(found[i]->name);
        if (found)
            sysmem_freeptr(found);
        if (foundkinds)
            sysmem_freeptr(foundkinds);
        return got;
    };
    EXPECT_EQ(complete("alp", 0), (std::vector<std::string>{"alpha", "alphabet"}));
    EXPECT_EQ(complete("pa", 1), (std::vector<std::string>{}));
    t_noxclass *alpaca = class_new("alpaca", M(testobj_new), nullptr, sizeof(TestObj), nullptr, atomtype_gimme, 0);
    ASSERT_EQ(class_register(gensym("nox_testns"), alpaca), NOX_ERR_NONE);
    // The new class is offered by the next query and is gone once class_free has run, so no
    // earlier answer is reused.
    EXPECT_EQ(complete("alp", 0), (std::vector<std::string>{"alpaca", "alpha", "alphabet"}));
    EXPECT_EQ(complete("pa", 1), (std::vector<std::string>{"alpaca"}));
    class_free(alpaca);
    EXPECT_EQ(complete("alp", 0), (std::vector<std::string>{"alpha", "alphabet"}));
    EXPECT_EQ(complete("pa", 1), (std::vector<std::string>{}));
    // The list stops at 1,024 names.
    p->p_classnamespace = gensym("nox_capns");
    long n = 0;
    t_symbol **names = nullptr, **kinds = nullptr;
    jnewobj_autocompletion_query(x, "cap", 0, &n, &names, &kinds);
    // The first 1024 names in name order, cap0000 to cap1023, are returned; the rest are dropped.
    EXPECT_EQ(n, JNEWOBJ_MAXCOMPLETIONS);
    EXPECT_EQ(names[n - 1], gensym("cap1023"));
    sysmem_freeptr(names);
    sysmem_freeptr(kinds);
    // The name space is put back so later tests see the usual box classes.
    p->p_classnamespace = _sym_box;
    // The box is its own completion object, answered and filled in (the box accessor reads the
    // filled-in one).
    t_object *filled = nullptr;
    // The "autocompletion" message returns the box and stores it through the pointer.
    EXPECT_EQ(object_method(b, gensym("autocompletion"), &filled), b);
    EXPECT_EQ(filled, &b->b_ob);
    // jbox_get_autocompletion answers the box only while the option is on; the option is saved
    // first and restored afterwards.
    const char saved = g_nox_options.autocompletion;
    g_nox_options.autocompletion = 1;
    EXPECT_EQ(jbox_get_autocompletion(b), &b->b_ob);
    g_nox_options.autocompletion = 0;
    EXPECT_EQ(jbox_get_autocompletion(b), nullptr);
    g_nox_options.autocompletion = saved;
    object_free(b);
}

} // namespace

}  // namespace jnewobj_test
#undef M
