// Typed message dispatch, the light method look-ups, the message evaluators, the format
// builders, the legacy object maker and a few legacy entry points.

#include "core/kernel/typedmess.h"

#include "core/shell/alerts.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/funcall.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/files/classload.h"
#include "core/formats/binbuf.h"
#include "core/kernel/attr.h"
#include "core/kernel/delivery_free.h"
#include "core/shell/post.h"


// Set only for calls that reach the legacy object maker. It is cleared before each such call and
// then holds what the constructor returned, so a message that makes nothing leaves it null.
void *g_nox_newest = nullptr;
// The one instance made by c_qnew and bound as the thing of the symbol `#N`. typedmess_fun
// compares the receiver against it to call constructors without an object pointer.
t_object *g_nox_qnewobj = nullptr;

namespace {

constexpr uint32_t kTagObex = 0x6f626578; // 'obex'
// Class flag bit tested in typedmess_lookup: when it is set, a selector that matches no method is
// never tried as an attribute name.
constexpr t_atom_long kClassFlagNoAttrMessages = 0x10000;

using nox_kernel_internal::symname;

// Selectors used by dispatch, by evaluation and by the table entry points, interned once rather
// than on every message.
struct DispatchSyms {
    t_symbol *anything, *usercanget, *usercanset, *int_, *float_, *list, *dollar, *gettabhandle, *getsize,
        *modified, *tabledata, *table;
};

// The function-local static is built on the first call only, and C++ makes that first
// initialisation thread-safe, so the gensym calls run once.
const DispatchSyms &syms()
{
    static const DispatchSyms s = {gensym("anything"),   gensym("usercanget"), gensym("usercanset"),
                                   gensym("int"),        gensym("float"),      gensym("list"),
                                   gensym("$"),          gensym("gettabhandle"), gensym("getsize"),
                                   gensym("modified"),   gensym("tabledata"),  gensym("table")};
    return s;
}

// Objects whose method-list tag reads as the kernel tag are looked up through their class. All
// other objects go through the linear scan in getml.
inline bool is_obex_object(const t_object *x)
{
    return static_cast<uint32_t>(NOX_MESSLIST_TAG(x->o_messlist)) == kTagObex;
}

// Meaningful only for objects that passed is_obex_object; every caller in this file checks that
// first.
inline t_noxclass *class_of(const t_object *x) { return NOX_MESSLIST_CLASS(x->o_messlist); }

// The entry for a selector in the object's method list: through the class's selector table
// for kernel objects, by a scan of the list for any other object.
t_messlist *find_entry(t_object *x, t_symbol *s)
{
    // A null selector finds nothing on either path, and getml would refuse it too.
    if (!s)
        return nullptr;
    if (is_obex_object(x))
        return class_fastmess(class_of(x), s);
    return getml(x, s);
}

// Shared by both evaluators when a message outgrows its working area; the rest of that message is
// then dropped, not sent.
void alert_overflow()
{
    ouchstring("Message stack overflow");
}

// The thread's own buffer for attostr.
thread_local std::unique_ptr<char[]> t_attostr_buf;

} // namespace

// ---- look-up and call ----

t_messlist *typedmess_lookup(t_object *x, t_symbol *s, long exact)
{
    // Resolution order: the selector's own entry, then an attribute of that name (kernel objects
    // only), then the class's `anything` entry. A nonzero exact skips the last step, unless an
    // attribute matched and refused access.
    if (!nox_object_isvalid(x)) {
        bug("typedmess: %s: corrupt object", symname(s));
        return nullptr;
    }
    if (!s) {
        bug("typedmess: null selector");
        return nullptr;
    }
    t_messlist *m = find_entry(x, s);
    if (m) {
        // A private entry found on a kernel object is swapped for the class's typed wrapper of
        // that selector when one exists. Without a wrapper, the private entry itself is returned,
        // and its conversion later fails with missing arguments.
        if (static_cast<unsigned char>(m->m_type[0]) == atomtype_private && is_obex_object(x)) {
            t_messlist *w = class_typedwrapper_get(class_of(x), s);
            if (w)
                return w;
        }
        return m;
    }

    // Set when an attribute of this name exists but refuses the get or set. The `anything` entry
    // is then tried even for an exact look-up.
    bool attr_refused = false;
    if (is_obex_object(x) && !(class_of(x)->flags & kClassFlagNoAttrMessages) ) {
        void *attr = nullptr;
        long get = 0;
        // The look-up reports through get whether the selector reads the attribute (nonzero) or
        // writes it. The attribute's answer to usercanget or usercanset then decides between the
        // two shared attribute entries.
        method accessor = object_attr_method(x, s, &attr, &get);
        if (accessor && attr) {
            t_symbol *ask = get ? syms().usercanget : syms().usercanset;
            if (object_method(attr, ask))
                return get ? &g_mess_attr_getdump : &g_mess_attr_set;
            attr_refused = true;
        }
    }

    if (exact && !attr_refused) {
        object_error(x, "doesn't understand \"%s\"", symname(s));
        return nullptr;
    }
    // The fallback for unknown selectors; a class without `anything` gets the error below.
    t_messlist *any = find_entry(x, syms().anything);
    if (any)
        return any;
    object_error(x, "doesn't understand \"%s\"", symname(s));
    return nullptr;
}

