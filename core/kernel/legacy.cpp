// The legacy class-definition interface: the install stack, the class description calls, objects
// of legacy classes and the legacy loading step of external bundles.
#include "core/kernel/legacy.h"

#include <cstdarg>
#include <cstring>

#include "core/kernel/class_internal.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"

namespace {

using nox_kernel_internal::as_method;
using nox_kernel_internal::is_live;

constexpr size_t kNameBuf = 512; // file and class names: 511 characters and a terminator

// Entries of the legacy object maker's list (from entry 1) that never name a box class.
constexpr t_atom_long kQnewSkipped = 3;

// The current install record (top of the stack).
t_install *s_current = nullptr;

// Installs that could not be pushed for want of memory, still to be matched by their c_install.
// While it is nonzero the description calls have no record to work on and do nothing, so that
// a failed push never lets a nested class description land in the record below it.
t_atom_long s_lostpushes = 0;

// Report of a kernel resource failure: to the system log only, never fatal.
void report_nomemory()
{
    cpost("out of memory while creating a class\n");
}

// The record the description calls work on, or null (reported unless a push was lost).
t_install *current(const char *who)
{
    if (s_lostpushes > 0)
        return nullptr;
    if (!s_current)
        bug("%s: no class is being installed", who);
    return s_current;
}

t_messlist *entries_of(t_install *x)
{
    return reinterpret_cast<t_messlist *>(*x->entries);
}

// Argument codes: `first`, then further ones from the list until a 0, at most `max` kept; the
// list is always 0-terminated. New-entry codes are 16-bit values.
void read_codes(char out[8], int first, va_list ap, int max, bool sixteen)
{
    std::memset(out, 0, 8);
    int code = sixteen ? static_cast<short>(first) : first;
    for (int i = 0; i < max && code != 0; i++) {
        out[i] = static_cast<char>(code);
        if (i + 1 < max) {
            code = va_arg(ap, int);
            if (sixteen)
                code = static_cast<short>(code);
        }
    }
}

void add_entry(const char *who, t_symbol *selector, method fn, const char codes[8])
{
    t_install *x = current(who);
    if (!x)
        return;
    t_messlist *e = install_add(x);
    if (!e)
        return;
    e->m_sym = selector;
    e->m_fun = fn;
    std::memcpy(e->m_type, codes, 8);
    e->m_type[7] = 0;
}

void add_numbered(method fn, t_atom_long n, const char *prefix, char code)
{
    if (n < 1 || n > 9) {
        error("inlet method out of range");
        n = 1;
    }
    char name[8];
    snprintf_zero(name, sizeof name, "%s%d", prefix, static_cast<int>(n));
    const char codes[8] = {code, 0, 0, 0, 0, 0, 0, 0};
    add_entry(prefix[0] == 'i' ? "addinx" : "addftx", gensym(name), fn, codes);
}

void add_simple(const char *who, const char *selector, method fn, char code)
{
    const char codes[8] = {code, 0, 0, 0, 0, 0, 0, 0};
    add_entry(who, gensym(selector), fn, codes);
}

// Empties the image except its name (the new entry it owns is freed).
void image_reset(t_noxclass &im)
{
    t_symbol *name = im.name;
    if (im.newentry)
        sysmem_freeptr(im.newentry);
    std::memset(&im, 0, sizeof im);
    im.name = name;
}

// A class record, trying a second time (and raising the low-memory flag) when the first fails.
t_noxclass *alloc_class()
{
    void *c = sysmem_newptr(sizeof(t_noxclass));
    if (!c) {
        g_nox_memislow = 1;
        c = sysmem_newptr(sizeof(t_noxclass));
    }
    if (!c)
        report_nomemory();
    return static_cast<t_noxclass *>(c);
}

// The class whose method list is given (entry 0), or null.
t_noxclass *class_of_list(t_messlist *list)
{
    return list ? reinterpret_cast<t_noxclass *>(list[0].m_sym) : nullptr;
}

// Copies an entry into the class's own new entry, made when missing.
void set_newentry(t_noxclass *c, const t_messlist &from)
{
    if (!c->newentry) {
        c->newentry = static_cast<t_messlist *>(sysmem_newptr(sizeof(t_messlist)));
        if (!c->newentry) {
            report_nomemory();
            return;
        }
    }
    *c->newentry = from;
}

// Box classes named by the legacy object maker: the last matching entry (after the first few)
// becomes the class's new entry and makes it a box class.
void adopt_qnew_entry(t_noxclass *c)
{
    if (!is_live(g_nox_qnewobj))
        return;
    t_noxclass *maker = NOX_MESSLIST_CLASS(g_nox_qnewobj->o_messlist);
    if (!maker || !maker->messlist)
        return;
    const t_messlist *match = nullptr;
    // Entries 1 .. messcount - 2 are the maker's methods; the list ends at a null selector.
    for (t_atom_long i = 1 + kQnewSkipped; i < maker->messcount && maker->messlist[i].m_sym; i++)
        if (maker->messlist[i].m_sym == c->name)
            match = &maker->messlist[i];
    if (match) {
        c->flags |= CLASS_FLAG_BOX;
        set_newentry(c, *match);
    }
}

// A class described through setup/c_new and the add calls: builds its record and method list,
// stores the list through the handle and registers the class. Null on failure.
t_noxclass *install_legacy(t_install *x, t_messlist **handle)
{
    t_noxclass &im = x->image;
    if (!im.name || !im.name->name[0]) {
        bug("extern class install: the class has no name");
        return nullptr;
    }
    bool external = x->path != 0;
    bool sendbox = (im.flags & CLASS_FLAG_BOX) || external;
    t_symbol *box = gensym("box");

    // A handle that already holds a list: the class was installed through it before. The new
    // description is dropped and the existing class goes on through the remaining steps.
    t_noxclass *c = class_of_list(*handle);
    if (c) {
        if (sendbox)
            class_addmethod(c, as_method(object_sendbox), "sendbox", atomtype_gimme, 0);
    } else {
        if (sendbox) {
            const char codes[8] = {atomtype_gimme, 0, 0, 0, 0, 0, 0, 0};
            t_messlist *e = install_add(x);
            if (e) {
                e->m_sym = gensym("sendbox");
                e->m_fun = as_method(object_sendbox);
                std::memcpy(e->m_type, codes, 8);
            }
        }
        c = alloc_class();
        if (!c)
            return nullptr;
        t_atom_long count = x->count;
        auto *list = static_cast<t_messlist *>(sysmem_newptr((count + 2) * sizeof(t_messlist)));
        if (!list) {
            report_nomemory();
            sysmem_freeptr(c);
            return nullptr;
        }
        *c = im;
        im.newentry = nullptr; // the class owns it now
        std::memset(&list[0], 0, sizeof list[0]); // the class, a null function, a zero tag word
        list[0].m_sym = reinterpret_cast<t_symbol *>(c);
        if (count > 0)
            std::memcpy(list + 1, entries_of(x), count * sizeof(t_messlist));
        std::memset(&list[count + 1], 0, sizeof(t_messlist));
        c->messcount = count + 2;
        c->messlist = list;
        // Every class keeps a new entry of its own (with its name and no function when it has no
        // constructor), so that lookups by name never meet a null entry and freeing the class
        // frees only what it owns.
        if (!c->newentry) {
            t_messlist blank;
            std::memset(&blank, 0, sizeof blank);
            blank.m_sym = c->name;
            set_newentry(c, blank);
        }
        *handle = list;
    }

    if (external)
        class_setpath(c, x->path);
    if (external) {
        c->flags |= CLASS_FLAG_BOX;
        if (c->filename && c->name)
            check_alias(c->filename->name, c->name->name);
    } else {
        adopt_qnew_entry(c);
    }
    class_doregister((c->flags & CLASS_FLAG_BOX) ? box : gensym("nobox"), c);
    return c;
}

// An external that defined its class itself (class_new/class_register): the class named by its
// file (without suffix), else by the object name it was loaded for.
t_noxclass *find_defined(t_install *x)
{
    t_symbol *box = gensym("box"), *nobox = gensym("nobox");
    t_symbol *names[2] = {nullptr, x->image.name};
    if (x->image.filename) {
        char buf[kNameBuf];
        strncpy_zero(buf, x->image.filename->name, sizeof buf);
        classname_stripexternalsuffix(buf);
        names[0] = gensym(buf);
    }
    for (t_symbol *n : names) {
        if (!n)
            continue;
        if (t_noxclass *c = class_getifloaded(box, n))
            return c;
        if (t_noxclass *c = class_getifloaded(nobox, n))
            return c;
    }
    return nullptr;
}

// The other object names of the class's file and the install's aliases, each registered as a
// copy of the class under that name.
void register_aliases(t_install *x, t_noxclass *c)
{
    if (c->filename)
        nametab_makealiases(c->filename);
    for (t_install_alias *a = x->aliases; a; a = a->next)
        class_alias(c, a->name);
}

// Installs the class of a new install record through the handle: setupfn describes it.
void *make_legacy_object(t_messlist **handle, method setupfn, bool box)
{
    if (!handle)
        return nullptr;
    if (!*handle) {
        c_setup(nullptr, nullptr, 0, nullptr);
        t_install *mine = s_lostpushes > 0 ? nullptr : s_current;
        if (setupfn)
            setupfn(nullptr);
        if (box && mine && s_current == mine)
            mine->image.flags |= CLASS_FLAG_BOX;
        c_install(handle);
        if (!*handle)
            return nullptr;
    }
    return c_newobject(*handle);
}

} // namespace

