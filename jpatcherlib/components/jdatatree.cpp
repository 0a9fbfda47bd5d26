// The data tree's kernel classes and its toolkit view and rows.
#include "jpatcherlib/components/jdatatree.h"

#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/DataTreeComponent.h"
#include "jpatcherlib/graphics/jfont_internal.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_noxclass *s_tree_class = nullptr;
t_noxclass *s_item_class = nullptr;

// Ends the tree's attachment to its root item, so the tree stops hearing that item's
// notifications. Callers clear tree->root themselves afterwards.
void tree_detach_root(t_jdatatree *tree)
{
    if (tree->root)
        object_detach_byptr(tree, tree->root);
}

// Copies every callback the tree has into its view.
void copy_callbacks(t_jdatatree *tree)
{
    // A null entry in the tree leaves whatever the view already holds. jdatatree_patchervis calls
    // this after it makes a new view, because set_callback reaches only a view that already
    // exists.
    if (!tree->view)
        return;
    const t_jdatatree_callbacks &from = tree->cb;
    t_jdatatree_callbacks &to = tree->view->cb;
    if (from.openclose) to.openclose = from.openclose;
    if (from.click) to.click = from.click;
    if (from.dblclick) to.dblclick = from.dblclick;
    if (from.select) to.select = from.select;
    if (from.paint) to.paint = from.paint;
    if (from.gettext) to.gettext = from.gettext;
    if (from.gettextstyle) to.gettextstyle = from.gettextstyle;
    if (from.gettextcolor) to.gettextcolor = from.gettextcolor;
    if (from.subitems) to.subitems = from.subitems;
}

// Stores one callback through a member pointer, both in the tree and in its current view if there
// is one, so a callback set after the view exists takes effect at once. For example, passing
// &t_jdatatree_callbacks::click writes both tree->cb.click and tree->view->cb.click.
template <typename F> void set_callback(t_jdatatree *tree, F t_jdatatree_callbacks::*field, F f)
{
    if (!tree)
        return;
    tree->cb.*field = f;
    if (tree->view)
        tree->view->cb.*field = f;
}

// Walks the rows depth first from it, parents before children, and returns the kernel item of the
// first DataTreeItemComponent whose data pointer equals data. Rows of other types are still
// descended into. Returns null when nothing matches.
t_jdatatreeitem *search(juce::TreeViewItem *it, void *data)
{
    auto *d = dynamic_cast<DataTreeItemComponent *>(it);
    if (!it)
        return nullptr;
    if (d && d->data == data)
        return d->kernelitem;
    for (int i = 0; i < it->getNumSubItems(); i++)
        if (t_jdatatreeitem *found = search(it->getSubItem(i), data))
            return found;
    return nullptr;
}

} // namespace

// ---- the toolkit view and rows ----

DataTreeComponent::DataTreeComponent(t_jdatatree *t) : juce::TreeView(juce::String()), tree(t) {}

// Takes the root row out of the view before deleting it, so the view no longer refers to a deleted
// item. Deleting the root row deletes the rows below it, and each row's destructor frees its own
// kernel item.
DataTreeComponent::~DataTreeComponent()
{
    juce::TreeViewItem *root = getRootItem();
    setRootItem(nullptr);
    delete root;
}

// Finds the kernel item whose row carries the given client data, searching the whole view from its
// root row.
t_jdatatreeitem *DataTreeComponent::getitemownerforassoc(void *data) { return search(getRootItem(), data); }

DataTreeItemComponent::DataTreeItemComponent(t_jdatatreeitem *item, t_symbol *n, void *d)
    : kernelitem(item), name(n), data(d)
{
    // Connecting lines are drawn to child rows, and nothing is drawn in the left margin.
    setDrawsInLeftMargin(false);
    setLinesDrawnForSubItems(true);
}

DataTreeItemComponent::~DataTreeItemComponent()
{
    // The rows below go first, so their kernel items are freed before this one.
    clearSubItems();
    // kernelitem is already null when jdatatreeitem_free ran first, and then nothing is sent.
    // Otherwise the item's treeitem is cleared before "free_cb", so the item no longer points at
    // this row while it is destroyed. "free_cb" then calls object_free on the item.
    if (kernelitem) {
        kernelitem->treeitem = nullptr;
        object_method(kernelitem, gensym("free_cb"));
    }
}

// The owning view, or null while the row is not in a DataTreeComponent. Every callback dispatch
// below checks it before calling.
DataTreeComponent *DataTreeItemComponent::view() const { return dynamic_cast<DataTreeComponent *>(getOwnerView()); }

