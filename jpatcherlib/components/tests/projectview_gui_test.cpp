// The project view in a patcher window under the display: its picture, the delete keys, the
// rows' menus at the click's place, double clicks and tooltips, files dropped through the
// window's peer, and an item dragged out and dropped again, all through the window's peer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jcommand.h"
#include "core/shell/jm.h"
#include "core/shell/jmenu.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/ProjectCategoryHeaderItem.h"
#include "jpatcherlib/components/ProjectItem.h"
#include "jpatcherlib/components/ProjectViewComponent.h"
#include "jpatcherlib/components/projectview.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/components/tests/projectview_test_model.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace projectview_gui_test {

using components_test::HostWindow;
using components_test::pump;
using components_test::pumpUntil;
using pvtestmodel::Model;
using pvtestmodel::told_with;

// Interns the text as a symbol through gensym.
t_symbol *S(const char *s) { return gensym(s); }
// Carries an integer index as a pointer-sized argument, as object_method passes it.
void *R(long n) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(n)); }

// The scripted popup of the menu model: remembers where it was shown and its texts, and answers
// the entry at g_choose (1-based; 0 dismisses).
long g_choose = 0;
// -1 means no popup has been shown since SetUp.
long g_shownTop = -1, g_shownLeft = -1;
std::vector<std::string> g_shownTexts;
// Installed as the toolkit's popup hook, so the menu model's popups are answered here and never
// reach the screen.
long scripted_popup(t_jm *menu, void *, long top, long left, long)
{
    g_shownTop = top;
    g_shownLeft = left;
    g_shownTexts.clear();
    for (long i = 1; i <= jm_itemcount(menu); i++)
        g_shownTexts.push_back(jm_getitem(menu, i)->m_text ? jm_getitem(menu, i)->m_text->name : "");
    // Answers the command id of the chosen line, or 0 to dismiss.
    t_jm *item = g_choose ? jm_getitem(menu, g_choose) : nullptr;
    return item ? static_cast<long>(item->m_cmdid) : 0;
}

