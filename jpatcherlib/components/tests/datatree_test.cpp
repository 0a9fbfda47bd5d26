// The data tree headless: the tree without a view, items and their freeing, the depth-first search,
// row painting, and the sample box on a small fixture folder.
#include <gtest/gtest.h>

#include "core/kernel/linklist.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/DataTreeComponent.h"
#include "jpatcherlib/components/jdatatree.h"
#include "jpatcherlib/components/tests/holder_view.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace datatree_test {

t_symbol *S(const char *s) { return gensym(s); }

// The names of the rows below an item, depth first, indented by depth.
void dump(juce::TreeViewItem *it, int depth, std::vector<std::string> &out)
{
    // Goes depth first: each row is pushed and then its own rows follow at depth + 1. For example,
    // a root holding "sub" with "inner" gives "sub" then "  inner".
    for (int i = 0; i < it->getNumSubItems(); i++) {
        auto *d = dynamic_cast<DataTreeItemComponent *>(it->getSubItem(i));
        // A row that is not a data tree item shows as "?", so a foreign row makes the comparison
        // fail instead of crashing.
        out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + (d ? d->name->name : "?"));
        dump(it->getSubItem(i), depth + 1, out);
    }
}

using components_test::held;
using components_test::holder_new;

// Boots the kernel and the data tree class for each test, without opening a display. Clearing the
// console lets the tests count the lines they cause.
class DataTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        jdatatree_initclass();
        nox_test_console_clear();
    }
    // Deletes any component a holder view was handed, which in turn frees its rows and their
    // kernel items.
    void TearDown() override { held().reset(); }

    // Draws one row 20 pixels high onto an opaque white image, so colours can be read back as
    // exact pixels. With the default width of 120, x = 115 lies past any short text.
    static juce::Image paint_row(DataTreeItemComponent *item, int w = 120)
    {
        juce::Image image(juce::Image::ARGB, w, 20, true);
        image.clear(image.getBounds(), juce::Colours::white);
        juce::Graphics g(image);
        item->paintItem(g, w, 20);
        return image;
    }

    // Kept as a member so the GUI session lasts for the whole test.
    juce::ScopedJuceInitialiser_GUI gui;
};

// Keeps the console lines that contain the fragment, so a test can count them, for example one
// "freeing jdatatreeitem" line per freed item.
std::vector<std::string> lines_with(const std::vector<std::string> &lines, const std::string &fragment)
{
    std::vector<std::string> out;
    for (const std::string &l : lines)
        if (l.find(fragment) != std::string::npos)
            out.push_back(l);
    return out;
}

// These callbacks do nothing. Only their addresses are checked, once the view has copied them.
void cb_openclose(t_jdatatree *, t_jdatatreeitem *, bool) {}
void cb_select(t_jdatatree *, t_jdatatreeitem *, bool) {}

TEST_F(DataTreeTest, WithoutViewRootIsIgnoredAndCallbacksReachTheNextView)
{
    t_jdatatree *tree = jdatatree_new();
    t_jdatatreeitem *item = jdatatreeitem_new(S("a"), nullptr);
    jdatatree_setrootitem(tree, item);
    // With no view yet, setting the root is dropped, so the tree still reports none.
    EXPECT_EQ(jdatatree_getrootitem(tree), nullptr);
    jdatatree_set_openclose_method(tree, cb_openclose);
    jdatatree_set_select_method(tree, cb_select);

    // Showing the tree makes its component and copies the callbacks already set. The click
    // callback was never set, so it stays null.
    jdatatree_patchervis(tree, nullptr);
    // patchervis leaves a raw component in tree->view. The test owns it from here so it is deleted
    // at the end.
    std::unique_ptr<DataTreeComponent> view(tree->view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->cb.openclose, cb_openclose);
    EXPECT_EQ(view->cb.select, cb_select);
    EXPECT_EQ(view->cb.click, nullptr);
    EXPECT_EQ(view->getRootItem(), nullptr); // no client: nothing to populate

    // Now that a view exists, the root is kept and becomes the component's root row.
    jdatatree_setrootitem(tree, item);
    EXPECT_EQ(jdatatree_getrootitem(tree), item);
    EXPECT_EQ(view->getRootItem(), item->treeitem);
    jdatatree_patcherinvis(tree);
    // Hiding the tree forgets its root but leaves the component's rows alone.
    EXPECT_EQ(jdatatree_getrootitem(tree), nullptr);
    object_free(tree);
    view.reset(); // deletes the root row, which frees its kernel item
    EXPECT_EQ(lines_with(nox_test_console_take(), "freeing jdatatreeitem").size(), 1u);
}

