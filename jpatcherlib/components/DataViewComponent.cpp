// The data view's table component: set-up and sizing, the list box's questions answered from the
// data view, columns and sorting, clicks, keys and type-to-select, tooltips, drags, the in-cell
// editors' services and the cell clipboard. Notifications: DataViewNotifications.cpp; painting:
// DataViewPainting.cpp.
#include "jpatcherlib/components/DataViewComponent.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/components/DataViewDrag.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/ZoomController.h"
#include "jpatcherlib/ui/ZoomableComponent.h"

namespace {

// The factory that refreshComponentForSectionCell calls to build an in-cell editor from a kind and
// its options. All tables share it, and it is set through setCellEditorMaker. While it is null, no
// cell gets an editor: a cell that needs a new one is left empty.
DataViewComponent::CellEditorMaker s_editorMaker = nullptr;

// Cell text is fetched into buffers of this size for painting, tooltips and auto-sizing.
constexpr int kCellTextSize = 2048;

// Passed to jdataview_setcomponentfactory by installFactory. It builds the table around the data
// view's object header, and the constructor casts that header back to the whole data view.
DataViewComponentInterface *make_component(t_jdataview *dv)
{
    return new DataViewComponent(&dv->ob);
}

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. It turns the
// kernel's double sizes into whole pixels.
int round_int(double v) { return static_cast<int>(std::lround(v)); }

} // namespace

// ---- CharacterHeightFont -------------------------------------------------------------------------------

CharacterHeightFont::CharacterHeightFont(const juce::String &typefaceName, float characterHeight, int styleFlags)
{
    // The typeface and style are set before measuring, because the ascent-to-height ratio read
    // below depends on both.
    font.setTypefaceName(typefaceName);
    font.setStyleFlags(styleFlags);
    // The ascent scales with the height: find the ratio at the font's own height and scale it so
    // that the ascent becomes the character height.
    const float h = font.getHeight(), ascent = font.getAscent();
    // For example, if the font at height 10 has ascent 8, a character height of 12 gives a height
    // of 12 * 10 / 8 = 15, and the ascent becomes 12. If any of the three values is zero or
    // negative, the character height is used as the font height as it is.
    if (characterHeight > 0.f && h > 0.f && ascent > 0.f)
        font.setHeight(characterHeight * h / ascent);
    else
        font.setHeight(characterHeight);
}

// ---- registration and life -----------------------------------------------------------------------------

void DataViewComponent::setCellEditorMaker(CellEditorMaker maker) { s_editorMaker = maker; }

// Passing false installs a null factory, which removes this class as the data view's component
// maker.
void DataViewComponent::installFactory(bool install) { jdataview_setcomponentfactory(install ? make_component : nullptr); }

// The cast back to t_jdataview assumes the object header passed in is the first member of the data
// view, as make_component arranges by passing &dv->ob.
DataViewComponent::DataViewComponent(t_object *dataview) : dv(reinterpret_cast<t_jdataview *>(dataview))
{
    fontName = NoxLookAndFeel::systemFontName();
    // Inherited model flags: the table sets them, and patchervis clears both.
    selectionIsCircular = true;
    topIsSelectable = true;
    // typeToSelect reads the time through this function. If the function is emptied, it falls back
    // to the same system millisecond counter.
    clock = [] { return juce::Time::getApproximateMillisecondCounter(); };
}

// Listeners come off first so that the canvas and the header stop calling back into a dying
// object. deleteAllChildren destroys the list box, which patchervis added as a child, so the
// pointer is cleared afterwards rather than left dangling.
DataViewComponent::~DataViewComponent()
{
    patcherinvis();
    deleteAllChildren();
    listBox = nullptr;
    cellFont.reset();
}

// Every call refreshes the view and the font, but the list box is built only on the first call.
// Later calls return before the model flags are cleared again.
void DataViewComponent::patchervis(t_object *view)
{
    patcherView = view;
    fontName = NoxLookAndFeel::systemFontName();
    rebuildFont();
    if (listBox)
        return;
    // The table itself is the list box's model, so the list box asks the section and cell methods
    // below for rows, cells and editors.
    listBox = new HierarchicalTableListBox(juce::String(), this);
    addAndMakeVisible(listBox);
    listBox->setFocusContainerType(juce::Component::FocusContainerType::focusContainer);
    // Clicks do not take keyboard focus on their own. sectionCellClicked grabs it explicitly when
    // only single selection is allowed.
    listBox->setMouseClickGrabsKeyboardFocus(false);
    // Row heights are kept at one pixel or more: a rowHeight of 0.4 rounds to 0 and is raised to
    // 1.
    listBox->setRowHeight(std::max(1, round_int(rowHeight)));
    listBox->setHeaderHeight(round_int(jdataview_getcolumnheaderheight(dv)));
    listBox->getHeader().addListener(this);
    // The horizontal scroll bar shows only when the right column is not auto-sized, since
    // auto-sizing fits the columns to the visible width.
    listBox->getViewport()->setScrollBarsShown(true, jdataview_getautosizerightcolumn(dv) == 0);
    listBox->setOutlineThickness(static_cast<int>(jdataview_getborderthickness(dv)));
    selectionIsCircular = false;
    topIsSelectable = false;
    // Places the new list box inside the inset right away instead of waiting for the next size
    // change.
    resized();
}

// The kernel receives the current size and the canvas size, and writes the wanted size into w and
// h. Only a nonzero answer resizes the table, with each side clamped at zero. thenSizeRightColumn
// then refits the last column to the new width.
void DataViewComponent::sizeToContainer(int canvasWidth, int canvasHeight, bool thenSizeRightColumn)
{
    t_object *box = nullptr;
    // When the table sits inside a box component, the box's message target is passed to the
    // kernel; otherwise null is passed.
    if (auto *bc = findParentComponentOfClass<BoxComponent>())
        box = bc->getBoxForMessages();
    double w = getWidth(), h = getHeight();
    if (jdataview_containersize(dv, box, &w, &h, canvasWidth, canvasHeight)) {
        setSize(std::max(0, round_int(w)), std::max(0, round_int(h)));
        if (thenSizeRightColumn)
            autoSizeRightColumn();
    }
}

