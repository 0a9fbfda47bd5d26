// Reading a fuzz input one value at a time: past the end every byte reads as 0, so a target never
// has to check the length before taking what its format asks for.
#ifndef NOX_FUZZ_FUZZ_READER_H
#define NOX_FUZZ_FUZZ_READER_H

#include <stddef.h>
#include <stdint.h>

namespace nox_fuzz {

struct Reader {
    const uint8_t *p;
    size_t n;
    bool more() const { return n > 0; }
    uint8_t byte()
    {
        if (!n)
            return 0;
        n--;
        return *p++;
    }
    // Four bytes, the first the lowest.
    uint32_t word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
};

} // namespace nox_fuzz

#endif
