// Popup menus as the platform's context menus (see NoxNativePopup.h).
#include "appshell/NoxNativePopup.h"

#include "core/shell/jmenu.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"

namespace
{

bool s_inside = false; // the inside-native-popup flag

juce::String cut_at_end_marker(const juce::String &text)
{
    int at = text.indexOfIgnoreCase("<end>");
    return at < 0 ? text : text.substring(0, at);
}

std::unique_ptr<NoxNativeMenu> convert(const juce::PopupMenu &menu, const juce::String &title)
{
    auto out = std::make_unique<NoxNativeMenu>();
    out->title = title;
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();) {
        const juce::PopupMenu::Item &item = it.getItem();
        NoxNativeMenu::Item converted;
        converted.text = cut_at_end_marker(item.text);
        if (item.isSeparator) {
            converted.separator = true;
        } else if (item.isSectionHeader) {
            converted.header = true;
            converted.enabled = false;
        } else if (item.subMenu) {
            converted.tag = item.itemID;
            converted.enabled = item.isEnabled;
            converted.submenu = convert(*item.subMenu, item.text);
        } else {
            converted.tag = item.itemID;
            converted.enabled = item.isEnabled;
            converted.ticked = item.isTicked;
        }
        out->items.push_back(std::move(converted));
    }
    return out;
}

// What a shown item stands for: its position within its own menu and its tag.
struct Chosen {
    long index;
    int tag;
};

// The toolkit menu that shows a converted one: every item gets a result id of its own, so that the
// choice names one item even where tags repeat.
juce::PopupMenu build(const NoxNativeMenu &menu, std::vector<Chosen> &table)
{
    juce::PopupMenu out;
    long index = 0;
    for (const NoxNativeMenu::Item &item : menu.items) {
        if (item.separator) {
            out.addSeparator();
        } else if (item.submenu) {
            out.addSubMenu(item.text, build(*item.submenu, table), item.enabled);
        } else {
            table.push_back({index, item.tag});
            juce::PopupMenu::Item shown(item.text);
            shown.itemID = static_cast<int>(table.size());
            shown.isEnabled = item.enabled && !item.header;
            shown.isTicked = item.ticked;
            out.addItem(std::move(shown));
        }
        index++;
    }
    return out;
}

// Shows the command clue of the item under the highlight, from the item's painting (the toolkit's
// menus have no highlight callback, but repaint an item whenever its highlight changes).
class ClueLookAndFeel : public NoxLookAndFeel {
public:
    explicit ClueLookAndFeel(const std::vector<Chosen> &t) : table(t) {}
    void drawPopupMenuItemWithOptions(juce::Graphics &g, const juce::Rectangle<int> &area, bool isHighlighted,
                                      const juce::PopupMenu::Item &item,
                                      const juce::PopupMenu::Options &options) override
    {
        NoxLookAndFeel::drawPopupMenuItemWithOptions(g, area, isHighlighted, item, options);
        if (!isHighlighted || item.itemID == last || item.itemID < 1 || item.itemID > static_cast<int>(table.size()))
            return;
        last = item.itemID;
        jmenu_showcmdclue(table[static_cast<size_t>(item.itemID - 1)].tag);
    }

private:
    const std::vector<Chosen> &table;
    int last = 0;
};

} // namespace

std::unique_ptr<NoxNativeMenu> cocoa_utils_convert_juce_to_nsmenu(const juce::PopupMenu &menu)
{
    return convert(menu, {});
}

bool cocoa_utils_popup(NoxNativeMenu *menu, juce::Component *view, long, long, long *index, long *id, long)
{
    long chosenIndex = 0, chosenId = 0;
    bool chosen = false;
    if (menu) {
        std::vector<Chosen> table;
        juce::PopupMenu shown = build(*menu, table);
        ClueLookAndFeel lookAndFeel(table);
        shown.setLookAndFeel(&lookAndFeel);
        auto options = juce::PopupMenu::Options().withMousePosition();
        if (view) options = options.withTargetComponent(view).withMousePosition();
        s_inside = true;
        int result = shown.showMenu(options);
        // Cleared however the menu closed: a popup dismissed without a choice must not leave it set.
        s_inside = false;
        if (result >= 1 && result <= static_cast<int>(table.size())) {
            chosen = true;
            chosenIndex = table[static_cast<size_t>(result - 1)].index;
            chosenId = table[static_cast<size_t>(result - 1)].tag;
        }
    }
    if (index) *index = chosenIndex;
    if (id) *id = chosenId;
    return chosen;
}

long noxpopup_insidenativepopup(void)
{
    return s_inside ? 1 : 0;
}
