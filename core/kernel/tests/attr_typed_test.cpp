// Tests of typed attribute access, "@" arguments, dictionaries of attribute values, the typed-call
// families, attributes of attributes, freezing/hiding/disabling and class commands.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_internal.h"
#include "core/kernel/attr_paint.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace attr_typed_test {

namespace {

using nox_test::M;
using nox_test::L;

// S interns a C string with gensym, and Y wraps that symbol in an atom. The tests use them to
// build argument lists such as "@size 4 5".
t_symbol *S(const char *s) { return gensym(s); }
t_atom Y(const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; }

// Each attribute registered in SetUpTestSuite reads and writes one field of this layout through
// its offsetof. "size" always holds two values. "vals" holds up to 8, and nvals records how many
// are currently in use.
struct Box {
    t_object ob;
    t_atom_long size[2];
    t_symbol *color;
    t_atom_long a;
    t_atom_long b;
    t_atom_long vals[8];
    t_atom_long nvals;
    double level;
    t_atom_long locked;
};

// The callbacks record into these globals, and SetUp clears them, so each test sees only the calls
// it caused.
std::vector<t_atom> g_last;
t_symbol *g_last_sel = nullptr;
std::vector<std::string> g_notes;

// The constructor keeps its creation arguments in g_last so a test can check what object_new_parse
// passed. It relies on g_box_class, which only exists after SetUpTestSuite has run.
void *box_new(t_symbol *, long ac, t_atom *av)
{
    extern t_noxclass *g_box_class;
    Box *x = static_cast<Box *>(object_alloc(g_box_class));
    if (x)
        g_last.assign(av, av + ac);
    return x;
}
// This is the gimme handler behind the "take" selector. It records the selector and the atoms the
// typed method families built.
void *box_take(Box *, t_symbol *s, long ac, t_atom *av)
{
    g_last_sel = s;
    g_last.assign(av, av + ac);
    return nullptr;
}
// call_method_* invokes this function directly. It records the same things as box_take and returns
// 0 as its error code.
t_noxerr direct_fn(Box *, t_symbol *s, long ac, t_atom *av, t_atom *)
{
    g_last_sel = s;
    g_last.assign(av, av + ac);
    return 0;
}
// This is registered as the private "notify" method. It records each message name, or an empty
// string for a null message, so the freeze and hide tests can check the last one.
void *box_notify(Box *, t_symbol *, t_symbol *msg, void *, void *)
{
    g_notes.push_back(msg ? msg->name : "");
    return nullptr;
}
// The command body stores the argument count plus 100 in a: 2 arguments give 102 and none give
// 100. It returns 7 rather than 0 so the tests can see the body's own result passed back.
t_noxerr cmd_fn(Box *x, t_symbol *, long ac, t_atom *, t_atom *rv)
{
    x->a = ac + 100;
    atom_setlong(rv, 1);
    return 7;
}
// The command counts as enabled exactly when b is nonzero, so a test switches it by writing x->b.
long cmd_enabler(Box *x, t_symbol *) { return x->b; }

t_noxclass *g_box_class = nullptr;

class AttrTypedTest : public ::testing::Test {
protected:
    // This boots the test kernel once and builds the class every test shares. "vals" is given
    // nvals as its count field, which makes it variable-length. "locked" is opaque to the user and
    // not restored from dictionaries, and the argument and dictionary tests depend on both flags.
    static void SetUpTestSuite()
    {
        nox_test_boot();
        t_noxclass *c = class_new("attrtest_box_typed", M(box_new), nullptr, sizeof(Box), nullptr, atomtype_gimme, 0);
        class_addmethod(c, M(box_take), "take", atomtype_gimme, 0);
        class_addmethod(c, M(box_notify), "notify", atomtype_private, 0);
        class_addattr(c, attr_offset_array_new("size", S("long"), 2, 0, nullptr, nullptr, 0, offsetof(Box, size)));
        class_addattr(c, attr_offset_new("color", S("symbol"), 0, nullptr, nullptr, offsetof(Box, color)));
        class_addattr(c, attr_offset_new("a", S("long"), 0, nullptr, nullptr, offsetof(Box, a)));
        class_addattr(c, attr_offset_new("b", S("long"), 0, nullptr, nullptr, offsetof(Box, b)));
        class_addattr(c, attr_offset_array_new("vals", S("long"), 8, 0, nullptr, nullptr, offsetof(Box, nvals),
                                               offsetof(Box, vals)));
        class_addattr(c, attr_offset_new("level", S("float64"), 0, nullptr, nullptr, offsetof(Box, level)));
        class_addattr(c, attr_offset_new("locked", S("long"), ATTR_SET_OPAQUE_USER | ATTR_DICTIONARY_NOTRESTORED,
                                         nullptr, nullptr, offsetof(Box, locked)));
        class_addcommand(c, M(cmd_fn), M(cmd_enabler), nullptr, "docmd");
        // Registering the class in the "nobox" namespace lets object_new_parse and object_register
        // find it by that name.
        class_register(S("nobox"), c);
        g_box_class = c;
    }
    // Each test gets a fresh object and an empty console, so error lines checked later come only
    // from that test.
    void SetUp() override
    {
        nox_test_console_clear();
        g_last.clear();
        g_notes.clear();
        g_last_sel = nullptr;
        x = static_cast<Box *>(object_alloc(g_box_class));
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override { object_free(x); }
    Box *x = nullptr;
};

TEST_F(AttrTypedTest, AtArgumentsSetAttributesInGroups)
{
    t_atom args[] = {L(1), L(2), Y("@size"), L(4), L(5), Y("@color"), Y("red")};
    // Only the two leading plain atoms come before the first "@" name, so the offset is 2.
    EXPECT_EQ(attr_args_offset(7, args), 2);
    attr_args_process(x, 7, args);
    EXPECT_EQ(x->size[0], 4);
    EXPECT_EQ(x->size[1], 5);
    EXPECT_EQ(x->color, S("red"));

    // This list holds an unknown name, a user-opaque attribute, "@a" with no values before the
    // next name, and "@b 3".
    t_atom bad[] = {Y("@foo"), L(1), Y("@locked"), L(3), Y("@a"), Y("@b"), L(3)};
    x->a = 9;
    attr_args_process(x, 7, bad);
    auto lines = nox_test_console_take();
    // The helper matches whole console lines, including the "error: " prefix.
    auto posted = [&](const std::string &text) {
        for (auto &l : lines)
            if (l == "error: " + text)
                return true;
        return false;
    };
    EXPECT_TRUE(posted("attrtest_box_typed: \"foo\" is not a valid attribute argument"));
    EXPECT_TRUE(posted("attrtest_box_typed: \"locked\" is not a valid attribute argument"));
    EXPECT_EQ(x->locked, 0);
    EXPECT_EQ(x->a, 9);  // a group without values reaches the setter with nothing
    EXPECT_EQ(x->b, 3);

    t_atom plain[] = {L(1), Y("x")};
    // With no "@" name anywhere, the offset equals the count, 2. A null list also returns the
    // count.
    EXPECT_EQ(attr_args_offset(2, plain), 2);
    EXPECT_EQ(attr_args_offset(2, nullptr), 2);
    attr_args_process(x, -5, plain);  // a bad count changes nothing
    attr_args_process(x, 2, nullptr);
}

TEST_F(AttrTypedTest, DictionariesOfAttributeValues)
{
    t_dictionary *d = dictionary_new();
    ASSERT_NE(d, nullptr);
    // The leading 1 is positional and is skipped. "@empty" has no values, so it gets no dictionary
    // entry.
    t_atom args[] = {L(1), Y("@size"), L(7), L(8), Y("@color"), Y("blue"), Y("@locked"), L(5), Y("@empty")};
    attr_args_dictionary(d, 9, args);
    EXPECT_TRUE(dictionary_hasentry(d, S("size")));
    EXPECT_TRUE(dictionary_hasentry(d, S("color")));
    EXPECT_FALSE(dictionary_hasentry(d, S("empty")));
    attr_dictionary_process(x, d);
    EXPECT_EQ(x->size[0], 7);
    EXPECT_EQ(x->size[1], 8);
    EXPECT_EQ(x->color, S("blue"));
    EXPECT_EQ(x->locked, 0);  // flagged as not restored
    object_free(d);
}

TEST_F(AttrTypedTest, TypedValuesAndArrays)
{
    // This is a table of setter, input and expected read-back. Both rows use object_attr_setlong,
    // one with a positive value and one with a negative value.
    struct { t_noxerr (*set)(void *, t_symbol *, t_atom_long); t_atom_long in, out; } longs[] = {
        {object_attr_setlong, 42, 42}, {object_attr_setlong, -1, -1}};
    for (auto &k : longs) {
        EXPECT_EQ(k.set(x, S("a"), k.in), 0);
        EXPECT_EQ(object_attr_getlong(x, S("a")), k.out);
    }
    // The char -2 is widened into the long field as -2. Reading it back as a char gives the same
    // bit pattern, 0xfe.
    object_attr_setchar(x, S("a"), char(-2));
    EXPECT_EQ(x->a, -2);
    EXPECT_EQ(object_attr_getchar(x, S("a")), char(0xfe));
    object_attr_setfloat(x, S("level"), 0.25);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, S("level")), 0.25);
    object_attr_setsym(x, S("color"), S("green"));
    EXPECT_EQ(object_attr_getsym(x, S("color")), S("green"));
    // A null object or a null name fails with -1. Reading an unknown attribute does not fail: it
    // yields 0 or nullptr.
    EXPECT_EQ(object_attr_setlong(nullptr, S("a"), 1), -1);
    EXPECT_EQ(object_attr_setlong(x, nullptr, 1), -1);
    EXPECT_EQ(object_attr_getlong(x, S("nosuch")), 0);
    EXPECT_EQ(object_attr_getsym(x, S("nosuch")), nullptr);

