// The example opened in this process, started the way NoxApplication::initialise starts the
// application (its hooks, the look-and-feel, the kernel's start-up, the application object, the
// command line), under Xvfb: the window shows the example, a double-click and a typed key reach
// the patcher through the window's peer, and "nox quit" closes everything through the quit path
// before the kernel shuts down.
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "appshell/NoxMenuModel.h"
#include "appshell/noxapplication.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/console.h"
#include "core/shell/nox.h"
#include "core/files/path_internal.h"
#include "core/shell/startup.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/patcherview.h"
#include "system/sysalert.h"
#include "system/sysdisplay.h"
#include "tests/support/display_guard.h"
#include "tests/support/reference_picture.h"
#include "tests/support/scratch_folder.h"

// Last: the X library's macros clash with the headers above; its key event name hides the
// toolkit's key press class below.
#include "appshell/tests/x11_readback.h"
#undef KeyPress

namespace hello_inprocess_gui_test {

using components_test::mouseAt;
using components_test::pump;
using components_test::pumpUntil;

std::string example(const char *name) { return std::string(NOX_SOURCE_DIR "/examples/") + name; }

std::string file_text(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Whether the patcher was freed: a client attached to it hears "free".
struct FreeWatch {
    t_object ob;
    long freed;
};
void *freewatch_notify(FreeWatch *x, t_symbol *, t_symbol *msg, void *, void *)
{
    if (msg == _sym_free)
        x->freed = 1;
    return nullptr;
}
t_noxclass *freewatch_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("hellofreewatch", nullptr, nullptr, sizeof(FreeWatch), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(freewatch_notify)), "notify",
                        atomtype_private, 0);
        class_register(_sym_nobox, k);
        return k;
    }();
    return c;
}

// The first canvas inside a component.
PatcherComponent *find_canvas(juce::Component *c)
{
    if (!c)
        return nullptr;
    if (auto *pc = dynamic_cast<PatcherComponent *>(c))
        return pc;
    for (juce::Component *child : c->getChildren())
        if (PatcherComponent *pc = find_canvas(child))
            return pc;
    return nullptr;
}

// Standard error goes to a file for the test's length.
class StderrToFile {
public:
    explicit StderrToFile(const std::string &path)
    {
        fflush(stderr);
        saved = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 2);
            close(fd);
        }
    }
    ~StderrToFile() { restore(); }
    void restore()
    {
        if (saved < 0)
            return;
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }

private:
    int saved = -1;
};

class HelloInProcess : public ScratchFolderTest {};

