// The text of a box on a canvas (see TextfieldComponent.h).
#include "jpatcherlib/ui/TextfieldComponent.h"

#include <algorithm>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "jpatcherlib/ui/AutoCompletionComponent.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/MouseHider.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/TextfieldTextEditor.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/ZoomController.h"

namespace {

// The text of the last entry while its change is reported (see setGlobalInserted).
juce::juce_wchar s_insertedBuffer[TextfieldComponent::kInsertedMax + 1] = {0};

// The patcher controller of the box's patcher, or null when the box has no patcher; endEdit and
// editorTextChanged use it to route an object box's typing as one retype.
t_jpatchercontroller *controller_of(t_object *box)
{
    auto *p = reinterpret_cast<t_jpatcher *>(jbox_get_patcher(reinterpret_cast<t_jbox *>(box)));
    return p ? reinterpret_cast<t_jpatchercontroller *>(p->p_controller) : nullptr;
}

} // namespace

// The text field is fetched from the box's object once and kept for the component's life; mouse
// interception starts from the view's lock state and the field's "editonclick".
TextfieldComponent::TextfieldComponent(BoxComponent *box, ZoomController *controller)
    : ZoomableComponent(controller), boxComponent(box),
      textfield(jbox_get_textfield(reinterpret_cast<t_jbox *>(box->getObject())))
{
    updateMouseInterception();
    setMouseCursor(juce::MouseCursor::IBeamCursor);
}

// destroyTextEditor removes the auto-completion first and then this listener, before the editor
// itself goes.
TextfieldComponent::~TextfieldComponent() { destroyTextEditor(); }

t_object *TextfieldComponent::view() const
{
    PatcherComponent *canvas = boxComponent->getPatcherComponent();
    return canvas ? canvas->getView() : nullptr;
}

// Both corners of the box view are mapped into canvas units relative to its parent, then shrunk by
// the box margin and the field's text margins. With corners at x 10 and 110, kMargin 3 and text
// margins 2 left and 2 right: x = 10 + 3 + 2 = 15, width = 100 - (2 + 2 + 6) = 90.
void TextfieldComponent::getBoundsCanvasRelative(double &x, double &y, double &width, double &height)
{
    x = y = width = height = 0.;
    juce::Component *parent = boxComponent->getParentComponent();
    if (!parent)
        return;
    const auto b = boxComponent->getBounds();
    double x0 = 0., y0 = 0., x1 = 0., y1 = 0.;
    zoomController->componentPositionToCanvas(parent, b.getX(), b.getY(), x0, y0);
    zoomController->componentPositionToCanvas(parent, b.getRight(), b.getBottom(), x1, y1);
    double left = 0., top = 0., right = 0., bottom = 0.;
    if (textfield)
        textfield_get_textmargins(textfield, &left, &top, &right, &bottom);
    const double m = BoxComponent::kMargin;
    x = x0 + m + left;
    y = y0 + m + top;
    width = (x1 - x0) - (left + right + 2. * m);
    height = (y1 - y0) - (top + bottom + 2. * m);
}

// Clicks are taken while editing, or in a locked view when the field edits on a click; in every
// other case the component lets clicks through to the box view.
void TextfieldComponent::updateMouseInterception()
{
    PatcherComponent *canvas = boxComponent->getPatcherComponent();
    const bool locked = canvas && canvas->getLocked();
    const bool intercept = isEditing() || (locked && textfield && textfield_get_editonclick(textfield));
    setInterceptsMouseClicks(intercept, intercept);
}

// Nothing is painted while the editor shows the text, without a field, when its "visible"
// attribute is 0, or without a view to draw through.
void TextfieldComponent::paint(juce::Graphics &g, const juce::AffineTransform &t)
{
    // While editing the editor paints the text.
    if (isEditing() || !textfield || !object_attr_getlong(textfield, gensym("visible")))
        return;
    t_object *v = view();
    if (!v)
        return;
    // The nominal size: the component's pixels in canvas units.
    const auto size = juce::Point<float>(static_cast<float>(getWidth()), static_cast<float>(getHeight()))
                          .transformedBy(t.inverted());
    // The size is the component's pixels mapped back through the transform: 200 pixels under a
    // transform scaling by 2 give 100 canvas units. The view holds the context only while the
    // field's "paint" runs, and is cleared before the context is destroyed.
    t_jgraphics *ctx = jgraphics_create_internal(g, t, size.x, size.y);
    patcherview_set_jgraphics(v, ctx);
    object_method(textfield, gensym("paint"), v);
    patcherview_set_jgraphics(v, nullptr);
    jgraphics_destroy(ctx);
}