// The holder of the test's patcher view: it stands for the window the menus pop up over.
struct Holder {
    // The object header comes first, since the class is created with sizeof(Holder) and freed as a
    // t_object.
    t_object ob;
};
// Created once per process and shared by all later tests.
t_noxclass *s_holderClass = nullptr;
void holder_initclass()
{
    // The class is registered once; later calls return at once.
    if (s_holderClass)
        return;
    using nox_kernel_internal::as_method;
    // The constructor ignores its arguments and just allocates an instance.
    t_noxclass *c = class_new("pvguiholder", as_method(+[](t_symbol *, long, t_atom *) -> void * {
                                  return object_alloc(s_holderClass);
                              }),
                              nullptr, sizeof(Holder), nullptr, atomtype_gimme, 0);
    // getwind answers with the holder itself, so the holder stands in as the window.
    class_addmethod(c, as_method(+[](Holder *x) -> void * { return x; }), "getwind", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_holderClass = c;
}

class ProjectViewGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the test when no display can be opened; otherwise gui holds the JUCE initialiser
        // until TearDown.
        OPEN_DISPLAY_OR_SKIP(gui);
        pvtest::cordview_boot();
        projectview_initclass();
        jdrag_initclass();
        // The fixture's look and feel becomes the default; TearDown resets it to null before laf
        // is destroyed with the fixture.
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
        // Drops fonts cached by earlier tests so text is drawn with this look and feel.
        juce::Typeface::clearTypefaceCache();
        jmenu_install();
        jmenu_init();
        // Static, so the table the hooks pointer names outlives SetUp; only the popup slot is
        // filled.
        static const t_jm_toolkithooks hooks = {nullptr, scripted_popup, nullptr};
        jm_settoolkithooks(&hooks);
        // These globals are process-wide, so each test starts them afresh.
        g_choose = 0;
        g_shownTop = g_shownLeft = -1;
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // The window goes first, while the view that owns its canvas still exists; the view, the
        // patcher and the model are freed after it.
        if (window)
            window->removeAllChildren();
        window.reset();
        if (view)
            object_free(view);
        if (patcher)
            object_free(patcher);
        if (model)
            object_free(&model->ob);
        // Unhooks the scripted popup so later code does not call it.
        jm_settoolkithooks(nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        // The GUI initialiser is released last, after every component is gone.
        gui.reset();
    }

    // A locked patcher holding a project view box (of the test model when there is one) in a
    // real window; `comp` is the box's component.
    void show(Model *m = nullptr)
    {
        model = m;
        patcher = nox_test_patcher_new();
        ASSERT_NE(patcher, nullptr);
        // The box takes the top-left 220 by 320 of a 240 by 340 canvas; a model is named by its
        // address as an integer.
        std::string text = "@noxclass projectview @patching_rect 10 10 220 320";
        if (m)
            text += " @model " + std::to_string(reinterpret_cast<t_ptr_int>(&m->ob));
        box = newobject_sprintf(&patcher->p_ob, "%s", text.c_str());
        ASSERT_NE(box, nullptr);
        // The holder class must exist before make_view is given its name.
        holder_initclass();
        view = pvtest::make_view(patcher, "pvguiholder");
        ASSERT_NE(view, nullptr);
        object_attr_setlong(view, S("locked"), 1);
        window = std::make_unique<HostWindow>("projectview", juce::Rectangle<int>(60, 60, 240, 340));
        pvtest::canvas(view)->setBounds(0, 0, 240, 340);
        window->addAndMakeVisible(pvtest::canvas(view));
        ASSERT_TRUE(window->showActive());
        // Runs queued low-priority work and pumps messages so the box's component exists before it
        // is looked up.
        nox_test_run_low();
        pump(100);
        BoxComponent *b = pvtest::boxview(view, box);
        ASSERT_NE(b, nullptr);
        // The box view wraps the project view component; any other contained component fails the
        // test here.
        comp = dynamic_cast<ProjectViewComponent *>(b->getContainedComponent());
        ASSERT_NE(comp, nullptr);
        pump(50);
    }
    ProjectItem *item(int header, int index)
    {
        // A category header is picked by index, then an item within it; the sub-item is assumed to
        // be a ProjectItem.
        return static_cast<ProjectItem *>(comp->getRoot()->getSubItem(header)->getSubItem(index));
    }
    juce::TreeViewItem *header(int i) { return comp->getRoot()->getSubItem(i); }
    // A row's point on the screen, `x` from its left.
    juce::Point<int> onScreen(juce::TreeViewItem *row, int x = 60)
    {
        // With true, the position is relative to the tree view, so the point is converted from the
        // tree view's coordinates; y is the middle of the row's own height.
        const juce::Rectangle<int> r = row->getItemPosition(true);
        // (A header's position spans its items too: its own row is the first.)
        return comp->getTreeView()->localPointToGlobal(juce::Point<int>(r.getX() + x, r.getY() + row->getItemHeight() / 2));
    }
    void mouse(juce::Point<int> screen, bool down, int mods = 0)
    {
        // A down event adds the left button. The static current modifiers are set too, so code
        // that reads them sees the same buttons.
        const juce::ModifierKeys m(mods | (down ? juce::ModifierKeys::leftButtonModifier : 0));
        juce::ModifierKeys::currentModifiers = m;
        // The peer takes window-local coordinates, so the screen point is converted first.
        window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                            window->getLocalPoint(nullptr, screen).toFloat(), m,
                                            juce::MouseInputSource::defaultPressure, 0.f,
                                            juce::Time::currentTimeMillis());
    }
    void click(juce::Point<int> screen, int mods = 0)
    {
        // A move comes before the press so the pointer is already over the target when the button
        // goes down.
        mouse(screen, false, mods);
        mouse(screen, true, mods);
        mouse(screen, false, mods);
        // Clears the buttons and keys so a held modifier does not leak into the next event; the
        // pump lets asynchronous callbacks run.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        pump(10);
    }
    void key(int code)
    {
        // Focus goes to the tree view first so the peer delivers the key there.
        comp->getTreeView()->grabKeyboardFocus();
        window->getPeer()->handleKeyPress(juce::KeyPress(code));
        pump(10);
    }
    void dropFiles(juce::Point<int> screen, const juce::StringArray &files)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        info.position = window->getLocalPoint(nullptr, screen);
        // A drag move precedes the drop, as the target first sees the drag enter before any drop.
        window->getPeer()->handleDragMove(info);
        window->getPeer()->handleDragDrop(info);
        pump(20);
    }

    // Reset last in TearDown, after the windows and objects that need JUCE.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    NoxLookAndFeel laf;
    t_jpatcher *patcher = nullptr;
    t_object *box = nullptr;
    t_object *view = nullptr;
    Model *model = nullptr;
    std::unique_ptr<HostWindow> window;
    ProjectViewComponent *comp = nullptr;
};

