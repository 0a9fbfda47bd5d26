/* The data view: the model of a table or sectioned list that a window or box shows. A kernel
 * object (class "jdataview", "nobox") holding sections of rows, the columns (jcolumn.h), one
 * client object and the view settings. It draws nothing: every patcher view that shows it gets a
 * component (jdataview_component.h) that it tells of every change by a named notification, and
 * the components ask it, and through it the client, for what they paint.
 *
 * Rows are the client's opaque pointers; the data view never looks inside one. For every cell it
 * asks the client by message, passing the column's name and the row (the wrappers below).
 *
 * Main thread only, except jdataview_redrawrow and jdataview_redrawcell, which may be called
 * from any thread and reach the main thread through the deferred queue. C-compatible. */
#ifndef NOX_COMPONENTS_JDATAVIEW_H
#define NOX_COMPONENTS_JDATAVIEW_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/components/indexmap.h"
#include "jpatcherlib/components/jcolumn.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _jsurface;

/* A section: a titled run of rows. The data view's section list owns it. */
typedef struct _jdv_section {
    t_symbol *name;
    char open;
    char headervisible;
    t_indexmap *rows;
    void *assoc;
    struct _jsurface *icon;
} t_jdv_section;

/* The data of the cell notifications. */
typedef struct _celldesc {
    long row;     /* index within its section, -1 for a whole column or none */
    long column;  /* column id, -1 for a whole row */
    t_jdv_section *section;
    long value;   /* the enable flag of "rowenabled" and "cellenabled", else 0 */
} t_celldesc;

/* What a client's custom sort learns from "sortdata"; valid during one sort. */
typedef struct _jdv_sortrec {
    t_jcolumn *column;
    char forward;
    t_object *client;
    t_object *dataview;
} t_jdv_sortrec;

/* The data view record. The lists live in a private body (jdataview.cpp). */
typedef struct _jdataview {
    t_object ob;
    void *body;
    t_object *client;
    long numcolumns;
    double rowheight;
    t_jrgba rowcolor1;
    t_jrgba rowcolor2;
    t_jrgba selectcolor;
    t_jrgba bordercolor;
    char bordercolorset;
    char canselectmultiple;
    long inset;
    char autosizeright;
    char autosizebottom;
    char dragenabled;
    t_symbol *fontname;
    double fontsize;
    t_symbol *columnheadercluemsg;
    char autosizerightcolumn;
    char customselectcolor;
    void *qelem;
    double columnheaderheight;
    char drawgrid;
    long rowinsettop;
    long rowinsetbottom;
    long borderthickness;
    char keyfocusable;
    char enabledeletekey;
    char usegradient;
    char inchange;
    char hscrollshown;
    char vscrollshown;
    char scrollbarsset;
    char overridefocus;
    char usesystemfont;
    t_jcolumn *searchcolumn;
    t_jcolumn *returnkeycolumn;
    char usecharheightfont;
    char paintcellseparator;
    t_jcolumn *pendingsortcolumn;
} t_jdataview;

/* Start-up: the classes "jdataview" and "jcolumn" (and the index map's). */
void jdataview_initclass(void);

/* ---- creation, client, components ---- */
t_jdataview *jdataview_new(void);
void jdataview_setclient(t_jdataview *dv, t_object *client);
t_object *jdataview_getclient(t_jdataview *dv);
/* Makes a component for the patcher view (through the registered factory; without one nothing
 * is made) and hands it to the view with "setcontainedcomponent" (box, component). */
void jdataview_patchervis(t_jdataview *dv, t_object *patcherview, t_object *box);
void jdataview_patcherinvis(t_jdataview *dv, t_object *patcherview);
void jdataview_notifycomponents(t_jdataview *dv, t_symbol *name, void *data);
long jdataview_numcomponents(t_jdataview *dv);

/* ---- sections ---- */
t_jdv_section *jdataview_newsection(t_jdataview *dv, const char *name, void *assoc, struct _jsurface *icon,
                                    char initiallyopen, char headervisible);