// Walks argv against the entry's type codes. Example: codes {long, deffloat, end} with argv {2.0}
// give out = {2, 0.0}, count 2 and OK. With argv {2, 3, 4}, the third atom meets the end code, so
// the result is EXTRAARGS with count 2.
long typedmess_checkandconverttypes(t_messlist *entry, long argc, const t_atom *argv, long *count, t_atom *out)
{
    long n = 0;
    // *count is updated after every converted atom, so a caller sees how far conversion got even
    // when a later atom fails.
    if (count)
        *count = 0;
    if (!entry || !out)
        return TYPEDMESS_BADARGS;
    // A negative count or a null argv is treated as no arguments at all.
    if (argc < 0 || !argv)
        argc = 0;
    const unsigned char *types = reinterpret_cast<const unsigned char *>(entry->m_type);
    long result = TYPEDMESS_OK;
    long i = 0;
    for (; i < argc; i++) {
        // Only the first seven declared codes are read. Any argument past the seventh is checked
        // against the code 0.
        unsigned char t = i < TYPEDMESS_MAXARGS - 1 ? types[i] : 0;
        const t_atom *a = argv + i;
        if (t == atomtype_none) {
            result = TYPEDMESS_EXTRAARGS;
            break;
        }
        t_atom *o = out + n;
        switch (t) {
        case atomtype_long:
        // A numeric slot accepts a long, a float narrowed with nox_double_to_long, or a symbol
        // starting with '#', which becomes 0. Any other atom fails the whole call.
        case atomtype_deflong:
            if (a->type == atomtype_long)
                atom_setlong(o, a->value.w_long);
            else if (a->type == atomtype_float)
                atom_setlong(o, nox_double_to_long(a->value.w_float));
            else if (a->type == atomtype_sym && a->value.w_sym && a->value.w_sym->name &&
                     a->value.w_sym->name[0] == '#')
                atom_setlong(o, 0);
            else
                return TYPEDMESS_BADARGS;
            break;
        case atomtype_float:
        case atomtype_deffloat:
            if (a->type == atomtype_long)
                atom_setfloat(o, static_cast<double>(a->value.w_long));
            else if (a->type == atomtype_float)
                atom_setfloat(o, a->value.w_float);
            else if (a->type == atomtype_sym && a->value.w_sym && a->value.w_sym->name &&
                     a->value.w_sym->name[0] == '#')
                atom_setfloat(o, 0.0);
            else
                return TYPEDMESS_BADARGS;
            break;
        case atomtype_sym:
        case atomtype_defsym:
            if (a->type == atomtype_sym && a->value.w_sym)
                atom_setsym(o, a->value.w_sym);
            else
                return TYPEDMESS_BADARGS;
            break;
        // An object slot accepts an object atom or a symbol whose thing is bound. That thing must
        // carry OB_MAGIC, or the call is refused as a garbage object.
        case atomtype_obj:
            if (a->type == atomtype_obj) {
                atom_setobj(o, a->value.w_obj);
            } else if (a->type == atomtype_sym && a->value.w_sym) {
                t_object *thing = a->value.w_sym->thing;
                if (!thing) {
                    error("%s: no such object", symname(a->value.w_sym));
                    return TYPEDMESS_BADARGS;
                }
                if (thing->o_magic != OB_MAGIC) {
                    bug("%s: garbage object", symname(a->value.w_sym));
                    return TYPEDMESS_BADARGS;
                }
                atom_setobj(o, thing);
            } else {
                return TYPEDMESS_BADARGS;
            }
            break;
        default:
            bug("unknown message argument type");
            return TYPEDMESS_BADARGS;
        }
        // out is only written at out + n, and n stays at most seven, within the TYPEDMESS_MAXARGS
        // atoms the caller provides.
        n++;
        if (count)
            *count = n;
    }
    // On extra arguments, the converted prefix stays in out and *count, so typedmess_fun can still
    // call the method with it.
    if (result == TYPEDMESS_EXTRAARGS)
        return result;

    // Declared types left over: defaults are filled in, anything else is missing. A private
    // method (code 9) is never callable by message, so a call with no atoms is refused too.
    for (; i < TYPEDMESS_MAXARGS - 1 && types[i] != atomtype_none; i++) {
        t_atom *o = out + n;
        switch (types[i]) {
        case atomtype_deflong:
            atom_setlong(o, 0);
            break;
        case atomtype_deffloat:
            atom_setfloat(o, 0.0);
            break;
        case atomtype_defsym:
            atom_setsym(o, ps_);
            break;
        case atomtype_long:
        case atomtype_float:
        case atomtype_sym:
        case atomtype_obj:
        case atomtype_private:
            return TYPEDMESS_MISSINGARGS;
        default:
            bug("unknown message argument type");
            return TYPEDMESS_BADARGS;
        }
        n++;
        if (count)
            *count = n;
    }
    return result;
}

