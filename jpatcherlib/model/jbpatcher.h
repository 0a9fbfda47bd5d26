/* The embedded patcher box, class "bpatcher" ("box"): a box that holds a whole patcher, loaded
 * from the file its `name` gives (with `args` as the patcher's arguments, as for an abstraction) or
 * kept inside the parent's file (`embed`). The inner inlet and outlet boxes are the box's ports.
 *
 * This is the model side: the record, attributes, loading, adopting, embedding, saving, the
 * background colour, the offset and the reactions to attribute changes. The components that show
 * the inner patcher in each parent view belong to the interface layer, which the model never
 * includes: they implement JBPatcherComponent below and are made through a factory the interface
 * layer installs at start-up. Main thread only. */
#ifndef NOX_MODEL_JBPATCHER_H
#define NOX_MODEL_JBPATCHER_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;

/* Most atoms `args` keeps; further atoms are dropped. */
#define JBPATCHER_MAXARGS 256
/* Size of the name buffers, terminator included: a longer name is refused. */
#define JBPATCHER_NAMEBUFSIZE 2048

/* Invariants: while j_loaded is 0 the box is its own object (b_firstin is the box) and b_bogus is
 * set; while it is 1, b_firstin is the adopted patcher, owned by the box, and b_bogus is clear.
 * j_argc is at most JBPATCHER_MAXARGS. j_views holds the components of the parent views (owned by
 * those views; the box only tells them about its patcher). */
/* Most inlets and outlets module mode keeps state for; further ports are not drawn or offered. */
#define JBPATCHER_MODULE_MAXPORTS 16

/* Module-mode state (see jbpatcher_module.h). */
typedef struct _jbpatcher_module {
    double dragstart[2];           /* centre of the dragged outlet, parent view coordinates */
    unsigned char outletstate[JBPATCHER_MODULE_MAXPORTS]; /* 1 normal, 2 pressed, 3 under the mouse */
    unsigned char inletstate[JBPATCHER_MODULE_MAXPORTS];  /* 0 not offered, 1 offered, 2 nearest */
    int32_t selectedoutlet;        /* -1 for none */
    char moving;
    char closehover;
    char expandhover;
    char haspanel;
    char expanded;
    double boxorigin[2];
    double mouseorigin[2];
    t_object *panel;               /* the open editor panel view, or null */
    t_object *panelbox;            /* the box named "editorpanel" in the adopted patcher, or null */
} t_jbpatcher_module;

typedef struct _jbpatcher {
    t_jbox j_box;
    void *j_views;                 /* the view components (a list owned by the box) */
    t_symbol *j_name;              /* "<none>" when there is none */
    long j_argc;
    t_atom j_args[JBPATCHER_MAXARGS];
    t_object *j_prevbinding;       /* the thing of "#BP" before this box bound itself */
    double j_offset[2];
    long j_ready;                  /* 0 until the constructor applied the dictionary */
    double j_dragpoint[2];
    long j_dragging;
    t_jrgba j_bgcolor;
    t_jrgba j_patchercolor;        /* the adopted patcher's own background colour */
    short j_fromfile;
    short j_path;
    char j_clickthrough;
    char j_lockeddragscroll;
    char j_embed;
    char j_border;
    char j_enablehscroll;
    char j_enablevscroll;
    char j_loaded;
    char j_bgmode;
    uint32_t j_filetype;
    char j_modulemode;
    char j_unembedding;            /* set while `embed` goes from 1 to 0 */
    t_object *j_modulehelper;      /* the module helper box, or null */
    t_jbpatcher_module j_module;
} t_jbpatcher;

/* Registers "bpatcher" in "box" (start-up step "jbpatcher_initclass") and the controller message
 * "restorebpatcher" that undoes a reload. Once. */
void jbpatcher_initclass(void);

/* Constructor and destructor: the first atom must be the box dictionary holding "#P". */
void *jbpatcher_new(t_symbol *s, long argc, t_atom *argv);
void jbpatcher_free(t_jbpatcher *x);

