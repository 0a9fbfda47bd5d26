// The accessor interface (jpatcher_accessors.h). The plain families are generated from the lists
// in jpatcher_accessor_lists.h, each on a symbol interned once by jpatcher_syms_init; the rest
// (rectangles, points, sizes, colours, the box record's texts, the palette, dictionaries and the
// openers) follow by hand.
#include "jpatcherlib/model/jpatcher_accessors.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/graphics/boxcolor.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/attr_owner.h"
#include "core/shell/preferences.h"
#include "core/refpages/refpage.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_atomutils.h"
#include "jpatcherlib/model/jpatcher_internal.h"

namespace {

// One symbol per attribute the accessors name.
struct AccessorSyms {
// Expands to one t_symbol pointer per entry of NOX_ACC_ATTRS, named after the attribute, so the
// generated accessors can write s.hint and so on. Every field stays null until accessor_syms_init
// runs.
#define NOX_ACC_SYMFIELD(attr) t_symbol *attr = nullptr;
    NOX_ACC_ATTRS(NOX_ACC_SYMFIELD)
#undef NOX_ACC_SYMFIELD
};
// The single symbol table shared by every accessor in this file. Only accessor_syms_init writes
// it, so that call has to come before any accessor is used.
AccessorSyms s;

// Reads exactly n numbers (n <= 4) of an attribute into out; -1 (out untouched) for any other
// count. The atoms are read into room for n + 1 on the stack, so that a longer value shows as
// n + 1 atoms (or a refusal) rather than being cut to n; a getter that makes room of its own has
// it freed after.
t_noxerr get_numbers(void *x, t_symbol *attr, long n, double *out)
{
    // The n > 4 bound keeps n + 1 within the five atoms of room. Example for a pair: ac starts at
    // 3. An attribute holding two numbers returns ac == 2 and fills out, while one holding three
    // returns ac == 3 and the call fails.
    if (!x || !attr || !out || n > 4)
        return NOX_ERR_GENERIC;
    t_atom room[5];
    // ac carries the capacity in and the count out. av may come back pointing at a buffer the
    // getter allocated instead of room.
    long ac = n + 1;
    t_atom *av = room;
    t_noxerr err = object_attr_getvalueof(x, attr, &ac, &av);
    if (err == NOX_ERR_NONE && ac == n && av) {
        for (long i = 0; i < n; i++)
            out[i] = atom_getfloat(av + i);
    } else {
        err = NOX_ERR_GENERIC;
    }
    // Only a buffer other than the stack room is freed, and it is freed on failure as well as on
    // success.
    if (av && av != room)
        sysmem_freeptr(av);
    return err;
}

// Sets n numbers as float atoms, each first rounded to single precision.
t_noxerr set_numbers_single(void *x, t_symbol *attr, long n, const double *v)
{
    // Callers must keep n at most 4, the size of av. The double-to-float-to-double round trip
    // stores 0.1, for example, as 0.100000001490116....
    if (!x || !attr || !v)
        return NOX_ERR_GENERIC;
    t_atom av[4];
    for (long i = 0; i < n; i++)
        atom_setfloat(av + i, static_cast<double>(static_cast<float>(v[i])));
    return object_attr_setvalueof(x, attr, n, av);
}

// An unchecked cast; each caller tests box for null before dereferencing it.
t_jbox *as_box(void *box) { return static_cast<t_jbox *>(box); }

} // namespace

// Interns every name in NOX_ACC_ATTRS with gensym, using the stringized field name as the symbol's
// text, so s.fontsize holds gensym("fontsize").
void nox_model::accessor_syms_init()
{
#define NOX_ACC_SYMINIT(attr) s.attr = gensym(#attr);
    NOX_ACC_ATTRS(NOX_ACC_SYMINIT)
#undef NOX_ACC_SYMINIT
}

// ---- the plain families ------------------------------------------------------------------------

#define NOX_ACC_DEF_SYM_GET(fn, attr) \
    t_symbol *fn(void *x) { return object_attr_getsym(x, s.attr); }
#define NOX_ACC_DEF_SYM_SET(fn, attr) \
    t_noxerr fn(void *x, t_symbol *v) { return object_attr_setsym(x, s.attr, v); }
#define NOX_ACC_DEF_FLAG_GET(fn, attr) \
    long fn(void *x) { return static_cast<long>(static_cast<signed char>(object_attr_getchar(x, s.attr))); }
