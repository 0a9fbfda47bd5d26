// The application as a child program with folders of its own: the command line, the quit path
// and the preferences written at shut-down. Windows cannot be opened by a test process under
// Xvfb (docs/console.md), so the application runs as a program whose output and exit are judged.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "system/sysfolders.h"
#include "tests/support/display_guard.h"
#include "tests/support/scratch_folder.h"

namespace {

class AppRun : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(make_root("/tmp/noxapp-XXXXXX"));
        for (const char *d : {"/config", "/data", "/cache", "/files", "/files/with blank"})
            ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0);
    }

    // Runs the application with the arguments; answers its exit status, its standard error in err.
    int run(const std::string &args, std::string &err)
    {
        std::string errfile = root + "/stderr.txt";
        std::string cmd = "XDG_CONFIG_HOME='" + root + "/config' XDG_DATA_HOME='" + root +
                          "/data' XDG_CACHE_HOME='" + root + "/cache' timeout 60 '" NOX_APP_PATH "' " + args +
                          " >/dev/null 2>'" + errfile + "'";
        int status = system(cmd.c_str());
        err = read("stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool found(const std::string &folder, const std::string &name)
    {
        std::string cmd = "find '" + root + "/" + folder + "' -name '" + name + "' | grep -q .";
        return system(cmd.c_str()) == 0;
    }
};

TEST_F(AppRun, OpensTheCommandLineAndQuitsThroughTheQuitPath)
{
    write("files/with blank/mirror.txt", "nox setmirrortoconsole 1;\nnox takedump;\n");
    write("files/quit.txt", "nox quit;\n");
    std::string err;
    int code = run("-psn_1_2 /no/such/folder/file.txt '\"" + root + "/files/with blank/mirror.txt\"' '" + root +
                       "/files/quit.txt'",
                   err);
    EXPECT_EQ(code, 0) << err;
    EXPECT_NE(err.find("startup call: eventcontext_end"), std::string::npos) << err;
    EXPECT_EQ(err.find("unable to open -psn"), std::string::npos) << err;
    EXPECT_NE(err.find("Nox: unable to open /no/such/folder/file.txt"), std::string::npos) << err;
    // The quoted path with a blank opened: its takedump's line reached standard error.
    EXPECT_NE(err.find("\ntime "), std::string::npos) << err;
    EXPECT_TRUE(found("config", "noxpreferences.noxpref")) << "the preferences are written at quit";
}

TEST_F(AppRun, WithoutADisplayItSaysSoAndFails)
{
    write("files/quit.txt", "nox quit;\n");
    std::string cmd = "env -u DISPLAY XDG_CONFIG_HOME='" + root + "/config' timeout 60 '" NOX_APP_PATH "' '" + root +
                      "/files/quit.txt' 2>'" + root + "/nodisplay.txt'";
    int status = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(read("nodisplay.txt").find("no display"), std::string::npos);
}

} // namespace
