// The MIDI output objects: the six channel output classes, "midiout" and "midiformat".
#include "internals/midiout.h"

#include <climits>
#include <cstddef>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "internals/midiargs.h"
#include "internals/midiin.h"

namespace {

using nox_kernel_internal::as_method;

// Assistance: kind 1 asks for an inlet, any other kind for an outlet.
constexpr long kAssistInlet = 1;

// List methods are reached with a short count (patch cords and inlet records pass lists that way)
// and with a long one (the typed dispatch); they read the count as a short, which both pass
// correctly.

// ---- shared helpers --------------------------------------------------------------------------

t_sysmidiport *host_outport(t_object *host)
{
    return midi_hostport(host, gensym("midioutport"));
}

// The output port serving a global channel: the one whose offset is (channel - 1) with its low
// four bits cleared.
t_sysmidiport *channel_port(long channel)
{
    return sysmidi_offsettoport((channel - 1) & ~15L, 0);
}

t_atom_long clip7(t_atom_long v)
{
    return v < 0 ? 0 : (v > 127 ? 127 : v);
}

// The value of an atom as a MIDI number: an int as it is, a float truncated, anything else 0.
t_atom_long atom_number(const t_atom *a)
{
    if (a->type == atomtype_long)
        return a->value.w_long;
    if (a->type == atomtype_float)
        return nox_double_to_long(a->value.w_float);
    return 0;
}

// ---- channel output objects ------------------------------------------------------------------

// What distinguishes the six channel classes.
struct ChannelKind {
    const char *name;
    unsigned char base;      // status base
    unsigned char count;     // bytes sent
    unsigned char datafirst; // the stored byte goes before the value
    short inlets;            // extra inlets: 2 ("in1" data, "in2" channel) or 1 ("in1" channel)
    const char *assist[3];   // inlet descriptions, left to right
    t_noxclass *cls;
};

enum { kNoteout, kPolyout, kCtlout, kPgmout, kTouchout, kBendout, kChannelKinds };

ChannelKind s_kinds[kChannelKinds] = {
    {"noteout", 0x90, 3, 0, 2, {" Pitch", " Velocity (0 for Note-off)", " MIDI Channel"}, nullptr},
    {"polyout", 0xA0, 3, 1, 2, {" Key Pressure", " Key Number", " MIDI Channel"}, nullptr},
    {"ctlout", 0xB0, 3, 1, 2, {" Controller Value", " Controller Number", " MIDI Channel"}, nullptr},
    {"pgmout", 0xC0, 2, 0, 1, {" Program Change", " MIDI Channel", nullptr}, nullptr},
    {"touchout", 0xD0, 2, 0, 1, {" After Touch", " MIDI Channel", nullptr}, nullptr},
    {"bendout", 0xE0, 3, 1, 1, {" Pitch Bend Amount", " MIDI Channel", nullptr}, nullptr},
};

const ChannelKind *kind_of(t_stdout *x)
{
    t_noxclass *c = object_class(x);
    for (const ChannelKind &k : s_kinds)
        if (k.cls && k.cls == c)
            return &k;
    return nullptr;
}

// Sets the channel: clipped to 1..the output channel count; a port that was not named follows the
// channel. The count is taken as at least 16: a MIDI system without output ports answers 0, which
// would otherwise give channel 0 (status channel 15 and a negative port offset).
void stdout_chan(t_stdout *x, t_atom_long v)
{
    long top = sysmidi_outchans();
    if (top < 16)
        top = 16;
    if (top > USHRT_MAX)
        top = USHRT_MAX;
    long channel = v <= 1 ? 1 : (v >= top ? top : (long)v);
    x->s_chan = (unsigned short)channel;
    x->s_status = (unsigned short)(((channel - 1) & 15) + x->s_base);
    if (!x->s_named && !x->s_host)
        x->s_port = channel_port(channel);
}

// Stores the data byte (velocity, key or controller number); sends nothing.
void stdout_data(t_stdout *x, t_atom_long v)
{
    x->s_data = (short)clip7(v);
}

void stdout_send(t_stdout *x, t_atom_long v)
{
    if (!x->s_enabled)
        return;
    if (x->s_host && !x->s_port)
        x->s_port = host_outport(x->s_host);
    v = clip7(v);
    if (!x->s_port && !x->s_host)
        x->s_port = channel_port(x->s_chan);
    if (!x->s_port)
        return;
    if (x->s_datafirst)
        sysmidi_sendbytes(x->s_port, x->s_count, x->s_status, x->s_data, (long)v);
    else
        sysmidi_sendbytes(x->s_port, x->s_count, x->s_status, (long)v, x->s_data);
}

void stdout_int(t_stdout *x, t_atom_long v)
{
    stdout_send(x, v);
}

// Programs are numbered 1 to 128 on the inlet and 0 to 127 on the wire.
void pgmout_int(t_stdout *x, t_atom_long v)
{
    stdout_send(x, v > LLONG_MIN ? v - 1 : v);
}

void stdout_enable(t_stdout *x, t_atom_long on)
{
    x->s_enabled = on != 0;
}

void stdout_port(t_stdout *x, t_symbol *name)
{
    if (x->s_host || !name)
        return;
    long abbrev = 0;
    t_sysmidiport *p = midi_namedport(name, 0, &abbrev);
    if (!p)
        return;
    x->s_port = p;
    x->s_named = 1;
    x->s_abbrev = (unsigned char)abbrev;
}

void stdout_anything(t_stdout *x, t_symbol *s, long, t_atom *)
{
    stdout_port(x, s);
}

void stdout_dblclick(t_stdout *x)
{
    if (x->s_host)
        return;
    t_sysmidiport *port = x->s_port;
    if (sysmidi_outputdialog(object_classname(x), 0, &port)) {
        x->s_port = port;
        x->s_named = port != nullptr;
    }
}

// The context-menu items: "-", "All Devices by Channel", "-", then the output ports. The caller
// owns the array.
t_symbol **stdout_enumerate(t_stdout *x, long *count, t_symbol ***items)
{
    if (!count || !items)
        return nullptr;
    return sysmidi_listportitems(0, x->s_port, 0, count, items);
}

// Item 1 stands for every port (the channel chooses); item n from 3 on is the port at n - 3. The
// separators, and items past the list, change nothing.
void stdout_itemchosen(t_stdout *x, long item)
{
    if (item == 1) {
        x->s_port = nullptr;
        x->s_named = 0;
        return;
    }
    t_sysmidiport *p = midi_itemport(item, 3, 0);
    if (!p)
        return;
    x->s_port = p;
    x->s_named = 1;
}

// The held port was deleted: take the port with the remembered abbreviation, else the first
// output port. The named flag stays as it was.
void stdout_outportdeleted(t_stdout *x, t_sysmidiport *port)
{
    if (!port || x->s_port != port)
        return;
    x->s_port = x->s_host ? nullptr : midi_replacementport(x->s_abbrev, 0);
}

void stdout_assist(t_stdout *x, void *, long kind, long index, char *dst)
{
    const ChannelKind *k = kind_of(x);
    if (!k || kind != kAssistInlet || index < 0 || index > k->inlets || !k->assist[index])
        return;
    midi_assistcopy(dst, k->assist[index]);
}

void stdout_setup(t_stdout *x, const ChannelKind &k, t_atom_long id, t_atom_long channel, long abbrev,
                  long found)
{
    sysmidi_openports();
    x->s_port = nullptr;
    x->s_host = midi_hostinterface(&x->s_ob);
    if (!x->s_host) {
        x->s_named = found != 0;
        if (found)
            x->s_port = sysmidi_idtoport(id, 0);
    }
    x->s_enabled = 1;
    x->s_count = k.count;
    x->s_base = k.base;
    x->s_datafirst = k.datafirst;
    x->s_data = 0;
    if (k.inlets == 2)
        intin(x, 2);
    intin(x, 1);
    stdout_chan(x, channel);
    x->s_abbrev = (unsigned char)(abbrev < 0 || abbrev > 26 ? 0 : abbrev);
}

// The creators receive what getmidiargs parsed: noteout, pgmout, touchout and bendout take the
// channel; polyout and ctlout the key or controller, then the channel (ctlout sends controller 1
// when no number was given at all).
template <int K>
void *stdout_create(t_atom_long id, t_atom_long first, t_atom_long second, long count, long abbrev, long found)
{
    const ChannelKind &k = s_kinds[K];
    if (!k.cls)
        return nullptr;
    t_stdout *x = static_cast<t_stdout *>(object_alloc(k.cls));
    if (!x)
        return nullptr;
    if (K == kPolyout || K == kCtlout) {
        stdout_setup(x, k, id, second, abbrev, found);
        stdout_data(x, (K == kCtlout && count == 0) ? 1 : first);
    } else {
        stdout_setup(x, k, id, first, abbrev, found);
    }
    return x;
}

template <int K>
void *stdout_new(t_symbol *, long argc, t_atom *argv)
{
    return getmidiargs(stdout_create<K>, 0, gensym(s_kinds[K].name), argc, argv);
}

// Binds the methods the six channel classes share: everything but "int", which each class binds
// itself. With two extra inlets "in1" stores the data byte and "in2" sets the channel; with one,
// "in1" sets the channel.
void stdout_addmethods(t_noxclass *c, short inlets)
{
    class_addmethod(c, as_method(stdfloat), "float", atomtype_float, 0);
    if (inlets == 2) {
        class_addmethod(c, as_method(stdout_data), "in1", atomtype_long, 0);
        class_addmethod(c, as_method(stdout_chan), "in2", atomtype_long, 0);
    } else {
        class_addmethod(c, as_method(stdout_chan), "in1", atomtype_long, 0);
    }
    class_addmethod(c, as_method(stdout_enable), "enable", atomtype_long, 0);
    class_addmethod(c, as_method(stdout_port), "port", atomtype_sym, 0);
    class_addmethod(c, as_method(stdout_anything), "anything", atomtype_gimme, 0);
    class_addmethod(c, as_method(stdout_dblclick), "dblclick", atomtype_private, 0);
    class_addmethod(c, as_method(stdout_outportdeleted), "outportdeleted", atomtype_private, 0);
    class_addmethod(c, as_method(stdinletinfo), "inletinfo", atomtype_private, 0);
    class_addmethod(c, as_method(stdout_enumerate), "objectspecific_enumerate", atomtype_private, 0);
    class_addmethod(c, as_method(stdout_itemchosen), "objectspecific_itemchosen", atomtype_private, 0);
    class_addmethod(c, as_method(stdout_assist), "assist", atomtype_private, 0);
}

template <int K>
void stdout_classinit()
{
    ChannelKind &k = s_kinds[K];
    if (k.cls)
        return;
    t_noxclass *c = class_new(k.name, as_method(stdout_new<K>), nullptr, sizeof(t_stdout), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(K == kPgmout ? pgmout_int : stdout_int), "int", atomtype_long, 0);
    stdout_addmethods(c, k.inlets);
    k.cls = c; // before registering: a class found by name must be able to make objects
    class_register(gensym("box"), c);
}

// ---- midiout ---------------------------------------------------------------------------------

t_noxclass *s_midiout_class = nullptr;

// A port is asked from the host only while none is held.
t_sysmidiport *midiout_current(t_midiout *x)
{
    if (x->m_host && !x->m_port)
        x->m_port = host_outport(x->m_host);
    return x->m_port;
}

// Bytes are sent as given, without clipping.
void midiout_int(t_midiout *x, t_atom_long v)
{
    if (!x->m_enabled)
        return;
    t_sysmidiport *port = midiout_current(x);
    if (port)
        sysmidi_sendbytes(port, 1, (long)v, 0, 0);
}

// Every int atom goes out as one byte, in order; other atoms are skipped.
void midiout_list(t_midiout *x, t_symbol *, short argc, t_atom *argv)
{
    if (!x->m_enabled || argc <= 0 || !argv)
        return;
    if (!midiout_current(x))
        return;
    for (long i = 0; i < argc; ++i) {
        // Looked up at each byte: a driver may delete the port while it is being sent to.
        if (argv[i].type == atomtype_long && x->m_port)
            sysmidi_sendbytes(x->m_port, 1, (long)argv[i].value.w_long, 0, 0);
    }
}

void midiout_enable(t_midiout *x, t_atom_long on)
{
    x->m_enabled = on != 0;
}

void midiout_port(t_midiout *x, t_symbol *name)
{
    if (x->m_host || !name)
        return;
    long abbrev = 0;
    t_sysmidiport *p = midi_namedport(name, 0, &abbrev);
    if (!p)
        return;
    x->m_port = p;
    x->m_abbrev = (short)abbrev;
}

void midiout_anything(t_midiout *x, t_symbol *s, long, t_atom *)
{
    midiout_port(x, s);
}

void midiout_dblclick(t_midiout *x)
{
    if (x->m_host)
        return;
    t_sysmidiport *port = x->m_port;
    if (sysmidi_outputdialog(object_classname(x), 1, &port))
        x->m_port = port;
}

void midiout_info(t_midiout *)
{
    if (sysmidi_hasdriver())
        sysmidi_listinfo();
}

// The context-menu items: "-", then the output ports; none with a host interface.
t_symbol **midiout_enumerate(t_midiout *x, long *count, t_symbol ***items)
{
    if (x->m_host || !count || !items)
        return nullptr;
    return sysmidi_listportitems(1, x->m_port, 0, count, items);
}

void midiout_itemchosen(t_midiout *x, long item)
{
    t_sysmidiport *p = x->m_host ? nullptr : midi_itemport(item, 1, 0);
    if (p)
        x->m_port = p;
}

void midiout_outportdeleted(t_midiout *x, t_sysmidiport *port)
{
    if (!port || x->m_port != port)
        return;
    x->m_port = x->m_host ? nullptr : midi_replacementport(x->m_abbrev, 0);
}

void midiout_assist(t_midiout *, void *, long kind, long index, char *dst)
{
    if (kind == kAssistInlet && index == 0)
        midi_assistcopy(dst, " Raw MIDI Messages");
}

// A named port (or a name that matched nothing, which parses to the first port) when the id is
// non-zero, else the port with channel offset 0.
void *midiout_create(t_atom_long id, t_atom_long, t_atom_long, long, long abbrev, long)
{
    if (!s_midiout_class)
        return nullptr;
    t_midiout *x = static_cast<t_midiout *>(object_alloc(s_midiout_class));
    if (!x)
        return nullptr;
    sysmidi_openports();
    x->m_host = midi_hostinterface(&x->m_ob);
    if (!x->m_host)
        x->m_port = id ? sysmidi_idtoport(id, 0) : sysmidi_offsettoport(0, 0);
    x->m_enabled = 1;
    x->m_abbrev = (short)(abbrev < 0 || abbrev > 26 ? 0 : abbrev);
    return x;
}

void *midiout_new(t_symbol *, long argc, t_atom *argv)
{
    return getmidiargs(midiout_create, 0, gensym("midiout"), argc, argv);
}

// ---- midiformat ------------------------------------------------------------------------------

t_noxclass *s_midiformat_class = nullptr;

// The channel nibble of channel c: (c - 1) mod 16, taken as 0..15 for every value.
t_atom_long nibble_of(t_atom_long c)
{
    return (t_atom_long)(((t_atom_ulong)c - 1u) & 15u);
}

void midiformat_setnibble(t_midiformat *x, t_atom_long nibble)
{
    x->f_poly = 0xA0 | nibble;
    x->f_note = 0x90 | nibble;
    x->f_ctl = 0xB0 | nibble;
    x->f_pgm = 0xC0 | nibble;
    x->f_touch = 0xD0 | nibble;
    x->f_bend = 0xE0 | nibble;
}

void midiformat_three(t_midiformat *x, t_atom_long status, long argc, t_atom *argv)
{
    if (argc < 2 || !argv)
        return;
    t_atom_long a = atom_number(argv), b = atom_number(argv + 1);
    outlet_int(x->f_outlet, status);
    outlet_int(x->f_outlet, a);
    outlet_int(x->f_outlet, b);
}

void midiformat_in1(t_midiformat *x, t_symbol *, short argc, t_atom *argv)
{
    midiformat_three(x, x->f_note, argc, argv);
}

void midiformat_in2(t_midiformat *x, t_symbol *, short argc, t_atom *argv)
{
    midiformat_three(x, x->f_poly, argc, argv);
}

void midiformat_in3(t_midiformat *x, t_symbol *, short argc, t_atom *argv)
{
    midiformat_three(x, x->f_ctl, argc, argv);
}

void midiformat_in4(t_midiformat *x, t_atom_long v)
{
    outlet_int(x->f_outlet, x->f_pgm);
    outlet_int(x->f_outlet, v);
}

void midiformat_in5(t_midiformat *x, t_atom_long v)
{
    outlet_int(x->f_outlet, x->f_touch);
    outlet_int(x->f_outlet, v);
}

// The least significant byte is derived from the value: 2v - 128 above 65, else 0.
void midiformat_in6(t_midiformat *x, t_atom_long v)
{
    t_atom_long lsb = v > 65 ? (t_atom_long)((t_atom_ulong)v * 2u - 128u) : 0;
    outlet_int(x->f_outlet, x->f_bend);
    outlet_int(x->f_outlet, lsb);
    outlet_int(x->f_outlet, v);
}

void midiformat_in7(t_midiformat *x, t_atom_long v)
{
    midiformat_setnibble(x, nibble_of(v));
}

// Only the seventh inlet (the channel) is cold.
void midiformat_inletinfo(t_midiformat *, void *, long index, char *t)
{
    if (t)
        *t = index == 6 ? 1 : 0;
}

void midiformat_assist(t_midiformat *, void *, long kind, long index, char *dst)
{
    static const char *const inlets[7] = {
        " Note-on or Note-off (list: Pitch, Velocity)", " Poly Key Pressure (list: Key, Value)",
        " Control Change (list: Controller Number, Value)", " Program Change", " After Touch",
        " Pitch Bend", " Set MIDI Channel"};
    if (kind == kAssistInlet) {
        if (index >= 0 && index < 7)
            midi_assistcopy(dst, inlets[index]);
    } else if (index == 0) {
        midi_assistcopy(dst, " MIDI Message Output");
    }
}

void *midiformat_new(t_atom_long channel)
{
    if (!s_midiformat_class)
        return nullptr;
    t_midiformat *x = static_cast<t_midiformat *>(object_alloc(s_midiformat_class));
    if (!x)
        return nullptr;
    x->f_outlet = intout(x);
    // Made right to left: each new record goes to the head, so "in1" ends up leftmost.
    for (short n = 7; n >= 4; --n)
        intin(x, n);
    inlet4(x, x, "list", "in3");
    inlet4(x, x, "list", "in2");
    inlet4(x, x, "list", "in1");
    midiformat_setnibble(x, channel == 0 ? 0 : nibble_of(channel));
    return x;
}

} // namespace

