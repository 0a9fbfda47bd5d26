// One item of a patcher toolbar: a command or menu of the interface file shown as an icon button,
// or, for commands flagged 128 (dial) or 256 (dial display), as a dial whose value 0…127 is the
// command's checked state. Icons are found on the search path and decoded only by the project's
// own PNG and SVG readers; an item without a usable icon shows its name as text. While the mouse
// is over it, a caption bubble beside it shows the command's or menu's caption and the clue window
// its hint. Main thread only. Notes: docs/patcher-toolbar.md.
#ifndef NOX_JPATCHERLIB_UI_PATCHERTOOLBARITEMCOMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHERTOOLBARITEMCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "core/kernel/kernel_types.h"
#include "core/shell/jmenu.h"

class PatcherToolbarComponent;
class ToolbarCaptionComponent;

class PatcherToolbarItemComponent : public juce::ToolbarItemComponent {
public:
    enum Kind { button = 1, dial = 2, dialDisplay = 3 };
    // Command flags that choose the item's behaviour.
    static constexpr long hideCaptionFlag = 64;
    static constexpr long dialFlag = 128;
    static constexpr long dialDisplayFlag = 256;
    static constexpr long defaultRange = 127;

    PatcherToolbarItemComponent(int itemId, t_jtoolbaritem *item, t_object *view, PatcherToolbarComponent *toolbar);
    ~PatcherToolbarItemComponent() override;

    void mouseEnter(const juce::MouseEvent &) override;
    void mouseExit(const juce::MouseEvent &) override;
    void mouseDown(const juce::MouseEvent &) override;
    void mouseDrag(const juce::MouseEvent &) override;
    void mouseUp(const juce::MouseEvent &) override;
    void visibilityChanged() override;
    void clicked() override;
    bool getToolbarItemSizes(int toolbarDepth, bool isVertical, int &preferredSize, int &minSize,
                             int &maxSize) override;
    void paintButtonArea(juce::Graphics &, int width, int height, bool isMouseOver, bool isMouseDown) override;
    void contentAreaChanged(const juce::Rectangle<int> &) override {}

    // Kind 1 sets the toggle state (without notification); the dials store a changed value.
    void setState(long value);
    long getState() const { return state; }
    int getKind() const { return kind; }
    long getRange() const { return range; }
    t_jtoolbaritem *getItem() const { return item; }
    t_jcommand *getCommand() const { return command; }
    // True when the normal image came from an icon file (false: the text image).
    bool hasIconImage() const { return iconLoaded; }
    bool hidesCaptionOnClick() const { return hideCaptionOnClick; }

    // The caption's text for the current toggle state: "downcaption" while on, else "caption",
    // else "label", of the command or else of the menu; empty for neither.
    juce::String getCaptionText() const;
    void showCaption();
    void updateCaption();
    ToolbarCaptionComponent *getCaption() const { return caption.get(); }

    // The dial pointer's rotation in radians for a value.
    static double pointerAngle(long value, long range);
    // The drawable of an icon file found on the search path, through the project's own readers
    // (SVG by its ".svg" suffix, else PNG, JPEG or GIF); null with one console error naming the
    // file when it is missing or cannot be decoded.
    static std::unique_ptr<juce::Drawable> loadIcon(t_symbol *icon);

private:
    void paintDial(juce::Graphics &, int width, int height) const;
    void dialValueChanged();
    void deleteCaption();

    t_jtoolbaritem *item;
    t_jcommand *command = nullptr;
    t_object *view;
    juce::Component::SafePointer<PatcherToolbarComponent> toolbar;
    int preferredSize = 0;
    std::unique_ptr<juce::Drawable> normalImage;
    std::unique_ptr<juce::Drawable> onImage;
    bool iconLoaded = false;
    bool hideCaptionOnClick = false;
    int kind = button;
    long state = 0;
    long range = defaultRange;
    juce::Point<int> mouseDownScreen;
    juce::Point<int> lastMouse;
    std::unique_ptr<ToolbarCaptionComponent> caption;

    JUCE_DECLARE_NON_COPYABLE(PatcherToolbarItemComponent)
};

#endif
