// The dictionary view's toolkit side: a component holding a tree view whose hidden root branch
// shows a dictionary, nested dictionaries and arrays holding objects as branches, plain values as
// leaves ("key: value").
#ifndef NOX_JPATCHERLIB_COMPONENTS_DICTIONARYVIEWCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_DICTIONARYVIEWCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "core/kernel/atom.h"
#include "core/kernel/object.h"

struct _dictionary;

class BranchItem : public juce::TreeViewItem {
public:
    explicit BranchItem(const juce::String &label);
    ~BranchItem() override = default;
    bool mightContainSubItems() override { return true; }
    int getItemWidth() const override { return -1; }
    int getItemHeight() const override { return 20; }
    void paintItem(juce::Graphics &g, int width, int height) override;
    void paintOpenCloseButton(juce::Graphics &g, const juce::Rectangle<float> &area, juce::Colour background,
                              bool isMouseOver) override;

    juce::String label;
};

class LeafItem : public juce::TreeViewItem {
public:
    // The leaf keeps its own copy of an atom array held in the value.
    LeafItem(const juce::String &label, const t_atom &value);
    ~LeafItem() override;
    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override { return label + label; }
    int getItemWidth() const override { return measured; }
    int getItemHeight() const override { return 20; }
    void paintItem(juce::Graphics &g, int width, int height) override;
    void itemClicked(const juce::MouseEvent &) override {}
    void itemDoubleClicked(const juce::MouseEvent &) override {}

    // The value as the leaf shows it (at most 511 bytes, cut on a character boundary).
    juce::String valueText() const;

    juce::String label;
    t_atom value;
    int measured = -1;
};

class DictionaryViewComponent : public juce::Component {
public:
    explicit DictionaryViewComponent(t_object *box);
    ~DictionaryViewComponent() override;
    void paint(juce::Graphics &) override {}
    void resized() override;

    // Empties the root and adds the dictionary's contents (null: stays empty), then scrolls to
    // the top left.
    void regenerateTree(struct _dictionary *d);

    std::unique_ptr<BranchItem> root;
    std::unique_ptr<juce::TreeView> tree;
    t_object *box;
};

// Adds the dictionary's entries to the branch, key by key in insertion order; the owner gets the
// warnings for values it cannot show.
void dictview_add_dictionary(juce::TreeViewItem *branch, struct _dictionary *d, t_object *owner);

#endif
