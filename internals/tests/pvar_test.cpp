// pvar in a patcher: forwarding to the named box, its outlets fed by the box's first outlets,
// connecting later, the box deleted, renaming, and the argument forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "internals/buses.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace pvar_test {

using nox_test::OutletRecorder;
using nox_test::assist;
using nox_test::send;

namespace {

using Log = std::vector<std::string>;

class PvarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
    }
};

// A patcher with one box per (scripting name, text) pair, made in that order.
t_jpatcher *patcher_with(const std::vector<std::pair<std::string, std::string>> &boxes)
{
    // One newobj box per pair, with ids obj-1, obj-2 and so on and an x position of 20 times the
    // id; names and texts are pasted in unescaped, so they must hold no quotes or backslashes.
    std::string json = "{\"patcher\":{\"boxes\":[";
    int id = 1;
    for (const auto &[name, text] : boxes) {
        // A comma goes before every box but the first.
        if (id > 1)
            json += ",";
        json += "{\"box\":{\"id\":\"obj-" + std::to_string(id) + "\",\"noxclass\":\"newobj\",\"text\":\"" + text +
                "\",\"varname\":\"" + name + "\",\"patching_rect\":[" + std::to_string(20 * id) +
                ",20,100,22]}}";
        ++id;
    }
    json += "]}}";
    return nox_test_patcher_fromjson(json.c_str());
}

t_object *object_named(t_jpatcher *p, const char *name)
{
    // Looks up by scripting name; a name with no box gives nullptr rather than a failing call.
    t_jbox *b = jpatcher_getnamedbox(p, gensym(name));
    return b ? jbox_get_object(b) : nullptr;
}

} // namespace

TEST_F(PvarTest, ForwardsToTheNamedBoxAndCarriesItsFirstOutlets)
{
    t_jpatcher *p = patcher_with({{"foo", "unpack 0 0 0"}, {"pv", "pvar foo 2"}});
    t_object *pv = object_named(p, "pv");
    ASSERT_NE(pv, nullptr);
    // The count argument gives the outlet count: "pvar foo 2" has two outlets, fed by foo's first
    // two, so unpack's third element never appears.
    EXPECT_EQ(outlet_count(pv), 2);
    OutletRecorder rec(pv);
    send(pv, "1 2 3");
    // unpack sends right to left, so outlet 1 is logged before outlet 0.
    EXPECT_EQ(rec.take(), (Log{"1: 2", "0: 1"})) << "foo's third outlet is not carried";
    EXPECT_EQ(assist(pv, 1, 0), "Messages for Object foo (Connected)");
    EXPECT_EQ(assist(pv, 2, 1), "Object foo (Connected) output 2 (In Use)");

    // The box deleted: the pvar lets go and later messages do nothing.
    object_free(jpatcher_getnamedbox(p, gensym("foo")));
    send(pv, "4 5 6");
    EXPECT_TRUE(rec.take().empty());
    EXPECT_EQ(assist(pv, 2, 0), "Object foo (Disconnected) output 1 (Not In Use)");
    object_free(p);
}

TEST_F(PvarTest, MadeBeforeItsBoxConnectsOnLoadbang)
{
    t_jpatcher *p = patcher_with({{"pv", "pvar foo"}, {"foo", "+ 1"}});
    t_object *pv = object_named(p, "pv");
    ASSERT_NE(pv, nullptr);
    OutletRecorder rec(pv);
    send(pv, "5");
    EXPECT_TRUE(rec.take().empty()) << "forwarded, but foo's outlet is not connected yet";
    // loadbang connects a pvar made before its box; after it, 5 through "+ 1" comes back as 6.
    object_method(pv, gensym("loadbang"));
    send(pv, "5");
    EXPECT_EQ(rec.take(), (Log{"0: 6"}));
    object_free(p);
}