// Fetches the canvas only from a patcher view that answers "patchercomponent", and moves the
// component listener from the old canvas to the new one. After that, each canvas resize reaches
// componentMovedOrResized. One first sizing follows, with 0 by 0 when there is no canvas, and it
// leaves the right column alone.
void DataViewComponent::deferredInitHack()
{
    juce::Component *canvas = nullptr;
    if (patcherView && zgetfn(patcherView, gensym("patchercomponent")))
        object_method(patcherView, gensym("patchercomponent"), &canvas);
    if (patcherComponent)
        patcherComponent->removeComponentListener(this);
    patcherComponent = canvas;
    if (canvas)
        canvas->addComponentListener(this);
    sizeToContainer(canvas ? canvas->getWidth() : 0, canvas ? canvas->getHeight() : 0, false);
}

// Undoes what patchervis and deferredInitHack registered. The canvas pointer is cleared so that a
// second call does not remove the listener again.
void DataViewComponent::patcherinvis()
{
    if (patcherComponent)
        patcherComponent->removeComponentListener(this);
    patcherComponent = nullptr;
    if (listBox)
        listBox->getHeader().removeListener(this);
}

// Moves of the canvas are ignored; a resize refits the table and then its right column.
void DataViewComponent::componentMovedOrResized(juce::Component &c, bool, bool wasResized)
{
    if (wasResized)
        sizeToContainer(c.getWidth(), c.getHeight(), true);
}

// The inset is taken off each side: a 200 by 100 table with inset 4 gives a 192 by 92 list box at
// (4, 4).
void DataViewComponent::resized()
{
    if (listBox)
        listBox->setBounds(getLocalBounds().reduced(static_cast<int>(jdataview_getinset(dv))));
}

// The font name is fetched again only when the view follows the system font; otherwise a
// look-and-feel change leaves the font as it is.
void DataViewComponent::lookAndFeelChanged()
{
    if (!jdataview_getusesystemfont(dv))
        return;
    fontName = NoxLookAndFeel::systemFontName();
    rebuildFont();
}

// Before the list box exists, or when the data view asks to keep focus, the table itself takes the
// focus; otherwise focus goes to the list box.
void DataViewComponent::grabKeyboardFocus()
{
    if (!listBox || jdataview_getoverridefocus(dv))
        juce::Component::grabKeyboardFocus();
    else
        listBox->grabKeyboardFocus();
}

// With plainFont set, fontSize is the font height. Otherwise fontSize is the character (ascent)
// height, through CharacterHeightFont. A null fontName gives an empty typeface name.
void DataViewComponent::rebuildFont()
{
    const juce::String name = juce::String::fromUTF8(fontName ? fontName->name : "");
    cellFont.reset();
    if (plainFont)
        cellFont = std::make_unique<juce::Font>(name, fontSize, juce::Font::plain);
    else
        cellFont = std::make_unique<juce::Font>(CharacterHeightFont(name, fontSize, juce::Font::plain).font);
}

// ---- addresses -------------------------------------------------------------------------------------------

void *DataViewComponent::rowOf(void *section, int row)
{
    // Negative rows, which mark no row, map to null without asking the kernel.
    return row >= 0 ? jdataview_id2row(dv, static_cast<t_jdv_section *>(section), row) : nullptr;
}

t_symbol *DataViewComponent::nameOf(int columnId) { return jdataview_id2colname(dv, columnId); }

// ---- queries and commands ----------------------------------------------------------------------------

void DataViewComponent::deselect()
{
    if (listBox)
        listBox->deselectAllRows();
}

// Guarded because an empty list would ask for the range 0 to -1.
void DataViewComponent::selectAll()
{
    if (listBox && listBox->getNumRows() > 0)
        listBox->selectRangeOfRows(0, listBox->getNumRows() - 1);
}

int DataViewComponent::selectedRowCount() { return listBox ? listBox->getNumSelectedRows() : 0; }

// The selection is read together with the one section it lies in. Rows the kernel maps to null are
// skipped, so out can hold fewer entries than selectedRowCount reports.
void DataViewComponent::getSelectedRows(std::vector<void *> &out)
{
    out.clear();
    if (!listBox)
        return;
    juce::SparseSet<int> rows;
    void *section = nullptr;
    listBox->getSelectedRowsAndSection(rows, &section);
    for (int i = 0; i < rows.size(); i++)
        if (void *r = rowOf(section, rows[i]))
            out.push_back(r);
}

// The caller gets a null-terminated array from sysmem_newptr: three selected rows give four slots,
// and the last is null. It returns null both for an empty selection and for a failed allocation.
void **DataViewComponent::getSelection()
{
    std::vector<void *> rows;
    getSelectedRows(rows);
    if (rows.empty())
        return nullptr;
    auto **a = static_cast<void **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(void *) * (rows.size() + 1))));
    if (!a)
        return nullptr;
    std::copy(rows.begin(), rows.end(), a);
    a[rows.size()] = nullptr;
    return a;
}

// A negative row count is clamped to 0, so there is always room for the terminating null. count
// reports 0 when the allocation fails.
void **DataViewComponent::getRowsForSection(void *section, long *count)
{
    const long n = std::max(0L, jdataview_section_getnumrows(dv, static_cast<t_jdv_section *>(section)));
    auto **a = static_cast<void **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(void *) * (static_cast<size_t>(n) + 1))));
    if (count)
        *count = a ? n : 0;
    if (!a)
        return nullptr;
    for (long i = 0; i < n; i++)
        a[i] = rowOf(section, static_cast<int>(i));
    a[n] = nullptr;
    return a;
}

int DataViewComponent::getSortColumn() { return listBox ? listBox->getHeader().getSortColumnId() : 0; }

int DataViewComponent::getColumnIdOfIndex(int index, int onlyVisible)
{
    return listBox ? listBox->getHeader().getColumnIdOfIndex(index, onlyVisible != 0) : 0;
}

// Walks the columns in header order, hidden ones included. Each named column is appended with its
// header width, or 0 while it is hidden. Columns the kernel cannot name are skipped.
void DataViewComponent::appendColumnInfo(struct _dictionary *d)
{
    if (!listBox || !d)
        return;
    juce::TableHeaderComponent &h = listBox->getHeader();
    for (int i = 0; i < h.getNumColumns(false); i++) {
        const int id = h.getColumnIdOfIndex(i, false);
        if (t_symbol *name = nameOf(id))
            dictionary_appendlong(reinterpret_cast<t_dictionary *>(d), name,
                                  h.isColumnVisible(id) ? h.getColumnWidth(id) : 0);
    }
}

