// The drag object without a display: descriptions of live, freed and foreign drags, colour drags,
// roles and the inquiry, the choice of a drop action (the menu answered through the popup menu's
// chooser), item names, the standard actions of boxes, and the box makers; the drops of the
// patcher model made once through the drag double and once through the drag object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/ui/jdrag.h"
#include "jpatcherlib/ui/jdrag_internal.h"
#include "jpatcherlib/ui/tests/input_box.h"
#include "jpatcherlib/ui/tests/jdrag_fixture.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "core/shell/jclue.h"
#include "system/event_state.h"
#include "tests/support/model/drag_double.h"
#include "tests/support/model/patcher_test_boot.h"

using namespace pvtest;
using namespace jdrag_fixture;

namespace jdrag_test {

// ---- an item class: a name, a role, a record of what it is told ----

struct Item {
    // The object header comes first, so the t_object pointer that item_new returns and the Item
    // pointer that the item's methods receive share one address; item_new's return and the
    // reinterpret_cast in the box-making test both rely on this.
    t_object ob;
    t_symbol *name;
    t_symbol *dragrole;
    long clearselect;     // "selectdropped" clears the flag
    t_object *created;    // the box of the last "dragobjectcreated"
};
// The item class is built on the first call to item_new and kept for the rest of the program; it
// stays null until then.
t_noxclass *s_item = nullptr;

// The name goes back as the method's pointer result. A nameless item answers null, and
// ItemNamesAreBoundedQuotedAndReduced expects such an item to read as an empty string and to be
// left out of the names attribute.
void *item_getname(Item *x) { return x->name; }
// The caller owns the flag. It is written only when the item was made with clearselect set;
// otherwise it keeps whatever value the caller gave it.
void *item_selectdropped(Item *x, long *flag)
{
    if (x->clearselect)
        *flag = 0;
    return nullptr;
}
// Each new box overwrites the last one, so the box-making test can compare this field with the box
// that jdrag_createmessage returned in the same case.
void *item_dragobjectcreated(Item *x, t_object *box)
{
    x->created = box;
    return nullptr;
}

// The name and the role may each be null. A null role gives an item without the role, which
// RolesMatchAllItemsOrAny needs. A null name gives the nameless item of the names test.
t_object *item_new(const char *name, const char *role, long clearselect = 0)
{
    // The dragrole attribute reads the field at its offset, so role matching reaches an item's
    // role through the attribute. The class lives in the nobox namespace because items are never
    // boxes.
    if (!s_item) {
        s_item = class_new("jdragtestitem", nullptr, nullptr, sizeof(Item), nullptr, 0);
        class_addmethod(s_item, M(item_getname), "getname", atomtype_private, 0);
        class_addmethod(s_item, M(item_selectdropped), "selectdropped", atomtype_private, 0);
        class_addmethod(s_item, M(item_dragobjectcreated), "dragobjectcreated", atomtype_private, 0);
        class_addattr(s_item, attr_offset_new("dragrole", _sym_symbol, 0, nullptr, nullptr, offsetof(Item, dragrole)));
        class_register(_sym_nobox, s_item);
    }
    // The class has no constructor, so every field is set here right after allocation.
    auto *x = static_cast<Item *>(object_alloc(s_item));
    x->name = name ? gensym(name) : nullptr;
    x->dragrole = role ? gensym(role) : nullptr;
    x->clearselect = clearselect;
    x->created = nullptr;
    return &x->ob;
}

// ---- a receiver class: records the actions it is sent ----

struct Receiver {
    // A receiver keeps no state of its own; everything it is told goes to received().
    t_object ob;
};
// A single log serves every receiver in every test. SetUp clears it, and the drop test also clears
// it before each case.
std::vector<std::string> &received()
{
    static std::vector<std::string> v;
    return v;
}
// One template is registered three times, as act1, act2 and act3, so the log shows which action
// ran. `item` is the item's index. `data` is the symbol given as jdrag_add's last argument and is
// appended when it is not null; for example, act2 on item 1 with "data" logs "action2 item 1
// data".
template <int N> void *receiver_action(Receiver *, t_object *drag, t_ptr_int item, t_object *, void *data)
{
    received().push_back("action" + std::to_string(N) + " item " + std::to_string(item) +
                         (data ? std::string(" ") + static_cast<t_symbol *>(data)->name : ""));
    return nullptr;
}
// An object that takes two roles in an unlocked patcher: "audiofile" with "open", "text" with "read".
void *receiver_acceptsdrag_unlocked(Receiver *, t_object *drag, t_object *)
{
    // The two checks are independent and both use any = 0, so every item must carry the role. A
    // drag that matched both would get two actions. Both actions have a null owner, so a drop
    // sends them to its receiver.
    if (jdrag_matchdragrole(drag, gensym("audiofile"), 0))
        jdrag_add(drag, nullptr, gensym("open"), "Open %s", nullptr);
    if (jdrag_matchdragrole(drag, gensym("text"), 0))
        jdrag_add(drag, nullptr, gensym("read"), "Read %s", nullptr);
    return nullptr;
}
// The class is built on first use and kept for the program; each call allocates a fresh receiver.
t_object *receiver_new()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("jdragtestreceiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
        class_addmethod(c, M(receiver_action<1>), "act1", atomtype_private, 0);
        class_addmethod(c, M(receiver_action<2>), "act2", atomtype_private, 0);
        class_addmethod(c, M(receiver_action<3>), "act3", atomtype_private, 0);
        class_addmethod(c, M(receiver_acceptsdrag_unlocked), "acceptsdrag_unlocked", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

// ---- the menu chooser and the option key ----

struct MenuRecord {
    // Counts how many times the chooser was called, that is, how many menus a drop showed.
    int shown = 0;
    // The chooser's return value. The drop test uses 0 for a dismissed menu and otherwise a
    // 1-based entry: an answer of 3 runs act3.
    int answer = 0;
    // The entry texts of the last menu shown, in menu order.
    std::vector<std::string> items;
    juce::Rectangle<int> area;
};
// SetUp resets the record, and cases that show several menus reset it again each time.
MenuRecord s_menu;
// SetUp installs this in place of a real popup, so no display is needed. It records the menu's
// entries and area and answers s_menu.answer; the third argument is ignored.
int choose(t_jpopupmenu *menu, juce::Rectangle<int> area, int)
{
    s_menu.shown++;
    s_menu.items.clear();
    s_menu.area = area;
    // The iterator walks the toolkit menu built from the t_jpopupmenu; next() returns false after
    // the last entry.
    for (juce::PopupMenu::MenuItemIterator it(*jpopupmenu_getjucemenu(menu)); it.next();)
        s_menu.items.push_back(it.getItem().text.toStdString());
    return s_menu.answer;
}
bool s_option = false;
// Installed as the event-state key hook. It reports the option key as held only while s_option is
// set, and reports every other key as not held.
long option_hook(t_eventstate_key key) { return key == EVENTSTATE_KEY_OPTION && s_option; }

class JdragTest : public ::testing::Test {
protected:
    // Order matters here: the patcher and the drag class come first, the logs are cleared, and
    // then the chooser and key hook are swapped in. The chooser that was there before is kept so
    // TearDown can put it back.
    void SetUp() override
    {
        p = input_test_begin();
        ASSERT_NE(p, nullptr);
        jdrag_initclass();
        received().clear();
        s_menu = MenuRecord();
        s_option = false;
        previous = jpopupmenu_setchooser(choose);
        eventstate_setkeyhook(option_hook);
    }
    // The hooks are undone before anything is freed. A drag is freed only while jdrag_islive still
    // says so, so one already freed elsewhere is skipped rather than freed twice.
    void TearDown() override
    {
        eventstate_setkeyhook(nullptr);
        jpopupmenu_setchooser(previous);
        for (t_object *d : drags)
            if (jdrag_islive(d))
                object_free(d);
        // The items, receivers and owner are freed only after the drags that were given them as
        // sources.
        for (t_object *o : objects)
            object_free(o);
        if (v)
            object_free(v);
        // The view is freed before the patcher it was made on.
        object_free(p);
    }
    // A drag of items (objects freed after the test).
    t_object *drag(std::vector<t_object *> items)
    {
        // Items are added in vector order, so an item's index in the drag is its position in the
        // vector. An empty vector gives a drag with no items, which is enough where only locations
        // are read.
        t_object *d = jdrag_new();
        for (t_object *o : items) {
            jdrag_addsource(d, o, nullptr);
            objects.push_back(o);
        }
        drags.push_back(d);
        return d;
    }
    // Records an object for TearDown to free and returns it unchanged.
    t_object *keep(t_object *o)
    {
        objects.push_back(o);
        return o;
    }
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    std::vector<t_object *> drags, objects;
    t_jpopupmenu_chooser previous = nullptr;
};

// ---- descriptions ----

TEST_F(JdragTest, ADescriptionNamesOnlyALiveDrag)
{
    // The description maps back to its drag only while that drag is alive.
    t_object *d = jdrag_new();
    const std::string text = jdrag_tostring(d);
    EXPECT_EQ(jdrag_fromstring(text.c_str()), d);
    object_free(d);
    EXPECT_EQ(jdrag_fromstring(text.c_str()), nullptr) << "a freed drag's description";
    t_object *other = jdrag_new(); // may take the freed drag's memory; the old text still names nothing
    drags.push_back(other);
    EXPECT_EQ(jdrag_fromstring(text.c_str()), nullptr);
    EXPECT_EQ(jdrag_fromstring(jdrag_tostring(other)), other);
    // Each of these texts must resolve to null. They cover an empty text, a bare address, a
    // missing, zero, leading-zero, space-led or negative number, trailing junk, a number too large
    // for any pointer, and an upper-case prefix.
    for (const char *bad : {"", "0x1234", "jdrag:", "jdrag:0", "jdrag:01", "jdrag:1x", "jdrag: 1", "jdrag:-1",
                            "jdrag:99999999999999999999999", "JDRAG:1"})
        EXPECT_EQ(jdrag_fromstring(bad), nullptr) << bad;
    // Null is handled both ways: a null text gives a null drag, and a null drag gives an empty
    // text.
    EXPECT_EQ(jdrag_fromstring(nullptr), nullptr);
    EXPECT_STREQ(jdrag_tostring(nullptr), "");
}

TEST_F(JdragTest, AColourIsOneDragForTheProgramsLife)
{
    // The same RGBA value gives the same text each time and a different value gives a different
    // text, so a colour's description can be rebuilt wherever it is needed.
    const std::string red = jdrag_color_tostring(1., 0., 0., 1.);
    EXPECT_EQ(red, jdrag_color_tostring(1., 0., 0., 1.));
    EXPECT_NE(red, jdrag_color_tostring(0., 0., 1., 1.));
    // The text resolves to a drag with a single item whose role is "color".
    t_object *d = jdrag_fromstring(red.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(jdrag_itemcount(d), 1);
    EXPECT_EQ(jdrag_matchdragrole(d, gensym("color"), 0), 1);
    t_object *c = jdrag_getobject(d, 0);
    ASSERT_NE(c, nullptr);
    long ac = 0;
    t_atom *av = nullptr;
    // The item's color attribute has four atoms in red, green, blue, alpha order; for red that is
    // 1, 0, 0, 1. The getter allocates av, which sysmem_freeptr releases.
    ASSERT_EQ(object_attr_getvalueof(c, gensym("color"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 4);
    EXPECT_DOUBLE_EQ(atom_getfloat(av), 1.);
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 1), 0.);
    EXPECT_DOUBLE_EQ(atom_getfloat(av + 3), 1.);
    sysmem_freeptr(av);
    // The colour selector's describer gives the same description.
    EXPECT_EQ(jdrag_describecolour(1.f, 0.f, 0.f, 1.f).toString().toStdString(), red);
}

// ---- roles, names and the inquiry ----

TEST_F(JdragTest, RolesMatchAllItemsOrAny)
{
    // Each role in a case makes one item, and a null role makes an item without the role. With any
    // = 0 every item must match; with any = 1 one matching item is enough.
    struct Case {
        std::vector<const char *> roles; // null: an item without the role
        long any;
        long answer;
    };
    // For example, {null, "file"} fails with any = 0 because the first item has no role, but
    // passes with any = 1. An empty drag answers 0 under both settings.
    const Case cases[] = {
        {{nullptr, "file"}, 0, 0}, {{nullptr, "file"}, 1, 1}, {{"file", "file"}, 0, 1},
        {{"file", "text"}, 0, 0},  {{"text", "text"}, 1, 0},  {{}, 0, 0},
        {{}, 1, 0},
    };
    for (const Case &c : cases) {
        std::vector<t_object *> items;
        for (const char *r : c.roles)
            items.push_back(item_new("x", r));
        t_object *d = drag(items);
        EXPECT_EQ(jdrag_matchdragrole(d, gensym("file"), c.any), c.answer) << c.roles.size() << " any " << c.any;
        // The same question sent as the "matchdragrole" message. `any` travels as a pointer-sized
        // integer and the answer comes back the same way.
        EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(d, gensym("matchdragrole"), gensym("file"),
                                                             reinterpret_cast<void *>(c.any))),
                  c.answer);
    }
}

TEST_F(JdragTest, TheInquiryRecordsEachRoleWithItsMessage)
{
    t_object *r = keep(receiver_new());
    t_linklist *list = nullptr;
    // The list holds one t_jdrag_inquiry per role that the receiver's acceptsdrag_unlocked method
    // offered, in the order it called jdrag_add: audiofile/open first, then text/read.
    jdrag_inquire(r, &list);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(linklist_getsize(list), 2);
    auto *a = static_cast<t_jdrag_inquiry *>(linklist_getindex(list, 0));
    auto *b = static_cast<t_jdrag_inquiry *>(linklist_getindex(list, 1));
    EXPECT_EQ(a->role, gensym("audiofile"));
    EXPECT_EQ(a->message, gensym("open"));
    EXPECT_EQ(b->role, gensym("text"));
    EXPECT_EQ(b->message, gensym("read"));
    // jdrag_freeinquirylist releases the list together with its entries.
    jdrag_freeinquirylist(list);
    // An object with neither message leaves the list alone.
    t_object *plain = keep(item_new("x", nullptr));
    // The address of a local stands in as a marker. If out still equals it after the call,
    // jdrag_inquire wrote nothing through the pointer.
    t_linklist *untouched = reinterpret_cast<t_linklist *>(&list);
    t_linklist *out = untouched;
    jdrag_inquire(plain, &out);
    EXPECT_EQ(out, untouched);
}

TEST_F(JdragTest, ItemNamesAreBoundedQuotedAndReduced)
{
    const std::string longname(6000, 'a');
    // The four items, at indices 0 to 3, are a two-word name, a 6000-character name, a nameless
    // item, and a patcher file path.
    t_object *d = drag({item_new("two words.wav", "file"), item_new(longname.c_str(), "file"), item_new(nullptr, "file"),
                        item_new("/a/b/my patch.noxpat", "patcher")});
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 0), "two words.wav");
    // A third argument of 1 asks for the quoted form, and "two words.wav" comes back wrapped in
    // double quotes.
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 1), "\"two words.wav\"");
    // The 6000 'a's come back as 4095 characters, which fits a 4096-byte buffer with its
    // terminator; the quoted form stays under the same bound.
    EXPECT_EQ(std::strlen(jdrag_getitemstring(d, 1, 0)), 4095u) << "cut to the buffer";
    const std::string quoted = jdrag_getitemstring(d, 1, 1);
    EXPECT_LT(quoted.size(), 4096u);
    EXPECT_STREQ(jdrag_getitemstring(d, 2, 0), "") << "no name";
    // An index past the four items gives an empty string, not null, as does a null drag.
    EXPECT_STREQ(jdrag_getitemstring(d, 7, 0), "") << "no item";
    EXPECT_STREQ(jdrag_getitemstring(nullptr, 0, 1), "");
    EXPECT_EQ(jdrag_getitemsymbol(d, 0), gensym("two words.wav"));
    // For the patcher role, both the directory and the .noxpat suffix are dropped: "/a/b/my
    // patch.noxpat" becomes "my patch". An index past the end gives null here.
    EXPECT_EQ(jdrag_getitemsymbol(d, 3), gensym("my patch")) << "a path reduced, a patcher suffix removed";
    EXPECT_EQ(jdrag_getitemsymbol(d, 9), nullptr);
    long ac = 0;
    t_atom *av = nullptr;
    // The call allocates av. ac is 3 of the 4 items because the nameless one is left out.
    jdrag_attribute_getnames(d, &ac, &av);
    ASSERT_EQ(ac, 3) << "the nameless item is left out";
    EXPECT_EQ(atom_getsym(av), gensym("two words.wav"));
    sysmem_freeptr(av);
}

