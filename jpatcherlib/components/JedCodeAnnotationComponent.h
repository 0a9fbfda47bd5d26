// The middle of a code editor: the line-number gutter at the left, the code editor at the right,
// and the annotations (errors and warnings) laid over the code, each a round marker in the gutter
// and a message band over its line. Annotations follow the editor's scrolling and font.
// Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_JEDCODEANNOTATIONCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_JEDCODEANNOTATIONCOMPONENT_H

#include <memory>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/JedCodeEditorComponent.h"

struct _dictionary;
class JedCodeAnnotation;
class JedCodeAnnotationComponent;

// The text with each tab replaced by the spaces up to the next tab stop (tabSize columns apart).
juce::String convertTabs(const juce::String &text, int tabSize);

// The gutter: line numbers in the editor's font, as many digits as the last visible number needs
// (at least 4).
class JedLineNumberComponent : public juce::Component, public JedCodeEditorComponent::Listener {
public:
    explicit JedLineNumberComponent(JedCodeEditorComponent &editor);
    ~JedLineNumberComponent() override;

    // Works out the digits for the lines now visible and answers the gutter's width.
    int determineWidth();
    int getDigits() const { return digits; }

    void paint(juce::Graphics &) override;
    void codeEditorFirstLineChanged(JedCodeEditorComponent &) override { repaint(); }
    void codeEditorFontChanged(JedCodeEditorComponent &) override { repaint(); }

private:
    JedCodeEditorComponent &editor;
    int digits = 4;
};

// The round marker of an annotation in the gutter; a click shows or hides the message band.
class JedCodeAnnotationButtonComponent : public juce::Component {
public:
    explicit JedCodeAnnotationButtonComponent(JedCodeAnnotation &annotation);
    void paint(juce::Graphics &) override;
    void mouseUp(const juce::MouseEvent &) override;
    bool isExpanded() const { return expanded; }

private:
    JedCodeAnnotation &annotation;
    bool expanded = true;
};

// The message band over an annotation's line. Clicks pass through to the code beneath.
class JedCodeAnnotationLineComponent : public juce::Component {
public:
    explicit JedCodeAnnotationLineComponent(JedCodeAnnotation &annotation);
    bool hitTest(int, int) override { return false; }
    void paint(juce::Graphics &) override;

private:
    JedCodeAnnotation &annotation;
};

// One error or warning on a line of the document.
class JedCodeAnnotation : public JedCodeEditorComponent::Listener {
public:
    enum AnnotationType { error = 0, warning = 1 };

    JedCodeAnnotation(JedCodeAnnotationComponent &owner, AnnotationType type, const juce::String &message, int line,
                      int column);
    ~JedCodeAnnotation() override;

    // Shows the marker and band where the line is visible, hides them elsewhere.
    void updateComponents();
    // The band shows the description instead of the message.
    void setDescription(const juce::String &text);

    void codeEditorFirstLineChanged(JedCodeEditorComponent &) override { updateComponents(); }
    void codeEditorFontChanged(JedCodeEditorComponent &) override { updateComponents(); }

    JedCodeAnnotationComponent &getOwner() const { return owner; }
    JedCodeAnnotationButtonComponent &getMarker() const { return *marker; }
    JedCodeAnnotationLineComponent &getBand() const { return *band; }
    AnnotationType getType() const { return type; }
    const juce::String &getMessage() const { return message; }
    const juce::String &getDescription() const { return description; }
    bool hasDescription() const { return withDescription; }
    int getLine() const { return line; }
    int getColumn() const { return column; }

private:
    JedCodeAnnotationComponent &owner;
    std::unique_ptr<JedCodeAnnotationButtonComponent> marker;
    std::unique_ptr<JedCodeAnnotationLineComponent> band;
    AnnotationType type;
    juce::String message, description;
    bool withDescription = false;
    int line, column;
};

class JedCodeAnnotationComponent : public juce::Component, private JedCodeEditorComponent::Listener {
public:
    JedCodeAnnotationComponent(juce::CodeDocument &document, juce::CodeTokeniser *tokeniser);
    ~JedCodeAnnotationComponent() override;

    JedCodeAnnotation *addAnnotation(JedCodeAnnotation::AnnotationType type, const juce::String &message, int line,
                                     int column);
    void clearAnnotations();
    void updateAnnotations();
    int getNumAnnotations() const { return annotations.size(); }
    JedCodeAnnotation *getAnnotation(int i) const { return annotations[i]; }

    JedCodeEditorComponent &getEditor() const { return *editor; }
    JedLineNumberComponent &getLineNumbers() const { return *lineNumbers; }

    void resized() override;

private:
    void codeEditorFirstLineChanged(JedCodeEditorComponent &) override {}
    void codeEditorFontChanged(JedCodeEditorComponent &) override;

    // Declared in this order so that the annotations go first, then the gutter, then the editor.
    std::unique_ptr<JedCodeEditorComponent> editor;
    std::unique_ptr<JedLineNumberComponent> lineNumbers;
    juce::OwnedArray<JedCodeAnnotation> annotations;

    JUCE_DECLARE_NON_COPYABLE(JedCodeAnnotationComponent)
};

// Adds the annotation a dictionary describes: "type" ("warning" makes a warning, anything else an
// error), "line" (default 1), "col" (default -1), "msg" and "description" (default none).
JedCodeAnnotation *annotation_component_add_annotation_to_editor(JedCodeAnnotationComponent *component,
                                                                 struct _dictionary *d);

#endif
