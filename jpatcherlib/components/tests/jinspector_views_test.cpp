// Which rows an inspector box shows: the views and their sections, the text filter, the owner's
// common tab, row order, the category menu's steps, and the recent attributes with their file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/fifo.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/defaults.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/components/jinspector_views.h"
#include "jpatcherlib/components/objectlist.h"
#include "jpatcherlib/components/tests/inspector_probe.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"

namespace jinspector_views_test {

// Interns the text with gensym, so names compare by pointer.
t_symbol *S(const char *s) { return gensym(s); }
// Turns a plain function into the method type class_addmethod takes.
template <typename F> method M(F f) { return nox_kernel_internal::as_method(f); }

using inspector_probe::probe_class_init;

// An owner of inspector boxes: answers "getcommontabfiltermethod" with the filter its inspectee
// answers to "inspector_getcommontabfiltermethod" (as the inspector windows do), or none.
struct Owner {
    // The object header comes first, so an Owner pointer can be passed wherever a t_object is
    // wanted.
    t_object ob;
    // May be null: the owner then names no common-tab filter.
    t_object *inspectee;
};

// With a null fn it does nothing. Otherwise it stores what the inspectee answers to
// "inspector_getcommontabfiltermethod", or nullptr when there is no inspectee.
void owner_getcommontabfiltermethod(Owner *x, void **fn)
{
    if (fn)
        *fn = x->inspectee ? object_method(x->inspectee, S("inspector_getcommontabfiltermethod")) : nullptr;
}

// The "viewsowner" class is built and registered in the nobox namespace on the first call only;
// later calls just allocate another instance.
Owner *owner_new(t_object *inspectee)
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("viewsowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        class_addmethod(c, M(owner_getcommontabfiltermethod), "getcommontabfiltermethod", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    auto *x = static_cast<Owner *>(object_alloc(c));
    x->inspectee = inspectee;
    return x;
}

// One attribute of a probe: name, category, label, order, style; flags "jboxattr".
struct Attr {
    const char *name;
    // Null means the attribute gets no "category" attribute.
    const char *category; // null: none
    const char *label;    // null: none
    // 0 adds no "order" attribute, so an order of zero can't be given.
    long order;
    // "rgba" makes a float64 attribute holding four values; any other style is stored only as the
    // "style" attribute.
    const char *style;    // null: none
    // True adds "jboxattr" set to 1, which puts changes to the attribute on the shared box list of
    // recent attributes.
    bool boxattr;
};

class InspectorViewsTest : public ::testing::Test
{
  protected:
    // Freed in TearDown after the inspector box and before the probes.
    t_jpatcher *p = nullptr;
    std::vector<t_object *> owned;
    // The box under test. It is left null when a test frees the box itself, so TearDown skips it.
    t_jinspector *x = nullptr;

