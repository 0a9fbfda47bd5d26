/* The data behind the MIDI Setup window: one row per port (every input port, then every output
 * port, in list order), the five columns of its table, the text, value, menu and text style of
 * each cell, the colour of each row, the edits the window makes (on/off, abbreviation, offset —
 * straight into the port record, without telling the driver), and the window rectangle kept
 * from one opening to the next. The window, its viewer box and its data view belong to the user
 * interface, which calls these functions from the data view's client messages.
 *
 * Main thread only. C-compatible. */
#ifndef NOX_MIDISYSTEM_MIDISETUP_MODEL_H
#define NOX_MIDISYSTEM_MIDISETUP_MODEL_H

#include "core/kernel/kernel_types.h"
#include "midisystem/sysmidi.h"

NOX_EXTERN_C_BEGIN

struct _linklist;

/* One row (class "devdisplay", name space "nobox"). */
typedef struct _devdisplay {
    t_object d_ob;
    t_sysmidiport *d_port;
    t_object *d_viewer;
    char d_input;   /* 1 for an input port, 0 for an output port */
    char d_italic;  /* bit 2 of the port's driver flags when the row was made */
} t_devdisplay;

/* Component kinds of the data view's cells used here. */
enum { MIDISETUP_COMPONENT_CHECKBOX = 1, MIDISETUP_COMPONENT_MENU = 5 };

/* A column of the table; its label is shown through midisetup_columnlabel (translated). */
typedef struct _midisetup_column {
    const char *name;       /* "kind", "enable", "name", "abbrev", "offset" */
    const char *label;
    long width;
    long minwidth;
    long maxwidth;
    long component;         /* 0 text, or a MIDISETUP_COMPONENT_ kind */
    long options;
    char hideable;
    char styled;            /* the cell's text style comes from midisetup_textstyle */
    const char *valuemsg;   /* the client message that sets a value, or null */
} t_midisetup_column;

#define MIDISETUP_NCOLUMNS 5
extern const t_midisetup_column midisetup_columns[MIDISETUP_NCOLUMNS];
/* The column of that name, or null. */
const t_midisetup_column *midisetup_column(t_symbol *name);
/* The column's label as shown: in the active translation, when there is one. */
const char *midisetup_columnlabel(const t_midisetup_column *column);

/* Row colours: which attribute of the viewer colours a row. */
enum {
    MIDISETUP_INSTRIPE1 = 0,
    MIDISETUP_INSTRIPE2 = 1,
    MIDISETUP_OUTSTRIPE1 = 2,
    MIDISETUP_OUTSTRIPE2 = 3,
    MIDISETUP_SELECTION = 4
};
/* Default red, green, blue, alpha of the five colours, indexed as above. */
extern const double midisetup_defaultcolors[5][4];

/* ---- rows ------------------------------------------------------------------------------------ */

void devdisplay_initclass(void);
/* A row for a port, registered in "nobox" under a unique name. Null when there is no port. */
t_devdisplay *devdisplay_new(t_sysmidiport *port, t_object *viewer, long input);
/* A new list of rows: one for every input port, then every output port, of the MIDI system (asked
 * with "getinports" and "getoutports"). Empty without a MIDI system. The list owns its rows. */
struct _linklist *midisetup_makerows(t_object *viewer);

/* ---- cells (answers 0, or -1 for an unknown column or no row) -------------------------------- */

/* "abbrev": the letter or "-"; "offset": the channel offset; "name": the port name; "kind":
 * "input" or "output". Others: "". */
long midisetup_getcelltext(t_symbol *column, t_devdisplay *row, char *text, long size);
/* One integer for "offset" (offset / 16), "abbrev" and "enable"; count 0 for the others. a must
 * hold one atom. */
long midisetup_getcellvalue(t_symbol *column, t_devdisplay *row, long *count, t_atom *a);
/* "abbrev": "-" then "a" to "z"; "offset": 0, 16 ... 304. New blocks of atoms and of enabled flags
 * (one byte per item, all 1), freed by the caller with sysmem_freeptr. Other columns: count 0. */
long midisetup_getcellmenu(t_symbol *column, t_devdisplay *row, long *count, t_atom **items, char **enabled);
/* The component kind and options of the column's cells. */
long midisetup_rowcomponent(t_symbol *column, long *kind, long *options);
/* A value chosen in a cell: "enable" (non-zero: on), "abbrev" (the item index), "offset" (the
 * item index, times 16). Out-of-range values are refused with an error. The driver is not told. */
long midisetup_setvalue(t_symbol *column, t_devdisplay *row, long argc, t_atom *argv);
/* style := 2 for a styled column of a row whose italic byte is set; otherwise unchanged. */
void midisetup_textstyle(t_symbol *column, t_devdisplay *row, long *style);
/* The colour of a row on a stripe (non-zero: the first stripe): a MIDISETUP_ colour index. */
long midisetup_rowcolor(t_devdisplay *row, long stripe);

/* ---- the window rectangle -------------------------------------------------------------------- */

/* x, y, width, height for the next opening: 300 100 400 400 at first, then the last closed
 * window's rectangle. */
void midisetup_getrect(double rect[4]);
void midisetup_setrect(const double rect[4]);

NOX_EXTERN_C_END

#endif
