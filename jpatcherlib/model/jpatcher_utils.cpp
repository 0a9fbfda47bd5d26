// Small patcher services: class tests, subpatchers of an object, a box's scripting name, the
// legacy "#N vpatcher" maker, pasting legacy patcher text, and defaults scoped by patcher.
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/formats/patcher_limits.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"

#include "core/files/fileops.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_messages.h"

using namespace nox_model;

namespace {

// The class names are symbols made once: the box tests run on every attribute and message lookup
// that misses on an object.
bool class_named(void *x, t_symbol *name) { return x && object_classname(x) == name; }

// The scoped defaults: key → (patcher, or kGlobal for the global value) → atoms.
void *const kGlobal = reinterpret_cast<void *>(-1);
// Every read or write of s_defaults takes this lock, including the lazy creation in
// patcher_initdefault.
std::mutex s_defaults_lock;
// This map is created on first use and never freed. It stays null until patcher_initdefault runs,
// so lookups and removals before any set return NOX_ERR_GENERIC. A null patcher is stored and
// found under kGlobal.
std::map<t_symbol *, std::map<void *, std::vector<t_atom>>> *s_defaults = nullptr;

// Patcher domain information: its class and the process-wide table of records by key.
std::mutex s_patcherdomain_lock;
// This class is created once under s_patcherdomain_lock. The hash table is created lazily by the
// first patcherdomain_info_new.
t_noxclass *s_patcherdomain_info_class = nullptr;
t_hashtab *s_patcherdomain_info_hash = nullptr;

// Creating this class by name yields no object. Records come only from patcherdomain_info_new,
// which calls object_alloc directly.
void *patcherdomain_info_alloc(t_symbol *, long, t_atom *) { return nullptr; }

} // namespace

// This can be called repeatedly and the class is registered only once. The lock makes concurrent
// first calls agree on a single class.
void patcherdomain_info_initclass(void)
{
    std::lock_guard<std::mutex> hold(s_patcherdomain_lock);
    if (s_patcherdomain_info_class)
        return;
    t_noxclass *c = class_new("patcherdomain_info", reinterpret_cast<method>(patcherdomain_info_alloc), nullptr,
                              sizeof(t_patcherdomain_info), nullptr, 0);
    class_register(_sym_nobox, c);
    s_patcherdomain_info_class = c;
}

// A null key is refused with an error. A null or _sym_nothing type name gives extension "noxpat"
// and file type 0. Any other name becomes the extension, and the table below sets the file type,
// which stays 0 for unlisted names.
t_patcherdomain_info *patcherdomain_info_new(t_symbol *key, t_symbol *type_name, void *data)
{
    if (!key) {
        error("patcherdomain_info_new: no key");
        return nullptr;
    }
    // This runs before the lock below is taken, because initclass takes the same non-recursive
    // mutex and would deadlock if called while it is held.
    patcherdomain_info_initclass();
    auto *x = static_cast<t_patcherdomain_info *>(object_alloc(s_patcherdomain_info_class));
    if (!x)
        return nullptr;
    x->pdi_data = data;
    x->pdi_key = key;
    x->pdi_filetype = 0;
    if (!type_name || type_name == _sym_nothing) {
        x->pdi_extension = gensym("noxpat");
    } else {
        // The type name is the domain's file extension too.
        x->pdi_extension = type_name;
        static const struct {
            const char *name;
            uint32_t type;
        } kTypes[] = {{"luxdsp", NOX_FOURCC('l', 'D', 'S', 'P')},
                      {"luxpix", NOX_FOURCC('l', 'P', 'I', 'X')},
                      {"luxmat", NOX_FOURCC('l', 'M', 'A', 'T')},
                      {"luxxpr", NOX_FOURCC('l', 'X', 'P', 'R')},
                      {"luxqvr", NOX_FOURCC('l', 'Q', 'V', 'R')}};
        // The loop does not break, but the names are distinct, so at most one entry matches.
        for (const auto &t : kTypes)
            if (type_name == gensym(t.name))
                x->pdi_filetype = t.type;
    }
    std::lock_guard<std::mutex> hold(s_patcherdomain_lock);
    if (!s_patcherdomain_info_hash)
        s_patcherdomain_info_hash = hashtab_new(0);
    // The table only indexes: a record replaced under its key stays valid for whoever holds it.
    if (s_patcherdomain_info_hash)
        hashtab_storeflags(s_patcherdomain_info_hash, key, &x->pdi_ob, HASHTAB_FLAG_KEEP);
    return x;
}

