// Drag and drop onto a patcher: the installed drag services, the role tables and the accepting
// rule, hover and drop, and the drop actions, each of which makes a box through the drag
// services' box makers (undoable, through the patcher's controller), pastes a file, opens a file
// or sets a colour.
#include "jpatcherlib/model/jpatcher_drag.h"

#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "jpatcherlib/model/jbpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_clipboard.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "navserv/sndfile.h"

namespace {

// A copy of the installed service table. While s_installed is false, svc() returns null and every
// helper that calls svc()-> directly relies on its caller having checked svc() first.
t_jpatcher_dragservices s_services;
bool s_installed = false;

t_symbol *S(const char *s) { return gensym(s); }

// The suffix is compared without regard to case in jpatcher_drag_reducename.
constexpr const char *kPrototypeSuffix = ".noxproto";

const t_jpatcher_dragservices *svc() { return s_installed ? &s_services : nullptr; }

// ---- the role tables --------------------------------------------------------------------------------

struct ActionRow {
    // method is the selector that the drag service sends back when the row is chosen, and text is
    // a translated format with at most one "%s" for the item's name.
    const char *method;
    const char *text;
    // Only the drag_file_message rows set message, and that action uses it as the selector of the
    // message box it makes.
    const char *message; // null: none
};

// count is filled in by the TABLE macro from the size of the rows array.
struct RoleTable {
    const char *role;
    const ActionRow *rows;
    int count;
};

// Each use defines one const array of rows named by its first argument.
#define ROWS(name, ...) const ActionRow name[] = {__VA_ARGS__};
ROWS(kModule, {"drag_module", "Insert the contents of %s in module mode", nullptr})
ROWS(kPatcherModule, {"drag_patchermodule", "Create a bpatcher with %s in module mode", nullptr})
ROWS(kObject, {"drag_object_new", "Create a new instance of %s", nullptr})
ROWS(kDocAttribute, {"drag_attr_attrui", "Create an attrui object with this attribute", nullptr},
     {"drag_attr_noargs", "Create a message box with this attribute name", nullptr})
ROWS(kAttribute, {"drag_attr_attrui", "Create an attrui object with this attribute", nullptr},
     {"drag_attr_dollarargs", "Create a message box with this attribute", nullptr},
     {"drag_attr_values", "Create a message box with this attribute's current values", nullptr})
ROWS(kMessage, {"drag_message", "Create a message box with this message name", nullptr})
ROWS(kPatcher, {"drag_patcher_abstraction", "Create an instance of %s as an abstraction", nullptr},
     {"drag_patcher_subpatcher", "Create a subpatcher with the contents of %s", nullptr},
     {"drag_patcher_insert", "Insert the contents of %s into the patcher", nullptr},
     {"drag_patcher_bpatcher", "Create a bpatcher with the contents of %s", nullptr},
     {"drag_patcher_open", "Open %s in a new window", nullptr})
ROWS(kPrototype, {"drag_prototype", "Create a new instance of the %s prototype", nullptr})
ROWS(kClipping, {"drag_clipping_patcher", "Insert the contents of %s into the patcher", nullptr},
     {"drag_clipping_bpatcher", "Create a bpatcher with the contents of %s", nullptr})
ROWS(kImageFile, {"drag_image_fpic", "Create an fpic object that loads %s", nullptr},
     {"drag_image_embedded", "Create an embedded image from %s", nullptr},
     {"drag_file_message", "Create a message box with 'read %s'", "read"})
ROWS(kAudioFile, {"drag_audiofile_sfplay", "Create an sfplay~ object with %s", nullptr},
     {"drag_audiofile_buffer", "Create a buffer~ object with %s", nullptr},
     {"drag_file_message", "Create a message box with 'open %s'", "open"})
ROWS(kPfft, {"drag_patcher_pfft", "Create a pfft~ object with %s", nullptr})
ROWS(kPoly, {"drag_patcher_poly", "Create a poly~ object with %s", nullptr})
ROWS(kAudioPlugin, {"drag_audioplugin_vst", "Create a vst~ object with %s", nullptr},
     {"drag_file_message", "Create a message box with 'plug %s'", "plug"})
ROWS(kMovieFile, {"drag_movie_qtmovie", "Create an qvr.qt.movie object that loads %s", nullptr},
     {"drag_movie_imovie", "Create an imovie object with %s", nullptr},
     {"drag_file_message", "Create a message box with 'read %s'", "read"})
ROWS(kJavascript, {"drag_javascript_jsui", "Create a jsui object that loads %s", nullptr},
     {"drag_javascript_js", "Create a js object that loads %s", nullptr})
ROWS(kTextFile, {"drag_text_text", "Create a text object that loads %s", nullptr},
     {"drag_file_message", "Create a message box with 'read %s'", "read"})
ROWS(kShader, {"drag_shader_slab", "Create a qvr.gl.slab object that loads %s", nullptr},
     {"drag_shader_shader", "Create a qvr.gl.shader object that loads %s", nullptr})
ROWS(kLuxDsp, {"drag_luxdsp", "Create a lux~ object with %s", nullptr})
ROWS(kLuxQvr, {"drag_luxqvr", "Create a qvr.lux object with %s", nullptr})
ROWS(kWebpage, {"drag_webpage_jweb", "Create a web browser object that loads %s", nullptr})
ROWS(kFolder, {"drag_folder_umenu", "Create a umenu object populated with the contents of %s", nullptr},
     {"drag_folder_folder", "Create a folder object that loads %s", nullptr})
ROWS(kFile, {"drag_file_message", "Create a message box with 'read %s'", "read"})
ROWS(kColor, {"drag_color_bg", "Set the background color", nullptr},
     {"drag_color_editingbg", "Set the editing background color", nullptr})
#undef ROWS

#define TABLE(role, rows) {role, rows, int(sizeof(rows) / sizeof(rows[0]))}
const RoleTable kTables[] = {
    TABLE("module", kModule),          TABLE("patchermodule", kPatcherModule), TABLE("object", kObject),
    TABLE("docattribute", kDocAttribute), TABLE("attribute", kAttribute),   TABLE("message", kMessage),
    TABLE("patcher", kPatcher),        TABLE("prototype", kPrototype),         TABLE("clipping", kClipping),
    TABLE("imagefile", kImageFile),    TABLE("audiofile", kAudioFile),         TABLE("pfft_patcher", kPfft),
    TABLE("poly_patcher", kPoly),      TABLE("audioplugin", kAudioPlugin),     TABLE("moviefile", kMovieFile),
    TABLE("javascript", kJavascript),  TABLE("textfile", kTextFile),           TABLE("shader", kShader),
    TABLE("luxdsp", kLuxDsp),          TABLE("luxqvr", kLuxQvr),               TABLE("webpage", kWebpage),
    TABLE("folder", kFolder),          TABLE("file", kFile),                   TABLE("color", kColor),
};
#undef TABLE

// A linear search by exact name; a null role, or one no table has, yields null, and the caller
// then accepts nothing.
const RoleTable *table_for(t_symbol *role)
{
    for (const RoleTable &t : kTables)
        if (role && !std::strcmp(t.role, role->name))
            return &t;
    return nullptr;
}

// The roles of an unlocked "box" patcher in the order they are tried; a second name also selects
// the table of the first.
struct RoleOrder {
    const char *role;
    const char *also;
};
// Walked in order, and the first role that the drag matches decides the table, so a drag that
// matches both "patcher" and "object" gets the patcher rows. The module roles are absent here
// because only the locked path offers them.
const RoleOrder kUnlockedOrder[] = {
    {"attribute", nullptr}, {"message", nullptr},    {"patcher", "helpfile"}, {"object", nullptr},
    {"prototype", nullptr}, {"clipping", nullptr},   {"imagefile", "vectorimagefile"},
    {"audiofile", nullptr}, {"pfft_patcher", nullptr}, {"poly_patcher", nullptr}, {"audioplugin", nullptr},
    {"moviefile", nullptr}, {"javascript", nullptr}, {"textfile", nullptr},   {"shader", nullptr},
    {"luxdsp", nullptr},    {"luxqvr", nullptr},     {"webpage", nullptr},    {"folder", nullptr},
    {"file", nullptr},      {"color", nullptr},
};

// A null role is false, which lets kUnlockedOrder entries without a second name skip that test.
bool matches(t_object *drag, const char *role)
{
    return role && svc()->matchdragrole(drag, S(role), 0) != 0;
}

// ---- helpers of the actions -------------------------------------------------------------------------

std::string item_name(t_object *drag, long item, bool quoted)
{
    // Passes the quoted flag as 1 or 0. A null answer becomes an empty string, so callers never
    // hold a null name.
    const char *s = svc()->getitemstring(drag, item, quoted ? 1 : 0);
    return s ? s : "";
}

// An action runs only with services installed and an item whose object exists.
bool usable(t_object *drag, long item) { return svc() && drag && svc()->getobject(drag, item); }

// A null dictionary, for example a failed dictionary_sprintf, returns null before the service is
// called.
t_object *make_box(t_object *drag, long item, t_object *view, t_dictionary *d)
{
    if (!d)
        return nullptr;
    return svc()->createobject(drag, view, d, item);
}

// A box from a dictionary text with one "%s" for the item's name.
t_object *make_formatted(t_object *drag, long item, t_object *view, const char *format, bool quoted)
{
    // The name is formatted into the dictionary text. For example, "@noxclass jweb @url %s" with
    // the quoted name produces the jweb box's dictionary.
    if (!usable(drag, item))
        return nullptr;
    std::string name = item_name(drag, item, quoted);
    return make_box(drag, item, view, dictionary_sprintf(format, name.c_str()));
}

// An object box: class text and the item's name.
t_object *make_newobj(t_object *drag, long item, t_object *view, const char *classtext, bool quoted)
{
    if (!usable(drag, item))
        return nullptr;
    std::string name = item_name(drag, item, quoted);
    return svc()->createnewobj(drag, view, S(classtext), name.c_str());
}

t_jpatchercontroller *controller_of(t_jpatcher *p)
{
    // p_controller is cast to the controller type; a null patcher gives no controller, and every
    // caller then does nothing.
    return p ? reinterpret_cast<t_jpatchercontroller *>(p->p_controller) : nullptr;
}

// Pastes the item's file at the drop point as one edit named "drag", on behalf of the view (which
// places the pasted boxes at the point).
void paste_at_drop(t_jpatcher *p, t_object *drag, long item, t_object *view)
{
    t_jpatchercontroller *c = controller_of(p);
    if (!c)
        return;
    double x = 0., y = 0.;
    // x and y start at 0, so they stay at 0 if the service does not write a location.
    svc()->getlocation(drag, item, &x, &y);
    jpatchercontroller_begintransaction(c, "drag");
    // The view is set only around the paste and reset to null afterwards, so the controller keeps
    // no reference to it after the drop.
    jpatchercontroller_setpatcherview(c, view);
    jpatchercontroller_pastefileat(c, S(item_name(drag, item, false).c_str()), S("drag"), x, y);
    jpatchercontroller_setpatcherview(c, nullptr);
    jpatchercontroller_endtransaction(c);
}

// Atoms an item's object answers through (count, atoms) out-arguments; the caller frees them.
std::vector<t_atom> answered_atoms(t_object *o, const char *selector, long limit)
{
    std::vector<t_atom> out;
    // An object without the selector yields an empty vector, and the method is not called.
    if (!o || !zgetfn(o, S(selector)))
        return out;
    long count = 0;
    t_atom *atoms = nullptr;
    object_method(o, S(selector), &count, &atoms);
    // A negative limit copies every atom; getformat is read with limit 16, so at most 16 atoms are
    // copied. The array is freed after the atoms are copied into the vector.
    for (long i = 0; i < count && atoms && (limit < 0 || i < limit); i++)
        out.push_back(atoms[i]);
    if (atoms)
        sysmem_freeptr(atoms);
    return out;
}

t_symbol *answered_symbol(t_object *o, const char *selector)
{
    if (!o || !zgetfn(o, S(selector)))
        return nullptr;
    // The method's return value is taken to be the symbol.
    return static_cast<t_symbol *>(object_method(o, S(selector)));
}

bool answers_sendbox(t_object *o)
{
    // True only when the method exists and answers with a non-null value.
    return o && zgetfn(o, S("sendboxattr")) && object_method(o, S("sendboxattr")) != nullptr;
}

// A message box of a name and atoms, "sendbox" first when asked.
t_object *make_attr_message(t_object *drag, t_object *view, t_object *o, t_symbol *name, std::vector<t_atom> atoms)
{
    if (!name)
        return nullptr;
    // atoms is a copy, so inserting here never changes the caller's vector. For example, name size
    // with atoms [$1] becomes the message sendbox size $1.
    if (answers_sendbox(o)) {
        t_atom a;
        atom_setsym(&a, name);
        atoms.insert(atoms.begin(), a);
        name = S("sendbox");
    }
    return svc()->createmessage(drag, view, name, static_cast<long>(atoms.size()), atoms.empty() ? nullptr : atoms.data());
}

t_object *first_view(t_jpatcher *p, t_object *fallback)
{
    // The patcher's first view is preferred, and fallback is used only when the patcher has none.
    t_object *v = jpatcher_get_firstview(p);
    return v ? v : fallback;
}

// The rectangle of the box named "moduleinterface" in a patcher: its presentation rectangle when
// the patcher opens in presentation, else its patching rectangle; (0, 0, 200, 100) without one.
t_rect module_interface_rect(t_object *inner)
{
    t_rect r = {0., 0., 200., 100.};
    auto *ip = reinterpret_cast<t_jpatcher *>(inner);
    // ip is cast before the check but is used only after the object is known to be a patcher.
    if (!inner || !jpatcher_is_patcher(inner))
        return r;
    t_jbox *mi = jpatcher_getnamedbox(ip, S("moduleinterface"));
    if (!mi)
        return r;
    t_rect got;
    // If the rectangle cannot be read, the default is kept.
    if (jbox_get_rect_for_sym(mi, S(ip->p_openinpresentation ? "presentation_rect" : "patching_rect"), &got) ==
        NOX_ERR_NONE)
        r = got;
    return r;
}

bool is_bpatcher(t_object *box) { return box && object_classname(box) == S("bpatcher"); }

// Adds dw and dh to the box's rectangle in this view, and does nothing when that rectangle cannot
// be read.
void grow_in_view(t_object *box, t_object *view, double dw, double dh)
{
    t_rect r;
    if (jbox_get_rect_for_view(box, view, &r) != NOX_ERR_NONE)
        return;
    r.width += dw;
    r.height += dh;
    jbox_set_rect_for_view(box, view, &r);
}

} // namespace

