// Time units: conversions between ms, ticks, samples and bars.beats.units through a transport,
// the note-value table, printing a time in its unit and parsing typed-in atoms.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "itmlib/itm.h"
#include "itmlib/itm_internal.h"

namespace {

// Pairs a note-value name with its length; names are matched exactly with strcmp, and the tick
// lengths in the table are all different, so a tick lookup finds at most one name.
struct NoteValue {
    const char *name;
    double ticks; // at 480 per quarter note
};

// In this order: looked up by name and by ticks.
const NoteValue kNoteValues[] = {
    {"1nd", 2880}, {"1n", 1920},  {"2nd", 1440}, {"1nt", 1280},  {"2n", 960},   {"4nd", 720},
    {"2nt", 640},  {"4n", 480},   {"8nd", 360},  {"4nt", 320},   {"8n", 240},   {"16nd", 180},
    {"8nt", 160},  {"16n", 120},  {"32nd", 90},  {"16nt", 80},   {"32n", 60},   {"64nd", 45},
    {"32nt", 40},  {"64n", 30},   {"128nd", 22}, {"128n", 15},
};

// Unit symbols compared by pointer throughout; they stay null until units_make runs, so each
// public entry point that compares them calls units_make first.
t_symbol *s_ms, *s_ticks, *s_bbu_long, *s_bbu, *s_notevalues, *s_hhmmss, *s_hz, *s_samples;

void units_make() {
    // s_ms doubles as the already-made flag, since all eight symbols are set together.
    if (s_ms)
        return;
    s_ms = gensym("ms");
    s_ticks = gensym("ticks");
    s_bbu_long = gensym("bars.beats.units");
    s_bbu = gensym("bbu");
    s_notevalues = gensym("notevalues");
    s_hhmmss = gensym("hh:mm:ss");
    s_hz = gensym("hz");
    s_samples = gensym("samples");
}

// Ticks per quarter note at the current resolution; every tick length in kNoteValues is scaled by
// res()/480 before use.
double res() { return itm_internal_resolution(); }

// n is beats per bar, beat and bar are lengths in ticks.
struct Sig {
    double n, beat, bar;
};
// A time signature as the conversions read it: num beats of a 1/den note, made usable as the
// transport makes its own.
Sig sig_from(t_atom_long num, t_atom_long den) {
    // Normalising first keeps den from dividing by zero. For example, 6/8 at resolution 480 gives
    // beat = 480*4/8 = 240 and bar = 1440.
    itm_timesig_normalise(&num, &den);
    Sig s;
    s.n = (double)num;
    s.beat = res() * 4.0 / (double)den;
    s.bar = s.n * s.beat;
    return s;
}

// The transport's signature (4/4 without one).
Sig sig_of(t_itm *t) {
    t_atom_long n = 4, d = 4;
    itm_gettimesignature(t, &n, &d);
    return sig_from(n, d);
}

// Zero-based length: in 4/4 at 480, 1 bar 2 beats 10 units is (4+2)*480+10 = 2890 ticks.
double bbu_duration(const Sig &s, double bars, double beats, double units) {
    return (bars * s.n + beats) * s.beat + units;
}

// One-based position with no transport origin: bar 1 beat 1 is tick 0, and a bar or beat of 0
// counts as 1. Negative bars count back from bar 1: in 4/4 at 480, bar -1 beat 1 gives
// -(0*4+4)*480 = -1920, and bar -1 beat 3 gives -960.
double bbu_onebased(const Sig &s, double bars, double beats, double units) {
    if (bars >= 0) {
        double b = bars > 0 ? bars - 1 : 0;
        double be = beats > 0 ? beats - 1 : 0;
        return (b * s.n + be) * s.beat + units;
    }
    if (beats != 0)
        beats -= 1;
    bars += 1;
    double r = -(std::fabs(bars) * s.n + std::fmax(0.0, s.n - beats)) * s.beat;
    if (units != 0)
        r += units;
    return r;
}

// Splits ticks into whole bars, beats and units. Units are the whole ticks modulo the truncated
// beat length, which is held to at least 1 so fmod never divides by zero. For example, 2890 in 4/4
// at 480 gives 1 bar, 2 beats and 10 units.
void ticks_duration(const Sig &s, double ticks, double *bars, double *beats, double *units) {
    double b = std::trunc(ticks / s.bar);
    double tb = std::trunc(s.beat);
    if (tb < 1)
        tb = 1;
    if (ticks >= 0) {
        *bars = b;
        *beats = std::trunc((ticks - b * s.bar) / s.beat);
        *units = std::fmod(std::trunc(ticks), tb);
    } else {
        // Negative input counts beats back from the bar's end and gives units as a complement. For
        // example, -100 in 4/4 at 480 gives 0 bars, 3 beats and 380 units.
        double a = std::fabs(ticks);
        *bars = b;
        *beats = std::trunc(s.n - (a - std::fabs(b) * s.bar) / s.beat);
        double m = std::fmod(std::trunc(a), tb);
        *units = m == 0 ? 0 : tb - m;
    }
}

bool is_number(const t_atom &a) { return a.type == atomtype_long || a.type == atomtype_float; }

// 1000/v serves both ways, from Hz to a period in ms and back; 0 yields 0 instead of a division by
// zero.
double safe_hz(double v) { return v != 0 ? 1000.0 / v : 0; }

enum SymKind { kNone, kNote, kClock, kBBU };

} // namespace

