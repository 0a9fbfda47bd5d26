// Fuzz target: the resource-file reader on arbitrary bytes. Every type and every resource is listed
// and each resource's data read whole; a resource's data may never be larger than the input, and
// the number table gives back what it was given.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "system/resfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    t_resfile *rf = resfile_openmemory(data, size);
    if (!rf) return 0;
    short number = resfile_register(rf);
    if (!number || resfile_fromnumber(number) != rf) __builtin_trap();
    long ntypes = resfile_counttypes(rf);
    std::vector<char> buf;
    for (long t = 1; t <= ntypes; ++t) {
        uint32_t type = resfile_gettype(rf, t);
        long n = resfile_count(rf, type);
        for (long i = 1; i <= n; ++i) {
            short id = 0;
            char name[256];
            if (resfile_getinfo(rf, type, i, &id, name, sizeof name)) __builtin_trap();
            if (strlen(name) > 255) __builtin_trap();
            long len = resfile_getsize(rf, type, id);
            if (len < 0) continue;
            if ((size_t)len > size) __builtin_trap(); // data from outside the input
            buf.resize((size_t)len + 1);
            if (resfile_read(rf, type, id, buf.data(), (size_t)len)) __builtin_trap();
        }
    }
    resfile_closenumber(number);
    return 0;
}
