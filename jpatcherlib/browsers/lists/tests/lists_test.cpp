// The sectioned browser lists in a patcher with real patcher views, without a display: the text
// matcher, the objects-by-category box over the catalogue (headers, rows, refilters, the category
// messages), the reference list (filters, sections from a dictionary, selection, opening, the
// filter buffers), the query list (shared sections, filters, "fakedrag") and the painting of rows
// and headers.
#include <cstring>

#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "jpatcherlib/browsers/lists/tests/lists_fixture.h"
#include "tests/support/scoped_translation.h"

namespace lists_test {

// ---- the text matcher --------------------------------------------------------------------------

TEST(ObcSearchText, OneTable)
{
    // Each row gives the text, the pattern, the flag passed as the third argument, and the result
    // expected. With the flag set, a one-character pattern is tried only at the start and after
    // the first dot. Patterns of two or more characters are searched anywhere in the text whatever
    // the flag.
    struct Row {
        const char *text, *pattern;
        long whole;
        long want;
    } table[] = {
        {"ab.de", "d", 1, 1},   // the character right after the dot
        {"ab.de", "d", 0, 0},   // one character matches nothing without the flag
        {"ab.de", "D", 1, 0},   // after the dot: case-sensitive
        {"ab.de", "A", 1, 1},   // the start: ignoring case
        {"ab.de", "DE", 0, 1},  // longer patterns: contained, ignoring case
        {"ab.de", "DE", 1, 1},
        {"ab.de", "", 0, 1},    // the empty pattern matches everything
        {"", "", 1, 1},
        {"abc.", "x", 1, 0},    // a last dot has no character after it
        {"abc", "c", 1, 0},     // no dot, not the start
        {"a.b.c", "c", 1, 0},   // only the first dot counts
        {"éa", "É", 1, 0},      // case folding of ASCII letters only
        {"éa", "é", 1, 1},      // a two-byte pattern is one character
        {"x.éa", "é", 1, 1},
        {"abc", "abcd", 0, 0},
        {nullptr, "", 0, 1},    // null counts as empty
        {"abc", nullptr, 0, 1},
    };
    // The failure message shows a null text or pattern as "<null>" so that a failing row can be
    // told apart from the one that holds an empty string.
    for (const Row &r : table)
        EXPECT_EQ(obc_searchtext(r.text, r.pattern, r.whole), r.want)
            << (r.text ? r.text : "<null>") << " / " << (r.pattern ? r.pattern : "<null>") << " / " << r.whole;
}

// ---- objects by category -----------------------------------------------------------------------

TEST_F(ListsTest, ObcHeadersCountTheirObjectsAndOfferShowMoreOnlyWhenRowsHide)
{
    t_obc *x = obc();
    ASSERT_NE(x, nullptr);
    // With no text, refilter lists all three categories of the catalogue: Data with 3 rows, Lists
    // with 7 and Math with 37.
    refilter(x);
    ObjectsByCategory &m = x->view->model();
    ASSERT_EQ(m.getNumSections(), 3);
    t_catinfo *math = category(x, "Math"), *lists = category(x, "Lists");
    ASSERT_NE(math, nullptr);
    ASSERT_NE(lists, nullptr);
    // Math starts out showing every row, so its title gives the plain count and the right-hand
    // text offers to show less.
    EXPECT_EQ(m.headerTitle(math), "Math (37)");
    EXPECT_TRUE(m.sectionShowsMoreOrLess(math));
    EXPECT_EQ(m.getSectionHeaderShowMoreText(math), "Show Less");
    // Toggling Math collapses it to its first 10 rows, and the title then counts shown against
    // all: 10 of 37.
    x->view->list().toggleMoreOrLess(math);
    EXPECT_EQ(m.headerTitle(math), "Math (10 of 37)");
    EXPECT_EQ(m.getSectionHeaderShowMoreText(math), "Show More");
    EXPECT_EQ(m.headerTitle(lists), "Lists (7)");
    // With 7 rows, Lists never passes the 10 rows a collapsed section shows, so it gets neither
    // title form nor right-hand text.
    EXPECT_FALSE(m.sectionShowsMoreOrLess(lists)) << "a section of 7 has no right-hand text";

    // The collapsed state follows Math into a list where it holds fewer rows than the default
    // count: it shows them all and says so.
    refilter(x, "m0");
    // Refiltering rebuilds the categories, so the pointer taken before the refilter is looked up
    // again instead of reused.
    math = category(x, "Math");
    ASSERT_NE(math, nullptr);
    EXPECT_FALSE(math->showsall);
    // Under "m0" Math keeps 10 rows and its showsall stays false from the toggle above, yet no row
    // hides, so the title has no "of".
    EXPECT_EQ(m.headerTitle(math), "Math (10)");
}

TEST_F(ListsTest, ObcHeaderCountsAreTranslated)
{
    // The translation maps " of " and "Show More". The header title is built by joining the
    // translated " of " between the two counts, not from a whole translated sentence.
    ScopedTranslation fr("\" of \" \" sur \" \"Show More\" \"Plus\"\n");
    t_obc *x = obc();
    ASSERT_NE(x, nullptr);
    refilter(x);
    t_catinfo *math = category(x, "Math");
    // The collapsed state is the one whose title and right-hand text use the two translated
    // strings.
    x->view->list().toggleMoreOrLess(math);
    EXPECT_EQ(x->view->model().headerTitle(math), "Math (10 sur 37)");
    EXPECT_EQ(x->view->model().getSectionHeaderShowMoreText(math), "Plus");
}

TEST_F(ListsTest, ObcRowsShowNameDigestAndTheObjectIcon)
{
    t_obc *x = obc();
    ASSERT_NE(x, nullptr);
    refilter(x);
    ObjectsByCategory &m = x->view->model();
    // Row gives the category, the row's index inside that section, and the name and digest that
    // getSectionItem should fill in.
    struct Row {
        const char *cat;
        int row;
        const char *name, *digest;
    } table[] = {
        {"Data", 0, "d0", "data object 0"},
        {"Data", 1, "d1", ""}, // no digest, and the class information has none
        {"Math", 36, "m36", "math object 36"},
        {"Lists", 7, "", ""},  // past the last row
    };
    for (const Row &r : table) {
        juce::Image image;
        juce::String name, digest;
        // For an index past the section's last row, name and digest come back empty. The image is
        // not checked here.
        m.getSectionItem(category(x, r.cat), r.row, image, name, digest);
        EXPECT_EQ(name, r.name) << r.cat << " " << r.row;
        EXPECT_EQ(digest, r.digest) << r.cat << " " << r.row;
    }
    // Beyond the painted strings, the record itself is checked: no digest, the object kind, and a
    // dragrole attribute of "object".
    t_objectinfo *d1 = category(x, "Data")->objects[1];
    EXPECT_EQ(d1->digest, nullptr);
    EXPECT_EQ(d1->kind, S("object"));
    EXPECT_EQ(object_attr_getsym(d1, S("dragrole")), S("object"));
}

TEST_F(ListsTest, ObcClosedSectionStaysClosedAcrossRefiltersAndCountFollowsTheRows)
{
    t_obc *x = obc();
    ASSERT_NE(x, nullptr);
    // Before the first refilter the box holds no categories, so count is 0.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("count"))), 0) << "no categories yet";
    refilter(x);
    listen(x);
    // The count is rows only, with the three headers left out: 37 Math + 7 Lists + 3 Data = 47.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("count"))), 37 + 7 + 3);
    x->view->list().setHeaderOpen(category(x, "Lists"), false);
    // listen started just before, so this is the first countchanged heard: closing a header sends
    // exactly one.
    EXPECT_EQ(count("countchanged"), 1);
    // Closing Lists takes its 7 rows out of the count: 47 - 7 = 40.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("count"))), 37 + 3);
    x->view->list().toggleMoreOrLess(category(x, "Math"));
    EXPECT_EQ(count("countchanged"), 2);
    // Collapsing Math leaves 10 of its 37 rows counted: 10 + 3 = 13. The toggle sends its own
    // countchanged.
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("count"))), 10 + 3);
    // Refiltering with the same text rebuilds the categories but keeps both the closed Lists and
    // the collapsed Math.
    refilter(x);
    EXPECT_FALSE(category(x, "Lists")->open);
    EXPECT_FALSE(category(x, "Math")->showsall);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("count"))), 10 + 3);
    // Filter "d" leaves only Data's 3 rows. Lists is gone from the list, but its closed state is
    // still remembered for when it comes back.
    refilter(x, "d");
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("count"))), 3);
    refilter(x);
    EXPECT_FALSE(category(x, "Lists")->open) << "back after a list without it";

    // A new view of the box restores what the last one saved when it went.
    object_method(x, S("freepatcherview"), views.front());
    // Freeing the box's patcher view clears the box's view pointer, and count then answers 0.
    EXPECT_EQ(x->view, nullptr);
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("count"))), 0) << "no view";
    // The value starts at -1, so the check below proves that the lookup wrote the 0.
    t_atom_long open = -1;
    ASSERT_NE(obc_opentab(), nullptr);
    // The shared table obc_opentab holds the saved open state of each category, keyed by name.
    // Lists was saved as closed.
    EXPECT_EQ(hashtab_lookuplong(obc_opentab(), S("Lists"), &open), NOX_ERR_NONE);
    EXPECT_EQ(open, 0);
}

