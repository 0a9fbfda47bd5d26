// The "dict.view" box and its toolkit side: the tree of a dictionary, the rows' painting, and the
// box's following of a named dictionary.
#include "jpatcherlib/components/jdictview.h"

#include <string.h>

#include <string>

#include "core/kernel/atomarray.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_named.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/DictionaryViewComponent.h"
#include "jpatcherlib/graphics/jfont_internal.h"

namespace {

// Turns any function pointer into the kernel's method type by way of a plain function pointer, so
// class_addmethod and defer take handlers of every signature used below.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Used only to centre the disclosure triangle: half of it, 10, is the triangle's vertical middle
// from the top of its area.
constexpr int kRowHeight = 20;
// Longest value text a leaf paints, in bytes; joining an array's atoms also stops once the text
// has grown past it.
constexpr size_t kMaxValueBytes = 511;
// Longest text taken from a string object inside an array before it becomes a symbol.
constexpr size_t kMaxStringBytes = 255;

// Cuts a UTF-8 text to at most max bytes without splitting a character.
void cut_utf8(std::string &s, size_t max)
{
    // Nothing to cut when the text already fits, and this early return guarantees that s[max]
    // below is a valid index.
    if (s.size() <= max)
        return;
    size_t n = max;
    // Steps back while the byte at n is a continuation byte (10xxxxxx), so the cut falls just
    // before a lead byte; e.g. max 5 with a two-byte character at bytes 4 and 5 stops at n 4 and
    // keeps 4 bytes.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        n--;
    s.resize(n);
}

// One atom as text through atom_gettext, which allocates the text; the block is freed even when
// the call reports an error, and failure gives an empty text.
std::string atom_text(const t_atom &a)
{
    long size = 0;
    char *text = nullptr;
    std::string out;
    if (atom_gettext(1, &a, &size, &text, 0) == 0 && text)
        out = text;
    if (text)
        sysmem_freeptr(text);
    return out;
}

// A null object never matches; otherwise the object's class name symbol is compared with the given
// one.
bool is_class(void *ob, t_symbol *name) { return ob && object_classname(ob) == name; }

// Striped rows: odd row numbers get a light blue-grey and even ones white, filling the whole clip
// area before any text is drawn.
void fill_row_background(juce::Graphics &g, const juce::TreeViewItem &item)
{
    g.setColour(item.getRowNumberInTree() % 2 == 1 ? juce::Colour(243, 246, 250) : juce::Colours::white);
    g.fillRect(g.getClipBounds());
}

// Declared ahead because add_array and add_array_element call each other for arrays nested in
// arrays.
void add_array(juce::TreeViewItem *parent, t_atomarray *array, const juce::String &label, t_object *owner);

// One atom of an array holding objects, as a child labelled with its position.
void add_array_element(juce::TreeViewItem *branch, const t_atom &a, const juce::String &label, t_object *owner)
{
    // Numbers and symbols become leaves; any other non-object type is dropped without a row.
    const long type = atom_gettype(&a);
    if (type == atomtype_long || type == atomtype_float || type == atomtype_sym) {
        branch->addSubItem(new LeafItem(label, a));
        return;
    }
    if (type != atomtype_obj)
        return;
    void *ob = atom_getobj(&a);
    t_atom shown;
    // A nested dictionary becomes a branch filled by dictview_add_dictionary and a nested array
    // goes back to add_array, so the recursion follows the data as deep as it goes.
    if (is_class(ob, _sym_dictionary)) {
        auto *sub = new BranchItem(label);
        branch->addSubItem(sub);
        dictview_add_dictionary(sub, static_cast<t_dictionary *>(ob), owner);
        return;
    }
    if (is_class(ob, _sym_atomarray)) {
        add_array(branch, static_cast<t_atomarray *>(ob), label, owner);
        return;
    }
    // Any other object becomes a symbol leaf: a null object shows "<empty>", a string object its
    // text cut to 255 bytes, anything else its class name in angle brackets.
    if (!ob) {
        atom_setsym(&shown, gensym("<empty>"));
    } else if (is_class(ob, _sym_string)) {
        const char *p = string_getptr(static_cast<t_string *>(ob));
        std::string text = p ? p : "";
        cut_utf8(text, kMaxStringBytes);
        atom_setsym(&shown, gensym(text.c_str()));
    } else {
        atom_setsym(&shown, gensym(("<" + std::string(object_classname(ob)->name) + ">").c_str()));
    }
    branch->addSubItem(new LeafItem(label, shown));
}

// An array holding no object atom is one leaf carrying the whole array (the leaf copies it); once
// any atom is an object, the array becomes a branch with one child per element, labelled 1, 2, 3
// and so on. An empty array ends up as a leaf.
void add_array(juce::TreeViewItem *parent, t_atomarray *array, const juce::String &label, t_object *owner)
{
    long n = 0;
    t_atom *atoms = nullptr;
    atomarray_getatoms(array, &n, &atoms);
    bool objects = false;
    for (long i = 0; i < n && !objects; i++)
        objects = atom_gettype(atoms + i) == atomtype_obj;
    if (!objects) {
        t_atom a;
        atom_setobj(&a, array);
        parent->addSubItem(new LeafItem(label, a));
        return;
    }
    // The branch's label carries the element count, e.g. an array of 3 under "list" reads "list
    // (3)".
    auto *branch = new BranchItem(n ? label + " (" + juce::String(n) + ")" : label);
    parent->addSubItem(branch);
    for (long i = 0; i < n; i++)
        add_array_element(branch, atoms[i], juce::String(i + 1), owner);
}

} // namespace

