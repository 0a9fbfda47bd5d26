// Buffered byte streams over a file or a handle.
//
// A reading stream keeps up to 512 bytes of the file in its buffer (cursor .. read end); a stream
// reading a handle reads the handle's data in place. A writing stream fills its buffer and appends
// it to the file or the handle when it is full, on flush, on seek and when the stream is freed.
#include "core/kernel/toolfile.h"

#include <cstring>
#include <mutex>

#include "core/files/fileops.h"
#include "core/files/sysfile.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

namespace {

// Stays null until toolfile_initclass succeeds, and toolfile_alloc returns null while it is null.
t_noxclass *s_toolfile_class = nullptr;

constexpr short kReadPermission = 1;

// Gives toolfile_free the shape of a method so it can be passed to class_new as the class's free
// routine.
void toolfile_free_method(t_toolfile *x) { toolfile_free(x); }

// Creates the class on first use, so a stream can be made without an earlier call to
// toolfile_initclass.
t_toolfile *toolfile_alloc() {
    toolfile_initclass();
    if (!s_toolfile_class) return nullptr;
    auto *x = static_cast<t_toolfile *>(object_alloc(s_toolfile_class));
    if (!x) return nullptr;
    // Everything after the object header starts empty.
    std::memset(reinterpret_cast<char *>(x) + sizeof(t_object), 0, sizeof(t_toolfile) - sizeof(t_object));
    // With cursor and read end both at the start of the buffer, a new stream holds no bytes to
    // read.
    x->t_cursor = x->t_buf;
    x->t_readend = x->t_buf;
    return x;
}

// True for a writing stream that appends to a handle.
bool writes_handle(const t_toolfile *x) { return x->t_writing && x->t_handle; }

// Appends n bytes of the buffer to the handle or writes them to the file; false on failure.
bool write_out(t_toolfile *x, long n) {
    // A flush with nothing buffered succeeds without touching the handle or the file.
    if (n <= 0) return true;
    // Grows the handle by n and copies the buffer after its old end, so a handle stream only ever
    // appends.
    if (x->t_handle) {
        t_ptr_size old = sysmem_handlesize(x->t_handle);
        if (sysmem_resizehandle(x->t_handle, old + (t_ptr_size)n) != NOX_ERR_NONE) return false;
        std::memcpy(*x->t_handle + old, x->t_buf, (size_t)n);
        return true;
    }
    if (!x->t_file) return false;
    t_ptr_size count = (t_ptr_size)n;
    t_noxerr e = sysfile_write(x->t_file, &count, x->t_buf);
    // A short write counts as a failure even when sysfile_write reports no error.
    return e == NOX_ERR_NONE && count == (t_ptr_size)n;
}

// Reads n values of `width` bytes; each is assembled least significant byte first (little) or
// most significant byte first (big). Answers the number of whole values read.
template <typename T>
long read_values(t_toolfile *x, T *values, long n, bool big) {
    // Reads through toolfile_fread, so each value is taken only when all its bytes are there; a
    // partial value at the end is consumed but not counted.
    if (!x || !values || n <= 0) return 0;
    long got = 0;
    for (; got < n; got++) {
        unsigned char b[sizeof(T)];
        if (toolfile_fread(x, b, (long)sizeof(T)) != (long)sizeof(T)) break;
        T v = 0;
        for (size_t i = 0; i < sizeof(T); i++) {
            // Little order shifts in the last byte read first, so b[0] ends least significant:
            // bytes 0x01 0x02 give 0x0201, and in big order 0x0102.
            size_t k = big ? i : sizeof(T) - 1 - i;
            v = (T)((v << 8) | b[k]);
        }
        values[got] = v;
    }
    return got;
}

} // namespace

