// A map from non-null pointer keys to small values kept in one array (open addressing with
// linear probing, at most half full). A node-based map makes one block per key; the model's
// per-load tables (box ids, the cords of a batch) are filled once per box or cord while a file
// loads, where that was several allocations per box. Growing may throw std::bad_alloc.
#ifndef NOX_MODEL_PTRMAP_H
#define NOX_MODEL_PTRMAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nox_model {

template <class V> class PtrMap {
public:
    // The value of a key, or null.
    V *find(const void *key)
    {
        if (!key || m_slots.empty())
            return nullptr;
        for (size_t i = home(key);; i = (i + 1) & mask()) {
            if (m_slots[i].key == key)
                return &m_slots[i].value;
            if (!m_slots[i].key)
                return nullptr;
        }
    }
    bool contains(const void *key) { return find(key) != nullptr; }

    // The value of a key, stored as `init` first when the key is new. `key` is not null.
    V &get_or_insert(const void *key, const V &init)
    {
        if (V *v = find(key))
            return *v;
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        size_t i = home(key);
        while (m_slots[i].key)
            i = (i + 1) & mask();
        m_slots[i] = {key, init};
        m_count++;
        return m_slots[i].value;
    }

    // Stores the value of a key (replacing the one it had).
    void set(const void *key, const V &value) { get_or_insert(key, value) = value; }

    void erase(const void *key)
    {
        if (!key || m_slots.empty())
            return;
        size_t i = home(key);
        while (m_slots[i].key != key) {
            if (!m_slots[i].key)
                return;
            i = (i + 1) & mask();
        }
        // Backward shift: each later key of the run moves into the hole when its home place
        // does not lie between the hole and it, so no probe ever stops early at the hole.
        size_t hole = i;
        for (size_t j = (i + 1) & mask(); m_slots[j].key; j = (j + 1) & mask()) {
            size_t h = home(m_slots[j].key);
            bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
            if (!stays) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole] = {};
        m_count--;
    }

    void clear()
    {
        m_slots.clear();
        m_count = 0;
    }
    size_t size() const { return m_count; }

private:
    struct Slot {
        const void *key = nullptr;
        V value{};
    };
    size_t mask() const { return m_slots.size() - 1; }
    static size_t home_in(const void *key, size_t mask)
    {
        uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) >> 3) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & mask;
    }
    size_t home(const void *key) const { return home_in(key, mask()); }
    // The new array is made before the old one is given up, so a failure leaves the map whole.
    void grow()
    {
        std::vector<Slot> bigger(m_slots.empty() ? 16 : m_slots.size() * 2);
        const size_t m = bigger.size() - 1;
        for (const Slot &s : m_slots)
            if (s.key) {
                size_t i = home_in(s.key, m);
                while (bigger[i].key)
                    i = (i + 1) & m;
                bigger[i] = s;
            }
        m_slots.swap(bigger);
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

} // namespace nox_model

#endif
