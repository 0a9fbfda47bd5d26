// Iteration over boxes, traversal over subpatchers, and the operations built on them: the search
// of the find window, the file list, reloading abstractions, "dumpboxes", the touched flags of
// classes, and the walkers the loadbang queue and the MIDI system use.
#include "jpatcherlib/model/jpatcher_iterate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/attr_owner.h"
#include "internals/loadbang.h"
#include "jpatcherlib/model/jbox_internal.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "midisystem/sysmidi_hooks.h"

using namespace nox_model;

// ---- boxes freed under a walk ---------------------------------------------------------------------

namespace {
// The visits in progress on this thread, innermost first.
thread_local BoxVisit *t_visits = nullptr;
} // namespace

// Pushes this visit onto the thread's stack and the destructor pops it by restoring `outer`, so
// visits must end in the reverse order they began, which holding them as locals in the walk
// functions guarantees.
BoxVisit::BoxVisit(t_jbox *b) : box(b), outer(t_visits) { t_visits = this; }
BoxVisit::~BoxVisit() { t_visits = outer; }

// Returns the item only when it has a class, that class is a user-interface class, and the class's
// instance size is at least sizeof(t_jbox); a null item or any other object gives null, and the
// walk functions treat null as a box to pass by.
t_jbox *nox_model::walk_box(void *item)
{
    t_noxclass *c = item ? object_class(item) : nullptr;
    if (!c || !class_is_ui(c) || c->size < static_cast<t_atom_long>(sizeof(t_jbox)))
        return nullptr;
    return static_cast<t_jbox *>(item);
}

// Marks every visit of this box on the current thread, not just the innermost, because nested
// walks can be visiting the same box at several levels at once; visits on other threads are left
// untouched.
void nox_model::walk_box_freed(t_jbox *b)
{
    for (BoxVisit *v = t_visits; v; v = v->outer)
        if (v->box == b)
            v->gone = true;
}

namespace {

// Nesting of walks below one another (patchers held, directly or not, by their own boxes would
// otherwise recurse for ever).
constexpr int kMaxDepth = 1024;
// Subpatchers asked of one object at most.
constexpr long kMaxSubpatchers = 1L << 16;
// Counts the nested jpatcher_iterate and jpatcher_subtraverse calls running on this thread.
thread_local int t_depth = 0;

// The count is raised even when the limit refuses the walk, so the destructor's decrement always
// balances it; with t_depth starting at 0 the 1024th nested guard sees 1023 and is ok, and the
// 1025th sees 1024 and makes its walk do nothing.
struct DepthGuard {
    bool ok;
    DepthGuard() : ok(t_depth < kMaxDepth) { t_depth++; }
    ~DepthGuard() { t_depth--; }
};

// The kernel's walks call fn(item, arg) and read a non-null answer as "stop".
inline void *as_answer(long r) { return reinterpret_cast<void *>(static_cast<intptr_t>(r != 0)); }

// The next subpatcher of an object that is a patcher other than `self`; null when there are no more.
t_jpatcher *next_subpatcher(t_object *o, long *index, void *arg, t_jpatcher *self)
{
    // Keeps asking the object for its next subpatcher, passing by anything that is not a patcher
    // of this model and the patcher holding the box itself; a null answer ends the sequence.
    while (*index < kMaxSubpatchers) {
        t_object *sub = object_subpatcher(o, index, arg);
        if (!sub)
            return nullptr;
        // Excluding `self` keeps an object that reports its own patcher from sending the walk back
        // into the patcher it is already walking.
        if (sub != &self->p_ob && jpatcher_is_patcher(sub))
            return reinterpret_cast<t_jpatcher *>(sub);
    }
    return nullptr;
}

// The box still holds the object the walk started with.
inline bool still_holds(const BoxVisit &v, t_object *o) { return !v.gone && v.box->b_firstin == o; }

} // namespace

// ---- iteration ------------------------------------------------------------------------------------

