// seq: records raw MIDI bytes with their timing, plays them back byte by byte (at a chosen speed or
// locked to MIDI clock ticks), and reads and writes single-track MIDI files and a text form.
// An old-style class set up on its first instance, made through the creator entry "seq".
#include "internals/seq.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/legacy.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/toolfile.h"
#include "core/kernel/critical.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/shell/alerts.h"
#include "core/shell/post.h"

namespace {

using nox_kernel_internal::as_method;

// Passed by address to obj_new with c_midiseq at each creation, so every instance shares this one
// message list.
t_messlist *s_seq_messlist = nullptr;

// The three types read and locate accept, always passed with the count 3 to locatefile_extended
// and open_dialog; any found type other than text goes to the MIDI reader, which checks the file's
// type again.
const uint32_t k_readtypes[3] = {MIDISEQ_TYPE_RAW, MIDISEQ_TYPE_MIDI, MIDISEQ_TYPE_TEXT};

double now_ms()
{
    // Zero-initialised, so a call that leaves it unset gives 0; recording deltas and tick periods
    // use this value as milliseconds.
    double t = 0;
    clock_getftime(&t);
    return t;
}

// An alert of the file readers. Shown as a warning where windows are, and posted as an error too,
// so that the report also reaches the console (and runs without windows lose nothing).
void seq_alert(t_midiseq *x, const char *fmt, ...) NOX_PRINTF_FORMAT(2, 3);
void seq_alert(t_midiseq *x, const char *fmt, ...)
{
    // The report is formatted once into 256 characters; vsnprintf cuts a longer text short rather
    // than overrunning.
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    object_error(x, "%s", text);
    ouchstring("%s", text);
}

// Masking with 0xF0 drops the channel, so program change (0xC0–0xCF) and channel pressure
// (0xD0–0xDF) are the channel messages with one data byte.
bool is_twobyte(long status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0; }

// The length (status included) of a message by its status byte.
char message_length(long status)
{
    // Statuses of 0xF0 and above take their length from this table, indexed by their low four
    // bits; channel statuses are 2 or 3 bytes long.
    static const char system[16] = {0, 1, 3, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    if (status >= 0xF0)
        return system[status & 15];
    return is_twobyte(status) ? 2 : 3;
}

t_msevent *last_event(t_midiseq *x)
{
    // m_lastcount is 0 only while the first block is still empty: a new block is made only inside
    // midiseq_insevent, which stores an event in it at once. So null means the sequence is empty.
    return x->m_lastcount ? &x->m_lastblock->b_ev[x->m_lastcount - 1] : nullptr;
}

// Inserts placeholder events for a gap above 65,535 ms and answers what is left of it; -1 when
// the sequence is full.
long put_gap(t_midiseq *x, double ms)
{
    // The negated test also turns NaN and negative gaps into 0.
    if (!(ms > 0))
        return 0;
    // Example: 140,000 ms gives two placeholder events of 65,535 ms each and returns 8,930, the
    // delta for the real event.
    while (ms > 65535) {
        if (midiseq_insevent(x, 65535, 254, 0, 0, 0))
            return -1;
        ms -= 65535;
    }
    // The fraction below one millisecond is dropped here.
    return static_cast<long>(ms);
}

// One byte of a system-exclusive message: 240, or any byte when the last event is full (or none
// is open), starts a new event with the delta; other bytes go into the last event. 247 ends the
// message. -1 when the sequence is full.
long sysex_put(t_midiseq *x, long byte, long delta)
{
    t_msevent *e = last_event(x);
    // m_index counts the bytes already in the last 4-byte event, so a fifth byte, a fresh 240 or
    // an empty sequence starts a new event; the delta is stored only then.
    if (byte == 240 || x->m_index >= 4 || x->m_index <= 0 || !e) {
        if (midiseq_insevent(x, delta, byte, 0, 0, 0))
            return -1;
        x->m_index = 1;
    } else {
        // Example: 240 1 2 3 fills one event (index 4); the next byte 4 opens a second event with
        // delta 0 from the callers.
        e->e_data[static_cast<int>(x->m_index)] = static_cast<unsigned char>(byte);
        x->m_index++;
    }
    // 247 closes the message whether it began a new event or filled the last one, so the next byte
    // is read as a new status.
    if (byte == 247) {
        x->m_insysex = 0;
        x->m_index = 0;
    }
    return 0;
}

bool sysex_starts_event(t_midiseq *x, long byte)
{
    // Mirrors the test in sysex_put, so callers run record_delta only when a new event will be
    // made; record_delta moves m_rectime and may insert placeholders, so it must not run for bytes
    // that join the last event.
    return byte == 240 || x->m_index >= 4 || x->m_index <= 0 || !last_event(x);
}

// The delta of an event recorded now; longer gaps become placeholder events first. The time of
// the last recorded event moves by whole milliseconds, so no fraction is lost over many events.
long record_delta(t_midiseq *x)
{
    double t = now_ms();
    // Example: m_rectime 100.0, now 103.7 gives a delta of 3 and m_rectime 103; an event at 105.2
    // then gets 2, keeping the 0.7 ms.
    double d = std::floor(t - x->m_rectime);
    if (!(d > 0))
        d = 0;
    x->m_rectime += d;
    long left = put_gap(x, d);
    // When the sequence is full, put_gap answers -1, and the delta becomes 0; the insert after it
    // fails and reports the sequence full.
    return left < 0 ? 0 : left;
}

void cursor_rewind(t_midiseq *x)
{
    // The first block is part of the object itself, so the rewound cursor is valid even when the
    // sequence is empty (then m_cur equals m_curend).
    x->m_curblock = &x->m_first;
    x->m_cur = x->m_first.b_ev;
    x->m_curend = midiseq_blockend(x, &x->m_first);
}

// Moves the cursor to the next event; false at the end of the sequence.
bool cursor_advance(t_midiseq *x)
{
    x->m_cur++;
    // The end is read from the block again rather than kept from before, so events added to the
    // last block since the cursor entered it are still reached.
    x->m_curend = midiseq_blockend(x, x->m_curblock);
    if (x->m_cur < x->m_curend)
        return true;
    if (!x->m_curblock->b_next)
        return false;
    // A following block holds at least one event, since blocks are made only to take one.
    x->m_curblock = x->m_curblock->b_next;
    x->m_cur = x->m_curblock->b_ev;
    x->m_curend = midiseq_blockend(x, x->m_curblock);
    return x->m_cur < x->m_curend;
}

// Sends one event's bytes. False when what was sent stopped the playback or changed the sequence
// (a receiver may send the object any message), so the caller touches nothing more.
bool play_event(t_midiseq *x, const t_msevent *ev, unsigned long gen)
{
    unsigned char d[4];
    // A copy, so the bytes stay valid while receivers of the outlet run code that may clear or
    // refill the blocks.
    std::memcpy(d, ev->e_data, 4);
    auto out = [x, gen](long b) {
        outlet_int(x->m_midiout, b);
        // midiseq_clear raises m_gen and midiseq_stop clears m_playing, so either, done by a
        // receiver during outlet_int, makes every later step return false.
        return x->m_playing && x->m_gen == gen;
    };
    // Placeholder events only carry time and send nothing.
    if (d[0] == 254)
        return true;
    // While a system-exclusive message is open, every event is a continuation; its bytes go out up
    // to and including 247, which closes the message.
    if (x->m_insysex || d[0] == 240) {
        x->m_insysex = 1;
        for (int i = 0; i < 4; i++) {
            if (d[i] == 247) {
                x->m_insysex = 0;
                return out(247);
            }
            if (!out(d[i]))
                return false;
        }
        return true;
    }
    // Channel messages: status, first data byte, and the second only for three-byte statuses.
    if (d[0] < 240) {
        if (!out(d[0]) || !out(d[1]))
            return false;
        return is_twobyte(d[0]) || out(d[2]);
    }
    if (!out(d[0]))
        return false;
    // Of the system statuses, 242 sends two data bytes, 243 and 245 one, and the others the status
    // alone.
    if (d[0] == 242 || d[0] == 243 || d[0] == 245) {
        if (!out(d[1]))
            return false;
    }
    if (d[0] == 242)
        return out(d[2]);
    return true;
}

// ---- file helpers -------------------------------------------------------------------------------

// Counts the bytes left, so that no length or number read from a file can reach past its end.
struct Reader {
    t_toolfile *f;
    long left;
    // left starts at the bytes between the read position and the end of the file.
    long getc()
    {
        if (left <= 0)
            return -1;
        long c = toolfile_getc(f);
        // A failed read sets left to 0, so every later getc, vlq and skip fails too.
        if (c < 0) {
            left = 0;
            return -1;
        }
        left--;
        return c;
    }
    // A variable-length number: 0, -1 at the end of the file, -2 for more than four bytes.
    int vlq(uint32_t *out)
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) {
            long c = getc();
            if (c < 0)
                return -1;
            // Seven bits per byte, high bit set while more follow; example: 0x81 0x00 gives 128.
            v = (v << 7) | static_cast<uint32_t>(c & 127);
            if (!(c & 128)) {
                *out = v;
                return 0;
            }
        }
        // Four bytes carry at most 28 bits; a fourth byte with its high bit set is refused as -2.
        return -2;
    }
    bool skip(uint32_t n)
    {
        // A length beyond what is left fails before anything is read, so a bad length cannot
        // consume the rest of the file.
        if (n > static_cast<uint32_t>(left))
            return false;
        for (uint32_t i = 0; i < n; i++)
            if (getc() < 0)
                return false;
        return true;
    }
};

