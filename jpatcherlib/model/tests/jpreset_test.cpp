// The preset box: slot numbering, store, recall and clear, outlets, the slot state and grid,
// mouse behaviour, the capture functions and record format, the saved form in the patcher, preset
// files, old-format presets, damaged records and the link to an outside storage object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/formats/binbuf.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "jpatcherlib/model/jpreset.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/model/preset_test_classes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace jpreset_test {

namespace {

using Strings = std::vector<std::string>;

// Tests for the preset box, which stores the values of other boxes in numbered slots and sends
// them back on recall. Each test loads a patcher from JSON through the fixture, then drives the
// preset box with typed messages, mouse calls, saves and file reads. It checks the slot contents,
// the shared log that the test classes append their received messages to, and the console. SetUp
// must register the preset and test classes before any load. Free the patcher before TearDown
// switches the allocator bypass off. File tests add a scratch folder joined to the search path and
// file-dialog hooks that report through the two globals below.
short g_dialog_folder = 0;
// The default name that save_file was handed, so a test can check the name the box proposed for a
// new preset file.
std::string g_dialog_default;

// gensym returns one shared symbol per string, so the tests compare the results by pointer.
t_symbol *S(const char *s) { return gensym(s); }

// A preset box (obj-1) and two number-like boxes (obj-2, obj-3) with values 10 and 20.
const char *kBasic = R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40]}},
 {"box":{"id":"obj-2","noxclass":"testpresetbox","patching_rect":[0,60,20,20],"value":10}},
 {"box":{"id":"obj-3","noxclass":"testpresetbox","patching_rect":[40,60,20,20],"value":20}}]}})";

// Shared fixture: each test gets freshly registered classes, an empty log and used-slot list, and
// a patcher in p that TearDown frees.
class PresetTest : public ScratchFolderTest {
protected:
    // Owned by the fixture. A test that frees it itself must reset it to null, or TearDown frees
    // it a second time.
    t_jpatcher *p = nullptr;

    // The log and used-slot list outlive a single test, so they are emptied here; otherwise
    // entries from an earlier test would show up in take_log or in the storage link.
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_textfield_init();
        jpreset_initclass();
        nox_test_preset_classes_init();
        nox_test_preset_log().clear();
        nox_test_preset_usedslots().clear();
        nox_test_console_clear();
        // Every block goes to the system allocator, so that the leak checker sees a slot or a
        // captured record that is never freed.
        sysmem_smallheap_bypass(1);
    }
    // The bypass is switched off last, after the patcher is freed and the low-priority work has
    // run, so blocks released during those steps go back to the allocator they came from.
    void TearDown() override
    {
        if (p)
            object_free(p);
        nox_test_run_low();
        sysmem_smallheap_bypass(0);
    }

    // Overwrites p without freeing the old patcher, so a loop that loads several times must free p
    // first. A failed load only records a failure and returns null.
    t_jpatcher *load(const char *json)
    {
        p = nox_test_patcher_fromjson(json);
        EXPECT_NE(p, nullptr);
        return p;
    }
    // Null when no box in p has that id.
    t_object *box(const char *id)
    {
        t_jbox *b = jpatcher_getboxfromid(p, S(id));
        return b ? &b->b_ob : nullptr;
    }
    // Takes obj-1 by default, the id that every preset box in these patchers has.
    t_jpreset *preset(const char *id = "obj-1") { return reinterpret_cast<t_jpreset *>(box(id)); }
    // Delivers one long under the given selector, so "int", "store" and "clear" arrive as if from
    // a connected message.
    static void send(void *x, const char *sel, t_atom_long n)
    {
        t_atom a;
        atom_setlong(&a, n);
        object_method_typed(x, S(sel), 1, &a, nullptr);
    }
    static void set_value(t_object *o, t_atom_long v) { object_attr_setlong(o, S("value"), v); }
    static long value(t_object *o) { return static_cast<long>(nox_test_preset_value(o)); }
    // Copies the atoms out so a caller can inspect them after the slot changes. Gives an empty
    // vector for a slot that does not exist, has no array or has no atoms.
    static std::vector<t_atom> slot_atoms(t_jpreset *x, t_atom_long n)
    {
        t_preobj *s = jpreset_getslot(x, n);
        long ac = 0;
        t_atom *av = nullptr;
        if (!s || atomarray_getatoms(s->p_data, &ac, &av) != NOX_ERR_NONE || !av)
            return {};
        return std::vector<t_atom>(av, av + ac);
    }
    // False both for a number past the allocated slots and for a slot that exists but is not
    // marked stored.
    static bool stored(t_jpreset *x, t_atom_long n)
    {
        t_preobj *s = jpreset_getslot(x, n);
        return s && s->p_stored;
    }
    // Removes spaces, tabs and newlines so saved JSON can be compared regardless of layout. This
    // also removes them inside strings, which none of the expected texts contain.
    static std::string compact(std::string s)
    {
        s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; }), s.end());
        return s;
    }
    // Empties the shared log while returning it, so each check sees only the messages sent since
    // the previous call.
    Strings take_log()
    {
        Strings out = nox_test_preset_log();
        nox_test_preset_log().clear();
        return out;
    }
};

