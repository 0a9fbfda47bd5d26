// The native view host for boxes (see jglbox.h).
#include "jpatcherlib/graphics/jglbox.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"

namespace {

// Casts any function to the kernel's method type through a plain function pointer, so that
// handlers with different signatures can all go to class_new and class_addmethod.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

// The registered class. jglbox_initclass sets it once, and jglbox_new answers null until it is
// set.
t_noxclass *s_class = nullptr;

// Hosts one native X window inside a box's view and watches the view's canvas, so that the owner
// hears of every move or size change. Mouse events go on to the box's view, as a native view hands
// the clicks it does not handle to the view behind it.
class GLBoxComponent : public juce::XEmbedComponent, public juce::ComponentMovementWatcher {
public:
    // The movement watcher follows the canvas, or the component itself when the view handed back
    // no canvas, so a move of either reaches tell_owner.
    GLBoxComponent(t_jglbox *box, t_object *view, juce::Component *canvas, juce::Component *boxview)
        : juce::XEmbedComponent(false, false), juce::ComponentMovementWatcher(canvas ? canvas : this),
          jglbox(box), patcherview(view), boxview(boxview)
    {
        // The component starts hidden at 100 x 100 and waits for "setrect" and "setvisible" to
        // place and show it.
        setOpaque(true);
        setBounds(0, 0, 100, 100);
        setVisible(false);
    }
    ~GLBoxComponent() override = default;

    unsigned long nativeWindow() { return getHostWindowID(); }

    void mouseMove(const juce::MouseEvent &e) override { pass(e, &juce::Component::mouseMove); }
    void mouseEnter(const juce::MouseEvent &e) override { pass(e, &juce::Component::mouseEnter); }
    void mouseExit(const juce::MouseEvent &e) override { pass(e, &juce::Component::mouseExit); }
    void mouseDown(const juce::MouseEvent &e) override { pass(e, &juce::Component::mouseDown); }
    void mouseDrag(const juce::MouseEvent &e) override { pass(e, &juce::Component::mouseDrag); }
    void mouseUp(const juce::MouseEvent &e) override { pass(e, &juce::Component::mouseUp); }
    void mouseDoubleClick(const juce::MouseEvent &e) override { pass(e, &juce::Component::mouseDoubleClick); }

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    void componentMovedOrResized(bool, bool) override { tell_owner(); }
    void componentPeerChanged() override {}
    // The component's own moves and size changes count too.
    void moved() override { tell_owner(); }
    void resized() override { tell_owner(); }
    void componentVisibilityChanged() override {}

private:
    // Forwards the event in box-view coordinates. An event that began at the box view is not
    // handed back, so the box view never handles the same event twice. Nothing is forwarded when
    // there is no box view.
    void pass(const juce::MouseEvent &e, void (juce::Component::*handler)(const juce::MouseEvent &))
    {
        if (!boxview || e.originalComponent == boxview)
            return;
        (boxview->*handler)(e.getEventRelativeTo(boxview));
    }
    void tell_owner()
    {
        // The owner hears the change only when it has a "boxscreenrectchanged" method; the patcher
        // view is its argument.
        t_object *owner = jglbox ? jglbox->owner : nullptr;
        if (owner && zgetfn(owner, S("boxscreenrectchanged")))
            object_method(owner, S("boxscreenrectchanged"), patcherview);
    }

    t_jglbox *jglbox;
    t_object *patcherview;
    juce::Component *boxview;
};

GLBoxComponent *component_of(t_jglbox *x) { return static_cast<GLBoxComponent *>(x->component); }

void *m_notify(t_jglbox *, t_symbol *, t_symbol *, void *, void *) { return nullptr; }

// Each patcher view gets a fresh component that replaces x->component. A component still set is
// reported but not deleted, because the earlier box view owns it.
void *m_newpatcherview(t_jglbox *x, t_object *view)
{
    if (!view)
        return nullptr;
    // The view hands its component back through the pointer it is given.
    juce::Component *canvas = nullptr;
    // Both queries write through the pointers; a pointer the view leaves untouched stays null.
    object_method(view, S("getcomponent"), &canvas);
    juce::Component *boxview = nullptr;
    object_method(view, S("boxcomponent"), x->owner, &boxview);
    if (x->component)
        error("ERROR GLBoxComponent should be NULL");
    auto *c = new GLBoxComponent(x, view, canvas, boxview);
    x->component = c;
    // The box's view takes the component over (and deletes any it held before).
    object_method(view, S("setcontainedcomponent"), x->owner, c);
    // The component stays hidden after the hand-over until "setvisible" shows it.
    c->setVisible(false);
    return nullptr;
}

void *m_nothing(t_jglbox *, t_object *) { return nullptr; }

void *m_nativewindow(t_jglbox *x, unsigned long *out)
{
    // Nothing is written when there is no component yet or out is null.
    if (x->component && out)
        *out = component_of(x)->nativeWindow();
    return nullptr;
}

void *m_setvisible(t_jglbox *x, void *flag)
{
    // Any non-null flag shows the component; null hides it.
    if (x->component)
        component_of(x)->setVisible(flag != nullptr);
    return nullptr;
}

void *m_setrect(t_jglbox *x, t_rect *r)
{
    // The rectangle is cut to whole pixels by truncation: x 10.7 and width 99.9 become 10 and 99.
    if (x->component && r)
        component_of(x)->setBounds(static_cast<int>(r->x), static_cast<int>(r->y), static_cast<int>(r->width),
                                   static_cast<int>(r->height));
    return nullptr;
}

} // namespace

// A second call does nothing, so the class is made and registered only once.
void jglbox_initclass(void)
{
    if (s_class)
        return;
    t_noxclass *c = class_new("jglbox", M(jglbox_new), M(jglbox_free), sizeof(t_jglbox), nullptr, atomtype_private,
                              0);
    class_addmethod(c, M(m_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(m_newpatcherview), "newpatcherview", atomtype_private, 0);
    // Freeing or locking a patcher view needs no action here: the box's view keeps and deletes the
    // component.
    class_addmethod(c, M(m_nothing), "freepatcherview", atomtype_private, 0);
    class_addmethod(c, M(m_nothing), "patcherview_notify_locked", atomtype_private, 0);
    class_addmethod(c, M(m_nativewindow), "nativewindow", atomtype_private, 0);
    class_addmethod(c, M(m_setvisible), "setvisible", atomtype_private, 0);
    class_addmethod(c, M(m_setrect), "setrect", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_class = c;
}

t_jglbox *jglbox_new(t_object *owner)
{
    if (!owner || !s_class)
        return nullptr;
    auto *x = static_cast<t_jglbox *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->owner = owner;
    x->component = nullptr;
    // Attaches the jglbox to its owner under the box namespace, so the owner's notifications reach
    // m_notify, which ignores them.
    object_attach_byptr_register(x, owner, _sym_box);
    return x;
}

// Only the attachment is undone. The component is left to the box's view that owns it.
void jglbox_free(t_jglbox *x)
{
    if (x && x->owner)
        object_detach_byptr(x, x->owner);
}
