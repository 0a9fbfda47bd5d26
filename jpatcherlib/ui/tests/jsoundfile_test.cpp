// The sound-file service: writing and reading through the toolkit, instrument values of AIFF
// files, and block playback (forwards, backwards, completion callback).
#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/ui/jsoundfile.h"
#include "navserv/sndfile.h"
#include "system/sysfolders.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_kernel.h"

namespace {

// Keeps only the low 16 bits of v, most significant byte first: be16(0xFFFA) gives the bytes 0xFF
// then 0xFA.
std::string be16(uint32_t v) { return std::string{char(v >> 8), char(v)}; }
// Four bytes, most significant first, which is the byte order of AIFF chunk sizes and header
// fields.
std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// An IFF chunk is its four-character id, the body length as a big-endian 32-bit count, then the
// body; no pad byte is added, and every body built below has an even length.
std::string chunk(const std::string &id, const std::string &body) { return id + be32((uint32_t)body.size()) + body; }

// Each test gets a fresh temporary folder, known to the kernel as a path id, and a fresh
// jsoundfile instance; TearDown frees the instance before deleting the folder with everything the
// test wrote.
class JsoundfileTest : public ::testing::Test
{
  protected:
    std::string root;
    short path = 0;
    t_jsoundfile *x = nullptr;

    // The kernel must be booted before the class is set up and before any object is made.
    void SetUp() override
    {
        nox_test_boot();
        jsoundfile_initclass();
        char tmpl[] = "/tmp/noxjsf-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The folder's resolved name is what gets registered as the path id.
        char *real = realpath(tmpl, nullptr);
        root = real;
        free(real);
        char name[MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompathname(root.c_str(), &path, name), 0);
        ASSERT_LT(path, 0);
        x = (t_jsoundfile *)object_new(gensym("nobox"), gensym("jsoundfile"));
        ASSERT_NE(x, nullptr);
        // Cleared so the console checks in each test see only what that test posted.
        nox_test_console_clear();
    }
    void TearDown() override
    {
        if (x) object_free(x);
        sysfolders_deletetree(root.c_str());
    }

    // The open arguments travel as pointer-sized values through object_method; the result is 0
    // when the file opened and -1 when it did not, as the tests below show.
    long call_open(const char *name, unsigned long channels = 2, unsigned long blocklen = 0)
    {
        return (long)(t_ptr_int)object_method(x, gensym("open"), (void *)(t_ptr_int)path, (void *)name,
                                              (void *)(t_ptr_uint)channels, (void *)(t_ptr_uint)blocklen);
    }
    long call_long(const char *sel) { return (long)(t_ptr_int)object_method(x, gensym(sel)); }
    // "sr" is found with zgetfn and called directly because its argument is a double, which cannot
    // be packed into object_method's pointer arguments; it answers the rate as a long, so 44100.0
    // gives 44100.
    void set_rate(double r)
    {
        auto fn = reinterpret_cast<long (*)(t_jsoundfile *, double)>(reinterpret_cast<void (*)(void)>(zgetfn(&x->ob, gensym("sr"))));
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn(x, r), (long)r);
    }
    void set_format(const char *code)
    {
        // The four characters are packed into one 32-bit code, so "WAVE" gives the same value as
        // SF_FOURCC('W', 'A', 'V', 'E') used in the checks.
        uint32_t c = SF_FOURCC(code[0], code[1], code[2], code[3]);
        object_method(x, gensym("format"), (void *)(t_ptr_uint)c);
    }
    // The frame count is the sample count divided by the channel count: 8820 samples over 2
    // channels give 4410 frames.
    long write(const std::vector<float> &interleaved, long channels)
    {
        return (long)(t_ptr_int)object_method(x, gensym("writefloats"), (void *)interleaved.data(),
                                              (void *)(t_ptr_uint)(interleaved.size() / channels),
                                              (void *)(t_ptr_int)channels);
    }
    // Makes a file through the service: open (fails: no such file), then write.
    void make(const char *name, const char *format, const std::vector<float> &interleaved, long channels)
    {
        EXPECT_EQ(call_open(name), -1);
        set_format(format);
        set_rate(44100);
        ASSERT_EQ(write(interleaved, channels), 0);
    }
    std::vector<float> read(unsigned long start, unsigned long frames, long channels)
    {
        // Filled with 99 so that any sample the read leaves untouched stands out against the
        // written data.
        std::vector<float> out(frames * channels, 99.0f);
        object_method(x, gensym("readfloats"), (void *)out.data(), (void *)(t_ptr_uint)start,
                      (void *)(t_ptr_uint)frames, (void *)(t_ptr_int)channels);
        return out;
    }
    bool exists(const std::string &name)
    {
        std::ifstream f(root + "/" + name);
        return f.good();
    }
};

