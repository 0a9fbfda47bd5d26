// The common base of the in-cell editors of a data view's table (check box, text label, slider,
// colour swatch, menu): the cell's address, the row reference it was placed for, the option flags,
// the hover reports, the shared painting (the up-and-down arrows, the cell's right and bottom
// lines), the placing of a pop-up menu over the cell, and the registration of the five kinds with
// DataViewComponent. Every editor reads its state from the client through the owner's cell
// services and brackets each change it writes with begin- and end-of-change notices.
// Main thread only. Decisions: docs/data-view.md (In-cell editors).
#ifndef NOX_JPATCHERLIB_COMPONENTS_DATATABLECOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_DATATABLECOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "jpatcherlib/components/DataViewComponent.h"

class DataTableMouseListener;

// Option flags of the editors (one int per cell; a bit means different things per kind).
enum DataTableOption : long {
    kCellOptionOne = 0x1,        // slider: no text box; menu: value is the item index; label: store as a symbol
    kCellOptionTwo = 0x2,        // slider: range 0 to 1; menu: font menu
    kCellOptionPlain = 0x4,      // menu: painted like a plain cell; label: an icon left of the text
    kCellOptionEight = 0x8,      // menu: a click selects the row first; label: a button left of the text
    kCellOptionChoose = 0x10,    // font menu: "Show Fonts" disabled; label: the button chooses a file
    kCellOptionView = 0x20,      // font menu: a "Clear" item; label: the button reads "view"
    kCellOptionEditor = 0x40,    // label: the button opens a text editor window
    kCellOptionUnit = 0x80,      // label: the last value atom is a unit
    kCellOptionDragFloat = 0x100,
    kCellOptionDragInt = 0x200,
    kCellOptionNoDoubleClick = 0x400,
    kCellOptionValueMenu = 0x800,
    kCellOptionDisabled = 0x1000,
    kCellOptionFilter = 0x2000,
    kCellOptionString = 0x4000,
};

class DataTableComponent : public juce::Component, public DataViewCellEditor {
public:
    DataTableComponent(DataViewComponent &owner, long options);
    ~DataTableComponent() override;

    // Registers the maker of the five editor kinds with DataViewComponent (start-up); with false
    // removes it.
    static void registerEditors(bool install = true);
    // Makes an editor of a kind (1 check box, 2 text label, 3 slider, 4 colour swatch, 5 menu);
    // null for any other kind.
    static juce::Component *makeEditor(DataViewComponent &owner, long kind, long options);

    // Shows a pop-up menu attached to a screen area and answers the chosen item (0 for none). The
    // toolkit's own modal menu unless a test replaces it; null restores the toolkit's.
    using MenuShower = int (*)(juce::PopupMenu &menu, juce::Rectangle<int> screenArea);
    static MenuShower setMenuShower(MenuShower shower);

    virtual void initialize() {}
    // Loads the editor's state from the client.
    virtual void setState() = 0;
    // Selects the row and sends "selected".
    virtual void notifyClicked();
    virtual void notifyDrag() {}
    virtual void notifyContextualClicked();
    virtual bool shouldNotPaint() { return false; }

    // ---- DataViewCellEditor ----
    void setSectionRowAndColumn(void *section, int row, int columnId) override;
    void setRowRef(void *ref) override { rowRef = ref; }
    void *getRowRef() override { return rowRef; }
    bool returnKeyPressed() override { return false; }
    void edit() override {}
    bool isEditing() override { return false; }

    // ---- juce::Component ----
    void mouseEnter(const juce::MouseEvent &e) override;
    void mouseExit(const juce::MouseEvent &e) override;
    // The cell's right line and, when the table paints separators, its bottom line: every editor
    // ends its painting with this.
    void paint(juce::Graphics &g) override;
    void resized() override {}

    // The up-and-down marker at x, half transparent when the editor is disabled.
    void drawArrows(juce::Graphics &g, int x);
    // Moves a menu's attach area so that item `currentIndex` lies over the cell (-1: unchanged).
    static void calculateScreenRect(juce::Rectangle<int> &screenBounds, int currentIndex, int xOffset);
    void labelWentAway();
    bool labelJustWentAway() const;

    DataViewComponent &getOwner() const { return owner; }
    void *getSection() const { return section; }
    int getRow() const { return row; }
    int getColumn() const { return column; }
    long getOptions() const { return options; }

protected:
    // Shows the menu with the standard style while the owner's menu-showing flag is set.
    int showMenu(juce::PopupMenu &menu, juce::Rectangle<int> screenArea);
    // A chosen value as one change: begin, `write`, end, then the state read again and repainted
    // (each step only while this editor still exists: the client may take the table away).
    void writeChosen(const std::function<void()> &write);

    DataViewComponent &owner;
    void *section = nullptr;
    int row = -1;
    int column = -1;
    void *rowRef = nullptr;
    long options = 0;
    std::unique_ptr<DataTableMouseListener> mouseListener;
    uint32_t labelGone = 0;
    bool labelGoneSet = false;
};

#endif
