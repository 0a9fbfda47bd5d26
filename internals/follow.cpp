// follow: a score follower. It holds a sequence as seq does (and answers seq's recording, playing
// and file messages); while following, each incoming pitch is matched against the score's
// note-ons from the expected one onward, tolerating a few missed or extra notes, and the numbers of
// the notes it moved over are sent.
#include "internals/follow.h"

#include <cstdint>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/sched/clock.h"
#include "core/shell/post.h"
#include "internals/seq.h"

namespace {

using nox_kernel_internal::as_method;

// Capacity of both the ring of notes passed during one search and the table of skipped notes still
// waiting; when a search passes more than 16 notes, only the latest 16 are kept.
constexpr int k_skipped = 16;

// A score note that a match moved over, kept so that the same pitch arriving late is absorbed
// instead of moving the position again.
struct t_skipnote {
    int64_t time;  // score time, truncated
    int16_t pitch; // 0: empty
};

// midiseq_delay, midiseq_rw, midiseq_dump and midiseq_print are registered directly on this class,
// so they get the follow pointer as their sequence; that relies on f_seq being the first member.
struct t_follow {
    t_midiseq f_seq;
    // Nonzero while following; cleared by stop, start, bang, record and append, and by
    // check_sequence when the sequence generation has changed.
    char f_follow;
    // Set by a leading "-o" argument; lets a pitch one octave above or below the score pitch count
    // as a match.
    char f_octave;
    t_msblock *f_block; // the expected note-on: block, end of its events, event
    t_msevent *f_end;
    t_msevent *f_cur;
    // Number of the expected note-on: -1 after a rewind, 0 once follow starts, raised by one for
    // each move_forward that is not at the end.
    int64_t f_note;
    // Sum of the event deltas up to and including the event at f_cur.
    double f_scoretime;
    // Score time of the last matched note; skipped notes lying a window or more before it are
    // dropped.
    double f_lastmatch;
    double f_movetime;
    // How many non-matching notes a search may pass freely before it is limited to f_window of
    // score time; default 2, or the third argument.
    int16_t f_skiplimit;
    int16_t f_window;
    t_skipnote f_skipped[k_skipped];
    char f_parse; // playback parser: 0 idle, 1 expecting a pitch, 2 expecting a velocity
    // Pitch held between the pitch byte and the velocity byte of the parsed playback.
    long f_pitch;
    void *f_left;
    void *f_right;
    t_outlet *f_internal;  // the sequence plays through it into f_internalin
    t_inlet *f_internalin;
    // Private: the sequence generation the position belongs to, and a count of rewinds.
    unsigned long f_gen;
    unsigned long f_epoch;
};

// Set once by follow_initclass; a second call returns early because it is not null.
t_noxclass *s_follow_class = nullptr;

double now_ms()
{
    double t = 0;
    clock_getftime(&t);
    return t;
}

// A status of 0x9n counts only with a nonzero velocity: 0x93 60 0 gives false, so it is skipped
// like a note-off.
bool is_noteon(const t_msevent *e) { return (e->e_data[0] & 0xF0) == 0x90 && e->e_data[2] != 0; }

// Moves off the end of a block that has a successor (a recording may have added one).
void normalize(t_follow *x)
{
    x->f_end = midiseq_blockend(&x->f_seq, x->f_block);
    // A loop rather than one step, because a successor block may itself hold no events.
    while (x->f_cur >= x->f_end && x->f_block->b_next) {
        x->f_block = x->f_block->b_next;
        x->f_cur = x->f_block->b_ev;
        x->f_end = midiseq_blockend(&x->f_seq, x->f_block);
    }
}

// True only after normalize has reached the last block and f_cur is at its end.
bool at_end(t_follow *x)
{
    normalize(x);
    return x->f_cur >= x->f_end;
}

// f_scoretime starts at the first event's delta so it keeps including the current event; raising
// f_epoch lets follow_next notice a rewind made while it sends bytes.
void rewind_position(t_follow *x)
{
    x->f_block = &x->f_seq.m_first;
    x->f_cur = x->f_block->b_ev;
    x->f_note = -1;
    x->f_scoretime = at_end(x) ? 0 : x->f_cur->e_delta;
    x->f_gen = x->f_seq.m_gen;
    x->f_epoch++;
}

// A sequence cleared or rebuilt since the position was taken (record, read, hook) ends following.
void check_sequence(t_follow *x)
{
    if (x->f_gen != x->f_seq.m_gen) {
        x->f_follow = 0;
        rewind_position(x);
    }
}

// The new event's delta is added only if there is such an event.
void step(t_follow *x)
{
    x->f_cur++;
    if (!at_end(x))
        x->f_scoretime += x->f_cur->e_delta;
}

// To the next note-on with velocity, the current event included.
void seek_noteon(t_follow *x)
{
    while (!at_end(x) && !is_noteon(x->f_cur))
        step(x);
}

// f_note is raised before stepping; at the end nothing moves and f_note keeps its value.
void move_forward(t_follow *x)
{
    if (at_end(x)) {
        object_post(x, "still end of score");
        return;
    }
    x->f_note++;
    step(x);
    seek_noteon(x);
}

// With score pitch 60, input 72 matches only when -o was given; 60 always matches.
bool pitch_matches(t_follow *x, long score, long p)
{
    return score == p || (x->f_octave && (score + 12 == p || score - 12 == p));
}

void clear_skipped(t_follow *x)
{
    for (t_skipnote &s : x->f_skipped)
        s = t_skipnote{0, 0};
}

// ---- messages ---------------------------------------------------------------------------------------

void follow_match(t_follow *x, long p)
{
    // A note passed over earlier and arriving late is absorbed.
    for (t_skipnote &s : x->f_skipped) {
        if (!s.pitch)
            continue;
        // With window 150, last match at 1000 and a skipped note at 850, 150 <= 150, so the note
        // is dropped unmatched.
        if (x->f_window <= x->f_lastmatch - static_cast<double>(s.time)) {
            s = t_skipnote{0, 0};
        } else if (pitch_matches(x, s.pitch, p)) {
            // A late note is absorbed: the slot is freed, and neither the position nor the outlets
            // change.
            s = t_skipnote{0, 0};
            return;
        }
    }
    // The starting position is saved so a failed search can be undone.
    t_msblock *block = x->f_block;
    t_msevent *cur = x->f_cur;
    int64_t note = x->f_note;
    double scoretime = x->f_scoretime;
    t_skipnote passed[k_skipped] = {};
    int npassed = 0, next = 0;
    long count = 0;
    bool limited = false;
    double limit = 0;
    for (;;) {
        // When no match is found before the end or within the limit, the saved position comes back
        // and the input is ignored; the waiting skipped notes stay as they are.
        if (at_end(x) || (limited && x->f_scoretime > limit)) {
            x->f_block = block;
            x->f_cur = cur;
            x->f_note = note;
            x->f_scoretime = scoretime;
            normalize(x);
            return;
        }
        long pitch = x->f_cur->e_data[1];
        if (pitch_matches(x, pitch, p))
            break;
        // With skip limit 2, the third non-matching note sets the limit to its score time plus the
        // window; notes beyond that end the search.
        if (++count > x->f_skiplimit && !limited) {
            limited = true;
            limit = x->f_scoretime + x->f_window;
        }
        passed[next] = t_skipnote{static_cast<int64_t>(x->f_scoretime), static_cast<int16_t>(pitch)};
        // Once the ring holds 16 notes, each new one overwrites the oldest.
        next = (next + 1) % k_skipped;
        if (npassed < k_skipped)
            npassed++;
        move_forward(x);
    }
    // Taken at the matched note, before move_forward steps past it.
    x->f_lastmatch = x->f_scoretime;
    // The notes passed now, oldest first, then the earlier ones still waiting.
    t_skipnote table[k_skipped] = {};
    int n = 0;
    // After the ring has wrapped, the oldest entry sits at next.
    int first = npassed < k_skipped ? 0 : next;
    for (int i = 0; i < npassed; i++)
        table[n++] = passed[(first + i) % k_skipped];
    // Older waiting notes go after the new ones; those that do not fit in 16 slots are lost.
    for (const t_skipnote &s : x->f_skipped)
        if (s.pitch && n < k_skipped)
            table[n++] = s;
    std::memcpy(x->f_skipped, table, sizeof table);
    move_forward(x);
    x->f_movetime = now_ms();
    int64_t to = x->f_note;
    // With expected note 4 and the match at note 6, f_note ends at 7 and 5, 6 and 7 are sent, the
    // last being the newly expected note.
    for (int64_t i = note + 1; i <= to; i++)
        outlet_int(x->f_left, i);
}

void follow_int(t_follow *x, t_atom_long n)
{
    check_sequence(x);
    // While recording, an int is stored as a note-on with status 144, the pitch cut to 7 bits and
    // velocity 60, instead of being matched.
    if (x->f_seq.m_recording) {
        midiseq_int(&x->f_seq, 144);
        midiseq_int(&x->f_seq, n & 127);
        midiseq_int(&x->f_seq, 60);
        return;
    }
    if (x->f_follow)
        follow_match(x, static_cast<long>(n));
}

void follow_follow(t_follow *x, t_atom_long n)
{
    midiseq_stop(&x->f_seq);
    rewind_position(x);
    x->f_follow = 1;
    // Overrides rewind's -1 so the first note-on is numbered 0; "follow 3" then starts at note 3
    // unless the score ends first.
    x->f_note = 0;
    seek_noteon(x);
    // Stops at the end of the score: a count past it (any size) says so once.
    for (t_atom_long i = 0; i < n; i++) {
        if (at_end(x)) {
            object_post(x, "still end of score");
            break;
        }
        move_forward(x);
    }
    // The new position makes earlier skips and the last match time meaningless.
    clear_skipped(x);
    x->f_lastmatch = 0;
    x->f_movetime = now_ms();
    outlet_int(x->f_left, x->f_note);
}

void follow_next(t_follow *x)
{
    check_sequence(x);
    if (!x->f_follow) {
        object_error(x, "next: need to turn on follow");
        return;
    }
    // The expected note's three bytes go out through f_internal into follow_in1, which sends its
    // pitch on f_right.
    clear_skipped(x);
    if (!at_end(x)) {
        unsigned long epoch = x->f_epoch, gen = x->f_gen;
        if (is_noteon(x->f_cur)) {
            // The bytes are copied first because what the output reaches may change the sequence
            // under f_cur.
            unsigned char d[3] = {x->f_cur->e_data[0], x->f_cur->e_data[1], x->f_cur->e_data[2]};
            for (unsigned char b : d) {
                outlet_int(x->f_internal, b);
                // What the pitch reached may have rewound or cleared the score.
                if (x->f_epoch != epoch || x->f_seq.m_gen != gen)
                    return;
            }
        } else {
            // seek_noteon normally leaves f_cur on a note-on, so any other event here is reported
            // as a bug.
            object_bug(x, "follow_next");
        }
        move_forward(x);
    } else {
        object_post(x, "end of score");
    }
    x->f_movetime = now_ms();
    x->f_lastmatch = 0;
    outlet_int(x->f_left, x->f_note);
}

void follow_in1(t_follow *x, t_atom_long n)
{
    if (n >= 128) {
        // 0x90 starts expecting a pitch; any other status, such as 0x80, stops output until the
        // next note-on status.
        x->f_parse = (n & 0xF0) == 0x90 ? 1 : 0;
        return;
    }
    if (n < 0)
        return;
    if (x->f_parse == 1) {
        x->f_pitch = static_cast<long>(n);
        x->f_parse = 2;
    } else if (x->f_parse == 2) {
        // Back to 1 after the velocity, so later pitch and velocity pairs without a new status
        // byte are still read.
        x->f_parse = 1;
        outlet_int(x->f_right, x->f_pitch & 127);
    }
}

// The seq messages that stop first also end following.
void follow_stop(t_follow *x)
{
    x->f_follow = 0;
    midiseq_stop(&x->f_seq);
}

void follow_start(t_follow *x, t_atom_long speed)
{
    x->f_follow = 0;
    midiseq_start(&x->f_seq, speed);
}

void follow_bang(t_follow *x)
{
    x->f_follow = 0;
    midiseq_bang(&x->f_seq);
}

void follow_record(t_follow *x)
{
    x->f_follow = 0;
    midiseq_record(&x->f_seq);
}

void follow_append(t_follow *x)
{
    x->f_follow = 0;
    midiseq_append(&x->f_seq);
}

void follow_assist(t_follow *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    // strcpy needs text to hold the longest of these strings; kind 1 is an inlet, kind 2 an
    // outlet.
    if (kind == 1 && index == 0)
        strcpy(text, " MIDI Pitch Input, Many Other Messages");
    else if (kind == 2 && index == 0)
        strcpy(text, " Number of Note In Score");
    else if (kind == 2 && index == 1)
        strcpy(text, " MIDI Pitch Output");
}

bool is_integer(const t_atom &a) { return a.type == atomtype_long; }

int16_t to_short(t_atom_long v)
{
    // Clamps to 0..32767: -5 gives 0 and 40000 gives 32767.
    return static_cast<int16_t>(v < 0 ? 0 : v > 32767 ? 32767 : v);
}

void *follow_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_follow *>(object_alloc(s_follow_class));
    if (!x)
        return nullptr;
    x->f_right = outlet_new(x, "int");
    x->f_left = outlet_new(x, "int");
    // An outlet and inlet without an owning box join the sequence's playback to follow_in1 through
    // "in1"; follow_free disconnects and frees both.
    x->f_internal = c_outlet_new(nullptr, gensym("int"));
    x->f_internalin = c_inlet_new(nullptr, x, gensym("int"), gensym("in1"));
    if (x->f_internal && x->f_internalin)
        outlet_add(x->f_internal, x->f_internalin);
    midiseq_init(&x->f_seq, x->f_internal, nullptr);
    // Defaults are set before the arguments, which may replace them.
    x->f_skiplimit = 2;
    x->f_window = 150;
    // Taken before any file is read so f_gen matches the sequence even when no name is given.
    rewind_position(x);
    long i = 0;
    // Arguments come in order: optional "-o", a file name, the skip limit, the window; any left
    // out keep their defaults.
    if (i < argc && argv[i].type == atomtype_sym && argv[i].value.w_sym == gensym("-o")) {
        x->f_octave = 1;
        i++;
    }
    if (i < argc) {
        if (argv[i].type == atomtype_sym && argv[i].value.w_sym) {
            x->f_seq.m_name = argv[i].value.w_sym;
            if (midiseq_locate(&x->f_seq, x->f_seq.m_name))
                object_error(x, "couldn't read %s", x->f_seq.m_name->name);
            // Reading rebuilds the sequence, so the position is taken again on the new generation.
            rewind_position(x);
        } else {
            object_error(x, "bad filename");
        }
        i++;
    }
    if (i < argc) {
        if (is_integer(argv[i]))
            x->f_skiplimit = to_short(argv[i].value.w_long);
        else
            object_error(x, "third arg needs an integer");
        i++;
    }
    if (i < argc) {
        if (is_integer(argv[i]))
            x->f_window = to_short(argv[i].value.w_long);
        else
            object_error(x, "fourth arg needs an integer");
    }
    return x;
}

