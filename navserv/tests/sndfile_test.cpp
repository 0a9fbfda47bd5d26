// Sound-file headers: readers of WAVE, AIFF/AIFF-C and AU headers, the header writers and the
// 80-bit float conversions.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/kernel/sysmem.h"
#include "navserv/sndfile.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace {

// ---- byte builders --------------------------------------------------------------------------------
std::string le16(uint32_t v) { return std::string{char(v), char(v >> 8)}; }
// Builds the little-endian bytes of v as a string, so expected headers can be put together with +;
// char(v) keeps only the low byte.
std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string be16(uint32_t v) { return std::string{char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string zeros(size_t n) { return std::string(n, '\0'); }

// An odd-sized body gets a zero pad byte that the size field does not count, so the next chunk
// starts at an even offset.
std::string riff_chunk(const std::string &id, const std::string &body)
{
    std::string c = id + le32((uint32_t)body.size()) + body;
    if (body.size() & 1) c += '\0';
    return c;
}
// The RIFF size counts the 4 bytes of "WAVE" plus every chunk, pads included.
std::string riff(const std::string &chunks) { return "RIFF" + le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks; }
// Builds the 16-byte format body, with byte rate and block align taken from bits / 8. Example: 2
// channels, 44100 Hz, 16 bits give byte rate 176400 and block align 4.
std::string fmt_body(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits)
{
    uint32_t bytes = bits / 8;
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bytes) + le16(channels * bytes) +
           le16(bits);
}
// Builds a subformat as it sits in a WAVE file: data1 little-endian, data2 0, data3 0x10 and the
// tail of the s_subtype constants, so guid_le(3) matches the bytes written for s_subtype_float.
std::string guid_le(uint32_t first)
{
    return le32(first) + le16(0) + le16(0x10) + std::string("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8);
}

std::string aiff_chunk(const std::string &id, const std::string &body)
{
    std::string c = id + be32((uint32_t)body.size()) + body;
    if (body.size() & 1) c += '\0';
    return c;
}
// The FORM size counts the 4-byte form type plus the chunks.
std::string form(const std::string &type, const std::string &chunks)
{
    return "FORM" + be32(uint32_t(chunks.size() + 4)) + type + chunks;
}
// Encodes with the converter under test, so the AIFF rate tests also depend on double_to_ieee_80.
std::string ext80(double v)
{
    unsigned char b[10];
    double_to_ieee_80(b, v);
    return std::string((const char *)b, 10);
}
// The frame field is always 100; the tests expect framecount from bytecount / framesize instead.
// With a compression type the body grows by 4 bytes plus an empty name (count 0) and its pad byte:
// 18 + 6 = 24.
std::string comm(uint32_t channels, uint32_t bits, double rate, const std::string &comp = "")
{
    std::string body = be16(channels) + be32(100) + be16(bits) + ext80(rate);
    if (!comp.empty()) body += comp + std::string("\0\0", 2);
    return aiff_chunk("COMM", body);
}
// The offset field is followed by that many zero bytes before the samples; the block size is 0.
std::string ssnd(const std::string &data, uint32_t offset = 0)
{
    return aiff_chunk("SSND", be32(offset) + be32(0) + zeros(offset) + data);
}

// The 24-byte header only; callers append padding up to the offset and then the data.
std::string au(uint32_t offset, uint32_t size, uint32_t enc, uint32_t rate, uint32_t ch)
{
    return ".snd" + be32(offset) + be32(size) + be32(enc) + be32(rate) + be32(ch);
}

// Turns a four-character code back into text for failure messages.
std::string fourcc(uint32_t c)
{
    return std::string{char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
}

// Each test gets a fresh temporary folder, addressed through a path id, and deletes it afterwards.
class SndfileTest : public ::testing::Test
{
  protected:
    std::string root;
    short path = 0;

    void SetUp() override
    {
        nox_test_boot();
        char tmpl[] = "/tmp/noxsnd-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // root holds the resolved absolute name, which is handed to path_frompathname.
        char *real = realpath(tmpl, nullptr);
        root = real;
        free(real);
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(root.c_str(), &path, name), 0);
        // Cleared so that tests searching the console see only what they posted themselves.
        nox_test_console_clear();
    }
    void TearDown() override { sysfolders_deletetree(root.c_str()); }

    void put(const std::string &name, const std::string &bytes)
    {
        // Binary mode, so the header bytes reach the file unchanged.
        std::ofstream f(root + "/" + name, std::ios::binary);
        f << bytes;
    }
    std::string get(const std::string &name)
    {
        std::ifstream f(root + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Writes the bytes and reads them back as the given type.
    short info(const std::string &bytes, uint32_t type, t_soundfileinfo *out)
    {
        // Every call writes the same file name, so each case replaces the previous file.
        put("s.snd", bytes);
        // Zeroing first means fields the reader leaves alone read 0, and inst and markers start
        // null, which release relies on.
        memset(out, 0, sizeof(*out));
        return soundfile_info("s.snd", path, type, out);
    }
    void release(t_soundfileinfo *i)
    {
        // The reader hands out these copies as kernel blocks; the caller frees them with
        // sysmem_freeptr.
        if (i->inst) sysmem_freeptr(i->inst);
        if (i->markers) sysmem_freeptr(i->markers);
        i->inst = i->markers = nullptr;
    }
    // Writes a header (and bytecount zero bytes of data) through a file handle.
    long writeheader(const std::string &name, uint32_t type, long bytecount, long ch, long size, long rate,
                     uint32_t format)
    {
        t_sysfile *f = nullptr;
        EXPECT_EQ(path_createsysfile(name.c_str(), path, 0, &f), 0);
        // -99 keeps a failed create apart from the writer's own -1.
        if (!f) return -99;
        long r = sndfile_writeheader(f, type, bytecount, ch, size, rate, format);
        // Data follows only after a successful header, so a refused header leaves an empty file.
        if (r == 0) {
            std::string data = zeros((size_t)bytecount);
            t_ptr_size n = data.size();
            sysfile_write(f, &n, data.data());
        }
        sysfile_close(f);
        return r;
    }
};

} // namespace

// ---- 80-bit floats ------------------------------------------------------------------------------

TEST(SndfileIeee80, EncodesKnownRatesAndReadsThemBack)
{
    unsigned char b[10];
    double_to_ieee_80(b, 44100);
    // 44100 is 0xAC44 and lies in [2^15, 2^16): exponent 16383 + 15 = 16398 = 0x400E, and 0xAC44
    // fills the top 16 bits of the mantissa with its leading bit explicit.
    const unsigned char want[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(b, want, 10), 0);

    // Zero, a negative rate, 2^32 and fractions must all come back exactly through both readers.
    for (double v : {1.0, 8.0, 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 11025.5, 65536.0,
                     0.0, -44100.0, 4294967296.0, 1e-3}) {
        double_to_ieee_80(b, v);
        EXPECT_EQ(aiff_extended80ToDouble(b), v) << v;
        EXPECT_EQ(ieee_80_to_double(b), v) << v;
    }
}

TEST(SndfileIeee80, MaximumExponentReadsAsOneAndZeroIsZero)
{
    // Exponent 0x7FFF with this mantissa is infinity in the format, yet aiff_extended80ToDouble
    // answers 1.0 and still applies the sign bit.
    unsigned char inf[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(aiff_extended80ToDouble(inf), 1.0);
    inf[0] = 0xFF;
    EXPECT_EQ(aiff_extended80ToDouble(inf), -1.0);
    unsigned char zero[10] = {0};
    EXPECT_EQ(aiff_extended80ToDouble(zero), 0.0);
    EXPECT_EQ(ieee_80_to_double(zero), 0.0);
}

TEST(SndfileIeee80, DoubleToUlongCoversTheTopBit)
{
    EXPECT_EQ(myDoubleToUlong(0), 0u);
    // 12.9 is truncated; 2^31 takes the branch that subtracts 2^31 and sets the top bit by hand.
    EXPECT_EQ(myDoubleToUlong(12.9), 12u);
    EXPECT_EQ(myDoubleToUlong(2147483648.0), 0x80000000u);
    EXPECT_EQ(myDoubleToUlong(4294967295.0), 0xFFFFFFFFu);
}

// ---- subformat identifiers --------------------------------------------------------------------------

TEST(SndfileGuid, SwapAssignAndCompare)
{
    t_sf_guid g;
    sf_guid_assign(&g, &s_subtype_float);
    EXPECT_TRUE(sf_guid_equal(&g, &s_subtype_float));
    EXPECT_FALSE(sf_guid_equal(&g, &s_subtype_pcm));
    // Only data1, data2 and data3 are reversed: 3 becomes 0x03000000 and 0x0010 becomes 0x1000.
    sf_guid_swapbyteorder(&g);
    EXPECT_EQ(g.data1, 0x03000000u);
    EXPECT_EQ(g.data3, 0x1000);
    sf_guid_fixbyteorder(&g);
    // Between the swaps fixbyteorder is called; a second swap must then restore the constant.
    sf_guid_swapbyteorder(&g);
    EXPECT_TRUE(sf_guid_equal(&g, &s_subtype_float));
}

// ---- WAVE -------------------------------------------------------------------------------------------

TEST_F(SndfileTest, WaveFormatTags)
{
    struct Case {
        uint32_t tag, bits, format;
        int64_t size;
    } cases[] = {
        {1, 8, SF_FORMAT_UNSN, 1},  {1, 16, SF_FORMAT_NONE, 2}, {1, 24, SF_FORMAT_NONE, 3},
        {3, 32, SF_FORMAT_FL32, 4}, {3, 64, SF_FORMAT_FL64, 8}, {6, 8, SF_FORMAT_ALAW, 1},
        {7, 8, SF_FORMAT_ULAW, 1},
    };
    for (const Case &c : cases) {
        t_soundfileinfo i;
        // 2 channels × 10 frames of c.size bytes.
        std::string data = zeros(c.size * 2 * 10);
        ASSERT_EQ(info(riff(riff_chunk("fmt ", fmt_body(c.tag, 2, 44100, c.bits)) + riff_chunk("data", data)),
                       SF_TYPE_WAVE, &i),
                  0)
            << c.tag << "/" << c.bits;
        EXPECT_EQ(i.format, c.format) << c.tag << "/" << c.bits;
        EXPECT_EQ(i.samplesize, c.size);
        EXPECT_EQ(i.channels, 2);
        EXPECT_EQ(i.samplerate, 44100);
        EXPECT_EQ(i.bytecount, (int64_t)data.size());
        EXPECT_EQ(i.framecount, 10);
        EXPECT_EQ(i.framesize, c.size * 2);
        // 12 for the RIFF header, 8 + 16 for the format chunk and 8 for the data chunk header: 44.
        EXPECT_EQ(i.dataoffset, 12 + 8 + 16 + 8);
        // WAVE samples are little-endian.
        EXPECT_EQ(i.bigendian, 0);
        EXPECT_STREQ(i.filename, "s.snd");
        EXPECT_EQ(i.filetype, SF_TYPE_WAVE);
    }
}

TEST_F(SndfileTest, WaveChunkOrderOddSizesAndTrailingChunks)
{
    // data first, with an odd size and its pad byte, then an unknown chunk, then fmt.
    std::string bytes = riff(riff_chunk("data", zeros(7)) + riff_chunk("LIST", "abc") +
                             riff_chunk("fmt ", fmt_body(1, 1, 8000, 8)));
    t_soundfileinfo i;
    ASSERT_EQ(info(bytes, SF_TYPE_WAV, &i), 0);
    EXPECT_EQ(i.bytecount, 7);
    EXPECT_EQ(i.dataoffset, 20);
    EXPECT_EQ(i.format, SF_FORMAT_UNSN);
    EXPECT_EQ(i.samplerate, 8000);
    EXPECT_EQ(i.framecount, 7);
}

TEST_F(SndfileTest, WaveExtensibleSubformats)
{
    struct Case {
        const char *what;
        // Two layouts: the standard one puts the subformat after cbSize, valid bits and mask (16 +
        // 2 + 2 + 4 = 24); the other puts it at 28.
        size_t guidoffset; // content offset of the subformat
        uint32_t first;    // its first field
        bool swapped;      // stored with byte-reversed fields
        uint32_t format;
    } cases[] = {
        {"standard pcm", 24, 1, false, SF_FORMAT_NONE},
        {"standard float", 24, 3, false, SF_FORMAT_FL32},
        {"standard alaw", 24, 6, false, SF_FORMAT_ALAW},
        {"standard mulaw", 24, 7, false, SF_FORMAT_ULAW},
        {"earlier own layout", 28, 3, false, SF_FORMAT_FL32},
        {"byte-reversed", 24, 1, true, SF_FORMAT_NONE},
        {"unknown", 24, 0x55, false, SF_FORMAT_UNKNOWN},
    };
    for (const Case &c : cases) {
        std::string guid = guid_le(c.first);
        // Reverses the bytes of data1, data2 and data3, as sf_guid_swapbyteorder does.
        if (c.swapped) {
            std::swap(guid[0], guid[3]);
            std::swap(guid[1], guid[2]);
            std::swap(guid[4], guid[5]);
            std::swap(guid[6], guid[7]);
        }
        std::string body = fmt_body(0xFFFE, 4, 48000, 32);
        // Standard extension: size 22, valid bits 32, mask 0xF, subformat. Otherwise two extra
        // 16-bit fields push the subformat to 16 + 12 = 28.
        if (c.guidoffset == 24) body += le16(22) + le16(32) + le32(0xF) + guid;
        else body += le16(24) + le16(0) + le16(32) + le16(0) + le32(0xF) + guid;
        t_soundfileinfo i;
        ASSERT_EQ(info(riff(riff_chunk("fmt ", body) + riff_chunk("data", zeros(32))), SF_TYPE_WAVE, &i), 0)
            << c.what;
        EXPECT_EQ(i.format, c.format) << c.what;
        EXPECT_EQ(i.channels, 4);
        EXPECT_EQ(i.samplesize, 4);
    }
    // No case here, the unknown subformat included, may post a message naming wave_parse.
    EXPECT_FALSE(nox_test_console_contains("wave_parse"));
}

TEST_F(SndfileTest, WaveUnknownTagPostsAndSucceeds)
{
    t_soundfileinfo i;
    // A plain tag of 0x55 still succeeds, with format SF_FORMAT_UNKNOWN and the message quoted
    // below.
    ASSERT_EQ(info(riff(riff_chunk("fmt ", fmt_body(0x55, 2, 44100, 16)) + riff_chunk("data", zeros(8))),
                   SF_TYPE_WAVE, &i),
              0);
    EXPECT_EQ(i.format, SF_FORMAT_UNKNOWN);
    EXPECT_TRUE(nox_test_console_contains("error: wave_parse: unknown WAVE_FORMAT_EXTENSIBLE SubFormat"));
}

TEST_F(SndfileTest, WaveFailures)
{
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"RIFF form other than WAVE", "RIFF" + le32(4) + "AVI " + riff_chunk("fmt ", fmt_body(1, 2, 1, 16))},
        {"format chunk of 45 bytes or more", riff(riff_chunk("fmt ", fmt_body(1, 2, 1, 16) + zeros(29)))},
        {"no format chunk", riff(riff_chunk("data", zeros(8)))},
        {"zero channels", riff(riff_chunk("fmt ", fmt_body(1, 0, 1, 16)) + riff_chunk("data", zeros(8)))},
        {"truncated chunk header", riff("fm")},
        {"empty file", ""},
    };
    for (const Case &c : cases) {
        t_soundfileinfo i;
        EXPECT_EQ(info(c.bytes, SF_TYPE_WAVE, &i), -1) << c.what;
    }
}

TEST_F(SndfileTest, WaveChunkSizeBeyondTheFileEndsTheLoop)
{
    // The data chunk claims 0xFFFFFFF0 bytes while only 2 follow; the stated size is still
    // reported.
    std::string bytes = riff(riff_chunk("fmt ", fmt_body(1, 2, 44100, 16))) + "data" + le32(0xFFFFFFF0u) + "xy";
    t_soundfileinfo i;
    ASSERT_EQ(info(bytes, SF_TYPE_WAVE, &i), 0);
    EXPECT_EQ(i.bytecount, 0xFFFFFFF0ll); // sizes are unsigned: never negative
    // 0xFFFFFFF0 / 4 frames, positive since the size is kept in 64 bits.
    EXPECT_GT(i.framecount, 0);
}

// ---- AIFF and AIFF-C --------------------------------------------------------------------------------

TEST_F(SndfileTest, AiffPlainAndCompressionTypes)
{
    struct Case {
        const char *type;
        std::string comp; // empty: plain AIFF
        uint32_t bits;
        uint32_t format;
        int64_t size;
        int bigendian;
    } cases[] = {
        {"AIFF", "", 8, SF_FORMAT_NONE, 1, 1},     {"AIFF", "", 16, SF_FORMAT_NONE, 2, 1},
        {"AIFF", "", 24, SF_FORMAT_NONE, 3, 1},    {"AIFF", "", 12, SF_FORMAT_NONE, 2, 1},
        {"AIFC", "NONE", 16, SF_FORMAT_NONE, 2, 1}, {"AIFC", "NONE", 24, SF_FORMAT_NONE, 3, 1},
        {"AIFC", "NONE", 32, SF_FORMAT_NONE, 4, 1}, {"AIFC", "sowt", 16, SF_FORMAT_NONE, 2, 0},
        {"AIFC", "ulaw", 16, SF_FORMAT_ULAW, 1, 1}, {"AIFC", "ULAW", 16, SF_FORMAT_ULAW, 1, 1},
        {"AIFC", "alaw", 16, SF_FORMAT_ALAW, 1, 1}, {"AIFC", "fl32", 16, SF_FORMAT_FL32, 4, 1},
        {"AIFC", "FL64", 16, SF_FORMAT_FL64, 8, 1}, {"AIFC", "in24", 16, SF_FORMAT_NONE, 3, 1},
        {"AIFC", "IN32", 16, SF_FORMAT_NONE, 4, 1},
    };
    for (const Case &c : cases) {
        // 2 channels × 5 frames.
        std::string data = zeros(c.size * 2 * 5);
        t_soundfileinfo i;
        ASSERT_EQ(info(form(c.type, comm(2, c.bits, 44100, c.comp) + ssnd(data)), SF_TYPE_AIFF, &i), 0)
            << c.comp << c.bits;
        EXPECT_EQ(i.format, c.format) << c.comp << c.bits;
        EXPECT_EQ(i.samplesize, c.size) << c.comp << c.bits;
        EXPECT_EQ(i.bigendian, c.bigendian) << c.comp;
        EXPECT_EQ(i.samplerate, 44100);
        EXPECT_EQ(i.channels, 2);
        EXPECT_EQ(i.bytecount, (int64_t)data.size());
        EXPECT_EQ(i.framecount, 5);
        EXPECT_EQ(i.inst, nullptr);
        EXPECT_EQ(i.markers, nullptr);
        // COMM takes 8 + 18 bytes, or 8 + 24 with a compression type; then 16 for the SSND header
        // (id, size, offset, block size).
        int64_t comm_len = c.comp.empty() ? 26 : 32;
        EXPECT_EQ(i.dataoffset, 12 + comm_len + 16);
    }
}

TEST_F(SndfileTest, AiffSoundDataOffsetFieldIsHonoured)
{
    t_soundfileinfo i;
    // An offset of 12 places 12 zero bytes before the samples: 12 + 26 + 16 + 12 = 66. The 20 data
    // bytes exclude them: 20 / 2 = 10 frames.
    ASSERT_EQ(info(form("AIFF", comm(1, 16, 22050) + ssnd(zeros(20), 12)), SF_TYPE_AIFF, &i), 0);
    EXPECT_EQ(i.dataoffset, 12 + 26 + 16 + 12);
    EXPECT_EQ(i.bytecount, 20);
    EXPECT_EQ(i.framecount, 10);
}

TEST_F(SndfileTest, AiffRateWithMaximumExponentIsOne)
{
    // A hand-built COMM with the maximum exponent: the rate reads as 1.0, so samplerate is 1.
    std::string body = be16(1) + be32(0) + be16(16) + std::string("\x7F\xFF\x80\0\0\0\0\0\0\0", 10);
    t_soundfileinfo i;
    ASSERT_EQ(info(form("AIFF", aiff_chunk("COMM", body) + ssnd(zeros(4))), SF_TYPE_AIFF, &i), 0);
    EXPECT_EQ(i.samplerate, 1);
}

TEST_F(SndfileTest, AiffInstrumentAndMarkerCopiesAreInHostOrder)
{
    // base note 60, detune -5, notes 0..127, velocities 1..127, gain -6, loops (1, 2, 3) and (0, 4, 5)
    std::string inst = std::string("\x3C\xFB\x00\x7F\x01\x7F", 6) + be16(0xFFFA) + be16(1) + be16(2) + be16(3) +
                       be16(0) + be16(4) + be16(5);
    // MARK body: count 2; marker 7 at 1000 named "ab" (count byte plus 2 chars, padded to 4);
    // marker 9 at 70000 named "c" (2 bytes, no pad).
    std::string mark = be16(2) + be16(7) + be32(1000) + std::string("\x02" "ab" "\0", 4) + be16(9) +
                       be32(70000) + std::string("\x01" "c", 2);
    // two INST chunks: the last one stays
    std::string first = inst;
    // The earlier INST gets gain 9 instead of -6, so the check below shows which chunk was kept.
    first[6] = 0;
    first[7] = 9;
    t_soundfileinfo i;
    ASSERT_EQ(info(form("AIFF", aiff_chunk("INST", first) + comm(1, 16, 44100) + aiff_chunk("MARK", mark) +
                                    aiff_chunk("INST", inst) + ssnd(zeros(4))),
                   SF_TYPE_AIFF, &i),
              0);
    ASSERT_NE(i.inst, nullptr);
    // 28 is the 8-byte chunk header plus the 20-byte body.
    ASSERT_GE(sysmem_ptrsize(i.inst), (t_ptr_size)SF_INST_MINSIZE);
    EXPECT_EQ(memcmp(i.inst, "INST", 4), 0);
    uint32_t size32;
    int16_t v16;
    // The copy keeps the "INST" id, and its size is in host order: 20.
    memcpy(&size32, i.inst + 4, 4);
    EXPECT_EQ(size32, 20u);
    EXPECT_EQ((unsigned char)i.inst[8], 60);
    EXPECT_EQ((signed char)i.inst[9], -5);
    const int16_t want[] = {-6, 1, 2, 3, 0, 4, 5};
    for (int k = 0; k < 7; k++) {
        // The 16-bit fields start at 14: the 8-byte header and the 6 one-byte fields.
        memcpy(&v16, i.inst + 14 + 2 * k, 2);
        EXPECT_EQ(v16, want[k]) << k;
    }
    ASSERT_NE(i.markers, nullptr);
    ASSERT_GE(sysmem_ptrsize(i.markers), (t_ptr_size)SF_MARK_MINSIZE);
    uint16_t u16;
    uint32_t u32;
    memcpy(&u32, i.markers + 4, 4);
    // The size in host order equals the body length: 2 + 8 + 4 + 6 + 2 = 22 bytes.
    EXPECT_EQ(u32, (uint32_t)mark.size());
    memcpy(&u16, i.markers + 8, 2);
    EXPECT_EQ(u16, 2);
    memcpy(&u16, i.markers + 10, 2);
    EXPECT_EQ(u16, 7);
    memcpy(&u32, i.markers + 12, 4);
    EXPECT_EQ(u32, 1000u);
    memcpy(&u16, i.markers + 20, 2); // second marker: 7 + 2 bytes later, name count even -> +1
    EXPECT_EQ(u16, 9);
    memcpy(&u32, i.markers + 22, 4);
    EXPECT_EQ(u32, 70000u);
    release(&i);
}

TEST_F(SndfileTest, AiffMarkerCountBeyondTheChunkStopsTheWalk)
{
    // The count says 500, but the body holds only one marker; the walk stops without failing, and
    // the count is copied as stored.
    std::string mark = be16(500) + be16(1) + be32(5) + std::string("\0\0", 2);
    t_soundfileinfo i;
    ASSERT_EQ(info(form("AIFF", comm(1, 16, 44100) + aiff_chunk("MARK", mark) + ssnd(zeros(2))), SF_TYPE_AIFF,
                   &i),
              0);
    ASSERT_NE(i.markers, nullptr);
    uint16_t u16;
    memcpy(&u16, i.markers + 8, 2);
    EXPECT_EQ(u16, 500);
    release(&i);
}

TEST_F(SndfileTest, AiffFailures)
{
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"other FORM type", form("8SVX", comm(1, 16, 44100) + ssnd(zeros(2)))},
        {"unknown compression", form("AIFC", comm(1, 16, 44100, "zzzz") + ssnd(zeros(2)))},
        {"no COMM", form("AIFF", ssnd(zeros(2)))},
        {"zero sample size", form("AIFF", comm(1, 0, 44100) + ssnd(zeros(2)))},
    };
    for (const Case &c : cases) {
        t_soundfileinfo i;
        EXPECT_EQ(info(c.bytes, SF_TYPE_AIFC, &i), -1) << c.what;
        // info zeroed the record, so release frees only what the reader set.
        release(&i);
    }
}

