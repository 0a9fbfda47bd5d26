// Drag and drop onto a patcher: which actions a drag is offered (locked and unlocked views, other
// name spaces), hover and drop, and what each drop action makes, through the drag double of
// tests/support/model (its box makers go through the patcher's controller).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jbpatcher.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "tests/support/model/drag_double.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jpatcher_drag_test {

// Casts a plain function to the kernel's method type for class_addmethod.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

using Strings = std::vector<std::string>;
t_symbol *S(const char *s) { return gensym(s); }

// The dictionary text with the layout's blanks between tokens removed (blanks inside strings kept).
std::string compact(const std::string &json)
{
    std::string out;
    bool in_string = false;
    for (size_t i = 0; i < json.size(); i++) {
        char c = json[i];
        // Inside a string every character is kept, and a backslash also copies the character after
        // it, so an escaped quote does not end the string. For example, {"a": "b c"} becomes
        // {"a":"b c"}.
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < json.size())
                out += json[++i];
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// Low byte first: le16(0x1234) gives the bytes 0x34 then 0x12.
std::string le16(unsigned v) { return std::string{char(v & 255), char(v >> 8 & 255)}; }
// Two 16-bit halves, low half first, which makes a little-endian 32-bit value.
std::string le32(unsigned v) { return le16(v & 0xffff) + le16(v >> 16); }
// A WAVE file of 16-bit samples: channels, four frames of silence.
std::string wave(unsigned channels)
{
    // Sample bytes: 4 frames × channels × 2 bytes per sample, which is 16 for two channels.
    unsigned data = 4 * channels * 2;
    // The RIFF size is 36 + data (52 for two channels). The byte rate is 44100 × channels × 2 and
    // the block size is channels × 2, so 176400 and 4 for stereo.
    return "RIFF" + le32(36 + data) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(channels) + le32(44100) +
           le32(44100 * channels * 2) + le16(channels * 2) + le16(16) + "data" + le32(data) + std::string(data, '\0');
}

// A "nox" stand-in that records "openfile".
struct NoxSpy {
    t_object ob;
};
// Each "openfile" message received, as one string: symbol atoms by name, any other atom as "?",
// separated by single blanks.
std::vector<std::string> s_opened;
void *spy_openfile(NoxSpy *, t_symbol *, long argc, t_atom *argv)
{
    std::string s;
    for (long i = 0; i < argc; i++)
        s += std::string(i ? " " : "") + (atom_gettype(argv + i) == atomtype_sym ? atom_getsym(argv + i)->name : "?");
    s_opened.push_back(s);
    return nullptr;
}
t_noxclass *spy_class()
{
    // The class is created on the first call and kept in the static, so later tests reuse it
    // instead of registering it again.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("nox_testnoxspy", nullptr, nullptr, sizeof(NoxSpy), nullptr, 0);
        class_addmethod(c, M(spy_openfile), "openfile", atomtype_gimme, 0);
        // Registered in the nobox name space. The test later allocates an instance and binds it to
        // the symbol "nox" for the duration of one test.
        class_register(_sym_nobox, c);
    }
    return c;
}

// A class in a name space of its own, for patchers of another name space.
void other_space_class()
{
    // Skips the registration if an earlier test already made the class.
    if (class_findbyname(S("nox_testspace"), S("tone")))
        return;
    t_noxclass *c = class_new("tone", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_register(S("nox_testspace"), c);
}

// One box named "moduleinterface" at 30,40, sized 150×60. The bpatcher module test expects an
// offset of -30,-40, the negated origin of this box.
const char *kModule = R"({"patcher":{"openinpresentation":0,"boxes":[
 {"box":{"id":"obj-1","noxclass":"testuibox","varname":"moduleinterface","patching_rect":[30,40,150,60]}}]}})";
const char *kPlain = R"({"patcher":{"boxes":[{"box":{"id":"obj-1","noxclass":"testuibox","patching_rect":[5,5,20,20]}}]}})";
// A patcher whose only box is an embedded bpatcher with an empty inner patcher.
const char *kWithBpatcher = R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"bpatcher","embed":1,"patching_rect":[0,0,100,50],
  "patcher":{"boxes":[]}}}]}})";

