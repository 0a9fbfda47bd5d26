// Inspected object lists and the attribute questions of the inspector: making and comparing lists,
// editor types, labels and texts, the questions over a list, and the changes made through a list
// (undo steps, event contexts, read-only attributes left alone, the remembered view).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atom_make.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "core/shell/defaults.h"
#include "jpatcherlib/components/attrquery.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/objectlist.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace objectlist_test {

// S interns a C string through gensym, so equal strings give the same symbol pointer and symbol
// results can be checked with EXPECT_EQ.
t_symbol *S(const char *s) { return gensym(s); }
// M turns a function of any signature into a method through as_method, so it can be registered
// with class_new and class_addmethod.
template <typename F> method M(F f) { return nox_kernel_internal::as_method(f); }

// A box-space class with annotated attributes: "size" (long, default 12, label "Size", basic),
// "gain" (float64, empty label), "ro" (long, the user cannot set it).
struct Probe {
    t_object ob;
    // The class gets this field's offset through class_obexoffset_set, so per-object obex values
    // such as "inspector_tab" and the k_ keys later on are stored through it.
    void *obex;
    // "size", "gain" and "ro" are offset attributes, so reading and setting them goes straight to
    // these fields.
    t_atom_long size;
    double gain;
    t_atom_long ro;
};

// Serves both registered classes: the name it is called with is looked up in the box namespace,
// and an unregistered name gives null instead of an object.
void *probe_new(t_symbol *s, long, t_atom *)
{
    t_noxclass *c = class_findbyname(_sym_box, s);
    return c ? object_alloc(c) : nullptr;
}

// SetUp runs before every test, so the lookup skips a class already registered and each name is
// registered only once per process.
void probe_classes_init()
{
    for (const char *name : {"listprobe", "otherprobe"}) {
        if (class_findbyname(_sym_box, S(name)))
            continue;
        // Both classes take a gimme argument list and reserve the whole Probe struct.
        t_noxclass *c = class_new(name, M(probe_new), nullptr, sizeof(Probe), nullptr, atomtype_gimme, 0);
        class_obexoffset_set(c, offsetof(Probe, obex));
        class_addattr(c, attr_offset_new("size", _sym_long, 0, nullptr, nullptr, offsetof(Probe, size)));
        // The named default 12 is what objectlist_attr_hasnameddefault_deviating compares against,
        // and what makes object_attr_hasdefault answer 1 for "size".
        class_attr_addattr_parse(c, S("size"), "defaultname", _sym_long, 0, "12");
        class_attr_addattr_format(c, S("size"), "label", _sym_symbol, 0, "s", S("Size"));
        class_attr_addattr_parse(c, S("size"), "basic", _sym_long, 0, "1");
        class_addattr(c, attr_offset_new("gain", _sym_float64, 0, nullptr, nullptr, offsetof(Probe, gain)));
        // An empty label: object_attr_getlabel then falls back to the attribute name.
        class_attr_addattr_format(c, S("gain"), "label", _sym_symbol, 0, "s", _sym_nothing);
        // ATTR_SET_OPAQUE_USER keeps the user from setting "ro" while code can still reach it.
        class_addattr(c, attr_offset_new("ro", _sym_long, ATTR_SET_OPAQUE_USER, nullptr, nullptr, offsetof(Probe, ro)));
        class_register(_sym_box, c);
    }
}

// object_new_typed in the box namespace reaches probe_new with cls as its symbol, so a null result
// means the class was not registered.
t_object *probe(const char *cls = "listprobe")
{
    return static_cast<t_object *>(object_new_typed(_sym_box, S(cls), 0, nullptr));
}

// Wraps a pointer as an object atom, for comparing lists against atom arrays.
t_atom objatom(void *o)
{
    t_atom a;
    atom_setobj(&a, o);
    return a;
}


// Copies the list's current count of pointers into a vector, so a whole list can be compared in
// one EXPECT_EQ.
std::vector<t_object *> contents(t_objectlist *x) { return {x->objects, x->objects + x->count}; }

class ObjectListTest : public ::testing::Test
{
  protected:
    // Every object passed through keep is freed in TearDown, in the order it was kept.
    std::vector<t_object *> owned;

    void SetUp() override
    {
        // The patcher boot comes first; the inspector class and its shared tables are used later
        // by jinspector_shared, and the probe classes depend on the box namespace.
        nox_test_boot_patcher();
        jinspector_initclass();
        probe_classes_init();
    }
    void TearDown() override
    {
        for (t_object *o : owned)
            object_free(o);
    }
    t_object *keep(t_object *o)
    {
        owned.push_back(o);
        return o;
    }
    t_objectlist *list(std::vector<t_object *> v)
    {
        // Builds a list over the vector's pointers and keeps its header object, so the list is
        // freed with the test's other objects.
        return reinterpret_cast<t_objectlist *>(keep(&objectlist_new(static_cast<long>(v.size()), v.data())->ob));
    }
};

