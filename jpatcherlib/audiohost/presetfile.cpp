// Program and bank preset file images.
#include "jpatcherlib/audiohost/presetfile.h"

#include <string.h>

namespace {

// Packs four characters big-endian, first character highest, which matches how Reader::u32 reads
// the file's kind and magic fields.
constexpr uint32_t tag(const char *t)
{
    return ((uint32_t)(unsigned char)t[0] << 24) | ((uint32_t)(unsigned char)t[1] << 16) |
           ((uint32_t)(unsigned char)t[2] << 8) | (uint32_t)(unsigned char)t[3];
}

constexpr size_t k_namebytes = 28;
// 4 magic + 4 size + 4 kind + 4 version + 4 id + 4 plug-in version + 4 count + 28 name = 56 bytes,
// the least any program in a bank can take.
constexpr size_t k_programheader = 56; // CcnK .. prgName

class Reader
{
  public:
    Reader(const unsigned char *p, size_t n) : p(p), n(n) {}
    // The test is written as n - at < 4 rather than at + 4 > n so the sum cannot overflow; a short
    // read returns false and leaves the position where it was.
    bool u32(uint32_t &v)
    {
        if (at > n || n - at < 4)
            return false;
        v = ((uint32_t)p[at] << 24) | ((uint32_t)p[at + 1] << 16) | ((uint32_t)p[at + 2] << 8) | p[at + 3];
        at += 4;
        return true;
    }
    bool i32(int32_t &v)
    {
        uint32_t u;
        if (!u32(u))
            return false;
        v = (int32_t)u;
        return true;
    }
    bool f32(float &v)
    {
        uint32_t u;
        if (!u32(u))
            return false;
        memcpy(&v, &u, 4);
        return true;
    }
    // Returns a pointer into the caller's data, not a copy, so that data has to outlive any use of
    // *out.
    bool bytes(size_t count, const unsigned char **out)
    {
        if (at > n || count > n - at)
            return false;
        *out = p + at;
        at += count;
        return true;
    }
    // Bytes left to read; answers 0 rather than wrapping around if the position is past the end.
    size_t left() const { return at <= n ? n - at : 0; }
    size_t at = 0;

  private:
    const unsigned char *p;
    size_t n;
};

class Writer
{
  public:
    // Writes big-endian, the same byte order Reader reads.
    void u32(uint32_t v)
    {
        const unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                                    (unsigned char)v};
        out.insert(out.end(), b, b + 4);
    }
    void bytes(const void *p, size_t n) { out.insert(out.end(), (const unsigned char *)p, (const unsigned char *)p + n); }
    void zeros(size_t n) { out.insert(out.end(), n, 0); }
    std::vector<unsigned char> out;
};

// Stores the reason only when why is non-null, and always returns false, so callers can return its
// result directly.
bool fail(std::string *why, const char *text)
{
    if (why)
        *why = text;
    return false;
}

// Stops at the first NUL or after 27 bytes, so a name field with no NUL still yields at most 27
// characters.
std::string name_of(const unsigned char *p)
{
    size_t n = 0;
    while (n < k_namebytes - 1 && p[n])
        n++;
    return std::string((const char *)p, n);
}

// One program: header then values or a chunk. With `inbank` the program is an entry of a bank.
bool read_program(Reader &r, PresetImage &img, bool inbank, std::string *why)
{
    uint32_t magic, kind;
    int32_t size, version, id, pversion, count;
    if (!r.u32(magic) || magic != tag("CcnK"))
        return fail(why, "not a preset file (no \"CcnK\")");
    // The declared size only has to fit in the bytes that follow it; parsing itself goes by the
    // kind and the counts.
    if (!r.i32(size) || size < 0 || (size_t)size > r.left())
        return fail(why, "preset file is truncated");
    if (!r.u32(kind) || !r.i32(version) || !r.i32(id) || !r.i32(pversion) || !r.i32(count))
        return fail(why, "preset file is truncated");
    if (kind != tag("FxCk") && kind != tag("FPCh"))
        return fail(why, "unknown kind of program preset");
    if (count < 0)
        return fail(why, "negative parameter count in preset file");
    const unsigned char *name;
    if (!r.bytes(k_namebytes, &name))
        return fail(why, "preset file is truncated");
    PresetProgram prog;
    prog.name = name_of(name);
    // Only a standalone program sets the plug-in id and version; for a bank entry the bank header
    // has already set them, and the entry's own values are ignored.
    if (!inbank) {
        img.pluginid = id;
        img.pluginversion = pversion;
    }
    if (kind == tag("FxCk")) {
        // Checks that count floats fit in what is left before resizing, so a huge count in a short
        // file fails instead of allocating; after this check every f32 read succeeds.
        if ((size_t)count > r.left() / 4)
            return fail(why, "preset file is truncated");
        prog.values.resize((size_t)count);
        for (float &v : prog.values)
            r.f32(v);
    } else {
        // Only list programs may appear inside a bank.
        if (inbank)
            return fail(why, "a bank of programs holds a chunked program");
        int32_t chunksize;
        const unsigned char *chunk;
        if (!r.i32(chunksize) || chunksize < 0 || !r.bytes((size_t)chunksize, &chunk))
            return fail(why, "preset chunk is truncated");
        img.chunked = true;
        img.chunk.assign(chunk, chunk + chunksize);
    }
    img.programs.push_back(std::move(prog));
    return true;
}

} // namespace

