// The document-type lookups and the file-name patterns of the dialogs (see cocoa_doctypes.h).
#include "system/cocoa_doctypes.h"

#include <string.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "core/files/fileformat.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"

namespace nox_system
{

std::vector<std::string> split_patterns(const std::string &list)
{
    std::vector<std::string> out;
    std::string piece;
    // Each piece is trimmed of blanks, tabs and line ends; a piece of only those has no non-blank
    // index and is dropped.
    auto flush = [&] {
        size_t a = piece.find_first_not_of(" \t\r\n");
        size_t b = piece.find_last_not_of(" \t\r\n");
        if (a != std::string::npos) out.push_back(piece.substr(a, b - a + 1));
        piece.clear();
    };
    for (char c : list) {
        // Commas, colons and semicolons all end a piece: "*.a, *.b;;" gives "*.a" and "*.b", and
        // the empty pieces are dropped.
        if (c == ',' || c == ':' || c == ';')
            flush();
        else
            piece += c;
    }
    flush();
    return out;
}

namespace
{

int fold(char c)
{
    return std::tolower(static_cast<unsigned char>(c));
}

// Iterative wildcard match with one backtracking point: linear in practice, never recursive, so a
// pattern of many stars cannot blow the stack.
bool match(const char *p, const char *n)
{
    // star holds the latest '*' in the pattern and resume the name position it last stopped at; on
    // a mismatch that star takes one more character and matching restarts just after it.
    const char *star = nullptr, *resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p == '?' || (*p && fold(*p) == fold(*n))) {
            p++;
            n++;
        } else if (star) {
            // For "*.mid" against "a.mid": '.' fails against 'a', so the star takes "a" and ".mid"
            // then matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" matches "abc".
    while (*p == '*')
        p++;
    return *p == 0;
}

std::string base_name(const std::string &path)
{
    // Trailing slashes are skipped, so "/a/b/" gives "b"; an empty or all-slash path comes back
    // unchanged.
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    size_t slash = path.find_last_of('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

} // namespace

bool pattern_match(const std::string &pattern, const std::string &name)
{
    return match(pattern.c_str(), name.c_str());
}

bool patterns_match(const std::vector<std::string> &patterns, const std::string &name)
{
    for (const std::string &p : patterns)
        if (pattern_match(p, name)) return true;
    return false;
}

bool dialog_shows_entry(const std::vector<std::string> &patterns, const std::string &fullpath)
{
    if (patterns.empty()) return true;
    std::string name = base_name(fullpath);
    if (patterns_match(patterns, name)) return true;
    struct stat ls;
    if (lstat(fullpath.c_str(), &ls) != 0) return false;
    if (S_ISLNK(ls.st_mode)) {
        // A link stands where an alias would: resolved through the whole chain.
        char *target = realpath(fullpath.c_str(), nullptr);
        if (!target) return false; // dangling
        struct stat ts;
        bool shown = false;
        // The target's full path is matched, and '*' also spans slashes, so "*.txt" matches
        // "/x/y.txt".
        if (stat(target, &ts) == 0) shown = S_ISDIR(ts.st_mode) || patterns_match(patterns, target);
        free(target);
        return shown;
    }
    // A folder is hidden when fileformat_packagesuffix reports its name as a package; otherwise it
    // is shown so it can be browsed.
    if (S_ISDIR(ls.st_mode)) return !fileformat_packagesuffix(name.c_str(), nullptr);
    return false;
}

namespace
{
// The span does not own its table; a table set by a test must outlive every lookup that uses it.
std::span<const DocumentType> s_table; // empty: the built-in table
}

std::span<const DocumentType> document_types()
{
    return s_table.empty() ? std::span<const DocumentType>(k_document_types) : s_table;
}

void set_document_types_internal(std::span<const DocumentType> table)
{
    s_table = table;
}

} // namespace nox_system

using nox_system::document_types;

namespace
{

// The names of the declarations that `listed` admits, at most COCOA_DOCTYPES_MAXNAMES of them into
// names (when given); answers how many.
template <class Listed> long collect_names(Listed listed, t_symbol **names)
{
    long n = 0;
    for (const auto &d : document_types()) {
        // The count stops at COCOA_DOCTYPES_MAXNAMES, so later matches are dropped; with null
        // names the matches are only counted.
        if (listed(d) && n < COCOA_DOCTYPES_MAXNAMES) {
            if (names) names[n] = gensym(d.name);
            n++;
        }
    }
    return n;
}

} // namespace

void cocoa_utils_cfbundletype_extension(const char *name, char *ext)
{
    if (!ext) return;
    ext[0] = 0;
    if (!name) return;
    for (const auto &d : document_types()) {
        // A declaration without a first extension is skipped, so a later one with the same name
        // can answer.
        if (strcmp(d.name, name) != 0 || !d.extensions[0]) continue;
        // ext was emptied above, so strncat copies at most 127 bytes plus the terminator.
        strncat(ext, d.extensions[0], COCOA_DOCTYPES_EXTMAX - 1);
        return;
    }
}

void cocoa_utils_extension_to_cfbundletypes(const char *ext, t_symbol **names, long *count)
{
    long n = collect_names(
        [ext](const nox_system::DocumentType &d) {
            for (const char *e : d.extensions)
                if (e && ext && !strcmp(e, ext)) return true;
            return false;
        },
        names);
    // Callers always get at least one name.
    if (n == 0) {
        if (names) names[0] = gensym("");
        n = 1;
    }
    if (count) *count = n;
}

void cocoa_utils_ostype_to_cfbundletypes(uint32_t type, t_symbol **names, long *count)
{
    long n = collect_names(
        [type](const nox_system::DocumentType &d) {
            // Zero slots are skipped, so type 0 matches no declaration.
            for (uint32_t t : d.types)
                if (t && t == type) return true;
            return false;
        },
        names);
    if (n == 0) {
        char text[5];
        fileformat_typetostring(type, text);
        if (names) names[0] = gensym(text);
        n = 1;
    }
    if (count) *count = n;
}

uint32_t cocoa_utils_cfbundletype_to_ostype(const char *name)
{
    if (!name) return 0;
    for (const auto &d : document_types())
        if (!strcmp(d.name, name)) return d.types[0];
    return 0;
}

uint32_t cocoa_utils_string_to_ostype(const char *text)
{
    uint32_t code = 0;
    bool ended = !text;
    for (int i = 0; i < 4; i++) {
        unsigned char c = ' ';
        if (!ended) {
            // Once the text has ended it is not read again; "ab" gives 'a', 'b', blank, blank,
            // that is 0x61622020.
            if (text[i] == 0)
                ended = true;
            else
                c = static_cast<unsigned char>(text[i]);
        }
        code = (code << 8) | c;
    }
    return code;
}

void cocoa_utils_typestopatterns(const uint32_t *types, long count, char *out, long size)
{
    if (!out || size <= 0) return;
    std::string list;
    // Null types give an empty list; each registered suffix s becomes "*s".
    for (long i = 0; types && i < count; i++) {
        t_symbol *suffixes[FILEFORMAT_MAXSUFFIXES];
        long n = 0;
        fileformat_typetosuffix(types[i], suffixes, &n);
        for (long k = 0; k < n; k++) {
            if (!suffixes[k]) continue;
            if (!list.empty()) list += ',';
            list += '*';
            list += suffixes[k]->name;
        }
    }
    // A list longer than size - 1 bytes is cut off.
    strncpy_zero(out, list.c_str(), size);
}