// ---- the drop ----

TEST_F(JdragTest, TheDropTakesTheFirstTheSecondWithOptionOrTheMenusChoice)
{
    struct Case {
        int actions;
        bool option;
        int menuanswer;
        int menushown;
        std::vector<std::string> received;
    };
    // The rule these cases trace: a lone action always runs. With two actions the first runs, or
    // the second when option is held. Three or more show the menu, and its answer picks the
    // action, with 0 running nothing. No actions means no run. The chosen action runs once per
    // item, for item 0 and then item 1.
    const Case cases[] = {
        {1, false, 0, 0, {"action1 item 0", "action1 item 1"}},
        {1, true, 0, 0, {"action1 item 0", "action1 item 1"}},
        {2, false, 0, 0, {"action1 item 0", "action1 item 1"}},
        {2, true, 0, 0, {"action2 item 0", "action2 item 1"}},
        {3, false, 3, 1, {"action3 item 0", "action3 item 1"}},
        {3, true, 3, 1, {"action3 item 0", "action3 item 1"}},
        {3, false, 0, 1, {}}, // dismissed
        {0, false, 0, 0, {}},
    };
    t_object *r = keep(receiver_new());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.actions) + (c.option ? " option" : ""));
        received().clear();
        s_menu = MenuRecord();
        s_menu.answer = c.menuanswer;
        s_option = c.option;
        t_object *d = drag({item_new("a.wav", "file"), item_new("b.wav", "file")});
        for (int i = 1; i <= c.actions; i++)
            jdrag_add(d, r, gensym(("act" + std::to_string(i)).c_str()), "Do %s", gensym("data"));
        // The global point set here is where the menu is expected to open, at (300, 200).
        jdrag_setglobalcoords(d, 300, 200);
        jdrag_process_drop(d, r, nullptr, gensym("dropaction"), 0., 0.);
        std::vector<std::string> expected;
        for (const std::string &s : c.received)
            expected.push_back(s + " data");
        EXPECT_EQ(received(), expected);
        EXPECT_EQ(s_menu.shown, c.menushown);
        if (c.menushown) {
            // Each of the three entries expands "Do %s" with the first item's name, a.wav.
            EXPECT_EQ(s_menu.items, std::vector<std::string>(3, "Do a.wav"));
            EXPECT_EQ(s_menu.area.getPosition(), juce::Point<int>(300, 200)) << "shown at the drag's global point";
        }
    }
}

