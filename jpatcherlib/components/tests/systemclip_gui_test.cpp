// The system clipboard over the X selection: text put here read back and read by another X
// connection, text and "image/png" data offered by another connection (a good PNG, a damaged one,
// an incremental transfer), and boxes copied in one patcher and pasted into another through it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/systemclip.h"
#include "jpatcherlib/components/tests/gui_helpers.h"
#include "jpatcherlib/components/tests/png_data.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_clipboard.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace systemclip_gui_test {

using namespace components_test;

// The few X library calls of another client, looked up by name (the X headers' macros would
// clash with the toolkit's names in a merged compile); their types written out.
using XAtom = unsigned long;
using XWin = unsigned long;
// Mirrors Xlib's selection request event field by field, so a received event can be read through
// the union.
struct XSelRequest {
    int type;
    unsigned long serial;
    int send_event;
    void *display;
    XWin owner, requestor;
    XAtom selection, target, property;
    unsigned long time;
};
// Mirrors Xlib's selection notify event, the reply sent back to a requestor.
struct XSelNotify {
    int type;
    unsigned long serial;
    int send_event;
    void *display;
    XWin requestor;
    XAtom selection, target, property;
    unsigned long time;
};
// The 24 longs of padding give the union the size of Xlib's event, so `XNextEvent` can write any
// event into it.
union XEv {
    int type;
    XSelRequest request;
    XSelNotify notify;
    long pad[24];
};
// The X protocol codes of the SelectionRequest and SelectionNotify events.
constexpr int kSelectionRequest = 30, kSelectionNotify = 31;

// Members initialize in declaration order, so `lib` is opened before any `fn` lookup; if the
// library is missing, every pointer stays null.
struct Xlib {
    void *lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    template <typename F> F fn(const char *name) { return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr; }
    void *(*open)(const char *) = fn<void *(*)(const char *)>("XOpenDisplay");
    int (*close)(void *) = fn<int (*)(void *)>("XCloseDisplay");
    XAtom (*atom)(void *, const char *, int) = fn<XAtom (*)(void *, const char *, int)>("XInternAtom");
    XWin (*root)(void *) = fn<XWin (*)(void *)>("XDefaultRootWindow");
    XWin (*create)(void *, XWin, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) =
        fn<XWin (*)(void *, XWin, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long)>(
            "XCreateSimpleWindow");
    int (*destroy)(void *, XWin) = fn<int (*)(void *, XWin)>("XDestroyWindow");
    int (*setowner)(void *, XAtom, XWin, unsigned long) =
        fn<int (*)(void *, XAtom, XWin, unsigned long)>("XSetSelectionOwner");
    XWin (*getowner)(void *, XAtom) = fn<XWin (*)(void *, XAtom)>("XGetSelectionOwner");
    int (*pending)(void *) = fn<int (*)(void *)>("XPending");
    int (*next)(void *, XEv *) = fn<int (*)(void *, XEv *)>("XNextEvent");
    int (*change)(void *, XWin, XAtom, XAtom, int, int, const unsigned char *, int) =
        fn<int (*)(void *, XWin, XAtom, XAtom, int, int, const unsigned char *, int)>("XChangeProperty");
    int (*send)(void *, XWin, int, long, XEv *) = fn<int (*)(void *, XWin, int, long, XEv *)>("XSendEvent");
    int (*flush)(void *) = fn<int (*)(void *)>("XFlush");
    int (*sync)(void *, int) = fn<int (*)(void *, int)>("XSync");
    int (*convert)(void *, XAtom, XAtom, XAtom, XWin, unsigned long) =
        fn<int (*)(void *, XAtom, XAtom, XAtom, XWin, unsigned long)>("XConvertSelection");
    int (*getprop)(void *, XWin, XAtom, long, long, int, XAtom, XAtom *, int *, unsigned long *, unsigned long *,
                   unsigned char **) = fn<int (*)(void *, XWin, XAtom, long, long, int, XAtom, XAtom *, int *,
                                                  unsigned long *, unsigned long *, unsigned char **)>("XGetWindowProperty");
    int (*xfree)(void *) = fn<int (*)(void *)>("XFree");
    // The tests skip when this is false.
    bool ok() const { return open && close && atom && create && setowner && next && change && send && getprop; }
};

