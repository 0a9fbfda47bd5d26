// The icon palette's view: a tree of category headers, each over one row that draws the
// category's icons in a grid; one icon selected across all categories, reported through the box's
// "selectedname"; clicks, double-clicks, option-clicks, arrow keys and drags; the open or closed
// state of each category kept by name across rebuilds and views.
#include "core/files/translation.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/palette/iconpalette.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/ui/jdrag.h"

namespace {

// Category name to 1 (open) or 0 (closed); made on the first save, kept for the run, shared by
// every icon palette view.
t_hashtab *s_iconpalette_openness_hashtab = nullptr;
// The drag of the latest drag start; it lives until the next one (one drag at a time).
t_object *s_palettedrag = nullptr;

// Interns the string's UTF-8 bytes as a symbol; equal text always gives the same symbol, so the
// openness table can be keyed by category name.
t_symbol *sym(const juce::String &s) { return gensym(s.toRawUTF8()); }

// Gives the tree's root as a header, or null when there is no tree or its root is some other kind
// of item.
ContainerItem *rootOf(juce::TreeView *tree)
{
    return tree ? dynamic_cast<ContainerItem *>(tree->getRootItem()) : nullptr;
}

} // namespace

// Drops the shared openness table. The next save makes a new one, and until then a restore changes
// nothing, so headers keep the tree's default openness.
void iconpalette_release_internal(void)
{
    if (s_iconpalette_openness_hashtab)
        object_free(s_iconpalette_openness_hashtab);
    s_iconpalette_openness_hashtab = nullptr;
}

// ---- headers -----------------------------------------------------------------------------------

ContainerItem::ContainerItem(const juce::String &n, t_iconpalette *b, juce::TreeView *t) : name(n), box(b), tree(t)
{
    // Header rows draw only their own area, with no connecting lines to their grid rows.
    setDrawsInLeftMargin(false);
    setLinesDrawnForSubItems(false);
}

// The box is told the count changed because getItemCount counts only the icons of open categories,
// so any open or close changes it.
void ContainerItem::itemOpennessChanged(bool)
{
    if (box)
        object_notify(box, gensym("countchanged"), nullptr);
}

// Nothing is drawn until a NoxLookAndFeel is installed. The title is the category name passed
// through str_tr. The last argument is true only for an open header that has a grid beneath it.
void ContainerItem::paintItem(juce::Graphics &g, int width, int height)
{
    NoxLookAndFeel *lf = NoxLookAndFeel::installed();
    if (!lf)
        return;
    const juce::String title = juce::String::fromUTF8(str_tr(name.toRawUTF8()));
    lf->paintSectionHeader(g, width, height, isSelected(), title, false, isOpen(), juce::Font("Arial", 13.f, juce::Font::bold),
                           {}, isOpen() && getNumSubItems() > 0);
}

// Draws its own button instead of the tree's. The origin moves to the button area, so the triangle
// coordinates are relative to it.
void ContainerItem::paintOpenCloseButton(juce::Graphics &g, const juce::Rectangle<float> &area, juce::Colour, bool)
{
    juce::Graphics::ScopedSaveState s(g);
    g.setOrigin(juce::Point<int>(juce::roundToInt(area.getX()), juce::roundToInt(area.getY())));
    const int w = juce::roundToInt(area.getWidth()), h = juce::roundToInt(area.getHeight());
    g.reduceClipRegion(0, 0, w, h); // the background fills the clip: keep it off the title
    if (NoxLookAndFeel *lf = NoxLookAndFeel::installed())
        lf->fillHeaderBackground(g, w, h, isSelected(), true);
    // The vertical centre of the button. For h = 20, m = 10, so the open triangle is (9,6),
    // (13.5,14), (18,6), pointing down, and the closed one is (10,5.5), (17,10), (10,14.5),
    // pointing right.
    const float m = static_cast<float>(h) / 2.f;
    juce::Path p;
    if (isOpen())
        p.addTriangle(9.f, m - 4.f, 13.5f, m + 4.f, 18.f, m - 4.f);
    else
        p.addTriangle(10.f, m - 4.5f, 17.f, m, 10.f, m + 4.5f);
    g.setColour(isSelected() ? juce::Colours::white : juce::Colour(60, 60, 60));
    g.fillPath(p);
}