// ---- rows ----

BranchItem::BranchItem(const juce::String &l) : label(l) { setDrawsInLeftMargin(true); }

// The label starts 5 pixels in and is clipped with an ellipsis when the row is too narrow.
void BranchItem::paintItem(juce::Graphics &g, int width, int height)
{
    fill_row_background(g, *this);
    g.setColour(juce::Colours::black);
    g.setFont(juce::Font("Arial", 13.0f, juce::Font::plain));
    g.drawText(label, 5, 0, width - 5, height, juce::Justification::centredLeft, true);
}

// Draws its own triangle, pointing down when open and right when closed; the colour and mouse-over
// arguments are ignored.
void BranchItem::paintOpenCloseButton(juce::Graphics &g, const juce::Rectangle<float> &area, juce::Colour, bool)
{
    const float x = area.getX(), y = area.getY();
    const float m = static_cast<float>(kRowHeight) / 2.0f;
    juce::Path p;
    if (isOpen())
        p.addTriangle(x + 9, y + m - 4, x + 13.5f, y + m + 4, x + 18, y + m - 4);
    else
        p.addTriangle(x + 10, y + m - 4.5f, x + 17, y + m, x + 10, y + m + 4.5f);
    g.setColour(juce::Colour(60, 60, 60));
    g.fillPath(p);
}

// An array value is duplicated so the leaf owns a copy that outlives any change to the dictionary;
// other atoms are kept as given.
LeafItem::LeafItem(const juce::String &l, const t_atom &v) : label(l), value(v)
{
    setDrawsInLeftMargin(true);
    if (atom_gettype(&v) == atomtype_obj && is_class(atom_getobj(&v), _sym_atomarray))
        atom_setobj(&value, atomarray_duplicate(static_cast<t_atomarray *>(atom_getobj(&v))));
}

// Frees any object the leaf holds; the only object values the code here stores in a leaf are the
// arrays duplicated by the constructor.
LeafItem::~LeafItem()
{
    if (atom_gettype(&value) == atomtype_obj && atom_getobj(&value))
        object_free(atom_getobj(&value));
}

// Arrays are joined with single spaces (atoms 1, 2 and 3 give "1 2 3"); the loop stops once the
// text exceeds 511 bytes, so a huge array is not converted whole, and the result is then cut to
// 511 bytes on a character boundary.
juce::String LeafItem::valueText() const
{
    std::string text;
    if (atom_gettype(&value) == atomtype_obj && is_class(atom_getobj(&value), _sym_atomarray)) {
        long n = 0;
        t_atom *atoms = nullptr;
        atomarray_getatoms(static_cast<t_atomarray *>(atom_getobj(&value)), &n, &atoms);
        for (long i = 0; i < n && text.size() <= kMaxValueBytes; i++) {
            if (i)
                text += ' ';
            text += atom_text(atoms[i]);
        }
    } else {
        text = atom_text(value);
    }
    cut_utf8(text, kMaxValueBytes);
    return jfont_string_from_utf8(text.c_str(), static_cast<long>(text.size()));
}

// Draws "key: " in plain type followed by the value in bold, both vertically centred in the row.
void LeafItem::paintItem(juce::Graphics &g, int width, int height)
{
    fill_row_background(g, *this);
    const juce::String key = label + ": ";
    const juce::String shown = valueText();
    juce::Font plain("Arial", 13.0f, juce::Font::plain);
    juce::Font bold("Arial", 13.0f, juce::Font::bold);
    const int keyWidth = plain.getStringWidth(key);
    const int valueWidth = bold.getStringWidth(shown);
    g.setColour(juce::Colours::black);
    g.setFont(plain);
    g.drawText(key, 5, 0, keyWidth + 1, height, juce::Justification::centredLeft, false);
    g.setFont(bold);
    // The value's box is at least as wide as the value itself, so its text is not shortened to an
    // ellipsis; only the row's clip limits it.
    g.drawText(shown, 5 + keyWidth, 0, juce::jmax(valueWidth + 1, width - 5 - keyWidth), height,
               juce::Justification::centredLeft, true);
    // Records the width the whole row needs: key and value widths plus 10 pixels.
    measured = valueWidth + keyWidth + 10;
}

