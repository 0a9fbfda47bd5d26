// The global receiver nox after start-up: bindings, attributes, the messages that do nothing,
// replies, the MIDI messages, the support information and the video-extension placeholder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/startup.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace nox_test {

using nox_test::L;
using nox_test::M;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// ---- a recording receiver ------------------------------------------------------------------------------

std::vector<std::string> g_heard;

void *rec_anything(t_object *, t_symbol *s, long ac, t_atom *av)
{
    g_heard.push_back(nox_test::message_text(s, ac, av));
    return nullptr;
}

// listinfo is registered on its own, so a midilist reaching the recorder is heard as "listinfo".
void *rec_listinfo(t_object *)
{
    g_heard.push_back("listinfo");
    return nullptr;
}

t_object *make_recorder()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("noxtestrec", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, M(rec_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, M(rec_listinfo), "listinfo", atomtype_private, 0);
        class_register(S("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

void send(const char *sel, std::vector<t_atom> atoms = {})
{
    // Sends through the binding of "nox" rather than nox_get, so the binding itself is exercised.
    typedmess(S("nox")->thing, S(sel), static_cast<long>(atoms.size()), atoms.data());
}

// The serial number as start-up leaves it, read before any test of the program runs: other tests
// tick the main thread, each tick counts, and the tests may run in any order.
t_atom_long g_serial_after_startup = -1;

// Runs once before every test: boots and reads the serial number before any test ticks the main
// thread.
class StartUpSerial : public ::testing::Environment {
public:
    void SetUp() override
    {
        nox_test_boot();
        g_serial_after_startup = serialno();
    }
};

// Registered at static initialisation; the framework takes ownership of the environment.
[[maybe_unused]] ::testing::Environment *const g_startup_serial = ::testing::AddGlobalTestEnvironment(new StartUpSerial);

class NoxTest : public ::testing::Test {
protected:
    t_object *rec = nullptr;
    void SetUp() override
    {
        nox_test_boot();
        nox_test_console_clear();
        g_heard.clear();
        rec = make_recorder();
    }
    void TearDown() override
    {
        // Tests that bind "r" to the recorder unbind it themselves before this frees it.
        object_free(rec);
        nox_test_console_clear();
    }
};

TEST_F(NoxTest, StartUpBindsTheReceiverAndItsCompanions)
{
    t_object *x = S("nox")->thing;
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x, nox_get());
    EXPECT_EQ(object_classname(x), S("nox"));
    // "g_nox_newest" is bound to the address of the global itself, and "quiver" and "qvr" to one
    // placeholder object.
    EXPECT_NE(S("#N")->thing, nullptr);
    EXPECT_EQ(S("g_nox_newest")->thing, reinterpret_cast<t_object *>(&g_nox_newest));
    ASSERT_NE(S("quiver")->thing, nullptr);
    EXPECT_EQ(S("quiver")->thing, S("qvr")->thing);
    EXPECT_EQ(object_classname(S("quiver")->thing), S("quiverdummy"));
    // A serial number of 1 means start-up ran no tick.
    EXPECT_EQ(g_serial_after_startup, 1) << "start-up does not tick";
}

TEST_F(NoxTest, AttributesStartWithTheirValuesAndAreInvisible)
{
    t_object *x = S("nox")->thing;
    EXPECT_EQ(object_attr_getlong(x, S("eventinterval")), 2);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, S("mixerlatency")), 30.0);
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, S("mixerramptime")), 10.0);
    EXPECT_EQ(object_attr_getlong(x, S("usedynamicdocs")), 1);
    EXPECT_EQ(object_attr_getlong(x, S("opennoxzip")), 1);
    EXPECT_EQ(object_attr_getlong(x, S("scrollbarmode")), 2);
    EXPECT_EQ(object_attr_getlong(x, S("isruntime")), 1);
    EXPECT_EQ(object_attr_getlong(x, S("quitting")), 0);
    EXPECT_EQ(object_attr_getlong(x, S("mixerparallel")), 0);
    // Prefilled with 9 so a 0 read back for the fourth element shows a value actually written; the
    // call answers the count read, 4.
    double color[4] = {9, 9, 9, 9};
    EXPECT_EQ(object_attr_getdouble_array(x, S("fontpanelfontcolor"), 4, color), 4);
    EXPECT_EQ(color[3], 0.0);

    t_noxclass *c = nox_class();
    // These must be invisible and not settable by the user; the four below are invisible too but
    // settable.
    const char *locked[] = {"activewindow", "activenonfloatingwindow", "fontpanelfontname", "fontpanelfontsize",
                            "fontpanelfontface", "fontpanelfontcolor", "quitting"};
    for (const char *n : locked) {
        EXPECT_EQ(object_attr_usercanset(x, S(n)), 0) << n;
        EXPECT_NE(class_attr_attr_get(c, S(n), S("invisible")), nullptr) << n;
    }
    for (const char *n : {"eventinterval", "mixerlatency", "scrollbarmode", "isruntime"}) {
        EXPECT_EQ(object_attr_usercanset(x, S(n)), 1) << n;
        EXPECT_NE(class_attr_attr_get(c, S(n), S("invisible")), nullptr) << n;
    }
    EXPECT_NE(class_attr_attr_get(c, S("fontpanelfontcolor"), S("paint")), nullptr);
    EXPECT_NE(class_attr_attr_get(c, S("fontpanelfontname"), S("default")), nullptr);
}

