/* Buffered byte streams: a small object that reads or writes bytes through a 512-byte buffer,
 * over a file found through a path id or over a relocatable memory block (a handle). */
#ifndef NOX_KERNEL_TOOLFILE_H
#define NOX_KERNEL_TOOLFILE_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

#define TOOLFILE_BUFSIZE 512

struct _sysfile;

typedef struct _toolfile {
    t_object t_ob;
    struct _sysfile *t_file;  /* the open file, null for a handle-based stream */
    short t_eof;              /* no more bytes (or a read error) */
    short t_writing;          /* 1 for a stream made for writing */
    short t_path;             /* folder the file was found in */
    unsigned char *t_cursor;  /* next byte to read or write */
    unsigned char *t_readend; /* end of the valid bytes for reading */
    unsigned char *t_writeend; /* end of the buffer for writing; null when reading a handle */
    unsigned char t_buf[TOOLFILE_BUFSIZE];
    short t_err;              /* -1 after a failed write */
    short t_readfailed;       /* a file read reported an error */
    t_handle t_handle;        /* block read from or appended to, or null */
    short t_hstate;           /* lock state of the handle before the stream locked it */
    short t_noclose;          /* no file to close */
    long t_check;             /* last value given to toolfile_check */
} t_toolfile;

void toolfile_initclass(void);
t_toolfile *toolfile_new(const char *name, short pathid, uint32_t type);
t_toolfile *toolfile_fromhandle(t_handle h, long size);
t_toolfile *toolfile_tohandle(t_handle h);
void toolfile_burp(t_toolfile *x);
void toolfile_freedata(t_toolfile *x);
long toolfile_getc(t_toolfile *x);
long toolfile_fread(t_toolfile *x, void *bytes, long n);
long toolfile_shortfromlittleendian(t_toolfile *x, uint16_t *values, long n);
long toolfile_shortfrombigendian(t_toolfile *x, uint16_t *values, long n);
long toolfile_longfromlittleendian(t_toolfile *x, uint32_t *values, long n);
long toolfile_longfrombigendian(t_toolfile *x, uint32_t *values, long n);
long toolfile_putc(t_toolfile *x, long byte);
long toolfile_fwrite(t_toolfile *x, const void *bytes, long n);
void toolfile_flush(t_toolfile *x);
void toolfile_seek(t_toolfile *x, long position);
long toolfile_tell(t_toolfile *x);
long toolfile_length(t_toolfile *x);
short toolfile_error(t_toolfile *x);
long toolfile_check(t_toolfile *x, long value);
void toolfile_free(t_toolfile *x);

NOX_EXTERN_C_END

#endif
