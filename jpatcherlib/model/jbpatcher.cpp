// The embedded patcher box: record, attributes, creation, legacy arguments and "#BP" embedding,
// finding, loading, reloading and adopting a patcher, embedding, saving, background colour,
// offset and the reactions to attribute changes. The context menu, drag and drop, the controller
// record that undoes a reload and the class set-up are in jbpatcher_class.cpp.
#include "jpatcherlib/model/jbpatcher.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/pathcache.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbpatcher_internal.h"
#include "jpatcherlib/model/jbpatcher_views.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatchercontroller.h"

using nox_bpatcher::Components;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// A printf-style format that takes the patcher's name as its only argument.
constexpr const char *kLoadError = "bpatcher: error loading patcher %s";
constexpr const char *kNotPatcher = "what was loaded is not a patcher!";
// Both buffers in jbpatcher_load have this size; copy_name refuses a name that does not fit, so it
// is never cut short.
constexpr long kLoadNameSize = MAX_FILENAME_CHARS; // the loader's name buffers
// Box flags: no border, drawinlast, growboth, inspectself.
constexpr long kBoxFlags = JBOX_NODRAWBOX | JBOX_DRAWINLAST | JBOX_GROWBOTH | JBOX_INSPECTSELF;

bool no_name(t_symbol *s) { return !s || !*s->name || s == S("<none>"); }

// The box's patcher field read as a jpatcher; it may be null, and every caller checks.
t_jpatcher *parent_of(t_jbpatcher *x) { return reinterpret_cast<t_jpatcher *>(x->j_box.b_patcher); }

// While a patcher is adopted, it sits in b_firstin; a placeholder's b_firstin points at the box's
// own object, which is excluded here, so null means nothing is adopted.
t_object *adopted(t_jbpatcher *x)
{
    return x && x->j_loaded && x->j_box.b_firstin && x->j_box.b_firstin != &x->j_box.b_ob ? x->j_box.b_firstin
                                                                                             : nullptr;
}

// Does nothing when the component list was never made or has already been deleted by
// jbpatcher_free.
void each_component(t_jbpatcher *x, void (*fn)(JBPatcherComponent *, t_jbpatcher *))
{
    auto *v = static_cast<Components *>(x->j_views);
    if (!v)
        return;
    // Iterating over a copy lets fn remove components from the real list without breaking the
    // loop; a component removed mid-pass is still visited if the copy holds it.
    const Components copy = *v; // a component may leave while it is told
    for (JBPatcherComponent *c : copy)
        fn(c, x);
}

// Called by drop_patcher before the patcher is freed, so that no component keeps its inner view
// attached to the box or keeps a pointer to the patcher.
void detach_all(t_jbpatcher *x)
{
    each_component(x, [](JBPatcherComponent *c, t_jbpatcher *b) {
        if (t_object *inner = c->innerView())
            object_detach_byptr(b, inner);
        c->attachToPatcher(nullptr);
    });
}
// Gives every component the box's current j_offset pair.
void offset_all(t_jbpatcher *x)
{
    each_component(x, [](JBPatcherComponent *c, t_jbpatcher *b) { c->updateOffset(b->j_offset[0], b->j_offset[1]); });
}
// Used after changes to name, border, modulemode or the scroll settings.
void resize_all(t_jbpatcher *x)
{
    each_component(x, [](JBPatcherComponent *c, t_jbpatcher *) { c->resized(); });
}

// The stored arguments as the loaded patcher gets them: a single atom of no type counts as none.
void stored_args(t_jbpatcher *x, long *argc, t_atom **argv)
{
    *argc = x->j_argc;
    *argv = x->j_argc > 0 ? x->j_args : nullptr;
    // For example, argc 1 holding an atom of no type gives argc 0 and argv null, so the loaded
    // patcher gets no arguments instead of one empty one.
    if (x->j_argc == 1 && atom_gettype(x->j_args) == atomtype_none) {
        *argc = 0;
        *argv = nullptr;
    }
}

