// The three tokenisers: one number scanner and one identifier reader shared by all, the
// JavaScript/expression dispatch (the two differ only in their keywords and the expression
// language's named constants), the Lua dispatch, the keyword tables and the function-name lists.
#include "jpatcherlib/components/CodeTokenisers.h"

#include <cstring>

#include "core/kernel/symbol.h"
#include "jpatcherlib/audiohost/outside_text.h"

namespace JSTokeniser {
juce::StringArray coreFunctions;
juce::StringArray noxObjectFunctions;
} // namespace JSTokeniser

namespace ExprTokeniser {
juce::StringArray coreFunctions;
juce::StringArray userFunctions;
} // namespace ExprTokeniser

namespace LuaTokeniser {
juce::StringArray coreFunctions;
juce::StringArray userFunctions;
} // namespace LuaTokeniser

namespace {

using Iterator = juce::CodeDocument::Iterator;

constexpr uint32_t kSyntaxColours[13] = {
    0xFFCC0000, 0xFF0C7F3D, 0xFFBE230D, 0xFF000000, 0xFF1B39F5, 0xFF1B39F5, 0xFF9A32D2,
    0xFF000000, 0xFF000000, 0xFF000000, 0xFF00009C, 0xFFF2059F, 0xFF006DFF,
};

// Identifiers longer than this are never looked up (and never coloured as keywords or functions).
constexpr int kMaxLookedUp = 16;

// ---- keyword tables, one group per length; lengths 7 to 16 share the last group ----

// A group ends with a null entry.
struct KeywordTable {
    const char *const *byLength[8]; // index: length 0 … 6, then 7 for 7 to 16
};

constexpr const char *kNone[] = {nullptr};

constexpr const char *kJS2[] = {"if", "do", "or", "in", nullptr};
constexpr const char *kJS3[] = {"for", "int", "new", "try", "xor", "and", "var", "not", nullptr};
constexpr const char *kJS4[] = {"void", "this", "true", "with", "else", "null", "enum", "case", "goto", nullptr};
constexpr const char *kJS5[] = {"while", "bitor", "break", "catch", "class", "compl",
                                "const", "false", "throw", "final", "or_eq", nullptr};
constexpr const char *kJS6[] = {"return", "typeof", "and_eq", "bitand", "delete", "double", "extern", "friend",
                                "inline", "not_eq", "public", "sizeof", "static", "switch", "xor_eq", nullptr};
constexpr const char *kJS7[] = {"continue", "default", "instanceof", "private",
                                "protected", "function", "volatile", nullptr};
constexpr KeywordTable kJSKeywords = {{kNone, kNone, kJS2, kJS3, kJS4, kJS5, kJS6, kJS7}};

constexpr const char *kExpr2[] = {"if", "do", "or", "in", nullptr};
constexpr const char *kExpr3[] = {"for", "xor", "and", "not", "out", "in1", "in2", "in3",
                                  "in4", "in5", "in6", "in7", "in8", "in9", nullptr};
constexpr const char *kExpr4[] = {"else", "out1", "out2", "out3", "out4", "out5", "out6", "out7", "out8", "out9",
                                  "in10", "in11", "in12", "in13", "in14", "in15", "in16", "in17", "in18", "in19",
                                  nullptr};
constexpr const char *kExpr5[] = {"out10", "out11", "out12", "out13", "out14", "out15", "out16",
                                  "out17", "out18", "out19", "while", "break", nullptr};
constexpr const char *kExpr6[] = {"return", nullptr};
constexpr const char *kExpr7[] = {"continue", nullptr};
constexpr KeywordTable kExprKeywords = {{kNone, kNone, kExpr2, kExpr3, kExpr4, kExpr5, kExpr6, kExpr7}};

constexpr const char *kLua2[] = {"if", "do", "or", "in", nullptr};
constexpr const char *kLua3[] = {"for", "and", "not", "end", "nil", nullptr};
constexpr const char *kLua4[] = {"else", "true", "then", nullptr};
constexpr const char *kLua5[] = {"while", "break", "false", "local", "until", nullptr};
constexpr const char *kLua6[] = {"return", "repeat", "elseif", nullptr};
constexpr const char *kLua7[] = {"function", nullptr};
constexpr KeywordTable kLuaKeywords = {{kNone, kNone, kLua2, kLua3, kLua4, kLua5, kLua6, kLua7}};

// The expression language's named constants (looked up for words of 2 to 8 characters; the
// one-letter e and E are handled apart).
constexpr const char *kExprConstants[] = {
    "pi",  "twopi",  "halfpi",  "invpi",  "degtorad", "radtodeg", "e",  "ln2",   "ln10",   "log10e", "log2e", "sqrt2", "sqrt1_2",
    "PI",  "TWOPI",  "HALFPI",  "INVPI",  "DEGTORAD", "RADTODEG", "E",  "LN2",   "LN10",   "LOG10E", "LOG2E", "SQRT2", "SQRT1_2",
    nullptr};

// A word read from the document: its first kMaxLookedUp characters and its whole length.
struct Word {
    juce::juce_wchar text[kMaxLookedUp + 1];
    int length = 0;

