// The JSON writer.
#include "core/formats/jsonwriter.h"
#include "core/formats/jsonreader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

namespace {

t_noxclass *s_writer_class = nullptr;
constexpr int kMaxIndent = 511;

bool live(t_jsonwriter *x) { return x && x->ob.o_magic == OB_MAGIC && x->ob.o_messlist && x->output; }
bool live_object(t_object *o) { return o && o->o_magic == OB_MAGIC && o->o_messlist; }

// Room for `n` more bytes and the terminating zero; the text's end, or null when the handle
// cannot grow. The buffer doubles, so appending costs amortised constant time per byte.
char *reserve(t_jsonwriter *x, size_t n)
{
    size_t need = (size_t)x->length + n + 1;
    if ((size_t)x->room < need) [[unlikely]] {
        size_t size = (size_t)x->room * 2;
        if (size < need) size = need * 2;
        if (size < 256) size = 256;
        if (sysmem_resizehandle(x->output, (t_ptr_size)size) != NOX_ERR_NONE)
            return nullptr;
        x->room = (t_atom_long)sysmem_handlesize(x->output);
        if ((size_t)x->room < need)
            return nullptr;
    }
    return *x->output + x->length;
}

// Takes `n` bytes written at reserve()'s pointer.
inline void commit(t_jsonwriter *x, size_t n)
{
    x->length += (t_atom_long)n;
    (*x->output)[x->length] = 0;
}

inline void append(t_jsonwriter *x, const char *text, size_t n)
{
    if (!n)
        return;
    char *p = reserve(x, n);
    if (!p)
        return;
    memcpy(p, text, n);
    commit(x, n);
}

void append(t_jsonwriter *x, const char *text) { append(x, text, strlen(text)); }

void indent(t_jsonwriter *x)
{
    static const char tabs[kMaxIndent + 1] = {
#define T8 '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'
#define T64 T8, T8, T8, T8, T8, T8, T8, T8
        T64, T64, T64, T64, T64, T64, T64, T8, T8, T8, T8, T8, T8, T8, '\t', '\t', '\t', '\t', '\t', '\t', '\t', 0
#undef T64
#undef T8
    };
    t_atom_long n = x->depth < 0 ? 0 : (x->depth > kMaxIndent ? kMaxIndent : x->depth);
    append(x, tabs, (size_t)n);
}

// Trailing zeros of a "%f" text removed, keeping one digit after the point; the new length.
size_t trim_zeros(char *buf, size_t n)
{
    const char *dot = static_cast<const char *>(memchr(buf, '.', n));
    if (!dot)
        return n;
    while (n > (size_t)(dot - buf) + 2 && buf[n - 1] == '0')
        n--;
    buf[n] = 0;
    return n;
}

// The decimal digits of v, at `p`; their count.
size_t put_digits(char *p, unsigned long long v)
{
    char tmp[24];
    size_t n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    for (size_t i = 0; i < n; i++)
        p[i] = tmp[n - 1 - i];
    return n;
}

// A float as "%f" writes it (six decimals, rounded from the exact binary value), with trailing
// zeros removed down to one decimal. Values below 10^9 are rounded here: f·10^6 is computed in
// double arithmetic, whose error is at most half a unit in its last place, so rounding it to an
// integer gives the exact result unless it lies that close to a half; those values, and larger
// ones, are written by the library's exact fixed-point conversion. The length of the text.
size_t format_float(double f, char *buf, size_t size)
{
    bool neg = std::signbit(f);
    double a = neg ? -f : f;
    if (a < 1e9) {
        double p = a * 1e6;
        double fl = (double)(unsigned long long)p; // below 10^15: exact, and the floor
        double frac = p - fl;
        double margin = p * 0x1p-51 + 0x1p-60;
        if (std::fabs(frac - 0.5) > margin) {
            unsigned long long n = (unsigned long long)fl + (frac > 0.5 ? 1 : 0);
            char *q = buf;
            if (neg)
                *q++ = '-';
            q += put_digits(q, n / 1000000);
            *q++ = '.';
            unsigned long long d = n % 1000000;
            // Six decimals, then the trailing zeros dropped (one decimal kept).
            char six[6];
            for (int i = 5; i >= 0; i--) {
                six[i] = (char)('0' + d % 10);
                d /= 10;
            }
            int keep = 6;
            while (keep > 1 && six[keep - 1] == '0')
                keep--;
            memcpy(q, six, (size_t)keep);
            q += keep;
            *q = 0;
            return (size_t)(q - buf);
        }
    }
    auto r = std::to_chars(buf, buf + size - 1, f, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) {
        snprintf(buf, size, "%f", f);
        return trim_zeros(buf, strlen(buf));
    }
    *r.ptr = 0;
    return trim_zeros(buf, (size_t)(r.ptr - buf));
}

t_noxclass *class_of(t_object *o) { return live_object(o) ? object_class(o) : nullptr; }

// Class names are symbols, so a class is told by its name symbol's address.
struct ClassNames {
    t_symbol *dictionary = gensym("dictionary");
    t_symbol *atomarray = gensym("atomarray");
    t_symbol *string = gensym("string");
};

const ClassNames &names()
{
    static const ClassNames n;
    return n;
}

bool is_class(t_object *o, t_symbol *name)
{
    t_noxclass *c = class_of(o);
    return c && c->name == name;
}

// The length of the valid UTF-8 sequence at p (a byte of 0x80 or more), or 0 when the bytes
// there do not form one: no overlong forms, no surrogates, nothing beyond U+10FFFF. The text
// is zero-terminated, and a zero never continues a sequence, so no byte past it is read.
size_t utf8_sequence(const unsigned char *p)
{
    unsigned char c = p[0];
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(p[1]) || !cont(p[2])) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0; // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0; // overlong
        if (c == 0xF4 && p[1] >= 0x90) return 0; // beyond U+10FFFF
        return 4;
    }
    return 0;
}

