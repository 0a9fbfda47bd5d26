// The kernel's linked list. See linklist.h for the contract; notes on the implementation:
//
// - Locking goes through ListGuard, which remembers whether it really took the mutex, so a
//   change of `readonly` in between can never leave the mutex held or unlock it twice.
// - Items are freed (freeobject / sysmem_freeptr) only after the mutex is released: freeing an
//   item runs arbitrary code, which may well call back into this list.
// - Every running walk registers a small record in `walks` holding the element it will visit
//   next and the one it is visiting. Unlinking an element (removenode_nolock, clear, chuck)
//   moves such records on, so a callback may remove any element, the next one included,
//   without the walk touching freed memory.
// - `count` and `flags` are read without the lock by getsize and isiterating, so they are
//   written with atomic stores.

#include "core/kernel/linklist.h"

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <new>
#include <thread>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/class_internal.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysmath.h"
#include "core/kernel/systhread.h"
#include "core/shell/post.h"

struct _linklist_walk {
    t_linklistelem *next;          // the element the walk goes on with
    t_linklistelem *cur;           // the element being visited (null once it is unlinked)
    struct _linklist_walk *outer;  // the walk registered before this one
    const void *thread;            // the walking thread (this_thread_tag)
    bool gone;                     // the list was freed by this thread during a callback
};

namespace {

using nox_kernel_internal::as_method;

t_noxclass *s_linklist_class = nullptr;

// A list as allocated: the public record followed by its mutex, so that a list costs one block
// (tables make a list for each slot in use, dictionaries two per entry's worth of structure).
struct ListBody {
    t_linklist pub;
    pthread_mutex_t mutex;
};
bool s_linklist_registered = false;

bool valid(const t_linklist *x) {
    return x && x->ob.o_messlist && x->ob.o_magic == OB_MAGIC;
}

// Takes the list's mutex unless the list is read-only; releases it at most once.
class ListGuard {
public:
    explicit ListGuard(t_linklist *x) : m_x(x) { lock(); }
    ~ListGuard() { unlock(); }
    ListGuard(const ListGuard &) = delete;
    ListGuard &operator=(const ListGuard &) = delete;
    void lock() {
        if (!m_held && !m_x->readonly && m_x->lock) {
            pthread_mutex_lock(static_cast<pthread_mutex_t *>(m_x->lock));
            m_held = true;
        }
    }
    void unlock() {
        if (m_held) {
            m_held = false;
            pthread_mutex_unlock(static_cast<pthread_mutex_t *>(m_x->lock));
        }
    }

private:
    t_linklist *m_x;
    bool m_held = false;
};

inline void set_count(t_linklist *x, t_atom_long n) {
    std::atomic_ref<t_atom_long>(x->count).store(n, std::memory_order_relaxed);
}
inline void set_flags(t_linklist *x, t_atom_long f) {
    std::atomic_ref<t_atom_long>(x->flags).store(f, std::memory_order_relaxed);
}
inline t_atom_long load_flags(t_linklist *x) {
    return std::atomic_ref<t_atom_long>(x->flags).load(std::memory_order_relaxed);
}

// An element's private bit: the element lies inside its item's block (linklist_append_inside)
// and goes when the item goes. Callers never see it among the element's flags.
constexpr t_atom_long kInsideItem = LINKLIST_ELEM_INSIDE_ITEM;

// Frees an element that is no longer linked, with its item unless a keep bit says otherwise.
// `listflags` are the list's flags read while the element was still linked. An element inside
// its item is not touched once the item is freed (that frees the element too), and stays with
// an item that is kept.
void elem_release(t_linklistelem *e, t_atom_long listflags) {
    void *item = e->item;
    const bool inside = (e->flags & kInsideItem) != 0;
    if (item && !((listflags | e->flags) & (LINKLIST_FLAG_KEEP | LINKLIST_FLAG_NOMETHODS))) {
        if (listflags & LINKLIST_FLAG_MEMORY)
            sysmem_freeptr(item);
        else
            freeobject((t_object *)item);
    }
    if (!inside)
        sysmem_freeptr(e);
}

// Before an operation gives an element another item: an element inside its item is replaced in
// the chain (and in every record that points at it) by an element of its own. Lock held.
// Answers the element to use, or null when no element could be made.
t_linklistelem *own_element_nolock(t_linklist *x, t_linklistelem *e) {
    if (!(e->flags & kInsideItem))
        return e;
    t_linklistelem *n = (t_linklistelem *)sysmem_newptr(sizeof(t_linklistelem));
    if (!n)
        return nullptr;
    *n = *e;
    n->flags &= ~kInsideItem;
    if (n->prev)
        n->prev->next = n;
    else
        x->head = n;
    if (n->next)
        n->next->prev = n;
    else
        x->tail = n;
    if (x->cache == e)
        x->cache = n;
    if (x->cursor == e)
        x->cursor = n;
    for (struct _linklist_walk *w = x->walks; w; w = w->outer) {
        if (w->next == e)
            w->next = n;
        if (w->cur == e)
            w->cur = n;
    }
    return n;
}

// Frees a chain of unlinked elements (linked by `next`), items per the flags.
void chain_release(t_linklistelem *e, t_atom_long listflags, bool keepitems) {
    while (e) {
        t_linklistelem *n = e->next;
        if (keepitems)
            e->item = nullptr;
        elem_release(e, listflags);
        e = n;
    }
}

// Detaches every element from the list (lock held); answers the chain.
t_linklistelem *detach_all_nolock(t_linklist *x) {
    t_linklistelem *chain = x->head;
    x->head = x->tail = nullptr;
    set_count(x, 0);
    x->cache = nullptr;
    x->cursor = nullptr;
    for (struct _linklist_walk *w = x->walks; w; w = w->outer) {
        w->next = nullptr;
        w->cur = nullptr;
    }
    return chain;
}

t_linklistelem *index2ptr_nolock(t_linklist *x, t_atom_long index) {
    if (index < 0 || index >= x->count)
        return nullptr;
    t_linklistelem *e;
    if (index <= x->count / 2) {
        e = x->head;
        for (t_atom_long i = 0; e && i < index; i++)
            e = e->next;
    } else {
        e = x->tail;
        for (t_atom_long i = x->count - 1; e && i > index; i--)
            e = e->prev;
    }
    return e;
}

void push_walk(t_linklist *x, struct _linklist_walk *w) {
    w->thread = nox_kernel_internal::this_thread_tag();
    w->gone = false;
    w->outer = x->walks;
    x->walks = w;
}

void pop_walk(t_linklist *x, struct _linklist_walk *w) {
    // Walks on different threads may end in any order: unlink this record wherever it is.
    for (struct _linklist_walk **pp = &x->walks; *pp; pp = &(*pp)->outer) {
        if (*pp == w) {
            *pp = w->outer;
            return;
        }
    }
}

inline void *call2(method fn, void *a, void *b) {
    return ((void *(*)(void *, void *))(void (*)(void))fn)(a, b);
}

void insert_after_nolock(t_linklist *x, t_linklistelem *p, t_linklistelem *after) {
    if (after->next)
        linklist_insertnodeptr_nolock(x, p, after->next);
    else
        linklist_appendnode_nolock(x, p);
}

// The body of every walk. `kind` 0: call fn(item, arg) for every element (stop on a non-zero
// result when `stop`); 1: send a message to every non-null item; 2: prune.
struct WalkAction {
    int kind = 0;
    method fn = nullptr;
    void *arg = nullptr;
    long stop = 0;
    t_symbol *sel = nullptr;
    void *p[8] = {};
    t_linklist_cmpfn match = nullptr;
    long pruneflags = 0;
};

t_atom_long walk(t_linklist *x, const WalkAction &a) {
    ListGuard g(x);
    if (a.kind == 1 && (load_flags(x) & (LINKLIST_FLAG_NOMETHODS | LINKLIST_FLAG_MEMORY)))
        return 0;
    t_atom_long entryflags = load_flags(x);
    t_linklistelem *savedcursor = x->cursor;
    set_flags(x, entryflags | LINKLIST_FLAG_ITERATING);
    struct _linklist_walk w = {nullptr, nullptr, nullptr, nullptr, false};
    push_walk(x, &w);
    t_atom_long stopped = 0;
    t_linklistelem *e = x->head;
    while (e) {
        x->cursor = e;
        w.cur = e;
        w.next = e->next;
        void *item = e->item;
        g.unlock();
        // After each callback `w.gone` is read before the list is touched again: a callback that
        // freed the list (on this thread) leaves the walk with nothing to go back to.
        if (a.kind == 0) {
            void *r = call2(a.fn, item, a.arg);
            if (w.gone)
                return (a.stop && r) ? 1 : 0;
            if (a.stop && r) {
                g.lock();
                stopped = 1;
                break;
            }
            g.lock();
        } else if (a.kind == 1) {
            if (item)
                object_method(item, a.sel, a.p[0], a.p[1], a.p[2], a.p[3], a.p[4], a.p[5],
                              a.p[6], a.p[7]);
            if (w.gone)
                return 0;
            g.lock();
        } else {
            long r = a.match(item, a.arg);
            if (w.gone)
                return 0;
            g.lock();
            if (r && w.cur) {
                t_linklistelem *dead = w.cur;
                t_atom_long lf = load_flags(x);
                linklist_removenode_nolock(x, dead);
                if (a.pruneflags & 1)
                    dead->flags |= LINKLIST_FLAG_KEEP;
                g.unlock();
                elem_release(dead, lf & ~LINKLIST_FLAG_ITERATING);
                if (w.gone) // freeing the item freed the list
                    return 0;
                g.lock();
            }
        }
        e = w.next;
    }
    pop_walk(x, &w);
    // The bit stays set while any walk, nested or on another thread, is still registered.
    if (!x->walks)
        set_flags(x, load_flags(x) & ~(t_atom_long)LINKLIST_FLAG_ITERATING);
    x->cursor = savedcursor;
    return stopped;
}

} // namespace

