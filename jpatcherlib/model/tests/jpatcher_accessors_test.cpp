// The accessor interface: single-precision setters and unrounded pair setters, exact value counts,
// the box rectangle for a view, the box record's texts, the patcher's flag attributes and file
// version, the box colour palette, points, rectangles and colours in dictionaries, and the atom
// and method utilities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_atomutils.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

// An object with the attributes the accessors name; its "presentation_rect" setter refuses.
struct Probe {
    // Kept first so a Probe and its object header share one address; later tests pass p in and
    // compare results against &p->ob.
    t_object ob;
    // Four doubles in the order x, y, width, height, which is how t_rect fields map onto the
    // attribute's values, as in {10, 20, 300, 200} reading back width 300.
    double patching_rect[4];
    double presentation_rect[4];
    // Only two values, so any getter that needs four values (a rectangle or a colour) fails on it.
    double patching_size[2];
    double color[4];
    double gridsize[2];
    // Written directly in the file version test, so the getter is checked against the raw stored
    // long.
    t_atom_long fileversion;
    // A view whose flag is non-zero makes jbox_get_rect_for_view read presentation_rect instead of
    // patching_rect.
    char presentation;
};

// Registered at most once and shared by every test, since probe_init returns early once this is
// set.
t_noxclass *g_probe = nullptr;
// Does nothing; it is bound as "probe" only so method lookup and "understands" have a selector to
// find.
void *probe_method(Probe *) { return nullptr; }
// Setter for presentation_rect that always fails, so writes through the attribute are refused
// while direct field writes still land.
t_noxerr refuse(Probe *, void *, long, t_atom *) { return NOX_ERR_GENERIC; }
// Hands back the probe's own header, which is what jbox_get_autocompletion is expected to return
// when the option is on.
void *probe_autocompletion(Probe *x, t_object **out)
{
    *out = &x->ob;
    return nullptr;
}
// Answers 7 for "probe", leaves the result as it was given otherwise.
t_noxerr probe_understands(Probe *, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    // The argc check keeps atom_getsym off an empty list; when nothing matches, rv keeps whatever
    // the caller preset.
    if (argc > 0 && atom_getsym(argv) == gensym("probe"))
        atom_setlong(rv, 7);
    return NOX_ERR_NONE;
}

void probe_init()
{
    // Class registration outlives a single test, so a second registration is skipped rather than
    // repeated.
    if (g_probe)
        return;
    // The size must cover the whole Probe, or the attribute offsets below would point past the
    // allocated object.
    t_noxclass *c = class_new("nox_accessor_probe", nullptr, nullptr, sizeof(Probe), nullptr, 0);
    // Registers a fixed-count float64 array attribute at a byte offset in Probe, with an optional
    // custom setter.
    auto arr = [&](const char *n, long count, long flags, long off, method set = nullptr) {
        class_addattr(c, attr_offset_array_new(n, _sym_float64, count, flags, nullptr, set, 0, off));
    };
    arr("patching_rect", 4, 0, offsetof(Probe, patching_rect));
    // Only this attribute gets the refusing setter, so combined setters that also write
    // presentation values fail here.
    arr("presentation_rect", 4, 0, offsetof(Probe, presentation_rect), nox_kernel_internal::as_method(refuse));
    arr("patching_size", 2, 0, offsetof(Probe, patching_size));
    arr("color", 4, 0, offsetof(Probe, color));
    arr("gridsize", 2, 0, offsetof(Probe, gridsize));
    class_addattr(c, attr_offset_new("fileversion", _sym_long, 0, nullptr, nullptr, offsetof(Probe, fileversion)));
    class_addattr(c, attr_offset_new("presentation", _sym_char, 0, nullptr, nullptr, offsetof(Probe, presentation)));
    class_addmethod(c, reinterpret_cast<method>(probe_method), "probe", 0);
    // Declared gimmeback so it receives the argument atoms plus a return atom to fill in.
    class_addmethod(c, nox_kernel_internal::as_method(probe_understands), "understands", atomtype_gimmeback, 0);
    class_addmethod(c, reinterpret_cast<method>(probe_autocompletion), "autocompletion", atomtype_private, 0);
    class_register(_sym_nobox, c);
    g_probe = c;
}