void itm_units_init(void) { units_make(); }

// Numerators of 0 or below become 1, a zero denominator becomes 1 and a negative one is flipped,
// so 3/-8 becomes 3/8.
void itm_timesig_normalise(t_atom_long *num, t_atom_long *den) {
    if (*num <= 0)
        *num = 1;
    if (*den == 0)
        *den = 1;
    if (*den < 0)
        *den = -*den;
}

// Returns ticks at 480 per quarter whatever the resolution, or -1 for a null or unknown name;
// callers scale the result.
double itm_notevalue_ticks(t_symbol *name) {
    if (!name)
        return -1;
    for (const NoteValue &nv : kNoteValues)
        if (std::strcmp(nv.name, name->name) == 0)
            return nv.ticks;
    return -1;
}

// Matches the truncated ticks against the unscaled table, so 22.5 finds "128nd". Returns null when
// nothing matches.
t_symbol *itm_notevalue_name(double ticks) {
    double tt = std::trunc(ticks);
    for (const NoteValue &nv : kNoteValues)
        if (nv.ticks == tt)
            return gensym(nv.name);
    return nullptr;
}

// ---- conversions ----
// Ticks and milliseconds convert at the current resolution, so that a transport's positions and
// its conversions agree when the resolution is not 480.
double itm_tickstoms(t_itm *t, double ticks) { return ticks / res() * (60000.0 / itm_gettempo(t)); }
// Inverse of itm_tickstoms: at tempo 120 and resolution 480, 1000 ms is 120/60000*1000*480 = 960
// ticks.
double itm_mstoticks(t_itm *t, double ms) { return itm_gettempo(t) / 60000.0 * ms * res(); }
// The sample rate is per second, hence the 0.001 factor.
double itm_mstosamps(t_itm *t, double ms) { return itm_getsr(t) * ms * 0.001; }
double itm_sampstoms(t_itm *t, double samples) { return samples / (itm_getsr(t) * 0.001); }

// Zero ticks, or a tempo that is not positive (NaN included), gives 0. The rate and the result are
// truncated to whole samples. For example, 960 ticks at tempo 120, resolution 480 and 44100 Hz is
// 1000 ms, which is 44100 samples.
double itm_tickstosamples_tempo(double sr, double tempo, double ticks) {
    if (ticks == 0 || !(tempo > 0))
        return 0;
    return std::trunc(std::trunc(sr) * (ticks / (tempo * res() / 60000.0) / 1000.0));
}
double itm_tickstosamps(t_itm *t, double ticks) {
    return itm_tickstosamples_tempo(itm_getsr(t), itm_gettempo(t), ticks);
}
// Not truncated; 0 for zero samples or a rate that is not positive. 44100 samples at 44100 Hz and
// tempo 120 gives 960 ticks.
double itm_samplestoticks_tempo(double samples, double sr, double tempo) {
    if (samples == 0 || !(sr > 0))
        return 0;
    return samples / sr * 1000.0 * tempo * res() / 60000.0;
}
double itm_sampstoticks(t_itm *t, double samples) {
    return itm_samplestoticks_tempo(samples, itm_getsr(t), itm_gettempo(t));
}

// Fixed units do not depend on tempo; ticks, both bbu spellings and notevalues follow the
// transport.
t_atom_long itm_isunitfixed(t_symbol *unit) {
    units_make();
    return (unit == s_ms || unit == s_hz || unit == s_hhmmss || unit == s_samples) ? 1 : 0;
}

