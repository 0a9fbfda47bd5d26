// Menus: one opening of a 300-command menu whose targets all answer "updatecommand" (the whole
// update rule, and the menu's own update alone), and the listing of a 2,000-file folder tree into
// menus (subfolders as submenus) against a plain std::filesystem walk of the same tree. The ratio
// of the last two is the listing's overhead: file types, entries, ids and native items.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/path.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/jcommand.h"
#include "core/shell/jmenu.h"
#include "tests/support/test_kernel.h"

namespace
{

struct Target {
    t_object ob;
};

// Answers the "updatecommand" message by adding one to the counter it is handed through its last
// argument, and returns 1 whatever it is given.
long target_update(t_object *, t_symbol *, long *extra)
{
    ++*extra;
    return 1;
}

t_jmenu *big_menu()
{
    // The lambda runs once per process, so both update benchmarks and tree() share one kernel
    // boot, one target class and one 300-command menu, however many times the benchmark functions
    // are called.
    static t_jmenu *menu = [] {
        nox_test_boot();
        jmenu_install();
        jmenu_init();
        // Instances carry only the object header, so sizeof(Target) is all the class needs.
        t_noxclass *c = class_new("menubenchtarget", nullptr, nullptr, sizeof(Target), nullptr, 0);
        class_addmethod(c, nox_kernel_internal::as_method(target_update), "updatecommand", atomtype_private, 0);
        class_register(gensym("nobox"), c);
        // Binding an instance to the symbol gives the name "menubenchtarget", which every command
        // below gives as its target, an object to receive "updatecommand".
        gensym("menubenchtarget")->thing = static_cast<t_object *>(object_alloc(c));
        t_jmenu *m = jmenu_new(gensym("benchmenu"), gensym("Bench"), gensym(""), nullptr, nullptr, nullptr, nullptr,
                               nullptr, 0, 0, nullptr);
        // The 300 commands here are the 300 that both update benchmarks count per iteration.
        for (int i = 0; i < 300; i++) {
            std::string name = "benchcmd" + std::to_string(i);
            t_jcommand *cmd = jcommand_new(gensym(name.c_str()), gensym(name.c_str()), gensym("menubenchtarget"),
                                           nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, 0, nullptr);
            jmenu_add(m, cmd);
        }
        return m;
    }();
    return menu;
}

void BM_UpdateRule300(benchmark::State &state)
{
    t_jmenu *m = big_menu();
    // The window argument is null and the menu is passed by its native handle, so each pass runs
    // the full update rule over all 300 commands.
    for (auto _ : state)
        interface_setmenus_forwindow(nullptr, m->m_native);
    // Items are commands, so items per second reads as commands updated per second.
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_UpdateRule300)->Unit(benchmark::kMicrosecond);

void BM_MenuUpdate300(benchmark::State &state)
{
    t_jmenu *m = big_menu();
    // Only the menu's own update runs here, which separates its share from the full rule measured
    // above.
    for (auto _ : state)
        jmenu_update(m, nullptr);
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_MenuUpdate300)->Unit(benchmark::kMicrosecond);

// 20 folders of 100 patcher files each.
const std::string &tree()
{
    // Built once per process; mkdtemp replaces the X's in tmpl in place, and if it fails the fixed
    // path is used instead, with create_directories making it.
    static std::string root = [] {
        // The kernel and the menu system must be started before fileformat_add, and big_menu()
        // does that.
        big_menu();
        // Registers the extension every generated file carries, so the listing sees the files as a
        // known type.
        fileformat_add(gensym(".json"), gensym("JSON"), 0, nullptr, nullptr);
        char tmpl[] = "/tmp/noxmenubench-XXXXXX";
        std::string d = mkdtemp(tmpl) ? tmpl : "/tmp/noxmenubench";
        for (int f = 0; f < 20; f++) {
            std::string sub = d + "/folder" + std::to_string(f);
            std::filesystem::create_directories(sub);
            // 20 folders times 100 files gives the 2,000 files both listing benchmarks count; each
            // file holds "{}".
            for (int i = 0; i < 100; i++)
                std::ofstream(sub + "/patch" + std::to_string(i) + ".json") << "{}";
        }
        return d;
    }();
    return root;
}

void BM_EnumeratePathTree2000(benchmark::State &state)
{
    const std::string &root = tree();
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    // Turns the temporary root into the path id that jmenu_enumerate_path takes.
    path_frompathname(root.c_str(), &id, name);
    // One menu and command for every run of the benchmark function.
    static t_jmenu *m = jmenu_new(gensym("benchfiles"), gensym("Files"), gensym(""), nullptr, nullptr, nullptr,
                                  nullptr, nullptr, 0, 0, nullptr);
    static t_jcommand *c = jcommand_new(gensym("benchfiles"), gensym("Files"), gensym("menubenchtarget"), nullptr,
                                        nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 0, nullptr);
    // Every iteration lists the whole tree again into the same menu and command.
    for (auto _ : state)
        jmenu_enumerate_path(m, c, id, JMENU_PATH_SUBFOLDERS, nullptr, 1, nullptr);
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_EnumeratePathTree2000)->Unit(benchmark::kMillisecond);

void BM_FilesystemTree2000(benchmark::State &state)
{
    const std::string &root = tree();
    for (auto _ : state) {
        std::vector<std::string> names;
        // The walk also yields the 20 folder entries, so each pass collects 2,020 names while only
        // the 2,000 files are counted as items.
        for (const auto &e : std::filesystem::recursive_directory_iterator(root))
            names.push_back(e.path().filename().string());
        // Passing the data pointer keeps the collected names from being optimised away.
        benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_FilesystemTree2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
