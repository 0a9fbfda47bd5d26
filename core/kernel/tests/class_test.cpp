// Tests of class records, method lists, method objects, per-class tables, registration and
// subclassing.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace {

using nox_test::M;

// A class name no other test uses (the registry lives for the whole process).
std::string fresh(const char *tag)
{
    // The counter is shared by every call, and counter++ hands back the value before the
    // increment, so the first fresh("rec") gives "classtest_rec_0" and the next fresh call of any
    // tag gets suffix 1. Being atomic, it gives distinct suffixes even if callers run at once.
    static std::atomic<int> counter{0};
    return std::string("classtest_") + tag + "_" + std::to_string(counter++);
}

// Instance layout for most classes here. The t_object header comes first, so a Small pointer can
// be passed as a t_object pointer. The value field gives obexoffset a nonzero offset to test and,
// in the box-registration test, indexes g_styles.
struct Small {
    t_object ob;
    t_atom_long value;
};

// Two distinct functions whose addresses tell which one a table entry holds after an add or a
// replacement; none of these tests relies on what they return.
void *noop(void *) { return nullptr; }
void *noop2(void *) { return (void *)2; }

// SetUp boots the test kernel and empties the captured console, so each test's console checks see
// only the output of its own calls.
class ClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
    }
    // Class records made by a test are freed at its end unless registered.
    std::vector<t_noxclass *> owned;
    // Only records a test pushed onto owned are freed. Tests push records they never registered,
    // or whose registration was refused. Registered ones stay in the process-wide registry.
    void TearDown() override
    {
        for (t_noxclass *c : owned)
            class_free(c);
    }
    // Makes a record with no new, free or menu function and no argument codes (just the
    // terminating 0). On failure it records a test failure but still returns null, so the caller's
    // own ASSERT decides whether to stop.
    t_noxclass *make(const std::string &name, t_atom_long size = sizeof(Small))
    {
        t_noxclass *c = class_new(name.c_str(), nullptr, nullptr, size, nullptr, 0);
        EXPECT_NE(c, nullptr);
        return c;
    }
    // Starts at entry 1 because entry 0 holds the class pointer in m_sym, not a selector. It stops
    // at the null-m_sym terminator, so for a record from class_new the result begins with
    // "classname".
    static std::vector<t_symbol *> selectors(t_noxclass *c)
    {
        std::vector<t_symbol *> out;
        for (t_messlist *m = c->messlist + 1; m->m_sym; m++)
            out.push_back(m->m_sym);
        return out;
    }
};

TEST_F(ClassTest, NewRecordHasTaggedMethodListAndDefaults)
{
    std::string name = fresh("rec");
    // Arguments in order: new method noop, free method noop2, instance size 48, menu function
    // noop, and no argument codes.
    t_noxclass *c = class_new(name.c_str(), M(noop), M(noop2), 48, M(noop), 0);
    ASSERT_NE(c, nullptr);
    owned.push_back(c);
    EXPECT_EQ(c->name, gensym(name.c_str()));
    // With no separate file name given, the record's filename is the class name symbol itself.
    EXPECT_EQ(c->filename, c->name);
    EXPECT_EQ(c->size, 48);
    EXPECT_EQ(c->freemethod, M(noop2));
    EXPECT_EQ(c->menufun, M(noop));
    EXPECT_EQ(c->shortheader, 0);
    EXPECT_EQ(c->noinlet, 0);
    EXPECT_EQ(c->flags, 0);
    EXPECT_EQ(c->attributes, nullptr);
    EXPECT_EQ(c->extras, nullptr);
    EXPECT_EQ(c->obexoffset, 0);
    EXPECT_EQ(c->superclass, nullptr);

    // Entry 0: class pointer, no function, 'obex' tag; entry 1: classname; then the terminator.
    EXPECT_EQ(c->messcount, 3);
    // Expected layout: [0] class pointer, [1] "classname", [2] terminator. messcount counts all
    // three, the terminator included.
    t_messlist *ml = c->messlist;
    EXPECT_EQ((void *)ml[0].m_sym, (void *)c);
    EXPECT_EQ(ml[0].m_fun, nullptr);
    // Only the low 32 bits of the tag are compared, so the check holds whatever the upper bits of
    // a wider field contain.
    EXPECT_EQ(NOX_MESSLIST_TAG(ml + 1) & 0xffffffffu, 0x6f626578u);
    EXPECT_EQ(NOX_MESSLIST_CLASS(ml + 1), c);
    EXPECT_EQ(ml[1].m_sym, gensym("classname"));
    EXPECT_EQ(ml[1].m_fun, M(object_classname));
    EXPECT_EQ(ml[1].m_type[0], atomtype_private);
    EXPECT_EQ(ml[1].m_type[1], 0);
    EXPECT_EQ(ml[2].m_sym, nullptr);

    // The new entry is keyed by the class's own name, and its function is the new method given to
    // class_new.
    EXPECT_EQ(c->newentry->m_sym, c->name);
    EXPECT_EQ(c->newentry->m_fun, M(noop));
}

