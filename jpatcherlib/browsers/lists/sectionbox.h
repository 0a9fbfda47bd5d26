// The box steps the sectioned browser lists share: the flags, the common messages and attributes,
// the view protocol and the filter messages of the reference and query lists.
#ifndef NOX_JPATCHERLIB_BROWSERS_LISTS_SECTIONBOX_H
#define NOX_JPATCHERLIB_BROWSERS_LISTS_SECTIONBOX_H

#include "jpatcherlib/browsers/lists/browserlists_internal.h"

// Draw the first inlet, no frame, grow in both directions.
constexpr long kSectionBoxFlags = JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_GROWBOTH;

// "notify", "patcherview_vis" and "patcherview_invis" of every sectioned list box; the attributes
// "fontname", "selectedname" and "scrollpos" and the default of "patching_rect" of the two
// list-form boxes (whose record starts with t_sectionlistbox), with their "freepatcherview".
void sectionbox_addviewmessages(struct _noxclass *c);
void sectionbox_addcommon(struct _noxclass *c);

void sectionbox_init(t_sectionlistbox *b);
// The box goes or its view lets the component go: the component no longer reaches the box.
void sectionbox_forgetcomponent(t_sectionlistbox *b);
// The view protocol's step every box takes: asks the view for its component (not used), shows c
// and hands it to the view, which owns it from then on.
void sectionbox_handtoview(t_jbox *box, t_object *view, juce::Component *c);
// "newpatcherview": hands the new component to the view; the box follows it from now on.
bool sectionbox_newview(t_sectionlistbox *b, t_object *view, ListSectionsComponent *c);
// Marks every section of the box with the filter.
typedef void (*t_sectionbox_markfn)(t_sectionlistbox *b, t_objectinfo_filterfn filter, const char *text);
// A filter message: the text (null: empty) into the filter's buffer, the marks, the list re-read.
void sectionbox_filter(t_sectionlistbox *b, char (&buffer)[kFilterTextSize], t_symbol *text,
                       t_objectinfo_filterfn filter, t_sectionbox_markfn mark);
// Scrolls the section's header to the top; nothing without a section or a component.
void sectionbox_scrollto(t_sectionlistbox *b, t_catinfo_list *section);

#endif
