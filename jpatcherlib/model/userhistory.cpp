// The typed-text history (see userhistory.h): a hash table from key to a list of entries, most
// recent first; read from the preferences folder on first use, written back at quit.
#include "jpatcherlib/model/userhistory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/preferences.h"
#include "system/systime.h"

namespace {

t_noxclass *s_entryclass = nullptr;
t_hashtab *s_table = nullptr; // key -> t_linklist of t_historyentry, owned
// The texts each key's list holds, so that a text is looked for in the list only when it is there.
std::unordered_map<t_symbol *, std::unordered_set<t_symbol *>> s_texts;
bool s_restored = false;
long s_reads = 0;

// The last search, kept for the next: a text that extends the last one is looked for only among
// the entries the last one found, since an entry holding the longer text holds the shorter (typing
// a name searches once per key). Every change to the history forgets it: the entries it points at
// may be gone.
struct LastSearch {
    bool valid = false;
    t_symbol *key = nullptr;
    std::string text;
    std::vector<const t_historyentry *> found;
};
LastSearch s_last;

void forget_last_search() { s_last = LastSearch(); }

t_symbol *S(const char *s) { return gensym(s); }

void *historyentry_new(t_symbol *text, t_symbol *kind, t_symbol *othertext, t_atom_long date)
{
    auto *e = static_cast<t_historyentry *>(object_alloc(s_entryclass));
    if (!e)
        return nullptr;
    e->text = text;
    e->kind = kind ? kind : _sym_nothing;
    e->othertext = othertext ? othertext : _sym_nothing;
    e->date = date;
    return e;
}

void make_class()
{
    if (s_entryclass)
        return;
    // Made only through historyentry_new (no constructor by name) and freed as a plain object.
    t_noxclass *c = class_new("historyentry", nullptr, nullptr, sizeof(t_historyentry), nullptr, 0);
    class_register(_sym_nobox, c);
    s_entryclass = c;
}

t_linklist *list_for(t_symbol *key, bool make)
{
    t_object *found = nullptr;
    if (hashtab_lookup(s_table, key, &found) == NOX_ERR_NONE && found)
        return reinterpret_cast<t_linklist *>(found);
    if (!make)
        return nullptr;
    t_linklist *l = linklist_new();
    if (l)
        hashtab_store(s_table, key, &l->ob);
    return l;
}

t_historyentry *entry_with_text(t_linklist *l, t_symbol *text)
{
    for (t_linklistelem *e = l->head; e; e = e->next)
        if (static_cast<t_historyentry *>(e->item)->text == text)
            return static_cast<t_historyentry *>(e->item);
    return nullptr;
}

// A symbol value of the entry dictionary, or the empty symbol when the key is missing or holds
// something else.
t_symbol *symbol_or_empty(t_dictionary *d, const char *key)
{
    t_atom a;
    if (dictionary_getatom(d, S(key), &a) == NOX_ERR_NONE && atom_gettype(&a) == atomtype_sym && a.value.w_sym)
        return a.value.w_sym;
    return _sym_nothing;
}

// The entries of one key as the file has them. An entry that is not a dictionary or has no
// symbol "text" is skipped, and so is a text the list already holds (the list keeps each text
// once); a "date" that is not an integer reads 0.
void restore_key(t_dictionary *file, t_symbol *key)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(file, key, &ac, &av) != NOX_ERR_NONE || ac <= 0 || !av)
        return;
    t_linklist *l = list_for(key, true);
    if (!l)
        return;
    for (long i = 0; i < ac; i++) {
        if (atom_gettype(av + i) != atomtype_obj)
            continue;
        auto *o = static_cast<t_object *>(atom_getobj(av + i));
        if (!o || object_classname(o) != S("dictionary"))
            continue;
        auto *d = reinterpret_cast<t_dictionary *>(o);
        t_atom text;
        if (dictionary_getatom(d, S("text"), &text) != NOX_ERR_NONE || atom_gettype(&text) != atomtype_sym ||
            !text.value.w_sym || !s_texts[key].insert(text.value.w_sym).second)
            continue;
        t_atom date;
        t_atom_long when = 0;
        if (dictionary_getatom(d, S("date"), &date) == NOX_ERR_NONE && atom_gettype(&date) == atomtype_long)
            when = atom_getlong(&date);
        if (void *e = historyentry_new(text.value.w_sym, symbol_or_empty(d, "kind"), symbol_or_empty(d, "othertext"),
                                       when))
            linklist_append(l, e);
        else
            s_texts[key].erase(text.value.w_sym);
    }
}

void restore()
{
    short path = 0;
    if (preferences_path(nullptr, 1, &path) != 0)
        return;
    t_dictionary *d = nullptr;
    s_reads++;
    if (dictionary_read(USERHISTORY_FILENAME, path, &d) != NOX_ERR_NONE || !d) {
        if (d)
            object_free(d);
        return;
    }
    long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys_ordered(d, &n, &keys) == NOX_ERR_NONE && keys) {
        for (long i = 0; i < n; i++)
            if (keys[i])
                restore_key(d, keys[i]);
        dictionary_freekeys(d, n, keys);
    }
    object_free(d);
}

