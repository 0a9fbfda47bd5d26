// The four-char file types the loaders, the class loader and the start-up folders dispatch on.
// One list, so a type is spelled once.
#ifndef NOX_FILES_FILETYPES_H
#define NOX_FILES_FILETYPES_H

#include "core/files/fileops.h"

namespace nox_filetypes
{

inline constexpr uint32_t T_ANY = NOX_FOURCC('?', '?', '?', '?');  // any type (a type list's wildcard)
inline constexpr uint32_t T_JSON = NOX_FOURCC('J', 'S', 'O', 'N'); // JSON patcher text
inline constexpr uint32_t T_TEXT = NOX_FOURCC('T', 'E', 'X', 'T'); // message text
inline constexpr uint32_t T_NOXB = NOX_FOURCC('n', 'o', 'x', 'b'); // old binary message file
inline constexpr uint32_t T_LUXX = NOX_FOURCC('L', 'u', 'x', 'X'); // old text file for the editor
inline constexpr uint32_t T_NOXC = NOX_FOURCC('n', 'o', 'x', 'c'); // collective
inline constexpr uint32_t T_KZC = NOX_FOURCC('k', 'z', '@', 'c');  // collective (older type)
inline constexpr uint32_t T_MPRJ = NOX_FOURCC('m', 'P', 'r', 'j'); // project
inline constexpr uint32_t T_MZIP = NOX_FOURCC('m', 'Z', 'i', 'p'); // packed project
inline constexpr uint32_t T_INOX = NOX_FOURCC('i', 'N', 'o', 'X'); // external object bundle
inline constexpr uint32_t T_KZ64 = NOX_FOURCC('k', 'z', '6', '4'); // external object, old single file
inline constexpr uint32_t T_ILAF = NOX_FOURCC('i', 'L', 'a', 'F'); // extension bundle

} // namespace nox_filetypes

#endif
