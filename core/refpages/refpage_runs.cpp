// Reference-page generation runs over lists of names, folders of externals and the built-ins.
#include "core/refpages/refpage_runs.h"

#include <string.h>

#include <string>

#include "core/files/filedialog.h"
#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/sched/defer.h"
#include "core/shell/post.h"
#include "core/refpages/refpage.h"
#include "core/refpages/refpage_format.h"
#include "core/refpages/refpage_generate.h"
#include "core/refpages/refpage_merge.h"

using nox_kernel_internal::is_live;

namespace
{

t_symbol *S(const char *s)
{
    return gensym(s);
}

const char *const k_builtins[] = {
    "+",         "-",        "*",          "/",         ">",        ">=",       "<",         "<=",       "==",
    "!=",        "&",        "|",          "&&",        "||",       "%",        "<<",        ">>",       "abs",
    "accum",     "active",   "bag",        "bangbang",  "bendin",   "bendout",  "bpatcher",  "change",   "closebang",
    "ctlin",     "ctlout",   "dict",       "dict.view", "error",    "expr",     "float",     "follow",   "freebang",
    "fswap",     "gate",     "grab",       "if",        "inlet",    "int",      "jweb",      "jstrigger", "key",
    "keyup",     "loadbang", "menubar",    "midiformat", "midiin",  "midiout",  "midiparse", "notein",   "noteout",
    "onecopy",   "outlet",   "pack",       "patcher",   "pcontrol", "pgmin",    "pgmout",    "polyin",   "polyout",
    "preset",    "print",    "pvar",       "random",    "receive",  "route",    "routepass", "rtin",     "select",
    "send",      "seq",      "setclock",   "stripnote", "swap",     "switch",   "sysexin",   "thispatcher", "touchin",
    "touchout",  "trigger",  "unpack",     "value",     "jbox",     "nox",      "dsp",       "qvr_kernel"};

const char *const k_stage_objects[] = {"stage.arrows", "stage.button", "stage.dial",   "stage.drop",   "stage.gain~",
                                       "stage.line",   "stage.menu",   "stage.meter~", "stage.numbox", "stage.slider",
                                       "stage.tab",    "stage.text",   "stage.toggle"};

const char *const k_group_pages[][2] = {{"qvr.group-mop_ref.xml", "qvr.group-mop.noxref.xml"},
                                        {"qvr.group-gl_ref.xml", "qvr.group-gl.noxref.xml"}};
const char *const k_stage_pages[][2] = {{"paraminspector_ref.xml", "paraminspector.noxref.xml"},
                                        {"parameters_ref.xml", "parameters.noxref.xml"},
                                        {"stage.object_ref.xml", "stage.object.noxref.xml"},
                                        {"stage.observer_ref.xml", "stage.observer.noxref.xml"},
                                        {"stage.path_ref.xml", "stage.path.noxref.xml"},
                                        {"stage.remote~_ref.xml", "stage.remote~.noxref.xml"}};

// The box's "object" attribute, or null for a null box; callers check it with is_live before use.
t_object *box_object(t_object *box)
{
    return box ? static_cast<t_object *>(object_attr_getobj(box, S("object"))) : nullptr;
}

// Detects a box whose text did not make a real object, so object_refpage_fromname can retry the
// box with other text.
bool is_bogus(t_object *box)
{
    t_object *o = box_object(box);
    return is_live(o) && object_classname(o) == S("jbogus");
}

// Parent for every box a run creates; each run makes one, passes it to each
// object_refpage_fromname call, then hands it to release_patcher.
t_object *scratch_patcher()
{
    return static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
}

// The scratch patcher goes after the run has returned, from the queue.
void release_patcher(t_object *patcher)
{
    if (!patcher) return;
    t_atom a;
    atom_setobj(&a, patcher);
    // The nox object receives the deferred call when its symbol is bound, else the patcher itself;
    // either way the patcher travels as the one object atom that object_refpage_kill_jpatcher
    // expects.
    t_object *nox = static_cast<t_object *>(S("nox")->thing);
    defer_low(nox ? nox : patcher, nox_kernel_internal::as_method(object_refpage_kill_jpatcher), nullptr, 1, &a);
}

// A folder from a path name given, else from the dialog; false when cancelled or unknown.
bool folder_from(t_symbol **name, short *out)
{
    // A given name is used only when it resolves to a negative path id with no file part, that is,
    // to a folder; a null, empty or file-naming name falls through to the dialog.
    if (name && *name && (*name)->name[0]) {
        char file[MAX_FILENAME_CHARS] = "";
        short id = 0;
        if (path_frompathname((*name)->name, &id, file) == 0 && id < 0 && !file[0]) {
            *out = id;
            return true;
        }
    }
    short chosen = 0;
    // A chosen id of 0 counts as a cancel, like a nonzero return.
    if (getfolder(&chosen) != 0 || !chosen) return false;
    *out = chosen;
    return true;
}

// The text of a name with an argument, quoted as one symbol: "name a".
std::string quoted_with(const char *name, const char *arg)
{
    // For example, name "pack" and arg "a" give the text "pack a" with the quotes included, so a
    // box sees the pair as a single symbol.
    return std::string("\"") + name + " " + arg + "\"";
}

// The names an external file defines (its classes, then its own name without the suffix).
void run_names_of_file(t_object *patcher, const char *file, short edits, short output, long merge)
{
    t_symbol *filename = S(file);
    // Each name the name table lists for this file is generated in index order; unset or empty
    // names are skipped.
    long n = nametab_objectcount(filename);
    for (long i = 0; i < n; ++i) {
        t_symbol *name = nullptr;
        nametab_objectname_index(filename, i, &name);
        if (name && name->name[0]) object_refpage_fromname(patcher, name->name, edits, output, merge);
    }
}

} // namespace

