// What the quick-reference tests share: the object class "qrobj" (messages of every argument
// kind, attributes of every kind, a method taken by inlet 1 alone), a class of 600 attributes,
// stand-ins for the control classes made from box dictionaries, a spy view recording what the
// quick reference sends a view, and a patcher holding one object box of "qrobj".
#ifndef NOX_JPATCHERLIB_UI_TESTS_JBOX_QUICKREF_FIXTURE_H
#define NOX_JPATCHERLIB_UI_TESTS_JBOX_QUICKREF_FIXTURE_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/formats/boxtext.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "internals/message.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace qrtest {

// Shorthand for gensym, so tests can compare interned symbols by pointer.
inline t_symbol *S(const char *s) { return gensym(s); }
// Casts any typed function to the kernel's method type, letting constructors, free functions and
// handlers keep their real signatures when registered.
template <typename F> method M(F f) { return nox_kernel_internal::as_method(f); }

// ---- the object class "qrobj": messages of every argument kind, attributes of every kind ----
struct QrObj {
    t_object ob;
    // The proxy inlet made in qrobj_new and freed in qrobj_free; proxy_new writes the proxy's
    // number through the address of proxynum.
    void *proxy;
    long proxynum;
    // Storage behind the "level" attribute; qrobj_new sets it to 7, which the tests read back as
    // "(val = 7)".
    t_atom_long level;
    // Storage behind the "readonly" attribute; the ATTR_SET_OPAQUE_USER flag keeps it out of plain
    // entry lists.
    t_atom_long readonly;
    t_atom_long hidden;
    t_atom_long invis;
    // Index into the enumeration "off low high"; qrobj_new sets 2, which entries show as "2:
    // high".
    t_atom_long mode;
    // RGBA storage for the "colour" attribute, starting as translucent red (alpha 0.5), which
    // gives a two-part swatch.
    float colour[4];
    // RGBA storage for the "opaque" attribute, starting as opaque blue.
    float opaque[4];
    t_atom_long toggle;
    // Storage for a six-float array attribute, filled with 1 to 6 so entries read "1. 2. 3. 4. 5.
    // 6.".
    float six[6];
};

inline void *qr_nothing(QrObj *) { return nullptr; }
// Looks the class up by the name it is created under; returns null if that class is not
// registered.
inline void *qrobj_new(t_symbol *s, long, t_atom *)
{
    auto *x = static_cast<QrObj *>(object_alloc(class_findbyname(_sym_box, s)));
    if (!x)
        return nullptr;
    inlet_new(x, "int"); // inlet 2 takes numbers alone (each new inlet goes before the others)
    // Made after the "int" inlet, so the proxy takes position 1; "rightonly" is admitted there by
    // its inlet mask.
    x->proxy = proxy_new(x, 1, &x->proxynum);
    // One outlet.
    outlet_new(x, nullptr);
    x->level = 7;
    x->readonly = 3;
    x->mode = 2;
    const float c[4] = {1.f, 0.f, 0.f, 0.5f};
    std::memcpy(x->colour, c, sizeof c);
    const float o[4] = {0.f, 0.f, 1.f, 1.f};
    std::memcpy(x->opaque, o, sizeof o);
    for (int i = 0; i < 6; i++)
        x->six[i] = static_cast<float>(i + 1);
    return x;
}
inline void qrobj_free(QrObj *x) { object_free(x->proxy); }

// Adds a scalar attribute at a byte offset in the object; with null getter and setter, the value
// is read and written in place.
inline void attr(t_noxclass *c, const char *name, const char *type, long flags, long offset)
{
    class_addattr(c, attr_offset_new(name, S(type), flags, nullptr, nullptr, offset));
}

