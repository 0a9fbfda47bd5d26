// Fuzz target: legacy text conversion. The first byte picks the encoding (one of the known legacy
// numbers or an unknown one), the second the call (convert, reconvert, or reconvert in a handle);
// the rest is the text. Known encodings always give valid UTF-8 in a block of exactly the produced
// bytes and a zero; unknown ones fail with -1 and leave the result alone; a handle changes only on
// success.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/graphics/fontinfo.h"
#include "core/kernel/charset.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

static void check_block(char *out)
{
    size_t n = static_cast<size_t>(sysmem_ptrsize(out));
    if (n == 0 || out[n - 1] != 0)
        abort();
    // Zero bytes of the text stay zero bytes: each run between them is valid UTF-8.
    for (size_t start = 0; start < n - 1;) {
        size_t end = start + strnlen(out + start, n - 1 - start);
        if (!charset_isvalidutf8(out + start, static_cast<long>(end - start), nullptr))
            abort();
        start = end + 1;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 8192)
        return 0;
    static const long encodings[] = {0x0000, 0x0201, 0x0500, 0x0600, 0x0A01, 0x0202, -1};
    const long encoding = encodings[data[0] % (sizeof encodings / sizeof encodings[0])];
    const bool known = fontinfo_encodingname(encoding) != nullptr;
    const int call = data[1] % 3;
    const char *text = reinterpret_cast<const char *>(data + 2);
    const long length = static_cast<long>(size - 2);

    if (call == 2) {
        t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(length));
        if (!h)
            return 0;
        if (length)
            memcpy(*h, text, static_cast<size_t>(length));
        fontinfo_reconverthandle(nullptr, h, encoding);
        std::string after(*h, sysmem_handlesize(h));
        if (!known && after != std::string(text, static_cast<size_t>(length)))
            abort();
        sysmem_freehandle(h);
        nox_test_console_clear();
        return 0;
    }

    char *out = reinterpret_cast<char *>(&out); // sentinel
    char *const sentinel = out;
    long status = call == 0 ? fontinfo_convert(nullptr, text, length, encoding, &out)
                            : fontinfo_reconvert(nullptr, text, length, encoding, &out);
    if (status == 0 || status == FONTINFO_STATUS_FALLBACK) {
        if (out == sentinel || !known)
            abort();
        check_block(out);
        sysmem_freeptr(out);
    } else {
        if (out != sentinel)
            abort();
        // A known encoding converts any bytes (loosely); only reconvert may fail, for text with
        // no Mac Roman form.
        if (known && call == 0)
            abort();
    }
    nox_test_console_clear();
    return 0;
}
