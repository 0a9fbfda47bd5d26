// A category header row of the project view (and, marked as root, the tree's hidden root):
// its painting with the look-and-feel's section header, its open/close triangle, its menu,
// clicks, selection and the files and boxes dropped between its items. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_PROJECTCATEGORYHEADERITEM_H
#define NOX_JPATCHERLIB_COMPONENTS_PROJECTCATEGORYHEADERITEM_H

#include <juce_gui_basics/juce_gui_basics.h>

class ProjectViewComponent;

class ProjectCategoryHeaderItem : public juce::TreeViewItem {
public:
    ProjectCategoryHeaderItem(ProjectViewComponent *owner, void *category, bool isRoot);

    void *getCategory() const { return category; }
    bool isRoot() const { return root; }
    // The header showing `category` among the root's rows, or null.
    ProjectCategoryHeaderItem *findHeader(void *category);

    bool mightContainSubItems() override { return true; }
    int getItemHeight() const override;
    juce::String getUniqueName() const override;
    void paintItem(juce::Graphics &, int width, int height) override;
    // Paints the header background and the triangle in `area` (nothing for an empty area: the
    // tree's own call, as the tree has no indent; the header paints its button itself).
    void paintOpenCloseButton(juce::Graphics &, const juce::Rectangle<float> &area, juce::Colour background,
                              bool isMouseOver) override;
    void itemClicked(const juce::MouseEvent &) override;
    void itemSelectionChanged(bool isNowSelected) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag(const juce::StringArray &files) override;
    void filesDropped(const juce::StringArray &files, int insertIndex) override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails &) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails &, int insertIndex) override;

private:
    // The category and index a drop at `insertIndex` among the rows names: none and -1 on the
    // root; on a header, the item after which it goes (-1: before the first).
    void *dropCategory() const { return root ? nullptr : category; }
    long dropIndex(int insertIndex) const { return root ? -1 : insertIndex - 1; }
    bool bottomLine() const { return isOpen() && getNumSubItems() > 0; }

    ProjectViewComponent *owner;
    void *category;
    long index = 0;
    bool root;
};

#endif
