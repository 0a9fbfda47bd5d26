// The box steps the sectioned browser lists share (see sectionbox.h).
#include "jpatcherlib/browsers/lists/sectionbox.h"

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"

namespace {

using nox_kernel_internal::as_method;

// Passes every notification on to the generic box handler unchanged, so the sectioned boxes keep
// the standard jbox handling of attribute and patcher notifications.
void *sectionbox_notify(t_jbox *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    return jbox_notify(x, s, msg, sender, data);
}

// Answers the view's show and hide messages with nothing; the box keeps its state when its view is
// shown or hidden.
void *sectionbox_nothing(t_jbox *, t_object *) { return nullptr; }

// When the view frees, the component it owns goes with it, so the box drops its pointer and the
// component stops reaching back into the box.
void *sectionbox_freepatcherview(t_sectionlistbox *b, t_object *)
{
    sectionbox_forgetcomponent(b);
    return nullptr;
}

} // namespace

void sectionbox_addviewmessages(t_noxclass *c)
{
    class_addmethod(c, as_method(sectionbox_notify), "notify", atomtype_private, 0);
    class_addmethod(c, as_method(sectionbox_nothing), "patcherview_vis", atomtype_private, 0);
    class_addmethod(c, as_method(sectionbox_nothing), "patcherview_invis", atomtype_private, 0);
    // Every box of the class starts at 100 by 100 at the origin unless its arguments give a rect.
    class_attr_addattr_parse(c, gensym("patching_rect"), "default", _sym_float64, 0, "0. 0. 100. 100.");
}

void sectionbox_addcommon(t_noxclass *c)
{
    // The list-form boxes take the view messages too, then add their own freeing message and
    // stored fields.
    sectionbox_addviewmessages(c);
    class_addmethod(c, as_method(sectionbox_freepatcherview), "freepatcherview", atomtype_private, 0);
    // Each attribute reads and writes the field at its offset in t_sectionlistbox, so any class
    // given these attributes must start its record with that struct.
    class_addattr(c, attr_offset_new("fontname", _sym_symbol, 0, nullptr, nullptr, offsetof(t_sectionlistbox, fontname)));
    class_addattr(c, attr_offset_new("selectedname", _sym_symbol, 0, nullptr, nullptr,
                                     offsetof(t_sectionlistbox, selectedname)));
    class_addattr(c, attr_offset_new("scrollpos", _sym_float64, 0, nullptr, nullptr, offsetof(t_sectionlistbox, scrollpos)));
}

void sectionbox_init(t_sectionlistbox *b)
{
    b->component = nullptr;
    // Both filter texts start as empty C strings, so no row is filtered out until a filter message
    // arrives.
    b->contains[0] = 0;
    b->startswith[0] = 0;
    b->selectedname = _sym_nothing;
    b->fontname = _sym_nothing;
    b->scrollpos = 0.;
}

void sectionbox_forgetcomponent(t_sectionlistbox *b)
{
    // Detaching first clears the component's link to the box, so a component that outlives the box
    // never touches it.
    if (b->component)
        b->component->detach();
    b->component = nullptr;
}

void sectionbox_handtoview(t_jbox *box, t_object *view, juce::Component *c)
{
    juce::Component *unused = nullptr;
    object_method(view, _sym_getcomponent, &unused);
    c->setVisible(true);
    // Ownership of the component passes to the view here; the box keeps only a pointer that does
    // not own it.
    object_method(view, _sym_setcontainedcomponent, box, c);
}

bool sectionbox_newview(t_sectionlistbox *b, t_object *view, ListSectionsComponent *c)
{
    // An earlier view keeps its component; the box follows the latest one.
    sectionbox_forgetcomponent(b);
    // The pointer is set before the hand-off, so filter and scroll messages reach the component as
    // soon as the view holds it.
    b->component = c;
    sectionbox_handtoview(&b->box, view, c);
    return true;
}

void sectionbox_filter(t_sectionlistbox *b, char (&buffer)[kFilterTextSize], t_symbol *text,
                       t_objectinfo_filterfn filter, t_sectionbox_markfn mark)
{
    sectionlists_copyfiltertext(buffer, text ? text->name : "");
    // Marks are set before the list re-reads, so updateContent counts the rows that match the new
    // text.
    mark(b, filter, buffer);
    if (b->component)
        b->component->list().updateContent();
}

void sectionbox_scrollto(t_sectionlistbox *b, t_catinfo_list *section)
{
    if (section && b->component)
        b->component->list().scrollToSectionHeader(section);
}
