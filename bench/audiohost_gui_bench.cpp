// The audio services' costs per block: the device callback forwarder against calling the owner's
// block function directly, at 64 and 512 frames; a hosted plug-in's process call through the
// wrapper against the toolkit's own processBlock on the same plug-in.
#include <benchmark/benchmark.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/files/path.h"
#include "jpatcherlib/audiohost/jaudiowrapper.h"
#include "jpatcherlib/audiohost/jpluginwrapper.h"
#include "jpatcherlib/audiohost/tests/testplugin.h"
#include "system/sysfolders.h"
#include "tests/support/test_kernel.h"

namespace {

// The owner's block function: copies the inputs to the outputs, as a pass-through would.
void pass_through(void *, const float **inputs, int numinputs, float **outputs, int numoutputs, int numsamples)
{
    // Outputs without a matching input are left untouched; with 2 and 2, both channels are copied.
    for (int c = 0; c < numoutputs; c++)
        if (c < numinputs)
            memcpy(outputs[c], inputs[c], sizeof(float) * (size_t)numsamples);
}

// Two input channels filled with 0.1 and two output channels of `frames` samples, plus pointer
// arrays in the form the block functions take; built before the timed loop.
struct Blocks {
    explicit Blocks(int frames) : in(2, std::vector<float>(frames, 0.1f)), out(2, std::vector<float>(frames))
    {
        // The vectors are never resized after this, so these pointers stay valid for the life of
        // the object.
        inp[0] = in[0].data(), inp[1] = in[1].data();
        outp[0] = out[0].data(), outp[1] = out[1].data();
    }
    std::vector<std::vector<float>> in, out;
    const float *inp[2];
    float *outp[2];
};

t_jaudiowrapper *audio_wrapper()
{
    // Made once per process, with pass_through set as the wrapper's block function, so the
    // forwarder and the direct benchmark do the same copy.
    static t_jaudiowrapper *x = [] {
        nox_test_boot();
        jaudiowrapper_initclass();
        auto *w = jaudiowrapper_new(nullptr, gensym("Null"));
        jaudiowrapper_setiocallback(w, pass_through);
        return w;
    }();
    return x;
}

void BM_Device_Direct(benchmark::State &state)
{
    Blocks b((int)state.range(0));
    for (auto _ : state) {
        // A null owner is passed because pass_through ignores its first argument.
        pass_through(nullptr, b.inp, 2, b.outp, 2, (int)state.range(0));
        // ClobberMemory keeps the copy from being optimised away.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Device_Direct)->Arg(64)->Arg(512);

void BM_Device_Forwarder(benchmark::State &state)
{
    // The wrapper's callback field is cast to the device callback interface and called the way the
    // audio device would call it.
    auto *cb = (juce::AudioIODeviceCallback *)audio_wrapper()->callback;
    Blocks b((int)state.range(0));
    for (auto _ : state) {
        cb->audioDeviceIOCallbackWithContext(b.inp, 2, b.outp, 2, (int)state.range(0), {});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Device_Forwarder)->Arg(64)->Arg(512);

t_jpluginwrapper *plugin_wrapper()
{
    // Registers the test plug-in, writes its file into a scratch folder, opens it by name and path
    // id, and aborts if no wrapper results.
    static t_jpluginwrapper *x = [] {
        nox_test_boot();
        jpluginwrapper_initclass();
        testplugin_register();
        char tmpl[] = "/tmp/noxplugbench-XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        testplugin_writefile(std::string(tmpl) + "/one.txt", {"Bench 1"});
        short path = 0;
        char name[MAX_FILENAME_CHARS];
        path_frompathname((std::string(tmpl) + "/one.txt").c_str(), &path, name);
        auto *w = jpluginwrapper_new(gensym("VST"), name, path, nullptr, "", 0);
        if (!w)
            abort();
        // Set to 44,100 Hz and 512 frames before any processing; both the 64 and 512 frame runs
        // fit within that size.
        jpluginwrapper_setsamplerateandvectorsize(w, 44100, 512);
        return w;
    }();
    return x;
}

void BM_Plugin_ProcessBlock(benchmark::State &state)
{
    auto *p = (juce::AudioPluginInstance *)plugin_wrapper()->plugin;
    Blocks b((int)state.range(0));
    juce::MidiBuffer midi;
    for (auto _ : state) {
        // The buffer wraps the existing output channels rather than owning samples, so the plug-in
        // processes b.out in place.
        juce::AudioBuffer<float> buffer(b.outp, 2, (int)state.range(0));
        // Cleared each iteration so events the plug-in adds do not pile up from one block to the
        // next.
        midi.clear();
        p->processBlock(buffer, midi);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Plugin_ProcessBlock)->Arg(64)->Arg(512);

void BM_Plugin_Wrapper(benchmark::State &state)
{
    t_jpluginwrapper *x = plugin_wrapper();
    Blocks b((int)state.range(0));
    t_midieventbuf *in = midieventbuf_new(16), *out = midieventbuf_new(16);
    for (auto _ : state) {
        // Also processes the output channels in place, so both plug-in benchmarks do the same work
        // on the same memory.
        jpluginwrapper_perform(x, b.outp, 2, state.range(0), in, out);
        benchmark::ClobberMemory();
    }
    midieventbuf_free(in);
    midieventbuf_free(out);
}
BENCHMARK(BM_Plugin_Wrapper)->Arg(64)->Arg(512);

} // namespace

int main(int argc, char **argv)
{
    // Each ratio is the wrapped time over the direct time; the fourth field names the
    // machine-readable summary line.
    const nox_bench::RatioPair pairs[] = {
        {"device forwarder, 64 frames", "BM_Device_Forwarder/64", "BM_Device_Direct/64", "forwarder64"},
        {"device forwarder, 512 frames", "BM_Device_Forwarder/512", "BM_Device_Direct/512", "forwarder512"},
        {"plug-in perform, 64 frames", "BM_Plugin_Wrapper/64", "BM_Plugin_ProcessBlock/64", "perform64"},
        {"plug-in perform, 512 frames", "BM_Plugin_Wrapper/512", "BM_Plugin_ProcessBlock/512", "perform512"},
    };
    // Table layout: a 32-character name column, 12-character time columns with one decimal and
    // ratios with two.
    return nox_bench::run_and_print_ratios(argc, argv, pairs, std::size(pairs),
                                           {"wrapped (ns)", "direct (ns)", 32, 12, 1, 2});
}
