// The fields dialog's content.
#include "jpatcherlib/components/NameAndPasswordContentComponent.h"

#include <algorithm>

namespace {

// A null text becomes empty, and any other text is read as UTF-8.
juce::String text_of(const char *s) { return juce::String::fromUTF8(s ? s : ""); }

// The text fields draw with the toolkit's stock look, not the application's: one instance,
// made on first use, in its light colours (the dialog is white).
juce::LookAndFeel &stock_look()
{
    // A function-local static made on the first call; each field gives it up in the destructor.
    static juce::LookAndFeel_V4 look(juce::LookAndFeel_V4::getLightColourScheme());
    return look;
}

// Rows start at y 75 and are 30 apart, so the third is at 135; labels end near x 170 and fields
// start at 180.
constexpr int kLabelRight = 170, kFieldX = 180, kFieldTop = 75, kRowStep = 30;

} // namespace

NameAndPasswordContentComponent::NameAndPasswordContentComponent(const t_sysalert_fieldsquestion &q)
    : confirm(q.confirm), cancel(q.cancel)
{
    message.setText(text_of(q.message), juce::dontSendNotification);
    addAndMakeVisible(message);
    // Counts are clamped to 0..SYSALERT_FIELDS_MAX, so a negative count gives no rows and the
    // label, text and secret arrays are read only that far.
    const long n = std::clamp(q.nfields, 0L, static_cast<long>(SYSALERT_FIELDS_MAX));
    for (long i = 0; i < n; i++) {
        auto label = std::make_unique<juce::Label>(juce::String(), text_of(q.labels[i]));
        label->setJustificationType(juce::Justification::centredRight);
        addAndMakeVisible(*label);
        labels.push_back(std::move(label));
        // Secret fields are named "password" and mask what is typed with the given character.
        auto f = std::make_unique<juce::TextEditor>(q.secret[i] ? "password" : "");
        f->setLookAndFeel(&stock_look());
        if (q.secret[i])
            f->setPasswordCharacter(static_cast<juce::juce_wchar>(0x2022));
        f->setText(text_of(q.texts[i]), false);
        f->addListener(this);
        addAndMakeVisible(*f);
        fields.push_back(std::move(f));
    }
    // There is one changed flag and one answer per field, all unset until that field is edited.
    changed.assign(fields.size(), false);
    answers.resize(fields.size());
    if (q.toggle) {
        toggle = std::make_unique<juce::ToggleButton>(text_of(q.toggle));
        toggle->setToggleState(true, juce::dontSendNotification);
        addAndMakeVisible(*toggle);
    }
    const long nb = std::clamp(q.nbuttons, 0L, static_cast<long>(SYSALERT_FIELDS_MAX));
    for (long i = 0; i < nb; i++) {
        auto b = std::make_unique<juce::TextButton>(text_of(q.buttons[i]));
        b->addListener(this);
        addAndMakeVisible(*b);
        buttons.push_back(std::move(b));
    }
    setSize(kWidth, kHeight);
}

NameAndPasswordContentComponent::~NameAndPasswordContentComponent()
{
    for (auto &f : fields) {
        f->removeListener(this);
        f->setLookAndFeel(nullptr);
    }
    for (auto &b : buttons)
        b->removeListener(this);
}

void NameAndPasswordContentComponent::resized()
{
    const int w = getWidth();
    message.setBounds(50, 24, w - 100, 46);
    for (size_t i = 0; i < fields.size(); i++) {
        const int y = kFieldTop + kRowStep * static_cast<int>(i);
        juce::Label &l = *labels[i];
        const int tw = l.getFont().getStringWidth(l.getText());
        // The label box is its text's width plus 5 and ends at 175, so a 60-pixel text starts at
        // 110.
        l.setBounds(kLabelRight - tw, y, tw + 5, 25);
        fields[i]->setBounds(kFieldX, y, 230, 25);
    }
    if (toggle)
        toggle->setBounds(108, kFieldTop + kRowStep * static_cast<int>(fields.size()) + 5, 300, 18);
    // The buttons in a row ending at the right, the last one rightmost.
    const int n = static_cast<int>(buttons.size());
    for (int i = 0; i < n; i++)
        buttons[static_cast<size_t>(i)]->setBounds(330 - 93 * (n - 1 - i), 180, 79, 23);
}

void NameAndPasswordContentComponent::textEditorTextChanged(juce::TextEditor &e)
{
    for (size_t i = 0; i < fields.size(); i++)
        if (fields[i].get() == &e) {
            // Only edited fields get an answer, so answer() can tell an untouched field from an
            // emptied one.
            changed[i] = true;
            answers[i] = e.getText();
        }
}

// Return ends the dialog with the question's confirm index, and Escape ends it with its cancel
// index, both through the same path as the buttons.
void NameAndPasswordContentComponent::textEditorReturnKeyPressed(juce::TextEditor &) { end(confirm); }

void NameAndPasswordContentComponent::textEditorEscapeKeyPressed(juce::TextEditor &) { end(cancel); }

void NameAndPasswordContentComponent::buttonClicked(juce::Button *b)
{
    for (size_t i = 0; i < buttons.size(); i++)
        if (buttons[i].get() == b)
            end(static_cast<long>(i));
}

void NameAndPasswordContentComponent::end(long position)
{
    if (auto *dw = findParentComponentOfClass<juce::DialogWindow>())
        dw->exitModalState(position >= 0 ? static_cast<int>(position) + 1 : 0);
}

const juce::String *NameAndPasswordContentComponent::answer(int i) const
{
    // Returns null for an index out of range or for a field never edited.
    return i >= 0 && static_cast<size_t>(i) < changed.size() && changed[static_cast<size_t>(i)]
               ? &answers[static_cast<size_t>(i)]
               : nullptr;
}

juce::TextEditor *NameAndPasswordContentComponent::field(int i) const
{
    return i >= 0 && static_cast<size_t>(i) < fields.size() ? fields[static_cast<size_t>(i)].get() : nullptr;
}

juce::Button *NameAndPasswordContentComponent::button(int i) const
{
    return i >= 0 && static_cast<size_t>(i) < buttons.size() ? buttons[static_cast<size_t>(i)].get() : nullptr;
}
