// The data behind the MIDI Setup window: rows, columns, cells and edits (see midisetup_model.h).
#include "midisystem/midisetup_model.h"

#include <string.h>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

namespace {

// Goes through a plain function pointer type so that functions of any signature can be handed to
// class_new and class_addmethod as the kernel's method type.
template <class F> method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// Set once by devdisplay_initclass. It stays null if class_new fails, and devdisplay_new then
// answers null.
t_noxclass *g_devdisplay_class = nullptr;
// x, y, width, height. midisetup_setrect overwrites it and midisetup_getrect copies it out, so it
// lasts for the life of the process.
double g_rect[4] = {300, 100, 400, 400};

// The abbreviation menu: "-" then a to z; the offset menu: 20 multiples of 16.
const long k_abbrevitems = 27;
// Offset menu item i stands for 16 i, so the 20 items run 0, 16 ... 304.
const long k_offsetitems = 20;
// The largest values a port takes (the same limits as the settings messages).
const long k_maxabbrev = 26;
// 32752 + 15 = 32767, so the highest offset still has room for 16 channels in a short. The menu
// index is checked against 32752 / 16 = 2047.
const long k_maxoffset = 32767 - 15;

// Answers null for every notification and changes nothing.
void *devdisplay_notify(t_devdisplay *, t_symbol *, t_symbol *, void *, void *)
{
    return nullptr;
}

// A row frees neither its port record nor its viewer.
void devdisplay_free(t_devdisplay *) {}

// True only for an exact name match. A null symbol or a symbol with a null name matches no column.
bool is(t_symbol *column, const char *name)
{
    return column && column->name && !strcmp(column->name, name);
}

// A row must carry a port. Every cell function answers -1 otherwise.
bool valid_row(const t_devdisplay *row)
{
    return row && row->d_port;
}

} // namespace

extern "C" {

// "abbrev" is a menu with options 9 that is hideable, styled and set by "abbrev_setvalue". "kind"
// and "name" are plain text with no value message.
const t_midisetup_column midisetup_columns[MIDISETUP_NCOLUMNS] = {
    {"kind", "Type", 50, 40, 80, 0, 0, 0, 1, nullptr},
    {"enable", "On", 29, 21, 50, MIDISETUP_COMPONENT_CHECKBOX, 0, 0, 0, "enable_setvalue"},
    {"name", "Name", 180, 50, 280, 0, 0, 1, 1, nullptr},
    {"abbrev", "Abbrev", 60, 30, 140, MIDISETUP_COMPONENT_MENU, 9, 1, 1, "abbrev_setvalue"},
    {"offset", "Offset", 60, 30, 100, MIDISETUP_COMPONENT_MENU, 9, 0, 1, "offset_setvalue"},
};

const double midisetup_defaultcolors[5][4] = {
    {.96, .97, .835, 1.},
    {0.99, 0.99, 0.878, 1.},
    {.90, .95, .937, 1.},
    {.933, 1., 1., 1.},
    {0.65, 0.67, 0.75, 1.},
};

const char *midisetup_columnlabel(const t_midisetup_column *column)
{
    // An empty string when the column or its label is null.
    return column && column->label ? str_tr(column->label) : "";
}

const t_midisetup_column *midisetup_column(t_symbol *name)
{
    // Linear search. An unknown or null name gives null, which makes the cell functions answer -1.
    for (const auto &c : midisetup_columns)
        if (is(name, c.name))
            return &c;
    return nullptr;
}

void devdisplay_initclass(void)
{
    if (g_devdisplay_class)
        return;
    // There is no constructor: devdisplay_new fills the fields after object_alloc.
    t_noxclass *c = class_new("devdisplay", nullptr, as_method(devdisplay_free),
                              static_cast<t_atom_long>(sizeof(t_devdisplay)), nullptr, 0);
    if (!c)
        return;
    class_addmethod(c, as_method(devdisplay_notify), "notify", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    g_devdisplay_class = c;
}

t_devdisplay *devdisplay_new(t_sysmidiport *port, t_object *viewer, long input)
{
    devdisplay_initclass();
    if (!port || !g_devdisplay_class)
        return nullptr;
    auto *x = static_cast<t_devdisplay *>(object_alloc(g_devdisplay_class));
    if (!x)
        return nullptr;
    x->d_port = port;
    x->d_viewer = viewer;
    x->d_input = input ? 1 : 0;
    // The driver-flag bit of value 4 is copied once. A later change to the port's flags does not
    // restyle an existing row.
    x->d_italic = (port->driverflags & 4) ? 1 : 0;
    object_register(gensym("nobox"), symbol_unique(), x);
    return x;
}

t_linklist *midisetup_makerows(t_object *viewer)
{
    t_linklist *rows = linklist_new();
    if (!rows)
        return nullptr;
    t_object *sm = reinterpret_cast<t_object *>(sysmidi_getinstance());
    if (!sm)
        return rows;
    // input runs 1 then 0, so every input row precedes every output row.
    for (long input = 1; input >= 0; input--) {
        // A null answer counts as an empty list. A port for which devdisplay_new fails gets no
        // row.
        auto *ports = static_cast<t_linklist *>(object_method(sm, gensym(input ? "getinports" : "getoutports")));
        t_atom_long n = ports ? linklist_getsize(ports) : 0;
        for (t_atom_long i = 0; i < n; i++)
            if (t_devdisplay *row = devdisplay_new(static_cast<t_sysmidiport *>(linklist_getindex(ports, i)), viewer, input))
                linklist_append(rows, row);
    }
    return rows;
}

long midisetup_getcelltext(t_symbol *column, t_devdisplay *row, char *text, long size)
{
    if (!text || size <= 0)
        return -1;
    // Emptied before the row and column are checked, so a -1 answer still leaves an empty string.
    text[0] = 0;
    if (!valid_row(row) || !midisetup_column(column))
        return -1;
    const t_sysmidiport *p = row->d_port;
    if (is(column, "abbrev")) {
        // 1 shows "a" and 26 shows "z". Zero or any other value shows "-".
        if (p->abbrev >= 1 && p->abbrev <= 26)
            snprintf_zero(text, static_cast<size_t>(size), "%c", 'a' + p->abbrev - 1);
        else
            strncpy_zero(text, "-", size);
    } else if (is(column, "offset")) {
        // The full offset: 48 shows "48", while the value column gives 48 / 16 = 3.
        snprintf_zero(text, static_cast<size_t>(size), "%d", static_cast<int>(p->offset));
    } else if (is(column, "name")) {
        strncpy_zero(text, p->name && p->name->name ? p->name->name : "", size);
    } else if (is(column, "kind")) {
        strncpy_zero(text, str_tr(row->d_input ? "input" : "output"), size);
    }
    return 0;
}

long midisetup_getcellvalue(t_symbol *column, t_devdisplay *row, long *count, t_atom *a)
{
    if (!count)
        return -1;
    *count = 0;
    if (!valid_row(row) || !midisetup_column(column) || !a)
        return -1;
    const t_sysmidiport *p = row->d_port;
    // The menu item index: offset 48 gives 3, the item whose label is 48.
    if (is(column, "offset"))
        atom_setlong(a, p->offset / 16);
    else if (is(column, "abbrev"))
        atom_setlong(a, p->abbrev);
    else if (is(column, "enable"))
        atom_setlong(a, p->enabled);
    else
        return 0;
    *count = 1;
    return 0;
}

long midisetup_getcellmenu(t_symbol *column, t_devdisplay *row, long *count, t_atom **items, char **enabled)
{
    if (!count || !items || !enabled)
        return -1;
    *count = 0;
    *items = nullptr;
    *enabled = nullptr;
    if (!valid_row(row) || !midisetup_column(column))
        return -1;
    // n decides both the menu length and, further down, which kind of item is built.
    long n = is(column, "abbrev") ? k_abbrevitems : is(column, "offset") ? k_offsetitems : 0;
    if (!n)
        return 0;
    auto *atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
    auto *flags = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n)));
    // If either block is missing, both are released and nothing is handed to the caller.
    if (!atoms || !flags) {
        sysmem_freeptr(atoms);
        sysmem_freeptr(flags);
        return -1;
    }
    for (long i = 0; i < n; i++) {
        // n is 27 only for "abbrev". Item 0 is "-" and item 3 is "c".
        if (n == k_abbrevitems) {
            char letter[2] = {static_cast<char>(i ? 'a' + i - 1 : '-'), 0};
            atom_setsym(atoms + i, gensym(letter));
        } else {
            // Item 19 is 304.
            atom_setlong(atoms + i, 16 * i);
        }
        flags[i] = 1;
    }
    *count = n;
    *items = atoms;
    *enabled = flags;
    return 0;
}

