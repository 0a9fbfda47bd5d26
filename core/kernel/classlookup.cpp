// Class lookup by name, loading on demand, the object-name table, aliases and copies of classes,
// class properties from bundle information, symobject and symbol-array sorting.

#include "core/kernel/classlookup.h"

#include <cstring>
#include <mutex>
#include <strings.h>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/legacy.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"
#include "system/bundleinfo.h"

namespace {

// Holds a file or object name of up to 511 characters plus the terminator; buffers handed to
// nametab_filename and nametab_helpname must have at least this many bytes.
constexpr size_t kNameBuf = 512;  // file and object names: 511 characters and a terminator

// Packs four characters into a 32-bit type code, first character in the high byte; for example
// fourcc("ABCD") gives 0x41424344.
constexpr uint32_t fourcc(const char (&t)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(t[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(t[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(t[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(t[3]));
}

// External bundle types, and every type a class can be loaded from (externals first): the standard
// type lists.
struct StandardList {
    // Filled by typelist_make from the flags given to the constructor; only the first `count`
    // codes are meaningful.
    uint32_t types[TYPELIST_MAX];
    short count;
    explicit StandardList(long flags) { typelist_make(types, flags, &count); }
};
// Built once during static initialization; read_properties, class_getifloaded and class_load read
// it without a lock.
const StandardList kExternalList(TYPELIST_EXTERNALS);
const StandardList kLoadableList(TYPELIST_EXTERNALS | TYPELIST_PATCHERS);

// The types whose suffix the object-name table strips from file names.
const uint32_t kNametabTypes[] = {fourcc("????"), fourcc("iLaF"), fourcc("noxb"),
                                  fourcc("TEXT"), fourcc("iNoX"), fourcc("kz64")};

// Removes in place a suffix that the file formats register for one of the types (whatever its
// nosub flag); other names stay as they are.
template <size_t N> void strip_suffix(char *name, const uint32_t (&types)[N])
{
    // N comes from the array's declared length, so callers pass the array itself and never a
    // count.
    fileformat_stripsuffixnosub(name, types, (long)N, 1);
}

void strip_suffix(char *name, const StandardList &list)
{
    fileformat_stripsuffixnosub(name, list.types, list.count, 1);
}


// Guards g_hooks; class_loader_sethooks swaps it and hooks() reads it.
std::mutex g_hooks_mutex;
t_class_loader_hooks g_hooks = {nullptr, nullptr, nullptr};

// Returns a copy taken under the lock, so a caller uses one consistent set of three hooks even if
// another thread replaces them during a load.
t_class_loader_hooks hooks()
{
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    return g_hooks;
}

t_symbol *sym_box()
{
    // Made once on first use and reused by every later call.
    static t_symbol *s = gensym("box");
    return s;
}

t_symbol *sym_nobox()
{
    static t_symbol *s = gensym("nobox");
    return s;
}

// ---- object-name table ------------------------------------------------------------------------

struct NametabEntry {
    t_symbol *objectname;
    t_symbol *filename;
    t_symbol *helpname;
};

// Recursive, so a function holding it can call another nametab function that locks it again.
std::recursive_mutex g_nametab_mutex;
t_hashtab *g_nametab_objects = nullptr; // object name -> entry (not owned)
t_hashtab *g_nametab_files = nullptr;   // file name -> linked list of entries (owned)

bool nametab_make()
{
    // Makes whichever table is missing, so a failure on an earlier call is retried on the next
    // one.
    if (g_nametab_objects && g_nametab_files)
        return true;
    if (!g_nametab_objects) {
        g_nametab_objects = hashtab_new(0);
        // KEEP, because the entries belong to the per-file lists in g_nametab_files and must not
        // be freed by this table.
        if (g_nametab_objects)
            hashtab_flags(g_nametab_objects, HASHTAB_FLAG_KEEP);
    }
    if (!g_nametab_files)
        g_nametab_files = hashtab_new(0);
    return g_nametab_objects && g_nametab_files;
}

t_linklist *nametab_filelist(t_symbol *filename)
{
    t_object *l = nullptr;
    // Returns null both when the file table does not exist yet and when the file name has no list.
    if (!g_nametab_files || hashtab_lookup(g_nametab_files, filename, &l) != 0)
        return nullptr;
    return reinterpret_cast<t_linklist *>(l);
}

// The file name without the suffix of the object-name table's types, as a symbol.
t_symbol *stripped_filename(t_symbol *filename)
{
    char buf[kNameBuf];
    // A null symbol or a null name becomes the empty string before stripping.
    strncpy_zero(buf, filename && filename->name ? filename->name : "", kNameBuf);
    strip_suffix(buf, kNametabTypes);
    return gensym(buf);
}

// ---- class properties -------------------------------------------------------------------------

std::mutex g_props_mutex;
t_hashtab *g_props = nullptr; // file name -> (key -> value) table

void read_properties(t_symbol *filename, t_hashtab *props)
{
    // Without both the locate and topathname hooks, no file can be found, so props stays empty.
    t_class_loader_hooks h = hooks();
    if (!h.locate || !h.topathname)
        return;
    char name[kNameBuf];
    strncpy_zero(name, filename->name, kNameBuf);
    short path = 0;
    uint32_t type = 0;
    // Only external bundle types are searched; a file found only as a patcher yields no
    // properties.
    if (h.locate(name, &path, &type, kExternalList.types, kExternalList.count) != 0)
        return;
    char full[4096];
    full[0] = 0;
    if (h.topathname(path, name, full, sizeof(full)) != 0 || !full[0])
        return;
    // Ensures the buffer is terminated even if topathname filled all of it.
    full[sizeof(full) - 1] = 0;
    t_bundleinfo *b = bundleinfo_new(full);
    if (!b)
        return;
    static const char *const kKey = "Q51ObjectProperties";
    long n = bundleinfo_dictcount(b, kKey);
    // A pair that cannot be read is skipped and the rest are still stored. Keys are cut to 255
    // characters and values to 511.
    for (long i = 0; i < n; i++) {
        const char *k = nullptr, *v = nullptr;
        if (bundleinfo_dictpair(b, kKey, i, &k, &v) != 0)
            continue;
        char kb[256], vb[512];
        strncpy_zero(kb, k, sizeof(kb));
        strncpy_zero(vb, v, sizeof(vb));
        hashtab_storesym(props, gensym(kb), gensym(vb));
    }
    bundleinfo_free(b);
}

// ---- aliases and copies -------------------------------------------------------------------------

// A copy of the class record with a method list of its own: entry 0 names the copy, so that
// methods added to either record later (sendbox at box registration, for one) never leave the
// other with a list that was moved away under it.
t_noxclass *copy_class(t_noxclass *c)
{
    auto *copy = static_cast<t_noxclass *>(sysmem_newptr(sizeof(t_noxclass)));
    if (!copy)
        return nullptr;
    // The copy is shallow: newentry, attributes, extras, methods and every other pointer stay
    // shared with the source. Only the method list is duplicated below.
    std::memcpy(copy, c, sizeof(t_noxclass));
    if (c->messlist && c->messcount > 0) {
        size_t bytes = sizeof(t_messlist) * static_cast<size_t>(c->messcount);
        auto *ml = static_cast<t_messlist *>(sysmem_newptr(bytes));
        if (!ml) {
            sysmem_freeptr(copy);
            return nullptr;
        }
        std::memcpy(ml, c->messlist, bytes);
        // Entry 0 must name the record it belongs to, because NOX_MESSLIST_CLASS reads the class
        // from there.
        ml[0].m_sym = reinterpret_cast<t_symbol *>(copy);
        copy->messlist = ml;
    }
    return copy;
}

// Frees only what copy_class allocated: the record and its own method list. Tables shared with the
// source are left alone.
void discard_copy(t_noxclass *copy)
{
    if (copy->messlist)
        sysmem_freeptr(copy->messlist);
    sysmem_freeptr(copy);
}

// ---- symobject -----------------------------------------------------------------------------------

t_noxclass *g_symobject_class = nullptr;

// Serves as the sort comparison for symbolarray_sort. It returns 1 when a sorts at or before b by
// strcmp, and treats a null symbol or a null name as the empty string.
long symcompare_names(void *a, void *b)
{
    auto *sa = static_cast<t_symbol *>(a);
    auto *sb = static_cast<t_symbol *>(b);
    const char *ta = (sa && sa->name) ? sa->name : "";
    const char *tb = (sb && sb->name) ? sb->name : "";
    return std::strcmp(ta, tb) <= 0 ? 1 : 0;
}

} // namespace

extern "C" {

void class_loader_sethooks(const t_class_loader_hooks *h)
{
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    // A null argument clears all three hooks, which makes class_load and read_properties give up.
    if (h)
        g_hooks = *h;
    else
        g_hooks = t_class_loader_hooks{nullptr, nullptr, nullptr};
}

void class_loader_gethooks(t_class_loader_hooks *out)
{
    if (out)
        *out = hooks();
}

// ---- finding classes ----------------------------------------------------------------------------

long class_symcompare(t_noxclass *c, t_symbol *name)
{
    // Compares symbol pointers, not text, so it matches only when the class's name is that same
    // symbol.
    return (c && name && c->name == name) ? 1 : 0;
}

long class_symcompare_casefree(t_noxclass *c, t_symbol *name)
{
    if (!c || !name || !c->name || !c->name->name || !name->name)
        return 0;
    // Serves as the match function for hashtab_findfirst in class_getifloaded_casefree. It returns
    // 1 when the names are equal ignoring case.
    return stringcasecmp(c->name->name, name->name) == 0 ? 1 : 0;
}

t_noxclass *class_getifloaded(t_symbol *name_space, t_symbol *classname)
{
    if (!classname || !classname->name)
        return nullptr;
    // A null name space means "nobox", the same as in class_register.
    t_hashtab *t = class_namespace_fromsym(name_space ? name_space : sym_nobox());
    if (!t)
        return nullptr;
    t_object *c = nullptr;
    if (hashtab_lookup(t, classname, &c) == 0 && c)
        return reinterpret_cast<t_noxclass *>(c);
    char buf[kNameBuf];
    strncpy_zero(buf, classname->name, kNameBuf);
    // Strips an external suffix, so a name given with one finds the class registered under the
    // bare name. If stripping changed nothing, the second lookup would repeat the first, so it is
    // skipped.
    strip_suffix(buf, kExternalList);
    if (std::strcmp(buf, classname->name) == 0)
        return nullptr;
    c = nullptr;
    if (hashtab_lookup(t, gensym(buf), &c) == 0 && c)
        return reinterpret_cast<t_noxclass *>(c);
    return nullptr;
}

t_noxclass *class_getifloaded_casefree(t_symbol *name_space, t_symbol *classname)
{
    // The exact lookup comes first. The case-free scan below visits the table's classes one by one
    // and returns the first match, so with two names that differ only in case the result depends
    // on table order.
    if (t_noxclass *c = class_getifloaded(name_space, classname))
        return c;
    if (!classname || !classname->name)
        return nullptr;
    t_hashtab *t = class_namespace_fromsym(name_space ? name_space : sym_nobox());
    if (!t)
        return nullptr;
    void *found = nullptr;
    auto match = reinterpret_cast<t_linklist_cmpfn>(class_symcompare_casefree);
    if (hashtab_findfirst(t, &found, match, classname) == 0 && found)
        return static_cast<t_noxclass *>(found);
    char buf[kNameBuf];
    strncpy_zero(buf, classname->name, kNameBuf);
    strip_suffix(buf, kExternalList);
    if (std::strcmp(buf, classname->name) == 0)
        return nullptr;
    found = nullptr;
    if (hashtab_findfirst(t, &found, match, gensym(buf)) == 0 && found)
        return static_cast<t_noxclass *>(found);
    return nullptr;
}

// Names made by their own constructors in the "box" name space: never loaded from a file.
static bool made_by_constructor(t_symbol *name_space, t_symbol *classname)
{
    // Applies only to the "box" name space or a null one; every other name space always goes on to
    // loading.
    if (name_space && name_space != sym_box())
        return false;
    static t_symbol *patcher = gensym("patcher");
    static t_symbol *p = gensym("p");
    if (classname == patcher || classname == p)
        return true;
    // Also rejects any name that class_fastmess finds in the class of g_nox_qnewobj. That object
    // is checked for a valid magic number and method list before its class is read.
    t_object *maker = g_nox_qnewobj;
    if (maker && maker->o_magic == OB_MAGIC && maker->o_messlist) {
        t_noxclass *mc = object_class(maker);
        if (mc && class_fastmess(mc, classname))
            return true;
    }
    return false;
}

static t_noxclass *findbyname(t_symbol *name_space, t_symbol *classname, bool casefree)
{
    if (!classname)
        return nullptr;
    // Both lookups have the same signature, so one function pointer picks the exact or case-free
    // variant for the lookup before and after loading.
    auto get = casefree ? class_getifloaded_casefree : class_getifloaded;
    if (t_noxclass *c = get(name_space, classname))
        return c;
    if (made_by_constructor(name_space, classname))
        return nullptr;
    // A failed load returns null at once. A successful load is followed by a second lookup, since
    // the loaded file registers the class itself.
    if (class_load(classname) != 0)
        return nullptr;
    return get(name_space, classname);
}

t_noxclass *class_findbyname(t_symbol *name_space, t_symbol *classname)
{
    return findbyname(name_space, classname, false);
}

t_noxclass *class_findbyname_casefree(t_symbol *name_space, t_symbol *classname)
{
    return findbyname(name_space, classname, true);
}

long class_load(t_symbol *name)
{
    if (!name || !name->name)
        return -1;
    t_class_loader_hooks h = hooks();
    if (!h.locate || !h.load) {
        cpost("class_load: no file loader installed, %s not loaded\n", name->name);
        return -1;
    }
    char filename[kNameBuf];
    // Maps the object name to the file listed for it in the object-name table, or uses the object
    // name unchanged if it is not listed.
    nametab_filename(filename, name);
    short path = 0;
    uint32_t type = 0;
    // Searches externals and patchers together, so a patcher of that name is found here and then
    // refused below rather than letting an external further along the path be loaded.
    if (h.locate(filename, &path, &type, kLoadableList.types, kLoadableList.count) != 0)
        return -1;
    filename[kNameBuf - 1] = 0;
    t_symbol *objectname = nullptr;
    // Passes the loader the object name the table lists for the located file, or the file name
    // stripped of its suffix if the file is not listed.
    nametab_objectname(gensym(filename), &objectname);
    if (!typelist_included(type, kExternalList.types, kExternalList.count))
        return -1; // patchers are made as abstractions elsewhere
    // The loader's result is narrowed to short before being returned as long.
    return static_cast<short>(h.load(filename, path, objectname));
}

void classname_stripexternalsuffix(char *name)
{
    if (name)
        strip_suffix(name, kExternalList);
}

long classname_isexternal(t_symbol *name)
{
    // Looks only in "box" and only at classes already loaded; neither function ever triggers a
    // load, and both answer 0 for an unknown name.
    t_noxclass *c = class_getifloaded(sym_box(), name);
    return c ? (class_isexternal(c) ? 1 : 0) : 0;
}

short classname_getpath(t_symbol *name)
{
    t_noxclass *c = class_getifloaded(sym_box(), name);
    return c ? class_getpath(c) : 0;
}

// ---- aliases and copies -------------------------------------------------------------------------

t_noxerr class_alias(t_noxclass *c, t_symbol *newname)
{
    if (!c || !newname)
        return NOX_ERR_GENERIC;
    // The alias is a separate record with its own method list, registered under the new name in
    // the name space the source's BOX flag chooses.
    t_noxclass *copy = copy_class(c);
    if (!copy)
        return NOX_ERR_GENERIC;
    copy->name = newname;
    copy->flags |= CLASS_FLAG_ALIAS;
    t_noxerr err = class_doregister((c->flags & CLASS_FLAG_BOX) ? sym_box() : sym_nobox(), copy);
    if (err != 0)
        discard_copy(copy); // not registered: nobody refers to it
    return err;
}

t_noxerr class_copy(t_symbol *src_name_space, t_symbol *src_classname, t_symbol *dst_name_space,
                    t_symbol *dst_classname)
{
    // May load the source class from a file.
    t_noxclass *c = class_findbyname(src_name_space, src_classname);
    if (!c)
        return NOX_ERR_GENERIC;
    t_noxclass *copy = copy_class(c);
    if (!copy)
        return NOX_ERR_GENERIC;
    // Clears BOX so the record is registered without it, and marks the copy as an alias.
    copy->flags &= ~static_cast<t_atom_long>(CLASS_FLAG_BOX | CLASS_FLAG_ALIAS);
    copy->flags |= CLASS_FLAG_ALIAS;
    copy->name = dst_classname ? dst_classname : src_classname;
    t_noxerr err = class_register(dst_name_space ? dst_name_space : src_name_space, copy);
    if (err != 0) {
        discard_copy(copy); // not registered: nobody refers to it
        return err;
    }
    // BOX is copied from the source only after registration has succeeded.
    if (c->flags & CLASS_FLAG_BOX)
        copy->flags |= CLASS_FLAG_BOX;
    return err;
}

// ---- object-name table ------------------------------------------------------------------------

void nametab_init(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_nametab_mutex);
    nametab_make();
}

void nametab_add(t_symbol *objectname, t_symbol *filename, t_symbol *helpname)
{
    if (!objectname || !filename)
        return;
    std::lock_guard<std::recursive_mutex> lock(g_nametab_mutex);
    // Without both tables the entry is dropped silently.
    if (!nametab_make())
        return;
    auto *e = static_cast<NametabEntry *>(sysmem_newptr(sizeof(NametabEntry)));
    if (!e)
        return;
    e->objectname = objectname;
    e->filename = filename;
    // A null helpname, or one equal to ps_, falls back to the file name.
    e->helpname = (!helpname || helpname == ps_) ? filename : helpname;
    t_linklist *l = nametab_filelist(filename);
    if (!l) {
        l = linklist_new();
        if (!l) {
            sysmem_freeptr(e);
            return;
        }
        // Marks the list's entries as plain memory blocks, matching the sysmem_newptr allocation
        // above.
        linklist_flags(l, LINKLIST_FLAG_MEMORY);
        hashtab_store(g_nametab_files, filename, reinterpret_cast<t_object *>(l));
    }
    // Several object names can share one file; they are kept in the order added, and the first one
    // added is what nametab_objectname reports.
    linklist_append(l, e);
    hashtab_store(g_nametab_objects, objectname, reinterpret_cast<t_object *>(e));
}

static NametabEntry *nametab_entry(t_symbol *objectname)
{
    t_object *e = nullptr;
    if (!objectname || !g_nametab_objects || hashtab_lookup(g_nametab_objects, objectname, &e) != 0)
        return nullptr;
    return reinterpret_cast<NametabEntry *>(e);
}

long nametab_filename(char *buffer, t_symbol *objectname)
{
    if (!buffer)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(g_nametab_mutex);
    if (NametabEntry *e = nametab_entry(objectname)) {
        // Returns 1 with the listed file name. Otherwise the object name is copied unchanged and 0
        // is returned, so the buffer is usable either way.
        strncpy_zero(buffer, e->filename->name, kNameBuf);
        return 1;
    }
    strncpy_zero(buffer, (objectname && objectname->name) ? objectname->name : "", kNameBuf);
    return 0;
}

long nametab_helpname(char *buffer, t_symbol *objectname)
{
    if (!buffer)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(g_nametab_mutex);
    if (NametabEntry *e = nametab_entry(objectname)) {
        strncpy_zero(buffer, e->helpname->name, kNameBuf);
        return 1;
    }
    // An unlisted name leaves an empty string and returns 0.
    buffer[0] = 0;
    return 0;
}

long nametab_objectname(t_symbol *filename, t_symbol **objectname)
{
    // Lookups strip the table's suffixes first, so only entries added under a suffix-free file
    // name are found.
    t_symbol *stripped = stripped_filename(filename);
    std::lock_guard<std::recursive_mutex> lock(g_nametab_mutex);
    t_linklist *l = nametab_filelist(stripped);
    if (l && linklist_getsize(l) > 0) {
        auto *e = static_cast<NametabEntry *>(linklist_getindex(l, 0));
        if (objectname)
            *objectname = e->objectname;
        return 1;
    }
    if (objectname)
        *objectname = stripped;
    return 0;
}

long nametab_objectcount(t_symbol *filename)
{
    t_symbol *stripped = stripped_filename(filename);
    std::lock_guard<std::recursive_mutex> lock(g_nametab_mutex);
    t_linklist *l = nametab_filelist(stripped);
    // The count is one more than the file's entries; the extra index is the stripped file name
    // itself, served by nametab_objectname_index. A file with no entries gives 1.
    return (l ? static_cast<long>(linklist_getsize(l)) : 0) + 1;
}

long nametab_objectname_index(t_symbol *filename, long index, t_symbol **objectname)
{
    t_symbol *stripped = stripped_filename(filename);
    std::lock_guard<std::recursive_mutex> lock(g_nametab_mutex);
    t_linklist *l = nametab_filelist(stripped);
    long len = l ? static_cast<long>(linklist_getsize(l)) : 0;
    if (index >= 0 && index < len) {
        auto *e = static_cast<NametabEntry *>(linklist_getindex(l, index));
        if (objectname)
            *objectname = e->objectname;
        return 1;
    }
    if (objectname)
        *objectname = stripped;
    // For an index past the entries, the stripped file name is stored. The call reports success
    // only for the extra slot at index == len, and only if the file has entries.
    return (index == len && len > 0) ? 1 : 0;
}

long nametab_makealiases(t_symbol *filename)
{
    if (!filename)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(g_nametab_mutex);
    // Looks up the file name as given, without stripping. Each listed object name not yet loaded
    // in "box" (compared ignoring case) is passed to alias. The return value is always 0.
    t_linklist *l = nametab_filelist(filename);
    long len = l ? static_cast<long>(linklist_getsize(l)) : 0;
    for (long i = 0; i < len; i++) {
        auto *e = static_cast<NametabEntry *>(linklist_getindex(l, i));
        if (e && !class_getifloaded_casefree(sym_box(), e->objectname))
            alias(e->objectname->name);
    }
    return 0;
}

// ---- class properties -------------------------------------------------------------------------

t_symbol *classfilename_getproperty(t_symbol *filename, t_symbol *key)
{
    if (!filename || !key)
        return nullptr;
    t_hashtab *props = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_props_mutex);
        // The cache of per-file property tables is made on first use and is never emptied.
        if (!g_props) {
            g_props = hashtab_new(0);
            if (!g_props)
                return nullptr;
        }
        t_object *t = nullptr;
        if (hashtab_lookup(g_props, filename, &t) == 0 && t) {
            props = reinterpret_cast<t_hashtab *>(t);
        } else {
            // Stored before reading, so the file is read once even when it has nothing.
            props = hashtab_new(0);
            if (!props)
                return nullptr;
            hashtab_store(g_props, filename, reinterpret_cast<t_object *>(props));
            // Reads the bundle while still holding g_props_mutex, so a second thread asking about
            // the same file waits and then finds the table filled.
            read_properties(filename, props);
        }
    }
    t_symbol *value = nullptr;
    // The key is looked up after the lock is released; a key the bundle does not have gives null.
    if (hashtab_lookupsym(props, key, &value) != 0)
        return nullptr;
    return value;
}

t_symbol *class_getproperty(t_noxclass *c, t_symbol *key)
{
    return c ? classfilename_getproperty(c->filename, key) : nullptr;
}

t_symbol *object_getproperty(t_object *x, t_symbol *key)
{
    // Objects without a valid magic number or method list give null before object_class is
    // reached.
    if (!x || x->o_magic != OB_MAGIC || !x->o_messlist)
        return nullptr;
    return class_getproperty(object_class(x), key);
}

// ---- symobject ----------------------------------------------------------------------------------

t_symobject *symobject_new(t_symbol *sym)
{
    // Makes the class on first use. After a failed class_new, call_once does not run again, so
    // every later call returns null.
    if (!g_symobject_class)
        symobject_init();
    if (!g_symobject_class)
        return nullptr;
    auto *x = static_cast<t_symobject *>(object_alloc(g_symobject_class));
    if (!x)
        return nullptr;
    // Also serves as the class's new method, with one symbol argument; a null symbol becomes ps_.
    x->sym = sym ? sym : ps_;
    x->flags = 0;
    x->thing = nullptr;
    return x;
}

void symobject_init(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Registered in "nobox" with this function as its constructor and a single default-symbol
        // argument.
        t_noxclass *c = class_new("symobject", reinterpret_cast<method>(symobject_new), nullptr,
                                  sizeof(t_symobject), nullptr, atomtype_defsym, 0);
        if (!c)
            return;
        class_register(sym_nobox(), c);
        g_symobject_class = c;
    });
}

long symobject_linklist_match(void *a, void *b)
{
    auto *x = static_cast<t_symobject *>(a);
    // Compares the symbol pointer stored in the symobject with b, so a linked list of symobjects
    // can be searched by symbol.
    return (x && x->sym == static_cast<t_symbol *>(b)) ? 1 : 0;
}

// ---- sorting ------------------------------------------------------------------------------------

t_noxerr symbolarray_sort(long ac, t_symbol **av)
{
    // An empty or negative count succeeds without touching av, even if av is null.
    if (ac <= 0)
        return NOX_ERR_NONE;
    if (!av)
        return NOX_ERR_GENERIC;
    t_linklist *l = linklist_new();
    if (!l)
        return NOX_ERR_GENERIC;
    // KEEP, so disposing of the list leaves the symbols themselves alone.
    linklist_flags(l, LINKLIST_FLAG_KEEP);
    for (long i = 0; i < ac; i++)
        linklist_append(l, av[i]);
    linklist_sort(l, symcompare_names);
    // Writes the sorted pointers back over av in place; the array holds the same symbols,
    // reordered.
    for (long i = 0; i < ac; i++)
        av[i] = static_cast<t_symbol *>(linklist_getindex(l, i));
    linklist_chuck(l);
    return NOX_ERR_NONE;
}

} // extern "C"