TEST_F(ObjectListTest, MakingComparingAndRemoving)
{
    t_object *a = keep(probe()), *b = keep(probe()), *c = keep(probe("otherprobe"));
    t_objectlist *x = list({a, b, a});
    // Example: {a, b, a} minus a gives {a, b}, not {b, a}.
    objectlist_remove(x, a); // the last position holding a goes
    EXPECT_EQ(contents(x), (std::vector<t_object *>{a, b}));
    objectlist_remove(x, c); // not in the list: nothing
    EXPECT_EQ(contents(x), (std::vector<t_object *>{a, b}));

    t_objectlist *one = list({a});
    t_object **array = one->objects;
    objectlist_remove(one, a);
    EXPECT_EQ(one->count, 0);
    EXPECT_EQ(one->objects, array); // kept, freed with the list

    t_object *ba[] = {b, a}, *ab[] = {a, b}, *aa[] = {a, a};
    // matchlist ignores order but uses each position once: {b, a} matches {a, b}, {a, a} fails
    // because the list holds a only once, and a count of 1 against 2 fails.
    EXPECT_EQ(objectlist_matchlist(x, 2, ba), 1);
    EXPECT_EQ(objectlist_matchlist(x, 2, aa), 0); // each position matches once
    EXPECT_EQ(objectlist_matchlist(x, 1, ab), 0);
    // objectlist_same needs the same length and the same order: {b, a} and {a, b, c} both give 0.
    EXPECT_EQ(objectlist_same(x, list({a, b})), 1);
    EXPECT_EQ(objectlist_same(x, list({b, a})), 0);
    EXPECT_EQ(objectlist_same(x, list({a, b, c})), 0);

    t_atom at[] = {objatom(a), objatom(b)}, rev[] = {objatom(b), objatom(a)};
    // Comparing against object atoms is order sensitive like objectlist_same, and a null list
    // answers 0.
    EXPECT_EQ(objectlist_atom_sameobjects(x, 2, at), 1);
    EXPECT_EQ(objectlist_atom_sameobjects(x, 2, rev), 0);
    EXPECT_EQ(objectlist_atom_sameobjects(nullptr, 2, at), 0);

    long n = 0;
    t_atom *out = nullptr;
    // The caller owns the returned array and frees it with sysmem_freeptr.
    ASSERT_EQ(objectlist_toatoms(x, &n, &out), NOX_ERR_NONE);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(atom_getobj(out), a);
    EXPECT_EQ(atom_getobj(out + 1), b);
    sysmem_freeptr(out);
    // An empty list gives no array at all, so there is nothing to free.
    EXPECT_EQ(objectlist_toatoms(list({}), &n, &out), NOX_ERR_NONE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out, nullptr);

    t_atom ptrs[] = {nox_atom_long(reinterpret_cast<t_ptr_int>(b)), nox_atom_long(reinterpret_cast<t_ptr_int>(c))};
    t_objectlist *fromptrs = reinterpret_cast<t_objectlist *>(keep(&objectlist_new_fromatoms(2, ptrs, 1)->ob));
    EXPECT_EQ(contents(fromptrs), (std::vector<t_object *>{b, c}));
    t_objectlist *fromobjs = reinterpret_cast<t_objectlist *>(keep(&objectlist_new_fromatoms(2, rev, 0)->ob));
    EXPECT_EQ(contents(fromobjs), (std::vector<t_object *>{b, a}));
}

// Numbers taken as object pointers can come from a file: only those naming a live object are kept.
TEST_F(ObjectListTest, NumbersThatNameNoLiveObjectAreLeftOut)
{
    t_object *a = keep(probe());
    // Aligned, readable and the size of an object, but never made as one, so alignment and
    // readability alone do not get a pointer kept.
    alignas(t_object) static unsigned char notanobject[sizeof(t_object)] = {};
    // A page with no access at all: reading through this pointer would fault, so the test only
    // finishes if it is left out without being read.
    void *unreadable = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unreadable, MAP_FAILED);
    // Of the six values only a names a live object, and the final 0 stands for a null pointer.
    const t_ptr_int forged[] = {12345,        // not aligned as an object
                                0x10000,      // aligned, not mapped
                                reinterpret_cast<t_ptr_int>(notanobject),
                                reinterpret_cast<t_ptr_int>(unreadable),
                                reinterpret_cast<t_ptr_int>(a),
                                0};
    std::vector<t_atom> atoms;
    for (t_ptr_int n : forged)
        atoms.push_back(nox_atom_long(n));
    auto *x = reinterpret_cast<t_objectlist *>(
        keep(&objectlist_new_fromatoms(static_cast<long>(atoms.size()), atoms.data(), 1)->ob));
    EXPECT_EQ(contents(x), (std::vector<t_object *>{a}));
    // Unmapped only after the list is built; the page's pointer is not in the list, so nothing
    // refers to it afterwards.
    munmap(unreadable, 4096);
}

