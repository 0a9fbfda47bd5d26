// A generated folder tree for the file benchmarks: folders of files with the suffixes a search path
// holds (patchers in both formats, help files, text, media, names without a suffix).
#ifndef NOX_BENCH_BENCH_TREE_H
#define NOX_BENCH_BENCH_TREE_H

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "bench/bench_support.h"
#include "core/files/fileformat.h"
#include "core/files/path.h"

namespace nox_bench {

struct FileTree {
    std::string root;
    std::vector<short> folders;                          // path ids, in creation order
    std::vector<std::pair<short, std::string>> files;    // (folder, name)

    ~FileTree()
    {
        if (!root.empty()) std::filesystem::remove_all(root);
    }
};

// Starts the kernel's file layer once: formats and the path table.
inline void start_files()
{
    static bool started = false;
    if (started) return;
    started = true;
    start_objects();
    fileformat_init();
    path_init();
}

// `folders` folders (ten to a parent folder) of `perfolder` files each. File i of folder f is named
// "f<f>_<i>" with a suffix chosen by i; contents are short and of their type.
inline void make_file_tree(FileTree &t, int folders, int perfolder)
{
    start_files();
    char tmpl[] = "/tmp/noxbench-tree-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    t.root = tmpl;
    namespace fs = std::filesystem;
    static const char *suffixes[] = {".noxpat", ".pat", ".txt", ".noxhelp", "", ".wav", ".help", ".js"};
    static const char *contents[] = {"{\"patcher\":{}}", "max v2;", "text", "{}", "plain", "RIFF\x10\0\0\0WAVEfmt ",
                                     "max v2;", "post(1);"};
    for (int f = 0; f < folders; ++f) {
        fs::path dir = fs::path(t.root) / ("g" + std::to_string(f / 10)) / ("f" + std::to_string(f));
        fs::create_directories(dir);
        for (int i = 0; i < perfolder; ++i) {
            int k = (i + f) % 8;
            std::string name = "f" + std::to_string(f) + "_" + std::to_string(i) + suffixes[k];
            std::ofstream(dir / name, std::ios::binary) << contents[k];
        }
        short id = 0;
        char file[MAX_FILENAME_CHARS];
        if (path_frompathname(dir.c_str(), &id, file) != 0) continue;
        t.folders.push_back(id);
        for (int i = 0; i < perfolder; ++i) {
            int k = (i + f) % 8;
            t.files.emplace_back(id, "f" + std::to_string(f) + "_" + std::to_string(i) + suffixes[k]);
        }
    }
}

} // namespace nox_bench

#endif
