// Placeholders for what could not be made: "jbogus" (a plain object an object box holds) and
// "juibogus" (a box of its own that keeps its dictionary's entries as attributes and saves them
// back). Both take every message and drop it, and grow inlets and outlets when cords name them.
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jbox_internal.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jnewobj.h"

namespace {

#define M(f) nox_kernel_internal::as_method(f)

t_noxclass *s_jbogus_class = nullptr;
t_noxclass *s_juibogus_class = nullptr;
t_juibogus_painter s_painter = nullptr; // installed by the interface layer at start-up

// Box flags of the user-interface placeholder: first inlet drawn, no border, grows both ways (and
// a bit the box base ignores).
constexpr long kJuibogusBoxFlags = 0x4B;
// Most ports a cord may ask a placeholder for: a cord naming a port beyond is refused rather than
// growing the object without bound.
constexpr long kMaxPorts = 4096;

t_symbol *S(const char *s) { return gensym(s); }

void *m_ignore(t_object *, ...) { return nullptr; }

void copy_cut(char *buf, long size, const char *text)
{
    if (!buf || size <= 0)
        return;
    size_t n = std::strlen(text ? text : "");
    if (n > static_cast<size_t>(size - 1))
        n = static_cast<size_t>(size - 1);
    if (n)
        std::memcpy(buf, text, n);
    buf[n] = 0;
}

void *m_jbogus_helpname(t_object *x, char *buf, long size) { jbogus_helpname(x, buf, size); return nullptr; }
void *m_juibogus_helpname(t_juibogus *x, char *buf, long size) { juibogus_helpname(x, buf, size); return nullptr; }
void *m_juibogus_postname(t_juibogus *x) { return juibogus_postname(x); }
void *m_juibogus_paint(t_juibogus *x, t_object *view) { juibogus_paint(x, view); return nullptr; }

// Inlet n of a box as cords count them: with the first inlet drawn, 0 is the object itself.
void *box_inlet(t_jbox *b, t_object *o, long n)
{
    if (b->b_drawfirstin)
        return inlet_nth(o, n);
    return inlet_nth(o, n + 1);
}

} // namespace

void *jbogus_new(void)
{
    return s_jbogus_class ? object_alloc(s_jbogus_class) : nullptr;
}

void jbogus_helpname(t_object *x, char *buf, long size)
{
    t_object *box = nullptr;
    object_obex_lookup(x, S("#B"), &box);
    t_object *tf = nullptr;
    if (box && object_attr_get(box, S("textfield")))
        tf = static_cast<t_object *>(object_attr_getobj(box, S("textfield")));
    const char *text = nox_model::textfield_textptr(tf);
    if (!text) {
        copy_cut(buf, size, "jbogus");
        return;
    }
    std::string word;
    for (const char *p = text; *p && !std::strchr(" \t\r\n", *p); p++)
        word += *p;
    char help[512];
    if (nametab_helpname(help, gensym(word.c_str())))
        copy_cut(buf, size, help);
    else
        copy_cut(buf, size, word.c_str());
}

void juibogus_helpname(t_juibogus *x, char *buf, long size)
{
    // Without a real class name there is no help of its own: the name the box shows.
    copy_cut(buf, size, x && x->u_realclass && x->u_realclass != _sym_nothing ? x->u_realclass->name : "juibogus");
}

t_symbol *juibogus_postname(t_juibogus *x) { return x ? x->u_realclass : nullptr; }

void juibogus_setpainter(t_juibogus_painter painter) { s_painter = painter; }

void juibogus_paint(t_juibogus *x, t_object *view)
{
    if (x && view && s_painter)
        s_painter(x, view);
}

t_noxerr object_addattrs_fromdictionary(t_object *x, t_dictionary *d)
{
    if (!x || !d)
        return NOX_ERR_GENERIC;
    long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys_ordered(d, &n, &keys) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    for (long i = 0; i < n; i++) {
        t_symbol *key = keys[i];
        if (key == S("arguments") || key == S("#P") || object_attr_get(x, key))
            continue;
        // An entry holding an object (a dictionary, or objects in its atoms) is left out: the attribute would
        // share the object with the dictionary it came from. A string becomes a symbol.
        long ac = 0;
        t_atom *av = nullptr;
        t_atom one;
        const char *text = nullptr;
        if (dictionary_entryisstring(d, key)) {
            if (dictionary_getstring(d, key, &text) != NOX_ERR_NONE || !text)
                continue;
            atom_setsym(&one, gensym(text));
            ac = 1;
            av = &one;
        } else if (dictionary_entryisdictionary(d, key) || dictionary_getatoms(d, key, &ac, &av) != NOX_ERR_NONE) {
            continue;
        }
        bool holdsobject = false;
        for (long k = 0; k < ac; k++)
            if (atom_gettype(av + k) == atomtype_obj)
                holdsobject = true;
        if (holdsobject)
            continue;
        t_object *attr = attribute_new(key->name, nullptr, 0, nullptr, nullptr);
        if (!attr || object_addattr(x, attr) != NOX_ERR_NONE)
            continue;
        object_attr_setvalueof(x, key, ac, av);
        object_attr_addattr_parse(x, key, "save", S("char"), 0, "1");
        object_attr_addattr_parse(x, key, "bogus", S("char"), 0, "1");
    }
    dictionary_freekeys(d, n, keys);
    return NOX_ERR_NONE;
}