// ---- class initialisers ---------------------------------------------------------------------

void noteout_initclass(void)
{
    stdout_classinit<kNoteout>();
}

void polyout_initclass(void)
{
    stdout_classinit<kPolyout>();
}

void ctlout_initclass(void)
{
    stdout_classinit<kCtlout>();
}

void pgmout_initclass(void)
{
    stdout_classinit<kPgmout>();
}

void touchout_initclass(void)
{
    stdout_classinit<kTouchout>();
}

void bendout_initclass(void)
{
    stdout_classinit<kBendout>();
}

void midiout_initclass(void)
{
    if (s_midiout_class)
        return;
    t_noxclass *c = class_new("midiout", as_method(midiout_new), nullptr, sizeof(t_midiout), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(midiout_int), "int", atomtype_long, 0);
    class_addmethod(c, as_method(stdfloat), "float", atomtype_float, 0);
    class_addmethod(c, as_method(midiout_list), "list", atomtype_gimme, 0);
    class_addmethod(c, as_method(midiout_enable), "enable", atomtype_long, 0);
    class_addmethod(c, as_method(midiout_port), "port", atomtype_sym, 0);
    class_addmethod(c, as_method(midiout_anything), "anything", atomtype_gimme, 0);
    class_addmethod(c, as_method(midiout_dblclick), "dblclick", atomtype_private, 0);
    class_addmethod(c, as_method(midiout_info), "info", 0);
    class_addmethod(c, as_method(midiout_outportdeleted), "outportdeleted", atomtype_private, 0);
    class_addmethod(c, as_method(midiout_enumerate), "objectspecific_enumerate", atomtype_private, 0);
    class_addmethod(c, as_method(midiout_itemchosen), "objectspecific_itemchosen", atomtype_private, 0);
    class_addmethod(c, as_method(midiout_assist), "assist", atomtype_private, 0);
    s_midiout_class = c;
    class_register(gensym("box"), c);
}

void midiformat_initclass(void)
{
    if (s_midiformat_class)
        return;
    t_noxclass *c = class_new("midiformat", as_method(midiformat_new), nullptr, sizeof(t_midiformat),
                              nullptr, atomtype_deflong, 0);
    if (!c)
        return;
    class_setnoinlet(c);
    class_addmethod(c, as_method(midiformat_in1), "in1", atomtype_gimme, 0);
    class_addmethod(c, as_method(midiformat_in2), "in2", atomtype_gimme, 0);
    class_addmethod(c, as_method(midiformat_in3), "in3", atomtype_gimme, 0);
    class_addmethod(c, as_method(midiformat_in4), "in4", atomtype_long, 0);
    class_addmethod(c, as_method(midiformat_in5), "in5", atomtype_long, 0);
    class_addmethod(c, as_method(midiformat_in6), "in6", atomtype_long, 0);
    class_addmethod(c, as_method(midiformat_in7), "in7", atomtype_long, 0);
    class_addmethod(c, as_method(midiformat_inletinfo), "inletinfo", atomtype_private, 0);
    class_addmethod(c, as_method(midiformat_assist), "assist", atomtype_private, 0);
    s_midiformat_class = c;
    class_register(gensym("box"), c);
}