inline void qrobj_initclass()
{
    // Registers once; every test's boot calls this again, and later calls return here.
    if (class_findbyname(_sym_box, S("qrobj")))
        return;
    t_noxclass *c = class_new("qrobj", M(qrobj_new), M(qrobj_free), sizeof(QrObj), nullptr, atomtype_gimme, 0);
    class_addmethod(c, M(qr_nothing), "bang", 0);
    class_addmethod(c, M(qr_nothing), "int", atomtype_long, 0);
    class_addmethod(c, M(qr_nothing), "float", atomtype_float, 0);
    class_addmethod(c, M(qr_nothing), "set", atomtype_long, 0);
    // Required long, float and symbol, then a defaulted long and float; entries print these as
    // "mix [int, float, symbol, int [0], float [0.0]]".
    class_addmethod(c, M(qr_nothing), "mix", atomtype_long, atomtype_float, atomtype_sym, atomtype_deflong,
                    atomtype_deffloat, 0);
    class_addmethod(c, M(qr_nothing), "list", atomtype_gimme, 0);
    class_addmethod(c, M(qr_nothing), "pair", atomtype_long, atomtype_long, 0);
    class_addmethod(c, M(qr_nothing), "rightonly", 0);
    // Two long arguments; asking the maker for "anything" gives a message box "$1 $2" that is
    // opened for editing.
    class_addmethod(c, M(qr_nothing), "anything", atomtype_long, atomtype_long, 0);
    attr(c, "level", "long", 0, offsetof(QrObj, level));
    // The label that hints show as "Output Level".
    class_attr_addattr_parse(c, S("level"), "label", _sym_symbol, 0, "\"Output Level\"");
    // Not settable by the user: listed only when 0x001 is in the flag word, and then marked
    // "(get)".
    attr(c, "readonly", "long", ATTR_SET_OPAQUE_USER, offsetof(QrObj, readonly));
    attr(c, "hidden", "long", 0, offsetof(QrObj, hidden));
    // Flagged so that no quick-reference entry names it.
    class_attr_addattr_parse(c, S("hidden"), "hidefromquickref", _sym_long, 0, "1");
    attr(c, "invis", "long", 0, offsetof(QrObj, invis));
    // Flagged as invisible; the tests expect no entry to name it either.
    class_attr_addattr_parse(c, S("invis"), "invisible", _sym_long, 0, "1");
    attr(c, "mode", "long", 0, offsetof(QrObj, mode));
    class_attr_addattr_parse(c, S("mode"), "style", _sym_symbol, 0, "enumindex");
    // Names the values 0 to 2, so the stored 2 is shown as "high".
    class_attr_addattr_parse(c, S("mode"), "enumvals", _sym_atom, 0, "off low high");
    class_addattr(c, attr_offset_array_new("colour", S("float32"), 4, 0, nullptr, nullptr, 0, offsetof(QrObj, colour)));
    // The rgba style gives enumerated entries a colour swatch icon.
    class_attr_addattr_parse(c, S("colour"), "style", _sym_symbol, 0, "rgba");
    class_addattr(c, attr_offset_array_new("opaque", S("float32"), 4, 0, nullptr, nullptr, 0, offsetof(QrObj, opaque)));
    class_attr_addattr_parse(c, S("opaque"), "style", _sym_symbol, 0, "rgba");
    attr(c, "toggle", "long", 0, offsetof(QrObj, toggle));
    class_attr_addattr_parse(c, S("toggle"), "style", _sym_symbol, 0, "onoff");
    class_addattr(c, attr_offset_array_new("six", S("float32"), 6, 0, nullptr, nullptr, 0, offsetof(QrObj, six)));
    class_register(_sym_box, c);
    // "rightonly" is taken by inlet 1 alone.
    t_object *mo = class_getmethod_object(c, S("rightonly"));
    // Inlet mask 2 has only bit 1 set (1 << 1), so only inlet 1 admits "rightonly"; at inlet 0 its
    // menu item is disabled.
    t_atom mask;
    atom_setlong(&mask, 2);
    object_addattr(mo, attribute_new_atoms("inlet", _sym_long, 0, 1, &mask));
}

