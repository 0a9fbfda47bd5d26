// The patcher class's message table: the 204 messages in binding order with their argument codes
// (with the locked drag rule, and the clipping bpatcher drop action also bound under its older
// misspelt name), which are bound
// and which wait for their handlers, the "undocumented" and "label" method attributes, and the
// messages that are accepted and do nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_messages.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/test_kernel.h"

namespace {

// BOUND rows must find a method object on the jpatcher class, and PENDING rows must find none; no
// row is PENDING now, but the second test still checks that case.
enum Status { BOUND, PENDING };

// One row of the expected message table. Rows are compared with the kernel's table by index, so
// their order is part of what the tests check, not just their set.
struct Expected {
    const char *selector;
    const char *codes; // argument type codes as digits, "E" for 14; "" for none
    Status status;
};

// In binding order. A row turns from PENDING to BOUND when its handler is built.
const Expected kExpected[] = {
    {"noedit", "9", BOUND},
    {"allowedit", "9", BOUND},
    {"assist", "9", BOUND},
    {"allowmod", "9", BOUND},
    {"setclass", "9", BOUND},
    {"clearclass", "9", BOUND},
    {"dirty", "", BOUND},
    {"clean", "", BOUND},
    {"setbglock", "1", BOUND},
    {"setcompiledflag", "9", BOUND},
    {"getcompiledflag", "9", BOUND},
    {"getfreed", "9", BOUND},
    {"getlocked", "9", BOUND},
    {"setclassnamespace", "3", BOUND},
    {"imbed", "9", BOUND},
    {"connect", "8", BOUND},
    {"fasten", "8", BOUND},
    {"lcolor", "1", BOUND},
    {"hidden", "8", BOUND},
    {"noclick", "", BOUND},
    {"background", "", BOUND},
    {"objectname", "8", BOUND},
    {"window", "8", BOUND},
    {"brgb", "8", BOUND},
    {"brgba", "8", BOUND},
    {"patcher", "8", BOUND},
    {"p", "8", BOUND},
    {"pop", "5", BOUND},
    {"origin", "11", BOUND},
    {"scale", "9", BOUND},
    {"scalefonts", "2", BOUND},
    {"button", "8", BOUND},
    {"toggle", "8", BOUND},
    {"slider", "8", BOUND},
    {"message", "8", BOUND},
    {"newobj", "8", BOUND},
    {"newex", "8", BOUND},
    {"comment", "8", BOUND},
    {"number", "8", BOUND},
    {"flonum", "8", BOUND},
    {"inlet", "8", BOUND},
    {"outlet", "8", BOUND},
    {"user", "8", BOUND},
    {"bpatcher", "8", BOUND},
    {"vpicture", "8", BOUND},
    {"preset", "8", BOUND},
    {"offset", "11", BOUND},
    {"border", "1", BOUND},
    {"script", "8", BOUND},
    {"newobject", "E", BOUND},
    {"newpatchline", "E", BOUND},
    {"disconnect", "8", BOUND},
    {"remove", "8", BOUND},
    {"deleteobj", "9", BOUND},
    {"replace", "8", BOUND},
    {"moveboxes", "8", BOUND},
    {"sizeboxes", "8", BOUND},
    {"bringtofront", "8", BOUND},
    {"sendtoback", "8", BOUND},
    {"bringforward", "8", BOUND},
    {"sendbackward", "8", BOUND},
    {"includebg", "8", BOUND},
    {"excludebg", "8", BOUND},
    {"grabfocus", "8", BOUND},
    {"selectbox", "8", BOUND},
    {"dumpboxes", "", BOUND},
    {"getnamedbox", "9", BOUND},
    {"getboxnames", "9", BOUND},
    {"linefromobjects", "9", BOUND},
    {"freelinesconnectedto", "9", BOUND},
    {"baglines", "9", BOUND},
    {"restorelines", "9", BOUND},
    {"findconnected", "9", BOUND},
    {"getneighbors", "9", BOUND},
    {"boxspan", "9", BOUND},
    {"hittest", "9", BOUND},
    {"setrock", "9", BOUND},
    {"find", "9", BOUND},
    {"vis", "9", BOUND},
    {"dblclick", "9", BOUND},
    {"mousedoubleclick", "9", BOUND},
    {"editobject", "9", BOUND},
    {"ownervis", "9", BOUND},
    {"front", "", BOUND},
    {"frontnocheck", "", BOUND},
    {"select", "", BOUND},
    {"wclose", "", BOUND},
    {"fullscreen", "1", BOUND},
    {"topmost", "1", BOUND},
    {"savewindow", "9", BOUND},
    {"view", "8", BOUND},
    {"makeview", "9", BOUND},
    {"getnthview", "", BOUND},
    {"dispose", "", BOUND},
    {"openoriginal", "9", BOUND},
    {"openparent", "9", BOUND},
    {"opentoppatcher", "9", BOUND},
    {"contextmenu", "9", BOUND},
    {"inspector_rect", "9", BOUND},
    {"inspector_color", "9", BOUND},
    {"inspector_title", "9", BOUND},
    {"inspector_customize", "9", BOUND},
    {"inspector_fontattr", "9", BOUND},
    {"inspector_toolbarid", "9", BOUND},
    {"filename", "9", BOUND},
    {"path", "", BOUND},
    {"extension", "9", BOUND},
    {"write", "", BOUND},
    {"writeas", "", BOUND},
    {"savetohandle", "9", BOUND},
    {"buildtohandle", "9", BOUND},
    {"appendtodictionary", "9", BOUND},
    {"listfiles", "", BOUND},
    {"helpname", "", BOUND},
    {"frontcoll", "9", BOUND},
    {"setcoll", "9", BOUND},
    {"embedproject", "9", BOUND},
    {"showproject", "9", BOUND},
    {"dependency", "8", BOUND},
    {"updatedependencies", "", BOUND},
    {"resolveconflicts", "", BOUND},
    {"getdependencylist", "9", BOUND},
    {"updatepathids", "9", BOUND},
    {"filechanged", "9", BOUND},
    {"pupdate", "9", BOUND},
    {"classupdate", "9", BOUND},
    {"loadbang", "", BOUND},
    {"closebang", "", BOUND},
    {"getnextloadbang", "9", BOUND},
    {"setnextloadbang", "9", BOUND},
    {"notify", "9", BOUND},
    {"patchernotify", "9", BOUND},
    {"snaptogrid_notify", "9", BOUND},
    {"notifypreview", "9", BOUND},
    {"addpvar", "9", BOUND},
    {"deletepvar", "9", BOUND},
    {"iterate", "9", BOUND},
    {"traverse", "9", BOUND},
    {"traverseunique", "9", BOUND},
    {"traverseclear", "9", BOUND},
    {"getparent", "9", BOUND},
    {"getvnewobj", "9", BOUND},
    {"getvnewobjparent", "9", BOUND},
    {"subpatcher", "9", BOUND},
    {"getname", "9", BOUND},
    {"setname", "9", BOUND},
    {"settitle", "9", BOUND},
    {"getassoc", "9", BOUND},
    {"setassoc", "9", BOUND},
    {"getlinecount", "", BOUND},
    {"getdspchain", "9", BOUND},
    {"setdspchain", "9", BOUND},
    {"signal_getcpuusage", "9", BOUND},
    {"gethub", "9", BOUND},
    {"makemixerpatcherowner", "9", BOUND},
    {"error", "8", BOUND},
    {"errorwithlink", "8", BOUND},
    {"acceptsdrag", "9", BOUND},
    {"acceptsdrag_locked", "9", BOUND},
    {"dragenter", "9", BOUND},
    {"dragexit", "9", BOUND},
    {"dragmove", "9", BOUND},
    {"dragdrop", "9", BOUND},
    {"drag_attr_dollarargs", "9", BOUND},
    {"drag_attr_noargs", "9", BOUND},
    {"drag_attr_values", "9", BOUND},
    {"drag_attr_attrui", "9", BOUND},
    {"drag_message", "9", BOUND},
    {"drag_patcher_abstraction", "9", BOUND},
    {"drag_patcher_subpatcher", "9", BOUND},
    {"drag_patcher_insert", "9", BOUND},
    {"drag_clipping_patcher", "9", BOUND},
    {"drag_patcher_bpatcher", "9", BOUND},
    {"drag_clipping_bpatcher", "9", BOUND},
    {"drag_cliping_bpatcher", "9", BOUND},
    {"drag_patcher_open", "9", BOUND},
    {"drag_clipping_open", "9", BOUND},
    {"drag_object_new", "9", BOUND},
    {"drag_prototype", "9", BOUND},
    {"drag_file_message", "9", BOUND},
    {"drag_image_fpic", "9", BOUND},
    {"drag_image_embedded", "9", BOUND},
    {"drag_audiofile_sfplay", "9", BOUND},
    {"drag_audiofile_buffer", "9", BOUND},
    {"drag_patcher_pfft", "9", BOUND},
    {"drag_patcher_poly", "9", BOUND},
    {"drag_audioplugin_vst", "9", BOUND},
    {"drag_movie_imovie", "9", BOUND},
    {"drag_movie_qtmovie", "9", BOUND},
    {"drag_javascript_jsui", "9", BOUND},
    {"drag_javascript_js", "9", BOUND},
    {"drag_text_text", "9", BOUND},
    {"drag_shader_shader", "9", BOUND},
    {"drag_shader_slab", "9", BOUND},
    {"drag_luxdsp", "9", BOUND},
    {"drag_luxqvr", "9", BOUND},
    {"drag_webpage_jweb", "9", BOUND},
    {"drag_folder_umenu", "9", BOUND},
    {"drag_folder_folder", "9", BOUND},
    {"drag_color_bg", "9", BOUND},
    {"drag_color_editingbg", "9", BOUND},
    {"drag_module", "9", BOUND},
    {"drag_patchermodule", "9", BOUND},
    {"getoverriddenprototype", "9", BOUND},
};

// Turns a run of argument type codes into the string form used in kExpected. It reads at most n
// codes and stops early at the first zero. Each code becomes the digit '0' + code, except
// atomtype_gimmeback, which becomes 'E'. For example, two codes of 1 give "11", which stands for
// two arguments and not for code eleven; that is how "origin" is written. A zero in the first slot
// gives "".
std::string codes_of(const unsigned char *types, long n)
{
    std::string s;
    for (long i = 0; i < n && types[i]; i++)
        s += types[i] == atomtype_gimmeback ? 'E' : char('0' + types[i]);
    return s;
}

// The same encoding, for a bound method's own type list. That list is a plain char array, which is
// read up to its first zero or for at most 8 entries.
std::string codes_of(const char *types)
{
    std::string s;
    for (long i = 0; i < 8 && types[i]; i++)
        s += types[i] == atomtype_gimmeback ? 'E' : char('0' + types[i]);
    return s;
}

// Each test boots the patcher class again through nox_test_boot_patcher, and c() fetches the class
// that the tests check bindings against.
class MessageTableTest : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot_patcher(); }
    t_noxclass *c() { return jpatcher_class(); }
};