    t_atom_long five[] = {1, 2, 3, 4, 5};
    // Five values go into the 8-slot array, so nvals becomes 5.
    EXPECT_EQ(object_attr_setlong_array(x, S("vals"), 5, five), 0);
    t_atom_long out[2] = {0, 0};
    // The getter copies no more than the 2 slots it was given, but returns the attribute's full
    // count, 5. That leaves out = {1, 2}.
    EXPECT_EQ(object_attr_getlong_array(x, S("vals"), 2, out), 5);
    EXPECT_EQ(out[1], 2);
    double d[8];
    // The double getter converts each long element, so d[4] is 5.0.
    EXPECT_EQ(object_attr_getdouble_array(x, S("vals"), 8, d), 5);
    EXPECT_DOUBLE_EQ(d[4], 5.0);
    // A null value pointer makes the setter return -1 and the getter return 0.
    EXPECT_EQ(object_attr_setlong_array(x, S("vals"), 5, nullptr), -1);
    EXPECT_EQ(object_attr_getlong_array(x, S("vals"), 2, nullptr), 0);
    // The single-value getter sees the first element only.
    EXPECT_EQ(object_attr_getlong(x, S("vals")), 1);
}

TEST_F(AttrTypedTest, ClipScaleFilterPairMapsBothWays)
{
    t_object *attr = object_attr_get(x, S("level"));
    // The set filter multiplies and the get filter divides. 0.5 is stored as 50 and read back as
    // 0.5. Setting 3.0 gives 300, which the clip caps at 100.
    ASSERT_EQ(attr_addfilter_clip_scale(attr, 1, 1, 100, 0, 100), 0);
    object_attr_setfloat(x, S("level"), 0.5);
    EXPECT_DOUBLE_EQ(x->level, 50.0);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, S("level")), 0.5);
    object_attr_setfloat(x, S("level"), 3.0);  // 300 clipped to 100
    EXPECT_DOUBLE_EQ(x->level, 100.0);
    EXPECT_EQ(attr_addfilter_clip(nullptr, 1, 1, 0, 1), -1);
    // Both filters are sent with no argument, and nothing is checked afterwards; the calls only
    // have to return.
    object_method(attr, S("filterset"), nullptr);
    object_method(attr, S("filterget"), nullptr);
}