// Copies text into a buffer of `size` bytes: false (and the buffer untouched) when it does not fit.
bool copy_name(char *buf, size_t size, const char *text)
{
    size_t n = std::strlen(text);
    // The terminator needs room too: with size 8, a 7-character text fits, but an 8-character text
    // is refused.
    if (n >= size)
        return false;
    std::memcpy(buf, text, n + 1);
    return true;
}

// The leading "patcher" entry of a patcher file's dictionary, or the dictionary itself.
t_dictionary *patcher_entry(t_dictionary *d)
{
    // Patcher files wrap their contents in a "patcher" sub-dictionary; without one, d is taken to
    // be the contents already.
    t_object *inner = nullptr;
    if (dictionary_getdictionary(d, S("patcher"), &inner) == NOX_ERR_NONE && inner)
        return reinterpret_cast<t_dictionary *>(inner);
    return d;
}

// Frees the adopted patcher after the components let go of it; the box is its own object after.
void drop_patcher(t_jbpatcher *x)
{
    // A placeholder has nothing to free, so drop_patcher returns here and leaves the box's fields
    // as they are.
    t_object *old = adopted(x);
    if (!old)
        return;
    // An open editor panel shows this patcher: it closes before the patcher goes.
    jbpatcher_module_release(x);
    // The panel box lives inside the patcher about to be freed, so its pointer is cleared.
    x->j_module.panelbox = nullptr;
    x->j_module.haspanel = 0;
    detach_all(x);
    // The inlet and outlet boxes leave while the box still shows them: they take their cords.
    object_free(old);
    // The port fields pointed into the freed patcher; clearing them keeps anything from reaching
    // them. Placeholder state is left to the caller.
    t_jbox *b = &x->j_box;
    b->b_firstin = nullptr;
    b->b_ob.o_inlet = nullptr;
    b->b_ob.o_outlet = nullptr;
    // From here on, adopted() returns null.
    x->j_loaded = 0;
}

// Makes the box a bogus placeholder: its first inlet is itself, it has no ports, and it is redrawn
// so the new state shows.
void become_placeholder(t_jbpatcher *x)
{
    t_jbox *b = &x->j_box;
    b->b_firstin = &b->b_ob;
    b->b_ob.o_inlet = nullptr;
    b->b_ob.o_outlet = nullptr;
    b->b_bogus = 1;
    x->j_loaded = 0;
    jbox_redraw(b);
}

} // namespace

// ---- components ---------------------------------------------------------------------------------

namespace {
// One factory shared by every box; it is null until jbpatcher_setcomponentfactory sets it.
t_jbpatcher_componentfactory s_factory = nullptr;
}

void jbpatcher_setcomponentfactory(t_jbpatcher_componentfactory fn) { s_factory = fn; }
t_jbpatcher_componentfactory jbpatcher_getcomponentfactory() { return s_factory; }

// A component already present is ignored; a new one is attached to the current patcher (null for a
// placeholder) and given the current offset, so it matches the others at once.
void jbpatcher_addcomponent(t_jbpatcher *x, JBPatcherComponent *c)
{
    if (!x || !c || !x->j_views)
        return;
    auto *v = static_cast<Components *>(x->j_views);
    if (std::find(v->begin(), v->end(), c) != v->end())
        return;
    v->push_back(c);
    c->attachToPatcher(adopted(x));
    c->updateOffset(x->j_offset[0], x->j_offset[1]);
}

// Erase-remove drops every occurrence of c; it does not detach c from the patcher, and a component
// that is not present changes nothing.
void jbpatcher_removecomponent(t_jbpatcher *x, JBPatcherComponent *c)
{
    if (!x || !x->j_views)
        return;
    auto *v = static_cast<Components *>(x->j_views);
    v->erase(std::remove(v->begin(), v->end(), c), v->end());
}

// 0 for a null box or for a box whose list is gone.
long jbpatcher_componentcount(t_jbpatcher *x)
{
    return x && x->j_views ? static_cast<long>(static_cast<Components *>(x->j_views)->size()) : 0;
}

// ---- creation and freeing -------------------------------------------------------------------------

