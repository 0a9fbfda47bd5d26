/* Popup menus shown as the platform's own context menus. Here the platform's menus are the
 * toolkit's too, so the conversion is a pure function over the items of a toolkit popup: texts cut
 * before "<end>" (letter case ignored), separators, section headers as disabled items, submenus,
 * and plain items with their id as tag, their enabled state and their tick; no key equivalents.
 * Showing one runs the toolkit's modal menu at the mouse and reports the chosen item's index
 * within its own menu and its tag; the highlighted item's command clue is shown as the user moves.
 *
 * Main thread only. */
#ifndef NOX_APPSHELL_NOXNATIVEPOPUP_H
#define NOX_APPSHELL_NOXNATIVEPOPUP_H

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

/* A converted menu: its title and its items in order. */
struct NoxNativeMenu {
    struct Item {
        juce::String text;
        bool separator = false;
        bool header = false; // no action, disabled
        bool enabled = true;
        bool ticked = false;
        int tag = 0; // the toolkit item's id
        std::unique_ptr<NoxNativeMenu> submenu;
    };
    juce::String title;
    std::vector<Item> items;
};

/* A new converted menu with an empty title; the caller owns it. */
std::unique_ptr<NoxNativeMenu> cocoa_utils_convert_juce_to_nsmenu(const juce::PopupMenu &menu);

/* Shows the menu at the mouse (view: the component it is shown for, or null; the coordinates are
 * not used). Answers true when an item was chosen: index gets its position within its own menu
 * (from 0), id its tag; both 0 when nothing was chosen. */
bool cocoa_utils_popup(NoxNativeMenu *menu, juce::Component *view, long x, long y, long *index, long *id, long ignored);

/* 1 while a converted popup shows. */
long noxpopup_insidenativepopup(void);

#endif
