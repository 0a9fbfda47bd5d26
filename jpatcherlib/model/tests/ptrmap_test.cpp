// The model's flat pointer map: every key stays findable through growth and through erasures in
// the middle of probe runs (at up to half load, runs of several keys form), checked against a
// node-based map after each step.
#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "jpatcherlib/model/ptrmap.h"

namespace {

using nox_model::PtrMap;

const void *key(uintptr_t i) { return reinterpret_cast<const void *>((i + 1) * 8); }

void expect_same(PtrMap<long> &m, const std::unordered_map<const void *, long> &ref, uintptr_t keys)
{
    ASSERT_EQ(m.size(), ref.size());
    for (uintptr_t i = 0; i < keys; i++) {
        auto it = ref.find(key(i));
        long *v = m.find(key(i));
        if (it == ref.end())
            EXPECT_EQ(v, nullptr) << "key " << i;
        else {
            ASSERT_NE(v, nullptr) << "key " << i;
            EXPECT_EQ(*v, it->second) << "key " << i;
        }
    }
}

TEST(PtrMap, FindsEveryKeyThroughGrowthAndErasures)
{
    PtrMap<long> m;
    std::unordered_map<const void *, long> ref;
    const uintptr_t keys = 600;
    EXPECT_EQ(m.find(key(0)), nullptr); // empty
    m.erase(key(0));                    // erasing from an empty map does nothing
    for (uintptr_t i = 0; i < keys; i++) {
        m.set(key(i), long(i));
        ref[key(i)] = long(i);
    }
    expect_same(m, ref, keys);
    // Erase every third key, then every other of the rest, checking all keys after each pass
    // (a wrong backward shift hides a key behind an empty place).
    for (uintptr_t step : {3u, 2u}) {
        for (uintptr_t i = 0; i < keys; i += step) {
            m.erase(key(i));
            ref.erase(key(i));
        }
        expect_same(m, ref, keys);
    }
    // Keys given again get their new value; get_or_insert keeps a stored value.
    for (uintptr_t i = 0; i < keys; i += 5) {
        m.set(key(i), -long(i));
        ref[key(i)] = -long(i);
    }
    EXPECT_EQ(m.get_or_insert(key(5), 99), -5);
    expect_same(m, ref, keys);
    m.clear();
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.find(key(5)), nullptr);
}

} // namespace
