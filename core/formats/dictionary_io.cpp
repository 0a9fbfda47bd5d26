// Dictionaries read from and written to JSON files through the path table.
#include "core/formats/dictionary_io.h"

#include "core/files/fileops.h"
#include "core/files/sysfile.h"
#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

namespace {
// The four characters J, S, O and N packed into one 32-bit file type, the first in the high byte
// (0x4A534F4E).
constexpr uint32_t kJsonType = (uint32_t('J') << 24) | (uint32_t('S') << 16) | (uint32_t('O') << 8) | uint32_t('N');
}

// Reads the whole file as zero-terminated text and parses it with a new reader; only a top-level
// dictionary is kept, and any other parsed value is dropped.
t_noxerr dictionary_read(const char *filename, short path, t_dictionary **d)
{
    if (!d)
        return NOX_ERR_GENERIC;
    *d = nullptr;
    t_sysfile *f = nullptr;
    short openerr = path_opensysfile(filename, path, &f, 1);
    if (openerr)
        return openerr;
    t_handle h = sysmem_newhandle(0);
    if (!h) {
        sysfile_close(f);
        return NOX_ERR_OUT_OF_MEM;
    }
    // The terminating zero lets the handle's text go to jsonreader_parse as a C string.
    t_noxerr err = sysfile_readtextfile(f, h, 0, TEXT_NULL_TERMINATE);
    sysfile_close(f);
    if (err) {
        sysmem_freehandle(h);
        return err;
    }
    t_jsonreader *reader = jsonreader_new();
    if (!reader) {
        sysmem_freehandle(h);
        return NOX_ERR_GENERIC;
    }
    t_atom result;
    atom_setlong(&result, 0);
    // An empty handle parses as empty text, which fails because no top-level value is complete.
    err = jsonreader_parse(reader, *h ? *h : "", &result);
    if (err) {
        char text[JSONREADER_ERRORSTRING_SIZE] = {0};
        jsonreader_errorstring_len(reader, text, sizeof(text));
        cpost("dictionary_read error in %s:\n%s\n", filename ? filename : "", text);
    } else if (result.type == atomtype_obj && result.value.w_obj) {
        t_object *o = result.value.w_obj;
        if (object_classname(o) == gensym("dictionary"))
            *d = reinterpret_cast<t_dictionary *>(o);
        else
            object_free(o);
    }
    object_free(reader);
    sysmem_freehandle(h);
    return err;
}

t_noxerr dictionary_writetext(t_handle text, const char *filename, short path)
{
    if (!text)
        return NOX_ERR_GENERIC;
    t_sysfile *f = nullptr;
    short cerr = path_createsysfile(filename, path, kJsonType, &f);
    if (cerr) {
        error("error %d writing %s", cerr, filename ? filename : "");
        return cerr;
    }
    t_noxerr err = sysfile_writetextfile(f, text, TEXT_LB_NATIVE);
    // The file is closed even when writing failed; the write error is answered before the close
    // error.
    t_noxerr cl = sysfile_close(f);
    return err ? err : cl;
}

t_noxerr dictionary_write(t_dictionary *d, const char *filename, short path)
{
    t_handle text = nullptr;
    // The writer makes the handle, and it is freed here once it has been written.
    t_noxerr err = jsonwriter_writetohandle(reinterpret_cast<t_object *>(d), jsonwriter_writedictionary, &text);
    if (err)
        return err;
    if (!text)
        return NOX_ERR_GENERIC;
    err = dictionary_writetext(text, filename, path);
    sysmem_freehandle(text);
    return err;
}
