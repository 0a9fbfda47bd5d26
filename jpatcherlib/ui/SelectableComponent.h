// The base of the views of model objects on a canvas (box views): the object shown, its kind, and
// whether it can be selected. The property "selected" holds its selection state. Main thread.
#ifndef NOX_JPATCHERLIB_UI_SELECTABLE_COMPONENT_H
#define NOX_JPATCHERLIB_UI_SELECTABLE_COMPONENT_H

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/ZoomableComponent.h"

class PatcherComponent;

class SelectableComponent : public ZoomableComponent {
public:
    explicit SelectableComponent(PatcherComponent *canvas);

    virtual t_object *getObject() = 0;
    virtual t_symbol *getType() = 0;
    virtual bool canSelect() { return true; }
    virtual void selectionStatusChanged(bool) {}

    bool isSelected() const { return static_cast<bool>(getProperties()["selected"]); }
    PatcherComponent *getPatcherComponent() const { return canvas; }

protected:
    PatcherComponent *canvas;
};

#endif
