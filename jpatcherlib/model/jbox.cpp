// The box base: creation from a box dictionary (jbox_new), making ready, freeing, holding an
// object and taking its inlets and outlets, drawing parameters and redraw requests.
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jbox_ports.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/critical.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/systhread.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/delivery_free.h"
#include "jpatcherlib/model/jbox_delete.h"

using namespace nox_model;

// Looks the name up in the class table of the given namespace. It gives null when the namespace
// has no table or the name is not in it. jbox_new uses it to make a text field only when a
// "textfield" class is registered in the nobox namespace.
t_noxclass *nox_model::registered_class(t_symbol *name_space, t_symbol *name)
{
    t_hashtab *t = class_namespace_fromsym(name_space);
    t_object *c = nullptr;
    if (!t || hashtab_lookup(t, name, &c) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_noxclass *>(c);
}

// Renders the box's atom buffer as text through a temporary handle, which is freed on every path.
// The result is empty when there is no box or buffer, when the conversion fails, or when the
// length is zero. jbox_new calls it to keep the text as it was before "#" arguments are replaced.
std::string nox_model::typedtext_string(t_jbox *b, long flags)
{
    if (!b || !b->b_binbuf)
        return std::string();
    t_handle h = sysmem_newhandle(0);
    long len = 0;
    std::string s;
    if (h && atombuf_totext_flags(b->b_binbuf, h, &len, flags) == 0 && len > 0)
        s.assign(*h, static_cast<size_t>(len));
    if (h)
        sysmem_freehandle(h);
    return s;
}

namespace {

// Made on first use. Its thing points at the box that jbox_ready handled last, and jbox_delete and
// jbox_free clear it when it still points at the box that is going.
t_symbol *s_newest_box_sym = nullptr;

t_symbol *newest_box_sym()
{
    if (!s_newest_box_sym)
        s_newest_box_sym = gensym("g_nox_newest_box");
    return s_newest_box_sym;
}

// Applies an entry of the dictionary (else of the class's prototype) as the attribute.
void apply(t_jbox *b, t_dictionary *d, const char *key)
{
    // The entry key and the attribute name are the same symbol, so "fontsize" in the dictionary
    // sets the "fontsize" attribute.
    dictionary_getattribute(d, gensym(key), gensym(key), &b->b_ob);
}

// Replaces "#" arguments in every entry but "text"; records the unreplaced atoms.
void replace_pound_args(t_jbox *b, t_dictionary *d, long argc, t_atom *argv)
{
    // "text" is skipped because jbox_new replaces its arguments in the atom buffer. "#P" holds the
    // patcher, and "replaced_args" is this function's own record.
    long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys_ordered(d, &n, &keys) != NOX_ERR_NONE)
        return;
    t_dictionary *replaced = nullptr;
    for (long i = 0; i < n; i++) {
        t_symbol *key = keys[i];
        if (key == gensym("text") || key == gensym("#P") || key == gensym("replaced_args"))
            continue;
        long oldcount = 0;
        t_atom *oldatoms = nullptr;
        // Nothing was replaced in this entry, so it gets no record and no freeze. Any atoms handed
        // back are still freed.
        if (!dictionary_replaceargs(d, key, argc, argv, '#', 0, &oldcount, &oldatoms)) {
            if (oldatoms)
                sysmem_freeptr(oldatoms);
            continue;
        }
        // The record dictionary is made at the first replacement only, so a dictionary without "#"
        // arguments never gains a "replaced_args" entry.
        if (!replaced) {
            replaced = dictionary_new();
            if (replaced)
                dictionary_appenddictionary(d, gensym("replaced_args"), &replaced->ob);
        }
        if (replaced)
            dictionary_appendatoms(replaced, key, oldcount, oldatoms);
        // Only an entry that is also an attribute of the box is frozen, with the unreplaced atoms
        // as its freeze value, so that a save can write the "#" form back.
        if (object_attr_get(&b->b_ob, key)) {
            t_atom one;
            atom_setlong(&one, 1);
            object_attr_addattr_atoms(&b->b_ob, key, "frozen", gensym("char"), 0, 1, &one);
            object_attr_addattr_atoms(&b->b_ob, key, "autofrozen", gensym("char"), 0, 1, &one);
            object_attr_addattr_atoms(&b->b_ob, key, "freezevalue", gensym("atom"), 0, oldcount, oldatoms);
        }
        if (oldatoms)
            sysmem_freeptr(oldatoms);
    }
    dictionary_freekeys(d, n, keys);
}

} // namespace