struct Writer {
    std::vector<unsigned char> bytes;
    void put(long b) { bytes.push_back(static_cast<unsigned char>(b & 255)); }
    void vlq(uint64_t v)
    {
        // 0x0FFFFFFF is the largest number four 7-bit groups hold, so no value takes more than
        // four bytes.
        if (v > 0x0FFFFFFF)
            v = 0x0FFFFFFF;
        unsigned char buf[4];
        int n = 0;
        // Groups are collected lowest first and written in reverse, with the high bit on all but
        // the last written; example: 128 is written as 0x81 0x00.
        buf[n++] = static_cast<unsigned char>(v & 127);
        while ((v >>= 7) != 0)
            buf[n++] = static_cast<unsigned char>((v & 127) | 128);
        while (n > 0)
            put(buf[--n]);
    }
    void be(uint32_t v, int count)
    {
        // count bytes, most significant first, as the MIDI file headers need.
        for (int i = count - 1; i >= 0; i--)
            put((v >> (8 * i)) & 255);
    }
};

long read_bytype(t_midiseq *x, const char *name, short path, uint32_t type)
{
    // Any type other than text goes to the MIDI reader, which accepts only MIDI and raw files.
    if (type == MIDISEQ_TYPE_TEXT)
        return midiseq_readascii(x, name, path);
    return midiseq_readfrom(x, name, path);
}

long write_bytype(t_midiseq *x, const char *name, short path, uint32_t type, long raw)
{
    if (type == MIDISEQ_TYPE_TEXT)
        return midiseq_writeascii(x, name, path);
    return midiseq_writeto(x, name, path, raw);
}

// The deferred file commands: read, write and the raw write "writeold".
void midiseq_file(t_midiseq *x, t_symbol *s, short argc, t_atom *argv)
{
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    // A file name is taken only from a non-empty symbol in the first atom; otherwise a dialog asks
    // for one.
    t_symbol *arg = (argc > 0 && argv && argv[0].type == atomtype_sym && argv[0].value.w_sym &&
                     argv[0].value.w_sym->name[0])
                        ? argv[0].value.w_sym
                        : nullptr;
    if (s == gensym("read")) {
        if (arg) {
            strncpy_zero(name, arg->name, sizeof name);
            // The named file is looked up among the three read types; if it is not found, the open
            // dialog is shown instead.
            if (locatefile_extended(name, &path, &type, k_readtypes, 3) == 0) {
                read_bytype(x, name, path, type);
                return;
            }
        }
        name[0] = 0;
        // A nonzero answer means the dialog was cancelled, so nothing is read.
        if (open_dialog(name, &path, &type, k_readtypes, 3))
            return;
        read_bytype(x, name, path, type);
        return;
    }
    // "writeold" writes the raw track without the file header; "write" writes a MIDI file or, for
    // a text extension, the text form.
    long raw = s == gensym("writeold");
    x->m_writemode = static_cast<char>(raw ? 2 : 1);
    if (arg) {
        short full = 0;
        // A name with separators is resolved to its folder and file; a bare name is written to the
        // default path.
        if (path_namehasseparators(arg->name, &full)) {
            if (path_frompotentialpathname(arg->name, &path, name)) {
                object_error(x, "%s: can't create", arg->name);
                return;
            }
        } else {
            strncpy_zero(name, arg->name, sizeof name);
            path = path_getdefault();
        }
        // Raw writes keep the raw type whatever the extension; otherwise ".txt" and the like
        // choose the text form.
        type = raw ? MIDISEQ_TYPE_RAW : midiseq_type_from_extension(name);
        write_bytype(x, name, path, type, raw);
        return;
    }
    const uint32_t types[2] = {MIDISEQ_TYPE_MIDI, MIDISEQ_TYPE_TEXT};
    // The dialog proposes the name the object was made with, else "Untitled.mid", and offers only
    // the MIDI and text types.
    strncpy_zero(name, x->m_name ? x->m_name->name : "Untitled.mid", sizeof name);
    type = MIDISEQ_TYPE_MIDI;
    saveas_setselectedtype(MIDISEQ_TYPE_MIDI);
    saveas_autoextension(1);
    if (saveasdialog_extended(name, &path, &type, types, 2))
        return;
    write_bytype(x, name, path, type, raw);
}