juce::ScrollBar *DataViewComponent::getVertScrollBar()
{
    return listBox ? &listBox->getViewport()->getVerticalScrollBar() : nullptr;
}

juce::ScrollBar *DataViewComponent::getHorizScrollBar()
{
    return listBox ? &listBox->getViewport()->getHorizontalScrollBar() : nullptr;
}

void DataViewComponent::selectRowAlone(t_jdv_section *section, long row)
{
    if (listBox)
        listBox->selectRowInSection(section, static_cast<int>(row), false, true);
}

void DataViewComponent::scrollToSection(t_jdv_section *section)
{
    if (listBox)
        listBox->scrollToSectionHeader(section);
}

void DataViewComponent::forceCellVisible(t_jcolumn *, t_jdv_section *section, long row)
{
    if (listBox)
        listBox->scrollToEnsureSectionRowIsOnscreen(section, static_cast<int>(row));
}

void DataViewComponent::setScrollBarsShown(bool vertical, bool horizontal)
{
    if (listBox)
        listBox->getViewport()->setScrollBarsShown(vertical, horizontal);
}

// Non-finite values are ignored, so the scroll bar never gets a NaN or infinite range.
void DataViewComponent::setScrollRange(bool vertical, double start, double size)
{
    if (juce::ScrollBar *bar = vertical ? getVertScrollBar() : getHorizScrollBar())
        if (std::isfinite(start) && std::isfinite(size))
            bar->setCurrentRange(start, size);
}

// Each out-pointer is optional. The result is false only when the scroll bar cannot be had, which
// means there is no list box yet.
bool DataViewComponent::getScrollValues(bool vertical, double *rangestart, double *rangeend, double *visiblestart,
                                        double *visiblesize)
{
    juce::ScrollBar *bar = vertical ? getVertScrollBar() : getHorizScrollBar();
    if (!bar)
        return false;
    if (rangestart)
        *rangestart = bar->getMinimumRangeLimit();
    if (rangeend)
        *rangeend = bar->getMaximumRangeLimit();
    if (visiblestart)
        *visiblestart = bar->getCurrentRangeStart();
    if (visiblesize)
        *visiblesize = bar->getCurrentRangeSize();
    return true;
}

// The position counts hidden columns too, so it follows the header's full order.
t_jcolumn *DataViewComponent::getHeaderColumn(long position)
{
    if (!listBox || position < 0 || position >= listBox->getHeader().getNumColumns(false))
        return nullptr;
    return jdataview_id2column(dv, listBox->getHeader().getColumnIdOfIndex(static_cast<int>(position), false));
}

// A column already in the header reports its live width, which the user may have dragged. Any
// other column reports the width stored on the column.
long DataViewComponent::getColumnWidth(t_jcolumn *column)
{
    if (!column)
        return 0;
    if (listBox && listBox->getHeader().getIndexOfColumnId(column->id, false) >= 0)
        return listBox->getHeader().getColumnWidth(column->id);
    return column->width;
}

// ---- columns ---------------------------------------------------------------------------------------------

int DataViewComponent::getHeaderColumnFlags(int columnId) const
{
    // Returns -1 for a column that addColumn never recorded or that is no longer in the header.
    // The stored visible and sort bits are replaced by the header's live state, because the user
    // changes both from the header.
    auto it = headerColumns.find(columnId);
    if (!listBox || it == headerColumns.end() || listBox->getHeader().getIndexOfColumnId(columnId, false) < 0)
        return -1;
    int flags = it->second.flags & ~(juce::TableHeaderComponent::visible | juce::TableHeaderComponent::sortedForwards |
                                     juce::TableHeaderComponent::sortedBackwards);
    const juce::TableHeaderComponent &h = listBox->getHeader();
    if (h.isColumnVisible(columnId))
        flags |= juce::TableHeaderComponent::visible;
    if (h.getSortColumnId() == columnId)
        flags |= h.isSortedForwards() ? juce::TableHeaderComponent::sortedForwards
                                      : juce::TableHeaderComponent::sortedBackwards;
    return flags;
}

// Returns -1 for unknown columns; autoSizeRightColumn treats a negative maximum as no maximum.
int DataViewComponent::getHeaderColumnMinimumWidth(int columnId) const
{
    auto it = headerColumns.find(columnId);
    return it == headerColumns.end() ? -1 : it->second.minWidth;
}

int DataViewComponent::getHeaderColumnMaximumWidth(int columnId) const
{
    auto it = headerColumns.find(columnId);
    return it == headerColumns.end() ? -1 : it->second.maxWidth;
}

// A column whose id is already in the header is ignored. A column is resizable only when its
// minimum width is below its maximum. It is initially sorted only when it is also sortable.
void DataViewComponent::addColumn(t_jcolumn *c)
{
    if (!listBox || !c)
        return;
    juce::TableHeaderComponent &h = listBox->getHeader();
    if (h.getIndexOfColumnId(c->id, false) >= 0)
        return;
    HeaderColumn info;
    info.minWidth = static_cast<int>(jcolumn_getminwidth(c));
    info.maxWidth = static_cast<int>(jcolumn_getmaxwidth(c));
    if (jcolumn_getvisible(c))
        info.flags |= juce::TableHeaderComponent::visible;
    if (info.minWidth < info.maxWidth)
        info.flags |= juce::TableHeaderComponent::resizable;
    if (jcolumn_getdraggable(c))
        info.flags |= juce::TableHeaderComponent::draggable;
    if (jcolumn_gethideable(c))
        info.flags |= juce::TableHeaderComponent::appearsOnColumnMenu;
    if (jcolumn_getsortable(c)) {
        info.flags |= juce::TableHeaderComponent::sortable;
        if (jcolumn_getinitiallysorted(c))
            info.flags |= juce::TableHeaderComponent::sortedForwards;
    }
    // -1 appends the column at the end. If the column to insert before is named and found, the new
    // column takes that column's index and pushes it right.
    int insertIndex = -1;
    if (t_symbol *before = jcolumn_getinsertbefore(c))
        if (t_jcolumn *b = jdataview_getnamedcolumn(dv, before))
            insertIndex = h.getIndexOfColumnId(b->id, false);
    // The flags and limits are recorded so that later flag changes and flag queries have a base to
    // start from.
    headerColumns[c->id] = info;
    const t_symbol *label = jcolumn_getlabel(c);
    h.addColumn(juce::String::fromUTF8(label ? label->name : ""), c->id, static_cast<int>(jcolumn_getwidth(c)),
                info.minWidth, info.maxWidth, info.flags, insertIndex);
}

