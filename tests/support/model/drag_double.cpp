// The drag double: drag items, drags and the drag services installed through the model's table.
#include "tests/support/model/drag_double.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "tests/support/model/patcher_test_classes.h"

// Every method pointer given to the kernel in this file goes through this wrapper.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// Short form of gensym, used for every symbol in this file.
t_symbol *S(const char *s) { return gensym(s); }

// ---- items ----

struct DragItem {
    // The header comes first, so an item converts to t_object* and back through item_of.
    t_object ob;
    t_symbol *name;
    t_symbol *dragrole;               // the first of its roles
    std::vector<t_symbol *> *roles;   // all of them
    // Set only by nox_test_attritem_new, and answered by "getmsgname".
    t_symbol *msgname;
    // The vectors are held by pointer, created with new in item_new or nox_test_attritem_new, and
    // deleted in item_free.
    std::vector<t_atom> *format;
    std::vector<t_atom> *value;
    // Answered by "sendboxattr" as a pointer-sized integer.
    long sendbox;
    // While this is zero, the "color" attribute reads as zero atoms.
    long hascolor;
    double color[4];
};

// Both classes are made together by item_initclass. Null means they are not made yet.
t_noxclass *s_item_class = nullptr;
t_noxclass *s_attritem_class = nullptr;

void *item_new()
{
    // A plain item with empty vectors. If allocation fails, null is returned and nothing else is
    // made.
    auto *x = static_cast<DragItem *>(object_alloc(s_item_class));
    if (x) {
        x->format = new std::vector<t_atom>;
        x->value = new std::vector<t_atom>;
        x->roles = new std::vector<t_symbol *>;
    }
    return x;
}
void item_free(DragItem *x)
{
    delete x->format;
    delete x->value;
    delete x->roles;
}
void *item_getname(DragItem *x) { return x->name; }
void *item_getmsgname(DragItem *x) { return x->msgname; }
void *item_sendboxattr(DragItem *x) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->sendbox)); }

// Sets count to the number of atoms. For an empty vector atoms is null. Otherwise atoms points at
// a sysmem_newptr block that nothing here frees, so the caller takes it.
void answer_atoms(const std::vector<t_atom> &v, long *count, t_atom **atoms)
{
    *count = static_cast<long>(v.size());
    *atoms = nullptr;
    if (v.empty())
        return;
    *atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(v.size() * sizeof(t_atom))));
    for (size_t i = 0; i < v.size(); i++)
        (*atoms)[i] = v[i];
}
void *item_getformat(DragItem *x, long *count, t_atom **atoms) { answer_atoms(*x->format, count, atoms); return nullptr; }
void *item_getcurrentvalue(DragItem *x, long *count, t_atom **atoms) { answer_atoms(*x->value, count, atoms); return nullptr; }