void midiseq_dodump(t_midiseq *x, t_symbol *, short, t_atom *)
{
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    const uint32_t types[2] = {MIDISEQ_TYPE_RAW, MIDISEQ_TYPE_MIDI};
    if (x->m_name)
        strncpy_zero(name, x->m_name->name, sizeof name);
    // A cancelled dialog ends the dump before any file is opened.
    if (open_dialog(name, &path, &type, types, 2))
        return;
    t_toolfile *f = toolfile_new(name, path, 0);
    if (!f) {
        object_error(x, "%s: can't open", name);
        return;
    }
    std::vector<unsigned char> bytes;
    // The whole file is read into memory byte by byte until toolfile_getc answers a negative
    // value.
    for (long c; (c = toolfile_getc(f)) >= 0;)
        bytes.push_back(static_cast<unsigned char>(c));
    object_free(f);
    // The text editor window comes with the user interface; without it there is nothing to show.
    if (!class_getifloaded(_sym_nobox, gensym("jed")))
        return;
    auto *ed = static_cast<t_object *>(object_new(_sym_nobox, gensym("jed"), nullptr, nullptr));
    if (!ed)
        return;
    long length = 0;
    // The bytes become decimal text, eight to a line, and are inserted into the editor window; the
    // text is freed after insertion.
    char *text = midiseq_dumptext(bytes.data(), static_cast<long>(bytes.size()), &length);
    if (text) {
        object_method(ed, gensym("inserttext"), text, gensym("utf-8"));
        sysmem_freeptr(text);
    }
}

void c_midiseq(void *)
{
    // Registers the class under "seq" with midiseq_free as its free method; the messages added
    // next are bound to it.
    c_new("seq", as_method(midiseq_free), sizeof(t_midiseq), 0, 0);
    c_addmess(as_method(midiseq_int), gensym("int"), atomtype_long, 0);
    c_addmess(as_method(stdfloat), gensym("float"), atomtype_float, 0);
    c_addmess(as_method(midiseq_bang), gensym("bang"), 0);
    c_addmess(as_method(midiseq_start), gensym("start"), atomtype_deflong, 0);
    c_addmess(as_method(midiseq_tick), gensym("tick"), 0);
    c_addmess(as_method(midiseq_stop), gensym("stop"), 0);
    c_addmess(as_method(midiseq_record), gensym("record"), 0);
    c_addmess(as_method(midiseq_append), gensym("append"), 0);
    c_addmess(as_method(midiseq_delay), gensym("delay"), atomtype_long, 0);
    c_addmess(as_method(midiseq_hook), gensym("hook"), atomtype_float, 0);
    c_addmess(as_method(midiseq_print), gensym("print"), 0);
    // read and write share midiseq_rw, which defers the file work to midiseq_file with the
    // selector that arrived.
    c_addmess(as_method(midiseq_rw), gensym("read"), atomtype_gimme, 0);
    c_addmess(as_method(midiseq_rw), gensym("write"), atomtype_gimme, 0);
    c_addmess(as_method(midiseq_dump), gensym("dump"), 0);
    c_addmess(as_method(midiseq_assist), gensym("assist"), atomtype_private, 0);
}

} // namespace

// ---- the object -------------------------------------------------------------------------------------

void midiseq_init(t_midiseq *x, void *midiout, void *doneout)
{
    // Every field from m_first to the end of the struct is zeroed; the fields before it, such as
    // the object header, are kept, so this relies on m_first coming after them.
    std::memset(&x->m_first, 0, sizeof(t_midiseq) - offsetof(t_midiseq, m_first));
    x->m_midiout = midiout;
    x->m_doneout = doneout;
    x->m_lastblock = &x->m_first;
    // Waits are m_rate × delta / 1,024, so 1,024 plays each delta as that many milliseconds.
    x->m_rate = 1024;
    // The clock calls midiseq_clk with this object whenever a delay set on it runs out.
    x->m_clock = clock_new(x, reinterpret_cast<t_clockfn>(midiseq_clk));
    cursor_rewind(x);
}

void *midiseq_new(t_symbol *, long argc, t_atom *argv)
{
    // obj_new uses c_midiseq to set up the class on the first instance.
    auto *x = static_cast<t_midiseq *>(obj_new(&s_seq_messlist, as_method(c_midiseq)));
    if (!x)
        return nullptr;
    // Both outlets exist before midiseq_init, which stores them; the assist texts give MIDI as
    // outlet 0 and the bang as outlet 1.
    void *done = outlet_new(x, "bang");
    void *midi = outlet_new(x, "int");
    midiseq_init(x, midi, done);
    if (argc > 0 && argv && argv[0].type == atomtype_sym && argv[0].value.w_sym && argv[0].value.w_sym->name[0]) {
        x->m_name = argv[0].value.w_sym;
        // The name is kept even when no file is found, so a later write without a name offers it.
        midiseq_locate(x, x->m_name); // a file that is not found is ignored
    }
    return x;
}

void midiseq_free(t_midiseq *x)
{
    // Freeing the blocks also unsets the clock; it is then freed so no later tick reaches this
    // object.
    midiseq_clear(x);
    if (x->m_clock) {
        clock_unset(x->m_clock);
        clock_free(x->m_clock);
        x->m_clock = nullptr;
    }
}

namespace {
// The global region (the global scheduler's timer region) for the length of a scope.
struct GlobalRegion {
    // A null argument selects the global region; leaving happens in the destructor, so every
    // return path exits it.
    GlobalRegion() { critical_enter(nullptr); }
    ~GlobalRegion() { critical_exit(nullptr); }
    GlobalRegion(const GlobalRegion &) = delete;
    GlobalRegion &operator=(const GlobalRegion &) = delete;
};
} // namespace

t_msevent *midiseq_blockend(t_midiseq *x, t_msblock *b)
{
    // Only the last block is partly filled; every earlier block holds MSBLOCK_EVENTS events.
    return b->b_ev + (b == x->m_lastblock ? x->m_lastcount : MSBLOCK_EVENTS);
}

