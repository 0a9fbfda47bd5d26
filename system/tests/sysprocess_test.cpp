// Tests of named semaphores and shared memory across processes, and of finding, launching and
// watching processes.

#include <gtest/gtest.h>

#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/sysmem.h"
#include "system/sysprocess.h"
#include "tests/support/test_kernel.h"

namespace {

// Boots the test kernel for each test and records every name handed out, so the names can be
// unlinked when the test ends.
class SysProcess : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
    // The names stay after closing; remove them so test runs leave nothing behind.
    void TearDown() override
    {
        // Each name is unlinked both as a semaphore and as a shared-memory object. The unlink for
        // the kind the name was not used for simply fails.
        for (const std::string &n : names) {
            sem_unlink(n.c_str());
            shm_unlink(n.c_str());
        }
    }
    std::string unique(const char *stem)
    {
        // The process id in the name keeps concurrent runs of this binary from sharing objects.
        // The leading slash is the form POSIX named objects take.
        names.push_back(std::string("/nox_") + stem + "_" + std::to_string(getpid()));
        return names.back();
    }
    std::vector<std::string> names;
};

TEST_F(SysProcess, SemaphoreHandshakeAcrossFork)
{
    std::string ping = unique("ping"), pong = unique("pong");
    t_syssem a = nullptr, b = nullptr;
    // Both semaphores start at count 0, because the last argument is the starting count.
    ASSERT_EQ(syssem_create(&a, ping.c_str(), 0, 0), 0);
    ASSERT_EQ(syssem_create(&b, pong.c_str(), 0, 0), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        t_syssem ca = nullptr, cb = nullptr;
        // The child opens the semaphores by name instead of using the parent's handles, which is
        // the cross-process path under test. Each failure exits with its own code, so the parent's
        // status check shows where the child stopped.
        if (syssem_open(&ca, ping.c_str(), 0) != 0 || syssem_open(&cb, pong.c_str(), 0) != 0)
            _exit(2);
        if (syssem_wait(ca) != 0) // blocks until the parent posts
            _exit(3);
        syssem_post(cb);
        // _exit skips the test framework's exit handlers in the forked copy of the process.
        _exit(0);
    }
    // The child is blocked: nothing has been posted back.
    usleep(50 * 1000);
    // trywait returns -1 at once instead of blocking when the count is 0.
    EXPECT_EQ(syssem_trywait(b), -1);
    // Posting ping wakes the child, which posts pong. The wait on b therefore returns only after
    // the child has run.
    ASSERT_EQ(syssem_post(a), 0);
    ASSERT_EQ(syssem_wait(b), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Exit status 0 means the child got through both opens and the wait.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(syssem_close(a), 0);
    EXPECT_EQ(syssem_close(b), 0);
}

TEST_F(SysProcess, SemaphoreErrors)
{
    // s starts as a non-null value, so the next check shows that a failed open clears the handle.
    t_syssem s = (t_syssem)1;
    EXPECT_EQ(syssem_open(&s, unique("missing").c_str(), 0), -1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(syssem_create(&s, nullptr, 0, 0), -1);
    EXPECT_EQ(syssem_create(nullptr, "/x", 0, 0), -1);
    for (auto fn : {syssem_post, syssem_wait, syssem_trywait})
        EXPECT_EQ(fn(nullptr), -1);
    // Closing null counts as success here, unlike sysshmem_close below.
    EXPECT_EQ(syssem_close(nullptr), 0);

    std::string name = unique("count");
    // A starting count of 1 lets one trywait succeed and makes the next one fail.
    ASSERT_EQ(syssem_create(&s, name.c_str(), 0, 1), 0);
    EXPECT_EQ(syssem_trywait(s), 0);
    EXPECT_EQ(syssem_trywait(s), -1); // count 0: at once
    // Creating again starts from the new value, not the old semaphore's count.
    t_syssem again = nullptr;
    // The same name created with count 2 gives two successful trywaits, even though the old
    // semaphore is at 0.
    ASSERT_EQ(syssem_create(&again, name.c_str(), 0, 2), 0);
    EXPECT_EQ(syssem_trywait(again), 0);
    EXPECT_EQ(syssem_trywait(again), 0);
    EXPECT_EQ(syssem_trywait(again), -1);
    syssem_close(s);
    syssem_close(again);
}

TEST_F(SysProcess, SharedMemoryBetweenProcesses)
{
    std::string name = unique("shm");
    t_sysshmem *shm = nullptr;
    // The requested 4096 bytes are reported back exactly.
    ASSERT_EQ(sysshmem_alloc(&shm, name.c_str(), 4096, 0), 0);
    EXPECT_EQ(sysshmem_getsize(shm), 4096u);
    char *p = static_cast<char *>(sysshmem_getptr(shm));
    ASSERT_NE(p, nullptr);
    // The parent writes before the fork, and the child must see that text through its own mapping
    // of the named object.
    strcpy(p, "hello");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        t_sysshmem *c = nullptr;
        if (sysshmem_open(&c, name.c_str(), 0) != 0)
            _exit(2);
        char *cp = static_cast<char *>(sysshmem_getptr(c));
        if (strcmp(cp, "hello") != 0)
            _exit(3);
        strcpy(cp, "world");
        // Exit codes 2, 3 and 4 mark a failed open, wrong contents and a failed close.
        _exit(sysshmem_close(c) == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child's write shows through the parent's own mapping.
    EXPECT_STREQ(p, "world");

    // Allocating again with a size makes a fresh block.
    t_sysshmem *fresh = nullptr;
    // Reusing the name with a size gives a separate, zero-filled block of at least 100 bytes. The
    // old mapping still holds "world", so it was neither resized nor cleared.
    ASSERT_EQ(sysshmem_alloc(&fresh, name.c_str(), 100, 0), 0);
    EXPECT_GE(sysshmem_getsize(fresh), 100u);
    EXPECT_EQ(static_cast<char *>(sysshmem_getptr(fresh))[0], 0);
    EXPECT_STREQ(p, "world"); // the old mapping is untouched
    EXPECT_EQ(sysshmem_close(fresh), 0);
    EXPECT_EQ(sysshmem_close(shm), 0);
}

TEST_F(SysProcess, ReadOnlySharedMemoryRefusesWrites)
{
    std::string name = unique("ro");
    t_sysshmem *rw = nullptr, *ro = nullptr;
    ASSERT_EQ(sysshmem_alloc(&rw, name.c_str(), 64, 0), 0);
    // This is a second handle to the same object, opened read-only.
    ASSERT_EQ(sysshmem_open(&ro, name.c_str(), SYSSHMEM_FLAG_READONLY), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Plain default handling, so a sanitizer's own fault handler does not turn the refused
        // write into an ordinary exit.
        signal(SIGSEGV, SIG_DFL);
        signal(SIGBUS, SIG_DFL);
        // volatile keeps the store from being optimized away. The write should kill the child by a
        // signal, and the _exit after it runs only if it does not.
        static_cast<volatile char *>(sysshmem_getptr(ro))[0] = 'x';
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    // The first byte of the read-write mapping is still zero, so nothing got through.
    EXPECT_EQ(static_cast<char *>(sysshmem_getptr(rw))[0], 0);
    sysshmem_close(ro);
    sysshmem_close(rw);
}

TEST_F(SysProcess, SharedMemoryErrors)
{
    // shm starts non-null so that the failed open can be seen to set it to null.
    t_sysshmem *shm = (t_sysshmem *)1;
    EXPECT_EQ(sysshmem_open(&shm, unique("missing").c_str(), 0), -1);
    EXPECT_EQ(shm, nullptr);
    EXPECT_EQ(sysshmem_alloc(&shm, nullptr, 10, 0), -1);
    EXPECT_EQ(sysshmem_alloc(nullptr, "/x", 10, 0), -1);
    EXPECT_EQ(sysshmem_close(nullptr), -1);
    // For a null handle, getsize gives 0 and getptr gives null.
    EXPECT_EQ(sysshmem_getsize(nullptr), 0u);
    EXPECT_EQ(sysshmem_getptr(nullptr), nullptr);
}

TEST_F(SysProcess, IdsAndPaths)
{
    EXPECT_EQ(sysprocess_getcurrentid(), (long)getpid());
    char *path = nullptr;
    // The call allocates path, which is freed below with sysmem_freeptr.
    ASSERT_EQ(sysprocess_getpath(getpid(), &path), 0);
    ASSERT_NE(path, nullptr);
    // Another process of the same program (ctest runs this binary several times at once) is
    // as good an answer as this one: it must be a running process of that path.
    const long found = sysprocess_getid(path);
    ASSERT_GT(found, 0);
    char *foundpath = nullptr;
    // If the found process's path can no longer be read, that process has ended, so it cannot be
    // this one.
    if (sysprocess_getpath(found, &foundpath) == 0) {
        EXPECT_STREQ(foundpath, path);
        sysmem_freeptr(foundpath);
    } else {
        EXPECT_NE(found, (long)getpid()); // that other process has ended meanwhile
    }
    sysmem_freeptr(path);
    // A null out pointer is refused.
    EXPECT_EQ(sysprocess_getpath(getpid(), nullptr), -1);
    // No process is expected to have id 0x7ffffff0, so the calls on it below fail.
    EXPECT_EQ(sysprocess_getpath(0x7ffffff0, &path), -1);
    EXPECT_EQ(sysprocess_getid("/no/such/application"), 0);
    // A file that exists but is not a running program gives 0, just as a missing one does.
    EXPECT_EQ(sysprocess_getid("/etc/hostname"), 0); // a file, but no running application
    EXPECT_EQ(sysprocess_activate(getpid()), 0);
    EXPECT_EQ(sysprocess_activate(0x7ffffff0), -1);
    EXPECT_EQ(sysprocess_fitsarch(getpid()), sizeof(void *) == 8 ? 0x1000000 : 0);
    EXPECT_EQ(sysprocess_fitsarch(0x7ffffff0), 0);
    EXPECT_EQ(sysprocess_isrunning(getpid()), 1);
    EXPECT_EQ(sysprocess_isrunning(0x7ffffff0), 0);
}

TEST_F(SysProcess, LaunchPassesArgumentsLiterally)
{
    char dir[] = "/tmp/nox_launch_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string x = std::string(dir) + "/x";
    std::string y = std::string(dir) + "/y";

    // Shell syntax in the arguments stays text handed to the program.
    long pid = sysprocess_launch("/bin/echo", ("; touch " + x).c_str());
    ASSERT_GT(pid, 0);
    // Each launch is waited for, so x is checked only after echo has finished.
    waitpid((pid_t)pid, nullptr, 0);
    pid = sysprocess_launch("/bin/echo", ("$(touch " + x + ") `touch " + x + "` | touch " + x).c_str());
    ASSERT_GT(pid, 0);
    waitpid((pid_t)pid, nullptr, 0);
    struct stat sb;
    EXPECT_NE(stat(x.c_str(), &sb), 0);

    // The arguments do reach the program.
    pid = sysprocess_launch("/usr/bin/touch", y.c_str());
    ASSERT_GT(pid, 0);
    waitpid((pid_t)pid, nullptr, 0);
    EXPECT_EQ(stat(y.c_str(), &sb), 0);
    unlink(y.c_str());
    rmdir(dir);

    // For a missing program or a null path, launch gives 0 instead of a process id.
    EXPECT_EQ(sysprocess_launch("/no/such/app", ""), 0);
    EXPECT_EQ(sysprocess_launch(nullptr, ""), 0);
}

// Counts callbacks. The counter is atomic because the test thread reads it while the watcher may
// call from another thread.
void note_end(void *arg) { static_cast<std::atomic<int> *>(arg)->fetch_add(1); }

TEST_F(SysProcess, WatcherCallsBackOnceWhenTheProcessEnds)
{
    long pid = sysprocess_launch("/bin/sleep", "0.2");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(sysprocess_isrunning(pid), 1);
    std::atomic<int> calls{0};
    t_sysprocesswatcher *w = sysprocesswatcher_new(pid, note_end, &calls);
    ASSERT_NE(w, nullptr);
    // Polls up to 300 times at 10 ms, three seconds in all, for the first callback after sleep's
    // 0.2 s.
    for (int i = 0; i < 300 && calls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The extra 250 ms gives a second, unwanted callback time to arrive before the count is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(sysprocess_isrunning(pid), 0);
    sysprocesswatcher_free(w);
}

TEST_F(SysProcess, FreedWatcherNeverCallsBack)
{
    long pid = sysprocess_launch("/bin/sleep", "5");
    ASSERT_GT(pid, 0);
    std::atomic<int> calls{0};
    t_sysprocesswatcher *w = sysprocesswatcher_new(pid, note_end, &calls);
    ASSERT_NE(w, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    // The process still has about five seconds to run, so free must return within 150 ms without
    // waiting for it to end.
    sysprocesswatcher_free(w);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    // Killing and reaping the process ends it. The 150 ms pause gives any callback from the freed
    // watcher time to arrive.
    kill((pid_t)pid, SIGKILL);
    waitpid((pid_t)pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(calls.load(), 0);
}

} // namespace

TEST(SysProcessReadSelf, CopiesReadableBytesAndRefusesOthers)
{
    const char text[] = "readable bytes";
    char copy[sizeof text] = {};
    // Copies the given length from an address in this process and returns 1 on success.
    EXPECT_EQ(sysprocess_readself(copy, text, sizeof text), 1);
    EXPECT_STREQ(copy, text);
    // A length of 0 also succeeds.
    EXPECT_EQ(sysprocess_readself(copy, text, 0), 1);
    // A PROT_NONE page is mapped but unreadable, so reading from it must return 0 instead of
    // crashing.
    void *guard = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    EXPECT_EQ(sysprocess_readself(copy, guard, 8), 0);
    munmap(guard, 4096);
    // A low address with nothing expected to be mapped there is refused the same way.
    EXPECT_EQ(sysprocess_readself(copy, reinterpret_cast<const void *>(0x10000), 8), 0);
    // A null destination or a null source gives 0.
    EXPECT_EQ(sysprocess_readself(nullptr, text, 1), 0);
    EXPECT_EQ(sysprocess_readself(copy, nullptr, 1), 0);
}
