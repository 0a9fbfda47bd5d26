// What a preset slot holds and how it gets there: the capture functions and buffer, the saved form
// of slots in the patcher and in preset files with the resolution of box ids at load, reading and
// writing preset files, and the legacy holder "vpreset" with the conversion of old-format records.
#include <cstdarg>
#include <cstring>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/formats/binbuf.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpreset.h"
#include "jpatcherlib/model/jpreset_internal.h"

using namespace jpreset_internal;

namespace {

#define M(f) nox_kernel_internal::as_method(f)

t_noxclass *s_vpreset_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }
t_symbol *invalid_sym() { return gensym("<invalid>"); }

constexpr uint32_t kJsonType = 0x4A534F4E; // 'JSON'
const char *const kDefaultFileName = "untitled.noxpresets";

// The capture buffer is whatever object is bound to the symbol "_preset", accepted only when its
// class name is "binbuf". Outside a capture_begin/capture_end pair this gives null, so every
// capture function then does nothing.
t_binbuf *capture_buffer()
{
    t_object *o = S("_preset")->thing;
    return o && object_classname(o) == S("binbuf") ? reinterpret_cast<t_binbuf *>(o) : nullptr;
}

// The semicolon ends the message and is what jpreset_convertbinbuf splits records on. It is added
// only when the atoms went in (a result of 0), so a failed insert leaves no empty message behind.
void capture_append(t_binbuf *b, long n, const t_atom *av)
{
    if (binbuf_insq(b, n, av, 1, 0) == 0) {
        t_atom semi;
        semi.type = atomtype_semicolon;
        semi.value.w_long = 0;
        binbuf_insq(b, 1, &semi, 1, 0);
    }
}

// Builds [object, class name, selector, value], the shape jpreset_convertbinbuf keeps as one
// record. The value is narrowed to 32 bits before it is stored.
void capture_value(t_object *x, const char *selector, t_atom_long value)
{
    t_binbuf *b = capture_buffer();
    if (!b || !x)
        return;
    t_atom av[4];
    atom_setobj(av, x);
    atom_setsym(av + 1, object_classname(x));
    atom_setsym(av + 2, S(selector));
    atom_setlong(av + 3, static_cast<int32_t>(value));
    capture_append(b, 4, av);
}

// The box id saved in place of an object: its own box's, or the id of the box holding it.
t_symbol *saved_reference(const PatcherObjects &objects, const t_atom *a)
{
    if (atom_gettype(a) != atomtype_obj)
        return invalid_sym();
    auto it = objects.boxof.find(static_cast<t_object *>(atom_getobj(a)));
    if (it == objects.boxof.end())
        return invalid_sym();
    t_symbol *id = jbox_get_id(it->second);
    // A box without an id, or with the empty symbol as id, is saved as "<invalid>", which
    // from_save_format later resolves to a null object.
    return id && id != _sym_nothing ? id : invalid_sym();
}

// The saved form of a slot's atoms: every object becomes a box reference.
std::vector<t_atom> to_save_format(const PatcherObjects &objects, long ac, const t_atom *av)
{
    // Works on a copy so the slot's own atoms keep their live objects while the saved form gets
    // box ids.
    std::vector<t_atom> out(av, av + ac);
    // Each record's atom after its length is its object, so only that position is rewritten. A
    // true result from walk_records is reported on the console.
    bool overrun = walk_records(ac, out.data(), [&](Record r) {
        atom_setsym(&out[static_cast<size_t>(r.at + 1)], saved_reference(objects, &out[static_cast<size_t>(r.at + 1)]));
    });
    if (overrun)
        cpost("overwrite detected\n");
    // Objects elsewhere (arguments, or in a damaged record) cannot be written as text either.
    for (t_atom &a : out)
        if (atom_gettype(&a) == atomtype_obj)
            atom_setsym(&a, saved_reference(objects, &a));
    return out;
}

