// The table component's painting: row backgrounds (row colours, gradients, colour by cell, the
// selection), cell text with the grid and separator lines, client-painted cells, and the stripes
// that continue the rows below the last one.
#include "jpatcherlib/components/DataViewComponent.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/ui/ZoomController.h"
#include "jpatcherlib/ui/patcherview.h"

namespace {

constexpr int kCellTextSize = 2048;

juce::Colour line_colour() { return juce::Colours::black.withAlpha(0.2f); }

juce::Colour colour_of(const t_jrgba &c) { return juce_color_from_jrgba(&c); }

// A row part: filled from y = top inset down to the bottom inset, with a white line at the top
// and bottom edges where an inset is set.
void fill_part(juce::Graphics &g, int x, int width, int height, long top, long bottom, juce::Colour colour)
{
    g.setColour(colour);
    g.fillRect(x, static_cast<int>(top), width, static_cast<int>(height - top - bottom));
    g.setColour(juce::Colours::white);
    if (top)
        g.fillRect(x, 0, width, 1);
    if (bottom)
        g.fillRect(x, height - 1, width, 1);
}

} // namespace

void DataViewComponent::paintSectionRowBackground(juce::Graphics &g, void *section, int row, int, int height,
                                                  bool selected)
{
    long top = 0, bottom = 0;
    jdataview_getrowinset(dv, &top, &bottom);
    const juce::Rectangle<int> clip = g.getClipBounds();
    const int x0 = clip.getX(), w = clip.getWidth();
    void *rowref = rowOf(section, row);
    const long odd = row & 1;
    t_jrgba c = {0., 0., 0., 0.};

    if (selected && !jdataview_getcustomselectcolor(dv)) {
        jdataview_getselectcolor(dv, &c);
        juce::Colour colour = colour_of(c);
        // The window is not in front: the selection is shown at half its alpha.
        if (patcherView && object_attr_get(patcherView, gensym("active")) &&
            object_attr_getlong(patcherView, gensym("active")) == 0)
            colour = colour.withAlpha(colour.getFloatAlpha() * 0.5f);
        if (jdataview_getusegradient(dv))
            g.setGradientFill(juce::ColourGradient(colour.brighter(0.5f), 0.f, 0.f, colour, 0.f,
                                                   static_cast<float>(height), false));
        else
            g.setColour(colour);
        g.fillRect(x0, 0, w, height);
        return;
    }
    if (jdataview_colorbycell(dv) && listBox) {
        juce::TableHeaderComponent &h = listBox->getHeader();
        int right = 0;
        for (int i = 0; i < h.getNumColumns(true); i++) {
            const int id = h.getColumnIdOfIndex(i, true);
            const juce::Rectangle<int> r = h.getColumnPosition(i);
            c = {0., 0., 0., 0.};
            jdataview_getcellcolor(dv, nameOf(id), rowref, odd, &c);
            fill_part(g, r.getX(), r.getWidth(), height, top, bottom, colour_of(c));
            right = r.getRight();
        }
        jdataview_getrowcolor(dv, rowref, odd, &c);
        fill_part(g, right, clip.getRight() - right, height, top, bottom, colour_of(c));
        return;
    }
    if (jdataview_getusegradient(dv)) {
        t_jrgba c2 = c;
        jdataview_getrowcolor(dv, nullptr, 0, &c);
        jdataview_getrowcolor(dv, nullptr, 1, &c2);
        g.setGradientFill(
            juce::ColourGradient(colour_of(c), 0.f, 0.f, colour_of(c2), 0.f, static_cast<float>(height), false));
        g.fillRect(x0, static_cast<int>(top), w, static_cast<int>(height - top - bottom));
        fill_part(g, x0, w, height, top, bottom, juce::Colours::transparentBlack);
        return;
    }
    jdataview_getrowcolor(dv, rowref, odd, &c);
    fill_part(g, x0, w, height, top, bottom, colour_of(c));
}

void DataViewComponent::paintSectionCell(juce::Graphics &g, void *section, int row, int columnId, int width,
                                         int height, bool selected)
{
    t_jcolumn *column = jdataview_id2column(dv, columnId);
    if (t_symbol *msg = column ? jcolumn_getcustompaint(column) : nullptr) {
        customPaint(msg, g, section, row, columnId, width, height, selected);
    } else {
        char text[kCellTextSize];
        text[0] = 0;
        if (getSectionCellText(section, row, columnId, text, kCellTextSize) == 0) {
            text[kCellTextSize - 1] = 0;
            juce::Colour colour = juce::Colours::black;
            long style = 0;
            getSectionCellTextColour(section, row, columnId, colour);
            getSectionCellTextStyle(section, row, columnId, style);
            drawTextInCell(g, colour, text, getSectionCellIndent(section, row, columnId), width, height, style);
        }
    }
    g.setColour(line_colour());
    if (jdataview_getdrawgrid(dv))
        g.fillRect(width - 1, 0, 1, height);
    if (jdataview_getpaintcellseparator(dv))
        g.fillRect(0, height - 1, width, 1);
}