// ---- class ------------------------------------------------------------------------------------

void linklist_initclass(void) {
    if (!s_linklist_class) {
        t_noxclass *c = class_new("linklist", as_method(linklist_new), as_method(linklist_free),
                                  (t_atom_long)sizeof(ListBody), nullptr, 0);
        if (!c)
            return;
        c->flags |= CLASS_FLAG_DO_NOT_ZERO;
        s_linklist_class = c; // published first: adding methods may already make lists
        const int P = atomtype_private;
        class_addmethod(c, as_method(linklist_chuck), "chuck", P, 0);
        class_addmethod(c, as_method(linklist_getsize), "getsize", P, 0);
        class_addmethod(c, as_method(linklist_getindex), "getindex", P, 0);
        class_addmethod(c, as_method(linklist_objptr2index), "objptr2index", P, 0);
        class_addmethod(c, as_method(linklist_append), "append", P, 0);
        class_addmethod(c, as_method(linklist_insertindex), "insert", P, 0);
        class_addmethod(c, as_method(linklist_deleteindex), "delete", P, 0);
        class_addmethod(c, as_method(linklist_clear), "clear", P, 0);
        class_addmethod(c, as_method(linklist_makearray), "makearray", P, 0);
        class_addmethod(c, as_method(linklist_reverse), "reverse", P, 0);
        class_addmethod(c, as_method(linklist_rotate), "rotate", P, 0);
        class_addmethod(c, as_method(linklist_shuffle), "shuffle", P, 0);
        class_addmethod(c, as_method(linklist_swap), "swap", P, 0);
        class_addmethod(c, as_method(linklist_findfirst), "findfirst", P, 0);
        class_addmethod(c, as_method(linklist_findall), "findall", P, 0);
        class_addmethod(c, as_method(linklist_methodall), "methodall", P, 0);
        class_addmethod(c, as_method(linklist_methodindex), "methodindex", P, 0);
        class_addmethod(c, as_method(linklist_sort), "sort", P, 0);
        class_addmethod(c, as_method(linklist_funall), "funall", P, 0);
        class_addmethod(c, as_method(linklist_funall), "funallsafe", P, 0);
        class_addmethod(c, as_method(linklist_funall_break), "funall_break", P, 0);
        class_addmethod(c, as_method(linklist_funindex), "funindex", P, 0);
        class_addmethod(c, as_method(linklist_substitute), "substitute", P, 0);
        class_addmethod(c, as_method(linklist_prev), "prev", P, 0);
        class_addmethod(c, as_method(linklist_next), "next", P, 0);
        class_addmethod(c, as_method(linklist_last), "last", P, 0);
        class_addmethod(c, as_method(linklist_readonly), "readonly", P, 0);
        class_addmethod(c, as_method(linklist_flags), "flags", P, 0);
        class_addmethod(c, as_method(linklist_getflags), "getflags", P, 0);
        class_addmethod(c, as_method(linklist_objptrflags), "objptrflags", P, 0);
        class_addmethod(c, as_method(linklist_getobjptrflags), "getobjptrflags", P, 0);
        class_addmethod(c, as_method(linklist_isiterating), "isiterating", P, 0);
    }
    if (!s_linklist_registered && g_nox_classregistry) {
        t_noxerr err = class_register(gensym("nobox"), s_linklist_class);
        s_linklist_registered = (err == 0 || err == NOX_ERR_DUPLICATE);
    }
}

