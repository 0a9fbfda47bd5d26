// The global receiver `nox`: its class, the object, the messages that do nothing, the reply
// helper, the MIDI messages, the support information and the video-extension placeholder.
#include "core/shell/nox.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "core/files/searchpath.h"
#include "core/files/translation.h"
#include "core/graphics/graphics_nox.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/connection.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/appcmds.h"
#include "core/shell/keycommands.h"
#include "core/shell/nox_app.h"
#include "core/shell/nox_groups.h"
#include "core/shell/extras.h"
#include "core/shell/options.h"
#include "core/shell/nox_remote.h"
#include "core/shell/nox_pointer.h"
#include "core/shell/nox_support.h"
#include "core/shell/nox_system.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "core/shell/startup.h"
#include "system/syslibrary.h"

// Starts at 1 and is read through serialno.
t_atom_long g_nox_serialno = 1;
char g_clue_startupwind = 0;

namespace {

// Each pointer is stored once, when its setup finishes, and read with load. Each init function
// checks its own pointer before doing any work.
std::atomic<t_noxclass *> s_nox_class{nullptr};
std::atomic<t_object *> s_nox{nullptr};
std::atomic<t_noxclass *> s_quiver_class{nullptr};

// Converts any function pointer to the kernel's method type through a plain function pointer, so
// handlers with different signatures can be bound. The argument types given to class_addmethod
// must match each handler's real parameters.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Interned symbols, so a thing set through one lookup is seen by every other lookup of the same
// name.
t_symbol *S(const char *s) { return gensym(s); }

// ---- messages that do nothing ------------------------------------------------------------------

void *nox_nothing(t_nox *) { return nullptr; }

// "setactionpath": the path service's handler, which does nothing.
void *nox_setactionpath(t_nox *, t_symbol *s)
{
    path_setactionpath(s);
    return nullptr;
}

// ---- MIDI ----------------------------------------------------------------------------------------

// "midi": passes "<selector> <arguments>" on to the MIDI system object bound to "#SM".
void *nox_midi(t_nox *, t_symbol *, long ac, t_atom *av)
{
    // "#SM" is looked up on every call, so a MIDI system bound after startup is found. Without
    // one, the message is dropped.
    t_symbol *sm = S("#SM");
    // The first atom must be a symbol. It becomes the selector and the remaining atoms its
    // arguments: "midi foo 1 2" sends foo with 1 and 2 to the MIDI system.
    if (!sm->thing || ac < 1 || !av || av[0].type != atomtype_sym || !av[0].value.w_sym)
        return nullptr;
    typedmess(sm->thing, av[0].value.w_sym, ac - 1, av + 1);
    return nullptr;
}

// "midilist": the MIDI system posts its input and output ports.
void *nox_midilist(t_nox *)
{
    t_symbol *sm = S("#SM");
    if (sm->thing)
        object_method(sm->thing, S("listinfo"));
    return nullptr;
}

// ---- the video-extension placeholder -------------------------------------------------------------

struct t_quiverdummy {
    // t_object comes first, so the struct's address is also its object's address; the &x->ob check
    // below relies on this.
    t_object ob;
    // Set once the extension has taken a message; from then on, every message is forwarded to it.
    t_atom_long loaded;
};

void *quiverdummy_anything(t_quiverdummy *x, t_symbol *s, long ac, t_atom *av)
{
    t_symbol *quiver = S("quiver");
    if (x->loaded) {
        // The check against &x->ob is needed because this placeholder is itself bound to "quiver"
        // until the extension rebinds the name. Forwarding to itself would recurse without end.
        if (quiver->thing && quiver->thing != &x->ob)
            typedmess(quiver->thing, s, ac, av);
        return nullptr;
    }
    // The extension is the external that holds the class "qvr.matrix"; making one loads it, and
    // it binds its own receiver to "quiver".
    if (!class_findbyname(S("box"), S("qvr.matrix")))
        return nullptr;
    // The instance is made only so that the extension loads. It is freed right after, whether or
    // not the load worked.
    void *inst = newinstance(S("qvr.matrix"), 0, nullptr);
    // Success means "quiver" now names some other object. This first message is forwarded, and
    // later ones go straight through. Without the class "qvr.matrix", messages are dropped
    // silently.
    if (inst && quiver->thing && quiver->thing != &x->ob) {
        typedmess(quiver->thing, s, ac, av);
        x->loaded = 1;
    } else {
        post("quiverdummy: could not initialize Quiver");
    }
    if (inst)
        object_free(inst);
    return nullptr;
}

// ---- attributes ----------------------------------------------------------------------------------

void add_attr(t_noxclass *c, t_object *attr, const char *name, t_symbol *type, const char *declared)
{
    // A null attribute, from a failed creation, is skipped, so no property is added under a name
    // that has no attribute.
    if (!attr)
        return;
    class_addattr(c, attr);
    // Every attribute made here is hidden. A default is recorded only when one is declared.
    class_attr_addattr_parse(c, S(name), "invisible", _sym_long, 0, "1");
    if (declared)
        class_attr_addattr_parse(c, S(name), "default", type, 0, declared);
}

void add_attributes(t_noxclass *c)
{
    const long locked = 0x200; // written only by the program's own code
    struct Field {
        const char *name;
        t_symbol *type;
        long offset;
        long flags;
        const char *declared;
    } fields[] = {
        {"activewindow", _sym_object, offsetof(t_nox, activewindow), locked, nullptr},
        {"activenonfloatingwindow", _sym_object, offsetof(t_nox, activenonfloatingwindow), locked, nullptr},
        {"fontpanelfontname", _sym_symbol, offsetof(t_nox, fontpanelfontname), locked, "Arial"},
        {"fontpanelfontsize", _sym_float32, offsetof(t_nox, fontpanelfontsize), locked, "12"},
        {"fontpanelfontface", _sym_char, offsetof(t_nox, fontpanelfontface), locked, "0"},
    };
    for (const Field &f : fields)
        add_attr(c, attr_offset_new(f.name, f.type, f.flags, nullptr, nullptr, f.offset), f.name, f.type, f.declared);
    // The font colour is an array of four float64 values, declared as "0. 0. 0. 1.", and it also
    // gets the "paint" property.
    add_attr(c,
             attr_offset_array_new("fontpanelfontcolor", _sym_float64, 4, locked, nullptr, nullptr, 0,
                                   offsetof(t_nox, fontpanelfontcolor)),
             "fontpanelfontcolor", _sym_float64, "0. 0. 0. 1.");
    class_attr_addattr_parse(c, S("fontpanelfontcolor"), "paint", _sym_long, 0, "1");
    // Of these, only quitting is locked and has a declared default. The others can be written and
    // start from the values nox_new sets.
    Field rest[] = {
        {"quitting", _sym_char, offsetof(t_nox, quitting), locked, "0"},
        {"eventinterval", _sym_long, offsetof(t_nox, eventinterval), 0, nullptr},
        {"mixerlatency", _sym_float64, offsetof(t_nox, mixerlatency), 0, nullptr},
        {"mixerramptime", _sym_float64, offsetof(t_nox, mixerramptime), 0, nullptr},
        {"mixerparallel", _sym_char, offsetof(t_nox, mixerparallel), 0, nullptr},
        {"mixerasyncmode", _sym_char, offsetof(t_nox, mixerasyncmode), 0, nullptr},
        {"mixergbitmode", _sym_char, offsetof(t_nox, mixergbitmode), 0, nullptr},
        {"usedynamicdocs", _sym_char, offsetof(t_nox, usedynamicdocs), 0, nullptr},
        {"opennoxzip", _sym_char, offsetof(t_nox, opennoxzip), 0, nullptr},
        {"scrollbarmode", _sym_char, offsetof(t_nox, scrollbarmode), 0, nullptr},
        {"isruntime", _sym_long, offsetof(t_nox, isruntime), 0, nullptr},
    };
    for (const Field &f : rest)
        add_attr(c, attr_offset_new(f.name, f.type, f.flags, nullptr, nullptr, f.offset), f.name, f.type, f.declared);
}

} // namespace

