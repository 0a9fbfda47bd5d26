// The box menus on a real X server (run under xvfb-run; without a display the tests skip
// themselves): the circle menu of a box in a real patcher window, its caption window and its
// segment menus; the tab action menu; the help popover in its pop-up holder window. Mouse events
// go through the windows' peers; menus shown for real are driven by a script of steps run inside
// their modal loop, menus whose contents are checked are read through the menu chooser. The menus
// come from a test interface file. Reference pictures are in data/boxmenus/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/fileformat.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jcommand.h"
#include "core/shell/jcommand_internal.h"
#include "core/shell/jmenu.h"
#include "core/shell/jmenu_internal.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/CircleMenuComponent.h"
#include "jpatcherlib/components/JPopupHolderComponent.h"
#include "jpatcherlib/components/boxmenus.h"
#include "jpatcherlib/components/helpover.h"
#include "jpatcherlib/components/jpopupholder.h"
#include "jpatcherlib/components/markup.h"
#include "jpatcherlib/components/outside/outside.h"
#include "jpatcherlib/components/tabmenu_popup.h"
#include "jpatcherlib/graphics/jdesktopui.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/graphics/tests/popupmenu_driver.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/textfield.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/reference_picture.h"
#include "tests/support/scratch_folder.h"

namespace boxmenus_gui_test {

using popupmenu_driver::centreOf;
using popupmenu_driver::menuWindow;
using popupmenu_driver::moveTo;
using popupmenu_driver::Script;
using pvtest::M;
using pvtest::S;

// The test interface: four commands aimed at the view, an enumerating one, two toggles aimed at
// `nox`, a header command; the ring's bar of six menus (one of headers only, one "emptymenu"); the
// tab action menu.
const char *kInterface = R"({"interface": {
  "commands": [
    {"message": "ringplain", "label": "Plain Command", "target": "patcherview"},
    {"message": "ringother", "label": "Other Command", "target": "patcherview"},
    {"message": "ringenum", "label": "Listed", "target": "patcherview", "enummsg": "ringenumerate",
     "enumtarget": "patcherview"},
    {"message": "ringtoggle", "label": "Toggle", "target": "nox", "flags": 1},
    {"message": "ringquiet", "label": "Quiet Toggle", "target": "nox", "flags": 3},
    {"message": "ringheader", "label": "A Header", "target": "patcherview", "flags": 512},
    {"message": "tabplain", "label": "Plain Tab", "target": "patcherview"},
    {"message": "tabenum", "label": "Listed Tab", "target": "patcherview", "enummsg": "tabenumerate",
     "enumtarget": "patcherview"}
  ],
  "menus": [
    {"id": "ringmenu0", "label": "Zero", "caption": "Zero Caption",
     "commands": ["ringplain", "-", "ringenum", "ringtoggle", "ringquiet"]},
    {"id": "ringmenu1", "label": "Headers", "commands": ["ringheader", "-"]},
    {"id": "emptymenu", "label": "Empty", "commands": ["ringplain"]},
    {"id": "ringmenu3", "label": "Three", "commands": ["ringother"]},
    {"id": "ringmenu4", "label": "Four", "commands": ["ringother", "ringplain"]},
    {"id": "ringmenu5", "label": "Five", "commands": ["ringother"]},
    {"id": "tab_actionmenu", "label": "Tab", "commands": ["tabplain", "-", "tabenum"]}
  ],
  "menubar": {"id": "testbar", "menus_runtime": [],
    "_menus_wonderwheel_box_blank": ["ringmenu0", "ringmenu1", "emptymenu", "ringmenu3", "ringmenu4", "ringmenu5"]}
}})";

// ---- what the view and `nox` receive ----

std::vector<std::string> g_sent; // "message args" of every command heard
t_object *g_lastbox = nullptr;
t_object *g_lastdata = nullptr;
std::vector<std::string> g_enumnames = {"!alpha", "-", "beta"};
long g_tabcount = 3;
const char *g_tabheader = "Objects";

void *view_command(t_object *, t_symbol *s, long sub, t_symbol *text, t_object *box, t_object *data)
{
    g_sent.push_back(std::string(s->name) + " " + std::to_string(sub) + " " + (text ? text->name : "(null)"));
    g_lastbox = box;
    g_lastdata = data;
    return nullptr;
}
void *view_ringplain(t_object *x, long sub, t_symbol *t, t_object *b, t_object *d)
{
    return view_command(x, S("ringplain"), sub, t, b, d);
}
void *view_ringother(t_object *x, long sub, t_symbol *t, t_object *b, t_object *d)
{
    return view_command(x, S("ringother"), sub, t, b, d);
}
void *view_ringenum(t_object *x, long sub, t_symbol *t, t_object *b, t_object *d)
{
    return view_command(x, S("ringenum"), sub, t, b, d);
}