// ---- creation and destruction -------------------------------------------------------------------

namespace {

// The fields and the mutex of a list whose header is made; false (the list unusable) when the
// mutex cannot be made.
bool init_body(t_linklist *x) {
    x->count = 0;
    x->head = x->tail = nullptr;
    x->readonly = 0;
    x->lock = nullptr;
    x->cache = nullptr;
    x->flags = 0;
    x->cursor = nullptr;
    x->walks = nullptr;
    pthread_mutex_t *m = &reinterpret_cast<ListBody *>(x)->mutex;
    if (pthread_mutex_init(m, nullptr) != 0) {
        cpost("linklist_new: could not make the list's mutex");
        return false;
    }
    x->lock = m;
    return true;
}

} // namespace

t_linklist *linklist_new(void) {
    if (!s_linklist_class)
        linklist_initclass();
    if (!s_linklist_class)
        return nullptr;
    t_linklist *x = (t_linklist *)object_alloc(s_linklist_class);
    if (!valid(x))
        return nullptr;
    if (!init_body(x)) {
        object_free(x);
        return nullptr;
    }
    return x;
}

t_linklist *nox_kernel_internal::linklist_new_inplace(void *place, size_t room) {
    if (!place || room < sizeof(ListBody) || reinterpret_cast<uintptr_t>(place) % alignof(ListBody) != 0)
        return nullptr;
    if (!s_linklist_class)
        linklist_initclass();
    if (!s_linklist_class)
        return nullptr;
    t_linklist *x = static_cast<t_linklist *>(place);
    nox_class_internal::init_header(&x->ob, s_linklist_class);
    if (!init_body(x)) {
        x->ob.o_magic = 0;
        return nullptr;
    }
    return x;
}

void nox_kernel_internal::linklist_free_inplace(t_linklist *x) {
    if (!valid(x))
        return;
    // What freeing the object would do, but its block is its owner's.
    if (object_obex_get(&x->ob))
        object_obex_free(&x->ob);
    linklist_free(x);
    x->ob.o_magic = 0;
}

bool nox_kernel_internal::linklist_swap_elements(t_linklist *a, t_linklist *b) {
    if (!valid(a) || !valid(b) || a == b)
        return false;
    // Locked in address order, so two swaps of the same lists cannot wait for each other.
    ListGuard first(a < b ? a : b), second(a < b ? b : a);
    // A running walk holds elements of its own list and unregisters from that list.
    if (a->walks || b->walks)
        return false;
    std::swap(a->head, b->head);
    std::swap(a->tail, b->tail);
    t_atom_long na = linklist_getsize(a), nb = linklist_getsize(b);
    set_count(a, nb);
    set_count(b, na);
    t_atom_long fa = load_flags(a), fb = load_flags(b);
    set_flags(a, fb);
    set_flags(b, fa);
    // The read-only states change places last: each guard unlocks by what it locked.
    std::swap(a->readonly, b->readonly);
    a->cache = b->cache = nullptr;
    return true;
}

void linklist_free(t_linklist *x) {
    if (!valid(x))
        return;
    {
        // Walks of this list on this thread (a callback is freeing the list) are told the list is
        // gone and end without touching it; walks on other threads are waited for, since their
        // next step reads the list.
        ListGuard g(x);
        nox_kernel_internal::release_walks(x->walks, g);
        x->cursor = nullptr;
    }
    linklist_clear(x);
    if (x->lock) {
        pthread_mutex_destroy(static_cast<pthread_mutex_t *>(x->lock));
        x->lock = nullptr;
    }
}

void linklist_chuck(t_linklist *x) {
    if (!valid(x))
        return;
    t_linklistelem *chain;
    {
        ListGuard g(x);
        chain = detach_all_nolock(x);
    }
    chain_release(chain, 0, true);
    object_free(x);
}

// ---- reading ------------------------------------------------------------------------------------

t_atom_long linklist_getsize(t_linklist *x) {
    if (!valid(x))
        return 0;
    return std::atomic_ref<t_atom_long>(x->count).load(std::memory_order_relaxed);
}