TEST_F(PresetTest, SlotNumbersOfStoreAndClear)
{
    load(kBasic);
    t_jpreset *x = preset();
    send(x, "store", 0); // no current slot: slot 1, which becomes current
    EXPECT_TRUE(stored(x, 1));
    EXPECT_EQ(x->j_current, 1);
    send(x, "clear", 0);
    EXPECT_FALSE(stored(x, 1));
    EXPECT_EQ(x->j_current, 0);

    // Both numbers fall outside 1 to 2048, so the slot table keeps the single slot made by the
    // first store.
    send(x, "store", 2049);
    send(x, "store", -1);
    EXPECT_EQ(jpreset_slotcount(x), 1) << "out of range stores change nothing";
    // Storing 2048 grows the table to 2048 slots. The slots in between are created but stay
    // unstored, as slot 2047 shows.
    send(x, "store", 2048);
    EXPECT_EQ(jpreset_slotcount(x), 2048);
    EXPECT_TRUE(stored(x, 2048));
    EXPECT_FALSE(stored(x, 2047));

    // "clear" -1 and "clearall" empty every slot; out-of-range clears are ignored.
    send(x, "store", 7);
    // -2 and 2049 are both out of range and are ignored, so slot 7 survives until clearall.
    send(x, "clear", -2);
    send(x, "clear", 2049);
    EXPECT_TRUE(stored(x, 7));
    object_method_typed(x, S("clearall"), 0, nullptr, nullptr);
    EXPECT_FALSE(stored(x, 7));
    EXPECT_FALSE(stored(x, 2048));
}

TEST_F(PresetTest, RecallSendsTheNumberFirstAndBangRecallsSilently)
{
    // Outlet 1 feeds an object box, which the patcher walk never stores.
    load(R"({"patcher":{"boxes":[
     {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40]}},
     {"box":{"id":"obj-2","noxclass":"testpresetbox","patching_rect":[0,60,20,20],"value":42}},
     {"box":{"id":"obj-4","noxclass":"newobj","text":"testpresetobj","patching_rect":[0,120,60,20]}}],
     "lines":[{"patchline":{"source":["obj-1",1],"destination":["obj-4",0]}}]}})");
    t_jpreset *x = preset();
    // Slot 5 does not exist yet, so even the number on outlet 1 is not sent.
    send(x, "int", 5);
    EXPECT_TRUE(take_log().empty()) << "an empty slot sends nothing";
    send(x, "store", 5);
    // Five atoms make one record: length, object, class name, selector and value, here for obj-2
    // only.
    EXPECT_EQ(slot_atoms(x, 5).size(), 5u) << "only the user-interface box is stored";
    // The value is zeroed so the recall visibly restores 42.
    set_value(box("obj-2"), 0);
    send(x, "int", 5);
    // The slot number leaves outlet 1 before any record is replayed.
    EXPECT_EQ(take_log(), (Strings{"testpresetobj:int 5", "testpresetbox:int 42"}));
    EXPECT_EQ(x->j_current, 5);
    // bang replays the current slot, 5, without sending its number.
    object_method(x, S("bang"));
    EXPECT_EQ(take_log(), (Strings{"testpresetbox:int 42"}));
    // The log afterwards holds a single recall, so the float without an argument sent nothing, and
    // 5.9 was truncated to slot 5.
    object_method_typed(x, S("float"), 0, nullptr, nullptr);
    t_atom f;
    atom_setfloat(&f, 5.9);
    object_method_typed(x, S("float"), 1, &f, nullptr);
    EXPECT_EQ(take_log(), (Strings{"testpresetobj:int 5", "testpresetbox:int 42"}));
}

TEST_F(PresetTest, RecordFormatOrderAndMissingObjects)
{
    load(kBasic);
    t_jpreset *x = preset();
    // Records follow the patcher's box order: find which of the two comes first.
    t_object *first = &jpatcher_getnthobject(p, 0)->b_ob == box("obj-1") ? &jpatcher_getnthobject(p, 1)->b_ob
                                                                          : &jpatcher_getnthobject(p, 0)->b_ob;
    if (first == &x->j_box.b_ob)
        first = &jpatcher_getnthobject(p, 1)->b_ob;
    // The other testpresetbox, which must come second in the slot.
    t_object *second = first == box("obj-2") ? box("obj-3") : box("obj-2");
    set_value(first, 42);
    set_value(second, 7);
    send(x, "store", 1);
    std::vector<t_atom> a = slot_atoms(x, 1);
    // Two records of five atoms each. The length 5 at index 0 counts the whole record, including
    // the length atom itself.
    ASSERT_EQ(a.size(), 10u);
    EXPECT_EQ(atom_getlong(&a[0]), 5);
    EXPECT_EQ(atom_getobj(&a[1]), first);
    EXPECT_EQ(atom_getsym(&a[2]), S("testpresetbox"));
    EXPECT_EQ(atom_getsym(&a[3]), S("int"));
    EXPECT_EQ(atom_getlong(&a[4]), 42);
    EXPECT_EQ(atom_getlong(&a[5]), 5);
    EXPECT_EQ(atom_getobj(&a[6]), second);

    // A deleted object's record is skipped; the rest of the slot still runs.
    object_free(first);
    send(x, "int", 1);
    EXPECT_EQ(take_log(), (Strings{"testpresetbox:int 7"}));

    // Outside a capture the functions do nothing.
    t_binbuf *b = binbuf_new();
    preset_int(second, 1);
    preset_set(second, 1);
    preset_store("l", static_cast<t_atom_long>(1));
    EXPECT_EQ(binbuf_countatoms(b), 0);
    object_free(b);
}

