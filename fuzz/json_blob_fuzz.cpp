// Fuzz target: the blob readers of dictionaries and atom arrays (JSON text in, contents swapped
// in on success). Whatever they read must serialize again, as valid UTF-8.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "core/kernel/atomarray.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "fuzz/json_fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("old"), 1);
    dictionary_deserializeblob(d, (long)text.size(), text.c_str());
    t_handle h = nullptr;
    if (dictionary_serializeblob(d, &h) != 0 || !h) abort();
    json_fuzz_check_utf8(*h);
    sysmem_freehandle(h);
    object_free(d);

    t_atomarray *a = atomarray_new(0, nullptr);
    atomarray_deserializeblob(a, (long)text.size(), text.c_str());
    h = nullptr;
    if (atomarray_serializeblob(a, &h) != 0 || !h) abort();
    json_fuzz_check_utf8(*h);
    sysmem_freehandle(h);
    object_free(a);
    json_fuzz_drain();
    return 0;
}