// Two calling conventions. A gimme entry receives the raw atoms unconverted. Other entries receive
// the converted atoms through funcall or ob_funcall. For the legacy maker, the object pointer is
// left out and the result is recorded in g_nox_newest.
void *typedmess_fun(t_object *x, t_messlist *entry, t_symbol *s, long argc, const t_atom *argv)
{
    if (!entry || !entry->m_fun)
        return nullptr;
    if (argc < 0 || !argv)
        argc = 0;
    bool qnew = x && x == g_nox_qnewobj;
    if (qnew)
        g_nox_newest = nullptr;
    if (static_cast<unsigned char>(entry->m_type[0]) == atomtype_gimme) {
        if (qnew) {
            using F = void *(*)(t_symbol *, long, const t_atom *);
            g_nox_newest = reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(entry->m_fun))(s, argc, argv);
            return g_nox_newest;
        }
        using G = void *(*)(t_object *, t_symbol *, long, const t_atom *);
        return reinterpret_cast<G>(reinterpret_cast<void (*)(void)>(entry->m_fun))(x, s, argc, argv);
    }
    // Sized to TYPEDMESS_MAXARGS, the room typedmess_checkandconverttypes requires for its output.
    t_atom conv[TYPEDMESS_MAXARGS];
    long count = 0;
    switch (typedmess_checkandconverttypes(entry, argc, argv, &count, conv)) {
    case TYPEDMESS_MISSINGARGS:
        object_error(x, "missing arguments for message \"%s\"", symname(s));
        return nullptr;
    // Extra arguments only warn, and the method still runs with the converted prefix. The class
    // name is asked for only when x is a valid object.
    case TYPEDMESS_EXTRAARGS: {
        t_symbol *cn = nox_object_isvalid(x) ? object_classname(x) : nullptr;
        warn("%s: extra arguments for message \"%s\"", cn ? symname(cn) : "(null)", symname(s));
        break;
    }
    case TYPEDMESS_BADARGS:
        object_error(x, "bad arguments for message \"%s\"", symname(s));
        return nullptr;
    default:
        break;
    }
    if (qnew) {
        // funcall passes no object, so a maker's constructor sees only the selector and the typed
        // values.
        g_nox_newest = funcall(entry->m_fun, s, count, conv);
        return g_nox_newest;
    }
    return ob_funcall(entry->m_fun, x, s, count, conv);
}

void *typedmess(t_object *x, t_symbol *s, long argc, const t_atom *argv)
{
    // A message to the legacy object maker that makes nothing must not leave the previous
    // object looking like the newest.
    if (x && x == g_nox_qnewobj)
        g_nox_newest = nullptr;
    // A non-exact look-up, so an unknown selector falls back to the class's `anything` method.
    t_messlist *m = typedmess_lookup(x, s, 0);
    if (!m)
        return nullptr;
    // A message counts as a delivery: an object reached this way whose output deletes its own box
    // keeps its memory until its method has returned (core/kernel/delivery_free.h).
    outlet_hold_begin();
    void *answer = typedmess_fun(x, m, s, argc, argv);
    outlet_hold_end();
    return answer;
}

// ---- light look-ups ----

void *nullfn(void *, ...) { return nullptr; }

// Linear scan up to the entry whose selector is null. The first match wins, so an earlier
// duplicate shadows a later one.
t_messlist *getml(t_object *x, t_symbol *s)
{
    if (!x || !x->o_messlist || !s)
        return nullptr;
    for (t_messlist *m = x->o_messlist; m->m_sym; m++)
        if (m->m_sym == s)
            return m;
    return nullptr;
}

// The quiet look-up: an unknown selector is not reported. Its result is never null; nullfn stands
// for a missing method, so callers may call the result directly.
method egetfn(t_object *x, t_symbol *s)
{
    if (!nox_object_isvalid(x)) {
        bug("egetfn (%s): corrupt object", symname(s));
        return reinterpret_cast<method>(nullfn);
    }
    t_messlist *m = find_entry(x, s);
    return (m && m->m_fun) ? m->m_fun : reinterpret_cast<method>(nullfn);
}

// Like egetfn, but an unknown selector is reported as not understood before nullfn is returned.
method getfn(t_object *x, t_symbol *s)
{
    if (!nox_object_isvalid(x)) {
        bug("getfn (%s): corrupt object", symname(s));
        return reinterpret_cast<method>(nullfn);
    }
    t_messlist *m = find_entry(x, s);
    if (m && m->m_fun)
        return m->m_fun;
    object_error(x, "doesn't understand \"%s\"", symname(s));
    return reinterpret_cast<method>(nullfn);
}