void midiseq_clear(t_midiseq *x)
{
    // The blocks go while no clock of the global scheduler runs: a playing sequence (or a follow
    // fed from the timer thread) walks them there, under this region.
    GlobalRegion region;
    // The first block is embedded in the object, so only the chain after it is freed.
    t_msblock *b = x->m_first.b_next;
    while (b) {
        t_msblock *next = b->b_next;
        sysmem_freeptr(b);
        b = next;
    }
    x->m_first.b_next = nullptr;
    x->m_lastblock = &x->m_first;
    x->m_lastcount = 0;
    x->m_count = 0;
    x->m_full = 0;
    x->m_playing = 0;
    if (x->m_clock)
        clock_unset(x->m_clock);
    // Raising the generation makes a play_event in progress see the change and stop touching the
    // blocks.
    x->m_gen++;
    cursor_rewind(x);
}

long midiseq_insevent(t_midiseq *x, long delta, long b0, long b1, long b2, long b3)
{
    // A new block and the event counts change while no clock of the global scheduler walks them.
    GlobalRegion region;
    // The limit is reported once; m_full stays set until midiseq_clear, so later inserts fail
    // silently.
    if (x->m_count >= MIDISEQ_MAXEVENTS) {
        if (!x->m_full)
            object_error(x, "sequence full (%ld events)", static_cast<long>(MIDISEQ_MAXEVENTS));
        x->m_full = 1;
        return -1;
    }
    // A full last block gets a zeroed successor, so the new block's b_next is null.
    if (x->m_lastcount == MSBLOCK_EVENTS) {
        t_msblock *b = msblock_new();
        if (!b) {
            if (!x->m_full)
                object_error(x, "out of memory");
            x->m_full = 1;
            return -1;
        }
        x->m_lastblock->b_next = b;
        x->m_lastblock = b;
        x->m_lastcount = 0;
    }
    t_msevent *e = &x->m_lastblock->b_ev[x->m_lastcount++];
    // Deltas are clamped to 0 … 65,535; callers that have longer gaps split them first with
    // put_gap.
    e->e_delta = static_cast<uint16_t>(delta < 0 ? 0 : delta > 65535 ? 65535 : delta);
    e->e_data[0] = static_cast<unsigned char>(b0);
    e->e_data[1] = static_cast<unsigned char>(b1);
    e->e_data[2] = static_cast<unsigned char>(b2);
    e->e_data[3] = static_cast<unsigned char>(b3);
    x->m_count++;
    return 0;
}

t_msblock *msblock_new(void)
{
    // Cleared memory, so the block's b_next starts null and its unused events are zero.
    return static_cast<t_msblock *>(sysmem_newptrclear(sizeof(t_msblock)));
}

long midiseq_put(t_midiseq *x, long delta, long b0, long b1, long b2, long b3)
{
    return midiseq_insevent(x, delta, b0, b1, b2, b3);
}

void midiseq_continue(t_midiseq *x)
{
    // Continue first ends any recording, then plays from the cursor where stop left it, without
    // rewinding or changing the rate.
    if (x->m_recording)
        midiseq_stop(x);
    if (x->m_playing || x->m_count == 0)
        return;
    x->m_curend = midiseq_blockend(x, x->m_curblock);
    // A cursor past the last event leaves playback stopped; start is needed to play again.
    if (x->m_cur >= x->m_curend)
        return; // at the end: nothing left to play
    x->m_playing = 1;
    // In tick-locked mode nothing is scheduled here; the next tick does it.
    if (x->m_sync == 0)
        clock_fdelay(x->m_clock, x->m_rate * x->m_cur->e_delta / 1024.0);
}

// ---- recording ------------------------------------------------------------------------------------

void midiseq_int(t_midiseq *x, t_atom_long n)
{
    // Only bytes are MIDI; active sensing is never recorded.
    if (!x->m_recording || n < 0 || n > 255 || n == 254)
        return;
    // Any status other than 240 or 247 inside a system-exclusive message closes it with 247 and is
    // then handled below as a new status.
    long b = static_cast<long>(n);
    if (b == 240)
        x->m_insysex = 1;
    if (x->m_insysex) {
        if (b == 240 || b < 128 || b == 247) {
            long delta = sysex_starts_event(x, b) ? record_delta(x) : 0;
            sysex_put(x, b, delta);
            return;
        }
        object_error(x, "unterminated sysex");
        sysex_put(x, 247, sysex_starts_event(x, 247) ? record_delta(x) : 0);
    }
    if (b >= 128) {
        x->m_statustime = now_ms();
        // An index above 1 means the previous message was still missing data bytes; it is dropped.
        if (x->m_index > 1)
            object_error(x, "truncated midi message");
        // A status whose length is 1 reaches the store below at once, with no data bytes.
        x->m_expect = message_length(b);
        x->m_msg[0] = static_cast<unsigned char>(b);
        x->m_msg[1] = x->m_msg[2] = x->m_msg[3] = 0;
        x->m_index = 1;
    } else {
        // A data byte before any status, or after a message that takes no more, is dropped.
        if (x->m_index <= 0 || x->m_index >= x->m_expect || x->m_index >= 4)
            return;
        // m_index stays below 4 here, since the guard above stops data bytes once the expected
        // length is reached.
        x->m_msg[static_cast<int>(x->m_index)] = static_cast<unsigned char>(b);
        x->m_index++;
    }
    // Example: 144 60 100 60 0 stores two events, 144 60 100 and 144 60 0, because the status is
    // kept after each message.
    if (x->m_index == x->m_expect) {
        long delta = record_delta(x);
        midiseq_insevent(x, delta, x->m_msg[0], x->m_msg[1], x->m_msg[2], x->m_msg[3]);
        // Running status: further data bytes form further messages.
        x->m_index = 1;
        x->m_msg[1] = x->m_msg[2] = x->m_msg[3] = 0;
    }
}

void midiseq_record(t_midiseq *x)
{
    // Record stops playing, empties the sequence and starts timing from now.
    midiseq_stop(x);
    midiseq_clear(x);
    x->m_recording = 1;
    x->m_recstarted = 1;
    x->m_rectime = now_ms();
    x->m_expect = 0;
    x->m_index = 0;
    x->m_insysex = 0;
}

void midiseq_append(t_midiseq *x)
{
    midiseq_stop(x);
    // Append keeps the events, so new ones follow the last; the first new delta counts from the
    // moment of append.
    x->m_recording = 1;
    x->m_recstarted = 1;
    x->m_rectime = now_ms();
    x->m_expect = 0;
    x->m_index = 0;
    x->m_insysex = 0;
}

// ---- playing ----------------------------------------------------------------------------------------

void midiseq_bang(t_midiseq *x) { midiseq_start(x, 1024); }