// Selecting a header clears the icon selection in every grid, because updateSelection is given no
// item to keep. The box's "selectedname" is not changed here.
void ContainerItem::itemSelectionChanged(bool isNowSelected)
{
    if (!isNowSelected)
        return;
    if (ContainerItem *root = rootOf(getOwnerView()))
        root->updateSelection(nullptr);
}

// Walks the items below this one. Headers are walked recursively, and every grid other than keep
// has its selection set to -1 and is repainted. This is what keeps at most one icon selected
// across all categories.
void ContainerItem::updateSelection(juce::TreeViewItem *keep)
{
    for (int i = 0; i < getNumSubItems(); i++) {
        juce::TreeViewItem *sub = getSubItem(i);
        if (auto *header = dynamic_cast<ContainerItem *>(sub))
            header->updateSelection(keep);
        else if (auto *grid = dynamic_cast<PaletteItem *>(sub); grid && grid != keep) {
            grid->selected = -1;
            grid->repaintItem();
        }
    }
}

// ---- icon grids --------------------------------------------------------------------------------

PaletteItem::PaletteItem(Category *c, t_iconpalette *b) : name(c ? c->name : juce::String()), category(c), box(b) {}

// Counts a missing category as zero icons.
static int iconCount(const Category *c) { return c ? static_cast<int>(c->icons.size()) : 0; }

// Lays the icons out row by row at the item's current width. For example, width 200, cell width 48
// and 10 icons give 4 columns and 3 rows, the last row partly filled. An item narrower than one
// cell gets one column with one row per icon. The cell width is clamped to at least 1 so the
// division is defined.
void PaletteItem::getIconGrid(int &columns, int &rows, int cellWidth) const
{
    columns = rows = 0;
    if (!getOwnerView() || !box) // not in a tree, or its box is gone: nothing to lay out
        return;
    const int n = iconCount(category);
    const int width = getItemPosition(false).getWidth();
    columns = width / juce::jmax(1, cellWidth);
    if (columns == 0) {
        columns = 1;
        rows = n;
    } else {
        rows = n / columns + (n % columns ? 1 : 0);
    }
}

// The row height follows the grid, so a resize or a change of cell size changes it. For example, 3
// rows of height 60 give 188. An item outside a tree gives 0 rows and so 8.
int PaletteItem::getItemHeight() const
{
    int columns = 0, rows = 0;
    getIconGrid(columns, rows, iconpalette_cellwidth(box));
    return rows * iconpalette_cellheight(box) + 8;
}

// Nothing is drawn for an empty area or a missing category. Icons are drawn in row-major order,
// and the selected icon's cell is only remembered here.
void PaletteItem::paintItem(juce::Graphics &g, int width, int height)
{
    if (width == 0 || height == 0 || !category)
        return;
    const int W = iconpalette_cellwidth(box), H = iconpalette_cellheight(box);
    int columns = 0, rows = 0;
    getIconGrid(columns, rows, W);
    g.fillAll(juce::Colour(232, 232, 232));
    const int n = iconCount(category);
    int sx = 0, sy = 0;
    // The bound on r * columns + c stops at the last icon inside a partly filled last row.
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns && r * columns + c < n; c++) {
            const int i = r * columns + c;
            if (i == selected) {
                sx = c * W;
                sy = r * H;
                continue;
            }
            category->icons[static_cast<size_t>(i)]->drawWithinBounds(g, c * W, r * H, W, H, false);
        }
    // The selected icon last: its highlight and its whole caption lie over its neighbours.
    if (selected >= 0 && selected < n)
        category->icons[static_cast<size_t>(selected)]->drawWithinBounds(g, sx, sy, W, H, true);
}