// ---- services -------------------------------------------------------------------------------------

void jpatcher_setdragservices(const t_jpatcher_dragservices *services)
{
    // The table is copied, so the caller's struct need not outlive the call. A null pointer clears
    // the copy and uninstalls the services.
    s_installed = services != nullptr;
    s_services = services ? *services : t_jpatcher_dragservices{};
}

const t_jpatcher_dragservices *jpatcher_getdragservices(void) { return svc(); }

// out must hold MAX_PATH_CHARS characters. The base name starts after the last '/', '\\' or ':'.
// For example, "a/b/Foo.NOXPROTO" becomes "Foo".
void jpatcher_drag_reducename(const char *name, char *out)
{
    if (!out)
        return;
    out[0] = 0;
    if (!name)
        return;
    const char *base = name;
    for (const char *c = name; *c; c++)
        if (*c == '/' || *c == '\\' || *c == ':')
            base = c + 1;
    strncpy_zero(out, base, MAX_PATH_CHARS);
    // Prototype files are patcher files under a suffix of their own, which no file format names.
    size_t n = std::strlen(out), k = std::strlen(kPrototypeSuffix);
    // n > k keeps a name that is only the suffix from being emptied.
    if (n > k && !strcasecmp(out + n - k, kPrototypeSuffix)) {
        out[n - k] = 0;
        return;
    }
    uint32_t types[TYPELIST_MAX];
    short count = 0;
    typelist_make(types, TYPELIST_PATCHERS, &count);
    // Any other name loses a suffix that belongs to one of the patcher file types.
    fileformat_stripsuffix(out, types, count);
}

