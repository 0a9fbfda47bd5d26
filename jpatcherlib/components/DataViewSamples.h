// The two sample clients of the data view, box classes in "box": "jdatatest", a small fixed table
// in two sections with one column of each special kind, driven by messages; "fcb", a grid of
// editable numbers with single-cell selection. jdatatest_initclass registers both. Main thread.
#ifndef NOX_JPATCHERLIB_COMPONENTS_DATAVIEWSAMPLES_H
#define NOX_JPATCHERLIB_COMPONENTS_DATAVIEWSAMPLES_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

void jdatatest_initclass(void);
/* Registers "fcb" only (jdatatest_initclass calls it). */
void fcb_initclass(void);

NOX_EXTERN_C_END

#endif