TEST_F(AttrTypedTest, MethodFamiliesBuildTheirAtoms)
{
    t_atom rv;
    // object_method_long wraps 5 in a single long atom before calling "take".
    EXPECT_EQ(object_method_long(x, S("take"), 5, &rv), 0);
    ASSERT_EQ(g_last.size(), 1u);
    EXPECT_EQ(g_last[0].type, atomtype_long);
    EXPECT_EQ(atom_getlong(&g_last[0]), 5);

    object_method_sym(x, S("take"), S("hi"), &rv);
    EXPECT_EQ(atom_getsym(&g_last[0]), S("hi"));
    // The text "1 2.5 foo" is parsed into three atoms: a long, a float and a symbol.
    object_method_parse(x, S("take"), "1 2.5 foo", &rv);
    ASSERT_EQ(g_last.size(), 3u);
    EXPECT_EQ(g_last[1].type, atomtype_float);
    // Each letter of "lzf" takes one variadic argument: a long, a C string turned into a symbol,
    // and a double. That is why the count is written 3L.
    object_method_format(x, S("take"), &rv, "lzf", 3L, "two", 1.5);
    ASSERT_EQ(g_last.size(), 3u);
    EXPECT_EQ(atom_getsym(&g_last[1]), S("two"));

    // 3000 doubles must all arrive, as float atoms, with the last one equal to 2999.
    std::vector<double> many(3000);
    for (size_t i = 0; i < many.size(); i++)
        many[i] = double(i);
    EXPECT_EQ(call_method_double_array(M(direct_fn), x, S("sel"), 3000, many.data(), &rv), 0);
    ASSERT_EQ(g_last.size(), 3000u);
    EXPECT_DOUBLE_EQ(atom_getfloat(&g_last[2999]), 2999.0);
    EXPECT_EQ(g_last_sel, S("sel"));

    g_last.clear();
    // A null function gives NOX_ERR_INVALID_PTR without calling anything, so g_last stays empty.
    EXPECT_EQ(call_method_sym(nullptr, x, S("sel"), S("no"), &rv), NOX_ERR_INVALID_PTR);
    EXPECT_TRUE(g_last.empty());

    object_attr_setlong(x, S("a"), 77);
    // The value of x's "a" (77) becomes the argument list.
    call_method_attrval(M(direct_fn), x, S("sel"), S("a"), x, &rv);
    ASSERT_EQ(g_last.size(), 1u);
    EXPECT_EQ(atom_getlong(&g_last[0]), 77);
    // A zero-length array gives an empty argument list.
    call_method_long_array(M(direct_fn), x, S("sel"), 0, nullptr, &rv);
    EXPECT_TRUE(g_last.empty());

    // "9 10" fills both elements of size.
    object_attr_setparse(x, S("size"), "9 10");
    EXPECT_EQ(x->size[1], 10);
    Box *y = static_cast<Box *>(object_alloc(g_box_class));
    // This copies x's size into y, so y->size[0] becomes 9.
    object_attr_setattrval(y, S("size"), S("size"), x);
    EXPECT_EQ(y->size[0], 9);
    object_attr_setformat(y, S("color"), "z", "pink");
    EXPECT_EQ(y->color, S("pink"));
    object_free(y);
}

