// Support information and diagnostics of nox: the support dictionary and its copy to the
// clipboard, the debugger break and debug flag, the allocator benchmark and the small probes.
#include "core/shell/nox_support.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmath.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/clock.h"
#include "core/sched/qelem.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/post.h"
#include "core/shell/startup.h"
#include "system/sysalert.h"
#include "system/sysdebug.h"
#include "system/systime.h"

// The kernel's debug flag: the memory layer's weak definition gives way to this one.
short g_nox_debug = 0;

using nox_kernel_internal::as_method;

namespace {

// Shorthand for gensym, used for every selector and dictionary key in this file.
t_symbol *S(const char *s) { return gensym(s); }

// The support dictionary, made at most once by nox_initsupportinfo and kept from then on; while it
// is null, "copysupportinfotoclipboard" does nothing.
std::atomic<t_dictionary *> s_supportinfo{nullptr};
// The benchmark's scheduler clock: set by the "membench" that made it, then taken back with
// exchange and freed by bench_clockfn once it has fired; nox_membench_pending reports whether it
// is set.
std::atomic<t_clock *> s_benchclock{nullptr};

// The dictionary takes the string object as a plain object pointer.
t_object *as_object(t_string *s) { return reinterpret_cast<t_object *>(s); }

const char *onoff(long flag) { return flag ? "on" : "off"; }

// ---- support information -------------------------------------------------------------------------

void *m_copysupportinfotoclipboard(t_nox *x)
{
    // Without the dictionary no clipboard object is made at all.
    t_dictionary *d = s_supportinfo.load();
    if (!d)
        return nullptr;
    // A new clipboard object on each call, freed as soon as it has taken the dictionary.
    t_object *clip = static_cast<t_object *>(object_new_typed(S("nobox"), S("clipboard"), 0, nullptr));
    if (!clip)
        return nullptr;
    // The live values go into the same dictionary as the entries made at start-up, so the
    // clipboard receives both sets.
    dictionary_appendlong(d, S("eventinterval"), x->eventinterval);
    // The preempt flag is read through an atomic_ref because other threads may write it.
    dictionary_appendobject(d, S("overdrive"), as_object(string_new(onoff(std::atomic_ref<char>(g_nox_wantpreempt).load()))));
    dictionary_appendobject(d, S("mixerparallel"), as_object(string_new(onoff(x->mixerparallel))));
    // The value of mixergbitmode is reported under the key "mixercrossfade".
    dictionary_appendlong(d, S("mixercrossfade"), x->mixergbitmode);
    dictionary_appendfloat(d, S("mixerlatency"), x->mixerlatency);
    dictionary_appendfloat(d, S("mixerramptime"), x->mixerramptime);
    // The clipboard reads d here, before it is freed on the next line.
    object_method(clip, S("fromdictionary"), d);
    object_free(clip);
    return nullptr;
}

// ---- debugging -----------------------------------------------------------------------------------------

// The break stops only in an attached debugger; without one it would end the application.
void *m_debug(t_nox *, t_atom_long on)
{
    sysdebug_break();
    // The stored flag is only ever 0 or 1, whatever the argument.
    std::atomic_ref<short>(g_nox_debug).store(on ? 1 : 0);
    post(on ? "turning on debugging" : "turning off debugging");
    return nullptr;
}

void *m_debugbreak(t_nox *)
{
    // Unlike "debug", this leaves the debug flag as it is.
    sysdebug_break();
    return nullptr;
}

void *m_crash(t_nox *) { return nullptr; }

// ---- the allocator benchmark ----------------------------------------------------------------------------

struct BenchRecord {
    // Block size in bytes for one step of a pass; the two fields below hold the milliseconds
    // getbytes and freebytes took for it.
    int64_t size;
    double alloctime;
    double releasetime;
};

// Capacity of the timing table; nox_membench_setsteps keeps the steps of a pass within it.
constexpr long kBenchSteps = 10240;
std::atomic<long> s_benchsteps{kBenchSteps}; // fewer only in tests under the sanitizers

// Milliseconds on the steady clock, which never runs backwards, so the differences of two readings
// are never negative.
double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// One pass: its announcement format, filled with the thread name and poll note, and its size
// range, size = draw % modulus + offset.
struct BenchPass {
    const char *announcement;
    t_atom_long modulus;
    t_atom_long offset;
};

// Passes run in this order. Pass 0 reports its average size in bytes and the others in megabytes;
// for a non-negative draw the second pass asks for 32736 to 65470 bytes.
const BenchPass kPasses[] = {
    {"entering getbytes iteration in %s thread%s\n", 32735, 0},
    {"entering 1. > getbytes iteration in %s thread%s\n", 32735, 32736},
    {"entering 2. > getbytes iteration in %s thread%s\n", 1048576, 1048576},
    {"entering 3. > getbytes iteration in %s thread%s\n", 1048576, 20971521},
};

// Runs when the clock fires; the clock is released only after the run, so nox_membench_pending
// stays 1 until the run ends.
void bench_clockfn(void *)
{
    nox_membench_run();
    if (t_clock *c = s_benchclock.exchange(nullptr))
        clock_free(c);
}

void *m_membench(t_nox *x)
{
    // The generator is reseeded with 0 on every "membench".
    rand_setseed(0);
    rerand();
    cpost("membench: overdrive is %s\n", onoff(std::atomic_ref<char>(g_nox_wantpreempt).load()));
    // One clock at most: a second "membench" before it fired sets the same clock again.
    t_clock *c = s_benchclock.load();
    // A new clock is published only if the slot is still empty; when another thread published one
    // first, the new clock is freed and the other one is used.
    if (!c) {
        c = clock_new(x, bench_clockfn);
        t_clock *expected = nullptr;
        if (c && !s_benchclock.compare_exchange_strong(expected, c)) {
            clock_free(c);
            c = expected;
        }
    }
    // The clock runs the benchmark once more from the scheduler, while the call below runs it at
    // once on the calling thread.
    if (c)
        clock_delay(c, 0);
    nox_membench_run();
    return nullptr;
}

// ---- small probes -------------------------------------------------------------------------------------------

void *m_mempagealign(t_nox *, t_atom_long on)
{
    // Any non-zero argument turns page alignment on.
    q51_debug_setpagealign(on ? 1 : 0);
    return nullptr;
}

void *m_mempagetest(t_nox *)
{
    // One small block is taken, written in full and given back, as an allocator probe.
    char *p = getbytes(74);
    if (p) {
        memset(p, 0, 74);
        freebytes(p);
    }
    return nullptr;
}

void *m_size(t_nox *)
{
    t_atom_long n = symtab_total();
    // Cast to long long so the format is right whatever the width of t_atom_long.
    post("%lld symbols in memory", static_cast<long long>(n));
    return nullptr;
}

void *m_goto(t_nox *, t_atom_long month, t_atom_long day, t_atom_long year)
{
    // Zeroed first so every field not set below is 0. The arguments come as month, day, year, and
    // the resulting seconds are posted in hex.
    t_datetime dt = {};
    dt.year = static_cast<int32_t>(year);
    dt.month = static_cast<int32_t>(month);
    dt.day = static_cast<int32_t>(day);
    post("%llx", static_cast<unsigned long long>(systime_datetoseconds(&dt)));
    return nullptr;
}

void *m_counter(t_nox *)
{
    // Posts the counts that the "reset" message clears.
    utils_report();
    return nullptr;
}

void *m_reset(t_nox *)
{
    utils_resetcount();
    return nullptr;
}

void *m_printsymvalue(t_nox *, t_symbol *s)
{
    if (!s)
        return nullptr;
    // The bound object's pointer, or 0 for an unbound symbol, is posted as a number in hex and in
    // decimal.
    const long v = static_cast<long>(reinterpret_cast<t_ptr_int>(s->thing));
    post("%s value %lx (%ld)", s->name, v, v);
    return nullptr;
}

void *m_printproperty(t_nox *, t_symbol *classname, t_symbol *property)
{
    // The class is looked up among "box" classes; an unknown class, or a property that yields
    // null, posts nothing.
    t_noxclass *c = class_findbyname(S("box"), classname);
    if (!c)
        return nullptr;
    if (t_symbol *value = class_getproperty(c, property))
        post("property %s of %s is %s", property->name, classname->name, value->name);
    return nullptr;
}

void *m_test2floats(t_nox *, double a, double b)
{
    post("f1=%f, f2=%f", a, b);
    return nullptr;
}

void *m_test3floats(t_nox *, double a, double b, double c)
{
    post("f1=%f, f2=%f, f3=%f", a, b, c);
    return nullptr;
}

void *m_test4floats(t_nox *, double a, double b, double c, double d)
{
    post("f1=%f, f2=%f, f3=%f, f4=%f", a, b, c, d);
    return nullptr;
}

// Five floats are more than the typed dispatch converts: the atoms come as a list, and a missing
// or non-numeric one counts as 0, as a missing typed float would.
void *m_test5floats(t_nox *, t_symbol *, long ac, t_atom *av)
{
    // For example, "test5floats 1 2" posts 1, 2, 0, 0, 0; atoms past the fifth are ignored.
    double f[5] = {};
    for (long i = 0; i < 5 && i < ac; i++)
        f[i] = atom_getfloat(av + i);
    post("f1=%f, f2=%f, f3=%f, f4=%f, f5=%f", f[0], f[1], f[2], f[3], f[4]);
    return nullptr;
}

void *m_testdialog(t_nox *, t_symbol *message, t_symbol *initial)
{
    char *text = nullptr;
    // The result is posted as returned; any text the dialog gives back belongs to this code and is
    // freed here.
    long result = cocoa_utils_textdialog(message->name, initial->name, 0, &text);
    post("result is %d", static_cast<int>(result));
    if (text) {
        post("and text is %s", text);
        sysmem_freeptr(text);
    }
    return nullptr;
}

} // namespace