// The getter for the "color" attribute. Without a color it answers zero atoms with no error. With
// one, it gets room for four atoms from atom_alloc_array and fills them with r, g, b, a as floats.
t_noxerr item_getcolor(DragItem *x, void *, long *ac, t_atom **av)
{
    if (!x->hascolor) {
        *ac = 0;
        return NOX_ERR_NONE;
    }
    char alloc = 0;
    if (atom_alloc_array(4, ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    for (int i = 0; i < 4; i++)
        atom_setfloat(*av + i, x->color[i]);
    *ac = 4;
    return NOX_ERR_NONE;
}

// Both classes share the layout and the "getname", "dragrole" and "color" members. The attribute
// variant also answers the four attribute queries. Both are registered in the "nobox" namespace.
t_noxclass *item_class(const char *name, bool attribute)
{
    t_noxclass *c = class_new(name, M(item_new), M(item_free), sizeof(DragItem), nullptr, 0);
    class_addmethod(c, M(item_getname), "getname", atomtype_private, 0);
    class_addattr(c, attr_offset_new("dragrole", S("symbol"), 0, nullptr, nullptr, offsetof(DragItem, dragrole)));
    class_addattr(c, attribute_new("color", S("float64"), 0, M(item_getcolor), nullptr));
    if (attribute) {
        class_addmethod(c, M(item_getmsgname), "getmsgname", atomtype_private, 0);
        class_addmethod(c, M(item_getformat), "getformat", atomtype_private, 0);
        class_addmethod(c, M(item_getcurrentvalue), "getcurrentvalue", atomtype_private, 0);
        class_addmethod(c, M(item_sendboxattr), "sendboxattr", atomtype_private, 0);
    }
    class_register(_sym_nobox, c);
    return c;
}

void item_initclass()
{
    // s_item_class serves as the guard for both classes, since they are always made together.
    if (s_item_class)
        return;
    s_item_class = item_class("nox_testdragitem", false);
    s_attritem_class = item_class("nox_testattritem", true);
}

DragItem *item_of(t_object *o) { return reinterpret_cast<DragItem *>(o); }

// Turns text into atoms with atom_setparse. Null text or a failed parse gives an empty vector. The
// parse buffer is freed once its atoms are copied.
std::vector<t_atom> parse(const char *text)
{
    long ac = 0;
    t_atom *av = nullptr;
    std::vector<t_atom> v;
    if (text && atom_setparse(&ac, &av, text) == NOX_ERR_NONE && av)
        v.assign(av, av + ac);
    if (av)
        sysmem_freeptr(av);
    return v;
}

// Gives an empty string when there are no atoms or atom_gettext fails. Otherwise it copies the
// text and frees the kernel's buffer.
std::string atoms_text(long ac, const t_atom *av, long flags)
{
    char *text = nullptr;
    long size = 0;
    if (ac <= 0 || !av || atom_gettext(ac, av, &size, &text, flags) != NOX_ERR_NONE || !text)
        return "";
    std::string s = text;
    sysmem_freeptr(text);
    return s;
}

// ---- the services ----

// A drag during an inquiry: the roles asked about, each completed by the next action added.
struct Inquiry {
    // Each record is pushed by svc_matchdragrole with a null message. The next svc_add fills the
    // message in.
    std::vector<t_jdrag_inquiry> records;
    size_t done = 0; // records already given a message
};
// Points at svc_inquire's local Inquiry only during the call to acceptsdrag_unlocked.
Inquiry *s_inquiry = nullptr;
t_object *s_inquiry_drag = reinterpret_cast<t_object *>(&s_inquiry); // a token no real drag equals

// The drag object handed to the model is the TestDrag's own address, as nox_test_drag_object
// returns it.
TestDrag *drag_of(t_object *drag) { return reinterpret_cast<TestDrag *>(drag); }

t_object *item_object(t_object *drag, long item)
{
    // The inquiry token has no items.
    if (drag == s_inquiry_drag)
        return nullptr;
    TestDrag *d = drag_of(drag);
    // A null drag or an index outside 0 to size-1 gives null.
    return d && item >= 0 && item < static_cast<long>(d->items.size()) ? d->items[static_cast<size_t>(item)] : nullptr;
}

void svc_add(t_object *drag, t_object *receiver, t_symbol *message, const char *text, void *data)
{
    // During an inquiry the message goes to every record still without one. For example, two role
    // matches and then an add give both records that message. A later match and add then fill only
    // the third record.
    if (drag == s_inquiry_drag) {
        for (; s_inquiry->done < s_inquiry->records.size(); s_inquiry->done++)
            s_inquiry->records[s_inquiry->done].message = message;
        return;
    }
    // A null message or text is stored as an empty string.
    drag_of(drag)->actions.push_back({receiver, message ? message->name : "", text ? text : "", data});
}

// During an inquiry the role is recorded and the answer is 1, so the object goes on to add its
// action. Otherwise it counts the items that carry the role, each item at most once. With any set,
// one match is enough; without it, every item must match. For example, with 3 items of which 2
// match, any=1 gives 1 and any=0 gives 0. An empty drag gives 0 either way.
long svc_matchdragrole(t_object *drag, t_symbol *role, long any)
{
    if (drag == s_inquiry_drag) {
        s_inquiry->records.push_back({role, nullptr});
        return 1;
    }
    TestDrag *d = drag_of(drag);
    long n = 0;
    for (t_object *o : d->items)
        for (t_symbol *r : *item_of(o)->roles)
            if (r == role) {
                n++;
                break;
            }
    return any ? n > 0 : (n > 0 && n == static_cast<long>(d->items.size()));
}

// A shared buffer: the pointer svc_getitemstring returns stays valid only until its next call.
std::string s_itemstring;

// A missing item or name gives "". With quote set, the name passes through atom_gettext as a
// one-symbol atom; otherwise it is returned raw.
const char *svc_getitemstring(t_object *drag, long item, long quote)
{
    s_itemstring.clear();
    t_object *o = item_object(drag, item);
    t_symbol *name = o ? static_cast<t_symbol *>(object_method(o, S("getname"))) : nullptr;
    if (name) {
        t_atom a;
        atom_setsym(&a, name);
        s_itemstring = quote ? atoms_text(1, &a, 0) : name->name;
    }
    return s_itemstring.c_str();
}

// The unquoted name is reduced by jpatcher_drag_reducename into a 2048-byte buffer and then
// interned. A missing item gives null.
t_symbol *svc_getitemsymbol(t_object *drag, long item)
{
    if (!item_object(drag, item))
        return nullptr;
    char out[2048];
    jpatcher_drag_reducename(svc_getitemstring(drag, item, 0), out);
    return S(out);
}

t_object *svc_getobject(t_object *drag, long item) { return item_object(drag, item); }

// The item index is ignored: every item reports the drop point that svc_process_drop stored.
void svc_getlocation(t_object *drag, long, double *x, double *y)
{
    *x = drag_of(drag)->dropx;
    *y = drag_of(drag)->dropy;
}

// The box is used only by the next svc_createobject, which clears it.
void svc_setboxlocation(t_object *drag, t_object *box) { drag_of(drag)->originbox = box; }

// One symbol atom per item name, in item order, handed back through answer_atoms.
void svc_attribute_getnames(t_object *drag, long *count, t_atom **atoms)
{
    TestDrag *d = drag_of(drag);
    std::vector<t_atom> v;
    for (t_object *o : d->items) {
        t_atom a;
        atom_setsym(&a, item_of(o)->name);
        v.push_back(a);
    }
    answer_atoms(v, count, atoms);
}

t_object *svc_createobject(t_object *drag, t_object *view, t_dictionary *box, long)
{
    TestDrag *d = drag_of(drag);
    // The JSON is recorded first, so made gains an entry even when no box can be made.
    d->made.push_back(nox_test_json(box));
    t_object *made = nullptr;
    auto *p = reinterpret_cast<t_jpatcher *>(view ? patcherview_get_patcher(view) : nullptr);
    auto *c = p ? reinterpret_cast<t_jpatchercontroller *>(p->p_controller) : nullptr;
    // Without a view, patcher or controller, the box dictionary is freed and a null box is
    // recorded.
    if (!c) {
        object_free(box);
        d->boxes.push_back(nullptr);
        return nullptr;
    }
    double x = d->dropx, y = d->dropy;
    long flags = JPC_NEW_BRINGTOFRONT;
    t_rect r;
    // When an origin box has a rect in this view, the new box goes 40 above its top-left and
    // avoids overlap. For example, a rect at (100, 200) gives (100, 160). The origin is cleared,
    // so only one box is placed this way.
    if (d->originbox && jbox_get_rect_for_view(d->originbox, view, &r) == NOX_ERR_NONE) {
        x = r.x;
        y = r.y - 40.;
        flags |= JPC_NEW_AVOID;
        d->originbox = nullptr;
    }
    flags |= JPC_NEW_SELECT;
    t_atom pos[2];
    atom_setfloat(pos, x);
    atom_setfloat(pos + 1, y);
    dictionary_appendatoms(box, S("patching_position"), 2, pos);
    d->boxmakerflags = flags;
    // The controller is pointed at the view only while the box is made, then reset to null.
    jpatchercontroller_setpatcherview(c, view);
    made = jpatchercontroller_createobject(c, box, flags);
    jpatchercontroller_setpatcherview(c, nullptr);
    d->boxes.push_back(made);
    return made;
}

t_object *svc_createnewobj(t_object *drag, t_object *view, t_symbol *classname, const char *argtext)
{
    t_dictionary *d = dictionary_sprintf("@noxclass newobj");
    // For example, "metro" with "500" gives "metro 500". A null argtext still leaves the trailing
    // space.
    std::string text = std::string(classname ? classname->name : "") + " " + (argtext ? argtext : "");
    dictionary_appendstring(d, S("text"), text.c_str());
    return svc_createobject(drag, view, d, 0);
}

t_object *svc_createmessage(t_object *drag, t_object *view, t_symbol *message, long count, t_atom *atoms)
{
    t_dictionary *d = dictionary_sprintf("@noxclass message");
    std::string text = message ? message->name : "";
    // For example, "set" with atoms 1 2 gives "set 1 2". With no atoms the text is the message
    // alone.
    if (count > 0)
        text += " " + atoms_text(count, atoms, 0);
    dictionary_appendstring(d, S("text"), text.c_str());
    return svc_createobject(drag, view, d, 0);
}

void svc_process_drop(t_object *drag, t_object *receiver, t_object *view, t_symbol *, double x, double y)
{
    TestDrag *d = drag_of(drag);
    // Rounds to the nearest integer. For example, 3.5 gives 4 and 3.49 gives 3.
    d->dropx = std::floor(x + 0.5 + 1.5e-8);
    d->dropy = std::floor(y + 0.5 + 1.5e-8);
    long n = static_cast<long>(d->actions.size());
    // No actions means nothing is done. One action is taken at once. With two actions the option
    // key picks the second. With three or more, the menu texts are recorded and menuchoice,
    // counted from 1, picks one; 0 gives -1 and nothing is sent.
    long chosen = n > 0 ? 0 : -1;
    if (n >= 2 && d->optionkey)
        chosen = 1;
    if (n >= 3) {
        d->menushown++;
        d->menuitems.clear();
        for (const DragAction &a : d->actions)
            d->menuitems.push_back(a.text);
        chosen = d->menuchoice - 1;
    }
    if (chosen < 0 || chosen >= n)
        return;
    // The action is copied, so the loop holds no reference into actions while the receivers run.
    DragAction a = d->actions[static_cast<size_t>(chosen)];
    // The chosen message is sent once per item, with the item's index passed as a pointer.
    for (size_t i = 0; i < d->items.size(); i++)
        object_method(a.receiver, S(a.message.c_str()), drag, reinterpret_cast<void *>(static_cast<t_ptr_int>(i)), view,
                      a.data);
}

void svc_inquire(t_object *object, t_linklist **list)
{
    if (!object || !list)
        return;
    // An object answering "getfilesquery" fills the list itself, and its drag handler is not run.
    if (zgetfn(object, S("getfilesquery"))) {
        object_method(object, S("getfilesquery"), list);
        return;
    }
    method m = zgetfn(object, S("acceptsdrag_unlocked"));
    if (!m)
        return;
    Inquiry q;
    s_inquiry = &q;
    // The handler runs against the token instead of a real drag. Its role matches and adds are
    // collected into q rather than recorded on any TestDrag.
    m(object, s_inquiry_drag, nullptr);
    s_inquiry = nullptr;
    // If no roles were asked about, *list is left untouched.
    if (q.records.empty())
        return;
    t_linklist *l = linklist_new();
    linklist_flags(l, LINKLIST_FLAG_MEMORY);
    // Each record is copied into its own sysmem block before it goes into the list.
    for (const t_jdrag_inquiry &r : q.records) {
        auto *rec = static_cast<t_jdrag_inquiry *>(sysmem_newptr(sizeof(t_jdrag_inquiry)));
        *rec = r;
        linklist_append(l, rec);
    }
    *list = l;
}

void svc_freeinquirylist(t_linklist *list)
{
    // A null list is ignored.
    if (list)
        object_free(list);
}

void set_roles(DragItem *x, const char *roles)
{
    // Words that don't parse as symbols are skipped. For example, "patcher 3 module" gives the
    // roles patcher and module. Roles are appended to any already held.
    for (const t_atom &a : parse(roles))
        if (atom_gettype(&a) == atomtype_sym)
            x->roles->push_back(atom_getsym(&a));
    x->dragrole = x->roles->empty() ? nullptr : x->roles->front();
}

} // namespace

void nox_test_drag_install()
{
    item_initclass();
    // Zero-initialised, so any service not set below stays null.
    t_jpatcher_dragservices s = {};
    s.add = svc_add;
    s.matchdragrole = svc_matchdragrole;
    s.getitemstring = svc_getitemstring;
    s.getitemsymbol = svc_getitemsymbol;
    s.getobject = svc_getobject;
    s.getlocation = svc_getlocation;
    s.setboxlocation = svc_setboxlocation;
    s.attribute_getnames = svc_attribute_getnames;
    s.createobject = svc_createobject;
    s.createnewobj = svc_createnewobj;
    s.createmessage = svc_createmessage;
    s.process_drop = svc_process_drop;
    s.inquire = svc_inquire;
    s.freeinquirylist = svc_freeinquirylist;
    // From here on, the model's drag calls reach these services until nox_test_drag_uninstall.
    jpatcher_setdragservices(&s);
}

void nox_test_drag_uninstall() { jpatcher_setdragservices(nullptr); }

t_object *nox_test_dragitem_new(const char *name, const char *role)
{
    item_initclass();
    // The name is interned and the role text is parsed into roles.
    auto *x = static_cast<DragItem *>(item_new());
    x->name = S(name);
    set_roles(x, role);
    return &x->ob;
}

t_object *nox_test_attritem_new(const char *name, const char *role, const char *msgname, const char *format,
                                const char *value, long sendbox)
{
    item_initclass();
    // The vectors are created here from parsed text instead of by item_new, so format and value
    // start filled.
    auto *x = static_cast<DragItem *>(object_alloc(s_attritem_class));
    x->format = new std::vector<t_atom>(parse(format));
    x->value = new std::vector<t_atom>(parse(value));
    x->roles = new std::vector<t_symbol *>;
    x->name = S(name);
    set_roles(x, role);
    x->msgname = S(msgname);
    x->sendbox = sendbox;
    return &x->ob;
}

void nox_test_dragitem_setcolor(t_object *item, double r, double g, double b, double a)
{
    DragItem *x = item_of(item);
    // From now on, "color" answers these four floats.
    x->hascolor = 1;
    x->color[0] = r;
    x->color[1] = g;
    x->color[2] = b;
    x->color[3] = a;
}

TestDrag *nox_test_drag_new(std::vector<t_object *> items)
{
    // The drag takes ownership of the items; nox_test_drag_free frees them.
    auto *d = new TestDrag;
    d->items = std::move(items);
    return d;
}

t_object *nox_test_drag_object(TestDrag *d) { return reinterpret_cast<t_object *>(d); }

void nox_test_drag_free(TestDrag *d)
{
    // A null drag is ignored. Otherwise each item is freed with object_free before the drag itself
    // is deleted.
    if (!d)
        return;
    for (t_object *o : d->items)
        object_free(o);
    delete d;
}
