// The helpers the controller's edit families share, and the binding of their messages.
#include "jpatcherlib/model/jpatchercontroller_editutil.h"

#include <algorithm>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller_internal.h"
#include "jpatcherlib/model/jundo.h"

// Going through void (*)(void) lets a handler of any signature be turned into the class's method
// type without a direct cast between two unrelated function pointer types.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f))

namespace nox_model::controller {

t_symbol *S(const char *s) { return gensym(s); }

t_atom atom_sym(t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s);
    return a;
}
t_atom atom_long(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom atom_float(double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
t_atom atom_obj(void *o)
{
    t_atom a;
    atom_setobj(&a, o);
    return a;
}

// Only object and symbol atoms are tried. The object found must also be in this patcher's box
// list, so a box of another patcher, or any atom when the patcher has no box list, gives null.
t_jbox *box_of(t_jpatchercontroller *x, t_atom *a)
{
    if (!x || !a || !x->c_patcher || !x->c_patcher->p_boxes)
        return nullptr;
    if (atom_gettype(a) != atomtype_obj && atom_gettype(a) != atomtype_sym)
        return nullptr;
    t_object *o = jpatchercontroller_boxfromatom(x, a);
    if (!o || linklist_objptr2index(x->c_patcher->p_boxes, o) < 0)
        return nullptr;
    return reinterpret_cast<t_jbox *>(o);
}

// Only object atoms are accepted. The object goes through jpatchercontroller_objectformoniker, so
// a moniker dictionary and the cord itself both resolve. The result must then be in this patcher's
// cord list.
t_jpatchline *line_of(t_jpatchercontroller *x, t_atom *a)
{
    if (!x || !a || atom_gettype(a) != atomtype_obj || !x->c_patcher || !x->c_patcher->p_lines)
        return nullptr;
    t_object *o = jpatchercontroller_objectformoniker(x, static_cast<t_object *>(atom_getobj(a)));
    if (!o || linklist_objptr2index(x->c_patcher->p_lines, o) < 0)
        return nullptr;
    return reinterpret_cast<t_jpatchline *>(o);
}

// Duplicates are found with a linear search, so the work grows with the square of the count. For
// example, the atoms [A, B, A, unknown] give [A, B]. A null argv gives an empty vector.
std::vector<t_jbox *> boxes_of(t_jpatchercontroller *x, long argc, t_atom *argv)
{
    std::vector<t_jbox *> v;
    for (long i = 0; i < argc && argv; i++)
        if (t_jbox *b = box_of(x, argv + i); b && std::find(v.begin(), v.end(), b) == v.end())
            v.push_back(b);
    return v;
}

Atoms atoms_of(const std::vector<t_jbox *> &boxes)
{
    Atoms v;
    for (t_jbox *b : boxes)
        v.push_back(atom_obj(b));
    return v;
}

bool moniker_atom(t_jpatchercontroller *x, t_object *o, t_atom *out)
{
    t_dictionary *d = jpatchercontroller_monikerforobject(x, o);
    if (!d)
        return false;
    atom_setobj(out, d);
    return true;
}

// Every path either pushes the command or frees the atoms' objects, so the caller gives up those
// objects whatever the result and must not free them. When the push fails, the command is freed
// and the push's error is returned.
t_noxerr record_into(t_jundo_commandgroup *g, const char *name, t_symbol *message, long argc, t_atom *argv)
{
    t_jundo_command *c = jundo_command_new(name, message, argc, argv);
    if (!c || !g) {
        if (c)
            object_free(c); // frees the objects of the atoms too
        else
            for (long i = 0; i < argc && argv; i++)
                if (atom_gettype(argv + i) == atomtype_obj && atom_getobj(argv + i))
                    object_free(atom_getobj(argv + i));
        return NOX_ERR_GENERIC;
    }
    t_noxerr err = jundo_commandgroup_push(g, &c->c_ob);
    if (err != NOX_ERR_NONE)
        object_free(c);
    return err;
}

// The vector is taken by value. An empty one reaches the handler as argc 0 with a null argv, so
// handlers must not dereference argv before checking argc.
t_noxerr run(t_jpatchercontroller *x, t_edit_handler fn, t_symbol *s, Atoms atoms)
{
    return fn(x, s, static_cast<long>(atoms.size()), atoms.empty() ? nullptr : atoms.data());
}

// False when there is no controller or it has no undo manager.
bool replaying(t_jpatchercontroller *x)
{
    return x && x->c_undo && (jundo_insideundo(x->c_undo) || jundo_insideredo(x->c_undo));
}

// The rectangle starts all zero, so that is the result if the call writes nothing into it.
t_rect rect_of(t_jbox *b, t_symbol *kind)
{
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_sym(b, kind, &r);
    return r;
}

// The comparisons are strict, so rectangles that only share an edge do not meet. For example, a at
// x 0 with width 10 and b at x 10 give 10 < 0 + 10, which is false, so they do not meet.
bool rects_meet(const t_rect &a, const t_rect &b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

t_noxerr begin_localized(t_jpatchercontroller *x, const char *key)
{
    return jpatchercontroller_begintransaction_localized(x, S(key));
}

t_noxerr begin_command(t_jpatchercontroller *x, const char *command)
{
    return jpatchercontroller_begintransaction_command(x, S(command));
}

void register_edit_messages(t_noxclass *c)
{
    // Every message is bound with the gimme signature, so each handler gets its selector and the
    // raw atom list.
    const char G = atomtype_gimme;
    struct Row {
        const char *name;
        t_edit_handler fn;
    };
    // Several messages share one handler, such as "hide" and "show" both going to m_flag. Such a
    // handler can tell them apart only by the selector it receives as s.
    static const Row rows[] = {
        {"moveboxes", m_moveboxes},
        {"sizeboxes", m_sizeboxes},
        {"setboxrect", m_setboxrect},
        {"alignboxes", m_alignboxes},
        {"alignboxes_specific", m_alignboxes_specific},
        {"distribute", m_distribute},
        {"fixwidth", m_fixwidth},
        {"newobjects", m_newobjects},
        {"removeobjects", m_removeobjects},
        {"replace", m_replace},
        {"entertext", m_entertext},
        {"newlines", m_newlines},
        {"removelines", m_removelines},
        {"completeconnection", m_completeconnection},
        {"alignlines", m_alignlines},
        {"route", m_route},
        {"hide", m_flag},
        {"show", m_flag},
        {"ignoreclick", m_flag},
        {"respondtoclick", m_flag},
        {"addtopresentation", m_flag},
        {"removefrompresentation", m_flag},
        {"setattr", m_setattr},
        {"setpatcherattr", m_setpatcherattr},
        {"setzorder", m_setzorder},
        {"bringtofront", m_order},
        {"sendtoback", m_order},
        {"bringforward", m_order},
        {"sendbackward", m_order},
        {"includebg", m_background},
        {"excludebg", m_background},
        {"copy", m_copy},
        {"copycompressed", m_copy},
        {"cut", m_cut},
        {"paste", m_paste},
        {"pastereplace", m_pastereplace},
        {"duplicate", m_duplicate},
        {"disableoffset", m_disableoffset},
    };
    // Each message is bound with one gimme argument type, and the list of types ends with 0.
    for (const Row &r : rows)
        class_addmethod(c, M(r.fn), r.name, G, 0);
}

} // namespace nox_model::controller
