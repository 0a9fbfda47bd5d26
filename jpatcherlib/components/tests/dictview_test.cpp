// The dictionary view headless: the tree built from a dictionary (leaves, branches, arrays holding
// objects, unknown values), following a named dictionary and its changes, and the rows' painting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_named.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/DictionaryViewComponent.h"
#include "jpatcherlib/components/jdictview.h"
#include "jpatcherlib/components/tests/holder_view.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace dictview_test {

// Interns the C string as a symbol with gensym, so message names and dictionary keys can be
// written as plain literals.
t_symbol *S(const char *s) { return gensym(s); }

// The rows below an item, depth first: branches by label, leaves as "label: value".
void dump(juce::TreeViewItem *it, int depth, std::vector<std::string> &out)
{
    // Each sub-item adds its own row and is then walked at depth + 1, so a branch's children
    // follow it before its next sibling; an item that is neither a BranchItem nor a LeafItem still
    // adds a row holding only its indentation.
    for (int i = 0; i < it->getNumSubItems(); i++) {
        juce::TreeViewItem *sub = it->getSubItem(i);
        // Two spaces per level: depth 2 gives a four-space prefix, as in "    z: 0".
        std::string row(static_cast<size_t>(depth) * 2, ' ');
        if (auto *b = dynamic_cast<BranchItem *>(sub))
            row += b->label.toStdString();
        else if (auto *l = dynamic_cast<LeafItem *>(sub))
            row += l->label.toStdString() + ": " + l->valueText().toStdString();
        out.push_back(row);
        dump(sub, depth + 1, out);
    }
}

std::vector<std::string> rows(DictionaryViewComponent *c)
{
    std::vector<std::string> out;
    // Starts below the component's root at depth 0, so the root adds no row and its children are
    // not indented.
    dump(c->root.get(), 0, out);
    return out;
}

using components_test::held;
using components_test::holder_new;

t_dictionary *parse(const char *json)
{
    // d starts null, so a call that sets nothing returns null, which the tests check; the error
    // text is not read.
    t_dictionary *d = nullptr;
    char error[256] = "";
    dictobj_dictionaryfromstring(&d, json, 1, error);
    return d;
}

class DictViewTest : public ::testing::Test {
protected:
    // Boots the kernel, registers the view classes, then makes a patcher, a holder view and a
    // dict.view box; "newpatcherview" puts the box's component into the holder, where held() reads
    // it back.
    void SetUp() override
    {
        nox_test_boot_patcher();
        dictionaryview_initclass();
        patcher = nox_test_patcher_new();
        view = holder_new();
        box = reinterpret_cast<t_object *>(nox_test_box_new(patcher, "dict.view", ""));
        ASSERT_NE(box, nullptr);
        object_method(box, S("newpatcherview"), view);
        component = dynamic_cast<DictionaryViewComponent *>(held().get());
        ASSERT_NE(component, nullptr);
        // Cleared so console checks see only what the test itself caused.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // box is null only when SetUp stopped at its assertion, and TearDown still runs then.
        if (box)
            object_method(box, S("freepatcherview"), view);
        // The box lets go of its view and the held component is dropped before the box, view and
        // patcher are freed.
        held().reset();
        if (box)
            object_free(box);
        object_free(view);
        object_free(patcher);
        // Every dictionary registered through named_dictionary is unregistered before it is freed.
        for (t_dictionary *d : named) {
            dictobj_unregister(d);
            object_free(d);
        }
    }

    t_dictionary *named_dictionary(const char *name, const char *json)
    {
        // The dictionary is registered under the name and remembered, so TearDown can unregister
        // and free it.
        t_dictionary *d = parse(json);
        t_symbol *s = S(name);
        dictobj_register(d, &s);
        named.push_back(d);
        return d;
    }

    // Declared first, so it is built before and destroyed after every other member.
    juce::ScopedJuceInitialiser_GUI gui;
    t_jpatcher *patcher = nullptr;
    t_object *view = nullptr;
    t_object *box = nullptr;
    DictionaryViewComponent *component = nullptr;
    std::vector<t_dictionary *> named;
};

