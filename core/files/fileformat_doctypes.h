// The application's document types that are packages: folders that count as one file. A folder
// whose suffix is registered (in the file-format registry) for one of these types is a package.
// This one table serves fileformat_typeisfolder, fileformat_ispackage, fileformat_ispkg and the file
// layer's package test.
#ifndef NOX_FILES_FILEFORMAT_DOCTYPES_H
#define NOX_FILES_FILEFORMAT_DOCTYPES_H

#include "core/files/fileops.h"

namespace nox_files
{

inline constexpr uint32_t k_package_document_types[] = {
    NOX_FOURCC('A', 'P', 'P', 'L'), // applications (".app")
    NOX_FOURCC('i', 'N', 'o', 'X'), // external object bundles (".kzo")
};

} // namespace nox_files

#endif