// Maps a point in item coordinates to a cell. With W = 48, H = 60 and 4 columns, the point
// (100,70) gives row 1, column 2 and index 6. Points left of or above the grid, past the last
// column, or past the last icon are misses. Because index < n is checked, no separate row check is
// needed.
bool PaletteItem::findIcon(juce::Point<int> p, int &index, int &row, int &column) const
{
    const int W = iconpalette_cellwidth(box), H = iconpalette_cellheight(box);
    int columns = 0, rows = 0;
    getIconGrid(columns, rows, W);
    if (p.x < 0 || p.y < 0)
        return false;
    row = p.y / H;
    column = p.x / W;
    index = columns * row + column;
    return column < columns && index < iconCount(category);
}

// The icon's own iconClicked, given the cell rectangle, decides whether a click in its cell
// counts. On a hit, selectionChanged runs only when the selection actually moves, and an
// option-click also reports the icon. A click inside a cell that misses the icon clears the
// selection. A click outside every cell clears it only if something was selected. The item
// repaints in every case.
void PaletteItem::clickAt(juce::Point<int> p, bool alt)
{
    int index = -1, row = 0, column = 0;
    const int W = iconpalette_cellwidth(box), H = iconpalette_cellheight(box);
    if (findIcon(p, index, row, column)) {
        if (category->icons[static_cast<size_t>(index)]->iconClicked(column * W, row * H, W, H, p.toFloat())) {
            if (index != selected) {
                selected = index;
                selectionChanged();
            }
            if (alt)
                notifyAltClick();
        } else {
            selected = -1;
            selectionChanged();
        }
    } else if (selected >= 0) {
        selected = -1;
        selectionChanged();
    }
    repaintItem();
}

void PaletteItem::itemClicked(const juce::MouseEvent &e) { clickAt(e.getPosition(), e.mods.isAltDown()); }

// A double-click acts only on the cell of the icon that is already selected; it sends the box the
// "action" notification with "makeone".
void PaletteItem::doubleClickAt(juce::Point<int> p)
{
    int index = -1, row = 0, column = 0;
    if (findIcon(p, index, row, column) && index == selected && selected >= 0 && box)
        object_notify(box, gensym("action"), gensym("makeone"));
}

void PaletteItem::itemDoubleClicked(const juce::MouseEvent &e) { doubleClickAt(e.getPosition()); }

// Out of a tree, nothing happens at all. Otherwise the other grids are cleared first, then the
// box's "selectedname" becomes the selected icon's action, or the empty symbol when nothing valid
// is selected.
void PaletteItem::selectionChanged()
{
    juce::TreeView *tree = getOwnerView();
    if (!tree)
        return;
    if (ContainerItem *root = rootOf(tree))
        root->updateSelection(this);
    if (!box)
        return;
    const int n = iconCount(category);
    t_symbol *s = selected >= 0 && selected < n ? sym(category->icons[static_cast<size_t>(selected)]->action) : gensym("");
    object_attr_setsym(box, gensym("selectedname"), s);
}

// Sends the selected icon's action to the box's "iconaltclicked" method, only while the selection
// names a real icon.
void PaletteItem::notifyAltClick()
{
    if (box && selected >= 0 && selected < iconCount(category))
        object_method(box, gensym("iconaltclicked"), sym(category->icons[static_cast<size_t>(selected)]->action));
}