// ---- AU ---------------------------------------------------------------------------------------------

TEST_F(SndfileTest, AuEncodings)
{
    struct Case {
        uint32_t enc, format;
        int64_t size;
    } cases[] = {{1, SF_FORMAT_ULAW, 1}, {2, SF_FORMAT_NONE, 1}, {3, SF_FORMAT_NONE, 2}, {4, SF_FORMAT_NONE, 3},
                 {5, SF_FORMAT_NONE, 4}, {6, SF_FORMAT_FL32, 4}, {7, SF_FORMAT_FL64, 8}};
    for (const Case &c : cases) {
        t_soundfileinfo i;
        // Offset 32 after a 24-byte header leaves 8 padding bytes before the 48 data bytes.
        ASSERT_EQ(info(au(32, 48, c.enc, 8000, 2) + zeros(8 + 48), SF_TYPE_NXTS, &i), 0) << c.enc;
        EXPECT_EQ(i.format, c.format) << c.enc;
        EXPECT_EQ(i.samplesize, c.size) << c.enc;
        EXPECT_EQ(i.dataoffset, 32);
        EXPECT_EQ(i.bytecount, 48);
        EXPECT_EQ(i.channels, 2);
        EXPECT_EQ(i.samplerate, 8000);
        EXPECT_EQ(i.bigendian, 1);
    }
}