TEST_F(AttrTypedTest, NewObjectsAndAttributesFromValues)
{
    // object_new_parse passes the three parsed atoms to box_new, where g_last captures them.
    void *o = object_new_parse(S("nobox"), S("attrtest_box_typed"), "1 2 foo");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(g_last.size(), 3u);
    EXPECT_EQ(atom_getsym(&g_last[2]), S("foo"));
    object_free(o);

    // The helper reads an attribute's value through its "get" method, copies it, then frees the
    // buffer "get" allocated.
    auto held = [](t_object *a) {
        long ac = 0;
        t_atom *av = nullptr;
        object_method(a, S("get"), nullptr, &ac, &av);
        std::vector<t_atom> v(av, av + ac);
        if (av)
            sysmem_freeptr(av);
        return v;
    };
    // A symbol attribute made from no atoms reads back as one empty symbol, while a long attribute
    // made from none reads back as nothing.
    t_object *s = attribute_new_atoms("s", S("symbol"), 0, 0, nullptr);
    auto v = held(s);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(atom_getsym(&v[0]), S(""));
    t_object *l = attribute_new_atoms("l", S("long"), 0, 0, nullptr);
    EXPECT_TRUE(held(l).empty());
    t_object *p = attribute_new_parse("p", S("long"), 0, "4 5 6");
    EXPECT_EQ(held(p).size(), 3u);
    object_free(s);
    object_free(l);
    object_free(p);

    // These add attributes local to this object, with initial values taken from parsed text or
    // from a format string.
    EXPECT_EQ(object_addattr_parse(&x->ob, "mine", S("symbol"), 0, "hello"), 0);
    EXPECT_EQ(object_attr_getsym(x, S("mine")), S("hello"));
    EXPECT_EQ(object_addattr_format(&x->ob, "count", S("long"), 0, "l", 12L), 0);
    EXPECT_EQ(object_attr_getlong(x, S("count")), 12);
}

