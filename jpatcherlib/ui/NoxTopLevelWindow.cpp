// The desktop window behind a window object (see NoxTopLevelWindow.h).
#include "jpatcherlib/ui/NoxTopLevelWindow.h"

#include <cmath>
#include <cstdlib>

#include "core/files/path.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox.h"
#include "jpatcherlib/ui/jwind.h"
#include "jpatcherlib/ui/DesktopHooks.h"
#include "system/cocoa_platform.h"
#include "system/sysdisplay.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Counts how many windows sit at each cascade position, shared by all windows; a window adds one
// when placed and takes it off when moved away or hidden.
signed char s_cascade[NoxTopLevelWindow::cascadePositions] = {};
// Supplies the menu bar model, its key listener and a change broadcaster; any of them may be null,
// and each is checked before use.
NoxTopLevelWindow::MenuBarSource s_menusource;
void (*s_closedbyuser)() = nullptr;

void *arg(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

} // namespace

bool NoxTopLevelWindow::desktopAvailable()
{
    // Worked out once on the first call and kept for the rest of the process.
    static const bool available = [] {
        // Only a program that prepared the display before the toolkit reached it (the application,
        // the window tests) may put windows on it (system/sysdisplay.h); others stay headless.
        const char *d = std::getenv("DISPLAY");
        // Needs a non-empty DISPLAY, a prepared display and a primary display known to the
        // toolkit.
        return d && *d && sysdisplay_isprepared() == 1 &&
               juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }();
    return available;
}

void NoxTopLevelWindow::setMenuBarSource(const MenuBarSource &source) { s_menusource = source; }

void NoxTopLevelWindow::setClosedByUserHook(void (*hook)()) { s_closedbyuser = hook; }

int NoxTopLevelWindow::getCascadeCount(int slot)
{
    return slot >= 0 && slot < cascadePositions ? s_cascade[slot] : 0;
}

NoxTopLevelWindow::NoxTopLevelWindow(t_jwind *w, t_object *o)
    : juce::DocumentWindow(juce::String(), juce::Colours::white, juce::DocumentWindow::allButtons, false), wind(w),
      owner(o)
{
    setWantsKeyboardFocus(false);
    setUsingNativeTitleBar(true);
    setDropShadowEnabled(false);
    setResizable(true, false);
    juce::Component *child = nullptr;
    if (owner)
        object_method(owner, S("patchercomponent"), &child);
    // The window uses the constrainer only when the owner supplies a patcher component, which the
    // constrainer gets as its child.
    if (child) {
        constrainer.setChild(child);
        setConstrainer(&constrainer);
    }
    // Limits are 50 to 32768 pixels each way; the first bounds, 800 by 600, are set before the
    // cascade moves the window.
    constrainer.setSizeLimits(50, 50, 32768, 32768);
    setBounds(0, 0, 800, 600);
    if (desktopAvailable())
        addToDesktop(NoxTopLevelWindow::getDesktopWindowStyleFlags());
    // Placed after joining the desktop so the native frame size can be read from the peer; when
    // headless the frame is an empty border.
    takeCascadeSlot();
    if (auto *changes = s_menusource.changes ? s_menusource.changes() : nullptr)
        changes->addChangeListener(this);
    updateTitle();
    updateDirty();
    updateBackgroundColor();
    updateMenuBar();
}

NoxTopLevelWindow::~NoxTopLevelWindow()
{
    // Otherwise a background update still queued would run on a destroyed window.
    cancelPendingUpdate();
    if (auto *changes = s_menusource.changes ? s_menusource.changes() : nullptr)
        changes->removeChangeListener(this);
    // Hiding also removes the content and gives back the cascade slot.
    makeInvisible(1);
    if (keys)
        removeKeyListener(keys);
    setMenuBar(nullptr);
    removeFromDesktop();
    setConstrainer(nullptr);
}

// ---- cascade --------------------------------------------------------------------------------------------