TEST_F(SndfileTest, AuUnknownSizeRunsToTheEndOfTheFile)
{
    t_soundfileinfo i;
    // Offset 28 leaves 4 padding bytes; with the size unknown the remaining 100 bytes count, and
    // 100 / 2 gives 50 frames.
    ASSERT_EQ(info(au(28, 0xFFFFFFFFu, 3, 44100, 1) + zeros(4 + 100), SF_TYPE_ULAW, &i), 0);
    EXPECT_EQ(i.bytecount, 100);
    EXPECT_EQ(i.framecount, 50);
}

TEST_F(SndfileTest, AuFailures)
{
    t_soundfileinfo i;
    // Encoding 23 leaves sample size 0; the magic must be ".snd"; channel counts of 0 and
    // 0x80000000 (negative as int32) are both refused.
    EXPECT_EQ(info(au(24, 8, 23, 8000, 1) + zeros(8), SF_TYPE_NXTS, &i), -1);  // unknown encoding
    EXPECT_EQ(info("RIFF" + zeros(40), SF_TYPE_NXTS, &i), -1);                 // no magic
    EXPECT_EQ(info(au(24, 8, 3, 8000, 0) + zeros(8), SF_TYPE_NXTS, &i), -1);   // no channels
    EXPECT_EQ(info(au(24, 8, 3, 8000, 0x80000000u), SF_TYPE_NXTS, &i), -1);  // negative channels
}