// A key listener that records the keys reaching it.
struct KeysSeen : juce::KeyListener {
    std::vector<int> codes;
    bool keyPressed(const juce::KeyPress &k, juce::Component *) override
    {
        codes.push_back(k.getKeyCode());
        // Returning false leaves the key unconsumed, so it keeps travelling to other handlers.
        return false;
    }
};

TEST_F(ProjectViewGuiTest, SampleInAPatcherWindowMatchesItsPicture)
{
    show();
    // The pointer, wherever tests before left it, goes to an empty corner of the canvas.
    components_test::mouseAt(window.get(), window->localPointToGlobal(juce::Point<int>(235, 335)), false);
    pump(100);
    // The whole canvas is captured at scale 1.
    const juce::Image snapshot = pvtest::canvas(view)->createComponentSnapshot({0, 0, 240, 340}, true, 1.f);
    juce::Image image(juce::Image::ARGB, 240, 340, true);
    {
        // The capture is drawn over opaque white, so transparent parts compare as white.
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        g.drawImageAt(snapshot, 0, 0);
    }
    // The reference picture lies in data/projectview beside this source file.
    expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                        "/data/projectview/patcher-window.png");
}

TEST_F(ProjectViewGuiTest, DeleteKeysDeleteTheSelectedItemOnlyAndPassTheKeyOn)
{
    show(pvtestmodel::model_new({{"A", {{"one", "", 2}, {"two", "", 2}}}}));
    KeysSeen seen;
    comp->addKeyListener(&seen);
    // The same steps are run for each of the two key codes.
    for (int code : {63272, 127}) {
        click(onScreen(item(0, 1)));
        ASSERT_TRUE(item(0, 1)->isSelected());
        // The log is cleared after the click, so only the key's messages are checked.
        model->told->clear();
        key(code);
        EXPECT_EQ(told_with(model, "deleteitem"), std::vector<std::string>{"deleteitem A 1"}) << code;
        EXPECT_EQ(told_with(model, "categoryitemselected"), std::vector<std::string>{"categoryitemselected - 0"});
        EXPECT_FALSE(item(0, 1)->isSelected());
        ASSERT_FALSE(seen.codes.empty());
        // The key still arrives at the component's own listeners after the deletion.
        EXPECT_EQ(seen.codes.back(), code) << "the key goes on to the component";
    }
    // On a header nothing is deleted.
    click(onScreen(header(0)));
    ASSERT_TRUE(header(0)->isSelected());
    model->told->clear();
    key(127);
    EXPECT_TRUE(told_with(model, "deleteitem").empty());
    EXPECT_TRUE(header(0)->isSelected());
    comp->removeKeyListener(&seen);
}

