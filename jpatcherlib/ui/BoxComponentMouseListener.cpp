// The box views' hover listener (see BoxComponentMouseListener.h). Main thread.
#include "jpatcherlib/ui/BoxComponentMouseListener.h"

#include <vector>

#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/TrackingTooltipWindow.h"

BoxComponentMouseListener::BoxComponentMouseListener(BoxComponent *owner) : boxComponent(owner)
{
    boxComponent->addMouseListener(this, false);
}

// The destructor unregisters through the owner pointer, so the box view must still exist when this
// listener is destroyed.
BoxComponentMouseListener::~BoxComponentMouseListener() { boxComponent->removeMouseListener(this); }

bool BoxComponentMouseListener::locked() const
{
    PatcherComponent *c = boxComponent->getPatcherComponent();
    // A box view with no canvas counts as unlocked, so no hint tracking happens for it.
    return c && c->getLocked();
}

bool BoxComponentMouseListener::tracksHint() const
{
    t_object *b = boxComponent->getBoxForMessages();
    // A box whose memory is given back reads as not tracking, so its "hinttrack" field is never
    // read after it is gone.
    return b && reinterpret_cast<t_jbox *>(b)->b_hinttrack != 0;
}

void BoxComponentMouseListener::tellBoxListeners(t_object *box, t_symbol *selector)
{
    if (!box)
        return;
    auto *patcher = reinterpret_cast<t_jpatcher *>(jbox_get_patcher(reinterpret_cast<t_jbox *>(box)));
    // With no patcher or no listener list, nothing is sent.
    if (!patcher || !patcher->p_boxlisteners)
        return;
    std::vector<t_object *> listeners;
    const t_atom_long n = linklist_getsize(patcher->p_boxlisteners);
    // Null entries in the listener list are skipped while copying.
    for (t_atom_long i = 0; i < n; i++)
        if (auto *o = static_cast<t_object *>(linklist_getindex(patcher->p_boxlisteners, i)))
            listeners.push_back(o);
    for (t_object *o : listeners)
        object_method(o, selector, box);
}

void BoxComponentMouseListener::mouseMove(const juce::MouseEvent &)
{
    if (locked()) {
        // Tracking is switched on before the box is tracked, so a move can start tracking even
        // when no enter started it.
        if (tracksHint()) {
            patcherview_set_tooltip_tracking(1);
            patcherview_track_tooltip_for_component(boxComponent);
        } else if (patcherview_get_tooltip_tracking()) {
            patcherview_stop_tooltip_tracking();
        }
    }
    // Listeners hear the move in locked and unlocked views alike, after the tooltip state is
    // updated.
    tellBoxListeners(boxComponent->getBoxForMessages(), gensym("boxmousemove"));
}

void BoxComponentMouseListener::mouseEnter(const juce::MouseEvent &)
{
    if (locked() && tracksHint())
        patcherview_start_tooltip_tracking();
    tellBoxListeners(boxComponent->getBoxForMessages(), gensym("boxmouseenter"));
}

void BoxComponentMouseListener::mouseExit(const juce::MouseEvent &)
{
    if (locked() && tracksHint())
        patcherview_stop_tooltip_tracking();
    tellBoxListeners(boxComponent->getBoxForMessages(), gensym("boxmouseleave"));
}

// A drag only moves the tooltip along; box listeners get no "boxmousemove" for it.
void BoxComponentMouseListener::mouseDrag(const juce::MouseEvent &)
{
    if (locked() && tracksHint())
        patcherview_track_tooltip_for_component(boxComponent);
}