extern "C" {

// ---- the install stack ----------------------------------------------------------------------------

t_install *install_new(void)
{
    auto *x = static_cast<t_install *>(sysmem_newptrclear(sizeof(t_install)));
    if (!x) {
        report_nomemory();
        return nullptr;
    }
    x->entries = sysmem_newhandleclear(INSTALL_ENTRIES_STEP * sizeof(t_messlist));
    if (!x->entries) {
        sysmem_freeptr(x);
        report_nomemory();
        return nullptr;
    }
    x->capacity = INSTALL_ENTRIES_STEP;
    return x;
}

void install_free(t_install *x)
{
    if (!x)
        return;
    alias_install(x);
    if (x->entries)
        sysmem_freehandle(x->entries);
    if (x->image.newentry)
        sysmem_freeptr(x->image.newentry);
    sysmem_freeptr(x);
}

t_messlist *install_add(t_install *x)
{
    if (!x || !x->entries)
        return nullptr;
    if (x->count >= x->capacity) {
        t_atom_long room = x->capacity + INSTALL_ENTRIES_STEP;
        if (sysmem_resizehandle(x->entries, static_cast<t_ptr_size>(room) * sizeof(t_messlist)) != 0) {
            report_nomemory();
            return nullptr;
        }
        x->capacity = room;
    }
    t_messlist *e = entries_of(x) + x->count++;
    std::memset(e, 0, sizeof *e);
    return e;
}

void c_setup(t_messlist *newentry, const char *name, short path, const char *filename)
{
    // Once a push is lost, everything nested inside it is lost too, so the stack stays paired.
    t_install *x = s_lostpushes > 0 ? nullptr : install_new();
    if (!x) {
        s_lostpushes++;
        return;
    }
    x->newentry = newentry;
    x->path = path;
    x->image.name = name ? gensym(name) : nullptr;
    x->image.filename = filename ? gensym(filename) : nullptr;
    x->previous = s_current;
    s_current = x;
}

t_noxclass *c_install(t_messlist **handle)
{
    if (s_lostpushes > 0) {
        s_lostpushes--;
        return nullptr;
    }
    t_install *x = s_current;
    if (!x) {
        bug("c_install: no class is being installed");
        return nullptr;
    }
    t_noxclass *c = nullptr;
    if (!x->refused) {
        if (!handle)
            handle = x->handle;
        c = handle ? install_legacy(x, handle) : find_defined(x);
        if (c)
            register_aliases(x, c);
    }
    s_current = x->previous;
    install_free(x);
    return c;
}

short install_loadingpath(void)
{
    return (s_lostpushes == 0 && s_current) ? s_current->path : 0;
}

void alias(const char *name)
{
    t_install *x = current("alias");
    if (!x || !name)
        return;
    auto *a = static_cast<t_install_alias *>(sysmem_newptr(sizeof(t_install_alias)));
    if (!a) {
        report_nomemory();
        return;
    }
    a->name = gensym(name);
    a->next = x->aliases;
    x->aliases = a;
}

void check_alias(const char *filename, const char *classname)
{
    if (!filename || !classname || std::strcmp(filename, classname) == 0)
        return;
    char buf[kNameBuf];
    strncpy_zero(buf, filename, sizeof buf);
    classname_stripexternalsuffix(buf);
    if (std::strcmp(buf, classname) != 0)
        alias(buf);
}

void alias_install(t_install *x)
{
    if (!x)
        return;
    t_install_alias *a = x->aliases;
    x->aliases = nullptr;
    while (a) {
        t_install_alias *next = a->next;
        sysmem_freeptr(a);
        a = next;
    }
}

void class_setname(const char *name, const char *filename)
{
    t_install *x = current("class_setname");
    if (!x)
        return;
    if (name)
        x->image.name = gensym(name);
    if (filename)
        x->image.filename = gensym(filename);
}

// ---- describing the class ---------------------------------------------------------------------------

void setup(t_messlist **handle, method newfn, method freefn, t_atom_long size, method menufn, int type, ...)
{
    t_install *x = current("setup");
    if (!x)
        return;
    if (menufn) {
        error("%s: old user interface objects not supported", x->image.name ? x->image.name->name : "");
        x->refused = 1;
        return;
    }
    if (!x->newentry) {
        bug("extern class install: no newmess defined");
        return;
    }
    x->newentry->m_fun = newfn;
    va_list ap;
    va_start(ap, type);
    read_codes(x->newentry->m_type, type, ap, NOX_NEWENTRY_MAXARGS, true);
    va_end(ap);

    auto *copy = static_cast<t_messlist *>(sysmem_newptr(sizeof(t_messlist)));
    if (!copy) {
        report_nomemory();
        x->refused = 1;
        return;
    }
    *copy = *x->newentry;
    t_noxclass &im = x->image;
    image_reset(im);
    im.freemethod = freefn;
    im.size = size;
    im.filename = im.name;
    im.newentry = copy;
    im.flags = CLASS_FLAG_BOX | CLASS_FLAG_NOATTRIBUTES; // a box class, attributes not reachable by message
    x->handle = handle;
    if (g_nox_objecthooks.class_info_fromclassname)
        g_nox_objecthooks.class_info_fromclassname(im.name);
}

void c_new(const char *name, method freefn, t_atom_long size, t_atom_long shortheader, t_atom_long noinlet)
{
    t_install *x = current("c_new");
    if (!x)
        return;
    t_noxclass &im = x->image;
    image_reset(im);
    im.name = gensym(name ? name : "");
    im.filename = im.name;
    im.freemethod = freefn;
    im.size = size;
    im.shortheader = shortheader ? 1 : 0;
    im.noinlet = noinlet ? 1 : 0;
    if (g_nox_objecthooks.class_info_fromclassname)
        g_nox_objecthooks.class_info_fromclassname(im.name);
}

void addmess(method fn, const char *selector, int code, ...)
{
    char codes[8];
    va_list ap;
    va_start(ap, code);
    read_codes(codes, code, ap, NOX_MESSLIST_MAXARGS, false);
    va_end(ap);
    add_entry("addmess", gensym(selector ? selector : ""), fn, codes);
}

void c_addmess(method fn, t_symbol *selector, int code, ...)
{
    char codes[8];
    va_list ap;
    va_start(ap, code);
    read_codes(codes, code, ap, NOX_MESSLIST_MAXARGS, false);
    va_end(ap);
    add_entry("c_addmess", selector ? selector : gensym(""), fn, codes);
}

void addbang(method fn) { add_simple("addbang", "bang", fn, 0); }
void addint(method fn) { add_simple("addint", "int", fn, atomtype_long); }
void addfloat(method fn) { add_simple("addfloat", "float", fn, atomtype_float); }
void addanything(method fn) { add_simple("addanything", "anything", fn, atomtype_gimme); }
void addlist(method fn) { add_simple("addlist", "list", fn, atomtype_gimme); }
void addinx(method fn, t_atom_long n) { add_numbered(fn, n, "in", atomtype_long); }
void addftx(method fn, t_atom_long n) { add_numbered(fn, n, "ft", atomtype_float); }

void class_noinlet(t_messlist *list)
{
    class_setnoinlet(class_of_list(list));
}

// ---- objects of legacy classes ---------------------------------------------------------------------

void *obj_new(t_messlist **handle, method setupfn)
{
    return make_legacy_object(handle, setupfn, false);
}

void *box_obj_new(t_messlist **handle, method setupfn)
{
    return make_legacy_object(handle, setupfn, true);
}

void *newobject(t_messlist **handle)
{
    return make_legacy_object(handle, nullptr, false);
}

void *c_newobject(t_messlist *list)
{
    // Instances always take the class's current list: when methods were added to the class
    // after it was installed, its list moved and the one given may be the older copy.
    t_noxclass *c = class_of_list(list);
    return c ? object_alloc(c) : nullptr;
}

t_noxclass *obj_header(t_object *object, t_messlist *list)
{
    t_noxclass *c = class_of_list(list);
    if (!object || !c)
        return nullptr;
    nox_class_internal::init_header(object, c);
    return c;
}

// ---- loading an external --------------------------------------------------------------------------

t_noxerr legacy_loadexternal(t_legacy_entryfn entry, t_symbol *objectname, short path, const char *filename,
                             void *bundle)
{
    if (!entry || !objectname || !objectname->name) {
        error("legacy_loadexternal: no entry function or object name");
        return NOX_ERR_GENERIC;
    }
    auto *newentry = static_cast<t_messlist *>(sysmem_newptrclear(sizeof(t_messlist)));
    if (!newentry) {
        report_nomemory();
        return NOX_ERR_OUT_OF_MEM;
    }
    newentry->m_sym = objectname;
    c_setup(newentry, objectname->name, path, filename);
    entry(bundle);
    check_alias(filename, objectname->name);
    // The other object names the object-name table lists for this file. c_install looks them up
    // under the class's file name, which `setup` makes the class name; a file named otherwise
    // would lose them, so they are also looked up under the loaded file's own name.
    if (filename) {
        char stripped[kNameBuf];
        strncpy_zero(stripped, filename, sizeof stripped);
        classname_stripexternalsuffix(stripped);
        if (std::strcmp(stripped, objectname->name) != 0)
            nametab_makealiases(gensym(stripped));
    }
    t_noxclass *c = c_install(nullptr);
    sysmem_freeptr(newentry);
    return c ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

void legacy_init(void)
{
    g_nox_objecthooks.legacy_install_path = install_loadingpath;
}

} // extern "C"
