// What the toolbar and tab screen tests share: one interface of test commands, menus and toolbars
// (loaded once per process), a command target that records what ran and answers the enabling by
// message, icon files on the search path, and a way to hear the messages a patcher view is sent.
#ifndef NOX_JPATCHERLIB_UI_TESTS_TOOLBAR_SUPPORT_H
#define NOX_JPATCHERLIB_UI_TESTS_TOOLBAR_SUPPORT_H

#include <map>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/path.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_named.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/ui/NoxTopLevelWindow.h"
#include "jpatcherlib/ui/PatcherFrameComponent.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/patcherview.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/search_folder.h"
#include "tests/support/png_fixture.h"

namespace toolbartest {

template <typename F> method as_fn(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

inline std::map<std::string, long> &answers() // "updatecommand" answers by message; absent: -1
{
    static std::map<std::string, long> a;
    return a;
}
inline std::vector<std::string> &runs() // the commands that ran, in order
{
    static std::vector<std::string> r;
    return r;
}

inline const char *kInterface = R"({
  "commands": [
    {"message": "tbplay", "label": "Play", "caption": "Start", "downcaption": "Stop", "icon": "tbtest_red.png",
     "target": "tbtarget"},
    {"message": "tbgain", "label": "Gain", "target": "tbtarget", "flags": 128},
    {"message": "tbmute", "label": "Mute", "target": "tbtarget", "icon": "tbtest_blue.svg"},
    {"message": "tbcut", "label": "Cut Short", "target": "tbtarget", "icon": "tbtest_cut.png"},
    {"message": "tbzero", "label": "Zero", "target": "tbtarget", "icon": "tbtest_zero.png"},
    {"message": "tbgone", "label": "Gone", "target": "tbtarget", "icon": "tbtest_missing.png"}
  ],
  "menus": [{"id": "tbthings", "label": "Things", "caption": "More Things", "commands": ["tbplay"]}],
  "toolbars": [
    {"id": "tbids", "commands": ["a", "-", "b", "--", "c"]},
    {"id": "tbnone", "commands": []},
    {"id": "tbmain", "commands": ["tbplay", "tbgain", "tbplain"]},
    {"id": "tbicons", "commands": ["tbmute", "tbcut", "tbzero", "tbgone"]},
    {"id": "tbmenus", "commands": ["tbthings"]}
  ]
})";

// The target class of the commands ("tbtarget"): every command message is recorded; the enabling
// comes from answers().
inline void setup_interface()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    t_noxclass *c = class_new("toolbartesttarget", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    for (const char *m : {"tbplay", "tbgain", "tbmute", "tbcut", "tbzero", "tbgone"})
        class_addmethod(c, as_fn(+[](t_object *, t_symbol *s, long, t_atom *) { runs().push_back(s->name); }), m,
                        atomtype_gimme, 0);
    class_addmethod(c, as_fn(+[](t_object *, t_symbol *m, long *) -> long {
                        auto found = answers().find(m->name);
                        return found == answers().end() ? -1 : found->second;
                    }),
                    "updatecommand", atomtype_private, 0);
    class_register(gensym("nobox"), c);
    gensym("tbtarget")->thing = static_cast<t_object *>(object_alloc(c));
    jmenu_install();
    jmenu_init();
    t_dictionary *d = nullptr;
    char err[256] = "";
    if (dictobj_dictionaryfromstring(&d, kInterface, 1, err) == 0 && d) {
        jmenu_interface_fromdictionary(d);
        object_free(d);
    }
}

// What the screen tests of windows with toolbars and tabs start with: the patcher model, views,
// windows, the painting box and the interface above.
inline void boot_views()
{
    nox_test_boot_patcher();
    patcherview_initclass();
    jwind_initclass();
    pvtest::paintbox_initclass();
    setup_interface();
}

inline PatcherFrameComponent *frame_of(t_object *v)
{
    return static_cast<PatcherFrameComponent *>(reinterpret_cast<t_patcherview *>(v)->frame);
}
inline NoxTopLevelWindow *window_of(t_object *v)
{
    return reinterpret_cast<t_jwind *>(reinterpret_cast<t_patcherview *>(v)->holder)->topwindow;
}

