// The font panel, driven the way the platform font window drives it: by setting nox's
// fontpanelfont* attributes. The platform window is a recording stand-in; no display is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/formats/dictionary_io.h"
#include "core/graphics/graphics_nox.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/nox.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "jpatcherlib/components/objectlist.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/tests/colourselector_test_fixture.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/ui/textfield.h"
#include "system/cocoa_panels.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace fontpanel_test {

// M wraps a plain function as a method pointer for class_addmethod; it is undefined at the end of
// the file so the short name stays local to these tests.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// S interns a C string as a symbol, and the tests compare the result by pointer, as in
// EXPECT_EQ(a->fontname, S("Courier")), so the same text must give the same symbol.
t_symbol *S(const char *s) { return gensym(s); }

// ---- the platform window stand-in ----

struct Selection {
    // One Selection records one call of the window's fontpanel_select. mixed is a bit set: the
    // tests expect 0 when the targets agree and 1 | 2 | 4 when name, size and face all differ.
    std::string name;
    double size;
    t_jrgba colour;
    long mixed;
};
// g_selections gets one entry per select call. SetUp clears it, and tests clear it again before a
// step, so size checks count only calls made by that step.
std::vector<Selection> g_selections;
// g_shows keeps every flag passed to fontpanel_show, in order, so QuittingHidesTheWindow can
// compare the exact sequence.
std::vector<long> g_shows;
bool g_visible = false;

// install_window fills a value-initialised function table, leaving unset entries null, and hands
// it to cocoa_panels_setfns. The lambdas capture nothing, so they convert to function pointers and
// record into the globals above.
void install_window()
{
    t_cocoa_panelfns fns{};
    // Every font name is reported as existing, so results do not depend on the fonts installed on
    // the machine.
    fns.fontexists = [](const char *) -> long { return 1; };
    fns.fontpanel_show = [](long flag) {
        g_shows.push_back(flag);
        g_visible = flag != 0;
    };
    fns.fontpanel_isvisible = []() -> long { return g_visible ? 1 : 0; };
    fns.fontpanel_select = [](const char *name, double size, const t_jrgba *c, long multiple) {
        // A null name is recorded as an empty string and a null colour as a zeroed t_jrgba, so the
        // recorder never dereferences null.
        g_selections.push_back({name ? name : "", size, c ? *c : t_jrgba{}, multiple});
    };
    cocoa_panels_setfns(&fns);
}

// ---- targets that are not boxes: font attributes and a count of "fontinfochanged" ----

struct Plain {
    t_object ob;
    t_symbol *fontname;
    long fontface;
    double fontsize;
    double textcolor[4];
    // attr_offset_array_new takes the count's offset before the array's, and holds at most 4
    // values. The panel reads textcolorcount to tell whether a target has a colour at all.
    long textcolorcount;
    // changed counts fontinfochanged messages. After name, face, size and colour are each set
    // through the panel, it reaches 4.
    long changed;
};
// s_plain is built on the first plain_new call and reused by every later Plain in every test.
t_noxclass *s_plain = nullptr;

// The panel sends this after setting a non-box target's attributes directly; it only counts.
void *plain_fontinfochanged(Plain *x) { ++x->changed; return nullptr; }

Plain *plain_new(const char *name, double size, long face = 0)
{
    if (!s_plain) {
        // No constructor or free function is given. sizeof(Plain) lets object_alloc make room for
        // the fields behind the t_object header.
        t_noxclass *c = class_new("fontpaneltestplain", nullptr, nullptr, sizeof(Plain), nullptr, 0);
        class_addattr(c, attr_offset_new("fontname", _sym_symbol, 0, nullptr, nullptr, offsetof(Plain, fontname)));
        class_addattr(c, attr_offset_new("fontface", _sym_long, 0, nullptr, nullptr, offsetof(Plain, fontface)));
        class_addattr(c, attr_offset_new("fontsize", _sym_float64, 0, nullptr, nullptr, offsetof(Plain, fontsize)));
        class_addattr(c, attr_offset_array_new("textcolor", _sym_float64, 4, 0, nullptr, nullptr,
                                               offsetof(Plain, textcolorcount), offsetof(Plain, textcolor)));
        class_addmethod(c, M(plain_fontinfochanged), "fontinfochanged", atomtype_private, 0);
        class_register(_sym_nobox, c);
        s_plain = c;
    }
    // The fields are written directly, not through attribute setters, so no fontinfochanged is
    // sent while the object is built.
    auto *x = static_cast<Plain *>(object_alloc(s_plain));
    x->fontname = S(name);
    x->fontsize = size;
    x->fontface = face;
    return x;
}

