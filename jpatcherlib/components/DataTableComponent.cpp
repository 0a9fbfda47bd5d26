// The in-cell editors' base: address, hover reports, arrows, lines, menu placing and showing, and
// the maker of the five kinds registered with DataViewComponent.
#include "jpatcherlib/components/DataTableComponent.h"

#include "jpatcherlib/components/CheckBoxCustomComponent.h"
#include "jpatcherlib/components/ColorCustomComponent.h"
#include "jpatcherlib/components/DataTableMouseListener.h"
#include "jpatcherlib/components/LabelCustomComponent.h"
#include "jpatcherlib/components/MenuCustomComponent.h"
#include "jpatcherlib/components/SliderCustomComponent.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"

namespace {

// The default shower is the toolkit's modal menu attached to the area; the toolkit returns 0 when
// the menu is dismissed without a choice.
int toolkit_shower(juce::PopupMenu &menu, juce::Rectangle<int> area)
{
    return menu.showMenu(juce::PopupMenu::Options().withTargetScreenArea(area));
}

// One process-wide shower, shared by every editor.
DataTableComponent::MenuShower s_shower = toolkit_shower;

// A text editor of a cell that closed less than this long ago keeps the click that closed it from
// also opening a menu.
constexpr uint32_t kLabelGoneMs = 50;

} // namespace

juce::Component *DataTableComponent::makeEditor(DataViewComponent &owner, long kind, long options)
{
    switch (kind) {
    case 1:
        return new CheckBoxCustomComponent(owner, options);
    case 2:
        return new LabelCustomComponent(owner, options);
    case 3:
        return new SliderCustomComponent(owner, options);
    case 4:
        return new ColorCustomComponent(owner, options);
    case 5:
        return new MenuCustomComponent(owner, options);
    default:
        return nullptr;
    }
}

void DataTableComponent::registerEditors(bool install)
{
    // Passing false installs a null maker, which removes the editors.
    DataViewComponent::setCellEditorMaker(install ? makeEditor : nullptr);
}

DataTableComponent::MenuShower DataTableComponent::setMenuShower(MenuShower shower)
{
    // Returns the replacement in use, or null while the toolkit's own shower is in place, so
    // passing the result back restores the previous state.
    MenuShower old = s_shower == toolkit_shower ? nullptr : s_shower;
    s_shower = shower ? shower : toolkit_shower;
    return old;
}

DataTableComponent::DataTableComponent(DataViewComponent &o, long opts) : owner(o), options(opts)
{
    mouseListener = std::make_unique<DataTableMouseListener>(*this);
    // Registered with nested-children events on, so presses on child components reach the listener
    // too.
    addMouseListener(mouseListener.get(), true);
}

DataTableComponent::~DataTableComponent()
{
    // The listener comes off before the children are deleted. The unique_ptr member that owns it
    // is destroyed only after this body finishes.
    removeMouseListener(mouseListener.get());
    deleteAllChildren();
}

void DataTableComponent::setSectionRowAndColumn(void *s, int r, int c)
{
    section = s;
    row = r;
    column = c;
    // Each new address reloads the editor's state from the client.
    setState();
}

void DataTableComponent::notifyClicked() { owner.notifySectionCellClicked(section, row, column); }

void DataTableComponent::notifyContextualClicked() { owner.notifySectionCellContextualClicked(section, row, column); }

void DataTableComponent::mouseEnter(const juce::MouseEvent &e) { owner.mouseEnteredSectionCell(section, row, column, e); }

void DataTableComponent::mouseExit(const juce::MouseEvent &e) { owner.mouseExitedSectionCell(section, row, column, e); }

void DataTableComponent::paint(juce::Graphics &g)
{
    g.setColour(juce::Colours::black.withAlpha(0.2f));
    g.fillRect(getWidth() - 1, 0, 1, getHeight());
    if (owner.shouldDrawBottomLine(section, row, column))
        g.fillRect(0, getHeight() - 1, getWidth(), 1);
}

void DataTableComponent::drawArrows(juce::Graphics &g, int x)
{
    // The arrows are centred on half the height. For a 20-pixel cell, h is 10: the up triangle has
    // its base at 9 and its apex at 6, the down triangle its base at 11 and its apex at 14, both 6
    // pixels wide from x.
    const int h = getHeight() / 2;
    const auto fx = static_cast<float>(x), fh = static_cast<float>(h);
    juce::Path p;
    p.addTriangle(fx, fh - 1.f, fx + 6.f, fh - 1.f, fx + 3.f, fh - 4.f);
    p.addTriangle(fx, fh + 1.f, fx + 6.f, fh + 1.f, fx + 3.f, fh + 4.f);
    g.setColour(juce::Colour(100, 100, 100).withAlpha(isEnabled() ? 1.f : 0.5f));
    g.fillPath(p);
}

void DataTableComponent::calculateScreenRect(juce::Rectangle<int> &bounds, int currentIndex, int xOffset)
{
    if (currentIndex == -1)
        return;
    int width = 0, height = 0;
    // Item height comes from the default look-and-feel's ideal size for a sample item. With height
    // 20 and index 2, the area moves up by 42 pixels, so item 2 lands over the cell; a height of 1
    // attaches the menu to a line.
    juce::LookAndFeel::getDefaultLookAndFeel().getIdealPopupMenuItemSize("Foo", false, -1, width, height);
    bounds.setX(bounds.getX() + xOffset);
    bounds.setY(bounds.getY() - (currentIndex * height + 2));
    bounds.setHeight(1);
}

void DataTableComponent::labelWentAway()
{
    // Unsigned subtraction in labelJustWentAway stays correct when the millisecond counter wraps.
    labelGone = juce::Time::getApproximateMillisecondCounter();
    labelGoneSet = true;
}

bool DataTableComponent::labelJustWentAway() const
{
    // The flag guards against the initial zero. A label closed at 1000 ms and a click at 1030 ms
    // gives 30 < 50, so the click is swallowed.
    return labelGoneSet && juce::Time::getApproximateMillisecondCounter() - labelGone < kLabelGoneMs;
}

int DataTableComponent::showMenu(juce::PopupMenu &menu, juce::Rectangle<int> area)
{
    // The style is destroyed on return, after setLookAndFeel(nullptr) has detached it, so the menu
    // is never left pointing at a freed style.
    std::unique_ptr<JPopupMenuLookAndFeel> style(jpopupmenu_setstandardstyle_forjucemenu(&menu, 1, nullptr, 0.));
    // The owner may go while the menu runs its loop (the window closes): only a live owner's flag
    // is cleared afterwards.
    juce::Component::SafePointer<DataViewComponent> keep(&owner);
    // Editors check this flag in mouseDown to refuse clicks while a menu is up.
    owner.setMenuShowing(true);
    const int result = s_shower(menu, area);
    if (keep)
        keep->setMenuShowing(false);
    menu.setLookAndFeel(nullptr);
    return result;
}

void DataTableComponent::writeChosen(const std::function<void()> &write)
{
    juce::Component::SafePointer<juce::Component> alive(this);
    owner.notifyBeginChange(section, row, column);
    // The write, or the client's response to the begin or end notice, can delete this editor, so
    // each later step first checks that it still exists.
    write();
    if (!alive)
        return;
    owner.notifyEndChange(section, row, column);
    if (!alive)
        return;
    setState();
    repaint();
}
