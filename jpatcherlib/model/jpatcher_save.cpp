// A patcher's file: its name and folder, the texts it answers about them, its file type, finding
// files again, saving (with the pause of its own file watch), prototype files, its description,
// and reloading when its file changed on disk.
#include "jpatcherlib/model/jpatcher_save.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/files/filedialog.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/sysfile.h"
#include "core/formats/json_binarydata.h"
#include "core/formats/jsonwriter.h"
#include "core/formats/patcher_limits.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/attr_owner.h"
#include "core/sched/eventcontext.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/filewatcherclient.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "jpatcherlib/model/jpatcher_messages.h"

using namespace nox_model;

namespace {

// Room of the buffer jpatcher_filename copies a name into before suffixes are stripped from it.
constexpr long kNameRoom = 512;

// Set by jpatcher_setimagewriter; while it is null, jpatcher_writeprototype writes no preview
// image.
t_jpatcher_imagewriter s_imagewriter = nullptr;

// True only for a symbol with a non-null, non-empty name, so a null symbol counts as empty.
bool nonempty(t_symbol *s) { return s && s->name && *s->name; }

// Lets callers read ->name with no null check, because a null symbol becomes the empty symbol.
t_symbol *orempty(t_symbol *s) { return s ? s : gensym(""); }

// Removes, in place, a suffix belonging to one of the given file types. The file-format table is
// tried first. Only when that leaves the length unchanged is the patcher suffix compared directly,
// and only if the list holds the default type that jpatcher_filetype(nullptr) answers. Example:
// "synth.noxpat" is 12 characters and the suffix is 7, so the zero is written at index 5, giving
// "synth".
void strip_types(char *name, const uint32_t *types, long count)
{
    size_t before = std::strlen(name);
    fileformat_stripsuffix(name, types, count);
    // A changed length means the format table already took a suffix off, so no second suffix is
    // removed.
    if (std::strlen(name) != before)
        return;
    // The patcher suffix itself when the file formats have not registered it.
    size_t n = std::strlen(JPATCHER_FILE_SUFFIX);
    for (long i = 0; i < count; i++) {
        // before > n requires at least one character ahead of the suffix, so a name that is only
        // ".noxpat" is kept whole.
        if (types[i] == jpatcher_filetype(nullptr) && before > n &&
            !std::strcmp(name + before - n, JPATCHER_FILE_SUFFIX)) {
            name[before - n] = 0;
            return;
        }
    }
}

// The text of a box after its first blank ("p inner" gives "inner").
std::string box_text_tail(t_jbox *b)
{
    // A missing box, empty box text or failed conversion gives the empty string.
    if (!b || !b->b_binbuf || b->b_binbuf->a_argc <= 0)
        return "";
    char *text = nullptr;
    long size = 0;
    if (atom_gettext(static_cast<long>(b->b_binbuf->a_argc), b->b_binbuf->a_argv, &size, &text, 0) != NOX_ERR_NONE ||
        !text)
        return "";
    std::string s = text;
    // The text atom_gettext made belongs to this function and is freed once it has been copied
    // into s.
    sysmem_freeptr(text);
    size_t blank = s.find(' ');
    // A one-word box text such as "p" has no blank and gives an empty tail.
    return blank == std::string::npos ? "" : s.substr(blank + 1);
}

// Marks the patcher, and the subpatchers saved inside its file, as saved at their controllers'
// current serial numbers.
void mark_saved(t_jpatcher *x)
{
    // A patcher without a controller keeps its former saved serial.
    auto mark = [](t_jpatcher *p) {
        if (p->p_controller)
            p->p_savedserial =
                reinterpret_cast<t_atom_long>(object_method(p->p_controller, gensym("topserialnumber")));
    };
    mark(x);
    // The lambda travels through the void pointer and is cast back to its own type. Subpatchers
    // with a nonzero p_vol have a folder of their own and are not marked. The callback answers
    // false for every subpatcher.
    for_each_subpatcher(x, [](t_jpatcher *sub, void *fn) {
        if (!sub->p_vol)
            (*static_cast<decltype(mark) *>(fn))(sub);
        return false;
    }, &mark);
}

// p_filewatcher stores &w->c_ob, so this cast back holds only while c_ob is the client's first
// field.
t_filewatcherclient *watcher_of(t_jpatcher *x) { return reinterpret_cast<t_filewatcherclient *>(x->p_filewatcher); }

// The patcher's dictionary as text: the outer dictionary holding "patcher".
t_noxerr dictionary_text(t_dictionary *d, t_handle *text)
{
    // The whole outer dictionary is written, so the text's top level holds the "patcher" entry
    // rather than being the patcher dictionary itself.
    return jsonwriter_writetohandle(&d->ob, [](t_jsonwriter *w, t_object *o) { return jsonwriter_writedictionary(w, o); },
                                    text);
}

// Creates the file and writes the text with its line ends made native; the close answers a
// failed write (the old file is then kept whole).
t_noxerr write_textfile(const char *name, short path, uint32_t type, t_handle text)
{
    t_sysfile *f = nullptr;
    t_noxerr err = path_createsysfile(name, path, type, &f);
    if (err)
        return err;
    err = sysfile_writetextfile(f, text, TEXT_LB_NATIVE);
    if (err) {
        // A failed write leaves the old file: the close discards what was written.
        f->failed = 1;
    }
    t_noxerr closed = sysfile_close(f);
    // A write error takes precedence; a close error is answered only after a clean write.
    return err ? err : closed;
}

// Has the shape of a deferred method: the patcher id arrives as the symbol, and the count and
// atoms are unused.
void *filechanged_byid(void *, t_symbol *id, short, t_atom *)
{
    if (t_jpatcher *x = jpatcher_frompatcherid(id))
        jpatcher_filechanged(x);
    return nullptr;
}

} // namespace

