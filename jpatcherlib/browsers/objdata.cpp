// The object lookup data: loading and merging the lookup files, the load-time category index, the
// plain lookups and the filtered category tables (see objdata.h).
#include "jpatcherlib/browsers/objdata.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/translation.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

namespace {

// All made by objdata_init; null before it succeeded.
t_dictionary *s_objdata_objlist = nullptr;
// Kept sorted by category name, ignoring case, through objdata_checkinsert_objcategory as each new
// category turns up while indexing; objdata_getcategories hands out this very list.
t_linklist *s_objdata_categories = nullptr;     // objcategory records, owned here
// Gives indexing a direct way from a category symbol to its record. With the keep flag, freeing
// the table leaves the records alone, so objdata_release_internal frees them only once, through
// the list.
t_hashtab *s_objdata_cathashtab = nullptr;      // the same records, by reference
// Made empty with the keep flag by objdata_init. objdata_getpalettecategories returns it and
// objdata_lookuppalettecategory searches the matching table.
t_linklist *s_objdata_palettecategories = nullptr;
t_hashtab *s_objdata_palettehashtab = nullptr;
// Set by objdata_init before any entry is indexed. objdata_performfilter reads it only once the
// object list exists, which happens after this is set.
t_symbol *ps_palette = nullptr;
t_symbol *ps_Basic = nullptr;

// Used as the main file's name and also as a substring test on package file names, so any package
// file whose name contains it is merged.
const char *const kLookupFile = "obj-qlookup.json";

// gensym interns, so the same text always yields the same symbol pointer; the pointer comparisons
// below (class name, "Unlisted", "Basic", lookups by name) rely on this.
t_symbol *S(const char *s) { return gensym(s); }

// Never returns null: a null entry, or a "name" that is missing or not readable as a symbol, gives
// the empty symbol. That lets callers use ->name directly when sorting and posting.
t_symbol *entry_name(t_dictionary *d)
{
    static t_symbol *const s_name = S("name"), *const s_empty = S("");
    t_symbol *s = nullptr;
    if (!d || dictionary_getsym(d, s_name, &s) != NOX_ERR_NONE || !s)
        return s_empty;
    return s;
}

// The object dictionary an entry of the object list holds, or null for any other value.
t_dictionary *entry_dictionary(const t_atom &value)
{
    // Only object atoms whose class is "dictionary" count, so any other value in the object list
    // is passed over by indexing and filtering.
    if (value.type != atomtype_obj || !value.value.w_obj)
        return nullptr;
    t_object *o = value.value.w_obj;
    static t_symbol *const s_dictionary = S("dictionary");
    return object_classname(o) == s_dictionary ? reinterpret_cast<t_dictionary *>(o) : nullptr;
}

// The categories of an entry: the palette's when it is filed by its palette, else its own.
bool entry_categories(t_dictionary *entry, bool bypalette, long *argc, t_atom **argv)
{
    // When the palette is missing, this returns false before touching *argc and *argv. Callers set
    // them to 0 and null beforehand for that reason.
    t_dictionary *from = entry;
    if (bypalette) {
        t_object *pal = nullptr;
        if (dictionary_getdictionary(entry, ps_palette, &pal) != NOX_ERR_NONE || !pal)
            return false;
        from = reinterpret_cast<t_dictionary *>(pal);
    }
    static t_symbol *const s_category = S("category");
    *argc = 0;
    *argv = nullptr;
    // Also false for an empty category array, so an entry whose categories are empty is neither
    // indexed nor filtered.
    return dictionary_getatoms(from, s_category, argc, argv) == NOX_ERR_NONE && *argc > 0 && *argv;
}

// Files an entry under each element of a category array (the load-time index).
long objdata_addobjecttocategories(t_dictionary *entry, long argc, t_atom *argv)
{
    // Returns the flag bits of the categories before the first one containing "Unlisted". Example:
    // ["Audio FX", "Unlisted", "Quiver"] files the entry under "Audio FX" only and returns 8;
    // "Quiver" is never reached.
    long flags = 0;
    for (long i = 0; i < argc; i++) {
        t_symbol *cat = argv[i].type == atomtype_sym ? argv[i].value.w_sym : nullptr;
        // A non-symbol or empty element is reported and skipped, and the rest of the array is
        // still processed.
        if (!cat || !cat->name[0]) {
            cpost("%s has an empty category\n", entry_name(entry)->name);
            continue;
        }
        if (std::strstr(cat->name, "VOG") || std::strstr(cat->name, "Audio"))
            flags |= OBJDATA_FLAG_AUDIO;
        if (std::strstr(cat->name, "Quiver"))
            flags |= OBJDATA_FLAG_QUIVER;
        // The flag tests run before this check, so a category like "Unlisted Audio" still sets the
        // audio bit even though filing stops there.
        if (std::strstr(cat->name, "Unlisted"))
            break;
        // Finds or creates the record. If creating it fails, only this category is dropped for
        // this entry.
        t_objcategory *rec = nullptr;
        if (hashtab_lookup(s_objdata_cathashtab, cat, reinterpret_cast<t_object **>(&rec)) != NOX_ERR_NONE || !rec) {
            rec = objcategory_new(cat);
            if (!rec)
                continue;
            linklist_insert_sorted(s_objdata_categories, rec,
                                   reinterpret_cast<t_linklist_cmpfn>(objdata_checkinsert_objcategory));
            hashtab_store(s_objdata_cathashtab, cat, reinterpret_cast<t_object *>(rec));
        }
        // Equal names are placed after the ones already there, so equal names keep file order. An
        // entry that names a category twice is filed twice in it.
        linklist_insert_sorted(rec->objects, entry, reinterpret_cast<t_linklist_cmpfn>(objdata_checkinsert_objectname));
    }
    return flags;
}

// Indexes one entry of the object list and sets the keys loading adds.
void objdata_initcategories(t_symbol *key, t_dictionary *entry)
{
    // Must come before filing, because the sorted insert compares entries by this "name". The key
    // of the object list becomes each entry's name.
    dictionary_appendsym(entry, S("name"), key);
    long flags = 0;
    long argc = 0;
    t_atom *argv = nullptr;
    t_object *pal = nullptr;
    // An entry with a palette takes its categories only from the palette. If the palette has none,
    // the entry keeps flag 1 but is not indexed, and its own "category" is not used as a fallback.
    if (dictionary_getdictionary(entry, ps_palette, &pal) == NOX_ERR_NONE && pal) {
        auto *palette = reinterpret_cast<t_dictionary *>(pal);
        flags = OBJDATA_FLAG_PALETTE;
        if (entry_categories(entry, true, &argc, &argv))
            flags |= objdata_addobjecttocategories(entry, argc, argv);
        t_symbol *s = nullptr;
        if (dictionary_getsym(palette, S("action"), &s) == NOX_ERR_NONE && s)
            dictionary_appendsym(entry, S("palette_action"), s);
        s = nullptr;
        // The caption falls back to the entry's key. "action" and "pic" are copied only when the
        // palette has them.
        if (dictionary_getsym(palette, S("caption"), &s) != NOX_ERR_NONE || !s)
            s = key;
        dictionary_appendsym(entry, S("palette_caption"), s);
        s = nullptr;
        if (dictionary_getsym(palette, S("pic"), &s) == NOX_ERR_NONE && s)
            dictionary_appendsym(entry, S("pic"), s);
    } else if (entry_categories(entry, false, &argc, &argv)) {
        flags |= objdata_addobjecttocategories(entry, argc, argv);
    }
    // Always written. Example: a palette entry whose palette category is "Audio" gets 1 | 8 = 9.
    dictionary_appendlong(entry, S("flags"), flags);
}

// Merges every package lookup file into the list; the entries already there win.
void merge_packages(t_dictionary *list)
{
    // Each element of this list is a path id stored as a pointer-sized integer, hence the casts
    // below.
    t_linklist *folders = packages_getsubpathlist("interfaces", 0);
    if (!folders)
        return;
    t_atom_long n = linklist_getsize(folders);
    for (t_atom_long i = 0; i < n; i++) {
        auto id = static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(folders, i)));
        t_folderstate *st = path_openfolder(id);
        if (!st)
            continue;
        char name[MAX_PATH_CHARS];
        uint32_t type = 0;
        std::vector<std::string> files;
        // All matching names are gathered first, so the folder is closed before any file in it is
        // read.
        while (path_foldernextfile(st, &type, name, 0))
            if (std::strstr(name, kLookupFile))
                files.push_back(name);
        path_closefolder(st);
        for (const std::string &f : files) {
            t_dictionary *d = nullptr;
            // Folders are merged in list order, so for a key that several packages define, the
            // first package read supplies the entry. Each read dictionary is freed whether or not
            // the read succeeded.
            if (dictionary_read(f.c_str(), id, &d) == NOX_ERR_NONE && d)
                dictionary_copyunique(list, d);
            if (d)
                object_free(d);
        }
    }
    object_free(folders);
}