// ---- soundfile_info itself --------------------------------------------------------------------------

TEST_F(SndfileTest, TypeLookupUnknownTypesAndMissingFiles)
{
    t_soundfileinfo i;
    // Type 0 makes soundfile_info tell the container from the file's first 12 bytes.
    ASSERT_EQ(info(au(24, 4, 3, 8000, 1) + zeros(4), 0, &i), 0);
    EXPECT_EQ(i.filetype, SF_TYPE_NXTS);
    ASSERT_EQ(info(form("AIFC", comm(1, 16, 8000, "NONE") + ssnd(zeros(2))), 0, &i), 0);
    EXPECT_EQ(i.filetype, SF_TYPE_AIFC);
    ASSERT_EQ(info(riff(riff_chunk("fmt ", fmt_body(1, 1, 8000, 16)) + riff_chunk("data", zeros(2))), 0, &i), 0);
    EXPECT_EQ(i.filetype, SF_TYPE_WAVE);

    memset(&i, 0, sizeof(i));
    // An unknown type fails after filetype is stored and before any other field is touched.
    EXPECT_EQ(soundfile_info("s.snd", path, SF_FOURCC('T', 'E', 'X', 'T'), &i), -1);
    EXPECT_EQ(i.filetype, SF_FOURCC('T', 'E', 'X', 'T'));
    EXPECT_EQ(i.channels, 0);
    EXPECT_NE(soundfile_info("missing.wav", path, SF_TYPE_WAVE, &i), 0);
    EXPECT_NE(sndfile_info("missing.wav", path, 0, &i), 0);

    // a long name is cut to the record's 127 characters
    std::string longname(200, 'n');
    // The file's name is 150 characters long.
    put(longname.substr(0, 150), au(24, 4, 3, 8000, 1) + zeros(4));
    ASSERT_EQ(sndfile_info(longname.substr(0, 150).c_str(), path, SF_TYPE_NXTS, &i), 0);
    EXPECT_EQ(strlen(i.filename), 127u);
}

