// A fixed table from interned symbols to values, looked up by the symbol's address: what the
// patcher view uses to route a notification name to its handler. Symbols are unique by name, so
// comparing addresses is comparing names exactly (case-sensitive). Open addressing over a power of
// two slots at most half full, a multiplicative hash of the address: a lookup is a multiply, a
// shift and one or two loads, whatever the row. When a symbol is entered twice the first entry
// is kept, so the table gives the first match of a list walked in its order. Filled once, then
// only read (any thread may read it; the views read it on the main thread).
#ifndef NOX_JPATCHERLIB_UI_SYMBOL_DISPATCH_TABLE_H
#define NOX_JPATCHERLIB_UI_SYMBOL_DISPATCH_TABLE_H

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/kernel/kernel_types.h"
#include "core/kernel/symbol.h"

template <typename Value> class SymbolDispatchTable {
public:
    struct Row {
        const char *name;
        Value value;
    };

    SymbolDispatchTable(std::initializer_list<Row> rows)
    {
        size_t size = 8;
        while (size < rows.size() * 2)
            size *= 2;
        slots.assign(size, Slot{nullptr, Value{}});
        mask = size - 1;
        for (unsigned bits = 0; (size_t{1} << bits) < size; bits++)
            shift = 64 - (bits + 1);
        for (const Row &r : rows)
            insert(gensym(r.name), r.value);
    }

    // The value entered for the symbol, or null when it has none.
    const Value *find(const t_symbol *s) const
    {
        if (!s)
            return nullptr;
        for (size_t i = slotOf(s);; i = (i + 1) & mask) {
            const Slot &slot = slots[i];
            if (slot.key == s)
                return &slot.value;
            if (!slot.key)
                return nullptr;
        }
    }

    size_t size() const { return count; }

private:
    struct Slot {
        const t_symbol *key;
        Value value;
    };

    size_t slotOf(const t_symbol *s) const
    {
        const auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(s));
        return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) >> shift) & mask;
    }

    void insert(const t_symbol *s, Value v)
    {
        for (size_t i = slotOf(s);; i = (i + 1) & mask) {
            if (slots[i].key == s)
                return; // the first entry of a name wins
            if (!slots[i].key) {
                slots[i] = Slot{s, std::move(v)};
                count++;
                return;
            }
        }
    }

    std::vector<Slot> slots;
    size_t mask = 0;
    unsigned shift = 63;
    size_t count = 0;
};

#endif