TEST_F(ListsTest, ObcCategoryMessages)
{
    t_obc *x = obc();
    ASSERT_NE(x, nullptr);
    long n = -1;
    // The value 0x1 is a marker that is never dereferenced: it shows that getcategories leaves the
    // out-pointer alone when there are no categories.
    auto **untouched = reinterpret_cast<t_symbol **>(0x1);
    t_symbol **names = untouched;
    object_method(x, S("getcategories"), &n, &names);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, untouched);
    refilter(x);
    object_method(x, S("getcategories"), &n, &names);
    ASSERT_EQ(n, 3);
    // The names come back in the order Data, Lists, Math, in a block the caller owns and frees
    // with sysmem_freeptr.
    EXPECT_EQ(std::vector<t_symbol *>(names, names + n), (std::vector<t_symbol *>{S("Data"), S("Lists"), S("Math")}));
    sysmem_freeptr(names);

    // disclosecategory with a known name opens that category and closes every other one.
    object_method(x, S("disclosecategory"), S("Lists"));
    EXPECT_FALSE(category(x, "Data")->open);
    EXPECT_TRUE(category(x, "Lists")->open);
    EXPECT_FALSE(category(x, "Math")->open);
    // An unknown name is ignored. It does not close the category that was opened before.
    object_method(x, S("disclosecategory"), S("Nowhere"));
    EXPECT_TRUE(category(x, "Lists")->open) << "an unknown name changes nothing";
    EXPECT_FALSE(category(x, "Math")->open);
    // The empty symbol opens every category at once.
    object_method(x, S("disclosecategory"), _sym_nothing);
    for (const char *c : {"Data", "Lists", "Math"})
        EXPECT_TRUE(category(x, c)->open) << c;
    // This only checks that scrolling to an unknown category returns without failing. Nothing is
    // asserted afterwards.
    object_method(x, S("scrolltocategory"), S("Nowhere"));

    t_symbol *name = nullptr;
    // Selecting row 4 of Math through the model is what getname reports back, as that row's name
    // "m04".
    x->view->model().selectedRowsChangedInSection(category(x, "Math"), 4);
    object_method(x, S("getname"), &name);
    EXPECT_EQ(name, S("m04"));
}

