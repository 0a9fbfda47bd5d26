// The patcher level of the dictionary form: the writer's keys in their fixed order and
// conditions, the reader's keys in theirs (a missing key is looked up in the class's prototype
// dictionary), the old-file font size rule, openrect into defrect, and the version record.
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/defaults.h"
#include "jpatcherlib/model/filewatcherclient.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "parameter/parameter.h"

using namespace nox_model;

namespace {

// The patcher whose save began the current run of nested saves: the first
// jpatcher_appendtodictionary call sets it when it is null and only that call clears it, so nested
// subpatcher saves can tell they are not the outermost.
t_jpatcher *s_outermost_saver = nullptr;

// The application's version word until the shell publishes its own.
constexpr t_atom_long kVersionWord = 0x0100;

// Answers a new dictionary marked with dictionary_readonly, or null when dictionary_new fails.
t_dictionary *new_saving_dictionary()
{
    t_dictionary *d = dictionary_new();
    if (d)
        dictionary_readonly(d, 1);
    return d;
}

// The saving view: a set p_savingview is taken and cleared so it serves one save only. Otherwise
// it is the first view whose "rootpatcherview" answer is the view itself, or null when no view
// answers so.
t_object *saving_view(t_jpatcher *x)
{
    t_object *v = x->p_savingview;
    x->p_savingview = nullptr;
    if (v)
        return v;
    long n = jpatcher_getnumviews(x);
    for (long i = 0; i < n; i++) {
        auto *view = static_cast<t_object *>(linklist_getindex(x->p_views, i));
        t_object *root = nullptr;
        view_method(view, gensym("rootpatcherview"), &root);
        if (root == view)
            return view;
    }
    return nullptr;
}

// Writes the patcher attribute named `key` under the same key.
void append(t_dictionary *d, t_jpatcher *x, const char *key)
{
    dictionary_appendattribute(d, gensym(key), gensym(key), &x->p_ob);
}

// Writes the rectangle as four floats in the order x, y, width, height.
void append_rect(t_dictionary *d, t_symbol *key, const t_rect &r)
{
    t_atom a[4];
    atom_setfloat(a, r.x);
    atom_setfloat(a + 1, r.y);
    atom_setfloat(a + 2, r.width);
    atom_setfloat(a + 3, r.height);
    dictionary_appendatoms(d, key, 4, a);
}

bool nonempty(t_symbol *s) { return s && s != _sym_nothing; }

// Applies one key as the attribute of the same name (dictionary first, then the prototype).
void read_attr(t_jpatcher *x, t_dictionary *d, const char *key)
{
    dictionary_getattribute(d, gensym(key), gensym(key), &x->p_ob);
}

} // namespace

// Splits the version word into 4-bit fields: 0x0100 gives major 1, minor 0, revision 0, so any
// field above 15 would wrap. Fails when `d` is null or no dictionary can be made.
t_noxerr jpatcher_appendappversiontodictionary(t_dictionary *d)
{
    if (!d)
        return NOX_ERR_GENERIC;
    t_dictionary *v = new_saving_dictionary();
    if (!v)
        return NOX_ERR_GENERIC;
    // (0x0100 >> 8) & 0xf is 1, and (0x0100 >> 4) & 0xf is 0x10 & 0xf, which is 0.
    t_atom_long word = kVersionWord & 0xffff;
    dictionary_appendlong(v, gensym("major"), (word >> 8) & 0xf);
    dictionary_appendlong(v, gensym("minor"), (word >> 4) & 0xf);
    dictionary_appendlong(v, gensym("revision"), word & 0xf);
    dictionary_appendsym(v, gensym("architecture"), gensym("x64"));
    dictionary_appenddictionary(d, gensym("appversion"), &v->ob);
    return NOX_ERR_NONE;
}

