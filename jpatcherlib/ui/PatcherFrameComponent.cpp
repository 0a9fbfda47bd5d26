/*
 * Builds the frame of a patcher window around its content: a bookmarks bar on top, then the
 * message bar, the find bar and the content (the canvas, or a tabbed component while the patcher
 * has tabs), then the status bar and the toolbar at the bottom, with a divider and a drawer to the
 * right. The bars and the content sit in a focus container that spans the frame, while the drawer
 * and the divider are direct children. Showing a bar or opening the drawer resizes the top-level
 * window through the animation member. While that runs, resized gives the changing bar whatever
 * height the animated window leaves around the content. When the animation stops,
 * changeListenerCallback hides the unwanted bars and keepOnMonitor moves the window back onto its
 * monitor. The view's attributes set the starting bar visibility, and the view's patcher supplies
 * the tab count and the obtrusive error shown in the message bar.
 */
#include "jpatcherlib/ui/PatcherFrameComponent.h"

#include <algorithm>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/console.h"
#include "jpatcherlib/components/FindComponent.h"
#include "jpatcherlib/components/MessageBarComponent.h"
#include "jpatcherlib/components/StatusBarComponent.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/ui/BookmarksBarComponent.h"
#include "jpatcherlib/ui/DividerComponent.h"
#include "jpatcherlib/ui/DrawerComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatcherContentComponent.h"
#include "jpatcherlib/ui/PatcherFrameComponentFocusContainer.h"
#include "jpatcherlib/ui/PatcherTabbedComponent.h"
#include "jpatcherlib/ui/PatcherToolbarComponent.h"
#include "jpatcherlib/ui/PatcherViewport.h"

namespace {

// S is a short form of gensym, used for the view's method and attribute names.
t_symbol *S(const char *s) { return gensym(s); }

} // namespace

// ---- construction ---------------------------------------------------------------------------------

PatcherFrameComponent::PatcherFrameComponent(t_object *v) : view(v)
{
    container = std::make_unique<PatcherFrameComponentFocusContainer>(this);
    addAndMakeVisible(*container);

    // The view writes its canvas into c through the "patchercomponent" method; dynamic_cast leaves
    // canvas null if c is not a PatcherComponent, so every later use checks it.
    juce::Component *c = nullptr;
    if (view)
        object_method(view, S("patchercomponent"), &c);
    canvas = dynamic_cast<PatcherComponent *>(c);
    if (PatcherComponent *pc = canvas.getComponent())
        container->addAndMakeVisible(pc);

    bookmarksBar = std::make_unique<BookmarksBarComponent>(this);
    // Only the height is set here; resized gives the bar its width.
    bookmarksBar->setBounds(0, 0, 0, BookmarksBarComponent::barHeight);
    container->addChildComponent(*bookmarksBar);
    // Keeps the bookmarks bar behind the canvas in z-order.
    if (canvas)
        bookmarksBar->toBehind(canvas.getComponent());
    // With no view, or the attribute at 0, the bar starts hidden.
    bookmarksBarVisible = view && object_attr_getlong(view, S("bookmarksbarvisible")) != 0;
    bookmarksBar->setVisible(bookmarksBarVisible);

    findBar = std::make_unique<FindComponent>(true);
    container->addChildComponent(*findBar);

    // The toolbar of the view's "toolbarid"; a definition without items gives none.
    toolbar = std::make_unique<PatcherToolbarComponent>(view, nullptr);
    // A toolbar without items is dropped, and "toolbarvisible" is set to 0 so the view agrees with
    // it; from here on, code checks toolbar for null.
    if (toolbar->getNumItems() == 0) {
        toolbar.reset();
        toolbarVisible = false;
        if (view)
            object_attr_setlong(view, S("toolbarvisible"), 0);
    } else {
        container->addChildComponent(*toolbar);
        toolbarVisible = view && object_attr_getlong(view, S("toolbarvisible")) != 0;
        toolbar->setVisible(toolbarVisible);
    }

    messageBar = std::make_unique<MessageBarComponent>();
    messageBar->addListener(this);
    container->addAndMakeVisible(*messageBar);
    // Listening to the message bar and the canvas makes componentMovedOrResized rerun the layout
    // whenever either changes size.
    messageBar->addComponentListener(this);
    if (canvas)
        canvas->addComponentListener(this);

    statusBar = std::make_unique<StatusBarComponent>();
    container->addChildComponent(*statusBar);
    if (toolbar)
        statusBar->toBehind(toolbar.get());
    statusBarVisible = view && object_attr_getlong(view, S("statusbarvisible")) != 0;
    statusBar->setVisible(statusBarVisible);

    // The animation reports its progress through changeListenerCallback.
    animation.addChangeListener(this);
}