TEST_F(ListsTest, ObcWithoutViewOrDictionary)
{
    // An obc made with no arguments at all fails and returns null.
    EXPECT_EQ(object_new_typed(_sym_box, S("obc"), 0, nullptr), nullptr);
    // A box without a view still builds its categories on refilter and answers disclosecategory.
    t_obc *x = obc(false);
    ASSERT_NE(x, nullptr);
    // The defaults before any selection: dragrole is "object" and selectedname is the empty
    // symbol.
    EXPECT_EQ(object_attr_getsym(x, S("dragrole")), S("object"));
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), _sym_nothing);
    refilter(x);
    EXPECT_EQ(x->cats.count, 3);
    object_method(x, S("disclosecategory"), S("Math"));
    EXPECT_TRUE(category(x, "Math")->open);
    // Without lookup data nothing is listed.
    objdata_release_internal();
    // Once the lookup data is released, refilter leaves no categories, and the category array
    // pointer is reset to null rather than left dangling.
    refilter(x);
    EXPECT_EQ(x->cats.count, 0);
    EXPECT_EQ(x->cats.categories, nullptr);
}

// ---- the reference list ------------------------------------------------------------------------

class RefbarTest : public ListsTest {
protected:
    t_refbar *refbar(const char *attrs = "", bool withview = true)
    {
        // Every reference list gets the same patching rectangle. The extra attributes are appended
        // after it.
        return sectionbox<t_refbar>(std::string("@noxclass refbar @patching_rect 10 10 300 400 ") + attrs, withview);
    }
    // fill sends the dictionary and then frees it right away. Passing nullptr instead empties the
    // sections, as one test below shows.
    void fill(t_refbar *x, t_dictionary *d)
    {
        object_method(x, S("dictionary_categories"), d);
        object_free(d);
    }
    // Sections are found by key among the box's own x->count entries, not in any shared list.
    static t_catinfo_list *section(t_refbar *x, const char *key) { return catinfo_list_find(x->categories, static_cast<long>(x->count), S(key)); }
    // rows gives the names of the section's rows that are currently marked by a filter.
    static std::vector<std::string> rows(t_refbar *x, const char *key) { return marked_rows(section(x, key)); }
    static void filter(t_refbar *x, const char *which, const char *text) { send_filter(x, which, text); }
};

