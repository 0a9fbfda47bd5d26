// Replays a fuzz target's inputs without the fuzzing engine: the target's entry function is linked
// with this main, which feeds it every file of the folders (and the single files) named on the
// command line, in name order. A target stops the program (abort, or a sanitizer report) on an
// input that shows a fault, so a replay that finishes has found none. Built with the ordinary
// compiler, so the corpus is checked by every test run.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);
// Called after the last input when the target defines it (fuzz_toolkit.h: the toolkit's shut-down).
extern "C" __attribute__((weak)) void NoxFuzzReplayFinished();

namespace {

bool read_file(const std::filesystem::path &p, std::vector<uint8_t> &out)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s <folder or file>...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; i++) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto &e : std::filesystem::directory_iterator(p, ec))
                if (e.is_regular_file(ec))
                    files.push_back(e.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (std::filesystem::is_regular_file(p, ec)) {
            inputs.push_back(p);
        } else {
            fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    std::vector<uint8_t> data;
    for (const auto &p : inputs) {
        if (!read_file(p, data)) {
            fprintf(stderr, "%s: cannot read\n", p.c_str());
            return 2;
        }
        // Each input is printed before it runs, so the one that stops the program is named last.
        fprintf(stderr, "replay %s (%zu bytes)\n", p.c_str(), data.size());
        // The engine passes a block of exactly the input's size; so does this (an empty input
        // gets a valid pointer to no bytes).
        uint8_t *copy = static_cast<uint8_t *>(malloc(data.empty() ? 1 : data.size()));
        if (!copy)
            return 2;
        std::copy(data.begin(), data.end(), copy);
        LLVMFuzzerTestOneInput(copy, data.size());
        free(copy);
    }
    if (NoxFuzzReplayFinished)
        NoxFuzzReplayFinished();
    fprintf(stderr, "%zu inputs replayed without fault\n", inputs.size());
    return 0;
}
