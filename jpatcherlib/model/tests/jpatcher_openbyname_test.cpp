// Real patchers opened by name through `nox`: "openfile" and "openfilefront" load them, the
// named boxes are found for "showtinge", and freeing a patcher leaves neither a bound name nor a
// table entry behind. Also the start-up's file-format registration through `nox`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/nox_files.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Each argument becomes a symbol atom, so this helper can only send messages whose arguments are
// all symbols. The selector is delivered to the `nox` object through typedmess.
void send(const char *sel, const std::vector<const char *> &args)
{
    std::vector<t_atom> av(args.size());
    for (size_t i = 0; i < args.size(); i++)
        atom_setsym(&av[i], S(args[i]));
    typedmess(nox_get(), S(sel), static_cast<long>(av.size()), av.data());
}

// Two testuibox boxes with the varnames b1 and b2, so that jpatcher_getnamedbox and "showtinge"
// can find them by name.
const char *kPatcher = R"({"patcher":{"boxes":[
 {"box":{"id":"obj-1","noxclass":"testuibox","varname":"b1","patching_rect":[10,10,20,20]}},
 {"box":{"id":"obj-2","noxclass":"testuibox","varname":"b2","patching_rect":[50,10,20,20]}}]}})";

class OpenByNameTest : public ScratchFolderTest {
protected:
    short folder = 0;
    long slow = 0;

    // The folder joins the search path before the patcher file is written, so "openfile" can find
    // "p.noxpat" by name alone. The console is cleared last, so a test sees only the lines it
    // caused.
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_box_classes_init();
        ASSERT_TRUE(make_root("/tmp/nox-openbyname-XXXXXX"));
        ASSERT_TRUE(nox_test_searchpath_join(root, &folder, &slow));
        write("p.noxpat", kPatcher);
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // The folder leaves the search path before the scratch folder goes.
        nox_test_searchpath_leave(folder, slow);
        ScratchFolderTest::TearDown();
    }
};

TEST_F(OpenByNameTest, PatchersOpenedByNameAreForgottenWhenFreed)
{
    // "openfile" binds the given name, so the symbol's thing points at the loaded patcher.
    send("openfile", {"obn_a", "p.noxpat"});
    auto *a = reinterpret_cast<t_jpatcher *>(S("obn_a")->thing);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(object_classname(a), S("jpatcher"));
    object_free(a);
    // Freeing the patcher unbinds the name, so a later "closefile" finds nothing and posts an
    // error.
    EXPECT_EQ(S("obn_a")->thing, nullptr);
    send("closefile", {"obn_a"});
    EXPECT_EQ(nox_test_console_take(), std::vector<std::string>{"error: closefile: no patcher associated with obn_a"});

    // "openfilefront" records the patcher in its own table, looked up with nox_openfront_lookup,
    // and does not bind the symbol.
    send("openfilefront", {"obn_f", "p.noxpat"});
    auto *f = reinterpret_cast<t_jpatcher *>(nox_openfront_lookup(S("obn_f")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(S("obn_f")->thing, nullptr);
    EXPECT_EQ(object_attr_getsym(f, S("openfrontname")), S("obn_f"));
    EXPECT_NE(jpatcher_getnamedbox(f, S("b1")), nullptr);
    send("showtinge", {"obn_f", "b1", "b2"});
    send("tinge", {"obn_f", "b2"});
    // A second "openfilefront" under a name already in the table leaves the same patcher there and
    // loads no second one.
    send("openfilefront", {"obn_f", "p.noxpat"});
    EXPECT_EQ(nox_openfront_lookup(S("obn_f")), reinterpret_cast<t_object *>(f));
    object_free(f);
    // Freeing the patcher also takes its entry out of the table.
    EXPECT_EQ(nox_openfront_lookup(S("obn_f")), nullptr);
    // Any console line that starts with "error", from showtinge, tinge or the repeated open, fails
    // the test.
    for (const std::string &l : nox_test_console_take())
        EXPECT_EQ(l.rfind("error", 0), std::string::npos) << l;
}

// The patcher library's start-up registers ".json" through `nox`'s "fileformat", so the interface
// file is read as a 'JSON' file at start-up.
TEST_F(OpenByNameTest, StartUpRegistersJsonFilesThroughNox)
{
    uint32_t type = 0;
    // The type is looked up from the file name's extension.
    fileformat_type("noxinterface.json", &type);
    EXPECT_EQ(type, NOX_FOURCC('J', 'S', 'O', 'N'));
}

} // namespace
