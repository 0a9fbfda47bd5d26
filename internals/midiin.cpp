// The MIDI input objects: channel objects, byte objects, midiparse, the host-interface lookup and
// the time-code functions.
#include "internals/midiin.h"

#include <cstdint>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/bus.h"
#include "core/kernel/class.h"
#include "core/kernel/critical.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/sched/clock.h"
#include "core/sched/eventcontext.h"
#include "core/sched/scheduler.h"
#include "internals/midiargs.h"
#include "midisystem/sysmidi.h"

namespace {

// Kinds of "assist" requests.
constexpr long kAssistInlet = 1;

// Wraps a plain function as the kernel's method type through as_method, so each class_addmethod
// and class_new call below can pass the function directly.
template <class F> method M(F f)
{
    return nox_kernel_internal::as_method(f);
}

// The assist text for the one inlet, shared by the channel and byte families.
const char *const kPortInletText = " port Message Sets MIDI Input Port/Device";

// ---- buses -------------------------------------------------------------------------------------

enum { NOTEIN, POLYIN, CTLIN, PGMIN, TOUCHIN, BENDIN, CHANNEL_KINDS };
// The kind numbers index the name, bus and class arrays of their family, so the order of each enum
// must match the order of those arrays.
enum { RAW, SYSEX, REALTIME, BYTE_KINDS };

// Same order as the channel enum; each class registers under the name at its kind and hands that
// name to getmidiargs.
const char *const kChannelNames[CHANNEL_KINDS] = {"notein", "polyin", "ctlin", "pgmin", "touchin", "bendin"};
// The bus names, one per channel kind; make_channel_buses and each object's join_bus use the same
// strings, so an object joins the bus that is kept alive here.
const char *const kChannelBuses[CHANNEL_KINDS] = {"##stdin_notein##", "##stdin_polyin##", "##stdin_ctlin##",
                                                  "##stdin_pgmin##",  "##stdin_touchin##", "##stdin_bendin##"};
const char *const kByteNames[BYTE_KINDS] = {"midiin", "sysexin", "rtin"};
const char *const kByteBuses[BYTE_KINDS] = {"##midiin_midiin##", "##midiin_sysexin##", "##midiin_rtin##"};

// Set by the class initialisers; the kind of an object is found by comparing its class with these
// entries, and a null entry makes creation of that kind return null.
t_noxclass *s_channelclass[CHANNEL_KINDS];
t_noxclass *s_byteclass[BYTE_KINDS];
t_noxclass *s_midiparse_class;
t_noxclass *s_tcin_class;

// The buses made at the first registration of a class of each family; the references are kept
// for the life of the process so that the dispatch always finds them.
t_through *s_channelbus[CHANNEL_KINDS];
// The process-wide references to the byte buses, filled by make_byte_buses at the first byte-class
// registration.
t_through *s_bytebus[BYTE_KINDS];
// Guards against making the buses twice: every channel_classinit calls make_channel_buses, but
// only the first call creates anything.
bool s_channelbuses_made;
bool s_bytebuses_made;

// Creates the six channel buses once per process; the flag is set before the loop, so repeated
// class initialisers skip it even if the class itself is not yet registered.
void make_channel_buses()
{
    if (s_channelbuses_made)
        return;
    s_channelbuses_made = true;
    for (int k = 0; k < CHANNEL_KINDS; k++)
        s_channelbus[k] = through_new(gensym(kChannelBuses[k]));
}

// Same as make_channel_buses for the three byte buses.
void make_byte_buses()
{
    if (s_bytebuses_made)
        return;
    s_bytebuses_made = true;
    for (int k = 0; k < BYTE_KINDS; k++)
        s_bytebus[k] = through_new(gensym(kByteBuses[k]));
}

// Joins the named bus with the scheduler that serves the object; the scheduler is kept so that
// the object leaves the same peer it joined even if its scheduler changes meanwhile.
void join_bus(t_object *x, const char *name, t_through **bus, t_scheduler **sched)
{
    *bus = through_new(gensym(name));
    *sched = scheduler_fromobject(x);
    // If the bus could not be made, the object joins nothing, and leave_bus later sees the null
    // bus and does nothing.
    if (*bus)
        through_add(*bus, *sched, x);
}

// Undoes join_bus: removes the object with the scheduler saved at join time, then drops the
// object's own reference to the bus and nulls it so a second call does nothing.
void leave_bus(t_object *x, t_through **bus, t_scheduler *sched)
{
    if (!*bus)
        return;
    // The peer is removed before the reference is dropped, so the bus is still valid while the
    // object leaves it.
    through_rm(*bus, sched, x);
    through_detach(*bus);
    *bus = nullptr;
}

// The event context of a bus message, open while the object's outlets fire. A context that could
// not be opened (no memory) is not closed: closing would end the caller's context instead.
class MidiContext
{
  public:
    // Opens a MIDI-class event context tied to the object; it stays open for the lifetime of this
    // value on the stack.
    explicit MidiContext(void *x) : m_context(eventcontext_begin(EVENTCONTEXT_CLASS_MIDI, 0, 0, x)) {}
    // Ends the context only if begin returned one, pairing each successful begin with exactly one
    // end.
    ~MidiContext()
    {
        if (m_context)
            eventcontext_end();
    }
    // Copying is deleted so that one begin can never be matched by two ends.
    MidiContext(const MidiContext &) = delete;
    MidiContext &operator=(const MidiContext &) = delete;

