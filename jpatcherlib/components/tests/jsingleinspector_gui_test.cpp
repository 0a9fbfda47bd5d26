// The single-object inspector (run under xvfb-run): the window rectangle and toolbar id rules, one
// window per object, the rectangle kept over a close, the category kept per class, and the object
// commands reaching the inspected object in its own method forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/defaults.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "core/files/path.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "jpatcherlib/graphics/colorpanel.h"
#include "system/cocoa_panels.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/jwind.h"
#include "tests/support/scratch_folder.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/HierarchicalTableListBox.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "jpatcherlib/components/jinspector_edit.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/components/jsingleinspector.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/components/tests/dataview_window.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/ui/x_settle.h"
#include "tests/support/reference_picture.h"
#include "tests/support/model/patcher_test_boot.h"

namespace jsingleinspector_gui_test {

using components_test::pump;
using components_test::pumpUntil;
using nox_kernel_internal::as_method;

// Symbols are compared by pointer throughout, as in EXPECT_EQ(toolbar, S(...)), so equal strings
// have to come back as the same symbol from gensym.
t_symbol *S(const char *s) { return gensym(s); }

// A stand-in inspected object: it answers x 20 and y 0 (width and height left at 0) for its
// rectangle, has no toolbar id, and records the object commands it receives.
struct Spy {
    // The object header comes first, so a Spy pointer and the t_object pointer that spy() returns
    // address the same memory.
    t_object ob;
    void *obex; // instance attributes
};
// A function-local static, so the record exists from its first use. Every spy instance shares it,
// including the listener in the defaults test. SetUp clears it, and tests clear it again before
// each sequence they check.
std::vector<std::string> &heard()
{
    static std::vector<std::string> v;
    return v;
}
// Arguments are ignored. Returns null if the "singlespy" class has not been registered in the
// nobox namespace; spy() registers it before it creates an instance.
void *spy_new(t_symbol *, long, t_atom *)
{
    t_noxclass *c = class_findbyname(_sym_nobox, S("singlespy"));
    return c ? object_alloc(c) : nullptr;
}
// Each pointer is checked before it is written. Width and height are never written, so the values
// the caller already holds stand for them. The first test sees x 20 kept, y 0 come back as 100,
// and width and height come back as 300 and 400.
void *spy_rect(Spy *, double *x, double *y, double *, double *)
{
    if (x)
        *x = 20;
    if (y)
        *y = 0;
    return nullptr;
}
// Returns 1 as a pointer; the command test reads that as the command's result. A null name is
// recorded as "loadskin " with nothing after it.
void *spy_loadskin(Spy *, t_symbol *name)
{
    heard().push_back(std::string("loadskin ") + (name ? name->name : ""));
    return reinterpret_cast<void *>(1);
}
// Returns null, which the command test reads back as a result of 0.
void *spy_saveskin(Spy *)
{
    heard().push_back("saveskin");
    return nullptr;
}
// Records the symbol already in the return atom on entry, which is the name of the selected row
// the inspector passes, or "?" when that atom holds no symbol. The return of 7 shows up as the
// command's result.
void *spy_showprefsfolder(Spy *, long, t_atom *, t_atom *rv)
{
    heard().push_back(std::string("showprefsfolder ") + (rv && atom_gettype(rv) == atomtype_sym ? atom_getsym(rv)->name : "?"));
    return reinterpret_cast<void *>(7);
}
// "addattr" answers the name of the attribute it adds; "removeattr" answers 1.
void *spy_addattr(Spy *x, t_symbol *, long, t_atom *, t_atom *rv)
{
    object_addattr_parse(&x->ob, "added", _sym_long, 0, "3");
    heard().push_back("addattr");
    atom_setsym(rv, S("added"));
    return nullptr;
}
// Takes the first argument as a symbol whenever one is given, and records it. The answer atom is
// set to 1.
void *spy_removeattr(Spy *, t_symbol *, long ac, t_atom *av, t_atom *rv)
{
    heard().push_back(std::string("removeattr ") + (ac > 0 ? atom_getsym(av)->name : ""));
    atom_setlong(rv, 1);
    return nullptr;
}
// Messages other than these two are ignored. For "inspectorchange" the data is the attribute's
// symbol; for "defaultvaluechanged" it is a t_defaultvaluechanged whose name field is recorded.
void *spy_notify(Spy *, t_symbol *, t_symbol *msg, void *, void *data)
{
    if (msg == S("inspectorchange"))
        heard().push_back(std::string("inspectorchange ") + (data ? static_cast<t_symbol *>(data)->name : ""));
    if (msg == S("defaultvaluechanged") && data)
        heard().push_back(std::string("defaultvaluechanged ") + static_cast<t_defaultvaluechanged *>(data)->name->name);
    return nullptr;
}
// "command_enable" enables "loadskin" only and records the row name it is asked with.
void *spy_command_enable(Spy *, t_symbol *cmd, t_symbol *row)
{
    heard().push_back(std::string("command_enable ") + cmd->name + " " + (row ? row->name : "(none)"));
    return reinterpret_cast<void *>(cmd == S("loadskin") ? 1 : 0);
}
// Enables removal for any name and records the name it was asked about.
void *spy_removeattr_enable(Spy *, t_symbol *name)
{
    heard().push_back(std::string("removeattr_enable ") + (name ? name->name : "(none)"));
    return reinterpret_cast<void *>(1);
}

// The class is registered only on the first call; the class_findbyname guard lets later tests in
// the same process reuse it. Each call returns a new instance made through object_new_typed, which
// reaches spy_new.
t_object *spy()
{
    if (!class_findbyname(_sym_nobox, S("singlespy"))) {
        t_noxclass *c = class_new("singlespy", as_method(spy_new), nullptr, sizeof(Spy), nullptr, atomtype_gimme, 0);
        // Points the class at the obex field, where instance attributes are kept, such as the one
        // spy_addattr adds through object_addattr_parse.
        class_obexoffset_set(c, offsetof(Spy, obex));
        // Private methods are registered with their own C signatures and are called directly.
        // "loadskin" and "saveskin" are typed (one symbol, none). The gimmeback ones get arguments
        // plus a return atom.
        class_addmethod(c, as_method(spy_rect), "inspector_rect", atomtype_private, 0);
        class_addmethod(c, as_method(spy_loadskin), "loadskin", atomtype_sym, 0);
        class_addmethod(c, as_method(spy_saveskin), "saveskin", 0);
        class_addmethod(c, as_method(spy_showprefsfolder), "showprefsfolder", atomtype_private, 0);
        class_addmethod(c, as_method(spy_command_enable), "command_enable", atomtype_private, 0);
        class_addmethod(c, as_method(spy_removeattr_enable), "removeattr_enable", atomtype_private, 0);
        class_addmethod(c, as_method(spy_notify), "notify", atomtype_private, 0);
        class_addmethod(c, as_method(spy_addattr), "addattr", atomtype_gimmeback, 0);
        class_addmethod(c, as_method(spy_removeattr), "removeattr", atomtype_gimmeback, 0);
        // Registered in the nobox namespace, the same one that spy_new and the open helpers look
        // the class up in.
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_new_typed(_sym_nobox, S("singlespy"), 0, nullptr));
}

// The symbol an attribute of an object is annotated with, or null.
t_symbol *annotation(t_object *o, t_symbol *attr, t_symbol *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    t_symbol *answer = nullptr;
    if (object_attr_attr_getvalueof(o, attr, name, &ac, &av) == NOX_ERR_NONE && ac > 0 && atom_gettype(av) == atomtype_sym)
        answer = atom_getsym(av);
    if (av)
        sysmem_freeptr(av);
    return answer;
}

// Every colour the test's colour-panel hook is asked to show. SetUp clears it after installing the
// hook, so a test can count exactly the panels its own clicks open.
std::vector<t_jrgba> &panel_shown()
{
    static std::vector<t_jrgba> v;
    return v;
}

// Every test has a scratch preferences folder (XDG_CONFIG_HOME), so that the files the windows
// save and the folder they reveal are its own.
class SingleInspectorGuiTest : public ScratchFolderTest
{
  protected:
    // Order matters: the scratch folder becomes the config home before preferences are forgotten
    // and the patcher is booted. That way whatever the windows load or save lands in this test's
    // folder.
    void SetUp() override
    {
        // ASSERT_TRUE ends SetUp here when the folder cannot be made, and gtest then skips the
        // test body.
        ASSERT_TRUE(make_root("/tmp/nox-single-XXXXXX"));
        use_as_config_home();
        preferences_testforget();
        // Without a display the test is skipped rather than failed, and nothing below it runs.
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        // The inspector, controller, outside and colour-panel classes are set up in the callback
        // handed to dataview_window::start.
        dataview_window::start([] {
            outside_initclasses(); // the window's view tab and search field
            inspectorcontroller_install();
            jinspector_initclass();
            colorpanel_initclass();
        });
        // Views in real desktop windows (the window objects of the patcher interface).
        nox_test_cord_classes_init();
        // Patchline painting, patcher views and window objects are initialised so that inspectors
        // open in real desktop windows; window_of relies on a "jwind" holder.
        jpatchline_painter_init();
        patcherview_initclass();
        jwind_initclass();
        // The platform colour panel is this test's: it records what it is shown.
        t_cocoa_panelfns fns{};
        fns.colorpanel_show = [](const t_jrgba *c, long) { panel_shown().push_back(*c); };
        fns.colorpanel_setcolor = [](const t_jrgba *) {};
        cocoa_panels_setfns(&fns);
        // Both records are cleared after all set-up, so nothing done during set-up counts toward a
        // test's expectations.
        panel_shown().clear();
        heard().clear();
    }
    // The windows are stopped before preferences are forgotten and the scratch folder is torn
    // down, the reverse of SetUp.
    void TearDown() override
    {
        dataview_window::stop(gui);
        preferences_testforget();
        ScratchFolderTest::TearDown();
    }
    // The object goes as the single object argument of a new "singleinspector". If the object
    // already has an inspector, that same inspector comes back; the second test checks this.
    static t_singleinspector *open(t_object *o)
    {
        t_atom a;
        atom_setobj(&a, o);
        return static_cast<t_singleinspector *>(object_new_typed(_sym_nobox, S("singleinspector"), 1, &a));
    }
    // The Preferences window, as the application object's "preferences" opens it.
    static t_singleinspector *open_preferences(t_object *prefs)
    {
        // Sent with no arguments, and the inspector is then found by its object instead of being
        // created here.
        typedmess(prefs, S("preferences"), 0, nullptr);
        return singleinspector_find(prefs);
    }
    // Closes the inspector's window as its patcher goes, and checks the inspector of `o` went with it.
    static void expect_freed_with_window(t_singleinspector *x, t_object *o)
    {
        // Freeing the inspector's patcher closes the window. The pump lets deferred teardown run
        // before the lookup is checked.
        object_free(x->inspector_patcher);
        pump(20);
        EXPECT_EQ(singleinspector_find(o), nullptr);
    }
    // The desktop window of the inspector's view (its window object's top-level window).
    static juce::Component *window_of(t_singleinspector *x)
    {
        // Null when x or its view is missing, or when the view's holder is anything but a "jwind"
        // window object.
        t_object *holder = x && x->view ? pvtest::pv(x->view)->holder : nullptr;
        return holder && object_classname(holder) == S("jwind") ? reinterpret_cast<t_jwind *>(holder)->topwindow
                                                                 : nullptr;
    }
    static bool shown(t_singleinspector *x)
    {
        // Polls with pumping until the window is showing and has a peer, giving up after the 5000
        // limit with false.
        return pumpUntil([x] {
            juce::Component *w = window_of(x);
            return w && w->isShowing() && w->getPeer();
        }, 5000);
    }
    // Shown, and its mapping handled: the toolkit brings a window to the front when the server
    // reports it mapped, which comes late on a busy machine and would reorder the windows after
    // the test has looked at their order.
    static bool mapped(t_singleinspector *x) { return shown(x) && x_settle(); }
    // Null unless the inspector has both a view and an inspector box; otherwise looks up the data
    // view component the box draws into.
    static DataViewComponent *table_of(t_singleinspector *x)
    {
        return x && x->view && x->inspector ? dataview_window::component_of(x->view, x->inspector) : nullptr;
    }
    // The inspector field holds the inspector box, so every box-level call below goes through this
    // cast.
    static t_jinspector *box_of(t_singleinspector *x) { return reinterpret_cast<t_jinspector *>(x->inspector); }
    // The screen centre of a row's cell in the named column, or (-1, -1) when it is not shown.
    static juce::Point<int> cell_centre(t_singleinspector *x, t_symbol *attr, const char *column)
    {
        DataViewComponent *comp = table_of(x);
        t_object *row = nullptr;
        if (!comp || hashtab_lookup(box_of(x)->rows, attr, &row) != NOX_ERR_NONE)
            return {-1, -1};
        t_jdataview *dv = comp->getDataView();
        t_jdv_section *section = nullptr;
        const int rowid = static_cast<int>(jdataview_row2id(dv, row, &section));
        HierarchicalTableListBox *list = comp->getListBox();
        const int col = static_cast<int>(jdataview_colname2id(dv, S(column)));
        list->scrollToEnsureSectionRowIsOnscreen(section, rowid);
        pump(20);
        if (juce::Component *cell = list->getSectionCellComponent(section, col, rowid))
            return cell->getScreenBounds().getCentre();
        const juce::Rectangle<int> r = list->getSectionCellPosition(section, col, rowid, true);
        return r.isEmpty() ? juce::Point<int>(-1, -1) : list->localPointToGlobal(r.getCentre());
    }
    // A press and release at a screen point through the window's peer.
    static void click_at(t_singleinspector *x, juce::Point<int> at)
    {
        juce::Component *w = window_of(x);
        for (bool down : {false, true, false})
            components_test::mouseAt(w, at, down);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(50);
    }
    // Closes the window as its close button does, through its peer.
    static void close_window(t_singleinspector *x)
    {
        // An ASSERT here returns from this helper only, so the calling test goes on after the
        // failure is recorded.
        juce::Component *w = window_of(x);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->getPeer(), nullptr);
        // The same peer call the window's close button goes through, so the closing path under
        // test is the user's.
        w->getPeer()->handleUserClosingWindow();
        pump(50);
    }
    // Reads a file by its path relative to the scratch folder.
    std::string text_of(const std::string &rel) { return read(rel); }
    // The GUI initialiser that TearDown hands to dataview_window::stop.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

TEST_F(SingleInspectorGuiTest, RectangleAndToolbarIdFollowTheObjectsAnswers)
{
    // The spy answers x 20 and y 0 and has no toolbar id. The application object (nox_get) has its
    // own rectangle, 100,100,640,360, and the "preferenceswindow" toolbar.
    t_object *s = spy();
    struct Case {
        t_object *object;
        double want[4];
        const char *toolbar;
    } cases[] = {
        {s, {20, 100, 300, 400}, "\"\""},
        {nox_get(), {100, 100, 640, 360}, "preferenceswindow"},
    };
    for (const auto &c : cases) {
        // Zeroed first, so any slot getclientrect failed to write would show up as a 0 mismatch.
        double r[4] = {};
        singleinspector_getclientrect(c.object, r);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(r[i], c.want[i]) << object_classname(c.object)->name << " " << i;
        t_symbol *toolbar = nullptr;
        singleinspector_gettoolbarid(c.object, &toolbar);
        // For the spy the expected symbol is the one named by two quote characters, not null.
        EXPECT_EQ(toolbar, S(c.toolbar));
    }
    // Nothing answered at all.
    double r[4] = {};
    // With no object at all, the default rectangle 100,100,300,400 is expected.
    singleinspector_getclientrect(nullptr, r);
    EXPECT_EQ(r[0], 100);
    EXPECT_EQ(r[1], 100);
    EXPECT_EQ(r[2], 300);
    EXPECT_EQ(r[3], 400);
    object_free(s);
}

TEST_F(SingleInspectorGuiTest, OneWindowPerObjectItsRectangleKeptAndFreedWithTheObject)
{
    t_object *s = spy();
    t_singleinspector *x = open(s);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(mapped(x));
    // Another inspector's window opens over it; asked again, the first comes back to the front.
    t_singleinspector *other = open(defaults_getinstance());
    ASSERT_TRUE(mapped(other));
    // A later position in the desktop's component list counts as nearer the front. If either
    // window is missing its index stays -1 and the result is false.
    auto in_front = [](juce::Component *a, juce::Component *b) {
        juce::Desktop &d = juce::Desktop::getInstance();
        int ia = -1, ib = -1;
        for (int i = 0; i < d.getNumComponents(); i++) {
            ia = d.getComponent(i) == a ? i : ia;
            ib = d.getComponent(i) == b ? i : ib;
        }
        return ia >= 0 && ib >= 0 && ia > ib;
    };
    EXPECT_TRUE(in_front(window_of(other), window_of(x)));
    EXPECT_EQ(open(s), x) << "asked again, the same inspector";
    // Waits for the raise to be handled before the order is read again; otherwise a late map event
    // could reorder the windows.
    ASSERT_TRUE(x_settle());
    EXPECT_TRUE(in_front(window_of(x), window_of(other))) << "its window comes to the front";
    close_window(other);
    // Closing the other window must leave this object's inspector registered.
    EXPECT_EQ(singleinspector_find(s), x);
    ASSERT_NE(x->inspector_patcher, nullptr);
    EXPECT_NE(x->inspector, nullptr);
    EXPECT_EQ(x->tabheight, 23);

    // Closing the window frees the inspector and keeps the view's rectangle for the object.
    double before[4] = {};
    ASSERT_NE(x->view, nullptr);
    // The view's rectangle is read before the close. After the close, getclientrect for the object
    // must answer exactly these four values.
    object_attr_getdouble_array(x->view, S("rect"), 4, before);
    expect_freed_with_window(x, s);
    double again[4] = {};
    singleinspector_getclientrect(s, again);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(again[i], before[i]) << i;

    // Freeing the object frees its inspector.
    x = open(s);
    ASSERT_NE(x, nullptr);
    pump(20);
    object_free(s);
    pump(20);
    EXPECT_EQ(singleinspector_find(s), nullptr);
}

TEST_F(SingleInspectorGuiTest, TheChosenCategoryIsKeptForTheClass)
{
    // Two instances of the same class, so the category can only be carried by the class and not by
    // the object.
    t_object *s1 = spy(), *s2 = spy();
    t_singleinspector *x = open(s1);
    ASSERT_NE(x, nullptr);
    singleinspector_change_category(x, S("Color"));
    EXPECT_EQ(x->category, S("Color"));
    // Only the window goes here; s1 stays alive, so the category has to outlive the inspector, not
    // the object.
    object_free(x->inspector_patcher);
    pump(20);
    t_singleinspector *y = open(s2);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->category, S("Color")) << "the next inspector of the class opens on it";
    // Freeing s2 takes y with it, and s1 has no inspector left by then.
    object_free(s2);
    object_free(s1);
    pump(20);
}