// Loads slot dictionaries: numbers outside 1 to 2,048 and dictionaries without data are skipped.
long load_slots(t_jpreset *x, long argc, t_atom *argv, bool fromfile)
{
    // Counts every dictionary seen, including those later skipped for missing data or range, so
    // the result is not the number of slots loaded.
    long given = 0;
    for (long i = 0; i < argc && argv; i++) {
        if (atom_gettype(argv + i) != atomtype_obj)
            continue;
        auto *o = static_cast<t_object *>(atom_getobj(argv + i));
        if (!o || object_classname(o) != _sym_dictionary)
            continue;
        auto *d = reinterpret_cast<t_dictionary *>(o);
        given++;
        t_atom_long number = 0;
        long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getlong(d, S("number"), &number) != NOX_ERR_NONE ||
            dictionary_getatoms(d, S("data"), &ac, &av) != NOX_ERR_NONE || ac < 1 || !av)
            continue;
        // Out-of-range numbers are reported only for preset files; data set from the patcher skips
        // them silently.
        if (number < 1 || number > JPRESET_MAXSLOTS) {
            if (fromfile)
                object_error(&x->j_box.b_ob, "preset: slot number %ld out of range 1 to %d, ignored",
                             static_cast<long>(number), JPRESET_MAXSLOTS);
            continue;
        }
        // Grows the slot list up to this number if needed. A number given twice keeps the later
        // data, since the set below replaces the slot's atoms.
        t_preobj *slot = slots_grow(x->j_slots, number);
        if (!slot)
            continue;
        // The data belongs to the dictionary: keep no object of it.
        std::vector<t_atom> data(av, av + ac);
        // Objects in stored data would outlive their dictionary. They become "<invalid>", which
        // resolves to a null object.
        for (t_atom &a : data)
            if (atom_gettype(&a) == atomtype_obj)
                atom_setsym(&a, invalid_sym());
        atomarray_setatoms(slot->p_data, ac, data.data());
        slot->p_stored = 1;
        // Records still hold box id symbols until from_save_format runs, either through
        // jpreset_pending or directly after a file read.
        x->j_resolvepending = 1;
    }
    if (given)
        redraw(x);
    return given;
}

// Calls fn(slot, count, atoms) for every stored slot with atoms, in slot order.
template <typename Fn> void each_stored_slot(t_jpreset *x, Fn fn)
{
    for (t_preobj &slot : x->j_slots->slots) {
        long ac = 0;
        t_atom *av = nullptr;
        if (slot.p_stored && atomarray_getatoms(slot.p_data, &ac, &av) == NOX_ERR_NONE && av)
            fn(slot, ac, av);
    }
}

// Replaces the saved box ids of every stored slot by the objects they name in this patcher.
void from_save_format(t_jpreset *x)
{
    auto *p = reinterpret_cast<t_jpatcher *>(x->j_box.b_patcher);
    each_stored_slot(x, [&](t_preobj &, long ac, t_atom *av) {
        walk_records(ac, av, [&](Record r) {
            t_atom *ref = av + r.at + 1;
            // Skipping object atoms makes a second resolution of the same slot harmless.
            if (atom_gettype(ref) == atomtype_obj)
                return; // resolved already
            t_object *o = nullptr;
            t_symbol *id = atom_gettype(ref) == atomtype_sym ? atom_getsym(ref) : nullptr;
            if (id && id != invalid_sym() && p)
                if (t_jbox *b = jpatcher_getboxfromid(p, id))
                    o = object_classname(b) == _sym_newobj ? jbox_getobject(b) : &b->b_ob;
            // Unresolved ids become null objects rather than being removed, so record lengths stay
            // valid for walk_records.
            atom_setobj(ref, o);
        });
    });
}

bool is_record_end(const t_atom *a)
{
    // Accepts either a real semicolon atom or the symbol ";" as it may arrive from text.
    return atom_gettype(a) == atomtype_semicolon ||
           (atom_gettype(a) == atomtype_sym && atom_getsym(a) && !std::strcmp(atom_getsym(a)->name, ";"));
}