// True only for a symbol of '#' followed by a digit, such as "#1". "#" alone or "#x" gives 0,
// because the character after '#' is not a digit.
long ispound(const t_atom *a)
{
    if (!a || a->type != atomtype_sym || !a->value.w_sym || !a->value.w_sym->name)
        return 0;
    const char *t = a->value.w_sym->name;
    return t[0] == '#' && t[1] >= '0' && t[1] <= '9';
}

// ---- format building ----

static long build_vatoms(t_atom *atoms, const char *fmt, va_list ap)
{
    // One variadic argument is read per recognised letter, and other letters are skipped without
    // reading one. Building stops at VFUN_MAXATOMS atoms, and a null format yields none.
    long n = 0;
    for (const char *f = fmt ? fmt : ""; *f && n < VFUN_MAXATOMS; f++) {
        switch (*f) {
        case 'l':
            atom_setlong(atoms + n++, va_arg(ap, int));
            break;
        case 'f':
            // The promoted double is narrowed to float precision and widened back, so 0.1 arrives
            // as the float nearest 0.1.
            atom_setfloat(atoms + n++, static_cast<double>(static_cast<float>(va_arg(ap, double))));
            break;
        case 's':
            atom_setsym(atoms + n++, va_arg(ap, t_symbol *));
            break;
        case 'o':
            atom_setobj(atoms + n++, va_arg(ap, void *));
            break;
        default:
            break;
        }
    }
    return n;
}

// fn is called as fn(x, s, n, atoms) whatever its declared type. The atoms live on this stack only
// for the duration of the call.
void *vfun(t_object *x, method fn, t_symbol *s, const char *fmt, ...)
{
    if (!fn)
        return nullptr;
    t_atom atoms[VFUN_MAXATOMS];
    va_list ap;
    va_start(ap, fmt);
    long n = build_vatoms(atoms, fmt, ap);
    va_end(ap);
    using F = void *(*)(t_object *, t_symbol *, long, t_atom *);
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(fn))(x, s, n, atoms);
}

void *binbuf_valistinsert(void *b, const char *fmt, va_list args)
{
    t_atom atoms[VFUN_MAXATOMS];
    va_list ap;
    // The copy leaves the caller's va_list untouched, so the caller may still use and end it.
    va_copy(ap, args);
    long n = build_vatoms(atoms, fmt, ap);
    va_end(ap);
    return binbuf_insert(static_cast<t_binbuf *>(b), nullptr, n, atoms);
}

void *binbuf_vinsert(void *b, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    void *r = binbuf_valistinsert(b, fmt, ap);
    va_end(ap);
    return r;
}

// ---- message evaluation ----

namespace {

// The receiver named by one atom, or null after reporting why there is none.
t_object *resolve_receiver(const t_atom *a, long argc, const t_atom *argv)
{
    // Three ways to name a receiver: a symbol's bound thing, $n taking the symbol argv[n]
    // (1-based, n up to argc), or a dollar-symbol expanded by getdollsym. Each failure is reported
    // and yields null.
    switch (a->type) {
    case atomtype_sym: {
        t_object *thing = a->value.w_sym ? a->value.w_sym->thing : nullptr;
        if (!thing)
            error("%s: no such object", symname(a->value.w_sym));
        return thing;
    }
    case atomtype_dollar: {
        t_atom_long n = a->value.w_long;
        if (n < 1 || n > argc || !argv) {
            error("%s: argument out of range", atom_string(a));
            return nullptr;
        }
        const t_atom *arg = argv + n;
        if (arg->type != atomtype_sym || !arg->value.w_sym) {
            error("%s: not a symbol", atom_string(arg));
            return nullptr;
        }
        if (!arg->value.w_sym->thing)
            error("%s: no such object", symname(arg->value.w_sym));
        return arg->value.w_sym->thing;
    }
    case atomtype_dollsym: {
        t_symbol *s = getdollsym(a->value.w_sym, argc, const_cast<t_atom *>(argv));
        if (!s) {
            error("%s: argument out of range", atom_string(a));
            return nullptr;
        }
        if (!s->thing)
            error("%s: no such object", symname(s));
        return s->thing;
    }
    default:
        error("%s: not a symbol", atom_string(a));
        return nullptr;
    }
}

// The text "$" plus the number, so an out-of-range $5 is passed on as the symbol "$5".
t_symbol *dollar_symbol(t_atom_long n)
{
    char buf[32];
    snprintf(buf, sizeof buf, "$%lld", static_cast<long long>(n));
    return gensym(buf);
}

// Sends the message held in msg[0..n) to the receiver; false when it is not well formed.
bool send_message(t_object *receiver, t_atom *msg, long n, void **result)
{
    // An empty message sends nothing and counts as well formed; *result keeps its previous value.
    if (n <= 0)
        return true;
    switch (msg[0].type) {
    // A leading number sends the whole message: [3] as "int" with one atom, [3 4] as "list" with
    // both. A leading symbol becomes the selector, so [set 3] sends "set" with [3].
    case atomtype_long:
        *result = typedmess(receiver, n == 1 ? syms().int_ : syms().list, n, msg);
        return true;
    case atomtype_float:
        *result = typedmess(receiver, n == 1 ? syms().float_ : syms().list, n, msg);
        return true;
    case atomtype_sym:
        *result = typedmess(receiver, msg[0].value.w_sym, n - 1, msg + 1);
        return true;
    default:
        error("badly formed message");
        return false;
    }
}

// A message ends at a comma, at a semicolon, or at the end code.
inline bool is_separator(short type)
{
    return type == atomtype_comma || type == atomtype_semicolon || type == atomtype_none;
}

} // namespace

