// Fuzz target: signed text in, checked with a fixed public key. The first byte chooses what the
// rest is: 0, signed text as it arrives; 1, the payload (signature length, signature, JSON),
// compressed here so that the payload checks are reached. A refused text leaves the out
// dictionary untouched; an accepted one gives a dictionary.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "core/formats/compression.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "fuzz/json_fuzz_common.h"

namespace {

// A 512-bit pair; the corpus holds texts signed with its private half.
const char kPublic[] =
    "10001,bcbedc39f75f7a7ae94ffaf42e7701f58d25a50dc600e94fd8fb8d4dc2ad9f9080b10abcea24decd97331c93e31d1bfb4ab"
    "32584c40ae679e9ca9a41f16b96ed";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string text = rest;
    if (data[0] == 1) {
        t_handle h = sysmem_newhandle(0);
        if (compression_compressjson(rest.data(), (t_atom_long)rest.size(), h) != 0) abort();
        text = *h;
        sysmem_freehandle(h);
    }
    t_dictionary *untouched = reinterpret_cast<t_dictionary *>(0x10);
    t_dictionary *out = untouched;
    t_noxerr err = jcrypto_signedtexttodictionary(kPublic, text.c_str(), (t_atom_long)text.size(), &out);
    if (err == 0) {
        if (!out || out == untouched) abort();
        object_free(out);
    } else if (out != untouched) {
        abort();
    }
    json_fuzz_drain();
    return 0;
}
