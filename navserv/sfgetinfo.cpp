// soundfile_info: reads a sound file's header into a t_soundfileinfo record.
#include <string.h>

#include "core/files/fileops.h"
#include "core/kernel/sysstring.h"
#include "navserv/sf_internal.h"
#include "navserv/sndfile.h"

using namespace nox_sf;

// The file-format table does not know sound files yet: when it finds no type, the first twelve
// bytes of the file name the container.
static uint32_t sniff_type(const char *name, short path)
{
    // Opens its own handle and closes it before returning, so soundfile_info later reopens the
    // file at position 0.
    t_sysfile *f = nullptr;
    if (path_opensysfile(name, path, &f, 1) != 0 || !f) return 0;
    unsigned char h[12];
    memset(h, 0, sizeof(h));
    read_some(f, h, sizeof(h));
    sysfile_close(f);
    uint32_t id = be32(h), form = be32(h + 8);
    if (id == SF_FOURCC('R', 'I', 'F', 'F') && form == SF_TYPE_WAVE) return SF_TYPE_WAVE;
    if (id == SF_FOURCC('F', 'O', 'R', 'M') && (form == SF_TYPE_AIFF || form == SF_TYPE_AIFC)) return form;
    if (id == SF_FOURCC('.', 's', 'n', 'd')) return SF_TYPE_NXTS;
    return 0;
}

short soundfile_info(const char *name, short path, uint32_t filetype, t_soundfileinfo *info)
{
    if (!name || !info) return -1;
    if (filetype == 0) {
        uint32_t type = 0;
        short err = getfiletype(name, path, &type);
        uint32_t sniffed = sniff_type(name, path);
        // A recognised header wins over the lookup and clears any lookup error; that error is
        // returned only when sniffing finds nothing.
        if (sniffed) type = sniffed, err = 0;
        if (err) return err;
        filetype = type;
    }
    t_sysfile *f = nullptr;
    short err = path_opensysfile(name, path, &f, 1);
    if (err) return err;
    if (!f) return -1;
    // Stored before parsing, so even an unsupported type leaves the requested filetype in the
    // record.
    info->filetype = filetype;
    long r;
    switch (filetype) {
    case SF_TYPE_WAV:
    case SF_TYPE_WAVE: r = wave_getinfo(f, info); break;
    case SF_TYPE_AIFF:
    case SF_TYPE_AIFC: r = aiff_getinfo(f, info); break;
    case SF_TYPE_NXTS:
    case SF_TYPE_ULAW: r = au_getinfo(f, info); break;
    default: sysfile_close(f); return -1;
    }
    sysfile_close(f);
    if (r != 0) return (short)r;
    // Guards the division below: AU encoding 23 gives sample size 0, and an AU channel field of
    // 0x80000000 reads as a negative int32, so both return -1.
    if (info->samplesize <= 0 || info->channels <= 0) return -1;
    info->framesize = info->samplesize * info->channels;
    // Example: 400 bytes of 16-bit stereo give framesize 4 and framecount 100.
    info->framecount = info->bytecount / info->framesize;
    strncpy_zero(info->filename, name, sizeof(info->filename));
    return 0;
}

long sndfile_info(const char *name, short path, uint32_t filetype, t_soundfileinfo *info)
{
    return soundfile_info(name, path, filetype, info);
}
