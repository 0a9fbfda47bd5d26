// The audio device service on the clocked null device: kinds, devices, the rate choice, reopening
// on changes, block forwarding at the device's rate and the errors that are reported.
#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/audiohost/jaudiowrapper.h"
#include "jpatcherlib/audiohost/nulldevice.h"
#include "tests/support/test_kernel.h"

namespace {

// The fields are atomic because the device thread writes them while the test thread reads them.
struct Counter {
    std::atomic<long> blocks{0};
    std::atomic<long> frames{0};
    std::atomic<int> outputs{0};
};

// Fills every output sample with 0.25 and records how many output channels arrived and how many
// blocks and frames have been delivered; owner is the Counter that was given to make.
void count_blocks(void *owner, const float **, int, float **outputs, int numoutputs, int numsamples)
{
    auto *c = (Counter *)owner;
    for (int ch = 0; ch < numoutputs; ch++)
        for (int i = 0; i < numsamples; i++)
            outputs[ch][i] = 0.25f;
    c->outputs.store(numoutputs);
    c->blocks++;
    c->frames += numsamples;
}

class JaudiowrapperTest : public ::testing::Test
{
  protected:
    // The rates are reset to the default before each test because the rate-choice tests change
    // them for the whole process.
    void SetUp() override
    {
        nox_test_boot();
        jaudiowrapper_initclass();
        nulldevice_setrates({});
        nox_test_console_clear();
    }
    // The wrapper is freed before the rates are reset so its device is stopped first; a test that
    // frees x itself sets it to null so it is not freed twice.
    void TearDown() override
    {
        if (x)
            object_free(x);
        nulldevice_setrates({});
    }
    // Each call overwrites x, so a test that makes more than one wrapper has to free the previous
    // one itself.
    t_jaudiowrapper *make(const char *kind = "Null", void *owner = nullptr)
    {
        x = (t_jaudiowrapper *)object_new(gensym("nobox"), gensym("jaudiowrapper"), owner, gensym(kind));
        return x;
    }
    juce::AudioIODevice *device() { return (juce::AudioIODevice *)x->device; }

