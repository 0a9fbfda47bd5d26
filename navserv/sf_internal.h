// Helpers shared by the sound-file header readers and writers: byte order and bounded file I/O.
#ifndef NOX_NAVSERV_SF_INTERNAL_H
#define NOX_NAVSERV_SF_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "core/files/sysfile.h"

namespace nox_sf {

inline uint16_t be16(const unsigned char *p) { return (uint16_t)((p[0] << 8) | p[1]); }
inline uint32_t be32(const unsigned char *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
inline uint16_t le16(const unsigned char *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline void put_be16(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}
inline void put_be32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}
inline void put_le16(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
inline void put_le32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// Reads up to n bytes; answers how many arrived (a short read at the end of the file is normal).
inline size_t read_some(t_sysfile *f, void *buf, size_t n)
{
    t_ptr_size count = n;
    if (sysfile_read(f, &count, buf) != 0 && count > n) return 0;
    return count > n ? n : (size_t)count;
}

inline int64_t file_pos(t_sysfile *f)
{
    int64_t pos = 0;
    if (sysfile_getpos_64(f, &pos) != 0) return -1;
    return pos;
}

inline int64_t file_eof(t_sysfile *f)
{
    int64_t len = 0;
    if (sysfile_geteof_64(f, &len) != 0) return -1;
    return len;
}

// Moves the position to an absolute place; a place past the end stops the chunk loop.
inline bool file_seek(t_sysfile *f, int64_t pos)
{
    return pos >= 0 && sysfile_setpos_64(f, SYSFILE_FROMSTART, pos) == 0;
}

// Writes all of buf; false when any byte could not be written.
inline bool write_all(t_sysfile *f, const void *buf, size_t n)
{
    t_ptr_size count = n;
    return sysfile_write(f, &count, buf) == 0 && count == n;
}

} // namespace nox_sf

#endif