// ---- a font panel client window, and an inspector stand-in ----

t_noxclass *s_client = nullptr;
// client_class takes its methods and attributes from fontpanel_clientwindow_initclass. The client
// test shows the result: fonttarget returns the window itself, fontpanel_isclientwindow is 1, and
// showfontpanel and hidefontpanel both answer.
t_noxclass *client_class()
{
    if (!s_client) {
        s_client = class_new("fontpaneltestclient", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        fontpanel_clientwindow_initclass(s_client, 0);
        class_register(_sym_nobox, s_client);
    }
    return s_client;
}

// A window whose "getassoc" is the object in `assoc`; an inspector whose owner says whether it
// inspects the panel's targets.
struct Window {
    t_object ob;
    // assoc is returned by getassoc; the panel asks the active window for it to find the view to
    // watch.
    t_object *assoc;
};
struct Inspector {
    t_object ob;
    t_object *owner;
    // match is returned from matchinspectees. With 1 the panel keeps its current view; with 0 its
    // view becomes null while the targets stay.
    long match;
};
t_noxclass *s_window = nullptr, *s_inspector = nullptr;

void *window_getassoc(Window *x) { return x->assoc; }
// The inspectee arguments are ignored. The long is cast to a pointer, so a nonzero match comes
// back as a non-null result.
void *inspector_matchinspectees(Inspector *x, void *, t_atom *) { return reinterpret_cast<void *>(x->match); }

// The window and inspector classes are built together, once, guarded by s_window.
void stand_in_classes()
{
    if (s_window)
        return;
    s_window = class_new("fontpaneltestwindow", nullptr, nullptr, sizeof(Window), nullptr, 0);
    class_addmethod(s_window, M(window_getassoc), "getassoc", atomtype_private, 0);
    class_register(_sym_nobox, s_window);
    s_inspector = class_new("fontpaneltestinspector", nullptr, nullptr, sizeof(Inspector), nullptr, 0);
    class_addmethod(s_inspector, M(inspector_matchinspectees), "matchinspectees", atomtype_private, 0);
    // The owner attribute lets the panel find the inspector that answers matchinspectees. The
    // tests point it at the inspector itself.
    class_addattr(s_inspector, attr_offset_new("owner", _sym_object, 0, nullptr, nullptr, offsetof(Inspector, owner)));
    class_register(_sym_nobox, s_inspector);
}

// keys returns a dictionary's keys in insertion order. A null dictionary or a failed
// dictionary_getkeys_ordered gives an empty vector; otherwise the key array is released with
// dictionary_freekeys.
std::vector<std::string> keys(t_dictionary *d)
{
    std::vector<std::string> out;
    long n = 0;
    t_symbol **k = nullptr;
    if (d && dictionary_getkeys_ordered(d, &n, &k) == NOX_ERR_NONE) {
        for (long i = 0; i < n; i++)
            out.push_back(k[i]->name);
        dictionary_freekeys(d, n, k);
    }
    return out;
}

// box builds JSON for one testtextbox. std::to_string(10.0) gives "10.000000", which is still a
// valid JSON number, so box("a", 10) carries "fontsize":10.000000.
std::string box(const char *id, double size, const char *font = "Arial")
{
    return std::string(R"({"box":{"noxclass":"testtextbox","id":")") + id +
           R"(","patching_rect":[10,10,50,20],"fontname":")" + font + R"(","fontsize":)" + std::to_string(size) +
           "}}";
}