PatcherFrameComponent::~PatcherFrameComponent()
{
    // Listeners are removed before the members that call them are destroyed.
    animation.removeChangeListener(this);
    messageBar->removeListener(this);
    messageBar->removeComponentListener(this);
    if (canvas)
        canvas->removeComponentListener(this);
    if (tabs)
        tabs->removeComponentListener(this);
    tabs.reset();
    // The drawer's content belongs to whoever put it there; the drawer lets it go first.
    drawer.reset();
    divider.reset();
}

// ---- layout -------------------------------------------------------------------------------------------

juce::Component *PatcherFrameComponent::content() const
{
    // The tabbed component takes the canvas's place while it exists; either may be null.
    return tabs ? static_cast<juce::Component *>(tabs.get()) : canvas.getComponent();
}

PatcherComponent *PatcherFrameComponent::getCanvas() const { return canvas.getComponent(); }

juce::Component *PatcherFrameComponent::topLevel() const { return getTopLevelComponent(); }

void PatcherFrameComponent::resized()
{
    int bookmarksH = bookmarksBarVisible ? BookmarksBarComponent::barHeight : 0;
    int toolbarH = toolbarVisible && toolbar ? PatcherToolbarComponent::defaultDepth : 0;
    const int findH = findBar && findBar->isVisible() ? findBarHeight : 0;
    // The message bar keeps the height it gives itself; layout sets only its position and width.
    const int messageH = messageBar->getHeight();
    int statusH = statusBarVisible ? statusBarHeight : 0;
    const int dividerW = divider ? divider->getWidth() : 0;
    int drawerW = drawer ? drawer->getWidth() : 0;
    juce::Component *c = content();
    // While the user resizes the window with the command key and the drawer is open, the content
    // keeps its width and the drawer absorbs the change.
    const bool sizingWithCommand = getPeer() && drawerOpen && isUserSizingWithCommand();

    container->setBounds(getLocalBounds());

    // Full screen: the bars, divider and drawer hide; the bookmarks bar's room stays reserved.
    const bool nowFullScreen = getPeer() && getPeer()->isFullScreen();
    // Visibility is touched only when the full-screen state flips, so a later layout does not undo
    // a bar's own show or hide.
    if (nowFullScreen != fullScreen) {
        bookmarksBar->setVisible(!nowFullScreen && bookmarksBarVisible);
        statusBar->setVisible(!nowFullScreen && statusBarVisible);
        if (toolbar)
            toolbar->setVisible(!nowFullScreen && toolbarVisible);
        if (divider)
            divider->setVisible(!nowFullScreen && drawerOpen);
        if (drawer)
            drawer->setVisible(!nowFullScreen && drawerOpen);
        fullScreen = nowFullScreen;
    }
    if (fullScreen) {
        toolbarH = 0;
        statusH = 0;
    }

    int W = 0, H = 0;
    // For example, with a 400-pixel content and no other bars, a window animating from 400 to 422
    // to show the status bar gives it 0, then 10, then 22 pixels as the height grows.
    if (animating && !clampedToMonitor && c) {
        // The changing bar takes what the window's animated height leaves around the content.
        W = c->getWidth();
        H = c->getHeight();
        const int windowH = getHeight();
        if (statusChangePending)
            statusH = windowH - H - bookmarksH - findH - messageH - toolbarH;
        if (bookmarksChangePending)
            bookmarksH = windowH - H - messageH - findH - statusH - toolbarH;
    } else {
        if (sizingWithCommand && c) {
            W = c->getWidth();
            // The drawer takes the rest, e.g. 800 - 600 - 5 = 195 for a frame 800 wide, content
            // 600 wide and a divider 5 wide.
            drawerW = getWidth() - W - dividerW;
            if (drawer)
                drawer->setSize(std::max(0, drawerW), drawer->getHeight());
        } else {
            W = getWidth();
            // The content gets what the divider and the drawer leave, e.g. 800 - (5 + 200) = 595.
            if (drawerOpen)
                W -= dividerW + drawerW;
        }
        H = getHeight() - toolbarH - bookmarksH - findH - messageH - statusH;
    }
    // Clamped so that a window smaller than its bars, or an overshooting animated value, never
    // gives negative sizes.
    W = std::max(0, W);
    H = std::max(0, H);
    bookmarksH = std::max(0, bookmarksH);
    statusH = std::max(0, statusH);

    const int top = bookmarksH + messageH + findH;
    messageBar->setBounds(0, bookmarksH, W, messageH);
    if (findBar)
        findBar->setBounds(0, bookmarksH + messageH, W, findH);
    if (c)
        c->setBounds(0, top, W, H);
    if (drawerOpen && divider && drawer) {
        // The divider and the drawer span the frame's full height to the right of the content,
        // whatever bars are shown.
        divider->setBounds(W, 0, dividerW, getHeight());
        drawer->setBounds(W + dividerW, 0, drawer->getWidth(), getHeight());
    }
    bookmarksBar->setBounds(0, 0, W, bookmarksH);
    // The status bar sits right under the content, and the toolbar under the status bar.
    statusBar->setBounds(0, top + H, W, statusH);
    if (toolbar)
        toolbar->setBounds(0, top + H + statusH, W, toolbarH);
}

