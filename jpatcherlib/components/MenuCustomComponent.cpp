// The menu editor: its text and arrows, the cell's menu and the font menu, and the writing of the
// chosen item.
#include "jpatcherlib/components/MenuCustomComponent.h"

#include <algorithm>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/audiohost/outside_text.h"
#include "jpatcherlib/graphics/fontpanel.h"

namespace {

// Menus and values are fetched into arrays of this many atoms.
constexpr long kMenuAtoms = 512;

// atom_gettext allocates the text buffer, so it is freed here after outside_text has converted it;
// a null buffer yields an empty string.
juce::String atom_text(t_atom *a)
{
    char *text = nullptr;
    long size = 0;
    atom_gettext(1, a, &size, &text, 2);
    juce::String s = outside_text(text ? text : "");
    if (text)
        sysmem_freeptr(text);
    return s;
}

// The names of a font list, sorted by name.
std::vector<t_symbol *> sorted_names(t_dictionary *d)
{
    std::vector<t_symbol *> out;
    long count = 0;
    t_symbol **keys = nullptr;
    // A null dictionary, a failed key lookup or a missing key array all give an empty list.
    if (!d || dictionary_getkeys(d, &count, &keys) != 0 || !keys)
        return out;
    if (count > 0)
        symbolarray_sort(count, keys);
    // The symbols are copied out before the key array is freed, so the vector holds no pointer
    // into that array.
    out.assign(keys, keys + count);
    dictionary_freekeys(d, count, keys);
    return out;
}

} // namespace

MenuCustomComponent::MenuCustomComponent(DataViewComponent &o, long opts) : DataTableComponent(o, opts) {}

void MenuCustomComponent::setState()
{
    // Only with option one and without the plain option does the cell's integer value become the
    // current index; otherwise the last index is kept.
    if ((options & kCellOptionOne) && !(options & kCellOptionPlain))
        currentIndex = static_cast<int>(owner.getSectionCellIntegerValue(section, row, column));
    repaint();
}

bool MenuCustomComponent::returnKeyPressed()
{
    showMenu();
    return true;
}

juce::String MenuCustomComponent::getDisplayText()
{
    std::vector<t_atom> atoms(kMenuAtoms);
    long count = kMenuAtoms;
    if (options & kCellOptionOne) {
        char *enabled = nullptr;
        int current = 0;
        const long err = owner.getSectionCellMenu(section, row, column, &count, atoms.data(), &enabled, &current);
        // Only the item text is needed here, so the enabled flags are freed at once.
        if (enabled)
            sysmem_freeptr(enabled);
        // The index is checked against the smaller of the answered count and the buffer size; for
        // example with 3 items an index of 3 gives empty text.
        if (err != 0 || currentIndex < 0 || currentIndex >= std::min(count, kMenuAtoms))
            return {};
        return atom_text(&atoms[static_cast<size_t>(currentIndex)]);
    }
    if (owner.getSectionCellValues(section, row, column, &count, atoms.data()) != 0 || count < 1)
        return {};
    return atom_text(&atoms[0]);
}

void MenuCustomComponent::paint(juce::Graphics &g)
{
    if (options & kCellOptionPlain) {
        // With the plain option the owner paints the whole cell, passing whether its row is
        // selected in the list box.
        HierarchicalTableListBox *box = owner.getListBox();
        const bool selected = box && box->isRowSelectedInSection(section, row);
        owner.paintSectionCell(g, section, row, column, getWidth(), getHeight(), selected);
        DataTableComponent::paint(g);
        return;
    }
    const juce::String text = getDisplayText();
    if (text.isNotEmpty()) {
        juce::Colour colour = juce::Colours::black;
        owner.getSectionCellTextColour(section, row, column, colour);
        if (!isEnabled())
            colour = colour.withMultipliedAlpha(0.5f);
        // Text starts 14 pixels past the indent and the arrows 6 past it; with an indent of 10 the
        // text starts at 24 with width getWidth() - 24, and the arrows at 16.
        const int indent = static_cast<int>(owner.getSectionCellIndent(section, row, column));
        owner.drawTextInCell(g, colour, text.toRawUTF8(), indent + 14, getWidth() - indent - 14, getHeight(), 0);
        drawArrows(g, indent + 6);
    } else {
        drawArrows(g, 6);
    }
    DataTableComponent::paint(g);
}

void MenuCustomComponent::mouseDown(const juce::MouseEvent &)
{
    // A click while a menu is already showing does not open a second one.
    if (!owner.isMenuShowing())
        showMenu();
}