// Direction codes are 1 up, 2 down, 3 left and 4 right. True means the key was used, and false
// lets the caller pass it on. With nothing selected, up picks the first cell of the last row and
// down picks icon 0. With 10 icons in 4 columns, up gives 8. Left or right leave the selection at
// -1 but still count as used.
bool PaletteItem::moveSelection(int direction)
{
    int columns = 0, rows = 0;
    getIconGrid(columns, rows, iconpalette_cellwidth(box));
    const int n = iconCount(category);
    const int s = selected;
    if (s < 0) {
        if (direction == 1)
            selected = (rows - 1) * columns;
        else if (direction == 2)
            selected = 0;
        // If the chosen cell lies past the last icon, the selection drops to the last icon; for n
        // = 0 that is -1.
        if (selected >= n)
            selected = n - 1; // an empty grid selects nothing
        selectionChanged();
        repaintItem();
        return true;
    }
    // No columns means the grid is not laid out, so the key is passed on.
    if (columns < 1)
        return false;
    switch (direction) {
    case 1:
        // On the top row, up is not used, so the tree can move to the row above.
        if (s < columns)
            return false;
        selected = s - columns;
        break;
    case 2:
        // On the last row, down is not used. Otherwise the move is clamped to the last icon: with
        // s = 5, 4 columns and 7 icons, it gives min(9,6) = 6.
        if (s / columns >= rows - 1)
            return false;
        selected = juce::jmin(s + columns, n - 1);
        break;
    case 4:
        // At the right edge, or with one column, the key is used without moving. When s is the
        // last icon, the clamp leaves it in place but still notifies.
        if (columns <= 1 || s % columns == columns - 1)
            return true;
        selected = juce::jmin(s + 1, n - 1);
        break;
    case 3:
        // At the left edge, or with fewer than 2 columns, the key is used without moving.
        if (columns < 2 || s % columns == 0)
            return true;
        selected = s - 1;
        break;
    default:
        return false;
    }
    selectionChanged();
    repaintItem();
    return true;
}

juce::var PaletteItem::getDragSourceDescription()
{
    // The tree view starts no drag of its own: the view starts it with the icon's picture.
    return {};
}

juce::Image PaletteItem::getDragImage(const juce::MouseEvent &, juce::Point<int> &offset)
{
    // No image is given when nothing valid is selected. Otherwise the image is the selected icon
    // drawn at cell size, held at a fixed offset from the pointer.
    if (selected < 0 || selected >= iconCount(category))
        return {};
    offset = {-10, -8};
    return category->icons[static_cast<size_t>(selected)]->getImage(iconpalette_cellwidth(box), iconpalette_cellheight(box));
}

// ---- the view ----------------------------------------------------------------------------------

ContainedComponent::ContainedComponent(t_iconpalette *b) : box(b)
{
    tree = std::make_unique<juce::TreeView>(juce::String());
    addAndMakeVisible(*tree);
    // The root is made after the tree and stays hidden; each header shows open by default.
    root = std::make_unique<ContainerItem>("root", b, tree.get());
    tree->setIndentSize(24);
    tree->setDefaultOpenness(true);
    tree->setRootItem(root.get());
    tree->setRootItemVisible(false);
    tree->setMultiSelectEnabled(false);
    // Only this component takes focus, so every key goes through keyPressed here, which dispatches
    // by the kind of the selected row.
    tree->setWantsKeyboardFocus(false);
    setWantsKeyboardFocus(true);
    // The drag starter gets the mouse events of the tree and of all its nested children.
    tree->addMouseListener(&dragStarter, true);
    resized();
    root->setOpen(true);
    regenerateTree();
    // Set after regenerateTree, which clears it, so a newly built view ends with fresh set to
    // true.
    fresh = true;
}

// The box's pointers are cleared only while it still refers to this view. The root is taken off
// the tree and emptied before either is destroyed, so the tree never refers to freed items.
ContainedComponent::~ContainedComponent()
{
    if (box && box->view == this) {
        box->view = nullptr;
        box->rootitem = nullptr;
    }
    tree->removeMouseListener(&dragStarter);
    tree->setRootItem(nullptr);
    root->clearSubItems();
    tree.reset();
    root.reset();
}

