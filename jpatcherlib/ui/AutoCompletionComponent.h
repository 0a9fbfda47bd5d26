// The completion popup of an object box's text editor. While the text is edited it offers, in a
// temporary desktop window under the editor, class names in three sections (names that begin with
// the typed word, names that contain it, names found through descriptions and tags), then the
// class's arguments once a blank follows the name and its attributes once an "@" word is typed.
// Picking a row writes the completion into the editor; while names are completed the best match
// is filled in ahead of the caret and selected. A pane under the list shows the picked item's
// description as markup text. The completions come from the owner object through messages by
// name ("tokenmode", "autocompletion_query", "getnametextandicon", "getdescription",
// "replacenametext", "getargumentinfo", "getattributeinfo"). Main thread.
// Decisions: docs/auto-completion.md.
#ifndef NOX_JPATCHERLIB_UI_AUTOCOMPLETION_COMPONENT_H
#define NOX_JPATCHERLIB_UI_AUTOCOMPLETION_COMPONENT_H

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/HierarchicalListBox.h"
#include "jpatcherlib/components/HierarchicalListBoxModel.h"

class AutoCompletionContentComp;

// One name query's result: parallel arrays of names and kinds (the owner's kind of each result,
// such as its role), both from the kernel allocator and owned by the component once received.
struct _ACQuery {
    t_symbol **names = nullptr;
    t_symbol **kinds = nullptr;
    long count = 0;
};

// One argument of a class, as the owner's "getargumentinfo" fills it (texts may be null and stay
// the owner's; the array is the component's).
typedef struct _ac_argument_info {
    t_symbol *name;
    const char *fullname;
    const char *type;
    const char *digest;
    const char *description;
    long optional;
} t_ac_argument_info;

// One attribute of a class, as the owner's "getattributeinfo" fills it; `marked` is the
// component's own (the attribute matches the typed "@" word).
typedef struct _ac_attribute_info {
    t_symbol *name;
    const char *type;
    const char *description;
    const char *digest;
    long marked;
    long size; // number of values
} t_ac_attribute_info;

// The text analysis of argument and attribute completion, free of any component.
namespace autocompletion_text {
// Blanks end words: space, tab, line breaks.
bool is_blank(juce::juce_wchar c);
// The text up to its first blank.
juce::String first_word(const juce::String &text);
// The text after its last "@", cut at its first blank; empty without an "@".
juce::String attribute_prefix(const juce::String &text);
// Whether the name begins with the prefix, letters compared without case.
bool begins_with_ignoring_case(const char *name, const juce::String &prefix);
// The attribute replacement: the text up to its last "@", then `given`, then what followed the
// "@" word (from its first blank on); the caret after `given`, or at the end without an "@".
struct Replacement {
    juce::String text;
    int caret = 0;
};
Replacement replace_attribute_word(const juce::String &text, const juce::String &given);
// The byte offset in the UTF-8 form of `text` of the character index (clamped to the text).
size_t utf8_offset_of_index(const juce::String &text, int index);
// The number of characters in the first `bytes` bytes of a UTF-8 text of `length` bytes, the
// bytes read as textFromOutside reads them (clamped to the text).
int index_of_utf8_offset(const char *utf8, size_t length, long bytes);
} // namespace autocompletion_text