// A comma starts another message to the same receiver, and a semicolon clears it so the next atom
// names a new one. Example: `foo bar 1 , baz ; qux 2` sends "bar 1" and "baz" to foo's thing, then
// "int 2" to qux's thing. Returns the last message's result.
void *aeval(long count, const t_atom *atoms, long argc, const t_atom *argv, t_object *receiver)
{
    if (count <= 0 || !atoms)
        return nullptr;
    if (argc < 0 || !argv)
        argc = 0;
    t_atom local[AEVAL_STACK_ATOMS];
    // Room for count + 1 atoms. The stack array is offered to atom_dynamic_start, and the matching
    // atom_dynamic_end receives both pointers.
    long cap = count + 1;
    // The stack array is only written before it is read; the check cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    t_atom *work = atom_dynamic_start(local, AEVAL_STACK_ATOMS, cap);
#pragma GCC diagnostic pop
    if (!work) {
        error("aeval: out of memory");
        return nullptr;
    }
    void *result = nullptr;
    long i = 0;
    // Evaluation stops at count atoms or at the first end code, whichever comes first.
    while (i < count && atoms[i].type != atomtype_none) {
        const t_atom *a = atoms + i;
        if (a->type == atomtype_comma) {
            i++;
            continue;
        }
        if (a->type == atomtype_semicolon) {
            receiver = nullptr;
            i++;
            continue;
        }
        // When the name resolves to nothing, the atoms up to the next separator are skipped, so
        // they are not taken as receiver names.
        if (!receiver) {
            receiver = resolve_receiver(a, argc, argv);
            i++;
            if (!receiver) {
                while (i < count && !is_separator(atoms[i].type))
                    i++;
            }
            continue;
        }
        // Collect one message up to the next separator, substituting arguments.
        long n = 0;
        bool bad = false;
        // Once a message is spoiled, its remaining atoms are still consumed up to the separator,
        // so the next message starts in the right place.
        for (; i < count && !is_separator(atoms[i].type); i++) {
            if (bad)
                continue;
            if (n >= cap) {
                alert_overflow();
                bad = true;
                continue;
            }
            const t_atom *m = atoms + i;
            t_atom *o = work + n;
            switch (m->type) {
            case atomtype_long:
            case atomtype_float:
                *o = *m;
                break;
            case atomtype_sym: {
                const char *t = m->value.w_sym ? m->value.w_sym->name : nullptr;
                // Only '#', then 'i' or 'f', then a digit 1 to 9 is replaced: "#i3" becomes long 0
                // and "#f1" float 0.0, while "#i0" stays a symbol.
                if (t && t[0] == '#' && (t[1] == 'i' || t[1] == 'f') && t[2] >= '1' && t[2] <= '9') {
                    if (t[1] == 'i')
                        atom_setlong(o, 0);
                    else
                        atom_setfloat(o, 0.0);
                } else {
                    *o = *m;
                }
                break;
            }
            case atomtype_dollar: {
                t_atom_long k = m->value.w_long;
                // $k takes argv[k]. When k is out of range, the error is posted, the symbol "$k"
                // takes its place and the message is still sent.
                if (k >= 1 && k <= argc) {
                    *o = argv[k];
                } else {
                    error("\"$\" variable out of range (%lld)", static_cast<long long>(k));
                    atom_setsym(o, dollar_symbol(k));
                }
                break;
            }
            case atomtype_dollsym: {
                t_symbol *s = getdollsym(m->value.w_sym, argc, const_cast<t_atom *>(argv));
                if (s) {
                    atom_setsym(o, s);
                } else {
                    error("\"$\" symbol variable out of range");
                    atom_setsym(o, m->value.w_sym ? m->value.w_sym : ps_);
                }
                break;
            }
            // Any other atom type, objects included, spoils the whole message: it is reported and
            // not sent.
            default:
                error("bad argument (%d)", static_cast<int>(m->type));
                bad = true;
                continue;
            }
            n++;
        }
        if (!bad)
            send_message(receiver, work, n, &result);
        // A semicolon right after a message clears the receiver here; a comma is left for the top
        // of the loop to skip.
        if (i < count && atoms[i].type == atomtype_semicolon) {
            receiver = nullptr;
            i++;
        }
    }
    atom_dynamic_end(local, work);
    return result;
}

