// The syntax-colouring tokenisers of the code editors: JavaScript, Lua and the code box's
// expression language. Each cuts the text into typed tokens for the toolkit's code editor and
// colours each type from the one shared table (syntax_getcolor). Beside its fixed keywords each
// language has two process-wide lists of function names, filled at run time through
// syntax_addtoken (syntaxcolors.h) and never cleared; a name found there is coloured as a function.
// Main thread only: the lists are not locked.
//
// Our LuaCodeTokeniser is not the toolkit's class of that name (its rules differ), so it stays
// outside the toolkit's namespace.
#ifndef NOX_JPATCHERLIB_COMPONENTS_CODETOKENISERS_H
#define NOX_JPATCHERLIB_COMPONENTS_CODETOKENISERS_H

#include <juce_gui_extra/juce_gui_extra.h>

#include "jpatcherlib/components/syntaxcolors.h"

// The token types shared by the three languages (type 12 exists in the expression language only).
enum CodeTokenType {
    codeTokenError = 0,
    codeTokenComment,
    codeTokenKeyword,
    codeTokenIdentifier,
    codeTokenInteger,
    codeTokenFloat,
    codeTokenString,
    codeTokenOperator,
    codeTokenBracket,
    codeTokenPunctuation,
    codeTokenCoreFunction,
    codeTokenUserFunction,
    codeTokenNamedConstant
};

// A letter of names and numbers' suffixes: an ASCII letter, or any character past U+007F that is
// not white space, so that names in any script read as one word whatever the process's locale.
inline bool codeIsLetter(juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
           || (c > 0x7F && !juce::CharacterFunctions::isWhitespace(c));
}
inline bool codeIsDigit(juce::juce_wchar c) { return c >= '0' && c <= '9'; }
inline bool codeIsLetterOrDigit(juce::juce_wchar c) { return codeIsDigit(c) || codeIsLetter(c); }

namespace JSTokeniser {
extern juce::StringArray coreFunctions;      // type 10
extern juce::StringArray noxObjectFunctions; // type 11
} // namespace JSTokeniser

namespace ExprTokeniser {
extern juce::StringArray coreFunctions; // type 10
extern juce::StringArray userFunctions; // type 11
} // namespace ExprTokeniser

namespace LuaTokeniser {
extern juce::StringArray coreFunctions; // type 10
extern juce::StringArray userFunctions; // type 11
} // namespace LuaTokeniser

class JSCodeTokeniser : public juce::CodeTokeniser {
public:
    JSCodeTokeniser() = default;
    ~JSCodeTokeniser() override = default;
    int readNextToken(juce::CodeDocument::Iterator &) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
    // "Error" … "Nox JS Object Function": 12 names in type order.
    juce::StringArray getTokenTypes();
    juce::Colour getDefaultColour(int tokenType);

    // Flag 0: coreFunctions, else noxObjectFunctions; a name already there is not added again.
    static void addFunctionName(const juce::String &name, long flag);
    static bool isReservedKeyword(const juce::String &word);
};

class ExprCodeTokeniser : public juce::CodeTokeniser {
public:
    ExprCodeTokeniser() = default;
    ~ExprCodeTokeniser() override = default;
    int readNextToken(juce::CodeDocument::Iterator &) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
    // 13 names: the expression language also has "Expr Named Constant".
    juce::StringArray getTokenTypes();
    juce::Colour getDefaultColour(int tokenType);

    static void addFunctionName(const juce::String &name, long flag);
    static bool isReservedKeyword(const juce::String &word);
};

class LuaCodeTokeniser : public juce::CodeTokeniser {
public:
    LuaCodeTokeniser() = default;
    ~LuaCodeTokeniser() override = default;
    int readNextToken(juce::CodeDocument::Iterator &) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
    juce::StringArray getTokenTypes();
    juce::Colour getDefaultColour(int tokenType);

    static void addFunctionName(const juce::String &name, long flag);
    static bool isReservedKeyword(const juce::String &word);
};

#endif