void midiseq_start(t_midiseq *x, t_atom_long speed)
{
    // A negative speed selects tick-locked playback; -1 schedules nothing until ticks set a
    // deadline.
    double sync = speed < 0 ? -1 : 0;
    midiseq_stop(x);
    x->m_sync = sync;
    cursor_rewind(x);
    if (x->m_count == 0)
        return;
    x->m_playing = 1;
    // 1,048,576 is 1,024 × 1,024, so speed 2,048 gives a rate of 512 (double speed) and 512 gives
    // 2,048 (half); speed 0 plays at normal speed.
    x->m_rate = speed > 0 ? 1048576.0 / static_cast<double>(speed) : 1024.0;
    // m_nextpos is the sequence time, in unscaled milliseconds, of the next event due; tick-locked
    // playback compares it with tick positions.
    x->m_nextpos = x->m_cur->e_delta;
    x->m_tickcount = 0;
    if (x->m_sync == 0)
        clock_fdelay(x->m_clock, x->m_rate * x->m_cur->e_delta / 1024.0);
}

void midiseq_clk(t_midiseq *x)
{
    if (!x->m_playing)
        return;
    // The generation taken now lets play_event notice a midiseq_clear made by a receiver during
    // this call.
    unsigned long gen = x->m_gen;
    // The current event and every following event with delta 0 go out in this same call.
    for (;;) {
        if (!play_event(x, x->m_cur, gen))
            return;
        if (!cursor_advance(x)) {
            // At the end of the sequence, playback stops and the done outlet gets a bang.
            x->m_playing = 0;
            if (x->m_doneout)
                outlet_bang(x->m_doneout);
            return;
        }
        if (x->m_cur->e_delta != 0)
            break;
    }
    double wait = x->m_rate * x->m_cur->e_delta / 1024.0;
    // In tick-locked mode the next event is scheduled only when it falls before the deadline the
    // last tick set; otherwise the next tick schedules it.
    if (x->m_sync == 0 || now_ms() + wait < x->m_sync)
        clock_fdelay(x->m_clock, wait);
    x->m_nextpos += x->m_cur->e_delta;
}

void midiseq_tick(t_midiseq *x)
{
    double t = now_ms();
    double previous = x->m_ticktime;
    // Every tick stamps its time, even when not playing, so the first period measured after a
    // start is correct.
    x->m_ticktime = t;
    if (!x->m_playing || x->m_sync == 0)
        return;
    x->m_tickcount++;
    // The first tick only gives a starting point; no period exists yet.
    if (x->m_tickcount == 1)
        return;
    double period = t - previous;
    // The period is kept between 2 and 1,200 ms, so a stalled or doubled tick cannot stretch or
    // squeeze the rate without bound.
    if (period < 2)
        period = 2;
    if (period > 1200)
        period = 1200;
    // 1,024 at the nominal period of 1,000 / 48 ms; faster ticks play faster.
    x->m_rate = 1024.0 * period / (1000.0 / 48.0);
    long n = x->m_tickcount - 1;
    // The position in milliseconds of tick n at the nominal period; example: n = 50 gives 1,000 +
    // 2 × 21,333 / 1,024 = 1,041.
    long tickpos = n / 48 * 1000 + (n % 48) * 21333 / 1024;
    // The clock may schedule events for up to 40 ms after this tick; if ticks stop, playback
    // halts.
    x->m_sync = t + 40;
    // Example: next event at 1,060, tick at 1,041, rate 1,024: a wait of 19 ms is scheduled; 40 ms
    // or more is left for later ticks.
    double wait = x->m_rate * (x->m_nextpos - static_cast<double>(tickpos)) / 1024.0;
    if (wait < 40)
        clock_fdelay(x->m_clock, wait < 0 ? 0 : wait);
}

void midiseq_stop(t_midiseq *x)
{
    // The old states are kept, since how an open system-exclusive message is closed depends on
    // them.
    char playing = x->m_playing, recording = x->m_recording;
    x->m_playing = 0;
    x->m_recording = 0;
    x->m_stoponly = 0;
    if (x->m_clock)
        clock_unset(x->m_clock);
    // A recording stores a closing 247; a playback sends 247 so receivers see the message end.
    if (x->m_insysex) {
        object_error(x, "incomplete sysex");
        if (recording)
            sysex_put(x, 247, sysex_starts_event(x, 247) ? record_delta(x) : 0);
        x->m_insysex = 0;
        x->m_index = 0;
        if (playing)
            outlet_int(x->m_midiout, 247);
    }
}

// ---- editing ----------------------------------------------------------------------------------------

void midiseq_delay(t_midiseq *x, t_atom_long ms)
{
    if (x->m_count == 0) {
        object_warn(x, "empty");
        return;
    }
    // 65,535 and above are refused; a negative delay becomes 0.
    if (ms >= 65535) {
        object_error(x, "delay limited to 65535");
        return;
    }
    // Only the first event's delta changes, so every later event moves by the same amount.
    x->m_first.b_ev[0].e_delta = static_cast<uint16_t>(ms < 0 ? 0 : ms);
}

void midiseq_hook(t_midiseq *x, double factor)
{
    if (x->m_count == 0)
        return;
    std::vector<t_msevent> events;
    events.reserve(static_cast<size_t>(x->m_count));
    // Every event is copied out first, since midiseq_clear drops the blocks they live in.
    for (t_msblock *b = &x->m_first; b; b = b->b_next)
        for (t_msevent *e = b->b_ev; e < midiseq_blockend(x, b); e++)
            events.push_back(*e);
    // The blocks are rebuilt, so playback stops; a recording goes on at the new end.
    midiseq_clear(x);
    double carry = 0;
    for (const t_msevent &e : events) {
        // Example: factor 0.5 turns 1,000 into 500; factor 2 turns 40,000 into 80,000, stored as a
        // placeholder of 65,535 and an event of 14,465. A negative or NaN product becomes 0.
        double d = std::floor(e.e_delta * factor);
        if (!(d > 0))
            d = 0;
        d += carry;
        carry = 0;
        long left = put_gap(x, d);
        // Rebuilding stops at the first failure, so a full sequence keeps the events that fit.
        if (left < 0 || midiseq_insevent(x, left, e.e_data[0], e.e_data[1], e.e_data[2], e.e_data[3]))
            break;
    }
}

