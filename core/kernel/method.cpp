// Method lookup and calls by name.
//
// An object's header points at entry 1 of its class's method list; entry 0 holds the class
// record and a tag word. The tag tells kernel objects ('obex') from objects of the video
// extension ('QVR!', whose calls go to the extension's own entry points) and from legacy objects
// (anything else, reached only through zgetfn).

#include "core/kernel/method.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/class_internal.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/attr.h"
#include "core/kernel/outlet.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"


namespace {

using nox_kernel_internal::as_method;
using nox_kernel_internal::symname;

// Tag words compared against entry 0 of an object's method list to pick the dispatch path; any
// other value takes the legacy path.
constexpr uint32_t kTagObex = 0x6f626578;  // 'obex'
constexpr uint32_t kTagQvr = 0x51565221;   // 'QVR!'
// object_method_imp gives up with an error after this many passes, which bounds box-to-held-object
// hops as well as decorator hops.
constexpr int kDecoratorHops = 256;        // a decorator chain longer than this is a cycle

// Selectors interned once, so every selector test below is a pointer comparison.
struct MethodSyms {
    t_symbol *free_, *decorator, *getvalueof, *setvalueof, *getvalueof_ext, *setvalueof_ext;
    t_symbol *attr_modified, *list, *getname, *methods, *sticky_method, *dumpout, *poundB;
    t_symbol *quiver;
};

const MethodSyms &syms()
{
    // Function-local static: built once, on the first call to syms(), and C++ guarantees the
    // initialization happens only once even with concurrent first calls.
    static const MethodSyms s = {
        gensym("free"),           gensym("decorator"),      gensym("getvalueof"),
        gensym("setvalueof"),     gensym("getvalueof_ext"), gensym("setvalueof_ext"),
        gensym("attr_modified"),  gensym("list"),           gensym("getname"),
        gensym("methods"),        gensym("sticky_method"),  gensym("dumpout"),
        gensym("#B"),             gensym("quiver"),
    };
    return s;
}

inline bool has_messlist(const void *x)
{
    // An object counts as callable only when it is non-null and has a method list pointer;
    // object_tag and class_of assume this was checked first.
    return x && static_cast<const t_object *>(x)->o_messlist;
}

inline uint32_t object_tag(const void *x)
{
    return static_cast<uint32_t>(NOX_MESSLIST_TAG(static_cast<const t_object *>(x)->o_messlist));
}

inline t_noxclass *class_of(const void *x)
{
    return NOX_MESSLIST_CLASS(static_cast<const t_object *>(x)->o_messlist);
}

// Object boxes (patcher model): set at start-up by that layer.
std::atomic<long (*)(void *)> g_isnewex{nullptr};
// Each hook is stored and loaded independently; box forwarding needs both.
std::atomic<void *(*)(void *)> g_jbox_get_object{nullptr};

void *box_held_object(void *x)
{
    auto isbox = g_isnewex.load(std::memory_order_acquire);
    auto get = g_jbox_get_object.load(std::memory_order_acquire);
    // Null unless both hooks are installed and isnewex says x is an object box.
    if (!isbox || !get || !isbox(x))
        return nullptr;
    return get(x);
}

// The video extension's entry points, fetched by name from the object bound to "quiver".
enum QvrEntry {
    // Indices into g_qvr and kQvrNames, which must stay in the same order.
    QVR_METHOD = 0,
    QVR_GETMETHOD,
    QVR_FINDREGISTERED,
    QVR_REGISTER,
    QVR_UNREGISTER,
    QVR_ATTACH,
    QVR_DETACH,
    QVR_NOTIFY,
    QVR_ATTR_GET,
    QVR_ATTR_GETVALUEOF,
    QVR_ATTR_SETVALUEOF,
    QVR_FREE,
    QVR_COUNT
};
// One name per QvrEntry value; obex_qvr_init caches nothing unless every one of them is found.
const char *const kQvrNames[QVR_COUNT] = {
    "qvr_object_method",         "qvr_object_getmethod",      "qvr_object_findregistered",
    "qvr_object_register",       "qvr_object_unregister",     "qvr_object_attach",
    "qvr_object_detach",         "qvr_object_notify",         "qvr_object_attr_get",
    "qvr_object_attr_getvalueof", "qvr_object_attr_setvalueof", "qvr_object_free",
};
std::atomic<method> g_qvr[QVR_COUNT];
// g_qvr entries are stored relaxed before this flag is stored with release, so a reader that sees
// true through an acquire load also sees every entry.
std::atomic<bool> g_qvr_present{false};

bool qvr_present()
{
    // Until a fetch succeeds, each check tries obex_qvr_init again.
    return g_qvr_present.load(std::memory_order_acquire) || obex_qvr_init();
}

// The per-thread "class_stack" of each object: the class whose methods run on this thread.
thread_local std::unordered_map<const void *, t_noxclass *> t_class_stack;

}  // namespace

