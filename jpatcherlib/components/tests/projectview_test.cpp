// The project view without a display: the sample data source's answers, the box's construction,
// messages and selection across rebuilds, and the rows painted into images (reference pictures
// in data/projectview/, probed pixels for the colours, faces and triangles).
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/fileformat.h"
#include "core/files/filekind.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/DataViewDrag.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/ProjectCategoryHeaderItem.h"
#include "jpatcherlib/components/ProjectItem.h"
#include "jpatcherlib/components/ProjectViewComponent.h"
#include "jpatcherlib/components/projectview.h"
#include "jpatcherlib/components/pv_fakedata.h"
#include "jpatcherlib/components/tests/holder_view.h"
#include "jpatcherlib/components/tests/lookandfeel_pictures.h"
#include "jpatcherlib/components/tests/projectview_test_model.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/projects/project.h"
#include "jpatcherlib/projects/project_internal.h"
#include "jpatcherlib/ui/jdrag.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace projectview_test {

using components_test::held;
using components_test::holder_new;
using pvtestmodel::Category;
using pvtestmodel::Model;

// Drives the projectview box and its ProjectViewComponent under a booted test kernel with
// NoxLookAndFeel as the default look and feel. Each test makes boxes through box_with_component,
// which passes the fixture's model pointer as the box's model attribute when one is set; otherwise
// the box builds its own pv_fakedata source. The component's tree of header and item rows is read
// back either by asking the model for the names of each row's category and index, or by painting
// rows into images and probing pixels. Whatever a test creates goes into the fixture's members so
// that TearDown frees it in a fixed order.
t_symbol *S(const char *s) { return gensym(s); }
// R packs a long into the void * argument slot that object_method takes, going through t_ptr_int
// so that negative values such as -1 survive; L unpacks a returned pointer the same way.
void *R(long n) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(n)); }
long L(void *p) { return static_cast<long>(reinterpret_cast<t_ptr_int>(p)); }

// ScratchFolderTest supplies root, make_root and write, which only the real project test uses.
class ProjectViewTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        // The kernel and patcher classes are booted before projectview_initclass so that the box
        // class can be registered against them.
        nox_test_boot_patcher();
        projectview_initclass();
        // The look and feel must be the default before any component is created, so that rows
        // paint with its colours and fonts.
        juce::LookAndFeel::setDefaultLookAndFeel(&laf);
        // Cached typefaces are dropped so that fonts are looked up again through the look and feel
        // just installed.
        juce::Typeface::clearTypefaceCache();
        // The console is emptied so that nox_test_console_take in a test sees only that test's
        // posts.
        nox_test_console_clear();
        patcher = nox_test_patcher_new();
        view = holder_new();
    }
    void TearDown() override
    {
        // The holder view's slot is emptied and the components taken from it are destroyed before
        // their boxes are freed; the model is freed last because the boxes refer to it.
        held().reset();
        owned.clear();
        for (t_object *b : boxes)
            object_free(b);
        object_free(view);
        object_free(patcher);
        if (model)
            object_free(model);
        // JUCE keeps only a pointer to the default look and feel, and laf dies with the fixture,
        // so the pointer is reset first.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        // The scratch folder exists only after make_root, so its cleanup runs only when root was
        // set.
        if (!root.empty())
            ScratchFolderTest::TearDown();
    }

    // A box (with the test model when there is one) and its component, 200 x 300.
    t_projectview *box_with_component(const char *attrs = "")
    {
        std::string text = attrs;
        // The model pointer travels as its integer value in the attribute text, so the box reads
        // its rows from this model and does not make a sample source.
        if (model)
            text += " @model " + std::to_string(reinterpret_cast<t_ptr_int>(model));
        auto *x = reinterpret_cast<t_projectview *>(nox_test_box_new(patcher, "projectview", text.c_str()));
        if (!x)
            return nullptr;
        // Recorded so that TearDown frees the box; b_ob is the box's object header.
        boxes.push_back(&x->box.b_ob);
        // newpatcherview hands the box's component to the holder view, from which held() yields
        // it.
        object_method(x, S("newpatcherview"), view);
        // Moving the component from the holder into owned keeps it alive until TearDown and makes
        // owned.back() the latest box's component.
        owned.emplace_back(held().release()); // the view's part: it owns what it is handed
        if (x->component)
            x->component->setSize(200, 300);
        return x;
    }
    static juce::Image picture(juce::Component *c)
    {
        // The tree makes its row components on the message loop after a change.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
        juce::Image image(juce::Image::ARGB, c->getWidth(), c->getHeight(), true);
        // A white fill under the component keeps transparent areas comparable with the reference
        // pictures.
        image.clear(image.getBounds(), juce::Colours::white);
        juce::Graphics g(image);
        c->paintEntireComponent(g, false);
        return image;
    }
    static juce::Image row(juce::TreeViewItem *item, int w = 200)
    {
        // Paints a single item straight through paintItem at its own height (22 by default), with
        // no tree layout and no message loop.
        const int h = item->getItemHeight();
        juce::Image image(juce::Image::ARGB, w, h, true);
        image.clear(image.getBounds(), juce::Colours::white);
        juce::Graphics g(image);
        item->paintItem(g, w, h);
        return image;
    }
    // The names of the rows in order, headers in capitals as the model gives them.
    static std::vector<std::string> rows(ProjectViewComponent *c, t_object *model)
    {
        std::vector<std::string> out;
        // Headers exist only for categories that have items, so header positions can differ from
        // the model's category indices.
        ProjectCategoryHeaderItem *root = c->getRoot();
        for (int i = 0; i < root->getNumSubItems(); i++) {
            auto *h = static_cast<ProjectCategoryHeaderItem *>(root->getSubItem(i));
            // The buffer is 256 characters, and the model writes the header name into it.
            char text[256] = "";
            object_method(model, S("getcategoryheadername"), h->getCategory(), text);
            out.push_back(text);
            for (int k = 0; k < h->getNumSubItems(); k++) {
                auto *it = static_cast<ProjectItem *>(h->getSubItem(k));
                t_symbol *name = nullptr, *kind = nullptr;
                long flags = 0;
                // Names are asked afresh of the model by category reference and index, so the
                // result reflects the model and not text cached in the rows; an item without a
                // name shows as "?".
                object_method(model, S("getitemincategory"), it->getCategory(), R(it->getIndex()), &name, &kind, &flags);
                out.push_back(std::string("  ") + (name ? name->name : "?"));
            }
        }
        return out;
    }
    ProjectItem *item(ProjectViewComponent *c, int header, int index)
    {
        // header counts only the headers shown; for example, with categories A, Empty and B,
        // header 1 is B.
        return static_cast<ProjectItem *>(c->getRoot()->getSubItem(header)->getSubItem(index));
    }

    NoxLookAndFeel laf;
    // Initialises JUCE's message manager for the fixture's lifetime, which picture's dispatch loop
    // needs.
    juce::ScopedJuceInitialiser_GUI gui;
    t_jpatcher *patcher = nullptr;
    t_object *view = nullptr;
    // Null unless a test sets it; when set, boxes use it and TearDown frees it.
    t_object *model = nullptr;
    std::vector<t_object *> boxes;
    // Components taken over from the holder view; clearing this destroys them.
    std::vector<std::unique_ptr<juce::Component>> owned;
};

