// AIFF and AIFF-C header reader, with copies of the instrument and marker chunks.
#include <limits.h>
#include <math.h>
#include <string.h>

#include "core/kernel/sysmem.h"
#include "navserv/sf_internal.h"
#include "navserv/sndfile.h"

using namespace nox_sf;

namespace {

// Carries the caller's output pointers into aiff_readchunk. `inst` and `markers` may be null, and
// those chunks are then skipped. `littleendian` points at aiff_parse's local. `status` becomes -1
// on a wrong FORM type or an unknown compression, and aiff_parse returns it.
struct AiffOut {
    int64_t *dataoffset;
    int64_t *bytecount;
    int32_t *channels;
    int64_t *samplesize;
    int32_t *samplerate;
    uint32_t *format;
    char **inst;
    char **markers;
    int32_t *littleendian;
    long status;
};

// Rewrites the big-endian 16-bit field at `off` in host order; a field that would run past `len`
// is left as it is, so a short copy is never overrun.
void swap16_at(unsigned char *block, int64_t len, int64_t off)
{
    if (off + 2 > len) return;
    uint16_t v = be16(block + off);
    memcpy(block + off, &v, 2);
}

void swap32_at(unsigned char *block, int64_t len, int64_t off)
{
    if (off + 4 > len) return;
    uint32_t v = be32(block + off);
    memcpy(block + off, &v, 4);
}

// Copies the chunk at pos (header included) into a new zeroed block of at least minsize bytes.
// The copy is bounded by the end of the file, so a chunk claiming more than the file holds
// allocates only what is there. len is set to the bytes that belong to the chunk.
unsigned char *copy_chunk(t_sysfile *f, const unsigned char *head, int64_t size, int64_t pos, int64_t eof,
                          int64_t minsize, int64_t *len)
{
    // The whole chunk with its 8-byte header, but no more than the file still holds from `pos`,
    // and never less than the header. Example: size 100 with 50 bytes left gives want = 50, and
    // alloc is the larger of 50 and minsize.
    int64_t want = size + 8;
    if (want > eof - pos) want = eof - pos;
    if (want < 8) want = 8;
    int64_t alloc = want < minsize ? minsize : want;
    auto *block = (unsigned char *)sysmem_newptrclear((t_ptr_size)alloc);
    if (!block) return nullptr;
    memcpy(block, head, 8);
    // read_some may return fewer bytes; `len` counts only what arrived, and the rest of the block
    // stays zeroed.
    size_t got = read_some(f, block + 8, (size_t)(want - 8));
    *len = 8 + (int64_t)got;
    return block;
}

// Marker layout: chunk size at 4, a 16-bit count at 8, then per marker a 16-bit id, a 32-bit
// position and a length-prefixed name. The count is read before its field is swapped.
void convert_markers(unsigned char *m, int64_t len)
{
    swap32_at(m, len, 4);
    if (len < 10) return;
    uint16_t count = be16(m + 8);
    swap16_at(m, len, 8);
    int64_t off = 10;
    for (uint16_t i = 0; i < count && off + 6 <= len; i++) {
        swap16_at(m, len, off);     // identifier
        swap32_at(m, len, off + 2); // position
        // Stops when the name's length byte would lie past the copied bytes.
        if (off + 6 >= len) break;
        unsigned namelen = m[off + 6];
        // 6 bytes of id and position, 1 length byte and the text, padded to even. Example: namelen
        // 4 gives off += 12 (6 + 1 + 4 + 1 pad); namelen 3 gives off += 10 with no pad.
        off += 7 + namelen + ((namelen & 1) == 0 ? 1 : 0);
    }
}

void convert_inst(unsigned char *c, int64_t len)
{
    swap32_at(c, len, 4);
    // Swaps the chunk size and the seven 16-bit fields at offsets 14 to 26; bytes 8 to 13 are
    // single bytes and stay as read.
    for (int64_t off = 14; off <= 26; off += 2) swap16_at(c, len, off);
}

void replace_copy(char **place, unsigned char *block)
{
    // A copy from an earlier chunk of the same kind is freed, so only the last one is kept.
    if (*place) sysmem_freeptr(*place);
    *place = (char *)block;
}

int32_t rate_to_int(double r)
{
    // r == r fails only for NaN, which yields 0; values beyond the int32 range clamp, so 1e12
    // gives INT32_MAX.
    if (!(r == r)) return 0;
    if (r >= (double)INT32_MAX) return INT32_MAX;
    if (r <= (double)INT32_MIN) return INT32_MIN;
    return (int32_t)r;
}

// Bytes per sample for a sample-size field in bits: the samples are stored in whole bytes.
int64_t bytes_for_bits(int bits) { return bits > 0 ? (bits + 7) / 8 : 0; }

// Reads the 8-byte header at the file's current position, which must be `pos`. `next` skips the
// body plus a pad byte for odd sizes: size 5 at pos 0 gives next = 14. Returning -1 ends the chunk
// walk.
long aiff_readchunk(t_sysfile *f, int64_t pos, int64_t eof, int64_t *next, AiffOut *o)
{
    unsigned char head[8];
    if (read_some(f, head, 8) < 8) return -1;
    uint32_t id = be32(head);
    int64_t size = be32(head + 4);
    *next = pos + 8 + size + (size & 1);
    switch (id) {
    case SF_FOURCC('F', 'O', 'R', 'M'): {
        unsigned char form[4];
        uint32_t type = read_some(f, form, 4) == 4 ? be32(form) : 0;
        if (type != SF_TYPE_AIFF && type != SF_TYPE_AIFC) {
            o->status = -1;
            return -1;
        }
        *next = pos + 12;
        return 0;
    }
    case SF_FOURCC('C', 'O', 'M', 'M'): {
        unsigned char c[32];
        memset(c, 0, sizeof(c));
        memcpy(c, head, 8);
        // At most 24 body bytes fit in c beside the header; a shorter chunk reads `size` bytes and
        // leaves the rest zero. Channels are at 8, bits at 14, the 80-bit rate at 16 and the
        // compression type at 26.
        int64_t body = size + 8 < 32 ? size : 24;
        read_some(f, c + 8, (size_t)body);
        *o->channels = (int16_t)be16(c + 8);
        int bits = (int16_t)be16(c + 14);
        *o->samplesize = bytes_for_bits(bits);
        *o->samplerate = rate_to_int(aiff_extended80ToDouble(c + 16));
        *o->format = SF_FORMAT_NONE;
        // Only a COMM body longer than 18 bytes carries a compression type.
        if (size > 18) {
            uint32_t comp = be32(c + 26);
            switch (comp) {
            case SF_FOURCC('u', 'l', 'a', 'w'):
            case SF_FOURCC('U', 'L', 'A', 'W'): *o->format = SF_FORMAT_ULAW; *o->samplesize = 1; break;
            case SF_FOURCC('a', 'l', 'a', 'w'):
            case SF_FOURCC('A', 'L', 'A', 'W'): *o->format = SF_FORMAT_ALAW; *o->samplesize = 1; break;
            case SF_FOURCC('f', 'l', '3', '2'):
            case SF_FOURCC('F', 'L', '3', '2'): *o->format = SF_FORMAT_FL32; *o->samplesize = 4; break;
            case SF_FOURCC('f', 'l', '6', '4'):
            case SF_FOURCC('F', 'L', '6', '4'): *o->format = SF_FORMAT_FL64; *o->samplesize = 8; break;
            case SF_FOURCC('i', 'n', '2', '4'):
            case SF_FOURCC('I', 'N', '2', '4'): *o->samplesize = 3; break;
            case SF_FOURCC('i', 'n', '3', '2'):
            case SF_FOURCC('I', 'N', '3', '2'): *o->samplesize = 4; break;
            case SF_FOURCC('N', 'O', 'N', 'E'): break; // the sample-size field decides, as in AIFF
            case SF_FOURCC('s', 'o', 'w', 't'):
                *o->samplesize = 2;
                *o->littleendian = 1;
                break;
            // Any other compression type fails the whole parse.
            default: o->status = -1; return -1;
            }
        }
        return 0;
    }
    case SF_FOURCC('S', 'S', 'N', 'D'): {
        // The offset field says how many bytes precede the first sample frame (block alignment).
        unsigned char ob[8];
        memset(ob, 0, sizeof(ob));
        read_some(f, ob, 8);
        int64_t offset = be32(ob);
        // Example: size 1008 with offset 0 gives 1000 sample bytes starting at pos + 16; a count
        // below zero becomes 0.
        int64_t count = size - 8 - offset;
        *o->bytecount = count > 0 ? count : 0;
        *o->dataoffset = pos + 16 + offset;
        return 0;
    }
    case SF_FOURCC('M', 'A', 'R', 'K'):
    case SF_FOURCC('I', 'N', 'S', 'T'): {
        bool inst = id == SF_FOURCC('I', 'N', 'S', 'T');
        char **place = inst ? o->inst : o->markers;
        // No place to keep the copy means the caller did not ask for this chunk.
        if (!place) return 0;
        int64_t len = 0;
        unsigned char *block =
            copy_chunk(f, head, size, pos, eof, inst ? SF_INST_MINSIZE : SF_MARK_MINSIZE, &len);
        // A failed allocation skips the chunk without failing the parse.
        if (!block) return 0;
        if (inst) convert_inst(block, len);
        else convert_markers(block, len);
        replace_copy(place, block);
        return 0;
    }
    default: return 0;
    }
}

} // namespace

