// What the stand-in box classes of this folder share: class making, saved attributes with their
// defaults, colours and fonts for the toolkit, the box's components (one per patcher view) and
// the notifications sent to attached listeners.
#ifndef NOX_JPATCHERLIB_COMPONENTS_OUTSIDE_OUTSIDE_INTERNAL_H
#define NOX_JPATCHERLIB_COMPONENTS_OUTSIDE_OUTSIDE_INTERNAL_H

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "jpatcherlib/model/jbox.h"

struct _jgraphics;

namespace outside {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// A box class in the making: "box" name space, dictionary constructor, the box base's attributes
// and messages for `jboxflags`, and drawing parameters without border or fill (each class draws
// itself). The caller adds its own attributes and messages and registers it.
t_noxclass *class_make(const char *name, method newfn, method freefn, long size, long jboxflags);

// Starts a box of class c from the constructor's arguments, which hold the box dictionary: the
// zeroed record, the box base, the object as its own first inlet and the attributes of attr_add
// at their defaults. Null (nothing left) on failure.
void *box_begin(t_noxclass *c, long jboxflags, long argc, t_atom *argv);
// Applies the class's attributes from the box dictionary and marks the box ready; answers it.
void *box_end(t_jbox *b, long argc, t_atom *argv);

// A saved attribute at `offset` of the box record: `type` "long", "float64", "symbol" or "char";
// `count` 0 for one value, else a fixed array. `defaults` is the value a new box has (written as
// the attribute's "default"). With `paint`, a change redraws the box; `set`, when given, is
// the setter (the field is then the setter's to write).
void attr_add(t_noxclass *c, const char *name, const char *type, long count, long offset, const char *defaults,
              bool paint = true, method set = nullptr);
// A colour (four float64 values, "style" rgba).
void color_add(t_noxclass *c, const char *name, long offset, const char *defaults);

// The box's font as the toolkit makes it (name, size, face).
juce::Font font_of(const t_jbox *b);
juce::Colour colour_of(const t_jrgba &c);

// The drawing context of the view that is painting the box, with the box's rectangle in that view
// (null when the view is not painting).
struct _jgraphics *paint_context(t_jbox *b, t_object *view, t_rect *r);

// Sends the box's listeners the notification `msg` with `data`.
void notify_listeners(t_jbox *b, const char *msg, void *data);

// The components a box gave its views. A view deletes the component it holds; the box only keeps
// safe pointers to update them, and deletes those still alive when it is freed.
class Views {
public:
    ~Views() { clear(); }
    // Hands `c` to the view through the box-view protocol and keeps it.
    void add(t_jbox *b, t_object *view, juce::Component *c);
    template <typename C, typename F> void each(F f)
    {
        for (auto &p : comps)
            if (auto *c = dynamic_cast<C *>(p.getComponent()))
                f(*c);
    }
    void clear();

private:
    std::vector<juce::Component::SafePointer<juce::Component>> comps;
};

// The box-view protocol of a class X (a t_jbox first, then a `Views *views`) whose views hold a
// component C made as C(x), which has refresh() for after a change of the box's attributes.
template <typename C, typename X> void *views_newpatcherview(X *x, t_object *view)
{
    auto *c = new C(x);
    c->setVisible(true);
    x->views->add(&x->box, view, c);
    return nullptr;
}
void *views_freepatcherview(t_object *box, t_object *view);
template <typename C, typename X> void *views_notify(X *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == _sym_attr_modified && sender == x && x->views)
        x->views->template each<C>([](C &c) { c.refresh(); });
    return jbox_notify(&x->box, s, msg, sender, data);
}
template <typename C, typename X> void views_addmethods(t_noxclass *c)
{
    class_addmethod(c, M(views_newpatcherview<C, X>), "newpatcherview", atomtype_private, 0);
    class_addmethod(c, M(views_freepatcherview), "freepatcherview", atomtype_private, 0);
    class_addmethod(c, M(views_notify<C, X>), "notify", atomtype_private, 0);
}

// The class initialisers, run by outside_initclasses().
void comment_initclass();
void textbutton_initclass();
void searchentry_initclass();
void stageline_initclass();
void panel_initclass();
void tab_initclass();
void fpic_initclass();

} // namespace outside

#endif
