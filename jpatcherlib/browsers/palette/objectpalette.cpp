// The object palette's model and layout (see objectpalette.h and docs/object-palette.md): the
// palette files and the model file, the categories and their order, the prototype categories, the
// recent list, the palette patcher with its tab strip, and the icon boxes laid out in a grid.
#include "jpatcherlib/browsers/palette/objectpalette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/shell/post.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/palette/objectpalette_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "system/systime.h"

using namespace objectpalette_detail;

namespace objectpalette_detail {

// Shorthand for interning a C string.
t_symbol *S(const char *s) { return gensym(s); }

// An attribute counts as present when its attribute object exists on the box.
bool box_has(t_object *box, const char *name) { return box && object_attr_get(box, S(name)) != nullptr; }

// Gives the attribute's first value only if it is a symbol, otherwise null, and frees the atoms
// that the getter allocated.
t_symbol *box_sym(t_object *box, const char *name)
{
    if (!box_has(box, name))
        return nullptr;
    long ac = 0;
    t_atom *av = nullptr;
    t_symbol *s = nullptr;
    if (object_attr_getvalueof(box, S(name), &ac, &av) == NOX_ERR_NONE && ac > 0 && av &&
        atom_gettype(av) == atomtype_sym)
        s = atom_getsym(av);
    if (av)
        sysmem_freeptr(av);
    return s;
}

// Returns 0 for a missing attribute, the same as a stored 0.
t_atom_long box_long(t_object *box, const char *name)
{
    return box_has(box, name) ? object_attr_getlong(box, S(name)) : 0;
}

namespace {
// A replaceable time source: when it is null, the system millisecond clock is used. It is set
// through objectpalette_setclock_internal.
uint32_t (*s_clock)(void) = nullptr;
}

uint32_t now_ms() { return s_clock ? s_clock() : systime_ms(); }

} // namespace objectpalette_detail

