// Start-up shared by the MIDI fuzz targets: the kernel, a scratch preferences folder, and a small
// driver class of the fuzz program made by the MIDI system as its fall-back driver.
//
// The driver ("fuzzmidi", settings name "coremidi", so that requests naming no driver reach it)
// makes two input ports at "setup" — "fuzz in 1" (abbreviation a, offset 0) and "fuzz in 2"
// (b, offset 16) — and one output port "fuzz out". It makes ports on request ("createinport",
// "createoutport") and agrees to delete any of its ports ("deleteinport", "deleteoutport").
#ifndef NOX_FUZZ_MIDI_FUZZ_COMMON_H
#define NOX_FUZZ_MIDI_FUZZ_COMMON_H

#include <stdlib.h>

#include <string>

#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_hooks.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace midi_fuzz {

using nox_kernel_internal::as_method;

struct Driver {
    t_sysmididriver d;
    t_sysmidiport *in[2];
    t_sysmidiport *out;
};

inline t_noxclass *&driver_class()
{
    static t_noxclass *c = nullptr;
    return c;
}

// The driver of the latest start, or null.
inline Driver *&driver()
{
    static Driver *d = nullptr;
    return d;
}

inline void *driver_new()
{
    auto *x = static_cast<Driver *>(object_alloc(driver_class()));
    if (!x)
        return nullptr;
    x->d.d_name = gensym("coremidi");
    x->d.d_available = 0;
    x->d.d_send = nullptr;
    x->in[0] = x->in[1] = x->out = nullptr;
    driver() = x;
    return x;
}

inline void driver_free(Driver *x)
{
    if (driver() == x)
        driver() = nullptr;
}

inline void driver_info(Driver *x) { x->d.d_available = 1; }

inline t_sysmidiport *driver_port(Driver *x, t_symbol *name, long isinput, short abbrev, short offset, long flags)
{
    t_sysmidiport *p = sysmidi_createport(sysmidi_uniqueid(), 0, name, &x->d.d_ob, isinput, flags);
    if (p) {
        p->abbrev = abbrev;
        p->offset = offset;
    }
    return p;
}

inline void driver_setup(Driver *x, t_sysmidi *)
{
    const long flags = SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED;
    x->in[0] = driver_port(x, gensym("fuzz in 1"), 1, 1, 0, flags);
    x->in[1] = driver_port(x, gensym("fuzz in 2"), 1, 2, 16, flags);
    x->out = driver_port(x, gensym("fuzz out"), 0, 1, 0, flags);
}

inline void driver_nothing(Driver *) {}
inline void driver_portenable(Driver *, t_sysmidiport *, long) {}
inline void driver_saveprefs(Driver *, t_symbol *, void *) {}

inline void driver_create(Driver *x, t_symbol *s, long argc, t_atom *argv)
{
    if (argc < 1 || atom_gettype(argv) != atomtype_sym)
        return;
    driver_port(x, atom_getsym(argv), s == gensym("createinport") ? 1 : 0, 0, 0,
                SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_DYNAMIC | SYSMIDI_PORT_SAVED);
}

inline void driver_delete(Driver *x, t_sysmidiport *port, long, short *result)
{
    for (t_sysmidiport *&p : x->in)
        if (p == port)
            p = nullptr;
    if (x->out == port)
        x->out = nullptr;
    if (result)
        *result = 1;
}

inline void register_driver()
{
    if (driver_class())
        return;
    t_noxclass *c = class_new("fuzzmidi", as_method(driver_new), as_method(driver_free), sizeof(Driver), nullptr, 0);
    class_addmethod(c, as_method(driver_info), "mididriverinfo", 0);
    class_addmethod(c, as_method(driver_setup), "setup", atomtype_private, 0);
    class_addmethod(c, as_method(driver_nothing), "openports", 0);
    class_addmethod(c, as_method(driver_nothing), "stop", 0);
    class_addmethod(c, as_method(driver_portenable), "portenable", atomtype_private, 0);
    class_addmethod(c, as_method(driver_saveprefs), "saveprefs", atomtype_private, 0);
    class_addmethod(c, as_method(driver_create), "createinport", atomtype_gimme, 0);
    class_addmethod(c, as_method(driver_create), "createoutport", atomtype_gimme, 0);
    class_addmethod(c, as_method(driver_delete), "deleteinport", atomtype_private, 0);
    class_addmethod(c, as_method(driver_delete), "deleteoutport", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    driver_class() = c;
}

// The preferences folder the settings files are read from (made empty, inside a scratch folder
// that $XDG_CONFIG_HOME points at, so that the user's settings are never read or written).
inline std::string &prefs_folder()
{
    static std::string s;
    return s;
}

inline void delete_scratch()
{
    if (const char *home = getenv("XDG_CONFIG_HOME"))
        sysfolders_deletetree(home);
}

// The kernel's start-up order, then the driver class and the scratch preferences folder.
inline bool boot()
{
    nox_test_boot();

    char tmpl[] = "/tmp/nox-midifuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    setenv("XDG_CONFIG_HOME", tmpl, 1);
    atexit(delete_scratch);
    char prefs[MAX_PATH_CHARS];
    if (sysfolders_find(SYSFOLDER_PREFERENCES, 1, prefs, sizeof prefs) != 0)
        return false;
    prefs_folder() = prefs;

    double old = 0;
    sysqelem_setflushrate(0, &old);

    register_driver();
    sysmidi_setfallback_for_tests("fuzzmidi");
    return true;
}

// Forgets the MIDI system and starts it again with a fresh driver (which reads its settings
// file); the driver, or null.
inline Driver *restart()
{
    sysmidi_reset_for_tests();
    sysmidi_init();
    return driver();
}

// Drops what was posted and runs the main-thread queue, so that neither grows over a run.
inline void drain_queues()
{
    for (int i = 0; i < 64 && sched_queuelength() > 0; i++)
        sched_dequeue();
    sysqelem_dequeue(); // deferred calls (flush rate 0, see boot)
    console_prequeue_drain(nullptr, nullptr);
}

} // namespace midi_fuzz

#endif
