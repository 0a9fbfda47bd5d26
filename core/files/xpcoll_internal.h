// The records of collectives and their entries, the container's reader and writer primitives, and
// controls for tests. C++ only.
#ifndef NOX_FILES_XPCOLL_INTERNAL_H
#define NOX_FILES_XPCOLL_INTERNAL_H

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/files/xpcoll.h"

struct _sysfile;
struct _clock;

// An entry as a collective keeps it: what lookups, loads and opens ask for. The name is a view of a
// NUL-terminated text the collective keeps (the directory's own bytes where it can be used as it
// stands), so reading a directory copies no names; the entry's other fields stay in its "dire" chunk
// and are parsed when asked for (nox_xpcoll::details).
struct _xpcentry {
    std::string_view name; // "fnam" as written (composed when it holds bytes of 128 or more)
    uint32_t type = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t flags = 0;
    uint32_t at = 0;  // the "dire" payload's place in the directory's bytes
    uint32_t len = 0; // and its length (0: an entry made in memory, with no other fields)
    int32_t nextsame = -1; // the next findable entry of the same name (A-Z ignoring case), or -1
    bool hasname = false;
};

namespace nox_xpcoll {

// Every field of an entry: what the writer writes, and what details() answers of a kept entry.
struct Fields {
    std::string name; // "fnam" (written only with hasname)
    bool hasname = false;
    uint32_t type = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t flags = 0;
    uint32_t moddate = 0;
    uint32_t version = 0;
    uint32_t checksum = 0;
    uint32_t rsrctype = 0;
    uint32_t creator = 0;
    uint32_t creatorversion = 0;
    uint32_t compression = 0;
    int16_t rsrcid = 0;
    std::string rsrcname;
    std::string author;
    std::string decryptor; // empty: none
};

// Hash and equality of names with A-Z taken as a-z (other bytes compare exactly).
struct NameHash {
    size_t operator()(std::string_view s) const;
};
struct NameEqual {
    bool operator()(std::string_view a, std::string_view b) const;
};

// The entries of a collective and the storage their names are views of.
struct Directory {
    std::vector<t_xpcentry> entries;
    std::vector<uint8_t> bytes;      // the directory chunk's payload
    std::deque<std::string> strings; // texts made otherwise (composed names, names given by callers)

    // Keeps a text and answers a view of it (NUL-terminated).
    std::string_view keep(std::string_view text)
    {
        strings.emplace_back(text);
        return strings.back();
    }
    // Sets an entry's name from a text that lives as long as the directory.
    void setname(t_xpcentry &e, std::string_view stored);
};

// Every field of an entry of dir, parsed from its chunk (texts of 128 and more composed).
Fields details(const Directory &dir, const t_xpcentry &e);
// An entry's "dcpt" (the last one when there are several), composed; empty without one.
std::string decryptor(const Directory &dir, const t_xpcentry &e);

} // namespace nox_xpcoll

// An entry's merge bookkeeping (made for every entry on the first merge preparation).
struct XpcentryMerge {
    short diskpath = 0;       // 0: no disk file found
    uint64_t diskdate = 0;    // 0: none
    uint32_t disksize = 0;
    long action = 2;
};

struct _xpcoll {
    t_object ob;
    struct XpcollState *state;
};