TEST_F(ProjectViewGuiTest, MenusClicksDoubleClicksAndTooltips)
{
    show(pvtestmodel::model_new({{"A", {{"one", "", 2}, {"two", "", 2}}}}));
    // A right click shows the model's menu where the click was and sends the chosen entry.
    const juce::Point<int> at = onScreen(item(0, 1), 70);
    // The third line, after the separator, is chosen; the model hears it as entry 2.
    g_choose = 3;
    click(at, juce::ModifierKeys::rightButtonModifier);
    // The popup opens at the click's screen point.
    EXPECT_EQ(g_shownLeft, at.x);
    EXPECT_EQ(g_shownTop, at.y);
    EXPECT_EQ(g_shownTexts, (std::vector<std::string>{"Open", "", "Remove"})); // "-": a separator
    EXPECT_EQ(told_with(model, "contextualmenuresult"), std::vector<std::string>{"contextualmenuresult A 1 2"});
    // A menu click is not reported as a plain click.
    EXPECT_TRUE(told_with(model, "categoryitemclicked").empty());
    // Dismissed: nothing is sent. A control click is a menu click too.
    model->told->clear();
    g_choose = 0;
    click(at, juce::ModifierKeys::ctrlModifier);
    // Even a dismissed menu is first requested from the model.
    EXPECT_EQ(told_with(model, "getcontextualmenu"), std::vector<std::string>{"getcontextualmenu A 1"});
    EXPECT_TRUE(told_with(model, "contextualmenuresult").empty());
    // The header's menu.
    model->told->clear();
    g_choose = 1;
    click(onScreen(header(0)), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(told_with(model, "headercontextualmenuresult"), std::vector<std::string>{"headercontextualmenuresult A 0"});

    // Plain clicks, then a double click.
    pump(600);
    model->told->clear();
    click(onScreen(item(0, 0)));
    EXPECT_EQ(told_with(model, "categoryitemclicked"), std::vector<std::string>{"categoryitemclicked A 0"});
    // A second click within the interval is reported as a double click.
    click(onScreen(item(0, 0)));
    EXPECT_EQ(told_with(model, "categoryitemdoubleclicked"), std::vector<std::string>{"categoryitemdoubleclicked A 0"});
    // Waits again so the header click counts as single.
    pump(600);
    click(onScreen(header(0)));
    EXPECT_EQ(told_with(model, "headeritemclicked"), std::vector<std::string>{"headeritemclicked A"});

    // The tooltip is the model's path name, under the mouse too.
    EXPECT_EQ(item(0, 1)->getTooltip(), "/projects/A/two");
    mouse(onScreen(item(0, 1)), false);
    pump(20);
    // findComponentAt returns the deepest component at the point; the cast checks that this
    // component answers the tooltip itself.
    auto *under = dynamic_cast<juce::TooltipClient *>(
        juce::Desktop::getInstance().findComponentAt(onScreen(item(0, 1))));
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->getTooltip(), "/projects/A/two");
}

TEST_F(ProjectViewGuiTest, HeaderTriangleOpensAndClosesItsCategory)
{
    show(pvtestmodel::model_new({{"A", {{"one", "", 2}}}, {"B", {{"two", "", 2}}}}));
    ASSERT_TRUE(header(0)->isOpen());
    // 13 pixels from the row's left lands on the disclosure triangle.
    click(onScreen(header(0), 13));
    EXPECT_FALSE(header(0)->isOpen());
    // Waits past the double-click interval so the second click toggles again instead of pairing
    // with the first.
    pump(600);
    click(onScreen(header(0), 13));
    EXPECT_TRUE(header(0)->isOpen());
}

TEST_F(ProjectViewGuiTest, FilesDroppedOnTheRootPassMinusOneAndRebuild)
{
    Model *m = pvtestmodel::model_new({{"A", {{"one", "", 2}}}});
    // dropadds makes the model add an item when files are dropped, which the later row count
    // checks.
    m->dropadds = 1;
    show(m);
    // Below the last row: the root.
    const juce::Point<int> below = comp->localPointToGlobal(juce::Point<int>(100, 250));
    // A zero answer to candropfiles means dropfiles is never sent.
    m->dropanswer = 0;
    dropFiles(below, juce::StringArray("/tmp/a b.txt"));
    EXPECT_EQ(told_with(m, "dropfiles"), std::vector<std::string>{});
    EXPECT_FALSE(told_with(m, "candropfiles").empty());
    // The question may be asked on the move and again on the drop; the last one is checked. A drop
    // on the root gives category "-" and index -1, then the file count and the paths.
    EXPECT_EQ(told_with(m, "candropfiles").back(), "candropfiles - -1 1 /tmp/a b.txt");
    m->told->clear();
    m->dropanswer = 1;
    dropFiles(below, juce::StringArray("/tmp/a b.txt"));
    EXPECT_EQ(told_with(m, "dropfiles"), std::vector<std::string>{"dropfiles - -1 1 /tmp/a b.txt"});
    EXPECT_EQ(header(0)->getNumSubItems(), 2) << "a nonzero answer rebuilds the rows";
    // On an item: its category and index.
    m->told->clear();
    // No more rows are added, so item(0, 1) keeps its place.
    m->dropadds = 0;
    dropFiles(onScreen(item(0, 1)), juce::StringArray("/tmp/c.txt"));
    EXPECT_EQ(told_with(m, "dropfiles"), std::vector<std::string>{"dropfiles A 1 1 /tmp/c.txt"});
    // Between two items (the top edge of the second): the header's category and the index of the
    // item after which the files go.
    m->told->clear();
    // Two pixels below the second item's top edge count as between items, so the index is 0, the
    // item before.
    const juce::Rectangle<int> second = item(0, 1)->getItemPosition(true);
    dropFiles(comp->getTreeView()->localPointToGlobal(juce::Point<int>(60, second.getY() + 2)),
              juce::StringArray("/tmp/d.txt"));
    EXPECT_EQ(told_with(m, "dropfiles"), std::vector<std::string>{"dropfiles A 0 1 /tmp/d.txt"});
}

