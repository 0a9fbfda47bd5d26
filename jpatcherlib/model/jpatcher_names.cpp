// Finding boxes of a patcher: ids and the name-change log, the scripting-name table, monikers,
// and the box-list getters with their match functions.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"

using namespace nox_model;

#define M(f) nox_kernel_internal::as_method(f)

// ---- ids ------------------------------------------------------------------------------------------

long jpatcher_findboxfromid(void *box, void *id)
{
    // Match function for linklist_findfirst that compares the id pointers, so a box matches only
    // when its b_id is the very same symbol as the id passed in.
    return box && static_cast<t_jbox *>(box)->b_id == static_cast<t_symbol *>(id);
}

t_jbox *jpatcher_getboxfromid(t_jpatcher *x, t_symbol *id)
{
    // A null patcher, a patcher without a box list, a null id or _sym_nothing all yield nullptr
    // before any search.
    if (!x || !x->p_boxes || !id || id == _sym_nothing)
        return nullptr;
    // Outside freeing, the id goes to boxids_find. While p_freeing is set, the code falls back to
    // the linear walk below.
    if (!x->p_freeing)
        return boxids_find(x, id);
    void *found = nullptr;
    // linklist_findfirst gives a negative result when no box matches, and that is reported as
    // nullptr.
    if (linklist_findfirst(x->p_boxes, &found, jpatcher_findboxfromid, id) < 0)
        return nullptr;
    return static_cast<t_jbox *>(found);
}

t_symbol *jpatcher_newobjid(t_jpatcher *x)
{
    if (!x)
        return nullptr;
    // p_nextobjid advances on every try, taken or not. For example, if p_nextobjid is 5 and a box
    // already carries "obj-5", the loop tries "obj-6", returns it, and leaves p_nextobjid at 7.
    for (;;) {
        char buf[64];
        snprintf(buf, sizeof(buf), "obj-%lld", static_cast<long long>(x->p_nextobjid++));
        t_symbol *id = gensym(buf);
        if (!jpatcher_getboxfromid(x, id))
            return id;
    }
}

// ---- the name-change log ----------------------------------------------------------------------------