// ---- the component ----

DictionaryViewComponent::DictionaryViewComponent(t_object *b)
    : root(std::make_unique<BranchItem>("root")), tree(std::make_unique<juce::TreeView>()), box(b)
{
    // Branches start open, the root item is hidden, and only one row at a time can be selected.
    tree->setIndentSize(24);
    tree->setDefaultOpenness(true);
    tree->setRootItem(root.get());
    tree->setRootItemVisible(false);
    root->setOpen(true);
    tree->setMultiSelectEnabled(false);
    root->setLinesDrawnForSubItems(false);
    addAndMakeVisible(tree.get());
}

// The tree refers to its root item, so the root is detached from the tree before either of them is
// destroyed.
DictionaryViewComponent::~DictionaryViewComponent()
{
    tree->setRootItem(nullptr);
    root.reset();
    tree.reset();
}

void DictionaryViewComponent::resized() { tree->setBounds(getLocalBounds()); }

// Rebuilds all rows from the dictionary (null leaves the tree empty) and scrolls back to the top.
void DictionaryViewComponent::regenerateTree(t_dictionary *d)
{
    root->clearSubItems();
    if (d)
        dictview_add_dictionary(root.get(), d, box);
    root->treeHasChanged();
    if (juce::Viewport *v = tree->getViewport())
        v->setViewPosition(0, 0);
}

// Walks the keys in the dictionary's own order: numbers and symbols become leaves, dictionaries
// become recursively filled branches, arrays go to add_array, and any other object draws a warning
// on the owner and gets no row. A key whose value cannot be fetched is skipped; when the keys
// cannot be fetched, nothing is added.
void dictview_add_dictionary(juce::TreeViewItem *branch, t_dictionary *d, t_object *owner)
{
    long count = 0;
    t_symbol **keys = nullptr;
    if (!d || dictionary_getkeys_ordered(d, &count, &keys) != 0)
        return;
    for (long i = 0; i < count; i++) {
        t_atom a;
        if (dictionary_getatom(d, keys[i], &a) != 0)
            continue;
        const juce::String label = jfont_string_from_utf8(keys[i]->name);
        const long type = atom_gettype(&a);
        if (type == atomtype_long || type == atomtype_float || type == atomtype_sym) {
            branch->addSubItem(new LeafItem(label, a));
        } else if (type == atomtype_obj) {
            void *ob = atom_getobj(&a);
            if (is_class(ob, _sym_dictionary)) {
                auto *sub = new BranchItem(label);
                branch->addSubItem(sub);
                dictview_add_dictionary(sub, static_cast<t_dictionary *>(ob), owner);
            } else if (is_class(ob, _sym_atomarray)) {
                add_array(branch, static_cast<t_atomarray *>(ob), label, owner);
            } else {
                object_warn(owner, "unknown dictionary element type %s", ob ? object_classname(ob)->name : "");
            }
        }
    }
    dictionary_freekeys(d, count, keys);
}

// ---- the box ----

