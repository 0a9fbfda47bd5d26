// Stand-in for the straight divider line "stage.line", for the object explorer's rules. It paints a
// one-unit grey line through the middle of its box, along the longer side.
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "jpatcherlib/components/outside/outside_internal.h"
#include "jpatcherlib/graphics/jgraphics.h"

namespace outside {

namespace {

struct t_stageline {
    t_jbox box;
};

t_noxclass *s_class = nullptr;

constexpr t_jrgba kLineColour = {0.6, 0.6, 0.6, 1.};

void *stageline_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_stageline *>(box_begin(s_class, JBOX_NODRAWBOX, argc, argv));
    return x ? box_end(&x->box, argc, argv) : nullptr;
}

void stageline_free(t_stageline *x) { jbox_free(&x->box); }

void *stageline_paint(t_stageline *x, t_object *view)
{
    t_rect r;
    t_jgraphics *g = paint_context(&x->box, view, &r);
    if (!g)
        return nullptr;
    jgraphics_set_source_jrgba(g, &kLineColour);
    jgraphics_set_line_width(g, 1.);
    // A box at least as wide as it is tall gets a horizontal line. Truncating half the height and
    // adding 0.5 puts the one-unit stroke on a single pixel row: a height of 7 gives 3.5, which
    // fills row 3 exactly instead of straddling two rows.
    if (r.width >= r.height) {
        const double y = static_cast<double>(static_cast<long>(r.height / 2.)) + 0.5;
        jgraphics_move_to(g, 0., y);
        jgraphics_line_to(g, r.width, y);
    } else {
        // A taller box gets a vertical line, centred on one pixel column the same way: a width of
        // 4 gives 2.5.
        const double x0 = static_cast<double>(static_cast<long>(r.width / 2.)) + 0.5;
        jgraphics_move_to(g, x0, 0.);
        jgraphics_line_to(g, x0, r.height);
    }
    jgraphics_stroke(g);
    return nullptr;
}

} // namespace

void stageline_initclass()
{
    // Repeat calls return here, so the class is made and registered only once.
    if (s_class)
        return;
    t_noxclass *c = class_make("stage.line", M(stageline_new), M(stageline_free), sizeof(t_stageline), 0);
    class_addmethod(c, M(stageline_paint), "paint", atomtype_private, 0);
    class_register(_sym_box, c);
    s_class = c;
}

} // namespace outside
