// The data view's table component without a display, driven through its data view: the header's
// columns and the right column's sizing, the notifications, row drags, painting into pictures, and
// the two sample boxes.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/connection.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/DataViewDrag.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/components/DataViewSamples.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/tapwindow.h"
#include "jpatcherlib/model/wiretap.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/reference_picture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace dataview_component_test {

// Shorthand for gensym: column names, selectors and notification names are all passed to the data
// view as interned symbols.
t_symbol *S(const char *s) { return gensym(s); }
// Casts a handler of any signature to the kernel's method type by way of a plain function pointer
// type, so that class_addmethod can take the differently typed client, holder and listener
// handlers below.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }
// Turns a row number into the opaque row pointer the data view keys its rows by; the client reads
// the number back with the reverse cast, so R(3) is the row shown as "…:3".
void *R(long n) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(n)); }

// Reference pictures sit in data/dataview next to this source file.
std::string data_folder()
{
    // The folder is cut from __FILE__ at its last '/', so a path ending
    // "/tests/dataview_component_test.cpp" becomes "/tests/data/dataview"; a path without '/'
    // separators would not split this way.
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data/dataview";
}

// A "nobox" class of the size with the private methods given, registered under the name.
t_noxclass *test_class(const char *name, long size, std::initializer_list<std::pair<const char *, method>> methods)
{
    // The class has no constructor or free routine, and every handler is added with
    // atomtype_private. The callers keep the result in function-local statics, so each name is
    // created and registered in the nobox namespace just once per process.
    t_noxclass *k = class_new(name, nullptr, nullptr, size, nullptr, 0);
    for (const auto &[selector, fn] : methods)
        class_addmethod(k, fn, selector, atomtype_private, 0);
    class_register(_sym_nobox, k);
    return k;
}

// ---- a stand-in patcher view: keeps every component handed to it; "active" as set ----
struct Holder {
    // The object header comes first, so a Holder pointer and its t_object pointer are
    // interchangeable.
    t_object ob;
    // Read through the "active" attribute; the SelectedRows test expects the selection colour at
    // half alpha when this is 0.
    char active;
};

std::vector<std::unique_ptr<juce::Component>> &kept()
{
    static std::vector<std::unique_ptr<juce::Component>> k;
    return k;
}

void *holder_setcontained(Holder *, t_object *, juce::Component *c)
{
    // Takes ownership of the raw component pointer. Callers detect that a component was created by
    // the vector growing by exactly one entry.
    kept().emplace_back(c);
    return nullptr;
}

t_object *holder_new(bool active = true)
{
    // Built on the first call only; the lambda also adds the char attribute "active" at the
    // field's offset before the class is used.
    static t_noxclass *c = [] {
        t_noxclass *k = test_class("dvcompholder", sizeof(Holder), {{"setcontainedcomponent", M(holder_setcontained)}});
        class_addattr(k, attr_offset_new("active", S("char"), 0, nullptr, nullptr, offsetof(Holder, active)));
        return k;
    }();
    auto *h = static_cast<Holder *>(object_alloc(c));
    // Stored as 1 or 0 so the attribute reads as a plain char flag.
    h->active = active ? 1 : 0;
    return &h->ob;
}

// ---- a client: rows are the numbers 1 to n; records what it is told ----
struct Client {
    t_object ob;
};

std::vector<std::string> &told()
{
    static std::vector<std::string> t;
    return t;
}
// Counts sortdata calls from the data view; SetUp resets it because it outlives each test.
long s_sortdata = 0;
// Width and height of the last paintcell call, so a test can check the size the client was given.
long s_paintWidth = 0, s_paintHeight = 0;

void *client_getcelltext(Client *, t_symbol *col, void *row, char *text, t_ptr_int size)
{
    // Writes "column:row", e.g. column "a" and row pointer 3 give "a:3"; snprintf truncates to the
    // buffer size given by the data view.
    snprintf(text, static_cast<size_t>(size), "%s:%ld", col->name, static_cast<long>(reinterpret_cast<t_ptr_int>(row)));
    return nullptr;
}
void *client_record(Client *, t_symbol *col, void *row, const char *what)
{
    // Each entry reads "what column row", e.g. "begin a 2"; a null column is written as "-".
    told().push_back(std::string(what) + " " + (col ? col->name : "-") + " " +
                     std::to_string(static_cast<long>(reinterpret_cast<t_ptr_int>(row))));
    return nullptr;
}
void *client_begin(Client *x, t_symbol *c, void *r) { return client_record(x, c, r, "begin"); }
void *client_end(Client *x, t_symbol *c, void *r) { return client_record(x, c, r, "end"); }
void *client_selected(Client *x, t_symbol *c, void *r) { return client_record(x, c, r, "selected"); }
void *client_sortdata(Client *, t_symbol *, void *)
{
    s_sortdata++;
    return nullptr;
}
// Returns 1 when a's row number is at most b's and 0 otherwise; the sorting test names it as a
// column's custom sort through the "cmp" selector.
t_ptr_int client_cmp(void *a, void *b) { return reinterpret_cast<t_ptr_int>(a) <= reinterpret_cast<t_ptr_int>(b); }
// Fills its context and records its size and the context's scale.
void *client_paint(Client *, t_object *view, t_symbol *, void *, long, double w, double h)
{
    // The size is recorded before the context is looked up, so it is kept even when no context is
    // available.
    s_paintWidth = static_cast<long>(w);
    s_paintHeight = static_cast<long>(h);
    // The drawing context is fetched from the view with "getjgraphics"; with no view or no context
    // the client draws nothing.
    auto *g = view ? static_cast<t_jgraphics *>(object_method(view, S("getjgraphics"))) : nullptr;
    if (!g)
        return nullptr;
    // Opaque green over the whole cell size given, so the filled area shows exactly how large the
    // context was.
    jgraphics_set_source_rgba(g, 0., 0.5, 0., 1.);
    jgraphics_rectangle(g, 0., 0., w, h);
    jgraphics_fill(g);
    return nullptr;
}
// Colour by cell: cell colours by column, odd rows darker.
void *client_getcellcolor(Client *, t_symbol *, void *, t_ptr_int odd, t_jrgba *c)
{
    *c = odd ? t_jrgba{0., 0., 0.5, 1.} : t_jrgba{0., 0., 1., 1.};
    // Even rows get full blue and odd rows half blue; the colour-by-cell test paints row 0 and
    // expects pure blue inside the cell.
    return nullptr;
}

t_noxclass *client_class(bool colourByCell)
{
    // Both classes share the same handlers for text, change bracketing, selection, sorting,
    // comparison and painting; only the by-cell class also answers getcellcolor.
    auto make = [](const char *name, bool byCell) {
        t_noxclass *k = test_class(name, sizeof(Client),
                                   {{"getcelltext", M(client_getcelltext)},
                                    {"beginc", M(client_begin)},
                                    {"endc", M(client_end)},
                                    {"selected", M(client_selected)},
                                    {"sortdata", M(client_sortdata)},
                                    {"cmp", M(client_cmp)},
                                    {"paintcell", M(client_paint)}});
        // The extra method is what separates the two classes; dataview(rows, true) picks this one.
        if (byCell)
            class_addmethod(k, M(client_getcellcolor), "getcellcolor", atomtype_private, 0);
        return k;
    };
    // Two statics under distinct names, each built once, so both kinds can coexist in one process.
    static t_noxclass *plain = make("dvcompclient", false);
    static t_noxclass *bycell = make("dvcompclientbycell", true);
    return colourByCell ? bycell : plain;
}

