// Writing collectives: beginning a file, appending entries from memory blocks, open files, files
// found by name, external bundles and resource files, and ending the file with its directory. Also
// the bundles and resources inside collectives: rebuilding a bundle folder from its pieces, loading
// a bundle held in a collective, listing a resource-file collective and adding a resource file.
//
// Every write is checked. A failed or short write (a full disk), a read error of the source, or an
// entry whose offset or size would pass 4 GiB fails the build: the add answers null (or the
// error), later adds answer null at once, and xpcoll_endwrite answers -1 and leaves the target as
// it was. An existing file is written through the file layer's safe write (a copy beside it, put
// in place only by a close after which every write succeeded), and a new file whose build fails is
// deleted, so a failed build never leaves a damaged or lost collective.
#include "core/files/xpcoll_internal.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "core/files/classload.h"
#include "core/files/fileops.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/sched/clock.h"
#include "core/shell/post.h"
#include "system/resfile.h"

using nox_xpcoll::Fields;
using nox_xpcoll::lowered;

using nox_xpcoll::fcc;
using nox_xpcoll::st;

namespace
{

constexpr uint64_t k_limit = 1ull << 32; // no entry may begin or end past 4 GiB
constexpr size_t k_block = 64 * 1024;

bool writing(t_xpcoll *x)
{
    return x && x->state && st(x).vol == 0 && st(x).source;
}

// ---- the encryptor registry ----

struct _encryptorinfo {
    uint32_t type = 0;
    t_symbol *classname = nullptr;
    t_object *instance = nullptr;
    t_symbol *decryptor = nullptr;
};
typedef struct _encryptorinfo t_encryptorinfo;

std::vector<t_encryptorinfo> *s_encryptors = nullptr; // made on first use

t_encryptorinfo *encryptor_for(uint32_t type)
{
    if (!s_encryptors) return nullptr;
    for (t_encryptorinfo &e : *s_encryptors)
        if (e.type == type) return &e;
    return nullptr;
}

// ---- checked writing ----

// Writes every byte at the current position: false (and the build failed) on a failed or short
// write.
bool put(t_xpcoll *x, const void *data, size_t n)
{
    XpcollState &s = st(x);
    const char *p = (const char *)data;
    while (n) {
        t_ptr_size want = n, done = want;
        t_noxerr e = sysfile_write(s.source, &done, p);
        if (e || done == 0 || done > want) {
            s.failed = true;
            return false;
        }
        p += done;
        n -= done;
    }
    return true;
}

// The output's position, or -1 (the build failed).
int64_t position(t_xpcoll *x)
{
    int64_t pos = 0;
    if (sysfile_getpos_64(st(x).source, &pos) || pos < 0) {
        st(x).failed = true;
        return -1;
    }
    return pos;
}

// Refuses an entry that would begin or end past 4 GiB (its fields are 32-bit): the build fails.
bool fits(t_xpcoll *x, const char *name, int64_t at, uint64_t size)
{
    if ((uint64_t)at < k_limit && size < k_limit && (uint64_t)at + size <= k_limit) return true;
    error("%s: entry would pass 4 GiB in collective %s, not added", name ? name : "", st(x).name->name);
    st(x).failed = true;
    return false;
}

void write_failed(t_xpcoll *x, const char *name)
{
    error("%s: error writing entry to collective %s", name ? name : "", st(x).name->name);
}

Fields new_fields(const char *name, uint32_t type, int64_t at, uint64_t size, uint32_t flags, t_atom_long date)
{
    Fields f;
    if (name) {
        f.name = name;
        f.hasname = true;
    }
    f.type = type;
    f.offset = (uint32_t)at;
    f.size = (uint32_t)size;
    f.flags = flags;
    f.moddate = (uint32_t)date;
    return f;
}

// An object's method for a selector, or null when it has none.
method method_of(t_object *o, const char *selector)
{
    method m = o ? object_getmethod(o, gensym(selector)) : nullptr;
    return m == (method)method_false ? nullptr : m;
}

// Encrypts a handle with the registered encryptor: the result (the caller frees it), or null with
// an error.
t_handle encrypt(t_encryptorinfo *enc, t_handle h, const char *name)
{
    method m = method_of(enc->instance, "encrypt");
    if (!m) {
        error("xpcoll_addhandle: encryptor doesn't encrypt!");
        return nullptr;
    }
    t_handle out = nullptr;
    m(enc->instance, h, &out);
    if (!out) error("%s: encryptor gave nothing, not added", name ? name : "");
    return out;
}

// Copies an open file from its position to its end into the output: the number of bytes, or -1.
int64_t copy_rest(t_xpcoll *x, t_sysfile *in, uint64_t size)
{
    std::unique_ptr<char[]> buf(new char[k_block]);
    uint64_t left = size;
    while (left) {
        t_ptr_size n = (t_ptr_size)std::min<uint64_t>(left, k_block);
        t_ptr_size want = n;
        t_noxerr e = sysfile_read(in, &n, buf.get());
        if ((e && e != SYSFILE_ERR_EOF) || n != want) {
            st(x).failed = true; // the entry would be short
            return -1;
        }
        if (!put(x, buf.get(), n)) return -1;
        left -= n;
    }
    return (int64_t)size;
}

// The resource ids handed out to resources added to collectives: one counter for ids of 2000 and
// up, one for those below; neither is ever reset.
long s_highids = 0, s_lowids = 0;

// ---- bundles ----

} // namespace

