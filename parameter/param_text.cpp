// Parameter value text: values as text in the record's unit style, and typed text read back.
#include "parameter/param_text.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <charconv>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "noxpcre/noxpcre.h"
#include "parameter/param_value_internal.h"
#include "parameter/parameter.h"

namespace
{

const char *const k_notes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Whole numbers of doubles: truncated toward zero and held within ±2^40 (a value beyond that has
// no meaning as a count, note or step, and converting it as it is would be undefined); NaN is 0.
long to_long(double r)
{
    constexpr double limit = 1099511627776.0;
    if (!(r == r)) return 0;
    return (long)(r > limit ? limit : r < -limit ? -limit : r);
}

// Rounds half away from zero.
long round_away(double r)
{
    return to_long(r >= 0 ? r + 0.5 : r - 0.5);
}

// A number with decimals through a printf format (which writes the locale's decimal point).
std::string format(const char *fmt, double v)
{
    char b[128];
    snprintf(b, sizeof b, fmt, v);
    return b;
}

// A whole number as printf's "%ld" writes it, between a prefix and a suffix; written by hand,
// since shown values are made often (every redraw of a number box) and printf took most of it.
std::string whole(long v, const char *prefix = "", const char *suffix = "")
{
    char b[64];
    const size_t n = strlen(prefix);
    memcpy(b, prefix, n);
    const auto made = std::to_chars(b + n, b + sizeof b, v);
    std::string out(b, made.ptr);
    out += suffix;
    return out;
}

// A value in a unit and its thousands: two, one and no decimals below 10, 100 and 1000, then the
// thousands with two decimals below 10,000 and one above. `formats` holds the five formats, the
// unit written into each.
std::string thousands(double r, const char *const formats[5])
{
    const int i = r < 10 ? 0 : r < 100 ? 1 : r < 1000 ? 2 : r < 10000 ? 3 : 4;
    return format(formats[i], r < 1000 ? r : r * 0.001);
}

const char *const k_time_formats[5] = {"%.2f ms", "%.1f ms", "%.0f ms", "%.2f s", "%.1f s"};
const char *const k_hertz_formats[5] = {"%.2f Hz", "%.1f Hz", "%.0f Hz", "%.2f kHz", "%.1f kHz"};

// The text of an enum item, or "" when the index lies outside the list.
std::string enum_label(t_param_object *x, long index)
{
    if (!x->enum_items || index < 0 || index >= (long)atomarray_getsize(x->enum_items)) return std::string();
    t_atom a;
    if (atomarray_getindex(x->enum_items, index, &a) != NOX_ERR_NONE) return std::string();
    if (atom_gettype(&a) == atomtype_sym) return atom_getsym(&a)->name;
    long size = 0;
    char *text = nullptr;
    if (atom_gettext(1, &a, &size, &text, 0) != NOX_ERR_NONE || !text) return std::string();
    std::string out = text;
    sysmem_freeptr(text);
    return out;
}

void report_native(t_param_object *x)
{
    object_error(x->owner ? x->owner : &x->ob, "error in native unit style resolution");
}

// A number of a result atom: a symbol's text through strtod ("-INF" is minus infinity).
double number_of(const t_atom *a)
{
    switch (atom_gettype(a)) {
    case atomtype_sym: return strtod(atom_getsym(a)->name, nullptr);
    case atomtype_float: return atom_getfloat(a);
    case atomtype_long: return (double)(float)atom_getlong(a);
    default: return 0;
    }
}

// The first match of a pattern over a text: the offsets of the match and of its first two groups
// (`set` of the three pairs are set: one more than the highest group that took part). Typed text
// is read often (every entry in a number box), so the pattern is matched without making an object
// or result arrays, and only what the reader uses becomes an atom.
struct Match {
    const char *text = nullptr;
    long set = 0;
    long ov[6];

    // Whether groups took part: the regular-expression object's first result then holds them
    // after the match.
    bool has_groups() const { return set > 1; }
    // The atom the object's result holds for group g (0: the whole match); a group that took no
    // part is the empty symbol.
    void atom(long g, t_atom *out) const
    {
        if (ov[2 * g] < 0)
            atom_setsym(out, gensym(""));
        else
            noxpcre_text_to_atom(text + ov[2 * g], (size_t)(ov[2 * g + 1] - ov[2 * g]), out);
    }
};

bool first_match(const char *pattern, const char *text, Match &m)
{
    m.text = text;
    m.set = noxpcre_first_offsets(pattern, text, m.ov, 3);
    if (m.set > 3) m.set = 3; // the reader looks at two groups at most
    return m.set >= 1;
}

// The Custom style's format applied by the box class `sprintf`, or the fallback.
void apply_custom(t_param_object *x, std::string &text, double r)
{
    const char *units = x->parameter_units->name;
    t_atom fmt;
    atom_setsym(&fmt, x->parameter_units);
    auto *o = static_cast<t_object *>(object_new_typed(gensym("box"), gensym("sprintf"), 1, &fmt));
    long count = 0;
    t_atom *args = nullptr;
    if (o) object_method(o, gensym("getargs"), &count, &args);
    if (!o || count <= 0 || !args) {
        if (args) sysmem_freeptr(args);
        if (o) object_free(o);
        text += " ";
        text += units;
        return;
    }
    for (long i = 0; i < count; ++i) {
        switch (atom_gettype(args + i)) {
        case atomtype_sym: atom_setsym(args + i, gensym(text.c_str())); break;
        case atomtype_float: atom_setfloat(args + i, r); break;
        case atomtype_long: atom_setlong(args + i, round_away(r)); break;
        default: break;
        }
    }
    char *buffer = static_cast<char *>(sysmem_newptrclear(4096));
    if (buffer) {
        object_method(o, gensym("eval"), buffer, (void *)(t_ptr_int)count, args);
        buffer[4095] = 0;
        text = buffer;
        sysmem_freeptr(buffer);
    }
    sysmem_freeptr(args);
    object_free(o);
}

// The owner's own text method, when its class has one.
template <typename F> F owner_method(t_param_object *x, const char *name)
{
    if (!x->owner || !nox_kernel_internal::is_live(x->owner)) return nullptr;
    method m = zgetfn(x->owner, gensym(name));
    return m ? reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m)) : nullptr;
}

} // namespace

