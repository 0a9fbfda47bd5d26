// Fuzz target: arbitrary bytes restored as the typed-text history's file, then searched, added to,
// saved and read back. Nothing may crash, leak or read out of bounds, and what was saved must read
// back to the same lists.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/preferences.h"
#include "fuzz/fuzz_preferences_folder.h"
#include "jpatcherlib/model/userhistory.h"
#include "tests/support/test_kernel.h"

namespace {

std::string g_file;

// Every key's texts in order, as searching for the empty text answers them.
std::vector<std::string> texts(t_symbol *key)
{
    long n = 0;
    t_symbol **t = nullptr, **k = nullptr;
    userhistory_search(key, "", &n, &t, &k);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++)
        out.push_back(t[i]->name);
    if (t)
        sysmem_freeptr(t);
    if (k)
        sysmem_freeptr(k);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    short folder = 0;
    g_file = nox_fuzz::boot_with_private_preferences("userhistory", &folder) + "/" USERHISTORY_FILENAME;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!nox_fuzz::write_input(g_file, data, size))
        return 0;
    userhistory_reset_internal();
    // A search text taken from the input's first bytes (up to a zero byte).
    std::string search(reinterpret_cast<const char *>(data), size < 4 ? size : 4);
    search = search.c_str();
    t_symbol *newobj = gensym("newobj");
    long n = 0;
    t_symbol **t = nullptr, **k = nullptr;
    userhistory_search(newobj, search.c_str(), &n, &t, &k);
    if (t)
        sysmem_freeptr(t);
    if (k)
        sysmem_freeptr(k);
    userhistory_add(newobj, gensym("metro"), gensym("object"), _sym_nothing);
    const std::vector<std::string> before = texts(newobj);
    userhistory_save();
    userhistory_reset_internal();
    if (texts(newobj) != before)
        abort(); // what was saved reads back otherwise
    userhistory_reset_internal();
    return 0;
}
