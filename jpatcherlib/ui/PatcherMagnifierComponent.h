// The magnifier's window: a round lens that shows a window-less second view of the patcher under
// the point of interest (the pointer, or the lens's own centre) at twice its size, through a
// component clipped to the lens's circle, with a grey rim, a corner handle to drag it by and the
// settings button in the corner. It listens to every mouse event of the application while shown.
// Main thread.
#ifndef NOX_JPATCHERLIB_UI_PATCHERMAGNIFIERCOMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHERMAGNIFIERCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/SettingsButtonComponent.h"

class ClippedToPathComponent;
class PatcherComponent;

class PatcherMagnifierComponent : public juce::Component,
                                  public SettingsButtonComponentListener,
                                  private juce::FocusChangeListener {
public:
    // The three ways of following: 1 the pointer, 2 the pointer while Option is held, 3 the lens.
    enum Mode { underCursor = 1, underCursorWithOption = 2, underMagnifier = 3 };

    explicit PatcherMagnifierComponent(t_object *magnifier);
    ~PatcherMagnifierComponent() override;

    void mouseMove(const juce::MouseEvent &e) override;
    void mouseDown(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &e) override;
    void mouseUp(const juce::MouseEvent &e) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics &g) override;
    void resized() override;
    void settingsButtonClicked() override;

    // Shows the lens at the pointer and follows, or hides it and lets its view go.
    void toggle();
    // Magnifies what lies under the screen point; nothing under it keeps the current target.
    void updateWithScreenPosition(juce::Point<int> screen);
    // The same with the current point of interest: the lens's centre in mode 3, else the pointer.
    void updateWithCurrentPosition();

    // The magnified view was hidden or one of the two views went: the lens turns white.
    void forgetTarget();
    // The view is being freed elsewhere: when it is the magnifier's own, forget it unfreed.
    void viewGoing(t_object *view);
    // Frees the magnifier's view (the magnifier object forgets both views first).
    void freeMagnifierView();

    int getMode() const { return mode; }
    void setMode(int m);
    PatcherComponent *getTarget() const;
    t_object *getMagnifierView() const { return magnifierView; }
    t_object *getSourceView() const { return sourceView; }
    ClippedToPathComponent &getClip() const { return *clip; }
    SettingsButtonComponent &getSettingsButton() { return settingsButton; }
    const juce::Path &getLensPath() const { return lensPath; }
    const juce::Path &getHandlePath() const { return handlePath; }
    // The attributes copied between the two views, in their order.
    const std::vector<t_symbol *> &getSynchronizedAttributes() const { return synchronized; }

    // The lens's top-left for the pointer at `mouse`, the main monitor's work area and the lens's
    // size: centred on the pointer in mode 3, else one width to the right, moved back to the
    // monitor's right edge less three widths when that would put it more than 25 pixels past it.
    static juce::Point<int> positionFor(int mode, juce::Point<int> mouse, juce::Rectangle<int> work, int w, int h);
    // The settings button's bounds in the corner gap of a lens of w by h.
    static juce::Rectangle<int> settingsButtonBounds(int w, int h);

    static constexpr float outlineThickness = 5.f;

private:
    void position();
    void makeMagnifierView(PatcherComponent *newTarget);
    void centreOn(juce::Point<int> screen);
    juce::Component *componentUnder(juce::Point<int> screen) const;
    bool wantsPointer() const;
    void globalFocusChanged(juce::Component *focused) override;

    t_object *magnifier;
    int mode = underCursor;
    SettingsButtonComponent settingsButton;
    std::unique_ptr<ClippedToPathComponent> clip;
    juce::Path handlePath;
    juce::Path lensPath;
    juce::Path lensOutline, handleOutline; // the two paths stroked with the outline thickness
    juce::Point<int> dragOrigin;
    juce::Component::SafePointer<juce::Component> target;
    t_object *sourceView = nullptr;
    t_object *magnifierView = nullptr;
    std::vector<t_symbol *> synchronized;
    bool ignoreDrag = false;
    bool following = false;

    JUCE_DECLARE_NON_COPYABLE(PatcherMagnifierComponent)
};

// Copies one attribute's value between the magnified view and the magnifier's view, so that the
// copy's own notification does not echo back (magnifier.cpp).
void magnifier_copyattribute(t_object *from, t_object *to, t_symbol *name);

#endif
