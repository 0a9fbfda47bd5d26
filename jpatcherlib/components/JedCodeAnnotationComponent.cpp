// The gutter, the annotations and the component that lays them out beside the code editor.
#include "jpatcherlib/components/JedCodeAnnotationComponent.h"

#include <climits>
#include <vector>

#include "core/kernel/dictionary.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/audiohost/outside_text.h"

juce::String convertTabs(const juce::String &text, int tabSize)
{
    // A tab size of zero or less becomes 1, which avoids a modulo by zero; each tab then turns
    // into a single space.
    if (tabSize <= 0)
        tabSize = 1;
    std::vector<juce::juce_wchar> out;
    // The extra slot is for the terminating zero; tabs that widen the text simply grow the vector
    // past this reserve.
    out.reserve((size_t)text.length() + 1);
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const juce::juce_wchar c = p.getAndAdvance();
        if (c != '\t') {
            out.push_back(c);
            continue;
        }
        // The count runs from 1 to tabSize, so a tab already on a stop takes a full tabSize of
        // spaces. For example, with tabSize 4, "ab\tc" gives 4 - 2 % 4 = 2 spaces, making "ab  c".
        // With "abcd\t" it gives 4 spaces.
        for (int spaces = tabSize - (int)(out.size() % (size_t)tabSize); spaces > 0; spaces--)
            out.push_back(' ');
    }
    // The zero ends the UTF-32 text that the String is built from.
    out.push_back(0);
    return juce::String(juce::CharPointer_UTF32(out.data()));
}

// ---- the gutter ----

JedLineNumberComponent::JedLineNumberComponent(JedCodeEditorComponent &e) : editor(e) { editor.addListener(this); }

JedLineNumberComponent::~JedLineNumberComponent() { editor.removeListener(this); }

int JedLineNumberComponent::determineWidth()
{
    const int last = editor.getFirstLineOnScreen() + editor.getNumLinesOnScreen() + 2;
    digits = juce::jmax(4, juce::String(last).length());
    return juce::roundToInt(digits * editor.getCharWidth() + 8.f);
}

void JedLineNumberComponent::paint(juce::Graphics &g)
{
    g.fillAll(juce::Colour(241, 241, 241));
    g.setColour(juce::Colour(83, 83, 83));
    g.drawLine((float)getWidth(), 0.f, (float)getWidth(), (float)getHeight());
    const juce::Font font = editor.getFont();
    g.setFont(font);
    g.setColour(juce::Colour(130, 130, 130));
    const int first = editor.getFirstLineOnScreen() + 1;
    const int last = juce::jmax(1, juce::jmin(editor.getFirstLineOnScreen() + editor.getNumLinesOnScreen() + 1,
                                              editor.getDocument().getNumLines()));
    const float charWidth = editor.getCharWidth();
    // Rows start at y = 0 and step one editor line height, so the numbers line up with the
    // editor's rows.
    int baseline = (int)font.getAscent();
    for (int n = first; n <= last; n++, baseline += editor.getLineHeight()) {
        const juce::String number(n);
        // Right-aligns each number in the digits column. For example, with digits 4, "12" starts
        // at 2 * charWidth + 4.
        g.drawSingleLineText(number, juce::roundToInt((digits - number.length()) * charWidth + 4.f), baseline);
    }
}

// ---- an annotation ----

JedCodeAnnotationButtonComponent::JedCodeAnnotationButtonComponent(JedCodeAnnotation &a) : annotation(a)
{
    // Keeps the marker above the editor and the gutter, which are its siblings in the owner.
    setAlwaysOnTop(true);
    setMouseClickGrabsKeyboardFocus(false); // the code keeps the keyboard
}

void JedCodeAnnotationButtonComponent::paint(juce::Graphics &g)
{
    g.setColour(juce::Colour(255, 35, 35));
    g.fillEllipse(getLocalBounds().toFloat().reduced(1.f));
    const juce::Font font = annotation.getOwner().getEditor().getFont();
    g.setFont(font);
    g.setColour(juce::Colour(224, 255, 255));
    const int x = juce::roundToInt(getWidth() * 0.5f - font.getStringWidthFloat("!") * 0.5f);
    g.drawSingleLineText("!", x, (int)(font.getAscent() + 1.f));
}

