// The remote-control transport: one request and its reply per connection, over loopback TCP and
// over a local socket, for a small call (calls per second) and for 1 MB blobs each way (MB/s),
// each against a bare socket echo of the same bytes on the same kind of socket (ratio of times).
#include <atomic>
#include <string>
#include <thread>

#include <unistd.h>

#include "bench/bench_support.h"
#include "core/kernel/method.h"
#include "noxremote/noxremote.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remotesocket.h"
#include "noxremote/tests/remote_echo_helpers.h"
#include "tests/support/test_kernel.h"

namespace {

// 1 << 20 is 1,048,576 bytes for each blob, sent once in each direction.
constexpr long kBlob = 1L << 20;
// The iteration counts are fixed. Google Benchmark adds them, with "real_time", to the names,
// which is why the names in main carry "/iterations:4000/real_time" and
// "/iterations:200/real_time".
constexpr int kCallIterations = 4000;
constexpr int kBlobIterations = 200;

struct Target {
    bool local;
    long port;
    std::string name; // local socket name
    std::string url() const { return local ? name : "noxremote://127.0.0.1:" + std::to_string(port); }
};

// The socket name gets the process id, so runs in separate processes do not share a socket name.
// It is set even for TCP targets, where url() ignores it.
Target make_target(bool local, const char *stem)
{
    Target t;
    t.local = local;
    t.port = local ? 0 : remote_free_port();
    t.name = std::string(stem) + "_" + std::to_string(getpid());
    return t;
}

// The listener of this program, answering with the echo handler.
struct Server {
    t_object *echo = nullptr;
    t_object *listener = nullptr;
    // Starts listening with two atoms: the address (a symbol name for a local socket, a long port
    // for TCP) and the echo object that answers requests. The selector is passed again, followed
    // by the count 2 and the atom array.
    explicit Server(const Target &t)
    {
        echo = remote_echo_new();
        listener = tcpconnection_new();
        t_atom av[2];
        if (t.local)
            atom_setsym(av, gensym(t.name.c_str()));
        else
            atom_setlong(av, t.port);
        atom_setobj(av + 1, echo);
        t_symbol *s = gensym("startlistening");
        object_method(listener, s, s, reinterpret_cast<void *>(2), av);
    }
    // The listener is freed before the echo object it was given.
    ~Server()
    {
        object_free(listener);
        object_free(echo);
    }
};

// Each iteration opens a fresh connection, sends one object_method_typed request with the atoms 2
// and "bang" plus an optional blob, and reads the reply. The reply's content length must equal the
// blob length. A non-null result from "connect" counts as failure, and any failure marks the run
// with an error and stops the loop.
void remote_calls(benchmark::State &state, bool local, long bloblen)
{
    nox_test_boot();
    noxremote_init();
    Target t = make_target(local, "bench_remote");
    Server server(t);
    std::string blob(static_cast<size_t>(bloblen), 'b');
    t_symbol *url = gensym(t.url().c_str());
    t_symbol *sel = gensym("object_method_typed");
    t_atom av[2];
    atom_setlong(av, 2);
    atom_setsym(av + 1, gensym("bang"));
    for (auto _ : state) {
        t_object *c = tcpconnection_new();
        if (object_method(c, gensym("connect"), url) != nullptr) {
            object_free(c);
            state.SkipWithError("connect failed");
            break;
        }
        t_symbol *rsel = nullptr;
        long argc = 0, len = 0;
        t_atom *argv = nullptr;
        char *content = nullptr;
        if (noxremote_sendmessage(c, sel, 2, av, 0, bloblen, bloblen ? blob.data() : nullptr) != 0 ||
            noxremote_doreadmessage(c, &rsel, &argc, &argv, nullptr, &len, &content) != 0 || len != bloblen) {
            object_free(c);
            state.SkipWithError("request failed");
            break;
        }
        // argv is freed on every success, but content only when the reply had one, since with no
        // blob it stays null.
        sysmem_freeptr(argv);
        if (content)
            sysmem_freeptr(content);
        object_free(c);
    }
    // Waits, up to the limit of 10000 given, for the echo to count as many requests as iterations
    // ran, before the server is torn down when the function returns.
    remote_echo_wait(server.echo, static_cast<long>(state.iterations()), 10000);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    // Bytes are counted twice, once for the request and once for the reply: 200 iterations × 2 ×
    // 1,048,576 = 419,430,400 bytes.
    if (bloblen)
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * bloblen);
}