// ---- writers ----------------------------------------------------------------------------------------

TEST_F(SndfileTest, WaveHeaderForOneOrTwoChannels)
{
    ASSERT_EQ(writeheader("w.wav", SF_TYPE_WAVE, 400, 2, 2, 44100, SF_FORMAT_NONE), 0);
    // The RIFF size is 400 + 40; the 20-byte format chunk ends in two zero 16-bit fields; byte
    // rate 44100 × 4.
    std::string want = "RIFF" + le32(440) + "WAVE" + "fmt " + le32(20) + le16(1) + le16(2) + le32(44100) +
                       le32(44100 * 4) + le16(4) + le16(16) + le16(0) + le16(0) + "data" + le32(400);
    EXPECT_EQ(get("w.wav").substr(0, 48), want);
    t_soundfileinfo i;
    ASSERT_EQ(soundfile_info("w.wav", path, 0, &i), 0);
    EXPECT_EQ(i.format, SF_FORMAT_NONE);
    // 48 header bytes; 400 / 4 = 100 frames.
    EXPECT_EQ(i.dataoffset, 48);
    EXPECT_EQ(i.framecount, 100);
}

TEST_F(SndfileTest, WaveSixChannelFloatRoundTrips)
{
    // Six channels make the writer choose the extensible layout: 68 header bytes and 6 × 4 × 10 =
    // 240 data bytes.
    ASSERT_EQ(writeheader("w6.wav", SF_TYPE_WAVE, 6 * 4 * 10, 6, 4, 48000, SF_FORMAT_FL32), 0);
    std::string b = get("w6.wav");
    ASSERT_EQ(b.size(), 68u + 240u);
    EXPECT_EQ(b.substr(12, 8), "fmt " + le32(40));
    EXPECT_EQ(b.substr(20, 2), le16(0xFFFE));
    EXPECT_EQ(b.substr(36, 2), le16(22));  // extension size
    EXPECT_EQ(b.substr(38, 2), le16(32));  // valid bits
    // One bit per channel: (1 << 6) - 1.
    EXPECT_EQ(b.substr(40, 4), le32(0x3F)); // channel mask
    EXPECT_EQ(b.substr(44, 16), guid_le(3));
    EXPECT_EQ(b.substr(60, 8), "data" + le32(240));
    // The RIFF size is the data plus 60 header bytes after the size field.
    EXPECT_EQ(b.substr(4, 4), le32(240 + 60));
    t_soundfileinfo i;
    ASSERT_EQ(soundfile_info("w6.wav", path, SF_TYPE_WAVE, &i), 0);
    EXPECT_EQ(i.format, SF_FORMAT_FL32);
    EXPECT_EQ(i.samplesize, 4);
    EXPECT_EQ(i.channels, 6);
    EXPECT_EQ(i.samplerate, 48000);
    EXPECT_EQ(i.dataoffset, 68);
    EXPECT_EQ(i.framecount, 10);
}

