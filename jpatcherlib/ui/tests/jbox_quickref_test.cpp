// The box quick reference without a display: the entries of an object (types, values, read-only,
// hidden, enumerations, argument types), the menu built for an object box (sections, disabled and
// frozen entries, actions) read through the menu chooser, the controls made from entries (one
// undoable step each, connected, edited or selected), colour swatches, the entry-list limit and
// the all-objects menu's ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/formats/boxtext.h"
#include "core/shell/jclue.h"
#include "internals/message.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/ui/jbox_quickref.h"
#include "jpatcherlib/ui/tests/jbox_quickref_fixture.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace jbox_quickref_test {

using qrtest::box_text;
using qrtest::Control;
using qrtest::qrtest_boot;
using qrtest::qrtest_patcher;
using qrtest::S;
using qrtest::SpyView;

namespace {

// ---- the chooser: reads the built menu, answers a chosen id ----
struct Item {
    int id;
    std::string text;
    bool header;
    bool enabled;
    // True when the item has a colour other than the default juce::Colour; the menu colours frozen
    // attributes this way.
    bool coloured;
    juce::Colour colour;
    // True when the item carries an image, such as a colour swatch.
    bool image;
};
// Flattened items of the last menu the chooser saw; they are cleared at each call.
std::vector<Item> s_items;
int s_choose = 0;                   // the id to answer
std::string s_choosetext;           // or the id of the item with this text
// Installed in SetUp in place of showing the menu. It walks every item, submenus included, and
// answers s_choose unless an item's text equals s_choosetext. When several match, the last one
// wins.
int chooser(t_jpopupmenu *menu, juce::Rectangle<int>, int)
{
    s_items.clear();
    int chosen = s_choose;
    jpopupmenu_complete(menu); // the items as they would be shown
    for (juce::PopupMenu::MenuItemIterator it(*jpopupmenu_getjucemenu(menu), true); it.next();) {
        const auto &item = it.getItem();
        s_items.push_back({item.itemID, item.text.toStdString(), item.isSectionHeader, item.isEnabled,
                           item.colour != juce::Colour(), item.colour, item.image != nullptr});
        if (!s_choosetext.empty() && item.text.toStdString() == s_choosetext)
            chosen = item.itemID;
    }
    return chosen;
}

// The item texts in menu order; tests compare whole menus with these.
std::vector<std::string> texts()
{
    std::vector<std::string> out;
    for (const Item &i : s_items)
        out.push_back(i.text);
    return out;
}

// The first item whose text starts with the prefix; for example "    six" matches "    six [float
// array[6]] ...".
const Item *find_item(const std::string &prefix)
{
    for (const Item &i : s_items)
        if (i.text.rfind(prefix, 0) == 0)
            return &i;
    return nullptr;
}

// Entries of an object for a flag word.
std::vector<std::string> entries_of(t_object *x, long flags, long start = 0)
{
    // Eight spare slots beyond the limit, all null. The call advances n from start, and only the
    // entries from start to n are returned.
    std::vector<t_symbol *> e(JBOX_QUICKREF_MAXENTRIES + 8, nullptr);
    std::vector<t_jsurface *> icons(JBOX_QUICKREF_MAXENTRIES + 8, nullptr);
    long n = start;
    object_obex_quickref_extended(x, flags, &n, e.data(), icons.data());
    std::vector<std::string> out;
    // A null entry appears as "<null>", so a gap in the list shows up in a failure message.
    for (long i = start; i < n; i++)
        out.push_back(e[i] ? e[i]->name : "<null>");
    // Releases the icons the call made, so tests do not keep swatches.
    jbox_quickref_freeicons(n, icons.data());
    return out;
}

bool has(const std::vector<std::string> &v, const std::string &s) { return std::find(v.begin(), v.end(), s) != v.end(); }

class QuickRef : public ::testing::Test {
protected:
    t_jpatcher *p = nullptr;
    t_jpatchercontroller *c = nullptr;
    t_object *view = nullptr;
    t_object *box = nullptr;
    // The chooser installed before this test; TearDown puts it back.
    t_jpopupmenu_chooser before = nullptr;

    void SetUp() override
    {
        qrtest_boot();
        p = qrtest_patcher();
        ASSERT_TRUE(p);
        // The controller through which the tests undo the boxes the quick reference makes.
        c = reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
        box = jpatcher_get_firstobject(&p->p_ob);
        ASSERT_TRUE(box);
        ASSERT_EQ(object_classname(jbox_get_object(box)), S("qrobj"));
        // The spy stands in for the patcher view that receives editing and selection messages.
        view = static_cast<t_object *>(object_new(_sym_nobox, S("qrspyview")));
        before = jpopupmenu_setchooser(chooser);
        s_items.clear();
        s_choose = 0;
        s_choosetext.clear();
    }
    void TearDown() override
    {
        jpopupmenu_setchooser(before);
        // Clears the lookups, because a test's lookup struct is a local whose life ends with that
        // test.
        jbox_quickref_setlookups(nullptr);
        if (p)
            object_free(p);
        if (view)
            object_free(view);
    }
    // The view is a qrspyview, so its log can be read directly.
    std::vector<std::string> &events() { return *reinterpret_cast<SpyView *>(view)->events; }
    long boxcount() { return jpatcher_get_count(&p->p_ob); }
    // The box made last: the one box besides the object box.
    t_object *lastbox()
    {
        // The patcher holds the object box plus at most the one box just made; any box other than
        // the object box is therefore the new one.
        for (t_jbox *b = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(&p->p_ob)); b; b = jbox_get_nextobject(b))
            if (&b->b_ob != box)
                return &b->b_ob;
        return nullptr;
    }
};

