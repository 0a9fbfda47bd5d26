// The messages of the MIDI system object (port settings, requests to create and delete ports
// through their drivers, port descriptions, forwarding to drivers, the private messages), the
// per-driver settings files "midi@<driver>.txt" in the preferences folder, the MIDI Setup
// command, and the copier that gathers the driver bundles for a stand-alone application.
//
// Everything here runs on the main thread. The port fields changed here are read by the dispatch
// on the polling thread without a lock; a change takes effect with the next packet.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/locatefile.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_make.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "midisystem/sysmidi.h"
#include "core/shell/preferences.h"
#include "midisystem/sysmidi_messages.h"
#include "midisystem/sysmidi_ui.h"
#include "system/sysfolders.h"

namespace {

template <class F> method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// Largest abbreviation (z) and largest channel offset: the port's 16 channels must stay within
// the 16-bit signed channel numbering.
const long k_maxabbrev = 26;
const long k_maxoffset = 32767 - 15;

// Name of the driver used when a request names none.
const char *const k_fallbackdriver = "coremidi";

void (*g_setupshow)(void) = nullptr;
void (*g_setupinvalidate)(void) = nullptr;
t_sysmidi_builderkeywordfn g_builderkeyword = nullptr;

const char *sname(const t_symbol *s)
{
    return (s && s->name) ? s->name : "";
}

t_symbol *driver_name(t_object *driver)
{
    const t_sysmididriver *d = reinterpret_cast<const t_sysmididriver *>(driver);
    return d ? d->d_name : nullptr;
}

// Non-zero when the object answers the selector with a method of its own.
bool understands(t_object *x, t_symbol *s)
{
    method m = object_getmethod(x, s);
    return m && m != reinterpret_cast<method>(method_false);
}

t_linklist *port_list(t_sysmidi *x, long isinput)
{
    return isinput ? x->s_inports : x->s_outports;
}

long list_size(t_linklist *list)
{
    return list ? static_cast<long>(linklist_getsize(list)) : 0;
}

// The driver whose name equals name ignoring case, or null.
t_object *find_driver(t_sysmidi *x, t_symbol *name)
{
    long n = list_size(x->s_drivers);
    for (long i = 0; i < n; i++) {
        t_object *d = static_cast<t_object *>(linklist_getindex(x->s_drivers, i));
        t_symbol *dn = driver_name(d);
        if (d && dn && name && !strcasecmp(sname(dn), sname(name)))
            return d;
    }
    return nullptr;
}

bool is_driver(t_sysmidi *x, t_object *o)
{
    return o && x->s_drivers && linklist_objptr2index(x->s_drivers, o) >= 0;
}

// ---- reading arguments --------------------------------------------------------------------------

// The value of a number atom, a float truncated toward zero as an integer argument would be (so
// 0.5 is off, -0.5 the first position); false for any other atom. Infinities and not-a-number stay
// as they are, for the range checks to refuse.
bool arg_number(const t_atom *a, double *out)
{
    if (a->type == atomtype_long) {
        *out = static_cast<double>(a->value.w_long);
        return true;
    }
    if (a->type == atomtype_float) {
        *out = trunc(a->value.w_float);
        return true;
    }
    return false;
}

bool arg_symbol(const t_atom *a, t_symbol **out)
{
    if (a->type != atomtype_sym || !a->value.w_sym)
        return false;
    *out = a->value.w_sym;
    return true;
}

// A position in a port list: the port, or null when the number names none.
t_sysmidiport *port_at(double position, long isinput)
{
    if (!(position >= 0) || position >= 1e9)
        return nullptr;
    return sysmidi_indextoport(static_cast<long>(position), isinput);
}

// Checks the argument count and posts the usual error when there are too few.
bool enough(t_symbol *s, long argc, long need)
{
    if (argc >= need)
        return true;
    error("sysmidi: %s: missing arguments", sname(s));
    return false;
}

void bad_arguments(t_symbol *s)
{
    error("sysmidi: %s: bad arguments", sname(s));
}

std::string number_text(const t_atom *a)
{
    char buf[64];
    if (a->type == atomtype_long)
        snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a->value.w_long));
    else
        snprintf(buf, sizeof buf, "%g", a->value.w_float);
    return buf;
}

// Range checks of the values that settings messages store in the 16-bit port fields.
bool check_abbrev(t_symbol *s, const t_atom *a, double v)
{
    if (v >= 0 && v < k_maxabbrev + 1)
        return true;
    error("sysmidi: %s: abbreviation %s out of range (0 to %ld)", sname(s), number_text(a).c_str(), k_maxabbrev);
    return false;
}

