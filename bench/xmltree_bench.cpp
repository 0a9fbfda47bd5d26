// The XML tree reading and writing a reference-page-like document of about 2 MB (many pages of
// running text with inline markup, method lists and attributes), made by the generator below,
// against expat alone parsing the same bytes with empty handlers (the floor any tree reader
// built on it stands on). Prints MB/s for each and the ratios; the last lines are the
// machine-readable summary.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "bench/expat_baseline.h"
#include "core/formats/xmltree.h"
#include "core/formats/xmltree_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "tests/support/test_kernel.h"

namespace {

// One reference page per object: digest and description with inline markup, a method list and
// an attribute list.
std::string make_document(size_t target)
{
    std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n<reference>\n";
    for (int page = 0; t.size() < target; ++page) {
        std::string n = "object" + std::to_string(page);
        t += "\t<refpage name=\"" + n + "\" category=\"Math &amp; Logic\">\n";
        t += "\t\t<digest>Process the <m>bang</m> and <m>int</m> messages of " + n + "</digest>\n";
        t += "\t\t<description>\n";
        for (int para = 0; para < 4; ++para)
            t += "\t\t\tThe <o>" + n + "</o> object counts <b>up</b> or <i>down</i> between the\n"
                 "\t\t\t<at>min</at> and <at>max</at> values (see <link type=\"refpage\" name=\"gate\">gate</link>);\n"
                 "\t\t\ta value &lt; 0 is allowed, and <ar>step</ar> sets the increment.\n";
        t += "\t\t</description>\n\t\t<methodlist>\n";
        for (int m = 0; m < 6; ++m) {
            t += "\t\t\t<method name=\"m" + std::to_string(m) + "\">\n\t\t\t\t<arglist>\n";
            t += "\t\t\t\t\t<arg name=\"value\" type=\"float\" optional=\"0\" id=\"" + std::to_string(m) + "\" />\n";
            t += "\t\t\t\t</arglist>\n\t\t\t\t<digest>Set the value</digest>\n";
            t += "\t\t\t\t<description>Sets <ar>value</ar> and outputs it.</description>\n\t\t\t</method>\n";
        }
        t += "\t\t</methodlist>\n\t</refpage>\n";
    }
    t += "</reference>\n";
    return t;
}

const std::string &document()
{
    static const std::string text = [] {
        nox_test_boot();
        return make_document(2 * 1000 * 1000);
    }();
    return text;
}

t_xmltree_document *new_document()
{
    return static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
}

// Reads the document into a new tree per iteration (the tree is freed outside the timing).
void BM_XmlTreeRead(benchmark::State &state)
{
    const std::string &t = document();
    for (auto _ : state) {
        t_xmltree_document *d = new_document();
        xmltree_document_read_frombuffer(d, t.data(), (long)t.size());
        state.PauseTiming();
        object_free(d);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
// The first read of the process, alone: every block of its tree lies in memory the process has not
// touched before, so it pays the system's page faults for the tree's whole footprint (on a
// virtual machine that can be most of the time). Registered first so that it runs first.
BENCHMARK(BM_XmlTreeRead)->Name("BM_XmlTreeReadCold")->Unit(benchmark::kMillisecond)->Iterations(1);
// Then reads once the memory of earlier trees is there to be reused, as expat's own figure below
// is the mean of many parses: the like-for-like comparison of the reading itself.
BENCHMARK(BM_XmlTreeRead)->Unit(benchmark::kMillisecond);

void write_bench(benchmark::State &state, long layout)
{
    const std::string &t = document();
    t_xmltree_document *d = new_document();
    xmltree_document_read_frombuffer(d, t.data(), (long)t.size());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = xmltree_detail::document_text(d, layout);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
    object_free(d);
}

void BM_XmlTreeWrite(benchmark::State &state) { write_bench(state, 0); }
BENCHMARK(BM_XmlTreeWrite)->Unit(benchmark::kMillisecond);

void BM_XmlTreeWriteRefpage(benchmark::State &state) { write_bench(state, XMLTREE_LAYOUT_REFPAGE); }
BENCHMARK(BM_XmlTreeWriteRefpage)->Unit(benchmark::kMillisecond);

void BM_ExpatEmptyHandlers(benchmark::State &state)
{
    const std::string &t = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(nox_bench::expat_parse_empty(t));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    nox_bench::TimesReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    double mb = (double)document().size() / 1e6;
    auto mbs = [&](const char *name) {
        auto it = rep.times.find(name);
        return it == rep.times.end() || it->second <= 0 ? 0.0 : mb / (it->second * 1e-9);
    };
    double cold = mbs("BM_XmlTreeReadCold/iterations:1"), read = mbs("BM_XmlTreeRead"), write = mbs("BM_XmlTreeWrite"),
           refpage = mbs("BM_XmlTreeWriteRefpage"), expat = mbs("BM_ExpatEmptyHandlers");
    std::printf("\ndocument: %.2f MB\n", mb);
    std::printf("first read %.1f MB/s, read %.1f MB/s, write %.1f MB/s, write (reference page) %.1f MB/s, expat alone %.1f MB/s\n",
                cold, read, write, refpage, expat);
    if (read > 0 && expat > 0)
        std::printf("summary: xmltree_read_time_vs_expat=%.2f\n", expat / read);
    if (cold > 0 && expat > 0)
        std::printf("summary: xmltree_first_read_time_vs_expat=%.2f\n", expat / cold);
    std::printf("summary: xmltree_read_mb_s=%.1f\n", read);
    std::printf("summary: xmltree_write_mb_s=%.1f\n", write);
    std::printf("summary: xmltree_write_refpage_mb_s=%.1f\n", refpage);
    std::printf("summary: expat_empty_handlers_mb_s=%.1f\n", expat);
    return 0;
}