t_noxerr jpatcher_appendtodictionary(t_jpatcher *x, t_dictionary *outer)
{
    if (!x || !outer)
        return NOX_ERR_GENERIC;
    // True only when this call claimed s_outermost_saver; only then does it clear it on each way
    // out.
    bool outermost = false;
    if (!s_outermost_saver) {
        s_outermost_saver = x;
        outermost = true;
    }
    // Called before the dictionary is made, so p_savingview is used up even when the save fails
    // below.
    t_object *view = saving_view(x);
    t_dictionary *d = new_saving_dictionary();
    if (!d) {
        if (outermost)
            s_outermost_saver = nullptr;
        return NOX_ERR_GENERIC;
    }
    // The patcher dictionary is added to `outer` under "patcher" first; every key below goes into
    // `d`.
    dictionary_appenddictionary(outer, gensym("patcher"), &d->ob);

    append(d, x, "fileversion");
    jpatcher_appendappversiontodictionary(d);
    // When openrect has a zero position (both x and y) or a zero size, "rect" is written from the
    // view's four-number rect, or from defrect without one. openrect is written unless all four
    // are zero. (0,0,640,480) writes both, (0,0,0,0) only rect, (10,20,640,480) only openrect.
    const t_rect &o = x->p_openrect;
    bool zeropos = o.x == 0. && o.y == 0.;
    bool zerosize = o.width == 0. && o.height == 0.;
    if (zeropos || zerosize) {
        t_rect r = x->p_defrect;
        double v[4];
        if (view && object_attr_getdouble_array(view, gensym("rect"), 4, v) == 4)
            r = {v[0], v[1], v[2], v[3]};
        append_rect(d, gensym("rect"), r);
    }
    if (!(zeropos && zerosize))
        append_rect(d, gensym("openrect"), o);
    // The background colour is written when the patcher imprints its colours, or when it is not
    // the object default (or there is none): a file without it opens with the default.
    if (x->p_imprint || !defaults_comparecolor(&x->p_ob, gensym("bgcolor"), &x->p_bgcolor))
        append(d, x, "bgcolor");
    // These keys are written whatever their values.
    const char *always[] = {"bglocked", "openinpresentation", "default_fontsize", "default_fontface",
                            "default_fontname", "gridonopen", "gridsize", "gridsnaponopen",
                            "statusbarvisible", "toolbarvisible", "boxanimatetime", "imprint",
                            "enablehscroll", "enablevscroll", "devicewidth", "description", "digest",
                            "tags"};
    for (const char *k : always)
        append(d, x, k);
    // showrootpatcherontab is written only when off, showontab only when on.
    if (!x->p_showrootpatcherontab)
        append(d, x, "showrootpatcherontab");
    if (x->p_showontab)
        append(d, x, "showontab");
    jpatcher_savedependencies(x, d);
    if (nonempty(x->p_globalpatchername))
        append(d, x, "globalpatchername");
    if (nonempty(x->p_defaultfocusbox))
        append(d, x, "defaultfocusbox");
    if (nonempty(x->p_title))
        append(d, x, "title");
    // "visible" 1 is written only for a patcher in a box that is not a bpatcher, whose saving view
    // is visible, and which is not the outermost save.
    if (view && object_attr_getlong(view, gensym("visible")) && x->p_box &&
        object_classname(x->p_box) != gensym("bpatcher") && x != s_outermost_saver)
        dictionary_appendlong(d, gensym("visible"), 1);
    // A default-saving pass leaves out boxes, lines, parameters and the dependency cache; the
    // cache is written only by a patcher without a parent.
    if (!x->p_savingdefault) {
        jpatcher_doappendboxestodictionary(x, d, 0);
        jpatcher_doappendlinestodictionary(x, d, 0);
        // The parameter hub of the patcher (never made here) adds the names and order of its
        // parameter objects as "parameters".
        if (void *hub = parameter_get_hub_for_patcher(&x->p_ob, 0))
            object_method(hub, gensym("appendtodictionary"), d);
        if (!jpatcher_getparentpatcher(x))
            jpatcher_doappenddependencycachetodictionary(x, d, 1);
    }

    // An attribute definer stored in the obex under "##attributedefiner##" adds its own keys
    // through "saveattributes".
    t_object *definer = nullptr;
    if (object_obex_lookup(&x->p_ob, gensym("##attributedefiner##"), &definer) == NOX_ERR_NONE && definer)
        object_method(definer, gensym("saveattributes"), x, d);
    // The project is serialized only by the patcher that owns it.
    if (x->p_ownsproject && x->p_project) {
        auto *pd = static_cast<t_object *>(object_method(x->p_project, gensym("serialize")));
        if (pd)
            dictionary_appenddictionary(d, gensym("project"), pd);
    }
    if (outermost)
        s_outermost_saver = nullptr;
    return NOX_ERR_NONE;
}