// Interleaved frames of a 1 kHz tone at 44.1 kHz with amplitude 0.9; each channel is offset by c
// radians so the channels differ and a swapped channel would be noticed.
std::vector<float> sine(unsigned long frames, long channels)
{
    std::vector<float> v(frames * channels);
    for (unsigned long j = 0; j < frames; j++)
        for (long c = 0; c < channels; c++)
            v[j * channels + c] = (float)(0.9 * sin(2 * M_PI * 1000.0 * j / 44100.0 + c));
    return v;
}

} // namespace

TEST_F(JsoundfileTest, SineWrittenAs24BitWaveReadsBackWithinOneStep)
{
    std::vector<float> s = sine(4410, 2);
    make("sine.wav", "WAVE", s, 2);
    ASSERT_EQ(call_open("sine.wav"), 0);
    EXPECT_EQ(call_long("getsr"), 44100);
    EXPECT_EQ(call_long("getchannelcount"), 2);
    EXPECT_EQ((int64_t)(t_ptr_int)object_method(x, gensym("getlength")), 4410);
    EXPECT_EQ((uint32_t)(t_ptr_uint)object_method(x, gensym("getformat")), SF_FOURCC('W', 'A', 'V', 'E'));
    std::vector<float> r = read(0, 4410, 2);
    // One step of a 24-bit sample over the range -1 to 1 is 2 to the power -23, so each sample
    // must come back within that.
    for (size_t i = 0; i < s.size(); i++) ASSERT_NEAR(r[i], s[i], ldexp(1.0, -23)) << i;
    // a range from the middle, channel 0 at even indices
    std::vector<float> part = read(100, 10, 2);
    // Frame 100 + j of the whole file lands at frame j of the partial read, so its channel 0 is at
    // index 2 * j and its source at (100 + j) * 2.
    for (int j = 0; j < 10; j++) {
        EXPECT_NEAR(part[2 * j], s[(100 + j) * 2], ldexp(1.0, -23));
        EXPECT_NEAR(part[2 * j + 1], s[(100 + j) * 2 + 1], ldexp(1.0, -23));
    }
    // the written file is a plain 24-bit WAVE file
    t_soundfileinfo info;
    // The header is read again through soundfile_info, apart from the instance; a sample size of 3
    // bytes is 24 bits.
    ASSERT_EQ(soundfile_info("sine.wav", path, 0, &info), 0);
    EXPECT_EQ(info.samplesize, 3);
    EXPECT_EQ(info.framecount, 4410);
}

TEST_F(JsoundfileTest, AiffWritesToo)
{
    std::vector<float> s = sine(100, 1);
    make("s.aif", "AIFF", s, 1);
    ASSERT_EQ(call_open("s.aif", 1), 0);
    EXPECT_EQ((uint32_t)(t_ptr_uint)object_method(x, gensym("getformat")), SF_FOURCC('A', 'I', 'F', 'F'));
    std::vector<float> r = read(0, 100, 1);
    for (size_t i = 0; i < s.size(); i++) ASSERT_NEAR(r[i], s[i], ldexp(1.0, -23)) << i;
}

