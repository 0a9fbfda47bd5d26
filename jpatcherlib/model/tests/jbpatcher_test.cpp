// The embedded patcher box: finding and loading its file, the placeholder state, arguments,
// embedding and its undo, saving, the background colour, legacy arguments, reloading, the
// context menu and names too long for the buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/locatefile.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/outlet.h"
#include "core/files/fileops.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jbpatcher.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "tests/support/model/drag_double.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jbpatcher_test {

namespace {

// Short helper that turns a C string into its symbol.
t_symbol *S(const char *s) { return gensym(s); }

// A child with one inlet box, one outlet box and a third box: three boxes, one inlet, one outlet.
const char *kChild = R"({"patcher":{"bgcolor":[0.2,0.3,0.4,1.0],"boxes":[
 {"box":{"id":"obj-1","noxclass":"inlet","patching_rect":[10,10,25,25]}},
 {"box":{"id":"obj-2","noxclass":"outlet","patching_rect":[10,80,25,25]}},
 {"box":{"id":"obj-3","noxclass":"testuibox","patching_rect":[50,50,20,20]}}]}})";
// A second child with only one box, so that reloads are told apart.
const char *kOther = R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"testuibox","patching_rect":[5,5,20,20]}}]}})";

// A parent holding one embedded patcher box named "bp", with the box entries given, and a cord
// into its first inlet from a test box.
std::string parent_with(const std::string &entries)
{
    // The entries are spliced in after patching_rect, with a leading comma only when there are
    // any, so the JSON stays valid. The cord from obj-1 into inlet 0 of obj-2 lets tests check
    // whether cords outlive reloads.
    return R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"testuibox","patching_rect":[10,10,20,20]}},
 {"box":{"id":"obj-2","noxclass":"bpatcher","varname":"bp","patching_rect":[10,60,128,128])" +
           (entries.empty() ? std::string() : "," + entries) + R"(}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
}

// Fixture for the embedded patcher box: it boots the kernel and the box, view, inlet, outlet and
// patcher-box classes, makes a scratch root, joins it to the search path, and writes the two child
// files. folder and slow are kept so TearDown can leave the search path. Every parent loaded
// through parent() is freed in TearDown, so tests never free parents themselves.
class BPatcherTest : public ScratchFolderTest {
protected:
    short folder = 0;
    long slow = 0;
    std::vector<t_jpatcher *> parents;

    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_box_classes_init();
        nox_test_patcherview_init();
        jinlet_initclass();
        joutlet_initclass();
        jbpatcher_initclass();
        ASSERT_TRUE(make_root("/tmp/nox-bpatcher-XXXXXX"));
        ASSERT_TRUE(nox_test_searchpath_join(root, &folder, &slow));
        write("child.noxpat", kChild);
        write("other.noxpat", kOther);
        // The console is cleared here so each test sees only its own posts.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Parents are freed before the search path is left and the scratch root is removed.
        for (t_jpatcher *p : parents)
            object_free(p);
        nox_test_searchpath_leave(folder, slow);
        ScratchFolderTest::TearDown();
    }

    // Loads a parent patcher written from the box entries; its box "bp" in *box.
    t_jpatcher *parent(const std::string &entries, t_jbpatcher **box)
    {
        // Each call overwrites parent.noxpat, so one test can load several parents. *box is null
        // when the load fails or no box is named bp.
        write("parent.noxpat", parent_with(entries));
        auto *p = reinterpret_cast<t_jpatcher *>(jpatcher_load("parent.noxpat", folder, 0, nullptr));
        if (p)
            parents.push_back(p);
        *box = p ? reinterpret_cast<t_jbpatcher *>(jpatcher_getnamedbox(p, S("bp"))) : nullptr;
        return p;
    }
    // Answers null while the box is a placeholder with no patcher.
    static t_jpatcher *inner(t_jbpatcher *b) { return reinterpret_cast<t_jpatcher *>(jbpatcher_getpatcher(b)); }
    static long lines(t_jpatcher *p) { return static_cast<long>(linklist_getsize(p->p_lines)); }
    // Reads the "disabled" attribute-attribute, which shows whether the box currently locks that
    // attribute.
    static long disabled(t_jbpatcher *b, const char *attr)
    {
        return object_attr_attr_getlong(b, S(attr), S("disabled"));
    }
    // True when any posted line contains the fragment as a substring.
    static bool posted(const std::vector<std::string> &lines, const std::string &fragment)
    {
        for (const std::string &l : lines)
            if (l.find(fragment) != std::string::npos)
                return true;
        return false;
    }
};

