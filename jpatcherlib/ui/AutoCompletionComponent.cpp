// The completion popup of an object box's text editor (see AutoCompletionComponent.h).
#include "jpatcherlib/ui/AutoCompletionComponent.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/MarkupComponent.h"
#include "jpatcherlib/components/markup_layout.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/TextfieldTextEditor.h"

namespace {

// Used for the description pane, the divider area and the window's own fill, so all three blend
// together.
const juce::Colour kPaneColour(222, 228, 234);

// Looks the text up with str_tr and reads the result as UTF-8.
juce::String tr(const char *text) { return juce::String::fromUTF8(str_tr(text)); }

// Every kernel string shown in the popup goes through this, so names, digests and descriptions are
// all read by the same rule as the editor's own text.
juce::String from_outside(const char *text) { return TextfieldTextEditor::textFromOutside(text); }

// Whether a text from outside reads as `text` (whose UTF-8 form is `utf8`): an ASCII text reads as
// itself, so its bytes are compared; any other is read first.
bool outside_equals(const char *outside, const juce::String &text, const char *utf8)
{
    // Only non-ASCII text needs converting first; a pure-ASCII name is compared byte for byte with
    // the UTF-8 form.
    const char *p = outside;
    while (*p && static_cast<unsigned char>(*p) < 0x80)
        p++;
    if (!*p)
        return std::strcmp(outside, utf8) == 0;
    return from_outside(outside) == text;
}

// Packs an integer into a pointer-sized argument, because object_method passes its extra arguments
// as pointers.
void *as_arg(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

} // namespace

// ---- text analysis ----------------------------------------------------------------------------------

namespace autocompletion_text {

// Only space, tab, CR and LF separate words; other whitespace counts as part of a word.
bool is_blank(juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Leading blanks are not skipped, so " metro" gives an empty word, while "metro 500" gives
// "metro".
juce::String first_word(const juce::String &text)
{
    int i = 0;
    const int n = text.length();
    while (i < n && !is_blank(text[i]))
        i++;
    return text.substring(0, i);
}

// Takes the word after the last '@'. For example, "metro 500 @ac" gives "ac". With no '@' the
// result is empty, which begins_with_ignoring_case treats as matching every name.
juce::String attribute_prefix(const juce::String &text)
{
    const int at = text.lastIndexOfChar('@');
    if (at < 0)
        return {};
    return first_word(text.substring(at + 1));
}

bool begins_with_ignoring_case(const char *name, const juce::String &prefix)
{
    // An empty prefix matches everything, even a null name; a non-empty prefix never matches a
    // null name.
    if (prefix.isEmpty())
        return true;
    if (!name)
        return false;
    const juce::String n = from_outside(name);
    return n.length() >= prefix.length() && n.substring(0, prefix.length()).equalsIgnoreCase(prefix);
}

// Replaces the text from the last '@' up to the next blank with `given`, keeping what follows. For
// example, "metro @ac 1" with "@active" becomes "metro @active 1", and the caret goes to 6 + 7 =
// 13, right after the inserted word. With no '@' at all, `given` is appended and the caret goes to
// the end.
Replacement replace_attribute_word(const juce::String &text, const juce::String &given)
{
    const int at = text.lastIndexOfChar('@');
    const juce::String before = at >= 0 ? text.substring(0, at) : text;
    const juce::String from = at >= 0 ? text.substring(at) : juce::String();
    int blank = 0;
    while (blank < from.length() && !is_blank(from[blank]))
        blank++;
    const juce::String rest = from.substring(blank);
    Replacement r;
    r.text = before + given + rest;
    r.caret = at >= 0 ? at + given.length() : r.text.length();
    return r;
}

// Turns a character index into a UTF-8 byte offset. The index is clamped first, so a negative
// index gives 0 and one past the end gives the whole text's byte length.
size_t utf8_offset_of_index(const juce::String &text, int index)
{
    index = std::clamp(index, 0, text.length());
    return text.substring(0, index).getNumBytesAsUTF8();
}

// Inverse of utf8_offset_of_index: turns a byte offset reported by the owner into a character
// index. A null text or an offset of zero or less gives 0. The result never exceeds the character
// count of the whole text.
int index_of_utf8_offset(const char *utf8, size_t length, long bytes)
{
    if (!utf8 || bytes <= 0)
        return 0;
    size_t n = std::min(length, static_cast<size_t>(bytes));
    const int whole = TextfieldTextEditor::textFromOutside(utf8, length).length();
    // Text that is not UTF-8 is read a character a byte.
    if (!juce::CharPointer_UTF8::isValidString(utf8, static_cast<int>(length)))
        return std::min(static_cast<int>(n), whole);
    // An offset inside a character counts from that character's start: the bytes before it cut
    // mid-character are no UTF-8 and would be read a character a byte, past the text's end.
    while (n > 0 && n < length && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        n--;
    return std::min(TextfieldTextEditor::textFromOutside(utf8, n).length(), whole);
}

} // namespace autocompletion_text

using namespace autocompletion_text;

// ---- the actant ---------------------------------------------------------------------------------------

namespace {

// The actant class and its single object are made on the first call to autocompletion_actant and
// are shared by every markup pane; this code never frees them.
t_noxclass *s_actant_class = nullptr;
t_object *s_actant = nullptr;

void *actant_new() { return object_alloc(s_actant_class); }

// Runs when a link in a description is followed. Only text that parses to "object <symbol>" opens
// that class's reference page; any other link text is ignored.
void actant_action(t_object *, const char *text)
{
    if (!text)
        return;
    long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text) != NOX_ERR_NONE)
        return;
    if (ac >= 2 && atom_gettype(av) == atomtype_sym && atom_getsym(av) == gensym("object") &&
        atom_gettype(av + 1) == atomtype_sym)
        classname_openrefpage(atom_getsym(av + 1)->name);
    // The atoms are allocated by atom_setparse and must be freed here whether or not the link
    // matched.
    if (av)
        sysmem_freeptr(av);
}

// Converts any function to the kernel's method type by going through a plain function pointer
// type.
template <typename F> method as_method(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

} // namespace

// Creates and registers the class in the nobox namespace on the first call; later calls return the
// same object.
t_object *autocompletion_actant(void)
{
    if (!s_actant_class) {
        t_noxclass *c = class_new("autocompletion_actant", as_method(actant_new), nullptr, sizeof(t_object), nullptr, 0);
        class_addmethod(c, as_method(actant_action), "action", atomtype_private, 0);
        class_register(_sym_nobox, c);
        s_actant_class = c;
        s_actant = static_cast<t_object *>(actant_new());
    }
    return s_actant;
}

// ---- the content --------------------------------------------------------------------------------------

AutoCompletionContentComp::AutoCompletionContentComp(HierarchicalListBox *box, AutoCompletionComponent *p)
    : listBox(box), popup(p)
{
    addAndMakeVisible(listBox.get());
    makeMarkup();
    elements = element_table_new();
    // Registers the element "o" with the text "object %s". That is the form actant_action parses,
    // so markup in a description can link to a class's reference page. If the table can't be made,
    // descriptions are parsed without it.
    const t_jrgba none = {0., 0., 0., 0.};
    if (elements)
        hashtab_store(elements, gensym("o"),
                      reinterpret_cast<t_object *>(element_new(gensym("o"), gensym("object %s"), 1, 0, 0, 1, &none)));
}

AutoCompletionContentComp::~AutoCompletionContentComp()
{
    // The markup pane and list box are released before the element table is freed.
    markup.reset();
    listBox.reset();
    if (elements)
        object_free(elements);
}

// Replaces the pane with a fresh, empty one. Clearing `described` lets prepareForReuse skip this
// rebuild when nothing was ever laid out.
void AutoCompletionContentComp::makeMarkup()
{
    if (markup)
        removeChildComponent(markup.get());
    markup = std::make_unique<MarkupComponent>(autocompletion_actant(), false);
    markup->setJustificationIndex(0);
    markup->setBorderSize(5);
    markup->setBackgroundColor(kPaneColour);
    addAndMakeVisible(markup.get());
    described = false;
}

// Called when a spare content comes back into use: the old selection is dropped, and a pane that
// showed a description is rebuilt and laid out again.
void AutoCompletionContentComp::prepareForReuse()
{
    listBox->deselectAllRows();
    if (described) {
        makeMarkup();
        resized();
    }
}

void AutoCompletionContentComp::resized()
{
    // The list box takes everything above the pane and shrinks to 0 height rather than going
    // negative. The markup is 1 px shorter than the pane, so it starts just below the divider
    // drawn in paint.
    listBox->setBounds(0, 0, getWidth(), std::max(0, getHeight() - kPaneHeight));
    markup->setBounds(0, getHeight() - (kPaneHeight - 1), getWidth(), kPaneHeight - 1);
}

void AutoCompletionContentComp::paint(juce::Graphics &g)
{
    // Too short to hold the pane, so only white is drawn and no divider appears.
    if (getHeight() < kPaneHeight) {
        g.fillAll(juce::Colours::white);
        return;
    }
    g.setColour(kPaneColour);
    g.fillRect(0, getHeight() - kPaneHeight, getWidth(), kPaneHeight);
    g.setColour(juce::Colours::darkgrey);
    const float y = static_cast<float>(getHeight() - (kPaneHeight - 1));
    g.drawLine(0.f, y, static_cast<float>(getWidth()), y, 0.5f);
}

// Builds a new layout on each call and frees it once parsing is done. Text is 11-point Arial in
// black, with blue links and the "o" element available. If no layout can be made, the old
// description stays and `described` is left unchanged.
void AutoCompletionContentComp::setDescriptionText(const juce::String &text)
{
    t_layout *l = layout_new();
    if (!l)
        return;
    const t_jrgba black = {0., 0., 0., 1.};
    const t_jrgba blue = {0., 0., 1., 1.};
    // Set even for empty text, so a popup that was cleared still gets a fresh pane when reused.
    described = true;
    layout_setcomponent(l, markup.get());
    layout_setjustification(l, 0);
    layout_setinitialfont(l, gensym("Arial"), 11, &black);
    layout_setlinkstyle(l, 0, 1, &blue);
    layout_initparsing(l, text.toRawUTF8(), elements);
    layout_parse(l);
    markup->repaint();
    object_free(l);
}

// ---- the popup ----------------------------------------------------------------------------------------

bool AutoCompletionComponent::offDesktop = false;
// These flags and sizes are static, so the open and show-all state and the user's window size
// carry over from one popup to the next. A size of 0 means the user has never resized.
char AutoCompletionComponent::textCompletionOpen = 1;
char AutoCompletionComponent::nameMatchOpen = 1;
char AutoCompletionComponent::descriptionsTagsOpen = 1;
char AutoCompletionComponent::argumentsOpen = 1;
char AutoCompletionComponent::attributesOpen = 1;
char AutoCompletionComponent::textCompletionShowsAll = 1;
char AutoCompletionComponent::nameMatchShowsAll = 0;
char AutoCompletionComponent::descriptionsTagsShowsAll = 0;
int AutoCompletionComponent::windowHSize = 0;
int AutoCompletionComponent::windowVSize = 0;

// The three name sections are identified by interned symbols compared by pointer. Any index
// outside 0 to 2 gives null.
t_symbol *AutoCompletionComponent::nameSection(int index)
{
    static t_symbol *const refs[3] = {gensym("text_completion"), gensym("name_matches"), gensym("descriptions_tags")};
    return index >= 0 && index < 3 ? refs[index] : nullptr;
}

// Sections are compared by pointer, which relies on gensym returning the same symbol for the same
// text.
t_symbol *AutoCompletionComponent::argumentsSection() { return gensym("arguments"); }
t_symbol *AutoCompletionComponent::attributesSection() { return gensym("attributes"); }

AutoCompletionComponent::AutoCompletionComponent(juce::TextEditor &e, t_object *o)
    : juce::ResizableWindow({}, false), juce::ComponentMovementWatcher(&e), editor(&e), owner(o)
{
    setOpaque(true);
    // Watching the editor (through ComponentMovementWatcher) makes componentMovedOrResized close
    // the popup whenever the editor moves.
    setResizeLimits(250, 150, 5000, 5000);
    // Builds the static section symbols now rather than on some later lookup.
    nameSection(0);
    e.addListener(this);
    setWantsKeyboardFocus(false);
    setBroughtToFrontOnMouseClick(false);
    setMouseClickGrabsKeyboardFocus(false);
    // Listens to mouse events in child components too, so moves over list rows reach mouseMove.
    addMouseListener(this, true);
    setResizable(true, true);
    setBackgroundColour(juce::Colours::white);
    // No shadow windows of its own: each would be one more desktop window made at every opening.
    setDropShadowEnabled(false);
    watchTopLevel();
}

AutoCompletionComponent::~AutoCompletionComponent()
{
    // The destructor undoes the constructor in order. It detaches the top-level watcher, parks the
    // content as spare and then drops it, removes both listeners, and frees every query array and
    // every argument and attribute record.
    if (watchedTopLevel)
        watchedTopLevel->removeComponentListener(&topLevelWatcher);
    removeListBox();
    spareContent.reset();
    removeMouseListener(this);
    if (editor)
        editor->removeListener(this);
    freeQuery(textCompletion);
    freeQuery(nameMatches);
    freeQuery(descriptionsTags);
    argumentsAndAttributesInitialize();
}

// Only unregisters from the dying component; watchTopLevel will then see a different top-level and
// watch the new one.
void AutoCompletionComponent::TopLevelWatcher::componentBeingDeleted(juce::Component &c)
{
    c.removeComponentListener(this);
}

// Re-registers whenever the editor's top-level component changes, for example after it is
// reparented. An editor that is its own top-level is not watched.
void AutoCompletionComponent::watchTopLevel()
{
    juce::Component *top = editor ? editor->getTopLevelComponent() : nullptr;
    if (top == watchedTopLevel.getComponent())
        return;
    if (watchedTopLevel)
        watchedTopLevel->removeComponentListener(&topLevelWatcher);
    watchedTopLevel = top;
    if (top && top != editor.getComponent())
        top->addComponentListener(&topLevelWatcher);
}

// Frees both arrays and resets the query to empty; a query that is already empty is simply reset.
void AutoCompletionComponent::freeQuery(_ACQuery &q)
{
    if (q.names)
        sysmem_freeptr(q.names);
    if (q.kinds)
        sysmem_freeptr(q.kinds);
    q = _ACQuery();
}

// Unlike freeQuery, this resets the query without freeing its arrays.
void AutoCompletionComponent::initACQuery(_ACQuery &q) { q = _ACQuery(); }

// ---- completing -----------------------------------------------------------------------------------------

void AutoCompletionComponent::tryToComplete(bool autofillAsked)
{
    if (!editor || !owner)
        return;
    const juce::String text = editor->getText();
    // An empty editor closes the popup; nothing is asked of the owner.
    if (text.isEmpty()) {
        removeListBox();
        return;
    }
    watchTopLevel();
    const std::string utf8 = text.toStdString();
    const char *begin = utf8.c_str();
    const char *end = begin + utf8.size();
    const int caret = editor->getCaretPosition();
    // The owner works in UTF-8 bytes, so the caret is sent as a byte offset. For example, in "é a"
    // caret index 2 is byte 3.
    const long caretBytes = static_cast<long>(utf8_offset_of_index(text, caret));
    // Where the name begins: the owner points at it; by default the first non-blank byte.
    const char *name = begin;
    while (name < end && (*name == ' ' || *name == '\t'))
        name++;
    const char *answered = name;
    const int previous = mode;
    // The owner answers with mode 0 (name), 1 (argument) or 2 (attribute), and may move `answered`
    // to where the name starts. Any other number is treated as name mode.
    const auto m = reinterpret_cast<t_ptr_int>(object_method(owner, gensym("tokenmode"), begin, as_arg(caretBytes), &answered));
    mode = m >= 0 && m <= 2 ? static_cast<int>(m) : 0;
    // A pointer outside the text is ignored, and the first non-blank byte is used instead.
    if (answered >= begin && answered <= end)
        name = answered; // an answer outside the text is not followed
    // A new mode brings different sections, so a selection or description left over from the old
    // mode is dropped.
    if (mode != previous && listBox)
        clearSelectionAndDescription();
    const juce::String rest = TextfieldTextEditor::textFromOutside(name, static_cast<size_t>(end - name));
    if (rest.isEmpty()) {
        removeListBox();
        return;
    }
    switch (mode) {
    case 2:
        attributeCompletion(rest, previous);
        break;
    case 1:
        argumentCompletion(rest, previous);
        break;
    default:
        nameCompletion(rest);
        // Autofill is only tried in name mode and only when asked; after a backspace it is not
        // asked for, so the fill just deleted is not put back.
        if (autofillAsked)
            autofill(mode, rest);
        break;
    }
}

void AutoCompletionComponent::nameCompletion(const juce::String &text)
{
    // Asks the owner once for each of the three kinds (text completion, name matches, descriptions
    // and tags) using only the first word.
    const juce::String word = first_word(text);
    _ACQuery found[3];
    bool any = false;
    for (long kind = 0; kind < 3; kind++) {
        _ACQuery &q = found[kind];
        object_method(owner, _sym_autocompletion_query, word.toRawUTF8(), as_arg(kind), &q.count, &q.names, &q.kinds);
        if (q.count <= 0 || !q.names || !q.kinds) {
            freeQuery(q); // an empty answer: nothing kept (arrays given anyway are freed)
            continue;
        }
        any = true;
    }
    // All three stored queries are replaced only if at least one answer has rows, so a kind that
    // came back empty becomes an empty section. If no kind has rows, the old queries are kept and
    // the list is closed.
    if (any) {
        _ACQuery *mine[3] = {&textCompletion, &nameMatches, &descriptionsTags};
        for (int i = 0; i < 3; i++) {
            // Each stored query is freed before taking over its new arrays, so ownership moves
            // from `found` without leaking or freeing twice.
            freeQuery(*mine[i]);
            *mine[i] = found[i];
        }
    }
    updateListBox(text, any);
}

void AutoCompletionComponent::updateListBox(const juce::String &text, bool show)
{
    if (!show) {
        removeListBox();
        return;
    }
    // `topText` is what topWasSelected restores, so it must be set before the list is shown and
    // selected from.
    showListBox();
    topText = text;
    listBox->updateContent();
    listBox->scrollToSectionHeader(getSectionAtIndex(0));
    // `sizing` tells resized that this size comes from the code, not the user.
    sizing = true;
    if (windowHSize > 0 && windowVSize > 0) {
        setContentComponentSize(windowHSize, windowVSize);
    } else {
        // Without a user size, the height fits 7 to 10 rows plus 67 px for headers and pane. For
        // example, 3 rows still sizes for 7, and 25 rows sizes for 10 and scrolls.
        const int rows = std::clamp(listBox->getNumRows(), 7, 10);
        setContentComponentSize(kWidth, 67 + kRowHeight * rows);
    }
    sizing = false;
    // These are the sizes the code set; resized compares against them to tell a user's resize
    // apart.
    givenWidth = content->getWidth();
    givenHeight = content->getHeight();
}

void AutoCompletionComponent::showListBox()
{
    if (!listBox) {
        // A content kept by removeListBox is reused, so each opening does not build a new list box
        // and markup pane.
        if (spareContent) {
            content = std::move(spareContent);
            content->prepareForReuse();
        } else {
            content = std::make_unique<AutoCompletionContentComp>(new HierarchicalListBox({}, this), this);
            HierarchicalListBox *box = content->getListBox();
            // The list never takes keyboard focus, so typing stays in the editor and arrows reach
            // it through notifyKeyPressed.
            box->setWantsKeyboardFocus(false);
            box->setMouseClickGrabsKeyboardFocus(false);
            box->setRowHeight(kRowHeight);
            if (juce::Viewport *v = box->getViewport())
                v->setScrollBarsShown(true, false);
        }
        listBox = content->getListBox();
        sizing = true;
        // The window does not own the content; `content` and `spareContent` keep ownership across
        // openings.
        setContentNonOwned(content.get(), false);
        sizing = false;
    }
    // The window is put on the desktop only once per opening, and never while `offDesktop` is set.
    if (!isOnDesktop() && !offDesktop) {
        adjustWindowPosition();
        // Stays above other windows: asked before the window is made, since on this platform a
        // window on the desktop cannot change that and is made again, which the window system
        // can answer with a focus change that closes the popup.
        setAlwaysOnTop(true);
        addToDesktop(getDesktopWindowStyleFlags());
        setVisible(true);
    }
}

// Places the popup 4 px below the editor's bottom-left corner on screen. It records the editor's
// height so notifyTextChanged can tell when the editor has grown or shrunk.
void AutoCompletionComponent::adjustWindowPosition()
{
    if (!editor)
        return;
    const juce::Point<int> at = editor->getScreenPosition();
    editorHeight = editor->getHeight();
    setTopLeftPosition(at.x, at.y + editorHeight + 4);
}

void AutoCompletionComponent::notifyTextChanged()
{
    // Moves the popup only when the editor's height has changed since the last placement; its
    // position is followed by componentMovedOrResized.
    if (editor && listBox && editor->getHeight() != editorHeight)
        adjustWindowPosition();
}

void AutoCompletionComponent::removeListBox()
{
    // Clearing the argument info name makes getNameInfo fetch fresh records from the owner on the
    // next opening.
    argumentsAttributesClearState();
    if (content) {
        clearContentComponent();
        listBox = nullptr;
        // The content is parked rather than destroyed, so showListBox can reuse it.
        spareContent = std::move(content);
    }
    if (isOnDesktop())
        removeFromDesktop();
    setVisible(false);
    // No row is under the pointer once the list is gone.
    mouseRow = -1;
}

void AutoCompletionComponent::clearSelectionAndDescription()
{
    if (!listBox)
        return;
    listBox->deselectAllRows();
    setDescription({});
}

void AutoCompletionComponent::setDescription(const juce::String &text)
{
    descriptionShown = text;
    if (content)
        content->setDescriptionText(text);
}

void AutoCompletionComponent::setEditorText(const juce::String &text)
{
    // `programmatic` makes textEditorTextChanged ignore the change notification for this text, so
    // setting it does not start another completion.
    programmatic = true;
    editor->setText(text, true);
    // The box hears of the change at once, as of a typed one.
    if (auto *t = dynamic_cast<TextfieldTextEditor *>(editor.getComponent()))
        t->checkTextChanged();
}

void AutoCompletionComponent::autocomplete(const juce::String &text)
{
    if (mode == 0)
        nameAutocomplete(gensym(text.toRawUTF8()), true);
    else
        argumentsAttributesAutocomplete(text);
}

// Asks the owner, through "replacenametext", for the whole text with the name replaced, plus the
// byte range of the new name, which is turned into character indices. It returns the caret from
// before the change if the text changed, and -1 if nothing changed or the owner gave no answer.
// autofill uses that caret as where the filled-in remainder begins.
int AutoCompletionComponent::nameAutocomplete(t_symbol *name, bool select)
{
    if (!editor || !owner || !name)
        return -1;
    const juce::String text = editor->getText();
    const int caret = editor->getCaretPosition();
    long start = 0, end = 0;
    char *answer = static_cast<char *>(
        object_method(owner, gensym("replacenametext"), name, text.toRawUTF8(), &start, &end));
    if (!answer)
        return -1;
    const size_t length = std::strlen(answer);
    const juce::String now = TextfieldTextEditor::textFromOutside(answer, length);
    const int from = index_of_utf8_offset(answer, length, start);
    const int to = index_of_utf8_offset(answer, length, std::max(start, end));
    // The owner's answer is freed here, after everything needed from it has been read.
    sysmem_freeptr(answer);
    int result = -1;
    if (now != text) {
        result = caret;
        juce::Component::SafePointer<AutoCompletionComponent> safe(this);
        setEditorText(now);
        // Changing the text can end the edit and delete this popup, so nothing more is touched
        // once it is gone.
        if (!safe || !editor)
            return -1;
    }
    if (select)
        editor->setHighlightedRegion({from, to});
    return result;
}

void AutoCompletionComponent::autofill(int m, const juce::String &text)
{
    if (m != 0 || !listBox || !editor || textCompletion.count <= 0)
        return;
    const juce::String typed = first_word(text);
    // Only a word being typed at its end is filled in: the remainder goes where the caret is.
    const juce::String all = editor->getText();
    // The index where the typed word ends in the editor. For example, with editor text "  met" and
    // rest "met", this gives 5 - 3 + 3 = 5.
    const int wordEnd = all.length() - text.length() + typed.length();
    if (editor->getCaretPosition() != wordEnd || editor->getHighlightedRegion().getLength() > 0)
        return;
    // Prefers an exact match of the typed word and otherwise takes the first completion. An exact
    // match gives `longer` of 0 and no fill. For example, with "metro" typed, "metronome" is not
    // filled in.
    t_symbol *best = textCompletion.names[0];
    const char *typedUtf8 = typed.toRawUTF8();
    for (long i = 0; i < textCompletion.count; i++)
        if (textCompletion.names[i] && outside_equals(textCompletion.names[i]->name, typed, typedUtf8)) {
            best = textCompletion.names[i];
            break;
        }
    if (!best)
        return;
    // The number of characters to fill. For example, typed "met" with best "metro" gives 2.
    const int longer = from_outside(best->name).length() - typed.length();
    if (longer <= 0)
        return;
    const int at = nameAutocomplete(best, false);
    if (at < 0 || !editor)
        return;
    const int length = editor->getTotalNumChars();
    // Selects only the filled-in remainder, clamped to the text. Typing over it replaces it, and a
    // space accepts it through handleSpaceBar.
    editor->setHighlightedRegion({std::min(at, length), std::min(at + longer, length)});
    inlineFill = true;
}

// Accepts an inline fill by moving the caret past it. It returns false, so the space key itself is
// still handled elsewhere.
bool AutoCompletionComponent::handleSpaceBar()
{
    if (editor && inlineFill && !editor->getHighlightedRegion().isEmpty())
        editor->setCaretPosition(editor->getHighlightedRegion().getEnd());
    inlineFill = false;
    return false;
}

void AutoCompletionComponent::textEditorTextChanged(juce::TextEditor &)
{
    // Swallows the one notification caused by setEditorText.
    if (programmatic) {
        programmatic = false;
        return;
    }
    if (listBox)
        clearSelectionAndDescription();
    juce::Component::SafePointer<AutoCompletionComponent> safe(this);
    // Completion can delete this popup, so it is checked before any member is touched afterwards.
    tryToComplete(!deleting);
    if (!safe)
        return;
    deleting = false;
    // Once the filled text is no longer highlighted, because it was typed over or deselected, a
    // space no longer has anything to accept.
    if (inlineFill && editor && editor->getHighlightedRegion().isEmpty())
        inlineFill = false;
}

void AutoCompletionComponent::notifyKeyPressed(const juce::KeyPress &key)
{
    using KP = juce::KeyPress;
    const int code = key.getKeyCode();
    // Tab and Down move forward, with Shift reversing the direction, and Up moves back. Every move
    // writes the newly selected row into the editor at once.
    if (code == KP::tabKey || code == KP::downKey) {
        if (!listBox)
            return;
        if (key.getModifiers().isShiftDown())
            listBox->selectPrevious();
        else
            listBox->selectNext();
        completeWithSelectedRow();
    } else if (code == KP::upKey) {
        if (!listBox)
            return;
        listBox->selectPrevious();
        completeWithSelectedRow();
    } else if (code == KP::escapeKey) {
        removeListBox();
    } else if (code == KP::backspaceKey) {
        // Marks the next text change as a deletion, so that change does not autofill.
        deleting = true;
    } else if (code == KP::leftKey || code == KP::rightKey) {
        // the caret moves; nothing to complete
    } else if (key.getTextCharacter() >= ' ' && !key.getModifiers().isCommandDown()) {
        tryToComplete(false);
    }
}

// Turns the list's flat row index into a section and a row within it. A header row or a row with
// no section does nothing.
void AutoCompletionComponent::completeWithSelectedRow()
{
    if (!listBox)
        return;
    const int row = listBox->getSelectedRow();
    if (row < 0)
        return;
    void *section = nullptr;
    int inSection = 0;
    bool header = false;
    listBox->rowToSectionAndRow(row, &section, inSection, header);
    if (!section || header)
        return;
    clickRow(section, inSection);
}

// Called when selection moves back above the first row: the text the user typed comes back as it
// was.
void AutoCompletionComponent::topWasSelected()
{
    if (!editor)
        return;
    // The typed text comes back as it was: it is not completed again.
    if (editor->getText() != topText)
        setEditorText(topText);
    editor->setCaretPosition(topText.length());
    inlineFill = false;
}

void AutoCompletionComponent::sectionItemClicked(void *section, int row, const juce::MouseEvent &) { clickRow(section, row); }

void AutoCompletionComponent::sectionItemDoubleClicked(void *section, int row, const juce::MouseEvent &)
{
    doubleClickRow(section, row);
}

// In name mode, a click completes the name and then asks the owner for that name's description,
// passing the kind the query reported for that row. The guard is needed because completing can
// delete the popup.
void AutoCompletionComponent::clickRow(void *section, int row)
{
    if (mode != 0) {
        argumentsAttributesSectionItemClicked(section, row);
        return;
    }
    _ACQuery *q = sectionToQuery(section);
    if (!q || row < 0 || row >= q->count || !q->names[row])
        return;
    t_symbol *name = q->names[row];
    juce::Component::SafePointer<AutoCompletionComponent> safe(this);
    autocomplete(from_outside(name->name));
    if (!safe)
        return;
    auto *description = static_cast<t_symbol *>(object_method(owner, gensym("getdescription"), name, q->kinds[row]));
    if (description)
        setDescription(from_outside(description->name));
}

void AutoCompletionComponent::doubleClickRow(void *section, int row)
{
    // Double-clicking acts only in name mode.
    if (mode != 0)
        return;
    _ACQuery *q = sectionToQuery(section);
    if (!q || row < 0 || row >= q->count || !q->names[row])
        return;
    autocomplete(from_outside(q->names[row]->name));
    // Closing deletes the list box that is calling, and the return may end the edit and delete
    // this popup: both happen once the click has been handled.
    juce::Component::SafePointer<AutoCompletionComponent> safe(this);
    juce::MessageManager::callAsync([safe] {
        if (!safe)
            return;
        safe->removeListBox();
        if (juce::TextEditor *e = safe->editor.getComponent())
            e->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    });
}

// ---- the model ------------------------------------------------------------------------------------------

_ACQuery *AutoCompletionComponent::sectionToQuery(void *section)
{
    if (section == nameSection(0))
        return &textCompletion;
    if (section == nameSection(1))
        return &nameMatches;
    if (section == nameSection(2))
        return &descriptionsTags;
    return nullptr;
}

namespace {

// Picks the one of three flags that belongs to a name section. The same mapping serves both the
// open flags and the show-all flags; any other section gives null.
char *name_flag(void *section, char &a, char &b, char &c)
{
    if (section == AutoCompletionComponent::nameSection(0))
        return &a;
    if (section == AutoCompletionComponent::nameSection(1))
        return &b;
    if (section == AutoCompletionComponent::nameSection(2))
        return &c;
    return nullptr;
}

} // namespace

void *AutoCompletionComponent::nameGetSectionAtIndex(int index) { return nameSection(index); }

bool AutoCompletionComponent::nameIsSectionOpen(void *section)
{
    char *f = name_flag(section, textCompletionOpen, nameMatchOpen, descriptionsTagsOpen);
    return f && *f;
}

void AutoCompletionComponent::nameSectionSetOpen(void *section, bool open)
{
    if (char *f = name_flag(section, textCompletionOpen, nameMatchOpen, descriptionsTagsOpen))
        *f = open;
}

bool AutoCompletionComponent::nameSectionShowsAll(void *section)
{
    char *f = name_flag(section, textCompletionShowsAll, nameMatchShowsAll, descriptionsTagsShowsAll);
    return f && *f;
}

void AutoCompletionComponent::nameSectionSetShowsAll(void *section, bool showsAll)
{
    if (char *f = name_flag(section, textCompletionShowsAll, nameMatchShowsAll, descriptionsTagsShowsAll))
        *f = showsAll;
}

// All of the list's model calls from here on dispatch on `mode`: 0 uses the three name sections,
// and any other mode uses the argument and attribute sections.
int AutoCompletionComponent::getNumSections() { return mode == 0 ? nameGetNumSections() : argumentsAttributesGetNumSections(); }

void *AutoCompletionComponent::getSectionAtIndex(int index)
{
    return mode == 0 ? nameGetSectionAtIndex(index) : argumentsAttributesGetSectionAtIndex(index);
}

bool AutoCompletionComponent::isSectionOpen(void *section)
{
    return mode == 0 ? nameIsSectionOpen(section) : argumentsAttributesIsSectionOpen(section);
}

void AutoCompletionComponent::sectionSetOpen(void *section, bool open)
{
    if (mode == 0)
        nameSectionSetOpen(section, open);
    else
        argumentsAttributesSetOpen(section, open);
}

bool AutoCompletionComponent::sectionShowsAll(void *section)
{
    return mode == 0 ? nameSectionShowsAll(section) : argumentsAttributesSectionShowsAll(section);
}

void AutoCompletionComponent::sectionSetShowsAll(void *section, bool showsAll)
{
    if (mode == 0)
        nameSectionSetShowsAll(section, showsAll);
    else
        argumentsAttributesSectionSetShowsAll(section, showsAll);
}

int AutoCompletionComponent::getNumRowsForSection(void *section)
{
    if (mode != 0)
        return argumentsAttributesNumRowsForSection(section);
    _ACQuery *q = sectionToQuery(section);
    // Caps the row count at 1 << 20 (1048576), so the owner's long count always fits in an int.
    return q ? static_cast<int>(std::min<long>(q->count, 1 << 20)) : 0;
}

juce::String AutoCompletionComponent::getSectionHeaderName(void *section)
{
    if (mode == 0) {
        if (section == nameSection(0))
            return tr("Text Completion");
        if (section == nameSection(1))
            return tr("Name Matches");
        if (section == nameSection(2))
            return tr("Descriptions and Tags");
        return {};
    }
    // In argument or attribute mode the header reads like "metro Arguments (2)"; the count suffix
    // is left out when the count is 0.
    juce::String header = infoAvailable ? from_outside(infoName.c_str()) + " " : juce::String();
    const bool args = section == argumentsSection();
    header += tr(args ? "Arguments" : "Attributes");
    const long count = args ? argumentCount : attributeCount;
    if (count != 0)
        header += " (" + juce::String(static_cast<juce::int64>(count)) + ")";
    return header;
}

// Argument rows read "(int)" when optional, or "(int, required)". Attribute rows read "@name
// (type)", with a size of 2 or more giving a plural such as "(2 floats)", then " - digest". A
// digest of "TEXT_HERE" is left out. A name row takes its digest and icon from the owner.
void AutoCompletionComponent::getSectionItem(void *section, int row, juce::Image &icon, juce::String &name,
                                             juce::String &text)
{
    name.clear();
    text.clear();
    if (mode != 0) {
        if (section == argumentsSection()) {
            // Bounds are checked against the full argument count; attribute rows go through
            // getNthMarkedAttribute, which counts only marked entries.
            if (row < 0 || row >= argumentCount)
                return;
            const t_ac_argument_info &a = arguments[row];
            name = a.name ? from_outside(a.name->name) : juce::String();
            if (a.type)
                text = a.optional ? "(" + from_outside(a.type) + ")"
                                  : "(" + from_outside(a.type) + ", " + tr("required") + ")";
            return;
        }
        const t_ac_attribute_info *a = getNthMarkedAttribute(row);
        if (!a)
            return;
        name = "@" + (a->name ? from_outside(a->name->name) : juce::String());
        if (!a->type)
            return;
        const juce::String type = from_outside(a->type);
        const juce::String typePart =
            a->size < 2 ? type : juce::String(static_cast<juce::int64>(a->size)) + " " + type + "s";
        const juce::String digestPart =
            a->digest && std::strcmp(a->digest, "TEXT_HERE") != 0 ? " - " + from_outside(a->digest) : juce::String();
        text = "(" + typePart + ")" + digestPart;
        return;
    }
    _ACQuery *q = sectionToQuery(section);
    if (!q || row < 0 || row >= q->count || !q->names[row])
        return;
    name = from_outside(q->names[row]->name);
    t_symbol *digest = nullptr;
    t_object *surface = nullptr;
    object_method(owner, gensym("getnametextandicon"), q->names[row], &digest, &surface);
    if (digest)
        text = "- " + from_outside(digest->name);
    // A null surface or image leaves the row with an empty icon.
    juce::Image *image = surface ? jgraphics_image_from_surface(reinterpret_cast<t_jsurface *>(surface)) : nullptr;
    icon = image ? *image : juce::Image();
}

// ---- arguments and attributes ------------------------------------------------------------------------

void *AutoCompletionComponent::argumentsAttributesGetSectionAtIndex(int index)
{
    // Index 0 is the arguments section, and every other index is the attributes section.
    return index == 0 ? argumentsSection() : attributesSection();
}

bool AutoCompletionComponent::argumentsAttributesIsSectionOpen(void *section)
{
    // Any section that isn't the arguments section reads and writes the attributes flags.
    return section == argumentsSection() ? argumentsOpen : attributesOpen;
}

// Writes the static flag for the section, so the choice carries over to later popups.
void AutoCompletionComponent::argumentsAttributesSetOpen(void *section, bool open)
{
    (section == argumentsSection() ? argumentsOpen : attributesOpen) = open;
}

int AutoCompletionComponent::argumentsAttributesNumRowsForSection(void *section)
{
    if (section == argumentsSection())
        return static_cast<int>(argumentCount);
    // Only attributes marked by the current prefix count as rows.
    if (section == attributesSection())
        return static_cast<int>(markedCount);
    return 0;
}

void AutoCompletionComponent::argumentsAttributesSectionItemClicked(void *section, int row)
{
    if (section == attributesSection()) {
        // An attribute click writes "@name" into the editor and shows the attribute's description.
        // An argument click only shows its description and leaves the text alone.
        const t_ac_attribute_info *a = getNthMarkedAttribute(row);
        if (!a)
            return;
        // The description is copied before editing, because the edit can delete this popup and the
        // records it reads from.
        const juce::String description = a->description ? from_outside(a->description) : juce::String();
        juce::Component::SafePointer<AutoCompletionComponent> safe(this);
        argumentsAttributesAutocomplete("@" + (a->name ? from_outside(a->name->name) : juce::String()));
        if (safe)
            setDescription(description);
    } else if (section == argumentsSection() && row >= 0 && row < argumentCount) {
        const char *d = arguments[row].description;
        setDescription(d ? from_outside(d) : juce::String());
    }
}

// Replaces the word after the last '@' and puts the caret after it. The caret is set even when the
// text is already the same.
void AutoCompletionComponent::argumentsAttributesAutocomplete(const juce::String &text)
{
    if (!editor)
        return;
    const Replacement r = replace_attribute_word(editor->getText(), text);
    juce::Component::SafePointer<AutoCompletionComponent> safe(this);
    if (r.text != editor->getText())
        setEditorText(r.text);
    if (safe && editor)
        editor->setCaretPosition(r.caret);
}

// Clearing only the name forces getNameInfo to ask the owner again, while the records stay held
// until argumentsAndAttributesInitialize frees them.
void AutoCompletionComponent::argumentsAttributesClearState()
{
    infoAvailable = false;
    infoName.clear();
}

// Frees both record arrays and resets counts and prefix, so the popup holds no records. The
// destructor and getNameInfo both rely on this.
void AutoCompletionComponent::argumentsAndAttributesInitialize()
{
    argumentsAttributesClearState();
    if (attributes)
        sysmem_freeptr(attributes);
    if (arguments)
        sysmem_freeptr(arguments);
    attributes = nullptr;
    arguments = nullptr;
    attributeCount = argumentCount = markedCount = 0;
    attributePrefix.clear();
}

// Counts down through the marked entries only. For example, n = 1 returns the second marked
// attribute; a negative n or too few marked entries gives null.
t_ac_attribute_info *AutoCompletionComponent::getNthMarkedAttribute(long n)
{
    if (n < 0)
        return nullptr;
    for (long i = 0; i < attributeCount; i++)
        if (attributes[i].marked && n-- == 0)
            return &attributes[i];
    return nullptr;
}

// Cached by name, so typing arguments after the same class name does not ask the owner again. The
// records the owner returns belong to this popup from then on, and an array returned with a count
// of 0 is freed at once.
void AutoCompletionComponent::getNameInfo(const juce::String &name)
{
    const std::string utf8 = name.toStdString();
    if (utf8 == infoName && !infoName.empty())
        return;
    argumentsAndAttributesInitialize();
    t_symbol *s = gensym(utf8.c_str());
    long n = 0;
    void *records = nullptr;
    object_method(owner, gensym("getargumentinfo"), s, &n, &records);
    if (n > 0 && records) {
        arguments = static_cast<t_ac_argument_info *>(records);
        argumentCount = n;
    } else if (records) {
        sysmem_freeptr(records);
    }
    n = 0;
    records = nullptr;
    object_method(owner, gensym("getattributeinfo"), s, &n, &records);
    if (n > 0 && records) {
        attributes = static_cast<t_ac_attribute_info *>(records);
        attributeCount = n;
    } else if (records) {
        sysmem_freeptr(records);
    }
    infoName = utf8;
    // With no arguments and no attributes there is nothing to show, and classCompletion closes the
    // list.
    infoAvailable = argumentCount > 0 || attributeCount > 0;
}

// Marks attributes whose names start with the prefix, ignoring case. For example, "ac" marks
// "active". An empty prefix, as in argument mode, marks every attribute.
void AutoCompletionComponent::markAttributes()
{
    markedCount = 0;
    for (long i = 0; i < attributeCount; i++) {
        t_ac_attribute_info &a = attributes[i];
        a.marked = begins_with_ignoring_case(a.name ? a.name->name : nullptr, attributePrefix);
        markedCount += a.marked ? 1 : 0;
    }
}

void AutoCompletionComponent::argumentCompletion(const juce::String &text, int previousMode)
{
    // Argument mode passes no prefix, so every attribute stays listed below the arguments.
    classCompletion(text, {}, 1, previousMode);
}

void AutoCompletionComponent::attributeCompletion(const juce::String &text, int previousMode)
{
    classCompletion(text, attribute_prefix(text), 2, previousMode);
}

void AutoCompletionComponent::classCompletion(const juce::String &text, const juce::String &prefix, int newMode,
                                              int previousMode)
{
    // The class name is always the first word of the text from the name onward, in both argument
    // and attribute mode.
    getNameInfo(first_word(text));
    attributePrefix = prefix;
    markAttributes();
    updateListBox(text, infoAvailable);
    // Entering a mode opens its section and closes the other.
    if (previousMode != newMode && listBox) {
        listBox->setHeaderOpen(argumentsSection(), newMode == 1);
        listBox->setHeaderOpen(attributesSection(), newMode == 2);
    }
}

// ---- the window -----------------------------------------------------------------------------------------

void AutoCompletionComponent::paint(juce::Graphics &g)
{
    // Draws the window under the content: the pane colour overall, with a grey gradient strip
    // along the bottom edge where the resize area is. The strip never exceeds the window's height.
    const int strip = std::min(kResizerStrip, getHeight());
    const int top = getHeight() - strip;
    g.fillAll(kPaneColour);
    const juce::Colour grey(202, 202, 202);
    g.setGradientFill(juce::ColourGradient(grey, 0.f, static_cast<float>(top), grey.darker(0.3f), 0.f,
                                           static_cast<float>(getHeight()), false));
    g.fillRect(0, top, getWidth(), strip);
}

void AutoCompletionComponent::resized()
{
    juce::ResizableWindow::resized();
    juce::Component *c = getContentComponent();
    // Only a size other than the one the component gave is the user's (the window system may
    // report the given size back later).
    if (!sizing && c && c->getWidth() > 0 && c->getHeight() > 0 &&
        (c->getWidth() != givenWidth || c->getHeight() != givenHeight)) {
        // Stored statically, so later popups open at this size in updateListBox.
        windowHSize = c->getWidth();
        windowVSize = c->getHeight();
    }
}

int AutoCompletionComponent::getDesktopWindowStyleFlags() const
{
    return juce::ResizableWindow::getDesktopWindowStyleFlags() | 0x402;
}

void AutoCompletionComponent::mouseMove(const juce::MouseEvent &e)
{
    // Records the list row under the pointer, taking the position relative to the list box.
    // mouseExit runs the same code, so the row at the exit point is what remains recorded.
    if (listBox)
        mouseRow = listBox->getRowContainingPosition(e.getEventRelativeTo(listBox).x, e.getEventRelativeTo(listBox).y);
}

void AutoCompletionComponent::mouseExit(const juce::MouseEvent &e) { mouseMove(e); }

// The popup is placed against the editor's screen position, so any move of the editor or its
// parents closes it rather than leaving it in the wrong place.
void AutoCompletionComponent::componentMovedOrResized(bool wasMoved, bool)
{
    if (wasMoved)
        removeListBox();
}
