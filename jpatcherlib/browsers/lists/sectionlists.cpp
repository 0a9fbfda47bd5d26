// What the three sectioned browser lists share: the array-form categories built from a filter
// result of the object lookup data, the list-form sections with their keys, the filter texts and
// filters, a row's kind icon, the row and header painters over the application's look-and-feel,
// the row drag, and the component that holds one sectioned list box.
#include <cstring>

#include "core/files/filekind.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"
#include "jpatcherlib/browsers/objdata.h"
#include "jpatcherlib/components/DataViewDrag.h"
#include "jpatcherlib/components/NoxLookAndFeel.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

namespace {

// Shorthand that interns a C string as a symbol, so kinds compare by pointer.
t_symbol *S(const char *s) { return gensym(s); }

// Carries the array being filled and the record maker through hashtab_funall_sorted, which passes
// only one user pointer to each call.
struct ArrayBuild {
    t_catinfo_array *a;
    t_catinfo_makerecord make;
};

// One category record per entry of the filter result (obc_createcategories).
void build_category(t_hashtab_entry *e, ArrayBuild *b)
{
    t_catinfo_array *a = b->a;
    auto *cat = reinterpret_cast<t_objcategory *>(e->value);
    // A null category or a full array adds nothing; fillindex, not count, then tells how many
    // categories were made.
    if (!cat || a->fillindex >= a->count)
        return;
    t_catinfo *c = a->categories + a->fillindex++;
    c->name = e->key;
    c->open = 1;
    c->showsall = 1;
    // Open and show-all states carry over by name from the previous build, so a category the user
    // collapsed stays collapsed after a refilter; a new name starts open and showing all.
    for (long i = 0; i < a->prevcount; i++)
        if (a->previous[i].name == c->name) {
            c->open = a->previous[i].open;
            c->showsall = a->previous[i].showsall;
            break;
        }
    // The slot array is sized to the category's list up front; a category of 37 objects gets 37
    // cleared pointers.
    const t_atom_long total = cat->objects ? linklist_getsize(cat->objects) : 0;
    c->count = 0;
    c->total = 0;
    c->objects = total > 0 ? static_cast<t_objectinfo **>(
                                 sysmem_newptrclear(static_cast<t_ptr_size>(total) * sizeof(t_objectinfo *)))
                           : nullptr;
    // When there are no objects or the allocation fails, the category stays with count and total 0
    // and shows no rows.
    if (!c->objects)
        return;
    c->total = total;
    // The result is ours alone while we build: its list is walked directly, in order.
    for (t_linklistelem *e = cat->objects->head; e && c->count < total; e = e->next)
        if (t_objectinfo *r = b->make(static_cast<t_dictionary *>(e->item)))
            c->objects[c->count++] = r;
    // A record that could not be made leaves no empty slot behind.
    c->total = c->count;
}

// Frees each record held, then each slot array, then the category array itself; null slots and a
// null array are skipped.
void free_categories(t_catinfo *cats, long count)
{
    for (long i = 0; cats && i < count; i++) {
        for (int64_t k = 0; k < cats[i].count; k++)
            if (cats[i].objects[k])
                object_free(cats[i].objects[k]);
        if (cats[i].objects)
            sysmem_freeptr(cats[i].objects);
    }
    if (cats)
        sysmem_freeptr(cats);
}

// Null when no look-and-feel is installed; the painters then return false.
NoxLookAndFeel *lookandfeel() { return NoxLookAndFeel::installed(); }

} // namespace

// ---- array form --------------------------------------------------------------------------------

void catinfo_array_rebuild(t_catinfo_array *a, t_hashtab *result, t_catinfo_makerecord make)
{
    if (!a)
        return;
    const long n = result ? static_cast<long>(hashtab_getsize(result)) : 0;
    // The old categories are set aside while the new ones are built so build_category can copy
    // their states; they are freed only afterwards.
    a->previous = a->categories;
    a->prevcount = a->count;
    a->categories = nullptr;
    a->count = 0;
    // No entries or no maker leaves an empty array, yet the old categories and the result are
    // still freed below.
    if (n > 0 && make) {
        a->categories = static_cast<t_catinfo *>(sysmem_newptrclear(static_cast<t_ptr_size>(n) * sizeof(t_catinfo)));
        if (a->categories) {
            a->fillindex = 0;
            a->count = n;
            ArrayBuild b = {a, make};
            // Entries are visited in the order objdata_categoryname_sort gives, which becomes the
            // order of the array.
            hashtab_funall_sorted(result, nox_kernel_internal::as_method(build_category), &b,
                                  reinterpret_cast<t_linklist_cmpfn>(objdata_categoryname_sort));
            // The count shrinks to the categories actually made: 3 entries where one has a null
            // value give a count of 2.
            a->count = a->fillindex;
        }
    }
    free_categories(a->previous, a->prevcount);
    a->previous = nullptr;
    a->prevcount = 0;
    // For any non-null array the result is freed here, so the caller must not use it after this
    // call.
    objdata_freefilterresult(result);
}