TEST_F(JdragTest, TheMenuShowsANameWithPercentSignsLiterally)
{
    t_object *r = keep(receiver_new());
    // The item's own name contains "%s", so a name passed through a second round of formatting
    // would change.
    t_object *d = drag({item_new("100%s done.wav", "file")});
    jdrag_add(d, r, gensym("act1"), "Open %s", nullptr);
    jdrag_add(d, r, gensym("act2"), "Copy %s at 50%", nullptr);
    jdrag_add(d, r, gensym("act3"), "Plain %d %x", nullptr);
    jdrag_process_drop(d, r, nullptr, nullptr, 0., 0.);
    // Only the format's own %s is replaced, once, by the name exactly as written. The trailing "%"
    // and other conversions such as %d and %x stay literal.
    EXPECT_EQ(s_menu.items,
              (std::vector<std::string>{"Open 100%s done.wav", "Copy 100%s done.wav at 50%", "Plain %d %x"}));
    // The chooser answers 0 by default, so the menu was dismissed and no action ran.
    EXPECT_TRUE(received().empty());
}

TEST_F(JdragTest, TheDropPointIsRoundedHalvesUp)
{
    struct Case {
        double x, y, rx, ry;
    };
    // The cases trace the expected rounding: 10.5 becomes 11, 20.4 becomes 20, -3.5 becomes -3,
    // -0.6 becomes -1, and 0.49999999 is expected to become 1.
    const Case cases[] = {{10.5, 20.4, 11., 20.}, {-3.5, -0.6, -3., -1.}, {0.49999999, 7., 1., 7.}};
    for (const Case &c : cases) {
        // A drag without items is enough, because only the stored location is read; the receiver
        // and view are both null.
        t_object *d = drag({});
        jdrag_process_drop(d, nullptr, nullptr, nullptr, c.x, c.y);
        double x = 0., y = 0.;
        jdrag_getlocation(d, &x, &y);
        EXPECT_EQ(x, c.rx) << c.x;
        EXPECT_EQ(y, c.ry) << c.y;
    }
}

