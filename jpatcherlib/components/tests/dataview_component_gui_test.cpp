// The data view's table component on screen: keys and clicks through the window's peer (type-to-
// select, selection, double clicks, the delete key, a header click that sorts), and a patcher
// holding the two sample boxes in a real window, compared with its reference picture.
#include <gtest/gtest.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/DataViewSamples.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/dataview_window.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "system/sysdisplay.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_classes.h"

namespace dataview_component_gui_test {

using components_test::HostWindow;
using components_test::pump;
using components_test::pumpUntil;

t_symbol *S(const char *s) { return gensym(s); }
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
void *R(long n) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(n)); }

const char *const kWords[] = {"apple", "abacus", "banana", "cherry", "blueberry"};

// ---- a client recording clicks; rows 1 to 5 show the words ----
struct Client {
    t_object ob;
};
std::vector<std::string> &told()
{
    static std::vector<std::string> t;
    return t;
}
void *client_getcelltext(Client *, t_symbol *, void *row, char *text, t_ptr_int size)
{
    const long r = static_cast<long>(reinterpret_cast<t_ptr_int>(row));
    snprintf(text, static_cast<size_t>(size), "%s", r >= 1 && r <= 5 ? kWords[r - 1] : "");
    return nullptr;
}
void *client_tell(t_symbol *col, void *row, const char *what)
{
    told().push_back(std::string(what) + " " + (col ? col->name : "-") + " " +
                     std::to_string(static_cast<long>(reinterpret_cast<t_ptr_int>(row))));
    return nullptr;
}
void *client_selected(Client *, t_symbol *c, void *r) { return client_tell(c, r, "selected"); }
void *client_doubleclick(Client *, t_symbol *c, void *r) { return client_tell(c, r, "doubleclick"); }

// A stand-in view keeping the component handed to it.
struct Holder {
    t_object ob;
};
std::unique_ptr<juce::Component> &held()
{
    static std::unique_ptr<juce::Component> c;
    return c;
}
void *holder_setcontained(Holder *, t_object *, juce::Component *c)
{
    held().reset(c);
    return nullptr;
}

t_noxclass *s_clientClass = nullptr;
t_noxclass *s_holderClass = nullptr;

void classes()
{
    static bool done = [] {
        t_noxclass *k = class_new("dvguiclient", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(k, M(client_getcelltext), "getcelltext", atomtype_private, 0);
        class_addmethod(k, M(client_selected), "selected", atomtype_private, 0);
        class_addmethod(k, M(client_doubleclick), "doubleclick", atomtype_private, 0);
        class_register(_sym_nobox, k);
        s_clientClass = k;
        t_noxclass *h = class_new("dvguiholder", nullptr, nullptr, sizeof(Holder), nullptr, 0);
        class_addmethod(h, M(holder_setcontained), "setcontainedcomponent", atomtype_private, 0);
        class_register(_sym_nobox, h);
        s_holderClass = h;
        return true;
    }();
    (void)done;
}

// A mouse event at a screen point through the window's peer, with the modifiers given.
void mouse(juce::Component *window, juce::Point<int> screen, bool down, int mods = 0)
{
    const juce::ModifierKeys m(mods | (down ? juce::ModifierKeys::leftButtonModifier : 0));
    juce::ModifierKeys::currentModifiers = m;
    window->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                                        window->getLocalPoint(nullptr, screen).toFloat(), m,
                                        juce::MouseInputSource::defaultPressure, 0.f, juce::Time::currentTimeMillis());
}

void click(juce::Component *window, juce::Point<int> screen, int mods = 0)
{
    mouse(window, screen, false, mods);
    mouse(window, screen, true, mods);
    mouse(window, screen, false, mods);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
}

class DataViewGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        jdataview_initclass();
        jdatatest_initclass();
        classes();
        DataViewComponent::installFactory();
        told().clear();
    }
    void TearDown() override
    {
        if (dv && view)
            jdataview_patcherinvis(dv, view);
        if (window)
            window->removeAllChildren();
        held().reset();
        window.reset();
        if (dv)
            object_free(dv);
        if (view)
            object_free(view);
        if (client)
            object_free(client);
        DataViewComponent::installFactory(false);
        gui.reset();
    }

    // A data view of the five words in a column "a" (the search column), shown in a window.
    void show()
    {
        dv = jdataview_new();
        client = static_cast<t_object *>(object_alloc(s_clientClass));
        jdataview_setclient(dv, client);
        t_jcolumn *a = jdataview_addcolumn(dv, S("a"), nullptr);
        jcolumn_setwidth(a, 100);
        jdataview_setsearchcolumn(dv, a);
        for (long r = 1; r <= 5; r++)
            jdataview_addrow(dv, R(r));
        view = static_cast<t_object *>(object_alloc(s_holderClass));
        jdataview_patchervis(dv, view, nullptr);
        comp = dynamic_cast<DataViewComponent *>(held().get());
        ASSERT_NE(comp, nullptr);
        window = std::make_unique<HostWindow>("data view", juce::Rectangle<int>(100, 100, 240, 200));
        comp->setBounds(0, 0, 240, 200);
        window->addAndMakeVisible(comp);
        ASSERT_TRUE(window->showActive());
        comp->grabKeyboardFocus();
        pump(50);
    }
    juce::Point<int> cellOnScreen(long row)
    {
        HierarchicalTableListBox *box = comp->getListBox();
        const juce::Rectangle<int> r =
            box->getSectionCellPosition(jdataview_getnthsection(dv, 0), static_cast<int>(jdataview_colname2id(dv, S("a"))),
                                        static_cast<int>(row), true);
        return box->localPointToGlobal(r.getCentre());
    }
    void key(const juce::KeyPress &k)
    {
        if (!comp->getListBox()->hasKeyboardFocus(true))
            comp->grabKeyboardFocus();
        window->getPeer()->handleKeyPress(k);
        pump(10);
    }
    std::vector<int> selected()
    {
        std::vector<int> out;
        for (int i = 0; i < comp->getListBox()->getNumRows(); i++)
            if (comp->getListBox()->isRowSelected(i))
                out.push_back(i);
        return out;
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jdataview *dv = nullptr;
    t_object *client = nullptr;
    t_object *view = nullptr;
    DataViewComponent *comp = nullptr;
    std::unique_ptr<HostWindow> window;
};

