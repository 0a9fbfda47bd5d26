// The global receiver's remote-control messages reach the server only through their hooks.
#include <gtest/gtest.h>

#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox_remote.h"
#include "tests/support/test_kernel.h"

namespace {

// Each hook call appends one text here, and the test compares the whole sequence at the end, so
// the messages sent while no hooks are set must add nothing.
std::vector<std::string> s_calls;

// Sends a typed message to whatever object is bound to the symbol "nox", the way any client
// reaches the global receiver, with no return slot.
void send(const char *msg, long argc, t_atom *argv)
{
    object_method_typed(gensym("nox")->thing, gensym(msg), argc, argv, nullptr);
}

TEST(NoxRemoteMessages, ReachTheServerThroughTheirHooksOnly)
{
    nox_test_boot();
    t_atom a;
    atom_setlong(&a, 7000);
    // Clearing the hooks first means the three messages below find no hooks to call.
    nox_setremotehooks(nullptr);
    send("startnoxserver", 1, &a); // no hooks: nothing happens
    send("stopnoxserver", 0, nullptr);
    send("debugipc", 1, &a);

    // The hooks in order start, stop and debug; start records its count and first atom, so 7000
    // gives "start 1 7000".
    t_nox_remotehooks h = {
        [](long argc, t_atom *argv) {
            s_calls.push_back("start " + std::to_string(argc) + " " + std::to_string(atom_getlong(argv)));
        },
        [] { s_calls.push_back("stop"); },
        [](long on) { s_calls.push_back("debug " + std::to_string(on)); }};
    nox_setremotehooks(&h);
    send("startnoxserver", 1, &a);
    send("stopnoxserver", 0, nullptr);
    send("debugipc", 1, &a); // a flag: any non-zero value is on
    atom_setlong(&a, 0);
    send("debugipc", 1, &a);
    // h is a local, so the hooks are cleared before it goes out of scope and no later message
    // calls into it.
    nox_setremotehooks(nullptr);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"start 1 7000", "stop", "debug 1", "debug 0"}));
}

} // namespace