    bool equals(const char *s) const
    {
        int i = 0;
        for (; i < length && s[i]; i++)
            if (text[i] != (juce::juce_wchar)(unsigned char)s[i])
                return false;
        return i == length && s[i] == 0;
    }
    bool inList(const char *const *list) const
    {
        for (; *list; list++)
            if (equals(*list))
                return true;
        return false;
    }
    // Compared in place: no string is made for the word (most words are in no list).
    bool equals(const juce::String &s) const
    {
        auto p = s.getCharPointer();
        for (int i = 0; i < length; i++)
            if (p.getAndAdvance() != text[i])
                return false;
        return p.isEmpty();
    }
    bool inList(const juce::StringArray &list) const
    {
        for (const juce::String &s : list)
            if (equals(s))
                return true;
        return false;
    }
};

bool inKeywordTable(const KeywordTable &table, const Word &w)
{
    if (w.length < 2 || w.length > kMaxLookedUp)
        return false;
    return w.inList(table.byLength[w.length >= 7 ? 7 : w.length]);
}

bool inKeywordTable(const KeywordTable &table, const juce::String &word)
{
    Word w;
    w.length = word.length();
    if (w.length < 2 || w.length > kMaxLookedUp)
        return false;
    auto p = word.getCharPointer();
    for (int i = 0; i < w.length; i++)
        w.text[i] = p.getAndAdvance();
    w.text[w.length] = 0;
    return inKeywordTable(table, w);
}

// What the identifier reader needs of a language.
struct Language {
    const KeywordTable &keywords;
    bool namedConstants;
    const juce::StringArray &functions;     // type 10, searched first
    const juce::StringArray &userFunctions; // type 11
};

const Language kJS = {kJSKeywords, false, JSTokeniser::coreFunctions, JSTokeniser::noxObjectFunctions};
const Language kExpr = {kExprKeywords, true, ExprTokeniser::coreFunctions, ExprTokeniser::userFunctions};
const Language kLua = {kLuaKeywords, false, LuaTokeniser::coreFunctions, LuaTokeniser::userFunctions};

// ---- characters ----

bool isDecimal(juce::juce_wchar c) { return codeIsDigit(c); }
bool isOctal(juce::juce_wchar c) { return c >= '0' && c <= '7'; }
bool isHex(juce::juce_wchar c) { return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isIdentifierStart(juce::juce_wchar c) { return c == '@' || c == '_' || codeIsLetter(c); }
bool isIdentifierBody(juce::juce_wchar c) { return c == '@' || c == '_' || codeIsLetterOrDigit(c); }

void skipDecimals(Iterator &it, int &count)
{
    while (isDecimal(it.peekNextChar())) {
        it.skip();
        count++;
    }
}

// ---- numbers ----

// One l, L, u or U is skipped; the literal stands only when no letter or digit follows.
bool suffixStands(Iterator &it)
{
    const juce::juce_wchar c = it.peekNextChar();
    if (c == 'l' || c == 'L' || c == 'u' || c == 'U')
        it.skip();
    return !codeIsLetterOrDigit(it.peekNextChar());
}

bool scanFloat(Iterator &it)
{
    int digits = 0;
    skipDecimals(it, digits);
    bool point = false, exponent = false, suffix = false;
    if (it.peekNextChar() == '.') {
        it.skip();
        point = true;
        skipDecimals(it, digits);
    }
    if (digits == 0)
        return false;
    if (const juce::juce_wchar c = it.peekNextChar(); c == 'e' || c == 'E') {
        it.skip();
        if (const juce::juce_wchar s = it.peekNextChar(); s == '+' || s == '-')
            it.skip();
        int expDigits = 0;
        skipDecimals(it, expDigits);
        if (expDigits == 0)
            return false;
        exponent = true;
    }
    if (const juce::juce_wchar c = it.peekNextChar(); c == 'f' || c == 'F') {
        it.skip();
        suffix = true;
    }
    return point || exponent || suffix;
}

bool scanHex(Iterator &it)
{
    if (it.nextChar() != '0')
        return false;
    if (const juce::juce_wchar x = it.nextChar(); x != 'x' && x != 'X')
        return false;
    if (!isHex(it.peekNextChar()))
        return false;
    while (isHex(it.peekNextChar()))
        it.skip();
    return suffixStands(it);
}

bool scanOctal(Iterator &it)
{
    if (it.nextChar() != '0' || !isOctal(it.peekNextChar()))
        return false;
    while (isOctal(it.peekNextChar()))
        it.skip();
    return suffixStands(it);
}

bool scanDecimal(Iterator &it)
{
    int digits = 0;
    skipDecimals(it, digits);
    return digits > 0 && suffixStands(it);
}

// A number at the iterator: its type (integer or float) with the iterator after it, or -1 with
// the iterator where it was. The forms are tried in order from the same start; the first wins.
int scanNumber(Iterator &it)
{
    {
        Iterator t(it);
        if (scanFloat(t)) {
            it = t;
            return codeTokenFloat;
        }
    }
    for (bool (*form)(Iterator &) : {scanHex, scanOctal, scanDecimal}) {
        Iterator t(it);
        if (form(t)) {
            it = t;
            return codeTokenInteger;
        }
    }
    return -1;
}

// ---- identifiers ----

int readIdentifier(Iterator &it, const Language &lang)
{
    Word w;
    // The first character was seen to start an identifier; it is taken whatever the body test says.
    for (bool first = true; first || isIdentifierBody(it.peekNextChar()); first = false) {
        const juce::juce_wchar c = it.nextChar();
        if (w.length < kMaxLookedUp)
            w.text[w.length] = c;
        w.length++;
    }
    w.text[juce::jmin(w.length, kMaxLookedUp)] = 0;
    if (w.length < 2 || w.length > kMaxLookedUp) {
        if (lang.namedConstants && w.length == 1 && (w.text[0] == 'e' || w.text[0] == 'E'))
            return codeTokenNamedConstant;
        return codeTokenIdentifier;
    }
    if (inKeywordTable(lang.keywords, w))
        return codeTokenKeyword;
    if (lang.namedConstants && w.length < 9 && w.inList(kExprConstants))
        return codeTokenNamedConstant;
    if (w.inList(lang.functions))
        return codeTokenCoreFunction;
    if (w.inList(lang.userFunctions))
        return codeTokenUserFunction;
    return codeTokenIdentifier;
}

// ---- shared pieces of the dispatch ----

// A string from its opening quote to the same quote or the end; a backslash takes the next
// character with it.
int readString(Iterator &it)
{
    const juce::juce_wchar quote = it.nextChar();
    for (;;) {
        const juce::juce_wchar c = it.nextChar();
        if (c == 0 || c == quote)
            break;
        if (c == '\\')
            it.skip();
    }
    return codeTokenString;
}

// The rest of the line, the line break left for the next token.
void skipRestOfLine(Iterator &it)
{
    for (juce::juce_wchar c = it.peekNextChar(); c != 0 && c != '\n' && c != '\r'; c = it.peekNextChar())
        it.skip();
}

// Takes the next character when it is `c`.
bool take(Iterator &it, juce::juce_wchar c)
{
    if (it.peekNextChar() != c)
        return false;
    it.skip();
    return true;
}

// A number, or the first character alone as an error.
int readNumberOrError(Iterator &it)
{
    const int t = scanNumber(it);
    if (t >= 0)
        return t;
    it.skip();
    return codeTokenError;
}

// A minus sign directly before a number joins it: the number's type with the iterator after it,
// or -1 with the iterator on the minus sign.
int readNegativeNumber(Iterator &it)
{
    Iterator t(it);
    t.skip();
    const int type = scanNumber(t);
    if (type >= 0)
        it = t;
    return type;
}

// The first characters every language reads alike: the end, digits, "," ":" ";", quotes and the
// brackets other than "["; -1 for any other character (nothing is read then).
int readSharedToken(Iterator &it, juce::juce_wchar c)
{
    switch (c) {
    case 0:
        it.skip();
        return codeTokenError;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return readNumberOrError(it);
    case ',': case ':': case ';':
        it.skip();
        return codeTokenPunctuation;
    case '(': case ')': case ']': case '{': case '}':
        it.skip();
        return codeTokenBracket;
    case '"': case '\'':
        return readString(it);
    default:
        return -1;
    }
}

// A name, or the character alone as an error.
int readWordOrError(Iterator &it, juce::juce_wchar c, const Language &lang)
{
    if (isIdentifierStart(c))
        return readIdentifier(it, lang);
    it.skip();
    return codeTokenError;
}

// The JavaScript and expression-language dispatch.
int readCToken(Iterator &it, const Language &lang)
{
    it.skipWhitespace();
    const juce::juce_wchar c = it.peekNextChar();
    if (const int t = readSharedToken(it, c); t >= 0)
        return t;
    switch (c) {
    case '.': {
        const int t = scanNumber(it);
        if (t >= 0)
            return t;
        it.skip();
        return codeTokenPunctuation;
    }
    case '[':
        it.skip();
        return codeTokenBracket;
    case '+':
        it.skip();
        if (!take(it, '+'))
            take(it, '=');
        return codeTokenOperator;
    case '-': {
        const int t = readNegativeNumber(it);
        if (t >= 0)
            return t;
        it.skip();
        if (!take(it, '-'))
            take(it, '=');
        return codeTokenOperator;
    }
    case '*': case '%': case '=': case '!':
        it.skip();
        take(it, '=');
        return codeTokenOperator;
    case '/':
        it.skip();
        if (take(it, '='))
            return codeTokenOperator;
        if (take(it, '/')) {
            skipRestOfLine(it);
            return codeTokenComment;
        }
        if (take(it, '*')) {
            for (juce::juce_wchar p = 0, n = it.nextChar(); n != 0; p = n, n = it.nextChar())
                if (p == '*' && n == '/')
                    break;
            return codeTokenComment;
        }
        return codeTokenOperator;
    case '?': case '~':
        it.skip();
        return codeTokenOperator;
    case '<': case '>': case '&': case '^': case '|':
        it.skip();
        if (take(it, '='))
            return codeTokenOperator;
        if (take(it, c))
            take(it, '=');
        return codeTokenOperator;
    default:
        return readWordOrError(it, c, lang);
    }
}

// After an opening "[": the "=" signs and the second "[" of a Lua long bracket. The level (the
// number of "=") or -1 when no "[" follows them (the iterator then stays after the "=" signs).
int readLongBracketOpening(Iterator &it)
{
    int level = 0;
    while (take(it, '='))
        level++;
    return take(it, '[') ? level : -1;
}

// The body of a Lua long bracket of `level`, to "]", level "=" signs and "]", or to the end.
void skipLongBracketBody(Iterator &it, int level)
{
    for (juce::juce_wchar c = it.nextChar(); c != 0; c = it.nextChar()) {
        if (c != ']')
            continue;
        Iterator t(it);
        int n = 0;
        while (take(t, '='))
            n++;
        if (n == level && take(t, ']')) {
            it = t;
            return;
        }
    }
}

int readLuaToken(Iterator &it)
{
    it.skipWhitespace();
    const juce::juce_wchar c = it.peekNextChar();
    if (const int t = readSharedToken(it, c); t >= 0)
        return t;
    switch (c) {
    case '.': {
        const int t = scanNumber(it);
        if (t >= 0)
            return t;
        it.skip();
        if (!take(it, '.'))
            return codeTokenPunctuation;
        return take(it, '.') ? codeTokenPunctuation : codeTokenOperator;
    }
    case '[': {
        it.skip();
        const juce::juce_wchar n = it.peekNextChar();
        if (n != '[' && n != '=')
            return codeTokenBracket;
        const int level = readLongBracketOpening(it);
        if (level < 0)
            return codeTokenError;
        skipLongBracketBody(it, level);
        return codeTokenString;
    }
    case '-': {
        const int t = readNegativeNumber(it);
        if (t >= 0)
            return t;
        it.skip();
        if (!take(it, '-'))
            return codeTokenOperator;
        if (take(it, '[')) {
            const int level = readLongBracketOpening(it);
            if (level >= 0) {
                skipLongBracketBody(it, level);
                return codeTokenComment;
            }
        }
        skipRestOfLine(it);
        return codeTokenComment;
    }
    case '<': case '=': case '>':
        it.skip();
        take(it, '=');
        return codeTokenOperator;
    case '#': case '%': case '*': case '+': case '/': case '^':
        it.skip();
        return codeTokenOperator;
    case '~':
        it.skip();
        return take(it, '=') ? codeTokenOperator : codeTokenError;
    default:
        return readWordOrError(it, c, kLua);
    }
}

juce::StringArray tokenTypes(const char *keyword, const char *core, const char *user, const char *constant)
{
    juce::StringArray names = {"Error",         "Comment",        keyword,    "Identifier",  "Integer literal",
                               "Float literal", "String literal", "Operator", "Bracket",     "Punctuation",
                               core,            user};
    if (constant)
        names.add(constant);
    return names;
}

juce::CodeEditorComponent::ColourScheme colourScheme(const juce::StringArray &names)
{
    juce::CodeEditorComponent::ColourScheme scheme;
    for (int i = 0; i < names.size(); i++)
        scheme.set(names[i], juce::Colour(syntax_getcolor(i)));
    return scheme;
}

void addName(juce::StringArray &core, juce::StringArray &user, const juce::String &name, long flag)
{
    (flag == 0 ? core : user).addIfNotAlreadyThere(name);
}

} // namespace

// ---- JavaScript ----

int JSCodeTokeniser::readNextToken(juce::CodeDocument::Iterator &it) { return readCToken(it, kJS); }
juce::StringArray JSCodeTokeniser::getTokenTypes()
{
    return tokenTypes("C++ keyword", "JS Core Function", "Nox JS Object Function", nullptr);
}
juce::Colour JSCodeTokeniser::getDefaultColour(int tokenType) { return juce::Colour(syntax_getcolor(tokenType)); }
juce::CodeEditorComponent::ColourScheme JSCodeTokeniser::getDefaultColourScheme() { return colourScheme(getTokenTypes()); }
void JSCodeTokeniser::addFunctionName(const juce::String &name, long flag)
{
    addName(JSTokeniser::coreFunctions, JSTokeniser::noxObjectFunctions, name, flag);
}
bool JSCodeTokeniser::isReservedKeyword(const juce::String &word) { return inKeywordTable(kJSKeywords, word); }

// ---- expression language ----

int ExprCodeTokeniser::readNextToken(juce::CodeDocument::Iterator &it) { return readCToken(it, kExpr); }
juce::StringArray ExprCodeTokeniser::getTokenTypes()
{
    return tokenTypes("Expr keyword", "Expr Core Function", "Expr User Function", "Expr Named Constant");
}
juce::Colour ExprCodeTokeniser::getDefaultColour(int tokenType) { return juce::Colour(syntax_getcolor(tokenType)); }
juce::CodeEditorComponent::ColourScheme ExprCodeTokeniser::getDefaultColourScheme() { return colourScheme(getTokenTypes()); }
void ExprCodeTokeniser::addFunctionName(const juce::String &name, long flag)
{
    addName(ExprTokeniser::coreFunctions, ExprTokeniser::userFunctions, name, flag);
}
bool ExprCodeTokeniser::isReservedKeyword(const juce::String &word) { return inKeywordTable(kExprKeywords, word); }

// ---- Lua ----

int LuaCodeTokeniser::readNextToken(juce::CodeDocument::Iterator &it) { return readLuaToken(it); }
juce::StringArray LuaCodeTokeniser::getTokenTypes()
{
    return tokenTypes("Lua keyword", "Lua Core Function", "Lua User Function", nullptr);
}
juce::Colour LuaCodeTokeniser::getDefaultColour(int tokenType) { return juce::Colour(syntax_getcolor(tokenType)); }
juce::CodeEditorComponent::ColourScheme LuaCodeTokeniser::getDefaultColourScheme() { return colourScheme(getTokenTypes()); }
void LuaCodeTokeniser::addFunctionName(const juce::String &name, long flag)
{
    addName(LuaTokeniser::coreFunctions, LuaTokeniser::userFunctions, name, flag);
}
bool LuaCodeTokeniser::isReservedKeyword(const juce::String &word) { return inKeywordTable(kLuaKeywords, word); }

// ---- the C interface ----

uint32_t syntax_getcolor(int index)
{
    // Unsigned test: a negative index is out of range too.
    return (unsigned)index < (unsigned)(sizeof kSyntaxColours / sizeof kSyntaxColours[0]) ? kSyntaxColours[index]
                                                                                          : 0xFF000000u;
}

void syntax_addtoken(t_symbol *syntax, const char *name, long flag)
{
    // The symbols are made once; the syntax is compared by identity. The expression language is
    // named ".luxexpr" by the editors and ".expr" by older callers: both reach its lists.
    static t_symbol *const js = gensym(".js"), *const expr = gensym(".expr"), *const luxexpr = gensym(".luxexpr"),
                           *const lua = gensym(".lua");
    if (!syntax || !name)
        return;
    const juce::String n = outside_text(name);
    if (syntax == js)
        JSCodeTokeniser::addFunctionName(n, flag);
    else if (syntax == expr || syntax == luxexpr)
        ExprCodeTokeniser::addFunctionName(n, flag);
    else if (syntax == lua)
        LuaCodeTokeniser::addFunctionName(n, flag);
}