// ---- an object attached to the data view: counts each notification ----
struct Listener {
    t_object ob;
};
std::map<std::string, int> &heard()
{
    static std::map<std::string, int> h;
    return h;
}
void *listener_notify(Listener *, t_symbol *, t_symbol *msg, void *, void *)
{
    // Counts by the notification's name; operator[] starts an unseen name at 0.
    heard()[msg->name]++;
    return nullptr;
}
t_object *listener_new()
{
    // One method, notify; the test attaches the object to a data view so that it receives the
    // view's notifications.
    static t_noxclass *c = test_class("dvcomplistener", sizeof(Listener), {{"notify", M(listener_notify)}});
    return static_cast<t_object *>(object_alloc(c));
}

// ---- a receiver of lists: keeps the last one ----
struct Receiver {
    t_object ob;
};
std::vector<double> &received()
{
    static std::vector<double> r;
    return r;
}
void *receiver_list(Receiver *, t_symbol *, long argc, t_atom *argv)
{
    // Replaces what was held before, so after several lists only the last remains; each atom is
    // read as a float, e.g. "2 3 26" becomes {2, 3, 26}.
    received().clear();
    for (long i = 0; i < argc; i++)
        received().push_back(atom_getfloat(argv + i));
    return nullptr;
}
t_object *receiver_new()
{
    static t_noxclass *c = [] {
        t_noxclass *k = test_class("dvcompreceiver", sizeof(Receiver), {});
        // Registered with atomtype_gimme so that the list arrives as argc and argv.
        class_addmethod(k, M(receiver_list), "list", atomtype_gimme, 0);
        return k;
    }();
    return static_cast<t_object *>(object_alloc(c));
}

// ---- row objects for drags ----
struct RowObject {
    t_object ob;
    // The answer returned by the candrag method, on the class that has one.
    long candrag;
};
// Returns the stored answer, so 0 refuses the drag and 1 allows it.
t_ptr_int rowobject_candrag(RowObject *x) { return x->candrag; }
t_object *rowobject_new(bool withCandrag, long answer)
{
    // One class answers candrag with the stored value; the other has no candrag method at all,
    // which the drag test expects to drag like a yes.
    static t_noxclass *with = test_class("dvrowobjcandrag", sizeof(RowObject), {{"candrag", M(rowobject_candrag)}});
    static t_noxclass *without = test_class("dvrowobjplain", sizeof(RowObject), {});
    auto *o = static_cast<RowObject *>(object_alloc(withCandrag ? with : without));
    // Set on both classes; on the plain class nothing reads it.
    o->candrag = answer;
    return &o->ob;
}

class DataViewComponentTest : public ::testing::Test {
protected:
    // Order matters: the kernel and patcher are booted before the data view classes are
    // initialised, and the factory is installed so that patchervis builds a DataViewComponent.
    void SetUp() override
    {
        nox_test_boot_patcher();
        jdataview_initclass();
        jdatatest_initclass();
        DataViewComponent::installFactory();
        // The console, records and counters are statics shared between tests, so they are cleared
        // for each one.
        nox_test_console_clear();
        told().clear();
        heard().clear();
        s_sortdata = 0;
    }
    void TearDown() override
    {
        // Components are taken off their views first, while the data views and views they refer to
        // are still alive; only then are the components destroyed, the data views freed, and the
        // clients and views freed.
        for (auto &[dv, view] : shown)
            jdataview_patcherinvis(dv, view);
        kept().clear();
        for (t_jdataview *dv : dataviews)
            object_free(dv);
        for (t_object *o : objects)
            object_free(o);
        // The factory is removed last so that later tests start without it.
        DataViewComponent::installFactory(false);
    }

    // A data view with a client and rows 1 to `rows` in its first section.
    t_jdataview *dataview(long rows, bool colourByCell = false)
    {
        // Every data view made here is freed in TearDown.
        t_jdataview *dv = jdataview_new();
        dataviews.push_back(dv);
        // The client comes from the plain or the colour-by-cell class and is freed with the other
        // objects.
        t_object *client = static_cast<t_object *>(object_alloc(client_class(colourByCell)));
        objects.push_back(client);
        jdataview_setclient(dv, client);
        for (long r = 1; r <= rows; r++)
            jdataview_addrow(dv, R(r));
        return dv;
    }
    // Shows the data view in a new stand-in view; the component, sized w x h.
    DataViewComponent *show(t_jdataview *dv, int w = 300, int h = 200, bool active = true)
    {
        t_object *view = holder_new(active);
        objects.push_back(view);
        // A component counts as created only if exactly one new entry appears in kept(); otherwise
        // nullptr is returned and the pair is not recorded for patcherinvis.
        const size_t before = kept().size();
        jdataview_patchervis(dv, view, nullptr);
        if (kept().size() != before + 1)
            return nullptr;
        shown.emplace_back(dv, view);
        // dynamic_cast gives null if the view was handed some other component; the size is set
        // only on a DataViewComponent.
        auto *c = dynamic_cast<DataViewComponent *>(kept().back().get());
        if (c)
            c->setSize(w, h);
        return c;
    }
    static juce::Image canvas(int w, int h, juce::Colour fill = juce::Colours::white)
    {
        // Cleared to the fill colour; tests that measure alpha pass transparentBlack.
        juce::Image image(juce::Image::ARGB, w, h, true);
        image.clear(image.getBounds(), fill);
        return image;
    }

    // Declared first, so it is constructed before the other members and destroyed after them and
    // after TearDown.
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<t_jdataview *> dataviews;
    std::vector<t_object *> objects;
    std::vector<std::pair<t_jdataview *, t_object *>> shown;
};

// ---- columns ----

TEST_F(DataViewComponentTest, HeaderFlagsComeFromTheColumn)
{
    // No rows are needed; only the header is checked.
    t_jdataview *dv = dataview(0);
    // Each case gives one column's settings and the header flags expected. Read across the cases:
    // 4 comes only with draggable, 8 with hideable, 16 with sortable, and 32 only when initially
    // sorted and sortable; 2 is absent when the minimum equals the maximum, and 1 is absent for
    // the hidden column.
    struct Case {
        const char *name;
        bool hidden;
        long minw, maxw;
        bool draggable, hideable, sortable, sorted;
        int flags;
    } cases[] = {
        {"plain", false, 50, 100, true, false, true, false, 1 | 2 | 4 | 16},
        {"fixed", false, 80, 80, false, false, false, false, 1},
        {"hidden", true, 10, 20, false, true, false, false, 2 | 8},
        {"sorted", false, 50, 100, false, false, true, true, 1 | 2 | 16 | 32},
        {"sortedbutnot", false, 50, 100, false, false, false, true, 1 | 2},
    };
    for (const Case &c : cases) {
        // Hidden columns go through their own add call; every other setting is applied afterwards
        // through the column.
        t_jcolumn *col = c.hidden ? jdataview_addcolumn_hidden(dv, S(c.name), nullptr)
                                  : jdataview_addcolumn(dv, S(c.name), nullptr);
        jcolumn_setminwidth(col, c.minw);
        jcolumn_setmaxwidth(col, c.maxw);
        jcolumn_setdraggable(col, c.draggable);
        jcolumn_sethideable(col, c.hideable);
        jcolumn_setsortable(col, c.sortable);
        jcolumn_setinitiallysorted(col, c.sorted);
    }
    // Shown after all columns are set, so the header is built from their final settings.
    DataViewComponent *comp = show(dv);
    ASSERT_NE(comp, nullptr);
    for (const Case &c : cases)
        EXPECT_EQ(comp->getHeaderColumnFlags(static_cast<int>(jdataview_colname2id(dv, S(c.name)))), c.flags)
            << c.name;

    // Later changes set or clear the single flag, keeping the column's place and width.
    t_jcolumn *plain = jdataview_getnamedcolumn(dv, S("plain"));
    // The width is read before the changes so that it can be compared afterwards.
    const int id = static_cast<int>(plain->id);
    const int width = comp->getListBox()->getHeader().getColumnWidth(id);
    jcolumn_sethideable(plain, 1);
    jcolumn_setsortable(plain, 0);
    jcolumn_setdraggable(plain, 0);
    // Hideable on, sortable and draggable off: from 1|2|4|16 to 1|2|8.
    EXPECT_EQ(comp->getHeaderColumnFlags(id), 1 | 2 | 8);
    EXPECT_EQ(comp->getListBox()->getHeader().getIndexOfColumnId(id, false), 0);
    EXPECT_EQ(comp->getListBox()->getHeader().getColumnWidth(id), width);
}

