/* The box quick reference: the entries listing what a box's object understands (attributes with
 * their values, messages with their argument types), the popup menu of those entries shown from
 * an inlet of a box, and the maker that turns a chosen entry into a new control connected to the
 * box (button, number, flonum, attrui or a message box with placeholders). Also the all-objects
 * menu (classes by category). Main thread only. C-compatible.
 *
 * Entry lists hold at most JBOX_QUICKREF_MAXENTRIES symbols with a parallel list of icons (image
 * surfaces or null); a heading is an entry whose text ends with ":". Every icon handed out is a
 * reference of its own, destroyed by whoever holds the list (jbox_quickref_freeicons). */
#ifndef NOX_JPATCHERLIB_UI_JBOX_QUICKREF_H
#define NOX_JPATCHERLIB_UI_JBOX_QUICKREF_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _noxclass;
struct _messlist;
struct _linklist;
struct _dictionary;
struct _jpopupmenu;
typedef struct _jsurface t_jsurface;

#define JBOX_QUICKREF_MAXENTRIES 512
/* Position of a heading that is absent. */
#define JBOX_QUICKREF_NOHEADING 99999

/* Flag word of object_obex_quickref_extended. */
enum {
    QUICKREF_UNSETTABLE = 0x001,  /* attributes the user cannot set, too */
    QUICKREF_GAPS = 0x002,        /* an empty entry before each heading */
    QUICKREF_TEXTFLAG = 0x004,    /* handed to each attribute's "gettext" as its flags */
    QUICKREF_BOXATTRS = 0x008,    /* the box's own attributes (marked "jboxattr") */
    QUICKREF_HEADINGS = 0x010,    /* "Attributes:" and "Messages:", entries indented by 4 */
    QUICKREF_MESSAGES = 0x020,    /* messages as well when attributes are listed */
    QUICKREF_ATTRIBUTES = 0x040,  /* attributes */
    QUICKREF_ICONS = 0x080,       /* icons for the styles "rgb", "rgba" and "onoff" */
    QUICKREF_TYPED = 0x100        /* attribute entries with type and value */
};

/* Appends the object's entries at *count (in: entries already in the lists, out: the new total),
 * never past JBOX_QUICKREF_MAXENTRIES. entries and icons hold that many places. */
void object_obex_quickref_extended(t_object *x, long flags, long *count, t_symbol **entries,
                                   t_jsurface **icons);
/* Destroys the non-null icons among the first count and sets them to null. */
void jbox_quickref_freeicons(long count, t_jsurface **icons);

/* `int` for "char" and "long", `float` for "float32" and "float64", else the type itself. */
t_symbol *attr2noxtype(t_symbol *type);
/* A 12 × 12 swatch: an opaque colour fills it; a translucent one shows the colour made opaque in
 * the upper-left triangle and itself in the lower-right one. */
t_jsurface *jbox_quickref_makecoloricon(t_jrgba *color);

/* Entry tests: 1 when the entry's first word is refused by inlet `inlet` of the object. */
long jbox_quickref_testdisabled(t_object *box, t_object *obj, void *inlet, long inletnum, const char *entry);
/* 1 when the method is refused by inlet `inletnum` by its "inlet" mask (0: no mask or allowed). */
long jbox_quickref_inletcheck(t_object *methodobject, long inletnum);
/* The entry's text with the frozen value ("… {v1 v2 v3 v4}") when the attribute named by its
 * first word has one, else null. The caller frees the text with sysmem_freeptr. */
char *jbox_quickref_testfrozen(t_object *target, const char *entry);

/* The quick-reference menu of a box (mode bit 0: the box's own attributes, bit 1: unsettable
 * ones too) at inlet `inlet`. */
void jbox_quickref_show(t_object *box, t_object *view, long mode, long inlet);
/* Makes the control for the entry name above the box and connects it to inlet `inlet`. */
void jbox_quickref_makeobject(t_object *box, t_object *view, long inlet, t_symbol *name);
/* The first word of the text goes to the maker at inlet 0. */
void jbox_quickref_action(t_object *box, t_object *view, const char *text);
/* The attribute (flag word 196) or message (flag word 36) entries of a box: new arrays owned by
 * the caller (sysmem_freeptr; the icons with jbox_quickref_freeicons first). 0 entries for a box
 * without inlets. `unused` is not read. */
void jbox_quickref_enumerate_attributes(t_object *box, long *count, t_symbol ***names, t_jsurface ***icons);
void jbox_quickref_enumerate_messages(t_object *box, long *count, t_symbol ***names, void *unused);
/* The hint of an enumerated entry (section "attributes" or "methods"). */
void jbox_quickref_trackitem(t_object *box, t_symbol *entry, t_symbol *section, void *itemcomponent);

/* The record handed to the menu's item callback. */
typedef struct _jbox_quickref_track {
    t_object *box;
    t_object *obj;
    long boxcount;          /* entries that came from the box itself */
    long total;             /* all entries */
    long boxmessages;       /* heading positions, JBOX_QUICKREF_NOHEADING when absent */
    long objmessages;
    long boxattributes;
    long objattributes;
    struct _dictionary *boxinfo; /* class information, or null */
    struct _dictionary *objinfo;
    t_symbol **entries;
} t_jbox_quickref_track;
/* The hint of the highlighted menu item (id = entry position + 1). */
void jbox_quickref_itemtrack(t_jbox_quickref_track *record, const char *text, long itemid);

/* The all-objects menu: classes by category; the chosen class goes to the view ("insertboxtext"). */
void jbox_objectlist_show(t_object *box, t_object *view);
void jbox_objectlist_itemtrack(void *record, t_symbol *classname, long flag);

/* The documentation lookups the quick reference reads. Each may be null (nothing found). The
 * dictionaries answered are borrowed. */
typedef struct _jbox_quickref_lookups {
    long (*messlist)(struct _noxclass *c, t_object *x, struct _messlist *start, long count,
                     struct _linklist **list, long flags);
    void (*getcategories)(long *count, t_symbol ***array);
    void (*getclasses)(t_symbol *category, long *count, t_symbol ***array);
    struct _dictionary *(*classinfo)(struct _noxclass *c);
    struct _dictionary *(*classinfo_fromname)(t_symbol *classname);
    struct _dictionary *(*fallback)(t_object *x, t_symbol *section, t_symbol *item);
} t_jbox_quickref_lookups;
/* Replaces the lookups (null: the documentation services' own). */
void jbox_quickref_setlookups(const t_jbox_quickref_lookups *lookups);

#ifdef __cplusplus
}
#endif

#endif