TEST_F(ClassTest, NewEntryKeepsAtMostSixCodes)
{
    struct Case {
        std::vector<int> codes; // as passed, the terminating 0 included
        std::string expected;   // the stored code bytes before the first 0
    } cases[] = {
        {{0}, ""},
        {{1, 3, 0}, "\x01\x03"},
        {{8, 0}, "\x08"},
        {{1, 2, 3, 5, 6, 7, 0}, "\x01\x02\x03\x05\x06\x07"},
        {{1, 1, 1, 1, 1, 1, 1, 1, 0}, "\x01\x01\x01\x01\x01\x01"},
    };
    for (const Case &k : cases) {
        std::vector<int> a = k.codes;
        // Pads the codes to nine values so every variadic slot below gets an int. The first 0 in
        // the case's list still ends the codes class_new reads.
        a.resize(9, 0);
        t_noxclass *c = class_new(fresh("codes").c_str(), M(noop), nullptr, sizeof(Small), nullptr, a[0],
                                  a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        ASSERT_NE(c, nullptr);
        owned.push_back(c);
        // m_type is read as a C string, so the comparison sees the stored codes up to the first
        // zero byte.
        EXPECT_EQ(std::string(c->newentry->m_type), k.expected);
        // Slots 6 and 7 stay zero even for the eight-code case: the new entry keeps at most six
        // codes, and the eight 1s come out as six.
        EXPECT_EQ(c->newentry->m_type[6], 0);
        EXPECT_EQ(c->newentry->m_type[7], 0);
    }
}

TEST_F(ClassTest, AddMethodStoresCodesAndReportsTooMany)
{
    t_noxclass *c = make(fresh("codes7"));
    owned.push_back(c);

    // Six codes pass without the warning. The following call gives seven, which is one more than
    // the new entry would keep.
    ASSERT_EQ(class_addmethod(c, M(noop), "six", 1, 2, 3, 5, 6, 7, 0), 0);
    EXPECT_FALSE(nox_test_console_contains("too many args"));

    ASSERT_EQ(class_addmethod(c, M(noop), "seven", 1, 2, 3, 4, 5, 6, 7, 0), 0);
    auto lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 1u);
    // Exactly one console line, yet the seven codes below are all stored. class_addmethod warns at
    // seven but keeps them, and slot 7 stays the zero terminator.
    EXPECT_EQ(lines[0], "bug: class_addmethod: too many args!");

    t_messlist *six = nullptr, *seven = nullptr;
    for (t_messlist *m = c->messlist + 1; m->m_sym; m++) {
        if (m->m_sym == gensym("six"))
            six = m;
        if (m->m_sym == gensym("seven"))
            seven = m;
    }
    ASSERT_NE(six, nullptr);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(std::string(six->m_type), "\x01\x02\x03\x05\x06\x07");
    EXPECT_EQ(std::string(seven->m_type), "\x01\x02\x03\x04\x05\x06\x07");
    EXPECT_EQ(seven->m_type[7], 0);
    // Five entries: [0] class, [1] classname, [2] six, [3] seven, [4] terminator.
    EXPECT_EQ(c->messcount, 5);
    EXPECT_EQ(class_addmethod(nullptr, M(noop), "x", 0), NOX_ERR_INVALID_PTR);
}

TEST_F(ClassTest, ReaddedSelectorIsReplacedInPlace)
{
    t_noxclass *c = make(fresh("replace"));
    owned.push_back(c);
    class_addmethod(c, M(noop), "alpha", atomtype_long, 0);
    class_addmethod(c, M(noop), "beta", 0);
    class_addmethod(c, M(noop), "gamma", 0);
    t_atom_long count = c->messcount;
    t_object *before = class_getmethod_object(c, gensym("alpha"));
    ASSERT_NE(before, nullptr);

    // Re-adding "alpha" with new codes and a new function must overwrite its existing slot rather
    // than append one.
    class_addmethod(c, M(noop2), "alpha", atomtype_sym, atomtype_float, 0);
    EXPECT_EQ(c->messcount, count);
    std::vector<t_symbol *> order = selectors(c);
    std::vector<t_symbol *> expected = {gensym("classname"), gensym("alpha"), gensym("beta"), gensym("gamma")};
    EXPECT_EQ(order, expected);
    // Index 2 follows [0] class pointer and [1] classname. Its codes become "\x03\x02",
    // atomtype_sym then atomtype_float, as passed in the re-add.
    t_messlist *alpha = c->messlist + 2;
    EXPECT_EQ(alpha->m_fun, M(noop2));
    EXPECT_EQ(std::string(alpha->m_type), "\x03\x02");

    // The method object made before the re-add must now report the new function, so the object
    // follows its selector's latest entry.
    t_method_object *mo = reinterpret_cast<t_method_object *>(class_getmethod_object(c, gensym("alpha")));
    ASSERT_NE(mo, nullptr);
    EXPECT_EQ(method_object_getmethod(mo), M(noop2));
    EXPECT_EQ(method_object_getname(mo), gensym("alpha"));
}