// ---- entries ----

TEST_F(QuickRef, AttributeEntriesReadTypeValueAndAccess)
{
    t_object *obj = jbox_get_object(box);
    // The flag word under which these tests expect headings, typed entries and values.
    const long flags = 0x174;
    const auto e = entries_of(obj, flags);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.front(), "Attributes:");
    EXPECT_TRUE(has(e, "    level [int] (val = 7)"));
    // The stored 2 indexes "off low high", giving "2: high".
    EXPECT_TRUE(has(e, "    mode [int] (val = 2: high)"));
    // float32 is named "float" and the four values are printed in order, 0.5 last.
    EXPECT_TRUE(has(e, "    colour [float array[4]] (val = 1. 0. 0. 0.5)"));
    EXPECT_TRUE(has(e, "Messages:"));
    for (const auto &s : e) {
        EXPECT_EQ(s.find("hidden"), std::string::npos) << s;
        EXPECT_EQ(s.find("invis"), std::string::npos) << s;
        EXPECT_EQ(s.find("readonly"), std::string::npos) << s; // not settable: only with 0x001
    }
    // Adding 0x001 also lists the attribute that the user cannot set, marked "(get)".
    const auto wide = entries_of(obj, flags | 0x001);
    EXPECT_TRUE(has(wide, "    readonly [int] (val = 3) (get)"));
    // Without typing: name and value in plain parentheses.
    const auto plain = entries_of(obj, 0x040);
    EXPECT_TRUE(has(plain, "level (7)"));
}

TEST_F(QuickRef, MessageEntriesPrintArgumentTypesSorted)
{
    t_object *obj = jbox_get_object(box);
    // Messages alone: a heading, then entries sorted by text, which the check below confirms from
    // the second entry on.
    const auto e = entries_of(obj, 0x010);
    const std::vector<std::pair<const char *, bool>> cases = {
        {"    bang ", true},
        {"    int [int]", true},
        {"    float [float]", true},
        {"    set [int]", true},
        {"    mix [int, float, symbol, int [0], float [0.0]]", true},
        {"    list [variable]", true},
    };
    for (const auto &[text, present] : cases)
        EXPECT_EQ(has(e, text), present) << text;
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.front(), "Messages:");
    EXPECT_TRUE(std::is_sorted(e.begin() + 1, e.end()));
    // Gaps before headings; attributes only when asked.
    const auto gapped = entries_of(obj, 0x010 | 0x002 | 0x040 | 0x020);
    ASSERT_GE(gapped.size(), 2u);
    // An empty first entry is the gap written before the first heading.
    EXPECT_EQ(gapped[0], "");
    EXPECT_EQ(gapped[1], "Attributes:");
    const auto attrsonly = entries_of(obj, 0x040);
    // With 0x040 alone, no message entry such as "bang " is listed.
    EXPECT_FALSE(has(attrsonly, "bang "));
}

TEST_F(QuickRef, TypeNames)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"char", "int"}, {"long", "int"}, {"float32", "float"}, {"float64", "float"}, {"symbol", "symbol"}, {"atom", "atom"}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(attr2noxtype(S(in)), S(out)) << in;
}

TEST_F(QuickRef, EntryListStopsAtItsSize)
{
    t_object *many = static_cast<t_object *>(object_new_typed(_sym_box, S("qrmany"), 0, nullptr));
    ASSERT_TRUE(many);
    // Exactly the list's size in heap blocks, so a write past it is caught under the sanitizer.
    auto *e = static_cast<t_symbol **>(sysmem_newptr(JBOX_QUICKREF_MAXENTRIES * sizeof(t_symbol *)));
    // Cleared so that freeing the icons skips entries that received no swatch.
    auto *icons = static_cast<t_jsurface **>(sysmem_newptrclear(JBOX_QUICKREF_MAXENTRIES * sizeof(t_jsurface *)));
    long n = 0;
    // Starting from 0, the 600 attributes fill the list to its limit, with the heading first.
    object_obex_quickref_extended(many, 0x174, &n, e, icons);
    EXPECT_EQ(n, JBOX_QUICKREF_MAXENTRIES);
    EXPECT_STREQ(e[0]->name, "Attributes:");
    // Appending to a full list adds nothing; a list started near the end is filled to it.
    object_obex_quickref_extended(many, 0x174, &n, e, icons);
    EXPECT_EQ(n, JBOX_QUICKREF_MAXENTRIES);
    // Three slots are left, so a000, a001 and a002 are written; "a002 (0)" lands in the final
    // slot.
    n = JBOX_QUICKREF_MAXENTRIES - 3;
    object_obex_quickref_extended(many, 0x040, &n, e, icons);
    EXPECT_EQ(n, JBOX_QUICKREF_MAXENTRIES);
    EXPECT_STREQ(e[JBOX_QUICKREF_MAXENTRIES - 1]->name, "a002 (0)");
    // Only the first n icons are freed; the two arrays are then freed by the test that allocated
    // them.
    jbox_quickref_freeicons(n, icons);
    sysmem_freeptr(e);
    sysmem_freeptr(icons);
    object_free(many);
}