long midisetup_rowcomponent(t_symbol *column, long *kind, long *options)
{
    const t_midisetup_column *c = midisetup_column(column);
    if (!c)
        return -1;
    if (kind)
        *kind = c->component;
    if (options)
        *options = c->options;
    return 0;
}

long midisetup_setvalue(t_symbol *column, t_devdisplay *row, long argc, t_atom *argv)
{
    if (!valid_row(row) || !midisetup_column(column) || argc <= 0 || !argv)
        return -1;
    t_sysmidiport *p = row->d_port;
    // Only the first atom is read.
    t_atom_long v = atom_getlong(argv);
    if (is(column, "enable")) {
        // Any non-zero value becomes 1. Only the port record changes.
        p->enabled = v != 0 ? 1 : 0;
    } else if (is(column, "abbrev")) {
        // 0 means no abbreviation, and 1 to 26 are a to z, as in the menu.
        if (v < 0 || v > k_maxabbrev) {
            error("midisetup: abbrev %lld out of range (0 to %ld)", static_cast<long long>(v), k_maxabbrev);
            return -1;
        }
        p->abbrev = static_cast<short>(v);
    } else if (is(column, "offset")) {
        // Index 2047 stores 16 × 2047 = 32752, the largest allowed offset.
        if (v < 0 || v > k_maxoffset / 16) {
            error("midisetup: offset %lld out of range (0 to %ld)", static_cast<long long>(v), k_maxoffset / 16);
            return -1;
        }
        p->offset = static_cast<short>(16 * v);
    } else {
        return -1;
    }
    return 0;
}

void midisetup_textstyle(t_symbol *column, t_devdisplay *row, long *style)
{
    const t_midisetup_column *c = midisetup_column(column);
    // style is left as it was unless every condition holds. Of the columns, only "enable" is
    // unstyled.
    if (style && c && c->styled && row && row->d_italic)
        *style = 2;
}

long midisetup_rowcolor(t_devdisplay *row, long stripe)
{
    // A null row is coloured as an output row.
    bool input = row && row->d_input;
    if (input)
        return stripe ? MIDISETUP_INSTRIPE1 : MIDISETUP_INSTRIPE2;
    return stripe ? MIDISETUP_OUTSTRIPE1 : MIDISETUP_OUTSTRIPE2;
}

void midisetup_getrect(double rect[4])
{
    // A null rect is ignored.
    if (rect)
        memcpy(rect, g_rect, sizeof g_rect);
}

void midisetup_setrect(const double rect[4])
{
    if (rect)
        memcpy(g_rect, rect, sizeof g_rect);
}

} // extern "C"