TEST_F(ObjectListTest, ClassOfAList)
{
    t_object *a = keep(probe()), *b = keep(probe()), *c = keep(probe("otherprobe"));
    // With every member of one class, sameclass gives 1 and classname gives that class's name; a
    // mixed list gives 0 and null, and an empty list gives 0.
    EXPECT_EQ(objectlist_sameclass(list({a, b})), 1);
    EXPECT_EQ(objectlist_classname(list({a, b})), S("listprobe"));
    EXPECT_EQ(objectlist_sameclass(list({a, c})), 0);
    EXPECT_EQ(objectlist_classname(list({a, c})), nullptr);
    EXPECT_EQ(objectlist_sameclass(list({})), 0);
}

TEST_F(ObjectListTest, BoxListsGiveTheObjectsTheBoxesHold)
{
    t_jpatcher *p = nox_test_patcher_new();
    t_jbox *b = nox_test_box_new(p, "testuibox", "");
    ASSERT_TRUE(b);
    // The null entry is carried through and keeps its position in the resulting list.
    t_objectlist *boxes = list({&b->b_ob, nullptr});
    t_objectlist *objects = reinterpret_cast<t_objectlist *>(keep(&objectlist_fromboxobjectlist(boxes)->ob));
    EXPECT_EQ(contents(objects), (std::vector<t_object *>{&b->b_ob, nullptr})); // a box that is its own object
    // The box was never kept; it is left to the patcher's free.
    object_free(p);
}

// One row per attribute: its name, type symbol and count, an optional "style", and the expected
// editor type and numeric class.
struct EditorCase {
    const char *name;
    const char *type;
    long count;
    const char *style; // null: none
    const char *editor;
    // By the table, 1 for the integer types long and char, 2 for float32 and float64, 0 for
    // everything else.
    long numeric;
};

TEST_F(ObjectListTest, EditorTypesAndNumericClasses)
{
    // The names "fontsize" and "default_fontsize" give the "fontsize" editor even with style
    // "enum"; any other style names the editor; with no style, single floats give "flonum" and
    // char or long give "number". Example: "quad", float64 with count 4, gives "text" and 0, and
    // int32 also falls to "text".
    const EditorCase cases[] = {
        {"fontsize", "float64", 1, "enum", "fontsize", 2},
        {"default_fontsize", "float64", 1, "enum", "fontsize", 2},
        {"mode", "long", 1, "enum", "enum", 1},
        {"toggle", "char", 1, "onoff", "onoff", 1},
        {"plainfloat", "float64", 1, nullptr, "flonum", 2},
        {"single", "float32", 1, nullptr, "flonum", 2},
        {"quad", "float64", 4, nullptr, "text", 0},
        {"flag", "char", 1, nullptr, "number", 1},
        {"count", "long", 1, nullptr, "number", 1},
        {"word", "text_onesymbol", 1, nullptr, "text_onesymbol", 0},
        {"name", "symbol", 1, nullptr, "text", 0},
        {"anything", "atom", 1, nullptr, "text", 0},
        {"wide", "int32", 1, nullptr, "text", 0},
    };
    t_object *o = keep(probe());
    for (const EditorCase &k : cases) {
        SCOPED_TRACE(k.name);
        // A count above one makes an array attribute, so the count can change the editor type.
        t_object *a = k.count > 1 ? attr_offset_array_new(k.name, S(k.type), k.count, 0, nullptr, nullptr, 0, 0)
                                  : attribute_new(k.name, S(k.type), 0, nullptr, nullptr);
        ASSERT_EQ(object_addattr(o, a), NOX_ERR_NONE);
        // The style is added as an attribute of the attribute before the editor type is asked for.
        if (k.style)
            object_attr_addattr_format(o, S(k.name), "style", _sym_symbol, 0, "s", S(k.style));
        EXPECT_EQ(object_attr_geteditortype(o, S(k.name)), S(k.editor));
        EXPECT_EQ(object_attr_numeric(o, S(k.name)), k.numeric);
    }
    // An unknown attribute gives a null editor type and numeric class 0.
    EXPECT_EQ(object_attr_geteditortype(o, S("nosuch")), nullptr);
    EXPECT_EQ(object_attr_numeric(o, S("nosuch")), 0);
}