// Makes the file kind of a suffix known when the test kernel does not know it yet.
void ensure_kind(const char *example, const char *kind, const char *suffix, const char *type)
{
    t_symbol *k = nullptr;
    // Returns early when the example name already resolves to the kind, so that a kind the kernel
    // knows is not registered twice; for example, "a.wav" must give audiofile.
    if (filekind_getname_fromfilename(example, 0, &k) == NOX_ERR_NONE && k == S(kind))
        return;
    // Registers the suffix with its file type, then the kind for that suffix and type.
    fileformat_add(S(suffix), S(type), 0, nullptr, nullptr);
    filekind_add(S(kind), S(suffix), S(type), S(kind));
}

// ---- the sample data source ----

TEST_F(ProjectViewTest, SampleSourceAnswersItsTables)
{
    t_object *fake = pv_fakedata_new(nullptr);
    ASSERT_NE(fake, nullptr);
    // The sample source has four categories.
    EXPECT_EQ(L(object_method(fake, S("getnumcategories"))), 4);
    void *cats[4];
    for (long i = 0; i < 4; i++)
        cats[i] = object_method(fake, S("getcategoryreference"), R(i));
    // Items with their flags: explicit 2, local 4 (never 5).
    struct Row {
        int category;
        long index;
        const char *name, *kind;
        long flags;
    } table[] = {
        {0, 0, "toplevel.noxpat", "patcher", 0},     {0, 1, "subpatcher1.noxpat", "patcher", 4},
        {0, 2, "utility.noxpat", "patcher", 2},      {1, 0, "scream.aiff", "audiofile", 2},
        {1, 1, "bball.mov", "moviefile", 0},         {2, 2, "argon.js", "javascript", 4},
        {2, 4, "shell.js", "javascript", 0},         {3, 2, "Preview Image", "imagefile", 0},
    };
    for (const Row &r : table) {
        t_symbol *name = nullptr, *kind = nullptr;
        // Starts at -1 so that an out-parameter left unwritten fails the comparison.
        long flags = -1;
        object_method(fake, S("getitemincategory"), cats[r.category], R(r.index), &name, &kind, &flags);
        ASSERT_TRUE(name && kind) << r.name;
        EXPECT_STREQ(name->name, r.name);
        EXPECT_STREQ(kind->name, r.kind) << r.name;
        EXPECT_EQ(flags, r.flags) << r.name;
    }
    // Item counts per category, matching the 15 items listed in the sample picture test.
    const long counts[] = {3, 4, 5, 3};
    const char *headers[] = {"PATCHERS", "MEDIA", "CODE", "SETTINGS"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(L(object_method(fake, S("getnumitemsforcategory"), cats[i])), counts[i]);
        // Seeded with "x" so that a call that writes nothing does not pass.
        char text[256] = "x";
        object_method(fake, S("getcategoryheadername"), cats[i], text);
        EXPECT_STREQ(text, headers[i]);
    }
    // The header icon call is expected to clear the buffer to the empty string.
    char icon[8] = "x";
    object_method(fake, S("getcategoryheadericon"), icon);
    EXPECT_STREQ(icon, "");
    // An unknown reference counts as the first category; one past the end is none.
    EXPECT_EQ(L(object_method(fake, S("getnumitemsforcategory"), R(12345))), 3);
    EXPECT_EQ(object_method(fake, S("getcategoryreference"), R(4)), nullptr);

    // Drag descriptions in the first three categories only, with the category's role.
    t_symbol *name = nullptr, *role = nullptr;
    // The role is the category's, not the item's kind: bball.mov has kind moviefile, but it lies
    // in MEDIA, whose role is audiofile.
    EXPECT_EQ(L(object_method(fake, S("getdragdescription"), cats[1], R(1), &name, &role)), 1);
    EXPECT_EQ(name, S("bball.mov"));
    EXPECT_EQ(role, S("audiofile"));
    // SETTINGS (category 3) gives no description and returns 0.
    EXPECT_EQ(L(object_method(fake, S("getdragdescription"), cats[3], R(0), &name, &role)), 0);

    // Menus: the revision entry follows the local flag, and is absent in the settings.
    struct MenuRow {
        int category;
        long index;
        std::vector<std::string> entries;
    } menus[] = {
        {0, 1, {"Open", "-", "Remove From Project", "Use Global Revision"}},
        {0, 0, {"Open", "-", "Remove From Project", "Create Local Revision"}},
        {3, 0, {"Open", "-", "Remove From Project"}},
    };
    // The last entry follows the local flag: subpatcher1.noxpat has flags 4 and is offered "Use
    // Global Revision", while toplevel.noxpat has flags 0 and is offered "Create Local Revision".
    for (const MenuRow &m : menus) {
        long count = 0;
        t_symbol **entries = nullptr;
        object_method(fake, S("getcontextualmenu"), cats[m.category], R(m.index), &count, &entries);
        ASSERT_NE(entries, nullptr);
        std::vector<std::string> got;
        for (long i = 0; i < count; i++)
            got.push_back(entries[i]->name);
        EXPECT_EQ(got, m.entries);
        // The source allocates the entries array, and the caller frees it.
        sysmem_freeptr(entries);
    }

    // Clicks post their lines; menu result 0 opens.
    object_method(fake, S("categoryitemclicked"), cats[1], R(2));
    object_method(fake, S("categoryitemdoubleclicked"), cats[2], R(0));
    // The arguments are category, index and menu result; item 2 of PATCHERS is utility.noxpat, so
    // result 0 opens it.
    object_method(fake, S("contextualmenuresult"), cats[0], R(2), R(0));
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"post: click on MEDIA item index 2", "post: double-click on CODE item index 0",
                                        "post: opening the item utility.noxpat"}));
    object_free(fake);
}

