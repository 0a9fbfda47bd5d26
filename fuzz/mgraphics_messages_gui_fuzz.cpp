// Fuzz target: messages by name to an offscreen 64 x 64 drawing object. The first byte sets
// relative coordinates (bit 0) and autofill (bit 1); then each message is a selector byte (one of
// the table messages or the direct messages), an atom count byte (0 to 9) and the atoms, each a
// type byte and its value: integers, raw doubles (NaN, infinities and subnormals among them),
// special numbers, symbols (names the messages compare against, image and SVG names, SVG text)
// and objects (a pattern, a path, an SVG drawing, another drawing object, an image matrix, null).
// Answered objects are freed. Nothing may fault, leak or hang.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <limits>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/graphics/mgraphics.h"
#include "jpatcherlib/graphics/sketch/sketch_image.h"
#include "tests/support/test_kernel.h"

namespace {

const char *const kSelectors[] = {
    // table messages
    "new_path", "close_path", "path_roundcorners", "move_to", "rel_move_to", "line_to", "rel_line_to", "curve_to",
    "rel_curve_to", "arc", "arc_negative", "ovalarc", "rectangle", "rectangle_rounded", "ellipse", "set_font_size",
    "show_text", "text_path", "translate", "scale", "rotate", "transform", "set_matrix", "identity_matrix", "save",
    "restore", "push_group", "pop_group_to_source", "set_source_rgba", "set_source_rgb", "set_source",
    "set_source_surface", "scale_source_rgba", "translate_source_rgba", "set_line_width", "set_line_cap",
    "set_line_join", "fill", "fill_preserve", "stroke", "stroke_preserve", "paint", "fill_with_alpha",
    "fill_preserve_with_alpha", "stroke_with_alpha", "stroke_preserve_with_alpha", "paint_with_alpha",
    // direct messages
    "init", "redraw", "select_font_face", "font_extents", "text_measure", "getfontlist", "copy_path", "append_path",
    "get_current_point", "get_matrix", "user_to_device", "device_to_user", "pop_group", "get_line_cap",
    "get_line_join", "get_line_width", "pattern_create_rgba", "pattern_create_linear", "pattern_create_radial",
    "pattern_create_for_surface", "image_surface_draw", "image_surface_draw_fast", "svg_render", "in_fill",
    "fill_extents"};
constexpr size_t kSelectorCount = sizeof kSelectors / sizeof *kSelectors;

const char *const kSymbols[] = {"butt", "round", "square", "miter", "bevel", "bold", "italic", "DejaVu Sans",
                                "qvr_matrix", "fuzzmatrix", "no_such_image.png", "no_such_drawing.svg", "",
                                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                                "<circle cx=\"4\" cy=\"4\" r=\"3\" fill=\"red\"/></svg>",
                                "<g></g>", "Hello", "1.5", "-inf"};
constexpr size_t kSymbolCount = sizeof kSymbols / sizeof *kSymbols;

// A stand-in matrix of the video extension, registered in "quiver" as "fuzzmatrix".
struct FuzzMatrix {
    t_object ob;
    t_jsurface *surface;
};
t_noxclass *s_matrixclass = nullptr;
void *matrix_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<FuzzMatrix *>(object_alloc(s_matrixclass));
    x->surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 5, 3);
    return x;
}
void matrix_free(FuzzMatrix *x) { jgraphics_surface_destroy(x->surface); }
t_jsurface *matrix_surface(FuzzMatrix *x) { return x->surface; }

#define FM(f) reinterpret_cast<method>(reinterpret_cast<void (*)()>(f))

std::vector<t_object *> s_pool;

t_object *make(const char *cls, long ac, t_atom *av)
{
    return static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym(cls), ac, av));
}

using nox_fuzz::Reader;

void readAtom(Reader &r, t_atom *a)
{
    static const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      4.9e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -1e300, 1e12,
                                      0.5, -1., 2., 64., 1e-3};
    switch (r.byte() % 6) {
    case 0: atom_setlong(a, static_cast<int32_t>(r.word())); break;
    case 1: {
        const uint64_t low = r.word(); // the raw bits, the lowest byte first
        const uint64_t bits = low | static_cast<uint64_t>(r.word()) << 32;
        double v;
        memcpy(&v, &bits, sizeof v);
        atom_setfloat(a, v);
        break;
    }
    case 2: atom_setfloat(a, specials[r.byte() % (sizeof specials / sizeof *specials)]); break;
    case 3: atom_setlong(a, static_cast<int8_t>(r.byte())); break;
    case 4: atom_setsym(a, gensym(kSymbols[r.byte() % kSymbolCount])); break;
    default: {
        const size_t i = r.byte() % (s_pool.size() + 1);
        atom_setobj(a, i < s_pool.size() ? s_pool[i] : nullptr);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    sketch_image_init();
    mgraphics_initclass();
    s_matrixclass = class_new("fuzzmatrix", FM(matrix_new), FM(matrix_free), sizeof(FuzzMatrix), nullptr,
                              atomtype_gimme, 0);
    class_addmethod(s_matrixclass, FM(matrix_surface), "get_image_surface", atomtype_private, 0);
    class_register(gensym("nobox"), s_matrixclass);
    t_object *matrix = make("fuzzmatrix", 0, nullptr);
    object_register(gensym("quiver"), gensym("fuzzmatrix"), matrix);
    // The objects atoms may name: made once, only read by the messages.
    t_object *drawer = make("mgraphics", 0, nullptr);
    t_atom rv, av[4];
    atom_setlong(av, 0), atom_setlong(av + 1, 0), atom_setlong(av + 2, 8), atom_setlong(av + 3, 8);
    object_method_typed(drawer, gensym("pattern_create_linear"), 4, av, &rv);
    t_object *pattern = atom_getobj(&rv) ? static_cast<t_object *>(atom_getobj(&rv)) : nullptr;
    object_method_typed(drawer, gensym("rectangle"), 4, av, nullptr);
    object_method_typed(drawer, gensym("copy_path"), 0, nullptr, &rv);
    t_object *path = static_cast<t_object *>(atom_getobj(&rv));
    atom_setsym(av, gensym(kSymbols[13]));
    t_object *svg = make("mgraphics_svg", 1, av);
    for (t_object *o : {pattern, path, svg, drawer, matrix})
        if (o)
            s_pool.push_back(o);
    nox_test_console_clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (s_pool.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    Reader r{data, size};
    const uint8_t flags = r.byte();
    t_atom av[2];
    atom_setlong(av, 64);
    t_object *x = make("mgraphics", 1, av);
    if (!x || !reinterpret_cast<t_mgraphics *>(x)->jgraphics)
        abort();
    atom_setlong(av, flags & 1);
    object_attr_setvalueof(x, gensym("relative_coords"), 1, av);
    atom_setlong(av, (flags >> 1) & 1);
    object_attr_setvalueof(x, gensym("autofill"), 1, av);
    for (int m = 0; m < 48 && r.more(); m++) {
        t_symbol *sel = gensym(kSelectors[r.byte() % kSelectorCount]);
        const long ac = r.byte() % 10;
        t_atom atoms[10];
        for (long i = 0; i < ac; i++)
            readAtom(r, atoms + i);
        t_atom rv;
        atom_setlong(&rv, 0);
        object_method_typed(x, sel, ac, atoms, &rv);
        if (atom_gettype(&rv) == atomtype_obj && atom_getobj(&rv))
            object_free(atom_getobj(&rv));
    }
    object_free(x);
    nox_test_console_clear();
    return 0;
}
