// The native view host in a real window under Xvfb: the component given to the box's view, its
// bounds and visibility, the owner told of moves, mouse events passed on, and a GLX context drawing
// into the native window. GL and X calls go through the libraries loaded at run time, so that this
// program links neither (the offscreen renderer it also holds exports the same GL names).
#include <dlfcn.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/jglbox.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/test_kernel.h"

// Declarations only (last, as their macros would disturb the toolkit's headers).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/gl.h>
#include <GL/glx.h>

namespace jglbox_gui_test {

// The GL libraries loaded for the drawing test keep what they allocate until the program ends.
extern "C" const char *__lsan_default_suppressions()
{
    // LeakSanitizer reads this string at startup, one "leak:" pattern per line, and drops any leak
    // report whose stack matches; the patterns cover the GL and X libraries loaded at run time and
    // the driver libraries they bring in.
    return "leak:libGLX\nleak:libGL.so\nleak:swrast_dri\nleak:libgallium\nleak:libLLVM\nleak:libdrm\n";
}

namespace {

// class_addmethod takes the kernel's generic `method` type, so each handler is cast through a
// plain function pointer; the kernel then calls it with the object first and the arguments the
// sender passed.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Runs the toolkit's message loop for `ms` milliseconds, so that window mapping, resize callbacks
// and repaints happen before the checks that follow.
void runloop(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// The box's view: owns the component it is given and records the mouse events it receives.
struct BoxView : juce::Component {
    // Owns the component handed over by "setcontainedcomponent"; TearDown releases it before the
    // window is destroyed.
    std::unique_ptr<juce::Component> contained;
    int downs = 0;
    bool rightdown = false;
    // Resetting deletes any component held before; addChildComponent leaves the new child's
    // visibility as it was, which is why the box's component starts hidden.
    void take(juce::Component *c)
    {
        contained.reset(c);
        addChildComponent(c);
    }
    // Counts presses and records whether the right button was down, so the click test can see what
    // the box's component passed on.
    void mouseDown(const juce::MouseEvent &e) override
    {
        downs++;
        rightdown = e.mods.isRightButtonDown();
    }
};

// The window: its canvas fills it, and the box's view sits in the canvas at (20, 30).
struct HostWindow : juce::Component {
    // The canvas is what "getcomponent" answers; resized() keeps it filling the window, so
    // resizing the window resizes the canvas the owner is told about.
    juce::Component canvas;
    BoxView boxview;
    HostWindow()
    {
        addAndMakeVisible(canvas);
        canvas.addAndMakeVisible(boxview);
        boxview.setBounds(20, 30, 200, 150);
        setOpaque(true);
    }
    void paint(juce::Graphics &g) override { g.fillAll(juce::Colours::white); }
    void resized() override { canvas.setBounds(getLocalBounds()); }
};

// The patcher view and the owner.
struct View {
    // `ob` comes first so a View* can be used as a t_object*; the owner test compares against
    // `&view->ob`.
    t_object ob;
    HostWindow *window;
};
struct Owner {
    t_object ob;
    // `changes` counts "boxscreenrectchanged" calls, and `lastview` keeps the view passed with the
    // latest one.
    long changes;
    t_object *lastview;
};
// Created once, on the first SetUp, and reused by every later test in the process.
t_noxclass *s_view = nullptr, *s_owner = nullptr;

// As the patcher view answers: the component through the pointer it is given.
void *view_getcomponent(View *v, juce::Component **out)
{
    *out = &v->window->canvas;
    // Every handler answers through its out-pointer or its side effect and returns null.
    return nullptr;
}
void *view_boxcomponent(View *v, t_object *, juce::Component **out)
{
    *out = &v->window->boxview;
    return nullptr;
}
void *view_setcontained(View *v, t_object *, juce::Component *c)
{
    // Ownership passes to the box's view, which deletes any component it held before.
    v->window->boxview.take(c);
    return nullptr;
}
void *owner_changed(Owner *o, t_object *view)
{
    o->changes++;
    o->lastview = view;
    return nullptr;
}

class GLBoxGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        nox_test_boot_patcher();
        // The box class must exist before object_new asks for "jglbox" below.
        jglbox_initclass();
        if (!s_view) {
            s_view = class_new("glboxtestview", nullptr, nullptr, sizeof(View), nullptr, 0);
            class_addmethod(s_view, M(view_getcomponent), "getcomponent", atomtype_private, 0);
            class_addmethod(s_view, M(view_boxcomponent), "boxcomponent", atomtype_private, 0);
            class_addmethod(s_view, M(view_setcontained), "setcontainedcomponent", atomtype_private, 0);
            class_register(_sym_nobox, s_view);
            s_owner = class_new("glboxtestowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
            class_addmethod(s_owner, M(owner_changed), "boxscreenrectchanged", atomtype_private, 0);
            class_register(_sym_nobox, s_owner);
        }
        window = std::make_unique<HostWindow>();
        window->setBounds(50, 50, 400, 300);
        // addToDesktop gives the window a native peer, so the box's component can get a native
        // window inside it.
        window->addToDesktop(0);
        window->setVisible(true);
        view = static_cast<View *>(object_alloc(s_view));
        view->window = window.get();
        owner = static_cast<Owner *>(object_alloc(s_owner));
        // The owner is passed as the creation argument; the first test shows that a null owner
        // gives no object.
        box = static_cast<t_jglbox *>(object_new(_sym_nobox, gensym("jglbox"), owner));
        ASSERT_NE(box, nullptr);
        runloop(50);
    }
    void TearDown() override
    {
        // Order matters: the box goes first, then the contained component while its parent window
        // still exists, then the window, the kernel objects, and the toolkit last.
        if (box)
            object_free(box);
        if (window)
            window->boxview.contained.reset();
        window.reset();
        if (view)
            object_free(view);
        if (owner)
            object_free(owner);
        gui.reset();
    }
    // Null until the box has been given a view.
    juce::Component *component() { return static_cast<juce::Component *>(box->component); }
    void setrect(double x, double y, double w, double h)
    {
        t_rect r = {x, y, w, h};
        object_method(box, gensym("setrect"), &r);
    }
    // Stays 0 when the box answers nothing, as it does before it has a component.
    unsigned long nativewindow()
    {
        unsigned long id = 0;
        object_method(box, gensym("nativewindow"), &id);
        return id;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<HostWindow> window;
    View *view = nullptr;
    Owner *owner = nullptr;
    t_jglbox *box = nullptr;
};

TEST_F(GLBoxGuiTest, NothingHappensBeforeAView)
{
    EXPECT_EQ(object_new(_sym_nobox, gensym("jglbox"), nullptr), nullptr); // no owner, no object
    // With no view yet, setvisible, setrect and nativewindow all do nothing.
    object_method(box, gensym("setvisible"), reinterpret_cast<void *>(1));
    setrect(1, 2, 3, 4);
    EXPECT_EQ(nativewindow(), 0u);
    EXPECT_EQ(box->component, nullptr);
    EXPECT_EQ(window->boxview.getNumChildComponents(), 0);
}

TEST_F(GLBoxGuiTest, TheComponentLivesInTheBoxsView)
{
    object_method(box, gensym("newpatcherview"), view);
    ASSERT_NE(component(), nullptr);
    EXPECT_EQ(component()->getParentComponent(), &window->boxview);
    EXPECT_FALSE(component()->isVisible()); // until the owner shows it
    // Fractions are truncated, not rounded: 10.7, 20.2, 100.9 and 50.5 become 10, 20, 100 and 50.
    setrect(10.7, 20.2, 100.9, 50.5);
    EXPECT_EQ(component()->getBounds(), juce::Rectangle<int>(10, 20, 100, 50));
    // The flag travels as the pointer argument: non-null shows, null hides.
    object_method(box, gensym("setvisible"), reinterpret_cast<void *>(1));
    EXPECT_TRUE(component()->isVisible());
    object_method(box, gensym("setvisible"), nullptr);
    EXPECT_FALSE(component()->isVisible());

    // The owner hears of moves and size changes of the view's canvas.
    const long before = owner->changes;
    // The window resize reaches the canvas through HostWindow::resized, and the box reports that
    // to its owner.
    window->setSize(420, 320);
    EXPECT_GT(owner->changes, before);
    EXPECT_EQ(owner->lastview, &view->ob);

    // A second view while one component is held: an error, and the new component is the one used.
    nox_test_console_clear();
    juce::Component *first = component();
    object_method(box, gensym("newpatcherview"), view);
    EXPECT_NE(component(), first);
    EXPECT_TRUE(nox_test_console_contains("ERROR GLBoxComponent should be NULL"));
}

TEST_F(GLBoxGuiTest, ClicksGoOnToTheBoxsView)
{
    object_method(box, gensym("newpatcherview"), view);
    juce::Component *c = component();
    c->setVisible(true);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // A hand-built right-button press at (5, 5) in `c`, delivered by calling mouseDown directly,
    // so only the component's own forwarding is under test, not the desktop's dispatch.
    juce::MouseEvent e(source, {5, 5}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), 0, 0, 0, 0, 0, c,
                       c, now, {5, 5}, now, 1, false);
    c->mouseDown(e);
    EXPECT_EQ(window->boxview.downs, 1);
    EXPECT_TRUE(window->boxview.rightdown);
}

// GL through the libraries themselves.
struct GL {
    // Handles from dlopen.
    void *gl = nullptr, *x11 = nullptr;
    Display *(*openDisplay)(const char *) = nullptr;
    int (*closeDisplay)(Display *) = nullptr;
    int (*sync)(Display *, Bool) = nullptr;
    XImage *(*getImage)(Display *, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    Window (*rootWindow)(Display *, int) = nullptr;
    int (*defaultScreen)(Display *) = nullptr;
    int (*xfree)(void *) = nullptr;
    XVisualInfo *(*chooseVisual)(Display *, int, int *) = nullptr;
    GLXContext (*createContext)(Display *, XVisualInfo *, GLXContext, Bool) = nullptr;
    Bool (*makeCurrent)(Display *, GLXDrawable, GLXContext) = nullptr;
    void (*destroyContext)(Display *, GLXContext) = nullptr;
    void (*clearColor)(float, float, float, float) = nullptr;
    void (*clear)(unsigned) = nullptr;
    void (*finish)() = nullptr;
    bool load()
    {
        // RTLD_LOCAL keeps the libraries' symbols from satisfying lookups elsewhere in the
        // program.
        gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
        x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!gl || !x11)
            return false;
        // X entry points come from libX11 by dlsym; GLX and GL entry points are fetched through
        // glXGetProcAddress.
        auto proc = reinterpret_cast<void *(*)(const GLubyte *)>(dlsym(gl, "glXGetProcAddress"));
        if (!proc)
            return false;
        auto p = [&](const char *n) { return proc(reinterpret_cast<const GLubyte *>(n)); };
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(x11, "XCloseDisplay"));
        sync = reinterpret_cast<decltype(sync)>(dlsym(x11, "XSync"));
        getImage = reinterpret_cast<decltype(getImage)>(dlsym(x11, "XGetImage"));
        rootWindow = reinterpret_cast<decltype(rootWindow)>(dlsym(x11, "XRootWindow"));
        defaultScreen = reinterpret_cast<decltype(defaultScreen)>(dlsym(x11, "XDefaultScreen"));
        xfree = reinterpret_cast<decltype(xfree)>(dlsym(x11, "XFree"));
        chooseVisual = reinterpret_cast<decltype(chooseVisual)>(p("glXChooseVisual"));
        createContext = reinterpret_cast<decltype(createContext)>(p("glXCreateContext"));
        makeCurrent = reinterpret_cast<decltype(makeCurrent)>(p("glXMakeCurrent"));
        destroyContext = reinterpret_cast<decltype(destroyContext)>(p("glXDestroyContext"));
        clearColor = reinterpret_cast<decltype(clearColor)>(p("glClearColor"));
        clear = reinterpret_cast<decltype(clear)>(p("glClear"));
        finish = reinterpret_cast<decltype(finish)>(p("glFinish"));
        // Loading counts as done only if every pointer was found; otherwise the test skips.
        return xfree && openDisplay && closeDisplay && sync && getImage && rootWindow && defaultScreen && chooseVisual &&
               createContext && makeCurrent && destroyContext && clearColor && clear && finish;
    }
};

TEST_F(GLBoxGuiTest, AGLXContextDrawsIntoTheNativeWindow)
{
    object_method(box, gensym("newpatcherview"), view);
    setrect(10, 10, 80, 60);
    object_method(box, gensym("setvisible"), reinterpret_cast<void *>(1));
    // Gives the native window time to be created and mapped before its id is asked for.
    runloop(200);
    const unsigned long id = nativewindow();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(nativewindow(), id); // the same while the component lives

    GL gl;
    if (!gl.load())
        GTEST_SKIP() << "no GL library to draw with";
    Display *dpy = gl.openDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    // The attribute list asks for an RGBA visual and ends with None.
    int attributes[] = {GLX_RGBA, None};
    XVisualInfo *vi = gl.chooseVisual(dpy, gl.defaultScreen(dpy), attributes);
    ASSERT_NE(vi, nullptr);
    // No shared context; True asks for direct rendering.
    GLXContext ctx = gl.createContext(dpy, vi, nullptr, True);
    ASSERT_NE(ctx, nullptr);
    // The box's native window id is used directly as the GLX drawable.
    ASSERT_TRUE(gl.makeCurrent(dpy, id, ctx));
    gl.clearColor(1, 0, 0, 1);
    gl.clear(GL_COLOR_BUFFER_BIT);
    gl.finish();
    // glFinish completes the drawing and XSync flushes the requests to the server before the
    // screen is read back.
    gl.sync(dpy, False);
    runloop(50);

    // The screen shows red in the middle of the component.
    const juce::Point<int> mid = component()->getScreenBounds().getCentre();
    // Reads one pixel of the root window at the component's screen centre. As set up here, that is
    // the window at (50, 50), plus the view at (20, 30), plus the rect (10, 10, 80, 60), giving
    // (120, 120).
    XImage *img = gl.getImage(dpy, gl.rootWindow(dpy, gl.defaultScreen(dpy)), mid.x, mid.y, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    const unsigned long pixel = img->f.get_pixel(img, 0, 0);
    // Comparing against the image's own masks checks for pure red whatever the visual's pixel
    // layout.
    EXPECT_EQ(pixel & img->red_mask, img->red_mask);
    EXPECT_EQ(pixel & (img->green_mask | img->blue_mask), 0u);
    img->f.destroy_image(img);
    // The context is released from the window before it is destroyed.
    gl.makeCurrent(dpy, None, nullptr);
    gl.destroyContext(dpy, ctx);
    gl.xfree(vi);
    gl.closeDisplay(dpy);
}

} // namespace

}  // namespace jglbox_gui_test
