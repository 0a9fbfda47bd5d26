// Classic entry points kept for old external objects, and the kernel values they read.
#include "core/kernel/shims.h"

#include <atomic>
#include <cstdarg>

#include "core/files/path.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/systhread.h"
#include "core/sched/clock.h"
#include "core/shell/post.h"

namespace {

std::atomic<double> s_exttime{0.0};
std::atomic<short> s_version{0};
std::atomic<short> s_tempfile{0};
short s_noworrymove = 0;

// The event serial numbers. The main thread's is changed by the main thread only; the other one
// is shared by every other thread, so its increments must not be lost.
t_atom_long s_evnum_main = 0;
std::atomic<t_atom_long> s_evnum_other{0};

const char *const kExternalError = "- external object error:";

} // namespace

extern "C" {

void exttime_set(double ms) { s_exttime.store(ms); }

double exttime_get(void) { return s_exttime.load(); }
void noxversion_set(short version) { s_version.store(version); }
void tempfile_set(short refnum) { s_tempfile.store(refnum); }

void SIOUXclrscr(void) {}

t_atom_long getexttime(void)
{
    return static_cast<t_atom_long>(s_exttime.load());
}

t_atom_long clock_getextfmt(void) { return 0; }
t_atom_long lockout_set(t_atom_long) { return 0; }

short *wind_noworrymove(short flag)
{
    s_noworrymove = flag;
    return &s_noworrymove;
}

short noxversion(void) { return s_version.load(); }
short tempfile(void) { return s_tempfile.load(); }

void *outlet_atoms(void *outlet, short argc, t_atom *argv)
{
    if (argc <= 0 || !argv)
        return nullptr;
    const t_atom &first = argv[0];
    if (argc == 1) {
        switch (first.type) {
        case atomtype_long: return outlet_int(outlet, first.value.w_long);
        case atomtype_float: return outlet_float(outlet, first.value.w_float);
        case atomtype_sym: return outlet_anything(outlet, first.value.w_sym, 0, nullptr);
        default: break;
        }
    } else {
        switch (first.type) {
        case atomtype_long:
        case atomtype_float: return outlet_list(outlet, nullptr, argc, argv);
        case atomtype_sym: return outlet_anything(outlet, first.value.w_sym, static_cast<short>(argc - 1), argv + 1);
        default: break;
        }
    }
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(first.type));
}

t_atom_long evnum_get(void)
{
    return systhread_ismainthread() ? s_evnum_main : s_evnum_other.load();
}

void evnum_incr(void)
{
    if (systhread_ismainthread())
        s_evnum_main++;
    else
        s_evnum_other.fetch_add(1);
    // Any thread may count an event: the empty symbol's thing is cleared atomically (and only
    // when set), so that threads counting at once do not race on it.
    static t_symbol *const empty = gensym("");
    std::atomic_ref<t_object *> thing(empty->thing);
    if (thing.load(std::memory_order_relaxed))
        thing.store(nullptr, std::memory_order_relaxed);
}

short defvolume(void) { return path_getdefault(); }

t_atom_long gettime(void) { return nox_clock_gettime(); }
t_atom_long getschedtime(void) { return nox_clock_gettime(); }

void clock_xunset(struct _clock *c) { clock_unset(c); }
void clock_xset(struct _clock *c, t_atom_long time) { clock_set(c, time); }
void clock_xdelay(struct _clock *c, t_atom_long delay) { clock_delay(c, delay); }

void exterror(const char *format, ...)
{
    post("%s", kExternalError);
    char text[POST_BUFSIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf_zero(text, sizeof text, format ? format : "", ap);
    va_end(ap);
    post("%s", text);
}

void c_notyet(void)
{
    post("%s", kExternalError);
    post("function not yet implemented");
}

void *object_obex_quickref(void *, ...)
{
    warn("object_obex_quickref obsolete");
    return nullptr;
}

t_handle newhandle(t_atom_long size)
{
    return size < 0 ? nullptr : sysmem_newhandle(static_cast<t_ptr_size>(size));
}

short growhandle(t_handle h, t_atom_long size)
{
    if (!h || size < 0)
        return -1;
    return sysmem_resizehandle(h, static_cast<t_ptr_size>(size)) == 0 ? 0 : -1;
}

void disposhandle(t_handle h)
{
    if (h)
        sysmem_freehandle(h);
}

} // extern "C"
