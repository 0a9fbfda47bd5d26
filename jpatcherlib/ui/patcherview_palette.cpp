// The patcher view's object palette opener (see patcherview_palette.h).
#include "jpatcherlib/ui/patcherview_palette.h"

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/palette/objectpalette.h"

namespace {

t_objectpalette *s_palette = nullptr;
t_object *s_palettepatcher = nullptr;
t_object *s_paletteview = nullptr;
t_object *s_target = nullptr;

} // namespace

t_object *patcherview_initpalettepatcher(t_object *view)
{
    if (!view)
        return nullptr;
    if (!s_palettepatcher) {
        const t_rect zero = {0., 0., 0., 0.};
        s_palettepatcher = objectpalette_startup(&s_palette, zero);
        if (!s_palettepatcher || !s_palette)
            return nullptr;
    }
    if (s_paletteview && s_target != view) {
        object_free(s_paletteview);
        s_paletteview = nullptr;
    }
    if (!s_paletteview) {
        // The holder reports its new, still empty content as a resize: the palette's rect is read
        // first and given to the window once the view is made (which reports it again).
        t_rect r = {0., 0., 0., 0.};
        objectpalette_getrect(s_palette, &r);
        t_atom a[4];
        atom_setobj(a, s_palettepatcher);
        atom_setsym(a + 1, gensym("jpatcherholder"));
        atom_setobj(a + 2, view);
        atom_setobj(a + 3, &s_palette->ob);
        s_paletteview = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("patcherview"), 4, a));
        s_target = s_paletteview ? view : nullptr;
        if (!s_paletteview)
            return nullptr;
        // "getholder" answers the holder as its result.
        if (auto *holder = static_cast<t_object *>(object_method(s_paletteview, gensym("getholder"))))
            object_method(holder, gensym("setrect"), &r);
    }
    object_method(s_paletteview, gensym("vis"));
    return s_paletteview;
}

void patcherview_releasepalette_internal(void)
{
    if (s_paletteview)
        object_free(s_paletteview);
    s_paletteview = nullptr;
    s_target = nullptr;
    s_palettepatcher = nullptr;
    s_palette = nullptr;
}
