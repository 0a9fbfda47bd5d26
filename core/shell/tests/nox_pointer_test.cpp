// The pointer and scroll-multiplier messages of nox and the legacy call movecursor, seen through
// recording hooks in place of the interface layer's.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "core/kernel/method.h"
#include "core/kernel/typedmess.h"
#include "core/sched/qelem.h"
#include "core/shell/nox.h"
#include "core/shell/nox_pointer.h"
#include "tests/support/test_kernel.h"

namespace {

std::vector<std::string> s_moves;
std::vector<float> s_factors;

// Each move is recorded as "x y" and each factor as given.
void record_move(long x, long y) { s_moves.push_back(std::to_string(x) + " " + std::to_string(y)); }
void record_factor(float f) { s_factors.push_back(f); }

class NoxPointerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        s_moves.clear();
        s_factors.clear();
        // The recording hooks take the place of the real pointer calls for every test.
        nox_setpointerhooks(record_move, record_factor);
    }
    // The hooks are cleared so later tests in the program see none.
    void TearDown() override { nox_setpointerhooks(nullptr, nullptr); }

    void send(const char *msg, std::vector<t_atom> av)
    {
        object_method_typed(nox_get(), gensym(msg), (long)av.size(), av.data(), nullptr);
    }
    static t_atom L(t_atom_long v)
    {
        t_atom a;
        atom_setlong(&a, v);
        return a;
    }
};

TEST_F(NoxPointerTest, MovesThePointer)
{
    send("movecursor", {L(100), L(200)});
    send("pupdate", {L(100), L(200)});
    send("movecursor", {L(-5), L(-7)}); // each coordinate is a signed 16-bit value
    // 70000 keeps only its low 16 bits: 70000 - 65536 = 4464.
    send("movecursor", {L(70000), L(3)}); // only the low 16 bits of x travel
    send("movecursor", {});                // both optional: 0 0
    send("pupdate", {L(-40000), L(90000)}); // pupdate takes the values whole
    EXPECT_EQ(s_moves, (std::vector<std::string>{"100 200", "100 200", "-5 -7", "4464 3", "0 0", "-40000 90000"}));

    s_moves.clear();
    // The packed form carries x in the high 16 bits and y in the low 16 bits, read as signed, so
    // 0xfffe gives -2.
    movecursor((30 << 16) | 0xfffe);
    EXPECT_EQ(s_moves, (std::vector<std::string>{"30 -2"}));
}

TEST_F(NoxPointerTest, WithoutHooksNothingHappens)
{
    nox_setpointerhooks(nullptr, nullptr);
    send("movecursor", {L(1), L(2)});
    send("pupdate", {L(1), L(2)});
    t_atom f;
    atom_setfloat(&f, 2.);
    // With no hooks set, none of the three messages records anything.
    send("setscrollmultiplier", {f});
    EXPECT_TRUE(s_moves.empty());
    EXPECT_TRUE(s_factors.empty());
}

TEST_F(NoxPointerTest, ScrollMultiplierIsASinglePrecisionFloat)
{
    t_atom f;
    atom_setfloat(&f, 2.5);
    send("setscrollmultiplier", {f});
    // A long is accepted and reaches the hook as a float, so 3 becomes 3.f.
    send("setscrollmultiplier", {L(3)});
    EXPECT_EQ(s_factors, (std::vector<float>{2.5f, 3.f}));
}

TEST_F(NoxPointerTest, AMoveFromAnotherThreadWaitsForTheMainThread)
{
    // A move from another thread does not reach the hook right away. It runs only when
    // sched_dequeue runs the queued work.
    std::thread t([] { movecursor((1 << 16) | 2); });
    t.join();
    EXPECT_TRUE(s_moves.empty());
    sched_dequeue();
    EXPECT_EQ(s_moves, (std::vector<std::string>{"1 2"}));
}

} // namespace
