// An item row of the project view: asks the model for its name, kind and flags and paints them,
// answers its tooltip, menu, clicks, selection and the delete keys, and takes drops. Main thread.
#ifndef NOX_JPATCHERLIB_COMPONENTS_PROJECTITEM_H
#define NOX_JPATCHERLIB_COMPONENTS_PROJECTITEM_H

#include <juce_gui_basics/juce_gui_basics.h>

class ProjectViewComponent;

class ProjectItem : public juce::TreeViewItem {
public:
    // The item flags of the data-source protocol.
    enum Flags { TopLevel = 1, Explicit = 2, Local = 4, Missing = 8, Changed = 16, Marked = 32 };
    // The x at which an item's text starts.
    static constexpr int kTextX = 32;

    ProjectItem(ProjectViewComponent *owner, void *category, long index);

    // The font of an item's text: "Arial" 13, bold when top-level, italic when not local.
    static juce::Font fontFor(long flags);

    void *getCategory() const { return category; }
    long getIndex() const { return index; }
    // A delete key on the selected item: it deselects itself and asks the model to delete it.
    void deleteKeyPressed();

    bool mightContainSubItems() override { return false; }
    int getItemHeight() const override;
    juce::String getUniqueName() const override;
    void paintItem(juce::Graphics &, int width, int height) override;
    void itemClicked(const juce::MouseEvent &) override;
    void itemDoubleClicked(const juce::MouseEvent &) override;
    void itemSelectionChanged(bool isNowSelected) override;
    juce::String getTooltip() override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInFileDrag(const juce::StringArray &files) override;
    void filesDropped(const juce::StringArray &files, int insertIndex) override;
    bool isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails &) override;
    void itemDropped(const juce::DragAndDropTarget::SourceDetails &, int insertIndex) override;

private:
    ProjectViewComponent *owner;
    void *category;
    long index;
};

#endif