TEST_F(RefbarTest, ObjectNameAloneGivesNoSectionsAndDictionaryCategoriesFillsThem)
{
    // An object name alone produces no sections: x->count stays 0 until a dictionary comes.
    t_refbar *x = refbar("@objectname metro");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->count, 0);
    EXPECT_EQ(x->classnamespace, _sym_box);
    EXPECT_EQ(x->base.component->model().getNumSections(), 0);
    fill(x, sections_dictionary({{"Math", {{"abs", "absolute value"}, {"OBJARG_NAME", "x"}}},
                                 {"Lists", {{"zl", "TEXT HERE"}}},
                                 {"Empty", {}}}));
    // The empty category still counts as one of the three sections.
    ASSERT_EQ(x->count, 3);
    EXPECT_EQ(rows(x, "Math"), (std::vector<std::string>{})) << "not marked until a filter";
    // A startswith filter with no text marks every row except the OBJARG_NAME entry.
    filter(x, "perform_filter_startswith", nullptr);
    EXPECT_EQ(rows(x, "Math"), (std::vector<std::string>{"abs"})) << "OBJARG_NAME is never a row";
    t_objectinfo *zl = ListSectionsModel::recordAt(section(x, "Lists"), 0);
    ASSERT_NE(zl, nullptr);
    EXPECT_EQ(zl->kind, S("object"));
    // The placeholder description "TEXT HERE" is stored as a null digest rather than as text.
    EXPECT_EQ(zl->digest, nullptr) << "a placeholder digest stays null";
    EXPECT_EQ(object_attr_getsym(zl, S("dragrole")), S("object"));
    ListSectionsModel &m = x->base.component->model();
    // A section with no marked rows hides its header.
    EXPECT_FALSE(m.isSectionHeaderVisible(section(x, "Empty")));
    juce::Image image;
    juce::String name, digest;
    m.getSectionItem(section(x, "Math"), 0, image, name, digest);
    EXPECT_EQ(name, "abs");
    EXPECT_EQ(digest, "absolute value");
    // The row image is valid exactly when the icon for the record's kind is valid, so this holds
    // whether or not an object icon is present.
    EXPECT_EQ(image.isValid(), sectionlists_kindicon(S("object")).isValid()) << "the object icon when there is one";

    long n = 0;
    t_symbol **keys = nullptr;
    object_method(x, S("getcategories"), &n, &keys);
    ASSERT_EQ(n, 3);
    // Unlike the obc box, the keys keep the dictionary's order: Math, Lists, Empty.
    EXPECT_EQ(std::vector<t_symbol *>(keys, keys + n), (std::vector<t_symbol *>{S("Math"), S("Lists"), S("Empty")}));
    sysmem_freeptr(keys);
    fill(x, nullptr);
    EXPECT_EQ(x->count, 0);
    object_method(x, S("getcategories"), &n, &keys);
    EXPECT_EQ(n, 0);
}

TEST_F(RefbarTest, FiltersMarkRowsAndTheLastOneAloneDecides)
{
    // The box is filled before it has a view, so the view made next has to mark its rows by
    // itself.
    t_refbar *x = refbar("", false);
    ASSERT_NE(x, nullptr);
    fill(x, sections_dictionary({{"Messages", {{"bang", "output abc now"}, {"abcset", "set it"}, {"int", "a number"}}}}));
    view();
    // The component gets a real size before headers and rows are queried.
    x->base.component->setSize(300, 400);
    EXPECT_EQ(rows(x, "Messages"), (std::vector<std::string>{"bang", "abcset", "int"})) << "a new view marks all";
    EXPECT_EQ(x->base.component->model().headerTitle(section(x, "Messages")), "Messages (3)");
    // The steps run in order, and each filter replaces the marks left by the one before it.
    struct Step {
        const char *which, *text;
        std::vector<std::string> want;
    } steps[] = {
        {"perform_filter_contains", "abc", {"bang", "abcset"}}, // name or description
        {"perform_filter_startswith", "abc", {"abcset"}},        // name only; the contains marks go
        {"perform_filter_contains", "ABC", {}},                   // case-sensitive
        {"perform_filter_startswith", "", {"bang", "abcset", "int"}},
        {"perform_filter_contains", "number", {"int"}},
        {"perform_filter_contains", nullptr, {"bang", "abcset", "int"}},
    };
    for (const Step &s : steps) {
        filter(x, s.which, s.text);
        EXPECT_EQ(rows(x, "Messages"), s.want) << s.which << " " << (s.text ? s.text : "<none>");
    }
    // The last step sent contains with no text, and startswith had been set to "". Both buffers
    // therefore end empty.
    EXPECT_STREQ(x->base.contains, "");
    EXPECT_STREQ(x->base.startswith, "");
    // Nothing matches "zzz", so the section's header hides and the list has no rows at all.
    filter(x, "perform_filter_contains", "zzz");
    EXPECT_FALSE(x->base.component->model().isSectionHeaderVisible(section(x, "Messages")));
    EXPECT_EQ(x->base.component->list().getNumRows(), 0);
}

TEST_F(RefbarTest, ElevenRowsShowTenAndTheMoreText)
{
    std::vector<std::pair<std::string, std::string>> eleven;
    for (int i = 0; i < 11; i++)
        eleven.push_back({"msg" + std::to_string(i), ""});
    t_refbar *x = refbar();
    ASSERT_NE(x, nullptr);
    fill(x, sections_dictionary({{"Messages", eleven}}));
    filter(x, "perform_filter_startswith", "");
    HierarchicalListBox &l = x->base.component->list();
    t_catinfo_list *s = section(x, "Messages");
    // One header plus the first 10 of the 11 rows: 11 rows are one more than a collapsed section
    // shows.
    EXPECT_EQ(l.getNumRows(), 1 + 10);
    EXPECT_EQ(x->base.component->model().getSectionHeaderShowMoreText(s), "Show More");
    EXPECT_TRUE(x->base.component->model().sectionShowsMoreOrLess(s));
    l.toggleMoreOrLess(s);
    EXPECT_EQ(l.getNumRows(), 1 + 11);
    // Only msg1 and msg10 match, and 2 rows are too few to need the more-or-less text.
    filter(x, "perform_filter_startswith", "msg1"); // msg1, msg10
    EXPECT_FALSE(x->base.component->model().sectionShowsMoreOrLess(s));
}