extern "C" {

// The "no method" answer of lookups; callers compare function pointers against it to tell absence
// from a real method.
void *method_false(void *, ...)
{
    return nullptr;
}

void *method_true(void *, ...)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(1));
}

void object_method_setboxhooks(long (*isnewex)(void *x), void *(*jbox_get_object)(void *box))
{
    // Release stores, paired with the acquire loads in box_held_object.
    g_isnewex.store(isnewex, std::memory_order_release);
    g_jbox_get_object.store(jbox_get_object, std::memory_order_release);
}

long obex_qvr_init(void)
{
    // Fast path once all entry points are cached.
    if (g_qvr_present.load(std::memory_order_acquire))
        return 1;
    t_symbol *q = syms().quiver;
    t_object *ext = q ? q->thing : nullptr;
    // The object bound to "quiver" must exist, carry the magic word and have a method list;
    // otherwise nothing is cached and a later call tries again.
    if (!ext || ext->o_magic != OB_MAGIC || !ext->o_messlist)
        return 0;
    method found[QVR_COUNT];
    // Lookups fill a local array first, so a single missing name returns 0 with g_qvr and the
    // presence flag untouched.
    for (int i = 0; i < QVR_COUNT; i++) {
        found[i] = zgetfn(ext, gensym(kQvrNames[i]));
        if (!found[i])
            return 0;
    }
    for (int i = 0; i < QVR_COUNT; i++)
        g_qvr[i].store(found[i], std::memory_order_relaxed);
    // Published last, after every entry is stored.
    g_qvr_present.store(true, std::memory_order_release);
    return 1;
}

// ---- lookup in a class ---------------------------------------------------------------------

t_messlist *class_fastmess(t_noxclass *c, t_symbol *s)
{
    if (!c)
        return nullptr;
    // Classes with 21 or more methods use the hashed table when the class has one; smaller
    // classes, or ones without a table, use the linear scan.
    if (c->messcount >= 21) {
        if (t_hashtab *methods = nox_class_internal::methods_for_lookup(c)) {
            t_object *mo = nullptr;
            if (hashtab_lookup(methods, s, &mo) == 0 && mo)
                return &reinterpret_cast<t_method_object *>(mo)->messlist;
            // A miss in the table is final; the linear list is not scanned as well.
            return nullptr;
        }
    }
    t_messlist *ml = c->messlist;
    if (!ml)
        return nullptr;
    // Entry 0 holds the class record in its selector field, so it never matches a symbol.
    for (t_messlist *m = ml; m->m_sym; m++) {
        if (m->m_sym == s)
            return m;
    }
    return nullptr;
}

t_messlist *class_mess(t_noxclass *c, t_symbol *s)
{
    // A missing class or method list yields the shared nonmethod entry, not null, so
    // object_method_imp treats the call as handled and never tries attributes or decorators.
    if (!c || !c->messlist)
        return &g_mess_nonmethod;
    // free is answered before any class lookup, so an entry in the class list cannot replace it.
    if (s == syms().free_)
        return &g_mess_free;
    return class_fastmess(c, s);
}

method class_method(t_noxclass *c, t_symbol *s)
{
    if (s == syms().free_)
        return as_method(object_free);
    t_messlist *m = class_fastmess(c, s);
    if (m && m->m_fun)
        return m->m_fun;
    // method_false rather than null, which object_getmethod compares against to decide whether to
    // try attributes.
    return reinterpret_cast<method>(method_false);
}