void *linklist_getindex(t_linklist *x, t_atom_long index) {
    if (!valid(x))
        return nullptr;
    ListGuard g(x);
    t_linklistelem *e = index2ptr_nolock(x, index);
    return e ? e->item : nullptr;
}

t_atom_long linklist_objptr2index(t_linklist *x, void *p) {
    if (!valid(x) || !p)
        return -1;
    ListGuard g(x);
    t_atom_long i = 0;
    for (t_linklistelem *e = x->head; e; e = e->next, i++)
        if (e->item == p)
            return i;
    return -1;
}

t_atom_long linklist_makearray(t_linklist *x, void **a, t_atom_long max) {
    if (!valid(x) || !a)
        return -1;
    ListGuard g(x);
    if (!x->count)
        return -1;
    t_atom_long n = 0;
    for (t_linklistelem *e = x->head; e && n < max; e = e->next)
        a[n++] = e->item;
    return n;
}

t_atom_long linklist_makeatomarray(t_linklist *x, t_atom_long max, t_atom *a) {
    if (!valid(x) || !a)
        return -1;
    ListGuard g(x);
    if (!x->count)
        return -1;
    t_atom_long n = 0;
    for (t_linklistelem *e = x->head; e && n < max; e = e->next, n++) {
        a[n].type = atomtype_obj;
        a[n].value.w_obj = (t_object *)e->item;
    }
    return n;
}

t_noxerr linklist_last(t_linklist *x, void **o) {
    if (o)
        *o = nullptr;
    if (!valid(x))
        return NOX_ERR_GENERIC;
    ListGuard g(x);
    x->cache = x->tail;
    if (o && x->tail)
        *o = x->tail->item;
    return NOX_ERR_NONE;
}

// The item next to (after or before) the one holding p, which becomes the list's cached node.
static t_noxerr neighbour(t_linklist *x, void *p, void **out, bool forward) {
    if (out)
        *out = nullptr;
    if (!valid(x))
        return NOX_ERR_GENERIC;
    ListGuard g(x);
    t_linklistelem *e = linklist_objptr2nodeptr_nolock(x, p);
    if (!e)
        return NOX_ERR_NONE;
    t_linklistelem *n = forward ? e->next : e->prev;
    x->cache = n;
    if (out && n)
        *out = n->item;
    return NOX_ERR_NONE;
}

t_noxerr linklist_next(t_linklist *x, void *p, void **next) {
    return neighbour(x, p, next, true);
}

t_noxerr linklist_prev(t_linklist *x, void *p, void **prev) {
    return neighbour(x, p, prev, false);
}

t_atom_long linklist_findfirst(t_linklist *x, void **o, t_linklist_cmpfn match, void *arg) {
    if (o)
        *o = nullptr;
    if (!valid(x) || !match)
        return -1;
    ListGuard g(x);
    t_atom_long i = 0;
    for (t_linklistelem *e = x->head; e; e = e->next, i++) {
        if (e->item && match(e->item, arg)) {
            if (o)
                *o = e->item;
            return i;
        }
    }
    return -1;
}

long linklist_match(void *a, void *b) {
    return a == b ? 1 : 0;
}

void linklist_findall(t_linklist *x, t_linklist **out, t_linklist_cmpfn match, void *arg) {
    if (!out)
        return;
    *out = nullptr;
    if (!valid(x) || !match)
        return;
    t_linklist *found = nullptr;
    {
        ListGuard g(x);
        for (t_linklistelem *e = x->head; e; e = e->next) {
            if (e->item && match(e->item, arg)) {
                if (!found && !(found = linklist_new()))
                    return;
                if (linklist_append_nolock(found, e->item) < 0)
                    break;
            }
        }
    }
    *out = found;
}

long linklist_issorted(t_linklist *x, t_linklist_cmpfn cmp) {
    if (!valid(x) || !cmp)
        return 1;
    ListGuard g(x);
    for (t_linklistelem *e = x->head; e && e->next; e = e->next)
        if (!cmp(e->item, e->next->item))
            return 0;
    return 1;
}

long linklist_isiterating(t_linklist *x) {
    if (!valid(x))
        return 0;
    return (load_flags(x) & LINKLIST_FLAG_ITERATING) ? 1 : 0;
}

t_atom_long linklist_getflags(t_linklist *x) {
    if (!valid(x))
        return 0;
    systhread_mutex_lock(x->lock);
    t_atom_long f = x->flags;
    systhread_mutex_unlock(x->lock);
    return f;
}

t_atom_long linklist_getobjptrflags(t_linklist *x, void *p) {
    if (!valid(x))
        return 0;
    ListGuard g(x);
    t_linklistelem *e = linklist_objptr2nodeptr_nolock(x, p);
    return e ? e->flags & ~kInsideItem : 0;
}

// ---- adding -------------------------------------------------------------------------------------

t_atom_long linklist_append(t_linklist *x, void *o) {
    if (!valid(x))
        return -1;
    t_linklistelem *e = linklistelem_new();
    if (!e)
        return -1;
    e->item = o;
    ListGuard g(x);
    return linklist_appendnode_nolock(x, e);
}

void linklist_append_unique(t_linklist *x, void *o) {
    if (!valid(x))
        return;
    t_linklistelem *e = linklistelem_new();
    if (!e)
        return;
    e->item = o;
    {
        ListGuard g(x);
        for (t_linklistelem *f = x->head; f; f = f->next) {
            if (f->item == o) {
                g.unlock();
                sysmem_freeptr(e);
                return;
            }
        }
        linklist_appendnode_nolock(x, e);
    }
}