TEST_F(PresetTest, CaptureBufferConversion)
{
    load(kBasic);
    t_object *o = box("obj-2");
    t_binbuf *b = binbuf_new();
    // Binding a binbuf to _preset's thing opens a capture: preset_set and preset_store append
    // their records to it.
    S("_preset")->thing = reinterpret_cast<t_object *>(b);
    preset_set(o, 0x100000007LL); // taken as a 32-bit integer
    // Five arguments for a six-letter format. The result below gives this record six atoms: length
    // 6 at index 5, then the object, the class, the selector "go" at index 8, 3, and 1.5 at index
    // 10.
    preset_store("oxsslf", o, S("testpresetbox"), S("go"), static_cast<t_atom_long>(3), 1.5);
    // Unbinding before the conversion ends the capture, so later calls are not recorded.
    S("_preset")->thing = nullptr;
    t_atomarray *arr = jpreset_convertbinbuf(b);
    long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(arr, &ac, &av);
    ASSERT_EQ(ac, 11);
    EXPECT_EQ(atom_getsym(av + 3), S("set"));
    EXPECT_EQ(atom_getlong(av + 4), 7);
    EXPECT_EQ(atom_getlong(av + 5), 6);
    EXPECT_EQ(atom_getsym(av + 8), S("go"));
    EXPECT_EQ(atom_getfloat(av + 10), 1.5);
    object_free(arr);
    object_free(b);
}

// The cases show three ways the stored set is chosen. With no cords, both testpresetbox boxes are
// stored but not the object boxes. A cord from outlet 2 to obj-2 leaves obj-2 out. Cords from
// outlet 0 name exactly the boxes to store, object boxes included.
TEST_F(PresetTest, OutletsChooseWhatIsStored)
{
    const char *json = R"({"patcher":{"boxes":[
     {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40]}},
     {"box":{"id":"obj-2","noxclass":"testpresetbox","patching_rect":[0,60,20,20],"value":1}},
     {"box":{"id":"obj-3","noxclass":"testpresetbox","patching_rect":[40,60,20,20],"value":2}},
     {"box":{"id":"obj-4","noxclass":"newobj","text":"testpresetobj","patching_rect":[0,120,60,20]}},
     {"box":{"id":"obj-5","noxclass":"newobj","text":"p sub","patching_rect":[0,160,60,20]}}],
     "lines":[%s]}})";
    struct Case {
        const char *lines;
        Strings recalled;
    } cases[] = {
        {"", {"testpresetbox:int 1", "testpresetbox:int 2"}},
        {R"({"patchline":{"source":["obj-1",2],"destination":["obj-2",0]}})", {"testpresetbox:int 2"}},
        {R"({"patchline":{"source":["obj-1",0],"destination":["obj-3",0]}},
           {"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}})",
         {"testpresetbox:int 2", "testpresetobj:int 0"}},
    };
    for (const Case &c : cases) {
        char text[2048];
        // The 2048-byte buffer holds the template plus the longest cord text.
        std::snprintf(text, sizeof text, json, c.lines);
        load(text);
        t_jpreset *x = preset();
        send(x, "store", 1);
        take_log();
        send(x, "int", 1);
        Strings got = take_log();
        // The records follow box order, so the log is sorted before it is compared.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.recalled) << c.lines;
        // Freed here and reset so the next load and TearDown do not touch it again.
        object_free(p);
        p = nullptr;
    }
}

TEST_F(PresetTest, SlotStateAndGrid)
{
    load(kBasic);
    t_jpreset *x = preset();
    send(x, "store", 2);
    send(x, "store", 3);
    send(x, "int", 3);
    // The expected states give clicked 0, current 1, stored 2 and empty 3. Clicking slot 2 shows
    // it as clicked even while slot 3 is current.
    x->j_clicked = 2;
    EXPECT_EQ(jpreset_getstate(x, 2), 0);
    EXPECT_EQ(jpreset_getstate(x, 3), 1);
    x->j_clicked = 0;
    EXPECT_EQ(jpreset_getstate(x, 2), 2);
    EXPECT_EQ(jpreset_getstate(x, 4), 3);
    // A number past the table reads as empty instead of failing.
    EXPECT_EQ(jpreset_getstate(x, 9999), 3);

    // 100 x 40, margin 3, bubble 9, spacing 3: 8 columns, 3 rows, 12 per bubble.
    struct Case {
        double px, py;
        t_atom_long slot;
    } cases[] = {
        {2, 2, 1}, {3, 3, 1}, {14.9, 3, 1}, {15, 3, 2}, {95, 3, 8}, {500, 3, 8},
        {3, 15, 9}, {3, 39, 17}, {500, 500, 24}, {-10, -10, 1},
    };
    // The expected slots fit slot = row × 8 + column + 1, with column = floor((px − 3) / 12) and
    // row = floor((py − 3) / 12), clamped to 0 to 7 and 0 to 2. For example, (15, 3) gives column
    // 1 and slot 2, and (3, 39) gives row 3, clamped to 2, and slot 17.
    for (const Case &c : cases)
        EXPECT_EQ(jpreset_pt2index(x, t_pt{c.px, c.py}), c.slot) << c.px << "," << c.py;

    // A box made from typed text takes the smaller grid.
    t_dictionary *d = dictionary_new();
    t_atom args[4];
    for (int i = 0; i < 4; i++)
        atom_setlong(args + i, (i + 1) * 10);
    method stdargs = zgetfn(box("obj-1"), S("stdargs"));
    ASSERT_NE(stdargs, nullptr);
    stdargs(d, S("preset"), 4L, args);
    t_jbox *typed = nox_test_box_fromdictionary(p, "preset", d);
    object_free(d);
    ASSERT_NE(typed, nullptr);
    auto *t = reinterpret_cast<t_jpreset *>(typed);
    EXPECT_EQ(t->j_bubblesize, 8);
    EXPECT_EQ(t->j_margin, 4);
    EXPECT_EQ(t->j_spacing, 2);
    EXPECT_EQ(typed->b_patching_rect.width, 30);
    EXPECT_EQ(x->j_bubblesize, 9);
    // Lower bounds of the grid attributes.
    object_attr_setlong(x, S("bubblesize"), 0);
    object_attr_setlong(x, S("margin"), -5);
    EXPECT_EQ(x->j_bubblesize, 2);
    EXPECT_EQ(x->j_margin, 0);
}