TEST_F(ProjectViewTest, SampleSourceMenuResultsChangeItemsAndRefreshItsBox)
{
    t_projectview *x = box_with_component();
    ASSERT_NE(x, nullptr);
    // ownsmodel is true because no model attribute was given, so the box made the sample source
    // itself.
    ASSERT_TRUE(x->ownsmodel);
    t_object *fake = x->model;
    void *patchers = object_method(fake, S("getcategoryreference"), R(0));
    // 3 toggles local and refreshes the box.
    object_method(fake, S("contextualmenuresult"), patchers, R(0), R(3));
    t_symbol *name = nullptr, *kind = nullptr;
    long flags = 0;
    object_method(fake, S("getitemincategory"), patchers, R(0), &name, &kind, &flags);
    EXPECT_EQ(flags, 4);
    // 2 removes the item; the box's rows follow at once.
    object_method(fake, S("contextualmenuresult"), patchers, R(0), R(2));
    // Removing item 0 leaves PATCHERS with 3 - 1 = 2 items, and the component shows 2 rows without
    // a refresh message, so the source updates its box itself.
    EXPECT_EQ(L(object_method(fake, S("getnumitemsforcategory"), patchers)), 2);
    EXPECT_EQ(x->component->getRoot()->getSubItem(0)->getNumSubItems(), 2);
}

