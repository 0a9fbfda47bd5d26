// The file-usage functions: the "#CX" messages an object appends to the buffer it is given with
// "fileusage", and the preparation of the file names they carry.
#include "jpatcherlib/projects/fileusage.h"

#include <cstring>

#include "core/files/fileformat.h"
#include "core/files/locatefile.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"

namespace {

// Every message begins with the symbol "#CX". The collector binds that symbol to itself while it
// evaluates the buffer, so each message reaches the collector.
t_symbol *cx() { return gensym("#CX"); }

// All three separators count on every platform, so a name written in any of the path forms is
// split the same way.
bool is_separator(char c) { return c == '/' || c == ':' || c == '\\'; }

} // namespace

// The typed insert reads every "l" argument as an int.

void fileusage_preparefilename(const char *name, short *path, char *out)
{
    // out is emptied first, so a null name leaves an empty string rather than old bytes.
    out[0] = 0;
    if (!name)
        return;
    // With a folder already known, only the file's own name is kept and *path is left alone. For
    // example, "a/b/c.wav/" with path 5 gives "c.wav" and path stays 5.
    if (path && *path) {
        // The last component: a trailing separator is dropped first.
        size_t n = std::strlen(name);
        while (n > 0 && is_separator(name[n - 1]))
            n--;
        size_t start = n;
        while (start > 0 && !is_separator(name[start - 1]))
            start--;
        size_t len = n - start;
        // A longer name is cut to FILEUSAGE_MAXNAME - 1 bytes, so the terminating zero still fits.
        if (len >= FILEUSAGE_MAXNAME)
            len = FILEUSAGE_MAXNAME - 1;
        std::memcpy(out, name + start, len);
        out[len] = 0;
        return;
    }
    strncpy_zero(out, name, FILEUSAGE_MAXNAME);
    short found = 0;
    uint32_t type = 0;
    // On failure out is copied again from name, so the caller gets the name exactly as given,
    // together with folder 0.
    if (locatefile_extended(out, &found, &type, nullptr, 0) != 0) {
        // Not found: the name as given, and no folder.
        strncpy_zero(out, name, FILEUSAGE_MAXNAME);
        found = 0;
    }
    // path may be null here; then only out receives a result.
    if (path)
        *path = found;
}

void fileusage_makefolder(void *buffer, t_symbol *name)
{
    if (buffer && name)
        binbuf_vinsert(buffer, "sss", cx(), gensym("makefolder"), name);
}

void fileusage_copyfolder(void *buffer, t_symbol *name, long recursive)
{
    if (buffer && name)
        binbuf_vinsert(buffer, "sssl", cx(), gensym("copyfolder"), name, static_cast<int>(recursive));
}

void fileusage_addpathname(void *buffer, long flags, t_symbol *name)
{
    if (buffer && name)
        binbuf_vinsert(buffer, "ssls", cx(), gensym("addpathname"), static_cast<int>(flags), name);
}

void fileusage_addfilename(void *buffer, long flags, t_symbol *name)
{
    if (buffer && name)
        binbuf_vinsert(buffer, "ssls", cx(), gensym("addfilename"), static_cast<int>(flags), name);
}

void fileusage_addfile(void *buffer, long flags, t_symbol *name, short path)
{
    if (!buffer || !name)
        return;
    char prepared[FILEUSAGE_MAXNAME];
    // path is this function's own copy, so preparation can replace it with the folder where the
    // file was found (0 when it was not), and the message carries that folder.
    fileusage_preparefilename(name->name, &path, prepared);
    binbuf_vinsert(buffer, "sslsl", cx(), gensym("addfile"), static_cast<int>(flags), gensym(prepared), static_cast<int>(path));
}

void fileusage_addfiletype(void *buffer, long flags, t_symbol *name, short path, uint32_t type)
{
    if (!buffer || !name)
        return;
    char prepared[FILEUSAGE_MAXNAME];
    fileusage_preparefilename(name->name, &path, prepared);
    // When no symbol comes back for the type, the empty symbol is written, so the message still
    // has all of its arguments.
    t_symbol *typesym = nullptr;
    fileformat_filetypetosym(type, &typesym);
    binbuf_vinsert(buffer, "sslsls", cx(), gensym("addfiletype"), static_cast<int>(flags), gensym(prepared), static_cast<int>(path),
                   typesym ? typesym : gensym(""));
}