t_noxerr jpatcher_beginlognamechanges(t_jpatcher *x)
{
    // The log is made only once. A second begin keeps the entries already logged. If
    // dictionary_new fails, the function still reports success, and appends then do nothing.
    if (x && !x->p_namechangelog) {
        x->p_namechangelog = dictionary_new();
        if (x->p_namechangelog)
            dictionary_readonly(x->p_namechangelog, 1);
    }
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_endlognamechanges(t_jpatcher *x)
{
    // The pointer is cleared after the free, so later appends and lookups see no log and fall back
    // to their no-log behaviour.
    if (x && x->p_namechangelog) {
        object_free(x->p_namechangelog);
        x->p_namechangelog = nullptr;
    }
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_appendnamechange(t_jpatcher *x, t_symbol *oldname, t_symbol *newname)
{
    // Without an open log, or with a null name, nothing is stored and the call still succeeds.
    if (!x || !x->p_namechangelog || !oldname || !newname)
        return NOX_ERR_NONE;
    return dictionary_appendsym(x->p_namechangelog, oldname, newname);
}

t_symbol *jpatcher_getnamechange(t_jpatcher *x, t_symbol *name)
{
    t_symbol *changed = nullptr;
    // Only one step is followed. After appending a→b and b→c, asking for a gives b. A name with no
    // entry comes back unchanged.
    if (x && x->p_namechangelog && name &&
        dictionary_getsym(x->p_namechangelog, name, &changed) == NOX_ERR_NONE && changed)
        return changed;
    return name;
}

// ---- monikers ----------------------------------------------------------------------------------------

t_jbox *jpatcher_getjboxfromobj(void *, t_object *o)
{
    t_object *b = nullptr;
    // The box is found through the object's "#B" obex entry. An object without that entry gives
    // nullptr. The first parameter is not used.
    if (!o || object_obex_lookup(o, gensym("#B"), &b) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_jbox *>(b);
}

namespace {

bool is_box_of(t_jpatcher *x, void *o)
{
    // Membership is by pointer: linklist_objptr2index is negative when o is not in p_boxes.
    return o && x->p_boxes && linklist_objptr2index(x->p_boxes, o) >= 0;
}

bool is_line_of(t_jpatcher *x, void *o)
{
    return o && x->p_lines && linklist_objptr2index(x->p_lines, o) >= 0;
}

// The two ends of a cord and its port numbers, read from the cord's box1, box2, outletnum and
// inletnum attributes.
struct LineEnds {
    t_object *box1 = nullptr, *box2 = nullptr;
    t_atom_long outlet = 0, inlet = 0;
};

LineEnds line_ends(t_object *line)
{
    LineEnds e;
    e.box1 = static_cast<t_object *>(object_attr_getobj(line, gensym("box1")));
    e.box2 = static_cast<t_object *>(object_attr_getobj(line, gensym("box2")));
    e.outlet = object_attr_getlong(line, gensym("outletnum"));
    e.inlet = object_attr_getlong(line, gensym("inletnum"));
    return e;
}

} // namespace

t_dictionary *jpatcher_monikerforobject(t_jpatcher *x, t_object *o)
{
    if (!x || !o)
        return nullptr;
    // The moniker names its target by box ids and port numbers rather than by address, and
    // jpatcher_objectformoniker reads the same keys back.
    t_dictionary *d = dictionary_new();
    if (!d)
        return nullptr;
    dictionary_readonly(d, 1);
    // A cord is recognised first. A missing end is written as _sym_nothing, and such a moniker
    // then resolves to a null box for that end.
    if (is_line_of(x, o)) {
        LineEnds e = line_ends(o);
        auto *b1 = reinterpret_cast<t_jbox *>(e.box1);
        auto *b2 = reinterpret_cast<t_jbox *>(e.box2);
        dictionary_appendsym(d, gensym("type"), gensym("jpatchline"));
        dictionary_appendsym(d, gensym("box1"), b1 ? b1->b_id : _sym_nothing);
        dictionary_appendlong(d, gensym("outletnum"), e.outlet);
        dictionary_appendsym(d, gensym("box2"), b2 ? b2->b_id : _sym_nothing);
        dictionary_appendlong(d, gensym("inletnum"), e.inlet);
        return d;
    }
    t_symbol *id = nullptr;
    bool first_in = false;
    // A box of this patcher gives its own id. An object linked to a box through "#B" gives that
    // box's id and is marked isfirstin, so resolving returns the inner object instead of the box.
    if (is_box_of(x, o)) {
        id = reinterpret_cast<t_jbox *>(o)->b_id;
    } else if (t_jbox *b = jpatcher_getjboxfromobj(nullptr, o)) {
        id = b->b_id;
        first_in = true;
    }
    // An object that is neither a listed box nor linked to a box, or a box without an id, gets no
    // moniker: the dictionary made above is freed and nullptr is returned.
    if (!id || id == _sym_nothing) {
        object_free(d);
        return nullptr;
    }
    dictionary_appendsym(d, gensym("type"), gensym("jbox"));
    dictionary_appendsym(d, gensym("id"), id);
    if (first_in)
        dictionary_appendlong(d, gensym("isfirstin"), 1);
    return d;
}

t_object *jpatcher_objectformoniker(t_jpatcher *x, t_object *thing)
{
    if (!x || !thing)
        return nullptr;
    // Anything that is not a dictionary is taken to be the object itself and is returned
    // unchanged.
    if (object_classname(thing) != _sym_dictionary)
        return thing;
    auto *d = reinterpret_cast<t_dictionary *>(thing);
    t_symbol *type = nullptr;
    dictionary_getsym(d, gensym("type"), &type);
    // Missing keys leave type or id null. A null id then resolves to nullptr through
    // jpatcher_getboxfromid.
    if (type == gensym("jbox")) {
        t_symbol *id = nullptr;
        dictionary_getsym(d, gensym("id"), &id);
        t_jbox *b = jpatcher_getboxfromid(x, id);
        t_atom_long firstin = 0;
        dictionary_getlong(d, gensym("isfirstin"), &firstin);
        if (b && firstin)
            return jbox_getobject(b);
        return reinterpret_cast<t_object *>(b);
    }
    if (type == gensym("jpatchline")) {
        t_symbol *id1 = nullptr, *id2 = nullptr;
        t_atom_long outlet = 0, inlet = 0;
        dictionary_getsym(d, gensym("box1"), &id1);
        dictionary_getsym(d, gensym("box2"), &id2);
        dictionary_getlong(d, gensym("outletnum"), &outlet);
        dictionary_getlong(d, gensym("inletnum"), &inlet);
        t_object *b1 = reinterpret_cast<t_object *>(jpatcher_getboxfromid(x, id1));
        t_object *b2 = reinterpret_cast<t_object *>(jpatcher_getboxfromid(x, id2));
        long n = x->p_lines ? static_cast<long>(linklist_getsize(x->p_lines)) : 0;
        // Both ids are resolved first. The first cord in p_lines whose ends and port numbers all
        // equal the moniker's is returned.
        for (long i = 0; i < n; i++) {
            auto *l = static_cast<t_object *>(linklist_getindex(x->p_lines, i));
            LineEnds e = line_ends(l);
            if (e.box1 == b1 && e.box2 == b2 && e.outlet == outlet && e.inlet == inlet)
                return l;
        }
    }
    return nullptr;
}

t_object *jpatcher_boxfromatom(t_jpatcher *x, t_atom *a)
{
    if (!x || !a)
        return nullptr;
    // An object atom may be a box, an inner object or a moniker dictionary, all handled by
    // jpatcher_objectformoniker. A symbol atom is read as a box id, and other atom types give
    // nullptr.
    if (atom_gettype(a) == atomtype_obj)
        return jpatcher_objectformoniker(x, static_cast<t_object *>(atom_getobj(a)));
    if (atom_gettype(a) == atomtype_sym)
        return reinterpret_cast<t_object *>(jpatcher_getboxfromid(x, atom_getsym(a)));
    return nullptr;
}

// ---- the box list --------------------------------------------------------------------------------

t_jbox *jpatcher_getnthobject(t_jpatcher *x, long n)
{
    // Valid indices run from 0 to size−1. Anything outside that range gives nullptr.
    if (!x || !x->p_boxes || n < 0 || n >= linklist_getsize(x->p_boxes))
        return nullptr;
    return static_cast<t_jbox *>(linklist_getindex(x->p_boxes, n));
}

t_jbox *jpatcher_getfirstobject(t_jpatcher *x) { return jpatcher_getnthobject(x, 0); }

t_jbox *jpatcher_getlastobject(t_jpatcher *x)
{
    // On an empty list this asks for index −1, which the bounds check in jpatcher_getnthobject
    // rejects.
    return x && x->p_boxes ? jpatcher_getnthobject(x, static_cast<long>(linklist_getsize(x->p_boxes)) - 1) : nullptr;
}

t_object *jpatcher_getfirstline(t_jpatcher *x)
{
    if (!x || !x->p_lines || linklist_getsize(x->p_lines) == 0)
        return nullptr;
    return static_cast<t_object *>(linklist_getindex(x->p_lines, 0));
}

t_noxerr jpatcher_atomrealloc(long count, long *ac, t_atom **av)
{
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    // A count of zero or less frees the array and leaves the pair at nullptr and 0.
    if (count <= 0) {
        if (*av)
            sysmem_freeptr(*av);
        *av = nullptr;
        *ac = 0;
        return NOX_ERR_NONE;
    }
    // An existing array that already has count entries is kept as it is, contents included.
    if (*av && *ac == count)
        return NOX_ERR_NONE;
    // An existing array is resized; otherwise a new one is allocated. Entries beyond the old
    // length are not set here.
    t_atom *n = *av ? static_cast<t_atom *>(sysmem_resizeptr(*av, count * static_cast<long>(sizeof(t_atom))))
                    : static_cast<t_atom *>(sysmem_newptr(count * static_cast<long>(sizeof(t_atom))));
    // On a failed allocation *ac becomes 0, while *av is left as it was.
    if (!n) {
        *ac = 0;
        return NOX_ERR_GENERIC;
    }
    *av = n;
    *ac = count;
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_getboxes(t_jpatcher *x, long *count, t_atom **atoms)
{
    if (!x || !count || !atoms)
        return NOX_ERR_GENERIC;
    long n = jpatcher_getcount(x);
    // When jpatcher_getcount gives zero, *count is set to 0 and *atoms is not touched.
    if (n == 0) {
        *count = 0;
        return NOX_ERR_NONE;
    }
    if (jpatcher_atomrealloc(n, count, atoms) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    // One walk of the list (asking it for each index in turn walked it again for every box).
    std::vector<void *> boxes(static_cast<size_t>(n));
    // n is replaced by the number linklist_makearray actually copied. That number becomes *count,
    // even if the array has more slots.
    n = static_cast<long>(linklist_makearray(x->p_boxes, boxes.data(), n));
    for (long i = 0; i < n; i++)
        atom_setobj(*atoms + i, boxes[static_cast<size_t>(i)]);
    *count = n;
    return NOX_ERR_NONE;
}

long jpatcher_findbox(void *box, void *object)
{
    // Match function that compares the box's inner object, from jbox_getobject, with the object
    // passed in, not the box itself.
    return box && jbox_getobject(static_cast<t_jbox *>(box)) == static_cast<t_object *>(object);
}

long jpatcher_findnamedpatcher(void *patcher, void *name)
{
    // Only objects that jpatcher_is_patcher accepts can match, and then only when their p_name is
    // the same symbol.
    return jpatcher_is_patcher(patcher) && static_cast<t_jpatcher *>(patcher)->p_name == static_cast<t_symbol *>(name);
}

long jpatcher_findnamedextern(void *object, void *classname)
{
    return object && object_classname(object) == static_cast<t_symbol *>(classname);
}

// ---- the scripting-name table ---------------------------------------------------------------------

t_jbox *jpatcher_getnamedbox(t_jpatcher *x, t_symbol *name)
{
    // Only the scripting-name table is consulted. Boxes carrying a name that is not yet in the
    // table are not found here.
    t_object *o = nullptr;
    if (!x || !x->p_nametable || !name || name == _sym_nothing ||
        hashtab_lookup(x->p_nametable, name, &o) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_jbox *>(o);
}

void jpatcher_getboxnames(t_jpatcher *x, long *count, t_symbol ***names)
{
    if (!count || !names)
        return;
    *count = 0;
    *names = nullptr;
    if (!x || !x->p_nametable)
        return;
    t_atom_long n = 0;
    hashtab_getkeys(x->p_nametable, &n, names);
    *count = static_cast<long>(n);
}

namespace {
// A name counts as taken when the table has it or any box's b_name equals it.
bool name_taken(t_jpatcher *x, t_symbol *s)
{
    // A name is taken when the table has it or a box carries it (names are entered in the
    // table after the deferred notification, so the boxes are asked too).
    if (jpatcher_getnamedbox(x, s))
        return true;
    long n = jpatcher_getcount(x);
    for (long i = 0; i < n; i++)
        if (static_cast<t_jbox *>(linklist_getindex(x->p_boxes, i))->b_name == s)
            return true;
    return false;
}
} // namespace

t_symbol *jpatcher_uniqueboxname(t_jpatcher *x, t_symbol *name)
{
    if (!x || !name)
        return name;
    if (!name_taken(x, name))
        return name;
    // The suffix is added to the whole name. If "osc" and "osc[1]" are taken, "osc" gives
    // "osc[2]", while "osc[1]" as input gives "osc[1][1]" if that is free.
    for (long i = 1;; i++) {
        std::string s = std::string(name->name) + "[" + std::to_string(i) + "]";
        t_symbol *candidate = gensym(s.c_str());
        if (!name_taken(x, candidate))
            return candidate;
    }
}

t_jbox *nox_model_box_with_name(t_jpatcher *x, t_symbol *name)
{
    // The table is asked first. After that, the first box in list order whose b_name matches is
    // returned.
    if (t_jbox *b = jpatcher_getnamedbox(x, name))
        return b;
    long n = jpatcher_getcount(x);
    for (long i = 0; i < n; i++) {
        auto *b = static_cast<t_jbox *>(linklist_getindex(x->p_boxes, i));
        if (b->b_name == name)
            return b;
    }
    return nullptr;
}

void jpatcher_forceboxname(t_jpatcher *x, t_jbox *b, t_symbol *name)
{
    if (!x || !b || !name)
        return;
    t_jbox *other = nox_model_box_with_name(x, name);
    // Another box holding the name has it cleared before b takes it, so this call does not leave
    // the name on two boxes.
    if (other && other != b)
        jbox_setname(other, _sym_nothing);
    jbox_setname(b, name);
}

void jpatcher_deleteboxname(void *, t_jbox *b)
{
    // Clearing a name means setting it to _sym_nothing through jbox_setname. The first parameter
    // is not used.
    if (b)
        jbox_setname(b, _sym_nothing);
}

void jpatcher_objectname(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    // Only a first atom that is a symbol is used; other atoms are ignored.
    if (!x || argc < 1 || !argv || atom_gettype(argv) != atomtype_sym)
        return;
    // The box to name is read from the thing of the symbol g_nox_newest_box. When that is null,
    // nothing happens.
    auto *b = reinterpret_cast<t_jbox *>(gensym("g_nox_newest_box")->thing);
    if (b)
        jbox_setname(b, atom_getsym(argv));
}

namespace nox_model::msg {
void *m_getnamedbox(t_jpatcher *x, t_symbol *name) { return jpatcher_getnamedbox(x, name); }
// Message wrappers: functions that return nothing answer nullptr, while m_getnamedbox answers with
// the found box.
void *m_getboxnames(t_jpatcher *x, long *count, t_symbol ***names)
{
    jpatcher_getboxnames(x, count, names);
    return nullptr;
}
void *m_objectname(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    jpatcher_objectname(x, s, argc, argv);
    return nullptr;
}
} // namespace nox_model::msg

