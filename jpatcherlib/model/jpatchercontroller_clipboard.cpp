// The controller's clipboard operations: copy, cut, paste (from the clipboard, a dictionary, old
// patcher text or a file), duplicate in place, and replacing boxes by the clipboard or a file.
// The clipboard is reached through a short-lived "clipboard" object; pasted boxes go through the
// new-box step with creation flags. Two offsets place pasted boxes: the controller's, which grows
// by (15, 15) with each paste and goes back to (0, 0) with each copy, and the patcher's, which the
// patcher adds to the boxes it pastes and which is (0, 0) between operations.
#include "jpatcherlib/model/jpatchercontroller_clipboard.h"

#include <vector>

#include "core/files/filekind.h"
#include "core/files/filetypes.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/method.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/model/jclipboard.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchercontroller_editutil.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"

using namespace nox_model::controller;
using nox_filetypes::T_JSON;
using nox_filetypes::T_NOXB;

namespace {

// The step added to the controller's paste offset on each paste, and the offset a duplicate is
// placed at when the offset is not disabled.
constexpr double kStep = 15.;

t_object *new_clipboard()
{
    // If the clipboard class is not loaded, no object is made, and null tells callers there is no
    // clipboard.
    if (!class_getifloaded(_sym_nobox, gensym("clipboard")))
        return nullptr;
    return static_cast<t_object *>(object_new(_sym_nobox, gensym("clipboard")));
}

long clip_call(t_object *clip, const char *msg, void *a = nullptr, void *b = nullptr)
{
    // The method's pointer-sized return is read back as an integer. Callers use it both as an
    // error code and as the yes or no answer of hasdatatype.
    return static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(clip, gensym(msg), a, b)));
}

// This lets an integer argument pass through object_method's pointer arguments.
void *as_arg(long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// An undoable command that reads the clipboard: the command's transaction around the use of a
// short-lived clipboard object. Without a clipboard class the command does nothing and fails.
template <typename Use> t_noxerr clipboard_command(t_jpatchercontroller *x, const char *name, Use use)
{
    if (!x)
        return NOX_ERR_GENERIC;
    // The transaction is opened before checking for a clipboard, so it is closed on every path,
    // including when no clipboard exists.
    begin_command(x, name);
    t_noxerr err = NOX_ERR_GENERIC;
    if (t_object *clip = new_clipboard()) {
        err = use(clip);
        object_free(clip);
    }
    jpatchercontroller_endtransaction(x);
    return err;
}

// A file found by name among the patcher file types: its path and type, or false.
bool find_patcher_file(t_symbol *name, char *filename, short *path, uint32_t *type)
{
    // A null or empty name finds nothing. The name is copied, bounded by MAX_FILENAME_CHARS, into
    // the caller's buffer that the locate call takes.
    if (!name || !name->name || !*name->name)
        return false;
    snprintf_zero(filename, MAX_FILENAME_CHARS, "%s", name->name);
    long count = 0;
    uint32_t *types = nullptr;
    char allocated = 0;
    filekind_getfiletypes(gensym("patcher"), &count, &types, &allocated);
    short err = locatefile_extended(filename, path, type, types, static_cast<short>(count));
    // The type list is freed only when filekind_getfiletypes reports that it allocated it.
    if (types && allocated)
        sysmem_freeptr(types);
    return err == 0;
}

// The "patcher" entry of a file's dictionary (or the dictionary itself); the file's dictionary into
// *owner for the caller to free.
t_dictionary *read_patcher_dictionary(const char *filename, short path, t_dictionary **owner)
{
    *owner = nullptr;
    // Returns null when the read fails. A nested patcher dictionary lives inside *owner, so the
    // caller frees only *owner and never the result.
    if (dictionary_read(filename, path, owner) != NOX_ERR_NONE || !*owner)
        return nullptr;
    t_object *inner = nullptr;
    if (dictionary_getdictionary(*owner, gensym("patcher"), &inner) == NOX_ERR_NONE && inner)
        return reinterpret_cast<t_dictionary *>(inner);
    return *owner;
}

t_binbuf *read_legacy_file(const char *filename, short path, uint32_t type)
{
    t_binbuf *b = binbuf_new();
    // The last argument is 1 for T_NOXB files and 0 otherwise. A nonzero read result means
    // failure, and the binbuf is freed so the caller gets null.
    if (b && binbuf_read(b, filename, path, type == T_NOXB ? 1 : 0)) {
        object_free(b);
        return nullptr;
    }
    return b;
}

// Runs a paste at a point: the patcher's offset is the point, the controller's offset stays out
// of it, and both are put back afterwards whatever the paste did.
template <typename Paste> void at_point(t_jpatchercontroller *x, double px, double py, Paste paste)
{
    // The controller's offset is turned off so that paste_logged keeps the patcher offset set
    // here. The earlier disable state is restored before the patcher offset returns to (0, 0).
    long was = jpatchercontroller_disableoffset(x, 1);
    jpatcher_setoffset(x->c_patcher, px, py);
    paste();
    jpatchercontroller_disableoffset(x, was);
    jpatcher_setoffset(x->c_patcher, 0., 0.);
}

// The flags for pastes at a point: boxes are moved onto the patcher offset (the point), scrolled
// into view, brought to front and selected.
constexpr long kAtPoint = JPC_NEW_BRINGTOFRONT | JPC_NEW_SCROLL | JPC_NEW_ATOFFSET | JPC_NEW_SELECT; // 23

} // namespace

