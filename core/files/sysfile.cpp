// File handles over files, windows of files and memory; text reading and writing.
#include "core/files/sysfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <unicode/ucnv.h>

#include "core/kernel/method.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "system/sysfolders.h"

namespace
{

// Chunk size for the spool copy buffer and for text reading and writing; the text writer flushes
// its buffer once it holds this many bytes.
constexpr int64_t k_chunk = 4096;
// Most bytes one read or write call on a descriptor passes on; a larger count is cut to this, and
// the caller sees the shorter count.
constexpr uint64_t k_maxio = 0xFFFFFFFFull;

// Memory handles (by handle or by pointer) are told apart by their flags, or by a fork below zero,
// which every new record has until a descriptor is stored in it.
bool is_memory(const t_sysfile *f)
{
    return (f->flags & (SYSFILE_MEM_HANDLE | SYSFILE_MEM_PTR)) != 0 || f->fork < 0;
}
bool is_window(const t_sysfile *f)
{
    // A window keeps the start and length of its part; for memory the position is relative to
    // start, while for a descriptor the position lives in the descriptor itself.
    return (f->flags & SYSFILE_SUBFILE) != 0;
}

// The pointer record of a pointer-backed handle: the handle's memory points at its first field.
struct PtrRecord {
    // Must stay the first field, so the handle's memory field, pointing here, reads as a pointer
    // to the caller's bytes, and the record can be recovered from that field by a cast.
    char *ptr;
    // Fixed capacity of the caller's buffer, used as the memory handle's capacity.
    int64_t size;
};

// The bytes behind a memory handle and how many there are room for.
char *mem_data(const t_sysfile *f)
{
    // Null when no memory is attached, as with a handle opened on a null handle.
    return f->memory ? *f->memory : nullptr;
}
int64_t mem_capacity(const t_sysfile *f)
{
    if (!f->memory) return 0;
    if (f->flags & SYSFILE_MEM_PTR) return ((PtrRecord *)(void *)f->memory)->size; // never grows
    return (int64_t)sysmem_handlesize(f->memory);
}

t_sysfile *new_record()
{
    // Zeroed, so flags, lengths, paths, owner and the failed mark start cleared; fork is set to
    // -1, so the record counts as memory until a descriptor is stored.
    auto *f = (t_sysfile *)sysmem_newptrclear(sizeof(t_sysfile));
    if (f) f->fork = -1;
    return f;
}

int64_t raw_pos(t_sysfile *f)
{
    // Absolute offset in the underlying file or memory, ignoring any window; a failing lseek reads
    // as offset 0.
    if (is_memory(f)) return f->position + f->start;
    off_t p = lseek((int)f->fork, 0, SEEK_CUR);
    return p < 0 ? 0 : (int64_t)p;
}

void set_raw_pos(t_sysfile *f, int64_t raw)
{
    // Inverse of raw_pos: memory keeps the window-relative position, while a descriptor is sought
    // to the absolute offset.
    if (is_memory(f))
        f->position = raw - f->start;
    else
        lseek((int)f->fork, (off_t)raw, SEEK_SET);
}

t_noxerr map_errno(int e)
{
    // Example: a missing path component (ENOENT or ENOTDIR) maps to not-found and a read-only file
    // system to an access error; any other errno gives the generic error.
    if (e == ENOENT || e == ENOTDIR) return SYSFOLDERS_ERR_NOTFOUND;
    if (e == EACCES || e == EPERM || e == EROFS) return SYSFOLDERS_ERR_ACCESS;
    return NOX_ERR_GENERIC;
}

bool write_all(int fd, const char *p, size_t n, size_t *done)
{
    // Writes until all n bytes are out, retrying interrupted calls; a write of zero bytes stops
    // the loop so it cannot spin. done receives the bytes actually written, and the result is true
    // only when that equals n.
    size_t off = 0;
    while (off < n) {
        ssize_t w = write(fd, p + off, n - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (w == 0) break;
        off += (size_t)w;
    }
    if (done) *done = off;
    return off == n;
}

// Copies the whole content of one descriptor into another (both at their starts).
bool copy_fd(int in, int out)
{
    // 64 KiB on the stack for each call.
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!write_all(out, buf, (size_t)n, nullptr)) return false;
    }
}

} // namespace