bool check_offset(t_symbol *s, const t_atom *a, double v)
{
    if (v >= 0 && v < k_maxoffset + 1)
        return true;
    error("sysmidi: %s: offset %s out of range (0 to %ld)", sname(s), number_text(a).c_str(), k_maxoffset);
    return false;
}

// ---- port settings ------------------------------------------------------------------------------

void set_enabled(t_sysmidiport *p, bool on)
{
    char old = p->enabled;
    p->enabled = on ? 1 : 0;
    if (!p->driver)
        return;
    // A driver without "portenable" gets the "doesn't understand" report and nothing else.
    method fn = getfn(p->driver, gensym("portenable"));
    fn(p->driver, p, reinterpret_cast<void *>(static_cast<t_atom_long>(old)));
}

// The setting messages wait for a driver: without one nothing happens, and nothing is reported
// (not even a malformed message).
bool settings_allowed()
{
    return sysmidi_hasdriver() != 0;
}

enum class Field { abbrev, offset };

// "abbrev" / "offset" (direction, position, value) and "portabbrev" / "portoffset" (direction,
// port name, value). Any direction other than "innum" means the output ports.
void set_field(t_symbol *s, long argc, t_atom *argv, Field field, bool byname)
{
    if (!settings_allowed() || !enough(s, argc, 3))
        return;
    t_symbol *dir = nullptr, *name = nullptr;
    double pos = 0, v = 0;
    if (!arg_symbol(argv, &dir) || !(byname ? arg_symbol(argv + 1, &name) : arg_number(argv + 1, &pos)) ||
        !arg_number(argv + 2, &v)) {
        bad_arguments(s);
        return;
    }
    if (!(field == Field::abbrev ? check_abbrev(s, argv + 2, v) : check_offset(s, argv + 2, v)))
        return;
    long isinput = dir == gensym("innum");
    t_sysmidiport *p = byname ? sysmidi_nametoport(name, isinput) : port_at(pos, isinput);
    if (!p)
        return;
    if (field == Field::abbrev)
        p->abbrev = static_cast<short>(v);
    else
        p->offset = static_cast<short>(v);
}

void *msg_abbrev(t_sysmidi *, t_symbol *s, long argc, t_atom *argv)
{
    set_field(s, argc, argv, Field::abbrev, false);
    return nullptr;
}

void *msg_offset(t_sysmidi *, t_symbol *s, long argc, t_atom *argv)
{
    set_field(s, argc, argv, Field::offset, false);
    return nullptr;
}

void *msg_portabbrev(t_sysmidi *, t_symbol *s, long argc, t_atom *argv)
{
    set_field(s, argc, argv, Field::abbrev, true);
    return nullptr;
}

void *msg_portoffset(t_sysmidi *, t_symbol *s, long argc, t_atom *argv)
{
    set_field(s, argc, argv, Field::offset, true);
    return nullptr;
}

// "portenable": port name, on, optional direction (0 or absent: input).
void *msg_portenable(t_sysmidi *, t_symbol *s, long argc, t_atom *argv)
{
    if (!settings_allowed() || !enough(s, argc, 2))
        return nullptr;
    t_symbol *name = nullptr;
    double on = 0, dir = 0;
    if (!arg_symbol(argv, &name) || !arg_number(argv + 1, &on) || (argc >= 3 && !arg_number(argv + 2, &dir))) {
        bad_arguments(s);
        return nullptr;
    }
    t_sysmidiport *p = sysmidi_nametoport(name, dir == 0);
    if (p)
        set_enabled(p, on != 0);
    return nullptr;
}

// "enable" / "outenable": position, on.
void *msg_enablebyposition(t_symbol *s, long argc, t_atom *argv, long isinput)
{
    if (!settings_allowed() || !enough(s, argc, 2))
        return nullptr;
    double pos = 0, on = 0;
    if (!arg_number(argv, &pos) || !arg_number(argv + 1, &on)) {
        bad_arguments(s);
        return nullptr;
    }
    if (t_sysmidiport *p = port_at(pos, isinput))
        set_enabled(p, on != 0);
    return nullptr;
}

void *msg_enable(t_sysmidi *, t_symbol *s, long argc, t_atom *argv)
{
    return msg_enablebyposition(s, argc, argv, 1);
}