namespace {

t_noxclass *s_paletteclass = nullptr;
t_noxclass *s_categoryclass = nullptr;
// At most one palette lives at a time; objectpalette_startup returns this instance while it is
// set.
t_objectpalette *s_objectpalette_instance = nullptr;

// The keys of the two queries: the palette files' entries and the model file's boxes.
t_symbol *s_entry_required[3];
t_symbol *s_entry_optional[5];
t_symbol *s_model_required[2];
t_symbol *s_model_optional[12];

// Each key list has one array slot more than it has names, for the terminating null that fill_keys
// writes.
const char *const kEntryRequired[] = {"palette_action", "pic"};
const char *const kEntryOptional[] = {"palette_category", "palette_caption", "palette_order",
                                      "palette_numerical_order"};
const char *const kModelRequired[] = {"noxclass"};
const char *const kModelOptional[] = {"palette_size",    "palette_label_font",      "fontname",
                                      "palette_label_fontsize", "fontsize",         "palette_icon_dimensions",
                                      "patching_rect",   "palette_icon_spacing",    "color",
                                      "textcolor",       "palette_icon_labelmargin"};

// json_files keeps only the folder entries whose file type equals this code.
constexpr uint32_t kJsonType = 0x4A534F4E; // 'JSON'

// The model's defaults.
const t_rect kDefaultRect = {78., 289., 554., 256.};
const t_rect kDefaultIconDim = {0., 0., 48., 48.};
const t_rect kDefaultSpacing = {12., 40., 60., 80.};
const t_rect kDefaultLabelMargin = {0., 0., 0., 4.};
const t_jrgba kDefaultLabelColor = {1., 1., 1., 1.};
const t_jrgba kDefaultPaletteColor = {0., 0., 0., 0.6};
// Starts as the model's default colour and is replaced by a bgcolor set before the palette patcher
// exists; the model read then uses it as the default.
t_jrgba s_default_palettecolor = kDefaultPaletteColor;

template <size_t N, size_t M> void fill_keys(t_symbol *(&out)[M], const char *const (&names)[N])
{
    // The static_assert fails the build if an array is not exactly one slot longer than its name
    // list.
    static_assert(M == N + 1, "a key list ends with null");
    for (size_t i = 0; i < N; i++)
        out[i] = gensym(names[i]);
    out[N] = nullptr;
}

// Runs on every objectpalette_init call. Interning gives the same symbols each time, so repeated
// runs write the same keys.
void objectpalette_initkeys()
{
    fill_keys(s_entry_required, kEntryRequired);
    fill_keys(s_entry_optional, kEntryOptional);
    fill_keys(s_model_required, kModelRequired);
    fill_keys(s_model_optional, kModelOptional);
}

t_dictionary *as_dict(t_object *o) { return reinterpret_cast<t_dictionary *>(o); }

// An entry's symbol under the key, null when it has none (or another kind of value).
t_symbol *entry_sym(t_object *entry, const char *key)
{
    t_symbol *s = nullptr;
    if (!entry || dictionary_getsym(as_dict(entry), S(key), &s) != NOX_ERR_NONE)
        return nullptr;
    return s;
}

// A missing key and a stored 0 both give 0, so 0 counts as "no value" wherever this is read.
t_atom_long entry_long(t_object *entry, const char *key)
{
    t_atom_long n = 0;
    if (!entry || dictionary_getlong(as_dict(entry), S(key), &n) != NOX_ERR_NONE)
        return 0;
    return n;
}

// True only when all four fields are finite numbers, so NaN or infinity anywhere rejects the
// rectangle.
bool finite_rect(const t_rect &r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// ---- the category class ----

void palettecategory_free(t_palettecategory *c)
{
    if (c->entries)
        object_free(c->entries); // the list refers to its entries; it does not free them
    c->entries = nullptr;
}

// Makes a list that does not free its items when it is freed; entries are shared between several
// lists and freed once elsewhere.
t_linklist *keeping_list()
{
    t_linklist *l = linklist_new();
    if (l)
        linklist_flags(l, LINKLIST_FLAG_KEEP);
    return l;
}

// ---- the model getters: the first dictionary with the tag decides ----

t_dictionary *tagged(long ac, t_atom *av, t_symbol *tag)
{
    // The first dictionary among the object atoms that has an entry under the tag decides;
    // non-object atoms are skipped.
    for (long i = 0; i < ac; i++) {
        if (atom_gettype(av + i) != atomtype_obj)
            continue;
        auto *d = static_cast<t_dictionary *>(atom_getobj(av + i));
        if (d && dictionary_hasentry(d, tag))
            return d;
    }
    return nullptr;
}

} // namespace

// The output starts as the default and is replaced only by a non-null symbol found in the tagged
// dictionary. For example, tag "palette_label_font" with key "fontname" reads the font from the
// model box carrying that tag. It always returns 0.
long objectpalette_dictarray_getdefsym(long ac, t_atom *av, t_symbol *tag, t_symbol *key, t_symbol **out, t_symbol *def)
{
    t_dictionary *d = tagged(ac, av, tag);
    *out = def;
    t_symbol *s = nullptr;
    if (d && dictionary_getsym(d, key, &s) == NOX_ERR_NONE && s)
        *out = s;
    return 0;
}

// A non-finite stored value, such as NaN, keeps the default.
long objectpalette_dictarray_getdeffloat(long ac, t_atom *av, t_symbol *tag, t_symbol *key, double *out, double def)
{
    t_dictionary *d = tagged(ac, av, tag);
    *out = def;
    double v = 0.;
    if (d && dictionary_getfloat(d, key, &v) == NOX_ERR_NONE && std::isfinite(v))
        *out = v;
    return 0;
}

// A rectangle with any non-finite field keeps the whole default.
long objectpalette_dictarray_getdefrect(long ac, t_atom *av, t_symbol *tag, t_symbol *key, t_rect *out, t_rect def)
{
    t_dictionary *d = tagged(ac, av, tag);
    *out = def;
    t_rect r = def;
    if (d && dictionary_gettrect(d, key, &r) == NOX_ERR_NONE && finite_rect(r))
        *out = r;
    return 0;
}

// The colour is read only when the key exists, and the default is passed on as the fallback of
// that read.
long objectpalette_dictarray_getdefcolor(long ac, t_atom *av, t_symbol *tag, t_symbol *key, t_jrgba *out, t_jrgba def)
{
    t_dictionary *d = tagged(ac, av, tag);
    *out = def;
    if (d && dictionary_hasentry(d, key))
        dictionary_getdefjrgba(d, key, out, &def);
    return 0;
}

namespace {

// ---- reading ----

// The entries of a patcher document: each box carrying the required keys gives a new dictionary.
void query(t_dictionary *doc, t_symbol **required, t_symbol **optional, long *ac, t_atom **av)
{
    *ac = 0;
    *av = nullptr;
    // On failure both outputs are zeroed, so the caller's free_query does nothing.
    if (jpatcher_dictionary_query(doc, required, optional, ac, av) != NOX_ERR_NONE) {
        *ac = 0;
        *av = nullptr;
    }
}

// Frees the query's dictionaries, skipping atoms that were set to null because their entries were
// kept, then frees the array.
void free_query(long ac, t_atom *av)
{
    if (!av)
        return;
    for (long i = 0; i < ac; i++)
        if (atom_gettype(av + i) == atomtype_obj && atom_getobj(av + i))
            object_free(atom_getobj(av + i));
    sysmem_freeptr(av);
}

// The names of the category array (a string gives its text, any other atom its symbol).
std::vector<t_symbol *> category_names(t_object *entry)
{
    // String objects give their text as a symbol and other atoms give atom_getsym. Null and
    // empty-marker names are dropped.
    std::vector<t_symbol *> names;
    long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(as_dict(entry), S("palette_category"), &ac, &av) != NOX_ERR_NONE || !av)
        return names;
    for (long i = 0; i < ac; i++) {
        t_symbol *s = nullptr;
        if (atom_gettype(av + i) == atomtype_obj) {
            t_object *o = static_cast<t_object *>(atom_getobj(av + i));
            if (o && object_classname(o) == S("string"))
                s = gensym(string_getptr(reinterpret_cast<t_string *>(o)));
        } else {
            s = atom_getsym(av + i);
        }
        if (s && s != _sym_nothing)
            names.push_back(s);
    }
    return names;
}

// Places the entry at its sorted position, using palettecategory_checkinsert as the order.
void insert_entry(t_palettecategory *c, t_object *entry)
{
    if (c && c->entries && entry)
        linklist_insert_sorted(c->entries, entry, reinterpret_cast<t_linklist_cmpfn>(palettecategory_checkinsert));
}

// An entry is kept only with a symbol for its action: the action names the class to make and is
// what the icon box and the recent list are keyed by.
bool usable_entry(t_object *entry)
{
    t_symbol *a = entry_sym(entry, "palette_action");
    return a && a->name[0];
}

// An entry without an action is freed. A kept entry joins each category it names, made on demand,
// and always joins "All". A listed "All" is skipped so the entry is not inserted there twice.
void objectpalette_append(t_objectpalette *x, long ac, t_atom *av)
{
    for (long i = 0; i < ac; i++) {
        if (atom_gettype(av + i) != atomtype_obj || !atom_getobj(av + i))
            continue;
        t_object *entry = static_cast<t_object *>(atom_getobj(av + i));
        if (!usable_entry(entry)) {
            object_free(entry);
            continue;
        }
        for (t_symbol *name : category_names(entry)) {
            if (name == S("All"))
                continue;
            insert_entry(objectpalette_findcategory(x, name, 1, 0), entry);
        }
        insert_entry(x->allcat, entry);
        // Nulling the atom keeps free_query from freeing an entry that the categories now hold.
        atom_setobj(av + i, nullptr); // the entry stays; the query's array goes
    }
}

// The sorted names of the JSON files of a folder (the file system gives no stable order).
std::vector<std::string> json_files(short folder)
{
    // Lists only JSON-typed files, in sorted name order, so files are always read in the same
    // sequence.
    std::vector<std::string> names;
    t_folderstate *st = path_openfolder(folder);
    if (!st)
        return names;
    char name[MAX_FILENAME_CHARS];
    uint32_t type = 0;
    while (path_foldernextfile(st, &type, name, 0))
        if (type == kJsonType)
            names.push_back(name);
    path_closefolder(st);
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a file as a dictionary; a file that does not read is named in one console error.
t_dictionary *read_document(const char *name, short folder)
{
    // A failed read frees any partial dictionary and returns null after one error message.
    t_dictionary *d = nullptr;
    if (dictionary_read(name, folder, &d) != NOX_ERR_NONE || !d) {
        if (d)
            object_free(d);
        error("object palette: could not read %s", name);
        return nullptr;
    }
    return d;
}

// Without an "object-palettes" folder in the search path, nothing is read. Each document's
// matching boxes become entries, and the document itself is freed once queried.
void read_palette_files(t_objectpalette *x)
{
    short folder = 0;
    if (path_sysnameinpath("object-palettes", &folder) != 0)
        return;
    for (const std::string &file : json_files(folder)) {
        t_dictionary *doc = read_document(file.c_str(), folder);
        if (!doc)
            continue;
        long ac = 0;
        t_atom *av = nullptr;
        query(doc, s_entry_required, s_entry_optional, &ac, &av);
        if (ac > 0)
            objectpalette_append(x, ac, av);
        free_query(ac, av);
        object_free(doc);
    }
}

// The model file is optional; without it every value is its default. A requested rectangle wins
// whenever its width or height is nonzero, so {0,0,0,0} falls back to the model's "palette_size"
// box, then to kDefaultRect. Each other setting comes from the model box tagged for it.
void objectpalette_getmodel(t_objectpalette *x, const t_rect &requested)
{
    long ac = 0;
    t_atom *av = nullptr;
    t_dictionary *doc = nullptr;
    short models = 0;
    const char *name = "palette-model.json";
    if (path_sysnameinpath("models", &models) == 0 && path_exists(models, name) &&
        (doc = read_document(name, models)))
        query(doc, s_model_required, s_model_optional, &ac, &av);
    if (requested.width != 0. || requested.height != 0.)
        x->rect = requested;
    else
        objectpalette_dictarray_getdefrect(ac, av, S("palette_size"), S("patching_rect"), &x->rect, kDefaultRect);
    objectpalette_dictarray_getdefsym(ac, av, S("palette_label_font"), S("fontname"), &x->labelfont, S("Arial"));
    objectpalette_dictarray_getdeffloat(ac, av, S("palette_label_fontsize"), S("fontsize"), &x->labelfontsize, 12.);
    objectpalette_dictarray_getdefrect(ac, av, S("palette_icon_dimensions"), S("patching_rect"), &x->icondim,
                                       kDefaultIconDim);
    objectpalette_dictarray_getdefrect(ac, av, S("palette_icon_spacing"), S("patching_rect"), &x->iconspacing,
                                       kDefaultSpacing);
    objectpalette_dictarray_getdefrect(ac, av, S("palette_icon_labelmargin"), S("patching_rect"), &x->labelmargin,
                                       kDefaultLabelMargin);
    objectpalette_dictarray_getdefcolor(ac, av, S("palette_label_color"), S("color"), &x->labelcolor,
                                        kDefaultLabelColor);
    objectpalette_dictarray_getdefcolor(ac, av, S("palette_label_textcolor"), S("textcolor"), &x->labeltextcolor,
                                        kDefaultLabelColor);
    // The palette colour's default is s_default_palettecolor, which a bgcolor set made before
    // startup may have changed.
    objectpalette_dictarray_getdefcolor(ac, av, S("palette_color"), S("color"), &x->palettecolor,
                                        s_default_palettecolor);
    free_query(ac, av);
    if (doc)
        object_free(doc);
}

// ---- prototypes ----

t_object *prototype_entry(t_symbol *classname, t_symbol *name)
{
    // Builds an entry for one named prototype: an fpic whose action and caption are the
    // prototype's name, marked isproto and ordered last. Its picture comes from the prototype's
    // preview image when there is one, and from the generic picture when the prototype dictionary
    // cannot be read.
    t_dictionary *e = dictionary_new();
    if (!e)
        return nullptr;
    dictionary_appendsym(e, S("noxclass"), S("fpic"));
    dictionary_appendsym(e, S("palette_action"), name);
    dictionary_appendlong(e, S("isproto"), 1);
    dictionary_appendsym(e, S("palette_caption"), name);
    dictionary_appendsym(e, S("palette_order"), S("last"));
    t_object *proto = nullptr;
    if (prototype_getdictionary(classname, name, &proto) == 0 && proto) {
        t_object *image = nullptr;
        if (dictionary_getatomarray(as_dict(proto), S("preview_image"), &image) == NOX_ERR_NONE && image) {
            // The preview array is taken out of the prototype dictionary, so freeing that
            // dictionary below leaves the array with the new entry.
            dictionary_chuckentry(as_dict(proto), S("preview_image"));
            dictionary_appendatomarray(e, S("previewimagedata"), image);
        }
        object_free(proto);
    } else {
        if (proto)
            object_free(proto);
        dictionary_appendsym(e, S("pic"), S("generic.svg"));
    }
    return &e->ob;
}

// Nonzero when the entry's action is the given symbol; this is the match callback for
// linklist_findfirst.
long find_action(void *entry, void *action)
{
    return entry_sym(static_cast<t_object *>(entry), "palette_action") == static_cast<t_symbol *>(action);
}

t_object *first_with_action(t_palettecategory *c, t_symbol *action)
{
    void *found = nullptr;
    if (c && c->entries)
        linklist_findfirst(c->entries, &found, find_action, action);
    return static_cast<t_object *>(found);
}

// Fills the hidden category named after the class, made on demand and given no tab. The class's
// own "All" entry goes first, then one new entry per prototype name given as a symbol. When
// listing fails or finds nothing, the category stays as it is and the listing's result is
// returned.
long objectpalette_appendprototypes(t_objectpalette *x, t_symbol *classname)
{
    t_palettecategory *c = objectpalette_findcategory(x, classname, 1, PALETTECATEGORY_HIDDEN);
    long count = 0;
    t_atom *names = nullptr;
    short path = 0;
    const t_noxerr err = prototype_getlist(classname, &path, &count, &names);
    if (err != NOX_ERR_NONE || count <= 0 || !names) {
        if (names)
            sysmem_freeptr(names);
        return err;
    }
    if (t_object *own = first_with_action(x->allcat, classname))
        insert_entry(c, own);
    for (long i = 0; i < count; i++) {
        if (atom_gettype(names + i) != atomtype_sym)
            continue;
        if (t_object *e = prototype_entry(classname, atom_getsym(names + i)))
            insert_entry(c, e);
    }
    sysmem_freeptr(names);
    return 0;
}

// ---- the view ----

long collect_palette_box(void *data, t_object *box)
{
    if (box_has(box, "palette_action") || object_classname(box) == S("comment"))
        static_cast<std::vector<t_object *> *>(data)->push_back(box);
    return 0;
}

// Boxes are collected first and freed after the walk, so no box is freed while the patcher is
// being iterated.
void clear_view(t_objectpalette *x, t_object *patcher)
{
    // Only a patcher is walked (a palette whose patcher was not made, or is replaced, has none).
    if (patcher && object_classname(patcher) == S("jpatcher")) {
        std::vector<t_object *> doomed;
        jpatcher_iterate(reinterpret_cast<t_jpatcher *>(patcher), collect_palette_box, &doomed, JPATCHER_ITERATE_BOXES,
                         nullptr);
        for (t_object *box : doomed)
            object_free(box);
    }
    if (x->boxes) {
        // Frees only the list; its boxes went with the patcher walk above, and a keeping list does
        // not free them again.
        linklist_chuck(x->boxes);
        x->boxes = nullptr;
    }
}

// Adds an instance attribute of the icon box holding the value (users may neither read nor set it).
void add_box_attr(t_object *box, const char *name, const t_atom &value)
{
    // The attribute is made once per box; later calls, such as a protocount update, only set its
    // value.
    if (!box_has(box, name)) {
        t_object *attr = attribute_new(name, nullptr, ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER, nullptr, nullptr);
        if (!attr || object_addattr(box, attr) != NOX_ERR_NONE)
            return;
    }
    t_atom a = value;
    object_attr_setvalueof(box, S(name), 1, &a);
}

void add_box_attr_sym(t_object *box, const char *name, t_symbol *s)
{
    t_atom a;
    atom_setsym(&a, s);
    add_box_attr(box, name, a);
}

void add_box_attr_long(t_object *box, const char *name, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    add_box_attr(box, name, a);
}

// Makes an autofit fpic at the rectangle inside the palette patcher, wrapped in a "box"
// dictionary. It uses the entry's picture name, or failing that the preview data of a prototype
// entry.
t_object *objectpalette_constructor_fpic(t_objectpalette *x, t_object *entry, const t_rect &r)
{
    t_dictionary *box = dictionary_sprintf("@noxclass fpic @patching_rect %.6f %.6f %.6f %.6f @autofit 1", r.x, r.y,
                                           r.width, r.height);
    if (!box)
        return nullptr;
    // The picture's name is stored as it stands (not parsed from the text: a name with blanks or
    // an "@" stays one name).
    t_symbol *pic = entry_sym(entry, "pic");
    t_object *data = nullptr;
    if (pic)
        dictionary_appendsym(box, S("pic"), pic);
    else if (dictionary_getatomarray(as_dict(entry), S("previewimagedata"), &data) == NOX_ERR_NONE && data)
        dictionary_appendatomarray(box, S("data"), data); // lent: taken back below
    t_dictionary *outer = dictionary_new();
    t_object *made = nullptr;
    if (outer) {
        dictionary_appenddictionary(outer, S("box"), &box->ob);
        made = newobject_fromdictionary(x->patcher, outer);
        // The lent data is taken out before the dictionaries are freed, so the entry keeps its
        // preview array.
        if (data)
            dictionary_chuckentry(box, S("data"));
        object_free(outer);
    } else {
        if (data)
            dictionary_chuckentry(box, S("data"));
        object_free(box);
    }
    return made;
}

// The box's position comes from its index. Action, caption, a nonzero prototype count and the
// isproto mark are copied onto it as hidden attributes. Only boxes that were made are listed.
void objectpalette_objfromdictionary(t_objectpalette *x, t_object *entry, long index)
{
    t_rect r;
    objectpalette_calcobjrect(x, index, &r);
    t_object *box = objectpalette_constructor_fpic(x, entry, r);
    if (!box)
        return; // the cell stays empty
    t_symbol *action = entry_sym(entry, "palette_action");
    add_box_attr_sym(box, "palette_action", action);
    if (t_symbol *caption = entry_sym(entry, "palette_caption"))
        add_box_attr_sym(box, "palette_caption", caption);
    if (const long n = prototype_count(action))
        add_box_attr_long(box, "palette_protocount", n);
    if (entry_long(entry, "isproto"))
        add_box_attr_long(box, "isproto", 1);
    linklist_append(x->boxes, box);
}

// An unknown name builds nothing and leaves current unchanged. Spacing is fitted to the category's
// entry count before any box is placed.
void objectpalette_buildcategory(t_objectpalette *x, t_symbol *name)
{
    t_palettecategory *c = objectpalette_findcategory(x, name, 0, 0);
    if (!c)
        return;
    const long n = static_cast<long>(linklist_getsize(c->entries));
    objectpalette_calcspacing(x, n);
    x->boxes = keeping_list();
    if (!x->boxes)
        return;
    for (long i = 0; i < n; i++)
        if (t_object *entry = static_cast<t_object *>(linklist_getindex(c->entries, i)))
            objectpalette_objfromdictionary(x, entry, i);
    x->current = name;
}

// ---- the palette patcher and its tab strip ----

t_object *objectpalette_patcher_constructor(t_objectpalette *x)
{
    // Makes a locked patcher with no scrolling, tinted with the palette colour and sized to the
    // palette rectangle.
    const t_rect &r = x->rect;
    const t_jrgba &c = x->palettecolor;
    t_dictionary *d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title object-palette @enablehscroll 0 "
                                         "@enablevscroll 0 @bgcolor %.6f %.6f %.6f %.6f @presentation 0 "
                                         "@boxfadetime 0",
                                         r.x, r.y, r.width, r.height, c.red, c.green, c.blue, c.alpha);
    if (!d)
        return nullptr;
    // The toolbar id is appended as a symbol directly rather than written into the text.
    dictionary_appendsym(d, S("toolbarid"), _sym_nothing);
    t_atom a;
    atom_setobj(&a, d);
    auto *p = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jpatcher"), 1, &a));
    object_free(d);
    if (p)
        object_attr_setlong_internal(p, S("locked"), 1); // the tab strip takes clicks only when locked
    return p;
}

// Makes the tab strip across the top of the palette patcher, with one tab per visible category in
// list order; hidden prototype categories get no tab.
void objectpalette_tab_constructor(t_objectpalette *x)
{
    t_rect r;
    objectpalette_calctabrect(x, &r);
    t_dictionary *box = dictionary_sprintf(
        "@noxclass tab @patching_rect %.6f %.6f %.6f %.6f @fontsize 11.6 @fontname Arial @fontface bold @mode 1 "
        "@round 18 @textcolor 1. 1. 1. 1. @tabcolor .28 .28 .28 .49 @htextcolor 1. .71 .26 1. "
        "@htabcolor .28 .28 .28 .86 @clicktextcolor 1. 1. 1. 1. @clicktabcolor .28 .28 .28 .6 "
        "@hovertextcolor .78 .78 .78 1. @hovertabcolor .28 .28 .28 .4 @spacing_x 8.",
        r.x, r.y, r.width, r.height);
    if (!box)
        return;
    // The names go as one atom each: no text buffer bounds them, and a name is never parsed.
    std::vector<t_atom> names;
    const long n = static_cast<long>(linklist_getsize(x->categories));
    for (long i = 0; i < n; i++) {
        auto *c = static_cast<t_palettecategory *>(linklist_getindex(x->categories, i));
        if (c && !(c->flags & PALETTECATEGORY_HIDDEN)) {
            t_atom a;
            atom_setsym(&a, c->name);
            names.push_back(a);
        }
    }
    dictionary_appendatoms(box, S("tabs"), static_cast<long>(names.size()), names.data());
    t_dictionary *outer = dictionary_new();
    if (!outer) {
        object_free(box);
        return;
    }
    dictionary_appenddictionary(outer, S("box"), &box->ob);
    t_object *tab = newobject_fromdictionary(x->patcher, outer);
    object_free(outer);
    if (!tab)
        return;
    // The tab box is sent int 0, the index of the first name, and the palette is attached to it so
    // it receives the tab box's notifications.
    x->tabstrip = tab;
    object_method_long(tab, S("int"), 0, nullptr);
    object_attach_byptr_register(x, tab, _sym_box);
}

// Without a patcher nothing else is made; the boxes of the current category come before the tab
// strip.
void objectpalette_make(t_objectpalette *x)
{
    x->patcher = objectpalette_patcher_constructor(x);
    if (!x->patcher)
        return;
    objectpalette_buildcategory(x, x->current);
    objectpalette_tab_constructor(x);
}

// ---- the palette class ----

t_objectpalette *objectpalette_new()
{
    // "All" and "Recent" are made first, so they always head the category list and the tab strip.
    auto *x = static_cast<t_objectpalette *>(object_alloc(s_paletteclass));
    if (!x)
        return nullptr;
    x->categories = linklist_new();
    x->allcat = objectpalette_findcategory(x, S("All"), 1, 0);
    x->recentcat = objectpalette_findcategory(x, S("Recent"), 1, 0);
    x->boxes = nullptr;
    x->current = S("All");
    x->tabstrip = nullptr;
    x->restartsearch = 1;
    x->lastkeytime = 0;
    x->searchlen = 0;
    x->searchtext[0] = 0;
    x->protoview = 0;
    x->savedcat = nullptr;
    return x;
}

// Method wrappers that run the accessors and return null.
void *m_getrect(t_objectpalette *x, t_rect *r) { return objectpalette_getrect(x, r), nullptr; }
void *m_getcategories(t_objectpalette *x, t_linklist **l) { return objectpalette_getcategories(x, l), nullptr; }
void *m_updateprototypes(t_objectpalette *x, t_symbol *s) { return objectpalette_updateprototypes(x, s), nullptr; }

// Key symbols are refreshed on every call, while each class is made only once. The category
// class's free method releases its entry list.
void objectpalette_init()
{
    objectpalette_initkeys();
    if (!s_categoryclass) {
        s_categoryclass = class_new("palettecategory", nullptr, M(palettecategory_free), sizeof(t_palettecategory),
                                    nullptr, 0);
    }
    if (!s_paletteclass) {
        t_noxclass *c = class_new("objectpalette", nullptr, nullptr, sizeof(t_objectpalette), nullptr, 0);
        const char P = atomtype_private;
        class_addmethod(c, M(m_getrect), "getrect", P, 0);
        class_addmethod(c, M(m_getcategories), "getcategories", P, 0);
        class_addmethod(c, M(m_updateprototypes), "updateprototypes", P, 0);
        class_addattr(c, attribute_new("bgcolor", S("float64"), ATTR_GET_OPAQUE_USER | ATTR_SET_OPAQUE_USER,
                                       M(objectpalette_attr_getbgcolor), M(objectpalette_attr_setbgcolor)));
        add_interaction_methods(c);
        s_paletteclass = c;
    }
}

long same_name(void *c, void *name) { return static_cast<t_palettecategory *>(c)->name == static_cast<t_symbol *>(name); }

} // namespace

