// Data view columns: the class, the process-wide id counter, the setters (each telling the data
// view's components when a shown value changes), the getters and the typed messages clients send.
#include "jpatcherlib/components/jcolumn.h"

#include <atomic>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/jdataview.h"

namespace {

// Null until jcolumn_initclass succeeds; jcolumn_new retries the registration while it is still
// null.
t_noxclass *s_jcolumn_class = nullptr;
// Ids are never reused, also across data views.
std::atomic<int32_t> s_nextid{1};

t_symbol *S(const char *s) { return gensym(s); }

// A column not yet in a data view tells nobody, so the setters on a fresh column only store the
// value.
void tell(t_jcolumn *c, const char *notification)
{
    if (c && c->dataview)
        jdataview_notifycomponents(reinterpret_cast<t_jdataview *>(c->dataview), S(notification), c);
}

// Stores a value a component shows and tells the components, only when it changed.
template <typename T, typename V> void set_shown(t_jcolumn *c, T &field, V value, const char *notification)
{
    // The test is on the converted value: jcolumn_setvisible(c, 5) and then jcolumn_setvisible(c,
    // 1) both store hidden 0, so the second call tells nothing.
    if (field == static_cast<T>(value))
        return;
    field = static_cast<T>(value);
    tell(c, notification);
}

// ---- typed messages: one handler, a table by selector ----

// A symbol argument: a symbol atom that is not the empty symbol, else null.
t_symbol *sym_arg(long ac, t_atom *av, long i)
{
    // An index past ac, a missing vector or a non-symbol atom all give null. A symbol setter sent
    // with no argument therefore clears its field; for jcolumn_setlabel that null becomes
    // _sym_nothing.
    if (!av || i >= ac || atom_gettype(av + i) != atomtype_sym)
        return nullptr;
    t_symbol *s = atom_getsym(av + i);
    return s && s->name[0] ? s : nullptr;
}

// One row per selector, with exactly one of the three handlers set; which one is set decides the
// argument type jcolumn_typed reads.
struct TypedSetter {
    const char *selector;
    void (*onlong)(t_jcolumn *, long);
    void (*onsym)(t_jcolumn *, t_symbol *);
    void (*onfloat)(t_jcolumn *, double);
};

// Folds any nonzero number to 1 before it narrows to char.
void setoverridesort_long(t_jcolumn *c, long v) { jcolumn_setoverridesort(c, v ? 1 : 0); }
void setvaluemsg_sym(t_jcolumn *c, t_symbol *s) { jcolumn_setvaluemsg(c, s, nullptr, nullptr); }

// jcolumn_initclass registers every selector here on the one handler jcolumn_typed.
const TypedSetter kTypedSetters[] = {
    {"setlabel", nullptr, jcolumn_setlabel, nullptr},
    {"setwidth", jcolumn_setwidth, nullptr, nullptr},
    {"setminwidth", jcolumn_setminwidth, nullptr, nullptr},
    {"setmaxwidth", jcolumn_setmaxwidth, nullptr, nullptr},
    {"setvisible", jcolumn_setvisible, nullptr, nullptr},
    {"sethideable", jcolumn_sethideable, nullptr, nullptr},
    {"setdraggable", jcolumn_setdraggable, nullptr, nullptr},
    {"setsortable", jcolumn_setsortable, nullptr, nullptr},
    {"setnumeric", jcolumn_setnumeric, nullptr, nullptr},
    {"setinitiallysorted", jcolumn_setinitiallysorted, nullptr, nullptr},
    {"setoverridesort", setoverridesort_long, nullptr, nullptr},
    {"setcustomsort", nullptr, jcolumn_setcustomsort, nullptr},
    {"setcustompaint", nullptr, jcolumn_setcustompaint, nullptr},
    {"setvaluemsg", nullptr, setvaluemsg_sym, nullptr},
    {"setcheckbox", nullptr, jcolumn_setcheckbox, nullptr},
    {"setrowcomponentmsg", nullptr, jcolumn_setrowcomponentmsg, nullptr},
    {"setcellcluemsg", nullptr, jcolumn_setcellcluemsg, nullptr},
    {"setcelltextcolormsg", nullptr, jcolumn_setcelltextcolormsg, nullptr},
    {"setcelltextstylemsg", nullptr, jcolumn_setcelltextstylemsg, nullptr},
    {"setindentspacing", nullptr, nullptr, jcolumn_setindentspacing},
};

// Every table selector arrives here. The selector symbol is matched by its text against the table
// rows in order, and the first match handles the message.
void *jcolumn_typed(t_jcolumn *c, t_symbol *s, long ac, t_atom *av)
{
    if (!c || !s)
        return nullptr;
    // Checked before the table so that all three names reach jcolumn_setvaluemsg; any missing name
    // becomes null.
    if (s == S("setvaluemsg")) { // up to three message names: value, begin change, end change
        jcolumn_setvaluemsg(c, sym_arg(ac, av, 0), sym_arg(ac, av, 1), sym_arg(ac, av, 2));
        return nullptr;
    }
    for (const TypedSetter &t : kTypedSetters) {
        if (strcmp(t.selector, s->name) != 0)
            continue;
        // Symbol handlers run even without an argument, and the setter then gets null.
        if (t.onsym) {
            t.onsym(c, sym_arg(ac, av, 0));
        } else if (ac < 1 || !av || (atom_gettype(av) != atomtype_long && atom_gettype(av) != atomtype_float)) {
            object_error(&c->ob, "%s: needs a number", s->name);
        } else if (t.onlong) {
            t.onlong(c, static_cast<long>(atom_getlong(av)));
        } else if (t.onfloat) {
            t.onfloat(c, atom_getfloat(av));
        }
        return nullptr;
    }
    return nullptr;
}

void *jcolumn_new_method(t_symbol *, long, t_atom *) { return jcolumn_new(); }

} // namespace

