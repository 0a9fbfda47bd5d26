// What the box menus (the circle menu at a box's left edge, the tab action menu and the help
// popover) compute without a screen: the ring's segments and sizes, where a segment's menu opens,
// the bounded texts of menu items, help file names and the popover's markup text. Pure functions,
// main thread or any thread. See docs/box-menus.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_BOXMENUS_H
#define NOX_JPATCHERLIB_COMPONENTS_BOXMENUS_H

#include <cstddef>
#include <string>

#include "core/graphics/jgraphics_types.h"

namespace boxmenus {

// ---- the circle menu ----

// Ring diameter D and thickness T: 34 and 8, or 44 and 10 with the large ring.
int ringDiameter(bool big);
int ringThickness(bool big);

// The segment under (x, y) of a ring of w by h pixels: 0 to 5 clockwise from twelve o'clock;
// straight up counts as 5, the centre as 2.
int pointToSegment(int w, int h, int x, int y);

// Whether (x, y) lies at least 3 pixels from the centre of a ring of w by h pixels.
bool awayFromCentre(int w, int h, int x, int y);

// Whether a canvas point is on the button area of a box with canvas bounds r: the left
// min(8, 0.2 w) of the middle half of its height; never for a box lower than 8.
bool isPointOverButton(t_rect r, t_pt p);

// The ring's canvas rectangle beside a box (canvas bounds b) at zoom z with ring diameter d:
// (d + 2) / z square, overlapping the box's left edge, vertically centred on it.
t_rect ringBounds(t_rect b, double zoom, int diameter);

// The point at angle (index + fraction) × 60° clockwise from twelve o'clock on the ellipse of
// w by h centred at (w/2 + offset, h/2 + offset).
t_pt edgePoint(double w, double h, int index, double offset, double fraction);

// Where a segment's menu of mw by mh pixels opens: the ring's corner on the screen (sx, sy), its
// size in canvas units (cw, ch) and in pixels (w, h), the usable display area around the anchor.
// `warp` is set when the pointer should be moved into the menu.
struct MenuPlace {
    int x = 0;
    int y = 0;
    bool warp = false;
};
// The anchor: the middle of the segment on the ring's rim, in screen pixels.
void segmentAnchor(double sx, double sy, int w, int h, int segment, int &px, int &py);
MenuPlace menuPosition(double sx, double sy, double cw, double ch, int w, int h, int segment, int mw, int mh,
                       t_rect display);

// An enumerated menu item's id: the item id, the entry's index above it, and the enumerated bit.
long enumeratedItemId(long itemid, long index);
// The sub-index of a chosen id (the enumerated bit cleared) and the item id (the low 16 bits).
long subIndexOf(long chosen);
long itemIdOf(long chosen);

// ---- bounded texts ----

// Copies `src` into `dst` of `capacity` bytes (terminator included), cut at a whole UTF-8
// character; bytes that do not form a valid UTF-8 character become '?'. Answers the bytes
// written without the terminator. A null source copies nothing.
size_t copyText(char *dst, size_t capacity, const char *src);
// Appends `src` to the text already in `dst` in the same way.
size_t appendText(char *dst, size_t capacity, const char *src);

// The tab menu's item text of an enumerated entry (name, kind, description may be null):
// " name - description" for kind "object", the name without a description, else the description.
void tabMenuItemText(char *dst, size_t capacity, const char *name, const char *kind, const char *description);

// The size of the tab menu's entry table and of its item texts, the popover's markup text and the
// help file name.
enum : size_t { kTabMenuEntries = 200, kItemTextBytes = 512, kMarkupBytes = 4096, kFileNameBytes = 2048 };

// ---- the help popover ----

// The file name part of an operator: "plus" for "+", "lte" for "<=" ..., else the name itself.
const char *map_objectname_to_filename(const char *name);
// "<name space>-<file name part>.noxhelp", bounded as above.
void helpFileName(char *dst, size_t capacity, const char *nameSpace, const char *operatorName);
// The text with &, <, > and " written as entities.
std::string escapeEntities(const char *text);
// The markup text "<a href=\"doc\" title=\"title\">name</a><br />description<br />" with name and
// description already escaped, bounded as above.
void markupText(char *dst, size_t capacity, const char *title, const char *name, const char *description);
// The documentation file of an operator domain.
const char *vignetteForDomain(const char *domain);

} // namespace boxmenus

#endif
