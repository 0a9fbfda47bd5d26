// Making boxes in a patcher: from a box dictionary ("newobject"), from the legacy creation
// messages (the fifteen kinds), placeholders, the class factory object boxes make their objects
// through, per-patcher overridden prototypes and the log of new boxes.
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_messages.h"

using namespace nox_model;

namespace {

t_symbol *sym(const char *s) { return gensym(s); }

// Binds "#P" to the patcher for the time of a creation and restores the former binding after.
struct CreationContext {
    t_symbol *pP = gensym("#P");
    t_object *former;
    // The current binding is captured before it is overwritten, so nested contexts each put back
    // what they found, in reverse order, as their destructors run.
    explicit CreationContext(t_jpatcher *x) : former(pP->thing) { pP->thing = &x->p_ob; }
    ~CreationContext() { pP->thing = former; }
    // Copying is disabled because a copy would restore the same former binding a second time when
    // it is destroyed.
    CreationContext(const CreationContext &) = delete;
    CreationContext &operator=(const CreationContext &) = delete;
};

// Classes are looked up in the patcher's class namespace when one is set, otherwise in the box
// namespace; jpatcher_getclassfactory treats the box namespace as the default case.
t_symbol *name_space(t_jpatcher *x) { return x->p_classnamespace ? x->p_classnamespace : _sym_box; }

// Records a box just made: newest object, the new-object log, hidden mode.
void record_new(t_jpatcher *x, t_object *o)
{
    // This is set before the null check, so a failed creation leaves p_newestobject null rather
    // than still pointing at the previous box.
    x->p_newestobject = o;
    if (!o)
        return;
    if (x->p_newobjectlog)
        jpatcher_appendnewobject(x, o);
    // Only objects that jpatcher_getjboxfromobj reports as boxes are hidden; the cast to t_jbox
    // below relies on that check.
    if (x->p_hiddenmode && jpatcher_getjboxfromobj(nullptr, o))
        jbox_sethidden(reinterpret_cast<t_jbox *>(o), 1);
}

} // namespace

void jpatcher_offsetobject(t_jpatcher *x, t_object *o)
{
    // The early return on a zero offset in both axes leaves ordinary creation untouched. For
    // example, offset (10, 10) moves a box at patching rect (50, 60, 80, 22) to (60, 70, 80, 22),
    // keeping its size.
    if (!x || !o || (x->p_pasteoffset[0] == 0. && x->p_pasteoffset[1] == 0.))
        return;
    t_jbox *b = jpatcher_getjboxfromobj(nullptr, o);
    if (!b)
        return;
    const double dx = x->p_pasteoffset[0], dy = x->p_pasteoffset[1];
    t_rect r;
    jbox_get_patching_rect(b, &r);
    r.x += dx;
    r.y += dy;
    jbox_setrect(b, _sym_patching_rect, r.x, r.y, r.width, r.height);
    // The presentation position moves only when the box has a presentation rectangle.
    jbox_get_presentation_rect(b, &r);
    // A zero width or height counts as having no presentation rectangle.
    if (r.width != 0. && r.height != 0.) {
        r.x += dx;
        r.y += dy;
        jbox_setrect(b, _sym_presentation_rect, r.x, r.y, r.width, r.height);
    }
}

namespace {

// A placeholder made from a position only gets this size.
constexpr double kPlaceholderWidth = 100., kPlaceholderHeight = 20.;

// Made once by jpatcher_classfactory_initclass and shared by every factory object.
t_noxclass *s_factoryclass = nullptr;

} // namespace

// Makes a "juibogus" placeholder from a copy of the box dictionary, so the caller's dictionary is
// left unchanged. The copy carries the patcher under "#P" and the requested class under
// "realclass"; the nothing symbol is used when no class name is given.
t_object *jpatcher_makejuibogus(t_jpatcher *x, t_symbol *classname, t_dictionary *boxdict)
{
    if (!x)
        return nullptr;
    t_dictionary *d = boxdict ? dictionary_clone(boxdict) : dictionary_new();
    if (!d)
        return nullptr;
    // Any "#P" already in the copy is removed first so the appended one is the only entry. It is
    // taken out again with dictionary_chuckentry before the copy is freed, so the patcher does not
    // go with it.
    dictionary_chuckentry(d, sym("#P"));
    dictionary_appendobject_flags(d, sym("#P"), &x->p_ob, HASHTAB_FLAG_KEEP);
    dictionary_appendsym(d, sym("realclass"), classname ? classname : _sym_nothing);
    t_atom a;
    atom_setobj(&a, d);
    t_object *o = static_cast<t_object *>(object_new_typed(_sym_box, sym("juibogus"), 1, &a));
    dictionary_chuckentry(d, sym("#P"));
    object_free(d);
    if (o) {
        // The bogus flag is set only when the placeholder is a box. The error naming the missing
        // class is posted against the placeholder either way.
        if (jpatcher_getjboxfromobj(nullptr, o))
            reinterpret_cast<t_jbox *>(o)->b_bogus = 1;
        object_error(o, "%s: no such object", classname ? classname->name : "");
    }
    return o;
}