// ---- categories and order ----

long palettecategory_findmatchingname(t_palettecategory *c, t_symbol *name) { return same_name(c, name); }

// Makes the classes on first use, so a category can be created before startup.
t_palettecategory *palettecategory_new(t_symbol *name, long flags)
{
    if (!s_categoryclass)
        objectpalette_init();
    auto *c = static_cast<t_palettecategory *>(object_alloc(s_categoryclass));
    if (!c)
        return nullptr;
    c->name = name;
    c->entries = keeping_list();
    c->flags = flags;
    return c;
}

t_palettecategory *objectpalette_addcategory(t_objectpalette *x, t_symbol *name, long flags)
{
    t_palettecategory *c = palettecategory_new(name, flags);
    if (c)
        linklist_append(x->categories, c);
    return c;
}

// Returns the first category with the name. A new one is appended with the flags only when make is
// nonzero; an existing one keeps its flags. A null name gives null.
t_palettecategory *objectpalette_findcategory(t_objectpalette *x, t_symbol *name, long make, long flags)
{
    if (!x || !x->categories || !name)
        return nullptr;
    void *found = nullptr;
    linklist_findfirst(x->categories, &found, same_name, name);
    if (!found && make)
        found = objectpalette_addcategory(x, name, flags);
    return static_cast<t_palettecategory *>(found);
}