// Reads an attribute as doubles through the generic getter; a failed read yields an empty vector,
// and the atom array the getter hands back is freed here.
std::vector<double> read(void *x, const char *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    std::vector<double> v;
    if (object_attr_getvalueof(x, gensym(name), &ac, &av) == NOX_ERR_NONE)
        for (long i = 0; i < ac; i++)
            v.push_back(atom_getfloat(av + i));
    if (av)
        sysmem_freeptr(av);
    return v;
}

class AccessorTest : public ::testing::Test {
protected:
    Probe *p = nullptr;
    // Each test gets a freshly allocated probe on a booted patcher environment, freed again in
    // TearDown.
    void SetUp() override
    {
        nox_test_boot_patcher();
        probe_init();
        p = static_cast<Probe *>(object_alloc(g_probe));
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override { object_free(p); }
};

TEST_F(AccessorTest, RectangleSettersRoundToSinglePrecisionPairSettersDoNot)
{
    t_rect r = {0.1, 2.5, 30.3, 40.};
    ASSERT_EQ(object_attr_set_rect(p, gensym("patching_rect"), &r), NOX_ERR_NONE);
    std::vector<double> v = read(p, "patching_rect");
    ASSERT_EQ(v.size(), 4u);
    // 0.1 stored as a float and widened back is exactly 0.100000001490116119384765625, so the
    // rectangle setter rounded to single precision.
    EXPECT_EQ(v[0], 0.100000001490116119384765625);
    EXPECT_EQ(v[2], static_cast<double>(30.3f));
    t_rect back = {};
    ASSERT_EQ(jbox_get_patching_rect(p, &back), NOX_ERR_NONE);
    // The getter returns the stored, rounded value, not the 0.1 originally passed in.
    EXPECT_EQ(back.x, static_cast<double>(0.1f)); // read as stored

    // The pair setter keeps full double precision, so 0.1 and 0.2 read back unchanged.
    ASSERT_EQ(jbox_set_patching_size(p, 0.1, 0.2), NOX_ERR_NONE);
    EXPECT_EQ(read(p, "patching_size"), (std::vector<double>{0.1, 0.2}));
    double w = 0, h = 0;
    EXPECT_EQ(jbox_get_patching_size(p, &w, &h), NOX_ERR_NONE);
    EXPECT_EQ(w, 0.1);

    t_jrgba c = {0.1, 0.2, 0.3, 1.};
    ASSERT_EQ(object_attr_setcolor(p, gensym("color"), &c), NOX_ERR_NONE);
    EXPECT_EQ(read(p, "color")[0], static_cast<double>(0.1f));
    // The grid size setter rounds like the rectangle and colour setters, so gx comes back as 0.1f
    // rather than 0.1.
    ASSERT_EQ(jpatcher_set_gridsize(p, 0.1, 15.), NOX_ERR_NONE);
    double gx = 0;
    EXPECT_EQ(jpatcher_get_gridsize(p, &gx, nullptr), NOX_ERR_NONE); // a null out is skipped
    EXPECT_EQ(gx, static_cast<double>(0.1f));
}

TEST_F(AccessorTest, GettersNeedTheExactCountAndNullsFail)
{
    t_rect r = {7, 7, 7, 7};
    // On a count mismatch the getter fails and leaves the output untouched, as r.x still being 7
    // shows.
    EXPECT_EQ(object_attr_get_rect(p, gensym("patching_size"), &r), NOX_ERR_GENERIC); // two values
    EXPECT_EQ(r.x, 7.);
    t_pt pt = {7, 7};
    EXPECT_EQ(object_attr_getpt(p, gensym("patching_rect"), &pt), NOX_ERR_GENERIC); // four values
    EXPECT_EQ(pt.x, 7.);
    t_jrgba c = {};
    EXPECT_EQ(object_attr_getcolor(p, gensym("patching_size"), &c), NOX_ERR_GENERIC);
    // An unknown attribute name fails the same way as a count mismatch.
    EXPECT_EQ(object_attr_get_rect(p, gensym("nosuchattr"), &r), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_set_rect(nullptr, gensym("patching_rect"), &r), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_set_rect(p, nullptr, &r), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_set_rect(p, gensym("patching_rect"), nullptr), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_get_rect(p, gensym("patching_rect"), nullptr), NOX_ERR_GENERIC);
    EXPECT_EQ(object_attr_setcolor(nullptr, gensym("color"), &c), NOX_ERR_GENERIC);
    // With both outputs null the call fails, whereas a single null output is skipped by the grid
    // size getter above.
    EXPECT_EQ(jbox_get_patching_size(p, nullptr, nullptr), NOX_ERR_GENERIC);
}

TEST_F(AccessorTest, BoxRectangleForViewsAndTheCombinedSetter)
{
    t_rect pr = {1, 2, 3, 4};
    ASSERT_EQ(jbox_set_patching_rect(p, &pr), NOX_ERR_NONE);
    p->presentation_rect[0] = 50; // set behind the attribute, whose setter refuses
    t_rect r = {};
    ASSERT_EQ(jbox_get_rect_for_view(p, nullptr, &r), NOX_ERR_NONE); // a null view is patching
    EXPECT_EQ(r.x, 1.);
    Probe *view = static_cast<Probe *>(object_alloc(g_probe));
    // With the view's flag on, the box's presentation_rect is read, giving 50 rather than 1.
    view->presentation = 1;
    ASSERT_EQ(jbox_get_rect_for_view(p, &view->ob, &r), NOX_ERR_NONE);
    EXPECT_EQ(r.x, 50.);
    view->presentation = 0;
    ASSERT_EQ(jbox_get_rect_for_view(p, &view->ob, &r), NOX_ERR_NONE);
    EXPECT_EQ(r.x, 1.);
    object_free(view);

    // presentation_rect refuses: patching_rect is left alone and the failure answered.
    t_rect nr = {9, 9, 9, 9};
    // The combined setter fails as a whole: the refused presentation write means patching_rect
    // keeps 1, 2, 3, 4.
    EXPECT_NE(jbox_set_rect(p, &nr), NOX_ERR_NONE);
    EXPECT_EQ(read(p, "patching_rect"), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_NE(jbox_set_size(p, 5, 5), NOX_ERR_NONE); // no presentation_size: patching_size kept
    EXPECT_NE(read(p, "patching_size")[0], 5.);
}

TEST_F(AccessorTest, FileVersionIsReadAsALong)
{
    // Values around 127/128, beyond 16 bits and negative show the version is read as a full long,
    // with no narrowing.
    for (t_atom_long v : {1LL, 127LL, 128LL, 300LL, -1LL, 65537LL}) {
        p->fileversion = v;
        EXPECT_EQ(jpatcher_get_fileversion(p), v) << v;
    }
    EXPECT_EQ(jpatcher_get_currentfileversion(), 1);
}

TEST_F(AccessorTest, PatcherFlagsBoxTextsAndNamespace)
{
    t_jpatcher *x = nox_test_patcher_new();
    ASSERT_NE(x, nullptr);
    // A new patcher has both hidden flags clear, and the setters for them refuse.
    EXPECT_EQ(jpatcher_get_fghidden(x), 0);
    EXPECT_EQ(jpatcher_get_bghidden(x), 0);
    EXPECT_NE(jpatcher_set_fghidden(x, 1), NOX_ERR_NONE);
    EXPECT_NE(jpatcher_set_bghidden(x, 1), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_set_title(x, gensym("T")), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_get_title(x), gensym("T"));
    EXPECT_EQ(jpatcher_get_count(x), 0);
    // The default class namespace counts as the box namespace; "dsp.gen" does not, and setting
    // "box" back restores it.
    EXPECT_TRUE(jpatcher_is_box_namespace(x));
    x->p_classnamespace = gensym("dsp.gen");
    EXPECT_FALSE(jpatcher_is_box_namespace(x));
    x->p_classnamespace = gensym("box");
    EXPECT_TRUE(jpatcher_is_box_namespace(x));
    // A patcher made on its own has no parent.
    EXPECT_EQ(jpatcher_get_parentpatcher(x), nullptr);

    // Flags through the patcher's attributes; "locked" and "dirty" take their setter's answer and
    // keep their value.
    EXPECT_EQ(jpatcher_set_bglocked(x, 1), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_get_bglocked(x), 1);
    EXPECT_EQ(x->p_bglocked, 1);
    EXPECT_EQ(jpatcher_set_bglocked(x, 0), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_get_bglocked(x), 0);
    // Locked starts at 1 here, and setting 0 succeeds but leaves it at 1; setting dirty to 1
    // likewise leaves it at 0.
    EXPECT_EQ(jpatcher_get_locked(x), 1);
    EXPECT_EQ(jpatcher_set_locked(x, 0), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_get_locked(x), 1);
    EXPECT_EQ(jpatcher_set_dirty(x, 1), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_get_dirty(x), 0);
    EXPECT_EQ(jpatcher_set_imprint(x, 1), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_get_imprint(x), 1);
    t_jrgba bg = {0.5, 0.25, 0.125, 1}, got = {};
    EXPECT_EQ(jpatcher_set_bgcolor(x, &bg), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_get_bgcolor(x, &got), NOX_ERR_NONE);
    EXPECT_EQ(got.green, 0.25);
    t_rect rr = {10, 20, 300, 200}, rb = {};
    EXPECT_EQ(jpatcher_set_rect(x, &rr), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_get_rect(x, &rb), NOX_ERR_NONE);
    EXPECT_EQ(rb.width, 300.);

    // The test box classes must be registered before nox_test_box_new can make a "testuibox".
    nox_test_box_classes_init();
    t_jbox *b = nox_test_box_new(x, "testuibox", "");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(jbox_get_hintstring(b), "");
    jbox_set_hintstring(b, "first");
    jbox_set_hintstring(b, "second");
    // A second hint replaces the first rather than appending to it.
    EXPECT_STREQ(jbox_get_hintstring(b), "second");
    // The hint symbol carries the same text as the hint string.
    EXPECT_EQ(jbox_get_hint(b), gensym("second"));
    EXPECT_STREQ(jbox_get_annotation(b), "");
    jbox_set_annotation(b, "note");
    EXPECT_STREQ(jbox_get_annotation(b), "note");
    EXPECT_EQ(jbox_get_patcher(b), &x->p_ob);
    EXPECT_EQ(jbox_get_object(b), jbox_getobject(b));
    // The box just made is the patcher's first object, and the count rises from 0 to 1.
    EXPECT_EQ(jpatcher_get_firstobject(x), &b->b_ob);
    EXPECT_EQ(jpatcher_get_count(x), 1);
    EXPECT_EQ(jbox_get_understanding(b, gensym("jsave")), 0); // a box that holds no object
    EXPECT_EQ(jbox_get_dragtarget(b, 0), jbox_get_object(b)); // no "dragtarget" of its own
    EXPECT_EQ(jbox_get_autocompletion(b), nullptr);
    object_free(x);
}

TEST_F(AccessorTest, BoxColourPalette)
{
    struct Case {
        long index;
        int r, g, b;
    } cases[] = {{0, 255, 255, 255}, {17, 255, 255, 255}, {-3, 255, 255, 255}, {1, 255, 255, 255},
                 {6, 255, 227, 23},  {12, 153, 153, 255}, {16, 255, 138, 215}};
    // Indexes 0, 1, 17 and -3 all give white, so out-of-range indexes fall back to it; alpha is 1
    // in every case.
    for (const Case &k : cases) {
        t_jrgba c = {};
        set_jrgba_from_boxcolor_index(k.index, &c);
        EXPECT_EQ(c.red, k.r / 255.) << k.index;
        EXPECT_EQ(c.green, k.g / 255.) << k.index;
        EXPECT_EQ(c.blue, k.b / 255.) << k.index;
        EXPECT_EQ(c.alpha, 1.) << k.index;
    }
    // The legacy box colour table is looked up exactly, in 16 bits: the box palette's 8-bit colours
    // match it only where the table's components are 8-bit values times 257.
    struct Back {
        // Matching is exact with no tolerance: 153/255 equals 0x9999/65535 because 153 × 257 =
        // 0x9999, but 254/255 matches nothing and gives -1.
        double r, g, b;
        long want;
    } backs[] = {{1, 1, 1, -1},
                 {153 / 255., 153 / 255., 1, 11},
                 {0xcccc / 65535., 0x9c28 / 65535., 0x6147 / 65535., 1},
                 {204 / 255., 156 / 255., 97 / 255., -1}, // 0x9c9c is not the table's 0x9c28
                 {1, 0x8a3c / 65535., 0xd709 / 65535., 15},
                 {1, 138 / 255., 215 / 255., -1},
                 {170 / 255., 170 / 255., 170 / 255., 0},
                 {0, 0, 0, -1},
                 {153 / 255., 153 / 255., 254 / 255., -1}};
    for (const Back &k : backs) {
        t_jrgba c = {k.r, k.g, k.b, 1};
        EXPECT_EQ(get_boxcolor_index_from_jrgba(&c), k.want) << k.r << " " << k.g << " " << k.b;
    }
    // The palette colours 12 to 14 are the table's entries 11 to 13.
    for (long i = 12; i <= 14; i++) {
        t_jrgba c;
        set_jrgba_from_boxcolor_index(i, &c);
        EXPECT_EQ(get_boxcolor_index_from_jrgba(&c), i - 1) << i;
    }
    // The legacy palette in 0 to 1; outside it the colour stays.
    struct Pal {
        long index;
        double r, g, b;
    } pals[] = {{24, 2 / 3., 2 / 3., 2 / 3.}, {0, 1, 1, 1}, {1, 0, 0, 0}, {47, 0x5eb3 / 65535., 0xcddd / 65535., 0xcddd / 65535.}};
    for (const Pal &k : pals) {
        t_jrgba c = {9, 9, 9, 9};
        set_jrgba_from_palette_index(k.index, &c);
        EXPECT_DOUBLE_EQ(c.red, k.r) << k.index;
        EXPECT_DOUBLE_EQ(c.green, k.g) << k.index;
        EXPECT_DOUBLE_EQ(c.blue, k.b) << k.index;
        EXPECT_EQ(c.alpha, 1.) << k.index;
    }
    // Indexes just outside 0 to 47 leave the preset 9 untouched rather than writing a fallback
    // colour.
    for (long i : {-1L, 48L}) {
        t_jrgba c = {9, 9, 9, 9};
        set_jrgba_from_palette_index(i, &c);
        EXPECT_EQ(c.red, 9) << i;
    }
}

TEST_F(AccessorTest, PointsRectanglesAndColoursInDictionaries)
{
    t_dictionary *d = dictionary_new();
    t_rect r = {1, 2, 3, 4};
    t_pt pt = {5, 6};
    t_jrgba c = {0.25, 0.5, 0.75, 1};
    ASSERT_EQ(dictionary_appendtrect(d, gensym("r"), &r), NOX_ERR_NONE);
    ASSERT_EQ(dictionary_appendtpt(d, gensym("p"), &pt), NOX_ERR_NONE);
    ASSERT_EQ(dictionary_appendjrgba(d, gensym("c"), &c), NOX_ERR_NONE);
    t_atom three[3];
    for (int i = 0; i < 3; i++)
        atom_setlong(three + i, i + 1);
    // "three" and "one" hold the wrong number of values for a rectangle and a point, to exercise
    // count checks.
    dictionary_appendatoms(d, gensym("three"), 3, three);
    dictionary_appendatoms(d, gensym("one"), 1, three);

    t_rect rb = {};
    EXPECT_EQ(dictionary_gettrect(d, gensym("r"), &rb), NOX_ERR_NONE);
    EXPECT_EQ(rb.height, 4.);
    t_rect untouched = {9, 9, 9, 9};
    // A wrong-length entry fails with NOX_ERR_GENERIC and leaves the output rectangle as it was.
    EXPECT_EQ(dictionary_gettrect(d, gensym("three"), &untouched), NOX_ERR_GENERIC);
    EXPECT_EQ(untouched.x, 9.);
    // A missing key fails too, though only a non-success result is required here.
    EXPECT_NE(dictionary_gettrect(d, gensym("missing"), &untouched), NOX_ERR_NONE);
    t_pt pb = {};
    EXPECT_EQ(dictionary_gettpt(d, gensym("p"), &pb), NOX_ERR_NONE);
    EXPECT_EQ(pb.y, 6.);
    EXPECT_EQ(dictionary_gettpt(d, gensym("one"), &pb), NOX_ERR_GENERIC);

    t_jrgba def = {0.1, 0.1, 0.1, 0.5}, got = {};
    // When the key holds a colour it is used, and when the key is missing the default is copied in
    // whole.
    dictionary_getdefjrgba(d, gensym("c"), &got, &def);
    EXPECT_EQ(got.blue, 0.75);
    dictionary_getdefjrgba(d, gensym("missing"), &got, &def);
    EXPECT_EQ(got.alpha, 0.5);
    // Three numbers are accepted as red, green and blue, with the longs 1, 2, 3 read as numbers
    // and alpha set to 1.
    dictionary_getdefjrgba(d, gensym("three"), &got, &def); // three numbers: alpha 1
    EXPECT_EQ(got.red, 1.);
    EXPECT_EQ(got.alpha, 1.);
    object_free(d);
}

TEST_F(AccessorTest, ColourAtomConversions)
{
    t_jrgba c = {0.1, 0.2, 0.3, 0.4};
    t_atom av[4];
    jrgbatoatoms(&c, av);
    EXPECT_EQ(atom_getfloat(av + 3), 0.4);
    t_jrgba back = {};
    // Exactly four atoms are required, so three fail.
    EXPECT_EQ(jrgba_attr_set(&back, 3, av), NOX_ERR_GENERIC);
    EXPECT_EQ(jrgba_attr_set(&back, 4, av), NOX_ERR_NONE);
    EXPECT_EQ(back.green, 0.2);
    long ac = 0;
    t_atom *out = nullptr;
    // The getter allocates a four-atom array that the caller must free with sysmem_freeptr.
    ASSERT_EQ(jrgba_attr_get(&back, &ac, &out), NOX_ERR_NONE);
    EXPECT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(out + 2), 0.3);
    sysmem_freeptr(out);
}

TEST_F(AccessorTest, MethodLookupAndObjectsOfAClassInAtoms)
{
    // my_object_getmethod returns null for an unbound selector, whereas object_getmethod returns
    // the kernel's fallback.
    EXPECT_NE(my_object_getmethod(p, gensym("probe")), nullptr);
    EXPECT_EQ(my_object_getmethod(p, gensym("nosuchselector")), nullptr);
    EXPECT_NE(object_getmethod(p, gensym("nosuchselector")), nullptr); // the kernel's fallback
    // "understands" gets a result preset to 0; any non-zero answer counts as 1.
    EXPECT_EQ(jbox_get_understanding(p, gensym("probe")), 1);
    EXPECT_EQ(jbox_get_understanding(p, gensym("other")), 0);

    // Auto-completion: only with the switch on, and only from a class that binds the method.
    const char saved = g_nox_options.autocompletion;
    g_nox_options.autocompletion = 0;
    EXPECT_EQ(jbox_get_autocompletion(p), nullptr);
    g_nox_options.autocompletion = 1;
    EXPECT_EQ(jbox_get_autocompletion(p), &p->ob);
    t_jpatcher *plain = nox_test_patcher_new();
    EXPECT_EQ(jbox_get_autocompletion(plain), nullptr);
    object_free(plain);
    g_nox_options.autocompletion = saved;

    t_symbol *cls = gensym("nox_accessor_probe");
    t_jpatcher *other = nox_test_patcher_new();
    t_atom a;
    struct Case {
        const char *what;
        t_atom atom;
        t_object *want;
    };
    // A symbol, a null object and an object of another class all give null; only an object of the
    // named class gives its header.
    std::vector<Case> cases;
    atom_setsym(&a, cls);
    cases.push_back({"symbol", a, nullptr});
    atom_setobj(&a, nullptr);
    cases.push_back({"null object", a, nullptr});
    atom_setobj(&a, other);
    cases.push_back({"another class", a, nullptr});
    atom_setobj(&a, p);
    cases.push_back({"the class", a, &p->ob});
    for (const Case &k : cases)
        EXPECT_EQ(atom_getobjclass(&k.atom, cls), k.want) << k.what;

    t_atom args[2];
    atom_setobj(args, other);
    atom_setobj(args + 1, p);
    // A sentinel pointer shows whether the call wrote to out at all.
    t_object *out = reinterpret_cast<t_object *>(0x1);
    EXPECT_EQ(atom_arg_getobjclass(&out, 2, 2, args, cls), NOX_ERR_GENERIC); // index == count
    EXPECT_EQ(out, reinterpret_cast<t_object *>(0x1));
    EXPECT_EQ(atom_arg_getobjclass(&out, 0, 0, args, cls), NOX_ERR_GENERIC);
    EXPECT_EQ(atom_arg_getobjclass(nullptr, 0, 2, args, cls), NOX_ERR_GENERIC);
    EXPECT_EQ(atom_arg_getobjclass(&out, 1, 2, args, cls), NOX_ERR_NONE);
    EXPECT_EQ(out, &p->ob);
    // A wrong-class element fails but does set out to null, unlike the out-of-range cases above,
    // which leave it alone.
    EXPECT_EQ(atom_arg_getobjclass(&out, 0, 2, args, cls), NOX_ERR_GENERIC);
    EXPECT_EQ(out, nullptr);
    object_free(other);

    t_atom copy[2];
    // The copy carries the same object pointer, not a new object.
    atom_copy(2, args, copy);
    EXPECT_EQ(atom_getobj(copy + 1), p);
}

TEST_F(AccessorTest, PostingAtomsAndDictionaries)
{
    nox_test_console_clear();
    t_atom av[3];
    atom_setlong(av, 1);
    atom_setfloat(av + 1, 2.5);
    atom_setsym(av + 2, gensym("abc"));
    postargs(3, av);
    // Longs, floats (at six decimals) and symbols are joined into a single console line.
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post:  1 2.500000 abc  "}));

    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("k"), 3);
    postdictionary(d);
    std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 1u);
    // The dictionary is posted as one line containing the key in quotes.
    EXPECT_NE(lines[0].find("\"k\""), std::string::npos) << lines[0];
    object_free(d);
}

