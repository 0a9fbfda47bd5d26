/* Bundle information on Linux. A bundle is a folder "<name>.kzo" whose information file
 * "Contents/Info.plist" is a property list in XML; the kernel reads that dictionary (for
 * instance the per-class property table) through these calls. C-compatible. */
#ifndef NOX_SYSTEM_BUNDLEINFO_H
#define NOX_SYSTEM_BUNDLEINFO_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _bundleinfo t_bundleinfo;

/* Opens the bundle folder at an absolute path and reads its information file. Null when the
 * path is not a folder; a folder whose information file is missing, too large or not a valid
 * property list gives a bundle with an empty dictionary. Free it with bundleinfo_free. */
t_bundleinfo *bundleinfo_new(const char *bundlepath);
/* The same for a folder that holds "Info.plist" itself: the application folder, which on Linux
 * stands in for the application bundle's Contents folder. */
t_bundleinfo *bundleinfo_newfromfolder(const char *folder);
void bundleinfo_free(t_bundleinfo *b);

/* 1 when the bundle's information file was read as a property list, else 0. */
long bundleinfo_isvalid(const t_bundleinfo *b);

/* The text of a top-level value (string, integer, real, "true"/"false"), or null. */
const char *bundleinfo_getstring(const t_bundleinfo *b, const char *key);

/* A top-level dictionary value: the number of its pairs with a text value (-1 when the key is
 * absent or not a dictionary), and pair number index (0 or -1). Texts stay valid until the
 * bundle is freed. */
long bundleinfo_dictcount(const t_bundleinfo *b, const char *key);
t_noxerr bundleinfo_dictpair(const t_bundleinfo *b, const char *key, long index, const char **k,
                             const char **v);

/* The full path of the bundle resource "name.ext" (just "name" when ext is null or empty) in
 * the bundle's "Contents/Resources" folder, written into out (size bytes). 1 when such a regular
 * file exists, else 0 (out then holds an empty string). Names holding '/' are not resources. */
long bundleinfo_resourcepath(const t_bundleinfo *b, const char *name, const char *ext, char *out, long size);

NOX_EXTERN_C_END

#endif