// The caller must pass a dictionary argument. When jbox_new refuses the box, the object is freed
// here and null is returned. b_firstin starts at the box itself, so jbox_getobject returns the box
// until another object is set. jbox_endnew finishes what this begins.
t_jbox *jbox_alloc(t_noxclass *c, long flags, long argc, t_atom *argv)
{
    if (!c || !object_dictionaryarg(argc, argv))
        return nullptr;
    auto *b = static_cast<t_jbox *>(object_alloc(c));
    if (!b)
        return nullptr;
    if (jbox_new(b, flags, argc, argv) != 0) {
        object_free(b);
        return nullptr;
    }
    b->b_firstin = &b->b_ob;
    return b;
}

// The dictionary's attributes are set before jbox_ready, so its frozen and pending attributes, its
// inlets and outlets and the patcher's "newobject" notice all see the loaded values.
void *jbox_endnew(t_jbox *b, long argc, t_atom *argv)
{
    attr_dictionary_process(b, object_dictionaryarg(argc, argv));
    jbox_ready(b);
    return b;
}

t_atom_long jbox_new(t_jbox *b, long flags, long argc, t_atom *argv)
{
    if (!b)
        return -1;
    // g_nox_newest is restored after the box is linked, so nothing the construction steps set
    // there stays.
    void *newest = g_nox_newest;
    // Zeroes everything from b_patcher to the end of t_jbox and leaves the object header in front
    // of it untouched. Every box field therefore starts at zero or null before the flags are read.
    std::memset(reinterpret_cast<char *>(b) + offsetof(t_jbox, b_patcher), 0,
                sizeof(t_jbox) - offsetof(t_jbox, b_patcher));
    t_noxclass *c = object_class(b);
    t_dictionary *d = nullptr;
    t_object *patcher = nullptr;
    // There are two calling forms. A class that takes a dictionary gets it as argv[0], with the
    // patcher under "#P". Any other class gets the patcher as argv[0] and an optional dictionary
    // as argv[1], and falls back to its class prototype.
    if (c && (c->flags & CLASS_FLAG_NEWDICTIONARY)) {
        t_object *dict = argc > 0 && argv ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
        if (dict && object_classname(dict) == _sym_dictionary)
            d = reinterpret_cast<t_dictionary *>(dict);
        if (!d || dictionary_getobject(d, gensym("#P"), &patcher) != NOX_ERR_NONE || !patcher) {
            // Every later step needs the patcher: the box is refused and its class frees it.
            error("no patcher in box dictionary constructor");
            return -1;
        }
    } else {
        patcher = argc > 0 && argv ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
        t_object *dict = argc > 1 ? static_cast<t_object *>(atom_getobj(argv + 1)) : nullptr;
        if (dict && object_classname(dict) == _sym_dictionary)
            d = reinterpret_cast<t_dictionary *>(dict);
        else
            d = dictionary_prototypefromclass(c);
    }
    // A return of -1 makes jbox_alloc and juibogus_new free the object.
    if (!patcher || !jpatcher_is_patcher(patcher)) {
        error("no patcher in box dictionary constructor");
        return -1;
    }
    auto *p = reinterpret_cast<t_jpatcher *>(patcher);
    // The prototype is used as the source of a "rect" when the box dictionary has neither
    // "patching_rect" nor "rect".
    t_dictionary *proto = dictionary_prototypefromclass(c);

    // The box stores itself under "#B", which is how jbogus_helpname finds the box from the object
    // it holds.
    object_obex_store(&b->b_ob, gensym("#B"), &b->b_ob);
    b->b_patcher = patcher;
    b->b_hidden = p->p_hiddenmode != 0;
    b->b_name = b->b_id = b->b_prototypename = _sym_nothing;
    b->b_drawfirstin = (flags & JBOX_DRAWFIRSTIN) != 0;
    b->b_outline = (flags & JBOX_NODRAWBOX) == 0;
    b->b_drawinlast = (flags & JBOX_DRAWINLAST) != 0;
    b->b_nogrow = (flags & JBOX_NOGROW) != 0;
    b->b_growy = (flags & JBOX_GROWY) != 0;
    b->b_growboth = (flags & JBOX_GROWBOTH) != 0;
    b->b_ignoreclick = (flags & JBOX_IGNORELOCKCLICK) != 0;
    // A class with a "nextfocus" attribute is hilitable even without JBOX_HILITE.
    b->b_hilitable = (flags & JBOX_HILITE) != 0 || (c && class_attr_get(c, gensym("nextfocus")));
    b->b_background = (flags & JBOX_BACKGROUND) != 0;
    b->b_mousedragdelta = (flags & JBOX_MOUSEDRAGDELTA) != 0;
    b->b_drawiolocked = (flags & JBOX_DRAWIOLOCKED) != 0;
    b->b_drawbackground = (flags & JBOX_DRAWBACKGROUND) != 0;
    b->b_inspectself = (flags & JBOX_INSPECTSELF) != 0;
    b->b_color = {1., 1., 1., 1.};
    b->b_useimagebuffer = 1;
    b->b_fontname = p->p_default_fontname;
    b->b_fontsize = p->p_default_fontsize;
    b->b_fontface = static_cast<char>(p->p_default_fontface);
    // Only a box made with JBOX_BINBUF gets an atom buffer, and the text below is parsed only when
    // that buffer exists.
    if (flags & JBOX_BINBUF)
        b->b_binbuf = atombuf_new(0, nullptr);
    b->b_boxstate = JBOX_STATE_LAYOUTPENDING;

    t_symbol *givenid = nullptr;
    t_jbox *orderbefore = nullptr;
    t_atom_long orderfront = 0;
    const char *text = nullptr;
    if (d) {
        long pac = 0;
        t_atom *pav = nullptr;
        // The patcher's "arguments" are copied into args before pav is freed, because both the
        // atom buffer and the dictionary entries are replaced with them.
        bool has_args = object_attr_getvalueof(patcher, gensym("arguments"), &pac, &pav) == NOX_ERR_NONE && pac > 0;
        // "#n" is argument n of the list the loader gave: argument 0 is the patcher's $0.
        std::vector<t_atom> args;
        if (has_args)
            args.assign(pav, pav + pac);
        // When there is no "text" string, the text is taken from the nested "textfield"
        // dictionary, if there is one.
        if (dictionary_getstring(d, gensym("text"), &text) != NOX_ERR_NONE) {
            t_object *tf = nullptr;
            text = nullptr;
            if (dictionary_getdictionary(d, gensym("textfield"), &tf) == NOX_ERR_NONE && tf)
                dictionary_getstring(reinterpret_cast<t_dictionary *>(tf), gensym("text"), &text);
        }
        if (text && b->b_binbuf) {
            t_symbol *cls = nullptr;
            long pflags = 0;
            // A "noxclass" of "newobj" marks the box and changes the parse flags for its text.
            if (dictionary_getsym(d, gensym("noxclass"), &cls) == NOX_ERR_NONE && cls == gensym("newobj")) {
                b->b_isnewobj = 1;
                pflags = 3;
            }
            char *t = const_cast<char *>(text);
            atombuf_text_flags(&b->b_binbuf, &t, static_cast<long>(std::strlen(text)), pflags);
            // The text is kept as it was before replacement only when replacing changed something.
            // It is stored as a string object in the invisible "frozen_text" attribute, and
            // jbox_free frees it.
            if (has_args) {
                std::string before = typedtext_string(b);
                if (atombuf_replacepoundargs(b->b_binbuf, static_cast<long>(args.size()), args.data())) {
                    t_string *s = string_new(before.c_str());
                    if (s) {
                        t_atom a;
                        atom_setobj(&a, s);
                        object_addattr_atoms(&b->b_ob, "frozen_text", gensym("object"), 0x300, 1, &a);
                        object_attr_addattr_parse(&b->b_ob, gensym("frozen_text"), "invisible", gensym("long"), 0, "1");
                    }
                }
            }
        }
        if (has_args)
            replace_pound_args(b, d, static_cast<long>(args.size()), args.data());
        if (pav)
            sysmem_freeptr(pav);

        // Rectangles are read as copies: a pointer into the stored atoms would make the box
        // dictionary copy in the class defaults it shares (and the prototype its snapshot
        // again), as for a caller that may change them.
        t_atom rect[16];
        // When "patching_rect" is missing, it is made from "rect", and then from the prototype's
        // "rect". ac is reset to 16 before the second try because the first copy may have changed
        // it. For example, a dictionary with only "rect 10 20 50 22" gets "patching_rect 10 20 50
        // 22".
        if (!dictionary_hasentry(d, ps_patching_rect)) {
            long ac = 16;
            t_atom *av = rect;
            if (dictionary_copyatoms(d, gensym("rect"), &ac, &av) == NOX_ERR_NONE ||
                (ac = 16, proto && dictionary_copyatoms(proto, gensym("rect"), &ac, &av) == NOX_ERR_NONE))
                dictionary_appendatoms(d, ps_patching_rect, ac, av);
        }
        apply(b, d, "patching_rect");
        apply(b, d, "patching_position");
        apply(b, d, "presentation");
        {
            // A presentation rectangle needs at least four atoms and a positive width and height.
            // For example, "0 0 0 0" is ignored and the attribute stays at its own value.
            long ac = 16;
            t_atom *av = rect;
            if (dictionary_copyatoms(d, ps_presentation_rect, &ac, &av) == NOX_ERR_NONE && ac >= 4 &&
                atom_getfloat(av + 2) > 0. && atom_getfloat(av + 3) > 0.)
                object_attr_setvalueof(b, ps_presentation_rect, ac, av);
        }
        for (const char *k : {"presentation_position", "hint", "hidden", "fontname", "fontface", "fontsize",
                              "color", "varname"})
            apply(b, d, k);
        // The id is only read here. It is checked against the patcher's existing ids after the
        // dictionary is read.
        dictionary_getsym(d, gensym("id"), &givenid);
        // These entries are applied only to a box whose class has the attribute, so a class
        // without "annotation" gets no error from the dictionary.
        for (const char *k : {"background", "ignoreclick", "boxalpha", "annotation", "hinttrack"})
            if (object_attr_get(&b->b_ob, gensym(k)))
                apply(b, d, k);
        t_symbol *pn = nullptr;
        if (dictionary_getsym(d, gensym("prototypename"), &pn) == NOX_ERR_NONE && pn)
            b->b_prototypename = pn;
        t_symbol *ob = nullptr;
        // The box named by "orderbefore" is resolved now but used only after this box is linked,
        // since ordering needs it to be in the patcher's box list.
        if (dictionary_getsym(d, gensym("orderbefore"), &ob) == NOX_ERR_NONE && ob)
            orderbefore = jpatcher_getboxfromid(p, ob);
        dictionary_getlong(d, gensym("orderfront"), &orderfront);
        // A missing entry leaves its default. 0 1 1 is the combination that skips the
        // "boxtextinfo" attribute.
        t_atom_long fixwidth = 0, linecount = 1, plinecount = 1;
        dictionary_getlong(d, gensym("fixwidth"), &fixwidth);
        dictionary_getlong(d, gensym("linecount"), &linecount);
        dictionary_getlong(d, gensym("presentation_linecount"), &plinecount);
        for (const char *k : {"nextfocus", "prevfocus"})
            if (object_attr_get(&b->b_ob, gensym(k)))
                apply(b, d, k);
        // Kept for the first layout, which reads and deletes it. With the values the first layout
        // assumes when it is absent (0 1 1) it is not made: that spares most boxes an attribute
        // and the table of their own attributes.
        if (fixwidth != 0 || linecount != 1 || plinecount != 1) {
            t_atom info[3];
            atom_setlong(info, fixwidth);
            atom_setlong(info + 1, linecount);
            atom_setlong(info + 2, plinecount);
            object_addattr_atoms(&b->b_ob, "boxtextinfo", gensym("long"), 0x300, 3, info);
        }
    }

    // A given id is kept only when no box in the patcher already uses it. For example, a pasted
    // "obj-3" in a patcher that already has "obj-3" gets a new id, and the change from "obj-3" to
    // the new id is recorded with the patcher.
    if (givenid && givenid != _sym_nothing && !jpatcher_getboxfromid(p, givenid)) {
        b->b_id = givenid;
    } else {
        b->b_id = jpatcher_newobjid(p);
        if (givenid && givenid != _sym_nothing)
            jpatcher_appendnamechange(p, givenid, b->b_id);
    }
    // Instance, frozen and cached attribute attributes are read after the id is set and only when
    // there is a dictionary.
    if (d) {
        jbox_getinstanceattributes(b, d);
        jbox_markfrozenattributes(b, d);
        jbox_cacheattrattributes(b, d);
    }
    // The text field is made only when its class is registered. Its text comes from the atom
    // buffer when there is one, and otherwise from the raw "text" string through "settext".
    if (flags & JBOX_TEXTFIELD) {
        if (registered_class(_sym_nobox, gensym("textfield"))) {
            t_atom a;
            atom_setobj(&a, b);
            b->b_textfield = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("textfield"), 1, &a));
        }
        if (d)
            apply(b, d, "textjustification");
        if (b->b_binbuf)
            jbox_updatetextfield(b);
        else if (text && *text && b->b_textfield)
            object_method(b->b_textfield, gensym("settext"), text);
        if (d && object_attr_get(&b->b_ob, gensym("textcolor")))
            apply(b, d, "textcolor");
    }
    jpatcher_linkbox(p, b);
    if (orderbefore)
        jbox_orderbefore(b, orderbefore);
    else if (orderfront)
        jbox_bringtofront(b);
    g_nox_newest = newest;
    t_symbol *cls = object_classname(b);
    // "newobj", "message" and "comment" boxes are not registered. Any other box is registered
    // under a unique name in the box namespace, and a dictionary-constructed class also attaches
    // to itself.
    if (cls != gensym("newobj") && cls != gensym("message") && cls != gensym("comment")) {
        object_register(_sym_box, symbol_unique(), b);
        if (c && (c->flags & CLASS_FLAG_NEWDICTIONARY))
            object_attach_byptr(b, b);
    }
    return 0;
}