TEST_F(RefbarTest, SelectionSetsBothAttributesAndDoubleClickOpensOnlyInTheBoxNameSpace)
{
    t_refbar *x = refbar();
    ASSERT_NE(x, nullptr);
    fill(x, sections_dictionary({{"methods", {{"bang", ""}, {"set", ""}}}}));
    filter(x, "perform_filter_startswith", "");
    listen(x);
    ListSectionsModel &m = x->base.component->model();
    juce::Component &comp = *x->base.component;
    // One single click on row 0 sets both selection attributes.
    m.sectionItemClicked(section(x, "methods"), 0, click(comp));
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("bang"));
    long ac = 0;
    t_atom *av = nullptr;
    // selecteditem holds two atoms: the section key, then the row's name. The caller frees them
    // with sysmem_freeptr.
    ASSERT_EQ(object_attr_getvalueof(x, S("selecteditem"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), S("methods"));
    EXPECT_EQ(atom_getsym(av + 1), S("bang"));
    sysmem_freeptr(av);
    // Two attr_modified notifications are heard, one for each of the two attributes.
    EXPECT_EQ(count("attr_modified"), 2);

    // The global receiver stands in: a vignette row asks it for the document.
    struct Shown {
        t_object ob;
    };
    // These are static so that the captureless lambda registered as a method can reach them.
    static std::vector<std::string> shown;
    shown.clear();
    static t_noxclass *c = nullptr;
    // class_new runs only once in the process, guarded by the static pointer, so repeated runs of
    // the test reuse the registered class.
    if (!c) {
        c = class_new("liststestnox", nullptr, nullptr, sizeof(Shown), nullptr, 0);
        // The showdoc method records its first symbol argument, or an empty string when it gets
        // none.
        class_addmethod(c, M(+[](Shown *, t_symbol *, long argc, t_atom *argv) {
                            shown.push_back(argc > 0 ? atom_getsym(argv)->name : "");
                        }),
                        "showdoc", atomtype_gimme, 0);
        class_register(_sym_nobox, c);
    }
    // The global "nox" symbol's thing is saved here and restored at the end, because the test
    // points it at its own receiver.
    t_object *previous = S("nox")->thing;
    t_object *nox = static_cast<t_object *>(object_alloc(c));
    S("nox")->thing = nox;
    t_objectinfo *r = ListSectionsModel::recordAt(section(x, "methods"), 0);
    // Setting the record's kind to "vignette" makes the double-click ask the receiver for a
    // document, named from the row's name.
    r->kind = S("vignette");
    m.sectionItemDoubleClicked(section(x, "methods"), 0, click(comp, 2));
    EXPECT_EQ(shown, std::vector<std::string>{"bang.noxvig.xml"});

    // A second box in the "operators" name space shows that the document request happens only in
    // the box name space.
    t_refbar *ops = refbar("@classnamespace operators");
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(ops->classnamespace, S("operators"));
    fill(ops, sections_dictionary({{"Operators", {{"plus", ""}}}}));
    filter(ops, "perform_filter_startswith", "");
    ListSectionsModel::recordAt(section(ops, "Operators"), 0)->kind = S("vignette");
    // The event is built on the first box's component. What is being tested is the name space of
    // the model that handles it.
    ops->base.component->model().sectionItemDoubleClicked(section(ops, "Operators"), 0, click(comp, 2));
    EXPECT_EQ(shown.size(), 1u) << "another name space opens nothing";
    S("nox")->thing = previous;
    // The receiver is freed only after the global symbol points back at its previous thing.
    object_free(nox);
}

