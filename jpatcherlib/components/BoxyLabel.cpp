// The text label cell's label: editing, committing, number drags and the hold that opens a menu.
#include "jpatcherlib/components/BoxyLabel.h"

#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/components/DataTableComponent.h"
#include "jpatcherlib/graphics/jgraphics.h"

namespace {

// Typing restricted to a cell's filter characters. A line break never passes, even when the filter
// holds one: the one-line editor turns a line break it is given into a space, which the filter
// may not allow.
class CellTextFilter : public juce::TextEditor::InputFilter {
public:
    // An empty filter string is never given here; createEditorComponent only installs a filter
    // when the allowed set is not empty.
    explicit CellTextFilter(const juce::String &chars) : allowed(chars) {}
    juce::String filterNewText(juce::TextEditor &, const juce::String &text) override
    {
        juce::String out;
        // Builds the result one character at a time. For example, allowed "0123456789" and typed
        // text "12\n3a" give "123".
        for (auto p = text.getCharPointer(); !p.isEmpty();) {
            const juce::juce_wchar c = p.getAndAdvance();
            if (c != '\r' && c != '\n' && allowed.containsChar(c))
                out += juce::String::charToString(c);
        }
        return out;
    }

private:
    juce::String allowed;
};

} // namespace

BoxyLabel::BoxyLabel(const juce::String &name, const juce::String &text, DataTableComponent *editor,
                     juce::Label::Listener *l)
    : juce::Label(name, text), cellEditor(editor), listener(l)
{
}

// The hold timer is stopped first so its callback cannot reach the cell editor while the label is
// being destroyed.
BoxyLabel::~BoxyLabel()
{
    stopTimer();
    if (cellEditor) {
        DataViewComponent &owner = cellEditor->getOwner();
        // A label taken away in the middle of a drag still ends the client's change.
        if (dragging) {
            dragging = false;
            owner.notifyEndChange(cellEditor->getSection(), cellEditor->getRow(), cellEditor->getColumn());
        }
        // Clearing the edit cell with a null section and -1 row and column leaves the owner with
        // no cell marked as being edited.
        owner.setEditCell(nullptr, -1, -1);
    }
    hideEditor(false);
}

void BoxyLabel::setText(const juce::String &text, bool notify)
{
    // The toolkit's own listener notification is suppressed, so an edit notice reaches the
    // listener only through textWasEdited, and only when notify is set.
    juce::Label::setText(text, juce::dontSendNotification);
    if (notify)
        textWasEdited();
}

void BoxyLabel::showEditor()
{
    if (!cellEditor)
        return;
    DataViewComponent &owner = cellEditor->getOwner();
    void *section = cellEditor->getSection();
    const int row = cellEditor->getRow(), column = cellEditor->getColumn();
    // A refused cell leaves the editor closed and the owner's edit cell unchanged.
    if (!owner.canEditSectionCell(section, row, column))
        return;
    owner.setEditCell(section, column, row);
    juce::Label::showEditor();
}

void BoxyLabel::textWasEdited()
{
    if (listener)
        listener->labelTextChanged(this);
}

juce::TextEditor *BoxyLabel::createEditorComponent()
{
    auto *ed = new juce::TextEditor(getName());
    ed->setFont(getFont());
    ed->setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
    ed->setColour(juce::TextEditor::textColourId, findColour(juce::Label::textColourId));
    ed->setColour(juce::TextEditor::highlightColourId, findColour(juce::TextEditor::highlightColourId));
    ed->setColour(juce::TextEditor::highlightedTextColourId, findColour(juce::TextEditor::highlightedTextColourId));
    ed->setColour(juce::CaretComponent::caretColourId, findColour(juce::CaretComponent::caretColourId));
    ed->setColour(juce::TextEditor::outlineColourId, juce::Colours::black);
    ed->setColour(juce::TextEditor::shadowColourId, findColour(juce::TextEditor::shadowColourId));
    // A filter is installed only when the cell has the filter option and its filter string is
    // non-empty; passing true hands the filter's ownership to the editor.
    if (cellEditor && (cellEditor->getOptions() & kCellOptionFilter)) {
        const juce::String allowed = cellEditor->getOwner().getSectionCellFilterVal(
            cellEditor->getSection(), cellEditor->getRow(), cellEditor->getColumn());
        // An empty filter restricts nothing (as the toolkit's own restriction).
        if (allowed.isNotEmpty())
            ed->setInputFilter(new CellTextFilter(allowed), true);
    }
    return ed;
}

void BoxyLabel::paint(juce::Graphics &g)
{
    // When the cell editor asks not to be painted, even the label's background is skipped.
    if (cellEditor && cellEditor->shouldNotPaint())
        return;
    juce::Label::paint(g);
}

