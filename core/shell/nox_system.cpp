// Application and system messages of nox: identity, re-dispatch, named sends, pointer and menu
// bar, web addresses and reference pages, jargon, and the two small settings.
#include "core/shell/nox_system.h"

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/bus.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/shims.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/defer.h"
#include "core/shell/appcmds.h"
#include "core/shell/jclue.h"
#include "core/shell/jmenu.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "system/cocoa_platform.h"
#include "system/sysprocess.h"

using nox_kernel_internal::as_method;

namespace {

// Shorthand for gensym.
t_symbol *S(const char *s) { return gensym(s); }

// The separator "osc" selects; every other name selects "::".
const char kSeparatorOsc[] = "/";
const char kSeparatorDefault[] = "::";

// The separator last chosen by nox_pattr_separator, "::" until then; atomic so any thread can read
// it.
std::atomic<const char *> s_separator{kSeparatorDefault};
// The installed URL opener; while null, addresses go to xdg-open.
std::atomic<t_nox_urlopener> s_opener{nullptr};

// Main-thread state: the cursor-hidden flag and the jargon dictionary (term → text).
char s_cursorhidden = 0;
// Null until the first "definejargon" and again after "killjargon"; used only inside functions
// deferred to the main thread.
t_dictionary *s_jargon = nullptr;

// True only for a non-null atom that holds a non-null symbol.
bool is_sym(const t_atom *a) { return a && a->type == atomtype_sym && a->value.w_sym; }

// A number or empty atom becomes the empty symbol, so "jargon 5" looks up the term "".
t_symbol *sym_or_empty(const t_atom *a) { return is_sym(a) ? a->value.w_sym : S(""); }

// Hands fn to the main thread: at once when already there, else queued.
void on_main(method fn, t_symbol *s = nullptr, long ac = 0, t_atom *av = nullptr)
{
    // Deferred to the nox object itself; fn receives s, ac and av.
    defer(nox_get(), fn, s, static_cast<short>(ac), av);
}

// Answers r with the selector "int" and a single long atom.
void reply_long(t_symbol *r, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    nox_reply(r, S("int"), 1, &a);
}

// ---- what the application is -----------------------------------------------------------------------

void *m_getversion(t_nox *, t_symbol *r)
{
    // The version is answered as a signed 16-bit number.
    reply_long(r, static_cast<int16_t>(noxversion()));
    return nullptr;
}

void *m_checkpatcherversion(t_nox *, t_atom_long major)
{
    // The version holds one digit in each 4-bit field: 0x0812 reads as 8.1.2, so
    // "checkpatcherversion 9" posts the warning and 8 or lower stays silent.
    const long v = static_cast<unsigned short>(noxversion());
    if (((v >> 8) & 15) >= major)
        return nullptr;
    post("You are opening a patcher or device created with Nox %ld in an older", static_cast<long>(major));
    post("version of the software (%ld.%ld.%ld). It's possible that everything", (v >> 8) & 15, (v >> 4) & 15, v & 15);
    post("will work just fine, but please be aware that some functionality");
    post("may not be backward-compatible. The newest version of the software");
    post("is available from %s", nox_supportsite());
    return nullptr;
}

// The answer patches test for is the word the message has always answered.
void *m_getsystem(t_nox *, t_symbol *r)
{
    nox_reply(r, S("macintosh"), 0, nullptr);
    return nullptr;
}

// The answer is always 1.
void *m_getruntime(t_nox *, t_symbol *r)
{
    reply_long(r, 1);
    return nullptr;
}

// "system macintosh <selector> …" and "runtime <non-zero> <selector> …": the rest goes to nox.
void *m_system(t_nox *x, t_symbol *, long ac, t_atom *av)
{
    // For example, "system macintosh getversion foo" sends "getversion foo" to nox; any other
    // first word is ignored.
    if (ac >= 2 && is_sym(av) && av[0].value.w_sym == S("macintosh") && is_sym(av + 1))
        typedmess(&x->n_ob, av[1].value.w_sym, ac - 2, av + 2);
    return nullptr;
}

void *m_runtime(t_nox *x, t_symbol *, long ac, t_atom *av)
{
    // The first atom must be a non-zero integer atom; a float 1.0 does not count.
    if (ac >= 2 && av[0].type == atomtype_long && av[0].value.w_long != 0 && is_sym(av + 1))
        typedmess(&x->n_ob, av[1].value.w_sym, ac - 2, av + 2);
    return nullptr;
}

void *m_settranslation(t_nox *, t_symbol *s)
{
    translation_set(s);
    return nullptr;
}

// ---- menu bar, pointer, repaint (main thread) ---------------------------------------------------------

void do_menubar(t_object *, t_symbol *s, short, t_atom *) { cocoa_utils_showmenubar(s == S("showmenubar")); }

void *m_hidemenubar(t_nox *)
{
    // The selector doubles as the choice, so do_menubar hides the bar for any selector but
    // "showmenubar".
    on_main(as_method(do_menubar), S("hidemenubar"));
    return nullptr;
}

void *m_showmenubar(t_nox *)
{
    on_main(as_method(do_menubar), S("showmenubar"));
    return nullptr;
}

// The pointer is hidden once however often "hidecursor" comes, so one show undoes it.
void do_cursor(t_object *, t_symbol *s, short, t_atom *)
{
    const bool hide = s == S("hidecursor");
    if (hide == static_cast<bool>(s_cursorhidden))
        return;
    // nox_cursorhidden reports this flag.
    s_cursorhidden = hide;
    if (hide)
        cocoa_utils_hidecursor();
    else
        cocoa_utils_showcursor();
}

void *m_hidecursor(t_nox *)
{
    on_main(as_method(do_cursor), S("hidecursor"));
    return nullptr;
}

void *m_showcursor(t_nox *)
{
    on_main(as_method(do_cursor), S("showcursor"));
    return nullptr;
}

void do_refresh(t_object *, t_symbol *, short, t_atom *) { nox_refreshall(); }

void *m_refresh(t_nox *)
{
    on_main(as_method(do_refresh));
    return nullptr;
}

// Set through nox_setnameandpasswordhook; while it is null, "nameandpassword" does nothing.
std::atomic<t_nox_nameandpasswordfn> s_nameandpassword{nullptr};

void do_nameandpassword(t_object *, t_symbol *, short, t_atom *)
{
    if (t_nox_nameandpasswordfn fn = s_nameandpassword.load()) {
        // The hook gets two empty 256-char buffers.
        char name[256] = "", password[256] = "";
        fn(name, password);
    }
}

void *m_nameandpassword(t_nox *)
{
    on_main(as_method(do_nameandpassword));
    return nullptr;
}

void *m_editmenustatus(t_nox *)
{
    // Runs on the calling thread; it is not deferred.
    cocoa_utils_editmenustatus();
    return nullptr;
}

// ---- passing messages on -----------------------------------------------------------------------------

void *m_sendtonamed(t_nox *, t_symbol *, long ac, t_atom *av)
{
    // For example, "sendtonamed foo bang 1" sends "bang 1" to the object bound to foo; an unbound
    // name or a non-symbol selector sends nothing.
    if (ac < 2 || !is_sym(av) || !av[0].value.w_sym->thing || !is_sym(av + 1))
        return nullptr;
    object_method_typed(av[0].value.w_sym->thing, av[1].value.w_sym, ac - 2, av + 2, nullptr);
    return nullptr;
}

void *m_sendattr(t_nox *x, t_symbol *attr, t_symbol *r)
{
    // The reply symbol must be bound, or the attribute is not even read.
    if (!attr || !r || !r->thing)
        return nullptr;
    long ac = 0;
    t_atom *av = nullptr;
    // The answer goes out only on success with at least one atom; any array that came back is
    // freed either way.
    if (object_attr_getvalueof(x, attr, &ac, &av) == NOX_ERR_NONE && ac > 0 && av)
        nox_reply(r, attr, ac, av);
    if (av)
        sysmem_freeptr(av);
    return nullptr;
}

void *m_handleremotesend(t_nox *, t_symbol *, long ac, t_atom *av)
{
    if (ac < 2 || !is_sym(av) || !is_sym(av + 1))
        return nullptr;
    t_object *bus = av[0].value.w_sym->thing;
    // Only an object of class "through" takes the message, through through_anything.
    if (!bus || object_classname(bus) != S("through"))
        return nullptr;
    through_anything(reinterpret_cast<t_through *>(bus), av[1].value.w_sym, ac - 2, av + 2);
    return nullptr;
}

// The audio extension's status: making a "cycle~" loads it, and it binds its object to "dsp".
void *m_dspstatus(t_nox *, t_symbol *, long, t_atom *)
{
    void *temp = nullptr;
    // The temporary object is made only while nothing is bound to "dsp".
    if (!S("dsp")->thing)
        temp = newinstance(S("cycle~"), 0, nullptr);
    if (t_object *dsp = S("dsp")->thing)
        object_method_typed(dsp, S("status"), 0, nullptr, nullptr);
    // Freed only after the status message has been sent.
    if (temp)
        object_free(temp);
    return nullptr;
}

// ---- web addresses and reference pages (main thread) ----------------------------------------------

long current_open(const char *address)
{
    t_nox_urlopener fn = s_opener.load();
    // The installed opener is used first, else xdg-open; any non-zero result is taken as an error
    // code.
    return fn ? fn(address) : nox_openurl_xdg(address);
}

void post_launcherror(long err) { post("Nox could not launch URL. err = %d", static_cast<int>(err)); }

void do_launchbrowser(t_object *, t_symbol *, short ac, t_atom *av)
{
    if (ac < 1 || !is_sym(av))
        return;
    if (long err = current_open(av[0].value.w_sym->name))
        post_launcherror(err);
}

void do_htmlref(t_object *, t_symbol *, short ac, t_atom *av)
{
    if (ac < 1 || !is_sym(av))
        return;
    const char *page = av[0].value.w_sym->name;
    char name[MAX_PATH_CHARS];
    snprintf(name, sizeof name, "%s.html", page);
    short path = 0;
    uint32_t type = 0;
    char full[MAX_PATH_CHARS];
    // The length check rejects a name that snprintf cut short (".html" adds 5 chars), so a page of
    // MAX_PATH_CHARS - 5 chars fails; a failed search or path conversion gives the same message.
    if (strlen(page) + 5 >= sizeof name || locatefile_extended(name, &path, &type, nullptr, 0) ||
        path_toabsolutesystempath(path, name, full)) {
        post("Nox could not locate %s.html", page);
        post("Please make sure that the html object ");
        post("reference is in the Nox search path.");
        return;
    }
    char address[3 * MAX_PATH_CHARS + 8];
    nox_fileaddress(full, address, sizeof address);
    if (long err = current_open(address))
        post_launcherror(err);
}

void *m_launchbrowser(t_nox *x, t_symbol *s, long ac, t_atom *av)
{
    // Queued with defer_medium on x rather than through on_main; the atoms are passed on
    // unchanged.
    defer_medium(x, as_method(do_launchbrowser), s, static_cast<short>(ac), av);
    return nullptr;
}

void *m_htmlref(t_nox *x, t_symbol *s, long ac, t_atom *av)
{
    defer_medium(x, as_method(do_htmlref), s, static_cast<short>(ac), av);
    return nullptr;
}

// ---- jargon (main thread) -----------------------------------------------------------------------------

void do_jargon(t_object *, t_symbol *, short ac, t_atom *av)
{
    if (ac < 1)
        return;
    // "jargon clear" empties the clue text instead of looking up a term named "clear".
    if (is_sym(av) && av[0].value.w_sym == S("clear")) {
        jclue_writetext(-1, "", "");
        return;
    }
    t_symbol *term = sym_or_empty(av);
    const char *text = nullptr;
    // With no dictionary or an unknown term, nothing is shown.
    if (s_jargon && dictionary_getstring(s_jargon, term, &text) == NOX_ERR_NONE && text)
        jclue_writetext(-1, term->name, text);
}

void do_definejargon(t_object *, t_symbol *, short ac, t_atom *av)
{
    // A term needs at least one atom of text, and "clear" is never defined, since "jargon clear"
    // can never look it up.
    if (ac < 2 || (is_sym(av) && av[0].value.w_sym == S("clear")))
        return;
    t_symbol *term = sym_or_empty(av);
    long size = 0;
    char *text = nullptr;
    // The text atoms are joined without quotes; on failure any partial text is freed.
    if (atom_gettext(ac - 1, av + 1, &size, &text, ATOM_GETTEXT_NOQUOTE) != NOX_ERR_NONE || !text) {
        if (text)
            sysmem_freeptr(text);
        return;
    }
    // The dictionary is made by the first definition.
    if (!s_jargon)
        s_jargon = dictionary_new();
    if (!s_jargon)
        error("could not initialize jargon dictionary");
    else
        dictionary_appendstring(s_jargon, term, text);
    sysmem_freeptr(text);
}

void do_killjargon(t_object *, t_symbol *, short, t_atom *)
{
    // Every definition goes with the dictionary; the next "definejargon" starts a new one.
    if (s_jargon)
        object_free(s_jargon);
    s_jargon = nullptr;
}

void *m_jargon(t_nox *, t_symbol *s, long ac, t_atom *av)
{
    on_main(as_method(do_jargon), s, ac, av);
    return nullptr;
}

void *m_definejargon(t_nox *, t_symbol *s, long ac, t_atom *av)
{
    on_main(as_method(do_definejargon), s, ac, av);
    return nullptr;
}

void *m_killjargon(t_nox *)
{
    on_main(as_method(do_killjargon));
    return nullptr;
}

// ---- the small settings ----------------------------------------------------------------------------------

// The flag is the menu module's, which the menubar object reads when it builds its Window menu.
void *m_noxinwmenu(t_nox *, t_atom_long v)
{
    jmenu_setconsoleinwindowmenu(v != 0);
    return nullptr;
}

// The flag goes back to the direct caller as a pointer-sized value.
void *m_within_freeobject(t_nox *) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(within_freeobject())); }

