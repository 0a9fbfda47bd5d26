// Fuzz target: the reader of translation files (pairs of quoted strings; backslashes, blanks
// around "%", at most 4000 characters a string, reading stops at an incomplete entry).
#include <stdint.h>
#include <string.h>

#include "core/files/translation.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

namespace {

void check(void *data, const char *source, const char *translated)
{
    ++*static_cast<long *>(data);
    for (const char *s : {source, translated}) {
        if (strlen(s) > 4000)
            __builtin_trap();
        // The reader drops the blanks after a "%"; the only blank that may follow one is the
        // blank it puts before the next "%" ("%%" reads as "% %").
        for (const char *p = strstr(s, "% "); p; p = strstr(p + 1, "% "))
            if (p[2] != '%')
                __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    long calls = 0;
    long n = translation_parse(reinterpret_cast<const char *>(data), static_cast<long>(size), check, &calls);
    // Each entry takes at least four quotes.
    if (n != calls || n < 0 || static_cast<size_t>(n) > size / 4)
        __builtin_trap();
    return 0;
}
