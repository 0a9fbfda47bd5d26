// The box views' movement watcher (see MyComponentMovementWatcher.h). Main thread.
#include "jpatcherlib/ui/MyComponentMovementWatcher.h"

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"

namespace {

using RectFn = void *(*)(t_object *, t_object *);
using VisFn = void *(*)(t_object *, t_object *, long);

// A null box gives no method, so each caller below skips its call.
method box_method(t_object *box, const char *selector) { return box ? zgetfn(box, gensym(selector)) : nullptr; }

} // namespace

MyComponentMovementWatcher::MyComponentMovementWatcher(BoxComponent *owner)
    : juce::ComponentMovementWatcher(owner), boxComponent(owner)
{
}

bool MyComponentMovementWatcher::wanted(t_object *box)
{
    return box_method(box, "boxscreenrectchanged") || box_method(box, "boxvisibilitychanged");
}

void MyComponentMovementWatcher::componentMovedOrResized(bool, bool)
{
    // The box is asked for on each event rather than kept, and the handler is called directly
    // through the exact signature, with its result ignored.
    t_object *box = boxComponent->getBoxForMessages();
    if (method m = box_method(box, "boxscreenrectchanged"))
        reinterpret_cast<RectFn>(m)(box, boxComponent->getPatcherComponent()->getView());
}

// A change of peer is reported to the box as a move, so the box receives the same message for
// both.
void MyComponentMovementWatcher::componentPeerChanged() { componentMovedOrResized(true, false); }

void MyComponentMovementWatcher::componentVisibilityChanged()
{
    t_object *box = boxComponent->getBoxForMessages();
    // Visibility goes as a long, 1 or 0, read from the view after the change.
    if (method m = box_method(box, "boxvisibilitychanged"))
        reinterpret_cast<VisFn>(m)(box, boxComponent->getPatcherComponent()->getView(),
                                   boxComponent->isVisible() ? 1 : 0);
}
