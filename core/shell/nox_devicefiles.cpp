// Device files and signed text of `nox`: "makeakzd" wraps a patcher file into a device file for
// the host sequencer; "dictionarytosignedtext" and "signedtexttodictionary" hand direct callers
// the signed-text service.
//
// A device file is a sequence of chunks (four-character tag, 32-bit little-endian length, that
// many bytes). "makeakzd" writes two: "ampf" holding the device kind, and "ptch" holding the
// patcher file unchanged.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/files/filedialog.h"
#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/formats/compression.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/nox.h"
#include "core/shell/nox_files.h"
#include "core/shell/post.h"

using nox_kernel_internal::as_method;

namespace {

constexpr long kHeaderBytes = 20;
// The length field has 32 bits: a larger file cannot be described.
constexpr int64_t kMaxPatcherBytes = 0xFFFFFFFFll;

void put_le32(unsigned char *at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The device kind the first atom names, or null when it names none. *named is set when the
// first atom is a kind word (so the file name is the second atom).
const char *kind_of(const t_atom *a, bool *named)
{
    *named = false;
    if (atom_gettype(a) != atomtype_sym || atom_getsym(a) == ps_) {
        *named = true; // not a word: the name still comes second
        return nullptr;
    }
    static const struct {
        const char *word, *letter, *code;
    } kinds[] = {{"audio", "a", "aaaa"}, {"midi", "m", "mmmm"}, {"instrument", "i", "iiii"}};
    const char *w = atom_getsym(a)->name;
    for (const auto &k : kinds) {
        if (!strcmp(w, k.word) || !strcmp(w, k.letter)) {
            *named = true;
            return k.code;
        }
    }
    return nullptr;
}

// Reads the whole file after a 20-byte header into a new zeroed block; null (after an error for
// a file too large) when it cannot.
unsigned char *read_patcher(const char *name, short path, long *total)
{
    t_sysfile *f = nullptr;
    if (path_opensysfile(name, path, &f, 1) || !f)
        return nullptr;
    int64_t n = 0;
    if (sysfile_geteof_64(f, &n) || n <= 0) {
        sysfile_close(f);
        return nullptr;
    }
    if (n > kMaxPatcherBytes || n > LONG_MAX - kHeaderBytes) {
        error("makeakzd: %s: file too large for a device file", name);
        sysfile_close(f);
        return nullptr;
    }
    auto *buf = static_cast<unsigned char *>(sysmem_newptrclear(static_cast<t_ptr_size>(n + kHeaderBytes)));
    if (!buf) {
        sysfile_close(f);
        return nullptr;
    }
    t_ptr_size count = static_cast<t_ptr_size>(n);
    t_noxerr err = sysfile_read(f, &count, buf + kHeaderBytes);
    sysfile_close(f);
    if (err || count != static_cast<t_ptr_size>(n)) {
        error("makeakzd: %s: could not read the file", name);
        sysmem_freeptr(buf);
        return nullptr;
    }
    put_le32(buf + 16, static_cast<uint32_t>(n));
    *total = static_cast<long>(n + kHeaderBytes);
    return buf;
}

void write_device(const char *outname, short path, const unsigned char *bytes, long total)
{
    t_sysfile *f = nullptr;
    if ((path_createsysfile(outname, path, NOX_FOURCC('a', 'k', 'z', 'd'), &f) || !f) &&
        (path_opensysfile(outname, path, &f, 2) || !f)) {
        error("Could not open %s for writing", outname);
        return;
    }
    t_ptr_size count = static_cast<t_ptr_size>(total);
    bool ok = !sysfile_setpos(f, SYSFILE_FROMSTART, 0) && !sysfile_seteof(f, 0) && !sysfile_write(f, &count, bytes) &&
              count == static_cast<t_ptr_size>(total);
    // A failed write is dropped at close (the file layer writes a copy and renames it into
    // place), so an earlier device file stays whole.
    if (sysfile_close(f) || !ok)
        error("makeakzd: could not write %s", outname);
}

void *nox_makeakzd(t_nox *, t_symbol *, long ac, t_atom *av)
{
    static const uint32_t types[] = {NOX_FOURCC('J', 'S', 'O', 'N'), NOX_FOURCC('n', 'o', 'x', 'b'),
                                     NOX_FOURCC('T', 'E', 'X', 'T')};
    char name[MAX_PATH_CHARS];
    name[0] = 0;
    short path = 0;
    uint32_t type = 0;
    const char *kind = nullptr;
    bool taken = false;
    if (ac > 0 && av) {
        bool second = false;
        kind = kind_of(av, &second);
        const t_atom *n = second ? av + 1 : av;
        if (ac >= 2 && atom_gettype(n) == atomtype_sym && atom_getsym(n) != ps_) {
            taken = true;
            strncpy_zero(name, atom_getsym(n)->name, sizeof(name));
            // A name that is not found cannot be opened: the message ends quietly below.
            if (locatefile_extended(name, &path, &type, types, 3))
                return nullptr;
        }
    }
    if (!kind)
        kind = "aaaa";
    if (!taken && open_dialog(name, &path, &type, types, 3))
        return nullptr;

    long total = 0;
    unsigned char *bytes = read_patcher(name, path, &total);
    if (!bytes)
        return nullptr;
    memcpy(bytes, "ampf", 4);
    put_le32(bytes + 4, 4);
    memcpy(bytes + 8, kind, 4);
    memcpy(bytes + 12, "ptch", 4);

    std::string out = name;
    size_t dot = out.rfind('.');
    if (dot != std::string::npos)
        out.erase(dot);
    out += ".akzd";
    if (out.size() >= MAX_FILENAME_CHARS)
        error("Could not open %s for writing", out.c_str());
    else
        write_device(out.c_str(), path, bytes, total);
    sysmem_freeptr(bytes);
    return nullptr;
}

} // namespace

void nox_bind_devicefiles(t_noxclass *c)
{
    class_addmethod(c, as_method(nox_makeakzd), "makeakzd", atomtype_gimme, 0);
    class_addmethod(c, as_method(nox_dictionarytosignedtext), "dictionarytosignedtext", atomtype_private, 0);
    class_addmethod(c, as_method(nox_signedtexttodictionary), "signedtexttodictionary", atomtype_private, 0);
}
