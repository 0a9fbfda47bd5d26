// The reference-page reader on a generated page of about 200 KB that names both group pages
// (loaded once, before the timing): its bytes read into the XML tree and walked into the
// class-information dictionary, against the XML tree's read of the same bytes alone and expat
// alone with empty handlers. Prints the times and the ratios; the last lines are the
// machine-readable summary.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "bench/expat_baseline.h"
#include "core/formats/xmltree.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/refpages/refpage.h"
#include "core/refpages/refpage_reader_internal.h"
#include "tests/support/test_kernel.h"

namespace {

// Repeated as every description on the generated pages, so the walk meets inline tags of several
// kinds, a link with attributes, an escaped "&lt;", a line break, and tabs and newlines inside the
// text, rather than plain text only.
const char *const kDescription =
    "The <o>rp.bench</o> object mixes <m>bang</m> and <m>int</m> messages between <at>min</at> and\n"
    "\t\t\t<at>max</at> (see <link type=\"refpage\" module=\"core\" name=\"gate\">gate</link>); a value &lt; 0 ,\n"
    "\t\t\tand <ar>step</ar> sets the increment.<br/>Second line.";

// Grows the page in two phases: methods are added until the text reaches half of target, then
// attributes until it reaches target - 2000, and the fixed closing lists follow. With target
// 200000, methods stop at the first size of at least 100000 and attributes at the first of at
// least 198000, so the result is close to target but not exact.
std::string make_page(size_t target)
{
    // The page carries the empty mop and OB3D elements, and its quiver method list uses the same
    // five names that make_group gives its methods.
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<q51object name=\"rp.bench\" module=\"core, video\" "
                    "category=\"Video\">\n\t<digest>Mix matrices</digest>\n\t<description>";
    t += kDescription;
    t += "</description>\n\t<objarglist>\n";
    for (int i = 0; i < 8; i++)
        t += "\t\t<objarg id=\"" + std::to_string(i) + "\" name=\"arg" + std::to_string(i) +
             "\" type=\"int\" optional=\"1\"><digest>Argument</digest><description>" + kDescription +
             "</description></objarg>\n";
    t += "\t</objarglist>\n\t<mop matrixinputcount=\"1\" matrixoutputcount=\"1\"/>\n\t<OB3D/>\n\t<methodlist>\n";
    int m = 0;
    // The size is checked before each append, so the last method appended may carry the text past
    // target / 2.
    while (t.size() < target / 2) {
        t += "\t\t<method name=\"m" + std::to_string(m++) + "\"><arglist><arg name=\"a\" type=\"int\" optional=\"0\"/>"
             "<arggroup><arg name=\"b\" type=\"float\" optional=\"1\"/></arggroup></arglist><digest>Set it</digest>"
             "<description>" + kDescription + "</description></method>\n";
    }
    t += "\t</methodlist>\n\t<quivermethodlist>\n";
    for (const char *q : {"outputmatrix", "clear", "draw", "bang", "getattributes"})
        t += std::string("\t\t<quivermethod name=\"") + q + "\"/>\n";
    t += "\t</quivermethodlist>\n\t<attributelist>\n";
    int a = 0;
    // The 2000 bytes held back leave room for the quiver attribute list, the see-also list and the
    // closing tag that are appended after this loop.
    while (t.size() < target - 2000) {
        t += "\t\t<attribute name=\"at" + std::to_string(a++) + "\" get=\"1\" set=\"1\" type=\"int\" size=\"1\">"
             "<digest>A setting</digest><description>" + kDescription + "</description><attributelist>"
             "<attribute name=\"default\" get=\"1\" set=\"1\" type=\"int\" size=\"1\" value=\"3\"/>"
             "<attribute name=\"enumvals\" get=\"1\" set=\"1\" type=\"atom\" size=\"2\"><enumlist>"
             "<enum name=\"low\"><digest>Low</digest></enum><enum name=\"high\"><digest>High</digest></enum>"
             "</enumlist></attribute></attributelist></attribute>\n";
    }
    t += "\t</attributelist>\n\t<quiverattributelist>\n";
    for (const char *q : {"in2_planecount", "out_type", "dim", "enable", "inlet"})
        t += std::string("\t\t<quiverattribute name=\"") + q + "\"/>\n";
    t += "\t</quiverattributelist>\n\t<seealsolist><seealso name=\"gate\"/></seealsolist>\n</q51object>\n";
    return t;
}

// Builds a small group page with five methods and five attributes. The method names are the ones
// the main page's quiver method list names, and the attribute names use a bracketed "[in/out]_"
// form.
std::string make_group(const char *name)
{
    std::string t = std::string("<?xml version=\"1.0\"?>\n<q51object name=\"") + name + "\"><methodlist>";
    for (const char *m : {"outputmatrix", "clear", "draw", "bang", "getattributes"})
        t += std::string("<method name=\"") + m + "\"><digest>Group message</digest><description>" + kDescription +
             "</description></method>";
    t += "</methodlist><attributelist>";
    for (const char *a : {"[in/out]_planecount", "[in/out]_type", "[in/out]_dim", "enable", "inlet"})
        t += std::string("<attribute name=\"") + a + "\" get=\"1\" set=\"1\" type=\"int\" size=\"1\">"
             "<digest>Group attribute</digest></attribute>";
    return t + "</attributelist></q51object>\n";
}

// The caller owns the returned document and releases it with object_free.
t_xmltree_document *new_document()
{
    return static_cast<t_xmltree_document *>(object_new(gensym("nobox"), gensym("xmltree_document")));
}

// Puts a group page into its slots as the reader's first use would.
void load_group(t_xmltree_document *&page, t_linklist *&methods, t_linklist *&attributes, const char *name)
{
    // The three slots are references to the reader's state fields. Both element lists are
    // therefore stored straight into that state, next to the document they come from.
    std::string text = make_group(name);
    page = new_document();
    xmltree_document_read_frombuffer(page, text.data(), (long)text.size());
    methods = xmltree_document_getelementsbytagname(page, gensym("method"));
    attributes = xmltree_document_getelementsbytagname(page, gensym("attribute"));
}

// Every benchmark shares one generated page. The static initializer runs on the first call only,
// so booting, loading the group pages and generating the text all happen before any timed loop.
const std::string &page()
{
    static const std::string text = [] {
        nox_test_boot();
        // The reset comes before the group pages are loaded, so it cannot undo the slots filled on
        // the next lines.
        object_refpage_reader_reset();
        t_refpage_state *st = object_refpage_state();
        load_group(st->mop_page, st->mop_methods, st->mop_attributes, "qvr.group-mop");
        load_group(st->ob3d_page, st->ob3d_methods, st->ob3d_attributes, "qvr.group-gl");
        return make_page(200 * 1000);
    }();
    return text;
}

// Each iteration reads the page into a new tree and walks it into a dictionary. Timing is paused
// while both are freed, so the figure covers reading plus building only. Bytes processed are the
// iterations times the page size, which gives a throughput for the page.
void BM_RefpageReader(benchmark::State &state)
{
    const std::string &t = page();
    t_symbol *name = gensym("rp.bench");
    for (auto _ : state) {
        t_xmltree_document *d = new_document();
        xmltree_document_read_frombuffer(d, t.data(), (long)t.size());
        t_dictionary *info = object_refpage_dictionary_fromdocument(d, name);
        benchmark::DoNotOptimize(info);
        state.PauseTiming();
        object_free(info);
        object_free(d);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_RefpageReader)->Unit(benchmark::kMillisecond);

// The reader's own walk alone: the page read into its tree once, then walked into a dictionary
// each time (what the reader adds to the tree's read).
void BM_RefpageWalkAlone(benchmark::State &state)
{
    const std::string &t = page();
    t_symbol *name = gensym("rp.bench");
    t_xmltree_document *d = new_document();
    xmltree_document_read_frombuffer(d, t.data(), (long)t.size());
    for (auto _ : state) {
        t_dictionary *info = object_refpage_dictionary_fromdocument(d, name);
        benchmark::DoNotOptimize(info);
        state.PauseTiming();
        object_free(info);
        state.ResumeTiming();
    }
    object_free(d);
    // The page's bytes are credited here although nothing is read inside the loop. This keeps the
    // byte rate comparable with the reader and tree figures.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_RefpageWalkAlone)->Unit(benchmark::kMillisecond);

// This benchmark repeats BM_RefpageReader without the walk, and it is the divisor of both summary
// ratios that refer to the tree.
void BM_XmlTreeReadAlone(benchmark::State &state)
{
    const std::string &t = page();
    for (auto _ : state) {
        t_xmltree_document *d = new_document();
        xmltree_document_read_frombuffer(d, t.data(), (long)t.size());
        state.PauseTiming();
        object_free(d);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_XmlTreeReadAlone)->Unit(benchmark::kMillisecond);

// DoNotOptimize keeps the parse result alive, so the baseline's work cannot be dropped.
void BM_ExpatEmptyHandlers(benchmark::State &state)
{
    const std::string &t = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(nox_bench::expat_parse_empty(t));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
}
BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

} // namespace

// Runs the benchmarks with a reporter that keeps each benchmark's time by name. Unrecognized
// arguments end the program with status 1 before anything runs.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    nox_bench::TimesReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    // A benchmark that did not run, for example one left out by a filter, reads as 0. Each ratio
    // below is printed only when its divisor is positive.
    auto ns = [&](const char *name) {
        auto it = rep.times.find(name);
        return it == rep.times.end() ? 0.0 : it->second;
    };
    double reader = ns("BM_RefpageReader"), tree = ns("BM_XmlTreeReadAlone"), expat = ns("BM_ExpatEmptyHandlers");
    double walk = ns("BM_RefpageWalkAlone");
    // The times are in nanoseconds, hence the division by 1e6 for milliseconds. The page size
    // divided by 1e3 prints as KB: 201300 bytes prints as 201.3.
    std::printf("\npage: %.1f KB\n", (double)page().size() / 1e3);
    std::printf("reader %.2f ms, tree alone %.2f ms, expat alone %.2f ms\n", reader / 1e6, tree / 1e6, expat / 1e6);
    if (tree > 0)
        std::printf("summary: refpage_reader_time_vs_tree_read=%.2f\n", reader / tree);
    if (tree > 0 && walk > 0)
        std::printf("summary: refpage_walk_alone_vs_tree_read=%.2f\n", walk / tree);
    if (expat > 0)
        std::printf("summary: refpage_reader_time_vs_expat=%.2f\n", reader / expat);
    // Makes the same reset call that page() made before it loaded the group pages.
    object_refpage_reader_reset();
    return 0;
}