void *msg_outenable(t_sysmidi *, t_symbol *s, long argc, t_atom *argv)
{
    return msg_enablebyposition(s, argc, argv, 0);
}

// "autosetup": abbreviations a, b, c ... and offsets 0, 16, 32 ... in list order. Ports beyond
// the 26th get no abbreviation, and ports whose offset would leave the channel numbering keep
// theirs.
void *msg_autosetup(t_sysmidi *x)
{
    for (long isinput = 1; isinput >= 0; isinput--) {
        long n = list_size(port_list(x, isinput));
        for (long i = 0; i < n; i++) {
            t_sysmidiport *p = sysmidi_indextoport(i, isinput);
            if (!p)
                continue;
            p->abbrev = static_cast<short>(i < k_maxabbrev ? i + 1 : 0);
            if (16 * i <= k_maxoffset)
                p->offset = static_cast<short>(16 * i);
        }
    }
    midisetup_invalidate();
    return nullptr;
}

void *msg_revert(t_sysmidi *)
{
    post("sysmidi: revert");
    return nullptr;
}

void *msg_systemsetup(t_sysmidi *x)
{
    long n = list_size(x->s_drivers);
    for (long i = 0; i < n; i++)
        if (t_object *d = static_cast<t_object *>(linklist_getindex(x->s_drivers, i)))
            object_method(d, gensym("setupdialog"));
    return nullptr;
}

void *msg_nothing(t_sysmidi *)
{
    return nullptr;
}

// Posts the input and output ports (the "midilist" message of nox).
void *msg_listinfo(t_sysmidi *)
{
    sysmidi_listinfo();
    return nullptr;
}

void *msg_driverselect(t_sysmidi *, t_symbol *, long, t_atom *)
{
    return nullptr;
}

void open_setup(t_object *, t_symbol *, short, t_atom *)
{
    sysmidi_setup();
}

void *msg_open(t_sysmidi *x)
{
    defer_low(x, as_method(open_setup), nullptr, 0, nullptr);
    return nullptr;
}

// ---- requests to create and delete ports --------------------------------------------------------

// Hands a creation request to a driver as a typed message, when the driver takes such requests.
// errname names the message in errors.
void send_create(t_object *driver, t_symbol *errname, t_symbol *selector, long argc, t_atom *argv)
{
    if (understands(driver, selector))
        typedmess(driver, selector, argc, argv);
    else
        error("sysmidi: %s: %s does not support dynamic port creation", sname(errname), sname(driver_name(driver)));
}

void request_create(t_sysmidi *x, t_symbol *s, long argc, t_atom *argv, long isinput)
{
    if (!enough(s, argc, 1))
        return;
    t_symbol *name = nullptr;
    if (!arg_symbol(argv, &name)) {
        bad_arguments(s);
        return;
    }
    if (sysmidi_nametoport(name, isinput)) {
        error("sysmidi: %s: port %s already exists", sname(s), sname(name));
        return;
    }
    t_symbol *dname = gensym(k_fallbackdriver);
    if (argc >= 2)
        arg_symbol(argv + 1, &dname);
    t_object *driver = find_driver(x, dname);
    if (!driver) {
        error("sysmidi: %s: no driver %s", sname(s), sname(dname));
        return;
    }
    send_create(driver, s, s, argc, argv);
}

void *msg_createinport(t_sysmidi *x, t_symbol *s, long argc, t_atom *argv)
{
    request_create(x, s, argc, argv, 1);
    return nullptr;
}

void *msg_createoutport(t_sysmidi *x, t_symbol *s, long argc, t_atom *argv)
{
    request_create(x, s, argc, argv, 0);
    return nullptr;
}

// "createport" direction name: the line a settings file keeps for a port that was created on
// request. The port is asked for again from the driver whose file is being read ("#MD"), or from
// the fall-back driver, unless a port of that direction and name exists (the driver may have
// made it again by itself).
void *msg_createport(t_sysmidi *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!enough(s, argc, 2))
        return nullptr;
    t_symbol *dir = nullptr, *name = nullptr;
    if (!arg_symbol(argv, &dir) || !arg_symbol(argv + 1, &name)) {
        bad_arguments(s);
        return nullptr;
    }
    long isinput = dir == gensym("innum");
    if (sysmidi_nametoport(name, isinput))
        return nullptr;
    t_object *driver = gensym("#MD")->thing;
    if (!is_driver(x, driver)) {
        driver = find_driver(x, gensym(k_fallbackdriver));
        if (!driver) {
            error("sysmidi: %s: no driver %s", sname(s), k_fallbackdriver);
            return nullptr;
        }
    }
    t_atom request[2];
    atom_setsym(request, name);
    atom_setsym(request + 1, driver_name(driver) ? driver_name(driver) : gensym(""));
    send_create(driver, s, gensym(isinput ? "createinport" : "createoutport"), 2, request);
    return nullptr;
}

