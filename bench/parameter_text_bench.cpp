// Parameter value text, in one run and per unit style:
//   text to value through the record (the reader makes a regular-expression object for each
//   call, as the design has it) against matching the same pattern with PCRE2 directly;
//   value to text through the record against snprintf of the same format.
// Times are per call; the ratios are printed at the end.
#include <benchmark/benchmark.h>

// Defined before pcre2.h so that the header maps pcre2_compile, pcre2_match and the other calls to
// the 8-bit library, which matches the char strings passed below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "core/kernel/object.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "parameter/param_object.h"
#include "parameter/param_text.h"
#include "parameter/parameter.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace
{

// Builds the record once, on the first call, through a function-local static set by a lambda, so
// every benchmark here shares one record. The two hooks are assigned before booting and loading,
// so they are in place when the param_tester box is made.
t_param_object *record()
{
    static t_param_object *made = [] {
        g_nox_objecthooks.class_parameter_init = class_parameter_init;
        g_nox_objecthooks.object_parameter_alloc = object_parameter_alloc;
        nox_test_boot_patcher();
        parameter_init();
        // The range -100000..100000 holds every value in k_styles, whose largest magnitude is
        // 1500.
        t_jpatcher *p = nox_test_patcher_fromjson(
            "{\"patcher\":{\"boxes\":[{\"box\":{\"id\":\"obj-1\",\"noxclass\":\"param_tester\",\"patching_rect\":[0,0,20,20],"
            "\"parameter_enable\":1,\"saved_attribute_attributes\":{\"valueof\":{\"parameter_longname\":\"v\","
            "\"parameter_type\":0,\"parameter_mmin\":-100000,\"parameter_mmax\":100000}}}}]}}");
        nox_test_run_low();
        // Takes the parameter record of the first box's object, index 0. A failed load leaves the
        // static null for the rest of the run.
        return p ? static_cast<t_param_object *>(object_parameter_lookup(jbox_get_object(jpatcher_get_firstobject(p)), 0))
                 : nullptr;
    }();
    return made;
}

struct Style {
    long style;
    const char *text;  // typed text
    double value;      // value shown
    const char *format; // the format the style writes that value with
};
// The row order must match the argument indices 0 to 3 registered below and the Time, Hertz,
// deciBel and Pan pairs in main.
const Style k_styles[] = {{PARAM_UNIT_TIME, "250 ms", 250, "%.0f ms"},
                          {PARAM_UNIT_HERTZ, "1.5 kHz", 1500, "%.2f kHz"},
                          {PARAM_UNIT_DECIBEL, "-6 dB", -6, "%.1f dB"},
                          {PARAM_UNIT_PAN, "10L", -10, "%ldL"}};

// The type and unit style are written to the shared record before each timing, so the previous
// benchmark's style never carries over.
void BM_TextToValue(benchmark::State &state)
{
    t_param_object *x = record();
    const Style &s = k_styles[state.range(0)];
    x->parameter_type = PARAM_TYPE_FLOAT;
    x->parameter_unitstyle = (int32_t)s.style;
    double v = 0;
    for (auto _ : state) {
        param_object_parameter_stringtovalue(x, &v, s.text);
        benchmark::DoNotOptimize(v);
    }
}

// The pattern is compiled once, outside the loop, so this side times only the match.
void BM_Pcre2Match(benchmark::State &state)
{
    const Style &s = k_styles[state.range(0)];
    // Group 1 is an optional signed decimal, "-INF" or empty, and group 2 is an upper-case unit or
    // empty. For example, "1.5 KHZ" gives "1.5" and "KHZ", because HZ fails on 'K' and KHZ
    // matches.
    const char *pattern = "([-+]?[0-9]*\\.?[0-9]+|-INF|) *(ST|HZ|KHZ|DB|S|MS|%|L|R|)";
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &err,
                                     &off, nullptr);
    pcre2_match_data *md = pcre2_match_data_create_from_pattern(code, nullptr);
    // The unit alternatives are upper case only and no caseless option is set, so the subject is
    // upper-cased once. For example, "250 ms" becomes "250 MS".
    std::string upper = s.text;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    for (auto _ : state) {
        // On a match pcre2_match returns one more than the highest group set, so "250 MS" gives 3.
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(upper.c_str()), upper.size(), 0, 0, md, nullptr);
        benchmark::DoNotOptimize(rc);
    }
    pcre2_match_data_free(md);
    pcre2_code_free(code);
}

void BM_ValueToText(benchmark::State &state)
{
    t_param_object *x = record();
    const Style &s = k_styles[state.range(0)];
    x->parameter_type = PARAM_TYPE_FLOAT;
    x->parameter_unitstyle = (int32_t)s.style;
    char b[256];
    for (auto _ : state) {
        param_object_parameter_valuetostring(x, b, sizeof b, s.value);
        benchmark::DoNotOptimize(b);
    }
}

// Mirrors the text the record is expected to write for each style.
void BM_Snprintf(benchmark::State &state)
{
    const Style &s = k_styles[state.range(0)];
    char b[256];
    // Only the Pan row's "%ld" takes a long, so the branch is chosen once, before timing.
    const bool integer = strstr(s.format, "%ld") != nullptr;
    for (auto _ : state) {
        // Pan prints the magnitude, so -10 becomes "10L". Hertz is scaled, so 1500 * 0.001 prints
        // as "1.50 kHz", while -6 prints as "-6.0 dB".
        if (integer)
            snprintf(b, sizeof b, s.format, (long)(s.value < 0 ? -s.value : s.value));
        else
            snprintf(b, sizeof b, s.format, s.style == PARAM_UNIT_HERTZ ? s.value * 0.001 : s.value);
        benchmark::DoNotOptimize(b);
    }
}

// Each registration runs arguments 0 to 3 and is named like "BM_TextToValue/0", the names that
// main's pairs look up.
BENCHMARK(BM_TextToValue)->DenseRange(0, 3);
BENCHMARK(BM_Pcre2Match)->DenseRange(0, 3);
BENCHMARK(BM_ValueToText)->DenseRange(0, 3);
BENCHMARK(BM_Snprintf)->DenseRange(0, 3);

} // namespace

int main(int argc, char **argv)
{
    // Each entry holds a label, the numerator and denominator benchmark names, and a short key.
    // Their names must match the registrations above.
    static const nox_bench::RatioPair pairs[] = {
        {"text to value, Time / PCRE2", "BM_TextToValue/0", "BM_Pcre2Match/0", "time_in"},
        {"text to value, Hertz / PCRE2", "BM_TextToValue/1", "BM_Pcre2Match/1", "hertz_in"},
        {"text to value, deciBel / PCRE2", "BM_TextToValue/2", "BM_Pcre2Match/2", "db_in"},
        {"text to value, Pan / PCRE2", "BM_TextToValue/3", "BM_Pcre2Match/3", "pan_in"},
        {"value to text, Time / snprintf", "BM_ValueToText/0", "BM_Snprintf/0", "time_out"},
        {"value to text, Hertz / snprintf", "BM_ValueToText/1", "BM_Snprintf/1", "hertz_out"},
        {"value to text, deciBel / snprintf", "BM_ValueToText/2", "BM_Snprintf/2", "db_out"},
        {"value to text, Pan / snprintf", "BM_ValueToText/3", "BM_Snprintf/3", "pan_out"},
    };
    static const nox_bench::RatioTable table = {"record ns", "plain ns", 36, 12, 0, 2};
    // The count 8 must equal the number of entries in pairs.
    return nox_bench::run_and_print_ratios(argc, argv, pairs, 8, table);
}