// ---- a class of 600 attributes ----
struct ManyObj {
    t_object ob;
    // One long per attribute a000 to a599.
    t_atom_long values[600];
};
inline void *manyobj_new(t_symbol *s, long, t_atom *)
{
    // No free method is registered for this class; nothing else needs releasing.
    return object_alloc(class_findbyname(_sym_box, s));
}
inline void manyobj_initclass()
{
    if (class_findbyname(_sym_box, S("qrmany")))
        return;
    t_noxclass *c = class_new("qrmany", M(manyobj_new), nullptr, sizeof(ManyObj), nullptr, atomtype_gimme, 0);
    // 600 attributes, plus a heading, are more than the entry list holds, so they fill it to
    // JBOX_QUICKREF_MAXENTRIES.
    for (int i = 0; i < 600; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "a%03d", i);
        // Attribute i has the name "a%03d" and lives in values[i]; for example i = 2 gives "a002",
        // stored in the third slot.
        attr(c, name, "long", 0, static_cast<long>(offsetof(ManyObj, values) + i * sizeof(t_atom_long)));
    }
    class_register(_sym_box, c);
}

// ---- stand-ins for the control classes, made from box dictionaries ----
struct Control {
    // The box header comes first, so a Control can be used wherever a t_jbox is.
    t_jbox box;
    // Set from the box dictionary through the offset attribute added in controls_initclass; the
    // tests expect "level" after an attribute entry is chosen.
    t_symbol *attr; // attrui's "attr"
};
inline void *control_new(t_symbol *s, long argc, t_atom *argv)
{
    t_noxclass *cls = class_findbyname(_sym_box, s);
    // The four control classes share this constructor, so the class is found by the name the box
    // is made with.
    auto *x = cls ? static_cast<Control *>(object_alloc(cls)) : nullptr;
    if (!x)
        return nullptr;
    // With CLASS_FLAG_NEWDICTIONARY set, the first atom is the box dictionary; without arguments
    // there is none.
    t_dictionary *d = argc > 0 ? static_cast<t_dictionary *>(atom_getobj(argv)) : nullptr;
    // If the box cannot be set up, the allocated object is freed and creation fails.
    if (jbox_new(&x->box, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.b_firstin = &x->box.b_ob;
    // The quick reference connects this outlet 0 to the chosen inlet of the object box.
    outlet_new(x, nullptr);
    // Applies dictionary attributes, including attrui's "attr", before jbox_ready.
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}
inline void control_free(Control *x) { jbox_free(&x->box); }
inline void controls_initclass()
{
    // button, number, flonum and attrui are made for "bang", "int", "float" and attribute entries.
    for (const char *name : {"button", "number", "flonum", "attrui"}) {
        if (class_findbyname(_sym_box, S(name)))
            continue;
        t_noxclass *c = class_new(name, M(control_new), M(control_free), sizeof(Control), nullptr, atomtype_gimme, 0);
        // Makes the constructor receive the box dictionary that control_new reads.
        c->flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, 0);
        class_addattr(c, attr_offset_new("attr", _sym_symbol, 0, nullptr, nullptr, offsetof(Control, attr)));
        class_register(_sym_box, c);
    }
}

// The typed text of a text box.
inline std::string box_text(t_object *b)
{
    // Reads the atoms the box was typed with; a missing or empty binbuf gives an empty string.
    auto *buf = reinterpret_cast<t_jbox *>(b)->b_binbuf;
    if (!buf || buf->a_argc <= 0)
        return std::string();
    long size = 0;
    char *text = nullptr;
    // atom_gettext allocates the text, which is freed after it has been copied into the
    // std::string.
    atom_gettext(buf->a_argc, buf->a_argv, &size, &text, 0);
    std::string out = text ? text : "";
    if (text)
        sysmem_freeptr(text);
    return out;
}

// ---- the spy view: records the messages the quick reference sends a view ----
struct SpyView {
    t_object ob;
    // Heap vectors owned by the view: created in spy_new and deleted in spy_free. Tests compare
    // events with exact strings and read the boxes from objects.
    std::vector<std::string> *events;
    std::vector<t_object *> *objects;
};
// Shared by every translation unit through inline; it stays null until spy_initclass runs, and
// then serves as the guard against registering twice.
inline t_noxclass *s_spyclass = nullptr;
inline void *spy_new(t_symbol *, long, t_atom *)
{
    auto *v = static_cast<SpyView *>(object_alloc(s_spyclass));
    v->events = new std::vector<std::string>;
    v->objects = new std::vector<t_object *>;
    return v;
}
inline void spy_free(SpyView *v)
{
    delete v->events;
    delete v->objects;
}
// Each handler logs its message name and numeric arguments as one string; boxes go to objects.
inline void *spy_begineditbox(SpyView *v, t_object *box)
{
    v->events->push_back("begineditbox");
    v->objects->push_back(box);
    return nullptr;
}
inline void *spy_caret(SpyView *v, t_ptr_int pos)
{
    // The caret position is logged as a number; for example "set $1" puts it at 6, logged as
    // "caret 6".
    v->events->push_back("caret " + std::to_string(pos));
    return nullptr;
}
inline void *spy_region(SpyView *v, t_ptr_int start, t_ptr_int length)
{
    // Logs start then length; "region 4 2" means two characters starting at index 4.
    v->events->push_back("region " + std::to_string(start) + " " + std::to_string(length));
    return nullptr;
}
inline void *spy_sendboxmsg(SpyView *v, t_ptr_int flag, t_object *box)
{
    v->events->push_back("sendboxmsg " + std::to_string(flag));
    v->objects->push_back(box);
    return nullptr;
}
inline void *spy_insertboxtext(SpyView *v, t_object *box, const char *text)
{
    v->events->push_back(std::string("insertboxtext ") + text);
    v->objects->push_back(box);
    return nullptr;
}
inline void *spy_selectedboxes(SpyView *v, t_symbol *, long argc, t_atom *argv)
{
    // Logs the number of selected boxes, then stores each box taken from its object atom.
    v->events->push_back("selectedboxes " + std::to_string(argc));
    for (long i = 0; i < argc; i++)
        v->objects->push_back(static_cast<t_object *>(atom_getobj(argv + i)));
    return nullptr;
}
inline void spy_initclass()
{
    if (s_spyclass)
        return;
    s_spyclass = class_new("qrspyview", M(spy_new), M(spy_free), sizeof(SpyView), nullptr, atomtype_gimme, 0);
    // Registered as private, so each handler gets its C arguments directly, with the types in its
    // signature.
    class_addmethod(s_spyclass, M(spy_begineditbox), "begineditbox", atomtype_private, 0);
    class_addmethod(s_spyclass, M(spy_caret), "seteditboxcaretposition", atomtype_private, 0);
    class_addmethod(s_spyclass, M(spy_region), "seteditboxhighlightedregion", atomtype_private, 0);
    class_addmethod(s_spyclass, M(spy_sendboxmsg), "sendboxmsg", atomtype_private, 0);
    class_addmethod(s_spyclass, M(spy_insertboxtext), "insertboxtext", atomtype_private, 0);
    // Registered as gimme, so the selected boxes arrive as object atoms.
    class_addmethod(s_spyclass, M(spy_selectedboxes), "selectedboxes", atomtype_gimme, 0);
    // Registered in the nobox namespace; tests make it with object_new(_sym_nobox, "qrspyview").
    class_register(_sym_nobox, s_spyclass);
}

// Every class above, the message box and a text field.
inline void qrtest_boot()
{
    // Each step below checks first or returns early, so calling this from every test's SetUp
    // registers nothing twice.
    nox_test_boot_patcher();
    if (!class_findbyname(_sym_nobox, S("textfield")))
        nox_test_textfield_init();
    if (!class_findbyname(_sym_box, S("message")))
        message_initclass();
    qrobj_initclass();
    manyobj_initclass();
    spy_initclass();
    controls_initclass();
}

// A patcher with one object box "qrobj" at (100, 200).
inline t_jpatcher *qrtest_patcher()
{
    // The single box obj-1 sits at x 100, y 200, with a size of 60 by 22, and has no cords; boxes
    // made from the menu are placed relative to it.
    return nox_test_patcher_fromjson(
        R"({"patcher":{"rect":[0,0,600,400],"boxes":[{"box":{"noxclass":"newobj","id":"obj-1","text":"qrobj","patching_rect":[100,200,60,22]}}],"lines":[]}})");
}

} // namespace qrtest

#endif
