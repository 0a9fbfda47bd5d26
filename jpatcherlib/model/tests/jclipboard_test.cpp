// The clipboard class and the controller's clipboard operations, over an in-memory system
// clipboard: what the text is taken for (and that it is worked out once per event), counting
// objects, the copy text, old patcher text and JSON conversion, windows made from the clipboard,
// an unbound clipboard, and copy, cut, paste and duplicate with their offsets and undo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/formats/compression.h"
#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_clipboard.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jundo.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace jclipboard_test {

// Turns any function into the kernel's method type by way of a plain void function pointer, so the
// constructor and the typed paste command, whose signatures differ, can both be handed to
// class_new and class_addmethod; the macro is undefined again after the test namespace closes.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f))

namespace {

// Interns a C string as a symbol; every message, class and attribute name in these tests goes
// through it, so equal names compare as equal pointers.
t_symbol *S(const char *s) { return gensym(s); }

// ---- the in-memory system clipboard ----
std::string g_text;
// Whether the in-memory clipboard holds anything: mem_gettext fails while this is false even if
// g_text still has old content, and mem_puttext and put set it.
bool g_has = false;
// Counts calls to mem_gettext, failed ones included, so a test can tell a fresh read of the
// clipboard from an answer given without one.
int g_reads = 0;

// Resizes the caller's handle to exactly the text's length and copies the bytes with no terminator
// added, so readers must go by the handle's size; an empty clipboard or a failed resize gives
// NOX_ERR_GENERIC.
t_noxerr mem_gettext(t_handle h)
{
    g_reads++;
    if (!g_has || sysmem_resizehandle(h, g_text.size()) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    // Empty text still succeeds with a zero-length handle, which is how the "" row of
    // TextIsClassifiedByItsBeginning reaches the classifier and still counts as text.
    if (!g_text.empty())
        std::memcpy(*h, g_text.data(), g_text.size());
    return NOX_ERR_NONE;
}
// Keeps exactly length bytes, embedded zeros included, and marks the clipboard full; it never
// fails, so a failing copy in these tests can only come from an unbound clipboard.
t_noxerr mem_puttext(const char *text, long length)
{
    g_text.assign(text, static_cast<size_t>(length));
    g_has = true;
    return NOX_ERR_NONE;
}
// Fields left zero by the empty initializer are hooks not provided; SetUp binds this and TearDown
// unbinds with nullptr, so no test inherits another's binding.
void bind_memory()
{
    t_systemclip_hooks h = {};
    h.gettext = mem_gettext;
    h.puttext = mem_puttext;
    clipboard_setsystemclip(&h);
}
// Stands for the user copying text in another program. Both g_text and g_has are set before the
// event counter moves, so the next query classifies the new text instead of returning the previous
// event's answer.
void put(const std::string &text)
{
    g_text = text;
    g_has = true;
    evnum_incr(); // a new user event: the type cache is worked out again
}

t_object *clip() { return static_cast<t_object *>(object_new(_sym_nobox, S("clipboard"))); }
// Sends msg with up to two pointer arguments to a fresh clipboard object and frees it afterwards;
// the pointer-sized result is narrowed to long, which carries both error codes such as -1 and
// counts such as objectcount.
long call(const char *msg, void *a = nullptr, void *b = nullptr)
{
    t_object *c = clip();
    long r = static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(c, S(msg), a, b)));
    object_free(c);
    return r;
}
// Packs a number into a pointer-sized argument for call.
void *arg(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }
// Gives 1 when the clipboard holds the asked type and 0 otherwise, as the expectations below read
// it.
long has(long type) { return call("hasdatatype", arg(type)); }

