// The loopback MIDI driver for tests (see midi_loopback.h).
#include "tests/support/model/midi_loopback.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "midisystem/sysmidi_hooks.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace {

using nox_kernel_internal::as_method;

// The driver header comes first, so a t_sysmididriver pointer converts back to t_loopdriver. in[0]
// also receives everything sent out.
struct t_loopdriver {
    t_sysmididriver d;
    t_sysmidiport *in[2];
    t_sysmidiport *out;
};

t_noxclass *s_class = nullptr;
// The driver most recently made by loop_new, cleared by loop_free only when that same driver is
// freed.
t_loopdriver *s_latest = nullptr;
// Both loop_send and nox_midi_loopback_take_sent lock this before touching s_sent.
std::mutex s_sent_mutex;
std::vector<NoxMidiSent> s_sent;
// The temporary root folder. It stays empty until make_folder succeeds.
std::string s_folder;

void loop_send(t_sysmididriver *driver, t_sysmidiport *port, long n, long b1, long b2, long b3)
{
    auto *x = reinterpret_cast<t_loopdriver *>(driver);
    NoxMidiSent m;
    m.port = port;
    const long bytes[3] = {b1, b2, b3};
    // At most three bytes are kept. For example, n=2 with 192, 5 gives {192, 5}.
    for (long i = 0; i < n && i < 3; i++)
        m.bytes.push_back(static_cast<unsigned char>(bytes[i]));
    // Nonempty sends are fed back into input 1, unstamped at time 0. Every send is recorded, empty
    // ones too.
    if (!m.bytes.empty() && x->in[0])
        sysmidi_enqbigpacket(x->in[0], m.bytes.data(), static_cast<long>(m.bytes.size()), 1, 0);
    std::lock_guard<std::mutex> lock(s_sent_mutex);
    s_sent.push_back(std::move(m));
}

void *loop_new()
{
    auto *x = static_cast<t_loopdriver *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    // The driver is unavailable until "mididriverinfo". Its ports stay null until "setup".
    x->d.d_name = gensym("loop");
    x->d.d_available = 0;
    x->d.d_send = loop_send;
    x->in[0] = x->in[1] = x->out = nullptr;
    s_latest = x;
    return x;
}

void loop_free(t_loopdriver *x)
{
    if (s_latest == x)
        s_latest = nullptr;
}

void loop_info(t_loopdriver *x) { x->d.d_available = 1; }

t_sysmidiport *make_port(t_loopdriver *x, const char *name, long isinput, short abbrev, short offset, long flags)
{
    // abbrev and offset are set only when the port was created.
    t_sysmidiport *p = sysmidi_createport(sysmidi_uniqueid(), 0, gensym(name), &x->d.d_ob, isinput, flags);
    if (p) {
        p->abbrev = abbrev;
        p->offset = offset;
    }
    return p;
}

void loop_setup(t_loopdriver *x, t_sysmidi *)
{
    const long flags = SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED;
    // Two inputs with abbreviations 1 and 2 (the second offset by 16) and one output.
    x->in[0] = make_port(x, "loop in 1", 1, 1, 0, flags);
    x->in[1] = make_port(x, "loop in 2", 1, 2, 16, flags);
    x->out = make_port(x, "loop out", 0, 1, 0, flags);
}

// Shared by "openports" and "stop", which need no work here.
void loop_nothing(t_loopdriver *) {}
void loop_portenable(t_loopdriver *, t_sysmidiport *, long) {}
void loop_saveprefs(t_loopdriver *, t_symbol *, void *) {}

void loop_create(t_loopdriver *x, t_symbol *s, long argc, t_atom *argv)
{
    if (argc < 1 || atom_gettype(argv) != atomtype_sym)
        return;
    // The message name picks the direction. A port made here is not kept in in or out, so the
    // accessors never return it.
    const long isinput = s == gensym("createinport") ? 1 : 0;
    make_port(x, atom_getsym(argv)->name, isinput, 0, 0,
              SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_DYNAMIC | SYSMIDI_PORT_SAVED);
}

void loop_delete(t_loopdriver *x, t_sysmidiport *port, long isinput, short *result)
{
    // Every field holding the port is cleared. isinput is ignored and the answer is always 1.
    for (t_sysmidiport *&p : x->in)
        if (p == port)
            p = nullptr;
    if (x->out == port)
        x->out = nullptr;
    if (result)
        *result = 1;
}

// The folder search hook: for a name, it gives the folder id of s_folder/name and 0. It gives -1
// when there is no folder or the path is not found.
short search(const char *name, short *folder)
{
    if (s_folder.empty())
        return -1;
    char file[MAX_FILENAME_CHARS];
    short id = 0;
    if (path_frompathname((s_folder + "/" + name).c_str(), &id, file) != 0)
        return -1;
    *folder = id;
    return 0;
}