// Each test gets an unlocked view on a new patcher that has a controller, drag services installed,
// and a scratch folder on the search path holding the files written in SetUp.
class PatcherDrag : public ScratchFolderTest {
protected:
    short folder = 0;
    // Value handed back by nox_test_searchpath_join; TearDown passes it to
    // nox_test_searchpath_leave.
    long slow = 0;
    t_jpatcher *p = nullptr;
    t_object *view = nullptr;
    // Every drag made through drag(), freed in TearDown.
    std::vector<TestDrag *> drags;

    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_patcherview_init();
        jinlet_initclass();
        joutlet_initclass();
        jbpatcher_initclass();
        nox_test_drag_install();
        ASSERT_TRUE(make_root("/tmp/nox-drag-XXXXXX"));
        // Putting the root on the search path lets drops find the files below by bare name.
        ASSERT_TRUE(nox_test_searchpath_join(root, &folder, &slow));
        write("mod.noxpat", kModule);
        write("plain.noxpat", kPlain);
        write("withbp.noxpat", kWithBpatcher);
        // The name contains a blank and the file has two channels; the buffer test expects the
        // count 2 and the quoted name.
        write("two words.wav", wave(2));
        p = nox_test_patcher_new();
        // The controller is required because drop actions make their boxes through it.
        ASSERT_TRUE(p && p->p_controller);
        view = nox_test_patcherview_new(p, 0);
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Drags are freed before the view and the patcher, and the drag services are removed only
        // after the patcher.
        for (TestDrag *d : drags)
            nox_test_drag_free(d);
        object_free(view);
        object_free(p);
        nox_test_drag_uninstall();
        nox_test_searchpath_leave(folder, slow);
        ScratchFolderTest::TearDown();
    }
    TestDrag *drag(std::vector<t_object *> items)
    {
        TestDrag *d = nox_test_drag_new(std::move(items));
        drags.push_back(d);
        return d;
    }
    TestDrag *drag1(const std::string &name, const char *roles)
    {
        return drag({nox_test_dragitem_new(name.c_str(), roles)});
    }
    static Strings methods(TestDrag *d)
    {
        Strings s;
        for (const DragAction &a : d->actions)
            s.push_back(a.message);
        return s;
    }
    static Strings texts(TestDrag *d)
    {
        Strings s;
        for (const DragAction &a : d->actions)
            s.push_back(a.text);
        return s;
    }
    long accepts(TestDrag *d, t_object *v)
    {
        // The patcher's "acceptsdrag" answers as a pointer-sized value; the tests read 1 as
        // accepted and 0 as refused.
        return reinterpret_cast<t_ptr_int>(object_method(p, S("acceptsdrag"), nox_test_drag_object(d), v));
    }
    // Sends a drop action by name for item 0 and answers the box it made.
    t_object *act(TestDrag *d, const char *action, t_symbol *message = nullptr, t_object *v = nullptr)
    {
        // The second argument is always null, and v falls back to the fixture's view. message is
        // passed only by the file-message cases, for example "read".
        return static_cast<t_object *>(
            object_method(p, S(action), nox_test_drag_object(d), nullptr, v ? v : view, message));
    }
    // The i-th dictionary made, compacted, or "" when the drag made fewer than i + 1.
    static std::string made(TestDrag *d, size_t i = 0) { return i < d->made.size() ? compact(d->made[i]) : ""; }
    std::string path_of(const char *name) const { return root + "/" + name; }
};

// ---- offering -----------------------------------------------------------------------------------------

struct OfferCase {
    const char *roles;
    long locked;
    bool attribute_item; // the item's object answers "getformat"
    long answer;
    Strings methods;
    Strings texts; // checked when given
};

TEST_F(PatcherDrag, RolesSelectTheirActionTables)
{
    // Each row gets a new view with its own lock state. In a locked view only the module roles are
    // offered ("patcher audiofile" locked answers 0), and an unlocked view refuses "module" alone.
    // An attribute item that answers "getformat" gets the dollar-argument and value actions; one
    // that does not gets only attrui and noargs.
    const OfferCase cases[] = {
        {"patcher module", 1, false, 1, {"drag_module"}, {"Insert the contents of a.noxpat in module mode"}},
        {"patchermodule", 1, false, 1, {"drag_patchermodule"}, {"Create a bpatcher with a.noxpat in module mode"}},
        {"patcher audiofile", 1, false, 0, {}, {}},
        {"audiofile", 0, false, 1, {"drag_audiofile_sfplay", "drag_audiofile_buffer", "drag_file_message"},
         {"Create an sfplay~ object with a.noxpat", "Create a buffer~ object with a.noxpat",
          "Create a message box with 'open a.noxpat'"}},
        {"helpfile", 0, false, 1,
         {"drag_patcher_abstraction", "drag_patcher_subpatcher", "drag_patcher_insert", "drag_patcher_bpatcher",
          "drag_patcher_open"}, {}},
        {"vectorimagefile", 0, false, 1, {"drag_image_fpic", "drag_image_embedded", "drag_file_message"}, {}},
        {"attribute", 0, true, 1, {"drag_attr_attrui", "drag_attr_dollarargs", "drag_attr_values"},
         {"Create an attrui object with this attribute", "Create a message box with this attribute",
          "Create a message box with this attribute's current values"}},
        {"attribute", 0, false, 1, {"drag_attr_attrui", "drag_attr_noargs"}, {}},
        {"message", 0, false, 1, {"drag_message"}, {"Create a message box with this message name"}},
        // The first role in the accepting order wins.
        {"color prototype", 0, false, 1, {"drag_prototype"}, {"Create a new instance of the a.noxpat prototype"}},
        {"color", 0, false, 1, {"drag_color_bg", "drag_color_editingbg"}, {}},
        {"clipping", 0, false, 1, {"drag_clipping_patcher", "drag_clipping_bpatcher"}, {}},
        {"module", 0, false, 0, {}, {}},
        {"nothingknown", 0, false, 0, {}, {}},
    };
    for (const OfferCase &c : cases) {
        SCOPED_TRACE(std::string(c.roles) + (c.locked ? " locked" : " unlocked"));
        // A separate view per case; it is freed at the end of the loop.
        t_object *v = nox_test_patcherview_new(p, c.locked);
        TestDrag *d = drag({c.attribute_item ? nox_test_attritem_new("a.noxpat", c.roles, "size", "$1", "", 0)
                                             : nox_test_dragitem_new("a.noxpat", c.roles)});
        EXPECT_EQ(accepts(d, v), c.answer);
        EXPECT_EQ(methods(d), c.methods);
        if (!c.texts.empty()) {
            EXPECT_EQ(texts(d), c.texts);
        }
        object_free(v);
    }
}

