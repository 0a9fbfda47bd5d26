// The fall-back MIDI driver: class "coremidi" (name space "nobox") over the ALSA sequencer.
//
// The driver opens one sequencer client "Nox" with two ports of its own: "Nox In", which other
// clients connect to in order to play into Nox (the MIDI system's input port), and "Nox Out",
// which other clients connect to in order to hear Nox (the output port). Connections are made
// with the sequencer's own tools. Incoming events are turned into MIDI bytes on a thread of the
// driver and handed to the ring unstamped, system-exclusive data in pieces the ring accepts;
// outgoing bytes go through the sequencer's MIDI encoder, so that single bytes (from midiout)
// add up to whole events.
//
// Without a sequencer (no /dev/snd/seq) the driver still counts as available, with no ports, so
// that start-up posts no error.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_internal.h"

namespace {

using nox_kernel_internal::as_method;

constexpr long kPieceBytes = SYSMIDI_RING_SLACK - 17; // most bytes of one unstamped packet

// What the driver keeps besides its object header (C++ members, made with new).
struct AlsaState {
    snd_seq_t *seq = nullptr;
    int inport = -1;  // our sequencer ports
    int outport = -1;
    t_sysmidiport *in = nullptr;
    t_sysmidiport *out = nullptr;
    snd_midi_event_t *decoder = nullptr;
    snd_midi_event_t *encoder = nullptr;
    std::mutex sendlock; // the encoder and the output buffer: sends come from two threads
    std::thread reader;
    std::atomic<bool> quit{false};
};

struct t_alsadriver {
    t_sysmididriver d;
    AlsaState *st;
};

t_noxclass *s_class = nullptr;

void quiet(const char *, int, const char *, int, const char *, ...) {}

void close_sequencer(AlsaState *st)
{
    if (st->reader.joinable()) {
        st->quit.store(true);
        st->reader.join();
    }
    // A send may be under way on the poll's thread: the client and the encoder go only once it
    // is over, and later sends find no client.
    std::lock_guard<std::mutex> lock(st->sendlock);
    if (st->decoder)
        snd_midi_event_free(st->decoder);
    if (st->encoder)
        snd_midi_event_free(st->encoder);
    if (st->seq)
        snd_seq_close(st->seq);
    st->decoder = st->encoder = nullptr;
    st->seq = nullptr;
    st->inport = st->outport = -1;
}

// Opens the client and its two ports; false (nothing open) when there is no sequencer.
bool open_sequencer(AlsaState *st)
{
    // The library reports a missing device on stderr; that is no error for us.
    snd_lib_error_set_handler(quiet);
    int err = snd_seq_open(&st->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    snd_lib_error_set_handler(nullptr);
    if (err < 0) {
        st->seq = nullptr;
        return false;
    }
    snd_seq_set_client_name(st->seq, "Nox");
    st->inport = snd_seq_create_simple_port(st->seq, "Nox In", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    st->outport = snd_seq_create_simple_port(st->seq, "Nox Out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (st->inport < 0 || st->outport < 0 || snd_midi_event_new(16, &st->decoder) < 0 ||
        snd_midi_event_new(1024, &st->encoder) < 0) {
        close_sequencer(st);
        return false;
    }
    snd_midi_event_no_status(st->decoder, 1); // every event with its status byte
    return true;
}

void deliver(t_sysmidiport *port, const unsigned char *bytes, long n)
{
    for (long at = 0; at < n; at += kPieceBytes)
        sysmidi_enqbigpacket(port, bytes + at, std::min(kPieceBytes, n - at), 1, 0);
}

// The driver's thread: events arriving at our input port become packets of the input port.
void read_events(AlsaState *st)
{
    int count = snd_seq_poll_descriptors_count(st->seq, POLLIN);
    std::vector<pollfd> fds(static_cast<size_t>(std::max(count, 1)));
    count = snd_seq_poll_descriptors(st->seq, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
    unsigned char buf[16];
    while (!st->quit.load()) {
        if (poll(fds.data(), static_cast<nfds_t>(count), 100) <= 0)
            continue;
        snd_seq_event_t *ev = nullptr;
        while (snd_seq_event_input(st->seq, &ev) >= 0 && ev) {
            if (ev->dest.port != st->inport || !st->in || !st->in->enabled)
                continue;
            if (ev->type == SND_SEQ_EVENT_SYSEX) {
                deliver(st->in, static_cast<const unsigned char *>(ev->data.ext.ptr), static_cast<long>(ev->data.ext.len));
                continue;
            }
            long n = snd_midi_event_decode(st->decoder, buf, sizeof(buf), ev);
            if (n > 0)
                deliver(st->in, buf, n);
        }
    }
}

void alsa_send(t_sysmididriver *driver, t_sysmidiport *port, long n, long b1, long b2, long b3)
{
    AlsaState *st = reinterpret_cast<t_alsadriver *>(driver)->st;
    if (!st || port != st->out || !port->enabled || n < 1)
        return;
    const unsigned char bytes[3] = {static_cast<unsigned char>(b1), static_cast<unsigned char>(b2),
                                    static_cast<unsigned char>(b3)};
    std::lock_guard<std::mutex> lock(st->sendlock);
    if (!st->seq || !st->encoder)
        return; // stopped
    for (long i = 0; i < std::min(n, 3L); i++) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        if (snd_midi_event_encode_byte(st->encoder, bytes[i], &ev) != 1)
            continue; // the event is not complete yet
        snd_seq_ev_set_source(&ev, st->outport);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_event_output_direct(st->seq, &ev);
    }
}

void *alsa_new()
{
    auto *x = static_cast<t_alsadriver *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->d.d_name = gensym("coremidi");
    x->d.d_available = 0;
    x->d.d_send = alsa_send;
    x->st = new (std::nothrow) AlsaState();
    if (!x->st) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void alsa_free(t_alsadriver *x)
{
    if (!x->st)
        return;
    close_sequencer(x->st);
    delete x->st;
    x->st = nullptr;
}

void alsa_mididriverinfo(t_alsadriver *x)
{
    if (x->st && !x->st->seq)
        open_sequencer(x->st); // asked again: the client open already is kept
    x->d.d_available = 1;
}

void alsa_setup(t_alsadriver *x, t_sysmidi *)
{
    AlsaState *st = x->st;
    if (!st || !st->seq || st->in)
        return;
    const long flags = SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED;
    st->in = sysmidi_createport(sysmidi_uniqueid(), st->inport, gensym("Nox In"), &x->d.d_ob, 1, flags);
    st->out = sysmidi_createport(sysmidi_uniqueid(), st->outport, gensym("Nox Out"), &x->d.d_ob, 0, flags);
    if (st->in)
        st->in->abbrev = 1;
    if (st->out)
        st->out->abbrev = 1;
}

void alsa_openports(t_alsadriver *x)
{
    AlsaState *st = x->st;
    if (!st || !st->seq || st->reader.joinable())
        return;
    st->quit.store(false);
    st->reader = std::thread(read_events, st);
}

void alsa_stop(t_alsadriver *x)
{
    if (x->st)
        close_sequencer(x->st);
}

// Enabling is read at each event and each send; settings are the MIDI system's lines only.
void alsa_portenable(t_alsadriver *, t_sysmidiport *, long) {}
void alsa_saveprefs(t_alsadriver *, t_symbol *, void *) {}

} // namespace

namespace nox_sysmidi {

void alsadriver_initclass()
{
    if (s_class)
        return;
    t_noxclass *c = class_new("coremidi", as_method(alsa_new), as_method(alsa_free), sizeof(t_alsadriver),
                              nullptr, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(alsa_mididriverinfo), "mididriverinfo", 0);
    class_addmethod(c, as_method(alsa_setup), "setup", atomtype_private, 0);
    class_addmethod(c, as_method(alsa_openports), "openports", 0);
    class_addmethod(c, as_method(alsa_stop), "stop", 0);
    class_addmethod(c, as_method(alsa_portenable), "portenable", atomtype_private, 0);
    class_addmethod(c, as_method(alsa_saveprefs), "saveprefs", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}

} // namespace nox_sysmidi
