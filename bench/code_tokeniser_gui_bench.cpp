// Tokenising a 1 MB script in each language with our tokeniser, against the toolkit's C++
// tokeniser on the same text in the same run (bytes per second; the ratio of times is printed at
// the end: the target is 1.5 or less). A few run-time function names are registered, as script
// engines do, so the lists are searched.
#include <benchmark/benchmark.h>

#include <string>

#include <juce_gui_extra/juce_gui_extra.h>

#include "bench/bench_support.h"
#include "jpatcherlib/components/CodeTokenisers.h"

namespace {

// Each sample packs comments, strings, hex and exponent numbers, operators and registered function
// calls into one block, so the repeated text exercises most token kinds.
const char *const kJS = "// Moves every point of the list by the step, wrapping at the edges.\n"
                        "function advance(points, step) {\n"
                        "\tvar out = new Array();\n"
                        "\tfor (var i = 0; i < points.length; i++) {\n"
                        "\t\tvar p = points[i] * 1.5e2 + 0x1F - .25;\n"
                        "\t\tif (p >= 127 && step != -1) p %= 128; /* wrap */\n"
                        "\t\tout.push(\"point \" + i + ': ' + p);\n"
                        "\t\tpost(out[i]);\n"
                        "\t}\n"
                        "\treturn out;\n"
                        "}\n";

const char *const kLua = "-- Moves every point of the list by the step, wrapping at the edges.\n"
                         "local function advance(points, step)\n"
                         "\tlocal out = {}\n"
                         "\tfor i = 1, #points do\n"
                         "\t\tlocal p = points[i] * 1.5e2 + 0x1F - .25\n"
                         "\t\tif p >= 127 and step ~= -1 then p = p % 128 end --[[ wrap ]]\n"
                         "\t\tout[i] = \"point \" .. i .. ': ' .. p\n"
                         "\t\tprint(out[i])\n"
                         "\tend\n"
                         "\treturn out\n"
                         "end\n";

const char *const kExpr = "// scales the inputs\n"
                          "out1 = in1 * twopi + sin(in2 / 2.5e1) - 0x1F;\n"
                          "if (in3 >= PI && in4 != -1) {\n"
                          "\tout2 = clamp(in3, 0., 1.) * sqrt2; /* keep */\n"
                          "} else {\n"
                          "\tout2 = in4 % 128;\n"
                          "}\n"
                          "out3 = scale(in5, 0, 127, -1., 1.);\n";

// Repeats the sample until the text reaches at least 1 MiB (1,048,576 bytes), so it always ends on
// a whole copy of the sample.
juce::String script(const char *sample)
{
    std::string s;
    while (s.size() < 1024 * 1024)
        s += sample;
    return juce::String::fromUTF8(s.data(), (int)s.size());
}

// The function names go into lists shared by each tokeniser class, so they are added only once
// even though every benchmark calls this.
void registerNames()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The names are registered the way script engines register them, so the tokenisers have real
    // lists to search while they read identifiers.
    for (const char *n : {"post", "messnamed", "outlet", "arrayfromargs"})
        JSCodeTokeniser::addFunctionName(n, 0);
    for (const char *n : {"getvalueof", "setvalueof"})
        JSCodeTokeniser::addFunctionName(n, 1);
    for (const char *n : {"sin", "cos", "clamp", "scale"})
        ExprCodeTokeniser::addFunctionName(n, 0);
    for (const char *n : {"print", "pairs", "ipairs", "tostring"})
        LuaCodeTokeniser::addFunctionName(n, 0);
}

template <typename Tokeniser> void tokenise(benchmark::State &state, const char *sample)
{
    registerNames();
    // The document is filled before the timed loop, so only tokenising is measured.
    juce::CodeDocument doc;
    doc.replaceAllContent(script(sample));
    Tokeniser tokeniser;
    const int end = doc.getNumCharacters();
    for (auto _ : state) {
        // A new iterator for each iteration starts again at position 0 of the same document.
        juce::CodeDocument::Iterator it(doc);
        long tokens = 0;
        // The loop stops on the iterator's position rather than on any token type, so every token
        // counts, whitespace included, and the C++ tokeniser reads exactly the same span.
        while (it.getPosition() < end) {
            tokeniser.readNextToken(it);
            tokens++;
        }
        // Keeps the token count live so the loop cannot be dropped.
        benchmark::DoNotOptimize(tokens);
    }
    // Bytes per iteration are the document's whole UTF-8 size, and ours and the C++ tokeniser are
    // charged for the same text, so their bytes per second can be compared directly.
    state.SetBytesProcessed((int64_t)state.iterations() * doc.getAllContent().getNumBytesAsUTF8());
}

// Each language is run twice on the same sample: once with our tokeniser and once with the
// toolkit's C++ tokeniser, which forms the baseline of the pair.
void BM_Tokenise_JS(benchmark::State &s) { tokenise<JSCodeTokeniser>(s, kJS); }
void BM_Tokenise_JS_Cpp(benchmark::State &s) { tokenise<juce::CPlusPlusCodeTokeniser>(s, kJS); }
void BM_Tokenise_Lua(benchmark::State &s) { tokenise<LuaCodeTokeniser>(s, kLua); }
void BM_Tokenise_Lua_Cpp(benchmark::State &s) { tokenise<juce::CPlusPlusCodeTokeniser>(s, kLua); }
void BM_Tokenise_Expr(benchmark::State &s) { tokenise<ExprCodeTokeniser>(s, kExpr); }
void BM_Tokenise_Expr_Cpp(benchmark::State &s) { tokenise<juce::CPlusPlusCodeTokeniser>(s, kExpr); }

BENCHMARK(BM_Tokenise_JS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenise_JS_Cpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenise_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenise_Lua_Cpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenise_Expr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenise_Expr_Cpp)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Each entry names a row label, the benchmark for our tokeniser, the benchmark for the C++
    // tokeniser and a summary key; the ratio divides the first benchmark's time by the second's.
    const nox_bench::RatioPair pairs[] = {
        {"JavaScript, 1 MB", "BM_Tokenise_JS", "BM_Tokenise_JS_Cpp", "js"},
        {"Lua, 1 MB", "BM_Tokenise_Lua", "BM_Tokenise_Lua_Cpp", "lua"},
        {"expression, 1 MB", "BM_Tokenise_Expr", "BM_Tokenise_Expr_Cpp", "expr"},
    };
    return nox_bench::run_and_print_ratios(argc, argv, pairs, std::size(pairs),
                                           {"ours (ns)", "C++ (ns)", 20, 14, 0, 2});
}