// ---- file type and names ------------------------------------------------------------------------

uint32_t jpatcher_filetype(t_jpatcher *x)
{
    // A null patcher, or one with no class name space, is treated as the "box" name space.
    t_symbol *ns = x && x->p_classnamespace ? x->p_classnamespace : _sym_box;
    if (ns == _sym_box)
        return NOX_FOURCC('J', 'S', 'O', 'N');
    // The fifth character as it is, then the first three in upper case; missing characters of a
    // short name space count as blanks.
    const char *n = ns->name;
    size_t len = std::strlen(n);
    auto at = [&](size_t i) { return static_cast<unsigned char>(i < len ? n[i] : ' '); };
    auto upper = [](unsigned char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
    // Example: name space "abcdef" gives 'e', 'A', 'B', 'C'; a two-letter "ab" gives ' ', 'A',
    // 'B', ' ', because at() answers a blank past the end.
    return NOX_FOURCC(at(4), upper(at(0)), upper(at(1)), upper(at(2)));
}

t_symbol *jpatcher_getfiletype(t_jpatcher *x)
{
    // The four bytes are taken from the most significant down into a zero-terminated text of four
    // characters.
    char code[5];
    uint32_t t = jpatcher_filetype(x);
    for (int i = 0; i < 4; i++)
        code[i] = static_cast<char>((t >> (24 - 8 * i)) & 0xff);
    code[4] = 0;
    return gensym(code);
}

// A null patcher or name is ignored. p_name always gets the name without the patcher's own suffix.
// A patcher built from legacy arguments also loses any patcher-type suffix, and it keeps the full
// name in p_sourcefilename instead of p_filename. The file watch is then moved to this file and
// the views are told.
void jpatcher_filename(t_jpatcher *x, t_symbol *name, short path)
{
    if (!x || !name)
        return;
    char stripped[kNameRoom];
    strncpy_zero(stripped, name->name, kNameRoom);
    uint32_t own = jpatcher_filetype(x);
    strip_types(stripped, &own, 1);
    // p_vol is set before the watch below is keyed on the same path.
    x->p_vol = path;
    if (x->p_fromlegacyargs) {
        uint32_t types[TYPELIST_MAX];
        short count = 0;
        typelist_make(types, TYPELIST_PATCHERS, &count);
        strip_types(stripped, types, count);
        x->p_name = gensym(stripped);
        x->p_sourcefilename = name;
    } else {
        x->p_name = gensym(stripped);
        x->p_filename = name;
    }

    // One watch per file: a watch of another file is given up; a file in a folder is watched.
    t_symbol *key = filewatchermanager_key(path, name->name);
    t_filewatcherclient *w = watcher_of(x);
    // Keys are compared as symbols. A watch keyed to a different file is freed and the field
    // cleared before any new watch is made.
    if (w && filewatcherclient_getkey(w) != key) {
        filewatcherclient_free(w);
        x->p_filewatcher = nullptr;
        w = nullptr;
    }
    // A new watch is made only for a path id with bit 0x8000 set; otherwise the patcher stays
    // unwatched.
    if (!w && (path & 0x8000)) {
        w = filewatcherclient_new(&x->p_ob, path, name->name);
        x->p_filewatcher = w ? &w->c_ob : nullptr;
    }
    // The watch is started both when it is new and when it was kept.
    if (w)
        filewatcherclient_start(w);
    // Views are told only after name, path and watch are all in place, so what they read is
    // already the new file.
    jpatcher_patchernotify(x, gensym("filepath"));
    jpatcher_patchernotify(x, gensym("title"));
}

t_symbol *jpatcher_getfilename(t_jpatcher *x)
{
    if (!x)
        return gensym("");
    // The file name comes first; without one the title is used, and with neither the empty symbol.
    return nonempty(x->p_filename) ? x->p_filename : orempty(x->p_title);
}

t_symbol *jpatcher_getpathname(t_jpatcher *x)
{
    char buf[MAX_PATH_CHARS];
    // Only a negative folder id is turned into a path; other ids, and a failed conversion, give
    // the empty symbol.
    if (x && x->p_vol < 0 && path_topathname(static_cast<short>(x->p_vol), "", buf) == 0)
        return gensym(buf);
    return gensym("");
}

t_symbol *jpatcher_getfilepath(t_jpatcher *x)
{
    if (!x)
        return gensym("");
    bool hasname = nonempty(x->p_filename);
    char buf[MAX_PATH_CHARS];
    // The full path needs a negative folder id, a name and a successful conversion. Otherwise the
    // bare file name is answered, or the empty symbol.
    if (x->p_vol < 0 && hasname && path_topathname(static_cast<short>(x->p_vol), x->p_filename->name, buf) == 0)
        return gensym(buf);
    return hasname ? x->p_filename : gensym("");
}

t_symbol *jpatcher_getsavefilepath(t_jpatcher *x)
{
    t_symbol *s = jpatcher_getfilepath(x);
    // Walks outward while the patcher sits in a box and has no path yet, so a subpatcher saved
    // inside its parent answers the parent's file. The walk ends empty at a patcher with no box or
    // no parent.
    for (t_jpatcher *p = x; !nonempty(s) && p && p->p_box;) {
        p = jpatcher_getparentpatcher(p);
        if (p)
            s = jpatcher_getfilepath(p);
    }
    return s;
}

t_symbol *jpatcher_getrealfilepath(t_jpatcher *x)
{
    if (!x)
        return gensym("");
    if (!nonempty(x->p_filename))
        return orempty(x->p_sourcefilename);
    char folder[MAX_PATH_CHARS] = "";
    path_topathname(static_cast<short>(x->p_vol), "", folder);
    std::string f = folder;
    // Trailing slashes past the first character are trimmed before one separator is added.
    // Example: "/a/b/" and "x.noxpat" give "/a/b/x.noxpat".
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return gensym((f + "/" + x->p_filename->name).c_str());
}

void jpatcher_getdescription(t_jpatcher *x, char *out, long size)
{
    if (!out || size <= 0)
        return;
    std::string d;
    t_object *box = x ? x->p_box : nullptr;
    // A patcher held by no box gets an empty description.
    if (box) {
        t_symbol *cls = object_classname(box);
        // A "newobj" box with a file is described as "abstraction name". One without a file is
        // "subpatcher" plus its box text after the first word, so "p inner" gives "subpatcher
        // inner". Any other box class gives its class name, a blank and the file name.
        if (cls == gensym("newobj")) {
            if (nonempty(x->p_filename))
                d = std::string("abstraction ") + x->p_filename->name;
            else
                d = "subpatcher " + box_text_tail(reinterpret_cast<t_jbox *>(box));
        } else {
            d = std::string(cls ? cls->name : "") + " " + orempty(x->p_filename)->name;
        }
    }
    // Cut to size, counting the terminating zero.
    strncpy_zero(out, d.c_str(), size);
}

// Example with the 7-character ".noxpat": size 8 or more writes it and answers 0. Size 1 to 7
// empties out and answers 7. A null out answers 7 without writing anything.
long jpatcher_extension(void *, char *out, long size)
{
    const long n = static_cast<long>(std::strlen(JPATCHER_FILE_SUFFIX));
    if (!out)
        return n;
    if (n < size) {
        std::memcpy(out, JPATCHER_FILE_SUFFIX, static_cast<size_t>(n) + 1);
        return 0;
    }
    if (size > 0)
        out[0] = 0;
    return n;
}

// ---- finding files again ------------------------------------------------------------------------

long jpatcher_resolvepath(t_jpatcher *x, short former)
{
    // Answers 1 only when the file is found again and a former folder id above zero was given;
    // then a reload is queued. With no file name, or when the search fails, nothing changes and
    // the answer is 0.
    if (!x || !nonempty(x->p_filename))
        return 0;
    char name[MAX_PATH_CHARS];
    strncpy_zero(name, x->p_filename->name, MAX_PATH_CHARS);
    short path = 0;
    uint32_t type = 0;
    uint32_t types[TYPELIST_MAX];
    short count = 0;
    typelist_make(types, TYPELIST_PATCHERS, &count);
    // Searches among the patcher file types. On success the name and folder found replace the
    // patcher's own through jpatcher_filename, which also moves the watch.
    if (locatefile_extended(name, &path, &type, types, count) != 0)
        return 0;
    jpatcher_filename(x, gensym(name), path);
    if (former <= 0)
        return 0;
    // Queued by the patcher's id: a patcher freed meanwhile is not reached.
    defer_low(nullptr, reinterpret_cast<method>(filechanged_byid), jpatcher_getpatcherid(x), 0, nullptr);
    return 1;
}

long jpatcher_updateobjectpaths(t_jpatcher *x)
{
    if (!x)
        return 0;
    // A patcher with a positive folder id whose file is found again stops here and answers 1, and
    // its boxes are not visited.
    if (x->p_vol > 0 && jpatcher_resolvepath(x, static_cast<short>(x->p_vol)))
        return 1;
    // A class answering method_false for the message counts as having no such method.
    auto present = [](method m) { return m && m != reinterpret_cast<method>(method_false); };
    t_symbol *updatepath = gensym("updatepath"), *box_updatepath = gensym("box_updatepath");
    // The walk runs over a snapshot, so updates that add or remove boxes don't disturb it.
    for (t_jbox *b : list_snapshot<t_jbox>(x->p_boxes)) {
        if (!b)
            continue;
        t_object *o = jbox_get_object(b);
        bool called = false;
        // The box's own updatepath takes precedence over the object's. box_updatepath is called in
        // addition to either of them.
        if (method m = zgetfn(&b->b_ob, updatepath); present(m)) {
            m(b);
            called = true;
        } else if (method mo = o ? zgetfn(o, updatepath) : nullptr; present(mo)) {
            mo(o);
            called = true;
        }
        if (method m = zgetfn(&b->b_ob, box_updatepath); present(m)) {
            m(b);
            called = true;
        }
        // Boxes that handled the update themselves, and boxes holding no object, skip the
        // file-attribute step.
        if (called || !o)
            continue;
        // An object whose class names its file attribute resolves its file anew when that
        // attribute is set again to what it holds.
        auto *attrname = static_cast<t_symbol *>(class_extra_lookup(object_class(o), gensym("file")));
        if (!attrname)
            continue;
        long ac = 0;
        t_atom *av = nullptr;
        // The value read is set again unchanged, and the atoms read are freed afterwards.
        if (object_attr_getvalueof(o, attrname, &ac, &av) == NOX_ERR_NONE) {
            object_attr_setvalueof(o, attrname, ac, av);
            if (av)
                sysmem_freeptr(av);
        }
    }
    return 0;
}

long jpatcher_updatepathids(t_jpatcher *x)
{
    if (!x)
        return 0;
    // A patcher whose own file was found again (answer 1) is not walked further. Otherwise the
    // objects of its subpatchers are updated as well.
    long r = jpatcher_updateobjectpaths(x);
    if (r)
        return r;
    jpatcher_subtraverse(x, [](t_jpatcher *p, void *) { return jpatcher_updateobjectpaths(p); }, nullptr,
                         JPATCHER_TRAVERSE_SKIPONLY, nullptr);
    return 0;
}

// ---- saving -------------------------------------------------------------------------------------

t_noxerr jpatcher_savetext(t_jpatcher *x, t_handle *text)
{
    if (!x || !text)
        return NOX_ERR_GENERIC;
    *text = nullptr;
    t_dictionary *d = dictionary_new();
    if (!d)
        return NOX_ERR_GENERIC;
    dictionary_readonly(d, 1);
    t_noxerr err = jpatcher_appendtodictionary(x, d);
    // What no reader would load again is not written: the old file stays.
    t_object *top = nullptr;
    // The nesting depth of the "patcher" dictionary is checked before any text is made. A refusal,
    // reported under the file name or "patcher", fails the save.
    if (!err && dictionary_getdictionary(d, gensym("patcher"), &top) == NOX_ERR_NONE && top &&
        patcher_refusenesting(patcherdict_nesting(reinterpret_cast<t_dictionary *>(top)),
                              x->p_filename && x->p_filename->name[0] ? x->p_filename->name : "patcher"))
        err = NOX_ERR_GENERIC;
    if (!err)
        err = dictionary_text(d, text);
    // The dictionary is freed on every path after creation; the text handle belongs to the caller.
    object_free(d);
    return err;
}

t_noxerr jpatcher_savetohandle(t_jpatcher *x, t_handle *handle)
{
    t_noxerr err = jpatcher_savetext(x, handle);
    // The block holds the file's bytes: the writer's terminating zero is not part of them.
    if (!err && *handle) {
        // Example: a 120-byte handle whose last byte is zero shrinks to 119 bytes.
        t_ptr_size size = sysmem_handlesize(*handle);
        if (size > 0 && (**handle)[size - 1] == 0)
            sysmem_resizehandle(*handle, size - 1);
    }
    return err;
}

t_noxerr jpatcher_saveto(t_jpatcher *x, t_object *view, const char *name, short path, long flags)
{
    if (!x || !name)
        return NOX_ERR_GENERIC;
    // Cleared first, then set to view only where the patcher being written is x itself.
    x->p_savingview = nullptr;
    t_jpatcher *target = x;
    if ((flags & JPATCHER_SAVE_OWNINGFILE) && !x->p_vol) {
        // The file that holds this patcher: outward while held by a box and without a file.
        t_jpatcher *t = x;
        // The walk stops at the first patcher that has a folder, one held by no box, one with no
        // parent, or after 4096 steps.
        for (int depth = 0; t->p_box && !t->p_vol && depth < 4096; depth++) {
            t_jpatcher *p = jpatcher_getparentpatcher(t);
            if (!p)
                break;
            t = p;
        }
        target = t;
        if (target == x)
            x->p_savingview = view;
    } else {
        x->p_savingview = view;
    }

    // A saver object may take the save over; when it reports done, nothing is written here.
    if (target->p_saver) {
        long done = 0;
        object_method(target->p_saver, gensym("goandsave"), target, &done);
        if (done)
            return NOX_ERR_NONE;
    }
    // same means writing over the target's current file in its current folder. Only then is the
    // watch paused, so the patcher's own write does not come back as an outside change.
    const bool same = target->p_filename && !std::strcmp(target->p_filename->name, name) && target->p_vol == path;
    t_filewatcherclient *w = watcher_of(target);
    if (same && w)
        filewatcherclient_stop(w);
    target->p_savepath = 0;

    t_handle text = nullptr;
    t_noxerr err = jpatcher_savetext(target, &text);
    if (!err)
        err = write_textfile(name, path, jpatcher_filetype(target), text);
    if (text)
        sysmem_freehandle(text);
    if (err)
        error("jpatcher_saveto: error %d writing %s", static_cast<int>(err), name);
    // The watch is restarted whether the write succeeded or failed.
    if (same && w)
        filewatcherclient_start(w);
    // A failed save, or a save of the default, returns here. Name, dirty state and saved serials
    // are left as they were.
    if (err || target->p_savingdefault)
        return err;

    target->p_fromlegacyargs = 0;
    // Only a save over its own file, or a save of a patcher with no parent, takes the new name,
    // clears dirty and marks serials. A subpatcher written to another file stays as it was.
    if (same || !jpatcher_getparentpatcher(target)) {
        jpatcher_filename(target, gensym(name), path);
        object_attr_setlong_internal(&target->p_ob, gensym("dirty"), 0);
        mark_saved(target);
        jpatcher_updatedirty(target);
    }
    // Every other open copy of the file reloads; this one does not.
    if (same && (w = watcher_of(target)))
        filewatcherclient_notifyotherclients(w);
    // After any successful, non-default save the legacy source name is cleared.
    target->p_sourcefilename = gensym("");
    return err;
}

void jpatcher_setimagewriter(t_jpatcher_imagewriter fn) { s_imagewriter = fn; }

// Writes only the given box, plus a PNG preview when both an image and an image writer exist; a
// failed image is left out without a report. The file is name with ".noxproto" appended, typed
// 'JSON'.
t_noxerr jpatcher_writeprototype(t_jpatcher *x, t_jbox *box, t_object *image, const char *name, short path)
{
    if (!x || !box || !name)
        return NOX_ERR_GENERIC;
    t_dictionary *d = dictionary_new();
    if (!d)
        return NOX_ERR_GENERIC;
    dictionary_readonly(d, 1);
    t_atom a;
    atom_setobj(&a, box);
    // The box is passed as a one-atom list, so only that box is appended.
    jpatcher_appendboxestodictionary(x, d, 1, &a);
    if (image && s_imagewriter) {
        char *png = nullptr;
        t_atom_long size = 0;
        if (s_imagewriter(image, &png, &size) == NOX_ERR_NONE && png) {
            binarydata_appendtodictionary(png, size, gensym("preview_image"), gensym("png"), d);
            sysmem_freeptr(png);
        }
    }
    t_handle text = nullptr;
    t_noxerr err = dictionary_text(d, &text);
    // The dictionary is freed before the write, since only its text is needed from here on.
    object_free(d);
    if (err)
        return err;
    std::string file = std::string(name) + ".noxproto";
    err = write_textfile(file.c_str(), path, NOX_FOURCC('J', 'S', 'O', 'N'), text);
    sysmem_freehandle(text);
    return err;
}

// ---- the file changed ---------------------------------------------------------------------------

void jpatcher_dopupdate(t_jpatcher *x, t_object *o)
{
    if (!x || !o)
        return;
    // The default path becomes the patcher's folder for the reload and is given back whole after.
    t_pathlink **list = path_getdefaultlist();
    // The current default list is copied, and the patcher's folder is made the default for the
    // duration of pupdate. Afterwards the copy is put back and freed, so later lookups see the
    // former default again.
    t_pathlink *former = list ? path_copylist(*list) : nullptr;
    path_setdefault(static_cast<short>(x->p_vol), 0);
    // The update runs inside an event context that names the top patcher.
    eventcontext_begin(EVENTCONTEXT_CLASS_UNKNOWN, 0, 0, jpatcher_gettoppatcher(x));
    object_method(o, gensym("pupdate"), o, x);
    eventcontext_end();
    path_setdefaultlist(former);
    path_freelist(&former);
}

void *jpatcher_pupdate(t_jpatcher *x, t_object *o)
{
    jpatcher_dopupdate(x, o);
    return nullptr;
}

void *jpatcher_filechanged(t_jpatcher *x)
{
    if (!x)
        return nullptr;
    // The holding box reloads the patcher; without a box, the associated object does. With
    // neither, nothing happens.
    t_object *o = x->p_box ? x->p_box : x->p_assoc;
    if (!o)
        return nullptr;
    // Reloading replaces this patcher: nothing of it is read afterwards.
    t_jpatcher *top = jpatcher_gettoppatcher(x);
    if (top == x)
        top = nullptr;
    jpatcher_pupdate(x, o);
    if (top) {
        // The top patcher's dependency list is freed and cleared, and then the top patcher's
        // clients are notified with "pupdate". A top patcher that is x itself was set to null
        // above and is skipped.
        if (top->p_dependencylist) {
            object_free(top->p_dependencylist);
            top->p_dependencylist = nullptr;
        }
        object_notify(top, gensym("pupdate"), nullptr);
    }
    return nullptr;
}

void jpatcher_collectiveupdate(t_symbol *filename)
{
    if (!filename)
        return;
    // The recursion check is started even when the id table or its keys cannot be read, in which
    // case nothing reloads.
    loader_startrecursecheck();
    // Every open document: the top patchers among all patchers, each walked down by the class
    // update. The ids are read first, since a reload makes and frees patchers.
    t_hashtab *ids = patcherid_table();
    t_atom_long count = 0;
    t_symbol **keys = nullptr;
    if (!ids || hashtab_getkeys(ids, &count, &keys) != NOX_ERR_NONE)
        return;
    // The keys are copied into a vector so the key block can be freed before any reload runs.
    std::vector<t_symbol *> tops(keys, keys + count);
    if (keys)
        sysmem_freeptr(keys);
    for (t_symbol *id : tops) {
        // Ids whose patcher is already gone give null and are skipped, as are patchers that have a
        // parent.
        t_jpatcher *p = jpatcher_frompatcherid(id);
        if (p && !jpatcher_getparentpatcher(p))
            jpatcher_classupdate(p, filename);
    }
}

// ---- message entry points -----------------------------------------------------------------------

void *nox_model::msg::m_filename(t_jpatcher *x, t_symbol *name, t_atom_long path)
{
    // Unlike the typed form below, an empty name is passed on to jpatcher_filename here.
    jpatcher_filename(x, name, static_cast<short>(path));
    return nullptr;
}

void *nox_model::msg::m_extension(void *x, char *out, t_atom_long size)
{
    // The long answer is carried back as the pointer-sized return value.
    return reinterpret_cast<void *>(static_cast<t_atom_long>(jpatcher_extension(x, out, static_cast<long>(size))));
}

void *nox_model::msg::m_updatepathids(t_jpatcher *x)
{
    return reinterpret_cast<void *>(static_cast<t_atom_long>(jpatcher_updatepathids(x)));
}

namespace {

// Callers holding atoms ("filename" with name and path id, as the loader sends it).
void *typed_filename(t_jpatcher *x, t_symbol *name, t_atom_long path, t_atom_long)
{
    // A null or empty name is ignored, leaving the patcher's file as it was.
    if (name && name->name && *name->name)
        jpatcher_filename(x, name, static_cast<short>(path));
    return nullptr;
}

} // namespace

void jpatcher_file_initclass(t_noxclass *c)
{
    // Registers "filename" with a symbol, an integer and an optional integer; the third value is
    // accepted and ignored.
    class_addtypedwrapper(c, reinterpret_cast<method>(typed_filename), "filename", atomtype_sym, atomtype_long,
                          atomtype_deflong, 0);
    // The watch manager class is set up before the watch client class.
    filewatchermanager_initclass();
    filewatcherclient_initclass();
}