// Collects the symbol arguments of the faked "newfilebrowser" message for checking.
std::vector<std::string> g_browser;
void *fake_newfilebrowser(t_object *, t_symbol *, long argc, t_atom *argv)
{
    for (long i = 0; i < argc; i++)
        g_browser.push_back(atom_getsym(argv + i)->name);
    return nullptr;
}

TEST_F(AccessorTest, QueryOpenerAsksNoxForAFileBrowserAndTheClipboardHoldsNothingYet)
{
    // Static so the class is registered only once even if the test runs repeatedly.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("nox_test_filebrowser", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, reinterpret_cast<method>(fake_newfilebrowser), "newfilebrowser", atomtype_gimme, 0);
        class_register(_sym_nobox, c);
    }
    t_symbol *nox = gensym("nox");
    // The object bound to "nox" is swapped for the fake so the query's message lands on it, then
    // restored before the fake is freed.
    t_object *real = nox->thing;
    t_object *fake = static_cast<t_object *>(object_alloc(c));
    nox->thing = fake;
    g_browser.clear();
    classname_openquery("metro");
    nox->thing = real;
    object_free(fake);
    // The opener sends a default-query tag and a text search built from the class name.
    EXPECT_EQ(g_browser, (std::vector<std::string>{"@default_query", "ezquery text contains metro"}));
    EXPECT_EQ(jclipboard_datatypes(), 0);
}

} // namespace