// Makes the box of one box dictionary; null when neither the class nor a placeholder was made.
static t_object *newobject_fromboxdict(t_jpatcher *x, t_dictionary *bd, t_symbol *classname)
{
    t_object *o = nullptr;
    // The lookup ignores case, and the class's own name (c->name) is what gets instantiated, not
    // the spelling found in the dictionary.
    t_noxclass *c = class_findbyname_casefree(name_space(x), classname);
    // Classes flagged CLASS_FLAG_NEWDICTIONARY take the box dictionary alone, with the patcher
    // inside it as "#P" only while the object is being made. Other classes take two atoms: the
    // patcher, then the dictionary.
    if (c && (c->flags & CLASS_FLAG_NEWDICTIONARY)) {
        dictionary_appendobject_flags(bd, sym("#P"), &x->p_ob, HASHTAB_FLAG_KEEP);
        t_atom a;
        atom_setobj(&a, bd);
        o = static_cast<t_object *>(object_new_typed(name_space(x), c->name, 1, &a));
        dictionary_chuckentry(bd, sym("#P"));
        t_object *replaced = nullptr;
        if (dictionary_getdictionary(bd, sym("replaced_args"), &replaced) == NOX_ERR_NONE && replaced) {
            // Put back the text as written: each key the box replaced gets its original atoms.
            t_dictionary *r = reinterpret_cast<t_dictionary *>(replaced);
            long n = 0;
            t_symbol **keys = nullptr;
            if (dictionary_getkeys(r, &n, &keys) == NOX_ERR_NONE) {
                for (long i = 0; i < n; i++) {
                    long ac = 0;
                    t_atom *av = nullptr;
                    if (dictionary_getatoms(r, keys[i], &ac, &av) != NOX_ERR_NONE)
                        continue;
                    dictionary_deleteentry(bd, keys[i]);
                    if (ac == 1) // one atom is written as a single value, as in the file
                        dictionary_appendatom(bd, keys[i], av);
                    else
                        dictionary_appendatoms(bd, keys[i], ac, av);
                }
                dictionary_freekeys(r, n, keys);
            }
            dictionary_deleteentry(bd, sym("replaced_args"));
        }
    } else if (c) {
        t_atom a[2];
        atom_setobj(a, &x->p_ob);
        atom_setobj(a + 1, bd);
        o = static_cast<t_object *>(object_new_typed(name_space(x), c->name, 2, a));
    }
    if (!o) {
        // If the dictionary has only a patching_position (x, y), a patching_rect is built from it
        // at the placeholder size; for example, position 40 70 gives rect 40 70 100 20. An
        // existing patching_rect is kept as it is, and a position with fewer than two atoms adds
        // nothing.
        if (!dictionary_hasentry(bd, _sym_patching_rect) && dictionary_hasentry(bd, sym("patching_position"))) {
            long ac = 0;
            t_atom *av = nullptr;
            if (dictionary_getatoms(bd, sym("patching_position"), &ac, &av) == NOX_ERR_NONE && ac >= 2) {
                t_atom r[4];
                atom_setfloat(r, atom_getfloat(av));
                atom_setfloat(r + 1, atom_getfloat(av + 1));
                atom_setfloat(r + 2, kPlaceholderWidth);
                atom_setfloat(r + 3, kPlaceholderHeight);
                dictionary_appendatoms(bd, _sym_patching_rect, 4, r);
            }
        }
        o = jpatcher_makejuibogus(x, classname, bd);
    }
    return o;
}

