// The object box: its class, the road from typed text to a held object (a user-interface box, a
// subpatcher, an evaluated object or a placeholder), freeing, saving the object's state, the
// legacy argument reader, drawing parameters, small messages, and retyping.
#include "jpatcherlib/model/jnewobj.h"
#include "jpatcherlib/model/userhistory.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/loader.h"
#include "core/files/translation.h"
#include "core/formats/binbuf.h"
#include "core/formats/boxtext.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "parameter/param_colors.h"

using namespace nox_model;

long g_nox_newobj_return_enters = 0;

namespace {

#define M(f) nox_kernel_internal::as_method(f)

t_noxclass *s_newobj_class = nullptr;

// Box flags of the object box: text field, typed text, ports drawn when locked, filled background.
constexpr long kNewobjBoxFlags = JBOX_TEXTFIELD | JBOX_BINBUF | JBOX_DRAWIOLOCKED | JBOX_DRAWBACKGROUND;
// The class set-up flags: text field box, "bfixwidth", the colour and text justification.
constexpr long kNewobjClassFlags = JBOX_TEXTFIELD | JBOX_FIXWIDTH | JBOX_COLOR | JBOX_TEXTJUSTIFICATIONATTR;
// A bit of the kernel's class flags: the object takes retyped text with its own class name itself.
constexpr t_atom_long kClassFlagRetypeInPlace = 0x80000;

t_symbol *S(const char *s) { return gensym(s); }

struct Atoms {
    long ac = 0;
    t_atom *av = nullptr;
    Atoms() = default;
    Atoms(const Atoms &) = delete;
    Atoms &operator=(const Atoms &) = delete;
    ~Atoms()
    {
        if (av)
            sysmem_freeptr(av);
    }
};

t_jbox *box_of(t_jnewobj *x) { return &x->j_box; }

// The object the box holds (null when none).
t_object *held(t_jnewobj *x) { return x ? x->j_box.b_firstin : nullptr; }

bool text_is_patcher(t_jbox *b) { return b && b->b_binbuf && (atombuf_misc(b->b_binbuf) & 1); }

// The patcher's "arguments" as the loader gave them: argument 0 is the patcher's own unique
// number ($0), 1 to 9 the arguments it was loaded with, so "$n" and "#n" index them directly.
std::vector<t_atom> patcher_arguments(t_object *p, bool *any)
{
    std::vector<t_atom> out;
    *any = false;
    if (!p)
        return out;
    Atoms a;
    if (object_attr_getvalueof(p, S("arguments"), &a.ac, &a.av) != NOX_ERR_NONE || a.ac <= 0)
        return out;
    out.assign(a.av, a.av + a.ac);
    *any = true;
    return out;
}

// Evaluates atoms as message text with no receiver (each message names its own receiver).
void eval_atoms(long ac, t_atom *av, const std::vector<t_atom> *args, long mode)
{
    if (ac <= 0 || !av)
        return;
    t_atombuf *ab = atombuf_new(ac, av);
    if (!ab)
        return;
    if (args && !args->empty())
        atombuf_replaceargs(ab, static_cast<long>(args->size()), const_cast<t_atom *>(args->data()), '$', mode);
    atombuf_eval(ab, 0, nullptr, nullptr);
    atombuf_free(ab);
}

t_symbol *patcher_namespace(t_object *p)
{
    if (!p || !jpatcher_is_patcher(p))
        return _sym_box;
    t_symbol *ns = reinterpret_cast<t_jpatcher *>(p)->p_classnamespace;
    return ns && ns != _sym_nothing ? ns : _sym_box;
}

// The user-interface class the typed text's first word names in the name space, or null.
t_noxclass *ui_class_of_text(t_jbox *b, t_symbol *ns, t_symbol **word)
{
    *word = nullptr;
    if (!b->b_binbuf || atombuf_count(b->b_binbuf) < 1)
        return nullptr;
    const t_atom *first = b->b_binbuf->a_argv;
    if (atom_gettype(first) != atomtype_sym || !atom_getsym(first))
        return nullptr;
    *word = atom_getsym(first);
    // Only classes already known: a class still to be loaded is loaded by the evaluation, and a
    // user-interface object made that way is converted afterwards.
    t_noxclass *c = class_getifloaded_casefree(ns, *word);
    return c && class_is_ui(c) ? c : nullptr;
}

// Copies the first (at most two) atoms of the first key present into `to` of the new dictionary.
void copy_position(t_dictionary *nd, t_dictionary *d, const char *to, const char *from1, const char *from2)
{
    if (dictionary_hasentry(nd, S(to)))
        return;
    long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, S(from1), &ac, &av) != NOX_ERR_NONE || ac < 1)
        if (dictionary_getatoms(d, S(from2), &ac, &av) != NOX_ERR_NONE || ac < 1)
            return;
    dictionary_appendatoms(nd, S(to), ac < 2 ? ac : 2, av);
}