// Case-insensitive order of entry names, with each entry's name read once.
struct Named {
    // The interned symbol's text, which outlives the vector it is sorted in.
    const char *name;
    t_dictionary *entry;
};

// Expects rec->objects to be empty, as a fresh record's is, so the list ends up fully sorted.
// Example: "add", "abs", "Add" become abs, add, Add; add and Add compare equal and keep their
// input order.
void append_sorted(t_objcategory *rec, std::vector<Named> &items)
{
    // Stable, so equal names keep the order they came in, as inserting one by one would.
    std::stable_sort(items.begin(), items.end(),
                     [](const Named &a, const Named &b) { return strcasecmp(a.name, b.name) < 0; });
    for (const Named &it : items)
        linklist_append(rec->objects, it.entry);
}

// Stores a category record in a result table, freeing the record of that name it replaces.
void result_store(t_hashtab *result, t_objcategory *rec)
{
    t_objcategory *old = nullptr;
    // The old != rec test keeps a record from being freed just before it is stored again. The
    // freed record takes its query rows with it.
    if (hashtab_lookup(result, rec->name, reinterpret_cast<t_object **>(&old)) == NOX_ERR_NONE && old && old != rec)
        objcategory_free(old);
    hashtab_store(result, rec->name, reinterpret_cast<t_object *>(rec));
}

