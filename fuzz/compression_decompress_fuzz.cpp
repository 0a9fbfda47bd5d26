// Fuzz target: compressed patcher text in. Decompressing (with and without the markers) either
// fails and leaves the handle alone, or gives zero-terminated bytes that compress and decompress
// back to themselves.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/formats/compression.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

namespace {

// The handle is preset to the four bytes of "old" with its NUL, so a failed decompress can be
// shown to have left it untouched.
void check(t_noxerr (*decompress)(const char *, t_atom_long, t_handle), const std::string &text, bool marked)
{
    t_handle h = sysmem_newhandle(4);
    memcpy(*h, "old", 4);
    t_noxerr err = decompress(text.c_str(), (t_atom_long)text.size(), h);
    if (err != 0) {
        // A failure must be exactly -1, with the size and contents of the handle unchanged.
        if (err != -1 || sysmem_handlesize(h) != 4 || memcmp(*h, "old", 4) != 0) abort();
        sysmem_freehandle(h);
        return;
    }
    // Text that decompresses with its markers must also be recognised as compressed text.
    if (marked && !compression_istextcompressedjson(text.c_str(), (t_atom_long)text.size())) abort();
    size_t n = (size_t)sysmem_handlesize(h);
    if (n < 1 || (*h)[n - 1] != 0) abort();
    // The trailing terminator is dropped, so the round trip compares only the payload.
    std::string bytes(*h, n - 1);
    sysmem_freehandle(h);
    // Outputs over 64 KiB skip the round trip, which keeps each input fast.
    if (bytes.size() > (1u << 16)) return;
    t_handle c = sysmem_newhandle(0), back = sysmem_newhandle(0);
    if (compression_compressjson(bytes.data(), (t_atom_long)bytes.size(), c) != 0) abort();
    if (compression_decompressjson(*c, (t_atom_long)strlen(*c), back) != 0) abort();
    // The result must be the payload plus one terminating byte.
    if (sysmem_handlesize(back) != (t_ptr_size)bytes.size() + 1 || memcmp(*back, bytes.data(), bytes.size()) != 0)
        abort();
    sysmem_freehandle(c);
    sysmem_freehandle(back);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    check(compression_decompressjson, text, true);
    check(compression_decompressjson_headless, text, false);
    // Runs the detector on the raw input on its own; its result is not used.
    compression_istextcompressedjson(text.c_str(), (t_atom_long)text.size());
    return 0;
}
