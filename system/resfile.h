/* Resource files: a small read-only reader of the classic resource-file layout, held in a file's
 * data (this platform has no second fork and no resource service).
 *
 * The layout: a 16-byte header (offset of the data area, offset of the map, length of the data
 * area, length of the map, each 32-bit big-endian); the data area, where each resource is a 32-bit
 * length followed by its bytes; the map: 16 bytes (a copy of the header), 4 bytes of next-map
 * handle, a 16-bit file number, 16-bit attributes, the 16-bit offsets (from the map's start) of
 * the type list and of the name list. The type list: a 16-bit count less one, then per type its
 * four-character code, its resource count less one and the 16-bit offset (from the type list's
 * start) of its reference list. A reference is 12 bytes: 16-bit id, 16-bit offset of the name in
 * the name list (-1: no name), one attribute byte, the 24-bit offset of the data in the data
 * area, and 4 bytes of handle. A name is a length byte and that many bytes.
 *
 * A file that does not hold that layout (offsets or lengths outside the file, a type list or a
 * reference list outside the map, a map over 16 MiB) has no resources: the open answers null.
 * A resource whose name lies outside the map has no name; one whose data lies outside the data
 * area is listed but its data cannot be read.
 *
 * An open resource file can be given a number (as the platform's resource files had) so that
 * callers hold a short instead of a pointer. Any thread; one file belongs to one thread at a time,
 * the number table has its own lock. C-compatible. */
#ifndef NOX_SYSTEM_RESFILE_H
#define NOX_SYSTEM_RESFILE_H

#include <stddef.h>
#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _resfile t_resfile;

/* Reads the map of the file at a POSIX path; null when it cannot be read or has no resources.
 * The file stays open (for the resources' data) until resfile_close. */
t_resfile *resfile_open(const char *posixpath);
/* The same over bytes in memory (copied). */
t_resfile *resfile_openmemory(const void *bytes, size_t size);
void resfile_close(t_resfile *rf);

/* The number of resource types, and the code of one (index from 1; 0 when out of range). */
long resfile_counttypes(const t_resfile *rf);
uint32_t resfile_gettype(const t_resfile *rf, long index);
/* The number of resources of a type. */
long resfile_count(const t_resfile *rf, uint32_t type);
/* The index-th resource of a type (index from 1): its id and its name (at most namesize - 1
 * bytes, NUL-terminated; empty without a name). 0, or -1 when there is none. */
long resfile_getinfo(const t_resfile *rf, uint32_t type, long index, short *id, char *name, long namesize);
/* The size of the data of the first resource of that type and id: -1 when there is none or its
 * data lies outside the data area. */
long resfile_getsize(const t_resfile *rf, uint32_t type, short id);
/* Copies that resource's data (room must hold resfile_getsize bytes): 0 or -1. */
long resfile_read(const t_resfile *rf, uint32_t type, short id, void *buf, size_t room);

/* The number table: gives an open file a number (1 and up), answers the file of a number (null
 * when none), and closes the file of a number and frees the number. 0 when no number is left. */
short resfile_register(t_resfile *rf);
t_resfile *resfile_fromnumber(short number);
void resfile_closenumber(short number);

NOX_EXTERN_C_END

#endif
