// The box base: flags, creation from box dictionaries, ids and the name-change log, argument
// replacement and freezing, the box writer, monikers and round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace jbox_test {

namespace {

// Fixture for the box tests: each test gets a freshly booted patcher kernel and a new patcher p.
// Tests free every box they create before TearDown frees p, so that the patcher is empty by then.
class BoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        p = nox_test_patcher_new();
    }
    void TearDown() override { object_free(p); }
    t_jpatcher *p = nullptr;
};


// Serializes a box through jbox_appendtodictionary into a new dictionary. The caller owns the
// result and frees it with object_free, as every caller here does.
t_dictionary *written(t_jbox *b)
{
    t_dictionary *d = dictionary_new();
    jbox_appendtodictionary(b, d);
    return d;
}

// Reads the atoms stored under key as doubles. A missing key, or any lookup error, gives an empty
// vector, so a comparison with an expected vector fails cleanly instead of reading a null array.
std::vector<double> floats(t_dictionary *d, const char *key)
{
    long ac = 0;
    t_atom *av = nullptr;
    std::vector<double> v;
    if (dictionary_getatoms(d, gensym(key), &ac, &av) == NOX_ERR_NONE)
        for (long i = 0; i < ac; i++)
            v.push_back(atom_getfloat(av + i));
    return v;
}

// Turns dictionary_hasentry's nonzero result into a bool, so it can be used in
// EXPECT_TRUE/EXPECT_FALSE and in && chains.
bool has(t_dictionary *d, const char *key) { return dictionary_hasentry(d, gensym(key)) != 0; }

// The second rect is taken by value so a braced temporary such as t_rect{10, 20, 30, 40} can be
// passed straight in. rect_equal needs the addresses of both rects.
bool same(const t_rect &a, t_rect b) { return rect_equal(&a, &b); }

} // namespace

// First checks the defaults a box gets from a flags word of 0: outline on, drawfirstin off, no
// textfield and no binbuf, image buffer on, opaque white colour, and a draw border of 1.
TEST_F(BoxTest, FlagsWordTable)
{
    t_jbox *b = nox_test_box_new(p, "testuiboxflags", "@testflags 0 @patching_rect 0 0 50 20");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->b_outline, 1);
    EXPECT_EQ(b->b_drawfirstin, 0);
    EXPECT_EQ(b->b_textfield, nullptr);
    EXPECT_EQ(b->b_binbuf, nullptr);
    EXPECT_EQ(b->b_useimagebuffer, 1);
    EXPECT_TRUE(b->b_color.red == 1 && b->b_color.green == 1 && b->b_color.blue == 1 && b->b_color.alpha == 1);
    t_jboxdrawparams dp;
    jbox_getdrawparams(b, nullptr, &dp);
    EXPECT_EQ(dp.d_bordersize, 1.f);
    object_free(b);

    // Each row names one bit of @testflags, the byte offset of the t_jbox char field that bit
    // drives, and the value that field must hold when only that bit is set. For example, 0x2 turns
    // the default outline of 1 into 0, while the other rows turn an off field on.
    struct Row {
        long flag;
        size_t offset;
        char expect;
    } rows[] = {
        {0x1, offsetof(t_jbox, b_drawfirstin), 1},  {0x2, offsetof(t_jbox, b_outline), 0},
        {0x4, offsetof(t_jbox, b_drawinlast), 1},   {0x10, offsetof(t_jbox, b_nogrow), 1},
        {0x20, offsetof(t_jbox, b_growy), 1},       {0x40, offsetof(t_jbox, b_growboth), 1},
        {0x80, offsetof(t_jbox, b_ignoreclick), 1}, {0x100, offsetof(t_jbox, b_hilitable), 1},
        {0x200, offsetof(t_jbox, b_background), 1}, {0x1000, offsetof(t_jbox, b_mousedragdelta), 1},
        {0x8000, offsetof(t_jbox, b_drawiolocked), 1}, {0x10000, offsetof(t_jbox, b_drawbackground), 1},
        {0x20000, offsetof(t_jbox, b_inspectself), 1},
    };
    for (const Row &r : rows) {
        std::string text = "@testflags " + std::to_string(r.flag);
        // Ignore-click and background need a class set up with them: the class prototype's
        // default for those attributes follows the class's flags.
        bool byclass = r.flag == 0x80 || r.flag == 0x200;
        t_jbox *x = nox_test_box_new(p, byclass ? "testuiboxbg" : "testuiboxflags", text.c_str());
        ASSERT_TRUE(x) << r.flag;
        // The field is read through its raw byte offset so one loop covers every row. This relies
        // on each listed field being a single char-sized byte.
        EXPECT_EQ(*(reinterpret_cast<char *>(x) + r.offset), r.expect) << "flag " << r.flag;
        // With the outline bit set, the draw border must come out as 0 even when the patcher's own
        // border is 3. The patcher value is put back to 1 so later rows and tests see the default
        // again.
        if (r.flag == 0x2) {
            p->p_drawparams.d_bordersize = 3.f;
            jbox_getdrawparams(x, nullptr, &dp);
            EXPECT_EQ(dp.d_bordersize, 0.f);
            p->p_drawparams.d_bordersize = 1.f;
        }
        object_free(x);
    }
    // The bit 16384 (0x4000) is not in the table; the only check is that a box made with it ends
    // up with a binbuf. It is not freed before the check, so a null result would crash rather than
    // fail.
    t_jbox *typed = nox_test_box_new(p, "testuiboxflags", "@testflags 16384");
    EXPECT_NE(typed->b_binbuf, nullptr);
    object_free(typed);
}