TEST_F(DataTreeTest, ChildrenIndexesRemovalAndFreeing)
{
    t_jdatatreeitem *parent = jdatatreeitem_new(S("p"), nullptr);
    t_jdatatreeitem *a = jdatatreeitem_new(S("a"), nullptr);
    t_jdatatreeitem *b = jdatatreeitem_new(S("b"), nullptr);
    t_jdatatreeitem *c = jdatatreeitem_new(S("c"), nullptr);
    // An item with no parent answers -1.
    EXPECT_EQ(jdatatreeitem_getindex(a), -1);
    jdatatreeitem_addchild(parent, a);
    jdatatreeitem_addchild(parent, b);
    // Inserting c at index 1 gives the order a, c, b, which the three index checks below confirm.
    jdatatreeitem_addchild_atindex(parent, c, 1);
    EXPECT_EQ(jdatatreeitem_getindex(a), 0);
    EXPECT_EQ(jdatatreeitem_getindex(c), 1);
    EXPECT_EQ(jdatatreeitem_getindex(b), 2);

    nox_test_console_clear();
    // Takes -1, one past the last index (3 of three children) and an index far out of range. None
    // of them removes anything or writes to the console.
    for (long index : {-1L, 3L, 100L})
        jdatatreeitem_removechild_atindex(parent, index);
    EXPECT_EQ(parent->treeitem->getNumSubItems(), 3);
    EXPECT_TRUE(nox_test_console_take().empty());

    // Removes c. This deletes its row, which frees its kernel item with one console line, and b
    // moves down to index 1.
    jdatatreeitem_removechild_atindex(parent, 1);
    EXPECT_EQ(parent->treeitem->getNumSubItems(), 2);
    EXPECT_EQ(jdatatreeitem_getindex(b), 1);
    std::vector<std::string> lines = nox_test_console_take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("freeing jdatatreeitem (callback from Component)"), std::string::npos);

    // A parent's row takes its rows with it.
    delete parent->treeitem;
    // The three lines come from the parent, a and b. c was freed earlier.
    EXPECT_EQ(lines_with(nox_test_console_take(), "freeing jdatatreeitem").size(), 3u);
}

TEST_F(DataTreeTest, RootGoingAwayIsForgottenByTheTree)
{
    t_jdatatree *tree = jdatatree_new();
    jdatatree_patchervis(tree, nullptr);
    std::unique_ptr<DataTreeComponent> view(tree->view);
    t_jdatatreeitem *first = jdatatreeitem_new(S("first"), nullptr);
    t_jdatatreeitem *second = jdatatreeitem_new(S("second"), nullptr);
    jdatatree_setrootitem(tree, first);
    jdatatree_setrootitem(tree, second); // detaches from the first
    // Clears the component's root, so the test can delete both rows itself without the view still
    // holding one.
    view->setRootItem(nullptr);
    delete first->treeitem; // the tree no longer listens: it keeps the second
    EXPECT_EQ(jdatatree_getrootitem(tree), second);
    delete second->treeitem; // the tree hears its root go
    EXPECT_EQ(jdatatree_getrootitem(tree), nullptr);
    object_free(tree);
}

