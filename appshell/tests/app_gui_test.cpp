// The application as a child program with folders of its own: the command line, the quit path
// and the preferences written at shut-down. Windows cannot be opened by a test process under
// Xvfb (docs/console.md), so the application runs as a program whose output and exit are judged.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fstream>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "system/sysdisplay.h"
#include "system/sysfolders.h"
#include "tests/support/display_guard.h"
#include "tests/support/reference_picture.h"
#include "tests/support/scratch_folder.h"

// Last: the X library's macros (None, Bool, Status …) would clash with the headers above.
#include "appshell/tests/x11_readback.h"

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

    // Starts the application on two files with the folders above, its standard error going to
    // "stderr.txt"; answers its process id (negative when it could not be started).
    pid_t launch(const std::string &first, const std::string &second)
    {
        const std::string errfile = root + "/stderr.txt";
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
            if (!freopen(errfile.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout))
                _exit(127);
            execl(NOX_APP_PATH, NOX_APP_PATH, first.c_str(), second.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        return child;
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

// Messages from a file that show the shell's windows answer nothing (a message file takes the last
// answer as the object it loaded: a window's answer left to chance ended the program), and windows
// still shown at the quit stay on at start-up in the preferences written then.
TEST_F(AppRun, ShellWindowsShownFromAFileStayOnAtStartUpThroughTheQuit)
{
    write("files/quit.txt", "nox quit;\n");
    const struct {
        const char *shown;
        const char *clue;
    } cases[] = {{"nox noxwindow;\nnox showclue;\nnox about;\n", "\"cluewindow_startup\" : 1"},
                 {"nox about;\n", "\"cluewindow_startup\" : 0"}};
    for (const auto &c : cases) {
        sysfolders_deletetree((root + "/config").c_str());
        ASSERT_EQ(mkdir((root + "/config").c_str(), 0755), 0);
        write("files/show.txt", c.shown);
        std::string err;
        EXPECT_EQ(run("'" + root + "/files/show.txt' '" + root + "/files/quit.txt'", err), 0) << c.shown << err;
        std::string prefs;
        for (const auto &e : std::filesystem::recursive_directory_iterator(root + "/config"))
            if (e.path().filename() == "noxpreferences.noxpref")
                prefs = read(std::filesystem::relative(e.path(), root).string());
        EXPECT_NE(prefs.find(c.clue), std::string::npos) << c.shown;
        EXPECT_NE(prefs.find("\"noxatstartup\" : 1"), std::string::npos) << c.shown;
    }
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

// ---- the two command lines of `make run` ----

// The example files as the Makefile names them.
std::string example(const char *name) { return std::string(NOX_SOURCE_DIR "/examples/") + name; }

// The mapped top-level windows of the process (by _NET_WM_PID) that take WM_DELETE_WINDOW.
std::vector<Window> mapped_windows(X11 &x, Display *d, pid_t pid)
{
    std::vector<Window> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!x.tree(d, x.root(d), &root, &parent, &children, &n))
        return found;
    const Atom pidatom = x.atom(d, "_NET_WM_PID", True);
    // A window of another test on the same display can be destroyed between the listing and the
    // queries below; the library's default handler would end this program on that error, so
    // errors are ignored during the walk (a failed query just skips the window).
    const XErrorHandler previous = x.on_error([](Display *, XErrorEvent *) { return 0; });
    for (unsigned int i = 0; i < n && pidatom; i++) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *value = nullptr;
        if (x.property(d, children[i], pidatom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &value) ==
                Success &&
            value && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long *>(value)) == pid) {
            XWindowAttributes a;
            if (x.attributes(d, children[i], &a) && a.map_state == IsViewable)
                found.push_back(children[i]);
        }
        if (value)
            x.free(value);
    }
    x.on_error(previous);
    if (children)
        x.free(children);
    return found;
}