// Copies an entry's bytes into a file of a folder: 0, or -1 (an earlier file of that name is kept
// as it was, through the safe write).
short nox_xpcoll::write_entry(t_xpcoll *x, t_xpcentry *e, short destination, const char *filename, uint32_t type)
{
    t_sysfile *in = nullptr, *out = nullptr;
    short err = xpcoll_openentry(x, e, &in);
    if (err) return err;
    err = path_createsysfile(filename, destination, type, &out);
    if (err) {
        sysfile_close(in);
        return err;
    }
    // The spool copy stops early on a short read: the copy is whole only when all of it arrived.
    int64_t total = 0, copied = -1;
    bool ok = sysfile_geteof_64(in, &total) == 0 && sysfile_spoolcopy_64(in, out, total) == 0 &&
              sysfile_getpos_64(out, &copied) == 0 && copied == total;
    sysfile_close(in);
    if (!ok) {
        // A failed copy must not replace what was there: the safe write keeps the old file.
        out->failed = 1;
        sysfile_close(out);
        return -1;
    }
    return sysfile_close(out) ? -1 : 0;
}

namespace
{

short write_bytes_file(const char *filename, short destination, const void *data, size_t n)
{
    t_sysfile *out = nullptr;
    short err = path_createsysfile(filename, destination, 0, &out);
    if (err) return err;
    t_ptr_size w = n;
    bool ok = sysfile_seteof_64(out, 0) == 0 && sysfile_write(out, &w, data) == 0 && w == n;
    if (!ok) out->failed = 1;
    return sysfile_close(out) || !ok ? -1 : 0;
}

short rebuild_bundle(t_xpcoll *x, t_xpcentry *e, const char *entryname, const char *bundlename, short destination,
                     long setdate);

} // namespace

