// The file, path and file-database messages of `nox`: opening patchers by name (and forgetting
// them when they are freed), highlighting and exporting, the listings of externals, the flags
// and replies, and the two URL conversions. Patchers are a stand-in class registered as
// "jpatcher" that records what it is sent.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/files/classload.h"
#include "core/files/fileformat.h"
#include "core/files/locatefile.h"
#include "core/files/path_internal.h"
#include "core/files/tests/files_fixture.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "tests/support/test_objects.h"
#include "core/shell/nox_files.h"
#include "core/shell/preferences.h"

namespace nox_files_test {

namespace {

// Tests compare the returned pointers directly (for example S("a")->thing and object_classname(p)
// == S("jpatcher")), so the same text must give the same symbol.
t_symbol *S(const char *s) { return gensym(s); }

using nox_test::M;

// ---- stand-ins: a patcher with two named boxes and an optional view, boxes, a view -------------------

std::vector<std::string> g_log; // what patchers and views were sent
// Counts patcher_free calls. SetUp zeroes it, and the tests read it after closefile or object_free
// to check that each patcher is freed exactly once.
long g_freed = 0;

// ob comes first, so the tests can cast between t_object * and StandinPatcher *. nox reads
// firstview and filepath through the attributes registered in patcher_class, so a test can set the
// fields directly. patcher_new allocates boxes on the heap and patcher_free deletes it.
struct StandinPatcher {
    t_object ob;
    void *obex;
    t_object *firstview;
    t_symbol *filepath;
    std::map<t_symbol *, t_object *> *boxes;
};

// Registers the class under "nobox" on first use and reuses it after that. The class has no
// methods, so its objects only serve as distinct identities, such as the boxes.
t_object *make_plain(const char *cls)
{
    t_noxclass *c = class_getifloaded(S("nobox"), S(cls));
    if (!c) {
        c = class_new(cls, nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(S("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// Logs how many atoms the tinge message carried. "tinge 2" means two boxes were passed.
void *view_tinge(t_object *, long count, t_atom *, void *, long, long)
{
    g_log.push_back("tinge " + std::to_string(count));
    return nullptr;
}
void *view_vis(t_object *)
{
    g_log.push_back("view vis");
    return nullptr;
}

// The view answers "tinge" and "vis", which both log, so the tests can see what nox sent to a
// patcher's view and in what order.
t_object *make_view()
{
    t_noxclass *c = class_getifloaded(S("nobox"), S("filemsgs_view"));
    if (!c) {
        c = class_new("filemsgs_view", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, M(view_tinge), "tinge", atomtype_private, 0);
        class_addmethod(c, M(view_vis), "vis", atomtype_private, 0);
        class_register(S("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// getnthview returns this for any index, and numviews reports 1 while it is set and 0 while it is
// null. SetUp resets it, so patchers have no view unless a test creates one.
t_object *g_view = nullptr; // the view every patcher shows

void *patcher_new(t_symbol *, long, t_atom *);
// Each box is freed before the map that holds it is deleted. g_freed goes up even if the map is
// empty.
void patcher_free(StandinPatcher *x)
{
    g_freed++;
    for (auto &b : *x->boxes)
        object_free(b.second);
    delete x->boxes;
}
// "front", "vis" and "clean" all record their selector here, so count("front") is how many times a
// patcher was brought to the front.
void *patcher_logged(StandinPatcher *, t_symbol *s)
{
    g_log.push_back(s->name);
    return nullptr;
}
void *patcher_front(StandinPatcher *x) { return patcher_logged(x, S("front")); }
void *patcher_vis(StandinPatcher *x) { return patcher_logged(x, S("vis")); }
void *patcher_clean(StandinPatcher *x) { return patcher_logged(x, S("clean")); }
// Only the name is kept, as the filepath attribute. The two longs are ignored.
void *patcher_filename(StandinPatcher *x, t_symbol *name, t_atom_long, t_atom_long)
{
    x->filepath = name;
    return nullptr;
}
// An unknown name returns nullptr. The tinge tests use "nobox" to check that such names are
// skipped.
void *patcher_getnamedbox(StandinPatcher *x, t_symbol *name)
{
    auto it = x->boxes->find(name);
    return it == x->boxes->end() ? nullptr : it->second;
}
void *patcher_getnthview(StandinPatcher *, long) { return g_view; }
// The method's return type is void *, so the view count travels as a pointer-sized integer: 1 or
// 0.
void *patcher_numviews(StandinPatcher *) { return reinterpret_cast<void *>(g_view ? 1 : 0); }
// The path is narrowed to short, so the logged text matches std::to_string(dir) for the fixture's
// short folder id.
void *patcher_saveto(StandinPatcher *, const char *name, long path)
{
    g_log.push_back("saveto " + std::string(name) + " " + std::to_string(static_cast<short>(path)));
    return nullptr;
}

// If "jpatcher" is already loaded under "nobox", the registered class is returned as it is.
// Otherwise the class is built, its methods and attributes are added, and it is registered.
t_noxclass *patcher_class()
{
    t_noxclass *c = class_getifloaded(S("nobox"), S("jpatcher"));
    if (c)
        return c;
    c = class_new("jpatcher", M(patcher_new), M(patcher_free), sizeof(StandinPatcher), nullptr, atomtype_gimme, 0);
    // Tells the kernel where each patcher keeps its obex pointer, which is the per-object storage
    // that obex calls and attributes such as "openfrontname" rely on.
    class_obexoffset_set(c, offsetof(StandinPatcher, obex));
    class_addmethod(c, M(patcher_front), "front", 0);
    class_addmethod(c, M(patcher_vis), "vis", atomtype_private, 0);
    class_addmethod(c, M(patcher_clean), "clean", 0);
    class_addmethod(c, M(patcher_filename), "filename", atomtype_sym, atomtype_long, atomtype_long, 0);
    class_addmethod(c, M(patcher_getnamedbox), "getnamedbox", atomtype_private, 0);
    class_addmethod(c, M(patcher_getnthview), "getnthview", atomtype_private, 0);
    class_addmethod(c, M(patcher_numviews), "numviews", atomtype_private, 0);
    class_addmethod(c, M(patcher_saveto), "saveto", atomtype_private, 0);
    // firstview and filepath are attributes read at fixed offsets, so writing p->firstview or
    // p->filepath is visible through object_attr_get.
    class_addattr(c, attr_offset_new("firstview", _sym_object, 0, nullptr, nullptr, offsetof(StandinPatcher, firstview)));
    class_addattr(c, attr_offset_new("filepath", _sym_symbol, 0, nullptr, nullptr, offsetof(StandinPatcher, filepath)));
    class_register(S("nobox"), c);
    return c;
}

// Allocation goes through patcher_class, which registers the class if needed. If it fails, nullptr
// is returned before any map exists, which patcher_free needs.
void *patcher_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<StandinPatcher *>(object_alloc(patcher_class()));
    if (!x)
        return nullptr;
    x->boxes = new std::map<t_symbol *, t_object *>;
    for (const char *n : {"b1", "b2"}) {
        t_object *box = make_plain("filemsgs_box");
        // Each box stores its owning patcher under "#P". Every patcher gets boxes "b1" and "b2",
        // which the tinge tests address by name.
        object_obex_store(box, S("#P"), &x->ob);
        (*x->boxes)[S(n)] = box;
    }
    return x;
}

// ---- sending -------------------------------------------------------------------------------------------------

t_atom A(const char *s) { return nox_test::S(s); }
// Numbers use this overload, which is why the tests write A(0L): a bare 0 converts equally well to
// const char * and to long, so the call would be ambiguous.
t_atom A(long v) { return nox_test::L(v); }

// With no atoms the count is 0. The data pointer is then whatever an empty vector gives, which may
// be null.
void send(const char *sel, std::vector<t_atom> atoms = {})
{
    typedmess(nox_get(), S(sel), static_cast<long>(atoms.size()), atoms.data());
}

// A receiver bound to a name that records what it hears.
std::vector<std::string> g_heard;
// Each call produces one line: the selector, then every argument read as a long. A flag reply
// heard as "int 1" becomes the line "int 1". A path sent as a bare selector becomes the line
// "/x/one.noxpat".
void *rec_anything(t_object *, t_symbol *s, long ac, t_atom *av)
{
    std::string line = s->name;
    for (long i = 0; i < ac; i++)
        line += " " + std::to_string(atom_getlong(av + i));
    g_heard.push_back(line);
    return nullptr;
}
// The "anything" method takes every selector, so every message sent to the name "r" is recorded.
t_object *make_recorder()
{
    t_noxclass *c = class_getifloaded(S("nobox"), S("filemsgs_rec"));
    if (!c) {
        c = class_new("filemsgs_rec", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, M(rec_anything), "anything", atomtype_gimme, 0);
        class_register(S("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

class NoxFilesTest : public FilesTest {
protected:
    // The folder id of "pat", which SetUp makes the default path, so bare names such as "f.noxpat"
    // resolve there.
    short dir = 0;
    // Bound to the name "r" as its thing. That is how reply messages addressed to "r" reach
    // g_heard.
    t_object *rec = nullptr;
    t_noxclass *patchers = nullptr;

    // The order matters. The base fixture sets up the file area first. The "jpatcher" check must
    // come before patcher_class registers this test's class. Globals are reset only after that,
    // and the reply name is bound last.
    void SetUp() override
    {
        FilesTest::SetUp();
        // The stand-in "jpatcher" lives for one test: other tests of this program register a
        // "jpatcher" of their own, or expect none.
        ASSERT_EQ(class_getifloaded(S("nobox"), S("jpatcher")), nullptr) << "a \"jpatcher\" was left registered";
        patchers = patcher_class();
        mkdirs("pat");
        dir = folder("pat");
        ASSERT_NE(dir, 0);
        path_setdefault(dir, 0);
        // The file only has to exist for the lookup. The shown patcher_new never reads its
        // contents.
        write("pat/f.noxpat", "{\"patcher\":{\"boxes\":[]}}");
        g_log.clear();
        g_heard.clear();
        g_freed = 0;
        g_view = nullptr;
        rec = make_recorder();
        S("r")->thing = rec;
        // These names must start unbound. Otherwise openfile and openfilefront report "symbol in
        // use".
        for (const char *n : {"a", "b", "p"})
            ASSERT_EQ(S(n)->thing, nullptr);
    }
    // Undoes SetUp. Unbinding "r" before freeing the recorder means no message reaches freed
    // memory. Clearing both hooks and freeing the class leaves the next test with no hooks and no
    // "jpatcher".
    void TearDown() override
    {
        S("r")->thing = nullptr;
        object_free(rec);
        nox_setexportimagehook(nullptr);
        nox_setrecentlisthooks(nullptr, nullptr);
        if (patchers)
            class_free(patchers);
        FilesTest::TearDown();
    }
    // nox_test_console_take hands over the lines gathered since the previous take. Each call
    // therefore sees only new messages. Lines starting with "error: " are kept, with that
    // 7-character prefix removed.
    std::vector<std::string> errors()
    {
        std::vector<std::string> out;
        for (const std::string &l : nox_test_console_take())
            if (l.rfind("error: ", 0) == 0)
                out.push_back(l.substr(7));
        return out;
    }
    // Counts exact matches only: "saveto f.noxpat 3" does not count as "saveto".
    long count(const std::string &s) { return static_cast<long>(std::count(g_log.begin(), g_log.end(), s)); }
};

using Lines = std::vector<std::string>;

// ---- opening by name -----------------------------------------------------------------------------------------

TEST_F(NoxFilesTest, OpenfileBindsTheNameOnceAndClosefileFreesIt)
{
    // The name is resolved on the default path "pat". The new patcher is bound to "a" and receives
    // "front" once.
    send("openfile", {A("a"), A("f.noxpat")});
    t_object *p = S("a")->thing;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(object_classname(p), S("jpatcher"));
    EXPECT_EQ(count("front"), 1);
    EXPECT_TRUE(errors().empty());

    // If the name is already bound, nothing new is opened and the existing binding stays.
    send("openfile", {A("a"), A("f.noxpat")});
    EXPECT_EQ(errors(), Lines{"openfile: a: symbol in use"});
    EXPECT_EQ(S("a")->thing, p);

    // closefile sends "clean", frees the patcher and unbinds the name, in that order as far as the
    // counters show.
    send("closefile", {A("a")});
    EXPECT_EQ(count("clean"), 1);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(S("a")->thing, nullptr);
    EXPECT_TRUE(errors().empty());

    // The name is free again; a missing file and a name bound to nothing are errors.
    send("openfile", {A("a"), A("missing.noxpat")});
    send("closefile", {A("b")});
    EXPECT_EQ(errors(), (Lines{"openfile: missing.noxpat: file not found", "closefile: no patcher associated with b"}));
    // A third argument gives the folder id explicitly, and the result is the same as searching the
    // default path.
    send("openfile", {A("a"), A("f.noxpat"), A(static_cast<long>(dir))});
    ASSERT_NE(S("a")->thing, nullptr);
    send("closefile", {A("a")});
    EXPECT_EQ(g_freed, 2);
}

// Freeing a patcher directly must clear its name. Otherwise a later closefile would clean and free
// memory that is already gone.
TEST_F(NoxFilesTest, AFreedPatcherLeavesNoNameBehind)
{
    send("openfile", {A("a"), A("f.noxpat")});
    t_object *p = S("a")->thing;
    ASSERT_NE(p, nullptr);
    object_free(p);
    EXPECT_EQ(S("a")->thing, nullptr);
    // Nothing is touched: the freed patcher is not cleaned or freed again.
    send("closefile", {A("a")});
    EXPECT_EQ(errors(), Lines{"closefile: no patcher associated with a"});
    EXPECT_EQ(count("clean"), 0);
    EXPECT_EQ(g_freed, 1);

    // A name that something else took meanwhile stays with it.
    send("openfile", {A("b"), A("f.noxpat")});
    p = S("b")->thing;
    ASSERT_NE(p, nullptr);
    // Here "b" is rebound to the recorder before the free. The free clears the name only while it
    // still points at that patcher, so "b" keeps rec.
    S("b")->thing = rec;
    object_free(p);
    EXPECT_EQ(S("b")->thing, rec);
    S("b")->thing = nullptr;
}

// openfilefront keeps its patchers in a table looked up with nox_openfront_lookup, keyed by name.
// It does not use the name's thing, so a plain openfile of the same name can coexist with it.
TEST_F(NoxFilesTest, OpenfilefrontOpensOncePerNameUntilThePatcherGoes)
{
    send("openfilefront", {A("a"), A("f.noxpat")});
    t_object *p = nox_openfront_lookup(S("a"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(S("a")->thing, nullptr); // the table keeps it, not the name
    EXPECT_EQ(object_attr_getsym(p, S("openfrontname")), S("a"));
    EXPECT_EQ(count("front"), 1);

    // If the name is already in the table, the existing patcher gets "vis" and no new one is
    // opened.
    send("openfilefront", {A("a"), A("f.noxpat")});
    EXPECT_EQ(count("vis"), 1);
    EXPECT_EQ(count("front"), 1); // nothing opened

    // "openfile" with the same arguments opens a second copy.
    send("openfile", {A("a"), A("f.noxpat")});
    ASSERT_NE(S("a")->thing, nullptr);
    EXPECT_NE(S("a")->thing, p);
    send("closefile", {A("a")});

    object_free(p);
    EXPECT_EQ(nox_openfront_lookup(S("a")), nullptr);
    send("openfilefront", {A("a"), A("f.noxpat")});
    t_object *again = nox_openfront_lookup(S("a"));
    ASSERT_NE(again, nullptr);
    // The 3 is made up of the first openfilefront, the separate openfile copy, and the reopen
    // after the freed patcher left the table.
    EXPECT_EQ(count("front"), 3);
    object_free(again);
    EXPECT_TRUE(errors().empty());
}

TEST_F(NoxFilesTest, OpenfilefrontLeavesANameInUseWhereItWas)
{
    // The name is taken by something that is not a patcher, so openfilefront fails with the
    // openfile error text and leaves both the binding and the table unchanged.
    S("b")->thing = rec;
    send("openfilefront", {A("b"), A("f.noxpat")});
    EXPECT_EQ(errors(), Lines{"openfile: b: symbol in use"});
    EXPECT_EQ(S("b")->thing, rec);
    EXPECT_EQ(nox_openfront_lookup(S("b")), nullptr);
    S("b")->thing = nullptr;
}

// ---- highlighting and exporting --------------------------------------------------------------------------

TEST_F(NoxFilesTest, TingeAndShowtingeShowTheNamedBoxes)
{
    // The view must exist before opening, because getnthview and numviews read g_view each time
    // they are asked.
    g_view = make_view();
    send("openfilefront", {A("p"), A("f.noxpat")});
    t_object *p = nox_openfront_lookup(S("p"));
    ASSERT_NE(p, nullptr);
    // Clears the "front" entry logged when the patcher opened, so the next check sees only what
    // tinge and showtinge sent.
    g_log.clear();

    // Each of these forms sends nothing to the view: a name with no boxes, a name not in the
    // table, a number instead of a name, and an unknown box.
    send("tinge", {A("p")});                   // only the name
    send("showtinge", {A("nobody"), A("b1")}); // not in the table
    send("showtinge", {A(1), A("b1")});        // not a name
    send("tinge", {A("p"), A("nobox")});       // no such box
    EXPECT_TRUE(g_log.empty());

    // The long 3 and the unknown "nobox" are skipped, so two boxes reach the view. showtinge first
    // makes the view visible, then tinges.
    send("showtinge", {A("p"), A("b1"), A(3), A("b2"), A("nobox")});
    EXPECT_EQ(g_log, (Lines{"view vis", "tinge 2"}));
    g_log.clear();
    // Unlike showtinge, tinge does not send "vis".
    send("tinge", {A("p"), A("b2")});
    EXPECT_EQ(g_log, Lines{"tinge 1"});
    g_log.clear();

    // At most 256 boxes are gathered.
    std::vector<t_atom> many{A("p")};
    // 300 copies of the same box name are sent, and only 256 reach the view. Duplicates are not
    // merged.
    for (int i = 0; i < 300; i++)
        many.push_back(A("b1"));
    send("tinge", many);
    EXPECT_EQ(g_log, Lines{"tinge 256"});
    object_free(p);
    object_free(g_view);
}

// One call to the export hook. The file is "(dialog)" when the hook got no file symbol.
struct Exported {
    t_object *view;
    std::string file;
    long dpi;
    double rect[4];
};
std::vector<Exported> g_exported;
void record_export(t_object *view, t_symbol *file, long dpi, double x, double y, double w, double h)
{
    g_exported.push_back({view, file ? file->name : "(dialog)", dpi, {x, y, w, h}});
}

TEST_F(NoxFilesTest, ExportimageChecksItsArgumentsAndReachesTheFirstView)
{
    send("openfile", {A("a"), A("f.noxpat")});
    auto *p = reinterpret_cast<StandinPatcher *>(S("a")->thing);
    ASSERT_NE(p, nullptr);

    // One case per failure. A number in the name position yields the error text with no name after
    // it. A known patcher with no firstview fails because there is no view.
    struct Case {
        std::vector<t_atom> args;
        const char *error;
    } cases[] = {
        {{}, "exportimage: missing arguments"},
        {{A("nobody")}, "exportimage: no patcher associated with nobody"},
        {{A(4), A("x.png")}, "exportimage: no patcher associated with "},
        {{A("a"), A("x.png")}, "exportimage: no patcherview for patcher"},
    };
    for (Case &c : cases) {
        send("exportimage", c.args);
        EXPECT_EQ(errors(), Lines{c.error}) << c.error;
    }

    t_object *view = make_view();
    // Setting the field gives the patcher a first view through the firstview attribute, without
    // any other set-up.
    p->firstview = view;
    send("exportimage", {A("a")});
    // With a view but no export hook installed, the message only reports that export is not
    // available.
    EXPECT_EQ(errors(), Lines{"exportimage: image export is not available"});

    g_exported.clear();
    nox_setexportimagehook(record_export);
    // Four argument forms. A name, file and 144 give 144 dpi and a zero area. A name and 144 give
    // no file, so "(dialog)". With "y.png 1 2 3 4", 1 is taken as the dpi and only three numbers
    // remain, so no area is used and rect[0] stays 0. With "z.png 72 5 6 7 8", the dpi is 72 and
    // the area is 5 to 8.
    send("exportimage", {A("a"), A("x.png"), A(144)});
    send("exportimage", {A("a"), A(144)});
    send("exportimage", {A("a"), A("y.png"), A(1), A(2), A(3), A(4)});
    send("exportimage", {A("a"), A("z.png"), A(72), A(5), A(6), A(7), A(8)});
    ASSERT_EQ(g_exported.size(), 4u);
    EXPECT_EQ(g_exported[0].view, view);
    EXPECT_EQ(g_exported[0].file, "x.png");
    EXPECT_EQ(g_exported[0].dpi, 144);
    EXPECT_EQ(g_exported[0].rect[2], 0.0);
    EXPECT_EQ(g_exported[1].file, "(dialog)");
    EXPECT_EQ(g_exported[1].dpi, 144);
    // A long after the file name is the resolution; four numbers after that are the area.
    EXPECT_EQ(g_exported[2].dpi, 1);
    EXPECT_EQ(g_exported[2].rect[0], 0.0);
    EXPECT_EQ(g_exported[3].dpi, 72);
    EXPECT_EQ(g_exported[3].rect[0], 5.0);
    EXPECT_EQ(g_exported[3].rect[3], 8.0);
    EXPECT_TRUE(errors().empty());
    // The field is cleared before the view is freed, so the patcher never points at a freed view.
    p->firstview = nullptr;
    object_free(view);
    send("closefile", {A("a")});
}

// ---- saving by name --------------------------------------------------------------------------------------

TEST_F(NoxFilesTest, SavefileSendsSavetoWithFolderAndName)
{
    // nox_savefile and nox_savefileas are called directly, without sending a message.
    auto *x = reinterpret_cast<t_nox *>(nox_get());
    nox_savefile(x, S("a"));
    EXPECT_EQ(errors(), Lines{"savefile: no patcher associated with a"});

    send("openfile", {A("a"), A("f.noxpat")});
    auto *p = reinterpret_cast<StandinPatcher *>(S("a")->thing);
    ASSERT_NE(p, nullptr);
    // Given a full path, savefile splits it into the folder id of "pat" and the bare file name.
    // That gives "saveto f.noxpat" followed by dir. savefileas does the same with the new path,
    // ending in g.noxpat.
    p->filepath = S((root + "/pat/f.noxpat").c_str());
    nox_savefile(x, S("a"));
    nox_savefileas(x, S("a"), S((root + "/pat/g.noxpat").c_str()));
    EXPECT_EQ(g_log.back(), "saveto g.noxpat " + std::to_string(dir));
    EXPECT_EQ(count("saveto f.noxpat " + std::to_string(dir)), 1);
    EXPECT_TRUE(errors().empty());
    send("closefile", {A("a")});
}

// ---- listings ------------------------------------------------------------------------------------------------

TEST_F(NoxFilesTest, ExternsListsClassesLoadedFromFoldersAndCollectives)
{
    // The classes are registered under "box" with a load path. The expected output lists the class
    // from dir with its full path and notes the class with path 3 as installed from a collective.
    // The class with path 0 must not appear.
    auto make_box_class = [](const char *name, short path) {
        t_noxclass *c = class_new(name, nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(S("box"), c);
        class_setpath(c, path);
    };
    make_box_class("filemsgs_fromfolder", dir);
    make_box_class("filemsgs_fromcoll", 3);
    make_box_class("filemsgs_builtin", 0);
    nox_test_console_clear();
    send("externs");
    Lines lines = nox_test_console_take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "post: Installed external objects");
    char folder[MAX_PATH_CHARS];
    ASSERT_EQ(path_topathname(dir, "", folder), 0);
    // Joins the folder and the class name with exactly one '/', whether or not path_topathname
    // ends the folder with one.
    std::string expect = std::string(folder) + (folder[strlen(folder) - 1] == '/' ? "" : "/") + "filemsgs_fromfolder";
    auto has = [&](const std::string &l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("post:  " + expect));
    EXPECT_TRUE(has("post:  filemsgs_fromcoll (installed from a collective)"));
    for (const std::string &l : lines)
        EXPECT_EQ(l.find("filemsgs_builtin"), std::string::npos) << l;
}

TEST_F(NoxFilesTest, ReportnonfactoryexternalsNamesBundlesNotMarkedFactory)
{
    // The walk starts in the maker's folder beside the application ("Orrery").
    const std::string support = "app/Orrery";
    // A bundle is a folder with Contents/Info.plist. If factory is null, the property block is
    // left out. Otherwise the given text is written as the factory value.
    auto bundle = [&](const std::string &rel, const char *factory) {
        mkdirs(rel + "/Contents");
        std::string props = factory ? std::string("<key>Q51ObjectProperties</key><dict><key>q51factoryexternal</key>"
                                                  "<string>") + factory + "</string></dict>"
                                    : "";
        write(rel + "/Contents/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + props +
                                                "</dict></plist>");
    };
    // The expected report names a bundle only if its factory value is missing or "no". Only the
    // bundle marked "yes" (factory.kzo) is absent from it.
    bundle(support + "/deep/er/plain.kzo", nullptr);
    bundle(support + "/maybe.kzo", "no");
    bundle("pat/factory.kzo", "yes"); // found on the default path by the property lookup
    bundle("pat/linked.kzo", nullptr);  // reached through a link
    // The first link brings "pat" into the walk, which is how linked.kzo is found. The second
    // points back up to "app" and forms a loop. The report still lists each bundle once.
    ASSERT_EQ(symlink((root + "/pat").c_str(), (root + "/" + support + "/pat").c_str()), 0);
    ASSERT_EQ(symlink((root + "/app").c_str(), (root + "/" + support + "/deep/up").c_str()), 0); // a loop
    write(support + "/notes.txt", "not an external");
    // Pointing the app folder at "app" makes the support path the folder the walk starts in, as
    // the next assert checks.
    path_setappfolder_internal((root + "/app").c_str());
    ASSERT_EQ(path_getsupportpath(), folder(support));
    path_setdefault(dir, 0);
    nox_test_console_clear();
    send("reportnonfactoryexternals");
    Lines lines = nox_test_console_take();
    // Cleared right after the report, so later code does not resolve paths under the test's app
    // folder.
    path_setappfolder_internal(nullptr);
    // Sorted, so the check does not depend on the order in which the walk visits folders.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"post: linked.kzo: non-factory external", "post: maybe.kzo: non-factory external",
                            "post: plain.kzo: non-factory external"}));
}

// ---- formats, flags and replies ----------------------------------------------------------------------------

TEST_F(NoxFilesTest, FileformatNeedsASuffixAndAType)
{
    // A suffix alone registers nothing, so the lookup leaves type at 0. With a four-character
    // type, the suffix maps to that code.
    uint32_t type = 0;
    send("fileformat", {A(".fmqz")});
    fileformat_type("x.fmqz", &type);
    EXPECT_EQ(type, 0u);
    send("fileformat", {A(".fmqz"), A("FMQZ")});
    EXPECT_NE(fileformat_type("x.fmqz", &type), 0);
    EXPECT_EQ(type, NOX_FOURCC('F', 'M', 'Q', 'Z'));
}

TEST_F(NoxFilesTest, FlagsAreSetAndAnswered)
{
    auto *x = reinterpret_cast<t_nox *>(nox_get());
    // Any nonzero value stores 1. Each getsetdlgtofilepath reply to "r" is heard as an "int" line.
    send("setdlgtofilepath", {A(7)});
    send("getsetdlgtofilepath", {A("r")});
    EXPECT_EQ(g_nox_options.savedialogshowsfilelocation, 1);
    send("setdlgtofilepath", {A(0L)});
    send("getsetdlgtofilepath", {A("r")});
    EXPECT_EQ(g_nox_options.savedialogshowsfilelocation, 0);
    // The preference sets the same flag.
    preferences_setchar("savedialogshowsfilelocation", 1);
    send("getsetdlgtofilepath", {A("r")});
    preferences_setchar("savedialogshowsfilelocation", 0);

    send("db.enable", {A(1)});
    nox_getenabledatabase(x, S("r"));
    send("db.enable", {A(0L)});
    nox_getenabledatabase(x, S("r"));
    send("getenablepathcache", {A("r")});
    // The replies in order are: the dialog flag at 1, then 0, then 1 via the preference; the
    // database at 1, then 0; the path cache at 1 after db.enable 0.
    EXPECT_EQ(g_heard, (Lines{"int 1", "int 0", "int 1", "int 1", "int 0", "int 1"}));

    // For each flag, the test reads the default, checks that 5 reads back as 1 and 0 as 0, and
    // then sends the default again so later tests start from it.
    struct Flag {
        const char *message;
        long (*read)();
        long initial;
    } flags[] = {
        {"notypeinfo", [] { return path_getnotypeinfo(); }, 0},
        {"useslowbutcompletesearching", [] { return static_cast<long>(g_nox_use_slow_but_complete_searching); }, 0},
        {"disablecfmobjects", [] { return static_cast<long>(g_nox_disablecfmobjects); }, 1},
        {"lowprioritycollectives", nox_lowprioritycollectives, 0},
        {"userprefcfminstall", nox_userprefcfminstall, 0},
    };
    for (const Flag &f : flags) {
        EXPECT_EQ(f.read(), f.initial) << f.message;
        send(f.message, {A(5)});
        EXPECT_EQ(f.read(), 1) << f.message;
        send(f.message, {A(0L)});
        EXPECT_EQ(f.read(), 0) << f.message;
        send(f.message, {A(f.initial)});
    }
}

// Writes a newly allocated array of two path symbols and its count through the out-parameters.
void two_paths(long *count, t_atom **atoms)
{
    *atoms = static_cast<t_atom *>(sysmem_newptr(2 * sizeof(t_atom)));
    atom_setsym(*atoms, S("/x/one.noxpat"));
    atom_setsym(*atoms + 1, S("/x/two.noxpat"));
    *count = 2;
}

TEST_F(NoxFilesTest, RecentListsGoToTheReplyName)
{
    // Before any hook is set, nothing is sent. two_paths is installed in the second slot, so
    // sendrecentlist still sends nothing.
    send("sendrecentlist", {A("r")}); // no list
    EXPECT_TRUE(g_heard.empty());
    nox_setrecentlisthooks(nullptr, two_paths);
    send("sendrecentlist", {A("r")});
    // Only a bound name gets the list. Each path arrives as its own message, with the path as
    // selector and no arguments.
    send("sendrecentprojectlist", {A("nobody")});
    EXPECT_TRUE(g_heard.empty());
    send("sendrecentprojectlist", {A("r")});
    EXPECT_EQ(g_heard, (Lines{"/x/one.noxpat", "/x/two.noxpat"}));
}

TEST_F(NoxFilesTest, TheLoadingHandlersAreBound)
{
    // Every loading handler must resolve through zgetfn on the nox object.
    for (const char *m :
         {"openfile", "openfilefront", "closefile", "tinge", "showtinge", "notify", "exportimage", "paths", "externs",
          "reportnonfactoryexternals", "fileformat", "definesniffer", "objectfile", "formats", "definekind",
          "dumpkinds", "setsearchpath", "setsearchpath_nonrecursive", "sethelppath", "pathtest", "sendapppath",
          "dumppathcache", "sendrecentlist", "sendrecentprojectlist", "setdialogpath", "setdlgtofilepath",
          "getsetdlgtofilepath", "lowprioritycollectives", "notypeinfo", "useslowbutcompletesearching",
          "disablecfmobjects", "userprefcfminstall", "getenablepathcache", "db.enable", "db.filter",
          "db.flushorphans", "db.reset", "db.object_addinternal", "db.addvirtual", "db.object_typed",
          "db.addobjectmetadata", "db.addmetadata", "db.updatemetadata", "db.exportmetadata", "db.importmetadata",
          "db.log", "db.dump", "db.search", "db.simpledocsearch", "makeakzd", "dictionarytosignedtext",
          "signedtexttodictionary", "setactionpath"})
        EXPECT_NE(zgetfn(nox_get(), S(m)), nullptr) << m;
    // Handlers that report their own argument errors.
    send("db.addobjectmetadata", {A("one")});
    send("db.search", {A("out.json")});
    EXPECT_EQ(errors(), (Lines{"wrong number of args for addobjectmetadata",
                               "db.search: output file, file kind and text expected"}));
}

// ---- URL conversions -----------------------------------------------------------------------------------------

TEST(NoxUrl, EncodingFollowsTheCharacterRules)
{
    // Letters, digits, '-', '_', '.', '/', ':' and '!' stay as they are. Space, '#', '~', control
    // bytes, bytes above 0x7e and the listed punctuation become '%' followed by two upper-case hex
    // digits. Empty input gives empty output and returns 0.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"a b", "a%20b"},
        {"#", "%23"},
        {"~", "%7E"},
        {"abcXYZ019-_.", "abcXYZ019-_."},
        {"\x01\x1f\x7f\xc3\xa9", "%01%1F%7F%C3%A9"},
        {"%()<>[\\]^{|}", "%25%28%29%3C%3E%5B%5C%5D%5E%7B%7C%7D"},
        {"/:!", "/:!"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_EQ(nox_urlencode(c.in, out, sizeof(out)), 0) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(NoxUrl, LocalPathsBecomeFileAddresses)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"/tmp/a b.noxpat", "file:///tmp/a%20b.noxpat"},
        {"/x:y/#1", "file:///x%3Ay/%231"},
        {"/", "file:///"},
        {"rel/ative", "file:///rel/ative"},
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_EQ(nox_localpath2url(c.in, out, sizeof(out)), 0) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(NoxUrl, TheDestinationSizeIsNeverExceeded)
{
    using Fn = long (*)(const char *, char *, long);
    struct Case {
        Fn fn;
        const char *in;
        size_t needed; // bytes with the terminator
    } cases[] = {
        {nox_urlencode, "a b", 6},
        {nox_urlencode, "abc", 4},
        {nox_localpath2url, "/a b", 14},
        {nox_localpath2url, "/", 9},
    };
    for (const Case &c : cases) {
        // Every size below needed returns -1 and leaves out[0] as 0. Bytes at index size and
        // beyond keep their 'Z' fill, which shows no write past size. Exactly needed returns 0.
        for (size_t size = 1; size <= c.needed; size++) {
            char out[32];
            memset(out, 'Z', sizeof(out));
            long r = c.fn(c.in, out, static_cast<long>(size));
            EXPECT_EQ(r, size == c.needed ? 0 : -1) << c.in << " " << size;
            if (r) {
                EXPECT_EQ(out[0], 0) << c.in << " " << size;
            }
            for (size_t i = size; i < sizeof(out); i++)
                ASSERT_EQ(out[i], 'Z') << c.in << " " << size;
        }
    }
    char out[8];
    // Both functions return -1 for a null input, a null output or a zero size.
    for (Fn fn : {Fn(nox_urlencode), Fn(nox_localpath2url)}) {
        EXPECT_EQ(fn(nullptr, out, sizeof(out)), -1);
        EXPECT_EQ(fn("a", nullptr, sizeof(out)), -1);
        EXPECT_EQ(fn("a", out, 0), -1);
    }
}

} // namespace

}  // namespace nox_files_test