long jpatcher_iterate_iterfun(t_jbox *box, t_jpatcher_iterrec *rec)
{
    // Answers 1 to stop the whole box walk and 0 to go on. The item handed to fn is the box itself
    // under JPATCHER_ITERATE_BOXES, otherwise the box's object, or the box when it holds none.
    if (!box || !rec || !rec->fn)
        return 0;
    t_object *o = box->b_firstin;
    t_object *item;
    if (!o && (rec->flags & JPATCHER_ITERATE_SKIPEMPTY))
        return 0;
    if (rec->flags & JPATCHER_ITERATE_BOXES)
        item = &box->b_ob;
    else
        item = o ? o : &box->b_ob;

    // Registered before fn runs, so a box freed by fn is marked gone and its object is neither
    // read again nor descended into.
    BoxVisit visit(box);
    if (rec->fn(rec->data, item)) {
        // A hit reports the box of this level, not the item fn accepted, so callers learn which
        // top-level box leads to the match.
        rec->result = &box->b_ob;
        return 1;
    }
    // Descending needs JPATCHER_ITERATE_DESCEND, a box that still holds the same object after fn,
    // and an object to ask for subpatchers.
    if (!(rec->flags & JPATCHER_ITERATE_DESCEND) || !still_holds(visit, o) || !o)
        return 0;
    t_jpatcher *self = box_patcher(box);
    long index = 0;
    // Under JPATCHER_ITERATE_BOXONLY only subpatchers whose p_classnamespace is ps_box are walked;
    // the others are passed by, along with everything below them.
    while (t_jpatcher *sub = next_subpatcher(o, &index, rec->data, self)) {
        if ((rec->flags & JPATCHER_ITERATE_BOXONLY) && sub->p_classnamespace != ps_box)
            continue;
        t_object *inner = nullptr;
        // A non-null `inner` means fn stopped the nested walk; the stop is passed upward as a hit
        // on this box.
        jpatcher_iterate(sub, rec->fn, rec->data, rec->flags, &inner);
        if (inner) {
            rec->result = &box->b_ob;
            return 1;
        }
        // The nested walk may have freed this box or replaced its object; in that case no further
        // subpatchers are asked of the old object.
        if (!still_holds(visit, o))
            break;
    }
    return 0;
}

// Always answers 0; the outcome comes back through `result`, which is null unless fn answered
// nonzero for some item. The depth guard makes a null patcher, a null fn and a walk nested too
// deep all behave as an empty walk.
t_atom_long jpatcher_iterate(t_jpatcher *x, t_jpatcher_iterfn fn, void *data, long flags, t_object **result)
{
    t_jpatcher_iterrec rec = {fn, data, flags, nullptr};
    DepthGuard depth;
    if (x && x->p_boxes && fn && depth.ok) {
        // The unary plus turns the capture-less lambda into a plain function pointer, so it can be
        // passed as a method; items that are not boxes reach jpatcher_iterate_iterfun as null and
        // are passed by.
        linklist_funall_break(x->p_boxes, reinterpret_cast<method>(+[](void *box, void *r) {
                                  return as_answer(jpatcher_iterate_iterfun(walk_box(box),
                                                                            static_cast<t_jpatcher_iterrec *>(r)));
                              }),
                              &rec);
    }
    if (result)
        *result = rec.result;
    return 0;
}

// ---- traversal ------------------------------------------------------------------------------------

namespace {

// Carries the traversal's callback, its data, the JPATCHER_TRAVERSE flags and an optional table of
// patchers already visited through each nested box walk.
struct TraverseWalk {
    t_jpatcher_traversefn fn;
    void *data;
    long flags;
    t_hashtab *visited;
};

// The patcher's address serves as the hashtab key, so a successful lookup means the patcher was
// already stored by mark_seen.
bool seen(t_hashtab *visited, t_jpatcher *p)
{
    t_object *o = nullptr;
    return hashtab_lookup(visited, reinterpret_cast<t_symbol *>(p), &o) == NOX_ERR_NONE;
}

// Stores the patcher under its own address, with HASHTAB_FLAG_KEEP on the entry.
void mark_seen(t_hashtab *visited, t_jpatcher *p)
{
    hashtab_storeflags(visited, reinterpret_cast<t_symbol *>(p), &p->p_ob, HASHTAB_FLAG_KEEP);
}

} // namespace

