// The patcher document: creation (from a dictionary, from legacy numbers, or empty), the end of
// creation, freeing, identity, links to boxes, cords and views, parents and the dirty state.
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/projects/project.h"
#include "jpatcherlib/model/filewatcherclient.h"
#include "parameter/parameter.h"

#include <cstdio>
#include <vector>

#include "core/files/path.h"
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
#include "core/kernel/loadbang_queue.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/defer.h"
#include "core/sched/eventcontext.h"
#include "core/sched/scheduler.h"
#include "core/shell/defaults.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "core/kernel/delivery_free.h"
#include "core/kernel/attr_owner.h"

using namespace nox_model;

namespace {

t_atom_long s_next_patcherid = 1;
t_jpatcher_hooks s_hooks = {};

void clear_list(t_linklist *&l)
{
    if (l) {
        object_free(l);
        l = nullptr;
    }
}

t_linklist *plain_list()
{
    t_linklist *l = linklist_new();
    if (l)
        linklist_flags(l, LINKLIST_FLAG_NOMETHODS | LINKLIST_FLAG_KEEP);
    return l;
}

} // namespace

void jpatcher_sethooks(const t_jpatcher_hooks *hooks) { s_hooks = hooks ? *hooks : t_jpatcher_hooks{}; }
const t_jpatcher_hooks *jpatcher_gethooks(void) { return &s_hooks; }

double nox_model::font_heightratio(t_symbol *name, long italic, long bold, double size)
{
    return s_hooks.font_heightratio ? s_hooks.font_heightratio(name, italic, bold, size) : 0.;
}

t_symbol *nox_model::pref_getsym(const char *name, t_symbol *def)
{
    t_object *nox = _sym_nox ? _sym_nox->thing : nullptr;
    if (nox && object_attr_get(nox, gensym(name))) {
        t_symbol *s = object_attr_getsym(nox, gensym(name));
        if (s && s != _sym_nothing)
            return s;
    }
    return def;
}

double nox_model::pref_getfloat(const char *name, double def)
{
    t_object *nox = _sym_nox ? _sym_nox->thing : nullptr;
    if (nox && object_attr_get(nox, gensym(name)))
        return object_attr_getfloat(nox, gensym(name));
    return def;
}

long nox_model::pref_getchar(const char *name, long def)
{
    t_object *nox = _sym_nox ? _sym_nox->thing : nullptr;
    if (nox && object_attr_get(nox, gensym(name)))
        return object_attr_getchar(nox, gensym(name));
    return def;
}

// ---- identity ------------------------------------------------------------------------------------

t_symbol *jpatcher_newpatcherid(void)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "pat-%lld", static_cast<long long>(s_next_patcherid++));
    return gensym(buf);
}

t_symbol *jpatcher_getpatcherid(t_jpatcher *x) { return x ? x->p_patcherid : nullptr; }