class FontPanelTest : public SwatchesTest {
protected:
    void SetUp() override
    {
        SwatchesTest::SetUp();
        nox_test_boot_patcher();
        nox_test_patcherview_init();
        textfield_initclass();
        nox_test_patcher_classes_init();
        stand_in_classes();
        install_window();
        g_selections.clear();
        g_shows.clear();
        g_visible = false;
        fontpanel_reset_internal();
        nox_setfavoritefonthook(fontpanel_addfavorite);
    }
    // TearDown undoes SetUp in reverse: it resets the panel, removes the hook and the window
    // table, then lets the base fixture reset swatches and delete the scratch folder.
    void TearDown() override
    {
        fontpanel_reset_internal();
        nox_setfavoritefonthook(nullptr);
        cocoa_panels_setfns(nullptr);
        SwatchesTest::TearDown();
    }
    static t_object *nox() { return nox_get(); }
    // choose sets nox's fontpanelfontname the way the platform window would. The panel adds the
    // name to the recent list and applies it to each target.
    static void choose(const char *font) { object_attr_setsym(nox(), S("fontpanelfontname"), S(font)); }
    static void choose_size(double size) { object_attr_setfloat(nox(), S("fontpanelfontsize"), size); }
    // Null entries are passed through as object atoms, so tests can check that the panel skips
    // them.
    static void targets(t_fontpanel *x, std::vector<t_object *> objects)
    {
        std::vector<t_atom> av(objects.size());
        for (size_t i = 0; i < objects.size(); i++)
            atom_setobj(&av[i], objects[i]);
        fontpanel_settarget(x, static_cast<long>(av.size()), av.data());
    }
    // set_fonttarget sets a view's fonttarget attribute, which is how a view announces its
    // selection to a panel that watches it.
    static void set_fonttarget(t_object *view, std::vector<t_object *> objects)
    {
        std::vector<t_atom> av(objects.size());
        for (size_t i = 0; i < objects.size(); i++)
            atom_setobj(&av[i], objects[i]);
        object_attr_setvalueof(view, S("fonttarget"), static_cast<long>(av.size()), av.data());
    }
    // current copies the panel's target array as it stands, including null slots left by freed
    // targets.
    static std::vector<t_object *> current(t_fontpanel *x) { return {x->targets, x->targets + x->count}; }
    // view_of creates a patcherview for p by passing the patcher as the single object atom of
    // object_new_typed.
    static t_object *view_of(t_jpatcher *p)
    {
        t_atom a;
        atom_setobj(&a, p);
        return static_cast<t_object *>(object_new_typed(_sym_nobox, S("patcherview"), 1, &a));
    }
};

// ---- the lists -------------------------------------------------------------------------------------

TEST_F(FontPanelTest, ListsKeepEachNameOnceAndAreWrittenAtShutDown)
{
    std::string dir;
    prefs(&dir);
    t_fontpanel *x = fontpanel_getinstance();
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(keys(fontpanel_getrecent()).empty()); // no file: an empty list

    choose("Arial");
    // A second Arial adds no key, and first-choice order is kept: Arial, then Courier.
    choose("Arial");
    choose("Courier");
    EXPECT_EQ(keys(fontpanel_getrecent()), (std::vector<std::string>{"Arial", "Courier"}));

    t_atom a;
    // The duplicate X and the empty name are not kept, leaving only X.
    for (const char *f : {"X", "X", ""}) {
        atom_setsym(&a, S(f));
        object_method_typed(nox(), S("favoritefont"), 1, &a, nullptr);
    }
    EXPECT_EQ(keys(fontpanel_getfavorites()), (std::vector<std::string>{"X"}));

    fontpanel_shutdown();
    t_dictionary *recent = nullptr, *favorites = nullptr;
    // fontpanel_shutdown wrote both lists, and they are read back from the folder id that prefs()
    // returns.
    ASSERT_EQ(dictionary_read(FONTPANEL_RECENT_FILENAME, prefs(), &recent), NOX_ERR_NONE);
    ASSERT_EQ(dictionary_read(FONTPANEL_FAVORITES_FILENAME, prefs(), &favorites), NOX_ERR_NONE);
    EXPECT_EQ(keys(recent), (std::vector<std::string>{"Arial", "Courier"}));
    EXPECT_EQ(keys(favorites), (std::vector<std::string>{"X"}));
    t_symbol *value = nullptr;
    EXPECT_EQ(dictionary_getsym(recent, S("Arial"), &value), NOX_ERR_NONE);
    // Each name is a key whose value is _sym_nothing; the list is carried by the keys alone.
    EXPECT_EQ(value, _sym_nothing);
    object_free(recent);
    object_free(favorites);

    // A new panel reads them back; an unchanged list is still written.
    fontpanel_reset_internal();
    // After the reset, a new panel loads the recent list back from the file.
    EXPECT_EQ(keys(fontpanel_getrecent()), (std::vector<std::string>{"Arial", "Courier"}));
    // The favourites file is deleted, so its existence after the next shutdown proves an unchanged
    // list is still written.
    std::remove((dir + "/" FONTPANEL_FAVORITES_FILENAME).c_str());
    fontpanel_shutdown();
    EXPECT_TRUE(exists(dir + "/" FONTPANEL_FAVORITES_FILENAME));
}

