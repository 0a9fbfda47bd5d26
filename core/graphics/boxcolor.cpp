// The box colour table and the legacy palette (boxcolor.h).
#include "core/graphics/boxcolor.h"

#include <atomic>

#include "core/formats/binbuf.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"

namespace {

// The same name is read by boxcolor_init and written by boxcolor_saveprefs, so the two always use
// one file in the preferences folder.
const char *const kFileName = "noxboxcolors.txt";

// The defaults, one per box colour index. fill_defaults copies them into the live table, and
// boxcolor_setcolor refuses index 0, so entry 0 keeps its default for the run.
constexpr t_rgbcolor16 kBoxDefaults[BOXCOLOR_COUNT] = {
    {0xaaaa, 0xaaaa, 0xaaaa}, {0xcccc, 0x9c28, 0x6147}, {0xffff, 0xbd6f, 0x9c28}, {0xcccc, 0x8ccc, 0x8ccc},
    {0xffff, 0x9c28, 0x9c28}, {0xffff, 0xe3d6, 0x170a}, {0x28f5, 0xcccc, 0x8ccc}, {0x4a3d, 0x9c28, 0x6147},
    {0x6147, 0x9c28, 0x9c28}, {0x9c28, 0xb332, 0xffff}, {0xc28e, 0xb5c1, 0xcf5b}, {0x9999, 0x9999, 0xffff},
    {0x6666, 0x6666, 0xcccc}, {0x9999, 0x6666, 0x9999}, {0xffff, 0x5c28, 0xae13}, {0xffff, 0x8a3c, 0xd709},
};

// Never changes, so palette_getcolor copies from it directly, with no atomics or lock.
constexpr t_rgbcolor16 kPalette[PALETTE_COUNT] = {
    {0xffff, 0xffff, 0xffff}, {0x0000, 0x0000, 0x0000}, {0xce00, 0x9c00, 0x6300}, {0xffff, 0x6666, 0x3333},
    {0x2900, 0xcc00, 0x8d00}, {0x0000, 0xbbbb, 0x0000}, {0x3100, 0x9c00, 0x6300}, {0x3333, 0x6666, 0x6666},
    {0x9999, 0xffff, 0xffff}, {0x0000, 0x9999, 0xffff}, {0x0000, 0x0000, 0xdddd}, {0x3333, 0x0000, 0x9999},
    {0xc300, 0xb600, 0xd100}, {0x9999, 0x9999, 0xffff}, {0x6666, 0x6666, 0xcccc}, {0x3333, 0x3333, 0x6666},
    {0xffff, 0x5d00, 0xd700}, {0x9999, 0x0000, 0x6666}, {0x9999, 0x6666, 0x9999}, {0xffff, 0xffff, 0xcccc},
    {0xeeee, 0xeeee, 0xeeee}, {0xdddd, 0xdddd, 0xdddd}, {0xcccc, 0xcccc, 0xcccc}, {0xbbbb, 0xbbbb, 0xbbbb},
    {0xaaaa, 0xaaaa, 0xaaaa}, {0x8888, 0x8888, 0x8888}, {0x7777, 0x7777, 0x7777}, {0x5555, 0x5555, 0x5555},
    {0x4444, 0x4444, 0x4444}, {0x2222, 0x2222, 0x2222}, {0x1111, 0x1111, 0x1111}, {0xffff, 0xbe00, 0x9d00},
    {0xffff, 0xe500, 0x1800}, {0xdddd, 0x0000, 0x0000}, {0xffff, 0x9999, 0x9999}, {0x9c00, 0xb500, 0xffff},
    {0xffff, 0x8b00, 0xd700}, {0x6300, 0x9c00, 0x9c00}, {0xce00, 0x8e00, 0x8e00}, {0x7000, 0x1c69, 0x4d6b},
    {0x8000, 0x3f6e, 0x394f}, {0x7657, 0x8ddd, 0x6c79}, {0x534f, 0x5900, 0x2ab8}, {0x5586, 0x8653, 0x9000},
    {0xd000, 0x8f22, 0x26b0}, {0x8e00, 0x6dbf, 0xcddd}, {0xbddd, 0xa37c, 0xb0c9}, {0x5eb3, 0xcddd, 0xcddd},
};

// The live table. Components are single words, read without a lock from any thread.
std::atomic<unsigned short> s_table[BOXCOLOR_COUNT][3];

// Overwrites all entries with relaxed stores; the table's readers need only each single component
// to be whole, not the three together.
void fill_defaults()
{
    for (int i = 0; i < BOXCOLOR_COUNT; i++) {
        s_table[i][0].store(kBoxDefaults[i].red, std::memory_order_relaxed);
        s_table[i][1].store(kBoxDefaults[i].green, std::memory_order_relaxed);
        s_table[i][2].store(kBoxDefaults[i].blue, std::memory_order_relaxed);
    }
}

// The table starts with its defaults even when asked before start-up.
void ensure_filled()
{
    // A function-local static runs its initialiser once, even when threads arrive together; every
    // later call only checks the guard.
    static const bool once = (fill_defaults(), true);
    (void)once;
}

// Checks no bounds, so callers pass 0 to BOXCOLOR_COUNT - 1. The three components are loaded one
// by one, so a concurrent boxcolor_setcolor can be seen half applied.
t_rgbcolor16 entry(long i)
{
    ensure_filled();
    return {s_table[i][0].load(std::memory_order_relaxed), s_table[i][1].load(std::memory_order_relaxed),
            s_table[i][2].load(std::memory_order_relaxed)};
}

// Set while the file is read: a line asking to save (hand-edited, since the file always holds 0)
// must not rewrite the file half-way through reading it.
std::atomic<bool> s_reading{false};

} // namespace

