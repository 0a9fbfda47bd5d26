// The interface bundle binding: finding, loading and filling the interface bundle, and releasing it.
#include "system/macho/machoglue.h"

#include <stdio.h>
#include <string.h>

#include "core/shell/startup.h"
#include "system/macho/machoglue_table.h"

namespace
{

// The interface bundle, owned from machoglue_init to machoglue_close; null when none was found.
t_sysbundle *s_machoglue_bundle = nullptr;

const char kSystemFrameworks[] = "/usr/local/lib/nox/frameworks";
// Set by tests; empty: the constant above. Kept in a buffer: the binding allocates nothing.
char s_systemframeworks[4096] = "";

// A bundle record for "<folder>/<name>" whose shared object is the name less its ".framework"
// suffix; null when the folder or the shared object is not there (or the path is too long).
t_sysbundle *framework_in(const char *folder, const char *name)
{
    size_t len = strlen(name);
    const char suffix[] = ".framework";
    size_t stem = len;
    if (len > sizeof(suffix) - 1 && !strcmp(name + len - (sizeof(suffix) - 1), suffix))
        stem = len - (sizeof(suffix) - 1);
    char dir[4096], exe[4096];
    int n = snprintf(dir, sizeof(dir), "%s/%s", folder, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(dir))
        return nullptr;
    n = snprintf(exe, sizeof(exe), "%s/%.*s", dir, static_cast<int>(stem), name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(exe))
        return nullptr;
    return sysbundle_new(dir, exe);
}

// Runs one family's registrations: the setter "fset_<name>" of each built function, looked up in
// the bundle by its name made with the table, receives the function's address. A name the bundle
// lacks, or a function not built (address 0), is skipped silently.
void link_family(int number)
{
    if (!sysbundle_isloaded(s_machoglue_bundle))
        return;
    const t_machoglue_family &family = machoglue_families[number - 1];
    for (long i = family.first; i < family.first + family.count; i++) {
        const t_machoglue_reg &reg = machoglue_regs[i];
        if (!reg.fn)
            continue;
        if (void *fn = sysbundle_function(s_machoglue_bundle, reg.setter))
            reinterpret_cast<void (*)(void *)>(fn)(reinterpret_cast<void *>(reg.fn));
    }
}

} // namespace

void machoglue_setsystemframeworks(const char *posixpath)
{
    s_systemframeworks[0] = 0;
    if (posixpath && strlen(posixpath) < sizeof(s_systemframeworks))
        strcpy(s_systemframeworks, posixpath);
}

const char *machoglue_getsystemframeworks(void)
{
    return s_systemframeworks[0] ? s_systemframeworks : kSystemFrameworks;
}

t_sysbundle *machoglue_get(const char *name)
{
    if (!name || !*name)
        return nullptr;
    char app[4096], frameworks[4096];
    t_sysbundle *b = nullptr;
    // The application's own frameworks folder first; when it cannot be named, the machine-wide one.
    if (nox_getappfolder(app, sizeof(app)) == 0) {
        int n = snprintf(frameworks, sizeof(frameworks), "%s/frameworks", app);
        if (n > 0 && static_cast<size_t>(n) < sizeof(frameworks))
            b = framework_in(frameworks, name);
    }
    if (!b)
        b = framework_in(machoglue_getsystemframeworks(), name);
    return b;
}

void machoglue_init(void)
{
    if (s_machoglue_bundle)
        return; // bound once a run
    s_machoglue_bundle = machoglue_get("NoxAPI.framework");
    if (!s_machoglue_bundle)
        return;
    // A shared object that does not load gets no call; the record stays held until close.
    if (sysbundle_loadexecutable(s_machoglue_bundle, nullptr, 0) != 0)
        return;
    if (void *abi = sysbundle_function(s_machoglue_bundle, "abi_set"))
        reinterpret_cast<void (*)(int)>(abi)(1);
#define NOX_MACHOGLUE_FAMILY(number, step, count) step();
#define NOX_MACHOGLUE_REG(family, entry, name, subsystem)
#define NOX_MACHOGLUE_AGAIN(family, entry, name, subsystem)
#include "system/macho/machoglue_list.h"
}

void machoglue_close(void)
{
    if (!s_machoglue_bundle)
        return;
    sysbundle_release(s_machoglue_bundle); // closes the shared object when it was loaded
    s_machoglue_bundle = nullptr;
}

#define NOX_MACHOGLUE_FAMILY(number, step, count) \
    void step(void) { link_family(number); }
#define NOX_MACHOGLUE_REG(family, entry, name, subsystem)
#define NOX_MACHOGLUE_AGAIN(family, entry, name, subsystem)
#include "system/macho/machoglue_list.h"