// Frees the dictionaries made for query rows in a category's list.
void free_queryrows(t_objcategory *rec)
{
    // The list's keep flag means its items are never freed with it, so the dictionaries a query
    // pass made are freed here one by one.
    if (!rec || !rec->objects)
        return;
    for (t_linklistelem *e = rec->objects->head; e; e = e->next) {
        auto *d = static_cast<t_dictionary *>(e->item);
        t_atom_long flags = 0;
        // Only the dictionaries a query pass made have bit 2; loaded entries never do.
        if (d && dictionary_getlong(d, S("flags"), &flags) == NOX_ERR_NONE && (flags & OBJDATA_FLAG_QUERY) &&
            dictionary_hasentry(d, S("rolename")))
            object_free(d);
    }
}

} // namespace

long objdata_init(void)
{
    short path = 0;
    // Returns -1 while the previous data is still loaded. Only a successful read below releases
    // it, so a failed reload keeps the old index in place.
    if (translation_getinterfacepath(kLookupFile, &path) != NOX_ERR_NONE || !path_exists(path, kLookupFile))
        return -1;
    t_dictionary *list = nullptr;
    if (dictionary_read(kLookupFile, path, &list) != NOX_ERR_NONE || !list) {
        if (list)
            object_free(list);
        cpost("no obj-qlookup.json in your interfaces folder\n");
        return -1;
    }
    // Runs after the new file is read and before anything is rebuilt, so objdata_init can be
    // called again.
    objdata_release_internal();
    // Merged before indexing, so entries from packages are indexed just like those from the main
    // file.
    merge_packages(list);
    ps_palette = S("palette");
    ps_Basic = S("Basic");
    s_objdata_categories = linklist_new();
    // The keep flags mean freeing these containers never frees their items; records are freed
    // explicitly in objdata_release_internal.
    linklist_flags(s_objdata_categories, LINKLIST_FLAG_KEEP);
    s_objdata_cathashtab = hashtab_new(0);
    hashtab_flags(s_objdata_cathashtab, HASHTAB_FLAG_KEEP);
    s_objdata_palettecategories = linklist_new();
    linklist_flags(s_objdata_palettecategories, LINKLIST_FLAG_KEEP);
    s_objdata_palettehashtab = hashtab_new(0);
    hashtab_flags(s_objdata_palettehashtab, HASHTAB_FLAG_KEEP);
    // Walks the dictionary's insertion order, so entries that share a name keep file order inside
    // each category.
    for (t_linklistelem *e = list->order->head; e; e = e->next) {
        auto *en = static_cast<t_dictionary_entry *>(e->item);
        if (t_dictionary *entry = entry_dictionary(en->value))
            objdata_initcategories(en->key, entry);
    }
    // Published last. objdata_performfilter tests it, so filtering only ever sees a fully indexed
    // list.
    s_objdata_objlist = list;
    return 0;
}