// The box dictionary of the user-interface box the typed text names; the caller frees it.
t_dictionary *ui_box_dictionary(t_jbox *b, t_dictionary *d, t_symbol *word, t_noxclass *c, t_object *patcher)
{
    t_dictionary *nd = dictionary_sprintf("@noxclass %s", word->name);
    if (!nd)
        return nullptr;
    long n = atombuf_count(b->b_binbuf);
    if (n > 1)
        attr_args_dictionary(nd, static_cast<short>(std::min<long>(n - 1, 32767)), b->b_binbuf->a_argv + 1);
    if (patcher)
        dictionary_appendobject_flags(nd, S("#P"), patcher, HASHTAB_FLAG_KEEP);
    copy_position(nd, d, "patching_position", "patching_position", "patching_rect");
    copy_position(nd, d, "presentation_position", "presentation_position", "presentation_rect");
    for (const char *k : {"id", "varname", "hidden", "orderfront", "orderbefore", "presentation"}) {
        if (dictionary_hasentry(nd, S(k)))
            continue;
        t_atom a;
        if (dictionary_getatom(d, S(k), &a) == NOX_ERR_NONE && atom_gettype(&a) != atomtype_obj)
            dictionary_appendatom(nd, S(k), &a);
    }
    const char *text = nullptr;
    if (!dictionary_hasentry(nd, S("boxtext")) && dictionary_getstring(d, S("text"), &text) == NOX_ERR_NONE && text)
        dictionary_appendstring(nd, S("boxtext"), text);
    dictionary_copyunique_defaults(nd, c);
    return nd;
}

// Makes the user-interface box through the patcher; the patcher's answer (may be null).
t_object *make_ui_box(t_dictionary *nd, t_object *patcher)
{
    if (!nd || !patcher)
        return nullptr;
    // The patcher's "newobject" that made this object box moves what it answers by the paste
    // offset: the box made here in its place must not be moved twice.
    t_jpatcher *jp = jpatcher_is_patcher(patcher) ? reinterpret_cast<t_jpatcher *>(patcher) : nullptr;
    double offset[2] = {0., 0.};
    if (jp) {
        offset[0] = jp->p_pasteoffset[0];
        offset[1] = jp->p_pasteoffset[1];
        jp->p_pasteoffset[0] = jp->p_pasteoffset[1] = 0.;
    }
    t_object *made = newobject_fromdictionary(patcher, nd);
    if (jp) {
        jp->p_pasteoffset[0] = offset[0];
        jp->p_pasteoffset[1] = offset[1];
    }
    dictionary_chuckentry(nd, S("#P"));
    object_free(nd);
    return made;
}

// Sets each entry of a sub-dictionary of d as an attribute of o (frozen when asked).
void apply_saved_attributes(t_object *o, t_dictionary *d, const char *key, bool freeze)
{
    t_object *sub = nullptr;
    if (dictionary_getdictionary(d, S(key), &sub) != NOX_ERR_NONE || !sub)
        return;
    auto *sd = reinterpret_cast<t_dictionary *>(sub);
    long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys_ordered(sd, &n, &keys) != NOX_ERR_NONE)
        return;
    for (long i = 0; i < n; i++) {
        long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(sd, keys[i], &ac, &av) != NOX_ERR_NONE)
            continue;
        object_attr_setvalueof(o, keys[i], ac, av);
        if (freeze)
            object_attr_freeze(o, keys[i], 1);
    }
    dictionary_freekeys(sd, n, keys);
}

void apply_saved_attribute_attributes(t_object *o, t_dictionary *d)
{
    t_object *sub = nullptr;
    if (dictionary_getdictionary(d, S("saved_attribute_attributes"), &sub) != NOX_ERR_NONE || !sub)
        return;
    auto *sd = reinterpret_cast<t_dictionary *>(sub);
    long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys_ordered(sd, &n, &keys) != NOX_ERR_NONE)
        return;
    for (long i = 0; i < n; i++) {
        t_object *inner = nullptr;
        if (!object_attr_get(o, keys[i]) || dictionary_getdictionary(sd, keys[i], &inner) != NOX_ERR_NONE || !inner)
            continue;
        auto *id = reinterpret_cast<t_dictionary *>(inner);
        long m = 0;
        t_symbol **aa = nullptr;
        if (dictionary_getkeys_ordered(id, &m, &aa) != NOX_ERR_NONE)
            continue;
        for (long k = 0; k < m; k++) {
            long ac = 0;
            t_atom *av = nullptr;
            if (dictionary_getatoms(id, aa[k], &ac, &av) == NOX_ERR_NONE)
                object_attr_attr_setvalueof(o, keys[i], aa[k], ac, av);
        }
        dictionary_freekeys(id, m, aa);
    }
    dictionary_freekeys(sd, n, keys);
}

