/* Event contexts and user gestures.
 *
 * An event context says why code on a thread is running (a clock, a queued call, a mouse event,
 * loading, ...) and which object it concerns. Contexts nest as a per-thread stack: begin pushes,
 * end pops. Records come from a static pool of 32 (claimed by an atomic compare-and-swap of their
 * in-use word, so opening a context normally allocates nothing); further ones from the heap.
 *
 * A user gesture spans one mouse-down to mouse-up on a box; undo-related subscribers attach to the
 * thread's current gesture and are called, in the order added, when it ends.
 *
 * C-compatible. */
#ifndef NOX_SCHED_EVENTCONTEXT_H
#define NOX_SCHED_EVENTCONTEXT_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;

/* Event classes. */
enum {
    EVENTCONTEXT_CLASS_UNKNOWN = 0,
    EVENTCONTEXT_CLASS_STARTUP = 1,
    EVENTCONTEXT_CLASS_UI = 2,
    EVENTCONTEXT_CLASS_QUEUE = 3,
    EVENTCONTEXT_CLASS_SCHEDULER = 4,
    EVENTCONTEXT_CLASS_SYSQUEUE = 5,
    EVENTCONTEXT_CLASS_AUDIO = 6,
    EVENTCONTEXT_CLASS_MIDI = 7,
    EVENTCONTEXT_CLASS_LOADING = 8,
    EVENTCONTEXT_CLASS_OTHER = 9,
    EVENTCONTEXT_CLASS_PASTE = 10
};

/* Event variants. */
enum {
    EVENTCONTEXT_VARIANT_NONE = 0,
    EVENTCONTEXT_VARIANT_COMMAND = 256,
    EVENTCONTEXT_VARIANT_MOUSE = 512,
    EVENTCONTEXT_VARIANT_KEYBOARD = 768,
    EVENTCONTEXT_VARIANT_ENTERTEXT = 769,
    EVENTCONTEXT_VARIANT_PAINT = 770,
    EVENTCONTEXT_VARIANT_WINDOW = 771,
    EVENTCONTEXT_VARIANT_CONSTRUCTION = 1024,
    EVENTCONTEXT_VARIANT_LOADBANG = 1025
};

/* Records in the static pool. */
#define EVENTCONTEXT_POOLSIZE 32

/* eventcontext: one record of a thread's stack. `ec_inuse` is 1 while a pool record is taken and
 * 0 when free; heap records keep 0. */
typedef struct _eventcontext {
    t_atom_long ec_class;
    t_atom_long ec_variant;
    t_atom_long ec_data;
    void *ec_object;
    struct _eventcontext *ec_previous;
    int32_t ec_inuse;
} t_eventcontext;

/* The pool. */
extern t_eventcontext g_eventcontextpool[EVENTCONTEXT_POOLSIZE];

/* Opens a context on the calling thread and returns it. */
t_eventcontext *eventcontext_begin(t_atom_long eclass, t_atom_long variant, t_atom_long data,
                                   void *object);
/* Ends the calling thread's current context (nothing when there is none). */
void eventcontext_end(void);
/* The calling thread's current context, or null. */
t_eventcontext *eventcontext_get(void);
/* Makes the context current without taking or releasing records; returns the previous one. */
t_eventcontext *eventcontext_set(t_eventcontext *context);
/* Releases a record without touching the current context. */
void eventcontext_free(t_eventcontext *context);
/* Clears all pool records (only safe while no context is open anywhere). */
void eventcontext_startup(void);
/* Makes the thread key. */
void eventcontext_init(void);

/* Names the reporter gives to a class and a variant. */
const char *eventcontext_classname(t_atom_long eclass);
const char *eventcontext_variantname(t_atom_long variant);
/* The toolkit's event kinds 0..4 as variants (mouse, key, command, paint, window), else 0. */
t_atom_long eventcontext_variant_fromkind(long kind);

/* ---- user gestures -------------------------------------------------------------------------- */

typedef struct _usergesture {
    t_atom_long ug_kind;
    struct _linklist *ug_subscribers; /* of t_usergesture_subscriber, null until the first */
} t_usergesture;

typedef struct _usergesture_subscriber {
    void (*us_fn)(void *data);
    void *us_data;
} t_usergesture_subscriber;

t_usergesture *usergesture_begin(t_atom_long kind);
void usergesture_end(void);
/* 1 when added, 0 when already there or when the thread has no current gesture. */
t_atom_long usergesture_add_stage_undo_subscriber(void (*fn)(void *data), void *data);
t_usergesture *usergesture_new(t_atom_long kind);
/* The calling thread's current gesture, or null. */
t_usergesture *usergesture_get(void);

/* ---- the event reporter box ----------------------------------------------------------------- */

/* Registers the box class "eventreporter". */
void eventreporter_init(void);
/* The six values the reporter sends after "event" for a context (null: none open): class name,
 * variant name, data, object's class name, patcher file name, project name. */
void eventreporter_values(t_eventcontext *context, t_atom *out6);

NOX_EXTERN_C_END

#endif