void objdata_release_internal(void)
{
    // Records are freed through the list only; the hash table holds the same records by reference.
    if (s_objdata_categories) {
        for (t_linklistelem *e = s_objdata_categories->head; e; e = e->next)
            objcategory_free(static_cast<t_objcategory *>(e->item));
        object_free(s_objdata_categories);
    }
    for (t_object *o : {reinterpret_cast<t_object *>(s_objdata_cathashtab),
                        reinterpret_cast<t_object *>(s_objdata_palettecategories),
                        reinterpret_cast<t_object *>(s_objdata_palettehashtab),
                        reinterpret_cast<t_object *>(s_objdata_objlist)})
        if (o)
            object_free(o);
    // Resetting to null makes the getters and lookups return -1 again, and makes a second release
    // do nothing.
    s_objdata_categories = nullptr;
    s_objdata_cathashtab = nullptr;
    s_objdata_palettecategories = nullptr;
    s_objdata_palettehashtab = nullptr;
    s_objdata_objlist = nullptr;
}

long objdata_getcategories(t_linklist **list)
{
    // The list returned is the shared index itself, and it stays valid until the next release or
    // re-init.
    if (!s_objdata_categories)
        return -1;
    if (list)
        *list = s_objdata_categories;
    return 0;
}

long objdata_getpalettecategories(t_linklist **list)
{
    if (!s_objdata_palettecategories)
        return -1;
    if (list)
        *list = s_objdata_palettecategories;
    return 0;
}

namespace {

long lookup_in(t_hashtab *table, t_symbol *category, t_objcategory **out)
{
    // Before init this returns -1 without writing *out. In every other failing case, *out is set
    // to null.
    if (!table)
        return -1;
    t_objcategory *rec = nullptr;
    if (!category || hashtab_lookup(table, category, reinterpret_cast<t_object **>(&rec)) != NOX_ERR_NONE)
        rec = nullptr;
    if (out)
        *out = rec;
    return rec ? 0 : -1;
}

} // namespace

long objdata_lookupcategory(t_symbol *category, t_objcategory **out)
{
    return lookup_in(s_objdata_cathashtab, category, out);
}

long objdata_lookuppalettecategory(t_symbol *category, t_objcategory **out)
{
    return lookup_in(s_objdata_palettehashtab, category, out);
}

void objdata_getobjectbynameincategory(t_symbol *category, t_symbol *name, t_dictionary **out)
{
    t_objcategory *rec = nullptr;
    // *out is left as it was when the category is unknown. It becomes null when the category
    // exists but has no entry with that exact name symbol.
    if (!out || lookup_in(s_objdata_cathashtab, category, &rec) != 0 || !rec)
        return;
    t_dictionary *found = nullptr;
    linklist_findfirst(rec->objects, reinterpret_cast<void **>(&found),
                       reinterpret_cast<t_linklist_cmpfn>(objdata_findbyname), name);
    *out = found;
}