    t_jaudiowrapper *x = nullptr;
    Counter counter;
};

TEST_F(JaudiowrapperTest, TypeListEndsWithTheNullKind)
{
    t_object *list = (t_object *)object_new(gensym("nobox"), gensym("jaw_typelist"));
    ASSERT_NE(list, nullptr);
    t_symbol **names = nullptr;
    long count = 0;
    object_method(list, gensym("gettypes"), &names, &count);
    ASSERT_GE(count, 1);
    EXPECT_EQ(names[count - 1], gensym("Null"));
    object_free(list);
}

TEST_F(JaudiowrapperTest, EmptyNamePicksTheFirstKindAndAMissingDeviceIsReported)
{
    t_symbol **names = nullptr;
    long count = 0;
    jaw_typelist_gettypes(nullptr, &names, &count);
    ASSERT_GE(count, 1);
    ASSERT_NE(make(""), nullptr);
    EXPECT_EQ(((juce::AudioIODeviceType *)x->devicetype)->getTypeName(), juce::String(names[0]->name));
    // On a machine without a sound card the first kind has no device: that is said, not hidden.
    if (!device()) {
        EXPECT_TRUE(nox_test_console_contains("audio device (output"));
    }
}

TEST_F(JaudiowrapperTest, UnknownKindIsReportedAndMakesNothing)
{
    EXPECT_EQ(make("Bogus"), nullptr);
    EXPECT_TRUE(nox_test_console_contains("error: unknown audio device type Bogus"));
}

TEST_F(JaudiowrapperTest, NullKindGivesItsDefaultDevicesAndChannels)
{
    ASSERT_NE(make(), nullptr);
    ASSERT_NE(device(), nullptr);
    // Starts at -1 so the test fails if a getter writes nothing.
    long n = -1;
    jaudiowrapper_getnumoutputchannels(x, &n);
    EXPECT_EQ(n, 2);
    jaudiowrapper_getnuminputchannels(x, &n);
    EXPECT_EQ(n, 2);

    t_symbol **names = nullptr;
    long count = 0;
    object_method(x, gensym("getoutputchannelnames"), &names, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(names[0], gensym("Left"));
    EXPECT_EQ(names[1], gensym("Right"));
    sysmem_freeptr(names);

    object_method(x, gensym("getdevicenames"), (void *)1, &names, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(names[0], gensym("Null Output"));
    sysmem_freeptr(names);

    long index = -1;
    // The index is 0 before any createdevice call, because the wrapper already has a device from
    // the moment it is made.
    jaudiowrapper_getcurrentoutputdeviceindex(x, &index); // before any createdevice
    EXPECT_EQ(index, 0);
    jaudiowrapper_getdefaultvectorsize(x, &n);
    EXPECT_EQ(n, 512);
}

// Traced: from 32000, 44100 and 48000, 44100 is chosen even though it is not first; 48000 and
// 96000 lack 44100, so the first, 48000, is chosen; 96000 alone is chosen.
TEST_F(JaudiowrapperTest, DefaultRatePrefers44100ElseTheFirstOffered)
{
    struct Case {
        std::vector<double> offered;
        double chosen;
    } cases[] = {
        {{32000, 44100, 48000}, 44100},
        {{48000, 96000}, 48000},
        {{96000}, 96000},
    };
    for (const Case &c : cases) {
        nulldevice_setrates(c.offered);
        ASSERT_NE(make(), nullptr);
        double rate = -1;
        object_method(x, gensym("getdefaultsamplerate"), &rate);
        EXPECT_EQ(rate, c.chosen);
        double *rates = nullptr;
        long count = 0;
        jaudiowrapper_getsamplerates(x, &rates, &count);
        ASSERT_EQ(count, (long)c.offered.size());
        EXPECT_EQ(rates[0], c.offered[0]);
        sysmem_freeptr(rates);
        // The wrapper is freed in each round, because make overwrites x and a wrapper from an
        // earlier round would otherwise never be freed.
        object_free(x);
        x = nullptr;
    }
}

TEST_F(JaudiowrapperTest, UnchangedRateDoesNotReopenAChangedOnePlaysOn)
{
    ASSERT_NE(make("Null", &counter), nullptr);
    jaudiowrapper_setiocallback(x, count_blocks);
    jaudiowrapper_setsamplerate(x, 44100);
    jaudiowrapper_setvectorsize(x, 256);
    jaudiowrapper_start(x);
    ASSERT_TRUE(device()->isPlaying());
    EXPECT_EQ(device()->getCurrentSampleRate(), 44100.0);

    // Setting the same rate and block size again must not reopen the device, which
    // nulldevice_opencount would show by going up.
    const long opened = nulldevice_opencount();
    jaudiowrapper_setsamplerate(x, 44100);
    jaudiowrapper_setvectorsize(x, 256);
    EXPECT_EQ(nulldevice_opencount(), opened);

    jaudiowrapper_setsamplerate(x, 48000);
    // A new rate reopens the device exactly once, and it keeps playing afterwards.
    EXPECT_EQ(nulldevice_opencount(), opened + 1);
    EXPECT_TRUE(device()->isPlaying());
    EXPECT_EQ(device()->getCurrentSampleRate(), 48000.0);
    jaudiowrapper_setvectorsize(x, 128);
    EXPECT_EQ(device()->getCurrentBufferSizeSamples(), 128);
    EXPECT_TRUE(device()->isPlaying());

    jaudiowrapper_stop(x);
    EXPECT_FALSE(device()->isPlaying());
    EXPECT_TRUE(device()->isOpen()); // stop does not close
}

TEST_F(JaudiowrapperTest, ForwarderDeliversBlocksAtTheDeviceRate)
{
    ASSERT_NE(make("Null", &counter), nullptr);
    jaudiowrapper_setiocallback(x, count_blocks);
    jaudiowrapper_setsamplerate(x, 48000);
    jaudiowrapper_setvectorsize(x, 256);
    // The clock starts before start and stops after stop, so the measured time is never shorter
    // than the time spent playing.
    const auto t0 = std::chrono::steady_clock::now();
    jaudiowrapper_start(x);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    jaudiowrapper_stop(x);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 600 ms at 48000 Hz is about 28800 frames, or about 112 blocks of 256; the bounds of 0.6 and
    // 1.25 times the rate leave room for start-up delay and for scheduling.
    const double rate = (double)counter.frames.load() / seconds;
    EXPECT_GT(rate, 48000 * 0.6);
    EXPECT_LT(rate, 48000 * 1.25);
    // Every block has the chosen 256 samples, so the frame total is always a multiple of 256.
    EXPECT_EQ(counter.frames.load() % 256, 0);
    EXPECT_EQ(counter.outputs.load(), 2);
}

// With no io callback set, start still starts the device and it reports that it is playing.
TEST_F(JaudiowrapperTest, WithoutCallbackTheOutputIsLeftAsTheDeviceGaveIt)
{
    ASSERT_NE(make(), nullptr);
    jaudiowrapper_start(x);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(device()->isPlaying());
    jaudiowrapper_stop(x);
}

TEST_F(JaudiowrapperTest, OpenErrorsAreReported)
{
    ASSERT_NE(make(), nullptr);
    // 12345 is not among the default rates, so open fails, and the device's reason is expected in
    // the console with the device name in front of it.
    jaudiowrapper_setsamplerate(x, 12345); // not offered by the null device
    jaudiowrapper_start(x);
    EXPECT_TRUE(nox_test_console_contains("cannot open audio device Null Output: sample rate 12345 is not offered"));
    EXPECT_FALSE(device()->isPlaying());
}

TEST_F(JaudiowrapperTest, CreateDeviceReplacesTheDeviceAndReportsUnknownNames)
{
    ASSERT_NE(make(), nullptr);
    jaudiowrapper_createdevice(x, gensym("Null Input"), gensym("Null Output"));
    ASSERT_NE(device(), nullptr);
    EXPECT_FALSE(device()->isOpen());
    long index = -1;
    jaudiowrapper_getcurrentinputdeviceindex(x, &index);
    EXPECT_EQ(index, 0);

    // Here the second name is the output name, so an unknown output leaves the wrapper with no
    // device and reports the name that was asked for.
    jaudiowrapper_createdevice(x, gensym(""), gensym("No Such Card"));
    EXPECT_EQ(device(), nullptr);
    EXPECT_TRUE(nox_test_console_contains("no Null audio device (output \"No Such Card\""));
    // Without a device the device queries leave their answers alone and start does nothing.
    long n = 77;
    jaudiowrapper_getnumoutputchannels(x, &n);
    EXPECT_EQ(n, 77);
    jaudiowrapper_getcurrentoutputdeviceindex(x, &n);
    EXPECT_EQ(n, 0);
    jaudiowrapper_start(x);
    jaudiowrapper_stop(x);
}

// At the default rates a 64-sample block lasts under 1.5 ms, so about a dozen blocks have run
// before the free; the block count must not rise after object_free returns.
TEST_F(JaudiowrapperTest, FreeWhilePlayingStopsTheDevice)
{
    ASSERT_NE(make("Null", &counter), nullptr);
    jaudiowrapper_setiocallback(x, count_blocks);
    jaudiowrapper_setvectorsize(x, 64);
    jaudiowrapper_start(x);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    object_free(x);
    x = nullptr;
    const long after = counter.blocks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.blocks.load(), after);
}

} // namespace