namespace nox_model::controller {

t_noxerr m_copy(t_jpatchercontroller *x, t_symbol *s, long argc, t_atom *argv)
{
    // The selector decides compression, and only copycompressed asks for it.
    return jpatchercontroller_copyboxes(x, argc, argv, s == gensym("copycompressed"));
}

t_noxerr m_cut(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    return jpatchercontroller_cutboxes(x, argc, argv);
}

t_noxerr m_paste(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    // The first atom, if there is one, is the creation flags. With none, the flags are 0.
    return jpatchercontroller_pasteflags(x, argc > 0 && argv ? static_cast<long>(atom_getlong(argv)) : 0);
}

t_noxerr m_pastereplace(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    return jpatchercontroller_pastereplaceboxes(x, argc, argv);
}

t_noxerr m_duplicate(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    return jpatchercontroller_duplicateboxes(x, argc, argv);
}

t_noxerr m_disableoffset(t_jpatchercontroller *x, t_symbol *, long argc, t_atom *argv)
{
    // Always reports success. The first atom is the new disable state, or 0 when missing.
    jpatchercontroller_disableoffset(x, argc > 0 && argv ? static_cast<long>(atom_getlong(argv)) : 0);
    return NOX_ERR_NONE;
}

} // namespace nox_model::controller

t_noxerr jpatchercontroller_copytodictionary(t_jpatchercontroller *x, long count, t_atom *boxes,
                                             t_dictionary **out)
{
    // *out is nulled before any other check, and it is set only on success, so callers can test it
    // after any failure.
    if (!out)
        return NOX_ERR_GENERIC;
    *out = nullptr;
    if (!x)
        return NOX_ERR_GENERIC;
    std::vector<t_jbox *> list = boxes_of(x, count, boxes);
    if (list.empty())
        return NOX_ERR_GENERIC;
    Atoms atoms = atoms_of(list);
    t_dictionary *d = dictionary_new();
    if (!d)
        return NOX_ERR_GENERIC;
    jpatcher_appendboxestodictionary(x->c_patcher, d, static_cast<long>(atoms.size()), atoms.data());
    // The cords copied are those with both ends among the boxes.
    long ncords = 0;
    t_atom *cords = nullptr;
    // When there are no such cords, an empty "lines" entry is written, so the dictionary always
    // carries a lines key.
    jpatcher_getfullyconnectedlines(x->c_patcher, static_cast<long>(atoms.size()), atoms.data(), &ncords, &cords);
    if (ncords > 0 && cords) {
        jpatcher_appendlinestodictionary(x->c_patcher, d, ncords, cords);
    } else {
        t_atom none;
        dictionary_appendatoms(d, gensym("lines"), 0, &none);
    }
    if (cords)
        sysmem_freeptr(cords);
    *out = d;
    return NOX_ERR_NONE;
}

t_noxerr jpatchercontroller_copyboxes(t_jpatchercontroller *x, long count, t_atom *boxes, long compressed)
{
    if (!x)
        return NOX_ERR_GENERIC;
    // Each copy resets the paste offset. Because a paste adds the step first, the first paste
    // after a copy lands 15 right and 15 down of the originals.
    x->c_pasteoffset[0] = x->c_pasteoffset[1] = 0.;
    t_dictionary *d = nullptr;
    t_noxerr err = jpatchercontroller_copytodictionary(x, count, boxes, &d);
    if (err != NOX_ERR_NONE)
        return err;
    if (!d)
        return NOX_ERR_NONE;
    jpatcher_appendappversiontodictionary(d);
    // The clipboard's answer is the copy's result: without a clipboard class, or when the
    // clipboard refuses the text, nothing was copied.
    err = NOX_ERR_GENERIC;
    if (t_object *clip = new_clipboard()) {
        if (compressed)
            err = static_cast<t_noxerr>(clip_call(clip, "fromdictionary_compress", d, as_arg(1)));
        else
            err = static_cast<t_noxerr>(clip_call(clip, "fromdictionary", d));
        object_free(clip);
    }
    object_free(d);
    return err;
}

