/* The messages of `nox` served by the legacy colour and font tables. nox_initclass calls each at
 * its place in the binding order. */
#ifndef NOX_GRAPHICS_GRAPHICS_NOX_H
#define NOX_GRAPHICS_GRAPHICS_NOX_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

/* "boxcolor" and "getboxcolor". */
void nox_bind_boxcolor(struct _noxclass *c);
/* "fontmap", "genericfontmap", "savefontmap", "genericsavefontmap", "fontinfo" and
 * "favoritefont". */
void nox_bind_fonts(struct _noxclass *c);
/* What "favoritefont" calls with its font name: the font panel's favourites list, installed by the
 * interface layer (null: the message does nothing). */
void nox_setfavoritefonthook(void (*add)(t_symbol *name));
/* "fontinfomake" and "fontinfomakecode" (which do nothing). */
void nox_bind_fontinfomake(struct _noxclass *c);

NOX_EXTERN_C_END

#endif