// ---- finding, loading and the placeholder state ------------------------------------------------------

TEST_F(BPatcherTest, FindsLoadsAndAdoptsTheFile)
{
    struct Case {
        const char *what;
        std::string entries;
        const char *stored; // the name stored after the load
        long boxes;         // boxes of the adopted patcher, 0 for none
    } cases[] = {
        {"name attribute", R"("name":"child.noxpat")", "child.noxpat", 3},
        {"typed text alone", R"("boxtext":"bpatcher   child.noxpat")", "child.noxpat", 3},
        {"suffix not found, base name found", R"("name":"child.pat")", "child.noxpat", 3},
        {"older format with a JSON twin", R"("name":"twin.pat")", "twin.noxpat", 1},
    };
    // The older-format twin.pat really exists, so the last case shows the JSON twin is preferred
    // over it.
    write("twin.pat", "max v2;\n#N vpatcher 10 10 100 100;\n#P pop;\n");
    write("twin.noxpat", kOther);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t_jbpatcher *b = nullptr;
        ASSERT_NE(parent(c.entries, &b), nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->j_name->name, c.stored);
        ASSERT_NE(inner(b), nullptr);
        EXPECT_EQ(jpatcher_getcount(inner(b)), c.boxes);
        EXPECT_EQ(b->j_box.b_bogus, 0);
        EXPECT_EQ(b->j_fromfile, 1);
        // Every case, the twin case included, ends up with the JSON file type.
        EXPECT_EQ(b->j_filetype, NOX_FOURCC('J', 'S', 'O', 'N'));
        EXPECT_EQ(inner(b)->p_abstraction, 1) << "a file patcher is an instance of its file";
        EXPECT_EQ(inner(b)->p_box, &b->j_box.b_ob);
    }
    // Across all the cases, no load error and no search-path warning may have been posted.
    auto lines = nox_test_console_take();
    EXPECT_FALSE(posted(lines, "error loading")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(posted(lines, "search path"));
}

TEST_F(BPatcherTest, InnerInletAndOutletBoxesAreTheBoxPortsAndTheCordSurvivesReloads)
{
    t_jbpatcher *b = nullptr;
    t_jpatcher *p = parent(R"("name":"child.noxpat")", &b);
    ASSERT_NE(b, nullptr);
    // The inner inlet box adds inlet 1 next to inlet 0, and the inner outlet box gives the single
    // outlet.
    EXPECT_EQ(inlet_count(jbox_getobject(&b->j_box)), 2); // the patcher itself counts as inlet 0
    EXPECT_EQ(outlet_count(jbox_getobject(&b->j_box)), 1);
    EXPECT_EQ(lines(p), 1);
    // Reloading the same file bags the cord and restores it onto the new patcher's inlet.
    t_jpatcher *before = inner(b);
    // pupdate reads the file again and installs a new inner patcher. The cord into inlet 0 is
    // still there afterwards.
    object_method(b, S("pupdate"));
    EXPECT_NE(inner(b), before);
    EXPECT_EQ(lines(p), 1);
}

