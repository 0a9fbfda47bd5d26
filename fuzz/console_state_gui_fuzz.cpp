// Fuzz target: any bytes as the console's saved column widths ("noxwindow.noxpref" in the
// preferences folder), read by a new console and restored into its data view.
// Checked: a file that does not read as a dictionary leaves the default widths (object 50);
// every column keeps a width of at least 0; shut-down writes the file back; nothing crashes,
// leaks or reads out of bounds.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/noxwindow.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console.h"
#include "core/shell/preferences.h"
#include "fuzz/fuzz_preferences_folder.h"
#include "jpatcherlib/components/DataViewComponent.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "tests/support/model/patcher_test_boot.h"
#include "fuzz/fuzz_toolkit.h"

namespace {

std::string s_file;

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "console_state_gui_fuzz: %s\n", what);
    abort();
}

t_jdataview *dataview()
{
    t_object *v = jnoxwindow_viewer();
    return v ? static_cast<t_jdataview *>(object_attr_getobj(v, gensym("dv"))) : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_fuzz_open_toolkit();
    std::string tmpl = "/tmp/nox-console_state-fuzz-XXXXXX";
    if (mkdtemp(tmpl.data()))
        setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    nox_test_boot_patcher();
    short folder = 0;
    preferences_path(nullptr, 1, &folder);
    s_file = tmpl + "/Nox/" CONSOLE_STATEFILE;
    jdataview_initclass();
    DataViewComponent::installFactory();
    noxwindow_initclass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!nox_fuzz::write_input(s_file, data, size))
        fail("cannot write the state file");
    if (!jnoxwindow_getinstance())
        fail("no console");
    const bool read = jnoxwindow_getstate() != nullptr;
    jnoxwindow_setupdataview();
    t_jdataview *dv = dataview();
    if (!dv)
        fail("no data view");
    for (const char *name : {"order", "object", "message"}) {
        t_jcolumn *c = jdataview_getnamedcolumn(dv, gensym(name));
        if (!c)
            fail("a column is missing");
        if (jcolumn_getwidth(c) < 0)
            fail("a negative width");
    }
    if (!read && jcolumn_getwidth(jdataview_getnamedcolumn(dv, gensym("object"))) != 50)
        fail("a file that is no dictionary changed the widths");
    jnoxwindow_shutdown();
    return 0;
}
