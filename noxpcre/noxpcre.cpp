// The regular-expression object over PCRE2 (8-bit code units, UTF-8 mode).
#include "noxpcre/noxpcre.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <clocale>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"

namespace {

template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_noxclass *s_noxpcre_class = nullptr;

constexpr uint32_t k_ovecpairs = 256;   // room for 256 captured substrings
constexpr size_t k_maxtext = 32767;     // longest text taken from a subject or match

// Character tables belong to the process-wide table cache below and are never freed with a
// pattern.
void release(void *code, void *md)
{
    if (md)
        pcre2_match_data_free(static_cast<pcre2_match_data *>(md));
    if (code)
        pcre2_code_free(static_cast<pcre2_code *>(code));
}

// Patterns are compiled far more often than they differ (text-to-value makes an object per
// call), so the character tables of each locale are made once, and each pattern is compiled once
// per set of tables; every object takes its own copy of the compiled code, which it frees as
// before. Compiled code is read-only, so copies may be taken from any thread under the lock.
class CompileCache {
public:
    // The tables for the locale now in force (LC_CTYPE), made on first use of that locale.
    const unsigned char *tables()
    {
        const char *loc = setlocale(LC_CTYPE, nullptr);
        std::string name = loc ? loc : "";
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_tables.find(name);
        if (it != m_tables.end())
            return it->second;
        const unsigned char *t = pcre2_maketables(nullptr);
        if (t)
            m_tables.emplace(std::move(name), t);
        return t;
    }

    // A copy of the compiled pattern, or null with the library's error code and offset.
    pcre2_code *compile(const char *pattern, const unsigned char *tables, int *err, PCRE2_SIZE *erroff)
    {
        std::string key(reinterpret_cast<const char *>(&tables), sizeof tables);
        key.append(pattern);
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_code.find(key);
        if (it != m_code.end())
            return pcre2_code_copy(it->second);
        pcre2_compile_context *ctx = pcre2_compile_context_create(nullptr);
        if (ctx && tables)
            pcre2_set_character_tables(ctx, tables);
        pcre2_code *code = pcre2_compile((PCRE2_SPTR)pattern, PCRE2_ZERO_TERMINATED, PCRE2_UTF, err, erroff, ctx);
        if (ctx)
            pcre2_compile_context_free(ctx);
        if (!code)
            return nullptr;
        // The cache is bounded: programs that make patterns from user text could otherwise keep
        // every one they ever compiled.
        if (m_code.size() >= k_maxpatterns)
            clear_code();
        if (pcre2_code *copy = pcre2_code_copy(code)) {
            m_code.emplace(std::move(key), code);
            return copy;
        }
        return code;
    }

private:
    static constexpr size_t k_maxpatterns = 256;

    void clear_code()
    {
        for (auto &entry : m_code)
            pcre2_code_free(entry.second);
        m_code.clear();
    }

    std::mutex m_mutex;
    std::map<std::string, const unsigned char *> m_tables;
    std::map<std::string, pcre2_code *> m_code;
};

CompileCache &compile_cache()
{
    static CompileCache *cache = new CompileCache; // kept to the end of the process
    return *cache;
}

} // namespace

// A text becomes the one atom the tokenizer reads from it when it reads exactly one number or
// symbol from the whole non-empty text; otherwise the text is one symbol.
void noxpcre_text_to_atom(const char *p, size_t n, t_atom *out)
{
    if (n > k_maxtext)
        n = k_maxtext;
    if (n > 0) {
        // The tokenizer reads within the length and never writes the text.
        char *text = const_cast<char *>(p);
        long pos = 0;
        t_atom a, b;
        if (readatom(nullptr, &text, &pos, (long)n, &a) == 1 &&
            (a.type == atomtype_long || a.type == atomtype_float || a.type == atomtype_sym)) {
            char *t2 = const_cast<char *>(p);
            long pos2 = pos;
            if (readatom(nullptr, &t2, &pos2, (long)n, &b) == 0) {
                *out = a;
                return;
            }
        }
    }
    atom_setsym(out, gensym(std::string(p, n).c_str()));
}