void jcolumn_initclass(void)
{
    if (s_jcolumn_class)
        return;
    // The instance maker accepts the gimme arguments and ignores them, and no free method is
    // given.
    t_noxclass *c = class_new("jcolumn", nox_kernel_internal::as_method(jcolumn_new_method), nullptr,
                              sizeof(t_jcolumn), nullptr, atomtype_gimme, 0);
    // On failure the class stays unregistered and s_jcolumn_class stays null, so a later call
    // tries again.
    if (!c)
        return;
    for (const TypedSetter &t : kTypedSetters)
        class_addmethod(c, nox_kernel_internal::as_method(jcolumn_typed), t.selector, atomtype_gimme, 0);
    class_register(_sym_nobox, c);
    s_jcolumn_class = c;
}

t_jcolumn *jcolumn_new(void)
{
    // Registers the class on first use, so a column can be made even if jcolumn_initclass was
    // never called.
    if (!s_jcolumn_class)
        jcolumn_initclass();
    auto *c = s_jcolumn_class ? static_cast<t_jcolumn *>(object_alloc(s_jcolumn_class)) : nullptr;
    if (!c)
        return nullptr;
    c->name = _sym_nothing;
    c->dataview = nullptr;
    // fetch_add returns the value before the increment, so the first column gets id 1, the next 2,
    // and so on.
    c->id = s_nextid.fetch_add(1);
    // Width and minwidth start equal at 50 and maxwidth at 100; fields not written here keep what
    // object_alloc left.
    c->width = 50;
    c->maxwidth = 100;
    c->minwidth = 50;
    c->autosize = 0;
    c->label = _sym_nothing;
    c->sortable = 1;
    c->sortdirection = 1;
    c->draggable = 1;
    return c;
}

// Unlike the setters, this tells the components every time, whether or not anything changed.
void jcolumn_update(t_jcolumn *c, t_symbol *name)
{
    if (c && c->dataview && name)
        jdataview_notifycomponents(reinterpret_cast<t_jdataview *>(c->dataview), name, c);
}

