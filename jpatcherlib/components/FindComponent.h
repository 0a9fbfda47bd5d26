// The find bar of patcher and text editor windows: a search field, the Select All, Prev, Next and
// Done buttons and two result labels. It searches nothing itself: it keeps the search text and a
// flags word for its owner, the find master, and turns each user action into a message to the
// master by name; the master searches and writes back the result texts and the buttons'
// enablement. Nothing is sent while there is no master. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_FINDCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_FINDCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

#include "core/kernel/kernel_types.h"

class FindComponent;

// The search field: a white rounded field with the editor's own text and caret on top.
class FindComponentTextEditor : public juce::TextEditor {
public:
    FindComponentTextEditor();
    void paint(juce::Graphics &) override;
};

// A result label: a mouse down on it asks the master for a menu of the results.
class FindComponentLabel : public juce::Label {
public:
    FindComponentLabel(FindComponent *owner, const juce::String &componentName);
    void mouseDown(const juce::MouseEvent &) override;

private:
    FindComponent *owner;
};

class FindComponent : public juce::Component, public juce::TextEditor::Listener, public juce::Button::Listener {
public:
    // `selectAllShown`: whether the Select All button is a child from the start.
    explicit FindComponent(bool selectAllShown);
    ~FindComponent() override;

    void paint(juce::Graphics &) override;
    void resized() override;
    void textEditorEscapeKeyPressed(juce::TextEditor &) override;
    void textEditorFocusLost(juce::TextEditor &) override;
    void textEditorReturnKeyPressed(juce::TextEditor &) override;
    void textEditorTextChanged(juce::TextEditor &) override;
    void buttonClicked(juce::Button *) override;

    void setFindMaster(t_object *master) { findMaster = master; }
    t_object *getFindMaster() const { return findMaster; }
    uint64_t getFindFlags() const { return findFlags; }
    void setFindFlags(uint64_t flags) { findFlags = flags; }
    // Replaces the text without a change notification (the master hears no "findtextchanged").
    void setFindText(const juce::String &text);
    juce::String getFindText() const;
    // Each sets its label's text and lays the bar out again.
    void setFindResult1Text(const juce::String &text);
    void setFindResult2Text(const juce::String &text);
    // Select All, Next and Prev; the field and Done stay enabled.
    void setFindEnablement(bool enabled);
    // Shows the bar, selects the whole text and gives the field the keyboard focus; or hides it.
    void activateFind(bool show);
    void setSelectAllVisible(bool shown);
    bool isSelectAllVisible() const { return selectAllShown; }
    // Sends "findresults1clicked" or "findresults2clicked" with the label's left and bottom screen
    // edges; nothing for another label.
    void findComponentLabelClicked(FindComponentLabel *label);
    void handleDoneClicked();

    // The text field's width for the room f = bar width − 32 − the four buttons' widths.
    static int textFieldWidthFor(int room);

    // ---- parts, for the owner's tests ----
    FindComponentTextEditor &getTextField() { return textField; }
    juce::TextButton &getSelectAllButton() { return selectAllButton; }
    juce::TextButton &getPrevButton() { return prevButton; }
    juce::TextButton &getNextButton() { return nextButton; }
    juce::TextButton &getDoneButton() { return doneButton; }
    FindComponentLabel &getResults1Label() { return results1; }
    FindComponentLabel &getResults2Label() { return results2; }

private:
    // The master's method of that name, without arguments.
    void tellMaster(const char *message);

    t_object *findMaster = nullptr;
    FindComponentTextEditor textField;
    juce::TextButton selectAllButton;
    juce::TextButton prevButton;
    juce::TextButton nextButton;
    juce::TextButton doneButton;
    FindComponentLabel results1;
    FindComponentLabel results2;
    uint64_t findFlags = 0xFFFF;
    bool selectAllShown;

    JUCE_DECLARE_NON_COPYABLE(FindComponent)
};

#endif
