// The application's document types that are packages: folders that count as one file. A folder
// whose suffix is registered (in the file-format registry) for one of these types is a package.
// They are the types of the package declarations of the one document-type table
// (system/cocoa_doctypes.h). This list serves fileformat_typeisfolder, fileformat_ispackage,
// fileformat_ispkg and the file layer's package test.
#ifndef NOX_FILES_FILEFORMAT_DOCTYPES_H
#define NOX_FILES_FILEFORMAT_DOCTYPES_H

#include <array>
#include <cstddef>

#include "core/files/fileops.h"
#include "system/cocoa_doctypes.h"

namespace nox_files
{

namespace detail
{
constexpr size_t package_type_count()
{
    size_t n = 0;
    for (const auto &d : nox_system::k_document_types)
        if (d.package)
            for (uint32_t t : d.types)
                if (t) n++;
    return n;
}
} // namespace detail

inline constexpr auto k_package_document_types = [] {
    std::array<uint32_t, detail::package_type_count()> out{};
    size_t k = 0;
    for (const auto &d : nox_system::k_document_types)
        if (d.package)
            for (uint32_t t : d.types)
                if (t) out[k++] = t;
    return out;
}();

} // namespace nox_files

#endif