void delete_folder()
{
    if (!s_folder.empty())
        sysfolders_deletetree(s_folder.c_str());
}

// Made once. Partial failure removes the whole tree and returns false. The tree is deleted at
// process exit.
bool make_folder()
{
    if (!s_folder.empty())
        return true;
    char tmpl[] = "/tmp/nox-midiloop-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    std::string root = tmpl;
    if (mkdir((root + "/mididrivers").c_str(), 0755) != 0 || mkdir((root + "/mididrivers/loop.kzo").c_str(), 0755) != 0 ||
        mkdir((root + "/prefs").c_str(), 0755) != 0) {
        sysfolders_deletetree(root.c_str());
        return false;
    }
    // Settings files of the tests never mix with the user's.
    setenv("XDG_CONFIG_HOME", (root + "/prefs").c_str(), 1);
    s_folder = root;
    std::atexit(delete_folder);
    return true;
}

} // namespace

void nox_midi_loopback_register()
{
    if (s_class)
        return;
    t_noxclass *c = class_new("loop", as_method(loop_new), as_method(loop_free), sizeof(t_loopdriver),
                              nullptr, 0);
    class_addmethod(c, as_method(loop_info), "mididriverinfo", 0);
    class_addmethod(c, as_method(loop_setup), "setup", atomtype_private, 0);
    class_addmethod(c, as_method(loop_nothing), "openports", 0);
    class_addmethod(c, as_method(loop_nothing), "stop", 0);
    class_addmethod(c, as_method(loop_portenable), "portenable", atomtype_private, 0);
    class_addmethod(c, as_method(loop_saveprefs), "saveprefs", atomtype_private, 0);
    class_addmethod(c, as_method(loop_create), "createinport", atomtype_gimme, 0);
    class_addmethod(c, as_method(loop_create), "createoutport", atomtype_gimme, 0);
    class_addmethod(c, as_method(loop_delete), "deleteinport", atomtype_private, 0);
    class_addmethod(c, as_method(loop_delete), "deleteoutport", atomtype_private, 0);
    class_register(gensym("box"), c);
    s_class = c;
}

t_sysmididriver *nox_midi_loopback_start()
{
    // The order matters: boot and register the class, reset the MIDI system and the send record,
    // make the folder, install the search hook, then init. Init makes the driver that s_latest
    // then points at, or null.
    nox_test_boot();
    nox_midi_loopback_register();
    sysmidi_reset_for_tests();
    nox_midi_loopback_take_sent();
    if (!make_folder())
        return nullptr;
    sysmidi_setfoldersearch(search);
    sysmidi_init();
    return s_latest ? &s_latest->d : nullptr;
}

void nox_midi_loopback_finish(bool stop)
{
    // Stopping is optional. The reset, the removal of the hook and the clearing of the send record
    // always happen.
    if (stop)
        sysmidi_stop();
    sysmidi_reset_for_tests();
    sysmidi_setfoldersearch(nullptr);
    nox_midi_loopback_take_sent();
}

t_sysmididriver *nox_midi_loopback_driver() { return s_latest ? &s_latest->d : nullptr; }

t_sysmidiport *nox_midi_loopback_inport(int index)
{
    return (s_latest && index >= 0 && index < 2) ? s_latest->in[index] : nullptr;
}

t_sysmidiport *nox_midi_loopback_outport() { return s_latest ? s_latest->out : nullptr; }

void nox_midi_loopback_enqueue(t_sysmidiport *port, const std::vector<unsigned char> &bytes, bool stamped, double time)
{
    // stamped true passes 0, so the given time is used. false passes 1, as loop_send does.
    sysmidi_enqbigpacket(port, bytes.data(), static_cast<long>(bytes.size()), stamped ? 0 : 1, time);
}

std::vector<NoxMidiSent> nox_midi_loopback_take_sent()
{
    std::lock_guard<std::mutex> lock(s_sent_mutex);
    std::vector<NoxMidiSent> out;
    out.swap(s_sent);
    return out;
}

int nox_midi_loopback_drain()
{
    int count = 0;
    t_sysmidiport *port = nullptr;
    unsigned char *bytes = nullptr;
    double time = 0;
    long n = 0;
    // Every queued packet goes to the scheduler until sysmidi_rcvpacket answers nonzero. The count
    // of packets is returned.
    while (sysmidi_rcvpacket(&port, &bytes, &time, &n) == 0) {
        sched_midipacket(port, bytes, n, time);
        count++;
    }
    return count;
}

std::string nox_midi_loopback_folder()
{
    // The folder is made if needed. It is empty when making it failed.
    make_folder();
    return s_folder;
}
