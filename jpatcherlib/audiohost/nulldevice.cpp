// The clocked null audio device type.
#include "jpatcherlib/audiohost/nulldevice.h"

#include <atomic>
#include <mutex>

// Each device gets its own copy of these rates when it is constructed, so a later
// nulldevice_setrates leaves devices that already exist unchanged; the lock guards against a
// setter on another thread.
const char *const k_nulldevice_typename = "Null";
const char *const k_nulldevice_outputname = "Null Output";
const char *const k_nulldevice_inputname = "Null Input";

namespace {

std::mutex s_rates_lock;
std::vector<double> s_rates;
// Incremented on every successful open and never decremented, so a test compares it before and
// after a call to tell whether the device was reopened.
std::atomic<long> s_opencount{0};

// Returns the set rates, or 44100 and 48000 while none are set; the copy is taken under the lock
// so the caller never sees a vector being replaced.
std::vector<double> current_rates()
{
    std::lock_guard<std::mutex> g(s_rates_lock);
    if (s_rates.empty())
        return {44100.0, 48000.0};
    return s_rates;
}

// The device runs its own thread that calls the callback once per block and then sleeps until the
// next block is due, so blocks arrive at roughly the opened sample rate.
class NullAudioIODevice final : public juce::AudioIODevice, private juce::Thread
{
  public:
    // The device is named after the output name when one is given, otherwise after the input name,
    // and each side has channels only if its name was non-empty.
    NullAudioIODevice(const juce::String &out, const juce::String &in)
        : AudioIODevice(out.isNotEmpty() ? out : in, k_nulldevice_typename), Thread("NullAudio"),
          hasoutput(out.isNotEmpty()), hasinput(in.isNotEmpty())
    {
        for (double r : current_rates())
            rates.add(r);
    }
    ~NullAudioIODevice() override { close(); }

    juce::StringArray getOutputChannelNames() override
    {
        return hasoutput ? juce::StringArray("Left", "Right") : juce::StringArray();
    }
    juce::StringArray getInputChannelNames() override
    {
        return hasinput ? juce::StringArray("In 1", "In 2") : juce::StringArray();
    }
    juce::Array<double> getAvailableSampleRates() override { return rates; }
    juce::Array<int> getAvailableBufferSizes() override { return {64, 128, 256, 512, 1024}; }
    int getDefaultBufferSize() override { return 512; }

    // Any earlier session is closed first, so calling open twice leaves one running session; a
    // rate of 0 or less picks the first offered rate, and a block size of 0 or less picks 512.
    juce::String open(const juce::BigInteger &inputs, const juce::BigInteger &outputs, double rate,
                      int block) override
    {
        close();
        if (rate > 0 && !rates.contains(rate))
            return "sample rate " + juce::String(rate) + " is not offered";
        samplerate = rate > 0 ? rate : rates.getFirst();
        blocksize = block > 0 ? block : getDefaultBufferSize();
        outs = outputs;
        // Clearing bits 2 to 255 keeps at most channels 0 and 1, the only two buffers there are; a
        // request for no channels stays at zero channels.
        outs.setRange(2, 254, false);
        ins = inputs;
        ins.setRange(2, 254, false);
        outbuffer.setSize(2, blocksize);
        inbuffer.setSize(2, blocksize);
        // The input buffer is cleared here and again before every block, so callbacks only ever
        // read silence.
        inbuffer.clear();
        isopen = true;
        ++s_opencount;
        return {};
    }
    void close() override
    {
        stop();
        isopen = false;
    }
    bool isOpen() override { return isopen; }
    // audioDeviceAboutToStart is called before the callback is stored, so it finishes before the
    // thread can deliver the first block; without a callback or while closed, start does nothing.
    void start(juce::AudioIODeviceCallback *cb) override
    {
        if (cb == nullptr || !isopen)
            return;
        stop();
        cb->audioDeviceAboutToStart(this);
        {
            const juce::ScopedLock sl(lock);
            callback = cb;
        }
        startThread(juce::Thread::Priority::high);
    }
    // The thread is stopped before the callback is taken out, so no block is running when
    // audioDeviceStopped is called; that call happens outside the lock.
    void stop() override
    {
        stopThread(2000);
        juce::AudioIODeviceCallback *old = nullptr;
        {
            const juce::ScopedLock sl(lock);
            std::swap(old, callback);
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }
    bool isPlaying() override
    {
        const juce::ScopedLock sl(lock);
        return callback != nullptr;
    }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blocksize; }
    double getCurrentSampleRate() override { return samplerate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outs; }
    juce::BigInteger getActiveInputChannels() const override { return ins; }
    int getOutputLatencyInSamples() override { return blocksize; }
    int getInputLatencyInSamples() override { return 0; }

