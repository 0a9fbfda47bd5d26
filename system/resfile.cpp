// The read-only reader of the classic resource-file layout (see the header for the layout and the
// rules for damaged files). Only the map is read into memory; a resource's data is read when asked
// for, from the file (kept open) or from the copy of the caller's bytes.
#include "system/resfile.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// 16u << 20 is 16 MiB; parse rejects a larger map before it allocates a buffer of that length.
constexpr uint64_t k_maxmap = 16u << 20; // a larger map is no resource map

// Big-endian: the bytes 00 00 01 02 give 258.
uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
// Only a reference's data offset uses 24 bits, so data more than 16 MiB - 1 into the data area
// cannot be named.
uint32_t be24(const uint8_t *p)
{
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}
uint16_t be16(const uint8_t *p)
{
    return (uint16_t)(p[0] << 8 | p[1]);
}

struct Resource {
    short id = 0;
    std::string name;
    bool hasdata = false;  // its length word lies inside the data area
    uint64_t at = 0;       // where its bytes start (past the length word)
    uint32_t size = 0;
};

struct Type {
    uint32_t code = 0;
    // The resources are kept in the file's order; when an id repeats, find_resource answers the
    // first one.
    std::vector<Resource> resources;
};

} // namespace

struct _resfile {
    // -1 marks a source held in memory; read_at chooses between memory and pread on this field
    // alone.
    int fd = -1;
    std::vector<uint8_t> memory; // the bytes, for a file opened over memory
    uint64_t length = 0;
    std::vector<Type> types;
};

namespace
{

// Reads exactly n bytes at offset: false when the source has fewer.
bool read_at(const t_resfile *rf, uint64_t at, void *buf, size_t n)
{
    // The test n > length - at cannot overflow, and checking at first keeps the subtraction from
    // wrapping.
    if (at > rf->length || n > rf->length - at) return false;
    if (rf->fd < 0) {
        // With n at 0 the memcpy is skipped, so an empty vector's data pointer is never used.
        if (n) memcpy(buf, rf->memory.data() + at, n);
        return true;
    }
    size_t done = 0;
    while (done < n) {
        // pread can return fewer bytes than asked, so the loop continues from done; 0 (end of
        // file) or an error gives false.
        ssize_t r = pread(rf->fd, (char *)buf + done, n - done, (off_t)(at + done));
        if (r <= 0) return false;
        done += (size_t)r;
    }
    return true;
}

// Reads the header and the map and lists every resource: false when the source does not hold the
// layout.
bool parse(t_resfile *rf)
{
    uint8_t head[16];
    if (!read_at(rf, 0, head, sizeof head)) return false;
    uint64_t dataoff = be32(head), mapoff = be32(head + 4), datalen = be32(head + 8), maplen = be32(head + 12);
    // The sums are taken in 64 bits, so no pair of 32-bit fields can wrap: dataoff 256 and datalen
    // 100 in a 300-byte file is rejected.
    if (dataoff < 16 || mapoff < 16 || dataoff + datalen > rf->length || mapoff + maplen > rf->length) return false;
    // 28 bytes is the header copy (16), the next-map handle (4), the file number, the attributes
    // and the two list offsets (2 each).
    if (maplen < 28 || maplen > k_maxmap) return false;
    std::vector<uint8_t> map((size_t)maplen);
    if (!read_at(rf, mapoff, map.data(), map.size())) return false;
    const uint8_t *m = map.data();
    size_t typelist = be16(m + 24), namelist = be16(m + 26);
    if (typelist + 2 > maplen) return false;
    long ntypes = (long)(int16_t)be16(m + typelist) + 1; // stored less one: 0xFFFF is none
    if (ntypes < 0 || typelist + 2 + (size_t)ntypes * 8 > maplen) return false;
    rf->types.reserve((size_t)ntypes);
    for (long t = 0; t < ntypes; ++t) {
        const uint8_t *te = m + typelist + 2 + (size_t)t * 8;
        Type type;
        type.code = be32(te);
        // Here the count is unsigned, so 0xFFFF means 65536 references, not none.
        size_t count = (size_t)be16(te + 4) + 1;
        // The reference list's offset is counted from the type list, not from the map's start.
        size_t refs = typelist + be16(te + 6);
        if (refs + count * 12 > maplen) return false;
        type.resources.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t *r = m + refs + i * 12;
            Resource res;
            res.id = (short)(int16_t)be16(r);
            uint16_t nameoff = be16(r + 2);
            if (nameoff != 0xFFFF) {
                size_t at = namelist + nameoff;
                // A name running past the map is left empty; the resource is still listed.
                if (at < maplen && at + 1 + m[at] <= maplen) res.name.assign((const char *)m + at + 1, m[at]);
            }
            // The attribute byte at r + 4 is skipped.
            uint64_t off = be24(r + 5);
            // The length word must lie inside the data area; afterwards datalen - off - 4 cannot
            // wrap. With datalen 100 and off 90, size may be at most 6.
            if (off + 4 <= datalen) {
                uint8_t len[4];
                if (read_at(rf, dataoff + off, len, 4)) {
                    uint64_t size = be32(len);
                    if (size <= datalen - off - 4) {
                        res.hasdata = true;
                        res.at = dataoff + off + 4;
                        res.size = (uint32_t)size;
                    }
                }
            }
            // A resource whose data failed the checks is kept, so counts and resfile_getinfo still
            // list it.
            type.resources.push_back(std::move(res));
        }
        rf->types.push_back(std::move(type));
    }
    return true;
}