// The window manager's close: WM_DELETE_WINDOW through WM_PROTOCOLS (flushed by the caller).
void ask_to_close(X11 &x, Display *d, Window w)
{
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = x.atom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(x.atom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    x.send(d, w, False, NoEventMask, &e);
}

// Asks every mapped window of the program to close (the window manager's close) and waits for it
// to end; answers whether it ended, killing it otherwise. The windows are asked again each second
// for up to 20 s: under load the program can map a window after the first round, and a window
// still open keeps it running. A window can go between the listing and the request: the caller
// ignores X errors until it has closed the display (they arrive later).
bool close_every_window_until_exit(X11 &x, Display *d, pid_t child, int *status)
{
    for (int round = 0; round < 20; round++) {
        for (Window w : mapped_windows(x, d, child))
            ask_to_close(x, d, w);
        x.flush(d);
        for (int i = 0; i < 20; i++) {
            if (waitpid(child, status, WNOHANG) == child)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    kill(child, SIGKILL);
    waitpid(child, status, 0);
    return false;
}

TEST_F(AppRun, TheRunWithoutDisplayPrintsTheExampleAndQuits)
{
    std::string err;
    const int code = run("'" + example("mirror-console.txt") + "' '" + example("hello.noxpat") + "' '" +
                             example("quit.txt") + "'",
                         err);
    EXPECT_EQ(code, 0) << err;
    const size_t two = err.find("\n2\n") != std::string::npos ? err.find("\n2\n") : err.find(": 2\n");
    EXPECT_NE(two, std::string::npos) << err;
    EXPECT_NE(err.find("440 hello"), std::string::npos) << err;
}

TEST_F(AppRun, TheRunWithADisplayKeepsItsWindowUntilItIsClosed)
{
    ASSERT_EQ(sysdisplay_prepare(), 1);
    X11 x;
    ASSERT_TRUE(x.ok()) << "the X library";
    Display *d = x.open(nullptr);
    ASSERT_NE(d, nullptr);
    const pid_t child = launch(example("mirror-console.txt"), example("hello.noxpat"));
    ASSERT_GE(child, 0);
    // Bounded waits: the lines printed, the window mapped.
    std::vector<Window> windows;
    std::string err;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && (windows.empty() || err.find("440 hello") == std::string::npos); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        err = read("stderr.txt");
        windows = mapped_windows(x, d, child);
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
    }
    EXPECT_FALSE(ended) << "the application ended by itself: " << err;
    EXPECT_NE(err.find("440 hello"), std::string::npos) << err;
    ASSERT_EQ(windows.size(), 1u) << err;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "still running after both files";
    // The example as it appears: menu bar, canvas colour, box frames and texts. The first paint
    // is awaited (bounded): the picture is taken again until two in a row agree.
    const juce::Image shown =
        settled_window_picture(x, d, windows[0], [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    ASSERT_TRUE(shown.isValid());
    expect_reference_picture(shown, NOX_SOURCE_DIR "/appshell/tests/data/hello_window.png");

    // The window manager's close: WM_DELETE_WINDOW through WM_PROTOCOLS.
    const XErrorHandler previous = x.on_error([](Display *, XErrorEvent *) { return 0; });
    ended = ended || close_every_window_until_exit(x, d, child, &status);
    x.close(d);
    x.on_error(previous);
    ASSERT_TRUE(ended) << "closing the window quits: " << read("stderr.txt");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read("stderr.txt");
}

// ---- the web view box in the program (its engine's child is the program itself, re-executed) ----

TEST_F(AppRun, OpenwebShowsALocalPageAndAPatchedWebBoxReportsIt)
{
    ASSERT_EQ(sysdisplay_prepare(), 1);
    if (!dlopen("libwebkit2gtk-4.0.so", RTLD_NOW | RTLD_LOCAL))
        GTEST_SKIP() << "libwebkit2gtk-4.0.so cannot be opened";
    X11 x;
    ASSERT_TRUE(x.ok()) << "the X library";
    Display *d = x.open(nullptr);
    ASSERT_NE(d, nullptr);
    write("files/page.html", "<html><head><title>solid</title></head><body style=\"margin:0;background:#20a040\"></body></html>");
    const std::string page = "file://" + root + "/files/page.html";
    write("files/openweb.txt", "nox setmirrortoconsole 1;\nnox openweb " + page + ";\n");
    // A jweb box corded to a print box.
    write("files/web.noxpat", R"({ "patcher" : { "fileversion" : 1, "rect" : [ 40.0, 40.0, 300.0, 200.0 ], "boxes" : [
        { "box" : { "id" : "obj-1", "noxclass" : "jweb", "url" : ")" + page + R"(", "patching_rect" : [ 10.0, 10.0, 200.0, 100.0 ] } },
        { "box" : { "id" : "obj-2", "noxclass" : "newobj", "text" : "print web", "numinlets" : 1, "numoutlets" : 0, "patching_rect" : [ 10.0, 150.0, 70.0, 22.0 ] } } ],
      "lines" : [ { "patchline" : { "source" : [ "obj-1", 0 ], "destination" : [ "obj-2", 0 ] } } ] } })");
    const pid_t child = launch(root + "/files/openweb.txt", root + "/files/web.noxpat");
    ASSERT_GE(child, 0);
    // Bounded waits: the print lines, then the web window of 600 x 700 showing the page's colour.
    const std::string urlline = "url " + page, titleline = "title " + page;
    std::string err;
    Window web = 0;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && (web == 0 || err.find(urlline) == std::string::npos); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        err = read("stderr.txt");
        for (Window w : mapped_windows(x, d, child)) {
            XWindowAttributes a;
            if (x.attributes(d, w, &a) && a.width >= 600 && a.height >= 700)
                web = w;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
    }
    EXPECT_FALSE(ended) << err;
    EXPECT_NE(err.find(titleline), std::string::npos) << err;
    EXPECT_NE(err.find(urlline), std::string::npos) << err;
    EXPECT_NE(web, 0u) << "no window holding the 600 x 700 box: " << err;
    if (web) {
        // The engine's process draws the page in the box: the middle of the box, read back until
        // it shows the page's colour. The page is drawn some time after it loaded (the print
        // lines), much later in a slow build such as the thread checker's: the wait is bounded
        // only so that a page never drawn still ends the test.
        int r = 0, g = 0, b = 0;
        for (int i = 0; i < 450; i++) {
            XImage *img = x.image(d, web, 300, 400, 1, 1, AllPlanes, ZPixmap);
            if (img) {
                const unsigned long p = img->f.get_pixel(img, 0, 0);
                img->f.destroy_image(img);
                r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff), b = static_cast<int>(p & 0xff);
                if (std::abs(r - 0x20) <= 4 && std::abs(g - 0xa0) <= 4 && std::abs(b - 0x40) <= 4)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_NEAR(r, 0x20, 4);
        EXPECT_NEAR(g, 0xa0, 4);
        EXPECT_NEAR(b, 0x40, 4);
    }
    // Closing every window quits, which ends the engine's child too.
    const XErrorHandler previous = x.on_error([](Display *, XErrorEvent *) { return 0; });
    ended = ended || close_every_window_until_exit(x, d, child, &status);
    EXPECT_TRUE(ended) << "closing the windows quits: " << read("stderr.txt");
    x.close(d);
    x.on_error(previous);
}

} // namespace
