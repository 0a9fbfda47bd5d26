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
    t.ascent = font.getAscent();
    t.descent = font.getDescent();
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
    resume.valid = false;
    height = 0.f;
    lines = 0;
    glyphs.clear();
    glyphStyles.clear();
    glyphsValid = false;
}

void WordTokenLayout::layout(int width, juce::Justification justification)
{
    glyphsValid = false;
    const float maxWidth = static_cast<float>(std::max(width, 0));
    const size_t n = tokens.size();
    // Lines are filled greedily from their first token, so with the same width and justification
    // everything before the last line stays as it is: start again there. Appending piece by piece
    // then costs the last line and the new tokens, not the whole text each time.
    size_t i = 0;
    if (resume.valid && resume.width == width && resume.justification == justification && resume.start <= n) {
        i = resume.start;
        height = resume.height;
        lines = resume.lines;
    } else {
        height = 0.f;
        lines = 0;
    }
    for (size_t k = i; k < n; k++)
        tokens[k].placed = false;

    std::vector<size_t> line; // the placed tokens of the line being filled
    float x = 0.f;
    // Where the line being filled starts: the token to start again from and the height above it.
    size_t lineStart = i;
    float lineStartHeight = height;
    int lineStartLines = lines;
    auto finishLine = [&](bool force, size_t next) {
        if (line.empty() && !force)
            return;
        float ascent = 0.f, descent = 0.f, right = 0.f;
        for (size_t k : line) {
            const Token &t = tokens[k];
            ascent = std::max(ascent, t.ascent);
            descent = std::max(descent, t.descent);
            right = std::max(right, t.x + t.width);
        }
        float shift = 0.f;
        if (justification.testFlags(juce::Justification::right))
            shift = maxWidth - right;
        else if (justification.testFlags(juce::Justification::horizontallyCentred))
            shift = (maxWidth - right) / 2.f;
        shift = std::max(shift, 0.f);
        const float lineHeight = ascent + descent;
        for (size_t k : line) {
            Token &t = tokens[k];
            t.x += shift;
            t.y = height;
            t.height = lineHeight;
            t.baseline = height + ascent;
        }
        height += lineHeight;
        lines++;
        line.clear();
        x = 0.f;
        lineStart = next;
        lineStartHeight = height;
        lineStartLines = lines;
    };
    auto place = [&](size_t k) {
        tokens[k].x = x;
        tokens[k].placed = true;
        x += tokens[k].width;
        line.push_back(k);
    };
    // The end of the run of words from k (words appended back to back are not broken apart).
    auto wordsEnd = [&](size_t k) {
        while (k < n && tokens[k].kind == Kind::word)
            k++;
        return k;
    };
    auto widthOf = [&](size_t from, size_t to) {
        float w = 0.f;
        for (size_t k = from; k < to; k++)
            w += tokens[k].width;
        return w;
    };

    while (i < n) {
        const Token &t = tokens[i];
        if (t.kind == Kind::lineBreak) {
            place(i);
            i++;
            finishLine(true, i);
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
            finishLine(false, i);
        if (!line.empty())
            for (size_t k = i; k < spacesEnd; k++)
                place(k);
        for (size_t k = spacesEnd; k < end; k++)
            place(k);
        i = end;
    }
    resume = {true, width, justification, lineStart, lineStartHeight, lineStartLines};
    finishLine(false, n);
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
    // Only glyphs inside the clip are drawn: a long text in a viewport shows a small part of it.
    const auto clip = g.getClipBounds().toFloat().translated(-x, -y).expanded(1.f);
    juce::Colour current = juce::Colours::transparentBlack;
    bool first = true;
    for (int i = 0; i < glyphs.getNumGlyphs(); i++) {
        const juce::PositionedGlyph &pg = glyphs.getGlyph(i);
        if (!clip.intersects(pg.getBounds())) // the underline lies inside the glyph's box too
            continue;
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