// ---- accepting, hover and drop --------------------------------------------------------------------

long jpatcher_dragislocked(t_jpatcher *p, t_object *view)
{
    // The view's lock decides when the view has a "locked" attribute; otherwise the patcher's own
    // lock decides. A null patcher with no usable view counts as unlocked.
    if (view && object_attr_get(view, S("locked")))
        return patcherview_get_locked(view) ? 1 : 0;
    return p && jpatcher_get_locked(p) ? 1 : 0;
}

void jpatcher_clearifunlocked(t_object *view, long *flag)
{
    // The flag is cleared only when the view is known to be unlocked; in every other case it is
    // left as it was.
    if (flag && view && object_attr_get(view, S("locked")) && !patcherview_get_locked(view))
        *flag = 0;
}

// Offers every row of the role's table to the drag service and returns 1 whenever a table exists,
// and 0 for an unknown role or missing services.
long jpatcher_dragadd(t_jpatcher *p, t_object *drag, t_symbol *role, const char *name)
{
    const RoleTable *t = table_for(role);
    if (!t || !svc())
        return 0;
    for (int i = 0; i < t->count; i++) {
        const ActionRow &r = t->rows[i];
        // sprintf_tr is bounded by the size of the buffer, so a long name is cut to fit 1024
        // bytes.
        char text[1024];
        sprintf_tr(text, sizeof(text), r.text, name ? name : "");
        svc()->add(drag, &p->p_ob, S(r.method), text, r.message ? S(r.message) : nullptr);
    }
    return 1;
}

