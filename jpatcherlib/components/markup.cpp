// The markup box: its attributes, the messages that set or extend its text, the element table,
// a component per view (the newest one is laid out), relayout through a layout object, and what a
// clicked link does.
#include "jpatcherlib/components/markup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_paint.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/MarkupComponent.h"
#include "jpatcherlib/components/markup_layout.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/jgraphics.h"

namespace {

// Set once by markup_initclass; while it is non-null, later calls to markup_initclass return at
// once.
t_noxclass *s_markup_class = nullptr;

// Draw the first inlet, no frame, grow in both directions.
constexpr long kMarkupBoxFlags = JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_GROWBOTH;

// Turns any function pointer into the kernel's method type, so one helper serves class_new,
// class_addmethod and the attribute getters and setters.
template <typename F> method markup_method(F f) { return nox_kernel_internal::as_method(f); }

// The component made for one view: it tells its box when it goes, so that the box never reaches
// a component its view has deleted.
class MarkupBoxComponent : public MarkupComponent {
public:
    // Each new component joins the box's made list, so that markup_free can reach every component
    // still alive and detach it.
    MarkupBoxComponent(t_markup *b, bool withViewport) : MarkupComponent(&b->box.b_ob, withViewport), box(b)
    {
        box->made->push_back(this);
    }
    // A detached component has no box, so it leaves at once. Otherwise it takes itself out of
    // made, and clears box->component if it is the current one, so that later layouts skip it.
    ~MarkupBoxComponent() override
    {
        if (!box)
            return;
        auto &made = *box->made;
        made.erase(std::remove(made.begin(), made.end(), this), made.end());
        if (box->component == this)
            box->component = nullptr;
    }
    // The box goes first: no way back to it.
    void detach()
    {
        // Clearing both the box and the owner means the destructor and the component no longer
        // reach back to the freed box.
        box = nullptr;
        setOwner(nullptr);
    }

private:
    t_markup *box;
};

// Copies n bytes plus a terminator into a new block. If allocation fails, the old text stays. The
// copy is made before the old text is freed, so text may point into x->text itself.
void settext(t_markup *x, const char *text, size_t n)
{
    char *copy = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (!copy)
        return;
    if (n)
        std::memcpy(copy, text, n);
    copy[n] = 0;
    if (x->text)
        sysmem_freeptr(x->text);
    x->text = copy;
}

// A null text becomes the empty string, so x->text is afterwards non-null.
void settext(t_markup *x, const char *text) { settext(x, text ? text : "", text ? std::strlen(text) : 0); }

// The atoms as text (flags of atom_gettext); empty when they give none.
std::string atoms_text(long ac, t_atom *av, long flags)
{
    // The buffer that atom_gettext hands back is freed here whether or not the call succeeded;
    // only a std::string copy leaves.
    long size = 0;
    char *out = nullptr;
    std::string s;
    if (ac > 0 && av && atom_gettext(ac, av, &size, &out, flags) == NOX_ERR_NONE && out)
        s = out;
    if (out)
        sysmem_freeptr(out);
    return s;
}

// ---- attribute accessors ----

t_noxerr markup_text_get(t_markup *x, void *, long *ac, t_atom **av)
{
    // Answers the text wrapped in a new string object, in a single atom.
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    atom_setobj(*av, string_new(x->text ? x->text : ""));
    *ac = 1;
    return NOX_ERR_NONE;
}

// Accepts a single string object, a single symbol, or any other atoms turned into text. When that
// text is empty, the text and layout are left as they were: for example, zero atoms change
// nothing.
t_noxerr markup_text_set(t_markup *x, void *, long ac, t_atom *av)
{
    if (ac == 1 && av && atom_gettype(av) == atomtype_obj && atom_getobj(av) &&
        object_classname(atom_getobj(av)) == gensym("string")) {
        settext(x, string_getptr(static_cast<t_string *>(atom_getobj(av))));
    } else if (ac == 1 && av && atom_gettype(av) == atomtype_sym) {
        settext(x, atom_getsym(av)->name);
    } else {
        const std::string s = atoms_text(ac, av, 0);
        if (s.empty())
            return NOX_ERR_NONE;
        settext(x, s.c_str());
    }
    markup_layout(x);
    return NOX_ERR_NONE;
}

// Without a component only the field is stored; markup_newpatcherview applies it when a view makes
// one.
t_noxerr markup_border_set(t_markup *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    x->border = static_cast<int32_t>(atom_getlong(av));
    if (x->component)
        x->component->setBorderSize(x->border);
    markup_layout(x);
    return NOX_ERR_NONE;
}

// Unlike the border setter, this passes the index straight to the component and does not lay out
// again; markup_notify also skips this name.
t_noxerr markup_justification_set(t_markup *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    x->justification = static_cast<int32_t>(atom_getlong(av));
    if (x->component)
        x->component->setJustificationIndex(x->justification);
    return NOX_ERR_NONE;
}

// ---- messages ----

void *markup_set(t_markup *x, t_symbol *, long ac, t_atom *av)
{
    // The text is rebuilt from the atoms with quoting. Unlike the text setter, zero atoms still
    // set an empty text and lay out.
    settext(x, atoms_text(ac, av, 0).c_str());
    markup_layout(x);
    return nullptr;
}

void *markup_append(t_markup *x, t_symbol *, long ac, t_atom *av)
{
    // A space is always put between the old text and the new one, so appending "hi" to an empty
    // text gives " hi". No atoms means no change.
    const std::string more = atoms_text(ac, av, ATOM_GETTEXT_NOQUOTE);
    if (more.empty())
        return nullptr;
    const std::string s = std::string(x->text ? x->text : "") + " " + more;
    settext(x, s.c_str(), s.size());
    markup_layout(x);
    return nullptr;
}

// The old text follows after a space only when it is non-empty: "a" before "b" gives "a b", and
// "a" before an empty text gives "a".
void *markup_prepend2(t_markup *x, const char *text)
{
    std::string s = text ? text : "";
    if (x->text && *x->text)
        s += std::string(" ") + x->text;
    settext(x, s.c_str(), s.size());
    markup_layout(x);
    return nullptr;
}

// The atoms are joined without quotes, then handed to markup_prepend2 even when that text is
// empty.
void *markup_prepend(t_markup *x, t_symbol *, long ac, t_atom *av)
{
    const std::string more = atoms_text(ac, av, ATOM_GETTEXT_NOQUOTE);
    return markup_prepend2(x, more.c_str());
}

// Returns the shared buffer of markup_escapedtext_util, which stays valid only until its next
// call.
void *markup_escapedtext(t_markup *, const char *text) { return const_cast<char *>(markup_escapedtext_util(text)); }

// Answers only for "text", and gives the box's own buffer rather than a copy (an empty literal
// when there is none). For other names the outputs are left untouched.
void *markup_getattrtext(t_markup *x, t_symbol *name, long *length, char **text)
{
    if (name != gensym("text"))
        return nullptr;
    if (text)
        *text = x->text ? x->text : const_cast<char *>("");
    if (length)
        *length = x->text ? static_cast<long>(std::strlen(x->text)) : 0;
    return nullptr;
}

// A number's text or a symbol's name.
std::string atom_text_of(const t_atom *a)
{
    // Symbols give their name directly; numbers go through atom_gettext without quotes.
    if (atom_gettype(a) == atomtype_sym)
        return atom_getsym(a)->name;
    return atoms_text(1, const_cast<t_atom *>(a), ATOM_GETTEXT_NOQUOTE);
}

// The arguments are name, format, four integers and an optional colour as the seventh. Without a
// colour the element gets transparent black.
void *markup_define_element(t_markup *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 6 || !av) {
        object_error(&x->box.b_ob, "not enough arguments for define_element");
        return nullptr;
    }
    t_symbol *name = gensym(atom_text_of(av).c_str());
    t_symbol *format = gensym(atom_text_of(av + 1).c_str());
    t_jrgba colour = {0., 0., 0., 0.};
    if (ac > 6)
        layout_parsecolor(atom_text_of(av + 6).c_str(), &colour);
    t_element *e = element_new(name, format, static_cast<long>(atom_getlong(av + 2)), static_cast<long>(atom_getlong(av + 3)),
                               static_cast<long>(atom_getlong(av + 4)), static_cast<long>(atom_getlong(av + 5)), &colour);
    if (e && x->elements)
        hashtab_store(x->elements, name, reinterpret_cast<t_object *>(e)); // frees a definition it replaces
    return nullptr;
}

