// System file notifications over inotify: one instance, one reader thread, one watch per folder.
#include "system/sysfilewatch.h"

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

struct _sysfilewatch {
    int wd;
    t_sysfilewatch_fn fn;
    void *data;
};

namespace
{

// The events that change a folder's entries or a file's date.
constexpr uint32_t k_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// The reader thread lives as long as the process: its state is never destroyed, so nothing is torn
// down under it at exit.
std::mutex &s_lock = *new std::mutex; // guards the subscriptions; held while a subscription's function runs
std::unordered_map<int, std::vector<t_sysfilewatch *>> &s_bywd = *new std::unordered_map<int, std::vector<t_sysfilewatch *>>;
int s_fd = -1;
bool s_started = false;

void reader()
{
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = read(s_fd, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                struct pollfd p = {s_fd, POLLIN, 0};
                poll(&p, 1, -1);
                continue;
            }
            return;
        }
        std::lock_guard<std::mutex> g(s_lock);
        for (char *p = buf; p < buf + n;) {
            auto *e = reinterpret_cast<struct inotify_event *>(p);
            p += sizeof(struct inotify_event) + e->len;
            if (e->mask & IN_IGNORED) {
                // The watch went away with its folder: its subscriptions hear no more.
                auto it = s_bywd.find(e->wd);
                if (it != s_bywd.end())
                    for (t_sysfilewatch *w : it->second)
                        w->wd = -1;
                s_bywd.erase(e->wd);
                continue;
            }
            if (!(e->mask & k_events)) continue;
            auto it = s_bywd.find(e->wd);
            if (it == s_bywd.end()) continue;
            for (t_sysfilewatch *w : it->second)
                if (w->fn) w->fn(SYSFILEWATCH_DIRECTORY_MODIFIED, w->data);
        }
    }
}

// The instance and its reader, made once; the caller holds the lock.
bool start_locked()
{
    if (s_started) return s_fd >= 0;
    s_started = true;
    s_fd = inotify_init1(IN_CLOEXEC);
    if (s_fd < 0) return false;
    std::thread(reader).detach();
    return true;
}

} // namespace

extern "C" {

t_sysfilewatch *sysfilewatch_subscribe(const char *posixfolder, t_sysfilewatch_fn fn, void *data, long *err)
{
    if (!posixfolder || !fn) {
        if (err) *err = EINVAL;
        return nullptr;
    }
    std::lock_guard<std::mutex> g(s_lock);
    if (!start_locked()) {
        if (err) *err = errno ? errno : EIO;
        return nullptr;
    }
    int wd = inotify_add_watch(s_fd, posixfolder, k_events | IN_ONLYDIR);
    if (wd < 0) {
        if (err) *err = errno;
        return nullptr;
    }
    auto *w = new (std::nothrow) _sysfilewatch{wd, fn, data};
    if (!w) {
        if (s_bywd.find(wd) == s_bywd.end()) inotify_rm_watch(s_fd, wd);
        if (err) *err = ENOMEM;
        return nullptr;
    }
    s_bywd[wd].push_back(w);
    return w;
}

void sysfilewatch_unsubscribe(t_sysfilewatch *w)
{
    if (!w) return;
    std::lock_guard<std::mutex> g(s_lock);
    auto it = w->wd >= 0 ? s_bywd.find(w->wd) : s_bywd.end();
    if (it != s_bywd.end()) {
        auto &v = it->second;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == w) {
                v.erase(v.begin() + (long)i);
                break;
            }
        if (v.empty()) {
            inotify_rm_watch(s_fd, w->wd);
            s_bywd.erase(it);
        }
    }
    delete w;
}

long sysfilewatch_count(void)
{
    std::lock_guard<std::mutex> g(s_lock);
    return (long)s_bywd.size();
}

} // extern "C"