TEST_F(SingleInspectorGuiTest, ColumnWidthsSavedWhenHiddenComeBackForTheClass)
{
    t_object *s1 = spy(), *s2 = spy();
    t_singleinspector *x = open(s1);
    ASSERT_NE(x, nullptr);
    auto dv_of = [](t_singleinspector *i) {
        auto *ib = reinterpret_cast<t_jinspector *>(i->inspector);
        return ib ? reinterpret_cast<t_jdataview *>(ib->dv) : nullptr;
    };
    ASSERT_NE(dv_of(x), nullptr);
    t_jcolumn *col = jdataview_getnamedcolumn(dv_of(x), S("name"));
    ASSERT_NE(col, nullptr);
    // The width is changed directly on the column; the invisibility call below is what saves it.
    jcolumn_setwidth(col, 211);
    // Tells the inspector its view has gone invisible, the moment column widths are saved. Freeing
    // s1 then takes x away before y opens.
    singleinspector_patcherview_invis(x, x->view);
    object_free(s1);
    pump(20);
    t_singleinspector *y = open(s2);
    ASSERT_NE(y, nullptr);
    ASSERT_NE(dv_of(y), nullptr);
    t_jcolumn *again = jdataview_getnamedcolumn(dv_of(y), S("name"));
    ASSERT_NE(again, nullptr);
    // 211 coming back on a different instance shows the widths are kept per class.
    EXPECT_EQ(jcolumn_getwidth(again), 211);
    object_free(s2);
    pump(20);
}

