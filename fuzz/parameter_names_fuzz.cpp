// Fuzz target: long names as patcher files save them, for parameter objects loading into one
// top-level patcher's hub. The input is lines; each line's first byte picks what happens: 'n' a new
// object in the top-level patcher named by the rest of the line, 's' the same inside a
// subpatcher, 'r' the object chosen by the next byte renamed to the rest, 'd' that object
// deleted (its placeholder keeps the name until a new object takes it over), 'g' a gather and
// swap of the hub; any other line names a new object in the top-level patcher whole. Queued load
// steps run after each line. At the end every live object must be loaded, under a name no other
// holds, and be what the name table holds under that name. Nothing may crash, leak or read freed
// memory.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/kernel/attr_typed.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jbox_delete.h"
#include "jpatcherlib/model/jpatcher.h"
#include "parameter/param_hub.h"
#include "parameter/param_object.h"
#include "parameter/parameter.h"
#include "tests/support/model/param_fakehost.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr size_t kMaxLines = 48;
constexpr size_t kMaxInput = 4096;

// A top-level patcher with one subpatcher, whose only box shows where the subpatcher is.
const char *const kPatcher =
    "{\"patcher\":{\"boxes\":[{\"box\":{\"id\":\"obj-1\",\"noxclass\":\"newobj\",\"text\":\"p sub\","
    "\"patching_rect\":[0,0,60,22],\"patcher\":{\"boxes\":[{\"box\":{\"id\":\"obj-2\",\"noxclass\":"
    "\"paramtestowner\",\"patching_rect\":[0,0,20,20],\"parameter_enable\":0}}]}}}]}}";

[[noreturn]] void fail(const char *what, const std::string &name)
{
    std::fprintf(stderr, "parameter_names_fuzz: %s: \"%s\"\n", what, name.c_str());
    std::abort();
}

t_param_object *record_of(t_object *owner) { return reinterpret_cast<t_param_object *>(param_fakehost_record(owner)); }

t_object *new_owner(t_jpatcher *p, const std::string &name)
{
    t_jbox *b = param_fakehost_owner_new(p, "@parameter_enable 1");
    if (!b)
        return nullptr;
    t_param_object *r = record_of(&b->b_ob);
    if (r) {
        object_attr_setlong(r, gensym("parameter_type"), 0);
        object_attr_setsym(r, gensym("parameter_longname"), gensym(name.c_str()));
    }
    return &b->b_ob;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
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
    t_jpatcher *top = nox_test_patcher_fromjson(kPatcher);
    if (!top)
        return 0;
    std::vector<t_object *> all = param_fakehost_owners();
    if (all.empty())
        fail("no subpatcher", "");
    t_jpatcher *sub = reinterpret_cast<t_jpatcher *>(reinterpret_cast<t_jbox *>(all.back())->b_patcher);
    std::vector<t_object *> made;

    std::string text(reinterpret_cast<const char *>(data), size);
    size_t lines = 0, at = 0;
    while (at <= text.size() && lines < kMaxLines) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        lines++;
        // Names are symbols: text up to the first zero byte.
        line = line.substr(0, line.find('\0'));
        if (line.empty())
            continue;
        char op = line[0];
        std::string rest = line.substr(1);
        if ((op == 'n' || op == 's') && !rest.empty()) {
            if (t_object *o = new_owner(op == 's' ? sub : top, rest))
                made.push_back(o);
        } else if ((op == 'r' || op == 'd') && !rest.empty() && !made.empty()) {
            size_t k = static_cast<unsigned char>(rest[0]) % made.size();
            std::string name = rest.substr(1);
            if (op == 'd') {
                jbox_delete(reinterpret_cast<t_jbox *>(made[k]));
                made.erase(made.begin() + static_cast<long>(k));
            } else if (!name.empty()) {
                if (t_param_object *r = record_of(made[k]))
                    object_attr_setsym(r, gensym("parameter_longname"), gensym(name.c_str()));
            }
        } else if (op == 'g') {
            if (auto *hub = static_cast<t_param_hub *>(parameter_get_hub_for_patcher(&top->p_ob, 0))) {
                param_hub_gather(hub, 0);
                param_hub_swap(hub);
            }
        } else {
            if (t_object *o = new_owner(top, line))
                made.push_back(o);
        }
        nox_test_run_low();
    }

    t_hashtab *names = param_nametable(param_object_patcher_to_hashtab_name(&top->p_ob));
    std::set<t_symbol *> seen;
    for (t_object *o : made) {
        t_param_object *r = record_of(o);
        std::string name = r && r->parameter_longname ? r->parameter_longname->name : "";
        if (!r || !r->loaded)
            fail("an object did not load", name);
        if (!seen.insert(r->parameter_longname).second)
            fail("two objects share a name", name);
        t_object *held = nullptr;
        if (!names || hashtab_lookup(names, r->parameter_longname, &held) != NOX_ERR_NONE || held != &r->ob)
            fail("the name table does not hold the object under its name", name);
    }
    object_free(top);
    nox_test_run_low();
    return 0;
}
