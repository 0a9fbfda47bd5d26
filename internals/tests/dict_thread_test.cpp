// dict on two threads: one box of a name stores values from a second thread (a clock's output in
// a patch) while another box of the same name reads and removes them on the main thread. Both
// take the dictionary's shared lock, so a reader never meets an entry another thread is freeing:
// every value read is one that was stored, whole (run under ThreadSanitizer and AddressSanitizer
// too).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

namespace dict_thread_test {

using nox_test::box_new;
using nox_test::OutletRecorder;

TEST(DictThreads, StoringOnOneThreadWhileReadingAndRemovingOnAnother)
{
    builtins_test_boot();
    t_object *a = box_new("dict dthreads_shared");
    t_object *b = box_new("dict dthreads_shared");
    ASSERT_TRUE(a && b);
    OutletRecorder rb(b);
    std::atomic<bool> stop{false};
    // Keys k0..k7, each set to a list of n copies of n (a new array each time), or replaced by a
    // path into a sub-dictionary.
    std::thread storer([&] {
        std::vector<t_atom> atoms(9);
        for (int round = 0; !stop.load() && round < 20000; round++) {
            const int n = round % 8 + 1;
            atom_setsym(&atoms[0], gensym(("k" + std::to_string(round % 8)).c_str()));
            for (int i = 1; i <= n; i++)
                atom_setlong(&atoms[static_cast<size_t>(i)], n);
            typedmess(a, gensym("set"), static_cast<short>(n + 1), atoms.data());
            if (round % 5 == 0) {
                atom_setsym(&atoms[0], gensym("sub::deep::v"));
                atom_setlong(&atoms[1], round);
                typedmess(a, gensym("replace"), 2, atoms.data());
            }
        }
    });
    std::vector<std::string> bad;
    t_atom key;
    for (int i = 0; i < 4000; i++) {
        atom_setsym(&key, gensym(("k" + std::to_string(i % 8)).c_str()));
        typedmess(b, gensym("get"), 1, &key);
        if (i % 3 == 0)
            typedmess(b, gensym("remove"), 1, &key);
        if (i % 7 == 0) {
            atom_setsym(&key, gensym("sub"));
            typedmess(b, gensym("remove"), 1, &key);
            typedmess(b, gensym("getkeys"), 0, nullptr);
        }
        for (const std::string &m : rb.take()) {
            // "1: kN n n ... n" with n copies of n.
            if (m.rfind("1: k", 0) != 0)
                continue;
            std::vector<std::string> words;
            size_t at = m.find(' ', 3) + 1;
            while (at > 0 && at <= m.size()) {
                const size_t sp = m.find(' ', at);
                words.push_back(m.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
                at = sp == std::string::npos ? 0 : sp + 1;
            }
            for (const std::string &w : words)
                if (w != std::to_string(words.size()))
                    bad.push_back(m);
        }
    }
    stop = true;
    storer.join();
    EXPECT_TRUE(bad.empty()) << "a value mixed from two stores: " << (bad.empty() ? "" : bad[0]);
    nox_test_console_clear(); // gets of keys removed meanwhile post "index out of range"
    object_free(a);
    object_free(b);
}

} // namespace dict_thread_test
