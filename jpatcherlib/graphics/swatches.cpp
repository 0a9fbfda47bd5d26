// The shared swatch list: its defaults, its file format and its reading and writing.
#include "jpatcherlib/graphics/swatches.h"

#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"

namespace {

// The default list as 8-bit components; swatches 53 and 54 are given as fractions below.
constexpr unsigned char kDefaults[SWATCHES_COUNT][3] = {
    {0, 0, 0},       {255, 255, 255}, {219, 219, 219}, {211, 211, 211}, {177, 177, 177}, {137, 137, 137},
    {92, 92, 92},    {66, 66, 66},    {207, 95, 95},   {211, 93, 138},  {151, 71, 124},  {223, 64, 183},
    {237, 92, 221},  {193, 84, 215},  {37, 19, 96},    {157, 141, 211}, {103, 28, 179},  {82, 47, 116},
    {21, 64, 110},   {21, 110, 105},  {128, 183, 195}, {12, 233, 233},  {61, 164, 181},  {173, 209, 209},
    {136, 191, 136}, {139, 217, 151}, {81, 181, 82},   {122, 181, 81},  {172, 209, 146}, {195, 209, 146},
    {213, 219, 138}, {234, 239, 171}, {215, 189, 110}, {128, 92, 67},   {106, 61, 28},   {104, 92, 11},
    {120, 29, 139},  {100, 71, 96},   {149, 103, 136}, {131, 111, 125}, {107, 111, 133}, {107, 133, 133},
    {95, 112, 90},   {36, 64, 28},    {126, 108, 129}, {237, 149, 255}, {90, 86, 133},   {241, 233, 104},
    {255, 86, 158},  {54, 17, 32},    {49, 72, 25},    {54, 34, 17},    {0, 0, 0},       {0, 0, 0},
    {211, 188, 213}, {189, 47, 193},
};

// Filled with defaults during static initialisation, then overwritten entry by entry by
// swatches_read and swatches_set.
t_jrgba s_swatches_palette[SWATCHES_COUNT];
// Set by swatches_set and swatches_setchanged, never by reading a file. swatches_shutdown writes
// the list only while this is set.
char s_changed = 0;
// Guards swatches_ensureloaded so the preferences folder is read at most once, until
// swatches_reset_internal clears it.
char s_loaded = 0;

void set_defaults()
{
    // Divides each 8-bit component by 255, so 219 becomes about 0.859 and 255 becomes 1. Alpha is
    // 1 for every entry.
    for (int i = 0; i < SWATCHES_COUNT; i++)
        s_swatches_palette[i] = {kDefaults[i][0] / 255.0, kDefaults[i][1] / 255.0, kDefaults[i][2] / 255.0, 1.0};
    // The table holds zeros at indices 52 and 53, so these two assignments must come after the
    // loop or the loop would overwrite them.
    s_swatches_palette[52] = {0.96, 0.44, 0.48, 1.0};
    s_swatches_palette[53] = {0.28, 0.92, 0.64, 1.0};
}

// The list starts with the defaults before anything asks for it.
struct DefaultsAtLoad {
    // Defined after s_swatches_palette in the same file, so the array already exists, zero-filled,
    // when this constructor fills it.
    DefaultsAtLoad() { set_defaults(); }
} s_defaults_at_load;

// Valid indices run from 0 to SWATCHES_COUNT - 1, that is 0 to 55.
bool in_range(long index) { return index >= 0 && index < SWATCHES_COUNT; }

} // namespace

