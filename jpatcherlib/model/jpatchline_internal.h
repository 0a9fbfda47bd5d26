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

// A cord's first bend-point block (capacity 10, the capacity every cord is made with) lies in
// the cord's own block, after the record: one block per cord instead of two, and the points
// next to the cord. A larger block replaces it as usual; the first is then simply not used.
constexpr long kFirstTrailCapacity = 10;
constexpr size_t kRecordBytes = (sizeof(t_jpatchline) + 7) / 8 * 8;
constexpr size_t kFirstTrailBytes =
    offsetof(t_jpatchline_trail, points) + sizeof(t_pt) * static_cast<size_t>(kFirstTrailCapacity);
// The bytes of a cord's block (the class's instance size).
constexpr size_t kCordBlockBytes = kRecordBytes + kFirstTrailBytes;

inline t_jpatchline_trail *first_trail(t_jpatchline *x)
{
    return reinterpret_cast<t_jpatchline_trail *>(reinterpret_cast<char *>(x) + kRecordBytes);
}

// Frees the cord's bend-point block unless it is the one in the cord's own block; clears `trail`.
void trail_release(t_jpatchline *x);

} // namespace nox_model

#endif
