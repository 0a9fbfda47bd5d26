// The palette's numbered button on its tracking box (see PrototypeButtonComponent.h).
#include "jpatcherlib/ui/PrototypeButtonComponent.h"

#include <cmath>

#include "core/kernel/symbol.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/DesktopHooks.h"
#include "jpatcherlib/ui/PatcherClickScreen.h"

// The colour each button starts with; paint uses the per-button copy in fill.
const juce::Colour PrototypeButtonComponent::fillColour(102, 124, 46);

juce::Font PrototypeButtonComponent::numberFont() { return juce::Font("Arial", 14.f, juce::Font::bold); }

// The box view is watched so that its moves and resizes reposition the button. safeBox tells
// whether the box view still exists.
PrototypeButtonComponent::PrototypeButtonComponent(BoxComponent *box, PatcherClickScreen *l, long n)
    : ZoomableComponent(box->getZoomController()), boxComponent(box), layer(l), value(n), safeBox(box)
{
    // A black shadow at 0.6 alpha with radius 2 and no offset, drawn evenly around the ellipse.
    shadow.setShadowProperties(juce::DropShadow(juce::Colours::black.withAlpha(0.6f), 2, juce::Point<int>(0, 0)));
    setComponentEffect(&shadow);
    calculateSize();
    box->addComponentListener(this);
}

PrototypeButtonComponent::~PrototypeButtonComponent()
{
    // Cleared here because the shadow member is destroyed before the base component, which would
    // otherwise keep a pointer to it.
    setComponentEffect(nullptr);
    // The box view may already be gone, so the listener is removed only while it still exists.
    if (safeBox)
        safeBox->removeComponentListener(this);
    // The palette's clue text was written on mouse enter; it is cleared if the button goes away
    // while under the mouse.
    if (hover)
        jclue_clear();
}

void PrototypeButtonComponent::calculateSize()
{
    const juce::Font font = numberFont();
    const juce::String text(static_cast<juce::int64>(value));
    // The width is rounded up. A text 15.3 units wide gives 16, so the button is 30 units wide.
    textWidth = static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
    textHeight = static_cast<int>(std::ceil(font.getHeight()));
}

void PrototypeButtonComponent::setValue(long n)
{
    value = n;
    calculateSize();
    updateComponentBounds();
    repaint();
}

void PrototypeButtonComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    double bx = 0., by = 0., bw = 0., bh = 0.;
    // Without a box view the box rectangle stays at 0, and the button is centred on the canvas
    // origin.
    if (safeBox)
        safeBox->getBoundsCanvasRelative(bx, by, bw, bh);
    width = textWidth + 14.;
    height = textHeight + 6.;
    // For a box at x 100 and 60 wide with a button 30 wide: 100 + 30 - 15 = 115, centred over the
    // box. The y value puts the box's top edge through the button's middle.
    x = bx + bw / 2. - width / 2.;
    y = by - height / 2.;
}

void PrototypeButtonComponent::componentMovedOrResized(juce::Component &, bool, bool) { updateComponentBounds(); }

void PrototypeButtonComponent::paint(juce::Graphics &g, const juce::AffineTransform &)
{
    // Painted in the button's own pixels: the bounds carry the zoom already.
    juce::Rectangle<float> r = getLocalBounds().toFloat();
    if (pressed)
        r = r.translated(1.f, 1.f);
    g.setColour(hover ? fill.darker(0.4f) : fill);
    g.fillEllipse(r);
    g.setColour(juce::Colours::white);
    g.setFont(numberFont());
    g.drawText(juce::String(static_cast<juce::int64>(value)), r, juce::Justification::centred, false);
}

void PrototypeButtonComponent::mouseEnter(const juce::MouseEvent &)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    hover = true;
    repaint();
    // Entering the button shows the palette's clue for it; mouse exit clears it again.
    jclue_writemessage(gensym("objectpalette"), gensym("protobutton"));
}

void PrototypeButtonComponent::mouseExit(const juce::MouseEvent &)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    hover = false;
    repaint();
    jclue_clear();
}

void PrototypeButtonComponent::mouseDown(const juce::MouseEvent &)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    pressed = true;
    repaint();
}

void PrototypeButtonComponent::mouseUp(const juce::MouseEvent &e)
{
    const ScopedEventContext nox_ec(EventContextType::mouse, this);
    pressed = false;
    repaint();
    // A drag, or a button without an input layer, only repaints and selects nothing.
    if (e.mouseWasDraggedSinceMouseDown() || !layer)
        return;
    // The box object is read before the call, since the call deletes the button.
    t_object *box = safeBox ? safeBox->getObject() : nullptr;
    // The layer deletes this button: nothing of it is touched afterwards.
    layer->prototypeClicked(box);
}
