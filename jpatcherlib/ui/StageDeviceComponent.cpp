// The device component, its holder and the toolkit side of the child-window operations (see
// StageDeviceComponent.h).
#include "jpatcherlib/ui/StageDeviceComponent.h"

#include <algorithm>
#include <cstdint>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "system/childwindow.h"
#include "system/sysxwindow.h"

namespace {

const juce::Identifier kParentWindow("noxparentwindow");
int s_holders = 0;

void *num(long v) { return reinterpret_cast<void *>(static_cast<intptr_t>(v)); }

} // namespace

// ---- the device component ------------------------------------------------------------------------

StageDeviceComponent::StageDeviceComponent(struct _stagewind *o, t_object *v) : owner(o), view(v)
{
    setOpaque(true);
    setBroughtToFrontOnMouseClick(true);
}

StageDeviceComponent::~StageDeviceComponent()
{
    // Hiding deletes the holder (it listens for this); the view's component is not ours.
    setVisible(false);
    if (juce::Component *h = holder.getComponent())
        delete h;
    if (juce::Component *vc = viewComponent.getComponent())
        removeChildComponent(vc);
    viewComponent = nullptr;
}

StageDeviceCompHolder *StageDeviceComponent::getHolder() const
{
    return static_cast<StageDeviceCompHolder *>(holder.getComponent());
}

void StageDeviceComponent::setHolder(StageDeviceCompHolder *h) { holder = h; }

void StageDeviceComponent::paint(juce::Graphics &g)
{
    double c[4] = {1., 1., 1., 1.};
    juce::Colour fill = juce::Colours::white;
    if (view && object_attr_getdouble_array(view, gensym("bgcolor"), 4, c) == 4)
        fill = juce::Colour::fromFloatRGBA(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1.f);
    g.fillAll(fill);
}

void StageDeviceComponent::focusOfChildComponentChanged(FocusChangeType)
{
    if (view)
        object_method(view, gensym("activate"), num(hasKeyboardFocus(true) ? -1 : 0));
}

// ---- the holder ----------------------------------------------------------------------------------

StageDeviceCompHolder::StageDeviceCompHolder(juce::Component *c) : held(c)
{
    s_holders++;
    heldBounds = c->getBounds();
    setSize(heldBounds.getWidth(), heldBounds.getHeight());
    c->setBounds(heldBounds.withZeroOrigin());
    addAndMakeVisible(c);
    c->addComponentListener(this);
}

StageDeviceCompHolder::~StageDeviceCompHolder()
{
    s_holders--;
    if (held)
        held->removeComponentListener(this);
    if (isOnDesktop()) {
        DisassociateFromParent(this);
        removeFromDesktop();
    }
}

int StageDeviceCompHolder::liveCount() { return s_holders; }

void StageDeviceCompHolder::positionAgainst(void *)
{
    // The child window lies inside the parent's window: its place is in the parent's coordinates,
    // top-left origin, so no flip from a bottom-left origin is needed.
    setBounds(heldBounds);
}

void StageDeviceCompHolder::reposition() { positionAgainst(stagedevice_parentwindow(this)); }

void StageDeviceCompHolder::componentMovedOrResized(juce::Component &c, bool, bool)
{
    if (updating || &c != held)
        return;
    updating = true;
    heldBounds = c.getBounds();
    c.setBounds(heldBounds.withZeroOrigin());
    reposition();
    updating = false;
}

void StageDeviceCompHolder::componentVisibilityChanged(juce::Component &c)
{
    if (&c != held || c.isVisible())
        return;
    // The device is hidden: the holder and its child window go. The held component leaves it.
    held->removeComponentListener(this);
    removeChildComponent(held);
    held = nullptr;
    delete this;
}

// ---- the toolkit side of the child-window operations ---------------------------------------------

void *stagedevice_parentwindow(juce::Component *c)
{
    if (!c)
        return nullptr;
    const juce::var v = c->getProperties()[kParentWindow];
    return v.isVoid() ? nullptr : reinterpret_cast<void *>(static_cast<intptr_t>(static_cast<juce::int64>(v)));
}

namespace {

// The offset from a component's local points to screen points, when it lies in a child window
// whose parent's place the window system knows.
bool child_window_origin(juce::Component *c, juce::Point<int> &origin)
{
    juce::Component *top = c ? c->getTopLevelComponent() : nullptr;
    void *parent = top && top->isOnDesktop() ? stagedevice_parentwindow(top) : nullptr;
    long px = 0, py = 0;
    if (!parent || !sysxwindow_rootposition(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)), &px, &py))
        return false;
    origin = juce::Point<int>(static_cast<int>(px), static_cast<int>(py)) + top->getPosition() +
             top->getLocalPoint(c, juce::Point<int>());
    return true;
}

} // namespace

juce::Point<int> stagedevice_localtoscreen(juce::Component *c, juce::Point<int> p)
{
    juce::Point<int> origin;
    if (child_window_origin(c, origin))
        return origin + p;
    return c ? c->localPointToGlobal(p) : p;
}

juce::Point<int> stagedevice_screentolocal(juce::Component *c, juce::Point<int> p)
{
    juce::Point<int> origin;
    if (child_window_origin(c, origin))
        return p - origin;
    return c ? c->getLocalPoint(nullptr, p) : p;
}

namespace {

unsigned long window_id(juce::ComponentPeer *peer)
{
    return peer ? static_cast<unsigned long>(reinterpret_cast<uintptr_t>(peer->getNativeHandle())) : 0;
}

// The child is put on the desktop inside the parent's native window, as a plain window.
void add_as_child(void *component, void *parentwindow)
{
    auto *c = static_cast<juce::Component *>(component);
    c->getProperties().set(kParentWindow, static_cast<juce::int64>(reinterpret_cast<intptr_t>(parentwindow)));
    if (c->isOnDesktop())
        c->removeFromDesktop();
    c->addToDesktop(0, parentwindow);
    c->setVisible(true);
}

// The toolkit window whose native window is the component's parent window comes to the front
// with the focus. A parent window that is not one of this process's toolkit windows is left alone.
void make_parent_key(void *component)
{
    juce::Component *top = static_cast<juce::Component *>(component)->getTopLevelComponent();
    if (!top || !top->getPeer())
        return;
    void *parent = stagedevice_parentwindow(top);
    if (!parent)
        return;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); i++)
        if (juce::ComponentPeer *p = juce::ComponentPeer::getPeer(i); p && p->getNativeHandle() == parent) {
            p->getComponent().toFront(true);
            return;
        }
}

void associate(void *child, void *parent)
{
    juce::ComponentPeer *cp = static_cast<juce::Component *>(child)->getPeer();
    juce::ComponentPeer *pp = static_cast<juce::Component *>(parent)->getPeer();
    if (cp && pp)
        sysxwindow_associatewithparent(window_id(cp), window_id(pp));
}

void disassociate(void *component)
{
    if (juce::ComponentPeer *p = static_cast<juce::Component *>(component)->getPeer())
        sysxwindow_disassociatefromparent(window_id(p));
}

} // namespace

void stagedevice_install_childwindowfns()
{
    static const t_childwindowfns fns = {add_as_child, make_parent_key, associate, disassociate};
    childwindow_setfns(&fns);
}