// For every row, two classes are built: one set up with the row's flag and one set up with 0. The
// difference between them isolates what that flag alone adds, either an attribute or a fast
// message.
TEST_F(BoxTest, FlagsWordOfTheClassSetUp)
{
    struct Row {
        long flags;
        const char *attr;   // an attribute the flag adds, or null
        const char *method; // a message the flag adds, or null
    } rows[] = {
        {JBOX_COLOR, "color", nullptr},
        {JBOX_FONTATTR, "fontsize", nullptr},
        {JBOX_FONTATTR, "textcolor", nullptr},
        {JBOX_TEXTFIELD, "fontname", "reline"},
        {JBOX_TEXTFIELD, nullptr, "measuretext"},
        {JBOX_FIXWIDTH, nullptr, "bfixwidth"},
        {JBOX_TEXTJUSTIFICATIONATTR, "textjustification", nullptr},
    };
    // The counter is static, so every pass gets a class name that has not been used before in this
    // process. The name with the "b" suffix is the flagless twin of that class.
    static int serial = 0;
    for (const Row &r : rows) {
        std::string name = "nox_flagclass" + std::to_string(serial++);
        t_noxclass *with = class_new(name.c_str(), nullptr, nullptr, sizeof(t_jbox), nullptr, 0);
        jbox_initclass(with, r.flags);
        t_noxclass *without = class_new((name + "b").c_str(), nullptr, nullptr, sizeof(t_jbox), nullptr, 0);
        jbox_initclass(without, 0);
        if (r.attr) {
            EXPECT_TRUE(class_attr_get(with, gensym(r.attr))) << r.attr;
            EXPECT_FALSE(class_attr_get(without, gensym(r.attr))) << r.attr;
        }
        if (r.method) {
            EXPECT_TRUE(class_fastmess(with, gensym(r.method))) << r.method;
            EXPECT_FALSE(class_fastmess(without, gensym(r.method))) << r.method;
        }
        // These two checks hold for every row: jbox_initclass marks the class as UI and places the
        // obex right after the t_object header, whatever flags were passed.
        EXPECT_TRUE(class_is_ui(with));
        EXPECT_EQ(class_obexoffset_get(with), static_cast<t_atom_long>(sizeof(t_object)));
        class_free(with);
        class_free(without);
    }
    // ignore-click: default 1, hidden from the inspector, annotation disabled
    t_noxclass *ic = class_new("nox_flagclass_ic", nullptr, nullptr, sizeof(t_jbox), nullptr, 0);
    jbox_initclass(ic, JBOX_IGNORELOCKCLICK);
    long ac = 0;
    t_atom *av = nullptr;
    // The default is answered as a newly allocated atom array, so the caller releases it with
    // sysmem_freeptr after reading it.
    class_attr_attr_getvalueof(ic, gensym("ignoreclick"), gensym("default"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 1);
    sysmem_freeptr(av);
    EXPECT_TRUE(class_attr_attr_get(ic, gensym("ignoreclick"), gensym("invisible")));
    EXPECT_TRUE(class_attr_attr_get(ic, gensym("annotation"), gensym("disabled")));
    class_free(ic);
}

// The box reads the @rect key as its patching rect and also rewrites the source dictionary, which
// then holds a patching_rect entry. A presentation rect with a width of 0 leaves the box's
// presentation rect all zero.
TEST_F(BoxTest, RectanglesFromTheDictionaryAndLayoutPending)
{
    t_dictionary *d = dictionary_fromtext("@rect 10 20 30 40 @presentation_rect 5 5 0 20");
    t_jbox *b = nox_test_box_fromdictionary(p, "testuibox", d);
    ASSERT_TRUE(b);
    EXPECT_TRUE(same(b->b_patching_rect, t_rect{10, 20, 30, 40}));
    EXPECT_EQ(floats(d, "patching_rect"), (std::vector<double>{10, 20, 30, 40}));
    t_rect zero = {0, 0, 0, 0};
    EXPECT_TRUE(rect_equal(&b->b_presentation_rect, &zero));
    // A box created from a dictionary is flagged ready and still has its layout pending.
    EXPECT_TRUE(b->b_boxstate & JBOX_STATE_LAYOUTPENDING);
    EXPECT_TRUE(b->b_boxstate & JBOX_STATE_READY);
    // Being the only box, it is also the first object. Freeing it must take it out of the patcher,
    // so the count drops back to 0.
    EXPECT_EQ(jpatcher_getfirstobject(p), b);
    object_free(b);
    object_free(d);
    EXPECT_EQ(jpatcher_getcount(p), 0);
}

TEST_F(BoxTest, MissingPatcherIsRefused)
{
    nox_test_console_clear();
    t_dictionary *d = dictionary_fromtext("@patching_rect 0 0 20 20");
    t_atom a;
    atom_setobj(&a, d);
    // The box constructor finds its patcher through the thing of the "#P" symbol. Clearing that
    // thing makes the constructor refuse the box. The saved value is restored before any assertion
    // runs, so a failure cannot leave #P cleared for the tests that follow.
    t_object *saved = gensym("#P")->thing;
    gensym("#P")->thing = nullptr;
    void *x = object_new_typed(_sym_box, gensym("testuibox"), 1, &a);
    gensym("#P")->thing = saved;
    EXPECT_EQ(x, nullptr);
    EXPECT_TRUE(nox_test_console_contains("error: no patcher in box dictionary constructor"));
    object_free(d);
}

TEST_F(BoxTest, IdsAndTheNameChangeLog)
{
    // Outside a logging window, every name maps to itself.
    EXPECT_EQ(jpatcher_getnamechange(p, gensym("obj-9")), gensym("obj-9"));
    // While changes are logged, a second box asking for an id that is already taken gets a fresh
    // "obj-" id instead, and the log maps the requested id to the new one. Ending the log makes
    // lookups answer the name itself again.
    jpatcher_beginlognamechanges(p);
    t_jbox *a = nox_test_box_new(p, "testuibox", "@id obj-7");
    t_jbox *b = nox_test_box_new(p, "testuibox", "@id obj-7");
    EXPECT_EQ(a->b_id, gensym("obj-7"));
    EXPECT_NE(b->b_id, gensym("obj-7"));
    EXPECT_EQ(std::string(b->b_id->name).rfind("obj-", 0), 0u);
    EXPECT_EQ(jpatcher_getnamechange(p, gensym("obj-7")), b->b_id);
    EXPECT_EQ(jpatcher_getboxfromid(p, b->b_id), b);
    jpatcher_endlognamechanges(p);
    EXPECT_EQ(jpatcher_getnamechange(p, gensym("obj-7")), gensym("obj-7"));
    object_free(a);
    object_free(b);

    t_jbox *c = nox_test_box_new(p, "testuibox", "@id obj-3");
    // The counter is set to 3 while c holds obj-3. newobjid must then answer obj-4 and not hand
    // out the taken obj-3.
    p->p_nextobjid = 3;
    EXPECT_EQ(jpatcher_newobjid(p), gensym("obj-4"));
    object_free(c);
}

TEST_F(BoxTest, ArgumentsAreReplacedFrozenAndWrittenBack)
{
    // The abstraction's arguments are 1000, 5 and "foo". In a box entry, #1 resolves to 5 and #2
    // to foo, so the first element of the array is not reached by #n. As a result, custom becomes
    // 5 and the text becomes "foo bar".
    t_jpatcher *abs = nox_test_patcher_fromjson("{\"patcher\":{\"fileversion\":1,\"arguments\":[1000,5,\"foo\"]}}");
    ASSERT_TRUE(abs);
    t_dictionary *d = dictionary_fromtext("@custom #1 @text \"#2 bar\" @patching_rect 0 0 100 20");
    t_jbox *b = nox_test_box_fromdictionary(abs, "testtextbox", d);
    ASSERT_TRUE(b);
    EXPECT_EQ(object_attr_getlong(b, gensym("custom")), 5);
    t_object *replaced = nullptr;
    // The reader keeps the unreplaced entries in a replaced_args subdictionary of the source
    // dictionary, keyed by attribute name. Here custom is stored there as the symbol #1.
    ASSERT_EQ(dictionary_getdictionary(d, gensym("replaced_args"), &replaced), NOX_ERR_NONE);
    long norig = 0;
    t_atom *orig = nullptr;
    dictionary_getatoms(reinterpret_cast<t_dictionary *>(replaced), gensym("custom"), &norig, &orig);
    ASSERT_EQ(norig, 1);
    EXPECT_EQ(atom_getsym(orig), gensym("#1"));
    // Because the attribute is marked autofrozen, the writer saves #1 rather than 5. Autofrozen
    // attributes are not listed under frozen_box_attributes.
    EXPECT_EQ(object_attr_attr_getlong(b, gensym("custom"), gensym("autofrozen")), 1);
    t_dictionary *out = written(b);
    t_symbol *back = nullptr;
    dictionary_getsym(out, gensym("custom"), &back);
    EXPECT_EQ(back, gensym("#1"));
    EXPECT_FALSE(has(out, "frozen_box_attributes"));
    const char *text = nullptr;
    dictionary_getstring(out, gensym("text"), &text);
    EXPECT_STREQ(text, "#2 bar");
    object_free(out);
    // p_save_frozen_text chooses how text is saved. When it is set, the text keeps its #2; when it
    // is cleared, the replaced text "foo bar" is written instead.
    abs->p_save_frozen_text = 0;
    out = written(b);
    dictionary_getstring(out, gensym("text"), &text);
    EXPECT_STREQ(text, "foo bar");
    object_free(out);
    object_free(b);
    object_free(d);
    object_free(abs);
}

TEST_F(BoxTest, WriterLeavesOutDefaults)
{
    // The writer leaves out attributes that still hold their defaults. Class, rect, id, inlet and
    // outlet counts and outlet types are always written.
    t_jbox *b = nox_test_box_new(p, "testuibox", "@patching_rect 1 2 30 40");
    t_dictionary *d = written(b);
    for (const char *k : {"presentation_rect", "hidden", "background", "presentation", "custom", "ignoreclick"})
        EXPECT_FALSE(has(d, k)) << k;
    for (const char *k : {"noxclass", "patching_rect", "id", "numinlets", "numoutlets", "outlettype"})
        EXPECT_TRUE(has(d, k)) << k;
    object_free(d);
    // imprint: every saved attribute
    p->p_imprint = 1;
    d = written(b);
    for (const char *k : {"presentation_rect", "hidden", "background", "presentation", "custom", "color"})
        EXPECT_TRUE(has(d, k)) << k;
    object_free(d);
    p->p_imprint = 0;
    // hand-frozen: its freeze value, even when equal to the default, and listed
    object_attr_freeze(b, gensym("custom"), 1);
    object_attr_setlong(b, gensym("custom"), 9);
    d = written(b);
    t_atom_long v = -1;
    dictionary_getlong(d, gensym("custom"), &v);
    EXPECT_EQ(v, 0);
    long nlisted = 0;
    t_atom *listed = nullptr;
    dictionary_getatoms(d, gensym("frozen_box_attributes"), &nlisted, &listed);
    ASSERT_EQ(nlisted, 1);
    EXPECT_EQ(atom_getsym(listed), gensym("custom"));
    object_free(d);
    object_free(b);
    // a box without outlets writes no outlettype
    t_jbox *none = nox_test_box_new(p, "testuibox", "");
    // Removing the box's only outlet leaves it with none, and then no outlettype entry may be
    // written.
    outlet_delete(outlet_nth(none, 0));
    d = written(none);
    EXPECT_FALSE(has(d, "outlettype"));
    object_free(d);
    object_free(none);
}

// The source text is read into a box, the box is written out as d1, d1 is cloned and read into a
// second box, and that box is written out as d2. Equal JSON for d1 and d2 shows that one write
// reaches a stable form. The clone is read instead of d1 because reading may add entries to its
// dictionary, as rect and argument replacement do above.
TEST_F(BoxTest, DictionaryRoundTripIsByteIdentical)
{
    const char *source = "@patching_rect 10 20 30 40 @presentation 1 @presentation_rect 1 2 60 70 "
                         "@hidden 1 @varname knob @color 0.5 0.5 0.5 1 @hint \"turn me\" @custom 3 "
                         "@annotation note";
    t_dictionary *d0 = dictionary_fromtext(source);
    t_jbox *b1 = nox_test_box_fromdictionary(p, "testuibox", d0);
    t_dictionary *d1 = written(b1);
    object_free(b1);
    t_dictionary *copy = dictionary_clone(d1);
    t_jbox *b2 = nox_test_box_fromdictionary(p, "testuibox", copy);
    t_dictionary *d2 = written(b2);
    EXPECT_EQ(nox_test_json(d1), nox_test_json(d2));
    EXPECT_TRUE(has(d2, "varname") && has(d2, "hint") && has(d2, "annotation") && has(d2, "presentation_rect"));
    object_free(b2);
    for (t_dictionary *d : {d0, d1, d2, copy})
        object_free(d);
}

TEST_F(BoxTest, InstanceAndSavedAttributeAttributesRoundTrip)
{
    t_dictionary *d0 = dictionary_fromtext("@patching_rect 0 0 20 20");
    t_dictionary *inst = dictionary_fromtext("@mood happy");
    // d0 takes the nested dictionaries into itself. Only d0 is freed at the end, and that releases
    // inst, saa and custom along with it.
    dictionary_appenddictionary(d0, gensym("instance_attributes"), &inst->ob);
    t_dictionary *saa = dictionary_new();
    t_dictionary *custom = dictionary_fromtext("@label \"Custom Value\"");
    dictionary_appenddictionary(saa, gensym("custom"), &custom->ob);
    dictionary_appenddictionary(d0, gensym("saved_attribute_attributes"), &saa->ob);
    t_jbox *b = nox_test_box_fromdictionary(p, "testuibox", d0);
    ASSERT_TRUE(b);
    EXPECT_EQ(object_attr_getsym(b, gensym("mood")), gensym("happy"));
    // the saved attribute attributes reach the attribute; marked for saving they are written back
    EXPECT_EQ(object_attr_attr_getlong(b, gensym("mood"), gensym("instanceattr")), 1);
    t_object *cattr = object_attr_get(b, gensym("custom"));
    ASSERT_TRUE(cattr);
    EXPECT_EQ(object_attr_getsym(cattr, gensym("label")), gensym("Custom Value"));
    EXPECT_EQ(class_attr_get(object_class(b), gensym("custom")) != cattr, true); // the box's own copy
    t_dictionary *out = written(b);
    t_object *oi = nullptr;
    ASSERT_EQ(dictionary_getdictionary(out, gensym("instance_attributes"), &oi), NOX_ERR_NONE);
    t_symbol *mood = nullptr;
    dictionary_getsym(reinterpret_cast<t_dictionary *>(oi), gensym("mood"), &mood);
    EXPECT_EQ(mood, gensym("happy"));
    t_object *os = nullptr;
    ASSERT_EQ(dictionary_getdictionary(out, gensym("saved_attribute_attributes"), &os), NOX_ERR_NONE);
    t_object *oc = nullptr;
    ASSERT_EQ(dictionary_getdictionary(reinterpret_cast<t_dictionary *>(os), gensym("custom"), &oc), NOX_ERR_NONE);
    t_symbol *label = nullptr;
    dictionary_getsym(reinterpret_cast<t_dictionary *>(oc), gensym("label"), &label);
    EXPECT_EQ(label, gensym("Custom Value"));
    object_free(out);
    object_free(b);
    object_free(d0);
}

TEST_F(BoxTest, NestedDictionariesInAttributeEntriesAreSkipped)
{
    // A file may hold a dictionary where a value is expected: it must not become an attribute
    // value shared with the file's dictionary (freed twice before).
    t_dictionary *d0 = dictionary_fromtext("@patching_rect 0 0 20 20");
    // Dictionaries nested inside instance_attributes and saved_attribute_attributes are skipped
    // when read. An arguments list that holds a dictionary leaves the patcher without an arguments
    // attribute.
    t_dictionary *inst = dictionary_new();
    // The inline dictionary has no other owner; inst takes it, and it is freed through d0 in the
    // end.
    dictionary_appenddictionary(inst, gensym("nested"), &dictionary_fromtext("@x 1")->ob);
    dictionary_appenddictionary(d0, gensym("instance_attributes"), &inst->ob);
    t_dictionary *saa = dictionary_new();
    t_dictionary *custom = dictionary_new();
    dictionary_appenddictionary(custom, gensym("label"), &dictionary_fromtext("@y 2")->ob);
    dictionary_appenddictionary(saa, gensym("custom"), &custom->ob);
    dictionary_appenddictionary(d0, gensym("saved_attribute_attributes"), &saa->ob);
    t_jpatcher *abs = nox_test_patcher_fromjson("{\"patcher\":{\"arguments\":[{\"a\":1}]}}");
    ASSERT_TRUE(abs);
    EXPECT_EQ(object_attr_get(abs, gensym("arguments")), nullptr);
    t_jbox *b = nox_test_box_fromdictionary(abs, "testuibox", d0);
    ASSERT_TRUE(b);
    EXPECT_EQ(object_attr_get(b, gensym("nested")), nullptr);
    object_free(b);
    object_free(d0);
    object_free(abs);
}

TEST_F(BoxTest, MonikersNameBoxesAndHeldObjects)
{
    t_jbox *b = nox_test_box_new(p, "testuibox", "@id obj-12");
    // A box's moniker resolves back to the box and carries no isfirstin entry.
    t_dictionary *m = jpatcher_monikerforobject(p, &b->b_ob);
    ASSERT_TRUE(m);
    EXPECT_EQ(jpatcher_objectformoniker(p, &m->ob), &b->b_ob);
    EXPECT_FALSE(dictionary_hasentry(m, gensym("isfirstin")));
    object_free(m);
    // an object held by the box (its obex "#B" names the box)
    t_object *held = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("nox_testview"), 0, nullptr));
    t_dictionary *plain = dictionary_new(); // any kernel object with an obex
    // plain becomes an object held by the box: its "#B" obex entry names b, and b treats it as its
    // first inlet. Its moniker then carries the box id with isfirstin 1, and resolving that
    // moniker gives plain back rather than the box.
    object_obex_store(&plain->ob, gensym("#B"), &b->b_ob);
    b->b_firstin = &plain->ob;
    m = jpatcher_monikerforobject(p, &plain->ob);
    ASSERT_TRUE(m);
    t_symbol *id = nullptr;
    t_atom_long firstin = 0;
    dictionary_getsym(m, gensym("id"), &id);
    dictionary_getlong(m, gensym("isfirstin"), &firstin);
    EXPECT_EQ(id, gensym("obj-12"));
    EXPECT_EQ(firstin, 1);
    EXPECT_EQ(jpatcher_objectformoniker(p, &m->ob), &plain->ob);
    t_atom a;
    atom_setsym(&a, gensym("obj-12"));
    EXPECT_EQ(jpatcher_boxfromatom(p, &a), &b->b_ob);
    // With a null patcher, the box is still found from the held object through its #B entry.
    EXPECT_EQ(jpatcher_getjboxfromobj(nullptr, &plain->ob), b);
    // b_firstin is set back to the box itself before plain and b are freed.
    b->b_firstin = &b->b_ob;
    object_free(m);
    object_free(plain);
    object_free(held);
    object_free(b);
}

