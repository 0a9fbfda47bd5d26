// Fuzz target: a collective read from arbitrary bytes (xpcoll_opensysfile with the container type),
// then the lookups (every entry's name, the null name, a part of a name) and every entry read whole.
// A damaged file must leave nothing registered; a collective that opened is freed at the end.
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/files/fileops.h"
#include "core/files/sysfile.h"
#include "core/files/xpcoll.h"
#include "core/files/xpcoll_internal.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    long before = xpcoll_count_internal();
    xpcoll_setnextvolid_internal(10); // every collective of the last input is gone
    t_sysfile *f = nullptr;
    if (sysfile_openptrsize((char *)data, size, 0, &f) || !f) return 0;
    t_xpcoll *x = xpcoll_opensysfile("fuzz.kzf", NOX_FOURCC('k', 'z', '@', 'c'), f, 0, 0, nullptr);
    if (!x) {
        if (xpcoll_count_internal() != before) __builtin_trap(); // a failed open registered something
        sysfile_close(f);
        return 0;
    }
    xpcoll_reference(x); // held while entries are opened and closed
    short vol = xpcoll_getvol(x);
    long n = xpcoll_getnumentries(x);
    xpcoll_getnamedentry(x, nullptr);
    for (long i = 0; i < n; ++i) {
        t_xpcentry *e = xpcoll_getentry(x, i);
        const char *name = xpcentry_getname(e);
        if (name) {
            t_xpcentry *found = xpcoll_getnamedentry(x, name);
            if (!found || (xpcentry_getflags(found) & XPCENTRY_FLAG_RESOURCE)) {
                if (!(xpcentry_getflags(e) & XPCENTRY_FLAG_RESOURCE)) __builtin_trap();
            }
            short path = 0;
            uint32_t type = 0;
            long low = 0;
            xpcoll_filesearch(name, vol, &path, &type, nullptr, 0, &low);
            std::string part(name, strnlen(name, 3));
            t_xpcentry **all = nullptr;
            long count = 0;
            xpcoll_getmatchingentries(x, part.c_str(), &all, &count);
            sysmem_freeptr(all);
        }
        // Decryptors are outside classes made by name: not made from fuzzed names.
        if (!nox_xpcoll::details(x, e).decryptor.empty()) continue;
        t_sysfile *ef = nullptr;
        if (xpcoll_openentry(x, e, &ef) == 0) {
            char buf[4096];
            uint64_t total = 0;
            for (;;) {
                t_ptr_size got = sizeof buf;
                t_noxerr err = sysfile_read(ef, &got, buf);
                total += got;
                if (err || got == 0) break;
            }
            if (total > xpcentry_getsize(e)) __builtin_trap(); // read outside the entry
            sysfile_close(ef);
        }
    }
    xpcoll_free_internal(x);
    if (xpcoll_count_internal() != before) __builtin_trap();
    return 0;
}