// The collective's own state (the kernel object holds a pointer to it).
struct XpcollState {
    t_symbol *name = nullptr;
    nox_xpcoll::Directory dir;
    std::vector<t_xpcentry> &entries = dir.entries;
    // a name (A-Z ignoring case) to its first findable entry
    std::unordered_map<std::string_view, int32_t, nox_xpcoll::NameHash, nox_xpcoll::NameEqual> index;
    int32_t main = -1;                               // the first findable entry with flag 16
    short vol = 0;
    short sourcepath = 0;
    struct _sysfile *source = nullptr;
    int64_t sourcelength = 0; // the source's length when opened (a collective is read-only)
    t_handle memory = nullptr; // a memory collective's bytes
    struct _clock *latefree = nullptr;
    long count = 0;
    short temppath = 0;
    std::string tempfolder; // the instance folder's name inside the global one
    long resfile = 0;
    long argc = 0;
    t_atom *argv = nullptr;
    bool loading = false;
    void *clientarg = nullptr;
    t_xpcoll_clientfn client = nullptr;
    // Entries made in memory (a collective being written, one listed from a resource file): every
    // field of each, in entry order; empty for a collective read from a container.
    std::vector<nox_xpcoll::Fields> made;
    uint64_t flags = 0; // 1: hidden from xpcoll_fromname
    // Merge bookkeeping.
    std::vector<XpcentryMerge> merge;
    bool conflictsdirty = true;
    long numconflicts = 0;
    long numunresolved = 0;
    // Writing: a failed write or a refused entry fails the build; a file the build created is
    // deleted when it fails.
    bool failed = false;
    bool created = false;
    std::string createdname;
    short createdpath = 0;
};

namespace nox_xpcoll {

// A four-character code as a number, its first character in the highest byte.
constexpr uint32_t fcc(const char (&t)[5])
{
    return (uint32_t)(uint8_t)t[0] << 24 | (uint32_t)(uint8_t)t[1] << 16 | (uint32_t)(uint8_t)t[2] << 8 |
           (uint32_t)(uint8_t)t[3];
}

inline XpcollState &st(t_xpcoll *x)
{
    return *x->state;
}

// The A-Z lowering used for every name comparison (other bytes compare exactly).
std::string lowered(std::string_view s);
// Whether s holds a byte A-Z.
bool hasupper(std::string_view s);
// Every field of an entry of the collective x (nothing for a null entry or collective).
Fields details(t_xpcoll *x, const t_xpcentry *e);
// Reads the directory of the container in f into dir (its entries and their texts): 0, -1 or the file
// error. With debug on every step is printed (who and name identify the collective in those lines).
long read_directory(struct _sysfile *f, Directory &dir, bool debug, const void *who, const char *name);

// An entry name that is one plain file name: not empty, not "." or "..", no "/" and no NUL, and
// shorter than a file name may be.
bool plain_file_name(std::string_view n);
// Appends an entry made in memory (its fields as given) and indexes it: the new entry.
t_xpcentry *append_entry(XpcollState &s, const Fields &f);
// Copies an entry's bytes into the file name of a folder (made, or replaced through the safe write):
// 0, or -1 (or the error) with an earlier file of that name kept as it was.
short write_entry(t_xpcoll *x, t_xpcentry *e, short folder, const char *name, uint32_t type);
// A name less its suffix: cut at the last "." unless that is the first character.
std::string stem(std::string_view name);
// Indexes every entry again (after a name changed).
void reindex(XpcollState &s);
// The collective an entry belongs to and its index, or null.
t_xpcoll *owner_of(const t_xpcentry *e, size_t *index);

// Writer primitives: the header chunk with a directory offset, and the directory of the entries
// (each field in the writer's order) at the current position, which is left at the end.
long write_header(struct _sysfile *f, uint64_t diroffset);
long write_directory(struct _sysfile *f, const std::vector<Fields> &entries);
// A whole container in memory: the entries' data (one string per entry, same order) then the
// directory; offsets and sizes are filled in. Used by tests, the benchmark and the fuzz corpus.
std::string build_container(std::vector<Fields> entries, const std::vector<std::string> &data);

} // namespace nox_xpcoll

// Test controls.
extern "C" {
// Sets the next volume id (the counter).
void xpcoll_setnextvolid_internal(short vol);
// A registered collective being written (volume id 0) holding entries of these names.
t_xpcoll *xpcoll_newwriting_internal(const char *name, const char **entrynames, long count);
// Frees a collective at once, whatever its count.
void xpcoll_free_internal(t_xpcoll *x);
// Frees every registered collective.
void xpcoll_freeall_internal(void);
// The number of registered collectives.
long xpcoll_count_internal(void);
// The reference count.
long xpcoll_refcount_internal(t_xpcoll *x);
// The global temporary folder's path id (0 when it could not be made).
short xpcoll_globaltemppath_internal(void);
}

#endif