void NoxTopLevelWindow::takeCascadeSlot()
{
    int slot = 0;
    // Takes the least used slot, choosing the lowest index on a tie; with counts 1, 0, 0 it picks
    // slot 1.
    for (int i = 1; i < cascadePositions; i++)
        if (s_cascade[i] < s_cascade[slot])
            slot = i;
    juce::Point<int> origin;
    if (desktopAvailable())
        if (auto *d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            origin = d->userArea.getTopLeft();
    const auto frame = getNativeFrame();
    // Slot 0 sits 25 pixels right of and below the user area's corner plus the native frame, slot
    // 1 at 50 and slot 3 at 100.
    const int offset = 25 * slot + 25;
    // Raised so that moved() does not take this placement for a user move and give the slot back.
    placing = true;
    setTopLeftPosition(origin.x + frame.getLeft() + offset, origin.y + frame.getTop() + offset);
    placing = false;
    s_cascade[slot]++;
    cascadeSlot = slot;
}

void NoxTopLevelWindow::releaseCascadeSlot()
{
    // A second release finds noCascadeSlot and changes nothing, and no count drops below 0.
    if (cascadeSlot >= 0 && cascadeSlot < cascadePositions && s_cascade[cascadeSlot] > 0)
        s_cascade[cascadeSlot]--;
    cascadeSlot = noCascadeSlot;
}

juce::BorderSize<int> NoxTopLevelWindow::getNativeFrame() const
{
    if (auto *peer = getPeer())
        if (auto frame = peer->getFrameSizeIfPresent())
            return *frame;
    return {};
}

// ---- showing and hiding ------------------------------------------------------------------------------------

void NoxTopLevelWindow::setContent(juce::Component *c)
{
    // The window never owns its content, and content mirrors what is shown.
    if (c == getContentComponent())
        return;
    if (c)
        setContentNonOwned(c, false);
    else
        clearContentComponent();
    content = c;
}

void NoxTopLevelWindow::makeVisible(bool takeFocus)
{
    // The bounds are put back after the content changes, with placing raised so the cascade slot
    // is kept.
    const auto b = getBounds();
    juce::Component *c = nullptr;
    if (owner)
        object_method(owner, S("getcomponent"), &c);
    setContent(c);
    placing = true;
    setBounds(b);
    placing = false;
    setBroughtToFrontOnMouseClick(jwind_clickraises() != 0);
    focusOnShow = takeFocus;
    setVisible(true);
    if (isOnDesktop())
        toFront(takeFocus);
}

void NoxTopLevelWindow::makeInvisible(long)
{
    setVisible(false);
    jwind_checkactive(&wind->ob);
    setContent(nullptr);
    releaseCascadeSlot();
}

void NoxTopLevelWindow::updateComponent()
{
    juce::Component *c = nullptr;
    if (owner)
        object_method(owner, S("getcomponent"), &c);
    setContent(c);
}

// ---- title, modified mark, proxy icon -------------------------------------------------------------------

void NoxTopLevelWindow::updateTitle()
{
    t_symbol *title = owner ? object_attr_getsym(owner, S("title")) : nullptr;
    // The modified mark is part of the name: taken off, the name set, put back.
    cocoa_utils_setmodified(this, 0);
    // Qualified so that this class's setName runs, which raises g_nox_inside_titleset around the
    // toolkit's call.
    NoxTopLevelWindow::setName(juce::String::fromUTF8(title ? title->name : ""));
    cocoa_utils_setmodified(this, dirty ? 1 : 0);
    setProxyIcon();
}

void NoxTopLevelWindow::updateDirty()
{
    const bool now = owner && object_attr_getlong(owner, S("dirty")) != 0;
    // An unchanged state returns early, so the mark is set only on a change.
    if (now == dirty)
        return;
    dirty = now;
    cocoa_utils_setmodified(this, dirty ? 1 : 0);
}

void NoxTopLevelWindow::setProxyIcon()
{
    // No file icon is shown in title bars here: only the checks, so nothing changes the mark.
    if (!owner || !getPeer())
        return;
    t_symbol *path = object_attr_getsym(owner, S("filepath"));
    // Skipped when there is no file path, when there is a title override, or when the path does
    // not split into a folder and a non-empty name.
    if (!path || !path->name[0] || object_attr_getlong(owner, S("titleoverride")))
        return;
    short folder = 0;
    char name[MAX_PATH_CHARS] = "";
    if (path_frompathname(path->name, &folder, name) || !name[0])
        return;
    cocoa_utils_setproxyicon(this, path->name);
}

void NoxTopLevelWindow::setName(const juce::String &name)
{
    g_nox_inside_titleset = 1;
    juce::DocumentWindow::setName(name);
    g_nox_inside_titleset = 0;
}

// ---- flags and the native window ---------------------------------------------------------------------

int NoxTopLevelWindow::getDesktopWindowStyleFlags() const
{
    // The three bits of this window never reach the peer (the toolkit reads 0x800 its own way).
    return juce::DocumentWindow::getDesktopWindowStyleFlags() & ~(styleFloating | styleNoTitleBar | styleHeadsUp);
}

// Returns the peer flags plus the resizable bit and this window's three own bits, which
// getDesktopWindowStyleFlags leaves out.
int NoxTopLevelWindow::getNoxStyleFlags() const
{
    int flags = getDesktopWindowStyleFlags();
    if (isResizable())
        flags |= juce::ComponentPeer::windowIsResizable;
    if (floating)
        flags |= styleFloating;
    if (noTitleBar)
        flags |= styleNoTitleBar;
    if (headsUp)
        flags |= styleHeadsUp;
    return flags;
}

void NoxTopLevelWindow::applyTitleBar()
{
    // Without a title bar, or in real full screen, the window draws no title bar and has no
    // buttons.
    if (noTitleBar || reallyFullScreen) {
        setUsingNativeTitleBar(false);
        setTitleBarHeight(0);
        setTitleBarButtonsRequired(0, false);
    } else {
        setUsingNativeTitleBar(true);
        setTitleBarButtonsRequired((hasMinimise ? minimiseButton : 0) | (hasZoom ? maximiseButton : 0) |
                                       (hasClose ? closeButton : 0),
                                   false);
    }
    // Floating and heads-up both keep the window above others.
    setAlwaysOnTop(floating || headsUp);
}

void NoxTopLevelWindow::setHoldingRebuilds(bool hold)
{
    holdingRebuilds = hold;
    // Releasing the hold runs one rebuild for all changes made while held; setting floating and
    // zoom while held rebuilds once.
    if (!hold && rebuildPending) {
        rebuildPending = false;
        recreateDesktopWindow();
    }
}

void NoxTopLevelWindow::recreateDesktopWindow()
{
    if (holdingRebuilds) {
        rebuildPending = true;
        return;
    }
    if (!isOnDesktop()) {
        // Off the desktop only the title bar's buttons follow the flags.
        applyTitleBar();
        return;
    }
    rebuilds++;
    const auto b = getBounds();
    const bool wasVisible = isVisible();
    // The owner is told recreate_invis before the peer goes and recreate_vis once the new peer is
    // shown.
    object_method(owner, S("recreate_invis"));
    setVisible(false);
    // Real full screen is left before the peer is removed and entered again on the new peer.
    const bool leftFullScreen = reallyFullScreen && isFullScreen();
    if (leftFullScreen)
        setFullScreen(false);
    removeFromDesktop();
    updateBackgroundColor();
    applyTitleBar();
    addToDesktop(getDesktopWindowStyleFlags());
    if (leftFullScreen)
        setFullScreen(true);
    setVisible(wasVisible);
    // The proxy icon is set again only for a window with a normal title bar.
    if (!noTitleBar && !reallyFullScreen && !floating)
        setProxyIcon();
    object_method(owner, S("recreate_vis"));
    placing = true;
    // Setting the same bounds would change nothing, so the window is first made one pixel larger
    // to make the new peer lay out again.
    setBounds(b.withSize(b.getWidth() + 1, b.getHeight() + 1));
    setBounds(b);
    placing = false;
}

void NoxTopLevelWindow::setFloating(bool on)
{
    // Unlike setHeadsUp and the button setters, an unchanged value returns early here without a
    // rebuild.
    if (on == floating)
        return;
    floating = on;
    recreateDesktopWindow();
}

void NoxTopLevelWindow::setNoTitleBar(bool on)
{
    if (on == noTitleBar)
        return;
    noTitleBar = on;
    recreateDesktopWindow();
}

void NoxTopLevelWindow::setHeadsUp(bool on)
{
    headsUp = on;
    recreateDesktopWindow();
}

void NoxTopLevelWindow::setHasZoom(bool on)
{
    hasZoom = on;
    recreateDesktopWindow();
}

void NoxTopLevelWindow::setHasClose(bool on)
{
    hasClose = on;
    recreateDesktopWindow();
}

void NoxTopLevelWindow::setHasMinimise(bool on)
{
    hasMinimise = on;
    recreateDesktopWindow();
}

void NoxTopLevelWindow::setGrow(bool on)
{
    if (on == isResizable())
        return;
    setResizable(on, false);
    recreateDesktopWindow();
}

// Turning topmost off cannot lower a floating or heads-up window.
void NoxTopLevelWindow::setTopmost(bool on) { setAlwaysOnTop(on || floating || headsUp); }

void NoxTopLevelWindow::setMaximised(bool on)
{
    // The toolkit measures the display for it: off the desktop there is none.
    if (isOnDesktop())
        setFullScreen(on);
}

void NoxTopLevelWindow::setReallyFullScreen(bool on)
{
    reallyFullScreen = on;
    // With a title bar, turning on rebuilds first so the title bar goes before maximising, and
    // turning off rebuilds after leaving full screen so the bar comes back; without a title bar,
    // nothing about the bar changes and no rebuild runs.
    if (!noTitleBar && on)
        recreateDesktopWindow();
    setMaximised(on);
    if (!on && !noTitleBar)
        recreateDesktopWindow();
}

// ---- display ----------------------------------------------------------------------------------------

void NoxTopLevelWindow::moveIfOffDisplay()
{
    if (!getPeer())
        return;
    juce::RectangleList<int> areas;
    juce::Array<juce::Rectangle<int>> list;
    for (const auto &d : juce::Desktop::getInstance().getDisplays().displays) {
        areas.addWithoutMerging(d.userArea);
        list.add(d.userArea);
    }
    auto frame = getNativeFrame();
    // A window with a title bar whose peer reports no top frame is given a 20-pixel title strip.
    if (!noTitleBar && frame.getTop() == 0)
        frame.setTop(20);
    const auto b = getBounds();
    // The strip is the title bar above the content, across the frame's full width; only this strip
    // must lie inside the displays' user areas.
    const juce::Rectangle<int> strip(b.getX() - frame.getLeft(), b.getY() - frame.getTop(),
                                     b.getWidth() + frame.getLeft() + frame.getRight(), frame.getTop());
    if (list.isEmpty() || areas.containsRectangle(strip))
        return;
    juce::Rectangle<int> nearest;
    double best = 1000000.;
    for (const auto &a : list) {
        const double d = a.getTopLeft().getDistanceFrom(strip.getTopLeft());
        if (d < best) {
            best = d;
            nearest = a;
        }
    }
    int dx = 0, dy = 0;
    // Each axis shifts just enough to enter the nearest area, measured by top-left corners, on the
    // side the strip crosses; a strip starting at x -30 on a display at 0 moves right 30.
    if (strip.getX() < nearest.getX())
        dx = nearest.getX() - strip.getX();
    else if (strip.getRight() > nearest.getRight())
        dx = nearest.getRight() - strip.getRight();
    // Past the bottom, the window also rises by half its height: a bottom at 1100 on an area
    // ending at 1080 with a 400-high window gives dy -220.
    if (strip.getY() < nearest.getY())
        dy = nearest.getY() - strip.getY();
    else if (strip.getBottom() > nearest.getBottom())
        dy = nearest.getBottom() - strip.getBottom() - b.getHeight() / 2;
    setTopLeftPosition(b.getX() + dx, b.getY() + dy);
}

// ---- colour and paint ----------------------------------------------------------------------------------

t_object *NoxTopLevelWindow::commandTarget() const { return wind ? wind->commandtarget : nullptr; }

juce::Colour NoxTopLevelWindow::getOwnerBackgroundColor() const
{
    static t_symbol *const bgcolor = gensym("bgcolor");
    t_object *target = commandTarget();
    double c[4] = {1., 1., 1., 1.};
    // No command target, or fewer than four values, gives white.
    if (!target || object_attr_getdouble_array(target, bgcolor, 4, c) < 4)
        return juce::Colours::white;
    // Each channel is clamped to 0..1, and a non-finite one is read as 0.
    for (double &v : c)
        v = std::isfinite(v) ? juce::jlimit(0., 1., v) : 0.;
    return juce::Colour::fromFloatRGBA(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                                       static_cast<float>(c[3]));
}

juce::Colour NoxTopLevelWindow::getPaintColour() const
{
    const juce::Colour c = getOwnerBackgroundColor();
    // Alpha is kept only without a title bar or in real full screen; otherwise the colour is made
    // opaque.
    return noTitleBar || reallyFullScreen ? c : c.withAlpha(1.f);
}

void NoxTopLevelWindow::updateBackgroundColor()
{
    const juce::Colour c = getPaintColour();
    // When the opacity changes in real full screen, full screen is left, the colour is set, and
    // full screen is entered again.
    if (reallyFullScreen && c.isOpaque() != isOpaque() && isFullScreen()) {
        setFullScreen(false);
        setBackgroundColour(c);
        setFullScreen(true);
        return;
    }
    setBackgroundColour(c);
}

void NoxTopLevelWindow::paint(juce::Graphics &g)
{
    const ScopedPaintContext nox_ec(this);
    const juce::Colour c = getPaintColour();
    g.fillAll(c);
    // A mismatch found while painting is handed to handleAsyncUpdate rather than changed inside
    // paint.
    if ((noTitleBar || reallyFullScreen) && c.isOpaque() != isOpaque())
        triggerAsyncUpdate();
}

void NoxTopLevelWindow::paintOverChildren(juce::Graphics &g)
{
    juce::DocumentWindow::paintOverChildren(g);
    // Closes the paint bracket after the children have painted over this window.
    DesktopHooks::endPaintBracket();
}

void NoxTopLevelWindow::handleAsyncUpdate() { updateBackgroundColor(); }

// ---- layout, moves, activation --------------------------------------------------------------------------

void NoxTopLevelWindow::resized()
{
    const ScopedEventContext nox_ec(EventContextType::window, this);
    // The document window lays out the menu bar and below it the content, over the whole width.
    juce::DocumentWindow::resized();
}

void NoxTopLevelWindow::moved()
{
    const ScopedEventContext nox_ec(EventContextType::window, this);
    juce::DocumentWindow::moved();
    // A window moved by the user or a patch no longer counts at its cascade position.
    if (!placing)
        releaseCascadeSlot();
}

void NoxTopLevelWindow::broughtToFront()
{
    const ScopedEventContext nox_ec(EventContextType::window, this);
    juce::DocumentWindow::broughtToFront();
    // While the active window is locked (or the list restacks windows) no window takes activation.
    if (jwind_activationheld())
        return;
    // An inactive window takes focus through its peer when visible; an active window that nox does
    // not list as its active window reruns the status change to bring the two in line.
    if (!isActiveWindow()) {
        if (auto *peer = getPeer(); peer && isVisible())
            peer->grabFocus();
    } else if (t_object *nox = nox_get()) {
        auto *active = static_cast<t_object *>(object_attr_getobj(nox, S("activewindow")));
        if (active && active != &wind->ob)
            activeWindowStatusChanged();
    }
}

void NoxTopLevelWindow::activeWindowStatusChanged()
{
    const ScopedEventContext nox_ec(EventContextType::window, this);
    juce::DocumentWindow::activeWindowStatusChanged();
    if (jwind_getlockactivewindow())
        return; // a locked active window reports no change
    t_object *nox = nox_get();
    t_object *target = commandTarget();
    // activate goes to the command target with 1 or 0; a floating window becomes active without
    // becoming the active non-floating window.
    if (isActiveWindow()) {
        wind->active = 1;
        if (nox)
            object_attr_setobj(nox, S("activewindow"), &wind->ob);
        if (target)
            object_method(target, S("activate"), arg(1));
        if (nox && !floating)
            object_attr_setobj(nox, S("activenonfloatingwindow"), &wind->ob);
    } else {
        wind->active = 0;
        if (target)
            object_method(target, S("activate"), arg(0));
    }
    repaint();
}

void NoxTopLevelWindow::visibilityChanged()
{
    // Brought to front when shown with a peer, taking the focus only if makeVisible asked for it.
    if (isShowing() && getPeer())
        toFront(focusOnShow);
}

void NoxTopLevelWindow::closeButtonPressed()
{
    // The window object may be freed by its close: the hook is read first.
    void (*hook)() = s_closedbyuser;
    // The hook runs only when jwind_close returns 0.
    if (jwind_close(wind) == 0 && hook)
        hook();
}

// ---- menu bar -------------------------------------------------------------------------------------------

void NoxTopLevelWindow::updateMenuBar()
{
    // A window without hasmenu, or without a source model, shows no menu bar; setMenuBar is called
    // only when the model changes.
    juce::MenuBarModel *model = wind && wind->hasmenu && s_menusource.model ? s_menusource.model() : nullptr;
    if (model != shownMenu) {
        shownMenu = model;
        setMenuBar(model);
    }
    juce::KeyListener *k = s_menusource.keys ? s_menusource.keys() : nullptr;
    // The old key listener is taken off before the new one is added.
    if (k != keys) {
        if (keys)
            removeKeyListener(keys);
        keys = k;
        if (keys)
            addKeyListener(keys);
    }
}

void NoxTopLevelWindow::changeListenerCallback(juce::ChangeBroadcaster *) { updateMenuBar(); }
