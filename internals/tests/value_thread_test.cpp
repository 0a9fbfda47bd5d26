// value on two threads: one value object stores messages of changing length from a second thread
// (a clock's output in a patch) while another of the same name is banged on the main thread. The
// stored message is read and replaced under the bus's lock, so every sent message is one that was
// stored, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

using nox_test::box_new;
using nox_test::OutletRecorder;

TEST(ValueThreads, StoringOnOneThreadWhileBangingOnAnother)
{
    builtins_test_boot();
    sysmem_smallheap_bypass(1);
    t_object *a = box_new("value vthreads_x 1");
    t_object *b = box_new("value vthreads_x");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    OutletRecorder rb(b);
    std::atomic<bool> stop{false};
    // Lists of k copies of k, k from 1 to 40: each store of another length replaces the array.
    std::thread storer([&] {
        std::vector<t_atom> atoms(40);
        for (int round = 0; !stop.load() && round < 20000; round++) {
            const int k = round % 40 + 1;
            for (int i = 0; i < k; i++)
                atom_setlong(&atoms[static_cast<size_t>(i)], k);
            typedmess(a, gensym("list"), static_cast<short>(k), atoms.data());
        }
    });
    std::vector<std::string> bad;
    for (int i = 0; i < 5000; i++) {
        typedmess(b, gensym("bang"), 0, nullptr);
        for (const std::string &m : rb.take()) {
            // "0: k" or "0: list k k ... k" with k copies.
            std::string body = m.substr(3);
            if (body.rfind("list ", 0) == 0)
                body = body.substr(5);
            std::vector<std::string> words;
            size_t at = 0;
            while (at <= body.size()) {
                size_t sp = body.find(' ', at);
                words.push_back(body.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
                if (sp == std::string::npos)
                    break;
                at = sp + 1;
            }
            const std::string k = std::to_string(words.size());
            for (const std::string &w : words)
                if (w != k) {
                    bad.push_back(m);
                    break;
                }
        }
    }
    stop = true;
    storer.join();
    EXPECT_TRUE(bad.empty()) << "a message mixed from two stores: " << (bad.empty() ? "" : bad[0]);
    object_free(a);
    object_free(b);
    sysmem_smallheap_bypass(0);
}