// Shows the view's window and waits until it shows and is the active window (5 s at most each).
inline void show_active(t_object *v)
{
    object_method(v, gensym("vis"));
    components_test::pumpUntil([&] { return window_of(v)->isShowing(); }, 5000);
    components_test::pumpUntil([&] {
        if (!window_of(v)->isActiveWindow())
            window_of(v)->toFront(true);
        return window_of(v)->isActiveWindow();
    }, 5000);
}

// The CRC of PNG chunks.
inline uint32_t png_crc(const unsigned char *p, size_t n)
{
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// A solid 16 x 16 RGB PNG.
inline std::string solid_png(uint16_t r, uint16_t g, uint16_t b)
{
    nox_test::PngFixture f;
    f.width = f.height = 16;
    for (int i = 0; i < 16 * 16; i++)
        f.samples.insert(f.samples.end(), {r, g, b});
    return nox_test::pngFixtureBytes(f);
}

// The icon files of the interface in a scratch folder on the search path: a red PNG, a blue SVG,
// a PNG cut in half and a PNG whose header says 0 x 0 (its checksum made right, so that only the
// size is wrong). "tbtest_missing.png" is not written.
class IconFolder {
public:
    IconFolder()
    {
        char tmpl[] = "/tmp/noxtoolbar-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        root = juce::File(tmpl);
        const std::string red = solid_png(255, 0, 0);
        write("tbtest_red.png", red);
        write("tbtest_blue.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                                 R"(<rect x="0" y="0" width="16" height="16" fill="#0000ff"/></svg>)");
        write("tbtest_cut.png", red.substr(0, red.size() / 2));
        std::string zero = red;
        for (size_t i = 16; i < 24; i++)
            zero[i] = 0;
        const uint32_t crc = png_crc(reinterpret_cast<const unsigned char *>(zero.data()) + 12, 17);
        for (int k = 0; k < 4; k++)
            zero[29 + size_t(k)] = char((crc >> (24 - 8 * k)) & 0xff);
        write("tbtest_zero.png", zero);
        joined = nox_test_searchpath_join(root.getFullPathName().toStdString(), &folder, &slow);
    }
    ~IconFolder()
    {
        if (joined)
            nox_test_searchpath_leave(folder, slow);
        if (root != juce::File())
            root.deleteRecursively();
    }
    bool ok() const { return joined; }

private:
    void write(const char *name, const std::string &bytes)
    {
        root.getChildFile(name).replaceWithData(bytes.data(), bytes.size());
    }
    juce::File root;
    short folder = 0;
    long slow = 0;
    bool joined = false;
};

// While it lives, the messages of that name sent to patcher views are recorded (name and, for
// "toolbarclick", the item's name; for "tabmenu", the text and the two numbers) instead of handled.
class ViewMessageTap {
public:
    explicit ViewMessageTap(const char *name) : selector(gensym(name))
    {
        cls = class_findbyname(gensym("nobox"), gensym("patcherview"));
        if (cls)
            if (auto *m = reinterpret_cast<t_method_object *>(class_getmethod_object(cls, selector)))
                previous = m->messlist.m_fun;
        if (!cls)
            return;
        if (selector == gensym("tabmenu"))
            class_addmethod(cls, as_fn(+[](t_object *, const char *text, long x, long y) -> void * {
                                heard().push_back(std::string("tabmenu ") + (text ? text : "") + " " +
                                                  std::to_string(x) + " " + std::to_string(y));
                                return nullptr;
                            }),
                            name, atomtype_private, 0);
        else
            class_addmethod(cls, as_fn(+[](t_object *, t_jtoolbaritem *item) -> void * {
                                heard().push_back(std::string("toolbarclick ") +
                                                  (item && item->t_name ? item->t_name->name : ""));
                                return nullptr;
                            }),
                            name, atomtype_private, 0);
        heard().clear();
    }
    ~ViewMessageTap()
    {
        if (cls && previous)
            class_addmethod(cls, previous, selector->name, atomtype_private, 0);
    }
    static std::vector<std::string> &heard()
    {
        static std::vector<std::string> h;
        return h;
    }

private:
    t_symbol *selector;
    t_noxclass *cls = nullptr;
    method previous = nullptr;
};

} // namespace toolbartest

#endif