namespace {

// Reader of the compact form: type bytes from `types`, 8-byte values from `values`.
struct CompactReader {
    const unsigned char *types;
    const char *values;
    // ti indexes the type bytes, and vi counts the values read so far; value k starts at values +
    // 8k.
    long ti = 0;
    long vi = 0;

    // Does not advance. Callers peek until they see the end code, so the type bytes must end with
    // one.
    short peek() const { return types[ti]; }
    // Only these types take an 8-byte slot in the value stream. Separators take none, which keeps
    // values aligned with their types.
    static bool has_value(short t)
    {
        return t == atomtype_long || t == atomtype_float || t == atomtype_sym || t == atomtype_obj ||
               t == atomtype_dollar || t == atomtype_dollsym;
    }
    // Reads the next atom (type and, when it has one, value) and advances.
    t_atom next()
    {
        t_atom a;
        a.type = types[ti++];
        // Types without a value carry a zero value rather than stack garbage.
        a.value.w_long = 0;
        if (has_value(a.type)) {
            // valueoffset is arbitrary, so the value may be unaligned; memcpy reads it without an
            // aligned load.
            std::memcpy(&a.value, values + vi * 8, 8);
            vi++;
        }
        return a;
    }
};

inline bool compact_separator(short t)
{
    return t == atomtype_comma || t == atomtype_semicolon || t == atomtype_none;
}

} // namespace

// The same walk as aeval over the compact stream, into a working area of limit atoms supplied by
// the caller. Unlike aeval, "#i"/"#f" symbols are passed unchanged, and there is no atom count:
// the end code alone stops the walk.
void *eval_internal(const char *text, long valueoffset, long argc, const t_atom *argv, t_object *receiver,
                    t_atom *workarea, long limit)
{
    // Nothing is evaluated without text, a working area and a positive limit.
    if (!text || valueoffset < 0 || !workarea || limit <= 0)
        return nullptr;
    if (argc < 0 || !argv)
        argc = 0;
    CompactReader rd{reinterpret_cast<const unsigned char *>(text), text + valueoffset};
    void *result = nullptr;
    while (rd.peek() != atomtype_none) {
        short t = rd.peek();
        if (t == atomtype_comma) {
            rd.next();
            continue;
        }
        if (t == atomtype_semicolon) {
            rd.next();
            receiver = nullptr;
            continue;
        }
        if (!receiver) {
            t_atom a = rd.next();
            receiver = resolve_receiver(&a, argc, argv);
            // An unresolved receiver skips its message up to the next separator.
            if (!receiver)
                while (!compact_separator(rd.peek()))
                    rd.next();
            continue;
        }
        long n = 0;
        bool bad = false;
        while (!compact_separator(rd.peek())) {
            t_atom m = rd.next();
            if (bad)
                continue;
            // A message longer than limit atoms is reported once, and none of it is sent. Example:
            // with the 4096-atom area of eval, a 5000-atom message is dropped whole.
            if (n >= limit) {
                alert_overflow();
                bad = true;
                continue;
            }
            t_atom *o = workarea + n;
            switch (m.type) {
            case atomtype_long:
            case atomtype_float:
            case atomtype_sym:
                *o = m;
                break;
            case atomtype_dollar: {
                t_atom_long k = m.value.w_long;
                if (k >= 1 && k <= argc) {
                    *o = argv[k];
                } else {
                    error("\"$\" variable out of range");
                    atom_setsym(o, dollar_symbol(k));
                }
                break;
            }
            case atomtype_dollsym: {
                t_symbol *s = getdollsym(m.value.w_sym, argc, const_cast<t_atom *>(argv));
                if (s) {
                    atom_setsym(o, s);
                } else {
                    error("\"$\" variable out of range");
                    atom_setsym(o, m.value.w_sym ? m.value.w_sym : ps_);
                }
                break;
            }
            default:
                error("%s: bad argument", attostr(m.type, &m.value));
                bad = true;
                continue;
            }
            n++;
        }
        if (!bad)
            send_message(receiver, workarea, n, &result);
        if (rd.peek() == atomtype_semicolon) {
            rd.next();
            receiver = nullptr;
        }
    }
    return result;
}

void *eval(const char *text, long valueoffset, long argc, const t_atom *argv, t_object *receiver)
{
    // The working area lives on the heap: evaluation can nest (a message that loads another
    // buffer), and 64 KB per level is too much for the stacks of worker threads.
    std::unique_ptr<t_atom[]> work(new (std::nothrow) t_atom[EVAL_WORKAREA_ATOMS]);
    if (!work) {
        error("eval: out of memory");
        return nullptr;
    }
    // The area's size doubles as the limit, so one message holds at most EVAL_WORKAREA_ATOMS
    // atoms.
    return eval_internal(text, valueoffset, argc, argv, receiver, work.get(), EVAL_WORKAREA_ATOMS);
}