TEST_F(JdragTest, ActionsGoToTheirOwnerElseTheReceiverAndAnInquiryTakesNoAction)
{
    t_object *owner = keep(receiver_new());
    t_object *r = keep(receiver_new());
    t_object *d = drag({item_new("a", "file")});
    // A null owner sends the action to the receiver passed to jdrag_process_drop, here r, so the
    // log shows "action1 item 0".
    jdrag_add(d, nullptr, gensym("act1"), "x", nullptr);
    ASSERT_EQ(jdrag_actioncount(d), 1);
    jdrag_process_drop(d, r, nullptr, nullptr, 0., 0.);
    EXPECT_EQ(received(), std::vector<std::string>{"action1 item 0"});
    jdrag_clearactions(d);
    EXPECT_EQ(jdrag_actioncount(d), 0);
    jdrag_add(d, owner, gensym("act2"), "x", nullptr);
    // actiontext returns the format as it was given, without expansion, and returns null for an
    // index past the last action.
    EXPECT_EQ(jdrag_actiontext(d, 0), std::string("x"));
    EXPECT_EQ(jdrag_actionmessage(d, 0), gensym("act2"));
    EXPECT_EQ(jdrag_actiontext(d, 1), nullptr);
}

// ---- the standard actions of boxes and objects ----

