// The parameter record: the kernel object (nobox class "param_object") that a user-interface
// object in parameter mode owns, its class set-up, naming and registration in the top-level
// patcher's name table, take-over of placeholders, and the value path's mapping functions.
// Model layer; the hub it registers with is parameter/param_hub.h.
#ifndef NOX_PARAMETER_PARAM_OBJECT_H
#define NOX_PARAMETER_PARAM_OBJECT_H

#include <cstdint>

#include "core/kernel/atomarray.h"
#include "core/kernel/critical.h"
#include "core/kernel/kernel_types.h"
#include "core/kernel/symbol.h"
#include "core/sched/clock.h"
#include "core/sched/qelem.h"

struct _hashtab;

// The symbol of a text written in the code, made once, at its first use, for each place it is
// written (the parameter code names many symbols on its paths that run for every record).
#define PARAM_SYM(text) ([]() -> t_symbol * { static t_symbol *const made = gensym(text); return made; }())

// Parameter types, modulation modes and visibility values.
enum {
    PARAM_TYPE_FLOAT = 0,
    PARAM_TYPE_INT = 1,
    PARAM_TYPE_ENUM = 2,
    PARAM_TYPE_BLOB = 3,
    PARAM_TYPE_FILE = 4
};
enum { PARAM_MOD_NONE = 0, PARAM_MOD_UNIPOLAR, PARAM_MOD_BIPOLAR, PARAM_MOD_ADDITIVE, PARAM_MOD_ABSOLUTE };
enum { PARAM_VISIBLE_AUTOMATED = 0, PARAM_VISIBLE_STOREDONLY = 1, PARAM_VISIBLE_HIDDEN = 2 };

// Event-context codes of the setting states (kind 9, subject the record).
enum {
    PARAM_SETTING_BASE = 2304,
    PARAM_CONTEXT_ENDRESTOREPRESET = 2308
};

// The record. The setting count and pending defers are touched atomically (std::atomic_ref)
// from the scheduler and audio threads; everything else is written on the main thread, except
// the value fields the value path writes under the value lock.
typedef struct _param_object {
    t_object ob;
    // What the value path, the ticks and the restore read for every value, together (a tick of a
    // thousand records touches each record's first lines only).
    t_object *owner;                 // cleared when the record goes bogus
    t_object *value_attribute;
    t_atom_long parameter_index;     // slot in the hub's table, -1 when none
    t_atom_long parameter_order;
    t_symbol *parameter_longname;
    double parameter_mmin;
    double parameter_mmax;
    double parameter_lmin;
    double parameter_lmax;
    double parameter_lval;
    double parameter_exponent;
    t_atom_long parameter_steps;
    double parameter_speedlim;
    double last_output_time;
    double last_real_value;
    double parameter_automation_value;
    double automation_ramp[3];       // increment per ms, time of the last step, ms left
    double parameter_modulation_value;
    double modulation_ramp[3];
    // The memory the last output sent on the host thread notified through (the owner's and the
    // record's obex records, registrations, clients and the value lock), one address per line:
    // the tick asks the processor for them a record ahead. Only ever prefetched, never read
    // through; each entry is read and written atomically (ticks may come from several threads).
    const void *ahead[12];
    t_clock *speedlim_clock;         // made when a speed limit first holds an output back
    t_critical value_lock;
    t_qelem *defer_task;
    t_atom_long client_count;
    t_object *attached_patcher;      // after load, the top-level patcher
    t_atomarray *stored_value;       // owned
    t_atom_long enum_count;
    int32_t parameter_type;
    int32_t setting_count;           // atomic
    int32_t pending_defers;          // atomic
    int32_t parameter_modmode;
    char loaded;
    char quiet_set;
    char moved;
    char parameter_defer;
    char parameter_invisible;
    char restored;
    char hub_pending;                // in its hub's pending list; guarded by the hub's pending lock
    char stored_value_changed;
    uint8_t ahead_age;               // outputs since `ahead` was last written (atomic; wraps)
    // The rest.
    char enabled;
    char type_enable;
    char parameter_linknames;
    t_symbol *parameter_shortname;
    t_atomarray *enum_items;         // owned
    t_atom value_atom;
    double parameter_modmin;
    double parameter_modmax;
    char parameter_initial_enable;
    t_atomarray *initial_value;      // owned, flag 1
    char initial_applied;
    int32_t parameter_unitstyle;
    t_symbol *parameter_units;
    t_symbol *parameter_info;
    t_symbol *table_name;            // "__parameter_%p" of the top-level patcher, or empty
    t_qelem *load_task;
    int32_t parameter_bogus;         // 0 live, 1 off, 2 owner freed, 3 freed by "replace"
    char text_buffer[256];
    char parameter_focus;
    t_symbol *parameter_annotation_name;
    char name_guard;
    int32_t parameter_automation_state;
    char parameter_dirty;
    t_symbol *parameter_assignment_text_midi;
    t_symbol *parameter_assignment_text_key;
    t_symbol *parameter_assignment_text_macro;
    t_atom_long parameter_mapping_index;
    int32_t parameter_learning_mode;
    t_symbol *parameter_fileref_path;
    t_symbol *parameter_fileref_displaypath;
    t_symbol *parameter_fileref_displayname;
    t_symbol *box_path;
    char read_only;
    t_scheduler *speedlim_scheduler; // the speed-limit clock's scheduler, chosen by the load step
} t_param_object;

