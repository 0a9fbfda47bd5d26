// Baseline of the toolkit's compression, which the compressed patcher text goes through.
#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

static void BM_GzipPatcherLikeText(benchmark::State &state)
{
    juce::String text;
    // Each of the 2,000 lines differs only in its id number, so the text repeats heavily, much as
    // a saved patcher does.
    for (int i = 0; i < 2000; ++i)
        text << "{ \"box\" : { \"id\" : \"obj-" << i << "\", \"maxclass\" : \"newobj\", \"text\" : \"+ 1\" } },\n";
    const auto utf8 = text.toRawUTF8();
    const auto size = strlen(utf8);
    for (auto _ : state) {
        juce::MemoryOutputStream out;
        {
            // Level 6. The stream lives in its own block so that its destructor flushes the
            // compressed tail into out before the size is read.
            juce::GZIPCompressorOutputStream z(out, 6);
            z.write(utf8, size);
        }
        benchmark::DoNotOptimize(out.getDataSize());
    }
    // Counts the uncompressed input, so bytes/s is text compressed per second.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
}
BENCHMARK(BM_GzipPatcherLikeText);

BENCHMARK_MAIN();
