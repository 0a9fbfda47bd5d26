// User-interface translations: the translation files, the map every shown text goes through, the
// choice kept for the next start, the search-path folders a translation substitutes, and the
// translated element labels of the interface files.
#include "core/files/translation.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <juce_core/juce_core.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include "core/files/fileops.h"
#include "core/files/filetypes.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/sysfile.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"

using nox_filetypes::T_TEXT;

namespace {

constexpr size_t kStringMax = 4000;            // characters kept of one string of a translation file
const char *const kPrefFile = "translation.noxpref";
const char *const kEnglishCode = "en";

using Map = std::unordered_map<t_symbol *, t_symbol *>;

struct Substituted {
    t_symbol *name;
    short path;
    std::vector<short> replaced; // the same-named folders it took off the search path
};

struct Translation {
    t_symbol *name;
    short path;
    std::vector<Substituted> substituted;
};

// The active map: published once translation_init has filled it, read from any thread. Maps
// replaced by a later init are kept until shut-down, since a reader may still hold one.
std::atomic<Map *> s_active{nullptr};
std::vector<std::unique_ptr<Map>> s_maps;

// Main-thread state.
std::vector<Translation> s_list;
Translation *s_current = nullptr; // the active translation (null: English)
t_symbol *s_currentname = nullptr;
short s_interfaces = 0;                 // the active translation's "interfaces" folder
std::vector<std::string> s_interfacefiles; // the names of the files in it

// Element labels: class name -> (element id -> label).
std::mutex s_elementsmutex;
std::unordered_map<t_symbol *, std::unordered_map<t_symbol *, t_symbol *>> s_elements;

// ---- the translation files ------------------------------------------------------------------------

// Reads one quoted string from text[*at] (just after its opening quote) into out; false when the
// text ends before the closing quote.
bool read_string(const char *text, long length, long *at, std::string &out)
{
    out.clear();
    long i = *at;
    bool afterpercent = false;
    while (i < length) {
        char c = text[i++];
        if (c == '"') {
            *at = i;
            return true;
        }
        if (c == '\\') {
            if (i >= length)
                break;
            c = text[i++];
            if (c != '"') {
                --i; // the backslash alone is dropped; the next character is read as usual
                continue;
            }
        } else if (c == ' ' && afterpercent) {
            continue; // blanks right after a "%" are dropped
        } else if (c == '%') {
            // A blank goes before a "%" that follows a copied character other than a blank, unless
            // the "%" ends the string, so that "size:%d" and "size: %d" give the same key. Only
            // when the "%" fits too: a string cut at its limit never ends in an inserted blank.
            bool last = i < length && text[i] == '"';
            if (!last && !out.empty() && out.back() != ' ' && out.size() + 1 < kStringMax)
                out.push_back(' ');
        }
        afterpercent = c == '%';
        if (out.size() < kStringMax)
            out.push_back(c);
    }
    *at = length;
    return false;
}

// Finds the next opening quote from *at; false when there is none.
bool next_quote(const char *text, long length, long *at)
{
    const void *q = *at < length ? memchr(text + *at, '"', static_cast<size_t>(length - *at)) : nullptr;
    if (!q)
        return false;
    *at = static_cast<const char *>(q) - text + 1;
    return true;
}

void add_to_map(void *ctx, const char *source, const char *translated)
{
    (*static_cast<Map *>(ctx))[gensym(source)] = gensym(translated);
}

// Reads every text file of the translation's folder into the map; unreadable files are skipped.
void read_translation(const Translation &t, Map &map)
{
    t_folderstate *folder = path_openfolder(t.path);
    if (!folder)
        return;
    uint32_t type = 0;
    char name[MAX_FILENAME_CHARS];
    std::vector<std::string> files;
    while (path_foldernextfile(folder, &type, name, 0))
        if (type == T_TEXT)
            files.emplace_back(name);
    path_closefolder(folder);
    for (const std::string &file : files) {
        t_sysfile *f = nullptr;
        if (path_opensysfile(file.c_str(), t.path, &f, 1) != 0 || !f)
            continue;
        t_handle h = sysmem_newhandle(0);
        if (h && sysfile_readtextfile(f, h, 0, 0) == NOX_ERR_NONE)
            translation_parse(*h, static_cast<long>(sysmem_handlesize(h)), add_to_map, &map);
        if (h)
            sysmem_freehandle(h);
        sysfile_close(f);
    }
}

// ---- names ----------------------------------------------------------------------------------------

// "English (en)": the name of the entry for "en".
t_symbol *english_name()
{
    t_symbol *language = nullptr;
    if (translation_getnameforlanguagecode(gensym(kEnglishCode), &language) != NOX_ERR_NONE)
        return gensym(kEnglishCode);
    std::string name = language->name;
    name.append(" (").append(kEnglishCode).append(")");
    return gensym(name.c_str());
}

bool is_english(t_symbol *name)
{
    return !name || !*name->name || translation_matchsym(gensym(kEnglishCode), name);
}

Translation *find_translation(t_symbol *name)
{
    for (Translation &t : s_list)
        if (translation_matchsym(t.name, name))
            return &t;
    return nullptr;
}

// An entry of the enumeration: the language name and the code in parentheses, quoted, when the
// system knows the code; else the bare code (quoted when it holds a blank).
std::string enum_entry(t_symbol *code)
{
    t_symbol *language = nullptr;
    std::string entry;
    if (translation_getnameforlanguagecode(code, &language) == NOX_ERR_NONE)
        entry.append(1, '"').append(language->name).append(" (").append(code->name).append(")\"");
    else
        entry = mayquote(code->name);
    return entry;
}

// ---- the search path --------------------------------------------------------------------------------

std::string folder_name(short id)
{
    char name[MAX_FILENAME_CHARS] = "";
    short parent = 0;
    if (path_getname(id, name, &parent) != 0)
        return std::string();
    return name;
}

// The ids of the sub-folders of a folder.
std::vector<short> subfolders(short id)
{
    std::vector<short> out;
    t_folderstate *folder = path_openfolder(id);
    if (!folder)
        return out;
    uint32_t type = 0;
    char name[MAX_FILENAME_CHARS];
    std::vector<std::string> names;
    while (path_foldernextfile(folder, &type, name, 0))
        if (type == FILETYPE_FOLDER)
            names.emplace_back(name);
    path_closefolder(folder);
    for (const std::string &n : names) {
        short sub = 0;
        if (path_getpath(id, n.c_str(), &sub) == 0)
            out.push_back(sub);
    }
    return out;
}

// Takes every folder of that name off the search path, with what was added under it; answers them.
std::vector<short> remove_named_from_search(const std::string &name, short keep)
{
    t_pathlink **list = path_getsearchlist();
    std::vector<short> doomed;
    for (t_pathlink *e = list ? *list : nullptr; e; e = e->next)
        if (e->id != keep && e->root != keep && folder_name(e->id) == name)
            doomed.push_back(e->id);
    for (short id : doomed)
        path_remove(list, id, 1);
    return doomed;
}

// Puts a folder in the place of the same-named folders of the search path.
void substitute(Translation &t, short folder)
{
    std::string name = folder_name(folder);
    std::vector<short> replaced = remove_named_from_search(name, folder);
    path_build(path_getsearchlist(), folder, 1);
    t.substituted.push_back({gensym(name.c_str()), folder, std::move(replaced)});
}

// Takes the previous translation's folders off the search path.
void leave(Translation *previous)
{
    if (previous)
        for (const Substituted &s : previous->substituted)
            path_remove(path_getsearchlist(), s.path, 1);
    s_interfaces = 0;
    s_interfacefiles.clear();
}

// Brings back the standard folders the previous translation replaced and the next one (null:
// English) does not replace too. Where the next one replaces the same name, it takes over the
// standard folders to bring back later: they are already off the search path, so it found none
// of its own.
void restore_standard(Translation *previous, Translation *next)
{
    if (!previous)
        return;
    for (Substituted &s : previous->substituted) {
        Substituted *again = nullptr;
        if (next)
            for (Substituted &mine : next->substituted)
                if (mine.name == s.name)
                    again = &mine;
        if (again)
            again->replaced.insert(again->replaced.end(), s.replaced.begin(), s.replaced.end());
        else
            for (short id : s.replaced)
                path_build(path_getsearchlist(), id, 1);
    }
    previous->substituted.clear();
}

void switch_paths(Translation &t, Translation *previous)
{
    leave(previous);
    t.substituted.clear();
    // Each sub-folder of the translation's help, docs and content folders replaces the folders
    // of its name; its extras folder replaces the standard one, and so do its sub-folders.
    for (const char *kind : {"help", "docs", "content", "extras"}) {
        short folder = 0;
        if (path_getpath(t.path, kind, &folder) != 0)
            continue;
        for (short sub : subfolders(folder))
            substitute(t, sub);
        if (!strcmp(kind, "extras"))
            substitute(t, folder);
    }
    short interfaces = 0;
    if (path_getpath(t.path, "interfaces", &interfaces) == 0) {
        s_interfaces = interfaces;
        t_folderstate *folder = path_openfolder(interfaces);
        uint32_t type = 0;
        char name[MAX_FILENAME_CHARS];
        while (folder && path_foldernextfile(folder, &type, name, 0))
            if (type != FILETYPE_FOLDER)
                s_interfacefiles.emplace_back(name);
        path_closefolder(folder);
    }
    restore_standard(previous, &t);
}

void publish(std::unique_ptr<Map> map)
{
    s_active.store(map && !map->empty() ? map.get() : nullptr, std::memory_order_release);
    if (map)
        s_maps.push_back(std::move(map));
}

// ---- formats ----------------------------------------------------------------------------------------

// The arguments a printf format reads, one code each: 'i' int, 'L' long, 'Q' long long,
// 'j'/'z'/'t' intmax_t/size_t/ptrdiff_t, 'd' double, 'D' long double, 's' string, 'w' wide string,
// 'p' pointer. False for a format that must not be taken from a file (%n, positional arguments,
// an unknown conversion).
bool conversions(const char *format, std::string &out)
{
    out.clear();
    for (const char *p = format; *p; p++) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && strchr("-+ #0'", *p))
            ++p;
        if (*p == '*') {
            out.push_back('i');
            ++p;
        }
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '$')
            return false;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                out.push_back('i');
                ++p;
            }
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        // Length modifiers: 'h'/'c' short/char, 'L' long ("l"), 'Q' long long ("ll", "q"), 'M'
        // the "L" of long double (and of long long with an integer conversion), 'j', 'z', 't'.
        char length = 0;
        if (p[0] == 'h')
            length = p[1] == 'h' ? (++p, 'c') : 'h';
        else if (p[0] == 'l')
            length = p[1] == 'l' ? (++p, 'Q') : 'L';
        else if (strchr("Lqjzt", p[0]))
            length = p[0] == 'q' ? 'Q' : p[0] == 'L' ? 'M' : p[0];
        if (length)
            ++p;
        if (!*p)
            return false;
        switch (*p) {
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
            // Arguments narrower than int are passed as int.
            if (length == 0 || length == 'h' || length == 'c' || *p == 'c')
                out.push_back('i');
            else
                out.push_back(length == 'M' ? 'Q' : length);
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            // "l" changes nothing for a double; "L" reads a long double.
            out.push_back(length == 'M' ? 'D' : 'd');
            break;
        case 's':
            out.push_back(length == 'L' ? 'w' : 's');
            break;
        case 'p':
            out.push_back('p');
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

// ---- translating --------------------------------------------------------------------------------

const char *str_tr(const char *text)
{
    if (!text || !s_active.load(std::memory_order_acquire))
        return text;
    return gensym_tr(text)->name;
}

t_symbol *gensym_tr(const char *text)
{
    if (!text)
        return nullptr;
    return symbol_tr(gensym(text));
}

t_symbol *symbol_tr(t_symbol *s)
{
    const Map *map = s_active.load(std::memory_order_acquire);
    if (!s || !map)
        return s;
    auto it = map->find(s);
    return it == map->end() ? s : it->second;
}

juce::String String_tr(const char *text)
{
    t_symbol *s = gensym_tr(text);
    return juce::String::fromUTF8(s ? s->name : "");
}

const char *str_trformat(const char *format)
{
    if (!format)
        return "";
    const char *translated = str_tr(format);
    if (translated != format && strcmp(translated, format) != 0) {
        std::string mine, theirs;
        if (conversions(format, mine) && conversions(translated, theirs) && mine == theirs)
            return translated;
    }
    return format;
}

int sprintf_tr(char *buffer, size_t size, const char *format, ...)
{
    const char *chosen = str_trformat(format);
    va_list ap;
    va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = buffer && size ? vsnprintf(buffer, size, chosen, ap) : vsnprintf(nullptr, 0, chosen, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    return n;
}

namespace {

// Per-thread answer buffers of the calls below that hand out text they made: kept for the thread's
// life, so an answer stays valid until the same thread asks again.
std::string &thread_buffer(int which)
{
    thread_local std::string buffers[2];
    return buffers[which];
}

} // namespace

const char *mayquote(const char *text)
{
    if (!text)
        return text;
    size_t n = strlen(text);
    if ((n >= 2 && text[0] == '"' && text[n - 1] == '"') || !strchr(text, ' '))
        return text;
    // The answer lives in the calling thread's buffer until that thread's next call.
    std::string &quoted = thread_buffer(0);
    quoted.assign(1, '"').append(text).append(1, '"');
    return quoted.c_str();
}

// ---- choosing -----------------------------------------------------------------------------------

long translation_matchsym(t_symbol *code, t_symbol *name)
{
    if (!code || !name)
        return 0;
    if (code == name)
        return 1;
    const char *open = strchr(name->name, '(');
    if (!open || strlen(code->name) < 2)
        return 0;
    return open[1] && open[2] && open[1] == code->name[0] && open[2] == code->name[1];
}

void translation_init(void)
{
    Translation *previous = s_current;
    std::vector<Translation> old;
    old.swap(s_list);
    s_current = nullptr;
    s_currentname = english_name();

    short support = path_getsupportpath();
    short translations = 0;
    if (support != 0 && path_getpath(support, "translations", &translations) == 0)
        for (short sub : subfolders(translations))
            s_list.push_back({gensym(folder_name(sub).c_str()), sub, {}});

    Translation *chosen = nullptr;
    t_dictionary *d = nullptr;
    t_symbol *stored = nullptr;
    if (preferences_readdictionary(kPrefFile, &d) == NOX_ERR_NONE && d)
        dictionary_getsym(d, gensym("current_translation"), &stored);
    if (d)
        object_free(d);
    if (stored && !is_english(stored))
        chosen = find_translation(stored);

    auto map = std::make_unique<Map>();
    if (chosen) {
        read_translation(*chosen, *map);
        s_currentname = stored;
        switch_paths(*chosen, previous);
        s_current = chosen;
    } else {
        leave(previous);
        restore_standard(previous, nullptr);
    }
    publish(std::move(map));
}

void translation_shutdown(void)
{
    s_active.store(nullptr, std::memory_order_release);
    s_maps.clear();
    s_list.clear();
    s_current = nullptr;
    s_currentname = nullptr;
    s_interfaces = 0;
    s_interfacefiles.clear();
    std::lock_guard<std::mutex> g(s_elementsmutex);
    s_elements.clear();
}

t_noxerr translation_set(t_symbol *name)
{
    if (is_english(name)) {
        name = english_name();
    } else if (!find_translation(name)) {
        error(str_trformat("%s: no such translation"), name->name);
        return NOX_ERR_GENERIC;
    }
    s_currentname = name;
    t_dictionary *d = dictionary_new();
    if (!d)
        return NOX_ERR_OUT_OF_MEM;
    dictionary_appendsym(d, gensym("current_translation"), name);
    t_noxerr err = preferences_writedictionary(d, kPrefFile);
    object_free(d);
    return err;
}

t_symbol *translation_get(void) { return s_currentname ? s_currentname : english_name(); }

const char *translation_getenumstring(const char **text)
{
    // The answer lives in the calling thread's buffer until that thread's next call.
    std::string &out = thread_buffer(1);
    out = enum_entry(gensym(kEnglishCode));
    for (const Translation &t : s_list)
        out.append(1, ' ').append(enum_entry(t.name));
    if (text)
        *text = out.c_str();
    return out.c_str();
}

namespace {

t_noxerr translation_attr_get(void *, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    atom_setsym(*av, translation_get());
    return NOX_ERR_NONE;
}

t_noxerr translation_attr_set(void *, void *, long ac, t_atom *av)
{
    if (ac >= 1 && av)
        translation_set(atom_getsym(av));
    return NOX_ERR_NONE;
}

} // namespace

void translation_initpreferences(void)
{
    t_noxclass *c = preferences_class();
    if (!c)
        return;
    preferences_define("translation", "symbol", "Language", "enum", "Language", 0,
                       nox_kernel_internal::as_method(translation_attr_get), nox_kernel_internal::as_method(translation_attr_set),
                       PREFERENCES_FLAG_NOSAVE);
    t_atom one;
    atom_setlong(&one, 1);
    class_attr_addattr_atoms(c, gensym("translation"), "basic", gensym("long"), 0, 1, &one);
    class_attr_addattr_parse(c, gensym("translation"), "style", gensym("symbol"), 0, "enum");
    class_attr_addattr_parse(c, gensym("translation"), "enumvals", gensym("atom"), 0,
                             translation_getenumstring(nullptr));
}

t_noxerr translation_getnameforlanguagecode(t_symbol *code, t_symbol **name)
{
    if (!code || !name || !*code->name)
        return NOX_ERR_GENERIC;
    UChar display[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = uloc_getDisplayLanguage(code->name, "en", display, 128, &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || n <= 0)
        return NOX_ERR_GENERIC;
    char utf8[512];
    int32_t len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof(utf8), &len, display, n, &status);
    if (U_FAILURE(status) || len <= 0 || len >= static_cast<int32_t>(sizeof(utf8)))
        return NOX_ERR_GENERIC;
    utf8[len] = 0;
    // ICU answers the code itself for a language it does not know.
    if (strcmp(utf8, code->name) == 0)
        return NOX_ERR_GENERIC;
    *name = gensym(utf8);
    return NOX_ERR_NONE;
}

t_noxerr translation_getpreferredlanguage(t_symbol **name, t_symbol **code)
{
    const char *value = nullptr;
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = getenv(var);
        if (v && *v) {
            value = v;
            break;
        }
    }
    std::string lang = value ? value : "";
    lang = lang.substr(0, lang.find_first_of("_.@"));
    if (lang.size() < 2 || lang == "C" || lang == "POSIX")
        lang = kEnglishCode;
    t_symbol *c = gensym(lang.c_str());
    if (code)
        *code = c;
    if (name) {
        t_symbol *n = nullptr;
        *name = translation_getnameforlanguagecode(c, &n) == NOX_ERR_NONE ? n : c;
    }
    return NOX_ERR_NONE;
}

t_noxerr translation_getinterfacepath(const char *filename, short *path)
{
    if (!filename || !path)
        return NOX_ERR_GENERIC;
    if (s_interfaces)
        for (const std::string &f : s_interfacefiles)
            if (f == filename) {
                *path = s_interfaces;
                return NOX_ERR_NONE;
            }
    return path_sysnameinpath("interfaces", path) == 0 ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

// ---- element names ------------------------------------------------------------------------------

void localize_init(void)
{
    short interfaces = 0;
    if (path_sysnameinpath("interfaces", &interfaces) != 0)
        return;
    t_dictionary *d = nullptr;
    if (dictionary_read("noxelements.json", interfaces, &d) != NOX_ERR_NONE || !d)
        return;
    long n = 0;
    t_atom *entries = nullptr;
    std::unordered_map<t_symbol *, std::unordered_map<t_symbol *, t_symbol *>> table;
    if (dictionary_getatoms(d, gensym("noxelements"), &n, &entries) == NOX_ERR_NONE)
        for (long i = 0; i < n; i++) {
            auto *o = static_cast<t_object *>(atom_getobj(entries + i));
            if (!o || object_classname(o) != gensym("dictionary"))
                continue;
            auto *entry = reinterpret_cast<t_dictionary *>(o);
            t_symbol *cls = nullptr;
            long ne = 0;
            t_atom *elements = nullptr;
            if (dictionary_getsym(entry, gensym("class"), &cls) != NOX_ERR_NONE || !cls ||
                dictionary_getatoms(entry, gensym("elements"), &ne, &elements) != NOX_ERR_NONE)
                continue;
            for (long k = 0; k < ne; k++) {
                auto *eo = static_cast<t_object *>(atom_getobj(elements + k));
                if (!eo || object_classname(eo) != gensym("dictionary"))
                    continue;
                auto *element = reinterpret_cast<t_dictionary *>(eo);
                t_symbol *id = nullptr, *label = nullptr;
                if (dictionary_getsym(element, gensym("id"), &id) != NOX_ERR_NONE || !id)
                    continue;
                if (dictionary_getsym(element, gensym("label"), &label) != NOX_ERR_NONE || !label)
                    continue;
                table[cls][id] = symbol_tr(label);
            }
        }
    object_free(d);
    std::lock_guard<std::mutex> g(s_elementsmutex);
    s_elements.swap(table);
}

long localize_lookupstring(t_symbol *classname, t_symbol *id, t_symbol **text)
{
    std::lock_guard<std::mutex> g(s_elementsmutex);
    auto c = s_elements.find(classname);
    if (c != s_elements.end()) {
        auto e = c->second.find(id);
        if (e != c->second.end()) {
            if (text)
                *text = e->second;
            return 0;
        }
    }
    if (text)
        *text = id;
    return -1;
}

// ---- translation files ------------------------------------------------------------------------------

long translation_parse(const char *text, long length, void (*add)(void *, const char *, const char *), void *ctx)
{
    if (!text || length <= 0)
        return 0;
    long at = 0, count = 0;
    std::string source, translated;
    while (next_quote(text, length, &at)) {
        if (!read_string(text, length, &at, source))
            break;
        if (!next_quote(text, length, &at) || !read_string(text, length, &at, translated))
            break;
        if (add)
            add(ctx, source.c_str(), translated.c_str());
        ++count;
    }
    return count;
}
