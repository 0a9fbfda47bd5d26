// Patcher utilities: class tests, the "#N vpatcher" maker, legacy patcher text, scoped defaults.
#include <gtest/gtest.h>

#include <cstring>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

// Each test boots the patcher kernel and installs the vpatcher maker; c_qnew is called only while
// nothing is bound to "#N", so a later setup does not call it again.
class UtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        if (!gensym("#N")->thing)
            c_qnew();
        jpatcher_install_vpatcher();
    }
};

// Copies the literal into a sysmem block of strlen+1 bytes and hands binbuf_text its address, so
// the parse never works on the literal; the block is freed after parsing, and the caller frees the
// returned binbuf with object_free.
t_binbuf *text_of(const char *s)
{
    t_binbuf *b = binbuf_new();
    char *t = static_cast<char *>(sysmem_newptr(static_cast<long>(std::strlen(s)) + 1));
    std::strcpy(t, s);
    binbuf_text(b, &t, static_cast<long>(std::strlen(s)));
    sysmem_freeptr(t);
    return b;
}

// A patcher passes ispatcher only, and every predicate answers false for null. A UI box is neither
// a patcher nor a newex, and newex_knows gives 0 for it. patcher_boxname works without a patcher,
// taking the name from the box's varname ("knob"), and fails when the box is null.
TEST_F(UtilsTest, ClassTests)
{
    t_jpatcher *p = nox_test_patcher_new();
    EXPECT_TRUE(ispatcher(&p->p_ob));
    EXPECT_FALSE(isbpatcher(&p->p_ob));
    EXPECT_FALSE(isnewex(&p->p_ob));
    EXPECT_FALSE(ispatcher(nullptr));
    EXPECT_FALSE(isbpatcher(nullptr));
    EXPECT_FALSE(isnewex(nullptr));
    t_jbox *b = nox_test_box_new(p, "testuibox", "@varname knob @patching_rect 0 0 20 20");
    EXPECT_FALSE(ispatcher(&b->b_ob));
    EXPECT_FALSE(isnewex(&b->b_ob));
    EXPECT_EQ(newex_knows(&b->b_ob, gensym("bang")), 0);
    t_symbol *name = nullptr;
    EXPECT_EQ(patcher_boxname(nullptr, &b->b_ob, &name), NOX_ERR_NONE);
    EXPECT_EQ(name, gensym("knob"));
    EXPECT_NE(patcher_boxname(nullptr, nullptr, &name), NOX_ERR_NONE);
    object_free(p);
}

// Each case pairs an optional type name with the extension and filetype the info object must end
// up with. With no type name the extension is "noxpat" and the filetype 0; an unrecognised name
// becomes its own extension, still with filetype 0.
TEST_F(UtilsTest, PatcherDomainInformation)
{
    const struct {
        const char *type_name; // null: none given
        const char *extension;
        uint32_t filetype;
    } cases[] = {
        {nullptr, "noxpat", 0},
        {"luxdsp", "luxdsp", 0x6c445350},
        {"luxqvr", "luxqvr", 0x6c515652},
        {"other", "other", 0},
    };
    // Only the address matters: pdi_data must hold exactly the pointer passed in.
    int data = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extension);
        t_patcherdomain_info *d =
            patcherdomain_info_new(gensym("testdomain"), c.type_name ? gensym(c.type_name) : nullptr, &data);
        ASSERT_TRUE(d);
        EXPECT_EQ(object_classname(d), gensym("patcherdomain_info"));
        EXPECT_EQ(d->pdi_key, gensym("testdomain"));
        EXPECT_EQ(d->pdi_data, &data);
        EXPECT_EQ(d->pdi_extension, gensym(c.extension));
        EXPECT_EQ(d->pdi_filetype, c.filetype);
    }
    // A null key yields no object.
    EXPECT_FALSE(patcherdomain_info_new(nullptr, nullptr, nullptr));
}

TEST_F(UtilsTest, VpatcherTakesTheWaitingPatcher)
{
    // A patcher waiting in "#PO" is what vpatcher_new returns, and the slot is emptied so the same
    // patcher is not handed out twice.
    t_jpatcher *p = nox_test_patcher_new();
    gensym("#PO")->thing = &p->p_ob;
    EXPECT_EQ(vpatcher_new(0, 0, 10, 10), &p->p_ob);
    EXPECT_EQ(gensym("#PO")->thing, nullptr);
    object_free(p);
}