// For each subpatcher of the box's object: in pre-order fn runs before the descent, and a nonzero
// answer stops everything, or with JPATCHER_TRAVERSE_SKIPONLY only skips that subpatcher's
// descendants; in post-order fn runs after the descent and any nonzero answer stops. Example:
// pre-order with SKIPONLY, fn answers 1 for subpatcher A, so nothing below A is visited and the
// walk moves on to the next subpatcher.
long jpatcher_traverse_iterfun(t_jbox *box, void *arg)
{
    auto *w = static_cast<TraverseWalk *>(arg);
    t_object *o = box ? box->b_firstin : nullptr;
    if (!o || !w)
        return 0;
    BoxVisit visit(box);
    t_jpatcher *self = box_patcher(box);
    long index = 0;
    while (t_jpatcher *sub = next_subpatcher(o, &index, w->data, self)) {
        // JPATCHER_TRAVERSE_NOFILES passes by each subpatcher whose p_vol is set, together with
        // all of its descendants.
        if ((w->flags & JPATCHER_TRAVERSE_NOFILES) && sub->p_vol)
            continue;
        // With a visited table, a patcher reachable through several boxes is visited once, and
        // marked before any callback runs.
        if (w->visited) {
            if (seen(w->visited, sub))
                continue;
            mark_seen(w->visited, sub);
        }
        if (!(w->flags & JPATCHER_TRAVERSE_POSTORDER)) {
            if (w->fn(sub, w->data)) {
                if (!(w->flags & JPATCHER_TRAVERSE_SKIPONLY))
                    return 1;
                if (!still_holds(visit, o))
                    return 0;
                continue;
            }
            if (!still_holds(visit, o))
                return 0;
        }
        if (jpatcher_subtraverse(sub, w->fn, w->data, w->flags, w->visited))
            return 1;
        if (!still_holds(visit, o))
            return 0;
        if (w->flags & JPATCHER_TRAVERSE_POSTORDER) {
            if (w->fn(sub, w->data))
                return 1;
            if (!still_holds(visit, o))
                return 0;
        }
    }
    return 0;
}

// Walks only the patchers below x, never x itself, and answers 1 when a callback stopped the walk,
// else 0.
t_atom_long jpatcher_subtraverse(t_jpatcher *x, t_jpatcher_traversefn fn, void *data, long flags, t_hashtab *visited)
{
    DepthGuard depth;
    if (!x || !x->p_boxes || !fn || !depth.ok)
        return 0;
    TraverseWalk w = {fn, data, flags, visited};
    t_atom_long stopped = linklist_funall_break(x->p_boxes, reinterpret_cast<method>(+[](void *box, void *a) {
                                                    return as_answer(jpatcher_traverse_iterfun(walk_box(box), a));
                                                }),
                                                &w);
    return stopped ? 1 : 0;
}

// Pre-order: a nonzero answer from fn on x is stored in *result as given and nothing below x is
// visited. Otherwise *result gets 0 or 1 from the descent. In post-order, fn's answer on x runs
// last and is ignored. The function itself always answers 0.
t_atom_long jpatcher_traverse_flags(t_jpatcher *x, t_jpatcher_traversefn fn, void *data, t_atom_long *result, long flags)
{
    t_atom_long stopped = 0;
    if (x && fn) {
        if (!(flags & JPATCHER_TRAVERSE_POSTORDER)) {
            long r = fn(x, data);
            if (r) {
                if (result)
                    *result = r;
                return 0;
            }
        }
        stopped = jpatcher_subtraverse(x, fn, data, flags, nullptr);
        if ((flags & JPATCHER_TRAVERSE_POSTORDER) && !stopped)
            fn(x, data);
    }
    if (result)
        *result = stopped;
    return 0;
}

// Pre-order with no flags: every reachable patcher, and fn's first nonzero answer stops the walk.
t_atom_long jpatcher_traverse(t_jpatcher *x, t_jpatcher_traversefn fn, void *data, t_atom_long *result)
{
    return jpatcher_traverse_flags(x, fn, data, result, 0);
}

