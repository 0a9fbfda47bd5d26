// Fuzz target: arbitrary bytes restored as a preferences file into an object of a fresh class that
// carries every preference of nox, then saved again.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/preferences.h"
#include "tests/support/test_kernel.h"

namespace {
short g_folder = 0;
std::string g_file;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/nox-prefs-fuzz-XXXXXX";
    if (mkdtemp(tmpl))
        setenv("XDG_CONFIG_HOME", tmpl, 1);
    nox_test_boot();
    preferences_path(nullptr, 1, &g_folder);
    g_file = std::string(tmpl) + "/Nox/fuzz.noxpref";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(g_file.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    t_noxclass *c = class_new("noxfuzz", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    preferences_noxclass(c);
    t_object *x = static_cast<t_object *>(object_alloc(c));
    t_dictionary *d = nullptr, *sub = nullptr;
    preferences_restore(x, "fuzz.noxpref", gensym("preferences"), g_folder, &d, &sub);
    t_handle h = nullptr;
    preferences_savetohandle(x, gensym("preferences"), &h, 0);
    if (h)
        sysmem_freehandle(h);
    if (d)
        object_free(d);
    object_free(x);
    class_free(c);
    return 0;
}