// Checks the table row by row: its length, each selector in order, its first two type codes and a
// non-empty handler name. It then checks that no selector appears twice.
TEST_F(MessageTableTest, TableHoldsTheMessagesInBindingOrderWithTheirCodes)
{
    long n = 0;
    const nox_model::MessageRow *rows = nox_model::message_table(&n);
    // The count comes from the array itself, so adding or dropping a row in kExpected without
    // changing 204 fails at the next line, before any row is compared.
    const long expected = static_cast<long>(sizeof(kExpected) / sizeof(kExpected[0]));
    ASSERT_EQ(expected, 204);
    ASSERT_EQ(n, expected);
    for (long i = 0; i < n; i++) {
        SCOPED_TRACE(kExpected[i].selector);
        EXPECT_STREQ(rows[i].selector, kExpected[i].selector) << "row " << i;
        // Only the first two type slots of a table row are compared. A row with three or more
        // codes would be cut to two here, although the check at 775 would still see all of them.
        EXPECT_EQ(codes_of(rows[i].types, 2), kExpected[i].codes);
        ASSERT_NE(rows[i].handler, nullptr);
        // Here the handler is a name string rather than a function pointer. The row only has to
        // name something.
        EXPECT_GT(std::string(rows[i].handler).size(), 0u);
    }
    std::set<std::string> unique;
    for (long i = 0; i < n; i++)
        unique.insert(rows[i].selector);
    // A duplicate selector would make the set smaller than 204. Because the set has all 204, the
    // misspelt "drag_cliping_bpatcher" alias is its own row next to "drag_clipping_bpatcher".
    EXPECT_EQ(unique.size(), 204u);
}

