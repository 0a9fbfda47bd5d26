/* A data view's column: its name (the key the client sees in every cell question), header label,
 * id, widths and flags, and the names of the per-column client messages. Class "jcolumn"
 * ("nobox", registered by jdataview_initclass); the data view owns its columns. A setter whose
 * value a component shows tells every component of the column's data view, only when the value
 * changes. Main thread only. C-compatible. */
#ifndef NOX_COMPONENTS_JCOLUMN_H
#define NOX_COMPONENTS_JCOLUMN_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _jcolumn {
    t_object ob;
    t_symbol *name;             /* the empty symbol until added */
    t_object *dataview;         /* the owning data view */
    int32_t id;                 /* unique over all columns of the process, from 1 */
    long width;                 /* 50 */
    long maxwidth;              /* 100 */
    long minwidth;              /* 50 */
    char autosize;              /* 0; no operation sets it */
    t_symbol *label;            /* the empty symbol */
    t_symbol *customsort;       /* custom sort message, null */
    char overridesort;          /* after "sortdata" the client has sorted by itself */
    t_symbol *custompaint;      /* custom paint message, null */
    t_symbol *valuemsg;
    t_symbol *beginchangemsg;
    t_symbol *endchangemsg;
    t_symbol *rowcomponentmsg;
    char sortable;              /* 1 */
    long initiallysorted;       /* 0 */
    long sortdirection;         /* 1 forward, 0 backward; written by sorting */
    long component;             /* in-cell editor kind of every cell: 0 none, 1 check box */
    char hideable;              /* 0 */
    char hidden;                /* 0 */
    char numeric;               /* 0: sorting compares texts */
    char draggable;             /* 1 */
    void *reference;            /* the creator's own pointer */
    double indentspacing;       /* pixels per indent level */
    t_symbol *insertbefore;     /* the column this one was inserted before, or null */
    t_symbol *cellcluemsg;
    t_symbol *celltextcolormsg;
    t_symbol *celltextstylemsg;
    t_symbol *custommenumsg;    /* never set: no column offers a menu */
    t_symbol *custommenuresult; /* never set */
} t_jcolumn;

/* A new column with the defaults and the next id (the data view's add operations call it). */
t_jcolumn *jcolumn_new(void);

/* Tells every component of the column's data view the notification with the column as data. */
void jcolumn_update(t_jcolumn *c, t_symbol *name);

/* Setters (those that a component shows send their notification only when the value changes). */
void jcolumn_setlabel(t_jcolumn *c, t_symbol *label);
void jcolumn_setwidth(t_jcolumn *c, long width);
void jcolumn_setminwidth(t_jcolumn *c, long width);
void jcolumn_setmaxwidth(t_jcolumn *c, long width);
void jcolumn_setvisible(t_jcolumn *c, long visible);
void jcolumn_sethideable(t_jcolumn *c, long hideable);
void jcolumn_setdraggable(t_jcolumn *c, long draggable);
void jcolumn_setsortable(t_jcolumn *c, long sortable);
void jcolumn_setnumeric(t_jcolumn *c, long numeric);
void jcolumn_setinitiallysorted(t_jcolumn *c, long sorted);
void jcolumn_setoverridesort(t_jcolumn *c, char override);
void jcolumn_setcustomsort(t_jcolumn *c, t_symbol *msg);
void jcolumn_setcustompaint(t_jcolumn *c, t_symbol *msg);
void jcolumn_setvaluemsg(t_jcolumn *c, t_symbol *valuemsg, t_symbol *beginmsg, t_symbol *endmsg);
/* A check-box column (editor 1, numeric, value message msg), or with null none of that. */
void jcolumn_setcheckbox(t_jcolumn *c, t_symbol *msg);
void jcolumn_setrowcomponentmsg(t_jcolumn *c, t_symbol *msg);
void jcolumn_setcellcluemsg(t_jcolumn *c, t_symbol *msg);
void jcolumn_setcelltextcolormsg(t_jcolumn *c, t_symbol *msg);
void jcolumn_setcelltextstylemsg(t_jcolumn *c, t_symbol *msg);
void jcolumn_setindentspacing(t_jcolumn *c, double spacing);
void jcolumn_setreference(t_jcolumn *c, void *ref);

/* Getters: the fields; jcolumn_getvisible answers 1 when the column is not hidden. */
t_symbol *jcolumn_getname(t_jcolumn *c);
long jcolumn_getid(t_jcolumn *c);
t_symbol *jcolumn_getlabel(t_jcolumn *c);
long jcolumn_getwidth(t_jcolumn *c);
long jcolumn_getminwidth(t_jcolumn *c);
long jcolumn_getmaxwidth(t_jcolumn *c);
long jcolumn_getautosize(t_jcolumn *c);
t_symbol *jcolumn_getinsertbefore(t_jcolumn *c);
long jcolumn_getnumeric(t_jcolumn *c);
long jcolumn_getsortable(t_jcolumn *c);
long jcolumn_getdraggable(t_jcolumn *c);
long jcolumn_gethideable(t_jcolumn *c);
long jcolumn_getvisible(t_jcolumn *c);
long jcolumn_getinitiallysorted(t_jcolumn *c);
long jcolumn_getcomponent(t_jcolumn *c);
t_symbol *jcolumn_getrowcomponentmsg(t_jcolumn *c);
t_symbol *jcolumn_getcustompaint(t_jcolumn *c);
t_symbol *jcolumn_getcustommenu_setmsg(t_jcolumn *c);
void *jcolumn_getreference(t_jcolumn *c);

/* Registers the class "jcolumn" in "nobox" (jdataview_initclass calls it). */
void jcolumn_initclass(void);

NOX_EXTERN_C_END

#endif
