// Folder and file services on Linux (see sysfolders.h).
#include "system/sysfolders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <atomic>
#include <utility>

namespace
{

// Copies s with its terminator into out only when it fits: for size 5, "abcd" (4 < 5) is copied
// and true is returned, while "abcde" leaves out as an empty string and returns false. A null out
// or a size of 0 or less returns false and writes nothing.
bool copy_bounded(char *out, long size, const std::string &s)
{
    if (!out || size <= 0) return false;
    if ((long)s.size() >= size) {
        out[0] = 0;
        return false;
    }
    memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

// Answers the birth time when statx reported it in stx_mask, converted to seconds since 1904.
t_atom_long birth_or_change(const struct statx &sx)
{
    if (sx.stx_mask & STATX_BTIME) return sysfolders_to1904(sx.stx_btime.tv_sec);
    // No birth time on this file system: the older of status change and modification.
    int64_t t = sx.stx_ctime.tv_sec < sx.stx_mtime.tv_sec ? sx.stx_ctime.tv_sec : sx.stx_mtime.tv_sec;
    return sysfolders_to1904(t);
}

// Guards g_side; each reader and writer of the table holds it.
std::mutex g_side_lock;
// The fallback store of recorded type and creator, used when setting the extended attribute fails.
// It is keyed by device and inode, so a rename keeps the entry. It lives only in this process's
// memory.
std::map<std::pair<uint64_t, uint64_t>, std::pair<uint32_t, uint32_t>>
    g_side; // (dev, ino) -> (type, creator)
// Set once the side table holds an entry: until then a file without the extended attribute has
// no recorded type, and reading one costs a single system call (file lookups read it per file).
std::atomic<bool> g_side_used{false};

} // namespace

extern "C" {

// ---- references ---------------------------------------------------------------------------------

long sysref_frompath(t_sysref *ref, const char *posixpath)
{
    // Null, empty and over-long input paths (2048 characters or more) fail before any lookup.
    // realpath resolves symbolic links, "." and "..", and fails for a path that does not exist;
    // its result is allocated and released below.
    if (!ref || !posixpath || !*posixpath) return SYSFOLDERS_ERR_NOTFOUND;
    if (strlen(posixpath) >= SYSREF_PATH_MAX) return -1;
    char *real = realpath(posixpath, nullptr);
    if (!real) return SYSFOLDERS_ERR_NOTFOUND;
    struct stat st;
    long r = 0;
    if (stat(real, &st) != 0)
        r = SYSFOLDERS_ERR_NOTFOUND;
    else if (strlen(real) >= SYSREF_PATH_MAX)
        r = -1;
    else {
        // Zeroes the whole reference, so the bytes after the path's terminator are zero too.
        memset(ref, 0, sizeof(*ref));
        strcpy(ref->path, real);
        ref->dev = (uint64_t)st.st_dev;
        ref->ino = (uint64_t)st.st_ino;
    }
    free(real);
    return r;
}

// Answers 0 when either reference is null.
long sysref_equal(const t_sysref *a, const t_sysref *b)
{
    if (!a || !b) return 0;
    // The same item at the same canonical path: an inode number alone is reused once its folder
    // is deleted, and a path alone may name a folder that replaced an older one.
    return a->dev == b->dev && a->ino == b->ino && strcmp(a->path, b->path) == 0;
}

long sysref_child(const t_sysref *folder, const char *name, t_sysref *out)
{
    if (!folder || !name || !*name || !out) return SYSFOLDERS_ERR_NOTFOUND;
    // Only a single name component is accepted, so the result lies directly under the folder's
    // path. A child that is a symbolic link yields the reference of its target, because
    // sysref_frompath follows links.
    if (strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) return SYSFOLDERS_ERR_NOTFOUND;
    std::string p = folder->path;
    // Avoids a doubled separator: "/" with "etc" gives "/etc", while "/home" with "me" gives
    // "/home/me".
    if (p.empty() || p.back() != '/') p += '/';
    p += name;
    return sysref_frompath(out, p.c_str());
}

long sysref_parent(const t_sysref *ref, t_sysref *out)
{
    // Traced: "/home/me" has its last slash at 5 and becomes "/home". "/home" has its last slash
    // at 0 and becomes "/". The root itself is refused.
    if (!ref || !out || !strcmp(ref->path, "/")) return -1;
    std::string p = ref->path;
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return -1;
    std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
    // Any failure of sysref_frompath, including not found, is reported as -1.
    return sysref_frompath(out, parent.c_str()) == 0 ? 0 : -1;
}

// A mount point is detected because its parent lies on a different device: for example, a folder
// mounted at /mnt/usb has a dev unlike that of /mnt. A reference whose parent cannot be resolved
// answers 0.
long sysref_isroot(const t_sysref *ref)
{
    if (!ref) return 0;
    if (!strcmp(ref->path, "/")) return 1;
    t_sysref parent;
    if (sysref_parent(ref, &parent) != 0) return 0;
    return parent.dev != ref->dev; // a mount point: the root of its volume
}

// ---- item information --------------------------------------------------------------------------

t_atom_long sysfolders_to1904(int64_t unixseconds)
{
    // Shifts the POSIX epoch to 1904: Unix time 0 becomes 2082844800.
    return (t_atom_long)(unixseconds + SYSFOLDERS_EPOCH_1904);
}
int64_t sysfolders_from1904(t_atom_long seconds1904)
{
    return (int64_t)(seconds1904 - SYSFOLDERS_EPOCH_1904);
}

namespace
{
// The package test installed by sysfolders_setpackagetest. While it is null, sysfolders_stat never
// marks a folder as a package.
std::atomic<long (*)(const char *)> s_packagetest{nullptr};
}

void sysfolders_setpackagetest(long (*test)(const char *name))
{
    s_packagetest.store(test);
}

long sysfolders_stat(const char *posixpath, long follow, t_sysstat *out)
{
    if (!posixpath || !out) return SYSFOLDERS_ERR_NOTFOUND;
    struct statx lx;
    // The first statx does not follow a link, so islink describes the name itself.
    if (statx(AT_FDCWD, posixpath, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &lx) != 0)
        return SYSFOLDERS_ERR_NOTFOUND;
    struct statx sx = lx;
    long islink = S_ISLNK(lx.stx_mode) ? 1 : 0;
    // With follow set, a second statx replaces every other field with the link target's data. A
    // dangling link fails only in that case.
    if (islink && follow) {
        if (statx(AT_FDCWD, posixpath, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
            return SYSFOLDERS_ERR_NOTFOUND; // a dangling link
    }
    memset(out, 0, sizeof(*out));
    out->isfolder = S_ISDIR(sx.stx_mode) ? 1 : 0;
    out->islink = islink;
    // The package test sees only the final component: "/a/b.app" gives "b.app", and a path ending
    // in a slash gives an empty name.
    const char *base = strrchr(posixpath, '/');
    base = base ? base + 1 : posixpath;
    long (*pkg)(const char *) = s_packagetest.load();
    out->ispackage = out->isfolder && pkg && pkg(base);
    out->created = birth_or_change(sx);
    out->modified = sysfolders_to1904(sx.stx_mtime.tv_sec);
    out->accessed = sysfolders_to1904(sx.stx_atime.tv_sec);
    // Folders always report size 0.
    out->size = out->isfolder ? 0 : (t_atom_ulong)sx.stx_size;
    // Keeps the permission bits plus set-user-ID, set-group-ID and sticky, and drops the file-type
    // bits.
    out->mode = sx.stx_mode & 07777;
    // Packs the device as major in the upper 32 bits and minor in the lower 32 bits.
    out->dev = ((uint64_t)sx.stx_dev_major << 32) | sx.stx_dev_minor;
    out->ino = sx.stx_ino;
    return 0;
}

// In utimensat, index 0 is the access time and index 1 the modification time. UTIME_OMIT leaves a
// time unchanged, so a null pointer keeps that date. Nanoseconds are set to zero, and a final
// symbolic link is followed (flag 0).
long sysfolders_setdates(const char *posixpath, const t_atom_long *modified, const t_atom_long *accessed)
{
    if (!posixpath) return -1;
    struct timespec ts[2];
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_OMIT;
    if (accessed) {
        ts[0].tv_sec = (time_t)sysfolders_from1904(*accessed);
        ts[0].tv_nsec = 0;
    }
    if (modified) {
        ts[1].tv_sec = (time_t)sysfolders_from1904(*modified);
        ts[1].tv_nsec = 0;
    }
    return utimensat(AT_FDCWD, posixpath, ts, 0) == 0 ? 0 : -1;
}

// ---- well-known folders ---------------------------------------------------------------------------

const char *sysfolders_bundlename(void)
{
    // "org.nox.Nox" gives "Nox"; an identifier without a dot is returned whole.
    const char *id = SYSFOLDERS_BUNDLE_ID;
    const char *dot = strrchr(id, '.');
    return dot ? dot + 1 : id;
}

long sysfolders_executable(char *out, long size)
{
    char buf[PATH_MAX];
    // readlink does not add a terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return -1;
    buf[n] = 0;
    return copy_bounded(out, size, buf) ? 0 : -1;
}

// Uses $HOME when it is absolute, else the password entry's home folder when that is absolute.
// Otherwise it answers an empty string, which callers treat as not found.
static std::string home_folder()
{
    const char *h = getenv("HOME");
    if (h && *h == '/') return h;
    struct passwd *pw = getpwuid(getuid());
    if (pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
    return std::string();
}

// An environment value counts only when it is absolute. Otherwise, with HOME=/home/me and
// XDG_DATA_HOME unset, xdg("XDG_DATA_HOME", ".local/share") gives "/home/me/.local/share". Without
// a home folder the result is empty.
static std::string xdg(const char *var, const char *fallback_under_home)
{
    const char *v = getenv(var);
    if (v && *v == '/') return v;
    std::string h = home_folder();
    if (h.empty()) return h;
    return h + "/" + fallback_under_home;
}

static bool is_folder(const std::string &p)
{
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates ancestors first, recursing until an existing folder or the root is reached. For
// "/home/me/.config/Nox" with .config missing, it makes .config and then Nox. EEXIST is accepted
// for a folder created concurrently. The mode 0755 is reduced by the umask.
static bool make_folders(const std::string &p)
{
    if (is_folder(p)) return true;
    size_t slash = p.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_folders(p.substr(0, slash))) return false;
    return mkdir(p.c_str(), 0755) == 0 || errno == EEXIST;
}

long sysfolders_find(long which, long create, char *out, long size)
{
    std::string p;
    switch (which) {
    case SYSFOLDER_APPLICATION: {
        char exe[PATH_MAX];
        if (sysfolders_executable(exe, sizeof(exe)) != 0) return -1;
        char *slash = strrchr(exe, '/');
        if (!slash) return -1;
        *slash = 0;
        // "/opt/x/bin/nox" gives "/opt/x/bin". An executable directly under the root leaves an
        // empty string, which becomes "/".
        p = exe[0] ? exe : "/";
        break;
    }
    case SYSFOLDER_APPSUPPORT:
        p = xdg("XDG_DATA_HOME", ".local/share");
        // For example "/home/me/.local/share/Nox"; the bundle name is added only when a base
        // folder was found.
        if (!p.empty()) p += std::string("/") + sysfolders_bundlename();
        break;
    case SYSFOLDER_PREFERENCES:
        p = xdg("XDG_CONFIG_HOME", ".config");
        if (!p.empty()) p += std::string("/") + sysfolders_bundlename();
        break;
    case SYSFOLDER_DOCUMENTS:
        p = xdg("XDG_DOCUMENTS_DIR", "Documents");
        break;
    case SYSFOLDER_DESKTOP:
        p = xdg("XDG_DESKTOP_DIR", "Desktop");
        break;
    case SYSFOLDER_HOME:
        p = home_folder();
        break;
    case SYSFOLDER_TEMPORARY: {
        const char *t = getenv("TMPDIR");
        p = (t && *t == '/') ? t : "/tmp";
        break;
    }
    default:
        return -1;
    }
    if (p.empty()) return -1;
    // Drops trailing slashes but keeps a lone "/": "/tmp/" becomes "/tmp".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    // The result of make_folders is not checked, because the is_folder test that follows decides
    // success for every kind of folder.
    if (create && (which == SYSFOLDER_APPSUPPORT || which == SYSFOLDER_PREFERENCES)) make_folders(p);
    if (!is_folder(p)) return -1;
    return copy_bounded(out, size, p) ? 0 : -1;
}

// ---- recorded type and creator --------------------------------------------------------------------

static const char *k_xattr = "user.nox.fileinfo";

// The attribute holds 8 bytes: the type, then the creator, each big-endian. Any other outcome,
// whether missing, failing or another length, falls back to the process table. Until that table
// has an entry, the call returns -1 without a stat.
long sysfolders_getrecorded(const char *posixpath, uint32_t *type, uint32_t *creator)
{
    unsigned char b[8];
    ssize_t n = getxattr(posixpath, k_xattr, b, sizeof(b));
    if (n == 8) {
        uint32_t t = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        uint32_t c = (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
        if (type) *type = t;
        if (creator) *creator = c;
        return 0;
    }
    if (!g_side_used.load(std::memory_order_acquire)) return -1;
    struct stat st;
    if (stat(posixpath, &st) != 0) return -1;
    std::lock_guard<std::mutex> g(g_side_lock);
    auto it = g_side.find({(uint64_t)st.st_dev, (uint64_t)st.st_ino});
    if (it == g_side.end()) return -1;
    if (type) *type = it->second.first;
    if (creator) *creator = it->second.second;
    return 0;
}

// The stat comes first, so a missing file fails and the table key is known. If setxattr fails for
// any reason, the pair goes into the table and the call still answers 0.
long sysfolders_setrecorded(const char *posixpath, uint32_t type, uint32_t creator)
{
    struct stat st;
    if (!posixpath || stat(posixpath, &st) != 0) return -1;
    // Same big-endian layout that sysfolders_getrecorded decodes.
    unsigned char b[8] = {(unsigned char)(type >> 24),    (unsigned char)(type >> 16),
                          (unsigned char)(type >> 8),     (unsigned char)type,
                          (unsigned char)(creator >> 24), (unsigned char)(creator >> 16),
                          (unsigned char)(creator >> 8),  (unsigned char)creator};
    if (setxattr(posixpath, k_xattr, b, sizeof(b), 0) == 0) return 0;
    // The file system keeps no extended attributes: remember it for this run.
    std::lock_guard<std::mutex> g(g_side_lock);
    g_side[{(uint64_t)st.st_dev, (uint64_t)st.st_ino}] = {type, creator};
    g_side_used.store(true, std::memory_order_release);
    return 0;
}

// Reads the source's pair from its attribute or the table, and answers -1 when it has none. The
// fallback keys the table by fstat of the descriptor, so the entry follows the new file's inode.
long sysfolders_copyrecorded(const char *from, int tofd)
{
    uint32_t type = 0, creator = 0;
    if (!from || tofd < 0 || sysfolders_getrecorded(from, &type, &creator) != 0) return -1;
    unsigned char b[8] = {(unsigned char)(type >> 24),    (unsigned char)(type >> 16),
                          (unsigned char)(type >> 8),     (unsigned char)type,
                          (unsigned char)(creator >> 24), (unsigned char)(creator >> 16),
                          (unsigned char)(creator >> 8),  (unsigned char)creator};
    if (fsetxattr(tofd, k_xattr, b, sizeof(b), 0) == 0) return 0;
    struct stat st;
    if (fstat(tofd, &st) != 0) return -1;
    std::lock_guard<std::mutex> g(g_side_lock);
    g_side[{(uint64_t)st.st_dev, (uint64_t)st.st_ino}] = {type, creator};
    g_side_used.store(true, std::memory_order_release);
    return 0;
}

// ---- copying and deleting ---------------------------------------------------------------------

int sysfolders_mktemp_beside(const char *path, char *out, long size)
{
    // Traced: "/a/b/doc.txt" gives "/a/b/.doc.txt.nox-XXXXXX", "doc" gives "./.doc.nox-XXXXXX",
    // and "/doc" gives "/.doc.nox-XXXXXX". The base is cut to 200 characters, keeping the name at
    // 212 or fewer. mkstemp replaces the X's in out and creates the file.
    if (!path || !out) return -1;
    std::string p = path;
    size_t slash = p.find_last_of('/');
    std::string dir =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : p.substr(0, slash));
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.size() > 200) base.resize(200);
    std::string t = dir + (dir == "/" ? "" : "/") + "." + base + ".nox-XXXXXX";
    if ((long)t.size() >= size) return -1;
    strcpy(out, t.c_str());
    int fd = mkstemp(out);
    // Close-on-exec is set after creation, so the descriptor is not inherited by programs started
    // later.
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

long sysfolders_copyfile(const char *from, const char *to)
{
    if (!from || !to) return -1;
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    struct stat st;
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(in);
        return -1;
    }
    // Holds the longest reference path plus the hidden-name prefix and suffix. A longer temporary
    // name makes sysfolders_mktemp_beside fail.
    char tmp[SYSREF_PATH_MAX + 64];
    int out = sysfolders_mktemp_beside(to, tmp, sizeof(tmp));
    if (out < 0) {
        close(in);
        return -1;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        // write may accept fewer bytes than asked, so the loop continues from the offset until the
        // whole chunk is written. EINTR retries the same write.
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, buf + off, (size_t)(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    close(in);
    if (ok) {
        // Permissions and the recorded type are applied only after a complete copy. Their results
        // are not checked: copyrecorded fails whenever the source has no record.
        fchmod(out, st.st_mode & 07777);
        sysfolders_copyrecorded(from, out);
    }
    // A failing close counts as a failed copy, so the rename is skipped.
    if (close(out) != 0) ok = false;
    // The rename happens within one folder, so the target is replaced in one step by the complete
    // copy.
    if (ok && rename(tmp, to) != 0) ok = false;
    if (!ok) {
        // unlink may change errno, so the copy's error is restored for the caller.
        int e = errno;
        unlink(tmp);
        errno = e;
        return -1;
    }
    return 0;
}

// Declared ahead because delete_at and delete_contents call each other.
static long delete_at(int parentfd, const char *name);

// Deletes everything inside the open folder fd, which it takes over and closes. False when the
// folder could not be read (nothing deleted); otherwise *r is -1 when any entry could not be
// deleted (the others are deleted all the same), else 0.
static bool delete_contents(int fd, long *r)
{
    // fdopendir takes over fd on success, and closedir releases it. On failure the descriptor is
    // closed here.
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    *r = 0;
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        // Entries are deleted relative to the open folder's descriptor, not by rebuilding path
        // strings.
        if (delete_at(dirfd(d), e->d_name) != 0) *r = -1;
    }
    closedir(d);
    return true;
}

static long delete_at(int parentfd, const char *name)
{
    struct stat st;
    // The item itself is examined, so a symbolic link is a non-folder and is unlinked, never
    // followed.
    if (fstatat(parentfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) return unlinkat(parentfd, name, 0) == 0 ? 0 : -1;
    // O_NOFOLLOW and O_DIRECTORY make the open fail if the name has become a link or a non-folder
    // since fstatat.
    int fd = openat(parentfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    long r;
    if (!delete_contents(fd, &r)) return -1;
    // The folder is removed after its contents. If any child remained, removing it fails and the
    // result is -1.
    if (unlinkat(parentfd, name, AT_REMOVEDIR) != 0) r = -1;
    return r;
}

long sysfolders_emptyfolder(const char *posixpath)
{
    if (!posixpath || !*posixpath) return -1;
    // The top folder is opened without O_NOFOLLOW, so a link naming a folder has the target's
    // contents emptied.
    int fd = open(posixpath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    long r;
    return delete_contents(fd, &r) ? r : -1;
}

long sysfolders_deletetree(const char *posixpath)
{
    // Only the literal "/" is refused. A relative path is taken from the current folder, and a
    // link given here is removed itself.
    if (!posixpath || !*posixpath || !strcmp(posixpath, "/")) return -1;
    return delete_at(AT_FDCWD, posixpath);
}

} // extern "C"
