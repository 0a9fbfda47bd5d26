// The box class set-up: jbox_initclass marks a class as a user-interface class, puts its obex
// right after the header, and adds the box attributes (chosen by the flags word) with the
// attribute attributes that decide how each is saved and shown, and the box messages.
#include <cstddef>
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jbox_internal.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher_internal.h"

using namespace nox_model;

// Wraps each typed getter or setter through nox_kernel_internal::as_method, so functions with
// differing signatures can all sit in the table's method fields.
#define M(f) nox_kernel_internal::as_method(f)
#define B(x) reinterpret_cast<t_jbox *>(x)

namespace {

// ---- rectangles, positions and sizes ----

t_noxerr set_rect(t_jbox *b, void *, long ac, t_atom *av)
{
    // The "rect" row has no storage of its own. Setting it passes the same atoms to the
    // presentation rectangle first and then to the patching rectangle, so both end up with the
    // same values.
    jbox_setrect_fromatoms(b, ps_presentation_rect, ac, av);
    jbox_setrect_fromatoms(b, ps_patching_rect, ac, av);
    return NOX_ERR_NONE;
}

t_noxerr set_patching_rect(t_jbox *b, void *, long ac, t_atom *av)
{
    jbox_setrect_fromatoms(b, ps_patching_rect, ac, av);
    return NOX_ERR_NONE;
}

t_noxerr set_presentation_rect(t_jbox *b, void *, long ac, t_atom *av)
{
    jbox_setrect_fromatoms(b, ps_presentation_rect, ac, av);
    return NOX_ERR_NONE;
}

// Only x and y go through; the count is capped at 2. For example, "position 10 20 30 40" passes
// just 10 20, and a single atom passes 1. The presentation rectangle is set before the patching
// one, as in set_rect.
t_noxerr set_position(t_jbox *b, void *, long ac, t_atom *av)
{
    long n = ac < 2 ? ac : 2;
    jbox_setrect_fromatoms(b, ps_presentation_rect, n, av);
    jbox_setrect_fromatoms(b, ps_patching_rect, n, av);
    return NOX_ERR_NONE;
}

// Same cap as set_position, but only the patching rectangle changes.
t_noxerr set_patching_position(t_jbox *b, void *, long ac, t_atom *av)
{
    jbox_setrect_fromatoms(b, ps_patching_rect, ac < 2 ? ac : 2, av);
    return NOX_ERR_NONE;
}

t_noxerr set_presentation_position(t_jbox *b, void *, long ac, t_atom *av)
{
    jbox_setrect_fromatoms(b, ps_presentation_rect, ac < 2 ? ac : 2, av);
    return NOX_ERR_NONE;
}

// Needs exactly two atoms, width then height. It keeps the chosen rectangle's current x and y. For
// example, a rect of 10 20 50 30 given "100 40" calls jbox_setrect(b, which, 10, 20, 100, 40). Any
// other count fails before anything changes.
t_noxerr set_size_of(t_jbox *b, t_symbol *which, long ac, t_atom *av)
{
    if (ac != 2 || !av)
        return NOX_ERR_GENERIC;
    const t_rect &r = *rect_field(b, which);
    jbox_setrect(b, which, r.x, r.y, atom_getfloat(av), atom_getfloat(av + 1));
    return NOX_ERR_NONE;
}

t_noxerr set_patching_size(t_jbox *b, void *, long ac, t_atom *av) { return set_size_of(b, ps_patching_rect, ac, av); }
t_noxerr set_presentation_size(t_jbox *b, void *, long ac, t_atom *av) { return set_size_of(b, ps_presentation_rect, ac, av); }

// Both calls apply the same count test, so either both rectangles are resized or neither is. A
// failed presentation call returns before the patching rectangle is touched.
t_noxerr set_size(t_jbox *b, void *, long ac, t_atom *av)
{
    if (set_size_of(b, ps_presentation_rect, ac, av) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    return set_size_of(b, ps_patching_rect, ac, av);
}

// ---- identity and lists ----

t_noxerr get_noxclass(t_jbox *b, void *, long *ac, t_atom **av) { return answer_sym(ac, av, object_classname(jbox_getobject(b))); }
// These read-only getters answer through the answer_ helpers. The box's related object, the
// neighbours in its patcher's list, and the class name and file name all come from the jbox_
// accessors.
t_noxerr get_object(t_jbox *b, void *, long *ac, t_atom **av) { return answer_obj(ac, av, jbox_getobject(b)); }
t_noxerr get_nextobject(t_jbox *b, void *, long *ac, t_atom **av) { return answer_obj(ac, av, jbox_get_nextobject(b)); }
t_noxerr get_prevobject(t_jbox *b, void *, long *ac, t_atom **av) { return answer_obj(ac, av, jbox_get_prevobject(b)); }
t_noxerr get_noxfilename(t_jbox *b, void *, long *ac, t_atom **av) { return answer_sym(ac, av, jbox_getclassfilename(b)); }
t_noxerr get_description(t_jbox *b, void *, long *ac, t_atom **av) { return answer_sym(ac, av, jbox_getdescription(b)); }
// Inlet and outlet counts are taken on the object that jbox_getobject answers, not on the box
// record.
t_noxerr get_numinlets(t_jbox *b, void *, long *ac, t_atom **av) { return answer_long(ac, av, inlet_count(jbox_getobject(b))); }
t_noxerr get_numoutlets(t_jbox *b, void *, long *ac, t_atom **av) { return answer_long(ac, av, outlet_count(jbox_getobject(b))); }

// Answers one symbol per outlet of the object from jbox_getobject. An outlet with no type, or a
// missing slot, answers _sym_nothing in its place.
t_noxerr get_outlettype(t_jbox *b, void *, long *ac, t_atom **av)
{
    t_object *o = jbox_getobject(b);
    long n = static_cast<long>(outlet_count(o));
    // With no outlets the answer is empty, and no storage is requested from attr_room.
    if (n == 0) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    // attr_room must provide room for n atoms at *av. When it cannot, the getter reports
    // NOX_ERR_OUT_OF_MEM and leaves *ac unchanged.
    if (!attr_room(n, ac, av))
        return NOX_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; i++) {
        t_outlet *out = outlet_nth(o, i);
        atom_setsym(*av + i, out && out->o_type ? out->o_type : _sym_nothing);
    }
    *ac = n;
    return NOX_ERR_NONE;
}

// ---- texts and flags ----

char *copy_text(const char *s)
{
    // Copies the terminator too, into memory from sysmem_newptr. If the allocation fails the
    // answer is null, and the hint or annotation field then reads back as an empty symbol.
    size_t n = std::strlen(s) + 1;
    char *t = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n)));
    if (t)
        std::memcpy(t, s, n);
    return t;
}