void object_refpage_kill_jpatcher(t_object *, t_symbol *, short argc, t_atom *argv)
{
    // Anything but a leading object atom is ignored, and the object is freed only while still
    // live, so a patcher already gone is not freed twice.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_obj) return;
    auto *o = static_cast<t_object *>(atom_getobj(argv));
    if (is_live(o)) object_free(o);
}

// Builds a throwaway box from format and text, reads the class of the object it holds, and frees
// the box; null for null arguments or when no box is made.
t_noxclass *object_refpage_resolve_class(t_object *patcher, const char *format, const char *text)
{
    if (!patcher || !format || !text) return nullptr;
    t_object *box = newobject_sprintf(patcher, format, text);
    if (!box) return nullptr;
    t_object *o = box_object(box);
    t_noxclass *c = is_live(o) ? object_class(o) : nullptr;
    // jbogus and newobj mean the text made no object of its own, so the class is looked up instead
    // by the text in the box registry.
    const bool placeholder = !c || c->name == S("jbogus") || c->name == S("newobj");
    object_free(box);
    if (!placeholder) return c;
    return class_findbyname(S("box"), S(text));
}

void object_refpage_genprep(t_object *, t_noxclass *c, t_object *x, t_object *box, t_symbol *name, long,
                            short edits, short output, long merge)
{
    if (!c || !name) return;
    // The output name starts as "<page>_ref.xml", where page is what
    // object_refpage_objname2objname gives for name.
    t_symbol *page = object_refpage_objname2objname(name);
    std::string file = std::string(page->name) + "_ref.xml";
    t_xmltree_document *doc = xmltree_document_new(nullptr, 0, nullptr);
    if (!doc) {
        error("!doc for %s", name->name);
        return;
    }
    object_refpage_generate(c, x, box, name, doc, merge);
    // In merge mode an existing "<page>_ref.xml" in the edits folder is read and merged into the
    // generated tree; if it is missing, unresolvable or unreadable, the generated tree is written
    // unmerged. In either case the output name becomes page plus REFPAGE_FILE_SUFFIX.
    if (merge) {
        char full[MAX_PATH_CHARS];
        if (path_topathname(edits, file.c_str(), full) == 0 && path_exists(edits, file.c_str())) {
            if (t_xmltree_document *e = xmltree_document_new(nullptr, 0, nullptr)) {
                t_atom a;
                atom_setsym(&a, S(full));
                if (xmltree_document_read(e, nullptr, 1, &a) == 0) object_refpage_merge(doc, e);
                object_free(e);
            }
        }
        file = std::string(page->name) + REFPAGE_FILE_SUFFIX;
    }
    char out[MAX_PATH_CHARS];
    // An existing file's path is overwritten, otherwise a potential path is made for a new file; a
    // nonzero result skips the write silently, and the document is freed either way.
    short r = path_exists(output, file.c_str()) ? path_topathname(output, file.c_str(), out)
                                                : path_topotentialname(output, file.c_str(), out, 0);
    if (r == 0) {
        t_atom a;
        atom_setsym(&a, S(out));
        xmltree_document_write_refpage(doc, nullptr, 1, &a);
    }
    object_free(doc);
}