TEST_F(FontPanelTest, WithoutAPreferencesFolderNothingIsReadOrWritten)
{
    // XDG_CONFIG_HOME points at a regular file, so no preferences folder can be made beneath it.
    const std::string blocker = root + "/blocked";
    writeFile(blocker, "x");
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    preferences_testforget();
    fontpanel_getinstance();
    choose("Arial");
    EXPECT_EQ(keys(fontpanel_getrecent()), (std::vector<std::string>{"Arial"}));
    fontpanel_shutdown(); // must neither crash nor write anywhere
    // The blocker's content is unchanged, so shutdown wrote nothing over it.
    EXPECT_EQ(readFile(blocker), "x");
}

// ---- targets -----------------------------------------------------------------------------------------

TEST_F(FontPanelTest, BoxTargetsChangeInOneUndoableEdit)
{
    std::string json = R"({"patcher":{"rect":[0,0,400,300],"boxes":[)" + box("a", 10) + "," + box("b", 10) + "," +
                       box("c", 12) + "]}}";
    t_jpatcher *p = nox_test_patcher_fromjson(json.c_str());
    ASSERT_NE(p, nullptr);
    auto *c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    ASSERT_NE(c, nullptr);
    std::vector<t_object *> boxes;
    for (auto *b = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(p)); b; b = jbox_get_nextobject(b))
        boxes.push_back(&b->b_ob);
    ASSERT_EQ(boxes.size(), 3u);
    // The patcher's object order need not match the JSON order, so the sizes are sorted for the
    // check, while before keeps each box's own size for the undo check.
    std::vector<double> before;
    for (t_object *b : boxes)
        before.push_back(object_attr_getfloat(b, S("fontsize")));
    std::vector<double> sorted = before;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<double>{10, 10, 12}));
    t_fontpanel *x = fontpanel_getinstance();
    targets(x, boxes);

    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
    // Only the two boxes at 10 actually change, since c is already 12, yet all of it is one undo
    // step.
    choose_size(12);
    for (t_object *b : boxes)
        EXPECT_EQ(object_attr_getfloat(b, S("fontsize")), 12);
    EXPECT_EQ(jpatchercontroller_canundo(c), 1);
    // The serial number of the top undo step shows whether a later call added a step.
    t_atom_long serial = jpatchercontroller_topserialnumber(c);

    // Every target already has the value: no edit.
    choose_size(12);
    EXPECT_EQ(jpatchercontroller_topserialnumber(c), serial);

    // One undo puts both changed boxes back.
    EXPECT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
    for (size_t i = 0; i < boxes.size(); i++)
        EXPECT_EQ(object_attr_getfloat(boxes[i], S("fontsize")), before[i]) << i;
    // A single undo empties the stack, proving that the change was one edit.
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
    // The targets are cleared before the patcher, and its boxes, are freed.
    fontpanel_settarget(x, 0, nullptr);
    object_free(p);
}

