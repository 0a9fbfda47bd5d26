// The messages of `nox` served by the legacy colour and font tables (graphics_nox.h).
#include "core/graphics/graphics_nox.h"

#include "core/graphics/boxcolor.h"
#include "core/graphics/fontinfo.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"

namespace {

// Converts each handler, whatever its parameter list, to the `method` type that class_addmethod
// takes. The cast passes through void (*)(void), so it only ever converts between function pointer
// types.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// An 8-bit component as 16 bits: 0x99 becomes 0x9999, so every 8-bit colour comes back the same
// through the file (which keeps the high byte) and finds its entry again.
unsigned short expand(t_atom_long c) { return static_cast<unsigned short>((c & 0xff) * 257); }

// Index 0 is refused here, though getboxcolor reads it. Any non-zero save becomes flag 1. Example:
// "boxcolor 3 153 0 255 1" stores 0x9999, 0 and 0xffff in entry 3, with save flag 1.
void *m_boxcolor(t_object *, t_atom_long index, t_atom_long red, t_atom_long green, t_atom_long blue,
                 t_atom_long save)
{
    if (index < 1 || index >= BOXCOLOR_COUNT)
        return nullptr;
    t_rgbcolor16 c = {expand(red), expand(green), expand(blue)};
    boxcolor_setcolor(index, &c, save ? 1 : 0);
    return nullptr;
}

// The colour comes from box_getcolor on the receiving object and goes to reply as a three-int
// list. An index out of range sends no reply. Components start at 0, so any that box_getcolor
// leaves alone reply as 0.
void *m_getboxcolor(t_object *x, t_atom_long index, t_symbol *reply)
{
    if (index < 0 || index >= BOXCOLOR_COUNT)
        return nullptr;
    t_rgbcolor16 c = {0, 0, 0};
    box_getcolor(x, index, &c);
    t_atom av[3];
    // Keeping the high byte undoes expand: 153 becomes 0x9999, which comes back as 153.
    atom_setlong(av, c.red >> 8);
    atom_setlong(av + 1, c.green >> 8);
    atom_setlong(av + 2, c.blue >> 8);
    nox_reply(reply, _sym_list, 3, av);
    return nullptr;
}

void *m_fontinfo(t_object *x, t_atom_long number, t_symbol *name)
{
    // fontinfo_add's status is dropped; the message always answers null.
    fontinfo_add(x, static_cast<long>(number), name);
    return nullptr;
}

void *m_fontinfomake(t_object *, t_symbol *s)
{
    fontinfo_makefile(s);
    return nullptr;
}

void *m_fontinfomakecode(t_object *, t_symbol *s)
{
    fontinfo_makecode(s);
    return nullptr;
}

// The font panel lives in the interface layer; it installs its favourites list here.
void (*s_addfavorite)(t_symbol *) = nullptr;

// With no hook installed, the name is dropped without any message.
void *m_favoritefont(t_object *, t_symbol *name)
{
    if (s_addfavorite)
        s_addfavorite(name);
    return nullptr;
}

// The template parameter picks the font map function at compile time, so each of the four
// registrations in nox_bind_fonts gets its own handler. The function's status is dropped.
template <long (*F)(void *, t_symbol *, t_symbol *)> void *m_map(t_object *x, t_symbol *from, t_symbol *to)
{
    F(x, from, to);
    return nullptr;
}

} // namespace

void nox_bind_boxcolor(t_noxclass *c)
{
    // The five ints are index, red, green, blue (each 0..255) and the save flag, in that order.
    class_addmethod(c, M(m_boxcolor), "boxcolor", atomtype_long, atomtype_long, atomtype_long, atomtype_long,
                    atomtype_long, 0);
    class_addmethod(c, M(m_getboxcolor), "getboxcolor", atomtype_long, atomtype_sym, 0);
}

void nox_bind_fonts(t_noxclass *c)
{
    class_addmethod(c, M(m_map<fontmap_add>), "fontmap", atomtype_sym, atomtype_sym, 0);
    class_addmethod(c, M(m_map<fontmap_addgeneric>), "genericfontmap", atomtype_sym, atomtype_sym, 0);
    class_addmethod(c, M(m_map<fontmap_addsave>), "savefontmap", atomtype_sym, atomtype_sym, 0);
    class_addmethod(c, M(m_map<fontmap_addsavegeneric>), "genericsavefontmap", atomtype_sym, atomtype_sym, 0);
    class_addmethod(c, M(m_fontinfo), "fontinfo", atomtype_long, atomtype_sym, 0);
    class_addmethod(c, M(m_favoritefont), "favoritefont", atomtype_sym, 0);
}

// A plain pointer that each call replaces; null turns "favoritefont" into a no-op.
void nox_setfavoritefonthook(void (*add)(t_symbol *name)) { s_addfavorite = add; }

void nox_bind_fontinfomake(t_noxclass *c)
{
    class_addmethod(c, M(m_fontinfomake), "fontinfomake", atomtype_sym, 0);
    class_addmethod(c, M(m_fontinfomakecode), "fontinfomakecode", atomtype_sym, 0);
}