// Bounds and font are refitted together because the font height depends on the zoom factor.
void TextfieldComponent::resized()
{
    if (editor) {
        initTextEditorBounds();
        initTextEditorFont();
    }
}

// Every editor setting is taken again; the text is fetched with no view (forView false), and the
// editor's text is replaced only when it differs.
void TextfieldComponent::somethingChanged()
{
    if (editor) {
        initTextEditorParams();
        initTextEditorBounds();
        initTextEditorFont();
        initTextEditorColors();
        updateTextEditorText(false);
    }
    repaint();
}

// ---- the editor's life and set-up ----

void TextfieldComponent::createTextEditor()
{
    // Zero indents and border put the editor's text at the component's edge. The listener is added
    // before initTextEditor loads the field's text, and textChanged starts false so that loading
    // counts as no change.
    editor = std::make_unique<TextfieldTextEditor>(boxComponent, this);
    editor->setIndents(0, 0);
    editor->setBorder(juce::BorderSize<int>(0));
    addAndMakeVisible(editor.get());
    editor->addListener(this);
    initTextEditor();
    textChanged = false;
}

// The auto-completion was built on a reference to the editor, so it goes before the editor is
// reset.
void TextfieldComponent::destroyTextEditor()
{
    if (!editor)
        return;
    destroyAutoCompletion();
    editor->removeListener(this);
    editor.reset();
}

// Unlike somethingChanged, the first load asks the field for its text for this view.
void TextfieldComponent::initTextEditor()
{
    initTextEditorParams();
    initTextEditorBounds();
    initTextEditorFont();
    initTextEditorColors();
    updateTextEditorText(true);
}

// Return starts a new line and tab is typed as a character here, so handleReturnKey gives way and
// TextfieldTextEditor::keyPressed decides what ends an edit.
void TextfieldComponent::initTextEditorParams()
{
    if (!editor || !textfield)
        return;
    editor->setPopupMenuEnabled(false);
    editor->setReadOnly(textfield_get_readonly(textfield) != 0);
    editor->setWordWrap(textfield_get_wordwrap(textfield) != 0);
    editor->setReturnKeyStartsNewLine(true);
    editor->setTabKeyUsedAsCharacter(true);
    editor->setScrollbarsShown(false);
    editor->setScrollToShowCursor(textfield_get_autoscroll(textfield) != 0);
    editor->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::white.withAlpha(0.f));
    // The field's justification word has the toolkit's bits.
    const long j = textfield_get_justification(textfield);
    // Right wins over centred, and bottom over centred, when the word has both; a word with no
    // horizontal or vertical bit gives left or top.
    int flags = (j & juce::Justification::right)                 ? juce::Justification::right
                : (j & juce::Justification::horizontallyCentred) ? juce::Justification::horizontallyCentred
                                                                 : juce::Justification::left;
    flags |= (j & juce::Justification::bottom)              ? juce::Justification::bottom
             : (j & juce::Justification::verticallyCentred) ? juce::Justification::verticallyCentred
                                                            : juce::Justification::top;
    editor->setJustification(juce::Justification(flags));
}

void TextfieldComponent::initTextEditorBounds()
{
    if (editor)
        editor->setBounds(getLocalBounds());
}

// Caret and selection are saved before the font change and put back after it, so that refitting
// the font does not move them.
void TextfieldComponent::initTextEditorFont()
{
    if (!editor)
        return;
    auto *b = reinterpret_cast<t_jbox *>(boxComponent->getObject());
    const int caret = editor->getCaretPosition();
    const juce::Range<int> highlighted = editor->getHighlightedRegion();
    // A null or empty font name falls back to "Courier".
    const char *name = b->b_fontname && b->b_fontname->name[0] ? b->b_fontname->name : "Courier";
    // The height scales with zoom and the global font scale: size 12 at zoom 2 and scale 1 gives
    // 24. Face 1 is bold, 2 italic, 3 both.
    const double height = b->b_fontsize * zoomController->getZoomFactor() * jgraphics_getfontscale();
    int style = juce::Font::plain;
    if (b->b_fontface == 1 || b->b_fontface == 3)
        style |= juce::Font::bold;
    if (b->b_fontface == 2 || b->b_fontface == 3)
        style |= juce::Font::italic;
    juce::Font font(juce::String::fromUTF8(name), static_cast<float>(height), style);
    font.setUnderline(false);
    // The editor puts its current font on all text it takes: with the same font nothing is to be
    // done (each key's refit of an object box resizes the editor, and applying a font to all the
    // text would make typing cost as much as the text is long).
    if (editor->getFont() == font)
        return;
    editor->setFont(font);
    editor->applyFontToAllText(font);
    editor->setCaretPosition(caret);
    if (!highlighted.isEmpty())
        editor->setHighlightedRegion(highlighted);
}

