// The "colorselector" box: a box whose view is the colour selector component with the shared
// swatches. Linked to the colour panel ("setpanel"), it reports colour changes of its `color`
// attribute to the panel as "colorchanged".
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/colorpanel.h"
#include "jpatcherlib/graphics/colorpanel_internal.h"
#include "jpatcherlib/graphics/jcolourselector.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

t_noxclass *s_class = nullptr;

// The box's flag word: draw the first inlet, no border, grow in both directions.
constexpr long kBoxFlags = JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_GROWBOTH;

juce::Colour to_colour(const t_jrgba &c)
{
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

// Hears the component's change messages: a user change becomes the box's `color`, set through the
// attribute system so that the usual notification follows.
class ColorSelectorListener : public juce::ChangeListener {
public:
    explicit ColorSelectorListener(t_colorselector *b) : box(b) {}
    ~ColorSelectorListener() override = default;
    void changeListenerCallback(juce::ChangeBroadcaster *source) override
    {
        auto *selector = dynamic_cast<ColourSelectorWithSwatches *>(source);
        if (!selector)
            return;
        juce::Colour c = selector->getCurrentColour();
        t_atom av[4];
        atom_setfloat(av, c.getFloatRed());
        atom_setfloat(av + 1, c.getFloatGreen());
        atom_setfloat(av + 2, c.getFloatBlue());
        atom_setfloat(av + 3, c.getFloatAlpha());
        object_attr_setvalueof(box, S("color"), 4, av);
    }
    t_colorselector *box;
};

ColourSelectorWithSwatches *component_of(t_colorselector *x)
{
    return static_cast<ColourSelectorWithSwatches *>(x->component);
}

t_noxerr attr_getcolor(t_colorselector *x, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc_array(4, ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    jrgba_to_atoms(&x->color, *av);
    *ac = 4;
    return NOX_ERR_NONE;
}

// Fewer than four atoms keep the missing components as they are.
t_noxerr attr_setcolor(t_colorselector *x, void *, long ac, t_atom *av)
{
    if (!av || ac <= 0)
        return NOX_ERR_NONE;
    double c[4] = {x->color.red, x->color.green, x->color.blue, x->color.alpha};
    for (long i = 0; i < ac && i < 4; i++)
        c[i] = atom_getfloat(av + i);
    colorselector_setcolor(x, c[0], c[1], c[2], c[3]);
    return NOX_ERR_NONE;
}

void *selector_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_colorselector *>(jbox_alloc(s_class, kBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    x->component = nullptr;
    x->listener = nullptr;
    x->color = {0, 0, 0, 1};
    return jbox_endnew(&x->box, argc, argv);
}

void selector_free(t_colorselector *x)
{
    jbox_free(&x->box);
    delete component_of(x);
    delete static_cast<ColorSelectorListener *>(x->listener);
    x->component = nullptr;
    x->listener = nullptr;
}

void *selector_list(t_colorselector *x, t_symbol *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return nullptr;
    colorselector_setcolor(x, atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3));
    return nullptr;
}

void *selector_setpanel(t_colorselector *x, t_object *panel)
{
    x->panel = panel;
    return nullptr;
}

void *selector_newpatcherview(t_colorselector *x, t_object *view)
{
    // A second view gets a component of its own; the first view keeps the one it was given.
    if (x->component && x->listener)
        component_of(x)->removeChangeListener(static_cast<ColorSelectorListener *>(x->listener));
    auto *c = new ColourSelectorWithSwatches(31, 4, 7);
    c->setBoxMode(1);
    c->setVisible(true);
    x->component = c;
    if (view)
        object_method(view, S("setcontainedcomponent"), x, c);
    if (!x->listener)
        x->listener = new ColorSelectorListener(x);
    c->setCurrentColour(to_colour(x->color), 1);
    c->addChangeListener(static_cast<ColorSelectorListener *>(x->listener));
    return nullptr;
}

void *selector_freepatcherview(t_colorselector *x, t_object *)
{
    if (auto *c = component_of(x)) {
        if (x->listener)
            c->removeChangeListener(static_cast<ColorSelectorListener *>(x->listener));
        // From here the view that was given the component disposes of it; the box forgets it.
    }
    x->component = nullptr;
    return nullptr;
}

void *selector_nothing(t_colorselector *, t_object *) { return nullptr; }

void *selector_notify(t_colorselector *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == _sym_attr_modified && data && static_cast<t_attr *>(data)->name == S("color")) {
        // Handled here and not by the box base, which would otherwise redraw for the "paint" flag.
        jbox_redraw(&x->box);
        if (x->panel)
            object_method(x->panel, S("colorchanged"), &x->color);
        return nullptr;
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

} // namespace

void colorselector_initclass_internal()
{
    if (s_class)
        return;
    t_noxclass *c = class_new("colorselector", M(selector_new), M(selector_free), sizeof(t_colorselector), nullptr,
                              atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    t_object *a = attr_offset_array_new("color", _sym_float64, 4, 0, M(attr_getcolor), M(attr_setcolor), 0,
                                        offsetof(t_colorselector, color));
    class_addattr(c, a);
    class_attr_addattr_parse(c, S("color"), "paint", _sym_long, 0, "1");
    class_addmethod(c, M(selector_list), "list", atomtype_gimme, 0);
    class_addmethod(c, M(selector_setpanel), "setpanel", atomtype_private, 0);
    class_addmethod(c, M(selector_newpatcherview), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, M(selector_freepatcherview), "freepatcherview", atomtype_private, 0);
    class_addmethod(c, M(selector_nothing), "patcherview_vis", atomtype_private, 0);
    class_addmethod(c, M(selector_nothing), "patcherview_invis", atomtype_private, 0);
    class_addmethod(c, M(selector_notify), "notify", atomtype_private, 0);
    class_register(_sym_box, c);
    s_class = c;
}

void colorselector_setcolor(t_colorselector *x, double red, double green, double blue, double alpha)
{
    if (!x)
        return;
    x->color = {red, green, blue, alpha};
    if (auto *c = component_of(x))
        c->setCurrentColour(to_colour(x->color), 1);
}