TEST_F(PatcherDrag, FileMessageActionsCarryTheirMessage)
{
    TestDrag *d = drag1("clip.mov", "moviefile");
    ASSERT_EQ(accepts(d, view), 1);
    ASSERT_EQ(d->actions.size(), 3u);
    // Of the three movie actions, only the last one (the file message) carries data: the selector
    // "read", with the patcher as receiver.
    EXPECT_EQ(d->actions[0].data, nullptr);
    EXPECT_EQ(d->actions[2].data, S("read"));
    EXPECT_EQ(d->actions[2].receiver, &p->p_ob);
}

TEST_F(PatcherDrag, WithoutAViewThePatchersLockDecides)
{
    // Patchers are always locked: with no view only the module roles are taken.
    TestDrag *d = drag1("a.wav", "audiofile");
    EXPECT_EQ(accepts(d, nullptr), 0);
    TestDrag *m = drag1("a.noxpat", "module");
    EXPECT_EQ(accepts(m, nullptr), 1);
    long flag = 1;
    // The flag is cleared only for an unlocked view; a locked view leaves it at 1.
    jpatcher_clearifunlocked(view, &flag);
    EXPECT_EQ(flag, 0);
    t_object *locked = nox_test_patcherview_new(p, 1);
    flag = 1;
    jpatcher_clearifunlocked(locked, &flag);
    EXPECT_EQ(flag, 1);
    object_free(locked);
}

TEST_F(PatcherDrag, AnEmbeddedPatcherBoxInALockedViewTakesModulesIntoItsPatcher)
{
    t_jpatcher *outer = nox_test_patcher_fromjson(kWithBpatcher);
    ASSERT_TRUE(outer);
    auto *box = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(outer));
    ASSERT_TRUE(box && object_classname(box) == S("bpatcher"));
    t_object *inner = jbpatcher_getpatcher(reinterpret_cast<t_jbpatcher *>(box));
    t_object *v = nox_test_patcherview_new(outer, 1);
    TestDrag *d = drag1("a.noxpat", "module");
    // The bpatcher box answers the drag itself. Its single module action is addressed to the inner
    // patcher rather than to the outer one.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(box, S("acceptsdrag"), nox_test_drag_object(d), v)), 1);
    ASSERT_EQ(methods(d), (Strings{"drag_module"}));
    EXPECT_EQ(d->actions[0].receiver, inner);
    TestDrag *audio = drag1("a.wav", "audiofile");
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(box, S("acceptsdrag"), nox_test_drag_object(audio), v)), 0);
    object_free(v);
    object_free(outer);
}

TEST_F(PatcherDrag, AnotherNameSpaceTakesOnlyObjectsOfItsClasses)
{
    other_space_class();
    // After the name-space change only "object" drags naming a class of that name space are taken;
    // a file role is refused.
    object_method(p, S("setclassnamespace"), S("nox_testspace"));
    TestDrag *known = drag1("tone", "object");
    EXPECT_EQ(accepts(known, view), 1);
    EXPECT_EQ(methods(known), (Strings{"drag_object_new"}));
    EXPECT_EQ(texts(known), (Strings{"Create a new instance of tone"}));
    EXPECT_EQ(accepts(drag1("nox_nosuchclass", "object"), view), 0);
    EXPECT_EQ(accepts(drag1("a.wav", "audiofile"), view), 0);
}

