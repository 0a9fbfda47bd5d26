// The modal text editor window and the empty progress dialog.
#include "jpatcherlib/components/ModalEditorWindow.h"

#include "core/files/translation.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/graphics/jgraphics.h"

// ---- the content ----------------------------------------------------------------------------------

ModalEditorComponent::ModalEditorComponent(ModalEditorWindow *w, const juce::String &text,
                                           const juce::String &captionText, bool returnKeyCommits)
    : window(w)
{
    // A zero password character shows the text as typed.
    editor.setPasswordCharacter(0);
    editor.setFont(juce::Font(juce::String::fromUTF8(NoxLookAndFeel::systemFontName()->name), 13.f,
                              juce::Font::plain));
    editor.setMultiLine(true, true);
    editor.setText(text, false);
    // When Return commits, it no longer starts a new line and reaches textEditorReturnKeyPressed,
    // which clicks OK.
    editor.setReturnKeyStartsNewLine(!returnKeyCommits);
    editor.setIndents(1, 1);
    editor.setScrollbarsShown(true);
    editor.addListener(this);
    addAndMakeVisible(editor);

    ok.setButtonText(String_tr("OK"));
    // buttonClicked tells the buttons apart by these names, so each name must stay equal to its
    // translated label.
    ok.setName(String_tr("OK"));
    cancel.setButtonText(String_tr("Cancel"));
    cancel.setName(String_tr("Cancel"));
    ok.addListener(this);
    cancel.addListener(this);
    addAndMakeVisible(ok);
    addAndMakeVisible(cancel);

    caption.setText(captionText, juce::dontSendNotification);
    addAndMakeVisible(caption);
}

ModalEditorComponent::~ModalEditorComponent()
{
    editor.removeListener(this);
    ok.removeListener(this);
    cancel.removeListener(this);
    // Detaches the member children before they are destroyed with this component.
    removeAllChildren(); // members: they go with the component
}

void ModalEditorComponent::mouseDown(const juce::MouseEvent &)
{
    // The window's position at the press is the base; mouseDrag adds the pointer's movement since
    // the press, so dragging the background moves the whole window.
    downX = window->getX();
    downY = window->getY();
}

void ModalEditorComponent::mouseDrag(const juce::MouseEvent &e)
{
    const juce::Point<int> moved = e.getScreenPosition() - e.getMouseDownScreenPosition();
    window->setTopLeftPosition(downX + moved.x, downY + moved.y);
}

void ModalEditorComponent::paint(juce::Graphics &g)
{
    g.setColour(juce::Colours::black);
    g.drawRect(editor.getBounds().expanded(1), 1);
}

void ModalEditorComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // For content size w by h: the editor is inset 21 on the left, 22 on the right, 44 at the top
    // and 47 at the bottom; the 51-by-18 buttons sit 36 above the bottom, with Cancel 59 pixels
    // left of OK.
    editor.setBounds(21, 44, w - 43, h - 91);
    ok.setBounds(w - 74, h - 36, 51, 18);
    cancel.setBounds(w - 133, h - 36, 51, 18);
    // The caption is just wide enough for its text plus 7 pixels.
    caption.setBounds(21, 17, caption.getFont().getStringWidth(caption.getText()) + 7, 18);
}

void ModalEditorComponent::textEditorReturnKeyPressed(juce::TextEditor &) { ok.triggerClick(); }

void ModalEditorComponent::textEditorEscapeKeyPressed(juce::TextEditor &) { cancel.triggerClick(); }

void ModalEditorComponent::buttonClicked(juce::Button *b)
{
    if (b->getName() == String_tr("OK"))
        window->exitModalState(1);
    else if (b->getName() == String_tr("Cancel"))
        window->exitModalState(0);
}

// ---- the window -------------------------------------------------------------------------------------

ModalEditorWindow::ModalEditorWindow(juce::Component *ownerComponent, const juce::String &text,
                                     const juce::String &caption, bool returnKeyCommits)
    : juce::ResizableWindow({}, juce::Colours::white, true), juce::ComponentMovementWatcher(ownerComponent),
      owner(ownerComponent)
{
    setWantsKeyboardFocus(false);
    setResizable(true, true);
    setContentOwned(new ModalEditorComponent(this, text, caption, returnKeyCommits), false);
    setBounds(placeFor(owner->getScreenPosition()));
}

ModalEditorWindow::~ModalEditorWindow() = default; // the watcher stops with its base

juce::Rectangle<int> ModalEditorWindow::placeFor(juce::Point<int> ownerTopLeft)
{
    // Example: owner at (1300, 800) on a display of (0, 0, 1440, 900) gives (1325, 825), clamped
    // to x 1022 and y 640 so that the 418-by-260 window stays on screen; a zero-sized display
    // rectangle leaves the position unclamped.
    int x = ownerTopLeft.x + kOffset, y = ownerTopLeft.y + kOffset;
    t_rect display = {0., 0., 0., 0.};
    jmonitor_getdisplayrect_forpoint(0, &display, x, y);
    const int right = static_cast<int>(display.x + display.width);
    const int bottom = static_cast<int>(display.y + display.height);
    if (display.width > 0 && display.height > 0) {
        if (y + kHeight > bottom)
            y = bottom - kHeight;
        if (x + kWidth > right)
            x = right - kWidth;
    }
    return {x, y, kWidth, kHeight};
}

void ModalEditorWindow::getEditorText(juce::String &out)
{
    if (auto *c = getEditorComponent())
        out = c->getEditor().getText();
}

ModalEditorComponent *ModalEditorWindow::getEditorComponent()
{
    return dynamic_cast<ModalEditorComponent *>(getContentComponent());
}

void ModalEditorWindow::componentMovedOrResized(bool wasMoved, bool)
{
    // Resizes of the owner are ignored; a move places the window again at the offset, without
    // clamping to the display, and raises it without taking focus.
    if (!wasMoved)
        return;
    const juce::Point<int> at = owner->getScreenPosition();
    setTopLeftPosition(at.x + kOffset, at.y + kOffset);
    toFront(false);
}

// ---- the progress dialog ------------------------------------------------------------------------------

ModelessProgressDialog::ModelessProgressDialog(const juce::String &title)
    : juce::ResizableWindow(title, juce::Colour(0xffeeeeee), true)
{
}

// The flag is ignored; this behaves like the one-argument constructor.
ModelessProgressDialog::ModelessProgressDialog(const juce::String &title, bool) : ModelessProgressDialog(title) {}

void ModelessProgressDialog::setProgress(double value)
{
    // Each setter does nothing while there is no content.
    if (content)
        content->progress = value;
}

void ModelessProgressDialog::setCancelCallback(std::function<void()> callback)
{
    if (content)
        content->cancelCallback = std::move(callback);
}

void ModelessProgressDialog::setMessage(const juce::String &text)
{
    if (content)
        content->message.setText(text, true);
}
