// Quit tasks: registered functions run once at shut-down, newest first; removal by function or
// by function and argument; background workers are among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/quittask.h"
#include "core/kernel/systask.h"
#include "core/kernel/kernel_internal.h"
#include "tests/support/test_kernel.h"

namespace {

std::vector<std::string> g_ran;

void note_a(void *arg) { g_ran.push_back(std::string("a:") + static_cast<const char *>(arg)); }
void note_b(void *arg) { g_ran.push_back(std::string("b:") + static_cast<const char *>(arg)); }
void installs_another(void *) { quittask_install(nox_kernel_internal::as_method(note_b), (void *)"late"); }

method M(void (*f)(void *)) { return nox_kernel_internal::as_method(f); }

void *nothing(void *) { return nullptr; }

} // namespace

TEST(QuitTask, RunNewestFirstOnceAndRemoveByFunctionOrPair)
{
    nox_test_boot();
    g_ran.clear();
    char one[] = "1", two[] = "2", three[] = "3";
    ASSERT_NE(quittask_install(M(note_a), one), nullptr);
    ASSERT_NE(quittask_install(M(note_b), two), nullptr);
    ASSERT_NE(quittask_install(M(note_a), three), nullptr);
    ASSERT_NE(quittask_install(M(note_b), three), nullptr);
    EXPECT_EQ(quittask_install(nullptr, one), nullptr);

    quittask_remove(M(note_a));          // the newest note_a record: a:3
    quittask_remove2(M(note_b), two);    // exactly b:2
    quittask_remove2(M(note_b), one);    // no such pair: nothing happens
    quittask_exec();
    EXPECT_EQ(g_ran, (std::vector<std::string>{"b:3", "a:1"}));

    g_ran.clear();
    quittask_exec(); // each task ran once
    EXPECT_TRUE(g_ran.empty());

    // A task may install another while the list runs; it runs in the same pass.
    quittask_install(M(installs_another), nullptr);
    quittask_exec();
    EXPECT_EQ(g_ran, (std::vector<std::string>{"b:late"}));
}

TEST(QuitTaskDeathTest, ShutDownEndsTheBackgroundWorkers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            nox_test_boot();
            void *request = nullptr;
            if (backgroundtask_execute(nullptr, nullptr, reinterpret_cast<method>(nothing), nullptr, &request, 0) !=
                0)
                exit(2);
            backgroundtask_join(request);
            quittask_exec();
            // Once the workers are ended, new requests are refused.
            exit(backgroundtask_execute(nullptr, nullptr, reinterpret_cast<method>(nothing), nullptr, &request, 0) ==
                         -1
                     ? 0
                     : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