TEST_F(DataViewComponentTest, RightColumnTakesTheRoomWithinItsLimits)
{
    // With autosizing on, the last column is the one sized to fill the room left.
    t_jdataview *dv = dataview(2);
    jdataview_setautosizerightcolumn(dv, 1);
    t_jcolumn *a = jdataview_addcolumn(dv, S("a"), nullptr);
    // Column a is fixed at 100 wide; only "last" changes from case to case.
    jcolumn_setmaxwidth(a, 300);
    jcolumn_setwidth(a, 100);
    t_jcolumn *last = jdataview_addcolumn(dv, S("last"), nullptr);
    jcolumn_setmaxwidth(last, 200);
    jcolumn_setminwidth(last, 50);
    // The limits of "last" are 50 to 200 and it starts at 60.
    jcolumn_setwidth(last, 60);
    DataViewComponent *comp = show(dv, 300);
    ASSERT_NE(comp, nullptr);
    juce::TableHeaderComponent &h = comp->getListBox()->getHeader();
    const int id = static_cast<int>(last->id);
    struct Case {
        int componentWidth;
        int startWidth;
        int want; // -1: the room itself
    } cases[] = {
        {250, 60, -1},  // room between the limits: takes it
        {500, 60, 200}, // room above the maximum: the maximum
        {500, 250, 250}, // already wider than the maximum: kept
        {140, 60, 60},  // room below the minimum: unchanged
    };
    for (const Case &c : cases) {
        // A start wider than the maximum comes from limits lowered later (the width stays).
        jcolumn_setmaxwidth(last, 300);
        // The maximum is raised to let the start width in and then lowered again; the ASSERT
        // checks that the header kept the start width, e.g. 250 over a maximum of 200.
        h.setColumnWidth(id, c.startWidth);
        jcolumn_setmaxwidth(last, 200);
        ASSERT_EQ(h.getColumnWidth(id), c.startWidth);
        comp->setSize(c.componentWidth, 200);
        // Called directly after the resize, so each case checks one sizing pass.
        comp->autoSizeRightColumn();
        // The room is the list box's visible content width less the fixed terms and column a's
        // width; the 250-wide case expects exactly that, while the 500-wide case finds room above
        // 200 and expects 200.
        const int room = comp->getListBox()->getVisibleContentWidth() - (0 + 1 + h.getColumnWidth(a->id));
        EXPECT_EQ(h.getColumnWidth(id), c.want < 0 ? room : c.want) << "width " << c.componentWidth;
    }
}

// ---- notifications ----

TEST_F(DataViewComponentTest, EachNotificationActsAndRefreshesAsItsRowSays)
{
    // Three rows and one column give the cell-addressed notifications a real row and column to act
    // on.
    t_jdataview *dv = dataview(3);
    t_jcolumn *col = jdataview_addcolumn(dv, S("a"), nullptr);
    DataViewComponent *comp = show(dv);
    ASSERT_NE(comp, nullptr);
    // A cell descriptor in column a of the first section, passed to the notifications that name a
    // cell.
    t_celldesc cell = {0, col->id, jdataview_getnthsection(dv, 0), 1};
    struct Case {
        const char *name;
        void *data;
        bool content, repaint;
    } cases[] = {
        {"update", nullptr, true, false},          {"insetchanged", nullptr, true, false},
        {"numrowschanged", nullptr, true, true},   {"columnnamechanged", col, true, false},
        {"rowheightchanged", nullptr, true, false}, {"columnwidthchanged", col, true, false},
        {"columnminmaxchanged", col, false, false}, {"hideablechanged", col, false, false},
        {"visibilitychanged", col, true, false},   {"sortablechanged", col, false, false},
        {"draggablechanged", col, false, false},   {"fontnamechanged", nullptr, true, false},
        {"fontsizechanged", nullptr, true, false}, {"canselectchanged", nullptr, false, false},
        {"showrow", R(2), false, false},           {"selectcell", &cell, false, false},
        {"1cellchanged", &cell, false, false},     {"rowchanged", &cell, false, false},
        {"cellschanged", nullptr, true, true},     {"rowcolorchanged", nullptr, true, true},
        {"sortcolumn", col, true, false},          {"resort", nullptr, true, false},
        {"rowenabled", &cell, false, false},       {"cellenabled", &cell, true, true},
        {"editcell", &cell, false, false},         {"keyfocuschanged", nullptr, false, false},
        {"borderchanged", nullptr, false, false},  {"showallcolumns", nullptr, false, false},
    };
    for (const Case &c : cases) {
        // The counters are read before each notification, so each case checks the increase from
        // that one call alone: 1 or 0 content updates and 1 or 0 full repaints, as its row says.
        const int updates = comp->contentUpdates, repaints = comp->fullRepaints;
        comp->handleNotification(dv, S(c.name), c.data);
        EXPECT_EQ(comp->contentUpdates - updates, c.content ? 1 : 0) << c.name;
        EXPECT_EQ(comp->fullRepaints - repaints, c.repaint ? 1 : 0) << c.name;
    }
    // Of all the notifications, "selectcell" with the descriptor above leaves row 0 selected.
    EXPECT_TRUE(comp->getListBox()->isRowSelected(0)); // "selectcell"

    // Settings read from the data view.
    jdataview_setheight(dv, 25);
    // The setters on the data view reach the component without any further call; the row height
    // follows at once.
    EXPECT_EQ(comp->getListBox()->getRowHeight(), 25);
    jdataview_setfontsize(dv, 20);
    // A font size of 20 gives a cell font 20 high.
    EXPECT_FLOAT_EQ(comp->getCellFont()->getHeight(), 20.f);
    jdataview_setcanselectmultiple(dv, 1);
    comp->getListBox()->selectRow(0);
    // With multiple selection allowed, the second row joins the first, so two rows end up
    // selected.
    comp->getListBox()->selectRow(1, false, false);
    EXPECT_EQ(comp->getListBox()->getNumSelectedRows(), 2);
    jdataview_setkeyfocusable(dv, 0);
    // A data view that is not key-focusable makes the component ignore every key press.
    EXPECT_TRUE(comp->ignoreAllKeyPresses());
    jcolumn_setvisible(col, 0);
    EXPECT_FALSE(comp->getListBox()->getHeader().isColumnVisible(col->id));
    jcolumn_setlabel(col, S("A label"));
    EXPECT_EQ(comp->getListBox()->getHeader().getColumnName(col->id), "A label");
    // Deleting the column removes it from the header; the count in the next line is 0 even when
    // hidden columns are counted.
    jdataview_deletecolumn(dv, col);
    EXPECT_EQ(comp->getListBox()->getHeader().getNumColumns(false), 0);
}