TEST_F(PresetTest, MouseClicksStoreRecallAndClear)
{
    // Outlet 3 feeds obj-3: the number it receives is captured, so it went out before the store.
    load(R"({"patcher":{"boxes":[
     {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40]}},
     {"box":{"id":"obj-3","noxclass":"testpresetbox","patching_rect":[40,60,20,20],"value":20}}],
     "lines":[{"patchline":{"source":["obj-1",3],"destination":["obj-3",0]}}]}})");
    t_jpreset *x = preset();
    // (16, 4) lies in column 1, row 0 of the 8-column grid, so it is slot 2.
    t_pt slot2{16, 4};
    // Shift-mousedown arms a store on an empty slot but stores nothing until mouseup.
    jpreset_mousedown(x, nullptr, slot2, JPRESET_MOD_SHIFT);
    EXPECT_EQ(jpreset_getstate(x, 2), 0) << "armed: shown as clicked though empty";
    EXPECT_FALSE(stored(x, 2));
    // The store happens on mouseup, after outlet 3 has sent 2 to obj-3. That is why the record
    // holds 2 and the log shows it.
    jpreset_mouseup(x, nullptr, slot2, 0);
    EXPECT_TRUE(stored(x, 2));
    EXPECT_EQ(x->j_clicked, 0);
    EXPECT_FALSE(x->j_armed);
    std::vector<t_atom> a = slot_atoms(x, 2);
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(atom_getlong(&a[4]), 2);
    EXPECT_EQ(take_log(), (Strings{"testpresetbox:int 2"}));

    // A plain click on an empty slot does nothing; on a stored one it recalls.
    jpreset_mousedown(x, nullptr, t_pt{4, 4}, 0);
    EXPECT_EQ(x->j_clicked, 0);
    set_value(box("obj-3"), 0);
    // A plain click recalls on mousedown itself, restoring obj-3 from 0 to the stored 2.
    jpreset_mousedown(x, nullptr, slot2, 0);
    EXPECT_EQ(x->j_clicked, 2);
    EXPECT_EQ(x->j_current, 2);
    EXPECT_EQ(value(box("obj-3")), 2);
    jpreset_mouseup(x, nullptr, slot2, 0);
    EXPECT_EQ(x->j_clicked, 0);

    // Shift-option clears; hover follows the mouse.
    jpreset_mousedown(x, nullptr, slot2, JPRESET_MOD_SHIFT | JPRESET_MOD_OPTION);
    EXPECT_FALSE(stored(x, 2));
    EXPECT_EQ(x->j_current, 0);
    // x = 28 falls in column 2, which is slot 3.
    jpreset_mousemove(x, nullptr, t_pt{28, 4}, 0);
    EXPECT_EQ(x->j_hover, 3);
    jpreset_mouseleave(x, nullptr, t_pt{0, 0}, 0);
    EXPECT_EQ(x->j_hover, 0);
}

TEST_F(PresetTest, DamagedRecordsEndTheWalk)
{
    load(kBasic);
    t_jpreset *x = preset();
    t_object *o2 = box("obj-2");
    // Appends one five-atom record for obj-2 whose length atom is len and whose replayed value is
    // value. The cases below give each record its index as its value.
    auto rec = [&](std::vector<t_atom> &v, t_atom_long len, t_atom_long value) {
        t_atom a[5];
        atom_setlong(a, len);
        atom_setobj(a + 1, o2);
        atom_setsym(a + 2, S("testpresetbox"));
        atom_setsym(a + 3, S("int"));
        atom_setlong(a + 4, value);
        v.insert(v.end(), a, a + 5);
    };
    struct Case {
        const char *what;
        std::vector<t_atom_long> lengths; // a record of 5 atoms each, its length atom as given
        Strings recalled;
    } cases[] = {
        {"length 0", {0, 5}, {"testpresetbox:int 1"}},
        {"negative length", {-7, 5}, {"testpresetbox:int 1"}},
        {"length below 4", {3, 5}, {"testpresetbox:int 1"}},
        {"length past the end", {5, 99}, {"testpresetbox:int 0"}},
        {"huge length", {1LL << 40, 5}, {}},
    };
    for (const Case &c : cases) {
        std::vector<t_atom> v;
        for (size_t i = 0; i < c.lengths.size(); i++)
            rec(v, c.lengths[i], static_cast<t_atom_long>(i));
        t_preobj *slot = nullptr;
        // The store makes sure slot 4 exists with an atom array, whose contents are then replaced
        // by the hand-built records.
        send(x, "store", 4);
        slot = jpreset_getslot(x, 4);
        atomarray_setatoms(slot->p_data, static_cast<long>(v.size()), v.data());
        // Drops whatever was logged before the recall under test.
        take_log();
        send(x, "int", 4);
        EXPECT_EQ(take_log(), c.recalled) << c.what;
    }
}