void TextfieldComponent::initTextEditorColors()
{
    if (!editor)
        return;
    t_jrgba c = {0., 0., 0., 1.};
    if (textfield)
        textfield_get_textcolor(textfield, &c);
    // Each channel is clamped to 0..1 and truncated: 0.5 gives 127, and 1.4 gives 255.
    auto channel = [](double v) { return static_cast<juce::uint8>(std::clamp(v, 0., 1.) * 255.); };
    const juce::Colour text(channel(c.red), channel(c.green), channel(c.blue), channel(c.alpha));
    editor->setColour(juce::TextEditor::textColourId, text);
    editor->applyColourToAllText(text, true);
    // Background, outline and shadow are fully transparent, so only the text is drawn over the
    // box.
    editor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha(0.f));
    editor->setColour(juce::TextEditor::highlightColourId, editor->findColour(juce::TextEditor::highlightColourId));
    editor->setColour(juce::TextEditor::outlineColourId, juce::Colours::black.withAlpha(0.f));
    editor->setColour(juce::TextEditor::shadowColourId, juce::Colours::black.withAlpha(0.f));
}

// The field's "getptr_forview" gives its text; a null result leaves the editor as it is. Setting
// the text resets the editor's undo counts, so it is done only when the text really differs.
void TextfieldComponent::updateTextEditorText(bool forView)
{
    if (!editor || !textfield)
        return;
    const auto *text = static_cast<const char *>(object_method(textfield, gensym("getptr_forview"), forView ? view() : nullptr));
    if (!text)
        return;
    const juce::String now = TextfieldTextEditor::textFromOutside(text);
    if (now != editor->getText())
        editor->setTextWithoutNotification(now);
}

// ---- beginning and ending ----

void TextfieldComponent::beginEdit(const juce::KeyPress *key)
{
    // A second begin while editing only takes the focus back; nothing is reset.
    if (editor) {
        editor->grabKeyboardFocus();
        return;
    }
    // Read before createTextEditor, which sets the field's text into the editor.
    const bool selectAll = textfield && textfield_get_selectallonedit(textfield);
    createTextEditor();
    // Taken after the editor holds the field's text; endEdit compares the final text with it.
    textAtBegin = editor->getText();
    createAutoCompletion();
    if (selectAll)
        editor->setHighlightedRegion({0, editor->getTotalNumChars()});
    editor->setCaretVisible(true);
    updateMouseInterception();
    editor->grabKeyboardFocus();
    textChanged = false;
    // Replaying the first key runs the box's key filter and may end the edit or delete this
    // component, so both are checked after it. Return is not replayed, because it would end the
    // edit just begun.
    juce::Component::SafePointer<TextfieldComponent> safe(this);
    if (key && key->getKeyCode() != juce::KeyPress::returnKey) {
        editor->keyPressed(*key);
        if (!safe || !editor)
            return;
    }
    if (textfield)
        object_method(textfield, gensym("seteditview"), view());
    PatcherComponent *canvas = boxComponent->getPatcherComponent();
    if (!canvas)
        return;
    // Another box still being edited is ended first; its commit may delete this component or end
    // this edit.
    if (BoxComponent *other = canvas->getEditedBox(); other && other != boxComponent) {
        other->endEdit();
        if (!safe || !editor)
            return;
    }
    canvas->setEditedBox(boxComponent);
}

