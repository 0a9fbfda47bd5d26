// Stand-in for the text label "comment", for the object explorer's and the reference sidebar's
// labels and the About box's version and credits texts. A text box: the box's text field holds,
// measures and paints the text (so "fixwidth" works); the box fills `bgcolor` under it. "set"
// replaces the text; the attribute "text" reads and sets it.
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/outside/outside_internal.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/ui/textfield.h"

namespace outside {

namespace {

struct t_comment {
    t_jbox box;
    t_jrgba bgcolor;
};

t_noxclass *s_class = nullptr;

constexpr long kBoxFlags = JBOX_TEXTFIELD | JBOX_NODRAWBOX | JBOX_DRAWBACKGROUND;
constexpr long kClassFlags = JBOX_TEXTFIELD | JBOX_FONTATTR | JBOX_FIXWIDTH | JBOX_TEXTJUSTIFICATIONATTR;

t_textfield *field_of(t_comment *x) { return reinterpret_cast<t_textfield *>(x->box.b_textfield); }

// The text of atoms: a lone symbol as it stands, anything else as the atoms' text with blanks.
std::string text_of(long ac, t_atom *av)
{
    if (ac == 1 && atom_gettype(av) == atomtype_sym)
        return atom_getsym(av)->name;
    std::string out;
    for (long i = 0; i < ac; i++) {
        char *t = nullptr;
        long size = 0;
        if (atom_gettext(1, av + i, &size, &t, 0) == NOX_ERR_NONE && t) {
            if (!out.empty())
                out += ' ';
            out += t;
        }
        if (t)
            sysmem_freeptr(t);
    }
    return out;
}

void set_text(t_comment *x, long ac, t_atom *av)
{
    if (t_textfield *f = field_of(x)) {
        textfield_settext(f, text_of(ac, av).c_str());
        jbox_redraw(&x->box);
    }
}

t_noxerr attr_gettext(t_comment *x, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    t_textfield *f = field_of(x);
    atom_setsym(*av, gensym(f && f->text ? f->text : ""));
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr attr_settext(t_comment *x, void *, long ac, t_atom *av)
{
    set_text(x, ac, av);
    return NOX_ERR_NONE;
}

void *comment_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_comment *>(box_begin(s_class, kBoxFlags, argc, argv));
    return x ? box_end(&x->box, argc, argv) : nullptr;
}

void comment_free(t_comment *x) { jbox_free(&x->box); }

void *comment_set(t_comment *x, t_symbol *, long ac, t_atom *av)
{
    set_text(x, ac, av);
    return nullptr;
}

void *comment_paint(t_comment *x, t_object *view)
{
    t_rect r;
    t_jgraphics *g = paint_context(&x->box, view, &r);
    if (!g || x->bgcolor.alpha <= 0.)
        return nullptr;
    jgraphics_set_source_jrgba(g, &x->bgcolor);
    jgraphics_rectangle(g, 0., 0., r.width, r.height);
    jgraphics_fill(g);
    return nullptr;
}

} // namespace

void comment_initclass()
{
    if (s_class)
        return;
    t_noxclass *c = class_make("comment", M(comment_new), M(comment_free), sizeof(t_comment), kClassFlags);
    color_add(c, "bgcolor", offsetof(t_comment, bgcolor), "0. 0. 0. 0.");
    // The text field saves the text; the attribute only reads and sets it.
    class_addattr(c, attribute_new("text", gensym("symbol"), 0, M(attr_gettext), M(attr_settext)));
    class_addmethod(c, M(comment_set), "set", atomtype_gimme, 0);
    class_addmethod(c, M(comment_paint), "paint", atomtype_private, 0);
    class_register(_sym_box, c);
    s_class = c;
}

} // namespace outside