// The lookup comes first, so delete is only called for a name that is in the table.
void *markup_undefine_element(t_markup *x, t_symbol *name)
{
    t_object *e = nullptr;
    if (name && x->elements && hashtab_lookup(x->elements, name, &e) == NOX_ERR_NONE)
        hashtab_delete(x->elements, name);
    return nullptr;
}

// What a clicked link does with its href.
void *markup_action(t_markup *x, const char *href)
{
    // With preservehref the whole href goes out unparsed: to the listener with its message, or out
    // of the outlet as a message with no arguments. With a listener but no message, nothing
    // happens.
    if (!href)
        return nullptr;
    if (x->preservehref) {
        if (x->listener) {
            if (x->listenermessage)
                object_method(x->listener, x->listenermessage, href);
        } else {
            outlet_anything(x->outlet, gensym(href), 0, nullptr);
        }
        return nullptr;
    }
    long ac = 0;
    t_atom *av = nullptr;
    // On a parse failure or an empty result, any partial atoms are freed and nothing is sent.
    if (atom_setparse(&ac, &av, href) != NOX_ERR_NONE || ac <= 0 || !av) {
        if (av)
            sysmem_freeptr(av);
        return nullptr;
    }
    // The outlet calls take a short count, so the atom count is clamped to 32767.
    const short n = static_cast<short>(std::min<long>(ac, 32767));
    const long type = atom_gettype(av);
    // The first atom picks the route. The listener gets the full count and atoms. Without a
    // listener, "3 4" goes out as a list, and "foo 1 2" as the message foo with arguments 1 2.
    if (type != atomtype_semicolon) {
        if (x->listener) {
            if (x->listenermessage)
                object_method(x->listener, x->listenermessage, reinterpret_cast<void *>(ac), av);
        } else if (type == atomtype_long || type == atomtype_float) {
            outlet_list(x->outlet, nullptr, n, av);
        } else if (type == atomtype_sym) {
            outlet_anything(x->outlet, atom_getsym(av), static_cast<short>(n - 1), av + 1);
        }
    } else if (ac >= 3 && atom_gettype(av + 1) == atomtype_sym && atom_gettype(av + 2) == atomtype_sym) {
        t_symbol *receiver = atom_getsym(av + 1);
        if (receiver->thing)
            object_method_typed(receiver->thing, atom_getsym(av + 2), ac - 3, av + 3, nullptr);
    }
    // The parsed atoms are freed on every path that reached this point.
    sysmem_freeptr(av);
    return nullptr;
}