// Changes a column's flags by removing the column and adding it again at the same index. Its name,
// width, visibility and sort state are carried over, so only the stored flags and limits change.
// The caller must ensure the list box exists.
void DataViewComponent::reAddHeaderColumn(int columnId, const HeaderColumn &info)
{
    juce::TableHeaderComponent &h = listBox->getHeader();
    const int index = h.getIndexOfColumnId(columnId, false);
    if (index < 0)
        return;
    const juce::String name = h.getColumnName(columnId);
    const int width = h.getColumnWidth(columnId);
    const bool shown = h.isColumnVisible(columnId);
    const bool sorted = h.getSortColumnId() == columnId, forwards = h.isSortedForwards();
    int flags = info.flags & ~(juce::TableHeaderComponent::visible | juce::TableHeaderComponent::sortedForwards |
                               juce::TableHeaderComponent::sortedBackwards);
    if (shown)
        flags |= juce::TableHeaderComponent::visible;
    if (sorted)
        flags |= forwards ? juce::TableHeaderComponent::sortedForwards : juce::TableHeaderComponent::sortedBackwards;
    headerColumns[columnId] = info;
    h.removeColumn(columnId);
    h.addColumn(name, columnId, width, info.minWidth, info.maxWidth, flags, index);
}

// Works on a copy of the recorded entry, which reAddHeaderColumn then stores. Columns that
// addColumn never recorded are ignored.
void DataViewComponent::setHeaderFlag(t_jcolumn *c, int flag, bool on)
{
    if (!listBox || !c || headerColumns.find(c->id) == headerColumns.end())
        return;
    HeaderColumn info = headerColumns[c->id];
    info.flags = on ? (info.flags | flag) : (info.flags & ~flag);
    reAddHeaderColumn(c->id, info);
}

// Adds the data view's columns in its own order; addColumn skips null columns and duplicates.
void DataViewComponent::initializeTable()
{
    const long n = jdataview_getnumcolumns(dv);
    for (long i = 0; i < n; i++)
        addColumn(jdataview_getnthcolumn(dv, i));
}

void DataViewComponent::setColumnName(t_jcolumn *c, t_symbol *label)
{
    if (listBox && c)
        listBox->getHeader().setColumnName(c->id, juce::String::fromUTF8(label ? label->name : ""));
}

// Only columns marked hidden on the kernel side are touched, and each of them is shown in the
// header.
void DataViewComponent::showInvisibleColumns()
{
    const long n = jdataview_getnumcolumns(dv);
    for (long i = 0; i < n; i++) {
        t_jcolumn *c = jdataview_getnthcolumn(dv, i);
        if (!c || !c->hidden)
            continue;
        c->hidden = 0; // directly: the column's own notice would come back here
        if (listBox)
            listBox->getHeader().setColumnVisible(c->id, true);
    }
}

// Widens the last visible column to fill the rest of the visible width. With a visible content
// width of 400, inset 4 and other columns of 100 and 150, room = 400 - (4 + 1 + 250) = 145. If the
// maximum is 120, the column grows to 120 unless it is already that wide. With no maximum and a
// minimum of 50, it becomes 145. If room is 0 or less, nothing changes.
void DataViewComponent::autoSizeRightColumn()
{
    if (!listBox || !jdataview_getautosizerightcolumn(dv))
        return;
    juce::TableHeaderComponent &h = listBox->getHeader();
    const int visible = h.getNumColumns(true);
    if (visible < 1)
        return;
    const int last = h.getColumnIdOfIndex(visible - 1, true);
    long others = 0;
    for (int i = 0; i < visible - 1; i++)
        others += h.getColumnWidth(h.getColumnIdOfIndex(i, true));
    const long room = listBox->getVisibleContentWidth() - (jdataview_getinset(dv) + 1 + others);
    if (room <= 0)
        return;
    const int maxWidth = getHeaderColumnMaximumWidth(last), minWidth = getHeaderColumnMinimumWidth(last);
    if (maxWidth >= 0 && room >= maxWidth) {
        if (h.getColumnWidth(last) < maxWidth)
            h.setColumnWidth(last, maxWidth);
    } else if (room >= minWidth) {
        h.setColumnWidth(last, static_cast<int>(room));
    }
}

// An auto-sized column measures every row's cell text in this section and skips failed or empty
// texts. It takes the widest, at least 32, and adds 8: a widest text of 20 gives 40, and one of 90
// gives 98. Any other column uses its stored width, with 0 meaning 100. The result is scaled by
// the zoom, so 98 at 1.5 becomes 147.
int DataViewComponent::getColumnAutoSizeWidthForSection(void *section, int columnId)
{
    t_jcolumn *c = jdataview_id2column(dv, columnId);
    if (!c)
        return 0;
    int width = 0;
    if (jcolumn_getautosize(c)) {
        t_symbol *name = jcolumn_getname(c);
        const int n = getNumRowsForSection(section);
        int widest = 0;
        char text[kCellTextSize];
        // Before any font has been built, text is measured with a 14-point default font.
        const juce::Font font = cellFont ? *cellFont : juce::Font(14.f);
        for (int r = 0; r < n; r++) {
            text[0] = 0;
            if (jdataview_getcelltext(dv, name, rowOf(section, r), text, kCellTextSize) != 0 || !text[0])
                continue;
            widest = std::max(widest, font.getStringWidth(outside_text(text)));
        }
        width = std::max(widest, 32) + 8;
    } else {
        width = static_cast<int>(jcolumn_getwidth(c));
        if (width == 0)
            width = 100;
    }
    if (ZoomController *zc = getZoomController())
        width = round_int(width * zc->getZoomFactor());
    return width;
}

// Refits the right column, then copies each column's header visibility back into the kernel
// column, so hiding a column from the header menu reaches the data view.
void DataViewComponent::tableColumnsChanged(juce::TableHeaderComponent *h)
{
    autoSizeRightColumn();
    if (!h)
        return;
    for (int i = 0; i < h->getNumColumns(false); i++) {
        const int id = h->getColumnIdOfIndex(i, false);
        if (t_jcolumn *c = jdataview_id2column(dv, id))
            jcolumn_setvisible(c, h->isColumnVisible(id) ? 1 : 0);
    }
}