// Accepts a dictionary, which is either a whole entry holding a "box" subdictionary or the box
// dictionary itself, or a symbol. A symbol is sent to the patcher itself with typedmess, so the
// creation messages handle it. Any other first atom, or a dictionary with no "noxclass" symbol,
// returns an error and makes nothing.
t_noxerr jpatcher_newobject(t_jpatcher *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    if (!x || argc < 1 || !argv)
        return NOX_ERR_GENERIC;
    // "#P" stays bound for the whole call, the typedmess branch included, and the destructor
    // restores it on every return path.
    CreationContext ctx(x);
    t_object *o = nullptr;
    t_noxerr err = NOX_ERR_NONE;
    t_object *first = atom_gettype(argv) == atomtype_obj ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    if (first && object_classname_compare(first, _sym_dictionary)) {
        t_dictionary *d = reinterpret_cast<t_dictionary *>(first);
        t_object *inner = nullptr;
        t_dictionary *bd = d;
        if (dictionary_getdictionary(d, _sym_box, &inner) == NOX_ERR_NONE && inner)
            bd = reinterpret_cast<t_dictionary *>(inner);
        t_symbol *classname = nullptr;
        err = dictionary_getsym(bd, sym("noxclass"), &classname);
        if (err != NOX_ERR_NONE)
            return err;
        o = newobject_fromboxdict(x, bd, classname);
        // The paste offset is applied here only on the dictionary path.
        jpatcher_offsetobject(x, o);
    } else if (atom_gettype(argv) == atomtype_sym) {
        o = static_cast<t_object *>(typedmess(&x->p_ob, atom_getsym(argv), argc - 1, argv + 1));
        if (!o)
            err = NOX_ERR_GENERIC;
    } else {
        return NOX_ERR_GENERIC;
    }
    // The newest-object bookkeeping in record_new runs only when the caller passes a result atom.
    // With rv null the box is still made, but it is not logged or hidden here.
    if (rv) {
        if (o)
            atom_setobj(rv, o);
        else
            atom_setobj(rv, nullptr);
        record_new(x, o);
    }
    return err;
}

// Handles the creation messages, with kind as the selector. For "user", the first atom names the
// class and is dropped from the arguments, and "user com" becomes a comment with an extra
// "twobytecomment" argument. A "preset" is refused while "_preset" is bound.
t_object *jpatcher_newinstance(t_jpatcher *x, t_symbol *kind, long argc, t_atom *argv)
{
    if (!x || !kind || argc < 0 || (argc && !argv))
        return nullptr;
    bool twobyte = false;
    if (kind == sym("user")) {
        if (argc < 1 || atom_gettype(argv) != atomtype_sym)
            return nullptr;
        kind = atom_getsym(argv);
        argc--;
        argv++;
        if (kind == sym("com")) {
            kind = sym("comment");
            twobyte = true;
        }
    }
    if (kind == sym("preset") && sym("_preset")->thing)
        return nullptr;
    CreationContext ctx(x);
    // The argument list: the patcher, ("twobytecomment"), the atoms.
    long n = argc + 1 + (twobyte ? 1 : 0);
    // n counts the patcher slot plus the arguments. For example, "user com 10 20" leaves argc 2
    // and gives n 4: the patcher, twobytecomment, 10 and 20.
    t_atom *list = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * n));
    if (!list)
        return nullptr;
    atom_setobj(list, &x->p_ob);
    long at = 1;
    if (twobyte)
        atom_setsym(list + at++, sym("twobytecomment"));
    for (long i = 0; i < argc; i++)
        list[at++] = argv[i];
    if (kind == sym("vpicture"))
        kind = sym("fpic");
    t_atom *pass = list;
    long passc = n;
    t_dictionary *d = nullptr;
    t_noxclass *c = class_findbyname_casefree(name_space(x), kind);
    // For dictionary classes the first slot is swapped: the patcher goes into a fresh dictionary
    // as "#P", and that dictionary takes slot 0, followed by the same arguments. If the dictionary
    // cannot be made, the patcher atom stays in slot 0.
    if (c && (c->flags & CLASS_FLAG_NEWDICTIONARY)) {
        kind = c->name;
        d = dictionary_new();
        if (d) {
            dictionary_appendobject_flags(d, sym("#P"), &x->p_ob, HASHTAB_FLAG_KEEP);
            atom_setobj(list, d);
        }
    }
    t_object *o = static_cast<t_object *>(object_new_typed_flags(name_space(x), kind, passc, pass, 1));
    if (!o) {
        // The temporary dictionary is freed before the placeholder is made, and d is set to null
        // so the cleanup below skips it.
        if (d) {
            dictionary_chuckentry(d, sym("#P"));
            object_free(d);
            d = nullptr;
        }
        t_dictionary *pd = dictionary_new();
        if (pd) {
            t_atom r[4];
            // The placeholder position comes from list slots 1 and 2, the first two atoms after
            // the patcher, or 0 when the list is shorter. For example, arguments 30 40 give a 100
            // by 20 placeholder at 30, 40.
            atom_setfloat(r, n > 1 ? atom_getfloat(list + 1) : 0.);
            atom_setfloat(r + 1, n > 2 ? atom_getfloat(list + 2) : 0.);
            atom_setfloat(r + 2, kPlaceholderWidth);
            atom_setfloat(r + 3, kPlaceholderHeight);
            dictionary_appendatoms(pd, _sym_patching_rect, 4, r);
            o = jpatcher_makejuibogus(x, kind, pd);
            object_free(pd);
        }
    }
    // Unlike jpatcher_newobject, this records and logs any object that was made, with no result
    // atom involved; a failure leaves p_newestobject unchanged.
    if (o) {
        jpatcher_offsetobject(x, o);
        x->p_newestobject = o;
        if (x->p_newobjectlog)
            jpatcher_appendnewobject(x, o);
    }
    if (d) {
        dictionary_chuckentry(d, sym("#P"));
        object_free(d);
    }
    if (o && x->p_hiddenmode && jpatcher_getjboxfromobj(nullptr, o))
        jbox_sethidden(reinterpret_cast<t_jbox *>(o), 1);
    // The argument list belongs to this call and is freed on the single return after it was
    // allocated.
    sysmem_freeptr(list);
    return o;
}