namespace {

void append_bounded(t_string *out, const char *p, size_t n)
{
    if (n > k_maxtext)
        n = k_maxtext;
    std::string s(p, n);
    string_append(out, s.c_str());
}

// An empty match at the end of the subject is not recorded.
bool is_recorded(const PCRE2_SIZE *ov, size_t len)
{
    return !(ov[0] == ov[1] && ov[0] == len);
}

void record_match(const char *subject, size_t len, PCRE2_SIZE *ov, int rc, t_atomarray *offsets,
                  t_atomarray *results)
{
    size_t start = ov[0], end = ov[1];
    if (!is_recorded(ov, len))
        return;
    t_atom a;
    atom_setlong(&a, (t_atom_long)start);
    atomarray_appendatom(offsets, &a);
    atom_setlong(&a, (t_atom_long)end);
    atomarray_appendatom(offsets, &a);
    noxpcre_text_to_atom(subject + start, end > start ? end - start : 0, &a);
    atomarray_appendatom(results, &a);
    if (rc > 1) {
        t_atomarray *groups = atomarray_new(0, nullptr);
        if (!groups)
            return;
        for (int g = 1; g < rc; ++g) {
            t_atom ga;
            if (ov[2 * g] == PCRE2_UNSET)
                atom_setsym(&ga, gensym(""));
            else
                noxpcre_text_to_atom(subject + ov[2 * g], ov[2 * g + 1] - ov[2 * g], &ga);
            atomarray_appendatom(groups, &ga);
        }
        atom_setobj(&a, groups);
        atomarray_appendatom(results, &a);
    }
}

// Match data with room for every group of the pattern, up to 256 captured substrings; a pattern
// with more groups gets the "too many substrings" report when it matches.
pcre2_match_data *match_data_for(const pcre2_code *code)
{
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    const uint32_t pairs = groups + 1 < k_ovecpairs ? groups + 1 : k_ovecpairs;
    return pcre2_match_data_create(pairs, nullptr);
}

int fix_too_many(t_noxpcre *x, int rc)
{
    if (rc == 0) {
        object_error((t_object *)x, "too many substrings, zaz: %d\n", (int)k_ovecpairs - 1);
        return (int)k_ovecpairs;
    }
    return rc;
}

} // namespace

void noxpcre_init(void)
{
    if (s_noxpcre_class)
        return;
    t_noxclass *c = class_new("noxpcre", M(noxpcre_new), M(noxpcre_free), (t_atom_long)sizeof(t_noxpcre),
                              nullptr, atomtype_private, 0);
    if (!c)
        return;
    class_addmethod(c, M(noxpcre_execute), "execute", atomtype_private, 0);
    class_addmethod(c, M(noxpcre_set_regex), "set", atomtype_private, 0);
    class_addmethod(c, M(noxpcre_set_substitution_string), "set_substitution_string", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    s_noxpcre_class = c;
}

t_noxpcre *noxpcre_new(const char *pattern, const char *substitution)
{
    if (!s_noxpcre_class)
        noxpcre_init();
    if (!s_noxpcre_class)
        return nullptr;
    auto *x = static_cast<t_noxpcre *>(object_alloc(s_noxpcre_class));
    if (!x)
        return nullptr;
    x->p_compiled = x->p_study = x->p_refcompiled = x->p_refstudy = nullptr;
    x->p_template = nullptr;
    x->p_tables = x->p_reftables = nullptr;
    if (pattern) {
        noxpcre_set_regex(x, pattern);
        if (substitution)
            noxpcre_set_substitution_string(x, substitution);
    }
    return x;
}

void noxpcre_free(t_noxpcre *x)
{
    if (!x)
        return;
    release(x->p_compiled, x->p_study);
    release(x->p_refcompiled, x->p_refstudy);
    x->p_compiled = x->p_study = x->p_refcompiled = x->p_refstudy = nullptr;
    x->p_tables = x->p_reftables = nullptr;
    if (x->p_template) {
        object_free(x->p_template);
        x->p_template = nullptr;
    }
}

t_noxerr noxpcre_compile(t_noxpcre *x, const char *pattern, void **compiled, void **study,
                         const unsigned char **tables)
{
    if (!pattern || !compiled || !study || !tables)
        return NOX_ERR_GENERIC;
    const unsigned char *tab = compile_cache().tables();
    int err = 0;
    PCRE2_SIZE erroff = 0;
    pcre2_code *code = compile_cache().compile(pattern, tab, &err, &erroff);
    if (!code) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(err, msg, sizeof msg);
        object_error((t_object *)x, "PCRE compile error %s", (const char *)msg);
        return NOX_ERR_GENERIC;
    }
    pcre2_match_data *md = match_data_for(code);
    if (!md) {
        object_error((t_object *)x, "PCRE study error %s", "out of memory");
        release(code, nullptr);
        return NOX_ERR_GENERIC;
    }
    release(*compiled, *study);
    *compiled = code;
    *study = md;
    *tables = tab;
    return NOX_ERR_NONE;
}