void JedCodeAnnotationButtonComponent::mouseUp(const juce::MouseEvent &e)
{
    // Mouse-up events that come from other components are ignored.
    if (e.eventComponent != this)
        return;
    // Toggling only changes what the band paints; the band stays visible, and its hitTest lets
    // clicks through either way.
    expanded = !expanded;
    annotation.getBand().repaint();
}

JedCodeAnnotationLineComponent::JedCodeAnnotationLineComponent(JedCodeAnnotation &a) : annotation(a)
{
    setAlwaysOnTop(true);
}

void JedCodeAnnotationLineComponent::paint(juce::Graphics &g)
{
    // While the marker is collapsed, the band paints nothing.
    if (!annotation.getMarker().isExpanded())
        return;
    JedCodeEditorComponent &editor = annotation.getOwner().getEditor();
    // Annotation lines are 1-based and document lines are 0-based. Tabs are expanded so that
    // length counts screen columns.
    const juce::String code = convertTabs(editor.getDocument().getLine(annotation.getLine() - 1), editor.getTabSize());
    const int length = code.length(); // its line break counted, a character's room of margin
    // For example, "x = 1;\n" has length 7, so the message area starts 9 character widths in (plus
    // 4 px). It is right-justified in one row and may shrink to 85% width, keeping it clear of the
    // code text.
    const int x0 = juce::roundToInt((length + 2) * editor.getCharWidth());
    g.setFont(editor.getFont());
    g.setColour(juce::Colour(30, 30, 30));
    g.drawFittedText(annotation.hasDescription() ? annotation.getDescription() : annotation.getMessage(), x0 + 4, 0,
                     getWidth() - x0 - 4, getHeight(), juce::Justification::right, 1, 0.85f);
    // This translucent gradient runs from light at the top to dark at the bottom, with a sharp
    // step between 48% and 52% of the height.
    juce::ColourGradient gradient(juce::Colour((juce::uint8)255, (juce::uint8)255, (juce::uint8)255, (juce::uint8)204), 0.f, 0.f,
                                  juce::Colour((juce::uint8)46, (juce::uint8)46, (juce::uint8)46, (juce::uint8)25), 0.f, (float)getHeight(), false);
    gradient.addColour(0.48, juce::Colour((juce::uint8)193, (juce::uint8)193, (juce::uint8)193, (juce::uint8)38));
    gradient.addColour(0.52, juce::Colour((juce::uint8)46, (juce::uint8)46, (juce::uint8)46, (juce::uint8)25));
    g.setGradientFill(gradient);
    g.fillAll();
    // The half-pixel y values place each 1 px edge line on a single pixel row.
    g.setColour(juce::Colour(229, 229, 229));
    g.drawLine(0.f, 0.5f, (float)getWidth(), 0.5f);
    g.setColour(juce::Colour(209, 209, 209));
    g.drawLine(0.f, getHeight() - 0.5f, (float)getWidth(), getHeight() - 0.5f);
}

// The marker and band hold a reference back to this annotation and are owned by it. The owner must
// add them as children before they can show.
JedCodeAnnotation::JedCodeAnnotation(JedCodeAnnotationComponent &o, AnnotationType t, const juce::String &m, int l,
                                     int c)
    : owner(o), marker(std::make_unique<JedCodeAnnotationButtonComponent>(*this)),
      band(std::make_unique<JedCodeAnnotationLineComponent>(*this)), type(t), message(m), line(l), column(c)
{
    // Registering here lets scrolling and font changes reposition the marker and band through
    // updateComponents. The destructor unregisters, so the owner's editor must still exist then.
    owner.getEditor().addListener(this);
}

JedCodeAnnotation::~JedCodeAnnotation() { owner.getEditor().removeListener(this); }

void JedCodeAnnotation::setDescription(const juce::String &text)
{
    description = text;
    withDescription = true;
    // Only the band is repainted; the position is unchanged.
    band->repaint();
}