// Bytes a string takes as they are: printable ASCII other than the quote and the backslash.
struct PlainBytes {
    bool plain[256];
    PlainBytes()
    {
        for (int b = 0; b < 256; b++)
            plain[b] = b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
    }
};

const PlainBytes &plain_bytes()
{
    static const PlainBytes t;
    return t;
}

// Whether the reader would take this unescaped string for a separator or a dollar argument.
bool reads_as_special(const char *t)
{
    size_t n = strlen(t);
    if (n == 1 && (t[0] == ';' || t[0] == ',')) return true;
    return n >= 2 && t[0] == '$' && t[1] >= '1' && t[1] <= '9' && (n == 2 || !(t[2] >= '1' && t[2] <= '9'));
}

} // namespace

// Text of a string object: such text must come back as a string object, so when the reader
// would take it for a separator or a dollar argument its first character is written as a \u
// escape, which makes the reader keep it as text.
static void write_text_object(t_jsonwriter *x, const char *text)
{
    if (!reads_as_special(text)) {
        jsonwriter_writestring(x, text);
        return;
    }
    char head[16];
    snprintf(head, sizeof(head), "\"\\u%.4x", (unsigned)(unsigned char)text[0]);
    append(x, head);
    // The rest, escaped as a JSON string without its quotes.
    size_t mark = (size_t)x->length;
    jsonwriter_writestring(x, text + 1);
    char *base = *x->output;
    memmove(base + mark, base + mark + 1, (size_t)x->length - mark - 1);
    x->length -= 1;
    base[x->length] = 0;
}