TEST_F(ProjectViewTest, SampleSourceTakesFilesOfItsRoleAfterTheIndex)
{
    // The sample source decides by the file's kind, so both suffixes must be known to the test
    // kernel.
    ensure_kind("a.wav", "audiofile", ".wav", "WAVE");
    ensure_kind("a.js", "javascript", ".js", "TEXT");
    t_object *fake = pv_fakedata_new(nullptr);
    void *media = object_method(fake, S("getcategoryreference"), R(1));
    t_atom files[2];
    atom_setsym(files, S("/home/me/sounds/ding.wav"));
    atom_setsym(files + 1, S("/home/me/code/x.js"));
    // One file of another kind refuses the whole drop.
    EXPECT_EQ(L(object_method(fake, S("candropfiles"), media, R(0), R(2), files)), 0);
    EXPECT_EQ(L(object_method(fake, S("dropfiles"), media, R(0), R(2), files)), 0);
    // After the refused drop MEDIA still holds its 4 items.
    EXPECT_EQ(L(object_method(fake, S("getnumitemsforcategory"), media)), 4);
    // With a count of 1 only ding.wav is looked at, and its kind matches MEDIA's role.
    EXPECT_EQ(L(object_method(fake, S("candropfiles"), media, R(0), R(1), files)), 1);
    EXPECT_EQ(L(object_method(fake, S("dropfiles"), media, R(0), R(1), files)), 1);
    t_symbol *name = nullptr, *kind = nullptr;
    long flags = 0;
    // Dropped after index 0, the new file lands at index 1, in front of bball.mov.
    object_method(fake, S("getitemincategory"), media, R(1), &name, &kind, &flags);
    EXPECT_EQ(name, S("ding.wav"));
    EXPECT_EQ(flags, 2); // explicit, not local
    // On the root (no category, -1) the drop goes before the first item of the first category.
    atom_setsym(files, S("/tmp/first.js"));
    void *code = object_method(fake, S("getcategoryreference"), R(2));
    // files[0] is now first.js and the count is 1; the index -1 inserts it at position 0 of CODE,
    // ahead of manipulator.js.
    EXPECT_EQ(L(object_method(fake, S("dropfiles"), code, R(-1), R(1), files)), 1);
    object_method(fake, S("getitemincategory"), code, R(0), &name, &kind, &flags);
    EXPECT_EQ(name, S("first.js"));
    object_free(fake);
}

// ---- the box ----

TEST_F(ProjectViewTest, BoxConstructionDefaultsAndModel)
{
    // Without a dictionary no box is made.
    EXPECT_EQ(object_new_typed(_sym_box, S("projectview"), 0, nullptr), nullptr);
    t_projectview *x = box_with_component();
    ASSERT_NE(x, nullptr);
    t_rect r = {};
    // The box's patching_rect defaults to 200 by 200, separately from the 200 by 300 size the
    // helper gives the component.
    object_attr_get_rect(x, S("patching_rect"), &r);
    EXPECT_EQ(r.width, 200.);
    EXPECT_EQ(r.height, 200.);
    EXPECT_EQ(object_classname(x->model), S("pv_fakedata"));
    EXPECT_EQ(object_attr_getsym(x, S("dragrole")), S(""));
    EXPECT_EQ(object_method(x, S("getname")), S(""));
    object_method(x, S("setname"), S("thing"));
    EXPECT_EQ(object_method(x, S("getname")), S("thing"));
    // The component handed to the view is the one the box keeps in component, and its root is the
    // box's root.
    EXPECT_EQ(owned.back().get(), static_cast<juce::Component *>(x->component));
    EXPECT_EQ(x->root, x->component->getRoot());

    // A model given: no sample is made, and the rows are the model's.
    model = &pvtestmodel::model_new({{"A", {{"one", "", 2}}}, {"Empty", {}}})->ob;
    t_projectview *y = box_with_component();
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->model, model);
    // ownsmodel is false here, so freeing the model stays with the fixture.
    EXPECT_FALSE(y->ownsmodel);
    EXPECT_EQ(rows(y->component, model), (std::vector<std::string>{"A", "  one"}));
}

// A stand-in patcher view with the visible canvas rectangle as an attribute.
struct SizedView {
    // ob comes first so that a SizedView pointer works as an object pointer.
    t_object ob;
    // Holds x, y, width and height, in the order the method below copies them into a t_rect.
    double visible[4];
};

TEST_F(ProjectViewTest, TheBoxFollowsItsViewsVisibleCanvas)
{
    // The class is built and registered once per process through the static's initialiser, because
    // registering it again in each run of the test would repeat the class name.
    static t_noxclass *c = [] {
        using nox_kernel_internal::as_method;
        t_noxclass *k = class_new("pvtestsizedview", nullptr, nullptr, sizeof(SizedView), nullptr, 0);
        // A four-element float64 array attribute at the offset of visible, so that a notification
        // can name it as the modified attribute.
        class_addattr(k, attr_offset_array_new("visiblecanvasrect", _sym_float64, 4, 0, nullptr, nullptr, 0,
                                               static_cast<long>(offsetof(SizedView, visible))));
        class_addmethod(k, as_method(+[](SizedView *x, t_rect *r) -> void * {
                            *r = {x->visible[0], x->visible[1], x->visible[2], x->visible[3]};
                            return nullptr;
                        }),
                        "getvisiblecanvasrect", atomtype_private, 0);
        class_register(_sym_nobox, k);
        return k;
    }();
    auto *v = static_cast<SizedView *>(object_alloc(c));
    v->visible[0] = 30.;
    v->visible[1] = 40.;
    v->visible[2] = 350.;
    v->visible[3] = 260.;
    t_projectview *x = box_with_component();
    ASSERT_NE(x, nullptr);
    t_object *attr = object_attr_get(v, S("visiblecanvasrect"));
    ASSERT_NE(attr, nullptr);
    // Mimics the view telling the box that its visiblecanvasrect attribute changed.
    auto notify = [&] { object_method(x, S("notify"), S("pvtestsizedview"), _sym_attr_modified, v, attr); };
    // Not yet its view: nothing changes.
    notify();
    t_rect r = {};
    object_attr_get_rect(x, S("patching_rect"), &r);
    EXPECT_EQ(r.width, 200.);
    // patcherview_vis makes v the box's view; notifications from v count only after this.
    object_method(x, S("patcherview_vis"), v);
    EXPECT_EQ(x->patcherview, &v->ob);
    notify();
    object_attr_get_rect(x, S("patching_rect"), &r);
    // The box takes the view's visible width and height (350 by 260) but is placed at 0, 0, not at
    // 30, 40.
    EXPECT_EQ(r.x, 0.);
    EXPECT_EQ(r.y, 0.);
    EXPECT_EQ(r.width, 350.);
    EXPECT_EQ(r.height, 260.);
    object_method(x, S("patcherview_invis"), v);
    EXPECT_EQ(x->patcherview, nullptr);
    object_free(v);
}

