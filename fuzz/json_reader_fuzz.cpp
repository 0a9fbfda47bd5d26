// Fuzz target: the JSON reader on any bytes. What parses must write, parse again and write the
// same text again (the writer's layout is a fixed point), and the writer's text must be valid
// UTF-8; a failed parse must describe itself within the error buffer.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "fuzz/json_fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

static std::string write_atom(const t_atom &a)
{
    t_jsonwriter *w = jsonwriter_new();
    jsonwriter_writeatom(w, &a);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    std::string s = *h;
    json_fuzz_check_utf8(s.c_str());
    object_free(w);
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    t_jsonreader *r = jsonreader_new();
    t_atom a;
    a.type = atomtype_none;
    a.value.w_long = 0;
    t_noxerr err = jsonreader_parse_len(r, reinterpret_cast<const char *>(data), (t_atom_long)size, &a);
    char buf[JSONREADER_ERRORSTRING_SIZE + 16];
    memset(buf, 'Z', sizeof(buf));
    jsonreader_errorstring(r, buf);
    if (memchr(buf, 0, JSONREADER_ERRORSTRING_SIZE) == nullptr) abort();
    if (err == 0) {
        if (a.type != atomtype_obj || !a.value.w_obj) abort();
        std::string once = write_atom(a);
        t_atom b;
        b.type = atomtype_none;
        if (jsonreader_parse(r, once.c_str(), &b) != 0) abort();
        std::string twice = write_atom(b);
        t_atom c;
        c.type = atomtype_none;
        if (jsonreader_parse(r, twice.c_str(), &c) != 0) abort();
        if (write_atom(c) != twice) abort();
        object_free(a.value.w_obj);
        object_free(b.value.w_obj);
        object_free(c.value.w_obj);
    } else if (a.type != atomtype_none)
        abort();
    object_free(r);
    json_fuzz_drain();
    return 0;
}