long jdataview_numsections(t_jdataview *dv);
t_jdv_section *jdataview_getnthsection(t_jdataview *dv, long index);
t_symbol *jdataview_section_getname(t_jdataview *dv, t_jdv_section *s);
long jdataview_section_isopen(t_jdataview *dv, t_jdv_section *s);
long jdataview_section_headervisible(t_jdataview *dv, t_jdv_section *s);
struct _jsurface *jdataview_section_geticon(t_jdataview *dv, t_jdv_section *s);
long jdataview_section_setopen(t_jdataview *dv, t_jdv_section *s, long open);
long jdataview_section_getnumrows(t_jdataview *dv, t_jdv_section *s);
void jdataview_scrolltosection(t_jdataview *dv, t_jdv_section *s);
void jdataview_scrolltotop(t_jdataview *dv);

/* ---- rows ---- */
void jdataview_addrow(t_jdataview *dv, void *row);
void jdataview_addrows(t_jdataview *dv, long count, void **rows);
void jdataview_addrowtosection(t_jdataview *dv, t_jdv_section *s, void *row);
void jdataview_addrowstosection(t_jdataview *dv, t_jdv_section *s, long count, void **rows);
void jdataview_deleterow(t_jdataview *dv, void *row);
void jdataview_deleterows(t_jdataview *dv, long count, void **rows);
void jdataview_deleteselectedrows(t_jdataview *dv);
void jdataview_deleteselectedrowsforview(t_jdataview *dv, t_object *patcherview);
void jdataview_clear(t_jdataview *dv);
int32_t jdataview_getnumrows(t_jdataview *dv);
void *jdataview_id2row(t_jdataview *dv, t_jdv_section *s, long index);
/* The row's index in the first section holding it, that section written to *section; -1 and a
 * null section for a row that no section holds. */
long jdataview_row2id(t_jdataview *dv, void *row, t_jdv_section **section);
void **jdataview_getallrows(t_jdataview *dv);
void jdataview_showrow(t_jdataview *dv, void *row);
void jdataview_redrawrow(t_jdataview *dv, void *row);
void jdataview_enablerow(t_jdataview *dv, void *row, long enable);
t_object *jdataview_getrowobject(t_jdataview *dv, void *row);

/* ---- settings ---- */
void jdataview_setheight(t_jdataview *dv, long height);
long jdataview_getheight(t_jdataview *dv);
void jdataview_setcolumnheaderheight(t_jdataview *dv, double height);
double jdataview_getcolumnheaderheight(t_jdataview *dv);
void jdataview_setfontname(t_jdataview *dv, t_symbol *name);
t_symbol *jdataview_getfontname(t_jdataview *dv);
void jdataview_setfontsize(t_jdataview *dv, double size);
double jdataview_getfontsize(t_jdataview *dv);
void jdataview_setusesystemfont(t_jdataview *dv, long way);
long jdataview_getusesystemfont(t_jdataview *dv);
void jdataview_setusecharheightfont(t_jdataview *dv, long way);
void jdataview_setrowcolor1(t_jdataview *dv, const t_jrgba *c);
void jdataview_setrowcolor2(t_jdataview *dv, const t_jrgba *c);
void jdataview_setselectcolor(t_jdataview *dv, const t_jrgba *c);
void jdataview_getselectcolor(t_jdataview *dv, t_jrgba *c);
void jdataview_setcustomselectcolor(t_jdataview *dv, long way);
long jdataview_getcustomselectcolor(t_jdataview *dv);
void jdataview_setusegradient(t_jdataview *dv, long way);
long jdataview_getusegradient(t_jdataview *dv);
void jdataview_setdrawgrid(t_jdataview *dv, long way);
long jdataview_getdrawgrid(t_jdataview *dv);
void jdataview_setpaintcellseparator(t_jdataview *dv, long way);
long jdataview_getpaintcellseparator(t_jdataview *dv);
void jdataview_setrowinset(t_jdataview *dv, long top, long bottom);
void jdataview_getrowinset(t_jdataview *dv, long *top, long *bottom);
long jdataview_getinset(t_jdataview *dv);
void jdataview_setborderthickness(t_jdataview *dv, long thickness);
long jdataview_getborderthickness(t_jdataview *dv);
void jdataview_setbordercolor(t_jdataview *dv, const t_jrgba *c);
/* 0 and *c untouched while no border colour was ever set, else 1. */
long jdataview_getbordercolor(t_jdataview *dv, t_jrgba *c);
void jdataview_setcanselectmultiple(t_jdataview *dv, long way);
long jdataview_getcanselectmultiple(t_jdataview *dv);
void jdataview_setkeyfocusable(t_jdataview *dv, long way);
long jdataview_getkeyfocusable(t_jdataview *dv);
void jdataview_setenabledeletekey(t_jdataview *dv, long way);
long jdataview_getenabledeletekey(t_jdataview *dv);
void jdataview_setoverridefocus(t_jdataview *dv, long way);
long jdataview_getoverridefocus(t_jdataview *dv);
void jdataview_setdragenabled(t_jdataview *dv, long way);
long jdataview_getdragenabled(t_jdataview *dv);
void jdataview_setautosizeright(t_jdataview *dv, long way);
void jdataview_setautosizebottom(t_jdataview *dv, long way);
void jdataview_setautosizerightcolumn(t_jdataview *dv, long way);
long jdataview_getautosizerightcolumn(t_jdataview *dv);
void jdataview_setsearchcolumn(t_jdataview *dv, t_jcolumn *c);
void jdataview_setreturnkeycolumn(t_jdataview *dv, t_jcolumn *c);
t_jcolumn *jdataview_getreturnkeycolumn(t_jdataview *dv);
void jdataview_setcolumnheadercluemsg(t_jdataview *dv, t_symbol *msg);
void jdataview_setscrollvisible(t_jdataview *dv, long vertical, long horizontal);

