// The project view's component: the tree view and its settings, rebuilding the rows from the
// model, the selection kept across rebuilds, the "+" of an empty view, the delete keys, the
// rows' menus and what rows do with drops.
#include "jpatcherlib/components/ProjectViewComponent.h"

#include <vector>

#include "core/files/filekind.h"
#include "core/kernel/atom.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jmenu.h"
#include "jpatcherlib/components/DataViewDrag.h"
#include "jpatcherlib/components/ProjectCategoryHeaderItem.h"
#include "jpatcherlib/components/ProjectItem.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jdrag.h"

namespace {

// The toolkit's colour id of the tree's drag-and-drop indicator.
constexpr int kDragIndicatorColourId = 0x1000502;

// The delete keys: the two codes the model's platform gives them and this toolkit's own two.
bool isDeleteKey(const juce::KeyPress &key)
{
    // Both the model platform's raw codes and the toolkit's own constants are accepted, so the
    // check works whichever source filled the key code.
    const int code = key.getKeyCode();
    return code == 63272 || code == 127 || code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey;
}

// File names as symbol atoms (the caller frees the block).
t_atom *names_as_atoms(const juce::StringArray &files)
{
    // One block holds one atom per file name. A failed allocation returns null, which every caller
    // treats as "no drop".
    auto *atoms = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * (size_t)files.size())));
    if (!atoms)
        return nullptr;
    for (int i = 0; i < files.size(); i++)
        atom_setsym(atoms + i, gensym(files[i].toRawUTF8()));
    return atoms;
}

// The live drag a description names, or null.
t_object *drag_of(const juce::var &description)
{
    // Only string descriptions can name a drag. Anything else, such as the void var of a root row,
    // yields null.
    if (!description.isString())
        return nullptr;
    return jdrag_fromstring(description.toString().toRawUTF8());
}

} // namespace

ProjectViewComponent::ProjectViewComponent(t_projectview *o, t_object *view, t_object *m)
    : owner(o), patcherview(view), model(m)
{
    // The root exists before showTree hands it to the tree, and it is opened before the first
    // rebuild so the category headers show.
    root = std::make_unique<ProjectCategoryHeaderItem>(this, nullptr, true);
    root->setLinesDrawnForSubItems(false);
    showTree();
    root->setOpen(true);
    regenerateTree();
}

ProjectViewComponent::~ProjectViewComponent()
{
    // The tree drops this key listener and its root pointer before either object is destroyed. The
    // tree is then destroyed before the root it referred to.
    if (tree) {
        tree->removeKeyListener(this);
        tree->setRootItem(nullptr);
    }
    tree.reset();
    root.reset();
}

void ProjectViewComponent::showTree()
{
    // Later calls only make the existing tree visible again; the setup below runs once.
    if (tree) {
        tree->setVisible(true);
        return;
    }
    tree = std::make_unique<juce::TreeView>(juce::String());
    addAndMakeVisible(tree.get());
    // Indent 0 is why the tree's own open/close-button call gets an empty area, and each header
    // paints its button itself.
    tree->setIndentSize(0);
    tree->setDefaultOpenness(true);
    tree->setRootItem(root.get());
    tree->setRootItemVisible(false);
    tree->setMultiSelectEnabled(false);
    tree->setColour(kDragIndicatorColourId, juce::Colours::steelblue);
    tree->addKeyListener(this);
    // Lays the new tree out at once so it fills the component.
    resized();
}

void ProjectViewComponent::hideTree()
{
    if (tree)
        tree->setVisible(false);
}

void ProjectViewComponent::resized()
{
    if (tree)
        tree->setBounds(getLocalBounds());
}

void ProjectViewComponent::detach()
{
    // With these cleared, showMenu, dragDescription and the file and drag drops return early.
    owner = nullptr;
    model = nullptr;
    patcherview = nullptr;
}