// Sets a text field attribute when the text field has it (the text field model decides which).
void textfield_set(t_object *tf, const char *name, long v)
{
    if (tf && object_attr_get(tf, S(name)))
        object_attr_setlong(tf, S(name), v);
}

// "#B" of the creation: bound to the box under construction, put back when it is done.
struct BoxBinding {
    t_symbol *pB = gensym("#B");
    t_object *former;
    explicit BoxBinding(t_object *box) : former(pB->thing)
    {
        pB->thing = box;
        g_jnewobj_fresh_poundb = 1;
    }
    ~BoxBinding()
    {
        // A creation that made no box-class object leaves the flag up: lower it, so the next
        // unrelated object does not take this box as its own.
        g_jnewobj_fresh_poundb = 0;
        pB->thing = former;
    }
    BoxBinding(const BoxBinding &) = delete;
    BoxBinding &operator=(const BoxBinding &) = delete;
};

} // namespace

long jnewobj_containspatcher(t_jbox *b) { return text_is_patcher(b) ? 1 : 0; }

void *jnewobj_new(t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_obj)
        return nullptr;
    t_object *first = static_cast<t_object *>(atom_getobj(argv));
    if (!first || object_classname(first) != _sym_dictionary)
        return nullptr;
    auto *d = reinterpret_cast<t_dictionary *>(first);
    t_atom_long donewobj = 0;
    dictionary_getlong(d, _sym_donewobj, &donewobj);

    auto *x = static_cast<t_jnewobj *>(object_alloc(s_newobj_class));
    if (!x)
        return nullptr;
    x->j_bgcolor = {1., 1., 1., 1.};
    t_jbox *b = box_of(x);
    BoxBinding binding(&b->b_ob);
    if (jbox_new(b, kNewobjBoxFlags, argc, argv) != 0) {
        // Without a patcher the box cannot live: nothing is made.
        object_free(x);
        return nullptr;
    }

    t_object *patcher = nullptr;
    dictionary_getobject(d, S("#P"), &patcher);
    t_atom_long noeval = 0;
    dictionary_getlong(d, S("noeval"), &noeval);
    t_symbol *ns = _sym_box;
    if (!donewobj)
        g_nox_newest = nullptr;

    // A user-interface class word makes a box of that class instead (only while no file loads:
    // text read from a file is evaluated first and converted below when that makes one).
    if (g_jpatcher_loaddepth == 0) {
        if (patcher)
            ns = patcher_namespace(patcher);
        t_symbol *word = nullptr;
        if (t_noxclass *c = ui_class_of_text(b, ns, &word)) {
            t_dictionary *nd = ui_box_dictionary(b, d, word, c, patcher);
            object_free(x);
            return make_ui_box(nd, patcher);
        }
    }

    bool noplaceholder = false;
    std::vector<t_atom> args;
    bool anyargs = false;
    if (!donewobj && text_is_patcher(b) && ns == _sym_box) {
        t_object *pd = nullptr;
        bool made = false;
        if (dictionary_getdictionary(d, S("patcher"), &pd) == NOX_ERR_NONE && pd) {
            Atoms pa;
            if (patcher && object_attr_getvalueof(patcher, S("arguments"), &pa.ac, &pa.av) == NOX_ERR_NONE && pa.ac > 0)
                dictionary_appendatoms(reinterpret_cast<t_dictionary *>(pd), S("arguments"), pa.ac, pa.av);
            // The subpatcher lives in its parent's file: no folder of its own.
            dictionary_appendlong(reinterpret_cast<t_dictionary *>(pd), S("vol"), 0);
        } else {
            pd = reinterpret_cast<t_object *>(dictionary_sprintf("@visible 1 @locked 0"));
            made = pd != nullptr;
        }
        if (pd) {
            t_atom a;
            atom_setobj(&a, pd);
            g_nox_newest = object_new_typed(_sym_nobox, ps_jpatcher, 1, &a);
            dictionary_deleteentry(reinterpret_cast<t_dictionary *>(pd), S("arguments"));
            if (made)
                object_free(pd);
        }
    } else {
        long sac = 0;
        t_atom *sav = nullptr;
        if (dictionary_getatoms(d, S("save"), &sac, &sav) == NOX_ERR_NONE && sac > 0) {
            // Old-style state messages: they make the object themselves (through "#N").
            args = patcher_arguments(patcher, &anyargs);
            eval_atoms(sac, sav, &args, 1);
        } else if (donewobj) {
            // The object was made by the legacy lines before this one: it is the newest.
        } else if (b->b_binbuf && (atombuf_misc(b->b_binbuf) & 2)) {
            object_error(&b->b_ob, "%s", str_tr("object box has comma or semicolon"));
        } else if (noeval || !b->b_binbuf || atombuf_count(b->b_binbuf) == 0) {
            noplaceholder = true;
        } else {
            t_object *factory = jpatcher_is_patcher(patcher)
                                    ? jpatcher_getclassfactory(reinterpret_cast<t_jpatcher *>(patcher))
                                    : gensym("#N")->thing;
            if (factory)
                atombuf_eval(b->b_binbuf, 0, nullptr, factory);
        }
    }

    if (!g_nox_newest && !noplaceholder) {
        t_object *maker = gensym("#N")->thing;
        if (maker)
            typedmess(maker, _sym_jbogus, 0, nullptr);
        else
            g_nox_newest = jbogus_new();
        b->b_bogus = 1;
    }

    if (auto *o = static_cast<t_object *>(g_nox_newest)) {
        t_noxclass *oc = object_class(o);
        if (oc && class_is_ui(oc)) {
            // A user-interface object always lives in its own box: convert once, when the text's
            // first word names a user-interface class; otherwise the object stays here.
            t_symbol *word = nullptr;
            t_noxclass *c = ui_class_of_text(b, patcher ? patcher_namespace(patcher) : _sym_box, &word);
            if (c) {
                g_nox_newest = nullptr;
                object_free(o);
                t_dictionary *nd = ui_box_dictionary(b, d, word, c, patcher);
                object_free(x);
                return make_ui_box(nd, patcher);
            }
        }
        jbox_setinlet(b, o);
        t_object *hasbox = nullptr;
        if (object_obex_lookup(o, S("#B"), &hasbox) != NOX_ERR_NONE || hasbox != &b->b_ob)
            object_obex_store(o, S("#B"), &b->b_ob);
        t_object *hasp = nullptr;
        if ((object_obex_lookup(o, S("#P"), &hasp) != NOX_ERR_NONE || !hasp) && patcher)
            object_obex_store(o, S("#P"), patcher);
        g_nox_newest = nullptr;
    }

    if (t_object *o = held(x)) {
        long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(d, S("save2"), &ac, &av) == NOX_ERR_NONE && ac > 0)
            eval_atoms(ac, av, nullptr, 0);
        apply_saved_attributes(o, d, "saved_object_attributes", false);
        apply_saved_attributes(o, d, "frozen_object_attributes", true);
        apply_saved_attribute_attributes(o, d);
    }

    if (t_object *tf = b->b_textfield) {
        textfield_set(tf, "editwhenunlocked", 1);
        textfield_set(tf, "autofixwidth", 1);
        textfield_set(tf, "editonclick", 0);
        textfield_set(tf, "wantsreturn", g_nox_newobj_return_enters ? 0 : 1);
    }

    if (t_object *o = held(x))
        if (object_classname(o) == ps_jpatcher && text_is_patcher(b))
            atombuf_eval(b->b_binbuf, 0, nullptr, o); // "p name" names the subpatcher

    attr_dictionary_process(x, d);
    jbox_ready(b);
    return x;
}

