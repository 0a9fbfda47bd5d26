/* Internal controls of the file operations, for tests only. */
#ifndef NOX_FILES_FILEOPS_INTERNAL_H
#define NOX_FILES_FILEOPS_INTERNAL_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* Makes the next temporary-folder request count as the first of a run again. */
void path_tempfolder_reset_internal(void);

NOX_EXTERN_C_END

#endif