long jpatcher_acceptsdrag_locked(t_jpatcher *p, t_object *drag, t_object *)
{
    if (!p || !drag || !svc())
        return 0;
    // A locked patcher offers only the module roles, named after the first item.
    for (const char *role : {"module", "patchermodule"})
        if (matches(drag, role))
            return jpatcher_dragadd(p, drag, S(role), item_name(drag, 0, false).c_str());
    return 0;
}

long jpatcher_acceptsdrag(t_jpatcher *p, t_object *drag, t_object *view)
{
    if (!p || !drag || !svc())
        return 0;
    if (jpatcher_dragislocked(p, view))
        return jpatcher_acceptsdrag_locked(p, drag, view);
    std::string first = item_name(drag, 0, false);
    if (!jpatcher_is_box_namespace(p)) {
        // In a patcher whose class namespace is not the box namespace, only an "object" drag is
        // offered, and only when its first item names a class that the namespace finds.
        if (!matches(drag, "object") || first.empty() || !class_findbyname(p->p_classnamespace, S(first.c_str())))
            return 0;
        return jpatcher_dragadd(p, drag, S("object"), first.c_str());
    }
    for (const RoleOrder &o : kUnlockedOrder) {
        if (!matches(drag, o.role) && !matches(drag, o.also))
            continue;
        t_symbol *table = S(o.role);
        // An attribute whose object lacks getformat falls back to the docattribute table, which
        // leaves out the rows that need formats or current values.
        if (table == S("attribute")) {
            t_object *o = svc()->getobject(drag, 0);
            if (!o || !zgetfn(o, S("getformat")))
                table = S("docattribute");
        }
        // The rows of these three tables have no "%s", so no name is passed to them.
        bool unnamed = table == S("attribute") || table == S("docattribute") || table == S("message");
        return jpatcher_dragadd(p, drag, table, unnamed ? "" : first.c_str());
    }
    return 0;
}

