// Text on contexts: the context's font, one-line text drawn at and moving the current point, and
// the laid-out text blocks boxes draw their labels with (laid out once per change, drawn from the
// stored glyphs on every paint).
#include <cmath>
#include <set>

#include "jpatcherlib/graphics/jfont_internal.h"

struct _jtextlayout {
    juce::GlyphArrangement glyphs;  // positioned in user space
    t_jrgba textcolor = {0., 0., 0., 1.};
};

namespace {

const juce::Font &stateFont(t_jgraphics *g) { return g->state->font.font; }

// The text laid out as one line in the context's font with its baseline starting at the current
// point; answers that point.
juce::Point<double> layOutAtCurrentPoint(t_jgraphics *g, const char *utf8, juce::GlyphArrangement &glyphs)
{
    double x = 0., y = 0.;
    jgraphics_get_current_point(g, &x, &y);
    glyphs.addLineOfText(stateFont(g), jfont_string_from_utf8(utf8), (float)x, (float)y);
    return {x, y};
}

// Moves the current point to the end of the text, trailing whitespace included.
void moveToEnd(t_jgraphics *g, const juce::GlyphArrangement &glyphs, juce::Point<double> start)
{
    const double w = glyphs.getBoundingBox(0, -1, true).getWidth();
    jgraphics_move_to(g, start.x + w, start.y);
}

bool isNumber(double v) { return std::isfinite(v); }

// A glyph is rasterised whole (not clipped first) into an edge table as tall as the glyph: text
// is drawn only while the glyphs fit the rasteriser's range and every glyph stays within 8,192
// pixels each way (beyond any display; far larger ones took seconds and many MB each).
bool fitsRasteriser(juce::GlyphArrangement &glyphs, const juce::AffineTransform &t)
{
    bool drawable = jgraphics_transformed_fits_rasteriser(glyphs.getBoundingBox(0, -1, true), t);
    for (int i = 0; drawable && i < glyphs.getNumGlyphs(); ++i) {
        // The mapped glyph box's extent, exactly (no cancelling sums).
        const auto b = glyphs.getGlyph(i).getBounds();
        const double w = b.getWidth(), h = b.getHeight();
        drawable = std::fabs(t.mat00) * w + std::fabs(t.mat01) * h <= 8192.
                   && std::fabs(t.mat10) * w + std::fabs(t.mat11) * h <= 8192.;
    }
    return drawable;
}

// Draws the glyphs of show_text through t. The toolkit's software renderer rasterises a glyph into
// an edge table of its own and then cuts away what lies outside the clip, row by row; on a row
// holding as many edges as the table has room for, in the table's last row, that cut copies one
// value past the row onto its scratch row (an overlapping copy: undefined behaviour, although the
// value is never read). Glyphs squashed into a few rows reach it easily; any glyph crossing the
// clip's edge may. So a glyph is drawn as a glyph (hinted, from the toolkit's glyph cache) only
// where its outline lies inside the clip; a glyph crossing the clip's edge has its outline filled
// as a path instead, which the renderer rasterises within the clip's bounds, leaving nothing to cut
// away under a rectangular clip (the drawing object's surfaces). The outline is looked up only for
// glyphs whose box, widened by a font height each way, does not lie inside the clip. Every glyph
// is of the one font the line was laid out in.
void drawGlyphs(juce::Graphics &gr, juce::GlyphArrangement &glyphs, const juce::Font &font,
                const juce::AffineTransform &t)
{
    const int n = glyphs.getNumGlyphs();
    const auto clip = gr.getClipBounds();
    const auto inside = [&](juce::Rectangle<float> r, float margin) {
        return clip.toFloat().contains(r.expanded(margin).transformedBy(t).expanded(2.f));
    };
    const float height = font.getHeight();
    if (n == 0 || inside(glyphs.getBoundingBox(0, -1, true), height)) {
        glyphs.draw(gr, t);
        return;
    }
    juce::Path crossing, underlines;
    for (int i = 0; i < n; ++i) {
        const auto &pg = glyphs.getGlyph(i);
        if (font.isUnderlined()) {
            // As the toolkit underlines: up to the next glyph of the same line.
            const float thickness = font.getDescent() * 0.3f;
            float next = pg.getRight();
            if (i + 1 < n && glyphs.getGlyph(i + 1).getBaselineY() == pg.getBaselineY())
                next = glyphs.getGlyph(i + 1).getLeft();
            underlines.addRectangle(pg.getLeft(), pg.getBaselineY() + thickness * 2.f, next - pg.getLeft(), thickness);
        }
        if (pg.isWhitespace())
            continue;
        if (inside(pg.getBounds(), height)) {
            pg.draw(gr, t);
            continue;
        }
        juce::Path outline;
        pg.createPath(outline);
        if (clip.contains(outline.getBoundsTransformed(t).getSmallestIntegerContainer().expanded(2)))
            pg.draw(gr, t);
        else
            crossing.addPath(outline);
    }
    if (!crossing.isEmpty())
        gr.fillPath(crossing, t);
    if (!underlines.isEmpty())
        gr.fillPath(underlines, t);
}

} // namespace