// Two items share the pointer &three. "deep" sits under b, which comes before c, so a depth-first
// search answers "deep" even though c is a direct child of the root.
TEST_F(DataTreeTest, ItemOwnerSearchIsDepthFirst)
{
    int one = 1, two = 2, three = 3, none = 4;
    t_jdatatree *tree = jdatatree_new();
    jdatatree_patchervis(tree, nullptr);
    std::unique_ptr<DataTreeComponent> view(tree->view);
    t_jdatatreeitem *root = jdatatreeitem_new(S("root"), &one);
    t_jdatatreeitem *b = jdatatreeitem_new(S("b"), &two);
    t_jdatatreeitem *deep = jdatatreeitem_new(S("deep"), &three);
    t_jdatatreeitem *c = jdatatreeitem_new(S("c"), &three);
    jdatatreeitem_addchild(root, b);
    jdatatreeitem_addchild(b, deep);
    jdatatreeitem_addchild(root, c);
    jdatatree_setrootitem(tree, root);
    EXPECT_EQ(view->getitemownerforassoc(&one), root);
    EXPECT_EQ(view->getitemownerforassoc(&two), b);
    EXPECT_EQ(view->getitemownerforassoc(&three), deep);
    // A pointer held by no item answers null.
    EXPECT_EQ(view->getitemownerforassoc(&none), nullptr);
    object_free(tree);
}

// Counts the texts handed out, so the test can check that only the "given" row asked for one.
int g_texts_given = 0;
void cb_gettext_long(t_jdatatree *, t_jdatatreeitem *item, char **text, long *size)
{
    // For any other row the text is left unset, so the row draws its name instead.
    if (item->name != S("given"))
        return;
    // The text is copied into memory from sysmem_newptr. The size excludes the terminator, which
    // gives 12 for these twelve letters.
    const char *t = "WWWWWWWWWWWW";
    *text = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(strlen(t) + 1)));
    strcpy(*text, t);
    *size = static_cast<long>(strlen(t));
    g_texts_given++;
}

// Counts pixels whose red, green and blue differences from the background add up to more than 150.
// Black on white is 765 and counts. A honeydew stripe at 0.5 over white is about 248,255,248, only
// 14 away, so it does not count.
int ink(const juce::Image &image, juce::Colour background)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); y++)
        for (int x = 0; x < image.getWidth(); x++) {
            juce::Colour p = image.getPixelAt(x, y);
            if (std::abs(p.getRed() - background.getRed()) + std::abs(p.getGreen() - background.getGreen()) +
                    std::abs(p.getBlue() - background.getBlue()) > 150)
                n++;
        }
    return n;
}

TEST_F(DataTreeTest, RowsShowGivenTextOrNameOverStripesAndSelection)
{
    t_jdatatree *tree = jdatatree_new();
    jdatatree_set_gettext_method(tree, cb_gettext_long);
    jdatatree_patchervis(tree, nullptr);
    std::unique_ptr<DataTreeComponent> view(tree->view);
    t_jdatatreeitem *root = jdatatreeitem_new(S("i"), nullptr);
    t_jdatatreeitem *given = jdatatreeitem_new(S("given"), nullptr);
    t_jdatatreeitem *plain = jdatatreeitem_new(S("i"), nullptr);
    jdatatreeitem_addchild(root, given);
    jdatatreeitem_addchild(root, plain);
    jdatatree_setrootitem(tree, root);
    // The root is shown and open, so the rows are root 0 (even), given 1 (odd) and plain 2. The
    // stripe is chosen by this row number.
    view->setRootItemVisible(true);
    root->treeitem->setOpen(true);

    g_texts_given = 0;
    juce::Image even = paint_row(root->treeitem);
    juce::Image odd = paint_row(given->treeitem);
    EXPECT_EQ(g_texts_given, 1); // freed after drawing (a leak shows under the sanitizers)
    // Twelve wide letters on the odd row against the single narrow "i" on the even row must give
    // more than five times the ink.
    EXPECT_GT(ink(odd, juce::Colours::white), 5 * ink(even, juce::Colours::white));

    // Stripes: white with honeydew at 0.5 on odd rows; powder blue at 0.5 over a selected row.
    juce::Colour stripe = juce::Colours::white.overlaidWith(juce::Colours::honeydew.withAlpha(0.5f));
    // x = 115 lies past the text, so only the background is read here.
    juce::Colour at = odd.getPixelAt(115, 10);
    EXPECT_NEAR(at.getRed(), stripe.getRed(), 2);
    EXPECT_NEAR(at.getGreen(), stripe.getGreen(), 2);
    EXPECT_NEAR(at.getBlue(), stripe.getBlue(), 2);
    EXPECT_EQ(even.getPixelAt(115, 10), juce::Colours::white);
    // The second argument deselects any other row, so only this row's selection colour is drawn.
    given->treeitem->setSelected(true, true);
    juce::Colour selected = stripe.overlaidWith(juce::Colours::powderblue.withAlpha(0.5f));
    at = paint_row(given->treeitem).getPixelAt(115, 10);
    EXPECT_NEAR(at.getRed(), selected.getRed(), 2);
    EXPECT_NEAR(at.getBlue(), selected.getBlue(), 2);
    // The tree is freed here, and the component goes when view leaves scope.
    object_free(tree);
}

