// pcontrol: what the connected subpatchers are sent, and from where; a recording object of the
// patcher's class stands in for a subpatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/qelem.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

using nox_test::box_new;
using nox_test::send;

namespace {

struct t_sub {
    t_object s_ob;
    std::vector<std::string> *s_log;
};

t_noxclass *s_sub_class = nullptr;
t_noxclass *s_other_class = nullptr;

void sub_dblclick(t_sub *x) { x->s_log->push_back("dblclick"); }
void sub_wclose(t_sub *x) { x->s_log->push_back("wclose"); }
// count comes in as a pointer-sized integer, and the entry is logged as "setrock n v1 ... vn";
// "enable 1" arrives as two values, 1 and 0.
void sub_setrock(t_sub *x, void *count, t_atom *values)
{
    const auto n = reinterpret_cast<t_ptr_int>(count);
    std::string t = "setrock " + std::to_string(n);
    for (t_ptr_int k = 0; k < n; ++k)
        t += " " + std::to_string(atom_getlong(&values[k]));
    x->s_log->push_back(t);
}

// The same methods under two class names: only objects of the patcher's class are told.
t_noxclass *make_class(const char *name)
{
    // The constructor answers null; instances are made with object_alloc instead.
    t_noxclass *c = class_new(name, nox_kernel_internal::as_method(+[]() -> void * { return nullptr; }), nullptr,
                              sizeof(t_sub), nullptr, 0);
    class_addmethod(c, nox_kernel_internal::as_method(sub_dblclick), "dblclick", atomtype_private, 0);
    class_addmethod(c, nox_kernel_internal::as_method(sub_wclose), "wclose", atomtype_private, 0);
    class_addmethod(c, nox_kernel_internal::as_method(sub_setrock), "setrock", atomtype_private, 0);
    // Both classes go in the "nobox" namespace.
    class_register(gensym("nobox"), c);
    return c;
}

t_sub *sub_new(std::vector<std::string> *log, bool other_class = false)
{
    // Both classes are made together on the first call.
    if (!s_sub_class) {
        s_sub_class = make_class("test.subpatcher");
        s_other_class = make_class("test.notapatcher");
    }
    auto *x = static_cast<t_sub *>(object_alloc(other_class ? s_other_class : s_sub_class));
    x->s_log = log;
    return x;
}

class PcontrolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        // Drains whatever boot queued, so each case's dequeue runs only what its own send put
        // there.
        sched_dequeue();
    }
};

TEST_F(PcontrolTest, TellsConnectedSubpatchersOnlyFromTheQueue)
{
    std::vector<std::string> log, outer_log;
    t_sub *outer = sub_new(&outer_log); // the patcher pcontrol sits in
    t_sub *sub = sub_new(&log);         // a subpatcher of the same class
    void *sub_inlet = inlet_new(sub, nullptr);
    // pcontrol finds its patcher through "#P" when it is made; the old binding is put back so
    // later boxes do not see outer.
    t_symbol *hash_p = gensym("#P");
    t_object *saved = hash_p->thing;
    hash_p->thing = &outer->s_ob;
    t_object *x = box_new("pcontrol");
    hash_p->thing = saved;
    ASSERT_NE(x, nullptr);
    // The int box's right inlet is a connected object that is no patcher at all.
    t_object *num = box_new("int");
    std::vector<std::string> other_log;
    t_sub *other = sub_new(&other_log, true);
    void *other_inlet = inlet_new(other, nullptr);
    auto *out = outlet_nth(x, 0);
    // 0 means the connection was made.
    ASSERT_EQ(outlet_add(out, sub_inlet), 0);
    ASSERT_EQ(outlet_add(out, inlet_nth(num, 1)), 0);
    ASSERT_EQ(outlet_add(out, other_inlet), 0);
    const struct {
        const char *message;
        std::vector<std::string> told;
    } cases[] = {
        {"open", {"dblclick"}},
        {"close", {"wclose"}},
        {"enable 1", {"setrock 2 1 0"}},
        {"enable 0 1", {"setrock 2 0 1"}},
        {"load 3", {}},
        {"help pcontrol", {}},
    };
    for (const auto &c : cases) {
        log.clear();
        send(x, c.message);
        // A message only queues work; nothing reaches the subpatcher until the queue runs.
        EXPECT_TRUE(log.empty()) << c.message << ": only from the queue";
        sched_dequeue();
        // "load 3" and "help pcontrol" tell the subpatcher nothing.
        EXPECT_EQ(log, c.told) << c.message;
    }
    // Neither pcontrol's own patcher nor the object of the other class is ever told.
    EXPECT_TRUE(outer_log.empty());
    EXPECT_TRUE(other_log.empty());
    // A name that is not found is reported, not loaded.
    nox_test_console_clear();
    // An unknown name is reported by pcontrol itself, as the object check below requires.
    send(x, "load no_such_patcher_here 1");
    sched_dequeue();
    bool reported = false;
    // All the lines are searched, since other lines may be posted along with the report.
    for (const NoxPostedLine &l : nox_test_console_take_lines())
        reported |= l.object == x && std::string(l.text).find("no_such_patcher_here: can't find file") != std::string::npos;
    EXPECT_TRUE(reported);
    object_free(x);
    object_free(num);
    object_free(other);
    object_free(sub);
    object_free(outer);
}

// Inlet 0 and outlet 0 each carry their own assistance text.
TEST_F(PcontrolTest, Assistance)
{
    t_object *x = box_new("pcontrol");
    char text[512];
    object_method(x, gensym("assist"), nullptr, 1L, 0L, text);
    EXPECT_STREQ(text, " Control Message to Send to Patcher Window");
    object_method(x, gensym("assist"), nullptr, 2L, 0L, text);
    EXPECT_STREQ(text, " Connect to Inlet of Patcher to be Controlled");
    object_free(x);
}

} // namespace