t_atom_long linklist_insertindex(t_linklist *x, void *o, t_atom_long index) {
    if (!valid(x))
        return -1;
    t_linklistelem *e = linklistelem_new();
    if (!e)
        return -1;
    e->item = o;
    ListGuard g(x);
    if (!x->head) {
        linklist_appendnode_nolock(x, e);
        return 0;
    }
    if (index <= 0) {
        linklist_insertnodeptr_nolock(x, e, x->head);
        return 0;
    }
    if (index < x->count) {
        linklist_insertnodeptr_nolock(x, e, index2ptr_nolock(x, index));
        return index;
    }
    t_atom_long formertail = x->count - 1;
    linklist_appendnode_nolock(x, e);
    return formertail;
}

t_atom_long linklist_insert_sorted(t_linklist *x, void *o, t_linklist_cmpfn cmp) {
    if (!valid(x) || !cmp)
        return -1;
    t_linklistelem *n = linklistelem_new();
    if (!n)
        return -1;
    n->item = o;
    ListGuard g(x);
    t_atom_long i = 0;
    for (t_linklistelem *e = x->head; e; e = e->next, i++) {
        if (cmp(o, e->item)) {
            linklist_insertnodeptr_nolock(x, n, e);
            return i;
        }
    }
    linklist_appendnode_nolock(x, n);
    return x->count - 1;
}

namespace {

// Links node n next to `at`: before it, or after it.
void place_nolock(t_linklist *x, t_linklistelem *n, t_linklistelem *at, bool after) {
    if (after)
        insert_after_nolock(x, n, at);
    else
        linklist_insertnodeptr_nolock(x, n, at);
}

// A new node holding o, linked before or after the node holding objptr; null (and nothing
// changed) when objptr is not in the list.
t_linklistelem *insert_next_to_objptr(t_linklist *x, void *o, void *objptr, bool after) {
    if (!valid(x))
        return nullptr;
    t_linklistelem *n = linklistelem_new();
    if (!n)
        return nullptr;
    n->item = o;
    ListGuard g(x);
    t_linklistelem *at = linklist_objptr2nodeptr_nolock(x, objptr);
    if (!at) {
        g.unlock();
        sysmem_freeptr(n);
        return nullptr;
    }
    place_nolock(x, n, at, after);
    return n;
}

// Moves the node holding o before or after the node holding objptr.
t_linklistelem *move_next_to_objptr(t_linklist *x, void *o, void *objptr, bool after) {
    if (!valid(x))
        return nullptr;
    ListGuard g(x);
    t_linklistelem *a = linklist_objptr2nodeptr_nolock(x, o);
    t_linklistelem *b = linklist_objptr2nodeptr_nolock(x, objptr);
    if (!a || !b)
        return nullptr;
    if (a == b || o == objptr)
        return a;
    linklist_removenode_nolock(x, a);
    place_nolock(x, a, b, after);
    return a;
}

} // namespace

t_linklistelem *linklist_insertbeforeobjptr(t_linklist *x, void *o, void *objptr) {
    return insert_next_to_objptr(x, o, objptr, false);
}

t_linklistelem *linklist_insertafterobjptr(t_linklist *x, void *o, void *objptr) {
    return insert_next_to_objptr(x, o, objptr, true);
}

t_linklistelem *linklist_movebeforeobjptr(t_linklist *x, void *o, void *objptr) {
    return move_next_to_objptr(x, o, objptr, false);
}

t_linklistelem *linklist_moveafterobjptr(t_linklist *x, void *o, void *objptr) {
    return move_next_to_objptr(x, o, objptr, true);
}

// ---- replacing and reordering ---------------------------------------------------------------------

t_noxerr linklist_substitute(t_linklist *x, void *p, void *newp) {
    if (!valid(x))
        return NOX_ERR_GENERIC;
    ListGuard g(x);
    t_linklistelem *e = linklist_objptr2nodeptr_nolock(x, p);
    if (!e)
        return NOX_ERR_GENERIC;
    if (!(e = own_element_nolock(x, e)))
        return NOX_ERR_OUT_OF_MEM;
    e->item = newp;
    return NOX_ERR_NONE;
}

void linklist_swap(t_linklist *x, t_atom_long a, t_atom_long b) {
    if (!valid(x))
        return;
    ListGuard g(x);
    t_linklistelem *ea = index2ptr_nolock(x, a);
    t_linklistelem *eb = index2ptr_nolock(x, b);
    if (ea && eb && ea != eb) {
        ea = own_element_nolock(x, ea);
        eb = ea ? own_element_nolock(x, eb) : nullptr;
    }
    if (ea && eb) {
        void *t = ea->item;
        ea->item = eb->item;
        eb->item = t;
    }
}

void linklist_reverse(t_linklist *x) {
    if (!valid(x))
        return;
    ListGuard g(x);
    for (t_linklistelem *e = x->head; e; e = e->prev) { // prev: the former next, once swapped
        t_linklistelem *t = e->next;
        e->next = e->prev;
        e->prev = t;
    }
    t_linklistelem *t = x->head;
    x->head = x->tail;
    x->tail = t;
}

void linklist_rotate(t_linklist *x, t_atom_long n) {
    if (!valid(x))
        return;
    ListGuard g(x);
    t_atom_long count = x->count;
    if (count < 2 || !n)
        return;
    // Rotating by n and by n modulo count give the same order, so the rotation is done in one
    // relinking whatever |n| is. r elements move from the tail to the front.
    t_atom_long r = n % count;
    if (r < 0)
        r += count;
    if (!r)
        return;
    t_linklistelem *newhead = index2ptr_nolock(x, count - r);
    t_linklistelem *newtail = newhead->prev;
    x->tail->next = x->head;
    x->head->prev = x->tail;
    newtail->next = nullptr;
    newhead->prev = nullptr;
    x->head = newhead;
    x->tail = newtail;
}

