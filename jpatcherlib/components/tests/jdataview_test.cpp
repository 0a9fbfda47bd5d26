// The data view model: defaults, columns, rows and sections, redraws, sorting, type-to-select,
// text export, container sizing, column widths and the components' list, driven with a test
// client and recording components.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/tests/recording_component.h"
#include "tests/support/test_kernel.h"

namespace {

using nox_kernel_internal::as_method;

// Shorthand for gensym, to keep symbol arguments short in the calls below.
t_symbol *S(const char *s) { return gensym(s); }

// ---- a test client: rows are Row records, cells read from them ----

struct Row {
    // The cell text of each column, by column name; columns missing here read as empty text.
    std::map<std::string, std::string> text;
    // The value getcellvalue answers and the key of the custom "bynumber" sort.
    double number;
};

// Only an object header: the client's behaviour comes from the methods added to its class in
// test_client_class.
struct TestClient {
    t_object ob;
};

// The "selected" and "sortdata" calls in the order they arrive; SetUp and the looping tests clear
// it first.
std::vector<std::string> &client_log()
{
    static std::vector<std::string> log;
    return log;
}

// Copies the row's text for the column, or an empty string when the row has none, cut to size by
// snprintf.
void *client_getcelltext(TestClient *, t_symbol *col, Row *row, char *text, t_ptr_int size)
{
    auto it = row->text.find(col->name);
    snprintf(text, static_cast<size_t>(size), "%s", it == row->text.end() ? "" : it->second.c_str());
    return nullptr;
}
// Answers one float only when the caller offers room for at least one atom, and sets the count to
// 1; with a count of 0 nothing is written.
void *client_getcellvalue(TestClient *, t_symbol *, Row *row, long *count, t_atom *argv)
{
    if (*count >= 1) {
        atom_setfloat(argv, row->number);
        *count = 1;
    }
    return nullptr;
}
// Logs "selected <column> <row name>", the line the type-to-select cases compare against.
void *client_selected(TestClient *, t_symbol *col, Row *row)
{
    client_log().push_back(std::string("selected ") + col->name + " " + row->text["name"]);
    return nullptr;
}
// Logs the sort column and direction; a null sort record is logged as backward.
void *client_sortdata(TestClient *, t_symbol *col, t_jdv_sortrec *rec)
{
    client_log().push_back(std::string("sortdata ") + col->name + (rec && rec->forward ? " forward" : " backward"));
    return nullptr;
}
// The custom compare: by number, descending ("may stay before" when a >= b).
long client_bynumber(Row *a, Row *b) { return a->number >= b->number; }

// Made and registered under "nobox" once, on first use; the data view reaches the client through
// these message names, and "bynumber" is added so a column whose custom sort names it can find it.
t_noxclass *test_client_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("dvtestclient", nullptr, nullptr, sizeof(TestClient), nullptr, 0);
        class_addmethod(k, as_method(client_getcelltext), "getcelltext", atomtype_private, 0);
        class_addmethod(k, as_method(client_getcellvalue), "getcellvalue", atomtype_private, 0);
        class_addmethod(k, as_method(client_selected), "selected", atomtype_private, 0);
        class_addmethod(k, as_method(client_sortdata), "sortdata", atomtype_private, 0);
        class_addmethod(k, as_method(client_bynumber), "bynumber", atomtype_private, 0);
        class_register(_sym_nobox, k);
        return k;
    }();
    return c;
}