TEST_F(PresetTest, SavedWithThePatcherAndResolvedOnReopening)
{
    load(R"({"patcher":{"boxes":[
     {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40]}},
     {"box":{"id":"obj-2","noxclass":"testpresetbox","patching_rect":[80,60,20,20],"value":10}},
     {"box":{"id":"obj-4","noxclass":"newobj","text":"testpresetobj","patching_rect":[0,120,60,20]}}],
     "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
              {"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}}]}})");
    t_jpreset *x = preset();
    // Sends 7 into obj-4's object so that the record captured for it holds 7.
    send(jpatcher_getboxfromid(p, S("obj-4"))->b_firstin, "int", 7);
    send(x, "store", 5);
    send(x, "store", 2);
    t_dictionary *d = dictionary_new();
    jpreset_jsave(x, d);
    long ac = 0;
    t_atom *av = nullptr;
    // The saved form is a preset_data array with one dictionary per stored slot, each holding
    // "number" and "data".
    ASSERT_EQ(dictionary_getatoms(d, _sym_preset_data, &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 2);
    std::vector<t_atom_long> numbers;
    for (long i = 0; i < ac; i++) {
        auto *e = reinterpret_cast<t_dictionary *>(atom_getobj(av + i));
        t_atom_long n = 0;
        dictionary_getlong(e, S("number"), &n);
        numbers.push_back(n);
        long dc = 0;
        t_atom *dv = nullptr;
        ASSERT_EQ(dictionary_getatoms(e, S("data"), &dc, &dv), NOX_ERR_NONE);
        ASSERT_EQ(dc, 10);
        // In saved data, objects are written as box ids, so atoms 1 and 6 hold obj-2 and obj-4
        // instead of pointers.
        EXPECT_EQ(atom_getsym(dv + 1), S("obj-2"));
        EXPECT_EQ(atom_getsym(dv + 6), S("obj-4"));
    }
    // Slots are saved in slot order, 2 before 5, although 5 was stored first.
    EXPECT_EQ(numbers, (std::vector<t_atom_long>{2, 5}));
    object_free(d);

    // Through the patcher's file text and back.
    t_handle text = nullptr;
    // Round-trips the whole patcher text to check that preset_data survives a save and a load.
    ASSERT_EQ(jpatcher_savetext(p, &text), NOX_ERR_NONE);
    std::string json(*text);
    sysmem_freehandle(text);
    EXPECT_NE(json.find("\"preset_data\""), std::string::npos);
    object_free(p);
    p = nullptr;
    load(json.c_str());
    x = preset();
    // Once both load bangs have run, the slot atoms hold objects again in place of ids.
    jpatcher_loadbang(p);
    jpreset_loadbang(x);
    std::vector<t_atom> a = slot_atoms(x, 2);
    ASSERT_EQ(a.size(), 10u);
    EXPECT_EQ(atom_getobj(&a[1]), box("obj-2")) << "a user-interface box: the box";
    EXPECT_EQ(atom_getobj(&a[6]), jpatcher_getboxfromid(p, S("obj-4"))->b_firstin) << "an object box: its object";
    EXPECT_TRUE(stored(x, 5));
    // Slot 3 lies between stored slots and exists, but it is not stored.
    EXPECT_FALSE(stored(x, 3));
    take_log();
    send(x, "int", 2);
    EXPECT_EQ(take_log(), (Strings{"testpresetbox:int 10", "testpresetobj:int 7"}));
}

TEST_F(PresetTest, SavedDataBoundsAndDefects)
{
    // Numbers 0 and 5000 are ignored; a missing box and "<invalid>" leave null objects.
    load(R"({"patcher":{"boxes":[
     {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40],"preset_data":[
       {"number":0,"data":[5,"obj-2","testpresetbox","int",1]},
       {"number":5000,"data":[5,"obj-2","testpresetbox","int",1]},
       {"number":-3,"data":[5,"obj-2","testpresetbox","int",1]},
       {"number":4,"data":[]},
       {"number":2,"data":[5,"obj-9","testpresetbox","int",1,5,"<invalid>","testpresetbox","int",2,
                           5,{"a":1},"testpresetbox","int",3,5,"obj-2","testpresetbox","int",4]}]}},
     {"box":{"id":"obj-2","noxclass":"testpresetbox","patching_rect":[0,60,20,20]}}]}})");
    t_jpreset *x = preset();
    // Only number 2 is kept, and the slot count is 2. The empty entry for number 4 does not add
    // slots.
    EXPECT_EQ(jpreset_slotcount(x), 2);
    EXPECT_FALSE(stored(x, 1));
    send(x, "int", 2);
    // The records with a null object or a dictionary in place of an id are skipped, so only
    // obj-2's record with 4 is replayed.
    EXPECT_EQ(take_log(), (Strings{"testpresetbox:int 4"}));
    std::vector<t_atom> a = slot_atoms(x, 2);
    // All four records of slot 2 are kept, 20 atoms, even those with no object.
    ASSERT_EQ(a.size(), 20u);
    EXPECT_EQ(atom_getobj(&a[1]), nullptr);
    EXPECT_EQ(atom_getobj(&a[6]), nullptr);
}

