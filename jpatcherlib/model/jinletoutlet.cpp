// Inlet and outlet boxes: each adds one inlet (outlet) to the patcher it sits in, which the box
// holding that patcher shows as its own, numbered by the inlet boxes' positions. Creation,
// numbering, the comment and its assistance text, old-text conversion ("comlet" and the line's
// three numbers), the drawing plan of a paint, "Open Parent", and freeing.
//
// The two classes are twins: one set of functions works on both through the kind, and the
// record layouts (t_jinlet, t_joutlet) are the same but for the type of their port.
#include "jpatcherlib/model/jinletoutlet.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "core/files/translation.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/inlet.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/console.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatchline.h"

using namespace nox_model;

static_assert(offsetof(t_jinlet, j_inlet) == offsetof(t_joutlet, j_outlet) &&
                  offsetof(t_jinlet, j_comment) == offsetof(t_joutlet, j_comment) &&
                  offsetof(t_jinlet, j_lastindex) == offsetof(t_joutlet, j_lastindex) &&
                  sizeof(t_jinlet) == sizeof(t_joutlet),
              "the inlet and outlet boxes share one layout");

namespace {

#define M(f) nox_kernel_internal::as_method(f)

t_noxclass *s_inlet_class = nullptr;
t_noxclass *s_outlet_class = nullptr;
t_jinletoutlet_painter s_painter = nullptr; // installed by the interface layer at start-up

// Box flags of both classes: no border, drawn in last, grows vertically.
constexpr long kBoxFlags = 38;
// The smallest width in a view at which the number is drawn.
constexpr double kNumberMinWidth = 14.;

t_symbol *sym(const char *s) { return gensym(s); }

bool is_inletbox(t_jbox *b) { return b && s_inlet_class && object_class(b) == s_inlet_class; }
bool is_outletbox(t_jbox *b) { return b && s_outlet_class && object_class(b) == s_outlet_class; }

// The box that holds the patcher this box sits in, or null at top level.
t_jbox *holder_of(t_jinlet *x)
{
    auto *p = reinterpret_cast<t_jpatcher *>(x->j_patcher);
    return p && p->p_box ? reinterpret_cast<t_jbox *>(p->p_box) : nullptr;
}

// 1-based position of the port among the holding box's inlets (outlets); 0 when absent.
long position_in_chain(t_jbox *holder, void *port, bool outlet)
{
    if (!holder || !port)
        return 0;
    return outlet ? jbox_getoutletindex(holder, static_cast<t_outlet *>(port)) : jbox_getinletindex(holder, port);
}

// ---- the "comlet" buffer ----

t_symbol *comlet_sym() { return sym("g_inout_binlet"); }

t_binbuf *comlet_buffer() { return reinterpret_cast<t_binbuf *>(comlet_sym()->thing); }

// The "#N" maker's "comlet": keeps the atoms as the comment of the next inlet or outlet box.
void *comlet(t_symbol *, long argc, t_atom *argv)
{
    t_binbuf *b = comlet_buffer();
    if (!b) {
        b = binbuf_new();
        if (!b)
            return nullptr;
        comlet_sym()->thing = &b->b_ob;
    }
    if (argc <= 0 || !argv) {
        binbuf_clear(b);
        return nullptr;
    }
    // The buffer converts some symbols in place: give it a copy.
    t_atom *copy = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * argc)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, argv, sizeof(t_atom) * static_cast<size_t>(argc));
    binbuf_set(b, nullptr, argc, copy);
    sysmem_freeptr(copy);
    return nullptr;
}

// Takes the pending comment (text of the buffer) and frees the buffer; empty when none.
std::string take_comlet()
{
    t_binbuf *b = comlet_buffer();
    if (!b)
        return std::string();
    std::string text;
    if (binbuf_countatoms(b) > 0) {
        t_handle h = sysmem_newhandle(0);
        long len = 0;
        if (h && binbuf_totext(b, h, &len) == 0 && len > 0)
            text.assign(*h, static_cast<size_t>(len));
        if (h)
            sysmem_freehandle(h);
    }
    comlet_sym()->thing = nullptr;
    object_free(b);
    // The buffer's text form ends its message with a semicolon.
    while (!text.empty() && (text.back() == ';' || text.back() == ' ' || text.back() == '\n' || text.back() == 0))
        text.pop_back();
    return text;
}

