// The object box's answers to its text editor: which word the cursor completes, the text with
// its class name replaced, completion lists (from the patcher's class name space, else from the
// file database through the query object "ezquery"), and the class documentation queries.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/userhistory.h"

using namespace nox_model;

namespace {

// Where the first word ends (index of the first blank after it), or npos when it is the last.
size_t first_word_end(const char *text, size_t *start)
{
    size_t i = 0;
    while (text[i] == ' ')
        i++;
    *start = i;
    const char *sp = std::strchr(text + i, ' ');
    return sp ? static_cast<size_t>(sp - text) : std::string::npos;
}

t_symbol *box_namespace(t_jnewobj *x)
{
    t_object *p = x ? x->j_box.b_patcher : nullptr;
    if (!p || !jpatcher_is_patcher(p))
        return nullptr;
    t_symbol *ns = reinterpret_cast<t_jpatcher *>(p)->p_classnamespace;
    return ns && ns != _sym_nothing && ns != _sym_box ? ns : nullptr;
}

t_symbol **symbol_array(const std::vector<t_symbol *> &v)
{
    auto **out = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_symbol *) * (v.empty() ? 1 : v.size()))));
    if (out)
        std::copy(v.begin(), v.end(), out);
    return out;
}

// The completion statements of the file database, one per mode (prefix, substring, description).
// Each "%s" is the typed text with its wildcards escaped; the quoted values are bound, never
// written into the statement.
const char *const kCompletionQuery[3] = {
    "SELECT DISTINCT name, rolename FROM metadata \t\t\tJOIN objects ON metadata.object_id_ext = objects.object_id "
    "\t\t\tJOIN files ON objects.file_id_ext = files.file_id \t\t\tJOIN roles ON objects.role_id_ext = roles.role_id "
    "\t\t\tWHERE name LIKE '%s%%' ESCAPE '?' AND flags < 8 AND \t\t\t(\t\t\t\t(( role_id_ext IN (SELECT role_id FROM "
    "roles WHERE rolename = 'object') AND (validity > -1) OR flags & 2)) OR \t\t\t\t( role_id_ext IN (SELECT role_id "
    "FROM roles WHERE rolename = 'patcher') AND typed_usage_count > 0 AND validity > -1) OR \t\t\t\t( role_id_ext IN "
    "(SELECT role_id FROM roles WHERE rolename = 'patcher') AND class = 'tag' AND data LIKE 'abstraction' AND "
    "(validity > -1 OR flags & 2)) \t\t\t) \t\t\tUNION SELECT DISTINCT name, rolename FROM objects JOIN files ON "
    "objects.file_id_ext = files.file_id JOIN roles ON objects.role_id_ext = roles.role_id WHERE name LIKE '%s%%' "
    "ESCAPE '?' AND rolename = 'object' AND flags < 8 \t\t\tORDER BY name ASC",
    "SELECT DISTINCT name, rolename FROM metadata \t\t\t\tJOIN objects ON metadata.object_id_ext = objects.object_id "
    "\t\t\t\tJOIN files ON objects.file_id_ext = files.file_id \t\t\t\tJOIN roles ON objects.role_id_ext = "
    "roles.role_id \t\t\t\tWHERE name LIKE '%%%s%%' ESCAPE '?' AND flags < 8 AND \t\t\t\t(\t\t\t\t\t(( role_id_ext "
    "IN (SELECT role_id FROM roles WHERE rolename = 'object') AND (validity > -1) OR flags & 2)) OR \t\t\t\t\t( "
    "role_id_ext IN (SELECT role_id FROM roles WHERE rolename = 'patcher') AND typed_usage_count > 0 AND validity > "
    "-1) OR \t\t\t\t\t( role_id_ext IN (SELECT role_id FROM roles WHERE rolename = 'patcher') AND class = 'tag' AND "
    "data LIKE 'abstraction' AND (validity > -1 OR flags & 2)) \t\t\t\t) \t\t\t\tORDER BY typed_usage_count DESC, "
    "name ASC",
    "SELECT DISTINCT name, rolename FROM metadata JOIN objects ON metadata.object_id_ext = objects.object_id JOIN "
    "files ON objects.file_id_ext = files.file_id JOIN roles ON objects.role_id_ext = roles.role_id WHERE ( class = "
    "'description' OR class = 'tag' ) AND data LIKE '%%%s%%' ESCAPE '?' AND ( ( role_id_ext IN (SELECT role_id FROM "
    "roles WHERE rolename = 'patcher')) ) INTERSECT SELECT DISTINCT name, rolename FROM metadata JOIN objects ON "
    "metadata.object_id_ext = objects.object_id JOIN files ON objects.file_id_ext = files.file_id JOIN roles ON "
    "objects.role_id_ext = roles.role_id WHERE class = 'tag' AND data LIKE 'abstraction' UNION SELECT DISTINCT name, "
    "rolename FROM metadata JOIN objects ON metadata.object_id_ext = objects.object_id JOIN files ON "
    "objects.file_id_ext = files.file_id JOIN roles ON objects.role_id_ext = roles.role_id WHERE ( class = "
    "'description' OR class = 'tag' ) AND data LIKE '%%%s%%' ESCAPE '?' AND ( ( role_id_ext IN (SELECT role_id FROM "
    "roles WHERE rolename = 'object')) )",
};

