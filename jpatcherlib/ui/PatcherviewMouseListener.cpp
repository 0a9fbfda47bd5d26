// The view's mouse listeners: made, relayed and removed.
#include "jpatcherlib/ui/PatcherviewMouseListener.h"

#include <map>
#include <memory>
#include <vector>

#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/ui/PatcherComponent.h"

namespace {

// Each view's listeners, in the order added (made on first use, released with the view).
std::map<t_object *, std::vector<std::unique_ptr<PatcherviewMouseListener>>> &viewMouseListeners()
{
    // Built on first call and keyed by view pointer. Each vector owns its listeners, so erasing an
    // entry or a vector element destroys those listeners, and their destructors detach them from
    // the canvas.
    static std::map<t_object *, std::vector<std::unique_ptr<PatcherviewMouseListener>>> m;
    return m;
}

using MouseMethod = void *(*)(t_object *, t_object *, double, double, long);
using WheelMethod = void *(*)(t_object *, t_object *, double, double, long, double, double);

} // namespace

PatcherviewMouseListener::PatcherviewMouseListener(t_object *v, PatcherComponent *c, t_object *t)
    : view(v), canvas(c), target(t)
{
    // The `true` registers for the canvas's child components as well, so events over boxes and
    // cords inside it arrive here too. With a null canvas the listener is never registered and
    // never fires.
    if (c)
        c->addMouseListener(this, true);
}

PatcherviewMouseListener::~PatcherviewMouseListener()
{
    // The SafePointer is null once the canvas component is gone, so a listener that outlives its
    // canvas skips the removal.
    if (auto *c = canvas.getComponent())
        c->removeMouseListener(this);
}

void PatcherviewMouseListener::mouseWheelMove(const juce::MouseEvent &e, const juce::MouseWheelDetails &wheel)
{
    send("mousewheel", e, &wheel);
}

void PatcherviewMouseListener::send(const char *selector, const juce::MouseEvent &e, const juce::MouseWheelDetails *wheel)
{
    auto *c = static_cast<PatcherComponent *>(canvas.getComponent());
    // The method is looked up by selector on every event rather than cached, so a target that
    // later gains or loses the method is followed. A gone canvas or a missing method drops the
    // event silently.
    method m = target ? object_getmethod(target, gensym(selector)) : nullptr;
    if (!c || !m)
        return;
    // Screen coordinates are converted by the canvas, so the result is in canvas units whichever
    // child the event came from, never that child's local pixels.
    const juce::Point<int> screen = e.getScreenPosition();
    double cx = 0., cy = 0.;
    c->screenToCanvas(screen.x, screen.y, cx, cy);
    const long modifiers = nox_modifiers_from_juce_modifier_keys(e.mods, 0);
    // The generic method pointer is cast to the signature for its selector: the wheel form adds
    // deltaX and deltaY as doubles.
    if (wheel)
        reinterpret_cast<WheelMethod>(m)(target, view, cx, cy, modifiers, wheel->deltaX, wheel->deltaY);
    else
        reinterpret_cast<MouseMethod>(m)(target, view, cx, cy, modifiers);
}

long patcherview_addmouselistener(t_object *view, PatcherComponent *canvas, t_object *object)
{
    if (!view || !canvas || !object)
        return -1;
    // Duplicates are kept: adding the same object twice makes two listeners, and the target then
    // gets each event twice.
    viewMouseListeners()[view].push_back(std::make_unique<PatcherviewMouseListener>(view, canvas, object));
    return 0;
}

long patcherview_removemouselistener(t_object *view, t_object *object)
{
    auto &all = viewMouseListeners();
    // A null view or object takes the same -1 path as a view that has no listeners.
    auto it = view && object ? all.find(view) : all.end();
    if (it == all.end())
        return -1;
    auto &list = it->second;
    const size_t before = list.size();
    // Every listener for the object goes, not only the first. The view's entry stays in the map
    // even when its vector becomes empty.
    list.erase(std::remove_if(list.begin(), list.end(), [object](const auto &l) { return l->getTarget() == object; }),
               list.end());
    return list.size() < before ? 0 : -1;
}

void patcherview_freemouselisteners(t_object *view) { viewMouseListeners().erase(view); }

int patcherview_countmouselisteners(t_object *view)
{
    auto &all = viewMouseListeners();
    auto it = all.find(view);
    return it == all.end() ? 0 : static_cast<int>(it->second.size());
}