TEST_F(QuickRef, ColourSwatchShowsOpaqueHalfOfTranslucentColour)
{
    t_jrgba translucent = {1., 0., 0., 0.5};
    t_jrgba opaque = {0., 0., 1., 1.};
    t_jsurface *s = jbox_quickref_makecoloricon(&translucent);
    t_jsurface *o = jbox_quickref_makecoloricon(&opaque);
    ASSERT_TRUE(s && o);
    // Swatches are 12 by 12 pixels.
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 12);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 12);
    t_jrgba px;
    jgraphics_image_surface_get_pixel(s, 2, 2, &px); // upper-left triangle: opaque red
    EXPECT_NEAR(px.red, 1., 0.02);
    EXPECT_NEAR(px.alpha, 1., 0.02);
    jgraphics_image_surface_get_pixel(s, 9, 9, &px); // lower-right triangle: half-transparent red
    EXPECT_NEAR(px.alpha, 0.5, 0.05);
    EXPECT_NEAR(px.green, 0., 0.02);
    // An opaque colour looks the same in both triangles, so all four corners show solid blue.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{10, 10}, std::pair{10, 1}, std::pair{1, 10}}) {
        jgraphics_image_surface_get_pixel(o, x, y, &px);
        EXPECT_NEAR(px.blue, 1., 0.02) << x << "," << y;
        EXPECT_NEAR(px.alpha, 1., 0.02) << x << "," << y;
    }
    jgraphics_surface_destroy(s);
    jgraphics_surface_destroy(o);
}

// ---- the menu ----

TEST_F(QuickRef, OptionMenuOfObjectBoxListsBoxThenObjectThenActions)
{
    // The third argument is a modifier word; 3 adds the box sections and the read-only attribute,
    // and 0 shows the object alone. The last argument is the inlet.
    jbox_quickref_show(box, view, 3, 0);
    const auto t = texts();
    // Index of an exact text, or t.size() when it is absent, which makes the ordering checks fail.
    auto at = [&](const std::string &s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0], "Box Attributes:");
    const long boxmsgs = at("Box Messages:"), attrs = at("Attributes:"), msgs = at("Messages:"), actions = at("Actions:");
    EXPECT_LT(boxmsgs, attrs);
    EXPECT_LT(attrs, msgs);
    EXPECT_LT(msgs, actions);
    // Ensures that the four action items after the heading exist before they are indexed.
    ASSERT_LT(actions + 4, static_cast<long>(t.size()));
    EXPECT_EQ(t[actions + 1], "Open qrobj Help File");
    EXPECT_EQ(t[actions + 2], "Open qrobj Reference");
    EXPECT_EQ(t[actions + 3], "Search for qrobj in File Browser");
    EXPECT_EQ(t[actions + 4], "Send Message...");
    // Headings are headers; the read-only attribute is listed with option held.
    for (const Item &i : s_items)
        if (!i.text.empty() && i.text.back() == ':') {
            EXPECT_TRUE(i.header) << i.text;
        }
    EXPECT_TRUE(find_item("    readonly [int] (val = 3) (get)"));

    // Without option: the object's sections alone.
    jbox_quickref_show(box, view, 0, 0);
    const auto plain = texts();
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain[0], "Attributes:");
    EXPECT_FALSE(has(plain, "Box Attributes:"));
    EXPECT_FALSE(find_item("    readonly"));
}

// ---- integer values of every storage type, read as the attribute's own "gettext" writes them ----
struct IntsObj {
    t_object ob;
    unsigned char c;
    int32_t i32;
    t_atom_long l, al, got, filtered, retyped;
};

// A getter that answers ten times the stored value (4 gives 40). It allocates one atom when the
// caller passes none; otherwise it writes into the caller's first atom.
t_noxerr ints_tenfold(void *x, void *, long *ac, t_atom **av)
{
    if (!*av || *ac < 1) {
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*av)
            return NOX_ERR_OUT_OF_MEM;
    }
    *ac = 1;
    atom_setlong(*av, static_cast<IntsObj *>(x)->got * 10);
    return NOX_ERR_NONE;
}

