/*
 * Implements the find bar that the header declares. The field paints a white rounded box under the
 * editor's own text and caret. The result labels pass mouse downs to the bar. The bar sizes its
 * buttons to their text, gives the field a width from the space left over, and places everything
 * from the right edge leftwards. Each editor or button event becomes a message, by name, to the
 * find master. The two result-text setters lay the bar out again, so the labels' widths follow
 * their text.
 */
#include "jpatcherlib/components/FindComponent.h"

#include <algorithm>
#include <cmath>

#include "core/files/translation.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"

namespace {

// One font for the field and both labels; the second label takes it underlined.
juce::Font barFont() { return juce::Font("Arial", 14.f, juce::Font::plain); }

} // namespace

// ---- the search field -----------------------------------------------------------------------------------

FindComponentTextEditor::FindComponentTextEditor() : juce::TextEditor(juce::String(), 0)
{
    setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setIndents(8, 3);
    setFont(barFont());
}

void FindComponentTextEditor::paint(juce::Graphics &g)
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    // The corner radius is 40% of the shorter side, rounded: a 200×22 field gets min(80, 9) = 9.
    const float corner = static_cast<float>(std::min(juce::roundToInt(0.4f * w), juce::roundToInt(0.4f * h)));
    // A 2-pixel inset keeps the 1.4-pixel outline, which straddles the edge of r, inside the
    // component.
    const juce::Rectangle<float> r(2.f, 2.f, w - 4.f, h - 4.f);
    g.setColour(juce::Colours::white);
    g.fillRoundedRectangle(r, corner);
    g.setColour(juce::Colours::white.contrasting(1.f).withAlpha(0.5f));
    g.drawRoundedRectangle(r, corner, 1.4f);
    // The editor's own painting comes last, so its text and caret sit on top of the white field.
    juce::TextEditor::paint(g);
}

// ---- the result labels ------------------------------------------------------------------------------------

FindComponentLabel::FindComponentLabel(FindComponent *o, const juce::String &componentName)
    : juce::Label(componentName, juce::String()), owner(o)
{
    setFont(barFont());
}

void FindComponentLabel::mouseDown(const juce::MouseEvent &)
{
    if (owner)
        owner->findComponentLabelClicked(this);
}

// ---- the bar ----------------------------------------------------------------------------------------------

FindComponent::FindComponent(bool selectAll)
    : selectAllButton(String_tr("Select All")), prevButton(String_tr("Prev")), nextButton(String_tr("Next")),
      doneButton(String_tr("Done")), results1(this, String_tr("TopResults")),
      results2(this, String_tr("SubpatcherResults")), selectAllShown(selectAll)
{
    results2.setFont(barFont().withStyle(juce::Font::underlined));
    // These listeners are removed again in the destructor.
    textField.addListener(this);
    for (juce::TextButton *b : {&selectAllButton, &prevButton, &nextButton, &doneButton})
        b->addListener(this);
    addAndMakeVisible(results1);
    addAndMakeVisible(results2);
    addAndMakeVisible(textField);
    // selectAllShown records whether the button is a child; setSelectAllVisible compares against
    // it before adding or removing.
    if (selectAllShown)
        addAndMakeVisible(selectAllButton);
    addAndMakeVisible(prevButton);
    addAndMakeVisible(nextButton);
    addAndMakeVisible(doneButton);
}

FindComponent::~FindComponent()
{
    textField.removeListener(this);
    for (juce::TextButton *b : {&selectAllButton, &prevButton, &nextButton, &doneButton})
        b->removeListener(this);
}

void FindComponent::paint(juce::Graphics &g)
{
    const int w = getWidth(), h = getHeight();
    g.setGradientFill(juce::ColourGradient(juce::Colour(213, 220, 231), 0.f, 0.f, juce::Colour(190, 200, 218), 0.f,
                                           static_cast<float>(h), false));
    g.fillAll();
    g.setColour(juce::Colour(182, 186, 192));
    g.drawHorizontalLine(h - 1, 0.f, static_cast<float>(w));
}

int FindComponent::textFieldWidthFor(int room)
{
    // Between the two limits the field takes a third of the room, and the pieces join: room 600
    // gives 200, 752 gives 250, and 300 gives 100.
    if (room >= 753)
        return 250;
    if (room < 300)
        return 100;
    return room / 3;
}

void FindComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    // The buttons are sized first, because the room computed next subtracts their widths.
    for (juce::TextButton *b : {&selectAllButton, &prevButton, &nextButton, &doneButton})
        b->changeWidthToFitText(H - 6);
    // Select All's width counts also while it is hidden: its place is kept.
    const int room = W - 32 -
                     (selectAllButton.getWidth() + nextButton.getWidth() + prevButton.getWidth() + doneButton.getWidth());
    const int fieldWidth = textFieldWidthFor(room);
    textField.setSize(fieldWidth, H - 4);
    for (FindComponentLabel *l : {&results1, &results2})
        l->setSize(l->getFont().getStringWidth(l->getText()) + (H - 4) + 6, H - 4);

    int x = W;
    // Places components right to left, each one 4 pixels left of the previous one. Select All is
    // placed even while hidden, which matches the room computed above.
    auto place = [&x](juce::Component &c, int y) {
        x -= 4 + c.getWidth();
        c.setTopLeftPosition(x, y);
    };
    place(doneButton, 3);
    place(textField, 2);
    place(nextButton, 3);
    place(prevButton, 3);
    place(selectAllButton, 3);
    results1.setTopLeftPosition(4, 2);
    // The second label starts right at the first label's right edge.
    results2.setTopLeftPosition(results1.getWidth() + 4, 2);
}

void FindComponent::tellMaster(const char *message)
{
    // Without a master the action is dropped.
    if (findMaster)
        object_method(findMaster, gensym(message));
}

// Escape ends the search just as the Done button does.
void FindComponent::textEditorEscapeKeyPressed(juce::TextEditor &) { tellMaster("finddoneclicked"); }

// Losing the focus tells the master nothing.
void FindComponent::textEditorFocusLost(juce::TextEditor &) {}

void FindComponent::textEditorReturnKeyPressed(juce::TextEditor &) { tellMaster("findreturnkeypressed"); }

void FindComponent::textEditorTextChanged(juce::TextEditor &) { tellMaster("findtextchanged"); }

void FindComponent::buttonClicked(juce::Button *b)
{
    if (b == &doneButton)
        handleDoneClicked();
    else if (b == &selectAllButton)
        tellMaster("findselectallclicked");
    else if (b == &nextButton)
        tellMaster("findnextclicked");
    else if (b == &prevButton)
        tellMaster("findprevclicked");
}

void FindComponent::handleDoneClicked() { tellMaster("finddoneclicked"); }

void FindComponent::setFindText(const juce::String &text) { textField.setText(text, false); }

juce::String FindComponent::getFindText() const { return textField.getText(); }

void FindComponent::setFindResult1Text(const juce::String &text)
{
    results1.setText(text, juce::dontSendNotification);
    resized();
}

void FindComponent::setFindResult2Text(const juce::String &text)
{
    results2.setText(text, juce::dontSendNotification);
    resized();
}

void FindComponent::setFindEnablement(bool enabled)
{
    selectAllButton.setEnabled(enabled);
    nextButton.setEnabled(enabled);
    prevButton.setEnabled(enabled);
}

void FindComponent::activateFind(bool show)
{
    setVisible(show);
    if (!show)
        return;
    // Selecting the whole text means that typing replaces the previous search.
    textField.setHighlightedRegion({0, textField.getTotalNumChars()});
    textField.grabKeyboardFocus();
}

void FindComponent::setSelectAllVisible(bool shown)
{
    // The stored flag prevents adding or removing the button twice.
    if (shown && !selectAllShown)
        addAndMakeVisible(selectAllButton);
    else if (!shown && selectAllShown)
        removeChildComponent(&selectAllButton);
    selectAllShown = shown;
}

void FindComponent::findComponentLabelClicked(FindComponentLabel *label)
{
    const char *name = label == &results1 ? "findresults1clicked" : label == &results2 ? "findresults2clicked" : nullptr;
    if (!name || !findMaster)
        return;
    // A direct call with two doubles: where the master opens its menu of the results.
    t_symbol *sel = gensym(name);
    // Nothing is called unless the master has a method under this name.
    if (!zgetfn(findMaster, sel))
        return;
    method m = object_method_direct_getmethod(findMaster, sel);
    // A method found only as nullfn counts as no method.
    if (!m || m == reinterpret_cast<method>(nullfn))
        return;
    const auto screen = label->getScreenBounds();
    // The direct lookup may name another object to receive the call; otherwise the master receives
    // it.
    auto *target = static_cast<t_object *>(object_method_direct_getobject(findMaster, sel));
    // The screen left and bottom of the label are passed as doubles.
    reinterpret_cast<void *(*)(t_object *, double, double)>(m)(target ? target : findMaster,
                                                                static_cast<double>(screen.getX()),
                                                                static_cast<double>(screen.getBottom()));
}