// The enumeration of "ringenum": names in kernel memory, data a kernel object the ring frees.
void *view_ringenumerate(t_object *, t_symbol *, t_object *, long *count, char ***names, t_jsurface ***images,
                         t_object **data, long *keep)
{
    *count = static_cast<long>(g_enumnames.size());
    *names = static_cast<char **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(char *) * g_enumnames.size())));
    for (size_t i = 0; i < g_enumnames.size(); ++i) {
        (*names)[i] = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(g_enumnames[i].size() + 1)));
        std::strcpy((*names)[i], g_enumnames[i].c_str());
    }
    *images = nullptr;
    *data = reinterpret_cast<t_object *>(linklist_new());
    *keep = 0;
    return nullptr;
}

// The tab menu's enumeration: g_tabcount records "n<i>" (the first three as the cases below).
void *view_tabenumerate(t_object *, long *count, t_tabmenu_record **records, t_symbol **header)
{
    *count = g_tabcount;
    auto *r = static_cast<t_tabmenu_record *>(sysmem_newptrclear(static_cast<t_ptr_size>(sizeof(t_tabmenu_record) * g_tabcount)));
    for (long i = 0; i < g_tabcount; ++i) {
        r[i].fields[TABMENU_RECORD_NAME] = S(("n" + std::to_string(i)).c_str());
        r[i].fields[TABMENU_RECORD_KIND] = S("audio");
    }
    if (g_tabcount >= 3) {
        r[0].fields[TABMENU_RECORD_NAME] = S("metro");
        r[0].fields[TABMENU_RECORD_KIND] = S("object");
        r[0].fields[TABMENU_RECORD_DESCRIPTION] = S("Output bangs");
        r[1].fields[TABMENU_RECORD_NAME] = S("song.aif");
        r[2].fields[TABMENU_RECORD_NAME] = S("loop.aif");
        r[2].fields[TABMENU_RECORD_DESCRIPTION] = S("A drum loop");
    }
    *records = r;
    *header = g_tabheader ? S(g_tabheader) : nullptr;
    return nullptr;
}

void *view_typed(t_object *, t_symbol *s, long argc, t_atom *argv)
{
    std::string line = s->name;
    for (long i = 0; i < argc; ++i)
        line += std::string(" ") + (atom_getsym(argv + i) ? atom_getsym(argv + i)->name : "?");
    g_sent.push_back(line);
    return nullptr;
}

// `nox` while a test runs: every message recorded with its atoms.
struct NoxSpy {
    t_object ob;
};
void *nox_anything(NoxSpy *, t_symbol *s, long argc, t_atom *argv)
{
    std::string line = std::string("nox ") + s->name;
    for (long i = 0; i < argc; ++i) {
        if (atom_gettype(argv + i) == atomtype_long)
            line += " " + std::to_string(atom_getlong(argv + i));
        else if (atom_getsym(argv + i))
            line += std::string(" ") + atom_getsym(argv + i)->name;
    }
    g_sent.push_back(line);
    return nullptr;
}

// A watcher of an object's end: hears its "free" notification.
struct Watcher {
    t_object ob;
    long freed;
};
t_noxerr watcher_notify(Watcher *x, t_symbol *, t_symbol *msg, void *, void *)
{
    if (msg == S("free"))
        x->freed++;
    return 0;
}