TEST_F(ObjectListTest, LabelsSavingParametersAndDefaults)
{
    t_object *o = keep(probe());
    EXPECT_EQ(object_attr_getlabel(o, S("size")), S("Size"));
    EXPECT_EQ(object_attr_getlabel(o, S("gain")), S("gain")); // the empty label gives the name
    EXPECT_EQ(object_attr_getlabel(o, S("ro")), S("ro"));

    // The class attribute "size" carries no saving flag; any one of "save", "jboxattr" or
    // "selfsave" makes it saveable, and a fresh probe for each flag keeps earlier flags from
    // counting.
    EXPECT_EQ(object_attr_saveable(o, S("size")), 0);
    for (const char *which : {"save", "jboxattr", "selfsave"}) {
        t_object *x = keep(probe());
        object_attr_addattr_parse(x, S("size"), which, _sym_long, 0, "1");
        EXPECT_EQ(object_attr_saveable(x, S("size")), 1) << which;
    }

    EXPECT_EQ(object_attr_hasdefault(o, S("size")), 1);
    EXPECT_EQ(object_attr_hasdefault(o, S("gain")), 0);
    EXPECT_EQ(object_attr_hasdefault(o, S("nosuch")), 0);

    // A parameter attribute needs "parameter_enable" on the object and the category "Parameter".
    t_object *p = keep(probe());
    // The category alone is not enough: isparam stays 0 until the object has "parameter_enable".
    object_attr_addattr_format(p, S("gain"), "category", _sym_symbol, 0, "s", S("Parameter"));
    EXPECT_EQ(object_attr_isparam(p, S("gain")), 0);
    // The attribute's value here is 0, yet isparam turns 1: only its presence is checked.
    object_addattr_parse(p, "parameter_enable", _sym_long, 0, "0");
    EXPECT_EQ(object_attr_isparam(p, S("gain")), 1);
    EXPECT_EQ(object_attr_isparam(p, S("size")), 0);

    // Purgeable only while parameters are off, never "parameter_enable" itself.
    object_attr_addattr_format(p, S("parameter_enable"), "category", _sym_symbol, 0, "s", S("Parameter"));
    // "parameter_enable" is 0 at this point, so "gain", in category Parameter, is purgeable;
    // "size" is not, having no such category.
    EXPECT_EQ(object_attr_params_purgeable(p, S("gain")), 1);
    EXPECT_EQ(object_attr_params_purgeable(p, S("parameter_enable")), 0);
    EXPECT_EQ(object_attr_params_purgeable(p, S("size")), 0);
    EXPECT_EQ(objectlist_params_purgeable(list({p}), S("gain")), 1);
    // Every member must qualify: o has no "parameter_enable", so the list answers 0, and an empty
    // list answers 0 too.
    EXPECT_EQ(objectlist_params_purgeable(list({p, o}), S("gain")), 0);
    EXPECT_EQ(objectlist_params_purgeable(list({}), S("gain")), 0);
    // With parameters switched on, nothing is purgeable any more.
    object_attr_setlong(p, S("parameter_enable"), 1);
    EXPECT_EQ(object_attr_params_purgeable(p, S("gain")), 0);
    EXPECT_EQ(object_attr_params_purgeable(o, S("gain")), 0); // no "parameter_enable"
}

// Gives the attribute's text, or with frozen set its frozen value's text; "(error)" marks a failed
// call and "(null)" a null text, and size receives the length.
std::string text_of(t_object *o, const char *name, long frozen = 0, long *size = nullptr)
{
    long n = 0;
    char *t = nullptr;
    if (object_attr_gettext_frozen(o, S(name), frozen, &n, &t) != NOX_ERR_NONE)
        return "(error)";
    std::string s = t ? t : "(null)";
    if (size)
        *size = n;
    if (object_attr_text_isowned(t))
        sysmem_freeptr(t);
    return s;
}

// An object value that writes its own text.
struct Texty {
    t_object ob;
};
// The "getattrtext" method: writes "texty <name> <ac>" into a new sysmem buffer and counts its
// closing null in size. For one object value ac is 1, giving "texty thing 1".
void *texty_text(Texty *, t_symbol *name, long ac, t_atom *, long *size, char **text)
{
    std::string s = std::string("texty ") + name->name + " " + std::to_string(ac);
    *text = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(s.size() + 1)));
    std::copy(s.c_str(), s.c_str() + s.size() + 1, *text);
    *size = static_cast<long>(s.size() + 1);
    return nullptr;
}

// A getter that reports no atoms and succeeds, for the text of an empty value.
t_noxerr no_value(void *, void *, long *ac, t_atom **)
{
    *ac = 0;
    return NOX_ERR_NONE;
}

