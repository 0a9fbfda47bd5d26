// The project view's component: a tree view of category headers and items drawn with the
// application's look-and-feel, a big grey "+" while there is nothing to show, the delete keys,
// and the questions every row asks the model by message name. It is the container of the drags
// its rows start (the windows it sits in are none), so a row dragged out reaches any drop target
// on the desktop. One per patcher view of a `projectview` box; the view owns it. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_PROJECTVIEWCOMPONENT_H
#define NOX_JPATCHERLIB_COMPONENTS_PROJECTVIEWCOMPONENT_H

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <type_traits>

#include "core/kernel/kernel_types.h"
#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/projectview.h"

class ProjectCategoryHeaderItem;

class ProjectViewComponent : public juce::Component, public juce::DragAndDropContainer, private juce::KeyListener {
public:
    // The width of a header's open/close button, which sits left of the header's own row.
    static constexpr int kOpenCloseButtonSize = 25;
    // The height of a header row.
    static constexpr int kHeaderHeight = 22;

    ProjectViewComponent(t_projectview *owner, t_object *patcherview, t_object *model);
    ~ProjectViewComponent() override;

    // Rebuilds every row from the model, keeping the selected item selected through the model's
    // "regenerate_cacheselection" / "regenerate_restoreselection".
    void regenerateTree();
    // Selects the index-th item of the header showing `category` (others deselected); nothing for
    // a null category, an index < 0 or a row that is not there.
    void restoreSelection(void *category, long index);
    // The selected item's category and index; false (outputs untouched) when no item is selected.
    bool getSelection(void **category, long *index) const;
    void deselect();
    // The row height changed: lays the rows out again.
    void relayout();
    void showTree();
    void hideTree();
    // The box goes before the component: nothing reaches it or its model afterwards.
    void detach();

    t_projectview *getOwner() const { return owner; }
    t_object *getModel() const { return model; }
    t_object *getPatcherView() const { return patcherview; }
    juce::TreeView *getTreeView() const { return tree.get(); }
    ProjectCategoryHeaderItem *getRoot() const { return root.get(); }

    // Sends the model a message with plain arguments (integers as pointer-sized words); null
    // without a model.
    template <typename... A> void *ask(const char *message, A... args) const
    {
        return model ? object_method(model, gensym(message), word(args)...) : nullptr;
    }

    // The icon of a file kind as a toolkit image (invalid when the kind has none).
    juce::Image iconForKind(t_symbol *kind);
    // What a row dragged out carries: the model's "getdragdescription" sets the box's drag role
    // and name, and the box is the drag's source. Empty when the model refuses.
    juce::var dragDescription(void *category, long index);
    // Shows a menu of the model's entries at a point of the component (a click's place) and
    // answers the chosen entry's index, or -1.
    long showMenu(long count, t_symbol **entries, juce::Point<int> where);

    // What every row does with drops, by category and index (none and -1 on the root).
    bool canDropFiles(void *category, long index, const juce::StringArray &files);
    // Asks the model to take the files; rebuilds the rows when it answers nonzero (the calling
    // row may be gone afterwards).
    void dropFiles(void *category, long index, const juce::StringArray &files);
    bool acceptsDrag(void *category, long index, const juce::var &description);
    // A box dragged in: "dragdrop"; an item drop keeps the selection through the model's cache
    // and restore; a nonzero answer rebuilds the rows.
    void dropDrag(void *category, long index, const juce::var &description, bool onItem);

    void paint(juce::Graphics &) override;
    void resized() override;

private:
    // Asks the model to remember the selected item and deselects it; false when none is selected.
    bool cacheSelection();
    bool keyPressed(const juce::KeyPress &, juce::Component *) override;

    template <typename T> static void *word(T v)
    {
        if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
            return const_cast<void *>(static_cast<const void *>(v));
        else
            return reinterpret_cast<void *>(static_cast<t_ptr_int>(v));
    }

    t_projectview *owner;
    t_object *patcherview;
    t_object *model;
    std::unique_ptr<ProjectCategoryHeaderItem> root;
    std::unique_ptr<juce::TreeView> tree;
    std::map<t_symbol *, juce::Image> icons;
};

#endif