// The client's subitems callback decides whether the row shows an expander by writing a nonzero
// byte for yes. Without a view or that callback, the row has one only if child rows have already
// been added.
bool DataTreeItemComponent::mightContainSubItems()
{
    DataTreeComponent *v = view();
    if (v && v->cb.subitems) {
        unsigned char has = 0;
        v->cb.subitems(v->tree, kernelitem, &has);
        return has != 0;
    }
    return getNumSubItems() > 0;
}

void DataTreeItemComponent::itemOpennessChanged(bool isNowOpen)
{
    if (DataTreeComponent *v = view(); v && v->cb.openclose)
        v->cb.openclose(v->tree, kernelitem, isNowOpen);
}

// Click callbacks get the event's x and y together with the tree and this row's kernel item. The
// kernel item is null here if it was freed on its own.
void DataTreeItemComponent::itemClicked(const juce::MouseEvent &e)
{
    if (DataTreeComponent *v = view(); v && v->cb.click)
        v->cb.click(v->tree, kernelitem, e.x, e.y);
}

void DataTreeItemComponent::itemDoubleClicked(const juce::MouseEvent &e)
{
    if (DataTreeComponent *v = view(); v && v->cb.dblclick)
        v->cb.dblclick(v->tree, kernelitem, e.x, e.y);
}

void DataTreeItemComponent::itemSelectionChanged(bool isNowSelected)
{
    if (DataTreeComponent *v = view(); v && v->cb.select)
        v->cb.select(v->tree, kernelitem, isNowSelected);
}

void DataTreeItemComponent::paintItem(juce::Graphics &g, int width, int)
{
    DataTreeComponent *v = view();
    // With a paint callback set, this row draws nothing at all: no background, no text.
    if (v && v->cb.paint)
        return; // the client draws this item
    // The defaults are opaque black, plain style and left justification. Each get callback present
    // may overwrite them before drawing.
    t_jrgba colour = {0, 0, 0, 1};
    DATATREEITEM_STYLE style = 0;
    DATATREEITEM_ALIGN align = 1;
    char *text = nullptr;
    long size = 0;
    if (v) {
        if (v->cb.gettextcolor)
            v->cb.gettextcolor(v->tree, kernelitem, &colour);
        if (v->cb.gettextstyle)
            v->cb.gettextstyle(v->tree, kernelitem, &style, &align);
        // A non-null text is read as UTF-8 and released with sysmem_freeptr after drawing, so the
        // client must allocate it with the kernel allocator. The size it writes is not read.
        if (v->cb.gettext)
            v->cb.gettext(v->tree, kernelitem, &text, &size);
    }
    // Without client text, the row shows its own name, or an empty string when it has none.
    juce::String shown = text ? jfont_string_from_utf8(text) : jfont_string_from_utf8(name ? name->name : "");
    // Text and highlights always fill a band 20 pixels high at the top of the item, whatever row
    // height the view uses.
    const juce::Rectangle<int> row(0, 0, width, 20);
    // Odd rows get a translucent honeydew band. A selected row adds translucent powder blue on
    // top, so a selected odd row shows both blended.
    if (getRowNumberInTree() % 2 == 1) {
        g.setColour(juce::Colours::honeydew.withAlpha(0.5f));
        g.fillRect(row);
    }
    if (isSelected()) {
        g.setColour(juce::Colours::powderblue.withAlpha(0.5f));
        g.fillRect(row);
    }
    // The style goes straight in as the toolkit's font style flags. For example, 6 gives italic
    // plus underlined, using the values listed in the header.
    g.setFont(juce::Font("Arial", 14.0f, static_cast<int>(style)));
    g.setColour(juce::Colour::fromFloatRGBA(static_cast<float>(colour.red), static_cast<float>(colour.green),
                                            static_cast<float>(colour.blue), static_cast<float>(colour.alpha)));
    // The alignment is used as justification flags, so 4 centres the text. The final true lets the
    // toolkit shorten text that is too wide.
    g.drawText(shown, row, juce::Justification(static_cast<int>(align)), true);
    if (text)
        sysmem_freeptr(text);
}

// ---- the tree ----

t_jdatatree *jdatatree_new(void)
{
    // Class setup runs only the first time, so every constructor can call it first.
    jdatatree_initclass();
    auto *tree = static_cast<t_jdatatree *>(object_alloc(s_tree_class));
    if (!tree)
        return nullptr;
    tree->client = nullptr;
    tree->root = nullptr;
    tree->view = nullptr;
    // Placement new constructs the callbacks struct in the allocated object, so all nine pointers
    // start out null.
    new (&tree->cb) t_jdatatree_callbacks();
    return tree;
}