void object_refpage_fromname(t_object *patcher, const char *name, short edits, short output, long merge)
{
    if (!patcher || !name || !name[0]) return;
    // jbox is documented through the newobj class on a bare newobj box, with no object passed.
    if (!strcmp(name, "jbox")) {
        t_noxclass *c = class_findbyname(S("box"), S("newobj"));
        t_object *box = newobject_sprintf(patcher, "@noxclass newobj @text newobj");
        if (c && box) object_refpage_genprep(patcher, c, nullptr, box, S("jbox"), 1, edits, output, merge);
        if (box) object_free(box);
        return;
    }
    if (!strcmp(name, "jpatcher")) {
        t_noxclass *c = class_findbyname(S("nobox"), S("jpatcher"));
        auto *x = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        if (c && x)
            object_refpage_genprep(patcher, c, x, nullptr, S(name), 1, edits, output, merge);
        else
            error("refgen: could not instantiate %s", name);
        if (x) object_free(x);
        return;
    }
    // These are single shared objects reached through their symbols' thing; when the class or
    // object is absent, a cycle~ box (for dsp) or a qvr.3m box (otherwise) is made, then the class
    // and the thing of "dsp" or "quiver" are looked up again. The made object is freed after
    // generation.
    if (!strcmp(name, "nox") || !strcmp(name, "dsp") || !strcmp(name, "qvr_kernel")) {
        t_noxclass *c = class_findbyname(S("nobox"), S(name));
        auto *x = static_cast<t_object *>(S(name)->thing);
        t_object *made = nullptr;
        if (!c || !is_live(x)) {
            const bool dsp = !strcmp(name, "dsp");
            made = static_cast<t_object *>(object_new_typed(S("box"), S(dsp ? "cycle~" : "qvr.3m"), 0, nullptr));
            c = class_findbyname(S("nobox"), S(name));
            x = static_cast<t_object *>(S(dsp ? "dsp" : "quiver")->thing);
        }
        if (c && is_live(x))
            object_refpage_genprep(patcher, c, x, nullptr, S(name), 1, edits, output, merge);
        else
            error("refgen: could not instantiate %s", name);
        if (made) object_free(made);
        return;
    }
    cpost("  refgen: %s\n", name);
    // Candidate texts are the bare name, then the name with "a", then with "1"; text keeps the
    // candidate whose lookup succeeded so the real box is built from the same text.
    const std::string plain = name, witha = quoted_with(name, "a"), with1 = quoted_with(name, "1");
    const char *const newobj = "@noxclass newobj @text %s";
    std::string text = plain;
    t_noxclass *c = class_findbyname(S("box"), S(name));
    if (!c) c = object_refpage_resolve_class(patcher, newobj, (text = plain).c_str());
    if (!c) c = object_refpage_resolve_class(patcher, newobj, (text = witha).c_str());
    if (!c) c = object_refpage_resolve_class(patcher, newobj, (text = with1).c_str());
    if (!c) {
        error("no object %s, returning", name);
        return;
    }
    // UI classes are made from the class name alone; others are made as newobj boxes from the
    // chosen text.
    t_object *box = class_is_ui(c) ? newobject_sprintf(patcher, "@noxclass %s", name)
                                   : newobject_sprintf(patcher, newobj, text.c_str());
    if (box && is_bogus(box)) {
        // A bogus box is replaced with the "a" text, then the "1" text, stopping at the first
        // non-bogus box or failed creation; a box still bogus is reported and still documented.
        for (const std::string &retry : {witha, with1}) {
            object_free(box);
            box = newobject_sprintf(patcher, newobj, retry.c_str());
            if (!box || !is_bogus(box)) break;
        }
        if (box && is_bogus(box)) post("BOGUS: %s", name);
    }
    if (!box) {
        error("refgen: could not instantiate %s", name);
        return;
    }
    t_object *x = box_object(box);
    // A page is written unless the object answers "undocumented" with a method other than
    // method_false; a missing or dead object still gets a page, with null passed for it.
    if (!is_live(x) || !object_getmethod(x, S("undocumented")) ||
        object_getmethod(x, S("undocumented")) == reinterpret_cast<method>(method_false))
        object_refpage_genprep(patcher, c, is_live(x) ? x : nullptr, box, S(name), 1, edits, output, merge);
    object_free(box);
}