void *jbpatcher_new(t_symbol *, long argc, t_atom *argv)
{
    t_noxclass *c = nox_bpatcher::bpatcher_class();
    // The first argument must be a dictionary object that holds the parent under "#P"; otherwise
    // nothing is allocated and null is returned.
    if (!c || argc < 1 || !argv || atom_gettype(argv) != atomtype_obj)
        return nullptr;
    auto *first = static_cast<t_object *>(atom_getobj(argv));
    if (!first || object_classname(first) != _sym_dictionary)
        return nullptr;
    auto *d = reinterpret_cast<t_dictionary *>(first);
    t_object *parent = nullptr;
    if (dictionary_getobject(d, S("#P"), &parent) != NOX_ERR_NONE || !parent)
        return nullptr;

    auto *x = static_cast<t_jbpatcher *>(object_alloc(c));
    if (!x)
        return nullptr;
    // Everything after the box base starts cleared (the allocator zeroes, but be explicit about
    // what the constructor relies on).
    x->j_views = new Components();
    // The no-name value that no_name recognises.
    x->j_name = S("<none>");
    x->j_argc = 0;
    x->j_prevbinding = nullptr;
    x->j_fromfile = 0;
    x->j_dragging = 0;
    x->j_dragpoint[0] = x->j_dragpoint[1] = 0.;
    x->j_offset[0] = x->j_offset[1] = 0.;
    x->j_bgcolor = {1., 1., 1., 1.};
    // The search path starts as the parent's p_vol, so names resolve from the parent's folder; it
    // is 0 when the parent is not a jpatcher.
    x->j_path = jpatcher_is_patcher(parent) ? static_cast<short>(reinterpret_cast<t_jpatcher *>(parent)->p_vol) : 0;

    // The second word of the typed text names the file ("bpatcher foo").
    std::string word;
    const char *text = nullptr;
    if (dictionary_getstring(d, S("boxtext"), &text) == NOX_ERR_NONE && text) {
        // Example: "bpatcher  foo bar" skips the spaces after the first space and stops at the
        // next one, giving "foo"; text with no space leaves word empty.
        const char *p = std::strchr(text, ' ');
        if (p) {
            while (*p == ' ')
                p++;
            const char *e = p;
            while (*e && *e != ' ')
                e++;
            word.assign(p, static_cast<size_t>(e - p));
        }
    }

    // A default 128 by 128 rectangle at the origin, added only when neither rectangle key exists.
    if (!dictionary_hasentry(d, S("patching_rect")) && !dictionary_hasentry(d, S("rect"))) {
        t_atom r[4];
        atom_setfloat(r, 0.);
        atom_setfloat(r + 1, 0.);
        atom_setfloat(r + 2, 128.);
        atom_setfloat(r + 3, 128.);
        dictionary_appendatoms(d, S("patching_rect"), 4, r);
    }

    t_jbox *b = &x->j_box;
    if (jbox_new(b, kBoxFlags, argc, argv) != 0) {
        // The base refused the dictionary: the box is returned as it is, never made ready.
        b->b_firstin = &b->b_ob;
        b->b_bogus = 1;
        return x;
    }
    // The box starts as a placeholder; adopting a patcher below changes that.
    b->b_firstin = &b->b_ob;
    b->b_bogus = 1;
    x->j_loaded = 0;

    b->b_useimagebuffer = 0;
    attr_dictionary_process(x, d); // ready is 0: the changes trigger nothing
    // The typed word is used only when the attributes set no name and the word fits the name
    // buffer.
    if (!word.empty() && x->j_name == S("<none>") && word.size() < JBPATCHER_NAMEBUFSIZE)
        x->j_name = gensym(word.c_str());
    // Until a patcher is adopted, the patcher colour follows bgcolor; jbpatcher_setpatcher
    // replaces it with the patcher's own p_bgcolor.
    x->j_patchercolor = x->j_bgcolor;
    // From here on, attribute changes reach jbpatcher_notify's reactions, and the embed setter
    // acts instead of deferring.
    x->j_ready = 1;

    t_object *pd = nullptr;
    if (dictionary_getdictionary(d, S("patcher"), &pd) == NOX_ERR_NONE && pd)
        jbpatcher_fromdictionary(x, reinterpret_cast<t_dictionary *>(pd));
    else if (x->j_name)
        jbpatcher_doreplace(x, x->j_name, 0);

    // The module is set up once the contents are adopted, and jbox_ready comes last.
    jbpatcher_module_init(x);
    jbox_ready(b);

    // An embedded box binds "#BP" to itself and keeps the previous binding; jbpatcher_pop and
    // jbpatcher_free restore it.
    if (x->j_embed) {
        t_symbol *bp = S("#BP");
        x->j_prevbinding = bp->thing;
        bp->thing = &b->b_ob;
        x->j_fromfile = 0;
    }
    return x;
}