// ---- the comment attribute ----

t_noxerr comment_get(t_jinlet *x, void *, long *ac, t_atom **av)
{
    if (!x->j_comment) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    return answer_sym(ac, av, gensym(string_getptr(x->j_comment)));
}

t_noxerr comment_set(t_jinlet *x, void *, long ac, t_atom *av)
{
    if (!x->j_comment)
        return NOX_ERR_GENERIC;
    const char *text = "";
    if (ac > 0 && av) {
        if (atom_gettype(av) == atomtype_sym && atom_getsym(av))
            text = atom_getsym(av)->name;
        else if (atom_gettype(av) == atomtype_obj && atom_getobj(av) &&
                 object_classname(atom_getobj(av)) == sym("string"))
            text = string_getptr(static_cast<t_string *>(atom_getobj(av)));
    }
    object_method(x->j_comment, sym("setvaluetext"), const_cast<char *>(text));
    return NOX_ERR_NONE;
}

// ---- the holding box ----

// The box that made a port of the subpatcher: for an inlet, the inlet box owning the outlet the
// inlet forwards to; for an outlet, the outlet box owning the inlet chained to it.
t_jbox *maker_of_inlet(t_inlet *in)
{
    if (!in || !outlet_isoutlet(in->i_receiver))
        return nullptr;
    t_object *o = static_cast<t_outlet *>(static_cast<void *>(in->i_receiver))->o_owner;
    return o && object_class(o) == s_inlet_class ? reinterpret_cast<t_jbox *>(o) : nullptr;
}

t_jbox *maker_of_outlet(t_outlet *out)
{
    if (!out || !out->o_relay)
        return nullptr;
    t_object *o = out->o_relay->i_owner;
    return o && object_class(o) == s_outlet_class ? reinterpret_cast<t_jbox *>(o) : nullptr;
}

double maker_x(t_jbox *maker) { return maker ? maker->b_patching_rect.x : 0.; }

void register_inlet(t_jbox *holder, t_inlet *in) { jbox_inlet(holder, in); }
void register_outlet(t_jbox *holder, t_outlet *out) { jbox_outlet(holder, out); }

// ---- creation and freeing ----

