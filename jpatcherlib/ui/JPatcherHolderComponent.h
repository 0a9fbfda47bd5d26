// The palette holder's window: a rounded, borderless, always-on-top window whose content is the
// palette view's patcher component with a PatcherClickScreen over it. Shown, it is modal and takes
// the keyboard focus; it goes away on input elsewhere in the application, on losing the focus, or
// when a handler of the palette object answers 1 (see jpatcherholder.h). Main thread.
#ifndef NOX_JPATCHERLIB_UI_JPATCHER_HOLDER_COMPONENT_H
#define NOX_JPATCHERLIB_UI_JPATCHER_HOLDER_COMPONENT_H

#include <memory>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/PatcherClickScreen.h"
#include "jpatcherlib/ui/RoundedResizableWindow.h"


class JPatcherHolderComponent : public RoundedResizableWindow {
public:
    JPatcherHolderComponent(t_object *paletteView, t_object *targetView, t_object *paletteObject);
    ~JPatcherHolderComponent() override;

    bool keyPressed(const juce::KeyPress &key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    void inputAttemptWhenModal() override;
    int getDesktopWindowStyleFlags() const override;
    // The palette patcher's background colour; black at alpha 0.5 when the view has no patcher.
    juce::Colour getBackgroundColor() override;

    // "vis": the layer forgets what it tracked; shown, on the desktop, focused and modal.
    void showPalette();
    // "invis": the palette view is set invisible, then the window, which leaves the desktop.
    void hidePalette();
    // A handler answered 1: "invisaction" to the palette object, the palette view hidden, the
    // target view told "showtarget".
    void dismiss();
    // Takes the patcher component out of the window without deleting it (it is the view's).
    void releasePatcherComponent();

    PatcherClickScreen *getClickScreen() const { return clickScreen.getComponent(); }
    juce::ComponentBoundsConstrainer *getOwnConstrainer() const { return ownConstrainer.get(); }
    t_object *getPaletteView() const { return paletteView; }

private:
    void tellTarget();

    t_object *paletteView;
    t_object *targetView;
    t_object *paletteObject;
    // Made here, a child of the patcher component, which deletes its children with itself (and the
    // view may delete it before this window): deleted here only while it is there.
    juce::Component::SafePointer<PatcherClickScreen> clickScreen;
    std::unique_ptr<juce::ComponentBoundsConstrainer> ownConstrainer;
    bool dismissing = false;

    JUCE_DECLARE_NON_COPYABLE(JPatcherHolderComponent)
};

#endif