t_noxerr noxpcre_set_regex(t_noxpcre *x, const char *pattern)
{
    if (!x)
        return NOX_ERR_INVALID_PTR;
    return noxpcre_compile(x, pattern, &x->p_compiled, &x->p_study, &x->p_tables);
}

t_noxerr noxpcre_set_substitution_string(t_noxpcre *x, const char *substitution)
{
    if (!x)
        return NOX_ERR_INVALID_PTR;
    if (x->p_template) {
        object_free(x->p_template);
        x->p_template = nullptr;
    }
    if (substitution)
        x->p_template = string_new(substitution);
    return NOX_ERR_NONE;
}

namespace {

// Every match of the pattern over the subject, or only the first when first_only is set.
long execute_matches(t_noxpcre *x, void *compiled, void *study, const char *subject, t_atomarray *offsets,
                     t_atomarray **results, bool first_only)
{
    auto *code = static_cast<pcre2_code *>(compiled);
    auto *md = static_cast<pcre2_match_data *>(study);
    if (!code || !md || !subject || !offsets || !results)
        return -1;
    const auto *s = (PCRE2_SPTR)subject;
    const size_t len = strlen(subject);
    PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);

    int rc = pcre2_match(code, s, len, 0, 0, md, nullptr);
    if (rc < 0)
        return rc;
    rc = fix_too_many(x, rc);
    t_atomarray *res = atomarray_new(0, nullptr);
    if (!res)
        return NOX_ERR_OUT_OF_MEM;
    atomarray_flags(res, ATOMARRAY_FLAG_FREECHILDREN);
    record_match(subject, len, ov, rc, offsets, res);
    if (first_only) {
        if (atomarray_getsize(res) > 0) {
            *results = res;
            return 0;
        }
        object_free(res);
        return -1;
    }

    uint32_t newline = 0, opts = 0;
    pcre2_pattern_info(code, PCRE2_INFO_NEWLINE, &newline); // the pattern's, or the default
    pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &opts);
    const bool crlf = newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANYCRLF ||
                      newline == PCRE2_NEWLINE_ANY;
    const bool utf8 = (opts & PCRE2_UTF) != 0;

    size_t prev_start = ov[0], prev_end = ov[1];
    for (;;) {
        uint32_t options = 0;
        size_t start = prev_end;
        if (prev_start == prev_end) {
            if (prev_start == len)
                break;
            options = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
        }
        rc = pcre2_match(code, s, len, start, options, md, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (options == 0)
                break;
            size_t next = start + 1;
            if (crlf && start + 1 < len && s[start] == '\r' && s[start + 1] == '\n')
                next = start + 2;
            else if (utf8)
                while (next < len && (s[next] & 0xC0) == 0x80)
                    ++next;
            prev_start = start;
            prev_end = next; // not empty: the next search starts here unanchored
            continue;
        }
        if (rc < 0) {
            object_free(res);
            return rc;
        }
        rc = fix_too_many(x, rc);
        record_match(subject, len, ov, rc, offsets, res);
        prev_start = ov[0];
        prev_end = ov[1];
    }
    if (atomarray_getsize(res) > 0) {
        *results = res;
        return 0;
    }
    object_free(res);
    return -1;
}

} // namespace

long noxpcre_do_execute(t_noxpcre *x, void *compiled, void *study, const char *subject,
                        t_atomarray *offsets, t_atomarray **results)
{
    return execute_matches(x, compiled, study, subject, offsets, results, false);
}

