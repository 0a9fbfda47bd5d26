// Fuzz target: arbitrary fields, separated by zero bytes, as an operator name, a description, a
// name space and a tab-menu entry's name, kind and description. They go through the help
// popover's markup text (tags stripped through the XML reader, entities escaped) and help file
// name, and through the tab menu's item text, each composed in a buffer of the size the program
// uses with guard bytes after it: the guards stay untouched, every text ends inside its buffer and
// is valid UTF-8, the markup keeps its link and closing tags, the file name its suffix.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/formats/xmltree.h"
#include "core/kernel/symbol.h"
#include "fuzz/fuzz_reader.h"
#include "jpatcherlib/components/boxmenus.h"
#include "jpatcherlib/components/helpover.h"
#include "tests/support/test_kernel.h"

namespace {

constexpr size_t kGuard = 64;

bool validUtf8(const char *s, size_t n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// A buffer of `size` bytes followed by guard bytes; check() aborts when the text is not inside,
// not valid UTF-8, or a guard byte changed.
struct Guarded {
    std::vector<char> bytes;
    size_t size;
    explicit Guarded(size_t n) : bytes(n + kGuard, '\x5A'), size(n) {}
    char *data() { return bytes.data(); }
    size_t check() const
    {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != '\x5A')
                abort();
        const void *end = memchr(bytes.data(), 0, size);
        if (!end)
            abort();
        const size_t n = static_cast<size_t>(static_cast<const char *>(end) - bytes.data());
        if (!validUtf8(bytes.data(), n))
            abort();
        return n;
    }
};

bool endsWith(const char *s, size_t n, const char *tail)
{
    const size_t t = strlen(tail);
    return n >= t && memcmp(s + n - t, tail, t) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    xmltree_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Up to six fields; missing ones are empty.
    std::vector<std::string> f = nox_fuzz::Reader{data, size}.texts();
    f.resize(6);
    const std::string &op = f[0], &desc = f[1], &space = f[2], &name = f[3], &kind = f[4], &edesc = f[5];

    Guarded markup(boxmenus::kMarkupBytes);
    helpover_markuptext(markup.data(), markup.size, op.c_str(), desc.c_str());
    const size_t mn = markup.check();
    if (mn > 0 && (strncmp(markup.data(), "<a href=\"doc\" title=\"", 21) != 0 || !endsWith(markup.data(), mn, "<br />")))
        abort();

    Guarded file(boxmenus::kFileNameBytes);
    helpover_helpfilename(file.data(), file.size, gensym(space.c_str()), gensym(op.c_str()));
    const size_t fn = file.check();
    if (!endsWith(file.data(), fn, ".noxhelp"))
        abort();

    Guarded item(boxmenus::kItemTextBytes);
    boxmenus::tabMenuItemText(item.data(), item.size, name.c_str(), kind.empty() ? nullptr : kind.c_str(),
                              edesc.empty() ? nullptr : edesc.c_str());
    item.check();
    return 0;
}
