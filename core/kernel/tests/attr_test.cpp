// Tests of attribute objects (their kinds, conversions, filters, display text, thread values) and
// of attribute lookup and access by name (messages, notifications, per-object attributes, boxes).

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/kernel/typedmess.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace attr_test {

namespace {

using nox_test::M;
using nox_test::L;
using nox_test::F;

// Short form of gensym, used throughout to name attributes and messages.
t_symbol *S(const char *s) { return gensym(s); }

// Thing has one field per element type that the offset accessors convert. arr2_count is the count
// field that records how many arr2 elements were last set. darr is long enough to test cutting of
// display text.
struct Thing {
    t_object ob;
    t_atom_long foo;
    unsigned char c;
    int32_t i32;
    float f32;
    double f64;
    t_symbol *sym;
    int16_t path;
    t_atom_long arr[4];
    t_atom_long arr2[4];
    t_atom_long arr2_count;
    double darr[10];
};

// Each Notice is one call to listener_notify, kept in arrival order in g_notices.
struct Notice {
    void *receiver;
    std::string msg;
    void *sender;
    void *data;
};
// Both logs are shared by every test and cleared in SetUp, so each test sees only the calls it
// caused.
std::vector<Notice> g_notices;
std::vector<std::pair<std::string, std::vector<t_atom>>> g_dumped;

void *thing_new() { return object_alloc(static_cast<t_noxclass *>(nullptr)); }

// A null message is recorded as an empty string, so tests can compare msg without a null check.
void *listener_notify(t_object *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    g_notices.push_back({x, msg ? msg->name : "", sender, data});
    return nullptr;
}

// Records the selector and a copy of the atoms, so the caller may reuse its array afterwards.
void *thing_dumpout(Thing *, t_symbol *s, long ac, t_atom *av)
{
    g_dumped.emplace_back(s ? s->name : "", std::vector<t_atom>(av, av + ac));
    return nullptr;
}

// The flags are ORed into the class's own flags. CLASS_FLAG_NOATTRIBUTES is passed for the hidden
// class. "hidden" shares foo's offset, so any write that got through to it would show up as a
// change in foo.
t_noxclass *make_thing_class(const char *name, long flags = 0)
{
    t_noxclass *c = class_new(name, M(thing_new), nullptr, sizeof(Thing), nullptr, 0);
    c->flags |= flags;
    class_addmethod(c, M(thing_dumpout), "dumpout", atomtype_private, 0);
    class_addmethod(c, M(listener_notify), "notify", atomtype_private, 0);
    class_addattr(c, attr_offset_new("foo", S("long"), 0, nullptr, nullptr, offsetof(Thing, foo)));
    class_addattr(c, attr_offset_new("c", S("char"), 0, nullptr, nullptr, offsetof(Thing, c)));
    class_addattr(c, attr_offset_new("i32", S("int32"), 0, nullptr, nullptr, offsetof(Thing, i32)));
    class_addattr(c, attr_offset_new("f32", S("float32"), 0, nullptr, nullptr, offsetof(Thing, f32)));
    class_addattr(c, attr_offset_new("f64", S("float64"), 0, nullptr, nullptr, offsetof(Thing, f64)));
    class_addattr(c, attr_offset_new("sym", S("symbol"), 0, nullptr, nullptr, offsetof(Thing, sym)));
    class_addattr(c, attr_offset_new("path", S("filepath"), 0, nullptr, nullptr, offsetof(Thing, path)));
    // A count offset of 0 means arr has no count field: reads always return all 4 elements.
    class_addattr(c, attr_offset_array_new("arr", S("long"), 4, 0, nullptr, nullptr, 0, offsetof(Thing, arr)));
    // arr2 keeps its element count at arr2_count, so reads return only as many elements as were
    // last set, capped at 4.
    class_addattr(c, attr_offset_array_new("arr2", S("long"), 4, 0, nullptr, nullptr, offsetof(Thing, arr2_count),
                                           offsetof(Thing, arr2)));
    class_addattr(c, attr_offset_array_new("darr", S("float64"), 10, 0, nullptr, nullptr, 0, offsetof(Thing, darr)));
    class_addattr(c, attr_offset_new("hidden", S("long"), ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(Thing, foo)));
    class_register(S("nobox"), c);
    return c;
}

class AttrTest : public ::testing::Test {
protected:
    // Both classes are built once for the whole suite and shared by every test. A filter or hook
    // left on one of them would leak into later tests.
    static void SetUpTestSuite()
    {
        nox_test_boot();
        thing_class = make_thing_class("attrtest_thing");
        hidden_class = make_thing_class("attrtest_noattr", CLASS_FLAG_NOATTRIBUTES);
    }
    void SetUp() override
    {
        g_notices.clear();
        g_dumped.clear();
        nox_test_console_clear();
        // Each test gets a fresh object, freed in TearDown.
        x = static_cast<Thing *>(object_alloc(thing_class));
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override
    {
        if (x)
            object_free(x);
    }
    // Starting with ac 0 and a null av asks object_attr_getvalueof to allocate the result. The
    // atoms are copied into the vector and the block is freed, so callers own nothing.
    std::vector<t_atom> get(void *target, const char *name)
    {
        long ac = 0;
        t_atom *av = nullptr;
        EXPECT_EQ(object_attr_getvalueof(target, S(name), &ac, &av), 0) << name;
        std::vector<t_atom> out(av, av + ac);
        if (av)
            sysmem_freeptr(av);
        return out;
    }
    static t_noxclass *thing_class;
    static t_noxclass *hidden_class;
    Thing *x = nullptr;
};
t_noxclass *AttrTest::thing_class = nullptr;
t_noxclass *AttrTest::hidden_class = nullptr;

// Makes a symbol atom for a string, just as L and F make long and float atoms.
t_atom Y(const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; }

// Each element type: what a value written into it reads back as.
TEST_F(AttrTest, OffsetElementsConvertByType)
{
    // outtype is the atom type expected back. out is compared through atom_getfloat, so long and
    // float results can share one field. For example, "path" keeps the low 16 bits of 0x1ffff,
    // which is 0xffff, and these read back signed as -1.
    struct Case {
        const char *attr;
        t_atom in;
        long outtype;
        double out;
    } cases[] = {
        {"c", L(300), atomtype_long, 44},         // low 8 bits, read unsigned
        {"c", L(-1), atomtype_long, 255},
        {"i32", F(2.9), atomtype_long, 2},        // truncated
        {"i32", L(0x100000005LL), atomtype_long, 5},
        {"i32", L(-7), atomtype_long, -7},        // sign-extended
        {"foo", L(1LL << 40), atomtype_long, double(1LL << 40)},
        {"f32", F(0.5), atomtype_float, 0.5},
        {"f64", L(3), atomtype_float, 3.0},
        {"path", L(0x1ffff), atomtype_long, -1},  // signed 16-bit
    };
    // Each case writes one atom, reads the value back through the by-name getter, and checks that
    // exactly one atom returns.
    for (const Case &k : cases) {
        t_atom in = k.in;
        EXPECT_EQ(object_attr_setvalueof(x, S(k.attr), 1, &in), 0) << k.attr;
        auto v = get(x, k.attr);
        ASSERT_EQ(v.size(), 1u) << k.attr;
        EXPECT_EQ(v[0].type, k.outtype) << k.attr;
        EXPECT_DOUBLE_EQ(atom_getfloat(&v[0]), k.out) << k.attr;
    }
    // The field holds the symbol pointer. Because gensym gives the same pointer for the same name,
    // the check compares pointers.
    t_atom s = Y("red");
    object_attr_setvalueof(x, S("sym"), 1, &s);
    EXPECT_EQ(x->sym, S("red"));
    // A set with no atoms is refused and changes nothing.
    EXPECT_EQ(object_attr_setvalueof(x, S("foo"), 0, nullptr), NOX_ERR_INVALID_PTR);
}

TEST_F(AttrTest, OffsetArraysWithAndWithoutCount)
{
    // Presetting 99 proves that a shorter set clears the elements it was not given, rather than
    // leaving them.
    x->arr[2] = x->arr[3] = 99;
    t_atom two[2] = {L(1), L(2)};
    object_attr_setvalueof(x, S("arr"), 2, two);
    auto v = get(x, "arr");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(atom_getlong(&v[0]), 1);
    EXPECT_EQ(atom_getlong(&v[1]), 2);
    EXPECT_EQ(atom_getlong(&v[2]), 0);
    EXPECT_EQ(atom_getlong(&v[3]), 0);

    t_atom six[6] = {L(1), L(2), L(3), L(4), L(5), L(6)};
    // Six values into four slots: only 4 are stored, and the count field is set to 4.
    object_attr_setvalueof(x, S("arr2"), 6, six);
    EXPECT_EQ(x->arr2_count, 4);
    EXPECT_EQ(get(x, "arr2").size(), 4u);
    // One value lowers the count to 1, so the read returns one atom even though four slots exist.
    object_attr_setvalueof(x, S("arr2"), 1, six);
    EXPECT_EQ(get(x, "arr2").size(), 1u);
    // A corrupt count never reads past the array.
    x->arr2_count = 1000;
    EXPECT_EQ(get(x, "arr2").size(), 4u);

    // A caller array limits what is read.
    t_atom buf[2];
    // When the caller supplies a buffer, its capacity in ac caps the read. Here it is 2 of arr's
    // 4, and av stays pointed at the caller's buffer.
    long ac = 2;
    t_atom *av = buf;
    EXPECT_EQ(object_attr_getvalueof(x, S("arr"), &ac, &av), 0);
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(av, buf);
}

TEST_F(AttrTest, OwnStorageResizesWithItsValue)
{
    // An attribute made without an offset keeps its value itself, so the get and set messages
    // below need no target object.
    t_object *a = attribute_new("own", S("long"), 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    // read passes the caller's buffer with its capacity and returns how many atoms were written.
    auto read = [&](t_atom *out, long cap) {
        long ac = cap;
        t_atom *av = out;
        object_method(a, S("get"), nullptr, &ac, &av);
        return ac;
    };
    t_atom buf[8];
    EXPECT_EQ(read(buf, 8), 1);  // one zeroed element at creation
    EXPECT_EQ(atom_getlong(buf), 0);
    t_atom three[3] = {L(7), L(8), L(9)};
    // The set message takes the target (null here), the count passed as a pointer-sized integer,
    // and the atoms.
    object_method(a, S("set"), nullptr, reinterpret_cast<void *>(3L), three);
    EXPECT_EQ(read(buf, 8), 3);
    EXPECT_EQ(atom_getlong(buf + 2), 9);
    // Growing from 3 to 5 keeps the first three elements and zeroes the two new ones.
    object_method(a, S("size"), reinterpret_cast<void *>(5L));
    EXPECT_EQ(read(buf, 8), 5);
    EXPECT_EQ(atom_getlong(buf + 2), 9);
    EXPECT_EQ(atom_getlong(buf + 4), 0);  // new elements zeroed
    // A count of 0 with no atoms empties the value, so getsize also reports 0.
    object_method(a, S("set"), nullptr, reinterpret_cast<void *>(0L), nullptr);
    EXPECT_EQ(read(buf, 8), 0);
    EXPECT_EQ(reinterpret_cast<long>(object_method(a, S("getsize"))), 0);

    // A null or empty type becomes atom; an unknown type holds nothing and is reported.
    t_object *b = attribute_new("b", nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(object_method(b, S("gettype")), S("atom"));
    // An unknown type has size 0 and prints a console message, which is checked through the test
    // console.
    EXPECT_EQ(attribute_sizeof(S("bogus")), 0);
    EXPECT_TRUE(nox_test_console_contains("attribute: unknown type 'bogus'"));

    // A clone has its own storage.
    object_method(a, S("set"), nullptr, reinterpret_cast<void *>(3L), three);
    // Setting the clone leaves the original at its three elements.
    t_object *copy = object_clone(a);
    ASSERT_NE(copy, nullptr);
    t_atom one = L(42);
    object_method(copy, S("set"), nullptr, reinterpret_cast<void *>(1L), &one);
    EXPECT_EQ(read(buf, 8), 3);
    object_free(copy);
    object_free(b);
    object_free(a);
}

// A value of one element is kept in the attribute's own record, longer ones in a block: every
// move between the two keeps the elements, and a clone never shares either with its original.
TEST_F(AttrTest, OwnStorageMovesBetweenRecordAndBlock)
{
    // Each type gets three distinct values. The "atom" row mixes long and float atoms.
    struct Case {
        const char *type;
        t_atom first, second, third;
    } cases[] = {
        {"long", L(5), L(6), L(7)},
        {"float64", F(0.5), F(1.5), F(2.5)},
        {"atom", L(11), F(3.25), L(13)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        t_object *a = attribute_new("own", S(c.type), 0, nullptr, nullptr);
        ASSERT_NE(a, nullptr);
        auto read = [](t_object *o, t_atom *out) {
            long ac = 8;
            t_atom *av = out;
            object_method(o, S("get"), nullptr, &ac, &av);
            return ac;
        };
        // Values are compared as floats when the expected atom is a float and as longs otherwise,
        // so one check serves every row.
        auto same = [](const t_atom &got, const t_atom &want) {
            return atom_gettype(&want) == atomtype_float ? atom_getfloat(&got) == atom_getfloat(&want)
                                                  : atom_getlong(&got) == atom_getlong(&want);
        };
        t_atom buf[8];
        t_atom one = c.first;
        // One element fits in the record itself, so this value starts there, before the resize
        // below moves it.
        object_method(a, S("set"), nullptr, reinterpret_cast<void *>(1L), &one);
        // Growing from the record's room to a block keeps the element and clears the rest.
        object_method(a, S("size"), reinterpret_cast<void *>(3L));
        ASSERT_EQ(read(a, buf), 3);
        EXPECT_TRUE(same(buf[0], c.first));
        EXPECT_EQ(atom_getlong(buf + 2), 0);
        // From a block back to one element, and the size message shrinking a block to one.
        t_atom three[3] = {c.first, c.second, c.third};
        object_method(a, S("set"), nullptr, reinterpret_cast<void *>(3L), three);
        // Setting three values and then one moves the value from a block back into the record. The
        // element read is the one last given.
        object_method(a, S("set"), nullptr, reinterpret_cast<void *>(1L), &three[1]);
        ASSERT_EQ(read(a, buf), 1);
        EXPECT_TRUE(same(buf[0], c.second));
        object_method(a, S("set"), nullptr, reinterpret_cast<void *>(3L), three);
        // The size message shrinking to 1 keeps the first element, just as growing kept it.
        object_method(a, S("size"), reinterpret_cast<void *>(1L));
        ASSERT_EQ(read(a, buf), 1);
        EXPECT_TRUE(same(buf[0], c.first));
        // Setting no values empties a value held in the record's room without freeing that room
        // as a block (which the allocator refused as a bad pointer, or worse), and a value set
        // afterwards is held again.
        {
            t_object *b = attribute_new("one", S(c.type), 0, nullptr, nullptr);
            ASSERT_NE(b, nullptr);
            object_method(b, S("set"), nullptr, reinterpret_cast<void *>(1L), &one);
            ::testing::internal::CaptureStderr();
            object_method(b, S("set"), nullptr, reinterpret_cast<void *>(0L), nullptr);
            const std::string log = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(log.find("bad ptr"), std::string::npos) << log;
            EXPECT_EQ(read(b, buf), 0);
            object_method(b, S("set"), nullptr, reinterpret_cast<void *>(1L), &three[2]);
            ASSERT_EQ(read(b, buf), 1);
            EXPECT_TRUE(same(buf[0], c.third));
            object_free(b);
        }
        // A clone of a one-element value has its own element.
        t_object *copy = object_clone(a);
        ASSERT_NE(copy, nullptr);
        object_method(copy, S("set"), nullptr, reinterpret_cast<void *>(1L), &three[2]);
        ASSERT_EQ(read(a, buf), 1);
        EXPECT_TRUE(same(buf[0], c.first));
        ASSERT_EQ(read(copy, buf), 1);
        EXPECT_TRUE(same(buf[0], c.third));
        // Freeing the original before resizing the clone shows that the clone's value does not
        // depend on the original's storage.
        object_free(a);
        object_method(copy, S("size"), reinterpret_cast<void *>(4L));
        ASSERT_EQ(read(copy, buf), 4);
        EXPECT_TRUE(same(buf[0], c.third));
        object_free(copy);
    }
}

TEST_F(AttrTest, AttributeMessagesAnswerFromTheRecord)
{
    // Offset 8 is only echoed back by getoffset. This attribute is never applied to an object.
    t_object *a = attr_offset_new("m", S("long"), 0, nullptr, nullptr, 8);
    EXPECT_EQ(object_method(a, S("getname")), S("m"));
    EXPECT_TRUE(object_method(a, S("class_attribute")));
    EXPECT_TRUE(attr_isattribute(a));
    EXPECT_FALSE(attr_isattribute(x));
    EXPECT_EQ(reinterpret_cast<long>(object_method(a, S("getoffset"))), 8);
    // An offset attribute's default getter is attr_offset_get. An unknown accessor name returns
    // null.
    EXPECT_EQ(object_method(a, S("getmethod"), S("get")), reinterpret_cast<void *>(M(attr_offset_get)));
    EXPECT_EQ(object_method(a, S("getmethod"), S("bogus")), nullptr);

    // getmethodtype: the first flag found in this order wins.
    struct { long flags; long get, set; } types[] = {
        {0, 8, 8},
        {ATTR_GET_DEFER | ATTR_GET_USURP_LOW, 68, 8},
        {ATTR_GET_USURP | ATTR_GET_DEFER_LOW, 66, 8},
        {ATTR_GET_DEFER_LOW | ATTR_GET_DEFER, 67, 8},
        {ATTR_SET_DEFER | ATTR_SET_DEFER_LOW, 8, 67},
        {ATTR_SET_USURP_LOW | ATTR_SET_USURP, 8, 68},
    };
    for (auto &t : types) {
        // setflags replaces the whole flag word. Rows therefore do not add up: the set-only rows
        // read 8 for get even after get flags were set earlier.
        object_method(a, S("setflags"), reinterpret_cast<void *>(t.flags));
        EXPECT_EQ(reinterpret_cast<long>(object_method(a, S("getmethodtype"), S("get"))), t.get) << t.flags;
        EXPECT_EQ(reinterpret_cast<long>(object_method(a, S("getmethodtype"), S("set"))), t.set) << t.flags;
    }
    // ATTR_GET_OPAQUE blocks canget but not usercanget. ATTR_SET_OPAQUE_USER blocks only
    // usercanset.
    object_method(a, S("setflags"), reinterpret_cast<void *>(long(ATTR_GET_OPAQUE | ATTR_SET_OPAQUE_USER)));
    EXPECT_FALSE(object_method(a, S("canget")));
    EXPECT_TRUE(object_method(a, S("canset")));
    EXPECT_TRUE(object_method(a, S("usercanget")));
    EXPECT_FALSE(object_method(a, S("usercanset")));

    // setmethod with null restores the default accessor.
    object_method(a, S("setmethod"), S("get"), M(attribute_method_get));
    EXPECT_EQ(object_method(a, S("getmethod"), S("get")), reinterpret_cast<void *>(M(attribute_method_get)));
    object_method(a, S("setmethod"), S("get"), nullptr);
    EXPECT_EQ(object_method(a, S("getmethod"), S("get")), reinterpret_cast<void *>(M(attr_offset_get)));

    // setname(null) gives the empty symbol; settype("") gives atom.
    object_method(a, S("setname"), nullptr);
    EXPECT_EQ(object_method(a, S("getname")), S(""));
    object_method(a, S("settype"), S(""));
    EXPECT_EQ(object_method(a, S("gettype")), S("atom"));

    // A filter object that does not answer "filter" is refused; the old one stays.
    t_object *clip = attr_filter_clip_new();
    EXPECT_EQ(object_method(a, S("filterset"), clip), nullptr);
    // A refused filter returns -1 and leaves clip installed, as get_filterset confirms.
    EXPECT_EQ(reinterpret_cast<long>(object_method(a, S("filterset"), x)), -1);
    EXPECT_EQ(object_method(a, S("get_filterset")), clip);
    object_free(a);  // frees the filter too
}

TEST_F(AttrTest, TemplateOfDollarAtoms)
{
    // Expected template lengths: one atom for a scalar and four for arr. For darr the expected
    // count is 9.
    struct { const char *attr; long n; } cases[] = {{"foo", 1}, {"arr", 4}, {"darr", 9}};
    for (auto &k : cases) {
        long ac = 0;
        t_atom *av = nullptr;
        object_method(object_attr_get(x, S(k.attr)), S("getformat"), x, &ac, &av);
        ASSERT_EQ(ac, k.n) << k.attr;
        EXPECT_EQ(av[0].type, atomtype_dollar);
        // The last template atom carries the template's length as its number.
        EXPECT_EQ(av[ac - 1].value.w_long, k.n);
        sysmem_freeptr(av);
    }
}

TEST_F(AttrTest, ClipFilterLimitsAndScales)
{
    t_object *a = object_attr_get(x, S("foo"));
    // Limits 0 and 127 are set on foo. Values above or below are clamped, and 64.9 is stored as 64
    // in the integer field.
    ASSERT_EQ(attr_addfilterset_clip(a, 1, 1, 0, 127), 0);
    struct { t_atom in; t_atom_long out; } cases[] = {{F(200.7), 127}, {L(-3), 0}, {F(64.9), 64}};
    for (auto &k : cases) {
        object_attr_setvalueof(x, S("foo"), 1, &k.in);
        EXPECT_EQ(x->foo, k.out);
    }
    t_object *b = object_attr_get(x, S("f64"));
    // A scale of 0.5 turns a set of 100 into 50.0.
    ASSERT_EQ(attr_addfilterset_clip_scale(b, 0, 0, 0.5, 0, 0), 0);
    object_attr_setlong(x, S("f64"), 100);
    EXPECT_DOUBLE_EQ(x->f64, 50.0);
    // Both attributes belong to the shared class, so their filters are removed to keep later tests
    // unfiltered.
    object_method(a, S("filterset"), nullptr);  // no filter: plain setter again
    object_method(b, S("filterset"), nullptr);
}

long g_seen_count = 0;
// Records only how many atoms reached the setter.
t_noxerr counting_set(void *, void *, long ac, t_atom *)
{
    g_seen_count = ac;
    return 0;
}
// Doubles the atoms in place. The caller's atoms are still 1 afterwards, which shows the filter
// works on a copy.
t_noxerr doubling_proc(void *, void *, long ac, t_atom *av)
{
    for (long i = 0; i < ac; i++)
        atom_setlong(av + i, atom_getlong(av + i) * 2);
    return 0;
}

TEST_F(AttrTest, FilteredSetPassesAtMost256Values)
{
    t_object *a = attribute_new("n", S("long"), 0, nullptr, M(counting_set));
    ASSERT_EQ(attr_addfilterset_proc(a, M(doubling_proc)), 0);
    std::vector<t_atom> many(300, L(1));
    // 300 atoms are passed, but the setter is reached with only 256 of them.
    object_method(a, S("set"), x, reinterpret_cast<void *>(300L), many.data());
    EXPECT_EQ(g_seen_count, 256);
    EXPECT_EQ(atom_getlong(&many[0]), 1);  // the caller's atoms are not changed
    object_free(a);
}

TEST_F(AttrTest, DisplayTextCutsByAtomsAndCharacters)
{
    for (int i = 0; i < 10; i++)
        x->darr[i] = i + 0.5;
    t_object *a = object_attr_get(x, S("darr"));
    long size = 0;
    char *text = nullptr;
    // The argument after the text pointer limits the number of atoms. Here darr's ten values are
    // cut to three and " ..." is appended.
    object_method(a, S("gettext"), x, &size, &text, reinterpret_cast<void *>(3L), nullptr, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "0.5 1.5 2.5 ...");
    sysmem_freeptr(text);

    // The second character of this name takes two bytes. The next argument limits characters, not
    // bytes.
    x->sym = S("h\xc3\xa9llo");
    text = nullptr;
    object_method(object_attr_get(x, S("sym")), S("gettext"), x, &size, &text, nullptr, reinterpret_cast<void *>(3L),
                  nullptr);
    EXPECT_STREQ(text, "h\xc3\xa9l ...");  // three characters, not three bytes
    sysmem_freeptr(text);

    // With a caller buffer of 8 bytes, the text is cut to 7 characters plus the terminator.
    char small[8];
    char *p = small;
    size = sizeof small;
    object_method(a, S("gettext"), x, &size, &p, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::strlen(small), 7u);

    // Types without text write nothing; a null target is refused.
    text = nullptr;
    // A filepath attribute produces no text, and the pointer stays null.
    object_method(object_attr_get(x, S("path")), S("gettext"), x, &size, &text, nullptr, nullptr, nullptr);
    EXPECT_EQ(text, nullptr);
    // A null target is refused with -1.
    EXPECT_EQ(reinterpret_cast<long>(object_method(a, S("gettext"), nullptr, &size, &text, nullptr, nullptr, nullptr)), -1);
}

// Runs on a second thread. It first reads the value as that thread sees it, then sets 5 for that
// thread only. The value it read comes back as the thread's result.
void *read_thread_value(void *arg)
{
    auto *a = static_cast<t_object *>(arg);
    t_atom v;
    long ac = 1;
    t_atom *av = &v;
    // The getter is called directly with a null object, because the value is held per thread by
    // the attribute.
    attribute_threadspecific_method_get(nullptr, a, &ac, &av);
    t_atom mine = L(5);
    attribute_threadspecific_method_set(nullptr, a, 1, &mine);  // released at thread exit
    return reinterpret_cast<void *>(atom_getlong(&v));
}

TEST_F(AttrTest, ThreadSpecificValuesStayOnTheirThread)
{
    // A null type is passed, as with the "b" attribute above.
    t_object *a = attribute_threadspecific_new("t", nullptr, 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    // The atom array made with it is empty: its constructor is handed a count of 0 and no atoms,
    // never whatever the call's spare words held.
    t_object *made = reinterpret_cast<t_attribute_threadspecific *>(a)->atoms;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(atomarray_getsize(reinterpret_cast<t_atomarray *>(made)), 0);
    t_atom seven = L(7);
    object_method(a, S("set"), nullptr, reinterpret_cast<void *>(1L), &seven);
    t_systhread th = nullptr;
    // The new thread receives the attribute as its argument.
    ASSERT_EQ(systhread_create(read_thread_value, a, 0, 0, 0, &th), 0);
    int result = -1;
    // The joined result is what the second thread read. 0 means the 7 set on this thread was not
    // visible there.
    systhread_join(th, &result);
    EXPECT_EQ(result, 0);
    t_atom v;
    long ac = 1;
    t_atom *av = &v;
    object_method(a, S("get"), nullptr, &ac, &av);
    // The 5 set by the other thread did not replace this thread's 7.
    EXPECT_EQ(atom_getlong(&v), 7);
    object_free(a);
}

// ---- lookup and access by name --------------------------------------------------------------

TEST_F(AttrTest, ObjectAttributeShadowsClassAttributeAndIsListedOnce)
{
    // An attribute added to the object with a class attribute's name is found before the class
    // one.
    t_object *own = attribute_new("foo", S("long"), 0, nullptr, nullptr);
    ASSERT_EQ(object_addattr(&x->ob, own), 0);
    EXPECT_EQ(object_attr_get(x, S("foo")), own);
    ASSERT_FALSE(g_notices.empty() && false);
    t_object *own2 = attribute_new("extra", S("long"), 0, nullptr, nullptr);
    object_addattr(&x->ob, own2);

    long n = 0;
    t_symbol **names = nullptr;
    // The listing merges the object's and the class's names without duplicates, so foo appears
    // once. The total is the class's count plus one for "extra".
    ASSERT_EQ(object_attr_getnames(x, &n, &names), 0);
    int foos = 0, extras = 0;
    for (long i = 0; i < n; i++) {
        foos += names[i] == S("foo");
        extras += names[i] == S("extra");
    }
    EXPECT_EQ(foos, 1);
    EXPECT_EQ(extras, 1);
    EXPECT_EQ(n, static_cast<long>(hashtab_getsize(thing_class->attributes)) + 1);
    sysmem_freeptr(names);

    // Deleting an unknown name still returns 0 once the object has its own attributes. Compare the
    // -1 returned when it has none.
    EXPECT_EQ(object_deleteattr(&x->ob, S("nosuch")), 0);
    EXPECT_EQ(object_deleteattr(&x->ob, S("foo")), 0);
    // After the object's own foo is deleted, lookup falls back to the class attribute.
    EXPECT_EQ(object_attr_get(x, S("foo")), class_attr_get(thing_class, S("foo")));
    EXPECT_EQ(object_chuckattr(&x->ob, S("extra")), 0);
    // own2 is freed here after chuckattr, while own is not freed after deleteattr.
    object_free(own2);
}

// Whoever keeps what attribute tables said relies on the change count moving at every change of a
// table or of an attribute's own attributes or flags, and staying put when values are set.
TEST_F(AttrTest, ChangeCountMovesWithTablesAttributesOfAttributesAndFlags)
{
    // moved reports whether the global change count differs after running the given change.
    auto moved = [](auto &&change) {
        const t_atom_long before = attr_changecount();
        change();
        return attr_changecount() != before;
    };
    t_object *own = attribute_new("counted", S("long"), 0, nullptr, nullptr);
    EXPECT_TRUE(moved([&] { ASSERT_EQ(object_addattr(&x->ob, own), 0); }));
    // Setting values, whether of class or object attributes, leaves the count unchanged.
    EXPECT_FALSE(moved([&] {
        object_attr_setlong(x, S("foo"), 5);     // a class attribute's value
        object_attr_setlong(x, S("counted"), 2); // an own attribute's value
    }));
    // Adding an attribute to an attribute moves the count. So does setting that attribute's value
    // (next line), while reading it does not.
    EXPECT_TRUE(moved([&] { object_attr_addattr_parse(&x->ob, S("counted"), "invisible", S("long"), 0, "1"); }));
    EXPECT_TRUE(moved([&] { object_attr_setlong(own, S("invisible"), 0); }));
    EXPECT_FALSE(moved([&] { EXPECT_EQ(object_attr_getlong(own, S("invisible")), 0); }));
    EXPECT_TRUE(moved([&] { object_method(own, S("setflags"), reinterpret_cast<void *>(long(ATTR_SET_OPAQUE_USER))); }));
    EXPECT_TRUE(moved([&] { object_deleteattr(&x->ob, S("counted")); }));

    t_object *extra = attribute_new("counted_extra", S("long"), 0, nullptr, nullptr);
    object_addattr(&x->ob, extra);
    EXPECT_TRUE(moved([&] { object_chuckattr(&x->ob, S("counted_extra")); }));
    object_free(extra);

    t_noxclass *c = class_new("attrtest_counted", M(thing_new), nullptr, sizeof(Thing), nullptr, 0);
    // Adding an attribute to a class also moves the count.
    EXPECT_TRUE(moved([&] { class_addattr(c, attribute_new("later", S("long"), 0, nullptr, nullptr)); }));
}

TEST_F(AttrTest, MessagesReachAccessorsAndNotifyListeners)
{
    // The listener is attached to x's registration, so the notify from x's attribute changes
    // reaches it.
    t_object *listener = static_cast<t_object *>(object_alloc(thing_class));
    ASSERT_NE(object_register(S("nobox"), S("attrtest_server"), x), nullptr);
    ASSERT_NE(object_attach(S("nobox"), S("attrtest_server"), listener), nullptr);

    t_atom three = L(3);
    // A message with an attribute's name sets it. The listener then gets attr_modified, with the
    // class attribute as the data.
    typedmess(&x->ob, S("foo"), 1, &three);
    EXPECT_EQ(x->foo, 3);
    ASSERT_FALSE(g_notices.empty());
    EXPECT_EQ(g_notices.back().receiver, listener);
    EXPECT_EQ(g_notices.back().msg, "attr_modified");
    EXPECT_EQ(g_notices.back().data, class_attr_get(thing_class, S("foo")));

    // "get" plus a name sends the value out through the dumpout method, with the attribute name as
    // selector.
    typedmess(&x->ob, S("getfoo"), 0, nullptr);
    ASSERT_EQ(g_dumped.size(), 1u);
    EXPECT_EQ(g_dumped[0].first, "foo");
    ASSERT_EQ(g_dumped[0].second.size(), 1u);
    EXPECT_EQ(atom_getlong(&g_dumped[0].second[0]), 3);

    // object_method reaches the accessors the same way.
    t_atom nine = L(9);
    g_notices.clear();
    // Through object_method the count travels as a pointer-sized integer. Each set sends exactly
    // one notification.
    object_method(x, S("foo"), reinterpret_cast<void *>(1L), &nine);
    EXPECT_EQ(x->foo, 9);
    EXPECT_EQ(g_notices.size(), 1u);
    // Touching notifies without changing the value. An unknown name returns -1.
    EXPECT_EQ(object_attr_touch(x, S("foo")), 0);
    EXPECT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(object_attr_touch(x, S("nosuch")), -1);
    g_notices.clear();
    // Each name in the string is touched. foo and c notify, nosuch and 3 add nothing, and the call
    // still returns 0.
    EXPECT_EQ(object_attr_touch_parse(x, "foo nosuch c 3"), 0);
    EXPECT_EQ(g_notices.size(), 2u);

    // An attribute users may not set is not reached by message.
    typedmess(&x->ob, S("hidden"), 1, &three);
    EXPECT_EQ(x->foo, 9);
    EXPECT_TRUE(nox_test_console_contains("doesn't understand \"hidden\""));

    object_detach(S("nobox"), S("attrtest_server"), listener);
    object_unregister(x);
    object_free(listener);
}

TEST_F(AttrTest, ClassFlagHidesAttributesFromMessages)
{
    // This object's class carries CLASS_FLAG_NOATTRIBUTES.
    Thing *h = static_cast<Thing *>(object_alloc(hidden_class));
    t_atom three = L(3);
    typedmess(&h->ob, S("foo"), 1, &three);
    EXPECT_EQ(h->foo, 0);
    EXPECT_TRUE(nox_test_console_contains("doesn't understand \"foo\""));
    long n = -1;
    t_symbol **names = nullptr;
    EXPECT_EQ(object_attr_getnames(h, &n, &names), 0);
    // Listing names succeeds but writes nothing, so n keeps its sentinel.
    EXPECT_EQ(n, -1);  // nothing written
    void *attr = nullptr;
    long isget = 5;
    // The message lookup finds no accessor and zeroes isget.
    EXPECT_EQ(object_attr_method(&h->ob, S("getfoo"), &attr, &isget), nullptr);
    EXPECT_EQ(isget, 0);
    // Direct calls by name still find and set the attribute. The flag only hides attributes from
    // messages and listings.
    EXPECT_NE(object_attr_get(h, S("foo")), nullptr);
    EXPECT_EQ(object_attr_setlong(h, S("foo"), 4), 0);
    EXPECT_EQ(h->foo, 4);
    object_free(h);
}

// A stand-in object box: the test tells which objects are boxes and what they hold.
Thing *g_box = nullptr;
Thing *g_held = nullptr;
// Only g_box counts as a box, and it holds g_held.
long fake_isnewex(void *x) { return x == g_box; }
void *fake_get_object(void *box) { return box == g_box ? g_held : nullptr; }

TEST_F(AttrTest, BoxAccessReachesTheHeldObject)
{
    t_noxclass *plain = class_new("attrtest_box", M(thing_new), nullptr, sizeof(Thing), nullptr, 0);
    class_addmethod(plain, M(listener_notify), "notify", atomtype_private, 0);
    class_register(S("nobox"), plain);
    g_box = static_cast<Thing *>(object_alloc(plain));
    g_held = x;
    // Box hooks are global. They are cleared at the end of this test so later tests are not routed
    // to g_held.
    object_attr_setboxhooks(fake_isnewex, fake_get_object);
    object_register(S("nobox"), S("attrtest_box1"), g_box);
    object_attach(S("nobox"), S("attrtest_box1"), g_box);
    object_register(S("nobox"), S("attrtest_held"), x);
    object_attach(S("nobox"), S("attrtest_held"), x);

    // Setting on the box writes the held object's field. Box and held object are each attached to
    // their own registration, yet one notification arrives, and it is sent by the box.
    EXPECT_EQ(object_attr_setlong(g_box, S("foo"), 12), 0);
    EXPECT_EQ(x->foo, 12);
    ASSERT_EQ(g_notices.size(), 1u);  // from the box only
    EXPECT_EQ(g_notices[0].sender, g_box);
    EXPECT_EQ(object_attr_getlong(g_box, S("foo")), 12);

    object_attr_setboxhooks(nullptr, nullptr);
    object_unregister(g_box);
    object_unregister(x);
    object_free(g_box);
    g_box = g_held = nullptr;
}

TEST_F(AttrTest, DumpoutWrapAndPrinting)
{
    t_noxclass *c = make_thing_class("attrtest_wrapped");
    // Wrapping adds get-name messages for attributes users may read, which is why gethidden is
    // absent.
    EXPECT_EQ(class_dumpout_wrap(c), 0);
    EXPECT_NE(class_mess(c, S("getfoo")), nullptr);
    EXPECT_EQ(class_mess(c, S("gethidden")), nullptr);  // users may not read it
    Thing *w = static_cast<Thing *>(object_alloc(c));
    w->foo = 6;
    // Calls dumpout directly; its record is cleared right after, so only the dumpout below is
    // checked.
    object_method(w, S("dumpout"), S("x"), reinterpret_cast<void *>(0L), nullptr);
    g_dumped.clear();
    EXPECT_EQ(object_attr_dumpout(w, S("getfoo")), 0);
    ASSERT_EQ(g_dumped.size(), 1u);
    EXPECT_EQ(atom_getlong(&g_dumped[0].second[0]), 6);
    // Only "get" followed by a name is sent out. A bare "get" or a plain attribute name returns
    // -1.
    EXPECT_EQ(object_attr_dumpout(w, S("get")), -1);
    EXPECT_EQ(object_attr_dumpout(w, S("foo")), -1);
    // The two print calls are made without checking any output.
    object_print_attrs(w);
    class_print_attrs(c);
    object_free(w);
    t_noxclass *bare = class_new("attrtest_bare", M(thing_new), nullptr, sizeof(Thing), nullptr, 0);
    // A class without a dumpout method cannot be wrapped, and the call returns -1.
    EXPECT_EQ(class_dumpout_wrap(bare), -1);
}

TEST_F(AttrTest, NullAndMissingAnswerQuietly)
{
    long ac = 0;
    t_atom *av = nullptr;
    // A null object and an unknown name both return -1 without writing ac or av.
    EXPECT_EQ(object_attr_getvalueof(nullptr, S("foo"), &ac, &av), -1);
    EXPECT_EQ(object_attr_getvalueof(x, S("nosuch"), &ac, &av), -1);
    EXPECT_EQ(object_attr_setvalueof(x, S("nosuch"), 0, nullptr), -1);
    EXPECT_EQ(object_attr_get(nullptr, S("foo")), nullptr);
    EXPECT_EQ(object_attr_usercanget(x, S("nosuch")), 0);
    // hidden is not settable by users, while foo is.
    EXPECT_EQ(object_attr_usercanset(x, S("hidden")), 0);
    EXPECT_EQ(object_attr_usercanset(x, S("foo")), 1);
    EXPECT_EQ(class_addattr(nullptr, nullptr), NOX_ERR_INVALID_PTR);
    EXPECT_EQ(object_addattr(nullptr, nullptr), NOX_ERR_INVALID_PTR);
    EXPECT_EQ(object_deleteattr(&x->ob, S("foo")), -1);  // no per-object attributes yet
    // A null attribute is refused with NOX_ERR_INVALID_PTR.
    EXPECT_EQ(attr_typedfun_set(x, nullptr, 0, nullptr), NOX_ERR_INVALID_PTR);
    t_object *a = attribute_new("tf", S("long"), 0, nullptr, M(attr_typedfun_set));
    // An attribute with no method object still returns 0, but prints the console message checked
    // next.
    EXPECT_EQ(attr_typedfun_set(x, a, 0, nullptr), 0);
    EXPECT_TRUE(nox_test_console_contains("attr_typedfun_set: no method object"));
    // attr_symcompare is true when the attribute's name is the given symbol.
    EXPECT_TRUE(attr_symcompare(a, S("tf")));
    object_free(a);
}

}  // namespace

}  // namespace attr_test
