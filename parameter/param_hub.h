// The parameter hub of a top-level patcher (nobox class "param_hub"): it follows the patcher's
// name table, gathers the ordered list of records and the table of automatable records a host
// addresses by index, tracks remotes and file references, and tells its clients when records
// come, go or change. Model layer.
#ifndef NOX_PARAMETER_PARAM_HUB_H
#define NOX_PARAMETER_PARAM_HUB_H

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kernel/atomarray.h"
#include "core/kernel/kernel_types.h"
#include "core/sched/scheduler.h"
#include "parameter/param_object.h"

struct _hashtab;
struct _dictionary;

// One gathered set. A list that does not exist yet is told by `haslist`.
struct ParamSet {
    bool haslist = false;
    std::vector<t_param_object *> list;      // every record, sorted by order
    std::vector<t_param_object *> table;     // slot i: the record whose parameter_index is i
    t_atom_long count = -1;                  // -1 until gathered
    std::vector<t_object *> remotes;         // slot i: remote index i
    t_atom_long remotecount = -1;
    struct _hashtab *filereftable = nullptr; // File records by long name (values kept)
    std::vector<t_param_object *> filereflist;
    t_atom_long filerefcount = -1;
    char attached = 0;
    // An index of `list` by long name, kept while records are added one by one so that an
    // addition need not read every listed record; any other change to `list` clears `indexed`
    // and the next addition builds it again. A name's `first` is its only listed record when
    // known (null: several, or not known since a removal, and the list is searched).
    struct NameCount {
        t_param_object *first = nullptr;
        long count = 0;
    };
    bool indexed = false;
    std::unordered_map<t_symbol *, NameCount> byname;
    std::unordered_map<t_param_object *, std::pair<t_symbol *, long>> listings; // name indexed under, times listed
};

// The record a "param_modify" notification carries.
typedef struct _param_modify_info {
    t_param_object *record;
    t_symbol *name;
    t_object *attribute;
} t_param_modify_info;

typedef struct _param_hub {
    t_object ob;
    t_object *owner_patcher;   // the top-level patcher; cleared when it is freed
    t_object *window;
    ParamSet *sets[2];
    ParamSet *current;         // null until the first swap or addition
    t_object *plug_interface;  // only when its plugcontext is 1
    t_object *plug_device;
    struct _hashtab *restore_table;
    struct _hashtab *applying_table;
    void *returned_blob;
    void *kept_blob;
    double sample_rate;
    double ms_per_sample;
    struct _dictionary *stored_names;
    t_param_object *focused;
    char blob_setting;
    uint32_t device_state;
    char owner_freed;
    std::vector<t_param_object *> *pending; // guarded by pending_lock
    std::mutex *pending_lock;
    char releasing;            // set while the hub is being freed
    t_symbol *tablename;       // the owner patcher's table name, once worked out
    char placeholders;         // 0 only while the current list surely holds no placeholder
} t_param_hub;

void param_hub_initclass(void);

// Direct calls of the hub's methods.
void param_hub_gather(t_param_hub *x, long flag);
void param_hub_swap(t_param_hub *x);
t_atom_long param_hub_has_gathered(t_param_hub *x);
t_scheduler *param_hub_getscheduler(t_param_hub *x);
void param_hub_substitute_curdata(t_param_hub *x, t_param_object *old, t_param_object *now);
t_atomarray *param_hub_getnamesforboxpath(t_param_hub *x, t_symbol *boxpath);
// The same for a loading record: its box path is worked out only when something could answer.
t_atomarray *param_hub_getnamesforrecord(t_param_hub *x, t_param_object *record);
t_noxerr param_hub_automappingindexexists(t_param_hub *x, t_atom_long index, t_atom_long *answer);
t_noxerr param_hub_create_param_automation(t_param_hub *x, t_param_object *record);
// The host's automation and modulation values (ramp in milliseconds; 0 lands at once) and the tick
// that advances the records they left pending. Any thread.
void param_hub_set_automation_value(t_param_hub *x, t_atom_long index, double value, double time, double ramp,
                                    double extra);
void param_hub_set_modulation_value(t_param_hub *x, t_atom_long index, double value, double time, double ramp,
                                    double extra);
void param_hub_tick(t_param_hub *x);
// The notice "param_automate" and "param_modulate" carry.
typedef struct _param_automation_notice {
    double time;
    t_atom_long index;
    float value;
    double ramp;
    double extra;
} t_param_automation_notice;
void param_hub_fileref_changed(t_param_hub *x, t_symbol *longname, t_symbol *path);
void param_hub_print(t_param_hub *x);
// A record of the hub's patcher tree has become a placeholder (its object was freed).
void param_hub_placeholder_made(t_param_hub *x);
// Drops every reference the hub holds to a record that is going away.
void param_hub_forget(t_param_hub *x, t_param_object *record);
// Runs the automation-state pass that a swap queues when there is a plug device.
void param_hub_gather_automation_states(t_param_hub *x);

// The current set (null until the first swap or addition).
inline ParamSet *param_hub_current(t_param_hub *x) { return x ? x->current : nullptr; }

#endif