// ---- the context's font -----------------------------------------------------------------------------

void jgraphics_select_font_face(t_jgraphics *g, const char *name, long slant, long weight)
{
    if (!g)
        return;
    const double scale = jgraphics_getfontscale();
    const double size = stateFont(g).getHeightInPoints() / (scale != 0. ? scale : 1.);
    t_jfont *f = jfont_create(name, slant, weight, size);
    jgraphics_select_jfont(g, f);
    jfont_destroy(f);
}

void jgraphics_set_font_size(t_jgraphics *g, double size)
{
    if (g)
        jfont_set_font_size(&g->state->font, size);
}

void jgraphics_set_underline(t_jgraphics *g, long on)
{
    if (g)
        jfont_set_underline(&g->state->font, on);
}

void jgraphics_font_extents(t_jgraphics *g, t_jgraphics_font_extents *extents)
{
    if (g)
        jfont_extents(&g->state->font, extents);
}

void jgraphics_text_measure(t_jgraphics *g, const char *utf8, double *width, double *height)
{
    if (g)
        jfont_text_measure(&g->state->font, utf8, width, height);
}

void jgraphics_text_measuretext_wrapped(t_jgraphics *g, const char *utf8, double wrapwidth, long includewhitespace,
                                        double *width, double *height, long *numlines)
{
    if (g)
        jfont_text_measuretext_wrapped(&g->state->font, utf8, wrapwidth, includewhitespace, width, height, numlines);
}

void jgraphics_show_text(t_jgraphics *g, const char *utf8)
{
    if (!g)
        return;
    juce::GlyphArrangement glyphs;
    const auto start = layOutAtCurrentPoint(g, utf8, glyphs);
    jgraphics_set_fill_from_source(g, 1.);
    const auto t = jgraphics_get_user_to_screen_transform(g);
    auto *gr = g->state->surface->graphics;
    if (gr && fitsRasteriser(glyphs, t))
        drawGlyphs(*gr, glyphs, stateFont(g), t);
    moveToEnd(g, glyphs, start);
}

void jgraphics_text_path(t_jgraphics *g, const char *utf8)
{
    if (!g)
        return;
    juce::GlyphArrangement glyphs;
    const auto start = layOutAtCurrentPoint(g, utf8, glyphs);
    juce::Path outlines;
    glyphs.createPath(outlines);
    g->path.addPath(outlines, g->state->user);
    moveToEnd(g, glyphs, start);
}

// ---- text layouts ---------------------------------------------------------------------------------------

t_jtextlayout *jtextlayout_create(void) { return new t_jtextlayout; }

t_jtextlayout *jtextlayout_withbgcolor(t_jgraphics *, const t_jrgba *) { return jtextlayout_create(); }

void jtextlayout_destroy(t_jtextlayout *layout) { delete layout; }

void jtextlayout_settextcolor(t_jtextlayout *layout, const t_jrgba *textcolor)
{
    if (layout && textcolor)
        layout->textcolor = *textcolor;
}