// The class-name symbol is built once. A null object gives 0.
long ispatcher(t_object *x)
{
    static t_symbol *const name = gensym("jpatcher");
    return class_named(x, name) ? 1 : 0;
}

long isbpatcher(t_object *x)
{
    static t_symbol *const name = gensym("bpatcher");
    return class_named(x, name) ? 1 : 0;
}

long isnewex(t_object *x)
{
    static t_symbol *const name = gensym("newobj");
    return class_named(x, name) ? 1 : 0;
}

// A box that understands the selector gives -1, not 1. The result is 0 when the box is not a
// newobj, there is no selector, the call fails, or the answer is zero. rv starts at 0, so a
// handler that writes nothing counts as "no".
long newex_knows(t_object *box, t_symbol *selector)
{
    if (!isnewex(box) || !selector)
        return 0;
    t_atom a, rv;
    atom_setsym(&a, selector);
    atom_setlong(&rv, 0);
    if (object_method_typed(box, gensym("understands"), 1, &a, &rv) != NOX_ERR_NONE)
        return 0;
    return atom_getlong(&rv) ? -1 : 0;
}

// The patcher argument is ignored; the name comes only from the box's varname.
t_noxerr patcher_boxname(t_object *, t_object *box, t_symbol **name)
{
    if (!box || !name)
        return NOX_ERR_GENERIC;
    *name = jbox_get_varname(reinterpret_cast<t_jbox *>(box));
    return NOX_ERR_NONE;
}

// This works as an iterator: start *index at 0 and call repeatedly until it returns null. The
// index advances whenever the method is called, even if that call returns null. The early returns
// leave it unchanged. A gimmeback method is called typed, and its answer counts only if it comes
// back as an object. Any other method is called directly with the index and arg.
t_object *object_subpatcher(t_object *o, long *index, void *arg)
{
    if (!o || !index)
        return nullptr;
    auto *m = reinterpret_cast<t_method_object *>(object_getmethod_object(o, gensym("subpatcher")));
    if (!m || !m->messlist.m_fun)
        return nullptr;
    t_object *answer = nullptr;
    if (static_cast<unsigned char>(m->messlist.m_type[0]) == atomtype_gimmeback) {
        t_atom a, rv;
        atom_setlong(&a, *index);
        atom_setobj(&rv, nullptr);
        if (object_method_typed(o, gensym("subpatcher"), 1, &a, &rv) == NOX_ERR_NONE &&
            atom_gettype(&rv) == atomtype_obj)
            answer = static_cast<t_object *>(atom_getobj(&rv));
    } else {
        answer = static_cast<t_object *>(m->messlist.m_fun(o, *index, arg));
    }
    (*index)++;
    return answer;
}

// A null fn, an unloaded window class, or an "iterate" that is method_false means nothing is
// visited.
void patcher_eachdo(method fn, void *arg)
{
    // The walk goes through the window class's "iterate" (owner, walk, window for every window
    // with an owner); a patcher shown in several windows is visited once.
    t_noxclass *c = fn ? class_getifloaded(_sym_nobox, gensym("jwind")) : nullptr;
    method iterate = c ? class_method(c, gensym("iterate")) : nullptr;
    if (!iterate || iterate == reinterpret_cast<method>(method_false))
        return;
    struct Walk {
        method fn;
        void *arg;
        std::set<t_object *> seen;
    } walk{fn, arg, {}};
    // The lambda captures nothing, so the unary + turns it into a plain function pointer that can
    // pass through iterate. All state travels in Walk.
    auto visit = +[](t_object *owner, Walk *w, t_object *) -> long {
        t_symbol *name = gensym("patcher");
        auto *p = owner && object_attr_get(owner, name) ? static_cast<t_object *>(object_attr_getobj(owner, name))
                                                        : nullptr;
        if (p && w->seen.insert(p).second)
            w->fn(p, w->arg);
        return 0;
    };
    iterate(reinterpret_cast<void *>(visit), &walk);
}