void jpatcher_dragenter(t_jpatcher *, t_object *, t_object *view)
{
    // Marks the view as drag-active with a non-null argument, and jpatcher_dragexit clears the
    // mark with null.
    if (view)
        object_method(view, _sym_dragactive, reinterpret_cast<void *>(1));
}

void jpatcher_dragexit(t_jpatcher *, t_object *, t_object *view)
{
    if (view)
        object_method(view, _sym_dragactive, nullptr);
}

// Hovering needs no work.
void jpatcher_dragmove(t_jpatcher *, t_object *, t_object *) {}

void jpatcher_dragdrop(t_jpatcher *p, t_object *drag, t_object *view, double x, double y)
{
    // The service runs the drop and sends the chosen row's method back with the selector
    // "dropaction".
    if (p && drag && svc())
        svc()->process_drop(drag, &p->p_ob, view, S("dropaction"), x, y);
    // The drag-active mark is cleared even when the drop was not processed.
    if (view)
        object_method(view, _sym_dragactive, nullptr);
}

t_noxerr jpatcher_setdragcolor(t_jpatcher *p, t_object *drag, t_symbol *attr)
{
    t_jpatchercontroller *c = controller_of(p);
    t_object *o = svc() && drag ? svc()->getobject(drag, 0) : nullptr;
    if (!c || !o || !attr)
        return NOX_ERR_GENERIC;
    long ac = 0;
    t_atom *av = nullptr;
    t_noxerr err = NOX_ERR_GENERIC;
    // The first four atoms of the dragged object's "color" become the patcher attribute through
    // the controller, which makes the change undoable. Fewer than four atoms fail, and av is freed
    // on every path.
    if (object_attr_getvalueof(o, S("color"), &ac, &av) == NOX_ERR_NONE && ac >= 4 && av)
        err = jpatchercontroller_setpatcherattr(c, attr, 4, av);
    if (av)
        sysmem_freeptr(av);
    return err;
}

// ---- the drop actions -----------------------------------------------------------------------------

#define ACTION(name) void *jpatcher_##name(t_jpatcher *p, t_object *drag, long item, t_object *view, t_symbol *message)
#define UNUSED_ACTION_ARGS (void)p, (void)drag, (void)item, (void)view, (void)message

// Boxes of one dictionary text with the item's name.
#define FORMATTED(name, format, quoted) \
    ACTION(name) { UNUSED_ACTION_ARGS; return make_formatted(drag, item, view, format, quoted); }
// Every formatted action quotes the name, so a name with a blank stays one value.
FORMATTED(drag_patcher_bpatcher, "@noxclass bpatcher @embed 1 @name %s", true)
FORMATTED(drag_clipping_bpatcher, "@noxclass bpatcher @embed 1 @name %s", true)
FORMATTED(drag_folder_umenu, "@noxclass umenu @prefix %s @autopopulate 1 @depth 1", true)
FORMATTED(drag_webpage_jweb, "@noxclass jweb @url %s", true)
FORMATTED(drag_javascript_jsui, "@noxclass jsui @filename %s", true)
FORMATTED(drag_movie_imovie, "@noxclass imovie @name %s", true)
FORMATTED(drag_image_fpic, "@noxclass fpic @pic %s", true)
FORMATTED(drag_image_embedded, "@noxclass fpic @embed 1 @pic %s", true)
#undef FORMATTED