t_noxclass *s_nox = nullptr, *s_watcher = nullptr;
void init_classes()
{
    if (s_nox)
        return;
    s_nox = class_new("boxmenustestnox", nullptr, nullptr, sizeof(NoxSpy), nullptr, 0);
    for (const char *m : {"ringtoggle", "ringquiet", "optionsdirty", "showdoc"})
        class_addmethod(s_nox, M(nox_anything), m, atomtype_gimme, 0);
    class_register(_sym_nobox, s_nox);
    s_watcher = class_new("boxmenustestwatcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
    class_addmethod(s_watcher, M(watcher_notify), "notify", atomtype_private, 0);
    class_register(_sym_nobox, s_watcher);
    // The view answers the test commands and enumerations.
    t_noxclass *v = class_findbyname(_sym_nobox, S("patcherview"));
    class_addmethod(v, M(view_ringplain), "ringplain", atomtype_private, 0);
    class_addmethod(v, M(view_ringother), "ringother", atomtype_private, 0);
    class_addmethod(v, M(view_ringenum), "ringenum", atomtype_private, 0);
    class_addmethod(v, M(view_ringenumerate), "ringenumerate", atomtype_private, 0);
    class_addmethod(v, M(view_tabenumerate), "tabenumerate", atomtype_private, 0);
    class_addmethod(v, M(view_typed), "tabplain", atomtype_gimme, 0);
    class_addmethod(v, M(view_typed), "tabenum", atomtype_gimme, 0);
}

// ---- the menu chooser: reads the built menu and answers a chosen text's id ----

struct Item {
    int id;
    std::string text;
    bool header, separator, ticked, enabled;
};
std::vector<Item> s_items;
std::vector<juce::Rectangle<int>> s_areas;
std::string s_choose; // the text of the item to choose; empty: none
int s_shows = 0;

int chooser(t_jpopupmenu *menu, juce::Rectangle<int> area, int)
{
    ++s_shows;
    s_items.clear();
    s_areas.push_back(area);
    int chosen = 0;
    for (juce::PopupMenu::MenuItemIterator it(*jpopupmenu_getjucemenu(menu), true); it.next();) {
        const auto &i = it.getItem();
        s_items.push_back({i.itemID, i.text.toStdString(), i.isSectionHeader, i.isSeparator, i.isTicked, i.isEnabled});
        if (!s_choose.empty() && i.text.toStdString() == s_choose)
            chosen = i.itemID;
    }
    return chosen;
}

std::vector<std::string> g_log;
void logtap(const char *text) { g_log.push_back(text); }
bool logged(const std::string &t)
{
    for (const auto &l : g_log)
        if (l.find(t) != std::string::npos)
            return true;
    return false;
}

juce::Image snapshot(juce::Component &c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

std::string data_folder()
{
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data/boxmenus/";
}

class BoxMenusGui : public ScratchFolderTest {
protected:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher *p = nullptr;
    t_object *box = nullptr;
    t_object *view = nullptr;
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<CircleMenuComponent> ring;
    NoxSpy *nox = nullptr;
    t_object *savednox = nullptr;
    juce::int64 clock = 1000000;

    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        pvtest::paintbox_initclass();
        patcherview_initclass();
        jwind_initclass();
        jpopupholder_initclass();
        markup_initclass();
        helpover_initclass();
        textfield_initclass(); // the text of text boxes (the "i" below is one), as at start-up
        outside_initclasses(); // "comment", for the popover's "i"
        init_classes();
        ASSERT_TRUE(make_root("/tmp/noxboxmenus-XXXXXX"));
        loadInterface(kInterface);
        nox = static_cast<NoxSpy *>(object_alloc(s_nox));
        savednox = static_cast<t_object *>(S("nox")->thing);
        S("nox")->thing = &nox->ob;
        g_sent.clear();
        g_log.clear();
        g_enumnames = {"!alpha", "-", "beta"};
        g_tabcount = 3;
        g_tabheader = "Objects";
        s_items.clear();
        s_areas.clear();
        s_choose.clear();
        s_shows = 0;
        post_setlogtap(logtap);
        g_nox_options.bigwheel = 0;

        p = nox_test_patcher_new();
        const t_jrgba white = {1., 1., 1., 1.};
        jpatcher_set_bgcolor(&p->p_ob, &white);
        box = newobject_sprintf(&p->p_ob, "@noxclass pvpaintbox @patching_rect 120 80 80 24");
        ASSERT_NE(box, nullptr);
        view = pvtest::make_view(p);
        ASSERT_NE(view, nullptr);
        window = pvtest::window_showing(view, 200, 150, 400, 300);
        components_pump(50);
        BoxComponent *bc = pvtest::boxview(view, box);
        ASSERT_NE(bc, nullptr);
        ring = std::make_unique<CircleMenuComponent>(bc, pvtest::canvas(view), S("_menus_wonderwheel_box_blank"));
        bc->getParentComponent()->addAndMakeVisible(ring.get());
        ring->updateComponentBounds();
        components_pump(20);
    }
    void TearDown() override
    {
        if (!gui)
            return;
        jpopupmenu_setchooser(nullptr);
        post_setlogtap(nullptr);
        if (watcher)
            object_free(watcher);
        ring.reset();
        window.reset();
        if (view)
            object_free(view);
        if (p)
            object_free(p);
        components_pump(20);
        S("nox")->thing = savednox;
        if (nox)
            object_free(nox);
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
        components_pump(10);
        ScratchFolderTest::TearDown();
        gui.reset();
    }
    static void components_pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

    void loadInterface(const char *text)
    {
        fileformat_add(S(".json"), S("JSON"), 0, nullptr, nullptr);
        jmenu_reset_menus_internal();
        jmenu_reset_internal();
        jmenu_install();
        jmenu_init();
        write("interface.json", text);
        short folder = 0;
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
        ASSERT_EQ(jmenu_interface_fromjsonfile("interface.json", folder), 0);
    }

    // A screen point over segment i of the ring, `radius` pixels from its centre.
    juce::Point<int> segmentPoint(int i, double radius = 13.)
    {
        const juce::Point<int> c = ring->getScreenBounds().getCentre();
        const double a = (i + 0.5) * juce::MathConstants<double>::pi / 3.;
        return {c.x + static_cast<int>(std::lround(std::sin(a) * radius)),
                c.y - static_cast<int>(std::lround(std::cos(a) * radius))};
    }
    // A mouse event at a screen point through the patcher window's peer.
    void mouseAt(juce::Point<int> screen, bool down)
    {
        jmouse_setposition_global(screen.x, screen.y);
        const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
        juce::ModifierKeys::currentModifiers = mods;
        window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                            window->getLocalPoint(nullptr, screen).toFloat(), mods,
                                            juce::MouseInputSource::defaultPressure, 0.f, clock += 400);
    }
    void clickAt(juce::Point<int> screen)
    {
        mouseAt(screen, false);
        mouseAt(screen, true);
        mouseAt(screen, false);
    }
    // The toolkit closes a menu at once while none of the program's windows has the focus. A click
    // moves the focus to the clicked window, and the menu it opens would see none while the focus
    // travels: the patcher window takes it before a menu is shown for real. Without a window
    // manager the X server still moves the focus late now and then, and the toolkit dismisses the
    // menu at once; the tests that show a menu for real click again when their script never saw it.
    void focusWindow()
    {
        PatcherComponent *c = pvtest::canvas(view);
        for (int i = 0; i < 100 && !(window->getPeer()->isFocused() && juce::Process::isForegroundProcess()); ++i) {
            window->toFront(true);
            c->grabKeyboardFocus();
            components_pump(20);
        }
    }
    // A popover for the box, and a watcher of its end (freed by the test).
    Watcher *watcher = nullptr;
    t_helpover *watchedPopover(const char *description)
    {
        auto *x = reinterpret_cast<t_helpover *>(helpover_new(view, S("lux"), box, S("+"), description));
        if (x) {
            watcher = static_cast<Watcher *>(object_alloc(s_watcher));
            object_attach_byptr_register(watcher, x, _sym_nobox);
        }
        return x;
    }
    juce::Component *captionComponent() { return reinterpret_cast<juce::Component *>(ring->getCaptionWindow()); }
    // The id of the command's entry in a menu (a command in several menus has one entry in each).
    static int entryId(const char *menu, const char *command)
    {
        t_jmenu *m = jmenu_lookup(S(menu));
        for (long i = 0; m && i < linklist_getsize(m->m_items); ++i) {
            auto *e = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
            if (e && e->i_command && e->i_command->c_message == S(command))
                return static_cast<int>(e->i_id);
        }
        return -1;
    }
    const Item *item(const std::string &text)
    {
        for (const Item &i : s_items)
            if (i.text == text)
                return &i;
        return nullptr;
    }
};