TEST_F(SndfileTest, HeadersRoundTripThroughTheReaders)
{
    struct Case {
        uint32_t type;
        long channels, size, rate;
        uint32_t format;
        uint32_t readformat;
        int64_t readsize, offset;
    } cases[] = {
        {SF_TYPE_WAVE, 1, 1, 8000, SF_FORMAT_NONE, SF_FORMAT_UNSN, 1, 48},
        {SF_TYPE_WAVE, 2, 8, 96000, SF_FORMAT_FL64, SF_FORMAT_FL64, 8, 48},
        {SF_TYPE_WAVE, 3, 3, 44100, SF_FORMAT_NONE, SF_FORMAT_NONE, 3, 68},
        {SF_TYPE_WAVE, 4, 1, 8000, SF_FORMAT_ULAW, SF_FORMAT_ULAW, 1, 68},
        {SF_TYPE_AIFF, 2, 2, 44100, SF_FORMAT_NONE, SF_FORMAT_NONE, 2, 54},
        {SF_TYPE_AIFF, 1, 3, 48000, SF_FORMAT_NONE, SF_FORMAT_NONE, 3, 54},
        {SF_TYPE_AIFF, 2, 4, 22050, SF_FORMAT_FL32, SF_FORMAT_FL32, 4, 72},
        {SF_TYPE_AIFF, 1, 1, 8000, SF_FORMAT_ULAW, SF_FORMAT_ULAW, 1, 72},
        {SF_TYPE_AIFF, 1, 1, 8000, SF_FORMAT_ALAW, SF_FORMAT_ALAW, 1, 72},
        {SF_TYPE_ULAW, 1, 1, 8000, SF_FORMAT_ULAW, SF_FORMAT_ULAW, 1, 24},
        {SF_TYPE_ULAW, 2, 3, 44100, SF_FORMAT_NONE, SF_FORMAT_NONE, 3, 24},
        {SF_TYPE_ULAW, 2, 8, 44100, SF_FORMAT_FL64, SF_FORMAT_FL64, 8, 24},
    };
    for (const Case &c : cases) {
        // 12 frames whatever the channel count and sample size.
        long bytes = c.channels * c.size * 12;
        ASSERT_EQ(writeheader("rt", c.type, bytes, c.channels, c.size, c.rate, c.format), 0);
        t_soundfileinfo i;
        memset(&i, 0, sizeof(i));
        ASSERT_EQ(soundfile_info("rt", path, 0, &i), 0) << fourcc(c.type) << fourcc(c.format);
        EXPECT_EQ(i.format, c.readformat) << fourcc(c.type) << fourcc(c.format);
        EXPECT_EQ(i.samplesize, c.readsize) << fourcc(c.type) << fourcc(c.format);
        EXPECT_EQ(i.channels, c.channels);
        EXPECT_EQ(i.samplerate, c.rate);
        EXPECT_EQ(i.bytecount, bytes);
        EXPECT_EQ(i.framecount, 12);
        EXPECT_EQ(i.dataoffset, c.offset) << fourcc(c.type) << fourcc(c.format);
        release(&i);
    }
}