// The file database's query object, made by name on the first completion and kept.
t_object *s_jnewobj_query = nullptr;

// The typed text for a LIKE pattern with "?" as escape: "%", "_" (the one-character wildcard) and
// "?" itself stand for themselves.
std::string like_escape(const char *text)
{
    std::string out;
    for (const char *c = text; *c; c++) {
        if (*c == '%' || *c == '_' || *c == '?')
            out += '?';
        out += *c;
    }
    return out;
}

t_symbol *row_field(t_object *row, long index)
{
    t_atom a;
    a.type = atomtype_none;
    object_method(row, gensym("getindex"), reinterpret_cast<void *>(static_cast<t_ptr_int>(index)), &a);
    return a.type == atomtype_sym ? a.value.w_sym : nullptr;
}

// Completions from the file database: names and kinds of the rows the mode keeps.
void database_completions(const char *text, long mode, std::vector<t_symbol *> &names, std::vector<t_symbol *> &kinds)
{
    if (mode < 0 || mode > 2)
        return;
    if (!s_jnewobj_query)
        s_jnewobj_query = static_cast<t_object *>(object_new(_sym_box, gensym("ezquery")));
    if (!s_jnewobj_query)
        return;
    std::string escaped = like_escape(text);
    t_atom av[3];
    atom_setsym(av, gensym(kCompletionQuery[mode]));
    atom_setsym(av + 1, gensym(escaped.c_str()));
    atom_setsym(av + 2, gensym(escaped.c_str()));
    t_atom rv;
    atom_setobj(&rv, nullptr);
    object_method_typed(s_jnewobj_query, gensym("sqlstring"), mode == 1 ? 2 : 3, av, &rv);
    auto *result = rv.type == atomtype_obj ? static_cast<t_object *>(rv.value.w_obj) : nullptr;
    if (!result)
        return;
    long n = 0;
    t_atom *rows = nullptr;
    object_method(result, gensym("getatoms"), &n, &rows);
    size_t tl = std::strlen(text);
    for (long i = 0; i < n && rows && names.size() < JNEWOBJ_MAXCOMPLETIONS; i++) {
        auto *row = rows[i].type == atomtype_obj ? static_cast<t_object *>(rows[i].value.w_obj) : nullptr;
        t_symbol *name = row ? row_field(row, 0) : nullptr;
        t_symbol *role = row ? row_field(row, 1) : nullptr;
        if (!name)
            continue;
        bool prefix = std::strncmp(name->name, text, tl) == 0;
        bool contains = std::strstr(name->name, text) != nullptr;
        if ((mode == 0 && prefix) || (mode == 1 && !prefix) || (mode == 2 && !prefix && !contains)) {
            names.push_back(name);
            kinds.push_back(mode == 2 || !role ? gensym("object") : role);
        }
    }
    object_free(result);
}