TEST_F(PresetTest, LinkedToAStorageObject)
{
    // 0 and 3000 are out of range, so only 2 and 7 are marked, and the highest mark sets the slot
    // count to 7.
    nox_test_preset_usedslots() = {2, 7, 0, 3000};
    load(R"({"patcher":{"boxes":[
     {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40],"pattrstorage":"ps"}},
     {"box":{"id":"obj-2","noxclass":"testpresetbox","patching_rect":[0,60,20,20]}},
     {"box":{"id":"obj-5","noxclass":"newobj","text":"pattrstorage","varname":"ps","patching_rect":[0,120,60,20]}}]}})");
    t_jpreset *x = preset();
    // The checks come after nox_test_run_low, so the link is in place once the queued low-priority
    // work has run.
    nox_test_run_low();
    ASSERT_EQ(x->j_storagename, S("ps"));
    EXPECT_TRUE(stored(x, 2));
    EXPECT_TRUE(stored(x, 7));
    EXPECT_EQ(jpreset_slotcount(x), 7);
    EXPECT_EQ(slot_atoms(x, 7).size(), 1u) << "a marked slot keeps the array of a new slot";

    // While linked, store, recall, clear, write and read are forwarded to the storage object, as
    // the log shows. "clear -1" becomes "delete" with no number.
    send(x, "store", 3);
    send(x, "int", 3);
    send(x, "clear", 3);
    send(x, "clear", -1);
    t_atom args[2];
    atom_setlong(args, 1);
    atom_setsym(args + 1, S("f.json"));
    object_method_typed(x, S("write"), 2, args, nullptr);
    object_method_typed(x, S("read"), 1, args + 1, nullptr);
    EXPECT_EQ(take_log(), (Strings{"pattrstorage:store 3", "pattrstorage:int 3", "pattrstorage:delete 3",
                                   "pattrstorage:delete", "pattrstorage:write 1 f.json", "pattrstorage:read f.json"}));

    t_dictionary *d = dictionary_new();
    jpreset_jsave(x, d);
    // A linked box saves only the storage name, with no preset_data.
    EXPECT_EQ(compact(nox_test_json(d)), R"({"pattrstorage":"ps"})");
    object_free(d);

    // The storage object's slots change: the marks follow.
    nox_test_preset_usedslots() = {4};
    // The slot_modified notification makes the box re-read the storage object's used slots and
    // remark them.
    object_notify(jpatcher_getboxfromid(p, S("obj-5")), S("slot_modified"), nullptr);
    EXPECT_TRUE(stored(x, 4));
    EXPECT_FALSE(stored(x, 2));

    // Unlinking clears every slot; a name that names no box leaves the box unlinked.
    object_attr_setsym(x, S("pattrstorage"), _sym_nothing);
    nox_test_run_low();
    EXPECT_EQ(x->j_storage, nullptr);
    EXPECT_FALSE(stored(x, 4));
    // The name "nobody" matches no box, so after the queued work runs the box is still unlinked.
    object_attr_setsym(x, S("pattrstorage"), S("nobody"));
    nox_test_run_low();
    EXPECT_EQ(x->j_storage, nullptr);
}

// Joins a fresh scratch folder to the search path so that bare file names resolve there. TearDown
// also removes any dialog hooks a test installed.
class PresetFileTest : public PresetTest {
protected:
    short folder = 0;
    long slow = 0;
    void SetUp() override
    {
        PresetTest::SetUp();
        ASSERT_TRUE(make_root("/tmp/nox-preset-XXXXXX"));
        ASSERT_TRUE(nox_test_searchpath_join(root, &folder, &slow));
    }
    void TearDown() override
    {
        nox_test_searchpath_leave(folder, slow);
        filedialog_sethooks(nullptr);
        PresetTest::TearDown();
    }
    // args is taken by value so that its data stays valid during the call.
    void sendfile(t_jpreset *x, const char *sel, std::vector<t_atom> args)
    {
        object_method_typed(x, S(sel), static_cast<long>(args.size()), args.data(), nullptr);
    }
    // Makes a long atom for building argument lists.
    static t_atom L(t_atom_long n) { t_atom a; atom_setlong(&a, n); return a; }
    // Makes a symbol atom for building argument lists.
    static t_atom Y(const char *s) { t_atom a; atom_setsym(&a, S(s)); return a; }
};

