// POSIX sockets for the remote-control transport. Descriptors are made close-on-exec; writes use
// MSG_NOSIGNAL so a peer that went away is an error, not a signal that ends the program.
#include "noxremote/remotesocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>

#include "noxremote/remote_transport.h"

namespace noxremote {

namespace {

bool set_nonblocking(int fd, bool on)
{
    int fl = fcntl(fd, F_GETFL, 0);
    if (fl < 0)
        return false;
    fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, fl) == 0;
}

// A non-blocking connect finished by a poll of at most timeout_ms; the socket is made blocking
// again on success and closed on failure.
int connect_with_timeout(int fd, const sockaddr *addr, socklen_t len, long timeout_ms)
{
    // Non-blocking mode makes connect return at once, so the wait can be bounded by the poll below
    // rather than by the kernel's own connect time-out. Every failure path from here on closes fd,
    // so a caller must not close it again.
    if (!set_nonblocking(fd, true)) {
        close(fd);
        return -1;
    }
    int r = connect(fd, addr, len);
    // A TCP socket answers EINPROGRESS while the handshake runs; a local socket may answer EAGAIN
    // instead. Both go on to the poll, and any other error ends the attempt.
    if (r != 0 && errno != EINPROGRESS && errno != EAGAIN) {
        close(fd);
        return -1;
    }
    // r == 0 means the connection was made at once, and the poll is skipped.
    if (r != 0) {
        pollfd p{fd, POLLOUT, 0};
        int pr;
        do {
            pr = poll(&p, 1, static_cast<int>(timeout_ms));
        } while (pr < 0 && errno == EINTR);
        int soerr = 0;
        socklen_t sl = sizeof soerr;
        // Writable alone does not mean connected. The outcome is the pending error read from
        // SO_ERROR. A pr of 0 is the time-out and -1 a poll failure; both close fd.
        if (pr != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &sl) != 0 || soerr != 0) {
            close(fd);
            return -1;
        }
    }
    // The socket is made blocking again, so the later reads and writes of the transport wait
    // normally.
    if (!set_nonblocking(fd, false)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool local_address(const char *path, sockaddr_un *sa)
{
    // The name and its terminating zero must fit in sun_path, and the name may be no longer than
    // TCPCONNECTION_LOCALPATH_MAX.
    if (!path || strlen(path) > TCPCONNECTION_LOCALPATH_MAX || strlen(path) >= sizeof sa->sun_path)
        return false;
    // Zeroing first leaves every byte after the name zero; the copy includes the terminator.
    memset(sa, 0, sizeof *sa);
    sa->sun_family = AF_UNIX;
    memcpy(sa->sun_path, path, strlen(path) + 1);
    return true;
}

// The file creation mask is process-wide: binds that change it are serialised.
std::mutex s_umask_lock;

} // namespace

int socket_connect_tcp(const char *host, long port, long timeout_ms)
{
    // Port 0 is refused here because it cannot be connected to.
    if (!host || !*host || port <= 0 || port > 65535)
        return -1;
    addrinfo hints{};
    // Only IPv4 addresses are asked for, so a name that has only IPv6 addresses gives -1.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    char service[16];
    // The port is given to getaddrinfo as decimal text; 16 bytes hold any value in range.
    snprintf(service, sizeof service, "%ld", port);
    if (getaddrinfo(host, service, &hints, &res) != 0 || !res)
        return -1;
    int result = -1;
    // Addresses are tried in resolver order until one connects. A failed attempt has already
    // closed its descriptor, and each attempt may take up to timeout_ms.
    for (addrinfo *ai = res; ai && result < 0; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        result = connect_with_timeout(fd, ai->ai_addr, ai->ai_addrlen, timeout_ms);
    }
    freeaddrinfo(res);
    if (result >= 0) {
        int one = 1;
        // With TCP_NODELAY, small frames go out at once rather than being held back for
        // coalescing; a failure of this option is ignored.
        setsockopt(result, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return result;
}

int socket_connect_local(const char *path, long timeout_ms)
{
    sockaddr_un sa;
    if (!local_address(path, &sa))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    return connect_with_timeout(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa, timeout_ms);
}

int socket_listen_tcp(long port)
{
    // Port 0 is allowed: the kernel then picks a free port, which socket_bound_port reports.
    if (port < 0 || port > 65535)
        return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Address reuse lets a restarted listener bind the port while old connections still linger; a
    // failure here is ignored.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never reachable from another machine
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, TCPCONNECTION_BACKLOG) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int socket_prepare_folder(const char *parent, const char *folder)
{
    struct stat st;
    // The parent must be a root-owned sticky folder, so other users cannot remove or rename a
    // folder made in it.
    if (!parent || !folder || stat(parent, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
        !(st.st_mode & S_ISVTX))
        return -1;
    // An existing folder (EEXIST) is accepted here but must pass the same checks as a new one
    // below.
    if (mkdir(folder, 0755) == 0)
        chmod(folder, 0755); // made under the caller's mask; the rule wants exactly 0755
    else if (errno != EEXIST)
        return -1;
    // lstat does not follow a symbolic link, so a link put where the folder should be fails
    // S_ISDIR. The 07777 mask also requires the setuid, setgid and sticky bits to be clear.
    if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0755)
        return -1;
    return 0;
}

int socket_listen_local(const char *path)
{
    sockaddr_un sa;
    if (!local_address(path, &sa))
        return -1;
    // The path already fits this buffer. For example, "/tmp/app.1000/ctl" gives the folder
    // "/tmp/app.1000" and the parent "/tmp".
    char folder[TCPCONNECTION_LOCALPATH_MAX + 1];
    snprintf(folder, sizeof folder, "%s", path);
    char *slash = strrchr(folder, '/');
    // A name with no slash, or with only a leading one such as "/ctl", has no folder to check and
    // is refused.
    if (!slash || slash == folder)
        return -1;
    *slash = '\0';
    char parent[TCPCONNECTION_LOCALPATH_MAX + 1];
    snprintf(parent, sizeof parent, "%s", folder);
    char *pslash = strrchr(parent, '/');
    if (!pslash)
        return -1;
    // For example, the folder "/x" gives the parent "/", and its slash is kept.
    if (pslash == parent)
        pslash[1] = '\0'; // the parent is "/"
    else
        *pslash = '\0';
    if (socket_prepare_folder(parent, folder) != 0)
        return -1;

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int bound;
    {
        // The socket file is made by bind under the file creation mask: the owner alone may read
        // and write it, so no other local user can connect.
        std::lock_guard<std::mutex> g(s_umask_lock);
        // Under mask 0177, bind can give the new file at most mode 0600. The old file at path is
        // removed first so bind does not fail on it, and the previous mask is restored before the
        // lock is released.
        mode_t old = umask(0177);
        unlink(path);
        bound = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        umask(old);
    }
    // chmod sets exactly 0600, whatever bind produced.
    if (bound != 0 || chmod(path, 0600) != 0 || listen(fd, TCPCONNECTION_BACKLOG) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int socket_accept(int listener, long timeout_ms)
{
    if (listener < 0)
        return -1;
    pollfd p{listener, POLLIN, 0};
    // A single poll. The time-out, an interrupted poll and a wake without POLLIN all give -1.
    int pr = poll(&p, 1, static_cast<int>(timeout_ms));
    if (pr != 1 || !(p.revents & POLLIN))
        return -1;
    // An accepted socket does not take O_NONBLOCK from the listener, so it is blocking.
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        sockaddr_storage ss;
        socklen_t sl = sizeof ss;
        // TCP_NODELAY is set only on IPv4 sockets; a local socket has no TCP options.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &sl) == 0 && ss.ss_family == AF_INET) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
    }
    return fd;
}

int socket_accept_now(int listener, bool *local)
{
    if (local)
        *local = false;
    // The listener stays non-blocking after this call.
    if (listener < 0 || !set_nonblocking(listener, true))
        return -1;
    int fd;
    // An interrupted accept4 is retried. "Nothing waiting" (EAGAIN) ends as -1.
    do {
        fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    sockaddr_storage ss;
    socklen_t sl = sizeof ss;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &sl) == 0 && ss.ss_family == AF_INET) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    } else if (ss.ss_family == AF_UNIX) {
        if (local)
            *local = true;
        // The socket file is the owner's only, but the super-user (or a mode changed by hand)
        // still reaches it: the peer's own user id decides.
        if (socket_peer_uid(fd) != static_cast<long>(geteuid())) {
            close(fd);
            return -2;
        }
    }
    return fd;
}

long socket_peer_uid(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // The length check requires the kernel to have filled the whole credential record.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return -1;
    return static_cast<long>(cred.uid);
}

long socket_bound_port(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Returns 0 for a socket that is not bound to IPv4 and when getsockname fails.
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return 0;
    return static_cast<long>(ntohs(sa.sin_port));
}

bool socket_wait_readable(int fd, long timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    int pr;
    do {
        // A negative timeout_ms means no limit (-1 for poll). An end of stream or an error also
        // makes the descriptor ready, so the function returns true in those cases.
        pr = poll(&p, 1, static_cast<int>(timeout_ms < 0 ? -1 : timeout_ms));
    } while (pr < 0 && errno == EINTR);
    return pr != 0; // an error is left to the read that follows
}

long socket_recv(int fd, void *bytes, long count)
{
    if (fd < 0 || count < 0 || (count > 0 && !bytes))
        return -1;
    for (;;) {
        // A single recv may return fewer than count bytes.
        ssize_t n = recv(fd, bytes, static_cast<size_t>(count), 0);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

void socket_wake(int listener)
{
    // Shutting the listener down wakes a thread blocked on it. The descriptor stays open, so its
    // number cannot be reused before that thread ends.
    if (listener >= 0)
        shutdown(listener, SHUT_RDWR);
}

long socket_write(int fd, const void *bytes, long count)
{
    if (fd < 0 || count < 0 || (count > 0 && !bytes))
        return -1;
    const char *p = static_cast<const char *>(bytes);
    long done = 0;
    while (done < count) {
        // send may accept only part of the data, so the loop continues from where it stopped.
        ssize_t n = send(fd, p + done, static_cast<size_t>(count - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 also counts as failure, which ends the loop. Bytes already sent stay sent
        // even though -1 is returned.
        if (n <= 0)
            return -1;
        done += n;
    }
    return done;
}

long socket_read(int fd, void *bytes, long count)
{
    if (fd < 0 || count < 0 || (count > 0 && !bytes))
        return -1;
    char *p = static_cast<char *>(bytes);
    long done = 0;
    while (done < count) {
        ssize_t n = recv(fd, p + done, static_cast<size_t>(count - done), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Both end of stream and an error stop the loop with what has arrived so far.
        if (n <= 0)
            break;
        done += n;
    }
    // For example, with count 10: a peer that sends 4 bytes and closes gives 4, a peer that closes
    // before sending anything gives -1, and count 0 gives 0.
    return (done > 0 || count == 0) ? done : -1;
}

long socket_readbyte(int fd, char *c)
{
    for (;;) {
        ssize_t n = recv(fd, c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // End of stream and failure both give 0; the caller cannot tell them apart.
        return n == 1 ? 1 : 0;
    }
}

void socket_close(int fd)
{
    // A negative descriptor is ignored, so -1 ("none") can be passed in freely.
    if (fd >= 0)
        close(fd);
}

} // namespace noxremote