// A stored record: save and restore carry its value, automation does not ("Stored Only" Float,
// Int or Enum; Blob unless Hidden).
inline bool param_object_is_stored(const t_param_object *x)
{
    return (x->parameter_type <= PARAM_TYPE_ENUM && x->parameter_invisible == PARAM_VISIBLE_STOREDONLY) ||
           (x->parameter_type == PARAM_TYPE_BLOB && x->parameter_invisible != PARAM_VISIBLE_HIDDEN);
}

// Class set-up and shut-down (the object system's parameter hooks).
void parameter_init(void);
void parameter_free(void);

// The box of an object ("#B" in its obex), the patcher it lives in ("#P", else its box's
// patcher) and the top-level patcher of a patcher; null when there is none.
struct _jbox *param_box_of(t_object *x);
t_object *param_patcher_of(t_object *x);
t_object *param_toplevel_of(t_object *patcher);

// True when the object is a live parameter record.
bool param_object_is(void *x);

t_param_object *param_object_new(t_object *owner);
void param_object_free(t_param_object *x);
void param_object_loadfn(t_param_object *x);
void param_object_copy(t_param_object *from, t_param_object *to);
void param_object_bogusify(t_param_object *x, t_object *sender);
t_object *param_object_toplevelpatcher(t_param_object *x);
t_symbol *param_object_patcher_to_hashtab_name(t_object *patcher);
t_symbol *param_object_get_boxpath(t_param_object *x);
long param_object_determine_readonly(t_param_object *x);
void param_object_get_automation_state(t_param_object *x);
void parameter_atom_fix_objects(const t_atom *in, t_atom *out, long freesource);
t_object *parameter_jpatcher_get_box(t_object *patcher, long *via_assoc);

// The name table of a table name (registered in "\"parameter\"") and its reverse table.
struct _hashtab *param_nametable(t_symbol *tablename);
struct _hashtab *param_reversetable(t_symbol *tablename);
// The namespace of the name tables.
t_symbol *param_namespace(void);

// Value path: mapping functions, setting states, the linear value setter.
double param_object_clip_and_step(t_param_object *x, double v);
double param_object_parameter_do_lval_set(t_param_object *x, double v);
double param_object_linear2real(t_param_object *x, double v);
double param_object_real2linear(t_param_object *x, double v);
double param_object_distance2real(t_param_object *x, double n);
double param_object_real2distance(t_param_object *x, double v);
double param_object_parameter_do_mmin_get(t_param_object *x);
double param_object_parameter_do_mmax_get(t_param_object *x);
long param_get_setting_state(t_param_object *x);
void param_begin_setting_state(t_param_object *x, long state);
void param_end_setting_state(t_param_object *x);
void param_object_parameter_lval_setter(t_param_object *x, double linear);

// True when the record's parameter_order is `order`.
bool param_object_find_by_order(t_param_object *x, t_atom_long order);

// The test class "param_tester" (registered by parameter_init).
void param_tester_initclass(void);

// Sort order of records: parameter_order, then the long name byte-wise.
int param_object_compare(const t_param_object *a, const t_param_object *b);

#endif
