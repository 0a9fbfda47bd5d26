// File dialogs, the standard type lists and the remembered dialog folders.
#include "core/files/filedialog.h"

#include <string>
#include <vector>

#include <stdio.h>
#include <string.h>

#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/sched/qelem.h"
#include "system/sysfolders.h"

// Read by saveasdialog_pathset: while non-zero, any caller can set the next save dialog's starting
// folder, not only one that passes force. fileutils_setdlgtofilepath stores only 0 or 1 here.
long g_nox_setdlgtofilepath = 0;

namespace
{

// One remembered folder per four-char key. When skip is set, fileutils_saveprefs leaves the entry
// out of the file. open_dialog and saveasdialog_extended store a cancelled dialog as path 0 with
// skip 1.
struct Remembered {
    uint32_t key;
    short path;
    char skip;
};

// Each key appears at most once, because fileutils_savedialogpath updates an existing entry
// instead of appending.
std::vector<Remembered> s_paths;
// While these are all null, every dialog answers 1 (cancelled).
t_filedialog_hooks s_hooks = {nullptr, nullptr, nullptr};

// One-shot settings.
short s_openpath = 0;
// Each one-shot value is reset to 0 by the dialog that reads it, so it affects only the next
// dialog of its kind.
short s_savepath = 0;
uint32_t s_savetype = 0;
// Set by dialog_setkey. The next open or save dialog starts in the folder remembered under this
// key, unless a folder was set explicitly. That dialog stores its outcome under the key and then
// clears it.
uint32_t s_key = 0;
// Lasting settings.
std::string s_savemessage, s_saveprompt, s_openmessage, s_openprompt;
char s_autoextension = 1;

const uint32_t k_fold = NOX_FOURCC('f', 'o', 'l', 'd');

// Linear search. The pointer points into s_paths and is only valid until a later push_back may
// reallocate the vector.
Remembered *find_key(uint32_t key)
{
    for (Remembered &r : s_paths)
        if (r.key == key) return &r;
    return nullptr;
}

// The key as text: its four bytes from the most significant down, blanks left out.
std::string key_text(uint32_t key)
{
    std::string t;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = (char)((key >> shift) & 0xFF);
        // Blanks and zero bytes are dropped, so a key padded by fileformat_symtofiletype, such as
        // 'a','b',' ',' ', is written as "ab", and reading "ab" back gives the same key.
        if (c != ' ' && c) t += c;
    }
    return t;
}

// The preferences folder's path id, made when missing; 0 when it cannot be found.
short prefs_folder()
{
    char posix[MAX_PATH_CHARS];
    if (sysfolders_find(SYSFOLDER_PREFERENCES, 1, posix, sizeof posix) != 0) return 0;
    std::string p = std::string(posix) + "/";
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    // The trailing slash and the check that no file name comes back accept the result only when
    // the pathname resolves to the folder itself.
    return path_frompathname(p.c_str(), &id, name) == 0 && !name[0] ? id : 0;
}

// Lets the scheduler ignore the user's cancel key for the length of a dialog.
struct IgnoreCancel {
    // The value sched_ignorecancel returned is restored by the destructor, so an early return or a
    // nested dialog brings back the earlier setting.
    long previous;
    IgnoreCancel() : previous(sched_ignorecancel(1)) {}
    ~IgnoreCancel() { sched_ignorecancel(previous); }
};

const char *text_or_null(const std::string &s)
{
    // Texts that were never set or were cleared reach the hooks as null.
    return s.empty() ? nullptr : s.c_str();
}

} // namespace