void PatcherFrameComponent::componentMovedOrResized(juce::Component &, bool, bool wasResized)
{
    // Only size changes of the watched components matter; moves alone need no new layout.
    if (wasResized)
        resized();
}

juce::Rectangle<int> PatcherFrameComponent::getBoundsForPatcherComponentBounds(juce::Rectangle<int> r) const
{
    // Works the layout backwards, growing a canvas rectangle by the room of each shown bar and of
    // the shown drawer. The bookmarks bar moves the top up, and the toolbar and status bar extend
    // the bottom; the message bar and the find bar are not added.
    if (bookmarksBarVisible)
        r = r.withTop(r.getY() - BookmarksBarComponent::barHeight);
    if (toolbarVisible && toolbar)
        r.setHeight(r.getHeight() + PatcherToolbarComponent::defaultDepth);
    if (statusBarVisible)
        r.setHeight(r.getHeight() + statusBarHeight);
    if (divider && divider->isVisible() && drawer && drawer->isVisible())
        r.setWidth(r.getWidth() + divider->getWidth() + drawer->getWidth());
    return r;
}

// ---- bars and window animations ---------------------------------------------------------------------

void PatcherFrameComponent::saveWindowBounds()
{
    // These screen bounds are what keepOnMonitor compares the window against.
    if (juce::Component *t = topLevel())
        savedWindowBounds = t->getScreenBounds();
}

void PatcherFrameComponent::animateWindowTo(juce::Rectangle<int> target)
{
    // Clearing first means a new request replaces any step still running.
    animation.clear();
    // One step moves the top-level component to the target over animationMilliseconds.
    animation.addAnimationStep(topLevel(), target, 1.f, animationMilliseconds, false, 1., 1.);
    animation.startAnimating();
}

void PatcherFrameComponent::setToolbarVisible(bool show) { setBarVisible(Bar::toolbar, show); }

void PatcherFrameComponent::setBookmarksBarVisible(bool show) { setBarVisible(Bar::bookmarks, show); }

void PatcherFrameComponent::setStatusbarVisible(bool show) { setBarVisible(Bar::status, show); }

