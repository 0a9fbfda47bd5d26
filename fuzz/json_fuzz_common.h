// Start-up and console draining shared by the JSON fuzz targets.
#ifndef NOX_FUZZ_JSON_FUZZ_COMMON_H
#define NOX_FUZZ_JSON_FUZZ_COMMON_H

#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/symbol.h"
#include "core/kernel/systhread.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"
#include "tests/support/test_kernel.h"

// Drops what was posted, so that the console queue does not grow over a run.
static inline void json_fuzz_drain() { console_prequeue_drain(nullptr, nullptr); }

#endif
