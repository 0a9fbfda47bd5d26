// The records, models and components of the sectioned browser lists, shared with their tests,
// and the section code the three boxes share (the icon palette takes the array-form builder too).
//
// Ownership: a box owns its category records and their object records. A box's component belongs
// to the patcher view that shows it; the box keeps a non-owning pointer to the latest one, the
// component clears that pointer when it goes, and the box cuts the component's way back to it
// when the box goes first. The query list's sections are shared by every query list box and
// live for the process.
#ifndef NOX_JPATCHERLIB_BROWSERS_LISTS_BROWSERLISTS_INTERNAL_H
#define NOX_JPATCHERLIB_BROWSERS_LISTS_BROWSERLISTS_INTERNAL_H

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/lists/browserlists.h"
#include "jpatcherlib/browsers/objectinfo.h"
#include "jpatcherlib/components/HierarchicalListBox.h"
#include "jpatcherlib/model/jbox.h"

struct _hashtab;
struct _dictionary;
class ObjectsByCategoryComponent;
class ListSectionsComponent;

// Rows a section shows until it is set to show all.
constexpr int kSectionDefaultRows = 10;
// Rows and headers of every sectioned browser list.
constexpr int kSectionRowHeight = 22;
// Bytes of a filter text buffer (the text is cut to one byte less, at a character boundary).
constexpr int kFilterTextSize = 64;

// ---- array-form categories: built from a filter result of the object lookup data ---------------

// Makes the object record of one lookup entry (a dictionary the lookup data keeps).
typedef t_objectinfo *(*t_catinfo_makerecord)(struct _dictionary *entry);

// The categories a box shows, the list being replaced while a new one is built, and the next
// record to fill.
struct t_catinfo_array {
    t_catinfo *categories; // display order; null when there are none
    t_catinfo *previous;
    long fillindex;
    long prevcount;
    long count;
};

// Replaces the categories by one per category of `result` (a filter result, which this frees), in
// the category name order of the lookup data; each takes open and show-all from the replaced
// category of the same name. The replaced records and arrays are freed.
void catinfo_array_rebuild(t_catinfo_array *a, struct _hashtab *result, t_catinfo_makerecord make);
void catinfo_array_free(t_catinfo_array *a);
// The first category whose name is that symbol, or null.
t_catinfo *catinfo_array_find(t_catinfo_array *a, t_symbol *name);
// "getcategories": count 0 and the array untouched without categories, else a new array of the
// names (sysmem_freeptr).
void catinfo_array_getnames(t_catinfo_array *a, long *count, t_symbol ***names);

// ---- list-form categories ----------------------------------------------------------------------

// A new section with an empty record list that owns its records.
t_catinfo_list *catinfo_list_new(t_symbol *key, t_symbol *label, char open);
// The section, its list and its records.
void catinfo_list_free(t_catinfo_list *cat);
// The section keys in order, in a new array (sysmem_freeptr); count 0 and null without sections.
void catinfo_list_getkeys(t_catinfo_list **cats, long n, long *count, t_symbol ***keys);
// The section whose key is that symbol, or null.
t_catinfo_list *catinfo_list_find(t_catinfo_list **cats, long n, t_symbol *key);

// ---- filter texts ------------------------------------------------------------------------------

// Copies at most kFilterTextSize - 1 bytes of `text` (null: empty), never cutting a UTF-8
// character in two, and ends the copy.
void sectionlists_copyfiltertext(char (&dst)[kFilterTextSize], const char *text);
// Filters of list-form sections (the argument is the filter text); an empty text passes all.
long sectionlists_startswith(t_objectinfo *record, void *text);
long sectionlists_contains(t_objectinfo *record, void *text);     // name, or digest when set
long sectionlists_namecontains(t_objectinfo *record, void *text); // name only

// ---- rows --------------------------------------------------------------------------------------

// The icon of a file kind as a toolkit image ("pfft_patcher" and "poly_patcher" as "patcher");
// invalid when there is none.
juce::Image sectionlists_kindicon(t_symbol *kind);
juce::String sectionlists_text(t_symbol *s);
// The look-and-feel's row painter with the model's item font; false without the application's
// look-and-feel installed (the list box then paints the row itself).
bool sectionlists_paintrow(HierarchicalListBoxModel &m, void *section, int row, juce::Graphics &g, int width,
                           int height, bool selected, const juce::Image &image, const juce::String &name,
                           const juce::String &digest);
