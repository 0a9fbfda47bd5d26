// Fuzz target: text a host hands the parameter hub, and a patcher file's "parameters". The input
// is up to four texts split at zero bytes: a device state for `restoreparamsfromjson`, a blob for
// `setblob` (given by length, not terminated), remote indices for `restoreremotesfromjson`, and a
// "parameters" dictionary for the patcher file the hub's patcher is made from. The patcher holds
// an automatable Float, a "Stored Only" Int, a Blob and a Hidden Float parameter and a remote.
// Text that is not a JSON dictionary must be refused with an error and change no value; nothing
// may crash, leak or read freed memory.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "parameter/param_hub.h"
#include "parameter/param_object.h"
#include "parameter/parameter.h"
#include "tests/support/model/param_fakehost.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr size_t kMaxInput = 16384;

bool is_dictionary_text(const std::string &text)
{
    if (text.empty())
        return false;
    t_jsonreader *r = jsonreader_new();
    if (!r)
        return false;
    t_atom out;
    atom_setobj(&out, nullptr);
    t_noxerr e = jsonreader_parse_len(r, text.data(), static_cast<t_atom_long>(text.size()), &out);
    object_free(r);
    bool dict = e == NOX_ERR_NONE && atom_gettype(&out) == atomtype_obj && atomisdictionary(&out);
    if (atom_gettype(&out) == atomtype_obj && atom_getobj(&out))
        object_free(static_cast<t_object *>(atom_getobj(&out)));
    return dict;
}

std::string box(const char *id, const std::string &saved)
{
    return std::string("{\"box\":{\"id\":\"") + id +
           "\",\"noxclass\":\"param_tester\",\"patching_rect\":[0,0,20,20],\"parameter_enable\":1,"
           "\"saved_attribute_attributes\":{\"valueof\":{" +
           saved + "}}}}";
}

// The device state as JSON text, to compare before and after a refused text.
std::string state(t_param_hub *hub)
{
    t_handle h = nullptr;
    std::string s;
    if (param_hub_saveparamstojson(hub, &h) == NOX_ERR_NONE && h && *h)
        s = *h;
    if (h)
        sysmem_freehandle(h);
    return s;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "parameter_restore_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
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
    std::string all(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> parts;
    size_t at = 0;
    while (parts.size() < 3) {
        size_t zero = all.find('\0', at);
        if (zero == std::string::npos)
            break;
        parts.push_back(all.substr(at, zero - at));
        at = zero + 1;
    }
    parts.push_back(all.substr(std::min(at, all.size())));
    parts.resize(4);
    const std::string &device = parts[0], &blob = parts[1], &remotes = parts[2];
    std::string names = is_dictionary_text(parts[3]) ? parts[3] : std::string("{}");

    std::string json = "{\"patcher\":{\"boxes\":[" +
                       box("obj-1", "\"parameter_longname\":\"a\",\"parameter_type\":0,\"parameter_mmax\":10") + "," +
                       box("obj-2", "\"parameter_longname\":\"s\",\"parameter_type\":1,\"parameter_invisible\":1") + "," +
                       box("obj-3", "\"parameter_longname\":\"b\",\"parameter_type\":3") + "," +
                       box("obj-4", "\"parameter_longname\":\"h\",\"parameter_type\":0,\"parameter_invisible\":2") +
                       "],\"parameters\":" + names + "}}";
    t_jpatcher *p = nox_test_patcher_fromjson(json.c_str());
    if (!p)
        return 0;
    nox_test_run_low();
    auto *hub = static_cast<t_param_hub *>(parameter_get_hub_for_patcher(&p->p_ob, 1));
    if (!hub)
        fail("no hub");
    t_object *remote = param_fakehost_remote_new(p, "r1", true, 3);
    param_hub_gather(hub, 0);
    param_hub_swap(hub);

    std::string before = state(hub);
    nox_test_console_clear();
    if (param_hub_restoreparamsfromjson_len(hub, device.data(), static_cast<t_atom_long>(device.size())) != NOX_ERR_NONE) {
        if (state(hub) != before)
            fail("a refused device state changed a value");
        if (!nox_test_console_contains("not a JSON dictionary"))
            fail("a refused device state posted no error");
    }

    before = state(hub);
    bool blob_ok = is_dictionary_text(blob);
    nox_test_console_clear();
    param_hub_setblob(hub, blob.data(), static_cast<t_atom_long>(blob.size()));
    if (!blob_ok && !blob.empty()) {
        if (state(hub) != before)
            fail("a refused blob changed a value");
        if (!nox_test_console_contains("not a JSON dictionary"))
            fail("a refused blob posted no error");
    }
    void *block = nullptr;
    t_atom_long length = 0;
    param_hub_getblob(hub, &block, &length);

    param_hub_restoreremotesfromjson_len(hub, remotes.data(), static_cast<t_atom_long>(remotes.size()));
    t_dictionary *written = dictionary_new();
    param_hub_appendtodictionary(hub, written);
    param_hub_saveremotestodictionary(hub, written);
    object_free(written);
    nox_test_console_clear();

    object_free(remote);
    object_free(p);
    nox_test_run_low();
    return 0;
}