void jbpatcher_free(t_jbpatcher *x)
{
    if (!x)
        return;
    t_symbol *bp = S("#BP");
    // Restores only while "#BP" still points at this box, so a later binding made by another box
    // is not undone.
    if (bp->thing == &x->j_box.b_ob) {
        bp->thing = x->j_prevbinding;
        x->j_prevbinding = nullptr;
    }
    // The module and views let go before the patcher is dropped.
    jbpatcher_module_release(x);
    jbpatcher_views_forget(x);
    // The patcher goes without setting the placeholder state again: the box is leaving.
    drop_patcher(x);
    // Cleared here as well because drop_patcher returns early for a placeholder, whose b_firstin
    // still points at the box itself.
    t_jbox *b = &x->j_box;
    b->b_firstin = nullptr;
    b->b_ob.o_inlet = nullptr;
    b->b_ob.o_outlet = nullptr;
    jbox_free(b);
    // The box owns its components list, which is deleted after jbox_free.
    delete static_cast<Components *>(x->j_views);
    x->j_views = nullptr;
    if (x->j_modulehelper) {
        object_free(x->j_modulehelper);
        x->j_modulehelper = nullptr;
    }
}

// ---- legacy arguments and embedding ------------------------------------------------------------------

t_atom_long jbpatcher_stdargs(t_dictionary *d, t_symbol *, long argc, t_atom *argv)
{
    // Legacy list: four values for the rectangle, two for the offset, then an optional name
    // symbol, an optional flags integer, and the remaining atoms as args; a list shorter than six
    // gives -1.
    if (!d || argc < 6 || !argv)
        return -1;
    t_atom rect[4];
    for (int i = 0; i < 4; i++)
        atom_setlong(rect + i, atom_getlong(argv + i));
    dictionary_appendatoms(d, S("patching_rect"), 4, rect);
    t_atom off[2];
    atom_setlong(off, atom_getlong(argv + 4));
    atom_setlong(off + 1, atom_getlong(argv + 5));
    dictionary_appendatoms(d, S("offset"), 2, off);
    long i = 6;
    if (i < argc && atom_gettype(argv + i) == atomtype_sym) {
        dictionary_appendsym(d, S("name"), atom_getsym(argv + i));
        i++;
    }
    if (i < argc && atom_gettype(argv + i) == atomtype_long) {
        // Each bit sets one attribute; for example, flags 5 gives border 1, embed 0, noscroll 1.
        t_atom_long flags = atom_getlong(argv + i);
        dictionary_appendlong(d, S("border"), (flags & 1) ? 1 : 0);
        dictionary_appendlong(d, S("embed"), (flags & 2) ? 1 : 0);
        dictionary_appendlong(d, S("noscroll"), (flags & 4) ? 1 : 0);
        i++;
    }
    // Extra atoms are capped at JBPATCHER_MAXARGS; any beyond that are dropped.
    if (i < argc)
        dictionary_appendatoms(d, S("args"), std::min<long>(argc - i, JBPATCHER_MAXARGS), argv + i);
    return 0;
}

void jbpatcher_pop(t_jbpatcher *x, t_atom_long)
{
    if (!x)
        return;
    // The newest created object is adopted as the patcher; if it is not a patcher,
    // jbpatcher_setpatcher reports an error and leaves a placeholder.
    auto *o = static_cast<t_object *>(g_nox_newest);
    jbpatcher_setpatcher(x, o);
    t_symbol *bp = S("#BP");
    if (bp->thing == &x->j_box.b_ob)
        bp->thing = x->j_prevbinding;
    x->j_prevbinding = nullptr;
}

// ---- adopting ------------------------------------------------------------------------------------

