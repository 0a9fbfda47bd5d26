// The inspector classes, the inspector's shared state, and the window state its preferences keep.
#include "jpatcherlib/components/jinspector.h"

#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/jinspector_tables.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/model/jbox.h"

using nox_kernel_internal::as_method;
using namespace nox_inspector;

namespace {

// Interns a C string with gensym, so the registration code below can pass table strings where
// symbols are needed.
t_symbol *S(const char *s) { return gensym(s); }

constexpr long kBoxFlags = 0x142000;

// Set on the first call to jinspector_initclass, so classes, shared objects and preferences are
// made only once.
bool s_ran = false;
t_jinspector_shared s_shared = {};
// Filled by jinspector_setmaker. Each slot must be set before the first jinspector_initclass,
// because make_shared reads the slots only there, and an empty slot leaves that shared object
// null.
t_jinspector_maker s_makers[JINSPECTOR_MAKER_COUNT] = {};

// The window state kept for the preferences.
double s_rect[4] = {0, 0, 0, 0};
// Stays -1 until the preferences or jinspector_settab store a tab.
long s_tab = -1;
long s_showattrs = 0;

// Each row becomes one of three attribute kinds: STORED reads and writes at r.offset, ARRAY holds
// r.count values there, and any other kind has only its setter. A row whose attribute cannot be
// made or added is skipped, along with its default and paint settings.
void add_attributes(t_noxclass *c, const Table &t)
{
    for (long i = 0; i < t.attrcount; i++) {
        const AttrRow &r = t.attrs[i];
        t_symbol *type = S(r.type);
        t_object *a = nullptr;
        if (r.kind == STORED)
            a = attr_offset_new(r.name, type, r.flags, nullptr, r.set, r.offset);
        else if (r.kind == ARRAY)
            a = attr_offset_array_new(r.name, type, r.count, r.flags, nullptr, r.set, 0, r.offset);
        else
            a = attribute_new(r.name, type, r.flags, nullptr, r.set);
        if (!a || class_addattr(c, a) != NOX_ERR_NONE)
            continue;
        if (r.defaultvalue)
            class_attr_addattr_parse(c, S(r.name), "default", type, 0, r.defaultvalue);
        if (r.paint)
            class_attr_addattr_parse(c, S(r.name), "paint", _sym_long, 0, "1");
    }
}

void add_messages(t_noxclass *c, const Table &t)
{
    for (long i = 0; i < t.messagecount; i++) {
        const MessageRow &r = t.messages[i];
        if (!r.fn)
            continue;
        // Only the symbol-then-long pair registers two argument types. Every other row registers
        // just types[0], so any later type in the row is not used.
        if (r.types[0] == atomtype_sym && r.types[1] == atomtype_long)
            class_addmethod(c, r.fn, r.selector, atomtype_sym, atomtype_long, 0);
        else
            class_addmethod(c, r.fn, r.selector, static_cast<int>(r.types[0]), 0);
    }
    // Commands without a function are skipped. The enabler is passed through as given and may be
    // null.
    for (long i = 0; i < t.commandcount; i++) {
        const CommandRow &r = t.commands[i];
        if (r.fn)
            class_addcommand(c, r.fn, r.enabler, nullptr, r.command);
    }
}

// Answers null when class_new fails. Only the class named "inspector" gets the new-dictionary
// flag, box behaviour and the box default values. Only "singleinspector" becomes a font panel
// client window. Classes are registered under the table's name_space.
t_noxclass *make_class(const Table &t)
{
    const ClassRow &r = *t.cls;
    t_noxclass *c = class_new(r.name, r.newfn, r.freefn, r.size, nullptr, r.newtype, 0);
    if (!c)
        return nullptr;
    if (!std::strcmp(r.name, "inspector")) {
        c->flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, kBoxFlags);
    }
    add_attributes(c, t);
    add_messages(c, t);
    if (!std::strcmp(r.name, "inspector")) {
        long n = 0;
        const BoxDefault *d = box_defaults(&n);
        for (long i = 0; i < n; i++)
            class_attr_addattr_parse(c, S(d[i].name), "default", S(d[i].type), 0, d[i].value);
    }
    if (!std::strcmp(r.name, "singleinspector"))
        fontpanel_clientwindow_initclass(c, 0);
    class_register(S(r.name_space), c);
    return c;
}

t_object *make_shared(long which)
{
    // which indexes s_makers directly, with no range check here. A slot that was never set gives
    // null instead of an object.
    t_jinspector_maker fn = s_makers[which];
    return fn ? fn() : nullptr;
}

