// Fuzz target: typed parameter text. The input is read as text (any bytes, cut at a zero) into a
// value for every unit style and every parameter type of one record. Nothing may crash, leak or
// read out of bounds; the caller's text must come back unchanged (the reader works on a copy).
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "parameter/param_object.h"
#include "parameter/param_text.h"
#include "parameter/parameter.h"
#include "tests/support/model/param_fakehost.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace
{

constexpr size_t kMaxInput = 4096;
t_param_object *s_record = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_nox_objecthooks.class_parameter_init = class_parameter_init;
    g_nox_objecthooks.object_parameter_alloc = object_parameter_alloc;
    nox_test_boot_patcher();
    parameter_init();
    param_fakehost_init();
    t_jpatcher *p = nox_test_patcher_fromjson(
        "{\"patcher\":{\"boxes\":[{\"box\":{\"id\":\"obj-1\",\"noxclass\":\"param_tester\",\"patching_rect\":[0,0,20,20],"
        "\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"v\","
        "\"parameter_type\":2,\"parameter_enum\":[\"Off\",\"ON\",\"mid way\"]}}}}]}}");
    nox_test_run_low();
    if (!p) abort();
    s_record = static_cast<t_param_object *>(object_parameter_lookup(jbox_get_object(jpatcher_get_firstobject(p)), 0));
    if (!s_record) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput) return 0;
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    std::string copy = text;
    for (int type = PARAM_TYPE_FLOAT; type <= PARAM_TYPE_FILE; ++type) {
        for (int style = 0; style <= 11; ++style) {
            s_record->parameter_type = type;
            s_record->parameter_unitstyle = style;
            double value = 7;
            param_object_parameter_stringtovalue(s_record, &value, copy.c_str());
            if (copy != text) __builtin_trap();
        }
    }
    param_object_parameter_note2num(copy.c_str());
    nox_test_console_clear();
    return 0;
}