// A null hint answers the symbol of an empty text rather than failing.
t_noxerr get_hint(t_jbox *b, void *, long *ac, t_atom **av) { return answer_sym(ac, av, gensym(b->b_hint ? b->b_hint : "")); }

// Accepts only a symbol as the first atom. The old text is freed before the copy is stored, so
// b_hint always holds a text the box owns, or null.
t_noxerr set_hint(t_jbox *b, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av || atom_gettype(av) != atomtype_sym)
        return NOX_ERR_GENERIC;
    if (b->b_hint)
        sysmem_freeptr(b->b_hint);
    b->b_hint = copy_text(atom_getsym(av)->name);
    return NOX_ERR_NONE;
}

t_noxerr get_annotation(t_jbox *b, void *, long *ac, t_atom **av) { return answer_sym(ac, av, gensym(b->b_annotation ? b->b_annotation : "")); }

// Same ownership rule as set_hint. After the new text is stored, the box's patcher is told with
// the symbol "annotation", so listeners see the new value.
t_noxerr set_annotation(t_jbox *b, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av || atom_gettype(av) != atomtype_sym)
        return NOX_ERR_GENERIC;
    if (b->b_annotation)
        sysmem_freeptr(b->b_annotation);
    b->b_annotation = copy_text(atom_getsym(av)->name);
    jpatcher_boxnotify(box_patcher(b), b, gensym("annotation"));
    return NOX_ERR_NONE;
}

// With no atoms the value is 0. So "hidden", "background", "ignoreclick" or "presentation" sent
// without arguments turns that setting off.
long first_long(long ac, t_atom *av) { return ac > 0 && av ? static_cast<long>(atom_getlong(av)) : 0; }