void request_delete(t_symbol *s, long argc, t_atom *argv, long isinput)
{
    if (!enough(s, argc, 1))
        return;
    t_symbol *name = nullptr;
    if (!arg_symbol(argv, &name)) {
        bad_arguments(s);
        return;
    }
    t_sysmidiport *p = sysmidi_nametoport(name, isinput);
    if (!p) {
        error("sysmidi: %s: no port %s", sname(s), sname(name));
        return;
    }
    if (!p->driver || !understands(p->driver, s)) {
        error("sysmidi: %s: driver doesn't delete ports", sname(s));
        return;
    }
    short deleted = 0;
    object_method(p->driver, s, p, reinterpret_cast<void *>(static_cast<t_atom_long>(isinput)), &deleted);
    if (!deleted) {
        error("sysmidi: %s: port %s cannot be deleted", sname(s), sname(name));
        return;
    }
    // The driver may have deleted the record itself; only a port still listed is marked.
    if (sysmidi_porttoindex(p, isinput) >= 0) {
        p->marked = 1;
        sysmidi_deletemarked(isinput);
    }
}

void *msg_deleteinport(t_sysmidi *, t_symbol *s, long argc, t_atom *argv)
{
    request_delete(s, argc, argv, 1);
    return nullptr;
}

void *msg_deleteoutport(t_sysmidi *, t_symbol *s, long argc, t_atom *argv)
{
    request_delete(s, argc, argv, 0);
    return nullptr;
}

// ---- port descriptions --------------------------------------------------------------------------

void port_info(t_symbol *s, t_symbol *name, t_symbol *receiver, long isinput)
{
    t_sysmidiport *p = sysmidi_nametoport(name, isinput);
    if (!p) {
        error("sysmidi: %s: no port %s", sname(s), sname(name));
        return;
    }
    t_object *to = receiver ? receiver->thing : nullptr;
    if (!to)
        return;
    t_atom info[7];
    atom_setsym(info, p->name);
    atom_setsym(info + 1, driver_name(p->driver) ? driver_name(p->driver) : gensym(""));
    atom_setlong(info + 2, p->id);
    atom_setlong(info + 3, p->abbrev);
    atom_setlong(info + 4, p->offset);
    atom_setlong(info + 5, p->enabled);
    atom_setlong(info + 6, p->dynamic);
    typedmess(to, gensym("infolist"), 7, info);
}

void *msg_inportinfo(t_sysmidi *, t_symbol *name, t_symbol *receiver)
{
    port_info(gensym("inportinfo"), name, receiver, 1);
    return nullptr;
}

void *msg_outportinfo(t_sysmidi *, t_symbol *name, t_symbol *receiver)
{
    port_info(gensym("outportinfo"), name, receiver, 0);
    return nullptr;
}

// ---- forwarding to drivers ----------------------------------------------------------------------

void forward_to_driver(t_object *driver, t_symbol *s, short argc, t_atom *argv)
{
    typedmess(driver, s, argc, argv);
}

// "driver" selector args...: queued to every driver that answers the selector, even when the
// message arrives on the main thread.
void *msg_driver(t_sysmidi *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc <= 0)
        return nullptr;
    t_symbol *sel = nullptr;
    if (!arg_symbol(argv, &sel) || argc - 1 > 32767) {
        error("sysmidi_driver: bad message");
        return nullptr;
    }
    sysmidi_openports();
    long n = list_size(x->s_drivers);
    for (long i = 0; i < n; i++) {
        t_object *d = static_cast<t_object *>(linklist_getindex(x->s_drivers, i));
        if (d && understands(d, sel))
            defer_low(d, as_method(forward_to_driver), sel, static_cast<short>(argc - 1), argv + 1);
    }
    return nullptr;
}

// ---- private messages ---------------------------------------------------------------------------

void *msg_getinports(t_sysmidi *x)
{
    return x->s_inports;
}

void *msg_getoutports(t_sysmidi *x)
{
    return x->s_outports;
}

void *msg_adddriver(t_sysmidi *x, t_symbol *name, t_object *driver)
{
    sysmidi_adddriver(x, name, driver);
    return nullptr;
}