void DataViewComponent::tableColumnsResized(juce::TableHeaderComponent *) { autoSizeRightColumn(); }

// A change of sort column can change the header's layout, so the right column is refitted here as
// well.
void DataViewComponent::tableSortOrderChanged(juce::TableHeaderComponent *) { autoSizeRightColumn(); }

// ---- sorting and content -----------------------------------------------------------------------------

void DataViewComponent::sortOrderChanged(int columnId, bool forwards)
{
    // The kernel sorts its rows by the named column. The content is refreshed even when the id has
    // no name.
    if (t_symbol *name = nameOf(columnId))
        jdataview_sort(dv, name, forwards ? 1 : 0);
    updateContent();
}

void DataViewComponent::sortColumn(int columnId, bool forwards)
{
    if (!listBox)
        return;
    juce::TableHeaderComponent &h = listBox->getHeader();
    // Asking the header for the sort it already has would change nothing, so the table is
    // re-sorted explicitly to pick up changed data.
    if (h.getSortColumnId() == columnId && h.isSortedForwards() == forwards)
        h.reSortTable();
    else
        h.setSortColumnId(columnId, forwards);
}

// Re-runs the current sort, with its column and direction, through sortColumn.
void DataViewComponent::resort()
{
    if (listBox)
        sortColumn(listBox->getHeader().getSortColumnId(), listBox->getHeader().isSortedForwards());
}

void DataViewComponent::updateContent()
{
    if (!listBox)
        return;
    // contentUpdates counts only the refreshes made with a list box. The right column is refitted
    // before the rows are re-read.
    contentUpdates++;
    autoSizeRightColumn();
    listBox->updateContent();
}

// ---- sections ----------------------------------------------------------------------------------------

int DataViewComponent::getNumSections() { return static_cast<int>(jdataview_numsections(dv)); }

void *DataViewComponent::getSectionAtIndex(int index) { return jdataview_getnthsection(dv, index); }

bool DataViewComponent::isSectionOpen(void *s) { return jdataview_section_isopen(dv, static_cast<t_jdv_section *>(s)) != 0; }

void DataViewComponent::sectionSetOpen(void *s, bool open)
{
    jdataview_section_setopen(dv, static_cast<t_jdv_section *>(s), open ? 1 : 0);
}

// The sections always show all their rows, so the default count of shown items below is never used
// to cut a section short.
bool DataViewComponent::sectionShowsAll(void *) { return true; }

bool DataViewComponent::isSectionHeaderVisible(void *s)
{
    return jdataview_section_headervisible(dv, static_cast<t_jdv_section *>(s)) != 0;
}

int DataViewComponent::getNumRowsForSection(void *s)
{
    return static_cast<int>(std::max(0L, jdataview_section_getnumrows(dv, static_cast<t_jdv_section *>(s))));
}

juce::String DataViewComponent::getSectionHeaderName(void *s)
{
    t_symbol *name = jdataview_section_getname(dv, static_cast<t_jdv_section *>(s));
    return juce::String::fromUTF8(name ? name->name : "");
}

int DataViewComponent::getSectionDefaultShowingItemCount(void *) { return 0; }

// Returns an empty image when the section has no icon or the surface yields no image.
juce::Image DataViewComponent::getSectionHeaderIcon(void *s)
{
    t_jsurface *icon = jdataview_section_geticon(dv, static_cast<t_jdv_section *>(s));
    juce::Image *image = icon ? jgraphics_image_from_surface(icon) : nullptr;
    return image ? *image : juce::Image();
}

// Section headers draw only a bottom outline.
void DataViewComponent::getSectionHeaderOutline(bool &top, bool &bottom)
{
    top = false;
    bottom = true;
}

// ---- clicks, selection, hover, keys --------------------------------------------------------------------

void DataViewComponent::sectionCellClicked(void *section, int row, int columnId, const juce::MouseEvent &)
{
    // Columns offer no custom menu: the data view has no operation that would fill one.
    if (!jdataview_getcanselectmultiple(dv) && listBox) {
        // With single selection, the clicked row becomes the only selected row, and the list box
        // takes the focus that clicks do not grab by themselves.
        listBox->selectRowInSection(section, row, false, true);
        listBox->grabKeyboardFocus();
    }
    t_jcolumn *c = jdataview_id2column(dv, columnId);
    // The kernel hears the click with the column's name, or null for an unknown column, and the
    // row's reference.
    jdataview_selected(dv, c ? jcolumn_getname(c) : nullptr, rowOf(section, row));
}

void DataViewComponent::sectionCellDoubleClicked(void *section, int row, int columnId, const juce::MouseEvent &)
{
    t_jcolumn *c = jdataview_id2column(dv, columnId);
    jdataview_doubleclick(dv, c ? jcolumn_getname(c) : nullptr, rowOf(section, row));
}

// A row of -1 means no row is selected, and the kernel is not told.
void DataViewComponent::selectedRowsChangedInSection(void *section, int row)
{
    if (row >= 0)
        jdataview_selectedrow(dv, rowOf(section, row));
}

// The delete key removes rows only when the data view has enabled it; otherwise the key does
// nothing here.
void DataViewComponent::deleteKeyPressedInSection(void *, int)
{
    if (jdataview_getenabledeletekey(dv))
        jdataview_deleteselectedrows(dv);
}

// Acts only on a selected row. A named return-key column sends the key to that column's editor
// alone. Otherwise the visible columns are tried from left to right until one editor handles the
// key.
void DataViewComponent::returnKeyPressedInSection(void *section, int row)
{
    if (!listBox || !listBox->isRowSelectedInSection(section, row))
        return;
    auto editor_at = [&](int columnId) {
        return dynamic_cast<DataViewCellEditor *>(listBox->getSectionCellComponent(section, columnId, row));
    };
    if (t_jcolumn *c = jdataview_getreturnkeycolumn(dv)) {
        if (DataViewCellEditor *e = editor_at(c->id))
            e->returnKeyPressed();
        return;
    }
    juce::TableHeaderComponent &h = listBox->getHeader();
    for (int i = 0; i < h.getNumColumns(true); i++)
        if (DataViewCellEditor *e = editor_at(h.getColumnIdOfIndex(i, true)))
            if (e->returnKeyPressed())
                return;
}