// Old-format records [box index, three unused atoms, selector, arguments..., ";"] into records.
void convert_legacy(t_jpreset *x)
{
    auto *p = reinterpret_cast<t_jpatcher *>(x->j_box.b_patcher);
    each_stored_slot(x, [&](t_preobj &slot, long ac, t_atom *av) {
        std::vector<t_atom> out;
        long converted = 0, start = 0;
        for (long i = 0; i < ac; i++) {
            if (!is_record_end(av + i))
                continue;
            // count excludes the semicolon. Five atoms (index, three unused, selector) is the
            // least a record can hold.
            long count = i - start;
            const t_atom *rec = av + start;
            start = i + 1;
            if (count < 5)
                continue;
            t_jbox *b = nullptr;
            if (p && atom_gettype(rec) == atomtype_long)
                b = jpatcher_getnthobject(p, static_cast<long>(atom_getlong(rec)));
            t_atom head[3];
            // The new length equals count - 1: three head atoms plus count - 4 atoms from the
            // selector on. Example: [3, u, u, u, "int", 7] (count 6) becomes [5, object, class,
            // "int", 7].
            atom_setlong(head, count - 1);
            atom_setobj(head + 1, b ? &b->b_ob : nullptr);
            atom_setsym(head + 2, b ? object_classname(b) : invalid_sym());
            out.insert(out.end(), head, head + 3);
            out.insert(out.end(), rec + 4, rec + count);
            converted++;
        }
        // A slot with no convertible record keeps its old atoms. Atoms after the last end marker
        // are dropped along with the rest.
        if (converted)
            atomarray_setatoms(slot.p_data, static_cast<long>(out.size()), out.data());
    });
}

// "write" and "read" arguments: an optional slot, then an optional file name.
void file_args(long argc, t_atom *argv, t_atom_long *slot, t_symbol **name)
{
    *slot = 0;
    *name = nullptr;
    long i = 0;
    // A float in first place also counts as the slot number.
    if (argc > 0 && (atom_gettype(argv) == atomtype_long || atom_gettype(argv) == atomtype_float)) {
        *slot = atom_getlong(argv);
        i = 1;
    }
    // The empty symbol counts as no name, which opens a dialog.
    if (i < argc && atom_gettype(argv + i) == atomtype_sym && atom_getsym(argv + i) != _sym_nothing)
        *name = atom_getsym(argv + i);
}

void *deferred_write(t_jpreset *x, t_symbol *, long argc, t_atom *argv)
{
    t_atom_long slot = 0;
    t_symbol *given = nullptr;
    file_args(argc, argv, &slot, &given);
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    if (given) {
        std::snprintf(name, sizeof name, "%s", given->name);
    } else {
        std::snprintf(name, sizeof name, "%s", kDefaultFileName);
        uint32_t type = kJsonType, types[1] = {kJsonType};
        // A nonzero result, such as a cancelled dialog, ends the write without saving.
        if (saveasdialog_extended(name, &path, &type, types, 1) != 0)
            return nullptr;
    }
    t_dictionary *d = dictionary_new();
    if (!d)
        return nullptr;
    // jpreset_jsave saves only this slot when j_writeslot is positive; a negative slot means all.
    // It is reset at once so later patcher saves hold every slot.
    x->j_writeslot = slot < 0 ? 0 : slot;
    jpreset_jsave(x, d);
    x->j_writeslot = 0;
    dictionary_write(d, name, path);
    object_free(d);
    return nullptr;
}