TEST_F(ObjectListTest, ValueTexts)
{
    t_object *o = keep(probe());
    long size = -1;
    object_addattr(o, attribute_new("empty", _sym_atom, 0, M(no_value), nullptr));
    EXPECT_EQ(text_of(o, "empty", 0, &size), "");
    EXPECT_EQ(size, 0);
    // Starts at 5 so the test can see the call reset it to 0.
    long n = 5;
    char *t = nullptr;
    ASSERT_EQ(object_attr_gettext(o, S("nosuch"), &n, &t), NOX_ERR_NONE);
    EXPECT_STREQ(t, "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(object_attr_text_isowned(t), 0);
    // A null object is the one case that fails here, with NOX_ERR_GENERIC.
    EXPECT_EQ(object_attr_gettext(nullptr, S("size"), &n, &t), NOX_ERR_GENERIC);

    object_attr_setlong(o, S("size"), 7);
    EXPECT_EQ(text_of(o, "size"), "7");
    EXPECT_EQ(text_of(o, "size", 1), ""); // not frozen: no frozen value

    object_attr_setfloat(o, S("gain"), 1.23456);
    object_attr_freeze(o, S("gain"), 1);
    object_attr_setfloat(o, S("gain"), 0.25);
    EXPECT_EQ(text_of(o, "gain", 1), "1.23"); // the frozen value, two decimals
    EXPECT_EQ(text_of(o, "gain"), "0.25");

    // Symbols with a space are quoted, unless the editor type is "text_onesymbol".
    object_addattr_parse(o, "title", _sym_symbol, 0, "x");
    object_attr_setsym(o, S("title"), S("two words"));
    object_addattr_parse(o, "word", _sym_symbol, 0, "x");
    object_attr_addattr_format(o, S("word"), "style", _sym_symbol, 0, "s", S("text_onesymbol"));
    object_attr_setsym(o, S("word"), S("two words"));
    EXPECT_EQ(text_of(o, "title"), "\"two words\"");
    EXPECT_EQ(text_of(o, "word"), "two words");
    // Through a one-object list the result is the same text and the caller owns it, so it is freed
    // directly.
    EXPECT_EQ(objectlist_attr_gettext(list({o}), S("word"), &n, &t), NOX_ERR_NONE);
    EXPECT_STREQ(t, "two words");
    sysmem_freeptr(t);

    // The pointer is static, so the class is made only once however often the test runs; no
    // constructor is given, and the value object comes from object_alloc.
    static t_noxclass *texty = nullptr;
    if (!texty) {
        texty = class_new("textyvalue", nullptr, nullptr, sizeof(Texty), nullptr, 0);
        class_addmethod(texty, M(texty_text), "getattrtext", atomtype_private, 0);
    }
    t_object *v = keep(static_cast<t_object *>(object_alloc(texty)));
    // An object-typed attribute: its text comes from the held object's "getattrtext" method, not
    // from formatting atoms.
    object_addattr(o, attribute_new("thing", _sym_object, 0, nullptr, nullptr));
    object_attr_setobj(o, S("thing"), v);
    EXPECT_EQ(text_of(o, "thing"), "texty thing 1");
}

TEST_F(ObjectListTest, InspectableAndUnique)
{
    t_object *o = keep(probe());
    EXPECT_EQ(object_attr_inspectable(o, S("size")), 1);
    for (const char *which : {"invisible", "dynamicattr"}) {
        object_addattr_parse(o, which, _sym_long, 0, "1"); // the object attribute: not a refusal
        object_addattr_parse(o, (std::string("v_") + which).c_str(), _sym_long, 0, "1");
        object_attr_addattr_parse(o, S((std::string("v_") + which).c_str()), which, _sym_long, 0, "1");
        EXPECT_EQ(object_attr_inspectable(o, S((std::string("v_") + which).c_str())), 0) << which;
    }
    object_addattr_parse(o, "aka", _sym_long, 0, "1");
    object_attr_addattr_format(o, S("aka"), "alias", _sym_symbol, 0, "s", S("size"));
    // An alias, an attribute the user cannot get (ATTR_GET_OPAQUE_USER), and a missing name are
    // all not inspectable.
    EXPECT_EQ(object_attr_inspectable(o, S("aka")), 0);
    object_addattr_parse(o, "secret", _sym_long, ATTR_GET_OPAQUE_USER, "1");
    EXPECT_EQ(object_attr_inspectable(o, S("secret")), 0);
    EXPECT_EQ(object_attr_inspectable(o, S("nosuch")), 0);

    EXPECT_EQ(object_attr_unique(o, S("size")), 0);
    // "unique" counts only once it is set on the attribute; an unknown attribute answers 0.
    object_attr_addattr_parse(o, S("size"), "unique", _sym_long, 0, "1");
    EXPECT_EQ(object_attr_unique(o, S("size")), 1);
    EXPECT_EQ(object_attr_unique(o, S("nosuch")), 0);
}

TEST_F(ObjectListTest, QuestionsOverAList)
{
    t_object *a = keep(probe()), *b = keep(probe());
    t_objectlist *empty = list({}), *both = list({a, b});
    // An empty list answers 0 even to the "all" questions.
    EXPECT_EQ(objectlist_attr_allbasic(empty, S("size")), 0);
    EXPECT_EQ(objectlist_attr_anyfrozen(empty, S("size")), 0);
    EXPECT_EQ(objectlist_attr_allsaveable(empty, S("size")), 0);
    // "size" is basic at class level for every probe, so allbasic is 1; "gain" has no "basic", and
    // "size" has no "jboxattr".
    EXPECT_EQ(objectlist_attr_allbasic(both, S("size")), 1);
    EXPECT_EQ(objectlist_attr_allbasic(both, S("gain")), 0);
    EXPECT_EQ(objectlist_attr_alljboxattr(both, S("size")), 0);

    EXPECT_EQ(objectlist_attr_anyfrozen(both, S("gain")), 0);
    object_attr_setfloat(b, S("gain"), 2.0);
    // Only b is frozen, through a one-object list, yet the two-object list reports a frozen
    // member.
    objectlist_freeze(list({b}), S("gain"), 1);
    EXPECT_EQ(objectlist_attr_anyfrozen(both, S("gain")), 1);
    // comparevalue is 1 while the current value 2.0 equals the frozen one; after setting 3.0 it is
    // 0 and the list reports a deviating member.
    EXPECT_EQ(frozen_comparevalue(b, S("gain")), 1);
    EXPECT_EQ(objectlist_attr_anyfrozen_deviating(both, S("gain")), 0);
    object_attr_setfloat(b, S("gain"), 3.0);
    EXPECT_EQ(frozen_comparevalue(b, S("gain")), 0);
    EXPECT_EQ(objectlist_attr_anyfrozen_deviating(both, S("gain")), 1);
    EXPECT_EQ(frozen_comparevalue(a, S("gain")), 0); // no frozen value

    // "size" has the named default 12 (of defs).
    object_attr_setlong(a, S("size"), 12);
    object_attr_setlong(b, S("size"), 12);
    // Both at the default 12 gives 0; b at 13 gives 1; "gain" has no default name and always gives
    // 0.
    EXPECT_EQ(objectlist_attr_hasnameddefault_deviating(both, S("size")), 0);
    object_attr_setlong(b, S("size"), 13);
    EXPECT_EQ(objectlist_attr_hasnameddefault_deviating(both, S("size")), 1);
    EXPECT_EQ(objectlist_attr_hasnameddefault_deviating(both, S("gain")), 0); // no default name

    // Set only on a: the list returns those three flags, and the caller frees the array.
    object_attr_addattr_parse(a, S("size"), "enumenabled", _sym_long, 0, "1 0 1");
    long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(objectlist_attr_getenumenabled(both, S("size"), &n, &av), NOX_ERR_NONE);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(atom_getlong(av + 1), 0);
    sysmem_freeptr(av);
}

TEST_F(ObjectListTest, AddingAndDeletingInstanceAttributes)
{
    t_object *a = keep(probe()), *b = keep(probe());
    t_objectlist *x = list({a, b});
    t_atom v[] = {nox_atom_long(3), nox_atom_long(4)};
    // Adds an instance attribute holding 3 4 to every object and returns the one made for the
    // first object.
    t_object *first = objectlist_addattr(x, S("extra"), _sym_long, 0, 2, v);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, object_attr_get(a, S("extra")));
    for (t_object *o : {a, b}) {
        EXPECT_EQ(text_of(o, "extra"), "3 4");
        EXPECT_EQ(object_attr_attr_getlong(o, S("extra"), S("instanceattr")), 1);
    }
    // Removes the attribute from every object in the list.
    objectlist_deleteattr(x, S("extra"));
    EXPECT_EQ(object_attr_get(a, S("extra")), nullptr);
    EXPECT_EQ(object_attr_get(b, S("extra")), nullptr);
}