void jdatatree_free(t_jdatatree *tree)
{
    if (!tree)
        return;
    // The root is detached but not freed. Its row stays in the view, and deleting that row is what
    // frees the item.
    tree_detach_root(tree);
    tree->root = nullptr;
    // A view that outlives its tree calls nothing more.
    if (tree->view) {
        tree->view->tree = nullptr;
        tree->view->cb = t_jdatatree_callbacks();
        tree->view = nullptr;
    }
}

void jdatatree_setclient(t_jdatatree *tree, t_object *client)
{
    if (tree)
        tree->client = client;
}

t_object *jdatatree_getclient(t_jdatatree *tree) { return tree ? tree->client : nullptr; }
t_jdatatreeitem *jdatatree_getrootitem(t_jdatatree *tree) { return tree ? tree->root : nullptr; }

// Each setter works before or after the view exists; set_callback keeps both copies in step.
void jdatatree_set_openclose_method(t_jdatatree *t, t_jdatatree_openclose_fn f) { set_callback(t, &t_jdatatree_callbacks::openclose, f); }
void jdatatree_set_click_method(t_jdatatree *t, t_jdatatree_click_fn f) { set_callback(t, &t_jdatatree_callbacks::click, f); }
void jdatatree_set_dblclick_method(t_jdatatree *t, t_jdatatree_click_fn f) { set_callback(t, &t_jdatatree_callbacks::dblclick, f); }
void jdatatree_set_select_method(t_jdatatree *t, t_jdatatree_select_fn f) { set_callback(t, &t_jdatatree_callbacks::select, f); }
void jdatatree_set_paint_method(t_jdatatree *t, t_jdatatree_paint_fn f) { set_callback(t, &t_jdatatree_callbacks::paint, f); }
void jdatatree_set_gettext_method(t_jdatatree *t, t_jdatatree_gettext_fn f) { set_callback(t, &t_jdatatree_callbacks::gettext, f); }
void jdatatree_set_gettextstyle_method(t_jdatatree *t, t_jdatatree_gettextstyle_fn f) { set_callback(t, &t_jdatatree_callbacks::gettextstyle, f); }
void jdatatree_set_gettextcolor_method(t_jdatatree *t, t_jdatatree_gettextcolor_fn f) { set_callback(t, &t_jdatatree_callbacks::gettextcolor, f); }
void jdatatree_set_subitems_method(t_jdatatree *t, t_jdatatree_subitems_fn f) { set_callback(t, &t_jdatatree_callbacks::subitems, f); }

// Does nothing without a view, so a root can only be set after jdatatree_patchervis has stored
// one. A different previous root is detached first. Setting the same item again neither detaches
// nor re-attaches it. An item without a row, or null, empties the view and clears root. Attaching
// means the tree hears the root's notifications in jdatatree_notify.
void jdatatree_setrootitem(t_jdatatree *tree, t_jdatatreeitem *item)
{
    if (!tree || !tree->view)
        return;
    if (tree->root && tree->root != item)
        tree_detach_root(tree);
    if (item && item->treeitem) {
        tree->view->setRootItem(item->treeitem);
        if (tree->root != item)
            object_attach_byptr_register(tree, item, _sym_nobox);
        tree->root = item;
    } else {
        tree->view->setRootItem(nullptr);
        tree->root = nullptr;
    }
}

// Nonzero shows the root row; zero hides it.
void jdatatree_setrootitemvisible(t_jdatatree *tree, long visible)
{
    if (tree && tree->view)
        tree->view->setRootItemVisible(visible != 0);
}

void jdatatree_patchervis(t_jdatatree *tree, t_object *patcherview)
{
    if (!tree)
        return;
    // Each call makes a new view and stores it in tree->view before jdatatree_setrootitem, which
    // returns early without a view. The callbacks are copied last.
    auto *view = new DataTreeComponent(tree);
    view->patchervis(patcherview);
    if (patcherview)
        object_method(patcherview, gensym("setcontainedcomponent"), tree->client, view);
    tree->view = view;
    t_jdatatreeitem *root = nullptr;
    // The client's "populate" method is optional. Without it, root stays null and the view is left
    // empty.
    if (tree->client && object_getmethod(tree->client, gensym("populate")))
        root = static_cast<t_jdatatreeitem *>(object_method(tree->client, gensym("populate")));
    jdatatree_setrootitem(tree, root);
    copy_callbacks(tree);
}