// The file's lines come back through boxcolor_setcolor, so s_reading is raised around the read to
// keep them from saving. Answers -1 when the preferences folder does not exist.
long boxcolor_init(void)
{
    ensure_filled();
    // Look for the folder without making it: with no folder there is nothing to read.
    short folder = 0;
    if (preferences_path(nullptr, 0, &folder) != 0)
        return -1;
    s_reading.store(true);
    long result = textpreferences_read(kFileName, 0, 0);
    s_reading.store(false);
    return result;
}

// Only index 1 to 15 changes. A null colour or any other index, 0 included, returns before
// anything is stored or saved.
void boxcolor_setcolor(long index, const t_rgbcolor16 *color, long save)
{
    if (index < 1 || index >= BOXCOLOR_COUNT || !color)
        return;
    ensure_filled();
    s_table[index][0].store(color->red, std::memory_order_relaxed);
    s_table[index][1].store(color->green, std::memory_order_relaxed);
    s_table[index][2].store(color->blue, std::memory_order_relaxed);
    // Saving during boxcolor_init is skipped even when the file's line asks for it.
    if (save && !s_reading.load())
        boxcolor_saveprefs();
}

// Asks preferences_path to make the folder (1), unlike boxcolor_init; gives up silently when it
// cannot.
void boxcolor_saveprefs(void)
{
    short folder = 0;
    if (preferences_path(nullptr, 1, &folder) != 0 || !folder)
        return;
    t_binbuf *b = textpreferences_open();
    if (!b)
        return;
    t_symbol *sel = gensym("boxcolor");
    for (int i = 0; i < BOXCOLOR_COUNT; i++) {
        t_rgbcolor16 c = entry(i);
        // Each component is written as its high byte, so 0xcccc becomes 0xcc (204); entry 0 is
        // written too, and the last 0 is the save argument.
        textpreferences_add(b, "slllll", sel, i, c.red >> 8, c.green >> 8, c.blue >> 8, 0);
    }
    textpreferences_close(b, kFileName, folder);
}

// The bug line is posted for every index in range, even when color is null.
void box_getcolor(void *, long index, t_rgbcolor16 *color)
{
    if (index < 0 || index >= BOXCOLOR_COUNT)
        return;
    bug("box_getcolor: we need a simple way to do this.");
    if (color)
        *color = entry(index);
}

// Compares the full 16-bit components, so with the defaults (0xaaaa, 0xaaaa, 0xaaaa) gives 0. The
// lowest index wins when entries repeat.
long boxcolor_rgb2index(long red, long green, long blue)
{
    for (long i = 0; i < BOXCOLOR_COUNT; i++) {
        t_rgbcolor16 c = entry(i);
        if (c.red == red && c.green == green && c.blue == blue)
            return i;
    }
    return -1;
}

void palette_getcolor(void *, long index, t_rgbcolor16 *color)
{
    if (index < 0 || index >= PALETTE_COUNT || !color)
        return;
    *color = kPalette[index];
}

void patcher_getcolor(void *x, long index, t_rgbcolor16 *color) { palette_getcolor(x, index, color); }

void boxcolor_testreset(void)
{
    // Triggers the one-time fill first, so it cannot run later and undo colours set after this
    // reset.
    ensure_filled();
    fill_defaults();
}
