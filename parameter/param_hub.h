// The parameter hub of a top-level patcher (nobox class "param_hub"): it follows the patcher's
// name table, gathers the ordered list of records and the table of automatable records a host
// addresses by index, tracks remotes and file references, and tells its clients when records
// come, go or change. Model layer.
#ifndef NOX_PARAMETER_PARAM_HUB_H
#define NOX_PARAMETER_PARAM_HUB_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/kernel/atomarray.h"
#include "core/kernel/kernel_types.h"
#include "core/sched/scheduler.h"
#include "jpatcherlib/model/ptrmap.h"
#include "parameter/param_object.h"

struct _hashtab;
struct _dictionary;

// The records of a set in their order, read as a vector's are (pointers as iterators, indices).
// The hub places a new record before the first of an order at least its own, which with equal
// orders (the usual case: every order 0) is the first place: room is kept before the first record
// so that placing one there moves no other, as room after the last makes appending cheap.
class ParamRecordList {
public:
    using value_type = t_param_object *;
    using iterator = t_param_object **;
    using const_iterator = t_param_object *const *;

    ParamRecordList() = default;
    ParamRecordList(std::vector<t_param_object *> records) : buf_(std::move(records)) {}
    ParamRecordList &operator=(std::vector<t_param_object *> records)
    {
        buf_ = std::move(records);
        head_ = 0;
        return *this;
    }
    operator std::vector<t_param_object *>() const { return {begin(), end()}; }

    iterator begin() { return buf_.data() + head_; }
    iterator end() { return buf_.data() + buf_.size(); }
    const_iterator begin() const { return buf_.data() + head_; }
    const_iterator end() const { return buf_.data() + buf_.size(); }
    size_t size() const { return buf_.size() - head_; }
    bool empty() const { return size() == 0; }
    t_param_object *&operator[](size_t i) { return buf_[head_ + i]; }
    t_param_object *operator[](size_t i) const { return buf_[head_ + i]; }

    void clear()
    {
        buf_.clear();
        head_ = 0;
    }
    void push_back(t_param_object *r) { buf_.push_back(r); }
    // Places r before pos; the records before pos move towards the front when they are fewer.
    iterator insert(const_iterator pos, t_param_object *r);
    iterator erase(const_iterator first, const_iterator last);

