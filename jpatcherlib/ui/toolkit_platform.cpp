// The toolkit's window services, key state and foreground question (see the header).
#include "jpatcherlib/ui/toolkit_platform.h"

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "system/cocoa_platform.h"
#include "system/event_state.h"
#include "system/sysxwindow.h"

namespace {

long s_cursorhides = 0;
bool s_menubarshown = true;

const juce::Identifier kModified("noxmodified");

// The application's windows, front to back: the desktop keeps its top-level components back to
// front (a component brought to the front moves to the end). Hidden and temporary ones (menus,
// tooltips) are not windows of the application.
std::vector<juce::Component *> windows()
{
    std::vector<juce::Component *> list;
    auto &desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;) {
        juce::Component *c = desktop.getComponent(i);
        if (!c || !c->isVisible())
            continue;
        if (auto *peer = c->getPeer(); peer && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary))
            continue;
        list.push_back(c);
    }
    return list;
}

// The window holding the view: its top-level component, when that is on the desktop.
juce::Component *window_of(void *view)
{
    if (!view)
        return nullptr;
    juce::Component *top = static_cast<juce::Component *>(view)->getTopLevelComponent();
    return top && top->isOnDesktop() ? top : nullptr;
}

void *topwindow()
{
    auto list = windows();
    return list.empty() ? nullptr : list.front();
}

void *bottomwindow()
{
    auto list = windows();
    return list.empty() ? nullptr : list.back();
}

long index_of(const std::vector<juce::Component *> &list, juce::Component *w)
{
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == w)
            return static_cast<long>(i);
    return -1;
}

void *nextwindow(void *view)
{
    auto list = windows();
    long i = index_of(list, window_of(view));
    return i < 0 || i + 1 >= static_cast<long>(list.size()) ? nullptr : list[static_cast<size_t>(i + 1)];
}

void *prevwindow(void *view)
{
    auto list = windows();
    long i = index_of(list, window_of(view));
    if (i < 0)
        return nullptr;
    return i == 0 ? list.back() : list[static_cast<size_t>(i - 1)];
}

void setmodified(void *view, long flag)
{
    juce::Component *w = window_of(view);
    if (!w)
        return;
    const bool now = w->getProperties().getWithDefault(kModified, false);
    const bool want = flag != 0;
    if (now == want)
        return;
    juce::String name = w->getName();
    if (want)
        name = TOOLKIT_PLATFORM_MODIFIEDMARK + name;
    else if (name.startsWith(TOOLKIT_PLATFORM_MODIFIEDMARK))
        name = name.substring(static_cast<int>(sizeof(TOOLKIT_PLATFORM_MODIFIEDMARK) - 1));
    w->getProperties().set(kModified, want);
    w->setName(name);
}

void zoom(void *view)
{
    juce::Component *w = window_of(view);
    if (!w)
        return;
    if (auto *rw = dynamic_cast<juce::ResizableWindow *>(w))
        rw->setFullScreen(!rw->isFullScreen());
    else if (auto *peer = w->getPeer())
        peer->setFullScreen(!peer->isFullScreen());
}

void miniaturizeall()
{
    for (juce::Component *w : windows())
        if (auto *peer = w->getPeer()) {
            peer->setMinimised(true);
            // With no window manager to honour the request, do its part.
            sysxwindow_iconify(reinterpret_cast<unsigned long>(peer->getNativeHandle()));
        }
}

// Every window to the front, backmost first so their order among themselves stays; the frontmost
// takes the focus.
void bringalltofront()
{
    auto list = windows();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)->toFront(std::next(it) == list.rend());
}

void setcursorvisible(long visible)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    if (!visible) {
        if (s_cursorhides++ == 0)
            source.hideCursor();
    } else if (s_cursorhides > 0 && --s_cursorhides == 0) {
        source.revealCursor();
    }
}

void showmenubar(long flag)
{
    s_menubarshown = flag != 0;
    auto &desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); i++)
        if (auto *dw = dynamic_cast<juce::DocumentWindow *>(desktop.getComponent(i)))
            if (juce::Component *bar = dw->getMenuBarComponent()) {
                bar->setVisible(s_menubarshown);
                dw->resized();
            }
}

void *decodeimage(const void *bytes, long size)
{
    // Owned here until the next decode on this thread: callers copy what they keep.
    thread_local juce::Image image;
    // Our own readers: the toolkit's faulted on damaged PNG data.
    image = size > 0 ? jgraphics_decode_imagedata(bytes, static_cast<size_t>(size)) : juce::Image();
    return image.isValid() ? &image : nullptr;
}

long foregroundhook() { return juce::Process::isForegroundProcess() ? 1 : 0; }

} // namespace

void toolkit_platform_install(void)
{
    static const t_cocoa_windowfns fns = {topwindow,  bottomwindow,   nextwindow,       prevwindow,
                                          setmodified, zoom,          miniaturizeall,   setcursorvisible,
                                          showmenubar, decodeimage,   bringalltofront};
    cocoa_platform_setwindowfns(&fns);
    eventstate_setforegroundhook(foregroundhook);
}

long toolkit_platform_cursorhidden(void) { return s_cursorhides > 0 ? 1 : 0; }

long toolkit_platform_menubarshown(void) { return s_menubarshown ? 1 : 0; }