void *make(t_noxclass *c, bool outlet, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_jinlet *>(jbox_alloc(c, kBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    x->j_patcher = x->j_box.b_patcher;
    t_object *patcher = x->j_patcher;
    if (!outlet) {
        // The patcher's inlet forwards what arrives there to this box's own outlet.
        t_outlet *own = static_cast<t_outlet *>(outlet_new(x, nullptr));
        t_inlet *in = own ? inlet_append(patcher, own, nullptr, nullptr) : nullptr;
        if (in)
            inlet_chain(in);
        x->j_inlet = in;
    } else {
        // This box's own inlet forwards what it gets out of the patcher's outlet.
        t_outlet *out = outlet_append(patcher, nullptr, nullptr);
        t_inlet *in = out ? inlet_append(x, out, nullptr, nullptr) : nullptr;
        if (in)
            inlet_chain(in);
        reinterpret_cast<t_joutlet *>(x)->j_outlet = out;
    }
    x->j_comment = string_new("");
    x->j_lastindex = 0;
    if (t_jbox *holder = holder_of(x)) {
        if (outlet)
            register_outlet(holder, reinterpret_cast<t_joutlet *>(x)->j_outlet);
        else
            register_inlet(holder, x->j_inlet);
    }
    return jbox_endnew(&x->j_box, argc, argv);
}

void release(t_jinlet *x, bool outlet)
{
    void *port = outlet ? static_cast<void *>(reinterpret_cast<t_joutlet *>(x)->j_outlet) : x->j_inlet;
    t_jbox *holder = holder_of(x);
    t_object *parent = holder ? holder->b_patcher : nullptr;
    auto *p = reinterpret_cast<t_jpatcher *>(x->j_patcher);
    if (port) {
        if (holder && parent) {
            // The parent frees the cords on the port, frees it and re-lays the holder's ports.
            object_method(parent, sym("freelinesconnectedto"), holder, reinterpret_cast<void *>(1), port);
        } else if (outlet) {
            outlet_delete(static_cast<t_outlet *>(port));
        } else {
            inlet_delete(static_cast<t_inlet *>(port));
        }
    }
    if (outlet)
        reinterpret_cast<t_joutlet *>(x)->j_outlet = nullptr;
    else
        x->j_inlet = nullptr;
    if (p && !p->p_freeing)
        jbox_redrawpeers(&x->j_box);
    jbox_free(&x->j_box);
    if (x->j_comment) {
        object_free(x->j_comment);
        x->j_comment = nullptr;
    }
}

long index_of(t_jinlet *x, bool outlet)
{
    void *port = outlet ? static_cast<void *>(reinterpret_cast<t_joutlet *>(x)->j_outlet) : x->j_inlet;
    return position_in_chain(holder_of(x), port, outlet);
}

// ---- messages ----

void *m_jsave(t_jinlet *x, t_dictionary *d)
{
    if (d)
        dictionary_appendsym(d, sym("comment"), gensym(x->j_comment ? string_getptr(x->j_comment) : ""));
    return nullptr;
}

void assist_text(t_jinlet *x, bool outlet, char *text)
{
    if (!text)
        return;
    const char *comment = x->j_comment ? string_getptr(x->j_comment) : "";
    if (!comment || !*comment) {
        strncpy_zero(text,
                     str_tr(outlet ? "Sends Messages Out Patcher's Outlet" : "Outputs Incoming Messages to Patcher"),
                     ASSIST_STRING_MAXSIZE);
        return;
    }
    std::string quoted = "\"" + std::string(comment);
    if (quoted.size() > ASSIST_STRING_MAXSIZE - 2)
        quoted.resize(ASSIST_STRING_MAXSIZE - 2);
    quoted += "\"";
    strncpy_zero(text, quoted.c_str(), ASSIST_STRING_MAXSIZE);
}

void *m_assist_in(t_jinlet *x, void *box, long kind, long index, char *text)
{
    (void)box, (void)kind, (void)index;
    assist_text(x, false, text);
    return nullptr;
}

void *m_assist_out(t_jinlet *x, void *box, long kind, long index, char *text)
{
    (void)box, (void)kind, (void)index;
    assist_text(x, true, text);
    return nullptr;
}

void *m_getindex_in(t_jinlet *x) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(index_of(x, false))); }
void *m_getindex_out(t_jinlet *x) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(index_of(x, true))); }

void *m_paint(t_jinlet *x, t_object *view)
{
    t_jinlet_paintplan plan;
    jinletoutlet_paintplan(&x->j_box, view, &plan);
    // Drawing the plan is the interface layer's; without its painter nothing is drawn.
    if (s_painter && view)
        s_painter(&x->j_box, view, &plan);
    return nullptr;
}

void open_parent(t_jinlet *x)
{
    t_jbox *holder = holder_of(x);
    if (!holder || !holder->b_patcher)
        return;
    auto *parent = reinterpret_cast<t_jpatcher *>(holder->b_patcher);
    object_method(&parent->p_ob, sym("vis"));
    if (t_object *view = first_view(parent)) {
        t_object *boxes[1] = {&holder->b_ob};
        object_tinge(view, 1, boxes, nullptr);
    }
}