// Method objects are made when first asked for: what a caller then finds must be what making
// each at once would have given (same objects on every ask, the last function of a selector
// added twice, the table's key order, sticky settings of the time the method was added).
TEST_F(ClassTest, MethodObjectsMadeLaterMatchThoseMadeAtOnce)
{
    const char *names[] = {"alpha", "beta", "gamma", "alpha", "delta"};
    // `later` is only asked at the end; `atonce` is asked after every addition.
    t_noxclass *later = make(fresh("later"));
    t_noxclass *atonce = make(fresh("atonce"));
    owned.push_back(later);
    owned.push_back(atonce);
    for (int i = 0; i < 5; i++) {
        // Index 3 repeats "alpha" with noop2, so both classes must end with noop2 as alpha's
        // function.
        method fn = i == 3 ? M(noop2) : M(noop);
        class_addmethod(later, fn, names[i], 0);
        class_addmethod(atonce, fn, names[i], 0);
        EXPECT_NE(class_getmethod_object(atonce, gensym(names[i])), nullptr);
    }
    // Reads the per-class "methods" table kept in the class extras and copies its keys in table
    // order. The key array from hashtab_getkeys is freed here.
    auto keys = [](t_noxclass *c) {
        std::vector<t_symbol *> out;
        t_hashtab *t = static_cast<t_hashtab *>(class_extra_lookup(c, gensym("methods")));
        EXPECT_NE(t, nullptr);
        t_atom_long n = 0;
        t_symbol **k = nullptr;
        if (t)
            hashtab_getkeys(t, &n, &k);
        out.assign(k, k + n);
        if (k)
            sysmem_freeptr(k);
        return out;
    };
    EXPECT_EQ(keys(later), keys(atonce));
    // Four keys, one for each distinct selector added, with the repeated "alpha" counted once.
    // "classname" is not among them.
    EXPECT_EQ(keys(later).size(), 4u);
    t_method_object *alpha = reinterpret_cast<t_method_object *>(class_getmethod_object(later, gensym("alpha")));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(method_object_getmethod(alpha), M(noop2));
    // A second ask returns the very object of the first, so objects made on demand are kept, not
    // rebuilt.
    EXPECT_EQ(&alpha->ob, class_getmethod_object(later, gensym("alpha")));

    // Sticky method settings reach the methods added while they are set, and only those.
    t_noxclass *c = make(fresh("stickytime"));
    owned.push_back(c);
    class_addmethod(c, M(noop), "before", 0);
    t_atom one;
    atom_setlong(&one, 1);
    // A "long" attribute named "marked" with value 1. Made sticky under "sticky_method", it is
    // attached to each method added until the sticky is cleared.
    t_object *mark = attribute_new_atoms("marked", gensym("long"), 0, 1, &one);
    ASSERT_NE(mark, nullptr);
    ASSERT_EQ(class_sticky(c, gensym("sticky_method"), gensym("marked"), mark), 0);
    class_addmethod(c, M(noop), "during", 0);
    class_sticky_clear(c, gensym("sticky_method"), gensym("marked"));
    class_addmethod(c, M(noop), "after", 0);
    const struct {
        const char *selector;
        bool marked;
    } cases[] = {{"before", false}, {"during", true}, {"after", false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.selector);
        t_object *mo = class_getmethod_object(c, gensym(k.selector));
        ASSERT_NE(mo, nullptr);
        // Only the attribute's presence is checked, not its value.
        EXPECT_EQ(object_attr_get(mo, gensym("marked")) != nullptr, k.marked);
    }
}

// A registered class of many methods finds them through its cached table, also those whose
// objects were put off and one added after registration.
TEST_F(ClassTest, RegisteredClassOfManyMethodsFindsEveryOne)
{
    // Not put in owned: it is registered below and stays in the registry.
    t_noxclass *c = make(fresh("many"));
    std::vector<std::string> names;
    for (int i = 0; i < 30; i++) {
        names.push_back("m" + std::to_string(i));
        // Odd indices get noop2 and even ones noop, so a lookup returning the wrong entry shows up
        // as the wrong function.
        class_addmethod(c, i % 2 ? M(noop2) : M(noop), names.back().c_str(), 0);
    }
    ASSERT_EQ(class_register(gensym("nobox"), c), 0);
    ASSERT_NE(c->methods, nullptr);
    class_addmethod(c, M(noop2), "late", 0);
    names.push_back("late");
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        // "late" sits at index 30, which is even, so it needs its own test to expect noop2.
        method expected = i % 2 || names[i] == "late" ? M(noop2) : M(noop);
        EXPECT_EQ(class_method(c, gensym(names[i].c_str())), expected);
        t_messlist *m = class_mess(c, gensym(names[i].c_str()));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_fun, expected);
    }
    // 31 entries, one per added selector including "late". The table is marked read-only after
    // registration yet still took the later addition.
    EXPECT_EQ(hashtab_getsize(c->methods), (t_atom_long)names.size());
    EXPECT_EQ(c->methods, class_extra_lookup(c, gensym("methods")));
    EXPECT_NE(c->methods->readonly, 0);
}

