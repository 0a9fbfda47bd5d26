// Fuzz target: the YAML dictionary reader on any bytes (read from a file, as the reader only reads
// files). A document that reads must write, and what was written must read again: a dictionary
// that loads always saves to a file that loads. Aliases and nesting are bounded, so neither time
// nor memory may grow beyond what the bounds allow (run with -rss_limit_mb and -timeout).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "fuzz/json_fuzz_common.h"

namespace {

std::string s_in, s_out;

std::string scratch_file(const char *what)
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/nox_yaml_fuzz_" + std::to_string(getpid()) + "_" + what +
           ".yaml";
}

// Stops the run, saying which check failed and what the console last said.
[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "yaml_dictionary_fuzz: %s\n", what);
    console_prequeue_drain([](void *, t_object *, long, long, const char *line) { fprintf(stderr, "  %s\n", line); }, nullptr);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    s_in = scratch_file("in");
    s_out = scratch_file("out");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = fopen(s_in.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
    t_dictionary *d = nullptr;
    if (dictionary_read_yaml(s_in.c_str(), 0, &d) == NOX_ERR_NONE) {
        if (!d)
            fail("a read that succeeded made no dictionary");
        if (dictionary_write_yaml(d, s_out.c_str(), 0) != NOX_ERR_NONE)
            fail("what was read could not be written");
        t_dictionary *back = nullptr;
        if (dictionary_read_yaml(s_out.c_str(), 0, &back) != NOX_ERR_NONE || !back)
            fail("what was written could not be read again");
        if (dictionary_getentrycount(back) != dictionary_getentrycount(d))
            fail("what was written read back with another number of entries");
        object_free(back);
        object_free(d);
    } else if (d) {
        fail("a read that failed handed out a dictionary");
    }
    json_fuzz_drain();
    return 0;
}