t_dictionary *nox_supportinfo(void) { return s_supportinfo.load(); }

// The platform and architecture keep the words that readers of this information compare
// against; the system version says what the machine really runs.
void nox_initsupportinfo(void)
{
    // Only the first call makes the dictionary; later calls reuse it.
    t_dictionary *d = s_supportinfo.load();
    if (!d) {
        d = dictionary_new();
        if (d) {
            char version[256];
            sysabout_getversion(version);
            dictionary_appendobject(d, S("version"), as_object(string_new(version)));
            dictionary_appendobject(d, S("platform"), as_object(string_new("mac")));
            dictionary_appendobject(d, S("arch"), as_object(string_new("x64")));
            dictionary_appendobject(d, S("osversion"), as_object(string_new(sysinfo_getosversion())));
            // Stored only after all four entries are in.
            s_supportinfo.store(d);
        }
    }
    // Rebound on every call; if the dictionary could not be made, the symbol is bound to null.
    S("#nox:supportinfo")->thing = reinterpret_cast<t_object *>(d);
}

void nox_membench_run(void)
{
    const bool mainthread = systhread_ismainthread();
    // The poll note is added only on the main thread while the scheduler is polling.
    const char *thread = mainthread ? "main" : systhread_istimerthread() ? "timer" : "unknown";
    const char *poll = mainthread && sched_isinpoll() ? " (isinpoll)" : "";
    // Sized for kBenchSteps, not for the current steps, so every allowed step count fits in the
    // table.
    auto *table = reinterpret_cast<BenchRecord *>(getbytes(sizeof(BenchRecord) * kBenchSteps));
    // If the table cannot be had, nothing at all is posted.
    if (!table)
        return;
    const long steps = s_benchsteps.load();
    int passno = 0;
    for (const BenchPass &pass : kPasses) {
        // Cleared before each pass so no records from the earlier pass remain.
        memset(table, 0, sizeof(BenchRecord) * kBenchSteps);
        cpost(pass.announcement, thread, poll);
        double maxalloc = 0, maxrelease = 0, sumalloc = 0, sumrelease = 0;
        int64_t maxallocsize = 0, maxreleasesize = 0;
        double sumsize = 0;
        for (long i = 0; i < steps; i++) {
            // For example, a draw of 5 in pass 0 asks for 5 bytes.
            const int64_t size = rerand() % pass.modulus + pass.offset;
            const double t0 = now_ms();
            char *block = getbytes(static_cast<t_ptr_size>(size));
            const double t1 = now_ms();
            // Taken right after t1, so each interval times a single call.
            const double t2 = now_ms();
            // A failed getbytes still records its times, with nothing to free.
            if (block)
                freebytes(block);
            const double t3 = now_ms();
            table[i] = {size, t1 - t0, t3 - t2};
            if (table[i].alloctime > maxalloc) {
                maxalloc = table[i].alloctime;
                maxallocsize = size;
            }
            if (table[i].releasetime > maxrelease) {
                maxrelease = table[i].releasetime;
                maxreleasesize = size;
            }
            sumalloc += table[i].alloctime;
            sumrelease += table[i].releasetime;
            // Pass 0 sums bytes; the other passes sum megabytes, so a 2097152-byte block adds 2.0.
            sumsize += passno == 0 ? static_cast<double>(size) : static_cast<double>(size) / 1048576.0;
        }
        // Averages divide by the steps actually run, which nox_membench_setsteps keeps at 1 or
        // more.
        const double n = static_cast<double>(steps);
        if (passno == 0) {
            cpost("in %s thread%s; %s; size < SYSMEM_ZAZ_GETBYTES\n \t\t  zaz alloc time: %.3f ms for %ld bytes; avg "
                  "alloc time: %.3f ms (%lu bytes)\n \t\t  zaz delloc time: %.3f ms for %ld bytes; avg dealloc time: "
                  "%.3f ms\n",
                  thread, poll, "SYSMEM_ONLY_MALLOC_POOL disabled", maxalloc, static_cast<long>(maxallocsize),
                  sumalloc / n, static_cast<unsigned long>(sumsize / n), maxrelease, static_cast<long>(maxreleasesize),
                  sumrelease / n);
        } else {
            cpost("in %s thread%s; %s; size > SYSMEM_ZAZ_GETBYTES\n \t\t  zaz alloc time: %.3f ms for %ld bytes; avg "
                  "alloc time: %.3f ms (%.4f MB)\n \t\t  zaz delloc time: %.3f ms for %ld bytes; avg dealloc time: "
                  "%.3f ms\n",
                  thread, poll, "SYSMEM_ONLY_MALLOC_POOL disabled", maxalloc, static_cast<long>(maxallocsize),
                  sumalloc / n, sumsize / n, maxrelease, static_cast<long>(maxreleasesize), sumrelease / n);
        }
        passno++;
    }
    freebytes(table);
}