  private:
    void run() override
    {
        // For example, 256 samples at 48000 Hz give a 5.333 ms block; channel counts are read
        // once, when the thread starts.
        const double blockms = 1000.0 * blocksize / samplerate;
        double next = juce::Time::getMillisecondCounterHiRes();
        const int nouts = outs.countNumberOfSetBits(), nins = ins.countNumberOfSetBits();
        while (!threadShouldExit()) {
            {
                // The callback runs under the same lock that start and stop use to swap it, so it
                // cannot be replaced while a block is running.
                const juce::ScopedLock sl(lock);
                if (callback != nullptr) {
                    inbuffer.clear();
                    callback->audioDeviceIOCallbackWithContext(inbuffer.getArrayOfReadPointers(), nins,
                                                               outbuffer.getArrayOfWritePointers(), nouts,
                                                               blocksize, {});
                }
            }
            // The deadline moves forward by whole blocks instead of being measured from now, so
            // lateness is not carried over; a thread that falls behind skips the wait until it has
            // caught up.
            next += blockms;
            const double wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                wait_ms(wait);
        }
    }
    // Truncates to whole milliseconds and never waits less than 1: 5.333 ms waits 5, and 0.4 ms
    // waits 1.
    void wait_ms(double ms) { juce::Thread::wait((int)ms > 0 ? (int)ms : 1); }

    juce::CriticalSection lock;
    juce::AudioIODeviceCallback *callback = nullptr;
    juce::AudioBuffer<float> outbuffer, inbuffer;
    juce::BigInteger outs, ins;
    juce::Array<double> rates;
    double samplerate = 44100.0;
    int blocksize = 512;
    bool isopen = false;
    const bool hasoutput, hasinput;
};

class NullAudioIODeviceType : public juce::AudioIODeviceType
{
  public:
    NullAudioIODeviceType() : AudioIODeviceType(k_nulldevice_typename) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputs) const override
    {
        return juce::StringArray(wantInputs ? k_nulldevice_inputname : k_nulldevice_outputname);
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    // Each type has only one device per direction, so any device that exists is at index 0.
    int getIndexOfDevice(juce::AudioIODevice *d, bool) const override { return d != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // Returns null when either name is neither empty nor this type's own name, or when both names
    // are empty.
    juce::AudioIODevice *createDevice(const juce::String &out, const juce::String &in) override
    {
        const bool outok = out.isEmpty() || out == k_nulldevice_outputname;
        const bool inok = in.isEmpty() || in == k_nulldevice_inputname;
        if (!outok || !inok || (out.isEmpty() && in.isEmpty()))
            return nullptr;
        return new NullAudioIODevice(out, in);
    }
};

} // namespace

void nulldevice_setrates(const std::vector<double> &rates)
{
    std::lock_guard<std::mutex> g(s_rates_lock);
    s_rates = rates;
}

long nulldevice_opencount() { return s_opencount.load(); }

std::unique_ptr<juce::AudioIODeviceType> nulldevice_newtype() { return std::make_unique<NullAudioIODeviceType>(); }
