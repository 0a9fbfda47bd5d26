// Fuzz target: string-list resources. The first byte picks the resource number (one of four);
// the rest is the list block as an old external's resource file would hold it. The list replaces
// the one stored under that number, every string 0..300 of it is read back and compared with an
// independent reading of the block, and the assistance text is made from each string that needs
// no arguments.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/files/sysres.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr int kKeys = 4;
const t_atom_long kKeyValues[kKeys] = {0, 3001, -1, 0x7fffffffLL};
t_handle g_lists[kKeys]; // the lists stored now, kept alive while stored

// The whole strings of a block, up to its count.
std::vector<std::string> expected_strings(const uint8_t *data, size_t size)
{
    std::vector<std::string> out;
    if (size < 2)
        return out;
    const size_t count = (static_cast<size_t>(data[0]) << 8) | data[1];
    size_t pos = 2;
    while (out.size() < count && pos < size) {
        const size_t len = data[pos];
        if (len > size - pos - 1)
            break;
        out.emplace_back(reinterpret_cast<const char *>(data + pos + 1), len);
        pos += 1 + len;
    }
    return out;
}

// True when the text, used as a format, converts nothing ("%%" only).
bool plain_format(const std::string &s)
{
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '%')
            continue;
        if (i + 1 < s.size() && s[i + 1] == '%')
            i++;
        else
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    sysres_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int k = data[0] % kKeys;
    const t_atom_long key = kKeyValues[k];
    data++;
    size--;

    // An exact-size block, so that any read past its end is caught.
    t_handle list = sysmem_newhandle(static_cast<t_ptr_size>(size));
    if (!list)
        abort();
    if (size)
        memcpy(*list, data, size);
    if (sysres_addstring(list, key) != 0)
        abort();
    if (g_lists[k])
        sysmem_freehandle(g_lists[k]);
    g_lists[k] = list;

    const std::vector<std::string> want = expected_strings(data, size);
    char out[SYSRES_STRINGMAX + 1];
    out[SYSRES_STRINGMAX] = 0x5a; // guard byte
    for (t_atom_long i = 0; i <= 300; i++) {
        const t_atom_long n = i == 0 ? 1 : i;
        const t_noxerr err = sysres_getstring(key, i, out);
        if (out[SYSRES_STRINGMAX] != 0x5a)
            abort();
        if (n <= static_cast<t_atom_long>(want.size())) {
            const std::string &s = want[static_cast<size_t>(n - 1)];
            if (err != 0 || memcmp(out, s.data(), s.size()) != 0 || out[s.size()] != 0)
                abort();
            if (plain_format(s)) {
                char text[ASSIST_STRING_MAXSIZE + 1];
                text[ASSIST_STRING_MAXSIZE] = 0x5a;
                // An inlet from string n: number n - 1 counted from the first inlet string 1.
                assist_string(key, 1, static_cast<long>(n - 1), 1, 0, text);
                if (text[ASSIST_STRING_MAXSIZE] != 0x5a || strlen(text) > s.size())
                    abort();
                // An outlet, numbered from the outlets' first string.
                assist_string(key, 2, 0, 1, static_cast<long>(n), text);
                if (text[ASSIST_STRING_MAXSIZE] != 0x5a || strlen(text) > s.size())
                    abort();
            }
        } else if (err == 0 || out[0] != 0) {
            abort();
        }
    }
    // The other lists stay readable.
    for (int j = 0; j < kKeys; j++)
        if (j != k)
            sysres_getstring(kKeyValues[j], 1, out);
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