// Nonzero means the new entry goes before the existing one. Order by "first", unmarked, "last";
// then numbered entries before unnumbered, lower numbers first, with the new entry first on equal
// numbers; then actions in strcmp order. For example, "add" and "mul", both unranked and
// unnumbered, give 1, so "add" comes first. A numerical order of 0 counts as none.
long palettecategory_checkinsert(t_object *newentry, t_object *existing)
{
    auto rank = [](t_object *e) {
        t_symbol *o = entry_sym(e, "palette_order");
        return o == S("first") ? 0 : o == S("last") ? 2 : 1;
    };
    const int rn = rank(newentry), re = rank(existing);
    if (rn != re)
        return rn < re;
    const t_atom_long nn = entry_long(newentry, "palette_numerical_order");
    const t_atom_long ne = entry_long(existing, "palette_numerical_order");
    if (nn && !ne)
        return 1;
    if (!nn && ne)
        return 0;
    if (nn && ne)
        return nn <= ne;
    t_symbol *an = entry_sym(newentry, "palette_action"), *ae = entry_sym(existing, "palette_action");
    return std::strcmp(an ? an->name : "", ae ? ae->name : "") < 0;
}

void palettecategory_append(t_palettecategory *c, t_object *entry) { insert_entry(c, entry); }

long objectpalette_objincategory(t_object *entry, t_symbol *category)
{
    if (!entry || !category)
        return 0;
    for (t_symbol *name : category_names(entry))
        if (name == category)
            return 1;
    return 0;
}