void linklist_shuffle(t_linklist *x) {
    if (!valid(x))
        return;
    // The swaps of the element at i with the one at rerand() % count, for every i in turn, done
    // on an array of the elements under one hold of the lock.
    std::vector<t_linklistelem *> elems;
    ListGuard g(x);
    try {
        elems.reserve((size_t)x->count);
    } catch (const std::bad_alloc &) {
        g.unlock();
        t_atom_long count = linklist_getsize(x);
        for (t_atom_long i = 0; i < count; i++)
            linklist_swap(x, i, (t_atom_long)(int32_t)rerand() % count);
        return;
    }
    for (t_linklistelem *e = x->head; e; e = e->next) {
        if (!(e = own_element_nolock(x, e)))
            return;
        elems.push_back(e);
    }
    t_atom_long count = (t_atom_long)elems.size();
    for (t_atom_long i = 0; i < count; i++) {
        t_atom_long j = (t_atom_long)(int32_t)rerand() % count;
        if (j < 0)
            j += count;
        void *t = elems[i]->item;
        elems[i]->item = elems[j]->item;
        elems[j]->item = t;
    }
}

void linklist_sort(t_linklist *x, t_linklist_cmpfn cmp) {
    if (!valid(x) || !cmp)
        return;
    ListGuard g(x);
    if (!x->head || !x->count)
        return;
    // Bottom-up merge sort on the elements: runs of k, k doubling per pass, until a pass merges
    // at most one pair. Taking from the earlier run whenever cmp(L, R) is non-zero makes a
    // less-or-equal comparator stable.
    for (t_atom_long k = 1;; k *= 2) {
        t_linklistelem *p = x->head;
        t_linklistelem *tail = nullptr;
        t_linklistelem *head = nullptr;
        t_atom_long merges = 0;
        while (p) {
            merges++;
            t_linklistelem *q = p;
            t_atom_long psize = 0;
            for (t_atom_long i = 0; i < k && q; i++) {
                psize++;
                q = q->next;
            }
            t_atom_long qsize = k;
            while (psize > 0 || (qsize > 0 && q)) {
                t_linklistelem *e;
                if (psize == 0) {
                    e = q;
                    q = q->next;
                    qsize--;
                } else if (qsize == 0 || !q) {
                    e = p;
                    p = p->next;
                    psize--;
                } else if (cmp(p->item, q->item)) {
                    e = p;
                    p = p->next;
                    psize--;
                } else {
                    e = q;
                    q = q->next;
                    qsize--;
                }
                if (tail)
                    tail->next = e;
                else
                    head = e;
                e->prev = tail;
                tail = e;
            }
            p = q;
        }
        tail->next = nullptr;
        x->head = head;
        x->tail = tail;
        if (merges <= 1)
            break;
        if (k > x->count)
            break;
    }
}

// ---- removing -----------------------------------------------------------------------------------

// Unlinks the element at index and frees it, with its item unless keepitem (or a keep flag).
static t_atom_long remove_index(t_linklist *x, t_atom_long index, bool keepitem) {
    if (!valid(x))
        return -1;
    ListGuard g(x);
    t_linklistelem *e = index2ptr_nolock(x, index);
    if (!e)
        return -1;
    t_atom_long lf = x->flags;
    linklist_removenode_nolock(x, e);
    g.unlock();
    if (keepitem)
        e->item = nullptr;
    elem_release(e, lf);
    return index;
}

t_atom_long linklist_deleteindex(t_linklist *x, t_atom_long index) {
    return remove_index(x, index, false);
}

t_atom_long linklist_chuckindex(t_linklist *x, t_atom_long index) {
    return remove_index(x, index, true);
}

static long delete_or_chuck_object(t_linklist *x, void *o, bool keepitem) {
    if (!valid(x))
        return -1;
    ListGuard g(x);
    t_linklistelem *e = nullptr;
    for (t_linklistelem *f = x->head; f; f = f->next) {
        if (linklist_match(f->item, o)) {
            e = f;
            break;
        }
    }
    if (!e)
        return -1;
    t_atom_long lf = x->flags;
    linklist_removenode_nolock(x, e);
    g.unlock();
    if (keepitem)
        e->item = nullptr;
    elem_release(e, lf);
    return 0;
}

long linklist_deleteobject(t_linklist *x, void *o) {
    return delete_or_chuck_object(x, o, false);
}

long linklist_chuckobject(t_linklist *x, void *o) {
    return delete_or_chuck_object(x, o, true);
}

void linklist_prune(t_linklist *x, t_linklist_cmpfn match, void *arg, long flags) {
    if (!valid(x) || !match)
        return;
    WalkAction a;
    a.kind = 2;
    a.match = match;
    a.arg = arg;
    a.pruneflags = flags;
    walk(x, a);
}

void linklist_clear(t_linklist *x) {
    if (!valid(x))
        return;
    t_linklistelem *chain;
    t_atom_long lf;
    {
        ListGuard g(x);
        lf = x->flags;
        chain = detach_all_nolock(x);
    }
    chain_release(chain, lf, false);
}

void linklist_deleteobjrange(t_linklist *x, void **items) {
    if (!valid(x) || !items || !items[0])
        return;
    t_atom_long n = 0;
    while (items[n])
        n++;
    t_linklistelem *chain = nullptr, *last = nullptr;
    t_atom_long lf;
    {
        ListGuard g(x);
        lf = x->flags;
        t_linklistelem *e = linklist_objptr2nodeptr_nolock(x, items[0]);
        for (t_atom_long i = 0; e && i < n; i++) {
            t_linklistelem *next = e->next;
            linklist_removenode_nolock(x, e);
            if (last)
                last->next = e;
            else
                chain = e;
            last = e;
            e = next;
        }
    }
    chain_release(chain, lf, false);
}

// ---- walks --------------------------------------------------------------------------------------