TEST_F(ClassTest, MethodObjectsOnlyFlagLeavesTheListAlone)
{
    t_noxclass *c = make(fresh("moonly"));
    owned.push_back(c);
    // With this flag class_addmethod makes only the method object. The list keeps its three
    // entries, and entry 2 is still the terminator.
    c->flags |= CLASS_FLAG_METHODOBJECTSONLY;
    class_addmethod(c, M(noop), "hidden", 0);
    EXPECT_EQ(c->messcount, 3);
    EXPECT_EQ(c->messlist[2].m_sym, nullptr);
    EXPECT_NE(class_getmethod_object(c, gensym("hidden")), nullptr);
}

TEST_F(ClassTest, InstancesSurviveTheMethodListGrowing)
{
    t_noxclass *c = make(fresh("grow"));
    ASSERT_EQ(class_register(gensym("nobox"), c), 0);
    t_object *x = static_cast<t_object *>(object_alloc(c));
    ASSERT_NE(x, nullptr);
    for (int i = 0; i < 40; i++)
        class_addmethod(c, M(noop), ("m" + std::to_string(i)).c_str(), 0);
    // Three entries from class_new plus forty added.
    EXPECT_EQ(c->messcount, 43);
    // The instance still reaches its class through its (possibly outgrown) method list.
    EXPECT_EQ(object_class(x), c);
    EXPECT_EQ(object_classname(x), c->name);
    object_free(x);
}

