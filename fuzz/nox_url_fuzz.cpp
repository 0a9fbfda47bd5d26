// Fuzz target: the two URL conversions of `nox`. Any text and any destination size: the result
// must equal an independent encoder's when it fits the destination and be refused (-1, empty
// destination) when it does not; the destination is a heap block of exactly the size given, so
// a write past it is caught.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/shell/nox_files.h"

namespace {

// The rule written out plainly: "%XX" for bytes below 33, from 127 up and for #%()<>[\]^{|}~;
// for paths a colon is encoded too and slashes stay.
std::string reference(const std::string &in, bool path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : in) {
        bool special = c < 33 || c >= 127 || std::string("#%()<>[\\]^{|}~").find(static_cast<char>(c)) != std::string::npos;
        if (path && c == ':')
            special = true;
        if (path && c == '/')
            special = false;
        if (special) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    // First byte: which conversion; second: the destination size (0 to 255, or the text's whole
    // need when 255, so both fitting and refusing are reached).
    bool path = data[0] & 1;
    std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    text = text.substr(0, text.find('\0'));
    std::string expect;
    if (path)
        expect = "file:///" + reference(!text.empty() && text[0] == '/' ? text.substr(1) : text, true);
    else
        expect = reference(text, false);
    long dsize = data[1] == 255 ? static_cast<long>(expect.size() + 1) : data[1];

    char *dst = dsize > 0 ? static_cast<char *>(malloc(static_cast<size_t>(dsize))) : nullptr;
    char dummy = 'Z';
    long r = path ? nox_localpath2url(text.c_str(), dst ? dst : &dummy, dsize)
                  : nox_urlencode(text.c_str(), dst ? dst : &dummy, dsize);
    bool fits = dsize > 0 && expect.size() < static_cast<size_t>(dsize);
    if (fits) {
        if (r != 0 || expect != dst)
            abort();
    } else {
        if (r != -1)
            abort();
        if (dst && dst[0] != 0)
            abort();
        if (!dst && dummy != 'Z')
            abort();
    }
    free(dst);
    return 0;
}