TEST_F(SingleInspectorGuiTest, ObjectCommandsReachTheObjectInItsOwnForm)
{
    t_object *s = spy();
    t_singleinspector *x = open(s);
    ASSERT_NE(x, nullptr);
    pump(20);
    t_atom name, rv;
    atom_setsym(&name, S("dark"));
    // Typed command: the symbol "dark" goes as loadskin's argument and the pointer it returns, 1,
    // becomes the result.
    singleinspector_command(x, S("loadskin"), 1, &name, &rv);
    EXPECT_EQ(atom_getlong(&rv), 1) << "a typed method's answer is the result";
    singleinspector_command(x, S("saveskin"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), 0);
    singleinspector_command(x, S("showprefsfolder"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), 7) << "a private method is called directly";
    // showprefsfolder records an empty name after its space because no row is selected, as the
    // message below says.
    const std::vector<std::string> want = {"loadskin dark", "saveskin", "showprefsfolder "};
    EXPECT_EQ(heard(), want) << "no row selected: the empty symbol goes";

    // Enablers: the object's command_enable; undo and redo only for a patcher; showattrs needs
    // canshowattrs.
    long handled = 0;
    // loadskin is enabled through the spy's command_enable; handled is set, meaning the inspector
    // answered for it.
    EXPECT_EQ(singleinspector_updatecommand(x, S("loadskin"), &handled), 1);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(singleinspector_updatecommand(x, S("saveskin"), &handled), 0);
    // undo stays disabled because the inspected object is not a patcher.
    EXPECT_EQ(singleinspector_updatecommand(x, S("undo"), &handled), 0);
    EXPECT_EQ(singleinspector_updatecommand(x, S("showattrs"), &handled), 0);
    // Setting the field directly opens the showattrs enabler without a real object answer.
    x->canshowattrs = 1;
    EXPECT_EQ(singleinspector_updatecommand(x, S("showattrs"), &handled), 1);
    // "showattrs" toggles the "Attribute" column; its check mark follows the column.
    write("menus.json", R"({"commands": [{"message": "showattrs", "label": "Show Attribute Names", "flags": 1}]})");
    short folder = 0;
    char leaf[MAX_FILENAME_CHARS];
    // The root path is turned into a folder id so dictionary_read can open menus.json inside it.
    ASSERT_EQ(path_frompathname(root.c_str(), &folder, leaf), 0);
    t_dictionary *menus = nullptr;
    ASSERT_EQ(dictionary_read("menus.json", folder, &menus), NOX_ERR_NONE);
    ASSERT_NE(menus, nullptr);
    jmenu_interface_fromdictionary(menus);
    // The dictionary is freed once the menu interface has been built from it; the command is
    // looked up afterwards.
    object_free(menus);
    t_jcommand *check = jcommand_lookup(S("showattrs"));
    ASSERT_NE(check, nullptr);
    auto *insp = reinterpret_cast<t_jinspector *>(x->inspector);
    // The starting visibility is read rather than assumed, and each toggle is checked against it.
    const long wasvisible = jinspector_attrnamesvisible(insp);
    singleinspector_updatecommand(x, S("showattrs"), &handled);
    EXPECT_EQ(check->c_state, wasvisible);
    object_handlecommand(x, S("showattrs"), 0, nullptr, &rv);
    EXPECT_EQ(jinspector_attrnamesvisible(insp), wasvisible ? 0 : 1);
    singleinspector_updatecommand(x, S("showattrs"), &handled);
    EXPECT_EQ(check->c_state, wasvisible ? 0 : 1);
    // The second toggle puts the Attribute column back where it started.
    object_handlecommand(x, S("showattrs"), 0, nullptr, &rv);
    // An unknown command is neither enabled nor handled, so handled is reset to 0.
    EXPECT_EQ(singleinspector_updatecommand(x, S("nosuch"), &handled), 0);
    EXPECT_EQ(handled, 0);
    // undo on an inspector of a non-patcher answers -1.
    singleinspector_undo(x, S("undo"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), -1);

    // "addattr_single" adds the row the object names; "removeattr_single" needs a selected row.
    heard().clear();
    // Reaches the spy's gimmeback addattr, which adds the attribute and names it in rv; the
    // inspector then adds a row under that name.
    singleinspector_addattr(x, S("addattr_single"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getsym(&rv), S("added"));
    auto *ib = reinterpret_cast<t_jinspector *>(x->inspector);
    ASSERT_NE(ib, nullptr);
    t_object *row = nullptr;
    EXPECT_EQ(hashtab_lookup(ib->rows, S("added"), &row), NOX_ERR_NONE);
    // A value set through the inspector is told to the object.
    ASSERT_NE(row, nullptr);
    heard().clear();
    t_atom seven;
    atom_setlong(&seven, 7);
    // Sets the row's value column to 7. The object's attribute must change, and the object must
    // get "inspectorchange" naming the attribute.
    jinspector_value_setvalue(ib, S("value"), reinterpret_cast<t_attreditor *>(row), 1, &seven);
    EXPECT_EQ(object_attr_getlong(s, S("added")), 7);
    EXPECT_EQ(heard(), std::vector<std::string>{"inspectorchange added"});
    // Reset to the single "addattr" entry so the check below shows whether removeattr_single
    // appended anything.
    heard() = {"addattr"};

    // Preset to 5, so an unchanged 5 proves nothing wrote an answer.
    atom_setlong(&rv, 5);
    singleinspector_removeattr(x, S("removeattr_single"), 0, nullptr, &rv);
    EXPECT_EQ(atom_getlong(&rv), 5) << "nothing selected, nothing asked";
    EXPECT_EQ(heard(), std::vector<std::string>{"addattr"});

    // Without the object's answers the common tab is "Color" with the colour filter, in the
    // filter form the views call: (object, attribute object).
    t_symbol *tab = nullptr;
    // The spy answers neither common-tab query, so these are the inspector's own fallbacks.
    singleinspector_getcommontabname(x, &tab);
    EXPECT_EQ(tab, S("Color"));
    void *fn = nullptr;
    singleinspector_getcommontabfiltermethod(x, &fn);
    EXPECT_EQ(fn, reinterpret_cast<void *>(jinspector_color_attrfilter));
    object_free(s);
    pump(20);
}

TEST_F(SingleInspectorGuiTest, ThePreferencesFontFollowsAndIsWrittenBack)
{
    t_object *prefs = nox_get();
    ASSERT_NE(prefs, nullptr);
    // The old font name and size are saved so the end of the test can put the application object
    // back.
    t_symbol *oldname = object_attr_getsym(prefs, S("default_fontname"));
    const double oldsize = object_attr_getfloat(prefs, S("default_fontsize"));
    t_singleinspector *x = open(prefs);
    ASSERT_NE(x, nullptr);
    pump(20);
    object_attr_setsym(prefs, S("default_fontname"), S("Courier"));
    EXPECT_EQ(object_attr_getsym(x, S("fontname")), S("Courier")) << "the window's font follows";

    // The font panel's choice goes back to the object; a size of 0 is not set.
    fontpanel_clientwindow_setfontinfo(&x->ob, S("Helvetica"), 0, 0);
    singleinspector_fontinfochanged(x);
    EXPECT_EQ(object_attr_getsym(prefs, S("default_fontname")), S("Helvetica"));
    EXPECT_EQ(object_attr_getfloat(prefs, S("default_fontsize")), oldsize);
    // A non-zero size, 14, is written back to default_fontsize.
    fontpanel_clientwindow_setfontinfo(&x->ob, S("Helvetica"), 0, 14);
    singleinspector_fontinfochanged(x);
    EXPECT_EQ(object_attr_getfloat(prefs, S("default_fontsize")), 14);

    // A new look: the tab and the search field take the system font.
    t_symbol *oldsystem = preferences_getsym("system_fontname");
    preferences_setsym("system_fontname", S("Courier"));
    // Sent directly, as a change of look would, so the tab and search field reread the system
    // font.
    object_method(x, S("updatelookandfeel"));
    ASSERT_NE(x->tab, nullptr);
    ASSERT_NE(x->search, nullptr);
    EXPECT_EQ(object_attr_getsym(x->tab, S("fontname")), S("Courier"));
    EXPECT_EQ(object_attr_getsym(x->search, S("fontname")), S("Courier"));
    preferences_setsym("system_fontname", oldsystem ? oldsystem : _sym_nothing);

    // The window is closed first, so that restoring the attributes afterwards does not update a
    // live window.
    expect_freed_with_window(x, prefs);
    object_attr_setsym(prefs, S("default_fontname"), oldname ? oldname : _sym_nothing);
    object_attr_setfloat(prefs, S("default_fontsize"), oldsize);
}

TEST_F(SingleInspectorGuiTest, PreferencesOpensTheWindowOnNoxWithoutInvisibleRows)
{
    t_object *prefs = nox_get();
    ASSERT_NE(prefs, nullptr);
    // The window is opened the way the application does, through the object's own "preferences"
    // message.
    typedmess(prefs, S("preferences"), 0, nullptr);
    pump(20);
    t_singleinspector *x = singleinspector_find(prefs);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->view, nullptr);
    double r[4] = {};
    object_attr_getdouble_array(x->view, S("rect"), 4, r);
    // Slots 2 and 3 are width and height; 640 by 360 is the rectangle the preferences object
    // answers.
    EXPECT_EQ(r[2], 640);
    EXPECT_EQ(r[3], 360);
    EXPECT_EQ(object_attr_getsym(x->inspector_patcher, S("title")), S("Preferences"));
    auto *ib = reinterpret_cast<t_jinspector *>(x->inspector);
    ASSERT_NE(ib, nullptr);
    t_object *row = nullptr;
    EXPECT_GT(hashtab_getsize(ib->rows), 0) << "the visible preferences have rows";
    // inspector_tab exists as a preference but is invisible, so the box must not have built a row
    // for it.
    EXPECT_NE(hashtab_lookup(ib->rows, S("inspector_tab"), &row), NOX_ERR_NONE) << "an invisible preference has no row";
    expect_freed_with_window(x, prefs);
}

