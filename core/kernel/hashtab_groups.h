// Tag words of the kernel's open-addressing indexes (the hash table's and the dictionary's), and the
// atomic field access and change count both share.
//
// Both indexes keep their places in groups of seven, each group led by one 64-bit word whose low
// seven bytes tag the seven places: 0 for an empty place (a probe ends at a group that has one),
// 1 for a removed one (a tombstone: probes go on past it), else the tag of the live key there, 2
// to 255, taken from the key's hash. A lookup compares its tag with all seven bytes in a few word
// operations and looks closer only at the places that match, so its branches go the same way
// nearly every time, however full the group.
#ifndef NOX_KERNEL_HASHTAB_GROUPS_H
#define NOX_KERNEL_HASHTAB_GROUPS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nox_tag_groups {

constexpr size_t kWidth = 7;
constexpr uint64_t kEmpty = 0;
constexpr uint64_t kRemoved = 1;

// A key's hash: its bits times a large odd constant. The group comes from the low bits mixed
// with middle ones, the tag from the top byte, moved off the two reserved values.
inline uint64_t hash_of(uintptr_t key) { return static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull; }
inline size_t group_of(uint64_t h, size_t gmask) { return static_cast<size_t>(h ^ (h >> 29)) & gmask; }
inline uint64_t tag_of(uint64_t h)
{
    const uint64_t t = h >> 56;
    return t + (static_cast<uint64_t>(t < 2) << 1);
}

constexpr uint64_t kOnes = 0x0001010101010101ull;  // the low bit of each of the seven tag bytes
constexpr uint64_t kHighs = 0x0080808080808080ull; // the high bit of each of the seven tag bytes
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// The high bit of each of the seven tag bytes of `w` that is zero (exactly: no carry crosses a
// byte, so every bit found is a real one).
inline uint64_t zero_bytes(uint64_t w) { return ~(((w & kLow7) + kLow7) | w | kLow7) & kHighs; }
// ... that equals `tag`.
inline uint64_t tag_bytes(uint64_t w, uint64_t tag) { return zero_bytes(w ^ (tag * kOnes)); }
// The place of the lowest bit found.
inline size_t place_of(uint64_t bits) { return static_cast<size_t>(__builtin_ctzll(bits)) >> 3; }
inline uint64_t tag_at(uint64_t w, size_t j) { return (w >> (8 * j)) & 0xFF; }
inline uint64_t with_tag(uint64_t w, size_t j, uint64_t tag) { return (w & ~(uint64_t(0xFF) << (8 * j))) | tag << (8 * j); }

// Every field of an index is read and written as an atomic (relaxed) by its lock-free readers and
// its writers.
template <typename T> inline T ld(const T &field) { return std::atomic_ref<const T>(field).load(std::memory_order_relaxed); }
template <typename T> inline void st(T &field, T v) { std::atomic_ref<T>(field).store(v, std::memory_order_relaxed); }

// Places in an array of groups.
template <class Array> inline size_t capacity(const Array *a) { return (a->gmask + 1) * kWidth; }

// The change window of an index's seqlock (its atomic `seq`): readers that overlap it try again.
template <class Index> inline void change_begin(Index *ix)
{
    ix->seq.store(ix->seq.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}
template <class Index> inline void change_end(Index *ix)
{
    ix->seq.store(ix->seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}
// Whether the reader's noted count `s1` was even (no change under way) and no change began or
// ended since.
template <class Index> inline bool unchanged(const Index *ix, uint64_t s1)
{
    std::atomic_thread_fence(std::memory_order_acquire);
    return ix->seq.load(std::memory_order_relaxed) == s1 && !(s1 & 1);
}

} // namespace nox_tag_groups

#endif
