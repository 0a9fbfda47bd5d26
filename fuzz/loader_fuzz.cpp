// Fuzz target: the loader over bytes in memory. The first byte chooses the road: a JSON patcher
// (jpatcher_load_frombuffer), message text or old binary (memload_type "TEXT" / "noxb"). Patchers
// are the kernel tests' stand-in class. Nothing may fault, and the loader must be at rest after
// every input (depth 0, no low load in progress).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/tests/loader_testclass.h"
#include "core/kernel/sysmem.h"
#include "core/shell/console_prequeue.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    testpatcher_install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    unsigned road = data[0] % 3;
    const char *text = reinterpret_cast<const char *>(data + 1);
    long length = static_cast<long>(size - 1);
    void *result = nullptr;
    if (road == 0) {
        // The reader wants a terminated text, as the file road gives it.
        char *copy = static_cast<char *>(malloc(size));
        memcpy(copy, text, length);
        copy[length] = 0;
        result = jpatcher_load_frombuffer("fuzz.noxpat", 0, copy, length, 0, nullptr);
        free(copy);
    } else {
        t_handle h = sysmem_newhandle(length);
        if (h) {
            if (length) memcpy(*h, text, length);
            uint32_t type = road == 1 ? NOX_FOURCC('T', 'E', 'X', 'T') : NOX_FOURCC('n', 'o', 'x', 'b');
            result = memload_type(h, length, "fuzz", type, 0, nullptr);
            sysmem_freehandle(h);
        }
    }
    if (result) object_free(result);
    if (g_jpatcher_loaddepth != 0 || g_loader_inlowload != 0) abort();
    testpatcher_made().clear();
    testpatcher_log().clear();
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