// ---- the test text window ----
struct Jed {
    t_object ob;
    t_symbol *title;
    long pasted;
};
// The newest window made by jed_new; SetUp clears it so a test can tell whether newfrom opened a
// text window at all.
Jed *g_jed = nullptr;
void *jed_new()
{
    g_jed = static_cast<Jed *>(object_alloc(class_findbyname(_sym_nobox, S("jed"))));
    return g_jed;
}
// A command, as the text editor's: a typed call with a result atom.
t_noxerr jed_paste(Jed *x, t_symbol *, long, t_atom *, t_atom *)
{
    // Counts each paste and always succeeds, so NewFromPlainTextOpensATextWindow can check the
    // window was pasted into exactly once.
    x->pasted++;
    return NOX_ERR_NONE;
}
// Other tests of this program stand in for the text editor with classes of the same name: each
// test registers this one and frees it afterwards, so no test finds another's.
t_noxclass *s_jedclass = nullptr;
// Registration fails only when a class named "jed" is already registered; the check uses EXPECT so
// the test still runs, and s_jedclass is set either way so TearDown frees what was made here.
void jed_init()
{
    t_noxclass *c = class_new("jed", M(jed_new), nullptr, sizeof(Jed), nullptr, 0);
    class_addattr(c, attr_offset_new("title", S("symbol"), 0, nullptr, nullptr, offsetof(Jed, title)));
    class_addmethod(c, M(jed_paste), "paste", atomtype_gimmeback, 0);
    EXPECT_EQ(class_register(_sym_nobox, c), NOX_ERR_NONE) << "another test left a \"jed\" class behind";
    s_jedclass = c;
}
// Frees the class only if jed_init made one and clears the pointer, so a second call does nothing.
void jed_free()
{
    if (s_jedclass)
        class_free(s_jedclass);
    s_jedclass = nullptr;
}
// Names handed out so far; SetUp resets it, so each test's first untitled window is "Untitled1".
int g_untitled = 0;
// Installed as the clipboard's untitled-name hook; the counter moves before formatting, so
// successive calls give Untitled1, Untitled2 and so on.
t_symbol *next_untitled()
{
    char name[32];
    std::snprintf(name, sizeof name, "Untitled%d", ++g_untitled);
    return S(name);
}

// JSON for one testcordbox with a 10 by 10 patching_rect at (x, y); std::to_string writes six
// decimals, so box("b", 10, 60) carries "patching_rect":[10.000000,60.000000,10,10].
std::string box(const std::string &id, double x, double y)
{
    return R"({"box":{"noxclass":"testcordbox","id":")" + id + R"(","patching_rect":[)" + std::to_string(x) + "," +
           std::to_string(y) + ",10,10]}}";
}
// JSON for a cord from outlet 0 of the box with id src to inlet 0 of the box with id dst.
std::string cord(const std::string &src, const std::string &dst)
{
    return R"({"patchline":{"source":[")" + src + R"(",0],"destination":[")" + dst + R"(",0]}})";
}

class Clipboard : public ::testing::Test {
protected:
    // The patcher built by load(); tests that never call load leave it null and TearDown skips it.
    t_jpatcher *p = nullptr;
    t_jpatchercontroller *c = nullptr;
    // Objects the test made besides the patcher, here the view; TearDown frees them before the
    // patcher they show.
    std::vector<t_object *> owned;