void PatcherFrameComponent::setBarVisible(Bar bar, bool show)
{
    juce::Component *component = bar == Bar::bookmarks ? static_cast<juce::Component *>(bookmarksBar.get())
                               : bar == Bar::status    ? static_cast<juce::Component *>(statusBar.get())
                                                       : static_cast<juce::Component *>(toolbar.get());
    bool &wanted = bar == Bar::bookmarks ? bookmarksBarVisible : bar == Bar::status ? statusBarVisible : toolbarVisible;
    // Nothing to do when the bar does not exist (a toolbar without items) or already has the
    // requested state.
    if (!component || wanted == show)
        return;
    juce::Component *t = topLevel();
    // During an animation the step starts from its destination, so quick toggles add up, e.g.
    // showing the status bar and then the toolbar grows the target by both heights.
    juce::Rectangle<int> target = animating ? animation.getComponentDestination(t) : t->getBounds();
    saveWindowBounds();
    const int h = bar == Bar::status    ? statusBarHeight
                : bar == Bar::toolbar   ? PatcherToolbarComponent::defaultDepth
                                        : BookmarksBarComponent::barHeight;
    // A bar is shown before the window grows, so resized can lay it out during the animation; a
    // hidden bar is made invisible only when the animation ends.
    if (show)
        component->setVisible(true);
    if (bar == Bar::bookmarks)
        target = show ? target.withTop(target.getY() - h) : target.withTop(target.getY() + h);
    else
        target.setHeight(target.getHeight() + (show ? h : -h));
    // The flag changes before any layout runs, so resized and changeListenerCallback see the new
    // state.
    wanted = show;
    // Only the status bar takes this immediate path; the other bars animate even when off screen.
    if (bar == Bar::status && !isShowing()) {
        // Not on screen: the window (or the frame, without one) takes the new size at once.
        t->setBounds(target);
        if (!show)
            component->setVisible(false);
        return;
    }
    animating = true;
    // The pending flags let resized hand the animated room to that bar; the toolbar has none and
    // takes its full depth at once.
    if (bar == Bar::bookmarks)
        bookmarksChangePending = true;
    else if (bar == Bar::status)
        statusChangePending = true;
    animateWindowTo(target);
}

void PatcherFrameComponent::changeListenerCallback(juce::ChangeBroadcaster *)
{
    // The animation can report changes while it is still running; the work is done once, when it
    // has stopped after a step this frame started.
    if (!animating || animation.isAnimating())
        return;
    animating = false;
    clampedToMonitor = false;
    bookmarksChangePending = false;
    statusChangePending = false;
    // The window has finished shrinking, so bars being hidden can now disappear.
    if (!bookmarksBarVisible)
        bookmarksBar->setVisible(false);
    if (!statusBarVisible)
        statusBar->setVisible(false);
    if (toolbar && !toolbarVisible)
        toolbar->setVisible(false);
    // keepOnMonitor may start another animation; when it had to shrink the window, the layout
    // waits for that animation to end.
    keepOnMonitor();
    if (!clampedToMonitor)
        resized();
}

juce::Rectangle<int> PatcherFrameComponent::getMonitorRect() const
{
    const auto b = getScreenBounds();
    t_rect r = {0., 0., 0., 0.};
    // The display rectangle is looked up for the frame's centre, and its double coordinates are
    // rounded to integers.
    jmonitor_getdisplayrect_forpoint(1, &r, b.getCentreX(), b.getCentreY());
    return {juce::roundToInt(r.x), juce::roundToInt(r.y), juce::roundToInt(r.width), juce::roundToInt(r.height)};
}

namespace {

// One axis of the monitor check: a window whose far edge grew past both its former far edge and
// the monitor's slides back until the edges meet; when its near edge then lies before the
// monitor's, it takes the monitor's extent. Answers whether it had to shrink.
bool slideBackOnto(int &pos, int &size, int savedEnd, int monitorPos, int monitorSize)
{
    // For example, with a monitor at x 0 and 1000 wide and a former right edge of 900, a window at
    // 300 and 800 wide (right edge 1100) slides to 200 and keeps its size; one 1200 wide would
    // land at -200, so it becomes 0 and 1000 wide and the call answers true.
    if (pos + size <= savedEnd || pos + size <= monitorPos + monitorSize)
        return false;
    pos = monitorPos + monitorSize - size;
    if (pos >= monitorPos)
        return false;
    pos = monitorPos;
    size = monitorSize;
    return true;
}

} // namespace