// Two more than the list size, and 2 when there is no list.
long objectpalette_numcategories(t_objectpalette *x)
{
    return x && x->categories ? static_cast<long>(linklist_getsize(x->categories)) + 2 : 2;
}

// ---- the recent list ----

long objectpalette_category_matchaction(void *entry, void *action) { return find_action(entry, action); }

// Moves the "All" entry with this action to the front of "Recent". Removing it first keeps each
// action in the list once. An action already in front, or one unknown to "All", changes nothing.
void objectpalette_addrecent(t_objectpalette *x, t_symbol *action)
{
    if (!x || !x->recentcat || !x->recentcat->entries || !action)
        return;
    t_linklist *recent = x->recentcat->entries;
    if (entry_sym(static_cast<t_object *>(linklist_getindex(recent, 0)), "palette_action") == action)
        return;
    t_object *entry = first_with_action(x->allcat, action);
    if (!entry)
        return;
    linklist_chuckobject(recent, entry);
    linklist_insertindex(recent, entry, 0);
}

// ---- layout ----

void objectpalette_calcspacing(t_objectpalette *x, long n)
{
    // Starts with one row of cells up to 64 wide. While the columns that fit times the rows cannot
    // hold n boxes, the cell shrinks by 1; once it reaches the height per extra row, a row is
    // added and the cell is reset. With the default 554 by 256 rectangle and spacing, wa = 542 and
    // ha = 196. For n = 10 the first shrink to 63 is already at most 98, so r = 2 and s = 64,
    // giving 8 columns of size 52.
    const double sx = x->iconspacing.x, sy = x->iconspacing.y;
    const double wa = std::max(10., x->rect.width - sx);
    const double ha = std::max(10., x->rect.height - sy - 20.);
    double r = 1.;
    double s = std::min(64., ha / r);
    while (std::floor(wa / s) * r < static_cast<double>(n)) {
        s -= 1.;
        if (s <= ha / (r + 1.)) {
            r += 1.;
            s = std::min(64., ha / r);
        }
    }
    // A column count beyond any number of boxes says the same as that number.
    const double c = std::min(std::floor(wa / s), 1e9);
    // With two rows and more columns than boxes, exactly n columns are spread across the width,
    // each step capped at the available height.
    if (r == 2. && c > n) {
        x->hstep = std::min(ha, wa / static_cast<double>(n));
        x->columns = n;
    } else {
        x->hstep = s;
        x->columns = static_cast<long>(c);
    }
    x->vstep = s;
    x->iconsize = x->hstep - sx;
}