// The look-and-feel's section header painter with the model's header font and triangle.
bool sectionlists_paintheader(HierarchicalListBoxModel &m, void *section, juce::Graphics &g, int width, int height,
                              bool selected, const juce::String &title, bool bottomLine);
// The text of a drag whose one source is the record (the empty text for none).
juce::String sectionlists_dragdescription(t_objectinfo *record);

// ---- the objects-by-category box ---------------------------------------------------------------

struct t_obc {
    t_jbox box;
    ObjectsByCategoryComponent *view;
    t_symbol *selectedname;
    t_symbol *fontname;
    t_symbol *dragrole;
    double scrollpos;
    t_catinfo_array cats;
};

// The object record of a lookup entry: name, kind "object", its digest (null without one), the
// entry as info.
t_objectinfo *obc_makeobjectinfo(struct _dictionary *entry);

class ObjectsByCategory : public HierarchicalListBoxModel {
public:
    explicit ObjectsByCategory(t_obc *box) : box(box) {}
    ~ObjectsByCategory() override;

    int getNumSections() override;
    void *getSectionAtIndex(int index) override;
    bool isSectionOpen(void *section) override;
    void sectionSetOpen(void *section, bool open) override;
    bool sectionShowsAll(void *section) override;
    void sectionSetShowsAll(void *section, bool showsAll) override;
    bool isSectionHeaderVisible(void *section) override;
    int getNumRowsForSection(void *section) override;
    juce::String getSectionHeaderName(void *section) override;
    int getSectionDefaultShowingItemCount(void *section) override;
    void getSectionItem(void *section, int row, juce::Image &image, juce::String &name,
                        juce::String &secondary) override;
    void sectionItemClicked(void *section, int row, const juce::MouseEvent &e) override;
    void sectionItemDoubleClicked(void *section, int row, const juce::MouseEvent &e) override;
    void selectedRowsChangedInSection(void *section, int row) override;
    bool paintSectionRowItem(void *section, int row, juce::Graphics &g, int width, int height,
                             bool selected) override;
    bool paintSectionHeader(void *section, juce::Graphics &g, int width, int height, bool selected) override;
    int getRowHeight() override;
    bool getSelectionIsCircular() override;
    juce::String getSectionDragSourceDescription(void *section, const juce::SparseSet<int> &rows) override;

    // The header's title, "Name (n)" or "Name (10 of n)".
    juce::String headerTitle(void *section);
    // The box is going: the model no longer reaches it.
    void detach() { box = nullptr; }

private:
    t_objectinfo *recordAt(void *section, int row);
    t_obc *box;
};

// A component that fills itself with one sectioned list box over a model it owns; the list's
// background is transparent.
class SectionListComponent : public juce::Component {
public:
    explicit SectionListComponent(HierarchicalListBoxModel *model);
    ~SectionListComponent() override;
    void resized() override;
    HierarchicalListBox &list() { return *listbox; }

private:
    std::unique_ptr<HierarchicalListBoxModel> model;
    std::unique_ptr<HierarchicalListBox> listbox;
};

class ObjectsByCategoryComponent : public SectionListComponent {
public:
    explicit ObjectsByCategoryComponent(t_obc *box);
    ~ObjectsByCategoryComponent() override;

    void discloseAllCategories();
    // Opens the section of the record, closes every other one.
    void discloseCategory(t_catinfo *record);
    void saveCategoryOpennessStates();
    void restoreCategoryOpennessStates();

    bool isFresh() const { return fresh; }
    void setFresh(bool f) { fresh = f; }
    ObjectsByCategory &model() { return *categories; }
    void detach();

private:
    t_obc *box;
    ObjectsByCategory *categories; // owned by the base
    bool fresh = true;
};

// The openness of sections by header name, shared by every objects-by-category view (null until
// the first save).
struct _hashtab *obc_opentab(void);

// ---- the reference list and the query list -----------------------------------------------------

// What the reference list and the query list boxes share, after the box header.
struct t_sectionlistbox {
    t_jbox box;
    ListSectionsComponent *component;
    char contains[kFilterTextSize];
    char startswith[kFilterTextSize];
    t_symbol *selectedname;
    t_symbol *fontname;
    double scrollpos;
};

