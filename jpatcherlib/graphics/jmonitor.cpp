// The geometry of the displays.
#include <math.h>

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"

namespace {

const juce::Displays &displays() { return juce::Desktop::getInstance().getDisplays(); }

// A nonzero usable picks the display's user area, zero its whole area.
void area_of(const juce::Displays::Display &d, long usable, t_rect *rect)
{
    const auto area = usable ? d.userArea : d.totalArea;
    rect_from_juce_rectangle(&area, rect);
}

} // namespace

// The answer is the index of the first rectangle that holds the point, else the rectangle nearest
// to it, else -1 for a null or empty list. Right and bottom edges lie outside: with {0,0,100,100},
// the point (150,50) gets dx 50, dy 0 and a squared distance of 2500, while (100,50) is outside at
// distance 0.
long jmonitor_choosedisplay(const t_rect *rects, long n, long x, long y)
{
    if (!rects || n <= 0)
        return -1;
    long best = -1;
    double bestdist = 0.;
    for (long i = 0; i < n; i++) {
        const t_rect &r = rects[i];
        if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height)
            return i;
        // Distance from the point to the nearest point of the rectangle.
        const double dx = x < r.x ? r.x - x : (x >= r.x + r.width ? x - (r.x + r.width) : 0.);
        const double dy = y < r.y ? r.y - y : (y >= r.y + r.height ? y - (r.y + r.height) : 0.);
        const double dist = dx * dx + dy * dy;
        // The strict comparison keeps the earliest rectangle on a tie.
        if (best < 0 || dist < bestdist) {
            best = i;
            bestdist = dist;
        }
    }
    return best;
}

long jmonitor_getnumdisplays(void) { return displays().displays.size(); }

void jmonitor_getdisplayrect(long usable, long index, t_rect *rect)
{
    if (!rect)
        return;
    *rect = {0., 0., 0., 0.};
    const auto &all = displays().displays;
    // An index out of range leaves the zero rectangle.
    if (index < 0 || index >= all.size())
        return;
    area_of(all.getReference((int)index), usable, rect);
}

void jmonitor_getdisplayrect_foralldisplays(long usable, t_rect *rect)
{
    if (!rect)
        return;
    *rect = {0., 0., 0., 0.};
    const auto bounds = displays().getTotalBounds(usable != 0);
    rect_from_juce_rectangle(&bounds, rect);
}

void jmonitor_getdisplayrect_forpoint(long usable, t_rect *rect, double x, double y)
{
    // The display list is read again from the system before the point is placed.
    const_cast<juce::Displays &>(displays()).refresh();
    jmonitor_getdisplayrect_forpoint_asknown(usable, rect, x, y);
}

void jmonitor_getdisplayrect_forpoint_asknown(long usable, t_rect *rect, double x, double y)
{
    if (!rect)
        return;
    *rect = {0., 0., 0., 0.};
    const auto &d = displays();
    juce::Array<t_rect> whole;
    // Displays are matched by their whole areas whatever usable says; only the answer takes the
    // usable area.
    for (const auto &disp : d.displays) {
        t_rect r;
        area_of(disp, 0, &r);
        whole.add(r);
    }
    // The point is truncated to whole pixels before matching.
    const long i = jmonitor_choosedisplay(whole.getRawDataPointer(), whole.size(), (long)x, (long)y);
    if (i >= 0)
        area_of(d.displays.getReference((int)i), usable, rect);
}