t_noxerr jpatchercontroller_cutboxes(t_jpatchercontroller *x, long count, t_atom *boxes)
{
    if (!x)
        return NOX_ERR_GENERIC;
    // The copy and the removal share the cut's transaction.
    begin_command(x, "cut");
    // The boxes go only once they are on the clipboard: a cut whose copy failed would lose them.
    t_noxerr err = jpatchercontroller_copyboxes(x, count, boxes, 0);
    if (err == NOX_ERR_NONE)
        err = jpatchercontroller_removeobjects(x, count, boxes);
    jpatchercontroller_endtransaction(x);
    return err;
}

t_noxerr jpatchercontroller_pasteflags(t_jpatchercontroller *x, long flags)
{
    return clipboard_command(x, "paste", [&](t_object *clip) {
        // The offset grows before the clipboard is read, on every paste, even one that finds no
        // usable data. A copy followed by three pastes uses offsets 15, 30 and 45.
        x->c_pasteoffset[0] += kStep;
        x->c_pasteoffset[1] += kStep;
        t_noxerr err = NOX_ERR_GENERIC;
        // Patch data is preferred, and old patcher text is tried only when no patch data is
        // offered. With neither, the paste fails.
        if (clip_call(clip, "hasdatatype", as_arg(CLIPBOARD_PATCH))) {
            t_dictionary *d = nullptr;
            if (clip_call(clip, "todictionary", &d) == NOX_ERR_NONE && d) {
                err = jpatchercontroller_pastefromdictionary(x, d, flags);
                object_free(d);
            }
        } else if (clip_call(clip, "hasdatatype", as_arg(CLIPBOARD_OLDPATCH))) {
            t_binbuf *b = binbuf_new();
            short wrap = 0;
            // wrap is filled in by the clipboard and passed on as pastefrombinbuf's header.
            if (b && clip_call(clip, "tobinbuf", b, &wrap) == NOX_ERR_NONE)
                err = jpatchercontroller_pastefrombinbuf(x, b, wrap, flags);
            if (b)
                object_free(b);
        }
        return err;
    });
}

t_noxerr jpatchercontroller_paste(t_jpatchercontroller *x)
{
    // A plain paste also keeps the boxes visible, which is where the controller's paste offset
    // decides the placement.
    return jpatchercontroller_pasteflags(x, JPC_NEW_BRINGTOFRONT | JPC_NEW_SCROLL | JPC_NEW_SELECT | JPC_NEW_KEEPVISIBLE);
}

// The shared frame of the two patcher pastes: the transaction, the offset, the new-box log and step.
template <typename Paste> static t_noxerr paste_logged(t_jpatchercontroller *x, const char *name, long flags, Paste paste)
{
    jpatchercontroller_begintransaction(x, name);
    // When the offset is disabled, the patcher's offset is neither set nor cleared here. Whatever
    // at_point or duplicate set stays in force.
    if (!x->c_offsetdisabled)
        jpatcher_setoffset(x->c_patcher, x->c_pasteoffset[0], x->c_pasteoffset[1]);
    jpatcher_beginlognewobjects(x->c_patcher);
    t_noxerr err = paste();
    // The new-box step runs whether or not the paste reported an error, and it records into the
    // top transaction.
    jpatchercontroller_processnewobjects(x, jpatchercontroller_toptransaction(x), x->c_view, flags);
    jpatcher_endlognewobjects(x->c_patcher);
    jpatchercontroller_endtransaction(x);
    if (!x->c_offsetdisabled)
        jpatcher_setoffset(x->c_patcher, 0., 0.);
    return err;
}

t_noxerr jpatchercontroller_pastefromdictionary(t_jpatchercontroller *x, t_dictionary *d, long flags)
{
    if (!x || !d)
        return NOX_ERR_GENERIC;
    return paste_logged(x, "pastefromdictionary", flags, [&] {
        jpatcher_pastefromdictionary(x->c_patcher, d);
        return NOX_ERR_NONE;
    });
}

t_noxerr jpatchercontroller_pastefrombinbuf(t_jpatchercontroller *x, void *binbuf, long header, long flags)
{
    if (!x || !binbuf)
        return NOX_ERR_GENERIC;
    paste_logged(x, "pastefrombinbuf", flags, [&] {
        return jpatcher_pastefrombinbuf(x->c_patcher, static_cast<t_binbuf *>(binbuf), header);
    });
    return NOX_ERR_NONE;
}

void jpatchercontroller_pasteat(t_jpatchercontroller *x, double px, double py)
{
    if (x)
        at_point(x, px, py, [&] { jpatchercontroller_pasteflags(x, kAtPoint); });
}