// ---- the ring ----

TEST_F(BoxMenusGui, RingOverlapsTheBoxsLeftEdgeAndIsFixedInPixels)
{
    EXPECT_EQ(ring->getWidth(), 36);
    EXPECT_EQ(ring->getHeight(), 36);
    double x = 0., y = 0., w = 0., h = 0.;
    ring->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_DOUBLE_EQ(x, 120. + 4.5 - 36.);
    EXPECT_DOUBLE_EQ(y, 92. - 18.);
    t_pt over = {121., 92.}, beside = {130., 92.};
    EXPECT_TRUE(CircleMenuComponent::isPointOverButton(ring->getBox(), &over));
    EXPECT_FALSE(CircleMenuComponent::isPointOverButton(ring->getBox(), &beside));
    EXPECT_TRUE(ring->canDelete());
}

TEST_F(BoxMenusGui, HoveringASegmentShowsItsCaptionUnderTheRing)
{
    mouseAt(segmentPoint(0), false);
    mouseAt(segmentPoint(0, 14.), false);
    EXPECT_TRUE(ring->isHovering());
    EXPECT_EQ(ring->getSegment(), 0);
    juce::Component *caption = captionComponent();
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->isVisible());
    const juce::Rectangle<int> rs = ring->getScreenBounds();
    const int cw = static_cast<int>(juce::Font("Arial", 12.5f, juce::Font::bold).getStringWidthFloat("Zero Caption") + 8.f);
    t_rect r = {0., 0., 0., 0.};
    jdesktopui_getrect(ring->getCaptionWindow(), &r);
    EXPECT_EQ(static_cast<int>(r.width), cw);
    EXPECT_EQ(static_cast<int>(r.height), 18);
    EXPECT_EQ(static_cast<int>(r.y), rs.getY() + 36 + 3);
    EXPECT_EQ(static_cast<int>(r.x), rs.getX() + 18 - cw / 2);
    components_pump(30);
    expect_reference_picture(snapshot(*ring), data_folder() + "ring_hover_segment0.png");
    expect_reference_picture(snapshot(*caption), data_folder() + "caption_segment0.png");

    // Within 3 pixels of the centre the segment stays; "emptymenu" has a caption window with
    // nothing painted in it.
    const juce::Point<int> c = rs.getCentre();
    mouseAt({c.x + 1, c.y + 1}, false);
    EXPECT_EQ(ring->getSegment(), 0);
    mouseAt(segmentPoint(2), false);
    EXPECT_EQ(ring->getSegment(), 2);
    components_pump(20);
    const juce::Image empty = snapshot(*caption);
    bool painted = false;
    for (int y = 0; y < empty.getHeight(); ++y)
        for (int x = 0; x < empty.getWidth(); ++x)
            painted = painted || empty.getPixelAt(x, y).getAlpha() != 0;
    EXPECT_FALSE(painted);

    // Leaving hides the caption and forgets the segment.
    mouseAt({rs.getRight() + 40, rs.getBottom() + 40}, false);
    EXPECT_FALSE(caption->isVisible());
    EXPECT_EQ(ring->getSegment(), -1);
    EXPECT_FALSE(ring->isHovering());
}