TEST_F(PatcherDrag, NothingIsOfferedWithoutTheDragServices)
{
    TestDrag *d = drag1("a.noxpat", "module");
    // Services are removed after the drag is made. They are reinstalled before the checks, so
    // TearDown's uninstall still has something to remove.
    nox_test_drag_uninstall();
    EXPECT_EQ(accepts(d, view), 0);
    EXPECT_EQ(act(d, "drag_message"), nullptr);
    object_method(p, S("dragenter"), nox_test_drag_object(d), view);
    nox_test_drag_install();
    EXPECT_TRUE(d->actions.empty());
    EXPECT_TRUE(d->made.empty());
}

// ---- hover and drop -----------------------------------------------------------------------------------

TEST_F(PatcherDrag, EnterAndExitTellTheViewTheDragIsActive)
{
    TestDrag *d = drag1("a.noxpat", "module");
    nox_test_view_take(view);
    object_method(p, S("dragenter"), nox_test_drag_object(d), view);
    object_method(p, S("dragmove"), nox_test_drag_object(d), view);
    object_method(p, S("dragexit"), nox_test_drag_object(d), view);
    // Entering reports dragactive 1, moving reports nothing, and leaving reports dragactive 0.
    EXPECT_EQ(nox_test_view_take(view), (Strings{"msg:dragactive 1", "msg:dragactive 0"}));
}

// The drop as the view sends it: (drag, view, source, x, y) with doubles.
void drop(t_jpatcher *p, TestDrag *d, t_object *v, double x, double y)
{
    // The drop method is fetched and called through its own function type, so x and y reach it as
    // doubles, as the view sends them.
    auto fn = reinterpret_cast<void *(*)(t_object *, t_object *, t_object *, void *, double, double)>(
        zgetfn(&p->p_ob, gensym("dragdrop")));
    ASSERT_TRUE(fn);
    fn(&p->p_ob, nox_test_drag_object(d), v, nullptr, x, y);
}

TEST_F(PatcherDrag, ThreeActionsShowTheMenuAndTheChosenOneRunsForEveryItem)
{
    TestDrag *d = drag({nox_test_dragitem_new("a.wav", "audiofile"), nox_test_dragitem_new("b.wav", "audiofile")});
    ASSERT_EQ(accepts(d, view), 1);
    // Three actions always show the menu. Choice 3 selects the file-message action, which then
    // runs once for each of the two items.
    d->optionkey = true; // the menu decides whatever the key
    d->menuchoice = 3;
    nox_test_view_take(view);
    drop(p, d, view, 10.5, 20.4);
    EXPECT_EQ(d->menushown, 1);
    EXPECT_EQ(d->menuitems.size(), 3u);
    // The drop point is rounded: 10.5 becomes 11 and 20.4 becomes 20.
    EXPECT_EQ(d->dropx, 11.);
    EXPECT_EQ(d->dropy, 20.);
    ASSERT_EQ(d->made.size(), 2u);
    EXPECT_EQ(made(d, 0), R"({"noxclass":"message","text":"open a.wav"})");
    EXPECT_EQ(made(d, 1), R"({"noxclass":"message","text":"open b.wav"})");
    EXPECT_EQ(nox_test_view_take(view).back(), "msg:dragactive 0");
}

TEST_F(PatcherDrag, ADismissedMenuRunsNothing)
{
    TestDrag *d = drag1("a.wav", "audiofile");
    ASSERT_EQ(accepts(d, view), 1);
    // Choice 0 means the menu was dismissed; nothing is run.
    d->menuchoice = 0;
    drop(p, d, view, 0, 0);
    EXPECT_EQ(d->menushown, 1);
    EXPECT_TRUE(d->made.empty());
}

TEST_F(PatcherDrag, TwoActionsTakeTheSecondWithTheOptionKey)
{
    // A colour drag is offered two actions. With the option key the second one (editing
    // background) runs without a menu, and the change is recorded as an undoable step.
    t_object *red = nox_test_dragitem_new("red", "color");
    nox_test_dragitem_setcolor(red, 1., 0., 0., 1.);
    TestDrag *d = drag({red});
    ASSERT_EQ(accepts(d, view), 1);
    t_jrgba before;
    ASSERT_EQ(object_attr_getcolor(p, S("editing_bgcolor"), &before), NOX_ERR_NONE);
    d->optionkey = true;
    drop(p, d, view, 0, 0);
    EXPECT_EQ(d->menushown, 0);
    t_jrgba c;
    ASSERT_EQ(object_attr_getcolor(p, S("editing_bgcolor"), &c), NOX_ERR_NONE);
    EXPECT_EQ(c.red, 1.);
    EXPECT_EQ(c.green, 0.);
    auto *ctl = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    EXPECT_TRUE(jpatchercontroller_canundo(ctl));
    jpatchercontroller_undo(ctl);
    ASSERT_EQ(object_attr_getcolor(p, S("editing_bgcolor"), &c), NOX_ERR_NONE);
    EXPECT_EQ(c.red, before.red);
    EXPECT_EQ(c.green, before.green);
}