t_object *ints_new_object()
{
    // The class is built once and then kept for later calls. It has no constructor or free method;
    // objects come from object_alloc.
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("qrints", nullptr, nullptr, sizeof(IntsObj), nullptr, 0);
        class_addattr(c, attr_offset_new("c", _sym_char, 0, nullptr, nullptr, offsetof(IntsObj, c)));
        class_addattr(c, attr_offset_new("i32", _sym_int32, 0, nullptr, nullptr, offsetof(IntsObj, i32)));
        class_addattr(c, attr_offset_new("l", _sym_long, 0, nullptr, nullptr, offsetof(IntsObj, l)));
        class_addattr(c, attr_offset_new("al", S("atom_long"), 0, nullptr, nullptr, offsetof(IntsObj, al)));
        // Registered with ints_tenfold as its getter, so both entries and gettext show the
        // getter's value rather than the stored one.
        class_addattr(c, attr_offset_new("got", _sym_long, 0, qrtest::M(ints_tenfold), nullptr, offsetof(IntsObj, got)));
        t_object *filtered = attr_offset_new("filtered", _sym_long, 0, nullptr, nullptr, offsetof(IntsObj, filtered));
        // A clip filter on reading; the test shows a stored 9 read as 3, the upper bound.
        attr_addfilterget_clip(filtered, 1, 1, -3., 3.);
        class_addattr(c, filtered);
        class_addattr(c, attr_offset_new("retyped", _sym_long, 0, nullptr, nullptr, offsetof(IntsObj, retyped)));
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// The text an attribute's "gettext" gives for the object.
std::string gettext_of(t_object *x, const char *name)
{
    long size = 0;
    char *text = nullptr;
    // Asks the attribute object for the text of x's value; gettext allocates the text, which is
    // freed below.
    object_method(object_attr_get(x, S(name)), S("gettext"), x, &size, &text, nullptr, nullptr, nullptr);
    std::string out = text ? text : "";
    if (text)
        sysmem_freeptr(text);
    return out;
}

TEST_F(QuickRef, IntegerValuesShowWhatTheAttributesGettextWrites)
{
    t_object *x = ints_new_object();
    ASSERT_TRUE(x);
    auto *v = reinterpret_cast<IntsObj *>(x);
    // Each row: what is stored, then the attribute, its type name and the value text it must show.
    const std::vector<std::tuple<std::function<void()>, const char *, const char *, const char *>> rows = {
        {[&] { v->c = 0; }, "c", "int", "0"},
        {[&] { v->c = 255; }, "c", "int", "255"},
        {[&] { v->i32 = INT32_MIN; }, "i32", "int32", "-2147483648"},
        {[&] { v->i32 = INT32_MAX; }, "i32", "int32", "2147483647"},
        {[&] { v->l = -5; }, "l", "int", "-5"},
        {[&] { v->l = INT64_MIN; }, "l", "int", "-9223372036854775808"},
        {[&] { v->al = INT64_MAX; }, "al", "atom_long", "9223372036854775807"},
        {[&] { v->got = 4; }, "got", "int", "40"},          // its own getter decides the value
        {[&] { v->filtered = 9; }, "filtered", "int", "3"}, // and so does a filter
    };
    // Each row checks that the entry text and gettext agree; for example c = 255 must give "    c
    // [int] (val = 255)" and "255".
    for (const auto &[store, name, type, shown] : rows) {
        store();
        const auto e = entries_of(x, 0x174);
        const std::string want = std::string("    ") + name + " [" + type + "] (val = " + shown + ")";
        EXPECT_TRUE(has(e, want)) << want;
        EXPECT_EQ(gettext_of(x, name), shown) << name;
    }
    // The type shown follows the attribute's type when it changes.
    t_object *retyped = object_attr_get(x, S("retyped"));
    ASSERT_TRUE(has(entries_of(x, 0x174), "    retyped [int] (val = 0)"));
    // Retypes the attribute as symbol and copies a symbol pointer into the long storage, so it now
    // reads as "word", shown with quotes.
    object_method(retyped, S("settype"), _sym_symbol);
    t_symbol *word = S("word");
    std::memcpy(&v->retyped, &word, sizeof word);
    EXPECT_TRUE(has(entries_of(x, 0x174), "    retyped [symbol] (val = \"word\")"));
    // Puts back the long type and a zero value before freeing the object, so the value is no
    // longer read as a symbol.
    object_method(retyped, S("settype"), _sym_long);
    v->retyped = 0;
    object_free(x);
}

// A frozen attribute is coloured in the menu shown after it was frozen, and no longer after it was
// thawed, though what the class lists is kept between the menus.
TEST_F(QuickRef, FreezingShowsInTheNextMenu)
{
    t_object *obj = jbox_get_object(box);
    jbox_quickref_show(box, view, 0, 0);
    ASSERT_TRUE(find_item("    six"));
    // Before freezing, the six item uses the default colour.
    EXPECT_FALSE(find_item("    six")->coloured);
    ASSERT_EQ(object_attr_freeze(obj, S("six"), 1), NOX_ERR_NONE);
    jbox_quickref_show(box, view, 0, 0);
    ASSERT_TRUE(find_item("    six"));
    EXPECT_TRUE(find_item("    six")->coloured);
    // A frozen attribute's entry ends with the frozen values in braces after its current value.
    EXPECT_EQ(find_item("    six")->text, "    six [float array[6]] (val = 1. 2. 3. 4. 5. 6.) {1. 2. 3. 4.}");
    ASSERT_EQ(object_attr_freeze(obj, S("six"), 0), NOX_ERR_NONE);
    jbox_quickref_show(box, view, 0, 0);
    ASSERT_TRUE(find_item("    six"));
    EXPECT_FALSE(find_item("    six")->coloured);
}

// Each menu reads the object as it is then: attributes added or deleted since the last menu take
// or leave their sorted places, and values are those of the moment the menu is shown.
TEST_F(QuickRef, EachMenuReadsTheAttributesAndValuesOfItsMoment)
{
    t_object *obj = jbox_get_object(box);
    jbox_quickref_show(box, view, 0, 0);
    const auto first = texts();
    ASSERT_TRUE(has(first, "    level [int] (val = 7)"));
    t_atom one;
    atom_setlong(&one, 1);
    // "aaa" and "zzz" sort to either end of the attributes, which is where the next menu must
    // place them.
    ASSERT_EQ(object_addattr(obj, attribute_new_atoms("aaa", _sym_long, 0, 1, &one)), NOX_ERR_NONE);
    ASSERT_EQ(object_addattr(obj, attribute_new_atoms("zzz", _sym_long, 0, 1, &one)), NOX_ERR_NONE);
    object_attr_setlong(obj, S("level"), 9);
    jbox_quickref_show(box, view, 0, 0);
    const auto second = texts();
    ASSERT_GT(second.size(), first.size());
    // Index 0 is the "Attributes:" heading, so aaa comes first among the entries.
    EXPECT_EQ(second[1], "    aaa [int] (val = 1)");
    const auto msgs = std::find(second.begin(), second.end(), "Messages:");
    ASSERT_NE(msgs, second.end());
    EXPECT_EQ(*(msgs - 1), "    zzz [int] (val = 1)");
    EXPECT_TRUE(has(second, "    level [int] (val = 9)"));

    ASSERT_EQ(object_deleteattr(obj, S("aaa")), NOX_ERR_NONE);
    ASSERT_EQ(object_deleteattr(obj, S("zzz")), NOX_ERR_NONE);
    object_attr_setlong(obj, S("level"), 7);
    jbox_quickref_show(box, view, 0, 0);
    // After the deletions and the value is restored, the menu matches the first one text for text.
    EXPECT_EQ(texts(), first);
}

// What a class lists is kept from one menu to the next; an attribute of an attribute or flags set
// since show in the next menu.
TEST_F(QuickRef, ClassAttributeChangesShowInTheNextMenu)
{
    t_object *level = class_attr_get(object_class(jbox_get_object(box)), S("level"));
    ASSERT_TRUE(level);
    jbox_quickref_show(box, view, 0, 0);
    const auto first = texts();
    ASSERT_TRUE(has(first, "    level [int] (val = 7)"));

    // Adding hidefromquickref to the class's attribute removes level from the next menu.
    class_attr_addattr_parse(object_class(jbox_get_object(box)), S("level"), "hidefromquickref", _sym_long, 0, "1");
    jbox_quickref_show(box, view, 0, 0);
    EXPECT_FALSE(find_item("    level"));
    // Set to 0, the same flag brings level back.
    object_attr_setlong(level, S("hidefromquickref"), 0);
    jbox_quickref_show(box, view, 0, 0);
    EXPECT_EQ(texts(), first);

    // Reads the attribute's flag word so that the exact value can be restored afterwards.
    const auto flags = reinterpret_cast<t_ptr_int>(object_method(level, S("getflags")));
    // With the user-opaque flag level is no longer settable: it disappears from the plain menu and
    // appears with option held.
    object_method(level, S("setflags"), reinterpret_cast<void *>(flags | ATTR_SET_OPAQUE_USER));
    jbox_quickref_show(box, view, 0, 0);
    EXPECT_FALSE(find_item("    level"));
    jbox_quickref_show(box, view, 2, 0); // listed again with option held, read-only
    EXPECT_TRUE(find_item("    level [int] (val = 7) (get)"));
    object_method(level, S("setflags"), reinterpret_cast<void *>(flags));
    jbox_quickref_show(box, view, 0, 0);
    EXPECT_EQ(texts(), first);
}

TEST_F(QuickRef, RefusedEntriesAreDisabledAndFrozenOnesColoured)
{
    t_object *obj = jbox_get_object(box);
    // Frozen before the menu is shown, so the first menu already colours six.
    ASSERT_EQ(object_attr_freeze(obj, S("six"), 1), NOX_ERR_NONE);
    jbox_quickref_show(box, view, 0, 0);
    const Item *right = find_item("    rightonly");
    ASSERT_TRUE(right);
    // Mask 2 admits inlet 1 only, and this menu is for inlet 0.
    EXPECT_FALSE(right->enabled); // its inlet mask takes inlet 1 alone
    const Item *bang = find_item("    bang");
    ASSERT_TRUE(bang);
    EXPECT_TRUE(bang->enabled);
    const Item *six = find_item("    six");
    ASSERT_TRUE(six);
    EXPECT_EQ(six->text, "    six [float array[6]] (val = 1. 2. 3. 4. 5. 6.) {1. 2. 3. 4.}");
    EXPECT_TRUE(six->coloured);
    EXPECT_EQ(six->colour, juce::Colour::fromFloatRGBA(0.2235294117647059f, 0.36470588235294116f, 0.615686274509804f, 1.f));
    EXPECT_FALSE(find_item("    level")->coloured);

    // At inlet 1 the mask admits it.
    jbox_quickref_show(box, view, 0, 1);
    ASSERT_TRUE(find_item("    rightonly"));
    EXPECT_TRUE(find_item("    rightonly")->enabled);
    // Inlet 2 takes numbers alone: it refuses "set" and takes "int" and "float".
    jbox_quickref_show(box, view, 0, 2);
    for (auto [text, enabled] : {std::pair{"    set", false}, std::pair{"    int", true}, std::pair{"    float", true}}) {
        ASSERT_TRUE(find_item(text)) << text;
        EXPECT_EQ(find_item(text)->enabled, enabled) << text;
    }
}

TEST_F(QuickRef, SendMessageActionReachesTheView)
{
    // Choose the action by its text; s_choose stays 0.
    s_choosetext = "Send Message...";
    jbox_quickref_show(box, view, 0, 0);
    // The action only tells the view: one sendboxmsg with flag 1, and the object box as its
    // argument.
    ASSERT_EQ(events(), std::vector<std::string>{"sendboxmsg 1"});
    EXPECT_EQ(reinterpret_cast<SpyView *>(view)->objects->back(), box);
}

// ---- making controls ----

struct MadeCase {
    const char *entry;   // chosen entry text (its first word counts)
    long inlet;
    const char *cls;     // class of the made box
    const char *text;    // its text (message boxes), or null
    // The exact messages the spy must log: edited message boxes get begineditbox, caret and
    // region; other controls are selected.
    std::vector<std::string> viewevents;
    // When true, the last box sent to the view must be the new one.
    bool selected;
};

TEST_F(QuickRef, ChosenEntriesMakeConnectedControlsInOneUndoableStep)
{
    const std::vector<MadeCase> cases = {
        {"    set [int]", 0, "message", "set $1", {"begineditbox", "caret 6", "region 4 2"}, false},
        {"    bang ", 0, "button", nullptr, {"selectedboxes 1"}, true},
        {"    int [int]", 0, "number", nullptr, {"selectedboxes 1"}, true},
        {"    float [float]", 0, "flonum", nullptr, {"selectedboxes 1"}, true},
        {"    pair [int, int]", 1, "message", "pair $1 $2", {"begineditbox", "caret 10", "region 5 5"}, false},
        {"    level [int] (val = 7)", 0, "attrui", nullptr, {"begineditbox", "caret 8", "region 6 2"}, false},
    };
    for (const MadeCase &k : cases) {
        SCOPED_TRACE(k.entry);
        events().clear();
        const long n = boxcount();
        // The chooser answers the id of the item with exactly this text.
        s_choosetext = k.entry;
        jbox_quickref_show(box, view, 0, k.inlet);
        ASSERT_EQ(boxcount(), n + 1);
        t_object *made = lastbox();
        EXPECT_EQ(jbox_get_noxclass(made), S(k.cls));
        t_rect r, br;
        jbox_get_patching_rect(made, &r);
        jbox_get_patching_rect(box, &br);
        // The new box is placed 30 above the object box, at y 170 for the box at y 200.
        EXPECT_DOUBLE_EQ(r.y, br.y - 30.);
        // At inlet 0 it aligns with the box's left edge, at x 100; for later inlets it moves
        // right.
        if (k.inlet == 0) {
            EXPECT_DOUBLE_EQ(r.x, br.x);
        } else {
            EXPECT_GT(r.x, br.x);
        }
        if (k.text) {
            EXPECT_EQ(box_text(made), k.text);
        }
        if (std::string(k.cls) == "attrui") {
            EXPECT_EQ(reinterpret_cast<Control *>(made)->attr, S("level"));
        }
        EXPECT_EQ(events(), k.viewevents); // selected, or edited
        if (k.selected) {
            EXPECT_EQ(reinterpret_cast<SpyView *>(view)->objects->back(), made);
        }
        // Connected: the new box's outlet 0 to the chosen inlet.
        bool connected = false;
        // Scans every cord for one from outlet 0 of the new box to the chosen inlet.
        for (t_object *l = jpatcher_get_firstline(&p->p_ob); l; l = jpatchline_get_nextline(l))
            connected |= jpatchline_get_box1(l) == made && jpatchline_get_box2(l) == box &&
                         jpatchline_get_inletnum(l) == k.inlet && jpatchline_get_outletnum(l) == 0;
        EXPECT_TRUE(connected);
        // One undo takes box and cord away together.
        ASSERT_EQ(jpatchercontroller_undo(c), NOX_ERR_NONE);
        EXPECT_EQ(boxcount(), n);
        EXPECT_EQ(jpatcher_get_firstline(&p->p_ob), nullptr);
    }
}

TEST_F(QuickRef, MakerNamesWithoutArgumentsOrUnknownMakeMessageBoxes)
{
    struct Case {
        const char *name;
        const char *text;
        bool edit;
    };
    const std::vector<Case> cases = {
        {"rightonly", "rightonly", false}, {"nosuchword", "nosuchword", false}, {"anything", "$1 $2", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        events().clear();
        jbox_quickref_makeobject(box, view, 0, S(k.name));
        t_object *made = lastbox();
        ASSERT_EQ(jbox_get_noxclass(made), S("message"));
        EXPECT_EQ(box_text(made), k.text);
        if (k.edit) { // " $1 $2": the caret at 6, "$1 $2" highlighted
            EXPECT_EQ(events(), (std::vector<std::string>{"begineditbox", "caret 6", "region 1 5"}));
        } else { // selected, not edited
            EXPECT_EQ(events(), std::vector<std::string>{"selectedboxes 1"});
        }
        // Undo so that lastbox finds the box made by the next case.
        jpatchercontroller_undo(c);
    }
    // The action takes the first word of the text to the maker at inlet 0.
    const long n = boxcount();
    jbox_quickref_action(box, view, "bang whatever");
    EXPECT_EQ(boxcount(), n + 1);
    EXPECT_EQ(jbox_get_noxclass(lastbox()), S("button"));
}

// ---- enumeration and hints ----

TEST_F(QuickRef, EnumerationAnswersNewArraysAndNothingWithoutInlets)
{
    long n = 0;
    t_symbol **names = nullptr;
    t_jsurface **icons = nullptr;
    // Answers newly allocated name and icon arrays; the caller frees the icons with
    // jbox_quickref_freeicons and the arrays with sysmem_freeptr.
    jbox_quickref_enumerate_attributes(box, &n, &names, &icons);
    ASSERT_GT(n, 0);
    std::vector<std::string> got;
    for (long i = 0; i < n; i++)
        got.push_back(names[i]->name);
    EXPECT_TRUE(has(got, "level (7)"));
    EXPECT_TRUE(has(got, "colour")); // icon entry: the name alone, with a swatch
    for (long i = 0; i < n; i++)
        if (got[i] == "colour") {
            EXPECT_NE(icons[i], nullptr);
        }
    jbox_quickref_freeicons(n, icons);
    sysmem_freeptr(names);
    sysmem_freeptr(icons);

    // Messages are asked for without an icon array; names receives a new array, which is freed
    // below.
    jbox_quickref_enumerate_messages(box, &n, &names, nullptr);
    ASSERT_GT(n, 0);
    got.clear();
    for (long i = 0; i < n; i++)
        got.push_back(names[i]->name);
    EXPECT_TRUE(has(got, "set [int]"));
    sysmem_freeptr(names);
}

// Test documentation lookups: class information with a description of "level" and "set".
t_dictionary *s_info = nullptr;
t_dictionary *test_classinfo(t_noxclass *c)
{
    // Only qrobj has information, and only while a test has set s_info.
    return c && c->name == S("qrobj") ? s_info : nullptr;
}

TEST_F(QuickRef, HintsJoinLabelAndDescription)
{
    // Class information: attributes/level/description and methods/set/description.
    t_dictionary *info = dictionary_new();
    // Each section dictionary is made if missing, then given one entry with a description.
    for (auto [section, word, text] : {std::tuple{"attributes", "level", "how loud"}, std::tuple{"methods", "set", "sets it"}}) {
        t_dictionary *sec = nullptr;
        if (dictionary_getdictionary(info, S(section), reinterpret_cast<t_object **>(&sec)) != NOX_ERR_NONE || !sec) {
            sec = dictionary_new();
            dictionary_appenddictionary(info, S(section), &sec->ob);
        }
        t_dictionary *item = dictionary_new();
        dictionary_appendsym(item, S("description"), S(text));
        dictionary_appenddictionary(sec, S(word), &item->ob);
    }
    s_info = info;
    // Only classinfo is set; the other lookups stay zero.
    t_jbox_quickref_lookups l{};
    l.classinfo = test_classinfo;
    jbox_quickref_setlookups(&l);
    struct Case {
        const char *entry;
        const char *section;
        const char *headline; // null: the clue window is cleared
        const char *text;
    };
    const std::vector<Case> cases = {
        {"level (7)", "attributes", "level", "how loud"},  // enumerated: the description alone
        {"set [int]", "methods", "set", "sets it"},
        {"mode (2)", "attributes", nullptr, nullptr},
        {"bang ", "methods", nullptr, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.entry);
        // Writes "before" first, so a cleared clue window is told apart from one left unchanged.
        jclue_writetext(0, "before", "before");
        jbox_quickref_trackitem(box, S(k.entry), S(k.section), nullptr);
        EXPECT_STREQ(jclue_getheadline() ? jclue_getheadline() : "", k.headline ? k.headline : "");
        EXPECT_STREQ(jclue_gettext() ? jclue_gettext() : "", k.text ? k.text : "");
    }
    // A menu item: label and description joined, by the item's section.
    std::vector<t_symbol *> entries = {S("Attributes:"), S("    level [int] (val = 7)"), S("Messages:"), S("    set [int]")};
    // Four entries, no box headings, the object's attribute heading at 0 and its message heading
    // at 2.
    t_jbox_quickref_track track{};
    track.box = box;
    track.obj = jbox_get_object(box);
    track.total = 4;
    track.boxcount = 0;
    track.boxattributes = track.boxmessages = JBOX_QUICKREF_NOHEADING;
    track.objattributes = 0;
    track.objmessages = 2;
    track.objinfo = info;
    track.entries = entries.data();
    // Item 2 corresponds to entries[1] (level), and item 4 to entries[3] (set); item 9 lies beyond
    // the four entries and clears the text.
    jbox_quickref_itemtrack(&track, "", 2);
    EXPECT_STREQ(jclue_getheadline(), "level");
    // The label "Output Level" and the description, joined by ": ".
    EXPECT_STREQ(jclue_gettext(), "Output Level: how loud");
    jbox_quickref_itemtrack(&track, "", 4);
    EXPECT_STREQ(jclue_gettext(), "sets it");
    jbox_quickref_itemtrack(&track, "", 9);
    EXPECT_STREQ(jclue_gettext() ? jclue_gettext() : "", "");
    // Without information the label alone.
    track.objinfo = nullptr;
    jbox_quickref_itemtrack(&track, "", 2);
    EXPECT_STREQ(jclue_gettext(), "Output Level");
    // Clears s_info before freeing the dictionary, so the lookup no longer returns it.
    s_info = nullptr;
    object_free(info);
}

// ---- the all-objects menu ----

std::vector<t_symbol *> s_classes;
// Two categories; the names array is allocated with sysmem_newptr and handed over through array.
void cats(long *count, t_symbol ***array)
{
    *count = 2;
    *array = static_cast<t_symbol **>(sysmem_newptr(2 * sizeof(t_symbol *)));
    (*array)[0] = S("Big");
    (*array)[1] = S("Small");
}
void classes(t_symbol *category, long *count, t_symbol ***array)
{
    // "Big" has 250 classes, more than 200, and every other category has 3; names are the category
    // followed by the index, Big0 to Big249.
    const long n = category == S("Big") ? 250 : 3;
    *count = n;
    *array = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(n * sizeof(t_symbol *))));
    for (long j = 0; j < n; j++)
        (*array)[j] = S((std::string(category->name) + std::to_string(j)).c_str());
}

