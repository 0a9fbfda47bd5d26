// What the server shares with the client's reading on the main thread: a wake-up of the main
// thread when a reply has come, and a wait that ends when a request can run or the reply is in.
#ifndef NOX_NOXREMOTE_NOXSERVER_INTERNAL_H
#define NOX_NOXREMOTE_NOXSERVER_INTERNAL_H

#include <atomic>

namespace nox_noxserver {

// Any thread: sets *done and wakes the main thread if it waits on the running server.
void wake_main(std::atomic<bool> *done);
// Main thread: when a server runs, waits on its condition while *done is clear and no request
// that a waiting call may run is pending (at most timeout_ms). Returns false without a server.
bool wait_main(std::atomic<bool> *done, long timeout_ms);

} // namespace nox_noxserver

#endif