TEST_F(UtilsTest, LegacyTextMakesAPatcherThroughTheMaker)
{
    // Pasting without the into-target flag makes a new patcher, read back from g_nox_newest. The
    // legacy corners become a rectangle: x 10, y 20, width 310-10=300, height 220-20=200. After
    // "#P pop" the "#P" binding must be back to what it was before the paste.
    t_jpatcher *host = nox_test_patcher_new();
    t_object *outer = gensym("#P")->thing;
    t_binbuf *b = text_of("#N vpatcher 10 20 310 220; #P pop;");
    ASSERT_EQ(jpatcher_pastefrombinbuf(host, b, 0), NOX_ERR_NONE);
    EXPECT_EQ(gensym("#P")->thing, outer);
    // Cast before checking; the asserts below make sure it is a patcher other than host before its
    // fields are read.
    auto *made = reinterpret_cast<t_jpatcher *>(g_nox_newest);
    ASSERT_TRUE(made);
    ASSERT_TRUE(ispatcher(&made->p_ob));
    ASSERT_NE(made, host);
    EXPECT_EQ(made->p_defrect.x, 10);
    EXPECT_EQ(made->p_defrect.y, 20);
    EXPECT_EQ(made->p_defrect.width, 300);
    EXPECT_EQ(made->p_defrect.height, 200);
    object_free(made);

    // With the into-target flag the text fills the given patcher.
    g_nox_newest = nullptr;
    // With flag 1 the same binbuf fills host: afterwards "#PO" is empty, "#P" is restored and
    // "patcher" is bound to host.
    ASSERT_EQ(jpatcher_pastefrombinbuf(host, b, 1), NOX_ERR_NONE);
    EXPECT_EQ(gensym("#PO")->thing, nullptr);
    EXPECT_EQ(gensym("#P")->thing, outer);
    EXPECT_EQ(gensym("patcher")->thing, &host->p_ob);
    object_free(b);
    object_free(host);
}

TEST_F(UtilsTest, ScopedDefaults)
{
    // A null patcher means the global table. Getting a key nobody set fails, and a patcher with no
    // entry of its own falls back to the global one, here {1, 2}.
    t_jpatcher *p = nox_test_patcher_new();
    t_symbol *key = gensym("testdefaultkey");
    long n = 0;
    // Room for four atoms, enough for the three the unsized getter returns below.
    t_atom out[4];
    EXPECT_NE(patcher_getdefault(nullptr, key, &n, out), NOX_ERR_NONE);
    t_atom g[2];
    atom_setlong(g, 1);
    atom_setlong(g + 1, 2);
    ASSERT_EQ(patcher_setdefault(nullptr, key, 2, g), NOX_ERR_NONE);
    ASSERT_EQ(patcher_getdefault(nullptr, key, &n, out), NOX_ERR_NONE);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(atom_getlong(out + 1), 2);
    ASSERT_EQ(patcher_getdefault(&p->p_ob, key, &n, out), NOX_ERR_NONE); // the global entry
    EXPECT_EQ(atom_getlong(out), 1);

    t_atom own[3];
    atom_setsym(own, gensym("a"));
    atom_setsym(own + 1, gensym("b"));
    atom_setsym(own + 2, gensym("c"));
    // The patcher's own entry {a, b, c} now shadows the global {1, 2}.
    ASSERT_EQ(patcher_setdefault(&p->p_ob, key, 3, own), NOX_ERR_NONE);
    ASSERT_EQ(patcher_getdefault(&p->p_ob, key, &n, out), NOX_ERR_NONE);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(atom_getsym(out), gensym("a"));
    // The sized form never copies more than the room given.
    ASSERT_EQ(patcher_getdefault_sized(&p->p_ob, key, 2, &n, out), NOX_ERR_NONE);
    EXPECT_EQ(n, 2);

    // Removing the patcher's entry works once; a second removal and a key that was never set both
    // fail. The global entry is still present, so removing it with a null patcher succeeds.
    EXPECT_EQ(patcher_removedefault(&p->p_ob, key), NOX_ERR_NONE);
    EXPECT_NE(patcher_removedefault(&p->p_ob, key), NOX_ERR_NONE);
    EXPECT_NE(patcher_removedefault(&p->p_ob, gensym("nosuchdefaultkey")), NOX_ERR_NONE);
    EXPECT_EQ(patcher_removedefault(nullptr, key), NOX_ERR_NONE);
    object_free(p);
}

} // namespace

