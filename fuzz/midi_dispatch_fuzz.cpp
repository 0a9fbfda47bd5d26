// Fuzz target: MIDI input, from a driver's packets through the ring and the dispatch to the MIDI
// input objects, and the same bytes through midiparse.
//
// Input: two bytes choosing where the (empty) ring starts (high bit of the first: near the wrap
// limit), then packets of [length byte, selector byte, flag byte, bytes...]. The length is the
// length byte, plus 256 when the selector's high bit is set (0..511: zero and lengths above what
// the ring takes are included). Selector bits 0-2 choose the port (the two fixed inputs, a port
// made on request, the record of a deleted port, a port by position, none). Flags: bit 0 stamped,
// bits 1-2 the stamp, bit 3 dispatch directly instead of through the ring, bit 4 drain the ring
// now, bits 5-7 an operation run after the packet (delete a port by message or by mark, make a
// port, reset midiparse, a burst that fills the ring, change a port's offset or abbreviation,
// enable or disable an object).
//
// Checks: the ring hands out exactly the packets it accepted, in order, with their bytes and
// stamps; it drops a packet only when it is too long or the ring is (nearly) full; midiin passes
// on exactly the bytes of its port's non-real-time packets; midiparse's outputs stay in range.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "core/kernel/outlet.h"
#include "core/kernel/connection.h"
#include "core/kernel/typedmess.h"
#include "fuzz/fuzz_reader.h"
#include "fuzz/midi_fuzz_common.h"
#include "internals/internals.h"
#include "internals/midiin.h"

