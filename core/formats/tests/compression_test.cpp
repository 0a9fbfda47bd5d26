// Tests of the compressed patcher text (layout, the 6-bit text form, recognition, tolerance of
// markup, damaged and oversized input), the digest, RSA keys and signed text.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/formats/compression.h"
#include "core/formats/jsonwriter.h"
#include "core/formats/sixbit_text.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "tests/support/test_kernel.h"

namespace {

// Both markers are 38 characters long, which is why recognition needs a character after the begin
// marker.
const std::string kBegin = "----------begin_nox5_patcher----------";
const std::string kEnd = "-----------end_nox5_patcher-----------";

// A handle of the kernel's that frees itself.
struct Handle {
    t_handle h = sysmem_newhandle(0);
    ~Handle() { sysmem_freehandle(h); }
    size_t size() const { return (size_t)sysmem_handlesize(h); }
    std::string text() const { return std::string(*h); }
    std::string bytes() const { return std::string(*h, size()); }
};

// The 6-bit text written bit by bit, independently of the codec under test.
std::string reference_encode(const std::string &bytes)
{
    // Character k takes bits 6k to 6k+5, lowest first, and bits past the data read as zero. For
    // example, one byte 0xff needs (8+5)/6 = 2 characters: 63 gives '+', and the remaining bits 6
    // and 7 give 3, which is 'C'.
    const char *table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    size_t chars = (8 * bytes.size() + 5) / 6;
    std::string out;
    for (size_t k = 0; k < chars; k++) {
        unsigned v = 0;
        for (unsigned b = 0; b < 6; b++) {
            size_t bit = 6 * k + b;
            if (bit / 8 < bytes.size() && ((unsigned char)bytes[bit / 8] >> (bit % 8)) & 1) v |= 1u << b;
        }
        out += table[v];
    }
    return out;
}

std::string zlib_compress(const std::string &bytes)
{
    // Level 9 is used because the layout test expects the writer's stream to match zlib's own at
    // that level byte for byte.
    uLongf n = compressBound((uLong)bytes.size());
    std::string out(n, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(&out[0]), &n, reinterpret_cast<const Bytef *>(bytes.data()),
                        (uLong)bytes.size(), 9),
              Z_OK);
    out.resize(n);
    return out;
}

// The compressed text of the given zlib bytes, laid out as the writer lays it out.
std::string wrap(const std::string &zbytes)
{
    // The counted text is cut into 60-character lines, each ended by a carriage return, between
    // the markers and the pre/code tags, so damaged streams can be wrapped exactly as real ones.
    std::string enc;
    nox_sixbit::encode_counted(reinterpret_cast<const unsigned char *>(zbytes.data()), zbytes.size(), enc);
    std::string t = "<pre><code>\r" + kBegin + "\r";
    for (size_t at = 0; at < enc.size(); at += 60) t += enc.substr(at, 60) + "\r";
    return t + kEnd + "\r</code></pre>\r";
}

std::string compress(const std::string &bytes)
{
    Handle h;
    EXPECT_EQ(compression_compressjson(bytes.data(), (t_atom_long)bytes.size(), h.h), 0);
    return h.text();
}

// 0 or -1, and the decompressed bytes (without the terminating zero).
t_noxerr decompress(const std::string &text, std::string *out = nullptr)
{
    // On success the helper checks the trailing zero the decompressor appends and strips it, so
    // out holds only the data.
    Handle h;
    t_noxerr err = compression_decompressjson(text.c_str(), (t_atom_long)text.size(), h.h);
    if (err == 0) {
        EXPECT_GE(h.size(), 1u);
        EXPECT_EQ((*h.h)[h.size() - 1], 0) << "decompressed data ends with a zero byte";
        if (out) *out = std::string(*h.h, h.size() - 1);
    }
    return err;
}

std::string random_bytes(size_t n, unsigned seed)
{
    // A fixed seed makes each test's bytes repeatable.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto &c : s) c = (char)(rng() & 0xFF);
    return s;
}

