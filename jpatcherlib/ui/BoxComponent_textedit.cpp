// Editing the text of a box (see BoxComponent.h): beginning and ending an edit, the edit commands,
// the box's key filter, and what a change of the text does to the box. The editor itself is the
// text field component's (TextfieldComponent, TextfieldTextEditor). Any message to the box may
// delete the box view: each path that sends one holds a safe pointer. Main thread.
#include <algorithm>

#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/AutoCompletionComponent.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/MouseHider.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/TextfieldComponent.h"
#include "jpatcherlib/ui/TextfieldTextEditor.h"

namespace {

// Shorthand that interns a C string as a kernel symbol; every attribute and method lookup in this
// file goes through it.
t_symbol *S(const char *s) { return gensym(s); }

using KeyFilterFn = void *(*)(t_object *, t_object *, long *, long *, long *);
using LayoutFn = void *(*)(t_object *, void *, double *, double *, long *, double *, double *);
using CharFn = void *(*)(t_object *, long, long, const char *);

} // namespace

TextfieldTextEditor *BoxComponent::textEditor() const
{
    // A non-null editor is what counts as an edit in progress: isEditing and every edit command
    // below do nothing when this returns null.
    return textfieldComponent ? textfieldComponent->getEditor() : nullptr;
}

bool BoxComponent::isEditing() const { return textEditor() != nullptr; }

// A box cannot be selected while it is the canvas's edited box or while its own editor is open.
bool BoxComponent::canSelect() { return canvas->getEditedBox() != this && !isEditing(); }

bool BoxComponent::beginEdit(const juce::KeyPress *key)
{
    if (!textfieldComponent || boxGone)
        return false;
    t_object *tf = textfieldComponent->getTextfield();
    // On a locked canvas the edit always proceeds; on an unlocked one it proceeds only when the
    // text field's "editwhenunlocked" attribute is nonzero.
    if (!canvas->getLocked() && !(tf && object_attr_getlong(tf, S("editwhenunlocked"))))
        return false;
    // The editor holds the keyboard focus while the edit lasts.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    // Starting the edit can delete this view, so the result is still true (the edit began), but
    // repaint and pointer hiding are skipped when the view is gone.
    juce::Component::SafePointer<BoxComponent> safe(this);
    textfieldComponent->beginEdit(key);
    if (!safe)
        return true;
    repaint();
    // The pointer stays hidden only until the mouse next moves.
    MouseHider::getInstance().hideUntilMouseMoves();
    return true;
}

void BoxComponent::endEdit()
{
    // With no text field there is nothing to commit; the box only stops being the canvas's edited
    // box if it was that box.
    if (!textfieldComponent) {
        if (canvas->getEditedBox() == this)
            canvas->setEditedBox(nullptr);
        return;
    }
    juce::Component::SafePointer<BoxComponent> safe(this);
    notify_canhilite(canvas->getLocked());
    // Checked with children included, so focus held by the editor counts; the focus is read before
    // the commit because the editor may be gone afterwards.
    const bool hadFocus = hasKeyboardFocus(true);
    textfieldComponent->endEdit();
    // The commit may have replaced the box, deleting this view.
    if (safe && hadFocus && isShowing())
        grabKeyboardFocus();
}

bool BoxComponent::canUndoTextEditing() const
{
    const TextfieldTextEditor *e = textEditor();
    return e && e->canUndo();
}

bool BoxComponent::canRedoTextEditing() const
{
    const TextfieldTextEditor *e = textEditor();
    return e && e->canRedo();
}

bool BoxComponent::canCutOrCopyTextEditing() const { return textfieldComponent && textfieldComponent->canCutOrCopy(); }

bool BoxComponent::canSelectAllTextEditing() const { return textfieldComponent && textfieldComponent->canSelectAll(); }

void BoxComponent::menu_undo()
{
    if (TextfieldTextEditor *e = textEditor())
        e->undoEdit(true);
}

void BoxComponent::menu_redo()
{
    if (TextfieldTextEditor *e = textEditor())
        e->redoEdit(true);
}

void BoxComponent::menu_cut()
{
    if (TextfieldTextEditor *e = textEditor()) {
        // The selection is put on the clipboard explicitly, and cut(true) then removes it.
        e->copy();
        e->cut(true);
    }
}

void BoxComponent::menu_copy()
{
    if (TextfieldTextEditor *e = textEditor())
        e->copy();
}

void BoxComponent::menu_paste()
{
    if (TextfieldTextEditor *e = textEditor()) {
        const juce::String clip = juce::SystemClipboard::getTextFromClipboard();
        // The clipboard text is passed as UTF-8 with its byte count, not its character count.
        e->pasteBytes(clip.toRawUTF8(), clip.getNumBytesAsUTF8(), true);
    }
}

void BoxComponent::menu_clear()
{
    if (TextfieldTextEditor *e = textEditor())
        e->forwardDelete();
}

void BoxComponent::menu_selectall()
{
    if (TextfieldTextEditor *e = textEditor())
        e->setHighlightedRegion({0, e->getTotalNumChars()});
}

void BoxComponent::setTextCaretPosition(int position)
{
    if (TextfieldTextEditor *e = textEditor())
        e->setCaretPosition(position);
}

void BoxComponent::setTextHighlightedRegion(int start, int length)
{
    TextfieldTextEditor *e = textEditor();
    if (!e)
        return;
    const int total = e->getTotalNumChars();
    const int from = std::clamp(start, 0, total);
    // Both ends are kept within the text, and a negative length means "to the end". With 10
    // characters: (2, 5) gives 2..7, (2, -1) gives 2..10, and (12, 3) gives the empty region
    // 10..10.
    const int to = length < 0 ? total : std::clamp(from + length, from, total);
    e->setHighlightedRegion({from, to});
}