// The steps run in a fixed order. Pending frozen attributes and attribute attributes come first,
// then inlets and outlets, then the text field's "ready", then autostimulation and the patcher's
// "newobject" notice. JBOX_STATE_READY is set last.
void jbox_ready(t_jbox *b)
{
    if (!b)
        return;
    jbox_process_frozen_pendingattrs(b);
    jbox_getattrattributes(b);
    jbox_io(b);
    if (b->b_textfield) {
        // "ready" is read-only to everyone but the box that holds the text field.
        t_atom one;
        atom_setlong(&one, 1);
        object_attr_setvalueof_internal(b->b_textfield, gensym("ready"), 1, &one);
    }
    object_obex_autostimulate_set(&b->b_ob, 1);
    jpatcher_boxnotify(box_patcher(b), b, ps_newobject);
    newest_box_sym()->thing = &b->b_ob;
    b->b_boxstate |= JBOX_STATE_READY;
}

namespace {
// jbox_delete and jbox_free both increase it. It is atomic so another thread can read it, and a
// changed value shows that one of them ran in between.
std::atomic<t_atom_ulong> s_deletecount{0};

// The deferred form of the final free, for a delete made off the main thread.
void free_deleted_box(t_jbox *b, t_symbol *, short, t_atom *)
{
    object_free(&b->b_ob);
}
} // namespace

