// Connections and removal in the patcher: making cords by box or legacy box number (one cord per
// source, outlet, destination and inlet), colour and hidden cords, "fasten" with bend points,
// "lcolor", cords from cord dictionaries, finding and disconnecting cords, removing boxes and the
// cords on an inlet or outlet, and placing a patcher into a box.
//
// The cord record and its connection are the cord's own (jpatchline.cpp): this file only makes
// cords by name, frees them, and reads their ends.
#include "jpatcherlib/model/jpatcher_connect.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/kernel/kernel_internal.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/model/jbox_delete.h"
#include "jpatcherlib/model/ptrmap.h"

using namespace nox_model;

namespace {

#define M(f) nox_kernel_internal::as_method(f)

t_symbol *sym(const char *s) { return gensym(s); }

// The cords of the patcher, a snapshot (freeing a cord changes the list), copied in one pass:
// reading the list by index walked it from the start for each cord, so every connection (which
// looks for the same cord first) took time growing with the square of the number of cords.
std::vector<t_jpatchline *> lines_of(t_jpatcher *x) { return list_snapshot<t_jpatchline>(x ? x->p_lines : nullptr); }

// The box palette numbered 1 to 16; any other number gives white (palette colour 0).
void boxcolor_index(long n, t_jrgba *c) { jbox_palettecolor(n >= 1 && n <= 16 ? n - 1 : 0, c); }

// A box named by a "connect" atom: a box object, or a number counting the box list from its start.
bool box_from_atom(t_jpatcher *x, t_atom *a, t_jbox **out)
{
    if (atom_gettype(a) == atomtype_obj) {
        *out = static_cast<t_jbox *>(atom_getobj(a));
        return true;
    }
    if (atom_gettype(a) == atomtype_long) {
        *out = jpatcher_getnthobject(x, static_cast<long>(atom_getlong(a)));
        return true;
    }
    return false;
}

} // namespace

// The message handlers of the patcher class's table (jpatcher_messages.cpp).
namespace nox_model::msg {

void *m_connect(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_connect(x, s, argc, argv)));
}
void *m_fasten(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_fasten(x, s, argc, argv)));
}
void *m_disconnect(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_disconnect(x, s, argc, argv)));
}
void *m_remove(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_remove(x, s, argc, argv)));
}
void *m_newpatchline(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_newpatchline(x, s, argc, argv, rv)));
}
void *m_restorelines(t_jpatcher *x, long count, t_atom *atoms)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_restorelines(x, count, atoms)));
}
void *m_linefromobjects(t_jpatcher *x, t_object *src, t_object *dst, t_ptr_int outletnum, void *ignored)
{
    return jpatcher_linefromobjects(x, src, dst, static_cast<long>(outletnum), ignored);
}
void *m_deleteobj(t_jpatcher *x, t_jbox *box)
{
    jpatcher_deleteobj(x, box);
    return nullptr;
}
void *m_freelinesconnectedto(t_jpatcher *x, t_jbox *box, t_ptr_int freeit, void *io)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_freelinesconnectedto(x, box, static_cast<long>(freeit), io)));
}
void *m_lcolor(t_jpatcher *x, long n)
{
    jpatcher_lcolor(x, n);
    return nullptr;
}
void *m_imbed(t_jpatcher *x, t_jbox *box)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jpatcher_imbed(x, box)));
}

} // namespace nox_model::msg

// ---- making cords ----------------------------------------------------------------------------------

long jpatcher_connectobj(t_jpatcher *x, t_jbox *src, long outletnum, t_jbox *dst, long inletnum, void *,
                        long colorindex, long hidden)
{
    if (!x)
        return -1;
    x->p_newestline = nullptr;
    if (!src || !dst)
        return -1;
    if (jpatcher_getpatchline(x, src, outletnum, dst, inletnum))
        return -1;
    t_atom a[5];
    atom_setobj(a, &x->p_ob);
    atom_setobj(a + 1, src);
    atom_setlong(a + 2, outletnum);
    atom_setobj(a + 3, dst);
    atom_setlong(a + 4, inletnum);
    auto *line = static_cast<t_jpatchline *>(object_new_typed(_sym_nobox, sym("jpatchline"), 5, a));
    x->p_newestline = line ? &line->ob : nullptr;
    if (!line)
        return -1;
    if (colorindex != 0) {
        t_jrgba c;
        boxcolor_index(colorindex - 1, &c);
        jpatchline_setcolor(line, &c);
    }
    if (hidden)
        jpatchline_sethidden(line, 1);
    return 0;
}