// ---- settings files -----------------------------------------------------------------------------

// Appends one message: its atoms as they stand (port names are written escaped and read back as
// the same symbols), then a semicolon.
void add_line(t_binbuf *b, std::vector<t_atom> atoms)
{
    t_atom semi;
    semi.type = atomtype_semicolon;
    semi.value.w_long = 0;
    atoms.push_back(semi);
    binbuf_insq(b, static_cast<long>(atoms.size()), atoms.data(), 1, 0);
}

void add_port_lines(t_binbuf *b, t_sysmidi *x, t_object *driver, long isinput)
{
    t_symbol *sm = gensym("#SM");
    t_symbol *dir = gensym(isinput ? "innum" : "outnum");
    long n = list_size(port_list(x, isinput));
    for (long i = 0; i < n; i++) {
        t_sysmidiport *p = sysmidi_indextoport(i, isinput);
        if (!p || p->driver != driver || !p->saved)
            continue;
        t_atom name = nox_atom_sym(p->name);
        if (p->dynamic)
            add_line(b, {nox_atom_sym(sm), nox_atom_sym(gensym("createport")), nox_atom_sym(dir), name});
        add_line(b, {nox_atom_sym(sm), nox_atom_sym(gensym("portabbrev")), nox_atom_sym(dir), name, nox_atom_long(p->abbrev)});
        add_line(b, {nox_atom_sym(sm), nox_atom_sym(gensym("portoffset")), nox_atom_sym(dir), name, nox_atom_long(p->offset)});
        add_line(b, {nox_atom_sym(sm), nox_atom_sym(gensym("portenable")), name, nox_atom_long(p->enabled ? 1 : 0),
                     nox_atom_long(isinput ? 0 : 1)});
    }
}

// Executes the messages of a settings file, a text preference file of the preferences folder:
// each goes to the thing of its first symbol. False when the file is missing or cannot be read.
bool execute_file(const char *name)
{
    return textpreferences_read(name, 0, 0) == 0;
}

void copy_driver(t_sysmidi *x, t_object *driver, short driverfolder)
{
    char file[MAX_FILENAME_CHARS];
    nametab_filename(file, object_classname(driver));
    size_t len = strlen(file);
    if (len >= 4 && !strcasecmp(file + len - 4, ".kzo"))
        file[len - 4] = 0;
    strncat_zero(file, ".kzo", sizeof file);
    short bundle = 0;
    if (!driverfolder || path_getpath_pack(driverfolder, file, &bundle, 1) != 0)
        return;
    short copy = 0;
    if (path_copyfolder(bundle, x->s_supportfolder, file, 1, &copy) != 0)
        error("sysmidi_copysupport: unable to copy midi driver %s.", file);
}

} // namespace