TEST_F(BPatcherTest, MissingFileLeavesThePlaceholderWithItsCords)
{
    t_jbpatcher *b = nullptr;
    t_jpatcher *p = parent(R"("name":"nowhere.noxpat")", &b);
    ASSERT_NE(b, nullptr);
    // With the file missing, an error is posted, there is no inner patcher, b_bogus is set and the
    // box's object is the box itself.
    EXPECT_TRUE(nox_test_console_contains("bpatcher: error loading patcher nowhere.noxpat"));
    EXPECT_EQ(inner(b), nullptr);
    EXPECT_EQ(b->j_box.b_bogus, 1);
    EXPECT_EQ(jbox_getobject(&b->j_box), &b->j_box.b_ob);
    EXPECT_EQ(lines(p), 1) << "the placeholder grew the inlet the cord names";
    // A later successful load replaces the placeholder and keeps the cord.
    object_method(b, S("replace"), S("child.noxpat"));
    ASSERT_NE(inner(b), nullptr);
    EXPECT_EQ(b->j_box.b_bogus, 0);
    EXPECT_EQ(lines(p), 1);
    // An empty name drops the patcher.
    object_method(b, S("replace"), S("<none>"));
    EXPECT_EQ(inner(b), nullptr);
    EXPECT_EQ(b->j_box.b_bogus, 1);
}

TEST_F(BPatcherTest, FileOutsideTheSearchPathWarnsAndIsUsed)
{
    std::string dir;
    {
        char tmpl[] = "/tmp/nox-bpatcher-out-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // realpath gives the absolute resolved path of the new folder, and that full path is used
        // as the box name.
        char *real = realpath(tmpl, nullptr);
        dir = real;
        free(real);
    }
    {
        std::ofstream f(dir + "/away.noxpat");
        f << kOther;
    }
    const std::string full = dir + "/away.noxpat";
    t_jbpatcher *b = nullptr;
    ASSERT_NE(parent("\"name\":\"" + full + "\"", &b), nullptr);
    EXPECT_NE(inner(b), nullptr);
    // A file outside the search path is still loaded, but a warning is posted.
    EXPECT_TRUE(nox_test_console_contains("away.noxpat: patcher is not in the search path"));
    // The folder lies outside the scratch root, so it is removed here by hand.
    std::remove(full.c_str());
    rmdir(dir.c_str());
}

TEST_F(BPatcherTest, SetpatcherRefusesWhatIsNotAPatcher)
{
    t_jbpatcher *b = nullptr;
    t_jpatcher *p = parent(R"("name":"child.noxpat")", &b);
    ASSERT_NE(inner(b), nullptr);
    // Handing setpatcher the controller, which is not a patcher, posts an error, drops the inner
    // patcher, sets b_bogus and clears j_loaded.
    object_method(b, S("setpatcher"), p->p_controller);
    EXPECT_TRUE(nox_test_console_contains("what was loaded is not a patcher!"));
    EXPECT_EQ(inner(b), nullptr);
    EXPECT_EQ(b->j_box.b_bogus, 1);
    EXPECT_EQ(b->j_loaded, 0);
}

// ---- arguments ---------------------------------------------------------------------------------------