TEST_F(PvarTest, SetnameMovesItToAnotherBox)
{
    t_jpatcher *p = patcher_with({{"foo", "+ 1"}, {"bar", "+ 100"}, {"pv", "pvar foo"}});
    t_object *pv = object_named(p, "pv");
    OutletRecorder rec(pv);
    send(pv, "1");
    EXPECT_EQ(rec.take(), (Log{"0: 2"}));
    // setname takes the new scripting name as a symbol; afterwards messages reach bar ("+ 100")
    // and foo's output no longer appears at the pvar's outlets.
    object_method(pv, gensym("setname"), gensym("bar"));
    send(pv, "1");
    send(object_named(p, "foo"), "1");
    EXPECT_EQ(rec.take(), (Log{"0: 101"})) << "foo no longer feeds the pvar";
    object_free(p);
}

TEST_F(PvarTest, ArgumentForms)
{
    struct Case {
        const char *text;
        long outlets;
        bool forwards;
        bool error;
    };
    // Each case gives the text, the outlet count, whether 7 reaches foo, and whether the error is
    // posted: a leading number is read as the count and then nothing is forwarded ("pvar 2 foo"),
    // 1.5 gives one outlet, and a negative count posts the error and leaves no outlets.
    const std::vector<Case> cases = {
        {"pvar foo 0", 0, true, false},
        {"pvar 2 foo", 2, false, false},
        {"pvar -1", 0, false, true},
        {"pvar foo -3", 0, true, true},
        {"pvar 1.5 foo", 1, false, false},
    };
    for (const Case &c : cases) {
        nox_test_console_clear();
        t_jpatcher *p = patcher_with({{"foo", "int"}, {"pv", c.text}});
        t_object *pv = object_named(p, "pv");
        ASSERT_NE(pv, nullptr) << c.text;
        EXPECT_EQ(outlet_count(pv), c.outlets) << c.text;
        EXPECT_EQ(nox_test_console_contains("pvar: bad outlet count argument"), c.error) << c.text;
        send(pv, "7");
        // The recorder is attached after 7 is sent, and bang makes the int box send what it holds:
        // 7 if the pvar forwarded, otherwise its initial 0.
        OutletRecorder rec(object_named(p, "foo"));
        send(object_named(p, "foo"), "bang");
        EXPECT_EQ(rec.take(), (Log{c.forwards ? "0: 7" : "0: 0"})) << c.text;
        object_free(p);
    }
}

// The pvar freed before its box, and the box freed before the pvar, in both orders.
TEST_F(PvarTest, EitherMayGoFirst)
{
    for (bool pvarfirst : {true, false}) {
        t_jpatcher *p = patcher_with({{"foo", "+ 1"}, {"pv", "pvar foo"}});
        t_jbox *foo = jpatcher_getnamedbox(p, gensym("foo")), *pv = jpatcher_getnamedbox(p, gensym("pv"));
        // Whichever of the two is freed first, sending to the other must not reach freed memory;
        // the check is that nothing fails, also under the sanitizers.
        object_free(pvarfirst ? pv : foo);
        if (!pvarfirst)
            send(jbox_get_object(pv), "1");
        else
            send(jbox_get_object(foo), "1");
        object_free(p);
    }
}

TEST_F(PvarTest, PatcherNotificationsConnectAndDisconnect)
{
    t_jpatcher *p = patcher_with({{"pv", "pvar foo"}, {"foo", "+ 1"}});
    t_object *pv = object_named(p, "pv");
    OutletRecorder rec(pv);
    // A name other than the pvar's own leaves it unconnected.
    pvar_connectsym(pv, gensym("other"));
    send(pv, "1");
    EXPECT_TRUE(rec.take().empty()) << "another name changes nothing";
    pvar_connectsym(pv, gensym("foo"));
    send(pv, "1");
    EXPECT_EQ(rec.take(), (Log{"0: 2"}));
    // After the disconnect, foo's output no longer reaches the pvar's outlets.
    pvar_disconnectsym(pv, gensym("foo"));
    send(object_named(p, "foo"), "1");
    EXPECT_TRUE(rec.take().empty());
    pvar_connectsym(pv, gensym("foo"));
    // A table size of -1 posts the same bad outlet count error as a negative argument.
    pvar_settabsize(pv, -1);
    EXPECT_TRUE(nox_test_console_contains("pvar: bad outlet count argument"));
    object_free(p);
}

}  // namespace pvar_test