// ---- message groups ---------------------------------------------------------------------------

void nox_bind_nothing(t_noxclass *c)
{
    // These selectors are accepted and ignored, so sending them to nox raises no error; each keeps
    // the argument types it is bound with here.
    class_addmethod(c, M(nox_nothing), "v2", 0);
    for (const char *n : {"nox", "qvr", "dsp"})
        class_addmethod(c, M(nox_nothing), n, atomtype_gimme, 0);
    class_addmethod(c, M(nox_nothing), "int", atomtype_long, 0);
    class_addmethod(c, M(nox_nothing), "stop", atomtype_deflong, 0);
    class_addmethod(c, M(nox_nothing), "start", 0);
    for (const char *n : {"write", "granularity", "modifiers"})
        class_addmethod(c, M(nox_nothing), n, atomtype_long, 0);
    class_addmethod(c, M(nox_nothing), "enabledspstatus", 0);
    class_addmethod(c, M(nox_nothing), "flange", 0);
    for (const char *n : {"setnoxwindowsize", "setfinderwindowsize", "setcollwindowsize"})
        class_addmethod(c, M(nox_nothing), n, atomtype_long, atomtype_long, atomtype_long, atomtype_long, 0);
    class_addmethod(c, M(nox_nothing), "setfloatnoxwindow", atomtype_long, 0);
    class_addmethod(c, M(nox_nothing), "getfloatnoxwindow", atomtype_sym, 0);
    class_addmethod(c, M(nox_nothing), "importfontscale", atomtype_float, 0);
    class_addmethod(c, M(nox_nothing), "enablepathcache", atomtype_long, 0);
    class_addmethod(c, M(nox_nothing), "updatepath", atomtype_sym, 0);
    class_addmethod(c, M(nox_nothing), "portenforce", atomtype_long, 0);
    for (const char *n : {"setencrypt", "buildcollective"})
        class_addmethod(c, M(nox_nothing), n, atomtype_sym, atomtype_defsym, 0);
    // setactionpath is the only handler in this group that does anything. nox_bind_fontinfomake
    // adds its own messages in the middle of the group.
    class_addmethod(c, M(nox_setactionpath), "setactionpath", atomtype_defsym, 0);
    nox_bind_fontinfomake(c);
    class_addmethod(c, M(nox_nothing), "printthreads", 0);
    for (const char *n : {"newfilebrowser", "showdebugger", "showmatrixprobe", "showwiretaps", "showwatchpoints",
                          "refgen", "ref_generate"})
        class_addmethod(c, M(nox_nothing), n, atomtype_gimme, 0);
    class_addmethod(c, M(nox_nothing), "listskinfiles", atomtype_private, 0);
    for (const char *n : {"openhelp", "openrefbar"})
        class_addmethod(c, M(nox_nothing), n, atomtype_sym, 0);
    for (const char *n : {"recentfile", "recentproject"})
        class_addmethod(c, M(nox_nothing), n, atomtype_sym, atomtype_sym, atomtype_deflong, 0);
}