TEST_F(BPatcherTest, ArgumentsReachTheFileAndAnUntypedAtomCountsAsNone)
{
    t_jbpatcher *b = nullptr;
    parent(R"("name":"child.noxpat","args":[7,"seven"])", &b);
    ASSERT_NE(inner(b), nullptr);
    long ac = 0;
    t_atom *av = nullptr;
    // The inner arguments hold at least three atoms, with 7 at index 1 and "seven" at index 2.
    // Index 0 is not checked.
    ASSERT_EQ(object_attr_getvalueof(inner(b), S("arguments"), &ac, &av), NOX_ERR_NONE);
    ASSERT_GE(ac, 3);
    EXPECT_EQ(atom_getlong(av + 1), 7);
    EXPECT_EQ(atom_getsym(av + 2), S("seven"));
    sysmem_freeptr(av);

    // Changing args reloads a file patcher with them.
    t_jpatcher *before = inner(b);
    t_atom one;
    atom_setlong(&one, 9);
    // Setting args on a box loaded from a file reloads the file with the new arguments, so a new
    // inner patcher appears.
    object_attr_setvalueof(b, S("args"), 1, &one);
    ASSERT_NE(inner(b), before);
    ac = 0;
    av = nullptr;
    object_attr_getvalueof(inner(b), S("arguments"), &ac, &av);
    ASSERT_GE(ac, 2);
    EXPECT_EQ(atom_getlong(av + 1), 9);
    sysmem_freeptr(av);

    // One atom of no type loads as no arguments at all.
    t_atom none;
    // A single atom of type none is written straight into j_args, bypassing the args setter, and
    // pupdate reloads with it. The type at index 1 must match what argpad produces for an empty
    // argument list, so the box treats this atom as no arguments.
    atom_setsym(&none, nullptr);
    none.type = atomtype_none;
    b->j_argc = 1;
    b->j_args[0] = none;
    object_method(b, S("pupdate"));
    ASSERT_NE(inner(b), nullptr);
    ac = 0;
    av = nullptr;
    object_attr_getvalueof(inner(b), S("arguments"), &ac, &av);
    t_atom padded[10];
    argpad(0, nullptr, padded);
    ASSERT_GE(ac, 2);
    EXPECT_EQ(atom_gettype(av + 1), atom_gettype(padded + 1));
    EXPECT_NE(atom_gettype(av + 1), atomtype_none);
    sysmem_freeptr(av);
}

TEST_F(BPatcherTest, ArgsKeepAtMostTheirLimit)
{
    t_jbpatcher *b = nullptr;
    parent(R"("name":"child.noxpat")", &b);
    std::vector<t_atom> many(1000);
    for (size_t i = 0; i < many.size(); i++)
        atom_setlong(&many[i], static_cast<t_atom_long>(i));
    // Of 1000 atoms, at most JBPATCHER_MAXARGS are kept. The last one kept is the atom at index
    // MAXARGS-1, whose value equals its index. This shows the first atoms are kept in order and
    // the rest are dropped.
    object_attr_setvalueof(b, S("args"), static_cast<long>(many.size()), many.data());
    EXPECT_LE(b->j_argc, JBPATCHER_MAXARGS);
    EXPECT_EQ(atom_getlong(b->j_args + JBPATCHER_MAXARGS - 1), JBPATCHER_MAXARGS - 1);
}

// ---- embedding, saving and undo ------------------------------------------------------------------------

TEST_F(BPatcherTest, EmbeddingKeepsThePatcherSavesItAndOneUndoGivesItBack)
{
    t_jbpatcher *b = nullptr;
    t_jpatcher *p = parent(R"("name":"child.noxpat")", &b);
    ASSERT_NE(inner(b), nullptr);
    EXPECT_EQ(disabled(b, "name"), 0);

    // A box from a file saves its attributes only.
    t_dictionary *d = dictionary_new();
    jbox_appendtodictionary(&b->j_box, d);
    EXPECT_FALSE(dictionary_hasentry(d, S("patcher")));
    t_symbol *saved = nullptr;
    EXPECT_EQ(dictionary_getsym(d, S("name"), &saved), NOX_ERR_NONE);
    EXPECT_EQ(saved, S("child.noxpat"));
    object_free(d);

    // 0 -> 1: the same patcher, no longer an instance of its file, saved with the box.
    t_jpatcher *kept = inner(b);
    // Turning embed on keeps the same inner patcher. That patcher stops being an instance of its
    // file and is saved inside the box, and the name attribute becomes locked.
    object_attr_setlong(b, S("embed"), 1);
    EXPECT_EQ(inner(b), kept);
    EXPECT_EQ(kept->p_abstraction, 0);
    EXPECT_EQ(kept->p_vol, 0);
    EXPECT_EQ(b->j_fromfile, 0);
    EXPECT_EQ(disabled(b, "name"), 1);
    d = dictionary_new();
    jbox_appendtodictionary(&b->j_box, d);
    t_object *pd = nullptr;
    EXPECT_EQ(dictionary_getdictionary(d, S("patcher"), &pd), NOX_ERR_NONE);
    EXPECT_NE(pd, nullptr);
    object_free(d);

    // Edit the embedded contents: it now holds two boxes more than the file.
    nox_test_box_new(kept, "testuibox", "@patching_rect 90 90 20 20");
    const long edited = jpatcher_getcount(kept);

    // 1 -> 0 in one transaction: the file is read again; one undo restores the embedded contents.
    auto *c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(jpatchercontroller_begintransaction(c, "Embed"), NOX_ERR_NONE);
    object_attr_setlong(b, S("embed"), 0);
    ASSERT_EQ(jpatchercontroller_endtransaction(c), NOX_ERR_NONE);
    ASSERT_NE(inner(b), nullptr);
    EXPECT_EQ(jpatcher_getcount(inner(b)), 3);
    EXPECT_EQ(b->j_fromfile, 1);
    EXPECT_EQ(disabled(b, "name"), 0);
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(b->j_embed, 1);
    ASSERT_NE(inner(b), nullptr);
    EXPECT_EQ(jpatcher_getcount(inner(b)), edited);
    EXPECT_EQ(lines(p), 1);
}

