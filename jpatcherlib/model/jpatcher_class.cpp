// The patcher library's global symbols and the registration of the patcher class: its attributes
// (jpatcher_attrs.cpp), its messages, the global patcher name table with its quit task, the id
// table, and the kernel's outlet hooks that let overflow handling find a patcher's own flag.
#include <cstring>
#include <utility>

#include "core/kernel/class.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/quittask.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jinletoutlet.h"
#include "core/files/loader.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "jpatcherlib/model/jpatcher_messages.h"
#include "parameter/param_colors.h"

using namespace nox_model;

// Symbols cached by jpatcher_syms_init; they stay null until it runs, which is why
// jpatcher_initclass tests ps_jpatcher before building the class.
t_symbol *ps_patchernotify, *ps_boxnotify, *ps_linenotify, *ps_free, *ps_redraw, *ps_redrawcontents,
    *ps_newobject, *ps_title, *ps_bgcolor, *ps_patching_rect, *ps_presentation_rect, *ps_varname_set,
    *ps_varname_unset, *ps_zorder, *ps_background, *ps_linechanged, *ps_snaptogrid, *ps_textchanged,
    *ps_fontchanged, *ps_jpatcher, *ps_box;

// The default grid spacing, 15 in each of its two entries.
double nox_model::g_defaultgrid[2] = {15., 15.};

namespace {

// Set only once the class is built and registered; jpatcher_initclass returns at once while it is
// non-null, and a failed class_new leaves it null so a later call tries again.
t_noxclass *s_class = nullptr;
// The patcher id table behind patcherid_table(); it stays null if hashtab_new fails, so callers of
// that accessor must allow for null.
t_hashtab *s_patcherid_to_patcher = nullptr;
// The global patcher name table, registered in the nobox namespace as "__pattr_marker_tab" and
// taken down by jpatcher_quittask.
t_hashtab *g_globalpatchernames = nullptr;

// The library's global words, in the order they are interned.
const char *const kLibraryWords[] = {
    "object", "patcher", "jpatcher", "jpatchline", "patcherview", "juiobject", "patchernotify",
    "boxnotify", "linenotify", "user", "rect", "free", "imbed", "unimbed", "snaptogrid", "invis",
    "toolbarvisible", "newobject", "redraw", "redrawcontents", "textchanged", "grabfocus",
    "bfixwidth", "fontchanged", "inletoutlet", "linechanged",
    "box", "count", "locked", "firstobject", "lastobject", "firstline", "firstview", "title", "name",
    "filepath", "savefilepath", "filename", "dirty", "bglocked", "bghidden", "fghidden",
    "showcaption", "hidecaption", "font", "bgcolor", "editing_bgcolor", "gridsize", "controller",
    "noxclass", "parentclass", "parentpatcher", "toppatcher", "scrolloffset", "scrollorigin", "wind",
    "noedit", "collective", "cansave", "newdefault", "connect", "hiddenconnect", "disconnect", "apply",
    "applydeep", "applyif", "applydeepif", "remove", "getnamed", "getlogical", "bringtofront",
    "sendtoback", "unlockedinteraction",
    "presentation_rect", "patching_rect", "position", "presentation_position", "patching_position",
    "size", "presentation_size", "patching_size", "hint", "fontname", "fontsize", "fontface",
    "textcolor", "hidden", "nextobject", "prevobject", "varname", "id", "canhilite", "zorder", "color",
    "background", "ignoreclick", "hide", "show", "move", "offset", "respondtoclick", "drawfirstin",
    "outline", "growy", "growboth", "nogrow", "drawinlast", "transparent", "mousedragdelta",
    "textfield", "opaque", "useimagebuffer", "message", "help", "subpatcher", "understands",
    "startpoint", "endpoint", "pending", "nummidpoints", "midpoints", "box1", "outletnum", "box2",
    "inletnum", "boundingbox", "straightthresh", "straightstart", "straightend", "nextline",
    "visible", "presentation", "zoomfactor", "nextview", "jgraphics", "topview", "insertsegment",
    "removesegment", "setmidpoint", "completeconnection", "focusgained", "focuslost", "key",
    "keyfilter", "mouseenter", "mousemove", "mousedown", "mousedrag", "mouseup", "mousedoubleclick",
    "mousewheel", "mouseleave", "dropfiles", "moved", "resized", "vis", "bcut", "bcopy", "bpaste",
    "bpastepic", "bclear", "bundo", "bredo",
    "owner", "textmargins", "editonclick", "selectallonedit", "noactivate", "readonly", "wordwrap",
    "useellipsis", "autoscroll", "wantsreturn", "wantstab", "underline", "autofixwidth", "emptytext",
    "justification",
    "red", "green", "blue", "alpha", "rgba", "set", "defaultname", "varname_set", "varname_unset"};

// Further words the class registration interns ("x86" is interned but not kept).
const char *const kClassWords[] = {
    "topserialnumber", "filechanged", "##nextobexprototype##", "##mixerengineinstance##",
    "##pluginterface##", "viewownswindow", "getcpuusage_forpatcher", "inserttext", "dsp64", "#S",
    "pluginterface", "plugcontext", "##obexprototype##", "appversion", "major", "minor", "revision",
    "architecture", "x86", "x64"};

} // namespace