bool DataViewComponent::typeToSelect(const juce::KeyPress &key, void *section)
{
    // A shortcut is no typing: with Ctrl (the command key here) or Alt held, or with a control
    // character as its text (the X server sends Ctrl-C as 0x03), the key neither extends the typed
    // prefix nor moves the selection, and goes on to the key mappings unhandled. Otherwise Ctrl-C
    // would select another row before its command copied it.
    const juce::ModifierKeys mods = key.getModifiers();
    const juce::juce_wchar typed = key.getTextCharacter();
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown() || (typed != 0 && typed < 0x20) || typed == 0x7f)
        return false;
    // The unsigned subtraction stays correct when the millisecond counter wraps around.
    const uint32_t now = clock ? clock() : juce::Time::getApproximateMillisecondCounter();
    // A pause of more than a second starts a new prefix, and the kernel first hears an empty one.
    // Typing "a" and then "b" 300 ms later sends "a" and then "ab"; a "c" after a 1.5 s pause
    // sends "c".
    if (now - lastKeyTime > 1000) {
        typedPrefix.clear();
        jdataview_keynavigate(dv, "");
    }
    // Space inside a section is taken as handled without joining the prefix or resetting the
    // timer.
    if (section && key.isKeyCode(juce::KeyPress::spaceKey))
        return true;
    const juce::juce_wchar ch = key.getTextCharacter();
    if (ch != 0)
        typedPrefix += juce::String::charToString(ch);
    lastKeyTime = now;
    jdataview_keynavigate(dv, typedPrefix.toRawUTF8());
    // Even after navigating, the key is reported as unhandled, so it goes on to the list box and
    // the key mappings.
    return false;
}

bool DataViewComponent::otherKeyPressedInSection(const juce::KeyPress &key, void *section, int)
{
    return typeToSelect(key, section);
}

bool DataViewComponent::keyPressedWhenNothingSelected(const juce::KeyPress &key)
{
    // Return with nothing selected is neither typing nor handled here.
    if (key.isKeyCode(juce::KeyPress::returnKey))
        return false;
    return typeToSelect(key, nullptr);
}

bool DataViewComponent::ignoreAllKeyPresses() { return ignoreKeys; }

void DataViewComponent::mouseEnteredSectionCell(void *section, int row, int columnId, const juce::MouseEvent &)
{
    // The list box's pointer tracker and a cell's editor may both report entering the same cell:
    // the client hears it once, when the cell under the mouse changes.
    if (section == hoverSection && row == hoverRow && columnId == hoverColumn)
        return;
    // The kernel receives the column's name and the row's reference; the hover fields then
    // remember the cell.
    jdataview_cellenter(dv, nameOf(columnId), rowOf(section, row));
    hoverSection = section;
    hoverRow = row;
    hoverColumn = columnId;
}

// Moves inside the same cell do nothing. Moving onto another cell is reported as an enter, and no
// exit is sent here for the old cell.
void DataViewComponent::mouseMovedInSectionCell(void *section, int row, int columnId, const juce::MouseEvent &e)
{
    if (section != hoverSection || row != hoverRow || columnId != hoverColumn)
        mouseEnteredSectionCell(section, row, columnId, e);
}

// Clearing the hover fields lets the next enter be heard, even when it is the same cell again.
void DataViewComponent::mouseExitedSectionCell(void *section, int row, int columnId, const juce::MouseEvent &)
{
    jdataview_cellexit(dv, nameOf(columnId), rowOf(section, row));
    hoverSection = nullptr;
    hoverRow = -1;
    hoverColumn = -1;
}

juce::String DataViewComponent::getSectionCellTooltip(void *section, int row, int columnId)
{
    if (!listBox)
        return {};
    // The cell's rectangle is handed to the kernel, so the tooltip can depend on where the cell
    // lies.
    const juce::Rectangle<int> r = listBox->getSectionCellPosition(section, columnId, row, true);
    t_rect rect = {static_cast<double>(r.getX()), static_cast<double>(r.getY()), static_cast<double>(r.getWidth()),
                   static_cast<double>(r.getHeight())};
    char text[kCellTextSize];
    text[0] = 0;
    // A nonzero result from the kernel means no tooltip, and an empty string is returned.
    if (jdataview_getcelltooltip(dv, nameOf(columnId), rowOf(section, row), &rect, text, kCellTextSize) != 0)
        return {};
    // Ends the string on the last byte, in case the kernel filled the whole buffer.
    text[kCellTextSize - 1] = 0;
    return outside_text(text);
}

juce::String DataViewComponent::getSectionDragSourceDescription(void *section, const juce::SparseSet<int> &rows)
{
    // A drag carries a description of the first selected row's object only; with dragging disabled
    // or no rows selected, it is empty.
    if (!jdataview_getdragenabled(dv) || rows.isEmpty())
        return {};
    return dataview_drag_description(jdataview_getrowobject(dv, rowOf(section, rows[0])));
}

// ---- cell editors -----------------------------------------------------------------------------------------

juce::Component *DataViewComponent::refreshComponentForSectionCell(void *section, int row, int columnId, bool,
                                                                   juce::Component *existing)
{
    // A column that asks per row gets its editor kind and options from the kernel for each row;
    // otherwise the column's single kind is used. Kind 0 means no editor, and any existing one is
    // deleted.
    t_jcolumn *c = jdataview_id2column(dv, columnId);
    void *rowref = rowOf(section, row);
    long kind = 0, options = 0;
    if (c && jcolumn_getrowcomponentmsg(c))
        kind = jdataview_getcellcomponent(dv, jcolumn_getname(c), rowref, &options);
    else if (c)
        kind = jcolumn_getcomponent(c);
    if (kind == 0) {
        delete existing;
        return nullptr;
    }
    auto *old = dynamic_cast<DataViewCellEditor *>(existing);
    // The editing state is read before the old editor can be deleted, so editing goes on in a
    // replacement built for the same cell.
    const bool wasEditing = old && old->isEditing();
    juce::Component *comp = existing;
    // An editor is reused only while it still shows the same row reference. Otherwise it is
    // replaced by a new one from the shared factory.
    if (!old || old->getRowRef() != rowref) {
        delete existing;
        comp = s_editorMaker ? s_editorMaker(*this, kind, options) : nullptr;
        if (!comp)
            return nullptr;
        if (options & 0x1000)
            comp->setEnabled(false);
    }
    auto *editor = dynamic_cast<DataViewCellEditor *>(comp);
    // Anything the factory builds that is not a DataViewCellEditor is deleted, and the cell stays
    // empty.
    if (!editor) {
        delete comp;
        return nullptr;
    }
    // Clicking the row around an editor does not take focus away from the editor.
    if (listBox)
        if (juce::Component *rowComponent = listBox->getSectionRowComponent(section, row))
            rowComponent->setMouseClickGrabsKeyboardFocus(false);
    editor->setSectionRowAndColumn(section, row, columnId);
    editor->setRowRef(rowref);
    if (wasEditing)
        editor->edit();
    return comp;
}