void follow_free(t_follow *x)
{
    // The connection is removed before the inlet and outlet are freed, and both pointers are
    // cleared afterwards.
    midiseq_free(&x->f_seq);
    if (x->f_internal && x->f_internalin)
        outlet_rm(x->f_internal, x->f_internalin);
    if (x->f_internalin)
        object_free(x->f_internalin);
    if (x->f_internal)
        object_free(x->f_internal);
    x->f_internalin = nullptr;
    x->f_internal = nullptr;
}

} // namespace

void follow_initclass(void)
{
    if (s_follow_class)
        return;
    t_noxclass *c = class_new("follow", as_method(follow_new), as_method(follow_free), sizeof(t_follow), nullptr,
                              atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(follow_int), "int", atomtype_long, 0);
    class_addmethod(c, as_method(stdfloat), "float", atomtype_float, 0);
    class_addmethod(c, as_method(follow_follow), "follow", atomtype_long, 0);
    class_addmethod(c, as_method(follow_next), "next", 0);
    class_addmethod(c, as_method(follow_in1), "in1", atomtype_long, 0);
    class_addmethod(c, as_method(follow_start), "start", atomtype_deflong, 0);
    class_addmethod(c, as_method(midiseq_delay), "delay", atomtype_long, 0);
    class_addmethod(c, as_method(follow_stop), "stop", 0);
    class_addmethod(c, as_method(follow_record), "record", 0);
    class_addmethod(c, as_method(follow_append), "append", 0);
    class_addmethod(c, as_method(follow_bang), "bang", 0);
    class_addmethod(c, as_method(midiseq_rw), "read", atomtype_gimme, 0);
    class_addmethod(c, as_method(midiseq_rw), "write", atomtype_gimme, 0);
    class_addmethod(c, as_method(midiseq_dump), "dump", 0);
    class_addmethod(c, as_method(midiseq_print), "print", 0);
    class_addmethod(c, as_method(follow_assist), "assist", atomtype_private, 0);
    // The class is registered in the "box" namespace and only then stored in s_follow_class.
    class_register(gensym("box"), c);
    s_follow_class = c;
}