TEST_F(DataViewComponentTest, HiddenColumnsAndNewLimits)
{
    t_jdataview *dv = dataview(1);
    t_jcolumn *shownCol = jdataview_addcolumn(dv, S("a"), nullptr);
    DataViewComponent *comp = show(dv);
    ASSERT_NE(comp, nullptr);
    juce::TableHeaderComponent &h = comp->getListBox()->getHeader();

    // A hidden column is added hidden, with no rebuild; a visible one shows at once.
    const int updates = comp->contentUpdates;
    t_jcolumn *hidden = jdataview_addcolumn_hidden(dv, S("h"), nullptr);
    EXPECT_EQ(comp->contentUpdates, updates);
    // The hidden column is in the header, at some index of 0 or more, but is not visible.
    EXPECT_GE(h.getIndexOfColumnId(hidden->id, false), 0);
    EXPECT_FALSE(h.isColumnVisible(hidden->id));
    t_jcolumn *more = jdataview_addcolumn(dv, S("b"), nullptr);
    EXPECT_TRUE(h.isColumnVisible(more->id));

    // New limits leave a column wider than the new maximum as wide as it was.
    jcolumn_setmaxwidth(shownCol, 300);
    // The maximum is raised first so that a width of 250 is accepted.
    jcolumn_setwidth(shownCol, 250);
    ASSERT_EQ(h.getColumnWidth(shownCol->id), 250);
    // The new maximum of 120 reaches the header's limit, but the current width of 250 is left as
    // it was.
    jcolumn_setmaxwidth(shownCol, 120);
    EXPECT_EQ(comp->getHeaderColumnMaximumWidth(shownCol->id), 120);
    EXPECT_EQ(h.getColumnWidth(shownCol->id), 250);

    // Showing every column clears the hidden state without the column's own notice.
    object_method(dv, S("showhidden"));
    EXPECT_TRUE(h.isColumnVisible(hidden->id));
    EXPECT_EQ(hidden->hidden, 0);
}

TEST_F(DataViewComponentTest, SortingTheCurrentColumnAgainSortsAgain)
{
    t_jdataview *dv = dataview(3);
    t_jcolumn *col = jdataview_addcolumn(dv, S("a"), nullptr);
    // The column sorts through the client's "cmp" comparator; the client's sortdata counter shows
    // each sort.
    jcolumn_setcustomsort(col, S("cmp"));
    DataViewComponent *comp = show(dv);
    ASSERT_NE(comp, nullptr);
    for (int i = 1; i <= 3; i++) {
        // Sorting the same column forwards each time: every pass must call the client's sortdata
        // again, so the count equals the pass number i.
        jdataview_sortcolumn(dv, S("a"), 1);
        // Without running the message loop the asynchronous header sort would not happen and the
        // counter would lag.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20); // the header sorts asynchronously
        EXPECT_EQ(s_sortdata, i);
        EXPECT_EQ(comp->getSortColumn(), col->id);
    }
}

TEST_F(DataViewComponentTest, WantFreeKeepsTheEndOfAChangeFromTheClient)
{
    t_jdataview *dv = dataview(2);
    t_jcolumn *col = jdataview_addcolumn(dv, S("a"), nullptr);
    // The column's begin and end selectors are the client's "beginc" and "endc", which it records.
    jcolumn_setvaluemsg(col, S("setv"), S("beginc"), S("endc"));
    DataViewComponent *comp = show(dv);
    ASSERT_NE(comp, nullptr);
    void *section = jdataview_getnthsection(dv, 0);
    // Row index 1 in the first section is the row keyed R(2), so the client records "begin a 2".
    comp->notifyBeginChange(section, 1, col->id);
    comp->notifyEndChange(section, 1, col->id);
    comp->notifyBeginChange(section, 1, col->id);
    // After "wantfree" the pending end is not sent, so the client's record stops at the second
    // begin.
    comp->handleNotification(dv, S("wantfree"), nullptr);
    comp->notifyEndChange(section, 1, col->id);
    EXPECT_EQ(told(), (std::vector<std::string>{"begin a 2", "end a 2", "begin a 2"}));
}

TEST_F(DataViewComponentTest, UnknownNamesArePostedAndEveryNameReachesAttachedObjectsPerComponent)
{
    t_jdataview *dv = dataview(1);
    t_object *listener = listener_new();
    objects.push_back(listener);
    // Attaching registers the listener, so it receives the data view's notifications; 0 means the
    // attach worked.
    ASSERT_EQ(object_attach_byptr_register(listener, dv, _sym_nobox), 0);
    ASSERT_NE(show(dv), nullptr);
    // Shown twice, so the data view has two components and each notification is handled by both.
    ASSERT_NE(show(dv), nullptr);
    nox_test_console_clear();
    heard().clear();
    // "foo" is unknown: each of the two components posts it once, giving 2 posts, and the listener
    // hears it once per component.
    jdataview_notifycomponents(dv, S("foo"), nullptr);
    // A known name is not posted but still reaches the listener, also twice.
    jdataview_notifycomponents(dv, S("cellschanged"), nullptr);
    int posted = 0;
    for (const std::string &l : nox_test_console_take())
        posted += l.find("DataViewComponent::handleNotification: unknown notification [foo]") != std::string::npos;
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(heard()["foo"], 2);
    EXPECT_EQ(heard()["cellschanged"], 2);
    // Detached before TearDown frees the listener.
    object_detach_byptr(listener, dv);
}

// ---- drags ----

TEST_F(DataViewComponentTest, RowsDragUnlessTheirObjectSaysNo)
{
    t_object *plain = rowobject_new(false, 0);
    t_object *yes = rowobject_new(true, 1);
    t_object *no = rowobject_new(true, 0);
    objects.insert(objects.end(), {plain, yes, no});
    // The drag class must be initialised before a description can be resolved with
    // jdrag_fromstring.
    jdrag_initclass();
    // The description names a live drag record whose one item is the row's object; the next
    // row drag replaces it.
    for (t_object *row : {plain, yes}) {
        // Both the row object without candrag and the one answering 1 give a description naming a
        // drag record.
        const juce::String text = dataview_drag_description(row);
        t_object *drag = jdrag_fromstring(text.toRawUTF8());
        ASSERT_NE(drag, nullptr) << text;
        EXPECT_EQ(jdrag_itemcount(drag), 1);
        EXPECT_EQ(jdrag_getobject(drag, 0), row);
    }
    // A later description replaces the earlier record: the first no longer resolves and the second
    // still does.
    const juce::String first = dataview_drag_description(plain);
    const juce::String second = dataview_drag_description(yes);
    EXPECT_EQ(jdrag_fromstring(first.toRawUTF8()), nullptr);
    EXPECT_NE(jdrag_fromstring(second.toRawUTF8()), nullptr);
    // A row object answering 0, or no row object at all, gives an empty description.
    EXPECT_TRUE(dataview_drag_description(no).isEmpty());
    EXPECT_TRUE(dataview_drag_description(nullptr).isEmpty());
}

