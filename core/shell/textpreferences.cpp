// The preferences folder, and text preference files: message files whose lines are messages to
// the receiver named at their start (mostly `nox`).
#include <stdarg.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "core/shell/preferences_internal.h"
#include "system/cocoa_utils.h"

namespace {

// The default folder name, looked up once per run. On Linux the application's string lists are
// compiled in: both the current and the previous default name are "Nox".
std::once_flag s_name_once;
std::string s_default_name;
// Counts how often the default name was computed. Because of call_once it is never more than 1,
// and preferences_testnamelookups reports it.
std::atomic<long> s_name_lookups{0};

// The string-list argument is ignored: every caller gets the same name.
const char *default_name(long /*stringlist*/)
{
    std::call_once(s_name_once, [] {
        s_default_name = "Nox";
        s_name_lookups.fetch_add(1);
    });
    return s_default_name.c_str();
}

// Finds, or with create set makes, the named folder under the application support folder, and
// answers its path id in *path. *path is zeroed first, so failure leaves 0. If creating fails, it
// retries once under "Orrery". For example, a null name becomes "Nox"; if that folder is missing
// and cannot be made, the second pass tries "Orrery" and then returns that error, or -1 when the
// call gave none.
short folder_lookup(const char *name, long create, short *path, long stringlist)
{
    if (path)
        *path = 0;
    short base = 0;
    // A nonzero answer means there is no support folder to work under.
    if (cocoa_utils_appsupportfolderpath(&base))
        return -1;
    std::string n = name && *name ? name : default_name(stringlist);
    if (n == "Nox 6 Preferences")
        n = "Orrery";
    for (int attempt = 0;; attempt++) {
        short id = 0;
        short err = path_getpath(base, n.c_str(), &id);
        if (!err && id) {
            if (path)
                *path = id;
            return 0;
        }
        if (!create)
            return err ? err : -1;
        short cerr = path_createfolder(base, n.c_str(), &id);
        if (!cerr && id) {
            if (path)
                *path = id;
            return 0;
        }
        // A second failure, or a failure under "Orrery" itself, is final.
        if (attempt > 0 || n == "Orrery")
            return cerr ? cerr : -1;
        n = "Orrery";
    }
}

// Appends one line: the head atoms, then one value per format character, then a semicolon.
void add_line(t_binbuf *b, std::vector<t_atom> atoms, const char *fmt, va_list args)
{
    if (!b)
        return;
    long values = 0;
    for (const char *p = fmt ? fmt : ""; *p && values < 32; p++) {
        t_atom a;
        switch (*p) {
        case 'l': atom_setlong(&a, va_arg(args, int)); break;
        case 'f': atom_setfloat(&a, static_cast<float>(va_arg(args, double))); break;
        case 's': atom_setsym(&a, va_arg(args, t_symbol *)); break;
        case 'o': atom_setobj(&a, va_arg(args, void *)); break;
        default: continue; // takes no value
        }
        atoms.push_back(a);
        values++;
    }
    if (!atoms.empty())
        binbuf_insert(b, nullptr, static_cast<long>(atoms.size()), atoms.data());
}

t_atom sym_atom(const char *s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

void post_nodefaults() { bug("textprefernces_default: not longer supported"); }

} // namespace

// ---- the folder ------------------------------------------------------------------------------------

short preferences_path(const char *name, long create, short *path) { return folder_lookup(name, create, path, 4013); }

// Looks only; never creates.
short preferences_oldpath(const char *name, short *path) { return folder_lookup(name, 0, path, 4012); }

// Answers 0 with the id when the subfolder exists. With create unset it answers -1. Otherwise it
// answers path_createfolder's error, and sets *path only on success.
short preferences_subpath(const char *name, short parent, long create, short *path)
{
    if (path)
        *path = 0;
    short id = 0;
    if (path_getpath(parent, name, &id) == 0 && id) {
        if (path)
            *path = id;
        return 0;
    }
    if (!create)
        return -1;
    short err = path_createfolder(parent, name, &id);
    if (!err && path)
        *path = id;
    return err;
}

long preferences_testnamelookups(long) { return s_name_lookups.load(); }

// ---- writing ----------------------------------------------------------------------------------------

t_binbuf *textpreferences_open(void) { return binbuf_new(); }

// Each line starts with the receiver symbol "nox".
void textpreferences_add(t_binbuf *b, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    add_line(b, {sym_atom("nox")}, fmt, args);
    va_end(args);
}

// Each line starts with "nox setoption".
void textpreferences_addoption(t_binbuf *b, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    add_line(b, {sym_atom("nox"), sym_atom("setoption")}, fmt, args);
    va_end(args);
}

// No head atoms, so an empty or unknown format adds no line.
void textpreferences_addraw(t_binbuf *b, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    add_line(b, {}, fmt, args);
    va_end(args);
}

// The coordinates are cast to int because the 'l' format reads an int. The format "sllll" yields
// five values: the name and four numbers.
void textpreferences_addrect(t_binbuf *b, const char *name, long x, long y, long width, long height)
{
    textpreferences_add(b, "sllll", gensym(name ? name : ""), static_cast<int>(x), static_cast<int>(y),
                        static_cast<int>(width), static_cast<int>(height));
}

// The buffer is written as a file of type TEXT. It is freed whether or not the write succeeds.
short textpreferences_close(t_binbuf *b, const char *filename, short path)
{
    if (!b)
        return -1;
    long err = binbuf_writefiletype(b, filename, path, 0, 'T' << 24 | 'E' << 16 | 'X' << 8 | 'T');
    object_free(b);
    return static_cast<short>(err);
}

// Clears both outputs first. The text handle goes to the caller when h is non-null and is freed
// otherwise. The answer is 0 even when conversion fails; only a null buffer gives -1. The buffer
// is always freed.
short textpreferences_closetohandle(t_binbuf *b, t_handle *h, long *length)
{
    if (h)
        *h = nullptr;
    if (length)
        *length = 0;
    if (!b)
        return -1;
    t_handle text = sysmem_newhandle(0);
    long size = 0;
    if (text && binbuf_totext(b, text, &size) == 0) {
        if (h)
            *h = text;
        else
            sysmem_freehandle(text);
        if (length)
            *length = size;
    } else if (text) {
        sysmem_freehandle(text);
    }
    object_free(b);
    return 0;
}

// ---- reading -------------------------------------------------------------------------------------------

short textpreferences_read(const char *filename, short path, long usedefault)
{
    // Only path 0, meaning the preferences folder, is read. Any other path returns 0 at once.
    if (path != 0)
        return 0;
    short folder = 0;
    // Creates the preferences folder if it is missing.
    short err = preferences_path(nullptr, 1, &folder);
    if (err) {
        if (usedefault) {
            post_nodefaults();
            return -1;
        }
        return err;
    }
    char name[256];
    // Copies the name into a 256-byte buffer, cutting longer names, and treats a null name as
    // empty.
    snprintf(name, sizeof name, "%s", filename ? filename : "");
    if (!name[0] || !path_exists(folder, name)) {
        if (usedefault)
            post_nodefaults();
        return -1;
    }
    t_binbuf *b = binbuf_new();
    if (!b)
        return -1;
    if (binbuf_read(b, name, folder, 0) != 0) {
        object_free(b);
        return -1;
    }
    // Each message goes to the thing of its first symbol.
    std::vector<t_atom> atoms;
    // Reading cursors that binbuf_getatom advances as it returns atoms.
    long ti = 0, vo = 0;
    t_atom a;
    while (binbuf_getatom(b, &ti, &vo, &a) == 0)
        atoms.push_back(a);
    object_free(b);
    size_t i = 0;
    // Splits the atoms at semicolons and evaluates each message. Empty messages, such as doubled
    // semicolons, are skipped.
    while (i < atoms.size()) {
        size_t end = i;
        while (end < atoms.size() && atoms[end].type != atomtype_semicolon)
            end++;
        if (end > i)
            aeval(static_cast<long>(end - i), atoms.data() + i, 0, nullptr, nullptr);
        i = end + 1;
    }
    return 0;
}

// Always posts the message and answers -1, whatever the arguments.
long textpreferences_default(void *, ...)
{
    post_nodefaults();
    return -1;
}
