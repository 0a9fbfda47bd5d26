// The toolbar at the bottom of a patcher window. Its items come from the interface file's toolbar
// definition named by the view's "toolbarid" (or a name given at construction): each entry is a
// command or a menu shown as an icon button (or a dial for commands flagged so); "-", " " and "--"
// are the toolkit's separator, spacer and flexible spacer. While its window is active or the
// mouse is over it, a refresh every 333 ms keeps each item's enabling and checked state current;
// the refresh pauses while an editing transaction of the patch is open.
//
// The toolkit's toolbar lays its items out in its own width (its length cannot be overridden), so
// this component holds a juce::Toolbar child 16 pixels narrower than itself: the items get the
// width − 16 that the toolbar's length is. Main thread only. Notes: docs/patcher-toolbar.md.
#ifndef NOX_JPATCHERLIB_UI_PATCHERTOOLBARCOMPONENT_H
#define NOX_JPATCHERLIB_UI_PATCHERTOOLBARCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "core/shell/jmenu.h"

class PatcherToolbarComponent;
class PatcherToolbarItemComponent;

// The item ids the toolkit's own items have, and the id of a definition's entry.
namespace patchertoolbar {
constexpr int separatorBarId = -1;
constexpr int spacerId = -2;
constexpr int flexibleSpacerId = -3;
// The id of the entry `name` at `index` (from 0): one of the three above, else index + 1.
int itemIdForEntry(t_symbol *name, int index);
} // namespace patchertoolbar

// Makes the items of one toolbar definition. The definition's item records are not owned.
class PatcherToolbarItemFactory : public juce::ToolbarItemFactory {
public:
    PatcherToolbarItemFactory(PatcherToolbarComponent *toolbar, t_object *view, t_symbol *name);
    ~PatcherToolbarItemFactory() override;

    // Every ordinary entry's id in order, then -1, -2 and -3 once each when the definition has them.
    void getAllToolbarItemIds(juce::Array<int> &ids) override;
    // The definition's entries in order, mapped to their ids.
    void getDefaultItemSet(juce::Array<int> &ids) override;
    // An item component for ids 1 to the entry count; null otherwise.
    juce::ToolbarItemComponent *createItem(int itemId) override;

    // Brings every item component's enabling, state and caption up to date.
    void updateToolbar();
    int getNumItems() const { return static_cast<int>(items.size()); }
    // The record of an entry by its id (1-based); null out of range.
    t_jtoolbaritem *getItem(int itemId) const;
    // The view whose commands are asked: the current tab's when the window shows tabs, else this one.
    t_object *getTargetView() const;
    long getUpdateCount() const { return updates; }

private:
    PatcherToolbarComponent *toolbar;
    juce::Component::SafePointer<juce::Component> frame;
    t_object *view;
    t_symbol *name;
    std::vector<t_jtoolbaritem *> items;
    long updates = 0;
};

// Tells the toolbar when the mouse enters or leaves it or any of its nested children.
class PatcherToolbarMouseListener : public juce::MouseListener {
public:
    explicit PatcherToolbarMouseListener(PatcherToolbarComponent *toolbar);
    ~PatcherToolbarMouseListener() override;
    void mouseEnter(const juce::MouseEvent &) override;
    void mouseExit(const juce::MouseEvent &) override;

private:
    PatcherToolbarComponent *toolbar;
};

class PatcherToolbarComponent : public juce::Component, public juce::Timer {
public:
    static constexpr int defaultDepth = 26;
    static constexpr int refreshMilliseconds = 333;
    static constexpr int lengthAllowance = 16;

    // A null name takes the view's "toolbarid".
    PatcherToolbarComponent(t_object *view, t_symbol *name);
    ~PatcherToolbarComponent() override;

    void visibilityChanged() override;
    void paint(juce::Graphics &) override;
    void resized() override;
    void timerCallback() override;
    // The length the items are laid out in: the width less 16.
    int getLength() const { return std::max(0, getWidth() - lengthAllowance); }

    // Makes the factory and the default items when there is no factory.
    void init();
    // Re-reads the view's "toolbarid" and rebuilds the items.
    void toolbarChanged();
    void updateToolbar();
    PatcherToolbarItemComponent *getToolbarItemComponent(t_symbol *name) const;
    // The item's screen bounds; all zero when no item has the name.
    void getToolbarItemScreenBounds(t_symbol *name, t_rect *r) const;
    // The active state of the enclosing top-level window; false without one.
    bool isWindowActive() const;
    void setIsMouseInside(bool inside);
    bool isMouseInsideToolbar() const { return mouseInside; }
    // Runs the refresh timer while visible, active and outside a transaction (see the .cpp).
    void updateTimer();

    t_object *getView() const { return view; }
    t_symbol *getToolbarName() const { return name; }
    PatcherToolbarItemFactory *getFactory() const { return factory.get(); }
    int getNumItems() const { return factory ? factory->getNumItems() : 0; }
    juce::Toolbar &getToolkitToolbar() { return bar; }
    // The item components now on the toolbar, in order.
    std::vector<PatcherToolbarItemComponent *> getItemComponents() const;

private:
    // The patch's innermost open editing transaction, or null.
    bool isTransactionOpen() const;
    // Wraps the toolkit's overflow button so that its menu is drawn in the toolbar's style.
    void hookOverflowButton();

    t_object *view;
    t_symbol *name;
    juce::Toolbar bar;
    std::unique_ptr<PatcherToolbarItemFactory> factory;
    std::unique_ptr<PatcherToolbarMouseListener> mouseListener;
    bool mouseInside = false;
    bool windowActive = false;
    juce::Component::SafePointer<juce::Button> hookedOverflowButton;

    JUCE_DECLARE_NON_COPYABLE(PatcherToolbarComponent)
};

#endif
