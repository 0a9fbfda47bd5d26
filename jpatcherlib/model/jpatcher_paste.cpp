// Boxes and cords in the dictionary form: the marking frame, pasting "parameters", "boxes" and
// "lines", writing them (all or the marked ones), cords as dictionaries, the canonical sort and
// the replacement of boxes by a template.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/eventcontext.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jbox_delete.h"
#include "parameter/parameter.h"

using namespace nox_model;

namespace {

t_symbol *sym(const char *s) { return gensym(s); }

// The deepest frame: its bit is the 63rd; one more doubling would reach the sign bit.
constexpr t_atom_long kLastMarkBit = t_atom_long(1) << 62;

// Cord marks: one byte per cord. Cords are objects of their own class, so the bytes are kept
// here, keyed by the cord; a cord leaving its patcher leaves the table.
std::unordered_map<t_object *, char> &line_marks()
{
    static std::unordered_map<t_object *, char> marks;
    return marks;
}

long list_size(t_linklist *l) { return l ? static_cast<long>(linklist_getsize(l)) : 0; }

bool is_box_of(t_jpatcher *x, void *o)
{
    return o && x->p_boxes && linklist_objptr2index(x->p_boxes, o) >= 0;
}
bool is_line_of(t_jpatcher *x, void *o)
{
    return o && x->p_lines && linklist_objptr2index(x->p_lines, o) >= 0;
}

// A new dictionary of the saving kind (no locking).
t_dictionary *saving_dictionary()
{
    t_dictionary *d = dictionary_new();
    if (d)
        dictionary_readonly(d, 1);
    return d;
}

// { key: what the object writes of itself }, or null.
t_dictionary *element_of(t_object *o, t_symbol *key)
{
    t_dictionary *outer = saving_dictionary();
    t_dictionary *inner = saving_dictionary();
    if (!outer || !inner) {
        if (outer)
            object_free(outer);
        if (inner)
            object_free(inner);
        return nullptr;
    }
    object_method(o, sym("appendtodictionary"), inner);
    dictionary_appenddictionary(outer, key, &inner->ob);
    return outer;
}

void append_elements(t_dictionary *d, t_symbol *key, const std::vector<t_object *> &objects, t_symbol *inner)
{
    std::vector<t_atom> atoms;
    atoms.reserve(objects.size());
    for (t_object *o : objects) {
        if (t_dictionary *e = element_of(o, inner)) {
            t_atom a;
            atom_setobj(&a, e);
            atoms.push_back(a);
        }
    }
    dictionary_appendatoms(d, key, static_cast<long>(atoms.size()), atoms.data());
}

} // namespace

// ---- the marking frame ----

void jpatcher_box_pushtemp(t_jpatcher *x)
{
    if (!x)
        return;
    if (x->p_tempmark >= kLastMarkBit || x->p_tempoverflow) {
        // A 64th frame has no bit of its own: refused; the frame marks nothing until popped.
        bug("jpatcher_box_pushtemp: marking frames nested deeper than 63 levels");
        x->p_tempoverflow++;
        x->p_tempmark = 0;
        return;
    }
    x->p_tempmark = x->p_tempmark ? x->p_tempmark * 2 : 1;
}

void jpatcher_box_poptemp(t_jpatcher *x)
{
    if (!x)
        return;
    if (x->p_tempoverflow) {
        if (--x->p_tempoverflow == 0)
            x->p_tempmark = kLastMarkBit;
        return;
    }
    x->p_tempmark >>= 1;
}

void jbox_cleartemp(t_jbox *b, t_jpatcher *x)
{
    if (b && x)
        b->b_temp &= ~x->p_tempmark;
}

void jbox_counttemp(t_jbox *b, t_jpatcher *x, long *count)
{
    if (b && x && count && (b->b_temp & x->p_tempmark))
        (*count)++;
}

void jpatcher_box_cleartemp(t_jpatcher *x)
{
    // Only a bit some box may carry needs the walk (a bulk update clears its bit at every step of
    // a drag, in patchers of thousands of boxes that mostly carry none).
    if (!x || !(x->p_tempused & x->p_tempmark))
        return;
    for (t_jbox *b : list_snapshot<t_jbox>(x->p_boxes))
        jbox_cleartemp(b, x);
    x->p_tempused &= ~x->p_tempmark;
}