long param_object_parameter_valuetostring(t_param_object *x, char *buffer, long size, double linear)
{
    if (!x || !buffer || size <= 0) return -1;
    const long style = x->parameter_unitstyle;
    if (style < 0 || style > PARAM_UNIT_NATIVE) return -1;
    const double r = param_object_linear2real(x, linear);
    const long s = style == PARAM_UNIT_CUSTOM ? (long)PARAM_UNIT_NATIVE : style;
    const long type = x->parameter_type;
    std::string text;
    if (type == PARAM_TYPE_ENUM) {
        text = enum_label(x, round_away(r));
    } else if (s == PARAM_UNIT_NATIVE) {
        if (type == PARAM_TYPE_INT)
            text = whole(round_away(r));
        else if (type == PARAM_TYPE_FLOAT)
            text = format("%.2f", r);
        else {
            report_native(x);
            return 0;
        }
    } else {
        switch (s) {
        case PARAM_UNIT_INT: text = whole(round_away(r)); break;
        case PARAM_UNIT_FLOAT: text = format("%.2f", r); break;
        case PARAM_UNIT_TIME: text = thousands(r, k_time_formats); break;
        case PARAM_UNIT_HERTZ: text = thousands(r, k_hertz_formats); break;
        case PARAM_UNIT_DECIBEL:
            text = fabs(r) < 10 ? format("%.1f dB", r) : r > -70 ? format("%.0f dB", r) : std::string("-inf dB");
            break;
        case PARAM_UNIT_PERCENT:
            if (type == PARAM_TYPE_INT)
                text = whole(to_long(r), "", " %");
            else
                text = fabs(r) < 10 ? format("%.2f %%", r) : fabs(r) < 100 ? format("%.1f %%", r) : format("%.0f %%", r);
            break;
        case PARAM_UNIT_PAN: {
            long n = to_long(fabs(r) + 0.5);
            text = n == 0 ? std::string("C") : r < 0 ? whole(n, "", "L") : whole(to_long(r + 0.5), "", "R");
            break;
        }
        case PARAM_UNIT_SEMITONES:
            text = r < 0    ? whole(to_long(r - 0.5), "", " st")
                   : r == 0 ? std::string("0 st")
                            : whole(to_long(r + 0.5), "+", " st");
            break;
        case PARAM_UNIT_MIDI: {
            char note[16];
            param_object_parameter_cnote2str(round_away(r), note, sizeof note, 0);
            text = note;
            break;
        }
        default: return -1;
        }
    }
    if (style == PARAM_UNIT_CUSTOM && x->parameter_units && x->parameter_units->name[0]) apply_custom(x, text, r);
    strncpy_zero(buffer, text.c_str(), size);
    return 0;
}