void ProjectViewComponent::regenerateTree()
{
    if (!root)
        return;
    void *selectedCategory = nullptr;
    long selectedIndex = 0;
    // The model is told which item was selected before the rows are discarded, and is asked to
    // restore it once the new rows exist.
    const bool selected = getSelection(&selectedCategory, &selectedIndex);
    if (selected)
        ask("regenerate_cacheselection", selectedCategory, selectedIndex);
    root->clearSubItems();
    // The model answers counts as integers carried in the returned pointer.
    const long n = static_cast<long>(reinterpret_cast<t_ptr_int>(ask("getnumcategories")));
    for (long i = 0; i < n; i++) {
        void *category = ask("getcategoryreference", i);
        const long count = static_cast<long>(reinterpret_cast<t_ptr_int>(ask("getnumitemsforcategory", category)));
        // A category with no items gets no header at all.
        if (count <= 0)
            continue;
        // The root owns the headers and each header owns its items; clearSubItems deletes them on
        // the next rebuild.
        auto *header = new ProjectCategoryHeaderItem(this, category, false);
        header->setLinesDrawnForSubItems(false);
        root->addSubItem(header);
        for (long k = 0; k < count; k++)
            header->addSubItem(new ProjectItem(this, category, k));
    }
    if (selected)
        ask("regenerate_restoreselection");
    root->treeHasChanged();
    repaint();
}

void ProjectViewComponent::restoreSelection(void *category, long index)
{
    // A null category or a negative index is ignored, and so is an index past the header's rows:
    // index 3 in a category of three rows does nothing.
    if (!root || !category || index < 0)
        return;
    ProjectCategoryHeaderItem *header = root->findHeader(category);
    if (!header || index >= header->getNumSubItems())
        return;
    // Selecting with deselectOtherItemsFirst set leaves this row as the only selection.
    header->getSubItem(static_cast<int>(index))->setSelected(true, true);
}

bool ProjectViewComponent::getSelection(void **category, long *index) const
{
    if (!tree)
        return false;
    // Only item rows count; a selected header gives false.
    auto *item = dynamic_cast<ProjectItem *>(tree->getSelectedItem(0));
    if (!item)
        return false;
    if (category)
        *category = item->getCategory();
    if (index)
        *index = item->getIndex();
    return true;
}

void ProjectViewComponent::deselect()
{
    if (tree)
        tree->clearSelectedItems();
}

void ProjectViewComponent::relayout()
{
    if (root)
        root->treeHasChanged();
    repaint();
}

void ProjectViewComponent::paint(juce::Graphics &g)
{
    // The "+" is drawn only while there is no header row.
    if (root && root->getNumSubItems() > 0)
        return;
    // Nothing to show: a big grey "+" says that files can be added.
    const juce::Rectangle<int> clip = g.getClipBounds();
    g.setColour(juce::Colour(130, 130, 130));
    g.setFont(jfont_make_juce_font("Arial", true, false, 96.));
    // The text box starts at x 4 and takes the clip's top, width and height.
    g.drawText("+", juce::Rectangle<int>(4, clip.getY(), clip.getWidth(), clip.getHeight()),
               juce::Justification(36), false);
}

bool ProjectViewComponent::keyPressed(const juce::KeyPress &key, juce::Component *)
{
    if (!isDeleteKey(key) || !tree)
        return false;
    if (auto *item = dynamic_cast<ProjectItem *>(tree->getSelectedItem(0)))
        item->deleteKeyPressed();
    return false; // others may still act on the key
}

juce::Image ProjectViewComponent::iconForKind(t_symbol *kind)
{
    if (!kind)
        return {};
    // Results are cached per kind, including invalid images, so a kind without an icon is not
    // looked up again.
    auto found = icons.find(kind);
    if (found != icons.end())
        return found->second;
    juce::Image image;
    if (auto *surface = static_cast<t_jsurface *>(filekind_nametoicon(kind))) {
        if (juce::Image *i = jgraphics_image_from_surface(surface))
            image = *i;
        // An icon loaded for a kind that is not known belongs to the caller.
        t_filekind *known = nullptr;
        if (filekind_namelookup(kind, &known) != NOX_ERR_NONE)
            jgraphics_surface_destroy(surface);
    }
    icons[kind] = image;
    return image;
}