bool presetfile_read(const void *data, size_t size, PresetImage &out, std::string *why)
{
    // The image is reset first so nothing from an earlier parse remains; on failure it keeps
    // whatever was read before the error.
    out = PresetImage();
    // A null pointer with size 0 is let through and then fails the magic check as not a preset
    // file.
    if (!data && size)
        return fail(why, "no data");
    Reader r((const unsigned char *)data, size);
    uint32_t magic, kind;
    int32_t bytecount;
    if (!r.u32(magic) || magic != tag("CcnK"))
        return fail(why, "not a preset file (no \"CcnK\")");
    if (!r.i32(bytecount) || !r.u32(kind))
        return fail(why, "preset file is truncated");
    if (kind == tag("FxCk") || kind == tag("FPCh")) {
        // A program file is parsed again from its first byte, because read_program reads the magic
        // and size itself.
        Reader whole((const unsigned char *)data, size);
        return read_program(whole, out, false, why);
    }
    if (kind != tag("FxBk") && kind != tag("FBCh"))
        return fail(why, "unknown kind of preset file");
    out.bank = true;
    int32_t version, count;
    if (!r.i32(version) || !r.i32(out.pluginid) || !r.i32(out.pluginversion) || !r.i32(count))
        return fail(why, "preset file is truncated");
    if (count < 0)
        return fail(why, "negative program count in preset file");
    out.numprograms = count;
    const unsigned char *future;
    // Both header layouts reserve 128 bytes in total: version 2 or later uses the first 4 for the
    // current program, so a bank header is 28 + 128 = 156 bytes.
    if (version >= 2) {
        if (!r.i32(out.currentprogram) || !r.bytes(124, &future))
            return fail(why, "preset file is truncated");
    } else if (!r.bytes(128, &future)) {
        return fail(why, "preset file is truncated");
    }
    if (kind == tag("FBCh")) {
        int32_t chunksize;
        const unsigned char *chunk;
        if (!r.i32(chunksize) || chunksize < 0 || !r.bytes((size_t)chunksize, &chunk))
            return fail(why, "preset chunk is truncated");
        out.chunked = true;
        out.chunk.assign(chunk, chunk + chunksize);
        return true;
    }
    // Each program takes at least its header: a count beyond what fits is a damaged file.
    if ((size_t)count > r.left() / k_programheader)
        return fail(why, "preset file is truncated");
    for (int32_t i = 0; i < count; i++)
        if (!read_program(r, out, true, why))
            return false;
    return true;
}

// For a program with a 10-byte chunk the image is 28 header bytes + 28 name bytes + 4 chunk size +
// 10 = 70 bytes, and the stored byte count is 62.
std::vector<unsigned char> presetfile_writechunk(bool bank, int32_t pluginid, int32_t pluginversion,
                                                 int32_t numprograms, int32_t currentprogram,
                                                 const std::string &programname, const void *chunk, size_t size)
{
    Writer w;
    w.u32(tag("CcnK"));
    w.u32(0); // byte count, set below
    w.u32(tag(bank ? "FBCh" : "FPCh"));
    // Banks are written as version 2, so presetfile_read takes currentprogram from the 4 bytes
    // after the header counts.
    w.u32(bank ? 2 : 1);
    w.u32((uint32_t)pluginid);
    w.u32((uint32_t)pluginversion);
    w.u32((uint32_t)numprograms);
    if (bank) {
        w.u32((uint32_t)currentprogram);
        w.zeros(124);
    } else {
        char name[k_namebytes] = {};
        // Copies at most 27 bytes into the zeroed field, so the name stored in the file always
        // ends with a NUL.
        strncpy(name, programname.c_str(), k_namebytes - 1);
        w.bytes(name, k_namebytes);
    }
    w.u32((uint32_t)size);
    w.bytes(chunk, size);
    // The byte count covers everything after the magic and the count field, which is why 8 is
    // taken off; it is patched in big-endian once the size is known.
    const uint32_t count = (uint32_t)(w.out.size() - 8);
    for (int i = 0; i < 4; i++)
        w.out[4 + i] = (unsigned char)(count >> (24 - 8 * i));
    return w.out;
}