t_atom_ulong jbox_deletecount(void)
{
    return s_deletecount.load(std::memory_order_acquire);
}

// A box already marked deleted returns at once, so a second delete does nothing. The mark is set
// inside the critical region, before the box is unlinked.
void jbox_delete(t_jbox *b)
{
    if (!b || (b->b_boxstate & JBOX_STATE_DELETED))
        return;
    // The box leaves under the global scheduler's timer region, so no clock of that scheduler
    // (a pvar forwarding to the box by name, a cord from a metro) is inside the box or finds it
    // while it goes: a run either ends before or starts after the box has left.
    critical_enter(nullptr);
    b->b_boxstate |= JBOX_STATE_DELETED;
    s_deletecount.fetch_add(1, std::memory_order_acq_rel);
    walk_box_freed(b);
    if (t_jpatcher *p = box_patcher(b)) {
        // The views hear "free" first and the cords go after them (on the main thread the
        // notice runs at once and takes the cords); a notice queued from another thread comes
        // later, so whatever cords are left go now.
        jpatcher_boxnotify(p, b, ps_free);
        jpatcher_freeconnectedlines(p, b);
        jpatcher_unlinkbox(p, b);
    }
    if (newest_box_sym()->thing == &b->b_ob)
        newest_box_sym()->thing = nullptr;
    critical_exit(nullptr);
    // Unlinking happened under the lock. The object itself is freed outside it: on the main thread
    // at once through the patcher's delivery-aware free, and otherwise by a low-priority deferral
    // to the main thread.
    if (systhread_ismainthread())
        outlet_free_after_delivery_owned(&b->b_ob, box_patcher(b));
    else
        defer_low(b, nox_kernel_internal::as_method(free_deleted_box), nullptr, 0, nullptr);
}

