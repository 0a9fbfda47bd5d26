// The content of a patcher window: from top to bottom the bookmarks bar, the message bar (the
// patcher's first obtrusive error), the find bar, the view's canvas and the status bar; on the right,
// behind a draggable divider, the drawer. Showing or hiding a bar resizes the whole window by an
// animation so that the canvas keeps its size and place on screen, and then moves or shrinks the
// window back onto its monitor. It also routes the keyboard focus among its parts. A patcher view
// that owns its window makes one and deletes it after its canvas. Main thread only.
//
// The toolbar (the view's "toolbarid" definition) is the bottom-most part; a definition without
// items gives none (the view's "toolbarvisible" 0). While the patcher has tabs, a tabbed component
// takes the canvas's place and holds it in the tab of the window's own patcher.
#ifndef NOX_JPATCHERLIB_UI_PATCHERFRAMECOMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHERFRAMECOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/ComponentAnimationSequence.h"
#include "jpatcherlib/components/MessageBarComponentListener.h"

class BookmarksBarComponent;
class DividerComponent;
class DrawerComponent;
class FindComponent;
class MessageBarComponent;
class PatcherComponent;
class PatcherFrameComponentFocusContainer;
class PatcherTabbedComponent;
class PatcherToolbarComponent;
class StatusBarComponent;

class PatcherFrameComponent : public juce::Component,
                              public juce::ComponentListener,
                              public MessageBarComponentListener,
                              public juce::ChangeListener {
public:
    static constexpr int findBarHeight = 26;
    static constexpr int statusBarHeight = 20;
    static constexpr int animationMilliseconds = 200;

    explicit PatcherFrameComponent(t_object *view);
    ~PatcherFrameComponent() override;

    void resized() override;
    void componentMovedOrResized(juce::Component &, bool wasMoved, bool wasResized) override;
    void messageBarClicked(MessageBarComponent *) override;
    void messageBarClearButtonClicked(MessageBarComponent *) override;
    void changeListenerCallback(juce::ChangeBroadcaster *) override;

    // The frame rectangle that holds a canvas of the given rectangle: the wanted bookmarks,
    // toolbar and status bars and an open drawer count; the message and find bars do not.
    juce::Rectangle<int> getBoundsForPatcherComponentBounds(juce::Rectangle<int> canvasBounds) const;
    // Each shows or hides its bar with a window animation; nothing when the bar is missing or
    // already in the state asked.
    void setToolbarVisible(bool show);
    void setBookmarksBarVisible(bool show);
    void setStatusbarVisible(bool show);
    void toolbarChanged();
    void invalidateToolbar();
    void updateTabs();
    // Shows the find bar (its text selected, the field focused) or hides it; the canvas scrolls
    // by the bar's height so that the patch stays still on screen.
    void setFindVisible(bool show, bool selectAllVisible);
    bool isFindVisible() const;
    // Opens the drawer showing the component, or exchanges the open drawer's component.
    void openDrawer(juce::Component *c);
    void updateDrawerButtonState(t_symbol *name);
    // Fills the message bar from the patcher's first obtrusive error.
    void updateObtrusiveErrors();

    // ---- parts and states, for the view and the tests ----
    t_object *getView() const { return view; }
    PatcherComponent *getCanvas() const;
    FindComponent *getFindComponent() const { return findBar.get(); }
    MessageBarComponent *getMessageBar() const { return messageBar.get(); }
    StatusBarComponent *getStatusBar() const { return statusBar.get(); }
    BookmarksBarComponent *getBookmarksBar() const { return bookmarksBar.get(); }
    PatcherFrameComponentFocusContainer *getContainer() const { return container.get(); }
    DividerComponent *getDivider() const { return divider.get(); }
    DrawerComponent *getDrawer() const { return drawer.get(); }
    PatcherToolbarComponent *getToolbar() const { return toolbar.get(); }
    PatcherTabbedComponent *getTabs() const { return tabs.get(); }
    ComponentAnimationSequence &getAnimation() { return animation; }
    bool isAnimating() const { return animating; }
    bool isClampedToMonitor() const { return clampedToMonitor; }
    bool isDrawerOpen() const { return drawerOpen; }
    bool isBookmarksBarWanted() const { return bookmarksBarVisible; }
    bool isStatusBarWanted() const { return statusBarVisible; }
    bool isToolbarWanted() const { return toolbarVisible; }
    bool isFullScreenLayout() const { return fullScreen; }

    // The monitor rectangle the window is kept on: the work area of the display holding the centre
    // of the frame's screen bounds (no menu-bar allowance here: every window carries its own).
    juce::Rectangle<int> getMonitorRect() const;
    // True while the user drags the window's size with the Command key held. Window managers here
    // do not tell a program that the user is sizing its window, so this is always false.
    bool isUserSizingWithCommand() const { return false; }

private:
    // Which bar a setter changes.
    enum class Bar { toolbar, bookmarks, status };
    void setBarVisible(Bar bar, bool show);
    juce::Component *topLevel() const;
    void saveWindowBounds();
    void animateWindowTo(juce::Rectangle<int> target);
    // Moves the window back onto its monitor after an animation (and animates there).
    void keepOnMonitor();
    juce::Component *content() const;

    t_object *view;
    juce::Component::SafePointer<PatcherComponent> canvas;
    std::unique_ptr<BookmarksBarComponent> bookmarksBar;
    std::unique_ptr<MessageBarComponent> messageBar;
    std::unique_ptr<FindComponent> findBar;
    std::unique_ptr<StatusBarComponent> statusBar;
    std::unique_ptr<PatcherFrameComponentFocusContainer> container;
    std::unique_ptr<DividerComponent> divider;
    std::unique_ptr<DrawerComponent> drawer;
    std::unique_ptr<PatcherToolbarComponent> toolbar;
    std::unique_ptr<PatcherTabbedComponent> tabs;
    bool animating = false;
    bool clampedToMonitor = false;
    bool drawerOpen = false;
    bool bookmarksBarVisible = false;
    bool bookmarksChangePending = false;
    bool statusBarVisible = false;
    bool statusChangePending = false;
    bool toolbarVisible = false;
    bool fullScreen = false;
    ComponentAnimationSequence animation;
    juce::Rectangle<int> savedWindowBounds;

    JUCE_DECLARE_NON_COPYABLE(PatcherFrameComponent)
};

#endif