// Looks up each selector on the class itself. A bound row needs a method with a function and the
// same full type list the table gives.
TEST_F(MessageTableTest, BoundRowsAnswerWithTheirCodesAndPendingRowsAreNotBound)
{
    for (const Expected &e : kExpected) {
        SCOPED_TRACE(e.selector);
        auto *mo = reinterpret_cast<t_method_object *>(class_getmethod_object(c(), gensym(e.selector)));
        if (e.status == PENDING) {
            EXPECT_EQ(mo, nullptr);
            continue;
        }
        ASSERT_NE(mo, nullptr);
        EXPECT_NE(mo->messlist.m_fun, nullptr);
        // This compares up to 8 slots of the method's type list, so an extra argument code bound
        // on the class fails here even when the table's first two codes match.
        EXPECT_EQ(codes_of(mo->messlist.m_type), e.codes);
    }
}

// Builds the expected order from the BOUND rows only. It then walks the class's message list and
// keeps just the selectors that appear in the table, so messages bound by other code between them
// are ignored.
TEST_F(MessageTableTest, TheClassBindsTheMessagesInTableOrder)
{
    std::set<std::string> table;
    std::vector<std::string> want;
    for (const Expected &e : kExpected) {
        table.insert(e.selector);
        if (e.status == BOUND)
            want.push_back(e.selector);
    }
    std::vector<std::string> got;
    t_noxclass *k = c();
    // The walk starts at entry 1 and runs to messcount, so entry 0 is never looked at.
    for (long i = 1; i < k->messcount; i++) {
        t_messlist &m = k->messlist[i];
        // Entries without a symbol are skipped, and so is any selector that is not in the table.
        if (m.m_sym && table.count(m.m_sym->name))
            got.push_back(m.m_sym->name);
    }
    EXPECT_EQ(got, want);
}