// ---- painting ----

TEST_F(DataViewComponentTest, EmptyAreaContinuesTheStripes)
{
    // Row colour 1 is red and row colour 2 is blue, with the grid off, so every stripe is one flat
    // colour.
    const t_jrgba one = {1., 0., 0., 1.}, two = {0., 0., 1., 1.};
    for (long rows : {0L, 3L}) {
        t_jdataview *dv = dataview(rows);
        jdataview_setrowcolor1(dv, &one);
        jdataview_setrowcolor2(dv, &two);
        jdataview_setdrawgrid(dv, 0);
        jdataview_addcolumn(dv, S("a"), nullptr);
        DataViewComponent *comp = show(dv);
        ASSERT_NE(comp, nullptr);
        // A black canvas shows any pixel the stripes leave unpainted.
        juce::Image image = canvas(100, 120, juce::Colours::black);
        {
            juce::Graphics g(image);
            comp->paintBackgroundStripes(g, 0, 0, 100, 120);
        }
        // Rows are taken as 18 high, so with 3 rows the stripes begin at y 54, and pixel 53 must
        // stay black.
        const int top = static_cast<int>(rows * 18);
        if (top > 0) {
            EXPECT_EQ(image.getPixelAt(5, top - 1), juce::Colours::black) << "rows are not painted over";
        }
        // Stripe index = number of rows at the first stripe: row colour 1 on even indexes.
        const juce::Colour first = rows % 2 ? juce::Colours::blue : juce::Colours::red;
        const juce::Colour second = rows % 2 ? juce::Colours::red : juce::Colours::blue;
        EXPECT_EQ(image.getPixelAt(5, top + 1), first) << rows;
        EXPECT_EQ(image.getPixelAt(95, top + 17), first) << rows;
        EXPECT_EQ(image.getPixelAt(5, top + 19), second) << rows;
        // The stripe number at y is (y - top) / 18: with 3 rows, (119 - 54) / 18 is 3, an odd
        // count, so y 119 is red; with 0 rows, 119 / 18 is 6, so it is red as well.
        EXPECT_EQ(image.getPixelAt(5, 119), ((119 - top) / 18) % 2 ? second : first) << rows;
    }
}

TEST_F(DataViewComponentTest, EmptyAreaContinuesTheGrid)
{
    t_jdataview *dv = dataview(0);
    t_jcolumn *a = jdataview_addcolumn(dv, S("a"), nullptr);
    // A 40-wide column puts its right edge line at x 39 inside the 100-wide picture.
    jcolumn_setwidth(a, 40);
    DataViewComponent *comp = show(dv);
    ASSERT_NE(comp, nullptr);
    juce::Image image = canvas(100, 60);
    {
        juce::Graphics g(image);
        comp->paintBackgroundStripes(g, 0, 0, 100, 60);
    }
    expect_reference_picture(image, data_folder() + "/empty-area-grid.png");
    // The pixels at 38 and 41, either side of the line, must have the same colour, so the line is
    // one pixel of the grid and not a change of background.
    EXPECT_LT(image.getPixelAt(39, 30).getBrightness(), 0.9f); // the line at the column's right edge
    EXPECT_EQ(image.getPixelAt(38, 30), image.getPixelAt(41, 30));
}

TEST_F(DataViewComponentTest, SelectedRows)
{
    // Blue selection colour and yellow row colour 1, so the three cases can be told apart by
    // colour.
    const t_jrgba select = {0., 0., 1., 1.}, row1 = {1., 1., 0., 1.};
    struct Case {
        const char *what;
        bool active, custom;
        juce::Colour want;
    } cases[] = {
        {"active window", true, false, juce::Colours::blue},
        {"inactive window: half alpha", false, false, juce::Colours::blue.withAlpha(0.5f)},
        {"custom select colour: like any row", true, true, juce::Colours::yellow},
    };
    for (const Case &c : cases) {
        t_jdataview *dv = dataview(2);
        jdataview_setselectcolor(dv, &select);
        jdataview_setrowcolor1(dv, &row1);
        jdataview_setcustomselectcolor(dv, c.custom);
        jdataview_addcolumn(dv, S("a"), nullptr);
        DataViewComponent *comp = show(dv, 300, 200, c.active);
        ASSERT_NE(comp, nullptr);
        // A transparent canvas so that the alpha of the painted row can be read directly.
        juce::Image image = canvas(60, 18, juce::Colours::transparentBlack);
        {
            juce::Graphics g(image);
            // Row 0 of the first section painted as selected; the custom selection case expects
            // the row's own yellow, like an unselected row.
            comp->paintSectionRowBackground(g, jdataview_getnthsection(dv, 0), 0, 60, 18, true);
        }
        const juce::Colour got = image.getPixelAt(30, 9);
        EXPECT_NEAR(got.getAlpha(), c.want.getAlpha(), 2) << c.what;
        EXPECT_NEAR(got.getRed(), c.want.getRed(), 3) << c.what;
        EXPECT_NEAR(got.getBlue(), c.want.getBlue(), 3) << c.what;
    }
}

TEST_F(DataViewComponentTest, ColourByCellDrawsInsetLinesExceptOnSelectedRows)
{
    // The colour-by-cell client: row 0 comes back pure blue inside the cell.
    t_jdataview *dv = dataview(2, true);
    const t_jrgba select = {1., 0., 0., 1.}, row = {0., 1., 0., 1.};
    jdataview_setselectcolor(dv, &select);
    jdataview_setrowcolor1(dv, &row);
    // An inset of 1 at top and bottom leaves the lines at y 0 and y 17 to be painted.
    jdataview_setrowinset(dv, 1, 1);
    t_jcolumn *a = jdataview_addcolumn(dv, S("a"), nullptr);
    // Column a covers x 0 to 39; x 60 lies in the rest of the 80-wide row, past every column.
    jcolumn_setwidth(a, 40);
    DataViewComponent *comp = show(dv);
    ASSERT_NE(comp, nullptr);
    void *section = jdataview_getnthsection(dv, 0);
    for (bool selected : {false, true}) {
        juce::Image image = canvas(80, 18, juce::Colours::black);
        {
            juce::Graphics g(image);
            comp->paintSectionRowBackground(g, section, 0, 80, 18, selected);
        }
        expect_reference_picture(image, data_folder() + (selected ? "/colour-by-cell-selected.png"
                                                                   : "/colour-by-cell.png"));
        // Unselected: white inset lines at the top and bottom of the row, blue inside the cell,
        // and green row colour beyond the column.
        if (!selected) {
            EXPECT_EQ(image.getPixelAt(10, 0), juce::Colours::white);  // the cell's inset lines
            EXPECT_EQ(image.getPixelAt(10, 17), juce::Colours::white);
            EXPECT_EQ(image.getPixelAt(10, 9), juce::Colours::blue);    // the cell's colour
            EXPECT_EQ(image.getPixelAt(60, 0), juce::Colours::white);  // the rest of the row
            EXPECT_EQ(image.getPixelAt(60, 9), juce::Colour(0, 255, 0)); // the row's colour
        } else {
            // Selected: the selection red covers the inset lines too, both inside and beyond the
            // column.
            EXPECT_EQ(image.getPixelAt(10, 0), juce::Colours::red);
            EXPECT_EQ(image.getPixelAt(60, 17), juce::Colours::red);
        }
    }
}

