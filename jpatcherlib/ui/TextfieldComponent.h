// The text of a box on a canvas: a child of the box view covering the box's rectangle less the
// text field's margins, in which the box's text field paints itself while the text is not being
// edited. It intercepts clicks only while editing, or in a locked view when the text field's
// "editonclick" is set; otherwise clicks reach the box view. Main thread.
#ifndef NOX_JPATCHERLIB_UI_TEXTFIELD_COMPONENT_H
#define NOX_JPATCHERLIB_UI_TEXTFIELD_COMPONENT_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/ZoomableComponent.h"

class BoxComponent;

class TextfieldComponent : public ZoomableComponent {
public:
    TextfieldComponent(BoxComponent *box, ZoomController *controller);

    using ZoomableComponent::paint;
    void paint(juce::Graphics &g, const juce::AffineTransform &t) override;
    // The box view's rectangle less its margin of 3 and the text margins; nothing without a parent.
    void getBoundsCanvasRelative(double &x, double &y, double &width, double &height) override;

    void updateMouseInterception();
    // The text field's settings or text changed: shown again.
    void somethingChanged() { repaint(); }

    bool isEditing() const { return false; }
    t_object *getTextfield() const { return textfield; }
    void setEditWhenUnlocked(bool on) { editWhenUnlocked = on; }
    bool getEditWhenUnlocked() const { return editWhenUnlocked; }

private:
    BoxComponent *boxComponent;
    t_object *textfield;
    bool editWhenUnlocked = false;
};

#endif