TEST_F(ProjectViewGuiTest, SampleRefusesFilesOfAnotherKindAndRemovesByMenu)
{
    // Each kind is registered only when the file name does not already resolve to it, so repeated
    // tests do not add it twice.
    for (const char *s : {".wav", ".js"}) {
        t_symbol *k = nullptr;
        // The second character tells the two extensions apart.
        const bool wav = s[1] == 'w';
        if (filekind_getname_fromfilename(wav ? "a.wav" : "a.js", 0, &k) != NOX_ERR_NONE ||
            k != S(wav ? "audiofile" : "javascript")) {
            fileformat_add(S(s), S(wav ? "WAVE" : "TEXT"), 0, nullptr, nullptr);
            filekind_add(S(wav ? "audiofile" : "javascript"), S(s), S(wav ? "WAVE" : "TEXT"), S("kind"));
        }
    }
    // Without a model the project view shows its own sample items, and header 1 is the category
    // dropped on.
    show();
    const int media = header(1)->getNumSubItems();
    // The .js file is refused, so the row count stays; the .wav file is taken, adding one row.
    dropFiles(onScreen(item(1, 1)), juce::StringArray("/tmp/x.js"));
    EXPECT_EQ(header(1)->getNumSubItems(), media);
    dropFiles(onScreen(item(1, 1)), juce::StringArray("/tmp/x.wav"));
    EXPECT_EQ(header(1)->getNumSubItems(), media + 1);
    // Menu entry 2 ("Remove From Project", the third line) removes the item and refreshes.
    g_choose = 3;
    click(onScreen(item(1, 0)), juce::ModifierKeys::rightButtonModifier);
    // The sample's item menu has four lines; choosing the third removes the item, so the count
    // goes back.
    EXPECT_EQ(g_shownTexts.size(), 4u);
    EXPECT_EQ(header(1)->getNumSubItems(), media);
}

TEST_F(ProjectViewGuiTest, AnItemDraggedOutCarriesItsRoleAndNameAndMovesWhenDroppedBack)
{
    show();
    // The box is the project view object itself, cast to read its drag role and name.
    auto *x = reinterpret_cast<t_projectview *>(box);
    const juce::Point<int> from = onScreen(item(1, 1)); // bball.mov
    const juce::Point<int> to = onScreen(item(1, 3));   // sweater.png
    mouse(from, false);
    mouse(from, true);
    // Eight moves with the button held, each also setting the global mouse position; the integer
    // division truncates, and step 4 is the midpoint.
    for (int step = 1; step <= 8; step++) {
        const juce::Point<int> p = from + (to - from) * step / 8;
        jmouse_setposition_global(p.x, p.y);
        mouse(p, true);
        pump(10);
    }
    // Once the drag has started, the role and name are those of the dragged item.
    EXPECT_EQ(x->dragrole, S("audiofile"));
    EXPECT_EQ(x->name, S("bball.mov"));
    mouse(to, false);
    // Waits up to 2000 ms for the drag to end before reading the order back.
    pumpUntil([&] { return !comp->isDragAndDropActive(); }, 2000);
    pump(100);
    std::vector<std::string> names;
    for (int i = 0; i < header(1)->getNumSubItems(); i++) {
        t_symbol *name = nullptr, *kind = nullptr;
        long flags = 0;
        // Each row's name comes from the model, with its index passed as a pointer through R.
        object_method(x->model, S("getitemincategory"), item(1, i)->getCategory(), R(i), &name, &kind, &flags);
        names.push_back(name ? name->name : "?");
    }
    // The dragged item now follows the item it was dropped on.
    EXPECT_EQ(names, (std::vector<std::string>{"scream.aiff", "dogbark.wav", "sweater.png", "bball.mov"}));
    // The settings' items cannot be dragged: no role is set.
    object_attr_setsym(box, S("dragrole"), S(""));
    EXPECT_TRUE(item(3, 0)->getDragSourceDescription().isVoid());
    EXPECT_EQ(x->dragrole, S(""));
}

} // namespace projectview_gui_test