extern "C" {

void sysmidi_addmessages(struct _noxclass *c)
{
    if (!c)
        return;
    const struct {
        method fn;
        const char *name;
    } gimme[] = {
        {as_method(msg_abbrev), "abbrev"},
        {as_method(msg_offset), "offset"},
        {as_method(msg_portabbrev), "portabbrev"},
        {as_method(msg_portoffset), "portoffset"},
        {as_method(msg_portenable), "portenable"},
        {as_method(msg_enable), "enable"},
        {as_method(msg_outenable), "outenable"},
        {as_method(msg_driverselect), "driverselect"},
        {as_method(msg_createinport), "createinport"},
        {as_method(msg_createoutport), "createoutport"},
        {as_method(msg_createport), "createport"},
        {as_method(msg_deleteinport), "deleteinport"},
        {as_method(msg_deleteoutport), "deleteoutport"},
        {as_method(msg_driver), "driver"},
    };
    for (const auto &m : gimme)
        class_addmethod(c, m.fn, m.name, atomtype_gimme, 0);
    class_addmethod(c, as_method(msg_listinfo), "listinfo", atomtype_private, 0);
    class_addmethod(c, as_method(msg_autosetup), "autosetup", 0);
    class_addmethod(c, as_method(msg_revert), "revert", 0);
    class_addmethod(c, as_method(msg_systemsetup), "systemsetup", 0);
    class_addmethod(c, as_method(msg_open), "open", 0);
    class_addmethod(c, as_method(msg_inportinfo), "inportinfo", atomtype_sym, atomtype_sym, 0);
    class_addmethod(c, as_method(msg_outportinfo), "outportinfo", atomtype_sym, atomtype_sym, 0);
    class_addmethod(c, as_method(msg_nothing), "pclose", atomtype_private, 0);
    class_addmethod(c, as_method(msg_getinports), "getinports", atomtype_private, 0);
    class_addmethod(c, as_method(msg_getoutports), "getoutports", atomtype_private, 0);
    class_addmethod(c, as_method(msg_adddriver), "adddriver", atomtype_private, 0);
}

void midisetup_sethooks(void (*show)(void), void (*invalidate)(void))
{
    g_setupshow = show;
    g_setupinvalidate = invalidate;
}

void midisetup_show(void)
{
    if (g_setupshow)
        g_setupshow();
}

void midisetup_invalidate(void)
{
    if (g_setupinvalidate)
        g_setupinvalidate();
}

void sysmidi_setbuilderhook(t_sysmidi_builderkeywordfn fn)
{
    g_builderkeyword = fn;
}

void sysmidi_setup(void)
{
    midisetup_show();
}

void sysmidi_driverprefname(t_object *driver, char *buffer)
{
    if (!buffer)
        return;
    snprintf_zero(buffer, MAX_FILENAME_CHARS, "midi@%s.txt", sname(driver_name(driver)));
}

void sysmidi_savedriverprefs(t_object *driver, t_sysmidi *x)
{
    if (!driver || !x)
        return;
    // No preferences folder: the file is not written, without a message.
    short folder = 0;
    if (preferences_path(nullptr, 1, &folder) || !folder)
        return;
    t_binbuf *b = textpreferences_open();
    if (!b)
        return;
    add_line(b, {nox_atom_sym(gensym("nox")), nox_atom_sym(gensym("midi")), nox_atom_sym(gensym("driverselect")),
                 nox_atom_sym(gensym(""))});
    add_port_lines(b, x, driver, 1);
    add_port_lines(b, x, driver, 0);
    method fn = getfn(driver, gensym("saveprefs"));
    fn(driver, gensym("#MD"), b);
    char name[MAX_FILENAME_CHARS];
    sysmidi_driverprefname(driver, name);
    textpreferences_close(b, name, folder);
}

void sysmidi_saveprefs(t_sysmidi *x)
{
    if (!x)
        return;
    long n = list_size(x->s_drivers);
    for (long i = 0; i < n; i++)
        if (t_object *d = static_cast<t_object *>(linklist_getindex(x->s_drivers, i)))
            sysmidi_savedriverprefs(d, x);
}

void sysmidi_restoreprefs(t_sysmidi *x, t_object *driver)
{
    if (!x || !driver)
        return;
    t_symbol *md = gensym("#MD");
    t_object *previous = md->thing;
    md->thing = driver;
    char name[MAX_FILENAME_CHARS];
    sysmidi_driverprefname(driver, name);
    if (!execute_file(name) && !strcmp(sname(driver_name(driver)), k_fallbackdriver))
        execute_file("noxmidiprefs.txt");
    md->thing = previous;
}

void sysmidi_copysupport(short folder)
{
    t_sysmidi *x = sysmidi_getinstance();
    if (!x) {
        error("sysmidi_copysupport: sysmidi not initialized.");
        return;
    }
    short support = 0;
    if (path_createfolder(folder, "mididrivers", &support) != 0) {
        error("sysmidi_copysupport: unable to create folder mididrivers.");
        return;
    }
    x->s_supportfolder = support;
    short driverfolder = sysmidi_driverfolder();
    long n = list_size(x->s_drivers);
    for (long i = 0; i < n; i++)
        if (t_object *d = static_cast<t_object *>(linklist_getindex(x->s_drivers, i)))
            copy_driver(x, d, driverfolder);
}

void sysmidi_copypatcher(const char *name)
{
    if (!name || !*name)
        return;
    short folder = 0;
    char full[MAX_PATH_CHARS];
    // A bare name is found on the search path with the patcher types; a full path name works too.
    uint32_t patchertypes[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(patchertypes, TYPELIST_PATCHERS, &ntypes);
    uint32_t type = 0;
    char found[MAX_PATH_CHARS];
    strncpy_zero(found, name, sizeof found);
    if (locatefile_extended(found, &folder, &type, patchertypes, ntypes) != 0 ||
        path_toabsolutesystempath(folder, found, full) != 0) {
        error("sysmidi_copypatcher: can't find %s", name);
        return;
    }
    if (g_builderkeyword)
        g_builderkeyword(gensym("patcher"), full);
}

} // extern "C"