TEST_F(RefbarTest, FilterTextsAreCutAtACharacterBoundary)
{
    t_refbar *x = refbar();
    ASSERT_NE(x, nullptr);
    const std::string hundred(100, 'a');
    filter(x, "perform_filter_contains", hundred.c_str());
    // 100 bytes are cut to the first 63.
    EXPECT_EQ(std::string(x->base.contains), std::string(63, 'a'));
    // 62 single bytes then a two-byte character: the character does not fit and is left out whole.
    const std::string cut = std::string(62, 'b') + "é" + "zz";
    filter(x, "perform_filter_startswith", cut.c_str());
    // The two-byte character would be bytes 63 and 64, so it is dropped whole instead of split.
    EXPECT_EQ(std::string(x->base.startswith), std::string(62, 'b'));
    // The buffer has the same size as the box's own filter buffers, so the free function is
    // checked against the same limit.
    char buffer[kFilterTextSize];
    // Each row pairs an input with what sectionlists_copyfiltertext leaves in the buffer. The cut
    // falls back to the last character that ends within 63 bytes.
    struct Row {
        std::string in, out;
    } table[] = {
        {"", ""},
        {std::string(63, 'c'), std::string(63, 'c')},
        {std::string(61, 'c') + "é", std::string(61, 'c') + "é"},  // 63 bytes: fits
        {std::string(61, 'c') + "€", std::string(61, 'c')},        // 64 bytes: the 3-byte character goes
        {std::string(60, 'c') + "€x", std::string(60, 'c') + "€"},
        {std::string(60, 'c') + "\xF0\x9F\x8E\xB5", std::string(60, 'c')},  // a four-byte character
        {std::string(84, '\x96'), std::string(63, '\x96')},  // no character begins: cut at the end
        {std::string(59, 'c') + "\x96\x96\x96\x96\x96", std::string(59, 'c') + "\x96\x96\x96\x96"},
    };
    // On failure the input's byte length is printed, since the strings themselves are long runs of
    // one character.
    for (const Row &r : table) {
        sectionlists_copyfiltertext(buffer, r.in.c_str());
        EXPECT_EQ(std::string(buffer), r.out) << r.in.size();
    }
    // A null source leaves an empty string in the buffer.
    sectionlists_copyfiltertext(buffer, nullptr);
    EXPECT_STREQ(buffer, "");
}

TEST_F(RefbarTest, DragOfRowsCarriesTheFirstRowsRecord)
{
    t_refbar *x = refbar();
    ASSERT_NE(x, nullptr);
    fill(x, sections_dictionary({{"Messages", {{"bang", ""}, {"int", ""}}}}));
    filter(x, "perform_filter_startswith", "");
    ListSectionsModel &m = x->base.component->model();
    juce::SparseSet<int> rows;
    // An empty set of rows gives an empty description, so there is no drag.
    EXPECT_EQ(m.getSectionDragSourceDescription(section(x, "Messages"), rows), "");
    // The range runs from 1 up to, but not including, 2, so the set holds row 1 only: the "int"
    // record.
    rows.addRange({1, 2});
    const juce::String text = m.getSectionDragSourceDescription(section(x, "Messages"), rows);
    t_object *drag = jdrag_fromstring(text.toRawUTF8());
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(jdrag_getobject(drag, 0), &ListSectionsModel::recordAt(section(x, "Messages"), 1)->ob);
    // The drag's first item carries the row's name as its string.
    EXPECT_STREQ(jdrag_getitemstring(drag, 0, 0), "int");
}

TEST_F(RefbarTest, BoxFreedBeforeItsComponentLeavesTheComponentEmpty)
{
    t_refbar *x = refbar();
    ASSERT_NE(x, nullptr);
    fill(x, sections_dictionary({{"Messages", {{"bang", ""}}}}));
    ListSectionsComponent *c = x->base.component;
    // The view keeps the component until it goes; the box goes first here.
    c->getParentComponent()->removeChildComponent(c);
    // Removed from its parent, the component is owned by the test, so it outlives the box and is
    // deleted at the end.
    std::unique_ptr<ListSectionsComponent> kept(c);
    object_free(x);
    // Freeing the box empties the component's model, leaving no sections and no rows.
    EXPECT_EQ(kept->model().getNumSections(), 0);
    EXPECT_EQ(kept->list().getNumRows(), 0);
}

// ---- the query list ----------------------------------------------------------------------------

class QueryListTest : public ListsTest {
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        // Every query-list test starts with the get query kind added and the query counter at
        // zero.
        add_querykind_get();
        query_asked() = 0;
    }
    t_querylist *querylist(bool withview = true)
    {
        return sectionbox<t_querylist>("@noxclass querylist @patching_rect 10 10 300 400", withview);
    }
    static t_catinfo_list *section(const char *key)
    {
        // The sections are shared by all query lists rather than kept by each box, so lookups need
        // no box.
        return catinfo_list_find(querylist_sections(), querylist_sectioncount(), S(key));
    }
    static std::vector<std::string> rows(const char *key) { return marked_rows(section(key)); }
    static void filter(t_querylist *x, const char *which, const char *text) { send_filter(x, which, text); }
};

TEST_F(QueryListTest, WithoutDatabaseNoSectionsAndTheNextBoxTriesAgain)
{
    t_querylist *x = querylist();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(querylist_sectioncount(), 0);
    EXPECT_EQ(x->base.component->model().getNumSections(), 0);
    long n = -1;
    t_symbol **keys = nullptr;
    object_method(x, S("getcategories"), &n, &keys);
    EXPECT_EQ(n, 0);
    // Without sections, getcategories leaves keys null and n at 0.
    EXPECT_EQ(keys, nullptr);
    // Filtering with no sections has nothing to mark, and the call returns normally.
    filter(x, "perform_filter_contains", "a"); // nothing to mark
    opendb();
    querylist(false);
    // A box made after the database opens builds all 13 sections, with one query for each section.
    EXPECT_EQ(querylist_sectioncount(), 13);
    EXPECT_EQ(query_asked(), 13);
}