TEST_F(JdragTest, ALockedBoxOffersNoConnectingAction)
{
    t_object *box = newobject_sprintf(&p->p_ob, "@noxclass pvinputbox @patching_rect 20 20 60 30");
    ASSERT_NE(box, nullptr);
    for (long locked : {0L, 1L}) {
        p->p_locked = static_cast<char>(locked); // patchers are locked in this edition; the field decides
        t_object *d = drag({item_new("100%s done.wav", "file")});
        // Offers the standard box actions for the message "read". The locked case gets only the
        // read action. The unlocked case adds the connect action, and the name with "%s" appears
        // literally in both texts.
        jdrag_box_add(d, box, gensym("read"));
        std::vector<std::string> texts;
        for (long i = 0; i < jdrag_actioncount(d); i++)
            texts.push_back(jdrag_menutext(d, i));
        std::vector<std::string> expected = {"Read 100%s done.wav into this object (using message read)"};
        if (!locked)
            expected.push_back("Connect a message box containing read 100%s done.wav to this object");
        EXPECT_EQ(texts, expected) << "locked " << locked;
    }
}

// ---- making boxes ----

TEST_F(JdragTest, ABoxMadeFromADragSitsAtTheDropPointOr40AboveItsOriginBox)
{
    v = make_view(p);
    ASSERT_NE(v, nullptr);
    t_object *origin = newobject_sprintf(&p->p_ob, "@noxclass pvinputbox @patching_rect 100 200 60 30");
    ASSERT_NE(origin, nullptr);
    struct Case {
        bool fromorigin;
        long clearselect;
        double x, y;
    };
    // Without an origin, the drop point (30.6, 40.6) rounds to (31, 41). With the origin box at
    // (100, 200), the new box sits 40 above it, at (100, 160).
    const Case cases[] = {{false, 0, 31., 41.}, {true, 0, 100., 160.}};
    for (const Case &c : cases) {
        t_object *item = item_new("thing", "file", c.clearselect);
        t_object *d = drag({item});
        // The drop stores the location for view v; no receiver or message is needed for making
        // boxes.
        jdrag_process_drop(d, nullptr, v, nullptr, 30.6, 40.6);
        if (c.fromorigin)
            jdrag_setboxlocation(d, origin);
        t_atom a;
        atom_setlong(&a, 5);
        // Makes a message box with "set 5". The box must end up a "message" object, and the item
        // must be told of it.
        t_object *made = jdrag_createmessage(d, v, gensym("set"), 1, &a);
        ASSERT_NE(made, nullptr);
        t_rect r;
        jbox_get_rect_for_view(made, v, &r);
        EXPECT_EQ(r.x, c.x) << c.fromorigin;
        EXPECT_EQ(r.y, c.y) << c.fromorigin;
        EXPECT_EQ(reinterpret_cast<Item *>(item)->created, made) << "the item hears of its box";
        EXPECT_STREQ(object_classname(jbox_get_object(made))->name, "message");
    }
    // Without a view nothing is made.
    EXPECT_EQ(jdrag_createnewobj(drag({}), nullptr, gensym("metro"), "100"), nullptr);
}


// ---- the drop targets: box views and the canvas ----

