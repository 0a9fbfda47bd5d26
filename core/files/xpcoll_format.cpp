// The collective container: reading its directory and the writer's layout primitives.
//
// The reader takes the whole directory chunk into memory once and walks it there, so that every
// chunk is checked against the payload that encloses it: a size below 8, a chunk reaching past its
// enclosing payload, or a string field without its terminating NUL fail the read (-1) instead of
// reading outside.
#include "core/files/xpcoll_internal.h"

#include <string.h>

#include "core/files/sysfile.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "system/sysutf.h"
#include "system/systime.h"

namespace nox_xpcoll
{
namespace
{

constexpr uint32_t k_kzc = fcc("kz@c"), k_dlst = fcc("dlst"), k_dire = fcc("dire"), k_type = fcc("type"),
                   k_fnam = fcc("fnam"), k_sz32 = fcc("sz32"), k_of32 = fcc("of32"), k_vers = fcc("vers"),
                   k_rsrc = fcc("rsrc"), k_rsid = fcc("rsid"), k_rnam = fcc("rnam"), k_auth = fcc("auth"),
                   k_crea = fcc("crea"), k_cvrs = fcc("cvrs"), k_comp = fcc("comp"), k_dcpt = fcc("dcpt"),
                   k_flag = fcc("flag"), k_mdat = fcc("mdat"), k_cksm = fcc("cksm"), k_xcfm = fcc("xcfm"),
                   k_ilaf = fcc("iLaF");

uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void put32(std::string &out, uint32_t v)
{
    char b[4] = {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    out.append(b, 4);
}

// A four-character code as the debug lines print it.
std::string code(uint32_t c)
{
    if (!c) return "<zero>";
    char b[5] = {(char)(c >> 24), (char)(c >> 16), (char)(c >> 8), (char)c, 0};
    return b;
}

// A string field's length: the bytes up to the NUL, which must lie inside the field (-1 without).
inline long string_length(const uint8_t *p, size_t n)
{
    const void *nul = memchr(p, 0, n);
    return nul ? (long)((const uint8_t *)nul - p) : -1;
}

// A string field's length as string_length, and in the same pass whether every byte before the NUL
// is below 128: eight bytes at a time, as names are read for every entry.
inline long scan_string(const uint8_t *p, size_t n, bool &plain)
{
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t seen = 0;
    size_t l = 0;
    for (; n - l >= 8; l += 8) {
        uint64_t w;
        memcpy(&w, p + l, 8);
        if ((w - ones) & ~w & highs) break; // a NUL among these eight
        seen |= w;
    }
    for (; l < n && p[l]; ++l)
        seen |= p[l];
    plain = !(seen & highs);
    return l < n ? (long)l : -1;
}

bool is_plain(const uint8_t *p, size_t n)
{
    uint8_t any = 0;
    for (size_t i = 0; i < n; ++i)
        any |= p[i];
    return !(any & 0x80);
}

// A string field's text composed (NFC) when it holds a byte of 128 or more, else as it stands.
std::string composed(std::string_view s)
{
    if (is_plain((const uint8_t *)s.data(), s.size())) return std::string(s);
    char *c = nullptr;
    long size = 0;
    std::string out(s);
    if (noxstring_conform(s.data(), (long)s.size(), &c, &size) && c) out = c;
    if (c) sysmem_freeptr(c);
    return out;
}

// The debug line of a 32-bit field.
void debug_value(uint32_t tag, const Fields &e)
{
    switch (tag) {
    case k_type: post("  filetype: %s\n", code(e.type).c_str()); break;
    case k_sz32: post("  size: %ld\n", (long)e.size); break;
    case k_of32: post("  offset: %ld\n", (long)e.offset); break;
    case k_vers:
        if (e.version) post("  version: %ld\n", (long)e.version);
        break;
    case k_cksm: post("  checksum: %ld\n", (long)e.checksum); break;
    case k_rsrc: post("  resource type: %s\n", code(e.rsrctype).c_str()); break;
    case k_rsid: post("  resource id: %d\n", (int)e.rsrcid); break;
    case k_crea: post("  creator type: %s\n", code(e.creator).c_str()); break;
    case k_cvrs: post("  creator version: %d\n", (int)e.creatorversion); break;
    case k_comp: post("  compression data: %lx\n", (unsigned long)e.compression); break;
    case k_flag:
        if (e.flags) post("  item flags: %lx\n", (unsigned long)e.flags);
        break;
    case k_mdat:
        if (!e.moddate)
            post("  file mod date is zero\n");
        else {
            t_datetime dt = {};
            systime_secondstodate((t_atom_long)e.moddate, &dt);
            post("  file mod date: %d/%d/%d, %d:%d:%d\n", (int)dt.month, (int)dt.day, (int)dt.year, (int)dt.hour,
                 (int)dt.minute, (int)dt.second);
        }
        break;
    default: break;
    }
}

// Every field of a "dire" payload the reader has checked, in order (a later field of a tag wins);
// with debug each is printed as it is taken.
void parse_fields(const uint8_t *p, size_t n, Fields &e, bool debug)
{
    for (size_t at = 0; n - at >= 8;) {
        uint32_t tag = be32(p + at), size = be32(p + at + 4);
        if (size < 8 || size > n - at) return; // never for a checked payload
        const uint8_t *q = p + at + 8;
        size_t len = size - 8;
        at += size;
        switch (tag) {
        case k_fnam:
        case k_rnam:
        case k_auth:
        case k_dcpt: {
            long l = string_length(q, len);
            if (l < 0) return;
            std::string s = composed(std::string_view((const char *)q, (size_t)l));
            if (debug) {
                const char *what = tag == k_fnam ? "filename" : tag == k_rnam ? "resource name"
                                                              : tag == k_auth ? "author info" : "decryptor name";
                post("  %s: %s\n", what, s.c_str());
            }
            if (tag == k_fnam) {
                e.name = std::move(s);
                e.hasname = true;
            } else
                (tag == k_rnam ? e.rsrcname : tag == k_auth ? e.author : e.decryptor) = std::move(s);
            break;
        }
        case k_type:
        case k_sz32:
        case k_of32:
        case k_vers:
        case k_rsrc:
        case k_rsid:
        case k_crea:
        case k_cvrs:
        case k_comp:
        case k_flag:
        case k_mdat:
        case k_cksm: {
            if (len < 4) return;
            uint32_t v = be32(q);
            if (tag == k_type) e.type = v == k_xcfm ? k_ilaf : v;
            else if (tag == k_sz32) e.size = v;
            else if (tag == k_of32) e.offset = v;
            else if (tag == k_vers) e.version = v;
            else if (tag == k_rsrc) e.rsrctype = v;
            else if (tag == k_rsid) e.rsrcid = (int16_t)v;
            else if (tag == k_crea) e.creator = v;
            else if (tag == k_cvrs) e.creatorversion = v;
            else if (tag == k_comp) e.compression = v;
            else if (tag == k_flag) e.flags = v;
            else if (tag == k_mdat) e.moddate = v;
            else e.checksum = v;
            if (debug) debug_value(tag, e);
            break;
        }
        default:
            break; // a tag this reader does not know
        }
    }
}

// Checks one "dire" payload and takes what the collective keeps of it (the name, type, size,
// offset and flags): -1 when a field is damaged. The other fields are only checked here.
long read_entry(const uint8_t *p, size_t n, t_xpcentry &e, Directory &dir)
{
    size_t at = 0;
    while (at < n) {
        if (n - at < 8) return -1;
        uint32_t tag = be32(p + at), size = be32(p + at + 4);
        if (size < 8 || size > n - at) return -1;
        const uint8_t *q = p + at + 8;
        size_t len = size - 8;
        at += size;
        switch (tag) {
        case k_fnam: {
            bool plain = true;
            long l = scan_string(q, len, plain);
            if (l < 0) return -1;
            std::string_view s((const char *)q, (size_t)l);
            if (!plain) s = dir.keep(composed(s));
            dir.setname(e, s);
            break;
        }
        case k_rnam:
        case k_auth:
        case k_dcpt:
            if (string_length(q, len) < 0) return -1;
            break;
        case k_type:
        case k_sz32:
        case k_of32:
        case k_flag: {
            if (len < 4) return -1;
            uint32_t v = be32(q);
            if (tag == k_type)
                e.type = v == k_xcfm ? k_ilaf : v;
            else
                (tag == k_sz32 ? e.size : tag == k_of32 ? e.offset : e.flags) = v;
            break;
        }
        case k_vers:
        case k_rsrc:
        case k_rsid:
        case k_crea:
        case k_cvrs:
        case k_comp:
        case k_mdat:
        case k_cksm:
            if (len < 4) return -1;
            break;
        default:
            break; // a tag this reader does not know
        }
    }
    return 0;
}

void put_string(std::string &out, uint32_t tag, std::string_view s)
{
    size_t len = s.size() + 1;
    size_t pad = (4 - len % 4) % 4;
    put32(out, tag);
    put32(out, (uint32_t)(8 + len + pad));
    out.append(s);
    out.append(1 + pad, '\0');
}

void put_value(std::string &out, uint32_t tag, uint32_t v)
{
    put32(out, tag);
    put32(out, 12);
    put32(out, v);
}

// One "dire" chunk, its fields in the writer's order.
void put_entry(std::string &out, const Fields &e)
{
    size_t start = out.size();
    put32(out, k_dire);
    put32(out, 0);
    put_value(out, k_type, e.type);
    if (e.hasname) put_string(out, k_fnam, e.name);
    put_value(out, k_sz32, e.size);
    put_value(out, k_of32, e.offset);
    put_value(out, k_vers, 0);
    if (e.type == k_rsrc) {
        put_value(out, k_rsrc, e.rsrctype);
        put_value(out, k_rsid, (uint32_t)(int32_t)e.rsrcid);
        if (!e.rsrcname.empty()) put_string(out, k_rnam, e.rsrcname);
    }
    if (!e.author.empty()) put_string(out, k_auth, e.author);
    if (e.creator) put_value(out, k_crea, e.creator);
    if (e.creatorversion) put_value(out, k_cvrs, e.creatorversion);
    if (e.compression) put_value(out, k_comp, e.compression);
    if (!e.decryptor.empty()) put_string(out, k_dcpt, e.decryptor);
    put_value(out, k_flag, e.flags);
    put_value(out, k_mdat, e.moddate);
    uint32_t size = (uint32_t)(out.size() - start);
    std::string sz;
    put32(sz, size);
    out.replace(start + 4, 4, sz);
}

std::string header(uint64_t diroffset)
{
    std::string h;
    put32(h, k_kzc);
    put32(h, 16);
    put32(h, (uint32_t)(diroffset >> 32));
    put32(h, (uint32_t)diroffset);
    return h;
}

std::string directory(const std::vector<Fields> &entries)
{
    std::string d;
    put32(d, k_dlst);
    put32(d, 0);
    for (const Fields &e : entries)
        put_entry(d, e);
    std::string sz;
    put32(sz, (uint32_t)d.size());
    d.replace(4, 4, sz);
    return d;
}

long write_all(t_sysfile *f, const std::string &s)
{
    t_ptr_size n = s.size();
    t_noxerr e = sysfile_write(f, &n, s.data());
    if (e) return e;
    return n == s.size() ? 0 : -1;
}

} // namespace

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
}

bool hasupper(std::string_view s)
{
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

namespace
{
inline unsigned char fold(char c)
{
    return (unsigned char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}
} // namespace

size_t NameHash::operator()(std::string_view s) const
{
    // FNV-1a over the folded bytes.
    uint64_t h = 14695981039346656037ull;
    for (char c : s)
        h = (h ^ fold(c)) * 1099511628211ull;
    return (size_t)h;
}

bool NameEqual::operator()(std::string_view a, std::string_view b) const
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && fold(a[i]) != fold(b[i])) return false;
    return true;
}

void Directory::setname(t_xpcentry &e, std::string_view stored)
{
    e.name = stored;
    e.hasname = true;
}

std::string decryptor(const Directory &dir, const t_xpcentry &e)
{
    // Only the "dcpt" field is looked for: opening an entry asks this every time.
    if (!e.len || (size_t)e.at + e.len > dir.bytes.size()) return std::string();
    const uint8_t *p = dir.bytes.data() + e.at;
    std::string out;
    for (size_t at = 0, n = e.len; n - at >= 8;) {
        uint32_t tag = be32(p + at), size = be32(p + at + 4);
        if (size < 8 || size > n - at) break; // never for a checked payload
        if (tag == k_dcpt) {
            long l = string_length(p + at + 8, size - 8);
            if (l >= 0) out = composed(std::string_view((const char *)p + at + 8, (size_t)l));
        }
        at += size;
    }
    return out;
}

Fields details(const Directory &dir, const t_xpcentry &e)
{
    Fields f;
    if (e.len && (size_t)e.at + e.len <= dir.bytes.size()) parse_fields(dir.bytes.data() + e.at, e.len, f, false);
    // What the collective keeps stands (a name composed once, an entry made in memory).
    f.hasname = e.hasname;
    f.name = e.hasname ? std::string(e.name) : std::string();
    f.type = e.type;
    f.size = e.size;
    f.offset = e.offset;
    f.flags = e.flags;
    return f;
}

long read_directory(t_sysfile *f, Directory &dir, bool debug, const void *who, const char *name)
{
    std::vector<t_xpcentry> &entries = dir.entries;
    struct {
        const char *name;
    } w{name ? name : ""};
    unsigned long id = (unsigned long)(uintptr_t)who;
    int64_t eof = 0;
    if (sysfile_geteof_64(f, &eof)) eof = 0;
    t_noxerr e = sysfile_setpos_64(f, SYSFILE_FROMSTART, 0);
    if (e) {
        if (debug) post("xpcoll %lx (%s) error %d seeking to zero\n", id, w.name, (int)e);
        return e;
    }
    uint8_t head[16];
    t_ptr_size n = sizeof head;
    e = sysfile_read(f, &n, head);
    if (e || n != sizeof head || be32(head + 4) < 16) {
        if (debug) post("xpcoll %lx (%s) error %d getting header\n", id, w.name, (int)(e ? e : -1));
        return e ? e : -1;
    }
    uint64_t diroffset = (uint64_t)be32(head + 8) << 32 | be32(head + 12);
    if (debug) post("xpcoll %lx (%s) reading directory: starts at offset %ld\n", id, w.name, (long)diroffset);
    // A top-level chunk at or past the end of the file is an error.
    if (diroffset > (uint64_t)eof || (uint64_t)eof - diroffset < 8) {
        if (debug) post("xpcoll %lx (%s) error %d seeking to %ld\n", id, w.name, -1, (long)diroffset);
        return -1;
    }
    e = sysfile_setpos_64(f, SYSFILE_FROMSTART, (int64_t)diroffset);
    if (e) {
        if (debug) post("xpcoll %lx (%s) error %d seeking to %ld\n", id, w.name, (int)e, (long)diroffset);
        return e;
    }
    uint8_t chunk[8];
    n = sizeof chunk;
    e = sysfile_read(f, &n, chunk);
    if (e || n != sizeof chunk) {
        if (debug) post("xpcoll %lx (%s) error %d getting directory chunk\n", id, w.name, (int)(e ? e : -1));
        return e ? e : -1;
    }
    uint32_t tag = be32(chunk), size = be32(chunk + 4);
    if (tag != k_dlst) {
        if (debug) post("the first chunk is %s, not dlst, bailing\n", code(tag).c_str());
        return -1;
    }
    if (size < 8 || size > (uint64_t)eof - diroffset) return -1;
    // Read once into the directory's own storage: the entries' texts are views of these bytes.
    std::vector<uint8_t> &payload = dir.bytes;
    payload.resize(size - 8);
    n = payload.size();
    if (n) {
        e = sysfile_read(f, &n, payload.data());
        if (e || n != payload.size()) return e ? e : -1;
    }
    const uint8_t *p = payload.data();
    size_t len = payload.size(), at = 0;
    // Room for every entry at once without a counting pass: an entry the writer makes takes at least
    // 88 bytes (the chunk header, five 32-bit fields and the type), so this many never need more room
    // for its directories; others only make the vector grow.
    entries.reserve(entries.size() + len / 88 + 1);
    while (at < len) {
        if (len - at < 8) return -1;
        uint32_t t = be32(p + at), s = be32(p + at + 4);
        if (s < 8 || s > len - at) return -1;
        if (t == k_dire) {
            if (debug) post("--- chunk type %s:\n", code(t).c_str());
            t_xpcentry &entry = entries.emplace_back();
            entry.at = (uint32_t)(at + 8);
            entry.len = s - 8;
            if (read_entry(p + at + 8, s - 8, entry, dir)) return -1;
            if (debug) {
                Fields f;
                parse_fields(p + at + 8, s - 8, f, true);
                post("-------\n");
            }
        }
        at += s;
    }
    if (debug) post("---- end of directory for %lx (%s)\n", id, w.name);
    return 0;
}

long write_header(t_sysfile *f, uint64_t diroffset)
{
    return write_all(f, header(diroffset));
}

long write_directory(t_sysfile *f, const std::vector<Fields> &entries)
{
    return write_all(f, directory(entries));
}

std::string build_container(std::vector<Fields> entries, const std::vector<std::string> &data)
{
    std::string body;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string &d = i < data.size() ? data[i] : std::string();
        entries[i].offset = (uint32_t)(16 + body.size());
        entries[i].size = (uint32_t)d.size();
        body += d;
    }
    return header(16 + body.size()) + body + directory(entries);
}

} // namespace nox_xpcoll