void jnewobj_free(t_jnewobj *x)
{
    t_jbox *b = box_of(x);
    if (t_object *o = held(x)) {
        b->b_firstin = nullptr;
        if (o != &b->b_ob)
            object_free(o);
    }
    b->b_ob.o_inlet = nullptr;
    b->b_ob.o_outlet = nullptr;
    jbox_free(b);
}

// ---- legacy arguments ---------------------------------------------------------------------------

t_atom_long jnewobj_stdargs(t_dictionary *d, t_symbol *classname, long argc, t_atom *argv)
{
    if (!d || argc < 0 || (argc && !argv))
        return 0;
    if (classname == _sym_newobj)
        dictionary_appendlong(d, _sym_donewobj, 1);
    t_atom r[4];
    for (int i = 0; i < 3; i++)
        atom_setfloat(r + i, argc > i ? static_cast<double>(static_cast<float>(atom_getfloat(argv + i))) : 0.);
    atom_setfloat(r + 3, 0.);
    dictionary_deleteentry(d, _sym_patching_rect);
    dictionary_appendatoms(d, _sym_patching_rect, 4, r);
    t_object *patcher = gensym("#P")->thing;
    if (argc > 3) {
        t_atom_long font = atom_getlong(argv + 3);
        long size = static_cast<long>(font & 0xffff);
        long number = static_cast<long>((font >> 16) & 0xffff);
        // The patcher's legacy font mapping comes with its font services; until then the
        // patcher's default font name stands and the size is the legacy size itself.
        t_symbol *fontname = jpatcher_is_patcher(patcher)
                                 ? jpatcher_get_default_fontname(reinterpret_cast<t_jpatcher *>(patcher))
                                 : nullptr;
        (void)number;
        if (fontname)
            dictionary_appendsym(d, S("fontname"), fontname);
        dictionary_appendfloat(d, S("fontsize"), static_cast<double>(size));
        t_atom_long lines = jpatcher_is_patcher(patcher) ? reinterpret_cast<t_jpatcher *>(patcher)->p_linecount : 0;
        dictionary_appendlong(d, S("linecount"), lines);
    }
    if (argc > 4) {
        char *text = nullptr;
        long size = 0;
        if (atom_gettext(argc - 4, argv + 4, &size, &text, 0) == NOX_ERR_NONE && text) {
            dictionary_appendstring(d, S("text"), text);
            sysmem_freeptr(text);
        }
    }
    return 0;
}