void TextfieldComponent::endEdit()
{
    if (!editor)
        return;
    // Read before destroyTextEditor, which deletes the editor.
    const juce::String finalText = editor->getText();
    destroyTextEditor();
    PatcherComponent *canvas = boxComponent->getPatcherComponent();
    if (canvas && canvas->getEditedBox() == boxComponent)
        canvas->setEditedBox(nullptr);
    if (textfield)
        object_method(textfield, gensym("seteditview"), nullptr);
    updateMouseInterception();
    // Without any reported change there is no commit and no "updatefind".
    if (!textChanged)
        return;
    textChanged = false;
    t_object *v = view();
    // Typed and deleted again: nothing to commit (an object box is not made again for it).
    if (finalText == textAtBegin) {
        if (v)
            object_method(v, gensym("updatefind"));
        return;
    }
    // In an unlocked view the option key inverts the automatic width fix; in a locked view or
    // without a canvas it stays off.
    const long modifiers = nox_modifiers_from_juce_modifier_keys(juce::ModifierKeys(jkeyboard_readnow().modifiers), 0);
    bool autofix = false;
    if (canvas && !canvas->getLocked()) {
        autofix = g_nox_options.autofixwidth && textfield && textfield_get_autofixwidth(textfield);
        if (modifiers & NOX_MOD_OPTION)
            autofix = !autofix;
    }
    t_object *box = boxComponent->getObject();
    // The commit may delete the box and its view (with this component): only locals from here.
    if (editWhenUnlocked) {
        // The controller is pointed at this view only for the duration of the retype, with the
        // text passed as a string object; the controller's retype was begun by editorTextChanged
        // on the first change.
        if (t_jpatchercontroller *c = controller_of(box)) {
            jpatchercontroller_setpatcherview(c, v);
            t_atom a;
            atom_setobj(&a, box);
            jpatchercontroller_entertext(c, &a, autofix ? 1 : 0,
                                         reinterpret_cast<t_object *>(string_new(finalText.toRawUTF8())));
            jpatchercontroller_setpatcherview(c, nullptr);
        }
    } else if (method m = canvas ? canvas->getBoxMethod(box, gensym("enter")) : zgetfn(box, gensym("enter"))) {
        m(box);
    }
    if (v)
        object_method(v, gensym("updatefind"));
}

// The field's "seteditview" is not sent when the box is gone, since the field goes with it.
void TextfieldComponent::abandonEdit(bool boxAlive)
{
    if (!editor)
        return;
    destroyTextEditor();
    textChanged = false;
    if (boxAlive && textfield)
        object_method(textfield, gensym("seteditview"), nullptr);
}

// ---- text changes ----

void TextfieldComponent::setGlobalInserted(const juce::String *text)
{
    // The buffer is static and shared, so the symbol's thing stays valid only until the next call.
    // "hello world, again" (18 characters) stores its first 15 with a 0 after them.
    t_symbol *s = gensym("textfield_inserted");
    if (!text) {
        s->thing = nullptr;
        return;
    }
    int n = 0;
    for (auto p = text->getCharPointer(); !p.isEmpty() && n < kInsertedMax; ++n)
        s_insertedBuffer[n] = p.getAndAdvance();
    s_insertedBuffer[n] = 0;
    s->thing = reinterpret_cast<t_object *>(s_insertedBuffer);
}

// The editor compares with the text it reported last, so a change already reported here produces
// nothing.
void TextfieldComponent::textEditorTextChanged(juce::TextEditor &e) { static_cast<TextfieldTextEditor &>(e).checkTextChanged(); }

// The first change of an edit sets textChanged and, for a box edited in an unlocked view, begins
// the controller's retype; later changes only notify the box view.
void TextfieldComponent::editorTextChanged(TextfieldTextEditor &ed)
{
    const juce::String text = ed.getText();
    MouseHider::getInstance().hideUntilMouseMoves();
    if (!textChanged) {
        if (editWhenUnlocked)
            if (t_jpatchercontroller *c = controller_of(boxComponent->getObject())) {
                t_atom a;
                atom_setobj(&a, boxComponent->getObject());
                jpatchercontroller_beginentertext(c, &a);
            }
        textChanged = true;
    }
    // The entry's text is published only while the box view is notified, then cleared; that
    // notification may delete this component, hence the safe pointer.
    setGlobalInserted(&ed.getTextInsertedByTextEntry());
    juce::Component::SafePointer<TextfieldComponent> safe(this);
    boxComponent->textfieldComponentNotifyTextChanged(text.toRawUTF8());
    setGlobalInserted(nullptr);
    if (safe && autoCompletion)
        autoCompletion->notifyTextChanged();
}

// ---- auto-completion ----