t_atom_long linklist_funall_imp(t_linklist *x, method fn, void *arg, long stop) {
    if (!valid(x) || !fn)
        return 0;
    WalkAction a;
    a.kind = 0;
    a.fn = fn;
    a.arg = arg;
    a.stop = stop;
    return walk(x, a);
}

t_noxerr linklist_funall(t_linklist *x, method fn, void *arg) {
    linklist_funall_imp(x, fn, arg, 0);
    return NOX_ERR_NONE;
}

t_atom_long linklist_funall_break(t_linklist *x, method fn, void *arg) {
    return linklist_funall_imp(x, fn, arg, 1);
}

void *linklist_funindex(t_linklist *x, t_atom_long index, method fn, void *arg) {
    if (!valid(x) || !fn)
        return nullptr;
    void *item;
    {
        ListGuard g(x);
        t_linklistelem *e = index2ptr_nolock(x, index);
        if (!e)
            return nullptr;
        item = e->item;
    }
    return call2(fn, item, arg);
}

void linklist_methodall_imp(t_linklist *x, t_symbol *s, void *p1, void *p2, void *p3, void *p4,
                            void *p5, void *p6, void *p7, void *p8) {
    if (!valid(x) || !s)
        return;
    WalkAction a;
    a.kind = 1;
    a.sel = s;
    void *ps[8] = {p1, p2, p3, p4, p5, p6, p7, p8};
    for (int i = 0; i < 8; i++)
        a.p[i] = ps[i];
    walk(x, a);
}