void *juibogus_new(t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_obj || !s_juibogus_class)
        return nullptr;
    t_object *first = static_cast<t_object *>(atom_getobj(argv));
    if (!first || object_classname(first) != _sym_dictionary)
        return nullptr;
    auto *d = reinterpret_cast<t_dictionary *>(first);
    auto *x = static_cast<t_juibogus *>(object_alloc(s_juibogus_class));
    if (!x)
        return nullptr;
    if (jbox_new(&x->u_box, kJuibogusBoxFlags, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->u_box.b_firstin = &x->u_box.b_ob;
    x->u_box.b_bogus = 1;
    object_addattrs_fromdictionary(&x->u_box.b_ob, d);
    attr_dictionary_process(x, d);
    jbox_ready(&x->u_box);
    return x;
}

void juibogus_free(t_juibogus *x)
{
    if (x)
        jbox_free(&x->u_box);
}

void *jbogus_makeoutlet(t_jbox *b, long n)
{
    if (!b || n < 0)
        return nullptr;
    t_object *o = jbox_getobject(b);
    if (n >= kMaxPorts) {
        object_error(o, "outlet %ld out of range", n);
        return nullptr;
    }
    while (outlet_count(o) <= n)
        if (!outlet_append(o, nullptr, nullptr))
            return nullptr;
    jbox_io(b);
    return outlet_nth(o, n);
}

void *jbogus_makeinlet(t_jbox *b, long n)
{
    if (!b || n < 0)
        return nullptr;
    t_object *o = jbox_getobject(b);
    if (n >= kMaxPorts) {
        object_error(o, "inlet %ld out of range", n);
        return nullptr;
    }
    while (inlet_count(o) <= n)
        if (!inlet_append(o, o, nullptr, nullptr))
            return nullptr;
    jbox_io(b);
    return box_inlet(b, o, n);
}

void jbogus_initclass(void)
{
    if (!s_jbogus_class) {
        t_noxclass *c = class_new("jbogus", M(jbogus_new), nullptr, sizeof(t_object), nullptr, 0);
        class_setnoinlet(c);
        class_addmethod(c, M(m_ignore), "int", atomtype_long, 0);
        class_addmethod(c, M(m_ignore), "float", atomtype_float, 0);
        class_addmethod(c, M(m_ignore), "bang", 0);
        class_addmethod(c, M(m_ignore), "list", atomtype_gimme, 0);
        class_addmethod(c, M(m_ignore), "anything", atomtype_gimme, 0);
        class_addmethod(c, M(m_jbogus_helpname), "helpname", atomtype_private, 0);
        class_register(_sym_box, c);
        s_jbogus_class = c;
    }
    if (!s_juibogus_class) {
        t_noxclass *c = class_new("juibogus", M(juibogus_new), M(juibogus_free), sizeof(t_juibogus), nullptr,
                                  atomtype_gimme, 0);
        c->flags |= CLASS_FLAG_NEWDICTIONARY;
        class_setnoinlet(c);
        jbox_initclass(c, 0);
        class_addattr(c, attr_offset_new("realclass", S("symbol"), 0, nullptr, nullptr,
                                         static_cast<long>(offsetof(t_juibogus, u_realclass))));
        class_addmethod(c, M(m_ignore), "int", atomtype_long, 0);
        class_addmethod(c, M(m_ignore), "float", atomtype_float, 0);
        class_addmethod(c, M(m_ignore), "bang", 0);
        class_addmethod(c, M(m_ignore), "list", atomtype_gimme, 0);
        class_addmethod(c, M(m_ignore), "anything", atomtype_gimme, 0);
        class_addmethod(c, M(m_ignore), "mousedown", atomtype_private, 0);
        class_addmethod(c, M(m_juibogus_helpname), "helpname", atomtype_private, 0);
        class_addmethod(c, M(m_juibogus_postname), "postname", atomtype_private, 0);
        class_addmethod(c, M(m_juibogus_paint), "paint", atomtype_private, 0);
        class_register(_sym_box, c);
        s_juibogus_class = c;
    }
}