// ---- what the actions make ----------------------------------------------------------------------------

struct MakeCase {
    const char *action;
    const char *name;
    const char *message;
    const char *json;
};

TEST_F(PatcherDrag, ActionsMakeTheirBoxes)
{
    // Each case drags one item with the role "file" and compares the dictionary made, compacted.
    // Names with blanks are quoted in some texts ("read", vst~) but left bare in others (the
    // abstraction "my patch").
    const MakeCase cases[] = {
        {"drag_message", "bang", nullptr, R"({"noxclass":"button"})"},
        {"drag_message", "int", nullptr, R"({"noxclass":"number","text":""})"},
        {"drag_message", "float", nullptr, R"({"noxclass":"flonum","text":""})"},
        {"drag_message", "list", nullptr, R"({"noxclass":"message","text":"$1 $2"})"},
        {"drag_message", "anything", nullptr, R"({"noxclass":"message","text":"$1 $2"})"},
        {"drag_message", "set", nullptr, R"({"noxclass":"message","text":"set"})"},
        {"drag_patcher_abstraction", "my patch", nullptr, R"({"noxclass":"newobj","text":"my patch"})"},
        {"drag_patcher_bpatcher", "my patch.noxpat", nullptr,
         R"({"noxclass":"bpatcher","embed":1,"name":"my patch.noxpat"})"},
        {"drag_clipping_bpatcher", "clip.noxpat", nullptr, R"({"noxclass":"bpatcher","embed":1,"name":"clip.noxpat"})"},
        {"drag_file_message", "my file.txt", "read", R"({"noxclass":"message","text":"read \"my file.txt\""})"},
        {"drag_patcher_pfft", "fft", nullptr, R"({"noxclass":"newobj","text":"pfft~ fft"})"},
        {"drag_patcher_poly", "voice", nullptr, R"({"noxclass":"newobj","text":"poly~ voice"})"},
        {"drag_audioplugin_vst", "a b", nullptr, R"({"noxclass":"newobj","text":"vst~ \"a b\""})"},
        {"drag_javascript_js", "x.js", nullptr, R"({"noxclass":"newobj","text":"js x.js"})"},
        {"drag_text_text", "t.txt", nullptr, R"({"noxclass":"newobj","text":"text t.txt"})"},
        {"drag_folder_folder", "dir", nullptr, R"({"noxclass":"newobj","text":"folder dir"})"},
        {"drag_movie_qtmovie", "m.mov", nullptr, R"({"noxclass":"newobj","text":"qvr.qt.movie @moviename m.mov"})"},
        {"drag_shader_slab", "s.jxs", nullptr, R"({"noxclass":"newobj","text":"qvr.gl.slab foo @file s.jxs"})"},
        {"drag_shader_shader", "s.jxs", nullptr,
         R"({"noxclass":"newobj","text":"qvr.gl.shader foo @name new_shader @file s.jxs"})"},
        {"drag_luxdsp", "g.lux", nullptr, R"({"noxclass":"newobj","text":"lux~ @lux g.lux"})"},
        {"drag_luxqvr", "g.lux", nullptr, R"({"noxclass":"newobj","text":"qvr.lux @lux g.lux"})"},
        {"drag_folder_umenu", "dir", nullptr, R"({"noxclass":"umenu","prefix":"dir","autopopulate":1,"depth":1})"},
        {"drag_webpage_jweb", "page.html", nullptr, R"({"noxclass":"jweb","url":"page.html"})"},
        {"drag_javascript_jsui", "ui.js", nullptr, R"({"noxclass":"jsui","filename":"ui.js"})"},
        {"drag_movie_imovie", "m.mov", nullptr, R"({"noxclass":"imovie","name":"m.mov"})"},
        {"drag_image_fpic", "p.png", nullptr, R"({"noxclass":"fpic","pic":"p.png"})"},
        {"drag_image_embedded", "p.png", nullptr, R"({"noxclass":"fpic","embed":1,"pic":"p.png"})"},
        {"drag_audiofile_sfplay", "a.wav", nullptr, R"({"noxclass":"newobj","text":"sfplay~ 2"})"},
    };
    for (const MakeCase &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.name);
        TestDrag *d = drag1(c.name, "file");
        t_object *box = act(d, c.action, c.message ? S(c.message) : nullptr);
        EXPECT_EQ(made(d), c.json);
        // The box comes from the controller; a placeholder stands in where the named class does
        // not exist.
        EXPECT_NE(box, nullptr); // made through the controller, a placeholder where the class is missing
    }
}