TEST_F(ProjectViewTest, BoxFreedFirstLeavesItsComponentHarmless)
{
    model = &pvtestmodel::model_new({{"A", {{"one", "", 2}}}})->ob;
    t_projectview *x = box_with_component();
    ASSERT_NE(x, nullptr);
    // Emptied so that TearDown does not free x a second time.
    boxes.clear();
    object_free(x);
    // The view still owns the component: painting and rebuilding reach nothing of the box.
    auto *c = static_cast<ProjectViewComponent *>(owned.back().get());
    // After the box is freed the component has no model, so rebuilding gives a root with no
    // headers and painting reads nothing of the box.
    EXPECT_EQ(c->getModel(), nullptr);
    c->regenerateTree();
    picture(c);
    EXPECT_EQ(c->getRoot()->getNumSubItems(), 0);
}

TEST_F(ProjectViewTest, RefreshKeepsTheSelectedItemWhenItsRowMoves)
{
    t_projectview *x = box_with_component();
    ASSERT_NE(x, nullptr);
    ProjectViewComponent *c = x->component;
    void *media = object_method(x->model, S("getcategoryreference"), R(1));
    object_method(x, S("restoreselection"), media, R(2)); // dogbark.wav
    void *cat = nullptr;
    long index = -1;
    object_method(x, S("getselection"), &cat, &index);
    EXPECT_EQ(cat, media);
    EXPECT_EQ(index, 2);
    // Files dropped before it rebuild the rows: the selection follows its item.
    ensure_kind("a.wav", "audiofile", ".wav", "WAVE");
    // Index -1 inserts new.wav at position 0 of MEDIA, so scream, bball and dogbark move down one
    // and dogbark goes from 2 to 3.
    c->dropFiles(media, -1, juce::StringArray("/sounds/new.wav"));
    object_method(x, S("getselection"), &cat, &index);
    EXPECT_EQ(cat, media);
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(item(c, 1, 3)->isSelected());
    EXPECT_FALSE(item(c, 1, 2)->isSelected());
    // "refresh" with nothing changed keeps it where it is.
    object_method(x, S("refresh"));
    EXPECT_TRUE(item(c, 1, 3)->isSelected());
    // Selects row 1 through the tree itself; the true deselects the other rows.
    item(c, 1, 1)->setSelected(true, true);
    // restoreselection with an index < 0 or no category is ignored; deselect clears.
    object_method(x, S("restoreselection"), media, R(-1));
    object_method(x, S("restoreselection"), nullptr, R(0));
    EXPECT_TRUE(item(c, 1, 1)->isSelected());
    object_method(x, S("deselect"));
    // Seeded with 77 so that an out-parameter getselection leaves untouched can be seen.
    cat = R(77);
    object_method(x, S("getselection"), &cat, &index);
    EXPECT_EQ(cat, R(77)); // unchanged when nothing is selected
}

TEST_F(ProjectViewTest, RebuildAsksTheModelToCacheAndRestoreTheSelection)
{
    // Categories A (two items), Empty (none) and B (one item), so the headers shown are A at 0 and
    // B at 1.
    auto *m = pvtestmodel::model_new({{"A", {{"one", "", 2}, {"two", "", 2}}}, {"Empty", {}}, {"B", {{"three", "", 2}}}});
    model = &m->ob;
    t_projectview *x = box_with_component();
    ASSERT_NE(x, nullptr);
    // Empty categories get no header.
    EXPECT_EQ(rows(x->component, model), (std::vector<std::string>{"A", "  one", "  two", "B", "  three"}));
    // told logs, as text, each message the test model receives.
    m->told->clear();
    object_method(x, S("refresh"));
    EXPECT_TRUE(pvtestmodel::told_with(m, "regenerate").empty()); // nothing selected
    item(x->component, 1, 0)->setSelected(true, true);
    // The model is told the category's name and the item index.
    EXPECT_EQ(pvtestmodel::told_with(m, "categoryitemselected"), std::vector<std::string>{"categoryitemselected B 0"});
    m->told->clear();
    object_method(x, S("refresh"));
    // With a selection, a rebuild caches it in the model before it rebuilds and asks the model to
    // restore it afterwards.
    EXPECT_EQ(pvtestmodel::told_with(m, "regenerate"),
              (std::vector<std::string>{"regenerate_cacheselection B 0", "regenerate_restoreselection"}));
    // Deselecting tells the model "none and 0"; a header tells its own selection.
    item(x->component, 0, 1)->setSelected(true, true);
    m->told->clear();
    x->component->getRoot()->getSubItem(0)->setSelected(true, true);
    // Selecting the header first deselects the item, reported as "-" (no category) with index 0,
    // and then reports the header.
    EXPECT_EQ(*m->told, (std::vector<std::string>{"categoryitemselected - 0", "headeritemselected A"}));
}

