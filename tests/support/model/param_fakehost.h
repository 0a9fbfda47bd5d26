// A stand-in for the host sequencer, for tests only (never linked into the product): a plug
// interface with an automation buffer and an audio buffer, a plug device that logs every message
// and answers the queries the parameter system makes, a help-text kernel, a remote object class,
// and a user-interface box class that becomes a parameter object when it is made.
#ifndef NOX_TESTS_SUPPORT_MODEL_PARAM_FAKEHOST_H
#define NOX_TESTS_SUPPORT_MODEL_PARAM_FAKEHOST_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"

// One automation point as the buffer kept it (40 bytes, native order).
struct FakeHostPoint {
    double time;
    int64_t index;
    float value;
    int32_t padding;
    int64_t reserved1;
    int64_t reserved2;
};

// The plug interface: "plugcontext" (1 when made), "automationoutput" answers the buffer,
// "audiobuffer" answers the audio buffer (none when made without one), whose
// "server_getschedtime" writes `schedtime`. The buffer's "write" (1, 1, point) keeps the point
// and answers 1 while it holds fewer than `capacity` points, else 0.
struct FakeHostInterface {
    t_object ob;
    t_atom_long plugcontext;
    t_object *buffer;
    t_object *audio;
};

// The plug device. Every message it gets is logged as text ("selector arg arg"). It answers
// "getparameterstate" (index) with states[index] (or `defaultstate`), "getdevicestate" with
// `devicestate`, "contextmenu_items" by writing `menucount` as the count and filling at most 256
// items named "host1", "host2", …, and `getlearningcolor` by writing `learning`.
struct FakeHostDevice {
    t_object ob;
    std::vector<std::string> *log;
    std::map<t_atom_long, t_atom_long> *states;
    t_atom_long defaultstate;
    t_atom_long devicestate;
    long menucount;
    int32_t learning;
};

void param_fakehost_init();

FakeHostInterface *param_fakehost_interface_new(long capacity, bool withaudio, double schedtime);
std::vector<FakeHostPoint> param_fakehost_points(FakeHostInterface *iface);
FakeHostDevice *param_fakehost_device_new();
// Installs "##pluginterface##" and "##plugdevice##" on the (top-level) patcher, never owned by
// it; null entries are left out. param_fakehost_uninstall takes them away again.
void param_fakehost_install(t_jpatcher *p, FakeHostInterface *iface, FakeHostDevice *device);
void param_fakehost_uninstall(t_jpatcher *p);
// Binds "##is_host_Stage9##" to 1 (on) or unbinds it.
void param_fakehost_bind_stage9(bool on);
// A recorder bound to "vurt_kernel" (null unbinds it); it logs like the device.
FakeHostDevice *param_fakehost_bind_kernel(bool on);
// A "stage.remote~" object with a `lastindex` attribute (unset when `hasindex` is false), kept in
// the patcher's "_remote_hash"; it logs the "index" it is given.
t_object *param_fakehost_remote_new(t_jpatcher *p, const char *key, bool hasindex, t_atom_long lastindex);
t_atom_long param_fakehost_remote_index(t_object *remote);

// The test owner: a user-interface box "paramtestowner" with a `parameter_enable` attribute that
// makes its parameter record when it is made (the attribute text may carry "@parameter_enable 0"
// to make none); a sub-dictionary "parameter" in its box dictionary is the record's saved
// attributes. It has no value attribute. Freeing it frees a record that never loaded.
t_jbox *param_fakehost_owner_new(t_jpatcher *p, const char *attrtext);
// Every test owner alive, in the order they were made.
std::vector<t_object *> param_fakehost_owners();
// Runs the owner's record's load step (as "loadbang_parameter" does).
void param_fakehost_load(t_object *owner);
// The owner's record, or null.
t_object *param_fakehost_record(t_object *owner);

// A host's device thread: from its own thread it sends the hub (through the hub's direct-call
// methods, as a host does) automation values for slots 0 to count - 1 with ramps of `ramp` ms,
// alternately towards 1 and 0, and ticks it, round after round, until stopped. Stopping answers
// the number of rounds run.
struct FakeHostThread;
FakeHostThread *param_fakehost_thread_start(t_object *hub, long count, double ramp);
long param_fakehost_thread_stop(FakeHostThread *thread);
// The rounds run so far.
long param_fakehost_thread_rounds(FakeHostThread *thread);

#endif
