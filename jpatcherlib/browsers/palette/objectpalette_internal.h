// What the palette's model and its interaction share inside the library (objectpalette.cpp,
// objectpalette_interaction.cpp). Main thread only.
#ifndef NOX_JPATCHERLIB_BROWSERS_PALETTE_OBJECTPALETTE_INTERNAL_H
#define NOX_JPATCHERLIB_BROWSERS_PALETTE_OBJECTPALETTE_INTERNAL_H

#include <cstdint>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/browsers/palette/objectpalette.h"

namespace objectpalette_detail {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s);

// An instance attribute of an icon box as a symbol or a number; null or 0 when the box lacks it.
t_symbol *box_sym(t_object *box, const char *name);
t_atom_long box_long(t_object *box, const char *name);
bool box_has(t_object *box, const char *name);

// The interaction's messages, added to the class "objectpalette" when it is made.
void add_interaction_methods(t_noxclass *c);

// Now, by the clock of the type-ahead rule.
uint32_t now_ms();

} // namespace objectpalette_detail

#endif
