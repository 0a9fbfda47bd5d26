// The text label of a data view cell (editor kind 2): the cell's text in a BoxyLabel, typed texts
// written to the client, and by option an icon, a button (choose a file or folder, or edit the
// text in a modal window), a unit after the number with a menu of units, a menu of values with
// "Other...", number drags and typing restricted to a set of characters. Every write is bracketed
// by begin and end of change.
#ifndef NOX_JPATCHERLIB_COMPONENTS_LABELCUSTOMCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_LABELCUSTOMCOMPONENT_H

#include <memory>

#include "jpatcherlib/components/BoxyLabel.h"
#include "jpatcherlib/components/BoxyTextButton.h"
#include "jpatcherlib/components/DataTableComponent.h"

class LabelCustomComponent : public DataTableComponent, public juce::Label::Listener, public juce::Button::Listener {
public:
    LabelCustomComponent(DataViewComponent &owner, long options);
    ~LabelCustomComponent() override;

    // The most atoms a unit cell's value holds: the typed atoms (at most one fewer) and the unit.
    static constexpr long kUnitValueAtoms = 16;

    // ---- juce::Component ----
    // A text label does not report the mouse entering or leaving its cell.
    void mouseEnter(const juce::MouseEvent &) override {}
    void mouseExit(const juce::MouseEvent &) override {}
    void mouseDown(const juce::MouseEvent &e) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics &g) override;
    void resized() override;

    // ---- DataTableComponent ----
    void setState() override;
    void notifyDrag() override;
    bool returnKeyPressed() override;
    void edit() override;
    bool isEditing() override;
    bool shouldNotPaint() override;

    // ---- listeners ----
    void buttonClicked(juce::Button *) override;
    void labelTextChanged(juce::Label *) override;

    // Opens the menu of units (option 0x80) or of values (0x800) and writes the choice.
    void showValueMenu();

    BoxyLabel *getLabel() const { return label.get(); }
    BoxyTextButton *getButton() const { return button.get(); }
    int getButtonWidth() const { return buttonWidth; }
    // The width of the number left of the unit (options 0x80 and 0x800): min(0.6 x width, 60).
    int unitTextLeft() const;

private:
    // The chosen file's text: its bare name when that name finds this very file on the search
    // path, else its full path name; empty when nothing was chosen.
    juce::String chooseFile();
    void openModalEditor();

    std::unique_ptr<BoxyLabel> label;
    std::unique_ptr<BoxyTextButton> button;
    int buttonWidth = 0;
};

#endif
