// The 6-bit text codec of binary data: one encoder and one decoder for every user.
#include "core/formats/sixbit_text.h"

#include <cstdint>
#include <cstring>

#include "core/kernel/sysmem.h"

namespace nox_sixbit {

namespace {

// The 64 characters in order: a 6-bit value is its index here, and kValues maps each character
// back to that index.
const char kTable[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

} // namespace

void encode(const unsigned char *bytes, size_t count, char *out)
{
    // Three bytes make four characters; the tail goes bit by bit.
    size_t whole = count / 3, k = 0;
    // Each group packs its three bytes into v with the first byte lowest, then takes 6 bits at a
    // time from the bottom, so the first character holds the low 6 bits of the first byte.
    for (size_t i = 0; i < whole; i++) {
        const unsigned char *b = bytes + 3 * i;
        uint32_t v = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16);
        out[k++] = kTable[v & 63];
        out[k++] = kTable[(v >> 6) & 63];
        out[k++] = kTable[(v >> 12) & 63];
        out[k++] = kTable[(v >> 18) & 63];
    }
    size_t rest = count - 3 * whole;
    if (rest) {
        uint32_t v = bytes[3 * whole];
        if (rest == 2) v |= (uint32_t)bytes[3 * whole + 1] << 8;
        // The rest is 1 or 2 bytes: (8 + 5) / 6 = 2 characters for one, (16 + 5) / 6 = 3 for two.
        // Worked: the single byte FF gives v = 255, then 255 & 63 = 63 ('+') and 255 >> 6 = 3
        // ('C'), which makes "+C".
        size_t chars = (8 * rest + 5) / 6;
        for (size_t c = 0; c < chars; c++) out[k++] = kTable[(v >> (6 * c)) & 63];
    }
}

bool decode(const char *text, size_t len, unsigned char *block, size_t count, bool skip_unknown)
{
    size_t bit = 0, bits = 8 * count;
    for (size_t i = 0; i < len; i++) {
        // Four table characters on a byte boundary make three whole bytes.
        if (!(bit & 7) && i + 4 <= len && (bit >> 3) + 3 <= count) {
            int a = kValues.v[(unsigned char)text[i]], b = kValues.v[(unsigned char)text[i + 1]];
            int c = kValues.v[(unsigned char)text[i + 2]], d = kValues.v[(unsigned char)text[i + 3]];
            // Unknown characters map to -1, so the OR of the four values is negative when any one
            // of them is unknown; such a group falls through to the character-by-character path,
            // which skips or fails on it.
            if ((a | b | c | d) >= 0) {
                uint32_t w = (uint32_t)a | ((uint32_t)b << 6) | ((uint32_t)c << 12) | ((uint32_t)d << 18);
                unsigned char *p = block + (bit >> 3);
                p[0] |= (unsigned char)w;
                p[1] |= (unsigned char)(w >> 8);
                p[2] |= (unsigned char)(w >> 16);
                bit += 24;
                i += 3;
                continue;
            }
        }
        int v = kValues.v[(unsigned char)text[i]];
        if (v < 0) {
            if (skip_unknown) continue;
            return false;
        }
        // This check comes after the unknown-character check, so without skip_unknown a bad
        // character in the padding still fails the decode.
        if (bit >= bits) continue; // padding or surplus characters carry no bytes
        // The six bits start at bit (bit & 7) of byte (bit >> 3) and may run into the next byte.
        size_t byte = bit >> 3;
        unsigned shift = (unsigned)(bit & 7);
        unsigned w = (unsigned)v << shift;
        block[byte] |= (unsigned char)(w & 0xFF);
        // The high part w >> 8 is non-zero only when shift is above 2. Bits that would land past
        // the last byte of the block are dropped, not written.
        if (w >> 8 && byte + 1 < count) block[byte + 1] |= (unsigned char)(w >> 8);
        bit += 6;
    }
    return true;
}

void encode_counted(const unsigned char *bytes, size_t count, std::string &out)
{
    out += std::to_string(count);
    out += '.';
    size_t at = out.size();
    // The string grows by exactly encoded_size(count) characters, and encode fills them in place.
    out.resize(at + encoded_size(count));
    encode(bytes, count, &out[at]);
}

bool decode_counted(const char *text, size_t len, unsigned char **block, size_t *count)
{
    *block = nullptr;
    *count = 0;
    const char *dot = static_cast<const char *>(memchr(text, '.', len));
    if (!dot) return true;
    size_t n = 0;
    for (const char *p = text; p < dot; p++) {
        if (*p < '0' || *p > '9') return false;
        // This keeps 10 * n + 9 far from overflowing before the next digit is added.
        if (n > ((size_t)1 << 48)) return false; // no text this long exists
        n = 10 * n + (size_t)(*p - '0');
    }
    // No digits before the dot is refused. A dot with digits but no characters after it gets
    // through only with a count of 0.
    if (dot == text) return false;
    const char *chars = dot + 1;
    size_t nchars = len - (size_t)(chars - text), usable = 0;
    for (size_t i = 0; i < nchars; i++) usable += kValues.v[(unsigned char)chars[i]] >= 0;
    // Worked: "1.+C" has 2 usable characters, 2 * 6 / 8 = 1 byte, so a count of 1 passes and a
    // count of 2 is refused before anything is allocated.
    if (n > usable * 6 / 8) return false;
    if (n == 0) return true;
    auto *b = static_cast<unsigned char *>(sysmem_newptrclear((t_ptr_size)n));
    if (!b) return false;
    // The result can be ignored here: with skip_unknown set, decode never returns false.
    decode(chars, nchars, b, n, true);
    *block = b;
    *count = n;
    return true;
}

} // namespace nox_sixbit