void object_refpage_fromlist(t_object *, long argc, t_atom *argv)
{
    if (argc <= 0 || !argv) return;
    // A trailing integer atom switches on merge mode, which asks for the edits folder before the
    // output folder; cancelling either dialog ends the run before a patcher is made.
    long merge = atom_gettype(argv + argc - 1) == atomtype_long ? 1 : 0;
    short edits = 0, output = 0;
    if (merge && (getfolder(&edits) != 0 || !edits)) return;
    if (getfolder(&output) != 0 || !output) return;
    t_object *patcher = scratch_patcher();
    if (!patcher) return;
    // Only symbol atoms are names; the trailing flag and any other atoms are skipped.
    for (long i = 0; i < argc; ++i)
        if (atom_gettype(argv + i) == atomtype_sym)
            object_refpage_fromname(patcher, atom_getsym(argv + i)->name, edits, output, merge);
    release_patcher(patcher);
}

void object_refpage_fromfolder(t_object *, long kind, long merge, t_symbol **editsname, t_symbol **outputname)
{
    // Kind 0 asks for the source folder, kind 1 runs the built-in list with no source, and kinds 2
    // to 5 scan the fixed folder listed under their kind.
    if (kind < 0 || kind > 5) {
        error("refgen: no folder run of kind %ld", kind);
        return;
    }
    static const char *const folders[] = {nullptr, nullptr, "q51:/nox-externals", "q51:/vog-externals",
                                          "q51:/quiver-externals", "q51:/stage-externals"};
    short source = 0;
    if (kind == 0) {
        if (getfolder(&source) != 0 || !source) return;
    } else if (kind >= 2) {
        char conformed[MAX_PATH_CHARS], file[MAX_FILENAME_CHARS] = "";
        // When the fixed path cannot be conformed, does not resolve, or resolves to a file rather
        // than a folder, the dialog chooses the source instead.
        if (path_nameconform(folders[kind], conformed, PATH_STYLE_DEFAULT, PATH_TYPE_ABSOLUTE) != 0 ||
            path_frompathname(conformed, &source, file) != 0 || source >= 0 || file[0]) {
            source = 0;
            if (getfolder(&source) != 0 || !source) return;
        }
    }
    short edits = 0, output = 0;
    // The edits folder is needed only for merging; both folders come from the given names or,
    // failing that, from dialogs.
    if (merge && !folder_from(editsname, &edits)) return;
    if (!folder_from(outputname, &output)) return;
    t_object *patcher = scratch_patcher();
    if (!patcher) return;
    if (kind == 1) {
        for (const char *name : k_builtins)
            object_refpage_fromname(patcher, name, edits, output, merge);
    } else if (t_folderstate *st = path_openfolder(source)) {
        char file[MAX_PATH_CHARS];
        uint32_t type = 0;
        while (path_foldernextfile(st, &type, file, 0)) {
            // Only files of these four type codes are treated as externals whose names are
            // documented.
            if (type == NOX_FOURCC('?', '?', '?', '?') || type == NOX_FOURCC('i', 'L', 'a', 'F') ||
                type == NOX_FOURCC('i', 'N', 'o', 'X') || type == NOX_FOURCC('k', 'z', '6', '4'))
                run_names_of_file(patcher, file, edits, output, merge);
        }
        path_closefolder(st);
        // Group pages are merged only after every external in the quiver folder has been
        // generated, and only in merge mode, with a final argument of 1.
        if (kind == 4 && merge)
            for (const auto &p : k_group_pages)
                object_refpage_manual_merge(edits, output, p[0], p[1], 1);
        // The stage run also documents the stage objects by name, then in merge mode merges the
        // stage pages with a final argument of 0.
        if (kind == 5) {
            for (const char *name : k_stage_objects)
                object_refpage_fromname(patcher, name, edits, output, merge);
            if (merge)
                for (const auto &p : k_stage_pages)
                    object_refpage_manual_merge(edits, output, p[0], p[1], 0);
        }
    }
    release_patcher(patcher);
}