TEST(SixBitText, EncodingTable)
{
    // The counted form is the decimal byte count, a dot, then the characters. An empty input gives
    // "0.", and one byte 0x01 gives 'A' for bit 0 followed by '.' for the two zero bits.
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"", "0."},
        {"\xff", "1.+C"},          // bits 0-5 all ones, bits 6-7 give 3
        {std::string(1, '\0'), "1..."},
        {"\x01", "1.A."},
        {"\x40", "1..A"},          // bit 6 is the lowest bit of the second character
        {"\xff\xff\xff", "3.++++"},
        {std::string("\x00\x01", 2), "2..D."}, // bit 8, the second byte's lowest, is bit 2 of the second character
    };
    for (const auto &c : cases) {
        std::string out;
        nox_sixbit::encode_counted(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(), out);
        EXPECT_EQ(out, c.text);
        unsigned char *block = nullptr;
        size_t n = 99;
        ASSERT_TRUE(nox_sixbit::decode_counted(out.data(), out.size(), &block, &n)) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(block), n), c.bytes);
        if (block) sysmem_freeptr(block);
    }
}

TEST(SixBitText, MatchesBitByBitReferenceForEveryTailLength)
{
    // Lengths 0 to 39 cover every remainder of the bit count modulo 6, so every partial last
    // character is checked.
    for (size_t n = 0; n < 40; n++) {
        std::string b = random_bytes(n, (unsigned)n + 7);
        std::string out(nox_sixbit::encoded_size(n), '?');
        nox_sixbit::encode(reinterpret_cast<const unsigned char *>(b.data()), n, out.data());
        EXPECT_EQ(out, reference_encode(b)) << n;
        std::vector<unsigned char> back(n + 1, 0); // one guard byte that must stay zero
        ASSERT_TRUE(nox_sixbit::decode(out.data(), out.size(), back.data(), n, false));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(back.data()), n), b);
        EXPECT_EQ(back[n], 0) << "decoding wrote past the block";
    }
}

TEST(SixBitText, CountedFormRejects)
{
    // The count must be decimal and no larger than the characters can hold, so a short text cannot
    // make a huge block.
    struct Case {
        const char *text;
        bool ok;
        size_t count;
    } cases[] = {
        {"no dot at all", true, 0}, {"2.AAA", true, 2},       {"3.AAA", false, 0},
        {".AAA", false, 0},         {"1x.AA", false, 0},      {"99999999999999999999999.AA", false, 0},
        {"4000000000.A", false, 0}, {"2.A A\rA<", true, 2},   {"0.", true, 0},
    };
    for (const auto &c : cases) {
        unsigned char *block = nullptr;
        size_t n = 0;
        EXPECT_EQ(nox_sixbit::decode_counted(c.text, strlen(c.text), &block, &n), c.ok) << c.text;
        EXPECT_EQ(n, c.count) << c.text;
        if (block) sysmem_freeptr(block);
    }
    // The strict decoder (binary data in dictionaries) refuses characters outside the table.
    unsigned char b[2] = {0, 0};
    EXPECT_FALSE(nox_sixbit::decode("A A", 3, b, 2, false));
    // The last argument decides whether characters outside the table are skipped instead of
    // refused.
    EXPECT_TRUE(nox_sixbit::decode("A A", 3, b, 2, true));
}

class Compression : public ::testing::Test {
protected:
    void SetUp() override { nox_test_boot(); }
};

TEST_F(Compression, EmptyObjectLayout)
{
    Handle h;
    ASSERT_EQ(compression_compressjson("{}", 2, h.h), 0);
    std::string z = zlib_compress("{}");
    std::string enc;
    nox_sixbit::encode_counted(reinterpret_cast<const unsigned char *>(z.data()), z.size(), enc);
    // The stream is zlib's own at level 9 and the one data line starts with its size.
    EXPECT_EQ(enc.rfind(std::to_string(z.size()) + ".", 0), 0u);
    EXPECT_EQ(h.text(), "<pre><code>\r" + kBegin + "\r" + enc + "\r" + kEnd + "\r</code></pre>\r");
    // The handle's size follows a fixed formula in the encoded length, and it is larger than the
    // text itself.
    EXPECT_EQ(h.size(), enc.size() + (enc.size() + 12) / 60 + 115);
    std::string back;
    Handle d;
    ASSERT_EQ(compression_decompressjson(*h.h, (t_atom_long)h.text().size(), d.h), 0);
    // The decompressed handle holds the two bytes plus a terminating zero.
    EXPECT_EQ(d.bytes(), std::string("{}\0", 3));
}