// The class names of one name space in name order, kept from query to query: typing asks three
// queries per key, and reading and sorting every name each time cost more than the rest of the
// answer. The order is made again when another name space is asked, or when a class entered or
// left any name space since (the kernel's change count moved).
struct SortedNames {
    bool made = false;
    t_symbol *ns = nullptr;
    t_atom_long changes = 0;
    std::vector<t_symbol *> sorted;
    std::vector<uint64_t> pairs; // for each sorted name, a bit for every pair of adjacent bytes
    // The last inner-substring search: the names (in name order) holding `text` anywhere, all of
    // them, not cut at the list's size. A longer text that begins with this one is found among
    // them alone: a name holding the longer text holds this one too.
    std::string text;
    std::vector<t_symbol *> holding;
    bool searched = false;
};

SortedNames s_sorted;

bool name_less(t_symbol *a, t_symbol *b) { return std::strcmp(a->name, b->name) < 0; }

// One of 64 bits for each pair of adjacent bytes of the text: a name holding a text has every
// bit of the text's pairs, so most names are passed by without looking at their bytes.
uint64_t pair_bits(const char *text)
{
    uint64_t bits = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); c[0] && c[1]; c++)
        bits |= uint64_t(1) << (((c[0] * 31u) ^ (c[1] * 7u)) & 63u);
    return bits;
}

// The name space's class names in name order, or null when it has none.
const std::vector<t_symbol *> *sorted_names(t_symbol *ns)
{
    const t_atom_long changes = class_namespace_changecount();
    if (s_sorted.made && s_sorted.ns == ns && s_sorted.changes == changes)
        return s_sorted.sorted.empty() ? nullptr : &s_sorted.sorted;
    s_sorted = SortedNames();
    s_sorted.made = true;
    s_sorted.ns = ns;
    s_sorted.changes = changes;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (class_namespace_getclassnames(ns, &n, &keys) != NOX_ERR_NONE || !keys)
        return nullptr;
    s_sorted.sorted.assign(keys, keys + n);
    sysmem_freeptr(keys);
    std::sort(s_sorted.sorted.begin(), s_sorted.sorted.end(), name_less);
    s_sorted.pairs.reserve(s_sorted.sorted.size());
    for (t_symbol *k : s_sorted.sorted)
        s_sorted.pairs.push_back(pair_bits(k->name));
    return s_sorted.sorted.empty() ? nullptr : &s_sorted.sorted;
}

// Class names of the name space matching the text: mode 0 beginning with it, mode 1 holding it
// further on (for two characters or more), mode 2 none (found through class documentation, which
// has no records); sorted, at most JNEWOBJ_MAXCOMPLETIONS.
void namespace_completions(t_symbol *ns, const char *text, long mode, std::vector<t_symbol *> &found)
{
    const size_t tl = std::strlen(text);
    // Description search reads the class documentation, which has no records yet: nothing to scan.
    if (mode == 2 || (mode == 1 && tl < 2))
        return;
    const std::vector<t_symbol *> *sorted = sorted_names(ns);
    if (!sorted)
        return;
    if (mode == 0) {
        // The names beginning with the text lie together in name order, from the first not less.
        auto it = std::lower_bound(sorted->begin(), sorted->end(), text,
                                   [](t_symbol *k, const char *t) { return std::strcmp(k->name, t) < 0; });
        for (; it != sorted->end() && found.size() < JNEWOBJ_MAXCOMPLETIONS; ++it) {
            if (std::strncmp((*it)->name, text, tl) != 0)
                break;
            found.push_back(*it);
        }
        return;
    }
    if (mode != 1)
        return;
    const size_t before = s_sorted.text.size();
    const bool longer = s_sorted.searched && tl >= before && std::strncmp(text, s_sorted.text.c_str(), before) == 0;
    if (!longer) {
        // Not the last text made longer: every name with the text's pairs is looked at.
        const uint64_t bits = pair_bits(text);
        s_sorted.holding.clear();
        for (size_t i = 0; i < sorted->size(); i++)
            if ((s_sorted.pairs[i] & bits) == bits)
                s_sorted.holding.push_back((*sorted)[i]);
    }
    if (!longer || tl != before) {
        std::vector<t_symbol *> holding;
        for (t_symbol *k : s_sorted.holding)
            if (std::strstr(k->name, text))
                holding.push_back(k);
        s_sorted.holding.swap(holding);
        s_sorted.text = text;
        s_sorted.searched = true;
    }
    for (t_symbol *k : s_sorted.holding) {
        if (found.size() >= JNEWOBJ_MAXCOMPLETIONS)
            break; // the list holds this many; the rest is not offered
        if (std::strncmp(k->name, text, tl) != 0)
            found.push_back(k);
    }
}

} // namespace