namespace {

// The view's owner: records the file-drag messages the view passes on; answers `interest`.
struct FileOwner {
    // The owner keeps no state; its methods write to file_log() and answer s_interest.
    t_object ob;
};
// Every owner method returns this value as its answer. SetUp sets it to 1, and the file-drag test
// sets it to 0 to get a false interest answer.
long s_interest = 1;
std::vector<std::string> &file_log()
{
    static std::vector<std::string> v;
    return v;
}
template <const char *Name> void *owner_filedrag(FileOwner *, t_object *, double x, double y, long count, t_atom *av)
{
    std::string s = std::string(Name) + " " + std::to_string(static_cast<int>(x)) + " " +
                    std::to_string(static_cast<int>(y)) + " " + std::to_string(count);
    for (long i = 0; i < count; i++)
        s += std::string(" ") + atom_getsym(av + i)->name;
    file_log().push_back(s);
    return reinterpret_cast<void *>(s_interest);
}
// These are arrays with static storage, so their addresses can be template arguments. The same
// strings are the message names registered below.
constexpr char kInterested[] = "isinterestedinfiledrag", kEnter[] = "dragenter", kMove[] = "dragmove",
               kExit[] = "dragexit", kDrop[] = "dropfiles";
t_object *fileowner_new()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("jdragtestfileowner", nullptr, nullptr, sizeof(FileOwner), nullptr, 0);
        class_addmethod(c, M(owner_filedrag<kInterested>), kInterested, atomtype_private, 0);
        class_addmethod(c, M(owner_filedrag<kEnter>), kEnter, atomtype_private, 0);
        class_addmethod(c, M(owner_filedrag<kMove>), kMove, atomtype_private, 0);
        class_addmethod(c, M(owner_filedrag<kExit>), kExit, atomtype_private, 0);
        class_addmethod(c, M(owner_filedrag<kDrop>), kDrop, atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

} // namespace

class DropTargetTest : public JdragTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the patcher and the drag class exist before the view is
        // made.
        JdragTest::SetUp();
        jdrag_fixture::dropbox_initclass();
        box_log().clear();
        file_log().clear();
        s_interest = 1;
        owner = keep(fileowner_new());
        // The patcherview is made from two object atoms, the patcher and the owner; the owner is
        // what receives the canvas's file-drag messages.
        t_atom a[2];
        atom_setobj(a, p);
        atom_setobj(a + 1, owner);
        v = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 2, a));
        ASSERT_NE(v, nullptr);
        // The canvas needs a size for the drop tests' hit testing and coordinate conversions.
        canvas(v)->setBounds(0, 0, 400, 300);
    }
    t_object *owner = nullptr;
};

TEST_F(DropTargetTest, ABoxViewTakesAnItemDragHoversAndRunsItsAction)
{
    t_object *box = newobject_sprintf(&p->p_ob, "@noxclass jdragtestbox @patching_rect 20 20 60 30");
    ASSERT_NE(box, nullptr);
    BoxComponent *bc = boxview(v, box);
    ASSERT_NE(bc, nullptr);
    t_object *d = drag({item_new("a.wav", "file"), item_new("b.wav", "file")});
    const juce::String text = jdrag_tostring(d);
    // Asking for interest runs the box's acceptsdrag_locked, which adds the single "dropped"
    // action for a file drag.
    ASSERT_TRUE(bc->isInterestedInDragSource(text, nullptr));
    EXPECT_EQ(jdrag_actioncount(d), 1);
    bc->itemDragEnter(text, nullptr, 10, 10);
    EXPECT_EQ(reinterpret_cast<t_jbox *>(box)->b_draghover, 1);
    {
        // The medium-blue outline inside the box's rectangle (margin 3, inset 3, 6 wide).
        const juce::Image im = bc->createComponentSnapshot(bc->getLocalBounds(), true, 1.f);
        // The pixel at x = 3 + 5 lies past the 3-pixel margin and inside the outline band at mid
        // height; blue must beat red by more than 20.
        const juce::Colour c = im.getPixelAt(3 + 5, bc->getHeight() / 2);
        EXPECT_GT(c.getBlue(), c.getRed() + 20) << c.toString();
    }
    bc->itemDragMove(text, nullptr, 12, 10);
    // While the drag is over the box, the clue headline names the role and the box's class;
    // leaving the box clears it.
    EXPECT_STREQ(jclue_getheadline(), "Drag file to jdragtestbox");
    bc->itemDragExit(text, nullptr);
    EXPECT_EQ(reinterpret_cast<t_jbox *>(box)->b_draghover, 0);
    EXPECT_STREQ(jclue_getheadline(), "");
    bc->itemDragEnter(text, nullptr, 10, 10);
    // The drop runs "dropped" once per item, in item order, and passes the view along.
    bc->itemDropped(text, nullptr, 10, 10);
    EXPECT_EQ(box_log(), (std::vector<std::string>{"dropped a.wav with view", "dropped b.wav with view"}));
    EXPECT_EQ(reinterpret_cast<t_jbox *>(box)->b_draghover, 0) << "the drop ends the hover";
    long gx = 0, gy = 0;
    jdrag_getglobalcoords(d, &gx, &gy);
    // The drop's stored global point is the box's local (10, 10) converted to screen coordinates.
    const auto screen = bc->localPointToGlobal(juce::Point<int>(10, 10));
    EXPECT_EQ(juce::Point<int>(static_cast<int>(gx), static_cast<int>(gy)), screen);
    // Another role is not taken; a stale or foreign description is never interesting and does nothing.
    EXPECT_FALSE(bc->isInterestedInDragSource(jdrag_tostring(drag({item_new("x", "text")})), nullptr));
    t_object *gone = jdrag_new();
    const juce::String stale = jdrag_tostring(gone);
    object_free(gone);
    // A freed drag's text, an empty text and a bare address must each set no hover and run
    // nothing, so the log still holds the two earlier drops.
    for (const juce::String &bad : {stale, juce::String(), juce::String("0x1234")}) {
        EXPECT_FALSE(bc->isInterestedInDragSource(bad, nullptr));
        bc->itemDragEnter(bad, nullptr, 1, 1);
        EXPECT_EQ(reinterpret_cast<t_jbox *>(box)->b_draghover, 0);
        bc->itemDropped(bad, nullptr, 1, 1);
    }
    EXPECT_EQ(box_log().size(), 2u);
}