void jpatcher_box_marktemp(t_jpatcher *x, long count, t_atom *atoms)
{
    if (!x)
        return;
    if (!x->p_tempmark) {
        if (!x->p_tempoverflow)
            bug("jpatcher_box_marktemp: not inside jpatcher_box_pushtemp!");
        return;
    }
    for (long i = 0; atoms && i < count; i++) {
        t_object *o = jpatcher_boxfromatom(x, atoms + i);
        if (is_box_of(x, o)) {
            reinterpret_cast<t_jbox *>(o)->b_temp |= x->p_tempmark;
            x->p_tempused |= x->p_tempmark;
        }
    }
}

long jpatcher_box_checktemp(t_jpatcher *x, t_jbox *b)
{
    return x && b && (b->b_temp & x->p_tempmark) ? 1 : 0;
}

void jpatcher_box_settemp(t_jpatcher *x, t_jbox *b, long flag)
{
    if (!x || !b)
        return;
    if (flag) {
        b->b_temp |= x->p_tempmark;
        // The box may belong to another patcher: both learn that the bit is in use.
        x->p_tempused |= x->p_tempmark;
        if (t_jpatcher *own = box_patcher(b))
            own->p_tempused |= x->p_tempmark;
    } else
        b->b_temp &= ~x->p_tempmark;
}

void jpatchline_cleartemp(t_object *line)
{
    if (line)
        line_marks().erase(line);
}

long jpatchline_checktemp(t_object *line)
{
    auto it = line_marks().find(line);
    return it != line_marks().end() && it->second ? 1 : 0;
}

void jpatchline_counttemp(t_object *line, long *count)
{
    if (count && jpatchline_checktemp(line))
        (*count)++;
}

void jpatcher_patchline_cleartemp(t_jpatcher *x)
{
    if (!x)
        return;
    for (t_object *l : list_snapshot<t_object>(x->p_lines))
        jpatchline_cleartemp(l);
}

void jpatcher_patchline_marktemp(t_jpatcher *x, long count, t_atom *atoms)
{
    if (!x)
        return;
    for (long i = 0; atoms && i < count; i++) {
        if (atom_gettype(atoms + i) != atomtype_obj)
            continue;
        t_object *o = jpatcher_objectformoniker(x, static_cast<t_object *>(atom_getobj(atoms + i)));
        if (is_line_of(x, o))
            line_marks()[o] = 1;
    }
}

// ---- pasting ----

namespace {

// Hands a file's "parameters" (box path -> names and order) to the parameter hub of the top-level
// patcher, which gives them back to the objects as they load. "#" arguments in the values are
// replaced by the patcher's arguments first, on a copy: the file's dictionary stays as read.
void jpatcher_restoreparameters(t_jpatcher *x, t_dictionary *params)
{
    t_dictionary *copy = dictionary_clone(params);
    if (!copy)
        return;
    nox_model::replace_patcher_args(&x->p_ob, copy);
    t_jpatcher *top = jpatcher_gettoppatcher(x);
    if (void *hub = parameter_get_hub_for_patcher(&(top ? top : x)->p_ob, 1))
        object_method(hub, sym("restorefromdictionary"), copy);
    object_free(copy);
}

} // namespace