long noxpcre_prepare_substitution_string(t_noxpcre *x, const char *tmpl, t_atomarray *groups,
                                         t_string *out)
{
    if (!x || !tmpl || !out)
        return -1;
    if (!x->p_refcompiled &&
        noxpcre_compile(x, "(?<!%)(%\\d)", &x->p_refcompiled, &x->p_refstudy, &x->p_reftables) != 0)
        return -1;
    t_atomarray *refoffs = atomarray_new(0, nullptr);
    t_atomarray *refs = nullptr;
    long r = noxpcre_do_execute(x, x->p_refcompiled, x->p_refstudy, tmpl, refoffs, &refs);
    if (r != 0) {
        object_free(refoffs);
        string_append(out, tmpl);
        return 0;
    }
    long noffs = 0, ngroups = 0;
    t_atom *offs = nullptr, *gv = nullptr;
    atomarray_getatoms(refoffs, &noffs, &offs);
    if (groups)
        atomarray_getatoms(groups, &ngroups, &gv);
    size_t pos = 0;
    bool stopped = false;
    for (long i = 0; i + 1 < noffs; i += 2) {
        size_t rs = (size_t)atom_getlong(&offs[i]);
        size_t re = (size_t)atom_getlong(&offs[i + 1]);
        if (rs > pos)
            append_bounded(out, tmpl + pos, rs - pos);
        long n = strtol(tmpl + rs + 1, nullptr, 10);
        pos = re;
        if (n == 0)
            continue;
        if (n > ngroups || !gv) {
            error("only %d backreferences in result\n", (int)ngroups);
            stopped = true;
            break;
        }
        t_atom *g = &gv[n - 1];
        char buf[64];
        if (g->type == atomtype_sym)
            string_append(out, g->value.w_sym ? g->value.w_sym->name : "");
        else if (g->type == atomtype_long) {
            snprintf(buf, sizeof buf, "%lld", (long long)g->value.w_long);
            string_append(out, buf);
        } else if (g->type == atomtype_float) {
            snprintf(buf, sizeof buf, "%f", g->value.w_float);
            string_append(out, buf);
        }
    }
    if (!stopped)
        string_append(out, tmpl + pos);
    object_free(refoffs);
    object_free(refs);
    return 0;
}

long noxpcre_substitute(t_noxpcre *x, const char *subject, t_atomarray *offsets, t_atomarray *results,
                        t_string *out)
{
    if (!x || !subject || !offsets || !results || !out || !x->p_template)
        return -1;
    long noffs = 0, nres = 0;
    t_atom *offs = nullptr, *rv = nullptr;
    atomarray_getatoms(offsets, &noffs, &offs);
    atomarray_getatoms(results, &nres, &rv);
    if (noffs % 2) {
        error("substring result array malformed\n");
        return -1;
    }
    const char *tmpl = string_getptr(x->p_template);
    if (!tmpl)
        tmpl = "";
    const size_t len = strlen(subject);
    size_t prev = 0;
    long ri = 0;
    for (long i = 0; i + 1 < noffs; i += 2) {
        size_t ms = (size_t)atom_getlong(&offs[i]);
        size_t me = (size_t)atom_getlong(&offs[i + 1]);
        if (ms > len || me > len || ms < prev || me < ms) {
            error("substring result array malformed\n");
            return -1;
        }
        // This match's groups: the object atom after its matched text, if any.
        t_atomarray *groups = nullptr;
        if (ri < nres) {
            ++ri;
            if (ri < nres && rv[ri].type == atomtype_obj) {
                groups = static_cast<t_atomarray *>(atom_getobj(&rv[ri]));
                ++ri;
            }
        }
        t_string *replacement = string_new("");
        if (!replacement)
            return NOX_ERR_OUT_OF_MEM;
        noxpcre_prepare_substitution_string(x, tmpl, groups, replacement);
        append_bounded(out, subject + prev, ms - prev);
        const char *pt = string_getptr(replacement);
        string_append(out, pt ? pt : "");
        object_free(replacement);
        prev = me;
    }
    append_bounded(out, subject + prev, len - prev);
    return 0;
}

namespace {

// The matches of the object's pattern over the subject (every one, or only the first) with their
// offsets, and with a template and outtext, the substituted text.
long execute_object(t_noxpcre *x, const char *subject, t_atomarray **results, t_string **outtext, bool first_only)
{
    if (!x || !subject || !results)
        return -1;
    *results = nullptr;
    if (!x->p_compiled)
        return -1;
    t_atomarray *offsets = atomarray_new(0, nullptr);
    if (!offsets)
        return NOX_ERR_OUT_OF_MEM;
    t_atomarray *res = nullptr;
    long r = execute_matches(x, x->p_compiled, x->p_study, subject, offsets, &res, first_only);
    if (r == 0) {
        *results = res;
        if (x->p_template && outtext) {
            t_string *out = string_new("");
            if (out && noxpcre_substitute(x, subject, offsets, res, out) == 0)
                *outtext = out;
            else if (out)
                object_free(out);
        }
    }
    object_free(offsets);
    return r;
}

} // namespace