TEST_F(FontPanelTest, OtherTargetsAreSetDirectlyAndTold)
{
    Plain *a = plain_new("Arial", 10), *b = plain_new("Arial", 12);
    t_fontpanel *x = fontpanel_getinstance();
    targets(x, {&a->ob, nullptr, &b->ob});

    choose("Courier");
    EXPECT_EQ(a->fontname, S("Courier"));
    EXPECT_EQ(b->fontname, S("Courier"));
    EXPECT_EQ(a->changed, 1);
    EXPECT_EQ(b->changed, 1);

    // Face 2 is the second attribute set on a, after the name; size and colour follow, bringing
    // changed to 4.
    object_attr_setlong(nox(), S("fontpanelfontface"), 2);
    EXPECT_EQ(a->fontface, 2);
    choose_size(14);
    EXPECT_EQ(b->fontsize, 14);
    double grey[4] = {0.5, 0.5, 0.5, 1};
    object_attr_setdouble_array(nox(), S("fontpanelfontcolor"), 4, grey);
    EXPECT_EQ(a->textcolorcount, 4);
    EXPECT_EQ(a->textcolor[0], 0.5);
    EXPECT_EQ(a->changed, 4);

    // A target freed while listed leaves the list; the others still change.
    object_free(b);
    // The freed target's slot becomes null instead of being removed, so the list keeps its length
    // of 3.
    EXPECT_EQ(current(x), (std::vector<t_object *>{&a->ob, nullptr, nullptr}));
    choose("Arial");
    EXPECT_EQ(a->fontname, S("Arial"));
    fontpanel_settarget(x, 0, nullptr);
    object_free(a);
}

// ---- watching a view ---------------------------------------------------------------------------------

TEST_F(FontPanelTest, TheWatchedViewsSelectionDecidesTheTargets)
{
    Plain *a = plain_new("Arial", 10), *b = plain_new("Arial", 12), *c = plain_new("Arial", 14);
    t_jpatcher *p = nox_test_patcher_new();
    t_object *view = view_of(p);
    ASSERT_NE(view, nullptr);
    set_fonttarget(view, {&a->ob, &b->ob});
    t_fontpanel *x = fontpanel_getinstance();

    // The active window's associated view is watched.
    auto *w = static_cast<Window *>(object_alloc(s_window));
    w->assoc = view;
    object_attr_setobj(nox(), S("activewindow"), &w->ob);
    EXPECT_EQ(x->view, view);
    EXPECT_EQ(current(x), (std::vector<t_object *>{&a->ob, &b->ob}));

    set_fonttarget(view, {&c->ob});
    EXPECT_EQ(current(x), (std::vector<t_object *>{&c->ob}));

    // During a drag the selection is read only at its end.
    object_notify(view, S("startdrag"), nullptr);
    set_fonttarget(view, {&a->ob});
    EXPECT_EQ(current(x), (std::vector<t_object *>{&c->ob}));
    object_notify(view, S("enddrag"), nullptr);
    EXPECT_EQ(current(x), (std::vector<t_object *>{&a->ob}));

    // An inspector of the same objects keeps them; one of other objects is not watched, and the
    // targets stay.
    auto *inspector = static_cast<Inspector *>(object_alloc(s_inspector));
    inspector->owner = &inspector->ob;
    inspector->match = 1;
    auto *w2 = static_cast<Window *>(object_alloc(s_window));
    w2->assoc = &inspector->ob;
    object_attr_setobj(nox(), S("activewindow"), &w2->ob);
    EXPECT_EQ(x->view, view);
    EXPECT_EQ(current(x), (std::vector<t_object *>{&a->ob}));
    inspector->match = 0;
    auto *w3 = static_cast<Window *>(object_alloc(s_window));
    w3->assoc = &inspector->ob;
    object_attr_setobj(nox(), S("activewindow"), &w3->ob);
    EXPECT_EQ(x->view, nullptr);
    EXPECT_EQ(current(x), (std::vector<t_object *>{&a->ob}));

    // A plain object never becomes the watched view.
    fontpanel_setview(x, &a->ob, 1);
    EXPECT_EQ(x->view, nullptr);
    EXPECT_EQ(current(x), (std::vector<t_object *>{&a->ob}));

    // The watched view going away empties the targets.
    fontpanel_setview(x, view, 1);
    EXPECT_EQ(x->view, view);
    // Freeing the watched view clears both the view and the targets.
    object_free(view);
    EXPECT_EQ(x->view, nullptr);
    EXPECT_TRUE(current(x).empty());

    object_attr_setobj(nox(), S("activewindow"), nullptr);
    EXPECT_TRUE(current(x).empty()); // no window: no view and no targets
    for (t_object *o : {&w->ob, &w2->ob, &w3->ob, &inspector->ob, &a->ob, &b->ob, &c->ob})
        object_free(o);
    object_free(p);
}

