// Fuzz target: saved preset slots read from any JSON text. The "preset_data" of what parses is
// loaded into a preset box of a small patcher of test boxes, resolved as at load, every slot is
// recalled, the slots are written back in their saved form, stored again and cleared. Nothing may
// crash, leak, stall or read out of bounds.
#include <stdint.h>
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console_prequeue.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpreset.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace {

const char *kPatcher = R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"preset","patching_rect":[0,0,100,40]}},
 {"box":{"id":"obj-2","noxclass":"testuibox","patching_rect":[0,60,20,20]}},
 {"box":{"id":"obj-3","noxclass":"testuibox","patching_rect":[40,60,20,20]}},
 {"box":{"id":"obj-4","noxclass":"preset","patching_rect":[0,100,100,40]}}]}})";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    nox_test_boot_patcher();
    jpreset_initclass();
    // Records may send "write" or "read" to a preset box: keep any file they make out of the tree
    // by working in a folder of its own. The folders named on the command line (read after this)
    // are made absolute first.
    static std::vector<std::string> args;
    char cwd[4096] = "";
    if (!getcwd(cwd, sizeof cwd))
        abort();
    for (int i = 1; argc && argv && i < *argc; i++) {
        std::string a = (*argv)[i];
        const std::string prefix = "-artifact_prefix=";
        if (a.compare(0, prefix.size(), prefix) == 0 && a.size() > prefix.size() && a[prefix.size()] != '/')
            a = prefix + cwd + "/" + a.substr(prefix.size());
        else if (!a.empty() && a[0] != '-' && a[0] != '/')
            a = std::string(cwd) + "/" + a;
        args.push_back(a);
    }
    for (size_t i = 0; i < args.size(); i++)
        (*argv)[i + 1] = const_cast<char *>(args[i].c_str());
    char dir[] = "/tmp/nox-preset-fuzz-XXXXXX";
    if (mkdtemp(dir) && chdir(dir) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    t_jsonreader *r = jsonreader_new();
    t_atom a;
    atom_setobj(&a, nullptr);
    t_noxerr err = jsonreader_parse_len(r, reinterpret_cast<const char *>(data), static_cast<t_atom_long>(size), &a);
    object_free(r);
    t_object *o = err == NOX_ERR_NONE && atom_gettype(&a) == atomtype_obj ? static_cast<t_object *>(atom_getobj(&a)) : nullptr;
    long ac = 0;
    t_atom *av = nullptr;
    if (o && object_classname(o) == _sym_dictionary &&
        dictionary_getatoms(reinterpret_cast<t_dictionary *>(o), _sym_preset_data, &ac, &av) == NOX_ERR_NONE) {
        t_jpatcher *p = nox_test_patcher_fromjson(kPatcher);
        t_jbox *b = p ? jpatcher_getboxfromid(p, gensym("obj-1")) : nullptr;
        if (b) {
            auto *x = reinterpret_cast<t_jpreset *>(b);
            jpreset_attr_setpresetdata(x, nullptr, ac, av);
            jpreset_loadbang(x);
            for (t_atom_long n = 1, count = jpreset_slotcount(x); n <= count; n++)
                jpreset_int(x, n);
            t_dictionary *out = dictionary_new();
            jpreset_jsave(x, out);
            object_free(out);
            jpreset_store(x, 3);
            jpreset_execute(x, 3);
            jpreset_clear(x, -1);
        }
        if (p)
            object_free(p);
    }
    if (o)
        object_free(o);
    console_prequeue_drain(nullptr, nullptr);
    return 0;
}