void nox_bind_midi(t_noxclass *c)
{
    class_addmethod(c, M(nox_midi), "midi", atomtype_gimme, 0);
    class_addmethod(c, M(nox_midilist), "midilist", 0);
}

// ---- the class and the object -------------------------------------------------------------------

void nox_initclass(void)
{
    // Once the class is stored, later calls return at once.
    if (s_nox_class.load())
        return;
    t_noxclass *c = class_new("nox", M(nox_new), nullptr, sizeof(t_nox), nullptr, atomtype_private, 0);
    if (!c) {
        error("nox: cannot make the class");
        return;
    }
    // Internal entry points: every message bound before the last five is "undocumented".
    t_atom one;
    atom_setlong(&one, 1);
    // The sticky property marks every method bound from here until class_sticky_clear below.
    // Moving a bind call across that clear changes which methods are marked "undocumented".
    if (t_object *u = attribute_new_atoms("undocumented", _sym_long, 0, 1, &one))
        class_sticky(c, S("sticky_method"), S("undocumented"), u);

    // The groups of messages, in binding order. Each later group adds its call here.
    nox_bind_midi(c);
    nox_bind_nothing(c);
    nox_bind_sched(c);
    nox_bind_display(c);
    nox_bind_fonts(c);
    nox_bind_quit(c);
    nox_bind_pointer(c);
    nox_bind_boxcolor(c);
    nox_bind_remote(c);
    nox_bind_files(c);
    nox_bind_devicefiles(c);
    nox_bind_menus(c);
    nox_bind_options(c);
    nox_bind_extras(c);
    nox_bind_appcmds(c);
    nox_bind_shortcut(c);
    nox_bind_system(c);
    nox_bind_support(c);
    // Outside code finds the name-and-password dialog by this name.
    if (t_nox_nameandpasswordfn fn = nox_nameandpasswordhook())
        S("name+password")->thing = reinterpret_cast<t_object *>(reinterpret_cast<void *>(fn));

    class_sticky_clear(c, S("sticky_method"), S("undocumented"));
    // The last five ("beginevent", "endevent", "dspstatus", "sendtonamed",
    // "copysupportinfotoclipboard") are bound here by their groups, without the property.
    nox_bind_sched_events(c);
    nox_bind_system_last(c);
    nox_bind_support_last(c);

    add_attributes(c);
    preferences_noxclass(c);
    // The class is stored only after it is complete and registered, so nox_new returns null until
    // this point.
    class_register(S("nobox"), c);
    s_nox_class.store(c);
    quiverdummy_initclass();
    nox_initsupportinfo();
}