TEST_F(NoxTest, InternalMessagesCarryTheUndocumentedProperty)
{
    auto *methods = static_cast<t_hashtab *>(class_extra_lookup(nox_class(), S("methods")));
    ASSERT_NE(methods, nullptr);
    for (const char *n : {"midi", "midilist", "v2", "nox", "recentproject", "listskinfiles"}) {
        t_object *mo = nullptr;
        ASSERT_EQ(hashtab_lookup(methods, S(n), &mo), 0) << n;
        EXPECT_NE(object_attr_get(mo, S("undocumented")), nullptr) << n;
    }
}

TEST_F(NoxTest, MessagesThatDoNothingAndUnknownOnes)
{
    // "r" is bound so any of these messages that replied would be heard.
    S("r")->thing = rec;
    send("nox", {nox_test::S("anything"), L(1)});
    send("qvr", {L(1), L(2)});
    send("dsp", {nox_test::S("start")});
    send("getfloatnoxwindow", {nox_test::S("r")});
    send("v2");
    send("setnoxwindowsize", {L(1), L(2), L(3), L(4)});
    send("recentfile", {nox_test::S("a"), nox_test::S("b")});
    send("importfontscale", {nox_test::F(2.0)});
    EXPECT_TRUE(g_heard.empty());
    EXPECT_TRUE(nox_test_console_take().empty());

    // An unknown selector posts one "doesn't understand" error.
    send("nosuchmessage", {L(1)});
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"error: doesn't understand \"nosuchmessage\""}));
    S("r")->thing = nullptr;
}

TEST_F(NoxTest, RepliesGoOnlyToBoundNames)
{
    t_atom v = L(5);
    S("r")->thing = rec;
    // A reply goes only to a bound name; an unbound or null name is dropped, and no atoms leave
    // the selector alone.
    nox_reply(S("r"), S("int"), 1, &v);
    nox_reply(S("unbound-reply-name"), S("int"), 1, &v);
    nox_reply(nullptr, S("int"), 1, &v);
    nox_reply(S("r"), S("macintosh"), 0, nullptr);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"int 5", "macintosh"}));
    S("r")->thing = nullptr;
}

TEST_F(NoxTest, MidiMessagesReachTheMidiSystemByName)
{
    // With nothing bound to "#SM" the MIDI messages are dropped.
    t_object *saved = S("#SM")->thing;
    S("#SM")->thing = nullptr;
    send("midi", {nox_test::S("portabbrev"), nox_test::S("innum"), L(3)});
    send("midilist");
    EXPECT_TRUE(g_heard.empty());

    S("#SM")->thing = rec;
    // The atoms after "midi" are passed on with the first as selector, giving "portabbrev innum
    // loop in 1 3"; a long first or no atoms gives nothing, and midilist becomes "listinfo".
    send("midi", {nox_test::S("portabbrev"), nox_test::S("innum"), nox_test::S("loop in 1"), L(3)});
    send("midi", {L(5), nox_test::S("portabbrev")});
    send("midi");
    send("midilist");
    EXPECT_EQ(g_heard, (std::vector<std::string>{"portabbrev innum loop in 1 3", "listinfo"}));
    EXPECT_TRUE(nox_test_console_take().empty());
    S("#SM")->thing = saved;
}