TEST_F(DataViewComponentTest, CellsDrawTheirGridAndSeparatorEvenWithoutText)
{
    t_jdataview *dv = dataview(1);
    jdataview_setpaintcellseparator(dv, 1);
    t_jcolumn *a = jdataview_addcolumn(dv, S("a"), nullptr);
    DataViewComponent *comp = show(dv);
    ASSERT_NE(comp, nullptr);
    void *section = jdataview_getnthsection(dv, 0);
    // Row 0 has text ("a:0" from the client); row 7 has none, yet both must get the grid and the
    // separator.
    for (int row : {0, 7}) { // row 7 has no row: its text fetch fails
        juce::Image image = canvas(60, 18);
        {
            juce::Graphics g(image);
            comp->paintSectionCell(g, section, row, a->id, 60, 18, false);
        }
        bool ink = false;
        // The scan leaves out the top two and bottom three rows of pixels and the right five
        // columns, where the grid and separator lie, so any dark pixel found here is text.
        for (int y = 2; y < 15; y++)
            for (int x = 0; x < 55; x++)
                ink |= image.getPixelAt(x, y).getBrightness() < 0.5f;
        EXPECT_EQ(ink, row == 0) << row;
        EXPECT_EQ(image.getPixelAt(59, 5).getRed(), 204) << row; // black at 0.2 over white
        EXPECT_EQ(image.getPixelAt(20, 17).getRed(), 204) << row;
    }
}

TEST_F(DataViewComponentTest, TextInACellStaysInItsRectangle)
{
    t_jdataview *dv = dataview(0);
    DataViewComponent *comp = show(dv);
    ASSERT_NE(comp, nullptr);
    juce::Image image = canvas(120, 18);
    int width = 0;
    {
        juce::Graphics g(image);
        // A run of wide W's far longer than the 50.4-wide area, so the clipping at both edges can
        // be seen.
        width = comp->drawTextInCell(g, juce::Colours::black, "WWWWWWWWWWWWWWWWWWWWWW", 10.4, 50.4, 18., 0);
    }
    // Darker pixels mark the text; the scan keeps their leftmost and rightmost x.
    int leftmost = 1000, rightmost = -1;
    for (int y = 0; y < 18; y++)
        for (int x = 0; x < 120; x++)
            if (image.getPixelAt(x, y).getBrightness() < 0.8f) {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
    EXPECT_GE(leftmost, 14); // round(10.4) + 4
    EXPECT_LE(rightmost, 14 + 46); // round(50.4) - 4 wide
    EXPECT_GT(rightmost, 40);
    EXPECT_GT(width, 46); // the text's own width, cut or not
}

TEST_F(DataViewComponentTest, CustomPaintGetsAContextAsLargeAsTheCell)
{
    t_jdataview *dv = dataview(1);
    t_jcolumn *a = jdataview_addcolumn(dv, S("a"), nullptr);
    // The column is painted by the client's "paintcell" instead of by text.
    jcolumn_setcustompaint(a, S("paintcell"));
    DataViewComponent *comp = show(dv);
    ASSERT_NE(comp, nullptr);
    juce::Image image = canvas(60, 18);
    {
        juce::Graphics g(image);
        comp->paintSectionCell(g, jdataview_getnthsection(dv, 0), 0, a->id, 60, 18, false);
    }
    // The client must be given the cell's own size, 60 by 18.
    EXPECT_EQ(s_paintWidth, 60);
    EXPECT_EQ(s_paintHeight, 18);
}

// ---- the sample boxes ----

class DataViewSamplesTest : public DataViewComponentTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, since the patcher needs the booted kernel.
        DataViewComponentTest::SetUp();
        p = nox_test_patcher_new();
    }
    void TearDown() override
    {
        // Components are taken off their views here and the list is cleared, so the base TearDown
        // does not do it a second time after the patcher and its boxes are gone.
        for (auto &[dv, view] : shown)
            jdataview_patcherinvis(dv, view);
        shown.clear();
        kept().clear();
        object_free(p);
        DataViewComponentTest::TearDown();
    }
    // A box of the class in the patcher, shown in a stand-in view; its component.
    DataViewComponent *box(const char *cls, t_object **out)
    {
        // The box is created inside the patcher from its class name.
        t_object *b = newobject_sprintf(&p->p_ob, "@noxclass %s @patching_rect 10 10 300 200", cls);
        if (out)
            *out = b;
        if (!b)
            return nullptr;
        t_object *view = holder_new();
        objects.push_back(view);
        const size_t before = kept().size();
        // The box is asked for its patcher view; as in show(), a component counts only if exactly
        // one new one appears.
        object_method(b, S("newpatcherview"), view);
        if (kept().size() != before + 1)
            return nullptr;
        auto *c = dynamic_cast<DataViewComponent *>(kept().back().get());
        if (c)
            shown.emplace_back(c->getDataView(), view);
        return c;
    }
    static std::string text(t_jdataview *dv, const char *col, long row)
    {
        // A 64-byte buffer that starts empty; the cell text is written into it.
        char buf[64] = "";
        jdataview_getcelltext(dv, S(col), R(row), buf, sizeof buf);
        return buf;
    }
    static std::vector<std::string> all_texts(t_jdataview *dv)
    {
        std::vector<std::string> out;
        // Rows run from 1 and columns from index 0, row by row, so comparing two results catches a
        // change in any cell.
        for (long r = 1; r <= jdataview_getnumrows(dv); r++)
            for (long c = 0; c < jdataview_getnumcolumns(dv); c++)
                out.push_back(text(dv, jcolumn_getname(jdataview_getnthcolumn(dv, c))->name, r));
        return out;
    }
    t_jpatcher *p = nullptr;
};

TEST_F(DataViewSamplesTest, NewFcbShowsItsGrid)
{
    t_object *b = nullptr;
    DataViewComponent *comp = box("fcb", &b);
    ASSERT_NE(comp, nullptr);
    t_jdataview *dv = comp->getDataView();
    // A new fcb is a 10 by 10 grid.
    ASSERT_EQ(jdataview_getnumcolumns(dv), 10);
    ASSERT_EQ(jdataview_getnumrows(dv), 10);
    for (int i = 0; i < 10; i++) {
        char col[8];
        snprintf(col, sizeof col, "c %d", i);
        // Every cell of row 1 and every cell of column "c 0" reads "20.00".
        EXPECT_EQ(text(dv, col, 1), "20.00") << col;
        EXPECT_EQ(text(dv, "c 0", i + 1), "20.00") << i;
    }
    // The last cell, column "c 9" in row 10, reads "101.00".
    EXPECT_EQ(text(dv, "c 9", 10), "101.00");
    EXPECT_EQ(text(dv, "c 3", 3), "26.00");
    EXPECT_EQ(comp->getListBox()->getHeader().getNumColumns(true), 10);
}

