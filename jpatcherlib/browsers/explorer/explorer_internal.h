// The explorer's record, its class-wide settings and the operations its tests, fuzz target and
// benchmark reach (see explorer.h).
#ifndef NOX_JPATCHERLIB_BROWSERS_EXPLORER_EXPLORER_INTERNAL_H
#define NOX_JPATCHERLIB_BROWSERS_EXPLORER_EXPLORER_INTERNAL_H

#include <string>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/browsers/explorer/explorer.h"

enum { EXPLORER_TAGCOUNT = 6, EXPLORER_QUERYTAG = 5 };
enum { EXPLORER_VIEW_ICON = 1, EXPLORER_VIEW_NAME = 2 };

// Ownership: the explorer makes the window patcher, which owns every box in it and the view; the
// explorer only listens to them and forgets them all on the patcher's "free". Targets, the owner
// view and `nox` are listened to, never owned. The query kinds belong to the class-wide list.
struct t_explorer {
    t_object ob;
    t_object *patcher;
    t_object *view;
    t_object *categorylabel;
    t_object *itemcountlabel;
    t_object *showlabel;
    t_object *categorybutton;
    t_object *filterfield;
    t_object *content;
    t_object *details;
    t_object *application;
    t_object *ownerpatcherview; // attribute "ownerpatcherview": set for an explorer in a drawer
    t_object *contentrule;
    t_object *tagrule;
    t_object *detailsrule;
    long viewkind;
    long iconwidth, iconheight;
    long cellwidth, cellheight;
    char detailsshown;
    char detailsprepared;
    t_object *tagbuttons[EXPLORER_TAGCOUNT];
    char tagstates[EXPLORER_TAGCOUNT];
    t_symbol *searchtext;
    t_object *query;
    t_symbol *querylabel;
    char querymenushowing;
    char querymenupending;
    t_object *target;
    double targetx, targety;
    char categorymenushowing;
    void *querymenutimer; // the scheduled call that opens the query menu; null when none waits
};

// The class-wide settings, saved as preferences.
struct t_explorer_settings {
    double rect[4];
    long viewkind;
    long iconwidth, iconheight;
    char startup;
    char hideaftercreate;
    char movebelowtarget;
    char listexamples;
};
t_explorer_settings &explorer_settings(void);

typedef long (*t_explorer_tagfilter)(t_explorer *x, t_symbol *name, t_symbol *digest, long flags);

t_explorer *explorer_new(void);
t_object *explorer_show(t_explorer *x, long indrawer);
void explorer_resized(t_explorer *x);
void explorer_setcontent(t_explorer *x, long kind, double scrollpos);
void explorer_iconzoomin(t_explorer *x);
void explorer_iconzoomout(t_explorer *x);
void explorer_seticonsize(t_explorer *x);
void explorer_settarget(t_explorer *x, t_object *view, t_pt *pt);
t_object *explorer_target(t_explorer *x);
void explorer_moveneartarget(t_explorer *x);
void explorer_createobject(t_explorer *x);
void explorer_makeobject(t_explorer *x, t_symbol *name);
void explorer_makedragobject(t_explorer *x, void *drag);
long explorer_isindrawer(t_explorer *x);
long explorer_viewnametoindex(t_symbol *name);
struct _noxclass *explorer_viewindextoclass(long index);
void explorer_setsearchtext(t_explorer *x, t_symbol *text);
void explorer_setselectedname(t_explorer *x, t_symbol *name, t_symbol *role);
t_symbol *explorer_systemfontname(void);
t_symbol *explorer_selectedname(t_explorer *x);
void *explorer_notify(t_explorer *x, t_symbol *s, t_symbol *msg, void *sender, void *data);

// Tags, filters, menus and the details text.
void explorer_inittags(void);
long explorer_tagcount(void);
t_symbol *explorer_taglabel(long index);
void explorer_initquery(t_explorer *x);
struct _linklist *explorer_querylist(void);
void explorer_maketextbuttontags(t_explorer *x);
void explorer_updatetextbuttontags(t_explorer *x);
void explorer_settagstate(t_explorer *x, long index, long exclusive);
void explorer_cleartextbuttontags(t_explorer *x);
void explorer_cleartagstate(t_explorer *x);
long explorer_textbuttontagindex(t_explorer *x, t_object *box);
double explorer_tagwidth(t_explorer *x, long index);
void explorer_updatequerytaglabel(t_explorer *x);
void explorer_refilter(t_explorer *x);
long explorer_filtermethod(void *x, t_symbol *name, t_symbol *digest, long flags, t_symbol *kind);
void explorer_tagclick(t_explorer *x, t_object *button);
void explorer_armquerymenu(t_explorer *x);
void explorer_querymenu(t_explorer *x);
// Drops a scheduled opening of the query menu.
void explorer_cancelquerymenu(t_explorer *x);
void explorer_categorymenu(t_explorer *x);
void explorer_updateitemcount(t_explorer *x);
void explorer_preparedetails(t_explorer *x);
void explorer_setdetails(t_explorer *x, t_symbol *name, t_symbol *role);
void explorer_setdetails_default(t_explorer *x);
void explorer_setdetails_objname(t_explorer *x, t_symbol *category, t_symbol *name);
void explorer_setdetails_filename(t_explorer *x, t_symbol *name);
void explorer_linkaction(t_explorer *x, long ac, t_atom *av);
void explorer_option_listexamples(t_explorer *x);
// The examples cache forgotten (tests only: the running program never refreshes it).
void explorer_forgetexamples_internal(void);
// The query list made again on next use (tests only).
void explorer_forgetquerylist_internal(void);
// The class-information lookup the details text calls, in front of the kernel's (which answers
// null in this system). Tests set one; null restores the kernel's.
typedef struct _dictionary *(*t_explorer_classinfo_fn)(t_symbol *classname);
void explorer_setclassinfo_internal(t_explorer_classinfo_fn fn);
struct _dictionary *explorer_classinfo(t_symbol *name);
// The box text helpers shared by both files.
t_object *explorer_makebox(t_explorer *x, const std::string &text);
std::string explorer_quotedfont(void);

#endif