// A box already passed through jbox_delete was notified and unlinked there, so only the rest of
// the teardown runs here.
void jbox_free(t_jbox *b)
{
    if (!b)
        return;
    s_deletecount.fetch_add(1, std::memory_order_acq_rel);
    walk_box_freed(b);
    t_jpatcher *p = box_patcher(b);
    if (p && !(b->b_boxstate & JBOX_STATE_DELETED)) {
        jpatcher_boxnotify(p, b, ps_free);
        jpatcher_unlinkbox(p, b);
    }
    if (newest_box_sym()->thing == &b->b_ob)
        newest_box_sym()->thing = nullptr;
    long ac = 0;
    t_atom *av = nullptr;
    // The string is taken out and the attribute is set to a null object before the string is
    // freed, so the attribute never holds a freed pointer. av is freed whether or not a string was
    // found.
    if (object_attr_get(&b->b_ob, gensym("frozen_text")) &&
        object_attr_getvalueof(&b->b_ob, gensym("frozen_text"), &ac, &av) == NOX_ERR_NONE && ac > 0) {
        t_object *s = static_cast<t_object *>(atom_getobj(av));
        t_atom none;
        atom_setobj(&none, nullptr);
        object_attr_setvalueof(&b->b_ob, gensym("frozen_text"), 1, &none);
        if (s)
            object_free(s);
    }
    if (av)
        sysmem_freeptr(av);
    if (b->b_textfield) {
        object_free(b->b_textfield);
        b->b_textfield = nullptr;
    }
    if (b->b_binbuf) {
        atombuf_free(b->b_binbuf);
        b->b_binbuf = nullptr;
    }
    if (b->b_annotation) {
        sysmem_freeptr(b->b_annotation);
        b->b_annotation = nullptr;
    }
    if (b->b_hint) {
        sysmem_freeptr(b->b_hint);
        b->b_hint = nullptr;
    }
    // This undoes the object_register in jbox_new.
    object_unregister(b);
}