// Fills *av through atom_alloc_array and sets *ac to n. Null out-pointers or a failed allocation
// answer out-of-memory. With asfloat false, each double is cast to an integer, which truncates
// toward zero: 12.9 becomes 12 and -3.5 becomes -3.
t_noxerr longs_out(long n, const double *v, bool asfloat, long *ac, t_atom **av)
{
    char alloc = 0;
    if (!ac || !av || atom_alloc_array(n, ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    *ac = n;
    for (long i = 0; i < n; i++) {
        if (asfloat)
            atom_setfloat(*av + i, v[i]);
        else
            atom_setlong(*av + i, static_cast<t_atom_long>(v[i]));
    }
    return NOX_ERR_NONE;
}

t_noxerr long_out(long v, long *ac, t_atom **av)
{
    double d = static_cast<double>(v);
    return longs_out(1, &d, false, ac, av);
}

// One long from the first atom when there is a number there; anything else leaves it unchanged.
t_noxerr long_in(long ac, t_atom *av, long *to)
{
    // Accepts long or float atoms. A symbol, an empty list or a null av leaves *to unchanged. It
    // still answers success in every case, so bad input is dropped without any error.
    if (ac >= 1 && av && (atom_gettype(av) == atomtype_long || atom_gettype(av) == atomtype_float))
        *to = static_cast<long>(atom_getlong(av));
    return NOX_ERR_NONE;
}

void define_preferences()
{
    // Without the preferences class, none of the three window settings is stored. All three are
    // defined as invisible.
    if (!preferences_class())
        return;
    preferences_define("inspectorwindow_rect", "atom", "Inspector Location", "rect", "Inspector", 0,
                       as_method(jinspector_attr_getrect), as_method(jinspector_attr_setrect),
                       PREFERENCES_FLAG_INVISIBLE);
    preferences_define("inspector_tab", "long", "Inspector Tab", nullptr, "Inspector", 0,
                       as_method(jinspector_attr_gettab), as_method(jinspector_attr_settab),
                       PREFERENCES_FLAG_INVISIBLE);
    preferences_define("inspector_showattrs", "long", "Inspector Show Attribute Names", nullptr, "Inspector", 0,
                       as_method(jinspector_attr_getshowattrs), as_method(jinspector_attr_setshowattrs),
                       PREFERENCES_FLAG_INVISIBLE);
}

} // namespace

void jinspector_setmaker(long which, t_jinspector_maker fn)
{
    // An index outside 0 to JINSPECTOR_MAKER_COUNT-1 is ignored without any error.
    if (which >= 0 && which < JINSPECTOR_MAKER_COUNT)
        s_makers[which] = fn;
}

void jinspector_initclass(void)
{
    if (s_ran)
        return;
    s_ran = true;
    // The box class first, then the row, controller and single-inspector classes; the list and
    // the symbol holder are made directly.
    long n = 0;
    const Table *tables = class_tables(&n);
    // Rows with a null name_space make no class.
    for (long i = 0; i < n; i++)
        if (tables[i].cls->name_space)
            make_class(tables[i]);
    objectlist_initclass();

    s_shared.classtabs = hashtab_new(0);
    // Only classtabs is marked HASHTAB_FLAG_KEEP, and only when its creation succeeded. The
    // controllers table keeps the default flags.
    if (s_shared.classtabs)
        hashtab_flags(s_shared.classtabs, HASHTAB_FLAG_KEEP);
    s_shared.controllers = hashtab_new(0);
    // The shared objects come after all classes are registered, each from its maker slot.
    s_shared.recentboxattrs = make_shared(JINSPECTOR_MAKE_RECENTBOXATTRS);
    s_shared.recentattrs = make_shared(JINSPECTOR_MAKE_RECENTATTRS);
    s_shared.singleclients = make_shared(JINSPECTOR_MAKE_SINGLECLIENTS);
    s_shared.controller = make_shared(JINSPECTOR_MAKE_CONTROLLER);

    define_preferences();
    // The client is added only when preferences_client answers one.
    if (PreferencesClient client = preferences_client(nullptr))
        preferences_addclient(client);
}

// Points at the file-static state, so the pointer stays valid and shows later changes.
const t_jinspector_shared *jinspector_shared(void) { return &s_shared; }

// ---- the window state ------------------------------------------------------------------------------

t_noxerr jinspector_attr_getrect(void *, void *, long *ac, t_atom **av) { return longs_out(4, s_rect, true, ac, av); }

t_noxerr jinspector_attr_setrect(void *, void *, long ac, t_atom *av)
{
    if (ac < 4 || !av)
        return NOX_ERR_NONE; // fewer than four numbers leave the rectangle as it is
    // Only the first four atoms are read. Any further atoms are ignored.
    for (int i = 0; i < 4; i++)
        s_rect[i] = atom_getfloat(av + i);
    return NOX_ERR_NONE;
}

t_noxerr jinspector_attr_gettab(void *, void *, long *ac, t_atom **av) { return long_out(s_tab, ac, av); }
t_noxerr jinspector_attr_settab(void *, void *, long ac, t_atom *av) { return long_in(ac, av, &s_tab); }
t_noxerr jinspector_attr_getshowattrs(void *, void *, long *ac, t_atom **av) { return long_out(s_showattrs, ac, av); }
t_noxerr jinspector_attr_setshowattrs(void *, void *, long ac, t_atom *av) { return long_in(ac, av, &s_showattrs); }

// Copies all four doubles (x, y, width, height). A null rect does nothing.
void jinspector_getwindowrect(double *rect)
{
    if (rect)
        std::memcpy(rect, s_rect, sizeof(s_rect));
}

void jinspector_setwindowrect(const double *rect)
{
    if (rect)
        std::memcpy(s_rect, rect, sizeof(s_rect));
}

// These accessors read and write the same statics as the preference getters and setters, without
// converting to atoms.
long jinspector_gettab(void) { return s_tab; }
void jinspector_settab(long tab) { s_tab = tab; }
long jinspector_getshowattrs(void) { return s_showattrs; }
void jinspector_setshowattrs(long flag) { s_showattrs = flag; }