// SetUp installs the recording component factory last, after the data view has its client;
// TearDown frees the data view only when a test has not already done so.
class DataViewTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        nox_test_boot();
        jdataview_initclass();
        client = static_cast<TestClient *>(object_alloc(test_client_class()));
        dv = jdataview_new();
        ASSERT_TRUE(dv);
        jdataview_setclient(dv, &client->ob);
        client_log().clear();
        RecordingComponents::install();
    }
    void TearDown() override
    {
        if (dv)
            object_free(dv);
        for (StandInView *v : views)
            object_free(v);
        object_free(client);
        RecordingComponents::clear();
    }
    // Shows the data view in a new stand-in view; the component it got.
    RecordingComponent *show()
    {
        auto *v = StandInView::make();
        views.push_back(v);
        jdataview_patchervis(dv, &v->ob, &client->ob);
        return RecordingComponents::made().empty() ? nullptr : RecordingComponents::made().back().get();
    }
    Row *row(const std::string &name, double number = 0., const std::string &other = "")
    {
        // The fixture owns every Row, so the pointers handed to the data view stay valid until the
        // test ends.
        rows.push_back(std::make_unique<Row>(Row{{{"name", name}, {"other", other}}, number}));
        return rows.back().get();
    }
    void add(const std::vector<Row *> &rs)
    {
        std::vector<void *> v(rs.begin(), rs.end());
        jdataview_addrows(dv, static_cast<long>(v.size()), v.data());
    }
    // Row names of a section in row-id order (the first section when none is given), read back
    // through id2row, so they show the order after sorting.
    std::vector<std::string> order(t_jdv_section *s = nullptr)
    {
        std::vector<std::string> out;
        if (!s)
            s = jdataview_getnthsection(dv, 0);
        for (long i = 0; i < jdataview_section_getnumrows(dv, s); i++)
            out.push_back(static_cast<Row *>(jdataview_id2row(dv, s, i))->text["name"]);
        return out;
    }
    // Runs the queued deferred work, such as coalesced redraws and the components' init.
    static void run_queue() { sched_dequeue(); }

    t_jdataview *dv = nullptr;
    TestClient *client = nullptr;
    std::vector<StandInView *> views;
    std::vector<std::unique_ptr<Row>> rows;
};

TEST_F(DataViewTest, ANewDataViewHasItsDefaults)
{
    ASSERT_EQ(jdataview_numsections(dv), 1);
    t_jdv_section *s = jdataview_getnthsection(dv, 0);
    EXPECT_EQ(jdataview_section_getname(dv, s), S("default"));
    EXPECT_EQ(jdataview_section_isopen(dv, s), 1);
    EXPECT_EQ(jdataview_section_headervisible(dv, s), 0);
    EXPECT_EQ(jdataview_section_geticon(dv, s), nullptr);
    EXPECT_EQ(jdataview_getnthsection(dv, 1), nullptr);
    EXPECT_EQ(jdataview_getheight(dv), 18);
    EXPECT_EQ(jdataview_getcolumnheaderheight(dv), 22.);
    EXPECT_EQ(jdataview_getfontsize(dv), 14.);
    EXPECT_EQ(jdataview_getdrawgrid(dv), 1);
    EXPECT_EQ(jdataview_getkeyfocusable(dv), 1);
    EXPECT_EQ(jdataview_getcanselectmultiple(dv), 0);
    EXPECT_EQ(jdataview_getinset(dv), 0);
    EXPECT_EQ(jdataview_getnumrows(dv), 0);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 0);
    // The border colour: unset until given.
    t_jrgba c = {0.5, 0.5, 0.5, 0.5};
    EXPECT_EQ(jdataview_getbordercolor(dv, &c), 0);
    EXPECT_EQ(c.red, 0.5);
    t_jrgba red = {1., 0., 0., 1.};
    jdataview_setbordercolor(dv, &red);
    EXPECT_EQ(jdataview_getbordercolor(dv, &c), 1);
    EXPECT_EQ(c.red, 1.);
    EXPECT_EQ(c.green, 0.);
    long top = 0, bottom = 0;
    jdataview_setrowinset(dv, 2, 3);
    jdataview_getrowinset(dv, &top, &bottom);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 3);
}

TEST_F(DataViewTest, TypedSettingsAndBadArguments)
{
    t_atom a[4];
    atom_setfloat(a, 21.);
    // Typed messages go through the kernel's argument checks; setheight takes the float 21 as the
    // whole number 21.
    object_method_typed(dv, S("setheight"), 1, a, nullptr);
    EXPECT_EQ(jdataview_getheight(dv), 21);
    for (int i = 0; i < 4; i++)
        atom_setfloat(a + i, 0.25 * i);
    // Four floats 0, 0.25, 0.5 and 0.75 fill red, green, blue and alpha in that order.
    object_method_typed(dv, S("setselectcolor"), 4, a, nullptr);
    t_jrgba c;
    jdataview_getselectcolor(dv, &c);
    EXPECT_EQ(c.green, 0.25);
    EXPECT_EQ(c.alpha, 0.75);
    // Too few values or a wrong type: refused, nothing changed.
    atom_setfloat(a, 1.);
    object_method_typed(dv, S("setselectcolor"), 2, a, nullptr);
    jdataview_getselectcolor(dv, &c);
    EXPECT_EQ(c.green, 0.25);
    atom_setsym(a, S("tall"));
    object_method_typed(dv, S("setheight"), 1, a, nullptr);
    EXPECT_EQ(jdataview_getheight(dv), 21);
    atom_setsym(a, S("Courier"));
    object_method_typed(dv, S("setfontname"), 1, a, nullptr);
    EXPECT_EQ(jdataview_getfontname(dv), S("Courier"));
    // Flags store 0 or 1; the grid keeps the low byte.
    atom_setlong(a, 7);
    object_method_typed(dv, S("setcanselectmultiple"), 1, a, nullptr);
    EXPECT_EQ(jdataview_getcanselectmultiple(dv), 1);
    atom_setlong(a, 2);
    object_method_typed(dv, S("setdrawgrid"), 1, a, nullptr);
    EXPECT_EQ(jdataview_getdrawgrid(dv), 2);
    // The kernel method answers the height.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(dv, S("getheight"))), 21);
}