void *markup_notify(t_markup *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    // Only the box's own attribute changes count, and a relayout follows only for attributes
    // marked paint.
    if (sender == x && msg == _sym_attr_modified && data) {
        t_symbol *name = static_cast<t_attr *>(data)->name;
        // text, border and justification lay out again in their own setters.
        if (name && name != gensym("text") && name != gensym("border") && name != gensym("justification") &&
            attr_paints(object_attr_get(x, name)))
            markup_layout(x);
    }
    // Every notification is still passed on to jbox_notify, whether or not it caused a layout.
    return jbox_notify(&x->box, s, msg, sender, data);
}

void *markup_newpatcherview(t_markup *x, t_object *view)
{
    // Each view gets its own component, with a viewport unless noviewport is set. The newest
    // becomes x->component, while older ones stay in made without being laid out.
    auto *c = new MarkupBoxComponent(x, x->noviewport == 0);
    c->setVisible(true);
    c->setBorderSize(x->border);
    x->component = c;
    // The view receives the component to contain it.
    if (view)
        object_method(view, _sym_setcontainedcomponent, x, c);
    if (x->text)
        markup_layout(x);
    return nullptr;
}

// The box clears its pointer here, so no layout reaches the component while the view deletes it.
void *markup_freepatcherview(t_markup *x, t_object *)
{
    // The view deletes its component next; the box stops using it now.
    x->component = nullptr;
    return nullptr;
}

