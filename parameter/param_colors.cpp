// Parameter colours: the named colour list, the host's colour table and the colour defaults.
#include "parameter/param_colors.h"

#include <string.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/defaults.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

namespace
{

// The components are fractions from 0 to 1, with no alpha.
struct NamedColor {
    const char *name;
    double r, g, b;
};

// The colour names in index order, with the built-in values (8-bit colours divided by 255).
const NamedColor k_colors[PARAM_COLOR_COUNT] = {
    {"surface_bg", 170 / 255., 178 / 255., 183 / 255.},
    {"control_bg", 146 / 255., 157 / 255., 168 / 255.},
    {"control_text_bg", 232 / 255., 232 / 255., 232 / 255.},
    {"control_fg", 0., 5 / 255., 20 / 255.},
    {"control_fg_on", 0., 0., 0.},
    {"control_fg_off", 0., 0., 0.},
    {"control_selection", 234 / 255., 242 / 255., 14 / 255.},
    {"control_zombie", 208 / 255., 216 / 255., 226 / 255.},
    {"value_arc", 242 / 255., 96 / 255., 0.},
    {"value_bar", 242 / 255., 193 / 255., 79 / 255.},
    {"active_automation", 1., 0., 97 / 255.},
    {"inactive_automation", 192 / 255., 200 / 255., 214 / 255.},
    {"macro_assigned", 0., 218 / 255., 72 / 255.},
    {"contrast_frame", 70 / 255., 83 / 255., 102 / 255.},
    {"key_assignment", 1., 100 / 255., 0.},
    {"midi_assignment", 68 / 255., 55 / 255., 1.},
    {"macro_assignment", 0., 218 / 255., 72 / 255.},
    {"assignment_text_bg", 217 / 255., 221 / 255., 226 / 255.},
    {"control_fg_zombie", 103 / 255., 116 / 255., 140 / 255.},
    {"value_arc_zombie", 192 / 255., 200 / 255., 214 / 255.},
    {"numbox_triangle", 1., 97 / 255., 0.},
    {"macro_title", 217 / 255., 221 / 255., 226 / 255.},
    {"selection", 249 / 255., 210 / 255., 14 / 255.},
    {"led_bg", 127 / 255., 134 / 255., 147 / 255.},
};

// Links a class attribute to a colour name. Its named default is keyed by default_key.
struct Registration {
    t_noxclass *c;
    t_symbol *attrname;
    t_symbol *colorname;
};

struct ParamGlobal {
    t_object ob;
    t_hashtab *colors;                        // name -> double[4], memory blocks the table frees
    std::vector<Registration> *registrations; // in registration order
    t_linklist *names;                        // the colour-name symbols, by index
    t_object *defaults;                       // one named default per registration
};

// The class is created once and the object once per process, and later calls to param_global_get
// return that same object.
t_noxclass *s_class = nullptr;
ParamGlobal *s_global = nullptr;

t_symbol *S(const char *s)
{
    return gensym(s);
}

// Class name and attribute joined by an underscore; for example, class dial and attribute bgcolor
// give dial_bgcolor.
t_symbol *default_key(t_noxclass *c, t_symbol *attr)
{
    return gensym((std::string(c->name->name) + "_" + attr->name).c_str());
}

// The colour of the table under the name, or null.
double *table_color(t_symbol *name)
{
    t_object *v = nullptr;
    // Null means either no global, no table or no entry, and callers then fall back to the
    // built-in colours or skip the colour.
    if (!s_global || !s_global->colors || hashtab_lookup(s_global->colors, name, &v) != NOX_ERR_NONE) return nullptr;
    return reinterpret_cast<double *>(v);
}

// The index of a colour name in the list, or -1.
long color_index(t_symbol *name)
{
    // A linear scan that compares interned symbols. A null or unknown name gives -1.
    for (long i = 0; i < PARAM_COLOR_COUNT; ++i)
        if (name == S(k_colors[i].name)) return i;
    return -1;
}

// Creates the named default of a registration in the defaults object and gives it the colour.
void apply(const Registration &r, const double *color)
{
    t_symbol *key = default_key(r.c, r.attrname);
    // The named default is created even when there is no colour, so the key exists before any
    // colour arrives.
    object_method(s_global->defaults, S("initnameddefault"), key);
    if (!color) return;
    t_atom av[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(av + i, color[i]);
    object_attr_setvalueof(s_global->defaults, key, 4, av);
}

void *global_new(t_symbol *, long, t_atom *)
{
    return object_alloc(s_class);
}

void global_free(ParamGlobal *x)
{
    // Only the singleton releases the shared tables. Freeing another instance touches only its own
    // defaults object.
    if (x == s_global) param_global_release();
    if (x->defaults) object_free(x->defaults);
    x->defaults = nullptr;
    if (x == s_global) s_global = nullptr;
}

void m_colors_changed(ParamGlobal *x, t_dictionary *d)
{
    param_global_colors_changed(&x->ob, d);
}

t_symbol *m_index_to_colorname(ParamGlobal *x, long index)
{
    return param_global_index_to_colorname(&x->ob, index);
}

long m_colorname_to_index(ParamGlobal *x, t_symbol *name)
{
    return param_global_colorname_to_index(&x->ob, name);
}

t_object *m_getdefaults(ParamGlobal *x)
{
    return param_global_getdefaults(&x->ob);
}

} // namespace

t_object *param_global_get(void)
{
    if (s_global) return &s_global->ob;
    if (!s_class) {
        // Registered in the nobox namespace as param_global with a gimme constructor. The four
        // private methods forward to the public functions below.
        s_class = class_new("param_global", as_method(global_new), as_method(global_free), sizeof(ParamGlobal),
                            nullptr, atomtype_gimme, 0);
        class_addmethod(s_class, as_method(m_colors_changed), "colors_changed", atomtype_private, 0);
        class_addmethod(s_class, as_method(m_index_to_colorname), "index_to_colorname", atomtype_private, 0);
        class_addmethod(s_class, as_method(m_colorname_to_index), "colorname_to_index", atomtype_private, 0);
        class_addmethod(s_class, as_method(m_getdefaults), "getdefaults", atomtype_private, 0);
        class_register(S("nobox"), s_class);
    }
    // The defaults instance is obtained before the defaults object is created below.
    defaults_getinstance();
    auto *x = static_cast<ParamGlobal *>(object_new(S("nobox"), S("param_global")));
    if (!x) return nullptr;
    s_global = x;
    x->colors = hashtab_new(0);
    // With the memory flag the table frees the colour blocks itself, so blocks stored later need
    // no separate free.
    if (x->colors) hashtab_flags(x->colors, HASHTAB_FLAG_MEMORY);
    S("stage_current_colors")->thing = reinterpret_cast<t_object *>(x->colors);
    x->registrations = new std::vector<Registration>;
    x->names = linklist_new();
    if (x->names) {
        // Keep stops the list from freeing the symbols it holds when it is freed.
        linklist_flags(x->names, LINKLIST_FLAG_KEEP);
        for (const NamedColor &c : k_colors)
            linklist_append(x->names, S(c.name));
    }
    S("stage_color_list")->thing = reinterpret_cast<t_object *>(x->names);
    x->defaults = static_cast<t_object *>(object_new(S("nobox"), S("defaults")));
    // The table, the name list and this object are published on the thing fields of three symbols
    // so that other code can find them by name.
    S("param_global_instance")->thing = &x->ob;
    return &x->ob;
}

void param_global_release(void)
{
    if (!s_global) return;
    ParamGlobal *x = s_global;
    delete x->registrations;
    x->registrations = nullptr;
    if (x->colors) object_free(x->colors);
    x->colors = nullptr;
    // Clears the published pointers so nothing reaches the freed table or list. The defaults
    // object and the ParamGlobal itself are not freed here.
    if (S("stage_current_colors")->thing) S("stage_current_colors")->thing = nullptr;
    if (x->names) object_free(x->names);
    x->names = nullptr;
    if (S("stage_color_list")->thing) S("stage_color_list")->thing = nullptr;
}

t_noxerr object_parameter_color_get(t_object *, t_symbol *name, t_jrgba *c)
{
    if (!c) return -1;
    // A colour from the host table, with its alpha, takes precedence over the built-in list.
    if (const double *v = name ? table_color(name) : nullptr) {
        c->red = v[0];
        c->green = v[1];
        c->blue = v[2];
        c->alpha = v[3];
        return 0;
    }
    // Alpha is set to 1 before the name is checked, so an unknown name still leaves alpha 1
    // alongside the -1 result.
    c->alpha = 1.;
    const long i = color_index(name);
    if (i < 0) return -1;
    c->red = k_colors[i].r;
    c->green = k_colors[i].g;
    c->blue = k_colors[i].b;
    return 0;
}

t_noxerr class_parameter_register_default_color(t_noxclass *c, t_symbol *attrname, t_symbol *colorname)
{
    // Failing inputs and a missing global also return 0, and nothing is registered.
    if (!c || !attrname || !colorname || !param_global_get() || !s_global->registrations) return 0;
    s_global->registrations->push_back({c, attrname, colorname});
    // The default is created at once, and coloured if the table already holds the colour name.
    apply(s_global->registrations->back(), table_color(colorname));
    return 0;
}

void param_global_colors_changed(t_object *x, t_dictionary *d)
{
    if (!x || &s_global->ob != x || !s_global->colors || !d) return;
    long count = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys(d, &count, &keys) == NOX_ERR_NONE) {
        for (long i = 0; i < count; ++i) {
            // Components start at opaque black, and only long or float atoms overwrite them. For
            // example, [0.5 0.2] becomes 0.5, 0.2, 0, 1, and atoms past the fourth are ignored.
            double color[4] = {0., 0., 0., 1.};
            long ac = 0;
            t_atom *av = nullptr;
            if (dictionary_getatoms(d, keys[i], &ac, &av) == NOX_ERR_NONE)
                for (long k = 0; k < ac && k < 4; ++k)
                    if (atom_gettype(av + k) == atomtype_float || atom_gettype(av + k) == atomtype_long)
                        color[k] = atom_getfloat(av + k);
            double *block = table_color(keys[i]);
            // An existing block is overwritten in place. A new zeroed block is stored only when
            // the name is absent, and a failed allocation skips just that key.
            if (!block) {
                block = static_cast<double *>(sysmem_newptrclear(sizeof(double) * 4));
                if (!block) continue;
                hashtab_store(s_global->colors, keys[i], reinterpret_cast<t_object *>(block));
            }
            memcpy(block, color, sizeof color);
        }
        dictionary_freekeys(d, count, keys);
    }
    // Every registration whose colour name is in the built-in list is re-applied. Names still
    // missing from the table are posted instead.
    for (const Registration &r : *s_global->registrations) {
        if (color_index(r.colorname) < 0) continue;
        if (const double *color = table_color(r.colorname))
            apply(r, color);
        else
            post("missing colorname in ColorsChanged(): %s\n", r.colorname->name);
    }
}

t_symbol *param_global_index_to_colorname(t_object *, long index)
{
    // An out-of-range index gives null rather than a symbol.
    return index >= 0 && index < PARAM_COLOR_COUNT ? S(k_colors[index].name) : nullptr;
}

long param_global_colorname_to_index(t_object *, t_symbol *name)
{
    return color_index(name);
}

t_object *param_global_getdefaults(t_object *)
{
    return s_global ? s_global->defaults : nullptr;
}