// Installed only when the name table was made. It unregisters before chucking so the registry
// never names a freed table, and it nulls the pointer so a second call does nothing and
// globalname_table() then gives null.
void jpatcher_quittask(void)
{
    if (g_globalpatchernames) {
        object_unregister(g_globalpatchernames);
        hashtab_chuck(g_globalpatchernames);
        g_globalpatchernames = nullptr;
    }
}

namespace {

// Outlet hook: gives the top patcher of a patcher object, and null for any object that is not a
// patcher.
t_object *hook_toppatcher(t_object *patcher)
{
    if (!jpatcher_is_patcher(patcher))
        return nullptr;
    return reinterpret_cast<t_object *>(jpatcher_gettoppatcher(reinterpret_cast<t_jpatcher *>(patcher)));
}

// Outlet hook: gives the kernel the address of the patcher's own p_outletsdisabled byte, so
// overflow handling reads and writes that flag in place; null for non-patchers.
char *hook_outletsdisabled(t_object *patcher)
{
    if (!jpatcher_is_patcher(patcher))
        return nullptr;
    return &reinterpret_cast<t_jpatcher *>(patcher)->p_outletsdisabled;
}

} // namespace

char g_dont_show_subpatchers = 0;

// Null before jpatcher_initclass has run or if the table could not be made.
t_hashtab *nox_model::patcherid_table() { return s_patcherid_to_patcher; }
// Null before class init, after the quit task, or if creation failed.
t_hashtab *nox_model::globalname_table() { return g_globalpatchernames; }

t_noxclass *jpatcher_class(void) { return s_class; }

// Interns every library word first, then caches the ones this library compares against; interning
// the same string twice gives the same symbol, so the cached pointers match those interned in the
// loop.
void jpatcher_syms_init(void)
{
    for (const char *w : kLibraryWords)
        gensym(w);
    ps_patchernotify = gensym("patchernotify");
    ps_boxnotify = gensym("boxnotify");
    ps_linenotify = gensym("linenotify");
    ps_free = gensym("free");
    ps_redraw = gensym("redraw");
    ps_redrawcontents = gensym("redrawcontents");
    ps_newobject = gensym("newobject");
    ps_title = gensym("title");
    ps_bgcolor = gensym("bgcolor");
    ps_patching_rect = gensym("patching_rect");
    ps_presentation_rect = gensym("presentation_rect");
    ps_varname_set = gensym("varname_set");
    ps_varname_unset = gensym("varname_unset");
    ps_zorder = gensym("zorder");
    ps_background = gensym("background");
    ps_linechanged = gensym("linechanged");
    ps_snaptogrid = gensym("snaptogrid");
    ps_textchanged = gensym("textchanged");
    ps_fontchanged = gensym("fontchanged");
    ps_jpatcher = gensym("jpatcher");
    ps_box = gensym("box");
    accessor_syms_init();
}