    // The patcher classes are booted before the clipboard and test window classes are set up, then
    // the memory clipboard and untitled hook are bound; the globals are reset last because they
    // outlive each test.
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        nox_test_patcherview_init();
        clipboard_initclass();
        jed_init();
        bind_memory();
        clipboard_setuntitledhook(next_untitled);
        g_text.clear();
        g_has = false;
        g_reads = 0;
        g_jed = nullptr;
        g_untitled = 0;
        nox_test_console_clear();
    }
    // Frees the views before their patcher, then unbinds the clipboard and hook and frees the
    // "jed" class, so the next SetUp can bind and register afresh.
    void TearDown() override
    {
        for (t_object *o : owned)
            object_free(o);
        if (p)
            object_free(p);
        clipboard_setsystemclip(nullptr);
        clipboard_setuntitledhook(nullptr);
        jed_free();
    }
    // Boxes a, b, c; cords a>b and b>c; a view showing (0, 0, 400, 300).
    void load()
    {
        // Box a sits at (10, 10), b at (10, 60) and c at (100, 10), so a copy of a and b has its
        // top-left at (10, 10), which the offset tests add their steps to.
        std::string json = R"({"patcher":{"rect":[0,0,600,400],"boxes":[)" + box("a", 10, 10) + "," +
                           box("b", 10, 60) + "," + box("c", 100, 10) + R"(],"lines":[)" + cord("a", "b") + "," +
                           cord("b", "c") + "]}}";
        p = nox_test_patcher_fromjson(json.c_str());
        ASSERT_TRUE(p);
        // The clipboard operations are called on the controller the patcher itself holds.
        c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
        t_atom a;
        atom_setobj(&a, p);
        // The view takes the patcher as its single argument; its 400 by 300 rect is the visible
        // area whose right edge the paste sequence is checked against.
        auto *v = static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 1, &a));
        t_atom r[4];
        atom_setfloat(r, 0.);
        atom_setfloat(r + 1, 0.);
        atom_setfloat(r + 2, 400.);
        atom_setfloat(r + 3, 300.);
        object_attr_setvalueof(v, S("rect"), 4, r);
        owned.push_back(v);
        jpatchercontroller_setpatcherview(c, v);
    }
    t_jbox *B(const char *id) { return jpatcher_getboxfromid(p, S(id)); }
    // Object atoms for the named boxes in the given order, the form copyboxes, cutboxes and
    // duplicateboxes take.
    std::vector<t_atom> atoms(std::initializer_list<const char *> ids)
    {
        std::vector<t_atom> v;
        for (const char *id : ids) {
            t_atom a;
            atom_setobj(&a, B(id));
            v.push_back(a);
        }
        return v;
    }
    long nboxes() { return static_cast<long>(linklist_getsize(p->p_boxes)); }
    long nlines() { return static_cast<long>(linklist_getsize(p->p_lines)); }
    // The newest box (boxes pasted last are at the front of the list) and its position.
    t_rect rect_of(t_jbox *b)
    {
        t_rect r = {-1, -1, -1, -1};
        jbox_get_rect_for_sym(b, S("patching_rect"), &r);
        return r;
    }
    // Top-left of the boxes not among the originals.
    std::vector<t_rect> added(const std::vector<t_jbox *> &before)
    {
        std::vector<t_rect> v;
        for (long i = 0; i < nboxes(); i++) {
            auto *b = static_cast<t_jbox *>(linklist_getindex(p->p_boxes, i));
            bool old = false;
            for (t_jbox *o : before)
                old = old || o == b;
            if (!old)
                v.push_back(rect_of(b));
        }
        return v;
    }
    std::vector<t_jbox *> all()
    {
        std::vector<t_jbox *> v;
        for (long i = 0; i < nboxes(); i++)
            v.push_back(static_cast<t_jbox *>(linklist_getindex(p->p_boxes, i)));
        return v;
    }
    double min_x(const std::vector<t_rect> &rs)
    {
        // The 1e9 start comes back unchanged for an empty list; callers assert the count first so
        // it never reaches an expectation.
        double m = 1e9;
        for (const t_rect &r : rs)
            m = r.x < m ? r.x : m;
        return m;
    }
    double min_y(const std::vector<t_rect> &rs)
    {
        double m = 1e9;
        for (const t_rect &r : rs)
            m = r.y < m ? r.y : m;
        return m;
    }
};

// ---- classifying the text ----

