// Start-up of the kernel and the model in-process, without a display: the headless start-up as the
// command-line driver and the tests run it, step by step. Start-up runs once per process, so each
// round runs in a child process of its own: five rounds measure the time of each step (the median
// is shown), and one more counts the allocations of each step with the kernel's small-block heap
// switched off, so that every block is a system allocation the count sees. The program prints a
// table of the steps and ends with `summary: NAME=VALUE` lines (total time and allocations).
#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench/counting_malloc.h"
#include "core/files/classload.h"
#include "core/formats/xmltree.h"
#include "core/kernel/sysmem.h"
#include "core/shell/startup.h"
#include "internals/model_startup.h"

namespace {

bool g_bypass = false;

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec * 1e-6;
}

struct StepFigure {
    std::string name;
    double ms;
    long allocations;
};

std::vector<StepFigure> g_steps;
double g_step_start = 0;
long g_step_allocs = 0;

void observe(const char *name, long done)
{
    if (!done) {
        // The heap exists once "utils_init" has run: from then on every block goes to malloc.
        if (g_bypass)
            sysmem_smallheap_bypass(1);
        g_step_allocs = g_allocations.load();
        g_step_start = now_ms();
        return;
    }
    double ms = now_ms() - g_step_start;
    g_steps.push_back({*name ? name : "(unnamed)", ms, g_allocations.load() - g_step_allocs});
}

// One start-up in this process; the figures of each step are written to fd, one line per step.
void run_round(int fd)
{
    g_steps.reserve(256);
    nox_startup_observe(observe);
    double t0 = now_ms();
    long a0 = g_allocations.load();
    struct mallinfo2 m0 = mallinfo2();
    nox_startup_register_kernel();
    nox_startup_register_model();
    nox_startup_headless();
    // What the driver installs after the table (the tests' start-up does the same).
    observe("", 0);
    classload_init();
    xmltree_init();
    observe("classload_init + xmltree_init", 1);
    double total = now_ms() - t0;
    long allocs = g_allocations.load() - a0;
    struct mallinfo2 m1 = mallinfo2();
    // Bytes the system allocator holds for what start-up made (in the counted round, where every
    // kernel block is a system allocation, this is what the records themselves take).
    double bytes = ((double)m1.uordblks + (double)m1.hblkhd) - ((double)m0.uordblks + (double)m0.hblkhd);
    std::string out;
    char buf[512];
    for (const StepFigure &s : g_steps) {
        snprintf(buf, sizeof buf, "%s\t%.4f\t%ld\n", s.name.c_str(), s.ms, s.allocations);
        out += buf;
    }
    snprintf(buf, sizeof buf, "TOTAL\t%.4f\t%ld\n", total, allocs);
    out += buf;
    snprintf(buf, sizeof buf, "BYTES\t0\t%.0f\n", bytes);
    out += buf;
    size_t off = 0;
    while (off < out.size()) {
        ssize_t w = write(fd, out.data() + off, out.size() - off);
        if (w <= 0)
            break;
        off += (size_t)w;
    }
}

// Runs one round in a child process; answers its lines (step, ms, allocations) in order.
std::vector<StepFigure> child_round(bool bypass)
{
    std::vector<StepFigure> figures;
    int fds[2];
    if (pipe(fds) != 0)
        return figures;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_bypass = bypass;
        run_round(fds[1]);
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break;
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t t1 = line.find('\t'), t2 = line.rfind('\t');
        if (t1 == std::string::npos || t2 == t1)
            continue;
        figures.push_back({line.substr(0, t1), atof(line.c_str() + t1 + 1), atol(line.c_str() + t2 + 1)});
    }
    return figures;
}

} // namespace

int main()
{
    const int rounds = 5;
    std::vector<std::vector<StepFigure>> timed;
    for (int r = 0; r < rounds; r++)
        timed.push_back(child_round(false));
    std::vector<StepFigure> counted = child_round(true);
    if (timed.empty() || timed[0].empty() || counted.empty()) {
        fprintf(stderr, "startup_bench: a round failed\n");
        return 1;
    }
    // Steps are matched by position: every round runs the same sequence.
    printf("%-44s %10s %12s\n", "step", "ms (median)", "allocations");
    double total_ms = 0;
    long total_allocs = 0;
    long total_bytes = 0;
    for (size_t i = 0; i < timed[0].size(); i++) {
        std::vector<double> ms;
        for (const auto &round : timed)
            if (i < round.size())
                ms.push_back(round[i].ms);
        std::sort(ms.begin(), ms.end());
        double median = ms[ms.size() / 2];
        long allocs = i < counted.size() ? counted[i].allocations : -1;
        const std::string &name = timed[0][i].name;
        if (name == "TOTAL") {
            total_ms = median;
            total_allocs = allocs;
            continue;
        }
        if (name == "BYTES") {
            total_bytes = allocs;
            continue;
        }
        if (median >= 0.05 || allocs >= 100)
            printf("%-44s %10.3f %12ld\n", name.c_str(), median, allocs);
    }
    printf("%-44s %10.3f %12ld\n", "total", total_ms, total_allocs);
    printf("summary: startup_ms=%.2f\n", total_ms);
    printf("summary: startup_allocations=%ld\n", total_allocs);
    printf("summary: startup_bytes_in_use=%ld\n", total_bytes);
    return 0;
}