void *m_getpattr_separator(t_nox *) { return const_cast<char *>(nox_getpattr_separator()); }

} // namespace

const char *nox_pattr_separator(t_nox *, t_symbol *s)
{
    // Any symbol but "osc", null included, selects "::".
    const char *text = s == S("osc") ? kSeparatorOsc : kSeparatorDefault;
    s_separator.store(text);
    return text;
}

const char *nox_getpattr_separator(void) { return s_separator.load(); }

// 1 when the console is not listed in the Window menu.
long nox_noconsolecommand(void) { return jmenu_getconsoleinwindowmenu() ? 0 : 1; }

long nox_cursorhidden(void) { return s_cursorhidden; }

void nox_seturlopener(t_nox_urlopener fn) { s_opener.store(fn); }

long nox_openurl_xdg(const char *address)
{
    const char *args[] = {address, nullptr};
    long pid = sysprocess_launchargv("xdg-open", args);
    // A pid of 0 means xdg-open did not start; 0 is returned only once it has started, and later
    // failures reach the console only through the thread below.
    if (!pid)
        return -1;
    // Without a desktop, xdg-open may run the browser itself and return only when it closes: its
    // exit status is awaited on a thread of its own, which posts the error, so the main thread
    // never waits for it.
    std::thread([pid] {
        int status = 0;
        // A non-zero exit status posts the launch error; a process ended by a signal posts
        // nothing.
        if (waitpid(static_cast<pid_t>(pid), &status, 0) == static_cast<pid_t>(pid) && WIFEXITED(status) &&
            WEXITSTATUS(status))
            post_launcherror(WEXITSTATUS(status));
    }).detach();
    return 0;
}

