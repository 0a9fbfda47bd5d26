// NeXT/Sun AU header reader.
#include <string.h>

#include "navserv/sf_internal.h"
#include "navserv/sndfile.h"

using namespace nox_sf;

long au_parse(t_sysfile *f, int64_t *dataoffset, int64_t *bytecount, int32_t *channels,
              int64_t *samplesize, int32_t *samplerate, uint32_t *format)
{
    // Outputs are zeroed only after the null checks pass, so on a bad magic number the caller sees
    // zeros and SF_FORMAT_NONE rather than stale values.
    if (!f || !dataoffset || !bytecount || !channels || !samplesize || !samplerate || !format) return -1;
    *dataoffset = 0;
    *bytecount = 0;
    *channels = 0;
    *samplesize = 0;
    *samplerate = 0;
    *format = SF_FORMAT_NONE;
    unsigned char h[24];
    memset(h, 0, sizeof(h));
    // A short read leaves the zeroed bytes in place, so an empty or truncated file fails the magic
    // check below.
    read_some(f, h, sizeof(h));
    if (be32(h) != SF_FOURCC('.', 's', 'n', 'd')) return -1;
    *dataoffset = be32(h + 4);
    uint32_t size = be32(h + 8);
    if (size == 0xFFFFFFFFu) {
        // Unknown size: the data runs to the end of the file.
        int64_t eof = file_eof(f);
        // Example: data offset 28 in a 128-byte file gives 100 bytes; a failed length query (-1)
        // or an offset past the end gives 0.
        int64_t left = eof - *dataoffset;
        *bytecount = left > 0 ? left : 0;
    } else {
        *bytecount = size;
    }
    switch (be32(h + 12)) {
    case 1: *format = SF_FORMAT_ULAW; *samplesize = 1; break;
    // Encodings 2 to 5 are linear PCM of 1 to 4 bytes and keep SF_FORMAT_NONE.
    case 2: *samplesize = 1; break;
    case 3: *samplesize = 2; break;
    case 4: *samplesize = 3; break;
    case 5: *samplesize = 4; break;
    case 6: *format = SF_FORMAT_FL32; *samplesize = 4; break;
    case 7: *format = SF_FORMAT_FL64; *samplesize = 8; break;
    default: break; // unknown encoding: sample size 0
    }
    *samplerate = (int32_t)be32(h + 16);
    *channels = (int32_t)be32(h + 20);
    return 0;
}

long au_getinfo(t_sysfile *f, t_soundfileinfo *info)
{
    if (!info) return -1;
    long r = au_parse(f, &info->dataoffset, &info->bytecount, &info->channels, &info->samplesize,
                      &info->samplerate, &info->format);
    info->bigendian = 1;
    return r;
}
