// Fuzz target: arbitrary bytes as the object lookup files. The bytes before the first zero byte
// are the application's "obj-qlookup.json", those after it (when there are any) a package's
// "extra-obj-qlookup.json". Each input is loaded, filtered once with query rows, walked in display
// order and released.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/files/fileformat.h"
#include "core/files/path_internal.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/objdata.h"
#include "tests/support/test_kernel.h"

namespace {

std::string g_folder;
t_object *g_kind = nullptr;

// A query kind answering two rows under the label "Basic" (so it replaces a loaded category).
struct Kind {
    t_object ob;
};

void kind_execute(Kind *, long *count, t_symbol ***names, t_symbol ***roles)
{
    *count = 2;
    *names = static_cast<t_symbol **>(sysmem_newptr(2 * sizeof(t_symbol *)));
    (*names)[0] = gensym("zz");
    (*names)[1] = gensym("AA");
    if (roles) {
        *roles = static_cast<t_symbol **>(sysmem_newptr(2 * sizeof(t_symbol *)));
        (*roles)[0] = (*roles)[1] = gensym("patcher");
    }
}

void kind_getlabel(Kind *, t_symbol **label) { *label = gensym("Basic"); }

// Accepts about two of three names, and every query row.
long filter(void *, t_symbol *name, t_symbol *, long flags, t_symbol *)
{
    return (flags & 2) || (strlen(name->name) % 3) != 1;
}

void *visit(t_hashtab_entry *, long *n)
{
    ++*n;
    return nullptr;
}

void write(const std::string &rel, const uint8_t *data, size_t size)
{
    FILE *f = fopen((g_folder + "/" + rel).c_str(), "wb");
    if (!f)
        return;
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/nox-objdata-fuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_folder = tmpl;
    for (const char *d : {"/interfaces", "/packages", "/packages/P", "/packages/P/interfaces"})
        mkdir((g_folder + d).c_str(), 0755);
    nox_test_boot();
    path_setappfolder_internal(g_folder.c_str());
    fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
    t_noxclass *c = class_new("objdatafuzzkind", nullptr, nullptr, sizeof(Kind), nullptr, 0);
    class_addmethod(c, nox_kernel_internal::as_method(kind_execute), "execute", atomtype_private, 0);
    class_addmethod(c, nox_kernel_internal::as_method(kind_getlabel), "getlabel", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    g_kind = static_cast<t_object *>(object_alloc(c));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *zero = static_cast<const uint8_t *>(memchr(data, 0, size));
    size_t first = zero ? static_cast<size_t>(zero - data) : size;
    write("interfaces/obj-qlookup.json", data, first);
    std::string package = g_folder + "/packages/P/interfaces/extra-obj-qlookup.json";
    if (zero)
        write("packages/P/interfaces/extra-obj-qlookup.json", zero + 1, size - first - 1);
    else
        unlink(package.c_str());
    if (objdata_init() == 0) {
        t_hashtab *t = objdata_performfilter(filter, nullptr, 2, 1, &g_kind);
        long n = 0;
        hashtab_funall_sorted(t, nox_kernel_internal::as_method(visit), &n,
                              reinterpret_cast<t_linklist_cmpfn>(objdata_categoryname_sort));
        objdata_freefilterresult(t);
    }
    objdata_release_internal();
    return 0;
}
