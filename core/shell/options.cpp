// Named options of `nox`, the onecopy loader and the legacy cursor and inspector calls.
#include "core/shell/options.h"

#include <atomic>

#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

// Set to 1 or 0 only by the "cantclosetoplevelpatchers" option of menu_setoption; any non-zero
// value counts as 1.
char g_nox_nopclose = 0;

namespace {

// The "noloadbangdisable" flag, held as 0 or 1; atomic so that noloadbangdisable_get may read it
// from any thread.
std::atomic<long> s_nolbdisable{0};
// Null until onecopy_init has made the class, and stays null if class_new failed.
std::atomic<t_noxclass *> s_onecopy_class{nullptr};

// Sets a char attribute of `nox` when the object exists.
void set_nox_attr(const char *name, long value)
{
    // Does nothing when `nox` does not exist yet; any non-zero value is written as 1.
    if (t_object *n = nox_get())
        object_attr_setchar(n, gensym(name), value ? 1 : 0);
}

// The text each cursor kind 1..10 posts; index 0 is "nocursor", which has no kind.
const char *const kCursorText[] = {
    "nocursor: not supported",     "arrowcursor: not supported",  "waitcursor: not supported",
    "editcursor: not supported",   "handcursor: not supported",   "crosscursor: not supported",
    "pencilcursor: not supported", "blankcursor: not supported",  "fourgrowcursor: not supported",
    "twogrowcursor: not supported", "diaggrowcursor: not supported",
};

// kind indexes kCursorText directly, so it must be 0..10; callers pass only such values.
void cursor_bug(long kind) { bug("%s", kCursorText[kind]); }

// "allwindowsactive": windows are not brought to front by a click (char, 0 at start).
std::atomic<char> s_allwindowsactive{0};

t_noxerr allwindowsactive_get(t_object *, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    // Fails with an out-of-memory error when no atom storage could be had.
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE || !*av)
        return NOX_ERR_OUT_OF_MEM;
    // Answers one long, 0 or 1.
    atom_setlong(*av, s_allwindowsactive.load());
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr allwindowsactive_set(t_object *, void *, long ac, t_atom *av)
{
    // An empty or null list leaves the value unchanged.
    if (ac < 1 || !av)
        return NOX_ERR_GENERIC;
    // Any non-zero number is stored as 1, e.g. 5 gives 1.
    s_allwindowsactive.store(atom_getlong(av) ? 1 : 0);
    return NOX_ERR_NONE;
}

} // namespace

long menu_setoption(t_object *, t_symbol *, long argc, t_atom *argv)
{
    // Messages whose first atom is not a symbol are ignored.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_sym)
        return 0;
    t_symbol *name = atom_getsym(argv);
    // A missing value reads as 0, so "setoption overdrive" alone turns the option off.
    long value = argc > 1 ? (long)atom_getlong(argv + 1) : 0;
    if (name == gensym("cantclosetoplevelpatchers")) {
        g_nox_nopclose = value ? 1 : 0;
    } else if (name == gensym("usesearchpath")) {
        if (value) {
            // Only a non-zero value acts, and only when the application path is non-zero; a zero
            // value removes nothing.
            if (short app = path_getapppath())
                path_addpath(app, 1, 0);
        }
    } else if (name == gensym("noloadbangdisable")) {
        noloadbangdisable_set(value);
    } else if (name == gensym("searchformissingfiles")) {
        // Inverted: "searchformissingfiles 1" sets g_collective_exclusive to 0, and 0 sets it to
        // 1.
        g_collective_exclusive = value ? 0 : 1;
    } else if (name == gensym("overdrive")) {
        set_nox_attr("overdrive", value);
    } else if (name == gensym("noxwindowvisible")) {
        // This option writes the attribute "noxatstartup", then shows the console if the
        // startup-window flag allows it.
        set_nox_attr("noxatstartup", value);
        post_mayshow();
    } else if (name == gensym("allwindowsactive")) {
        set_nox_attr("allwindowsactive", value);
    }
    return 0;
}

void nox_bind_options(t_noxclass *c)
{
    class_addmethod(c, as_method(menu_setoption), "setoption", atomtype_gimme, 0);
    // The value lives in s_allwindowsactive, read and written by the two accessors above, not in
    // the object.
    class_addattr(c, attr_offset_new("allwindowsactive", gensym("char"), 0, as_method(allwindowsactive_get),
                                     as_method(allwindowsactive_set), 0));
}

void noloadbangdisable_set(long on) { s_nolbdisable.store(on ? 1 : 0); }
long noloadbangdisable_get(void) { return s_nolbdisable.load(); }

// ---- onecopy ----------------------------------------------------------------------------------------

void onecopy_init(void)
{
    // Repeated calls return here once the class exists.
    if (s_onecopy_class.load())
        return;
    t_noxclass *c = class_new("onecopy", as_method(onecopy_new), as_method(onecopy_free), sizeof(t_object),
                              nullptr, 0);
    if (!c)
        return;
    // Registered in the "box" namespace.
    class_register(gensym("box"), c);
    s_onecopy_class.store(c);
}

t_object *onecopy_new(void)
{
    // Makes the class on first use; answers null when it could not be made.
    onecopy_init();
    t_noxclass *c = s_onecopy_class.load();
    return c ? static_cast<t_object *>(object_alloc(c)) : nullptr;
}

void onecopy_free(t_object *) {}

void *onecopy_fileload(const char *name, short path)
{
    void *r = fileload_unique(name, path, 0, 1);
    // Only a loaded or found patcher is sent "vis"; null passes through.
    if (r)
        object_method(r, gensym("vis"));
    return r;
}

void *onecopy_stringload(const char *name) { return stringload_unique(name, 1); }

// ---- calls kept for old callers -----------------------------------------------------------------------

void collective_load(void *) {}
void notify_free(void *) {}
void inspector_open(t_object *x, void *) { object_post(x, "inspector_open() no longer supported"); }

void wind_setcursor(long kind, void *)
{
    // Kinds outside 1..10, including 0, post nothing.
    if (kind >= 1 && kind <= 10)
        cursor_bug(kind);
}

void arrowcursor(void) { cursor_bug(1); }
void waitcursor(void) { cursor_bug(2); }
void editcursor(void) { cursor_bug(3); }
void handcursor(void) { cursor_bug(4); }
void crosscursor(void) { cursor_bug(5); }
void pencilcursor(void) { cursor_bug(6); }
void blankcursor(void) { cursor_bug(7); }
void fourgrowcursor(void) { cursor_bug(8); }
void twogrowcursor(void) { cursor_bug(9); }
void diaggrowcursor(void) { cursor_bug(10); }
// Uses index 0 of kCursorText, which no wind_setcursor kind reaches.
void nocursor(void) { cursor_bug(0); }