namespace {

// Created once by dictionaryview_initclass; later calls reuse it.
t_noxclass *s_class = nullptr;

// Draw the first inlet, no border, grow in both directions.
constexpr long kBoxFlags = JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_GROWBOTH;

// Does nothing until a patcher view has made a component.
void regenerate(t_dict_view *x)
{
    if (x->component)
        x->component->regenerateTree(x->dictionary);
}

// Lets go of the dictionary shown: stops hearing it and releases it unless it was borrowed.
void let_go(t_dict_view *x)
{
    if (!x->dictionary)
        return;
    // Detaches first so no further notifications arrive for a dictionary that is about to be
    // released.
    object_detach_byptr(x, x->dictionary);
    if (!x->borrowed)
        dictobj_release(x->dictionary);
    x->dictionary = nullptr;
    x->borrowed = 0;
}

// Finds a registered dictionary by name (null counts as the empty name). When none exists, an
// error is posted and the dictionary currently shown stays. The lookup retains before let_go
// releases the previous dictionary, so showing the same dictionary again never drops its count to
// zero. The new one is owned (borrowed 0), the tree is rebuilt, and the box attaches to hear
// "modified" and "free".
void show_named(t_dict_view *x, t_symbol *name)
{
    if (!name)
        name = gensym("");
    t_dictionary *d = dictobj_findregistered_retain(name);
    if (!d) {
        object_error(&x->box.b_ob, "no dictionary named %s", name->name);
        return;
    }
    let_go(x);
    x->dictionary = d;
    x->borrowed = 0;
    regenerate(x);
    x->name = name;
    object_attach_byptr(x, d);
}

// The deferred half of "dictionary": with no argument it looks up the empty name.
void *dv_dictionary_main(t_dict_view *x, t_symbol *, short argc, t_atom *argv)
{
    show_named(x, argc > 0 ? atom_getsym(argv) : gensym(""));
    return nullptr;
}

// Packs the name into an atom and defers, so the lookup and the rebuilding of the tree happen
// later through defer rather than inside the caller's message.
void *dv_dictionary(t_dict_view *x, t_symbol *name)
{
    t_atom a;
    atom_setsym(&a, name ? name : gensym(""));
    defer(x, M(dv_dictionary_main), nullptr, 1, &a);
    return nullptr;
}

// Looks the remembered name up again, so a dictionary registered under that name since the last
// look is picked up.
void *dv_bang_main(t_dict_view *x, t_symbol *, short, t_atom *)
{
    show_named(x, x->name);
    return nullptr;
}

void *dv_bang(t_dict_view *x)
{
    defer(x, M(dv_bang_main), nullptr, 0, nullptr);
    return nullptr;
}

// Shows a dictionary handed in without retaining it (borrowed 1, so let_go will not release it).
// The previous one is let go unless it is this same dictionary already borrowed; in that case the
// tree is only rebuilt. Null shows an empty tree.
void *dv_setdictionary(t_dict_view *x, t_dictionary *d)
{
    if (d != x->dictionary || !x->borrowed) {
        let_go(x);
        x->dictionary = d;
        x->borrowed = 1;
        if (d)
            object_attach_byptr(x, d);
    }
    regenerate(x);
    return nullptr;
}

void *dv_notify(t_dict_view *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    // "modified" from the dictionary shown schedules the same deferred look-up as "bang"; every
    // other message goes to the box's usual handling.
    if (sender && sender == x->dictionary) {
        if (msg == _sym_modified)
            return dv_bang(x);
        if (msg == _sym_free) {
            // A dictionary going away is shown no longer.
            x->dictionary = nullptr;
            x->borrowed = 0;
            regenerate(x);
            return nullptr;
        }
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

// Each new view gets its own component, handed over through "setcontainedcomponent"; the box keeps
// a pointer only to the latest one and fills it at once when a dictionary is shown.
void *dv_newpatcherview(t_dict_view *x, t_object *view)
{
    auto *c = new DictionaryViewComponent(&x->box.b_ob);
    c->setVisible(true);
    if (view)
        object_method(view, gensym("setcontainedcomponent"), x, c);
    x->component = c;
    if (x->dictionary)
        c->regenerateTree(x->dictionary);
    return nullptr;
}

// Visibility changes of a view need no work here, but these messages are still accepted.
void *dv_nothing(t_dict_view *, t_object *) { return nullptr; }

void *dv_freepatcherview(t_dict_view *x, t_object *)
{
    // The view disposes of the component it was given; the box no longer uses it.
    x->component = nullptr;
    return nullptr;
}

// The fields are cleared before jbox_endnew completes the box.
void *dv_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_dict_view *>(jbox_alloc(s_class, kBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    x->component = nullptr;
    x->dictionary = nullptr;
    x->name = gensym("");
    x->borrowed = 0;
    return jbox_endnew(&x->box, argc, argv);
}

// The dictionary is detached and, when owned, released before the box itself is freed.
void dv_free(t_dict_view *x)
{
    let_go(x);
    jbox_free(&x->box);
}

} // namespace

void dvwindow_initclass();

// The class is built and registered only on the first call, while dvwindow_initclass runs on every
// call. The private messages are the ones the kernel and the patcher views send; the box is 100 by
// 100 by default and also answers to "dictionaryview".
void dictionaryview_initclass(void)
{
    if (!s_class) {
        t_noxclass *c = class_new("dict.view", M(dv_new), M(dv_free), sizeof(t_dict_view), nullptr, atomtype_gimme, 0);
        c->flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, 0);
        class_addmethod(c, M(dv_dictionary), "dictionary", atomtype_sym, 0);
        class_addmethod(c, M(dv_bang), "bang", 0);
        class_addmethod(c, M(dv_setdictionary), "setdictionary", atomtype_private, 0);
        class_addmethod(c, M(dv_notify), "notify", atomtype_private, 0);
        class_addmethod(c, M(dv_newpatcherview), "newpatcherview", atomtype_private, 0);
        class_addmethod(c, M(dv_nothing), "patcherview_vis", atomtype_private, 0);
        class_addmethod(c, M(dv_nothing), "patcherview_invis", atomtype_private, 0);
        class_addmethod(c, M(dv_freepatcherview), "freepatcherview", atomtype_private, 0);
        class_attr_addattr_parse(c, gensym("patching_rect"), "default", _sym_float64, 0, "0 0 100 100");
        class_register(_sym_box, c);
        class_alias(c, gensym("dictionaryview"));
        s_class = c;
    }
    dvwindow_initclass();
}