// The sample box on a fixture folder.
class SampleBoxTest : public DataTreeTest {
protected:
    // Makes a fresh folder for each test and points the default path at it, so the box lists it.
    // The previous default is kept for TearDown.
    void SetUp() override
    {
        DataTreeTest::SetUp();
        ASSERT_TRUE(scratch.make());
        char name[MAX_FILENAME_CHARS] = "";
        ASSERT_EQ(path_frompathname(scratch.root.c_str(), &folder, name), 0);
        saved = path_getdefault();
        path_setdefault(folder, 0);
        patcher = nox_test_patcher_new();
        view = holder_new();
    }
    // The component goes first, so its items are freed and reported while the box is still alive.
    // Then the box, view and patcher are freed, the default path is restored and the folder is
    // removed.
    void TearDown() override
    {
        held().reset();
        if (box)
            object_free(box);
        object_free(view);
        object_free(patcher);
        if (saved < 0)
            path_setdefault(saved, 0);
        scratch.TearDown();
        DataTreeTest::TearDown();
    }

    // A nested scratch-folder fixture used as a member. TestBody is defined only because the gtest
    // base declares it pure virtual, and the using-declarations make the helpers reachable from
    // the outer fixture.
    struct Scratch : ScratchFolderTest {
        bool make() { return make_root("/tmp/datatree-XXXXXX"); }
        void TestBody() override {}
        using ScratchFolderTest::TearDown;
        using ScratchFolderTest::write;
        using ScratchFolderTest::root;
    } scratch;

    // Makes the box and shows it in the holder; answers the view's component.
    DataTreeComponent *show()
    {
        // Returns null when the box can't be made, and the callers' assertions then stop the test.
        box = reinterpret_cast<t_object *>(nox_test_box_new(patcher, "jdatatreetest", ""));
        if (!box)
            return nullptr;
        // Sending newpatcherview hands the component to the holder view, where held() finds it.
        object_method(box, S("newpatcherview"), view);
        return dynamic_cast<DataTreeComponent *>(held().get());
    }

    // Path ids: the fixture folder, and the default path saved on entry.
    short folder = 0, saved = 0;
    t_jpatcher *patcher = nullptr;
    t_object *view = nullptr;
    t_object *box = nullptr;
};

// Names of the folder's entries in the path service's order, dot-names left out.
std::vector<std::string> listing(short path)
{
    // An empty list comes back when the folder can't be opened.
    std::vector<std::string> out;
    t_folderstate *st = path_openfolder(path);
    char name[MAX_FILENAME_CHARS];
    while (st && path_foldernextfile(st, nullptr, name, 0))
        if (name[0] != '.')
            out.push_back(name);
    if (st)
        path_closefolder(st);
    return out;
}