long jnewobj_tokenmode(t_jnewobj *, const char *text, long cursor)
{
    if (!text)
        return 0;
    size_t start = 0;
    size_t end = first_word_end(text, &start);
    if (end == std::string::npos || cursor < static_cast<long>(end))
        return 0;
    // Any later word beginning with "@" means attributes are being typed.
    for (size_t i = end; text[i]; i++)
        if (text[i] == '@' && (text[i - 1] == ' ' || text[i - 1] == '\t'))
            return 2;
    return 1;
}

char *jnewobj_replacenametext(t_jnewobj *, t_symbol *newname, const char *text, long *selstart, long *selend)
{
    std::string out = newname ? newname->name : "";
    size_t start = 0;
    size_t end = text ? first_word_end(text, &start) : std::string::npos;
    if (end != std::string::npos)
        out += text + end;
    auto *s = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(out.size() + 1)));
    if (!s)
        return nullptr;
    std::memcpy(s, out.c_str(), out.size() + 1);
    long len = newname ? static_cast<long>(std::strlen(newname->name)) : 0;
    if (selstart)
        *selstart = len;
    if (selend)
        *selend = len;
    return s;
}

t_object *jnewobj_autocompletion(t_jnewobj *x, t_object **out)
{
    t_object *self = x ? &x->j_box.b_ob : nullptr;
    // Filled in as the box accessor (jbox_get_autocompletion) reads it, and answered.
    if (out)
        *out = self;
    return self;
}

void jnewobj_autocompletion_query(t_jnewobj *x, const char *text, long mode, long *count, t_symbol ***names,
                                  t_symbol ***kinds)
{
    if (count)
        *count = 0;
    if (names)
        *names = nullptr;
    if (kinds)
        *kinds = nullptr;
    if (!text || !count || !names || !kinds)
        return;
    std::vector<t_symbol *> found;
    std::vector<t_symbol *> kind;
    if (t_symbol *ns = box_namespace(x)) {
        namespace_completions(ns, text, mode, found);
        kind.assign(found.size(), gensym("object"));
    } else {
        database_completions(text, mode, found, kind);
    }
    if (found.empty())
        return;
    *names = symbol_array(found);
    *kinds = symbol_array(kind);
    if (!*names || !*kinds) {
        if (*names)
            sysmem_freeptr(*names);
        if (*kinds)
            sysmem_freeptr(*kinds);
        *names = *kinds = nullptr;
        return;
    }
    *count = static_cast<long>(found.size());
    jnewobj_sort_results_with_history(text, *count, *names, *kinds);
}