char *param_object_parameter_string_get(t_param_object *x, char **text, double linear)
{
    char *buffer = text ? static_cast<char *>(sysmem_newptrclear(256)) : (x ? x->text_buffer : nullptr);
    if (text) *text = buffer;
    if (!buffer) return nullptr;
    buffer[0] = 0;
    if (!x || !x->owner) return buffer;
    using ToString = long (*)(t_object *, char *, long, double);
    if (ToString own = owner_method<ToString>(x, "valuetostring"))
        own(x->owner, buffer, 256, linear);
    else
        param_object_parameter_valuetostring(x, buffer, 256, linear);
    return buffer;
}

t_noxerr object_parameter_string_get(t_object *owner, char **text, double linear)
{
    if (!owner || !param_mode_on(owner)) return -1;
    auto *x = static_cast<t_param_object *>(object_parameter_lookup(owner, 0));
    if (x) param_object_parameter_string_get(x, text, linear);
    return 0;
}

long param_object_get_value_and_unit(const char *text, double *value, char *unit)
{
    if (!text) return -1;
    std::string upper = text;
    upper_string(upper.data());
    Match m;
    if (!first_match("([-+]?[0-9]*\\.?[0-9]+|-INF|) *(ST|HZ|KHZ|DB|S|MS|%|L|R|)", upper.c_str(), m)) return -1;
    if (m.set >= 3 && unit) {
        // The unit group matches only letters and "%" (or nothing), which the tokenizer reads as
        // the symbol of that very text: the text is taken as it is.
        const long length = m.ov[5] - m.ov[4];
        memset(unit, 0, 4);
        memcpy(unit, m.text + m.ov[4], (size_t)(length < 3 ? length : 3));
    }
    if (value) {
        t_atom number;
        m.atom(m.has_groups() ? 1 : 0, &number);
        *value = number_of(&number);
    }
    return 0;
}

long param_object_parameter_note2num(const char *text)
{
    if (!text) return -1;
    Match m;
    if (!first_match("([0-9]*[A-G,a-g]?#?) *([\\+|-]?\\d|)", text, m)) return -1;
    t_atom notepart_atom;
    m.atom(m.has_groups() ? 1 : 0, &notepart_atom);
    const t_atom *notepart = &notepart_atom;
    long note = -1, octave = 0;
    if (atom_gettype(notepart) == atomtype_long || atom_gettype(notepart) == atomtype_float) {
        note = to_long(atom_getfloat(notepart));
    } else if (atom_gettype(notepart) == atomtype_sym) {
        char name[3] = {0, 0, 0};
        const char *s = atom_getsym(notepart)->name;
        for (int i = 0; i < 2 && s[i]; ++i)
            name[i] = (char)char_toupper((unsigned char)s[i]);
        for (long i = 0; i < 12; ++i)
            if (!strcmp(name, k_notes[i])) note = 24 + i;
    }
    if (m.set >= 3) {
        t_atom octave_atom;
        m.atom(2, &octave_atom);
        if (atom_gettype(&octave_atom) == atomtype_long || atom_gettype(&octave_atom) == atomtype_float)
            octave = to_long(atom_getfloat(&octave_atom));
    }
    return note + 12 * octave;
}

