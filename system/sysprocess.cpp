// Processes (/proc and posix_spawn), named POSIX semaphores and POSIX shared memory.
#include "system/sysprocess.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"

// The parent's environment, passed unchanged to every spawned program.
extern char **environ;

struct _sysprocesswatcher {
    t_object w_ob;
    // Set by the free method and polled by the watcher thread; once it is set, the callback is not
    // called.
    std::atomic<int> w_stop;
    t_atom_long w_pid; // attribute "pid"
    t_sysprocesswatcher_fn w_fn;
    void *w_arg;
    t_systhread w_thread;
};

namespace {

// Casts any function to the class system's method type through a plain function-pointer type.
template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Process-id table: the id of each launched application and its start time (in clock ticks
// since boot), so that a recycled id is not taken for the launched application.
std::mutex s_pidtable_lock;
std::unordered_map<long, unsigned long long> *s_pid2start = nullptr;

// Set once by the registration in sysprocesswatcher_new. It stays null if registration fails.
t_noxclass *s_watcher_class = nullptr;
std::once_flag s_watcher_once;

// Reads the /proc link to a process's executable and answers an empty string when it cannot be
// read.
std::string exe_of(long pid)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/%ld/exe", pid);
    char buf[4096];
    ssize_t n = readlink(link, buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    buf[n] = 0;
    std::string s(buf);
    const char *deleted = " (deleted)";
    // Removes the " (deleted)" suffix the kernel appends once the executable file has been
    // removed.
    if (s.size() > strlen(deleted) && s.compare(s.size() - strlen(deleted), std::string::npos, deleted) == 0)
        s.resize(s.size() - strlen(deleted));
    return s;
}

// Cuts at the first "/Contents": "/a/B.app/Contents/MacOS/B" gives "/a/B.app". A path without it
// is returned unchanged.
std::string cut_contents(const std::string &path)
{
    size_t at = path.find("/Contents");
    return at == std::string::npos ? path : path.substr(0, at);
}

// State letter and start time from /proc/<pid>/stat; false when the process is unknown.
bool proc_stat(long pid, char *state, unsigned long long *start)
{
    char p[64];
    snprintf(p, sizeof p, "/proc/%ld/stat", pid);
    FILE *f = fopen(p, "r");
    if (!f)
        return false;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // The fields are parsed from after the last ')', so blanks or ')' in the command name cannot
    // shift them.
    char *rp = strrchr(buf, ')'); // the command name may itself hold blanks and parentheses
    if (!rp || !rp[1])
        return false;
    char st = 0;
    unsigned long long fields[20] = {0};
    // After ") ": state, then fields 4.. ; the start time is field 22.
    int got = sscanf(rp + 2, "%c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                     &st, &fields[0]);
    if (got < 1)
        return false;
    if (state)
        *state = st;
    if (start)
        *start = got >= 2 ? fields[0] : 0;
    return true;
}

// Resolves an id to a live process (zombies count as ended; our own ended children are reaped).
bool alive(long pid, unsigned long long *start)
{
    if (pid <= 0)
        return false;
    char st = 0;
    if (!proc_stat(pid, &st, start))
        return false;
    // 'Z' and 'X' count as ended. waitpid with WNOHANG reaps the process only when it is this
    // process's child; for any other process it simply fails.
    if (st == 'Z' || st == 'X') {
        waitpid((pid_t)pid, nullptr, WNOHANG);
        return false;
    }
    return true;
}

// The executable of an application: the path itself when it is an executable file; for a bundle
// folder, <folder>/Contents/MacOS/<folder name without extension>.
std::string executable_of(const char *bundlepath)
{
    struct stat sb;
    if (!bundlepath || stat(bundlepath, &sb) != 0)
        return std::string();
    std::string p(bundlepath);
    if (S_ISREG(sb.st_mode))
        return access(bundlepath, X_OK) == 0 ? p : std::string();
    if (!S_ISDIR(sb.st_mode))
        return std::string();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::string name = p.substr(p.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    // "/apps/Tool.app" gives "/apps/Tool.app/Contents/MacOS/Tool". A name whose only dot is at
    // position 0 keeps that dot.
    std::string exe = p + "/Contents/MacOS/" + name;
    if (exe.size() > 2047 || stat(exe.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || access(exe.c_str(), X_OK) != 0)
        return std::string();
    return exe;
}

// Splits the argument text at blanks and tabs; double quotes group a stretch with blanks. No
// other character has a meaning: the words go to the program as they are.
std::vector<std::string> split_arguments(const char *args)
{
    std::vector<std::string> out;
    if (!args)
        return out;
    std::string cur;
    bool in_word = false, quoted = false;
    // Newlines also separate words. Traced: a "b c"d "" gives a, then "b cd", then an empty word,
    // because quotes only toggle grouping and mark a word as begun.
    for (const char *p = args; *p; ++p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
            if (in_word)
                out.push_back(cur);
            cur.clear();
            in_word = false;
        } else {
            cur += c;
            in_word = true;
        }
    }
    if (in_word)
        out.push_back(cur);
    return out;
}

void *watcher_thread(void *arg)
{
    auto *x = static_cast<t_sysprocesswatcher *>(arg);
    for (;;) {
        for (int i = 0; i < 10; ++i) { // 100 ms in slices, so a stop is seen quickly
            if (x->w_stop.load())
                return nullptr;
            systhread_sleep(10);
        }
        if (x->w_stop.load())
            return nullptr;
        // The callback runs on this thread, at most once, and only if no stop was requested. The
        // thread then ends.
        if (!sysprocess_isrunning((long)x->w_pid)) {
            if (!x->w_stop.load() && x->w_fn)
                x->w_fn(x->w_arg);
            return nullptr;
        }
    }
}

void watcher_free_method(t_sysprocesswatcher *x)
{
    if (!x)
        return;
    // After the join, the watcher thread has exited, so the callback is neither running nor due
    // once the free returns.
    x->w_stop.store(1);
    if (x->w_thread) {
        systhread_join(x->w_thread, nullptr);
        x->w_thread = nullptr;
    }
}

} // namespace

// ---- semaphores ----

long syssem_create(t_syssem *sem, const char *name, long flags, long value)
{
    (void)flags;
    if (!sem)
        return -1;
    *sem = nullptr;
    if (!name || value < 0)
        return -1;
    // Any existing semaphore of this name is unlinked first, so O_EXCL creates a new one with the
    // given value. The flags are ignored, and the mode is reduced by the umask.
    sem_unlink(name);
    sem_t *s = sem_open(name, O_CREAT | O_EXCL, 0666, (unsigned)value);
    if (s == SEM_FAILED)
        return -1;
    *sem = s;
    return 0;
}

long syssem_open(t_syssem *sem, const char *name, long flags)
{
    (void)flags;
    if (!sem)
        return -1;
    *sem = nullptr;
    if (!name)
        return -1;
    // Opens only an existing semaphore.
    sem_t *s = sem_open(name, 0);
    if (s == SEM_FAILED)
        return -1;
    *sem = s;
    return 0;
}

long syssem_close(t_syssem sem)
{
    // A null semaphore is accepted and answers 0.
    if (!sem)
        return 0;
    return sem_close(static_cast<sem_t *>(sem)) == 0 ? 0 : -1;
}

long syssem_post(t_syssem sem)
{
    return sem && sem_post(static_cast<sem_t *>(sem)) == 0 ? 0 : -1;
}

long syssem_wait(t_syssem sem)
{
    if (!sem)
        return -1;
    int r;
    // A wait interrupted by a signal is retried.
    while ((r = sem_wait(static_cast<sem_t *>(sem))) != 0 && errno == EINTR) {
    }
    return r == 0 ? 0 : -1;
}

long syssem_trywait(t_syssem sem)
{
    // Answers -1 both when the count is zero and on an error.
    return sem && sem_trywait(static_cast<sem_t *>(sem)) == 0 ? 0 : -1;
}

// ---- shared memory ----

long sysshmem_alloc(t_sysshmem **shm, const char *name, long size, long flags)
{
    if (!shm)
        return -1;
    *shm = nullptr;
    if (!name || size < 0)
        return -1;
    const bool ro = (flags & SYSSHMEM_FLAG_READONLY) != 0;
    int fd;
    // A positive size creates a new object, after unlinking any existing one with that name. Size
    // 0 opens an existing object. The read-only flag affects the open mode only when opening, and
    // the mapping in both cases.
    if (size > 0) {
        shm_unlink(name);
        fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0666);
        if (fd < 0)
            return -1;
        if (ftruncate(fd, (off_t)size) != 0) {
            close(fd);
            return -1;
        }
    } else {
        fd = shm_open(name, ro ? O_RDONLY : O_RDWR, 0666);
        if (fd < 0)
            return -1;
    }
    struct stat sb;
    // The mapped length comes from fstat, so an opener learns the creator's size. An empty object
    // fails.
    if (fstat(fd, &sb) != 0 || sb.st_size <= 0) {
        close(fd);
        return -1;
    }
    void *addr = mmap(nullptr, (size_t)sb.st_size, ro ? PROT_READ : (PROT_READ | PROT_WRITE), MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
        close(fd);
        return -1;
    }
    // The record is cleared on allocation. If it cannot be allocated, the mapping and descriptor
    // are released again.
    auto *rec = static_cast<t_sysshmem *>(sysmem_newptrclear(sizeof(t_sysshmem)));
    if (!rec) {
        munmap(addr, (size_t)sb.st_size);
        close(fd);
        return -1;
    }
    rec->size = (uint64_t)sb.st_size;
    rec->addr = addr;
    rec->fd = fd;
    *shm = rec;
    return 0;
}

long sysshmem_open(t_sysshmem **shm, const char *name, long flags)
{
    return sysshmem_alloc(shm, name, 0, flags);
}

long sysshmem_close(t_sysshmem *shm)
{
    if (!shm)
        return -1;
    long r = 0;
    // Unmaps and closes, then frees the record in every case; -1 reports either failure.
    if (shm->addr && munmap(shm->addr, (size_t)shm->size) != 0)
        r = -1;
    if (shm->fd != 0 && close(shm->fd) != 0)
        r = -1;
    sysmem_freeptr(shm);
    return r;
}

uint64_t sysshmem_getsize(t_sysshmem *shm) { return shm ? shm->size : 0; }
void *sysshmem_getptr(t_sysshmem *shm) { return shm ? shm->addr : nullptr; }

// ---- processes ----

long sysprocess_getcurrentid(void) { return (long)getpid(); }

// Copies size bytes from src without faulting on unreadable memory. It answers 1 when all bytes
// were copied, else 0; size 0 answers 1.
long sysprocess_readself(void *dst, const void *src, size_t size)
{
    if (!dst || !src)
        return 0;
    if (size == 0)
        return 1;
    // Reading our own memory through the kernel answers EFAULT for an address that is not mapped
    // or not readable, where a plain read would fault.
    struct iovec local = {dst, size};
    struct iovec remote = {const_cast<void *>(src), size};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n >= 0)
        return (size_t)n == size ? 1 : 0;
    if (errno != ENOSYS && errno != EPERM)
        return 0;
    // Where that call is not allowed: a write of the bytes into a pipe fails with EFAULT instead.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return 0;
    long ok = 1;
    for (size_t done = 0; ok && done < size;) {
        // Chunks of at most 4096 bytes fit an empty pipe's buffer, so the non-blocking write does
        // not stall before the matching read.
        const size_t chunk = size - done < 4096 ? size - done : 4096;
        const ssize_t w = write(fds[1], (const char *)src + done, chunk);
        if (w <= 0 || read(fds[0], (char *)dst + done, (size_t)w) != w)
            ok = 0;
        else
            done += (size_t)w;
    }
    close(fds[0]);
    close(fds[1]);
    return ok;
}

long sysprocess_getid(const char *bundlepath)
{
    struct stat want;
    if (!bundlepath || stat(bundlepath, &want) != 0)
        return 0;
    // Scans the numeric /proc entries and compares each executable's bundle path, cut at
    // "/Contents", with the given path by device and inode. The first live match wins, and 0 means
    // none.
    DIR *d = opendir("/proc");
    if (!d)
        return 0;
    long found = 0;
    while (struct dirent *e = readdir(d)) {
        char *end = nullptr;
        long pid = strtol(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end)
            continue;
        std::string exe = exe_of(pid);
        if (exe.empty())
            continue;
        struct stat sb;
        if (stat(cut_contents(exe).c_str(), &sb) == 0 && sb.st_dev == want.st_dev && sb.st_ino == want.st_ino &&
            alive(pid, nullptr)) {
            found = pid;
            break;
        }
    }
    closedir(d);
    return found;
}

long sysprocess_getpath(long id, char **path)
{
    if (!path || id <= 0)
        return -1;
    std::string exe = exe_of(id);
    if (exe.empty())
        return -1;
    std::string b = cut_contents(exe);
    // The caller receives a new block holding the bundle path and its terminator.
    char *block = static_cast<char *>(sysmem_newptr((t_ptr_size)b.size() + 1));
    if (!block)
        return -1;
    memcpy(block, b.c_str(), b.size() + 1);
    *path = block;
    return 0;
}

long getpsnfsref(long psn, t_sysprocess_fsref *ref)
{
    if (!ref)
        return -1;
    std::string exe = exe_of(psn);
    // The executable's path, truncated to fit the reference.
    snprintf(ref->path, sizeof ref->path, "%s", exe.c_str());
    return 0;
}

long sysprocess_activate(long id)
{
    // Bringing an application to the front is the window system's business on Linux: nothing
    // to do beyond checking the id.
    return alive(id, nullptr) ? 0 : -1;
}

long sysprocess_fitsarch(long id)
{
    char p[64];
    snprintf(p, sizeof p, "/proc/%ld/exe", id);
    int fd = open(p, O_RDONLY);
    if (fd < 0)
        return 0;
    unsigned char h[5] = {0};
    ssize_t n = read(fd, h, sizeof h);
    close(fd);
    // The ELF magic followed by class byte 2 (64-bit) answers 0x1000000. Anything else answers 0,
    // including an unreadable executable or one too short to read.
    if (n == 5 && h[0] == 0x7F && h[1] == 'E' && h[2] == 'L' && h[3] == 'F' && h[4] == 2)
        return 0x1000000;
    return 0;
}

// Starts argv[0] (found on PATH when search is set) and records the process.
static long spawn_recorded(std::vector<char *> &argv, bool search)
{
    pid_t pid = 0;
    int r = search ? posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                   : posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (r != 0 || pid <= 0)
        return 0;
    // The start time is recorded so that a later reuse of the id can be told apart. If it cannot
    // be read, it stays 0, and sysprocess_isrunning skips that check.
    unsigned long long start = 0;
    proc_stat(pid, nullptr, &start);
    std::lock_guard<std::mutex> g(s_pidtable_lock);
    // The table is created on the first launch.
    if (!s_pid2start)
        s_pid2start = new std::unordered_map<long, unsigned long long>();
    (*s_pid2start)[(long)pid] = start;
    return (long)pid;
}

long sysprocess_launch(const char *bundlepath, const char *arguments)
{
    std::string exe = executable_of(bundlepath);
    if (exe.empty())
        return 0;
    std::vector<std::string> words = split_arguments(arguments);
    std::vector<char *> argv;
    // The executable path is argv[0], followed by the split words. The strings must outlive the
    // spawn, which they do.
    argv.push_back(exe.data());
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return spawn_recorded(argv, false);
}

long sysprocess_launchargv(const char *program, const char *const *args)
{
    if (!program || !*program)
        return 0;
    std::vector<std::string> words;
    words.emplace_back(program);
    for (const char *const *a = args; a && *a; a++)
        words.emplace_back(*a);
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // The program is looked up on PATH only when its name has no slash.
    return spawn_recorded(argv, strchr(program, '/') == nullptr);
}

long sysprocess_isrunning(long id)
{
    unsigned long long start = 0;
    bool live = alive(id, &start);
    std::lock_guard<std::mutex> g(s_pidtable_lock);
    if (live) {
        // A recorded id now used by another process (a different start time) is not ours.
        if (s_pid2start) {
            auto it = s_pid2start->find(id);
            // The check applies only when both start times are known. A mismatch drops the entry
            // and answers 0.
            if (it != s_pid2start->end() && it->second && start && it->second != start) {
                s_pid2start->erase(it);
                return 0;
            }
        }
        return 1;
    }
    // An ended process's entry is removed.
    if (s_pid2start)
        s_pid2start->erase(id);
    return 0;
}

t_sysprocesswatcher *sysprocesswatcher_new(long id, t_sysprocesswatcher_fn callback, void *arg)
{
    // Registers the class once. If registration fails, the lambda still completes, so every later
    // call returns null.
    std::call_once(s_watcher_once, [] {
        t_noxclass *c = class_new("sysprocesswatcher", nullptr, M(watcher_free_method),
                                  (t_atom_long)sizeof(t_sysprocesswatcher), nullptr, 0);
        if (!c)
            return;
        if (t_object *a = attr_offset_new("pid", gensym("long"), 0, nullptr, nullptr,
                                          (long)offsetof(t_sysprocesswatcher, w_pid)))
            class_addattr(c, a);
        class_register(gensym("nobox"), c);
        s_watcher_class = c;
    });
    if (!s_watcher_class)
        return nullptr;
    auto *x = static_cast<t_sysprocesswatcher *>(object_alloc(s_watcher_class));
    if (!x)
        return nullptr;
    x->w_stop.store(0);
    x->w_pid = id;
    x->w_fn = callback;
    x->w_arg = arg;
    x->w_thread = nullptr;
    // If the thread cannot start, w_thread is null, so freeing the object does not try a join.
    if (systhread_create(watcher_thread, x, 0, 0, 0, &x->w_thread) != 0) {
        x->w_thread = nullptr;
        object_free(x);
        return nullptr;
    }
    return x;
}

void sysprocesswatcher_free(t_sysprocesswatcher *x)
{
    // Freeing runs watcher_free_method, which stops and joins the thread.
    if (x)
        object_free(x);
}