long noxpcre_execute(t_noxpcre *x, const char *subject, t_atomarray **results, t_string **outtext)
{
    return execute_object(x, subject, results, outtext, false);
}

long noxpcre_execute_first(t_noxpcre *x, const char *subject, t_atomarray **results)
{
    return execute_object(x, subject, results, nullptr, true);
}

void noxpcre_print_atom(t_atom *a)
{
    if (!a)
        return;
    if (a->type == atomtype_sym) {
        post("%s", a->value.w_sym ? a->value.w_sym->name : "");
    } else if (a->type == atomtype_obj && a->value.w_obj) {
        long n = 0;
        t_atom *v = nullptr;
        if (atomarray_getatoms(reinterpret_cast<t_atomarray *>(a->value.w_obj), &n, &v) == 0)
            for (long i = 0; i < n; ++i)
                if (v[i].type == atomtype_sym && v[i].value.w_sym)
                    post("%s", v[i].value.w_sym->name);
    }
}

namespace {

// The patterns one thread matched through noxpcre_first_offsets: each compiled for the character
// tables it was compiled with, with its own match data. The thread frees them when it ends (they
// are the library's blocks only). A program that matches many different patterns this way keeps
// the most recent ones: the list is emptied when it is full.
class ThreadPatterns {
public:
    struct Entry {
        std::string pattern;
        const unsigned char *tables;
        pcre2_code *code;
        pcre2_match_data *md;
    };

    ~ThreadPatterns() { clear(); }

    // The entry of pattern for the locale now in force, compiled on first use; null when the
    // pattern does not compile (reported).
    const Entry *find(const char *pattern)
    {
        const unsigned char *tables = current_tables();
        for (const Entry &e : m_entries)
            if (e.tables == tables && strcmp(e.pattern.c_str(), pattern) == 0)
                return &e;
        void *code = nullptr, *md = nullptr;
        const unsigned char *used = nullptr;
        if (noxpcre_compile(nullptr, pattern, &code, &md, &used) != NOX_ERR_NONE)
            return nullptr;
        if (m_entries.size() >= k_maxentries)
            clear();
        m_entries.push_back({pattern, used, static_cast<pcre2_code *>(code), static_cast<pcre2_match_data *>(md)});
        return &m_entries.back();
    }

private:
    static constexpr size_t k_maxentries = 16;

    // The character tables of the locale now in force, asked of the process-wide cache only when
    // the locale's name changed since this thread last asked.
    const unsigned char *current_tables()
    {
        const char *loc = setlocale(LC_CTYPE, nullptr);
        if (!m_hastables || m_locale != (loc ? loc : "")) {
            m_tables = compile_cache().tables();
            m_locale = loc ? loc : "";
            m_hastables = true;
        }
        return m_tables;
    }

    void clear()
    {
        for (Entry &e : m_entries)
            release(e.code, e.md);
        m_entries.clear();
    }

    std::vector<Entry> m_entries;
    std::string m_locale;
    const unsigned char *m_tables = nullptr;
    bool m_hastables = false;
};

} // namespace

long noxpcre_first_offsets(const char *pattern, const char *subject, long *offsets, long pairs)
{
    if (!pattern || !subject || (pairs > 0 && !offsets))
        return -1;
    thread_local ThreadPatterns patterns;
    const ThreadPatterns::Entry *e = patterns.find(pattern);
    if (!e)
        return -1;
    const size_t len = strlen(subject);
    int rc = pcre2_match(e->code, (PCRE2_SPTR)subject, len, 0, 0, e->md, nullptr);
    if (rc < 0)
        return rc;
    rc = fix_too_many(nullptr, rc);
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(e->md);
    if (!is_recorded(ov, len))
        return -1;
    const long set = rc < pairs ? rc : pairs;
    for (long i = 0; i < set; ++i) {
        const bool unset = ov[2 * i] == PCRE2_UNSET;
        offsets[2 * i] = unset ? -1 : (long)ov[2 * i];
        offsets[2 * i + 1] = unset ? -1 : (long)ov[2 * i + 1];
    }
    return rc;
}