TEST_F(SingleInspectorGuiTest, ThePreferencesWindowMatchesItsPicture)
{
    t_object *prefs = nox_get();
    ASSERT_NE(prefs, nullptr);
    t_singleinspector *x = open_preferences(prefs);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(shown(x));
    // Run before the snapshot together with a 200-pump settle, so the window is fully drawn before
    // it is compared.
    nox_test_run_low();
    pump(200);
    PatcherComponent *canvas = pvtest::canvas(x->view);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->getWidth(), 640);
    EXPECT_EQ(canvas->getHeight(), 360);
    const juce::Image image = components_test::snapshotOnWhite(canvas, 640, 360);
    // The reference image lives in a data folder beside this source file; the file's directory is
    // __FILE__ cut at its last slash.
    expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                        "/data/inspector/preferences_window.png");

    // A click on the onoff cell of "Auto Fix Width" through the peer changes that preference.
    const long before = object_attr_getlong(prefs, S("autofixwidth"));
    // The value column of the autofixwidth row holds its on/off control; (-1, -1) would mean the
    // cell was not laid out.
    const juce::Point<int> at = cell_centre(x, S("autofixwidth"), "value");
    ASSERT_GE(at.x, 0);
    click_at(x, at);
    // Either starting state must flip: 0 becomes 1 and anything else becomes 0.
    EXPECT_EQ(object_attr_getlong(prefs, S("autofixwidth")), before ? 0 : 1);
    // The preference is set back so later tests sharing the application object start from the same
    // value.
    object_attr_setlong(prefs, S("autofixwidth"), before);
    close_window(x);
}