void catinfo_array_free(t_catinfo_array *a)
{
    if (!a)
        return;
    // Leaves the array empty and reusable; a later rebuild then has no previous states to carry
    // over.
    free_categories(a->categories, a->count);
    a->categories = nullptr;
    a->count = 0;
}

t_catinfo *catinfo_array_find(t_catinfo_array *a, t_symbol *name)
{
    // Linear search by symbol pointer, which matches names because symbols are interned.
    for (long i = 0; a && a->categories && i < a->count; i++)
        if (a->categories[i].name == name)
            return a->categories + i;
    return nullptr;
}

void catinfo_array_getnames(t_catinfo_array *a, long *count, t_symbol ***names)
{
    // Any missing argument yields a count of 0 and leaves the names pointer untouched.
    if (!a || !a->categories || a->count <= 0 || !count || !names) {
        if (count)
            *count = 0;
        return;
    }
    // The caller owns the returned array and frees it with sysmem; only the symbol pointers are
    // stored in it.
    auto **out = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(a->count) * sizeof(t_symbol *)));
    if (!out) {
        *count = 0;
        return;
    }
    for (long i = 0; i < a->count; i++)
        out[i] = a->categories[i].name;
    *count = a->count;
    *names = out;
}

// ---- list form ---------------------------------------------------------------------------------

t_catinfo_list *catinfo_list_new(t_symbol *key, t_symbol *label, char open)
{
    auto *c = static_cast<t_catinfo_list *>(sysmem_newptrclear(sizeof(t_catinfo_list)));
    if (!c)
        return nullptr;
    c->key = key;
    c->label = label;
    c->objects = linklist_new(); // flags 0: the list owns its records
    c->open = open;
    // A new section starts not showing all its rows, and with no marks until a filter runs.
    c->showsall = 0;
    c->nummarked = 0;
    return c;
}

void catinfo_list_free(t_catinfo_list *cat)
{
    if (!cat)
        return;
    if (cat->objects)
        object_free(cat->objects);
    sysmem_freeptr(cat);
}

void catinfo_list_getkeys(t_catinfo_list **cats, long n, long *count, t_symbol ***keys)
{
    // Both outputs are cleared first, so every early return leaves an empty answer.
    if (count)
        *count = 0;
    if (keys)
        *keys = nullptr;
    if (!cats || n <= 0 || !count || !keys)
        return;
    auto **out = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_symbol *)));
    if (!out)
        return;
    for (long i = 0; i < n; i++)
        out[i] = cats[i] ? cats[i]->key : _sym_nothing;
    *count = n;
    *keys = out;
}

t_catinfo_list *catinfo_list_find(t_catinfo_list **cats, long n, t_symbol *key)
{
    for (long i = 0; cats && i < n; i++)
        if (cats[i] && cats[i]->key == key)
            return cats[i];
    return nullptr;
}

// ---- filter texts ------------------------------------------------------------------------------

void sectionlists_copyfiltertext(char (&dst)[kFilterTextSize], const char *text)
{
    size_t n = text ? std::strlen(text) : 0;
    // Longer text is cut to kFilterTextSize - 1 bytes, leaving room for the terminator.
    if (n > kFilterTextSize - 1) {
        n = kFilterTextSize - 1;
        // When the first byte left out continues a character begun at most three bytes before,
        // that character is left out whole. Bytes that begin no character (text that is not
        // UTF-8) are cut where the buffer ends.
        auto continues = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
        size_t start = n;
        // Example: if a 3-byte character starts at n-1, the byte at n continues it, start steps
        // back to n-1, that byte's top bits are 11, and n becomes n-1, so the whole character is
        // dropped.
        while (start > n - 3 && continues(start))
            start--;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0xC0)
            n = start;
    }
    // n is 0 for null or empty text; the copy is skipped and the buffer holds an empty string.
    if (n)
        std::memcpy(dst, text, n);
    dst[n] = 0;
}