// Returns the calling thread's buffer, allocated on first use and overwritten by that thread's
// next call. Types not listed print as "?".
const char *attostr(long type, const union word *value)
{
    // The end code gets a literal string without allocating the buffer.
    if (type == atomtype_none)
        return "(end)";
    if (!t_attostr_buf)
        t_attostr_buf.reset(new char[ATOM_STRING_BUFSIZE]);
    char *buf = t_attostr_buf.get();
    union word v;
    v.w_long = 0;
    // A null value reads as zero, so $ prints as "$0" and symbols print empty.
    if (value)
        v = *value;
    switch (type) {
    case atomtype_long:
        snprintf(buf, ATOM_STRING_BUFSIZE, "%lld", static_cast<long long>(v.w_long));
        break;
    case atomtype_sym:
        snprintf(buf, ATOM_STRING_BUFSIZE, "%s", v.w_sym ? symname(v.w_sym) : "");
        break;
    case atomtype_obj:
        snprintf(buf, ATOM_STRING_BUFSIZE, "%s", nox_object_classname_text(v.w_obj));
        break;
    case atomtype_semicolon:
        snprintf(buf, ATOM_STRING_BUFSIZE, ";");
        break;
    case atomtype_comma:
        snprintf(buf, ATOM_STRING_BUFSIZE, ",");
        break;
    case atomtype_dollar:
        snprintf(buf, ATOM_STRING_BUFSIZE, "$%lld", static_cast<long long>(v.w_long));
        break;
    case atomtype_dollsym:
        snprintf(buf, ATOM_STRING_BUFSIZE, "$%s", v.w_sym ? symname(v.w_sym) : "");
        break;
    default:
        snprintf(buf, ATOM_STRING_BUFSIZE, "?");
        break;
    }
    return buf;
}

// ---- legacy object maker ----
//
// The class `#N` binds the selectors of old patch files to constructors. Until the classes those
// selectors name provide their own, each constructor here makes the class named by its selector
// through the class loader, with the message's values as the creation arguments; `anything`
// does the same for any other selector.

namespace {

// Every constructor of the maker ends here: the selector's class is made through the class loader
// with the given creation arguments.
void *qnew_make(t_symbol *classname, long argc, t_atom *argv)
{
    return newload(classname, argc, argv);
}

void *qnew_anything(t_symbol *s, long argc, t_atom *argv) { return qnew_make(s, argc, argv); }

// The four declared long arguments become the four creation atoms of "vpatcher".
void *qnew_vpatcher(t_atom_long a, t_atom_long b, t_atom_long c, t_atom_long d)
{
    t_atom av[4];
    atom_setlong(av, a);
    atom_setlong(av + 1, b);
    atom_setlong(av + 2, c);
    atom_setlong(av + 3, d);
    return qnew_make(gensym("vpatcher"), 4, av);
}

void *qnew_vpreset(t_atom_long a)
{
    t_atom av;
    atom_setlong(&av, a);
    return qnew_make(gensym("vpreset"), 1, &av);
}

void *qnew_float(double f)
{
    t_atom av;
    atom_setfloat(&av, f);
    return qnew_make(gensym("float"), 1, &av);
}

// The argument is ignored, and "stripnote" is made with no creation arguments.
void *qnew_stripnote(void *) { return qnew_make(gensym("stripnote"), 0, nullptr); }

void *qnew_opened(t_symbol *a, t_symbol *b)
{
    t_atom av[2];
    atom_setsym(av, a);
    atom_setsym(av + 1, b);
    return qnew_make(gensym("opened"), 2, av);
}

// Non-null once c_qnew has finished building the class, and it makes later calls return at once.
t_noxclass *s_qnew_class = nullptr;

} // namespace

// Builds `#N` once, registers it in the "nobox" namespace and makes its single instance. That
// instance is bound as the thing of `#N`, so messages addressed to `#N` reach these constructors.
void c_qnew(void)
{
    if (s_qnew_class)
        return;
    t_noxclass *c = class_new("#N", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    if (!c) {
        error("c_qnew: cannot make the class #N");
        return;
    }
    // Each constructor is cast through a plain function pointer type to the generic method type.
    auto fn = [](auto f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); };
    class_addmethod(c, fn(qnew_anything), "anything", atomtype_gimme, 0);
    class_addmethod(c, fn(qnew_vpatcher), "vpatcher", atomtype_long, atomtype_long, atomtype_long, atomtype_long, 0);
    // A deflong argument lets "vpreset" with no number make a vpreset with 0.
    class_addmethod(c, fn(qnew_vpreset), "vpreset", atomtype_deflong, 0);
    // These selectors take the raw atoms, just like `anything`.
    for (const char *sel : {"picture", "comlet", "unpack", "swap", "fswap", "select", "sel", "vtable", "seq", "setclock"})
        class_addmethod(c, fn(qnew_anything), sel, atomtype_gimme, 0);
    class_addmethod(c, fn(qnew_float), "f", atomtype_deffloat, 0);
    class_addmethod(c, fn(qnew_float), "float", atomtype_deffloat, 0);
    class_addmethod(c, fn(qnew_stripnote), "stripnote", 0);
    class_addmethod(c, fn(qnew_opened), "opened", atomtype_defsym, atomtype_defsym, 0);
    class_register(gensym("nobox"), c);
    s_qnew_class = c;
    // If allocation fails, the class stays registered but `#N` has no thing, and c_qnew_bind then
    // returns -1.
    g_nox_qnewobj = static_cast<t_object *>(object_alloc(c));
    if (g_nox_qnewobj)
        gensym("#N")->thing = g_nox_qnewobj;
}