TEST_F(SingleInspectorGuiTest, TheDefaultsWindowTakesItsCommonTabFromTheDefaults)
{
    t_object *defs = defaults_getinstance();
    ASSERT_NE(defs, nullptr);
    t_singleinspector *x = open(defs);
    ASSERT_NE(x, nullptr);
    pump(20);
    t_symbol *tab = nullptr;
    singleinspector_getcommontabname(x, &tab);
    // Unlike the spy, the defaults object answers the common-tab queries, and the inspector passes
    // on its answers.
    EXPECT_EQ(tab, S("Patcher"));
    void *fn = nullptr;
    singleinspector_getcommontabfiltermethod(x, &fn);
    EXPECT_EQ(fn, object_method(defs, S("inspector_getcommontabfiltermethod")));
    double r[4] = {};
    object_attr_getdouble_array(x->view, S("rect"), 4, r);
    // A defaults window is 500 wide and 400 high.
    EXPECT_EQ(r[2], 500);
    EXPECT_EQ(r[3], 400);

    // A typed command reaches the defaults and answers its result: no such saved settings, 0.
    t_atom name, rv;
    atom_setsym(&name, S("no such settings"));
    singleinspector_command(x, S("loadskin"), 1, &name, &rv);
    // The result must be a long, not left untouched, even though loading failed with 0.
    EXPECT_EQ(atom_gettype(&rv), atomtype_long);
    EXPECT_EQ(atom_getlong(&rv), 0);
    long handled = 0;
    // defaultdefaults is one of the object's commands and is enabled for the defaults window.
    EXPECT_EQ(singleinspector_updatecommand(x, S("defaultdefaults"), &handled), 1);
    expect_freed_with_window(x, defs);
}