void jpatcher_pastefromdictionary(t_jpatcher *x, t_dictionary *d)
{
    if (!x || !d)
        return;
    // The records deliveries read (box objects, outlets, connections) are placed together, in the
    // order they are made, apart from the blocks earlier patchers freed.
    nox_kernel_internal::SysmemPlacement place;
    t_symbol *pd = sym("#PD");
    t_object *former = pd->thing;
    // A patcher with a file pastes inside a context that names it, so file look-ups made while
    // its boxes are made (a collective's contents, for one) can find where it came from.
    const bool in_context = x->p_vol > 0;
    if (in_context)
        eventcontext_begin(EVENTCONTEXT_CLASS_PASTE, EVENTCONTEXT_VARIANT_NONE, 0, x);
    bool started = !x->p_namechangelog;
    if (started)
        jpatcher_beginlognamechanges(x);
    t_object *inner = nullptr;
    if (dictionary_getdictionary(d, sym("patcher"), &inner) == NOX_ERR_NONE && inner)
        d = reinterpret_cast<t_dictionary *>(inner);
    pd->thing = &d->ob;

    t_object *params = nullptr;
    if (dictionary_getdictionary(d, sym("parameters"), &params) == NOX_ERR_NONE && params)
        jpatcher_restoreparameters(x, reinterpret_cast<t_dictionary *>(params));

    nox_model::LineBatch batch(x);
    long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, sym("boxes"), &ac, &av) == NOX_ERR_NONE) {
        std::vector<t_atom> boxes(av, av + ac); // the array may change while boxes are made
        for (t_atom &a : boxes) {
            if (atom_gettype(&a) != atomtype_obj ||
                !object_classname_compare(atom_getobj(&a), _sym_dictionary))
                continue;
            t_atom rv;
            atom_setobj(&rv, nullptr);
            jpatcher_newobject(x, ps_newobject, 1, &a, &rv);
        }
    }
    if (dictionary_getatoms(d, sym("lines"), &ac, &av) == NOX_ERR_NONE) {
        // Made from the last to the first: each new cord goes to the front of the cord list (and
        // its connection to the front of its outlet's list), so both come back in the order they
        // were written, and connections that tie in the fan-out order keep their order through a
        // save and a reload (read first to last, the order reversed with every save).
        std::vector<t_atom> lines(av, av + ac);
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            t_atom &a = *it;
            if (atom_gettype(&a) != atomtype_obj ||
                !object_classname_compare(atom_getobj(&a), _sym_dictionary))
                continue;
            t_object *pl = nullptr;
            if (dictionary_getdictionary(static_cast<t_dictionary *>(atom_getobj(&a)), sym("patchline"), &pl) !=
                    NOX_ERR_NONE ||
                !pl)
                continue;
            t_atom args[2];
            atom_setobj(args, &x->p_ob);
            atom_setobj(args + 1, pl);
            object_new_typed(_sym_nobox, sym("jpatchline"), 2, args);
        }
    }
    if (started)
        jpatcher_endlognamechanges(x);
    pd->thing = former;
    if (in_context)
        eventcontext_end();
}

// ---- writing ----

void jpatcher_doappendboxestodictionary(t_jpatcher *x, t_dictionary *d, long marked)
{
    if (!x || !d)
        return;
    std::vector<t_object *> boxes;
    std::vector<t_jbox *> all = list_snapshot<t_jbox>(x->p_boxes);
    for (auto it = all.rbegin(); it != all.rend(); ++it) { // front-most first
        t_jbox *b = *it;
        if (!marked || jpatcher_box_checktemp(x, b))
            boxes.push_back(&b->b_ob);
    }
    append_elements(d, sym("boxes"), boxes, _sym_box);
}

void jpatcher_doappendlinestodictionary(t_jpatcher *x, t_dictionary *d, long marked)
{
    if (!x || !d)
        return;
    std::vector<t_object *> lines;
    for (t_object *l : list_snapshot<t_object>(x->p_lines)) {
        if (!marked || jpatchline_checktemp(l))
            lines.push_back(l);
    }
    append_elements(d, sym("lines"), lines, sym("patchline"));
}

void jpatcher_appendboxestodictionary(t_jpatcher *x, t_dictionary *d, long count, t_atom *atoms)
{
    if (!x || !d)
        return;
    jpatcher_box_pushtemp(x);
    jpatcher_box_cleartemp(x);
    jpatcher_box_marktemp(x, count, atoms);
    if (x->p_tempmark)
        jpatcher_doappendboxestodictionary(x, d, 1);
    jpatcher_box_poptemp(x);
}

void jpatcher_appendlinestodictionary(t_jpatcher *x, t_dictionary *d, long count, t_atom *atoms)
{
    if (!x || !d)
        return;
    jpatcher_patchline_cleartemp(x);
    jpatcher_patchline_marktemp(x, count, atoms);
    jpatcher_doappendlinestodictionary(x, d, 1);
}