void register_class(bool outlet)
{
    const char *name = outlet ? "outlet" : "inlet";
    t_noxclass *c = class_new(name, outlet ? M(joutlet_new) : M(jinlet_new), outlet ? M(joutlet_free) : M(jinlet_free),
                              sizeof(t_jinlet), nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_FIXWIDTH);

    class_addmethod(c, M(m_jsave), "jsave", atomtype_private, 0);
    class_addmethod(c, M(m_paint), "paint", atomtype_private, 0);
    class_addmethod(c, outlet ? M(joutlet_imbed) : M(jinlet_imbed), "imbed", atomtype_private, 0);
    class_addmethod(c, outlet ? M(joutlet_getdrawparams) : M(jinlet_getdrawparams), "getdrawparams",
                    atomtype_private, 0);
    method dbl = outlet ? M(joutlet_mousedoubleclick) : M(jinlet_mousedoubleclick);
    class_addmethod(c, dbl, "mousedoubleclick", atomtype_private, 0);
    {
        t_atom label;
        atom_setsym(&label, gensym_tr("Open Parent"));
        t_object *a = attribute_new_atoms("label", sym("symbol"), 0, 1, &label);
        class_sticky(c, sym("method"), sym("label"), a);
        class_addmethod(c, dbl, "dblclick", atomtype_private, 0);
        class_sticky_clear(c, sym("method"), sym("label"));
    }
    class_addmethod(c, outlet ? M(m_assist_out) : M(m_assist_in), "assist", atomtype_private, 0);
    class_addmethod(c, M(jinlet_stdargs), "stdargs", atomtype_private, 0);
    class_addmethod(c, outlet ? M(m_getindex_out) : M(m_getindex_in), "getindex", atomtype_private, 0);

    class_addattr(c, attribute_new("comment", sym("symbol"), 0, M(comment_get), M(comment_set)));
    add_metadata(c, sym("comment"), sym("symbol"), "style=text_onesymbol|selfsave|basic");
    {
        t_atom a;
        atom_setsym(&a, gensym_tr("Comment"));
        class_attr_addattr_atoms(c, sym("comment"), "label", sym("symbol"), 0, 1, &a);
        atom_setsym(&a, gensym_tr("Behavior"));
        class_attr_addattr_atoms(c, sym("comment"), "category", sym("symbol"), 0, 1, &a);
    }
    // The port itself: read-only, never saved.
    class_addattr(c, attr_offset_new(name, sym("object"), 770, nullptr, nullptr, offsetof(t_jinlet, j_inlet)));
    class_attr_addattr_parse(c, ps_patching_rect, "default", sym("float64"), 0, "0. 0. 25. 25.");
    class_register(_sym_box, c);
    if (outlet)
        s_outlet_class = c;
    else
        s_inlet_class = c;
}

} // namespace

// ---- the public functions ----

void jinlet_initclass(void)
{
    if (s_inlet_class)
        return;
    register_class(false);
    jinletoutlet_install_comlet();
}

void jinletoutlet_install_comlet(void)
{
    // Old patcher text carries the comment of the next inlet or outlet box in "comlet"; without
    // the "#N" maker yet there is nothing to replace (call again once it is made).
    c_qnew_bind("comlet", reinterpret_cast<method>(comlet));
}

void joutlet_initclass(void)
{
    if (!s_outlet_class)
        register_class(true);
}

void *jinlet_new(t_symbol *, long argc, t_atom *argv) { return make(s_inlet_class, false, argc, argv); }
void *joutlet_new(t_symbol *, long argc, t_atom *argv) { return make(s_outlet_class, true, argc, argv); }
void jinlet_free(t_jinlet *x) { release(x, false); }
void joutlet_free(t_joutlet *x) { release(reinterpret_cast<t_jinlet *>(x), true); }

long jinlet_getindex(t_jinlet *x) { return x ? index_of(x, false) : 0; }
long joutlet_getindex(t_joutlet *x) { return x ? index_of(reinterpret_cast<t_jinlet *>(x), true) : 0; }

void jinlet_imbed(t_jinlet *x, t_jbox *holder)
{
    if (x && holder && x->j_inlet)
        register_inlet(holder, x->j_inlet);
}

void joutlet_imbed(t_joutlet *x, t_jbox *holder)
{
    if (x && holder && x->j_outlet)
        register_outlet(holder, x->j_outlet);
}