// Cuts every link to the box, on the root and on all items below it. After this no item notifies
// the box, and grids lay out as empty because getIconGrid needs a box.
void ContainedComponent::detach()
{
    box = nullptr;
    std::function<void(juce::TreeViewItem *)> cut = [&cut](juce::TreeViewItem *it) {
        for (int i = 0; i < it->getNumSubItems(); i++) {
            juce::TreeViewItem *sub = it->getSubItem(i);
            if (auto *h = dynamic_cast<ContainerItem *>(sub))
                h->box = nullptr;
            else if (auto *p = dynamic_cast<PaletteItem *>(sub))
                p->box = nullptr;
            cut(sub);
        }
    };
    root->box = nullptr;
    cut(root.get());
}

void ContainedComponent::resized() { tree->setBounds(getLocalBounds()); }

// Rebuilds one header with one grid under it for each category record of the box; a record without
// a name gets an empty name. Saved openness is applied afterwards, and the view scrolls to the
// top.
void ContainedComponent::regenerateTree()
{
    PictureSearchPass pass;
    // Items are cleared before the categories because each grid holds a raw pointer to its
    // category.
    root->clearSubItems();
    categories.clear();
    for (long i = 0; box && box->cats.categories && i < box->cats.count; i++) {
        t_catinfo *rec = box->cats.categories + i;
        auto cat = std::make_unique<Category>(juce::String::fromUTF8(rec->name ? rec->name->name : ""), rec);
        auto *header = new ContainerItem(cat->name, box, tree.get());
        root->addSubItem(header);
        header->addSubItem(new PaletteItem(cat.get(), box));
        categories.push_back(std::move(cat));
    }
    restoreCategoryDisclosureStates();
    root->treeHasChanged();
    if (juce::Viewport *v = tree->getViewport())
        v->setViewPosition(0, 0);
    fresh = false;
}

// Sums the icons of the open categories only, reading each header's first sub-item as its grid.
long ContainedComponent::getItemCount()
{
    long n = 0;
    for (int i = 0; i < root->getNumSubItems(); i++) {
        juce::TreeViewItem *h = root->getSubItem(i);
        if (h->isOpen() && h->getNumSubItems() > 0)
            if (auto *grid = dynamic_cast<PaletteItem *>(h->getSubItem(0)))
                n += iconCount(grid->category);
    }
    return n;
}

void ContainedComponent::discloseAllSections()
{
    for (int i = 0; i < root->getNumSubItems(); i++)
        root->getSubItem(i)->setOpen(true);
    root->treeHasChanged();
}

// Opens every header with the name and closes all the others. When names repeat, all matches open,
// but the view scrolls only to the first.
void ContainedComponent::discloseOnlySection(const juce::String &name)
{
    juce::TreeViewItem *match = nullptr;
    for (int i = 0; i < root->getNumSubItems(); i++) {
        auto *h = dynamic_cast<ContainerItem *>(root->getSubItem(i));
        if (!h)
            continue;
        const bool same = h->name == name;
        h->setOpen(same);
        if (same && !match)
            match = h;
    }
    if (match)
        tree->scrollToKeepItemVisible(match);
    root->treeHasChanged();
}

// Puts the first header with the name at the top of the view; an unknown name changes nothing.
void ContainedComponent::scrollToCategory(const juce::String &name)
{
    for (int i = 0; i < root->getNumSubItems(); i++)
        if (auto *h = dynamic_cast<ContainerItem *>(root->getSubItem(i)); h && h->name == name) {
            if (juce::Viewport *v = tree->getViewport())
                v->setViewPosition(0, h->getItemPosition(false).getY());
            return;
        }
}

// The table is made on first use. Openness is stored by name, so a later rebuild or another view
// can restore it. With duplicate names, the last header stored wins.
void ContainedComponent::saveCategoryDisclosureStates()
{
    if (!s_iconpalette_openness_hashtab)
        s_iconpalette_openness_hashtab = hashtab_new(0);
    if (!s_iconpalette_openness_hashtab)
        return;
    for (int i = 0; i < root->getNumSubItems(); i++)
        if (auto *h = dynamic_cast<ContainerItem *>(root->getSubItem(i)))
            hashtab_storelong(s_iconpalette_openness_hashtab, sym(h->name), h->isOpen() ? 1 : 0);
}