t_noxerr jpatcher_linestodictionaries(t_jpatcher *x, long count, t_atom *atoms, t_atom **out)
{
    if (!x || !atoms || !out || count < 0)
        return NOX_ERR_GENERIC;
    t_atom *av = static_cast<t_atom *>(sysmem_newptrclear(sizeof(t_atom) * (count ? count : 1)));
    if (!av)
        return NOX_ERR_GENERIC;
    for (long i = 0; i < count; i++) {
        av[i].type = atomtype_none;
        if (atom_gettype(atoms + i) != atomtype_obj)
            continue;
        t_object *l = jpatcher_objectformoniker(x, static_cast<t_object *>(atom_getobj(atoms + i)));
        if (!is_line_of(x, l))
            continue;
        if (t_dictionary *e = element_of(l, sym("patchline")))
            atom_setobj(av + i, e);
    }
    *out = av;
    return NOX_ERR_NONE;
}

void nox_model::patcher_forget_line_mark(t_object *line) { jpatchline_cleartemp(line); }

// ---- the canonical order ----

namespace {

// Keys compared byte by byte as signed characters; a prefix comes first.
bool key_less(const char *a, const char *b)
{
    for (;; a++, b++) {
        signed char ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
        if (ca != cb)
            return ca == 0 ? true : cb == 0 ? false : ca < cb;
        if (!ca)
            return false;
    }
}

t_noxerr sort_patcher(t_dictionary *patcher, int depth);

t_noxerr sort_keys(t_dictionary *d)
{
    long n = 0;
    t_symbol **keys = nullptr;
    t_noxerr err = dictionary_getkeys_ordered(d, &n, &keys);
    if (err != NOX_ERR_NONE)
        return err;
    std::vector<t_symbol *> sorted(keys, keys + n);
    dictionary_freekeys(d, n, keys);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](t_symbol *a, t_symbol *b) { return key_less(a->name, b->name); });
    for (t_symbol *k : sorted) {
        // Taken out and put back at the end: the value (object or not) moves with its key.
        t_atom v;
        if ((err = dictionary_getatom(d, k, &v)) != NOX_ERR_NONE)
            return err;
        dictionary_chuckentry(d, k);
        if ((err = dictionary_appendatom(d, k, &v)) != NOX_ERR_NONE)
            return err;
    }
    return NOX_ERR_NONE;
}

t_dictionary *inner_of(const t_atom *a, t_symbol *key)
{
    if (atom_gettype(a) != atomtype_obj || !object_classname_compare(atom_getobj(a), _sym_dictionary))
        return nullptr;
    t_object *in = nullptr;
    if (dictionary_getdictionary(static_cast<t_dictionary *>(atom_getobj(a)), key, &in) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_dictionary *>(in);
}

// A cord's end: its box id and number ("source" or "destination").
bool cord_end(t_dictionary *pl, const char *key, t_symbol **id, t_atom_long *num)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (!pl || dictionary_getatoms(pl, sym(key), &ac, &av) != NOX_ERR_NONE || ac < 2 ||
        atom_gettype(av) != atomtype_sym)
        return false;
    *id = atom_getsym(av);
    *num = atom_getlong(av + 1);
    return true;
}

bool cord_less(t_dictionary *a, t_dictionary *b)
{
    t_symbol *sa, *da, *sb, *db;
    t_atom_long oa, ia, ob, ib;
    if (!cord_end(a, "source", &sa, &oa) || !cord_end(a, "destination", &da, &ia) ||
        !cord_end(b, "source", &sb, &ob) || !cord_end(b, "destination", &db, &ib))
        return false;
    if (sa != sb)
        return key_less(sa->name, sb->name);
    if (da != db)
        return key_less(da->name, db->name);
    if (oa != ob)
        return oa > ob;
    return ia > ib;
}