TEST_F(DropTargetTest, TheHintNamesTheActionADropWouldTake)
{
    t_object *r = keep(receiver_new());
    struct Case {
        int actions;
        bool option;
        const char *hint;
    };
    // One action gives its own text. Two give the first, or the second with option held. Three
    // give the fixed menu message. Each %s is filled with the item's name, "x".
    const Case cases[] = {
        {1, false, "Do 1 x"}, {1, true, "Do 1 x"}, {2, false, "Do 1 x"}, {2, true, "Do 2 x"},
        {3, false, "Multiple actions possible, menu will appear when item dropped"},
    };
    for (const Case &c : cases) {
        t_object *d = drag({item_new("x", "file")});
        for (int i = 1; i <= c.actions; i++)
            jdrag_add(d, r, gensym("act1"), ("Do " + std::to_string(i) + " %s").c_str(), nullptr);
        EXPECT_EQ(jdrag_hinttext(d, c.option).toStdString(), c.hint) << c.actions << " " << c.option;
    }
}

TEST_F(DropTargetTest, AnItemDroppedOnTheCanvasReachesThePatcherAtTruncatedCanvasPoint)
{
    // At zoom 10 a component pixel is a tenth of a canvas unit, so the fractional canvas point
    // survives the conversion both ways, which the asserts below check.
    canvas(v)->getZoomController()->ZoomTo(10.);
    int x = 0, y = 0;
    canvas(v)->canvasToComponentPosition(canvas(v), 10.7, -3.2, x, y);
    double cx = 0., cy = 0.;
    canvas(v)->componentPositionToCanvas(canvas(v), x, y, cx, cy);
    ASSERT_NEAR(cx, 10.7, 1e-9);
    ASSERT_NEAR(cy, -3.2, 1e-9);
    t_object *d = drag({item_new("x", "file")});
    canvas(v)->itemDropped(jdrag_tostring(d), nullptr, x, y);
    double dx = 0., dy = 0.;
    jdrag_getlocation(d, &dx, &dy);
    // The canvas cuts toward zero: 10.7 becomes 10 where rounding would give 11, and -3.2 becomes
    // -3.
    EXPECT_EQ(dx, 10.);
    EXPECT_EQ(dy, -3.);
    long gx = 0, gy = 0;
    jdrag_getglobalcoords(d, &gx, &gy);
    const auto screen = canvas(v)->localPointToGlobal(juce::Point<int>(x, y));
    EXPECT_EQ(juce::Point<int>(static_cast<int>(gx), static_cast<int>(gy)), screen);
}

TEST_F(DropTargetTest, FileDragsOnTheCanvasBecomeMessagesOfTheView)
{
    PatcherComponent *c = canvas(v);
    const juce::StringArray files{"/a/one.wav", "/b/two words.txt"};
    EXPECT_TRUE(c->isInterestedInFileDrag(files));
    c->fileDragEnter(files, 5, 6);
    c->fileDragMove(files, 7, 8);
    c->filesDropped(files, 9, 10);
    // Five messages arrive: the interest query, the enter, the move, the drop, and then an exit
    // that closes the drag.
    ASSERT_EQ(file_log().size(), 5u);
    // Only the interest message's name is checked here, not its coordinates.
    EXPECT_EQ(file_log()[0].rfind("isinterestedinfiledrag ", 0), 0u);
    EXPECT_EQ(file_log()[1], "dragenter 5 6 2 /a/one.wav /b/two words.txt");
    EXPECT_EQ(file_log()[2], "dragmove 7 8 2 /a/one.wav /b/two words.txt");
    EXPECT_EQ(file_log()[3], "dropfiles 9 10 2 /a/one.wav /b/two words.txt");
    EXPECT_EQ(file_log()[4].rfind("dragexit ", 0), 0u) << "the drop ends with dragexit";
    // An empty list: the messages carry no atoms.
    file_log().clear();
    // An empty file list still sends the message, with a count of 0 and no names.
    c->fileDragEnter({}, 1, 2);
    EXPECT_EQ(file_log(), std::vector<std::string>{"dragenter 1 2 0"});
    // Not interested: the answer is false.
    s_interest = 0;
    // The owner's 0 answer comes back as false.
    EXPECT_FALSE(c->isInterestedInFileDrag(files));
}