void jdatatree_patcherinvis(t_jdatatree *tree)
{
    if (!tree)
        return;
    // Drops the tree's links to the view and the root without deleting either of them.
    tree_detach_root(tree);
    tree->root = nullptr;
    tree->view = nullptr;
}

void jdatatree_notify(t_jdatatree *tree, t_symbol *, t_symbol *, void *sender, void *)
{
    // Any message from the current root, not only "free", detaches it and clears root. Notices
    // from other senders are ignored.
    if (tree && sender && sender == tree->root) {
        object_detach_byptr(tree, tree->root);
        tree->root = nullptr;
    }
}

// ---- the items ----

t_jdatatreeitem *jdatatreeitem_new(t_symbol *name, void *data)
{
    jdatatree_initclass();
    auto *item = static_cast<t_jdatatreeitem *>(object_alloc(s_item_class));
    if (!item)
        return nullptr;
    // A null name becomes the empty symbol, so every row has a symbol to show.
    item->name = name ? name : gensym("");
    item->data = data;
    // The item and its row point at each other until one of them is destroyed. The item is passed
    // in as the row's kernel item.
    item->treeitem = new DataTreeItemComponent(item, item->name, data);
    return item;
}

// Returns the row's position among its parent's rows. It returns -1 for a null item, an item
// without a row, or a row with no parent, such as the root.
long jdatatreeitem_getindex(t_jdatatreeitem *item)
{
    if (!item || !item->treeitem)
        return -1;
    juce::TreeViewItem *parent = item->treeitem->getParentItem();
    if (!parent)
        return -1;
    for (int i = 0; i < parent->getNumSubItems(); i++)
        if (parent->getSubItem(i) == item->treeitem)
            return i;
    return -1;
}

void jdatatreeitem_addchild(t_jdatatreeitem *parent, t_jdatatreeitem *child)
{
    // The child row is added under the parent's row and is deleted along with it. The call is
    // ignored if either item or either row is missing.
    if (parent && child && parent->treeitem && child->treeitem)
        parent->treeitem->addSubItem(child->treeitem);
}

void jdatatreeitem_addchild_atindex(t_jdatatreeitem *parent, t_jdatatreeitem *child, long index)
{
    // The index goes to the toolkit unchanged; there, a negative or too-large index appends the
    // row at the end.
    if (parent && child && parent->treeitem && child->treeitem)
        parent->treeitem->addSubItem(child->treeitem, static_cast<int>(index));
}

void jdatatreeitem_removechild_atindex(t_jdatatreeitem *parent, long index)
{
    // Out-of-range indices are ignored. Passing true deletes the row and its subtree, and each
    // deleted row sends "free_cb" to its kernel item.
    if (!parent || !parent->treeitem || index < 0 || index >= parent->treeitem->getNumSubItems())
        return;
    parent->treeitem->removeSubItem(static_cast<int>(index), true);
}

// A kernel item freed on its own leaves its row in place; the row forgets it.
void jdatatreeitem_free(t_jdatatreeitem *item)
{
    if (item && item->treeitem)
        item->treeitem->kernelitem = nullptr;
}

void jdatatreeitem_free_cb(t_jdatatreeitem *item)
{
    post("freeing jdatatreeitem (callback from Component)");
    // Reached from a row's destructor, which has already cleared item->treeitem. So
    // jdatatreeitem_free, run by object_free, finds no row to touch.
    object_free(item);
}

void jdatatreetest_initclass();

// Each class is created once and cached in its static pointer. This also registers the sample box
// class, whose own setup returns early after the first call.
void jdatatree_initclass(void)
{
    if (!s_item_class) {
        t_noxclass *c = class_new("jdatatreeitem", nullptr, M(jdatatreeitem_free), sizeof(t_jdatatreeitem), nullptr, 0);
        // "free_cb" is the private method a row's destructor sends to its kernel item.
        class_addmethod(c, M(jdatatreeitem_free_cb), "free_cb", atomtype_private, 0);
        class_register(_sym_nobox, c);
        s_item_class = c;
    }
    if (!s_tree_class) {
        t_noxclass *c = class_new("jdatatree", nullptr, M(jdatatree_free), sizeof(t_jdatatree), nullptr, 0);
        // "notify" is how the tree hears from the root item it attached to in
        // jdatatree_setrootitem.
        class_addmethod(c, M(jdatatree_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, c);
        s_tree_class = c;
    }
    jdatatreetest_initclass();
}