// Object boxes of a class text and the item's name.
#define NEWOBJ(name, classtext, quoted) \
    ACTION(name) { UNUSED_ACTION_ARGS; return make_newobj(drag, item, view, classtext, quoted); }
NEWOBJ(drag_patcher_pfft, "pfft~", false)
NEWOBJ(drag_patcher_poly, "poly~", false)
NEWOBJ(drag_audioplugin_vst, "vst~", true)
NEWOBJ(drag_javascript_js, "js", true)
NEWOBJ(drag_text_text, "text", true)
NEWOBJ(drag_folder_folder, "folder", true)
NEWOBJ(drag_movie_qtmovie, "qvr.qt.movie @moviename", true)
NEWOBJ(drag_shader_slab, "qvr.gl.slab foo @file", true)
NEWOBJ(drag_shader_shader, "qvr.gl.shader foo @name new_shader @file", true)
NEWOBJ(drag_luxdsp, "lux~ @lux", true)
NEWOBJ(drag_luxqvr, "qvr.lux @lux", true)
#undef NEWOBJ

ACTION(drag_patcher_abstraction)
{
    // The unquoted name becomes the whole text of a newobj box, so the file is loaded as an
    // abstraction by name.
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    t_dictionary *d = dictionary_sprintf("@noxclass newobj");
    if (d)
        dictionary_appendstring(d, S("text"), item_name(drag, item, false).c_str());
    return make_box(drag, item, view, d);
}

ACTION(drag_patcher_subpatcher)
{
    UNUSED_ACTION_ARGS;
    // A "p" box is made with the quoted name, and the file's contents are then pasted into that
    // box.
    t_object *box = make_newobj(drag, item, view, "p", true);
    if (box)
        jpatchercontroller_pastefileintoobject(box, S(item_name(drag, item, false).c_str()));
    return box;
}

ACTION(drag_patcher_insert)
{
    UNUSED_ACTION_ARGS;
    // The paste makes its own boxes at the drop point, so no box is returned.
    if (usable(drag, item))
        paste_at_drop(p, drag, item, view);
    return nullptr;
}

ACTION(drag_clipping_patcher) { return jpatcher_drag_patcher_insert(p, drag, item, view, message); }

ACTION(drag_patcher_open)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    // The object bound to the symbol "nox" receives openfile with a fresh unique symbol and the
    // file name; without a bound object nothing opens.
    t_object *nox = static_cast<t_object *>(S("nox")->thing);
    if (!nox)
        return nullptr;
    t_atom av[2];
    atom_setsym(av, symbol_unique());
    atom_setsym(av + 1, S(item_name(drag, item, false).c_str()));
    object_method_typed(nox, S("openfile"), 2, av, nullptr);
    return nullptr;
}

ACTION(drag_clipping_open) { return jpatcher_drag_patcher_open(p, drag, item, view, message); }

ACTION(drag_object_new)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    t_symbol *name = S(item_name(drag, item, false).c_str());
    // In a box-namespace patcher the class is looked up among box classes, and otherwise in the
    // patcher's own namespace.
    t_symbol *space = jpatcher_is_box_namespace(p) ? _sym_box : p->p_classnamespace;
    t_noxclass *c = class_findbyname(space, name);
    t_object *box = nullptr;
    // A UI class gets a box of its own class. Any other name, including an unknown one, gets a
    // newobj box whose text is inserted through the first view.
    if (c && class_is_ui(c)) {
        box = make_box(drag, item, view, dictionary_sprintf("@noxclass %s", name->name));
    } else {
        box = make_box(drag, item, view, dictionary_sprintf("@noxclass newobj"));
        if (box)
            if (t_object *v = first_view(p, view))
                object_method(v, S("insertboxtext"), box, const_cast<char *>(name->name));
    }
    // For these three names the first view starts editing the box's text.
    if (box && (name == S("newobj") || name == S("message") || name == S("comment")))
        if (t_object *v = first_view(p, view))
            object_method(v, S("begineditbox"), box);
    return box;
}