extern "C" {

void toolfile_initclass(void) {
    static std::once_flag once;
    // std::call_once runs this once even when several threads make streams at the same time; if
    // class_new fails, the class stays null for good.
    std::call_once(once, [] {
        t_noxclass *c = class_new("toolfile", nullptr, reinterpret_cast<method>(reinterpret_cast<void (*)()>(toolfile_free_method)),
                                  (t_atom_long)sizeof(t_toolfile), nullptr, 0);
        if (!c) {
            error("toolfile: cannot make its class");
            return;
        }
        class_register(gensym("box"), c);
        s_toolfile_class = c;
    });
}

t_toolfile *toolfile_new(const char *name, short pathid, uint32_t type) {
    if (!name || !*name) return nullptr;
    t_sysfile *f = nullptr;
    // A nonzero type means writing: the file is created and cut to zero length. A zero type opens
    // an existing file for reading.
    if (type) {
        if (path_createsysfile(name, pathid, type, &f) || !f) return nullptr;
        sysfile_seteof(f, 0);
    } else {
        if (path_opensysfile(name, pathid, &f, kReadPermission) || !f) return nullptr;
    }
    // If the stream cannot be made, the file just opened is closed so it is not left open.
    t_toolfile *x = toolfile_alloc();
    if (!x) {
        sysfile_close(f);
        return nullptr;
    }
    x->t_file = f;
    x->t_path = pathid;
    if (type) {
        x->t_writing = 1;
        // Writing fills the whole 512-byte buffer before toolfile_putc sends it out.
        x->t_writeend = x->t_buf + TOOLFILE_BUFSIZE;
    }
    return x;
}

t_toolfile *toolfile_fromhandle(t_handle h, long size) {
    if (!h || size < 0) return nullptr;
    t_ptr_size have = sysmem_handlesize(h);
    if ((t_ptr_size)size > have) size = (long)have; // never read past the handle's data
    t_toolfile *x = toolfile_alloc();
    if (!x) return nullptr;
    x->t_handle = h;
    // Locks the handle so that *h, which the cursor points into, keeps its address while reading;
    // the prior state is kept for toolfile_free to restore.
    x->t_hstate = sysmem_lockhandle(h, 1);
    x->t_noclose = 1;
    // Bytes are read in place from the handle, and t_buf goes unused.
    x->t_cursor = (unsigned char *)*h;
    x->t_readend = x->t_cursor + size;
    x->t_writeend = nullptr;
    return x;
}

t_toolfile *toolfile_tohandle(t_handle h) {
    if (!h) return nullptr;
    t_toolfile *x = toolfile_alloc();
    if (!x) return nullptr;
    // Empties the handle, so the written bytes replace its old contents.
    sysmem_resizehandle(h, 0);
    x->t_handle = h;
    x->t_writing = 1;
    x->t_noclose = 1;
    x->t_writeend = x->t_buf + TOOLFILE_BUFSIZE;
    return x;
}

// Loads the rest of a reading file into a new handle and carries on from the same byte in memory.
// For example, with 100 buffered bytes unread, file position 512 and length 2000, the handle gets
// 100 + 1488 = 1588 bytes.
void toolfile_burp(t_toolfile *x) {
    if (!x || x->t_writing || !x->t_file) return;
    long pos = 0, eof = 0;
    sysfile_getpos(x->t_file, &pos);
    sysfile_geteof(x->t_file, &eof);
    long pending = (long)(x->t_readend - x->t_cursor); // bytes already buffered but not yet read
    long rest = eof > pos ? eof - pos : 0;
    t_handle h = sysmem_newhandle((t_ptr_size)(pending + rest));
    if (!h) {
        error("toolfile: no memory to read the file whole");
        return;
    }
    if (pending > 0) std::memcpy(*h, x->t_cursor, (size_t)pending);
    t_ptr_size count = (t_ptr_size)rest;
    if (rest > 0 && sysfile_read(x->t_file, &count, *h + pending) != NOX_ERR_NONE) x->t_readfailed = 1;
    // A short read shrinks the handle, so the read end covers only the bytes actually read.
    if ((long)count < rest) sysmem_resizehandle(h, (t_ptr_size)(pending + (long)count));
    sysfile_close(x->t_file);
    x->t_file = nullptr;
    // The file is closed at this point, so toolfile_free must not close it again.
    x->t_noclose = 1;
    x->t_handle = h;
    x->t_hstate = sysmem_lockhandle(h, 1);
    x->t_cursor = (unsigned char *)*h;
    x->t_readend = x->t_cursor + sysmem_handlesize(h);
    x->t_eof = 0;
}

// Frees the stream's handle; a reading stream then finds no data and reports end of file on its
// next read.
void toolfile_freedata(t_toolfile *x) {
    if (!x || !x->t_handle) return;
    sysmem_lockhandle(x->t_handle, 0);
    sysmem_freehandle(x->t_handle);
    x->t_handle = nullptr;
    if (!x->t_writing) x->t_cursor = x->t_readend = x->t_buf; // nothing left to read
}

// Answers the next byte as 0..255, or -1 at the end, on a writing stream, or when a refill gives
// nothing.
long toolfile_getc(t_toolfile *x) {
    if (!x || x->t_eof || x->t_writing) return -1;
    if (x->t_cursor < x->t_readend) return *x->t_cursor++;
    // A handle or an already failed read means nothing can be refilled, so an empty buffer is the
    // end.
    if (x->t_handle || x->t_readfailed || !x->t_file) {
        x->t_eof = 1;
        return -1;
    }
    t_ptr_size count = TOOLFILE_BUFSIZE;
    if (sysfile_read(x->t_file, &count, x->t_buf) != NOX_ERR_NONE) x->t_readfailed = 1;
    // A failed read still hands over the bytes it reported; the failure flag stops the next
    // refill.
    if (count == 0 || count > TOOLFILE_BUFSIZE) {
        x->t_eof = 1;
        x->t_cursor = x->t_readend = x->t_buf;
        return -1;
    }
    x->t_cursor = x->t_buf;
    x->t_readend = x->t_buf + count;
    return *x->t_cursor++;
}

// Copies byte by byte through toolfile_getc and answers how many bytes were read, fewer than n at
// the end.
long toolfile_fread(t_toolfile *x, void *bytes, long n) {
    if (!x || !bytes || n <= 0) return 0;
    auto *out = static_cast<unsigned char *>(bytes);
    long i = 0;
    for (; i < n; i++) {
        long c = toolfile_getc(x);
        if (c < 0) break;
        out[i] = (unsigned char)c;
    }
    return i;
}

long toolfile_shortfromlittleendian(t_toolfile *x, uint16_t *values, long n) { return read_values(x, values, n, false); }
long toolfile_shortfrombigendian(t_toolfile *x, uint16_t *values, long n) { return read_values(x, values, n, true); }
long toolfile_longfromlittleendian(t_toolfile *x, uint32_t *values, long n) { return read_values(x, values, n, false); }
long toolfile_longfrombigendian(t_toolfile *x, uint32_t *values, long n) { return read_values(x, values, n, true); }

// Stores one byte, sending out the full buffer first when it has no room.
long toolfile_putc(t_toolfile *x, long byte) {
    if (!x || !x->t_writing) return -1;
    if (x->t_cursor >= x->t_writeend) {
        if (!write_out(x, TOOLFILE_BUFSIZE)) {
            // On failure the buffered bytes are dropped, the error sticks for toolfile_error, and
            // this byte is not stored.
            x->t_err = -1;
            x->t_cursor = x->t_buf;
            return -1;
        }
        x->t_cursor = x->t_buf;
    }
    *x->t_cursor++ = (unsigned char)byte;
    return 0;
}

long toolfile_fwrite(t_toolfile *x, const void *bytes, long n) {
    if (!x || !bytes || n <= 0) return 0;
    auto *in = static_cast<const unsigned char *>(bytes);
    for (long i = 0; i < n; i++)
        if (toolfile_putc(x, in[i]) < 0) return i;
    // On failure, the loop above answers how many bytes were accepted before it.
    return n;
}

// Sends out only the bytes buffered so far, and on failure drops them as well.
void toolfile_flush(t_toolfile *x) {
    if (!x || !x->t_writing) return;
    long n = (long)(x->t_cursor - x->t_buf);
    if (!write_out(x, n)) x->t_err = -1;
    x->t_cursor = x->t_buf;
}

void toolfile_seek(t_toolfile *x, long position) {
    if (!x) return;
    if (position < 0) {
        error("toolfile: cannot seek to %ld", position);
        return;
    }
    // Flushing first writes buffered bytes at the old position, before it changes.
    if (x->t_writing) toolfile_flush(x);
    if (x->t_handle) {
        t_ptr_size size = sysmem_handlesize(x->t_handle);
        if (writes_handle(x)) {
            // A handle stream only appends; its position is always the end of the data.
            if ((t_ptr_size)position != size) error("toolfile: a stream writing a handle cannot seek");
        } else {
            if ((t_ptr_size)position > size) position = (long)size;
            x->t_cursor = (unsigned char *)*x->t_handle + position;
            // The read end can lie before the end of the handle when toolfile_fromhandle was given
            // a smaller size.
            if (x->t_cursor > x->t_readend) x->t_cursor = x->t_readend;
        }
    } else if (x->t_file) {
        sysfile_setpos(x->t_file, SYSFILE_FROMSTART, position);
        // The buffer is discarded so the next toolfile_getc refills from the new position.
        if (!x->t_writing) x->t_cursor = x->t_readend = x->t_buf;
    }
    // A seek makes reading possible again after the end or after a failed read.
    x->t_eof = 0;
    x->t_readfailed = 0;
}

long toolfile_tell(t_toolfile *x) {
    if (!x) return 0;
    if (x->t_handle) {
        // Bytes already appended plus those still buffered: 1000 in the handle and 20 buffered
        // give 1020.
        if (writes_handle(x)) return (long)sysmem_handlesize(x->t_handle) + (long)(x->t_cursor - x->t_buf);
        return (long)(x->t_cursor - (unsigned char *)*x->t_handle);
    }
    if (!x->t_file) return 0;
    long pos = 0;
    sysfile_getpos(x->t_file, &pos);
    // The stream's position, not the file's: bytes buffered but unread lie before the file
    // position, bytes buffered but unwritten after it.
    if (x->t_writing) return pos + (long)(x->t_cursor - x->t_buf);
    // After one 512-byte refill from the start, with 412 bytes unread, the position is 512 - 412 =
    // 100.
    return pos - (long)(x->t_readend - x->t_cursor);
}

long toolfile_length(t_toolfile *x) {
    if (!x) return 0;
    if (x->t_handle) {
        long size = (long)sysmem_handlesize(x->t_handle);
        if (writes_handle(x)) size += (long)(x->t_cursor - x->t_buf);
        return size;
    }
    if (!x->t_file) return 0;
    long eof = 0;
    sysfile_geteof(x->t_file, &eof);
    // Buffered bytes may reach past the file's end of file, so the larger of the two is answered.
    if (x->t_writing) {
        long here = toolfile_tell(x);
        if (here > eof) eof = here;
    }
    return eof;
}

short toolfile_error(t_toolfile *x) { return x ? x->t_err : 0; }

// Stores the value and answers 0 for 2 or 3 and 1 for any other value.
long toolfile_check(t_toolfile *x, long value) {
    if (x) x->t_check = value;
    return (value == 2 || value == 3) ? 0 : 1;
}

// Never frees the handle; only toolfile_freedata does that.
void toolfile_free(t_toolfile *x) {
    if (!x) return;
    if (x->t_writing) {
        toolfile_flush(x);
        // A stream writing a handle has no file, so only a file stream closes here.
        if (!x->t_handle && x->t_file) sysfile_close(x->t_file);
    } else if (x->t_handle) {
        // Puts back the lock state the handle had before toolfile_fromhandle or toolfile_burp
        // locked it.
        sysmem_lockhandle(x->t_handle, (x->t_hstate & SYSMEM_HANDLE_LOCKED) ? 1 : 0);
    } else if (x->t_file && !x->t_noclose) {
        sysfile_close(x->t_file);
    }
    x->t_file = nullptr;
}

} // extern "C"