    void SetUp() override
    {
        nox_test_boot_patcher();
        jinspector_views_setmakers();
        jinspector_initclass();
        nox_test_patcherview_init();
        probe_class_init("viewprobe");
        probe_class_init("viewprobe2");
        p = nox_test_patcher_new();
        // Both recent lists must exist already, since they are cleared right below.
        ASSERT_NE(jinspector_shared()->recentboxattrs, nullptr);
        ASSERT_NE(jinspector_shared()->recentattrs, nullptr);
        // the recent lists are process-wide: every test starts from empty ones
        fifo_clear(reinterpret_cast<t_fifo *>(jinspector_shared()->recentboxattrs));
        hashtab_clear(reinterpret_cast<t_hashtab *>(jinspector_shared()->recentattrs));
    }
    void TearDown() override
    {
        if (x)
            object_free(&x->box.b_ob);
        object_free(p);
        for (t_object *o : owned)
            object_free(o);
    }
    // Makes a probe of class cls and records it in owned so TearDown frees it. Each Attr gives one
    // attribute plus whichever of category, label, order, style and jboxattr it sets.
    t_object *probe(const std::vector<Attr> &attrs, const char *cls = "viewprobe")
    {
        auto *o = static_cast<t_object *>(object_new_typed(_sym_nobox, S(cls), 0, nullptr));
        owned.push_back(o);
        for (const Attr &a : attrs) {
            if (a.style && !std::strcmp(a.style, "rgba"))
                object_addattr_parse(o, a.name, S("float64"), 0, "1. 0. 0. 1.");
            else
                object_addattr_parse(o, a.name, _sym_long, 0, "0");
            if (a.category)
                object_attr_addattr_format(o, S(a.name), "category", _sym_symbol, 0, "s", S(a.category));
            if (a.label)
                object_attr_addattr_format(o, S(a.name), "label", _sym_symbol, 0, "s", S(a.label));
            if (a.order)
                object_attr_addattr_format(o, S(a.name), "order", _sym_long, 0, "l", a.order);
            if (a.style)
                object_attr_addattr_format(o, S(a.name), "style", _sym_symbol, 0, "s", S(a.style));
            if (a.boxattr)
                object_attr_addattr_parse(o, S(a.name), "jboxattr", _sym_long, 0, "1");
        }
        return o;
    }
    // Builds a dictionary whose "inspectees" entry lists the objects' pointers as long atoms, then
    // makes an inspector box from it in the patcher. The box is stored in x for TearDown, and the
    // dictionary is freed once the box exists.
    t_jinspector *inspect(std::vector<t_object *> objects)
    {
        t_dictionary *d = dictionary_new();
        std::vector<t_atom> av(objects.size());
        for (size_t i = 0; i < objects.size(); i++)
            atom_setlong(&av[i], reinterpret_cast<t_atom_long>(objects[i]));
        dictionary_appendatoms(d, S("inspectees"), static_cast<long>(av.size()), av.data());
        x = reinterpret_cast<t_jinspector *>(nox_test_box_fromdictionary(p, "inspector", d));
        object_free(d);
        return x;
    }
    t_jdataview *dv() { return reinterpret_cast<t_jdataview *>(x->dv); }
    // The sections after the data view's own first one, as "title: name name …" (attribute names
    // in the order shown).
    std::vector<std::string> sections()
    {
        std::vector<std::string> out;
        for (long i = 1; i < jdataview_numsections(dv()); i++) {
            t_jdv_section *s = jdataview_getnthsection(dv(), i);
            // Each row id in an inspector section is the t_attreditor of one attribute, so the
            // row's name is the attribute's name.
            std::string line = jdataview_section_getname(dv(), s)->name + std::string(":");
            for (long r = 0; r < jdataview_section_getnumrows(dv(), s); r++)
                line += std::string(" ") + static_cast<t_attreditor *>(jdataview_id2row(dv(), s, r))->name->name;
            out.push_back(line);
        }
        return out;
    }
    // Finds the row editor for an attribute by name in the box's rows table. It answers null if
    // there is no box, no table, or no such name.
    t_attreditor *row(const char *name)
    {
        t_object *r = nullptr;
        return x && x->rows && hashtab_lookup(x->rows, S(name), &r) == NOX_ERR_NONE
                   ? reinterpret_cast<t_attreditor *>(r)
                   : nullptr;
    }
};

using Sections = std::vector<std::string>;

TEST_F(InspectorViewsTest, AllMakesOneOpenSectionPerCategoryInByteOrder)
{
    t_object *o = probe({{"zeta", "Beta"},
                         {"alpha", "Beta"},
                         {"mid", "Alpha"},
                         {"logo", "cat.svg"},
                         {"tint", "Look", nullptr, 0, "rgba"},
                         {"shade", "Look", nullptr, 0, "rgba"}});
    ASSERT_NE(inspect({o}), nullptr);
    jinspector_selectview(x, 3);
    // byte-wise: upper-case names before "cat"; ".svg" is left out of the title
    EXPECT_EQ(sections(), (Sections{"Alpha: mid", "Beta: alpha zeta", "Look: shade tint", "cat: logo"}));
    for (long i = 1; i < jdataview_numsections(dv()); i++) {
        EXPECT_TRUE(jdataview_section_isopen(dv(), jdataview_getnthsection(dv(), i)));
        EXPECT_TRUE(jdataview_section_headervisible(dv(), jdataview_getnthsection(dv(), i)));
    }
    // the view's name is the tab preference of the class and of the one object
    t_symbol *saved = nullptr;
    // The tab preference is kept in classtabs under the class name "viewprobe".
    EXPECT_EQ(hashtab_lookupsym(jinspector_shared()->classtabs, S("viewprobe"), &saved), NOX_ERR_NONE);
    EXPECT_EQ(saved, jinspector_viewname(x, 3));

    // categories: a name, the colour category, a class name, the views' own names
    struct Case {
        const char *name;
        Sections expect;
    } cases[] = {
        {"Beta", {"Beta: alpha zeta"}},
        {"cat.svg", {"cat: logo"}},
        {"Color", {"Look: shade tint"}},
        {"viewprobe", {"Alpha: mid", "Beta: alpha zeta", "Look: shade tint", "cat: logo"}},
        {"Nothing Here", {}},
        {"Common", {"Alpha: mid", "Beta: alpha zeta", "Look: shade tint", "cat: logo"}}, // no owner: all
        {"Recent", {}},
    };
    // Every case picks a category on the same box. The last names picked decide what x->category
    // and the saved tab preference hold afterwards.
    for (const Case &c : cases) {
        jinspector_selectcategory(x, S(c.name));
        EXPECT_EQ(sections(), c.expect) << c.name;
    }
    EXPECT_EQ(x->category, S("Nothing Here")) << "the views' own names leave the current category";
    EXPECT_EQ(hashtab_lookupsym(jinspector_shared()->classtabs, S("viewprobe"), &saved), NOX_ERR_NONE);
    EXPECT_EQ(saved, S("Recent"));
    jinspector_selectview(x, 4); // view 4 saves no tab preference of its own
    EXPECT_EQ(hashtab_lookupsym(jinspector_shared()->classtabs, S("viewprobe"), &saved), NOX_ERR_NONE);
    EXPECT_EQ(saved, S("Recent"));

    // a view number outside 0 to 4 does nothing
    jinspector_selectview(x, 3);
    const Sections all = sections();
    for (long bad : {-1L, 5L, 1000L}) {
        jinspector_selectview(x, bad);
        EXPECT_EQ(sections(), all) << bad;
    }
}

TEST_F(InspectorViewsTest, ParameterAttributesShowOnlyInParameterMode)
{
    // "p_long" is in the Parameter category. It is shown only once "parameter_enable" is nonzero.
    t_object *o = probe({{"parameter_enable", "Behavior"}, {"p_long", "Parameter"}, {"size", "Behavior"}});
    ASSERT_NE(inspect({o}), nullptr);
    jinspector_selectview(x, 3);
    EXPECT_EQ(sections(), (Sections{"Behavior: parameter_enable size"}));
    // View 4 shows whatever category x->category names, set here directly. While parameters are
    // off, even the Parameter category shows nothing.
    x->category = S("Parameter");
    jinspector_selectview(x, 4);
    EXPECT_EQ(sections(), Sections{});
    object_attr_setlong(o, S("parameter_enable"), 1);
    jinspector_selectview(x, 3);
    EXPECT_EQ(sections(), (Sections{"Behavior: parameter_enable size", "Parameter: p_long"}));
}

TEST_F(InspectorViewsTest, TextFilterMatchesNameOrLabelAsWrittenThenUpperCased)
{
    // A 600-character label, longer than the 511 characters a filter is compared on, still matches
    // a filter made only of its letter.
    const std::string longlabel(600, 'q');
    t_object *o = probe({{"gain", "A", "Output Level"}, {"mix", "A", "Blend"}, {"size", "B"},
                         {"wide", "B", longlabel.c_str()}});
    ASSERT_NE(inspect({o}), nullptr);
    const std::string longfilter(2000, 'Q');
    struct Case {
        std::string filter;
        Sections expect;
    } cases[] = {
        {"", {"A: mix gain", "B: wide size"}}, // by label: "Blend", "Output Level"
        {"gain", {"A: gain"}},
        {"Level", {"A: gain"}},
        {"level", {"A: gain"}},     // only upper-cased
        {"IZ", {"B: size"}},
        {"ble", {"A: mix"}},
        {"xyz", {}},
        {longfilter.substr(0, 511), {"B: wide"}},
        {longfilter, {"B: wide"}},  // compared on its first 511 characters
    };
    for (const Case &c : cases) {
        // The filter is read when a view is selected, so each case sets it and then selects the
        // All view again.
        x->filter = gensym(c.filter.c_str());
        jinspector_selectview(x, 3);
        EXPECT_EQ(sections(), c.expect) << c.filter.substr(0, 20);
    }
}

TEST_F(InspectorViewsTest, TextFilterSeesLabelsChangedBetweenKeystrokes)
{
    t_object *o = probe({{"gain", "A", "Output Level"}, {"mix", "A"}});
    ASSERT_NE(inspect({o}), nullptr);
    // Sets the filter and rebuilds the All view, so each check sees the labels as they are at that
    // moment.
    auto shown = [this](const char *filter) {
        x->filter = gensym(filter);
        jinspector_selectview(x, 3);
        return sections();
    };
    EXPECT_EQ(shown("Level"), (Sections{"A: gain"}));
    EXPECT_EQ(shown("Blend"), Sections{});
    // a label's value set, a label given to an attribute that had none, a label taken away
    t_atom a;
    atom_setsym(&a, S("Volume"));
    // Changing the value of the existing "label" attribute takes "Output Level" away from the
    // filter and gives it "Volume".
    ASSERT_EQ(object_attr_attr_setvalueof(o, S("gain"), S("label"), 1, &a), NOX_ERR_NONE);
    EXPECT_EQ(shown("Level"), Sections{});
    EXPECT_EQ(shown("VOL"), (Sections{"A: gain"}));
    object_attr_addattr_format(o, S("mix"), "label", _sym_symbol, 0, "s", S("Blend"));
    EXPECT_EQ(shown("Blend"), (Sections{"A: mix"}));
    t_object *gain = object_attr_get(o, S("gain"));
    ASSERT_NE(gain, nullptr);
    // Deleting the label attribute leaves "gain" matched by its name only.
    ASSERT_EQ(object_deleteattr(gain, S("label")), NOX_ERR_NONE);
    EXPECT_EQ(shown("VOL"), Sections{});
    EXPECT_EQ(shown("GAIN"), (Sections{"A: gain"}));
}

TEST_F(InspectorViewsTest, CommonTabOfTheDefaultsShowsThePatcherCategory)
{
    t_object *defs = defaults_getinstance();
    ASSERT_NE(defs, nullptr);
    // one default of another class's category beside those of the patcher
    ASSERT_EQ(defaults_define_parse(S("viewprobe"), S("viewsdefault"), S("Views Default"), nullptr, nullptr, "3"),
              NOX_ERR_NONE);
    ASSERT_NE(inspect({defs}), nullptr);
    Owner *owner = owner_new(defs);
    // With the owner as controller, view 1 asks it for the common-tab filter, which the owner gets
    // from the defaults object.
    x->controller = &owner->ob;
    jinspector_selectview(x, 1);
    long shown = 0, hidden = 0;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    hashtab_getkeys(x->rows, &n, &keys);
    for (t_atom_long i = 0; i < n; i++) {
        t_attreditor *r = row(keys[i]->name);
        t_object *attr = object_attr_get(defs, r->name);
        const bool patcher = attr && object_attr_get(attr, S("category")) &&
                             object_attr_getsym(attr, S("category")) == S("Patcher");
        // A row is marked, and so shown, exactly when its attribute's category is "Patcher". Rows
        // with no attribute or no category count as not Patcher.
        EXPECT_EQ(r->marked != 0, patcher) << r->name->name;
        (r->marked ? shown : hidden)++;
    }
    // hashtab_getkeys hands over an array the caller must free.
    sysmem_freeptr(keys);
    EXPECT_GT(shown, 0);
    EXPECT_GT(hidden, 0);
    for (const std::string &s : sections())
        EXPECT_EQ(s.rfind("Patcher:", 0), 0u) << s;

    // an owner that names no filter shows every row
    owner->inspectee = nullptr;
    jinspector_selectview(x, 1);
    long rows = 0;
    for (long i = 1; i < jdataview_numsections(dv()); i++)
        rows += jdataview_section_getnumrows(dv(), jdataview_getnthsection(dv(), i));
    // With no filter, the sections together hold every row in the box's rows table.
    EXPECT_EQ(rows, n);
    // The controller is cleared before the owner is freed, so the box keeps no pointer to a freed
    // object.
    x->controller = nullptr;
    object_free(&owner->ob);
}

TEST_F(InspectorViewsTest, OutsideASortRowsCompareAscendingByLabelEvenAfterOne)
{
    t_object *o = probe({{"a1", "A", "Alpha"}, {"b1", "A", "Beta"}});
    ASSERT_NE(inspect({o}), nullptr); // the new box sorts its rows through the data view
    jinspector_selectview(x, 3);
    ASSERT_NE(row("a1"), nullptr);
    ASSERT_NE(row("b1"), nullptr);
    // Sorts descending and then ascending. In both cases the comparison afterwards must be the
    // plain ascending one.
    for (long forward : {1, 0}) {
        jdataview_sort(dv(), S("name"), forward);
        // the sort has ended: no descending order lingers
        EXPECT_EQ(attreditor_sort(row("a1"), row("b1")), 1) << forward;
        EXPECT_EQ(attreditor_sort(row("b1"), row("a1")), 0) << forward;
    }
}

TEST_F(InspectorViewsTest, RowsSortByOrderThenLabelAndDescendingInvertsAll)
{
    t_object *o = probe({{"two", "A", "Two", 2},
                         {"none_b", "A", "Bee"},
                         {"minus1", "A", "M1", -1},
                         {"one", "A", "One", 1},
                         {"minus2", "A", "M2", -2},
                         {"none_a", "A", "Zed"}});
    ASSERT_NE(inspect({o}), nullptr);
    jinspector_selectview(x, 3);
    // Positive orders come first, rising (one 1, two 2). Rows without an order follow by label
    // (Bee before Zed). Negative orders come last, with -1 before -2.
    EXPECT_EQ(sections(), (Sections{"A: one two none_b none_a minus1 minus2"}));
    jdataview_sort(dv(), S("name"), 0);
    // A descending sort reverses the whole list, negative orders included.
    EXPECT_EQ(sections(), (Sections{"A: minus2 minus1 none_a none_b two one"}));
    jdataview_sort(dv(), S("attrname"), 1); // without order: by name on the Attribute column
    // The orders are kept. Only the rows without an order switch to name order, so none_a now
    // comes before none_b.
    EXPECT_EQ(sections(), (Sections{"A: one two none_a none_b minus1 minus2"}));

    // the order of attribute names: missing names first, then category ("zzz" without), order, label
    t_object *q = probe({{"c1", "Colour", "Zed"}, {"c2", "Colour", "Abe"}, {"o5", "Colour", "Q", 5},
                         {"bare", nullptr, "A"}, {"first", "Basics"}});
    t_objectlist *l = objectlist_new(1, &q);
    t_symbol *names[] = {S("bare"), S("c1"), S("o5"), S("ghost"), S("c2"), S("first")};
    // Sorts the six names in place against the one object in the list; the first argument is
    // passed as null.
    jinspector_sortattributes(nullptr, l, 6, names);
    std::string got;
    for (t_symbol *s : names)
        got += std::string(s->name) + " ";
    // Traced: "ghost" names no attribute and goes first. "first" (Basics) comes before the Colour
    // names. Within Colour, "o5" with order 5 comes before the unordered "c2" (Abe) and "c1"
    // (Zed). "bare", with no category, is sorted as "zzz" and goes last.
    EXPECT_EQ(got, "ghost first o5 c2 c1 bare ");
    // An attribute that doesn't exist compares below one that does, and a name compares equal to
    // itself.
    EXPECT_LT(jinspector_compareattr(q, S("ghost"), S("c1")), 0);
    EXPECT_EQ(jinspector_compareattr(q, S("c1"), S("c1")), 0);
    object_free(l);
}

TEST_F(InspectorViewsTest, ScrollingToACategoryOpensItAloneAndDeletedRowsLeaveTheirSection)
{
    t_object *o = probe({{"a1", "A"}, {"b1", "B"}, {"b2", "B"}, {"c1", "C"}});
    ASSERT_NE(inspect({o}), nullptr);
    jinspector_selectview(x, 3);
    // Index 2 is "B": index 0 is the data view's own section and 1 is "A".
    t_jdv_section *b = jdataview_getnthsection(dv(), 2);
    ASSERT_EQ(jdataview_section_getname(dv(), b), S("B"));
    // Opens section B and closes every other inspector section.
    jinspector_scrolltocategory(x, b);
    for (long i = 1; i < jdataview_numsections(dv()); i++) {
        t_jdv_section *s = jdataview_getnthsection(dv(), i);
        EXPECT_EQ(jdataview_section_isopen(dv(), s) != 0, s == b) << i;
    }
    // a row deleted while it stands in a category section leaves it before it is freed
    jinspector_attr_deleted(x, S("b1"));
    EXPECT_EQ(sections(), (Sections{"A: a1", "B: b2", "C: c1"}));
    // The data view's total row count also drops, from 4 to 3.
    EXPECT_EQ(jdataview_getnumrows(dv()), 3);
}

// The category menu's chooser: answers an item, and may free the inspector box meanwhile, as a
// message scheduled during the menu's loop could.
struct MenuAnswer {
    // 1-based item number of the menu to answer: items follow the sections' byte order, so 2 is
    // "B".
    int item = 0;
    // When set, the chooser frees this box while the menu is still up.
    t_object *freebox = nullptr;
    // How many times a menu was shown.
    int shows = 0;
} g_answer;

// Installed in place of the real menu. It counts the showing, frees freebox if one is set, and
// answers the chosen item.
int answer_menu(t_jpopupmenu *, juce::Rectangle<int>, int)
{
    g_answer.shows++;
    if (g_answer.freebox)
        object_free(g_answer.freebox);
    return g_answer.item;
}

TEST_F(InspectorViewsTest, TheCategoryMenuScrollsLaterAndSurvivesItsBoxBeingFreedDuringIt)
{
    // Every block from the system allocator, so a memory checker sees a touch of the freed box.
    sysmem_smallheap_bypass(1);
    t_object *o = probe({{"a1", "A"}, {"b1", "B"}, {"c1", "C"}});
    ASSERT_NE(inspect({o}), nullptr);
    jinspector_selectview(x, 3);
    t_jdv_section *b = jdataview_getnthsection(dv(), 2);
    ASSERT_EQ(jdataview_section_getname(dv(), b), S("B"));
    // The previous chooser is kept so it can be restored at the end.
    t_jpopupmenu_chooser before = jpopupmenu_setchooser(answer_menu);

    // The box lives on: the chosen category opens alone once the queue runs.
    g_answer = MenuAnswer{2, nullptr, 0};
    // The box itself stands as the tab. The menu is shown once and answers "B", but nothing opens
    // until the queue runs.
    jinspector_tabdrag(x, &x->box.b_ob, jinspector_viewname(x, 3), 0);
    EXPECT_EQ(g_answer.shows, 1);
    nox_test_run_low();
    for (long i = 1; i < jdataview_numsections(dv()); i++) {
        t_jdv_section *s = jdataview_getnthsection(dv(), i);
        EXPECT_EQ(jdataview_section_isopen(dv(), s) != 0, s == b) << i;
    }

    // Freed while the menu is up: nothing touches it afterwards, nothing is left queued for it.
    x->lasttabdrag = 0;
    g_answer = MenuAnswer{2, &x->box.b_ob, 0};
    t_jinspector *gone = x;
    x = nullptr; // the fixture must not free it again
    // The view's name is asked for with no box. Only one menu is shown, which confirms it is still
    // the All tab's name.
    jinspector_tabdrag(gone, &gone->box.b_ob, jinspector_viewname(nullptr, 3), 0);
    EXPECT_EQ(g_answer.shows, 1);
    // Running the queue after the box was freed must find nothing of it queued.
    nox_test_run_low();
    // Restores the small heap and the previous chooser, and resets g_answer, so later tests start
    // as before.
    sysmem_smallheap_bypass(0);
    jpopupmenu_setchooser(before);
    g_answer = MenuAnswer{};
}

TEST_F(InspectorViewsTest, RecentListsKeepBoxAttributesAndEachClassApart)
{
    t_object *o = probe({{"a", "Box", nullptr, 0, nullptr, true},
                         {"b", "Box", nullptr, 0, nullptr, true},
                         {"c", "Box", nullptr, 0, nullptr, true},
                         {"e", "Box", nullptr, 0, nullptr, true},
                         {"patching_rect", "Box", nullptr, 0, nullptr, true},
                         {"level", "Own"},
                         {"pan", "Own"}});
    object_attr_addattr_parse(o, S("e"), "invisible", _sym_long, 0, "1");
    // The last argument 1 selects the box list. Newest first: "a" comes again and moves ahead of
    // "c" and "b", "e" is invisible and skipped, and "patching_rect" is newest, giving
    // "patching_rect", "a", "c", "b".
    for (const char *n : {"a", "b", "c", "a", "e", "patching_rect"})
        jinspector_addrecent(nullptr, o, S(n), 1);
    auto *boxes = reinterpret_cast<t_fifo *>(jinspector_shared()->recentboxattrs);
    std::string order;
    for (long i = 0; i < fifo_getitemcount(boxes); i++)
        order += static_cast<t_symbol *>(fifo_getindex_newestfirst(boxes, i))->name;
    EXPECT_EQ(order, "patching_rectacb") << "the invisible attribute is not added; a moved to the front";

    // With 0 the name goes to the list of o's class. So "level" is recent there and not on the box
    // list, and "a" is not on the class list.
    jinspector_addrecent(nullptr, o, S("level"), 0);
    EXPECT_TRUE(jinspector_isrecent(nullptr, o, S("level"), 0));
    EXPECT_FALSE(jinspector_isrecent(nullptr, o, S("level"), 1));
    EXPECT_FALSE(jinspector_isrecent(nullptr, o, S("a"), 0));
    t_object *other = probe({{"level", "Own"}}, "viewprobe2");
    EXPECT_FALSE(jinspector_isrecent(nullptr, other, S("level"), 0)) << "each class has its own list";
    // After twelve names are added, the class list holds 10, so the two oldest are dropped.
    for (int i = 0; i < 12; i++) {
        char name[16];
        std::snprintf(name, sizeof(name), "n%d", i);
        object_addattr_parse(other, name, _sym_long, 0, "0");
        jinspector_addrecent(nullptr, other, S(name), 0);
    }
    t_object *lists = nullptr;
    ASSERT_EQ(hashtab_lookup(reinterpret_cast<t_hashtab *>(jinspector_shared()->recentattrs), S("viewprobe2"),
                             &lists),
              NOX_ERR_NONE);
    EXPECT_EQ(fifo_getitemcount(reinterpret_cast<t_fifo *>(lists)), 10);

    // the Recent view: the recent rows, never "patching_rect"
    ASSERT_NE(inspect({o}), nullptr);
    // View 2 shows the recent rows by category: a, b and c from the box list ("e" is invisible and
    // "patching_rect" is left out), and "level" from the class list.
    jinspector_selectview(x, 2);
    EXPECT_EQ(sections(), (Sections{"Box: a b c", "Own: level"}));

    // a change the user makes through a box with an owner is remembered; without one it is not
    object_attr_setlong(o, S("pan"), 3);
    EXPECT_FALSE(jinspector_isrecent(nullptr, o, S("pan"), 0));
    Owner *owner = owner_new(nullptr);
    x->controller = &owner->ob;
    object_attr_setlong(o, S("pan"), 4);
    EXPECT_TRUE(jinspector_isrecent(nullptr, o, S("pan"), 0));
    object_attr_setlong(o, S("b"), 4);
    // A change to a jboxattr attribute becomes the newest name on the box list.
    EXPECT_EQ(fifo_getnewest(boxes), S("b")) << "a jboxattr attribute goes to the box list";
    x->controller = nullptr;
    object_free(&owner->ob);
}

class InspectorRecentFileTest : public ScratchFolderTest
{
  protected:
    short path = 0;
    void SetUp() override
    {
        nox_test_boot_patcher();
        jinspector_views_setmakers();
        jinspector_initclass();
        probe_class_init("viewprobe");
        probe_class_init("viewprobe2");
        ASSERT_TRUE(make_root("/tmp/inspector-recent-XXXXXX"));
        char name[MAX_PATH_CHARS];
        // The scratch root's path id is what data() passes to jinspector_preferences, which writes
        // and reads the recent file there.
        ASSERT_EQ(path_frompathname(root.c_str(), &path, name), 0);
        clear();
    }
    void TearDown() override
    {
        clear();
        for (t_object *o : owned)
            object_free(o);
        ScratchFolderTest::TearDown();
    }
    // The recent lists are shared by the whole process, so they are emptied before and after each
    // test.
    void clear()
    {
        fifo_clear(reinterpret_cast<t_fifo *>(jinspector_shared()->recentboxattrs));
        hashtab_clear(reinterpret_cast<t_hashtab *>(jinspector_shared()->recentattrs));
    }
    t_object *object(const char *cls, std::vector<const char *> attrs)
    {
        auto *o = static_cast<t_object *>(object_new_typed(_sym_nobox, S(cls), 0, nullptr));
        owned.push_back(o);
        for (const char *a : attrs)
            object_addattr_parse(o, a, _sym_long, 0, "0");
        return o;
    }
    // The path id is passed as a pointer-sized integer inside the void pointer.
    void *data() { return reinterpret_cast<void *>(static_cast<t_ptr_int>(path)); }
    std::vector<t_object *> owned;
};

TEST_F(InspectorRecentFileTest, WrittenAtSaveAndReadAtRestoreKeepingTheListsApart)
{
    t_object *a = object("viewprobe", {"x", "y", "shared"});
    t_object *b = object("viewprobe2", {"z", "shared"});
    for (const char *n : {"x", "y"})
        jinspector_addrecent(nullptr, a, S(n), 0);
    jinspector_addrecent(nullptr, b, S("z"), 0);
    jinspector_addrecent(nullptr, a, S("shared"), 1);

    jinspector_preferences(3, data()); // not a kind the client answers
    EXPECT_FALSE(exists("inspector_recent.noxpref"));
    // Kind 2 writes the file and kind 1 reads it back.
    jinspector_preferences(2, data());
    ASSERT_TRUE(exists("inspector_recent.noxpref"));
    const std::string text = read("inspector_recent.noxpref");
    // The file holds one key for the box list and one for each class that has a list.
    for (const char *key : {"\"jboxattr\"", "\"viewprobe\"", "\"viewprobe2\""})
        EXPECT_NE(text.find(key), std::string::npos) << key;

    clear();
    // Reading puts each name back on the list it was written from: "shared" returns to the box
    // list only, and "z" to viewprobe2 only.
    jinspector_preferences(1, data());
    EXPECT_TRUE(jinspector_isrecent(nullptr, a, S("shared"), 1));
    EXPECT_FALSE(jinspector_isrecent(nullptr, a, S("shared"), 0));
    EXPECT_FALSE(jinspector_isrecent(nullptr, b, S("shared"), 0));
    EXPECT_TRUE(jinspector_isrecent(nullptr, b, S("z"), 0));
    EXPECT_FALSE(jinspector_isrecent(nullptr, b, S("x"), 0));
    t_object *list = nullptr;
    ASSERT_EQ(hashtab_lookup(reinterpret_cast<t_hashtab *>(jinspector_shared()->recentattrs), S("viewprobe"), &list),
              NOX_ERR_NONE);
    auto *f = reinterpret_cast<t_fifo *>(list);
    EXPECT_EQ(fifo_getnewest(f), S("y")) << "newest first, as written";
    EXPECT_EQ(fifo_getoldest(f), S("x"));
    // fifo_getlength is 10 while only x and y are held, so it counts the list's room, not the
    // names in it.
    EXPECT_EQ(fifo_getlength(f), 10);

    // no file: the lists stay as they are
    std::remove((root + "/inspector_recent.noxpref").c_str());
    // Reading when there is no file leaves the lists as they are.
    jinspector_preferences(1, data());
    EXPECT_TRUE(jinspector_isrecent(nullptr, b, S("z"), 0));
}

} // namespace jinspector_views_test
