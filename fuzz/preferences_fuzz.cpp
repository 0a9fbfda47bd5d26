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
#include "fuzz/fuzz_preferences_folder.h"
#include "tests/support/test_kernel.h"

namespace {
// Path id of the private preferences folder, filled once at start-up; preferences_restore looks up
// "fuzz.noxpref" in this folder.
short g_folder = 0;
std::string g_file;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Boots once per process with a private "prefs" folder, so g_file is the full path that every
    // input is written to and g_folder names the same folder.
    g_file = nox_fuzz::boot_with_private_preferences("prefs", &g_folder) + "/fuzz.noxpref";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An input that cannot be written to the file is skipped, because restoring would then read
    // nothing new.
    if (!nox_fuzz::write_input(g_file, data, size))
        return 0;
    // A new class is made and freed for each input, and preferences_noxclass adds the preferences
    // to it before any object of the class is allocated.
    t_noxclass *c = class_new("noxfuzz", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    preferences_noxclass(c);
    t_object *x = static_cast<t_object *>(object_alloc(c));
    t_dictionary *d = nullptr, *sub = nullptr;
    // Restores by file name from g_folder; a dictionary placed in d is freed below, while sub is
    // not freed here.
    preferences_restore(x, "fuzz.noxpref", gensym("preferences"), g_folder, &d, &sub);
    t_handle h = nullptr;
    // Saving the restored object back into a handle also runs the save code on whatever values the
    // input produced; the handle is freed only if one was set.
    preferences_savetohandle(x, gensym("preferences"), &h, 0);
    if (h)
        sysmem_freehandle(h);
    if (d)
        object_free(d);
    // The object is freed before the class it was allocated from.
    object_free(x);
    class_free(c);
    return 0;
}