// Gives b_firstin, which is either the held object or the box itself, and falls back to the box
// when it is null.
t_object *jbox_getobject(t_jbox *b)
{
    if (!b)
        return nullptr;
    return b->b_firstin ? b->b_firstin : &b->b_ob;
}

// With a held object other than the box, the box's first inlet becomes the object's inlet 1, since
// inlet 0 is the object itself, and the box takes the object's outlets. With no held object, both
// are cleared. When the box holds itself, its own ports are left unchanged.
void jbox_io(t_jbox *b)
{
    if (!b)
        return;
    t_object *o = b->b_firstin;
    if (o && o != &b->b_ob) {
        b->b_ob.o_inlet = static_cast<struct _inlet *>(inlet_nth(o, 1));
        b->b_ob.o_outlet = o->o_outlet;
    } else if (!o) {
        b->b_ob.o_inlet = nullptr;
        b->b_ob.o_outlet = nullptr;
    }
    jbox_updateinletoutletxpos(b);
}

// The redraw is requested before the ports change. An object with an "imbed" method sets up the
// box itself and skips the default setup below. Otherwise the first inlet is drawn unless the
// object's class has no inlet.
void jbox_setinlet(t_jbox *b, t_object *o)
{
    if (!b)
        return;
    jbox_redraw(b);
    b->b_drawfirstin = 0;
    b->b_firstin = o;
    b->b_ob.o_inlet = nullptr;
    b->b_ob.o_outlet = nullptr;
    if (!o)
        return;
    if (method m = zgetfn(o, gensym("imbed"))) {
        m(o, b);
        return;
    }
    t_noxclass *c = object_class(o);
    b->b_drawfirstin = !(c && c->noinlet);
    jbox_io(b);
}

