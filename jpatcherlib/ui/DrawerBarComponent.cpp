/*
 * Builds a centred row of toggle buttons, one per name in the drawer controller's "tabs"
 * attribute, joined edge to edge in one radio group. A click on the button that turns on passes
 * the controller and that button's name to a hook shared by the process. updateButtonState lights
 * the button matching a name without reporting a click.
 */
#include "jpatcherlib/ui/DrawerBarComponent.h"

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/attr.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/ui/BookmarksBarComponent.h"

namespace {

// This hook is shared by every bar; while it is null, clicks report nothing.
DrawerBarComponent::t_clickedfn s_clicked = nullptr;

} // namespace

void DrawerBarComponent::setClickedHook(t_clickedfn fn) { s_clicked = fn; }

DrawerBarComponent::DrawerBarComponent(t_object *drawercontroller) : controller(drawercontroller)
{
    long ac = 0;
    t_atom *av = nullptr;
    // The attribute's atoms come back in a block that is freed just below, whether or not the read
    // succeeded.
    if (controller && object_attr_getvalueof(controller, gensym("tabs"), &ac, &av) == NOX_ERR_NONE && av) {
        for (long i = 0; i < ac; i++) {
            t_symbol *name = atom_getsym(av + i);
            // Entries with no name or the nothing symbol make no button, so button indices need
            // not match atom indices.
            if (!name || name == _sym_nothing)
                continue;
            auto *b = buttons.add(new juce::TextButton(juce::String::fromUTF8(name->name)));
            b->setWantsKeyboardFocus(false);
            // All buttons share radio group 1, so turning one on turns the others off.
            b->setRadioGroupId(1);
            b->setClickingTogglesState(true);
            addAndMakeVisible(b);
            b->addListener(this);
        }
    }
    if (av)
        sysmem_freeptr(av);
    // The first button joins only on its right and the last only on its left, so the row draws as
    // one segmented control; a single button joins on neither side.
    for (int i = 0; i < buttons.size(); i++)
        buttons[i]->setConnectedEdges((i > 0 ? juce::Button::ConnectedOnLeft : 0) |
                                      (i + 1 < buttons.size() ? juce::Button::ConnectedOnRight : 0));
    // The bar's width is left at 0 for the parent to set.
    setSize(0, barHeight);
}

DrawerBarComponent::~DrawerBarComponent()
{
    for (auto *b : buttons)
        b->removeListener(this);
}

void DrawerBarComponent::paint(juce::Graphics &g) { nox_paint_frame_bar_background(*this, g); }

void DrawerBarComponent::resized()
{
    int total = 0;
    for (auto *b : buttons) {
        // Each button's width is fitted to its text at the bar's height. The row is then centred;
        // when it is wider than the bar, x starts negative and the row spills equally off both
        // sides.
        b->changeWidthToFitText(getHeight());
        total += b->getWidth();
    }
    int x = (getWidth() - total) / 2;
    for (auto *b : buttons) {
        b->setTopLeftPosition(x, 0);
        x += b->getWidth();
    }
}

void DrawerBarComponent::buttonClicked(juce::Button *b)
{
    // A click turns the other buttons of the radio group off, and the toolkit reports each of them
    // as clicked too: only the button that is now on was chosen.
    if (!b->getToggleState())
        return;
    if (s_clicked && controller)
        s_clicked(controller, gensym(b->getButtonText().toRawUTF8()));
}

void DrawerBarComponent::updateButtonState(t_symbol *name)
{
    for (auto *b : buttons)
        b->setToggleState(name && b->getButtonText() == juce::String::fromUTF8(name->name), juce::dontSendNotification);
}