TEST_F(Clipboard, TextIsClassifiedByItsBeginning)
{
    // The four numbers are the expected hasdatatype answers for text, old patch, JSON patch and
    // attributes. Leading spaces, tabs and line breaks are passed over before the beginning is
    // judged, and anything held counts as text.
    struct Case {
        const char *text;
        long text_, old, patch, attrs;
    } cases[] = {
        {"  \n#P newex 10 10 50 196617 foo;", 1, 1, 0, 0},
        {"P newex 10 10 50 196617 foo;", 1, 0, 0, 0}, // without its "#": plain text only
        {"nox v2;\r#N vpatcher 1 2 3 4;", 1, 1, 0, 0},
        {"\t#N vtable;", 1, 1, 0, 0},
        {"hello", 1, 0, 0, 0},
        {" {\"patcher\":{\"boxes\":[]}}", 1, 0, 1, 0},
        {"{\"attributes\":{}}", 1, 0, 0, 1},
        {"{\"x\":1}", 1, 0, 0, 0},
        {"\"boxes\" {", 1, 0, 0, 0},
        {"", 1, 0, 0, 0},
    };
    // Each put starts a new event, so every row is classified on its own rather than getting the
    // previous row's cached answer.
    for (const Case &k : cases) {
        put(k.text);
        SCOPED_TRACE(k.text);
        EXPECT_EQ(has(CLIPBOARD_TEXT), k.text_);
        EXPECT_EQ(has(CLIPBOARD_OLDPATCH), k.old);
        EXPECT_EQ(has(CLIPBOARD_PATCH), k.patch);
        EXPECT_EQ(has(CLIPBOARD_ATTRIBUTES), k.attrs);
        // Image is never reported for text, and a query for 3 gets 0 as well.
        EXPECT_EQ(has(CLIPBOARD_IMAGE), 0);
        EXPECT_EQ(has(3), 0);
    }
}

TEST_F(Clipboard, CompressedPatchIsAJsonPatchThatPastesAsIfPlainAndCountsNoObjects)
{
    load();
    std::vector<t_atom> v = atoms({"a", "b"});
    // The final 1 asks for a compressed copy; the text is checked to really be compressed JSON
    // before its classification is tested.
    ASSERT_EQ(jpatchercontroller_copyboxes(c, 2, v.data(), 1), NOX_ERR_NONE);
    ASSERT_TRUE(compression_istextcompressedjson(g_text.c_str(), static_cast<t_atom_long>(g_text.size())));
    // The copy happened within the current event, so the counter is moved to make the clipboard
    // classify the new text.
    evnum_incr();
    EXPECT_EQ(has(CLIPBOARD_PATCH), 1);
    // A compressed patch counts no objects even though it holds two boxes.
    EXPECT_EQ(call("objectcount"), 0);
    t_dictionary *d = nullptr;
    ASSERT_EQ(call("todictionary", &d), NOX_ERR_NONE);
    ASSERT_TRUE(d);
    t_object *inner = nullptr;
    EXPECT_EQ(dictionary_getdictionary(d, S("appversion"), &inner), NOX_ERR_NONE);
    object_free(d);
    // Two boxes join the three loaded, and only the a>b cord comes along because c was not copied.
    EXPECT_EQ(jpatchercontroller_paste(c), NOX_ERR_NONE);
    EXPECT_EQ(nboxes(), 5);
    EXPECT_EQ(nlines(), 3); // the cord between the two copied boxes came along
}

TEST_F(Clipboard, ClassificationIsWorkedOutOncePerEvent)
{
    put("#P newex 1 1 1 1 foo;");
    EXPECT_EQ(has(CLIPBOARD_OLDPATCH), 1);
    // Each later query still reads the clipboard once, as the counts show, while the old-patch
    // answer stays the one worked out at the event's first read.
    int reads = g_reads;
    EXPECT_EQ(has(CLIPBOARD_OLDPATCH), 1);
    EXPECT_EQ(g_reads, reads + 1); // one read: the text is not classified again
    g_text = "{\"boxes\":[]}";      // changed within the same event: the cached answer stands
    EXPECT_EQ(has(CLIPBOARD_OLDPATCH), 1);
    EXPECT_EQ(has(CLIPBOARD_PATCH), 1);
    reads = g_reads;
    EXPECT_EQ(has(CLIPBOARD_ATTRIBUTES), 0);
    EXPECT_EQ(g_reads, reads + 1);
    // Once the counter moves, the JSON text now held is classified afresh and is no longer an old
    // patch.
    evnum_incr();
    EXPECT_EQ(has(CLIPBOARD_OLDPATCH), 0);
}

// ---- counting, copy text, conversions ----