// A preference changed by a click in the window is what the shut-down writes into the
// preferences file, and reading that file gives it back.
TEST_F(SingleInspectorGuiTest, APreferenceChangedInTheWindowIsSavedAndReadBack)
{
    t_object *prefs = nox_get();
    ASSERT_NE(prefs, nullptr);
    t_singleinspector *x = open_preferences(prefs);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(shown(x));
    const long before = object_attr_getlong(prefs, S("autofixwidth"));
    const juce::Point<int> at = cell_centre(x, S("autofixwidth"), "value");
    ASSERT_GE(at.x, 0);
    click_at(x, at);
    const long now = object_attr_getlong(prefs, S("autofixwidth"));
    // An ASSERT, because the rest of the test checks that this new value, now, is what gets saved.
    ASSERT_EQ(now, before ? 0 : 1);

    // The shut-down writes the preferences file into the scratch config folder set up in SetUp.
    preferences_shutdown();
    short path = 0;
    // Asks for the preferences folder as a path id to read the file from.
    ASSERT_EQ(preferences_path(nullptr, 1, &path), 0);
    t_dictionary *d = nullptr;
    ASSERT_EQ(preferences_fromjsonfile("noxpreferences.noxpref", path, &d), NOX_ERR_NONE);
    t_object *sub = nullptr;
    // The saved values sit under a "preferences" sub-dictionary, not at the file's top level.
    ASSERT_EQ(dictionary_getdictionary(d, S("preferences"), &sub), NOX_ERR_NONE);
    t_atom_long stored = -1;
    EXPECT_EQ(dictionary_getlong(reinterpret_cast<t_dictionary *>(sub), S("autofixwidth"), &stored), NOX_ERR_NONE);
    EXPECT_EQ(stored, now);
    object_free(d);

    // The preference is put back to the old value first, so only reading the file can bring now
    // back.
    object_attr_setlong(prefs, S("autofixwidth"), before);
    ASSERT_EQ(preferences_restore(prefs, "noxpreferences.noxpref", S("preferences"), path, nullptr, nullptr),
              NOX_ERR_NONE);
    EXPECT_EQ(object_attr_getlong(prefs, S("autofixwidth")), now) << "read back from the file";
    object_attr_setlong(prefs, S("autofixwidth"), before);
    close_window(x);
    // Closing through the peer must free the inspector, so no lookup finds it afterwards.
    EXPECT_EQ(singleinspector_find(prefs), nullptr);
}

// "showprefsfolder", the one object command the Preferences window enables, reveals the
// preferences folder through the desktop's opener.
TEST_F(SingleInspectorGuiTest, ThePreferencesWindowRevealsThePreferencesFolder)
{
    t_object *prefs = nox_get();
    t_singleinspector *x = open_preferences(prefs);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(shown(x));
    // None of these object commands is enabled for the Preferences window.
    for (const char *c : {"loadskin", "saveskin", "listpaths", "defaultdefaults"})
        EXPECT_EQ(object_commandenabled(x, S(c)), 0) << c;
    EXPECT_EQ(object_commandenabled(x, S("showprefsfolder")), 1);

    // A fake opener is put first on PATH. It writes its argument count and first argument, one per
    // line, into opened.txt.
    const std::string bin = root + "/bin", out = root + "/opened.txt";
    mkdir(bin.c_str(), 0755);
    write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + out + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    const std::string oldpath = getenv("PATH") ? getenv("PATH") : "";
    // PATH is changed only around the command and restored right after, before any assertion can
    // return early.
    setenv("PATH", (bin + ":" + oldpath).c_str(), 1);
    t_atom rv;
    atom_setlong(&rv, 0);
    EXPECT_EQ(object_handlecommand(x, S("showprefsfolder"), 0, nullptr, &rv), NOX_ERR_NONE);
    setenv("PATH", oldpath.c_str(), 1);
    EXPECT_EQ(atom_gettype(&rv), atomtype_long);
    // The result is the opener's process id, so any positive value passes.
    EXPECT_GT(atom_getlong(&rv), 0) << "the opener's process id";
    // The first line, "1\n", is two characters. A newline found from index 2 on means the second
    // line, the folder, has been written.
    EXPECT_TRUE(pumpUntil([&] { return read("opened.txt").find('\n', 2) != std::string::npos; }, 5000));
    pump(20);
    // One argument is expected: the Nox folder under the scratch root.
    EXPECT_EQ(read("opened.txt"), "1\n" + root + "/Nox\n");
    close_window(x);
}