void patcher_cleareachdo(t_object *o)
{
    if (!o)
        return;
    long index = 0;
    // The guard stops after 65536 steps, so a subpatcher method that never answers null cannot
    // loop forever.
    for (int guard = 0; guard < 1 << 16; guard++) {
        t_object *p = object_subpatcher(o, &index, nullptr);
        if (!p)
            break;
        // When the object reports itself and answers getvnewobj or getparent, it is skipped rather
        // than cleared.
        if (p == o && (object_method(p, gensym("getvnewobj")) || object_method(p, gensym("getparent"))))
            continue;
        object_method(p, gensym("traverseclear"));
    }
}

void helpstring(void) {}

// If #PO is bound, by jpatcher_pastefrombinbuf with into or by jpatcher_preventwindow, that
// patcher is returned and the binding is consumed, so only the first vpatcher in the text reuses
// it. Otherwise the corners become x, y, width and height. For example, 10,20,110,220 gives
// 10,20,100,200.
void *vpatcher_new(t_atom_long left, t_atom_long top, t_atom_long right, t_atom_long bottom)
{
    t_symbol *po = gensym("#PO");
    if (po->thing) {
        t_object *waiting = po->thing;
        po->thing = nullptr;
        return waiting;
    }
    t_atom av[6];
    atom_setfloat(av, static_cast<float>(left));
    atom_setfloat(av + 1, static_cast<float>(top));
    atom_setfloat(av + 2, static_cast<float>(right - left));
    atom_setfloat(av + 3, static_cast<float>(bottom - top));
    atom_setlong(av + 4, 1);
    atom_setlong(av + 5, 0);
    return object_new_typed(_sym_nobox, gensym("jpatcher"), 6, av);
}

void jpatcher_install_vpatcher(void)
{
    // Replaces the kernel's stand-in in place; without the maker yet, nothing to replace.
    c_qnew_bind("vpatcher", nox_kernel_internal::as_method(vpatcher_new));
}

t_noxerr jpatcher_pastefrombinbuf(t_jpatcher *x, t_binbuf *b, long into)
{
    if (!x || !b)
        return NOX_ERR_GENERIC;
    if (patcher_refusenesting(binbuf_patchernesting(b), "patcher text"))
        return NOX_ERR_GENERIC;
    // Argument i is the symbol made from '#' and the character '0'+i, so evaluated text sees those
    // names as its arguments.
    t_atom args[BINBUF_EVAL_ARGS];
    for (int i = 0; i < BINBUF_EVAL_ARGS; i++) {
        char name[3] = {'#', static_cast<char>('0' + i), 0};
        atom_setsym(args + i, gensym(name));
    }
    t_symbol *pP = gensym("#P"), *po = gensym("#PO");
    t_object *former = pP->thing;
    // Both "patcher" and #P point at x while the text runs. Only #P is restored afterwards.
    gensym("patcher")->thing = &x->p_ob;
    pP->thing = &x->p_ob;
    // The font state and line count are reset before evaluation, so earlier setfont or linecount
    // values do not apply to this text. They are reset again after, so the text's own values do
    // not persist.
    if (x->p_fontstate)
        x->p_fontstate->fontnum = -1;
    x->p_linecount = 0;
    if (into)
        po->thing = &x->p_ob;
    binbuf_make(b, BINBUF_EVAL_ARGS, args, nullptr);
    // #PO is cleared even if no vpatcher consumed it, so a later vpatcher makes a new patcher.
    po->thing = nullptr;
    // The former binding comes back, so a paste inside a load keeps the outer patcher.
    pP->thing = former;
    if (x->p_fontstate)
        x->p_fontstate->fontnum = -1;
    x->p_linecount = 0;
    return NOX_ERR_NONE;
}