/* ---- columns ---- */
/* A column under a name the data view already has is not made: the existing one is answered. */
t_jcolumn *jdataview_addcolumn(t_jdataview *dv, t_symbol *name, t_symbol *before);
t_jcolumn *jdataview_addcolumn_hidden(t_jdataview *dv, t_symbol *name, t_symbol *before);
void jdataview_deletecolumn(t_jdataview *dv, t_jcolumn *c);
t_jcolumn *jdataview_getnamedcolumn(t_jdataview *dv, t_symbol *name);
long jdataview_colname2id(t_jdataview *dv, t_symbol *name);
t_jcolumn *jdataview_id2column(t_jdataview *dv, long id);
t_symbol *jdataview_id2colname(t_jdataview *dv, long id);
long jdataview_colname2index(t_jdataview *dv, t_symbol *name);
t_jcolumn *jdataview_getnthcolumn(t_jdataview *dv, long index);
int32_t jdataview_getnumcolumns(t_jdataview *dv);

/* ---- cells, selection, editing ---- */
void jdataview_redrawcell(t_jdataview *dv, t_symbol *colname, void *row);
void jdataview_enablecell(t_jdataview *dv, t_symbol *colname, void *row, long enable);
void jdataview_selectcell(t_jdataview *dv, t_symbol *colname, void *row);
void jdataview_selectcellinview(t_jdataview *dv, t_object *patcherview, t_symbol *colname, void *row);
void jdataview_forcecellvisible(t_jdataview *dv, t_symbol *colname, void *row);
void jdataview_editcell(t_jdataview *dv, t_symbol *colname, void *row);
void jdataview_selectnone(t_jdataview *dv);
void **jdataview_getselectedrows(t_jdataview *dv);
long jdataview_selectedrowcount(t_jdataview *dv);
void **jdataview_getselectedrowsforview(t_jdataview *dv, t_object *patcherview);
long jdataview_selectedrowcountforview(t_jdataview *dv, t_object *patcherview);
void jdataview_selectallforview(t_jdataview *dv, t_object *patcherview);
void jdataview_cellcut(t_jdataview *dv);
void jdataview_cellcopy(t_jdataview *dv);
void jdataview_cellpaste(t_jdataview *dv);
long jdataview_iscelltextselected(t_jdataview *dv, char justfocused);
void jdataview_entermodalstate(t_jdataview *dv, long way);
void jdataview_updatefontpanelforclient(t_jdataview *dv, long show);

/* ---- sorting and column widths ---- */
long jdataview_sort(t_jdataview *dv, t_symbol *colname, long forward);
void jdataview_sortcolumn(t_jdataview *dv, t_symbol *colname, long forward);
void jdataview_resort(t_jdataview *dv);
long jdataview_getsortcolumn(t_jdataview *dv);
void jdataview_savecolumnwidths(t_jdataview *dv, struct _dictionary **d);
void jdataview_restorecolumnwidths(t_jdataview *dv, struct _dictionary *d);