/* Legacy "#P bpatcher" arguments into the box dictionary: 0, or -1 with fewer than six. */
t_atom_long jbpatcher_stdargs(struct _dictionary *d, t_symbol *classname, long argc, t_atom *argv);

/* Adopts o when it is a patcher, else drops the current patcher (and posts an error when o is
 * neither null nor a patcher). */
void jbpatcher_setpatcher(t_jbpatcher *x, t_object *o);
/* Finds, loads and adopts the file; keep records the current contents for undo. */
void jbpatcher_doreplace(t_jbpatcher *x, t_symbol *name, long keep);
/* Loads a patcher file as the box's patcher would be: the patcher, or null. */
t_object *jbpatcher_load(t_jbpatcher *x, const char *name, short path, uint32_t type, long argc, t_atom *argv);
/* Makes and adopts a patcher from a patcher dictionary (or a dictionary holding "patcher"). */
void jbpatcher_fromdictionary(t_jbpatcher *x, struct _dictionary *d);
/* Reloads a file patcher after its file changed; nothing for an embedded one. */
void jbpatcher_pupdate(t_jbpatcher *x);
/* Legacy embedding: adopts the newest object and gives "#BP" back to the previous binding. */
void jbpatcher_pop(t_jbpatcher *x, t_atom_long n);
/* Saves an embedded patcher into the box dictionary. */
void jbpatcher_jsave(t_jbpatcher *x, struct _dictionary *d);
/* The `embed` setter. */
t_noxerr jbpatcher_attrsetembed(t_jbpatcher *x, void *attr, long argc, t_atom *argv);
/* Sets the inner background colour from `bgmode`, and disables `bgcolor` unless it is 2. */
void jbpatcher_updatebgcolor(t_jbpatcher *x);
/* Moves the inner patcher: stores the offset, moves the components, tells the listeners. */
void jbpatcher_setoffset(t_jbpatcher *x, double ox, double oy);
/* The adopted patcher, or null. */
t_object *jbpatcher_getpatcher(t_jbpatcher *x);
/* Context menu: item 0 fills labels (an atom array of symbols) and answers their count; items 1
 * and 2 run an entry. */
long jbpatcher_contextmenu(t_jbpatcher *x, long item, t_object *labels);

NOX_EXTERN_C_END

#ifdef __cplusplus
/* What the box needs of a component that shows its patcher in one parent view. The interface
 * layer implements it; the box calls these as its patcher, offset, zoom or borders change. */
class JBPatcherComponent
{
  public:
    virtual ~JBPatcherComponent() = default;
    /* Shows this patcher (null: shows nothing). */
    virtual void attachToPatcher(t_object *patcher) = 0;
    virtual void updateOffset(double x, double y) = 0;
    virtual void zoomTo(double zoom) = 0;
    /* The box's rectangle, border or scroll bars changed. */
    virtual void resized() = 0;
    /* The inner patcher view the component shows now, or null. */
    virtual t_object *innerView() const { return nullptr; }
    /* What the parent view files as the box's contained component ("setcontainedcomponent"):
     * the toolkit component this interface belongs to, which need not lie at the interface's
     * own address. */
    virtual void *toolkitComponent() { return this; }
};

/* Made by the interface layer for a box and the parent view that shows it. */
typedef JBPatcherComponent *(*t_jbpatcher_componentfactory)(t_jbpatcher *box, t_object *parentview);
/* Installs (null: removes) the factory; the interface layer calls it at start-up. */
void jbpatcher_setcomponentfactory(t_jbpatcher_componentfactory fn);
t_jbpatcher_componentfactory jbpatcher_getcomponentfactory();
/* Adds or removes a component of the box; an added component is attached to the patcher now. */
void jbpatcher_addcomponent(t_jbpatcher *x, JBPatcherComponent *c);
void jbpatcher_removecomponent(t_jbpatcher *x, JBPatcherComponent *c);
long jbpatcher_componentcount(t_jbpatcher *x);
#endif

#endif