long nox_membench_pending(void) { return s_benchclock.load() ? 1 : 0; }

// For example, 100 gives 100 steps, while 0 or 20000 give 10240.
void nox_membench_setsteps(long steps) { s_benchsteps.store(steps > 0 && steps <= kBenchSteps ? steps : kBenchSteps); }

// The argument types after each name tell the typed dispatch how to convert the message's atoms.
void nox_bind_support(t_noxclass *c)
{
    class_addmethod(c, as_method(m_debug), "debug", atomtype_deflong, 0);
    class_addmethod(c, as_method(m_debugbreak), "debugbreak", 0);
    class_addmethod(c, as_method(m_crash), "crash", 0);
    class_addmethod(c, as_method(m_membench), "membench", 0);
    class_addmethod(c, as_method(m_mempagealign), "mempagealign", atomtype_deflong, 0);
    class_addmethod(c, as_method(m_mempagetest), "mempagetest", 0);
    class_addmethod(c, as_method(m_size), "size", 0);
    class_addmethod(c, as_method(m_goto), "goto", atomtype_long, atomtype_long, atomtype_long, 0);
    class_addmethod(c, as_method(m_counter), "counter", 0);
    class_addmethod(c, as_method(m_reset), "reset", 0);
    class_addmethod(c, as_method(m_printsymvalue), "printsymvalue", atomtype_sym, 0);
    class_addmethod(c, as_method(m_printproperty), "printproperty", atomtype_sym, atomtype_sym, 0);
    class_addmethod(c, as_method(m_test2floats), "test2floats", atomtype_float, atomtype_float, 0);
    class_addmethod(c, as_method(m_test3floats), "test3floats", atomtype_float, atomtype_float,
                    atomtype_float, 0);
    class_addmethod(c, as_method(m_test4floats), "test4floats", atomtype_float, atomtype_float,
                    atomtype_float, atomtype_float, 0);
    // atomtype_gimme passes the raw atoms on, so m_test5floats does its own conversion.
    class_addmethod(c, as_method(m_test5floats), "test5floats", atomtype_gimme, 0);
    class_addmethod(c, as_method(m_testdialog), "testdialog", atomtype_sym, atomtype_sym, 0);
}

void nox_bind_support_last(t_noxclass *c)
{
    class_addmethod(c, as_method(m_copysupportinfotoclipboard), "copysupportinfotoclipboard", 0);
}