// One entry as the file holds it: "kind", "othertext" (only when set), "date", "text".
t_dictionary *entry_dictionary(const t_historyentry *e)
{
    t_dictionary *d = dictionary_new();
    if (!d)
        return nullptr;
    dictionary_appendsym(d, S("kind"), e->kind ? e->kind : _sym_nothing);
    if (e->othertext && e->othertext != _sym_nothing)
        dictionary_appendsym(d, S("othertext"), e->othertext);
    dictionary_appendlong(d, S("date"), e->date);
    dictionary_appendsym(d, S("text"), e->text);
    return d;
}

} // namespace

void userhistory_init(void)
{
    make_class();
    if (!s_table)
        s_table = hashtab_new(0);
    if (!s_restored) {
        s_restored = true;
        forget_last_search();
        restore();
    }
}

void userhistory_add(t_symbol *key, t_symbol *text, t_symbol *kind, t_symbol *othertext)
{
    if (!key || !text)
        return;
    userhistory_init();
    forget_last_search();
    t_linklist *l = s_table ? list_for(key, true) : nullptr;
    if (!l)
        return;
    std::unordered_set<t_symbol *> &held = s_texts[key];
    if (held.count(text))
        if (t_historyentry *old = entry_with_text(l, text)) {
            linklist_chuckobject(l, old);
            object_free(old);
            held.erase(text);
        }
    if (void *e = historyentry_new(text, kind, othertext, systime_seconds())) {
        linklist_insertindex(l, e, 0);
        held.insert(text);
    }
}

void userhistory_search(t_symbol *key, const char *search, long *count, t_symbol ***texts, t_symbol ***kinds)
{
    if (count)
        *count = 0;
    if (texts)
        *texts = nullptr;
    if (kinds)
        *kinds = nullptr;
    if (!key || !search || !count || !texts || !kinds)
        return;
    userhistory_init();
    t_linklist *l = s_table ? list_for(key, false) : nullptr;
    if (!l)
        return;
    std::vector<const t_historyentry *> found;
    if (s_last.valid && s_last.key == key && std::strncmp(search, s_last.text.c_str(), s_last.text.size()) == 0) {
        for (const t_historyentry *h : s_last.found)
            if (std::strstr(h->text->name, search))
                found.push_back(h);
    } else {
        for (t_linklistelem *e = l->head; e; e = e->next) {
            const auto *h = static_cast<const t_historyentry *>(e->item);
            if (std::strstr(h->text->name, search))
                found.push_back(h);
        }
    }
    s_last.valid = true;
    s_last.key = key;
    s_last.text = search;
    s_last.found = found;
    if (found.empty())
        return;
    const auto bytes = static_cast<t_ptr_size>(found.size() * sizeof(t_symbol *));
    auto **t = static_cast<t_symbol **>(sysmem_newptr(bytes));
    auto **k = static_cast<t_symbol **>(sysmem_newptr(bytes));
    if (!t || !k) {
        if (t)
            sysmem_freeptr(t);
        if (k)
            sysmem_freeptr(k);
        return;
    }
    for (size_t i = 0; i < found.size(); i++) {
        t[i] = found[i]->text;
        k[i] = found[i]->kind;
    }
    *texts = t;
    *kinds = k;
    *count = static_cast<long>(found.size());
}

void userhistory_save(void)
{
    if (!s_table)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(s_table, &n, &keys) != NOX_ERR_NONE || !keys)
        return;
    // Keys in name order, so that the same history always gives the same file.
    std::vector<t_symbol *> order(keys, keys + n);
    sysmem_freeptr(keys);
    std::sort(order.begin(), order.end(), [](t_symbol *a, t_symbol *b) { return std::strcmp(a->name, b->name) < 0; });
    t_dictionary *d = dictionary_new();
    if (!d)
        return;
    bool any = false;
    for (t_symbol *key : order) {
        t_linklist *l = list_for(key, false);
        if (!l || !l->head)
            continue;
        std::vector<t_atom> entries;
        for (t_linklistelem *e = l->head; e; e = e->next)
            if (t_dictionary *ed = entry_dictionary(static_cast<const t_historyentry *>(e->item))) {
                t_atom a;
                atom_setobj(&a, ed);
                entries.push_back(a);
            }
        dictionary_appendatoms(d, key, static_cast<long>(entries.size()), entries.data());
        any = true;
    }
    short path = 0;
    if (any && preferences_path(nullptr, 1, &path) == 0)
        dictionary_write(d, USERHISTORY_FILENAME, path);
    object_free(d);
}

void userhistory_reset_internal(void)
{
    if (s_table)
        object_free(s_table);
    s_table = nullptr;
    forget_last_search();
    s_texts.clear();
    s_restored = false;
    s_reads = 0;
}

long userhistory_readcount_internal(void) { return s_reads; }