// Does nothing when x is already in `visited`, so walks from several roots sharing one table visit
// each patcher once. fn runs on x before x is marked; below x the shared table is used with flags
// 0.
t_atom_long jpatcher_traverseunique(t_jpatcher *x, t_jpatcher_traversefn fn, void *data, t_hashtab *visited,
                                    t_atom_long *result)
{
    if (!x || !fn || !visited || seen(visited, x))
        return 0;
    long r = fn(x, data);
    mark_seen(visited, x);
    t_atom_long stopped = r;
    if (!r)
        stopped = jpatcher_subtraverse(x, fn, data, 0, visited);
    if (result)
        *result = stopped;
    return 0;
}

// No visited table is used, so a patcher held by two boxes is simply cleared twice.
t_atom_long jpatcher_traverseclear(t_jpatcher *x)
{
    if (!x)
        return 0;
    x->p_visited = 0;
    jpatcher_subtraverse(x, [](t_jpatcher *p, void *) -> long {
        p->p_visited = 0;
        return 0;
    }, nullptr, 0, nullptr);
    return 0;
}

// ---- search -----------------------------------------------------------------------------------------

namespace {

// A text as compared: at most JPATCHER_FIND_MAXTEXT characters, lower-cased unless case matters.
std::string search_text(const char *s, bool casesensitive)
{
    // Truncation comes before lowercasing; lowercasing goes byte by byte through std::tolower, so
    // only single-byte letters change case.
    std::string t(s ? s : "");
    if (t.size() > JPATCHER_FIND_MAXTEXT)
        t.resize(JPATCHER_FIND_MAXTEXT);
    if (!casesensitive)
        for (char &c : t)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// `top` is the patcher searched. `ids` collects the ids of matching boxes that sit directly in it;
// `patchers` counts the matches inside each deeper patcher.
struct FindState {
    t_jpatcher *top;
    std::string text;
    long flags;
    std::vector<t_symbol *> ids;
    std::vector<std::pair<t_jpatcher *, long>> patchers; // first-met order
};

// Both sides are cut to JPATCHER_FIND_MAXTEXT and case-folded alike. Example: the text "osc" is
// found in "cycle~ osc" as a substring, but under JPATCHER_FIND_WHOLE only a candidate equal to
// "osc" matches.
bool candidate_matches(const FindState &f, const char *candidate)
{
    std::string c = search_text(candidate, f.flags & JPATCHER_FIND_CASE);
    if (f.flags & JPATCHER_FIND_WHOLE)
        return c == f.text;
    return c.find(f.text) != std::string::npos;
}

// Tries the class name, the box text and the varname in that order, each only when its flag is
// set, and stops at the first hit, so a box counts once however many of its fields match.
bool box_matches(const FindState &f, t_jbox *b)
{
    if ((f.flags & JPATCHER_FIND_CLASS) && b->b_firstin) {
        t_symbol *cls = object_classname(b->b_firstin);
        if (cls && candidate_matches(f, cls->name))
            return true;
    }
    if ((f.flags & JPATCHER_FIND_TEXT) && b->b_textfield) {
        if (candidate_matches(f, textfield_text(b).c_str()))
            return true;
    }
    if ((f.flags & JPATCHER_FIND_VARNAME) && b->b_name && b->b_name->name[0]) {
        if (candidate_matches(f, b->b_name->name))
            return true;
    }
    return false;
}

// Always answers 0, so the walk covers every box; items are boxes because jpatcher_find walks with
// JPATCHER_ITERATE_BOXES.
long find_visit(void *data, t_object *item)
{
    auto *f = static_cast<FindState *>(data);
    auto *b = reinterpret_cast<t_jbox *>(item);
    if (!box_matches(*f, b))
        return 0;
    t_jpatcher *p = box_patcher(b);
    if (p == f->top) {
        // A box with no id still takes a slot, filled with _sym_nothing, so `count` equals the
        // number of matching boxes.
        f->ids.push_back(b->b_id ? b->b_id : _sym_nothing);
        return 0;
    }
    // A match is counted against the patcher holding the box itself, not the top-level box leading
    // to it.
    for (auto &e : f->patchers) {
        if (e.first == p) {
            e.second++;
            return 0;
        }
    }
    f->patchers.emplace_back(p, 1);
    return 0;
}

} // namespace

// Answers -1 when any argument is null, otherwise 0. The outputs are zeroed first, so an empty
// search text or a failed allocation leaves that output null with a count of 0. Example: 3 matches
// in subpatcher A and 1 in B give *patchercount 4 and entries [idA, 3, idB, 1]. Both arrays come
// from sysmem_newptr and are handed to the caller.
t_atom_long jpatcher_find(t_jpatcher *x, const char *text, long flags, long *count, t_atom **ids, long *patchercount,
                          t_atom **patcherentries)
{
    if (!x || !text || !count || !ids || !patchercount || !patcherentries)
        return -1;
    *count = 0;
    *ids = nullptr;
    *patchercount = 0;
    *patcherentries = nullptr;
    FindState f{x, search_text(text, flags & JPATCHER_FIND_CASE), flags, {}, {}};
    if (f.text.empty())
        return 0;
    jpatcher_iterate(x, find_visit, &f,
                     JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_SKIPEMPTY | JPATCHER_ITERATE_BOXES, nullptr);
    if (!f.ids.empty()) {
        auto *a = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(f.ids.size() * sizeof(t_atom))));
        if (a) {
            for (size_t i = 0; i < f.ids.size(); i++)
                atom_setsym(a + i, f.ids[i]);
            *ids = a;
            *count = static_cast<long>(f.ids.size());
        }
    }
    if (!f.patchers.empty()) {
        auto *a = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(2 * f.patchers.size() * sizeof(t_atom))));
        if (a) {
            for (size_t i = 0; i < f.patchers.size(); i++) {
                t_symbol *id = jpatcher_getpatcherid(f.patchers[i].first);
                atom_setsym(a + 2 * i, id ? id : _sym_nothing);
                atom_setlong(a + 2 * i + 1, f.patchers[i].second);
            }
            *patcherentries = a;
            *patchercount = static_cast<long>(2 * f.patchers.size());
        }
    }
    return 0;
}