TEST_F(FontPanelTest, TheInspectorControllerOfTheSameBoxesKeepsTheTargets)
{
    jinspector_initclass();
    Plain *a = plain_new("Arial", 10), *b = plain_new("Arial", 12);
    t_jpatcher *p = nox_test_patcher_new(), *ip = nox_test_patcher_new();
    t_object *view = view_of(p), *inspectorview = view_of(ip);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(inspectorview, nullptr);
    set_fonttarget(view, {&a->ob, &b->ob});
    t_fontpanel *x = fontpanel_getinstance();
    auto *w = static_cast<Window *>(object_alloc(s_window));
    w->assoc = view;
    object_attr_setobj(nox(), S("activewindow"), &w->ob);
    ASSERT_EQ(x->view, view);

    // the inspector window's view belongs to a controller showing the same two objects
    t_inspectorcontroller *ctl = inspectorcontroller_new();
    ASSERT_NE(ctl, nullptr);
    // The controller lists the same objects in the other order, and the panel still counts it as
    // inspecting its targets.
    t_object *shown[2] = {&b->ob, &a->ob};
    ctl->objects = objectlist_new(2, shown);
    object_attr_setobj(inspectorview, S("owner"), &ctl->ob);
    auto *w2 = static_cast<Window *>(object_alloc(s_window));
    w2->assoc = inspectorview;
    object_attr_setobj(nox(), S("activewindow"), &w2->ob);
    EXPECT_EQ(x->view, view);
    EXPECT_EQ(current(x), (std::vector<t_object *>{&a->ob, &b->ob}));

    // showing other objects: the panel leaves the patcher's view and its targets go
    object_free(ctl->objects);
    t_object *other[1] = {&a->ob};
    ctl->objects = objectlist_new(1, other);
    // Switching away and back makes the panel check the inspector window again, now against the
    // one-object list.
    object_attr_setobj(nox(), S("activewindow"), &w->ob);
    object_attr_setobj(nox(), S("activewindow"), &w2->ob);
    EXPECT_NE(x->view, view);
    EXPECT_NE(current(x), (std::vector<t_object *>{&a->ob, &b->ob}));

    object_attr_setobj(nox(), S("activewindow"), nullptr);
    // The owner is cleared before the controller is freed.
    object_attr_setobj(inspectorview, S("owner"), nullptr);
    object_free(ctl);
    for (t_object *o : {&w->ob, &w2->ob, &a->ob, &b->ob})
        object_free(o);
    object_free(view);
    object_free(inspectorview);
    object_free(p);
    object_free(ip);
}

TEST_F(FontPanelTest, QuittingHidesTheWindow)
{
    fontpanel_getinstance();
    g_visible = true;
    // Setting quitting hides a visible window once with flag 0; setting it back to 0 sends nothing
    // more.
    object_attr_setchar(nox(), S("quitting"), 1);
    EXPECT_EQ(g_shows, (std::vector<long>{0}));
    object_attr_setchar(nox(), S("quitting"), 0);
    EXPECT_EQ(g_shows.size(), 1u);
}

// ---- the platform window -------------------------------------------------------------------------------

