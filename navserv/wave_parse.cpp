// WAVE (RIFF) header reader.
#include <string.h>

#include "core/shell/post.h"
#include "navserv/sf_internal.h"
#include "navserv/sndfile.h"

using namespace nox_sf;

namespace {

struct WaveOut {
    int64_t *dataoffset;
    int64_t *bytecount;
    int32_t *channels;
    int64_t *samplesize;
    int32_t *samplerate;
    uint32_t *format;
    long status; // the parse's own result: -1 only for the failures that end it
};

t_sf_guid read_guid(const unsigned char *p)
{
    t_sf_guid g;
    g.data1 = le32(p);
    g.data2 = le16(p + 4);
    g.data3 = le16(p + 6);
    memcpy(g.data4, p + 8, 8);
    return g;
}

uint32_t format_from_pcm(int64_t samplesize) { return samplesize == 1 ? SF_FORMAT_UNSN : SF_FORMAT_NONE; }
uint32_t format_from_float(int64_t samplesize) { return samplesize == 8 ? SF_FORMAT_FL64 : SF_FORMAT_FL32; }

// Matches a subformat against the four known ones; 0 when none matches.
uint32_t match_subformat(const t_sf_guid *g, int64_t samplesize)
{
    if (sf_guid_equal(g, &s_subtype_pcm)) return format_from_pcm(samplesize);
    if (sf_guid_equal(g, &s_subtype_float)) return format_from_float(samplesize);
    if (sf_guid_equal(g, &s_subtype_alaw)) return SF_FORMAT_ALAW;
    if (sf_guid_equal(g, &s_subtype_mulaw)) return SF_FORMAT_ULAW;
    return 0;
}

// The subformat at one content offset, as stored and then with its fields byte-reversed.
uint32_t subformat_at(const unsigned char *content, size_t offset, int64_t samplesize)
{
    t_sf_guid g = read_guid(content + offset);
    uint32_t fmt = match_subformat(&g, samplesize);
    if (fmt) return fmt;
    sf_guid_swapbyteorder(&g);
    return match_subformat(&g, samplesize);
}

// One chunk at position pos: 0 to go on, -1 to stop. next is set to the following chunk.
long wave_readchunk(t_sysfile *f, int64_t pos, int64_t *next, WaveOut *o)
{
    unsigned char head[8];
    if (read_some(f, head, 8) < 8) return -1;
    uint32_t id = be32(head);
    int64_t size = le32(head + 4);
    int64_t after = pos + 8 + size + (size & 1);
    *next = after;
    if (id == SF_FOURCC('R', 'I', 'F', 'F')) {
        unsigned char form[4];
        if (read_some(f, form, 4) < 4 || be32(form) != SF_FOURCC('W', 'A', 'V', 'E')) {
            o->status = -1;
            return -1;
        }
        *next = pos + 12; // the chunks inside the form follow
        return 0;
    }
    if (id == SF_FOURCC('f', 'm', 't', ' ')) {
        if (size + 8 >= 53) {
            o->status = -1;
            return -1;
        }
        unsigned char buf[52];
        memset(buf, 0, sizeof(buf));
        memcpy(buf, head, 8);
        read_some(f, buf + 8, (size_t)size);
        const unsigned char *c = buf + 8;
        uint32_t tag = le16(c);
        *o->channels = le16(c + 2);
        *o->samplerate = (int32_t)le32(c + 4);
        *o->samplesize = le16(c + 14) / 8;
        switch (tag) {
        case 1: *o->format = format_from_pcm(*o->samplesize); break;
        case 3: *o->format = format_from_float(*o->samplesize); break;
        case 6: *o->format = SF_FORMAT_ALAW; break;
        case 7: *o->format = SF_FORMAT_ULAW; break;
        case 0xFFFE: {
            // The standard extensible chunk (40 bytes) holds the subformat at content offset 24;
            // extensible chunks written by earlier versions (44 bytes, extension size 24) hold it
            // at 28. Both are tried, the standard place first.
            uint32_t fmt = 0;
            if (size >= 40) fmt = subformat_at(c, 24, *o->samplesize);
            if (!fmt) fmt = subformat_at(c, 28, *o->samplesize);
            *o->format = fmt ? fmt : SF_FORMAT_UNKNOWN;
            break;
        }
        default:
            error("wave_parse: unknown WAVE_FORMAT_EXTENSIBLE SubFormat");
            *o->format = SF_FORMAT_UNKNOWN;
            break;
        }
        return 0;
    }
    if (id == SF_FOURCC('d', 'a', 't', 'a')) {
        *o->bytecount = size;
        *o->dataoffset = pos + 8;
        return 0;
    }
    return 0;
}

} // namespace

long wave_parse(t_sysfile *f, int64_t *dataoffset, int64_t *bytecount, int32_t *channels,
                int64_t *samplesize, int32_t *samplerate, uint32_t *format)
{
    if (!f || !dataoffset || !bytecount || !channels || !samplesize || !samplerate || !format) return -1;
    *dataoffset = 0;
    *bytecount = 0;
    *channels = 0;
    *samplesize = 0;
    *samplerate = 0;
    *format = SF_FORMAT_NONE;
    WaveOut o = {dataoffset, bytecount, channels, samplesize, samplerate, format, 0};
    int64_t eof = file_eof(f);
    int64_t pos = file_pos(f);
    if (eof < 0 || pos < 0) return -1;
    while (pos < eof) {
        int64_t next = eof;
        if (wave_readchunk(f, pos, &next, &o) != 0) break;
        if (next <= pos || next >= eof || !file_seek(f, next)) break;
        pos = next;
    }
    return o.status;
}

long wave_getinfo(t_sysfile *f, t_soundfileinfo *info)
{
    if (!info) return -1;
    long r = wave_parse(f, &info->dataoffset, &info->bytecount, &info->channels, &info->samplesize,
                        &info->samplerate, &info->format);
    info->bigendian = 0;
    return r;
}
