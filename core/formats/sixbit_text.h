/* Bytes as printable 6-bit text: the codec shared by binary data in dictionaries and by the
 * compressed patcher text.
 *
 * The bytes are read as a stream of bits, least significant bit of the first byte first; every
 * 6 bits (least significant first) become one character of
 * ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+" — (8 × count + 5) / 6
 * characters, the last padded with zero bits. This is neither the RFC 4648 alphabet nor its bit
 * order. The "counted" form puts the byte count in decimal and a "." in front of the characters
 * ("1.+C" is the single byte FF).
 *
 * Any thread; no state. C++ only. */
#ifndef NOX_FORMATS_SIXBIT_TEXT_H
#define NOX_FORMATS_SIXBIT_TEXT_H

#include <cstddef>
#include <string>

namespace nox_sixbit {

/* Characters needed for count bytes. */
inline size_t encoded_size(size_t count) { return (8 * count + 5) / 6; }

/* The value (0..63) of each character of the table, -1 for every other byte. */
struct Values {
    signed char v[256];
};
constexpr Values make_values()
{
    Values t{};
    const char table[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    for (int i = 0; i < 256; i++) t.v[i] = -1;
    for (int i = 0; i < 64; i++) t.v[(unsigned char)table[i]] = (signed char)i;
    return t;
}
inline constexpr Values kValues = make_values();
inline int value_of(unsigned char c) { return kValues.v[c]; }

/* Writes encoded_size(count) characters to out (no terminating zero). */
void encode(const unsigned char *bytes, size_t count, char *out);

/* Sets the bits of block (count bytes, zero-filled by the caller) from len characters of text.
 * With skip_unknown, characters outside the table are passed over; without it the first such
 * character makes the decoding fail (false). Bits beyond count are dropped. */
bool decode(const char *text, size_t len, unsigned char *block, size_t count, bool skip_unknown);

/* The counted form of count bytes appended to out: "<count>." and the characters. */
void encode_counted(const unsigned char *bytes, size_t count, std::string &out);

/* Reads the counted form from len characters of text: the decimal number before the first "."
 * is the byte count; the characters after it (others than the table's are passed over) fill a
 * new zero-filled block of that many bytes from the kernel's allocator (sysmem_freeptr; null
 * for a count of 0). Text without a "." decodes to nothing (true, count 0). False, with
 * nothing allocated, when the count is not a decimal number, when it claims more bytes than its
 * characters can hold (so a short text cannot ask for a huge block) or when memory runs out. */
bool decode_counted(const char *text, size_t len, unsigned char **block, size_t *count);

} // namespace nox_sixbit

#endif