void jsonwriter_initclass(void)
{
    if (s_writer_class)
        return;
    t_noxclass *c = class_new("jsonwriter", M(jsonwriter_new), M(jsonwriter_free), (t_atom_long)sizeof(t_jsonwriter), nullptr, 0);
    if (!c)
        return;
    s_writer_class = c;
    const int P = atomtype_private;
    class_addmethod(c, M(jsonwriter_writedictionary), "writedictionary", P, 0);
    class_addmethod(c, M(jsonwriter_writeatomarray), "writeatomarray", P, 0);
    class_addmethod(c, M(jsonwriter_writeatom), "writeatom", P, 0);
    class_addmethod(c, M(jsonwriter_getoutput), "getoutput", P, 0);
    class_addmethod(c, M(jsonwriter_detachoutput), "detachoutput", P, 0);
    class_register(gensym("nobox"), c);
}

t_jsonwriter *jsonwriter_new(void)
{
    if (!s_writer_class)
        jsonwriter_initclass();
    if (!s_writer_class)
        return nullptr;
    t_jsonwriter *x = static_cast<t_jsonwriter *>(object_alloc(s_writer_class));
    if (!x)
        return nullptr;
    x->depth = 0;
    x->toodeep = 0;
    x->length = 0;
    x->entry = 0;
    x->detached = 0;
    x->output = sysmem_newhandleclear(1);
    x->room = x->output ? (t_atom_long)sysmem_handlesize(x->output) : 0;
    if (!x->output) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// A dictionary or array about to open past the reader's bound: noted, and nothing of it written.
static bool too_deep(t_jsonwriter *x)
{
    if (x->depth < JSONREADER_MAXDEPTH && !x->toodeep)
        return false;
    x->toodeep = 1;
    return true;
}

void jsonwriter_free(t_jsonwriter *x)
{
    if (!x)
        return;
    if (x->output && !x->detached)
        sysmem_freehandle(x->output);
    x->output = nullptr;
}

void jsonwriter_write(t_jsonwriter *x, const char *text)
{
    if (live(x) && text)
        append(x, text);
}

void jsonwriter_writeline(t_jsonwriter *x, const char *text)
{
    if (!live(x))
        return;
    indent(x);
    if (text)
        append(x, text);
    append(x, "\n", 1);
}

void jsonwriter_writestring(t_jsonwriter *x, const char *text)
{
    if (!live(x))
        return;
    if (!text) {
        append(x, "\"\"", 2);
        return;
    }
    static const char hex[] = "0123456789abcdef";
    const bool *plain = plain_bytes().plain;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    append(x, "\"", 1);
    for (;;) {
        // A run of bytes written as they are.
        const unsigned char *run = p;
        while (plain[*p])
            p++;
        if (p > run)
            append(x, reinterpret_cast<const char *>(run), (size_t)(p - run));
        unsigned char c = *p;
        if (!c)
            break;
        if (c >= 0x80) {
            // Valid UTF-8 is written as it is; each byte of anything else as the \u escape of
            // its value (so the output is always valid UTF-8, and Latin-1 text reads back as
            // the same characters).
            size_t n = utf8_sequence(p);
            if (n) {
                append(x, reinterpret_cast<const char *>(p), n);
                p += n;
                continue;
            }
        }
        char esc = 0;
        switch (c) {
        case '\b': esc = 'b'; break;
        case '\t': esc = 't'; break;
        case '\n': esc = 'n'; break;
        case '\r': esc = 'r'; break;
        case '\f': esc = 'f'; break;
        case '"': esc = '"'; break;
        case '\\': esc = '\\'; break;
        default: break;
        }
        if (esc) {
            char two[2] = {'\\', esc};
            append(x, two, 2);
        } else {
            // Other control bytes (which the reader skips when raw) and bytes that are not
            // valid UTF-8 (a lone 0xA0 would also read as a blank).
            char six[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            append(x, six, 6);
        }
        p++;
    }
    append(x, "\"", 1);
}

t_noxerr jsonwriter_writedictionary(t_jsonwriter *x, t_object *obj)
{
    if (!live(x) || !is_class(obj, names().dictionary))
        return NOX_ERR_GENERIC;
    t_dictionary *d = reinterpret_cast<t_dictionary *>(obj);
    if (too_deep(x))
        return NOX_ERR_GENERIC;
    indent(x);
    append(x, "{\n", 2);
    x->depth++;
    t_atom_long saved = x->entry;
    x->entry = 0;
    // The entries are taken in batches: first the order list is walked, asking for each entry's
    // memory, then for each value object's, and only then are they written, so that the cache
    // misses of a scattered tree overlap instead of following one another.
    constexpr size_t kBatch = 32;
    t_dictionary_entry *batch[kBatch];
    nox_kernel_internal::dictionary_take_shared_defaults(d);
    t_linklistelem *el = d->order ? d->order->head : nullptr;
    while (el) {
        size_t n = 0;
        for (; el && n < kBatch; el = el->next) {
            if (auto *e = static_cast<t_dictionary_entry *>(el->item)) {
                __builtin_prefetch(e);
                batch[n++] = e;
            }
        }
        for (size_t i = 0; i < n; i++) {
            if (batch[i]->value.type == atomtype_obj)
                __builtin_prefetch(batch[i]->value.value.w_obj);
            __builtin_prefetch(batch[i]->key);
        }
        for (size_t i = 0; i < n; i++) {
            t_dictionary_entry *e = batch[i];
            if (x->entry)
                append(x, ",\n", 2);
            x->entry = 1;
            indent(x);
            jsonwriter_writestring(x, e->key ? e->key->name : nullptr);
            append(x, " : ", 3);
            jsonwriter_writeatom(x, &e->value);
        }
    }
    x->entry = saved;
    x->depth--;
    append(x, "\n", 1);
    indent(x);
    append(x, "}\n", 2);
    return NOX_ERR_NONE;
}

t_noxerr jsonwriter_writeatomarray(t_jsonwriter *x, t_object *obj)
{
    if (!live(x) || !is_class(obj, names().atomarray))
        return NOX_ERR_GENERIC;
    t_atomarray *a = reinterpret_cast<t_atomarray *>(obj);
    if (too_deep(x))
        return NOX_ERR_GENERIC;
    append(x, "[ ", 2);
    x->depth++;
    for (t_atom_long i = 0; i < a->count; i++) {
        // Objects a few places ahead are asked for early (see jsonwriter_writedictionary).
        if (i + 4 < a->count && a->atoms[i + 4].type == atomtype_obj)
            __builtin_prefetch(a->atoms[i + 4].value.w_obj);
        if (i)
            append(x, ", ", 2);
        t_atom v = a->atoms[i];
        jsonwriter_writeatom(x, &v);
    }
    x->depth--;
    append(x, " ]", 2);
    return NOX_ERR_NONE;
}

t_noxerr jsonwriter_writeatom(t_jsonwriter *x, const t_atom *a)
{
    if (!live(x) || !a)
        return NOX_ERR_GENERIC;
    char buf[512];
    switch (a->type) {
    case atomtype_none:
        append(x, "null", 4);
        return NOX_ERR_NONE;
    case atomtype_long: {
        // Numbers are formatted straight into the output.
        char *p = reserve(x, 24);
        if (!p)
            return NOX_ERR_GENERIC;
        auto r = std::to_chars(p, p + 24, (long long)a->value.w_long);
        commit(x, (size_t)(r.ptr - p));
        return NOX_ERR_NONE;
    }
    case atomtype_float: {
        double f = a->value.w_float;
        if (!std::isfinite(f)) {
            warn("detected out-of-range float value (inf or nan) when writing JSON file, replacing with 0");
            append(x, "0.", 2);
            return NOX_ERR_NONE;
        }
        char *p = reserve(x, sizeof(buf));
        if (!p)
            return NOX_ERR_GENERIC;
        commit(x, format_float(f, p, sizeof(buf)));
        return NOX_ERR_NONE;
    }
    case atomtype_sym: {
        t_symbol *s = a->value.w_sym;
        if (!s) {
            append(x, "\"\"", 2);
            return NOX_ERR_NONE;
        }
        const char *n = s->name;
        if (n && (n[0] == '$' || n[0] == ',' || n[0] == ';') && n[1] == 0) {
            snprintf(buf, sizeof(buf), "\"\\u%.4x\"", (unsigned)(unsigned char)n[0]);
            append(x, buf);
            return NOX_ERR_NONE;
        }
        jsonwriter_writestring(x, n);
        return NOX_ERR_NONE;
    }
    case atomtype_obj: {
        t_object *o = a->value.w_obj;
        if (is_class(o, names().dictionary))
            return jsonwriter_writedictionary(x, o);
        if (is_class(o, names().atomarray))
            return jsonwriter_writeatomarray(x, o);
        if (is_class(o, names().string)) {
            t_string *s = reinterpret_cast<t_string *>(o);
            if (!s->text)
                return NOX_ERR_GENERIC;
            write_text_object(x, s->text);
            return NOX_ERR_NONE;
        }
        t_noxclass *c = class_of(o);
        jsonwriter_writestring(x, c && c->name ? c->name->name : nullptr);
        return NOX_ERR_GENERIC;
    }
    case atomtype_semicolon:
        jsonwriter_writestring(x, ";");
        return NOX_ERR_GENERIC;
    case atomtype_comma:
        jsonwriter_writestring(x, ",");
        return NOX_ERR_GENERIC;
    case atomtype_dollar:
        snprintf(buf, sizeof(buf), "$%lld", (long long)a->value.w_long);
        jsonwriter_writestring(x, buf);
        return NOX_ERR_GENERIC;
    case atomtype_dollsym:
        if (!a->value.w_sym) {
            append(x, "\"\"", 2);
            return NOX_ERR_GENERIC;
        }
        snprintf(buf, sizeof(buf), "$%s", a->value.w_sym->name);
        if (strlen(a->value.w_sym->name) + 2 > sizeof(buf)) {
            // Long names: build the text on the heap.
            size_t n = strlen(a->value.w_sym->name) + 2;
            char *t = static_cast<char *>(sysmem_newptr((t_ptr_size)n));
            if (t) {
                t[0] = '$';
                memcpy(t + 1, a->value.w_sym->name, n - 1);
                jsonwriter_writestring(x, t);
                sysmem_freeptr(t);
            }
            return NOX_ERR_GENERIC;
        }
        jsonwriter_writestring(x, buf);
        return NOX_ERR_GENERIC;
    default:
        post("jsonwriter_writeatom: unsupported atom type: %d", (int)a->type);
        append(x, "null", 4);
        return NOX_ERR_GENERIC;
    }
}

t_noxerr jsonwriter_getoutput(t_jsonwriter *x, t_handle *out)
{
    if (!live(x) || !out)
        return NOX_ERR_GENERIC;
    sysmem_resizehandle(x->output, (t_ptr_size)x->length + 1);
    x->room = (t_atom_long)sysmem_handlesize(x->output);
    (*x->output)[x->length] = 0;
    *out = x->output;
    return NOX_ERR_NONE;
}

t_noxerr jsonwriter_detachoutput(t_jsonwriter *x, t_atom_long flag)
{
    if (!x || x->ob.o_magic != OB_MAGIC)
        return NOX_ERR_GENERIC;
    x->detached = flag ? 1 : 0;
    return NOX_ERR_NONE;
}

t_noxerr jsonwriter_writetohandle(t_object *what, t_noxerr (*write)(t_jsonwriter *, t_object *),
                                  t_handle *out)
{
    t_jsonwriter *w = jsonwriter_new();
    if (!w)
        return NOX_ERR_GENERIC;
    t_noxerr err = write(w, what);
    if (w->toodeep) {
        error("JSON text not written: nesting deeper than %d levels", JSONREADER_MAXDEPTH);
        err = NOX_ERR_GENERIC;
    }
    if (err == NOX_ERR_NONE) {
        t_handle h = nullptr;
        jsonwriter_getoutput(w, &h);
        jsonwriter_detachoutput(w, 1);
        *out = h;
    }
    object_free(w);
    return err;
}