TEST_F(JsoundfileTest, NewInstanceWritesFlacThatReadsBack)
{
    std::vector<float> s = sine(2000, 2);
    EXPECT_EQ(call_open("s.flac"), -1);
    set_rate(48000);
    // FLAC is lossless, but the tolerance here is twice the 24-bit step.
    ASSERT_EQ(write(s, 2), 0); // no format set: a new instance writes FLAC
    ASSERT_EQ(call_open("s.flac"), 0);
    EXPECT_EQ((uint32_t)(t_ptr_uint)object_method(x, gensym("getformat")), SF_FOURCC('F', 'L', 'A', 'C'));
    EXPECT_EQ(call_long("getsr"), 48000);
    EXPECT_EQ((int64_t)(t_ptr_int)object_method(x, gensym("getlength")), 2000);
    std::vector<float> r = read(0, 2000, 2);
    for (size_t i = 0; i < s.size(); i++) ASSERT_NEAR(r[i], s[i], ldexp(1.0, -22)) << i;
}

TEST_F(JsoundfileTest, OggVorbisFilesOpenWithAnUnknownFormatCode)
{
    // An Ogg Vorbis file made with the toolkit's own writer: the service reads it and reports
    // the format as "????", as for every format other than FLAC, WAVE and AIFF.
    {
        juce::File f(juce::String::fromUTF8((root + "/s.ogg").c_str()));
        juce::OggVorbisAudioFormat ogg;
        // Once the writer is made it owns the stream, so the stream is not deleted here.
        auto *out = new juce::FileOutputStream(f);
        ASSERT_TRUE(out->openedOk());
        // The writer is destroyed at the end of this block, which finishes the file before the
        // service opens it.
        std::unique_ptr<juce::AudioFormatWriter> w(ogg.createWriterFor(out, 44100.0, 1, 16, {}, 5));
        ASSERT_NE(w, nullptr);
        juce::AudioBuffer<float> b(1, 4410);
        for (int i = 0; i < 4410; i++) b.setSample(0, i, (float)(0.5 * sin(2 * M_PI * 441.0 * i / 44100.0)));
        ASSERT_TRUE(w->writeFromAudioSampleBuffer(b, 0, 4410));
    }
    ASSERT_EQ(call_open("s.ogg", 1), 0);
    EXPECT_EQ((uint32_t)(t_ptr_uint)object_method(x, gensym("getformat")), SF_FOURCC('?', '?', '?', '?'));
    EXPECT_EQ(call_long("getchannelcount"), 1);
    EXPECT_EQ(call_long("getsr"), 44100);
}

TEST_F(JsoundfileTest, OutOfRangeSamplesClip)
{
    // 1.5 and -2.0 lie outside the sample range and must come back as 1.0 and -1.0; the in-range
    // values pass through unchanged.
    make("clip.wav", "WAVE", {1.5f, -2.0f, 0.5f, 1.0f, -1.0f, 0.0f}, 1);
    ASSERT_EQ(call_open("clip.wav", 1), 0);
    std::vector<float> r = read(0, 6, 1);
    const float want[] = {1.0f, -1.0f, 0.5f, 1.0f, -1.0f, 0.0f};
    for (int i = 0; i < 6; i++) EXPECT_NEAR(r[i], want[i], ldexp(1.0, -22)) << i;
}

