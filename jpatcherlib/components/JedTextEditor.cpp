// The code document, its tokeniser and its dirty state.
#include "jpatcherlib/components/JedTextEditor.h"

#include <cstring>
#include <string>

#include "core/kernel/attr_typed.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/CodeTokenisers.h"

std::unique_ptr<juce::CodeTokeniser> JedTextEditor::createTokeniserFromType(t_object *object)
{
    t_symbol *syntax = object ? object_attr_getsym(object, gensym("syntax")) : nullptr;
    if (!syntax)
        return nullptr;
    if (syntax == gensym(".cpp"))
        return std::make_unique<juce::CPlusPlusCodeTokeniser>();
    if (syntax == gensym(".js"))
        return std::make_unique<JSCodeTokeniser>();
    if (syntax == gensym(".luxexpr"))
        return std::make_unique<ExprCodeTokeniser>();
    if (syntax == gensym(".lua"))
        return std::make_unique<LuaCodeTokeniser>();
    return nullptr;
}

JedTextEditor::JedTextEditor(t_object *o)
    : owner(o), tokeniser(createTokeniserFromType(o)),
      annotationComponent(std::make_unique<JedCodeAnnotationComponent>(document, tokeniser.get()))
{
    // Lines end in a line feed, as normalize leaves them.
    document.setNewLineCharacters("\n");
    annotationComponent->getEditor().setOwner(owner);
    lineCount = document.getNumLines();
    document.addListener(this);
}

JedTextEditor::~JedTextEditor()
{
    document.removeListener(this);
    annotationComponent.reset();
    tokeniser.reset();
}

namespace {

// A stream of one string's UTF-8 bytes whose whole content, read from the start, is that string
// itself: the document's loadFromStream reads its new text with readEntireStreamAsString, which
// the plain memory stream answers with two copies and a check of every character.
class WholeStringInputStream final : public juce::MemoryInputStream {
public:
    explicit WholeStringInputStream(const juce::String &s)
        : juce::MemoryInputStream(s.toRawUTF8(), std::strlen(s.toRawUTF8()), false), text(s)
    {
    }
    juce::String readEntireStreamAsString() override
    {
        if (getPosition() != 0)
            return juce::MemoryInputStream::readEntireStreamAsString();
        setPosition(getTotalLength());
        return text;
    }

private:
    const juce::String text;
};

// Appends `n` bytes of UTF-8 to `out` with every CR LF pair and every other CR as one LF. CR and
// LF are single bytes in UTF-8 and never part of another character's bytes. `afterCR` carries a
// CR that ended the previous piece, whose LF may start this one.
void appendNormalized(std::string &out, const char *in, size_t n, bool &afterCR)
{
    const char *end = in + n;
    if (afterCR && in < end && *in == '\n')
        in++;
    afterCR = false;
    while (in < end) {
        const auto *cr = static_cast<const char *>(std::memchr(in, '\r', static_cast<size_t>(end - in)));
        if (!cr) {
            out.append(in, end);
            return;
        }
        out.append(in, cr);
        out += '\n';
        in = cr + 1;
        if (in == end)
            afterCR = true;
        else if (*in == '\n')
            in++;
    }
}

} // namespace

void JedTextEditor::setText(const juce::String &text, bool)
{
    // The document's stream loader removes the old text and inserts the new one without undo
    // records (which would keep a copy of both), then sets the save point and clears the undo
    // history: what a replacement followed by clearing the history leaves, with the same change
    // notices, at a fraction of the cost for a large text.
    WholeStringInputStream in(text);
    document.loadFromStream(in);
    if (owner)
        object_attr_setlong(owner, gensym("dirty"), 0);
    setCaretPosition(0);
}

void JedTextEditor::setCaretPosition(int index)
{
    getCodeEditor().moveCaretTo(juce::CodeDocument::Position(document, index), false);
}

juce::String JedTextEditor::normalizedText(const juce::String &text)
{
    const char *utf8 = text.toRawUTF8();
    const size_t n = std::strlen(utf8);
    std::string out;
    out.reserve(n);
    bool afterCR = false;
    appendNormalized(out, utf8, n, afterCR);
    return juce::String::fromUTF8(out.data(), static_cast<int>(out.size()));
}

juce::String JedTextEditor::normalizedText(const juce::CodeDocument &doc)
{
    // Read line by line (each line holds its own line break): the document's whole text as one
    // string would be a copy of every line, decoded again. The text has at least as many bytes
    // as characters, and normalising only shrinks it.
    std::string out;
    out.reserve(static_cast<size_t>(doc.getNumCharacters()));
    bool afterCR = false;
    for (int i = 0, n = doc.getNumLines(); i < n; i++) {
        const juce::String line = doc.getLine(i);
        const char *utf8 = line.toRawUTF8();
        appendNormalized(out, utf8, std::strlen(utf8), afterCR);
    }
    return juce::String::fromUTF8(out.data(), static_cast<int>(out.size()));
}

void JedTextEditor::normalize() { setText(normalizedText(document)); }

void JedTextEditor::codeDocumentChanged()
{
    if (owner)
        object_attr_setlong(owner, gensym("dirty"), document.hasChangedSinceSavePoint() ? 1 : 0);
    if (const int n = document.getNumLines(); n != lineCount) {
        lineCount = n;
        codeDocumentLineCountChanged();
    }
}

void JedTextEditor::codeDocumentLineCountChanged()
{
    annotationComponent->getLineNumbers().repaint();
    annotationComponent->updateAnnotations();
}