t_noxerr set_hidden(t_jbox *b, void *, long ac, t_atom *av) { jbox_sethidden(b, first_long(ac, av)); return NOX_ERR_NONE; }
t_noxerr set_background(t_jbox *b, void *, long ac, t_atom *av) { jbox_setbackground(b, first_long(ac, av)); return NOX_ERR_NONE; }
t_noxerr set_ignoreclick(t_jbox *b, void *, long ac, t_atom *av) { jbox_setignoreclick(b, first_long(ac, av)); return NOX_ERR_NONE; }
t_noxerr set_presentation(t_jbox *b, void *, long ac, t_atom *av) { jbox_setpresentation(b, first_long(ac, av)); return NOX_ERR_NONE; }

// An empty message passes _sym_nothing to jbox_setname, instead of leaving the name as it was.
t_noxerr set_varname(t_jbox *b, void *, long ac, t_atom *av)
{
    jbox_setname(b, ac > 0 && av ? atom_getsym(av) : _sym_nothing);
    return NOX_ERR_NONE;
}

// Unlike the flag setters above, opaque and useimagebuffer reject an empty message instead of
// treating it as 0.
t_noxerr set_opaque(t_jbox *b, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    jbox_setopaque(b, atom_getlong(av));
    return NOX_ERR_NONE;
}

t_noxerr set_useimagebuffer(t_jbox *b, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    jbox_setuseimagebuffer(b, atom_getlong(av));
    return NOX_ERR_NONE;
}

// The value is reduced to 0 or 1, so 5 stores 1. A redraw happens only when the stored value
// actually changes.
t_noxerr set_editactive(t_jbox *b, void *, long ac, t_atom *av)
{
    char v = first_long(ac, av) != 0;
    if (v != b->b_editactive) {
        b->b_editactive = v;
        jbox_redraw(b);
    }
    return NOX_ERR_NONE;
}

// ---- colour and fonts ----

t_noxerr set_color(t_jbox *b, void *, long ac, t_atom *av)
{
    // One atom is a palette index, passed to jbox_palettecolor; per the header, indices outside 0
    // to 15 give colour 0. Three or more atoms are read as a colour by atoms_to_jrgba. Zero or two
    // atoms fail, and the colour is left unchanged.
    t_jrgba c;
    if (ac == 1 && av) {
        jbox_palettecolor(static_cast<long>(atom_getlong(av)), &c);
    } else if ((ac == 3 || ac >= 4) && av) {
        atoms_to_jrgba(ac, av, &c);
    } else {
        return NOX_ERR_GENERIC;
    }
    jbox_setcolor(b, &c);
    return NOX_ERR_NONE;
}

t_noxerr set_fontname(t_jbox *b, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av || atom_gettype(av) != atomtype_sym)
        return NOX_ERR_GENERIC;
    jbox_setfontname(b, atom_getsym(av));
    return NOX_ERR_NONE;
}

// A symbol maps "bold" to 1, "italic" to 2 and "bold_italic" to 3; any other symbol, such as
// "regular", gives 0. A long is passed through as it is. Any other atom type is ignored, but still
// reports success.
t_noxerr set_fontface(t_jbox *b, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    long face;
    if (atom_gettype(av) == atomtype_sym) {
        t_symbol *s = atom_getsym(av);
        face = s == gensym("bold") ? 1 : s == gensym("italic") ? 2 : s == gensym("bold_italic") ? 3 : 0;
    } else if (atom_gettype(av) == atomtype_long) {
        face = static_cast<long>(atom_getlong(av));
    } else {
        return NOX_ERR_NONE;
    }
    jbox_setfontface(b, face);
    return NOX_ERR_NONE;
}

// Sizes below 4 are raised to 4; for example, 2.5 becomes 4. Larger sizes are passed through
// unchanged.
t_noxerr set_fontsize(t_jbox *b, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    double size = atom_getfloat(av);
    jbox_setfontsize(b, size < 4. ? 4. : size);
    return NOX_ERR_NONE;
}

// The text colour is stored on the text field, not the box. Without a text field, or when fewer
// than three values come back, the answer is opaque black. The buffer from object_attr_getvalueof
// is freed here, and exactly four atoms are always answered.
t_noxerr get_textcolor(t_jbox *b, void *, long *ac, t_atom **av)
{
    t_jrgba c = {0., 0., 0., 1.};
    if (b->b_textfield) {
        long n = 0;
        t_atom *got = nullptr;
        if (object_attr_getvalueof(b->b_textfield, gensym("textcolor"), &n, &got) == NOX_ERR_NONE && n >= 3)
            atoms_to_jrgba(n, got, &c);
        if (got)
            sysmem_freeptr(got);
    }
    if (!attr_room(4, ac, av))
        return NOX_ERR_OUT_OF_MEM;
    jrgba_to_atoms(&c, *av);
    *ac = 4;
    return NOX_ERR_NONE;
}

