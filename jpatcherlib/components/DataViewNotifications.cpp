// The data view's notifications as the table component receives them: what each name changes and
// how much of the table is refreshed. Whatever the name, the notification is then passed on to the
// objects attached to the data view.
#include "jpatcherlib/components/DataViewComponent.h"

#include <cmath>

#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

namespace {

// The refresh that follows a notification.
enum Refresh { kNone = 0, kContent = 1, kRepaint = 2 };

// One case for each notification name the table knows; the switch in handleNotification picks its
// work by this value, while the text form lives only in kNames.
enum class Name {
    Update,
    InsetChanged,
    NumRowsChanged,
    ColumnAdded,
    ColumnAddedHidden,
    ColumnDeleted,
    ColumnNameChanged,
    RowHeightChanged,
    ColumnWidthChanged,
    ColumnMinMaxChanged,
    HideableChanged,
    VisibilityChanged,
    SortableChanged,
    DraggableChanged,
    FontNameChanged,
    FontSizeChanged,
    CanSelectChanged,
    ShowRow,
    SelectCell,
    OneCellChanged,
    RowChanged,
    CellsChanged,
    RowColorChanged,
    SortColumn,
    Resort,
    RowEnabled,
    CellEnabled,
    EditCell,
    KeyFocusChanged,
    BorderChanged,
    WantFree,
    ShowAllColumns,
    UseCharHeight,
};

// One known notification: its text, its case in the switch, and the refresh bits (kContent,
// kRepaint, possibly OR'd together) that follow the case's own work.
struct Entry {
    const char *text;
    Name name;
    int refresh;
};

// The refresh column decides what happens after the switch. For example, "numrowschanged" carries
// kContent | kRepaint, which is 3, so the content is updated and then the whole list box is
// repainted. "columnadded_hidden" carries kNone, so nothing beyond its own case is done.
const Entry kNames[] = {
    {"update", Name::Update, kContent},
    {"insetchanged", Name::InsetChanged, kContent},
    {"numrowschanged", Name::NumRowsChanged, kContent | kRepaint},
    {"columnadded", Name::ColumnAdded, kContent},
    {"columnadded_hidden", Name::ColumnAddedHidden, kNone},
    {"columndeleted", Name::ColumnDeleted, kContent},
    {"columnnamechanged", Name::ColumnNameChanged, kContent},
    {"rowheightchanged", Name::RowHeightChanged, kContent},
    {"columnwidthchanged", Name::ColumnWidthChanged, kContent},
    {"columnminmaxchanged", Name::ColumnMinMaxChanged, kNone},
    {"hideablechanged", Name::HideableChanged, kNone},
    {"visibilitychanged", Name::VisibilityChanged, kContent},
    {"sortablechanged", Name::SortableChanged, kNone},
    {"draggablechanged", Name::DraggableChanged, kNone},
    {"fontnamechanged", Name::FontNameChanged, kContent},
    {"fontsizechanged", Name::FontSizeChanged, kContent},
    {"canselectchanged", Name::CanSelectChanged, kNone},
    {"showrow", Name::ShowRow, kNone},
    {"selectcell", Name::SelectCell, kNone},
    {"1cellchanged", Name::OneCellChanged, kNone},
    {"rowchanged", Name::RowChanged, kNone},
    {"cellschanged", Name::CellsChanged, kContent | kRepaint},
    {"rowcolorchanged", Name::RowColorChanged, kContent | kRepaint},
    {"sortcolumn", Name::SortColumn, kContent},
    {"resort", Name::Resort, kContent},
    {"rowenabled", Name::RowEnabled, kNone},
    {"cellenabled", Name::CellEnabled, kContent | kRepaint},
    {"editcell", Name::EditCell, kNone},
    {"keyfocuschanged", Name::KeyFocusChanged, kNone},
    {"borderchanged", Name::BorderChanged, kNone},
    {"wantfree", Name::WantFree, kNone},
    {"showallcolumns", Name::ShowAllColumns, kNone},
    {"usecharheight", Name::UseCharHeight, kNone},
};

// The entry of a name; the names are interned once, on the first call.
const Entry *entry_of(t_symbol *message)
{
    // The table is built once, on the first call, because it is a function-local static. gensym
    // interns each text, so a later lookup can compare symbol pointers instead of strings.
    static const std::vector<std::pair<t_symbol *, const Entry *>> table = [] {
        std::vector<std::pair<t_symbol *, const Entry *>> t;
        for (const Entry &e : kNames)
            t.emplace_back(gensym(e.text), &e);
        return t;
    }();
    // A linear search over the entries. The pointer comparison is enough because the same text
    // always interns to the same symbol.
    for (const auto &p : table)
        if (p.first == message)
            return p.second;
    // A null result marks an unknown name, which handleNotification treats on its own path.
    return nullptr;
}

} // namespace