TEST_F(SndfileTest, AiffcHeaderLayout)
{
    ASSERT_EQ(writeheader("c.aif", SF_TYPE_AIFF, 100, 1, 1, 44100, SF_FORMAT_ULAW), 0);
    std::string b = get("c.aif");
    // FORM size 100 + 64, COMM frames 100 with 16 bits, SSND size 100 + 8.
    std::string want = "FORM" + be32(164) + "AIFC" + "FVER" + be32(4) + be32(0xA2805140u) + "COMM" + be32(24) +
                       be16(1) + be32(100) + be16(16) + ext80(44100) + "ulaw" + std::string("\0\0", 2) + "SSND" +
                       be32(108) + be32(0) + be32(0);
    EXPECT_EQ(b.substr(0, 72), want);
    EXPECT_EQ(sf_aiff_samp2comptype(SF_FORMAT_FL64), SF_FOURCC('f', 'l', '6', '4'));
    // Codes without their own entry pass through unchanged.
    EXPECT_EQ(sf_aiff_samp2comptype(SF_FOURCC('s', 'o', 'w', 't')), SF_FOURCC('s', 'o', 'w', 't'));
    EXPECT_EQ(sf_au_encoding(SF_FORMAT_NONE, 2), 3u);
    // Sample size 7 has no encoding of its own and falls back to 3.
    EXPECT_EQ(sf_au_encoding(SF_FORMAT_NONE, 7), 3u);
}