// Row-major placement. Index 10 with 8 columns and step 64 gives column 2 and row 1, so x = 140
// and y = 104 under the default spacing.
void objectpalette_calcobjrect(t_objectpalette *x, long index, t_rect *r)
{
    const long columns = std::max(1L, x->columns);
    const long column = index % columns, row = index / columns;
    r->x = static_cast<double>(column) * x->hstep + x->iconspacing.x;
    r->y = static_cast<double>(row) * x->vstep + x->iconspacing.y;
    r->width = r->height = x->iconsize;
}

// A strip 22 high at y 8, leaving 12 pixels on each side.
void objectpalette_calctabrect(t_objectpalette *x, t_rect *r) { *r = {12., 8., x->rect.width - 24., 22.}; }

// Tabs are 96 apart, so index 2 starts at x = 204.
void objectpalette_calccattabrect(long index, t_rect *r) { *r = {static_cast<double>(index) * 96. + 12., 8., 86., 16.}; }

// A fixed 48 by 12 label placed under the box after the label margin; a null box puts it at the
// origin.
void objectpalette_calclabelrect(t_objectpalette *x, t_object *box, t_rect *r)
{
    t_rect b = {0., 0., 0., 0.};
    if (box)
        jbox_get_patching_rect(box, &b);
    *r = {b.x, b.y + b.height + x->labelmargin.height, 48., 12.};
}