void DataViewComponent::handleNotification(t_jdataview *dataview, t_symbol *message, void *data)
{
    // A null message returns at once: nothing is refreshed and nothing is forwarded to the objects
    // attached to the data view.
    if (!message)
        return;
    const Entry *entry = entry_of(message);
    // An unknown name is posted to the console and still forwarded to the attached objects, but it
    // causes no table refresh.
    if (!entry) {
        post("DataViewComponent::handleNotification: unknown notification [%s]", message->name);
        if (dataview)
            object_notify(&dataview->ob, message, data);
        return;
    }
    // The data pointer means different things for different names: a column for column
    // notifications, a cell description for cell and row ones. Both casts are made here, and each
    // case reads only the one its name carries.
    auto *column = static_cast<t_jcolumn *>(data);
    auto *cell = static_cast<t_celldesc *>(data);
    // The header is null while there is no list box. Every case that uses the header checks it
    // first.
    juce::TableHeaderComponent *header = listBox ? &listBox->getHeader() : nullptr;

    switch (entry->name) {
    case Name::Update:
        initializeTable();
        break;
    case Name::InsetChanged:
        resized();
        break;
    // These three change no state here. Their whole effect is the content update and full repaint
    // that their entries ask for.
    case Name::NumRowsChanged:
    case Name::CellsChanged:
    case Name::RowColorChanged:
        break;
    case Name::ColumnAdded:
    // A hidden added column goes through addColumn too. Its entry, however, asks for no content
    // update.
    case Name::ColumnAddedHidden:
        addColumn(column);
        break;
    case Name::ColumnDeleted:
        if (header && column) {
            // The flags record is erased along with the header column, so getHeaderColumnFlags
            // then answers -1 for this id.
            header->removeColumn(column->id);
            headerColumns.erase(column->id);
        }
        break;
    case Name::ColumnNameChanged:
        if (column)
            setColumnName(column, jcolumn_getlabel(column));
        break;
    case Name::RowHeightChanged:
        // The list box takes whole pixels, rounded and at least 1. For example, 17.6 becomes 18,
        // and 0.3 rounds to 0 and is raised to 1.
        rowHeight = static_cast<double>(jdataview_getheight(dataview));
        if (listBox)
            listBox->setRowHeight(std::max(1, static_cast<int>(std::lround(rowHeight))));
        break;
    case Name::ColumnWidthChanged:
        // A width is applied only to a column the header already has. Passing false means hidden
        // columns count as well. A non-null header implies a list box, so listBox is usable here.
        if (header && column && header->getIndexOfColumnId(column->id, false) >= 0) {
            header->setColumnWidth(column->id, static_cast<int>(jcolumn_getwidth(column)));
            listBox->tableColumnsResized(header);
        }
        break;
    case Name::ColumnMinMaxChanged:
        if (header && column && headerColumns.count(column->id)) {
            // The stored record is copied, and only its limits are replaced. Its flags are kept,
            // and reAddHeaderColumn keeps the column's place, width and visibility.
            HeaderColumn info = headerColumns[column->id];
            info.minWidth = static_cast<int>(jcolumn_getminwidth(column));
            info.maxWidth = static_cast<int>(jcolumn_getmaxwidth(column));
            reAddHeaderColumn(column->id, info);
        }
        break;
    case Name::HideableChanged:
        // Hideable is shown in the header as appearing on the column menu.
        if (column)
            setHeaderFlag(column, juce::TableHeaderComponent::appearsOnColumnMenu, jcolumn_gethideable(column) != 0);
        break;
    case Name::SortableChanged:
        if (column)
            setHeaderFlag(column, juce::TableHeaderComponent::sortable, jcolumn_getsortable(column) != 0);
        break;
    case Name::DraggableChanged:
        if (column)
            setHeaderFlag(column, juce::TableHeaderComponent::draggable, jcolumn_getdraggable(column) != 0);
        break;
    case Name::VisibilityChanged:
        if (header && column)
            header->setColumnVisible(column->id, jcolumn_getvisible(column) != 0);
        break;
    case Name::FontNameChanged:
        fontName = jdataview_getfontname(dataview);
        rebuildFont();
        break;
    case Name::FontSizeChanged:
        fontSize = static_cast<float>(jdataview_getfontsize(dataview));
        rebuildFont();
        break;
    case Name::CanSelectChanged:
        if (listBox)
            listBox->setMultipleSelectionEnabled(jdataview_getcanselectmultiple(dataview) != 0);
        break;
    case Name::ShowRow:
        if (listBox) {
            t_jdv_section *section = nullptr;
            // row2id finds the row's index within its section and fills in the section. An answer
            // of -1 means the row was not found, and no scrolling happens.
            const long index = jdataview_row2id(dataview, data, &section);
            if (index != -1)
                listBox->scrollToEnsureSectionRowIsOnscreen(section, static_cast<int>(index));
        }
        break;
    case Name::SelectCell:
        if (listBox && cell)
            listBox->selectRowInSection(cell->section, static_cast<int>(cell->row), false, true);
        break;
    case Name::OneCellChanged:
        if (listBox && cell) {
            // Only this one cell is refreshed. Its editor is reloaded, and then only its rectangle
            // is repainted. Note that getSectionCellPosition takes the column before the row.
            refreshCellEditor(cell->section, static_cast<int>(cell->row), static_cast<int>(cell->column));
            const juce::Rectangle<int> r = listBox->getSectionCellPosition(
                cell->section, static_cast<int>(cell->column), static_cast<int>(cell->row), true);
            listBox->repaint(r);
        }
        break;
    case Name::RowChanged:
        if (listBox && cell) {
            // Only a row that has a component on screen is refreshed. Its custom components are
            // rebuilt with the row's current selection state.
            if (juce::Component *row = listBox->getSectionRowComponent(cell->section, static_cast<int>(cell->row))) {
                refreshCustomComponentsForRowInSection(cell->section, static_cast<int>(cell->row),
                                                       listBox->isRowSelectedInSection(cell->section,
                                                                                       static_cast<int>(cell->row)));
                row->repaint();
            }
        }
        break;
    case Name::SortColumn:
        if (column)
            sortColumn(column->id, column->sortdirection == 1);
        break;
    case Name::Resort:
        resort();
        break;
    case Name::RowEnabled:
        if (cell)
            enableRowInSection(cell->section, static_cast<int>(cell->row), static_cast<int>(cell->value));
        break;
    case Name::CellEnabled:
        if (cell)
            setSectionCellEnabled(cell->section, static_cast<int>(cell->row), static_cast<int>(cell->column),
                                  static_cast<int>(cell->value));
        break;
    case Name::EditCell:
        if (cell)
            editSectionCell(cell->section, static_cast<int>(cell->row), static_cast<int>(cell->column));
        break;
    case Name::KeyFocusChanged:
        // When the data view is not key-focusable, the component records that keys are to be
        // ignored and the list box stops wanting keyboard focus.
        ignoreKeys = jdataview_getkeyfocusable(dataview) == 0;
        if (listBox)
            listBox->setWantsKeyboardFocus(!ignoreKeys);
        break;
    case Name::BorderChanged:
        if (listBox) {
            listBox->setOutlineThickness(static_cast<int>(jdataview_getborderthickness(dataview)));
            t_jrgba c;
            // The border colour changes only when the data view answers one. Otherwise the list
            // box keeps its current outline colour, although the thickness is still applied.
            if (jdataview_getbordercolor(dataview, &c))
                listBox->setColour(juce::ListBox::outlineColourId, juce_color_from_jrgba(&c));
        }
        break;
    case Name::WantFree:
        // This only marks the component as being freed. The entry asks for no refresh.
        freeing = true;
        break;
    case Name::ShowAllColumns:
        showInvisibleColumns();
        break;
    case Name::UseCharHeight:
        // This only records the choice of the character-height font. No font is rebuilt in this
        // case.
        plainFont = false;
        break;
    }

    // The refresh runs after the case's own work. The content is updated before any full repaint,
    // and fullRepaints counts each full repaint for tests.
    if (entry->refresh & kContent)
        updateContent();
    if ((entry->refresh & kRepaint) && listBox) {
        fullRepaints++;
        listBox->repaint();
    }
    // Every known name is forwarded to the data view's attached objects last, after this table has
    // been refreshed.
    if (dataview)
        object_notify(&dataview->ob, message, data);
}
