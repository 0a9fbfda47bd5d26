// The model of the objects-by-category list: one section per category record of the box, one row
// per object record; headers count the objects ("Math (37)", "Math (10 of 37)"); rows show the
// object icon, the class name and its digest. Selection, option-clicks and double-clicks reach the
// box's listeners.
#include "core/files/filekind.h"
#include "core/files/translation.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/registry.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/refpages/refpage.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"

namespace {

// Interns the name on each call.
t_symbol *S(const char *s) { return gensym(s); }

// Sections are elements of the box's category array, which catinfo_array_rebuild frees and
// replaces, so section pointers last only until the next rebuild.
t_catinfo *cat(void *s) { return static_cast<t_catinfo *>(s); }

} // namespace

// The model owns neither the box nor its records.
ObjectsByCategory::~ObjectsByCategory() = default;

// A detached model, whose box is gone, shows no sections.
int ObjectsByCategory::getNumSections() { return box ? static_cast<int>(box->cats.count) : 0; }

void *ObjectsByCategory::getSectionAtIndex(int index)
{
    return box && box->cats.categories && index >= 0 && index < box->cats.count ? box->cats.categories + index : nullptr;
}

bool ObjectsByCategory::isSectionOpen(void *s) { return s && cat(s)->open; }

void ObjectsByCategory::sectionSetOpen(void *s, bool open)
{
    if (!s)
        return;
    // After the change the box is told "countchanged" so its listeners can recount rows; a
    // detached model only updates the record.
    cat(s)->open = open ? 1 : 0;
    if (box)
        object_notify(box, S("countchanged"), nullptr);
}

bool ObjectsByCategory::sectionShowsAll(void *s) { return s && cat(s)->showsall; }

void ObjectsByCategory::sectionSetShowsAll(void *s, bool all)
{
    if (!s)
        return;
    cat(s)->showsall = all ? 1 : 0;
    if (box)
        object_notify(box, S("countchanged"), nullptr);
}

// Categories without objects hide their header.
bool ObjectsByCategory::isSectionHeaderVisible(void *s) { return s && cat(s)->total != 0; }

// Rows are counted by `total`.
int ObjectsByCategory::getNumRowsForSection(void *s) { return s ? static_cast<int>(cat(s)->total) : 0; }

juce::String ObjectsByCategory::getSectionHeaderName(void *s)
{
    return s ? sectionlists_text(cat(s)->name) : juce::String();
}

int ObjectsByCategory::getSectionDefaultShowingItemCount(void *) { return kSectionDefaultRows; }

t_objectinfo *ObjectsByCategory::recordAt(void *s, int row)
{
    // Bounded by `count`, so a row at or past `count` has no record and the item outputs are left
    // untouched.
    return s && row >= 0 && row < cat(s)->count ? cat(s)->objects[row] : nullptr;
}

void ObjectsByCategory::getSectionItem(void *s, int row, juce::Image &image, juce::String &name, juce::String &secondary)
{
    t_objectinfo *r = recordAt(s, row);
    if (!r)
        return;
    name = sectionlists_text(r->name);
    // The digest comes from the class's reference information on first display, and is stored with
    // that dictionary only when it holds a non-null "digest" symbol; otherwise the lookup runs
    // again at the next paint.
    if (!r->digest) {
        if (t_dictionary *info = object_refpage_get_class_info_fromclassname(r->name)) {
            t_symbol *digest = nullptr;
            if (dictionary_getsym(info, S("digest"), &digest) == NOX_ERR_NONE && digest) {
                r->digest = digest;
                r->info = info;
            }
        }
    }
    if (r->digest)
        secondary = sectionlists_text(r->digest);
    // Every row gets the icon of kind "object"; if that icon is invalid, the image is left as it
    // was.
    juce::Image icon = sectionlists_kindicon(S("object"));
    if (icon.isValid())
        image = icon;
}

void ObjectsByCategory::sectionItemClicked(void *s, int row, const juce::MouseEvent &e)
{
    selectedRowsChangedInSection(s, row);
    t_objectinfo *r = recordAt(s, row);
    // An option-click first selects the row, then sends the box "iconaltclicked" with the class
    // name.
    if (r && box && e.mods.isAltDown())
        object_notify(box, S("iconaltclicked"), r->name);
}

void ObjectsByCategory::sectionItemDoubleClicked(void *, int, const juce::MouseEvent &)
{
    // The row is ignored: "makeone" acts on the box's selected name, which the click before it has
    // set.
    if (box)
        object_notify(box, S("action"), S("makeone"));
}

void ObjectsByCategory::selectedRowsChangedInSection(void *s, int row)
{
    t_objectinfo *r = recordAt(s, row);
    // Selection sets the box's "selectedname" attribute to the record's class name.
    if (r && box)
        object_attr_setsym(box, S("selectedname"), r->name);
}

bool ObjectsByCategory::paintSectionRowItem(void *s, int row, juce::Graphics &g, int width, int height, bool selected)
{
    juce::Image image;
    juce::String name, digest;
    getSectionItem(s, row, image, name, digest);
    return sectionlists_paintrow(*this, s, row, g, width, height, selected, image, name, digest);
}

juce::String ObjectsByCategory::headerTitle(void *s)
{
    const int64_t total = s ? cat(s)->total : 0;
    // With 37 objects and not showing all, the title reads "Math (10 of 37)"; with 8 it reads
    // "Math (8)" either way. The " of " is translated.
    juce::String count(total);
    // Only a section that hides rows shows how many it shows (a section of fewer rows than the
    // default count that kept "shows less" from an earlier list shows them all).
    if (!sectionShowsAll(s) && total > kSectionDefaultRows)
        count = juce::String(kSectionDefaultRows) + juce::String::fromUTF8(str_tr(" of ")) + juce::String(total);
    return getSectionHeaderName(s) + " (" + count + ")";
}

bool ObjectsByCategory::paintSectionHeader(void *s, juce::Graphics &g, int width, int height, bool selected)
{
    if (!s)
        return false;
    // The bottom line is drawn only under an open section that has objects.
    return sectionlists_paintheader(*this, s, g, width, height, selected, headerTitle(s),
                                    cat(s)->total > 0 && isSectionOpen(s));
}

int ObjectsByCategory::getRowHeight() { return kSectionRowHeight; }

// Moving the selection past either end does not wrap.
bool ObjectsByCategory::getSelectionIsCircular() { return false; }

juce::String ObjectsByCategory::getSectionDragSourceDescription(void *s, const juce::SparseSet<int> &rows)
{
    // Only the first selected row gives the drag text, as in the list-form model.
    const int first = rows.isEmpty() ? -1 : rows[0];
    if (first < 0)
        return {};
    return sectionlists_dragdescription(recordAt(s, first));
}