// ---- saving -------------------------------------------------------------------------------------

namespace {

// The object's attributes whose attribute-attribute `flag` is set, with their current (or frozen)
// values, defaults left out and keys sorted; null when none remains.
t_dictionary *flagged_attributes(t_object *o, const char *flag, bool frozen)
{
    long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(o, &n, &names) != NOX_ERR_NONE || n <= 0)
        return nullptr;
    t_dictionary *sd = dictionary_new();
    if (!sd) {
        sysmem_freeptr(names);
        return nullptr;
    }
    for (long i = 0; i < n; i++) {
        t_symbol *name = names[i];
        if (!object_attr_attr_getlong(o, name, S(flag)))
            continue;
        Atoms v;
        t_noxerr e = frozen ? object_attr_getvalueof_frozen(o, name, 1, &v.ac, &v.av)
                            : object_attr_getvalueof(o, name, &v.ac, &v.av);
        if (e != NOX_ERR_NONE || v.ac <= 0 || !v.av)
            continue;
        t_object *attr = object_attr_get(o, name);
        bool array = attr && object_classname(attr) == S("attr_offset_array");
        if (v.ac == 1 && !array)
            dictionary_appendatom(sd, name, v.av);
        else
            dictionary_appendatoms(sd, name, v.ac, v.av);
    }
    sysmem_freeptr(names);
    if (!frozen)
        jbox_removedefaultattributes(o, sd);
    long m = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(sd, &m, &keys);
    if (m <= 0) {
        dictionary_freekeys(sd, m, keys);
        object_free(sd);
        return nullptr;
    }
    std::vector<t_symbol *> sorted(keys, keys + m);
    dictionary_freekeys(sd, m, keys);
    std::sort(sorted.begin(), sorted.end(), [](t_symbol *a, t_symbol *c) { return std::strcmp(a->name, c->name) < 0; });
    t_dictionary *out = dictionary_new();
    if (!out) {
        object_free(sd);
        return nullptr;
    }
    dictionary_readonly(out, 1);
    for (t_symbol *k : sorted) {
        long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(sd, k, &ac, &av) != NOX_ERR_NONE)
            continue;
        if (dictionary_entryisatomarray(sd, k) || ac != 1)
            dictionary_appendatoms(out, k, ac, av);
        else
            dictionary_appendatom(out, k, av);
    }
    object_free(sd);
    return out;
}

// The atoms of a message buffer the object fills through the message `sel`.
bool buffer_of(t_object *o, const char *sel, t_dictionary *d)
{
    method m = zgetfn(o, S(sel));
    if (!m)
        return false;
    t_binbuf *bb = binbuf_new();
    if (!bb)
        return false;
    m(o, bb);
    t_atombuf *ab = atombuf_frombinbuf(bb, 0, 0, 0);
    if (ab && atombuf_count(ab) > 0)
        dictionary_appendatoms(d, S(sel), atombuf_count(ab), ab->a_argv);
    if (ab)
        atombuf_free(ab);
    object_free(bb);
    return true;
}

} // namespace

void jnewobj_jsave(t_jnewobj *x, t_dictionary *d)
{
    t_object *o = held(x);
    if (!o || !d)
        return;
    // An abstraction's contents live in their own file.
    if (object_classname(o) == ps_jpatcher && !text_is_patcher(box_of(x)))
        return;
    buffer_of(o, "save", d);
    buffer_of(o, "save2", d);
    if (method m = zgetfn(o, S("appendtodictionary")))
        m(o, d);
    if (t_dictionary *sd = flagged_attributes(o, "save", false))
        dictionary_appenddictionary(d, S("saved_object_attributes"), &sd->ob);
    if (t_dictionary *fd = flagged_attributes(o, "frozen", true))
        dictionary_appenddictionary(d, S("frozen_object_attributes"), &fd->ob);
    // The object's own attribute attributes marked "save": the box base's writer walks any
    // object's attributes the same way (it only reads the record's header).
    jbox_appendattrattributes(reinterpret_cast<t_jbox *>(o), d);
}