TEST_F(BoxTest, BoxListGettersAndAtomRealloc)
{
    t_jbox *a = nox_test_box_new(p, "testuibox", "");
    t_jbox *b = nox_test_box_new(p, "testuibox", "");
    // new boxes go to the back
    EXPECT_EQ(jpatcher_getfirstobject(p), b);
    EXPECT_EQ(jpatcher_getlastobject(p), a);
    // Asking for an index past the end answers null rather than failing.
    EXPECT_EQ(jpatcher_getnthobject(p, 5), nullptr);
    long n = 0;
    t_atom *av = nullptr;
    // getboxes lists boxes newest first and fills a newly allocated atom array.
    EXPECT_EQ(jpatcher_getboxes(p, &n, &av), NOX_ERR_NONE);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(atom_getobj(av), b);
    // Reallocating to 0 frees the array that getboxes returned and leaves n at 0 and av null, so
    // nothing is left to free.
    EXPECT_EQ(jpatcher_atomrealloc(0, &n, &av), NOX_ERR_NONE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(av, nullptr);
    // A null count pointer is refused with NOX_ERR_GENERIC.
    EXPECT_EQ(jpatcher_getboxes(p, nullptr, &av), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_getlong(p, gensym("count")), 2);
    object_free(a);
    object_free(b);
}

}  // namespace jbox_test