// One lookup per process, shared by the owner and reader threads.
Xlib &x11()
{
    static Xlib x;
    return x;
}

// Another X client that owns CLIPBOARD and answers for one target with the given data (or
// announces an incremental transfer), on a thread of its own.
class SelectionOwner {
public:
    // Runs on its own X connection, so the requests the code under test makes reach this process
    // as a separate client.
    SelectionOwner(const char *target, std::string data, bool incremental = false)
        : data(std::move(data)), incremental(incremental)
    {
        Xlib &x = x11();
        d = x.open(nullptr);
        // Without a display no thread starts and `owns()` is false, which fails the test's
        // assertion.
        if (!d)
            return;
        w = x.create(d, x.root(d), 0, 0, 1, 1, 0, 0, 0);
        clipboard = x.atom(d, "CLIPBOARD", 0);
        offered = x.atom(d, target, 0);
        incr = x.atom(d, "INCR", 0);
        // Time 0 takes ownership at the current server time.
        x.setowner(d, clipboard, w, 0);
        // Waits for the server, so ownership is in place before the test reads the clipboard.
        x.sync(d, 0);
        serving = std::thread([this] { serve(); });
    }
    ~SelectionOwner()
    {
        // The thread must stop before the display it polls is closed.
        stop = true;
        if (serving.joinable())
            serving.join();
        if (d) {
            x11().destroy(d, w);
            x11().close(d);
        }
    }
    // Asks the server, so a later owner taking CLIPBOARD makes this false.
    bool owns() const { return d && x11().getowner(d, clipboard) == w; }

private:
    // Polls every 2 ms instead of blocking in `XNextEvent`, so `stop` is seen between events.
    void serve()
    {
        Xlib &x = x11();
        while (!stop) {
            if (!x.pending(d)) {
                usleep(2000);
                continue;
            }
            XEv ev{};
            x.next(d, &ev);
            if (ev.type != kSelectionRequest)
                continue;
            XSelRequest r = ev.request;
            XEv answer{};
            // The reply repeats the request's requestor, selection, target, property and time,
            // marked as sent by a client.
            answer.notify = {kSelectionNotify, 0, 1, d, r.requestor, r.selection, r.target, r.property, r.time};
            // Only the offered target, asked into a real property, is answered with data; any
            // other target is refused with property 0.
            if (r.target == offered && r.property) {
                if (incremental) {
                    const long size = static_cast<long>(data.size());
                    // Writes only the INCR announcement: one 32-bit item holding the size. No
                    // chunks follow, so the reader sees a transfer that never delivers data.
                    x.change(d, r.requestor, r.property, incr, 32, 0, reinterpret_cast<const unsigned char *>(&size), 1);
                } else {
                    // Format 8, mode 0 (replace): the whole data in one property.
                    x.change(d, r.requestor, r.property, offered, 8, 0,
                             reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
                }
            } else {
                answer.notify.property = 0;
            }
            // Event mask 0 delivers the reply to the client that created the requestor window.
            x.send(d, r.requestor, 0, 0, &answer);
            x.flush(d);
        }
    }
    std::string data;
    bool incremental;
    void *d = nullptr;
    XWin w = 0;
    XAtom clipboard = 0, offered = 0, incr = 0;
    std::atomic<bool> stop{false};
    std::thread serving;
};

// Reads CLIPBOARD as UTF8_STRING from another X client while the toolkit's loop runs here.
std::string read_from_elsewhere()
{
    // Stays "<no answer>" if no SelectionNotify arrives within 500 polls of 5 ms.
    std::string got = "<no answer>";
    std::atomic<bool> done{false};
    // The read runs on a thread because this process owns the selection and answers it from the
    // toolkit loop, which the main thread pumps below.
    std::thread reader([&] {
        Xlib &x = x11();
        void *d = x.open(nullptr);
        XWin w = x.create(d, x.root(d), 0, 0, 1, 1, 0, 0, 0);
        XAtom prop = x.atom(d, "SYSTEMCLIP_TEST", 0);
        // Asks the owner to write UTF8_STRING into the SYSTEMCLIP_TEST property on the reader's
        // window.
        x.convert(d, x.atom(d, "CLIPBOARD", 0), x.atom(d, "UTF8_STRING", 0), prop, w, 0);
        x.flush(d);
        for (int i = 0; i < 500; i++) {
            if (!x.pending(d)) {
                usleep(5000);
                continue;
            }
            XEv ev{};
            x.next(d, &ev);
            if (ev.type != kSelectionNotify)
                continue;
            // Property 0 means the owner refused; "<unreadable>" remains if the property cannot be
            // read.
            got = ev.notify.property ? "<unreadable>" : "<refused>";
            XAtom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char *bytes = nullptr;
            if (ev.notify.property &&
                x.getprop(d, w, prop, 0, 1 << 20, 1, 0, &type, &format, &n, &after, &bytes) == 0 && bytes) {
                got.assign(reinterpret_cast<char *>(bytes), n);
                x.xfree(bytes);
            }
            break;
        }
        x.destroy(d, w);
        x.close(d);
        done = true;
    });
    // Keeps this process answering selection requests for up to 5 s while the reader waits.
    pumpUntil([&] { return done.load(); }, 5000);
    reader.join();
    return got;
}

class SystemClipGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        if (!x11().ok())
            GTEST_SKIP() << "no X library";
        nox_test_boot_patcher();
        // A null backend, so these tests go through the X selection and not an in-memory backend.
        systemclip_setbackend(nullptr);
        // Reads are cached per event, so a new event makes the next read ask the selection afresh.
        evnum_incr();
        // An empty handle that `systemclip_gettext` fills.
        h = sysmem_newhandle(0);
    }
    void TearDown() override
    {
        if (h)
            sysmem_freehandle(h);
    }
    std::string text()
    {
        // New event first, so text another client put since the last read is seen.
        evnum_incr();
        long n = 0;
        if (systemclip_gettext(&n, h) != 0)
            return "<none>";
        // Uses exactly `n` bytes rather than stopping at a terminator.
        return std::string(*h, static_cast<size_t>(n));
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_handle h = nullptr;
};