TEST_F(DataViewTest, ColumnsOrderIdsAndNames)
{
    // "a" is inserted before "b", so it takes index 0 though its id is higher: ids follow creation
    // order, indices follow placement.
    t_jcolumn *b = jdataview_addcolumn(dv, S("b"), nullptr);
    t_jcolumn *a = jdataview_addcolumn(dv, S("a"), S("b"));
    ASSERT_TRUE(a && b);
    EXPECT_GE(b->id, 1);
    EXPECT_EQ(a->id, b->id + 1);
    EXPECT_EQ(jdataview_getnthcolumn(dv, 0), a);
    EXPECT_EQ(jdataview_getnthcolumn(dv, 1), b);
    EXPECT_EQ(jdataview_colname2index(dv, S("b")), 1);
    EXPECT_EQ(jdataview_colname2id(dv, S("a")), a->id);
    EXPECT_EQ(jdataview_id2column(dv, b->id), b);
    EXPECT_EQ(jdataview_id2colname(dv, b->id), S("b"));
    // Missing names and ids.
    EXPECT_EQ(jdataview_colname2id(dv, S("zz")), -1);
    EXPECT_EQ(jdataview_colname2index(dv, S("zz")), -1);
    EXPECT_EQ(jdataview_getnamedcolumn(dv, S("zz")), nullptr);
    EXPECT_EQ(jdataview_id2column(dv, 999999), nullptr);
    EXPECT_EQ(jdataview_id2colname(dv, 999999), nullptr);
    // An unknown insert-before name appends.
    t_jcolumn *c = jdataview_addcolumn(dv, S("c"), S("nosuch"));
    EXPECT_EQ(jdataview_colname2index(dv, S("c")), 2);
    // Ids go on in another data view.
    t_jdataview *other = jdataview_new();
    t_jcolumn *o = jdataview_addcolumn(other, S("a"), nullptr);
    EXPECT_EQ(o->id, c->id + 1);
    object_free(other);
    // The defaults of a column.
    EXPECT_EQ(jcolumn_getwidth(b), 50);
    EXPECT_EQ(jcolumn_getminwidth(b), 50);
    EXPECT_EQ(jcolumn_getmaxwidth(b), 100);
    EXPECT_EQ(jcolumn_getsortable(b), 1);
    EXPECT_EQ(jcolumn_getdraggable(b), 1);
    EXPECT_EQ(jcolumn_getvisible(b), 1);
    EXPECT_EQ(jcolumn_getlabel(b), _sym_nothing);
}

// Adding a name already present returns the existing column unchanged (width 120 kept) and tells
// components nothing; the hidden variant also returns it and leaves it visible.
TEST_F(DataViewTest, ASecondColumnOfTheSameNameIsTheFirst)
{
    RecordingComponent *rc = show();
    t_jcolumn *first = jdataview_addcolumn(dv, S("name"), nullptr);
    jcolumn_setwidth(first, 120);
    t_jcolumn *again = jdataview_addcolumn(dv, S("name"), nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 1);
    EXPECT_EQ(rc->count("columnadded"), 1);
    EXPECT_EQ(jcolumn_getwidth(jdataview_getnamedcolumn(dv, S("name"))), 120); // still alive and the same
    EXPECT_EQ(jdataview_addcolumn_hidden(dv, S("name"), nullptr), first);
    EXPECT_EQ(jcolumn_getvisible(first), 1);
}