TEST_F(DropTargetTest, AColourDraggedOntoABoxInAnUnlockedViewOffersAndSetsItsColourAttributes)
{
    t_object *box = newobject_sprintf(&p->p_ob, "@noxclass jdragtestbox @patching_rect 20 20 60 30");
    ASSERT_NE(box, nullptr);
    // In the unlocked view the one action offered has the menu text "Set Fill Colour". Dropping it
    // writes the dragged red, green and blue into the box's fill.
    pv(v)->locked = 0;
    BoxComponent *bc = boxview(v, box);
    ASSERT_NE(bc, nullptr);
    const juce::String text = jdrag_color_tostring(0.25, 0.5, 0.75, 1.);
    ASSERT_TRUE(bc->isInterestedInDragSource(text, nullptr));
    // The colour's text always names the same drag object, so d shows the actions that the box
    // added during the interest query.
    t_object *d = jdrag_fromstring(text.toRawUTF8());
    ASSERT_EQ(jdrag_actioncount(d), 1);
    EXPECT_EQ(jdrag_menutext(d, 0), "Set Fill Colour");
    bc->itemDropped(text, nullptr, 5, 5);
    const t_jrgba fill = reinterpret_cast<PaintBox *>(box)->fill;
    EXPECT_DOUBLE_EQ(fill.red, 0.25);
    EXPECT_DOUBLE_EQ(fill.green, 0.5);
    EXPECT_DOUBLE_EQ(fill.blue, 0.75);
    // Locked: now the fixture's acceptsdrag_locked decides, and it offers drag_applycolor for
    // bgcolor.
    pv(v)->locked = 1;
    // In a locked view the box's own drag target decides: this one offers its fill colour too.
    ASSERT_TRUE(bc->isInterestedInDragSource(text, nullptr));
    EXPECT_EQ(jdrag_actionmessage(d, 0), gensym("drag_applycolor"));
}

// ---- the patcher's drops, through the drag double and through the drag object ----

// The boxes of the patcher, each as "class x y", in order.
std::vector<std::string> boxes_of(t_jpatcher *p, t_object *view)
{
    // Walks the patcher's boxes from the first through each next link. Each entry is the class of
    // the box's object ("?" when the box has none) and its rectangle in the view, cut to int.
    std::vector<std::string> out;
    for (t_object *b = jpatcher_get_firstobject(p); b;
         b = reinterpret_cast<t_object *>(jbox_get_nextobject(reinterpret_cast<t_jbox *>(b)))) {
        t_rect r;
        jbox_get_rect_for_view(b, view, &r);
        t_object *o = jbox_get_object(b);
        out.push_back(std::string(o ? object_classname(o)->name : "?") + " " + std::to_string(static_cast<int>(r.x)) +
                      " " + std::to_string(static_cast<int>(r.y)));
    }
    return out;
}

TEST_F(JdragTest, ThePatchersDropsMakeTheSameBoxesThroughTheDoubleAndTheDragObject)
{
    struct Case {
        const char *roles;
        const char *name;
        int choice; // the menu's answer (three actions or more)
        bool option;
        std::string made; // the box made at the rounded drop point (placeholders for missing classes)
    };
    // Each case gives the item's role and name, the menu answer and the option key. The drop at
    // (30.4, 50.6) rounds to (30, 51). An empty `made` means no box is made.
    const Case cases[] = {
        {"message", "list", 1, false, "message 30 51"},
        {"message", "set", 1, false, "message 30 51"},
        {"audiofile", "a.wav", 2, false, "jbogus 30 51"},
        {"audiofile", "a.wav", 3, false, "message 30 51"},
        {"helpfile", "x.noxhelp", 1, false, "jbogus 30 51"},
        {"vectorimagefile", "p.svg", 2, false, "fpic 30 51"},
        {"clipping", "c.noxpat", 1, true, "bpatcher 30 51"},
        {"nothingknown", "z", 1, false, ""},
    };
    using DropFn = void *(*)(t_object *, t_object *, t_object *, void *, double, double);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.roles) + " " + c.name);
        std::vector<std::string> made[2];
        // Pass 0 goes through the drag double and pass 1 through the drag object; the two lists of
        // boxes must match.
        for (int real = 0; real < 2; real++) {
            t_jpatcher *q = nox_test_patcher_new();
            t_object *view = make_view(q);
            ASSERT_NE(view, nullptr);
            pv(view)->locked = 0; // the patcher's offers for files come in an unlocked view
            t_object *item = nox_test_dragitem_new(c.name, c.roles);
            TestDrag *td = nullptr;
            t_object *drag = nullptr;
            if (real) {
                // The double's install in pass 0 replaced the drag services, so the real pass sets
                // up the drag class again before making a drag.
                jdrag_initclass();
                drag = jdrag_new();
                jdrag_addsource(drag, item, nullptr);
            } else {
                nox_test_drag_install();
                // The double holds its own menu choice and option key, while the real pass reads
                // s_menu and s_option, which are set just below for both passes.
                td = nox_test_drag_new({item});
                td->menuchoice = c.choice;
                td->optionkey = c.option;
                drag = nox_test_drag_object(td);
            }
            s_menu.answer = c.choice;
            s_option = c.option;
            // acceptsdrag runs first so that the drag gathers the patcher's actions before the
            // drop chooses one.
            object_method(q, gensym("acceptsdrag"), drag, view);
            // The dragdrop method is called through its function pointer, cast to DropFn, so the
            // drop point's two coordinates are passed as doubles.
            reinterpret_cast<DropFn>(zgetfn(&q->p_ob, gensym("dragdrop")))(&q->p_ob, drag, view, nullptr, 30.4, 50.6);
            made[real] = boxes_of(q, view);
            if (real)
                object_free(drag);
            object_free(item);
            if (td) {
                // The item was freed just above, so the double's item list is emptied before the
                // double itself is freed.
                td->items.clear();
                nox_test_drag_free(td);
            }
            object_free(view);
            object_free(q);
        }
        EXPECT_EQ(made[0], made[1]);
        // Beyond matching each other, both passes must make exactly the expected box, or nothing
        // at all for the unknown role.
        EXPECT_EQ(made[1], c.made.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.made});
    }
    jdrag_initclass(); // the drag object's services again for the other tests
}

} // namespace jdrag_test
