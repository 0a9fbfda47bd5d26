// key and keyup: the shared outlets, the order instances hear an event in, freeing during an
// event, registration and the class's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/shell/keyevent.h"
#include "internals/key.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

namespace key_test {

using nox_kernel_internal::as_method;
using nox_test::OutletRecorder;
using nox_test::box_new;
using Log = std::vector<std::string>;

namespace {

// Every test boots the built-ins and clears the console, so report checks see only that test's
// output.
class KeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
    }
};

// The buffer starts empty, so an index the class does not describe comes back as "".
std::string assist(t_object *x, long kind, long index)
{
    char text[ASSIST_STRING_MAXSIZE] = "";
    object_method(x, gensym("assist"), nullptr, kind, index, text);
    return text;
}

// A receiver that frees a given object when it gets an int.
struct Freer {
    // The header comes first, so the object_alloc pointer casts to Freer.
    t_object ob;
    // This is freed on the first int and then nulled, so a later int never frees it twice.
    t_object *victim;
    // Counts every int received, including those that arrive after the victim is gone.
    long calls;
};

Freer *freer_new(t_object *victim)
{
    // Made and registered once; later calls reuse the class.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("key_test_freer", nullptr, nullptr, sizeof(Freer), nullptr, 0);
        class_addmethod(
            k, as_method(+[](Freer *x, t_atom_long) {
                x->calls++;
                if (x->victim) {
                    object_free(x->victim);
                    x->victim = nullptr;
                }
            }),
            "int", atomtype_long, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto *f = static_cast<Freer *>(object_alloc(c));
    f->victim = victim;
    return f;
}

TEST_F(KeyTest, TwoKeyObjectsHearShiftANewestFirst)
{
    t_object *older = box_new("key");
    t_object *newer = box_new("key");
    ASSERT_TRUE(older && newer);
    OutletRecorder rec;
    // The recorder numbers outlets across the objects in attach order, so the older object owns 0
    // to 3 and the newer one 4 to 7.
    rec.attach(older); // 0 .. 3
    rec.attach(newer); // 4 .. 7
    EXPECT_EQ(nox_unicodekeydown('A', 38, KEYEVENT_SHIFT, 65), 1);
    // The outlets fire from the last to the first. Because each outlet is shared, every outlet
    // reaches the newer instance before the older one: 7, 3, then 6, 2, and so on. Outlet 3
    // carries the platform-independent code, 2 the modifiers, 1 the platform code and 0 the
    // character.
    EXPECT_EQ(rec.take(), (Log{"7: 65", "3: 65", "6: 512", "2: 512", "5: 38", "1: 38", "4: 65", "0: 65"}));
    // A press reaches no keyup object, a release no key object.
    t_object *up = box_new("keyup");
    OutletRecorder uprec(up);
    EXPECT_EQ(nox_unicodekeydown('b', 11, 0, 66), 1);
    EXPECT_TRUE(uprec.take().empty());
    // The press above also reached both key objects; the log is drained here so that the release
    // check below only sees new output.
    rec.take();
    EXPECT_EQ(nox_unicodekeyup('b', 11, KEYEVENT_COMMAND | KEYEVENT_OPTION, 66), 1);
    EXPECT_EQ(uprec.take(), (Log{"3: 66", "2: 2304", "1: 11", "0: 98"}));
    EXPECT_TRUE(rec.take().empty());
    object_free(older);
    object_free(newer);
    object_free(up);
}

TEST_F(KeyTest, TheSharedOutletsOutliveTheLastInstance)
{
    t_object *x = box_new("key");
    ASSERT_NE(x, nullptr);
    // The four outlets are globals shared by every key instance, created with the first one.
    t_outlet *shared[4] = {g_key_keyout, g_key_codeout, g_key_modout, g_key_picodeout};
    for (t_outlet *o : shared)
        EXPECT_NE(o, nullptr);
    object_free(x);
    // Still there, still answered 1, but nobody hears.
    EXPECT_EQ(g_key_keyout, shared[0]);
    EXPECT_EQ(g_key_picodeout, shared[3]);
    // With no instance left, the event is still answered 1, and nothing is recorded.
    EXPECT_EQ(nox_unicodekeydown('a', 0, 0, 1), 1);
    // A later instance uses the same outlets and works.
    t_object *y = box_new("key");
    ASSERT_NE(y, nullptr);
    // The new instance gets the same outlet objects instead of fresh ones.
    EXPECT_EQ(g_key_keyout, shared[0]);
    OutletRecorder rec(y);
    EXPECT_EQ(nox_unicodekeydown('z', 6, 0, 90), 1);
    EXPECT_EQ(rec.take(), (Log{"3: 90", "2: 0", "1: 6", "0: 122"}));
    object_free(y);
}

TEST_F(KeyTest, AnInstanceFreedByItsOwnOutputLeavesTheOthersServed)
{
    t_object *older = box_new("key");
    t_object *newer = box_new("key");
    ASSERT_TRUE(older && newer);
    OutletRecorder rec(older);
    // The newer object hears first; its key outlet frees it.
    Freer *f = freer_new(newer);
    // A return of 0 means the Freer is now connected to the newer object's character outlet.
    ASSERT_EQ(outlet_add(outlet_nth(newer, 0), f), 0);
    EXPECT_EQ(nox_unicodekeydown('q', 12, 0, 81), 1);
    EXPECT_EQ(f->calls, 1);
    // The character outlet fires last, and the newer instance hears first. The newer object is
    // freed only after all of its outputs, so the older one still gets all four values.
    EXPECT_EQ(rec.take(), (Log{"3: 81", "2: 0", "1: 12", "0: 113"}));
    // And the next event goes to the one left only.
    EXPECT_EQ(nox_unicodekeydown('r', 15, 0, 82), 1);
    // Calls stay at 1 because the freed instance no longer hears events.
    EXPECT_EQ(f->calls, 1);
    EXPECT_EQ(rec.take(), (Log{"3: 82", "2: 0", "1: 15", "0: 114"}));
    object_free(older);
    object_free(f);
}

TEST_F(KeyTest, RegistrationAnswersAndAssistance)
{
    t_noxclass *key = class_findbyname(gensym("box"), gensym("key"));
    t_noxclass *keyup = class_findbyname(gensym("box"), gensym("keyup"));
    ASSERT_TRUE(key && keyup);
    // A second call changes nothing and reports nothing.
    key_initclass();
    keyup_initclass();
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("key")), key);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("keyup")), keyup);
    EXPECT_TRUE(nox_test_console_take().empty());

    struct Row {
        const char *cls;
        const char *texts[4];
    };
    const Row rows[] = {
        {"key",
         {"ASCII Code of Key Pressed", "Platform-Specific Keyboard Code of Key Pressed", "Modifier Keys of Key Pressed",
          "Platform-Independent Keyboard Code of Key Pressed"}},
        {"keyup",
         {"ASCII Code of Key Released", "Platform-Specific Keyboard Code of Key Released",
          "Modifier Keys of Key Released", "Platform-Independent Keyboard Code of Key Released"}},
    };
    for (const Row &r : rows) {
        t_object *x = box_new(r.cls);
        ASSERT_NE(x, nullptr) << r.cls;
        t_noxclass *c = object_class(x);
        // Both classes set noinlet, so their boxes have no inlet at all.
        EXPECT_TRUE(c->noinlet) << r.cls;
        EXPECT_EQ(inlet_count(x), 0) << r.cls;
        EXPECT_EQ(outlet_count(x), 4) << r.cls;
        for (long i = 0; i < 4; i++)
            EXPECT_EQ(assist(x, 2, i), r.texts[i]) << r.cls << " " << i;
        EXPECT_EQ(assist(x, 1, 0), "") << r.cls;
        EXPECT_EQ(assist(x, 2, 4), "") << r.cls;
        // The "(keyboard)" method answers 1 when called on an instance.
        EXPECT_EQ(object_method(x, gensym("(keyboard)")), reinterpret_cast<void *>(1)) << r.cls;
        t_object *mo = class_getmethod_object(c, gensym("(keyboard)"));
        ASSERT_NE(mo, nullptr) << r.cls;
        // The method object behind "(keyboard)" carries the documentable attribute set to 1.
        EXPECT_EQ(object_attr_getlong(mo, gensym("documentable")), 1) << r.cls;
        object_free(x);
    }
}

} // namespace

}  // namespace key_test
