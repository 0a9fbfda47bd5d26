/* The application's document types (the one list: what the dialogs offer and which folders are
 * packages) and the file-name patterns built from file types: wildcard lists, their splitting,
 * matching, and the decision whether an open dialog lists an entry.
 *
 * Each declaration has a display name, file name extensions (without the dot) and four-character
 * types; a package declaration names folders that count as one file. Any thread (the table is
 * constant). C-compatible, except for the table itself, which C++ callers read directly. */
#ifndef NOX_SYSTEM_COCOA_DOCTYPES_H
#define NOX_SYSTEM_COCOA_DOCTYPES_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The most names the save dialog takes from one type, and in all. */
enum { COCOA_DOCTYPES_MAXPERTYPE = 24, COCOA_DOCTYPES_MAXNAMES = 64 };
/* The room cocoa_utils_cfbundletype_extension writes into, terminator included. */
enum { COCOA_DOCTYPES_EXTMAX = 128 };

/* The first extension of the declaration with that name (at most 127 bytes) into ext, or the empty
 * text. */
void cocoa_utils_cfbundletype_extension(const char *name, char *ext);
/* The names of all declarations that list the extension (compared exactly, without the dot); when
 * none does, one entry: the empty symbol. names holds COCOA_DOCTYPES_MAXNAMES entries. */
void cocoa_utils_extension_to_cfbundletypes(const char *ext, t_symbol **names, long *count);
/* The names of all declarations whose types hold the type; when none does, one entry: the type's own
 * four characters as a symbol. names holds COCOA_DOCTYPES_MAXNAMES entries. */
void cocoa_utils_ostype_to_cfbundletypes(uint32_t type, t_symbol **names, long *count);
/* The first type of the declaration with that name; 0 when there is none. */
uint32_t cocoa_utils_cfbundletype_to_ostype(const char *name);
/* The first four characters as a code, the first in the highest byte; a missing character (the
 * text ends) counts as a blank. */
uint32_t cocoa_utils_string_to_ostype(const char *text);
/* The wildcard list of the types: "*" and each suffix registered for each type, comma-separated.
 * Writes at most size - 1 bytes and the terminator. */
void cocoa_utils_typestopatterns(const uint32_t *types, long count, char *out, long size);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <array>
#include <span>
#include <string>
#include <vector>

namespace nox_system
{

constexpr uint32_t fourcc(const char (&t)[5])
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

/* One declaration: unused extension slots are null, unused type slots 0. */
struct DocumentType {
    const char *name;
    std::array<const char *, 4> extensions; /* without dots */
    std::array<uint32_t, 4> types;
    bool package;
};

/* The declarations, in the order the dialogs offer them. The file-format registry's package
 * types are the types of the package declarations (core/files/fileformat_doctypes.h). */
inline constexpr DocumentType k_document_types[] = {
    {"Nox Patcher", {"noxpat"}, {fourcc("JSON")}, false},
    {"Nox Help File", {"noxhelp"}, {fourcc("JSON")}, false},
    {"JSON File", {"json"}, {fourcc("JSON")}, false},
    {"Nox Binary Patcher", {"pat", "kzb"}, {fourcc("noxb")}, false},
    {"Text File", {"txt"}, {fourcc("TEXT")}, false},
    {"Collective", {"kzf"}, {fourcc("kz@c")}, false},
    {"Nox Project", {"noxproj"}, {fourcc("mPrj")}, false},
    {"Nox Project Archive", {"noxzip"}, {fourcc("mZip")}, false},
    {"MIDI File", {"mid", "midi"}, {fourcc("Midi")}, false},
    {"External Object", {"kzo"}, {fourcc("iNoX")}, true},
    {"Application", {"app"}, {fourcc("APPL")}, true},
};

/* The declarations the lookups read: k_document_types, or a table a test puts in its place (an
 * empty span restores k_document_types). */
std::span<const DocumentType> document_types();
void set_document_types_internal(std::span<const DocumentType> table);

/* A wildcard list split into patterns: commas and colons become semicolons, the text is split at
 * semicolons, each piece trimmed, empty pieces dropped. */
std::vector<std::string> split_patterns(const std::string &list);
/* A wildcard match of a whole name: "*" any run, "?" any one character, letter case ignored. */
bool pattern_match(const std::string &pattern, const std::string &name);
bool patterns_match(const std::vector<std::string> &patterns, const std::string &name);

/* What the open dialog asks of one entry (a full path): with no patterns, shown; a name that
 * matches, shown; a symbolic link: to a folder shown, to a file shown when the target's full path
 * matches, dangling hidden; a folder: shown unless it is a package; otherwise hidden. */
bool dialog_shows_entry(const std::vector<std::string> &patterns, const std::string &fullpath);

} // namespace nox_system
#endif

#endif