TEST_F(Clipboard, ObjectCount)
{
    // In old text, connect, window setfont and pop entries count nothing, as does an empty entry
    // after the last semicolon; in JSON each "box" inside "boxes" counts, a brace within a string
    // does not end one, an unterminated box still counts once, and a "box" under "attributes"
    // counts nothing.
    struct Case {
        const char *text;
        long count;
    } cases[] = {
        {"#P connect 0 0 1 0;\r#P window setfont \"Sans\" 9.;\r#P pop;", 0},
        {"#P window clipboard copycount 5;", 2},
        {"#P window clipboard copycount 1;", 1},
        {"#P newex 1 1 1 1 foo;\r#P connect 0 0 1 0;", 1},
        {"#P newex 1 1 1 1 foo;\r#P message 1 1 1 1 bar;\r#P newex 1 1 1 1 baz;", 2},
        {"#P newex 1 1 1 1 foo;#P", 1}, // an empty entry at the very end matches the non-objects
        {"{\"boxes\":[{\"box\":{\"id\":\"a\"}}]}", 1},
        {"{\"boxes\":[{\"box\":{\"id\":\"a\",\"t\":\"}\"}},{\"box\":{}}]}", 2},
        {"{\"boxes\":[{\"box\":{\"id\":", 1},
        {"{\"boxes\":[]}", 0},
        {"{\"attributes\":{\"box\":{}}}", 0},
        {"plain", 0},
    };
    for (const Case &k : cases) {
        put(k.text);
        EXPECT_EQ(call("objectcount"), k.count) << k.text;
    }
}

TEST_F(Clipboard, CopyText)
{
    struct Case {
        const char *text;
        const char *copy; // null: the handle is left as it was
    } cases[] = {
        {"#P window clipboard copytext \"hello there\";\r#E", "hello there"},
        {"#P window clipboard copytext abc;#E", "abc"},
        {"#P window clipboard copytext \"unclosed", "unclosed"},
        {"#P newex 1 1 1 1 foo;", nullptr},
        {"{\"boxes\":[]} window clipboard copytext x #E", nullptr},
    };
    for (const Case &k : cases) {
        put(k.text);
        t_handle h = sysmem_newhandle(4);
        std::strcpy(*h, "old");
        // Each row starts from a four-byte handle holding "old"; getcopytext may hand back another
        // handle through out, which is why out, not h, is read and freed.
        t_handle out = h;
        call("getcopytext", &out);
        EXPECT_EQ(std::string(*out), k.copy ? k.copy : "old") << k.text;
        sysmem_freehandle(out);
    }
}

TEST_F(Clipboard, ToBinbufWrapsBareTextAndRestoresTheLexerSwitch)
{
    // cmdlex_setoldreadatom returns the previous setting, so setting 0 here and reading it back
    // after the call shows tobinbuf put the switch back as it found it.
    cmdlex_setoldreadatom(0);
    put("#P newex 1 1 1 1 foo;\r");
    t_binbuf *b = binbuf_new();
    // wrap goes in as a request and comes back 0 when the text had no header of its own and was
    // wrapped: the result then starts with "nox v2;" and contains a vpatcher line with 100 100 700
    // 500 and a pop.
    short wrap = 1;
    EXPECT_EQ(call("tobinbuf", b, &wrap), NOX_ERR_NONE);
    EXPECT_EQ(wrap, 0);
    EXPECT_EQ(cmdlex_setoldreadatom(0), 0);
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    binbuf_totext(b, h, &size);
    std::string text(*h, static_cast<size_t>(size));
    EXPECT_EQ(text.rfind("nox v2;", 0), 0u) << text;
    EXPECT_NE(text.find("vpatcher 100 100 700 500"), std::string::npos) << text;
    EXPECT_NE(text.find("pop;"), std::string::npos) << text;
    sysmem_freehandle(h);

    // With its own header (or no wrap asked) the text stays as it is.
    put("nox v2;\r#P newex 1 1 1 1 foo;\r");
    // Text with its own header is left unwrapped, so wrap comes back still 1 and the atoms are
    // those of the text itself.
    binbuf_clear(b);
    wrap = 1;
    call("tobinbuf", b, &wrap);
    EXPECT_EQ(wrap, 1);
    EXPECT_EQ(binbuf_countatoms(b) > 0, true);
    object_free(b);
}