void *qnew_getclass(void) { return nullptr; }

// The selector's existing entry is found by an exact look-up, so a selector the maker lacks is
// reported and refused. The constructor is then added under the same name with the entry's own
// type codes.
t_noxerr c_qnew_bind(const char *selector, method constructor)
{
    if (!s_qnew_class || !nox_object_isvalid(g_nox_qnewobj) || !selector || !constructor)
        return -1;
    t_messlist *entry = typedmess_lookup(g_nox_qnewobj, gensym(selector), 1);
    if (!entry)
        return -1;
    // The entry's own codes, so the table keeps the argument types it was built with.
    int c[8] = {};
    // Copying stops at the first zero code, and the rest stay 0. Example: vpatcher's four long
    // codes fill c[0..3], and c[4..6] remain 0.
    for (int i = 0; i < 7 && entry->m_type[i]; i++)
        c[i] = static_cast<unsigned char>(entry->m_type[i]);
    return class_addmethod(s_qnew_class, constructor, selector, c[0], c[1], c[2], c[3], c[4], c[5], c[6], 0);
}

// The selector is ignored: the arguments always make a "table".
void *vtable_new(t_symbol *, long argc, const t_atom *argv)
{
    return qnew_make(syms().table, argc, const_cast<t_atom *>(argv));
}

// ---- legacy entry points ----

static t_object *tabledata_of(t_symbol *s)
{
    // The symbol's thing is returned only when it is a valid object whose class name is
    // "tabledata".
    if (!s || !nox_object_isvalid(s->thing))
        return nullptr;
    t_symbol *cn = object_classname(s->thing);
    return cn == syms().tabledata ? s->thing : nullptr;
}

// Returns -1 when the symbol names no tabledata. Otherwise it returns 0, after asking the object
// for its handle and size through hp and sp, whatever those methods do with them.
long table_get(t_symbol *s, char ***hp, long *sp)
{
    t_object *t = tabledata_of(s);
    if (!t)
        return -1;
    object_method(t, syms().gettabhandle, hp);
    object_method(t, syms().getsize, sp);
    return 0;
}

// -1 when the symbol names no tabledata; otherwise the object is notified as modified, and 0 is
// returned.
long table_dirty(t_symbol *s)
{
    t_object *t = tabledata_of(s);
    if (!t)
        return -1;
    object_notify(t, syms().modified, nullptr);
    return 0;
}

void *tabfromhandle(void *, ...) { return nullptr; }

// The head node's own thing is not part of the chain. A thing already present moves to the front
// without allocating. Otherwise, if the chain has reached limit, the last node is freed first.
// Example: limit 3 with A B C, inserting D gives D A B.
void symlist_insert(t_symlist *list, void *thing, long limit)
{
    if (!list)
        return;
    // A limit below 1 is raised to 1, so the chain keeps at least one item.
    if (limit < 1)
        limit = 1;
    // Already present: move its node to the front.
    t_symlist *prev = list;
    for (t_symlist *n = list->next; n; prev = n, n = n->next) {
        if (n->thing == thing) {
            prev->next = n->next;
            n->next = list->next;
            list->next = n;
            return;
        }
    }
    // Full: drop the last node.
    long count = 0;
    t_symlist *last = nullptr, *beforelast = list;
    for (t_symlist *n = list->next; n; n = n->next) {
        count++;
        if (n->next)
            beforelast = n;
        last = n;
    }
    // Only one node is dropped per insert before the new node goes in front.
    if (count >= limit && last) {
        beforelast->next = nullptr;
        sysmem_freeptr(last);
    }
    t_symlist *node = static_cast<t_symlist *>(sysmem_newptr(sizeof(t_symlist)));
    if (!node) {
        error("symlist_insert: out of memory");
        return;
    }
    node->thing = thing;
    node->next = list->next;
    list->next = node;
}

// Index 0 returns the head node's own thing, and index 1 the first item of the chain. An index
// past the end returns null.
void *symlist_get(t_symlist *list, long index)
{
    if (!list || index < 0)
        return nullptr;
    t_symlist *n = list;
    for (long i = 0; n && i < index; i++)
        n = n->next;
    return n ? n->thing : nullptr;
}