// A default changed through the window's colour cell notifies "defaultvaluechanged", is taken by
// a new patcher, and the shut-down writes it into the defaults file.
TEST_F(SingleInspectorGuiTest, ADefaultChangedInTheWindowIsNotifiedAppliedAndSaved)
{
    t_object *defs = defaults_getinstance();
    ASSERT_NE(defs, nullptr);
    t_object *listener = spy();
    // Attaching the spy makes it a listener of the defaults object, so its notify records
    // "defaultvaluechanged".
    object_attach_byptr_register(listener, defs, _sym_nobox);
    // A default of another class, to be left out of the common tab.
    ASSERT_EQ(defaults_define_parse(S("singlespy"), S("level"), S("Level"), S("number"), S("singlespy"), "5"),
              NOX_ERR_NONE);
    t_singleinspector *x = open(defs);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(shown(x));
    // The common tab (the second, "Patcher"), chosen by a click, shows the Patcher defaults only;
    // the last one ("All") shows the other default too.
    BoxComponent *tab = pvtest::boxview(x->view, x->tab);
    ASSERT_NE(tab, nullptr);
    const juce::Rectangle<int> tr = tab->getScreenBounds();
    auto shown_rows = [x] {
        auto *dv = reinterpret_cast<t_jdataview *>(box_of(x)->dv);
        std::vector<std::string> names;
        for (long i = 0; i < jdataview_numsections(dv); i++) {
            t_jdv_section *sec = jdataview_getnthsection(dv, i);
            for (long r = 0; r < jdataview_section_getnumrows(dv, sec); r++)
                names.push_back(static_cast<t_attreditor *>(jdataview_id2row(dv, sec, r))->name->name);
        }
        return names;
    };
    auto has = [](const std::vector<std::string> &v, const char *n) { return std::find(v.begin(), v.end(), n) != v.end(); };
    // With four equal segments, 3/8 of the width is the centre of the second one: it spans 2/8 to
    // 4/8.
    click_at(x, {tr.getX() + tr.getWidth() * 3 / 8, tr.getCentreY()});
    ASSERT_EQ(object_attr_getsym(x->tab, S("activetabname")), S("Patcher"));
    std::vector<std::string> common = shown_rows();
    EXPECT_TRUE(has(common, "jpatcher_bgcolor"));
    EXPECT_FALSE(has(common, "singlespy_level"));
    // Every row in the common tab must carry the category "Patcher" as an annotation on the
    // defaults object.
    for (const std::string &n : common)
        EXPECT_EQ(annotation(defs, S(n.c_str()), S("category")), S("Patcher")) << n;
    // 7/8 is the centre of the fourth segment, "All", which lists the other class's default too.
    click_at(x, {tr.getX() + tr.getWidth() * 7 / 8, tr.getCentreY()});
    EXPECT_TRUE(has(shown_rows(), "singlespy_level"));

    const juce::Point<int> at = cell_centre(x, S("jpatcher_bgcolor"), "value");
    ASSERT_GE(at.x, 0);
    // The click opens the platform colour panel, which the SetUp hook records instead of showing.
    click_at(x, at);
    ASSERT_EQ(panel_shown().size(), 1u) << "the click opens the colour panel";
    heard().clear();
    const t_jrgba chosen = {0.25, 0.5, 0.75, 1.};
    // Acts as the user picking a colour. Closing the panel then commits it to the default, and the
    // listener is notified.
    cocoa_colorpanel_changed(&chosen);
    object_method(colorpanel_get(), S("panelclosing"), nullptr);
    pump(20);
    ASSERT_FALSE(heard().empty());
    EXPECT_EQ(heard().front(), "defaultvaluechanged jpatcher_bgcolor");

    // A new patcher must take the changed background colour from the defaults.
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    double got[4] = {};
    ASSERT_EQ(object_attr_getdouble_array(&p->p_ob, S("bgcolor"), 4, got), 4);
    EXPECT_EQ(got[0], 0.25);
    EXPECT_EQ(got[1], 0.5);
    EXPECT_EQ(got[2], 0.75);
    object_free(&p->p_ob);

    // The shut-down writes defaults.noxdefaults under the scratch config folder; it is read back
    // below.
    defaults_shutdown();
    short path = 0;
    ASSERT_EQ(preferences_path(nullptr, 1, &path), 0);
    t_dictionary *d = nullptr;
    ASSERT_EQ(preferences_fromjsonfile("defaults.noxdefaults", path, &d), NOX_ERR_NONE);
    t_object *sub = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("defaults"), &sub), NOX_ERR_NONE);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(reinterpret_cast<t_dictionary *>(sub), S("jpatcher_bgcolor"), &ac, &av), NOX_ERR_NONE);
    // Four atoms, red, green, blue and alpha; the first and third are checked against 0.25 and
    // 0.75.
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(av), 0.25);
    EXPECT_EQ(atom_getfloat(av + 2), 0.75);
    object_free(d);

    close_window(x);
    EXPECT_EQ(singleinspector_find(defs), nullptr);
    // Detached before it is freed, so the defaults object keeps no listener that has been freed.
    object_detach_byptr(listener, defs);
    object_free(listener);
}