// Boxes in a patcher with an instance attribute "mood" that the first box lets the user set and
// the second does not, and "probe", whose setter records the event context's object.
t_object *g_context_object = nullptr;
// Counts calls to probe_set, so a test can see it ran exactly once.
long g_probe_sets = 0;
// A setter that records the object of the current event context, or null when there is none.
t_noxerr probe_set(void *, void *, long, t_atom *)
{
    t_eventcontext *ec = eventcontext_get();
    g_context_object = ec ? static_cast<t_object *>(ec->ec_object) : nullptr;
    g_probe_sets++;
    return NOX_ERR_NONE;
}

// Every test gets a patcher, its controller, and two boxes whose "mood" starts at 1; "locked" has
// ATTR_SET_OPAQUE_USER, so list changes must pass it by.
class ObjectListPatcherTest : public ObjectListTest
{
  protected:
    t_jpatcher *p = nullptr;
    t_jpatchercontroller *c = nullptr;
    t_object *open = nullptr, *locked = nullptr;

    void SetUp() override
    {
        ObjectListTest::SetUp();
        p = nox_test_patcher_new();
        c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
        open = &nox_test_box_new(p, "testuibox", "")->b_ob;
        locked = &nox_test_box_new(p, "testuibox", "")->b_ob;
        object_addattr_parse(open, "mood", _sym_long, 0, "1");
        object_addattr_parse(locked, "mood", _sym_long, ATTR_SET_OPAQUE_USER, "1");
        g_context_object = nullptr;
        g_probe_sets = 0;
    }
    void TearDown() override
    {
        // The patcher goes before the kept objects are freed.
        object_free(p);
        ObjectListTest::TearDown();
    }
    // Name of the undo step on top, or "(none)" when there is none.
    std::string topname()
    {
        const char *n = jpatchercontroller_topundoname(c);
        return n ? n : "(none)";
    }
};