t_noxerr sort_patcher(t_dictionary *patcher, int depth)
{
    if (!patcher || depth > 256)
        return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(patcher, sym("boxes"), &ac, &av) == NOX_ERR_NONE) {
        for (long i = 0; i < ac; i++) {
            t_dictionary *box = inner_of(av + i, _sym_box);
            if (!box)
                continue;
            t_object *sub = nullptr;
            if (dictionary_getdictionary(box, sym("patcher"), &sub) == NOX_ERR_NONE && sub) {
                t_noxerr err = sort_patcher(reinterpret_cast<t_dictionary *>(sub), depth + 1);
                if (err != NOX_ERR_NONE)
                    return err;
            }
            t_noxerr err = sort_keys(box);
            if (err != NOX_ERR_NONE)
                return err;
        }
    }
    t_object *arr = nullptr;
    if (dictionary_getatomarray(patcher, sym("lines"), &arr) == NOX_ERR_NONE && arr &&
        atomarray_getatoms(reinterpret_cast<t_atomarray *>(arr), &ac, &av) == NOX_ERR_NONE) {
        for (long i = 0; i < ac; i++)
            if (t_dictionary *pl = inner_of(av + i, sym("patchline"))) {
                t_noxerr err = sort_keys(pl);
                if (err != NOX_ERR_NONE)
                    return err;
            }
        std::stable_sort(av, av + ac, [](const t_atom &a, const t_atom &b) {
            return cord_less(inner_of(&a, sym("patchline")), inner_of(&b, sym("patchline")));
        });
    }
    return NOX_ERR_NONE;
}

} // namespace

t_noxerr jpatcher_sortdictionary(t_dictionary *d)
{
    if (!d)
        return NOX_ERR_GENERIC;
    t_object *patcher = nullptr;
    t_noxerr err = dictionary_getdictionary(d, sym("patcher"), &patcher);
    if (err != NOX_ERR_NONE)
        return err;
    return sort_patcher(reinterpret_cast<t_dictionary *>(patcher), 0);
}

// ---- replacing boxes by a template ----

namespace {

// Width and height of a rectangle entry of the template (0 0 when absent).
void template_size(t_dictionary *t, const char *key, double *w, double *h)
{
    long ac = 0;
    t_atom *av = nullptr;
    *w = *h = 0.;
    if (dictionary_getatoms(t, sym(key), &ac, &av) == NOX_ERR_NONE && ac >= 4) {
        *w = atom_getfloat(av + 2);
        *h = atom_getfloat(av + 3);
    }
}

void put_atoms(t_dictionary *d, const char *key, long ac, t_atom *av)
{
    dictionary_deleteentry(d, sym(key));
    dictionary_appendatoms(d, sym(key), ac, av);
}

void put_rect(t_dictionary *d, const char *key, double x, double y, double w, double h, bool position)
{
    t_atom r[4];
    atom_setfloat(r, x);
    atom_setfloat(r + 1, y);
    atom_setfloat(r + 2, w);
    atom_setfloat(r + 3, h);
    put_atoms(d, key, position ? 2 : 4, r);
}

void copy_attr(t_dictionary *t, t_jbox *b, const char *name, bool only_nonempty_sym)
{
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(&b->b_ob, sym(name), &ac, &av) != NOX_ERR_NONE || ac < 1) {
        if (av)
            sysmem_freeptr(av);
        return;
    }
    bool empty = atom_gettype(av) == atomtype_sym && (!atom_getsym(av) || !*atom_getsym(av)->name);
    if (!(only_nonempty_sym && empty) && plain_atoms(ac, av))
        put_atoms(t, name, ac, av);
    sysmem_freeptr(av);
}

// The cords with exactly one end at the box, as a new array of cord dictionaries.
std::vector<t_atom> semiconnected_lines(t_jpatcher *x, t_jbox *b)
{
    std::vector<t_atom> lines;
    for (long i = 0, n = list_size(x->p_lines); i < n; i++) {
        auto *l = static_cast<t_object *>(linklist_getindex(x->p_lines, i));
        bool at1 = object_attr_getobj(l, sym("box1")) == &b->b_ob;
        bool at2 = object_attr_getobj(l, sym("box2")) == &b->b_ob;
        if (at1 != at2) {
            t_atom a;
            atom_setobj(&a, l);
            lines.push_back(a);
        }
    }
    std::vector<t_atom> out;
    t_atom *dicts = nullptr;
    if (!lines.empty() &&
        jpatcher_linestodictionaries(x, static_cast<long>(lines.size()), lines.data(), &dicts) == NOX_ERR_NONE) {
        for (size_t i = 0; i < lines.size(); i++)
            if (atom_gettype(dicts + i) == atomtype_obj)
                out.push_back(dicts[i]);
        sysmem_freeptr(dicts);
    }
    return out;
}

} // namespace

