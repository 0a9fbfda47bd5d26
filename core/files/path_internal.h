/* Internal controls of the path table, for tests and the start-up code only. */
#ifndef NOX_FILES_PATH_INTERNAL_H
#define NOX_FILES_PATH_INTERNAL_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Lowers the highest slot the table may grow to (0 restores the 16-bit limit). */
void path_table_setmaxslots_internal(long slots);
long path_table_highest_internal(void);
long path_table_capacity_internal(void);
/* Replaces the boot volume's name (null restores the configured one). */
void path_setboot_internal(const char *name);

/* Points the application folder at a POSIX folder (null or empty: the running executable's folder
 * again) and rebuilds the path lists as start-up does; the package roots are found again. */
void path_setappfolder_internal(const char *posix);
/* Start-up steps of the path lists (run by path_init and path_setappfolder_internal). */
void path_buildlists_internal(void);
/* Splits the text of a "packages.txt" file into its entries, calling fn for each; the number taken. */
/* The folder an entry of "packages.txt" names (absolute, or relative to the application folder); 0 when none. */
short packages_resolveentry_internal(const char *entry);
long packages_readlist_internal(const char *text, long size, void (*fn)(void *data, const char *entry), void *data);

NOX_EXTERN_C_END

#endif