extern "C" {

// Types are always counted but only written when types is non-null, so a call with nullptr gives
// the size to allocate. The order is fixed whatever the bits: externals, patchers, collectives.
// For example, TYPELIST_PATCHERS|TYPELIST_COLLECTIVES (5) gives 7 types, 'JSON' first and 'kz@c'
// last.
short typelist_make(uint32_t *types, long flags, short *count)
{
    short n = 0;
    auto add = [&](char a, char b, char c, char d) {
        if (types) types[n] = NOX_FOURCC(a, b, c, d);
        ++n;
    };
    if (flags & TYPELIST_EXTERNALS) {
        add('i', 'N', 'o', 'X');
        add('k', 'z', '6', '4');
    }
    if (flags & TYPELIST_PATCHERS) {
        add('J', 'S', 'O', 'N');
        add('n', 'o', 'x', 'b');
        add('T', 'E', 'X', 'T');
        add('L', 'u', 'x', 'X');
        add('m', 'P', 'r', 'j');
        add('m', 'Z', 'i', 'p');
    }
    if (flags & TYPELIST_COLLECTIVES) add('k', 'z', '@', 'c');
    if (count) *count = n;
    return n;
}

long typelist_included(uint32_t type, const uint32_t *types, short count)
{
    // An empty or null list is no filter, so every type counts as included.
    if (count <= 0 || !types) return 1;
    for (short i = 0; i < count; ++i)
        if (types[i] == type) return 1;
    return 0;
}

void filedialog_sethooks(const t_filedialog_hooks *hooks)
{
    // The struct is copied, so the caller's struct need not outlive the call. Null restores the
    // all-null hooks.
    s_hooks = hooks ? *hooks : t_filedialog_hooks{nullptr, nullptr, nullptr};
}

short open_dialog(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes)
{
    IgnoreCancel ignore;
    // A folder set by opendialog_pathset wins over the remembered one. With no remembered entry
    // the start stays 0 (none).
    if (s_key && !s_openpath) fileutils_getdialogpath(s_key, &s_openpath);
    short start = s_openpath;
    // The folder is cleared before the hook runs, so it applies to this dialog only, whatever the
    // result.
    s_openpath = 0;
    short result = 1;
    short chosen = 0;
    if (s_hooks.getfile)
        result = s_hooks.getfile(name, &chosen, type, typelist, ntypes > 0 ? ntypes : (short)-1, start,
                                 text_or_null(s_openmessage), text_or_null(s_openprompt));
    // On cancel the caller's *path is left as it was.
    if (result == 0 && path) *path = chosen;
    if (s_key) {
        // A cancel overwrites the remembered folder with 0 and skip 1. Later dialogs with this key
        // then start nowhere, and the entry is not saved.
        fileutils_savedialogpath(s_key, result == 0 ? chosen : 0, result != 0 ? 1 : 0);
        s_key = 0;
    }
    return result;
}

short saveasdialog_extended(char *name, short *path, uint32_t *type, const uint32_t *typelist, short ntypes)
{
    // With no list, saveas_dialog calls back here with a one-type list, so the savefile hook
    // always gets at least one type.
    if (ntypes <= 0) return saveas_dialog(name, path, nullptr);
    IgnoreCancel ignore;
    if (s_key && !s_savepath) fileutils_getdialogpath(s_key, &s_savepath);
    short start = s_savepath;
    s_savepath = 0;
    if (s_autoextension) s_autoextension = 1;
    // A type set by saveas_setselectedtype is preselected and consumed. Otherwise *type is zeroed,
    // except when it aliases the list, where zeroing would erase typelist[0].
    if (type) {
        if (s_savetype) {
            *type = s_savetype;
            s_savetype = 0;
        } else if (type != typelist)
            *type = 0;
    }
    short result = 1;
    short chosen = 0;
    if (s_hooks.savefile) {
        // name is in/out for the hook, so the proposal is copied first. This lets the hook
        // overwrite name while it still reads the default.
        std::string proposed = name ? name : "";
        result = s_hooks.savefile(name, &chosen, type, typelist, ntypes, start, proposed.c_str(),
                                  text_or_null(s_saveprompt), text_or_null(s_savemessage), s_autoextension);
    }
    if (result == 0 && path) *path = chosen;
    if (s_key) {
        fileutils_savedialogpath(s_key, result == 0 ? chosen : 0, result != 0 ? 1 : 0);
        s_key = 0;
    }
    return result;
}

short saveas_dialog(char *name, short *path, short *format)
{
    static const uint32_t text[1] = {NOX_FOURCC('T', 'E', 'X', 'T')};
    static const uint32_t both[2] = {NOX_FOURCC('n', 'o', 'x', 'b'), NOX_FOURCC('T', 'E', 'X', 'T')};
    uint32_t type = 0;
    // With format, 'noxb' and 'TEXT' are offered; without it, only 'TEXT'.
    short r = format ? saveasdialog_extended(name, path, &type, both, 2) : saveasdialog_extended(name, path, &type, text, 1);
    if (r != 0) return 1;
    // *format becomes 2 only for 'noxb'. 'TEXT', or a type the hook left at 0, gives 0. On cancel
    // *format is untouched and the result is 1.
    if (format) *format = type == both[0] ? 2 : 0;
    return 0;
}

// Every choose-folder dialog shares the key k_fold. Only a successful choice is remembered, so a
// cancel keeps the earlier folder.
short getfolder(short *path)
{
    IgnoreCancel ignore;
    short start = 0;
    fileutils_getdialogpath(k_fold, &start);
    short chosen = 0;
    short result = s_hooks.choosefolder ? s_hooks.choosefolder(&chosen, start) : 1;
    if (result == 0) {
        if (path) *path = chosen;
        fileutils_savedialogpath(k_fold, chosen, 0);
    }
    return result;
}

void saveasdialog_pathset(short path, long force)
{
    // Without force, the call has no effect unless setdlgtofilepath is on.
    if (force || g_nox_setdlgtofilepath) s_savepath = path;
}

void opendialog_pathset(short path)
{
    s_openpath = path;
}

void saveas_autoextension(char flag)
{
    s_autoextension = flag;
}

void saveas_setselectedtype(uint32_t type)
{
    s_savetype = type;
}

void dialog_setkey(uint32_t key)
{
    s_key = key;
}

void saveas_messageset(const char *text)
{
    s_savemessage = text ? text : "";
}

void saveas_promptset(const char *text)
{
    s_saveprompt = text ? text : "";
}

void open_messageset(const char *text)
{
    s_openmessage = text ? text : "";
}

void open_promptset(const char *text)
{
    s_openprompt = text ? text : "";
}

t_noxerr fileutils_getdialogpath(uint32_t key, short *path)
{
    Remembered *r = find_key(key);
    // When the key has no entry, *path is left untouched.
    if (!r) return NOX_ERR_GENERIC;
    if (path) *path = r->path;
    return NOX_ERR_NONE;
}

// An existing key is updated in place, including skip, so its position in the list is kept.
void fileutils_savedialogpath(uint32_t key, short path, char skip)
{
    if (Remembered *r = find_key(key)) {
        r->path = path;
        r->skip = skip;
        return;
    }
    s_paths.push_back({key, path, skip});
}

void fileutils_setdialogpath(t_symbol **keytext, t_symbol **pathtext)
{
    if (!keytext || !*keytext || !pathtext || !*pathtext) return;
    std::string p = (*pathtext)->name;
    if (p.empty()) return;
    // The slash makes path_frompathname resolve the text as a folder. Texts that do not resolve,
    // or that name a file, are ignored silently.
    if (p.back() != '/') p += '/';
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    if (path_frompathname(p.c_str(), &id, name) != 0 || name[0]) return;
    uint32_t key = 0;
    fileformat_symtofiletype(*keytext, &key); // the first four characters, padded with blanks
    fileutils_savedialogpath(key, id, 0);
}

void fileutils_readprefs(void)
{
    short folder = prefs_folder();
    if (!folder || !path_exists(folder, FILEDIALOG_PREFSFILE)) return;
    t_binbuf *b = binbuf_new();
    if (!b) return;
    // Atoms are collected until a semicolon. The final deliver() handles a last message that has
    // no closing semicolon. Only the exact form "nox setdialogpath KEY PATH" with four symbols is
    // applied.
    if (binbuf_read(b, FILEDIALOG_PREFSFILE, folder, 0) == 0) {
        // Each message is "nox setdialogpath KEY PATH"; other lines are not this file's.
        std::vector<t_atom> msg;
        long to = 0, vo = 0;
        t_atom a;
        auto deliver = [&] {
            if (msg.size() == 4 && atom_gettype(&msg[0]) == atomtype_sym && atom_gettype(&msg[1]) == atomtype_sym &&
                !strcmp(atom_getsym(&msg[0])->name, "nox") && !strcmp(atom_getsym(&msg[1])->name, "setdialogpath") &&
                atom_gettype(&msg[2]) == atomtype_sym && atom_gettype(&msg[3]) == atomtype_sym) {
                t_symbol *k = atom_getsym(&msg[2]), *p = atom_getsym(&msg[3]);
                fileutils_setdialogpath(&k, &p);
            }
            msg.clear();
        };
        while (binbuf_getatom(b, &to, &vo, &a) == 0) {
            if (a.type == atomtype_semicolon)
                deliver();
            else
                msg.push_back(a);
        }
        deliver();
    }
    object_free(b);
}

void fileutils_init(void)
{
    static bool done = false;
    // The guard means repeated calls do not bind the symbol again or reread the file.
    if (done) return;
    done = true;
    t_symbol *s = gensym("dialog_setkey");
    // The function's address is stored in the symbol's thing field, cast through void *.
    if (s) s->thing = reinterpret_cast<t_object *>(reinterpret_cast<void *>(&dialog_setkey));
    fileutils_readprefs();
}

void fileutils_saveprefs(void)
{
    short folder = prefs_folder();
    if (!folder) return;
    t_binbuf *b = binbuf_new();
    if (!b) return;
    for (const Remembered &r : s_paths) {
        char abs[MAX_PATH_CHARS];
        // Entries are left out when marked skip, when their folder is 0, or when the folder has no
        // pathname. fileutils_setdialogpath adds a missing trailing slash when the file is read
        // back.
        if (r.skip || !r.path || path_topathname(r.path, "", abs) != 0) continue;
        t_atom msg[5];
        atom_setsym(msg, gensym("nox"));
        atom_setsym(msg + 1, gensym("setdialogpath"));
        atom_setsym(msg + 2, gensym(key_text(r.key).c_str()));
        atom_setsym(msg + 3, gensym(abs));
        msg[4].type = atomtype_semicolon;
        msg[4].value.w_long = 0;
        // Each entry is five atoms ending in a semicolon, which is the form fileutils_readprefs
        // splits on.
        binbuf_insq(b, 5, msg, 1, 0);
    }
    binbuf_writefiletype(b, FILEDIALOG_PREFSFILE, folder, 0, NOX_FOURCC('T', 'E', 'X', 'T'));
    object_free(b);
}

void fileutils_setdlgtofilepath(long on)
{
    g_nox_setdlgtofilepath = on ? 1 : 0;
}

void fileutils_getsetdlgtofilepath(t_symbol *s)
{
    // Nothing is sent when no object is bound to s.
    if (!s || !s->thing) return;
    t_atom a;
    atom_setlong(&a, g_nox_setdlgtofilepath);
    typedmess(s->thing, gensym("int"), 1, &a);
}

const char *file_errorstring(void)
{
    return "";
}

void fileouch(void)
{
}

void hate(const char *text)
{
    if (text) fprintf(stderr, "%s\n", text);
}

void fileutils_reset_internal(void)
{
    s_paths.clear();
    s_openpath = s_savepath = 0;
    s_savetype = 0;
    s_key = 0;
    s_savemessage.clear();
    s_saveprompt.clear();
    s_openmessage.clear();
    s_openprompt.clear();
    s_autoextension = 1;
    g_nox_setdlgtofilepath = 0;
}

} // extern "C"