TEST_F(Compression, LongDataInSixtyCharacterLines)
{
    // Random bytes barely compress, so the larger sizes spread the encoded text over many lines.
    for (size_t n : {100u, 5000u, 70000u}) {
        std::string data = random_bytes(n, (unsigned)n);
        Handle h;
        ASSERT_EQ(compression_compressjson(data.data(), (t_atom_long)n, h.h), 0);
        std::string t = h.text();
        // The body is everything after the begin marker's line and before the end marker; each
        // line's length is recorded and the lines are joined.
        size_t from = t.find(kBegin + "\r") + kBegin.size() + 1, to = t.find(kEnd);
        ASSERT_LT(from, to);
        std::string body = t.substr(from, to - from), joined;
        std::vector<size_t> lines;
        for (size_t at = 0; at < body.size();) {
            size_t cr = body.find('\r', at);
            ASSERT_NE(cr, std::string::npos);
            lines.push_back(cr - at);
            joined += body.substr(at, cr - at);
            at = cr + 1;
        }
        ASSERT_GT(lines.size(), 1u);
        // Every line but the last is exactly 60 characters, and the last holds 1 to 60.
        for (size_t i = 0; i + 1 < lines.size(); i++) EXPECT_EQ(lines[i], 60u);
        EXPECT_GE(lines.back(), 1u);
        EXPECT_LE(lines.back(), 60u);
        EXPECT_EQ(h.size(), joined.size() + (joined.size() + 12) / 60 + 115);
        EXPECT_LE(t.size() + 1, h.size());
        std::string back;
        ASSERT_EQ(decompress(t, &back), 0);
        EXPECT_EQ(back, data);
    }
}

TEST_F(Compression, Recognition)
{
    struct Case {
        std::string text;
        t_atom_long length; // -1: the text's size
        t_atom_long expect;
    } cases[] = {
        {kBegin + "x", -1, 1},
        {"some words " + kBegin + "\r", -1, 1},
        {kBegin, -1, 0},                      // within the last 38 characters
        {"abc" + kBegin, -1, 0},
        {kBegin + "x", 38, 0},                // the length counts, not the zero byte
        {std::string("ab\0", 3) + kBegin + "x", -1, 0}, // the scan stops at a zero byte
        {"---------begin_nox5_patcher----------x", -1, 0}, // nine dashes
        {kEnd + "x", -1, 0},
        {"", -1, 0},
    };
    for (const auto &c : cases) {
        t_atom_long len = c.length < 0 ? (t_atom_long)c.text.size() : c.length;
        EXPECT_EQ(compression_istextcompressedjson(c.text.data(), len), c.expect) << c.text;
    }
    // A null text is reported as not compressed rather than failing.
    EXPECT_EQ(compression_istextcompressedjson(nullptr, 100), 0);
}

TEST_F(Compression, MarkupAndBlanksBetweenMarkersAreIgnored)
{
    std::string data = "{\"patcher\" : {\"boxes\" : [ ] }}";
    std::string t = compress(data);
    size_t from = t.find(kBegin) + kBegin.size(), to = t.find(kEnd);
    // Carriage returns are stripped and the encoding is split in half, so each kind of markup,
    // blank or line ending can be inserted into the middle of the data.
    std::string enc = t.substr(from, to - from);
    std::string clean;
    for (char c : enc)
        if (c != '\r') clean += c;
    std::string half1 = clean.substr(0, clean.size() / 2), half2 = clean.substr(clean.size() / 2);
    const std::string middles[] = {"\n",  "\r\n", " \t ", "<br>", "<br/>\n", "<span class=\"x y\">", "</span>", "&"};
    for (const auto &m : middles) {
        std::string text = "<p>pasted</p>\n" + kBegin + "\n<div>" + half1 + m + half2 + "</div>\n" + kEnd + "\n";
        std::string back;
        ASSERT_EQ(decompress(text, &back), 0) << m;
        EXPECT_EQ(back, data) << m;
    }
}