TEST_F(BoxMenusGui, ClickingOpensTheSegmentsMenuAndChoosingSendsItsCommand)
{
    juce::Image menuPicture;
    juce::Point<int> menuAt;
    for (int attempt = 0; attempt < 4 && !menuPicture.isValid(); ++attempt) {
        Script s({[] {}, [] {},
                  [&] {
                      if (auto *w = menuWindow()) {
                          menuPicture = snapshot(*w);
                          menuAt = w->getScreenPosition();
                      }
                      moveTo(menuWindow(), centreOf(entryId("ringmenu0", "ringplain")));
                  },
                  [] { moveTo(menuWindow(), centreOf(entryId("ringmenu0", "ringplain")), true); },
                  [] { moveTo(menuWindow(), centreOf(entryId("ringmenu0", "ringplain"))); },
                  [] { jpopupmenu_closeall(); }});
        focusWindow();
        mouseAt(segmentPoint(0), true); // returns when the menu has closed
        mouseAt(segmentPoint(0), false);
    }
    EXPECT_EQ(g_sent, (std::vector<std::string>{"ringplain 0 Plain Command"}));
    EXPECT_EQ(g_lastbox, box);
    EXPECT_EQ(ring->getMenuDepth(), 0);
    // The box was selected by the click.
    long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(view, S("selectedboxes"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getobj(av), box);
    sysmem_freeptr(av);
    // The menu hung from segment 0's rim point: its left edge there, its bottom above it.
    int px = 0, py = 0;
    const juce::Rectangle<int> rs = ring->getScreenBounds();
    boxmenus::segmentAnchor(rs.getX(), rs.getY(), 36, 36, 0, px, py);
    EXPECT_EQ(ring->getMenuPosition().x, px);
    ASSERT_TRUE(menuPicture.isValid());
    EXPECT_NEAR(menuAt.x, px, 8);
    expect_reference_picture(menuPicture, data_folder() + "menu_segment0.png");
}

TEST_F(BoxMenusGui, MovingToAnotherSegmentWhileAMenuIsOpenReopensThere)
{
    std::vector<std::string> shown; // the first item text of each menu that showed
    auto firstItem = [&] {
        if (auto *w = menuWindow())
            for (auto *wrapper : w->getChildren())
                if (auto *c = wrapper->getChildComponent(0))
                    if (auto *it = dynamic_cast<JPopupMenuItemComponent *>(c))
                        if (it->getItem() && !it->getItem()->isSectionHeader) {
                            shown.push_back(it->getItem()->text.toStdString());
                            return;
                        }
    };
    const std::vector<std::string> both = {"Plain Command", "Other Command"};
    int segmentAfterFirst = -1, depthAfterFirst = -1;
    for (int attempt = 0; attempt < 4 && shown != both; ++attempt) {
        // From outside the ring, the button up.
        mouseAt({window->getScreenX() + 380, window->getScreenY() + 280}, false);
        shown.clear();
        {
            // The pointer moves onto segment 3 while segment 0's menu is open: the tracking tick
            // closes the menu.
            Script s({[] {}, [] {}, firstItem,
                      [&] { jmouse_setposition_global(segmentPoint(3).x, segmentPoint(3).y); }, [] {}, [] {}, [] {},
                      [] { jpopupmenu_closeall(); }});
            focusWindow();
            mouseAt(segmentPoint(0), true);
        }
        segmentAfterFirst = ring->getSegment();
        depthAfterFirst = ring->getMenuDepth();
        if (shown.size() != 1 || segmentAfterFirst != 3)
            continue;
        // The next move over the ring opens segment 3's menu.
        Script s({[] {}, [] {}, firstItem, [] { jpopupmenu_closeall(); }});
        focusWindow();
        mouseAt(segmentPoint(3), false);
    }
    EXPECT_EQ(segmentAfterFirst, 3);
    EXPECT_EQ(depthAfterFirst, 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"Plain Command", "Other Command"}));
    EXPECT_TRUE(g_sent.empty());
}