long jpatcher_connect(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x)
        return -1;
    t_jbox *src = nullptr, *dst = nullptr;
    bool ok = argc >= 4 && argv && box_from_atom(x, argv, &src) && atom_gettype(argv + 1) == atomtype_long &&
              box_from_atom(x, argv + 2, &dst) && atom_gettype(argv + 3) == atomtype_long &&
              (argc < 5 || atom_gettype(argv + 4) == atomtype_long);
    if (!ok) {
        post("patcher: connect: invalid arguments");
        x->p_newestline = nullptr;
        return -1;
    }
    long color = 0, hidden = x->p_hiddenmode != 0;
    if (argc >= 5) {
        long n = static_cast<long>(atom_getlong(argv + 4));
        hidden = n < 0;
        color = n < 0 ? 0 : n;
    }
    return jpatcher_connectobj(x, src, static_cast<long>(atom_getlong(argv + 1)), dst,
                               static_cast<long>(atom_getlong(argv + 3)), nullptr, color, hidden);
}

long jpatcher_fasten(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    if (!x)
        return -1;
    x->p_newestline = nullptr;
    long first = argc < 4 ? argc : 4;
    long err = jpatcher_connect(x, s, first, argv);
    auto *line = reinterpret_cast<t_jpatchline *>(x->p_newestline);
    if (err || !line)
        return err ? err : -1;
    long n = argc - 4;
    n -= n % 2;
    if (n <= 0)
        return 0;
    std::vector<t_atom> pts(static_cast<size_t>(n));
    for (long i = 0; i < n; i++)
        atom_setfloat(&pts[static_cast<size_t>(i)], static_cast<double>(atom_getlong(argv + 4 + i)));
    object_attr_setvalueof(line, sym("midpoints"), n, pts.data());
    return 0;
}

void *jpatcher_hidden(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 1 || !argv || atom_gettype(argv) != atomtype_sym)
        return nullptr;
    t_atom_long saved = x->p_hiddenmode;
    x->p_hiddenmode = 1;
    void *answer = typedmess(&x->p_ob, atom_getsym(argv), argc - 1, argv + 1);
    x->p_hiddenmode = saved;
    return answer;
}

void jpatcher_lcolor(t_jpatcher *x, long n)
{
    auto *line = x ? reinterpret_cast<t_jpatchline *>(x->p_newestline) : nullptr;
    if (!line)
        return;
    t_jrgba c;
    if (n == 1) {
        c = {0.6667, 0.6667, 0.6667, 1.};
    } else if (n >= 2) {
        boxcolor_index(n, &c);
    } else {
        c = {0., 0., 0., 0.};
        jpatcher_getdefaultcolor(x, sym("default_plcolor"), &c);
    }
    jpatchline_setcolor(line, &c);
}

long jpatcher_newpatchline(t_jpatcher *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    t_object *line = nullptr;
    t_object *d = argc > 0 && argv ? object_dictionaryarg(1, argv) : nullptr;
    t_object *cord = nullptr;
    if (x && d && dictionary_getdictionary(reinterpret_cast<t_dictionary *>(d), sym("patchline"), &cord) == NOX_ERR_NONE &&
        cord) {
        t_atom a[2];
        atom_setobj(a, &x->p_ob);
        atom_setobj(a + 1, cord);
        line = static_cast<t_object *>(object_new_typed(_sym_nobox, sym("jpatchline"), 2, a));
    }
    if (rv)
        atom_setobj(rv, line);
    return 0;
}

long jpatcher_restorelines(t_jpatcher *x, long count, t_atom *atoms)
{
    if (!x || count <= 0 || !atoms)
        return -1;
    for (long i = 0; i < count; i++)
        jpatcher_newpatchline(x, nullptr, 1, atoms + i, nullptr);
    return 0;
}

// ---- finding cords -----------------------------------------------------------------------------

long jpatcher_findpatchline(t_object *line, t_jpatcher_linekey *key)
{
    auto *l = reinterpret_cast<t_jpatchline *>(line);
    return l && key && l->box1 == key->box1 && l->outletnum == key->outletnum && l->box2 == key->box2 &&
           l->inletnum == key->inletnum;
}

long jpatcher_findline(t_object *line, t_atom *atoms)
{
    auto *l = reinterpret_cast<t_jpatchline *>(line);
    if (!l || !atoms)
        return 0;
    return atom_gettype(atoms) == atomtype_obj && atom_getobj(atoms) == l->box1 &&
           atom_gettype(atoms + 2) == atomtype_obj && atom_getobj(atoms + 2) == l->box2 &&
           atom_getlong(atoms + 1) == l->outletnum && atom_getlong(atoms + 3) == l->inletnum;
}

// ---- batches of new boxes and cords ----