t_object *jbpatcher_getpatcher(t_jbpatcher *x) { return adopted(x); }

void jbpatcher_setpatcher(t_jbpatcher *x, t_object *o)
{
    if (!x)
        return;
    t_jbox *b = &x->j_box;
    // Adopting the patcher already held does nothing.
    if (o && o == b->b_firstin)
        return;
    if (o && jpatcher_is_patcher(o)) {
        t_jpatcher *parent = parent_of(x);
        long nlines = 0;
        t_atom *lines = nullptr;
        // The parent bags the cords on the old patcher's ports before it is dropped, so they can
        // be plugged into the new ports afterwards.
        if (adopted(x)) {
            if (parent)
                jpatcher_baglines(parent, b, &nlines, &lines);
            drop_patcher(x);
        }
        auto *p = reinterpret_cast<t_jpatcher *>(o);
        x->j_patchercolor = p->p_bgcolor;
        b->b_bogus = 0;
        x->j_loaded = 1;
        jbox_setinlet(b, o); // the patcher learns its box ("imbed") and gives it its ports
        // Only a file-loaded patcher is sent "setclass"; j_fromfile records which kind it is.
        if (x->j_embed) {
            x->j_fromfile = 0;
        } else {
            x->j_fromfile = 1;
            object_method(o, S("setclass"));
        }
        // The patcher learns its file name; an embedded patcher gets path 0 instead of the box's
        // path.
        if (!no_name(x->j_name))
            object_method(o, S("filename"), x->j_name, reinterpret_cast<void *>(static_cast<t_ptr_int>(x->j_embed ? 0 : x->j_path)));
        // Bagged cords are restored when there are any; each bagged line object and the array are
        // freed whether or not a restore ran.
        if (parent && nlines > 0)
            jpatcher_restorelines(parent, nlines, lines);
        for (long i = 0; i < nlines; i++)
            if (t_object *ld = static_cast<t_object *>(atom_getobj(lines + i)))
                object_free(ld);
        if (lines)
            sysmem_freeptr(lines);
        jbpatcher_views_patcherchanged(x);
        // A box named "editorpanel" inside the patcher becomes the module's panel, if there is
        // one.
        x->j_module.panelbox = reinterpret_cast<t_object *>(jpatcher_getnamedbox(p, S("editorpanel")));
        x->j_module.haspanel = x->j_module.panelbox ? 1 : 0;
        jbpatcher_updatebgcolor(x);
        jbox_redraw(b);
        return;
    }
    // For null or a non-patcher, any current patcher is dropped and the box becomes a placeholder;
    // only a non-null object that is not a patcher is reported.
    drop_patcher(x);
    become_placeholder(x);
    if (o)
        object_error(&b->b_ob, "%s", str_tr(kNotPatcher));
}

void jbpatcher_fromdictionary(t_jbpatcher *x, t_dictionary *d)
{
    if (!x || !d)
        return;
    t_dictionary *pd = patcher_entry(d);
    t_atom padded[10];
    long ac = 0;
    t_atom *av = nullptr;
    stored_args(x, &ac, &av);
    argpad(ac, av, padded);
    // When the dictionary has no "arguments" entry, the box's stored arguments go in for the new
    // jpatcher to see, and the entry is deleted afterwards so the dictionary ends unchanged; an
    // existing entry is kept as it is.
    const bool hadargs = dictionary_hasentry(pd, S("arguments"));
    if (!hadargs)
        dictionary_appendatoms(pd, S("arguments"), 10, padded);
    t_atom a;
    atom_setobj(&a, pd);
    // Created without a box; a null result makes jbpatcher_setpatcher fall back to the
    // placeholder.
    auto *p = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jpatcher"), 1, &a));
    if (!hadargs)
        dictionary_deleteentry(pd, S("arguments"));
    jbpatcher_setpatcher(x, p);
}

// ---- finding and loading ---------------------------------------------------------------------------