TEST_F(SndfileTest, WriterRefusalsWriteNothing)
{
    struct Case {
        const char *what;
        uint32_t type;
        long bytecount, channels, size, rate;
    } cases[] = {
        {"AIFC is not a written type", SF_TYPE_AIFC, 8, 1, 2, 44100},
        {"NxTS is not a written type", SF_TYPE_NXTS, 8, 1, 2, 44100},
        {"AIFF without channels", SF_TYPE_AIFF, 8, 0, 2, 44100},
        {"AIFF without sample size", SF_TYPE_AIFF, 8, 1, 0, 44100},
        {"negative byte count", SF_TYPE_WAVE, -1, 1, 2, 44100},
        {"byte count beyond 32 bits", SF_TYPE_WAVE, 0xFFFFFFF0L, 1, 2, 44100},
        {"channel count beyond 16 bits", SF_TYPE_WAVE, 8, 70000, 2, 44100},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(writeheader("no", c.type, c.bytecount, c.channels, c.size, c.rate, SF_FORMAT_NONE), -1) << c.what;
        // Nothing may reach the file, neither header nor data.
        EXPECT_EQ(get("no").size(), 0u) << c.what;
    }
}

TEST_F(SndfileTest, FailedHeaderWriteIsReported)
{
    put("ro.wav", "x");
    t_sysfile *f = nullptr;
    // The last argument 1 opens the file for reading only, so every header write fails.
    ASSERT_EQ(path_opensysfile("ro.wav", path, &f, 1), 0); // read permission only
    nox_test_console_clear();
    EXPECT_EQ(sndfile_writeheader(f, SF_TYPE_WAVE, 8, 2, 2, 44100, SF_FORMAT_NONE), -1);
    EXPECT_EQ(sndfile_writeheader(f, SF_TYPE_AIFF, 8, 2, 2, 44100, SF_FORMAT_NONE), -1);
    EXPECT_EQ(sndfile_writeheader(f, SF_TYPE_ULAW, 8, 2, 2, 44100, SF_FORMAT_NONE), -1);
    // Each writer posts its own "could not write the header" message.
    EXPECT_TRUE(nox_test_console_contains("could not write the header"));
    sysfile_close(f);
    // The file keeps its single byte.
    EXPECT_EQ(get("ro.wav"), "x");
}