// Rebinds an existing editor to the cell's current address and row reference, for example after
// sorting has moved rows.
void DataViewComponent::refreshCellEditor(void *section, int row, int columnId)
{
    if (!listBox)
        return;
    if (auto *e = dynamic_cast<DataViewCellEditor *>(listBox->getSectionCellComponent(section, columnId, row))) {
        e->setSectionRowAndColumn(section, row, columnId);
        e->setRowRef(rowOf(section, row));
    }
}

// Children of the row component that carry a "_tableColumnId" property are treated as cell
// components and refreshed by that column id; all other children are skipped.
void DataViewComponent::refreshCustomComponentsForRowInSection(void *section, int row, bool)
{
    juce::Component *rowComponent = listBox ? listBox->getSectionRowComponent(section, row) : nullptr;
    if (!rowComponent)
        return;
    for (juce::Component *child : rowComponent->getChildren()) {
        const juce::var id = child->getProperties()["_tableColumnId"];
        if (!id.isVoid())
            refreshCellEditor(section, row, static_cast<int>(id));
    }
}

// A cell scrolled off screen has no component, so the row is scrolled into view and the cell is
// looked up again before editing.
void DataViewComponent::editSectionCell(void *section, int row, int column)
{
    if (!listBox)
        return;
    juce::Component *c = listBox->getSectionCellComponent(section, column, row);
    if (!c) {
        listBox->scrollToEnsureSectionRowIsOnscreen(section, row);
        c = listBox->getSectionCellComponent(section, column, row);
    }
    if (auto *e = dynamic_cast<DataViewCellEditor *>(c))
        e->edit();
}

void DataViewComponent::setSectionCellEnabled(void *section, int row, int column, int enabled)
{
    if (!listBox)
        return;
    if (juce::Component *c = listBox->getSectionCellComponent(section, column, row))
        c->setEnabled(enabled != 0);
}

// Only the visible columns' cells are enabled or disabled.
void DataViewComponent::enableRowInSection(void *section, int row, int enabled)
{
    if (!listBox)
        return;
    juce::TableHeaderComponent &h = listBox->getHeader();
    for (int i = 0; i < h.getNumColumns(true); i++)
        setSectionCellEnabled(section, row, h.getColumnIdOfIndex(i, true), enabled);
}

// ---- services for the editors ---------------------------------------------------------------------------

long DataViewComponent::getSectionCellText(void *section, int row, int column, char *buffer, int size)
{
    return jdataview_getcelltext(dv, nameOf(column), rowOf(section, row), buffer, size);
}

// length receives n, which starts at 0, whatever the kernel returns; the kernel's error code is
// passed through.
long DataViewComponent::getSectionCellTextLength(void *section, int row, int column, int *length)
{
    long n = 0;
    const long err = jdataview_getcelltextlength(dv, nameOf(column), rowOf(section, row), &n);
    if (length)
        *length = static_cast<int>(n);
    return err;
}

long DataViewComponent::getSectionCellValues(void *section, int row, int column, long *count, t_atom *values)
{
    return jdataview_getcellvalue(dv, nameOf(column), rowOf(section, row), count, values);
}

// Reads a single atom. A kernel error, or no value at all, gives 0.
long DataViewComponent::getSectionCellIntegerValue(void *section, int row, int column)
{
    t_atom a;
    long count = 1;
    if (getSectionCellValues(section, row, column, &count, &a) != 0 || count < 1)
        return 0;
    return static_cast<long>(atom_getlong(&a));
}

// Works like the integer reader, with 0.0 in place of 0.
double DataViewComponent::getSectionCellDoubleValue(void *section, int row, int column)
{
    t_atom a;
    long count = 1;
    if (getSectionCellValues(section, row, column, &count, &a) != 0 || count < 1)
        return 0.;
    return atom_getfloat(&a);
}

void DataViewComponent::setSectionCellValues(void *section, int row, int column, long count, t_atom *values)
{
    jdataview_setcellvalue(dv, nameOf(column), rowOf(section, row), count, values);
}

void DataViewComponent::setSectionCellIntegerValue(void *section, int row, int column, int value)
{
    t_atom a;
    atom_setlong(&a, value);
    setSectionCellValues(section, row, column, 1, &a);
}

void DataViewComponent::setSectionCellDoubleValue(void *section, int row, int column, double value)
{
    t_atom a;
    atom_setfloat(&a, value);
    setSectionCellValues(section, row, column, 1, &a);
}

// A null text counts as an empty one. asString wins over asSymbol. With neither flag set, the text
// is parsed into a list of atoms, so "1 2 foo" gives three atoms. That parsed list is freed once
// it has been handed on.
void DataViewComponent::setSectionCellTextValue(void *section, int row, int column, const char *text, int asSymbol,
                                                int asString)
{
    const char *t = text ? text : "";
    t_atom a;
    if (asString) {
        t_string *s = string_new(t);
        atom_setobj(&a, reinterpret_cast<t_object *>(s));
        setSectionCellValues(section, row, column, 1, &a);
    } else if (asSymbol) {
        atom_setsym(&a, gensym(t));
        setSectionCellValues(section, row, column, 1, &a);
    } else {
        long ac = 0;
        t_atom *av = nullptr;
        atom_setparse(&ac, &av, t);
        setSectionCellValues(section, row, column, ac, av);
        if (av)
            sysmem_freeptr(av);
    }
}

// The current item goes in and comes back out through a long, as the kernel expects, and is
// narrowed back to int afterwards.
long DataViewComponent::getSectionCellMenu(void *section, int row, int column, long *count, t_atom *items,
                                           char **enabled, int *current)
{
    long cur = current ? *current : 0;
    const long err = jdataview_getcellmenu(dv, nameOf(column), rowOf(section, row), count, items, enabled, &cur);
    if (current)
        *current = static_cast<int>(cur);
    return err;
}