// ---- menu contents, read through the chooser ----

TEST_F(BoxMenusGui, EnumeratedNamesShowCheckedWithoutTheMarkAndDashesAsSeparators)
{
    jpopupmenu_setchooser(chooser);
    s_choose = "beta";
    clickAt(segmentPoint(0));
    ASSERT_EQ(s_shows, 1);
    const long listed = jcommand_lookup(S("ringenum"))->c_itemid;
    ASSERT_NE(item("Zero"), nullptr);
    EXPECT_TRUE(item("Zero")->header);
    const Item *alpha = item("alpha"), *beta = item("beta");
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_TRUE(alpha->ticked);
    EXPECT_FALSE(beta->ticked);
    EXPECT_EQ(alpha->id, static_cast<int>(listed | 0x40000000));
    EXPECT_EQ(beta->id, static_cast<int>(listed | (2 << 16) | 0x40000000));
    EXPECT_EQ(item("!alpha"), nullptr);
    int separators = 0;
    for (const Item &i : s_items)
        separators += i.separator;
    EXPECT_EQ(separators, 2); // the menu's own and the enumerated "-"
    // The choice: (sub-index, text, box, enumeration data) to the view.
    EXPECT_EQ(g_sent, (std::vector<std::string>{"ringenum 2 beta"}));
    EXPECT_EQ(g_lastbox, box);
    EXPECT_NE(g_lastdata, nullptr); // freed by the ring after the menu closed (ASan watches)
}

TEST_F(BoxMenusGui, TogglesAimedAtNoxSendTheInvertedCheckThenOptionsDirty)
{
    jpopupmenu_setchooser(chooser);
    s_choose = "Toggle";
    clickAt(segmentPoint(0));
    s_choose = "Quiet Toggle"; // flag 2: no "optionsdirty"
    clickAt(segmentPoint(0));
    EXPECT_EQ(g_sent, (std::vector<std::string>{"nox ringtoggle 1", "nox optionsdirty", "nox ringquiet 1"}));
}

TEST_F(BoxMenusGui, MenusWithoutItemsOrNamedEmptymenuDoNotOpen)
{
    jpopupmenu_setchooser(chooser);
    clickAt(segmentPoint(1)); // a header and a separator only
    clickAt(segmentPoint(2)); // "emptymenu"
    EXPECT_EQ(s_shows, 0);
    EXPECT_TRUE(ring->canDelete());
    // Segment 4's menu opens left of the ring, centred on its rim point.
    clickAt(segmentPoint(4));
    ASSERT_EQ(s_shows, 1);
    int px = 0, py = 0;
    const juce::Rectangle<int> rs = ring->getScreenBounds();
    boxmenus::segmentAnchor(rs.getX(), rs.getY(), 36, 36, 4, px, py);
    int mw = 0, mh = 0;
    t_jpopupmenu *probe = jpopupmenu_create();
    jpopupmenu_setstandardstyle(probe, 1, 0, 0.);
    jpopupmenu_addheader(probe, "Four");
    jpopupmenu_additem(probe, 1, "Other Command", nullptr, 0, 0, nullptr);
    jpopupmenu_additem(probe, 2, "Plain Command", nullptr, 0, 0, nullptr);
    jpopupmenu_estimatesize(probe, &mw, &mh);
    jpopupmenu_destroy(probe);
    EXPECT_EQ(ring->getMenuPosition(), juce::Point<int>(px - mw, py - mh / 2));
}