void *deferred_read(t_jpreset *x, t_symbol *, long argc, t_atom *argv)
{
    t_atom_long slot = 0;
    t_symbol *given = nullptr;
    file_args(argc, argv, &slot, &given);
    uint32_t types[TYPELIST_MAX] = {0};
    short ntypes = 0;
    if (x->j_filetype && x->j_filetype != _sym_nothing) {
        const char *t = x->j_filetype->name;
        uint32_t code = 0;
        // Packs the filetype name into a four-character type code, first character highest,
        // padding with spaces past its end: "ab" gives 'a','b',' ',' '.
        for (int i = 0; i < 4; i++)
            code = (code << 8) | static_cast<unsigned char>(t[0] && std::strlen(t) > static_cast<size_t>(i) ? t[i] : ' ');
        types[0] = code;
        ntypes = 1;
    } else {
        typelist_make(types, 1, &ntypes);
    }
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    if (given) {
        std::snprintf(name, sizeof name, "%s", given->name);
        // With a given name the file is searched among the allowed types, and not finding it is
        // reported as an error.
        if (locatefile_extended(name, &path, &type, types, ntypes) != 0) {
            object_error(&x->j_box.b_ob, "preset: file %s not found", given->name);
            return nullptr;
        }
    } else if (open_dialog(name, &path, &type, types, ntypes) != 0) {
        return nullptr;
    }
    // Only files whose type is kJsonType are read.
    if (type != kJsonType) {
        object_error(&x->j_box.b_ob, "importing old preset files not implemented");
        return nullptr;
    }
    t_dictionary *d = nullptr;
    if (dictionary_read(name, path, &d) != NOX_ERR_NONE || !d) {
        // A failed read may still have produced a dictionary, which is freed here.
        if (d)
            object_free(d);
        return nullptr;
    }
    long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(d, _sym_preset_data, &ac, &av) == NOX_ERR_NONE && ac > 0) {
        // Runs any pending conversion or resolution of the slots already held first, so it cannot
        // later run over the records loaded next.
        jpreset_pending(x);
        // Only the slot numbers in the file are replaced; every other slot keeps its contents.
        load_slots(x, ac, av, true);
        from_save_format(x);
        // Resolution already ran above, so the flag that load_slots set is cleared.
        x->j_resolvepending = 0;
    }
    object_free(d);
    return nullptr;
}

void *m_append(t_vpreset *x, t_symbol *s, long argc, t_atom *argv)
{
    vpreset_append(x, s, argc, argv);
    return nullptr;
}

} // namespace

// ---- capture -------------------------------------------------------------------------------------------

namespace jpreset_internal {

// Saves the current binding of "_preset" and binds a fresh buffer to it, so capture functions
// write there until capture_end. Captures therefore nest.
Capture capture_begin()
{
    Capture c;
    c.former = S("_preset")->thing;
    c.buf = binbuf_new();
    S("_preset")->thing = reinterpret_cast<t_object *>(c.buf);
    return c;
}

void capture_end(Capture &c, t_atomarray *into)
{
    // Restores the former binding only if it is still this capture's buffer. An inner capture that
    // is still active keeps its own.
    if (S("_preset")->thing == reinterpret_cast<t_object *>(c.buf))
        S("_preset")->thing = c.former;
    if (!c.buf)
        return;
    if (t_atomarray *records = jpreset_convertbinbuf(c.buf)) {
        long ac = 0;
        t_atom *av = nullptr;
        // Converted records are appended to into, so several captures can build one slot's data.
        if (into && atomarray_getatoms(records, &ac, &av) == NOX_ERR_NONE && ac > 0)
            atomarray_appendatoms(into, ac, av);
        object_free(records);
    }
    object_free(c.buf);
    c.buf = nullptr;
}

} // namespace jpreset_internal

t_atomarray *jpreset_convertbinbuf(t_binbuf *b)
{
    if (!b)
        return nullptr;
    // out starts with a zero placeholder for the first record's length, and each finished record
    // pushes the next placeholder.
    std::vector<t_atom> out;
    t_atom zero;
    atom_setlong(&zero, 0);
    out.push_back(zero);
    size_t start = 0;
    long to = 0, vo = 0;
    t_atom a;
    // to and vo are read cursors that binbuf_getatom advances; 0 means an atom was read.
    while (binbuf_getatom(b, &to, &vo, &a) == 0) {
        if (a.type != atomtype_semicolon) {
            out.push_back(a);
            continue;
        }
        // A message too short to name an object, its class and a selector is dropped.
        if (out.size() - start < 4) {
            // Fewer than three atoms after the placeholder means the message is dropped; only its
            // placeholder is kept for reuse.
            out.resize(start + 1);
            continue;
        }
        // The length counts the length atom too. For [obj, cls, "int", 5] out holds [5, obj, cls,
        // "int", 5].
        atom_setlong(&out[start], static_cast<t_atom_long>(out.size() - start));
        start = out.size();
        out.push_back(zero);
    }
    // This drops the trailing placeholder and any atoms not ended by a semicolon. An empty buffer
    // gives an empty array.
    out.resize(start); // the open record after the last semicolon
    return atomarray_new(static_cast<t_atom_long>(out.size()), out.data());
}

