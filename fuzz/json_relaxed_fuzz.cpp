// Fuzz target: the relaxed dictionary text. Its JSON must always be valid JSON that the reader
// accepts when the text has a key; making the dictionary from it must never fault, and the
// dictionary made must write as valid UTF-8.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/kernel/dictionary_named.h"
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
    text = text.c_str(); // the entry points take zero-terminated text
    long len = 0;
    char *json = nullptr;
    if (dictobj_jsonfromstring(&len, &json, text.c_str()) != 0 || !json) abort();
    if ((long)strlen(json) != len) abort();
    t_jsonreader *r = jsonreader_new();
    t_atom a;
    a.type = atomtype_none;
    if (jsonreader_parse(r, json, &a) != 0) abort();
    if (a.type == atomtype_obj) object_free(a.value.w_obj);
    object_free(r);
    sysmem_freeptr(json);

    t_dictionary *d = nullptr;
    char err[JSONREADER_ERRORSTRING_SIZE];
    dictobj_dictionaryfromstring(&d, text.c_str(), 0, err);
    if (d) {
        t_handle h = nullptr;
        if (dictionary_serializeblob(d, &h) != 0 || !h) abort();
        json_fuzz_check_utf8(*h);
        sysmem_freehandle(h);
        long n = 0;
        t_atom *av = nullptr;
        if (dictobj_dictionarytoatoms(d, &n, &av) == 0) sysmem_freeptr(av);
        object_free(d);
        d = nullptr; // the call below frees a dictionary it is handed
    }
    dictobj_dictionaryfromstring(&d, text.c_str(), 1, err);
    if (d) object_free(d);
    json_fuzz_drain();
    return 0;
}