TEST_F(ClassTest, RegisterRulesForNamesAndNameSpaces)
{
    std::string name = fresh("dup");
    t_noxclass *a = make(name);
    t_noxclass *b = make(name);
    // a is the first under its name, so it is taken. b is refused as a duplicate and therefore
    // goes to owned for freeing.
    EXPECT_EQ(class_register(nullptr, a), 0); // null means "nobox"
    EXPECT_EQ(class_namespace(a), gensym("nobox"));
    EXPECT_EQ(class_register(gensym("nobox"), b), NOX_ERR_DUPLICATE);
    owned.push_back(b);

    std::string boxname = fresh("dupbox");
    t_noxclass *ba = make(boxname);
    t_noxclass *bb = make(boxname);
    EXPECT_EQ(class_register(gensym("box"), ba), 0);
    // The "box" space accepts a second class of the same name, but a lookup by that name still
    // finds the first one registered.
    EXPECT_EQ(class_register(gensym("box"), bb), 0);
    t_object *found = nullptr;
    ASSERT_EQ(hashtab_lookup(class_namespace_fromsym(gensym("box")), gensym(boxname.c_str()), &found), 0);
    EXPECT_EQ((void *)found, (void *)ba);
    EXPECT_TRUE(class_is_box(ba));
    // Registering in "box" gives the class a "sendbox" method object it was never given directly.
    EXPECT_NE(class_getmethod_object(ba, gensym("sendbox")), nullptr);

    EXPECT_EQ(class_register(gensym("nobox"), nullptr), NOX_ERR_INVALID_PTR);

    // One class in two name spaces: warned, listed in both, "namespace" names the last.
    t_noxclass *twice = make(fresh("twice"));
    ASSERT_EQ(class_register(gensym("nobox"), twice), 0);
    nox_test_console_clear();
    ASSERT_EQ(class_register(gensym("private_ns"), twice), 0);
    EXPECT_TRUE(nox_test_console_contains("warning duplicate class registration for"));
    EXPECT_EQ(class_namespace(twice), gensym("private_ns"));

    t_atom_long n = 0;
    t_symbol **names = nullptr;
    ASSERT_EQ(class_namespace_getclassnames(gensym("private_ns"), &n, &names), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(names[0], twice->name);
    sysmem_freeptr(names);
}

TEST_F(ClassTest, RegistrationMakesTablesReadOnlyAndCachesMethods)
{
    t_noxclass *c = make(fresh("ro"));
    class_addmethod(c, M(noop), "foo", 0);
    ASSERT_EQ(class_register(gensym("nobox"), c), 0);
    ASSERT_NE(c->extras, nullptr);
    EXPECT_NE(c->extras->readonly, 0);
    ASSERT_NE(c->methods, nullptr);
    EXPECT_EQ(c->methods, class_extra_lookup(c, gensym("methods")));
    EXPECT_NE(c->methods->readonly, 0);
    // Methods added after registration still extend the list.
    class_addmethod(c, M(noop), "bar", 0);
    // Index 3 comes after [0] class, [1] classname and [2] foo, so "bar" was appended after
    // registration.
    EXPECT_EQ(c->messlist[3].m_sym, gensym("bar"));
    EXPECT_NE(class_getmethod_object(c, gensym("bar")), nullptr);
}

TEST_F(ClassTest, BoxClassWithValueMethodsBecomesParameterClass)
{
    t_noxclass *p = make(fresh("param"));
    class_addmethod(p, M(noop), "getvalueof", atomtype_private, 0);
    class_addmethod(p, M(noop), "setvalueof", atomtype_private, 0);
    ASSERT_EQ(class_register(gensym("box"), p), 0);
    // Box class with both getvalueof and setvalueof: registration sets the parameter flag.
    EXPECT_NE(p->flags & CLASS_FLAG_PARAMETER, 0);

    t_noxclass *q = make(fresh("paramoff"));
    class_addmethod(q, M(noop), "getvalueof", atomtype_private, 0);
    class_addmethod(q, M(noop), "setvalueof", atomtype_private, 0);
    q->attributes = hashtab_new(0);
    // A "parameter_enable" entry in the class's attributes table keeps the flag off despite both
    // value methods.
    hashtab_storeflags(q->attributes, gensym("parameter_enable"), (t_object *)gensym("x"), HASHTAB_FLAG_NOMETHODS);
    ASSERT_EQ(class_register(gensym("box"), q), 0);
    EXPECT_EQ(q->flags & CLASS_FLAG_PARAMETER, 0);

    t_noxclass *r = make(fresh("paramnobox"));
    class_addmethod(r, M(noop), "getvalueof", atomtype_private, 0);
    class_addmethod(r, M(noop), "setvalueof", atomtype_private, 0);
    // The same pair of methods in "nobox" never sets the flag.
    ASSERT_EQ(class_register(gensym("nobox"), r), 0);
    EXPECT_EQ(r->flags & CLASS_FLAG_PARAMETER, 0);
}

TEST_F(ClassTest, ExtrasAndStickyTables)
{
    t_noxclass *c = make(fresh("extras"));
    owned.push_back(c);
    t_symbol *key = gensym("somekey");
    t_symbol *value = gensym("somevalue");
    EXPECT_EQ(class_extra_lookup(c, key), nullptr);
    // Storing rejects a null class, a null key and a null value alike with NOX_ERR_INVALID_PTR.
    EXPECT_EQ(class_extra_store(nullptr, key, (t_object *)value), NOX_ERR_INVALID_PTR);
    EXPECT_EQ(class_extra_store(c, nullptr, (t_object *)value), NOX_ERR_INVALID_PTR);
    EXPECT_EQ(class_extra_store(c, key, nullptr), NOX_ERR_INVALID_PTR);
    EXPECT_EQ(class_extra_storeflags(c, key, (t_object *)value, HASHTAB_FLAG_NOMETHODS), 0);
    EXPECT_EQ(class_extra_lookup(c, key), value);

    t_symbol *kind = gensym("sticky_attr");
    EXPECT_EQ(class_sticky(c, kind, nullptr, (t_object *)value), NOX_ERR_INVALID_PTR);
    t_hashtab *v1 = hashtab_new(0);
    t_hashtab *v2 = hashtab_new(0);
    // Each sticky kind gets its own table in the class extras, keyed by name. "a" and "b" make two
    // entries.
    ASSERT_EQ(class_sticky(c, kind, gensym("a"), &v1->ob), 0);
    ASSERT_EQ(class_sticky(c, kind, gensym("b"), &v2->ob), 0);
    t_hashtab *table = static_cast<t_hashtab *>(class_extra_lookup(c, kind));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(hashtab_getsize(table), 2);
    EXPECT_EQ(class_sticky_clear(c, kind, gensym("a")), 0);
    EXPECT_EQ(hashtab_getsize(table), 1);
    // Clearing under a kind that has no table fails with NOX_ERR_GENERIC, not with success.
    EXPECT_EQ(class_sticky_clear(c, gensym("nosuchkind"), gensym("a")), NOX_ERR_GENERIC);
    // The name "all" empties the kind and also removes its table from the extras, so the lookup
    // finds nothing.
    EXPECT_EQ(class_sticky_clear(c, kind, gensym("all")), 0);
    EXPECT_EQ(class_extra_lookup(c, kind), nullptr);
}

TEST_F(ClassTest, Accessors)
{
    t_noxclass *c = make(fresh("acc"));
    owned.push_back(c);
    EXPECT_EQ(class_nameget(c), c->name);
    EXPECT_EQ(class_is_ui(c), 0);
    class_set_ui(c);
    EXPECT_EQ(class_is_ui(c), 1);
    class_setnoinlet(c);
    EXPECT_EQ(c->noinlet, 1);
    // Stores the byte offset of value within Small, and the getter returns it unchanged. A null
    // class reads as 0.
    class_obexoffset_set(c, offsetof(Small, value));
    EXPECT_EQ(class_obexoffset_get(c), (t_atom_long)offsetof(Small, value));
    EXPECT_EQ(class_obexoffset_get(nullptr), 0);
    EXPECT_EQ(class_getpath(c), 0);
    EXPECT_EQ(class_isexternal(c), 0);
    // A path of 0 reads as not external. After setting -7 the class reads as external.
    EXPECT_EQ(class_setpath(c, -7), 0);
    EXPECT_EQ(class_getpath(c), -7);
    EXPECT_EQ(class_isexternal(c), 1);
    EXPECT_EQ(class_setpath(nullptr, 1), NOX_ERR_GENERIC);
    // An unregistered record's namespace is the empty symbol, not null.
    EXPECT_EQ(class_namespace(c), gensym("")); // not registered
    EXPECT_EQ(class_menufun_get(c), nullptr);
}

TEST_F(ClassTest, TypedWrappersAndAdornments)
{
    t_noxclass *c = make(fresh("wrap"));
    owned.push_back(c);
    EXPECT_EQ(class_typedwrapper_get(c, gensym("foo")), nullptr);
    // Typed wrappers are kept apart from the method list. Codes atomtype_long and atomtype_sym are
    // stored as "\x01\x03".
    ASSERT_EQ(class_addtypedwrapper(c, M(noop2), "foo", atomtype_long, atomtype_sym, 0), 0);
    t_messlist *w = class_typedwrapper_get(c, gensym("foo"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_sym, gensym("foo"));
    EXPECT_EQ(w->m_fun, M(noop2));
    EXPECT_EQ(std::string(w->m_type), "\x01\x03");
    EXPECT_EQ(class_addtypedwrapper(nullptr, M(noop), "foo", 0), NOX_ERR_INVALID_PTR);

    t_hashtab *adornment = hashtab_new(0);
    ASSERT_EQ(class_addadornment(c, &adornment->ob), 0);
    // The adornment is found under its own class name, "hashtab", not under a name the caller
    // chose.
    EXPECT_EQ(class_adornment_get(c, gensym("hashtab")), &adornment->ob);
    EXPECT_EQ(class_addadornment(nullptr, &adornment->ob), NOX_ERR_INVALID_PTR);
}

TEST_F(ClassTest, MethodObjects)
{
    t_method_object *m = method_object_new(M(noop), "hello", atomtype_long, atomtype_float, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(object_classname(m), gensym("method_object"));
    EXPECT_EQ(method_object_getname(m), gensym("hello"));
    EXPECT_EQ(method_object_getmethod(m), M(noop));
    // atomtype_long then atomtype_float give the codes "\x01\x02".
    EXPECT_EQ(std::string(method_object_getmesslist(m)->m_type), "\x01\x02");
    method_object_setname(m, gensym("bye"));
    method_object_setmethod(m, M(noop2));
    // Renaming shows up in the messlist entry's m_sym, so the name and the entry are one record.
    EXPECT_EQ(method_object_getmesslist(m)->m_sym, gensym("bye"));
    t_messlist e = {gensym("other"), M(noop), {atomtype_gimme, 0}};
    method_object_setmesslist(m, &e);
    EXPECT_EQ(method_object_getname(m), gensym("other"));
    EXPECT_EQ(method_object_getmesslist(m)->m_type[0], atomtype_gimme);

    // The clone is a separate object that carries the messlist name set just before.
    t_method_object *copy = reinterpret_cast<t_method_object *>(object_clone(&m->ob));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, m);
    EXPECT_EQ(method_object_getname(copy), gensym("other"));
    object_free(copy);
    object_free(m);
}

// ---- subclassing --------------------------------------------------------------------------------

struct Base {
    // t_object first so a Base pointer is also a t_object pointer.
    t_object ob;
    t_atom_long base_value;
};
// Base comes first so a Derived instance can be handled as a Base. The 64-byte extra area lies
// past anything base_new writes, so it shows whether the whole instance was zeroed.
struct Derived {
    Base base;
    t_atom_long derived_value;
    char extra[64];
};

// Globals, because the new and free callbacks take no context. g_events gathers free calls in
// order, and base_new allocates from g_base.
std::vector<std::string> *g_events = nullptr;
t_noxclass *g_base = nullptr;
t_noxclass *g_derived = nullptr;

// Stores the argument pointer as an integer. When reached through class_super_construct, the
// result is expected to be of the subclass even though g_base is passed here.
void *base_new(void *arg)
{
    Base *x = static_cast<Base *>(object_alloc(g_base));
    if (x)
        x->base_value = reinterpret_cast<t_atom_long>(arg);
    return x;
}
// Each free hook records its name so the test can check which ones ran and in what order.
void base_free(Base *) { g_events->push_back("base"); }
void derived_free(Derived *) { g_events->push_back("derived"); }
// Used only as the inherited "hello" entry; the test compares selectors, never this function's
// result.
void *base_hello(Base *) { return (void *)7; }

TEST_F(ClassTest, SubclassInheritsAndConstructsThroughTheSuperclass)
{
    std::vector<std::string> events;
    g_events = &events;
    g_base = class_new(fresh("base").c_str(), M(base_new), M(base_free), sizeof(Base), nullptr, 0);
    class_addmethod(g_base, M(base_hello), "hello", 0);
    // Set before class_subclass so the check below shows the flags are copied to the subclass.
    g_base->flags |= CLASS_FLAG_DO_NOT_ZERO;
    ASSERT_EQ(class_register(gensym("nobox"), g_base), 0);

    g_derived = class_new(fresh("derived").c_str(), nullptr, nullptr, sizeof(Derived), nullptr, 0);
    // The subclass gets the superclass's new and free methods, flags and method list, and the
    // superclass link is set.
    ASSERT_EQ(class_subclass(g_base, g_derived), 0);
    EXPECT_EQ(g_derived->superclass, g_base);
    EXPECT_EQ(g_derived->flags, g_base->flags);
    EXPECT_EQ(g_derived->newentry->m_fun, M(base_new));
    EXPECT_EQ(g_derived->freemethod, M(base_free));
    std::vector<t_symbol *> sel = selectors(g_derived);
    // Two selectors: "classname" and the inherited "hello".
    ASSERT_EQ(sel.size(), 2u);
    EXPECT_EQ(sel[1], gensym("hello"));
    ASSERT_EQ(class_register(gensym("nobox"), g_derived), 0);

    // Constructed through the superclass's new method, the instance is of the subclass from the
    // start: its size, its method list, and zeroed even though the class has flag 0x100.
    t_object *x = class_super_construct(g_derived, (void *)42);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_class(x), g_derived);
    EXPECT_EQ(sysmem_ptrsize(x), sizeof(Derived));
    Derived *d = reinterpret_cast<Derived *>(x);
    EXPECT_EQ(d->base.base_value, 42);
    EXPECT_EQ(d->derived_value, 0);
    for (char ch : d->extra)
        EXPECT_EQ(ch, 0);

    // The subclass without a free method frees with the superclass's, which runs once.
    object_free(x);
    EXPECT_EQ(events, std::vector<std::string>{"base"});

    // With a free method of its own, both run, nearest first.
    events.clear();
    // Set directly after registration to give the subclass a free method of its own.
    g_derived->freemethod = M(derived_free);
    x = class_super_construct(g_derived, (void *)1);
    ASSERT_NE(x, nullptr);
    object_free(x);
    EXPECT_EQ(events, (std::vector<std::string>{"derived", "base"}));

    // A class with no superclass gives null rather than constructing anything.
    EXPECT_EQ(class_super_construct(g_base, nullptr), nullptr); // no superclass
    g_events = nullptr;
}

std::vector<std::string> *g_attrlog = nullptr;
// Replaces the hook that sets an attribute value. It logs "selector:attribute=value", taking the
// selector from the method object, for long or symbol values only.
t_noxerr record_addattr_value(t_object *x, t_symbol *name, t_atom *value)
{
    std::string v = value->type == atomtype_long ? std::to_string(value->value.w_long) : value->value.w_sym->name;
    g_attrlog->push_back(std::string(method_object_getname(reinterpret_cast<t_method_object *>(x))->name) + ":" +
                         name->name + "=" + v);
    return 0;
}

TEST_F(ClassTest, OverridingAMethodOfASuperclassMarksTheMethodObject)
{
    std::vector<std::string> log;
    g_attrlog = &log;
    // The global hooks are saved here and restored at the end, so later tests get the normal hook
    // back.
    t_nox_objecthooks saved = g_nox_objecthooks;
    g_nox_objecthooks.object_addattr_value = record_addattr_value;

    t_noxclass *super = make(fresh("super"));
    class_addmethod(super, M(noop), "bang", 0);
    t_noxclass *sub = make(fresh("sub"));
    class_subclass(super, sub);
    EXPECT_TRUE(log.empty()); // the superclass's method objects have no attributes to pass on
    class_addmethod(sub, M(noop2), "bang", 0);
    // Overriding logs exactly one setting: "overridden" = 1 on the subclass's method object for
    // "bang".
    EXPECT_EQ(log, std::vector<std::string>{"bang:overridden=1"});
    // Re-adding in a class without a superclass marks nothing.
    log.clear();
    class_addmethod(super, M(noop2), "bang", 0);
    EXPECT_TRUE(log.empty());

    g_nox_objecthooks = saved;
    g_attrlog = nullptr;
    owned.push_back(sub);
    owned.push_back(super);
}

// Attribute stand-ins: a Small whose value field indexes the style texts below.
const char *g_styles[] = {"filefile", "text", "openfile"};
// Collects the style text of each attribute the default hook is called with.
std::vector<std::string> *g_defaults = nullptr;
// Reads the attribute object as a Small and answers only the "style" query, with the g_styles text
// its value indexes.
t_symbol *fake_attrgetsym(t_object *attr, t_symbol *name)
{
    if (name != gensym("style"))
        return nullptr;
    return gensym(g_styles[reinterpret_cast<Small *>(attr)->value]);
}
// Called once per attribute during box registration. It records that attribute's style.
void fake_recorddefault(t_noxclass *, t_object *attr)
{
    g_defaults->push_back(g_styles[reinterpret_cast<Small *>(attr)->value]);
}

TEST_F(ClassTest, BoxRegistrationRecordsDefaultsAndFindsTheFileAttribute)
{
    t_nox_objecthooks saved = g_nox_objecthooks;
    std::vector<std::string> defaults;
    g_defaults = &defaults;
    g_nox_objecthooks.attr_attrgetsym = fake_attrgetsym;
    g_nox_objecthooks.class_recorddefault = fake_recorddefault;

    t_noxclass *attrclass = make(fresh("attr"));
    t_noxclass *c = make(fresh("withfile"));
    c->attributes = hashtab_new(0);
    const char *names[] = {"a", "b", "c"};
    // Attributes "a", "b" and "c" get styles "filefile", "text" and "openfile" in that order.
    for (int i = 0; i < 3; i++) {
        Small *attr = static_cast<Small *>(object_alloc(attrclass));
        attr->value = i;
        hashtab_store(c->attributes, gensym(names[i]), &attr->ob);
    }
    ASSERT_EQ(class_register(gensym("box"), c), 0);
    EXPECT_EQ(defaults.size(), 3u);
    EXPECT_NE(c->attributes->readonly, 0);
    // Only a style whose first "file" ends the text marks the file attribute.
    EXPECT_EQ(class_extra_lookup(c, gensym("file")), gensym("c"));

    g_nox_objecthooks = saved;
    g_defaults = nullptr;
}

TEST_F(ClassTest, ClassFreeRemovesTheRecordFromItsNameSpace)
{
    std::string name = fresh("freed");
    t_noxclass *c = make(name);
    class_addmethod(c, M(noop), "foo", 0);
    // The name spaces' change count moves with each class that enters or leaves one, and not
    // with a registration refused.
    const t_atom_long before = class_namespace_changecount();
    ASSERT_EQ(class_register(gensym("nobox"), c), 0);
    const t_atom_long registered = class_namespace_changecount();
    EXPECT_NE(registered, before);
    t_noxclass *twin = make(name);
    // A refused duplicate leaves the count at its post-registration value.
    EXPECT_EQ(class_register(gensym("nobox"), twin), NOX_ERR_DUPLICATE);
    EXPECT_EQ(class_namespace_changecount(), registered);
    class_free(twin);
    EXPECT_EQ(class_namespace_changecount(), registered) << "a class in no name space leaves none";
    // Freeing a registered class removes it from "nobox", which moves the count, and the lookup
    // below then fails.
    EXPECT_EQ(class_free(c), 0);
    EXPECT_NE(class_namespace_changecount(), registered);
    t_object *found = nullptr;
    EXPECT_NE(hashtab_lookup(class_namespace_fromsym(gensym("nobox")), gensym(name.c_str()), &found), 0);
    EXPECT_EQ(class_free(nullptr), NOX_ERR_INVALID_PTR);
}

TEST_F(ClassTest, StartUpMadeTheBuiltInEntriesAndClasses)
{
    // Start-up has already run in SetUp's boot, so this call returns 0 and changes nothing.
    EXPECT_EQ(obex_init(), 0); // a second call does nothing
    EXPECT_EQ(g_mess_nonmethod.m_sym, gensym("nonmethod"));
    EXPECT_EQ(g_mess_free.m_sym, gensym("free"));
    EXPECT_EQ(g_mess_free.m_fun, M(object_free));
    EXPECT_EQ(g_mess_attr_getdump.m_type[0], atomtype_gimme);
    EXPECT_EQ(g_mess_attr_set.m_sym, gensym("g_mess_attr_setvalueof"));
    t_hashtab *nobox = class_namespace_fromsym(gensym("nobox"));
    // Each built-in class must already be registered in "nobox" by start-up.
    for (const char *name : {"method_object", "object_reference", "obex_container", "hashtab", "linklist"}) {
        t_object *c = nullptr;
        EXPECT_EQ(hashtab_lookup(nobox, gensym(name), &c), 0) << name;
    }
}

} // namespace
