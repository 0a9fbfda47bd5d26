/*
 * Routes the keyboard focus within a patcher frame's container. A desktop focus listener records
 * the last focused component inside the container. When the container itself gains the focus, it
 * hands the focus on to that component, or else to the frame's canvas. When the focus moves among
 * its children, it activates the current view (the current tab's, else the frame's) if that view
 * is inactive. The constructor registers the listener with the desktop and the destructor removes
 * it.
 */
#include "jpatcherlib/ui/PatcherFrameComponentFocusContainer.h"

#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherFrameComponent.h"
#include "jpatcherlib/ui/PatcherTabbedComponent.h"

PatcherFrameComponentFocusContainer::PatcherFrameComponentFocusContainer(PatcherFrameComponent *f) : frame(f)
{
    setWantsKeyboardFocus(true);
    // Clicks pass through the container to its children, so it never takes the focus by a click of
    // its own.
    setInterceptsMouseClicks(false, true);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

PatcherFrameComponentFocusContainer::~PatcherFrameComponentFocusContainer()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

void PatcherFrameComponentFocusContainer::globalFocusChanged(juce::Component *focused)
{
    // Focus changes outside the container leave lastFocused as it was, so returning to the window
    // restores the inner focus.
    if (focused && isParentOf(focused))
        lastFocused = focused;
}

void PatcherFrameComponentFocusContainer::focusGained(FocusChangeType)
{
    juce::Component *to = lastFocused.getComponent();
    // The SafePointer is null once the component is deleted, and the parent test rejects one moved
    // out of the container.
    if (!to || !isParentOf(to))
        to = frame ? frame->getCanvas() : nullptr;
    if (to && to->isShowing())
        to->grabKeyboardFocus();
}

void PatcherFrameComponentFocusContainer::focusOfChildComponentChanged(FocusChangeType)
{
    // hasKeyboardFocus(true) also counts focus held by any descendant.
    if (!frame || !hasKeyboardFocus(true))
        return;
    // The tabs' current view when there are tabs; without tabs the frame's own view.
    t_object *view = frame->getView();
    if (PatcherTabbedComponent *tabs = frame->getTabs())
        if (t_object *current = tabs->getCurrentTabPatcherview())
            view = current;
    if (view && object_attr_getlong(view, gensym("active")) == 0)
        object_method(view, gensym("activate"), reinterpret_cast<void *>(static_cast<t_ptr_int>(1)));
}