t_jpatcher *jpatcher_frompatcherid(t_symbol *id)
{
    t_hashtab *t = patcherid_table();
    t_object *o = nullptr;
    if (!t || !id || hashtab_lookup(t, id, &o) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_jpatcher *>(o);
}

long jpatcher_is_patcher(void *x)
{
    return x && object_classname(x) == ps_jpatcher;
}

// ---- initial values -------------------------------------------------------------------------------

void jpatcher_initdefaults(t_jpatcher *x)
{
    t_symbol *empty = _sym_nothing;
    x->p_box = nullptr;
    x->p_loadbangserial = 0;
    x->p_nextloadbang = nullptr;
    x->p_defrect = {0., 0., 640., 480.};
    x->p_title = x->p_name = x->p_filename = empty;
    x->p_vol = 0;
    x->p_nextobjid = 1;
    x->p_namechangelog = nullptr;
    x->p_newestobject = nullptr;
    x->p_newestline = nullptr;
    x->p_hiddenmode = 0;
    x->p_linecount = 0;
    x->p_pasteoffset[0] = x->p_pasteoffset[1] = 0.;
    x->p_freeing = 0;
    x->p_locked = 1;
    x->p_noedit = 0;
    x->p_abstraction = 0;
    x->p_cansave = 1;
    x->p_bglocked = 0;
    x->p_compiled = 0;
    x->p_freed = 0;
    x->p_assoc = nullptr;
    x->p_gridsize[0] = g_defaultgrid[0];
    x->p_gridsize[1] = g_defaultgrid[1];
    x->p_boxscale = x->p_fontscale = 1.;
    x->p_inlettargetwidth = 9.;
    x->p_inletscaleratio = 0.85;
    x->p_iocornersize = 3.;
    const double grey = 146. / 255.;
    x->p_drawparams = {3.f, 0.f, 3.f, 0.f, 0.f, 1.f, {grey, grey, grey, 1.}, {1., 1., 1., 0.}};
    x->p_boxanimatetime = 200;
    x->p_presentation = 0;
    x->p_freebangdone = 0;
    x->p_windowexec[0] = x->p_windowexec[1] = 0;
    x->p_enablehscroll = x->p_enablevscroll = 1;
    x->p_openinpresentation = 0;
    x->p_toolbarvisible = 1;
    x->p_toolbarid = empty;
    x->p_default_fontname = pref_getsym("default_fontname", gensym("Arial"));
    x->p_default_fontsize = pref_getfloat("default_fontsize", 12.);
    x->p_default_fontface = 0;
    x->p_globalpatchername = empty;
    x->p_defaultfocusbox = empty;
    x->p_allowmod = x->p_dragging = 0;
    x->p_gridonopen = x->p_gridsnaponopen = x->p_imprint = x->p_importing = 0;
    x->p_fromlegacyargs = x->p_savingdefault = x->p_visited = 0;
    x->p_save_frozen_text = 1;
    x->p_bulkupdate = 0;
    x->p_inletinset = 5.;
    x->p_sourcefilename = empty;
    x->p_savingview = nullptr;
    x->p_openrect = {0., 0., 0., 0.};
    x->p_fileversion = 1;
    x->p_tempmark = 0;
    x->p_tempused = 0;
    x->p_dspchain = nullptr;
    x->p_zoomfactor = 1.;
    x->p_devicewidth = x->p_deviceheight = 0.;
    x->p_savedserial = 0;
    x->p_showrootpatcherontab = 1;
    x->p_showontab = 0;
    x->p_lockededit = 0;
    x->p_statusbarvisible = 2;
    x->p_displayflag = 1;
    x->p_displaylong = 0;
    const double display[11] = {0.3, 1, 0.9, 0.4, 0.6, 1, 0.9, 0.3, 0.3, 3, 0.5};
    for (int i = 0; i < 11; i++)
        x->p_displayvalues[i] = display[i];
    x->p_showcpuusage = 0;
    x->p_savetoolbarid = empty;
    x->p_readonlytoolbarid = gensym("readonlypatcher");
    x->p_description = x->p_digest = x->p_tags = empty;
    x->p_saver = nullptr;
    x->p_savepath = 0;
    x->p_ishelpfile = 0;

    // The eight colours come from the object defaults; without one they stay as they are.
    t_jrgba *colours[] = {&x->p_bgcolor, &x->p_editing_bgcolor, &x->p_edit_framecolor,
                          &x->p_locked_iocolor, &x->p_unlocked_iocolor, &x->p_default_plcolor,
                          &x->p_default_sigplcolor, &x->p_default_matrixplcolor};
    const char *names[] = {"bgcolor", "editing_bgcolor", "edit_framecolor", "locked_iocolor",
                           "unlocked_iocolor", "default_plcolor", "default_sigplcolor",
                           "default_matrixplcolor"};
    for (int i = 0; i < 8; i++)
        jpatcher_getdefaultcolor(x, gensym(names[i]), colours[i]);

    // A new id; the table holds only the current id of each live patcher.
    t_hashtab *ids = patcherid_table();
    if (ids && x->p_patcherid && x->p_patcherid != empty) {
        t_object *o = nullptr;
        if (hashtab_lookup(ids, x->p_patcherid, &o) == NOX_ERR_NONE && o == &x->p_ob)
            hashtab_chuckkey(ids, x->p_patcherid);
    }
    x->p_patcherid = jpatcher_newpatcherid();
    if (ids)
        hashtab_storeflags(ids, x->p_patcherid, &x->p_ob, HASHTAB_FLAG_KEEP);
}

t_noxerr jpatcher_getdefaultcolor(t_jpatcher *x, t_symbol *attrname, t_jrgba *c)
{
    // The entry "jpatcher_<attribute>" of the patcher's own defaults object, else the global one.
    // Without an entry (or with one that is not a colour) the colour is left untouched.
    if (!x || !attrname || !c)
        return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    char alloc = 0;
    if (defaults_attr_getvalueof(&x->p_ob, attrname, &ac, &av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    t_noxerr err = NOX_ERR_GENERIC;
    if (ac >= 3 && av) {
        c->red = atom_getfloat(av);
        c->green = atom_getfloat(av + 1);
        c->blue = atom_getfloat(av + 2);
        c->alpha = ac >= 4 ? atom_getfloat(av + 3) : 1.;
        err = NOX_ERR_NONE;
    }
    if (alloc && av)
        sysmem_freeptr(av);
    return err;
}

// ---- creation -------------------------------------------------------------------------------------

namespace {

// The entries of a prototype table handed to the next patcher made (the host's services for a
// device patcher) join the patcher's obex, never owned by it. "collective" is the collective
// layer's to take; "defaults" is taken only where the host's plug-in interface asks for it
// (a "plugcontext" other than 2).
void take_pending_prototype(t_jpatcher *x)
{
    t_symbol *pending = gensym("##nextobexprototype##");
    auto *table = reinterpret_cast<t_hashtab *>(pending->thing);
    if (!table)
        return;
    pending->thing = nullptr;
    t_object *iface = nullptr;
    bool defaults = hashtab_lookup(table, gensym("##pluginterface##"), &iface) == NOX_ERR_NONE && iface &&
                    object_attr_getlong(iface, gensym("plugcontext")) != 2;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(table, &n, &keys) != NOX_ERR_NONE || !keys)
        return;
    for (t_atom_long i = 0; i < n; i++) {
        t_symbol *key = keys[i];
        t_object *value = nullptr;
        if (key == gensym("collective") || (key == gensym("defaults") && !defaults))
            continue;
        if (hashtab_lookup(table, key, &value) == NOX_ERR_NONE)
            object_obex_storeflags(&x->p_ob, key, value, 1);
    }
    sysmem_freeptr(keys);
}

// The "project" dictionary of a patcher dictionary (inside its "patcher" entry when it has one).
t_dictionary *device_project_dictionary(t_dictionary *d)
{
    t_object *inner = nullptr;
    if (dictionary_entryisdictionary(d, gensym("patcher")) &&
        dictionary_getdictionary(d, gensym("patcher"), &inner) == NOX_ERR_NONE && inner)
        d = reinterpret_cast<t_dictionary *>(inner);
    t_object *pd = nullptr;
    if (!dictionary_entryisdictionary(d, gensym("project")) ||
        dictionary_getdictionary(d, gensym("project"), &pd) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_dictionary *>(pd);
}

} // namespace

void *jpatcher_new(t_symbol *s, long argc, t_atom *argv)
{
    t_noxclass *c = jpatcher_class();
    if (!c)
        return nullptr;
    auto *x = static_cast<t_jpatcher *>(object_alloc(c));
    if (!x)
        return nullptr;
    if (!object_register(_sym_nobox, symbol_unique(), x)) {
        object_free(x);
        return nullptr;
    }
    t_symbol *pP = gensym("#P"), *pB = gensym("#B");
    x->p_creatorpatcher = pP->thing;
    x->p_creatorbox = pB->thing;
    x->p_fontstate = static_cast<t_jpatcher_fontstate *>(sysmem_newptrclear(sizeof(t_jpatcher_fontstate)));
    if (x->p_fontstate) {
        x->p_fontstate->fontname = _sym_nothing;
        x->p_fontstate->fontnum = -1;
    }
    pP->thing = &x->p_ob;

    t_dictionary *d = nullptr;
    if (argc > 0 && argv && argv[0].type == atomtype_obj && argv[0].value.w_obj &&
        object_classname(argv[0].value.w_obj) == _sym_dictionary)
        d = reinterpret_cast<t_dictionary *>(argv[0].value.w_obj);

    // A patcher made during a project's event takes that project (asked before this patcher's own
    // loading context opens).
    t_project *project = event_getproject();

    // Scheduler and event context.
    t_scheduler *previous = nullptr;
    bool changed_scheduler = false, began_context = false;
    if (x->p_creatorpatcher) {
        t_object *sched = nullptr;
        if (object_obex_lookup(x->p_creatorpatcher, gensym("#S"), &sched) == NOX_ERR_NONE && sched) {
            object_obex_store(&x->p_ob, gensym("#S"), sched);
            previous = scheduler_set(reinterpret_cast<t_scheduler *>(sched));
            changed_scheduler = true;
        }
    } else {
        eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, EVENTCONTEXT_VARIANT_CONSTRUCTION, 0, x);
        began_context = true;
    }

    x->p_boxes = plain_list();
    x->p_lines = plain_list();
    x->p_views = plain_list();
    x->p_pvars = plain_list();
    x->p_nametable = hashtab_new(0);
    if (x->p_nametable)
        hashtab_flags(x->p_nametable, HASHTAB_FLAG_KEEP);
    x->p_redrawqueue = reinterpret_cast<t_object *>(
        sysqelem_new(x, nox_kernel_internal::as_method(jpatcher_redrawqfn), nullptr, nullptr));
    t_atom self;
    atom_setobj(&self, x);
    // The controller class comes with the editing model; until it is registered there is none.
    t_object *cclass = nullptr;
    t_hashtab *nobox = class_namespace_fromsym(_sym_nobox);
    if (nobox && hashtab_lookup(nobox, gensym("jpatchercontroller"), &cclass) == NOX_ERR_NONE && cclass)
        x->p_controller = static_cast<t_object *>(object_new_typed(_sym_nobox, gensym("jpatchercontroller"), 1, &self));
    x->p_classnamespace = _sym_box;
    x->p_project = nullptr;
    x->p_ownsproject = 0;
    jpatcher_initdefaults(x);
    if (project)
        jpatcher_setproject(x, reinterpret_cast<t_object *>(project));

    // Prototype services inherited from the patcher being loaded around this one.
    if (x->p_creatorpatcher) {
        t_object *proto = nullptr;
        if (object_obex_lookup(x->p_creatorpatcher, gensym("##obexprototype##"), &proto) == NOX_ERR_NONE &&
            proto)
            object_obex_storeflags(&x->p_ob, gensym("##obexprototype##"), proto, 1);
    }
    take_pending_prototype(x);

    // Inside the host, a patcher that no project's event claimed makes its device project from the
    // "project" dictionary it was saved with.
    if (d && !project && param_host_is_stage9()) {
        t_dictionary *pd = device_project_dictionary(d);
        if (pd)
            project_newfrompatcherdictionary(&x->p_ob, pd);
    }

    long visible = 0, locked = 1, fromnumbers = 0;
    if (d) {
        jpatcher_fromdictionary(x, d);
        t_atom_long v = 0;
        if (dictionary_getlong(d, gensym("visible"), &v) == NOX_ERR_NONE)
            visible = static_cast<long>(v);
        if (dictionary_getlong(d, gensym("locked"), &v) == NOX_ERR_NONE)
            locked = static_cast<long>(v);
        x->p_fromlegacyargs = 0;
    } else if (argc > 0 && argv) {
        fromnumbers = 1;
        double *r = &x->p_defrect.x;
        for (long i = 0; i < 4 && i < argc; i++)
            r[i] = atom_getfloat(argv + i);
        if (argc > 4)
            locked = static_cast<long>(atom_getlong(argv + 4));
        if (argc > 5)
            visible = static_cast<long>(atom_getlong(argv + 5));
        x->p_importing = 1;
        x->p_fromlegacyargs = 1;
        if (!x->p_creatorpatcher)
            x->p_vol = path_getdefault();
    }
    long presentation = x->p_openinpresentation;

    t_object *definer = nullptr;
    if (object_obex_lookup(&x->p_ob, gensym("##attributedefiner##"), &definer) == NOX_ERR_NONE && definer)
        object_method(definer, gensym("defineattributes"), x, d);

    (void)locked; // every patcher is locked: the value is dropped
    if (presentation)
        jpatcher_setpresentation(x, 1);
    if (visible && !g_dont_show_subpatchers && s_hooks.show)
        s_hooks.show(x);
    if (!fromnumbers)
        jpatcher_pop(x, 0);

    object_attach_byptr_register(x, x, _sym_nobox);

    if (changed_scheduler)
        scheduler_set(previous);
    if (began_context)
        eventcontext_end();
    (void)s;
    return x;
}

void jpatcher_pop(t_jpatcher *x, long show)
{
    if (!x)
        return;
    // The outer binding comes back only while "#P" still names this patcher, in creation. A "pop"
    // sent at run time (through thispatcher) leaves the bindings alone: the patcher's creator may
    // be gone by then, and "#P" would name freed memory for whatever is made next.
    if (gensym("#P")->thing == &x->p_ob) {
        gensym("#P")->thing = x->p_creatorpatcher;
        gensym("#B")->thing = x->p_creatorbox;
    }
    if (show && !g_dont_show_subpatchers && s_hooks.show)
        s_hooks.show(x);
    x->p_importing = 0;
    if (x->p_fontstate)
        x->p_fontstate->fontnum = -1;
    loadbang_queueobject(&x->p_ob);
    g_nox_newest = x;
}

// ---- freeing --------------------------------------------------------------------------------------

namespace {

// What goes before a patcher's boxes: the freebang, the links to the outside, the views and the
// cords.
void free_head(t_jpatcher *x)
{
    freebang_forget(x);
    jpatcher_freebang(x);
    loadbang_deleteobject(&x->p_ob);
    x->p_freed = 1;
    if (x->p_assoc) {
        if (method m = zgetfn(x->p_assoc, gensym("pclose")))
            m(x->p_assoc, x);
    }
    jpatcher_patchernotify(x, ps_free);
    object_detach_byptr(x, x);
    // Every owner of a pending obtrusive error hears of its dismissal while its boxes still live.
    jpatcher_clearall_obtrusiveerrors(x);
    jpatcher_freetabs(x);
    jpatcher_setdspchain(x, nullptr);
    clear_list(x->p_views);
    if (x->p_filewatcher) {
        filewatcherclient_free(reinterpret_cast<t_filewatcherclient *>(x->p_filewatcher));
        x->p_filewatcher = nullptr;
    }

    x->p_freeing = 1;
    // Cords first, then the boxes from the start of the list, each taken out before it is freed.
    if (x->p_lines) {
        while (linklist_getsize(x->p_lines) > 0) {
            t_object *l = static_cast<t_object *>(linklist_getindex(x->p_lines, 0));
            linklist_chuckindex(x->p_lines, 0);
            object_free(l);
        }
        clear_list(x->p_lines);
    }
    // Boxes deleted from this patcher inside a delivery that is still running go first, while
    // the patcher they name still lives (other boxes waiting keep waiting).
    outlet_free_pending_of(x);
}

// The subpatcher an object box holds and frees with itself ("p" and abstractions), or null.
t_jpatcher *held_subpatcher(t_object *item)
{
    t_jbox *b = walk_box(item);
    if (!b || object_classname(item) != _sym_newobj)
        return nullptr;
    t_object *o = b->b_firstin;
    if (!o || o == item || !jpatcher_is_patcher(o))
        return nullptr;
    return reinterpret_cast<t_jpatcher *>(o);
}

// The subpatcher whose contents free_boxes has freed already: its box is being freed now, and
// the box's free of the subpatcher does only what follows the boxes.
thread_local t_jpatcher *t_emptied = nullptr;

// Frees the boxes of a patcher, from the start of the list, each taken out before it is freed.
// A box that holds a subpatcher has the subpatcher's head and boxes freed first, in the same
// order as the box's own free would (so the order of frees is that of a walk down the tree), and
// is freed itself once they are gone. The walk keeps its place in a list of its own instead of on
// the stack: patchers nested to any depth (scripting makes them past the load bound) free
// without running out of stack.
void free_boxes(t_jpatcher *root)
{
    struct Frame {
        t_jpatcher *patcher;
        t_object *box; // the box holding the patcher, freed once the patcher's boxes are gone
    };
    std::vector<Frame> frames;
    frames.push_back({root, nullptr});
    while (!frames.empty()) {
        t_jpatcher *x = frames.back().patcher;
        if (x->p_boxes && linklist_getsize(x->p_boxes) > 0) {
            t_object *b = static_cast<t_object *>(linklist_getindex(x->p_boxes, 0));
            linklist_chuckindex(x->p_boxes, 0);
            if (t_jpatcher *sub = held_subpatcher(b)) {
                free_head(sub);
                frames.push_back({sub, b});
            } else {
                object_free(b);
            }
            continue;
        }
        t_object *box = frames.back().box;
        frames.pop_back();
        if (box) {
            t_jpatcher *outer = t_emptied;
            t_emptied = x;
            object_free(box);
            t_emptied = outer;
        }
    }
}

} // namespace

void jpatcher_free(t_jpatcher *x)
{
    if (t_emptied == x) {
        t_emptied = nullptr; // head and boxes freed by the walk of the patcher above
    } else {
        free_head(x);
        free_boxes(x);
    }
    if (x->p_boxes)
        clear_list(x->p_boxes);
    nox_model::boxids_free(x);
    if (x->p_nametable) {
        object_free(x->p_nametable);
        x->p_nametable = nullptr;
    }
    clear_list(x->p_pvars);
    x->p_freeing = 0;

    if (x->p_controller) {
        object_free(x->p_controller);
        x->p_controller = nullptr;
    }
    jpatcher_setcoll(x, nullptr); // gives back the reference on the collective it came from
    clear_list(x->p_boxlisteners);
    x->p_dspchain = nullptr;
    if (x->p_redrawqueue) {
        object_free(x->p_redrawqueue);
        x->p_redrawqueue = nullptr;
    }
    if (gensym("#P")->thing == &x->p_ob)
        gensym("#P")->thing = nullptr;
    if (x->p_fontstate) {
        sysmem_freeptr(x->p_fontstate);
        x->p_fontstate = nullptr;
    }
    t_hashtab *names = globalname_table();
    if (names && x->p_globalpatchername && x->p_globalpatchername != _sym_nothing) {
        t_object *o = nullptr;
        if (hashtab_lookup(names, x->p_globalpatchername, &o) == NOX_ERR_NONE && o == &x->p_ob)
            hashtab_chuckkey(names, x->p_globalpatchername);
    }
    t_hashtab *ids = patcherid_table();
    if (ids && x->p_patcherid) {
        t_object *o = nullptr;
        if (hashtab_lookup(ids, x->p_patcherid, &o) == NOX_ERR_NONE && o == &x->p_ob)
            hashtab_chuckkey(ids, x->p_patcherid);
    }
    if (x->p_vismessages) {
        object_free(x->p_vismessages);
        x->p_vismessages = nullptr;
    }
    clear_list(x->p_obtrusiveerrors);
    clear_list(x->p_newobjectlog);
    clear_list(x->p_tabs);
    if (x->p_namechangelog) {
        object_free(x->p_namechangelog);
        x->p_namechangelog = nullptr;
    }
    t_object *project = x->p_project;
    x->p_project = nullptr;
    if (project && x->p_ownsproject)
        object_free(project);
    clear_list(x->p_dependencies);
    if (x->p_dependencylist) {
        object_free(x->p_dependencylist);
        x->p_dependencylist = nullptr;
    }
    object_unregister(x);
}

// ---- links ----------------------------------------------------------------------------------------

void jpatcher_linkbox(t_jpatcher *x, t_jbox *b)
{
    if (x && b && x->p_boxes) {
        linklist_insertindex(x->p_boxes, b, 0);
        x->p_tempused |= b->b_temp; // a box may come with marks
        nox_model::boxids_add(x, b);
        nox_model::linebatch_box_linked(x, b);
    }
}

void jpatcher_unlinkbox(t_jpatcher *x, t_jbox *b)
{
    if (x && b)
        nox_model::boxids_remove(x, b);
    if (!x || !b || x->p_freeing || !x->p_boxes)
        return;
    if (linklist_objptr2index(x->p_boxes, b) >= 0)
        linklist_chuckobject(x->p_boxes, b);
}

void jpatcher_linkline(t_jpatcher *x, t_object *line)
{
    if (x && line && x->p_lines) {
        linklist_insertindex(x->p_lines, line, 0);
        nox_model::linebatch_line_linked(x, line);
    }
}

void jpatcher_unlinkline(t_jpatcher *x, t_object *line)
{
    if (line) {
        nox_model::patcher_forget_line_mark(line);
        nox_model::linebatch_line_unlinked(x, line);
    }
    if (!x || !line || x->p_freeing || !x->p_lines)
        return;
    if (linklist_objptr2index(x->p_lines, line) >= 0)
        linklist_chuckobject(x->p_lines, line);
}

void jpatcher_linkview(t_jpatcher *x, t_object *view)
{
    if (x && view && x->p_views)
        linklist_append(x->p_views, view);
}

void jpatcher_unlinkview(t_jpatcher *x, t_object *view)
{
    if (!x || !view || x->p_freeing || !x->p_views)
        return;
    linklist_chuckobject(x->p_views, view);
}

// ---- parents --------------------------------------------------------------------------------------

t_jpatcher *jpatcher_getparentpatcher(t_jpatcher *x)
{
    if (!x)
        return nullptr;
    if (x->p_box)
        return reinterpret_cast<t_jpatcher *>(reinterpret_cast<t_jbox *>(x->p_box)->b_patcher);
    if (x->p_assoc) {
        if (method m = zgetfn(x->p_assoc, gensym("parentpatcher"))) {
            t_object *parent = nullptr;
            m(x->p_assoc, &parent);
            return reinterpret_cast<t_jpatcher *>(parent);
        }
    }
    return nullptr;
}

t_symbol *jpatcher_getparentclass(t_jpatcher *x)
{
    t_jpatcher *p = jpatcher_getparentpatcher(x);
    return p ? object_classname(p) : nullptr;
}

t_jpatcher *jpatcher_gettoppatcher(t_jpatcher *x)
{
    // Bounded climb: a parent chain is never deeper than this in a sane patch.
    for (int depth = 0; x && depth < 4096; depth++) {
        t_jpatcher *p = jpatcher_getparentpatcher(x);
        if (!p || p == x)
            return x;
        x = p;
    }
    return x;
}

t_symbol *jpatcher_getnoxclass(t_object *x) { return x ? object_classname(x) : nullptr; }

// ---- dirty state ----------------------------------------------------------------------------------

namespace {

bool patcher_self_dirty(t_jpatcher *x)
{
    if (!x->p_controller)
        return false; // without a controller nothing is ever edited
    t_atom_long serial = reinterpret_cast<t_atom_long>(object_method(x->p_controller, gensym("topserialnumber")));
    return serial != x->p_savedserial;
}

bool tree_dirty(t_jpatcher *x)
{
    if (patcher_self_dirty(x))
        return true;
    // Subpatchers with a file of their own keep their own state.
    return for_each_subpatcher(x, [](t_jpatcher *sub, void *) { return !sub->p_vol && patcher_self_dirty(sub); },
                               nullptr);
}

} // namespace

long jpatcher_getdirty(t_jpatcher *x)
{
    if (!x || !x->p_cansave || x->p_collective)
        return 0;
    return tree_dirty(x) ? 1 : 0;
}

void jpatcher_updatedirty(t_jpatcher *x)
{
    for (int depth = 0; x && depth < 4096; depth++) {
        jpatcher_patchernotify(x, gensym("dirty"));
        if (x->p_vol)
            break;
        x = jpatcher_getparentpatcher(x);
    }
}

// ---- abstraction marks ----------------------------------------------------------------------------

bool nox_model::for_each_subpatcher(t_jpatcher *x, bool (*fn)(t_jpatcher *, void *), void *arg)
{
    // The traversal's walk below the patcher, pre-order, stopping at the first true answer.
    struct Call {
        bool (*fn)(t_jpatcher *, void *);
        void *arg;
    } call = {fn, arg};
    auto visit = [](t_jpatcher *sub, void *data) -> long {
        auto *c = static_cast<Call *>(data);
        return c->fn(sub, c->arg) ? 1 : 0;
    };
    return jpatcher_subtraverse(x, visit, &call, 0, nullptr) != 0;
}

void jpatcher_setabstraction(t_jpatcher *x, long flag)
{
    if (!x)
        return;
    char on = flag ? 1 : 0;
    x->p_abstraction = on;
    for_each_subpatcher(x, [](t_jpatcher *sub, void *v) {
        sub->p_abstraction = *static_cast<char *>(v);
        return false;
    }, &on);
}

t_jpatcher *jpatcher_newdefault(void)
{
    // The window layer numbers untitled windows; until it does, the model counts them itself.
    static long s_untitled = 0;
    auto *x = static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, ps_jpatcher, 0, nullptr));
    if (!x)
        return nullptr;
    char name[64];
    snprintf(name, sizeof(name), "Untitled%ld", ++s_untitled);
    x->p_name = gensym(name);
    object_attr_setlong_internal(x, gensym("locked"), 0); // dropped: every patcher is locked
    object_method(x, gensym("vis"));
    if (pref_getchar("newpatchershowsdrawer", 0))
        if (t_object *v = first_view(x))
            object_method(v, gensym("patcherdrawer"));
    return x;
}

void jpatcher_setobexprototype(t_hashtab *table)
{
    gensym("##nextobexprototype##")->thing = reinterpret_cast<t_object *>(table);
}
