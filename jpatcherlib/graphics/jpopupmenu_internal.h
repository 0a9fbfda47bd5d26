// The popup menu record and the helpers its parts share. C++ (toolkit types). Main thread.
#ifndef NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_INTERNAL_H
#define NOX_JPATCHERLIB_GRAPHICS_JPOPUPMENU_INTERNAL_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/graphics/jpopupmenu_listener.h"
#include "jpatcherlib/graphics/jpopupmenu_lookandfeel.h"

// Finishes one item of a menu whose items are completed when it is shown (text, enabled state,
// colour …); the data is what jpopupmenu_setcompleter was given.
typedef void (*t_jpopupmenu_completer)(void *data, juce::PopupMenu::Item &item);

struct _jpopupmenu {
    juce::PopupMenu menu;                              // first: the record's address is the menu's
    JPopupMenuLookAndFeel *lookandfeel = nullptr;      // made when a colour or font is set, or shared
    bool ownslookandfeel = true;                       // false for a shared one
    juce::Array<JPopupMenuListenerBase *> listeners;   // called last added first
    juce::Component::SafePointer<juce::Component> reported; // the item last reported while shown
    bool reportedany = false;                          // something was reported during this show
    t_jpopupmenu_completer completer = nullptr;        // set: items are finished when shown
    void *completerdata = nullptr;
    bool completed = false;                            // the completer has run over the items
};

// Adds a listener unless null or already there; removes one.
void jpopupmenu_addlistener(t_jpopupmenu *menu, JPopupMenuListenerBase *l);
void jpopupmenu_removelistener(t_jpopupmenu *menu, JPopupMenuListenerBase *l);
// The record whose menu is shown now (top level), or null.
t_jpopupmenu *jpopupmenu_shownmenu(void);
// The toolkit menu of a record (the same address as the record).
juce::PopupMenu *jpopupmenu_getjucemenu(t_jpopupmenu *menu);
// The same standard style for a toolkit menu that is not a record; the menu does not own the
// look-and-feel it is given, which is answered (null never).
JPopupMenuLookAndFeel *jpopupmenu_setstandardstyle_forjucemenu(juce::PopupMenu *menu, long style,
                                                               const t_jrgba *headercolor, double fontsize);

// Makes the items added from now on with jpopupmenu_additem plain toolkit items that are finished
// only when the menu is shown: then the completer is called once for each of them (top level) and
// each gets its item component (hover reports, tooltips), so a large menu costs little to build
// and its items look and behave as ever once shown. A menu handed to a chooser is not completed:
// a reader that wants the items as they would be shown calls jpopupmenu_complete first.
void jpopupmenu_setcompleter(t_jpopupmenu *menu, t_jpopupmenu_completer fn, void *data);
// Runs the completer over the items once (nothing when none is set or it has run).
void jpopupmenu_complete(t_jpopupmenu *menu);

// Gives the menu a look-and-feel it shares with other menus and does not own (it must outlive the
// menu): menus made often in one style need not make and destroy one each. Colours and fonts set
// on the menu afterwards change the shared one.
void jpopupmenu_sharelookandfeel(t_jpopupmenu *menu, JPopupMenuLookAndFeel *laf);

// Attach areas of the show calls, as pure functions (x, y, width, height in screen pixels).
juce::Rectangle<int> jpopupmenu_pointarea(t_pt pt);
juce::Rectangle<int> jpopupmenu_rectarea(t_rect r);
// Box rect r in the view, its screen top-left (sx, sy) with r.x moved by offset, the usable area
// of the display around the point.
juce::Rectangle<int> jpopupmenu_aboveboxarea(t_rect r, double sx, double sy, int offset, t_rect display);
juce::Rectangle<int> jpopupmenu_leftofptarea(t_pt pt, int width, int height);

// Hands a menu to the toolkit attached to `area` and waits for the choice (0 for none); with a
// chooser set, the chooser answers instead.
int jpopupmenu_show_at(t_jpopupmenu *menu, juce::Rectangle<int> area, int defitemid);

// The one replaceable chooser of every show call: given the built menu, its attach area and the
// default item, it answers the chosen id (0 for none). Headless tests read the menu's items and
// choose through it. Null restores the toolkit's own; answers the chooser set before.
typedef int (*t_jpopupmenu_chooser)(t_jpopupmenu *menu, juce::Rectangle<int> area, int defitemid);
t_jpopupmenu_chooser jpopupmenu_setchooser(t_jpopupmenu_chooser chooser);

#endif