TEST_F(DictViewTest, ValuesBecomeLeavesAndNestedDictionariesBranches)
{
    // Scalars become "label: value", a list joins with spaces, an empty array leaves an empty
    // value, and "sub" becomes a branch. An array holding a dictionary becomes the branch "mixed
    // (2)". Its elements are labelled by position from 1: the dictionary is the branch "1" and the
    // scalar is the leaf "2: 7". Rows keep the dictionary's order.
    t_dictionary *d = parse("{\"name\":\"x\",\"n\":3,\"f\":0.5,\"list\":[1,2,3],\"empty\":[],"
                            "\"sub\":{\"inner\":\"y\",\"deeper\":{\"z\":0}},"
                            "\"mixed\":[{\"a\":1},7]}");
    ASSERT_NE(d, nullptr);
    object_method(box, S("setdictionary"), d);
    std::vector<std::string> expected = {"name: x",     "n: 3",       "f: 0.5",    "list: 1 2 3", "empty: ",
                                         "sub",         "  inner: y", "  deeper",  "    z: 0",    "mixed (2)",
                                         "  1",         "    a: 1",   "  2: 7"};
    EXPECT_EQ(rows(component), expected);
    // The view is released before the dictionary it was given is freed.
    object_method(box, S("freepatcherview"), view);
    held().reset();
    object_free(d);
}

TEST_F(DictViewTest, ArrayElementsThatAreObjects)
{
    t_dictionary *d = dictionary_new();
    t_dictionary *holder = dictionary_new();
    t_atom atoms[5];
    // The five elements are a string object, a null object, an empty dictionary, an empty atom
    // array and a long; the branch is labelled with their count, 5.
    atom_setobj(atoms, string_new("some text"));
    atom_setobj(atoms + 1, nullptr);
    atom_setobj(atoms + 2, holder);
    atom_setobj(atoms + 3, atomarray_new(0, nullptr));
    atom_setlong(atoms + 4, 5);
    dictionary_appendatoms(d, S("objs"), 5, atoms);
    object_method(box, S("setdictionary"), d);
    std::vector<std::string> got = rows(component);
    // Six rows: the branch and its five elements. The empty dictionary "3" is a branch with no
    // children, and the empty atom array is a leaf with an empty value.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], "objs (5)");
    EXPECT_EQ(got[1], "  1: \"some text\""); // the kernel quotes a symbol holding a blank
    EXPECT_EQ(got[2], "  2: <empty>");
    EXPECT_EQ(got[3], "  3");
    EXPECT_EQ(got[4], "  4: ");
    EXPECT_EQ(got[5], "  5: 5");
    object_free(d);
}

TEST_F(DictViewTest, UnknownObjectValueWarnsAndIsLeftOut)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, S("before"), 1);
    // A holder view is not a kind the tree knows, so it gets no row; the warning names its class,
    // and "before" is still shown.
    dictionary_appendobject(d, S("odd"), static_cast<t_object *>(holder_new()));
    object_method(box, S("setdictionary"), d);
    EXPECT_EQ(rows(component), std::vector<std::string>{"before: 1"});
    EXPECT_TRUE(nox_test_console_contains("unknown dictionary element type testholderview"));
    object_free(d);
}

TEST_F(DictViewTest, LongValuesAreCutOnACharacterBoundary)
{
    // 510 + 4 = 514 bytes. The expected value is the 510 'a' bytes alone, so the cut drops both
    // whole characters rather than keeping the first byte of "é".
    std::string text(510, 'a');
    text += "\xc3\xa9\xc3\xa9"; // two 2-byte characters; the first would end at byte 512
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, S("k"), S(text.c_str()));
    object_method(box, S("setdictionary"), d);
    auto *leaf = dynamic_cast<LeafItem *>(component->root->getSubItem(0));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->valueText().toStdString(), std::string(510, 'a'));
    object_free(d);
}

TEST_F(DictViewTest, UnknownNameKeepsTheTreeAndBangWithoutNameReportsEmptyName)
{
    // No name has been set, so the message ends with an empty name.
    object_method(box, S("bang"));
    EXPECT_TRUE(nox_test_console_contains("no dictionary named "));
    named_dictionary("dvfirst", "{\"a\":1}");
    object_method(box, S("dictionary"), S("dvfirst"));
    EXPECT_EQ(rows(component), std::vector<std::string>{"a: 1"});
    // Cleared so the next check sees only the "foo" report.
    nox_test_console_clear();
    object_method(box, S("dictionary"), S("foo"));
    EXPECT_TRUE(nox_test_console_contains("no dictionary named foo"));
    EXPECT_EQ(rows(component), std::vector<std::string>{"a: 1"});
}