long DataViewComponent::getSectionCellUnitSyms(void *section, int row, int column, long *count, t_atom **units)
{
    return jdataview_getcellunitsyms(dv, nameOf(column), rowOf(section, row), count, units);
}

long DataViewComponent::getSectionCellIcon(void *section, int row, int column, struct _jsurface **icon)
{
    return jdataview_getcellicon(dv, nameOf(column), rowOf(section, row), icon);
}

long DataViewComponent::getSectionCellFileTypes(void *section, int row, int column, long *count, uint32_t **types,
                                                char *allocated)
{
    return jdataview_getcellfiletypes(dv, nameOf(column), rowOf(section, row), count, types, allocated);
}

juce::String DataViewComponent::getSectionCellFilterVal(void *section, int row, int column)
{
    t_symbol *s = jdataview_getcellfilterval(dv, nameOf(column), rowOf(section, row));
    return outside_text(s ? s->name : "");
}

long DataViewComponent::getSectionCellDescription(void *section, int row, int column, char *buffer)
{
    // The buffer is cleared first, so a kernel that writes nothing leaves an empty description.
    if (buffer)
        buffer[0] = 0;
    return jdataview_getcelldescription(dv, nameOf(column), rowOf(section, row), buffer);
}

long DataViewComponent::getSectionCellTextStyle(void *section, int row, int column, long &style)
{
    // The kernel fills a second style value, which is discarded.
    long second = 0;
    return jdataview_getcelltextstyle(dv, nameOf(column), rowOf(section, row), &style, &second);
}

long DataViewComponent::getSectionCellTextColour(void *section, int row, int column, juce::Colour &colour)
{
    // A kernel that sets no colour leaves opaque black.
    t_jrgba c = {0., 0., 0., 1.};
    const long err = jdataview_getcelltextcolor(dv, nameOf(column), rowOf(section, row), &c);
    colour = juce_color_from_jrgba(&c);
    return err;
}

double DataViewComponent::getSectionCellIndent(void *section, int row, int column)
{
    return static_cast<double>(jdataview_getcellindent(dv, nameOf(column), rowOf(section, row)));
}

bool DataViewComponent::canEditSectionCell(void *section, int row, int column)
{
    return jdataview_getcelleditable(dv, nameOf(column), rowOf(section, row)) != 0;
}

void DataViewComponent::notifyBeginChange(void *section, int row, int column)
{
    jdataview_begincellchange(dv, nameOf(column), rowOf(section, row));
}

void DataViewComponent::notifyEndChange(void *section, int row, int column)
{
    t_symbol *name = nameOf(column);
    // No end of change is sent while the table is being freed, or for a column id the kernel
    // cannot name.
    if (freeing || !name)
        return;
    jdataview_endcellchange(dv, name, rowOf(section, row));
}

void DataViewComponent::notifySectionCellClicked(void *section, int row, int column)
{
    // The row is selected before the kernel hears the click, so the kernel sees the new selection.
    if (listBox)
        listBox->selectRowInSection(section, row, false, true);
    jdataview_selected(dv, nameOf(column), rowOf(section, row));
}

void DataViewComponent::notifySectionCellContextualClicked(void *section, int row, int column)
{
    // As with a plain click, the row is selected before the kernel hears the contextual click.
    if (listBox)
        listBox->selectRowInSection(section, row, false, true);
    jdataview_contextualclick(dv, nameOf(column), rowOf(section, row));
}

bool DataViewComponent::shouldDrawBottomLine(void *, int, int) { return jdataview_getpaintcellseparator(dv) != 0; }

// The zoom of the canvas the table lies on. A patcher view answers "getcomponent" with its window's
// content, never its canvas: the canvas is its answer to "patchercomponent". The canvas zooms by
// laying its boxes out larger, never by a transform of their contents, so the table's own drawing
// is unscaled and the controller's transform scales client painting once.
ZoomController *DataViewComponent::getZoomController()
{
    if (!patcherView)
        return nullptr;
    // The canvas's controller is preferred. The window content's controller is used only when the
    // view does not answer "patchercomponent" or its canvas is not a PatcherComponent.
    if (zgetfn(patcherView, gensym("patchercomponent"))) {
        juce::Component *canvas = nullptr;
        object_method(patcherView, gensym("patchercomponent"), &canvas);
        if (auto *pc = dynamic_cast<PatcherComponent *>(canvas))
            return pc->getZoomController();
    }
    if (!zgetfn(patcherView, gensym("getcomponent")))
        return nullptr;
    juce::Component *content = nullptr;
    object_method(patcherView, gensym("getcomponent"), &content);
    auto *z = dynamic_cast<ZoomableComponent *>(content);
    return z ? z->getZoomController() : nullptr;
}

// ---- the cell clipboard --------------------------------------------------------------------------------

void DataViewComponent::setEditCell(void *section, int column, int row)
{
    // Remembers the cell whose editor the clipboard commands act on; a row or column of -1 means
    // no cell.
    editSection = section;
    editColumn = column;
    editRow = row;
}

juce::TextEditor *DataViewComponent::openCellTextEditor()
{
    // There is no editor while no cell is remembered or the remembered cell has no component.
    if (!listBox || editRow == -1 || editColumn == -1)
        return nullptr;
    if (!listBox->getSectionCellComponent(editSection, editColumn, editRow))
        return nullptr;
    // The editor returned is whichever text editor holds keyboard focus, and null when focus is
    // elsewhere.
    return dynamic_cast<juce::TextEditor *>(juce::Component::getCurrentlyFocusedComponent());
}

void DataViewComponent::cellCopy()
{
    if (juce::TextEditor *e = openCellTextEditor())
        e->copy();
}

void DataViewComponent::cellCut()
{
    if (juce::TextEditor *e = openCellTextEditor())
        e->cut();
}

void DataViewComponent::cellPaste()
{
    if (juce::TextEditor *e = openCellTextEditor())
        e->paste();
}

// Paste is offered whenever a cell text editor is open; copy and cut also need a non-empty
// highlighted region.
bool DataViewComponent::enableCellTextMenu(bool forPaste)
{
    juce::TextEditor *e = openCellTextEditor();
    if (!e)
        return false;
    return forPaste || !e->getHighlightedRegion().isEmpty();
}

// With justfocused set: whether a cell text editor is open at all; else whether it has a selection.
long DataViewComponent::isCellTextSelected(char justfocused) { return enableCellTextMenu(justfocused != 0) ? 1 : 0; }