void *nox_new(void)
{
    // Without the class (nox_initclass not run, or failed), no object is made.
    t_noxclass *c = s_nox_class.load();
    if (!c)
        return nullptr;
    auto *x = static_cast<t_nox *>(object_alloc(c));
    if (!x)
        return nullptr;
    // These fields are attributes with no declared default; their starting values are set here
    // instead.
    x->eventinterval = 2;
    x->mixerlatency = 30.0;
    x->mixerramptime = 10.0;
    x->usedynamicdocs = 1;
    x->opennoxzip = 1;
    x->scrollbarmode = 2;
    x->isruntime = 1;
    return x;
}

t_noxclass *nox_class(void) { return s_nox_class.load(); }

t_object *nox_get(void) { return s_nox.load(); }

void m_obj_init(void)
{
    // Once the object is stored, later calls return at once.
    if (s_nox.load())
        return;
    c_qnew(); // the legacy creator, bound to "#N"
    // The class must come before the object, because nox_new reads the stored class.
    nox_initclass();
    auto *x = static_cast<t_object *>(nox_new());
    if (x) {
        // The object can be reached both as the thing of "nox" and under a unique name in the
        // "nobox" registry.
        S("nox")->thing = x;
        object_register(S("nobox"), symbol_unique(), x);
        s_nox.store(x);
    }
    // Makes the address of g_nox_newest available through a symbol, for code that looks it up by
    // name.
    S("g_nox_newest")->thing = reinterpret_cast<t_object *>(&g_nox_newest);
    preferences_defaults();
    dll_initclass();
    // quiverdummy_new returns whatever is already bound to "quiver". So when the extension bound
    // itself first, both names point to it and no placeholder is made.
    auto *q = static_cast<t_object *>(quiverdummy_new());
    S("quiver")->thing = q;
    S("qvr")->thing = q;
}

// A relaxed atomic read, so other threads can read the number without a lock; it gives no ordering
// for other memory.
t_atom_long serialno(void) { return std::atomic_ref<t_atom_long>(g_nox_serialno).load(std::memory_order_relaxed); }

void nox_reply(t_symbol *replyname, t_symbol *msg, long ac, t_atom *av)
{
    // Does nothing when there is no reply name or message, or when the reply name has no bound
    // object.
    if (!replyname || !msg || !replyname->thing)
        return;
    typedmess(replyname->thing, msg, ac, av);
}

// ---- the video-extension placeholder --------------------------------------------------------------

void quiverdummy_initclass(void)
{
    // Once the placeholder class is stored, later calls return at once.
    if (s_quiver_class.load())
        return;
    t_noxclass *c = class_new("quiverdummy", M(quiverdummy_new), nullptr, sizeof(t_quiverdummy), nullptr,
                              atomtype_private, 0);
    if (!c)
        return;
    // Only an "anything" handler is bound, so every selector reaches quiverdummy_anything with its
    // arguments.
    class_addmethod(c, M(quiverdummy_anything), "anything", atomtype_gimme, 0);
    class_register(S("nobox"), c);
    s_quiver_class.store(c);
}

void *quiverdummy_new(void)
{
    if (t_object *bound = S("quiver")->thing)
        return bound;
    t_noxclass *c = s_quiver_class.load();
    return c ? object_alloc(c) : nullptr;
}

// ---- version texts -----------------------------------------------------------------------------------

void sysabout_getversionprefix(char *buf)
{
    // A translation is outside input of any length: keep to the 256 bytes callers give.
    if (buf)
        snprintf(buf, 256, "%s", str_tr("Version"));
}

void sysabout_getversion(char *buf)
{
    // Writes at most 256 bytes, the terminator included, so buf must hold that many; a longer
    // translation is cut off.
    if (buf)
        snprintf(buf, 256, "%s %s", str_tr("Version"), "6.1.0 (ee85fad)");
}

// Takes a format and its arguments, and posts nothing.
void sysabout_post(const char *, ...) {}
