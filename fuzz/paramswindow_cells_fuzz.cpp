// Fuzz target: text typed into the Parameters window's cells. The input is lines; a line's first
// byte picks the column, its second the record (one of each type: Float, Int, Enum, Blob, File),
// and the rest is the typed text, parsed into atoms and handed to that column's value handler.
// After each line every cell of every record is asked for its text, value, menu, editability,
// colour and state. A record keeps a long name throughout; a number column given text that is not
// a number keeps its value. Nothing may crash, leak or read freed memory.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "parameter/param_hub.h"
#include "parameter/param_object.h"
#include "parameter/param_window.h"
#include "parameter/parameter.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr size_t kMaxLines = 32;
constexpr size_t kMaxInput = 4096;

std::string tester(int type)
{
    std::string n = std::to_string(type);
    return "{\"box\":{\"id\":\"obj-" + n + "\",\"noxclass\":\"param_tester\",\"patching_rect\":[0,0,20,20]," +
           "\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"p" + n +
           "\",\"parameter_type\":" + n + ",\"parameter_order\":" + n + "}}}}";
}

[[noreturn]] void fail(const char *what, const std::string &line)
{
    std::fprintf(stderr, "paramswindow_cells_fuzz: %s: \"%s\"\n", what, line.c_str());
    std::abort();
}

void ask_everything(t_param_object *r, const std::vector<ParamWinColumn> &columns)
{
    t_atom out[8];
    double rgba[4];
    std::vector<ParamWinMenuItem> items;
    for (const ParamWinColumn &c : columns) {
        t_symbol *name = gensym(c.name);
        (void)paramwin_cell_text(r, name);
        (void)paramwin_cell_value(r, name, 8, out);
        (void)paramwin_cell_editable(r, name);
        (void)paramwin_cell_textcolor(r, name, rgba);
        (void)paramwin_cell_menu(r, name, items);
    }
    (void)paramwin_cell_states(r, paramwin_state_flag(r), true);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Box classes with a value getter and setter become parameter classes, as at start-up.
    g_nox_objecthooks.class_parameter_init = class_parameter_init;
    g_nox_objecthooks.object_parameter_alloc = object_parameter_alloc;
    nox_test_boot_patcher();
    parameter_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    std::string json = "{\"patcher\":{\"boxes\":[";
    for (int t = 0; t < 5; t++)
        json += (t ? "," : "") + tester(t);
    json += "]}}";
    t_jpatcher *top = nox_test_patcher_fromjson(json.c_str());
    if (!top)
        return 0;
    nox_test_run_low();
    std::vector<t_param_object *> records;
    for (t_jbox *b = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(top)); b; b = jbox_get_nextobject(b))
        if (auto *r = static_cast<t_param_object *>(object_parameter_lookup(jbox_get_object(&b->b_ob), 0)))
            records.push_back(r);
    if (records.size() != 5)
        fail("the five parameters did not load", "");
    const std::vector<ParamWinColumn> columns = paramwin_columns(true);
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t start = 0, lines = 0;
    while (!records.empty() && start < input.size() && lines++ < kMaxLines) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2)
            continue;
        const ParamWinColumn &c = columns[static_cast<unsigned char>(line[0]) % columns.size()];
        t_param_object *r = records[static_cast<unsigned char>(line[1]) % records.size()];
        std::string text = line.substr(2);
        t_symbol *column = gensym(c.name);
        long ac = 0;
        t_atom *av = nullptr;
        atom_setparse(&ac, &av, text.c_str());
        const bool number = ac > 0 && av && (atom_gettype(av) == atomtype_long || atom_gettype(av) == atomtype_float);
        const std::string before = paramwin_cell_text(r, column);
        // The tool's reveal opens windows: only its value actions are run here.
        if (!(c.kind == PARAMWIN_MENU && column == gensym("tool") && ac > 0 && atom_getlong(av) == 0))
            paramwin_set_value(r, column, ac, av);
        nox_test_run_low();
        if (av)
            sysmem_freeptr(av);
        if (!r->parameter_longname || !*r->parameter_longname->name)
            fail("a record lost its long name", line);
        const bool settable = column == gensym("parameter_steps") || column == gensym("parameter_speedlim") ||
                              column == gensym("parameter_exponent");
        if (settable && ac > 0 && !number && paramwin_cell_text(r, column) != before)
            fail("text that is not a number changed a number cell", line);
        for (t_param_object *each : records)
            ask_everything(each, columns);
    }
    object_free(top);
    nox_test_run_low();
    return 0;
}