TEST_F(PresetFileTest, WriteAndReadOneSlot)
{
    // Both preset boxes feed obj-2 from outlet 0, so both store only obj-2.
    load(R"({"patcher":{"boxes":[
     {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40]}},
     {"box":{"id":"obj-6","noxclass":"preset","patching_rect":[0,0,100,40]}},
     {"box":{"id":"obj-2","noxclass":"testpresetbox","patching_rect":[0,60,20,20],"value":10}}],
     "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
              {"patchline":{"source":["obj-6",0],"destination":["obj-2",0]}}]}})");
    t_jpreset *x = preset(), *y = preset("obj-6");
    // Slot 1 holds 10 and slot 3 holds 30.
    send(x, "store", 1);
    set_value(box("obj-2"), 30);
    send(x, "store", 3);
    std::string path = root + "/f.noxpresets";
    // A number before the path writes only that slot.
    sendfile(x, "write", {L(3), Y(path.c_str())});
    t_dictionary *d = nullptr;
    // Read back by bare name: the folder is on the search path.
    ASSERT_EQ(dictionary_read("f.noxpresets", folder, &d), NOX_ERR_NONE);
    EXPECT_EQ(compact(nox_test_json(d)),
              R"({"preset_data":[{"number":3,"data":[5,"obj-2","testpresetbox","int",30]}]})");
    object_free(d);

    set_value(box("obj-2"), 99);
    // y stores 99 in slots 1 and 5 before reading, so the read can be seen to merge slot 3 rather
    // than replace the table.
    send(y, "store", 1);
    send(y, "store", 5);
    sendfile(y, "read", {L(3), Y("f.noxpresets")});
    EXPECT_TRUE(stored(y, 1));
    EXPECT_TRUE(stored(y, 3));
    EXPECT_TRUE(stored(y, 5));
    EXPECT_EQ(atom_getlong(&slot_atoms(y, 1)[4]), 99) << "other slots keep their content";
    send(y, "int", 3);
    EXPECT_EQ(value(box("obj-2")), 30);

    // Errors: a missing file, a file of another type, out-of-range numbers in a file.
    nox_test_console_clear();
    sendfile(y, "read", {Y("nosuch.noxpresets")});
    EXPECT_TRUE(nox_test_console_contains("preset: file nosuch.noxpresets not found"));
    // A plain text file, read after "name TEXT", gets the old-format message instead of a parse.
    std::ofstream(root + "/old.txt") << "1 2 3;\n";
    object_method_typed(y, S("name"), 1, std::vector<t_atom>{Y("TEXT")}.data(), nullptr);
    sendfile(y, "read", {Y("old.txt")});
    EXPECT_TRUE(nox_test_console_contains("importing old preset files not implemented"));
    // "name" with no argument is sent before the next read.
    object_method_typed(y, S("name"), 0, nullptr, nullptr);
    std::ofstream(root + "/bad.noxpresets")
        << R"({"preset_data":[{"number":0,"data":[1]},{"number":5000,"data":[1]},{"number":9,"data":[5,"obj-2","testpresetbox","int",1]}]})";
    nox_test_console_clear();
    sendfile(y, "read", {Y("bad.noxpresets")});
    // Numbers 0 and 5000 are reported and skipped, while number 9 is accepted and grows the table
    // to 9.
    EXPECT_EQ(nox_test_console_take(), (Strings{"error: preset: slot number 0 out of range 1 to 2048, ignored",
                                                "error: preset: slot number 5000 out of range 1 to 2048, ignored"}));
    EXPECT_EQ(jpreset_slotcount(y), 9);
}

// Open-dialog hook: names chosen.noxpresets in the test folder and returns 0, as a choice. The
// cancel hooks return 1, and then nothing is read or written.
short choose_file(char *name, short *path, uint32_t *type, const uint32_t *, short, short, const char *, const char *)
{
    std::snprintf(name, MAX_FILENAME_CHARS, "%s", "chosen.noxpresets");
    *path = g_dialog_folder;
    *type = 0x4A534F4E;
    return 0;
}
// Save-dialog hook: keeps the proposed default name, or the incoming name when there is none, in
// g_dialog_default, then chooses chosen.noxpresets.
short save_file(char *name, short *path, uint32_t *type, const uint32_t *, short, short, const char *defaultname,
                const char *, const char *, char)
{
    g_dialog_default = defaultname ? defaultname : name;
    std::snprintf(name, MAX_FILENAME_CHARS, "%s", "chosen.noxpresets");
    *path = g_dialog_folder;
    *type = 0x4A534F4E;
    return 0;
}
short cancel_get(char *, short *, uint32_t *, const uint32_t *, short, short, const char *, const char *) { return 1; }
short cancel_save(char *, short *, uint32_t *, const uint32_t *, short, short, const char *, const char *, const char *,
                  char)
{
    return 1;
}

TEST_F(PresetFileTest, DialogsChooseOrCancel)
{
    load(kBasic);
    t_jpreset *x = preset();
    send(x, "store", 2);
    g_dialog_folder = folder;
    t_filedialog_hooks cancel{cancel_get, cancel_save, nullptr};
    filedialog_sethooks(&cancel);
    // With no arguments, write and read open dialogs. Cancelled, they leave no file and do not
    // touch slot 2.
    object_method_typed(x, S("write"), 0, nullptr, nullptr);
    object_method_typed(x, S("read"), 0, nullptr, nullptr);
    std::ifstream none(root + "/chosen.noxpresets");
    EXPECT_FALSE(none.good());
    EXPECT_TRUE(stored(x, 2));

    t_filedialog_hooks choose{choose_file, save_file, nullptr};
    filedialog_sethooks(&choose);
    object_method_typed(x, S("write"), 0, nullptr, nullptr);
    // The box proposes this name for a new preset file.
    EXPECT_EQ(g_dialog_default, "untitled.noxpresets");
    // Clearing and then reading back restores slot 2, which shows the chosen-file write saved it.
    send(x, "clear", 2);
    object_method_typed(x, S("read"), 0, nullptr, nullptr);
    EXPECT_TRUE(stored(x, 2));
}

