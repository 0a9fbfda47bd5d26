// The reference sidebar's record and the operations its tests reach (see refbarwindow.h).
#ifndef NOX_JPATCHERLIB_BROWSERS_SIDEBAR_REFBARWINDOW_INTERNAL_H
#define NOX_JPATCHERLIB_BROWSERS_SIDEBAR_REFBARWINDOW_INTERNAL_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_types.h"
#include "core/kernel/linklist.h"
#include "jpatcherlib/browsers/sidebar/refbarwindow.h"

// Ownership: the sidebar owns its patcher (and so every box in it). The view belongs to the
// patcher; the tracked view, the holder, the owner and `nox` are only listened to. The class
// information dictionary is borrowed from the lookup that answered it. The histories hold
// symbols, which are never freed.
struct t_refbarwindow {
    t_object ob;
    t_object *patcher;        // the patcher the sidebar builds and owns
    t_object *view;           // attribute "view": the patcher view showing that patcher
    t_object *refbar;         // the reference list box
    t_object *globalreceiver; // `nox` while the sidebar listens to its "activewindow"
    t_object *trackedview;    // the patcher view whose selection is followed
    t_object *holder;         // the window holding the owner view
    t_object *namebox;        // markup: the object's name
    t_object *digestbox;      // comment: the object's digest
    t_object *detailspanel;   // panel framing the details
    t_object *searchbox;      // searchentry: the filter field
    t_object *operatorslink;  // markup: the link to the operator list
    t_object *details;        // markup: the details
    char dragging;
    char showdetails; // attribute "showdetails"
    t_symbol *objectname;
    t_symbol *classnamespace;
    t_dictionary *classinfo;
    t_rect rect; // the view's rectangle as last laid out
    t_linklist *backhistory;
    t_linklist *forwardhistory;
    char goingback;
    char goingforward;
    t_object *ownerpatcherview; // attribute "ownerpatcherview"
};

// The class-information lookup the sidebar calls, in front of the kernel's (which answers null in
// this system). Tests set one to reach the object pages; null restores the kernel's lookup.
typedef t_dictionary *(*t_refbarwindow_classinfo_fn)(t_symbol *name_space, t_symbol *classname);
void refbarwindow_setclassinfo_internal(t_refbarwindow_classinfo_fn fn);

t_refbarwindow *refbarwindow_new(t_symbol *objectname, void *ignored, t_object *owner);
void refbarwindow_free(t_refbarwindow *x);
t_object *refbarwindow_makepatcherview(t_refbarwindow *x, long flag);
void refbarwindow_checkselection(t_refbarwindow *x);
void refbarwindow_followactivewindow(t_refbarwindow *x, t_object *window);
void refbarwindow_showobject(t_refbarwindow *x, t_symbol *name);
void refbarwindow_showobjectandlayout(t_refbarwindow *x, t_symbol *name);
void refbarwindow_showoperators(t_refbarwindow *x);
void refbarwindow_layout(t_refbarwindow *x);
void refbarwindow_back(t_refbarwindow *x);
void refbarwindow_forward(t_refbarwindow *x);
void refbarwindow_setdetails(t_refbarwindow *x, t_dictionary *d, t_symbol *name, long objectkind);
void refbarwindow_forgetobject(t_refbarwindow *x);
// The operations nothing in the system calls: the selection-tracking switch and the details
// toggle, each with the on/off state of a command (reported only while the reference list exists).
void refbarwindow_toggleselectiontracking(t_refbarwindow *x);
long refbarwindow_selectiontracking_state(t_refbarwindow *x, t_symbol *command);
void refbarwindow_toggledetails(t_refbarwindow *x);
long refbarwindow_details_state(t_refbarwindow *x, t_symbol *command);
long refbarwindow_selectiontracking(void);
void refbarwindow_defaultrect(t_rect *r);
void refbarwindow_webrect(t_refbarwindow *x, t_rect *r);
void refbarwindow_messagerect(t_refbarwindow *x, t_rect *r);

#endif