#define NOX_ACC_DEF_FLAG_SET(fn, attr) \
    t_noxerr fn(void *x, char v) { return object_attr_setlong_internal(x, s.attr, v); }
#define NOX_ACC_DEF_OBJ_GET(fn, attr) \
    t_object *fn(void *x) { return static_cast<t_object *>(object_attr_getobj(x, s.attr)); }
#define NOX_ACC_DEF_FLOAT_GET(fn, attr) \
    double fn(void *x) { return object_attr_getfloat(x, s.attr); }
#define NOX_ACC_DEF_FLOAT_SET(fn, attr) \
    t_noxerr fn(void *x, double v) { return object_attr_setfloat(x, s.attr, v); }
#define NOX_ACC_DEF_LONG_GET(fn, attr) \
    t_atom_long fn(void *x) { return object_attr_getlong(x, s.attr); }
#define NOX_ACC_DEF_LONG_SET(fn, attr) \
    t_noxerr fn(void *x, t_atom_long v) { return object_attr_setlong(x, s.attr, v); }
#define NOX_ACC_DEF_RECT(get, set, attr) \
    t_noxerr get(void *x, t_rect *r) { return object_attr_get_rect(x, s.attr, r); } \
    t_noxerr set(void *x, const t_rect *r) { return object_attr_set_rect(x, s.attr, r); }
// The pair getter checks both outputs and the count before writing, so a failure leaves a and b as
// they were. The setter builds a two-element stack array for the double-array setter.
#define NOX_ACC_DEF_PAIR(get, set, attr) \
    t_noxerr get(void *x, double *a, double *b) \
    { \
        double v[2]; \
        if (!a || !b || get_numbers(x, s.attr, 2, v) != NOX_ERR_NONE) \
            return NOX_ERR_GENERIC; \
        *a = v[0]; \
        *b = v[1]; \
        return NOX_ERR_NONE; \
    } \
    t_noxerr set(void *x, double a, double b) \
    { \
        double v[2] = {a, b}; \
        return object_attr_setdouble_array(x, s.attr, 2, v); \
    }
#define NOX_ACC_DEF_COLOR_GET(fn, attr) \
    t_noxerr fn(void *x, t_jrgba *c) { return object_attr_getcolor(x, s.attr, c); }
#define NOX_ACC_DEF_COLOR_SET(fn, attr) \
    t_noxerr fn(void *x, const t_jrgba *c) { return object_attr_setcolor(x, s.attr, c); }

// Expanding each list with its definer emits one function per row. A row added to a list in
// jpatcher_accessor_lists.h gets its definition here with no edit to this file, provided its
// attribute is also in NOX_ACC_ATTRS.
NOX_ACC_SYM_GET(NOX_ACC_DEF_SYM_GET)
NOX_ACC_SYM_SET(NOX_ACC_DEF_SYM_SET)
NOX_ACC_FLAG_GET(NOX_ACC_DEF_FLAG_GET)
NOX_ACC_FLAG_SET(NOX_ACC_DEF_FLAG_SET)
NOX_ACC_OBJ_GET(NOX_ACC_DEF_OBJ_GET)
NOX_ACC_FLOAT_GET(NOX_ACC_DEF_FLOAT_GET)
NOX_ACC_FLOAT_SET(NOX_ACC_DEF_FLOAT_SET)
NOX_ACC_LONG_GET(NOX_ACC_DEF_LONG_GET)
NOX_ACC_LONG_SET(NOX_ACC_DEF_LONG_SET)
NOX_ACC_RECT(NOX_ACC_DEF_RECT)
NOX_ACC_PAIR(NOX_ACC_DEF_PAIR)
NOX_ACC_COLOR_GET(NOX_ACC_DEF_COLOR_GET)
NOX_ACC_COLOR_SET(NOX_ACC_DEF_COLOR_SET)

// ---- patcher specials ---------------------------------------------------------------------------

long jpatcher_get_fileversion(void *x)
{
    // A long attribute, read as a long (through the char getter, values above 127 came back wrong).
    return static_cast<long>(object_attr_getlong(x, gensym("fileversion")));
}

// Returns 1 without looking at any patcher.
long jpatcher_get_currentfileversion(void) { return 1; }