TEST_F(AttrTypedTest, AttributesOfAttributes)
{
    EXPECT_EQ(object_attr_addattr_parse(&x->ob, S("a"), "style", S("symbol"), 0, "slider"), 0);
    // The attribute was made local: the class's attribute has no style, the object's has.
    EXPECT_EQ(class_attr_attr_get(g_box_class, S("a"), S("style")), nullptr);
    EXPECT_NE(object_attr_attr_get(x, S("a"), S("style")), nullptr);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_attr_getvalueof(x, S("a"), S("style"), &ac, &av), 0);
    EXPECT_EQ(atom_getsym(av), S("slider"));
    sysmem_freeptr(av);
    // The "order" attribute of an attribute is set from one long atom and read back as 3.
    t_atom n = L(3);
    EXPECT_EQ(object_attr_addattr_atoms(&x->ob, S("a"), "order", S("long"), 0, 1, &n), 0);
    EXPECT_EQ(object_attr_attr_getlong(x, S("a"), S("order")), 3);
    // The local copy still reads and writes the object.
    object_attr_setlong(x, S("a"), 8);
    EXPECT_EQ(x->a, 8);

    // Enforcing a local copy of an unknown attribute fails with -1 and posts the error below.
    EXPECT_EQ(object_attr_enforcelocal(x, S("nosuch")), -1);
    EXPECT_TRUE(nox_test_console_contains("object_attr_enforcelocal: could not enforce nosuch in attrtest_box_typed"));
    // Adding an attribute of an attribute to an unknown class attribute also fails with -1.
    EXPECT_EQ(class_attr_addattr(g_box_class, S("nosuch"), nullptr), -1);
}

TEST_F(AttrTypedTest, EveryChangeAnAttributeLookupCouldSeeMovesTheChangeCount)
{
    ASSERT_EQ(object_attr_addattr_parse(&x->ob, S("b"), "label", S("symbol"), 0, "Bee"), 0);
    t_object *b = object_attr_get(x, S("b"));
    ASSERT_NE(b, nullptr);
    t_atom v = Y("Bea");
    // The cases run in order, and several depend on earlier ones: "style" is deleted after it is
    // added, and "own" is removed after it is created.
    struct Case {
        const char *what;
        std::function<void()> change;
    } cases[] = {
        {"a label's value set through its attribute", [&] { object_attr_attr_setvalueof(x, S("b"), S("label"), 1, &v); }},
        {"a label's value set on the attribute record", [&] { object_attr_setsym(b, S("label"), S("Bee")); }},
        {"an attribute of an attribute added", [&] { object_attr_addattr_parse(&x->ob, S("b"), "style", S("symbol"), 0, "x"); }},
        {"an attribute of an attribute deleted", [&] { object_deleteattr(b, S("style")); }},
        {"an object's own attribute added", [&] { object_addattr_parse(&x->ob, "own", S("long"), 0, "1"); }},
        {"an object's own attribute deleted", [&] { object_deleteattr(&x->ob, S("own")); }},
        {"a class attribute added", [&] {
             // The class is static so it is built only once, even though the lambda's body runs on
             // each pass.
             static t_noxclass *other = class_new("attrtest_changecount", M(box_new), nullptr, sizeof(Box), nullptr,
                                                  atomtype_gimme, 0);
             class_addattr(other, attr_offset_new("late", S("long"), 0, nullptr, nullptr, offsetof(Box, b)));
         }},
        {"an attribute record renamed", [&] { object_method(b, S("setname"), S("b")); }},
        {"an object with attributes of its own freed", [&] {
             auto *y = static_cast<Box *>(object_alloc(g_box_class));
             object_addattr_parse(&y->ob, "own", S("long"), 0, "1");
             // The count is taken after the alloc and the addattr, so only the free itself has to
             // move it; the outer loop checks the whole case too.
             const uint64_t before = nox_attr::changecount();
             object_free(y);
             EXPECT_NE(nox_attr::changecount(), before);
         }},
    };
    for (const Case &c : cases) {
        const uint64_t before = nox_attr::changecount();
        c.change();
        EXPECT_NE(nox_attr::changecount(), before) << c.what;
    }
    // Reading and setting an ordinary value leave it alone.
    const uint64_t before = nox_attr::changecount();
    object_attr_setlong(x, S("a"), 4);
    EXPECT_EQ(object_attr_getlong(x, S("a")), 4);
    EXPECT_EQ(object_attr_getsym(b, S("label")), S("Bee"));
    EXPECT_EQ(nox_attr::changecount(), before);
}