TEST_F(DataViewGuiTest, TypeToSelect)
{
    show();
    uint32_t now = 100000;
    comp->clock = [&now] { return now; };
    // "a" then "b" within a second: the search text is "ab".
    key(juce::KeyPress('a', 0, 'a'));
    EXPECT_EQ(comp->getTypedPrefix(), "a");
    now += 400;
    key(juce::KeyPress('b', 0, 'b'));
    EXPECT_EQ(comp->getTypedPrefix(), "ab");
    EXPECT_EQ(selected(), std::vector<int>{1}); // abacus
    // "b" more than a second after: the text starts again.
    now += 1500;
    key(juce::KeyPress('b', 0, 'b'));
    EXPECT_EQ(comp->getTypedPrefix(), "b");
    EXPECT_EQ(selected(), std::vector<int>{2}); // banana
    // A space with a row selected is handled and not searched.
    now += 100;
    key(juce::KeyPress(juce::KeyPress::spaceKey, 0, ' '));
    EXPECT_EQ(comp->getTypedPrefix(), "b");
    EXPECT_EQ(selected(), std::vector<int>{2});
    EXPECT_TRUE(comp->otherKeyPressedInSection(juce::KeyPress(juce::KeyPress::spaceKey, 0, ' '),
                                               jdataview_getnthsection(dv, 0), 2));
    // With nothing selected, Return is not handled.
    comp->deselect();
    EXPECT_FALSE(comp->keyPressedWhenNothingSelected(juce::KeyPress(juce::KeyPress::returnKey)));
    key(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(selected().empty());
}

TEST_F(DataViewGuiTest, ClicksSelectAndTellTheClient)
{
    show();
    // Single selection: the clicked row alone, and "selected" with the column's name.
    comp->getListBox()->selectRow(0);
    click(window.get(), cellOnScreen(3));
    EXPECT_EQ(selected(), std::vector<int>{3});
    EXPECT_EQ(told(), std::vector<std::string>{"selected a 4"});

    // Multiple selection: the list box's own selection stands (a command click adds the row).
    jdataview_setcanselectmultiple(dv, 1);
    told().clear();
    click(window.get(), cellOnScreen(1), juce::ModifierKeys::commandModifier);
    EXPECT_EQ(selected(), (std::vector<int>{1, 3}));
    EXPECT_EQ(told(), std::vector<std::string>{"selected a 2"});

    // A double click.
    jdataview_setcanselectmultiple(dv, 0);
    pump(600); // not part of the clicks before
    told().clear();
    click(window.get(), cellOnScreen(0));
    click(window.get(), cellOnScreen(0));
    EXPECT_EQ(told(), (std::vector<std::string>{"selected a 1", "selected a 1", "doubleclick a 1"}));
}

TEST_F(DataViewGuiTest, DeleteKeyDeletesTheSelectedRowsWhenEnabled)
{
    show();
    comp->getListBox()->selectRow(1);
    key(juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_EQ(jdataview_getnumrows(dv), 5); // not enabled
    jdataview_setenabledeletekey(dv, 1);
    comp->getListBox()->selectRow(1);
    key(juce::KeyPress(juce::KeyPress::deleteKey));
    EXPECT_EQ(jdataview_getnumrows(dv), 4);
    EXPECT_EQ(jdataview_row2id(dv, R(2), nullptr), -1);
}

TEST_F(DataViewGuiTest, AHeaderClickSortsThroughTheDataView)
{
    show();
    juce::TableHeaderComponent &h = comp->getListBox()->getHeader();
    const int id = static_cast<int>(jdataview_colname2id(dv, S("a")));
    const juce::Point<int> header = h.localPointToGlobal(h.getColumnPosition(0).getCentre());
    click(window.get(), header);
    ASSERT_TRUE(pumpUntil([&] { return h.getSortColumnId() == id; }, 2000));
    pump(50);
    std::vector<long> order;
    for (long i = 0; i < jdataview_getnumrows(dv); i++)
        order.push_back(static_cast<long>(reinterpret_cast<t_ptr_int>(jdataview_id2row(dv, nullptr, i))));
    const std::vector<long> forwards = {2, 1, 3, 5, 4}; // abacus apple banana blueberry cherry
    const std::vector<long> backwards = {4, 5, 3, 1, 2};
    EXPECT_EQ(order, h.isSortedForwards() ? forwards : backwards);
    // Clicking again turns the order round.
    click(window.get(), header);
    pump(100);
    order.clear();
    for (long i = 0; i < jdataview_getnumrows(dv); i++)
        order.push_back(static_cast<long>(reinterpret_cast<t_ptr_int>(jdataview_id2row(dv, nullptr, i))));
    EXPECT_EQ(order, h.isSortedForwards() ? forwards : backwards);
}

// ---- the sample boxes in a patcher window ----

TEST_F(DataViewGuiTest, PatcherWithBothSamplesMatchesItsPicture)
{
    pvtest::cordview_boot();
    // The picture is taken in the application's look-and-feel with the typefaces looked up afresh,
    // whatever look-and-feel tests before left as the default.
    NoxLookAndFeel laf;
    juce::LookAndFeel &before = juce::LookAndFeel::getDefaultLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel(&laf);
    juce::Typeface::clearTypefaceCache();
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    t_object *fcb = newobject_sprintf(&p->p_ob, "@noxclass fcb @patching_rect 10 10 200 200");
    t_object *test = newobject_sprintf(&p->p_ob, "@noxclass jdatatest @patching_rect 220 10 320 240");
    ASSERT_TRUE(fcb && test);
    t_object *v = pvtest::make_view(p);
    ASSERT_NE(v, nullptr);
    {
        auto shown = dataview_window::show_locked(v, 60, 60, 560, 270);
        DataViewComponent *fcomp = dataview_window::component_of(v, fcb);
        DataViewComponent *tcomp = dataview_window::component_of(v, test);
        ASSERT_TRUE(fcomp && tcomp);
        EXPECT_EQ(fcomp->getListBox()->getHeader().getNumColumns(true), 10);
        EXPECT_EQ(tcomp->getListBox()->getHeader().getNumColumns(true), 5);
        // fcb's cell selected by a list message shows its colour.
        object_method_parse(fcb, S("list"), "1 1", nullptr);
        // The pointer, wherever tests before left it, goes to an empty corner of the canvas.
        components_test::mouseAt(shown.get(), shown->localPointToGlobal(juce::Point<int>(550, 265)), false);
        pump(100);
        // Over white: whether the canvas fills its own background depends on tests before.
        const juce::Image snapshot = pvtest::canvas(v)->createComponentSnapshot({0, 0, 560, 270}, true, 1.f);
        juce::Image image(juce::Image::ARGB, 560, 270, true);
        {
            juce::Graphics g(image);
            g.fillAll(juce::Colours::white);
            g.drawImageAt(snapshot, 0, 0);
        }
        expect_reference_picture(image, std::string(__FILE__).substr(0, std::string(__FILE__).find_last_of('/')) +
                                            "/data/dataview/patcher-with-samples.png");
    }
    object_free(v);
    object_free(p);
    juce::LookAndFeel::setDefaultLookAndFeel(&before);
}

// A client-painted cell on a zoomed canvas: the context is scaled by the canvas's zoom and the
// client is given the cell's size in its own units, so its drawing (jdatatest's: a grey rectangle
// inset 5 and the two diagonals) covers the cell once, never twice.
TEST_F(DataViewGuiTest, ClientPaintingOnAZoomedCanvasIsScaledOnce)
{
    pvtest::cordview_boot();
    t_jpatcher *p = nox_test_patcher_new();
    ASSERT_NE(p, nullptr);
    t_object *test = newobject_sprintf(&p->p_ob, "@noxclass jdatatest @patching_rect 10 10 320 240");
    ASSERT_NE(test, nullptr);
    t_object *v = pvtest::make_view(p);
    ASSERT_NE(v, nullptr);
    {
        auto shown = dataview_window::show_locked(v, 60, 60, 700, 560);
        DataViewComponent *tcomp = dataview_window::component_of(v, test);
        ASSERT_NE(tcomp, nullptr);
        ZoomController *zc = pvtest::canvas(v)->getZoomController();
        EXPECT_EQ(tcomp->getZoomController(), zc);

        t_jdataview *tdv = tcomp->getDataView();
        const int three = static_cast<int>(jdataview_colname2id(tdv, S("three")));
        void *section = jdataview_getnthsection(tdv, 1); // "section one" (the first is the unnamed one)
        const int w = 60, h = 20;
        // The cell painted alone into a clear picture: the pixel at (7, h / 2) is inside the grey
        // rectangle at zoom 1 and outside it (inset 10 pixels) at zoom 2; the diagonal reaches the
        // cell's centre at both.
        auto paint_cell = [&] {
            juce::Image image(juce::Image::ARGB, w, h, true);
            juce::Graphics g(image);
            tcomp->paintSectionCell(g, section, 0, three, w, h, false);
            return image;
        };
        const juce::Image one = paint_cell();
        EXPECT_NEAR(one.getPixelAt(7, h / 2).getRed(), 229, 2);
        EXPECT_LT(one.getPixelAt(w / 2, h / 2).getRed(), 128);
        zc->ZoomTo(2.);
        pump(50);
        const juce::Image two = paint_cell();
        EXPECT_EQ(two.getPixelAt(7, h / 2).getAlpha(), 0);
        EXPECT_LT(two.getPixelAt(w / 2, h / 2).getRed(), 128);
        EXPECT_GT(two.getPixelAt(w / 2, h / 2).getAlpha(), 128);
        zc->ZoomTo(1.);
    }
    object_free(v);
    object_free(p);
}

} // namespace dataview_component_gui_test