namespace {

// Four-character type codes packed big-endian into 32 bits: the first letter in the top byte, the
// last in the lowest.
constexpr uint32_t kFold = ('f' << 24) | ('o' << 16) | ('l' << 8) | 'd';
constexpr uint32_t kText = ('T' << 24) | ('E' << 16) | ('X' << 8) | 'T';

TEST_F(UtilsTest, DependencyListRoundTrips)
{
    // A dependency is a name plus a type code. Adding the same pair twice fails, and type 0
    // matches any type, so "media" with 0 is a duplicate as well. That leaves three entries in
    // insertion order: media, notes.txt, x.
    t_jpatcher *p = nox_test_patcher_new();
    EXPECT_EQ(jpatcher_getnumdependencies(p), 0);
    EXPECT_EQ(jpatcher_adddependency(p, gensym("media"), kFold), NOX_ERR_NONE);
    EXPECT_NE(jpatcher_adddependency(p, gensym("media"), kFold), NOX_ERR_NONE); // same twice: one
    EXPECT_NE(jpatcher_adddependency(p, gensym("media"), 0), NOX_ERR_NONE);     // type 0 matches it
    EXPECT_EQ(jpatcher_adddependency(p, gensym("notes.txt"), kText), NOX_ERR_NONE);
    // A code whose last two bytes are spaces; written to the dictionary its type becomes "ab".
    EXPECT_EQ(jpatcher_adddependency(p, gensym("x"), ('a' << 24) | ('b' << 16) | (' ' << 8) | ' '), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_getnumdependencies(p), 3);
    EXPECT_EQ(jpatcher_getdependencyindex(p, gensym("notes.txt"), 0), 1);

    t_dictionary *outer = dictionary_new();
    // Writing produces a "patcher" subdictionary holding a "dependencies" array, one dictionary
    // per entry in insertion order, each with a "type" symbol.
    ASSERT_EQ(jpatcher_appendtodictionary(p, outer), NOX_ERR_NONE);
    t_object *inner = nullptr;
    dictionary_getdictionary(outer, gensym("patcher"), &inner);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(reinterpret_cast<t_dictionary *>(inner), gensym("dependencies"), &ac, &av),
              NOX_ERR_NONE);
    ASSERT_EQ(ac, 3);
    t_symbol *type = nullptr;
    dictionary_getsym(static_cast<t_dictionary *>(atom_getobj(av + 2)), gensym("type"), &type);
    EXPECT_EQ(type, gensym("ab")); // trailing blanks removed

    t_atom oa;
    atom_setobj(&oa, outer);
    // A jpatcher built from that dictionary reads the list back. The trimmed "ab" returns as the
    // space-padded code, so the 32-bit value survives the round trip.
    auto *back = static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &oa));
    ASSERT_TRUE(back);
    ASSERT_EQ(jpatcher_getnumdependencies(back), 3);
    t_symbol *name = nullptr;
    uint32_t t = 0;
    ASSERT_EQ(jpatcher_getdependencyat(back, 0, &name, &t), NOX_ERR_NONE);
    EXPECT_EQ(name, gensym("media"));
    EXPECT_EQ(t, kFold);
    ASSERT_EQ(jpatcher_getdependencyat(back, 2, &name, &t), NOX_ERR_NONE);
    EXPECT_EQ(t, uint32_t(('a' << 24) | ('b' << 16) | (' ' << 8) | ' '));
    // Index 3 is one past the end: the call fails and sets the name output to null.
    EXPECT_NE(jpatcher_getdependencyat(back, 3, &name, &t), NOX_ERR_NONE);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(jpatcher_removedependency(back, gensym("notes.txt"), 0), NOX_ERR_NONE);
    EXPECT_NE(jpatcher_removedependency(back, gensym("notes.txt"), 0), NOX_ERR_NONE);
    // Index 5 is past the two entries left after the removal above.
    EXPECT_NE(jpatcher_removedependencyat(back, 5), NOX_ERR_NONE);
    EXPECT_EQ(jpatcher_getnumdependencies(back), 2);
    object_free(back);
    object_free(outer);

    // No entries: no "dependencies" written.
    jpatcher_cleardependencies(p);
    // After clearing, the written patcher dictionary has no "dependencies" key at all, rather than
    // an empty array.
    outer = dictionary_new();
    jpatcher_appendtodictionary(p, outer);
    dictionary_getdictionary(outer, gensym("patcher"), &inner);
    EXPECT_FALSE(dictionary_hasentry(reinterpret_cast<t_dictionary *>(inner), gensym("dependencies")));
    object_free(outer);
    object_free(p);
}

} // namespace