void preset_int(t_object *x, t_atom_long value) { capture_value(x, "int", value); }
void preset_set(t_object *x, t_atom_long value) { capture_value(x, "set", value); }

void preset_store(const char *format, ...)
{
    t_binbuf *b = capture_buffer();
    if (!b || !format)
        return;
    std::vector<t_atom> atoms;
    va_list ap;
    va_start(ap, format);
    // The caller supplies the whole message, so it must begin with object, class name and selector
    // to survive conversion. Unknown characters consume no argument.
    for (const char *f = format; *f; f++) {
        t_atom a;
        switch (*f) {
        case 'o': atom_setobj(&a, va_arg(ap, void *)); break;
        case 's': atom_setsym(&a, va_arg(ap, t_symbol *)); break;
        case 'l': atom_setlong(&a, va_arg(ap, t_atom_long)); break;
        // Variadic floats arrive promoted, so a double is read.
        case 'f': atom_setfloat(&a, va_arg(ap, double)); break;
        default: continue;
        }
        atoms.push_back(a);
    }
    va_end(ap);
    if (!atoms.empty())
        capture_append(b, static_cast<long>(atoms.size()), atoms.data());
}

// ---- saved form ------------------------------------------------------------------------------------------

void jpreset_pending(t_jpreset *x)
{
    if (!x)
        return;
    // Legacy conversion takes precedence. If both flags are set, resolution waits for a later
    // call.
    if (x->j_convertpending) {
        x->j_convertpending = 0;
        convert_legacy(x);
    } else if (x->j_resolvepending) {
        x->j_resolvepending = 0;
        from_save_format(x);
    }
}

void jpreset_loadbang(t_jpreset *x) { jpreset_pending(x); }

void jpreset_jsave(t_jpreset *x, t_dictionary *d)
{
    if (!x || !d)
        return;
    // Pending work runs first, because saved_reference turns any still unresolved id symbol into
    // "<invalid>".
    jpreset_pending(x);
    // A box linked to a storage box saves only that box's scripting name, with no slot data.
    if (x->j_storagename && x->j_storagename != _sym_nothing && x->j_storage) {
        dictionary_appendsym(d, S("pattrstorage"), x->j_storagename);
        return;
    }
    PatcherObjects objects = patcher_objects(x);
    std::vector<t_atom> list;
    t_atom_long n = jpreset_slotcount(x);
    for (t_atom_long i = 1; i <= n; i++) {
        t_preobj *slot = jpreset_getslot(x, i);
        // Empty slots, and every slot but j_writeslot during a single-slot write, are left out.
        if (!slot->p_stored || (x->j_writeslot > 0 && x->j_writeslot != i))
            continue;
        long ac = 0;
        t_atom *av = nullptr;
        if (atomarray_getatoms(slot->p_data, &ac, &av) != NOX_ERR_NONE || ac < 1 || !av)
            continue;
        std::vector<t_atom> saved = to_save_format(objects, ac, av);
        t_dictionary *e = dictionary_new();
        if (!e)
            continue;
        dictionary_appendlong(e, S("number"), i);
        dictionary_appendatoms(e, S("data"), static_cast<long>(saved.size()), saved.data());
        t_atom a;
        atom_setobj(&a, e);
        list.push_back(a);
    }
    // With no stored slot the preset_data key is absent, which loads back as no slots.
    if (!list.empty())
        dictionary_appendatoms(d, _sym_preset_data, static_cast<long>(list.size()), list.data());
}