t_object *jbpatcher_load(t_jbpatcher *x, const char *name, short path, uint32_t type, long argc, t_atom *argv)
{
    if (!x || !name)
        return nullptr;
    char file[kLoadNameSize];
    if (!copy_name(file, sizeof file, name)) {
        object_error(&x->j_box.b_ob, "bpatcher: patcher name too long (%zu characters)", std::strlen(name));
        return nullptr;
    }
    {
        // The file database learns that this file is used as an embedded patcher.
        char base[kLoadNameSize];
        // The name with its patcher suffixes stripped is recorded in the path cache, tagged
        // "bpatcher".
        std::memcpy(base, file, sizeof base);
        uint32_t types[TYPELIST_MAX];
        short ntypes = 0;
        typelist_make(types, TYPELIST_PATCHERS, &ntypes);
        fileformat_stripsuffix(base, types, ntypes);
        t_atom meta[4];
        atom_setsym(meta, gensym(base));
        atom_setsym(meta + 1, S("patcher"));
        atom_setsym(meta + 2, S("tag"));
        atom_setsym(meta + 3, S("bpatcher"));
        pathcache_addmetadata(nullptr, S("addmetadata"), 4, meta);
    }
    t_atom padded[10];
    argpad(argc, argv, padded);
    // While loading, subpatchers are hidden and "#P" is bound to the box's parent; both are
    // restored afterwards in reverse order.
    const char hideflag = g_dont_show_subpatchers;
    t_symbol *hash_p = S("#P");
    t_object *saved = hash_p->thing;
    g_dont_show_subpatchers = 1;
    hash_p->thing = x->j_box.b_patcher;
    auto *o = static_cast<t_object *>(lowload_type(file, path, type, 10, padded, 1));
    hash_p->thing = saved;
    g_dont_show_subpatchers = hideflag;
    return o;
}

void jbpatcher_doreplace(t_jbpatcher *x, t_symbol *name, long keep)
{
    if (!x)
        return;
    t_jbox *b = &x->j_box;
    t_jpatcher *parent = parent_of(x);
    // Before the contents are replaced, they are recorded for undo when the parent has a
    // controller; keep is passed through.
    if (adopted(x) && parent && parent->p_controller)
        nox_bpatcher::record_contents(x, keep);

    if (no_name(name)) {
        if (x->j_name != S("<none>"))
            x->j_name = S("<none>");
        jbpatcher_setpatcher(x, nullptr);
        return;
    }

    uint32_t types[TYPELIST_MAX];
    short ntypes = 0;
    typelist_make(types, TYPELIST_PATCHERS, &ntypes);
    // locatefile writes found names of up to the path buffer's size back into the buffer.
    char file[JBPATCHER_NAMEBUFSIZE];
    if (!copy_name(file, sizeof file, name->name)) {
        object_error(&b->b_ob, "bpatcher: patcher name too long (%zu characters)", std::strlen(name->name));
        jbpatcher_setpatcher(x, nullptr);
        return;
    }
    short path = 0;
    uint32_t type = 0;
    // The name is looked up as given first; if that fails, it is retried with any patcher suffix
    // stripped.
    if (locatefile_extended(file, &path, &type, types, ntypes) != 0) {
        if (!copy_name(file, sizeof file, name->name))
            return;
        fileformat_stripsuffix(file, types, ntypes);
        if (locatefile_extended(file, &path, &type, types, ntypes) != 0) {
            object_error(&b->b_ob, kLoadError, name->name);
            jbpatcher_setpatcher(x, nullptr);
            return;
        }
    }
    // When the file found is not of type JSON, a ".noxpat" file of the same base name on the same
    // path, if present, is loaded instead as JSON.
    if (type != NOX_FOURCC('J', 'S', 'O', 'N')) {
        // An older format: a ".noxpat" of the same base name in the same folder takes its place.
        char json[JBPATCHER_NAMEBUFSIZE];
        std::memcpy(json, file, sizeof json);
        fileformat_stripsuffix(json, types, ntypes);
        std::string candidate = std::string(json) + ".noxpat";
        t_fileinfo info;
        if (candidate.size() < kLoadNameSize && path_fileinfo(candidate.c_str(), path, &info) == 0) {
            copy_name(file, sizeof file, candidate.c_str());
            type = NOX_FOURCC('J', 'S', 'O', 'N');
        }
    }
    long ac = 0;
    t_atom *av = nullptr;
    stored_args(x, &ac, &av);
    t_object *loaded = jbpatcher_load(x, file, path, type, ac, av);
    // On a failed load, the name, path and type are still recorded and the box becomes a
    // placeholder, so jbpatcher_pupdate can try the same file again.
    if (!loaded)
        object_error(&b->b_ob, kLoadError, name->name);
    x->j_name = gensym(file);
    x->j_path = path;
    x->j_filetype = type;
    jbpatcher_setpatcher(x, loaded);

    const short parentpath = parent ? static_cast<short>(parent->p_vol) : 0;
    // A file found outside the parent's folder is looked up again by its bare name, without
    // collectives; if that fails, a warning is posted. The load itself is not affected.
    if (path != parentpath) {
        char again[JBPATCHER_NAMEBUFSIZE];
        // The bare file name: a path name would be found again wherever it points.
        char bare[MAX_PATH_CHARS];
        path_namefrompathname(file, bare);
        copy_name(again, sizeof again, bare[0] ? bare : file);
        short p2 = 0;
        uint32_t t2 = 0;
        if (locatefile_extended_flags(again, &p2, &t2, types, ntypes, LOCATEFILE_NOCOLLECTIVES) != 0)
            object_warn(&b->b_ob, "%s: patcher is not in the search path", file);
    }
}

