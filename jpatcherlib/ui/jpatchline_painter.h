// The drawing of patch cords in the interface layer: the cached path built in a shared context,
// the hit test against it, the default painting with its outline, the painters of the "signal",
// "qvr_matrix" and "qvr_gl_texture" types, and the selection highlight. Installed into the cord
// model's hooks by jpatchline_painter_init (the interface layer's start-up registration).
#ifndef NOX_JPATCHERLIB_UI_JPATCHLINE_PAINTER_H
#define NOX_JPATCHERLIB_UI_JPATCHLINE_PAINTER_H

#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/model/jpatchline.h"

// Installs the hooks and registers the three type painters (numbers 3 and 3).
void jpatchline_painter_init();

// The view's current drawing context: the view answers "getjgraphics" while it paints, else null.
struct _jgraphics *jpatchline_view_jgraphics(t_object *view);

// The colours a type painter draws with: the first (solid) and second (dashed) stroke.
void jpatchline_typepaint_colors(t_jpatchline *x, t_symbol *type, t_jrgba *first, t_jrgba *second);

// The selection highlight's colour and width.
constexpr t_jrgba kCordHighlightColor = {0., 0.2, 0.8, 0.35};
constexpr double kCordHighlightWidth = 5.;

#endif