extern "C" {

// ---- opening ------------------------------------------------------------------------------------

t_noxerr sysfile_openpath(const char *posixpath, long permission, long create, t_sysfile **out)
{
    // Permission 2 or 3 opens for writing and any other value opens read-only. A missing file is
    // created only when writing with create set. An existing file opened for writing is copied to
    // a temporary file beside it, and the copy is edited, so the original stays untouched until
    // sysfile_close renames the copy over it. Directories are refused.
    if (!posixpath || !out) return NOX_ERR_GENERIC;
    struct stat st;
    bool exists = stat(posixpath, &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return NOX_ERR_GENERIC;
    bool writing = permission == 2 || permission == 3;
    t_sysfile *f = nullptr;
    if (!writing) {
        // A read-only open fails on a missing file, whatever create says.
        int fd = open(posixpath, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return map_errno(errno);
        f = new_record();
        if (!f) {
            close(fd);
            return NOX_ERR_OUT_OF_MEM;
        }
        f->fork = fd;
        *out = f;
        return NOX_ERR_NONE;
    }
    if (!exists) {
        if (!create) return SYSFOLDERS_ERR_NOTFOUND;
        // O_EXCL makes the create fail if a file appeared after the stat above, instead of opening
        // that file.
        int fd = open(posixpath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return map_errno(errno);
        f = new_record();
        if (!f) {
            close(fd);
            // The file was made by this call, so it is removed again when the record cannot be
            // allocated.
            unlink(posixpath);
            return NOX_ERR_OUT_OF_MEM;
        }
        f->fork = fd;
        *out = f;
        return NOX_ERR_NONE;
    }
    // An existing file: work on a copy beside it, renamed into place at close.
    if (access(posixpath, W_OK) != 0) return map_errno(errno);
    // realpath resolves links, so the later rename replaces the file a link points at rather than
    // the link; the temporary file is made beside that resolved path.
    char *real = realpath(posixpath, nullptr);
    if (!real) return map_errno(errno);
    char tmp[SYSREF_PATH_MAX + 64];
    int fd = sysfolders_mktemp_beside(real, tmp, sizeof(tmp));
    if (fd < 0) {
        int e = errno;
        free(real);
        return map_errno(e);
    }
    int in = open(real, O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0 && copy_fd(in, fd);
    if (in >= 0) close(in);
    // The copy gets the original's permission bits and is rewound, so writing starts at byte 0 as
    // on a freshly opened file.
    if (ok) ok = fchmod(fd, st.st_mode & 07777) == 0 && lseek(fd, 0, SEEK_SET) == 0;
    if (ok) sysfolders_copyrecorded(real, fd); // the recorded type and creator stay with the file
    f = ok ? new_record() : nullptr;
    if (f) f->finalpath = (char *)sysmem_newptr(strlen(real) + 1);
    if (f && f->finalpath) f->temppath = (char *)sysmem_newptr(strlen(tmp) + 1);
    // Any failure removes the temporary copy and leaves the original untouched. A failed copy
    // reports the generic error and a failed allocation reports out of memory.
    if (!f || !f->finalpath || !f->temppath) {
        close(fd);
        unlink(tmp);
        free(real);
        if (f) {
            sysmem_freeptr(f->finalpath);
            sysmem_freeptr(f);
        }
        return ok ? NOX_ERR_OUT_OF_MEM : NOX_ERR_GENERIC;
    }
    strcpy(f->finalpath, real);
    strcpy(f->temppath, tmp);
    free(real);
    // A set temppath marks the record for the rename at close.
    f->fork = fd;
    *out = f;
    return NOX_ERR_NONE;
}

t_noxerr sysfile_openhandle(t_handle h, long flags, t_sysfile **out)
{
    if (!out) return NOX_ERR_GENERIC;
    t_sysfile *f = new_record();
    if (!f) return NOX_ERR_OUT_OF_MEM;
    // Wraps an existing handle; the length is the handle's whole size (0 for a null handle), and
    // the position starts at 0.
    f->flags = flags | SYSFILE_MEM_HANDLE;
    f->memory = h;
    f->length = h ? (int64_t)sysmem_handlesize(h) : 0;
    *out = f;
    return NOX_ERR_NONE;
}

t_noxerr sysfile_openptrsize(char *p, t_ptr_size size, long flags, t_sysfile **out)
{
    // Growing is refused because the caller's buffer cannot be resized; size is both the length
    // and the fixed capacity.
    if (!out || (flags & SYSFILE_GROWABLE)) return NOX_ERR_GENERIC;
    t_sysfile *f = new_record();
    if (!f) return NOX_ERR_OUT_OF_MEM;
    auto *rec = (PtrRecord *)sysmem_newptr(sizeof(PtrRecord));
    if (!rec) {
        sysmem_freeptr(f);
        return NOX_ERR_OUT_OF_MEM;
    }
    rec->ptr = p;
    rec->size = (int64_t)size;
    f->flags = flags | SYSFILE_MEM_PTR;
    // memory points into the record, so *memory yields p, just as it yields the bytes of a real
    // handle.
    f->memory = &rec->ptr;
    f->length = (int64_t)size;
    *out = f;
    return NOX_ERR_NONE;
}

void sysfile_setobject(t_sysfile *f, t_object *owner)
{
    // The owner is sent "fclose" when the handle is closed.
    if (f) f->owner = owner;
}

t_noxerr sysfile_subfile_64(t_sysfile *f, int64_t start, int64_t length)
{
    // Turns the handle into a window of length bytes at start, with its position at 0. For memory,
    // start plus length must lie within the memory, since reads and writes index from start
    // without checking it.
    if (!f || start < 0 || length < 0) return NOX_ERR_GENERIC;
    f->flags |= SYSFILE_SUBFILE;
    f->start = start;
    f->length = length;
    f->position = 0;
    // A descriptor window keeps its position in the descriptor, so the descriptor is moved to the
    // window's first byte.
    if (!is_memory(f)) lseek((int)f->fork, (off_t)start, SEEK_SET);
    return NOX_ERR_NONE;
}

t_noxerr sysfile_subfile(t_sysfile *f, long start, long length)
{
    // The long arguments are widened to 64 bits.
    return sysfile_subfile_64(f, start, length);
}

// ---- position and length ------------------------------------------------------------------------------

t_noxerr sysfile_getpos_64(t_sysfile *f, int64_t *pos)
{
    if (!f || !pos) return NOX_ERR_GENERIC;
    // Memory positions are already window-relative; a descriptor position is made relative by
    // subtracting the window start.
    if (is_memory(f))
        *pos = f->position;
    else {
        off_t p = lseek((int)f->fork, 0, SEEK_CUR);
        if (p < 0) return NOX_ERR_GENERIC;
        *pos = (int64_t)p - (is_window(f) ? f->start : 0);
    }
    return NOX_ERR_NONE;
}

t_noxerr sysfile_getpos(t_sysfile *f, long *pos)
{
    int64_t p = 0;
    t_noxerr e = sysfile_getpos_64(f, &p);
    // On error the position reads 0; a successful position is narrowed to long by the cast.
    if (pos) *pos = e ? 0 : (long)p;
    return e;
}

t_noxerr sysfile_setpos_64(t_sysfile *f, long mode, int64_t offset)
{
    if (!f) return NOX_ERR_GENERIC;
    // Windows and memory are clamped to start through start + length. Example with start 100 and
    // length 50: FROMSTART 70 goes to raw 150; FROMLEOF -20 goes to 130, and any offset of 0 or
    // more goes to 150; FROMMARK -30 from raw 120 gives 90, clamped to 100. Any other mode,
    // including ATMARK, leaves the position as it is.
    if (is_memory(f) || is_window(f)) {
        int64_t start = f->start, end = f->start + f->length, raw = raw_pos(f);
        switch (mode) {
        case SYSFILE_FROMSTART:
            if (offset < 0) offset = 0;
            if (offset > f->length) offset = f->length;
            raw = start + offset;
            break;
        case SYSFILE_FROMLEOF:
            raw = offset < 0 ? end + offset : end;
            if (raw < start) raw = start;
            break;
        case SYSFILE_FROMMARK:
            // At or past the end, a relative move does nothing, whatever its sign.
            if (raw >= end) return NOX_ERR_NONE;
            raw += offset;
            if (raw < start) raw = start;
            if (raw > end) raw = end;
            break;
        default:
            return NOX_ERR_NONE;
        }
        set_raw_pos(f, raw);
        return NOX_ERR_NONE;
    }
    // A plain descriptor leaves range checks to lseek; unknown modes count from the start.
    int whence;
    switch (mode) {
    case SYSFILE_ATMARK:
        return NOX_ERR_NONE;
    case SYSFILE_FROMLEOF:
        whence = SEEK_END;
        break;
    case SYSFILE_FROMMARK:
        whence = SEEK_CUR;
        break;
    default:
        whence = SEEK_SET;
        break;
    }
    return lseek((int)f->fork, (off_t)offset, whence) < 0 ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

t_noxerr sysfile_setpos(t_sysfile *f, long mode, long offset)
{
    return sysfile_setpos_64(f, mode, offset);
}

t_noxerr sysfile_geteof_64(t_sysfile *f, int64_t *length)
{
    if (!f || !length) return NOX_ERR_GENERIC;
    // Windows and memory report the stored length; a plain descriptor reports the file's current
    // size from fstat, so bytes written past the old end count.
    if (is_memory(f) || is_window(f)) {
        *length = f->length;
        return NOX_ERR_NONE;
    }
    struct stat st;
    if (fstat((int)f->fork, &st) != 0) return NOX_ERR_GENERIC;
    *length = (int64_t)st.st_size;
    return NOX_ERR_NONE;
}

t_noxerr sysfile_geteof(t_sysfile *f, long *length)
{
    int64_t n = 0;
    t_noxerr e = sysfile_geteof_64(f, &n);
    if (length) *length = e ? 0 : (long)n;
    return e;
}

t_noxerr sysfile_seteof_64(t_sysfile *f, int64_t length)
{
    if (!f || length < 0) return NOX_ERR_GENERIC;
    // Memory can be cut or extended only within its current capacity, and extending exposes
    // whatever bytes the memory already holds there. The position is pulled back when it lies past
    // the new end.
    if (is_memory(f)) {
        if (mem_capacity(f) < length) return NOX_ERR_GENERIC;
        f->length = length;
        if (f->position > length) f->position = length;
        return NOX_ERR_NONE;
    }
    if (is_window(f)) return NOX_ERR_GENERIC; // a window keeps its bounds for its whole life
    // A failed truncation marks the handle as failed, so closing a temporary copy discards the
    // copy and keeps the original file.
    if (ftruncate((int)f->fork, (off_t)length) != 0) {
        f->failed = 1;
        return map_errno(errno);
    }
    return NOX_ERR_NONE;
}

t_noxerr sysfile_seteof(t_sysfile *f, long length)
{
    return sysfile_seteof_64(f, length);
}

// ---- reading and writing --------------------------------------------------------------------------------

t_noxerr sysfile_read(t_sysfile *f, t_ptr_size *count, void *buf)
{
    // count is in and out: the bytes wanted on entry, the bytes read on return. A null buffer is
    // allowed only with a zero count.
    if (!f || !count || (!buf && *count)) return NOX_ERR_GENERIC;
    // Memory reads never report end of file: they copy what is left, up to the count and possibly
    // zero bytes, and return success.
    if (is_memory(f)) {
        int64_t left = f->length - f->position;
        if (left < 0) left = 0;
        t_ptr_size n = (t_ptr_size)left < *count ? (t_ptr_size)left : *count;
        if (n) memcpy(buf, mem_data(f) + f->start + f->position, n);
        f->position += (int64_t)n;
        *count = n;
        return NOX_ERR_NONE;
    }
    uint64_t want = *count;
    // A descriptor window reads only up to its end and reports end of file when already there.
    // Example: start 0, length 10, at raw 8, a count of 5 reads 2 bytes.
    if (is_window(f)) {
        int64_t raw = raw_pos(f), end = f->start + f->length;
        if (raw >= end) {
            *count = 0;
            return SYSFILE_ERR_EOF;
        }
        if ((int64_t)want > end - raw) want = (uint64_t)(end - raw);
    }
    if (want > k_maxio) want = k_maxio;
    uint64_t got = 0;
    t_noxerr err = NOX_ERR_NONE;
    // Loops over short reads and interrupted calls. Reaching end of file before the count is met
    // returns SYSFILE_ERR_EOF with the partial count; any other error gives the generic error.
    while (got < want) {
        ssize_t n = read((int)f->fork, (char *)buf + got, (size_t)(want - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = NOX_ERR_GENERIC;
            break;
        }
        if (n == 0) {
            err = SYSFILE_ERR_EOF;
            break;
        }
        got += (uint64_t)n;
    }
    *count = (t_ptr_size)got;
    return err;
}

t_noxerr sysfile_write(t_sysfile *f, t_ptr_size *count, const void *buf)
{
    if (!f || !count || (!buf && *count)) return NOX_ERR_GENERIC;
    if (is_memory(f)) {
        // Memory writes need SYSFILE_WRITEABLE.
        if (!(f->flags & SYSFILE_WRITEABLE)) return NOX_ERR_GENERIC;
        t_ptr_size n = *count;
        int64_t room = f->length - f->position;
        // A growable handle grows to twice the needed length. Example: at position 10, writing 20
        // bytes into a length of 15 needs 30, so the handle is resized to 60 when its capacity is
        // smaller, and the length becomes 30. Without SYSFILE_GROWABLE the write is cut to the
        // room left, and the shortened count returns with success.
        if ((int64_t)n > room) {
            if (f->flags & SYSFILE_GROWABLE) {
                int64_t newlen = f->position + (int64_t)n;
                if (mem_capacity(f) < newlen) {
                    if (!f->memory ||
                        sysmem_resizehandle(f->memory, (t_ptr_size)(newlen * 2)) != NOX_ERR_NONE)
                        return NOX_ERR_GENERIC;
                }
                f->length = newlen;
            } else
                n = room > 0 ? (t_ptr_size)room : 0;
        }
        if (n) memcpy(mem_data(f) + f->start + f->position, buf, n);
        f->position += (int64_t)n;
        *count = n;
        return NOX_ERR_NONE;
    }
    // Descriptor windows cannot be written.
    if (is_window(f)) return NOX_ERR_GENERIC;
    uint64_t want = *count;
    if (want > k_maxio) want = k_maxio;
    size_t done = 0;
    bool ok = write_all((int)f->fork, (const char *)buf, (size_t)want, &done);
    *count = done;
    if (!ok) {
        f->failed = 1; // the old file, if any, is kept at close
        return map_errno(errno);
    }
    return NOX_ERR_NONE;
}

t_noxerr sysfile_readnocache(t_sysfile *f, t_ptr_size *count, void *buf)
{
    int64_t before = 0;
    // The offset before the read marks where the bytes just read begin, so the kernel can be told
    // to drop exactly those pages from its cache afterwards.
    if (f && !is_memory(f)) before = raw_pos(f);
    t_noxerr e = sysfile_read(f, count, buf);
    if (f && !is_memory(f) && count && *count)
        posix_fadvise((int)f->fork, (off_t)before, (off_t)*count, POSIX_FADV_DONTNEED);
    return e;
}

t_noxerr sysfile_writenocache(t_sysfile *f, t_ptr_size *count, const void *buf)
{
    if (!f || is_memory(f)) return NOX_ERR_GENERIC;
    int64_t before = raw_pos(f);
    t_noxerr e = sysfile_write(f, count, buf);
    if (!e && count && *count) {
        // Syncing first puts the written pages on disk so the advice to drop them can take effect;
        // both steps run only after a successful write.
        fdatasync((int)f->fork);
        posix_fadvise((int)f->fork, (off_t)before, (off_t)*count, POSIX_FADV_DONTNEED);
    }
    return e;
}

t_noxerr sysfile_readtoptr(t_sysfile *f, char **p)
{
    if (!f || !p) return NOX_ERR_GENERIC;
    int64_t len = 0;
    // Reads length bytes from the current position into a new buffer of at least one byte, so an
    // empty file still yields a pointer; the bytes are not zero-terminated. The buffer goes to *p
    // even when the read fails, and the caller frees it.
    if (sysfile_geteof_64(f, &len)) return NOX_ERR_GENERIC;
    char *buf = (char *)sysmem_newptr((t_ptr_size)(len > 0 ? len : 1));
    if (!buf) return NOX_ERR_GENERIC;
    t_ptr_size n = (t_ptr_size)len;
    t_noxerr e = sysfile_read(f, &n, buf);
    // An end-of-file report with the full count read, as an empty window gives for zero bytes,
    // counts as success.
    if (e == SYSFILE_ERR_EOF && n == (t_ptr_size)len) e = NOX_ERR_NONE;
    *p = buf;
    return e;
}

t_noxerr sysfile_readtohandle(t_sysfile *f, t_handle *h)
{
    if (!f || !h) return NOX_ERR_GENERIC;
    int64_t len = 0;
    if (sysfile_geteof_64(f, &len)) return NOX_ERR_GENERIC;
    // Like sysfile_readtoptr, but into a new handle of exactly the length; the handle goes to *h
    // even after a failed read.
    t_handle nh = sysmem_newhandle((t_ptr_size)len);
    if (!nh) return NOX_ERR_GENERIC;
    t_ptr_size n = (t_ptr_size)len;
    t_noxerr e = sysfile_read(f, &n, *nh);
    if (e == SYSFILE_ERR_EOF && n == (t_ptr_size)len) e = NOX_ERR_NONE;
    *h = nh;
    return e;
}

t_noxerr sysfile_spoolcopy_64(t_sysfile *from, t_sysfile *to, int64_t count)
{
    if (!from || !to) return NOX_ERR_GENERIC;
    // A count of zero or less copies the source's whole length, not just what is left after its
    // position.
    if (count <= 0 && sysfile_geteof_64(from, &count)) return NOX_ERR_GENERIC;
    char buf[k_chunk];
    t_noxerr err = NOX_ERR_NONE;
    while (count > 0) {
        t_ptr_size n = (t_ptr_size)(count < k_chunk ? count : k_chunk);
        // Read errors are not reported; a read that gives zero bytes ends the copy.
        sysfile_read(from, &n, buf);
        if (n == 0) break;
        t_ptr_size w = n;
        err = sysfile_write(to, &w, buf);
        if (err || w != n) {
            if (!err) err = NOX_ERR_GENERIC;
            break;
        }
        count -= (int64_t)n;
    }
    int64_t pos = 0;
    sysfile_getpos_64(to, &pos);
    // The destination is cut where the copy ended, so no older bytes remain after it; a copy error
    // takes precedence over the result of this cut.
    t_noxerr e2 = sysfile_seteof_64(to, pos);
    return err ? err : e2;
}

t_noxerr sysfile_spoolcopy(t_sysfile *from, t_sysfile *to, long count)
{
    return sysfile_spoolcopy_64(from, to, count);
}

// ---- text ------------------------------------------------------------------------------------------

static const char *linebreak(long flags, long *len)
{
    // The first set flag wins, in the order native, Mac, PC; native and no flag both give a line
    // feed.
    if (flags & TEXT_LB_NATIVE) {
        *len = 1;
        return "\n";
    }
    if (flags & TEXT_LB_MAC) {
        *len = 1;
        return "\r";
    }
    if (flags & TEXT_LB_PC) {
        *len = 2;
        return "\r\n";
    }
    *len = 1;
    return "\n";
}

const char *sysfile_textencoding(const char *text, long length)
{
    // A null text and texts of zero or one byte count as Mac Roman; byte order marks are checked
    // first and decide UTF-16.
    if (!text || length <= 1) return "macroman";
    const auto *u = (const unsigned char *)text;
    if (u[0] == 0xFE && u[1] == 0xFF) return "utf-16be";
    if (u[0] == 0xFF && u[1] == 0xFE) return "utf-16le";
    // UTF-16 without a mark: zero bytes standing mostly on one side of the byte pairs.
    long n = length < 4096 ? length : 4096, even = 0, odd = 0;
    // Counts zero bytes at even and odd offsets within at most the first 4096 bytes.
    for (long i = 0; i < n; ++i)
        if (!u[i]) (i & 1 ? odd : even)++;
    long pairs = n / 2;
    // Needs zeros in at least a quarter of the byte pairs, with nine tenths of them on one side.
    // Example "A\0B\0": odd 2, even 0, pairs 2; 2*4 >= 2 and 2 >= 9*2/10 = 1, so little-endian,
    // where a zero high byte follows each character.
    if (pairs && (even + odd) * 4 >= pairs) {
        if (odd >= 9 * (even + odd) / 10) return "utf-16le";
        if (even >= 9 * (even + odd) / 10) return "utf-16be";
    }
    // Valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
    long i = 0;
    // Any sequence that is not valid UTF-8, including one cut off at the end, makes the text Mac
    // Roman; pure ASCII counts as UTF-8.
    while (i < length) {
        unsigned char c = u[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        long need;
        uint32_t cp;
        // Lead bytes 0x80 to 0xC1, and 0xF5 and above, are refused at once; starting two-byte
        // forms at 0xC2 excludes overlong two-byte encodings.
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
        } else
            return "macroman";
        // i + need is the index of the last continuation byte, so it must be below length.
        if (i + need >= length) return "macroman";
        for (long k = 1; k <= need; ++k) {
            if ((u[i + k] & 0xC0) != 0x80) return "macroman";
            cp = (cp << 6) | (u[i + k] & 0x3F);
        }
        // Overlong three- and four-byte forms, code points above U+10FFFF and surrogates are
        // refused.
        if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return "macroman";
        i += need + 1;
    }
    return "utf-8";
}

t_noxerr sysfile_converttoutf8(const char *encoding, const char *text, long length, char **out,
                               long *outlength)
{
    if (!encoding || !out || length < 0 || (!text && length)) return NOX_ERR_GENERIC;
    const char *icuname = nullptr;
    // The four names that sysfile_textencoding returns map to ICU converter names; any other name
    // is refused.
    if (!strcmp(encoding, "utf-16le"))
        icuname = "UTF-16LE";
    else if (!strcmp(encoding, "utf-16be"))
        icuname = "UTF-16BE";
    else if (!strcmp(encoding, "macroman"))
        icuname = "macintosh";
    else if (!strcmp(encoding, "utf-8"))
        icuname = "UTF-8";
    else
        return NOX_ERR_GENERIC;
    if (length > (1L << 29)) return NOX_ERR_GENERIC; // keeps the output size in range
    // Three output bytes per input byte cover each of these source encodings, plus room for the
    // terminator; inputs over 2^29 bytes are refused so that 3 * length stays within int32.
    int32_t cap = (int32_t)(length * 3 + 16);
    char *buf = (char *)sysmem_newptr((t_ptr_size)cap);
    if (!buf) return NOX_ERR_GENERIC;
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_convert("UTF-8", icuname, buf, cap, text ? text : "", (int32_t)length, &status);
    // A result that fills the whole buffer counts as failure, since the zero terminator needs one
    // more byte.
    if (U_FAILURE(status) || n < 0 || n >= cap) {
        sysmem_freeptr(buf);
        return NOX_ERR_GENERIC;
    }
    buf[n] = 0;
    // No leading byte order mark in the result.
    if (n >= 3 && (unsigned char)buf[0] == 0xEF && (unsigned char)buf[1] == 0xBB &&
        (unsigned char)buf[2] == 0xBF) {
        // Moves the terminator along with the text.
        memmove(buf, buf + 3, (size_t)n - 3 + 1);
        n -= 3;
    }
    *out = buf;
    if (outlength) *outlength = n;
    return NOX_ERR_NONE;
}

// Brings the text (size bytes, a terminating zero after it when zero is set) to UTF-8 in place.
static t_noxerr text_to_utf8(t_handle text, t_ptr_size size, bool zero)
{
    // Text already in UTF-8 only loses a leading byte order mark; other encodings are converted,
    // and the handle is resized to the converted size. Example: a three-byte mark on 10 bytes with
    // zero set moves 8 bytes (7 of text plus the zero) and leaves a handle of 8.
    const char *enc = sysfile_textencoding(*text, (long)size);
    if (!strcmp(enc, "utf-8")) {
        if (size > 2 && (unsigned char)(*text)[0] == 0xEF && (unsigned char)(*text)[1] == 0xBB &&
            (unsigned char)(*text)[2] == 0xBF) {
            memmove(*text, *text + 3, size - 3 + (zero ? 1 : 0));
            size -= 3;
            if (sysmem_resizehandle(text, size + (zero ? 1 : 0)) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
        }
        return NOX_ERR_NONE;
    }
    char *conv = nullptr;
    long convlen = 0;
    if (sysfile_converttoutf8(enc, *text, (long)size, &conv, &convlen) != NOX_ERR_NONE)
        return NOX_ERR_GENERIC;
    // On a failed resize the text is left in its old encoding, and the generic error is returned.
    t_noxerr e = sysmem_resizehandle(text, (t_ptr_size)convlen + (zero ? 1 : 0));
    if (e == NOX_ERR_NONE) {
        memcpy(*text, conv, (size_t)convlen);
        if (zero) (*text)[convlen] = 0;
    }
    sysmem_freeptr(conv);
    return e ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

t_noxerr sysfile_readtextfile(t_sysfile *f, t_handle text, t_ptr_size maxlen, long flags)
{
    // A null file or handle is not an error; nothing is read.
    if (!f || !text) return NOX_ERR_NONE;
    bool zero = (flags & TEXT_NULL_TERMINATE) != 0;
    int64_t len = 0;
    if (sysfile_geteof_64(f, &len)) return NOX_ERR_GENERIC;
    int64_t pos = 0;
    sysfile_getpos_64(f, &pos);
    // Reads from the current position to the end, at most maxlen bytes when maxlen is nonzero;
    // zero means no limit.
    int64_t avail = len - pos;
    if (avail < 0) avail = 0;
    t_ptr_size size = (t_ptr_size)avail;
    if (maxlen && maxlen < size) size = maxlen;
    if (sysmem_resizehandle(text, size + (zero ? 1 : 0)) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    t_ptr_size written = 0;
    // Without line-break flags the bytes are taken as they are in one read, and the handle is
    // trimmed to what came.
    if (!(flags & TEXT_LB_MASK)) {
        t_ptr_size n = size;
        sysfile_read(f, &n, *text);
        written = n;
        if (sysmem_resizehandle(text, written + (zero ? 1 : 0)) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    } else {
        long brlen;
        const char *br = linebreak(flags, &brlen);
        // cap tracks the handle's size, which grows as breaks are widened.
        t_ptr_size cap = size + (zero ? 1 : 0);
        bool aftercr = false;
        char chunk[k_chunk];
        // Every CR, LF and CRLF becomes one break, and aftercr carries over chunk boundaries, so a
        // CRLF split between two reads still counts once. Example: "a\r\nb" gives "a\rb" with
        // TEXT_LB_MAC and "a\r\nb" with TEXT_LB_PC.
        for (;;) {
            t_ptr_size n = sizeof(chunk);
            sysfile_read(f, &n, chunk);
            if (n == 0) break;
            for (t_ptr_size i = 0; i < n; ++i) {
                char c = chunk[i];
                if (c == '\n' && aftercr) {
                    aftercr = false;
                    continue;
                }
                // Room for a two-byte break and the zero byte.
                if (written + 3 > cap) {
                    // Doubling plus 64 always leaves room for the next three bytes, even from a
                    // small start.
                    t_ptr_size ncap = cap * 2 + 64;
                    if (sysmem_resizehandle(text, ncap) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
                    cap = ncap;
                }
                if (c == '\r' || c == '\n') {
                    memcpy(*text + written, br, (size_t)brlen);
                    written += (t_ptr_size)brlen;
                    aftercr = c == '\r';
                } else {
                    (*text)[written++] = c;
                    aftercr = false;
                }
            }
        }
        if (sysmem_resizehandle(text, written + (zero ? 1 : 0)) != NOX_ERR_NONE) return NOX_ERR_GENERIC;
    }
    if (zero) (*text)[written] = 0;
    // The text is converted to UTF-8 unless TEXT_ENCODING_USE_FILE keeps the file's own encoding.
    if (!(flags & TEXT_ENCODING_USE_FILE)) return text_to_utf8(text, written, zero);
    return NOX_ERR_NONE;
}

t_noxerr sysfile_writetextfile(t_sysfile *f, t_handle text, long flags)
{
    // A null file, handle or handle memory writes nothing and returns success.
    if (!f || !text || !*text) return NOX_ERR_NONE;
    t_ptr_size size = sysmem_handlesize(text);
    // One trailing zero byte is left out of the file.
    if (size && (*text)[size - 1] == 0) --size;
    t_noxerr err = NOX_ERR_NONE;
    // With no flags the bytes go out unchanged; with any flag set, breaks are translated,
    // defaulting to a line feed when no break flag is set.
    if (!flags) {
        t_ptr_size n = size;
        if (sysfile_write(f, &n, *text) || n != size) err = NOX_ERR_GENERIC;
    } else {
        long brlen;
        const char *br = linebreak(flags, &brlen);
        std::string buf;
        buf.reserve(k_chunk + 4);
        // Writes the buffered bytes and empties the buffer; a short or failed write sets err,
        // which ends the loop.
        auto flush = [&]() {
            t_ptr_size n = buf.size();
            if (n && (sysfile_write(f, &n, buf.data()) || n != buf.size())) err = NOX_ERR_GENERIC;
            buf.clear();
        };
        const char *t = *text;
        for (t_ptr_size i = 0; i < size && !err; ++i) {
            char c = t[i];
            if (c == '\r') {
                // A CRLF pair is consumed as one break.
                if (i + 1 < size && t[i + 1] == '\n') ++i;
                buf.append(br, (size_t)brlen);
            } else if (c == '\n')
                buf.append(br, (size_t)brlen);
            else
                buf += c;
            if ((int64_t)buf.size() >= k_chunk) flush();
        }
        if (!err) flush();
    }
    if (err) return NOX_ERR_GENERIC;
    int64_t pos = 0;
    // Cuts the file where the text ended, so a longer old content leaves no tail; windows keep
    // their length.
    if (sysfile_getpos_64(f, &pos) == NOX_ERR_NONE && !is_window(f)) sysfile_seteof_64(f, pos);
    return NOX_ERR_NONE;
}

// ---- closing --------------------------------------------------------------------------------------

t_noxerr sysfile_close(t_sysfile *f)
{
    if (!f) return NOX_ERR_GENERIC;
    t_noxerr err = NOX_ERR_NONE;
    // A growable handle is trimmed back to its length, undoing the doubling in sysfile_write, and
    // is freed only with SYSFILE_RESHANDLE or SYSFILE_OWNS_MEMORY; SYSFILE_NEVER_FREE leaves the
    // handle as it is.
    if (is_memory(f)) {
        if (f->flags & SYSFILE_MEM_PTR) {
            // Only our record of the caller's pointer goes; the caller's memory stays.
            sysmem_freeptr((void *)f->memory);
        } else if (!(f->flags & SYSFILE_NEVER_FREE)) {
            if ((f->flags & SYSFILE_GROWABLE) && f->memory)
                sysmem_resizehandle(f->memory, (t_ptr_size)f->length);
            if ((f->flags & (SYSFILE_RESHANDLE | SYSFILE_OWNS_MEMORY)) && f->memory)
                sysmem_freehandle(f->memory);
        }
    } else if (f->flags & (SYSFILE_RESFILE | SYSFILE_COLLECTIVE)) {
        // Not closed with the handle.
    } else {
        int fd = (int)f->fork;
        // A temporary copy replaces the original only when no write or truncation failed and both
        // the sync and the close succeed; syncing before the rename means the renamed file already
        // holds its data on disk.
        if (f->temppath) {
            bool ok = !f->failed && fdatasync(fd) == 0;
            if (close(fd) != 0) ok = false;
            if (ok && rename(f->temppath, f->finalpath) != 0) ok = false;
            if (!ok) {
                unlink(f->temppath); // the old file stays as it was
                err = NOX_ERR_GENERIC;
            }
        } else if (close(fd) != 0)
            err = NOX_ERR_GENERIC;
    }
    // The owner is told after the descriptor or memory has been dealt with, but before the record
    // is freed.
    if (f->owner) object_method(f->owner, gensym("fclose"));
    sysmem_freeptr(f->finalpath);
    sysmem_freeptr(f->temppath);
    sysmem_freeptr(f);
    return err;
}

} // extern "C"
