// The code document, its tokeniser and its dirty state.
#include "jpatcherlib/components/JedTextEditor.h"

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

void JedTextEditor::setText(const juce::String &text, bool)
{
    document.replaceAllContent(text);
    document.clearUndoHistory();
    document.setSavePoint();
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
    // CR and LF are single bytes in UTF-8 and never part of another character's bytes.
    const char *in = text.toRawUTF8();
    std::string out;
    out.reserve(text.getNumBytesAsUTF8());
    for (const char *p = in; *p; p++) {
        if (*p != '\r') {
            out += *p;
            continue;
        }
        out += '\n';
        if (p[1] == '\n')
            p++;
    }
    return juce::String::fromUTF8(out.data(), (int)out.size());
}

void JedTextEditor::normalize() { setText(normalizedText(document.getAllContent())); }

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