TEST_F(JsoundfileTest, WriteRefusals)
{
    // without a file name from a preceding open: -1, nothing posted
    EXPECT_EQ(write({0.0f, 0.0f}, 2), -1);
    // A write with no name is refused quietly, before any file is touched.
    EXPECT_TRUE(nox_test_console_take().empty());

    // A three-byte text file with a sound file's name.
    std::ofstream(root + "/keep.wav") << "old";
    EXPECT_EQ(call_open("keep.wav"), -1); // not a sound file: the name stays for writing
    // The failed open leaves the default format, FLAC, in place.
    EXPECT_EQ((uint32_t)(t_ptr_uint)object_method(x, gensym("getformat")), SF_FOURCC('F', 'L', 'A', 'C'));

    nox_test_console_clear();
    // ULAW is refused for writing with a posted error, and the existing file must survive the
    // refusal.
    set_format("ULAW");
    EXPECT_EQ(write({0.0f, 0.0f}, 2), -1);
    EXPECT_TRUE(nox_test_console_contains("error: jsoundfile_writefloats: bogus format specified"));
    EXPECT_TRUE(exists("keep.wav"));

    // a folder that cannot be written
    mkdir((root + "/ro").c_str(), 0555);
    char name[MAX_FILENAME_CHARS];
    short ro = 0;
    ASSERT_EQ(path_frompathname((root + "/ro").c_str(), &ro, name), 0);
    // The superuser ignores permission bits and could write into the read-only folder, so the
    // check runs only for other users.
    if (geteuid() != 0) {
        // The open fails because the file is absent but keeps the name, and the write then fails
        // when the output stream cannot be created.
        EXPECT_EQ((long)(t_ptr_int)object_method(x, gensym("open"), (void *)(t_ptr_int)ro, (void *)"n.wav",
                                                 (void *)2, (void *)0),
                  -1);
        set_format("WAVE");
        EXPECT_EQ(write({0.0f, 0.0f}, 2), -1);
        EXPECT_TRUE(nox_test_console_contains("could not create output stream"));
    }
}

