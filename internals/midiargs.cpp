// What the MIDI port objects share: creation arguments (an optional port name, letter or unfilled
// placeholder, then up to two numbers), port choice by name, menu item or after a deletion, and
// assistance texts.
#include "internals/midiargs.h"

#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "midisystem/sysmidi.h"

namespace {

// An argument placeholder that was not filled in: "#" followed by a digit.
bool is_placeholder(const t_atom *a)
{
    if (a->type != atomtype_sym || !a->value.w_sym || !a->value.w_sym->name)
        return false;
    const char *s = a->value.w_sym->name;
    return s[0] == '#' && s[1] >= '0' && s[1] <= '9';
}

} // namespace

extern "C" void *getmidiargs(t_midiargs_creator creator, long isinput, t_symbol *classname,
                             long argc, t_atom *argv)
{
    if (!creator)
        return nullptr;
    if (argc <= 0 || !argv)
        return creator(0, 0, 0, 0, 0, 0);

    t_atom_long portid = 0;
    long abbrev = 0;
    long found = 0;
    long pos = 0;
    if (argv[0].type == atomtype_sym) {
        if (is_placeholder(&argv[0])) {
            // With three or more atoms the placeholder stands for a port; with fewer it is read
            // as a number below.
            if (argc >= 3) {
                portid = 1;
                pos = 1;
            }
        } else {
            portid = sysmidi_parseport(argv[0].value.w_sym, isinput, &abbrev, &found);
            pos = 1;
        }
    }

    t_atom_long numbers[2] = {0, 0};
    for (long k = 0; k < 2 && pos + k < argc; k++) {
        const t_atom *a = &argv[pos + k];
        if (is_placeholder(a))
            numbers[k] = 1;
        else if (a->type == atomtype_long)
            numbers[k] = a->value.w_long;
        else {
            error("%s: bad argument", classname && classname->name ? classname->name : "?");
            return nullptr;
        }
    }
    return creator(portid, numbers[0], numbers[1], argc - pos, abbrev, found);
}

extern "C" t_sysmidiport *midi_namedport(t_symbol *name, long isinput, long *abbrev)
{
    if (!name)
        return nullptr;
    long found = 0;
    t_atom_long id = sysmidi_parseport(name, isinput, abbrev, &found);
    return found ? sysmidi_idtoport(id, isinput) : nullptr;
}

extern "C" t_sysmidiport *midi_replacementport(long abbrev, long isinput)
{
    t_sysmidiport *p = abbrev ? sysmidi_abbrevtoport(abbrev, isinput) : nullptr;
    return p ? p : sysmidi_indextoport(0, isinput);
}

extern "C" t_sysmidiport *midi_itemport(long item, long first, long isinput)
{
    return item >= first ? sysmidi_indextoport(item - first, isinput) : nullptr;
}

extern "C" void midi_assistcopy(char *dst, const char *text)
{
    if (dst)
        strncpy_zero(dst, text, 256);
}
