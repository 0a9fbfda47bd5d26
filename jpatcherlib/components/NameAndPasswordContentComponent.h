// The content of the fields dialog (430 x 220): a message, labelled text fields (a hidden one
// shows U+2022 for each character), an optional toggle and a row of buttons, laid out for the
// name-and-password question. Every change of a field is copied into its answer; Return in a
// field ends the dialog as the confirm button, Escape as the cancel button. The modal result is
// the chosen button's position + 1 (0: closed otherwise).
#ifndef NOX_JPATCHERLIB_COMPONENTS_NAMEANDPASSWORDCONTENTCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_NAMEANDPASSWORDCONTENTCOMPONENT_H

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "system/sysalert.h"

class NameAndPasswordContentComponent : public juce::Component,
                                        public juce::TextEditor::Listener,
                                        public juce::Button::Listener {
public:
    static constexpr int kWidth = 430, kHeight = 220;

    explicit NameAndPasswordContentComponent(const t_sysalert_fieldsquestion &q);
    ~NameAndPasswordContentComponent() override;

    void resized() override;
    void textEditorTextChanged(juce::TextEditor &) override;
    void textEditorReturnKeyPressed(juce::TextEditor &) override;
    void textEditorEscapeKeyPressed(juce::TextEditor &) override;
    void buttonClicked(juce::Button *) override;

    // Field i's last typed text, or null when it was never changed.
    const juce::String *answer(int i) const;
    juce::TextEditor *field(int i) const;
    juce::Button *button(int i) const;

private:
    void end(long position);

    juce::Label message;
    std::vector<std::unique_ptr<juce::Label>> labels;
    std::vector<std::unique_ptr<juce::TextEditor>> fields;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::unique_ptr<juce::ToggleButton> toggle;
    std::vector<bool> changed;
    std::vector<juce::String> answers;
    long confirm, cancel;
};

#endif