TEST_F(HelloInProcess, TheExampleRunsInItsWindowAndQuitsThroughTheQuitPath)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE(make_root("/tmp/noxhello-XXXXXX"));
    // The preferences and caches of this run stay in the scratch folder.
    for (const auto &[folder, variable] : {std::pair<const char *, const char *>{"/config", "XDG_CONFIG_HOME"},
                                           {"/data", "XDG_DATA_HOME"}, {"/cache", "XDG_CACHE_HOME"}}) {
        ASSERT_EQ(mkdir((root + folder).c_str(), 0755), 0);
        setenv(variable, (root + folder).c_str(), 1);
    }
    const std::string before = file_text(example("hello.noxpat"));
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(sysdisplay_prepare(), 1);
    auto gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
    const std::string errfile = root + "/stderr.txt";
    StderrToFile capture(errfile);

    // As NoxApplication::initialise: then the scripted responder, which records any question.
    noxapplication_installhooks();
    sysalert_setresponder(nullptr, nullptr, nullptr);
    sysalert_script_reset();
    noxlookandfeel_install();
    // The application's own folder as the build lays it out (its interface files give the menu
    // bar): the test program lies elsewhere.
    std::string app = NOX_APP_PATH;
    path_setappfolder_internal(dirname(app.data()));
    ASSERT_EQ(nox_startup(), 0);
    noxapplication_init(nullptr);
    // The console window the start-up opens is closed: the example's window and picture do not
    // depend on where it stands.
    if (t_object *console = jnoxwindow_getpatcher())
        typedmess(console, gensym("wclose"), 0, nullptr);
    noxapp_processcommandline(juce::StringArray{example("mirror-console.txt").c_str(), example("hello.noxpat").c_str()});

    // The window, its canvas, and the two lines.
    PatcherComponent *canvas = nullptr;
    juce::TopLevelWindow *window = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && !canvas; i++)
                if ((canvas = find_canvas(juce::TopLevelWindow::getTopLevelWindow(i))))
                    window = juce::TopLevelWindow::getTopLevelWindow(i);
            return canvas && window->isShowing() && read("stderr.txt").find("440 hello") != std::string::npos;
        },
        20000))
        << read("stderr.txt");
    t_object *view = canvas->getView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(object_attr_getlong(view, gensym("locked")), 1);
    auto *watch = static_cast<FreeWatch *>(object_alloc(freewatch_class()));
    ASSERT_NE(watch, nullptr);
    object_attach_byptr(watch, canvas->getPatcher());

    // The picture after the first paint, read back from the X server.
    X11 x;
    ASSERT_TRUE(x.ok());
    Display *d = x.open(nullptr);
    ASSERT_NE(d, nullptr);
    // In front of every other test's windows on the shared display while it is read back.
    window->toFront(true);
    pump(50);
    const auto wid = reinterpret_cast<Window>(window->getPeer()->getNativeHandle());
    const juce::Image shown = settled_window_picture(x, d, wid, [] { pump(100); });
    x.close(d);
    ASSERT_TRUE(shown.isValid());
    expect_reference_picture(shown, NOX_SOURCE_DIR "/appshell/tests/data/hello_window.png");

    // A double-click on the loadbang box through the peer bangs it again.
    BoxComponent *loadbang = nullptr;
    for (BoxComponent *bc : canvas->getBoxComponents())
        if (t_object *o = jbox_get_object(bc->getObject()); o && object_classname(o) == gensym("loadbang"))
            loadbang = bc;
    ASSERT_NE(loadbang, nullptr);
    const size_t printed = read("stderr.txt").size();
    const auto at = loadbang->getScreenBounds().getCentre();
    mouseAt(window, at, false);
    for (int i = 0; i < 2; i++) {
        mouseAt(window, at, true);
        mouseAt(window, at, false);
    }
    ASSERT_TRUE(pumpUntil([&] { return read("stderr.txt").find("440 hello", printed) != std::string::npos; }, 5000))
        << read("stderr.txt").substr(printed);
    const std::string again = read("stderr.txt").substr(printed);
    EXPECT_LT(again.find("2\n"), again.find("440 hello")) << again;

    // "a" typed in the window: the key objects print its code. A bare X server gives no focus:
    // the test takes it.
    window->toFront(true);
    canvas->getContentComponent()->grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return canvas->getContentComponent()->hasKeyboardFocus(false); }, 5000));
    const size_t typed = read("stderr.txt").size();
    window->getPeer()->handleKeyPress(juce::KeyPress('a', juce::ModifierKeys(), 'a'));
    window->getPeer()->handleKeyUpOrDown(false);
    // The console's mirror writes the printed message alone.
    ASSERT_TRUE(pumpUntil([&] { return read("stderr.txt").find("97\n", typed) != std::string::npos; }, 5000))
        << read("stderr.txt").substr(typed);
    EXPECT_EQ(read("stderr.txt").substr(typed).find("97\n"), read("stderr.txt").substr(typed).rfind("97\n"))
        << "printed once";

    // "nox quit": the window, the view and the patcher go before the kernel shuts down.
    typedmess(nox_get(), gensym("quit"), 0, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return juce::TopLevelWindow::getNumTopLevelWindows() == 0 && watch->freed; }, 10000))
        << read("stderr.txt");
    EXPECT_EQ(patcherview_instancecount(), 0);
    EXPECT_EQ(sysalert_script_take(nullptr, 0), 0) << "no question asked";
    object_free(watch);
    nox_shutdown();
    noxmenumodel_shutdown();
    noxlookandfeel_uninstall();
    capture.restore();
    gui.reset();
    path_setappfolder_internal(nullptr);

    const std::string err = read("stderr.txt");
    const size_t two = err.find("2\n"), hello = err.find("440 hello"), key = err.find("97\n", hello);
    EXPECT_TRUE(two < hello && hello < key) << err;
    EXPECT_EQ(file_text(example("hello.noxpat")), before) << "the example file is unchanged";
}

} // namespace hello_inprocess_gui_test