ACTION(drag_prototype)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    t_symbol *name = svc()->getitemsymbol(drag, item);
    t_object *found = nullptr;
    // A zero result from prototype_getdictionary, together with a non-null dictionary, is the only
    // success; found is freed at the end of this action.
    if (!name || prototype_getdictionary(nullptr, name, &found) != 0 || !found)
        return nullptr;
    auto *d = reinterpret_cast<t_dictionary *>(found);
    t_object *boxes = nullptr, *made = nullptr;
    long count = 0;
    t_atom *entries = nullptr;
    // Only the first entry of "boxes" is used, and only when it is a dictionary with a "box"
    // dictionary.
    if (dictionary_getatomarray(d, S("boxes"), &boxes) == NOX_ERR_NONE && boxes &&
        dictionary_getatoms(d, S("boxes"), &count, &entries) == NOX_ERR_NONE && count > 0 &&
        atom_gettype(entries) == atomtype_obj) {
        t_object *entry = static_cast<t_object *>(atom_getobj(entries));
        t_object *box = nullptr;
        if (entry && object_classname(entry) == S("dictionary") &&
            dictionary_getdictionary(reinterpret_cast<t_dictionary *>(entry), S("box"), &box) == NOX_ERR_NONE &&
            box) {
            auto *bd = reinterpret_cast<t_dictionary *>(box);
            // Deleting and then appending leaves exactly one prototypename entry, set to the
            // dragged name.
            dictionary_deleteentry(bd, S("prototypename"));
            dictionary_appendsym(bd, S("prototypename"), name);
            // A clone is passed because found is freed before returning.
            made = make_box(drag, item, view, dictionary_clone(bd));
        }
    }
    object_free(found);
    return made;
}

ACTION(drag_message)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    std::string name = item_name(drag, item, false);
    t_dictionary *d = nullptr;
    // int, float and bang map to number, flonum and button boxes; list and anything get a message
    // of "$1 $2"; any other name becomes the text of a message box.
    if (name == "int" || name == "float") {
        // The number boxes start with an empty text.
        d = dictionary_sprintf(name == "int" ? "@noxclass number" : "@noxclass flonum");
        if (d)
            dictionary_appendstring(d, S("text"), "");
    } else if (name == "bang") {
        d = dictionary_sprintf("@noxclass button");
    } else if (name == "list" || name == "anything") {
        d = dictionary_sprintf("@noxclass message @text \"$1 $2\"");
    } else {
        d = dictionary_sprintf("@noxclass message");
        if (d)
            dictionary_appendstring(d, S("text"), name.c_str());
    }
    return make_box(drag, item, view, d);
}

ACTION(drag_attr_attrui)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    t_symbol *name = S(item_name(drag, item, false).c_str());
    // The attrui box is made first and then bound to the attribute named by the item.
    t_object *box = make_box(drag, item, view, dictionary_sprintf("@noxclass newobj @text attrui"));
    if (box)
        object_attr_setsym(box, S("attr"), name);
    return box;
}

ACTION(drag_attr_noargs)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    t_object *o = svc()->getobject(drag, item);
    // The message has only the name that getmsgname answers; a null answer makes no box.
    return make_attr_message(drag, view, o, answered_symbol(o, "getmsgname"), {});
}

ACTION(drag_attr_dollarargs)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    t_object *o = svc()->getobject(drag, item);
    // getmsgname supplies the name, and at most 16 getformat atoms follow it.
    return make_attr_message(drag, view, o, answered_symbol(o, "getmsgname"), answered_atoms(o, "getformat", 16));
}

ACTION(drag_attr_values)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    t_object *o = svc()->getobject(drag, item);
    std::vector<t_atom> values = answered_atoms(o, "getcurrentvalue", -1);
    // An attribute with no current value makes no box, and its message is named after the item
    // rather than getmsgname.
    if (values.empty())
        return nullptr;
    return make_attr_message(drag, view, o, S(item_name(drag, item, false).c_str()), values);
}

ACTION(drag_file_message)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item) || !message)
        return nullptr;
    t_atom a;
    atom_setsym(&a, S(item_name(drag, item, false).c_str()));
    // The row's selector heads the message box, followed by the file name; for example, "read" and
    // foo make read foo.
    return svc()->createmessage(drag, view, message, 1, &a);
}

ACTION(drag_audiofile_sfplay)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    std::string name = item_name(drag, item, false);
    // sfplay~ is made with the argument 2, and the file is then opened through the object's open
    // method when it has one.
    t_object *box = svc()->createnewobj(drag, view, S("sfplay~"), "2");
    if (box)
        if (t_object *o = jbox_get_object(box)) {
            t_atom a;
            atom_setsym(&a, S(name.c_str()));
            if (zgetfn(o, S("open")))
                object_method_typed(o, S("open"), 1, &a, nullptr);
        }
    return box;
}