// ---- small messages ------------------------------------------------------------------------------

t_atom_long jnewobj_getdrawparams(t_jnewobj *x, t_object *, t_jboxdrawparams *params)
{
    if (!x || !params)
        return 0;
    t_jbox *b = box_of(x);
    params->d_inletheight = 3.f;
    params->d_inletvoffset = 0.f;
    params->d_outletheight = 3.f;
    params->d_outletvoffset = 0.f;
    params->d_cornersize = 10.f;
    params->d_bordersize = 3.f;
    params->d_bordercolor = b->b_color;
    if (b->b_bogus)
        jbox_get_boguscolor(b, &params->d_boxfillcolor);
    else
        params->d_boxfillcolor = x->j_bgcolor;
    return 0;
}

void jnewobj_color(t_jnewobj *x, long index)
{
    // The legacy colour index counts from 0; the box colour table from 1 (the palette from 0).
    t_jrgba c;
    jbox_palettecolor(index, &c);
    jbox_setcolor(box_of(x), &c);
}

void jnewobj_mousedoubleclick(t_jnewobj *x, t_object *view, t_pt pt, long modifiers)
{
    t_object *o = held(x);
    if (!o)
        return;
    if (method m = zgetfn(o, S("dblclick"))) {
        m(o);
        return;
    }
    if (method m = zgetfn(o, S("mousedoubleclick"))) {
        using F = void *(*)(t_object *, t_object *, t_pt, long);
        reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(m))(o, view, pt, modifiers);
    }
}

t_symbol *jnewobj_postname(t_jnewobj *x)
{
    t_jbox *b = box_of(x);
    if (b->b_bogus) {
        if (b->b_binbuf && atombuf_count(b->b_binbuf) > 0 && atom_gettype(b->b_binbuf->a_argv) == atomtype_sym)
            return atom_getsym(b->b_binbuf->a_argv);
        return _sym_nothing;
    }
    return object_classname(jbox_getobject(b));
}

void jnewobj_drag_newobj_message(t_jnewobj *x, t_symbol *selector, t_symbol *item)
{
    t_object *o = held(x);
    if (!o || !selector)
        return;
    t_atom a;
    atom_setsym(&a, item ? item : _sym_nothing);
    typedmess(o, selector, 1, &a);
}

namespace {

void *m_nothing(t_jnewobj *) { return nullptr; }
void *m_paint(t_jnewobj *, t_object *) { return nullptr; }
void *m_getimage(t_jnewobj *) { return nullptr; }
void *m_getdrawparams(t_jnewobj *x, t_object *view, t_jboxdrawparams *p)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(jnewobj_getdrawparams(x, view, p)));
}
void *m_jsave(t_jnewobj *x, t_dictionary *d) { jnewobj_jsave(x, d); return nullptr; }
void *m_color(t_jnewobj *x, long index) { jnewobj_color(x, index); return nullptr; }
void *m_postname(t_jnewobj *x) { return jnewobj_postname(x); }
void *m_enter(t_jnewobj *x) { jnewobj_enter(x); return nullptr; }
void *m_drag(t_jnewobj *x, t_symbol *sel, t_symbol *item) { jnewobj_drag_newobj_message(x, sel, item); return nullptr; }
// Mouse messages carry the point by value, as every box's mouse methods take it.
void *m_dblclick(t_jnewobj *x, t_object *view, t_pt pt, long modifiers)
{
    jnewobj_mousedoubleclick(x, view, pt, modifiers);
    return nullptr;
}

// Forwarded as they came to the held object.
void *forward(t_jnewobj *x, const char *sel, void *a, void *b, void *c, void *d)
{
    t_object *o = held(x);
    if (!o)
        return nullptr;
    method m = zgetfn(o, S(sel));
    return m ? m(o, a, b, c, d) : nullptr;
}
void *m_enumerate(t_jnewobj *x, void *a, void *b, void *c, void *d) { return forward(x, "objectspecific_enumerate", a, b, c, d); }
void *m_itemchosen(t_jnewobj *x, void *a, void *b, void *c, void *d) { return forward(x, "objectspecific_itemchosen", a, b, c, d); }

long hook_isnewex(void *x) { return isnewex(static_cast<t_object *>(x)); }

