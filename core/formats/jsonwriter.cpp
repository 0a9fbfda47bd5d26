// The JSON writer.
#include "core/formats/jsonwriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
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
constexpr size_t kWorkSize = 4096;

bool live(t_jsonwriter *x) { return x && x->ob.o_magic == OB_MAGIC && x->ob.o_messlist && x->output; }
bool live_object(t_object *o) { return o && o->o_magic == OB_MAGIC && o->o_messlist; }

void append(t_jsonwriter *x, const char *text, size_t n)
{
    if (!n)
        return;
    t_ptr_size need = (t_ptr_size)x->length + n + 1;
    if (sysmem_handlesize(x->output) < need) {
        if (sysmem_resizehandle(x->output, need * 2) != NOX_ERR_NONE)
            return;
    }
    char *base = *x->output;
    memcpy(base + x->length, text, n);
    x->length += (t_atom_long)n;
    base[x->length] = 0;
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

// Fixed-point text with trailing zeros removed, keeping one digit after the point.
void format_float(double f, char *buf, size_t size)
{
    snprintf(buf, size, "%f", f);
    char *dot = strchr(buf, '.');
    if (!dot)
        return;
    char *end = buf + strlen(buf) - 1;
    while (end > dot + 1 && *end == '0')
        *end-- = 0;
}

t_noxclass *class_of(t_object *o) { return live_object(o) ? object_class(o) : nullptr; }

bool is_class(t_object *o, const char *name)
{
    t_noxclass *c = class_of(o);
    return c && c->name && strcmp(c->name->name, name) == 0;
}

bool continues_utf8(const unsigned char *start, const unsigned char *p)
{
    auto lead = [](unsigned char c) { return c >= 0xC0 && c <= 0xF7; };
    auto cont = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
    size_t i = (size_t)(p - start);
    if (i >= 1 && lead(p[-1])) return true;
    if (i >= 2 && cont(p[-1]) && p[-2] >= 0xE0 && p[-2] <= 0xF7) return true;
    return i >= 3 && cont(p[-1]) && cont(p[-2]) && p[-3] >= 0xF0 && p[-3] <= 0xF7;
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
    x->length = 0;
    x->entry = 0;
    x->detached = 0;
    x->output = sysmem_newhandleclear(1);
    if (!x->output) {
        object_free(x);
        return nullptr;
    }
    return x;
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
    char work[kWorkSize];
    size_t n = 0;
    work[n++] = '"';
    const unsigned char *t0 = (const unsigned char *)text;
    for (const unsigned char *p = t0; *p; p++) {
        if (*p == 0xA0 && !continues_utf8(t0, p)) {
            // A lone 0xA0 is a blank to the reader: escape it so that the text stays readable.
            if (n + 7 > sizeof(work)) {
                append(x, work, n);
                n = 0;
            }
            memcpy(work + n, "\\u00a0", 6);
            n += 6;
            continue;
        }
        if (n + 3 > sizeof(work)) {
            append(x, work, n);
            n = 0;
        }
        char esc = 0;
        switch (*p) {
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
            work[n++] = '\\';
            work[n++] = esc;
        } else if (*p < 0x20) {
            // Other control bytes are skipped by the reader when raw: escape them so that the
            // text reads back unchanged.
            if (n + 7 > sizeof(work)) {
                append(x, work, n);
                n = 0;
            }
            n += (size_t)snprintf(work + n, 7, "\\u%.4x", (unsigned)*p);
        } else
            work[n++] = (char)*p;
    }
    work[n++] = '"';
    append(x, work, n);
}

t_noxerr jsonwriter_writedictionary(t_jsonwriter *x, t_object *obj)
{
    if (!live(x) || !is_class(obj, "dictionary"))
        return NOX_ERR_GENERIC;
    t_dictionary *d = reinterpret_cast<t_dictionary *>(obj);
    indent(x);
    append(x, "{\n", 2);
    x->depth++;
    t_atom_long saved = x->entry;
    x->entry = 0;
    for (t_linklistelem *el = d->order ? d->order->head : nullptr; el; el = el->next) {
        t_dictionary_entry *e = static_cast<t_dictionary_entry *>(el->item);
        if (!e)
            continue;
        if (x->entry)
            append(x, ",\n", 2);
        x->entry = 1;
        indent(x);
        jsonwriter_writestring(x, e->key ? e->key->name : nullptr);
        append(x, " : ", 3);
        jsonwriter_writeatom(x, &e->value);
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
    if (!live(x) || !is_class(obj, "atomarray"))
        return NOX_ERR_GENERIC;
    t_atomarray *a = reinterpret_cast<t_atomarray *>(obj);
    append(x, "[ ", 2);
    x->depth++;
    for (t_atom_long i = 0; i < a->count; i++) {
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
    case atomtype_long:
        snprintf(buf, sizeof(buf), "%lld", (long long)a->value.w_long);
        append(x, buf);
        return NOX_ERR_NONE;
    case atomtype_float: {
        double f = a->value.w_float;
        if (!std::isfinite(f)) {
            warn("detected out-of-range float value (inf or nan) when writing JSON file, replacing with 0");
            append(x, "0.", 2);
            return NOX_ERR_NONE;
        }
        format_float(f, buf, sizeof(buf));
        append(x, buf);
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
        if (is_class(o, "dictionary"))
            return jsonwriter_writedictionary(x, o);
        if (is_class(o, "atomarray"))
            return jsonwriter_writeatomarray(x, o);
        if (is_class(o, "string")) {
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
    if (err == NOX_ERR_NONE) {
        t_handle h = nullptr;
        jsonwriter_getoutput(w, &h);
        jsonwriter_detachoutput(w, 1);
        *out = h;
    }
    object_free(w);
    return err;
}
