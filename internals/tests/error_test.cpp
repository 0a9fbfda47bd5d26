// error: the listener list (order, entries, outside listeners, leaving during a dispatch, other
// threads) and the error box's output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"
#include "internals/error.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

using nox_test::box_new;
using nox_test::OutletRecorder;
using nox_test::send;

namespace {

// An outside listener: records each message as text and runs an optional action on it.
struct t_listener {
    t_object l_ob;
    std::vector<std::string> *l_heard;
    std::function<void()> *l_action;
    std::atomic<long> *l_calls;
    std::atomic<bool> *l_allowed; // cleared after it left the list: a call then is a fault
    std::atomic<long> *l_faults;
};

t_noxclass *s_listener_class = nullptr;

void listener_error(t_listener *x, t_symbol *s, long argc, t_atom *argv)
{
    if (x->l_calls)
        x->l_calls->fetch_add(1);
    if (x->l_allowed) {
        // Stay inside a little: an unsubscribe that does not wait for this call returns (and
        // clears the flag) while it is still running.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (!x->l_allowed->load())
            x->l_faults->fetch_add(1);
    }
    if (x->l_heard)
        x->l_heard->push_back(nox_test::message_text(s, argc, argv));
    if (x->l_action && *x->l_action)
        (*x->l_action)();
}

t_listener *listener_new()
{
    if (!s_listener_class) {
        s_listener_class = class_new("test.errorlistener", nox_kernel_internal::as_method(+[]() -> void * { return nullptr; }),
                                     nullptr, sizeof(t_listener), nullptr, 0);
        class_addmethod(s_listener_class, nox_kernel_internal::as_method(listener_error), "error", atomtype_gimme, 0);
        class_register(gensym("nobox"), s_listener_class);
    }
    auto *x = static_cast<t_listener *>(object_alloc(s_listener_class));
    x->l_heard = nullptr;
    x->l_action = nullptr;
    x->l_calls = nullptr;
    x->l_allowed = nullptr;
    x->l_faults = nullptr;
    return x;
}

class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        nox_test_console_clear();
        base_ = error_listenercount();
    }
    void TearDown() override { nox_test_console_clear(); }
    long added() const { return error_listenercount() - base_; }
    long base_ = 0;
};

TEST_F(ErrorTest, InletSwitchesListeningOnceWithoutSecondEntries)
{
    const struct {
        const char *box;
        std::vector<const char *> messages;
        long entries;
    } cases[] = {
        {"error", {}, 0},
        {"error 1", {}, 1},
        {"error 5", {}, 1},
        {"error 0", {}, 0},
        {"error", {"0", "1", "1"}, 1},
        {"error 1", {"1", "1"}, 1},
        {"error 1", {"0"}, 0},
        {"error 1", {"0", "0"}, 0},
        {"error", {"2.7"}, 1},
        {"error", {"0.9"}, 0},   // truncated toward zero: stays off
        {"error 1", {"-0.5"}, 0}, // truncated to 0: stops
    };
    for (const auto &c : cases) {
        t_object *x = box_new(c.box);
        ASSERT_NE(x, nullptr) << c.box;
        for (const char *m : c.messages)
            send(x, m);
        EXPECT_EQ(added(), c.entries) << c.box << " / " << c.messages.size();
        object_free(x);
        EXPECT_EQ(added(), 0) << "freeing leaves the list: " << c.box;
    }
}

TEST_F(ErrorTest, BoxSendsWhatIsReported)
{
    t_object *e = box_new("error 1");
    t_object *i = box_new("int");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(i, nullptr);
    OutletRecorder rec(e);
    send(i, "send");
    error("plain text %d", 3);
    object_error(e, "its own");
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"0: error int: missing or incorrect arguments to send",
                                                    "0: error plain text 3", "0: error error: its own"}));
    send(e, "0");
    error("not heard");
    EXPECT_TRUE(rec.take().empty());
    object_free(i);
    object_free(e);
}

TEST_F(ErrorTest, LaterStartedListenerHearsFirst)
{
    t_object *a = box_new("error 1");
    t_object *b = box_new("error 1");
    OutletRecorder rec;
    rec.attach(a); // logs as 0
    rec.attach(b); // logs as 1
    error("one");
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"1: error one", "0: error one"}));
    send(a, "0");
    send(a, "1"); // a now started last
    error("two");
    EXPECT_EQ(rec.take(), (std::vector<std::string>{"0: error two", "1: error two"}));
    object_free(a);
    object_free(b);
}