TEST_F(PresetTest, OldFormatAppendLinesBecomeOneSlot)
{
    load(kBasic);
    // The old format's lines: the holder, then "append" lines for slot 1 over two lines (box 1 is
    // obj-2, box 2 obj-3), a line for slot 0 that is dropped, then the preset box itself.
    t_object *holder = static_cast<t_object *>(object_new_typed(_sym_box, S("vpreset"), 0, nullptr));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(S("#X")->thing, holder);
    auto line = [&](std::vector<t_atom> v) { object_method_typed(holder, S("append"), static_cast<long>(v.size()), v.data(), nullptr); };
    auto L = [](t_atom_long n) { t_atom a; atom_setlong(&a, n); return a; };
    auto Y = [](const char *s) { t_atom a; atom_setsym(&a, gensym(s)); return a; };
    // The first field is the slot number and the third the box number, followed by the message and
    // a closing ";".
    line({L(1), L(0), L(1), L(0), L(0), L(0), Y("int"), L(11), Y(";")});
    // The 9 after ";" lies past the last record's end and is dropped.
    line({L(1), L(0), L(2), L(0), L(0), L(0), Y("set"), L(22), Y(";"), L(9)});
    line({L(0), L(0), L(1), L(0), L(0), L(0), Y("int"), L(33), Y(";")});
    // Slot 5000 is out of range, and the slot count below stays 1.
    line({L(5000), L(0), L(1), L(0), L(0), L(0), Y("int"), L(33), Y(";")});
    // Making the preset box takes over the held data and unbinds #X.
    t_jbox *b = nox_test_box_new(p, "preset", "@patching_rect 0 0 100 40");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(S("#X")->thing, nullptr);
    auto *x = reinterpret_cast<t_jpreset *>(b);
    EXPECT_EQ(jpreset_slotcount(x), 1);
    // The load bang turns the box numbers into objects.
    jpreset_loadbang(x);
    std::vector<t_atom> a = slot_atoms(x, 1);
    ASSERT_EQ(a.size(), 10u) << "the atoms after the last record end are dropped";
    EXPECT_EQ(atom_getlong(&a[0]), 5);
    EXPECT_EQ(atom_getobj(&a[1]), &jpatcher_getnthobject(p, 1)->b_ob) << "box 1, counted from 0";
    EXPECT_EQ(atom_getsym(&a[2]), S("testpresetbox"));
    EXPECT_EQ(atom_getobj(&a[6]), &jpatcher_getnthobject(p, 2)->b_ob);
    send(x, "int", 1);
    EXPECT_EQ(take_log(), (Strings{"testpresetbox:int 11", "testpresetbox:set 22"}));
    // The "set" record changes obj-3's value as well.
    EXPECT_EQ(value(&jpatcher_getnthobject(p, 2)->b_ob), 22);
    object_free(b);

    // A holder freed while bound unbinds itself.
    holder = static_cast<t_object *>(object_new_typed(_sym_box, S("vpreset"), 0, nullptr));
    object_free(holder);
    EXPECT_EQ(S("#X")->thing, nullptr);
}

TEST_F(PresetTest, AssistanceAndDrawParameters)
{
    load(kBasic);
    t_jpreset *x = preset();
    char text[ASSIST_STRING_MAXSIZE];
    // The texts for inlet 0 and outlet 3.
    object_method(x, S("assist"), nullptr, 1L, 0L, text);
    EXPECT_STREQ(text, "Store or Recall Presets");
    object_method(x, S("assist"), nullptr, 2L, 3L, text);
    EXPECT_STREQ(text, "Preset Number When Stored");
    // Zeroed first, so the fields the method leaves alone read as 0.
    t_jboxdrawparams dp{};
    object_method(x, S("getdrawparams"), nullptr, &dp);
    EXPECT_EQ(dp.d_cornersize, 8.f);
    EXPECT_EQ(dp.d_bordersize, 2.f);
    EXPECT_DOUBLE_EQ(dp.d_boxfillcolor.red, .94);
}

} // namespace

namespace {

TEST_F(PresetTest, OldFormatPatcherText)
{
    // Slot 1's records come on two "append" lines. They name boxes by their place in the loaded
    // patcher's box list, where each box made is put first: the preset box is 0, then the boxes
    // in the reverse order of their lines.
    const char *text = "#N vpatcher 10 10 400 400; "
                       "#P user testpresetbox 0 60 20 20; "
                       "#P user testpresetbox 40 60 20 20; "
                       "#N vpreset 1; "
                       "#X append 1 0 1 0 0 0 int 11 \\; ; "
                       "#X append 1 0 2 0 0 0 int 22 \\; ; "
                       "#P preset 10 10 60 40; "
                       "#P pop;";
    // The paste takes place inside a host patcher. The new subpatcher is then taken from
    // g_nox_newest after the host is freed, and TearDown frees it through p.
    t_jpatcher *host = nox_test_patcher_new();
    t_binbuf *b = binbuf_new();
    // binbuf_text is given a pointer to the text pointer, so the text is copied into a block from
    // sysmem_newptr and freed after parsing.
    char *t = static_cast<char *>(sysmem_newptr(static_cast<long>(std::strlen(text)) + 1));
    std::strcpy(t, text);
    binbuf_text(b, &t, static_cast<long>(std::strlen(text)));
    sysmem_freeptr(t);
    ASSERT_EQ(jpatcher_pastefrombinbuf(host, b, 0), NOX_ERR_NONE);
    object_free(b);
    object_free(host);
    p = reinterpret_cast<t_jpatcher *>(g_nox_newest);
    ASSERT_TRUE(p && jpatcher_is_patcher(p));
    // As the comment above explains, the preset box made last is at place 0.
    t_jbox *pb = jpatcher_getnthobject(p, 0);
    ASSERT_TRUE(pb);
    ASSERT_EQ(object_classname(pb), S("preset"));
    auto *x = reinterpret_cast<t_jpreset *>(pb);
    // Making the preset box has ended the #X binding.
    EXPECT_EQ(S("#X")->thing, nullptr);
    send(x, "int", 1);
    EXPECT_EQ(take_log(), (Strings{"testpresetbox:int 11", "testpresetbox:int 22"}));
    // Each box ends up with the value from its own record: the box at place 1 gets 11 and the box
    // at place 2 gets 22.
    EXPECT_EQ(value(&jpatcher_getnthobject(p, 1)->b_ob), 11);
    EXPECT_EQ(value(&jpatcher_getnthobject(p, 2)->b_ob), 22);
}

} // namespace

}  // namespace jpreset_test