TEST_F(DataViewSamplesTest, FcbListAndSetcellKeepToTheGrid)
{
    t_object *b = nullptr;
    DataViewComponent *comp = box("fcb", &b);
    ASSERT_NE(comp, nullptr);
    t_jdataview *dv = comp->getDataView();
    t_object *receiver = receiver_new();
    objects.push_back(receiver);
    // Connects the box's first outlet to the receiver, so whatever the box sends out lands in
    // received().
    outlet_add(outlet_nth(b, 0), receiver);
    received().clear();
    object_method_parse(b, S("list"), "2 3", nullptr);
    // "2 3" sends out the two numbers followed by the cell's value, 26.
    EXPECT_EQ(received(), (std::vector<double>{2., 3., 26.}));

    // Outside the grid: nothing changes and nothing goes out.
    const std::vector<std::string> before = all_texts(dv);
    // Both numbers count from 0: "9 9" is column "c 9" in row 10, whose value is 101.
    object_method_parse(b, S("list"), "9 9", nullptr); // inside: goes out
    EXPECT_EQ(received(), (std::vector<double>{9., 9., 101.}));
    received().clear();
    // Each of these has a number outside 0 to 9, including 10, one past the last.
    for (const char *args : {"20 3", "3 20", "-1 0", "0 -1", "10 0"})
        object_method_parse(b, S("list"), args, nullptr);
    // The three-number forms go through both setcell and list, each with an index out of range.
    for (const char *args : {"11 0 5", "0 10 5", "-1 -1 5", "20 3 1"}) {
        object_method_parse(b, S("setcell"), args, nullptr);
        object_method_parse(b, S("list"), args, nullptr);
    }
    // Neither any cell nor the receiver changed.
    EXPECT_EQ(all_texts(dv), before);
    EXPECT_TRUE(received().empty());

    // Inside: setcell and the three-number list set the cell.
    object_method_parse(b, S("setcell"), "9 9 5.5", nullptr);
    object_method_parse(b, S("list"), "0 0 -2", nullptr);
    EXPECT_EQ(text(dv, "c 9", 10), "5.50");
    EXPECT_EQ(text(dv, "c 0", 1), "-2.00");
}

TEST_F(DataViewSamplesTest, FcbSelectionColoursTheCellAndGrowsWithTheGrid)
{
    t_object *b = nullptr;
    DataViewComponent *comp = box("fcb", &b);
    ASSERT_NE(comp, nullptr);
    t_jdataview *dv = comp->getDataView();
    t_jrgba c = {};
    jdataview_getcellcolor(dv, S("c 1"), R(1), 0, &c);
    // An unselected cell's colour has red 0.7 and green 0.8.
    EXPECT_DOUBLE_EQ(c.red, 0.7);
    EXPECT_DOUBLE_EQ(c.green, 0.8);
    jdataview_selected(dv, S("c 1"), R(1));
    jdataview_getcellcolor(dv, S("c 1"), R(1), 0, &c);
    // Selecting the cell lowers its red to 0.67.
    EXPECT_DOUBLE_EQ(c.red, 0.67);
    jdataview_selected(dv, S("c 2"), R(4));
    jdataview_getcellcolor(dv, S("c 1"), R(1), 0, &c);
    // Selecting another cell returns the first cell to its plain colour, so one cell at a time
    // carries the selection colour.
    EXPECT_DOUBLE_EQ(c.red, 0.7);

    // One new row and one new column make the grid 11 by 11.
    object_method(b, S("addrow"));
    object_method(b, S("addcolumn"));
    EXPECT_EQ(jdataview_getnumrows(dv), 11);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 11);
    // The new cell reads "0.00", while the cells already there keep their values.
    EXPECT_EQ(text(dv, "c 10", 11), "0.00");
    EXPECT_EQ(text(dv, "c 9", 10), "101.00");
    // The new column also appears in the shown header.
    EXPECT_EQ(comp->getListBox()->getHeader().getNumColumns(true), 11);
}

TEST_F(DataViewSamplesTest, JdatatestTable)
{
    t_object *b = nullptr;
    DataViewComponent *comp = box("jdatatest", &b);
    ASSERT_NE(comp, nullptr);
    t_jdataview *dv = comp->getDataView();
    const char *names[] = {"one", "two", "three", "four", "five"};
    // Column "four" is labelled "checked?"; the others are labelled with their names.
    const char *labels[] = {"one", "two", "three", "checked?", "five"};
    ASSERT_EQ(jdataview_getnumcolumns(dv), 5);
    for (int i = 0; i < 5; i++) {
        t_jcolumn *c = jdataview_getnthcolumn(dv, i);
        EXPECT_STREQ(jcolumn_getname(c)->name, names[i]);
        EXPECT_STREQ(jcolumn_getlabel(c)->name, labels[i]);
    }
    EXPECT_TRUE(jcolumn_getnumeric(jdataview_getnamedcolumn(dv, S("two"))));
    // By the flag pattern of the first test: "two" starts sorted, "three" is hideable but not
    // sortable, and "five" is not draggable.
    EXPECT_EQ(comp->getHeaderColumnFlags(jdataview_colname2id(dv, S("two"))) & 32, 32);
    EXPECT_EQ(comp->getHeaderColumnFlags(jdataview_colname2id(dv, S("three"))) & (8 | 16), 8);
    EXPECT_EQ(comp->getHeaderColumnFlags(jdataview_colname2id(dv, S("five"))) & 4, 0);
    EXPECT_EQ(jdataview_getcolumnheaderheight(dv), 40);

    // Sections: the data view's own first section holds nothing; then the two named ones.
    std::vector<std::string> sections;
    std::vector<long> counts;
    // Empty sections are skipped, so the data view's own empty first section drops out and only
    // the two named sections remain.
    for (long i = 0; i < jdataview_numsections(dv); i++) {
        t_jdv_section *s = jdataview_getnthsection(dv, i);
        if (!jdataview_section_getnumrows(dv, s))
            continue;
        sections.push_back(jdataview_section_getname(dv, s)->name);
        counts.push_back(jdataview_section_getnumrows(dv, s));
    }
    EXPECT_EQ(sections, (std::vector<std::string>{"section one", "section two"}));
    EXPECT_EQ(counts, (std::vector<long>{2, 2}));

    struct Cell {
        const char *column;
        long row;
        const char *text;
    } cells[] = {
        {"one", 1, "1--1"}, {"two", 3, "6"}, {"three", 4, "3--4"}, {"four", 2, "0--2"}, {"five", 9, "0--0"},
    };
    for (const Cell &c : cells)
        EXPECT_EQ(text(dv, c.column, c.row), c.text) << c.column << " " << c.row;

    // Row 2 answers editable and not editable in turn; the others always editable.
    const long first = jdataview_getcelleditable(dv, S("one"), R(2));
    for (int i = 1; i < 5; i++)
        EXPECT_EQ(jdataview_getcelleditable(dv, S("one"), R(2)), i % 2 ? !first : first);
    // Row 3 answers editable every time.
    EXPECT_EQ(jdataview_getcelleditable(dv, S("one"), R(3)), 1);

    // A check box state and a value of column five round trip through the client.
    t_atom a;
    atom_setlong(&a, 1);
    // Sets column four's check box on for row 3.
    jdataview_setcellvalue(dv, S("four"), R(3), 1, &a);
    atom_setlong(&a, 42);
    jdataview_setcellvalue(dv, S("five"), R(3), 1, &a);
    // Setting column five's value makes the client post a line containing "row three value5".
    EXPECT_TRUE(nox_test_console_contains("row three value5"));
    t_atom got;
    // n holds the number of atoms the buffer has room for, so it is set to 1 before each read.
    long n = 1;
    jdataview_getcellvalue(dv, S("four"), R(3), &n, &got);
    EXPECT_EQ(atom_getlong(&got), 1);
    n = 1;
    jdataview_getcellvalue(dv, S("five"), R(3), &n, &got);
    EXPECT_EQ(atom_getlong(&got), 42);
    long options = 0;
    // Column five of row 3 asks for cell component 3.
    EXPECT_EQ(jdataview_getcellcomponent(dv, S("five"), R(3), &options), 3);
}