class AutoCompletionComponent : public juce::ResizableWindow,
                                public HierarchicalListBoxModel,
                                public juce::TextEditor::Listener,
                                public juce::ComponentMovementWatcher {
public:
    AutoCompletionComponent(juce::TextEditor &editor, t_object *owner);
    ~AutoCompletionComponent() override;

    // ---- used by the text field -------------------------------------------------------------------
    // Computes the completions for the editor's text; with autofill the best name is filled in.
    void tryToComplete(bool autofill);
    void notifyKeyPressed(const juce::KeyPress &key);
    void notifyMouseDown() { tryToComplete(false); }
    // Places the window again when the editor's height changed (the text wrapped).
    void notifyTextChanged();
    // Accepts a filled-in remainder (the caret goes past it); false, so the space is still typed.
    bool handleSpaceBar();
    bool listBoxVisible() const { return listBox != nullptr; }
    void removeListBox();

    // ---- completing ---------------------------------------------------------------------------------
    // In name mode the name replacement (with selection), else the attribute replacement.
    void autocomplete(const juce::String &text);
    // The owner's name replacement; the caret position before the change, or -1 when the text did
    // not change.
    int nameAutocomplete(t_symbol *name, bool select);
    void argumentsAttributesAutocomplete(const juce::String &text);
    void autofill(int mode, const juce::String &text);

    // ---- the list box's model ---------------------------------------------------------------------
    int getNumSections() override;
    void *getSectionAtIndex(int index) override;
    bool isSectionOpen(void *section) override;
    void sectionSetOpen(void *section, bool open) override;
    bool isSectionHeaderVisible(void *) override { return true; }
    bool getSectionHeaderShowItemCount(void *) override { return mode == 0; }
    int getSectionDefaultShowingItemCount(void *) override { return mode == 0 ? 5 : 0; }
    bool sectionShowsAll(void *section) override;
    void sectionSetShowsAll(void *section, bool showsAll) override;
    int getNumRowsForSection(void *section) override;
    juce::String getSectionHeaderName(void *section) override;
    void getSectionItem(void *section, int row, juce::Image &icon, juce::String &name, juce::String &text) override;
    bool getSelectionIsCircular() override { return true; }
    bool getTopIsSelectable() override { return mode == 0; }
    int getRowHeight() override { return kRowHeight; }
    bool otherKeyPressed(const juce::KeyPress &, int) override { return false; }
    void topWasSelected() override;
    void sectionItemClicked(void *section, int row, const juce::MouseEvent &e) override;
    void sectionItemDoubleClicked(void *section, int row, const juce::MouseEvent &e) override;
    // The same, without a mouse event (a click and the selected row's completion).
    void clickRow(void *section, int row);
    void doubleClickRow(void *section, int row);

    // The name-mode answers under their own names (the model answers them in name mode).
    int nameGetNumSections() { return 3; }
    void *nameGetSectionAtIndex(int index);
    bool nameIsSectionOpen(void *section);
    void nameSectionSetOpen(void *section, bool open);
    bool nameSectionShowsAll(void *section);
    void nameSectionSetShowsAll(void *section, bool showsAll);
    void initACQuery(_ACQuery &q);
    void nameClearState() {}
    void track() {}
    // The query of a name section, or null.
    _ACQuery *sectionToQuery(void *section);

    // The argument and attribute answers under their own names.
    int argumentsAttributesGetNumSections() { return 2; }
    void *argumentsAttributesGetSectionAtIndex(int index);
    bool argumentsAttributesIsSectionOpen(void *section);
    void argumentsAttributesSetOpen(void *section, bool open);
    bool argumentsAttributesSectionShowsAll(void *) { return true; }
    void argumentsAttributesSectionSetShowsAll(void *, bool) {}
    int argumentsAttributesNumRowsForSection(void *section);
    void argumentsAttributesSectionItemClicked(void *section, int row);
    void argumentsAttributesSectionItemDoubleClicked(void *, int) {}
    void argumentsAttributesClearState();
    void argumentsAndAttributesInitialize();
    t_ac_attribute_info *getNthMarkedAttribute(long n);

    // ---- the window ---------------------------------------------------------------------------------
    void paint(juce::Graphics &g) override;
    void resized() override;
    juce::BorderSize<int> getBorderThickness() override { return {0, 0, kResizerStrip, 0}; }
    int getDesktopWindowStyleFlags() const override;
    void mouseMove(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    void mouseDrag(const juce::MouseEvent &) override {}

    // ---- the editor and its movement ----------------------------------------------------------------
    void textEditorTextChanged(juce::TextEditor &) override;
    void textEditorReturnKeyPressed(juce::TextEditor &) override { removeListBox(); }
    void textEditorEscapeKeyPressed(juce::TextEditor &) override { removeListBox(); }
    // The notice comes after the loss: a focus that has come back by then closes nothing.
    void textEditorFocusLost(juce::TextEditor &) override
    {
        if (!editor || !editor->hasKeyboardFocus(false))
            removeListBox();
    }
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    void componentMovedOrResized(bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}

    // ---- state (tests) -------------------------------------------------------------------------------
    HierarchicalListBox *getListBox() const { return listBox; }
    AutoCompletionContentComp *getContent() const { return content.get(); }
    int getMode() const { return mode; }
    const juce::String &getTopText() const { return topText; }
    bool isInline() const { return inlineFill; }
    bool hasInfo() const { return infoAvailable; }
    const std::string &getInfoName() const { return infoName; }
    long getMarkedCount() const { return markedCount; }
    int getMouseRow() const { return mouseRow; }
    const juce::String &getDescriptionShown() const { return descriptionShown; }
    // The three name sections' symbols, in order.
    static t_symbol *nameSection(int index);
    static t_symbol *argumentsSection();
    static t_symbol *attributesSection();

    // Left off the desktop: the popup is made and filled but never put on screen (the model tests
    // without a display, the fuzz target and the benchmark).
    static bool offDesktop;

    // Shared by every popup for the run.
    static char textCompletionOpen, nameMatchOpen, descriptionsTagsOpen, argumentsOpen, attributesOpen;
    static char textCompletionShowsAll, nameMatchShowsAll, descriptionsTagsShowsAll;
    static int windowHSize, windowVSize;

    static constexpr int kRowHeight = 20;
    static constexpr int kResizerStrip = 20;
    static constexpr int kWidth = 350;

private:
    struct TopLevelWatcher : juce::ComponentListener {
        explicit TopLevelWatcher(AutoCompletionComponent &o) : owner(o) {}
        void componentMovedOrResized(juce::Component &, bool wasMoved, bool) override
        {
            if (wasMoved)
                owner.removeListBox();
        }
        void componentBeingDeleted(juce::Component &c) override;
        AutoCompletionComponent &owner;
    };

    void nameCompletion(const juce::String &text);
    void argumentCompletion(const juce::String &text, int previousMode);
    void attributeCompletion(const juce::String &text, int previousMode);
    // Both: the class's information, the attributes marked by the prefix, the list shown when
    // there is information; a mode entered opens its section and closes the other.
    void classCompletion(const juce::String &text, const juce::String &prefix, int newMode, int previousMode);
    void markAttributes();
    void getNameInfo(const juce::String &name);
    void updateListBox(const juce::String &text, bool show);
    void showListBox();
    void adjustWindowPosition();
    void completeWithSelectedRow();
    void setDescription(const juce::String &text);
    void clearSelectionAndDescription();
    void setEditorText(const juce::String &text);
    void freeQuery(_ACQuery &q);
    void watchTopLevel();

    juce::Component::SafePointer<juce::TextEditor> editor;
    t_object *owner;
    HierarchicalListBox *listBox = nullptr; // owned by the content
    std::unique_ptr<AutoCompletionContentComp> content;
    // The content of the last popup closed, kept for the next one: making the list and its pane
    // again for every word cost more than the rest of the word's first key.
    std::unique_ptr<AutoCompletionContentComp> spareContent;
    juce::String topText;
    int mode = 0;
    _ACQuery textCompletion, nameMatches, descriptionsTags;
    // Arguments and attributes.
    bool infoAvailable = false;
    std::string infoName;
    t_ac_attribute_info *attributes = nullptr;
    long attributeCount = 0;
    t_ac_argument_info *arguments = nullptr;
    long argumentCount = 0;
    long markedCount = 0;
    juce::String attributePrefix;
    bool programmatic = false;
    bool inlineFill = false;
    bool deleting = false;
    bool sizing = false; // the component sizes the window itself: not the user's size
    int givenWidth = 0, givenHeight = 0; // the content size the component gave last
    int editorHeight = 0;
    int mouseRow = -1;
    juce::String descriptionShown;
    TopLevelWatcher topLevelWatcher{*this};
    juce::Component::SafePointer<juce::Component> watchedTopLevel;

    JUCE_DECLARE_NON_COPYABLE(AutoCompletionComponent)
};

// The popup's content: the list above, the description pane (a markup component) below.
class AutoCompletionContentComp : public juce::Component {
public:
    AutoCompletionContentComp(HierarchicalListBox *listBox, AutoCompletionComponent *popup);
    ~AutoCompletionContentComp() override;

    void paint(juce::Graphics &g) override;
    void resized() override;
    // Shows the markup text in the pane ("o" elements link to "object %s").
    void setDescriptionText(const juce::String &text);

    HierarchicalListBox *getListBox() const { return listBox.get(); }
    class MarkupComponent *getMarkup() const { return markup.get(); }
    // Made ready for another popup: no row selected and an empty pane, as when made.
    void prepareForReuse();

    static constexpr int kPaneHeight = 65;

private:
    std::unique_ptr<HierarchicalListBox> listBox;
    AutoCompletionComponent *popup;
    std::unique_ptr<class MarkupComponent> markup;
    struct _hashtab *elements = nullptr;
    bool described = false; // the pane was given a text

    void makeMarkup();
};

// The owner of every description pane's links: "action" with "object <class name>" asks for the
// reference page of the class. The class is made, with its one instance, on first use.
t_object *autocompletion_actant(void);

#endif