int DataViewComponent::drawTextInCell(juce::Graphics &g, juce::Colour colour, const char *text, double x,
                                      double width, double height, long style)
{
    juce::Font font = cellFont ? *cellFont : juce::Font(fontSize);
    if (style)
        font.setStyleFlags(static_cast<int>(style));
    const juce::String s = outside_text(text ? text : "");
    g.setColour(colour);
    g.setFont(font);
    g.drawText(s,
               juce::Rectangle<int>(static_cast<int>(std::lround(x)) + 4, 0, static_cast<int>(std::lround(width)) - 4,
                                    static_cast<int>(std::lround(height))),
               juce::Justification::centredLeft, true);
    return font.getStringWidth(s);
}

void DataViewComponent::customPaint(t_symbol *message, juce::Graphics &g, void *section, int row, int column,
                                    int width, int height, bool selected)
{
    ZoomController *zc = getZoomController();
    // The context covers the cell and is scaled by the canvas's zoom: the client is given the
    // cell's size in its own units (pixels / zoom), so what it draws to that size fills the cell.
    const double zoom = zc ? zc->getZoomFactor() : 1.;
    // The context is installed only into a patcher view: the setter takes any object for one.
    const bool viewTakesContext = patcherView && object_classname(patcherView) == gensym("patcherview");
    juce::Graphics::ScopedSaveState state(g);
    t_jgraphics *jg = jgraphics_create_internal(g, zc ? zc->getTransform() : juce::AffineTransform(), width, height);
    if (!jg)
        return;
    if (viewTakesContext)
        patcherview_set_jgraphics(patcherView, jg);
    jdataview_clientpaintcell(dv, message, patcherView, nameOf(column), rowOf(section, row), selected ? 1 : 0,
                              width / zoom, height / zoom);
    if (viewTakesContext)
        patcherview_set_jgraphics(patcherView, nullptr);
    jgraphics_destroy(jg);
}

void DataViewComponent::paintBackground(juce::Graphics &g, int, int, int, int)
{
    juce::Viewport *viewport = listBox ? listBox->getViewport() : nullptr;
    if (!viewport)
        return;
    // The box clips to its empty area; the stripes are placed in the viewport's visible area.
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(viewport->getPosition());
    paintBackgroundStripes(g, viewport->getViewPositionX(), viewport->getViewPositionY(),
                           viewport->getMaximumVisibleWidth(), viewport->getMaximumVisibleHeight());
}

void DataViewComponent::paintBackgroundStripes(juce::Graphics &g, int scrollX, int scrollY, int visibleWidth,
                                               int visibleHeight)
{
    if (!listBox)
        return;
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(0, 0, visibleWidth, visibleHeight);
    // The list's row count as laid out (asking the box would rebuild its row map on every paint).
    const juce::Component *content = listBox->getViewport()->getViewedComponent();
    const int rows = content ? content->getHeight() / std::max(1, listBox->getRowHeight()) : 0;
    // Rows scrolled out above move the first stripe up with them.
    const int first = static_cast<int>(std::lround(rows * rowHeight)) - std::max(0, scrollY);
    // A row height below one pixel would never reach the bottom: stripes are at least one high.
    const int step = std::max(1, static_cast<int>(std::lround(rowHeight)));
    const int stripe = std::max(1, static_cast<int>(rowHeight));
    const bool gradient = jdataview_getusegradient(dv) != 0;
    t_jrgba c0 = {1., 1., 1., 1.}, c1 = c0;
    jdataview_getrowcolor(dv, nullptr, 0, &c0);
    jdataview_getrowcolor(dv, nullptr, 1, &c1);
    int index = rows;
    for (int y = first; y <= visibleHeight; y += step, index++) {
        if (gradient)
            g.setGradientFill(juce::ColourGradient(colour_of(c0), 0.f, static_cast<float>(y), colour_of(c1), 0.f,
                                                   static_cast<float>(y + rowHeight), false));
        else
            g.setColour(colour_of((index & 1) ? c1 : c0));
        g.fillRect(0, y, visibleWidth, stripe);
    }
    if (!jdataview_getdrawgrid(dv) || first > visibleHeight)
        return;
    juce::TableHeaderComponent &h = listBox->getHeader();
    g.setColour(line_colour());
    for (int i = 0; i < h.getNumColumns(true); i++) {
        const juce::Rectangle<int> r = h.getColumnPosition(i);
        const int x = r.getX() - scrollX + r.getWidth() - 1;
        if (x < visibleWidth)
            g.fillRect(x, first, 1, visibleHeight - first);
    }
}
