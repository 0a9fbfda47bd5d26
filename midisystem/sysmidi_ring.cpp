// The MIDI ring (driver threads write packets, the poll's thread reads them), the dispatch of a
// packet to the buses of the MIDI input objects, and the send path to the drivers.
//
// Packet layout in the ring, packed, host byte order: port address (8), flags (1: 0x80 not
// stamped), byte count (8, signed), time stamp in ms (8, double, only when stamped), the bytes.
// A packet is never split; one that starts below the wrap limit may end in the 300 bytes of
// slack after it.
#include "midisystem/sysmidi.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/kernel/atom.h"
#include "core/kernel/bus.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/clock.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "core/shell/post.h"
#include "midisystem/sysmidi_internal.h"


namespace {

constexpr long kStampedHeader = 25;
constexpr long kUnstampedHeader = 17;
constexpr long kMaxPacket = SYSMIDI_RING_SLACK;                 // ring bytes of one packet
constexpr long kMaxBytes = kMaxPacket - kUnstampedHeader;         // 283
constexpr unsigned char kNotStamped = 0x80;

t_systhread_mutex s_mutex = nullptr;
std::once_flag s_mutex_once;
std::atomic<t_atom_ulong> s_dropped{0};

// The bytes of the packet last taken on this thread; valid until the next take on the thread.
thread_local unsigned char t_packet[kMaxBytes];

void ring_lock()
{
    std::call_once(s_mutex_once, [] { systhread_mutex_new(&s_mutex, 0); });
    systhread_mutex_lock(s_mutex);
}

void ring_unlock() { systhread_mutex_unlock(s_mutex); }

void drop() { s_dropped.fetch_add(1, std::memory_order_relaxed); }

// ---- the buses ------------------------------------------------------------------------------------

struct Buses {
    t_symbol *input = gensym("input");
    t_symbol *through = gensym("through");
    t_symbol *raw = gensym("##midiin_midiin##");
    t_symbol *sysex = gensym("##midiin_sysexin##");
    t_symbol *rt = gensym("##midiin_rtin##");
    t_symbol *channel[7] = {gensym("##stdin_notein##"), gensym("##stdin_notein##"), gensym("##stdin_polyin##"),
                            gensym("##stdin_ctlin##"),  gensym("##stdin_pgmin##"),  gensym("##stdin_touchin##"),
                            gensym("##stdin_bendin##")};
};

const Buses &buses()
{
    static const Buses b;
    return b;
}

// The bus bound to the name, or null when none has been made (yet).
t_through *bus(t_symbol *name)
{
    t_object *o = name->thing;
    if (!o || object_classname(o) != buses().through)
        return nullptr;
    return reinterpret_cast<t_through *>(o);
}

void free_copy(void *p) { sysmem_freeptr(p); }

// The port, a fresh copy of the bytes (released when the bus is done with it) and the count.
void send_bytes(t_symbol *name, t_sysmidiport *port, const unsigned char *bytes, long n, t_scheduler *s)
{
    t_through *b = bus(name);
    if (!b || n <= 0)
        return;
    auto *copy = static_cast<unsigned char *>(sysmem_newptr(n));
    if (!copy)
        return;
    std::memcpy(copy, bytes, static_cast<size_t>(n));
    t_atom a[3];
    atom_setobj(a, port);
    atom_setobj(a + 1, copy);
    atom_setlong(a + 2, n);
    through_scheduler_sendit_extended(b, s, nullptr, 0, buses().input, 3, a, free_copy, copy);
}

// Data bytes each kind of channel message needs.
constexpr long kDataBytes[7] = {2, 2, 2, 2, 1, 1, 2};

// The decoded channel message of the kind, from the data bytes at `data` (`avail` of them).
void send_channel(long kind, t_sysmidiport *port, const unsigned char *data, long avail, t_atom_long channel,
                  t_scheduler *s)
{
    if (kind < 0 || kind > 6 || avail < kDataBytes[kind])
        return; // system messages have no channel bus; a message cut short is not decoded
    t_through *b = bus(buses().channel[kind]);
    if (!b)
        return;
    t_atom a[4];
    long n = 0;
    atom_setobj(a + n++, port);
    switch (kind) {
    case 0: // note-off: a note with velocity 0
        atom_setlong(a + n++, data[0]);
        atom_setlong(a + n++, 0);
        break;
    case 1:
    case 2:
    case 3:
        atom_setlong(a + n++, data[0]);
        atom_setlong(a + n++, data[1]);
        break;
    case 4:
    case 5:
        atom_setlong(a + n++, data[0]);
        break;
    case 6: // pitch bend: the most significant seven bits
        atom_setlong(a + n++, data[1]);
        break;
    }
    atom_setlong(a + n++, channel + 1);
    through_scheduler_sendit(b, s, nullptr, 0, buses().input, n, a);
}

// ---- the scheduler's poll hooks ----------------------------------------------------------------

long hook_rcvpacket(void **port, unsigned char **bytes, double *stamp, long *count)
{
    t_sysmidiport *p = nullptr;
    if (sysmidi_rcvpacket(&p, bytes, stamp, count) != 0)
        return 0;
    *port = p;
    return 1;
}

void hook_dispatch(void *port, unsigned char *bytes, long count, void *scheduler, double stamp)
{
    sched_midipacket_scheduler(static_cast<t_sysmidiport *>(port), bytes, count,
                               static_cast<t_scheduler *>(scheduler), stamp);
}

} // namespace