void jbpatcher_pupdate(t_jbpatcher *x)
{
    // Only file-loaded, named boxes reload, using the recorded name, path and type.
    if (!x || x->j_embed || no_name(x->j_name))
        return;
    long ac = 0;
    t_atom *av = nullptr;
    stored_args(x, &ac, &av);
    t_object *loaded = jbpatcher_load(x, x->j_name->name, x->j_path, x->j_filetype, ac, av);
    if (!loaded)
        object_error(&x->j_box.b_ob, kLoadError, x->j_name->name);
    jbpatcher_setpatcher(x, loaded);
}

void jbpatcher_updatepath(t_jbpatcher *x)
{
    if (!x || !x->j_fromfile || x->j_path <= 0 || no_name(x->j_name))
        return;
    char file[JBPATCHER_NAMEBUFSIZE];
    if (!copy_name(file, sizeof file, x->j_name->name))
        return;
    short path = 0;
    uint32_t type = 0;
    // The name is looked up again with no type filter, and the path found replaces j_path only
    // when it is not positive.
    if (locatefile_extended_flags(file, &path, &type, nullptr, 0, 1) == 0 && path <= 0)
        x->j_path = path;
}

// ---- embedding and saving ----------------------------------------------------------------------------

t_noxerr jbpatcher_attrsetembed(t_jbpatcher *x, void *, long argc, t_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return NOX_ERR_GENERIC;
    // Any nonzero first value turns embedding on; an unchanged value returns with no side effects.
    const char v = atom_getlong(argv) ? 1 : 0;
    if (v == x->j_embed)
        return NOX_ERR_NONE;
    x->j_embed = v;
    // The name cannot be edited while the box embeds its patcher.
    object_attr_setdisabled(x, S("name"), v);
    if (!x->j_ready)
        return NOX_ERR_NONE; // the constructor adopts what the dictionary holds
    if (v) {
        // Embedding with nothing adopted first creates an empty patcher from an empty dictionary.
        if (!adopted(x)) {
            t_dictionary *empty = dictionary_new();
            jbpatcher_fromdictionary(x, empty);
            object_free(empty);
        }
        x->j_fromfile = 0;
        if (t_object *p = adopted(x)) {
            // The patcher is detached from its file: "clearclass" is sent and p_vol set to 0.
            object_method(p, S("clearclass"));
            reinterpret_cast<t_jpatcher *>(p)->p_vol = 0;
        }
    } else {
        // j_unembedding is set only for the reload, which runs with keep 1.
        x->j_unembedding = 1;
        jbpatcher_doreplace(x, x->j_name, 1);
        x->j_unembedding = 0;
    }
    return NOX_ERR_NONE;
}

