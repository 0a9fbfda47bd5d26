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

NOX_EXTERN_C_END

#endif
