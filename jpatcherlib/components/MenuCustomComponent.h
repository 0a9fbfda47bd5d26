// The pop-up menu of a data view cell (editor kind 5). It shows the cell's first value atom (or,
// with option 0x1, the text of the current item) with the up-and-down arrows, and opens the cell's
// menu, or with option 0x2 the font menu, on a click or Return. A chosen item is written bracketed
// by begin and end of change.
#ifndef NOX_JPATCHERLIB_COMPONENTS_MENUCUSTOMCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_MENUCUSTOMCOMPONENT_H

#include <vector>

#include "jpatcherlib/components/DataTableComponent.h"

struct _symbol;

class MenuCustomComponent : public DataTableComponent {
public:
    MenuCustomComponent(DataViewComponent &owner, long options);

    void setState() override;
    bool returnKeyPressed() override;
    void paint(juce::Graphics &g) override;
    void mouseDown(const juce::MouseEvent &e) override;

    // Builds and shows the menu and writes the choice; nothing while the editor is disabled.
    void showMenu();
    // The text the cell shows (empty when none).
    juce::String getDisplayText();
    int getCurrentIndex() const { return currentIndex; }

    // Item numbers of the font menu.
    static constexpr int kShowFonts = 1, kClear = 2, kAddFavorite = 2000, kFirstFavorite = 1000;

private:
    // Fills the font menu on the current font; answers the row of the ticked recent font, -1 when
    // the current font is not among them.
    int buildFontMenu(juce::PopupMenu &menu, struct _symbol *current);
    void writeFontResult(int result, struct _symbol *current);

    int currentIndex = 0;
    std::vector<struct _symbol *> recentFonts;
    std::vector<struct _symbol *> favoriteFonts;
};

#endif