// Unlike jbox_setinlet, this leaves b_firstin as it is and only decides whether the first inlet is
// drawn before updating the ports.
void jbox_iosetup(t_jbox *b, t_object *o)
{
    if (!b)
        return;
    t_noxclass *c = o ? object_class(o) : nullptr;
    b->b_drawfirstin = !(c && c->noinlet);
    jbox_io(b);
}

// Starts from the patcher's drawing parameters. Without a patcher, params keeps what the caller
// put in. The border is zero when the box has no outline, and a class "getdrawparams" method may
// then adjust params, with its return value passed back.
t_atom_long jbox_getdrawparams(t_jbox *b, t_object *view, t_jboxdrawparams *params)
{
    if (!b || !params)
        return -1;
    t_jpatcher *p = box_patcher(b);
    if (p)
        *params = p->p_drawparams;
    if (!b->b_outline)
        params->d_bordersize = 0.f;
    static t_symbol *const s_getdrawparams = gensym("getdrawparams");
    if (method m = zgetfn(&b->b_ob, s_getdrawparams))
        return reinterpret_cast<t_atom_long>(m(b, view, params));
    return 0;
}

namespace {
// Kind 2 asks for the whole box and kind 1 for its contents, and the newer request replaces the
// older. The patcher's redraw queue is set only when it exists and the patcher has a visible view,
// so otherwise the box is only marked.
void request_redraw(t_jbox *b, char kind)
{
    b->b_spooled = kind;
    t_jpatcher *p = box_patcher(b);
    if (p && p->p_redrawqueue && jpatcher_hasvisibleview(p))
        sysqelem_set(reinterpret_cast<t_sysqelem *>(p->p_redrawqueue));
}
} // namespace

