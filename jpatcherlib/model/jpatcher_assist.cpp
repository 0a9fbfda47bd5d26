// Assistance texts of a box's inlets and outlets (the hint shown when the mouse rests on one):
// from the held object's own "assist" and "inletinfo" methods, else built from the box's
// description, scripting name, the inlet's or outlet's declared type and, for the first inlet,
// the messages the object's class understands.
//
// Every text is built in buffers of ASSIST_STRING_MAXSIZE bytes and cut to fit: an object's
// "assist" writes into a scratch buffer of that size, never past the prefix in the caller's.
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_messages.h"

namespace {

t_symbol *sym(const char *s) { return gensym(s); }

// Copies s into out (ASSIST_STRING_MAXSIZE bytes), cut to fit.
void put(char *out, const std::string &s) { strncpy_zero(out, s.c_str(), ASSIST_STRING_MAXSIZE); }

// The box's "description" attribute; false when the box has none.
bool description(t_jbox *b, std::string &out)
{
    out.clear();
    if (!object_attr_get(&b->b_ob, sym("description")))
        return false;
    long ac = 0;
    t_atom *av = nullptr;
    bool ok = object_attr_getvalueof(&b->b_ob, sym("description"), &ac, &av) == NOX_ERR_NONE && ac > 0 &&
              atom_gettype(av) == atomtype_sym;
    if (ok && atom_getsym(av))
        out = atom_getsym(av)->name;
    if (av)
        sysmem_freeptr(av);
    return ok;
}

std::string varname(t_jbox *b)
{
    t_symbol *n = jbox_get_varname(b);
    return n && n->name ? n->name : "";
}

// Numbered inlet methods ("in1", "ft2" ...) are left out of the list.
bool numbered_inlet_method(const char *name)
{
    return ((name[0] == 'i' && name[1] == 'n') || (name[0] == 'f' && name[1] == 't')) && name[2] >= '0' &&
           name[2] <= '9';
}

// The messages the object's class understands, in its method order, at most four and "...".
std::string method_list(t_object *o)
{
    std::string list;
    t_noxclass *c = object_class(o);
    if (!c || !c->messlist)
        return list;
    int names = 0;
    // Entry 0 of the table is the class record; the methods run from entry 1 to a null selector.
    for (t_messlist *m = c->messlist + 1; m->m_sym; m++) {
        if (static_cast<unsigned char>(m->m_type[0]) == atomtype_private)
            continue;
        const char *name = m->m_sym->name;
        if (!std::strcmp(name, "preset") || numbered_inlet_method(name))
            continue;
        if (names)
            list += ",";
        list += name;
        if (++names == 4) {
            list += "...";
            break;
        }
    }
    return list;
}

t_symbol *declared_type(void *io, bool outlet)
{
    if (!io)
        return nullptr;
    if (outlet)
        return outlet_isoutlet(io) ? static_cast<t_outlet *>(io)->o_type : nullptr;
    return inlet_isinlet(io) ? static_cast<t_inlet *>(io)->i_accepted : nullptr;
}

std::string type_part(t_symbol *type) { return type && *type->name ? "(" + std::string(type->name) + ")" : ""; }

} // namespace

void assist_getstring(t_jbox *box, long kind, long index, char *text, char *info)
{
    if (!box || !text || !info)
        return;
    t_object *o = box->b_firstin;
    if (!o)
        return;
    std::string desc;
    bool hasdesc = description(box, desc);
    std::string name = varname(box);

    if (method assist = zgetfn(o, sym("assist"))) {
        std::string prefix;
        if (!desc.empty())
            prefix = name.empty() ? desc + ": " : desc + " (" + name + "): ";
        char scratch[ASSIST_STRING_MAXSIZE];
        scratch[0] = 0;
        assist(o, box, kind, index, scratch);
        scratch[ASSIST_STRING_MAXSIZE - 1] = 0;
        put(text, prefix + scratch);
        if (kind == 1) {
            info[0] = 0;
            if (method inletinfo = zgetfn(o, sym("inletinfo"))) {
                char infoscratch[ASSIST_STRING_MAXSIZE] = {};
                inletinfo(o, box, index, infoscratch);
                infoscratch[ASSIST_STRING_MAXSIZE - 1] = 0;
                std::memcpy(info, infoscratch, ASSIST_STRING_MAXSIZE);
            }
        }
        return;
    }

    std::string out;
    std::string namepart = name.empty() ? "" : "(" + name + ") ";
    if (kind == 1 && index == 0) {
        t_symbol *cls = object_classname(o);
        std::string list;
        if (cls != sym("jpatcher") && cls != sym("patcher"))
            list = method_list(o);
        out = desc + " " + namepart + "inlet 1";
        if (!list.empty())
            out += " (" + list + ")";
    } else if (kind == 1) {
        out = desc + " " + namepart + "inlet " + std::to_string(index + 1) + " " +
              type_part(declared_type(jbox_getinlet(box, index), false));
    } else if (kind == 2 && hasdesc) {
        out = desc + " " + namepart + "outlet " + std::to_string(index + 1) + " " +
              type_part(declared_type(jbox_getoutlet(box, index), true));
    }
    put(text, out);
    info[0] = 0;
}

// The patcher's own "assist", asked by the box that holds it ("p" and its kin) about one of its
// inlets or outlets: the comment of the inlet or outlet box inside that made it, as the comment was
// typed (no quotes). Nothing when that box has no comment, or no box made the port.
void *nox_model::msg::m_assist(t_jpatcher *, t_jbox *box, long kind, long index, char *text)
{
    if (!text || (kind != 1 && kind != 2))
        return nullptr;
    t_jbox *maker = jinletoutlet_maker(box, kind, index);
    if (!maker)
        return nullptr;
    long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(&maker->b_ob, sym("comment"), &ac, &av) == NOX_ERR_NONE && ac > 0 &&
        atom_gettype(av) == atomtype_sym && atom_getsym(av) && *atom_getsym(av)->name)
        put(text, atom_getsym(av)->name);
    if (av)
        sysmem_freeptr(av);
    return nullptr;
}
