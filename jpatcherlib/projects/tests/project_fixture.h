// The fixture of the project tests: a scratch folder, projects loaded from folders in it (freed
// after each test) and the search-path helpers.
#ifndef NOX_PROJECTS_TESTS_PROJECT_FIXTURE_H
#define NOX_PROJECTS_TESTS_PROJECT_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/projects/project.h"
#include "jpatcherlib/projects/project_internal.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

// Projects that come back from load() are kept in made and freed in TearDown. A test that frees
// such a project itself must also clear made, or TearDown frees the same pointer a second time.
class ProjectTest : public ScratchFolderTest
{
  protected:
    std::vector<t_project *> made;
    // HOME as it was at SetUp. TearDown puts it back, so a test may change HOME without affecting
    // the tests that follow.
    std::string oldhome;

    void SetUp() override
    {
        // The patcher model and the project class are set up before the scratch root is made. A
        // failing ASSERT_TRUE returns from SetUp, so the console is then left uncleared.
        nox_test_boot_patcher();
        project_init();
        ASSERT_TRUE(make_root("/tmp/nox-project-XXXXXX"));
        if (const char *h = getenv("HOME")) oldhome = h;
        // Clears the console so each test's console checks see only what that test posted.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Each project is freed before HOME is restored and the scratch folder goes.
        for (t_project *p : made)
            object_free(p);
        setenv("HOME", oldhome.c_str(), 1);
        ScratchFolderTest::TearDown();
    }
    // A folder under the scratch root (made with its parents), and its path id.
    short folder(const std::string &rel)
    {
        std::string full = root;
        // Makes each prefix of rel in turn; mkdir errors are ignored, so folders that already
        // exist are fine. For "a/b": slash=1 makes root/a, then find gives npos and substr gives
        // all of "a/b", so root/a/b is made and the loop breaks.
        for (size_t at = 0; at <= rel.size();) {
            size_t slash = rel.find('/', at);
            full = root + "/" + rel.substr(0, slash);
            mkdir(full.c_str(), 0755);
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        t_sysref r;
        // A nonzero result from sysref_frompath counts as failure, and the helper then returns 0.
        if (sysref_frompath(&r, full.c_str())) return 0;
        return path_fromfsref(&r);
    }
    t_project *load(const char *file, short path)
    {
        t_project *p = project_load(file, path);
        // A project that is already listed is not pushed again, so TearDown frees each pointer
        // once.
        if (p && std::find(made.begin(), made.end(), p) == made.end()) made.push_back(p);
        return p;
    }
    std::vector<std::string> listed(t_project *p)
    {
        // The handle holds one path per line and is freed once copied; for example "a\nb\n" gives
        // {"a", "b"}.
        t_handle h = (t_handle)object_method(p, gensym("pathslot_listpaths"));
        std::vector<std::string> out;
        if (!h) return out;
        std::string text = *h;
        sysmem_freehandle(h);
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            out.push_back(text.substr(at, nl - at));
            at = nl + 1;
        }
        return out;
    }
    long add(t_project *p, const std::string &full, long recursive = 0, long index = -1)
    {
        // The three arguments are the full folder name, the recursive flag and the index. The
        // result comes back as an atom in rv.
        t_atom av[3], rv;
        atom_setsym(av, gensym(full.c_str()));
        atom_setlong(av + 1, recursive);
        atom_setlong(av + 2, index);
        object_method_typed(p, gensym("addsearchpath"), 3, av, &rv);
        return (long)atom_getlong(&rv);
    }
};

#endif
