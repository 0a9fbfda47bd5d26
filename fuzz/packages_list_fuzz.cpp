// Fuzz target: the reader of "packages.txt" (entries ended by ";", line breaks after them skipped,
// at most 14 taken). Every entry is resolved as a path name, as the package roots are.
#include <stdint.h>
#include <string.h>

#include "core/files/path.h"
#include "core/files/path_internal.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

static void resolve(void *data, const char *entry)
{
    if (strlen(entry) >= MAX_PATH_CHARS) __builtin_trap();
    ++*static_cast<long *>(data);
    packages_resolveentry_internal(entry);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    long calls = 0;
    long taken = packages_readlist_internal(reinterpret_cast<const char *>(data), (long)size, resolve, &calls);
    if (taken < 0 || taken > 14 || calls > taken) __builtin_trap();
    return 0;
}
