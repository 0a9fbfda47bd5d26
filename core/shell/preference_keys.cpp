// The preferences of `nox`: fifty keys in definition order, their accessors, and the Preferences
// window's hooks and "showprefsfolder" on the class of nox.
#include <string.h>

#include <atomic>
#include <string>

#include "core/files/filedialog.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/files/workspace.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/shell/nox.h"
#include "core/shell/nox_app.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "system/sysfolders.h"

t_nox_options g_nox_options = {
    /* autofixwidth */ 1,
    /* segpatchcords */ 0,
    /* assistance */ 1,
    /* layoutbubbles */ 1,
    /* filebrowseratstartup */ 0,
    /* helpinlockedpatchers */ 0,
    /* savedialogshowsfilelocation */ 0,
    /* autocompletion */ 1,
    /* autoboxedit_patching */ 0,
    /* autoboxedit_presentation */ 0,
    /* selecttextonclick_patching */ 0,
    /* selecttextonclick_presentation */ 0,
    /* probeenable */ 0,
    /* gridsnapdefault */ 0,
    /* gridshowdefault */ 0,
    /* snaptoobjectsdefault */ 1,
    /* disableschedstop */ 0,
    /* showwelcome */ 1,
    /* bigwheel */ 0,
    /* buttonfirst */ 0,
    /* checkencoding */ 1,
    /* fixwidthonfontchange */ 1,
    /* enablerefresh */ 1,
};