TEST_F(Clipboard, ToDictionaryPostsParseErrorsAndRefusesNonDictionaries)
{
    // Unterminated JSON fails with a nonzero result, d stays null and the parse error is posted to
    // the console.
    put("{\"boxes\": [1, ");
    t_dictionary *d = nullptr;
    EXPECT_NE(call("todictionary", &d), NOX_ERR_NONE);
    EXPECT_EQ(d, nullptr);
    EXPECT_TRUE(nox_test_console_contains("clipboard JSON conversion"));
    // An array is valid JSON but not a dictionary, and is refused with -1 without a dictionary
    // being handed back.
    put("[1, 2]");
    EXPECT_EQ(call("todictionary", &d), -1);
    EXPECT_EQ(d, nullptr);
}

TEST_F(Clipboard, SetDataAndGetData)
{
    // Image data is refused with -1.
    EXPECT_EQ(call("setdata", arg(5), arg(CLIPBOARD_IMAGE)), -1);
    t_object *o = clip();
    // Writes the five bytes of "hello" as type 1 through the puttext hook.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(o, S("setdata"), arg(5), arg(1), const_cast<char *>("hello"))), 0);
    object_free(o);
    // The event moves so the reads below see the new text rather than the cached classification.
    evnum_incr();
    EXPECT_EQ(g_text, "hello");
    EXPECT_EQ(call("getdatasize", arg(1)), 5);
    // "hello" is no patch, so the size asked for as a patch is 0.
    EXPECT_EQ(call("getdatasize", arg(CLIPBOARD_PATCH)), 0);
    t_handle h = nullptr;
    // getdata allocates a handle sized to the data, with no terminator, hence the sized string
    // below.
    EXPECT_EQ(call("getdata", &h, arg(1)), 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(std::string(*h, sysmem_handlesize(h)), "hello");
    sysmem_freehandle(h);
}

// ---- an unbound clipboard ----

TEST_F(Clipboard, UnboundClipboardHoldsNothingAndRefusesWrites)
{
    load();
    // Unbinding after load leaves a patcher to paste into but a clipboard with no hooks.
    clipboard_setsystemclip(nullptr);
    EXPECT_EQ(has(CLIPBOARD_TEXT), 0);
    EXPECT_EQ(jclipboard_datatypes(), 0);
    t_dictionary *d = dictionary_new();
    EXPECT_NE(call("fromdictionary", d), 0);
    object_free(d);
    EXPECT_NE(jpatchercontroller_paste(c), NOX_ERR_NONE);
    EXPECT_EQ(nboxes(), 3);
    // A copy the clipboard refuses reports it, and a cut whose copy failed keeps its boxes.
    std::vector<t_atom> v = atoms({"a", "b"});
    // Copying with the clipboard refusing reports failure, and the cut built on that copy removes
    // nothing.
    EXPECT_NE(jpatchercontroller_copyboxes(c, 2, v.data(), 0), NOX_ERR_NONE);
    EXPECT_NE(jpatchercontroller_cutboxes(c, 2, v.data()), NOX_ERR_NONE);
    EXPECT_EQ(nboxes(), 3);
    EXPECT_EQ(nlines(), 2);
    EXPECT_FALSE(jpatchercontroller_canundo(c));
}

// ---- windows from the clipboard ----

TEST_F(Clipboard, NewFromPlainTextOpensATextWindow)
{
    put("just words");
    // Plain text makes newfrom open one text window, paste into it once and title it with the
    // hook's first name.
    call("newfrom");
    ASSERT_TRUE(g_jed);
    EXPECT_EQ(g_jed->pasted, 1);
    EXPECT_EQ(g_jed->title, S("Untitled1"));
    // The window newfrom made is the test's to free.
    object_free(g_jed);
}

TEST_F(Clipboard, NewFromJsonPatchMakesAnUntitledPatcher)
{
    // A JSON patch opens no text window, and the hook is called once to name the new patcher.
    put(R"({"patcher":{"rect":[0,0,200,200],"boxes":[)" + box("a", 1, 1) + R"(],"lines":[]}})");
    call("newfrom");
    EXPECT_EQ(g_jed, nullptr);
    EXPECT_EQ(g_untitled, 1); // named with the next untitled name
}

// ---- the controller's operations ----

TEST_F(Clipboard, PastesStepDownUntilPastTheVisibleEdge)
{
    load();
    std::vector<t_jbox *> before = all();
    std::vector<t_atom> v = atoms({"a", "b"});
    // 0 asks for uncompressed text, so the copy can be searched as plain JSON.
    jpatchercontroller_copyboxes(c, 2, v.data(), 0);
    EXPECT_NE(g_text.find("\"appversion\""), std::string::npos);
    // Each paste in a new event moves the group by another 15: from the copied top-left at 10 the
    // pastes land at 25, 40 and 55.
    for (double step : {15., 30., 45.}) {
        std::vector<t_jbox *> now = all();
        evnum_incr();
        ASSERT_EQ(jpatchercontroller_paste(c), NOX_ERR_NONE);
        std::vector<t_rect> r = added(now);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(min_x(r), 10. + step);
        EXPECT_EQ(min_y(r), 10. + step);
    }
    // Each of the three pastes brings its own a>b cord.
    EXPECT_EQ(nlines(), 2 + 3);
    // Past the right edge - 50 the sequence starts again at (15, 15) inside the visible rectangle.
    // (Boxes without a cord between them: a freshly pasted cord's bounds are not laid out yet.)
    v = atoms({"a", "c"});
    jpatchercontroller_copyboxes(c, 2, v.data(), 0);
    // Forcing the offset to 420 makes the next step 435, past the view's right edge 400 less 50,
    // so the sequence restarts: the group's top-left lands at (15, 15) and the stored offset
    // becomes 15.
    c->c_pasteoffset[0] = 420.;
    c->c_pasteoffset[1] = 0.;
    std::vector<t_jbox *> now = all();
    evnum_incr();
    jpatchercontroller_paste(c);
    std::vector<t_rect> r = added(now);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(min_x(r), 15.);
    EXPECT_EQ(min_y(r), 15.);
    EXPECT_EQ(c->c_pasteoffset[0], 15.);
    // A copy resets the sequence.
    jpatchercontroller_paste(c);
    EXPECT_EQ(c->c_pasteoffset[0], 30.);
    jpatchercontroller_copyboxes(c, 2, v.data(), 0);
    EXPECT_EQ(c->c_pasteoffset[0], 0.);
    (void)before;
}

TEST_F(Clipboard, DuplicateStepsByAFixedOffsetAndLeavesTheControllerOffsetAlone)
{
    load();
    // The controller offset is preset to 45 to show duplicate ignores it: the copy of a and b at
    // 10 lands at 25.
    c->c_pasteoffset[0] = c->c_pasteoffset[1] = 45.;
    std::vector<t_jbox *> now = all();
    std::vector<t_atom> v = atoms({"a", "b"});
    ASSERT_EQ(jpatchercontroller_duplicateboxes(c, 2, v.data()), NOX_ERR_NONE);
    std::vector<t_rect> r = added(now);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(min_x(r), 25.);
    EXPECT_EQ(min_y(r), 25.);
    // The a>b cord is duplicated with its boxes, giving three cords.
    EXPECT_EQ(nlines(), 3);
    EXPECT_EQ(c->c_pasteoffset[0], 45.);
    double ox = -1, oy = -1;
    // The patcher's own offset is 0 afterwards and the offset is not left disabled.
    jpatcher_getoffset(p, &ox, &oy);
    EXPECT_EQ(ox, 0.);
    EXPECT_EQ(oy, 0.);
    EXPECT_EQ(c->c_offsetdisabled, 0);
    EXPECT_FALSE(g_has); // the clipboard is not touched
}

TEST_F(Clipboard, PlainTextPastesNothingAndLeavesNoUndoStep)
{
    load();
    // Plain text is not a patch, so the paste fails before any box is made or undo step recorded.
    put("not a patch");
    EXPECT_NE(jpatchercontroller_paste(c), NOX_ERR_NONE);
    EXPECT_EQ(nboxes(), 3);
    EXPECT_FALSE(jpatchercontroller_canundo(c));
}

TEST_F(Clipboard, UndoingAPasteDeletesExactlyItsBoxes)
{
    load();
    std::vector<t_jbox *> before = all();
    std::vector<t_atom> v = atoms({"a", "b"});
    jpatchercontroller_copyboxes(c, 2, v.data(), 0);
    evnum_incr();
    jpatchercontroller_paste(c);
    ASSERT_EQ(nboxes(), 5);
    ASSERT_EQ(nlines(), 3);
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    // The vectors hold the same box pointers in the same order, so undo removed exactly the pasted
    // boxes and nothing else.
    EXPECT_EQ(all(), before);
    EXPECT_EQ(nlines(), 2);
}

TEST_F(Clipboard, UndoingACutRecreatesBoxesAndCordsWhileTheClipboardKeepsThem)
{
    load();
    std::vector<t_atom> v = atoms({"a", "b"});
    // Cutting a and b also takes b>c, whose source is gone, leaving only c and no cords.
    ASSERT_EQ(jpatchercontroller_cutboxes(c, 2, v.data()), NOX_ERR_NONE);
    EXPECT_EQ(nboxes(), 1);
    EXPECT_EQ(nlines(), 0);
    std::string copied = g_text;
    // Undo recreates the boxes under their ids with both cords, while the clipboard text stays
    // byte for byte as copied.
    ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    EXPECT_EQ(nboxes(), 3);
    EXPECT_EQ(nlines(), 2);
    EXPECT_TRUE(B("a") && B("b"));
    EXPECT_EQ(g_text, copied);
    evnum_incr();
    // In a new event the kept text still counts two objects.
    EXPECT_EQ(call("objectcount"), 2);
}

TEST_F(Clipboard, MessagesReachTheOperations)
{
    load();
    std::vector<t_atom> v = atoms({"c"});
    t_atom rv;
    // The operations are reached as typed messages to the controller with box atoms; copying c
    // alone leaves one object on the clipboard.
    object_method_typed(c, S("copy"), 1, v.data(), &rv);
    EXPECT_EQ(call("objectcount"), 1);
    evnum_incr();
    t_atom flags;
    atom_setlong(&flags, 0);
    // A paste with flags 0 adds one box, and duplicating c adds another.
    object_method_typed(c, S("paste"), 1, &flags, &rv);
    EXPECT_EQ(nboxes(), 4);
    object_method_typed(c, S("duplicate"), 1, v.data(), &rv);
    EXPECT_EQ(nboxes(), 5);
    // After the copy the clipboard reports both text and JSON patch.
    EXPECT_EQ(jclipboard_datatypes(), CLIPBOARD_TEXT | CLIPBOARD_PATCH);
}

} // namespace

namespace {

TEST_F(Clipboard, UndoHistoryGoesOnTheClipboardThroughTheClass)
{
    load();
    std::vector<t_atom> v = atoms({"a"});
    // The cut leaves an undo step, and the clipboard is emptied so only copyjundo's output is
    // checked.
    jpatchercontroller_cutboxes(c, 1, v.data());
    g_text.clear();
    g_has = false;
    // The undo history goes on the clipboard as text that clipboard_text_todictionary parses into
    // a dictionary.
    object_method(c, S("copyjundo"));
    ASSERT_TRUE(g_has);
    t_dictionary *d = nullptr;
    ASSERT_EQ(clipboard_text_todictionary(g_text.data(), static_cast<long>(g_text.size()), &d), NOX_ERR_NONE);
    ASSERT_TRUE(d);
    object_free(d);
}

} // namespace

}  // namespace jclipboard_test
#undef M