void jtextlayout_set(t_jtextlayout *layout, const char *utf8, t_jfont *font, double x, double y, double width,
                     double height, long justification, long flags)
{
    if (!layout)
        return;
    auto &glyphs = layout->glyphs;
    glyphs.clear();
    // A box of no size, or of no number, holds no text.
    if (width == 0. || height == 0. || !isNumber(x) || !isNumber(y) || !isNumber(width) || !isNumber(height))
        return;
    const juce::Font f = font ? font->font : juce::Font();
    const juce::String text = jfont_string_from_utf8(utf8);
    const int j = (int)(justification & 0x7f);
    const bool top = (j & (JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM | JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED
                           | JGRAPHICS_TEXT_JUSTIFICATION_HJUSTIFIED)) == 0;
    const bool oneline = (flags & JGRAPHICS_TEXTLAYOUT_NOWRAP) != 0;
    const float baseline = top ? (float)jgraphics_round((float)(y + f.getAscent())) : 0.f;
    const int xi = jgraphics_round(x), yi = jgraphics_round(y);
    if (oneline)
        glyphs.addCurtailedLineOfText(f, text, (float)xi, baseline, (float)width,
                                      (flags & JGRAPHICS_TEXTLAYOUT_USEELLIPSIS) == JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
    else
        glyphs.addJustifiedText(f, text, (float)xi, baseline, (float)width, juce::Justification(j));
    if (!top || (oneline && j > 1))
        glyphs.justifyGlyphs(0, glyphs.getNumGlyphs(), (float)xi, (float)yi, (float)width, (float)height,
                             juce::Justification(j));
}

void jtextlayout_draw(t_jtextlayout *layout, t_jgraphics *g)
{
    if (!layout || !g)
        return;
    const juce::AffineTransform t = jgraphics_get_user_to_screen_transform(g);
    jgraphics_save(g);
    const t_jrgba &c = layout->textcolor;
    jgraphics_set_source_rgba(g, c.red, c.green, c.blue, c.alpha);
    // Glyphs too large to rasterise in bounded time are not drawn (as in jgraphics_show_text).
    auto *gr = g->state->surface->graphics;
    if (gr && fitsRasteriser(layout->glyphs, t)) {
        gr->setColour(g->state->currentcolour);
        if (t.isIdentity())
            layout->glyphs.draw(*gr);
        else
            layout->glyphs.draw(*gr, t);
    }
    jgraphics_restore(g);
}

void jtextlayout_measuretext(t_jtextlayout *layout, long startindex, long count, long includewhitespace,
                             double *width, double *height, long *numlines)
{
    if (!layout)
        return;
    auto &glyphs = layout->glyphs;
    const int n = glyphs.getNumGlyphs();
    // The range is kept inside the glyphs (the toolkit reads past them otherwise).
    const int start = (int)juce::jlimit<long>(0, n, startindex);
    const int num = count < 0 ? n - start : (int)juce::jmin<long>(count, n - start);
    const auto box = num > 0 ? glyphs.getBoundingBox(start, num, includewhitespace != 0) : juce::Rectangle<float>();
    if (width)
        *width = box.getWidth();
    if (height)
        *height = box.getHeight();
    if (numlines) {
        std::set<float> baselines;
        for (int i = 0; i < n; i++)
            baselines.insert(glyphs.getGlyph(i).getBaselineY());
        *numlines = (long)baselines.size();
    }
}

long jtextlayout_getnumchars(t_jtextlayout *layout) { return layout ? layout->glyphs.getNumGlyphs() : 0; }

long jtextlayout_getchar(t_jtextlayout *layout, long index, long *character)
{
    if (!layout || !character || index < 0 || index >= layout->glyphs.getNumGlyphs())
        return -1;
    *character = (long)layout->glyphs.getGlyph((int)index).getCharacter();
    return 0;
}

long jtextlayout_getcharbox(t_jtextlayout *layout, long index, t_rect *rect)
{
    if (!layout || !rect || index < 0 || index >= layout->glyphs.getNumGlyphs())
        return -1;
    const auto &glyph = layout->glyphs.getGlyph((int)index);
    // Top: the baseline less the glyph font's ascent; height: that font's line height.
    rect->x = glyph.getLeft();
    rect->y = glyph.getTop();
    rect->width = glyph.getRight() - glyph.getLeft();
    rect->height = glyph.getBottom() - glyph.getTop();
    return 0;
}

void jgraphics_textbox(t_jgraphics *g, const char *utf8, const t_rect *rect, const t_jrgba *colour, long justification,
                       const char *fontname, double inset, double minsize, double maxsize, long slant, long weight)
{
    if (!g || !utf8 || !rect || !colour || !isNumber(inset) || !isNumber(minsize) || !isNumber(maxsize))
        return;
    jgraphics_select_font_face(g, fontname, slant, weight);
    const double w = rect->width - rect->width * inset, h = rect->height - rect->height * inset;
    // Whole sizes only, so a huge range is still a bounded walk (at most a few hundred steps).
    // Counted, not stepped: at a size so large that subtracting 1 leaves it unchanged a stepped
    // walk would never end.
    const long steps = maxsize >= minsize ? static_cast<long>(std::min(maxsize - minsize, 1000.)) : -1;
    for (long i = 0; i <= steps; i++) {
        const double size = maxsize - static_cast<double>(i);
        jgraphics_set_font_size(g, size);
        double tw = 0., th = 0.;
        jgraphics_text_measure(g, utf8, &tw, &th);
        if (!(tw < w && th < h))
            continue;
        t_jfont *font = jfont_create(fontname, slant, weight, size);
        t_jtextlayout *layout = jtextlayout_create();
        jtextlayout_settextcolor(layout, colour);
        jtextlayout_set(layout, utf8, font, rect->x + rect->width * inset, rect->y + rect->height * inset, w, h,
                        justification, JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
        jtextlayout_draw(layout, g);
        jtextlayout_destroy(layout);
        jfont_destroy(font);
        return;
    }
}
