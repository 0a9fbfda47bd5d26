// The model of a list of list-form sections (the reference list and the query list): each section's
// rows are its marked records in list order; headers show the number of marked rows; rows show the
// record's kind icon, its name and its digest.
#include "core/kernel/common_symbols.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"

namespace {

// The list box hands sections back as opaque pointers; here each one is a t_catinfo_list taken
// from sections().
t_catinfo_list *cat(void *s) { return static_cast<t_catinfo_list *>(s); }

} // namespace

// The count is clamped to the int range, so a negative count gives no sections.
int ListSectionsModel::getNumSections()
{
    long n = 0;
    sections(n);
    return static_cast<int>(juce::jlimit(0L, static_cast<long>(INT_MAX), n));
}

// Checked against the current count, so an index that is out of range, or a box without sections,
// gives null.
void *ListSectionsModel::getSectionAtIndex(int index)
{
    long n = 0;
    t_catinfo_list **c = sections(n);
    return c && index >= 0 && index < n ? c[index] : nullptr;
}

// A null section reads as closed here and as not showing all below, and the setters ignore it.
bool ListSectionsModel::isSectionOpen(void *s) { return s && cat(s)->open; }

void ListSectionsModel::sectionSetOpen(void *s, bool open)
{
    if (s)
        cat(s)->open = open ? 1 : 0;
}

bool ListSectionsModel::sectionShowsAll(void *s) { return s && cat(s)->showsall; }

void ListSectionsModel::sectionSetShowsAll(void *s, bool all)
{
    if (s)
        cat(s)->showsall = all ? 1 : 0;
}

// A section with no marked record hides its header, so a filter that marks nothing hides the
// section.
bool ListSectionsModel::isSectionHeaderVisible(void *s) { return s && cat(s)->nummarked != 0; }

// Rows count only marked records, clamped to the int range; row n is the n-th marked record, not
// the n-th record.
int ListSectionsModel::getNumRowsForSection(void *s)
{
    return s ? static_cast<int>(juce::jlimit<int64_t>(0, INT_MAX, cat(s)->nummarked)) : 0;
}

int ListSectionsModel::getSectionDefaultShowingItemCount(void *) { return kSectionDefaultRows; }

t_objectinfo *ListSectionsModel::recordAt(void *s, int row) { return s ? catinfo_list_getmarked(cat(s), row) : nullptr; }

void ListSectionsModel::getSectionItem(void *s, int row, juce::Image &image, juce::String &name, juce::String &secondary)
{
    t_objectinfo *r = recordAt(s, row);
    if (!r)
        return;
    name = sectionlists_text(r->name);
    // Digests are fetched lazily on first display by the subclass; if one is still missing, the
    // secondary text stays empty.
    if (!r->digest)
        fetchDigest(r);
    secondary = r->digest ? sectionlists_text(r->digest) : juce::String();
    image = sectionlists_kindicon(r->kind);
}

void ListSectionsModel::sectionItemClicked(void *s, int row, const juce::MouseEvent &)
{
    // A click only reports the selection; what that does is up to the subclass.
    selectedRowsChangedInSection(s, row);
}

bool ListSectionsModel::paintSectionRowItem(void *s, int row, juce::Graphics &g, int width, int height, bool selected)
{
    juce::Image image;
    juce::String name, digest;
    getSectionItem(s, row, image, name, digest);
    // False from the painter, when the application's look-and-feel is missing, lets the list box
    // paint the row itself.
    return sectionlists_paintrow(*this, s, row, g, width, height, selected, image, name, digest);
}

juce::String ListSectionsModel::headerTitle(void *s)
{
    // With 3 marked records under "Title" this gives "Title (3)".
    return getSectionHeaderName(s) + " (" + juce::String(s ? cat(s)->nummarked : 0) + ")";
}

bool ListSectionsModel::paintSectionHeader(void *s, juce::Graphics &g, int width, int height, bool selected)
{
    if (!s)
        return false;
    // Whether a line is drawn under the header is decided by the subclass.
    return sectionlists_paintheader(*this, s, g, width, height, selected, headerTitle(s), headerBottomLine(cat(s)));
}

int ListSectionsModel::getRowHeight() { return kSectionRowHeight; }

bool ListSectionsModel::getSelectionIsCircular() { return false; }

bool ListSectionsModel::getTopIsSelectable() { return false; }

juce::String ListSectionsModel::getSectionDragSourceDescription(void *s, const juce::SparseSet<int> &rows)
{
    // Only the first selected row gives the drag text: for rows {4, 7} it is the record at row 4;
    // no selection gives the empty text.
    const int first = rows.isEmpty() ? -1 : rows[0];
    if (first < 0)
        return {};
    return sectionlists_dragdescription(recordAt(s, first));
}