TEST_F(Compression, DamagedTextFails)
{
    // Half random and half repeated bytes give a stream of useful size whose middle byte lies in
    // compressed data.
    std::string data = random_bytes(3000, 1) + std::string(3000, 'a');
    std::string z = zlib_compress(data);
    std::string flipped = z;
    flipped[z.size() / 2] ^= 0x55;
    std::string badsum = z;
    badsum[z.size() - 1] ^= 1; // the Adler-32 check at the end
    std::string good = wrap(z);
    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"no begin marker", good.substr(good.find(kBegin) + 1)},
        {"flipped stream byte", wrap(flipped)},
        {"wrong checksum", wrap(badsum)},
        {"stream cut short", wrap(z.substr(0, z.size() / 2))},
        {"stream of nothing", wrap("")},
        {"not a zlib stream", wrap("plain words, not deflated")},
        {"count larger than the data", "<pre><code>\r" + kBegin + "\r4000.AAAA\r" + kEnd + "\r"},
        {"no count", "<pre><code>\r" + kBegin + "\rAAAAAAAA\r" + kEnd + "\r"},
    };
    for (const auto &c : cases) {
        Handle h;
        // The handle is preset to "old" so each failing call can be shown to leave it unchanged.
        ASSERT_EQ(sysmem_resizehandle(h.h, 4), 0);
        memcpy(*h.h, "old", 4);
        EXPECT_EQ(compression_decompressjson(c.text.c_str(), (t_atom_long)c.text.size(), h.h), -1) << c.what;
        EXPECT_EQ(h.bytes(), std::string("old\0", 4)) << c.what << ": the handle is left alone";
    }
    std::string back;
    ASSERT_EQ(decompress(good, &back), 0);
    EXPECT_EQ(back, data);
}