juce::var ProjectViewComponent::dragDescription(void *category, long index)
{
    if (!owner)
        return {};
    t_symbol *name = nullptr;
    t_symbol *role = nullptr;
    // The model's answer is used only as a truth value. The name and role are stored on the owner
    // before dataview_drag_description is given its box object.
    if (!ask("getdragdescription", category, index, &name, &role))
        return {};
    owner->dragrole = role ? role : gensym("");
    owner->name = name ? name : gensym("");
    const juce::String text = dataview_drag_description(&owner->box.b_ob);
    if (text.isEmpty())
        return {};
    return text;
}

long ProjectViewComponent::showMenu(long count, t_symbol **entries, juce::Point<int> where)
{
    if (!owner || !patcherview || count <= 0 || !entries)
        return -1;
    // The click's place in the canvas: the box's place in this view plus the place within it.
    t_rect r = {0., 0., 0., 0.};
    jbox_get_rect_for_view(&owner->box.b_ob, patcherview, &r);
    double sx = 0., sy = 0.;
    // For example, a box at (100, 50) and a click at (10, 5) in the view give canvas point (110,
    // 55) before the conversion to screen coordinates.
    patcherview_canvas_to_screen(patcherview, r.x + where.x, r.y + where.y, &sx, &sy);
    // Callers treat -1 as "no choice".
    return jmenu_proxy_popup(count, entries, patcherview, static_cast<long>(sx), static_cast<long>(sy));
}

bool ProjectViewComponent::canDropFiles(void *category, long index, const juce::StringArray &files)
{
    if (!model || files.isEmpty())
        return false;
    t_atom *atoms = names_as_atoms(files);
    if (!atoms)
        return false;
    // Any non-null answer means yes, and the atoms are freed in either case.
    const bool yes = ask("candropfiles", category, index, static_cast<long>(files.size()), atoms) != nullptr;
    sysmem_freeptr(atoms);
    return yes;
}

void ProjectViewComponent::dropFiles(void *category, long index, const juce::StringArray &files)
{
    if (!model || files.isEmpty())
        return;
    t_atom *atoms = names_as_atoms(files);
    if (!atoms)
        return;
    // The model changes its lists before the rows are rebuilt: the selected item is remembered
    // first, or the rebuild would remember whatever row then sits at its old place.
    const bool keep = cacheSelection();
    // A non-null answer means the model changed its lists, so the rows must be rebuilt.
    const bool rebuild = ask("dropfiles", category, index, static_cast<long>(files.size()), atoms) != nullptr;
    sysmem_freeptr(atoms);
    if (rebuild)
        regenerateTree();
    // The restore is asked even without a rebuild, because cacheSelection deselected the row.
    if (keep)
        ask("regenerate_restoreselection");
}

bool ProjectViewComponent::cacheSelection()
{
    void *selectedCategory = nullptr;
    long selectedIndex = 0;
    if (!getSelection(&selectedCategory, &selectedIndex))
        return false;
    // Caching also deselects, so the rebuild in regenerateTree then finds no selection and does
    // not cache the moved row over this one.
    ask("regenerate_cacheselection", selectedCategory, selectedIndex);
    deselect();
    return true;
}

bool ProjectViewComponent::acceptsDrag(void *category, long index, const juce::var &description)
{
    t_object *drag = drag_of(description);
    // A stale or non-string description yields no drag, so nothing is accepted.
    return drag && ask("acceptsdrag", category, index, drag) != nullptr;
}

void ProjectViewComponent::dropDrag(void *category, long index, const juce::var &description, bool onItem)
{
    t_object *drag = drag_of(description);
    if (!drag || !model)
        return;
    // Only drops onto an item row cache the selection first. For drops between rows,
    // regenerateTree caches whatever is selected when it rebuilds.
    const bool keep = onItem && cacheSelection();
    if (ask("dragdrop", category, index, drag))
        regenerateTree();
    if (keep)
        ask("regenerate_restoreselection");
}