TEST_F(SampleBoxTest, ItemsAreTheFolderEntriesWithoutDotNames)
{
    for (const char *f : {"child1", "child2", "child3", "root", ".hidden"})
        scratch.write(f, "x");
    mkdir((scratch.root + "/sub").c_str(), 0755);
    mkdir((scratch.root + "/dots").c_str(), 0755);
    scratch.write("sub/inner", "x");
    scratch.write("dots/.only", "x");

    DataTreeComponent *tree = show();
    ASSERT_NE(tree, nullptr);
    juce::TreeViewItem *root = tree->getRootItem();
    ASSERT_NE(root, nullptr);
    std::vector<std::string> expected;
    // The expected rows follow the path service's order. "sub" is followed by its only entry,
    // "inner". "dots" appears but gets no rows, because its only entry is a dot-name.
    for (const std::string &n : listing(folder)) {
        expected.push_back(n);
        if (n == "sub")
            expected.push_back("  inner");
    }
    std::vector<std::string> got;
    dump(root, 0, got);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(std::count(got.begin(), got.end(), ".hidden"), 0);

    // Disclosure: a folder with a visible entry may open; one holding only dot-names may not.
    nox_test_console_clear();
    // mightContainSubItems asks the box through the subitem callback. Only "sub" has a visible
    // entry, and the console must show the callback for it once.
    for (int i = 0; i < root->getNumSubItems(); i++) {
        auto *d = dynamic_cast<DataTreeItemComponent *>(root->getSubItem(i));
        std::string n = d->name->name;
        EXPECT_EQ(d->mightContainSubItems(), n == "sub") << n;
    }
    EXPECT_EQ(lines_with(nox_test_console_take(), "jdatatreetest: subitem callback for sub").size(), 1u);

    // Styles and colours with their console lines.
    nox_test_console_clear();
    // Painting asks the box for each row's text style and colour, and each callback writes its
    // answer to the console.
    for (int i = 0; i < root->getNumSubItems(); i++)
        paint_row(dynamic_cast<DataTreeItemComponent *>(root->getSubItem(i)));
    std::vector<std::string> lines = nox_test_console_take();
    for (const char *line : {"jdatatreetest: gettextstyle callback for root (1)",
                             "jdatatreetest: gettextstyle callback for child3 (6)",
                             "jdatatreetest: gettextstyle callback for child1 (0)",
                             "jdatatreetest: gettextcolor callback for child1 (1)",
                             "jdatatreetest: gettextcolor callback for child2 (1)",
                             "jdatatreetest: gettextcolor callback for root (0)"})
        EXPECT_EQ(lines_with(lines, line).size(), 1u) << line;

    nox_test_console_clear();
    auto *child1 = dynamic_cast<DataTreeItemComponent *>(root->getSubItem(0));
    // Calling the row's change handlers directly reaches the box's select and openclose callbacks
    // with the new states.
    child1->itemSelectionChanged(true);
    child1->itemOpennessChanged(false);
    lines = nox_test_console_take();
    std::string n = child1->name->name;
    EXPECT_EQ(lines_with(lines, "jdatatreetest: select callback for " + n + " (1)").size(), 1u);
    EXPECT_EQ(lines_with(lines, "jdatatreetest: openclose callback for " + n + " (0)").size(), 1u);

    // "showroot" toggles the root row.
    object_method_long(box, S("showroot"), 0, nullptr);
    EXPECT_FALSE(tree->isRootItemVisible());
    object_method_long(box, S("showroot"), 1, nullptr);
    EXPECT_TRUE(tree->isRootItemVisible());

    // The view going away frees the items; the box hears each and frees its record.
    object_method(box, S("freepatcherview"), view);
    nox_test_console_clear();
    held().reset();
    lines = nox_test_console_take();
    // One line per listed row plus the root item. The seven rows child1, child2, child3, dots,
    // root, sub and inner give 8.
    EXPECT_EQ(lines_with(lines, "jdatatreetest: free called for").size(), got.size() + 1);
    EXPECT_EQ(lines_with(lines, "jdatatreetest: free called for inner").size(), 1u);
}

TEST_F(SampleBoxTest, BoxFreedBeforeItsViewLeavesTheViewSafe)
{
    scratch.write("child1", "x");
    DataTreeComponent *tree = show();
    ASSERT_NE(tree, nullptr);
    // The box listens to its patcher's boxes while it lives.
    ASSERT_NE(patcher->p_boxlisteners, nullptr);
    EXPECT_GE(linklist_objptr2index(patcher->p_boxlisteners, box), 0);
    object_free(box);
    EXPECT_LT(linklist_objptr2index(patcher->p_boxlisteners, box), 0);
    // Nulled so TearDown does not free the box a second time.
    box = nullptr;
    auto *child = dynamic_cast<DataTreeItemComponent *>(tree->getRootItem()->getSubItem(0));
    // Painting after the box is gone must not reach any of its callbacks.
    paint_row(child); // calls nothing of the freed box
    held().reset();
}

} // namespace datatree_test
