// The text of a box on a canvas (see TextfieldComponent.h).
#include "jpatcherlib/ui/TextfieldComponent.h"

#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/ZoomController.h"

TextfieldComponent::TextfieldComponent(BoxComponent *box, ZoomController *controller)
    : ZoomableComponent(controller), boxComponent(box),
      textfield(jbox_get_textfield(reinterpret_cast<t_jbox *>(box->getObject())))
{
    updateMouseInterception();
    setMouseCursor(juce::MouseCursor::IBeamCursor);
}

void TextfieldComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    x = y = width = height = 0.;
    juce::Component *parent = boxComponent->getParentComponent();
    if (!parent)
        return;
    const auto b = boxComponent->getBounds();
    double x0 = 0., y0 = 0., x1 = 0., y1 = 0.;
    zoomController->componentPositionToCanvas(parent, b.getX(), b.getY(), x0, y0);
    zoomController->componentPositionToCanvas(parent, b.getRight(), b.getBottom(), x1, y1);
    double left = 0., top = 0., right = 0., bottom = 0.;
    if (textfield)
        textfield_get_textmargins(textfield, &left, &top, &right, &bottom);
    const double m = BoxComponent::kMargin;
    x = x0 + m + left;
    y = y0 + m + top;
    width = (x1 - x0) - (left + right + 2. * m);
    height = (y1 - y0) - (top + bottom + 2. * m);
}

void TextfieldComponent::updateMouseInterception()
{
    PatcherComponent *canvas = boxComponent->getPatcherComponent();
    const bool locked = canvas && canvas->getLocked();
    const bool intercept = isEditing() || (locked && textfield && textfield_get_editonclick(textfield));
    setInterceptsMouseClicks(intercept, intercept);
}

void TextfieldComponent::paint(juce::Graphics &g, const juce::AffineTransform &t)
{
    if (isEditing() || !textfield || !object_attr_getlong(textfield, gensym("visible")))
        return;
    PatcherComponent *canvas = boxComponent->getPatcherComponent();
    t_object *view = canvas ? canvas->getView() : nullptr;
    if (!view)
        return;
    // The nominal size: the component's pixels in canvas units.
    const auto size = juce::Point<float>(static_cast<float>(getWidth()), static_cast<float>(getHeight()))
                          .transformedBy(t.inverted());
    t_jgraphics *ctx = jgraphics_create_internal(g, t, size.x, size.y);
    patcherview_set_jgraphics(view, ctx);
    object_method(textfield, gensym("paint"), view);
    patcherview_set_jgraphics(view, nullptr);
    jgraphics_destroy(ctx);
}
