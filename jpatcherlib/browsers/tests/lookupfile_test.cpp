// The application's lookup file lists every class of the "box" name space that start-up
// registers, each with a digest and at least one category.
#include <algorithm>
#include <string>
#include <vector>

#include "core/files/path.h"

#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jpatcher_startup.h"
#include "jpatcherlib/ui/ui_startup.h"
#include "tests/support/model/patcher_test_boot.h"

namespace lookupfile_test {

// As the application does: the interface layer registers its steps before the kernel starts.
struct RegisterUiLayer {
    RegisterUiLayer() { nox_startup_register_ui(); }
} s_register_ui_layer;

std::string repo_file(const char *rel)
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/jpatcherlib/")) + "/" + rel;
}

TEST(LookupFileTest, EveryBoxClassHasAnEntryWithDigestAndCategory)
{
    nox_test_boot_patcher();
    short folder = 0;
    char name[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname(repo_file("app/interfaces").c_str(), &folder, name), 0);
    t_dictionary *d = nullptr;
    ASSERT_EQ(dictionary_read("obj-qlookup.json", folder, &d), 0);
    ASSERT_NE(d, nullptr);
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    ASSERT_EQ(class_namespace_getclassnames(gensym("box"), &n, &names), 0);
    std::vector<std::string> classes;
    for (t_atom_long i = 0; i < n; i++)
        classes.push_back(names[i]->name);
    sysmem_freeptr(names);
    ASSERT_GT(classes.size(), 50u) << "start-up registered the box classes";
    std::sort(classes.begin(), classes.end());
    std::string missing, incomplete;
    for (const std::string &c : classes) {
        if (!c.compare(0, 4, "test"))
            continue; // the tests' own box classes
        t_object *o = nullptr;
        if (dictionary_getdictionary(d, gensym(c.c_str()), &o) != 0 || !o) {
            missing += c + "\n";
            continue;
        }
        auto *entry = reinterpret_cast<t_dictionary *>(o);
        t_symbol *digest = nullptr;
        long argc = 0;
        t_atom *argv = nullptr;
        if (dictionary_getsym(entry, gensym("digest"), &digest) != 0 || !digest || !digest->name[0] ||
            dictionary_getatoms(entry, gensym("category"), &argc, &argv) != 0 || argc < 1)
            incomplete += c + "\n";
    }
    EXPECT_EQ(missing, "") << "classes without an entry";
    EXPECT_EQ(incomplete, "") << "entries without a digest or a category";
    object_free(d);
}

// The start-up steps of the lookup data and the named queries are bound; the query classes are
// registered by the library's start-up.
TEST(LookupFileTest, StartUpBindsTheLookupDataAndTheQueryClasses)
{
    nox_test_boot_patcher();
    EXPECT_NE(jpatcher_api_binding("objdata_init"), nullptr);
    EXPECT_NE(jpatcher_api_binding("querykind_initclass"), nullptr);
    EXPECT_NE(class_getifloaded(gensym("nobox"), gensym("querykind")), nullptr);
    EXPECT_NE(class_getifloaded(gensym("box"), gensym("ezquery")), nullptr);
}

} // namespace lookupfile_test