TEST_F(BoxMenusGui, ItemsWithoutCommandsAndUnmatchedChoicesGoToTheSystemLog)
{
    jpopupmenu_setchooser(chooser);
    t_jmenu *m = jmenu_lookup(S("ringmenu3"));
    ASSERT_NE(m, nullptr);
    t_jmenuitem bare = {};
    bare.i_kind = JMENUITEM_COMMAND;
    linklist_append(m->m_items, &bare);
    clickAt(segmentPoint(3));
    linklist_chuckobject(m->m_items, &bare);
    EXPECT_TRUE(logged("item without a command index 1"));
    ring->popupAction(0x40000000 | (3 << 16) | 0x7777);
    EXPECT_TRUE(logged("no menu item found 30583 3"));
    EXPECT_TRUE(g_sent.empty());
}

// ---- the tab action menu ----

TEST_F(BoxMenusGui, TabMenuItemsAndTheirCommands)
{
    jpopupmenu_setchooser(chooser);
    struct Case {
        const char *choose;
        const char *sent;
    } cases[] = {
        {"Plain Tab", "tabplain"},
        {"A drum loop", "tabenum loop.aif audio"},
        {" metro - Output bangs", "tabenum metro object"},
    };
    for (const Case &c : cases) {
        g_sent.clear();
        s_choose = c.choose;
        tabmenu_popup(view, nullptr, 300, 200);
        EXPECT_EQ(g_sent, (std::vector<std::string>{c.sent})) << c.choose;
    }
    // Ids: 1 the plain item, 2 the separator's slot, 3 the header's, then the entries.
    std::vector<std::pair<int, std::string>> items;
    for (const Item &i : s_items)
        if (!i.separator && !i.header)
            items.push_back({i.id, i.text});
    EXPECT_EQ(items, (std::vector<std::pair<int, std::string>>{
                         {1, "Plain Tab"}, {4, " metro - Output bangs"}, {5, "song.aif"}, {6, "A drum loop"}}));
    ASSERT_NE(item("Objects"), nullptr);
    EXPECT_TRUE(item("Objects")->header);
    EXPECT_EQ(s_areas.back().getPosition(), juce::Point<int>(300, 200));
}

TEST_F(BoxMenusGui, TabMenuKeepsTheFirstTwoHundredEntries)
{
    jpopupmenu_setchooser(chooser);
    g_tabcount = 250;
    g_tabheader = nullptr;
    s_choose = "n197"; // the last that fits: ids 1 and 2 are taken, the entries take 3 to 200
    tabmenu_popup(view, nullptr, 300, 200);
    int most = 0;
    for (const Item &i : s_items)
        most = std::max(most, i.id);
    EXPECT_EQ(most, 200);
    EXPECT_EQ(item("n198"), nullptr);
    EXPECT_EQ(g_sent, (std::vector<std::string>{"tabenum n197 audio"}));
}

TEST_F(BoxMenusGui, WithoutTheTabActionMenuNothingShows)
{
    ring.reset(); // its menu bar refers to the menus about to go
    loadInterface(R"({"interface": {"commands": [{"message": "tabplain", "label": "Plain Tab"}], "menus": []}})");
    jpopupmenu_setchooser(chooser);
    s_choose = "Plain Tab";
    tabmenu_popup(view, nullptr, 300, 200);
    EXPECT_EQ(s_shows, 0);
    EXPECT_TRUE(g_sent.empty());
}

// ---- the help popover ----