long aiff_parse(t_sysfile *f, int64_t *dataoffset, int64_t *bytecount, int32_t *channels,
                int64_t *samplesize, int32_t *samplerate, uint32_t *format, char **inst, char **markers,
                int32_t *littleendian)
{
    // Only `inst`, `markers` and `littleendian` may be null.
    if (!f || !dataoffset || !bytecount || !channels || !samplesize || !samplerate || !format) return -1;
    int32_t le = 0;
    *dataoffset = 0;
    *bytecount = 0;
    *channels = 0;
    *samplesize = 0;
    *samplerate = 0;
    *format = SF_FORMAT_NONE;
    AiffOut o = {dataoffset, bytecount, channels, samplesize, samplerate, format, inst, markers, &le, 0};
    int64_t eof = file_eof(f);
    int64_t pos = file_pos(f);
    if (eof < 0 || pos < 0) return -1;
    while (pos < eof) {
        int64_t next = eof;
        // Any chunk reader returning -1, either at a short read or on a rejected format, ends the
        // walk.
        if (aiff_readchunk(f, pos, eof, &next, &o) != 0) break;
        // The walk stops when `next` does not move forward, which guards against a loop; it also
        // stops when `next` reaches the end or the seek fails.
        if (next <= pos || next >= eof || !file_seek(f, next)) break;
        pos = next;
    }
    if (littleendian) *littleendian = le;
    // 0 unless a chunk set -1, even when no COMM or SSND chunk was found.
    return o.status;
}

long aiff_getinfo(t_sysfile *f, t_soundfileinfo *info)
{
    if (!info) return -1;
    // Cleared first, so replace_copy never frees whatever the caller left in `info`.
    info->inst = nullptr;
    info->markers = nullptr;
    int32_t le = 0;
    long r = aiff_parse(f, &info->dataoffset, &info->bytecount, &info->channels, &info->samplesize,
                        &info->samplerate, &info->format, &info->inst, &info->markers, &le);
    // Only the 'sowt' compression sets little-endian; every other case reports big-endian.
    info->bigendian = le ? 0 : 1;
    return r;
}