t_atom_long itm_validunit(t_symbol *unit) {
    units_make();
    return (unit == s_ms || unit == s_ticks || unit == s_bbu_long || unit == s_bbu || unit == s_notevalues ||
            unit == s_hhmmss || unit == s_hz || unit == s_samples)
               ? 1
               : 0;
}

namespace {

// When position is 0 the input is a zero-based length. Otherwise it is measured from the
// transport's origin, which is tick 0 at bar 1 beat 1 with no transport.
void bbu_to_ticks(t_itm *t, const Sig &s, t_atom_long bars, t_atom_long beats, double *ticks, t_atom_long position,
                  double units) {
    if (!ticks)
        return;
    if (!position) {
        *ticks = bbu_duration(s, (double)bars, (double)beats, units);
        return;
    }
    double o = t ? t->t_origintick : 0, B = t ? (double)t->t_originbar : 1, b = t ? (double)t->t_originbeat : 1,
           u = t ? t->t_originunits : 0;
    // A bar before the origin bar falls back to the one-based form, which ignores the origin.
    double f = (double)bars - B;
    if (f < 0) {
        *ticks = bbu_onebased(s, (double)bars, (double)beats, units);
        return;
    }
    double h = units - u, l = (double)beats - b;
    // Units below the origin's borrow one beat, adding res() ticks.
    if (h < 0) {
        l -= 1;
        h += res();
    }
    // Beats below the origin's borrow one bar of n beats.
    if (l < 0) {
        f -= 1;
        l += s.n;
    }
    // With no transport, 3.2.100 in 4/4 at 480 gives f=2, l=1, h=100, which is (8+1)*480+100 =
    // 4420. A negative result falls back to the one-based form.
    double r = bbu_duration(s, f, l, h);
    *ticks = r < 0 ? bbu_onebased(s, (double)bars, (double)beats, units) : r + o;
}

// Inverse of bbu_to_ticks. A position is split relative to the origin tick, and then origin units,
// beat and bar are added, carrying units at res() into beats and beats past n into bars. For
// example, 4420 with no transport in 4/4 gives 2 bars, 1 beat and 100 units, which become 3.2.100.
void ticks_to_bbu(t_itm *t, const Sig &s, t_atom_long *bars, t_atom_long *beats, double *units, t_atom_long position,
                  double ticks) {
    double ba, be, un;
    if (!position) {
        ticks_duration(s, ticks, &ba, &be, &un);
    } else {
        double o = t ? t->t_origintick : 0;
        double x = ticks - o;
        ticks_duration(s, x, &ba, &be, &un);
        // Adds back the fraction of a tick that ticks_duration truncated away.
        un = (t ? t->t_originunits : 0) + un + (x - std::trunc(x));
        if (un >= res()) {
            be += 1;
            un -= res();
        }
        be += t ? (double)t->t_originbeat : 1;
        if (be > s.n) {
            ba += 1;
            be -= s.n;
        }
        ba += t ? (double)t->t_originbar : 1;
    }
    // Each output pointer may be null and is then skipped.
    if (bars)
        *bars = (t_atom_long)ba;
    if (beats)
        *beats = (t_atom_long)be;
    if (units)
        *units = un;
}

} // namespace

void itm_barbeatunitstoticks(t_itm *t, t_atom_long bars, t_atom_long beats, double *ticks, t_atom_long position,
                             double units) {
    bbu_to_ticks(t, sig_of(t), bars, beats, ticks, position, units);
}

void itm_tickstobarbeatunits(t_itm *t, t_atom_long *bars, t_atom_long *beats, double *units, t_atom_long position,
                             double ticks) {
    ticks_to_bbu(t, sig_of(t), bars, beats, units, position, ticks);
}

// The _timesig variants use the given signature but still the transport's origin.
void itm_barbeatunitstoticks_timesig(t_itm *t, t_atom_long num, t_atom_long den, t_atom_long bars, t_atom_long beats,
                                     double *ticks, t_atom_long position, double units) {
    bbu_to_ticks(t, sig_from(num, den), bars, beats, ticks, position, units);
}

void itm_tickstobarbeatunits_timesig(t_itm *t, t_atom_long num, t_atom_long den, t_atom_long *bars,
                                     t_atom_long *beats, double *units, t_atom_long position, double ticks) {
    ticks_to_bbu(t, sig_from(num, den), bars, beats, units, position, ticks);
}

