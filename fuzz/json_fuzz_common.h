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

#include <stddef.h>
#include <string.h>
#include <stdlib.h>

// Whether `n` bytes are valid UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF).
static inline bool json_fuzz_valid_utf8(const char *text, size_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text), *e = p + n;
    while (p < e) {
        unsigned char c = *p;
        size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (!len || (size_t)(e - p) < len) return false;
        for (size_t i = 1; i < len; i++)
            if ((p[i] & 0xC0) != 0x80) return false;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) || (c == 0xF0 && p[1] < 0x90) ||
            (c == 0xF4 && p[1] >= 0x90))
            return false;
        p += len;
    }
    return true;
}

// Stops the run when the writer's text is not valid UTF-8.
static inline void json_fuzz_check_utf8(const char *text)
{
    if (!text || !json_fuzz_valid_utf8(text, strlen(text))) abort();
}

// Drops what was posted, so that the console queue does not grow over a run.
static inline void json_fuzz_drain() { console_prequeue_drain(nullptr, nullptr); }

#endif