void BoxyLabel::inputAttemptWhenModal()
{
    // The SafePointer lets labelWentAway be skipped if the base handling has destroyed this label.
    juce::Component::SafePointer<juce::Component> alive(this);
    juce::Label::inputAttemptWhenModal();
    if (alive && cellEditor)
        cellEditor->labelWentAway();
}

void BoxyLabel::mouseDown(const juce::MouseEvent &e)
{
    if (!cellEditor)
        return;
    juce::Component::SafePointer<juce::Component> alive(this);
    // The client's click handling may delete this label, so every step after a client call first
    // checks that it is still alive.
    cellEditor->notifyClicked();
    if (!alive)
        return;
    DataViewComponent &owner = cellEditor->getOwner();
    void *section = cellEditor->getSection();
    const int row = cellEditor->getRow(), column = cellEditor->getColumn();
    // The drag starts from the value the client holds now, and the press point is kept so the
    // pointer can be moved back to it at the end. The cursor is hidden until mouseUp.
    if (draggable && isEnabled()) {
        dragging = true;
        lastY = e.getScreenY();
        pressPoint = e.getMouseDownScreenPosition();
        owner.notifyBeginChange(section, row, column);
        if (floatingPoint)
            doubleValue = owner.getSectionCellDoubleValue(section, row, column);
        else
            intValue = static_cast<int>(owner.getSectionCellIntegerValue(section, row, column));
        savedCursor = getMouseCursor();
        setMouseCursor(juce::MouseCursor::NoCursor);
    }
    if (!alive)
        return;
    // A Ctrl click or a right-button press also counts as a contextual click.
    if (e.mods.isCtrlDown() || e.mods.isRightButtonDown()) {
        cellEditor->notifyContextualClicked();
        if (!alive)
            return;
    }
    // The hold timer runs even during a drag. mouseReleased is cleared so that, if the press is
    // still held when it fires, notifyDrag runs.
    startTimer(kHoldMs);
    mouseReleased = false;
}

void BoxyLabel::mouseDrag(const juce::MouseEvent &e)
{
    if (!dragging || !cellEditor)
        return;
    DataViewComponent &owner = cellEditor->getOwner();
    void *section = cellEditor->getSection();
    const int row = cellEditor->getRow(), column = cellEditor->getColumn();
    const int y = e.getScreenY();
    // Moving up gives a positive dy. For example, a 5-pixel rise turns 1.0 into 1.05 for a
    // floating-point value, or 10 into 15 for an integer.
    const int dy = lastY - y;
    lastY = y;
    // Each step is written and read back at once, so the client's clipping holds for the next.
    if (floatingPoint) {
        owner.setSectionCellDoubleValue(section, row, column, doubleValue + 0.01 * dy);
        doubleValue = owner.getSectionCellDoubleValue(section, row, column);
    } else {
        owner.setSectionCellIntegerValue(section, row, column, intValue + dy);
        intValue = static_cast<int>(owner.getSectionCellIntegerValue(section, row, column));
    }
    keepPointerOnScreen(e.getScreenPosition());
}

void BoxyLabel::keepPointerOnScreen(juce::Point<int> pointer)
{
    // Starts zeroed because the monitor query fills it in.
    t_rect monitor = {0., 0., 0., 0.};
    jmonitor_getdisplayrect_forpoint(0, &monitor, pressPoint.x, pressPoint.y);
    juce::Rectangle<double> area(monitor.x + 10., monitor.y + 10., monitor.width - 20., monitor.height - 20.);
    if (monitor.width <= 20.)
        area.setWidth(0.);
    if (monitor.height <= 20.)
        area.setHeight(0.);
    if (area.contains(pointer.toDouble()))
        return;
    // The pointer is moved to the centre of the area, and lastY is reset so the jump itself does
    // not count as a drag step.
    const juce::Point<int> centre = area.getCentre().roundToInt();
    juce::Desktop::setMousePosition(centre);
    lastY = centre.y;
}

void BoxyLabel::mouseUp(const juce::MouseEvent &e)
{
    if (dragging && cellEditor) {
        dragging = false;
        // The pointer was free of the cursor while hidden; it returns to where the drag began.
        juce::Desktop::setMousePosition(pressPoint);
        setMouseCursor(savedCursor);
        cellEditor->getOwner().notifyEndChange(cellEditor->getSection(), cellEditor->getRow(),
                                               cellEditor->getColumn());
    }
    // Once the release is recorded, a hold timer that fires later does nothing.
    mouseReleased = true;
    juce::Label::mouseUp(e);
}

void BoxyLabel::timerCallback()
{
    // The timer fires once per press: it is stopped before it checks anything.
    stopTimer();
    if (!isBeingEdited() && !mouseReleased && cellEditor)
        cellEditor->notifyDrag();
}