void jbpatcher_jsave(t_jbpatcher *x, t_dictionary *d)
{
    // Only embedded boxes write their patcher's contents; a file-loaded box is saved by its name.
    if (!x || !d || !x->j_embed)
        return;
    if (t_object *p = adopted(x))
        object_method(p, S("appendtodictionary"), d);
}

// ---- background and offset -------------------------------------------------------------------------

void jbpatcher_updatebgcolor(t_jbpatcher *x)
{
    if (!x)
        return;
    if (t_object *p = adopted(x)) {
        t_jrgba c = x->j_bgcolor;
        // bgmode 1 uses the patcher's colour, 2 uses bgcolor, and any other mode makes bgcolor
        // fully transparent; for example, mode 0 with white gives alpha 0.
        if (x->j_bgmode == 1)
            c = x->j_patchercolor;
        else if (x->j_bgmode != 2)
            c.alpha = 0.;
        jpatcher_setbgcolor(reinterpret_cast<t_jpatcher *>(p), &c);
    }
    // bgcolor can be edited only in mode 2, and is disabled even when nothing is adopted.
    object_attr_setdisabled(x, S("bgcolor"), x->j_bgmode != 2);
}

void jbpatcher_setoffset(t_jbpatcher *x, double ox, double oy)
{
    // An equal offset returns early, so components are not told and no notification is sent.
    if (!x || (ox == x->j_offset[0] && oy == x->j_offset[1]))
        return;
    x->j_offset[0] = ox;
    x->j_offset[1] = oy;
    offset_all(x);
    object_notify(x, _sym_attr_modified, object_attr_get(x, S("offset")));
}

// ---- reactions to attribute changes ------------------------------------------------------------------

void *jbpatcher_notify(t_jbpatcher *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (!x)
        return nullptr;
    // The reactions run only after the constructor sets j_ready; every notification then passes to
    // jbox_notify.
    if (x->j_ready && msg == _sym_attr_modified && data) {
        t_symbol *name = static_cast<t_attr *>(data)->name;
        if (sender == x) {
            t_object *p = adopted(x);
            // True only when a patcher is adopted and its p_allowmod is set.
            const bool allowmod = p && reinterpret_cast<t_jpatcher *>(p)->p_allowmod;
            if (name == S("name")) {
                // A name change reloads the patcher, keeping contents (keep 1) when the box is
                // embedded or the patcher allows modification.
                jbpatcher_doreplace(x, x->j_name, x->j_embed || allowmod ? 1 : 0);
                resize_all(x);
            } else if (name == S("offset")) {
                offset_all(x);
            } else if (name == S("args")) {
                // In those cases, new args only produce a notice; otherwise the patcher reloads at
                // once with them.
                if (x->j_embed || allowmod)
                    object_error_obtrusive(x, "%s", str_tr("args will be updated when patcher is reloaded"));
                else
                    jbpatcher_doreplace(x, x->j_name, 0);
            } else if (name == S("border") || name == S("modulemode")) {
                resize_all(x);
                jbox_redraw(&x->j_box);
            } else if (name == S("enablehscroll") || name == S("enablevscroll")) {
                jbpatcher_updatescrollbars(x);
                resize_all(x);
            } else if (name == S("bgcolor") || name == S("bgmode")) {
                jbpatcher_updatebgcolor(x);
            }
        } else if (sender && object_classname(static_cast<t_object *>(sender)) == S("patcherview")) {
            auto *view = static_cast<t_object *>(sender);
            // Zoom changes are passed on from a component's own view; a dirty change from any
            // other view disables args, and name, while the adopted patcher is dirty.
            const bool parentview = jbpatcher_views_component(x, view) != nullptr;
            if (parentview && name == S("zoomfactor")) {
                jbpatcher_notifyzoom(x, view);
            } else if (!parentview && name == S("dirty")) {
                t_object *p = adopted(x);
                const long dirty = p ? jpatcher_getdirty(reinterpret_cast<t_jpatcher *>(p)) : 0;
                object_attr_setdisabled(x, S("args"), dirty);
                object_attr_setdisabled(x, S("name"), dirty || x->j_embed);
            }
        }
    }
    // The base box always handles the notification as well.
    return jbox_notify(&x->j_box, s, msg, sender, data);
}
