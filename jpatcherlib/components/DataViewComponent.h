// The on-screen table of a data view (jdataview.h) in one patcher view: a sectioned table list box
// whose model it is. Every question of the list box (sections, rows, cell painting, editors,
// tooltips, drags, keys) becomes a call on the data view, which asks its client; every change of
// the data view arrives as a named notification (handleNotification). One data view may be shown
// in several views, each with its own component reading the same model. Registered as the data
// view's component maker at start-up (DataViewComponent::installFactory). Main thread only.
// Decisions: docs/data-view.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_DATAVIEWCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_DATAVIEWCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "jpatcherlib/components/HierarchicalTableListBox.h"
#include "jpatcherlib/components/HierarchicalTableListBoxModel.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jdataview_component.h"

class ZoomController;
struct _jsurface;

// A font whose size is the height of its characters: the ascent (the part of a line above the
// baseline) is made equal to the given height, where a plain font of that size spreads it over
// ascent and descent together. (The toolkit's font class cannot be derived from: this makes one.)
class CharacterHeightFont {
public:
    CharacterHeightFont(const juce::String &typefaceName, float characterHeight, int styleFlags);
    operator juce::Font() const { return font; }
    juce::Font font;
};

// What the component needs of an in-cell editor (the editors themselves register a maker with
// DataViewComponent::setCellEditorMaker; none is registered by this file). An editor is a
// juce::Component that also implements this interface.
class DataViewCellEditor {
public:
    virtual ~DataViewCellEditor() = default;
    // Stores the cell's address and loads the editor's state from the client.
    virtual void setSectionRowAndColumn(void *section, int row, int columnId) = 0;
    virtual void setRowRef(void *rowref) = 0;
    virtual void *getRowRef() = 0;
    virtual bool isEditing() { return false; }
    virtual void edit() {}
    virtual bool returnKeyPressed() { return false; }
};