// ---- file list ----------------------------------------------------------------------------------------

namespace {

struct FileEntry {
    bool patcher;
    t_symbol *name; // a patcher's `name`, an external's class name
    t_object *object;
};

bool has_text(t_symbol *s) { return s && s->name[0]; }

t_symbol *patcher_filepath(t_jpatcher *p) { return object_attr_getsym(p, gensym("filepath")); }

// Only patchers with a non-empty filepath attribute are listed, one entry per p_name; patchers
// with no name all share _sym_nothing, so only the first one met is listed.
void add_patcher(std::vector<FileEntry> &list, t_jpatcher *p)
{
    if (!has_text(patcher_filepath(p)))
        return;
    t_symbol *name = p->p_name ? p->p_name : _sym_nothing;
    for (const FileEntry &e : list)
        if (e.patcher && e.name == name)
            return;
    list.push_back({true, name, &p->p_ob});
}

// Patchers reached as items go straight to add_patcher. Any other object is listed, once per class
// name, only when class_getpath of its class is nonzero, and only such objects then have their own
// subpatchers added.
long listfiles_visit(void *data, t_object *o)
{
    auto &list = *static_cast<std::vector<FileEntry> *>(data);
    if (jpatcher_is_patcher(o)) {
        add_patcher(list, reinterpret_cast<t_jpatcher *>(o));
        return 0;
    }
    t_noxclass *c = object_class(o);
    if (!c || class_getpath(c) == 0)
        return 0;
    bool listed = false;
    for (const FileEntry &e : list)
        if (!e.patcher && e.name == c->name)
            listed = true;
    if (!listed)
        list.push_back({false, c->name, o});
    long index = 0;
    for (long n = 0; n < kMaxSubpatchers; n++) {
        t_object *sub = object_subpatcher(o, &index, nullptr);
        if (!sub)
            break;
        if (jpatcher_is_patcher(sub) && sub != o)
            add_patcher(list, reinterpret_cast<t_jpatcher *>(sub));
    }
    return 0;
}

// A patcher is labelled by p_filename, else p_title, else p_sourcefilename. An object's kind
// depends on which method it answers, with "dsp64" tested before "dsp", and the translated kind is
// capped at 511 characters before the class file name and extension are added.
std::string entry_label(const FileEntry &e)
{
    if (e.patcher) {
        auto *p = reinterpret_cast<t_jpatcher *>(e.object);
        t_symbol *file = has_text(p->p_filename) ? p->p_filename
                         : has_text(p->p_title)  ? p->p_title
                                                 : p->p_sourcefilename;
        return std::string("Abstraction    ") + (file ? file->name : "");
    }
    const char *kind = zgetfn(e.object, gensym("dsp64")) ? "Vog64 Object   "
                       : zgetfn(e.object, gensym("dsp")) ? "Vog32 Object   "
                                                         : "Nox Object     ";
    std::string label = str_tr(kind);
    if (label.size() > 511)
        label.resize(511);
    t_noxclass *c = object_class(e.object);
    char file[1024];
    snprintf(file, sizeof(file), "%s.%s", c && c->filename ? c->filename->name : "", "kzo");
    return label + file;
}

// Answers an empty string when a patcher has no filepath or when the class path cannot be turned
// into a path name.
std::string entry_path(const FileEntry &e)
{
    if (e.patcher) {
        t_symbol *s = patcher_filepath(reinterpret_cast<t_jpatcher *>(e.object));
        return s ? s->name : "";
    }
    t_noxclass *c = object_class(e.object);
    char buf[MAX_PATH_CHARS];
    if (c && path_topathname(class_getpath(c), "", buf) == 0)
        return buf;
    return "";
}

void insert_text(t_object *ed, const std::string &text)
{
    object_method(ed, gensym("inserttext"), const_cast<char *>(text.c_str()), gensym("utf-8"));
}

// A translated format with one text argument, bounded.
std::string format_tr(const char *fmt, const char *arg)
{
    // The result is limited to what fits the 2048-byte buffer given to sprintf_tr.
    char buf[2048];
    sprintf_tr(buf, sizeof(buf), fmt, arg);
    return buf;
}

} // namespace