t_noxerr jpatcher_replace(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 2 || !argv || atom_gettype(argv) != atomtype_obj ||
        !object_classname_compare(atom_getobj(argv), _sym_dictionary))
        return NOX_ERR_GENERIC;
    auto *d = static_cast<t_dictionary *>(atom_getobj(argv));
    long nb = 0;
    t_atom *boxes = nullptr;
    t_noxerr err = dictionary_getatoms(d, sym("boxes"), &nb, &boxes);
    if (err != NOX_ERR_NONE)
        return err;
    t_dictionary *t = nb > 0 ? inner_of(boxes, _sym_box) : nullptr;
    if (!t)
        return NOX_ERR_GENERIC;
    long at = 1;
    bool keep = false;
    if (atom_gettype(argv + 1) == atomtype_long) {
        keep = atom_getlong(argv + 1) != 0;
        at = 2;
    }
    double pw, ph, qw, qh;
    template_size(t, "patching_rect", &pw, &ph);
    template_size(t, "presentation_rect", &qw, &qh);
    bool nopatchsize = pw == 0. || ph == 0.;
    bool nopressize = qw == 0. || qh == 0.;
    err = NOX_ERR_NONE;
    for (long i = at; i < argc; i++) {
        t_object *o = jpatcher_boxfromatom(x, argv + i);
        if (!is_box_of(x, o))
            continue;
        auto *b = reinterpret_cast<t_jbox *>(o);
        std::vector<t_atom> lines = semiconnected_lines(x, b);
        t_rect pr, qr;
        jbox_get_patching_rect(b, &pr);
        jbox_get_presentation_rect(b, &qr);
        bool inpres = b->b_presentation != 0;
        long index = linklist_objptr2index(x->p_boxes, b);
        auto *next = static_cast<t_jbox *>(index + 1 < list_size(x->p_boxes) ? linklist_getindex(x->p_boxes, index + 1)
                                                                              : nullptr);
        t_symbol *nextid = next ? next->b_id : nullptr;

        dictionary_deleteentry(t, sym("id"));
        dictionary_appendsym(t, sym("id"), b->b_id);
        copy_attr(t, b, "varname", true);
        if (keep) {
            copy_attr(t, b, "annotation", true);
            copy_attr(t, b, "hint", true);
            copy_attr(t, b, "background", false);
            copy_attr(t, b, "hidden", false);
            copy_attr(t, b, "ignoreclick", false);
        }
        dictionary_deleteentry(t, sym("patching_position"));
        dictionary_deleteentry(t, _sym_patching_rect);
        put_rect(t, nopatchsize ? "patching_position" : "patching_rect", pr.x, pr.y, pw, ph, nopatchsize);
        dictionary_deleteentry(t, sym("presentation_position"));
        dictionary_deleteentry(t, sym("presentation_rect"));
        if (inpres) {
            double w = nopressize ? pw : qw, h = nopressize ? ph : qh;
            bool position = w == 0. || h == 0.;
            put_rect(t, position ? "presentation_position" : "presentation_rect", qr.x, qr.y, w, h, position);
            dictionary_deleteentry(t, sym("presentation"));
            dictionary_appendlong(t, sym("presentation"), 1);
        } else {
            dictionary_deleteentry(t, sym("presentation"));
        }
        dictionary_deleteentry(t, sym("orderbefore"));
        dictionary_deleteentry(t, sym("orderfront"));
        if (nextid)
            dictionary_appendsym(t, sym("orderbefore"), nextid);
        else
            dictionary_appendlong(t, sym("orderfront"), 1);

        // The replaced box may be the one whose output asked for this: it leaves now, its memory
        // goes once that delivery has returned.
        jbox_delete(b);
        dictionary_deleteentry(d, sym("lines"));
        dictionary_appendatoms(d, sym("lines"), static_cast<long>(lines.size()), lines.data());
        jpatcher_pastefromdictionary(x, d);
        dictionary_deleteentry(d, sym("lines"));
        err = NOX_ERR_NONE;
    }
    return err;
}