short swatches_read(const char *name, short path)
{
    t_dictionary *d = nullptr;
    // A failed read may still have produced a dictionary, so it is freed before returning -1.
    if (dictionary_read(name, path, &d) != NOX_ERR_NONE || !d) {
        if (d)
            object_free(d);
        return -1;
    }
    long count = 0;
    t_atom *entries = nullptr;
    if (dictionary_getatoms(d, gensym("swatches"), &count, &entries) != NOX_ERR_NONE || count <= 0 || !entries) {
        object_free(d);
        return -1;
    }
    // Entries beyond the list length are dropped. When the file has fewer entries, the remaining
    // swatches keep their current colours.
    if (count > SWATCHES_COUNT)
        count = SWATCHES_COUNT;
    for (long i = 0; i < count; i++) {
        t_object *o = static_cast<t_object *>(atom_getobj(entries + i));
        // An entry that is not a dictionary is skipped and its swatch left as it was. The function
        // still returns 0 even if every entry is skipped.
        if (atom_gettype(entries + i) != atomtype_obj || !o || object_classname(o) != gensym("dictionary"))
            continue;
        long n = 0;
        t_atom *c = nullptr;
        // A colour with fewer than four numbers is skipped. Any numbers after the fourth are
        // ignored.
        if (dictionary_getatoms(reinterpret_cast<t_dictionary *>(o), gensym("color"), &n, &c) != NOX_ERR_NONE || n < 4 || !c)
            continue;
        // Components are copied as read, with no clamping to the range 0 to 1.
        s_swatches_palette[i] = {atom_getfloat(c), atom_getfloat(c + 1), atom_getfloat(c + 2), atom_getfloat(c + 3)};
    }
    object_free(d);
    return 0;
}

short swatches_write(const char *name, short path)
{
    t_dictionary *d = dictionary_new();
    if (!d)
        return 0;
    t_atom entries[SWATCHES_COUNT];
    for (int i = 0; i < SWATCHES_COUNT; i++) {
        t_dictionary *e = dictionary_new();
        t_atom c[4];
        atom_setfloat(c, s_swatches_palette[i].red);
        atom_setfloat(c + 1, s_swatches_palette[i].green);
        atom_setfloat(c + 2, s_swatches_palette[i].blue);
        atom_setfloat(c + 3, s_swatches_palette[i].alpha);
        dictionary_appendatoms(e, gensym("color"), 4, c);
        atom_setobj(entries + i, e);
    }
    dictionary_appendatoms(d, gensym("swatches"), SWATCHES_COUNT, entries);
    // The write's result is not checked, so the function returns 0 either way.
    dictionary_write(d, name, path);
    object_free(d);
    return 0;
}

void swatches_init(void)
{
    short path = 0;
    // When the preferences folder can't be found, the list keeps whatever it already holds.
    if (preferences_path(nullptr, 1, &path) != 0)
        return;
    // The older file name is tried only when the current one returns -1.
    if (swatches_read(SWATCHES_FILENAME, path) == -1)
        swatches_read(SWATCHES_OLDFILENAME, path);
}

void swatches_shutdown(void)
{
    if (!s_changed)
        return;
    short path = 0;
    if (preferences_path(nullptr, 1, &path) != 0)
        return;
    swatches_write(SWATCHES_FILENAME, path);
}

void swatches_ensureloaded(void)
{
    if (s_loaded)
        return;
    // The flag is set before reading, so a read that fails is not retried on later calls.
    s_loaded = 1;
    swatches_init();
}

void swatches_get(long index, t_jrgba *colour)
{
    // A null destination is ignored. An out-of-range index yields opaque black instead of a list
    // entry.
    if (!colour)
        return;
    *colour = in_range(index) ? s_swatches_palette[index] : t_jrgba{0, 0, 0, 1};
}

void swatches_set(long index, const t_jrgba *colour)
{
    // Null or out-of-range input leaves both the list and the changed flag untouched.
    if (!colour || !in_range(index))
        return;
    s_swatches_palette[index] = *colour;
    s_changed = 1;
}

void swatches_setchanged(void) { s_changed = 1; }
long swatches_changed(void) { return s_changed; }

void swatches_reset_internal(void)
{
    // After this, the next swatches_ensureloaded reads the preferences folder again.
    set_defaults();
    s_changed = 0;
    s_loaded = 0;
}