// Needs at least four atoms and an existing text field. Only the first four atoms are passed on.
t_noxerr set_textcolor(t_jbox *b, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av || !b->b_textfield)
        return NOX_ERR_GENERIC;
    object_attr_setvalueof(b->b_textfield, gensym("textcolor"), 4, av);
    return NOX_ERR_NONE;
}

// An empty message or a non-long first atom is ignored, yet still reports success.
t_noxerr set_textjustification(t_jbox *b, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av || atom_gettype(av) != atomtype_long)
        return NOX_ERR_NONE;
    jbox_settextjustification(b, static_cast<long>(atom_getlong(av)));
    return NOX_ERR_NONE;
}

// ---- the table ----

constexpr long PRIV = 0x300, PRIVRO = 0x302, SETONLY = 0x101;
// Field offsets inside t_jbox; the attribute system reads and writes the box record at these
// offsets.
#define OFF(f) static_cast<long>(offsetof(t_jbox, f))

// STORED rows are one field at their offset. ARRAY rows are count values starting at their offset.
// COMPUTED rows have no storage and work only through their get and set methods.
enum Kind { STORED, ARRAY, COMPUTED };
// One attribute of the box base. Its flags are combined with ATTR_DICTIONARY_NOTRESTORED at
// registration, and meta is parsed by add_metadata into attribute attributes.
struct Row {
    const char *name;
    const char *type;
    int count;
    long flags;
    Kind kind;
    long offset;
    method get;
    method set;
    const char *meta;
    long needflags; // 0: always; else the row exists when the flags word has any of these bits
};

