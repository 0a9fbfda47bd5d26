// Class categories: the registry of category records, filing by "oblist", the listings and the
// "findertest" dump. The registry lives on the main thread (see finder.h).
#include "core/refpages/finder.h"

#include <strings.h>

#include "core/kernel/atom.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

namespace {

// The registry: category records in order of name; null until the first filing. Every list in
// it is in unlocked mode and refers to its items without owning them (records are released only
// by finder_init, which replaces the whole registry).
t_linklist *s_finder_categories = nullptr;

// A list in the registry's mode: unlocked, and never freeing its items.
t_linklist *registry_list()
{
    t_linklist *l = linklist_new();
    if (l) {
        linklist_readonly(l, 1);
        linklist_flags(l, LINKLIST_FLAG_KEEP);
    }
    return l;
}

// Category records are inserted and compared through their name; class lists hold the names.
const char *name_of(t_symbol *s) { return s && s->name ? s->name : ""; }

t_findcat *find_category(t_symbol *category)
{
    if (!s_finder_categories)
        return nullptr;
    void *found = nullptr;
    linklist_findfirst(s_finder_categories, &found, finder_catsearch_cb, category);
    return static_cast<t_findcat *>(found);
}

void file_class(t_symbol *category, t_symbol *classname)
{
    if (!category || !classname)
        return;
    if (!s_finder_categories) {
        s_finder_categories = registry_list();
        if (!s_finder_categories) {
            error("oblist: out of memory");
            return;
        }
    }
    t_findcat *rec = find_category(category);
    if (!rec)
        rec = findcat_new(category);
    if (!rec || linklist_insert_sorted(rec->classes, classname, finder_classcompare_cb) < 0)
        error("oblist: out of memory");
}

// The queued form of a filing: the category and the class as two symbol atoms.
void file_queued(t_object *, t_symbol *, short ac, t_atom *av)
{
    if (ac >= 2 && av)
        file_class(atom_getsym(av), atom_getsym(av + 1));
}

void test_queued(t_object *x, t_symbol *, short, t_atom *)
{
    finder_test(x);
}

// A symbol array of n entries filled by walking the list with fill; null when n is 0 or the
// array can't be had.
t_symbol **fill_array(t_linklist *l, long n, void *(*fill)(void *, void *))
{
    if (n <= 0)
        return nullptr;
    auto **a = static_cast<t_symbol **>(sysmem_newptr(n * static_cast<long>(sizeof(t_symbol *))));
    if (!a)
        return nullptr;
    t_finder_fill pair = {0, a};
    linklist_funall(l, as_method(fill), &pair);
    return a;
}

void free_registry(t_linklist *registry)
{
    if (!registry)
        return;
    for (t_linklistelem *e = registry->head; e; e = e->next) {
        auto *rec = static_cast<t_findcat *>(e->item);
        if (rec->classes)
            object_free(rec->classes);
        sysmem_freeptr(rec);
    }
    object_free(registry);
}

} // namespace

