// The drawing of the preset box in the interface layer: its grid of bubbles, filled by slot state,
// the ring round the slot under the pointer and that slot's number label. Installed into the box
// class's "paint" hook by jpreset_painter_init (the interface layer's start-up registration).
#ifndef NOX_JPATCHERLIB_UI_JPRESET_PAINTER_H
#define NOX_JPATCHERLIB_UI_JPRESET_PAINTER_H

#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/model/jpreset.h"

struct _jgraphics;

void jpreset_painter_init();

// The hook: paints into the view's current context (its "getjgraphics" answer), if it has one.
void jpreset_paint_view(t_jpreset *x, t_object *view);

// Paints the box into g, in the box's own coordinates (what the hook does with the view's context).
void jpreset_paint(t_jpreset *x, struct _jgraphics *g);

// The text of the hover label: the slot number, and ": name" when the linked storage object names
// the slot. Cut to 256 bytes (terminator included).
void jpreset_label_text(t_jpreset *x, t_atom_long slot, char *out, long size);

// Where the label of the bubble at (bx, by) goes, given its measured size tw x th, the bubble size
// b, the spacing s and the box size W x H; flags are the text layout flags (0: wrapping allowed,
// else one line with an ellipsis).
struct t_jpreset_labelplace {
    t_rect rect;
    long flags;
};
t_jpreset_labelplace jpreset_label_place(double bx, double by, double tw, double th, double b, double s,
                                         double W, double H);

#endif