struct t_refbar {
    t_sectionlistbox base;
    t_symbol *objectname;
    t_symbol *classnamespace;
    t_catinfo_list **categories;
    t_atom_long count;
    struct _hashtab *table; // key to section (not owning)
    t_atom selecteditem[2];
};

struct t_querylist {
    t_sectionlistbox base;
};

// The list-form sections of one box: both lists' model operations, which differ only where the
// two subclasses say.
class ListSectionsModel : public HierarchicalListBoxModel {
public:
    explicit ListSectionsModel(t_sectionlistbox *box) : box(box) {}

    int getNumSections() override;
    void *getSectionAtIndex(int index) override;
    bool isSectionOpen(void *section) override;
    void sectionSetOpen(void *section, bool open) override;
    bool sectionShowsAll(void *section) override;
    void sectionSetShowsAll(void *section, bool showsAll) override;
    bool isSectionHeaderVisible(void *section) override;
    int getNumRowsForSection(void *section) override;
    int getSectionDefaultShowingItemCount(void *section) override;
    void getSectionItem(void *section, int row, juce::Image &image, juce::String &name,
                        juce::String &secondary) override;
    void sectionItemClicked(void *section, int row, const juce::MouseEvent &e) override;
    bool paintSectionRowItem(void *section, int row, juce::Graphics &g, int width, int height,
                             bool selected) override;
    bool paintSectionHeader(void *section, juce::Graphics &g, int width, int height, bool selected) override;
    int getRowHeight() override;
    bool getSelectionIsCircular() override;
    bool getTopIsSelectable() override;
    juce::String getSectionDragSourceDescription(void *section, const juce::SparseSet<int> &rows) override;

    // "Title (marked)".
    juce::String headerTitle(void *section);
    // The row-th marked record of the section, or null.
    static t_objectinfo *recordAt(void *section, int row);
    void detach() { box = nullptr; }

protected:
    // The box's sections (null and 0 without).
    virtual t_catinfo_list **sections(long &count) = 0;
    // Fills a record's null digest from the class information when the box looks it up.
    virtual void fetchDigest(t_objectinfo *record) = 0;
    virtual bool headerBottomLine(t_catinfo_list *section) = 0;
    t_sectionlistbox *box;
};

class refbar : public ListSectionsModel {
public:
    explicit refbar(t_refbar *box) : ListSectionsModel(&box->base) {}
    juce::String getSectionHeaderName(void *section) override;
    void sectionItemDoubleClicked(void *section, int row, const juce::MouseEvent &e) override;
    void selectedRowsChangedInSection(void *section, int row) override;

protected:
    t_catinfo_list **sections(long &count) override;
    void fetchDigest(t_objectinfo *record) override;
    bool headerBottomLine(t_catinfo_list *section) override;
};

class QueryList : public ListSectionsModel {
public:
    explicit QueryList(t_querylist *box) : ListSectionsModel(&box->base) {}
    juce::String getSectionHeaderName(void *section) override;
    void sectionItemDoubleClicked(void *section, int row, const juce::MouseEvent &e) override;
    void selectedRowsChangedInSection(void *section, int row) override;

protected:
    t_catinfo_list **sections(long &count) override;
    void fetchDigest(t_objectinfo *record) override;
    bool headerBottomLine(t_catinfo_list *section) override;
};

// The component of a reference or query list box.
class ListSectionsComponent : public SectionListComponent {
public:
    ListSectionsComponent(t_sectionlistbox *box, ListSectionsModel *model);
    ~ListSectionsComponent() override;
    ListSectionsModel &model() { return *sections; }
    void detach();

private:
    t_sectionlistbox *box;
    ListSectionsModel *sections; // owned by the base
};

class refbarComponent final : public ListSectionsComponent {
public:
    explicit refbarComponent(t_refbar *box) : ListSectionsComponent(&box->base, new refbar(box)) {}
};

class QueryListComponent final : public ListSectionsComponent {
public:
    explicit QueryListComponent(t_querylist *box) : ListSectionsComponent(&box->base, new QueryList(box)) {}
};

// The query list's shared sections: 13 once built, else 0; and their release (tests only: the
// next query list box builds them again).
long querylist_sectioncount(void);
t_catinfo_list **querylist_sections(void);
void querylist_release_internal(void);

#endif