// Only names found in the table change; any other header keeps its current openness.
void ContainedComponent::restoreCategoryDisclosureStates()
{
    if (!s_iconpalette_openness_hashtab)
        return;
    for (int i = 0; i < root->getNumSubItems(); i++)
        if (auto *h = dynamic_cast<ContainerItem *>(root->getSubItem(i))) {
            t_atom_long open = 0;
            if (hashtab_lookuplong(s_iconpalette_openness_hashtab, sym(h->name), &open) == NOX_ERR_NONE)
                h->setOpen(open != 0);
        }
}

// Only the four arrow keys are handled. When the grid refuses a move, such as up from its top row,
// the key goes to the tree only if passOn is set.
bool ContainedComponent::paletteItemKeyPressed(PaletteItem *item, const juce::KeyPress &key, bool passOn)
{
    const int code = key.getKeyCode();
    int direction = 0;
    if (code == juce::KeyPress::upKey)
        direction = 1;
    else if (code == juce::KeyPress::downKey)
        direction = 2;
    else if (code == juce::KeyPress::leftKey)
        direction = 3;
    else if (code == juce::KeyPress::rightKey)
        direction = 4;
    if (!direction)
        return false;
    if (item->moveSelection(direction))
        return true;
    return passOn ? tree->keyPressed(key) : false;
}

// The tree acts first and may move the selection onto a grid; for example, down from a header
// selects its grid row. The same key is then applied to that grid, where down with nothing
// selected picks icon 0. That second step is never passed on again.
bool ContainedComponent::containerItemKeyPressed(const juce::KeyPress &key)
{
    const bool used = tree->keyPressed(key);
    if (auto *grid = dynamic_cast<PaletteItem *>(tree->getSelectedItem(0)))
        return paletteItemKeyPressed(grid, key, false);
    return used;
}

// Keys are dispatched by the selected row: none goes to the tree, a header goes through the tree
// first, and a grid is handled first.
bool ContainedComponent::keyPressed(const juce::KeyPress &key)
{
    juce::TreeViewItem *item = tree->getSelectedItem(0);
    if (!item)
        return tree->keyPressed(key);
    if (dynamic_cast<ContainerItem *>(item))
        return containerItemKeyPressed(key);
    if (auto *grid = dynamic_cast<PaletteItem *>(item))
        return paletteItemKeyPressed(grid, key, true);
    return false;
}

// A drag starts only for a live box after at least 5 pixels of real dragging. The row under the
// pointer, in tree coordinates, must be a grid with a selection, and no other drag may be running.
void ContainedComponent::startIconDrag(const juce::MouseEvent &e)
{
    if (!box || e.mouseWasDraggedSinceMouseDown() == false || e.getDistanceFromDragStart() < 5)
        return;
    const auto ev = e.getEventRelativeTo(tree.get());
    juce::TreeViewItem *item = tree->getItemAt(ev.y);
    auto *grid = dynamic_cast<PaletteItem *>(item);
    if (!grid || grid->selected < 0)
        return;
    auto *container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (!container || container->isDragAndDropActive())
        return;
    juce::Point<int> offset;
    const juce::Image picture = grid->getDragImage(ev, offset);
    // The previous drag object is freed here, so only the latest one lives.
    if (s_palettedrag)
        object_free(s_palettedrag);
    s_palettedrag = jdrag_new();
    if (!s_palettedrag)
        return;
    // The drag carries the box as its source; the text form of the drag object is the drag
    // description.
    jdrag_addsource(s_palettedrag, reinterpret_cast<t_object *>(box), nullptr);
    const char *text = jdrag_tostring(s_palettedrag);
    container->startDragging(juce::var(juce::String::fromUTF8(text ? text : "")), this, juce::ScaledImage(picture), true,
                             &offset, &e.source);
}