TEST_F(PatcherDrag, AnItemWithoutAnObjectMakesNothing)
{
    // A drag with no items: every action answers null and nothing is made.
    TestDrag *d = drag({});
    for (const char *a : {"drag_message", "drag_patcher_bpatcher", "drag_patcher_pfft", "drag_attr_attrui"})
        EXPECT_EQ(act(d, a), nullptr) << a;
    EXPECT_TRUE(d->made.empty());
}

TEST_F(PatcherDrag, BoxesAreMadeUndoablyAtTheDropPoint)
{
    TestDrag *d = drag1("bang", "message");
    // The drop point is set directly on the drag. The box is placed at it, and a single undo
    // removes the box again.
    d->dropx = 70;
    d->dropy = 90;
    auto *box = act(d, "drag_message");
    ASSERT_TRUE(box);
    t_rect r;
    ASSERT_EQ(jbox_get_rect_for_view(box, view, &r), NOX_ERR_NONE);
    EXPECT_EQ(r.x, 70.);
    EXPECT_EQ(r.y, 90.);
    auto *ctl = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(jpatcher_get_firstobject(p), nullptr);
}

TEST_F(PatcherDrag, AClassThatIsNoInterfaceClassBecomesAnObjectBoxWithItsNameForEditing)
{
    // "nox_nosuchclass" is not an interface class, so a "newobj" box is made and the view is told
    // to insert the class name as text. objects[i] is the object that came with events[i].
    TestDrag *d = drag1("nox_nosuchclass", "object");
    nox_test_view_take(view);
    t_object *box = act(d, "drag_object_new");
    ASSERT_TRUE(box);
    EXPECT_EQ(made(d), R"({"noxclass":"newobj"})");
    Strings events = nox_test_view_take(view);
    std::vector<t_object *> objects = nox_test_view_objects(view);
    bool found = false;
    for (size_t i = 0; i < events.size(); i++)
        if (events[i] == "msg:insertboxtext nox_nosuchclass") {
            found = true;
            EXPECT_EQ(objects[i], box);
        }
    EXPECT_TRUE(found);

    TestDrag *ui = drag1("testuibox", "object");
    EXPECT_TRUE(act(ui, "drag_object_new"));
    EXPECT_EQ(made(ui), R"({"noxclass":"testuibox"})");

    // Dragging "newobj" itself makes a box and ends with the view told to begin editing that box.
    TestDrag *nb = drag1("newobj", "object");
    nox_test_view_take(view);
    t_object *editing = act(nb, "drag_object_new");
    ASSERT_TRUE(editing);
    events = nox_test_view_take(view);
    objects = nox_test_view_objects(view);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "msg:begineditbox");
    EXPECT_EQ(objects.back(), editing);
}

TEST_F(PatcherDrag, BufferBoxesNameTheFileTwiceThenTheChannelCount)
{
    std::string full = path_of("two words.wav");
    TestDrag *d = drag1(full, "audiofile");
    ASSERT_TRUE(act(d, "drag_audiofile_buffer"));
    // The file is found and read as sound, so its channel count 2 follows the name, which is given
    // twice, and -1.
    EXPECT_EQ(made(d), R"({"noxclass":"newobj","text":"buffer~ \")" + full + R"(\" \")" + full + R"(\" -1 2"})");

    // When the file is missing, or is not a sound file (below), the text stops after -1 with no
    // channel count.
    TestDrag *missing = drag1("no such file.wav", "audiofile");
    ASSERT_TRUE(act(missing, "drag_audiofile_buffer"));
    EXPECT_EQ(made(missing), R"({"noxclass":"newobj","text":"buffer~ \"no such file.wav\" \"no such file.wav\" -1"})");

    write("not sound.wav", "this is no sound file");
    TestDrag *bad = drag1("not sound.wav", "audiofile");
    ASSERT_TRUE(act(bad, "drag_audiofile_buffer"));
    EXPECT_EQ(made(bad), R"({"noxclass":"newobj","text":"buffer~ \"not sound.wav\" \"not sound.wav\" -1"})");
}

