// The component of an objects-by-category box: its sectioned list, the disclosure of categories,
// and the openness of sections kept by header name across views and refilters in one table that
// every view of the class shares.
#include "core/kernel/hashtab.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/browsers/lists/browserlists_internal.h"

namespace {

// Section header name to 1 (open) or 0 (closed); made on the first save, kept for the run.
t_hashtab *s_obc_opentab = nullptr;

} // namespace

t_hashtab *obc_opentab(void) { return s_obc_opentab; }

ObjectsByCategoryComponent::ObjectsByCategoryComponent(t_obc *b)
    : SectionListComponent(new ObjectsByCategory(b)), box(b),
      categories(static_cast<ObjectsByCategory *>(list().getHierarchicalModel()))
{
}

ObjectsByCategoryComponent::~ObjectsByCategoryComponent()
{
    if (box && box->view == this)
        box->view = nullptr;
}

void ObjectsByCategoryComponent::detach()
{
    box = nullptr;
    categories->detach();
}

void ObjectsByCategoryComponent::discloseAllCategories()
{
    for (int i = 0; i < categories->getNumSections(); i++)
        list().setHeaderOpen(categories->getSectionAtIndex(i), true);
}

void ObjectsByCategoryComponent::discloseCategory(t_catinfo *record)
{
    for (int i = 0; i < categories->getNumSections(); i++) {
        void *s = categories->getSectionAtIndex(i);
        list().setHeaderOpen(s, s == record);
    }
}

void ObjectsByCategoryComponent::saveCategoryOpennessStates()
{
    if (!s_obc_opentab)
        s_obc_opentab = hashtab_new(0);
    if (!s_obc_opentab)
        return;
    for (int i = 0; i < categories->getNumSections(); i++) {
        void *s = categories->getSectionAtIndex(i);
        hashtab_storelong(s_obc_opentab, static_cast<t_catinfo *>(s)->name, categories->isSectionOpen(s) ? 1 : 0);
    }
}

void ObjectsByCategoryComponent::restoreCategoryOpennessStates()
{
    if (!s_obc_opentab)
        return;
    bool restored = false;
    for (int i = 0; i < categories->getNumSections(); i++) {
        void *s = categories->getSectionAtIndex(i);
        t_atom_long open = 0;
        if (hashtab_lookuplong(s_obc_opentab, static_cast<t_catinfo *>(s)->name, &open) == NOX_ERR_NONE) {
            categories->sectionSetOpen(s, open != 0);
            restored = true;
        }
    }
    // The list counted its rows before the restore: it counts them again.
    if (restored)
        list().updateContent();
}