  private:
    t_eventcontext *m_context;
};

// Sends an int only to an outlet that exists; the second and channel outlets of the channel
// objects and the lock outlet of tcin can be null.
void out_int(void *outlet, t_atom_long v)
{
    if (outlet)
        outlet_int(outlet, v);
}

// ---- channel objects ---------------------------------------------------------------------------

int channel_kind(t_stdin *x)
{
    // Linear search of the six registered channel classes by pointer; returns -1 for an object of
    // any other class, which makes the kind-dependent branches below fall through.
    t_noxclass *c = object_class(x);
    for (int k = 0; k < CHANNEL_KINDS; k++)
        if (s_channelclass[k] && s_channelclass[k] == c)
            return k;
    return -1;
}

t_stdin *stdin_alloc(int kind)
{
    // A kind whose class was never registered (or failed to register) yields null, and the
    // creators pass that null on.
    if (!s_channelclass[kind])
        return nullptr;
    return static_cast<t_stdin *>(object_alloc(s_channelclass[kind]));
}

// Fills a freshly allocated channel object: picks its port, maps its channel, creates its outlets
// and joins its kind's bus. The channel is validated and mapped only for a found port without a
// host interface; otherwise it is stored as given.
t_stdin *stdin_new(t_stdin *x, int kind, t_atom_long portid, t_atom_long channel, long abbrev, long found,
                   bool second)
{
    // Port lookups below need the system port list to be open.
    sysmidi_openports();
    x->s_port = nullptr;
    x->s_hostinterface = midi_hostinterface(&x->s_ob);
    long inchans = sysmidi_inchans();
    if (!x->s_hostinterface && found) {
        // The port is looked up by id only when the arguments found one; with a host interface the
        // port is asked for later, on the first message in stdin_accept.
        x->s_port = sysmidi_idtoport(portid, 1);
        // A channel outside 1..input channels becomes 0, which means no fixed channel and a
        // channel outlet.
        if (channel <= 0 || channel > inchans)
            channel = 0;
        else
            channel = ((channel - 1) % 16) + (x->s_port ? x->s_port->offset : 0) + 1;
    }
    x->s_enabled = 1;
    x->s_fixedchannel = channel;
    // -1 lets every controller or key number through; numbered_create overrides it after this
    // returns.
    x->s_match = -1;
    // Outlets from right to left.
    if (!(channel >= 1 && channel <= inchans))
        x->s_chanout = intout(x);
    if (second)
        x->s_secondout = intout(x);
    x->s_valueout = intout(x);
    x->s_abbrev = static_cast<char>(abbrev);
    // Cleared here and set to 1 by numbered_create after this call, so only ctlin and polyin show
    // the number in the middle outlet.
    x->s_numberinmiddle = 0;
    // Joining the bus last means no bus message can reach the object before its outlets and filter
    // fields are set.
    join_bus(&x->s_ob, kChannelBuses[kind], &x->s_bus, &x->s_sched);
    return x;
}

// notein always has the middle velocity outlet; the second number and the count are ignored.
void *notein_create(t_atom_long portid, t_atom_long first, t_atom_long, long, long abbrev, long found)
{
    t_stdin *x = stdin_alloc(NOTEIN);
    return x ? stdin_new(x, NOTEIN, portid, first, abbrev, found, true) : nullptr;
}

// The creator for the classes with only a value outlet and an optional channel outlet.
void *single_create(int kind, t_atom_long portid, t_atom_long first, long abbrev, long found)
{
    t_stdin *x = stdin_alloc(kind);
    return x ? stdin_new(x, kind, portid, first, abbrev, found, false) : nullptr;
}

void *pgmin_create(t_atom_long portid, t_atom_long first, t_atom_long, long, long abbrev, long found)
{
    return single_create(PGMIN, portid, first, abbrev, found);
}

void *touchin_create(t_atom_long portid, t_atom_long first, t_atom_long, long, long abbrev, long found)
{
    return single_create(TOUCHIN, portid, first, abbrev, found);
}

void *bendin_create(t_atom_long portid, t_atom_long first, t_atom_long, long, long abbrev, long found)
{
    return single_create(BENDIN, portid, first, abbrev, found);
}

// ctlin and polyin: the first number picks the controller or key (128 stands for 0), the second
// is the channel.
void *numbered_create(int kind, t_atom_long portid, t_atom_long first, t_atom_long second, long count,
                      long abbrev, long found)
{
    // Allocated before argument checks, so an unregistered class returns null without touching the
    // arguments.
    t_stdin *x = stdin_alloc(kind);
    if (!x)
        return nullptr;
    t_atom_long match = -1;
    bool middle = true;
    // With a first number given, 128 selects number 0 and 0..127 select themselves; the number
    // outlet is then left out because the number is fixed. Any other first number, or none, keeps
    // every number and adds the middle number outlet.
    if (count > 0 && first == 128) {
        match = 0;
        middle = false;
    } else if (count > 0 && first >= 0 && first < 128) {
        match = first;
        middle = false;
    }
    // The second number is passed as the channel, so stdin_new maps and validates it exactly as
    // for the single-value classes.
    stdin_new(x, kind, portid, second, abbrev, found, middle);
    // Overwrites the -1 that stdin_new stored.
    x->s_match = match;
    x->s_numberinmiddle = 1;
    return x;
}

void *ctlin_create(t_atom_long portid, t_atom_long first, t_atom_long second, long count, long abbrev,
                   long found)
{
    return numbered_create(CTLIN, portid, first, second, count, abbrev, found);
}

void *polyin_create(t_atom_long portid, t_atom_long first, t_atom_long second, long count, long abbrev,
                    long found)
{
    return numbered_create(POLYIN, portid, first, second, count, abbrev, found);
}

// Same order as the channel enum, so channel_new<K> picks the creator of its kind.
const t_midiargs_creator kChannelCreators[CHANNEL_KINDS] = {notein_create, polyin_create, ctlin_create,
                                                            pgmin_create,  touchin_create, bendin_create};

// Class creator of kind K: hands the creation arguments to getmidiargs together with the creator
// and name for K.
template <int K> void *channel_new(t_symbol *, long argc, t_atom *argv)
{
    return getmidiargs(kChannelCreators[K], 1, gensym(kChannelNames[K]), argc, argv);
}

// The free method: only the bus membership is released here.
void stdin_free(t_stdin *x)
{
    leave_bus(&x->s_ob, &x->s_bus, x->s_sched);
}

// Steps shared by "input1" and "input2" before the channel test: enabled, the host's port, the
// port filter. On return *channel is the channel within the object's port (or the global
// channel when it listens to every port); false drops the message.
bool stdin_accept(t_stdin *x, t_sysmidiport *from, t_atom_long *channel, t_sysmidiport **mine)
{
    // A disabled object drops the message before any outlet fires, including the channel outlet.
    if (!x->s_enabled)
        return false;
    // The host's port is asked for lazily and kept once found; while the host gives none, s_port
    // stays null and the object hears every port.
    if (x->s_hostinterface && !x->s_port)
        x->s_port = midi_hostport(x->s_hostinterface, gensym("midiinport"));
    t_sysmidiport *port = x->s_port;
    if (port) {
        // With a port, only its messages pass, and the channel is made relative to the port by
        // subtracting its offset; without a port the global channel is kept.
        if (from != port)
            return false;
        *channel -= port->offset;
    }
    *mine = port;
    return true;
}

// The channel step: with a channel outlet the channel goes out first; with a fixed channel only
// its messages pass.
bool stdin_channel(t_stdin *x, t_sysmidiport *mine, t_atom_long channel)
{
    // Channel is sent before any value outlet, following the right-to-left outlet order, and every
    // channel passes.
    if (x->s_chanout) {
        outlet_int(x->s_chanout, channel);
        return true;
    }
    t_atom_long c = x->s_fixedchannel;
    // Without a channel outlet, c lies in 1..input channels; with a port it is reduced to 1..16,
    // since the incoming channel was already made relative to that port.
    if (mine)
        return channel == ((c - 1) % 16) + 1;
    return channel == c;
}

void stdin_input1(t_stdin *x, t_sysmidiport *from, t_atom_long value, t_atom_long channel)
{
    t_sysmidiport *mine = nullptr;
    if (!stdin_accept(x, from, &channel, &mine) || !stdin_channel(x, mine, channel))
        return;
    // Program numbers are shown one higher than received, so program 0 on the wire comes out as 1.
    out_int(x->s_valueout, channel_kind(x) == PGMIN ? value + 1 : value);
}

void stdin_input2(t_stdin *x, t_sysmidiport *from, t_atom_long first, t_atom_long second,
                  t_atom_long channel)
{
    t_sysmidiport *mine = nullptr;
    if (!stdin_accept(x, from, &channel, &mine))
        return;
    t_atom_long match = x->s_match;
    // The number filter runs before the channel step, so a non-matching controller or key sends
    // nothing, not even its channel.
    if (match >= 0 && first != match)
        return;
    if (!stdin_channel(x, mine, channel))
        return;
    // With a fixed number, only the value goes out; the object has no middle outlet for the
    // number.
    if (match >= 0) {
        out_int(x->s_valueout, second);
    } else if (x->s_numberinmiddle) {
        out_int(x->s_secondout, first);
        out_int(x->s_valueout, second);
    } else {
        out_int(x->s_secondout, second);
        out_int(x->s_valueout, first);
    }
}

// A bus message: (port, value, channel) or (port, first, second, channel).
void stdin_input(t_stdin *x, t_symbol *, long argc, t_atom *argv)
{
    // Messages with fewer than three atoms are ignored; the first atom always carries the source
    // port.
    if (argc < 3 || !argv)
        return;
    int kind = channel_kind(x);
    // The event context is opened before any outlet fires and closed when this function returns.
    MidiContext context(x);
    auto *from = static_cast<t_sysmidiport *>(atom_getobj(argv));
    // Exactly three atoms is a one-value message; four or more carry two values, used only by the
    // three classes that have input2, while a longer message to another class is dropped.
    if (argc == 3)
        stdin_input1(x, from, atom_getlong(argv + 1), atom_getlong(argv + 2));
    else if (kind == NOTEIN || kind == POLYIN || kind == CTLIN) // the classes with "input2"
        stdin_input2(x, from, atom_getlong(argv + 1), atom_getlong(argv + 2), atom_getlong(argv + 3));
}

void stdin_enable(t_stdin *x, t_atom_long on)
{
    // Any nonzero number enables; 0 disables.
    x->s_enabled = on != 0;
}

// Replaces the number filter; a negative value lets every number through, and unlike creation, 128
// is not mapped to 0.
void stdin_set(t_stdin *x, t_atom_long match)
{
    x->s_match = match;
}

// Chooses the port named by the symbol (a port name or a letter); a name that matches nothing
// changes nothing.
bool choose_named_port(t_symbol *name, t_sysmidiport **port, char *abbrevfield)
{
    // Only on success are the port and the abbreviation field written, so a failed lookup leaves
    // both as they were.
    long abbrev = 0;
    t_sysmidiport *p = midi_namedport(name, 1, &abbrev);
    if (!p)
        return false;
    *port = p;
    *abbrevfield = static_cast<char>(abbrev);
    return true;
}

// Objects running under a host interface ignore port changes; their port comes from the host.
void stdin_port(t_stdin *x, t_symbol *name)
{
    if (x->s_hostinterface)
        return;
    choose_named_port(name, &x->s_port, &x->s_abbrev);
}

// Any unrecognised message selector is treated as a port name.
void stdin_anything(t_stdin *x, t_symbol *s, long, t_atom *)
{
    stdin_port(x, s);
}

// Opens the system input dialog starting from the current port; the chosen port, which may be null
// for all devices, replaces it only when the dialog reports a choice.
void stdin_dblclick(t_stdin *x)
{
    if (x->s_hostinterface)
        return;
    t_sysmidiport *port = x->s_port;
    if (sysmidi_inputdialog(object_classname(x), 0, &port))
        x->s_port = port;
}

// The context-menu items (the caller owns the array); null, with nothing set, when there is no
// input port.
t_symbol **stdin_enumerate(t_stdin *x, long *count, t_symbol ***items)
{
    // Without output pointers, nothing is listed and null is returned.
    if (!count || !items)
        return nullptr;
    // Lists the input ports with the current one marked; the returned array and count come from
    // sysmidi_listportitems.
    return sysmidi_listportitems(0, x->s_port, 1, count, items);
}

// Items: 0 "-", 1 "All Devices by Channel", 2 "-", then the ports from item 3.
void stdin_itemchosen(t_stdin *x, long item)
{
    // Item 1 clears the port, so the object listens to every port with global channels.
    if (item == 1) {
        x->s_port = nullptr;
        return;
    }
    // Items from 3 map to ports; the separators and an out-of-range item give null, which leaves
    // the port unchanged.
    t_sysmidiport *p = midi_itemport(item, 3, 1);
    if (p)
        x->s_port = p;
}

// Reacts only to the deletion of its own port; the pointer is cleared first so the object never
// keeps a deleted port.
void stdin_inportdeleted(t_stdin *x, t_sysmidiport *port)
{
    if (!port || port != x->s_port)
        return;
    x->s_port = nullptr;
    // A host-interface object asks the host again on its next message, in stdin_accept.
    if (x->s_hostinterface)
        return;
    // Other objects look for a port with the same abbreviation; a null result leaves them
    // listening to every port.
    x->s_port = midi_replacementport(x->s_abbrev, 1);
}

// Inlet requests get the port text; outlet requests are answered by index from the left, per kind.
void stdin_assist(t_stdin *x, void *, long message, long index, char *text)
{
    if (message == kAssistInlet) {
        midi_assistcopy(text, kPortInletText);
        return;
    }
    int kind = channel_kind(x);
    const char *s = "";
    switch (kind) {
    case NOTEIN:
        // notein outlets from the left: pitch, velocity, then channel when present.
        s = index == 0 ? " Pitch" : index == 1 ? " Velocity" : index == 2 ? " MIDI Channel" : "";
        break;
    case POLYIN:
    case CTLIN: {
        const char *value = kind == POLYIN ? " Key Pressure" : " Controller Value";
        const char *number = kind == POLYIN ? " Key Number" : " Controller Number";
        if (index == 0)
            s = value;
        else if (index == 1)
            s = (x->s_chanout && !x->s_secondout) ? " MIDI Channel" : number;
        else if (index == 2)
            s = " MIDI Channel";
        break;
    }
    case PGMIN:
        s = index == 0 ? " Program Change" : index == 1 ? " MIDI Channel" : "";
        break;
    case TOUCHIN:
        s = index == 0 ? " After Touch" : index == 1 ? " MIDI Channel" : "";
        break;
    case BENDIN:
        s = index == 0 ? " Pitch Bend Amount" : index == 1 ? " MIDI Channel" : "";
        break;
    default:
        break;
    }
    // An unknown kind or index copies an empty string.
    midi_assistcopy(text, s);
}

// The methods common to the channel classes; input2 is bound only for classes whose messages carry
// two values.
void stdin_addmethods(t_noxclass *c, bool withinput2)
{
    // enable, port and anything are public messages; the private ones are called by the bus, the
    // editor and the MIDI system.
    class_addmethod(c, M(stdin_enable), "enable", atomtype_long, 0);
    class_addmethod(c, M(stdin_port), "port", atomtype_sym, 0);
    class_addmethod(c, M(stdin_anything), "anything", atomtype_gimme, 0);
    class_addmethod(c, M(stdin_dblclick), "dblclick", atomtype_private, 0);
    class_addmethod(c, M(stdin_input), "input", atomtype_gimme, 0);
    class_addmethod(c, M(stdin_input1), "input1", atomtype_private, 0);
    if (withinput2)
        class_addmethod(c, M(stdin_input2), "input2", atomtype_private, 0);
    class_addmethod(c, M(stdin_inportdeleted), "inportdeleted", atomtype_private, 0);
    class_addmethod(c, M(stdinletinfo), "inletinfo", atomtype_private, 0);
    class_addmethod(c, M(stdin_enumerate), "objectspecific_enumerate", atomtype_private, 0);
    class_addmethod(c, M(stdin_itemchosen), "objectspecific_itemchosen", atomtype_private, 0);
    class_addmethod(c, M(stdin_assist), "assist", atomtype_private, 0);
}

// Makes the buses first, so even a repeated call for an already registered class guarantees they
// exist.
template <int K> void channel_classinit()
{
    make_channel_buses();
    if (s_channelclass[K])
        return;
    t_noxclass *c = class_new(kChannelNames[K], M(channel_new<K>), M(stdin_free), sizeof(t_stdin), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    // Only the two-value kinds get input2, matching the test in stdin_input.
    stdin_addmethods(c, K == NOTEIN || K == POLYIN || K == CTLIN);
    // Only ctlin can change its controller filter after creation.
    if (K == CTLIN)
        class_addmethod(c, M(stdin_set), "set", atomtype_long, 0);
    s_channelclass[K] = c; // before registering: a class found by name must make objects
    class_register(gensym("box"), c);
}

// ---- byte objects ------------------------------------------------------------------------------

int byte_kind(t_midiin *x)
{
    t_noxclass *c = object_class(x);
    for (int k = 0; k < BYTE_KINDS; k++)
        if (s_byteclass[k] && s_byteclass[k] == c)
            return k;
    return -1;
}

// Chooses the port once, with the host's port first, then the port found by the arguments, else
// the port whose channel offset is 16 times the number; a port already set is kept.
t_midiin *midiin_setup(t_midiin *x, int kind, t_atom_long portid, t_atom_long number, long abbrev, long found)
{
    sysmidi_openports();
    if (!x->m_port) {
        if (x->m_hostinterface) {
            x->m_port = midi_hostport(x->m_hostinterface, gensym("midiinport"));
        } else if (found) {
            x->m_port = sysmidi_idtoport(portid, 1);
            // m_bynumber records which path chose the port; a port chosen by name later resets it
            // to 0.
            x->m_bynumber = 0;
        } else {
            // Channel offsets are never negative nor above 32,767, so other numbers name no port
            // (and 16 x number cannot overflow).
            x->m_port = (number >= 0 && number <= 32767 / 16) ? sysmidi_offsettoport(16 * number, 1) : nullptr;
            x->m_bynumber = 1;
        }
    }
    x->m_enabled = 1;
    x->m_portnumber = static_cast<short>(number);
    // One int outlet; every received byte goes out of it.
    x->m_out = intout(x);
    x->m_abbrev = static_cast<char>(abbrev);
    // As with the channel objects, the bus is joined last, after the port and outlet are ready.
    join_bus(&x->m_ob, kByteBuses[kind], &x->m_bus, &x->m_sched);
    return x;
}

template <int K>
void *byte_create(t_atom_long portid, t_atom_long first, t_atom_long, long, long abbrev, long found)
{
    // A byte class that was never registered makes no object.
    if (!s_byteclass[K])
        return nullptr;
    t_midiin *x;
    if (K == RAW) {
        // midiin is made inside the global region and looks for the host's interface.
        critical_enter(nullptr);
        x = static_cast<t_midiin *>(object_alloc(s_byteclass[K]));
        if (x)
            x->m_hostinterface = midi_hostinterface(&x->m_ob);
        critical_exit(nullptr);
    } else {
        x = static_cast<t_midiin *>(object_alloc(s_byteclass[K]));
    }
    // The number argument is passed on as the port number for midiin_setup.
    return x ? midiin_setup(x, K, portid, first, abbrev, found) : nullptr;
}

// Class creator of byte kind K: hands the creation arguments to getmidiargs with the creator and
// name for K.
template <int K> void *byte_new(t_symbol *, long argc, t_atom *argv)
{
    return getmidiargs(byte_create<K>, 1, gensym(kByteNames[K]), argc, argv);
}

// The free method: leaves the bus with the scheduler saved when it was joined.
void midiin_free(t_midiin *x)
{
    leave_bus(&x->m_ob, &x->m_bus, x->m_sched);
}

// A bus message: (port, a block of bytes, count).
void midiin_input(t_midiin *x, t_symbol *, long argc, t_atom *argv)
{
    // The event context opens only for well-formed messages of at least three atoms; disabled
    // objects still open it but send nothing.
    if (argc < 3 || !argv)
        return;
    MidiContext context(x);
    if (x->m_enabled) {
        // As in stdin_accept, the host's port is asked for lazily until one is found.
        if (x->m_hostinterface && !x->m_port)
            x->m_port = midi_hostport(x->m_hostinterface, gensym("midiinport"));
        auto *from = static_cast<t_sysmidiport *>(atom_getobj(argv));
        auto *bytes = static_cast<unsigned char *>(atom_getobj(argv + 1));
        // The count is read as a 16-bit signed number; zero or a negative count sends nothing.
        auto count = static_cast<int16_t>(atom_getlong(argv + 2));
        // Only messages from the object's own port pass; a null port matches no message, since a
        // null source is refused too.
        if (from && from == x->m_port && bytes && count != 0) {
            void *out = x->m_out;
            // Each byte goes out separately as an int, in the order received.
            for (int16_t i = 0; i < count; i++)
                outlet_int(out, bytes[i]);
        }
    }
}

// The plain-value form of a bus message.
void midiin_input1(t_midiin *x, t_sysmidiport *from, unsigned char *bytes, t_atom_long count)
{
    // Repacks the plain arguments as a three-atom bus message so both entry points share one
    // filter and output path.
    t_atom av[3];
    atom_setobj(av, from);
    atom_setobj(av + 1, bytes);
    atom_setlong(av + 2, count);
    midiin_input(x, nullptr, 3, av);
}

void midiin_enable(t_midiin *x, t_atom_long on)
{
    // Any nonzero number enables; 0 disables.
    x->m_enabled = on != 0;
}

// Host-interface objects ignore port names; a name that matches a port also clears m_bynumber.
void midiin_port(t_midiin *x, t_symbol *name)
{
    if (x->m_hostinterface)
        return;
    if (choose_named_port(name, &x->m_port, &x->m_abbrev))
        x->m_bynumber = 0;
}

void midiin_anything(t_midiin *x, t_symbol *s, long, t_atom *)
{
    midiin_port(x, s);
}

// Unlike the channel objects, a null choice from the dialog is ignored, so the byte objects always
// keep a specific port.
void midiin_dblclick(t_midiin *x)
{
    if (x->m_hostinterface)
        return;
    t_sysmidiport *port = x->m_port;
    if (sysmidi_inputdialog(object_classname(x), 1, &port) && port)
        x->m_port = port;
}

// Host-interface objects offer no port menu; others get the input ports with the current one
// marked.
t_symbol **midiin_enumerate(t_midiin *x, long *count, t_symbol ***items)
{
    if (!count || !items || x->m_hostinterface)
        return nullptr;
    return sysmidi_listportitems(1, x->m_port, 1, count, items);
}

// Items: 0 "-", then the ports from item 1.
void midiin_itemchosen(t_midiin *x, long item)
{
    if (x->m_hostinterface)
        return;
    t_sysmidiport *p = midi_itemport(item, 1, 1);
    if (p)
        x->m_port = p;
}

// Same deletion rule as the channel objects; a null replacement leaves the object receiving
// nothing until a port is chosen.
void midiin_inportdeleted(t_midiin *x, t_sysmidiport *port)
{
    if (!port || port != x->m_port)
        return;
    x->m_port = nullptr;
    if (x->m_hostinterface)
        return;
    x->m_port = midi_replacementport(x->m_abbrev, 1);
}

// The one outlet's text depends on the kind; an unknown kind or an index other than 0 gets an
// empty string.
void midiin_assist(t_midiin *x, void *, long message, long index, char *text)
{
    if (message == kAssistInlet) {
        midi_assistcopy(text, kPortInletText);
        return;
    }
    static const char *const outlets[BYTE_KINDS] = {" Raw MIDI Messages", " System-Exclusive Messages",
                                                    " Incoming MIDI Clock Messages"};
    int kind = byte_kind(x);
    midi_assistcopy(text, (index == 0 && kind >= 0) ? outlets[kind] : "");
}

// The methods of the byte classes; unlike the channel classes, there is no input2 or inletinfo.
void midiin_addmethods(t_noxclass *c)
{
    class_addmethod(c, M(midiin_enable), "enable", atomtype_long, 0);
    class_addmethod(c, M(midiin_port), "port", atomtype_sym, 0);
    class_addmethod(c, M(midiin_anything), "anything", atomtype_gimme, 0);
    class_addmethod(c, M(midiin_dblclick), "dblclick", atomtype_private, 0);
    class_addmethod(c, M(midiin_input), "input", atomtype_gimme, 0);
    class_addmethod(c, M(midiin_input1), "input1", atomtype_private, 0);
    class_addmethod(c, M(midiin_inportdeleted), "inportdeleted", atomtype_private, 0);
    class_addmethod(c, M(midiin_enumerate), "objectspecific_enumerate", atomtype_private, 0);
    class_addmethod(c, M(midiin_itemchosen), "objectspecific_itemchosen", atomtype_private, 0);
    class_addmethod(c, M(midiin_assist), "assist", atomtype_private, 0);
}

// Makes the byte buses first, then registers class K once; the class pointer is stored before
// registration, as for the channel classes.
template <int K> void byte_classinit()
{
    make_byte_buses();
    if (s_byteclass[K])
        return;
    t_noxclass *c = class_new(kByteNames[K], M(byte_new<K>), M(midiin_free), sizeof(t_midiin), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    midiin_addmethods(c);
    s_byteclass[K] = c;
    class_register(gensym("box"), c);
}

// ---- midiparse ---------------------------------------------------------------------------------

void *midiparse_new(t_symbol *, long, t_atom *)
{
    // Outlets are made from the highest index down, so index 0 (notes) is the leftmost; indices 0
    // to 2 carry two-number lists, the rest ints.
    if (!s_midiparse_class)
        return nullptr;
    auto *x = static_cast<t_midiparse *>(object_alloc(s_midiparse_class));
    if (!x)
        return nullptr;
    // Outlets from right to left.
    for (int k = MIDIPARSE_OUTLETS - 1; k >= 0; k--)
        x->p_out[k] = k <= MIDIPARSE_CONTROL ? listout(x) : intout(x);
    // -1 in both fields means no status seen and no data byte waiting, so data bytes are ignored
    // until a status byte arrives.
    x->p_status = -1;
    x->p_pending = -1;
    return x;
}

// Sends the two numbers as one list on the chosen outlet.
void midiparse_list(t_midiparse *x, int outlet, t_atom_long a, t_atom_long b)
{
    t_atom av[2];
    atom_setlong(av, a);
    atom_setlong(av + 1, b);
    outlet_list(x->p_out[outlet], nullptr, 2, av);
}

// Decodes one byte at a time using the stored status, so running status works: after 0x91, the
// pairs 60 100 and 60 0 each produce channel 2 and a note list.
void midiparse_int(t_midiparse *x, t_atom_long b)
{
    // A status byte only replaces the stored status; no output happens until its data bytes
    // arrive.
    if (b >= 128) {
        x->p_status = b & 0xFF;
        return;
    }
    t_atom_long v = b & 0x7F;
    t_atom_long status = x->p_status;
    if (status < 0)
        return;
    // The low nibble gives the channel, shown as 1..16.
    t_atom_long channel = (status & 15) + 1;
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0: {
        // Two-byte channel messages hold the first data byte until the second arrives.
        if (x->p_pending < 0) {
            x->p_pending = v;
            return;
        }
        t_atom_long first = x->p_pending;
        // The channel goes out before the list, following the right-to-left outlet order.
        outlet_int(x->p_out[MIDIPARSE_CHANNEL], channel);
        int outlet = (status & 0xF0) == 0xA0 ? MIDIPARSE_POLY
                     : (status & 0xF0) == 0xB0 ? MIDIPARSE_CONTROL
                                               : MIDIPARSE_NOTE;
        x->p_pending = -1;
        // A note-off (0x80) always reports velocity 0, so both note-off and note-on with velocity
        // 0 look the same at the outlet.
        midiparse_list(x, outlet, first, (status & 0xF0) == 0x80 ? 0 : v);
        break;
    }
    // One-byte messages go out at once: the channel, then the program or pressure value.
    case 0xC0:
        outlet_int(x->p_out[MIDIPARSE_CHANNEL], channel);
        outlet_int(x->p_out[MIDIPARSE_PROGRAM], v);
        break;
    case 0xD0:
        outlet_int(x->p_out[MIDIPARSE_CHANNEL], channel);
        outlet_int(x->p_out[MIDIPARSE_TOUCH], v);
        break;
    // For pitch bend, only the most significant byte is sent: the bytes 0xE0 0x00 0x40 give
    // channel 1 and bend 64, in the range 0..127.
    case 0xE0:
        if (x->p_pending < 0) {
            x->p_pending = 1; // the least significant byte is dropped
            return;
        }
        x->p_pending = -1;
        outlet_int(x->p_out[MIDIPARSE_CHANNEL], channel);
        outlet_int(x->p_out[MIDIPARSE_BEND], v);
        break;
    // Status bytes from 0xF0 up produce nothing; their data bytes are ignored too while such a
    // status is stored.
    default: // system messages
        break;
    }
}

// Resets the parser to its start state, dropping any stored status and waiting data byte.
void midiparse_bang(t_midiparse *x)
{
    x->p_status = -1;
    x->p_pending = -1;
}

void midiparse_assist(t_midiparse *, void *, long message, long index, char *text)
{
    static const char *const outlets[MIDIPARSE_OUTLETS] = {
        "Note-on and Note-off (list: Pitch, Velocity)",
        "Poly Key Pressure (list: Key, Value)",
        "Control Change (list: Controller Number, Value)",
        "Program Change",
        "Aftertouch",
        "Pitch Bend",
        "MIDI Channel"};
    // The inlet is described separately; outlets are looked up by index, out of range ones get an
    // empty string.
    if (message == kAssistInlet)
        midi_assistcopy(text, " MIDI Message Input");
    else
        midi_assistcopy(text, (index >= 0 && index < MIDIPARSE_OUTLETS) ? outlets[index] : "");
}

// ---- time code ---------------------------------------------------------------------------------

void tcin_free(t_tcin *x)
{
    // The watchdog clock is freed only if one was made.
    if (x->t_clock)
        clock_free(x->t_clock);
}

} // namespace

// ---- exported ------------------------------------------------------------------------------------

extern "C" {

// Each initialiser registers its class at most once; the class-specific guard lives in
// channel_classinit and byte_classinit.
void notein_initclass(void) { channel_classinit<NOTEIN>(); }
void polyin_initclass(void) { channel_classinit<POLYIN>(); }
void ctlin_initclass(void) { channel_classinit<CTLIN>(); }
void pgmin_initclass(void) { channel_classinit<PGMIN>(); }
void touchin_initclass(void) { channel_classinit<TOUCHIN>(); }
void bendin_initclass(void) { channel_classinit<BENDIN>(); }
void midiin_initclass(void) { byte_classinit<RAW>(); }
void sysexin_initclass(void) { byte_classinit<SYSEX>(); }
void rtin_initclass(void) { byte_classinit<REALTIME>(); }

// Registers midiparse once; unlike the MIDI port classes, it joins no bus and has no free method,
// and its input comes only from its inlet.
void midiparse_initclass(void)
{
    if (s_midiparse_class)
        return;
    t_noxclass *c = class_new("midiparse", M(midiparse_new), nullptr, sizeof(t_midiparse), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, M(midiparse_int), "int", atomtype_long, 0);
    class_addmethod(c, M(stdfloat), "float", atomtype_float, 0);
    class_addmethod(c, M(midiparse_bang), "bang", 0);
    class_addmethod(c, M(midiparse_assist), "assist", atomtype_private, 0);
    s_midiparse_class = c;
    class_register(gensym("box"), c);
}

void stdin_clearport(t_stdin *x)
{
    // Null-safe; host-interface objects keep their port, because it belongs to the host.
    if (x && !x->s_hostinterface)
        x->s_port = nullptr;
}

void stdin_nothing(t_stdin *) {}

// Walks from the object to its patcher under "#P", then to the patcher's "##pluginterface##"
// entry; object_obex_lookup returns nonzero on failure, and any failure or a plugcontext other
// than 1 gives null.
t_object *midi_hostinterface(t_object *x)
{
    if (!x)
        return nullptr;
    t_object *patcher = nullptr;
    if (object_obex_lookup(x, gensym("#P"), &patcher) != 0 || !patcher)
        return nullptr;
    t_object *iface = nullptr;
    if (object_obex_lookup(patcher, gensym("##pluginterface##"), &iface) != 0 || !iface)
        return nullptr;
    return object_attr_getlong(iface, gensym("plugcontext")) == 1 ? iface : nullptr;
}

t_sysmidiport *midi_hostport(t_object *hostinterface, t_symbol *message)
{
    // plugcontext is checked again on each call, so an interface that stopped being in plug
    // context gives no port even if it was found earlier.
    if (!hostinterface || object_attr_getlong(hostinterface, gensym("plugcontext")) != 1)
        return nullptr;
    // The interface answers the message with the port, which is returned as is.
    return static_cast<t_sysmidiport *>(object_method(hostinterface, message));
}

t_atom_long tcin_bits(const t_atom_long q[8], t_atom_long f)
{
    // A null nibble array gives 0.
    if (!q)
        return 0;
    // Unsigned arithmetic: a frame rate too large for the result wraps instead of overflowing.
    auto pair = [q](int low, t_atom_ulong mask) {
        return ((static_cast<t_atom_ulong>(q[low + 1]) << 4) | static_cast<t_atom_ulong>(q[low])) & mask;
    };
    t_atom_ulong frames = pair(0, 0x1F);
    t_atom_ulong seconds = pair(2, 0x3F);
    t_atom_ulong minutes = pair(4, 0x3F);
    t_atom_ulong hours = pair(6, 0x1F);
    // Counts whole frames since zero and multiplies by 80 bits per frame: at 1:00:02, frame 5 and
    // 25 frames per second, ((60 + 0) * 60 + 2) * 25 + 5 = 90055 frames, times 80 gives 7,204,400.
    t_atom_ulong bits = ((((hours * 60 + minutes) * 60 + seconds) * static_cast<t_atom_ulong>(f)) + frames) * 80;
    return static_cast<t_atom_long>(bits);
}

void tcin_unlock(t_tcin *x)
{
    if (!x)
        return;
    // Clears all eight nibbles, so a new lock has to collect a full set again.
    for (t_atom_long &q : x->t_nibbles)
        q = 0;
    x->t_lastframe = -1;
    x->t_lastbits = -1;
    // Reports the loss of the lock, then stops the watchdog so it does not fire again.
    out_int(x->t_lockout, 0);
    if (x->t_clock)
        clock_unset(x->t_clock);
}

// These setters only store the value; within the functions shown, nothing reads the offset or
// resolution.
void tcin_offset(t_tcin *x, t_atom_long offset) { x->t_offset = offset; }
void tcin_resolution(t_tcin *x, t_atom_long resolution) { x->t_resolution = resolution; }
void tcin_enable(t_tcin *x, t_atom_long on) { x->t_enabled = on != 0; }

void tcin_assist(t_tcin *, void *, long message, long, char *text)
{
    // Inlet requests get the time-code text; every outlet request gets the lock-flag text,
    // whatever the index.
    midi_assistcopy(text, message == kAssistInlet ? " Time Code (Bits Format)" : " Time Code Lock Flag");
}

void *xtcin_new(t_symbol *, long, t_atom *)
{
    // Returns null for every call, so no time-code object is made.
    return nullptr;
}

// The class definition of the time-code object. Start-up does not call it, so no class of that
// name is registered; it is kept with the functions above.
void c_tcin(void)
{
    // The pointer guards against building the class twice; class_register is never called, so the
    // class cannot be found by name.
    if (s_tcin_class)
        return;
    t_noxclass *c = class_new("tcin", M(xtcin_new), M(tcin_free), sizeof(t_tcin), nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, M(tcin_offset), "offset", atomtype_long, 0);
    class_addmethod(c, M(tcin_resolution), "resolution", atomtype_long, 0);
    class_addmethod(c, M(tcin_enable), "enable", atomtype_long, 0);
    class_addmethod(c, M(tcin_assist), "assist", atomtype_private, 0);
    s_tcin_class = c;
}

} // extern "C"