TEST_F(DictViewTest, ChangesOfTheFollowedDictionaryOnlyRebuild)
{
    t_dictionary *first = named_dictionary("dvone", "{\"a\":1}");
    t_dictionary *second = named_dictionary("dvtwo", "{\"b\":2}");
    object_method(box, S("dictionary"), S("dvone"));
    // A 40-pixel height with the 11 rows added below makes the tree scroll, so the scroll reset
    // after the rebuild can be seen.
    component->setSize(200, 40);
    dictionary_appendlong(first, S("c"), 3);
    for (int i = 0; i < 10; i++)
        dictionary_appendlong(first, S(("k" + std::to_string(i)).c_str()), i);
    component->tree->getViewport()->setViewPosition(0, 60);
    // The notification rebuilds the tree in the dictionary's order: "a", then "c", then the "k"
    // keys. It also puts the view back at the top.
    object_notify(first, _sym_modified, nullptr);
    std::vector<std::string> got = rows(component);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[1], "c: 3");
    EXPECT_EQ(component->tree->getViewport()->getViewPositionY(), 0);

    // After switching, the first one's changes no longer rebuild the tree.
    object_method(box, S("dictionary"), S("dvtwo"));
    // The marker is added by hand and has no children; it survives only as long as nothing
    // rebuilds the tree.
    component->root->addSubItem(new BranchItem("marker"));
    object_notify(first, _sym_modified, nullptr);
    // Notifying the first dictionary changes nothing, so the marker is still shown.
    EXPECT_EQ(rows(component), (std::vector<std::string>{"b: 2", "marker"}));
    object_notify(second, _sym_modified, nullptr);
    // Notifying the followed dictionary rebuilds the tree and drops the marker.
    EXPECT_EQ(rows(component), std::vector<std::string>{"b: 2"});
}

// Rows: odd rows in (243, 246, 250), even rows white; the triangle's vertices open and closed.
TEST_F(DictViewTest, RowStripesAndDisclosureTriangle)
{
    t_dictionary *d = parse("{\"a\":1,\"b\":2,\"sub\":{\"c\":3}}");
    object_method(box, S("setdictionary"), d);
    auto paint = [](auto &&fn) {
        // The image is filled red first, so any pixel an item leaves unpainted is neither white,
        // the stripe colour nor the triangle fill.
        juce::Image image(juce::Image::ARGB, 60, 20, true);
        image.clear(image.getBounds(), juce::Colours::red);
        juce::Graphics g(image);
        fn(g);
        return image;
    };
    juce::TreeViewItem *a = component->root->getSubItem(0);
    juce::TreeViewItem *b = component->root->getSubItem(1);
    auto *sub = dynamic_cast<BranchItem *>(component->root->getSubItem(2));
    ASSERT_NE(sub, nullptr);
    // Row 0, "a", is even and white; row 1, "b", is odd and striped. Pixel (55, 2) lies past any
    // text.
    EXPECT_EQ(paint([&](juce::Graphics &g) { a->paintItem(g, 60, 20); }).getPixelAt(55, 2), juce::Colours::white);
    EXPECT_EQ(paint([&](juce::Graphics &g) { b->paintItem(g, 60, 20); }).getPixelAt(55, 2),
              juce::Colour(243, 246, 250));

    // Each EXPECT_NE only checks that the pixel is not this fill colour.
    const juce::Colour fill(60, 60, 60);
    juce::Image open = paint([&](juce::Graphics &g) { sub->paintOpenCloseButton(g, {0, 0, 24, 20}, {}, false); });
    EXPECT_EQ(open.getPixelAt(13, 8), fill);      // just inside the top edge, centred
    EXPECT_NE(open.getPixelAt(13, 15), fill);     // below the tip at (13.5, 14)
    EXPECT_NE(open.getPixelAt(10, 12), fill);     // left of the sloping side
    // Closed, the triangle points right instead of down.
    sub->setOpen(false);
    juce::Image closed = paint([&](juce::Graphics &g) { sub->paintOpenCloseButton(g, {0, 0, 24, 20}, {}, false); });
    EXPECT_EQ(closed.getPixelAt(11, 10), fill);   // near the left edge at x 10
    EXPECT_NE(closed.getPixelAt(17, 10), fill);   // beyond the tip at (17, 10)
    EXPECT_NE(closed.getPixelAt(11, 4), fill);    // above the top corner (10, 5.5)
    object_free(d);
}

} // namespace dictview_test