// Registered for both view show and hide; neither needs any work.
void *markup_nothing(t_markup *, t_object *) { return nullptr; }

void markup_assist(t_markup *, void *, long kind, long, char *text)
{
    if (!text)
        return;
    // Kind 1 gets the inlet text; any other kind gets the outlet text.
    if (kind == 1)
        strncpy_zero(text, "Messages to Set or Modify Text", ASSIST_STRING_MAXSIZE);
    else
        strncpy_zero(text, "Output When Link Clicked", ASSIST_STRING_MAXSIZE);
}

// Fills the current component's layout with three fixed runs and repaints it, leaving x->text
// unchanged. Without a component it does nothing.
void *markup_test(t_markup *x)
{
    if (!x->component)
        return nullptr;
    HypertextComponent *h = x->component->getLayout();
    h->clear();
    const juce::Font plain = jfont_make_juce_font("Arial", false, false, 13.);
    const juce::Font bold = jfont_make_juce_font("Arial", true, false, 13.);
    h->appendText("foo", plain, juce::Colours::black);
    h->appendText("bar", bold, juce::Colours::black);
    h->appendText("bas", plain, juce::Colours::black);
    x->component->repaint();
    return nullptr;
}

void *markup_new(t_symbol *, long argc, t_atom *argv)
{
    // The fields below match the defaults registered in markup_initclass, and are all set before
    // jbox_endnew finishes the box.
    auto *x = reinterpret_cast<t_markup *>(jbox_alloc(s_markup_class, kMarkupBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    x->made = new std::vector<MarkupComponent *>();
    x->component = nullptr;
    x->outlet = outlet_new(x, nullptr);
    x->border = 0;
    x->text = nullptr;
    x->textcolor = {0., 0., 0., 1.};
    x->linkcolor = {0., 0., 1., 1.};
    x->bgcolor = {0., 0., 0., 0.};
    x->listener = nullptr;
    x->listenermessage = nullptr;
    x->justification = 0;
    x->linkunderline = 1;
    x->linkbold = 0;
    x->preservehref = 0;
    x->noviewport = 0;
    x->elements = element_table_new();
    return jbox_endnew(&x->box, argc, argv);
}

// Every component still alive is detached first, so that when a view deletes it later, its
// destructor does not touch this box. The element table and text are freed after jbox_free.
void markup_free(t_markup *x)
{
    if (x->made) {
        for (MarkupComponent *c : *x->made)
            static_cast<MarkupBoxComponent *>(c)->detach();
        delete x->made;
        x->made = nullptr;
    }
    x->component = nullptr;
    jbox_free(&x->box);
    if (x->elements)
        object_free(x->elements);
    x->elements = nullptr;
    if (x->text)
        sysmem_freeptr(x->text);
    x->text = nullptr;
}

// An attribute with its inspector settings.
void markup_addattr(t_noxclass *c, t_object *attr, const char *label, const char *category, const char *style,
                    const char *deflt, bool save, bool paint, bool basic = false)
{
    class_addattr(c, attr);
    t_symbol *name = reinterpret_cast<t_attr *>(attr)->name;
    t_atom a;
    if (label) {
        atom_setsym(&a, gensym(label));
        class_attr_addattr_atoms(c, name, "label", _sym_symbol, 0, 1, &a);
    }
    if (category) {
        atom_setsym(&a, gensym(category));
        class_attr_addattr_atoms(c, name, "category", _sym_symbol, 0, 1, &a);
    }
    if (style)
        class_attr_addattr_parse(c, name, "style", _sym_symbol, 0, style);
    if (deflt)
        class_attr_addattr_parse(c, name, "default", reinterpret_cast<t_attr *>(attr)->type, 0, deflt);
    if (save)
        class_attr_addattr_parse(c, name, "save", _sym_long, 0, "1");
    if (paint)
        class_attr_addattr_parse(c, name, "paint", _sym_long, 0, "1");
    if (basic)
        class_attr_addattr_parse(c, name, "basic", _sym_long, 0, "1");
}

// Converts offsetof results to the long offsets that attr_offset_new takes.
long off(size_t o) { return static_cast<long>(o); }

} // namespace

// Returns one static buffer that is rebuilt on each call. The characters &, < and > become numeric
// character references: "a<b" gives "a&#0060;b". A null text gives an empty string.
const char *markup_escapedtext_util(const char *text)
{
    static std::string shared;
    shared.clear();
    if (!text)
        return shared.c_str();
    for (const char *p = text; *p; p++) {
        switch (*p) {
        case '&': shared += "&#0038;"; break;
        case '<': shared += "&#0060;"; break;
        case '>': shared += "&#0062;"; break;
        default: shared += *p;
        }
    }
    return shared.c_str();
}

// Builds a fresh layout object on every call from the box's colours, justification, font and link
// style, then parses the text with the element table. Success redraws the box and repaints the
// component. Failure reports the error line, the message and the source. Either way the layout
// object is freed.
void markup_layout(t_markup *x)
{
    if (!x || !x->component || !x->text)
        return;
    t_layout *l = layout_new();
    if (!l)
        return;
    layout_setcomponent(l, x->component);
    layout_setbgcolor(l, &x->bgcolor);
    layout_setjustification(l, x->justification);
    // Without a font name the layout gets _sym_nothing as its face.
    t_symbol *face = x->box.b_fontname ? x->box.b_fontname : _sym_nothing;
    layout_setinitialfont(l, face, static_cast<long>(x->box.b_fontsize), &x->textcolor);
    layout_setlinkstyle(l, x->linkbold, x->linkunderline, &x->linkcolor);
    layout_initparsing(l, x->text, x->elements);
    if (layout_parse(l)) {
        object_free(l);
        jbox_redraw(&x->box);
        if (x->component)
            x->component->repaint();
        return;
    }
    object_error(&x->box.b_ob, "parsing error at line %d: %s", static_cast<int>(layout_geterrorline(l)),
                 layout_geterrorstring(l));
    object_error(&x->box.b_ob, "text: %s", l->source ? l->source : "");
    object_free(l);
}

void markup_initclass(void)
{
    if (s_markup_class)
        return;
    // The layout class is set up before the markup class, because markup_layout makes layout
    // objects.
    layout_initclass();
    t_noxclass *c = class_new("markup", markup_method(markup_new), markup_method(markup_free), sizeof(t_markup), nullptr,
                              atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_FONTATTR);

    // A new markup box defaults to 200 by 200.
    class_attr_addattr_parse(c, gensym("patching_rect"), "default", _sym_float64, 0, "0. 0. 200. 200.");
    markup_addattr(c, attr_offset_new("border", _sym_int32, 0, nullptr, markup_method(markup_border_set), off(offsetof(t_markup, border))),
                   "Border Size", "Appearance", nullptr, "0", true, true);
    // Offset 0 is never read: the text lives in x->text, reached only through the custom getter
    // and setter.
    markup_addattr(c, attr_offset_new("text", _sym_atom, 0, markup_method(markup_text_get), markup_method(markup_text_set), 0),
                   "Source Text", "Text", "text_large_stringobject", nullptr, true, true, true);
    struct Colour {
        const char *name, *label, *deflt;
        size_t offset;
    };
    // Each colour is four float64 values written through jgraphics_attr_setrgba, with no custom
    // getter.
    static const Colour colours[] = {
        {"bgcolor", "Background Color", "0. 0. 0. 0.", offsetof(t_markup, bgcolor)},
        {"textcolor", "Text Color", "0. 0. 0. 1.", offsetof(t_markup, textcolor)},
        {"linkcolor", "Link Color", "0. 0. 1. 1.", offsetof(t_markup, linkcolor)},
    };
    for (const Colour &k : colours)
        markup_addattr(c, attr_offset_array_new(k.name, _sym_float64, 4, 0, nullptr, markup_method(jgraphics_attr_setrgba), 0, off(k.offset)),
                       k.label, "Color", "rgba", k.deflt, true, true, true);
    // The listener and listenermessage are hidden from the inspector, and only code sets them.
    // They take over the route that markup_action would otherwise send to the outlet.
    class_addattr(c, attr_offset_new("listener", _sym_object, ATTR_SET_OPAQUE_USER, nullptr, nullptr, off(offsetof(t_markup, listener))));
    class_attr_addattr_parse(c, gensym("listener"), "invisible", _sym_long, 0, "1");
    class_addattr(c, attr_offset_new("listenermessage", _sym_symbol, 0, nullptr, nullptr, off(offsetof(t_markup, listenermessage))));
    class_attr_addattr_parse(c, gensym("listenermessage"), "invisible", _sym_long, 0, "1");
    markup_addattr(c, attr_offset_new("linkunderline", _sym_char, 0, nullptr, nullptr, off(offsetof(t_markup, linkunderline))),
                   "Underline Links", "Text", "onoff", "1", true, true);
    markup_addattr(c, attr_offset_new("linkbold", _sym_char, 0, nullptr, nullptr, off(offsetof(t_markup, linkbold))),
                   "Links in Boldface", "Text", "onoff", "0", true, true);
    markup_addattr(c, attr_offset_new("preservehref", _sym_char, 0, nullptr, nullptr, off(offsetof(t_markup, preservehref))),
                   "Output HREFs as Symbols", "Text", "onoff", "0", true, true);
    markup_addattr(c, attr_offset_new("justification", _sym_int32, 0, nullptr, markup_method(markup_justification_set),
                                      off(offsetof(t_markup, justification))),
                   "Justification", "Text", "enumindex", "0", true, true);
    class_attr_addattr_parse(c, gensym("justification"), "enumvals", _sym_symbol, 0, "left center right");
    // Saved but not marked paint, and read only in markup_newpatcherview, so a change only affects
    // components made afterwards.
    markup_addattr(c, attr_offset_new("noviewport", _sym_char, 0, nullptr, nullptr, off(offsetof(t_markup, noviewport))), nullptr,
                   nullptr, nullptr, "0", true, false);
    class_attr_addattr_parse(c, gensym("noviewport"), "invisible", _sym_long, 0, "1");

    // The gimme messages come from patches. The private ones are reached only through
    // object_method calls from code.
    class_addmethod(c, markup_method(markup_set), "set", atomtype_gimme, 0);
    class_addmethod(c, markup_method(markup_append), "append", atomtype_gimme, 0);
    class_addmethod(c, markup_method(markup_prepend), "prepend", atomtype_gimme, 0);
    class_addmethod(c, markup_method(markup_prepend2), "prepend2", atomtype_private, 0);
    class_addmethod(c, markup_method(markup_escapedtext), "escapedtext", atomtype_private, 0);
    class_addmethod(c, markup_method(markup_getattrtext), "getattrtext", atomtype_private, 0);
    class_addmethod(c, markup_method(markup_define_element), "define_element", atomtype_gimme, 0);
    class_addmethod(c, markup_method(markup_undefine_element), "undefine_element", atomtype_sym, 0);
    class_addmethod(c, markup_method(markup_action), "action", atomtype_private, 0);
    class_addmethod(c, markup_method(markup_notify), "notify", atomtype_private, 0);
    class_addmethod(c, markup_method(markup_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, markup_method(markup_freepatcherview), "freepatcherview", atomtype_private, 0);
    class_addmethod(c, markup_method(markup_nothing), "patcherview_vis", atomtype_private, 0);
    class_addmethod(c, markup_method(markup_nothing), "patcherview_invis", atomtype_private, 0);
    class_addmethod(c, markup_method(markup_assist), "assist", atomtype_private, 0);
    class_addmethod(c, markup_method(markup_test), "__test", 0);
    // Registered in the box namespace, so that markup can be made as a box.
    class_register(_sym_box, c);
    s_markup_class = c;
}