TEST_F(PatcherDrag, AttributeActionsMakeMessageBoxesFromWhatTheItemAnswers)
{
    // A sendbox value of 1 puts "sendbox" first. The values action uses the item's name "bounds"
    // and its value text, and makes nothing when that text is empty.
    struct Case {
        const char *action;
        long sendbox;
        const char *value;
        const char *json; // "" when nothing is made
    } cases[] = {
        {"drag_attr_noargs", 0, "", R"({"noxclass":"message","text":"size"})"},
        {"drag_attr_noargs", 1, "", R"({"noxclass":"message","text":"sendbox size"})"},
        {"drag_attr_dollarargs", 0, "", R"({"noxclass":"message","text":"size $1 $2"})"},
        {"drag_attr_dollarargs", 1, "", R"({"noxclass":"message","text":"sendbox size $1 $2"})"},
        {"drag_attr_values", 0, "3 4", R"({"noxclass":"message","text":"bounds 3 4"})"},
        {"drag_attr_values", 1, "3 4", R"({"noxclass":"message","text":"sendbox bounds 3 4"})"},
        {"drag_attr_values", 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.sendbox) + " " + c.value);
        TestDrag *d = drag({nox_test_attritem_new("bounds", "attribute", "size", "$1 $2", c.value, c.sendbox)});
        act(d, c.action);
        EXPECT_EQ(made(d), c.json);
    }
    TestDrag *ui = drag({nox_test_attritem_new("bounds", "attribute", "size", "$1", "", 0)});
    t_object *box = act(ui, "drag_attr_attrui");
    ASSERT_TRUE(box);
    EXPECT_EQ(made(ui), R"({"noxclass":"newobj","text":"attrui"})");
}

TEST_F(PatcherDrag, DollarArgumentsStopAtSixteen)
{
    // Twenty dollar arguments, $1 to $20, each followed by a blank.
    std::string many;
    for (int i = 1; i <= 20; i++)
        many += "$" + std::to_string(i) + " ";
    TestDrag *d = drag({nox_test_attritem_new("a", "attribute", "m", many.c_str(), "", 0)});
    act(d, "drag_attr_dollarargs");
    // Only the first sixteen are kept: "$16" is directly followed by the closing quote and "$17"
    // never appears.
    EXPECT_NE(made(d).find("$16\""), std::string::npos);
    EXPECT_EQ(made(d).find("$17"), std::string::npos);
}

TEST_F(PatcherDrag, OpeningAFileSendsNoxOpenfileWithAUniqueName)
{
    spy_class();
    t_object *spy = static_cast<t_object *>(object_alloc(spy_class()));
    // The spy replaces what "nox" names during the two opens; the previous object is put back
    // before the spy is freed.
    t_object *was = S("nox")->thing;
    S("nox")->thing = spy;
    s_opened.clear();
    TestDrag *d = drag1("my patch.noxpat", "patcher");
    act(d, "drag_patcher_open");
    act(d, "drag_clipping_open");
    S("nox")->thing = was;
    object_free(spy);
    ASSERT_EQ(s_opened.size(), 2u);
    EXPECT_EQ(s_opened[0].substr(s_opened[0].find(' ') + 1), "my patch.noxpat");
    // Both opens pass the file name after the first word, and that first word differs between the
    // two messages.
    EXPECT_NE(s_opened[0].substr(0, s_opened[0].find(' ')), s_opened[1].substr(0, s_opened[1].find(' ')));
}

TEST_F(PatcherDrag, ABpatcherModuleIsSizedToItsModuleInterface)
{
    struct Case {
        const char *file;
        t_rect want;
        double ox, oy;
    } cases[] = {
        {"mod.noxpat", {0, 0, 162, 96}, -30, -40},
        {"plain.noxpat", {0, 0, 212, 136}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TestDrag *d = drag1(c.file, "patchermodule");
        t_object *box = act(d, "drag_patchermodule");
        ASSERT_TRUE(box);
        EXPECT_EQ(made(d), std::string(R"({"noxclass":"bpatcher","embed":1,"modulemode":1,"name":")") + c.file + "\"}");
        t_rect r;
        ASSERT_EQ(jbox_get_rect_for_view(box, view, &r), NOX_ERR_NONE);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
        // The offset is preset to 1, so a read that fails to assign it is caught by the checks
        // below.
        double off[2] = {1, 1};
        long n = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(box, S("offset"), &n, &av), NOX_ERR_NONE);
        ASSERT_EQ(n, 2);
        off[0] = atom_getfloat(av);
        off[1] = atom_getfloat(av + 1);
        sysmem_freeptr(av);
        EXPECT_EQ(off[0], c.ox);
        EXPECT_EQ(off[1], c.oy);
    }
}

