// Fuzz target: a param_tester box as a patcher file gives it, from arbitrary JSON. The input is
// two JSON texts split at the first zero byte: the first is the box dictionary (an object; any
// other value stands for an empty one), the second the box's saved "valueof" attribute
// attributes (the parameter's settings). The box is always a param_tester with a place, and the
// saved settings replace whatever the first text held under "saved_attribute_attributes". The
// patcher is made, its load steps run, the value functions are called, the box is written back
// to a dictionary, and everything is freed. Values of the wrong kind are refused with an error;
// the box must still be made. Nothing may crash, leak or read freed memory.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "parameter/param_object.h"
#include "parameter/parameter.h"
#include "tests/support/model/param_fakehost.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr size_t kMaxInput = 8192;

// The dictionary a JSON text gives, or null (not JSON, or not an object).
t_dictionary *parse(const std::string &text)
{
    t_jsonreader *r = jsonreader_new();
    if (!r)
        return nullptr;
    t_atom out;
    atom_setobj(&out, nullptr);
    t_noxerr e = jsonreader_parse_len(r, text.data(), static_cast<t_atom_long>(text.size()), &out);
    object_free(r);
    if (e != NOX_ERR_NONE || atom_gettype(&out) != atomtype_obj || !atom_getobj(&out))
        return nullptr;
    auto *o = static_cast<t_object *>(atom_getobj(&out));
    if (object_classname(o) != gensym("dictionary")) {
        object_free(o);
        return nullptr;
    }
    return reinterpret_cast<t_dictionary *>(o);
}

void put_sym(t_dictionary *d, const char *key, const char *value)
{
    dictionary_deleteentry(d, gensym(key));
    dictionary_appendsym(d, gensym(key), gensym(value));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Box classes with a value getter and setter become parameter classes, as at model start-up.
    g_nox_objecthooks.class_parameter_init = class_parameter_init;
    g_nox_objecthooks.object_parameter_alloc = object_parameter_alloc;
    nox_test_boot_patcher();
    parameter_init();
    param_fakehost_init();
    sysmem_smallheap_bypass(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t zero = text.find('\0');
    std::string first = text.substr(0, zero);
    std::string second = zero == std::string::npos ? std::string() : text.substr(zero + 1);
    second = second.substr(0, second.find('\0'));

    t_dictionary *box = parse(first);
    if (!box)
        box = dictionary_new();
    // Nested patchers and saved contents are other targets' business: only this box is made.
    dictionary_deleteentry(box, gensym("patcher"));
    dictionary_deleteentry(box, gensym("text"));
    dictionary_deleteentry(box, gensym("id"));
    put_sym(box, "noxclass", "param_tester");
    put_sym(box, "id", "obj-1");
    dictionary_deleteentry(box, gensym("patching_rect"));
    t_atom rect[4];
    atom_setlong(rect, 10);
    atom_setlong(rect + 1, 10);
    atom_setlong(rect + 2, 20);
    atom_setlong(rect + 3, 20);
    dictionary_appendatoms(box, gensym("patching_rect"), 4, rect);
    if (t_dictionary *saved = parse(second)) {
        dictionary_deleteentry(box, gensym("saved_attribute_attributes"));
        t_dictionary *saa = dictionary_new();
        dictionary_appenddictionary(saa, gensym("valueof"), &saved->ob);
        dictionary_appenddictionary(box, gensym("saved_attribute_attributes"), &saa->ob);
    }
    std::string json = "{\"patcher\":{\"boxes\":[{\"box\":" + nox_test_json(box) + "}]}}";
    object_free(box);

    t_jpatcher *p = nox_test_patcher_fromjson(json.c_str());
    if (!p)
        return 0;
    nox_test_run_low();
    t_object *o = nullptr;
    t_jbox *tb = nullptr;
    for (t_jbox *b = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(p)); b; b = jbox_get_nextobject(b))
        if (t_object *made = jbox_get_object(&b->b_ob); made && object_classname(made) == gensym("param_tester")) {
            o = made;
            tb = b;
        }
    if (!o) {
        std::fprintf(stderr, "parameter_dictionary_fuzz: the box was not made\n");
        std::abort();
    }
    double n = 0.25, r = 0.;
    object_parameter_value_set(o, 0, &n, &r, 0);
    r = 3.;
    object_parameter_value_set(o, 1, &n, &r, 1);
    object_parameter_value_get(o, 0, 2, &r);
    long ac = 0;
    t_atom *av = nullptr;
    object_parameter_value_getvalueof(o, &ac, &av);
    if (av)
        sysmem_freeptr(av);
    object_parameter_value_changed(o, 0);
    t_dictionary *written = dictionary_new();
    jbox_appendtodictionary(tb, written);
    object_free(written);
    object_free(p);
    nox_test_run_low();
    return 0;
}