TEST_F(SystemClipGui, TextRoundTripsThroughTheSelection)
{
    // Includes non-ASCII bytes, so the UTF-8 data must survive both ways.
    const std::string put = "round trip \xc3\xa9";
    EXPECT_EQ(systemclip_puttext(put.data(), static_cast<long>(put.size())), 0);
    EXPECT_EQ(read_from_elsewhere(), put);
    EXPECT_EQ(text(), put);
    {
        SelectionOwner other("UTF8_STRING", "from elsewhere");
        ASSERT_TRUE(other.owns());
        // The new event in `text()` lets the other owner's text replace what this process put.
        EXPECT_EQ(text(), "from elsewhere");
    }
}

TEST_F(SystemClipGui, ImagesOfferedByAnotherClient)
{
    const std::string good = png_of(9, 4);
    const std::string damaged = damaged_png(good);
    struct Case {
        const char *name;
        const char *target;
        std::string data;
        bool incremental;
        long result;
    };
    // The incremental transfer and a target other than "image/png" both give -1 with no surface.
    const Case cases[] = {
        {"good", "image/png", good, false, 0},
        {"damaged", "image/png", damaged, false, -1},
        {"incremental", "image/png", good, true, -1},
        {"text only", "UTF8_STRING", "just text", false, -1},
    };
    for (const Case &c : cases) {
        SelectionOwner other(c.target, c.data, c.incremental);
        ASSERT_TRUE(other.owns()) << c.name;
        t_jsurface *s = nullptr;
        EXPECT_EQ(systemclip_getimage(&s), c.result) << c.name;
        if (c.result == 0) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(jgraphics_image_surface_get_width(s), 9);
            EXPECT_EQ(jgraphics_image_surface_get_height(s), 4);
            jgraphics_surface_destroy(s);
        } else {
            EXPECT_EQ(s, nullptr) << c.name;
        }
    }
    // Once this process owns the clipboard (with text), there is no image.
    systemclip_puttext("mine", 4);
    // With a null surface, only whether image data is present is asked; this process now offers
    // only text.
    EXPECT_EQ(systemclip_getimage(nullptr), -1);
}