namespace {

t_symbol *S(const char *s) { return gensym(s); }

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// New patchers' grid spacing and fixed-width ratio, until the patcher model reads them.
std::atomic<double> s_grid_x{15.0};
// Start-up default for new patchers' vertical grid spacing; grid_set replaces either axis only
// with a value above 1, and preferences_getgridsizedefault reads both axes from here.
std::atomic<double> s_grid_y{15.0};
// Shared by the "fixwidthratio" attribute's accessors and by preferences_getfixwidthratio and
// preferences_setfixwidthratio, so a write through any of them is seen by all.
std::atomic<double> s_fixwidthratio{1.0};

// Accessors receive their attribute as an untyped pointer; the name is read from it as a t_attr.
t_symbol *attr_name(void *attr) { return static_cast<t_attr *>(attr)->name; }

// One value out: the getter's atom array, allocated when the caller gave none.
t_atom *one_out(long *ac, t_atom **av)
{
    char alloc = 0;
    // A null count or array pointer, or a failed allocation, gives null, which every getter in
    // this file turns into NOX_ERR_OUT_OF_MEM; the alloc flag that atom_alloc reports is not used.
    if (!ac || !av || atom_alloc(ac, av, &alloc))
        return nullptr;
    *ac = 1;
    return *av;
}

// ---- the project module's folders: its accessors once it has set them, else the text as given ----

std::atomic<t_preferences_folderfn> s_folderget{nullptr}, s_folderset{nullptr};
// Slot 0 holds the projects folder and slot 1 the stage devices folder, as folder_device picks
// them; each slot keeps its symbol while no project hooks are installed.
std::atomic<t_symbol *> s_folders[2] = {nullptr, nullptr};

// Only "defaultstagedevicesfolder" selects slot 1; "defaultprojectsfolder", and any other name,
// selects slot 0.
long folder_device(void *attr) { return attr_name(attr) == S("defaultstagedevicesfolder") ? 1 : 0; }

t_noxerr folder_get(void *, void *attr, long *ac, t_atom **av)
{
    t_atom *a = one_out(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    long device = folder_device(attr);
    // With the project module's getter installed, the answer is whatever it writes into the
    // buffer; the buffer starts empty, so a getter that writes nothing answers the empty symbol.
    if (t_preferences_folderfn get = s_folderget.load()) {
        char text[MAX_PATH_CHARS] = "";
        get(text, device);
        atom_setsym(a, S(text));
    } else {
        // Without the getter, the answer is the symbol folder_set last stored, or the empty symbol
        // when nothing has been stored.
        t_symbol *kept = s_folders[device].load();
        atom_setsym(a, kept ? kept : S(""));
    }
    return NOX_ERR_NONE;
}

t_noxerr folder_set(void *, void *attr, long ac, t_atom *av)
{
    // A set with no atoms changes nothing and still reports success.
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    t_symbol *given = atom_getsym(av);
    long device = folder_device(attr);
    if (t_preferences_folderfn set = s_folderset.load()) {
        char text[MAX_PATH_CHARS];
        // A null symbol is passed to the hook as empty text.
        strncpy_zero(text, given ? given->name : "", sizeof text);
        set(text, device);
    } else {
        // Without the hook, the symbol is stored as given, and folder_get reads it back from the
        // same slot.
        s_folders[device].store(given);
    }
    return NOX_ERR_NONE;
}

// ---- forwarded to attributes of nox: "set<name>" reads and writes "<name>" -----------------------

t_symbol *forwarded(void *attr) { return S(attr_name(attr)->name + 3); }

// Reads the attribute of nox whose name is this attribute's name without its first three
// characters ("setmixerlatency" reads "mixerlatency"). float32 and float64 attributes answer a
// float; every other type answers a long.
t_noxerr forward_get(void *x, void *attr, long *ac, t_atom **av)
{
    t_atom *a = one_out(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    t_symbol *type = static_cast<t_attr *>(attr)->type;
    if (type == _sym_float64 || type == _sym_float32)
        atom_setfloat(a, object_attr_getfloat(x, forwarded(attr)));
    else
        atom_setlong(a, object_attr_getlong(x, forwarded(attr)));
    return NOX_ERR_NONE;
}

t_noxerr forward_set(void *x, void *attr, long ac, t_atom *av)
{
    // A set with no atoms changes nothing and still reports success.
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    t_symbol *type = static_cast<t_attr *>(attr)->type;
    if (type == _sym_float64 || type == _sym_float32)
        return object_attr_setfloat(x, forwarded(attr), atom_getfloat(av));
    t_atom_long v = atom_getlong(av);
    // The event interval cannot be zero or negative: a value of 0 or -5 is stored as 1.
    if (!strcmp(attr_name(attr)->name, "seteventinterval") && v <= 0)
        v = 1;
    return object_attr_setlong(x, forwarded(attr), v);
}

// ---- the scheduler --------------------------------------------------------------------------------------

// Each setting's exchange function keeps the old value when given -1 and answers the value now.
t_atom_long throttle(t_symbol *name, t_atom_long v)
{
    // The exchange functions also report the previous value through old; only their return value
    // is used here.
    t_atom_long old = 0;
    if (name == S("setpollthrottle"))
        return sched_setpollthrottle(v, &old);
    if (name == S("setqueuethrottle"))
        return sched_setqueuethrottle(v, &old);
    // Any name other than the poll and queue throttles, which in this file means
    // "setsysqelemthrottle", goes to the redraw queue throttle.
    return sysqelem_setthrottle(v, &old);
}

t_noxerr throttle_get(void *, void *attr, long *ac, t_atom **av)
{
    t_atom *a = one_out(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    // Passing -1 reads the current value without changing it.
    atom_setlong(a, throttle(attr_name(attr), -1));
    return NOX_ERR_NONE;
}

t_noxerr throttle_set(void *, void *attr, long ac, t_atom *av)
{
    // A set with no atoms is ignored, and the exchange function's answer is discarded.
    if (ac >= 1 && av)
        throttle(attr_name(attr), atom_getlong(av));
    return NOX_ERR_NONE;
}

t_noxerr slop_get(void *, void *, long *ac, t_atom **av)
{
    t_atom *a = one_out(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    double old = 0;
    // sched_setslop takes the old-value pointer first, unlike the throttle and flush-rate
    // functions; -1 again means read without changing.
    atom_setfloat(a, sched_setslop(&old, -1));
    return NOX_ERR_NONE;
}

t_noxerr slop_set(void *, void *, long ac, t_atom *av)
{
    double old = 0;
    if (ac >= 1 && av)
        sched_setslop(&old, atom_getfloat(av));
    return NOX_ERR_NONE;
}

t_noxerr refreshrate_get(void *, void *, long *ac, t_atom **av)
{
    t_atom *a = one_out(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    double old = 0;
    // sysqelem_setflushrate takes the new value first and the old-value pointer second.
    atom_setfloat(a, sysqelem_setflushrate(-1, &old));
    return NOX_ERR_NONE;
}

t_noxerr refreshrate_set(void *, void *, long ac, t_atom *av)
{
    double old = 0;
    if (ac >= 1 && av)
        sysqelem_setflushrate(atom_getfloat(av), &old);
    return NOX_ERR_NONE;
}

t_noxerr interval_get(void *, void *, long *ac, t_atom **av)
{
    t_atom *a = one_out(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    // The timer interval is read directly, not through an exchange function.
    atom_setfloat(a, sched_gettimerinterval());
    return NOX_ERR_NONE;
}

t_noxerr interval_set(void *, void *, long ac, t_atom *av)
{
    if (ac >= 1 && av)
        sched_settimerinterval(atom_getfloat(av)); // the timer keeps at least its 1 ms minimum
    return NOX_ERR_NONE;
}

// ---- patcher defaults -----------------------------------------------------------------------------------

t_noxerr grid_get(void *, void *, long *ac, t_atom **av)
{
    // The grid is the only preference here that answers two atoms, x then y, although it is
    // defined as a float64.
    char alloc = 0;
    if (!ac || !av || atom_alloc_array(2, ac, av, &alloc))
        return NOX_ERR_OUT_OF_MEM;
    atom_setfloat(*av, s_grid_x.load());
    atom_setfloat(*av + 1, s_grid_y.load());
    *ac = 2;
    return NOX_ERR_NONE;
}

t_noxerr grid_set(void *, void *, long ac, t_atom *av)
{
    // Both axes must be given; a single atom is ignored.
    if (ac < 2 || !av)
        return NOX_ERR_NONE;
    double x = atom_getfloat(av), y = atom_getfloat(av + 1);
    // Each axis is checked on its own: "0.5 20" keeps the current x and sets y to 20.
    if (x > 1)
        s_grid_x.store(x);
    if (y > 1)
        s_grid_y.store(y);
    return NOX_ERR_NONE;
}

t_noxerr ratio_get(void *, void *, long *ac, t_atom **av)
{
    t_atom *a = one_out(ac, av);
    if (!a)
        return NOX_ERR_OUT_OF_MEM;
    atom_setfloat(a, s_fixwidthratio.load());
    return NOX_ERR_NONE;
}

t_noxerr ratio_set(void *, void *, long ac, t_atom *av)
{
    // The ratio is stored as given, with no range applied.
    if (ac >= 1 && av)
        s_fixwidthratio.store(atom_getfloat(av));
    return NOX_ERR_NONE;
}

// ---- annotations -------------------------------------------------------------------------------------

void enumvals(t_noxclass *c, const char *name, std::initializer_list<const char *> choices, bool numbers)
{
    // Builds one space-separated "enumvals" text that is parsed into atoms.
    std::string text;
    for (const char *ch : choices) {
        if (!text.empty())
            text += " ";
        // Numeric choices are used as written; text labels are translated first through str_tr.
        std::string t = numbers ? ch : str_tr(ch);
        // A choice that contains a space after translation is quoted so that parsing keeps it as
        // one atom: System Default becomes "System Default".
        text += t.find(' ') == std::string::npos ? t : "\"" + t + "\"";
    }
    class_attr_addattr_parse(c, S(name), "enumvals", _sym_atom, 0, text.c_str());
}

void basic(t_noxclass *c, const char *name)
{
    t_atom one;
    atom_setlong(&one, 1);
    // Marks the attribute with a "basic" annotation holding the long 1.
    class_attr_addattr_atoms(c, S(name), "basic", _sym_long, 0, 1, &one);
}

// ---- the Preferences window's hooks and "showprefsfolder" ----------------------------------------

// Reveals the preferences folder (made when missing) through the workspace object's
// "revealinfinder", as every other reveal does; answers the opener's process id, or null.
void *nox_showprefsfolder(t_object *)
{
    short path = 0;
    // Any error getting the preferences folder answers null, and no workspace object is made.
    if (preferences_path(nullptr, 1, &path))
        return nullptr;
    // The workspace class is initialised before it is instantiated by name in the "nobox"
    // namespace.
    workspace_initclass();
    t_object *ws = static_cast<t_object *>(object_new(S("nobox"), S("workspace")));
    if (!ws)
        return nullptr;
    // The folder's path number is passed as a pointer-sized integer; the workspace object is freed
    // right after, and only the method's answer is kept.
    void *pid = object_method(ws, S("revealinfinder"), reinterpret_cast<void *>(static_cast<t_ptr_int>(path)), "");
    object_free(ws);
    return pid;
}

void *nox_command_enable(t_object *, t_symbol *cmd)
{
    // Answers 1 only for "showprefsfolder"; every other command answers 0.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(cmd == S("showprefsfolder")));
}

// The window's size; x and y are left to the asker.
void *nox_inspector_rect(t_object *, double *, double *, double *width, double *height)
{
    if (width)
        *width = 640;
    if (height)
        *height = 360;
    return nullptr;
}

void *nox_inspector_customize(t_object *, t_object *inspector)
{
    // A null inspector is ignored; otherwise two fixed attribute values are set on it.
    if (inspector) {
        object_attr_setlong(inspector, S("name_width"), 336);
        object_attr_setlong(inspector, S("cluelookupattr"), 1);
    }
    return nullptr;
}

// The symbol hooks write their answer through the out pointer when one is given and also return it.
void *nox_answer(t_symbol **out, t_symbol *s)
{
    if (out)
        *out = s;
    return s;
}

// The title is translated through gensym_tr.
void *nox_inspector_title(t_object *, t_symbol **out) { return nox_answer(out, gensym_tr("Preferences")); }

void *nox_inspector_clueclass(t_object *, t_symbol **out) { return nox_answer(out, S("nox")); }

// Names the three font preferences that preferences_noxclass defines. Each name is written only
// through a non-null pointer, and the hook always returns null.
void *nox_inspector_fontattr(t_object *, t_symbol **name, t_symbol **size, t_symbol **face)
{
    if (name)
        *name = S("default_fontname");
    if (size)
        *size = S("default_fontsize");
    if (face)
        *face = S("default_fontface");
    return nullptr;
}

void *nox_inspector_toolbarid(t_object *, t_symbol **out) { return nox_answer(out, S("preferenceswindow")); }

} // namespace

// Either out pointer may be null, in which case that axis is skipped.
void preferences_getgridsizedefault(double *x, double *y)
{
    if (x)
        *x = s_grid_x.load();
    if (y)
        *y = s_grid_y.load();
}

double preferences_getfixwidthratio(void) { return s_fixwidthratio.load(); }

// Installing null hooks sends the folder preferences back to the symbols kept in s_folders.
void preferences_setprojectfolderhooks(t_preferences_folderfn get, t_preferences_folderfn set)
{
    s_folderget.store(get);
    s_folderset.store(set);
}

void preferences_setfixwidthratio(double ratio) { s_fixwidthratio.store(ratio); }

void preferences_noxclass(t_noxclass *c)
{
    // A null class is ignored, and nothing is defined.
    if (!c)
        return;
    // def passes 0 for both the attribute flags and the definition flags, so each def preference
    // gets the "save" annotation and none is invisible.
    auto def = [c](const char *name, const char *type, const char *label, const char *style, const char *category,
                   method get = nullptr, method set = nullptr) {
        preferences_class_define(c, name, type, label, style, category, 0, get, set, 0);
    };
    // opt installs no notifier; the options that need one call preferences_class_defineoption
    // directly with a lambda.
    auto opt = [c](const char *name, const char *label, const char *category, char *flag, long flags = 0) {
        preferences_class_defineoption(c, name, label, category, flag, nullptr, flags);
    };
    t_nox_options &o = g_nox_options;
    // Marks this class as the one being defined, so note_defined records every name below in
    // definition order even when nox_class() does not yet return this class.
    preferences_noxclass_defining(c);

    // Fonts, export and encoding: kept in their attributes (readers are the graphics layer and new
    // patchers).
    def("default_fontname", "symbol", "Default Font", "font", "Font");
    basic(c, "default_fontname");
    def("default_fontsize", "float32", "Default Font Size", "enum", "Font");
    enumvals(c, "default_fontsize", {"8", "9", "10", "11", "12", "13", "14", "16", "18", "20", "24", "30", "36", "48", "64", "72"}, true);
    basic(c, "default_fontsize");
    def("system_fontname", "symbol", "System Font", "font", "Font");
    {
        t_atom one;
        atom_setlong(&one, 1);
        // Only the system font carries the "nofontpanel" annotation, set to 1.
        class_attr_addattr_atoms(c, S("system_fontname"), "nofontpanel", _sym_long, 0, 1, &one);
    }
    def("export_dpi", "long", "Export Image Resolution (DPI)", "enum", "Interface");
    enumvals(c, "export_dpi", {"72", "96", "150", "300"}, true);
    def("twobytesourcemode", "symbol", "Two Byte Comment Import Encoding", "enum", "Font");
    // These labels are translated, unlike the numeric font sizes and resolutions above.
    enumvals(c, "twobytesourcemode", {"Autodetect", "Shift-JIS", "Macroman"}, false);

    // The options but enablerefresh.
    // The setter of "overdrive" tells the scheduler of the switch (nox_overdrive).
    preferences_class_defineoption(c, "overdrive", "Overdrive", "Scheduler", &g_nox_overdrive,
                                   [](t_object *, char v) { nox_overdrive(nullptr, v); }, 0);
    opt("autofixwidth", "Auto Fix Width", "Font", &o.autofixwidth);
    opt("segpatchcords", "Segmented Patch Cords", "Patching", &o.segpatchcords);
    opt("assistance", "Assistance Bubbles", "Assistance", &o.assistance);
    opt("layoutbubbles", "Layout Bubbles", "Assistance", &o.layoutbubbles);
    // Stored in the flag the start-up reads (post_mayshow) and the console window sets and clears.
    opt("noxatstartup", "Nox Window at Startup", "Windows", &g_nox_startupwind, PREFERENCES_FLAG_INVISIBLE);
    opt("filebrowseratstartup", "File Browser at Startup", "Browser", &o.filebrowseratstartup,
        PREFERENCES_FLAG_INVISIBLE);
    opt("helpinlockedpatchers", "Help In Locked Patchers", "Assistance", &o.helpinlockedpatchers);
    // The same flag as `nox`'s "setdlgtofilepath": the save dialog reads the file layer's copy.
    preferences_class_defineoption(c, "savedialogshowsfilelocation", "Save Dialog Shows File Location", "Interface",
                                   &o.savedialogshowsfilelocation,
                                   [](t_object *, char v) { fileutils_setdlgtofilepath(v ? 1 : 0); }, 0);
    opt("autocompletion", "Object Box Autocompletion", "Patching", &o.autocompletion);
    opt("autoboxedit_patching", "Typing Automatically Edits Selected Box (patching mode)", "Patching",
        &o.autoboxedit_patching);
    basic(c, "autoboxedit_patching");
    opt("autoboxedit_presentation", "Typing Automatically Edits Selected Box (presentation mode)", "Patching",
        &o.autoboxedit_presentation);
    opt("selecttextonclick_patching", "Edit Box on Click (patching mode)", "Patching", &o.selecttextonclick_patching);
    opt("selecttextonclick_presentation", "Edit Box on Click (presentation mode)", "Patching",
        &o.selecttextonclick_presentation);
    opt("probeenable", "Probing", "Debugging", &o.probeenable);
    opt("gridsnapdefault", "Snap to Grid (default for new patchers)", "Patching", &o.gridsnapdefault);
    opt("gridshowdefault", "Show Grid (default for new patchers)", "Patching", &o.gridshowdefault);
    opt("snaptoobjectsdefault", "Snap to Objects (default for new patchers)", "Patching", &o.snaptoobjectsdefault);
    opt("disableschedstop", "Disable Scheduler Stopping", "Debugging", &o.disableschedstop);
    opt("showwelcome", "Show Welcome Screen", "Interface", &o.showwelcome);
    opt("bigwheel", "Large Circular Menu", "Interface", &o.bigwheel);
    opt("buttonfirst", "Show Circular Menu After Click", "Interface", &o.buttonfirst);
    opt("checkencoding", "Attempt Text Encoding Conversion", "Font", &o.checkencoding);
    opt("fixwidthonfontchange", "Fix Width on Font Change", "Font", &o.fixwidthonfontchange);

    // Graphics-layer settings: kept in their attributes until that layer reads them.
    def("nativetextrendering", "char", "Native Text Rendering", "onoff", "Font");
    // A null style adds no "style" annotation.
    def("maxcharheightforsubpixelantialiasing", "float32", "Zaz Font Size for Native Subpixel Antialiasing",
        nullptr, "Font");

    // The grid and ratio values live in this file's atomics rather than in attribute storage.
    def("gridsizedefault", "float64", "Grid Size (default for new patchers)", nullptr, "Patching", M(grid_get),
        M(grid_set));
    def("fixwidthratio", "float64", "Fix Width Ratio", nullptr, "Patching", M(ratio_get), M(ratio_set));
    def("refreshrate", "float64", "Refresh Rate (ms)", nullptr, "Scheduler", M(refreshrate_get), M(refreshrate_set));
    // Defined here rather than with the other options, so it comes right after "refreshrate" in
    // definition order.
    opt("enablerefresh", "Enable Refresh", "Scheduler", &o.enablerefresh);
    // The scheduler timer is set directly, not forwarded to another attribute.
    def("setinterval", "float64", "Scheduler Interval (ms)", nullptr, "Scheduler", M(interval_get), M(interval_set));
    basic(c, "setinterval");
    // Forwarded: reads and writes the "eventinterval" attribute of nox, where forward_set raises
    // values below 1 to 1.
    def("seteventinterval", "long", "Event Interval (ms)", nullptr, "Scheduler", M(forward_get), M(forward_set));
    def("setslop", "float64", "Scheduler Slop (ms)", nullptr, "Scheduler", M(slop_get), M(slop_set));
    // The three throttles share one pair of accessors; throttle chooses the exchange function by
    // the attribute name.
    def("setpollthrottle", "long", "Poll Throttle", nullptr, "Scheduler", M(throttle_get), M(throttle_set));
    def("setqueuethrottle", "long", "Queue Throttle", nullptr, "Scheduler", M(throttle_get), M(throttle_set));
    def("setsysqelemthrottle", "long", "Redraw Queue Throttle", nullptr, "Scheduler", M(throttle_get),
        M(throttle_set));
    // The "enumindex" style stores the index of the chosen label, from 0 (Off) to 2 (Auto), in the
    // forwarded "mixergbitmode".
    def("setmixergbitmode", "long", "Enable Mixer Crossfade (Adds Latency)", "enumindex", "Mixer", M(forward_get),
        M(forward_set));
    enumvals(c, "setmixergbitmode", {"Off", "On", "Auto"}, false);
    basic(c, "setmixergbitmode");
    def("setmixerlatency", "float64", "Mixer Crossfade Latency", nullptr, "Mixer", M(forward_get), M(forward_set));
    def("setmixerramptime", "float64", "Mixer Crossfade Ramp Time", nullptr, "Mixer", M(forward_get),
        M(forward_set));
    def("setmixerparallel", "long", "Enable Mixer Parallel Processing", "onoff", "Mixer", M(forward_get),
        M(forward_set));
    basic(c, "setmixerparallel");
    def("setusedynamicdocs", "long", "Use New Documentation Rendering", "onoff", "Interface", M(forward_get),
        M(forward_set));
    def("setopennoxzip", "long", "Open Projects Extracted From .noxzip Files", "onoff", "Interface",
        M(forward_get), M(forward_set));
    // The project module's folders: through its accessors once it has started.
    def("defaultprojectsfolder", "symbol", "Default Folder for Projects", "filefolder", "Interface", M(folder_get),
        M(folder_set));
    def("defaultstagedevicesfolder", "symbol", "Default Folder for Nox Stage Device Projects", "filefolder",
        "Interface", M(folder_get), M(folder_set));
    def("setscrollbarmode", "long", "Show Scroll Bars", "enumindex", "Interface", M(forward_get), M(forward_set));
    enumvals(c, "setscrollbarmode", {"Dynamically", "Always", "System Default"}, false);
    basic(c, "setscrollbarmode");

    // Clears the marker, so later definitions are recorded only when their class is the one
    // nox_class() returns.
    preferences_noxclass_defining(nullptr);

    // The Preferences window's hooks are added as private methods once all the attributes exist.
    class_addmethod(c, M(nox_showprefsfolder), "showprefsfolder", atomtype_private, 0);
    class_addmethod(c, M(nox_command_enable), "command_enable", atomtype_private, 0);
    class_addmethod(c, M(nox_inspector_rect), "inspector_rect", atomtype_private, 0);
    class_addmethod(c, M(nox_inspector_customize), "inspector_customize", atomtype_private, 0);
    class_addmethod(c, M(nox_inspector_title), "inspector_title", atomtype_private, 0);
    class_addmethod(c, M(nox_inspector_clueclass), "inspector_clueclass", atomtype_private, 0);
    class_addmethod(c, M(nox_inspector_fontattr), "inspector_fontattr", atomtype_private, 0);
    class_addmethod(c, M(nox_inspector_toolbarid), "inspector_toolbarid", atomtype_private, 0);
}