long jpatcher_is_box_namespace(void *x)
{
    // An unset classnamespace (null), the empty symbol, or the symbol box all give 1; any other
    // symbol gives 0.
    t_symbol *ns = object_attr_getsym(x, s.classnamespace);
    return !ns || !*ns->name || ns == gensym("box");
}

t_object *jpatcher_get_parentpatcher(void *x)
{
    // Anything jpatcher_is_patcher rejects yields null rather than being cast as a patcher.
    if (!jpatcher_is_patcher(x))
        return nullptr;
    return reinterpret_cast<t_object *>(jpatcher_getparentpatcher(static_cast<t_jpatcher *>(x)));
}

// ---- rectangles, points, sizes, colours ---------------------------------------------------------

t_noxerr object_attr_set_rect(void *x, t_symbol *attr, const t_rect *r)
{
    // The rectangle goes out as four floats in x, y, width, height order, each rounded to single
    // precision. A null rectangle fails before the object is touched.
    if (!r)
        return NOX_ERR_GENERIC;
    const double v[4] = {r->x, r->y, r->width, r->height};
    return set_numbers_single(x, attr, 4, v);
}

// Points store x then y, and sizes store width then height, both as two single-precision floats.
t_noxerr object_attr_setpt(void *x, t_symbol *attr, const t_pt *p)
{
    if (!p)
        return NOX_ERR_GENERIC;
    const double v[2] = {p->x, p->y};
    return set_numbers_single(x, attr, 2, v);
}

t_noxerr object_attr_setsize(void *x, t_symbol *attr, const t_size *sz)
{
    if (!sz)
        return NOX_ERR_GENERIC;
    const double v[2] = {sz->width, sz->height};
    return set_numbers_single(x, attr, 2, v);
}

