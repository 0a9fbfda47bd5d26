// Stand-in for the picture box "fpic", for the object palette's icons and the About box's picture.
// "pic" names an image file found on the search path (`locatefile_extended`): a ".svg" file is
// read by the graphics layer's SVG reader, any other by its image readers (PNG, JPEG, GIF). "data"
// holds image bytes in the binary-data form of dictionaries ({byte count, type, text}); PNG bytes
// are drawn, anything else draws nothing. With "autofit" 1 the picture is scaled into the box,
// else drawn at its own size from the top-left corner. A picture that cannot be found or read
// draws nothing and posts nothing. The instance attributes the palette adds stay on the box.
#include <cstring>
#include <string>
#include <vector>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/formats/json_binarydata.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/outside/outside_internal.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"

namespace outside {

namespace {

struct t_fpic {
    t_jbox box;
    t_symbol *pic;
    t_atom_long autofit;
    // What is drawn: the picture file's image or drawing, else the image of "data".
    t_jsurface *picsurface;
    t_jsvg *picsvg;
    t_jsurface *datasurface;
    // "data" as given, kept to be saved back.
    std::vector<char> *databytes;
    t_symbol *datatype;
};

t_noxclass *s_class = nullptr;

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool ends_with_svg(const std::string &name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char &c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".svg";
}

void drop_picture(t_fpic *x)
{
    if (x->picsurface)
        jgraphics_surface_destroy(x->picsurface);
    if (x->picsvg)
        jsvg_destroy(x->picsvg);
    x->picsurface = nullptr;
    x->picsvg = nullptr;
}

void drop_data(t_fpic *x)
{
    if (x->datasurface)
        jgraphics_surface_destroy(x->datasurface);
    x->datasurface = nullptr;
    x->databytes->clear();
    x->datatype = nullptr;
}

t_noxerr attr_setpic(t_fpic *x, void *, long ac, t_atom *av)
{
    drop_picture(x);
    x->pic = ac >= 1 && av && atom_gettype(av) == atomtype_sym ? atom_getsym(av) : _sym_nothing;
    if (x->pic && x->pic->name[0]) {
        char name[MAX_PATH_CHARS];
        std::strncpy(name, x->pic->name, sizeof(name) - 1);
        name[sizeof(name) - 1] = 0;
        short path = 0;
        uint32_t type = 0;
        if (locatefile_extended(name, &path, &type, nullptr, 0) == 0) {
            if (ends_with_svg(name))
                x->picsvg = jsvg_create_from_file(name, path);
            else
                x->picsurface = jgraphics_image_surface_create_from_file(name, path);
        }
    }
    jbox_redraw(&x->box);
    return NOX_ERR_NONE;
}

// The text of the binary-data form, when the atoms hold one: a string object or a symbol.
const char *data_text(const t_atom *a)
{
    if (atom_gettype(a) == atomtype_sym)
        return atom_getsym(a)->name;
    if (atom_gettype(a) == atomtype_obj && atom_getobj(a) && object_classname(atom_getobj(a)) == gensym("string"))
        return string_getptr(static_cast<t_string *>(atom_getobj(a)));
    return nullptr;
}

t_noxerr attr_setdata(t_fpic *x, void *, long ac, t_atom *av)
{
    drop_data(x);
    jbox_redraw(&x->box);
    if (ac != 3 || !av || atom_gettype(av) != atomtype_long)
        return NOX_ERR_NONE;
    // The text holds six bits a character: a byte count beyond it is damaged data, refused before
    // any block of that size is asked for.
    const char *text = data_text(av + 2);
    const t_atom_long count = atom_getlong(av);
    if (!text || count <= 0 || static_cast<double>(count) > std::strlen(text) * 0.75 + 1.)
        return NOX_ERR_NONE;
    t_atomarray *arr = atomarray_new(ac, av);
    if (!arr)
        return NOX_ERR_NONE;
    char *bytes = nullptr;
    t_atom_long n = 0;
    t_symbol *type = nullptr;
    if (atomarray_decodebinarydata(arr, &bytes, &n, &type) == NOX_ERR_NONE && bytes) {
        x->databytes->assign(bytes, bytes + n);
        x->datatype = type;
        if (n > static_cast<t_atom_long>(sizeof(kPngSignature)) && !std::memcmp(bytes, kPngSignature, sizeof(kPngSignature)))
            x->datasurface = jgraphics_image_surface_create_from_filedata(bytes, static_cast<unsigned long>(n));
        sysmem_freeptr(bytes);
    }
    object_free(arr);
    return NOX_ERR_NONE;
}

// "data" reads as its byte count and type (the bytes themselves are saved by "jsave").
t_noxerr attr_getdata(t_fpic *x, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc_array(2, ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(*av, static_cast<t_atom_long>(x->databytes->size()));
    atom_setsym(*av + 1, x->datatype ? x->datatype : _sym_nothing);
    *ac = 2;
    return NOX_ERR_NONE;
}

void *fpic_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_fpic *>(box_begin(s_class, JBOX_NODRAWBOX, argc, argv));
    if (!x)
        return nullptr;
    x->pic = _sym_nothing;
    x->databytes = new std::vector<char>;
    x->datatype = nullptr;
    return box_end(&x->box, argc, argv);
}

void fpic_free(t_fpic *x)
{
    jbox_free(&x->box);
    if (x->databytes) {
        drop_picture(x);
        drop_data(x);
        delete x->databytes;
        x->databytes = nullptr;
    }
}

void draw_surface(t_jgraphics *g, t_jsurface *s, const t_rect &r, bool fit)
{
    const double w = static_cast<double>(jgraphics_image_surface_get_width(s));
    const double h = static_cast<double>(jgraphics_image_surface_get_height(s));
    if (w <= 0. || h <= 0.)
        return;
    const t_rect src = {0., 0., w, h};
    const t_rect dst = fit ? t_rect{0., 0., r.width, r.height} : src;
    jgraphics_image_surface_draw(g, s, src, dst);
}

void *fpic_paint(t_fpic *x, t_object *view)
{
    t_rect r;
    t_jgraphics *g = paint_context(&x->box, view, &r);
    if (!g)
        return nullptr;
    if (x->picsvg) {
        double w = 0., h = 0.;
        jsvg_get_size(x->picsvg, &w, &h);
        if (x->autofit && w > 0. && h > 0.)
            jgraphics_scale(g, r.width / w, r.height / h);
        jsvg_render(x->picsvg, g);
    } else if (x->picsurface) {
        draw_surface(g, x->picsurface, r, x->autofit != 0);
    } else if (x->datasurface) {
        draw_surface(g, x->datasurface, r, x->autofit != 0);
    }
    return nullptr;
}

void *fpic_jsave(t_fpic *x, t_dictionary *d)
{
    if (d && !x->databytes->empty())
        binarydata_appendtodictionary(x->databytes->data(), static_cast<t_atom_long>(x->databytes->size()),
                                      gensym("data"), x->datatype ? x->datatype : gensym(""), d);
    return nullptr;
}

} // namespace

void fpic_initclass()
{
    if (s_class)
        return;
    t_noxclass *c = class_make("fpic", M(fpic_new), M(fpic_free), sizeof(t_fpic), 0);
    attr_add(c, "pic", "symbol", 0, offsetof(t_fpic, pic), nullptr, true, M(attr_setpic));
    attr_add(c, "autofit", "long", 0, offsetof(t_fpic, autofit), "0");
    class_addattr(c, attribute_new("data", gensym("atom"), 0, M(attr_getdata), M(attr_setdata)));
    class_addmethod(c, M(fpic_paint), "paint", atomtype_private, 0);
    class_addmethod(c, M(fpic_jsave), "jsave", atomtype_private, 0);
    class_register(_sym_box, c);
    s_class = c;
}

} // namespace outside
