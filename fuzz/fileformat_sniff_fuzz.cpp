// Fuzz target: sniffing a memory block (fileformat_sniffdata) with any type list, after any
// "definesniffer" pattern. Layout: one byte n (types, at most 3), 4n bytes of types, one byte p
// (pattern values, at most 31) and p bytes of values (0xFF "*", 0xFE a symbol, 0xFD an
// out-of-range long), then the data. Patterns go to 16 fixed types, so the sniffer list stays bounded.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/files/fileformat.h"
#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t at = 0;
    if (size < 1) return 0;
    size_t n = data[at++] % 4;
    std::vector<uint32_t> types;
    for (size_t i = 0; i < n && at + 4 <= size; ++i, at += 4)
        types.push_back((uint32_t)data[at] << 24 | (uint32_t)data[at + 1] << 16 | (uint32_t)data[at + 2] << 8 |
                        data[at + 3]);
    if (at < size) {
        size_t p = data[at++] % 32;
        if (p > 0 && at + p <= size) {
            char name[5] = {'f', 'z', (char)('a' + (data[at] & 15)), '0', 0};
            std::vector<t_atom> av(p + 1);
            atom_setsym(&av[0], gensym(name));
            for (size_t i = 0; i < p; ++i) {
                uint8_t v = data[at + i];
                if (v == 0xFF)
                    atom_setsym(&av[i + 1], gensym("*"));
                else if (v == 0xFE)
                    atom_setsym(&av[i + 1], gensym("q"));
                else if (v == 0xFD)
                    atom_setlong(&av[i + 1], 1000);
                else
                    atom_setlong(&av[i + 1], v);
            }
            fileformat_definesniffer(nullptr, nullptr, (long)av.size(), av.data());
            at += p;
        }
    }
    uint32_t type = 0xDEADBEEF;
    long r = fileformat_sniffdata(data + at, (long)(size - at), &type, types.data(), (long)types.size());
    if (!r && type != 0xDEADBEEF) __builtin_trap(); // a miss leaves the type alone
    if (r && !types.empty()) {
        bool listed = false;
        for (uint32_t t : types)
            listed = listed || t == type;
        if (!listed) __builtin_trap();
    }
    return 0;
}
