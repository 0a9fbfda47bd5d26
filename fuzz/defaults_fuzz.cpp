// Fuzz target: arbitrary bytes read as an object-defaults definition file and as the defaults file
// at start-up, a class registered afterwards, a default changed, and the file written at
// shut-down.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "core/files/path_internal.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/defaults.h"
#include "core/shell/preferences_internal.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace {

// Root of the temporary tree made once in LLVMFuzzerInitialize; each run writes its two input
// files under it.
std::string g_root;
// Registered once at initialisation, but its prototype is rebuilt on every run after the start-up
// has read that run's files.
t_noxclass *g_class = nullptr;

// The obex field's offset is given to class_obexoffset_set; size and color are the fields the two
// attributes read and write by offset.
struct t_fz {
    t_object ob;
    void *obex;
    t_atom_long size;
    double color[4];
};

// Writes the bytes unchanged in binary mode; if the file cannot be opened the run goes on without
// it.
void write_file(const std::string &name, const uint8_t *data, size_t size)
{
    if (FILE *f = fopen(name.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/nox-defaults-fuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        return 0;
    g_root = tmpl;
    // Parents come before children because mkdir makes one level at a time.
    for (const char *d : {"/config", "/config/Nox", "/app", "/app/default-definitions"})
        mkdir((g_root + d).c_str(), 0755);
    setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    nox_test_boot();
    path_setappfolder_internal((g_root + "/app").c_str());
    t_noxclass *c = class_new("fz", nullptr, nullptr, sizeof(t_fz), nullptr, 0);
    class_obexoffset_set(c, offsetof(t_fz, obex));
    class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(t_fz, size)));
    // The size default is parsed from "12" as a long; the color default below is four float64
    // values.
    class_attr_addattr_parse(c, gensym("size"), "defaultname", gensym("long"), 0, "12");
    class_addattr(c, attr_offset_array_new("color", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_fz, color)));
    class_attr_addattr_parse(c, gensym("color"), "defaultname", gensym("float64"), 0, "0.5 0.5 0.5 1.");
    g_class = c;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The same bytes serve as both the definitions file and the user defaults file.
    write_file(g_root + "/app/default-definitions/fuzz.noxdefines", data, size);
    write_file(g_root + "/config/Nox/defaults.noxdefaults", data, size);
    // Defaults and preferences are forgotten before start-up so each run reads only its own files.
    defaults_reset_for_tests();
    preferences_testforget();
    defaults_startup();

    // A class registered after the start-up meets whatever the files left under its names.
    class_buildprototype(g_class);

    // The values are 0, 0.25, 0.5 and 0.75; fz_size is given only the first, a float 0.0.
    t_atom v[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(v + i, i * 0.25);
    object_attr_setvalueof(defaults_getinstance(), gensym("fz_color"), 4, v);
    object_attr_setvalueof(defaults_getinstance(), gensym("fz_size"), 1, v);
    object_method(defaults_getinstance(), gensym("defaultdefaults"));
    // Shut-down writes the defaults file; the reset after it leaves no state for the next run.
    defaults_shutdown();
    defaults_reset_for_tests();
    return 0;
}