void jcolumn_setlabel(t_jcolumn *c, t_symbol *label)
{
    // A null label is stored as _sym_nothing, so a live column's label read back is never null.
    if (c)
        set_shown(c, c->label, label ? label : _sym_nothing, "columnnamechanged");
}
void jcolumn_setwidth(t_jcolumn *c, long width)
{
    if (c)
        set_shown(c, c->width, width, "columnwidthchanged");
}
void jcolumn_setminwidth(t_jcolumn *c, long width)
{
    // Minimum and maximum share the notification columnminmaxchanged, so its name alone does not
    // say which bound moved.
    if (c)
        set_shown(c, c->minwidth, width, "columnminmaxchanged");
}
void jcolumn_setmaxwidth(t_jcolumn *c, long width)
{
    if (c)
        set_shown(c, c->maxwidth, width, "columnminmaxchanged");
}
void jcolumn_setvisible(t_jcolumn *c, long visible)
{
    // Stored inverted: visible 1 writes hidden 0, and jcolumn_getvisible inverts it back.
    if (c)
        set_shown(c, c->hidden, visible ? 0 : 1, "visibilitychanged");
}
void jcolumn_sethideable(t_jcolumn *c, long hideable)
{
    if (c)
        set_shown(c, c->hideable, hideable ? 1 : 0, "hideablechanged");
}
void jcolumn_setdraggable(t_jcolumn *c, long draggable)
{
    if (c)
        set_shown(c, c->draggable, draggable ? 1 : 0, "draggablechanged");
}
void jcolumn_setsortable(t_jcolumn *c, long sortable)
{
    if (c)
        set_shown(c, c->sortable, sortable ? 1 : 0, "sortablechanged");
}
void jcolumn_setnumeric(t_jcolumn *c, long numeric)
{
    // This setter and every setter below it store without telling any component.
    if (c)
        c->numeric = numeric ? 1 : 0;
}
void jcolumn_setinitiallysorted(t_jcolumn *c, long sorted)
{
    if (c)
        c->initiallysorted = sorted;
}
void jcolumn_setoverridesort(t_jcolumn *c, char override)
{
    if (c)
        c->overridesort = override;
}
void jcolumn_setcustomsort(t_jcolumn *c, t_symbol *msg)
{
    if (c)
        c->customsort = msg;
}
void jcolumn_setcustompaint(t_jcolumn *c, t_symbol *msg)
{
    if (c)
        c->custompaint = msg;
}
void jcolumn_setvaluemsg(t_jcolumn *c, t_symbol *valuemsg, t_symbol *beginmsg, t_symbol *endmsg)
{
    if (!c)
        return;
    // All three names are replaced together, so setting only the value message clears the begin
    // and end messages.
    c->valuemsg = valuemsg;
    c->beginchangemsg = beginmsg;
    c->endchangemsg = endmsg;
}
void jcolumn_setcheckbox(t_jcolumn *c, t_symbol *msg)
{
    if (!c)
        return;
    // One message both turns the check box on and names its value message. Null turns the editor
    // off, clears numeric and clears valuemsg, including a value message set earlier through
    // jcolumn_setvaluemsg.
    c->component = msg ? 1 : 0;
    c->numeric = msg ? 1 : 0;
    c->valuemsg = msg;
}
void jcolumn_setrowcomponentmsg(t_jcolumn *c, t_symbol *msg)
{
    if (c)
        c->rowcomponentmsg = msg;
}
void jcolumn_setcellcluemsg(t_jcolumn *c, t_symbol *msg)
{
    if (c)
        c->cellcluemsg = msg;
}
void jcolumn_setcelltextcolormsg(t_jcolumn *c, t_symbol *msg)
{
    if (c)
        c->celltextcolormsg = msg;
}
void jcolumn_setcelltextstylemsg(t_jcolumn *c, t_symbol *msg)
{
    if (c)
        c->celltextstylemsg = msg;
}
void jcolumn_setindentspacing(t_jcolumn *c, double spacing)
{
    if (c)
        c->indentspacing = spacing;
}
void jcolumn_setreference(t_jcolumn *c, void *ref)
{
    if (c)
        c->reference = ref;
}

// For a null column the getters answer null or 0; for jcolumn_getid, 0 matches no column because
// ids start at 1.
t_symbol *jcolumn_getname(t_jcolumn *c) { return c ? c->name : nullptr; }
long jcolumn_getid(t_jcolumn *c) { return c ? c->id : 0; }
t_symbol *jcolumn_getlabel(t_jcolumn *c) { return c ? c->label : nullptr; }
long jcolumn_getwidth(t_jcolumn *c) { return c ? c->width : 0; }
long jcolumn_getminwidth(t_jcolumn *c) { return c ? c->minwidth : 0; }
long jcolumn_getmaxwidth(t_jcolumn *c) { return c ? c->maxwidth : 0; }
long jcolumn_getautosize(t_jcolumn *c) { return c ? c->autosize : 0; }
t_symbol *jcolumn_getinsertbefore(t_jcolumn *c) { return c ? c->insertbefore : nullptr; }
long jcolumn_getnumeric(t_jcolumn *c) { return c ? c->numeric : 0; }
long jcolumn_getsortable(t_jcolumn *c) { return c ? c->sortable : 0; }
long jcolumn_getdraggable(t_jcolumn *c) { return c ? c->draggable : 0; }
long jcolumn_gethideable(t_jcolumn *c) { return c ? c->hideable : 0; }
long jcolumn_getvisible(t_jcolumn *c) { return c && !c->hidden ? 1 : 0; }
long jcolumn_getinitiallysorted(t_jcolumn *c) { return c ? c->initiallysorted : 0; }
long jcolumn_getcomponent(t_jcolumn *c) { return c ? c->component : 0; }
t_symbol *jcolumn_getrowcomponentmsg(t_jcolumn *c) { return c ? c->rowcomponentmsg : nullptr; }
t_symbol *jcolumn_getcustompaint(t_jcolumn *c) { return c ? c->custompaint : nullptr; }
t_symbol *jcolumn_getcustommenu_setmsg(t_jcolumn *c) { return c ? c->custommenumsg : nullptr; }
void *jcolumn_getreference(t_jcolumn *c) { return c ? c->reference : nullptr; }
