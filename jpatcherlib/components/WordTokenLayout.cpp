// The word-token layout: splitting appended text into tokens, wrapping them into lines, the
// hit test, and drawing with each token's own font and colour.
#include "jpatcherlib/components/WordTokenLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// The toolkit rasterises a glyph whole before clipping it; larger glyphs are left out
// (the drawing layer draws none either, docs/fonts-and-text.md).
constexpr float kMaxGlyphPixels = 8192.f;

bool isBlank(juce::juce_wchar c) { return c == ' ' || c == '\t'; }

} // namespace

void WordTokenLayout::addToken(const juce::String &text, Kind kind, const juce::Font &font, juce::Colour colour)
{
    Token t;
    t.text = text;
    t.kind = kind;
    t.font = font;
    t.colour = colour;
    t.width = kind == Kind::lineBreak ? 0.f : font.getStringWidthFloat(text);
    if (!std::isfinite(t.width))
        t.width = 0.f;
    tokens.push_back(std::move(t));
    glyphsValid = false;
}

void WordTokenLayout::appendText(const juce::String &text, const juce::Font &font, juce::Colour colour)
{
    auto p = text.getCharPointer();
    while (!p.isEmpty()) {
        const juce::juce_wchar c = *p;
        if (c == '\r' || c == '\n') {
            ++p;
            if (c == '\r' && *p == '\n')
                ++p;
            addToken("\n", Kind::lineBreak, font, colour);
            continue;
        }
        auto start = p;
        const bool blank = isBlank(c);
        while (!p.isEmpty() && *p != '\r' && *p != '\n' && isBlank(*p) == blank)
            ++p;
        addToken(juce::String(start, p), blank ? Kind::space : Kind::word, font, colour);
    }
}

void WordTokenLayout::clear()
{
    tokens.clear();
    height = 0.f;
    lines = 0;
    glyphs.clear();
    glyphStyles.clear();
    glyphsValid = false;
}

void WordTokenLayout::layout(int width, juce::Justification justification)
{
    glyphsValid = false;
    height = 0.f;
    lines = 0;
    const float maxWidth = static_cast<float>(std::max(width, 0));
    const size_t n = tokens.size();
    for (Token &t : tokens)
        t.placed = false;

    std::vector<size_t> line; // the placed tokens of the line being filled
    float x = 0.f;
    auto finishLine = [&](bool force) {
        if (line.empty() && !force)
            return;
        float ascent = 0.f, descent = 0.f, right = 0.f;
        for (size_t i : line) {
            const Token &t = tokens[i];
            ascent = std::max(ascent, t.font.getAscent());
            descent = std::max(descent, t.font.getDescent());
            right = std::max(right, t.x + t.width);
        }
        float shift = 0.f;
        if (justification.testFlags(juce::Justification::right))
            shift = maxWidth - right;
        else if (justification.testFlags(juce::Justification::horizontallyCentred))
            shift = (maxWidth - right) / 2.f;
        shift = std::max(shift, 0.f);
        const float lineHeight = ascent + descent;
        for (size_t i : line) {
            Token &t = tokens[i];
            t.x += shift;
            t.y = height;
            t.height = lineHeight;
            t.baseline = height + ascent;
        }
        height += lineHeight;
        lines++;
        line.clear();
        x = 0.f;
    };
    auto place = [&](size_t i) {
        tokens[i].x = x;
        tokens[i].placed = true;
        x += tokens[i].width;
        line.push_back(i);
    };
    // The end of the run of words from i (words appended back to back are not broken apart).
    auto wordsEnd = [&](size_t i) {
        while (i < n && tokens[i].kind == Kind::word)
            i++;
        return i;
    };
    auto widthOf = [&](size_t from, size_t to) {
        float w = 0.f;
        for (size_t i = from; i < to; i++)
            w += tokens[i].width;
        return w;
    };

    size_t i = 0;
    while (i < n) {
        const Token &t = tokens[i];
        if (t.kind == Kind::lineBreak) {
            place(i);
            i++;
            finishLine(true);
            continue;
        }
        size_t spacesEnd = i;
        while (spacesEnd < n && tokens[spacesEnd].kind == Kind::space)
            spacesEnd++;
        const size_t end = wordsEnd(spacesEnd);
        if (end == spacesEnd) {
            // White space before a line break or at the end is not shown.
            i = spacesEnd;
            continue;
        }
        const float spaces = widthOf(i, spacesEnd), words = widthOf(spacesEnd, end);
        if (!line.empty() && x + spaces + words > maxWidth)
            finishLine(false);
        if (!line.empty())
            for (size_t k = i; k < spacesEnd; k++)
                place(k);
        for (size_t k = spacesEnd; k < end; k++)
            place(k);
        i = end;
    }
    finishLine(false);
}

int WordTokenLayout::getTokenIndexAt(float x, float y) const
{
    for (size_t i = 0; i < tokens.size(); i++) {
        const Token &t = tokens[i];
        if (t.placed && x >= t.x && x <= t.x + t.width && y >= t.y && y <= t.y + t.height)
            return static_cast<int>(i);
    }
    return -1;
}

void WordTokenLayout::draw(juce::Graphics &g, float x, float y) const
{
    if (!glyphsValid) {
        glyphs.clear();
        glyphStyles.clear();
        for (const Token &t : tokens) {
            if (!t.placed || t.kind == Kind::lineBreak)
                continue;
            glyphs.addLineOfText(t.font, t.text, t.x, t.baseline);
            const float underline = t.font.isUnderlined() ? std::max(t.font.getDescent() * 0.3f, 0.5f) : 0.f;
            glyphStyles.resize(static_cast<size_t>(glyphs.getNumGlyphs()), GlyphStyle{t.colour, underline});
        }
        glyphsValid = true;
    }
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto at = juce::AffineTransform::translation(x, y);
    juce::Colour current = juce::Colours::transparentBlack;
    bool first = true;
    for (int i = 0; i < glyphs.getNumGlyphs(); i++) {
        const juce::PositionedGlyph &pg = glyphs.getGlyph(i);
        const GlyphStyle &style = glyphStyles[static_cast<size_t>(i)];
        const juce::Colour c = style.colour;
        if (first || c != current) {
            g.setColour(c);
            current = c;
            first = false;
        }
        if (style.underline > 0.f) {
            const float thickness = style.underline;
            g.fillRect(juce::Rectangle<float>(pg.getLeft(), pg.getBaselineY() + thickness * 2.f, pg.getRight() - pg.getLeft(),
                                              thickness)
                           .transformedBy(at));
        }
        if (pg.isWhitespace())
            continue;
        const auto box = pg.getBounds();
        if (box.getWidth() * scale > kMaxGlyphPixels || box.getHeight() * scale > kMaxGlyphPixels)
            continue;
        pg.draw(g, at);
    }
}

juce::String WordTokenLayout::getText() const
{
    juce::String s;
    for (const Token &t : tokens)
        s << t.text;
    return s;
}