// Succeeds only when exactly four numbers come back; on failure r keeps its prior contents.
t_noxerr object_attr_get_rect(void *x, t_symbol *attr, t_rect *r)
{
    double v[4];
    if (!r || get_numbers(x, attr, 4, v) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    *r = {v[0], v[1], v[2], v[3]};
    return NOX_ERR_NONE;
}

t_noxerr object_attr_getpt(void *x, t_symbol *attr, t_pt *p)
{
    double v[2];
    if (!p || get_numbers(x, attr, 2, v) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    p->x = v[0];
    p->y = v[1];
    return NOX_ERR_NONE;
}

t_noxerr object_attr_getsize(void *x, t_symbol *attr, t_size *sz)
{
    double v[2];
    if (!sz || get_numbers(x, attr, 2, v) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    sz->width = v[0];
    sz->height = v[1];
    return NOX_ERR_NONE;
}

// Components are stored in red, green, blue, alpha order, the same order object_attr_getcolor
// reads them back in.
t_noxerr object_attr_setcolor(void *x, t_symbol *attr, const t_jrgba *c)
{
    if (!c)
        return NOX_ERR_GENERIC;
    const double v[4] = {c->red, c->green, c->blue, c->alpha};
    return set_numbers_single(x, attr, 4, v);
}

// A null c, or any count other than four, fails and leaves c as it was.
t_noxerr object_attr_getcolor(void *x, t_symbol *attr, t_jrgba *c)
{
    double v[4];
    if (!c || get_numbers(x, attr, 4, v) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    *c = {v[0], v[1], v[2], v[3]};
    return NOX_ERR_NONE;
}

// These take the attribute symbol from the caller, so any rectangle attribute of a box can be
// reached, not only the two named ones.
t_noxerr jbox_get_rect_for_sym(void *box, t_symbol *which, t_rect *r) { return object_attr_get_rect(box, which, r); }
t_noxerr jbox_set_rect_for_sym(void *box, t_symbol *which, const t_rect *r) { return object_attr_set_rect(box, which, r); }

namespace {
t_symbol *rect_for_view(t_object *view)
{
    // A null view, or a view whose presentation flag reads 0, selects patching_rect; any nonzero
    // flag selects presentation_rect.
    return view && object_attr_getchar(view, gensym("presentation")) ? s.presentation_rect : s.patching_rect;
}
} // namespace

t_noxerr jbox_get_rect_for_view(void *box, t_object *view, t_rect *r) { return object_attr_get_rect(box, rect_for_view(view), r); }

namespace {
// Whether the box's rectangle attribute `name` is the box's own plain field at `offset`, so that
// reading the field gives what the attribute would answer: the class's attribute is a plain array
// of four 64-bit floats at that offset, with the default getter and no filter, the class sends no
// attribute to another target, and the object has no attribute of its own by that name (which
// the kernel would ask first). The class's answer is kept, per thread, for the last class asked (boxes of one
// class usually come together); the attribute itself is checked every time, as it can be changed.
bool rect_is_plain_field(t_object *box, t_symbol *name, long offset)
{
    // The cached verdict for one class and attribute: the class, name and attribute object it was
    // computed for, and whether they passed the plain-field test.
    struct Verdict {
        t_noxclass *cls = nullptr;
        t_symbol *name = nullptr;
        t_object *attr = nullptr;
        bool plain = false;
    };
    // Being thread_local, each thread keeps its own two slots. Slot 0 serves the patching offset,
    // and slot 1 serves every other offset.
    thread_local Verdict last[2]; // one per rectangle: patching, presentation
    t_noxclass *c = object_class(box);
    t_object *a = c ? class_attr_get(c, name) : nullptr;
    if (!a)
        return false;
    const auto *arr = reinterpret_cast<const t_attr_offset_array *>(a);
    // The getter and get filter are checked on every call, before the cache is consulted, because
    // they can be replaced on an attribute object the cache would still match.
    if (arr->attr.get != nox_kernel_internal::as_method(attr_offset_array_get) || arr->attr.filterget)
        return false;
    Verdict &v = last[offset == static_cast<long>(offsetof(t_jbox, b_patching_rect)) ? 0 : 1];
    // The verdict is recomputed whenever the class, name or attribute object differs from the
    // cached one, so alternating between two box classes recomputes on every call.
    if (v.cls != c || v.name != name || v.attr != a) {
        static t_symbol *const kind = gensym("attr_offset_array");
        static t_symbol *const float64 = gensym("float64");
        static t_symbol *const gettarget = gensym("attr_gettarget");
        // Plain means the attribute is of class attr_offset_array, typed float64, stored at the
        // expected offset with four elements and no count field, and the box answers no
        // attr_gettarget method.
        v = {c, name, a,
             object_classname(a) == kind && arr->attr.type == float64 && arr->offset == offset && arr->size == 4
                 && arr->offsetcount == 0 && !zgetfn(box, gettarget)};
    }
    if (!v.plain)
        return false;
    // An attribute of the object's own with the same name would be asked before the class's, so it
    // is looked up on every call and vetoes the shortcut.
    t_obex_record *r = object_obex_record(box);
    t_object *own = nullptr;
    // True when the box has no obex record, the record has no attribute table, the lookup fails,
    // or the entry found is null.
    return !r || !r->attributes || hashtab_lookup(r->attributes, name, &own) != NOX_ERR_NONE || !own;
}
} // namespace

// When the test passes, the field is copied straight out and gives the same numbers the attribute
// would. Every other case, including a null box or r, goes through object_attr_get_rect and its
// four-number rule.
t_noxerr jbox_get_rect_direct(void *box, long presentation, t_rect *r)
{
    t_symbol *name = presentation ? s.presentation_rect : s.patching_rect;
    auto *b = static_cast<t_jbox *>(box);
    if (b && r &&
        rect_is_plain_field(&b->b_ob, name,
                            static_cast<long>(presentation ? offsetof(t_jbox, b_presentation_rect)
                                                           : offsetof(t_jbox, b_patching_rect)))) {
        *r = presentation ? b->b_presentation_rect : b->b_patching_rect;
        return NOX_ERR_NONE;
    }
    return object_attr_get_rect(box, name, r);
}
t_noxerr jbox_set_rect_for_view(void *box, t_object *view, const t_rect *r) { return object_attr_set_rect(box, rect_for_view(view), r); }

// The presentation rectangle is written first. If that write fails nothing changes. If the
// patching write fails afterwards, the presentation rectangle already holds the new value.
t_noxerr jbox_set_rect(void *box, const t_rect *r)
{
    t_noxerr err = object_attr_set_rect(box, s.presentation_rect, r);
    return err != NOX_ERR_NONE ? err : object_attr_set_rect(box, s.patching_rect, r);
}

// Same order and stopping rule as jbox_set_rect, applied to the size pairs (and, in
// jbox_set_position, to the position pairs).
t_noxerr jbox_set_size(void *box, double w, double h)
{
    t_noxerr err = jbox_set_presentation_size(box, w, h);
    return err != NOX_ERR_NONE ? err : jbox_set_patching_size(box, w, h);
}

t_noxerr jbox_set_position(void *box, double x, double y)
{
    t_noxerr err = jbox_set_presentation_position(box, x, y);
    return err != NOX_ERR_NONE ? err : jbox_set_patching_position(box, x, y);
}

// Either output may be null and is then skipped, but the call still fails unless the attribute
// holds exactly two numbers.
t_noxerr jpatcher_get_gridsize(void *x, double *gx, double *gy)
{
    double v[2];
    if (get_numbers(x, s.gridsize, 2, v) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    if (gx)
        *gx = v[0];
    if (gy)
        *gy = v[1];
    return NOX_ERR_NONE;
}

// Both values are rounded to single precision before storing.
t_noxerr jpatcher_set_gridsize(void *x, double gx, double gy)
{
    const double v[2] = {gx, gy};
    return set_numbers_single(x, s.gridsize, 2, v);
}

// Outputs are filled from the attribute's four numbers in left, top, right, bottom order, each
// skipped when null.
t_noxerr textfield_get_textmargins(void *x, double *left, double *top, double *right, double *bottom)
{
    double v[4];
    if (get_numbers(x, s.textmargins, 4, v) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    double *out[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; i++)
        if (out[i])
            *out[i] = v[i];
    return NOX_ERR_NONE;
}

t_noxerr textfield_set_textmargins(void *x, double left, double top, double right, double bottom)
{
    const double v[4] = {left, top, right, bottom};
    return set_numbers_single(x, s.textmargins, 4, v);
}

namespace {
// Unlike the grid size, both outputs are required here, and a null one fails the call.
t_noxerr get_point(void *x, t_symbol *attr, double *px, double *py)
{
    double v[2];
    if (!px || !py || get_numbers(x, attr, 2, v) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    *px = v[0];
    *py = v[1];
    return NOX_ERR_NONE;
}
} // namespace

t_noxerr jpatchline_get_startpoint(void *x, double *px, double *py) { return get_point(x, s.startpoint, px, py); }
t_noxerr jpatchline_get_endpoint(void *x, double *px, double *py) { return get_point(x, s.endpoint, px, py); }

// ---- the box record's texts ---------------------------------------------------------------------

namespace {
// The copy includes the terminator, so n is strlen + 1. It returns null when sysmem_newptr does,
// and t must not be null.
char *copy_text(const char *t)
{
    size_t n = std::strlen(t) + 1;
    char *c = static_cast<char *>(sysmem_newptr(static_cast<long>(n)));
    if (c)
        std::memcpy(c, t, n);
    return c;
}

// The old text is freed before copying. A null t clears the field, and a failed allocation leaves
// the field null rather than keeping the old text.
void replace_text(char **field, const char *t)
{
    if (*field)
        sysmem_freeptr(*field);
    *field = t ? copy_text(t) : nullptr;
}
} // namespace

// Never returns null: a missing box or an unset text reads as a string literal, which the caller
// must not free.
const char *jbox_get_hintstring(void *box) { return box && as_box(box)->b_hint ? as_box(box)->b_hint : ""; }
void jbox_set_hintstring(void *box, const char *t) { if (box) replace_text(&as_box(box)->b_hint, t); }
const char *jbox_get_annotation(void *box) { return box && as_box(box)->b_annotation ? as_box(box)->b_annotation : ""; }
void jbox_set_annotation(void *box, const char *t) { if (box) replace_text(&as_box(box)->b_annotation, t); }
// The symbol pointer is stored as given, with no copy.
t_symbol *jbox_get_prototypename(void *box) { return box ? as_box(box)->b_prototypename : nullptr; }
void jbox_set_prototypename(void *box, t_symbol *name) { if (box) as_box(box)->b_prototypename = name; }

// ---- boxes and views ----------------------------------------------------------------------------

t_object *jbox_get_object(void *box) { return box ? jbox_getobject(as_box(box)) : nullptr; }

t_object *jbox_get_dragtarget(void *box, long flag)
{
    if (!box)
        return nullptr;
    // A box class may answer dragtarget with its own method, called with flag; without one, the
    // box's object is the target.
    if (method m = zgetfn(static_cast<t_object *>(box), gensym("dragtarget")))
        return static_cast<t_object *>(m(box, flag));
    return jbox_get_object(box);
}

t_object *jbox_get_autocompletion(void *box)
{
    // The application's auto-completion switch (the preference "autocompletion" of `nox`).
    if (!box || !std::atomic_ref<char>(g_nox_options.autocompletion).load(std::memory_order_relaxed))
        return nullptr;
    // Reached only with a box and the preference on; the preference is loaded through
    // std::atomic_ref with relaxed order. The method is called with the address of out, so if it
    // writes nothing the result stays null.
    method m = my_object_getmethod(box, gensym("autocompletion"));
    if (!m)
        return nullptr;
    t_object *out = nullptr;
    m(box, &out);
    return out;
}

long jbox_get_understanding(void *box, t_symbol *selector)
{
    // A null box or selector answers 0 without sending anything.
    if (!box || !selector)
        return 0;
    t_atom a, rv;
    atom_setsym(&a, selector);
    // rv starts at 0, so a box that leaves it unset reads as not understanding; any nonzero answer
    // is reported as 1.
    atom_setlong(&rv, 0);
    object_method_typed(box, gensym("understands"), 1, &a, &rv);
    return atom_getlong(&rv) ? 1 : 0;
}

void patcherview_canvas_to_screen(void *view, double x, double y, double *sx, double *sy)
{
    if (!view)
        return;
    t_object *v = static_cast<t_object *>(view);
    t_symbol *sel = gensym("canvastoscreen");
    // The method and its target come from the direct-method lookup, and the target must also
    // answer canvastoscreen itself. If any of these is missing, the outputs keep their prior
    // values.
    method m = object_method_direct_getmethod(v, sel);
    t_object *target = static_cast<t_object *>(object_method_direct_getobject(v, sel));
    if (!m || !target || !my_object_getmethod(target, sel))
        return;
    // The view answers in whole screen pixels, each output only when it converted the point: an
    // output it leaves alone keeps the caller's value.
    constexpr long kUntouched = LONG_MIN;
    // Example: if the view writes 120 into lx and leaves ly alone, *sx becomes 120.0 and *sy keeps
    // the caller's value. A null sx or sy is passed on as null.
    long lx = kUntouched, ly = kUntouched;
    // The generic method pointer is cast through void (*)(void) to the shape the view is called
    // with: target, two doubles in, two long pointers out.
    reinterpret_cast<void (*)(t_object *, double, double, long *, long *)>(reinterpret_cast<void (*)(void)>(m))(
        target, x, y, sx ? &lx : nullptr, sy ? &ly : nullptr);
    if (sx && lx != kUntouched)
        *sx = static_cast<double>(lx);
    if (sy && ly != kUntouched)
        *sy = static_cast<double>(ly);
}

// ---- colours and the palette --------------------------------------------------------------------

void jrgbatoatoms(const t_jrgba *c, t_atom *av)
{
    // If either pointer is null, nothing is written.
    if (c && av)
        jrgba_to_atoms(c, av);
}

t_noxerr jrgba_attr_set(t_jrgba *c, long argc, t_atom *argv)
{
    // Fewer than four atoms fail and leave c unchanged; atoms beyond the fourth are ignored.
    if (!c || argc < 4 || !argv)
        return NOX_ERR_GENERIC;
    c->red = atom_getfloat(argv);
    c->green = atom_getfloat(argv + 1);
    c->blue = atom_getfloat(argv + 2);
    c->alpha = atom_getfloat(argv + 3);
    return NOX_ERR_NONE;
}

t_noxerr jrgba_attr_get(t_jrgba *c, long *argc, t_atom **argv)
{
    if (!c || !argc || !argv)
        return NOX_ERR_GENERIC;
    char alloc = 0;
    // atom_alloc_array supplies room for four atoms in *argv. Its failure, or a null result,
    // reports out-of-memory before anything is written.
    if (atom_alloc_array(4, argc, argv, &alloc) != NOX_ERR_NONE || !*argv)
        return NOX_ERR_OUT_OF_MEM;
    jrgba_to_atoms(c, *argv);
    *argc = 4;
    return NOX_ERR_NONE;
}

namespace {
// The box colour palette, 1 to 16, in 255ths.
const unsigned char kPalette[16][3] = {
    {255, 255, 255}, {204, 156, 97},  {255, 189, 156}, {204, 140, 140}, {255, 156, 156}, {255, 227, 23},
    {40, 204, 140},  {74, 156, 97},   {97, 156, 156},  {156, 179, 255}, {194, 181, 207}, {153, 153, 255},
    {102, 102, 204}, {153, 102, 153}, {255, 92, 174},  {255, 138, 215}};
} // namespace

// Indexes outside 1 to 16 fall back to 1, so 0 and 17 both give the first row. Each component is
// the row's value divided by 255, and alpha is always 1.
void set_jrgba_from_boxcolor_index(long index, t_jrgba *c)
{
    if (!c)
        return;
    if (index < 1 || index > 16)
        index = 1;
    const unsigned char *p = kPalette[index - 1];
    *c = {p[0] / 255., p[1] / 255., p[2] / 255., 1.};
}

void set_jrgba_from_palette_index(long index, t_jrgba *c)
{
    // A null c, or an index outside 0 to PALETTE_COUNT - 1, leaves c untouched.
    if (!c || index < 0 || index >= PALETTE_COUNT)
        return;
    // rgb starts at zero, so if palette_getcolor writes nothing the result is opaque black. The
    // 16-bit components are scaled by 1/65535.
    t_rgbcolor16 rgb = {0, 0, 0};
    palette_getcolor(nullptr, index, &rgb);
    *c = {rgb.red / 65535., rgb.green / 65535., rgb.blue / 65535., 1.};
}

long get_boxcolor_index_from_jrgba(const t_jrgba *c)
{
    if (!c)
        return -1;
    // Each component is rounded to 16 bits: 1.0 gives 65535, and 0.5 gives 32768 (32767.5 + 0.5,
    // truncated). Alpha is not passed on.
    auto to16 = [](double v) { return static_cast<long>(v * 65535. + 0.5); };
    return boxcolor_rgb2index(to16(c->red), to16(c->green), to16(c->blue));
}

// ---- dictionaries -------------------------------------------------------------------------------

namespace {
t_noxerr append_floats(t_dictionary *d, t_symbol *key, long n, const double *v)
{
    // Values are stored as given, without the single-precision rounding the attribute setters
    // apply; callers keep n at most 4, the size of av.
    if (!d || !key)
        return NOX_ERR_GENERIC;
    t_atom av[4];
    for (long i = 0; i < n; i++)
        atom_setfloat(av + i, v[i]);
    return dictionary_appendatoms(d, key, n, av);
}

// The first n values of an entry; the entry's own error when missing, -1 with fewer values.
t_noxerr get_floats(t_dictionary *d, t_symbol *key, long n, double *v)
{
    if (!d || !key)
        return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    // A missing key returns dictionary_getatoms's own error unchanged, so callers can tell a
    // missing entry from a short one.
    t_noxerr err = dictionary_getatoms(d, key, &ac, &av);
    if (err != NOX_ERR_NONE)
        return err;
    // Extra values are ignored: an entry of five numbers read as a rectangle yields its first
    // four.
    if (ac < n || !av)
        return NOX_ERR_GENERIC;
    for (long i = 0; i < n; i++)
        v[i] = atom_getfloat(av + i);
    return NOX_ERR_NONE;
}
} // namespace

t_noxerr dictionary_appendtpt(t_dictionary *d, t_symbol *key, const t_pt *p)
{
    if (!p)
        return NOX_ERR_GENERIC;
    const double v[2] = {p->x, p->y};
    return append_floats(d, key, 2, v);
}

t_noxerr dictionary_appendtrect(t_dictionary *d, t_symbol *key, const t_rect *r)
{
    if (!r)
        return NOX_ERR_GENERIC;
    const double v[4] = {r->x, r->y, r->width, r->height};
    return append_floats(d, key, 4, v);
}

t_noxerr dictionary_appendjrgba(t_dictionary *d, t_symbol *key, const t_jrgba *c)
{
    if (!c)
        return NOX_ERR_GENERIC;
    const double v[4] = {c->red, c->green, c->blue, c->alpha};
    return append_floats(d, key, 4, v);
}

// On any error p keeps its prior value, and get_floats's error is returned as is.
t_noxerr dictionary_gettpt(t_dictionary *d, t_symbol *key, t_pt *p)
{
    double v[2];
    if (!p)
        return NOX_ERR_GENERIC;
    t_noxerr err = get_floats(d, key, 2, v);
    if (err == NOX_ERR_NONE)
        *p = {v[0], v[1]};
    return err;
}

// Same rule as the point reader: r is written only when four numbers were read.
t_noxerr dictionary_gettrect(t_dictionary *d, t_symbol *key, t_rect *r)
{
    double v[4];
    if (!r)
        return NOX_ERR_GENERIC;
    t_noxerr err = get_floats(d, key, 4, v);
    if (err == NOX_ERR_NONE)
        *r = {v[0], v[1], v[2], v[3]};
    return err;
}

// Always succeeds when c is given. A found entry is passed whole to atomstojrgba, a missing one
// copies def, and with no def c keeps its prior value.
t_noxerr dictionary_getdefjrgba(t_dictionary *d, t_symbol *key, t_jrgba *c, const t_jrgba *def)
{
    if (!c)
        return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    if (d && key && dictionary_getatoms(d, key, &ac, &av) == NOX_ERR_NONE) {
        atomstojrgba(ac, av, c);
        return NOX_ERR_NONE;
    }
    if (def)
        *c = *def;
    return NOX_ERR_NONE;
}

// ---- openers ------------------------------------------------------------------------------------

void openhelp(void) {}
// Empty bodies: these calls return at once.
void openrefpage(void) {}
void openrefbar(void) {}
void object_openquery(void *) {}
// Help files and reference pages are not shown in this edition: the names are asked for, and
// come back empty, but nothing is opened.
static void ask_helpfilename(void *x)
{
    // The name is asked for and dropped at return; only the request reaches the object.
    char name[1024] = "";
    object_gethelpfilename(static_cast<t_object *>(x), name);
}

void object_openhelp(void *x) { ask_helpfilename(x); }
void object_openrefpage(void *x) { ask_helpfilename(x); }

void classname_openhelp(const char *) {}

char *classname_openrefpage(const char *classname)
{
    // The buffer is thread_local static, so the returned pointer stays valid after return, but the
    // next call on the same thread overwrites it.
    static thread_local char page[512];
    page[0] = 0;
    if (classname) {
        t_symbol *s = object_refpage_objname2objname(gensym(classname));
        // strncpy_zero bounds the copy to the 512-byte buffer. A null classname, or a symbol with
        // no name, leaves the empty string.
        strncpy_zero(page, s && s->name ? s->name : "", sizeof page);
    }
    return page;
}

// The length argument is not used, and the result is always 0.
long object_getrefpagefilename(void *x, char *buffer, long)
{
    // The caller's buffer is handed on as it is: the caller starts it as the empty string.
    if (buffer)
        object_gethelpfilename(static_cast<t_object *>(x), buffer);
    return 0;
}

void classname_openquery(const char *classname)
{
    // The query goes to the object bound to the symbol nox; with none bound, or with no class
    // name, nothing is sent.
    t_object *nox = gensym("nox")->thing;
    if (!nox || !classname)
        return;
    char text[1024];
    // snprintf cuts the query text at 1024 bytes, so a very long class name is truncated.
    std::snprintf(text, sizeof text, "@default_query \"ezquery text contains %s\"", classname);
    object_method_parse(nox, gensym("newfilebrowser"), text, nullptr);
}

long jclipboard_datatypes(void)
{
    // Made by name once the clipboard class exists; until then the clipboard holds nothing.
    if (!class_getifloaded(gensym("nobox"), gensym("clipboard")))
        return 0;
    // A fresh clipboard object is made for each call and freed before returning.
    t_object *clip = static_cast<t_object *>(object_new(gensym("nobox"), gensym("clipboard")));
    if (!clip)
        return 0;
    // The types asked one by one, in this order; each answer is a bit of the mask.
    static const long kinds[] = {2, 4, 16, 8, 1};
    // The mask is the OR of the asked values for which the clipboard answers nonzero: answering
    // for 2 and 8 gives 10.
    long mask = 0;
    for (long k : kinds)
        if (object_method(clip, gensym("hasdatatype"), reinterpret_cast<void *>(static_cast<t_ptr_int>(k))))
            mask |= k;
    object_free(clip);
    return mask;
}