TEST_F(ObjectListPatcherTest, SetattrIsOneUndoStepAndLeavesReadOnlyAttributesAlone)
{
    ASSERT_TRUE(c);
    t_object *other = &nox_test_box_new(p, "testuibox", "")->b_ob;
    object_addattr_parse(other, "mood", _sym_long, 0, "1");
    t_atom v = nox_atom_long(5);
    // The locked box is skipped, not an error: the call succeeds and sets the other two.
    EXPECT_EQ(objectlist_setattr(list({open, locked, other}), S("mood"), c, 1, &v), NOX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(open, S("mood")), 5);
    EXPECT_EQ(object_attr_getlong(other, S("mood")), 5);
    EXPECT_EQ(object_attr_getlong(locked, S("mood")), 1);
    // All changes land in one "setattr" step, so a single undo restores both boxes.
    EXPECT_EQ(topname(), "setattr");
    jpatchercontroller_undo(c); // one step restores both
    EXPECT_EQ(object_attr_getlong(open, S("mood")), 1);
    EXPECT_EQ(object_attr_getlong(other, S("mood")), 1);

    // Nothing the user may set, or no controller: nothing done.
    EXPECT_EQ(objectlist_setattr(list({locked}), S("mood"), c, 1, &v), NOX_ERR_GENERIC);
    EXPECT_EQ(objectlist_setattr(list({open}), S("mood"), nullptr, 1, &v), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_getlong(locked, S("mood")), 1);
    EXPECT_EQ(object_attr_getlong(open, S("mood")), 1);
}

TEST_F(ObjectListPatcherTest, ApplyIsOnePasteTransaction)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("mood"), 9);
    // Takes the value stored under the attribute's name in the dictionary, skips the locked box,
    // and records one "pasteattr" step.
    objectlist_apply(list({open, locked}), S("mood"), d);
    EXPECT_EQ(object_attr_getlong(open, S("mood")), 9);
    EXPECT_EQ(object_attr_getlong(locked, S("mood")), 1);
    EXPECT_EQ(topname(), "pasteattr");
    jpatchercontroller_undo(c);
    EXPECT_EQ(object_attr_getlong(open, S("mood")), 1);
    objectlist_apply(list({}), S("mood"), d); // an empty list: nothing, no step
    // After the earlier undo, the empty list added no step, so nothing is left to undo.
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
    object_free(d);
}

TEST_F(ObjectListPatcherTest, ApplyInsideAnOpenTransactionFoldsIntoIt)
{
    // Pasting attributes as part of a larger edit: the outer transaction is one undo step that
    // takes back both applies.
    t_object *other = &nox_test_box_new(p, "testuibox", "")->b_ob;
    object_addattr_parse(other, "mood", _sym_long, 0, "1");
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("mood"), 9);
    ASSERT_EQ(jpatchercontroller_begintransaction(c, "outer"), NOX_ERR_NONE);
    objectlist_apply(list({open}), S("mood"), d);
    // The first apply does not close the open transaction, so the second one joins it as well.
    EXPECT_NE(jpatchercontroller_toptransaction(c), nullptr) << "the outer transaction is still open";
    objectlist_apply(list({other}), S("mood"), d);
    ASSERT_EQ(jpatchercontroller_endtransaction(c), NOX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(open, S("mood")), 9);
    EXPECT_EQ(object_attr_getlong(other, S("mood")), 9);
    EXPECT_EQ(topname(), "outer");
    jpatchercontroller_undo(c);
    EXPECT_EQ(object_attr_getlong(open, S("mood")), 1);
    EXPECT_EQ(object_attr_getlong(other, S("mood")), 1);
    EXPECT_EQ(jpatchercontroller_canundo(c), 0) << "one step";
    object_free(d);
}

TEST_F(ObjectListPatcherTest, SetvalueofRunsInAnEventContextAndPatchersGoThroughTheirController)
{
    object_addattr(open, attribute_new("probe", _sym_long, 0, nullptr, M(probe_set)));
    t_atom v = nox_atom_long(4);
    // Like setattr, the locked box keeps its value.
    objectlist_attr_setvalueof(list({open, locked}), S("mood"), 1, &v);
    EXPECT_EQ(object_attr_getlong(open, S("mood")), 4);
    EXPECT_EQ(object_attr_getlong(locked, S("mood")), 1);
    objectlist_attr_setvalueof(list({open}), S("probe"), 1, &v);
    EXPECT_EQ(g_probe_sets, 1);
    // The setter ran inside an event context whose object was the box's patcher.
    EXPECT_EQ(g_context_object, &p->p_ob);
    EXPECT_EQ(eventcontext_get(), nullptr); // ended again

    t_atom g[2];
    atom_setfloat(g, 21.);
    atom_setfloat(g + 1, 22.);
    // For a patcher in the list the change goes through its controller, which records a
    // "patcherattrchange" step, and the value can be read back with jpatcher_get_gridsize.
    objectlist_attr_setvalueof(list({&p->p_ob}), S("gridsize"), 2, g);
    EXPECT_EQ(topname(), "patcherattrchange");
    double gx = 0, gy = 0;
    jpatcher_get_gridsize(p, &gx, &gy);
    EXPECT_EQ(gx, 21.);
}