    friend bool operator==(const ParamRecordList &a, const ParamRecordList &b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::vector<t_param_object *> buf_; // the records are buf_[head_] onwards; before them, room
    size_t head_ = 0;
};

// One gathered set. A list that does not exist yet is told by `haslist`.
struct ParamSet {
    bool haslist = false;
    ParamRecordList list;                    // every record, sorted by order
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
    // Both are flat maps: a node per key cost an allocation for every record added.
    bool indexed = false;
    nox_model::PtrMap<NameCount> byname; // by long name (a record without one: see param_hub.cpp)
    nox_model::PtrMap<std::pair<t_symbol *, long>> listings; // name indexed under, times listed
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
    struct ParamRestoreTable *restore_table;  // long name -> atoms (parameter/param_store.cpp)
    struct ParamRestoreTable *applying_table;
    void *returned_blob;
    void *kept_blob;
    t_atom_long kept_blob_length;
    double sample_rate;
    double ms_per_sample;
    struct _dictionary *stored_names;
    t_param_object *focused;
    char blob_setting;
    uint32_t device_state;
    char owner_freed;
    std::vector<t_param_object *> *pending; // guarded by pending_lock
    std::mutex *pending_lock;
    // The sort keys (order, long name) of the records the last tick output, in their order; a
    // tick whose keys run along them in the same order need not compare names. Guarded by
    // pending_lock (a tick takes them out while it works).
    std::vector<std::pair<t_atom_long, t_symbol *>> *tick_keys;
    char releasing;            // set while the hub is being freed
    t_symbol *tablename;       // the owner patcher's table name, once worked out
    char placeholders;         // 0 only while the current list surely holds no placeholder
    std::mutex *restore_lock;  // guards taking the restore tables against a host thread storing into them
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
// Writes one automation point (index, value) to the host's parameter buffer; -1 without one or
// when it is full.
t_noxerr param_hub_write_point(t_param_hub *x, t_atom_long index, float value);
// The index a gesture's automation point carries (value 1 begins it, 0 ends it).
enum { PARAM_GESTURE_INDEX = 999999 };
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
// Opens the Parameters window, or brings the open one to the front.
void param_hub_show_window(t_param_hub *x);
// A record of the hub's patcher tree has become a placeholder (its object was freed).
void param_hub_placeholder_made(t_param_hub *x);
// Drops every reference the hub holds to a record that is going away.
void param_hub_forget(t_param_hub *x, t_param_object *record);
// A remote object's `lastindex` attribute, -1 when it has none (remotes sort by it as unsigned).
t_atom_long param_remote_lastindex(t_object *remote);
// Runs the automation-state pass that a swap queues when there is a plug device.
void param_hub_gather_automation_states(t_param_hub *x);

// ---- saving and restoring (param_store.cpp) ----
// True while a restore collects or applies (either restore table exists). Any thread.
bool param_hub_restoring(t_param_hub *x);
// Frees a restore table (the hub's release frees the tables a restore left).
void param_restore_table_free(struct ParamRestoreTable *t);
// Keeps a value that arrives for a record while a restore collects; false when none does.
bool param_hub_store_restored_value(t_param_hub *x, t_symbol *name, double value);
void param_hub_appendtodictionary(t_param_hub *x, struct _dictionary *patcherdict);
void param_hub_restorefromdictionary(t_param_hub *x, struct _dictionary *names);
void param_hub_beginrestore(t_param_hub *x, struct _dictionary *unused);
void param_hub_endrestore(t_param_hub *x);
void param_hub_endrestorepreset(t_param_hub *x);
void param_hub_endrestorepreset_invalid(t_param_hub *x);
t_atom_long param_hub_is_in_endrestorepreset(t_param_hub *x);
// The block stays the hub's until the next call or the hub's release.
t_noxerr param_hub_getblob(t_param_hub *x, void **block, t_atom_long *length);
t_noxerr param_hub_setblob(t_param_hub *x, const void *block, t_atom_long length);
void param_hub_blobtest(t_param_hub *x);
t_noxerr param_hub_saveparamstodictionary(t_param_hub *x, struct _dictionary *d);
t_noxerr param_hub_saveparamstojson(t_param_hub *x, t_handle *text);
t_noxerr param_hub_restoreparamsfromdictionary(t_param_hub *x, struct _dictionary *d);
t_noxerr param_hub_restoreparamsfromjson(t_param_hub *x, const char *text);
t_noxerr param_hub_restoreparamsfromjson_len(t_param_hub *x, const char *text, t_atom_long length);
t_noxerr param_hub_saveremotestodictionary(t_param_hub *x, struct _dictionary *d);
t_noxerr param_hub_saveremotestojson(t_param_hub *x, t_handle *text);
t_noxerr param_hub_restoreremotesfromdictionary(t_param_hub *x, struct _dictionary *d);
t_noxerr param_hub_restoreremotesfromjson(t_param_hub *x, const char *text);
t_noxerr param_hub_restoreremotesfromjson_len(t_param_hub *x, const char *text, t_atom_long length);
t_noxerr param_hub_getfilerefcount(t_param_hub *x, t_atom_long *count);
t_noxerr param_hub_getfilerefname(t_param_hub *x, t_atom_long index, const char **name);
t_noxerr param_hub_openfileref(t_param_hub *x, const char *name, const char *displayname, const char *displaypath,
                               const char *path);
t_noxerr param_hub_clearfileref(t_param_hub *x, const char *name);
t_noxerr param_hub_filerefprogress(t_param_hub *x, const char *name, t_atom_long progress);
t_noxerr param_hub_filerefdecodemode(t_param_hub *x, const char *name, t_atom_long *mode);

// ---- host queries and device operations (param_automation.cpp) ----
t_noxerr param_hub_setsr(t_param_hub *x, double rate);
t_noxerr param_hub_getparamcount(t_param_hub *x, t_atom_long *count);
t_noxerr param_hub_getparamname(t_param_hub *x, t_atom_long index, const char **name);
t_noxerr param_hub_getparamshortname(t_param_hub *x, t_atom_long index, const char **name);
t_noxerr param_hub_getparamtype(t_param_hub *x, t_atom_long index, int32_t *type);
t_noxerr param_hub_getparamvaluerange(t_param_hub *x, t_atom_long index, float *min, float *max);
t_noxerr param_hub_getparammodmode(t_param_hub *x, t_atom_long index, int32_t *mode);
t_noxerr param_hub_getparammodrange(t_param_hub *x, t_atom_long index, float *min, float *max);
t_noxerr param_hub_getparamdefault(t_param_hub *x, t_atom_long index, float *value, int32_t *flag);
t_noxerr param_hub_getparamvalue(t_param_hub *x, t_atom_long index, float *value);
t_noxerr param_hub_getparamvaluestring(t_param_hub *x, t_atom_long index, const char **text, double value);
t_noxerr param_hub_getstringparamvalue(t_param_hub *x, t_atom_long index, float *value, const char *text);
void param_hub_getnamedparameter(t_param_hub *x, t_symbol *name, t_param_object **record);
t_noxerr param_hub_paramautomationstate(t_param_hub *x, t_atom_long index, t_atom_long bits, t_atom_long set);
t_noxerr param_hub_assignment_changed(t_param_hub *x, t_atom_long index, t_atom_long kind, const char *text);
t_noxerr param_hub_devicestate(t_param_hub *x, t_atom_long bits, t_atom_long set);
t_atom_long param_hub_getdevicestate(t_param_hub *x);
t_noxerr param_hub_getmaxautomappingindex(t_param_hub *x, t_atom_long *max);
t_noxerr param_hub_getautomappingindices(t_param_hub *x, t_atom_long first, t_atom_long n, int32_t fill, int32_t *out);
t_noxerr param_hub_getremotecount(t_param_hub *x, t_atom_long *count);
t_noxerr param_hub_getremoteindex(t_param_hub *x, t_symbol *boxpath, t_atom_long *index);
void param_hub_resendremotes(t_param_hub *x);
void param_hub_unselectdevice(t_param_hub *x);
void param_hub_wantsfocus(t_param_hub *x, t_param_object *record);
void param_hub_boxclicked(t_param_hub *x, t_object *box);
void param_hub_begingesture(t_param_hub *x);
void param_hub_endgesture(t_param_hub *x);
// Registers the storage and host methods with the hub class.
void param_store_addmethods(struct _noxclass *c);
void param_automation_addmethods(struct _noxclass *c);

// The current set (null until the first swap or addition).
inline ParamSet *param_hub_current(t_param_hub *x) { return x ? x->current : nullptr; }

#endif