// Opens a new "jed" editor, titled after p_name or, failing that, the window title, and fills it
// with one line for each file-backed patcher and each external met while walking the patcher and
// everything below it.
void jpatcher_listfiles(t_jpatcher *x)
{
    if (!x)
        return;
    auto *ed = static_cast<t_object *>(object_new(_sym_nobox, gensym("jed"), nullptr, nullptr));
    if (!ed)
        return;
    long fromtitle = 0;
    t_symbol *name = has_text(x->p_name) ? x->p_name : jpatcher_get_windowtitle(x, &fromtitle);
    const char *pname = name ? name->name : "";
    object_attr_setsym(ed, gensym("title"), gensym(format_tr("File List (%s)", pname).c_str()));
    insert_text(ed, format_tr("Externals and subpatcher files for %s:\n", pname));

    std::vector<FileEntry> list;
    jpatcher_iterate(x, listfiles_visit, &list, JPATCHER_ITERATE_DESCEND, nullptr);
    // Patchers sort before externals, then by name; the sort is stable, so equal names keep the
    // order the walk found them in.
    std::stable_sort(list.begin(), list.end(), [](const FileEntry &a, const FileEntry &b) {
        if (a.patcher != b.patcher)
            return a.patcher;
        return std::strcmp(a.name->name, b.name->name) < 0;
    });
    std::vector<std::string> labels;
    size_t longest = 0;
    for (const FileEntry &e : list) {
        labels.push_back(entry_label(e));
        longest = std::max(longest, labels.back().size());
    }
    for (size_t i = 0; i < list.size(); i++) {
        std::string line = labels[i];
        // Pads every label to the longest label plus 19, so all paths start in the same column.
        // Example: labels of 20 and 30 characters get 29 and 19 spaces, and both paths start at
        // column 49.
        line.append(longest + 19 - labels[i].size(), ' ');
        line += entry_path(list[i]);
        line += '\n';
        insert_text(ed, line);
    }
    // Clears the editor's dirty attribute once all the text has been inserted.
    object_attr_setlong_internal(ed, gensym("dirty"), 0);
}

