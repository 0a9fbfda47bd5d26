// What the cord files share: the largest number of values a point attribute answers, and the
// patcher's paste offset that bend points read from a file are moved by.
#ifndef NOX_MODEL_JPATCHLINE_INTERNAL_H
#define NOX_MODEL_JPATCHLINE_INTERNAL_H

#include <cstddef>
#include <vector>

#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"

namespace nox_model {

// "midpoints" and "allpoints" answer at most this many values (512 points).
constexpr size_t kMaxPointValues = 1024;

// The patcher's paste offset: non-zero only while a paste or duplicate is under way.
inline t_pt patcher_pasteoffset(const t_jpatcher *p)
{
    t_pt o = {0., 0.};
    if (p) {
        o.x = p->p_pasteoffset[0];
        o.y = p->p_pasteoffset[1];
    }
    return o;
}

} // namespace nox_model

#endif