// ---- copy and paste between patchers ---------------------------------------------------------------

std::string box_json(const std::string &id, double x, double y)
{
    // E.g. ("a", 10, 10) gives a 10 x 10 rect at "10.000000,10.000000", since `std::to_string`
    // prints six decimals.
    return R"({"box":{"noxclass":"testcordbox","id":")" + id + R"(","patching_rect":[)" + std::to_string(x) + "," +
           std::to_string(y) + ",10,10]}}";
}

class PasteGui : public SystemClipGui {
protected:
    void SetUp() override
    {
        SystemClipGui::SetUp();
        // A skipped base setup has no display, so nothing else is initialized.
        if (IsSkipped())
            return;
        nox_test_cord_classes_init();
        nox_test_patcherview_init();
        clipboard_initclass();
        // After the box and clipboard classes exist, so pasted text can make boxes.
        systemclip_bindclipboard();
    }
    void TearDown() override
    {
        // Patchers are freed before the clipboard binding is dropped and the base frees its
        // handle.
        for (t_jpatcher *p : patchers)
            object_free(p);
        clipboard_setsystemclip(nullptr);
        SystemClipGui::TearDown();
    }
    t_jpatcher *patcher(const std::string &boxes)
    {
        // A 600 x 400 patcher with the given boxes and no cords.
        const std::string json = R"({"patcher":{"rect":[0,0,600,400],"boxes":[)" + boxes + R"(],"lines":[]}})";
        t_jpatcher *p = nox_test_patcher_fromjson(json.c_str());
        // Only patchers that loaded are kept for freeing in TearDown.
        if (p)
            patchers.push_back(p);
        return p;
    }
    static t_jpatchercontroller *controller(t_jpatcher *p)
    {
        return reinterpret_cast<t_jpatchercontroller *>(p->p_controller);
    }
    static long count(t_jpatcher *p) { return static_cast<long>(linklist_getsize(p->p_boxes)); }
    std::vector<t_jpatcher *> patchers;
};

TEST_F(PasteGui, BoxesCopiedInOnePatcherPasteIntoAnother)
{
    t_jpatcher *from = patcher(box_json("a", 10, 10) + "," + box_json("b", 40, 40));
    t_jpatcher *to = patcher("");
    ASSERT_TRUE(from && to);
    t_atom boxes[2];
    atom_setobj(boxes, jpatcher_getboxfromid(from, gensym("a")));
    atom_setobj(boxes + 1, jpatcher_getboxfromid(from, gensym("b")));
    // Copies, not cuts, so the source keeps both boxes.
    ASSERT_EQ(jpatchercontroller_copyboxes(controller(from), 2, boxes, 0), NOX_ERR_NONE);
    evnum_incr();
    // The text another client reads at once is the copied patch.
    const std::string elsewhere = read_from_elsewhere();
    EXPECT_NE(elsewhere.find("testcordbox"), std::string::npos) << elsewhere;
    // New event, so the paste reads the clipboard afresh.
    evnum_incr();
    EXPECT_EQ(jpatchercontroller_paste(controller(to)), NOX_ERR_NONE);
    EXPECT_EQ(count(to), 2);
    EXPECT_EQ(count(from), 2);
}

TEST_F(PasteGui, AnOldTextPatchPastesThroughTheOldTextPath)
{
    t_jpatcher *to = patcher("");
    ASSERT_TRUE(to);
    // Text in the old line format from another client, two boxes of the test class; the paste must
    // parse it into boxes.
    SelectionOwner other("UTF8_STRING", "#P newex 20 20 50 196617 testcordbox;\n#P newex 20 60 50 196617 testcordbox;\n");
    ASSERT_TRUE(other.owns());
    evnum_incr();
    EXPECT_EQ(jpatchercontroller_paste(controller(to)), NOX_ERR_NONE);
    EXPECT_EQ(count(to), 2);
}

} // namespace systemclip_gui_test