// ---- reloading abstractions, dump ----------------------------------------------------------------------

t_atom_long jpatcher_classupdate(t_jpatcher *x, t_symbol *filename)
{
    // Does nothing for a collective patcher or one with no boxes. Only the boxes directly in x are
    // examined, with no descent. A subpatcher matches when its file name or source file name is
    // the same interned symbol as `filename` and its p_allowmod is zero; the box's object then
    // receives its "pupdate" method, if it has one, with the box and the subpatcher.
    if (!x || !filename || x->p_collective || !x->p_boxes)
        return 0;
    linklist_funall(x->p_boxes, reinterpret_cast<method>(+[](void *item, void *arg) -> void * {
                        t_jbox *box = walk_box(item);
                        auto *file = static_cast<t_symbol *>(arg);
                        t_object *o = box ? box->b_firstin : nullptr;
                        if (!o)
                            return nullptr;
                        BoxVisit visit(box);
                        long index = 0;
                        while (t_jpatcher *sub = next_subpatcher(o, &index, nullptr, box_patcher(box))) {
                            if ((sub->p_filename == file || sub->p_sourcefilename == file) && !sub->p_allowmod) {
                                if (method m = zgetfn(o, gensym("pupdate")))
                                    m(o, box, sub);
                            }
                            // pupdate may free the box or give it a new object, so asking the old
                            // object for more subpatchers stops there.
                            if (!still_holds(visit, o))
                                break;
                        }
                        return nullptr;
                    }),
                    filename);
    return 0;
}

void jpatcher_dumpboxes(t_jpatcher *x)
{
    if (!x || !x->p_boxes)
        return;
    // Items get "dump" as they stand in the box list, without the walk_box check.
    linklist_funall(x->p_boxes, reinterpret_cast<method>(+[](void *box, void *) -> void * {
                        object_method(box, gensym("dump"));
                        return nullptr;
                    }),
                    nullptr);
}

// Passes object_method_typed's error code back inside a pointer; a null object, message or
// selector gives NOX_ERR_GENERIC.
void *jpatcher_call_object_method_typed(t_object *o, t_jpatcher_typedmess *m)
{
    if (!o || !m || !m->s)
        return reinterpret_cast<void *>(static_cast<intptr_t>(NOX_ERR_GENERIC));
    return reinterpret_cast<void *>(static_cast<intptr_t>(object_method_typed(o, m->s, m->argc, m->argv, nullptr)));
}

// ---- touched flags ------------------------------------------------------------------------------------

namespace {

// The class record's flags word already gives bit 0x10 to user-interface classes, so the touched
// flag is kept beside the record.
std::mutex g_touched_lock;
// Created on first use and never destroyed, so it stays usable by calls made during program exit.
std::unordered_set<t_noxclass *> &touched()
{
    static auto *s = new std::unordered_set<t_noxclass *>;
    return *s;
}

t_noxclass *box_object_class(t_jbox *b) { return b ? object_class(jbox_getobject(b)) : nullptr; }

} // namespace

long class_touchedflag_get(t_noxclass *c)
{
    if (!c)
        return 0;
    std::lock_guard<std::mutex> g(g_touched_lock);
    return touched().count(c) ? 1 : 0;
}

void class_touchedflag_set(t_noxclass *c)
{
    if (!c)
        return;
    std::lock_guard<std::mutex> g(g_touched_lock);
    touched().insert(c);
}

void class_touchedflag_clear(t_noxclass *c)
{
    if (!c)
        return;
    std::lock_guard<std::mutex> g(g_touched_lock);
    touched().erase(c);
}

// The flag belongs to the class, so every box whose object has the same class shares it.
long jbox_get_touchedflag(t_jbox *b) { return class_touchedflag_get(box_object_class(b)); }

