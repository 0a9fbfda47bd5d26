// One code document with its editing components: the document and its undo history, the
// tokeniser its owner's "syntax" attribute picks, and the annotation component (gutter, code
// editor, annotations). Tells the owner whether the document differs from its save point through
// the owner's "dirty" attribute. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_JEDTEXTEDITOR_H
#define NOX_JPATCHERLIB_COMPONENTS_JEDTEXTEDITOR_H

#include <memory>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/JedCodeAnnotationComponent.h"

class JedTextEditor : public juce::CodeDocument::Listener {
public:
    // The owner (a `jed` or `codebox`, or null) gives the syntax and hears "dirty".
    explicit JedTextEditor(t_object *owner);
    ~JedTextEditor() override;

    // From the object's "syntax": ".cpp" the toolkit's C++ tokeniser, ".js", ".luxexpr" and
    // ".lua" ours, anything else (or no object) none: plain text.
    static std::unique_ptr<juce::CodeTokeniser> createTokeniserFromType(t_object *object);

    // Replaces the whole text; the undo history is cleared, the text is the new save point, the
    // owner is not dirty and the caret is at the start. The flag is not used.
    void setText(const juce::String &text, bool unused = false);
    void setCaretPosition(int index);
    // Every CR LF pair and every other CR becomes one LF, then setText with the result.
    void normalize();
    // The text (or the document's whole text) with CR LF and lone CR as LF.
    static juce::String normalizedText(const juce::String &text);
    static juce::String normalizedText(const juce::CodeDocument &doc);

    void codeDocumentTextInserted(const juce::String &, int) override { codeDocumentChanged(); }
    void codeDocumentTextDeleted(int, int) override { codeDocumentChanged(); }
    // The document's line count changed (the toolkit's listener has no such notice: the count is
    // compared after every change). Refreshes the gutter and the annotations.
    virtual void codeDocumentLineCountChanged();

    t_object *getOwner() const { return owner; }
    juce::CodeDocument &getDocument() { return document; }
    juce::CodeTokeniser *getTokeniser() const { return tokeniser.get(); }
    JedCodeAnnotationComponent &getAnnotationComponent() const { return *annotationComponent; }
    JedCodeEditorComponent &getCodeEditor() const { return annotationComponent->getEditor(); }

private:
    void codeDocumentChanged();

    t_object *owner;
    // In this order: the annotation component (and the code editor inside) goes first, then the
    // tokeniser, then the document they both use.
    juce::CodeDocument document;
    std::unique_ptr<juce::CodeTokeniser> tokeniser;
    std::unique_ptr<JedCodeAnnotationComponent> annotationComponent;
    int lineCount = 1;

    JUCE_DECLARE_NON_COPYABLE(JedTextEditor)
};

#endif
