// The keyboard focus order of a canvas (see patcher_keyboard_focus_traverser.h).
#include "jpatcherlib/ui/PatcherKeyboardFocusTraverser.h"

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"

// A step applies only on a locked canvas whose current component is a box with an object. The
// box's attribute names the target by scripting name first, then by box id. The found box counts
// only if it wants the keyboard focus. A missing, empty or "nothing" name, an unknown box or an
// unfocusable one gives the fallback instead.
juce::Component *PatcherKeyboardFocusTraverser::step(juce::Component *current, const char *attribute,
                                                     juce::Component *fallback)
{
    auto *bc = dynamic_cast<BoxComponent *>(current);
    if (!canvas->getLocked() || !bc || !bc->getObject())
        return fallback;
    t_symbol *name = object_attr_getsym(bc->getObject(), gensym(attribute));
    if (!name || name == _sym_nothing || !name->name[0])
        return fallback;
    auto *p = reinterpret_cast<t_jpatcher *>(canvas->getPatcher());
    t_jbox *box = jpatcher_getnamedbox(p, name);
    if (!box)
        box = jpatcher_getboxfromid(p, name);
    BoxComponent *target = box ? canvas->boxComponentFromBox(&box->b_ob) : nullptr;
    return target && target->getWantsKeyboardFocus() ? target : fallback;
}

juce::Component *PatcherKeyboardFocusTraverser::getNextComponent(juce::Component *current)
{
    // With no named next box, the focus goes to the canvas's content component.
    return step(current, "nextfocus", canvas->getContentComponent());
}

juce::Component *PatcherKeyboardFocusTraverser::getPreviousComponent(juce::Component *current)
{
    // With no named previous box, the focus goes to the canvas itself.
    return step(current, "prevfocus", canvas);
}
