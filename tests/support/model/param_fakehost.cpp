// The stand-in host sequencer of the parameter tests.
#include "tests/support/model/param_fakehost.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "parameter/parameter.h"

using nox_kernel_internal::as_method;

namespace {

// Shorthand for gensym, used below for every selector, obex key and bound symbol.
t_symbol *S(const char *s) { return gensym(s); }

// The automation buffer behind the interface's "automationoutput". Its points sit in a heap vector
// made by param_fakehost_interface_new and deleted by buffer_free. `capacity` caps how many points
// buffer_write keeps.
struct FakeBuffer {
    // The kernel object comes first, so a pointer to the object and a pointer to the struct are
    // the same address. param_fakehost_points relies on this when it casts iface->buffer back to
    // FakeBuffer.
    t_object ob;
    std::vector<FakeHostPoint> *points;
    long capacity;
};

// The audio object answers `schedtime` through "server_getschedtime".
struct FakeAudio {
    t_object ob;
    double schedtime;
};

// A remote object. `index` holds the latest "index" message and is -1 until one arrives. `patcher`
// and `key` let remote_free take its entry out of that patcher's "_remote_hash".
struct FakeRemote {
    t_object ob;
    t_atom_long lastindex;
    t_atom_long index;
    t_jpatcher *patcher;
    t_symbol *key;
};

// The test owner box. parameter_enable is an attribute, set to 1 before the box dictionary is
// processed, so "@parameter_enable 0" in the box text turns it off.
struct OwnerBox {
    t_jbox box;
    char parameter_enable;
};

// These class pointers are filled once by classes(), through param_fakehost_init.
t_noxclass *s_iface, *s_buffer, *s_audio, *s_device, *s_remote;

// Builds a log line from the selector name followed by each atom's text, separated by spaces. For
// example, selector "getparameterstate" with the single atom 3 gives "getparameterstate 3". A null
// selector gives an empty start, so any atoms are preceded by a space.
std::string atoms_line(t_symbol *s, long ac, t_atom *av)
{
    std::string line = s ? s->name : "";
    for (long i = 0; i < ac; i++) {
        line += ' ';
        line += atom_string(av + i);
    }
    return line;
}

// Every device method logs through here. The "vurt_kernel" recorder is also a FakeHostDevice, so
// it fills its own log the same way.
void device_log(FakeHostDevice *x, const std::string &line) { x->log->push_back(line); }

// ---- interface, buffer, audio ----

void *iface_automationoutput(FakeHostInterface *x) { return x->buffer; }
// Answers the audio object, which param_fakehost_interface_new sets only when it is asked for one.
void *iface_audiobuffer(FakeHostInterface *x) { return x->audio; }
// The interface frees the buffer and audio objects it holds. Their own free methods then release
// the points vector.
void iface_free(FakeHostInterface *x)
{
    if (x->buffer)
        object_free(x->buffer);
    if (x->audio)
        object_free(x->audio);
}

// Copies the point while the buffer holds fewer than `capacity` points, answering the non-null
// pointer 1. It answers null for a missing point or a full buffer. For example, with capacity 2
// the first two writes answer 1 and the third answers null, leaving two points.
void *buffer_write(FakeBuffer *x, void *, void *, FakeHostPoint *point)
{
    if (!point || static_cast<long>(x->points->size()) >= x->capacity)
        return nullptr;
    x->points->push_back(*point);
    return reinterpret_cast<void *>(1);
}
// Releases the vector made by param_fakehost_interface_new.
void buffer_free(FakeBuffer *x) { delete x->points; }

// Writes the configured schedule time into *t when t is given; the answer itself is always null.
void *audio_schedtime(FakeAudio *x, double *t)
{
    if (t)
        *t = x->schedtime;
    return nullptr;
}

// ---- device ----

void device_free(FakeHostDevice *x)
{
    // The log and states were made with new in param_fakehost_device_new, so they are deleted
    // here.
    delete x->log;
    delete x->states;
}

// Catch-all for selectors that have no method of their own: the selector and its arguments are
// logged as one line.
void *device_anything(FakeHostDevice *x, t_symbol *s, long ac, t_atom *av)
{
    device_log(x, atoms_line(s, ac, av));
    return nullptr;
}

// Logs the bare selector. The wrappers below drop their arguments and log only their name.
void *device_plain(FakeHostDevice *x, const char *name) { device_log(x, name); return nullptr; }
void *device_begingesture(FakeHostDevice *x) { return device_plain(x, "begingesture"); }
void *device_deviceselected(FakeHostDevice *x) { return device_plain(x, "deviceselected"); }
void *device_blob_changed(FakeHostDevice *x) { return device_plain(x, "blob_changed"); }
void *device_clearhelptext(FakeHostDevice *x, void *) { return device_plain(x, "clearhelptext"); }
void *device_showhelptext(FakeHostDevice *x, void *, void *) { return device_plain(x, "showhelptext"); }

// Logs the query, takes the index from the first atom (-1 when there are none) and answers that
// index's entry in `states`, or `defaultstate` when there is no entry. For example, with states
// {2: 5} and defaultstate 0, index 2 answers 5 and index 7 answers 0.
t_noxerr device_getparameterstate(FakeHostDevice *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    device_log(x, atoms_line(s, ac, av));
    t_atom_long index = ac > 0 ? atom_getlong(av) : -1;
    auto it = x->states->find(index);
    atom_setlong(rv, it != x->states->end() ? it->second : x->defaultstate);
    return NOX_ERR_NONE;
}

// Logs the query and answers the devicestate field, whatever the arguments.
t_noxerr device_getdevicestate(FakeHostDevice *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    device_log(x, atoms_line(s, ac, av));
    atom_setlong(rv, x->devicestate);
    return NOX_ERR_NONE;
}

// Names are written only when an items array is given, up to the smaller of menucount and
// PARAM_CONTEXTMENU_MAXITEMS. The count written back is menucount itself. For example, with
// menucount 3 the items are "host1", "host2" and "host3", and the count is 3.
void *device_contextmenu_items(FakeHostDevice *x, t_atom_long index, long *count, t_symbol **items, void *, char *)
{
    device_log(x, "contextmenu_items " + std::to_string(index));
    long fill = std::min<long>(x->menucount, PARAM_CONTEXTMENU_MAXITEMS);
    for (long i = 0; items && i < fill; i++)
        items[i] = gensym(("host" + std::to_string(i + 1)).c_str());
    if (count)
        *count = x->menucount;
    return nullptr;
}

// Logs the menu index and the chosen item, for example "contextmenu_action 4 2".
void *device_contextmenu_action(FakeHostDevice *x, t_atom_long index, t_atom_long choice)
{
    device_log(x, "contextmenu_action " + std::to_string(index) + " " + std::to_string(choice));
    return nullptr;
}

// The color comes back as all four components at 1, and the mode as the learning field. Either
// output is skipped when its pointer is null.
void *device_getlearningcolor(FakeHostDevice *x, double *color, int32_t *mode)
{
    device_log(x, "getlearningcolor");
    if (color)
        color[0] = color[1] = color[2] = color[3] = 1.;
    if (mode)
        *mode = x->learning;
    return nullptr;
}

// Logs the focused index only.
void *device_focus(FakeHostDevice *x, t_atom_long index)
{
    device_log(x, "focus " + std::to_string(index));
    return nullptr;
}

// ---- remote ----

void *remote_index(FakeRemote *x, t_atom_long i)
{
    x->index = i;
    return nullptr;
}

// Removes this remote's key from the patcher's remote hash, so the hash keeps no entry for a freed
// remote. Nothing is done when the patcher has no hash.
void remote_free(FakeRemote *x)
{
    t_object *hash = nullptr;
    if (x->patcher && object_obex_lookup(&x->patcher->p_ob, S("_remote_hash"), &hash) == NOX_ERR_NONE && hash)
        hashtab_chuckkey(reinterpret_cast<t_hashtab *>(hash), x->key);
}

// ---- owner ----

t_noxclass *s_owner;
// The owners alive, in creation order: owner_new appends and owner_free removes.
std::vector<t_object *> s_owners;

// The constructor of "paramtestowner". The class flag makes its first atom the box dictionary,
// which is read here. Order matters: the box is built, the parameter_enable default is set before
// attributes are processed, the box is made ready, then any saved parameter dictionary is stored
// before object_parameter_lookup runs.
void *owner_new(t_symbol *s, long argc, t_atom *argv)
{
    auto *x = static_cast<OwnerBox *>(object_alloc(s_owner));
    if (!x)
        return nullptr;
    t_dictionary *d = argc > 0 ? static_cast<t_dictionary *>(atom_getobj(argv)) : nullptr;
    // When jbox_new fails, the half-made object is freed and construction answers null.
    if (jbox_new(&x->box, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    (void)s;
    // Inlet 0 of the box is the box object itself.
    x->box.b_firstin = &x->box.b_ob;
    x->parameter_enable = 1;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    t_object *saved = nullptr;
    // Clones the saved "parameter" sub-dictionary, because param_fakehost_owner_new frees the box
    // dictionary right after construction.
    if (d && dictionary_getdictionary(d, S("parameter"), &saved) == NOX_ERR_NONE && saved)
        object_obex_store(&x->box.b_ob, S("_parameter_dictionary"),
                          reinterpret_cast<t_object *>(dictionary_clone(reinterpret_cast<t_dictionary *>(saved))));
    // The record is made only while parameter_enable is still set after the attributes are
    // processed.
    if (x->parameter_enable)
        object_parameter_lookup(&x->box.b_ob, 1);
    s_owners.push_back(&x->box.b_ob);
    return x;
}

void owner_free(OwnerBox *x)
{
    // Takes the owner out of s_owners before its box is freed.
    s_owners.erase(std::remove(s_owners.begin(), s_owners.end(), &x->box.b_ob), s_owners.end());
    // A record that never loaded is nobody else's: it goes with its owner.
    t_object *r = param_fakehost_record(&x->box.b_ob);
    // A record that has loaded is left alone here; a record that never loaded is freed with its
    // owner.
    if (r && object_parameter_is_initialized(&x->box.b_ob) == 0)
        object_free(r);
    jbox_free(&x->box);
}

// Accepts and ignores every notification.
void *owner_notify(OwnerBox *, t_symbol *, t_symbol *, void *, void *) { return nullptr; }

// `*count` serves two purposes: it is 0 when items are asked for, and it is the choice otherwise.
// For example, entering with 0 fills "own1" and "own2" and sets the count to 2, which needs room
// for two items; entering with 5 stores 5 as "lastchoice" in the box's obex.
void *owner_locked_contextmenu(OwnerBox *x, long *count, t_symbol **items)
{
    // Asked for items (count 0 on entry) it adds two; given a choice it records it.
    if (*count == 0) {
        items[0] = S("own1");
        items[1] = S("own2");
        *count = 2;
    } else {
        object_obex_storelong(&x->box.b_ob, S("lastchoice"), *count);
    }
    return nullptr;
}

// Registers the six classes. It runs once, through param_fakehost_init, which every maker below
// calls first.
void classes()
{
    // The interface class has no constructor: its objects come from object_alloc in
    // param_fakehost_interface_new.
    s_iface = class_new("param_fakehost_interface", nullptr, as_method(iface_free), sizeof(FakeHostInterface), nullptr, 0);
    class_addmethod(s_iface, as_method(iface_automationoutput), "automationoutput", atomtype_private, 0);
    class_addmethod(s_iface, as_method(iface_audiobuffer), "audiobuffer", atomtype_private, 0);
    // "plugcontext" is an attribute stored at the struct's own plugcontext field.
    class_addattr(s_iface, attr_offset_new("plugcontext", _sym_long, 0, nullptr, nullptr,
                                           static_cast<long>(offsetof(FakeHostInterface, plugcontext))));
    class_register(_sym_nobox, s_iface);

    s_buffer = class_new("param_fakehost_buffer", nullptr, as_method(buffer_free), sizeof(FakeBuffer), nullptr, 0);
    class_addmethod(s_buffer, as_method(buffer_write), "write", atomtype_private, 0);
    class_register(_sym_nobox, s_buffer);

    s_audio = class_new("param_fakehost_audio", nullptr, nullptr, sizeof(FakeAudio), nullptr, 0);
    class_addmethod(s_audio, as_method(audio_schedtime), "server_getschedtime", atomtype_private, 0);
    class_register(_sym_nobox, s_audio);

    s_device = class_new("param_fakehost_device", nullptr, as_method(device_free), sizeof(FakeHostDevice), nullptr, 0);
    class_addmethod(s_device, as_method(device_begingesture), "begingesture", atomtype_private, 0);
    class_addmethod(s_device, as_method(device_deviceselected), "deviceselected", atomtype_private, 0);
    class_addmethod(s_device, as_method(device_blob_changed), "blob_changed", atomtype_private, 0);
    class_addmethod(s_device, as_method(device_showhelptext), "showhelptext", atomtype_private, 0);
    class_addmethod(s_device, as_method(device_clearhelptext), "clearhelptext", atomtype_private, 0);
    class_addmethod(s_device, as_method(device_focus), "focus", atomtype_private, 0);
    // The two state queries use atomtype_gimmeback, so their answer goes into the return atom
    // rather than the return value.
    class_addmethod(s_device, as_method(device_getparameterstate), "getparameterstate", atomtype_gimmeback, 0);
    class_addmethod(s_device, as_method(device_getdevicestate), "getdevicestate", atomtype_gimmeback, 0);
    class_addmethod(s_device, as_method(device_contextmenu_items), "contextmenu_items", atomtype_private, 0);
    class_addmethod(s_device, as_method(device_contextmenu_action), "contextmenu_action", atomtype_private, 0);
    class_addmethod(s_device, as_method(device_getlearningcolor), "getlearningcolor", atomtype_private, 0);
    class_addmethod(s_device, as_method(device_anything), "anything", atomtype_gimme, 0);
    class_register(_sym_nobox, s_device);

    // The remote class has no constructor either; param_fakehost_remote_new allocates it and fills
    // it in.
    s_remote = class_new("stage.remote~", nullptr, as_method(remote_free), sizeof(FakeRemote), nullptr, 0);
    class_addmethod(s_remote, as_method(remote_index), "index", atomtype_long, 0);
    class_register(_sym_nobox, s_remote);

    // A gimme constructor in the box namespace. CLASS_FLAG_NEWDICTIONARY makes its first argument
    // the box dictionary that owner_new reads.
    s_owner = class_new("paramtestowner", as_method(owner_new), as_method(owner_free), sizeof(OwnerBox), nullptr,
                        atomtype_gimme, 0);
    s_owner->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(s_owner, 0);
    class_addattr(s_owner, attr_offset_new("parameter_enable", gensym("char"), 0, nullptr, nullptr,
                                           static_cast<long>(offsetof(OwnerBox, parameter_enable))));
    class_addmethod(s_owner, as_method(owner_notify), "notify", atomtype_private, 0);
    class_addmethod(s_owner, as_method(owner_locked_contextmenu), "locked_contextmenu", atomtype_private, 0);
    class_register(_sym_box, s_owner);
}

} // namespace

// std::call_once runs classes a single time, even when several callers arrive together.
void param_fakehost_init()
{
    static std::once_flag once;
    std::call_once(once, classes);
}

// plugcontext starts at 1. The buffer gets a fresh points vector and the given capacity. An audio
// object is made only when withaudio is set, and it carries schedtime.
FakeHostInterface *param_fakehost_interface_new(long capacity, bool withaudio, double schedtime)
{
    param_fakehost_init();
    auto *x = static_cast<FakeHostInterface *>(object_alloc(s_iface));
    x->plugcontext = 1;
    auto *b = static_cast<FakeBuffer *>(object_alloc(s_buffer));
    b->points = new std::vector<FakeHostPoint>;
    b->capacity = capacity;
    x->buffer = &b->ob;
    if (withaudio) {
        auto *a = static_cast<FakeAudio *>(object_alloc(s_audio));
        a->schedtime = schedtime;
        x->audio = &a->ob;
    }
    return x;
}

// Answers a copy, so the test can keep it while the buffer goes on filling.
std::vector<FakeHostPoint> param_fakehost_points(FakeHostInterface *iface)
{
    return *reinterpret_cast<FakeBuffer *>(iface->buffer)->points;
}

// The log and the states map are made here and deleted in device_free. The answer fields are left
// as object_alloc made them.
FakeHostDevice *param_fakehost_device_new()
{
    param_fakehost_init();
    auto *x = static_cast<FakeHostDevice *>(object_alloc(s_device));
    x->log = new std::vector<std::string>;
    x->states = new std::map<t_atom_long, t_atom_long>;
    return x;
}

void param_fakehost_install(t_jpatcher *p, FakeHostInterface *iface, FakeHostDevice *device)
{
    if (iface)
        object_obex_storeflags(&p->p_ob, S("##pluginterface##"), &iface->ob, 2);
    if (device)
        object_obex_storeflags(&p->p_ob, S("##plugdevice##"), &device->ob, 2);
}

// Chucks both keys, whether or not they were installed.
void param_fakehost_uninstall(t_jpatcher *p)
{
    object_obex_chuck(&p->p_ob, S("##pluginterface##"));
    object_obex_chuck(&p->p_ob, S("##plugdevice##"));
}

// The pointer 1 only marks the symbol as bound; nothing here reads through it.
void param_fakehost_bind_stage9(bool on) { S("##is_host_Stage9##")->thing = on ? reinterpret_cast<t_object *>(1) : nullptr; }

// Any recorder already bound is freed first. So a second call with true answers a new, empty
// recorder, and a call with false leaves the symbol unbound and answers null.
FakeHostDevice *param_fakehost_bind_kernel(bool on)
{
    t_symbol *s = S("vurt_kernel");
    if (s->thing) {
        object_free(s->thing);
        s->thing = nullptr;
    }
    if (!on)
        return nullptr;
    FakeHostDevice *k = param_fakehost_device_new();
    s->thing = &k->ob;
    return k;
}

// index starts at -1. The lastindex attribute is added and set only when hasindex is true. The
// first remote in a patcher makes its "_remote_hash", flagged HASHTAB_FLAG_KEEP, and stores it in
// the patcher's obex; every remote is then stored under its key.
t_object *param_fakehost_remote_new(t_jpatcher *p, const char *key, bool hasindex, t_atom_long lastindex)
{
    param_fakehost_init();
    auto *x = static_cast<FakeRemote *>(object_alloc(s_remote));
    x->index = -1;
    x->patcher = p;
    x->key = S(key);
    if (hasindex) {
        x->lastindex = lastindex;
        t_atom a;
        atom_setlong(&a, lastindex);
        t_object *attr = attribute_new("lastindex", _sym_long, 0, nullptr, nullptr);
        object_addattr(&x->ob, attr);
        object_attr_setvalueof(&x->ob, S("lastindex"), 1, &a);
    }
    t_object *hash = nullptr;
    if (object_obex_lookup(&p->p_ob, S("_remote_hash"), &hash) != NOX_ERR_NONE || !hash) {
        hash = reinterpret_cast<t_object *>(hashtab_new(0));
        hashtab_flags(reinterpret_cast<t_hashtab *>(hash), HASHTAB_FLAG_KEEP);
        object_obex_store(&p->p_ob, S("_remote_hash"), hash);
    }
    hashtab_store(reinterpret_cast<t_hashtab *>(hash), x->key, &x->ob);
    return &x->ob;
}

// Answers -1 until the remote has received "index".
t_atom_long param_fakehost_remote_index(t_object *remote) { return reinterpret_cast<FakeRemote *>(remote)->index; }

// Builds the box dictionary from the attribute text, or an empty one when the text is missing or
// fails to parse. It adds the patcher under "#P", constructs the box and frees the dictionary,
// which is why owner_new clones the saved parameter part.
t_jbox *param_fakehost_owner_new(t_jpatcher *p, const char *attrtext)
{
    param_fakehost_init();
    t_dictionary *d = dictionary_fromtext(attrtext ? attrtext : "");
    if (!d)
        d = dictionary_new();
    dictionary_appendobject_flags(d, S("#P"), &p->p_ob, 1);
    t_atom a;
    atom_setobj(&a, d);
    auto *b = static_cast<t_jbox *>(object_new_typed(_sym_box, S("paramtestowner"), 1, &a));
    object_free(d);
    return b;
}

// Answers what the owner's obex holds under "_parameter". A null owner or a missing entry answers
// null.
t_object *param_fakehost_record(t_object *owner)
{
    t_object *r = nullptr;
    if (owner && object_obex_lookup(owner, S("_parameter"), &r) == NOX_ERR_NONE)
        return r;
    return nullptr;
}

// Answers a copy of the list.
std::vector<t_object *> param_fakehost_owners() { return s_owners; }

// Sends the record "notify" with the message "loadbang_parameter" and the owner as sender. Nothing
// happens when the owner has no record.
void param_fakehost_load(t_object *owner)
{
    if (t_object *r = param_fakehost_record(owner))
        object_method(r, S("notify"), S("nothing"), S("loadbang_parameter"), owner, nullptr);
}

// ---- the device thread ----

struct FakeHostThread {
    // `stop` is written by param_fakehost_thread_stop and read by the worker. `rounds` counts
    // finished rounds and is readable from any thread.
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
};

// The hub's two direct-call methods are fetched on the calling thread before the worker starts.
// The worker then only calls through these pointers.
FakeHostThread *param_fakehost_thread_start(t_object *hub, long count, double ramp)
{
    using SetFn = void *(*)(t_object *, t_atom_long, double, double, double, double);
    using TickFn = void *(*)(t_object *);
    // The host finds the hub's direct-call methods once and calls them with their real
    // signatures; the cast goes through a plain function pointer type, as such calls do.
    auto set = reinterpret_cast<SetFn>(reinterpret_cast<void (*)()>(object_method_direct_getmethod(hub, S("setautomationvalue"))));
    auto tick = reinterpret_cast<TickFn>(reinterpret_cast<void (*)()>(object_method_direct_getmethod(hub, S("tick"))));
    auto *t = new FakeHostThread;
    // The worker uses t until param_fakehost_thread_stop joins it; only after the join is t
    // deleted.
    t->thread = std::thread([t, hub, count, ramp, set, tick] {
        long round = 0;
        while (!t->stop.load()) {
            // Even rounds head for 1 and odd rounds for 0, so round 0 sets 1, round 1 sets 0, and
            // so on.
            double target = (round & 1) ? 0. : 1.;
            for (long i = 0; i < count; i++)
                set(hub, i, target, 0., ramp, 0.);
            // Up to four ticks, each followed by a 200 µs sleep, so a full round takes at least
            // 0.8 ms. A stop request cuts the ticking short.
            for (int k = 0; k < 4 && !t->stop.load(); k++) {
                tick(hub);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // The round counts as run even when its ticks were cut short by stop.
            t->rounds.store(++round);
        }
    });
    return t;
}

// A null thread answers 0.
long param_fakehost_thread_rounds(FakeHostThread *t) { return t ? t->rounds.load() : 0; }

// Sets the flag, joins the worker, reads the final count and only then deletes the thread. A null
// thread answers 0. The pointer must not be used after this call.
long param_fakehost_thread_stop(FakeHostThread *t)
{
    if (!t)
        return 0;
    t->stop.store(true);
    t->thread.join();
    long n = t->rounds.load();
    delete t;
    return n;
}