void PatcherFrameComponent::keepOnMonitor()
{
    juce::Component *t = topLevel();
    if (!t)
        return;
    const juce::Rectangle<int> M = getMonitorRect();
    // These are the bounds saved before the animation that just ended.
    const juce::Rectangle<int> S_ = savedWindowBounds;
    juce::Rectangle<int> W = t->getScreenBounds();
    if (!M.isEmpty()) {
        int x = W.getX(), y = W.getY(), w = W.getWidth(), h = W.getHeight();
        if (slideBackOnto(x, w, S_.getRight(), M.getX(), M.getWidth()))
            clampedToMonitor = true;
        if (slideBackOnto(y, h, S_.getBottom(), M.getY(), M.getHeight()))
            clampedToMonitor = true;
        // A window grown past the monitor's top comes down to it.
        if (y < S_.getY() && y < M.getY()) {
            y = M.getY();
            if (y + h > M.getBottom()) {
                h = M.getHeight();
                clampedToMonitor = true;
            }
        }
        W = {x, y, w, h};
    }
    // The saved bounds become the current ones, so the check after the correcting animation finds
    // nothing more to move.
    saveWindowBounds();
    if (W != savedWindowBounds) {
        // Setting animating makes changeListenerCallback run again when this correction ends.
        animating = true;
        // A top-level window's screen bounds are its bounds.
        animateWindowTo(W);
    }
}

// ---- toolbar and tabs -----------------------------------------------------------------------------------

void PatcherFrameComponent::toolbarChanged()
{
    // Both toolbar calls do nothing when the view's toolbar had no items.
    if (toolbar)
        toolbar->toolbarChanged();
}

void PatcherFrameComponent::invalidateToolbar()
{
    if (toolbar)
        toolbar->updateToolbar();
}

// While the patcher has tabs, the tabbed component stands in the canvas's place (the canvas goes
// into the tab of the window's own patcher); when the last tab goes, the canvas comes back.
void PatcherFrameComponent::updateTabs()
{
    // Without a view or a patcher the layout stays as it is.
    t_object *p = view ? static_cast<t_object *>(object_attr_getobj(view, S("patcher"))) : nullptr;
    if (!p)
        return;
    const long count = jpatcher_gettabcount(reinterpret_cast<t_jpatcher *>(p));
    if (count <= 0) {
        if (!tabs)
            return;
        // Ownership moves out first, so tabs is already null while the children change and
        // content() answers the canvas.
        std::unique_ptr<PatcherTabbedComponent> gone = std::move(tabs);
        gone->removeComponentListener(this);
        container->removeChildComponent(gone.get());
        gone.reset();
        if (PatcherComponent *c = canvas.getComponent())
            container->addAndMakeVisible(c);
        resized();
        return;
    }
    if (!tabs) {
        tabs = std::make_unique<PatcherTabbedComponent>(view);
        tabs->setTabBarDepth(PatcherTabbedComponent::tabBarDepth);
        tabs->addComponentListener(this);
        if (PatcherComponent *c = canvas.getComponent())
            container->removeChildComponent(c);
        container->addAndMakeVisible(*tabs);
        resized();
    }
    // Runs on every call with tabs, including the one that created the tabbed component.
    tabs->updateTabs();
}

// ---- find bar -----------------------------------------------------------------------------------------

bool PatcherFrameComponent::isFindVisible() const { return findBar && findBar->isVisible(); }

void PatcherFrameComponent::setFindVisible(bool show, bool selectAllVisible)
{
    if (!findBar)
        return;
    const bool was = findBar->isVisible();
    PatcherComponent *c = canvas.getComponent();
    PatcherViewport *vp = c ? c->getViewport() : nullptr;
    // The view position is read before the layout changes, so it can be restored afterwards.
    const int vx = vp ? vp->getViewPositionX() : 0, vy = vp ? vp->getViewPositionY() : 0;
    findBar->setSelectAllVisible(selectAllVisible);
    findBar->activateFind(show);
    resized();
    // No correction is needed without a viewport, or when the bar's visibility did not change,
    // e.g. when showing a bar that is already shown.
    if (!vp || was == findBar->isVisible())
        return;
    // The canvas moved down (or up) by the bar's height: the view position follows, so that the
    // boxes stay where they were on screen. The content is made tall enough to be scrolled there
    // (its next update keeps it so, since it always covers the area in view).
    const int ny = vy + (show ? findBarHeight : -findBarHeight);
    // For example, with a view position of 100 and a visible height of 500, showing the bar needs
    // a content at least 100 + findBarHeight + 500 tall.
    if (juce::Component *contentComponent = vp->getViewedComponent())
        if (contentComponent->getHeight() < ny + vp->getMaximumVisibleHeight())
            contentComponent->setSize(contentComponent->getWidth(), ny + vp->getMaximumVisibleHeight());
    t_pt point = {0., 0.};
    // scrollViewportTo takes canvas coordinates, so the content component's position is converted
    // first.
    c->componentPositionToCanvas(c->getContentComponent(), vx, ny, point.x, point.y);
    c->scrollViewportTo(&point, false);
}