void param_object_parameter_num2note(long note, char *buffer, long size)
{
    if (!buffer || size <= 0) return;
    std::string text = k_notes[labs(note) % 12];
    if (note < 24) {
        text += '-';
        text += (char)('0' + (2 - note / 12));
    } else {
        text += (char)(46 + note / 12);
    }
    strncpy_zero(buffer, text.c_str(), size);
}

void param_object_parameter_cnote2str(long note, char *buffer, long size, long octave_up)
{
    if (!buffer || size <= 0) return;
    if (note < 0)
        strncpy_zero(buffer, "-", size);
    else if (note >= 128)
        strncpy_zero(buffer, "+", size);
    else
        param_object_parameter_num2note(octave_up ? note + 12 : note, buffer, size);
}

long param_object_parameter_stringtovalue(t_param_object *x, double *value, const char *text)
{
    if (!x || !value || !text) return -1;
    const long style = x->parameter_unitstyle;
    if (style < 0 || style > PARAM_UNIT_NATIVE) return -1;
    const long type = x->parameter_type;
    if (type == PARAM_TYPE_ENUM) {
        // Labels are compared without regard to case, so a label such as "Off" can be typed.
        *value = -1;
        const long count = x->enum_items ? (long)atomarray_getsize(x->enum_items) : 0;
        for (long i = 0; i < count; ++i) {
            if (!strcasecmp(enum_label(x, i).c_str(), text)) {
                *value = (double)i;
                break;
            }
        }
        return 0;
    }
    if (style == PARAM_UNIT_MIDI) {
        *value = (double)param_object_parameter_note2num(text);
        return 0;
    }
    char unit[4] = "";
    if (style == PARAM_UNIT_NATIVE || style == PARAM_UNIT_CUSTOM) {
        if (type == PARAM_TYPE_INT) {
            param_object_get_value_and_unit(text, value, unit);
            *value = trunc(*value);
        } else if (type == PARAM_TYPE_FLOAT) {
            param_object_get_value_and_unit(text, value, unit);
        } else {
            report_native(x);
        }
        return 0;
    }
    param_object_get_value_and_unit(text, value, unit);
    switch (style) {
    case PARAM_UNIT_INT: *value = trunc(*value); break;
    case PARAM_UNIT_TIME:
        if (!strcmp(unit, "S")) *value *= 1000;
        break;
    case PARAM_UNIT_HERTZ:
        if (!strcmp(unit, "KHZ")) *value *= 1000;
        break;
    case PARAM_UNIT_PAN:
        if (!strcmp(unit, "C"))
            *value = 0;
        else if (!strcmp(unit, "L"))
            *value = -(double)to_long(fabs(*value) + 0.5);
        else if (!strcmp(unit, "R"))
            *value = fabs(*value);
        break;
    default: break;
    }
    return 0;
}

double param_object_parameter_value_get(t_param_object *x, const char *text)
{
    double value = 0;
    if (!x || !x->owner) return 0;
    using FromString = long (*)(t_object *, double *, const char *);
    if (FromString own = owner_method<FromString>(x, "stringtovalue"))
        own(x->owner, &value, text);
    else
        param_object_parameter_stringtovalue(x, &value, text);
    return value;
}

t_noxerr object_parameter_stringtovalue(t_object *owner, double *value, const char *text)
{
    if (!owner || !param_mode_on(owner)) return -1;
    auto *x = static_cast<t_param_object *>(object_parameter_lookup(owner, 0));
    if (x && value) *value = param_object_parameter_value_get(x, text);
    return 0;
}
