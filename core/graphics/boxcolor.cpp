// The legacy box colour table's look-up (boxcolor.h).
#include "core/graphics/boxcolor.h"

namespace {

struct Rgb16 {
    long red, green, blue;
};

constexpr long c16(long c8) { return c8 * 257; }

// Entry 0 holds no colour (-1 never equals a 16-bit component).
const Rgb16 kTable[16] = {
    {-1, -1, -1},
    {c16(204), c16(156), c16(97)},  {c16(255), c16(189), c16(156)}, {c16(204), c16(140), c16(140)},
    {c16(255), c16(156), c16(156)}, {c16(255), c16(227), c16(23)},  {c16(40), c16(204), c16(140)},
    {c16(74), c16(156), c16(97)},   {c16(97), c16(156), c16(156)},  {c16(156), c16(179), c16(255)},
    {c16(194), c16(181), c16(207)}, {c16(153), c16(153), c16(255)}, {c16(102), c16(102), c16(204)},
    {c16(153), c16(102), c16(153)}, {c16(255), c16(92), c16(174)},  {c16(255), c16(138), c16(215)},
};

} // namespace

long boxcolor_rgb2index(long red, long green, long blue)
{
    for (long i = 0; i < 16; i++)
        if (kTable[i].red == red && kTable[i].green == green && kTable[i].blue == blue)
            return i;
    return -1;
}