// ---- printing ----
void itm_format(t_itm *t, t_atom_long flags, t_symbol *unit, long *count, t_atom **atoms, double ms, double ticks) {
    // Fills an atom array with ms or ticks in the given unit, with the unit symbol last.
    units_make();
    if (!count || !atoms)
        return;
    // Atom counts are 4 numbers plus the unit for hh:mm:ss, 3 plus the unit for bbu, and 1 plus
    // the unit otherwise; NOUNITS drops the trailing unit.
    long n = (unit == s_hhmmss) ? 5 : (unit == s_bbu || unit == s_bbu_long) ? 4 : 2;
    bool nounit = (flags & TIME_FLAGS_NOUNITS) != 0;
    if (nounit)
        n -= 1;
    char alloc = 0;
    // On failure or a null array the count becomes 0 and nothing is printed.
    if (atom_alloc_array(n, count, atoms, &alloc) != 0 || !*atoms) {
        *count = 0;
        return;
    }
    if (*count < n) // a caller's array that is too small: print nothing rather than overrun it
        return;
    *count = n;
    t_atom *a = *atoms;
    // Zero-filling means any slot a branch leaves unwritten reads 0.
    for (long i = 0; i < n; i++)
        atom_setlong(a + i, 0);
    // 3723004.5 ms gives 1 h, 2 m, 3 s and 4 ms; each part is truncated.
    if (unit == s_hhmmss) {
        double rest = ms;
        double h = std::trunc(rest / 3600000.0);
        rest -= h * 3600000.0;
        double m = std::trunc(rest / 60000.0);
        rest -= m * 60000.0;
        double sec = std::trunc(rest / 1000.0);
        rest -= sec * 1000.0;
        atom_setlong(a, (t_atom_long)h);
        atom_setlong(a + 1, (t_atom_long)m);
        atom_setlong(a + 2, (t_atom_long)sec);
        atom_setlong(a + 3, (t_atom_long)std::trunc(rest));
    } else if (unit == s_bbu || unit == s_bbu_long) {
        t_atom_long bars, beats;
        double units;
        // The location flag chooses a position, measured from the origin, over a length.
        itm_tickstobarbeatunits(t, &bars, &beats, &units, (flags & TIME_FLAGS_LOCATION) ? 1 : 0, ticks);
        atom_setlong(a, bars);
        atom_setlong(a + 1, beats);
        atom_setlong(a + 2, (t_atom_long)units);
    } else if (unit == s_notevalues) {
        t_symbol *name = nullptr;
        double tt = std::trunc(ticks);
        for (const NoteValue &nv : kNoteValues)
            if (std::trunc(nv.ticks * res() / 480.0) == tt) {
                name = gensym(nv.name);
                break;
            }
        if (name)
            atom_setsym(a, name);
        else
            atom_setfloat(a, 0);
    } else if (unit == s_ms) {
        atom_setfloat(a, ms);
    } else if (unit == s_ticks) {
        atom_setfloat(a, ticks);
    } else if (unit == s_hz) {
        atom_setfloat(a, safe_hz(ms));
    } else if (unit == s_samples) {
        // Not truncated, unlike itm_tickstosamps.
        atom_setfloat(a, itm_getsr(t) * ms * 0.001);
    }
    // A null unit leaves the last slot at 0.
    if (!nounit && unit)
        atom_setsym(a + n - 1, unit);
}