TEST_F(ErrorTest, OutsideListenerJoinsAndLeaves)
{
    std::vector<std::string> heard;
    t_listener *l = listener_new();
    l->l_heard = &heard;
    error_unsubscribe(&l->l_ob); // not in the list: nothing changes
    EXPECT_EQ(added(), 0);
    error_subscribe(&l->l_ob);
    error("hello 1 2.5");
    t_object *i = box_new("int");
    object_error(i, "named");
    error_unsubscribe(&l->l_ob);
    error("gone");
    EXPECT_EQ(heard, (std::vector<std::string>{"error hello 1 2.5", "error int: named"}));
    EXPECT_EQ(added(), 0);
    // Subscribing twice makes two entries; each unsubscribe takes one.
    error_subscribe(&l->l_ob);
    error_subscribe(&l->l_ob);
    EXPECT_EQ(added(), 2);
    heard.clear();
    error("twice");
    EXPECT_EQ(heard.size(), 2u);
    error_unsubscribe(&l->l_ob);
    EXPECT_EQ(added(), 1);
    error_unsubscribe(&l->l_ob);
    EXPECT_EQ(added(), 0);
    object_free(i);
    object_free(l);
}

TEST_F(ErrorTest, MessageHoldsAtMostTheLimitOfAtoms)
{
    std::string many;
    for (int k = 0; k < 300; ++k)
        many += "w" + std::to_string(k) + " ";
    std::vector<std::string> heard;
    t_listener *l = listener_new();
    l->l_heard = &heard;
    error_subscribe(&l->l_ob);
    t_object *i = box_new("int");
    error_dispatch(i, many.c_str());
    error_dispatch(nullptr, many.c_str());
    error_unsubscribe(&l->l_ob);
    ASSERT_EQ(heard.size(), 2u);
    auto words = [](const std::string &s) {
        long n = 0;
        for (char c : s)
            n += c == ' ';
        return n; // the selector's blank counts the first atom
    };
    EXPECT_EQ(words(heard[0]), ERROR_MAXATOMS);
    EXPECT_EQ(heard[0].rfind("error int: w0 w1 ", 0), 0u);
    EXPECT_NE(heard[0].find(" w253"), std::string::npos);
    EXPECT_EQ(heard[0].find(" w254"), std::string::npos);
    EXPECT_EQ(words(heard[1]), ERROR_MAXATOMS);
    EXPECT_NE(heard[1].find(" w254"), std::string::npos);
    object_free(i);
    object_free(l);
}

TEST_F(ErrorTest, ListenerLeavingDuringDispatchIsNotCalled)
{
    // first (newest) frees second while it is being told; second must not be called afterwards.
    t_listener *second = listener_new();
    t_listener *first = listener_new();
    std::atomic<long> second_calls{0};
    second->l_calls = &second_calls;
    std::function<void()> drop = [&] {
        error_unsubscribe(&second->l_ob);
        object_free(second);
        second = nullptr;
    };
    first->l_action = &drop;
    error_subscribe(&second->l_ob);
    error_subscribe(&first->l_ob);
    error("once");
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(second_calls.load(), 0);
    // A listener leaving itself during its own call does not wait for itself.
    std::function<void()> leave = [&] { error_unsubscribe(&first->l_ob); };
    first->l_action = &leave;
    error("again");
    EXPECT_EQ(added(), 0);
    object_free(first);
}

// Errors reported on a second thread while the main thread switches listeners on and off. Every
// piece of state the two threads share is an atomic or lives behind the list's own lock, so the
// test itself is free of data races; a listener still running (or called) after error_unsubscribe
// returned counts a fault.
TEST_F(ErrorTest, ReportsFromAnotherThreadWhileListenersSwitch)
{
    std::atomic<long> calls{0}, faults{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> allowed{false};
    t_listener *l = listener_new();
    l->l_calls = &calls;
    l->l_allowed = &allowed;
    l->l_faults = &faults;
    t_object *box = box_new("error");
    std::thread reporter([&] {
        while (!stop.load())
            error_dispatch(nullptr, "from the other thread");
    });
    for (int k = 0; k < 2000; ++k) {
        allowed.store(true);
        error_subscribe(&l->l_ob);
        send(box, "1");
        std::this_thread::yield();
        send(box, "0");
        error_unsubscribe(&l->l_ob);
        allowed.store(false);
    }
    stop.store(true);
    reporter.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(added(), 0);
    object_free(box);
    object_free(l);
}

} // namespace
