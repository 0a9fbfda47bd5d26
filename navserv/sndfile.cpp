// Sound-file header writers and the WAVE subformat identifiers.
#include <string.h>

#include "core/shell/post.h"
#include "navserv/sf_internal.h"
#include "navserv/sndfile.h"

using namespace nox_sf;

// The four identifiers differ only in data1, which holds the WAVE format tag (1 PCM, 3 float, 6
// A-law, 7 mu-law), the same numbers sf_wave_writeheader picks.
const t_sf_guid s_subtype_pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const t_sf_guid s_subtype_float = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const t_sf_guid s_subtype_alaw = {0x00000006, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const t_sf_guid s_subtype_mulaw = {0x00000007, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

long sf_guid_equal(const t_sf_guid *a, const t_sf_guid *b)
{
    if (!a || !b) return 0;
    return a->data1 == b->data1 && a->data2 == b->data2 && a->data3 == b->data3 &&
           memcmp(a->data4, b->data4, sizeof(a->data4)) == 0;
}

// Reverses the bytes of data1, data2 and data3 in place; data4 is a byte array and stays. Example:
// data1 3 becomes 0x03000000 and data3 0x0010 becomes 0x1000; a second call restores the original.
void sf_guid_swapbyteorder(t_sf_guid *g)
{
    if (!g) return;
    g->data1 = ((g->data1 & 0xFF) << 24) | ((g->data1 & 0xFF00) << 8) | ((g->data1 >> 8) & 0xFF00) |
               (g->data1 >> 24);
    g->data2 = (uint16_t)((g->data2 << 8) | (g->data2 >> 8));
    g->data3 = (uint16_t)((g->data3 << 8) | (g->data3 >> 8));
}

void sf_guid_assign(t_sf_guid *dst, const t_sf_guid *src)
{
    if (dst && src) *dst = *src;
}

void sf_guid_fixbyteorder(t_sf_guid *) {}

uint32_t sf_aiff_samp2comptype(uint32_t format)
{
    // Codes not listed pass through unchanged, so SF_FORMAT_NONE is written as "NONE" and a
    // caller's "sowt" stays "sowt".
    switch (format) {
    case SF_FORMAT_ALAW: return SF_FOURCC('a', 'l', 'a', 'w');
    case SF_FORMAT_FL32: return SF_FOURCC('f', 'l', '3', '2');
    case SF_FORMAT_FL64: return SF_FOURCC('f', 'l', '6', '4');
    case SF_FORMAT_ULAW: return SF_FOURCC('u', 'l', 'a', 'w');
    default: return format;
    }
}

uint32_t sf_au_encoding(uint32_t format, long samplesize)
{
    // Float and mu-law formats pick the encoding outright; every other format is chosen by sample
    // size.
    switch (format) {
    case SF_FORMAT_FL32: return 6;
    case SF_FORMAT_FL64: return 7;
    case SF_FORMAT_ULAW: return 1;
    default: break;
    }
    switch (samplesize) {
    case 1: return 2;
    case 3: return 4;
    case 4: return 5;
    // Sample size 2, and any size without its own encoding such as 7, gives encoding 3.
    default: return 3;
    }
}

// Checks the values every header stores in 32-bit (or 16-bit) fields; posts and answers false
// when a header cannot hold them.
static bool header_values_fit(const char *who, long bytecount, long headerextra, long channels,
                              long samplesize, long samplerate)
{
    // headerextra is what the RIFF or FORM size adds to the data, so the sum must stay within 32
    // bits; for a WAVE header with extra 40 the largest byte count is 0xFFFFFFFF - 40.
    if (bytecount < 0 || bytecount > (long)0xFFFFFFFFL - headerextra) {
        error("%s: sample data of %ld bytes does not fit the header", who, bytecount);
        return false;
    }
    // Channels go into a 16-bit field and samplesize * 8 into a 16-bit bits field, so 0x1FFF is
    // the largest size: 0x1FFF * 8 = 0xFFF8.
    if (channels < 0 || channels > 0xFFFF || samplesize < 0 || samplesize > 0x1FFF || samplerate < 0 ||
        samplerate > 0x7FFFFFFFL) {
        error("%s: channels, sample size or sample rate out of range", who);
        return false;
    }
    return true;
}

static void put_guid_le(unsigned char *p, const t_sf_guid *g)
{
    // WAVE stores the identifier little-endian field by field; data4 goes out byte for byte.
    put_le32(p, g->data1);
    put_le16(p + 4, g->data2);
    put_le16(p + 6, g->data3);
    memcpy(p + 8, g->data4, 8);
}

long sf_wave_writeheader(t_sysfile *f, long bytecount, long channels, long samplesize, long samplerate,
                         uint32_t format)
{
    if (!f) return -1;
    uint32_t tag = 1;
    if (format == SF_FORMAT_ALAW) tag = 6;
    else if (format == SF_FORMAT_FL32 || format == SF_FORMAT_FL64) tag = 3;
    else if (format == SF_FORMAT_ULAW) tag = 7;
    // More than two channels need the extensible layout, whose real tag then travels in the
    // subformat's data1.
    bool extensible = channels > 2;
    // The RIFF size counts "WAVE" (4), the format chunk with its header (28 or 48) and the data
    // chunk header (8): 40 or 60 plus the data.
    long extra = extensible ? 60 : 40;
    if (!header_values_fit("sf_wave_writeheader", bytecount, extra, channels, samplesize, samplerate))
        return -1;
    // Computed in 64 bits, then cut to the 32-bit field; 44100 Hz stereo 16-bit gives 176400.
    uint32_t byterate = (uint32_t)((uint64_t)samplerate * (uint64_t)channels * (uint64_t)samplesize);
    unsigned char h[68];
    memset(h, 0, sizeof(h));
    memcpy(h, "RIFF", 4);
    put_le32(h + 4, (uint32_t)(bytecount + extra));
    memcpy(h + 8, "WAVE", 4);
    memcpy(h + 12, "fmt ", 4);
    put_le16(h + 20, extensible ? 0xFFFE : tag);
    put_le16(h + 22, (uint32_t)channels);
    put_le32(h + 24, (uint32_t)samplerate);
    put_le32(h + 28, byterate);
    put_le16(h + 32, (uint32_t)(channels * samplesize));
    put_le16(h + 34, (uint32_t)(samplesize * 8));
    size_t n;
    if (!extensible) {
        // 20-byte format chunk: extension size 0 and two zero bytes.
        put_le32(h + 16, 20);
        memcpy(h + 40, "data", 4);
        put_le32(h + 44, (uint32_t)bytecount);
        n = 48;
    } else {
        // The standard extensible layout: a 40-byte format chunk, extension size 22, valid
        // bits, channel mask, then the subformat at content offset 24.
        put_le32(h + 16, 40);
        put_le16(h + 36, 22);
        put_le16(h + 38, (uint32_t)(samplesize * 8));
        // One bit per channel from the lowest: 6 channels give 0x3F.
        put_le32(h + 40, (uint32_t)((1ull << (channels % 32)) - 1));
        t_sf_guid sub = s_subtype_pcm;
        sub.data1 = tag;
        put_guid_le(h + 44, &sub);
        memcpy(h + 60, "data", 4);
        put_le32(h + 64, (uint32_t)bytecount);
        n = 68;
    }
    if (!write_all(f, h, n)) {
        error("sf_wave_writeheader: could not write the header");
        return -1;
    }
    return 0;
}

long sf_aiff_writeheader(t_sysfile *f, long bytecount, long channels, long samplesize, long samplerate,
                         uint32_t format)
{
    if (!f) return -1;
    bool plain = format == SF_FORMAT_NONE;
    // The FORM size counts the type (4), COMM with its header (26 or 32) and the SSND header with
    // offset and block size (16), plus FVER (12) for AIFF-C: 46 or 64 plus the data.
    long extra = plain ? 46 : 64;
    if (!header_values_fit("sf_aiff_writeheader", bytecount, extra, channels, samplesize, samplerate))
        return -1;
    // header_values_fit lets zero through, but the frame count below divides by channels *
    // samplesize.
    if (channels == 0 || samplesize == 0) {
        error("sf_aiff_writeheader: channels and sample size must not be 0");
        return -1;
    }
    uint32_t frames = (uint32_t)(bytecount / (channels * samplesize));
    unsigned char h[72];
    memset(h, 0, sizeof(h));
    unsigned char *p = h;
    memcpy(p, "FORM", 4);
    put_be32(p + 4, (uint32_t)(bytecount + extra));
    memcpy(p + 8, plain ? "AIFF" : "AIFC", 4);
    p += 12;
    if (!plain) {
        memcpy(p, "FVER", 4);
        put_be32(p + 4, 4);
        put_be32(p + 8, 0xA2805140u);
        p += 12;
    }
    memcpy(p, "COMM", 4);
    put_be32(p + 4, plain ? 18 : 24);
    put_be16(p + 8, (uint32_t)channels);
    put_be32(p + 10, frames);
    // AIFF-C headers always record 16 bits; the compression type carries the sample format.
    put_be16(p + 14, plain ? (uint32_t)(samplesize * 8) : 16);
    double_to_ieee_80(p + 16, (double)samplerate);
    p += 26;
    if (!plain) {
        put_be32(p, sf_aiff_samp2comptype(format));
        p += 6; // compression type, empty name (count 0) and its pad byte
    }
    memcpy(p, "SSND", 4);
    // The SSND size adds the 8 bytes of its offset and block size fields to the data.
    put_be32(p + 4, (uint32_t)(bytecount + 8));
    p += 16; // offset and block size 0
    if (!write_all(f, h, (size_t)(p - h))) {
        error("sf_aiff_writeheader: could not write the header");
        return -1;
    }
    return 0;
}

long sf_au_writeheader(t_sysfile *f, long bytecount, long channels, long samplesize, long samplerate,
                       uint32_t format)
{
    if (!f) return -1;
    // The AU size field holds only the data bytes, so no header size is added; the data offset
    // written is the 24-byte header itself.
    if (!header_values_fit("sf_au_writeheader", bytecount, 0, channels, samplesize, samplerate)) return -1;
    // Not cleared first, as the six 4-byte fields below fill all 24 bytes.
    unsigned char h[24];
    memcpy(h, ".snd", 4);
    put_be32(h + 4, 24);
    put_be32(h + 8, (uint32_t)bytecount);
    put_be32(h + 12, sf_au_encoding(format, samplesize));
    put_be32(h + 16, (uint32_t)samplerate);
    put_be32(h + 20, (uint32_t)channels);
    if (!write_all(f, h, sizeof(h))) {
        error("sf_au_writeheader: could not write the header");
        return -1;
    }
    return 0;
}

long sndfile_writeheader(t_sysfile *f, uint32_t filetype, long bytecount, long channels, long samplesize,
                         long samplerate, uint32_t format)
{
    // The AIFF case writes AIFF-C whenever format is not SF_FORMAT_NONE; AIFC, NxTS and .WAV as
    // file types return -1.
    switch (filetype) {
    case SF_TYPE_AIFF: return sf_aiff_writeheader(f, bytecount, channels, samplesize, samplerate, format);
    case SF_TYPE_ULAW: return sf_au_writeheader(f, bytecount, channels, samplesize, samplerate, format);
    case SF_TYPE_WAVE: return sf_wave_writeheader(f, bytecount, channels, samplesize, samplerate, format);
    default: return -1;
    }
}
