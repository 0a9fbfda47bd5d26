// A small word-wrapping text layout made of tokens: words, runs of white space and line breaks,
// each with its own font and colour. It counts its tokens and hit-tests a point against them,
// which the toolkit's own text layout does not offer; the hypertext component keeps its links as
// token ranges of one of these.
#ifndef NOX_JPATCHERLIB_COMPONENTS_WORDTOKENLAYOUT_H
#define NOX_JPATCHERLIB_COMPONENTS_WORDTOKENLAYOUT_H

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

class WordTokenLayout {
public:
    enum class Kind { word, space, lineBreak };

    struct Token {
        juce::String text;
        juce::Font font;
        juce::Colour colour;
        Kind kind = Kind::word;
        float width = 0.f;   // measured once, when appended
        float ascent = 0.f, descent = 0.f;
        // Placed by layout(): the token's box, and whether it is shown at all (white space at the
        // start or end of a wrapped line is not).
        float x = 0.f, y = 0.f, height = 0.f, baseline = 0.f;
        bool placed = false;
    };

    // Splits the text into tokens (a "\r", "\n" or "\r\n" is one line break; spaces and tabs
    // form white-space runs; everything else words) and appends them. Not laid out yet.
    void appendText(const juce::String &text, const juce::Font &font, juce::Colour colour);
    void clear();
    int getNumTokens() const { return static_cast<int>(tokens.size()); }
    const Token &getToken(int index) const { return tokens[static_cast<size_t>(index)]; }

    // Wraps the tokens to the width (a word wider than a line gets a line of its own) with the
    // horizontal part of the justification. Words appended one after another without white space
    // between them stay on one line.
    void layout(int width, juce::Justification justification);
    // The laid-out height: the sum of the line heights (0 without tokens).
    int getHeight() const { return static_cast<int>(std::ceil(height)); }
    int getNumLines() const { return lines; }

    // The index of the first token whose box (left, top, width, height; the right and bottom edges
    // included) holds the point, or -1.
    int getTokenIndexAt(float x, float y) const;

    // Draws the laid-out tokens with their top-left corner at (x, y). Glyphs larger than the
    // rasteriser takes (8,192 pixels either way on the device) are left out.
    void draw(juce::Graphics &g, float x, float y) const;

    // The shown text: the tokens' texts in order, every line break as "\n" (for tests and tools).
    juce::String getText() const;

private:
    void addToken(const juce::String &text, Kind kind, const juce::Font &font, juce::Colour colour);

    std::vector<Token> tokens;
    float height = 0.f;
    int lines = 0;
    // Where the last layout's last line began, to start there again when only tokens were added.
    struct Resume {
        bool valid = false;
        int width = 0;
        juce::Justification justification{0};
        size_t start = 0;
        float height = 0.f;
        int lines = 0;
    } resume;
    // The glyphs of the last layout, made by the first draw after it.
    struct GlyphStyle {
        juce::Colour colour;
        float underline; // thickness of the underline, 0 for none
    };
    mutable juce::GlyphArrangement glyphs;
    mutable std::vector<GlyphStyle> glyphStyles;
    mutable bool glyphsValid = false;
};

#endif