// Order matters here: symbols before the class, attributes before messages, the undocumented mark
// only around register_messages, registration before the hooks, and s_class set only after
// class_register so a repeat call cannot return early on a half-built class.
void jpatcher_initclass(void)
{
    if (s_class)
        return;
    // Callers may have run jpatcher_syms_init already; ps_jpatcher being set shows that.
    if (!ps_jpatcher)
        jpatcher_syms_init();
    t_noxclass *c = class_new("jpatcher", reinterpret_cast<method>(jpatcher_new),
                              nox_kernel_internal::as_method(jpatcher_free), sizeof(t_jpatcher), nullptr,
                              atomtype_gimme, 0);
    // Nothing is installed and s_class stays null, so the whole setup can be retried.
    if (!c)
        return;
    class_obexoffset_set(c, offsetof(t_jpatcher, p_obex));
    register_attributes(c);

    // When the table cannot be made, it is neither registered nor given a quit task, and
    // globalname_table() returns null.
    g_globalpatchernames = hashtab_new(0);
    if (g_globalpatchernames) {
        hashtab_flags(g_globalpatchernames, HASHTAB_FLAG_KEEP);
        object_register(_sym_nobox, gensym("__pattr_marker_tab"), g_globalpatchernames);
        quittask_install(reinterpret_cast<method>(jpatcher_quittask), nullptr);
    }

    t_atom one;
    atom_setlong(&one, 1);
    // A long attribute holding 1, attached as a sticky attribute to each message method bound
    // while the sticky table is set.
    t_object *undocumented = attribute_new_atoms("undocumented", gensym("long"), 0, 1, &one);
    // The kernel applies the class's "sticky_method" table to each method bound while it is set.
    if (undocumented)
        class_sticky(c, gensym("sticky_method"), gensym("undocumented"), undocumented);
    register_messages(c);
    // Cleared straight after the messages, so methods bound later, such as those in
    // jpatcher_file_initclass, are not marked undocumented.
    class_sticky_clear(c, gensym("sticky_method"), gensym("undocumented"));
    jpatcher_file_initclass(c);
    class_register(_sym_nobox, c);
    // The colours a host sequencer may set for patchers.
    for (const auto &[attr, color] : {std::pair{"bgcolor", "surface_bg"}, std::pair{"editing_bgcolor", "surface_bg"},
                                      std::pair{"default_plcolor", "control_fg"},
                                      std::pair{"locked_iocolor", "contrast_frame"},
                                      std::pair{"unlocked_iocolor", "contrast_frame"}})
        class_parameter_register_default_color(c, gensym(attr), gensym(color));
    jpatcher_install_vpatcher();
    // From here jpatcher_class() returns the class, before the inlet, outlet and patchline classes
    // are set up.
    s_class = c;
    jinlet_initclass();
    joutlet_initclass();

    for (const char *w : kClassWords)
        gensym(w);
    // Made with 197 slots; on failure it stays null and patcherid_table() returns null.
    s_patcherid_to_patcher = hashtab_new(197);
    if (s_patcherid_to_patcher)
        hashtab_flags(s_patcherid_to_patcher, HASHTAB_FLAG_KEEP);

    // Zero-initialised, so any hook field not assigned below stays null.
    t_outlet_patcherhooks hooks = {};
    hooks.toppatcher = hook_toppatcher;
    hooks.outletsdisabled = hook_outletsdisabled;
    hooks.error_obtrusive = jpatcher_overflow_obtrusive;
    outlet_setpatcherhooks(&hooks);
    jpatcher_obtrusive_install();
    // Read, change, write back: only findwindow is replaced and every other loader hook already
    // set is kept.
    t_loader_hooks lh;
    loader_gethooks(&lh);
    lh.findwindow = jpatcher_findtoplevelwindow;
    loader_sethooks(&lh);
    patchertabimpl_initclass();
    jpatcher_installwalkers();
    jpatchline_initclass();
}

// Sends file-format registrations to the object bound to the nox symbol, if that object answers
// them.
void jpatcher_registerfileformats(void)
{
    // Sent only when `nox` is bound and answers "fileformat" (its file-format group), so a
    // start-up without that group does not post "doesn't understand".
    t_object *nox = _sym_nox ? _sym_nox->thing : nullptr;
    if (!nox || !zgetfn(nox, gensym("fileformat")))
        return;
    // One buffer for all the calls: the JSON call reads the first two atoms, each page call reads
    // all five.
    t_atom a[5];
    atom_setsym(a, gensym(".json"));
    atom_setsym(a + 1, gensym("JSON"));
    typedmess(nox, gensym("fileformat"), 2, a);
    // Text files and the documentation pages, so that the file database harvests the pages;
    // the pages' kinds show their names without the suffix.
    struct Page {
        const char *suffix, *kind;
        long nosub;
    };
    // Only the three documentation kinds have nosub set, so only they get a definekind call below;
    // plain ".xml" text files get the fileformat call alone.
    const Page pages[] = {{".xml", "textfile", 0},
                          {".noxref.xml", "reffile", 1},
                          {".noxtut.xml", "tutorial", 1},
                          {".noxvig.xml", "vignette", 1}};
    for (const Page &pg : pages) {
        atom_setsym(a, gensym(pg.suffix));
        atom_setsym(a + 1, gensym("TEXT"));
        atom_setlong(a + 2, pg.nosub);
        atom_setsym(a + 3, gensym(""));
        atom_setsym(a + 4, gensym(pg.kind));
        typedmess(nox, gensym("fileformat"), 5, a);
        // definekind is sent only when nox answers it, for the same reason as the fileformat check
        // above; @showextension 0 makes the kind show names without the suffix.
        if (pg.nosub && zgetfn(nox, gensym("definekind"))) {
            t_atom k[3];
            atom_setsym(k, gensym(pg.kind));
            atom_setsym(k + 1, gensym("@showextension"));
            atom_setlong(k + 2, 0);
            typedmess(nox, gensym("definekind"), 3, k);
        }
    }
}