long sectionlists_startswith(t_objectinfo *r, void *text)
{
    const char *t = static_cast<const char *>(text);
    // Null or empty text accepts every record, so a cleared filter marks all rows.
    if (!t || !*t)
        return 1;
    // Matches only at the start of the name, over the whole text: "m0" accepts "m05" but not
    // "am0".
    return r && r->name && std::strncmp(r->name->name, t, std::strlen(t)) == 0;
}

long sectionlists_namecontains(t_objectinfo *r, void *text)
{
    const char *t = static_cast<const char *>(text);
    if (!t || !*t)
        return 1;
    return r && r->name && std::strstr(r->name->name, t) != nullptr;
}

long sectionlists_contains(t_objectinfo *r, void *text)
{
    if (sectionlists_namecontains(r, text))
        return 1;
    // Only reached when the name fails, which also means the text is non-empty; the digest then
    // gets a second chance, and a record without one fails.
    return r && r->digest && std::strstr(r->digest->name, static_cast<const char *>(text)) != nullptr;
}

// ---- rows --------------------------------------------------------------------------------------

juce::String sectionlists_text(t_symbol *s) { return juce::String::fromUTF8(s && s->name ? s->name : ""); }

juce::Image sectionlists_kindicon(t_symbol *kind)
{
    if (!kind || kind == _sym_nothing)
        return {};
    // Both pfft and poly patchers take the plain patcher icon.
    if (kind == S("pfft_patcher") || kind == S("poly_patcher"))
        kind = S("patcher");
    auto *surface = static_cast<t_jsurface *>(filekind_nametoicon(kind));
    if (!surface)
        return {};
    juce::Image image;
    if (juce::Image *i = jgraphics_image_from_surface(surface))
        image = *i;
    // A known kind keeps its icon; one loaded for an unknown name is ours to release (the image
    // keeps its pixels).
    t_filekind *known = nullptr;
    if (filekind_namelookup(kind, &known) != NOX_ERR_NONE)
        jgraphics_surface_destroy(surface);
    return image;
}

bool sectionlists_paintrow(HierarchicalListBoxModel &m, void *section, int row, juce::Graphics &g, int width,
                           int height, bool selected, const juce::Image &image, const juce::String &name,
                           const juce::String &digest)
{
    NoxLookAndFeel *laf = lookandfeel();
    if (!laf)
        return false;
    // Odd rows get the alternate shading flag, so row 0 is plain and shading alternates from
    // there.
    laf->paintRowItem(g, width, height, selected, (row % 2) != 0, m.getSectionItemFont(section, row), image, name,
                      digest);
    return true;
}

bool sectionlists_paintheader(HierarchicalListBoxModel &m, void *section, juce::Graphics &g, int width, int height,
                              bool selected, const juce::String &title, bool bottomLine)
{
    NoxLookAndFeel *laf = lookandfeel();
    if (!laf)
        return false;
    // The show-more text goes to the painter only for a section that can toggle; otherwise it gets
    // an empty string.
    const juce::String more = m.sectionShowsMoreOrLess(section) ? m.getSectionHeaderShowMoreText(section) : juce::String();
    laf->paintSectionHeader(g, width, height, selected, title, true, m.isSectionOpen(section),
                            m.getSectionHeaderFont(section), more, bottomLine);
    return true;
}

juce::String sectionlists_dragdescription(t_objectinfo *record)
{
    // A null record gives an empty description.
    return record ? dataview_drag_description(&record->ob) : juce::String();
}

// ---- the component -----------------------------------------------------------------------------

SectionListComponent::SectionListComponent(HierarchicalListBoxModel *m)
    : model(m), listbox(std::make_unique<HierarchicalListBox>(juce::String(), m))
{
    addAndMakeVisible(*listbox);
    // A fully transparent background lets whatever is behind the component show under the rows.
    listbox->setColour(juce::ListBox::backgroundColourId, juce::Colour::fromRGBA(0, 0, 0, 0));
}

SectionListComponent::~SectionListComponent()
{
    // The list box goes first: it must not ask a model that is gone.
    listbox.reset();
    model.reset();
}

void SectionListComponent::resized() { listbox->setBounds(getLocalBounds()); }

ListSectionsComponent::ListSectionsComponent(t_sectionlistbox *b, ListSectionsModel *m)
    : SectionListComponent(m), box(b), sections(m)
{
}

ListSectionsComponent::~ListSectionsComponent()
{
    // Clears the box's pointer only if it still points here; once newview has moved the box to
    // another component, that pointer is left alone.
    if (box && box->component == this)
        box->component = nullptr;
}

void ListSectionsComponent::detach()
{
    // With the box cleared the destructor touches nothing, and the model is detached as well, so
    // neither part reaches the box again.
    box = nullptr;
    sections->detach();
}
