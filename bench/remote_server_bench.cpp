// Remote calls per second between two processes, one connection per call: this program is A,
// the tests' peer program is B. "Call": A calls "add" on B's object. "Nested": A calls "ping" on
// B's object, whose handler calls "add" on A's object (A's main thread runs it while it waits).
// Over loopback TCP and over local sockets (B listens on both; A's server on both).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "noxremote/noxremote.h"
#include "noxremote/noxserver.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remoteobject.h"
#include "noxremote/tests/remote_echo_helpers.h"
#include "noxremote/tests/remote_server_helpers.h"
#include "tests/support/test_kernel.h"

namespace {

// Holds A's and B's URLs for both transports, the peer program's handle and A's extra local
// listener. ok is set only when every step up to starting the peer succeeded.
struct Setup {
    std::string a_tcp, a_local, b_tcp, b_local;
    long peer = 0;
    t_object *a_local_listener = nullptr;
    bool ok = false;
};


Setup &setup()
{
    // The setup runs once, on the first call. Each early return leaves ok false, so every
    // benchmark then skips with an error instead of calling.
    static Setup s = [] {
        Setup st;
        nox_test_boot();
        noxremote_init();
        remotetester_initclass();
        // Binds A's tester object to the name "remote_bench_a". The nested benchmark passes that
        // name to B.
        gensym("remote_bench_a")->thing = remotetester_new();
        long aport = remote_free_port();
        t_atom a;
        atom_setlong(&a, aport);
        noxserver_startnoxserver(1, &a);
        st.a_tcp = "noxremote://127.0.0.1:" + std::to_string(aport);
        // Waits, up to the limit of 5000, until A's TCP server accepts connections, and gives up
        // the setup otherwise.
        if (!remote_pump_until(remote_can_connect, gensym(st.a_tcp.c_str()), 5000))
            return st;
        // A second listener of A's server on a local socket of its own.
        st.a_local = "noxbench_a_" + std::to_string(getpid());
        st.a_local_listener = tcpconnection_new();
        t_atom av[2];
        atom_setsym(av, gensym(st.a_local.c_str()));
        atom_setobj(av + 1, noxserver_running());
        t_symbol *sl = gensym("startlistening");
        // A nonzero result from startlistening means the local listener did not start.
        if (reinterpret_cast<t_ptr_int>(object_method(st.a_local_listener, sl, sl, reinterpret_cast<void *>(2L), av)) != 0)
            return st;
        long bport = remote_free_port();
        st.b_local = "noxbench_b_" + std::to_string(getpid());
        // B listens on the given port and local name, and a handle of 0 means it did not start.
        st.peer = remote_peer_start(NOX_TEST_REMOTE_PEER, bport, st.b_local.c_str(), 10000);
        st.b_tcp = "noxremote://127.0.0.1:" + std::to_string(bport);
        st.ok = st.peer != 0;
        return st;
    }();
    return s;
}

void run(benchmark::State &state, bool local, bool nested)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("the peer program did not start");
        return;
    }
    const std::string &burl = local ? s.b_local : s.b_tcp;
    const std::string &aurl = local ? s.a_local : s.a_tcp;
    // A proxy for B's tester is made per benchmark and freed at its end.
    t_object *b = remote_object_get(burl.c_str(), gensym("remote_peer_tester"), 0, nullptr);
    if (!b) {
        state.SkipWithError("no proxy");
        return;
    }
    t_atom av[3], rv;
    for (auto _ : state) {
        t_noxerr err;
        // In the nested case, B receives A's URL, the object name and 1, so its "ping" handler can
        // call "add" back on A.
        if (nested) {
            atom_setsym(av, gensym(aurl.c_str()));
            atom_setsym(av + 1, gensym("remote_bench_a"));
            atom_setlong(av + 2, 1);
            err = remote_object_method_typed(b, gensym("ping"), 3, av, &rv, 0, nullptr);
        } else {
            atom_setlong(av, 1);
            atom_setlong(av + 1, 2);
            err = remote_object_method_typed(b, gensym("add"), 2, av, &rv, 0, nullptr);
        }
        if (err != 0) {
            state.SkipWithError("call failed");
            break;
        }
    }
    // As a rate counter, the iteration count is divided by the elapsed time, which gives calls per
    // second.
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    object_free(b);
}

void BM_RemoteCall_Tcp(benchmark::State &state) { run(state, false, false); }
void BM_RemoteCall_Local(benchmark::State &state) { run(state, true, false); }
void BM_RemoteNested_Tcp(benchmark::State &state) { run(state, false, true); }
void BM_RemoteNested_Local(benchmark::State &state) { run(state, true, true); }

BENCHMARK(BM_RemoteCall_Tcp)->UseRealTime();
BENCHMARK(BM_RemoteCall_Local)->UseRealTime();
BENCHMARK(BM_RemoteNested_Tcp)->UseRealTime();
BENCHMARK(BM_RemoteNested_Local)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Shuts down in order: the peer program first, then A's local listener, which is stopped
    // before it is freed, then A's server.
    if (setup().peer)
        remote_peer_stop(setup().peer);
    if (setup().a_local_listener) {
        object_method(setup().a_local_listener, gensym("stoplistening"));
        object_free(setup().a_local_listener);
    }
    noxserver_stopnoxserver();
    return 0;
}