// Rows before "assist" ("noedit" and "allowedit") must have no "undocumented" attribute. From
// "assist" on, every bound method must carry it with the value 1.
TEST_F(MessageTableTest, InternalMessagesAreUndocumentedFromAssistOn)
{
    bool from_assist = false;
    for (const Expected &e : kExpected) {
        SCOPED_TRACE(e.selector);
        // The flag is set before that row is checked, so "assist" itself is among the undocumented
        // methods.
        if (std::string(e.selector) == "assist")
            from_assist = true;
        t_object *mo = class_getmethod_object(c(), gensym(e.selector));
        // A selector with no method object is skipped, so a PENDING row never fails this test.
        if (!mo)
            continue;
        t_object *u = object_attr_get(mo, gensym("undocumented"));
        if (!from_assist) {
            EXPECT_EQ(u, nullptr);
            continue;
        }
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(object_attr_getlong(mo, gensym("undocumented")), 1);
    }
    // The sticky attribute ends with the table: methods bound later carry nothing.
    auto *sticky = static_cast<t_hashtab *>(class_extra_lookup(c(), gensym("sticky_method")));
    // This only receives the lookup's result; the test looks at the returned error code, not at
    // the value.
    t_object *left = nullptr;
    // The test passes when the class has no sticky table at all, or when the table it has holds no
    // "undocumented" entry.
    EXPECT_TRUE(!sticky || hashtab_lookup(sticky, gensym("undocumented"), &left) != NOX_ERR_NONE);
}

// Sends "write", "writeas", "origin" with two ints, and "assist" to an empty patcher that has no
// box. Each call must return null and leave the title, the object count and the console untouched.
TEST_F(MessageTableTest, AcceptedMessagesChangeNothing)
{
    // The patcher is made directly in the nobox namespace rather than loaded from a file, so it
    // starts with no boxes and no file behind it.
    t_object *p = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 0, nullptr));
    ASSERT_NE(p, nullptr);
    auto *x = reinterpret_cast<t_jpatcher *>(p);
    // A known title acts as a marker: a handler that renamed or reset the patcher would change it.
    x->p_title = gensym("kept");
    // Clearing the console first means that the emptiness check at 838 sees only what these four
    // calls printed.
    nox_test_console_clear();
    t_atom two[2];
    atom_setlong(two, 3);
    atom_setlong(two + 1, 4);
    EXPECT_EQ(typedmess(p, gensym("write"), 0, nullptr), nullptr);
    EXPECT_EQ(typedmess(p, gensym("writeas"), 0, nullptr), nullptr);
    EXPECT_EQ(typedmess(p, gensym("origin"), 2, two), nullptr);
    EXPECT_EQ(object_method(p, gensym("assist"), p, 1, 0, nullptr), nullptr);
    EXPECT_EQ(x->p_title, gensym("kept"));
    // A count of 0 shows that none of the messages created a box.
    EXPECT_EQ(jpatcher_getcount(x), 0);
    EXPECT_TRUE(nox_test_console_take().empty());
    // The patcher is freed here and not left in the fixture, because this test never sets a
    // fixture member.
    object_free(p);
}

} // namespace
