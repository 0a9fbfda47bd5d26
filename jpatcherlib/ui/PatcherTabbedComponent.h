// The tabs of a patcher window: while the window's patcher has tab objects, the frame shows this
// component instead of its bare canvas, a tab bar 26 pixels deep above one canvas per tab. The tab
// of the window's own patcher shows the window's own view; every other tab gets a patcher view of
// its own, without a frame, in the same window. Records of tabs survive refreshes while their tab
// object stays, so a tab's view keeps its scroll position and focus across renames and re-sorting.
// A tab named "?" is a menu tab: pressing it asks the window's view for the tab action menu and
// leaves the current tab showing. A Control-click or right-click on the bar offers to show or hide
// the root patcher's tab. Main thread only. Notes: docs/patcher-toolbar.md.
#ifndef NOX_JPATCHERLIB_UI_PATCHERTABBEDCOMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHERTABBEDCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "core/kernel/kernel_types.h"

class PatcherTabbedComponent;

// One tab: its tab object, the view shown in it and that view's canvas. Not a component.
struct TabData {
    // Makes the tab's view: the owner view itself for a tab of its own patcher, else a new
    // frameless view of the tab's patcher in the owner's window.
    TabData(t_object *ownerView, t_object *tabObject);
    // Frees the tab's view unless it is the owner view.
    ~TabData();

    t_object *ownerView;
    t_object *tabObject;
    t_object *tabView = nullptr;
    // The tab view's canvas. A view goes with its patcher (a deleted subpatcher frees its views):
    // its canvas then goes too, and the record neither shows nor frees that view again.
    juce::Component::SafePointer<juce::Component> canvas;
    juce::Component::SafePointer<juce::Component> lastFocused;
    bool pendingFree = false;

    JUCE_DECLARE_NON_COPYABLE(TabData)
};

class PatcherTabBarButton : public juce::TabBarButton {
public:
    PatcherTabBarButton(const juce::String &name, juce::TabbedButtonBar &bar, PatcherTabbedComponent &owner);
    ~PatcherTabBarButton() override;
    // A menu tab calls the tabbed component's popupMenuClickOnTab; other tabs act as the toolkit's.
    void clicked(const juce::ModifierKeys &) override;
    bool isMenuTab() const { return menuTab; }

private:
    PatcherTabbedComponent &tabs;
    bool menuTab;
};

// Mouse-downs on the tab bar (and its buttons): a Control-click or right-click shows the root tab
// menu.
class TabbedButtonBarMouseListener : public juce::MouseListener {
public:
    TabbedButtonBarMouseListener(PatcherTabbedComponent &tabs, juce::TabbedButtonBar &bar);
    ~TabbedButtonBarMouseListener() override;
    void mouseDown(const juce::MouseEvent &) override;

private:
    PatcherTabbedComponent &tabs;
    juce::TabbedButtonBar &bar;
};

class PatcherTabbedComponent : public juce::TabbedComponent, public juce::FocusChangeListener {
public:
    static constexpr int tabBarDepth = 26;
    // The name of a menu tab.
    static const char *const menuTabName;

    explicit PatcherTabbedComponent(t_object *view);
    ~PatcherTabbedComponent() override;

    void paint(juce::Graphics &) override;
    void currentTabChanged(int index, const juce::String &name) override;
    void popupMenuClickOnTab(int index, const juce::String &name) override;
    juce::TabBarButton *createTabButton(const juce::String &name, int index) override;
    void globalFocusChanged(juce::Component *focused) override;

    // Brings the tabs in step with the patcher's tab list: records kept by tab object, new ones
    // made, the rest freed; the tab of the previously current view stays current, else tab 0.
    void updateTabs();
    t_object *getPatcherviewForTab(int index) const;
    t_object *getCurrentTabPatcherview() const;
    // The first tab showing the view; -1 for none.
    int getIndexForPatcherview(t_object *view) const;
    // Sends the current tab's view "activate" and makes the window `nox`'s active window.
    void activateCurrentTabPatcherview();
    void addPatchertabIfNeededElseUpdateName(t_object *tabObject);
    // The bar's context menu: "Show Root Patcher on Tab", toggling the patcher's
    // "showrootpatcherontab" through its controller.
    void showRootTabMenu();

    t_object *getView() const { return view; }
    t_object *getHolder() const { return holder; }
    int getNumRecords() const { return records.size(); }
    TabData *getRecord(int i) const { return records[i]; }
    // The record whose canvas is the content component; null for none.
    TabData *recordForContent(juce::Component *content) const;
    bool isMenuShowing() const { return menuShowing; }

    // Tests choose in the root tab menu without showing it: the chooser gets whether the item is
    // ticked and answers the chosen id (0 for none). Null restores the real menu.
    static void setRootTabMenuChooser(std::function<int(bool ticked)> chooser);

private:
    t_object *view;
    t_object *holder = nullptr;
    juce::OwnedArray<TabData> records;
    bool menuShowing = false;
    bool refreshing = false;
    int insertionIndex = 0;
    std::unique_ptr<TabbedButtonBarMouseListener> barMouseListener;

    JUCE_DECLARE_NON_COPYABLE(PatcherTabbedComponent)
};

#endif
