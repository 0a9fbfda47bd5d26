// Fuzz target: arbitrary bytes read as a recent-items file (the JSON dictionary the inspector's
// recent attributes are kept in) into fifos of several lengths and with every flag combination,
// each list written back and read again; the item count never exceeds the length, and a list
// read back from its own file is the list that was written.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "core/files/path.h"
#include "core/kernel/fifo.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "tests/support/test_kernel.h"

namespace {

std::string g_root;
short g_path = 0;

void write_file(const std::string &name, const uint8_t *data, size_t size)
{
    if (FILE *f = fopen(name.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
}

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/nox-fifo-fuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        return 0;
    g_root = tmpl;
    nox_test_boot();
    char name[MAX_PATH_CHARS];
    path_frompathname(g_root.c_str(), &g_path, name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_root.empty())
        return 0;
    write_file(g_root + "/in.json", data, size);
    for (long flags = 0; flags < 8; flags++) {
        const long length = 1 + flags % 5;
        t_fifo *f = fifo_new(length);
        fifo_add(f, gensym("present"));
        fifo_symbols_readdictionary(f, gensym("jboxattr"), "in.json", g_path, flags);
        check(fifo_getitemcount(f) <= fifo_getlength(f));
        // what was read, written and read back in the same order
        remove((g_root + "/out.json").c_str());
        fifo_symbols_writedictionary(f, gensym("k"), "out.json", g_path);
        t_fifo *g = fifo_new(length);
        fifo_symbols_readdictionary(g, gensym("k"), "out.json", g_path, 0);
        check(fifo_getitemcount(g) == fifo_getitemcount(f));
        for (long i = 0; i < fifo_getitemcount(f); i++)
            check(fifo_getindex_newestfirst(f, i) == fifo_getindex_newestfirst(g, i));
        object_free(g);
        object_free(f);
    }
    return 0;
}
