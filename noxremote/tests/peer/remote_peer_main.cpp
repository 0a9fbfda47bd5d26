// A second process for the remote-control tests and benchmark. It starts the kernel, binds a
// "remotetester" object to "remote_peer_tester", starts the remote server on the TCP port given
// as the first argument (and, with a second argument, also listens on that local socket name),
// writes "ready" on its standard output and then runs requests on its main thread until it is
// ended (or its parent goes away).
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/systhread.h"
#include "noxremote/noxremote.h"
#include "noxremote/noxserver.h"
#include "noxremote/remote_transport.h"
#include "noxremote/remotetoken.h"
#include "noxremote/tests/remote_server_helpers.h"
#include "tests/support/test_kernel.h"

namespace {

// The token file this program's listener publishes; removed when the program is ended, so that
// ended peers leave none behind.
char s_tokenpath[1100] = "";

void on_term(int)
{
    if (s_tokenpath[0])
        unlink(s_tokenpath);
    _exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    nox_test_boot();
    noxremote_init();
    remotetester_initclass();
    gensym("remote_peer_tester")->thing = remotetester_new();
    long port = atol(argv[1]);
    noxremote_token_path(port, s_tokenpath, sizeof s_tokenpath);
    signal(SIGTERM, on_term);
    t_atom a;
    atom_setlong(&a, port);
    noxserver_startnoxserver(1, &a);
    t_object *server = noxserver_running();
    if (!server)
        return 1;
    std::string url = "noxremote://127.0.0.1:" + std::to_string(port);
    if (!remote_pump_until(remote_can_connect, gensym(url.c_str()), 5000))
        return 1;
    t_object *local = nullptr;
    if (argc > 2) {
        // A second listener on a local socket, handing its connections to the same server.
        local = tcpconnection_new();
        t_atom av[2];
        atom_setsym(av, gensym(argv[2]));
        atom_setobj(av + 1, server);
        t_symbol *s = gensym("startlistening");
        if (reinterpret_cast<t_ptr_int>(object_method(local, s, s, reinterpret_cast<void *>(2L), av)) != 0)
            return 1;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        noxserver_readmessage_lock();
        if (noxserver_connectionspending() == 0)
            noxserver_readmessage_wait();
        noxserver_readmessage_unlock();
        remote_pump();
    }
}