t_noxerr jpreset_attr_setpresetdata(t_jpreset *x, void *, long argc, t_atom *argv)
{
    // The attribute argument is ignored, and every path reports no error.
    if (!x || argc < 1 || !argv)
        return NOX_ERR_NONE;
    // A single array object stands for its atoms.
    if (argc == 1 && atom_gettype(argv) == atomtype_obj && atom_getobj(argv) &&
        object_classname(atom_getobj(argv)) == _sym_atomarray) {
        long ac = 0;
        t_atom *av = nullptr;
        if (atomarray_getatoms(static_cast<t_atomarray *>(atom_getobj(argv)), &ac, &av) == NOX_ERR_NONE)
            load_slots(x, ac, av, false);
        return NOX_ERR_NONE;
    }
    // Patcher-loaded data stays unresolved until loadbang or the next save.
    load_slots(x, argc, argv, false);
    return NOX_ERR_NONE;
}

// ---- files ----------------------------------------------------------------------------------------------

namespace {

// A linked box hands "read" and "write" to the storage object unchanged; otherwise the file work
// runs on the main thread.
void forward_or_defer(t_jpreset *x, const char *selector, method fn, t_symbol *s, long argc, t_atom *argv)
{
    if (!x)
        return;
    if (x->j_storagename && x->j_storagename != _sym_nothing && x->j_storage) {
        object_method_typed(x->j_storage, S(selector), argc, argv, nullptr);
        return;
    }
    // Only the slot and the file name are passed on, which is all file_args reads.
    defer(x, fn, s, static_cast<short>(argc > 2 ? 2 : argc), argv);
}

} // namespace

void jpreset_write(t_jpreset *x, t_symbol *s, long argc, t_atom *argv)
{
    forward_or_defer(x, "write", M(deferred_write), s, argc, argv);
}

void jpreset_read(t_jpreset *x, t_symbol *s, long argc, t_atom *argv)
{
    forward_or_defer(x, "read", M(deferred_read), s, argc, argv);
}

// ---- the legacy holder -------------------------------------------------------------------------------

void *vpreset_new(t_symbol *, long, t_atom *)
{
    // Returns null until vpreset_initclass_internal has created the class.
    if (!s_vpreset_class)
        return nullptr;
    auto *x = static_cast<t_vpreset *>(object_alloc(s_vpreset_class));
    if (!x)
        return nullptr;
    x->v_slots = slots_new();
    // A holder created later replaces this binding.
    S("#X")->thing = &x->v_ob;
    return x;
}

void vpreset_free(t_vpreset *x)
{
    if (!x)
        return;
    // Unbinds only if the symbol still names this holder, leaving a later holder bound.
    if (S("#X")->thing == &x->v_ob)
        S("#X")->thing = nullptr;
    slots_free(x->v_slots);
    x->v_slots = nullptr;
}

void vpreset_append(t_vpreset *x, t_symbol *, long argc, t_atom *argv)
{
    // argv[0] is the slot number; argv[1] is skipped, and the remaining atoms are the stored
    // content.
    if (!x || !x->v_slots || argc < 2 || !argv || atom_gettype(argv) != atomtype_long)
        return;
    t_atom_long n = atom_getlong(argv);
    t_preobj *slot = slots_grow(x->v_slots, n); // null outside 1 to 2,048: the line is dropped
    if (!slot)
        return;
    slot->p_stored = 1;
    // While the slot holds fewer than two atoms the line replaces its contents; afterwards lines
    // are appended, so a slot gathers its legacy records in order for convert_legacy to split.
    if (atomarray_getsize(slot->p_data) < 2)
        atomarray_setatoms(slot->p_data, argc - 2, argv + 2);
    else
        atomarray_appendatoms(slot->p_data, argc - 2, argv + 2);
}

namespace jpreset_internal {

void vpreset_initclass_internal()
{
    // Creating the class is done at most once; later calls return at once.
    if (s_vpreset_class)
        return;
    // The class registers in the box name space with an "append" method taking any atoms.
    t_noxclass *c = class_new("vpreset", M(vpreset_new), M(vpreset_free), sizeof(t_vpreset), nullptr,
                              atomtype_gimme, 0);
    class_addmethod(c, M(m_append), "append", atomtype_gimme, 0);
    class_register(_sym_box, c);
    s_vpreset_class = c;
}

} // namespace jpreset_internal