void midiseq_print(t_midiseq *x)
{
    if (x->m_count == 0) {
        object_post(x, "no sequence");
        return;
    }
    object_post(x, "midiseq:");
    bool open = false;
    // Only the first block is printed; "..." marks that more blocks follow.
    for (t_msevent *e = x->m_first.b_ev; e < midiseq_blockend(x, &x->m_first); e++) {
        const unsigned char *d = e->e_data;
        char line[128];
        long delta = e->e_delta;
        if (d[0] == 254) {
            snprintf(line, sizeof line, "(%ld)-> ", delta);
        } else if (open || d[0] == 240) {
            // A continuation of a system-exclusive message is prefixed with an arrow; the open
            // flag carries across events until a 247 is printed.
            int n = snprintf(line, sizeof line, open ? "(%ld)-> " : "(%ld) ", delta);
            open = true;
            for (int i = 0; i < 4; i++) {
                n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "%d ", d[i]);
                if (d[i] == 247) {
                    open = false;
                    break;
                }
            }
        } else if (is_twobyte(d[0])) {
            snprintf(line, sizeof line, "(%ld) %d %d", delta, d[0], d[1]);
        } else {
            snprintf(line, sizeof line, "(%ld) %d %d %d", delta, d[0], d[1], d[2]);
        }
        object_post(x, "%s", line);
    }
    if (x->m_first.b_next)
        object_post(x, "...");
}

void midiseq_rw(t_midiseq *x, t_symbol *s, long argc, t_atom *argv)
{
    // The file work runs later through defer; the count is clamped to fit a short.
    defer(x, as_method(midiseq_file), s, static_cast<short>(argc > 32767 ? 32767 : argc), argv);
}

void midiseq_dump(t_midiseq *x)
{
    defer(x, as_method(midiseq_dodump), nullptr, 0, nullptr);
}

void midiseq_assist(t_midiseq *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    // Kind 1 describes the inlet; kind 2 describes outlet 0 (MIDI) and outlet 1 (the done bang).
    if (kind == 1 && index == 0)
        strcpy(text, " MIDI Data In, Many Other Messages");
    else if (kind == 2 && index == 0)
        strcpy(text, " MIDI Data Out When Playing");
    else if (kind == 2 && index == 1)
        strcpy(text, " bang When Sequence Done");
}

// ---- files ------------------------------------------------------------------------------------------

uint32_t midiseq_type_from_extension(const char *name)
{
    if (!name)
        return MIDISEQ_TYPE_MIDI;
    const char *dot = strrchr(name, '.');
    // Only these four exact spellings mean text; ".Txt" or any other name gives the MIDI type.
    if (dot && (!strcmp(dot, ".txt") || !strcmp(dot, ".text") || !strcmp(dot, ".TXT") || !strcmp(dot, ".TEXT")))
        return MIDISEQ_TYPE_TEXT;
    return MIDISEQ_TYPE_MIDI;
}

long midiseq_locate(t_midiseq *x, t_symbol *name)
{
    if (!name || !name->name[0])
        return -1;
    char buf[MAX_PATH_CHARS];
    // The symbol's name goes into a buffer of its own, since locatefile_extended takes a writable
    // name.
    strncpy_zero(buf, name->name, sizeof buf);
    short path = 0;
    uint32_t type = 0;
    // -1 when no file of the three read types is found; otherwise the reader's result.
    if (locatefile_extended(buf, &path, &type, k_readtypes, 3))
        return -1;
    return read_bytype(x, buf, path, type);
}

long midiseq_writeto(t_midiseq *x, const char *name, short path, long raw)
{
    // The file is created with the raw or the MIDI type, matching what will be written.
    t_toolfile *f = toolfile_new(name, path, raw ? MIDISEQ_TYPE_RAW : MIDISEQ_TYPE_MIDI);
    if (!f) {
        object_error(x, "%s: can't create", name);
        return -1;
    }
    object_post(x, "writing: %s", name);
    long err = midiseq_writestream(x, f, raw);
    object_free(f);
    if (err) {
        object_error(x, "%s: error writing file", name);
        return -1;
    }
    return 0;
}

long midiseq_writestream(t_midiseq *x, t_toolfile *f, long raw)
{
    // The track is made in memory first, so that its length is known for the header.
    Writer w;
    // Time in 1/1,024 ticks, at 192 ticks per second; what is not written carries to the next event.
    uint64_t acc = 0;
    bool open = false;
    for (t_msblock *b = &x->m_first; b; b = b->b_next) {
        for (t_msevent *e = b->b_ev; e < midiseq_blockend(x, b); e++) {
            uint64_t d = e->e_delta;
            // 192 ticks per second, in units of 1/1,024 tick; example: 10 ms adds 1,966, written
            // as 1 tick with 942 carried. Above 60,000 the division comes first, rounding down to
            // a multiple of 24.
            acc += d > 60000 ? d * 1024 / 125 * 24 : d * 24576 / 125;
            const unsigned char *data = e->e_data;
            // Placeholders write nothing; their time stays in the accumulator for the next event.
            if (data[0] == 254)
                continue;
            if (open || data[0] == 240) {
                // The first packet of a message starts with 240 and later ones with 247; example:
                // 240 1 2 3 is written as F0 03 01 02 03, and a next event 4 5 247 as F7 03 04 05
                // F7.
                int first = data[0] == 240 ? 1 : 0;
                int count = 0;
                bool closed = false;
                for (int i = first; i < 4; i++) {
                    count++;
                    if (data[i] == 247) {
                        closed = true;
                        break;
                    }
                }
                w.vlq(acc >> 10);
                acc &= 1023;
                w.put(first ? 240 : 247);
                w.vlq(static_cast<uint64_t>(count));
                for (int i = first; i < first + count; i++)
                    w.put(data[i]);
                // The message stays open until a packet ends in 247, so the events after it are
                // written as continuations.
                open = !closed;
                continue;
            }
            // The file format has no event for system messages (and a data byte is no status):
            // they are left out and their time goes to the next event.
            if (data[0] >= 0xF0 || data[0] < 0x80)
                continue;
            w.vlq(acc >> 10);
            acc &= 1023;
            // Each channel message is written with its own status byte; running status is not used
            // in writing.
            w.put(data[0]);
            w.put(data[1]);
            if (!is_twobyte(data[0]))
                w.put(data[2]);
        }
    }
    // Time left after the last event goes before the end-of-track meta event (FF 2F 00).
    w.vlq(acc >> 10);
    w.put(255);
    w.put(47);
    w.put(0);
    // Raw writes keep only the track bytes; the header and track length are added for MIDI files
    // alone.
    if (!raw) {
        Writer h;
        h.be(0x4d546864, 4); // "MThd"
        h.be(6, 4);
        h.be(0, 2);          // format 0
        h.be(1, 2);          // one track
        // With no tempo event in the track, 96 ticks per quarter at the standard 120 beats per
        // minute gives the 192 ticks per second used above.
        h.be(96, 2);         // 96 ticks per quarter note
        h.be(0x4d54726b, 4); // "MTrk"
        h.be(static_cast<uint32_t>(w.bytes.size()), 4);
        toolfile_fwrite(f, h.bytes.data(), static_cast<long>(h.bytes.size()));
    }
    toolfile_fwrite(f, w.bytes.data(), static_cast<long>(w.bytes.size()));
    toolfile_flush(f);
    // Any write error kept by the file since it opened makes the whole write fail.
    return toolfile_error(f) ? -1 : 0;
}