TEST_F(BoxMenusGui, PopoverTextHeightAndBoxes)
{
    char text[boxmenus::kMarkupBytes];
    helpover_markuptext(text, sizeof text, "<=", "Less <b>or</b> equal");
    EXPECT_STREQ(text, "<a href=\"doc\" title=\"Open Operator Documentation\">&lt;=</a><br />Less or equal<br />");
    helpover_markuptext(text, sizeof text, "x", "a < b");  // no XML: kept, escaped
    EXPECT_STREQ(text, "<a href=\"doc\" title=\"Open Operator Documentation\">x</a><br />a &lt; b<br />");
    helpover_markuptext(text, sizeof text, "x", "<b/>"); // no text node: kept unchanged
    EXPECT_STREQ(text, "<a href=\"doc\" title=\"Open Operator Documentation\">x</a><br />&lt;b/&gt;<br />");

    double L = 0.;
    long lines = 0;
    const double H = helpover_height("Adds two numbers.", &L, &lines);
    EXPECT_EQ(lines, 1);
    EXPECT_GT(L, 0.);
    EXPECT_DOUBLE_EQ(H, 2 * L + 32);
    EXPECT_GT(helpover_height(std::string(600, 'w').insert(300, " ").c_str(), nullptr, &lines), H);

    auto *x = reinterpret_cast<t_helpover *>(helpover_new(view, S("lux"), box, S("+"), "Adds two numbers."));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_classname(x), S("helpover"));
    EXPECT_EQ(x->domain, S("common"));
    t_rect r = {0., 0., 0., 0.};
    jpatcher_getrect(reinterpret_cast<t_jpatcher *>(x->patcher), &r);
    EXPECT_DOUBLE_EQ(r.width, 200.);
    EXPECT_DOUBLE_EQ(r.height, H);
    ASSERT_NE(x->markupbox, nullptr);
    t_rect mr = {0., 0., 0., 0.};
    jbox_get_patching_rect(x->markupbox, &mr);
    EXPECT_DOUBLE_EQ(mr.y, 16.);
    EXPECT_DOUBLE_EQ(mr.height, H - 16.);
    EXPECT_EQ(x->buttonbox, nullptr); // the button's class is not here
    object_free(x);
}

TEST_F(BoxMenusGui, AHelpPatcherFoundIsLoadedInsteadOfThePopover)
{
    short folder = 0;
    long slow = 0;
    ASSERT_TRUE(nox_test_searchpath_join(root, &folder, &slow));
    fileformat_add(S(".noxhelp"), S("JSON"), 0, nullptr, nullptr);
    write("lux-lte.noxhelp", R"({"patcher": {"rect": [10, 10, 200, 100], "boxes": [], "lines": []}})");
    t_object *o = helpover_new(view, S("lux"), box, S("<="), "Less or equal");
    nox_test_searchpath_leave(folder, slow);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(object_classname(o), S("jpatcher"));
    object_free(o);
}

TEST_F(BoxMenusGui, PopoverShowsUnderTheBoxAndAClickOutsideFreesIt)
{
    t_helpover *x = watchedPopover("Adds two <b>numbers</b>.");
    ASSERT_NE(x, nullptr);
    object_method(x, S("vis"));
    components_pump(100);
    ASSERT_NE(x->view, nullptr);
    EXPECT_EQ(object_method(x, S("isvisible")), reinterpret_cast<void *>(1));
    auto *holder = reinterpret_cast<t_jpopupholder *>(pvtest::pv(x->view)->holder);
    ASSERT_NE(holder, nullptr);
    JPopupHolderComponent *pop = holder->component;
    ASSERT_NE(pop, nullptr);
    // Centred 4 units under the box: the box's centre is at canvas x 160, its bottom at 104.
    double sx = 0., sy = 0.;
    patcherview_canvas_to_screen(view, 160. - 100., 104. + 4., &sx, &sy);
    EXPECT_NEAR(pop->getScreenX(), sx, 2);
    EXPECT_NEAR(pop->getScreenY(), sy, 2);
    expect_reference_picture(snapshot(*pop), data_folder() + "popover.png");
    // A click elsewhere dismisses the pop-up; the popover frees itself at low priority.
    clickAt({window->getScreenX() + 380, window->getScreenY() + 280});
    components_pump(50);
    EXPECT_EQ(watcher->freed, 0); // never inside the handler that hid it
    nox_test_run_low();
    EXPECT_EQ(watcher->freed, 1);
}

TEST_F(BoxMenusGui, TheLinkOpensTheOperatorDocumentationThroughNox)
{
    t_helpover *x = watchedPopover("Adds.");
    ASSERT_NE(x, nullptr);
    object_method(x, S("linkaction"));
    EXPECT_TRUE(g_sent.empty()); // deferred: never inside the handler
    EXPECT_EQ(watcher->freed, 0);
    nox_test_run_low();
    EXPECT_EQ(g_sent, (std::vector<std::string>{"nox showdoc lux_common_operators.noxvig.xml"}));
    EXPECT_EQ(watcher->freed, 1);
}

TEST_F(BoxMenusGui, FreeingTheBoxFreesThePopover)
{
    t_helpover *x = watchedPopover("Adds.");
    ASSERT_NE(x, nullptr);
    ring.reset(); // the ring listens to the box's component
    object_free(box);
    box = nullptr;
    nox_test_run_low();
    EXPECT_EQ(watcher->freed, 1);
}

} // namespace boxmenus_gui_test