TEST_F(ProjectViewTest, BoxesDroppedOnAnItemKeepTheSelectionThroughTheModel)
{
    // Registers the drag class that the box's drag description relies on.
    jdrag_initclass();
    auto *m = pvtestmodel::model_new({{"A", {{"one", "", 2}}}, {"B", {{"two", "", 2}}}});
    model = &m->ob;
    t_projectview *x = box_with_component();
    ASSERT_NE(x, nullptr);
    ProjectViewComponent *c = x->component;
    const juce::var description = dataview_drag_description(&x->box.b_ob);
    ASSERT_TRUE(description.isString());
    void *a = item(c, 0, 0)->getCategory();
    item(c, 1, 0)->setSelected(true, true);
    m->told->clear();
    EXPECT_TRUE(c->acceptsDrag(a, 0, description));
    // Only one acceptsdrag appears in the log below, so a value that is not a drag description is
    // refused without asking the model.
    EXPECT_FALSE(c->acceptsDrag(a, 0, juce::var("not a drag")));
    c->dropDrag(a, 0, description, true);
    // The drop on an item runs in this order: ask the model, cache the selection, deselect,
    // deliver the drop, restore.
    EXPECT_EQ(*m->told, (std::vector<std::string>{"acceptsdrag A 0", "regenerate_cacheselection B 0",
                                                  "categoryitemselected - 0", "dragdrop A 0",
                                                  "regenerate_restoreselection"}));
    // On the root: no category, -1, and the selection is left alone.
    item(c, 1, 0)->setSelected(true, true);
    m->told->clear();
    // With dropanswer at 0 and the last argument false, only the drop itself reaches the model,
    // and the selected row stays selected.
    m->dropanswer = 0;
    c->dropDrag(nullptr, -1, description, false);
    EXPECT_EQ(*m->told, std::vector<std::string>{"dragdrop - -1"});
    EXPECT_TRUE(item(c, 1, 0)->isSelected());
}

TEST_F(ProjectViewTest, SizeSetsTheItemRowHeightOfEveryView)
{
    t_projectview *x = box_with_component();
    t_projectview *y = box_with_component();
    ASSERT_TRUE(x && y);
    // Item rows start at 22 pixels high.
    EXPECT_EQ(item(x->component, 0, 0)->getItemHeight(), 22);
    // 30.4 becomes a whole 30 pixels, and the other box's rows change too.
    object_method_float(x, S("size"), 30.4, nullptr);
    EXPECT_EQ(item(x->component, 0, 0)->getItemHeight(), 30);
    EXPECT_EQ(item(y->component, 0, 0)->getItemHeight(), 30);
    // Only item rows take the new height; headers stay at 22.
    EXPECT_EQ(x->component->getRoot()->getSubItem(0)->getItemHeight(), 22); // headers keep theirs
    EXPECT_EQ(row(item(y->component, 0, 0)).getHeight(), 30);
    object_method_float(x, S("size"), 22., nullptr);
    EXPECT_EQ(item(y->component, 0, 0)->getItemHeight(), 22);
}

// ---- painting ----

TEST_F(ProjectViewTest, PicturesOfAnEmptyModelAndTheSample)
{
    // Two categories with no items give no headers, so the empty view with its "+" is painted.
    model = &pvtestmodel::model_new({{"A", {}}, {"B", {}}})->ob;
    t_projectview *empty = box_with_component();
    ASSERT_NE(empty, nullptr);
    const juce::Image plus = picture(empty->component);
    expect_data_picture(plus, "projectview", "empty");
    // The "+" is grey 130 in the middle.
    bool grey = false;
    // The search covers x 80 to 129 and y 100 to 199 of the 200 by 300 picture, around its middle.
    for (int y = 100; y < 200 && !grey; y++)
        for (int x = 80; x < 130 && !grey; x++)
            grey = plus.getPixelAt(x, y) == juce::Colour(130, 130, 130);
    EXPECT_TRUE(grey);

    // Freed and reset to null so that the next box makes its own sample source and TearDown does
    // not free the model twice.
    object_free(model);
    model = nullptr;
    t_projectview *sample = box_with_component();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(rows(sample->component, sample->model),
              (std::vector<std::string>{"PATCHERS", "  toplevel.noxpat", "  subpatcher1.noxpat", "  utility.noxpat",
                                        "MEDIA", "  scream.aiff", "  bball.mov", "  dogbark.wav", "  sweater.png",
                                        "CODE", "  manipulator.js", "  celery.js", "  argon.js", "  grub.js",
                                        "  shell.js", "SETTINGS", "  Open Actions", "  Search Paths", "  Preview Image"}));
    // The sample has 4 headers and 15 items, 19 rows of 22 pixels or 418 in all, which fits in
    // 420.
    sample->component->setSize(200, 420);
    expect_data_picture(picture(sample->component), "projectview", "sample");
}