t_atom_long jinlet_getdrawparams(t_jinlet *x, t_object *, t_jboxdrawparams *params)
{
    if (!x || !params)
        return 0;
    t_jrgba color;
    jbox_get_color(&x->j_box, &color); // read as the other boxes do; the square's colours are fixed
    params->d_cornersize = 16.f;
    params->d_bordersize = 0.f;
    return 0;
}

t_atom_long joutlet_getdrawparams(t_joutlet *x, t_object *view, t_jboxdrawparams *params)
{
    return jinlet_getdrawparams(reinterpret_cast<t_jinlet *>(x), view, params);
}

void jinlet_mousedoubleclick(t_jinlet *x)
{
    if (x)
        open_parent(x);
}

void joutlet_mousedoubleclick(t_joutlet *x)
{
    if (x)
        open_parent(reinterpret_cast<t_jinlet *>(x));
}

void jinlet_assist(t_jinlet *x, void *, long, long, char *text)
{
    if (x)
        assist_text(x, false, text);
}

void joutlet_assist(t_joutlet *x, void *, long, long, char *text)
{
    if (x)
        assist_text(reinterpret_cast<t_jinlet *>(x), true, text);
}

void jinlet_stdargs(t_dictionary *d, t_symbol *, long argc, t_atom *argv)
{
    if (!d)
        return;
    std::string comment = take_comlet();
    if (argc >= 3 && argv) {
        t_atom r[4] = {argv[0], argv[1], argv[2], argv[2]};
        dictionary_appendatoms(d, ps_patching_rect, 4, r);
    }
    if (!comment.empty())
        dictionary_appendsym(d, sym("comment"), gensym(comment.c_str()));
}

t_binbuf *jinletoutlet_comletbuffer(void) { return comlet_buffer(); }

void jinletoutlet_setpainter(t_jinletoutlet_painter painter) { s_painter = painter; }

void jinletoutlet_paintplan(t_jbox *b, t_object *view, t_jinlet_paintplan *plan)
{
    if (!b || !plan)
        return;
    std::memset(plan, 0, sizeof(*plan));
    bool outlet = is_outletbox(b);
    if (!outlet && !is_inletbox(b))
        return;
    auto *x = reinterpret_cast<t_jinlet *>(b);
    long number = index_of(x, outlet);
    if (number != x->j_lastindex) {
        x->j_lastindex = number;
        jbox_redrawpeers(b);
    }
    t_rect r = b->b_patching_rect;
    if (view && object_attr_getlong(view, sym("presentation")) && b->b_presentation)
        r = b->b_presentation_rect;
    const double w = r.width, h = r.height;
    plan->bounds = {0., 0., w, h};
    plan->outer = {0., 0., w, h};
    plan->outer_radius = 0.3 * w;
    plan->inner = {0.2 * w, 0.2 * h, 0.6 * w, 0.6 * h};
    plan->inner_radius = 0.2 * w;
    plan->stem = outlet ? t_rect{0.4 * w, 0.5 * h, 0.2 * w, 0.5 * h} : t_rect{0.4 * w, 0., 0.2 * w, 0.5 * h};
    const double grey = 0.6431372549019608;
    plan->background = {grey, grey, grey, 1.};
    plan->innercolor = outlet ? t_jrgba{0., 0.4549019607843137, 0.4980392156862745, 1.}
                              : t_jrgba{0.4235294117647059, 0.37254901960784315, 0.27450980392156865, 1.};
    plan->textbackground = outlet ? plan->innercolor : plan->background;
    plan->fontsize = 0.45 * w;
    plan->textrect = {0.2 * w, 0.2 * w, 0.6 * w, 0.6 * w};
    if (w >= kNumberMinWidth && number != 0)
        snprintf_zero(plan->number, sizeof(plan->number), "%ld", number);
}

// ---- the holding box's inlets and outlets ----
//
// A subpatcher's inlet (outlet) records are the patcher's own chain; the box holding it shows the
// same chain, kept sorted by the patching x of the inlet (outlet) boxes that made the records.

