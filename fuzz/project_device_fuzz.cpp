// Fuzz target: device files and the names of files a project folder holds. The input is used two
// ways, inside a scratch folder that is also the temporary folder:
//   1. as a device file: the header reader must answer within the bytes and the 128-byte limit, and
//      freezing a device project whose device patcher's file is these bytes must not crash (the
//      archive object is missing here, so it answers a failure once the device file is written);
//   2. cut at newlines into file names (without "/" and NUL), written into the root of a scratch
//      project (every third one in a subfolder), each with its own content, and organised with
//      all files: no file may be lost (each content is found once afterwards) and nothing may be
//      written outside the project folder.
#include <dirent.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/files/path.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/projects/project.h"
#include "jpatcherlib/projects/project_internal.h"
#include "system/sysfolders.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/test_kernel.h"

namespace
{

constexpr size_t kMaxInput = 8192;
constexpr size_t kMaxNames = 24;

std::string s_root;
short s_base = 0; // the scratch folder holding the project folder "Org"

void remove_tree()
{
    sysfolders_deletetree(s_root.c_str());
}

void write_file(const std::string &path, const std::string &text)
{
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

std::string read_file(const std::string &path)
{
    std::string out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

// Every regular file below a folder: relative name to content.
void collect(const std::string &base, const std::string &rel, std::map<std::string, std::string> &out)
{
    DIR *d = opendir((base + (rel.empty() ? "" : "/" + rel)).c_str());
    if (!d) return;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (lstat((base + "/" + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            collect(base, r, out);
        else
            out[r] = read_file(base + "/" + r);
    }
    closedir(d);
}

std::set<std::string> top_level()
{
    std::set<std::string> out;
    if (DIR *d = opendir(s_root.c_str())) {
        while (struct dirent *e = readdir(d))
            out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

short folder_id(const std::string &path)
{
    t_sysref r;
    if (sysref_frompath(&r, path.c_str())) return 0;
    return path_fromfsref(&r);
}

t_object *stageowner()
{
    static t_noxclass *c = nullptr;
    if (!c) {
        c = class_new("stageowner", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), c);
    }
    return static_cast<t_object *>(object_alloc(c));
}

void device_file(const std::string &bytes)
{
    size_t length = 0;
    if (nox_projects::parse_device_header(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                                          &length)) {
        if (length < 8 || length > nox_projects::kDeviceHeaderMax || length > bytes.size() ||
            memcmp(bytes.data() + length - 8, "ptch", 4))
            __builtin_trap();
    }
    // A device project whose device patcher was read from these bytes.
    write_file(s_root + "/dev/dev.akzd", bytes);
    auto *patcher = static_cast<t_jpatcher *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    if (!patcher) return;
    t_object *owner = stageowner();
    patcher->p_vol = folder_id(s_root + "/dev");
    patcher->p_filename = gensym("dev.akzd");
    object_obex_store(&patcher->p_ob, gensym("##devicename##"), reinterpret_cast<t_object *>(gensym("Dev")));
    object_obex_storeflags(&patcher->p_ob, gensym("##plugdevice##"), owner, 1);
    if (t_project *p = project_newfromdevice("Dev", &patcher->p_ob)) {
        (void)p;
        if (project_freezedevice_and_ziptofile(p, "frozen.akzd", s_base, "frozen.zip") == 0) __builtin_trap();
    }
    object_free(patcher); // frees its project
    object_free(owner);
}

void organise(const std::string &text)
{
    const std::string org = s_root + "/Org";
    sysfolders_deletetree(org.c_str());
    mkdir(org.c_str(), 0755);
    mkdir((org + "/sub").c_str(), 0755);
    std::map<std::string, std::string> before;
    size_t at = 0, count = 0;
    while (at <= text.size() && count < kMaxNames) {
        size_t nl = text.find('\n', at);
        std::string n = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        std::string clean;
        for (char c : n)
            if (c != '/' && c != '\0') clean += c;
        if (clean.size() > 200) clean.resize(200);
        if (!clean.empty() && clean != "." && clean != ".." && clean != "sub") {
            std::string rel = (count % 3 == 2 ? "sub/" : "") + clean;
            struct stat st;
            if (lstat((org + "/" + rel).c_str(), &st) != 0) {
                std::string content = "file " + std::to_string(count);
                write_file(org + "/" + rel, content);
                before[rel] = content;
            }
            ++count;
        }
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    short folder = folder_id(org);
    if (!folder) return;
    auto *p = static_cast<t_project *>(
        object_new(gensym("nobox"), gensym("project"), gensym("Org"), (void *)(t_ptr_int)folder, (void *)1));
    if (!p) return;
    project_organize(p, 1);
    object_free(p);
    std::map<std::string, std::string> after;
    collect(org, "", after);
    std::multiset<std::string> contents;
    for (const auto &f : after)
        contents.insert(f.second);
    for (const auto &f : before)
        if (contents.count(f.second) != 1) __builtin_trap(); // lost, or copied twice
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/nox-devfuzz-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    s_root = tmpl;
    atexit(remove_tree);
    mkdir((s_root + "/tmp").c_str(), 0755);
    mkdir((s_root + "/dev").c_str(), 0755);
    setenv("TMPDIR", (s_root + "/tmp").c_str(), 1);
    nox_test_boot_patcher();
    project_init();
    gensym("##is_host_Stage9##")->thing = reinterpret_cast<t_object *>(1);
    s_base = folder_id(s_root);
    if (!s_base) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::set<std::string> outside = top_level();
    device_file(text);
    organise(text);
    // Nothing new beside the project folder, the device folder and the temporary folder.
    if (top_level() != outside) {
        std::set<std::string> now = top_level();
        for (const std::string &n : now)
            if (!outside.count(n) && n != "Org") __builtin_trap();
    }
    nox_test_console_clear();
    return 0;
}