TEST_F(ObjectListTest, RememberingTheViewPerClassAndPerObject)
{
    t_object *a = keep(probe()), *b = keep(probe());
    t_hashtab *tabs = jinspector_shared()->classtabs;
    ASSERT_NE(tabs, nullptr);
    // Clears any entry for the class, so results from earlier runs cannot leak into this test.
    hashtab_delete(tabs, S("listprobe"));

    // With two objects only the class-wide entry is stored; neither object gets "inspector_tab",
    // and a failed lookup sets view to null.
    objectlist_savetabpreference(list({a, b}), S("Layout"));
    t_symbol *view = nullptr;
    EXPECT_EQ(hashtab_lookupsym(tabs, S("listprobe"), &view), NOX_ERR_NONE);
    EXPECT_EQ(view, S("Layout"));
    EXPECT_EQ(object_obex_lookup_symbol(a, S("inspector_tab"), &view), NOX_ERR_GENERIC);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(object_obex_lookup_symbol(b, S("inspector_tab"), &view), NOX_ERR_GENERIC);

    // A one-object list stores the view both on the object and for its class, and a later call
    // replaces both.
    objectlist_savetabpreference(list({a}), S("All"));
    objectlist_savetabpreference(list({a}), S("Basic")); // replaces the earlier one
    EXPECT_EQ(object_obex_lookup_symbol(a, S("inspector_tab"), &view), NOX_ERR_NONE);
    EXPECT_EQ(view, S("Basic"));
    EXPECT_EQ(hashtab_lookupsym(tabs, S("listprobe"), &view), NOX_ERR_NONE);
    EXPECT_EQ(view, S("Basic"));

    // Other values under a key are no symobj.
    object_obex_storesym(b, S("k_sym"), S("x"));
    object_obex_storelong(b, S("k_long"), 17);
    object_obex_store(b, S("k_obj"), &objectlist_new(0, nullptr)->ob);
    // Plain symbols, longs, other objects and missing keys all fail and set view to null; only the
    // stored form used by savetabpreference is accepted.
    for (const char *key : {"k_sym", "k_long", "k_obj", "nosuch"}) {
        view = S("untouched");
        EXPECT_EQ(object_obex_lookup_symbol(b, S(key), &view), NOX_ERR_GENERIC) << key;
        EXPECT_EQ(view, nullptr) << key;
    }
}


// A listener that records the notifications it hears, and the objects' "setunitsym" messages.
struct Listener {
    t_object ob;
};
// Records, in order, the notifications and unit messages the probes and listener receive.
std::vector<std::string> g_heard;
// Records the message name and marks a null sender.
void *listener_notify(Listener *, t_symbol *, t_symbol *msg, void *sender, void *)
{
    g_heard.push_back(std::string(msg->name) + (sender ? "" : " (no sender)"));
    return nullptr;
}
// Records the attribute name and units from each "setunitsym" message.
void *probe_setunits(Probe *, t_symbol *name, t_symbol *units)
{
    g_heard.push_back(std::string("units ") + name->name + " " + units->name);
    return nullptr;
}

TEST_F(ObjectListTest, ListenersNotificationsAndUnits)
{
    // Static, so the listener class is made once and "setunitsym" is added to "listprobe" only
    // once, on the first run.
    static t_noxclass *lc = nullptr;
    if (!lc) {
        lc = class_new("listprobe_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(lc, M(listener_notify), "notify", atomtype_private, 0);
        class_addmethod(class_findbyname(_sym_box, S("listprobe")), M(probe_setunits), "setunitsym",
                        atomtype_private, 0);
    }
    t_object *a = keep(probe()), *b = keep(probe());
    t_object *l = keep(static_cast<t_object *>(object_alloc(lc)));
    t_objectlist *x = list({a, b});
    g_heard.clear();
    // Attaches l to each object, so one notify gives one "poke" per object, each with a sender.
    objectlist_attach(x, l);
    objectlist_notify(x, S("poke"), nullptr);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"poke", "poke"}));
    // After detaching, notify reaches no one.
    objectlist_detach(x, l);
    g_heard.clear();
    objectlist_notify(x, S("poke"), nullptr);
    EXPECT_TRUE(g_heard.empty());
    // Units go to each object as a "setunitsym" message, whether or not the listener is attached.
    objectlist_attr_setunits(x, S("gain"), S("dB"));
    EXPECT_EQ(g_heard, (std::vector<std::string>{"units gain dB", "units gain dB"}));
}

} // namespace objectlist_test