const Type *find_type(const t_resfile *rf, uint32_t code)
{
    if (!rf) return nullptr;
    // A linear search; if a code is listed twice, only its first type is found.
    for (const Type &t : rf->types)
        if (t.code == code) return &t;
    return nullptr;
}

const Resource *find_resource(const t_resfile *rf, uint32_t code, short id)
{
    const Type *t = find_type(rf, code);
    if (!t) return nullptr;
    for (const Resource &r : t->resources)
        if (r.id == id) return &r;
    return nullptr;
}

// Guards s_numbers and s_next, not the files they point to.
std::mutex s_lock;
std::unordered_map<short, t_resfile *> s_numbers;
short s_next = 1;

} // namespace

extern "C" {

t_resfile *resfile_open(const char *posixpath)
{
    if (!posixpath) return nullptr;
    int fd = open(posixpath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat sb;
    // Directories and other non-regular files are refused before any allocation.
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        close(fd);
        return nullptr;
    }
    auto *rf = new t_resfile;
    rf->fd = fd;
    // The length is taken once; a file that grows later is read only up to this length.
    rf->length = (uint64_t)sb.st_size;
    if (!parse(rf)) {
        // Through resfile_close, so the descriptor is closed as well.
        resfile_close(rf);
        return nullptr;
    }
    return rf;
}

t_resfile *resfile_openmemory(const void *bytes, size_t size)
{
    // Null with size 0 is accepted, but the empty source then fails parse because the 16-byte
    // header cannot be read.
    if (!bytes && size) return nullptr;
    auto *rf = new t_resfile;
    if (size) rf->memory.assign((const uint8_t *)bytes, (const uint8_t *)bytes + size);
    rf->length = size;
    if (!parse(rf)) {
        delete rf;
        return nullptr;
    }
    return rf;
}

void resfile_close(t_resfile *rf)
{
    if (!rf) return;
    if (rf->fd >= 0) close(rf->fd);
    delete rf;
}

long resfile_counttypes(const t_resfile *rf)
{
    return rf ? (long)rf->types.size() : 0;
}

uint32_t resfile_gettype(const t_resfile *rf, long index)
{
    if (!rf || index < 1 || index > (long)rf->types.size()) return 0;
    return rf->types[(size_t)index - 1].code;
}

long resfile_count(const t_resfile *rf, uint32_t type)
{
    const Type *t = find_type(rf, type);
    return t ? (long)t->resources.size() : 0;
}

long resfile_getinfo(const t_resfile *rf, uint32_t type, long index, short *id, char *name, long namesize)
{
    const Type *t = find_type(rf, type);
    if (!t || index < 1 || index > (long)t->resources.size()) return -1;
    const Resource &r = t->resources[(size_t)index - 1];
    if (id) *id = r.id;
    if (name && namesize > 0) {
        // At most namesize - 1 bytes: the name "icon" with namesize 3 gives "ic".
        size_t n = r.name.size() < (size_t)namesize - 1 ? r.name.size() : (size_t)namesize - 1;
        memcpy(name, r.name.data(), n);
        name[n] = 0;
    }
    return 0;
}

long resfile_getsize(const t_resfile *rf, uint32_t type, short id)
{
    const Resource *r = find_resource(rf, type, id);
    return r && r->hasdata ? (long)r->size : -1;
}

long resfile_read(const t_resfile *rf, uint32_t type, short id, void *buf, size_t room)
{
    const Resource *r = find_resource(rf, type, id);
    // A null buffer is accepted only for a resource of size 0.
    if (!r || !r->hasdata || room < r->size || (!buf && r->size)) return -1;
    return read_at(rf, r->at, buf, r->size) ? 0 : -1;
}

short resfile_register(t_resfile *rf)
{
    if (!rf) return 0;
    std::lock_guard<std::mutex> g(s_lock);
    // Numbers go round below 32767 and skip those in use.
    for (int tries = 0; tries < 32766; ++tries) {
        short n = s_next;
        // After 32766 the count returns to 1, so neither 0 (the failure answer) nor 32767 is ever
        // given.
        s_next = s_next >= 32766 ? 1 : (short)(s_next + 1);
        if (!s_numbers.count(n)) {
            s_numbers.emplace(n, rf);
            return n;
        }
    }
    return 0;
}

t_resfile *resfile_fromnumber(short number)
{
    std::lock_guard<std::mutex> g(s_lock);
    auto it = s_numbers.find(number);
    return it == s_numbers.end() ? nullptr : it->second;
}

void resfile_closenumber(short number)
{
    t_resfile *rf = nullptr;
    {
        std::lock_guard<std::mutex> g(s_lock);
        auto it = s_numbers.find(number);
        if (it == s_numbers.end()) return;
        rf = it->second;
        // The lookup and the erase happen under one lock, so two callers closing the same number
        // close the file only once.
        s_numbers.erase(it);
    }
    // The file is closed after the lock is released, so closing its descriptor does not hold up
    // the table.
    resfile_close(rf);
}

} // extern "C"