method zgetfn(t_object *x, t_symbol *s)
{
    // An invalid object gets nullfn after a bug report, so the result is still callable.
    if (!x || x->o_magic != OB_MAGIC || !x->o_messlist) {
        bug("zgetfn (%s): corrupt object", symname(s));
        return reinterpret_cast<method>(nullfn);
    }
    t_messlist *m = class_fastmess(class_of(x), s);
    return m ? m->m_fun : nullptr;
}

method object_getmethod(void *x, t_symbol *s)
{
    if (!has_messlist(x))
        return reinterpret_cast<method>(method_false);
    t_object *ob = static_cast<t_object *>(x);
    uint32_t tag = object_tag(ob);
    // Kernel objects: class entry first, then an attribute accessor; the attribute and getter flag
    // are discarded because only the function is returned.
    if (tag == kTagObex) {
        method m = class_method(class_of(ob), s);
        if (m != reinterpret_cast<method>(method_false))
            return m;
        {
            void *attr = nullptr;
            long get = 0;
            method am = object_attr_method(ob, s, &attr, &get);
            if (am)
                return am;
        }
        return reinterpret_cast<method>(method_false);
    }
    // Extension objects go to the extension's getmethod; when the extension is absent, control
    // falls through to the legacy path.
    if (tag == kTagQvr && qvr_present()) {
        auto fn = g_qvr[QVR_GETMETHOD].load(std::memory_order_relaxed);
        return reinterpret_cast<method>(fn(ob, s));
    }
    // Legacy objects: free maps to freeobject, any other selector to zgetfn, with a null result
    // turned into method_false.
    if (s == syms().free_)
        return as_method(freeobject);
    method m = zgetfn(ob, s);
    return m ? m : reinterpret_cast<method>(method_false);
}

t_object *object_getmethod_object(t_object *x, t_symbol *s)
{
    if (!has_messlist(x))
        return nullptr;
    t_object *table = nullptr;
    // Only kernel objects are checked for per-object methods, stored in the obex under "methods";
    // those win over the class table.
    if (object_tag(x) == kTagObex && object_obex_lookup(x, syms().methods, &table) == 0 && table) {
        t_object *mo = nullptr;
        if (hashtab_lookup(reinterpret_cast<t_hashtab *>(table), s, &mo) == 0 && mo)
            return mo;
    }
    return class_getmethod_object(class_of(x), s);
}

// ---- calls by name ---------------------------------------------------------------------------

// The eight word-size arguments a variadic call by name passes on (the caller's spare ones read
// as whatever the registers hold, never used by a method that takes fewer).
NOX_READS_SPARE_VARARGS static void read_words(va_list ap, void *p[8])
{
    for (int i = 0; i < 8; i++)
        p[i] = va_arg(ap, void *);
}