// ---- parsing ----
namespace {

// Fields a branch does not set keep these defaults, so a fixed result has ticks 0 and a
// tempo-relative one has ms 0.
struct ParseOut {
    double ticks = 0, ms = 0;
    t_symbol *unit = nullptr;
    t_atom_long bbu[3] = {0, 0, 0};
    bool isbbu = false;
};

// Reads one symbol: a note value, a clock time or bars.beats.units.
SymKind read_symbol(t_itm *t, t_symbol *sym, t_atom_long flags, ParseOut &o, double *ticks, double *ms) {
    // A null symbol reads as empty text and so is not recognised.
    const char *text = sym ? sym->name : "";
    *ticks = 0;
    *ms = 0;
    // Any 'n' makes the text a note value, checked before ':' and '.'. An unknown name gives 0
    // ticks rather than failing.
    if (std::strchr(text, 'n')) {
        double nt = itm_notevalue_ticks(sym);
        *ticks = nt < 0 ? 0 : nt * res() / 480.0;
        return kNote;
    }
    if (std::strchr(text, ':')) {
        long h = 0, m = 0, s = 0, x = 0;
        // "1:02:03.5" gives 3723005 ms; the part after the dot counts whole ms, and missing fields
        // stay 0.
        std::sscanf(text, "%ld:%ld:%ld.%ld", &h, &m, &s, &x);
        *ms = (double)h * 3600000.0 + (double)m * 60000.0 + (double)s * 1000.0 + (double)x;
        return kClock;
    }
    if (std::strchr(text, '.')) {
        long ba = 0, be = 0, un = 0;
        std::sscanf(text, "%ld.%ld.%ld", &ba, &be, &un);
        // "3.2.100" is read as a position or a length according to the LOCATION flag, and the raw
        // fields are kept too.
        itm_barbeatunitstoticks(t, ba, be, ticks, (flags & TIME_FLAGS_LOCATION) ? 1 : 0, (double)un);
        o.bbu[0] = ba;
        o.bbu[1] = be;
        o.bbu[2] = un;
        o.isbbu = true;
        return kBBU;
    }
    return kNone;
}

int parse_symbol(t_itm *t, t_symbol *sym, t_symbol *hint, t_atom_long flags, ParseOut &o) {
    double ticks, ms;
    SymKind k = read_symbol(t, sym, flags, o, &ticks, &ms);
    if (k == kNone)
        return -1;
    // The unit reported when no hint is given names the form that was read.
    t_symbol *read_unit = k == kNote ? s_notevalues : k == kClock ? s_hhmmss : s_bbu_long;
    // FIXEDONLY turns everything into ms, converting tempo-relative forms at the transport's
    // tempo; only a clock time keeps its own unit.
    if (flags & TIME_FLAGS_FIXEDONLY) {
        if (k == kClock) {
            o.ms = ms;
            o.unit = s_hhmmss;
        } else {
            o.ms = itm_tickstoms(t, ticks);
            o.unit = s_ms;
        }
    } else if (flags & TIME_FLAGS_TICKSONLY) {
        if (k == kClock) {
            o.ticks = itm_mstoticks(t, ms);
            o.unit = s_ticks;
        } else {
            o.ticks = ticks;
            o.unit = hint ? hint : read_unit;
        }
    } else if (hint && itm_isunitfixed(hint)) {
        o.ms = k == kClock ? ms : itm_tickstoms(t, ticks);
        o.unit = hint;
    } else {
        if (k == kClock) {
            o.ms = ms;
            o.ticks = itm_mstoticks(t, ms);
        } else {
            o.ticks = ticks;
        }
        o.unit = hint ? hint : read_unit;
    }
    return 0;
}

// Reads up to four numbers as longs; any further ones are ignored.
void parse_list(t_itm *t, long n, const t_atom *av, t_symbol *hint, t_atom_long flags, ParseOut &o) {
    t_atom_long v[4] = {0, 0, 0, 0};
    long k = n < 4 ? n : 4;
    for (long i = 0; i < k; i++)
        v[i] = atom_getlong(av + i);
    if ((flags & TIME_FLAGS_FIXEDONLY) || (hint && itm_isunitfixed(hint))) {
        double h = 0, m = 0, s = 0, x = 0;
        // Fixed lists fill from seconds upward: 1 number is s, 2 are m s, 3 are h m s and 4 are h
        // m s ms, so 2 30 gives 150000 ms.
        if (n == 1) {
            s = (double)v[0];
        } else if (n == 2) {
            m = (double)v[0];
            s = (double)v[1];
        } else if (n == 3) {
            h = (double)v[0];
            m = (double)v[1];
            s = (double)v[2];
        } else {
            h = (double)v[0];
            m = (double)v[1];
            s = (double)v[2];
            x = (double)v[3];
        }
        o.ms = h * 3600000.0 + m * 60000.0 + s * 1000.0 + x;
        // A hint that is not fixed, possible under FIXEDONLY, is reported as hh:mm:ss.
        o.unit = (hint == s_ms || hint == s_hz || hint == s_hhmmss || hint == s_samples) ? hint : s_hhmmss;
        return;
    }
    // Tempo-relative lists fill from units upward. In 4/4 at 480, 1 2 0 as a length gives
    // (4+2)*480 = 2880 ticks.
    t_atom_long ba = 0, be = 0, un = 0;
    if (n == 1) {
        un = v[0];
    } else if (n == 2) {
        be = v[0];
        un = v[1];
    } else {
        ba = v[0];
        be = v[1];
        un = v[2];
    }
    itm_barbeatunitstoticks(t, ba, be, &o.ticks, (flags & TIME_FLAGS_LOCATION) ? 1 : 0, (double)un);
    o.bbu[0] = ba;
    o.bbu[1] = be;
    o.bbu[2] = un;
    o.isbbu = true;
    o.unit = hint ? hint : s_bbu_long;
}

void parse_number_unit(t_itm *t, double v, t_symbol *u, t_atom_long flags, ParseOut &o) {
    if (flags & TIME_FLAGS_TICKSONLY) {
        if (u == s_ms || u == s_hz || u == s_samples) {
            double ms = u == s_ms ? v : u == s_hz ? safe_hz(v) : itm_sampstoms(t, v);
            o.ticks = itm_mstoticks(t, ms);
            o.unit = s_ticks;
        } else {
            o.ticks = v; // "ticks" as is; other units keep the number as ticks with their unit
            o.unit = u;
        }
    } else if (flags & TIME_FLAGS_FIXEDONLY) {
        if (u == s_ms || u == s_hz || u == s_samples) {
            o.ms = u == s_ms ? v : u == s_hz ? safe_hz(v) : itm_sampstoms(t, v);
            o.unit = u;
        } else if (u == s_ticks) {
            o.ms = itm_tickstoms(t, v);
            o.unit = s_ms;
        } else {
            // Units such as bbu, notevalues or hh:mm:ss after a single number give 0 ms under
            // FIXEDONLY.
            o.ms = 0;
            o.unit = s_ms;
        }
    } else {
        // Here those same units set neither ms nor ticks, but the unit is still reported.
        if (u == s_ms)
            o.ms = v;
        else if (u == s_hz)
            o.ms = safe_hz(v);
        else if (u == s_ticks)
            o.ticks = v;
        else if (u == s_samples)
            o.ms = itm_sampstoms(t, v);
        o.unit = u;
    }
}

} // namespace

