// Fuzz target: typed parameter text. The input is read as text (any bytes, cut at a zero) into a
// value for every unit style and every parameter type of one record. Nothing may crash, leak or
// read out of bounds; the caller's text must come back unchanged (the reader works on a copy).
// The reader's patterns, matched through offsets as the reader matches them, must find what a
// regular-expression object's first match holds (the same match, groups and atoms), and the unit
// group must be the symbol of its own text (the reader takes that text as it is).
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "noxpcre/noxpcre.h"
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

bool same_atom(const t_atom &a, const t_atom &b)
{
    if (a.type != b.type) return false;
    switch (a.type) {
    case atomtype_long: return a.value.w_long == b.value.w_long;
    case atomtype_float: return std::memcmp(&a.value.w_float, &b.value.w_float, sizeof a.value.w_float) == 0;
    case atomtype_sym: return a.value.w_sym == b.value.w_sym;
    default: return false;
    }
}

// The first match of pattern over text through offsets agrees with the object's first match;
// with `textual_group` set, that group, when it took part, is the symbol of its text.
void check_first_match(const char *pattern, const char *text, long textual_group = 0)
{
    long ov[2 * 8];
    const long set = noxpcre_first_offsets(pattern, text, ov, 8);
    t_noxpcre *re = noxpcre_new(pattern, nullptr);
    if (!re) abort();
    t_atomarray *results = nullptr;
    const long r = noxpcre_execute_first(re, text, &results);
    if ((set >= 1) != (r == 0)) __builtin_trap();
    if (r == 0) {
        long n = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(results, &n, &av);
        t_atom whole;
        noxpcre_text_to_atom(text + ov[0], (size_t)(ov[1] - ov[0]), &whole);
        if (n < 1 || !same_atom(whole, av[0]) || (set > 1) != (n > 1)) __builtin_trap();
        if (n > 1) {
            long gn = 0;
            t_atom *gv = nullptr;
            atomarray_getatoms(static_cast<t_atomarray *>(atom_getobj(av + 1)), &gn, &gv);
            if (gn != set - 1) __builtin_trap();
            for (long g = 1; g < set && g < 8; ++g) {
                t_atom a;
                if (ov[2 * g] < 0)
                    atom_setsym(&a, gensym(""));
                else
                    noxpcre_text_to_atom(text + ov[2 * g], (size_t)(ov[2 * g + 1] - ov[2 * g]), &a);
                if (!same_atom(a, gv[g - 1])) __builtin_trap();
                if (g == textual_group && ov[2 * g] >= 0) {
                    const std::string own(text + ov[2 * g], (size_t)(ov[2 * g + 1] - ov[2 * g]));
                    if (a.type != atomtype_sym || own != a.value.w_sym->name) __builtin_trap();
                }
            }
        }
    }
    if (results) object_free(results);
    object_free(re);
}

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
    std::string upper = text;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    check_first_match("([-+]?[0-9]*\\.?[0-9]+|-INF|) *(ST|HZ|KHZ|DB|S|MS|%|L|R|)", upper.c_str(), 2);
    check_first_match("([0-9]*[A-G,a-g]?#?) *([\\+|-]?\\d|)", text.c_str());
    nox_test_console_clear();
    return 0;
}