void jbox_redraw(t_jbox *b)
{
    if (b)
        request_redraw(b, 2);
}

void jbox_redrawcontents(t_jbox *b)
{
    if (b)
        request_redraw(b, 1);
}

// Every other box of the patcher whose held object has the same class name is redrawn. Nothing is
// redrawn while the patcher is being freed.
void jbox_redrawpeers(t_jbox *b)
{
    t_jpatcher *p = box_patcher(b);
    if (!p || p->p_freeing || !p->p_boxes)
        return;
    t_symbol *cls = object_classname(jbox_getobject(b));
    long n = static_cast<long>(linklist_getsize(p->p_boxes));
    for (long i = 0; i < n; i++) {
        auto *o = static_cast<t_jbox *>(linklist_getindex(p->p_boxes, i));
        if (o != b && object_classname(jbox_getobject(o)) == cls)
            jbox_redraw(o);
    }
}

// A view without a "locked" attribute counts as locked, so a hidden box is hidden there. In a
// presentation view, any box not in presentation is hidden as well.
long jbox_hiddenforview(t_jbox *b, t_object *view)
{
    if (!b || !view)
        return 0;
    long locked = object_attr_get(view, gensym("locked")) ? object_attr_getlong(view, gensym("locked")) : 1;
    if (b->b_hidden && locked)
        return 1;
    return object_attr_getlong(view, gensym("presentation")) && !b->b_presentation;
}

void jbox_dump(t_jbox *b)
{
    if (!b)
        return;
    post("jbox: varname=[%s] noxclass=[%s] background=[%d]", b->b_name ? b->b_name->name : "",
         object_classname(jbox_getobject(b))->name, b->b_background);
}

void jbox_get_boguscolor(t_jbox *, t_jrgba *c) { jpatcher_get_boguscolor(c); }

t_symbol *jbox_getclassname(t_jbox *b) { return b ? object_classname(jbox_getobject(b)) : nullptr; }

t_symbol *jbox_getclassfilename(t_jbox *b)
{
    t_noxclass *c = b ? object_class(jbox_getobject(b)) : nullptr;
    return c && c->filename ? c->filename : _sym_nothing;
}

long jbox_get_bogus(t_jbox *b) { return b ? b->b_bogus : 0; }
long jbox_isinlet(t_object *o) { return o && object_classname(o) == gensym("inlet"); }

t_object *jbox_get_patcher(t_jbox *b) { return b ? b->b_patcher : nullptr; }
t_symbol *jbox_get_id(t_jbox *b) { return b ? b->b_id : nullptr; }
t_symbol *jbox_get_varname(t_jbox *b) { return b ? b->b_name : nullptr; }
t_object *jbox_get_textfield(t_jbox *b) { return b ? b->b_textfield : nullptr; }

// The neighbour in the patcher's box list. It is null at either end, when the box is not in the
// list, or when there is no patcher.
t_jbox *jbox_get_nextobject(t_jbox *b)
{
    t_jpatcher *p = box_patcher(b);
    void *next = nullptr;
    if (!p || !p->p_boxes || linklist_next(p->p_boxes, b, &next) != NOX_ERR_NONE)
        return nullptr;
    return static_cast<t_jbox *>(next);
}

t_jbox *jbox_get_prevobject(t_jbox *b)
{
    t_jpatcher *p = box_patcher(b);
    void *prev = nullptr;
    if (!p || !p->p_boxes || linklist_prev(p->p_boxes, b, &prev) != NOX_ERR_NONE)
        return nullptr;
    return static_cast<t_jbox *>(prev);
}