// A getter of its own for a "paint" record: always 5.
t_noxerr paint_five(void *, void *, long *ac, t_atom **av)
{
    if (!*av || *ac < 1)
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
    *ac = 1;
    atom_setlong(*av, 5);
    return 0;
}

// attr_paints answers what reading "paint" from the attribute by name answers, whichever way the
// flag came, changed or went. Every answer is asked for before each change, so an answer kept
// from before a change that is not noticed shows as a difference.
TEST_F(AttrTypedTest, PaintFlagFollowsEveryWayItChanges)
{
    // The class is static so it is built once, with two scalar attributes and one array attribute.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("attrtest_paint", M(box_new), nullptr, sizeof(Box), nullptr, atomtype_gimme, 0);
        class_addattr(k, attr_offset_new("a", S("long"), 0, nullptr, nullptr, offsetof(Box, a)));
        class_addattr(k, attr_offset_new("b", S("long"), 0, nullptr, nullptr, offsetof(Box, b)));
        class_addattr(k, attr_offset_array_new("vals", S("long"), 8, 0, nullptr, nullptr, offsetof(Box, nvals),
                                               offsetof(Box, vals)));
        return k;
    }();
    t_object *y = static_cast<t_object *>(object_alloc(c));
    ASSERT_NE(y, nullptr);
    // The object also gets its own attribute and a per-thread attribute, so every kind of record
    // is covered.
    ASSERT_EQ(object_addattr_parse(y, "own", S("long"), 0, "0"), 0);
    t_object *perthread = attribute_threadspecific_new("perthread", S("long"), 0, nullptr, nullptr);
    ASSERT_EQ(object_addattr(y, perthread), 0);
    t_symbol *const names[] = {S("a"), S("b"), S("vals"), S("own"), S("perthread")};
    t_symbol *paint = S("paint");
    // record is the object's attribute record. paint_record is that record's own "paint"
    // attribute.
    auto record = [&](const char *name) { return object_attr_get(y, S(name)); };
    auto paint_record = [&](const char *name) { return object_attr_get(record(name), paint); };
    t_object *copy = nullptr;
    // This compares attr_paints with a read of "paint" by name, for the class records, the
    // object's records and any copy. A failure is tagged with the step and the attribute's name.
    auto check_all = [&](const char *what) {
        std::vector<t_object *> attrs = {class_attr_get(c, S("a")), class_attr_get(c, S("b")),
                                         class_attr_get(c, S("vals"))};
        for (t_symbol *n : names)
            attrs.push_back(object_attr_get(y, n));
        if (copy)
            attrs.push_back(copy);
        for (t_object *a : attrs)
            EXPECT_EQ(attr_paints(a), object_attr_getlong(a, paint) ? 1 : 0)
                << what << ": " << static_cast<t_attr *>(static_cast<void *>(a))->name->name;
    };
    t_atom zero = L(0), one = L(1);
    // Each step makes one change, then checks the answer for the named attribute. The steps build
    // on one another: for example, "removed" and "chucked" act on flags added earlier.
    struct Step {
        const char *what;
        std::function<void()> change;
        const char *attr; // the attribute the change is about and its answer after it
        long paints;
    } steps[] = {
        {"nothing set", [] {}, "a", 0},
        {"added to a class attribute", [&] { class_attr_addattr_parse(c, S("a"), "paint", S("long"), 0, "1"); }, "a", 1},
        {"class attribute's set to 0", [&] { class_attr_attr_setvalueof(c, S("a"), paint, 1, &zero); }, "a", 0},
        {"class attribute's set to 1", [&] { class_attr_attr_setvalueof(c, S("a"), paint, 1, &one); }, "a", 1},
        {"set through the object", [&] { object_attr_attr_setvalueof(y, S("a"), paint, 1, &zero); }, "a", 0},
        {"set on the attribute record", [&] { object_attr_setlong(record("a"), paint, 1); }, "a", 1},
        {"set through the accessor", [&] { attribute_method_set(record("a"), paint_record("a"), 1, &zero); }, "a", 0},
        {"added to an object (made local)", [&] { object_attr_addattr_parse(y, S("b"), "paint", S("long"), 0, "1"); }, "b", 1},
        {"added to an array attribute", [&] { object_attr_addattr_parse(y, S("vals"), "paint", S("long"), 0, "1"); }, "vals", 1},
        {"added to an object's own attribute", [&] { object_attr_addattr_parse(y, S("own"), "paint", S("long"), 0, "1"); }, "own", 1},
        {"added to a per-thread attribute", [&] { object_attr_addattr_parse(y, S("perthread"), "paint", S("long"), 0, "1"); }, "perthread", 1},
        {"an attribute copied", [&] { copy = object_clone(record("b")); }, "b", 1},
        {"removed", [&] { object_deleteattr(record("b"), paint); }, "b", 0},
        {"chucked", [&] {
             // Chucking detaches the paint record without freeing it, so the test frees the record
             // it held.
             t_object *held = paint_record("own");
             object_chuckattr(record("own"), paint);
             object_free(held);
         }, "own", 0},
        {"its value emptied", [&] { object_method(paint_record("vals"), S("size"), reinterpret_cast<void *>(0)); }, "vals", 0},
        {"given a getter of its own", [&] { object_method(paint_record("vals"), S("setmethod"), S("get"), reinterpret_cast<void *>(&paint_five)); }, "vals", 1},
        {"given a get filter", [&] { attr_addfilterget_clip(paint_record("vals"), 0, 1, 0., 0.); }, "vals", 0},
        {"a per-thread flag", [&] {
             t_object *flag = attribute_threadspecific_new("paint", S("long"), 0, nullptr, nullptr);
             object_deleteattr(record("a"), paint);
             object_addattr(record("a"), flag);
             object_attr_setlong(record("a"), paint, 1);
         }, "a", 1},
    };
    // Checking before each change as well as after means an answer cached from before an unnoticed
    // change shows up as a mismatch.
    for (const Step &st : steps) {
        check_all(st.what);
        st.change();
        EXPECT_EQ(attr_paints(record(st.attr)), st.paints) << st.what;
        check_all(st.what);
    }
    // Another thread reads its own value of a per-thread flag.
    long elsewhere = -1;
    // The flag was set to 1 only on this thread, so a new thread reads its own value, 0.
    std::thread([&] { elsewhere = attr_paints(record("a")); }).join();
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(attr_paints(record("a")), 1);
    EXPECT_EQ(attr_paints(nullptr), 0);
    if (copy)
        object_free(copy);
    object_free(y);
}