// Refits the spacing to the current box count, then moves each box to its cell by list order and
// stretches the tab strip to the new width.
void objectpalette_resize(t_objectpalette *x)
{
    if (!x)
        return;
    const long n = x->boxes ? static_cast<long>(linklist_getsize(x->boxes)) : 0;
    objectpalette_calcspacing(x, n);
    for (long i = 0; i < n; i++) {
        t_rect r;
        objectpalette_calcobjrect(x, i, &r);
        if (auto *box = static_cast<t_object *>(linklist_getindex(x->boxes, i)))
            jbox_set_patching_rect(box, &r);
    }
    if (x->tabstrip) {
        t_rect r;
        objectpalette_calctabrect(x, &r);
        jbox_set_rect(x->tabstrip, &r);
    }
}

// ---- showing ----

void objectpalette_clearcategory(t_objectpalette *x, t_object *patcher)
{
    if (x)
        clear_view(x, patcher);
}

// The old boxes always go, and new ones are built only when a patcher exists. An unknown name
// leaves the view empty with current unchanged.
void objectpalette_showcategory(t_objectpalette *x, t_symbol *name)
{
    if (!x)
        return;
    clear_view(x, x->patcher);
    if (x->patcher)
        objectpalette_buildcategory(x, name);
}

// ---- prototypes ----

void objectpalette_addprototypes(t_objectpalette *x)
{
    // Each action in "All" gets its hidden category of prototypes.
    if (!x || !x->allcat)
        return;
    // The walk reads a copy: making a hidden category appends to the category list, not to "All".
    const long n = static_cast<long>(linklist_getsize(x->allcat->entries));
    std::vector<t_symbol *> actions;
    for (long i = 0; i < n; i++)
        if (t_symbol *a = entry_sym(static_cast<t_object *>(linklist_getindex(x->allcat->entries, i)), "palette_action"))
            actions.push_back(a);
    for (t_symbol *a : actions)
        objectpalette_appendprototypes(x, a);
}