namespace nox_model {

struct LineBatch::State {
    t_jpatcher *patcher;
    // The boxes that entered the patcher in the batch, each with the first of the cords filed
    // under it (an index into `filed`, -1 for none); the cords are chained through `next`. Two
    // flat arrays: a load files every box and cord, and node-based tables took a block for each.
    struct Filed {
        t_object *line;
        int64_t next;
    };
    PtrMap<int64_t> boxes;
    std::vector<Filed> filed;
    PtrMap<char> unlinked; // filed cords unlinked since (linked again: taken out)
};

namespace {
thread_local LineBatch *t_batch = nullptr;
}

LineBatch::LineBatch(t_jpatcher *x) : m_state(nullptr), m_outer(t_batch)
{
    try {
        m_state = new State{x, {}, {}, {}};
    } catch (const std::bad_alloc &) {
        m_state = nullptr; // no batch: every check reads the whole cord list
    }
    t_batch = this;
}

LineBatch::~LineBatch()
{
    t_batch = m_outer;
    delete m_state;
}

// The thread's batch for the patcher: the innermost one of the thread that is for it (nested
// batches are for other patchers as a rule: a subpatcher loads while a box of the outer one is
// made).
LineBatch::State *batch_for(t_jpatcher *x)
{
    if (!x)
        return nullptr;
    for (LineBatch *b = t_batch; b; b = b->outer())
        if (b->state() && b->state()->patcher == x)
            return b->state();
    return nullptr;
}

void linebatch_box_linked(t_jpatcher *x, t_jbox *b)
{
    if (LineBatch::State *st = batch_for(x)) {
        try {
            if (b)
                st->boxes.get_or_insert(b, -1);
        } catch (const std::bad_alloc &) {
        }
    }
}

void linebatch_line_linked(t_jpatcher *x, t_object *line)
{
    LineBatch::State *st = batch_for(x);
    if (!st || !line)
        return;
    auto *l = reinterpret_cast<t_jpatchline *>(line);
    try {
        st->unlinked.erase(line);
        for (t_jbox *end : {l->box1, l->box2}) {
            int64_t *head = end ? st->boxes.find(end) : nullptr;
            if (!head)
                continue;
            bool filed = false;
            for (int64_t i = *head; i >= 0 && !filed; i = st->filed[static_cast<size_t>(i)].next)
                filed = st->filed[static_cast<size_t>(i)].line == line;
            if (!filed) {
                st->filed.push_back({line, *head});
                *head = static_cast<int64_t>(st->filed.size() - 1);
            }
        }
    } catch (const std::bad_alloc &) {
        // A cord the batch may have missed: from now on every check reads the whole list.
        st->boxes.clear();
    }
}

void linebatch_line_unlinked(t_jpatcher *x, t_object *line)
{
    if (LineBatch::State *st = batch_for(x)) {
        try {
            if (line)
                st->unlinked.set(line, 1);
        } catch (const std::bad_alloc &) {
            st->boxes.clear(); // unknown whether it is still linked: read the whole list
        }
    }
}

bool linebatch_find(t_jpatcher *x, t_jbox *src, long outletnum, t_jbox *dst, long inletnum, t_object **found)
{
    LineBatch::State *st = batch_for(x);
    if (!st)
        return false;
    // A box that entered the patcher in the batch has only the cords made (or given it as an
    // end) since, and those are filed under it; a cord's outlet and inlet numbers may change
    // later, so each one is compared as it is now.
    int64_t *head = src ? st->boxes.find(src) : nullptr;
    if (!head && dst)
        head = st->boxes.find(dst);
    if (!head)
        return false;
    *found = nullptr;
    t_jpatcher_linekey key = {src, outletnum, dst, inletnum};
    for (int64_t i = *head; i >= 0; i = st->filed[static_cast<size_t>(i)].next) {
        t_object *l = st->filed[static_cast<size_t>(i)].line;
        if (!st->unlinked.contains(l) && jpatcher_findpatchline(l, &key)) {
            *found = l;
            break;
        }
    }
    return true;
}

} // namespace nox_model

static long line_matches(void *line, void *key)
{
    return jpatcher_findpatchline(static_cast<t_object *>(line), static_cast<t_jpatcher_linekey *>(key));
}

t_object *jpatcher_getpatchline(t_jpatcher *x, t_jbox *src, long outletnum, t_jbox *dst, long inletnum)
{
    t_object *batched = nullptr;
    if (nox_model::linebatch_find(x, src, outletnum, dst, inletnum, &batched))
        return batched;
    // One pass over the list under its lock, with no copy.
    t_jpatcher_linekey key = {src, outletnum, dst, inletnum};
    void *found = nullptr;
    if (x && x->p_lines)
        linklist_findfirst(x->p_lines, &found, line_matches, &key);
    return static_cast<t_object *>(found);
}