void jpatcher_registerinternals(t_noxclass *c)
{
    if (c)
        register_legacy_messages(c);
}

// ---- scoped defaults ----

void patcher_initdefault(void)
{
    std::lock_guard<std::mutex> g(s_defaults_lock);
    if (!s_defaults)
        s_defaults = new std::map<t_symbol *, std::map<void *, std::vector<t_atom>>>();
}

// argc 0 with a null argv stores an empty list. A second set for the same key and scope replaces
// the earlier atoms, which are copied into the map.
t_noxerr patcher_setdefault(t_object *patcher, t_symbol *key, long argc, t_atom *argv)
{
    if (!key || argc < 0 || (argc && !argv))
        return NOX_ERR_GENERIC;
    patcher_initdefault();
    std::lock_guard<std::mutex> g(s_defaults_lock);
    (*s_defaults)[key][patcher ? static_cast<void *>(patcher) : kGlobal] = std::vector<t_atom>(argv, argv + argc);
    return NOX_ERR_NONE;
}

// A negative room means no limit. For example, 5 stored atoms with room 3 give *argc 3. A matching
// entry with zero atoms ends the search and gives *argc 0. The atoms are copied out under the
// lock, and the caller's buffer is written after the lock is released.
t_noxerr patcher_getdefault_sized(t_object *patcher, t_symbol *key, long room, long *argc, t_atom *argv)
{
    if (!key || !argc)
        return NOX_ERR_GENERIC;
    std::vector<t_atom> found;
    {
        std::lock_guard<std::mutex> g(s_defaults_lock);
        if (!s_defaults)
            return NOX_ERR_GENERIC;
        auto k = s_defaults->find(key);
        if (k == s_defaults->end())
            return NOX_ERR_GENERIC;
        bool hit = false;
        // A patcher's own entry, then its parents', then the global one.
        for (t_object *p = patcher; p && !hit;
             p = static_cast<t_object *>(object_attr_getobj(p, gensym("parentpatcher")))) {
            auto e = k->second.find(p);
            if (e != k->second.end()) {
                found = e->second;
                hit = true;
            }
        }
        if (!hit) {
            auto e = k->second.find(kGlobal);
            if (e == k->second.end())
                return NOX_ERR_GENERIC;
            found = e->second;
        }
    }
    long n = static_cast<long>(found.size());
    if (room >= 0 && n > room)
        n = room; // the caller's buffer bounds the copy
    if (n && !argv)
        return NOX_ERR_GENERIC;
    for (long i = 0; i < n; i++)
        argv[i] = found[static_cast<size_t>(i)];
    *argc = n;
    return NOX_ERR_NONE;
}

t_noxerr patcher_getdefault(t_object *patcher, t_symbol *key, long *argc, t_atom *argv)
{
    // External objects' form: the caller promises room for what was stored.
    return patcher_getdefault_sized(patcher, key, -1, argc, argv);
}

// Only the exact scope is erased; parents and the global value are untouched. Erasing nothing
// returns NOX_ERR_GENERIC, and the key's inner map stays even when emptied.
t_noxerr patcher_removedefault(t_object *patcher, t_symbol *key)
{
    std::lock_guard<std::mutex> g(s_defaults_lock);
    if (!s_defaults || !key)
        return NOX_ERR_GENERIC;
    auto k = s_defaults->find(key);
    if (k == s_defaults->end())
        return NOX_ERR_GENERIC;
    return k->second.erase(patcher ? static_cast<void *>(patcher) : kGlobal) ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}