TEST_F(DataViewSamplesTest, JdatatestMessagesDriveTheColumns)
{
    t_object *b = nullptr;
    DataViewComponent *comp = box("jdatatest", &b);
    ASSERT_NE(comp, nullptr);
    t_jdataview *dv = comp->getDataView();
    juce::TableHeaderComponent &h = comp->getListBox()->getHeader();
    // With no arguments the added column is named "col 6", shown, and 100 wide.
    object_method_parse(b, S("addcolumn"), "", nullptr);
    t_jcolumn *added = jdataview_getnamedcolumn(dv, S("col 6"));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(h.isColumnVisible(added->id));
    EXPECT_EQ(h.getColumnWidth(added->id), 100);
    // "x X 70 60 80 two" adds column x, which the next line expects in the header right before
    // column "two".
    object_method_parse(b, S("addcolumn"), "x X 70 60 80 two", nullptr);
    t_jcolumn *x = jdataview_getnamedcolumn(dv, S("x"));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(h.getIndexOfColumnId(x->id, false) + 1, h.getIndexOfColumnId(jdataview_colname2id(dv, S("two")), false));
    object_method_parse(b, S("setcolumnwidth"), "x 75", nullptr);
    EXPECT_EQ(h.getColumnWidth(x->id), 75);
    object_method_parse(b, S("setcolumnvisible"), "x 0", nullptr);
    EXPECT_FALSE(h.isColumnVisible(x->id));
    // "colname" relabels column "three" as "oof!".
    object_method(b, S("colname"));
    EXPECT_EQ(h.getColumnName(jdataview_colname2id(dv, S("three"))), "oof!");
    object_method_parse(b, S("deletecolumn"), "x", nullptr);
    EXPECT_EQ(jdataview_getnamedcolumn(dv, S("x")), nullptr);
    // Deleting a name that no column has is ignored.
    object_method_parse(b, S("deletecolumn"), "nosuch", nullptr); // nothing
    object_method(b, S("bang"));
    EXPECT_TRUE(nox_test_console_contains("test"));
}

// ---- the Watchpoints window ----

class WatchpointsTableTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        // A scratch root is made from the mkstemp-style template.
        ASSERT_TRUE(make_root("/tmp/nox-dvcomp-XXXXXX"));
        // The old configuration home is saved so that TearDown can put it back.
        if (const char *old = getenv("XDG_CONFIG_HOME"))
            saved = old;
        // Points the configuration home into the scratch folder, so anything the window stores
        // there stays inside this test.
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        jpatchercontroller_initclass();
        jdataview_initclass();
        wiretap_initclass();
        // The factory is installed after the wiretap classes, so the window's view gets a
        // DataViewComponent.
        DataViewComponent::installFactory();
    }
    void TearDown() override
    {
        kept().clear();
        // The tap controller, if one exists, is freed before the patcher whose cords it watches.
        if (t_tapcontroller *c = tapcontroller_get())
            object_free(c);
        if (patcher)
            object_free(patcher);
        for (t_object *v : views)
            object_free(v);
        DataViewComponent::installFactory(false);
        // With no saved value the variable is removed, not set to an empty string.
        if (saved.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        ScratchFolderTest::TearDown();
    }
    // Shows the window's viewer in a new stand-in view; its table.
    DataViewComponent *showViewer()
    {
        // With no viewer there is no table to show.
        t_tapviewer *viewer = tapviewer_get();
        if (!viewer)
            return nullptr;
        views.push_back(holder_new());
        const size_t before = kept().size();
        object_method(viewer, S("newpatcherview"), views.back());
        // As in the other helpers, a component counts only when exactly one new one appears.
        auto *c = kept().size() == before + 1 ? dynamic_cast<DataViewComponent *>(kept().back().get()) : nullptr;
        // 500 wide leaves room for the window's columns.
        if (c)
            c->setSize(500, 200);
        return c;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    std::string saved;
    t_jpatcher *patcher = nullptr;
    std::vector<t_object *> views;
};

TEST_F(WatchpointsTableTest, ShowsItsRowsAndKeepsAChangedColumnWidth)
{
    auto box = [](const char *id) {
        // A box in patcher JSON of the cord test class with the given id.
        return std::string(R"({"box":{"noxclass":"testcordbox","id":")") + id + R"(","patching_rect":[0,0,60,20]}})";
    };
    auto cord = [](const char *dst, int n) {
        // A cord from outlet 0 of obj-1 to inlet 0 of the destination, with the given watchpoint
        // id and a flags value of 1.
        return std::string(R"({"patchline":{"source":["obj-1",0],"destination":[")") + dst +
               R"(",0],"watchpoint_id":)" + std::to_string(n) + R"(,"watchpoint_flags":1}})";
    };
    // Three boxes and two watched cords, from obj-1 to obj-2 and from obj-1 to obj-3, give two
    // wiretaps.
    const std::string json = R"({"patcher":{"boxes":[)" + box("obj-1") + "," + box("obj-2") + "," + box("obj-3") +
                             R"(],"lines":[)" + cord("obj-2", 1) + "," + cord("obj-3", 2) + "]}}";
    patcher = nox_test_patcher_fromjson(json.c_str());
    ASSERT_NE(patcher, nullptr);
    ASSERT_EQ(wiretap_count(), 2);
    // The window must be shown before the viewer can hand out its table.
    tapcontroller_show();
    DataViewComponent *comp = showViewer();
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->getListBox()->getNumRows(), 2);
    // The window's table has 7 columns and one row per wiretap.
    EXPECT_EQ(comp->getListBox()->getHeader().getNumColumns(true), 7);
    t_jdataview *dv = comp->getDataView();
    char text[64] = "";
    // getSectionCellText returns 0 here and writes "0" for the count column of row index 1;
    // nothing has passed the cord yet.
    EXPECT_EQ(comp->getSectionCellText(jdataview_getnthsection(dv, 0), 1,
                                       static_cast<int>(jdataview_colname2id(dv, S("count"))), text, sizeof text),
              0);
    EXPECT_STREQ(text, "0");

    // The user widens a column in the header; the window's view goes, the window closes and
    // shows again: the width comes back in the new table.
    const int value = static_cast<int>(jdataview_colname2id(dv, S("value")));
    // The width is set on the header, as a drag in the header would set it.
    comp->getListBox()->getHeader().setColumnWidth(value, 133);
    // The view is taken off the controller and freed by the viewer, and then its components are
    // destroyed.
    object_method(tapcontroller_get(), S("patcherview_invis"), views.back());
    object_method(tapviewer_get(), S("freepatcherview"), views.back());
    kept().clear();
    // Freeing the window's patcher also frees the controller, which the next line checks.
    object_free(tapcontroller_get()->patcher);
    ASSERT_FALSE(tapcontroller_get());
    // Showing again builds a new controller, viewer and table.
    tapcontroller_show();
    comp = showViewer();
    ASSERT_NE(comp, nullptr);
    dv = comp->getDataView();
    // The new table takes back the width of 133 set in the old one, with the same two rows.
    EXPECT_EQ(comp->getListBox()->getHeader().getColumnWidth(static_cast<int>(jdataview_colname2id(dv, S("value")))),
              133);
    EXPECT_EQ(comp->getListBox()->getNumRows(), 2);
}

} // namespace dataview_component_test
