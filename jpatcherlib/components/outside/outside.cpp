// The stand-ins for the box classes that the documentation window, the reference sidebar, the
// object explorer, the object palette and the About box make from box text but whose real code
// lives outside this system: "comment", "textbutton", "searchentry", "stage.line", "panel", "tab"
// and "fpic". This file registers them and holds what they share (outside_internal.h).
#include "jpatcherlib/components/outside/outside.h"

#include <cstring>
#include <map>
#include <vector>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/outside/outside_internal.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace outside {

namespace {

void *no_drawparams(t_jbox *, t_object *, t_jboxdrawparams *p)
{
    if (p) {
        p->d_bordersize = 0.f;
        p->d_cornersize = 0.f;
        p->d_bordercolor = {0., 0., 0., 0.};
        p->d_boxfillcolor = {0., 0., 0., 0.};
    }
    return nullptr;
}

// The attributes of each class that have a default, in registration order.
std::map<t_noxclass *, std::vector<t_symbol *>> &defaulted()
{
    static std::map<t_noxclass *, std::vector<t_symbol *>> table;
    return table;
}

} // namespace

t_noxclass *class_make(const char *name, method newfn, method freefn, long size, long jboxflags)
{
    t_noxclass *c = class_new(name, newfn, freefn, size, nullptr, atomtype_gimme, 0);
    if (!c)
        return nullptr;
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, jboxflags);
    class_addmethod(c, M(no_drawparams), "getdrawparams", atomtype_private, 0);
    return c;
}

void *box_begin(t_noxclass *c, long jboxflags, long argc, t_atom *argv)
{
    t_jbox *b = jbox_alloc(c, jboxflags, argc, argv);
    if (!b)
        return nullptr;
    // The attributes start at their defaults, the values a saved box leaves out.
    for (t_symbol *name : defaulted()[c]) {
        long ac = 0;
        t_atom *av = nullptr;
        if (class_attr_attr_getvalueof(c, name, gensym("default"), &ac, &av) == NOX_ERR_NONE && ac > 0)
            object_attr_setvalueof(b, name, ac, av);
        if (av)
            sysmem_freeptr(av);
    }
    return b;
}

void *box_end(t_jbox *b, long argc, t_atom *argv) { return jbox_endnew(b, argc, argv); }

// The view deletes the component it was given; the box forgets it when it next adds one.
void *views_freepatcherview(t_object *, t_object *) { return nullptr; }

void attr_add(t_noxclass *c, const char *name, const char *type, long count, long offset, const char *defaults,
              bool paint, method set)
{
    t_symbol *t = gensym(type);
    t_object *a = count > 0 ? attr_offset_array_new(name, t, count, 0, nullptr, set, 0, offset)
                            : attr_offset_new(name, t, 0, nullptr, set, offset);
    if (!a)
        return;
    class_addattr(c, a);
    t_symbol *s = gensym(name);
    class_attr_addattr_parse(c, s, "save", gensym("long"), 0, "1");
    if (paint)
        class_attr_addattr_parse(c, s, "paint", gensym("long"), 0, "1");
    if (defaults) {
        class_attr_addattr_parse(c, s, "default", t, 0, defaults);
        defaulted()[c].push_back(s);
    }
}

void color_add(t_noxclass *c, const char *name, long offset, const char *defaults)
{
    attr_add(c, name, "float64", 4, offset, defaults);
    class_attr_addattr_parse(c, gensym(name), "style", gensym("symbol"), 0, "rgba");
}

juce::Font font_of(const t_jbox *b)
{
    const char *name = b->b_fontname && b->b_fontname->name[0] ? b->b_fontname->name : "Arial";
    const double size = b->b_fontsize > 0. ? b->b_fontsize : 12.;
    return jfont_make_juce_font(name, (b->b_fontface & 1) != 0, (b->b_fontface & 2) != 0, size);
}

juce::Colour colour_of(const t_jrgba &c)
{
    return juce::Colour::fromFloatRGBA(static_cast<float>(c.red), static_cast<float>(c.green),
                                       static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

t_jgraphics *paint_context(t_jbox *b, t_object *view, t_rect *r)
{
    // Asked by message, so that any view answering "getjgraphics" serves.
    t_jgraphics *g = view ? static_cast<t_jgraphics *>(object_method(view, gensym("getjgraphics"))) : nullptr;
    if (!g)
        return nullptr;
    *r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(&b->b_ob, view, r);
    return g;
}

void notify_listeners(t_jbox *b, const char *msg, void *data) { object_notify(b, gensym(msg), data); }

void Views::add(t_jbox *b, t_object *view, juce::Component *c)
{
    // Components whose views deleted them are dropped from the list on the way.
    std::erase_if(comps, [](const auto &p) { return p.getComponent() == nullptr; });
    comps.emplace_back(c);
    if (view)
        object_method(view, gensym("setcontainedcomponent"), b, c);
}

void Views::clear()
{
    for (auto &p : comps)
        delete p.getComponent();
    comps.clear();
}

} // namespace outside

void outside_initclasses(void)
{
    outside::comment_initclass();
    outside::textbutton_initclass();
    outside::searchentry_initclass();
    outside::stageline_initclass();
    outside::panel_initclass();
    outside::tab_initclass();
    outside::fpic_initclass();
}