TEST_F(PatcherDrag, AModuleDropPastesTheFileAndGrowsItsBpatcher)
{
    // The file's last box is a bpatcher. The drop answers it, placed at 40,50 with a size of
    // 112×86 and module mode on, under one undo step named "drag".
    TestDrag *d = drag1("withbp.noxpat", "module");
    d->dropx = 40;
    d->dropy = 50;
    t_object *box = act(d, "drag_module");
    ASSERT_TRUE(box);
    EXPECT_EQ(box, jpatcher_get_lastobject(p));
    EXPECT_EQ(object_attr_getlong(box, S("modulemode")), 1);
    t_rect r;
    ASSERT_EQ(jbox_get_rect_for_view(box, view, &r), NOX_ERR_NONE);
    EXPECT_EQ(r.width, 112.);
    EXPECT_EQ(r.height, 86.);
    EXPECT_EQ(r.x, 40.);
    EXPECT_EQ(r.y, 50.);
    auto *ctl = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    EXPECT_STREQ(jpatchercontroller_topundoname(ctl), "drag");
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(jpatcher_get_firstobject(p), nullptr);

    // A file whose last box is no bpatcher is pasted as it is.
    TestDrag *plain = drag1("plain.noxpat", "module");
    // A file whose last box is not a bpatcher is pasted unchanged; the action answers null, and
    // the pasted box keeps its width of 20.
    EXPECT_EQ(act(plain, "drag_module"), nullptr);
    ASSERT_TRUE(jpatcher_get_lastobject(p));
    ASSERT_EQ(jbox_get_rect_for_view(jpatcher_get_lastobject(p), view, &r), NOX_ERR_NONE);
    EXPECT_EQ(r.width, 20.);
}

TEST_F(PatcherDrag, InsertingAndSubpatchersPasteTheFile)
{
    TestDrag *d = drag1("plain.noxpat", "patcher");
    d->dropx = 100;
    d->dropy = 120;
    // Inserting pastes the file's boxes so that the box lands at the drop point, 100,120.
    act(d, "drag_patcher_insert");
    t_object *pasted = jpatcher_get_lastobject(p);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(object_classname(pasted), S("testuibox"));
    t_rect r;
    ASSERT_EQ(jbox_get_rect_for_view(pasted, view, &r), NOX_ERR_NONE);
    EXPECT_EQ(r.x, 100.);
    EXPECT_EQ(r.y, 120.);

    TestDrag *s = drag1("plain.noxpat", "patcher");
    // A subpatcher drop makes a "p" box named after the file, and its subpatcher holds the file's
    // box.
    t_object *box = act(s, "drag_patcher_subpatcher");
    ASSERT_TRUE(box);
    EXPECT_EQ(made(s), R"({"noxclass":"newobj","text":"p plain.noxpat"})");
    long index = 0;
    auto *sub = reinterpret_cast<t_jpatcher *>(object_subpatcher(box, &index, nullptr));
    ASSERT_TRUE(sub && jpatcher_is_patcher(sub));
    ASSERT_TRUE(jpatcher_get_firstobject(sub));
    EXPECT_EQ(object_classname(jpatcher_get_firstobject(sub)), S("testuibox"));
}

TEST_F(PatcherDrag, APrototypeDropMakesItsFirstBoxNamedAfterIt)
{
    // Two prototypes for "testuibox": "wide" in the boxes-list form and "flat" as a single box.
    // prototype_init5 reads the folders set just before it.
    std::string folder = root + "/protos";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/testuibox").c_str(), 0755);
    write("protos/testuibox/wide.noxproto",
          R"({"boxes":[{"box":{"noxclass":"testuibox","patching_rect":[0,0,80,30]}}]})");
    write("protos/testuibox/flat.noxproto", R"({"box":{"noxclass":"testuibox"}})");
    const char *folders[] = {folder.c_str()};
    prototype_setfolders(folders, 1);
    prototype_init5();
    TestDrag *d = drag1(path_of("wide.noxproto"), "prototype");
    ASSERT_TRUE(act(d, "drag_prototype"));
    // The "wide" prototype's first box is made with "prototypename" set to the file name minus its
    // extension.
    EXPECT_EQ(made(d), R"({"noxclass":"testuibox","patching_rect":[0,0,80,30],"prototypename":"wide"})");
    TestDrag *flat = drag1("flat", "prototype");
    // "flat" (the single-box form) and "none" (no such prototype) make nothing and answer null.
    EXPECT_EQ(act(flat, "drag_prototype"), nullptr);
    TestDrag *none = drag1("none", "prototype");
    EXPECT_EQ(act(none, "drag_prototype"), nullptr);
    EXPECT_TRUE(flat->made.empty() && none->made.empty());
    // These arguments clear the prototype folders set above.
    prototype_setfolders(nullptr, -1);
}

TEST_F(PatcherDrag, AColourWithoutAValueSetsNothing)
{
    TestDrag *d = drag1("nocolour", "color");
    // The dragged colour item has no colour value set, so no colour is applied and no undo step is
    // recorded.
    act(d, "drag_color_bg");
    auto *ctl = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    EXPECT_FALSE(jpatchercontroller_canundo(ctl));
}

} // namespace

}  // namespace jpatcher_drag_test
#undef M
