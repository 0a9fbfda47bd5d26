// What the patcher model's files share and nothing outside the model reads: the class-wide
// tables, preference reads with their built-in defaults, and small helpers over views and boxes.
#ifndef NOX_MODEL_JPATCHER_INTERNAL_H
#define NOX_MODEL_JPATCHER_INTERNAL_H

#include <memory>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "jpatcherlib/model/jpatcher.h"

namespace nox_model {

// The patcher id table and the global patcher name table (null before the class starts).
t_hashtab *patcherid_table();
t_hashtab *globalname_table();
// The default grid size.
extern double g_defaultgrid[2];

// Reads a preference of `nox` when it is bound and has it, else the built-in default.
t_symbol *pref_getsym(const char *name, t_symbol *def);
double pref_getfloat(const char *name, double def);
long pref_getchar(const char *name, long def);

// The items of a list in order, copied in one pass (reading by index walks the list each time).
template <class T> std::vector<T *> list_snapshot(t_linklist *l)
{
    std::vector<T *> v;
    const t_atom_long n = l ? linklist_getsize(l) : 0;
    if (n <= 0)
        return v;
    // Read into a buffer left uninitialised (the list fills what it has), then converted once.
    std::unique_ptr<void *[]> raw(new void *[static_cast<size_t>(n)]);
    const t_atom_long got = linklist_makearray(l, raw.get(), n);
    if (got <= 0)
        return v;
    v.resize(static_cast<size_t>(got));
    for (size_t i = 0; i < v.size(); i++)
        v[i] = static_cast<T *>(raw[i]);
    return v;
}

// Calls fn(view, arg) for each view of the patcher (a snapshot, so a view may leave meanwhile).
void for_each_view(t_jpatcher *x, void (*fn)(t_object *view, void *arg), void *arg);
t_object *first_view(t_jpatcher *x);
// Replaces the patcher's "#" arguments (its "arguments" attribute) in the value of every key of d.
void replace_patcher_args(t_object *patcher, struct _dictionary *d);
// Sends a message by name to the view when it answers it (silently otherwise).
void *view_method(t_object *view, t_symbol *s, void *a = nullptr, void *b = nullptr);

// Registers the attributes of the patcher class (in table order) and their messages.
void register_attributes(t_noxclass *c);
// The messages are bound from one table: jpatcher_messages.h.
// Interns the accessors' attribute names (jpatcher_syms_init calls it).
void accessor_syms_init();
// The id table beside the box list: a linked box is found by its id without walking the list.
// A box keeps its id from linking on; an entry is dropped only by the box it names.
void boxids_add(t_jpatcher *x, t_jbox *b);
void boxids_remove(t_jpatcher *x, t_jbox *b);
t_jbox *boxids_find(t_jpatcher *x, t_symbol *id);
void boxids_free(t_jpatcher *x);
// A cord leaving its patcher loses its mark.
void patcher_forget_line_mark(t_object *line);
// Adds "key=value|flag|..." inspector metadata to a class attribute.
void add_metadata(t_noxclass *c, t_symbol *name, t_symbol *attrtype, const char *meta);

// Background flag of a box (boxes are jbox records).
inline bool box_background(void *b) { return static_cast<t_jbox *>(b)->b_background != 0; }

// The patcher of a box, as a patcher record (null when none).
inline t_jpatcher *box_patcher(t_jbox *b) { return b ? reinterpret_cast<t_jpatcher *>(b->b_patcher) : nullptr; }

// Attribute getters' answers: room for n atoms in the out-arguments, then one value.
inline bool attr_room(long n, long *ac, t_atom **av)
{
    char alloc = 0;
    return atom_alloc_array(n, ac, av, &alloc) == NOX_ERR_NONE && *av;
}
inline t_noxerr answer_long(long *ac, t_atom **av, t_atom_long v)
{
    if (!attr_room(1, ac, av))
        return NOX_ERR_OUT_OF_MEM;
    atom_setlong(*av, v);
    *ac = 1;
    return NOX_ERR_NONE;
}
inline t_noxerr answer_obj(long *ac, t_atom **av, void *o)
{
    if (!attr_room(1, ac, av))
        return NOX_ERR_OUT_OF_MEM;
    atom_setobj(*av, o);
    *ac = 1;
    return NOX_ERR_NONE;
}
t_noxerr answer_sym(long *ac, t_atom **av, t_symbol *s); // the empty symbol for null
// Typed settings to a data view or column (nothing without one): the message with one long, float,
// symbol, four floats (a colour), or the atoms given.
void dv_typed(t_object *dv, const char *msg, long ac, t_atom *av);
void dv_long(t_object *dv, const char *msg, t_atom_long v);
void dv_float(t_object *dv, const char *msg, double v);
void dv_sym(t_object *dv, const char *msg, t_symbol *s);
void dv_color(t_object *dv, const char *msg, const double *c);
// One attribute of a class made from a table: name, type, flags, getter, setter, and its default
// parsed from text (none for null).
struct ClassAttr {
    const char *name, *type;
    long flags;
    method get, set;
    const char *def;
};
void add_class_attrs(t_noxclass *c, const ClassAttr *attrs, size_t count);
inline t_noxerr answer_floats(long *ac, t_atom **av, const double *v, long n)
{
    if (!attr_room(n, ac, av))
        return NOX_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; i++)
        atom_setfloat(*av + i, v[i]);
    *ac = n;
    return NOX_ERR_NONE;
}