void BoxComponent::insertText(const char *text)
{
    if (TextfieldTextEditor *e = textEditor())
        e->replaceText(TextfieldTextEditor::textFromOutside(text));
}

bool BoxComponent::keyPressedFilter(juce::KeyPress &key)
{
    method m = canvas->getBoxMethod(boxObject, S("keyfilter"));
    // With no "keyfilter" method, or with the box gone, the key passes unchanged.
    if (!m || boxGone)
        return true;
    juce::Component::SafePointer<BoxComponent> safe(this);
    const long code0 = nox_keycode_from_juce_keycode(key.getKeyCode());
    const long mods0 = nox_modifiers_from_juce_modifier_keys(key.getModifiers(), 0);
    const long char0 = nox_character_from_juce_keypress(key);
    long code = code0, mods = mods0, character = char0;
    // The object receives the key in kernel coding through pointers and may rewrite any of the
    // three values; a non-null return means the key passes.
    const bool pass = reinterpret_cast<KeyFilterFn>(m)(boxObject, view(), &code, &mods, &character) != nullptr;
    if (!safe)
        return false;
    // Rebuilt only when the object changed something: the kernel's coding does not carry every
    // key the toolkit knows unchanged.
    if (code != code0 || mods != mods0 || character != char0)
        key = juce::KeyPress(juce_keycode_from_nox_keycode(code), juce_modifiers_from_nox_modifiers(mods),
                             juce_textcharacter_from_nox_character(character));
    return pass;
}

void BoxComponent::textfieldComponentNotifyTextChanged(const char *text)
{
    juce::Component::SafePointer<BoxComponent> safe(this);
    // The object gets the new text first, and the view then adapts only if it survived and the box
    // still exists.
    if (method m = canvas->getBoxMethod(boxObject, S("settext")))
        m(boxObject, text);
    if (!safe || boxGone)
        return;
    t_object *tf = box()->b_textfield;
    // The box is resized to its text only when the field's "editwhenunlocked" attribute is
    // nonzero.
    if (tf && object_attr_getlong(tf, S("editwhenunlocked")))
        fitBoxToText(tf);
    if (!safe)
        return;
    updateComponentBounds();
    // A shown annotation follows the box's new text and bounds.
    if (annotationShown)
        showAnnotation();
}

void BoxComponent::fitBoxToText(t_object *tf)
{
    // The text field's "getlayoutinfo" function is looked up; without it the box keeps its
    // rectangle.
    auto layout = reinterpret_cast<LayoutFn>(zgetfn(tf, S("getlayoutinfo")));
    t_object *v = view();
    if (!layout)
        return;
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(boxObject, v, &r);
    // With automatic fixed width the text is laid out against at most 600 units, and at most 5
    // units short of the visible canvas's right edge; else against the box's width.
    const bool autofix = g_nox_options.autofixwidth && textfield_get_autofixwidth(tf);
    double fixedLimit = 0.;
    if (autofix) {
        t_rect visible = {0., 0., 0., 0.};
        if (v)
            object_method(v, S("getvisiblecanvasrect"), &visible);
        // Example: a visible canvas at x 0 and width 800 with the box at x 300 gives min(600, 495)
        // = 495; with the box at x 100 the result is 600.
        fixedLimit = std::min(600., visible.x + visible.width - r.x - 5.);
    }
    double w = autofix ? fixedLimit : r.width, h = r.height, minw = 0., minh = 0.;
    layout(tf, reinterpret_cast<void *>(1), &w, &h, nullptr, &minw, &minh);
    // If the text needs more than the current width, the box is widened to that minimum and the
    // layout runs again. Example: width 50 and minw 60 give a width of 60 before the second pass.
    if (minw > r.width) {
        r.width = minw;
        w = autofix ? fixedLimit : r.width;
        h = r.height;
        layout(tf, reinterpret_cast<void *>(1), &w, &h, nullptr, &minw, &minh);
    }
    if (w > r.width)
        r.width = w + 3.;
    r.height = std::max(h, minh);
    jbox_set_rect_for_view(boxObject, v, &r);
}

void BoxComponent::textfieldComponentNotifyTextChangedFromMenuCommand()
{
    // This is forwarded only if the box's class has a "textchangedfrommenu" method.
    if (method m = canvas->getBoxMethod(boxObject, S("textchangedfrommenu")))
        m(boxObject);
}

void BoxComponent::textfieldComponentMouseDownOnCharacter(int index, juce::juce_wchar character, const juce::String &word)
{
    juce::Component::SafePointer<BoxComponent> safe(this);
    if (method m = canvas->getBoxMethod(boxObject, S("mousedownonchar")))
        reinterpret_cast<CharFn>(m)(boxObject, index, static_cast<long>(character), word.toRawUTF8());
    // The press also reaches the auto-completion popup.
    if (safe && getTextfieldComponent())
        getTextfieldComponent()->editorMouseDown();
}

void BoxComponent::showAutocompletion()
{
    TextfieldComponent *field = getTextfieldComponent();
    // Completion is offered only on an unlocked canvas, and only when the field has an
    // auto-completion component.
    if (field && field->getAutoCompletion() && canvas && !canvas->getLocked())
        field->getAutoCompletion()->tryToComplete(false);
}

void BoxComponent::editorKeyPressed(const juce::KeyPress &key)
{
    // The key is forwarded to the field's own editor key handling.
    if (TextfieldComponent *field = getTextfieldComponent())
        field->editorKeyPressed(key);
}