// The shape of the atoms picks the parser: a lone symbol, a lone number, or anything ending in a
// valid unit or made only of numbers. Returns -1, leaving every output untouched, when nothing
// fits.
t_noxerr itm_parse(t_itm *t, long count, t_atom *atoms, t_atom_long flags, double *ticks, double *ms, t_symbol **unit,
                   t_atom_long *bbu, char *isbbu) {
    units_make();
    ParseOut o;
    int rc = -1;
    if (count > 0 && atoms) {
        const t_atom &last = atoms[count - 1];
        if (count == 1 && last.type == atomtype_sym) {
            rc = parse_symbol(t, last.value.w_sym, nullptr, flags, o);
        } else if (count == 1 && is_number(last)) {
            if (flags & TIME_FLAGS_TICKSONLY) {
                o.ticks = atom_getfloat(&last);
                o.unit = s_ticks;
            } else {
                o.ms = atom_getfloat(&last);
                o.unit = s_ms;
            }
            rc = 0;
        } else if (last.type == atomtype_sym && itm_validunit(last.value.w_sym)) {
            t_symbol *u = last.value.w_sym;
            if (count == 2 && atoms[0].type == atomtype_sym) {
                rc = parse_symbol(t, atoms[0].value.w_sym, u, flags, o);
            } else if (count == 2 && is_number(atoms[0])) {
                parse_number_unit(t, atom_getfloat(atoms), u, flags, o);
                rc = 0;
            } else {
                bool numbers = true;
                for (long i = 0; i < count - 1; i++)
                    numbers = numbers && is_number(atoms[i]);
                if (numbers) {
                    parse_list(t, count - 1, atoms, u, flags, o);
                    rc = 0;
                }
            }
        } else {
            bool numbers = true;
            for (long i = 0; i < count; i++)
                numbers = numbers && is_number(atoms[i]);
            if (numbers) {
                parse_list(t, count, atoms, nullptr, flags, o);
                rc = 0;
            }
        }
    }
    if (rc != 0)
        return -1;
    // POSITIVE clamps both values at 0 after parsing.
    if (flags & TIME_FLAGS_POSITIVE) {
        if (o.ticks < 0)
            o.ticks = 0;
        if (o.ms < 0)
            o.ms = 0;
    }
    if (ticks)
        *ticks = o.ticks;
    if (ms)
        *ms = o.ms;
    if (unit)
        *unit = o.unit;
    // The bbu fields are written only when a bbu form was read; isbbu is always written.
    if (bbu && o.isbbu) {
        bbu[0] = o.bbu[0];
        bbu[1] = o.bbu[1];
        bbu[2] = o.bbu[2];
    }
    if (isbbu)
        *isbbu = o.isbbu ? 1 : 0;
    return 0;
}