// Rebuilds the class's hidden category. Prototype entries are freed, while the class's own "All"
// entry is only dropped from the list and then listed again. Its showing box gets the new
// prototype count, and the view is rebuilt if it shows this class's prototypes.
void objectpalette_updateprototypes(t_objectpalette *x, t_symbol *classname)
{
    if (!x || !classname)
        return;
    t_palettecategory *c = objectpalette_findcategory(x, classname, 1, PALETTECATEGORY_HIDDEN);
    if (!c)
        return;
    const long n = static_cast<long>(linklist_getsize(c->entries));
    std::vector<t_object *> doomed;
    for (long i = 0; i < n; i++) {
        auto *e = static_cast<t_object *>(linklist_getindex(c->entries, i));
        if (e && entry_long(e, "isproto"))
            doomed.push_back(e);
    }
    // The keeping list is freed before its entries, and freeing it leaves the entries alive for
    // the loop below.
    object_free(c->entries);
    c->entries = keeping_list();
    for (t_object *e : doomed)
        object_free(e);
    objectpalette_appendprototypes(x, classname);
    if (x->boxes) {
        const long nb = static_cast<long>(linklist_getsize(x->boxes));
        for (long i = 0; i < nb; i++) {
            auto *box = static_cast<t_object *>(linklist_getindex(x->boxes, i));
            if (box && box_sym(box, "palette_action") == classname) {
                add_box_attr_long(box, "palette_protocount", prototype_count(classname));
                break;
            }
        }
    }
    if (x->protoview && x->current == classname)
        objectpalette_showcategory(x, classname);
}

// ---- entry points ----

void objectpalette_definepreferences(void) {}

void objectpalette_getrect(t_objectpalette *x, t_rect *r)
{
    if (x && r)
        *r = x->rect;
}

void objectpalette_getcategories(t_objectpalette *x, t_linklist **out)
{
    if (out)
        *out = x ? x->categories : nullptr;
}

// Input that is empty or not a colour changes nothing. With a patcher, the atoms go to its
// bgcolor; without one, the colour becomes the default for a palette made later. It always returns
// no error.
t_noxerr objectpalette_attr_setbgcolor(t_objectpalette *x, void *, long ac, t_atom *av)
{
    t_jrgba c = s_default_palettecolor;
    if (ac <= 0 || !av || atoms_to_jrgba(ac, av, &c) != NOX_ERR_NONE)
        return NOX_ERR_NONE;
    if (x && x->patcher)
        object_attr_setvalueof(x->patcher, S("bgcolor"), ac, av);
    else
        s_default_palettecolor = c;
    return NOX_ERR_NONE;
}

// Gives the patcher's colour, or the stored default, as four floats. If the allocation fails, no
// values are written.
t_noxerr objectpalette_attr_getbgcolor(t_objectpalette *x, void *, long *ac, t_atom **av)
{
    if (!ac || !av)
        return NOX_ERR_NONE;
    t_jrgba c = s_default_palettecolor;
    if (x && x->patcher)
        jpatcher_get_bgcolor(x->patcher, &c);
    if (atom_alloc_array(4, ac, av, nullptr) != NOX_ERR_NONE || !*av)
        return NOX_ERR_NONE;
    atom_setfloat(*av, c.red);
    atom_setfloat(*av + 1, c.green);
    atom_setfloat(*av + 2, c.blue);
    atom_setfloat(*av + 3, c.alpha);
    return NOX_ERR_NONE;
}

// Only the first call builds a palette; later calls return the existing patcher and ignore the
// requested rectangle. Prototypes are added after the files are read because they are found
// through the actions in "All".
t_object *objectpalette_startup(t_objectpalette **palette, t_rect requested)
{
    if (s_objectpalette_instance) {
        if (palette)
            *palette = s_objectpalette_instance;
        return s_objectpalette_instance->patcher;
    }
    objectpalette_init();
    t_objectpalette *x = objectpalette_new();
    if (!x) {
        if (palette)
            *palette = nullptr;
        return nullptr;
    }
    s_objectpalette_instance = x;
    // Binds the palette to a named symbol, which release unbinds only while it still points here.
    S("__objectpalette__")->thing = &x->ob;
    read_palette_files(x);
    objectpalette_getmodel(x, requested);
    objectpalette_addprototypes(x);
    objectpalette_make(x);
    if (palette)
        *palette = x;
    return x->patcher;
}

t_objectpalette *objectpalette_instance_internal(void) { return s_objectpalette_instance; }

void objectpalette_setclock_internal(uint32_t (*clock)(void)) { objectpalette_detail::s_clock = clock; }

// Undoes startup. The tab box is detached and the box list freed before the patcher, which holds
// the boxes and the tab strip. Entries are gathered before the categories are freed, since their
// lists do not free entries.
void objectpalette_release_internal(void)
{
    t_objectpalette *x = s_objectpalette_instance;
    if (!x)
        return;
    s_objectpalette_instance = nullptr;
    if (S("__objectpalette__")->thing == &x->ob)
        S("__objectpalette__")->thing = nullptr;
    if (x->tabstrip)
        object_detach_byptr(x, x->tabstrip);
    x->tabstrip = nullptr;
    if (x->boxes)
        linklist_chuck(x->boxes);
    x->boxes = nullptr;
    if (x->patcher)
        object_free(x->patcher);
    x->patcher = nullptr;
    // Every entry once: a file entry stands in several categories, "Recent" holds entries of "All".
    std::set<t_object *> entries;
    const long n = static_cast<long>(linklist_getsize(x->categories));
    for (long i = 0; i < n; i++) {
        auto *c = static_cast<t_palettecategory *>(linklist_getindex(x->categories, i));
        const long m = c && c->entries ? static_cast<long>(linklist_getsize(c->entries)) : 0;
        for (long k = 0; k < m; k++)
            entries.insert(static_cast<t_object *>(linklist_getindex(c->entries, k)));
    }
    object_free(x->categories); // frees the categories and their lists
    for (t_object *e : entries)
        if (e)
            object_free(e);
    object_free(x);
}