t_hashtab *objdata_performfilter(t_objdata_filterfn fn, void *userdata, int flags, long count, t_object **kinds)
{
    if (!s_objdata_objlist || !fn)
        return nullptr;
    t_hashtab *result = hashtab_new(0);
    if (!result)
        return nullptr;
    // Only bit 2 of flags is ever read. The keep flag leaves the records to
    // objdata_freefilterresult.
    hashtab_flags(result, HASHTAB_FLAG_KEEP);
    // Every entry is read at each keystroke of a filter: its keys are looked up once.
    static t_symbol *const objectkind = S("object"), *const unlisted = S("Unlisted"), *const s_flags = S("flags"),
                           *const s_digest = S("digest");
    // The object pass: accepted entries gathered per category, then sorted into their lists.
    std::unordered_map<t_symbol *, std::vector<Named>> percategory;
    // Records are created in the order their categories are first seen, independent of the
    // unordered map's iteration order.
    std::vector<t_symbol *> order;
    for (t_linklistelem *e = s_objdata_objlist->order->head; e; e = e->next) {
        t_dictionary *entry = entry_dictionary(static_cast<t_dictionary_entry *>(e->item)->value);
        if (!entry)
            continue;
        t_atom_long eflags = 0;
        // A missing "flags" or "digest" is passed to fn as 0 or null.
        dictionary_getlong(entry, s_flags, &eflags);
        t_symbol *name = entry_name(entry);
        t_symbol *digest = nullptr;
        if (dictionary_getsym(entry, s_digest, &digest) != NOX_ERR_NONE)
            digest = nullptr;
        if (!fn(userdata, name, digest, static_cast<long>(eflags), objectkind))
            continue;
        long argc = 0;
        t_atom *argv = nullptr;
        // Palette-filed entries are grouped under their palette's categories, as at load.
        if (!entry_categories(entry, (eflags & OBJDATA_FLAG_PALETTE) != 0, &argc, &argv))
            continue;
        for (long i = 0; i < argc; i++) {
            t_symbol *cat = argv[i].type == atomtype_sym ? argv[i].value.w_sym : nullptr;
            // Only the exact "Unlisted" symbol is skipped, and later categories still count.
            // Example: ["Math", "Unlisted", "Audio"] is filed under Math and Audio here, but only
            // under Math by the load-time index.
            if (!cat || !cat->name[0] || cat == unlisted)
                continue;
            auto it = percategory.find(cat);
            if (it == percategory.end()) {
                order.push_back(cat);
                it = percategory.emplace(cat, std::vector<Named>()).first;
            }
            it->second.push_back({name->name, entry});
        }
    }
    for (t_symbol *cat : order) {
        t_objcategory *rec = objcategory_new(cat);
        // If a record cannot be made, that category is left out of the result.
        if (!rec)
            continue;
        append_sorted(rec, percategory[cat]);
        hashtab_store(result, cat, reinterpret_cast<t_object *>(rec));
    }
    // The query pass: each kind's accepted rows replace any category of its label.
    if ((flags & OBJDATA_FLAG_QUERY) && count > 0 && kinds) {
        for (long k = 0; k < count; k++) {
            if (!kinds[k])
                continue;
            long rows = 0;
            t_symbol **names = nullptr, **roles = nullptr;
            t_symbol *label = nullptr;
            object_method(kinds[k], S("execute"), &rows, &names, &roles);
            object_method(kinds[k], S("getlabel"), &label);
            std::vector<Named> accepted;
            // A null names array yields no rows. Null role or name entries become the empty
            // symbol.
            for (long r = 0; r < rows && names; r++) {
                t_symbol *role = roles && roles[r] ? roles[r] : S("");
                t_symbol *name = names[r] ? names[r] : S("");
                if (!fn(userdata, name, nullptr, OBJDATA_FLAG_QUERY, role))
                    continue;
                // Each accepted row gets a dictionary of its own, carrying flag 2 and a "rolename"
                // key. free_queryrows looks for both marks when freeing.
                t_dictionary *d = dictionary_new();
                if (!d)
                    continue;
                dictionary_appendsym(d, S("name"), name);
                dictionary_appendlong(d, S("flags"), OBJDATA_FLAG_QUERY);
                dictionary_appendsym(d, S("rolename"), role);
                accepted.push_back({name->name, d});
            }
            if (names)
                sysmem_freeptr(names);
            if (roles)
                sysmem_freeptr(roles);
            // A kind with no accepted rows leaves any category of its label untouched.
            if (accepted.empty())
                continue;
            t_objcategory *rec = objcategory_new(label ? label : S(""));
            // The row dictionaries already made are freed here, since no record will own them.
            if (!rec) {
                for (const Named &it : accepted)
                    object_free(it.entry);
                continue;
            }
            append_sorted(rec, accepted);
            // Example: a kind labelled "Math" that accepts 3 rows replaces the object pass's
            // "Math" category with those 3 rows. A later kind with the same label replaces the
            // earlier one.
            result_store(result, rec);
        }
    }
    return result;
}