// A write that fails over an existing file (the file-size limit stands in for a full disk) keeps
// the old file whole; the file was deleted before the write began.
TEST_F(JsoundfileTest, FailedWriteKeepsTheOldFile)
{
    make("kept.wav", "WAVE", {0.25f, -0.25f, 0.5f, -0.5f}, 2);
    std::string before;
    {
        std::ifstream in(root + "/kept.wav", std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(before.empty());
    // 100000 stereo frames, far more bytes than the 4096-byte limit allows for any sample size.
    std::vector<float> big(200000, 0.1f);
    long r = 0;
    {
        // The limit is lifted when this block ends, before the file is read back for the
        // comparison.
        ScopedFileSizeLimit full(4096);
        r = write(big, 2);
    }
    EXPECT_EQ(r, -1);
    std::ifstream in(root + "/kept.wav", std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after.size(), before.size());
    // The comparison is byte for byte, not only by size.
    EXPECT_TRUE(after == before);
}

TEST_F(JsoundfileTest, ClosedInstanceAnswersZeroAndSilence)
{
    EXPECT_EQ(call_long("getsr"), 0);
    EXPECT_EQ(call_long("getchannelcount"), 0);
    EXPECT_EQ((int64_t)(t_ptr_int)object_method(x, gensym("getlength")), 0);
    EXPECT_EQ(call_open("missing.wav"), -1);
    // Prefilled with 5.0 so that the silent output of a closed instance has to overwrite every
    // sample.
    std::vector<double> a(16, 5.0), b(16, 5.0);
    double *out[2] = {a.data(), b.data()};
    object_method(x, gensym("start"));
    object_method(x, gensym("playsamples"), (void *)2, (void *)16, (void *)out);
    for (int i = 0; i < 16; i++) EXPECT_EQ(a[i] + b[i], 0.0);
}

TEST_F(JsoundfileTest, AiffInstrumentValuesAndTheirPersistence)
{
    // The instrument chunk body is built byte by byte; the values the getters must answer for it
    // are the ones listed in the case table below.
    std::string inst = std::string("\x3C\xFB\x10\x70\x05\x7F", 6) + be16(0xFFFA) + be16(1) + be16(3) + be16(4) +
                       be16(2) + be16(7) + be16(8);
    unsigned char rate[10];
    // AIFF stores the sample rate as an 80-bit extended float in the COMM chunk.
    double_to_ieee_80(rate, 44100);
    // COMM: one channel, four frames, 16 bits per sample, then the rate.
    std::string comm = be16(1) + be32(4) + be16(16) + std::string((const char *)rate, 10);
    // SSND begins with a zero offset and a zero block size, then 8 zero bytes, which are the four
    // 16-bit frames that COMM announces.
    std::string body = "AIFF" + chunk("COMM", comm) + chunk("INST", inst) +
                       chunk("SSND", be32(0) + be32(0) + std::string(8, '\0'));
    // The FORM size counts everything after it, including the "AIFF" type tag.
    std::ofstream(root + "/i.aif", std::ios::binary) << ("FORM" + be32((uint32_t)body.size()) + body);
    ASSERT_EQ(call_open("i.aif", 1), 0);
    struct Case {
        const char *sel;
        long want;
    } cases[] = {{"getgain", -6},          {"getbasepitch", 60},       {"getdetune", 251},
                 {"getlowpitch", 16},      {"gethighpitch", 112},      {"getlowvelocity", 5},
                 {"gethighvelocity", 127}, {"getsustainloopstart", 3}, {"getsustainloopend", 4},
                 {"getreleaseloopstart", 7}, {"getreleaseloopend", 8}};
    for (const Case &c : cases) EXPECT_EQ(call_long(c.sel), c.want) << c.sel;

    // The instrument values read from i.aif are still answered after a WAVE file is written and
    // opened.
    make("w.wav", "WAVE", {0.0f, 0.1f}, 1);
    ASSERT_EQ(call_open("w.wav", 1), 0);
    EXPECT_EQ(call_long("getgain"), -6);
}

TEST(ReversibleAudioSource, BlocksComeBackwardsInReverseOrder)
{
    // a source whose sample n is n
    juce::AudioBuffer<float> ramp(1, 64);
    for (int i = 0; i < 64; i++) ramp.setSample(0, i, (float)i);
    // The buffer is used in place, without copying or looping, so ramp must outlive the source.
    juce::MemoryAudioSource mem(ramp, false, false);
    ReversibleAudioSource rev(&mem);
    // Blocks of 8 samples at 44.1 kHz, matching the 8-sample block the test reads into.
    rev.prepareToPlay(8, 44100);
    juce::AudioBuffer<float> block(1, 8);
    juce::AudioSourceChannelInfo info(&block, 0, 8);

    rev.setNextReadPosition(0);
    rev.getNextAudioBlock(info); // forwards: 0..7
    for (int i = 0; i < 8; i++) EXPECT_EQ(block.getSample(0, i), (float)i);

    // after a block that ended at 40 (32..39) each backward block holds the samples before the
    // previous one: 31..24, then 23..16, then 15..8
    rev.setNextReadPosition(40);
    // forward is set directly, so direction changes take effect at the next block.
    rev.forward = false;
    for (int b = 0; b < 3; b++) {
        rev.getNextAudioBlock(info);
        // Block b holds 31 - 8b down to 24 - 8b: b = 0 gives 31..24, b = 1 gives 23..16, b = 2
        // gives 15..8.
        for (int i = 0; i < 8; i++) EXPECT_EQ(block.getSample(0, i), (float)(31 - 8 * b - i)) << b << "/" << i;
    }
    rev.forward = true;
    // The last backward block covered samples 8..15, so reading forwards goes on with 16..23.
    rev.getNextAudioBlock(info); // forwards again from where the last block ended: 16..23
    for (int i = 0; i < 8; i++) EXPECT_EQ(block.getSample(0, i), (float)(16 + i));
}

TEST_F(JsoundfileTest, PlaybackBlocksStartSampleAndCallback)
{
    std::vector<float> ramp(2000);
    // The largest value, 1999 / 4096, is about 0.49, so no sample clips and the ramp rises
    // strictly.
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = (float)i / 4096.0f;
    make("ramp.wav", "WAVE", ramp, 1);
    double rate = 44100;
    // The host block size (64) and rate are given before the file is opened with its own
    // 512-sample block buffer.
    object_method(x, gensym("preparetoplay"), (void *)64, (void *)&rate);
    ASSERT_EQ(call_open("ramp.wav", 1, 512), 0);
    // The callback is a captureless lambda turned into a plain function pointer with unary plus,
    // so it can only count through a static.
    static int calls = 0;
    calls = 0;
    object_method(x, gensym("setcallback"), (void *)x, (void *)+[](t_object *) { calls++; });

    // The instance's channel info is read directly to follow where each call starts in the block
    // buffer.
    auto *info = (juce::AudioSourceChannelInfo *)x->channelinfo;
    std::vector<double> a(64), extra(64, 7.0);
    double *out[2] = {a.data(), extra.data()};
    object_method(x, gensym("start"));
    std::vector<double> got;
    for (int k = 0; k < 9; k++) {
        // The start advances by 64 each call and wraps at the block length: call k = 8 starts at
        // 512 % 512, that is 0.
        EXPECT_EQ(info->startSample, (k * 64) % 512) << k;
        object_method(x, gensym("playsamples"), (void *)2, (void *)64, (void *)out);
        got.insert(got.end(), a.begin(), a.end());
    }
    for (double v : extra) EXPECT_EQ(v, 0.0); // an output beyond the block buffer's channels is silent
    // at ratio 1 the file comes out in order
    int nonzero = 0;
    // The ramp must not fall, allowing 1e-6 for the conversion to double.
    for (size_t i = 1; i < got.size(); i++) {
        EXPECT_GE(got[i] + 1e-6, got[i - 1]) << i;
        nonzero += got[i] != 0;
    }
    // Of the 576 samples played, more than 500 must carry signal.
    EXPECT_GT(nonzero, 500);

    // a count that does not divide the block length never runs past the block buffer
    std::vector<double> big(700);
    double *bout[1] = {big.data()};
    // 700 is not a multiple of 512, so the read wraps inside the block buffer and the start must
    // still end below 512.
    object_method(x, gensym("playsamples"), (void *)1, (void *)700, (void *)bout);
    EXPECT_LT(info->startSample, 512);
    EXPECT_EQ(calls, 0);

    // After stop, the next playsamples call fires the completion callback once; a second call does
    // not fire it again.
    object_method(x, gensym("stop"));
    object_method(x, gensym("playsamples"), (void *)1, (void *)64, (void *)out);
    EXPECT_EQ(calls, 1);
    object_method(x, gensym("playsamples"), (void *)1, (void *)64, (void *)out);
    EXPECT_EQ(calls, 1);
    // A stop after resume is not followed by another callback.
    object_method(x, gensym("resume"));
    object_method(x, gensym("stop"));
    object_method(x, gensym("playsamples"), (void *)1, (void *)64, (void *)out);
    EXPECT_EQ(calls, 1); // resume does not arm the callback again
}

TEST_F(JsoundfileTest, ReversePlaybackThroughTheService)
{
    std::vector<float> ramp(4096);
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = (float)i / 8192.0f;
    make("ramp.wav", "WAVE", ramp, 1);
    double rate = 44100;
    object_method(x, gensym("preparetoplay"), (void *)64, (void *)&rate);
    ASSERT_EQ(call_open("ramp.wav", 1, 512), 0);
    object_method(x, gensym("start"));
    std::vector<double> a(64);
    double *out[1] = {a.data()};
    // Twenty forward blocks of 64 leave playback 1280 samples into the 4096-sample ramp.
    for (int k = 0; k < 20; k++) object_method(x, gensym("playsamples"), (void *)1, (void *)64, (void *)out);
    double forward_last = a[63];
    double back = -1;
    // The speed goes in through a pointer to a double; -1 plays backwards at the same rate.
    object_method(x, gensym("speed"), (void *)&back);
    std::vector<double> got;
    for (int k = 0; k < 6; k++) {
        object_method(x, gensym("playsamples"), (void *)1, (void *)64, (void *)out);
        got.insert(got.end(), a.begin(), a.end());
    }
    // after the resampler's short transition the samples fall
    int falling = 0;
    // The first block after the switch is skipped; of the 320 samples after it at least 288 must
    // be lower than the one before.
    for (size_t i = 64; i < got.size(); i++) falling += got[i] < got[i - 1];
    EXPECT_GT(falling, (int)(got.size() - 64) * 9 / 10);
    EXPECT_LT(got.back(), forward_last);
}
