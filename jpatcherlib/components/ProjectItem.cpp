// An item row of the project view: its painting from the model's name, kind and flags, its
// tooltip, menu, clicks, selection, the delete keys and drops onto it.
#include "jpatcherlib/components/ProjectItem.h"

#include <cmath>

#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/ProjectViewComponent.h"
#include "jpatcherlib/graphics/jfont_internal.h"

namespace {

// The toolkit's modifier bits of a popup-menu click: control and the right button.
constexpr int kPopupMenuModifiers = 0x22;

} // namespace

// `index` is the item's position within its category as the model counts it. Rows are rebuilt, not
// renumbered, when the model's lists change.
ProjectItem::ProjectItem(ProjectViewComponent *o, void *c, long i) : owner(o), category(c), index(i) {}

juce::Font ProjectItem::fontFor(long flags)
{
    // For example, flags TopLevel|Explicit (3) give a bold italic font, since Local is unset;
    // adding Local (7) makes it upright.
    return jfont_make_juce_font("Arial", (flags & TopLevel) != 0, (flags & Local) == 0, 13.);
}

// The shared row height is rounded to the nearest whole pixel.
int ProjectItem::getItemHeight() const { return static_cast<int>(std::lround(projectview_rowheight())); }

juce::String ProjectItem::getUniqueName() const { return juce::String(index); }

void ProjectItem::paintItem(juce::Graphics &g, int width, int height)
{
    t_symbol *name = nullptr;
    t_symbol *kind = nullptr;
    long flags = 0;
    // The model fills the name, kind and flags. Without a name nothing is painted, not even the
    // background.
    owner->ask("getitemincategory", category, index, &name, &kind, &flags);
    if (!name)
        return;
    if (!kind)
        kind = gensym("file");
    const bool selected = isSelected();
    // Unselected rows alternate by index: odd indices white, even ones a pale grey-blue.
    g.setColour(selected ? juce::Colour(70, 136, 197) : (index % 2) ? juce::Colours::white : juce::Colour(243, 246, 249));
    g.fillRect(0, 0, width, height);
    if (flags & Marked) {
        g.setColour(juce::Colours::darkred);
        g.drawRect(0, 0, width, height, 2);
    }
    juce::Colour text = selected ? juce::Colours::white : juce::Colours::black;
    // Changed outranks Missing, and Missing outranks the plain colour; a changed row is yellow
    // when selected, green otherwise.
    if (flags & Missing)
        text = juce::Colours::red;
    if (flags & Changed)
        text = selected ? juce::Colours::yellow : juce::Colours::green;
    juce::String label = jfont_string_from_utf8(name->name);
    // An item the project holds only because something uses it is shown faded.
    const float opacity = (flags & Explicit) ? 1.f : 0.7f;
    if (!(flags & Explicit))
        label += " (implicit)";
    // The icon goes at a fixed (12, 4) and the text starts at kTextX. A kind without a valid icon
    // leaves that column blank.
    const juce::Image icon = owner->iconForKind(kind);
    if (icon.isValid()) {
        g.setOpacity(opacity);
        g.drawImageAt(icon, 12, 4);
    }
    // The same opacity fades both the icon and the text of an implicit item.
    g.setColour(text.withMultipliedAlpha(opacity));
    g.setFont(fontFor(flags));
    g.drawText(label, kTextX, 0, width - kTextX, height, juce::Justification(33), true);
}

void ProjectItem::itemClicked(const juce::MouseEvent &e)
{
    if (!owner)
        return;
    // A popup-menu click shows the model's item menu and returns without reporting a plain click.
    if (e.mods.getRawFlags() & kPopupMenuModifiers) {
        long count = 0;
        t_symbol **entries = nullptr;
        owner->ask("getcontextualmenu", category, index, &count, &entries);
        const long chosen = owner->showMenu(count, entries, getItemPosition(true).getPosition() + e.getPosition());
        if (entries)
            sysmem_freeptr(entries);
        if (chosen != -1)
            owner->ask("contextualmenuresult", category, index, chosen); // may rebuild the rows: last
        return;
    }
    // A plain click is reported for every non-menu click, including the first click of a double
    // click.
    owner->ask("categoryitemclicked", category, index);
}

void ProjectItem::itemDoubleClicked(const juce::MouseEvent &)
{
    if (owner)
        owner->ask("categoryitemdoubleclicked", category, index);
}

void ProjectItem::itemSelectionChanged(bool isNowSelected)
{
    if (!owner)
        return;
    // On deselection the model is told a null category with index 0, which clears its selection.
    if (isNowSelected)
        owner->ask("categoryitemselected", category, index);
    else
        owner->ask("categoryitemselected", nullptr, 0L);
}

void ProjectItem::deleteKeyPressed()
{
    // Owner, category and index are copied to locals first, so the final call reads nothing from
    // this object after deselection.
    ProjectViewComponent *o = owner;
    void *c = category;
    const long i = index;
    // Deselecting first makes the model hear of a null selection before the delete request.
    setSelected(false, false);
    o->ask("deleteitem", c, i);
}

juce::String ProjectItem::getTooltip()
{
    char *text = nullptr;
    if (owner)
        owner->ask("getitempathname", category, index, &text);
    // With no owner, or a model that gives no path, the tooltip is empty.
    return text ? jfont_string_from_utf8(text) : juce::String();
}

juce::var ProjectItem::getDragSourceDescription() { return owner ? owner->dragDescription(category, index) : juce::var(); }

bool ProjectItem::isInterestedInFileDrag(const juce::StringArray &files)
{
    return owner && owner->canDropFiles(category, index, files);
}

// The insert index is ignored: the files go onto this item, and the model is asked again before
// they are handed over.
void ProjectItem::filesDropped(const juce::StringArray &files, int)
{
    if (owner && owner->canDropFiles(category, index, files))
        owner->dropFiles(category, index, files); // may free this row: last
}

bool ProjectItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails &details)
{
    return owner && owner->acceptsDrag(category, index, details.description);
}

void ProjectItem::itemDropped(const juce::DragAndDropTarget::SourceDetails &details, int)
{
    // onItem is true, so the view remembers the selected item before the model changes its lists.
    if (owner)
        owner->dropDrag(category, index, details.description, true);
}