// The same bytes through a bare socket echo: the server reads the request's bytes, writes them
// back and waits for the client to close, one connection at a time.
void bare_calls(benchmark::State &state, bool local, long bloblen)
{
    Target t = make_target(local, "bench_bare");
    // Builds one request frame: a header line with a content length only when there is a blob, a
    // NUL, then CRLF, followed by the blob and CRLF. With no blob the frame is just the header,
    // the NUL and CRLF.
    std::string frame = std::string("remote ") + (bloblen ? "content-length " + std::to_string(bloblen) + " " : "") +
                        "message object_method_typed 2 \"bang\"" + std::string(1, '\0') + "\r\n";
    if (bloblen)
        frame += std::string(static_cast<size_t>(bloblen), 'b') + "\r\n";
    // The server reads exactly n bytes and the client expects exactly n back, so the frame's size
    // fixes both sides.
    const long n = static_cast<long>(frame.size());
    int lfd = -1;
    char path[256] = "";
    // The same path is used for listening here, for connecting below and for unlinking at the end.
    if (local) {
        tcpconnection_localsocketpath(t.name.c_str(), path, sizeof path);
        lfd = noxremote::socket_listen_local(path);
    } else {
        lfd = noxremote::socket_listen_tcp(t.port);
    }
    if (lfd < 0) {
        state.SkipWithError("listen failed");
        return;
    }
    std::atomic<bool> stop{false};
    // Accepts with a timeout of 50, so the stop flag is checked even while no client connects. The
    // request is echoed only when all n bytes arrived. The server then drains until the client
    // closes and only afterwards accepts the next connection.
    std::thread server([&] {
        std::string buf(static_cast<size_t>(n), '\0');
        while (!stop.load()) {
            int fd = noxremote::socket_accept(lfd, 50);
            if (fd < 0)
                continue;
            if (noxremote::socket_read(fd, buf.data(), n) == n)
                noxremote::socket_write(fd, buf.data(), n);
            char c;
            while (noxremote::socket_readbyte(fd, &c) == 1) {
            }
            noxremote::socket_close(fd);
        }
    });
    std::string reply(static_cast<size_t>(n), '\0');
    for (auto _ : state) {
        int fd = local ? noxremote::socket_connect_local(path, TCPCONNECTION_CONNECT_TIMEOUT_MS)
                       : noxremote::socket_connect_tcp("127.0.0.1", t.port, TCPCONNECTION_CONNECT_TIMEOUT_MS);
        if (fd < 0 || noxremote::socket_write(fd, frame.data(), n) != n ||
            noxremote::socket_read(fd, reply.data(), n) != n) {
            noxremote::socket_close(fd);
            state.SkipWithError("bare echo failed");
            break;
        }
        noxremote::socket_close(fd);
    }
    // The thread notices the flag within one accept timeout, so join returns shortly after the
    // loop ends.
    stop.store(true);
    server.join();
    noxremote::socket_close(lfd);
    if (local)
        unlink(path);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (bloblen)
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * bloblen);
}

void BM_RemoteCallTcp(benchmark::State &s) { remote_calls(s, false, 0); }
void BM_BareCallTcp(benchmark::State &s) { bare_calls(s, false, 0); }
void BM_RemoteCallLocal(benchmark::State &s) { remote_calls(s, true, 0); }
void BM_BareCallLocal(benchmark::State &s) { bare_calls(s, true, 0); }
void BM_RemoteBlobTcp(benchmark::State &s) { remote_calls(s, false, kBlob); }
void BM_BareBlobTcp(benchmark::State &s) { bare_calls(s, false, kBlob); }
void BM_RemoteBlobLocal(benchmark::State &s) { remote_calls(s, true, kBlob); }
void BM_BareBlobLocal(benchmark::State &s) { bare_calls(s, true, kBlob); }

// Real time is used because the main thread spends most of each call waiting on sockets and on the
// other side, which CPU time would not count.
BENCHMARK(BM_RemoteCallTcp)->Iterations(kCallIterations)->UseRealTime();
BENCHMARK(BM_BareCallTcp)->Iterations(kCallIterations)->UseRealTime();
BENCHMARK(BM_RemoteCallLocal)->Iterations(kCallIterations)->UseRealTime();
BENCHMARK(BM_BareCallLocal)->Iterations(kCallIterations)->UseRealTime();
BENCHMARK(BM_RemoteBlobTcp)->Iterations(kBlobIterations)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBlobTcp)->Iterations(kBlobIterations)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoteBlobLocal)->Iterations(kBlobIterations)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBlobLocal)->Iterations(kBlobIterations)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Each pair's names must match exactly what Google Benchmark reports, including the iteration
    // and real-time suffixes added by the registrations. A name that does not match gives no
    // ratio.
    static const nox_bench::RatioPair pairs[] = {
        {"call over TCP", "BM_RemoteCallTcp/iterations:4000/real_time", "BM_BareCallTcp/iterations:4000/real_time",
         "remote_call_tcp"},
        {"call over a local socket", "BM_RemoteCallLocal/iterations:4000/real_time",
         "BM_BareCallLocal/iterations:4000/real_time", "remote_call_local"},
        {"1 MB blobs over TCP", "BM_RemoteBlobTcp/iterations:200/real_time", "BM_BareBlobTcp/iterations:200/real_time",
         "remote_blob_tcp"},
        {"1 MB blobs over a local socket", "BM_RemoteBlobLocal/iterations:200/real_time",
         "BM_BareBlobLocal/iterations:200/real_time", "remote_blob_local"},
    };
    const nox_bench::RatioTable table{"remote ns", "bare echo ns", 32, 14, 0, 2};
    return nox_bench::run_and_print_ratios(argc, argv, pairs, sizeof pairs / sizeof pairs[0], table);
}