void newobj_attributes(t_noxclass *c)
{
    class_attr_addattr_parse(c, S("patching_rect"), "default", S("float64"), 0, "0. 0. 100. 0.");
    class_attr_addattr_parse(c, S("color"), "default", S("float64"), 0, ".8 .84 .71 1.");
    class_attr_addattr_parse(c, S("color"), "label", S("symbol"), 0, str_tr("Border Color"));
    class_attr_addattr_parse(c, S("color"), "messagename", S("symbol"), 0, "bordercolor");
    class_addattr(c, attr_offset_array_new("bordercolor", S("float64"), 4, 0, nullptr, nullptr, 0,
                                           static_cast<long>(offsetof(t_jbox, b_color))));
    class_attr_addattr_parse(c, S("bordercolor"), "alias", S("symbol"), 0, "color");
    class_attr_addattr_parse(c, S("bordercolor"), "save", S("long"), 0, "0");
    class_attr_addattr_parse(c, S("bordercolor"), "nodefaultname", S("long"), 0, "1");
    class_attr_addattr_parse(c, S("bordercolor"), "invisible", S("long"), 0, "1");
    class_attr_addattr_parse(c, S("textcolor"), "default", S("float64"), 0, "0. 0. 0. 1.");
    class_addattr(c, attr_offset_array_new("bgcolor", S("float64"), 4, 0, nullptr, nullptr, 0,
                                           static_cast<long>(offsetof(t_jnewobj, j_bgcolor))));
    class_attr_addattr_parse(c, S("bgcolor"), "default", S("float64"), 0, "1. 1. 1. 1.");
    class_attr_addattr_parse(c, S("bgcolor"), "save", S("long"), 0, "1");
    class_attr_addattr_parse(c, S("bgcolor"), "paint", S("long"), 0, "1");
    class_attr_addattr_parse(c, S("bgcolor"), "style", S("symbol"), 0, "rgba");
    class_attr_addattr_parse(c, S("bgcolor"), "label", S("symbol"), 0, str_tr("Background Color"));
    class_attr_addattr_parse(c, S("bgcolor"), "category", S("symbol"), 0, str_tr("Color"));
    // The named default colours ("control_bg", "control_fg", "control_text_bg") are registered
    // with the class (jnewobj_initclass); the values above stand until a host sends colours.
}

} // namespace

void jnewobj_installboxhooks(void)
{
    // The kernel asks for the held object only of boxes the first hook accepts.
    auto held = [](void *box) -> void * {
        t_object *o = jbox_get_object(box);
        return o == box ? nullptr : o;
    };
    object_method_setboxhooks(hook_isnewex, held);
    object_attr_setboxhooks(hook_isnewex, held);
}