void TextfieldComponent::createAutoCompletion()
{
    // Made at most once per edit, only with an editor and when the box names a completion owner.
    if (autoCompletion || !editor)
        return;
    if (t_object *owner = jbox_get_autocompletion(boxComponent->getObject()))
        autoCompletion = std::make_unique<AutoCompletionComponent>(*editor, owner);
}

void TextfieldComponent::destroyAutoCompletion() { autoCompletion.reset(); }

bool TextfieldComponent::handleSpaceBar()
{
    // The space goes to the completion only while its list shows.
    return autoCompletion && autoCompletion->listBoxVisible() && autoCompletion->handleSpaceBar();
}

bool TextfieldComponent::handleReturnKey()
{
    // initTextEditorParams makes return start a new line, so after it this gives way and returns
    // false.
    if (!autoCompletion || !editor || editor->getReturnKeyStartsNewLine())
        return false;
    boxComponent->endEdit();
    return true;
}

bool TextfieldComponent::handleTabKey(const juce::KeyPress &key)
{
    // Tab, and the arrows through handleUpOrDownArrowKey, are taken only while the list shows.
    if (!autoCompletion || !autoCompletion->listBoxVisible())
        return false;
    autoCompletion->notifyKeyPressed(key);
    return true;
}

bool TextfieldComponent::handleUpOrDownArrowKey(const juce::KeyPress &key) { return handleTabKey(key); }

void TextfieldComponent::editorKeyPressed(const juce::KeyPress &key)
{
    if (autoCompletion)
        autoCompletion->notifyKeyPressed(key);
}

void TextfieldComponent::editorMouseDown()
{
    if (autoCompletion)
        autoCompletion->notifyMouseDown();
}

// Ends through the box view, so that its own end-of-edit steps run as well.
void TextfieldComponent::textEditorReturnKeyPressed(juce::TextEditor &) { boxComponent->endEdit(); }

// Cut, paste, undo and redo all reach the box view as the same menu-command notice.
void TextfieldComponent::textEditorTextCut(juce::TextEditor &) { boxComponent->textfieldComponentNotifyTextChangedFromMenuCommand(); }
void TextfieldComponent::textEditorTextPasted(juce::TextEditor &) { boxComponent->textfieldComponentNotifyTextChangedFromMenuCommand(); }
void TextfieldComponent::textEditorTextUndone(juce::TextEditor &) { boxComponent->textfieldComponentNotifyTextChangedFromMenuCommand(); }
void TextfieldComponent::textEditorTextRedone(juce::TextEditor &) { boxComponent->textfieldComponentNotifyTextChangedFromMenuCommand(); }

// ---- mouse ----

void TextfieldComponent::mouseDown(const juce::MouseEvent &e)
{
    // Not editing, a click begins an edit only when the field edits on a click; clickBeganEdit
    // tells mouseUp that this press started it.
    if (!editor) {
        if (textfield && textfield_get_editonclick(textfield) && boxComponent->beginEdit(nullptr))
            clickBeganEdit = true;
        return;
    }
    // While editing, mouse events are passed on in the editor's coordinates.
    editor->mouseDown(e.getEventRelativeTo(editor.get()));
}

void TextfieldComponent::mouseDrag(const juce::MouseEvent &e)
{
    if (editor)
        editor->mouseDrag(e.getEventRelativeTo(editor.get()));
}

void TextfieldComponent::mouseUp(const juce::MouseEvent &e)
{
    if (editor) {
        editor->mouseUp(e.getEventRelativeTo(editor.get()));
        // A click (not a drag) that began the edit of a select-all field selects everything.
        if (clickBeganEdit && e.mouseWasClicked() && textfield && textfield_get_selectallonedit(textfield)) {
            editor->moveCaretToEnd();
            editor->setHighlightedRegion({0, editor->getTotalNumChars()});
            editor->setCaretVisible(true);
        }
    }
    // Cleared on every release, so only the press that began an edit counts.
    clickBeganEdit = false;
}

int TextfieldComponent::getTextIndexAt(int x, int y) const
{
    // Maps this component's point into the editor, whose bounds initTextEditorBounds sets to this
    // component's local bounds.
    return editor ? editor->getTextIndexAt(x - editor->getX(), y - editor->getY()) : 0;
}

// Cut and copy need an editor with a non-empty selection; selecting all needs an editor with some
// text.
bool TextfieldComponent::canCutOrCopy() const { return editor && !editor->getHighlightedRegion().isEmpty(); }

bool TextfieldComponent::canSelectAll() const { return editor && !editor->isEmpty(); }