TEST_F(AttrTypedTest, FrozenValueSurvivesChanges)
{
    // Registering and attaching the object lets freeze notifications reach box_notify.
    object_register(S("nobox"), S("attrtest_frozen"), x);
    object_attach(S("nobox"), S("attrtest_frozen"), x);
    // Unfreezing an attribute that was never frozen fails with -1.
    EXPECT_EQ(object_attr_freeze(x, S("b"), 0), -1);
    object_attr_setlong(x, S("b"), 4);
    g_notes.clear();
    // Freezing keeps the current value, 4, and sends "attr_freeze".
    EXPECT_EQ(object_attr_freeze(x, S("b"), 1), 0);
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back(), "attr_freeze");
    object_attr_setlong(x, S("b"), 9);
    long ac = 0;
    t_atom *av = nullptr;
    // After the live value becomes 9, the frozen read still gives 4. Copying the frozen value
    // writes 4 back to the field.
    ASSERT_EQ(object_attr_getvalueof_frozen(x, S("b"), 1, &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 4);
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_copyfrozenvalue(x, S("b")), 0);
    EXPECT_EQ(x->b, 4);

    // Unfrozen: frozen-only reading fails, ordinary reading gives the current value.
    EXPECT_EQ(object_attr_freeze(x, S("b"), 0), 0);
    ac = 0;
    av = nullptr;
    EXPECT_EQ(object_attr_getvalueof_frozen(x, S("b"), 1, &ac, &av), -1);
    object_attr_setlong(x, S("b"), 6);
    // With the flag 0, the read returns the current value, 6.
    ASSERT_EQ(object_attr_getvalueof_frozen(x, S("b"), 0, &ac, &av), 0);
    EXPECT_EQ(atom_getlong(av), 6);
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_freeze(x, S("nosuch"), 1), -1);
    object_unregister(x);
}