void jnewobj_initclass(void)
{
    if (s_newobj_class)
        return;
    t_noxclass *c = class_new("newobj", M(jnewobj_new), M(jnewobj_free), sizeof(t_jnewobj), nullptr,
                              atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    nox_kernel_internal::object_place_instances(c, false); // deliveries read its object, not the box
    jbox_initclass(c, kNewobjClassFlags);
    newobj_attributes(c);
    const int P = atomtype_private;
    class_addmethod(c, M(m_paint), "paint", P, 0);
    class_addmethod(c, M(m_getdrawparams), "getdrawparams", P, 0);
    class_addmethod(c, M(m_jsave), "jsave", P, 0);
    class_addmethod(c, M(m_nothing), "preset", 0);
    class_addmethod(c, M(m_color), "color", atomtype_long, 0);
    class_addmethod(c, M(m_getimage), "getimage", P, 0);
    class_addmethod(c, M(m_nothing), "setimage", P, 0);
    class_addmethod(c, M(m_dblclick), "mousedoubleclick", P, 0);
    class_addmethod(c, M(m_enter), "enter", P, 0);
    class_addmethod(c, M(m_enter), "pupdate", P, 0);
    class_addmethod(c, M(m_postname), "postname", P, 0);
    class_addmethod(c, M(jnewobj_autocompletion), "autocompletion", P, 0);
    class_addmethod(c, M(jnewobj_autocompletion_query), "autocompletion_query", P, 0);
    class_addmethod(c, M(jnewobj_tokenmode), "tokenmode", P, 0);
    class_addmethod(c, M(jnewobj_getdescription), "getdescription", P, 0);
    class_addmethod(c, M(jnewobj_getnametextandicon), "getnametextandicon", P, 0);
    class_addmethod(c, M(jnewobj_getargumentinfo), "getargumentinfo", P, 0);
    class_addmethod(c, M(jnewobj_getattributeinfo), "getattributeinfo", P, 0);
    class_addmethod(c, M(jnewobj_replacenametext), "replacenametext", P, 0);
    class_addmethod(c, M(jbox_notify), "notify", P, 0);
    class_addmethod(c, M(m_drag), "drag_newobj_message", P, 0);
    class_addmethod(c, M(m_enumerate), "objectspecific_enumerate", P, 0);
    class_addmethod(c, M(m_itemchosen), "objectspecific_itemchosen", P, 0);
    class_addmethod(c, M(jnewobj_stdargs), "stdargs", P, 0);
    class_register(_sym_box, c);
    class_parameter_register_default_color(c, S("color"), S("control_bg"));
    class_parameter_register_default_color(c, S("textcolor"), S("control_fg"));
    class_parameter_register_default_color(c, S("bgcolor"), S("control_text_bg"));
    class_alias(c, S("newex"));
    s_newobj_class = c;
    jnewobj_installboxhooks();
}

void jnewobj_pupdate(t_jnewobj *x) { jnewobj_enter(x); }

// ---- retyping -----------------------------------------------------------------------------------

void jnewobj_enter(t_jnewobj *x)
{
    if (!x)
        return;
    t_jbox *b = box_of(x);
    t_object *tf = b->b_textfield;
    if (!tf) {
        object_error(&b->b_ob, "jnewobj_enter: no textfield!");
        return;
    }
    const char *text = textfield_textptr(tf);
    if (!text) {
        object_error(&b->b_ob, "jnewobj_enter: textPtr is NULL!");
        return;
    }
    t_object *o = held(x);
    if (!*text && !o)
        return;
    // The first word: at most 1,023 characters, up to the first blank.
    char word[1024];
    size_t n = 0;
    while (text[n] && n < sizeof word - 1 && !std::strchr(" \t\r\n", text[n])) {
        word[n] = text[n];
        n++;
    }
    word[n] = 0;
    // The first word goes into the typed-text history, which puts it first among completions.
    // (Counting typed uses in the file database comes with that service.)
    t_symbol *first = gensym(word);
    if (*word)
        userhistory_add(S("newobj"), first, S("object"), _sym_nothing);
    bool ispatcherword = first == S("p") || first == S("patcher");
    bool isui = false;
    if (!ispatcherword && *word) {
        t_noxclass *c = class_getifloaded_casefree(_sym_box, first);
        isui = c && class_is_ui(c);
    }

    if (o) {
        t_noxclass *oc = object_class(o);
        bool inplace = (oc && (oc->flags & kClassFlagRetypeInPlace) && first == object_classname(o)) ||
                       (text_is_patcher(b) && ispatcherword);
        if (inplace) {
            if (t_object *ft = object_attr_get(&b->b_ob, S("frozen_text"))) {
                (void)ft;
                Atoms v;
                if (object_attr_getvalueof(&b->b_ob, S("frozen_text"), &v.ac, &v.av) == NOX_ERR_NONE && v.ac > 0) {
                    auto *s = static_cast<t_object *>(atom_getobj(v.av));
                    object_deleteattr(&b->b_ob, S("frozen_text"));
                    if (s)
                        object_free(s);
                }
            }
            char *t = const_cast<char *>(text);
            atombuf_text_flags(&b->b_binbuf, &t, static_cast<long>(std::strlen(text)), 3);
            atombuf_eval(b->b_binbuf, 0, nullptr, o);
            return;
        }
    }

    t_dictionary *nd = dictionary_sprintf("@noxclass %s", "newobj");
    if (!nd)
        return;
    dictionary_readonly(nd, 1);
    if (!isui) {
        for (const char *k : {"patching_rect", "presentation_rect"})
            dictionary_appendattribute(nd, S(k), S(k), &b->b_ob);
        dictionary_appendlong(nd, S("linecount"), -1);
        dictionary_appendlong(nd, S("presentation_linecount"), -1);
        for (const char *k : {"fontname", "fontsize", "fontface", "textjustification", "color", "bgcolor", "textcolor",
                              "background", "hidden", "ignoreclick"})
            if (object_attr_get(&b->b_ob, S(k)))
                dictionary_appendattribute(nd, S(k), S(k), &b->b_ob);
        if (b->b_name && b->b_name != _sym_nothing)
            dictionary_appendsym(nd, S("varname"), b->b_name);
        if (b->b_annotation && *b->b_annotation)
            dictionary_appendsym(nd, S("annotation"), gensym(b->b_annotation));
        if (b->b_hint && *b->b_hint)
            dictionary_appendsym(nd, S("hint"), gensym(b->b_hint));
    }
    dictionary_appendstring(nd, S("text"), text);
    t_dictionary *wrap = dictionary_new();
    t_dictionary *outer = dictionary_new();
    if (!wrap || !outer) {
        object_free(nd);
        if (wrap)
            object_free(wrap);
        if (outer)
            object_free(outer);
        return;
    }
    dictionary_appenddictionary(wrap, _sym_box, &nd->ob);
    t_atom a;
    atom_setobj(&a, wrap);
    dictionary_appendatoms(outer, S("boxes"), 1, &a);
    // The patcher makes the new box in this one's place and frees this one.
    jbox_swapme(b, &outer->ob);
    object_free(outer);
}