NOX_READS_SPARE_VARARGS void linklist_methodall(t_linklist *x, t_symbol *s, ...) {
    va_list ap;
    va_start(ap, s);
    void *p[8];
    for (int i = 0; i < 8; i++)
        p[i] = va_arg(ap, void *);
    va_end(ap);
    linklist_methodall_imp(x, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void *linklist_methodindex_imp(t_linklist *x, t_atom_long index, t_symbol *s, void *p1, void *p2,
                               void *p3, void *p4, void *p5, void *p6, void *p7, void *p8) {
    if (!valid(x) || !s)
        return nullptr;
    void *item;
    {
        ListGuard g(x);
        if (x->flags & (LINKLIST_FLAG_NOMETHODS | LINKLIST_FLAG_MEMORY))
            return nullptr;
        t_linklistelem *e = index2ptr_nolock(x, index);
        if (!e || !e->item)
            return nullptr;
        item = e->item;
    }
    return object_method(item, s, p1, p2, p3, p4, p5, p6, p7, p8);
}

NOX_READS_SPARE_VARARGS void *linklist_methodindex(t_linklist *x, t_atom_long index, t_symbol *s, ...) {
    va_list ap;
    va_start(ap, s);
    void *p[8];
    for (int i = 0; i < 8; i++)
        p[i] = va_arg(ap, void *);
    va_end(ap);
    return linklist_methodindex_imp(x, index, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

// ---- settings -----------------------------------------------------------------------------------

void linklist_readonly(t_linklist *x, t_atom_long readonly) {
    if (!valid(x))
        return;
    systhread_mutex_lock(x->lock);
    x->readonly = readonly;
    systhread_mutex_unlock(x->lock);
}

void linklist_flags(t_linklist *x, t_atom_long flags) {
    if (!valid(x))
        return;
    systhread_mutex_lock(x->lock);
    set_flags(x, flags);
    systhread_mutex_unlock(x->lock);
}

t_noxerr linklist_objptrflags(t_linklist *x, void *p, t_atom_long flags) {
    if (!valid(x))
        return NOX_ERR_GENERIC;
    ListGuard g(x);
    t_linklistelem *e = linklist_objptr2nodeptr_nolock(x, p);
    if (!e)
        return NOX_ERR_GENERIC;
    e->flags = (flags & ~kInsideItem) | (e->flags & kInsideItem);
    return NOX_ERR_NONE;
}

void linklist_print(t_linklist *x) {
    if (!valid(x))
        return;
    ListGuard g(x);
    post("linklist: %p", (void *)x);
    post("head: %p", (void *)x->head);
    post("tail: %p", (void *)x->tail);
    post("count: %d", (int)x->count);
    post("readonly: %d", (int)x->readonly);
    post("flags: %x", (unsigned)x->flags);
    int i = 0;
    for (t_linklistelem *e = x->head; e; e = e->next, i++)
        post("index[%d]: %lx", i, (unsigned long)(t_ptr_uint)e);
}

// ---- element level ------------------------------------------------------------------------------

t_linklistelem *linklistelem_new(void) {
    t_linklistelem *e = (t_linklistelem *)sysmem_newptr(sizeof(t_linklistelem));
    if (!e)
        return nullptr;
    e->item = nullptr;
    e->next = e->prev = nullptr;
    e->flags = 0;
    return e;
}

void linklistelem_free(t_linklist *x, t_linklistelem *elem) {
    if (!elem)
        return;
    t_atom_long lf = 0;
    if (x) {
        if (x->cache == elem)
            x->cache = nullptr;
        lf = x->flags;
    }
    elem_release(elem, lf);
}

t_linklistelem *linklist_objptr2nodeptr_nolock(t_linklist *x, void *p) {
    if (x->cache && x->cache->item == p)
        return x->cache;
    for (t_linklistelem *e = x->head; e; e = e->next)
        if (e->item == p)
            return e;
    return nullptr;
}

t_linklistelem *linklist_objptr2nodeptr(t_linklist *x, void *p) {
    if (!valid(x))
        return nullptr;
    ListGuard g(x);
    return linklist_objptr2nodeptr_nolock(x, p);
}

t_atom_long linklist_ptr2index(t_linklist *x, t_linklistelem *p) {
    if (!valid(x) || !p)
        return -1;
    ListGuard g(x);
    t_atom_long i = 0;
    for (t_linklistelem *e = x->head; e; e = e->next, i++)
        if (e == p)
            return i;
    return -1;
}

t_linklistelem *linklist_index2ptr(t_linklist *x, t_atom_long index) {
    if (!valid(x))
        return nullptr;
    ListGuard g(x);
    return index2ptr_nolock(x, index);
}

t_atom_long linklist_appendnode_nolock(t_linklist *x, t_linklistelem *p) {
    p->next = nullptr;
    p->prev = x->tail;
    if (x->tail)
        x->tail->next = p;
    else
        x->head = p;
    x->tail = p;
    set_count(x, x->count + 1);
    return x->count;
}

t_atom_long linklist_append_inside_nolock(t_linklist *x, void *o, t_linklistelem *elem) {
    elem->item = o;
    elem->flags = kInsideItem;
    if (x->cache == elem)
        x->cache = nullptr;
    return linklist_appendnode_nolock(x, elem);
}

t_atom_long linklist_append_inside(t_linklist *x, void *o, t_linklistelem *elem) {
    if (!valid(x) || !elem)
        return -1;
    ListGuard g(x);
    return linklist_append_inside_nolock(x, o, elem);
}

t_atom_long linklist_appendnode(t_linklist *x, t_linklistelem *p) {
    if (!valid(x) || !p)
        return -1;
    ListGuard g(x);
    return linklist_appendnode_nolock(x, p);
}

t_linklistelem *linklist_insertnodeptr_nolock(t_linklist *x, t_linklistelem *p,
                                              t_linklistelem *before) {
    if (!before) {
        linklist_appendnode_nolock(x, p);
        return p;
    }
    p->next = before;
    p->prev = before->prev;
    if (before->prev)
        before->prev->next = p;
    else
        x->head = p;
    before->prev = p;
    set_count(x, x->count + 1);
    return p;
}

t_linklistelem *linklist_insertnodeptr(t_linklist *x, t_linklistelem *p, t_linklistelem *before) {
    if (!valid(x) || !p)
        return nullptr;
    ListGuard g(x);
    return linklist_insertnodeptr_nolock(x, p, before);
}

t_linklistelem *linklist_insertptr_nolock(t_linklist *x, void *o, t_linklistelem *before) {
    t_linklistelem *e = linklistelem_new();
    if (!e)
        return nullptr;
    e->item = o;
    return linklist_insertnodeptr_nolock(x, e, before);
}

t_linklistelem *linklist_insertptr(t_linklist *x, void *o, t_linklistelem *before) {
    if (!valid(x))
        return nullptr;
    t_linklistelem *e = linklistelem_new();
    if (!e)
        return nullptr;
    e->item = o;
    ListGuard g(x);
    return linklist_insertnodeptr_nolock(x, e, before);
}

t_atom_long linklist_insertnodeindex(t_linklist *x, t_linklistelem *p, t_atom_long index) {
    if (!valid(x) || !p)
        return -1;
    ListGuard g(x);
    if (!x->head) {
        linklist_appendnode_nolock(x, p);
        return -1;
    }
    if (index < 0 || x->count == 1) {
        linklist_insertnodeptr_nolock(x, p, x->head);
        return -1;
    }
    if (index >= x->count - 1) {
        // At or past the last element: the new element goes before the last one.
        t_atom_long follows = x->count - 2;
        linklist_insertnodeptr_nolock(x, p, x->tail);
        return follows;
    }
    insert_after_nolock(x, p, index2ptr_nolock(x, index));
    return index;
}

t_atom_long linklist_removenode_nolock(t_linklist *x, t_linklistelem *p) {
    if (!x->count || !p)
        return -1;
    // Walks that would go on with this element go on with the one after it.
    for (struct _linklist_walk *w = x->walks; w; w = w->outer) {
        if (w->next == p)
            w->next = p->next;
        if (w->cur == p)
            w->cur = nullptr;
    }
    if (x->cache == p)
        x->cache = nullptr;
    if (x->cursor == p)
        x->cursor = nullptr;
    if (p->prev)
        p->prev->next = p->next;
    else
        x->head = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else
        x->tail = p->prev;
    p->next = p->prev = nullptr;
    set_count(x, x->count - 1);
    return x->count;
}

t_atom_long linklist_removenode(t_linklist *x, t_linklistelem *p) {
    if (!valid(x))
        return -1;
    ListGuard g(x);
    return linklist_removenode_nolock(x, p);
}

static t_atom_long unlink_and_release(t_linklist *x, t_linklistelem *p, bool keepitem) {
    if (!valid(x) || !p)
        return -1;
    ListGuard g(x);
    t_atom_long lf = x->flags;
    t_atom_long n = linklist_removenode_nolock(x, p);
    if (n < 0)
        return n;
    g.unlock();
    if (keepitem)
        p->item = nullptr;
    elem_release(p, lf);
    return n;
}

t_atom_long linklist_deleteptr(t_linklist *x, t_linklistelem *p) {
    return unlink_and_release(x, p, false);
}

t_atom_long linklist_chuckptr(t_linklist *x, t_linklistelem *p) {
    return unlink_and_release(x, p, true);
}

t_atom_long linklist_append_nolock(t_linklist *x, void *o) {
    t_linklistelem *e = linklistelem_new();
    if (!e)
        return -1;
    e->item = o;
    return linklist_appendnode_nolock(x, e);
}

t_atom_long linklist_findfirst_hashkey(t_linklist *x, void **o, t_symbol *key) {
    if (o)
        *o = nullptr;
    if (!valid(x))
        return -1;
    ListGuard g(x);
    t_atom_long i = 0;
    for (t_linklistelem *e = x->head; e; e = e->next, i++) {
        t_hashtab_entry *en = (t_hashtab_entry *)e->item;
        if (en && en->key == key) {
            if (o)
                *o = en;
            return i;
        }
    }
    return -1;
}
