// A category header row of the project view: painted with the look-and-feel's section header
// right of its open/close button (the header background and a triangle), asking the model for
// its text and menu, telling it of clicks and selection, and handing it drops between items.
#include "jpatcherlib/components/ProjectCategoryHeaderItem.h"

#include "core/files/path.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/components/ProjectViewComponent.h"
#include "jpatcherlib/graphics/jfont_internal.h"

namespace {

// The toolkit's modifier bits of a popup-menu click: control and the right button.
constexpr int kPopupMenuModifiers = 0x22;

} // namespace

// The hidden root is built with a null category and isRoot true. `index` keeps its default of 0,
// so a header's drag description always names index 0 of its category.
ProjectCategoryHeaderItem::ProjectCategoryHeaderItem(ProjectViewComponent *o, void *c, bool isRoot)
    : owner(o), category(c), root(isRoot)
{
}

ProjectCategoryHeaderItem *ProjectCategoryHeaderItem::findHeader(void *c)
{
    // Scans only the direct children, skipping rows that are not headers. If a category appeared
    // twice, the first match would win.
    for (int i = 0; i < getNumSubItems(); i++)
        if (auto *h = dynamic_cast<ProjectCategoryHeaderItem *>(getSubItem(i)); h && h->category == c)
            return h;
    return nullptr;
}

int ProjectCategoryHeaderItem::getItemHeight() const { return ProjectViewComponent::kHeaderHeight; }

juce::String ProjectCategoryHeaderItem::getUniqueName() const
{
    // The category's address in hex keeps names apart per category: a category at 0x1a2b gives
    // "header1a2b".
    return "header" + juce::String::toHexString(reinterpret_cast<juce::pointer_sized_int>(category));
}

void ProjectCategoryHeaderItem::paintItem(juce::Graphics &g, int width, int height)
{
    NoxLookAndFeel *laf = NoxLookAndFeel::installed();
    // Nothing is painted while another look-and-feel is the default, and the hidden root never
    // paints.
    if (!laf || root)
        return;
    // The buffer starts empty, so a model that writes nothing gives an empty header name.
    char text[MAX_PATH_CHARS] = "";
    owner->ask("getcategoryheadername", category, text);
    const int button = ProjectViewComponent::kOpenCloseButtonSize;
    {
        // The section header is shifted right by the button width and clipped to the rest of the
        // row. Its own triangle flag is off because the left column is painted by
        // paintOpenCloseButton below.
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(button, 0);
        g.reduceClipRegion(0, 0, width - button, height);
        laf->paintSectionHeader(g, width - button, height, isSelected(), jfont_string_from_utf8(text), false, false,
                                jfont_make_juce_font("Arial", true, false, 13.), juce::String(), bottomLine());
    }
    // A second saved state limits painting to the button column. The white colour and the
    // mouse-over flag passed here are ignored by paintOpenCloseButton.
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(0, 0, button, height);
    paintOpenCloseButton(g, juce::Rectangle<float>(0.f, 0.f, (float)button, (float)height), juce::Colours::white,
                         false);
}

void ProjectCategoryHeaderItem::paintOpenCloseButton(juce::Graphics &g, const juce::Rectangle<float> &area,
                                                     juce::Colour, bool)
{
    NoxLookAndFeel *laf = NoxLookAndFeel::installed();
    // The tree's own call passes an empty area because the indent is 0, so this return keeps the
    // tree from painting a second button.
    if (!laf || area.getWidth() <= 0.f || root)
        return;
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(area.getPosition().toInt());
    const int w = (int)area.getWidth();
    const int h = (int)area.getHeight();
    g.reduceClipRegion(0, 0, w, h);
    laf->fillHeaderBackground(g, w, h, isSelected(), bottomLine());
    // m is the vertical centre. With height 24, m is 12: the open triangle spans y 8 to 16 with
    // its tip at (13.5, 16), pointing down, and the closed one spans y 7.5 to 16.5 with its tip at
    // (17, 12), pointing right.
    const float m = (float)h / 2.f;
    juce::Path triangle;
    if (isOpen())
        triangle.addTriangle(9.f, m - 4.f, 13.5f, m + 4.f, 18.f, m - 4.f);
    else
        triangle.addTriangle(10.f, m - 4.5f, 17.f, m, 10.f, m + 4.5f);
    g.setColour(isSelected() ? juce::Colours::white : juce::Colour(128, 128, 128));
    g.fillPath(triangle);
}

void ProjectCategoryHeaderItem::itemClicked(const juce::MouseEvent &e)
{
    if (root || !owner)
        return;
    // A popup-menu click opens the model's header menu at the click's place relative to the row's
    // top-left. It returns without toggling or reporting a plain click.
    if (e.mods.getRawFlags() & kPopupMenuModifiers) {
        long count = 0;
        t_symbol **entries = nullptr;
        // The model hands back `count` entries in a block that is freed here once the menu closes.
        // A result of -1 from showMenu means no choice and is not reported.
        owner->ask("getheadercontextualmenu", category, &count, &entries);
        const long chosen = owner->showMenu(count, entries, getItemPosition(true).getPosition() + e.getPosition());
        if (entries)
            sysmem_freeptr(entries);
        if (chosen != -1)
            owner->ask("headercontextualmenuresult", category, chosen);
        return;
    }
    // The tree has no indent: the header's own button takes clicks at its left.
    if (e.x < ProjectViewComponent::kOpenCloseButtonSize)
        setOpen(!isOpen());
    // The click is reported whether or not it toggled the header open or closed.
    owner->ask("headeritemclicked", category);
}

void ProjectCategoryHeaderItem::itemSelectionChanged(bool isNowSelected)
{
    // Only a newly selected header is reported; deselection of a header is not.
    if (isNowSelected && !root && owner)
        owner->ask("headeritemselected", category);
}

juce::var ProjectCategoryHeaderItem::getDragSourceDescription()
{
    // The root and a detached row give a void var, so they start no drag.
    return root || !owner ? juce::var() : owner->dragDescription(category, index);
}

bool ProjectCategoryHeaderItem::isInterestedInFileDrag(const juce::StringArray &files)
{
    // No insert position is known yet, so the check uses insert index 0, which on a header means
    // -1: before the first item.
    return owner && owner->canDropFiles(dropCategory(), dropIndex(0), files);
}

void ProjectCategoryHeaderItem::filesDropped(const juce::StringArray &files, int insertIndex)
{
    // For example, a drop with insertIndex 2 goes after item 1. The model is asked again before
    // the files are handed over.
    if (owner && owner->canDropFiles(dropCategory(), dropIndex(insertIndex), files))
        owner->dropFiles(dropCategory(), dropIndex(insertIndex), files); // may free this row: last
}

bool ProjectCategoryHeaderItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails &details)
{
    return owner && owner->acceptsDrag(dropCategory(), dropIndex(0), details.description);
}

void ProjectCategoryHeaderItem::itemDropped(const juce::DragAndDropTarget::SourceDetails &details, int insertIndex)
{
    // onItem is false because the drop falls between rows, so the view does not cache the
    // selection before the model changes.
    if (owner)
        owner->dropDrag(dropCategory(), dropIndex(insertIndex), details.description, false);
}
