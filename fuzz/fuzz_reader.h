// Reading a fuzz input one value at a time: past the end every byte reads as 0, so a target never
// has to check the length before taking what its format asks for.
#ifndef NOX_FUZZ_FUZZ_READER_H
#define NOX_FUZZ_FUZZ_READER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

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
    // Calls f(start, length) for each piece of the bytes left, split at newlines (the newlines
    // left out); the bytes stay to be read.
    template <typename F> void lines(F f) const
    {
        const char *q = reinterpret_cast<const char *>(p);
        const char *end = q + n;
        while (q < end) {
            const char *nl = static_cast<const char *>(memchr(q, '\n', static_cast<size_t>(end - q)));
            const char *stop = nl ? nl : end;
            f(q, static_cast<size_t>(stop - q));
            q = nl ? nl + 1 : end;
        }
    }
    // The bytes left as texts split at zero bytes (the zeros left out): one text more than there
    // are zeros, so no bytes left give one empty text. The bytes stay to be read.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out(1);
        for (size_t i = 0; i < n; i++) {
            if (p[i] == 0)
                out.emplace_back();
            else
                out.back() += static_cast<char>(p[i]);
        }
        return out;
    }
};

} // namespace nox_fuzz

#endif
