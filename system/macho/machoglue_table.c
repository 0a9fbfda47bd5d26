/* The binding's tables. Each address is a weak reference to the function of exactly the registered
 * name, so a function not built yet gives 0 instead of a link error, and every listed function must
 * have C linkage. This file includes no kernel header: the declarations below give every function
 * the same type, which would clash with its real prototype.
 *
 * The one name the C library owns: "clock_gettime" is the kernel's nox_clock_gettime. The macro
 * below renames the identifier only; a registration's name is made with the stringizing operator,
 * which takes the macro argument unexpanded, so it stays "clock_gettime". Each setter's name is a
 * string made here once ("fset_" and the name, stringized in place for the same reason); the
 * registered name is its tail. */
#include "system/macho/machoglue_table.h"

#define clock_gettime nox_clock_gettime

/* One weak declaration per name (repeating a declaration is harmless). */
#define NOX_MACHOGLUE_FAMILY(number, step, count)
#define NOX_MACHOGLUE_REG(family, entry, name, subsystem) extern void name(void) __attribute__((weak));
#define NOX_MACHOGLUE_AGAIN(family, entry, name, subsystem)
#include "system/macho/machoglue_list.h"

#define NOX_EXPORT_ONLY(name) extern void name(void) __attribute__((weak));
#define NOX_NOT_EXPORTED(name)
#include "system/macho/machoglue_exports.h"

const t_machoglue_reg machoglue_regs[MACHOGLUE_REGCOUNT] = {
#define NOX_MACHOGLUE_FAMILY(number, step, count)
#define NOX_MACHOGLUE_REG(family, entry, name, subsystem) \
    {family, entry, "fset_" #name, &("fset_" #name)[5], #subsystem, name, 0},
#define NOX_MACHOGLUE_AGAIN(family, entry, name, subsystem) \
    {family, entry, "fset_" #name, &("fset_" #name)[5], #subsystem, name, 1},
#include "system/macho/machoglue_list.h"
};

/* The index of each family's first registration is the sum of the counts before it. */
enum {
#define NOX_MACHOGLUE_FAMILY(number, step, count) machoglue_first_##number, machoglue_end_##number = machoglue_first_##number + count - 1,
#define NOX_MACHOGLUE_REG(family, entry, name, subsystem)
#define NOX_MACHOGLUE_AGAIN(family, entry, name, subsystem)
#include "system/macho/machoglue_list.h"
    machoglue_regtotal
};
_Static_assert(machoglue_regtotal == MACHOGLUE_REGCOUNT, "the families' counts add up to the registrations");

const t_machoglue_family machoglue_families[MACHOGLUE_FAMILYCOUNT] = {
#define NOX_MACHOGLUE_FAMILY(number, step, count) {number, #step, count, machoglue_first_##number},
#define NOX_MACHOGLUE_REG(family, entry, name, subsystem)
#define NOX_MACHOGLUE_AGAIN(family, entry, name, subsystem)
#include "system/macho/machoglue_list.h"
};

const t_machoglue_export machoglue_exportonly[MACHOGLUE_EXPORTONLYCOUNT] = {
#define NOX_EXPORT_ONLY(name) {#name, name},
#define NOX_NOT_EXPORTED(name)
#include "system/macho/machoglue_exports.h"
};

const char *const machoglue_notexported[MACHOGLUE_NOTEXPORTEDCOUNT] = {
#define NOX_EXPORT_ONLY(name)
#define NOX_NOT_EXPORTED(name) #name,
#include "system/macho/machoglue_exports.h"
};