namespace {

using midi_fuzz::as_method;

// ---- a sink on every outlet ------------------------------------------------------------------------

enum SinkKind { SINK_PLAIN, SINK_MIDIIN, SINK_PARSE_LIST, SINK_PARSE_VALUE, SINK_PARSE_CHANNEL };

struct Sink {
    t_object ob;
    long kind;
};

std::vector<unsigned char> g_midiin_bytes; // what the checked midiin sent out
uint64_t g_checksum = 0;

void sink_int(Sink *x, t_atom_long v)
{
    g_checksum = g_checksum * 31 + static_cast<uint64_t>(v);
    switch (x->kind) {
    case SINK_MIDIIN:
        if (v < 0 || v > 255)
            abort();
        g_midiin_bytes.push_back(static_cast<unsigned char>(v));
        break;
    case SINK_PARSE_VALUE:
        if (v < 0 || v > 127)
            abort();
        break;
    case SINK_PARSE_CHANNEL:
        if (v < 1 || v > 16)
            abort();
        break;
    default:
        break;
    }
}

void sink_list(Sink *x, t_symbol *, long argc, t_atom *argv)
{
    for (long i = 0; i < argc; i++) {
        t_atom_long v = atom_getlong(argv + i);
        g_checksum = g_checksum * 31 + static_cast<uint64_t>(v);
        if (x->kind == SINK_PARSE_LIST && (argc != 2 || v < 0 || v > 127))
            abort();
    }
}

t_noxclass *g_sinkclass = nullptr;

// ---- the objects of one run --------------------------------------------------------------------------

std::vector<t_object *> g_objects;
std::vector<t_object *> g_sinks;
t_midiin *g_checked_midiin = nullptr;
t_object *g_parse = nullptr;

void walk_objects(t_sysmidi_objectvisitor visit, void *arg)
{
    for (t_object *o : g_objects)
        visit(o, arg);
}

t_atom sym_atom(const char *s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

t_atom long_atom(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

t_object *make(const char *cls, std::vector<t_atom> args, long kind_of_outlet0 = SINK_PLAIN)
{
    auto *x = static_cast<t_object *>(
        object_new_typed(gensym("box"), gensym(cls), static_cast<long>(args.size()), args.data()));
    if (!x)
        abort(); // every creation here is valid
    g_objects.push_back(x);
    for (t_atom_long i = 0; i < outlet_count(x); i++) {
        auto *s = static_cast<Sink *>(object_alloc(g_sinkclass));
        s->kind = i == 0 ? kind_of_outlet0 : static_cast<long>(SINK_PLAIN);
        outlet_add(outlet_nth(x, i), s);
        g_sinks.push_back(&s->ob);
    }
    return x;
}

void make_objects()
{
    make("notein", {});
    make("notein", {sym_atom("b")});
    make("ctlin", {long_atom(7)});
    make("ctlin", {sym_atom("a"), long_atom(128), long_atom(2)});
    make("pgmin", {});
    make("bendin", {long_atom(3)});
    make("polyin", {});
    make("touchin", {sym_atom("b"), long_atom(1)});
    g_checked_midiin = reinterpret_cast<t_midiin *>(make("midiin", {}, SINK_MIDIIN));
    make("midiin", {sym_atom("b")});
    make("sysexin", {});
    make("rtin", {});
    g_parse = make("midiparse", {});
    // midiparse: lists on outlets 0-2, values on 3-5, the channel on 6.
    for (t_atom_long i = 0; i < outlet_count(g_parse) && i < MIDIPARSE_OUTLETS; i++) {
        auto *s = static_cast<Sink *>(object_alloc(g_sinkclass));
        s->kind = i <= MIDIPARSE_CONTROL ? SINK_PARSE_LIST : i == MIDIPARSE_CHANNEL ? SINK_PARSE_CHANNEL : SINK_PARSE_VALUE;
        outlet_add(outlet_nth(g_parse, i), s);
        g_sinks.push_back(&s->ob);
    }
}

void free_objects()
{
    for (t_object *o : g_objects)
        object_free(o);
    g_objects.clear();
    for (t_object *s : g_sinks)
        object_free(s);
    g_sinks.clear();
    g_checked_midiin = nullptr;
    g_parse = nullptr;
}

// ---- the model of the ring -----------------------------------------------------------------------------

struct Packet {
    t_sysmidiport *port;
    std::vector<unsigned char> bytes;
    bool stamped;
    double time;
};

std::deque<Packet> g_pending;
long g_pending_bytes = 0;
std::vector<unsigned char> g_midiin_expected;

constexpr long kUnstampedHeader = 17;
constexpr long kStampedHeader = 25;

long ring_size(const Packet &p)
{
    return (p.stamped ? kStampedHeader : kUnstampedHeader) + static_cast<long>(p.bytes.size());
}

bool same_time(double a, double b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// What the checked midiin must send for one dispatched packet.
void expect_midiin(t_sysmidiport *port, const unsigned char *bytes, long n)
{
    t_midiin *m = g_checked_midiin;
    if (!m || !port || sysmidi_portisdead(port) || n <= 0 || bytes[0] >= 0xF8)
        return;
    if (m->m_enabled && m->m_port == port)
        g_midiin_expected.insert(g_midiin_expected.end(), bytes, bytes + n);
}

void dispatch(t_sysmidiport *port, unsigned char *bytes, long n, double time)
{
    expect_midiin(port, bytes, n);
    sched_midipacket(port, bytes, n, time);
    if (g_midiin_bytes != g_midiin_expected)
        abort();
}

void enqueue(t_sysmidiport *port, const std::vector<unsigned char> &bytes, bool stamped, double time)
{
    const long n = static_cast<long>(bytes.size());
    const t_atom_ulong dropped = sysmidi_droppedpackets();
    sysmidi_enqbigpacket(port, bytes.data(), n, stamped ? 0 : 1, time);
    const bool was_dropped = sysmidi_droppedpackets() != dropped;
    if (!port || n <= 0) {
        if (was_dropped)
            abort(); // nothing to deliver is not a dropped packet
        return;
    }
    Packet p{port, bytes, stamped, time};
    const long size = ring_size(p);
    if (size > SYSMIDI_RING_SLACK) {
        if (!was_dropped)
            abort(); // too long for the ring
        return;
    }
    if (was_dropped) {
        // Only a (nearly) full ring refuses a packet of a fitting length.
        if (g_pending_bytes < SYSMIDI_RING_CAPACITY - SYSMIDI_RING_SLACK)
            abort();
        return;
    }
    g_pending_bytes += size;
    g_pending.push_back(std::move(p));
}

void drain()
{
    t_sysmidiport *port = nullptr;
    unsigned char *bytes = nullptr;
    double time = 0;
    long n = 0;
    while (sysmidi_rcvpacket(&port, &bytes, &time, &n) == 0) {
        if (g_pending.empty())
            abort(); // a packet that was never accepted
        const Packet &p = g_pending.front();
        if (port != p.port || n != static_cast<long>(p.bytes.size()) || memcmp(bytes, p.bytes.data(), p.bytes.size()) ||
            (p.stamped && !same_time(time, p.time)))
            abort();
        g_pending_bytes -= ring_size(p);
        g_pending.pop_front();
        dispatch(port, bytes, n, time);
    }
    if (!g_pending.empty())
        abort(); // an accepted packet was lost
}

// ---- input reading --------------------------------------------------------------------------------------

using nox_fuzz::Reader;

t_object *sm() { return gensym("#SM")->thing; }

void message_sm(const char *sel, std::vector<t_atom> args)
{
    if (t_object *x = sm())
        typedmess(x, gensym(sel), static_cast<long>(args.size()), args.data());
}

t_sysmidiport *g_dead = nullptr; // the record of the latest deleted input port
int g_made_ports = 0;
bool g_burst_done = false;

t_sysmidiport *choose_port(midi_fuzz::Driver *d, uint8_t sel)
{
    switch (sel & 7) {
    case 0:
        return d->in[0];
    case 1:
        return d->in[1];
    case 2:
        return sysmidi_nametoport(gensym("fuzz dyn"), 1);
    case 3:
        return g_dead;
    case 4:
    case 5:
    case 6:
        return sysmidi_indextoport((sel >> 3) & 7, 1);
    default:
        return nullptr;
    }
}

double choose_time(uint8_t flags, uint8_t length)
{
    switch ((flags >> 1) & 3) {
    case 0:
        return 0;
    case 1:
        return length * 0.5;
    case 2:
        return -static_cast<double>(length) * 1000;
    default: {
        static const double odd[4] = {NAN, INFINITY, -INFINITY, 1e300};
        return odd[length & 3];
    }
    }
}

void operation(midi_fuzz::Driver *d, t_sysmidiport *port, uint8_t flags, uint8_t length, uint8_t sel,
               const std::vector<unsigned char> &bytes, bool stamped, double time)
{
    switch (flags >> 5) {
    case 1: // delete the port through its driver, by message
        if (port && !sysmidi_portisdead(port)) {
            t_atom a;
            atom_setsym(&a, port->name);
            message_sm("deleteinport", {a});
            if (sysmidi_portisdead(port))
                g_dead = port;
        }
        break;
    case 2: // the driver marks the port and deletes the marked ones
        if (port && !sysmidi_portisdead(port)) {
            midi_fuzz::driver_delete(d, port, 1, nullptr);
            port->marked = 1;
            sysmidi_deletemarked(1);
            if (!sysmidi_portisdead(port))
                abort();
            g_dead = port;
        }
        break;
    case 3: // a port made on request
        if (g_made_ports < 4) {
            g_made_ports++;
            message_sm("createinport", {sym_atom("fuzz dyn")});
        }
        break;
    case 4: {
        t_atom a;
        typedmess(g_parse, gensym("bang"), 0, &a);
        break;
    }
    case 5: // a burst (one a run, they are slow): enough copies to fill the ring, which then drops
        if (port && !bytes.empty() && !g_burst_done) {
            g_burst_done = true;
            const long each = (stamped ? kStampedHeader : kUnstampedHeader) + static_cast<long>(bytes.size());
            for (long i = SYSMIDI_RING_CAPACITY / each + 8; i > 0; i--)
                enqueue(port, bytes, stamped, time);
        }
        break;
    case 6: // port settings while packets wait
        if (port && !sysmidi_portisdead(port)) {
            t_atom a;
            atom_setsym(&a, port->name);
            if (sel & 8)
                message_sm("portoffset", {sym_atom("innum"), a, long_atom(length * 16)});
            else
                message_sm("portabbrev", {sym_atom("innum"), a, long_atom(length % 27)});
        }
        break;
    case 7: // enable or disable an object
        if (!g_objects.empty()) {
            t_object *o = g_objects[length % g_objects.size()];
            t_atom a = long_atom(sel & 8 ? 1 : 0);
            if (o != g_parse)
                typedmess(o, gensym("enable"), 1, &a);
        }
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!midi_fuzz::boot())
        abort();
    internals_initclass();
    g_sinkclass = class_new("midi_fuzz_sink", nullptr, nullptr, sizeof(Sink), nullptr, 0);
    class_addmethod(g_sinkclass, as_method(sink_int), "int", atomtype_long, 0);
    class_addmethod(g_sinkclass, as_method(sink_list), "list", atomtype_gimme, 0);
    class_register(gensym("nobox"), g_sinkclass);
    sysmidi_setobjectwalker(walk_objects);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader r{data, size};
    midi_fuzz::Driver *d = midi_fuzz::restart();
    t_sysmidi *x = sysmidi_getinstance();
    if (!d || !x || !d->in[0] || !d->in[1])
        abort();
    g_dead = nullptr;
    g_made_ports = 0;
    g_burst_done = false;
    g_pending.clear();
    g_pending_bytes = 0;
    g_midiin_bytes.clear();
    g_midiin_expected.clear();

    // Where the empty ring starts: any offset below the wrap limit can be reached by writing.
    const uint8_t b0 = r.byte(), b1 = r.byte();
    if (b0 & 0x80) {
        const long back = (((b0 & 0x7f) << 8) | b1) % 4096;
        sysmidi_critical_enter();
        x->s_read = x->s_write = SYSMIDI_RING_CAPACITY - 1 - back;
        sysmidi_critical_exit();
    }

    make_objects();

    while (r.more()) {
        const uint8_t length = r.byte(), sel = r.byte(), flags = r.byte();
        const long n = length + ((sel & 0x80) ? 256 : 0);
        std::vector<unsigned char> bytes(static_cast<size_t>(n));
        for (long i = 0; i < n; i++)
            bytes[static_cast<size_t>(i)] = r.byte();
        t_sysmidiport *port = choose_port(d, sel);
        const bool stamped = flags & 1;
        const double time = stamped ? choose_time(flags, length) : 0;

        if (flags & 8) {
            // Straight to the dispatch, as a driver that bypasses the ring would.
            drain();
            dispatch(port, bytes.data(), n, time);
        } else {
            enqueue(port, bytes, stamped, time);
        }
        // Every byte also goes to midiparse, as numbers sent to its inlet.
        for (unsigned char b : bytes) {
            t_atom a = long_atom(b);
            typedmess(g_parse, gensym("int"), 1, &a);
        }
        operation(d, port, flags, length, sel, bytes, stamped, time);
        if (flags & 16)
            drain();
    }
    drain();
    free_objects();
    midi_fuzz::drain_queues();
    return 0;
}