// True when the atoms hold no object: values read from a file that become attribute values must
// not share objects (sub-dictionaries, arrays) with the dictionary they came from.
inline bool plain_atoms(long ac, const t_atom *av)
{
    for (long i = 0; i < ac; i++)
        if (av[i].type == atomtype_obj)
            return false;
    return true;
}

// Calls fn on each patcher held below the patcher's boxes (each box's subpatchers in turn),
// descending; a walk answers true from fn to stop. Bounded in depth.
bool for_each_subpatcher(t_jpatcher *x, bool (*fn)(t_jpatcher *sub, void *arg), void *arg);

// A walk's hold on the box it is visiting (innermost first, per thread): freeing the box marks
// it gone, so the walk neither reads it again nor descends into it.
struct BoxVisit {
    t_jbox *box;
    BoxVisit *outer;
    bool gone = false;
    explicit BoxVisit(t_jbox *b);
    ~BoxVisit();
    BoxVisit(const BoxVisit &) = delete;
    BoxVisit &operator=(const BoxVisit &) = delete;
};
// Called by jbox_free: marks every visit of the box gone.
void walk_box_freed(t_jbox *b);
// An item of a box list as a box: null unless its class is a box class (a user-interface class
// with instances at least as large as the box record), so walks never read other objects as boxes.
t_jbox *walk_box(void *item);
// Called by jpatcher_free: a freebang walk running on this thread (the patcher freed by one of the
// objects it reaches) passes the patcher by from now on.
void freebang_forget(t_jpatcher *x);
// Binds the messages of iteration, traversal, search and the life-cycle calls.

// A batch of boxes and cords made into one patcher (a paste or a load), per thread. While it
// lasts, the patcher remembers the boxes that entered it and the cords that touch them, so the
// check for a duplicate cord made between new boxes reads those cords only instead of the whole
// cord list (which made loading a file quadratic in its cords). Batches nest (the innermost one
// of the thread is active); the link calls below do nothing for any other patcher.
class LineBatch {
public:
    explicit LineBatch(t_jpatcher *x);
    ~LineBatch();
    LineBatch(const LineBatch &) = delete;
    LineBatch &operator=(const LineBatch &) = delete;
    struct State;
    State *state() const { return m_state; }
    LineBatch *outer() const { return m_outer; }

private:
    State *m_state;
    LineBatch *m_outer;
};
// Called when a box or cord enters or leaves a patcher, and when a cord gets a new end.
void linebatch_box_linked(t_jpatcher *x, t_jbox *b);
void linebatch_line_linked(t_jpatcher *x, t_object *line);
void linebatch_line_unlinked(t_jpatcher *x, t_object *line);
// Answers true and sets *found (null when there is none) when the batch can tell whether the
// patcher has a cord with these ends; false when the whole cord list must be read.
bool linebatch_find(t_jpatcher *x, t_jbox *src, long outletnum, t_jbox *dst, long inletnum, t_object **found);

// Font height ratio through the font layer's hook; 0 when no font can be made.
double font_heightratio(t_symbol *name, long italic, long bold, double size);

} // namespace nox_model

#endif