int MenuCustomComponent::buildFontMenu(juce::PopupMenu &menu, t_symbol *current)
{
    // Item numbers: Show Fonts 1, Clear 2 (only with the view option), recent fonts from 3 with
    // Clear and from 2 without it, favourites from 1000, Add to Favorites at 2000; writeFontResult
    // undoes the same offsets.
    const bool clear = (options & kCellOptionView) != 0;
    menu.addItem(kShowFonts, String_tr("Show Fonts"), !(options & kCellOptionChoose));
    if (clear)
        menu.addItem(kClear, String_tr("Clear"));
    // The current font is added to the recent list before that list is read, so it can appear
    // there ticked.
    if (current)
        fontpanel_addrecent(current);
    int currentRow = -1;
    recentFonts = sorted_names(fontpanel_getrecent());
    if (!recentFonts.empty()) {
        menu.addSeparator();
        menu.addSectionHeader(String_tr("Recently Used") + ":");
        for (size_t i = 0; i < recentFonts.size(); i++) {
            const int n = static_cast<int>(i);
            const bool ticked = recentFonts[i] == current;
            menu.addItem(n + (clear ? 3 : 2), outside_text(recentFonts[i]->name), true, ticked);
            if (ticked)
                currentRow = n + (clear ? 4 : 3);
        }
    }
    favoriteFonts = sorted_names(fontpanel_getfavorites());
    if (!favoriteFonts.empty()) {
        menu.addSeparator();
        menu.addSectionHeader(String_tr("Favorites") + ":");
        for (size_t i = 0; i < favoriteFonts.size(); i++)
            menu.addItem(kFirstFavorite + static_cast<int>(i), outside_text(favoriteFonts[i]->name));
    }
    const bool favourite = std::find(favoriteFonts.begin(), favoriteFonts.end(), current) != favoriteFonts.end();
    // Adding to favourites is offered only for a font that exists, has a non-empty name and is not
    // already a favourite.
    if (current && !favourite && *current->name) {
        if (!favoriteFonts.empty())
            menu.addSeparator();
        menu.addItem(kAddFavorite, String_tr("Add %s to Favorites").replace("%s", outside_text(current->name)));
    }
    return currentRow;
}

void MenuCustomComponent::writeFontResult(int result, t_symbol *current)
{
    const bool clear = (options & kCellOptionView) != 0;
    t_symbol *chosen = nullptr;
    // Show Fonts and Add to Favorites write nothing to the cell; only Clear, a favourite or a
    // recent font sets a value.
    if (result == kShowFonts) {
        jdataview_updatefontpanelforclient(owner.getDataView(), 1);
    } else if (result == kClear && clear) {
        chosen = gensym("");
    } else if (result == kAddFavorite) {
        if (current)
            fontpanel_addfavorite(current);
    } else if (result >= kFirstFavorite) {
        const size_t i = static_cast<size_t>(result - kFirstFavorite);
        if (i < favoriteFonts.size())
            chosen = favoriteFonts[i];
    } else {
        // Example with Clear present: result 5 gives index 2, the third recent font; results
        // outside the list write nothing.
        const int i = result - (clear ? 3 : 2);
        if (i >= 0 && static_cast<size_t>(i) < recentFonts.size())
            chosen = recentFonts[static_cast<size_t>(i)];
    }
    if (chosen) {
        t_atom a;
        atom_setsym(&a, chosen);
        owner.setSectionCellValues(section, row, column, 1, &a);
    }
}

void MenuCustomComponent::showMenu()
{
    if (!isEnabled())
        return;
    // notifyClicked and the modal menu can lead to this component being deleted, so it is checked
    // after each of them.
    juce::Component::SafePointer<juce::Component> alive(this);
    if (options & kCellOptionEight) {
        notifyClicked();
        if (!alive)
            return;
    }
    juce::PopupMenu menu;
    std::vector<t_atom> items(kMenuAtoms);
    t_symbol *font = nullptr;
    int current = -1;
    if (options & kCellOptionTwo) {
        long count = 1;
        t_atom value;
        // The current font is taken only when the cell's first value is a symbol; otherwise the
        // menu is built with no current font.
        if (owner.getSectionCellValues(section, row, column, &count, &value) == 0 && count > 0 &&
            atom_gettype(&value) == atomtype_sym)
            font = atom_getsym(&value);
        current = buildFontMenu(menu, font);
    } else {
        long count = kMenuAtoms;
        char *enabled = nullptr;
        current = -1;
        // A failed menu lookup counts as no items, which the next check turns into an early
        // return.
        if (owner.getSectionCellMenu(section, row, column, &count, items.data(), &enabled, &current) != 0)
            count = 0;
        count = std::min(count, kMenuAtoms);
        // Menus of fewer than two items are not shown; the enabled flags are freed on this path
        // too.
        if (count < 2) {
            if (enabled)
                sysmem_freeptr(enabled);
            return;
        }
        for (long i = 0; i < count; i++) {
            const juce::String text = atom_text(&items[static_cast<size_t>(i)]);
            // A "-" item becomes a separator but still uses its position, so item numbers keep
            // matching atom positions.
            if (text == "-")
                menu.addSeparator();
            else
                menu.addItem(static_cast<int>(i) + 1, text, enabled ? enabled[i] != 0 : true, i == current);
        }
        if (enabled)
            sysmem_freeptr(enabled);
    }
    juce::Rectangle<int> area = getScreenBounds();
    // With no current item the menu opens at a 1-by-1 rectangle at the cell's bottom-left;
    // otherwise calculateScreenRect adjusts the area for the current item.
    if (current == -1)
        area = juce::Rectangle<int>(area.getX(), area.getBottom(), 1, 1);
    else
        calculateScreenRect(area, current, 0);
    const int result = DataTableComponent::showMenu(menu, area);
    if (!alive || result == 0)
        return;
    writeChosen([&] {
        // Option two writes the font, option one writes the index (result 3 writes 2), and
        // otherwise the chosen atom itself is written (result 3 writes items[2]).
        if (options & kCellOptionTwo)
            writeFontResult(result, font);
        else if (options & kCellOptionOne)
            owner.setSectionCellIntegerValue(section, row, column, result - 1);
        else if (result >= 1 && result <= kMenuAtoms)
            owner.setSectionCellValues(section, row, column, 1, &items[static_cast<size_t>(result - 1)]);
    });
}