void jbox_inrelink(t_jbox *box, t_inlet *in)
{
    t_object *held = box ? box->b_firstin : nullptr;
    if (!held || !in || held == &box->b_ob)
        return;
    auto **head = reinterpret_cast<t_inlet **>(&held->o_inlet);
    t_inlet *oldhead = *head;
    bool found = false;
    for (t_inlet **link = head; *link; link = &(*link)->i_next) {
        if (*link == in) {
            *link = in->i_next;
            in->i_next = nullptr;
            found = true;
            break;
        }
    }
    if (found) {
        double x = maker_x(maker_of_inlet(in));
        t_inlet **link = head;
        while (*link && maker_x(maker_of_inlet(*link)) < x)
            link = &(*link)->i_next;
        in->i_next = *link;
        *link = in;
        // The owner's obex always rides on the head record.
        if (oldhead && oldhead != *head && oldhead->i_obex) {
            (*head)->i_obex = oldhead->i_obex;
            oldhead->i_obex = nullptr;
        }
    }
    jbox_io(box);
}

void jbox_outrelink(t_jbox *box, t_outlet *out)
{
    t_object *held = box ? box->b_firstin : nullptr;
    if (!held || !out || held == &box->b_ob)
        return;
    auto **head = reinterpret_cast<t_outlet **>(&held->o_outlet);
    bool found = false;
    for (t_outlet **link = head; *link; link = &(*link)->o_next) {
        if (*link == out) {
            *link = out->o_next;
            out->o_next = nullptr;
            found = true;
            break;
        }
    }
    if (found) {
        double x = maker_x(maker_of_outlet(out));
        t_outlet **link = head;
        while (*link && maker_x(maker_of_outlet(*link)) < x)
            link = &(*link)->o_next;
        out->o_next = *link;
        *link = out;
    }
    jbox_io(box);
}

void jbox_moveinlet(t_jbox *box, t_inlet *in)
{
    if (!box)
        return;
    jbox_inrelink(box, in);
    t_jpatcher *p = box_patcher(box);
    if (p && p->p_lines) {
        for (long i = 0, n = static_cast<long>(linklist_getsize(p->p_lines)); i < n; i++) {
            auto *l = static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, i));
            if (l && l->box2 == box)
                jpatchline_updateinletnum(l, 1);
        }
    }
    jpatcher_boxnotify(p, box, sym("inletoutlet"));
    jbox_redraw(box);
}

void jbox_moveoutlet(t_jbox *box, t_outlet *out)
{
    if (!box)
        return;
    jbox_outrelink(box, out);
    t_jpatcher *p = box_patcher(box);
    if (p && p->p_lines) {
        for (long i = 0, n = static_cast<long>(linklist_getsize(p->p_lines)); i < n; i++) {
            auto *l = static_cast<t_jpatchline *>(linklist_getindex(p->p_lines, i));
            if (l && l->box1 == box)
                jpatchline_updateoutletnum(l, 1);
        }
    }
    jpatcher_boxnotify(p, box, sym("inletoutlet"));
    jbox_redraw(box);
}

void jbox_inlet(t_jbox *box, t_inlet *in)
{
    // Only the box holding the patcher the inlet belongs to shows it.
    if (!box || !box->b_firstin || !in || in->i_owner != box->b_firstin)
        return;
    box->b_ob.o_inlet = box->b_firstin->o_inlet;
    jbox_moveinlet(box, in);
}

void jbox_outlet(t_jbox *box, t_outlet *out)
{
    if (!box || !box->b_firstin || !out || out->o_owner != box->b_firstin)
        return;
    box->b_ob.o_outlet = box->b_firstin->o_outlet;
    jbox_moveoutlet(box, out);
}


t_jbox *jinletoutlet_maker(t_jbox *holder, long kind, long index)
{
    if (!holder)
        return nullptr;
    if (kind == 1) {
        void *in = jbox_getinlet(holder, index);
        return in && inlet_isinlet(in) ? maker_of_inlet(static_cast<t_inlet *>(in)) : nullptr;
    }
    return maker_of_outlet(jbox_getoutlet(holder, index));
}