TEST_F(BPatcherTest, EmbeddedBoxReadsItsPatcherFromTheDictionaryAndKeepsItOnArgsChange)
{
    t_jbpatcher *b = nullptr;
    // With embed set, the inner patcher is read from the entry's own patcher dictionary (two
    // boxes), not from child.noxpat (three boxes).
    parent(R"("name":"child.noxpat","embed":1,"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"testuibox","patching_rect":[1,1,20,20]}},
 {"box":{"id":"obj-2","noxclass":"testuibox","patching_rect":[1,30,20,20]}}]})", &b);
    ASSERT_NE(inner(b), nullptr);
    EXPECT_EQ(jpatcher_getcount(inner(b)), 2);
    EXPECT_EQ(b->j_fromfile, 0);
    EXPECT_EQ(S("#BP")->thing, &b->j_box.b_ob) << "an embedded box binds itself for legacy embedding";
    // This box's #BP binding is handed back to the value held before it, so later tests do not
    // find this box bound.
    S("#BP")->thing = b->j_prevbinding;

    t_jpatcher *before = inner(b);
    t_atom a;
    atom_setlong(&a, 3);
    // On an embedded box, changing args neither reloads nor replaces the patcher; it only posts a
    // notice.
    object_attr_setvalueof(b, S("args"), 1, &a);
    EXPECT_EQ(inner(b), before);
    EXPECT_TRUE(nox_test_console_contains("args will be updated when patcher is reloaded"));
    // "pupdate" leaves an embedded patcher alone.
    object_method(b, S("pupdate"));
    EXPECT_EQ(inner(b), before);
}

TEST_F(BPatcherTest, LegacyPopAdoptsTheNewestAndGivesTheBindingBack)
{
    t_object *previous = S("#BP")->thing;
    t_jbpatcher *b = nullptr;
    // An embedded box with neither a name nor a patcher dictionary binds itself to #BP.
    parent(R"("embed":1)", &b);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(S("#BP")->thing, &b->j_box.b_ob);
    t_jpatcher *made = nox_test_patcher_fromjson(kOther);
    void *newest = g_nox_newest;
    // g_nox_newest is pointed at made so that "pop" adopts it, and it is restored right after the
    // call. Any console line posted during this fails the test.
    g_nox_newest = made;
    typedmess(S("#BP")->thing, S("pop"), 0, nullptr);
    g_nox_newest = newest;
    for (auto &l : nox_test_console_take())
        ADD_FAILURE() << l;
    EXPECT_EQ(inner(b), made);
    // After pop, #BP holds the binding it had before the box, and j_prevbinding is cleared.
    EXPECT_EQ(S("#BP")->thing, previous) << "the binding from before the box is back";
    EXPECT_EQ(b->j_prevbinding, nullptr);
}

// ---- background colour ---------------------------------------------------------------------------------