// ---- the new-object log ----

t_noxerr jpatcher_beginlognewobjects(t_jpatcher *x)
{
    // Starting a log while one is already open keeps the existing log and its entries.
    if (x && !x->p_newobjectlog)
        x->p_newobjectlog = linklist_new();
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_endlognewobjects(t_jpatcher *x)
{
    if (x && x->p_newobjectlog) {
        linklist_chuck(x->p_newobjectlog);
        x->p_newobjectlog = nullptr;
    }
    return NOX_ERR_NONE;
}

void jpatcher_appendnewobject(t_jpatcher *x, t_object *box)
{
    if (!x || !x->p_newobjectlog || !box)
        return;
    long n = linklist_getsize(x->p_newobjectlog);
    // A box appended twice in a row is recorded once. Only the last entry is compared, so repeats
    // that are not adjacent remain.
    if (n > 0 && linklist_getindex(x->p_newobjectlog, n - 1) == box)
        return;
    linklist_append(x->p_newobjectlog, box);
}

t_noxerr jpatcher_getnewobjects(t_jpatcher *x, long *count, t_atom **atoms)
{
    // On success the caller owns the atom array allocated with sysmem_newptr. With no log or an
    // empty log, the outputs are zeroed and an error is returned.
    if (!count || !atoms)
        return NOX_ERR_GENERIC;
    *count = 0;
    *atoms = nullptr;
    if (!x || !x->p_newobjectlog)
        return NOX_ERR_GENERIC;
    long n = linklist_getsize(x->p_newobjectlog);
    if (n <= 0)
        return NOX_ERR_GENERIC;
    t_atom *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * n));
    if (!av)
        return NOX_ERR_GENERIC;
    for (long i = 0; i < n; i++)
        atom_setobj(av + i, linklist_getindex(x->p_newobjectlog, i));
    *count = n;
    *atoms = av;
    return NOX_ERR_NONE;
}

long jpatcher_getnewobjectssize(t_jpatcher *x)
{
    return x && x->p_newobjectlog ? linklist_getsize(x->p_newobjectlog) : 0;
}

// ---- the class factory ----

typedef struct _jpatcher_classfactory {
    t_object ob;
    // The namespace objects are created in when fn is null; it is also passed to fn.
    t_symbol *namespace_sym;
    // An optional creation function; when set it replaces object_new_typed.
    t_jpatcher_factoryfn fn;
} t_jpatcher_classfactory;