// The position and size rows point into the two rectangles. The size rows start at the width
// field, so their two values are read from there. Their metadata marks them as aliases of the full
// rectangles.
const Row kRows[] = {
    {"rect", "float64", 4, SETONLY, COMPUTED, 0, nullptr, M(set_rect), "", 0},
    {"presentation_rect", "float64", 4, 0, ARRAY, OFF(b_presentation_rect), nullptr, M(set_presentation_rect),
     "label=Presentation Rectangle|category=Appearance|style=rect|save|default=0. 0. 0. 0.", 0},
    {"patching_rect", "float64", 4, 0, ARRAY, OFF(b_patching_rect), nullptr, M(set_patching_rect),
     "label=Patching Rectangle|category=Appearance|style=rect|save", 0},
    {"position", "float64", 2, SETONLY, COMPUTED, 0, nullptr, M(set_position), "", 0},
    {"presentation_position", "float64", 2, 0, ARRAY, OFF(b_presentation_rect), nullptr,
     M(set_presentation_position), "alias=presentation_rect", 0},
    {"patching_position", "float64", 2, 0, ARRAY, OFF(b_patching_rect), nullptr, M(set_patching_position),
     "alias=patching_rect", 0},
    {"size", "float64", 2, SETONLY, COMPUTED, 0, nullptr, M(set_size), "", 0},
    {"presentation_size", "float64", 2, 0, ARRAY, OFF(b_presentation_rect.width), nullptr,
     M(set_presentation_size), "alias=presentation_rect", 0},
    {"patching_size", "float64", 2, 0, ARRAY, OFF(b_patching_rect.width), nullptr, M(set_patching_size),
     "alias=patching_rect|min=10. 10.", 0},
    {"noxclass", "symbol", 0, PRIVRO, COMPUTED, 0, M(get_noxclass), nullptr, "invisible", 0},
    {"object", "object", 0, PRIVRO, COMPUTED, 0, M(get_object), nullptr, "invisible", 0},
    {"patcher", "object", 0, PRIV, STORED, OFF(b_patcher), nullptr, nullptr, "invisible", 0},
    {"hidden", "char", 0, 0, STORED, OFF(b_hidden), nullptr, M(set_hidden),
     "label=Hide on Lock|category=Appearance|style=onoff|save|default=0", 0},
    {"fontname", "symbol", 0, 0, STORED, OFF(b_fontname), nullptr, M(set_fontname),
     "label=Font Name|category=Font|style=font|paint|save", JBOX_FONTATTR | JBOX_TEXTFIELD},
    {"fontface", "char", 0, 0, STORED, OFF(b_fontface), nullptr, M(set_fontface),
     "label=Font Style|category=Font|style=enumindex|enumvals=regular bold italic \"bold italic\"|paint|save|default=0",
     JBOX_FONTATTR | JBOX_TEXTFIELD},
    {"fontsize", "float64", 0, 0, STORED, OFF(b_fontsize), nullptr, M(set_fontsize),
     "label=Font Size|category=Font|style=enum|enumvals=8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72|paint|save",
     JBOX_FONTATTR | JBOX_TEXTFIELD},
    {"textcolor", "float64", 4, 0, COMPUTED, 0, M(get_textcolor), M(set_textcolor),
     "label=Text Color|category=Color|style=rgba|paint|save", JBOX_FONTATTR | JBOX_TEXTFIELD},
    {"textjustification", "char", 0, 0, STORED, OFF(b_textjustification), nullptr, M(set_textjustification),
     "label=Text Justification|category=Font|style=enumindex|enumvals=left center right|paint|save|default=0",
     JBOX_TEXTJUSTIFICATIONATTR},
    {"hint", "symbol", 0, 0, COMPUTED, 0, M(get_hint), M(set_hint),
     "label=Hint|category=Description|style=text_onesymbol", 0},
    {"hinttrack", "char", 0, PRIV, STORED, OFF(b_hinttrack), nullptr, nullptr, "invisible", 0},
    {"color", "float64", 4, 0, ARRAY, OFF(b_color), nullptr, M(set_color),
     "label=Color|category=Color|style=rgba|save", JBOX_COLOR},
    {"nextobject", "object", 0, PRIVRO, COMPUTED, 0, M(get_nextobject), nullptr, "invisible", 0},
    {"prevobject", "object", 0, PRIVRO, COMPUTED, 0, M(get_prevobject), nullptr, "invisible", 0},
    {"varname", "symbol", 0, 0, STORED, OFF(b_name), nullptr, M(set_varname),
     "label=Scripting Name|category=Name|style=filtertext|filterval=.:|unique", 0},
    {"id", "symbol", 0, PRIV, STORED, OFF(b_id), nullptr, nullptr, "label=Object ID|style=text|invisible|save", 0},
    {"canhilite", "char", 0, PRIV, STORED, OFF(b_hilitable), nullptr, nullptr, "invisible", 0},
    {"background", "char", 0, 0, STORED, OFF(b_background), nullptr, M(set_background),
     "label=Include in Background|category=Appearance|style=onoff|save|default=0", 0},
    {"ignoreclick", "char", 0, PRIV, STORED, OFF(b_ignoreclick), nullptr, M(set_ignoreclick),
     "label=Ignore Click|category=Behavior|style=onoff|save", 0},
    {"noxfilename", "symbol", 0, PRIVRO, COMPUTED, 0, M(get_noxfilename), nullptr, "invisible", 0},
    {"description", "symbol", 0, PRIVRO, COMPUTED, 0, M(get_description), nullptr, "invisible", 0},
    {"drawfirstin", "char", 0, PRIV, STORED, OFF(b_drawfirstin), nullptr, nullptr, "invisible", 0},
    {"growy", "char", 0, PRIV, STORED, OFF(b_growy), nullptr, nullptr, "invisible", 0},
    {"growboth", "char", 0, PRIV, STORED, OFF(b_growboth), nullptr, nullptr, "invisible", 0},
    {"nogrow", "char", 0, PRIV, STORED, OFF(b_nogrow), nullptr, nullptr, "invisible", 0},
    {"drawinlast", "char", 0, PRIV, STORED, OFF(b_drawinlast), nullptr, nullptr, "invisible", 0},
    {"mousedragdelta", "char", 0, PRIV, STORED, OFF(b_mousedragdelta), nullptr, nullptr, "invisible", 0},
    {"textfield", "object", 0, PRIV, STORED, OFF(b_textfield), nullptr, nullptr, "invisible", 0},
    {"opaque", "char", 0, PRIV, STORED, OFF(b_opaque), nullptr, M(set_opaque), "invisible", 0},
    {"editactive", "char", 0, PRIV, STORED, OFF(b_editactive), nullptr, M(set_editactive), "invisible", 0},
    {"useimagebuffer", "char", 0, PRIV, STORED, OFF(b_useimagebuffer), nullptr, M(set_useimagebuffer), "invisible", 0},
    {"paintoverchildren", "char", 0, PRIV, STORED, OFF(b_paintoverchildren), nullptr, nullptr, "invisible", 0},
    {"prototypename", "symbol", 0, PRIV, STORED, OFF(b_prototypename), nullptr, nullptr, "invisible", 0},
    {"presentation", "char", 0, 0, STORED, OFF(b_presentation), nullptr, M(set_presentation),
     "label=Include in Presentation|category=Appearance|style=onoff|save|default=0", 0},
    {"droprole", "atom", 0, PRIVRO, COMPUTED, 0, M(dragmsg::get_droprole), nullptr, "invisible", 0},
    {"annotation", "symbol", 0, 0, COMPUTED, 0, M(get_annotation), M(set_annotation),
     "label=Annotation|category=Description|style=text_onesymbol", 0},
    {"numinlets", "long", 0, PRIVRO, COMPUTED, 0, M(get_numinlets), nullptr, "invisible|save", 0},
    {"numoutlets", "long", 0, PRIVRO, COMPUTED, 0, M(get_numoutlets), nullptr, "invisible|save", 0},
    {"outlettype", "symbol", 0, PRIVRO, COMPUTED, 0, M(get_outlettype), nullptr, "invisible|save", 0},
};

} // namespace