TEST_F(BPatcherTest, BackgroundModeChoosesTheInnerColour)
{
    t_jbpatcher *b = nullptr;
    parent(R"("name":"child.noxpat","bgcolor":[0.9,0.8,0.7,1.0])", &b);
    ASSERT_NE(inner(b), nullptr);
    struct Case {
        long mode;
        t_jrgba want;
        long bgcolordisabled;
    } cases[] = {
        {0, {0.9, 0.8, 0.7, 0.0}, 1},
        {1, {0.2, 0.3, 0.4, 1.0}, 1},
        {2, {0.9, 0.8, 0.7, 1.0}, 0},
        {0, {0.9, 0.8, 0.7, 0.0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        object_attr_setlong(b, S("bgmode"), c.mode);
        const t_jrgba got = inner(b)->p_bgcolor;
        EXPECT_DOUBLE_EQ(got.red, c.want.red);
        EXPECT_DOUBLE_EQ(got.green, c.want.green);
        EXPECT_DOUBLE_EQ(got.blue, c.want.blue);
        EXPECT_DOUBLE_EQ(got.alpha, c.want.alpha);
        EXPECT_EQ(disabled(b, "bgcolor"), c.bgcolordisabled);
    }
}

// ---- legacy arguments ------------------------------------------------------------------------------

TEST(BPatcherStdargs, LegacyLinesFillTheBoxDictionary)
{
    nox_test_boot_patcher();
    struct Case {
        const char *what;
        const char *line;
        t_atom_long result;
        std::vector<const char *> keys;
    } cases[] = {
        {"too few", "1 2 3 4 5", -1, {}},
        {"exactly six", "10 20 30 40 5 6", 0, {"patching_rect", "offset"}},
        {"name, flags, arguments", "10 20 30 40 5 6 foo.pat 7 a b", 0,
         {"patching_rect", "offset", "name", "border", "embed", "noscroll", "args"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        long ac = 0;
        t_atom *av = nullptr;
        // atom_setparse allocates av, which is released with sysmem_freeptr at the end of each
        // pass.
        atom_setparse(&ac, &av, c.line);
        t_dictionary *d = dictionary_new();
        EXPECT_EQ(jbpatcher_stdargs(d, S("bpatcher"), ac, av), c.result);
        EXPECT_EQ(dictionary_getentrycount(d), static_cast<long>(c.keys.size()));
        for (const char *k : c.keys)
            EXPECT_TRUE(dictionary_hasentry(d, S(k))) << k;
        if (c.keys.size() > 2) {
            t_atom_long v = 0;
            dictionary_getlong(d, S("border"), &v);
            EXPECT_EQ(v, 1);
            dictionary_getlong(d, S("embed"), &v);
            EXPECT_EQ(v, 1);
            dictionary_getlong(d, S("noscroll"), &v);
            EXPECT_EQ(v, 1);
        }
        object_free(d);
        sysmem_freeptr(av);
    }
}

// ---- context menu, views, names too long -----------------------------------------------------------

TEST_F(BPatcherTest, ContextMenuOffersTheOriginalOrACopyAndANewView)
{
    t_jbpatcher *b = nullptr;
    parent(R"("name":"nowhere.noxpat")", &b);
    // The labels accumulate across calls. The file patcher adds "Open Original" and "New View".
    // The embedded patcher then adds two more, starting at index 2 with "New Patcher With
    // Contents"; the fourth label is not checked.
    t_atomarray *labels = atomarray_new(0, nullptr);
    EXPECT_EQ(jbpatcher_contextmenu(b, 0, &labels->ob), 0) << "no entries without a patcher";
    object_method(b, S("replace"), S("child.noxpat"));
    EXPECT_EQ(jbpatcher_contextmenu(b, 0, &labels->ob), 2);
    object_attr_setlong(b, S("embed"), 1);
    EXPECT_EQ(jbpatcher_contextmenu(b, 0, &labels->ob), 2);
    long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(labels, &ac, &av);
    ASSERT_EQ(ac, 4);
    EXPECT_STREQ(atom_getsym(av)->name, "Open Original child.noxpat");
    EXPECT_STREQ(atom_getsym(av + 1)->name, "New View of child.noxpat");
    EXPECT_STREQ(atom_getsym(av + 2)->name, "New Patcher With Contents of child.noxpat");
    object_free(labels);

    // "New View" and "editobject" open views of the inner patcher.
    const long views = jpatcher_getnumviews(inner(b));
    // With null labels, the call acts on item 2 instead of listing items. Together with
    // editobject, it must add two views of the inner patcher.
    jbpatcher_contextmenu(b, 2, nullptr);
    object_method(b, S("editobject"));
    EXPECT_EQ(jpatcher_getnumviews(inner(b)), views + 2);
}

TEST_F(BPatcherTest, NamesTooLongForTheBuffersAreRefused)
{
    // Lengths on each side of 512 and 2048 are tried. Every name leaves the box without a patcher
    // and with b_bogus set. Whether the name arrives through replace, the name attribute or
    // doreplace, at least one console line must be posted.
    for (size_t n : {size_t(511), size_t(512), size_t(2047), size_t(2048), size_t(5000)}) {
        SCOPED_TRACE(n);
        t_jbpatcher *b = nullptr;
        parent(R"("name":"child.noxpat")", &b);
        ASSERT_NE(inner(b), nullptr);
        nox_test_console_clear();
        const std::string name(n, 'x');
        object_method(b, S("replace"), gensym(name.c_str()));
        EXPECT_EQ(inner(b), nullptr);
        EXPECT_EQ(b->j_box.b_bogus, 1);
        object_attr_setsym(b, S("name"), gensym(name.c_str()));
        jbpatcher_doreplace(b, gensym(name.c_str()), 0);
        EXPECT_FALSE(nox_test_console_take().empty()) << "each refusal is told";
    }
}

} // namespace

namespace {

// A component that records what the box tells it.
struct RecordingComponent : JBPatcherComponent {
    std::vector<std::string> events;
    t_object *shown = nullptr;
    void attachToPatcher(t_object *p) override
    {
        shown = p;
        events.push_back(p ? "attach" : "detach");
    }
    void updateOffset(double x, double y) override
    {
        events.push_back("offset " + std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y)));
    }
    void zoomTo(double) override { events.push_back("zoom"); }
    void resized() override { events.push_back("resized"); }
};

TEST_F(BPatcherTest, ComponentsFollowThePatcherTheOffsetAndTheBorder)
{
    t_jbpatcher *b = nullptr;
    parent(R"("name":"child.noxpat")", &b);
    ASSERT_NE(inner(b), nullptr);
    RecordingComponent rc;
    // Adding the same component twice registers it once. Adding it attaches it at once to the
    // inner patcher and sends the current offset of 0 0.
    jbpatcher_addcomponent(b, &rc);
    jbpatcher_addcomponent(b, &rc); // once only
    EXPECT_EQ(jbpatcher_componentcount(b), 1);
    EXPECT_EQ(rc.shown, &inner(b)->p_ob);

    jbpatcher_setoffset(b, 5, 6);
    // Repeating an unchanged offset adds no event. The expected list then shows the reload
    // detaching and reattaching, and the failed replace to a missing file detaching for the last
    // time.
    jbpatcher_setoffset(b, 5, 6); // unchanged: nothing
    object_attr_setlong(b, S("border"), 1);
    object_method(b, S("pupdate"));
    EXPECT_EQ(rc.shown, &inner(b)->p_ob);
    object_method(b, S("replace"), S("nowhere.noxpat"));
    EXPECT_EQ(rc.shown, nullptr);
    EXPECT_EQ(rc.events, (std::vector<std::string>{"attach", "offset 0 0", "offset 5 6", "offset 5 6", "resized",
                                                    "detach", "attach", "detach"}));
    // Removing the component brings the count back to 0.
    jbpatcher_removecomponent(b, &rc);
    EXPECT_EQ(jbpatcher_componentcount(b), 0);
}

TEST_F(BPatcherTest, SmallQueriesAnswerAsTheViewsExpect)
{
    t_jbpatcher *b = nullptr;
    parent(R"("name":"child.noxpat","lockeddragscroll":1)", &b);
    ASSERT_NE(inner(b), nullptr);
    // pname answers the stored file name. dragtarget answers the inner patcher when its argument
    // is non-null and the box itself when the argument is null.
    EXPECT_EQ(object_method(b, S("pname")), S("child.noxpat"));
    EXPECT_EQ(object_method(b, S("dragtarget"), reinterpret_cast<void *>(1)), &inner(b)->p_ob);
    EXPECT_EQ(object_method(b, S("dragtarget"), nullptr), b);
    long ac = 0;
    t_atom *av = nullptr;
    // getfilesquery fills a newly allocated pair of atoms, the "bpatchers" group and the "replace"
    // message, which the caller frees.
    object_method(b, S("getfilesquery"), &ac, &av);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), S("bpatchers"));
    EXPECT_EQ(atom_getsym(av + 1), S("replace"));
    sysmem_freeptr(av);
    // noscroll reads and writes the opposite of lockeddragscroll.
    EXPECT_EQ(object_attr_getlong(b, S("noscroll")), 0);
    object_attr_setlong(b, S("noscroll"), 1);
    EXPECT_EQ(b->j_lockeddragscroll, 0);
    // patcherdictionary answers the inner patcher written out, and setting it adopts a new one.
    t_dictionary *d = static_cast<t_dictionary *>(object_attr_getobj(b, S("patcherdictionary")));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(dictionary_hasentry(d, S("patcher")));
    t_jpatcher *before = inner(b);
    object_attr_setobj(b, S("patcherdictionary"), d);
    EXPECT_NE(inner(b), before);
    EXPECT_EQ(jpatcher_getcount(inner(b)), 3);
    object_free(d);
}

} // namespace