/* ---- scrolling ---- */
void jdataview_setvertscrollvalues(t_jdataview *dv, double start, double size);
void jdataview_sethorizscrollvalues(t_jdataview *dv, double start, double size);
long jdataview_getvertscrollvalues(t_jdataview *dv, double *min, double *max, double *start, double *size);
long jdataview_gethorizscrollvalues(t_jdataview *dv, double *min, double *max, double *start, double *size);

/* ---- other ---- */
void jdataview_gettextinrows(t_jdataview *dv, void **rows, const char *separator, char **text);
void jdataview_keynavigate(t_jdataview *dv, const char *text);
long jdataview_containersize(t_jdataview *dv, t_object *box, double *width, double *height, double containerwidth,
                             double containerheight);
long jdataview_containersizechange(t_object *box, double *width, double *height, long autosizeright,
                                   long autosizebottom, double width_in, double height_in);

/* ---- the client protocol: what components ask, passed on to the client ---- */
long jdataview_getcelltext(t_jdataview *dv, t_symbol *colname, void *row, char *text, long size);
long jdataview_getcellvalue(t_jdataview *dv, t_symbol *colname, void *row, long *count, t_atom *argv);
long jdataview_getcelltextlength(t_jdataview *dv, t_symbol *colname, void *row, long *length);
long jdataview_getcellicon(t_jdataview *dv, t_symbol *colname, void *row, struct _jsurface **icon);
long jdataview_getcellmenu(t_jdataview *dv, t_symbol *colname, void *row, long *count, t_atom *argv, char **enabled,
                           long *current);
long jdataview_getcellunitsyms(t_jdataview *dv, t_symbol *colname, void *row, long *count, t_atom **argv);
long jdataview_getcelldescription(t_jdataview *dv, t_symbol *colname, void *row, char *text);
long jdataview_getcellfiletypes(t_jdataview *dv, t_symbol *colname, void *row, long *count, uint32_t **types,
                                char *allocated);
t_symbol *jdataview_getcellfilterval(t_jdataview *dv, t_symbol *colname, void *row);
long jdataview_getcellindent(t_jdataview *dv, t_symbol *colname, void *row);
long jdataview_colorbycell(t_jdataview *dv);
long jdataview_getcellcolor(t_jdataview *dv, t_symbol *colname, void *row, long odd, t_jrgba *c);
long jdataview_getcelleditable(t_jdataview *dv, t_symbol *colname, void *row);
long jdataview_getcelltooltip(t_jdataview *dv, t_symbol *colname, void *row, t_rect *cellrect, char *text, long size);
void jdataview_getrowcolor(t_jdataview *dv, void *row, long odd, t_jrgba *c);
void jdataview_selected(t_jdataview *dv, t_symbol *colname, void *row);
void jdataview_selectedrow(t_jdataview *dv, void *row);
void jdataview_doubleclick(t_jdataview *dv, t_symbol *colname, void *row);
void jdataview_contextualclick(t_jdataview *dv, t_symbol *colname, void *row);
void jdataview_setcellvalue(t_jdataview *dv, t_symbol *colname, void *row, long count, t_atom *argv);
void jdataview_begincellchange(t_jdataview *dv, t_symbol *colname, void *row);
void jdataview_endcellchange(t_jdataview *dv, t_symbol *colname, void *row);
long jdataview_getcellcomponent(t_jdataview *dv, t_symbol *colname, void *row, long *options);
void jdataview_cellenter(t_jdataview *dv, t_symbol *colname, void *row);
void jdataview_cellexit(t_jdataview *dv, t_symbol *colname, void *row);
long jdataview_getcelltextcolor(t_jdataview *dv, t_symbol *colname, void *row, t_jrgba *c);
long jdataview_getcelltextstyle(t_jdataview *dv, t_symbol *colname, void *row, long *style, long *second);
long jdataview_clientpaintcell(t_jdataview *dv, t_symbol *msg, t_object *patcherview, t_symbol *colname, void *row,
                               long selected, double width, double height);

NOX_EXTERN_C_END

#endif