void nox_fileaddress(const char *path, char *out, long size)
{
    // A null or empty buffer is left as it is.
    if (!out || size < 1)
        return;
    std::string a = "file://";
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path ? path : ""); *p; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || strchr("/-._~", *p)) {
            a += static_cast<char>(*p);
        } else {
            a += '%';
            a += hex[*p >> 4];
            a += hex[*p & 15];
        }
    }
    // snprintf cuts the address to size - 1 chars and always ends it with a NUL.
    snprintf(out, static_cast<size_t>(size), "%s", a.c_str());
}

void nox_setnameandpasswordhook(t_nox_nameandpasswordfn fn)
{
    t_nox_nameandpasswordfn old = s_nameandpassword.exchange(fn);
    // Bound here too, for a hook set after the class was made.
    t_symbol *bound = gensym("name+password");
    // A non-null hook is always bound; a null one clears the binding only if the symbol still
    // holds the previous hook, so another binding is left alone.
    if (fn || bound->thing == reinterpret_cast<t_object *>(reinterpret_cast<void *>(old)))
        bound->thing = reinterpret_cast<t_object *>(reinterpret_cast<void *>(fn));
}

t_nox_nameandpasswordfn nox_nameandpasswordhook(void) { return s_nameandpassword.load(); }

void nox_bind_system(t_noxclass *c)
{
    class_addmethod(c, as_method(m_getversion), "getversion", atomtype_sym, 0);
    class_addmethod(c, as_method(m_checkpatcherversion), "checkpatcherversion", atomtype_private, 0);
    class_addmethod(c, as_method(m_getsystem), "getsystem", atomtype_sym, 0);
    class_addmethod(c, as_method(m_system), "system", atomtype_gimme, 0);
    class_addmethod(c, as_method(m_getruntime), "getruntime", atomtype_sym, 0);
    class_addmethod(c, as_method(m_runtime), "runtime", atomtype_gimme, 0);
    class_addmethod(c, as_method(m_settranslation), "settranslation", atomtype_defsym, 0);
    class_addmethod(c, as_method(m_hidemenubar), "hidemenubar", 0);
    class_addmethod(c, as_method(m_showmenubar), "showmenubar", 0);
    class_addmethod(c, as_method(m_hidecursor), "hidecursor", 0);
    class_addmethod(c, as_method(m_showcursor), "showcursor", 0);
    class_addmethod(c, as_method(m_refresh), "refresh", 0);
    class_addmethod(c, as_method(m_sendattr), "sendattr", atomtype_sym, atomtype_sym, 0);
    class_addmethod(c, as_method(m_handleremotesend), "handleremotesend", atomtype_gimme, 0);
    class_addmethod(c, as_method(m_nameandpassword), "nameandpassword", 0);
    class_addmethod(c, as_method(m_editmenustatus), "editmenustatus", 0);
    // Both spellings are bound to the same method.
    for (const char *n : {"launchbrowser", "launch_browser"})
        class_addmethod(c, as_method(m_launchbrowser), n, atomtype_gimme, 0);
    for (const char *n : {"htmlref", "html_ref"})
        class_addmethod(c, as_method(m_htmlref), n, atomtype_gimme, 0);
    class_addmethod(c, as_method(m_jargon), "jargon", atomtype_gimme, 0);
    class_addmethod(c, as_method(m_definejargon), "definejargon", atomtype_gimme, 0);
    class_addmethod(c, as_method(m_killjargon), "killjargon", 0);
    class_addmethod(c, as_method(m_noxinwmenu), "noxinwmenu", atomtype_long, 0);
    class_addmethod(c, as_method(m_within_freeobject), "within_freeobject", atomtype_private, 0);
    class_addmethod(c, as_method(m_getpattr_separator), "getpattr_separator", atomtype_private, 0);
}

void nox_bind_system_last(t_noxclass *c)
{
    // Bound after the others, through their own call.
    class_addmethod(c, as_method(m_dspstatus), "dspstatus", atomtype_gimme, 0);
    class_addmethod(c, as_method(m_sendtonamed), "sendtonamed", atomtype_gimme, 0);
}