class DataViewComponent : public juce::Component,
                          public HierarchicalTableListBoxModel,
                          public juce::ComponentListener,
                          public juce::TableHeaderComponent::Listener,
                          public DataViewComponentInterface {
public:
    // Makes an editor of a kind (1 check box, 2 text label, 3 slider, 4 colour swatch, 5 menu) for
    // a cell of `owner`; null for a kind it does not make.
    using CellEditorMaker = juce::Component *(*)(DataViewComponent &owner, long kind, long options);
    static void setCellEditorMaker(CellEditorMaker maker);
    // Registers (or with false removes) this component as the maker of every data view's components.
    static void installFactory(bool install = true);

    explicit DataViewComponent(t_object *dataview);
    ~DataViewComponent() override;

    // ---- life (called by the data view) -------------------------------------------------------------
    void patchervis(t_object *patcherview) override;
    void deferredInitHack() override;
    void patcherinvis() override;
    void handleNotification(t_jdataview *dv, t_symbol *message, void *data) override;
    juce::Component *getComponent() override { return this; }

    // ---- queries and commands of the data view ----------------------------------------------------------
    void deselect();
    void selectAll() override;
    int selectedRowCount();
    // Null when nothing is selected; else a null-terminated array for the caller to sysmem_freeptr.
    void **getSelection();
    void **getRowsForSection(void *section, long *count);
    int getSortColumn();
    int getColumnIdOfIndex(int index, int onlyVisible);
    void appendColumnInfo(struct _dictionary *d);
    juce::ScrollBar *getVertScrollBar();
    juce::ScrollBar *getHorizScrollBar();
    void cellCopy() override;
    void cellCut() override;
    void cellPaste() override;
    bool enableCellTextMenu(bool forPaste);

    // ---- what the data view asks through its component interface -----------------------------------
    void getSelectedRows(std::vector<void *> &out) override;
    void clearSelection() override { deselect(); }
    void selectRowAlone(t_jdv_section *section, long row) override;
    void scrollToSection(t_jdv_section *section) override;
    void forceCellVisible(t_jcolumn *column, t_jdv_section *section, long row) override;
    void setScrollBarsShown(bool vertical, bool horizontal) override;
    void setScrollRange(bool vertical, double start, double size) override;
    bool getScrollValues(bool vertical, double *rangestart, double *rangeend, double *visiblestart,
                         double *visiblesize) override;
    t_jcolumn *getHeaderColumn(long position) override;
    long getSortColumnId() override { return getSortColumn(); }
    long getColumnWidth(t_jcolumn *column) override;
    long isCellTextSelected(char justfocused) override;

    // ---- services for the in-cell editors ------------------------------------------------------------
    long getSectionCellText(void *section, int row, int column, char *buffer, int size);
    long getSectionCellTextLength(void *section, int row, int column, int *length);
    long getSectionCellValues(void *section, int row, int column, long *count, t_atom *values);
    long getSectionCellIntegerValue(void *section, int row, int column);
    double getSectionCellDoubleValue(void *section, int row, int column);
    void setSectionCellValues(void *section, int row, int column, long count, t_atom *values);
    void setSectionCellIntegerValue(void *section, int row, int column, int value);
    void setSectionCellDoubleValue(void *section, int row, int column, double value);
    void setSectionCellTextValue(void *section, int row, int column, const char *text, int asSymbol, int asString);
    long getSectionCellMenu(void *section, int row, int column, long *count, t_atom *items, char **enabled,
                            int *current);
    long getSectionCellUnitSyms(void *section, int row, int column, long *count, t_atom **units);
    long getSectionCellIcon(void *section, int row, int column, struct _jsurface **icon);
    long getSectionCellFileTypes(void *section, int row, int column, long *count, uint32_t **types, char *allocated);
    juce::String getSectionCellFilterVal(void *section, int row, int column);
    long getSectionCellDescription(void *section, int row, int column, char *buffer);
    long getSectionCellTextStyle(void *section, int row, int column, long &style);
    long getSectionCellTextColour(void *section, int row, int column, juce::Colour &colour);
    double getSectionCellIndent(void *section, int row, int column);
    bool canEditSectionCell(void *section, int row, int column);
    void notifyBeginChange(void *section, int row, int column);
    void notifyEndChange(void *section, int row, int column);
    void notifySectionCellClicked(void *section, int row, int column);
    void notifySectionCellContextualClicked(void *section, int row, int column);
    void setSectionCellEnabled(void *section, int row, int column, int enabled);
    void enableRowInSection(void *section, int row, int enabled);
    void editSectionCell(void *section, int row, int column);
    // Draws a cell's text; answers its width in the font.
    int drawTextInCell(juce::Graphics &g, juce::Colour colour, const char *text, double x, double width,
                       double height, long style);
    void customPaint(t_symbol *message, juce::Graphics &g, void *section, int row, int column, int width, int height,
                     bool selected);
    ZoomController *getZoomController();
    // The stripes that continue the rows, in the coordinates of the viewport's visible area.
    void paintBackgroundStripes(juce::Graphics &g, int scrollX, int scrollY, int visibleWidth, int visibleHeight);
    bool shouldDrawBottomLine(void *section, int row, int column);
    // The editor open for text in a cell (see Cell clipboard); the editors record it.
    void setEditCell(void *section, int column, int row);
    bool isMenuShowing() const { return menuShowing; }
    void setMenuShowing(bool showing) { menuShowing = showing; }

    // ---- juce::Component ---------------------------------------------------------------------------------
    void lookAndFeelChanged() override;
    void grabKeyboardFocus();
    void resized() override;

    // ---- HierarchicalTableListBoxModel -----------------------------------------------------------------
    int getNumSections() override;
    void *getSectionAtIndex(int index) override;
    bool isSectionOpen(void *section) override;
    void sectionSetOpen(void *section, bool open) override;
    bool sectionShowsAll(void *section) override;
    bool isSectionHeaderVisible(void *section) override;
    int getNumRowsForSection(void *section) override;
    juce::String getSectionHeaderName(void *section) override;
    int getSectionDefaultShowingItemCount(void *section) override;
    juce::Image getSectionHeaderIcon(void *section) override;
    void paintSectionCell(juce::Graphics &g, void *section, int row, int columnId, int width, int height,
                          bool selected) override;
    void paintSectionRowBackground(juce::Graphics &g, void *section, int row, int width, int height,
                                   bool selected) override;
    juce::Component *refreshComponentForSectionCell(void *section, int row, int columnId, bool selected,
                                                    juce::Component *existing) override;
    void sectionCellClicked(void *section, int row, int columnId, const juce::MouseEvent &e) override;
    void sectionCellDoubleClicked(void *section, int row, int columnId, const juce::MouseEvent &e) override;
    void sortOrderChanged(int columnId, bool forwards) override;
    juce::String getSectionCellTooltip(void *section, int row, int columnId) override;
    juce::String getSectionDragSourceDescription(void *section, const juce::SparseSet<int> &rows) override;
    void mouseEnteredSectionCell(void *section, int row, int columnId, const juce::MouseEvent &e) override;
    void mouseExitedSectionCell(void *section, int row, int columnId, const juce::MouseEvent &e) override;
    void mouseMovedInSectionCell(void *section, int row, int columnId, const juce::MouseEvent &e) override;
    // The list box's call for its area below the rows (x, y, width, height of that area in the
    // box): paints the stripes in the viewport's coordinates (paintBackgroundStripes).
    void paintBackground(juce::Graphics &g, int x, int y, int width, int height) override;
    void returnKeyPressedInSection(void *section, int row) override;
    void deleteKeyPressedInSection(void *section, int row) override;
    bool otherKeyPressedInSection(const juce::KeyPress &key, void *section, int row) override;
    bool keyPressedWhenNothingSelected(const juce::KeyPress &key) override;
    bool ignoreAllKeyPresses() override;
    void getSectionHeaderOutline(bool &top, bool &bottom) override;
    void selectedRowsChangedInSection(void *section, int row) override;
    int getColumnAutoSizeWidthForSection(void *section, int columnId) override;

    // ---- juce::ComponentListener and the header's listener ---------------------------------------------
    void componentMovedOrResized(juce::Component &component, bool wasMoved, bool wasResized) override;
    void tableColumnsChanged(juce::TableHeaderComponent *header) override;
    void tableColumnsResized(juce::TableHeaderComponent *header) override;
    void tableSortOrderChanged(juce::TableHeaderComponent *header) override;

    // ---- columns, sorting and content -------------------------------------------------------------------
    void addColumn(t_jcolumn *column);
    void initializeTable();
    void setColumnName(t_jcolumn *column, t_symbol *label);
    void showInvisibleColumns();
    void autoSizeRightColumn();
    void sortColumn(int columnId, bool forwards);
    void resort();
    void updateContent();

    // ---- state, read by tests and editors ----------------------------------------------------------------
    HierarchicalTableListBox *getListBox() const { return listBox; }
    t_jdataview *getDataView() const { return dv; }
    t_object *getPatcherView() const { return patcherView; }
    const juce::Font *getCellFont() const { return cellFont.get(); }
    bool usesPlainFont() const { return plainFont; }
    double getRowHeightValue() const { return rowHeight; }
    bool isFreeing() const { return freeing; }
    const juce::String &getTypedPrefix() const { return typedPrefix; }
    // The header flags this component gave the column (visible 1, resizable 2, draggable 4,
    // hideable 8, sortable 16, sorted forwards 32); -1 when the header has no such column.
    int getHeaderColumnFlags(int columnId) const;
    int getHeaderColumnMinimumWidth(int columnId) const;
    int getHeaderColumnMaximumWidth(int columnId) const;
    // How often the content was updated and the whole table repainted (read by tests).
    int contentUpdates = 0;
    int fullRepaints = 0;
    // The clock of type-to-select (the approximate millisecond counter unless a test sets one).
    std::function<uint32_t()> clock;

private:
    struct HeaderColumn {
        int flags = 0;
        int minWidth = 0;
        int maxWidth = 0;
    };

    void *rowOf(void *section, int row);
    t_symbol *nameOf(int columnId);
    void rebuildFont();
    void sizeToContainer(int canvasWidth, int canvasHeight, bool thenSizeRightColumn);
    // Replaces a header column's flags and limits, keeping its place, width and visibility.
    void reAddHeaderColumn(int columnId, const HeaderColumn &info);
    void setHeaderFlag(t_jcolumn *column, int flag, bool on);
    void refreshCellEditor(void *section, int row, int columnId);
    void refreshCustomComponentsForRowInSection(void *section, int row, bool selected);
    juce::TextEditor *openCellTextEditor();
    bool typeToSelect(const juce::KeyPress &key, void *section);

    t_jdataview *dv;
    t_object *patcherView = nullptr;
    HierarchicalTableListBox *listBox = nullptr;
    std::unique_ptr<juce::Font> cellFont;
    bool freeing = false;
    void *editSection = nullptr;
    int editColumn = -1;
    int editRow = -1;
    double rowHeight = 18.;
    float fontSize = 14.f;
    t_symbol *fontName = nullptr;
    juce::Component::SafePointer<juce::Component> patcherComponent;
    int hoverRow = -1;
    int hoverColumn = -1;
    void *hoverSection = nullptr;
    uint32_t lastKeyTime = 0;
    juce::String typedPrefix;
    bool ignoreKeys = false;
    bool plainFont = true;
    bool menuShowing = false;
    std::map<int, HeaderColumn> headerColumns;
};

#endif