namespace {

TEST_F(BPatcherTest, DroppingAPatcherFileReplacesTheContents)
{
    t_jbpatcher *b = nullptr;
    parent(R"("name":"child.noxpat")", &b);
    ASSERT_NE(inner(b), nullptr);
    // The drag doubles are installed before any drag is made and uninstalled after both are freed.
    nox_test_drag_install();
    TestDrag *audio = nox_test_drag_new({nox_test_dragitem_new("sound.wav", "audiofile")});
    // An audio file is refused with a null answer and registers no action.
    EXPECT_EQ(object_method(b, S("acceptsdrag_unlocked"), nox_test_drag_object(audio), nullptr), nullptr);
    EXPECT_TRUE(audio->actions.empty());
    TestDrag *patcher = nox_test_drag_new({nox_test_dragitem_new("other.noxpat", "patcher")});
    // A patcher file is accepted with 1 and registers exactly one drag_replace action, labelled
    // "Set Patcher" and addressed to the box. Sending that message loads other.noxpat, which has
    // one box.
    EXPECT_EQ(object_method(b, S("acceptsdrag_unlocked"), nox_test_drag_object(patcher), nullptr),
              reinterpret_cast<void *>(1));
    ASSERT_EQ(patcher->actions.size(), 1u);
    EXPECT_EQ(patcher->actions[0].message + " " + patcher->actions[0].text, "drag_replace Set Patcher");
    EXPECT_EQ(patcher->actions[0].receiver, reinterpret_cast<t_object *>(b));
    object_method(b, S("drag_replace"), nox_test_drag_object(patcher), nullptr);
    EXPECT_EQ(b->j_name, S("other.noxpat"));
    ASSERT_NE(inner(b), nullptr);
    EXPECT_EQ(jpatcher_getcount(inner(b)), 1);
    nox_test_drag_free(audio);
    nox_test_drag_free(patcher);
    nox_test_drag_uninstall();
}

} // namespace

}  // namespace jbpatcher_test