void JedCodeAnnotation::updateComponents()
{
    const JedCodeEditorComponent &editor = owner.getEditor();
    const int first = editor.getFirstLineOnScreen() + 1;
    const int last = juce::jmin(editor.getFirstLineOnScreen() + editor.getNumLinesOnScreen() + 1,
                                editor.getDocument().getNumLines());
    // Lines off screen, and also lines such as 0 or past the document's end, hide both components.
    if (line < first || line > last) {
        marker->setVisible(false);
        band->setVisible(false);
        return;
    }
    const int h = editor.getLineHeight();
    const int y = (line - first) * h;
    marker->setBounds(4, y, h, h);
    // The band starts at the gutter's right edge, where the owner places the editor, and both use
    // the owner's coordinates.
    band->setBounds(owner.getLineNumbers().getWidth(), y, editor.getWidth(), h);
    marker->setVisible(true);
    band->setVisible(true);
    marker->repaint();
    band->repaint();
}

// ---- the component ----

JedCodeAnnotationComponent::JedCodeAnnotationComponent(juce::CodeDocument &document, juce::CodeTokeniser *tokeniser)
    : editor(std::make_unique<JedCodeEditorComponent>(document, tokeniser)),
      lineNumbers(std::make_unique<JedLineNumberComponent>(*editor))
{
    addAndMakeVisible(*editor);
    addAndMakeVisible(*lineNumbers);
    // This lays out the gutter and editor before the listener is added, so only later font changes
    // trigger a re-layout.
    resized();
    editor->addListener(this);
}

JedCodeAnnotationComponent::~JedCodeAnnotationComponent()
{
    // The annotations are cleared while the editor still exists, because each annotation's
    // destructor unregisters from it.
    editor->removeListener(this);
    clearAnnotations();
}

JedCodeAnnotation *JedCodeAnnotationComponent::addAnnotation(JedCodeAnnotation::AnnotationType type,
                                                             const juce::String &message, int line, int column)
{
    // The OwnedArray owns the annotation. The returned pointer is valid until clearAnnotations or
    // destruction.
    auto *a = annotations.add(new JedCodeAnnotation(*this, type, message, line, column));
    // Added hidden; updateComponents decides visibility from the visible line range.
    addChildComponent(a->getMarker());
    addChildComponent(a->getBand());
    a->updateComponents();
    return a;
}

// Deletes every annotation together with its marker and band; pointers returned earlier become
// invalid.
void JedCodeAnnotationComponent::clearAnnotations() { annotations.clear(); }

void JedCodeAnnotationComponent::updateAnnotations()
{
    for (JedCodeAnnotation *a : annotations)
        a->updateComponents();
}

void JedCodeAnnotationComponent::resized()
{
    // The gutter width depends on the visible line numbers. The annotations are updated last
    // because a wider gutter moves each band's x.
    const int width = lineNumbers->determineWidth();
    lineNumbers->setBounds(0, 0, width, getHeight());
    editor->setBounds(width, 0, getWidth() - width, getHeight());
    updateAnnotations();
}

void JedCodeAnnotationComponent::codeEditorFontChanged(JedCodeEditorComponent &)
{
    // A new font changes the character width and line height, which changes the gutter width and
    // every annotation's row.
    resized();
    repaint();
}

JedCodeAnnotation *annotation_component_add_annotation_to_editor(JedCodeAnnotationComponent *component,
                                                                 t_dictionary *d)
{
    // A null component or dictionary adds nothing and returns null.
    if (!component || !d)
        return nullptr;
    // These starting values serve as the defaults for keys the dictionary lacks.
    t_symbol *type = gensym("");
    t_atom_long line = 1, column = -1;
    const char *message = nullptr, *description = nullptr;
    dictionary_getsym(d, gensym("type"), &type);
    dictionary_getlong(d, gensym("line"), &line);
    dictionary_getlong(d, gensym("col"), &column);
    dictionary_getstring(d, gensym("msg"), &message);
    dictionary_getstring(d, gensym("description"), &description);
    // Only the symbol "warning" makes a warning; any other type, including none, makes an error.
    const auto kind = type == gensym("warning") ? JedCodeAnnotation::warning : JedCodeAnnotation::error;
    JedCodeAnnotation *a = component->addAnnotation(kind, outside_text(message),
                                                    (int)juce::jlimit<t_atom_long>(INT_MIN, INT_MAX, line),
                                                    (int)juce::jlimit<t_atom_long>(INT_MIN, INT_MAX, column));
    // An empty description is ignored, so the band keeps showing the message.
    if (description && *description) {
        a->setDescription(outside_text(description));
        a->updateComponents();
    }
    return a;
}