extern "C" {

// ---- writing ---------------------------------------------------------------------------------------

short xpcoll_beginwrite(const char *name, short path, t_xpcoll **x)
{
    if (x) *x = nullptr;
    if (!name || !x) return -1;
    t_ptr_size had = 0;
    bool existed = path_getfilesize(name, path, &had) == 0;
    t_sysfile *f = nullptr;
    short err = path_createsysfile(name, path, fcc("kz@c"), &f);
    if (err || !f) {
        error("%s: can't create file error %d", name, (int)(err ? err : -1));
        return -1;
    }
    err = xpcoll_beginwritetofilehandle(name, path, f, x);
    if (err) {
        f->failed = 1;
        sysfile_close(f);
        if (!existed) path_deletefile(name, path);
        return err;
    }
    XpcollState &s = st(*x);
    s.created = !existed;
    s.createdname = name;
    s.createdpath = path;
    return 0;
}

short xpcoll_beginwritetofilehandle(const char *name, short path, t_sysfile *file, t_xpcoll **x)
{
    if (x) *x = nullptr;
    if (!file || !x) return -1;
    t_xpcoll *c = xpcoll_newwriting_internal(name ? name : "", nullptr, 0);
    if (!c) return -1;
    XpcollState &s = st(c);
    s.source = file;
    s.sourcepath = path;
    // A fixed-size memory block keeps its size (cut to 0 it would have no room at all) and is
    // written from its start; every other file is truncated first.
    bool fixed = (file->flags & (SYSFILE_MEM_PTR | SYSFILE_MEM_HANDLE)) && !(file->flags & SYSFILE_GROWABLE);
    if ((!fixed && sysfile_seteof_64(file, 0)) || sysfile_setpos_64(file, SYSFILE_FROMSTART, 0) ||
        nox_xpcoll::write_header(file, 0)) {
        error("%s: error writing collective", s.name->name);
        s.source = nullptr; // the caller's file stays the caller's
        xpcoll_free_internal(c);
        return -1;
    }
    *x = c;
    return 0;
}

t_xpcentry *xpcoll_addhandle(t_xpcoll *x, t_handle h, const char *name, uint32_t type, uint32_t resourcetype,
                             long resourceid, long flags, t_atom_long date)
{
    if (!writing(x) || st(x).failed) return nullptr;
    t_encryptorinfo *enc = encryptor_for(type);
    t_handle data = h;
    t_handle encrypted = nullptr;
    if (enc) {
        encrypted = encrypt(enc, h, name);
        if (!encrypted) return nullptr;
        data = encrypted;
    }
    uint64_t n = data ? sysmem_handlesize(data) : 0;
    int64_t at = position(x);
    bool ok = at >= 0 && fits(x, name, at, n);
    if (ok && n && !put(x, *data, (size_t)n)) {
        write_failed(x, name);
        ok = false;
    }
    if (encrypted) sysmem_freehandle(encrypted);
    if (!ok) return nullptr;
    uint32_t f = (uint32_t)flags | (resourcetype ? (uint32_t)XPCENTRY_FLAG_RESOURCE : 0u);
    Fields fields = new_fields(name, type, at, n, f, date);
    fields.rsrctype = resourcetype;
    fields.rsrcid = (int16_t)resourceid;
    if (enc && enc->decryptor) fields.decryptor = enc->decryptor->name;
    return nox_xpcoll::append_entry(st(x), fields);
}

t_xpcentry *xpcoll_addfilehandle(t_xpcoll *x, const char *name, t_sysfile *file, uint32_t type, t_atom_long date,
                                 long flags)
{
    if (!writing(x) || st(x).failed || !file) return nullptr;
    if (encryptor_for(type)) {
        // The encryptor takes the whole file as a handle.
        t_handle h = nullptr;
        if (sysfile_readtohandle(file, &h) || !h) {
            error("%s: error reading file for collective", name ? name : "");
            if (h) sysmem_freehandle(h);
            return nullptr;
        }
        t_xpcentry *e = xpcoll_addhandle(x, h, name, type, 0, 0, flags, date);
        sysmem_freehandle(h);
        return e;
    }
    int64_t pos = 0, eof = 0;
    if (sysfile_getpos_64(file, &pos) || sysfile_geteof_64(file, &eof) || eof < pos) {
        error("%s: error reading file for collective", name ? name : "");
        return nullptr;
    }
    uint64_t n = (uint64_t)(eof - pos);
    int64_t at = position(x);
    if (at < 0 || !fits(x, name, at, n)) return nullptr;
    if (copy_rest(x, file, n) < 0) {
        write_failed(x, name);
        return nullptr;
    }
    return nox_xpcoll::append_entry(st(x), new_fields(name, type, at, n, (uint32_t)flags, date));
}

short xpcoll_addfile(t_xpcoll *x, const char *filename, const char *entryname, short path, uint32_t type,
                     t_atom_long date, long flags)
{
    if (!writing(x) || !filename) return -1;
    if (type == fcc("rsrc")) return xpcoll_addresfile(x, filename, path, type, date);
    if (type == fcc("iNoX")) {
        short err = xpcoll_addmachoextern(x, filename, path, date, flags);
        std::string stem = nox_xpcoll::stem(filename);
        xpcoll_addwinextern(x, stem.c_str(), flags, fcc("xdll"));
        xpcoll_addwinextern(x, stem.c_str(), flags, fcc("kz64"));
        return err;
    }
    t_sysfile *f = nullptr;
    short err = path_opensysfile(filename, path, &f, 1);
    if (err || !f) return err ? err : -1;
    t_xpcentry *e = xpcoll_addfilehandle(x, entryname ? entryname : filename, f, type, date, flags);
    sysfile_close(f);
    return e ? 0 : -1;
}

short xpcoll_addmachoextern(t_xpcoll *x, const char *bundlename, short path, t_atom_long date, long flags)
{
    if (!writing(x) || !bundlename) return -1;
    // The bundle's name becomes a folder name when it is rebuilt.
    if (!nox_xpcoll::plain_file_name(bundlename)) {
        error("%s: bundle name is not a file name, not added", bundlename);
        return -1;
    }
    t_handle four = sysmem_newhandleclear(4);
    if (!four) return -1;
    t_xpcentry *placeholder = xpcoll_addhandle(x, four, bundlename, fcc("iNoX"), 0, 0, flags, date);
    sysmem_freehandle(four);
    if (!placeholder) return -1;
    std::string stem = nox_xpcoll::stem(bundlename);
    char piece[MAX_FILENAME_CHARS];
    short piecepath = 0;
    struct {
        short (*query)(const char *, short, char *, short *);
        const char *format;
    } pieces[] = {{path_getbundleexecutable, "%s/executable"},
                  {path_getbundleplist, "%s/plist"},
                  {path_getbundleresfile, "%s/resource"}};
    short result = 0;
    for (const auto &p : pieces) {
        if (p.query(bundlename, path, piece, &piecepath)) continue; // the bundle lacks it
        std::string entryname = stem + (p.format + 2);
        short err = xpcoll_addfile(x, piece, entryname.c_str(), piecepath, 0, date, flags);
        if (err && st(x).failed) return err;
        if (err) result = err;
    }
    short err = xpcoll_addmachoresources(x, bundlename, stem.c_str(), path, date, flags);
    return st(x).failed ? -1 : (err ? err : result);
}

short xpcoll_addmachoresources(t_xpcoll *x, const char *bundlename, const char *stem, short path, t_atom_long date,
                               long flags)
{
    if (!writing(x) || !bundlename || !stem) return -1;
    t_symbol **files = nullptr;
    long count = 0;
    short respath = 0;
    if (path_getbundlenamedresfiles(bundlename, path, &files, &count, &respath)) return 0;
    short result = 0;
    for (long i = 0; i < count && !st(x).failed; ++i) {
        std::string entryname = std::string(stem) + "/resfile/" + files[i]->name;
        short err = xpcoll_addfile(x, files[i]->name, entryname.c_str(), respath, 0, date, flags);
        if (err) result = err;
    }
    if (files) sysmem_freeptr(files);
    return st(x).failed ? -1 : result;
}

short xpcoll_addwinextern(t_xpcoll *x, const char *stem, long flags, uint32_t type)
{
    if (!writing(x) || !stem) return -1;
    const char *format = type == fcc("kz64") ? "%s.kze64" : type == fcc("xdll") ? "%s.kze" : nullptr;
    if (!format) return 0;
    char name[MAX_PATH_CHARS];
    snprintf(name, sizeof name, format, stem);
    short path = 0;
    uint32_t found = 0;
    if (locatefile_extended(name, &path, &found, nullptr, 0) || path > 0) return 0;
    post("adding Windows %s external %s to collective", type == fcc("kz64") ? "x64" : "x86", stem);
    t_atom_long date = 0;
    path_getfilemoddate(name, path, &date);
    return xpcoll_addfile(x, name, name, path, type, date, flags);
}

short xpcoll_endwrite(t_xpcoll *x)
{
    if (!x || !x->state || st(x).vol != 0 || !st(x).source) return -1;
    XpcollState &s = st(x);
    t_sysfile *f = s.source;
    bool ok = !s.failed;
    if (ok) {
        // The directory follows the last entry; the header points at it.
        int64_t end = position(x);
        std::vector<Fields> all;
        all.reserve(s.made.size());
        for (size_t i = 0; i < s.entries.size(); ++i)
            all.push_back(nox_xpcoll::details(x, &s.entries[i]));
        ok = end >= 0 && sysfile_setpos_64(f, SYSFILE_FROMSTART, 0) == 0 &&
             nox_xpcoll::write_header(f, (uint64_t)end) == 0 &&
             sysfile_setpos_64(f, SYSFILE_FROMSTART, end) == 0 && nox_xpcoll::write_directory(f, all) == 0;
        int64_t last = 0;
        ok = ok && sysfile_getpos_64(f, &last) == 0 && sysfile_seteof_64(f, last) == 0;
        if (!ok) error("%s: error writing directory of collective", s.name->name);
    }
    if (s.latefree) {
        clock_free(s.latefree);
        s.latefree = nullptr;
    }
    // A memory file's memory goes with it.
    f->flags &= ~SYSFILE_NEVER_FREE;
    if (!ok) f->failed = 1; // the safe write keeps an existing file as it was
    s.source = nullptr;
    if (sysfile_close(f)) ok = false;
    if (!ok && s.created) path_deletefile(s.createdname.c_str(), s.createdpath);
    s.created = false;
    return ok ? 0 : -1;
}

short xpcoll_duplicate(t_xpcoll *source, t_xpcoll *destination)
{
    if (!source || !source->state || !writing(destination)) return -1;
    long n = xpcoll_getnumentries(source);
    // Held for the walk: closing the last entry file of an unreferenced collective frees it.
    st(source).count++;
    for (long i = 0; i < n && !st(destination).failed; ++i) {
        t_xpcentry *e = xpcoll_getentry(source, i);
        Fields d = nox_xpcoll::details(source, e);
        const char *name = d.hasname ? d.name.c_str() : nullptr;
        t_sysfile *f = nullptr;
        if (xpcoll_openentry(source, e, &f)) continue; // an entry that does not open is skipped
        if (d.rsrctype) {
            t_handle h = nullptr;
            if (sysfile_readtohandle(f, &h) == 0 && h)
                xpcoll_addhandle(destination, h, name, d.type, d.rsrctype, d.rsrcid, (long)d.flags, d.moddate);
            if (h) sysmem_freehandle(h);
        } else {
            xpcoll_addfilehandle(destination, name, f, d.type, d.moddate, (long)d.flags);
        }
        sysfile_close(f);
    }
    st(source).count--;
    return st(destination).failed ? -1 : 0;
}

short xpcoll_setencrypt(uint32_t type, t_symbol *classname)
{
    if (!s_encryptors) s_encryptors = new std::vector<t_encryptorinfo>;
    t_encryptorinfo *rec = encryptor_for(type);
    if (!classname || !classname->name[0]) {
        if (rec) {
            if (rec->instance) object_free(rec->instance);
            s_encryptors->erase(s_encryptors->begin() + (rec - s_encryptors->data()));
        }
        return 0;
    }
    if (rec) {
        // Another class for a type that has one: only the name changes.
        rec->classname = classname;
        return 0;
    }
    // A class named by the caller: its constructor may read words, so all eight are passed, null.
    auto *inst = (t_object *)object_new_imp(gensym("nobox"), classname, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    if (!inst) {
        error("setencrypt: unable to create %s object", classname->name);
        return -1;
    }
    method m = method_of(inst, "decryptor");
    if (!m) {
        error("setencrypt: encryptor doesn't support decryptor message.");
        object_free(inst);
        return -1;
    }
    t_encryptorinfo info;
    m(inst, &info.decryptor);
    info.type = type;
    info.classname = classname;
    info.instance = inst;
    s_encryptors->push_back(info);
    return 0;
}

// ---- external bundles ----------------------------------------------------------------------------

long xpcentry_ismachosubfile(const t_xpcentry *e)
{
    if (!e || !e->hasname) return 0;
    for (const char *p : {"/plist", "/resfile", "/resource", "/executable"})
        if (e->name.find(p) != std::string_view::npos) return 1;
    return 0;
}

short xpcoll_writemachoextern(t_xpcoll *x, t_xpcentry *e, const char *entryname, const char *bundlename,
                              short destination, long setdate)
{
    if (!x || !x->state || !e || !entryname || !bundlename) return -1;
    // Held while its pieces are opened and closed.
    st(x).count++;
    short r = rebuild_bundle(x, e, entryname, bundlename, destination, setdate);
    st(x).count--;
    return r;
}

} // extern "C"

namespace
{

short rebuild_bundle(t_xpcoll *x, t_xpcentry *e, const char *entryname, const char *bundlename, short destination,
                     long setdate)
{
    // 1. The placeholder, read whole (which also runs its decryption); its bytes are not used.
    t_sysfile *f = nullptr;
    short err = xpcoll_openentry(x, e, &f);
    if (err) return err;
    t_handle h = nullptr;
    sysfile_readtohandle(f, &h);
    if (h) sysmem_freehandle(h);
    sysfile_close(f);
    // 2. The names: every one of them becomes a file name on disk.
    if (!nox_xpcoll::plain_file_name(bundlename)) {
        error("%s: bundle name is not a file name, nothing written", bundlename);
        return -1;
    }
    std::string stem = nox_xpcoll::stem(entryname), bundlestem = nox_xpcoll::stem(bundlename);
    // 3. The pieces.
    t_xpcentry *plist = xpcoll_getnamedentry(x, (stem + "/plist").c_str());
    t_xpcentry *exe = xpcoll_getnamedentry(x, (stem + "/executable").c_str());
    t_xpcentry *res = xpcoll_getnamedentry(x, (stem + "/resource").c_str());
    std::string prefix = lowered(stem + "/resfile/");
    std::vector<std::pair<t_xpcentry *, std::string>> resfiles;
    for (t_xpcentry &c : st(x).entries) {
        if (!c.hasname || (c.flags & XPCENTRY_FLAG_RESOURCE)) continue;
        std::string l = lowered(c.name);
        if (l.compare(0, prefix.size(), prefix) != 0) continue; // another bundle's pieces
        std::string rest = l.substr(prefix.size());
        if (!nox_xpcoll::plain_file_name(rest)) {
            error("%s: resource file name %s is not a file name, nothing written", bundlename, rest.c_str());
            return -1;
        }
        resfiles.emplace_back(&c, rest);
    }
    // Which pieces open: a plist or resource piece that does not is left out, an executable that
    // does not stops the rebuild before anything is written.
    auto opens = [x](t_xpcentry *p) {
        t_sysfile *pf = nullptr;
        if (xpcoll_openentry(x, p, &pf)) return false;
        sysfile_close(pf);
        return true;
    };
    if (plist && !opens(plist)) {
        error("%s: error opening Info.plist in collective", bundlename);
        plist = nullptr;
    }
    if (exe && !opens(exe)) return -1;
    if (res && !opens(res)) {
        error("%s: error opening Resource file in collective", bundlename);
        res = nullptr;
    }
    // 4. The folders, made afresh.
    short bundle = 0, contents = 0, code = 0, resources = 0;
    if (path_namesfolder(destination, bundlename, 0)) path_deletefolder(destination, bundlename);
    else path_deletefile(bundlename, destination);
    if (path_createfolder(destination, bundlename, &bundle) || !bundle ||
        path_createfolder(bundle, "Contents", &contents) || !contents ||
        path_createfolder(contents, "Linux", &code) || !code ||
        ((res || !resfiles.empty()) && (path_createfolder(contents, "Resources", &resources) || !resources))) {
        error("%s: error making bundle folder", bundlename);
        path_deletefolder(destination, bundlename);
        return -1;
    }
    // 5. The files.
    bool ok = true;
    if (exe) ok = nox_xpcoll::write_entry(x, exe, code, (bundlestem + ".so").c_str(), 0) == 0;
    if (ok && plist) {
        ok = nox_xpcoll::write_entry(x, plist, contents, "Info.plist", 0) == 0 &&
             write_bytes_file("PkgInfo", contents, "iNoX????", 8) == 0;
    }
    if (ok && res) ok = nox_xpcoll::write_entry(x, res, resources, (bundlestem + ".rsrc").c_str(), 0) == 0;
    for (auto &r : resfiles)
        if (ok && opens(r.first)) ok = nox_xpcoll::write_entry(x, r.first, resources, r.second.c_str(), 0) == 0;
    if (!ok) {
        // A half-made bundle would load wrongly later: none is better.
        error("%s: error writing bundle", bundlename);
        path_deletefolder(destination, bundlename);
        return -1;
    }
    // 6. The bundle's date.
    if (setdate) {
        Fields d = nox_xpcoll::details(x, e);
        if (d.moddate) path_setfilemoddate(bundlename, destination, d.moddate);
    }
    return 0;
}

} // namespace

extern "C" {

short xpcoll_copymachoextern(t_xpcoll *x, t_xpcentry *e, short destination)
{
    size_t i = 0;
    if (!x || !x->state || !e || !e->hasname || nox_xpcoll::owner_of(e, &i) != x) return -1;
    short disk = i < st(x).merge.size() ? st(x).merge[i].diskpath : 0;
    std::string name(e->name);
    if (!disk || !path_namesfolder(disk, name.c_str(), 0)) return -1;
    path_deletefolder(destination, name.c_str());
    short made = 0;
    return path_copyfolder(disk, destination, name.c_str(), 1, &made);
}

short xpcoll_machoload(t_xpcoll *x, t_xpcentry *e, t_symbol *classname)
{
    short temp = xpcoll_globaltemppath_internal();
    if (!x || !e || !e->hasname || !temp) return -1;
    std::string name(e->name);
    if (xpcoll_writemachoextern(x, e, name.c_str(), name.c_str(), temp, 0)) return -1;
    return external_bundleload(nullptr, name.c_str(), classname, temp);
}

short xpcoll_extload(const char *name, t_symbol *classname, short path)
{
    if (path < 0 || !name) return -1;
    t_xpcoll *x = xpcoll_fromvolid(path);
    if (!x) return -1;
    t_xpcentry *e = xpcoll_gettypenamedentry(x, lowered(name).c_str(), fcc("iNoX"));
    if (!e) return -1;
    return xpcoll_machoload(x, e, classname);
}

// ---- resources -----------------------------------------------------------------------------------

short xpcoll_resdirectory(t_xpcoll *x)
{
    if (!x || !x->state) return -1;
    XpcollState &s = st(x);
    t_resfile *rf = resfile_fromnumber((short)s.resfile);
    if (!rf) return -1;
    static const uint32_t types[] = {fcc("noxb"), fcc("TEXT"), fcc("PICT"), fcc("nOxL"), fcc("JPEG"), fcc("GIFf"),
                                     fcc("MooV"), fcc("MPEG"), fcc("MPG "), fcc("BMP "), fcc("TIFF")};
    for (uint32_t type : types) {
        long n = resfile_count(rf, type);
        for (long i = 1; i <= n; ++i) {
            short id = 0;
            char name[256];
            if (resfile_getinfo(rf, type, i, &id, name, sizeof name) || !name[0]) continue;
            Fields f;
            f.name = lowered(name);
            f.hasname = true;
            f.type = type == fcc("nOxL") ? fcc("iLaF") : type;
            long size = resfile_getsize(rf, type, id);
            f.size = size > 0 ? (uint32_t)size : 0;
            f.rsrctype = type;
            f.rsrcid = id;
            bool patcher = type == fcc("TEXT") || type == fcc("noxb");
            f.flags = (uint32_t)XPCENTRY_FLAG_RESFILE | (patcher && id <= 1999 ? (uint32_t)XPCENTRY_FLAG_LOAD : 0u);
            nox_xpcoll::append_entry(s, f);
        }
    }
    return 0;
}

short xpcoll_addresfile(t_xpcoll *x, const char *filename, short path, uint32_t type, t_atom_long date)
{
    (void)type;
    if (!writing(x) || !filename) return -1;
    char file[MAX_FILENAME_CHARS * 2];
    strncpy_zero(file, filename, sizeof file);
    // Class names map to their file names through the kernel's table.
    char mapped[512];
    if (nametab_filename(mapped, gensym(filename)) && mapped[0]) strncpy_zero(file, mapped, sizeof file);
    short number = 0;
    if (path_opendataforkresfile(path, file, &number) || !number) {
        error("can't open %s", filename);
        return -1;
    }
    t_resfile *rf = resfile_fromnumber(number);
    long ntypes = resfile_counttypes(rf);
    for (long t = 1; t <= ntypes && !st(x).failed; ++t) {
        uint32_t rtype = resfile_gettype(rf, t);
        if (rtype == fcc("cfrg") || rtype == fcc("vers")) continue;
        long n = resfile_count(rf, rtype);
        for (long i = 1; i <= n && !st(x).failed; ++i) {
            short id = 0;
            char name[256];
            if (resfile_getinfo(rf, rtype, i, &id, name, sizeof name)) continue;
            long size = resfile_getsize(rf, rtype, id);
            if (size < 0) continue; // cannot be fetched
            if ((rtype == fcc("TEXT") || rtype == fcc("noxb")) && xpcoll_gettypenamedentry(x, name, rtype)) continue;
            long newid = id >= 2000 ? s_highids++ : s_lowids++;
            t_handle h = sysmem_newhandle((t_ptr_size)size);
            if (!h) continue;
            if (resfile_read(rf, rtype, id, *h, (size_t)size) == 0)
                xpcoll_addhandle(x, h, name, fcc("rsrc"), rtype, newid, 0, date);
            sysmem_freehandle(h);
        }
    }
    resfile_closenumber(number);
    return 0;
}

long xpcoll_copyrsrcentry(t_xpcoll *x, t_xpcentry *e)
{
    // The application's temporary resource file is never open in this edition: nothing to copy
    // into, so copying resource entries out copies nothing.
    (void)x;
    (void)e;
    return 0;
}

long xpcoll_resextload(t_xpcoll *x, void *ignored, t_symbol *classname)
{
    // The old code-fragment loader is disabled: it loads nothing.
    (void)x;
    (void)ignored;
    (void)classname;
    return -1;
}

} // extern "C"