ACTION(drag_audiofile_buffer)
{
    UNUSED_ACTION_ARGS;
    if (!usable(drag, item))
        return nullptr;
    std::string quoted = item_name(drag, item, true);
    // The quoted name appears twice and is followed by -1. A located file with a known channel
    // count appends that count, so a two-channel file x gives "buffer~ x x -1 2".
    std::string text = "buffer~ " + quoted + " " + quoted + " -1";
    char filename[MAX_PATH_CHARS];
    strncpy_zero(filename, item_name(drag, item, false).c_str(), sizeof(filename));
    short path = 0;
    uint32_t type = 0;
    if (filename[0] && locatefile_extended(filename, &path, &type, nullptr, 0) == 0) {
        t_soundfileinfo info;
        // info starts zeroed, so the frees below run only on pointers that soundfile_info set,
        // whether or not it succeeded.
        std::memset(&info, 0, sizeof(info));
        if (soundfile_info(filename, path, 0, &info) == 0 && info.channels > 0)
            text += " " + std::to_string(info.channels);
        if (info.inst)
            sysmem_freeptr(info.inst);
        if (info.markers)
            sysmem_freeptr(info.markers);
    }
    t_dictionary *d = dictionary_sprintf("@noxclass newobj");
    if (d)
        dictionary_appendstring(d, S("text"), text.c_str());
    return make_box(drag, item, view, d);
}

ACTION(drag_color_bg)
{
    UNUSED_ACTION_ARGS;
    // The colour actions change the patcher, not a box, so they return null.
    jpatcher_setdragcolor(p, drag, S("bgcolor"));
    return nullptr;
}

ACTION(drag_color_editingbg)
{
    UNUSED_ACTION_ARGS;
    jpatcher_setdragcolor(p, drag, S("editing_bgcolor"));
    return nullptr;
}

ACTION(drag_module)
{
    UNUSED_ACTION_ARGS;
    t_jpatchercontroller *c = controller_of(p);
    if (!usable(drag, item) || !c)
        return nullptr;
    // The outer transaction merges the paste, the resize and the modulemode change into one undo
    // step.
    jpatchercontroller_begintransaction(c, "drag");
    paste_at_drop(p, drag, item, view);
    // The last object is taken to be the pasted one. Only a bpatcher is grown by 12 by 36 and put
    // in module mode; otherwise null is returned.
    t_object *last = jpatcher_get_lastobject(p);
    if (is_bpatcher(last)) {
        grow_in_view(last, view, 12., 36.);
        object_attr_setlong(last, S("modulemode"), 1);
    } else {
        last = nullptr;
    }
    jpatchercontroller_endtransaction(c);
    return last;
}

ACTION(drag_patchermodule)
{
    UNUSED_ACTION_ARGS;
    // The name is quoted when it needs it: a name with a blank must stay one value of "name".
    t_object *box = make_formatted(drag, item, view, "@noxclass bpatcher @embed 1 @modulemode 1 @name %s", true);
    if (!is_bpatcher(box))
        return box;
    // The box is sized to the module interface plus 12 by 36, and offset by the interface's
    // position. For example, an interface at (10, 20) with size 200 by 100 gives a 212 by 136 box
    // at offset (-10, -20).
    t_rect mi = module_interface_rect(jbpatcher_getpatcher(reinterpret_cast<t_jbpatcher *>(box)));
    t_rect r;
    if (jbox_get_rect_for_view(box, view, &r) == NOX_ERR_NONE) {
        r.width = mi.width + 12.;
        r.height = mi.height + 36.;
        jbox_set_rect_for_view(box, view, &r);
    }
    t_atom off[2];
    atom_setfloat(off, -mi.x);
    atom_setfloat(off + 1, -mi.y);
    object_attr_setvalueof(box, S("offset"), 2, off);
    return box;
}

#undef UNUSED_ACTION_ARGS
#undef ACTION

// ---- the message table's entries ---------------------------------------------------------------------

namespace nox_model::dragmsg {

void *m_acceptsdrag(t_jpatcher *p, t_object *drag, t_object *view)
{
    // The long result travels as a pointer-sized integer cast to void *.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_acceptsdrag(p, drag, view)));
}
void *m_acceptsdrag_locked(t_jpatcher *p, t_object *drag, t_object *view)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_acceptsdrag_locked(p, drag, view)));
}
void *m_dragenter(t_jpatcher *p, t_object *drag, t_object *view) { jpatcher_dragenter(p, drag, view); return nullptr; }
void *m_dragexit(t_jpatcher *p, t_object *drag, t_object *view) { jpatcher_dragexit(p, drag, view); return nullptr; }
// Hovering needs no work, so only the patcher is taken.
void *m_dragmove(t_jpatcher *) { return nullptr; }
// The fourth argument is ignored; only the drop point is passed on.
void *m_dragdrop(t_jpatcher *p, t_object *drag, t_object *view, void *, double x, double y)
{
    jpatcher_dragdrop(p, drag, view, x, y);
    return nullptr;
}

} // namespace nox_model::dragmsg