TEST_F(QuickRef, ObjectListMapsEveryIdBackToItsClass)
{
    t_jbox_quickref_lookups l{};
    l.getcategories = cats;
    l.getclasses = classes;
    jbox_quickref_setlookups(&l);
    // Read the ids handed out once (the chooser sees the whole menu, submenus included).
    s_choose = 0;
    jbox_objectlist_show(box, view);
    std::map<int, std::string> ids;
    // Only items with positive ids are classes; headings and submenus are left out.
    for (const Item &i : s_items)
        if (i.id > 0)
            ids[i.id] = i.text;
    // 250 plus 3 classes, each with its own id.
    ASSERT_EQ(ids.size(), 253u);
    EXPECT_EQ(ids[1], "Big0");
    EXPECT_EQ(ids[199], "Big198");
    // Small is category 1 and Small0 is class 0, giving 1 × 200 + 0 + 1 = 201; Big0 gets 0 × 200 +
    // 0 + 1 = 1.
    EXPECT_EQ(ids[201], "Small0"); // below 200 classes the ids are i × 200 + j + 1
    for (const auto &[id, name] : ids) {
        events().clear();
        s_choose = id;
        jbox_objectlist_show(box, view);
        ASSERT_EQ(events().size(), 1u) << id;
        // Choosing an id makes the view insert exactly that class's name into the box text.
        EXPECT_EQ(events()[0], "insertboxtext " + name) << id;
    }
}

} // namespace

} // namespace jbox_quickref_test