void jnewobj_sort_results_with_history(const char *text, long count, t_symbol **names, t_symbol **kinds)
{
    if (!text || count <= 0 || !names || !kinds)
        return;
    long n = 0;
    t_symbol **history = nullptr, **historykinds = nullptr;
    userhistory_search(gensym("newobj"), text, &n, &history, &historykinds);
    if (n <= 0)
        return;
    // Each history entry, most recent first, takes the first result of its name not taken yet;
    // the taken results go first in history order, the others follow in their own order. The
    // history's names are found through a small open-addressing table (one pass over each list,
    // where comparing every entry with every result grew with their product).
    size_t slots = 16;
    int bits = 4;
    while (slots < static_cast<size_t>(n) * 2) {
        slots *= 2;
        bits++;
    }
    std::vector<t_symbol *> key(slots, nullptr);
    std::vector<long> first(slots, -1);           // the slot's earliest history position not yet paired
    std::vector<long> later(static_cast<size_t>(n), -1); // the next history position of the same name
    std::vector<long> last(slots, -1);
    // A bit for each history name in a small map first: most results are not in the history, and
    // one well-predicted test of the map passes them by.
    uint64_t seen[64] = {};
    auto product = [](t_symbol *s) { return static_cast<uint64_t>(reinterpret_cast<t_ptr_uint>(s)) * 0x9E3779B97F4A7C15ull; };
    auto seen_bit = [](uint64_t p) { return static_cast<unsigned>(p >> 20) & 4095u; };
    auto slot_of = [&](t_symbol *s, uint64_t p) {
        // The high bits of the product: the low ones follow the low bits of the address alone.
        size_t i = static_cast<size_t>(p >> (64 - bits));
        while (key[i] && key[i] != s)
            i = (i + 1) & (slots - 1);
        return i;
    };
    for (long h = 0; h < n; h++) {
        if (!history[h])
            continue;
        const uint64_t p = product(history[h]);
        seen[seen_bit(p) >> 6] |= uint64_t(1) << (seen_bit(p) & 63);
        const size_t i = slot_of(history[h], p);
        if (!key[i]) {
            key[i] = history[h];
            first[i] = h;
        } else {
            later[static_cast<size_t>(last[i])] = h;
        }
        last[i] = h;
    }
    // The k-th result of a name pairs with the k-th history entry of that name.
    std::vector<long> pairedwith(static_cast<size_t>(n), -1);
    bool any = false;
    for (long i = 0; i < count; i++) {
        if (!names[i])
            continue;
        const uint64_t p = product(names[i]);
        if (!(seen[seen_bit(p) >> 6] & (uint64_t(1) << (seen_bit(p) & 63))))
            continue;
        const size_t at = slot_of(names[i], p);
        if (!key[at] || first[at] < 0)
            continue;
        const long h = first[at];
        pairedwith[static_cast<size_t>(h)] = i;
        first[at] = later[static_cast<size_t>(h)];
        any = true;
    }
    sysmem_freeptr(history);
    sysmem_freeptr(historykinds);
    if (!any)
        return;
    std::vector<std::pair<t_symbol *, t_symbol *>> sorted;
    sorted.reserve(static_cast<size_t>(count));
    std::vector<bool> taken(static_cast<size_t>(count), false);
    for (long h = 0; h < n; h++) {
        const long i = pairedwith[static_cast<size_t>(h)];
        if (i < 0)
            continue;
        taken[static_cast<size_t>(i)] = true;
        sorted.emplace_back(names[i], kinds[i]);
    }
    for (long i = 0; i < count; i++)
        if (!taken[static_cast<size_t>(i)])
            sorted.emplace_back(names[i], kinds[i]);
    for (long i = 0; i < count; i++) {
        names[i] = sorted[static_cast<size_t>(i)].first;
        kinds[i] = sorted[static_cast<size_t>(i)].second;
    }
}

// The class documentation has no record for any class in this system: each query answers nothing.
t_symbol *jnewobj_getdescription(t_jnewobj *, t_symbol *) { return nullptr; }

void jnewobj_getnametextandicon(t_jnewobj *, t_symbol *, t_symbol **digest, t_object **icon)
{
    if (digest)
        *digest = nullptr;
    if (icon)
        *icon = nullptr;
}

long jnewobj_getargumentinfo(t_jnewobj *, t_symbol *, long *count, t_atom **info)
{
    if (count)
        *count = 0;
    if (info)
        *info = nullptr;
    return 0;
}

long jnewobj_getattributeinfo(t_jnewobj *, t_symbol *, long *count, t_atom **info)
{
    if (count)
        *count = 0;
    if (info)
        *info = nullptr;
    return 0;
}