NOX_READS_SPARE_VARARGS void *object_method(void *x, t_symbol *s, ...)
{
    void *p[8];
    va_list ap;
    va_start(ap, s);
    read_words(ap, p);
    va_end(ap);
    // All eight words are forwarded; the called method uses only those it declares.
    return object_method_imp(x, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

// The default answer to getvalueof for a class that does not bind it: one symbol atom
// "object (classname)".
static void *default_getvalueof(t_noxclass *c, long *ac, t_atom **av)
{
    // Allocates one atom when the caller gave none; otherwise writes into the caller's first atom,
    // so a supplied buffer must hold at least one.
    if (*ac == 0 || *av == nullptr) {
        t_atom *a = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!a)
            return reinterpret_cast<void *>(static_cast<t_ptr_int>(NOX_ERR_OUT_OF_MEM));
        *av = a;
    }
    *ac = 1;
    char text[512];
    // Falls back to ps_'s text when the class or its name is missing; snprintf_zero bounds the
    // result to the 512-byte buffer.
    const char *cname = (c && c->name) ? c->name->name : ps_->name;
    snprintf_zero(text, sizeof(text), "object (%s)", cname);
    atom_setsym(*av, gensym(text));
    // Null reads as success to the value-protocol callers, which cast the result to an error code.
    return nullptr;
}

void *object_method_imp(void *x, void *sym, void *p1, void *p2, void *p3, void *p4, void *p5,
                        void *p6, void *p7, void *p8)
{
    t_symbol *s = static_cast<t_symbol *>(sym);
    if (!s) {
        object_warn(nullptr, "trying to call NULL method");
        return nullptr;
    }
    const MethodSyms &ps = syms();
    void *tried = nullptr;  // the object box whose held object is being tried
    // Each pass resolves the current x; decorator targets and box-held objects replace x and loop
    // again.
    for (int hop = 0; hop < kDecoratorHops; hop++) {
        if (!has_messlist(x)) {
            object_warn(nullptr, "method %s called on invalid object", symname(s));
            return nullptr;
        }
        t_object *ob = static_cast<t_object *>(x);
        uint32_t tag = object_tag(ob);
        if (tag == kTagObex) {
            t_noxclass *c = class_of(ob);
            // class_mess returns null only for a real miss in an existing list, so only then are
            // attributes and decorators tried.
            t_messlist *m = class_mess(c, s);
            if (m) {
                // An entry with no function still counts as found; the call goes to method_false
                // and answers null.
                method fn = m->m_fun ? m->m_fun : reinterpret_cast<method>(method_false);
                return fn(ob, p1, p2, p3, p4, p5, p6, p7, p8);
            }
            {
                void *attr = nullptr;
                long get = 0;
                method am = object_attr_method(ob, s, &attr, &get);
                if (am) {
                    // Accessors receive the attribute right after the object, shifting the
                    // caller's words by one.
                    void *rv = am(ob, attr, p1, p2, p3, p4, p5, p6, p7, p8);
                    // Only setters notify attr_modified, after the call, passing the attribute.
                    if (!get)
                        object_notify(ob, ps.attr_modified, attr);
                    return rv;
                }
            }
            // A class decorator maps (object, selector) to the object that should answer; a null
            // target ends the call with null, any other target is tried on the next pass.
            t_messlist *dec = class_fastmess(c, ps.decorator);
            if (dec && dec->m_fun) {
                void *target = dec->m_fun(ob, s);
                if (!target)
                    return nullptr;
                x = target;
                continue;
            }
            // Last resort for getvalueof when no entry, attribute or decorator answers: p1 is the
            // count pointer and p2 the atoms pointer, as object_getvalueof passes them.
            if (s == ps.getvalueof && p1 && p2)
                return default_getvalueof(c, static_cast<long *>(p1), static_cast<t_atom **>(p2));
            return nullptr;
        }
        if (tag == kTagQvr && qvr_present()) {
            auto fn = g_qvr[QVR_METHOD].load(std::memory_order_relaxed);
            return fn(ob, s, p1, p2, p3, p4, p5, p6, p7, p8);
        }
        // Legacy objects: free is handled by freeobject and answers null.
        if (s == ps.free_) {
            freeobject(ob);
            return nullptr;
        }
        // zgetfn is reached only for objects with the magic word, since it reports a bug for any
        // other.
        if (ob->o_magic == OB_MAGIC) {
            method fn = zgetfn(ob, s);
            if (fn)
                return fn(ob, p1, p2, p3, p4, p5, p6, p7, p8);
        }
        // Object boxes forward to the object they hold; a box that holds itself, or the object
        // just tried, ends the call with null.
        void *held = box_held_object(ob);
        if (!held || held == ob || held == tried)
            return nullptr;
        tried = held;
        x = held;
    }
    object_error(nullptr, "method %s: decorator chain too long", symname(s));
    return nullptr;
}

t_noxerr object_method_typed(void *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    // A negative count, or a positive count with null atoms, is treated as no arguments.
    if (ac < 0 || (ac > 0 && !av))
        ac = 0;
    if (!s) {
        // With no selector, the atoms supply it: a leading symbol atom is consumed as the
        // selector; any other first atom keeps all atoms and the selector becomes list. Example:
        // [foo 1 2] calls foo with [1 2]; [3 4] calls list with [3 4].
        if (ac <= 0)
            return NOX_ERR_GENERIC;
        if (av[0].type == atomtype_sym) {
            s = av[0].value.w_sym;
            av++;
            ac--;
        } else {
            s = syms().list;
        }
    }
    if (!has_messlist(x)) {
        object_warn(nullptr, "method %s called on invalid object", symname(s));
        return NOX_ERR_GENERIC;
    }
    // The entry is found by selector; object_method_typedfun then decides how to call it from its
    // first type code.
    t_messlist *mp = typedmess_lookup(static_cast<t_object *>(x), s, 0);
    return object_method_typedfun(x, mp, s, ac, av, rv);
}

t_noxerr object_method_typedfun(void *x, t_messlist *mp, t_symbol *s, long ac, t_atom *av,
                                t_atom *rv)
{
    // The result atom is reset before any check, so on failure the caller reads an empty atom.
    if (rv) {
        rv->type = atomtype_none;
        rv->value.w_long = 0;
    }
    if (!mp || !mp->m_fun)
        return NOX_ERR_GENERIC;
    unsigned char code = static_cast<unsigned char>(mp->m_type[0]);
    // Gimme and typed-range codes get (x, s, ac, av) directly, and the method's return value is
    // ignored.
    if (code == atomtype_gimme || (code >= NOX_ARGCODE_TYPED_FIRST && code <= NOX_ARGCODE_TYPED_LAST)) {
        mp->m_fun(x, s, ac, av);
        return NOX_ERR_NONE;
    }
    // Private methods cannot be called this way.
    if (code == atomtype_private)
        return NOX_ERR_GENERIC;
    // Gimme-with-result needs a result atom; the method's return word becomes the error code.
    if (code == atomtype_gimmeback) {
        if (!rv)
            return NOX_ERR_GENERIC;
        return static_cast<t_noxerr>(reinterpret_cast<t_ptr_int>(mp->m_fun(x, s, ac, av, rv)));
    }
    // Any other first type code is handed to typedmess_fun.
    typedmess_fun(static_cast<t_object *>(x), mp, s, ac, av);
    return NOX_ERR_NONE;
}

method object_method_direct_getmethod(t_object *x, t_symbol *sym)
{
    // Every failure here answers nullfn, not null or method_false.
    method none = reinterpret_cast<method>(nullfn);
    if (!sym) {
        object_warn(nullptr, "trying to call NULL method");
        return none;
    }
    if (!has_messlist(x)) {
        object_warn(nullptr, "method %s called on invalid object", symname(sym));
        return none;
    }
    // Objects without the kernel tag are looked up with egetfn.
    if (object_tag(x) != kTagObex)
        return egetfn(x, sym);
    t_noxclass *c = class_of(x);
    t_messlist *m = class_mess(c, sym);
    if (m && m->m_fun)
        return m->m_fun;
    {
        void *attr = nullptr;
        long get = 0;
        // Attribute accessors are refused with a warning: a direct call would not supply the
        // attribute argument that object_method_imp passes them.
        if (object_attr_method(x, sym, &attr, &get)) {
            object_warn(nullptr, "not allowed to get attr method %s with object_method_get",
                        symname(sym));
            return none;
        }
    }
    // A decorated object answers with its target's function; the caller must call it on that
    // target, which object_method_direct_getobject returns.
    t_messlist *dec = class_fastmess(c, syms().decorator);
    if (dec && dec->m_fun) {
        t_object *target = static_cast<t_object *>(dec->m_fun(x, sym));
        if (!target)
            return none;
        return egetfn(target, sym);
    }
    // The default getvalueof answer exists only in object_method_imp, so here getvalueof only
    // warns.
    if (sym == syms().getvalueof)
        object_warn(nullptr, "not allowed to get getvalueof method %s with object_method_get",
                    symname(sym));
    return none;
}

void *object_method_direct_getobject(t_object *x, t_symbol *sym)
{
    // Answers x itself unless x is a kernel object whose class has a decorator and neither an
    // attribute nor a class entry answers sym; then the decorator's target, which may be null.
    if (!has_messlist(x) || object_tag(x) != kTagObex)
        return x;
    t_noxclass *c = class_of(x);
    t_messlist *dec = class_fastmess(c, syms().decorator);
    if (!dec || !dec->m_fun)
        return x;
    {
        void *attr = nullptr;
        long get = 0;
        if (object_attr_method(x, sym, &attr, &get))
            return x;
    }
    if (class_fastmess(c, sym))
        return x;
    return dec->m_fun(x, sym);
}

// ---- calls along an inheritance chain ---------------------------------------------------------

t_noxerr object_class_stack_set(t_object *x, t_noxclass *c)
{
    if (!x)
        return NOX_ERR_INVALID_PTR;
    // A null class erases the entry, so restoring a null previous class leaves no entry behind.
    if (c)
        t_class_stack[x] = c;
    else
        t_class_stack.erase(x);
    return NOX_ERR_NONE;
}

t_noxclass *object_class_stack_get(t_object *x)
{
    // Keyed by object address in a thread-local map, so each thread sees only its own entries.
    auto it = t_class_stack.find(x);
    return it == t_class_stack.end() ? nullptr : it->second;
}

static method method_object_fn(t_noxclass *c, t_symbol *s)
{
    // Looks only in the class's method-object table through class_getmethod_object, not in the
    // linear list or in per-object methods.
    t_object *mo = c ? class_getmethod_object(c, s) : nullptr;
    return mo ? reinterpret_cast<t_method_object *>(mo)->messlist.m_fun : nullptr;
}

NOX_READS_SPARE_VARARGS void *object_this_method(void *x, t_symbol *s, ...)
{
    void *p[8];
    va_list ap;
    va_start(ap, s);
    read_words(ap, p);
    va_end(ap);
    return object_this_method_imp(x, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void *object_this_method_imp(void *x, t_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5,
                             void *p6, void *p7, void *p8)
{
    if (!has_messlist(x))
        return nullptr;
    t_object *ob = static_cast<t_object *>(x);
    // During a super call the stack names the class now running, so a "this" call resolves in that
    // class rather than the object's own.
    t_noxclass *c = object_class_stack_get(ob);
    if (!c)
        c = class_of(ob);
    method fn = method_object_fn(c, s);
    if (!fn) {
        object_error(ob, "object_this_method: no method for %s", symname(s));
        return nullptr;
    }
    return fn(ob, p1, p2, p3, p4, p5, p6, p7, p8);
}

NOX_READS_SPARE_VARARGS void *object_super_method(void *x, t_symbol *s, ...)
{
    void *p[8];
    va_list ap;
    va_start(ap, s);
    read_words(ap, p);
    va_end(ap);
    return object_super_method_imp(x, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

void *object_super_method_imp(void *x, t_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5,
                              void *p6, void *p7, void *p8)
{
    if (!has_messlist(x))
        return nullptr;
    t_object *ob = static_cast<t_object *>(x);
    // Starts from the class already running on this thread, else the object's class, and takes the
    // method from its superclass. Example: C derives from B derives from A; a super call in C's
    // method runs B's, and a super call inside that runs A's, because the stack then holds B.
    t_noxclass *prev = object_class_stack_get(ob);
    t_noxclass *from = prev ? prev : class_of(ob);
    t_noxclass *super = from ? from->superclass : nullptr;
    method fn = method_object_fn(super, s);
    if (!fn) {
        object_error(ob, "object_super_method: no super class or method for %s", symname(s));
        return nullptr;
    }
    // Set before the call and restored after, even to null, so nested super calls climb one level
    // each and the stack returns to its earlier state.
    object_class_stack_set(ob, super);
    void *rv = fn(ob, p1, p2, p3, p4, p5, p6, p7, p8);
    object_class_stack_set(ob, prev);
    return rv;
}

// ---- per-object methods ---------------------------------------------------------------------

static t_hashtab *object_methods_table(t_object *x, bool make)
{
    t_object *table = nullptr;
    // An existing table in the obex is returned as is, whatever make says.
    if (object_obex_lookup(x, syms().methods, &table) == 0 && table)
        return reinterpret_cast<t_hashtab *>(table);
    if (!make)
        return nullptr;
    t_hashtab *t = hashtab_new(13);
    if (!t)
        return nullptr;
    // If the obex refuses the new table, it is freed and null returned.
    if (object_obex_store(x, syms().methods, reinterpret_cast<t_object *>(t)) != 0) {
        object_free(t);
        return nullptr;
    }
    return t;
}

t_noxerr object_addmethod(t_object *x, method fn, const char *selector, ...)
{
    if (!has_messlist(x) || !selector)
        return NOX_ERR_INVALID_PTR;
    t_messlist entry;
    // Zeroed first so unused type slots hold 0, which ends the type list.
    std::memset(&entry, 0, sizeof(entry));
    entry.m_sym = gensym(selector);
    entry.m_fun = fn;
    va_list ap;
    va_start(ap, selector);
    // Reads type codes as ints until a 0, or at most NOX_MESSLIST_MAXARGS of them.
    for (int i = 0; i < NOX_MESSLIST_MAXARGS; i++) {
        int code = va_arg(ap, int);
        if (!code)
            break;
        entry.m_type[i] = static_cast<char>(code);
    }
    va_end(ap);
    t_method_object *mo = method_object_new_messlist(&entry);
    if (!mo)
        return NOX_ERR_OUT_OF_MEM;
    t_object *sticky = nullptr;
    // Attributes stored under "sticky_method" in the obex are applied to the new method object
    // before it is stored.
    if (object_obex_lookup(x, syms().sticky_method, &sticky) == 0 &&
        sticky)
        object_attrhash_apply(reinterpret_cast<t_object *>(mo), reinterpret_cast<t_hashtab *>(sticky));
    // Makes sure the table exists before object_sticky is given the "methods" key, the selector
    // and the method object.
    if (!object_methods_table(x, true)) {
        object_free(mo);
        return NOX_ERR_OUT_OF_MEM;
    }
    return object_sticky(x, syms().methods, entry.m_sym, reinterpret_cast<t_object *>(mo));
}

t_noxerr object_addmethod_object(t_object *x, t_object *mo)
{
    if (!has_messlist(x) || !has_messlist(mo))
        return NOX_ERR_INVALID_PTR;
    // The key comes from the method object's own getname method; a null name fails.
    t_symbol *name = static_cast<t_symbol *>(object_method(mo, syms().getname));
    if (!name)
        return NOX_ERR_INVALID_PTR;
    t_hashtab *t = object_methods_table(x, true);
    if (!t)
        return NOX_ERR_GENERIC;
    return hashtab_store(t, name, mo);
}

t_noxerr object_deletemethod(t_object *x, t_symbol *s)
{
    if (!has_messlist(x))
        return NOX_ERR_INVALID_PTR;
    // Never creates the table; an object with no per-object methods answers the generic error.
    t_hashtab *t = object_methods_table(x, false);
    if (!t)
        return NOX_ERR_GENERIC;
    return hashtab_delete(t, s);
}

t_noxerr object_chuckmethod(t_object *x, t_symbol *s)
{
    if (!has_messlist(x))
        return NOX_ERR_INVALID_PTR;
    // Same table rules as object_deletemethod; only the hashtab removal call differs.
    t_hashtab *t = object_methods_table(x, false);
    if (!t)
        return NOX_ERR_GENERIC;
    return hashtab_chuckkey(t, s);
}

// ---- value protocol -------------------------------------------------------------------------

static t_noxerr as_err(void *rv)
{
    // Method results are word-size; the value protocol reads them as error codes, so null means
    // success.
    return static_cast<t_noxerr>(reinterpret_cast<t_ptr_int>(rv));
}

t_noxerr object_getvalueof(void *x, long *ac, t_atom **av)
{
    if (!ac || !av)
        return NOX_ERR_INVALID_PTR;
    return as_err(object_method(x, syms().getvalueof, ac, av));
}

t_noxerr object_setvalueof(void *x, long ac, t_atom *av)
{
    // A zero count is rejected, so setvalueof always gets at least one atom; the count travels as
    // a word.
    if (!ac || !av)
        return NOX_ERR_INVALID_PTR;
    t_noxerr rv = as_err(object_method(x, syms().setvalueof, reinterpret_cast<void *>(ac), av));
    // Notifies with the setvalueof selector after the call, whatever its result.
    object_notify(x, syms().setvalueof, nullptr);
    return rv;
}

static bool binds(void *x, t_symbol *s)
{
    // Only objects with the magic word whose class binds the selector count; for any other object
    // the plain selector is used.
    return has_messlist(x) && static_cast<t_object *>(x)->o_magic == OB_MAGIC &&
           zgetfn(static_cast<t_object *>(x), s) != nullptr;
}

t_noxerr object_getvalueof_ext(void *x, long *ac, t_atom **av, void *extra)
{
    if (!ac || !av)
        return NOX_ERR_INVALID_PTR;
    // Falls back to plain getvalueof, without extra, when the object does not bind the _ext
    // selector.
    if (binds(x, syms().getvalueof_ext))
        return as_err(object_method(x, syms().getvalueof_ext, ac, av, extra));
    return as_err(object_method(x, syms().getvalueof, ac, av));
}

t_noxerr object_setvalueof_ext(void *x, long ac, t_atom *av, void *extra)
{
    if (!ac || !av)
        return NOX_ERR_INVALID_PTR;
    t_noxerr rv;
    if (binds(x, syms().setvalueof_ext))
        rv = as_err(object_method(x, syms().setvalueof_ext, reinterpret_cast<void *>(ac), av, extra));
    else
        rv = as_err(object_method(x, syms().setvalueof, reinterpret_cast<void *>(ac), av));
    // Both branches notify setvalueof, never setvalueof_ext.
    object_notify(x, syms().setvalueof, nullptr);
    return rv;
}

// ---- box and dump outlet ----------------------------------------------------------------------

t_noxerr object_sendbox(t_object *x, t_symbol *s, long ac, t_atom *av)
{
    if (!has_messlist(x))
        return NOX_ERR_GENERIC;
    t_object *box = nullptr;
    object_obex_lookup(x, syms().poundB, &box);
    // Forwards only when the first atom is a symbol other than null or ps_: it becomes the
    // selector sent to the box stored under "#B", and the remaining atoms its arguments.
    if (ac > 0 && av && box && av[0].type == atomtype_sym && av[0].value.w_sym &&
        av[0].value.w_sym != ps_)
        return object_method_typed(box, av[0].value.w_sym, ac - 1, av + 1, nullptr);
    return NOX_ERR_GENERIC;
}

void *object_obex_dumpout(void *x, t_symbol *s, long ac, t_atom *av)
{
    t_object *outlet = nullptr;
    t_noxerr err = NOX_ERR_GENERIC;
    if (has_messlist(x))
        err = object_obex_lookup(static_cast<t_object *>(x), syms().dumpout, &outlet);
    // Without a dumpout outlet, answers the lookup error as a word (generic for an invalid x); a
    // successful lookup that finds no outlet answers 0.
    if (err || !outlet)
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(err));
    // outlet_anything takes a short count, so longer lists are cut. Example: 40000 atoms send only
    // the first 32767.
    if (ac > 32767)
        ac = 32767;
    return outlet_anything(outlet, s, static_cast<short>(ac), av);
}

// ---- posting a symbol from the main thread ----------------------------------------------------

static void *post_sym_now(void *x, t_symbol *s, short, t_atom *)
{
    object_post(static_cast<t_object *>(x), "%s", symname(s));
    return nullptr;
}

static void *error_sym_now(void *x, t_symbol *s, short, t_atom *)
{
    object_error(static_cast<t_object *>(x), "%s", symname(s));
    return nullptr;
}

void post_sym(void *x, t_symbol *s)
{
    // The symbol travels as the deferred call's selector with no atoms; post_sym_now then prints
    // it for x.
    defer_medium(x, reinterpret_cast<method>(post_sym_now), s, 0, nullptr);
}

void error_sym(void *x, t_symbol *s)
{
    // Same route as post_sym, ending in error_sym_now.
    defer_medium(x, reinterpret_cast<method>(error_sym_now), s, 0, nullptr);
}

}  // extern "C"