extern "C" {

long finder_catsearch_cb(void *record, void *name)
{
    return static_cast<t_findcat *>(record)->name == static_cast<t_symbol *>(name) ? 1 : 0;
}

long finder_catcompare_cb(void *newrecord, void *record)
{
    return strcasecmp(name_of(static_cast<t_findcat *>(newrecord)->name),
                      name_of(static_cast<t_findcat *>(record)->name)) < 0;
}

long finder_classcompare_cb(void *newclass, void *classname)
{
    return strcasecmp(name_of(static_cast<t_symbol *>(newclass)), name_of(static_cast<t_symbol *>(classname))) < 0;
}

void *finder_fillcatlist_cb(void *record, void *fill)
{
    auto *f = static_cast<t_finder_fill *>(fill);
    f->array[f->filled++] = static_cast<t_findcat *>(record)->name;
    return nullptr;
}

void *finder_fillclasslist_cb(void *classname, void *fill)
{
    auto *f = static_cast<t_finder_fill *>(fill);
    f->array[f->filled++] = static_cast<t_symbol *>(classname);
    return nullptr;
}

t_findcat *findcat_new(t_symbol *category)
{
    if (!s_finder_categories)
        return nullptr;
    auto *rec = static_cast<t_findcat *>(sysmem_newptr(sizeof(t_findcat)));
    if (!rec)
        return nullptr;
    rec->name = category;
    rec->classes = registry_list();
    if (!rec->classes || linklist_insert_sorted(s_finder_categories, rec, finder_catcompare_cb) < 0) {
        if (rec->classes)
            object_free(rec->classes);
        sysmem_freeptr(rec);
        return nullptr;
    }
    return rec;
}

long finder_symaddclass(t_object *, t_symbol *category, t_symbol *classname, t_symbol *)
{
    if (systhread_ismainthread()) {
        file_class(category, classname);
        return 0;
    }
    // Another thread: the object-list menu may be reading the registry on the main thread.
    t_atom av[2];
    atom_setsym(av, category);
    atom_setsym(av + 1, classname);
    defer(gensym("nox")->thing, as_method(file_queued), nullptr, 2, av);
    return 0;
}

void finder_getcategories(long *count, t_symbol ***array)
{
    if (!count || !array)
        return;
    long n = s_finder_categories ? static_cast<long>(linklist_getsize(s_finder_categories)) : 0;
    *count = 0;
    if (n == 0)
        return;
    if (t_symbol **a = fill_array(s_finder_categories, n, finder_fillcatlist_cb)) {
        *array = a;
        *count = n;
    }
}

void finder_getclasses(t_symbol *category, long *count, t_symbol ***array)
{
    if (!count || !array)
        return;
    *count = 0;
    t_findcat *rec = find_category(category);
    long n = rec ? static_cast<long>(linklist_getsize(rec->classes)) : 0;
    if (n == 0)
        return;
    if (t_symbol **a = fill_array(rec->classes, n, finder_fillclasslist_cb)) {
        *array = a;
        *count = n;
    }
}

long finder_getcategories_forclassname(t_symbol *classname, long *count, t_symbol ***array)
{
    if (!count || !array)
        return -1;
    *count = 0;
    *array = nullptr;
    if (!s_finder_categories)
        return 0;
    long size = static_cast<long>(linklist_getsize(s_finder_categories));
    if (size == 0)
        return 0;
    auto **work = static_cast<t_symbol **>(sysmem_newptr(size * static_cast<long>(sizeof(t_symbol *))));
    if (!work)
        return -4;
    long matched = 0;
    for (t_linklistelem *e = s_finder_categories->head; e; e = e->next) {
        auto *rec = static_cast<t_findcat *>(e->item);
        if (linklist_objptr2index(rec->classes, classname) >= 0)
            work[matched++] = rec->name;
    }
    if (matched > 0) {
        auto **out = static_cast<t_symbol **>(sysmem_newptr(matched * static_cast<long>(sizeof(t_symbol *))));
        *array = out;
        if (out) {
            for (long i = 0; i < matched; i++)
                out[i] = work[i];
            *count = matched;
        }
    }
    sysmem_freeptr(work);
    return 0;
}

void finder_test(t_object *)
{
    if (!systhread_ismainthread()) {
        defer(gensym("nox")->thing, as_method(test_queued), nullptr, 0, nullptr);
        return;
    }
    long ncat = 0;
    t_symbol **cats = nullptr;
    finder_getcategories(&ncat, &cats);
    for (long i = 0; i < ncat; i++) {
        post("cat: %s", name_of(cats[i]));
        long ncls = 0;
        t_symbol **classes = nullptr;
        finder_getclasses(cats[i], &ncls, &classes);
        for (long j = 0; j < ncls; j++)
            post(" %s", name_of(classes[j]));
        if (classes)
            sysmem_freeptr(classes);
    }
    if (cats)
        sysmem_freeptr(cats);
}

void finder_init(void)
{
    t_linklist *fresh = registry_list();
    if (!fresh) {
        error("finder: out of memory");
        return;
    }
    t_linklist *old = s_finder_categories;
    s_finder_categories = fresh;
    free_registry(old);
}

void finder_addclass(const char *, const char *) {}

} // extern "C"