TEST_F(FontPanelTest, ThePlatformWindowShowsTheFirstTargetAndWhatDiffers)
{
    // a and b agree on name and size. c differs in name, size and face 1. Only a has a colour:
    // red, opaque, with a count of 4.
    Plain *a = plain_new("Arial", 10), *b = plain_new("Arial", 10), *c = plain_new("Courier", 12, 1);
    a->textcolorcount = 4;
    a->textcolor[0] = 1;
    a->textcolor[3] = 1;
    t_fontpanel *x = fontpanel_getinstance();

    targets(x, {&a->ob, &b->ob});
    // While the window reports hidden, changing the targets sends nothing.
    EXPECT_TRUE(g_selections.empty()); // hidden: nothing sent

    g_visible = true;
    struct Case {
        std::vector<t_object *> objects;
        long mixed;
    } cases[] = {
        {{&a->ob, &b->ob}, 0},
        {{&a->ob, &c->ob}, 1 | 2 | 4},
        {{&a->ob, nullptr, &b->ob}, 0},
    };
    for (const Case &k : cases) {
        g_selections.clear();
        targets(x, k.objects);
        ASSERT_EQ(g_selections.size(), 1u);
        EXPECT_EQ(g_selections[0].name, "Arial");
        EXPECT_EQ(g_selections[0].size, 10);
        EXPECT_EQ(g_selections[0].mixed, k.mixed);
        EXPECT_EQ(g_selections[0].colour.red, 1);
        EXPECT_EQ(g_selections[0].colour.green, 0);
    }
    // A target without a text colour shows opaque black.
    g_selections.clear();
    // b alone has no colour count, so the window is sent opaque black: red 0, alpha 1.
    targets(x, {&b->ob});
    ASSERT_EQ(g_selections.size(), 1u);
    EXPECT_EQ(g_selections[0].colour.red, 0);
    EXPECT_EQ(g_selections[0].colour.alpha, 1);

    // "show" brings the window up and shows the targets again.
    g_visible = false;
    g_selections.clear();
    // show calls fontpanel_show(1) and resends the current targets, giving exactly one selection.
    object_method(x, S("show"));
    EXPECT_EQ(g_shows.back(), 1);
    EXPECT_EQ(g_selections.size(), 1u);
    fontpanel_settarget(x, 0, nullptr);
    for (Plain *o : {a, b, c})
        object_free(o);
}

// ---- client windows ------------------------------------------------------------------------------------

TEST_F(FontPanelTest, ClientWindowsAreTheirOwnTarget)
{
    auto *w = static_cast<t_object *>(object_alloc(client_class()));
    EXPECT_EQ(object_attr_getobj(w, S("fonttarget")), w);
    EXPECT_EQ(object_attr_getlong(w, S("fontpanel_isclientwindow")), 1);
    // The arguments are name, face, then size, so Arial, face 1, size 11; the later getfontinfo
    // call returns name, size, then face.
    fontpanel_clientwindow_setfontinfo(w, S("Arial"), 1, 11);

    t_atom rv;
    atom_setlong(&rv, 0);
    // showfontpanel answers 1 in rv and makes the window both the watched view and the only
    // target.
    object_method_typed(w, S("showfontpanel"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), 1);
    t_fontpanel *x = fontpanel_getinstance();
    EXPECT_EQ(x->view, w);
    EXPECT_EQ(current(x), (std::vector<t_object *>{w}));
    ASSERT_FALSE(g_selections.empty());
    EXPECT_EQ(g_selections.back().name, "Arial");
    EXPECT_EQ(g_selections.back().size, 11);

    // As the only target, a new font of the window shows at once.
    g_selections.clear();
    // With the window as the only target, its new font is sent to the window at once as a single
    // selection.
    fontpanel_clientwindow_setfontinfo(w, S("Courier"), 0, 13);
    ASSERT_EQ(g_selections.size(), 1u);
    EXPECT_EQ(g_selections[0].name, "Courier");
    t_symbol *name = nullptr;
    double size = 0;
    long face = -1;
    fontpanel_clientwindow_getfontinfo(w, &name, &size, &face);
    EXPECT_EQ(name, S("Courier"));
    EXPECT_EQ(size, 13);
    EXPECT_EQ(face, 0);

    atom_setlong(&rv, 0);
    object_method_typed(w, S("hidefontpanel"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), 1);
    EXPECT_EQ(g_shows.back(), 0);
    // The watched view is cleared before the client window is freed.
    fontpanel_setview(x, nullptr, 0);
    object_free(w);
}

TEST_F(FontPanelTest, FixedWidthIsEnforcedByFamily)
{
    t_symbol *mono = S(jfont_get_default_fixedwidth_name());
    EXPECT_STREQ(mono->name, "DejaVu Sans Mono");
    // A name from the default mono family that is not itself fixed-width is replaced by the
    // default fixed-width font, while that font maps to itself.
    EXPECT_EQ(fontpanel_enforce_fixedwidth(S("DejaVu Sans")), mono);
    EXPECT_EQ(fontpanel_enforce_fixedwidth(mono), mono);
}

} // namespace

}  // namespace fontpanel_test
#undef M