// The colour of the darkest pixel of a column range (the text's), and the first column with ink.
struct Ink {
    juce::Colour colour;
    int firstX = -1;
};
Ink ink_of(const juce::Image &image, juce::Colour background)
{
    Ink ink;
    int best = 0;
    // Columns are scanned in the outer loop, so firstX is the leftmost column holding a pixel more
    // than 60 away from the background.
    for (int x = 0; x < image.getWidth(); x++)
        for (int y = 0; y < image.getHeight(); y++) {
            const juce::Colour c = image.getPixelAt(x, y);
            // The distance is the sum of the absolute channel differences, so black on white gives
            // 255 * 3 = 765.
            const int d = std::abs(c.getRed() - background.getRed()) + std::abs(c.getGreen() - background.getGreen()) +
                          std::abs(c.getBlue() - background.getBlue());
            if (d > 60 && ink.firstX < 0)
                ink.firstX = x;
            if (d > best) {
                best = d;
                ink.colour = c;
            }
        }
    return ink;
}

TEST_F(ProjectViewTest, ItemRowsPaintFlagsAsColoursAndFaces)
{
    // Flag constants; for example, "plain" is E | Lo.
    const long E = ProjectItem::Explicit, T = ProjectItem::TopLevel, Lo = ProjectItem::Local;
    auto *m = pvtestmodel::model_new({{"A",
                                       {{"plain", "", E | Lo},
                                        {"missing", "", E | Lo | ProjectItem::Missing},
                                        {"changed", "", E | Lo | ProjectItem::Changed},
                                        {"marked", "", E | Lo | ProjectItem::Marked},
                                        {"implicit", "", Lo},
                                        {"top", "", E | Lo | T},
                                        {"global", "", E}}}});
    model = &m->ob;
    t_projectview *x = box_with_component();
    ASSERT_NE(x, nullptr);
    ProjectViewComponent *c = x->component;
    // Row 0 is painted on the even colour and row 1 on white, as the first two cases show;
    // selected rows use the blue.
    const juce::Colour even(243, 246, 249), selected(70, 136, 197);
    struct Case {
        int index;
        bool select;
        juce::Colour background, text;
    } cases[] = {
        {0, false, even, juce::Colours::black},
        {1, false, juce::Colours::white, juce::Colours::red},
        {2, false, even, juce::Colours::green},
        {2, true, selected, juce::Colours::yellow},
        {0, true, selected, juce::Colours::white},
    };
    for (const Case &k : cases) {
        ProjectItem *it = item(c, 0, k.index);
        it->setSelected(k.select, true);
        const juce::Image image = row(it);
        // Column 199 at y = 1 lies past any text, so it shows the bare background.
        EXPECT_EQ(image.getPixelAt(199, 1), k.background) << k.index;
        // Clipped to columns 0 to 198, which keeps the probed background column out of the ink
        // search.
        const Ink ink = ink_of(image.getClippedImage({0, 0, 199, image.getHeight()}), k.background);
        EXPECT_EQ(ink.colour, k.text) << k.index << " " << ink.colour.toDisplayString(false);
        // The text must start within two pixels of kTextX.
        EXPECT_GE(ink.firstX, ProjectItem::kTextX) << k.index;
        EXPECT_LE(ink.firstX, ProjectItem::kTextX + 2) << k.index;
        it->setSelected(false, true);
    }
    // A marked row has a dark red frame two pixels wide.
    const juce::Image marked = row(item(c, 0, 3));
    // The points checked are the top-left two pixels deep, the right edge, and the bottom two rows
    // (20 and 21) of the 22-high row; row 2 is already inside the frame.
    for (const juce::Point<int> p : {juce::Point<int>(0, 0), {1, 1}, {199, 10}, {100, 21}, {100, 20}})
        EXPECT_EQ(marked.getPixelAt(p.x, p.y), juce::Colours::darkred) << p.x << "," << p.y;
    EXPECT_NE(marked.getPixelAt(100, 2), juce::Colours::darkred);
    // Not explicit: " (implicit)" at 0.7, so the text is lighter than black and wider.
    const Ink implicit = ink_of(row(item(c, 0, 4)), juce::Colours::white);
    // Black text would have a red channel near 0, so a value above 30 means the implicit row's
    // text is faded.
    EXPECT_GT(implicit.colour.getRed(), 30);
    // Faces: bold when top-level, italic when not local, 13 high.
    struct Face {
        long flags;
        bool bold, italic;
    } faces[] = {{E | Lo, false, false}, {E | Lo | T, true, false}, {E, false, true}, {T, true, true}};
    for (const Face &f : faces) {
        const juce::Font font = ProjectItem::fontFor(f.flags);
        EXPECT_EQ(font.isBold(), f.bold) << f.flags;
        EXPECT_EQ(font.isItalic(), f.italic) << f.flags;
    }
    // Bold shows: the same text covers more pixels.
    auto inkCount = [&](long flags) {
        (*m->categories)[0].items[0].flags = flags;
        const juce::Image image = row(item(c, 0, 0));
        int n = 0;
        for (int y = 0; y < image.getHeight(); y++)
            for (int xx = 0; xx < image.getWidth(); xx++)
                n += image.getPixelAt(xx, y).getBrightness() < 0.5f;
        return n;
    };
    // The bold face must darken more than 1.15 times as many pixels as the plain one.
    EXPECT_GT(inkCount(E | Lo | T), inkCount(E | Lo) * 1.15);
}