TEST_F(AttrTypedTest, InvisibleAndDisabledFlags)
{
    object_register(S("nobox"), S("attrtest_hide"), x);
    object_attach(S("nobox"), S("attrtest_hide"), x);
    // Each row pairs a flag setter with the attribute of an attribute it sets and the notification
    // it sends.
    struct { t_noxerr (*fn)(void *, t_symbol *, long); const char *aa, *note; } cases[] = {
        {object_attr_setinvisible, "invisible", "attr_setinvisible"},
        {object_attr_setdisabled, "disabled", "attr_setdisabled"}};
    for (auto &k : cases) {
        g_notes.clear();
        EXPECT_EQ(k.fn(x, S("a"), 1), 0);
        EXPECT_EQ(object_attr_attr_getlong(x, S("a"), S(k.aa)), 1);
        EXPECT_EQ(k.fn(x, S("a"), 0), 0);  // second time: the existing attribute is set
        EXPECT_EQ(object_attr_attr_getlong(x, S("a"), S(k.aa)), 0);
        ASSERT_FALSE(g_notes.empty());
        EXPECT_EQ(g_notes.back(), k.note);
        EXPECT_EQ(k.fn(x, S("nosuch"), 1), -1);
    }
    object_unregister(x);
}

TEST_F(AttrTypedTest, CommandsAndTheirEnablers)
{
    method fn = nullptr;
    // The command is found by name and gives back the function registered for it.
    EXPECT_EQ(object_getcommand(x, S("docmd"), &fn), 0);
    EXPECT_EQ(fn, M(cmd_fn));
    t_atom rv;
    t_atom args[2] = {L(1), L(2)};
    // With two arguments, handlecommand returns cmd_fn's 7 and sets a to 102. An unknown command
    // returns 0.
    EXPECT_EQ(object_handlecommand(x, S("docmd"), 2, args, &rv), 7);
    EXPECT_EQ(x->a, 102);
    EXPECT_EQ(object_handlecommand(x, S("nocmd"), 0, nullptr, &rv), 0);
    // The enabler reads b, which is 0 until it is set to 1. Unknown commands report 0.
    EXPECT_EQ(object_commandenabled(x, S("docmd")), 0);
    x->b = 1;
    EXPECT_EQ(object_commandenabled(x, S("docmd")), 1);
    EXPECT_EQ(object_commandenabled(x, S("nocmd")), 0);
    // The command is also a method with a result atom.
    EXPECT_EQ(object_method_typed(x, S("docmd"), 0, nullptr, &rv), 7);
    EXPECT_EQ(x->a, 100);
    Box *plain = static_cast<Box *>(object_alloc(g_box_class));
    // A class with no commands refuses the lookup with -1.
    t_noxclass *bare = class_new("attrtest_nocmds", M(box_new), nullptr, sizeof(Box), nullptr, 0);
    Box *b = static_cast<Box *>(object_alloc(bare));
    EXPECT_EQ(object_getcommand(b, S("docmd"), &fn), -1);
    object_free(b);
    object_free(plain);
}

}  // namespace

}  // namespace attr_typed_test