TEST_F(QueryListTest, WithoutGetEverySectionStaysEmptyAndBuiltOnce)
{
    opendb();
    // With every result list emptied, each section has no rows.
    query_rows().clear();
    t_querylist *a = querylist();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(querylist_sectioncount(), 13);
    // Empty sections hide their headers, so the list has no rows.
    EXPECT_EQ(a->base.component->list().getNumRows(), 0) << "no headers";
    long n = 0;
    t_symbol **keys = nullptr;
    object_method(a, S("getcategories"), &n, &keys);
    ASSERT_EQ(n, 13);
    EXPECT_EQ(keys[0], S("objects"));
    EXPECT_EQ(keys[7], S("pfft abstractions"));
    EXPECT_EQ(keys[12], S("audio"));
    sysmem_freeptr(keys);
    // A second box finds the sections built: no database, no query.
    closedb();
    // A second box finds the shared sections already built, so it asks no new query even with the
    // database closed.
    const long asked = query_asked();
    t_querylist *b = querylist(false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(query_asked(), asked);
    EXPECT_EQ(querylist_sectioncount(), 13);
}

TEST_F(QueryListTest, SharedMarksNamesOnlyAndTenOfTwentyFive)
{
    opendb();
    for (int i = 0; i < 25; i++)
        query_rows()["patchers"].push_back({"patch" + std::to_string(i), "patcher"});
    query_rows()["pfft abstractions"] = {{"spectral", "patcher"}};
    query_rows()["objects"] = {{"metro", "object"}, {"counter", "object"}};
    t_querylist *a = querylist();
    ASSERT_NE(a, nullptr);
    // A new view marks every record of the shared sections.
    EXPECT_EQ(rows("patchers").size(), 25u) << "a new view marks every record";
    // Records of the pfft abstractions section get the kind pfft_patcher, even though their row
    // says patcher.
    EXPECT_EQ(ListSectionsModel::recordAt(section("pfft abstractions"), 0)->kind, S("pfft_patcher"));
    EXPECT_EQ(ListSectionsModel::recordAt(section("objects"), 0)->kind, S("object"));
    EXPECT_FALSE(section("objects")->open) << "sections start closed";
    QueryList &m = static_cast<QueryList &>(a->base.component->model());
    EXPECT_EQ(m.getSectionHeaderName(section("patchers")), "patchers");
    EXPECT_EQ(m.headerTitle(section("patchers")), "patchers (25)");

    HierarchicalListBox &l = a->base.component->list();
    // Only the three sections that have rows show headers, and all three are closed.
    EXPECT_EQ(l.getNumRows(), 3) << "three closed headers";
    l.setHeaderOpen(section("patchers"), true);
    // Opening patchers adds its first 10 rows out of 25.
    EXPECT_EQ(l.getNumRows(), 3 + 10);

    t_querylist *b = querylist();
    ASSERT_NE(b, nullptr);
    // A record whose digest holds the text does not pass the name-only filter.
    ListSectionsModel::recordAt(section("objects"), 0)->digest = S("a counter of time");
    filter(a, "perform_filter_contains", "counter");
    EXPECT_EQ(rows("objects"), std::vector<std::string>{"counter"});
    EXPECT_EQ(rows("patchers"), std::vector<std::string>{});
    // Marks live on the shared sections, so b shows a's filter once its list content is refreshed.
    b->base.component->list().updateContent();
    EXPECT_EQ(b->base.component->list().getNumRows(), 1) << "b shows a's marks: the closed objects header alone";
    // startswith with no text, sent to b, marks all records of the shared sections again.
    filter(b, "perform_filter_startswith", nullptr);
    EXPECT_EQ(rows("patchers").size(), 25u);
    // Marks are shared between boxes, but each box keeps its own filter buffers.
    EXPECT_STREQ(a->base.contains, "counter");
    EXPECT_STREQ(b->base.contains, "");
}

TEST_F(QueryListTest, DoubleClickNotifiesFakedragWithTheRowsRecord)
{
    opendb();
    query_rows()["clippings"] = {{"snippet", "patcher"}, {"other", "patcher"}};
    t_querylist *x = querylist();
    ASSERT_NE(x, nullptr);
    // The listener reads the drag while it is told.
    struct Seen {
        t_object ob;
    };
    // Statics let the captureless notify lambda hand back what it read from the drag.
    static t_object *source = nullptr;
    static long items = -1;
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("liststestdragseen", nullptr, nullptr, sizeof(Seen), nullptr, 0);
        // Only the fakedrag message is read, and it is read during the notification itself, while
        // the drag object is still live.
        class_addmethod(c, M(+[](Seen *, t_symbol *, t_symbol *msg, void *, void *data) -> void * {
                            if (msg == gensym("fakedrag")) {
                                items = jdrag_itemcount(static_cast<t_object *>(data));
                                source = jdrag_getobject(static_cast<t_object *>(data), 0);
                            }
                            return nullptr;
                        }),
                        "notify", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    auto *seen = static_cast<t_object *>(object_alloc(c));
    // Attaching registers seen for notifications from the box x.
    object_attach_byptr_register(seen, x, _sym_box);
    juce::Component &comp = *x->base.component;
    // Double-clicking row 1 sends fakedrag with a one-item drag of that row's record.
    x->base.component->model().sectionItemDoubleClicked(section("clippings"), 1, click(comp, 2));
    EXPECT_EQ(items, 1);
    EXPECT_EQ(source, &ListSectionsModel::recordAt(section("clippings"), 1)->ob);
    // A single click on row 0 sets selectedname rather than notifying.
    x->base.component->model().sectionItemClicked(section("clippings"), 0, click(comp));
    EXPECT_EQ(object_attr_getsym(x, S("selectedname")), S("snippet"));
    object_free(seen);
}

// ---- painting ----------------------------------------------------------------------------------

TEST_F(ListsTest, RowsAndHeadersPaintedHeadlessMatchTheirPicture)
{
    t_obc *x = obc();
    ASSERT_NE(x, nullptr);
    // Filter "d" leaves Data alone: a header and 3 rows, which is why the component is five rows
    // tall.
    refilter(x, "d");
    ObjectsByCategoryComponent *c = x->view;
    c->setSize(260, 5 * kSectionRowHeight);
    HierarchicalListBox &l = c->list();
    // Rows are 22 pixels high, so the "+ 11" used below is mid-row.
    EXPECT_EQ(l.getRowHeight(), 22);
    // List row 2 is Data's item 1, because list row 0 is the header.
    l.selectRow(2); // Data's row 1
    juce::Image image(juce::Image::ARGB, 260, 5 * kSectionRowHeight, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        // Each paint fills with white first, so rows that paint no background read back as white.
        c->paintEntireComponent(g, true);
    }
    // Row 0 of the list is the header; rows 1, 2, 3 are items 0, 1, 2 of the section.
    auto at = [&](int row) { return image.getPixelAt(250, row * kSectionRowHeight + kSectionRowHeight / 2); };
    // The pixels are sampled near the right edge, which is taken as the row's background colour.
    EXPECT_EQ(at(1), juce::Colour(243, 246, 249)) << "even rows";
    EXPECT_EQ(at(2), juce::Colour(70, 136, 197)) << "selected";
    EXPECT_EQ(at(3), juce::Colour(243, 246, 249));
    l.deselectAllRows();
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        c->paintEntireComponent(g, true);
    }
    // Deselected, item 1 is white: items with an odd index are left unfilled.
    EXPECT_EQ(at(2), juce::Colours::white) << "odd rows";
    expect_reference_picture(image, data_folder() + "/obc_rows.png");

    // Rows 1, 3 and 5 of a section of seven.
    refilter(x, "l");
    // The section has seven rows; with its header that makes 8, and the component is nine rows
    // tall.
    c->setSize(260, 9 * kSectionRowHeight);
    juce::Image seven(juce::Image::ARGB, 260, 9 * kSectionRowHeight, true);
    {
        juce::Graphics g(seven);
        c->paintEntireComponent(g, true);
    }
    // Here nothing fills the image with white first, so the unfilled odd-index rows are checked
    // against white as painted with no fill.
    for (int row = 0; row < 7; row++)
        EXPECT_EQ(seven.getPixelAt(250, (row + 1) * kSectionRowHeight + 11),
                  row % 2 ? juce::Colours::white : juce::Colour(243, 246, 249))
            << row;
}

TEST_F(RefbarTest, ReferenceListPaintedHeadlessMatchesItsPicture)
{
    t_refbar *x = refbar();
    ASSERT_NE(x, nullptr);
    fill(x, sections_dictionary({{"Messages", {{"bang", "output now"}, {"int", "a number"}, {"set", ""}}},
                                 {"Attributes", {{"color", "the colour"}}}}));
    filter(x, "perform_filter_startswith", "");
    ListSectionsComponent *c = x->base.component;
    c->setSize(260, 6 * kSectionRowHeight);
    // Closing Attributes leaves the Messages header and its three rows; the Attributes header
    // stays as a closed row.
    c->list().setHeaderOpen(section(x, "Attributes"), false);
    // List row 1 is the first message, "bang".
    c->list().selectRow(1);
    juce::Image image(juce::Image::ARGB, 260, 6 * kSectionRowHeight, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        c->paintEntireComponent(g, true);
    }
    EXPECT_EQ(image.getPixelAt(250, kSectionRowHeight + 11), juce::Colour(70, 136, 197));
    // List row 2 is the message with index 1, "int", so it is unfilled.
    EXPECT_EQ(image.getPixelAt(250, 2 * kSectionRowHeight + 11), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(250, 3 * kSectionRowHeight + 11), juce::Colour(243, 246, 249));
    expect_reference_picture(image, data_folder() + "/refbar_rows.png");
}

} // namespace lists_test