TEST_F(NoxTest, SupportInformationHoldsTheFourKeysInOrder)
{
    // The support dictionary is bound to "#nox:supportinfo" by start-up.
    t_object *d = S("#nox:supportinfo")->thing;
    ASSERT_NE(d, nullptr);
    long n = 0;
    t_symbol **keys = nullptr;
    ASSERT_EQ(dictionary_getkeys_ordered(reinterpret_cast<t_dictionary *>(d), &n, &keys), 0);
    std::vector<std::string> names;
    // Only the first four keys are read; a copy to the clipboard may have appended more.
    for (long i = 0; i < n && i < 4; i++) names.push_back(keys[i]->name);
    sysmem_freeptr(keys);
    // The first four, in order (a copy to the clipboard appends the live values after them).
    EXPECT_EQ(names, (std::vector<std::string>{"version", "platform", "arch", "osversion"}));
    const char *version = nullptr;
    ASSERT_EQ(dictionary_getstring(reinterpret_cast<t_dictionary *>(d), S("version"), &version), 0);
    EXPECT_STREQ(version, "Version 6.1.0 (ee85fad)");
    // A second call keeps the dictionary already made.
    nox_initsupportinfo(); // made once
    EXPECT_EQ(S("#nox:supportinfo")->thing, d);
}

// ---- the video-extension placeholder ------------------------------------------------------------------

int g_matrix_mode = 0; // 0: the extension does not bind "quiver"; 1: it binds the recorder
// Counts the constructor's calls, one per attempt of the placeholder to load the extension.
int g_matrix_made = 0;
t_object *g_extension = nullptr;

// Constructor of "qvr.matrix": in mode 1 it binds "quiver" to g_extension before returning an
// instance of a separate class.
void *matrix_new()
{
    g_matrix_made++;
    if (g_matrix_mode == 1) S("quiver")->thing = g_extension;
    static t_noxclass *inst = nullptr;
    if (!inst) {
        inst = class_new("qvr.matrix.instance", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(S("nobox"), inst);
    }
    return object_alloc(inst);
}

TEST_F(NoxTest, PlaceholderLoadsTheExtensionOnFirstUseAndPassesMessagesOn)
{
    t_object *dummy = S("qvr")->thing;
    ASSERT_EQ(S("quiver")->thing, dummy);

    // No extension: nothing, every time.
    std::vector<t_atom> args = {L(1), L(2)};
    // No "qvr.matrix" class is registered yet, so repeated messages post nothing.
    for (int i = 0; i < 2; i++)
        typedmess(dummy, S("anything"), 2, args.data());
    EXPECT_TRUE(nox_test_console_take().empty());

    // An extension whose loading leaves "quiver" alone: the same line each time.
    t_noxclass *c = class_new("qvr.matrix", M(matrix_new), nullptr, sizeof(t_object), nullptr, atomtype_gimme, 0);
    // Registered in "box"; in mode 0 each message makes one instance and posts the same line, so
    // two messages make 2.
    class_register(S("box"), c);
    g_matrix_mode = 0;
    typedmess(dummy, S("foo"), 0, nullptr);
    typedmess(dummy, S("foo"), 0, nullptr);
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post: quiverdummy: could not initialize Quiver",
                                                                 "post: quiverdummy: could not initialize Quiver"}));
    EXPECT_EQ(g_matrix_made, 2);

    // One that binds its receiver: the message is passed on, later ones at once.
    g_extension = rec;
    // The third making binds "quiver" to the recorder, so "read" is passed on; "bang" goes
    // straight there and the count stays 3.
    g_matrix_mode = 1;
    t_atom movie = nox_test::S("a.mov");
    typedmess(dummy, S("read"), 1, &movie);
    g_matrix_mode = 0;
    typedmess(dummy, S("bang"), 0, nullptr);
    EXPECT_EQ(g_matrix_made, 3);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"read a.mov", "bang"}));
    EXPECT_TRUE(nox_test_console_take().empty());

    // Something bound to "quiver" already is what the placeholder's constructor answers.
    EXPECT_EQ(quiverdummy_new(), rec);
    // Restores the placeholder's binding for other tests.
    S("quiver")->thing = dummy;
}

} // namespace

}  // namespace nox_test
