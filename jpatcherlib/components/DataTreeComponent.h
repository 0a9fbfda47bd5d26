// The toolkit side of the data tree: the view (a tree view) and one row (a tree-view item).
#ifndef NOX_JPATCHERLIB_COMPONENTS_DATATREECOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_DATATREECOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/components/jdatatree.h"

class DataTreeComponent : public juce::TreeView {
public:
    explicit DataTreeComponent(t_jdatatree *t);
    // Deletes the item shown as root, and with it every item below.
    ~DataTreeComponent() override;

    // The kernel item of the first item, depth first, whose data is the given pointer; or null.
    t_jdatatreeitem *getitemownerforassoc(void *data);
    void patchervis(t_object *view) { patcherview = view; }
    void patcherinvis(t_object *) {}

    t_jdatatree *tree;
    t_object *patcherview = nullptr;
    t_jdatatree_callbacks cb;
};

class DataTreeItemComponent : public juce::TreeViewItem {
public:
    DataTreeItemComponent(t_jdatatreeitem *item, t_symbol *name, void *data);
    // Frees the kernel item ("free_cb").
    ~DataTreeItemComponent() override;

    bool mightContainSubItems() override;
    void itemOpennessChanged(bool isNowOpen) override;
    void paintItem(juce::Graphics &g, int width, int height) override;
    void itemClicked(const juce::MouseEvent &e) override;
    void itemDoubleClicked(const juce::MouseEvent &e) override;
    void itemSelectionChanged(bool isNowSelected) override;

    // The view showing this item, or null.
    DataTreeComponent *view() const;

    t_jdatatreeitem *kernelitem;
    t_symbol *name;
    void *data;
};

#endif