// "removeattr_single" acts on the row selected by a click; the object commands and their
// enablers are asked with that row's name.
TEST_F(SingleInspectorGuiTest, TheSelectedRowGoesWithTheObjectCommands)
{
    t_object *s = spy();
    t_singleinspector *x = open(s);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(shown(x));
    t_atom rv;
    EXPECT_EQ(object_commandenabled(x, S("removeattr_single")), 0) << "no row selected";
    heard().clear();
    // With nothing selected, the enabler is asked with no row, which the spy records as "(none)".
    EXPECT_EQ(object_commandenabled(x, S("loadskin")), 1);
    EXPECT_EQ(heard(), std::vector<std::string>{"command_enable loadskin (none)"});
    ASSERT_EQ(object_handlecommand(x, S("addattr_single"), 0, nullptr, &rv), NOX_ERR_NONE);
    ASSERT_EQ(atom_getsym(&rv), S("added"));
    pump(20);

    // The name column is clicked so the row gets selected without touching its value control.
    const juce::Point<int> at = cell_centre(x, S("added"), "name");
    ASSERT_GE(at.x, 0);
    click_at(x, at);
    t_attreditor *row = nullptr;
    ASSERT_EQ(jinspector_getselected(box_of(x), &row), 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, S("added"));

    // The row tools: "copyattribute" with revert values, "revert" once the value has changed;
    // the attribute has no default of either kind.
    struct Enabled {
        const char *command;
        long before, changed;
    } tools[] = {{"copyattribute", 1, 1}, {"revert", 0, 1}, {"setdefault", 0, 0}, {"setnameddefault", 0, 0}};
    // The row must have revert values, which is why copyattribute is enabled even before any
    // change.
    ASSERT_GT(row->revertcount, 0);
    for (const auto &t : tools)
        EXPECT_EQ(object_commandenabled(x, S(t.command)), t.before) << t.command;
    t_atom nine;
    atom_setlong(&nine, 9);
    // Changes the value from 3 to 9; the enablers after this must show revert turned on.
    jinspector_value_setvalue(box_of(x), S("value"), row, 1, &nine);
    ASSERT_EQ(object_attr_getlong(s, S("added")), 9);
    for (const auto &t : tools)
        EXPECT_EQ(object_commandenabled(x, S(t.command)), t.changed) << t.command << " after a change";
    object_handlecommand(x, S("revert"), 0, nullptr, &rv);
    // Revert brings back 3, the starting value spy_addattr parsed, and revert turns off again.
    EXPECT_EQ(object_attr_getlong(s, S("added")), 3);
    EXPECT_EQ(object_commandenabled(x, S("revert")), 0);

    heard().clear();
    EXPECT_EQ(object_commandenabled(x, S("removeattr_single")), 1);
    EXPECT_EQ(object_commandenabled(x, S("saveskin")), 0);
    object_handlecommand(x, S("showprefsfolder"), 0, nullptr, &rv);
    // Each enabler and the command itself receive the selected row's name, "added".
    const std::vector<std::string> asked = {"removeattr_enable added", "command_enable saveskin added",
                                            "showprefsfolder added"};
    EXPECT_EQ(heard(), asked);

    heard().clear();
    ASSERT_EQ(object_handlecommand(x, S("removeattr_single"), 0, nullptr, &rv), NOX_ERR_NONE);
    EXPECT_EQ(heard(), std::vector<std::string>{"removeattr added"});
    EXPECT_EQ(atom_getlong(&rv), 1);
    t_object *gone = nullptr;
    EXPECT_NE(hashtab_lookup(box_of(x)->rows, S("added"), &gone), NOX_ERR_NONE) << "the row is removed";

    // The font view the inspector box asks for is the single inspector itself.
    t_atom fv;
    atom_setobj(&fv, nullptr);
    // Writes the answer into fv, which starts out null so a missing answer would show.
    object_method(x, S("getfontview"), nullptr, &fv);
    EXPECT_EQ(atom_getobj(&fv), static_cast<void *>(x));
    close_window(x);
    EXPECT_EQ(singleinspector_find(s), nullptr);
    object_free(s);
}

// Closed through its close button and opened again, the Preferences window comes back with its
// rectangle, its category and its column widths.
TEST_F(SingleInspectorGuiTest, ReopenedAfterItsCloseButtonTheWindowComesBackAsItWas)
{
    t_object *prefs = nox_get();
    t_singleinspector *x = open_preferences(prefs);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(shown(x));
    // Slots are x, y, width and height; 560 is the new width, checked below.
    double moved[4] = {160, 140, 560, 330};
    object_attr_setdouble_array(x->view, S("rect"), 4, moved);
    pump(50);
    double before[4] = {};
    // Read back after the pump, so the comparison after reopening uses whatever the view settled
    // on.
    object_attr_getdouble_array(x->view, S("rect"), 4, before);
    EXPECT_EQ(before[2], 560);
    // A click on the third of the tab's four segments (the recent attributes).
    t_symbol *category = jinspector_viewname(nullptr, 2);
    ASSERT_NE(x->tab, nullptr);
    BoxComponent *tab = pvtest::boxview(x->view, x->tab);
    ASSERT_NE(tab, nullptr);
    const juce::Rectangle<int> tr = tab->getScreenBounds();
    click_at(x, {tr.getX() + tr.getWidth() * 5 / 8, tr.getCentreY()});
    EXPECT_EQ(object_attr_getsym(x->tab, S("activetabname")), category);
    EXPECT_EQ(x->category, category) << "the tab's choice is the category";
    auto name_column = [](t_singleinspector *i) {
        auto *ib = box_of(i);
        return ib && ib->dv ? jdataview_getnamedcolumn(reinterpret_cast<t_jdataview *>(ib->dv), S("name")) : nullptr;
    };
    ASSERT_NE(name_column(x), nullptr);
    jcolumn_setwidth(name_column(x), 250);

    // The close button must free the inspector while keeping the rectangle, the category and the
    // width for the class.
    close_window(x);
    EXPECT_EQ(singleinspector_find(prefs), nullptr) << "the close button frees the inspector";

    t_singleinspector *y = open_preferences(prefs);
    ASSERT_NE(y, nullptr);
    ASSERT_TRUE(shown(y));
    double again[4] = {};
    object_attr_getdouble_array(y->view, S("rect"), 4, again);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(again[i], before[i]) << i;
    EXPECT_EQ(y->category, category);
    EXPECT_EQ(object_attr_getsym(y->tab, S("activetabname")), category);
    ASSERT_NE(name_column(y), nullptr);
    // 250, set before the close, is the width the reopened name column must show.
    EXPECT_EQ(jcolumn_getwidth(name_column(y)), 250);
    close_window(y);
}

TEST_F(SingleInspectorGuiTest, TheDefaultsWindowMatchesItsPicture)
{
    t_object *defs = defaults_getinstance();
    t_singleinspector *x = open(defs);
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(shown(x));
    nox_test_run_low();
    pump(200);
    PatcherComponent *c = pvtest::canvas(x->view);
    ASSERT_NE(c, nullptr);
    // Only the width is fixed; the snapshot takes the height from the canvas itself.
    EXPECT_EQ(c->getWidth(), 500);
    const juce::Image image = components_test::snapshotOnWhite(c, c->getWidth(), c->getHeight());
    expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                        "/data/inspector/defaults_window.png");
    close_window(x);
}

} // namespace jsingleinspector_gui_test