// Returns null, since factories are made with object_alloc in jpatcher_classfactory_new rather
// than through instantiation.
static void *classfactory_new(t_symbol *, long, t_atom *) { return nullptr; }

void *jpatcher_classfactory_anything(void *f, t_symbol *s, long argc, t_atom *argv)
{
    auto *x = static_cast<t_jpatcher_classfactory *>(f);
    if (!x)
        return nullptr;
    // Every message the factory receives is treated as a class name followed by its arguments. The
    // result, null included, is also stored in g_nox_newest.
    void *o = x->fn ? x->fn(x->namespace_sym, s, argc, argv, x->namespace_sym)
                    : object_new_typed(x->namespace_sym, s, argc, argv);
    g_nox_newest = o;
    return o;
}

void jpatcher_classfactory_initclass(void)
{
    if (s_factoryclass)
        return;
    t_noxclass *c = class_new("jpatcher_classfactory", reinterpret_cast<method>(classfactory_new), nullptr,
                              sizeof(t_jpatcher_classfactory), nullptr, 0);
    class_addmethod(c, reinterpret_cast<method>(jpatcher_classfactory_anything), "anything", atomtype_gimme, 0);
    // Registered in the nobox namespace.
    class_register(_sym_nobox, c);
    s_factoryclass = c;
}

t_object *jpatcher_classfactory_new(t_symbol *namespace_sym, t_jpatcher_factoryfn fn)
{
    jpatcher_classfactory_initclass();
    auto *x = static_cast<t_jpatcher_classfactory *>(object_alloc(s_factoryclass));
    if (!x)
        return nullptr;
    x->namespace_sym = namespace_sym;
    x->fn = fn;
    return &x->ob;
}

t_object *jpatcher_getclassfactory(t_jpatcher *x)
{
    // A null patcher or the default box namespace uses whatever is bound to "#N". Every other
    // namespace shares one factory, registered under "jpatcher_classfactory" with the namespace as
    // its name and made the first time it is asked for.
    if (!x || name_space(x) == _sym_box)
        return gensym("#N")->thing;
    t_symbol *ns = name_space(x);
    t_object *f = static_cast<t_object *>(object_findregistered(sym("jpatcher_classfactory"), ns));
    if (f)
        return f;
    f = jpatcher_classfactory_new(ns, nullptr);
    if (f)
        object_register(sym("jpatcher_classfactory"), ns, f);
    return f;
}

// ---- overridden prototypes ----

t_dictionary *jpatcher_getoverriddenprototype(t_jpatcher *x, t_symbol **classname)
{
    // Returns the patcher's own copy of a class prototype, made on first request by the "defaults"
    // object in the patcher's obex. It is cached in a hashtab keyed by class name, which is also
    // kept in the obex. Without a defaults object nothing is made; the returned dictionary belongs
    // to the cache and carries the patcher as "#P".
    if (!x || !classname || !*classname)
        return nullptr;
    t_object *defaults = nullptr;
    if (object_obex_lookup(&x->p_ob, sym("defaults"), &defaults) != NOX_ERR_NONE || !defaults)
        return nullptr;
    t_object *tab = nullptr;
    if (object_obex_lookup(&x->p_ob, sym("overriddenprototypes"), &tab) != NOX_ERR_NONE || !tab) {
        tab = reinterpret_cast<t_object *>(hashtab_new(0));
        if (!tab)
            return nullptr;
        object_obex_store(&x->p_ob, sym("overriddenprototypes"), tab);
    }
    t_object *d = nullptr;
    if (hashtab_lookup(reinterpret_cast<t_hashtab *>(tab), *classname, &d) == NOX_ERR_NONE && d)
        return reinterpret_cast<t_dictionary *>(d);
    d = static_cast<t_object *>(object_method(defaults, sym("createoverridenprototype"), classname));
    if (!d)
        return nullptr;
    dictionary_appendobject_flags(reinterpret_cast<t_dictionary *>(d), sym("#P"), &x->p_ob, HASHTAB_FLAG_KEEP);
    hashtab_store(reinterpret_cast<t_hashtab *>(tab), *classname, d);
    return reinterpret_cast<t_dictionary *>(d);
}

// ---- messages ----

void *nox_model::msg::m_newinstance(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    // The message selector becomes the kind of box to make.
    return jpatcher_newinstance(x, s, argc, argv);
}