void jpatchercontroller_pastefileat(t_jpatchercontroller *x, t_symbol *name, t_symbol *, double px, double py)
{
    if (!x)
        return;
    at_point(x, px, py, [&] {
        char filename[MAX_FILENAME_CHARS];
        short path = 0;
        uint32_t type = 0;
        // A name that is not found turns the paste into a silent no-op. at_point still restores
        // both offsets.
        if (!find_patcher_file(name, filename, &path, &type))
            return;
        // JSON files go in as dictionaries. Every other located type is read as legacy text and
        // pasted with header 1.
        if (type == T_JSON) {
            t_dictionary *owner = nullptr;
            if (t_dictionary *pd = read_patcher_dictionary(filename, path, &owner))
                jpatchercontroller_pastefromdictionary(x, pd, kAtPoint);
            if (owner)
                object_free(owner);
        } else if (t_binbuf *b = read_legacy_file(filename, path, type)) {
            jpatchercontroller_pastefrombinbuf(x, b, 1, kAtPoint);
            object_free(b);
        }
    });
}

void jpatchercontroller_pastefileintoobject(t_object *o, t_symbol *name)
{
    if (!o)
        return;
    long index = 0;
    while (t_object *sub = object_subpatcher(o, &index, nullptr)) {
        // Only jpatcher subpatchers that have a controller get the file, each at (0, 0).
        if (object_classname(sub) != gensym("jpatcher"))
            continue;
        auto *c = reinterpret_cast<t_jpatchercontroller *>(reinterpret_cast<t_jpatcher *>(sub)->p_controller);
        if (c)
            jpatchercontroller_pastefileat(c, name, nullptr, 0., 0.);
    }
}

t_noxerr jpatchercontroller_duplicateboxes(t_jpatchercontroller *x, long count, t_atom *boxes)
{
    if (!x)
        return NOX_ERR_GENERIC;
    begin_command(x, "dup");
    t_dictionary *d = nullptr;
    t_noxerr err = jpatchercontroller_copytodictionary(x, count, boxes, &d);
    if (err == NOX_ERR_NONE && d) {
        // The offset is disabled so that paste_logged keeps the patcher offset set here. If it was
        // already disabled, the patcher offset is not set and whatever the caller set stays.
        // Either way it ends at (0, 0).
        long was = jpatchercontroller_disableoffset(x, 1);
        if (!was)
            jpatcher_setoffset(x->c_patcher, kStep, kStep);
        err = jpatchercontroller_pastefromdictionary(x, d, JPC_NEW_BRINGTOFRONT | JPC_NEW_SELECT);
        jpatcher_setoffset(x->c_patcher, 0., 0.);
        jpatchercontroller_disableoffset(x, was);
        object_free(d);
    }
    jpatchercontroller_endtransaction(x);
    return err;
}

t_noxerr jpatchercontroller_pastereplaceboxes(t_jpatchercontroller *x, long count, t_atom *boxes)
{
    return clipboard_command(x, "pastereplace", [&](t_object *clip) {
        t_dictionary *d = nullptr;
        // A clipboard that gives no dictionary makes the command fail. A replacement that was read
        // scrolls to and selects the new boxes.
        t_noxerr err = static_cast<t_noxerr>(clip_call(clip, "todictionary", &d));
        if (err == NOX_ERR_NONE && d)
            err = jpatchercontroller_replaceboxes(x, d, count, boxes, JPC_NEW_SCROLL | JPC_NEW_SELECT);
        if (d)
            object_free(d);
        return err;
    });
}

t_noxerr jpatchercontroller_replaceboxeswithfile(t_jpatchercontroller *x, t_symbol *name, long count, t_atom *boxes,
                                                 long flags)
{
    if (!x)
        return NOX_ERR_GENERIC;
    char filename[MAX_FILENAME_CHARS];
    short path = 0;
    uint32_t type = 0;
    // Returns success whether or not a file was found or read.
    if (!find_patcher_file(name, filename, &path, &type))
        return NOX_ERR_NONE;
    if (type == T_JSON) {
        t_dictionary *owner = nullptr;
        if (t_dictionary *pd = read_patcher_dictionary(filename, path, &owner))
            jpatchercontroller_replaceboxes(x, pd, count, boxes, flags);
        if (owner)
            object_free(owner);
        return NOX_ERR_NONE;
    }
    // Legacy text is pasted first and the boxes are removed after, both inside one transaction. If
    // the file cannot be read, nothing is removed.
    jpatchercontroller_begintransaction(x, "replaceboxeswithfile");
    if (t_binbuf *b = read_legacy_file(filename, path, type)) {
        jpatchercontroller_pastefrombinbuf(x, b, 1, flags);
        object_free(b);
        jpatchercontroller_removeobjects(x, count, boxes);
    }
    jpatchercontroller_endtransaction(x);
    return NOX_ERR_NONE;
}