// Two components are shown so the check covers every component, not just the first.
TEST_F(DataViewTest, ColumnSettersNotifyOnlyOnChange)
{
    RecordingComponent *one = show();
    RecordingComponent *two = show();
    ASSERT_TRUE(one && two && one != two);
    t_jcolumn *c = jdataview_addcolumn(dv, S("a"), nullptr);
    one->notes.clear();
    two->notes.clear();
    struct Case {
        const char *what;
        void (*set)(t_jcolumn *);
        const char *notification;
        long expected;
    };
    // The cases act in turn on the same column, so changes persist: width ends at 80, and the
    // column stays hidden after "hidden twice", as checked below; each setter tells only when the
    // value changes, "min then max" makes two changes, and jcolumn_update tells even with nothing
    // changed.
    const Case cases[] = {
        {"the same width", [](t_jcolumn *x) { jcolumn_setwidth(x, 50); }, "columnwidthchanged", 0},
        {"a new width", [](t_jcolumn *x) { jcolumn_setwidth(x, 80); }, "columnwidthchanged", 1},
        {"hidden twice", [](t_jcolumn *x) { jcolumn_setvisible(x, 0), jcolumn_setvisible(x, 0); }, "visibilitychanged", 1},
        {"the same label", [](t_jcolumn *x) { jcolumn_setlabel(x, _sym_nothing); }, "columnnamechanged", 0},
        {"a label", [](t_jcolumn *x) { jcolumn_setlabel(x, gensym("A")); }, "columnnamechanged", 1},
        {"min then max", [](t_jcolumn *x) { jcolumn_setminwidth(x, 20), jcolumn_setmaxwidth(x, 200); },
         "columnminmaxchanged", 2},
        {"sortable already", [](t_jcolumn *x) { jcolumn_setsortable(x, 1); }, "sortablechanged", 0},
        {"forced update", [](t_jcolumn *x) { jcolumn_update(x, gensym("sortablechanged")); }, "sortablechanged", 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        one->notes.clear();
        two->notes.clear();
        k.set(c);
        EXPECT_EQ(one->count(k.notification), k.expected);
        EXPECT_EQ(two->count(k.notification), k.expected);
    }
    EXPECT_EQ(jcolumn_getvisible(c), 0);
    // The check-box column.
    jcolumn_setcheckbox(c, S("toggle"));
    EXPECT_EQ(jcolumn_getcomponent(c), 1);
    EXPECT_EQ(jcolumn_getnumeric(c), 1);
    jcolumn_setcheckbox(c, nullptr);
    EXPECT_EQ(jcolumn_getcomponent(c), 0);
    EXPECT_EQ(jcolumn_getnumeric(c), 0);
    EXPECT_EQ(c->valuemsg, nullptr);
    // Typed column messages, as clients send them.
    t_atom a[3];
    atom_setlong(a, 77);
    object_method_typed(c, S("setwidth"), 1, a, nullptr);
    EXPECT_EQ(jcolumn_getwidth(c), 77);
    atom_setsym(a, S("v"));
    atom_setsym(a + 1, S("begin"));
    atom_setsym(a + 2, S("end"));
    // Of the three symbols, the first becomes the value message and the third the end-of-change
    // message.
    object_method_typed(c, S("setvaluemsg"), 3, a, nullptr);
    EXPECT_EQ(c->valuemsg, S("v"));
    EXPECT_EQ(c->endchangemsg, S("end"));
    // setcustompaint takes its first atom, still the symbol "v".
    object_method_typed(c, S("setcustompaint"), 1, a, nullptr);
    EXPECT_EQ(jcolumn_getcustompaint(c), S("v"));
}

TEST_F(DataViewTest, ShowingMakesNothingWithoutAFactory)
{
    // With no factory, showing hands the view no component, and the queries below answer as if
    // nothing is shown: nulls, zero counts, -1 for scroll values, and an empty widths dictionary
    // the caller still frees.
    jdataview_setcomponentfactory(nullptr);
    EXPECT_EQ(show(), nullptr);
    EXPECT_EQ(jdataview_numcomponents(dv), 0);
    EXPECT_EQ(views.back()->handed, 0);
    // The selection calls answer as with no component.
    add({row("x")});
    EXPECT_EQ(jdataview_getselectedrows(dv), nullptr);
    EXPECT_EQ(jdataview_selectedrowcount(dv), 0);
    EXPECT_EQ(jdataview_getallrows(dv), nullptr);
    EXPECT_EQ(jdataview_getsortcolumn(dv), 0);
    double d[4];
    EXPECT_EQ(jdataview_getvertscrollvalues(dv, d, d + 1, d + 2, d + 3), -1);
    t_dictionary *widths = nullptr;
    jdataview_savecolumnwidths(dv, &widths);
    ASSERT_TRUE(widths);
    EXPECT_EQ(dictionary_getentrycount(widths), 0);
    object_free(widths);
}

TEST_F(DataViewTest, ShowingAndHidingAComponent)
{
    // These settings and the sort request come before any component exists; the first component
    // receives them in the order of the names list, ending with the pending sort column, whose
    // note carries the column.
    jdataview_setusecharheightfont(dv, 1);
    jdataview_setscrollvisible(dv, 0, 1);
    jdataview_addcolumn(dv, S("name"), nullptr);
    jdataview_sortcolumn(dv, S("name"), 0); // before any component: waits
    RecordingComponent *rc = show();
    ASSERT_TRUE(rc);
    EXPECT_EQ(views.back()->handed, 1);
    EXPECT_EQ(views.back()->box, &client->ob);
    EXPECT_EQ(rc->view, &views.back()->ob);
    EXPECT_EQ(rc->names(), (std::vector<std::string>{"usecharheight", "rowheightchanged", "fontnamechanged",
                                                     "fontsizechanged", "canselectchanged", "update",
                                                     "keyfocuschanged", "borderchanged", "sortcolumn"}));
    EXPECT_EQ(rc->notes.back().data, jdataview_getnamedcolumn(dv, S("name")));
    EXPECT_EQ(rc->scrollbars, std::make_pair(false, true));
    EXPECT_EQ(jdataview_getnamedcolumn(dv, S("name"))->sortdirection, 0);
    // The pending sort column went to the first component only.
    RecordingComponent *second = show();
    EXPECT_EQ(second->count("sortcolumn"), 0);
    // Showing again in the same view makes no second component.
    jdataview_patchervis(dv, &views.back()->ob, &client->ob);
    EXPECT_EQ(jdataview_numcomponents(dv), 2);
    // A component's init runs from the queue, once.
    run_queue();
    EXPECT_EQ(rc->inited, 1);
    // Hiding from the first view tells its component and drops it; hiding there again finds
    // nothing.
    jdataview_patcherinvis(dv, &views.front()->ob);
    EXPECT_TRUE(rc->invis);
    EXPECT_EQ(jdataview_numcomponents(dv), 1);
    jdataview_patcherinvis(dv, &views.front()->ob); // gone already: nothing
    EXPECT_EQ(jdataview_numcomponents(dv), 1);
}

TEST_F(DataViewTest, RowsAndSections)
{
    RecordingComponent *rc = show();
    jdataview_addcolumn(dv, S("name"), nullptr);
    Row *a = row("a"), *b = row("b"), *c = row("c");
    add({a, b});
    t_jdv_section *second = jdataview_newsection(dv, "more", nullptr, nullptr, 1, 1);
    jdataview_addrowtosection(dv, second, c);
    EXPECT_EQ(jdataview_getnumrows(dv), 3);
    // Two notices so far, both of them after rows went in; the new section is made open with its
    // header shown.
    EXPECT_EQ(rc->count("numrowschanged"), 2);
    t_jdv_section *s = nullptr;
    EXPECT_EQ(jdataview_row2id(dv, c, &s), 0);
    EXPECT_EQ(s, second);
    // A row that no section holds: -1 and no section; redrawing or enabling it does nothing.
    Row *stranger = row("stranger");
    s = second;
    EXPECT_EQ(jdataview_row2id(dv, stranger, &s), -1);
    EXPECT_EQ(s, nullptr);
    rc->notes.clear();
    jdataview_redrawrow(dv, stranger);
    jdataview_enablerow(dv, stranger, 0);
    jdataview_redrawcell(dv, S("name"), stranger);
    jdataview_showrow(dv, stranger);
    run_queue();
    EXPECT_TRUE(rc->notes.empty());
    // A duplicate row is not added twice.
    add({a});
    EXPECT_EQ(jdataview_getnumrows(dv), 3);
    // Deleting a second-section row through the first section leaves it, and still tells.
    rc->notes.clear();
    // deleterow searches the first section only, so c, held by the second section, stays, yet
    // components are still told the row count changed.
    jdataview_deleterow(dv, c);
    EXPECT_EQ(jdataview_getnumrows(dv), 3);
    EXPECT_EQ(rc->count("numrowschanged"), 1);
    // All rows, section by section, ending with null.
    void **all = jdataview_getallrows(dv);
    ASSERT_TRUE(all);
    EXPECT_EQ(all[0], a);
    EXPECT_EQ(all[1], b);
    EXPECT_EQ(all[2], c);
    EXPECT_EQ(all[3], nullptr);
    sysmem_freeptr(all);
    // Closing a section tells, closing it again does not.
    rc->notes.clear();
    // setopen returns 1 when the state changed and 0 when it was already closed, and only the
    // change tells components.
    EXPECT_EQ(jdataview_section_setopen(dv, second, 0), 1);
    EXPECT_EQ(jdataview_section_setopen(dv, second, 0), 0);
    EXPECT_EQ(rc->count("numrowschanged"), 1);
    // Deleting the selected rows of the first component clears its selection.
    rc->selected = {b};
    jdataview_deleteselectedrows(dv);
    EXPECT_TRUE(rc->selected.empty());
    EXPECT_EQ(order(), std::vector<std::string>{"a"});
    // Clearing keeps the first section only.
    jdataview_clear(dv);
    EXPECT_EQ(jdataview_numsections(dv), 1);
    EXPECT_EQ(jdataview_getnumrows(dv), 0);
    EXPECT_EQ(jdataview_section_getname(dv, jdataview_getnthsection(dv, 0)), S("default"));
}

TEST_F(DataViewTest, RedrawsCoalesceAndCrossThreads)
{
    RecordingComponent *rc = show();
    t_jcolumn *col = jdataview_addcolumn(dv, S("name"), nullptr);
    Row *a = row("a"), *b = row("b");
    add({a, b});
    struct Case {
        const char *what;
        void (*redraw)(t_jdataview *);
    };
    // Whole-table redraws are deferred and merged: five requests, or a cell redraw with an empty
    // or unknown column name, give a single "cellschanged" once the queue runs.
    const Case cases[] = {
        {"five whole redraws", [](t_jdataview *d) { for (int i = 0; i < 5; i++) jdataview_redrawrow(d, nullptr); }},
        {"the empty column name", [](t_jdataview *d) { jdataview_redrawcell(d, _sym_nothing, d); }},
        {"an unknown column", [](t_jdataview *d) { jdataview_redrawcell(d, gensym("nosuch"), d); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        rc->notes.clear();
        k.redraw(dv);
        EXPECT_EQ(rc->count("cellschanged"), 0); // not before the queue runs
        run_queue();
        EXPECT_EQ(rc->count("cellschanged"), 1);
    }
    // A cell: at once on the main thread, with its descriptor.
    rc->notes.clear();
    // A cell with a known column on the main thread is redrawn at once, with the row's id 1 and
    // the column's id.
    jdataview_redrawcell(dv, S("name"), b);
    ASSERT_EQ(rc->count("1cellchanged"), 1);
    EXPECT_EQ(rc->notes.back().cell.row, 1);
    EXPECT_EQ(rc->notes.back().cell.column, col->id);
    // A row from another thread reaches the main thread.
    rc->notes.clear();
    // From another thread the row redraw is only queued; it reaches the component as "rowchanged"
    // with column -1, meaning the whole row, when the main thread runs the queue.
    std::thread t([&] { jdataview_redrawrow(dv, b); });
    t.join();
    EXPECT_TRUE(rc->notes.empty());
    run_queue();
    ASSERT_EQ(rc->count("rowchanged"), 1);
    EXPECT_EQ(rc->notes.back().cell.row, 1);
    EXPECT_EQ(rc->notes.back().cell.column, -1);
    EXPECT_EQ(rc->notes.back().cell.section, jdataview_getnthsection(dv, 0));
}

TEST_F(DataViewTest, Sorting)
{
    show();
    t_jcolumn *name = jdataview_addcolumn(dv, S("name"), nullptr);
    t_jcolumn *num = jdataview_addcolumn(dv, S("num"), nullptr);
    jcolumn_setnumeric(num, 1);
    t_jcolumn *fixed = jdataview_addcolumn(dv, S("fixed"), nullptr);
    jcolumn_setsortable(fixed, 0);
    t_jcolumn *custom = jdataview_addcolumn(dv, S("custom"), nullptr);
    t_jcolumn *lacking = jdataview_addcolumn(dv, S("lacking"), nullptr);
    jcolumn_setcustomsort(custom, S("bynumber"));
    jcolumn_setcustomsort(lacking, S("nosuchsort"));
    (void)name;
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, double>> rows;
        const char *column;
        long forward;
        std::vector<std::string> expected;
        std::vector<std::string> log;
    };
    // Each case clears the data view and sorts fresh rows: text sorts ignore case and keep ties in
    // their given order (a before A); numeric ties keep their order in both directions, so
    // backward is not the forward order reversed; "bynumber" sorts by number descending and the
    // client is told of it; a missing custom sort or an unsortable or unknown column moves
    // nothing.
    const Case cases[] = {
        {"not sortable", {{"b", 0}, {"a", 0}}, "fixed", 1, {"b", "a"}, {}},
        {"unknown column", {{"b", 0}, {"a", 0}}, "nosuch", 1, {"b", "a"}, {}},
        {"text forward keeps case-only ties", {{"b", 0}, {"B1", 0}, {"a", 0}, {"A", 0}}, "name", 1,
         {"a", "A", "b", "B1"}, {}},
        {"text backward", {{"a", 0}, {"c", 0}, {"b", 0}}, "name", 0, {"c", "b", "a"}, {}},
        {"equal numbers forward", {{"x", 2}, {"y", 1}, {"z", 1}, {"w", 2}}, "num", 1, {"y", "z", "x", "w"}, {}},
        {"equal numbers backward", {{"x", 2}, {"y", 1}, {"z", 1}, {"w", 2}}, "num", 0, {"x", "w", "y", "z"}, {}},
        {"custom sort", {{"x", 1}, {"y", 3}, {"z", 2}}, "custom", 1, {"y", "z", "x"}, {"sortdata custom forward"}},
        {"custom sort the client lacks", {{"x", 1}, {"y", 3}}, "lacking", 1, {"x", "y"}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        jdataview_clear(dv);
        client_log().clear();
        std::vector<Row *> rs;
        for (const auto &r : k.rows)
            rs.push_back(row(r.first, r.second));
        add(rs);
        // Every case, even those that move nothing, returns the direction asked for.
        EXPECT_EQ(jdataview_sort(dv, S(k.column), k.forward), k.forward);
        EXPECT_EQ(order(), k.expected);
        EXPECT_EQ(client_log(), k.log);
    }
    // A column's sort direction keeps the last one it was sorted by: num was sorted backward last,
    // and fixed keeps its default of 1.
    EXPECT_EQ(num->sortdirection, 0);
    EXPECT_EQ(fixed->sortdirection, 1); // never sorted by
    // With the override flag, the client sorts by itself: nothing is moved here.
    jcolumn_setoverridesort(custom, 1);
    jdataview_clear(dv);
    add({row("x", 1), row("y", 3)});
    jdataview_sort(dv, S("custom"), 1);
    EXPECT_EQ(order(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(DataViewTest, TypeToSelect)
{
    RecordingComponent *rc = show();
    t_jcolumn *col = jdataview_addcolumn(dv, S("name"), nullptr);
    Row *avocado = row("Avocado"), *banana = row("banana"), *cherry = row("Cherry");
    add({cherry, avocado, banana});
    // With no search column set, typing selects nothing and the client is not called.
    jdataview_keynavigate(dv, "b"); // no search column: nothing
    EXPECT_TRUE(client_log().empty());
    jdataview_setsearchcolumn(dv, col);
    struct Case {
        const char *typed;
        const char *selected;
    };
    // Matching ignores case, and text that matches no name still selects a row, as "z", "0" and
    // "bz" show; each case must send exactly one "selected" call and one request to show the row
    // in column "name".
    const Case cases[] = {{"b", "banana"}, {"BA", "banana"}, {"ban", "banana"}, {"z", "Cherry"},
                          {"0", "Avocado"}, {"ch", "Cherry"},  {"av", "Avocado"}, {"bz", "banana"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.typed);
        client_log().clear();
        rc->shown.clear();
        jdataview_keynavigate(dv, k.typed);
        ASSERT_EQ(client_log().size(), 1u);
        EXPECT_EQ(client_log()[0], std::string("selected name ") + k.selected);
        ASSERT_EQ(rc->shown.size(), 1u);
        EXPECT_EQ(rc->shown[0].first, "name");
    }
    // Rows added meanwhile are found only once an empty text has dropped the cache.
    add({row("Apricot")});
    client_log().clear();
    jdataview_keynavigate(dv, "apr");
    EXPECT_EQ(client_log().back(), "selected name Avocado");
    jdataview_keynavigate(dv, "");
    jdataview_keynavigate(dv, "apr");
    EXPECT_EQ(client_log().back(), "selected name Apricot");
    // Texts longer than what is compared.
    std::string longtext(300, 'q');
    jdataview_keynavigate(dv, longtext.c_str());
    EXPECT_EQ(client_log().back(), "selected name Cherry");
}

// Rows are written as their visible columns' cells joined by the separator, each row ending in
// "\r"; the hidden column and the empty "other" cell leave nothing, not even a separator, and an
// all-empty row adds nothing at all.
TEST_F(DataViewTest, TextOfRows)
{
    jdataview_addcolumn(dv, S("name"), nullptr);
    jdataview_addcolumn(dv, S("other"), nullptr);
    jdataview_addcolumn(dv, S("third"), nullptr);
    jdataview_addcolumn_hidden(dv, S("hidden"), nullptr);
    Row *a = row("a", 0, "");
    a->text["third"] = "c";
    a->text["hidden"] = "h";
    Row *empty = row("", 0, "");
    void *list[] = {a, empty, nullptr};
    char *text = nullptr;
    jdataview_gettextinrows(dv, list, "\t", &text);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text, "a\tc\r");
    sysmem_freeptr(text);
    // Nothing at all: the out argument is left alone.
    void *none[] = {empty, nullptr};
    text = nullptr;
    jdataview_gettextinrows(dv, none, "\t", &text);
    EXPECT_EQ(text, nullptr);
}

// Freeing the data view between the start and end of a cell change sends the component "wantfree"
// and nothing else.
TEST_F(DataViewTest, FreeingInAChangeSaysWantFree)
{
    RecordingComponent *rc = show();
    jdataview_addcolumn(dv, S("name"), nullptr);
    Row *a = row("a");
    add({a});
    jdataview_begincellchange(dv, S("name"), a);
    EXPECT_EQ(dv->inchange, 1);
    rc->notes.clear();
    object_free(dv);
    dv = nullptr;
    EXPECT_EQ(rc->names(), std::vector<std::string>{"wantfree"});
}

TEST_F(DataViewTest, ContainerSize)
{
    double w = 1., h = 2.;
    // Without auto-sizing it returns 0 and leaves both sizes alone.
    EXPECT_EQ(jdataview_containersize(dv, nullptr, &w, &h, 300., 200.), 0); // no auto size: kept
    EXPECT_EQ(w, 1.);
    jdataview_setautosizeright(dv, 1);
    // Sizing to the right returns 1 and takes the offered width 300, leaving the height at 2, as
    // the client answers no sizing message.
    EXPECT_EQ(jdataview_containersize(dv, &client->ob, &w, &h, 300., 200.), 1); // the client has no handler
    EXPECT_EQ(w, 300.);
    EXPECT_EQ(h, 2.);
}

// Saving writes each column's width, with 0 for a hidden column; once the component reports its
// own header columns, only those are saved.
TEST_F(DataViewTest, ColumnWidthsSaveAndRestore)
{
    RecordingComponent *rc = show();
    t_jcolumn *a = jdataview_addcolumn(dv, S("a"), nullptr);
    t_jcolumn *b = jdataview_addcolumn(dv, S("b"), nullptr);
    jcolumn_setwidth(a, 70);
    jcolumn_setvisible(b, 0);
    t_dictionary *d = nullptr;
    jdataview_savecolumnwidths(dv, &d);
    ASSERT_TRUE(d);
    t_atom_long v = -1;
    EXPECT_EQ(dictionary_getlong(d, S("a"), &v), NOX_ERR_NONE);
    EXPECT_EQ(v, 70);
    EXPECT_EQ(dictionary_getlong(d, S("b"), &v), NOX_ERR_NONE);
    EXPECT_EQ(v, 0);
    // The header's own order and columns when it has them.
    rc->header = {b};
    t_dictionary *only = nullptr;
    jdataview_savecolumnwidths(dv, &only);
    EXPECT_EQ(dictionary_getentrycount(only), 1);
    object_free(only);
    // Restoring: 0 hides, a width shows; other names and shapes are skipped.
    dictionary_appendlong(d, S("nosuch"), 5);
    dictionary_appendsym(d, S("a"), S("wide")); // replaces a's width with a non-width
    dictionary_appendfloat(d, S("b"), 90.);
    jcolumn_setwidth(a, 10);
    jdataview_restorecolumnwidths(dv, d);
    EXPECT_EQ(jcolumn_getwidth(a), 10);
    EXPECT_EQ(jcolumn_getvisible(b), 1);
    EXPECT_EQ(jcolumn_getwidth(b), 90);
    dictionary_appendlong(d, S("b"), 0);
    jdataview_restorecolumnwidths(dv, d);
    EXPECT_EQ(jcolumn_getvisible(b), 0);
    object_free(d);
}

} // namespace