// Builds one attribute per row that the flags word allows. Each is added to the class, given its
// metadata, and marked with jboxattr 1. ignoreclick, background and annotation then get extra
// attribute attributes chosen by the flags.
void nox_model::register_box_attributes(t_noxclass *c, long flags)
{
    for (const Row &r : kRows) {
        // For example, a flags word of JBOX_COLOR alone keeps the color row but skips the font and
        // text-colour rows. Those need JBOX_FONTATTR or JBOX_TEXTFIELD.
        if (r.needflags && !(flags & r.needflags))
            continue;
        t_symbol *type = gensym(r.type);
        t_object *a = nullptr;
        // jbox_new applies the box's own entries itself, in its order; a class's
        // attr_dictionary_process then applies only the class's own attributes.
        long flags_ = r.flags | ATTR_DICTIONARY_NOTRESTORED;
        if (r.kind == STORED)
            a = attr_offset_new(r.name, type, flags_, r.get, r.set, r.offset);
        else if (r.kind == ARRAY)
            a = attr_offset_array_new(r.name, type, r.count, flags_, r.get, r.set, 0, r.offset);
        else
            a = attribute_new(r.name, type, flags_, r.get, r.set);
        // If an attribute cannot be created, the row is skipped without an error, and the class
        // simply lacks that attribute.
        if (!a)
            continue;
        class_addattr(c, a);
        t_symbol *name = gensym(r.name);
        add_metadata(c, name, type, r.meta);
        class_attr_addattr_parse(c, name, "jboxattr", gensym("long"), 0, "1");
        // A class that ignores clicks by default shows ignoreclick as default 1 and hides it from
        // view. Every other class gets default 0.
        if (!std::strcmp(r.name, "ignoreclick")) {
            if (flags & JBOX_IGNORELOCKCLICK) {
                class_attr_addattr_parse(c, name, "default", gensym("char"), 0, "1");
                class_attr_addattr_parse(c, name, "invisible", gensym("long"), 0, "1");
            } else {
                class_attr_addattr_parse(c, name, "default", gensym("char"), 0, "0");
            }
        }
        // A class whose boxes start in the background records that as the default, so the
        // class prototype's default does not take the box out of the background again.
        if (!std::strcmp(r.name, "background") && (flags & JBOX_BACKGROUND))
            class_attr_addattr_parse(c, name, "default", gensym("char"), 0, "1");
        // Under JBOX_IGNORELOCKCLICK the annotation attribute stays on the class but is marked
        // disabled.
        if (!std::strcmp(r.name, "annotation") && (flags & JBOX_IGNORELOCKCLICK))
            class_attr_addattr_parse(c, name, "disabled", gensym("long"), 0, "1");
    }
}

// A null class is ignored. The shared symbols are set up on first use, which is detected through
// ps_jpatcher being null.
void jbox_initclass(t_noxclass *c, long flags)
{
    if (!c)
        return;
    if (!ps_jpatcher)
        jpatcher_syms_init();
    class_set_ui(c);
    // The obex lives in b_obex, and the header asserts it follows the object header. The
    // attributes, then the messages, then the ports are registered in that order.
    class_obexoffset_set(c, offsetof(t_jbox, b_obex));
    register_box_attributes(c, flags);
    register_box_messages(c, flags);
    jbox_ports_register(c);
}