t_object *jpatcher_linefromobjects(t_jpatcher *x, t_object *src, t_object *dst, long outletnum, void *)
{
    if (!src || !dst)
        return nullptr;
    for (t_jpatchline *l : lines_of(x)) {
        if (l->box1 && l->box2 && jbox_getobject(l->box1) == src && jbox_getobject(l->box2) == dst &&
            l->outletnum == outletnum)
            return &l->ob;
    }
    return nullptr;
}

long jpatcher_disconnect(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc < 4 || !argv || msg_debug_tracing() || !x->p_lines)
        return -1;
    for (t_jpatchline *l : lines_of(x)) {
        if (jpatcher_findline(&l->ob, argv)) {
            object_free(l);
            return 0;
        }
    }
    return -1;
}

// ---- removing boxes and the cords on ports ---------------------------------------------------------

long jpatcher_remove(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x || argc <= 0 || !argv || msg_debug_tracing())
        return -1;
    // Resolve every atom first: freeing one box must not change what the others name.
    std::vector<t_jbox *> boxes;
    for (long i = 0; i < argc; i++) {
        t_jbox *b = nullptr;
        if (atom_gettype(argv + i) == atomtype_long)
            b = jpatcher_getnthobject(x, static_cast<long>(atom_getlong(argv + i)));
        else
            b = reinterpret_cast<t_jbox *>(jpatcher_boxfromatom(x, argv + i));
        if (b && x->p_boxes && linklist_objptr2index(x->p_boxes, b) >= 0)
            boxes.push_back(b);
    }
    for (size_t i = 0; i < boxes.size(); i++) {
        bool again = false;
        for (size_t k = 0; k < i; k++)
            again = again || boxes[k] == boxes[i];
        if (!again)
            jpatcher_deleteobj(x, boxes[i]);
    }
    return 0;
}

void jpatcher_deleteobj(t_jpatcher *x, t_jbox *box)
{
    // The box leaves at once with its cords; its memory waits for the delivery that deleted it.
    if (x && box && x->p_boxes && linklist_objptr2index(x->p_boxes, box) >= 0)
        jbox_delete(box);
}

void jpatcher_freeconnectedlines(t_jpatcher *x, t_jbox *box)
{
    if (!x || !box)
        return;
    for (t_jpatchline *l : lines_of(x))
        if (l->box1 == box || l->box2 == box)
            object_free(l);
}

long jpatcher_freelinesconnectedto(t_jpatcher *x, t_jbox *box, long freeit, void *io)
{
    if (!x || !io)
        return 0;
    for (t_jpatchline *l : lines_of(x))
        if (static_cast<void *>(l->outlet) == io || l->inlet == io)
            object_free(l);
    if (!freeit)
        return 0;
    object_free(io);
    if (!box)
        return 0;
    jbox_io(box);
    for (t_jpatchline *l : lines_of(x)) {
        if (l->box2 == box)
            jpatchline_updateinletnum(l, 1);
        if (l->box1 == box)
            jpatchline_updateoutletnum(l, 1);
    }
    jpatcher_boxnotify(x, box, sym("inletoutlet"));
    jbox_redraw(box);
    return 0;
}

// ---- placing a patcher into a box --------------------------------------------------------------------

void jpatcher_imbedboxes(t_jpatcher *x, t_jbox *box)
{
    if (!x || !x->p_boxes)
        return;
    for (t_jbox *b : list_snapshot<t_jbox>(x->p_boxes)) {
        t_object *o = jbox_getobject(b);
        // A patcher held by a box of this patcher has its own box already: telling it about the
        // new one would only earn "already in a box".
        if (!o || ispatcher(o))
            continue;
        if (method m = zgetfn(o, sym("imbed")))
            m(o, box);
    }
}

long jpatcher_imbed(t_jpatcher *x, t_jbox *box)
{
    if (!x)
        return -1;
    if (x->p_box && !x->p_allowmod) {
        error("patcher: already in a box");
        return -1;
    }
    x->p_box = box ? &box->b_ob : nullptr;
    jpatcher_imbedboxes(x, box);
    jpatcher_patchernotify(x, sym("imbed"));
    object_notify(&x->p_ob, sym("imbed"), nullptr);
    t_jpatcher *parent = box ? box_patcher(box) : nullptr;
    if (parent) {
        if (!x->p_noedit)
            x->p_noedit = parent->p_noedit;
        if (!x->p_abstraction)
            x->p_abstraction = parent->p_abstraction;
        if (!x->p_allowmod)
            x->p_allowmod = parent->p_allowmod;
        if (x->p_tab)
            patchertabimpl_placeon(static_cast<t_patchertabimpl *>(x->p_tab), parent);
    }
    return 0;
}