TEST_F(ProjectViewTest, HeaderTrianglesAtTheirPointsWhiteWhenSelected)
{
    model = &pvtestmodel::model_new({{"A", {{"one", "", 2}}}})->ob;
    t_projectview *x = box_with_component();
    ASSERT_NE(x, nullptr);
    // Header 0 is A, the only header.
    auto *header = static_cast<ProjectCategoryHeaderItem *>(x->component->getRoot()->getSubItem(0));
    // Open: points (9, 7), (13.5, 15), (18, 7) for a 22-high row; closed: (10, 6.5), (17, 11), (10, 15.5).
    struct Case {
        bool open, select;
        juce::Point<int> inside, outside;
        juce::Colour colour;
    } cases[] = {
        {true, false, {13, 9}, {13, 17}, juce::Colour(128, 128, 128)},
        {true, true, {13, 9}, {13, 17}, juce::Colours::white},
        {false, false, {12, 11}, {19, 11}, juce::Colour(128, 128, 128)},
        {false, true, {12, 11}, {19, 11}, juce::Colours::white},
    };
    for (const Case &k : cases) {
        header->setOpen(k.open);
        header->setSelected(k.select, true);
        const juce::Image image = row(header);
        EXPECT_EQ(image.getPixelAt(k.inside.x, k.inside.y), k.colour) << k.open << k.select;
        EXPECT_NE(image.getPixelAt(k.outside.x, k.outside.y), k.colour) << k.open << k.select;
    }
}

// ---- a real project ----

TEST_F(ProjectViewTest, ARealProjectListsItsCategoriesAndItemsImplicitOnesMarked)
{
    project_init();
    // Creates the scratch folder from the template name and sets root.
    ASSERT_TRUE(make_root("/tmp/nox-projectview-XXXXXX"));
    for (const char *d : {"Song", "Song/patchers", "Song/data"})
        mkdir((root + "/" + d).c_str(), 0755);
    // The patcher lists tab.txt as a TEXT dependency, so the project takes it in as an implicit
    // item.
    write("Song/patchers/top.noxpat", R"({"patcher":{"boxes":[],"lines":[],"dependency_cache":[)"
                                      R"({"name":"tab.txt","type":"TEXT"}]}})");
    write("Song/data/tab.txt", "x");
    short song = 0, patchers = 0;
    char name[MAX_FILENAME_CHARS] = "";
    // Converts the folders into path ids for project_load and add.
    ASSERT_EQ(path_frompathname((root + "/Song").c_str(), &song, name), 0);
    ASSERT_EQ(path_frompathname((root + "/Song/patchers").c_str(), &patchers, name), 0);
    t_project *p = project_load("Song.noxproj", song);
    ASSERT_NE(p, nullptr);
    // Adds top.noxpat explicitly; 0 means success.
    ASSERT_EQ(L(object_method(p, S("add"), S("top.noxpat"), R(patchers))), 0);
    // The project itself serves as the box's model.
    model = reinterpret_cast<t_object *>(p);
    t_projectview *x = box_with_component();
    ASSERT_NE(x, nullptr);
    // With viewbox set, the project's refresh reaches this box.
    p->viewbox = &x->box.b_ob;
    // Header names are the project's own, not in capitals.
    EXPECT_EQ(rows(x->component, model), (std::vector<std::string>{"Patchers", "  top.noxpat", "Data", "  tab.txt"}));
    auto flags_of = [&](int header, int index) {
        ProjectItem *it = item(x->component, header, index);
        t_symbol *n = nullptr, *k = nullptr;
        long flags = 0;
        object_method(model, S("getitemincategory"), it->getCategory(), R(it->getIndex()), &n, &k, &flags);
        return flags;
    };
    EXPECT_TRUE(flags_of(0, 0) & ProjectItem::Explicit);
    EXPECT_TRUE(flags_of(0, 0) & ProjectItem::TopLevel);
    EXPECT_FALSE(flags_of(1, 0) & ProjectItem::Explicit) << "the dependency is implicit";
    // Painted faded: the implicit row's text is lighter than the explicit one's.
    const juce::Colour even(243, 246, 249);
    // The implicit row's red channel must exceed the explicit row's by more than 30.
    EXPECT_GT(ink_of(row(item(x->component, 1, 0)), even).colour.getRed(),
              ink_of(row(item(x->component, 0, 0)), even).colour.getRed() + 30);
    // The tooltip is the item's full path; the selection survives the project's refresh.
    EXPECT_EQ(item(x->component, 1, 0)->getTooltip(), juce::String(root + "/Song/data/tab.txt"));
    item(x->component, 1, 0)->setSelected(true, true);
    object_method(x, S("refresh"));
    EXPECT_TRUE(item(x->component, 1, 0)->isSelected());
    // Cleaned up here in this order: unhook the box, destroy the components, free the boxes, and
    // clear model so that TearDown does not free the project twice, then free the project itself.
    p->viewbox = nullptr;
    owned.clear();
    for (t_object *b : boxes)
        object_free(b);
    boxes.clear();
    model = nullptr;
    object_free(p);
}

} // namespace projectview_test