long midiseq_readfrom(t_midiseq *x, const char *name, short path)
{
    const uint32_t types[2] = {MIDISEQ_TYPE_MIDI, MIDISEQ_TYPE_RAW};
    uint32_t type = 0;
    // Only files recognised as MIDI or raw are read; the error is posted before anything is
    // opened.
    if (!fileformat_filetype(name, path, &type, types, 2, 1) ||
        (type != MIDISEQ_TYPE_MIDI && type != MIDISEQ_TYPE_RAW)) {
        object_error(x, "%s: not a MIDI file", name);
        return -1;
    }
    t_toolfile *f = toolfile_new(name, path, 0);
    if (!f) {
        object_error(x, "%s: can't open", name);
        return -1;
    }
    long r = midiseq_readstream(x, f, type, name);
    object_free(f);
    return r;
}

long midiseq_readstream(t_midiseq *x, t_toolfile *f, uint32_t type, const char *name)
{
    // The reader's limit is what remains from the current position to the end of the file.
    Reader r{f, toolfile_length(f) - toolfile_tell(f)};
    long division = 96;
    if (type != MIDISEQ_TYPE_RAW) {
        unsigned char magic[4];
        for (unsigned char &c : magic) {
            long v = r.getc();
            // A file shorter than four bytes reads as zeros, so it fails the magic test below.
            c = static_cast<unsigned char>(v < 0 ? 0 : v);
        }
        if (std::memcmp(magic, "MThd", 4)) {
            object_error(x, "%s: bad midi file", name);
            return -1;
        }
        long v[10];
        for (long &c : v)
            c = r.getc();
        bool readable = true;
        for (long c : v)
            readable = readable && c >= 0;
        // The ten bytes are the header length, the format, the track count (not used) and the
        // division, each big-endian.
        long length = (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
        long format = (v[4] << 8) | v[5];
        int16_t d = static_cast<int16_t>((v[8] << 8) | v[9]);
        if (!readable || length != 6) {
            seq_alert(x, "%s: bad midi file", name);
            return -1;
        }
        if (format != 0) {
            seq_alert(x, "%s: sorry, I take single-track files only", name);
            return -1;
        }
        // A negative division is in SMPTE form: frames per second times ticks per frame; example:
        // 0xE728 gives 25 × 40 = 1,000.
        division = d < 0 ? (d & 255) * -(d >> 8) : d;
        if (division <= 0) {
            seq_alert(x, "%s: bad midi file", name);
            return -1;
        }
        // The track header is passed over without using its length; events are read until the file
        // ends.
        r.skip(r.left < 8 ? static_cast<uint32_t>(r.left) : 8); // the track header
    }
    // The old sequence is dropped only after the header checks pass, so a refused file leaves it
    // as it was.
    midiseq_clear(x);
    x->m_insysex = 0;
    x->m_index = 0;
    object_post(x, "reading: %s", name);
    double tps = division * 120.0 / 60.0; // ticks per second
    double rem = 0;                       // time below one ms, in 1/1,024 ms
    long running = 0;
    auto bad = [x, name]() {
        object_error(x, "%s: bad midi file", name);
        return 1L;
    };
    for (;;) {
        uint32_t m = 0;
        int v = r.vlq(&m);
        if (v == -1)
            break;
        if (v == -2)
            return bad();
        // Milliseconds in 1/1,024 units; example: one tick at 192 ticks per second is 5,333.3,
        // stored as 5 ms with 213.3 carried.
        double t = m * 1024000.0 / tps + rem;
        double ms = std::floor(t / 1024);
        rem = t - ms * 1024;
        long c = r.getc();
        if (c < 0)
            break;
        // Any event other than a continuation packet closes an open system-exclusive message
        // first.
        if (x->m_insysex && c != 247 && sysex_put(x, 247, 0))
            return 1;
        long delta = put_gap(x, ms);
        if (delta < 0)
            return 1;
        if (c == 240 || c == 247) {
            uint32_t len = 0;
            if (r.vlq(&len) || len > static_cast<uint32_t>(r.left))
                return bad();
            // A 247 packet outside a system-exclusive message leaves only a placeholder, keeping
            // its time.
            if (c == 247 && !x->m_insysex) {
                // An escape packet outside a system-exclusive message: no MIDI to keep, only time.
                r.skip(len);
                if (midiseq_insevent(x, delta, 254, 0, 0, 0))
                    return 1;
                continue;
            }
            if (c == 240) {
                if (sysex_put(x, 240, delta))
                    return 1;
                x->m_insysex = 1;
                delta = 0;
            } else {
                // An index of 4 makes sysex_put start a new event for the first continuation byte.
                x->m_index = 4; // a continuation packet starts an event of its own
            }
            for (uint32_t i = 0; i < len; i++) {
                long b = r.getc();
                if (b < 0)
                    return bad();
                // A status byte inside a packet, other than a final 247, closes the message and
                // fails the read.
                if (b >= 128 && !(b == 247 && i == len - 1)) {
                    sysex_put(x, 247, 0);
                    return bad();
                }
                if (sysex_put(x, b, delta))
                    return 1;
                delta = 0;
            }
            continue;
        }
        if (c >= 0xF1) {
            long metatype = r.getc();
            uint32_t len = 0;
            if (metatype < 0 || r.vlq(&len) || len > static_cast<uint32_t>(r.left))
                return bad();
            // A tempo event gives microseconds per quarter; example: 500,000 at division 96 gives
            // 192 ticks per second.
            if (metatype == 81 && len >= 3) {
                long a = r.getc(), b = r.getc(), cc = r.getc();
                long tempo = (a << 16) | (b << 8) | cc;
                if (tempo > 0) // a tempo of 0 is ignored
                    tps = division * (60000000.0 / static_cast<double>(tempo)) / 60.0;
                len -= 3;
            }
            if (!r.skip(len))
                return bad();
            // Meta and other system events leave a placeholder, so their time still reaches the
            // next event.
            if (midiseq_insevent(x, delta, 254, 0, 0, 0))
                return 1;
            continue;
        }
        long d1;
        if (c >= 128) {
            // A status byte sets the running status; later data bytes alone reuse it.
            running = c;
            d1 = r.getc();
        } else if (running == 0) {
            // A data byte before any status: skipped, its time kept.
            if (midiseq_insevent(x, delta, 254, 0, 0, 0))
                return 1;
            continue;
        } else {
            d1 = c;
        }
        // Two-byte statuses read no second data byte and store 0 there.
        long d2 = is_twobyte(running) ? 0 : r.getc();
        if (d1 < 0 || d2 < 0)
            return bad();
        if (midiseq_insevent(x, delta, running, d1, d2, 0))
            return 1;
    }
    return 0;
}

long midiseq_writeascii(t_midiseq *x, const char *name, short path)
{
    t_binbuf *b = binbuf_new();
    if (!b) {
        object_error(x, "%s: out of memory", name);
        return -1;
    }
    object_post(x, "writing: %s", name);
    long long time = 0;
    bool open = false;
    for (t_msblock *bl = &x->m_first; bl; bl = bl->b_next) {
        for (t_msevent *e = bl->b_ev; e < midiseq_blockend(x, bl); e++) {
            // Times are absolute: deltas of 0, 10 and 5 give lines at 0, 10 and 15.
            time += e->e_delta;
            const unsigned char *d = e->e_data;
            if (d[0] == 254)
                continue;
            t_atom a[5];
            long n = 0;
            atom_setlong(&a[n++], time);
            if (open || d[0] == 240) {
                open = true;
                // A system-exclusive line holds up to four bytes, one event's worth, ending at the
                // 247 that closes the message.
                for (int i = 0; i < 4; i++) {
                    atom_setlong(&a[n++], d[i]);
                    if (d[i] == 247) {
                        open = false;
                        break;
                    }
                }
            } else {
                atom_setlong(&a[n++], d[0]);
                atom_setlong(&a[n++], d[1]);
                if (!is_twobyte(d[0]))
                    atom_setlong(&a[n++], d[2]);
            }
            binbuf_insert(b, nullptr, n, a);
        }
    }
    long err = binbuf_write(b, name, path, 0);
    object_free(b);
    return err ? -1 : 0;
}

long midiseq_readascii(t_midiseq *x, const char *name, short path)
{
    t_binbuf *b = binbuf_new();
    if (!b) {
        object_error(x, "%s: out of memory", name);
        return -1;
    }
    // A file that cannot be read is reported through readerror and leaves the sequence as it was.
    if (binbuf_read(b, name, path, 0)) {
        readerror(name);
        object_free(b);
        return -1;
    }
    long r = midiseq_readbinbuf(x, b, name);
    object_free(b);
    return r;
}

long midiseq_readbinbuf(t_midiseq *x, t_binbuf *b, const char *name)
{
    // The sequence is emptied before parsing, so a bad line leaves the lines read before it.
    midiseq_clear(x);
    x->m_insysex = 0;
    x->m_index = 0;
    object_post(x, "reading %s", name);
    long ti = 0, vo = 0;
    long long previous = 0;
    auto truncated = [x]() {
        seq_alert(x, "bad MIDI file (truncated)");
        return 1L;
    };
    auto number = [](const t_atom &a) { return a.type == atomtype_long || a.type == atomtype_float; };
    for (;;) {
        // One line: its time, then up to five bytes and the semicolon.
        t_atom a;
        if (binbuf_getatom(b, &ti, &vo, &a))
            break;
        // A lone semicolon is an empty line and is skipped.
        if (a.type == atomtype_semicolon)
            continue; // an empty line
        if (!number(a))
            return truncated();
        long long time = atom_getlong(&a);
        if (binbuf_getatom(b, &ti, &vo, &a))
            break;
        if (!number(a))
            return truncated();
        long bytes[5];
        long n = 0;
        bool ended = false;
        bytes[n++] = static_cast<long>(atom_getlong(&a) & 255);
        while (binbuf_getatom(b, &ti, &vo, &a) == 0) {
            if (a.type == atomtype_semicolon) {
                ended = true;
                break;
            }
            // More than five bytes on one line is refused, as is any atom that is not a number.
            if (!number(a) || n == 5)
                return truncated();
            bytes[n++] = static_cast<long>(atom_getlong(&a) & 255);
        }
        if (!ended)
            return truncated();
        long long gap = 0;
        // A difference that overflows saturates, and a time going backwards gives a delta of 0.
        if (__builtin_sub_overflow(time, previous, &gap))
            gap = time > previous ? LLONG_MAX : 0;
        previous = time;
        double delta = gap > 0 ? static_cast<double>(gap) : 0;
        long b0 = bytes[0];
        // Inside a system-exclusive message only data bytes or 247 may begin a line.
        if (x->m_insysex && b0 >= 128 && b0 != 247)
            return truncated();
        if (x->m_insysex || b0 == 240) {
            // A system-exclusive line: 240 or a continuation, up to three more bytes; a status
            // byte among them ends the message as 247.
            if (n > 4 || (b0 == 247 && n > 1))
                return truncated();
            long left = put_gap(x, delta);
            if (left < 0)
                return 1;
            x->m_insysex = 1;
            x->m_index = 4; // each line starts an event of its own
            for (long i = 0; i < n; i++) {
                // Any status byte after the first is taken as 247, and it must be the last byte of
                // its line.
                long v = i > 0 && bytes[i] >= 128 ? 247 : bytes[i];
                if (sysex_put(x, v, left))
                    return 1;
                left = 0;
                if (v == 247) {
                    if (i != n - 1)
                        return truncated();
                    break;
                }
            }
            continue;
        }
        if (b0 == 254)
            return truncated();
        // Channel lines need exactly their message length: two bytes for two-byte statuses, else
        // three.
        long need = is_twobyte(b0) ? 2 : 3;
        if (n != need)
            return truncated();
        long left = put_gap(x, delta);
        if (left < 0 || midiseq_insevent(x, left, b0, bytes[1], need > 2 ? bytes[2] : 0, 0))
            return 1;
    }
    return 0;
}

char *midiseq_dumptext(const unsigned char *bytes, long count, long *length)
{
    if (count < 0)
        count = 0;
    // At most "255 " per byte and one line break per eight bytes.
    auto *text = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(count) * 4 + count / 8 + 1));
    if (!text)
        return nullptr;
    long n = 0;
    for (long i = 0; i < count; i++) {
        // Each call may write four characters and the terminator, the most a byte from 0 to 255
        // needs.
        n += snprintf(text + n, 5, "%d ", bytes[i]);
        // A line break follows every eighth byte.
        if ((i + 1) % 8 == 0)
            text[n++] = '\n';
    }
    text[n] = 0;
    if (length)
        *length = n;
    return text;
}