void objdata_freefilterresult(t_hashtab *result)
{
    if (!result)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    // Every record is freed, including its query rows, before the table. The table's keep flag
    // prevents a second free.
    if (hashtab_getkeys(result, &n, &keys) == NOX_ERR_NONE && keys) {
        for (t_atom_long i = 0; i < n; i++) {
            t_objcategory *rec = nullptr;
            if (hashtab_lookup(result, keys[i], reinterpret_cast<t_object **>(&rec)) == NOX_ERR_NONE && rec)
                objcategory_free(rec);
        }
        sysmem_freeptr(keys);
    }
    object_free(result);
}

t_symbol *objdata_appenduitoname(t_symbol *name)
{
    char text[256];
    // A name too long for the buffer is cut; the suffix is always kept whole.
    std::string base = name ? name->name : "";
    // 256 - 6 - 1 = 249 characters are kept. A 300-character name becomes its first 249 characters
    // plus " (U/I)", which is 255 characters and the terminator.
    const size_t room = sizeof(text) - std::strlen(" (U/I)") - 1;
    if (base.size() > room)
        base.resize(room);
    snprintf_zero(text, sizeof(text), "%s (U/I)", base.c_str());
    return gensym(text);
}

t_objcategory *objcategory_new(t_symbol *name)
{
    // The allocation is zeroed. If the list cannot be made, the record is freed and null is
    // returned, so callers never see a record without a list.
    auto *x = static_cast<t_objcategory *>(sysmem_newptrclear(sizeof(t_objcategory)));
    if (!x)
        return nullptr;
    x->name = name;
    x->objects = linklist_new();
    if (!x->objects) {
        sysmem_freeptr(x);
        return nullptr;
    }
    linklist_flags(x->objects, LINKLIST_FLAG_KEEP);
    return x;
}

void objcategory_free(t_objcategory *x)
{
    if (!x)
        return;
    // Must run before the list is freed, because it walks the list to find the rows it made.
    free_queryrows(x);
    if (x->objects)
        object_free(x->objects);
    sysmem_freeptr(x);
}

long objdata_categoryname_sort(t_hashtab_entry *a, t_hashtab_entry *b)
{
    // Returning non-zero puts a before b. A null key gives 1. "Basic" always sorts first: "Audio"
    // against "Basic" gives 0, so Basic moves ahead.
    t_symbol *an = a ? a->key : nullptr, *bn = b ? b->key : nullptr;
    if (!an || !bn)
        return 1;
    t_symbol *basic = S("Basic");
    if (bn == basic && an != basic)
        return 0;
    if (an == basic)
        return 1;
    // Less or equal: equal names keep the first before the second.
    return std::strcmp(an->name, bn->name) <= 0;
}

long objdata_checkinsert_objectname(t_dictionary *newentry, t_dictionary *existing)
{
    // Non-zero only when the new name is strictly less, ignoring case. Equal names therefore go
    // after the existing ones.
    return strcasecmp(entry_name(newentry)->name, entry_name(existing)->name) < 0;
}

long objdata_checkinsert_objcategory(t_objcategory *newcat, t_objcategory *existing)
{
    // A record without a name compares as not less, so it is placed after the existing records.
    if (!newcat || !existing || !newcat->name || !existing->name)
        return 0;
    return strcasecmp(newcat->name->name, existing->name->name) < 0;
}

// Compares interned pointers, so the match is exact and case-sensitive.
long objdata_findbyname(t_dictionary *entry, t_symbol *name) { return entry_name(entry) == name; }