void jbox_set_touchedflag(t_jbox *b, long flag)
{
    if (flag)
        class_touchedflag_set(box_object_class(b));
    else
        class_touchedflag_clear(box_object_class(b));
}

// Clears the flag of the class of every object in x and below it; boxes without an object are
// passed by.
void jpatcher_touchedflag_clear(t_jpatcher *x)
{
    jpatcher_iterate(x, [](void *, t_object *o) -> long {
        class_touchedflag_clear(object_class(o));
        return 0;
    }, nullptr, JPATCHER_ITERATE_DESCEND | JPATCHER_ITERATE_SKIPEMPTY, nullptr);
}

// ---- walkers for the loadbang queue and the MIDI system ----------------------------------------------

namespace {

// For a patcher, post-order makes fn reach the deepest subpatchers first and the patcher itself
// last.
void loadbang_walk(t_object *patcher, void (*fn)(t_object *))
{
    if (!patcher || !fn)
        return;
    if (!jpatcher_is_patcher(patcher)) {
        fn(patcher); // not a patcher of this model: it alone
        return;
    }
    jpatcher_traverse_flags(reinterpret_cast<t_jpatcher *>(patcher), [](t_jpatcher *p, void *f) -> long {
        // The callback travels through the traversal's data pointer and is turned back into a
        // function here.
        reinterpret_cast<void (*)(t_object *)>(f)(&p->p_ob);
        return 0;
    }, reinterpret_cast<void *>(fn), nullptr, JPATCHER_TRAVERSE_POSTORDER);
}

struct MidiWalk {
    t_sysmidi_objectvisitor visit;
    void *arg;
};

// Every object of every patcher once: each top-level patcher's tree through one visited table,
// so that a patcher is walked once even when it is also listed on its own.
void midi_walk(t_sysmidi_objectvisitor visit, void *arg)
{
    // The keys are copied into a vector and their array freed before any visitor runs, so visitors
    // can add or remove patchers without disturbing the list being walked.
    t_hashtab *ids = patcherid_table();
    if (!visit || !ids)
        return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (hashtab_getkeys(ids, &n, &keys) != NOX_ERR_NONE || !keys)
        return;
    std::vector<t_symbol *> idlist(keys, keys + n);
    sysmem_freeptr(keys);
    t_hashtab *visited = hashtab_new(0);
    if (!visited)
        return;
    // The visited table is created with HASHTAB_FLAG_KEEP and HASHTAB_FLAG_SILENT, so object_free
    // at the end leaves the patchers it names alone.
    hashtab_flags(visited, HASHTAB_FLAG_KEEP | HASHTAB_FLAG_SILENT);
    MidiWalk w = {visit, arg};
    for (t_symbol *id : idlist) {
        // Looked up again: a visit may have freed patchers listed before.
        t_jpatcher *p = jpatcher_frompatcherid(id);
        // Only live top-level patchers start a walk; subpatchers are reached from their roots,
        // where the shared table keeps them to a single visit.
        if (!p || p->p_freed || jpatcher_getparentpatcher(p))
            continue;
        jpatcher_traverseunique(p, [](t_jpatcher *q, void *a) -> long {
            // No descent here, because the traversal already reaches each subpatcher; each
            // patcher's own objects are visited, and boxes without an object are passed by.
            jpatcher_iterate(q, [](void *d, t_object *o) -> long {
                auto *mw = static_cast<MidiWalk *>(d);
                mw->visit(o, mw->arg);
                return 0;
            }, a, JPATCHER_ITERATE_SKIPEMPTY, nullptr);
            return 0;
        }, &w, visited, nullptr);
    }
    object_free(visited);
}

} // namespace

// Gives the loadbang queue and the MIDI system their walkers over this model's patchers.
void jpatcher_installwalkers(void)
{
    loadbang_setwalker(loadbang_walk);
    sysmidi_setobjectwalker(midi_walk);
}

// ---- messages -----------------------------------------------------------------------------------------

#define M(f) nox_kernel_internal::as_method(f)