// ---- drawer ---------------------------------------------------------------------------------------------

void PatcherFrameComponent::openDrawer(juce::Component *c)
{
    // The drawer and the divider are made once and then reused; as direct children added after the
    // container, they sit above it.
    if (!drawer) {
        drawer = std::make_unique<DrawerComponent>(this, view);
        addChildComponent(*drawer);
    }
    if (!divider) {
        divider = std::make_unique<DividerComponent>(drawer.get());
        addChildComponent(*divider);
    }
    drawer->setContent(c);
    // With animating set, resized keeps the content's current width while the window grows to make
    // room for the drawer.
    animating = true;
    drawerOpen = true;
    // In full screen the drawer counts as open but stays hidden.
    divider->setVisible(!fullScreen);
    drawer->setVisible(!fullScreen);
    resized();
    saveWindowBounds();
    juce::Component *t = topLevel();
    const int contentW = content() ? content()->getWidth() : 0;
    // Only the width changes, e.g. 5 + 600 + 200 = 805 for the divider, the content and the
    // drawer.
    animateWindowTo(t->getBounds().withWidth(divider->getWidth() + contentW + drawer->getWidth()));
}

void PatcherFrameComponent::updateDrawerButtonState(t_symbol *name)
{
    if (drawer)
        drawer->getDrawerBar().updateButtonState(name);
}

// ---- obtrusive errors -------------------------------------------------------------------------------

void PatcherFrameComponent::updateObtrusiveErrors()
{
    t_object *p = view ? static_cast<t_object *>(object_attr_getobj(view, S("patcher"))) : nullptr;
    if (!p)
        return;
    t_object *o = nullptr, *owner = nullptr;
    const char *text = nullptr, *link = nullptr;
    t_atom_long param = 0;
    juce::String title, message, hyperlink;
    // Index 0 reads the patcher's first error; when there is none, the title, message and link
    // stay empty and the message bar gets empty strings.
    if (jpatcher_get_obtrusiveerror(reinterpret_cast<t_jpatcher *>(p), 0, &o, &text, &owner, &param, &link) ==
        NOX_ERR_NONE) {
        // The title is the class name of the object that raised the error, when it has one.
        if (o && object_classname(o))
            title = juce::String::fromUTF8(object_classname(o)->name);
        message = juce::String::fromUTF8(text ? text : "");
        hyperlink = juce::String::fromUTF8(link ? link : "");
    }
    messageBar->setMessage(title, message, hyperlink);
}

void PatcherFrameComponent::messageBarClicked(MessageBarComponent *)
{
    t_object *p = view ? static_cast<t_object *>(object_attr_getobj(view, S("patcher"))) : nullptr;
    t_object *o = nullptr;
    if (!p ||
        jpatcher_get_obtrusiveerror(reinterpret_cast<t_jpatcher *>(p), 0, &o, nullptr, nullptr, nullptr, nullptr) !=
            NOX_ERR_NONE ||
        !o)
        return;
    t_object *op = nullptr;
    // The "#P" lookup gives the patcher that holds the error's object.
    if (object_obex_lookup(o, S("#P"), &op) != NOX_ERR_NONE || !op)
        return;
    // An object in this window's own patcher is marked in this view; an object in any other
    // patcher is shown through object_show.
    if (op == p) {
        // The view marks the box; without a marking method nothing is shown.
        if (zgetfn(view, S("tinge"))) {
            t_atom a;
            // The object travels to the view as a single object atom.
            atom_setobj(&a, o);
            object_method_typed(view, S("tinge"), 1, &a, nullptr);
        }
        return;
    }
    object_show(1, &o, nullptr);
}

void PatcherFrameComponent::messageBarClearButtonClicked(MessageBarComponent *)
{
    t_object *p = view ? static_cast<t_object *>(object_attr_getobj(view, S("patcher"))) : nullptr;
    if (p)
        jpatcher_clear_obtrusiveerror(reinterpret_cast<t_jpatcher *>(p), 0);
}
