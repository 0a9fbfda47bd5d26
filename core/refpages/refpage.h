/* Class information: what the rest of the system asks about an object class's documentation.
 *
 * No class information is held in this edition: the three class-information lookups and the
 * fallback lookup answer null for every class, and the help-file name is never filled in, even
 * for a class whose reference page lies on the search path. Every caller goes on without the
 * answer. What does work: the name the help and reference pages of an object name use, the two
 * method tests, and the documentable message list of a class with its filter and its order
 * (used by the box quick reference and the reference-page generator).
 *
 * State shared with the reference-page reader: the class information table (made at start-up,
 * never stored into) and six group-page slots (the matrix-operator and 3-D group pages, each an
 * XML document with the lists of its "method" and "attribute" elements), empty at start-up and
 * filled lazily by the reader, once each.
 *
 * Help names: the buffers that receive a help name here are NOX_HELPNAME_BUF (512) bytes, the
 * size the name table and the patcher's "helpname" write; "helpname" is called with the buffer
 * and its size.
 *
 * Main thread: start-up, shut-down, class registration and the user interface.
 *
 * C-compatible. */
#ifndef NOX_REFPAGES_REFPAGE_H
#define NOX_REFPAGES_REFPAGE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;
struct _messlist;
struct _dictionary;
struct _hashtab;
struct _linklist;
struct _xmltree_document;

/* Size of every help-name buffer of these services. */
#define NOX_HELPNAME_BUF 512

/* Flags of object_refpage_messlist. The bits from messlist_state up take effect only together
 * with messlist_qvr. */
enum {
    messlist_ui = 0x001,          /* also leave out the messages that every box class answers */
    messlist_qvr = 0x002,         /* a video-extension object: apply the extension's rules */
    messlist_private = 0x004,     /* admit the private interaction methods and private methods
                                     marked "documentable" */
    messlist_state = 0x008,       /* admit the state messages and "outputmatrix" */
    messlist_ob3d = 0x010,        /* the object draws in 3-D */
    messlist_mop = 0x020,         /* the object has a matrix operator */
    messlist_ob3d_group = 0x040,  /* admit what the 3-D group page documents */
    messlist_mop_group = 0x080,   /* admit "clear" and "bang" of matrix-operator objects */
    messlist_group_only = 0x100   /* admit only the messages singled out by the three above */
};

/* The class-information lookups: null in every case. */
struct _dictionary *object_refpage_get_class_info(struct _noxclass *c);
struct _dictionary *object_refpage_get_class_info_fromclassname(t_symbol *classname);
struct _dictionary *object_refpage_get_class_info_fromclassname_ex(t_symbol *name_space,
                                                                  t_symbol *classname);
/* The shared fallback entry of an object's section ("methods" or "attributes"): null. For an
 * object it first makes sure of the video extension's entry points. */
struct _dictionary *object_refpage_get_fallback_dictionary_item(t_object *x, t_symbol *section,
                                                                t_symbol *item);
/* The help-file name of an object: writes nothing, the buffer stays as it was. */
void object_gethelpfilename(t_object *x, char *buffer);
/* The page name of an object name: its help name in the name table when it has one, else
 * "patcher" for "jpatcher", else the name itself. */
t_symbol *object_refpage_objname2objname(t_symbol *name);

/* Method tests on a method object m. Undocumented: "undocumented" or "obsolete" set, or the
 * object's help name among m's "undocumentedfor" (at most 32 read). Group reference: m's
 * "groupreference" set (the object is not read). */
long object_refpage_method_is_undocumented(t_object *x, t_object *m);
long object_refpage_method_is_groupreference(t_object *x, t_object *m);
/* True when the entry is not a documented message: private entries, "signal" unless the object
 * answers "nsiginlets" with non-zero, the messages every object answers, and with ui set the
 * messages every box class answers. */
long object_refpage_filter_message(t_object *x, struct _messlist *entry, long ui);

/* The documentable messages of a class: appends to *list (made, unlocked-free and not owning its
 * items, when *list is null) pointers to the class's own entries of the array start[0..count),
 * entry 0 skipped, each selector once at its first admitted place. The caller frees the list,
 * never the entries. -1 (nothing touched) when start, count or list is missing; else 0. */
long object_refpage_messlist(struct _noxclass *c, t_object *x, struct _messlist *start, long count,
                             struct _linklist **list, long flags);
/* Order of a message list (for linklist_sort; a and b are entries): "bang", "int", "float",
 * "list", "anything", then the rest in ascending byte order of the name. */
long object_refpage_messlist_sort(void *a, void *b);

/* Start-up (in obex_init) and shut-down (first step of obex_shutdown): the table and the six
 * group-page slots; shut-down also sends "killjargon" to `nox`. */
void object_refpage_init(void);
void object_refpage_free(void);

/* The state shared with the reference-page reader. */
typedef struct _refpage_state {
    struct _hashtab *classinfo;              /* the class information table */
    struct _xmltree_document *mop_page;      /* "qvr.group-mop.noxref.xml" */
    struct _linklist *mop_methods;           /* its "method" elements (owned by the page) */
    struct _linklist *mop_attributes;        /* its "attribute" elements (owned by the page) */
    struct _xmltree_document *ob3d_page;     /* "qvr.group-gl.noxref.xml" */
    struct _linklist *ob3d_methods;
    struct _linklist *ob3d_attributes;
} t_refpage_state;
t_refpage_state *object_refpage_state(void);

NOX_EXTERN_C_END

#endif