namespace nox_sysmidi {

void ring_sethooks(bool on)
{
    if (on) {
        t_sched_midihooks h = {sysmidi_usingdriver, hook_rcvpacket, hook_dispatch};
        sched_setmidihooks(&h);
    } else {
        sched_setmidihooks(nullptr);
    }
}

void ring_reset(t_sysmidi *x)
{
    ring_lock();
    if (x && x->s_ring) {
        sysmem_freeptr(x->s_ring);
        x->s_ring = nullptr;
    }
    s_dropped.store(0);
    ring_unlock();
}

} // namespace nox_sysmidi

extern "C" {

// ---- writing ---------------------------------------------------------------------------------------

void sysmidi_enqbigpacket(t_sysmidiport *port, const unsigned char *bytes, long n, long notstamped, double time)
{
    t_sysmidi *x = sysmidi_getinstance();
    if (!x || !port || !bytes || n <= 0)
        return; // nothing to deliver
    const long header = notstamped ? kUnstampedHeader : kStampedHeader;
    // Compared before adding, so that a wild count from a driver cannot overflow the size.
    if (n > kMaxPacket - header) {
        drop();
        return;
    }
    const long size = header + n;
    ring_lock();
    unsigned char *ring = x->s_ring;
    const t_atom_long r = x->s_read;
    const t_atom_long w = x->s_write;
    const t_atom_long limit = x->s_wraplimit;
    const t_atom_long end = w + size;
    // Unread packets lie from r up to w (across the wrap). A packet must end before r, and the
    // write position must not come back to r, which would make a full ring read as empty.
    bool fits;
    if (w >= r)
        fits = !(end >= limit && r == 0);
    else
        fits = end < r;
    if (!ring || !fits) {
        ring_unlock();
        drop();
        return;
    }
    unsigned char *p = ring + w;
    std::memcpy(p, &port, sizeof(void *));
    p[8] = notstamped ? kNotStamped : 0;
    const int64_t count = n;
    std::memcpy(p + 9, &count, 8);
    if (!notstamped)
        std::memcpy(p + 17, &time, 8);
    std::memcpy(p + header, bytes, static_cast<size_t>(n));
    x->s_write = end >= limit ? 0 : end;
    ring_unlock();
}

void sysmidi_enqpacket(t_sysmidiport *port, const unsigned char *bytes, long n, long notstamped, double time)
{
    sysmidi_enqbigpacket(port, bytes, n, notstamped, time);
}

t_atom_ulong sysmidi_droppedpackets(void) { return s_dropped.load(); }

// ---- reading -----------------------------------------------------------------------------------

long sysmidi_rcvpacket(t_sysmidiport **port, unsigned char **bytes, double *time, long *n)
{
    t_sysmidi *x = sysmidi_getinstance();
    if (!x)
        return -1;
    ring_lock();
    const unsigned char *ring = x->s_ring;
    const t_atom_long r = x->s_read;
    t_atom_long w = x->s_write;
    const t_atom_long limit = x->s_wraplimit;
    if (w < r)
        w += limit;
    if (!ring || w - r <= 0) {
        ring_unlock();
        return -1;
    }
    const unsigned char *p = ring + r;
    t_sysmidiport *pt = nullptr;
    std::memcpy(&pt, p, sizeof(void *));
    const bool stamped = !(p[8] & kNotStamped);
    int64_t count = 0;
    std::memcpy(&count, p + 9, 8);
    double t = 0;
    long header = kUnstampedHeader;
    if (stamped) {
        std::memcpy(&t, p + 17, 8);
        header = kStampedHeader;
    } else {
        clock_getftime(&t);
    }
    if (count < 0 || count > kMaxBytes)
        count = 0; // cannot happen: the writer refuses such packets
    // The bytes are copied out before the read position moves: the writer may reuse the space
    // at once, and the dispatch reads them after the lock is let go.
    std::memcpy(t_packet, p + header, static_cast<size_t>(count));
    const t_atom_long end = r + header + count;
    x->s_read = end >= limit ? 0 : end;
    ring_unlock();
    if (g_nox_debug)
        post("got data %ld bytes port %ld", static_cast<long>(count), static_cast<long>(reinterpret_cast<intptr_t>(pt)));
    if (port)
        *port = pt;
    if (bytes)
        *bytes = t_packet;
    if (time)
        *time = t;
    if (n)
        *n = static_cast<long>(count);
    return 0;
}

// ---- dispatch ----------------------------------------------------------------------------------

void sched_midipacket_scheduler(t_sysmidiport *port, unsigned char *bytes, long n, struct _scheduler *s, double time)
{
    if (!port || sysmidi_portisdead(port) || !bytes || n <= 0)
        return;
    if (!s)
        s = scheduler_getglobal(0);
    t_sysmidistate *st = &port->state;
    st->bytes = bytes;
    st->count = n;
    const unsigned char first = bytes[0];
    long pos = 0;
    evnum_incr();
    scheduler_settime(s, time);

    if (first >= 0xF8) {
        send_bytes(buses().rt, port, bytes, 1, s);
        return;
    }
    send_bytes(buses().raw, port, bytes, n, s);
    if (first >= 0x80) {
        st->kind = (first >> 4) & 7;
        st->channel = (first & 15) + port->offset;
        if (first == 0xF0 || first == 0xF7)
            st->insysex = 1;
        else {
            pos = 1;
            st->insysex = 0; // any other status byte ends system exclusive data
        }
    }
    send_channel(static_cast<long>(st->kind), port, bytes + pos, n - pos, st->channel, s);
    if (st->insysex) {
        send_bytes(buses().sysex, port, bytes + pos, n - pos, s);
        if (std::memchr(bytes + pos, 0xF7, static_cast<size_t>(n - pos)))
            st->insysex = 0;
    }
}

void sched_midipacket(t_sysmidiport *port, unsigned char *bytes, long n, double time)
{
    sched_midipacket_scheduler(port, bytes, n, nullptr, time);
}

// ---- sending, lock, set-up ---------------------------------------------------------------------

void sysmidi_sendbytes(t_sysmidiport *port, long n, long b1, long b2, long b3)
{
    if (!sysmidi_getinstance() || !port || sysmidi_portisdead(port))
        return;
    auto *d = reinterpret_cast<t_sysmididriver *>(std::atomic_ref<t_object *>(port->driver).load(std::memory_order_acquire));
    if (d && d->d_send)
        d->d_send(d, port, n, b1, b2, b3);
}

void sysmidi_critical_enter(void) { ring_lock(); }

void sysmidi_critical_exit(void) { ring_unlock(); }

void sysmidi_initqueue(t_sysmidi *x)
{
    if (!x)
        return;
    ring_lock();
    x->s_capacity = SYSMIDI_RING_CAPACITY;
    x->s_wraplimit = SYSMIDI_RING_CAPACITY;
    x->s_read = 0;
    x->s_write = 0;
    // Allocated once; a second set-up of the same system keeps the buffer.
    if (!x->s_ring)
        x->s_ring = static_cast<unsigned char *>(sysmem_newptr(SYSMIDI_RING_CAPACITY + SYSMIDI_RING_SLACK));
    ring_unlock();
    if (!x->s_ring)
        error("sysmidi: no memory for the MIDI ring");
}

void sysmidi_initstate(t_sysmidistate *state)
{
    if (!state)
        return;
    state->kind = 0;
    state->channel = 0;
    state->insysex = 0;
    state->count = 0;
    state->bytes = nullptr;
}

} // extern "C"