// A valid zlib stream of `megabytes` MB of zero bytes, made from one flushed block repeated (the
// window holds only zeros after the first megabyte, so the same block fits every later one).
std::string zeros_stream(size_t megabytes)
{
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
    std::vector<unsigned char> zeros(1 << 20, 0), out(1 << 20);
    auto flushed_megabyte = [&]() {
        std::string z;
        zs.next_in = zeros.data();
        zs.avail_in = (uInt)zeros.size();
        do {
            zs.next_out = out.data();
            zs.avail_out = (uInt)out.size();
            // The sync flush ends each megabyte on a byte boundary, so its bytes can be
            // concatenated. The first block differs from later ones because its window starts
            // empty, which is why a second block is made and repeated.
            deflate(&zs, Z_SYNC_FLUSH);
            z.append(reinterpret_cast<char *>(out.data()), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
        return z;
    };
    std::string stream = flushed_megabyte(), repeat = flushed_megabyte();
    deflateEnd(&zs);
    for (size_t i = 1; i < megabytes; i++) stream += repeat;
    stream += std::string("\x03\x00", 2); // a last, empty block
    // The Adler-32 of n megabytes of zeros is built by combining the one-megabyte sum n times
    // instead of hashing the whole data.
    uLong sum = adler32(0L, Z_NULL, 0), one = adler32(sum, zeros.data(), (uInt)zeros.size());
    for (size_t i = 0; i < megabytes; i++) sum = adler32_combine(sum, one, (z_off_t)zeros.size());
    // zlib stores the checksum after the data, most significant byte first.
    for (int i = 3; i >= 0; i--) stream += (char)((sum >> (8 * i)) & 0xFF);
    return stream;
}

TEST_F(Compression, InflatingStopsAtTheLimit)
{
    std::string back;
    ASSERT_EQ(decompress(wrap(zeros_stream(3)), &back), 0) << "the stream is well made";
    EXPECT_EQ(back, std::string(3 << 20, '\0'));
    // A few hundred kilobytes of text that would inflate past the limit.
    std::string big = zeros_stream((size_t)(COMPRESSION_MAX_INFLATED >> 20) + 1);
    EXPECT_LT(big.size(), (size_t)1 << 20);
    EXPECT_EQ(decompress(wrap(big)), COMPRESSION_ERR_TOOLARGE);
}

TEST_F(Compression, HeadlessForms)
{
    // The headless form is the counted text alone, with no markers or tags. Decoding it tolerates
    // a leading blank and both CRLF and LF line breaks.
    for (const std::string &data : {std::string("{}"), random_bytes(1000, 3)}) {
        Handle h;
        ASSERT_EQ(compression_compressjson_headless(data.data(), (t_atom_long)data.size(), h.h), 0);
        std::string enc = h.text();
        std::string z = zlib_compress(data), expect;
        nox_sixbit::encode_counted(reinterpret_cast<const unsigned char *>(z.data()), z.size(), expect);
        EXPECT_EQ(enc, expect);
        EXPECT_EQ(h.size(), enc.size() + enc.size() / 60 + 11);
        std::string spaced = " " + enc.substr(0, 10) + "\r\n" + enc.substr(10) + "\n";
        Handle d;
        ASSERT_EQ(compression_decompressjson_headless(spaced.c_str(), (t_atom_long)spaced.size(), d.h), 0);
        EXPECT_EQ(d.bytes(), data + std::string(1, '\0'));
    }
    Handle d;
    // "12.AAAA" claims 12 bytes but four characters hold only 3, so it fails. Null data or a null
    // handle also fails with -1.
    EXPECT_EQ(compression_decompressjson_headless("12.AAAA", 7, d.h), -1);
    EXPECT_EQ(compression_compressjson(nullptr, 5, d.h), -1);
    EXPECT_EQ(compression_compressjson("x", 1, nullptr), -1);
}

TEST_F(Compression, Md5Digest)
{
    char *out = nullptr;
    // The digest comes back as 32 lowercase hex characters in a pointer the caller frees.
    ASSERT_EQ(md5_hash("abc", 3, &out), 0);
    EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
    sysmem_freeptr(out);
    out = nullptr;
    // Zero length, null data and a null out pointer all fail, and out stays null.
    EXPECT_EQ(md5_hash("abc", 0, &out), -1);
    EXPECT_EQ(md5_hash(nullptr, 3, &out), -1);
    EXPECT_EQ(md5_hash("abc", 3, nullptr), -1);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Compression, RsaKeyApplyByteOrder)
{
    // n = 61 * 53 = 3233 (ca1), e = 17 (11), d = 2753 (ac1).
    struct Case {
        const char *key;
        std::string in, out;
    } cases[] = {
        {"11,ca1", "\x41", "\xe6\x0a"},                    // 65^17 mod 3233 = 2790 = 0x0ae6
        {"11,ca1", std::string("\x00\x01", 2), "\xff\x06"}, // 256^17 mod 3233 = 1791 = 0x06ff
        {"ac1,ca1", "\xe6\x0a", "\x41"},                   // the private key undoes it
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const auto &c = cases[i];
        char *out = nullptr;
        long n = -1;
        ASSERT_EQ(rsakey_apply(c.key, c.in.data(), (long)c.in.size(), &out, &n), 0) << i;
        EXPECT_EQ(std::string(out, (size_t)n), c.out) << i;
        EXPECT_EQ(sysmem_ptrsize(out), (t_ptr_size)n + 1) << "one byte longer than the result";
        EXPECT_EQ(out[n], 0);
        sysmem_freeptr(out);
    }
    // Leading zero bytes at the top end do not change the value.
    char *out = nullptr;
    long n = 0;
    // Trailing input bytes are the high end in little-endian order, so zero bytes there leave the
    // value 65.
    ASSERT_EQ(rsakey_apply("11,ca1", std::string("\x41\x00\x00", 3).data(), 3, &out, &n), 0);
    EXPECT_EQ(std::string(out, (size_t)n), "\xe6\x0a");
    sysmem_freeptr(out);

    struct Bad {
        const char *key;
        std::string in;
    } bad[] = {{"11ca1", "\x41"}, {"0,ca1", "\x41"}, {"11,0", "\x41"}, {"", "\x41"},
               {"11,ca1", std::string(4, '\0')}, {"11,ca1", ""}};
    for (const auto &b : bad) {
        out = reinterpret_cast<char *>(1);
        n = 5;
        EXPECT_EQ(rsakey_apply(b.key, b.in.data(), (long)b.in.size(), &out, &n), -1) << b.key;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0);
    }
}

class SignedText : public Compression {
protected:
    // Key pairs are made once and shared by all tests in this fixture. otherpub comes from a
    // second pair whose private half is discarded.
    static std::string &pub() { static std::string s; return s; }
    static std::string &priv() { static std::string s; return s; }
    static std::string &otherpub() { static std::string s; return s; }

    void SetUp() override
    {
        Compression::SetUp();
        if (pub().empty()) {
            make(pub(), priv());
            std::string unused;
            make(otherpub(), unused);
        }
    }
    static void make(std::string &a, std::string &b)
    {
        char *p = nullptr, *q = nullptr;
        ASSERT_EQ(rsakey_createkeypair(&p, &q, 512), 0);
        a = p;
        b = q;
        sysmem_freeptr(p);
        sysmem_freeptr(q);
    }
    static t_dictionary *sample()
    {
        t_dictionary *d = dictionary_new();
        dictionary_appendlong(d, gensym("version"), 5);
        dictionary_appendsym(d, gensym("name"), gensym("a patcher"));
        t_dictionary *sub = dictionary_new();
        dictionary_appendfloat(sub, gensym("x"), 1.5);
        dictionary_appenddictionary(d, gensym("rect"), &sub->ob);
        return d;
    }
    static std::string json_of(t_dictionary *d)
    {
        t_handle h = nullptr;
        EXPECT_EQ(jsonwriter_writetohandle(&d->ob, jsonwriter_writedictionary, &h), 0);
        std::string s(*h);
        sysmem_freehandle(h);
        return s;
    }
    // The signature bytes of the first `digestchars` characters of the JSON's digest text.
    static std::string sign(const std::string &key, const std::string &json, long digestchars = 32)
    {
        char *digest = nullptr, *sig = nullptr;
        long n = 0;
        EXPECT_EQ(md5_hash(json.data(), (long)json.size(), &digest), 0);
        EXPECT_EQ(rsakey_apply(key.c_str(), digest, digestchars, &sig, &n), 0);
        std::string s(sig, (size_t)n);
        sysmem_freeptr(digest);
        sysmem_freeptr(sig);
        return s;
    }
    static std::string payload(uint64_t n, const std::string &sig, const std::string &json)
    {
        // The payload is the signature length n as 8 little-endian bytes, then the signature, then
        // the JSON.
        std::string p(8, '\0');
        for (int i = 0; i < 8; i++) p[(size_t)i] = (char)(n >> (8 * i));
        return p + sig + json;
    }
    static t_noxerr check(const std::string &key, const std::string &text, t_dictionary **out)
    {
        return jcrypto_signedtexttodictionary(key.c_str(), text.c_str(), (t_atom_long)text.size(), out);
    }
};

TEST_F(SignedText, RoundTripWithTheOtherKeyOfThePair)
{
    t_dictionary *d = sample();
    Handle h;
    // Text signed with the private key verifies with the public one, is recognised as compressed
    // text, and gives back a dictionary with the same JSON.
    ASSERT_EQ(jcrypto_dictionarytosignedtext(priv().c_str(), d, h.h), 0);
    std::string text = h.text();
    EXPECT_EQ(compression_istextcompressedjson(text.c_str(), (t_atom_long)text.size()), 1);
    t_dictionary *back = nullptr;
    ASSERT_EQ(check(pub(), text, &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(json_of(back), json_of(d));
    object_free(back);

    // The global receiver's handlers pass everything on.
    Handle h2;
    EXPECT_EQ(nox_dictionarytosignedtext(nullptr, priv().c_str(), d, h2.h), 0);
    back = nullptr;
    EXPECT_EQ(nox_signedtexttodictionary(nullptr, pub().c_str(), *h2.h, (t_atom_long)h2.text().size(), &back), 0);
    ASSERT_NE(back, nullptr);
    object_free(back);
    object_free(d);
}

TEST_F(SignedText, RefusedWithoutADictionary)
{
    t_dictionary *d = sample();
    std::string json = json_of(d);
    object_free(d);
    std::string sig = sign(priv(), json);
    std::string changed = json;
    // One character of the JSON is changed so that its digest no longer matches the signature.
    changed[changed.find("5")] = '6';
    std::string good = compress(payload(sig.size(), sig, json));
    // The cut text keeps its end marker, but the data between the markers is truncated.
    std::string cut = good.substr(0, good.size() / 2) + "\r" + kEnd + "\r";
    struct Case {
        const char *what;
        std::string key, text;
    } cases[] = {
        {"another key", otherpub(), good},
        {"a private key to check", priv(), good},
        {"a changed JSON byte", pub(), compress(payload(sig.size(), sig, changed))},
        {"n past the payload", pub(), compress(payload(sig.size() + json.size() + 1, sig, json))},
        {"n huge", pub(), compress(payload(~(uint64_t)0, sig, json))},
        {"n zero", pub(), compress(payload(0, "", json))},
        {"n covering the JSON", pub(), compress(payload(sig.size() + json.size(), sig, json))},
        {"shorter than n", pub(), compress(std::string("\x40\0\0", 3))},
        {"a stream cut short", pub(), cut},
        {"a signature of a digest prefix", pub(), compress(payload(sign(priv(), json, 4).size(), sign(priv(), json, 4), json))},
        {"a signature of nothing", pub(), compress(payload(1, std::string(1, '\0'), json))},
        {"JSON that is not a dictionary", pub(), compress(payload(sign(priv(), "[1, 2]").size(), sign(priv(), "[1, 2]"), "[1, 2]"))},
        {"plain text", pub(), json},
        {"a key that is no key", "nonsense", good},
    };
    for (const auto &c : cases) {
        // The sentinel shows that a refused text leaves the out pointer untouched.
        t_dictionary *out = reinterpret_cast<t_dictionary *>(0x1);
        EXPECT_NE(check(c.key, c.text, &out), 0) << c.what;
        EXPECT_EQ(out, reinterpret_cast<t_dictionary *>(0x1)) << c.what << ": the out dictionary is untouched";
    }
    t_dictionary *out = nullptr;
    ASSERT_EQ(check(pub(), good, &out), 0) << "the unchanged text still verifies";
    object_free(out);
}

TEST_F(SignedText, KeyPairSizes)
{
    char *p = nullptr, *q = nullptr;
    // Sizes of 8 and 100000 bits and a null out pointer are refused, and neither out pointer is
    // set.
    EXPECT_EQ(rsakey_createkeypair(&p, &q, 8), -1);
    EXPECT_EQ(rsakey_createkeypair(&p, &q, 100000), -1);
    EXPECT_EQ(rsakey_createkeypair(nullptr, &q, 512), -1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(q, nullptr);
    // A key pair undoes itself on a value below the modulus.
    ASSERT_EQ(rsakey_createkeypair(&p, &q, 128), 0);
    char *enc = nullptr, *dec = nullptr;
    long ne = 0, nd = 0;
    // Five bytes are well below a 128-bit modulus, so applying one half of the pair and then the
    // other gives "hello" back.
    ASSERT_EQ(rsakey_apply(q, "hello", 5, &enc, &ne), 0);
    ASSERT_EQ(rsakey_apply(p, enc, ne, &dec, &nd), 0);
    EXPECT_EQ(std::string(dec, (size_t)nd), "hello");
    for (char *b : {p, q, enc, dec}) sysmem_freeptr(b);
}

} // namespace
