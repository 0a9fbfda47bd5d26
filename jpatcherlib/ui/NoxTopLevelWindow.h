/* The desktop window behind every window object (jwind.h): a toolkit document window whose
 * content is the owner's component. It turns the window object's flags into a native window,
 * rebuilding it when they change (once per batch while the window object holds rebuilds back),
 * keeps title and modified mark in step with the owner, places new windows in a cascade of six
 * positions, keeps a window on a display, reports activation to the application and limits
 * resizing through a ChildComponentBoundsConstrainer.
 *
 * On this platform the floating (0x800), no-title-bar (0x1000) and heads-up (0x2000) bits stay in
 * the window's own flags (getNoxStyleFlags) and never reach the peer, where the toolkit gives 0x800
 * another meaning: floating and heads-up windows are kept on top instead. Every window shows the
 * application's menu bar (the source the application sets) unless the window object's `hasmenu`
 * is 0. Without a reachable display the window never goes on the desktop: the flags, limits and
 * protocol still work, nothing is shown. Main thread only. */
#ifndef NOX_JPATCHERLIB_UI_NOXTOPLEVELWINDOW_H
#define NOX_JPATCHERLIB_UI_NOXTOPLEVELWINDOW_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/ui/ChildComponentBoundsConstrainer.h"
#include "jpatcherlib/ui/DesktopHooks.h"

struct _jwind;

class NoxTopLevelWindow : public juce::DocumentWindow,
                          public juce::AsyncUpdater,
                          public EventContextPaintCloser,
                          private juce::ChangeListener {
public:
    enum { styleFloating = 0x800, styleNoTitleBar = 0x1000, styleHeadsUp = 0x2000 };
    static constexpr int cascadePositions = 6;
    static constexpr int noCascadeSlot = 127;

    NoxTopLevelWindow(struct _jwind *wind, t_object *owner);
    ~NoxTopLevelWindow() override;

    struct _jwind *getWindowObject() const { return wind; }
    t_object *getOwner() const { return owner; }

    // Shows the owner's component; the window comes to front, taking the focus when asked.
    void makeVisible(bool takeFocus = true);
    void makeInvisible(long flag);
    void updateComponent();
    void updateTitle();
    void updateDirty();
    void setProxyIcon();
    void setTopmost(bool on);
    void setReallyFullScreen(bool on);
    // Maximises or restores; a window off the desktop (no display) stays as it is.
    void setMaximised(bool on);
    bool isReallyFullScreen() const { return reallyFullScreen; }
    void moveIfOffDisplay();
    void updateBackgroundColor();
    juce::Colour getOwnerBackgroundColor() const;
    // The colour painted: opaque with a title bar (not full screen), else the owner's colour as it is.
    juce::Colour getPaintColour() const;
    void updateMenuBar();

    // The flags the window object sets; each change rebuilds the native window.
    void setFloating(bool on);
    bool isFloating() const { return floating; }
    void setNoTitleBar(bool on);
    bool hasNoTitleBar() const { return noTitleBar; }
    void setHeadsUp(bool on);
    bool isHeadsUp() const { return headsUp; }
    void setHasZoom(bool on);
    bool getHasZoom() const { return hasZoom; }
    void setHasClose(bool on);
    bool getHasClose() const { return hasClose; }
    void setHasMinimise(bool on);
    bool getHasMinimise() const { return hasMinimise; }
    void setGrow(bool on);
    // The document window's flags plus the three bits kept here.
    int getNoxStyleFlags() const;

    // While held, rebuilds only mark themselves pending; releasing runs one when any was asked.
    void setHoldingRebuilds(bool hold);
    void recreateDesktopWindow();
    // Native rebuilds done (for tests and the window object's batch).
    int getRebuildCount() const { return rebuilds; }

    ChildComponentBoundsConstrainer &getChildConstrainer() { return constrainer; }
    bool isChildConstrainerInstalled() { return getConstrainer() == &constrainer; }
    // The native frame's thickness; 0 on every side while the window manager has not told it.
    juce::BorderSize<int> getNativeFrame() const;
    int getCascadeSlot() const { return cascadeSlot; }
    static int getCascadeCount(int slot);
    // True when windows can go on the desktop: a display is named, reachable and was prepared
    // before the toolkit reached it (read once).
    static bool desktopAvailable();

    // Where the menu bar comes from: set by the application (null members: no menu bar).
    struct MenuBarSource {
        juce::MenuBarModel *(*model)() = nullptr;
        juce::KeyListener *(*keys)() = nullptr;
        juce::ChangeBroadcaster *(*changes)() = nullptr;
    };
    static void setMenuBarSource(const MenuBarSource &source);
    // Called after the close button closed a window (the application quits when none is left).
    static void setClosedByUserHook(void (*hook)());

    // Overrides.
    void setName(const juce::String &name) override;
    void paint(juce::Graphics &g) override;
    // Always the last callback of a native paint: closes the paint's event context.
    void paintOverChildren(juce::Graphics &g) override;
    void focusGained(FocusChangeType) override {}
    void focusLost(FocusChangeType) override {}
    void resized() override;
    void moved() override;
    void broughtToFront() override;
    void activeWindowStatusChanged() override;
    int getDesktopWindowStyleFlags() const override;
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    void closeButtonPressed() override;
    // Shown, the window comes to front; it takes the focus only when the last show asked for it.
    void visibilityChanged() override;
    void handleAsyncUpdate() override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster *) override;
    void releaseCascadeSlot();
    void takeCascadeSlot();
    void applyTitleBar();
    void setContent(juce::Component *c);
    t_object *commandTarget() const;

    struct _jwind *wind;
    t_object *owner;
    ChildComponentBoundsConstrainer constrainer;
    int cascadeSlot = noCascadeSlot;
    bool dirty = false;
    bool floating = false;
    bool noTitleBar = false;
    bool reallyFullScreen = false;
    bool hasZoom = true;
    bool hasClose = true;
    bool hasMinimise = true;
    bool rebuildPending = false;
    bool holdingRebuilds = false;
    bool headsUp = false;
    bool placing = false; // the window moves itself: the cascade slot stays
    bool focusOnShow = true;
    int rebuilds = 0;
    juce::MenuBarModel *shownMenu = nullptr;
    juce::KeyListener *keys = nullptr;
    juce::Component::SafePointer<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoxTopLevelWindow)
};

#endif