// A null patcher is not an error. Defaults are reset first, so a null dictionary leaves a patcher
// with its defaults.
t_noxerr jpatcher_fromdictionary(t_jpatcher *x, t_dictionary *d)
{
    if (!x)
        return NOX_ERR_NONE;
    jpatcher_initdefaults(x);
    if (!d)
        return NOX_ERR_NONE;
    // Takes either the outer dictionary holding "patcher" or the patcher dictionary itself.
    t_object *inner = nullptr;
    if (dictionary_getdictionary(d, gensym("patcher"), &inner) == NOX_ERR_NONE && inner)
        d = reinterpret_cast<t_dictionary *>(inner);

    long ac = 0;
    t_atom *av = nullptr;
    // "arguments" becomes an invisible attribute only when it holds at least one atom and
    // plain_atoms accepts them.
    if (dictionary_getatoms(d, gensym("arguments"), &ac, &av) == NOX_ERR_NONE && ac > 0 && plain_atoms(ac, av)) {
        object_addattr_atoms(&x->p_ob, "arguments", gensym("atom"), 0, ac, av);
        object_attr_addattr_parse(&x->p_ob, gensym("arguments"), "invisible", gensym("long"), 0, "1");
    }
    t_atom_long version = 0;
    dictionary_getlong(d, gensym("fileversion"), &version);
    x->p_fileversion = version;
    t_symbol *ns = nullptr;
    // A missing or empty classnamespace becomes _sym_box.
    if (dictionary_getsym(d, gensym("classnamespace"), &ns) != NOX_ERR_NONE || !nonempty(ns))
        ns = _sym_box;
    x->p_classnamespace = ns;
    read_attr(x, d, "rect");
    read_attr(x, d, "defrect");
    read_attr(x, d, "openrect");
    // Without atoms under "bgcolor" the default colour from jpatcher_initdefaults stays.
    if (dictionary_getatoms(d, gensym("bgcolor"), &ac, &av) == NOX_ERR_NONE && ac > 0)
        read_attr(x, d, "bgcolor");
    read_attr(x, d, "default_fontname");
    read_attr(x, d, "default_fontface");
    // A file with fileversion 0 or none has its font size rescaled by 1.333333333333 / the font's
    // height ratio: size 12 at ratio 1.0 becomes 16. A ratio of 0 or less keeps 12.
    if (version > 0) {
        read_attr(x, d, "default_fontsize");
    } else {
        double size = 0.;
        if (dictionary_getfloat(d, gensym("default_fontsize"), &size) == NOX_ERR_NONE) {
            double ratio = font_heightratio(x->p_default_fontname, 0, 0, size);
            x->p_default_fontsize = ratio > 0. ? size * 1.333333333333 / ratio : size;
        }
    }
    const char *ordered[] = {"bglocked", "boxanimatetime", "openinpresentation", "globalpatchername",
                             "toolbarid", "gridonopen", "gridsnaponopen", "statusbarvisible",
                             "toolbarvisible", "enablehscroll", "enablevscroll", "defaultfocusbox",
                             "imprint", "devicewidth", "showrootpatcherontab", "showontab",
                             "description", "digest", "tags"};
    for (const char *k : ordered)
        read_attr(x, d, k);
    jpatcher_restoredependencies(x, d);
    // gridsize is used only when it is exactly two numbers, long or float; otherwise the earlier
    // value stays.
    if (dictionary_getatoms(d, gensym("gridsize"), &ac, &av) == NOX_ERR_NONE && ac == 2 &&
        (atom_gettype(av) == atomtype_long || atom_gettype(av) == atomtype_float) &&
        (atom_gettype(av + 1) == atomtype_long || atom_gettype(av + 1) == atomtype_float)) {
        x->p_gridsize[0] = atom_getfloat(av);
        x->p_gridsize[1] = atom_getfloat(av + 1);
    }
    t_symbol *name = nullptr;
    // The name changes only when the dictionary has one.
    if (dictionary_getsym(d, gensym("name"), &name) == NOX_ERR_NONE && name)
        x->p_name = name;
    read_attr(x, d, "title");

    t_symbol *filename = nullptr;
    t_atom_long vol = 0;
    // Each of filename and vol comes from the dictionary, else from the obex. A file is set only
    // when both are found and the name is not empty; otherwise vol is taken (0 when missing) and
    // any file watcher is freed.
    bool hasname = dictionary_getsym(d, gensym("filename"), &filename) == NOX_ERR_NONE ||
                   object_obex_lookupsym(&x->p_ob, gensym("filename"), &filename) == NOX_ERR_NONE;
    bool hasvol = dictionary_getlong(d, gensym("vol"), &vol) == NOX_ERR_NONE ||
                  object_obex_lookuplong(&x->p_ob, gensym("vol"), &vol) == NOX_ERR_NONE;
    if (hasname && hasvol && nonempty(filename)) {
        jpatcher_filename(x, filename, static_cast<short>(vol));
    } else {
        x->p_vol = hasvol ? vol : 0;
        // Read again without a file: a watch of the file it had ends.
        if (x->p_filewatcher) {
            filewatcherclient_free(reinterpret_cast<t_filewatcherclient *>(x->p_filewatcher));
            x->p_filewatcher = nullptr;
        }
    }

    // openrect's non-zero halves replace those of the window rectangle.
    if (x->p_openrect.x != 0. && x->p_openrect.y != 0.) {
        x->p_defrect.x = x->p_openrect.x;
        x->p_defrect.y = x->p_openrect.y;
    }
    if (x->p_openrect.width != 0. && x->p_openrect.height != 0.) {
        x->p_defrect.width = x->p_openrect.width;
        x->p_defrect.height = x->p_openrect.height;
    }
    // The first view, when there is one, takes defrect as its rect.
    if (t_object *v = first_view(x)) {
        double r[4] = {x->p_defrect.x, x->p_defrect.y, x->p_defrect.width, x->p_defrect.height};
        object_attr_setdouble_array(v, gensym("rect"), 4, r);
    }
    // Boxes and lines are pasted while p_fileversion still holds the file's value; only afterwards
    // is it set to 1.
    jpatcher_pastefromdictionary(x, d);
    x->p_fileversion = 1;
    return NOX_ERR_NONE;
}
