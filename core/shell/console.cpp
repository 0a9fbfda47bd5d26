// The console's model: the ring, the refresh throttle, the drain that assembles lines into rows,
// the rows and their viewer, the console's commands, and revealing objects in their patchers.
//
// Threads: posting threads only enqueue (under the ring mutex) and schedule a refresh (queue
// element, clock and atomics, all safe from any thread). Everything else runs on the main thread.
// The free watcher may run on any thread that frees an object; it takes the ring mutex, then the
// rows mutex, never the other way round.
#include "core/shell/console.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/clock.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"

namespace {

using nox_kernel_internal::is_live;

// Wraps gensym, so each call returns the one interned symbol for that text and the comparisons by
// pointer in this file (for example `msg == S("free")`) work.
t_symbol *S(const char *s) { return gensym(s); }

// Casts any function pointer to `method` by way of `void (*)(void)`; the handlers keep their own
// signatures and the class machinery calls them through the registered pointer.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Fixed size of the pending-line buffer; the appends in take_entry_locked limit every copy so that
// the text plus its terminator fits in these bytes.
constexpr size_t kPendingSize = 2050; // the pending line: at most 2,049 characters

// One posted line waiting in the ring: the posting object (null when none, or after the free
// watcher cleared it), its shown name, an owned copy of the text, and the kind and POST_FLAG_*
// bits narrowed to signed char.
struct RingEntry {
    t_object *object;
    t_symbol *name;
    char *text;
    signed char kind;
    signed char flags;
};

// The console's row store and the client of the data view: all rows in push order, a fallback
// selection, and a batch of rows pushed but not yet sent to the data view.
struct t_noxviewer {
    t_object ob;
    t_object *dv; // the data view, or null
    double brgba[4], frgba[4], frgba2[4], frgba3[4], frgba4[4], frgba5[4];
    double rowheight;
    double darken;
    // Owned by the viewer: noxviewer_free frees every row in it and then the vector.
    std::vector<t_postrow *> *rows;
    std::vector<t_postrow *> *selected;
    // Rows waiting for one "addrows" call; viewer_pushrow flushes as soon as the count reaches
    // CONSOLE_BATCH, so batchcount stays below that size between calls.
    t_postrow *batch[CONSOLE_BATCH];
    long batchcount;
};

// The console object: a ring of posted lines filled from any thread, the line being built from
// those entries, the row that line joins, and the refresh machinery that drains the ring on the
// main thread.
struct t_jnoxwindow {
    t_object ob;
    t_noxviewer *viewer;
    t_object *patcher;
    RingEntry *ring;
    // Ring of `size` slots: `rd` is the next slot to read, `wr` the next to write, `count` how
    // many are filled; both indexes advance modulo `size`.
    long size, rd, wr, count;
    // The row that the next ended line is joined to instead of making a new row; postrow_free
    // clears it when that row is freed.
    t_postrow *current;
    // The line being built, kPendingSize bytes; an empty first byte means nothing is pending.
    char *pending;
    // Posting object, kind and shown name of the pending line, taken from the last entry appended
    // to it; the free watcher nulls `pobject` under the ring mutex.
    t_object *pobject;
    long pkind;
    t_symbol *pname;
    t_qelem *qelem;
    // Saved console state as a dictionary, read from CONSOLE_STATEFILE at creation and written
    // back at shutdown; owned here.
    t_object *state;
    // Set once a patcher is attached, so shutdown only asks the data view for column widths after
    // a window showed it.
    char viewmade;
    t_sysqelem *traceq;
    t_clock *clock;
    // The earliest time at which the next drain may be queued, and a flag that is 1 while the
    // delay clock is armed; both are read and written by posting threads.
    std::atomic<double> *nextrefresh;
    std::atomic<long> *delayed;
    // Set when a post finds the ring full; it stays set until the drain empties the ring, so all
    // entries posted in the meantime are dropped, not only the one that found it full.
    char overflow;
    std::mutex *mutex;
    // Posting objects that ring entries point at, with their counts (under the mutex).
    std::unordered_map<t_object *, long> *refs;
};

// Class pointers stored once by jnoxwindow_initclass; a null class makes the matching constructor
// return null.
std::atomic<t_noxclass *> s_postrow_class{nullptr};
std::atomic<t_noxclass *> s_viewer_class{nullptr};
std::atomic<t_noxclass *> s_console_class{nullptr};
// The single console, set by jnoxwindow_getinstance and cleared by jnoxwindow_shutdown before the
// object is freed.
std::atomic<t_jnoxwindow *> s_console{nullptr};
// Called with each row as it is pushed into the viewer, from whatever sets it through
// jnoxwindow_setrowhook.
std::atomic<t_console_rowhook> s_rowhook{nullptr};

// Rows by posting object, so a freed object is forgotten by its rows.
std::mutex s_rows_mutex;
// Keys are posting objects and values the rows they posted; one object may have many rows, hence
// the multimap.
std::unordered_multimap<t_object *, t_postrow *> s_rowsbyobject;

// Font settings kept for the console; jnoxwindow_setfont changes them and the getters fall back to
// "Arial" when no name is set.
t_symbol *s_fontname = nullptr; // "Arial"
double s_fontsize = 12.;

// ---- rows -------------------------------------------------------------------------------------------

void row_watch(t_postrow *r)
{
    // Rows without a posting object never enter the map, so free_watcher has nothing to clear for
    // them.
    if (!r->object)
        return;
    std::lock_guard<std::mutex> g(s_rows_mutex);
    s_rowsbyobject.emplace(r->object, r);
}

// Removes only this row's entry; other rows of the same object stay watched.
void row_unwatch(t_postrow *r)
{
    if (!r->object)
        return;
    std::lock_guard<std::mutex> g(s_rows_mutex);
    auto range = s_rowsbyobject.equal_range(r->object);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == r) {
            s_rowsbyobject.erase(it);
            break;
        }
}

// Frees the row's text and stops watching it; clearing the console's `current` keeps the next
// ended line from being joined to a freed row.
void postrow_free(t_postrow *r)
{
    row_unwatch(r);
    if (r->text)
        sysmem_freeptr(r->text);
    r->text = nullptr;
    if (t_jnoxwindow *c = s_console.load())
        if (c->current == r)
            c->current = nullptr;
}

// "notify": a row forgets its posting object when that object is freed.
void *postrow_notify(t_postrow *r, t_symbol *, t_symbol *msg, void *sender, void *)
{
    // Reacts only to the "free" of its own posting object; the row and its text stay, shown with
    // no object to reveal.
    if (msg == S("free") && sender == r->object) {
        row_unwatch(r);
        r->object = nullptr;
    }
    return nullptr;
}

// Copies n bytes and adds a terminator; answers null when the allocation fails, and callers then
// drop the line.
char *copy_text(const char *text, size_t n)
{
    char *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (p) {
        memcpy(p, text, n);
        p[n] = 0;
    }
    return p;
}

// The shown name: "postname" when the object answers a symbol, else its class name ("jpatcher"
// shows as "patcher"); the empty symbol without an object.
t_symbol *postrow_refname(t_object *x)
{
    // An object that is not live gets the empty name, so a stale pointer is never sent "postname".
    if (!x || !is_live(x))
        return S("");
    if (zgetfn(x, S("postname"))) {
        auto *s = static_cast<t_symbol *>(object_method(x, S("postname")));
        if (s && s != S(""))
            return s;
    }
    t_symbol *cn = object_classname(x);
    if (cn == S("jpatcher"))
        return S("patcher");
    return cn ? cn : S("");
}

// ---- the viewer ------------------------------------------------------------------------------------

t_noxviewer *viewer_of() { t_jnoxwindow *c = s_console.load(); return c ? c->viewer : nullptr; }

// Sends the batched rows in one "addrows" call and scrolls to the last one; without a data view
// the batch is dropped, but the rows stay in the list.
void viewer_flush(t_noxviewer *v)
{
    if (!v || !v->batchcount)
        return;
    if (v->dv) {
        object_method(v->dv, S("addrows"), reinterpret_cast<void *>(v->batchcount), v->batch);
        object_method(v->dv, S("showrow"), v->batch[v->batchcount - 1]);
    }
    v->batchcount = 0;
}

// A new row of the posting object, watched (so the object's free clears it) but not yet in the
// viewer. Called under the console's ring lock when it is a pending line's row: the free watcher
// takes that lock first, so the object cannot be freed between being read and being watched.
t_postrow *make_row(t_object *obj, t_symbol *name, long kind, const char *text)
{
    // Answers null when the postrow class is missing or allocation fails; end_pending_locked then
    // makes no action and the line is lost.
    t_noxclass *c = s_postrow_class.load();
    auto *r = c ? static_cast<t_postrow *>(object_alloc(c)) : nullptr;
    if (!r)
        return nullptr;
    r->object = obj;
    r->name = name ? name : S("");
    r->text = copy_text(text, strlen(text));
    r->kind = kind;
    row_watch(r);
    return r;
}

// Puts a made row at the end of the viewer's rows.
void viewer_pushrow(t_noxviewer *v, t_postrow *r)
{
    // `order` is the row's index at push time, so the first row gets 0; "sortbytime" sorts by it
    // to restore push order after the data view was sorted by another column.
    r->order = static_cast<long>(v->rows->size());
    v->rows->push_back(r);
    v->batch[v->batchcount++] = r;
    if (v->batchcount == CONSOLE_BATCH)
        viewer_flush(v);
    if (t_console_rowhook hook = s_rowhook.load())
        hook(r->kind, r->name, r->text ? r->text : "");
}

// Flushes first because the row being extended may still be in the batch, and "redrawrow" would
// name a row the data view has not been given yet.
void viewer_appendrow(t_noxviewer *v, t_postrow *r, const char *text)
{
    viewer_flush(v);
    // Joins with one space: a row "abc" that gets "def" becomes "abc def". On allocation failure
    // the row keeps its old text.
    std::string joined = std::string(r->text ? r->text : "") + " " + text;
    char *t = copy_text(joined.c_str(), joined.size());
    if (!t)
        return;
    if (r->text)
        sysmem_freeptr(r->text);
    r->text = t;
    if (v->dv)
        object_method(v->dv, S("redrawrow"), r);
}

// Removes rows (in row-list order) from the list and the data view, and frees them.
void viewer_removerows(t_noxviewer *v, const std::vector<t_postrow *> &gone)
{
    // Tells the data view before the rows leave the list, and clears the fallback selection, which
    // may hold rows being freed.
    if (gone.empty())
        return;
    viewer_flush(v);
    if (v->dv)
        object_method(v->dv, S("deleterows"), reinterpret_cast<void *>(static_cast<t_ptr_int>(gone.size())),
                      const_cast<t_postrow **>(gone.data()));
    auto &rows = *v->rows;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](t_postrow *r) { return std::find(gone.begin(), gone.end(), r) != gone.end(); }),
               rows.end());
    v->selected->clear();
    for (t_postrow *r : gone)
        object_free(r);
}

// Set by jnoxwindow_setselectionhook: one reads the data view's selected rows, the other selects
// all of them.
std::atomic<t_console_selectionfn> s_selectionhook{nullptr};
std::atomic<t_console_selectallfn> s_selectallhook{nullptr};

// Answers the selected rows in row-list order: the data view's selection when the hook answers,
// else the fallback list.
std::vector<t_postrow *> viewer_selection(t_noxviewer *v)
{
    std::vector<t_postrow *> out;
    // A shown console: the rows the user selected, in the viewer's order.
    if (t_console_selectionfn hook = s_selectionhook.load(); hook && v->dv) {
        void **rows = nullptr;
        // The hook answers a count and an array that is freed here; a negative count means no
        // answer, and the fallback list is used.
        const long n = hook(v->dv, &rows);
        if (n >= 0) {
            std::vector<void *> picked(rows, rows + (rows ? n : 0));
            if (rows)
                sysmem_freeptr(rows);
            for (t_postrow *r : *v->rows)
                if (std::find(picked.begin(), picked.end(), r) != picked.end())
                    out.push_back(r);
            return out;
        }
    }
    for (t_postrow *r : *v->rows)
        if (std::find(v->selected->begin(), v->selected->end(), r) != v->selected->end())
            out.push_back(r);
    return out;
}

// Sets default colors, row height and darkening, makes the empty lists, and attaches a data view
// if its class is loaded.
void *noxviewer_new(t_symbol *, long, t_atom *)
{
    t_noxclass *c = s_viewer_class.load();
    auto *v = c ? static_cast<t_noxviewer *>(object_alloc(c)) : nullptr;
    if (!v)
        return nullptr;
    // The six colors go in order to brgba, frgba and frgba2 to frgba5; noxviewer_rowcolor uses
    // brgba and frgba for plain even and odd rows, and frgba3 to frgba5 for errors, warnings and
    // bugs.
    const double colors[6][4] = {{1., 1., 1., 1.},       {0.96, 0.96, 0.96, 1.}, {0.65, 0.67, 0.75, 1.},
                                 {1., 0.75, 0.74, 1.},   {1., 0.87, 0.70, 1.},   {0.76, 0.87, 1., 1.}};
    memcpy(v->brgba, colors[0], sizeof v->brgba);
    memcpy(v->frgba, colors[1], sizeof v->frgba);
    memcpy(v->frgba2, colors[2], sizeof v->frgba2);
    memcpy(v->frgba3, colors[3], sizeof v->frgba3);
    memcpy(v->frgba4, colors[4], sizeof v->frgba4);
    memcpy(v->frgba5, colors[5], sizeof v->frgba5);
    v->rowheight = 14;
    v->darken = 0.07;
    // A failed allocation leaves a null list; console_new then still gets a viewer object.
    v->rows = new (std::nothrow) std::vector<t_postrow *>();
    v->selected = new (std::nothrow) std::vector<t_postrow *>();
    // The data view comes with the interface layer; made by name when its class is there.
    if (class_getifloaded(S("nobox"), S("jdataview"))) {
        v->dv = static_cast<t_object *>(object_new_typed(S("nobox"), S("jdataview"), 0, nullptr));
        if (v->dv)
            object_method(v->dv, S("setclient"), v);
    }
    return v;
}

// Frees the rows, each of which stops watching its posting object in postrow_free, then the data
// view.
void noxviewer_free(t_noxviewer *v)
{
    if (v->rows) {
        for (t_postrow *r : *v->rows)
            object_free(r);
        delete v->rows;
    }
    delete v->selected;
    if (v->dv)
        object_free(v->dv);
}

// A row is its own row object to the data view, so every other call gets the postrow pointer back.
void *noxviewer_getrowobject(t_noxviewer *, t_postrow *r) { return r; }

// The data view's client answers: the shown name, the text and the order number.
void *noxviewer_getcelltext(t_noxviewer *, t_symbol *column, t_postrow *r, char *text, t_ptr_int size)
{
    // Fills the buffer for the "object" and "message" columns; other columns leave it untouched.
    // snprintf truncates to `size` bytes.
    if (!r || !text || size <= 0)
        return nullptr;
    const char *src = nullptr;
    if (column == S("object"))
        src = r->name ? r->name->name : "";
    else if (column == S("message"))
        src = r->text ? r->text : "";
    if (src)
        snprintf(text, static_cast<size_t>(size), "%s", src);
    return nullptr;
}

// `*argc` is the room in argv on entry and the number filled on return: 1 for the "order" column,
// else 0.
void *noxviewer_getcellvalue(t_noxviewer *, t_symbol *column, t_postrow *r, long *argc, t_atom *argv)
{
    if (!argc)
        return nullptr;
    if (column == S("order") && r && argv && *argc >= 1) {
        atom_setlong(argv, r->order);
        *argc = 1;
    } else {
        *argc = 0;
    }
    return nullptr;
}

// Answers nothing for "getcellmenu" and "selected": rows have no cell menus, and the selection is
// read when needed.
void *noxviewer_ignore(t_noxviewer *) { return nullptr; }

// Answers 1 with the class clue "noxwindow" and the column's own name as the clue name.
void *noxviewer_columnclue(t_noxviewer *, t_symbol *column, t_symbol **clueclass, t_symbol **cluename)
{
    if (clueclass)
        *clueclass = S("noxwindow");
    if (cluename)
        *cluename = column ? column : S("");
    return reinterpret_cast<void *>(1);
}

// A cell's clue: the posting object's name or the text as user text, the order column's from the
// clue table.
void *noxviewer_cellclue(t_noxviewer *, t_symbol *column, t_postrow *r, const char **headline, const char **text,
                         char *ismessage, char *usertext)
{
    // Defaults mark the clue as user text; only the "order" column switches to a message reference
    // into the clue table.
    if (!r || !headline || !text)
        return nullptr;
    if (ismessage)
        *ismessage = 0;
    if (usertext)
        *usertext = 1;
    if (column == S("object")) {
        *headline = str_tr("Name of Object Posting Message");
        *text = r->object && r->name ? r->name->name : "";
    } else if (column == S("message")) {
        *headline = str_tr("Message");
        *text = r->text ? r->text : "";
    } else if (column == S("order")) {
        *headline = "noxwindow";
        *text = "ordercell";
        if (ismessage)
            *ismessage = 1;
        if (usertext)
            *usertext = 0;
    }
    return nullptr;
}

// Reveals and flashes the row's posting object, with the row's text as the flash's data.
void reveal_row(t_postrow *r)
{
    // Rows whose object is gone or was never set reveal nothing.
    if (!r || !r->object)
        return;
    // The string exists only for the call; object_show passes it to the view's "tinge" as data.
    t_string *str = string_new(r->text ? r->text : "");
    t_object *obj = r->object;
    object_show(1, &obj, str);
    if (str)
        object_free(str);
}

// The data view's color request, answered by noxviewer_rowcolor.
void *noxviewer_getrowcolor(t_noxviewer *v, t_postrow *r, long odd, double *rgba)
{
    noxviewer_rowcolor(&v->ob, r, odd, rgba);
    return nullptr;
}

// ---- the console -------------------------------------------------------------------------------

void schedule_refresh(t_jnoxwindow *c)
{
    // While message tracing is on, the drain goes through the system qelem and skips the throttle.
    if (msg_debug_tracing()) {
        sysqelem_set(c->traceq);
        return;
    }
    // Throttle: a drain is queued at most once per CONSOLE_REFRESH_MS. With `next` at 100 and
    // `now` at 80, the clock is armed for 20 ms; a post at 100 or later queues the drain at once
    // and moves `next` to 100 plus the interval.
    double now = 0;
    clock_getftime(&now);
    double next = c->nextrefresh->load();
    if (now >= next) {
        c->nextrefresh->store(now + CONSOLE_REFRESH_MS);
        qelem_set(c->qelem);
    } else if (!c->delayed->exchange(1)) {
        clock_fdelay(c->clock, next - now);
    }
}

// Fires when the delay ends: it moves the throttle window forward and queues the drain, as the
// immediate branch of schedule_refresh does.
void refresh_clock(void *arg)
{
    auto *c = static_cast<t_jnoxwindow *>(arg);
    double now = 0;
    clock_getftime(&now);
    c->nextrefresh->store(now + CONSOLE_REFRESH_MS);
    qelem_set(c->qelem);
}

// The name is worked out and one trailing newline cut before the lock is taken, so the lock covers
// only the ring update.
void enqueue(t_jnoxwindow *c, t_object *x, long kind, long flags, const char *text)
{
    t_symbol *name = postrow_refname(x);
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        --n;
    std::lock_guard<std::mutex> g(*c->mutex);
    // A full ring sets the sticky overflow flag; later posts are dropped until the drain has
    // emptied the ring and reported it.
    if (c->overflow || c->count >= c->size) {
        c->overflow = 1;
        return;
    }
    char *copy = copy_text(text, n);
    if (!copy)
        return;
    RingEntry &e = c->ring[c->wr];
    e.object = x;
    e.name = name;
    e.text = copy;
    e.kind = static_cast<signed char>(kind);
    e.flags = static_cast<signed char>(flags);
    // Counts the entries that name this object, so free_watcher scans the ring only for objects
    // that have some.
    if (x)
        (*c->refs)[x]++;
    // With a size of 4, `wr` goes 3 to 0.
    c->wr = (c->wr + 1) % c->size;
    c->count++;
}

// The console's line function: every posted line arrives here once the console exists.
void console_line(void *ctx, t_object *x, long kind, long flags, const char *text)
{
    // Runs on the posting thread: it enqueues, then schedules a drain on the main thread.
    auto *c = static_cast<t_jnoxwindow *>(ctx);
    enqueue(c, x, kind, flags, text ? text : "");
    schedule_refresh(c);
}

// Takes one entry (main thread, ring lock held): false when the ring is empty. `report` tells
// that an overflow ended with it.
bool dequeue_locked(t_jnoxwindow *c, RingEntry *out, bool *report)
{
    // The slot is cleared after copying because ownership of the text moves to the caller;
    // console_free frees every text still in a slot, so a stale pointer would be freed twice.
    if (!c->count)
        return false;
    *out = c->ring[c->rd];
    c->ring[c->rd] = RingEntry{};
    if (out->object) {
        auto it = c->refs->find(out->object);
        // Drops the object's count and removes the key at zero, so the free watcher no longer
        // scans for it.
        if (it != c->refs->end() && --it->second <= 0)
            c->refs->erase(it);
    }
    c->rd = (c->rd + 1) % c->size;
    c->count--;
    // `report` is raised only when the ring has just become empty, so the truncation message
    // appears once, after the last surviving entry.
    if (!c->count && c->overflow) {
        c->overflow = 0;
        *report = true;
    }
    return true;
}

// What ending the pending line does to the viewer, worked out under the ring lock and done after
// it: text joined to an existing row, or a new row.
struct RowAction {
    // Exactly one of these is set: `appendto` with `text` to join, or `made` to push.
    t_postrow *appendto;
    t_postrow *made;
    std::string text;
};

// Ends the pending line (ring lock held): into the current row, or as a new row (which becomes
// current when asked). The pending line's object is read and its row watched under the lock, as
// the free watcher clears it under the same lock from whatever thread frees the object.
void end_pending_locked(t_jnoxwindow *c, bool makecurrent, std::vector<RowAction> &acts)
{
    // The text is copied into the action because the pending buffer is cleared below, before the
    // action runs outside the lock.
    if (c->current) {
        acts.push_back({c->current, nullptr, c->pending});
    } else if (t_postrow *r = make_row(c->pobject, c->pname, c->pkind, c->pending)) {
        acts.push_back({nullptr, r, std::string()});
        if (makecurrent)
            c->current = r;
    }
    c->pending[0] = 0;
}

// One entry's effect on the pending line (ring lock held).
void take_entry_locked(t_jnoxwindow *c, const RingEntry &e, std::vector<RowAction> &acts)
{
    // Order matters: a new line, or a new object with another poster, first ends the pending line,
    // then ADD appends, then ENDLINE ends the line again.
    const char *text = e.text ? e.text : "";
    if ((e.flags & POST_FLAG_NEWLINE) || ((e.flags & POST_FLAG_NEWOBJECT) && e.object != c->pobject)) {
        if (c->pending[0]) {
            // After ending a line that was joined to an existing row, that row stops being
            // current, so the next line starts a new row.
            bool had = c->current != nullptr;
            end_pending_locked(c, false, acts);
            if (had)
                c->current = nullptr;
        } else {
            c->current = nullptr;
        }
        c->pobject = nullptr;
        c->pkind = 0;
        c->pname = S("");
    }
    if (e.flags & POST_FLAG_ADD) {
        // A space separates appended pieces: "a" then "b" pending becomes "a b". At 2,049
        // characters no space is added and strncat gets a limit of 0.
        size_t have = strlen(c->pending);
        if (have) {
            if (have < kPendingSize - 1)
                c->pending[have++] = ' ';
            c->pending[have] = 0;
        }
        strncat(c->pending, text, kPendingSize - 1 - have);
        c->pobject = e.object;
        c->pkind = e.kind;
        c->pname = e.name ? e.name : S("");
    }
    // The row made here becomes current, so later text ended by ENDLINE before any NEWLINE joins
    // the same row.
    if ((e.flags & POST_FLAG_ENDLINE) && c->pending[0])
        end_pending_locked(c, true, acts);
}

// Main-thread drain: takes at most CONSOLE_RINGSIZE entries, each under the lock, and applies the
// row actions after releasing it.
void drain(t_jnoxwindow *c)
{
    long n = 0;
    std::vector<RowAction> acts;
    while (n < CONSOLE_RINGSIZE) {
        RingEntry e;
        bool report = false;
        {
            std::lock_guard<std::mutex> g(*c->mutex);
            if (!dequeue_locked(c, &e, &report))
                break;
            take_entry_locked(c, e, acts);
        }
        n++;
        // Viewer work runs unlocked, so posting threads block only for the dequeue and the
        // pending-line update.
        for (RowAction &a : acts) {
            if (a.appendto)
                viewer_appendrow(c->viewer, a.appendto, a.text.c_str());
            else
                viewer_pushrow(c->viewer, a.made);
        }
        acts.clear();
        // The message names the object of the entry that emptied the ring.
        if (report)
            object_error_obtrusive(e.object,
                                   str_trformat("Too many lines (more than %ld) were posted to the Nox Window at once; output truncated."),
                                   static_cast<long>(CONSOLE_RINGSIZE));
        if (e.text)
            sysmem_freeptr(e.text);
    }
    viewer_flush(c->viewer);
    // A drain that reached the cap queues itself again for the rest; otherwise it clears `delayed`
    // so the next early post can arm the clock.
    if (n == CONSOLE_RINGSIZE)
        qelem_set(c->qelem);
    else
        c->delayed->store(0);
}

// Entry point for the queue element set by schedule_refresh, refresh_clock and drain itself.
void drain_qelem(void *arg) { drain(static_cast<t_jnoxwindow *>(arg)); }

// Entry point used while tracing; the second argument is ignored.
void drain_sysqelem(void *arg, void *) { drain(static_cast<t_jnoxwindow *>(arg)); }

// Forgets a freed object in the ring, the pending line and the rows.
void free_watcher(t_object *x)
{
    // Lock order: the ring mutex, then the rows mutex, as the comment at the top requires;
    // make_row takes the rows mutex while the ring mutex is held.
    t_jnoxwindow *c = s_console.load();
    if (c && c->mutex) {
        std::lock_guard<std::mutex> g(*c->mutex);
        auto it = c->refs->find(x);
        if (it != c->refs->end()) {
            // Walks only the filled slots, `count` of them starting at `rd`, wrapping modulo
            // `size`.
            for (long i = 0, at = c->rd; i < c->count; i++, at = (at + 1) % c->size)
                if (c->ring[at].object == x)
                    c->ring[at].object = nullptr;
            c->refs->erase(it);
        }
        if (c->pobject == x)
            c->pobject = nullptr;
    }
    // Every row of the object forgets it; the rows themselves stay in the viewer.
    std::lock_guard<std::mutex> g(s_rows_mutex);
    auto range = s_rowsbyobject.equal_range(x);
    for (auto it = range.first; it != range.second; ++it)
        it->second->object = nullptr;
    s_rowsbyobject.erase(x);
}

// ---- commands ------------------------------------------------------------------------------------

std::string selection_text(t_noxviewer *v, const std::vector<t_postrow *> &rows)
{
    // Each row gives a line "name: text", for example "print: hello".
    std::string text;
    for (t_postrow *r : rows) {
        text += r->name ? r->name->name : "";
        text += ": ";
        text += r->text ? r->text : "";
        text += "\n";
    }
    (void)v;
    return text;
}

// Rows whose object was freed are skipped; answers null when none has one.
t_postrow *first_with_object(const std::vector<t_postrow *> &rows)
{
    for (t_postrow *r : rows)
        if (r->object)
            return r;
    return nullptr;
}

// Writes 1 to a command's result atom when there is one.
void set_result(t_atom *rv)
{
    if (rv)
        atom_setlong(rv, 1);
}

// Copies the selected rows as text through a clipboard object made by class name; nothing happens
// without a selection or the clipboard class.
void *cmd_copy(t_jnoxwindow *c, t_symbol *, long, t_atom *, t_atom *rv)
{
    set_result(rv);
    std::vector<t_postrow *> sel = viewer_selection(c->viewer);
    if (sel.empty() || !class_getifloaded(S("nobox"), S("clipboard")))
        return nullptr;
    std::string text = selection_text(c->viewer, sel);
    t_object *clip = static_cast<t_object *>(object_new_typed(S("nobox"), S("clipboard"), 0, nullptr));
    if (clip) {
        object_method(clip, S("setdata"), reinterpret_cast<void *>(static_cast<t_ptr_int>(text.size())),
                      reinterpret_cast<void *>(1), const_cast<char *>(text.c_str()));
        object_free(clip);
    }
    return nullptr;
}

// Removes and frees the selected rows.
void *cmd_clr(t_jnoxwindow *c, t_symbol *, long, t_atom *, t_atom *rv)
{
    set_result(rv);
    viewer_removerows(c->viewer, viewer_selection(c->viewer));
    return nullptr;
}

// Copies before clearing, because clearing frees the rows whose text is copied.
void *cmd_cut(t_jnoxwindow *c, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    cmd_copy(c, s, ac, av, rv);
    return cmd_clr(c, s, ac, av, rv);
}

// Selects every row in the fallback list and, when a data view and the hook exist, in the data
// view too.
void *cmd_selectall(t_jnoxwindow *c, t_symbol *, long, t_atom *, t_atom *rv)
{
    set_result(rv);
    noxviewer_selectall(&c->viewer->ob);
    if (t_console_selectallfn hook = s_selectallhook.load(); hook && c->viewer->dv)
        hook(c->viewer->dv);
    return nullptr;
}

// Removes every row from the viewer.
void *cmd_clearall(t_jnoxwindow *c, t_symbol *, long, t_atom *, t_atom *rv)
{
    set_result(rv);
    viewer_removerows(c->viewer, *c->viewer->rows);
    // The current row is forgotten, so the next ended line makes a new row.
    c->current = nullptr;
    return nullptr;
}

// Flushes first so rows in the batch are in the data view before it sorts.
void *cmd_sortbytime(t_jnoxwindow *c, t_symbol *, long, t_atom *, t_atom *rv)
{
    set_result(rv);
    t_noxviewer *v = c->viewer;
    viewer_flush(v);
    std::stable_sort(v->rows->begin(), v->rows->end(), [](t_postrow *a, t_postrow *b) { return a->order < b->order; });
    if (v->dv)
        object_method(v->dv, S("sort"), S("order"), reinterpret_cast<void *>(1));
    return nullptr;
}

// Reveals the first selected row that still has an object.
void *cmd_reveal(t_jnoxwindow *c, t_symbol *, long, t_atom *, t_atom *rv)
{
    set_result(rv);
    reveal_row(first_with_object(viewer_selection(c->viewer)));
    return nullptr;
}

// "windsave" and "windsaveas": the window of the console's first view saves (it asks for the file
// type list, default extension and type, and ends with "saveto").
void window_save(t_jnoxwindow *c, const char *how)
{
    // Needs the console's patcher, its first view and that view's window; when any is missing
    // nothing happens.
    t_object *view = c->patcher ? static_cast<t_object *>(object_attr_getobj(c->patcher, S("firstview"))) : nullptr;
    t_object *wind = view && zgetfn(view, S("getwind")) ? static_cast<t_object *>(object_method(view, S("getwind")))
                                                        : nullptr;
    if (wind && zgetfn(wind, S(how)))
        object_method(wind, S(how));
}

// Asks the window to "save".
void *cmd_windsave(t_jnoxwindow *c, t_symbol *, long, t_atom *, t_atom *rv)
{
    set_result(rv);
    window_save(c, "save");
    return nullptr;
}

// Asks the window to "saveas".
void *cmd_windsaveas(t_jnoxwindow *c, t_symbol *, long, t_atom *, t_atom *rv)
{
    set_result(rv);
    window_save(c, "saveas");
    return nullptr;
}

// "doubleclick" on a row: as "reveal", for the row clicked when its object still exists.
void *noxviewer_doubleclick(t_noxviewer *v, t_symbol *, t_postrow *r)
{
    // A clicked row whose object is gone falls back to the selection.
    reveal_row(r && r->object ? r : first_with_object(viewer_selection(v)));
    return nullptr;
}

// "dropfiles": every symbol that is not empty names a file to open.
void *console_dropfiles(t_jnoxwindow *, long count, t_atom *argv)
{
    // Skips atoms that are not symbols, empty names and names of MAX_PATH_CHARS or more, which
    // would not fit the file buffer.
    for (long i = 0; argv && i < count; i++) {
        if (atom_gettype(argv + i) != atomtype_sym)
            continue;
        t_symbol *name = atom_getsym(argv + i);
        if (!name || !*name->name || strlen(name->name) >= MAX_PATH_CHARS)
            continue;
        short path = 0;
        char file[MAX_PATH_CHARS] = "";
        if (path_frompathname(name->name, &path, file) != 0) {
            error("%s: can't open", name->name);
            continue;
        }
        dropload(file, path);
    }
    return nullptr;
}

// "selectedboxes": the box of the first selected row's posting object while it exists.
t_noxerr console_getselectedboxes(t_jnoxwindow *c, void *, long *ac, t_atom **av)
{
    // Answers the box through the "#B" lookup on the first selected row only.
    if (!ac || !av || !c->viewer)
        return NOX_ERR_GENERIC;
    std::vector<t_postrow *> sel = viewer_selection(c->viewer);
    t_object *box = nullptr;
    if (sel.empty() || !sel[0]->object || object_obex_lookup(sel[0]->object, S("#B"), &box) != NOX_ERR_NONE || !box)
        return NOX_ERR_GENERIC;
    // A caller that gives no array or no room gets a one-atom array made here.
    if (!*av || *ac < 1) {
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
        if (!*av)
            return NOX_ERR_OUT_OF_MEM;
    }
    atom_setobj(*av, box);
    *ac = 1;
    return NOX_ERR_NONE;
}

// Always fails, so "selectedboxes" cannot be set.
t_noxerr console_setreadonly(t_jnoxwindow *, void *, long, t_atom *) { return NOX_ERR_GENERIC; }

// The active window's command target and its root patcher view (the target itself when it
// answers none).
t_object *command_target()
{
    // Both steps go by attribute; null when there is no nox object or no active window.
    t_object *nox = nox_get();
    auto *win = nox ? static_cast<t_object *>(object_attr_getobj(nox, S("activewindow"))) : nullptr;
    return win ? static_cast<t_object *>(object_attr_getobj(win, S("commandtarget"))) : nullptr;
}

// A target without "rootpatcherview", or one that answers none, is its own root.
t_object *root_view(t_object *target)
{
    t_object *root = nullptr;
    if (target && zgetfn(target, S("rootpatcherview")))
        object_method(target, S("rootpatcherview"), &root);
    return root ? root : target;
}

// "dialog": the inspector. In a console window of its own, on the first selected row's object
// (nothing selected: the command fails); in a console shown inside another window, that window's
// root view inspects the object's box, or itself when nothing is selected.
void *cmd_dialog(t_jnoxwindow *c, t_symbol *, long, t_atom *, t_atom *rv)
{
    // "own" means the console is its own window: there is no target, or the target is its own root
    // view.
    std::vector<t_postrow *> sel = viewer_selection(c->viewer);
    t_object *target = command_target();
    t_object *root = root_view(target);
    const bool own = !target || root == target;
    if (sel.empty()) {
        if (own) {
            // With nothing selected in its own window the command reports -1 in the result and as
            // its answer.
            if (rv)
                atom_setlong(rv, -1);
            return reinterpret_cast<void *>(-1);
        }
        set_result(rv);
        if (zgetfn(root, S("inspector")))
            typedmess(root, S("inspector"), 0, nullptr);
        return nullptr;
    }
    set_result(rv);
    t_postrow *r = first_with_object(sel);
    if (!r)
        return nullptr;
    t_object *obj = r->object;
    if (own) {
        object_inspect(1, &obj);
        return nullptr;
    }
    t_object *box = nullptr;
    if (object_obex_lookup(obj, S("#B"), &box) == NOX_ERR_NONE && box && zgetfn(root, S("inspector"))) {
        t_atom a;
        atom_setobj(&a, box);
        typedmess(root, S("inspector"), 1, &a);
    }
    return nullptr;
}

// Enabled when at least one row is selected, from either selection source.
long enabled_selected(t_jnoxwindow *c, t_symbol *) { return noxviewer_selectedcount(&c->viewer->ob) > 0; }
// For commands that work with any state.
long enabled_always(t_jnoxwindow *, t_symbol *) { return 1; }
// Exactly one selected row, and its object still exists.
long enabled_reveal(t_jnoxwindow *c, t_symbol *)
{
    std::vector<t_postrow *> sel = viewer_selection(c->viewer);
    return sel.size() == 1 && sel[0]->object;
}

// "dialog" needs an active command target; in a console window of its own it needs what "reveal"
// needs.
long enabled_dialog(t_jnoxwindow *c, t_symbol *s)
{
    // No active command target disables "dialog".
    t_object *target = command_target();
    if (!target)
        return 0;
    return root_view(target) == target ? enabled_reveal(c, s) : 1;
}

// "saveto": the text of every row, as "copy" writes it; no file when there is none. A file that
// cannot be created is reported and answers -1.
void *console_saveto(t_jnoxwindow *c, const char *filename, short path)
{
    // Writes rows joined as selection_text does, so the file matches what "copy" would give for
    // all rows.
    std::string text = selection_text(c->viewer, *c->viewer->rows);
    if (c->viewer->rows->empty())
        return nullptr;
    t_sysfile *f = nullptr;
    // Creates the file with the same four-character type that gettypelist and getdeftype answer.
    short err = path_createsysfile(filename, path, ('T' << 24) | ('E' << 16) | ('X' << 8) | 'T', &f);
    if (err) {
        error("saveto: error %d creating %s", err, filename ? filename : "");
        return reinterpret_cast<void *>(-1);
    }
    t_ptr_size n = text.size();
    t_noxerr werr = sysfile_write(f, &n, text.data());
    // Sets the end of file at the text size, so a longer file of the same name does not keep old
    // bytes.
    sysfile_seteof(f, static_cast<long>(text.size()));
    t_noxerr cerr = sysfile_close(f);
    if (werr || cerr) {
        error("saveto: error %ld writing %s", static_cast<long>(werr ? werr : cerr), filename ? filename : "");
        return reinterpret_cast<void *>(-1);
    }
    return nullptr;
}

// Sets the flag to mark the command as handled, and answers the enabled state from the command
// table.
void *console_updatecommand(t_jnoxwindow *c, t_symbol *cmd, long *flag)
{
    if (flag)
        *flag = 1;
    return reinterpret_cast<void *>(object_commandenabled(c, cmd));
}

// When the console's patcher is freed it is detached and forgotten, so shutdown does not free it
// again.
void *console_notify(t_jnoxwindow *c, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg == S("free") && sender == c->patcher) {
        object_detach_byptr(c, c->patcher);
        c->patcher = nullptr;
    }
    return nullptr;
}

// Always answers 1.
void *console_caninspect(t_jnoxwindow *) { return reinterpret_cast<void *>(1); }

// Answers a one-entry type list allocated here, or -1 when an argument is null or the allocation
// fails.
void *console_gettypelist(t_jnoxwindow *, long *count, uint32_t **types)
{
    if (!count || !types)
        return reinterpret_cast<void *>(-1);
    *types = static_cast<uint32_t *>(sysmem_newptr(sizeof(uint32_t)));
    if (!*types)
        return reinterpret_cast<void *>(-1);
    **types = ('T' << 24) | ('E' << 16) | ('X' << 8) | 'T';
    *count = 1;
    return nullptr;
}

// Copies ".txt" into the caller's buffer.
void *console_getdefext(t_jnoxwindow *, char *ext)
{
    if (!ext)
        return reinterpret_cast<void *>(-1);
    strcpy(ext, ".txt");
    return nullptr;
}

// Answers the same type code as gettypelist.
void *console_getdeftype(t_jnoxwindow *, uint32_t *type)
{
    if (!type)
        return reinterpret_cast<void *>(-1);
    *type = ('T' << 24) | ('E' << 16) | ('X' << 8) | 'T';
    return nullptr;
}

// Every member is checked or deleted as null-safe, so it also cleans up after a console_new that
// failed part way.
void console_free(t_jnoxwindow *c)
{
    if (c->qelem)
        qelem_free(c->qelem);
    if (c->traceq)
        object_free(c->traceq);
    if (c->clock)
        object_free(c->clock);
    // Frees texts still waiting in the ring; dequeued slots were cleared, so each text is freed
    // once.
    if (c->ring) {
        for (long i = 0; i < c->size; i++)
            if (c->ring[i].text)
                sysmem_freeptr(c->ring[i].text);
        sysmem_freeptr(c->ring);
    }
    if (c->viewer)
        object_free(c->viewer);
    if (c->state)
        object_free(c->state);
    if (c->pending)
        sysmem_freeptr(c->pending);
    delete c->refs;
    delete c->mutex;
    delete c->nextrefresh;
    delete c->delayed;
}

// Makes every part first and frees the whole object if any is missing, so a returned console has
// all of them.
t_jnoxwindow *console_new()
{
    t_noxclass *cls = s_console_class.load();
    auto *c = cls ? static_cast<t_jnoxwindow *>(object_alloc(cls)) : nullptr;
    if (!c)
        return nullptr;
    c->size = CONSOLE_RINGSIZE;
    c->mutex = new (std::nothrow) std::mutex();
    c->refs = new (std::nothrow) std::unordered_map<t_object *, long>();
    c->nextrefresh = new (std::nothrow) std::atomic<double>(0.0);
    c->delayed = new (std::nothrow) std::atomic<long>(0);
    c->ring = static_cast<RingEntry *>(sysmem_newptrclear(sizeof(RingEntry) * CONSOLE_RINGSIZE));
    c->pending = static_cast<char *>(sysmem_newptrclear(kPendingSize));
    c->qelem = qelem_new(c, drain_qelem);
    c->traceq = sysqelem_new(c, M(drain_sysqelem), nullptr, nullptr);
    c->clock = clock_new(c, refresh_clock);
    c->pname = S("");
    // The viewer is made by class name, so jnoxwindow_initclass must have registered "noxviewer"
    // first.
    c->viewer = static_cast<t_noxviewer *>(object_new_typed(S("nobox"), S("noxviewer"), 0, nullptr));
    if (!c->mutex || !c->refs || !c->nextrefresh || !c->delayed || !c->ring || !c->pending || !c->qelem ||
        !c->traceq || !c->clock || !c->viewer) {
        object_free(c);
        return nullptr;
    }
    // Registered under a unique name in the "nobox" namespace.
    object_register(S("nobox"), symbol_unique(), c);
    t_dictionary *state = nullptr;
    // A missing or unreadable state file leaves `state` null.
    if (preferences_readdictionary(CONSOLE_STATEFILE, &state) == NOX_ERR_NONE && state)
        c->state = reinterpret_cast<t_object *>(state);
    return c;
}

} // namespace

// ---- classes ---------------------------------------------------------------------------------------

void jnoxwindow_initclass(void)
{
    // Returns at once once the console class exists, so repeated calls register nothing twice.
    if (s_console_class.load())
        return;
    s_fontname = S("Arial");
    // Rows have no constructor and are made by object_alloc in make_row.
    t_noxclass *r = class_new("postrow", nullptr, M(postrow_free), sizeof(t_postrow), nullptr, 0);
    class_addmethod(r, M(postrow_notify), "notify", atomtype_private, 0);
    class_register(S("nobox"), r);
    s_postrow_class.store(r);

    t_noxclass *v = class_new("noxviewer", M(noxviewer_new), M(noxviewer_free), sizeof(t_noxviewer), nullptr,
                              atomtype_gimme, 0);
    const char *colors[] = {"brgba", "frgba", "frgba2", "frgba3", "frgba4", "frgba5"};
    const long offsets[] = {offsetof(t_noxviewer, brgba),  offsetof(t_noxviewer, frgba),
                            offsetof(t_noxviewer, frgba2), offsetof(t_noxviewer, frgba3),
                            offsetof(t_noxviewer, frgba4), offsetof(t_noxviewer, frgba5)};
    // Each color is a four-float attribute, and changing one repaints.
    for (int i = 0; i < 6; i++) {
        class_addattr(v, attr_offset_array_new(colors[i], _sym_float64, 4, 0, nullptr, nullptr, 0, offsets[i]));
        class_attr_addattr_parse(v, S(colors[i]), "paint", _sym_long, 0, "1");
    }
    class_addattr(v, attr_offset_new("rowheight", _sym_float64, 0, nullptr, nullptr, offsetof(t_noxviewer, rowheight)));
    class_addattr(v, attr_offset_new("dv", _sym_object, 0x202, nullptr, nullptr, offsetof(t_noxviewer, dv)));
    class_addmethod(v, M(noxviewer_getrowobject), "getrowobject", atomtype_private, 0);
    class_addmethod(v, M(noxviewer_getrowcolor), "getrowcolor", atomtype_private, 0);
    class_addmethod(v, M(noxviewer_getcelltext), "getcelltext", atomtype_private, 0);
    class_addmethod(v, M(noxviewer_getcellvalue), "getcellvalue", atomtype_private, 0);
    class_addmethod(v, M(noxviewer_ignore), "getcellmenu", atomtype_private, 0);
    class_addmethod(v, M(noxviewer_ignore), "selected", atomtype_private, 0);
    class_addmethod(v, M(noxviewer_columnclue), "columnclue", atomtype_private, 0);
    class_addmethod(v, M(noxviewer_cellclue), "cellclue", atomtype_private, 0);
    class_addmethod(v, M(noxviewer_doubleclick), "doubleclick", atomtype_private, 0);
    class_register(S("nobox"), v);
    s_viewer_class.store(v);

    // The console class is made last: console_new needs the viewer class and makes rows of the row
    // class.
    t_noxclass *c = class_new("jnoxwindow", nullptr, M(console_free), sizeof(t_jnoxwindow), nullptr, 0);
    class_addmethod(c, M(console_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(console_updatecommand), "updatecommand", atomtype_private, 0);
    class_addmethod(c, M(console_saveto), "saveto", atomtype_private, 0);
    class_addmethod(c, M(console_caninspect), "caninspect", atomtype_private, 0);
    class_addmethod(c, M(console_gettypelist), "gettypelist", atomtype_private, 0);
    class_addmethod(c, M(console_getdefext), "getdefext", atomtype_private, 0);
    class_addmethod(c, M(console_getdeftype), "getdeftype", atomtype_private, 0);
    class_addmethod(c, M(console_dropfiles), "dropfiles", atomtype_private, 0);
    class_addattr(c, attribute_new("selectedboxes", _sym_object, ATTR_SET_OPAQUE_USER, M(console_getselectedboxes),
                                   M(console_setreadonly)));
    class_addcommand(c, M(cmd_cut), M(enabled_selected), nullptr, "cut");
    class_addcommand(c, M(cmd_copy), M(enabled_selected), nullptr, "copy");
    class_addcommand(c, M(cmd_clr), M(enabled_selected), nullptr, "clr");
    class_addcommand(c, M(cmd_selectall), M(enabled_always), nullptr, "selectall");
    class_addcommand(c, M(cmd_sortbytime), M(enabled_always), nullptr, "sortbytime");
    class_addcommand(c, M(cmd_windsave), M(enabled_always), nullptr, "windsave");
    class_addcommand(c, M(cmd_windsaveas), M(enabled_always), nullptr, "windsaveas");
    class_addcommand(c, M(cmd_reveal), M(enabled_reveal), nullptr, "reveal");
    class_addcommand(c, M(cmd_dialog), M(enabled_dialog), nullptr, "dialog");
    class_addcommand(c, M(cmd_clearall), M(enabled_always), nullptr, "noxclearall");
    class_register(S("nobox"), c);
    s_console_class.store(c);
}

// Answers null until jnoxwindow_getinstance has made the console.
t_object *jnoxwindow_get(void) { return reinterpret_cast<t_object *>(s_console.load()); }

// Makes the console on first call and answers it from then on.
t_object *jnoxwindow_getinstance(void)
{
    if (t_jnoxwindow *c = s_console.load())
        return &c->ob;
    jnoxwindow_initclass();
    t_jnoxwindow *c = console_new();
    if (!c)
        return nullptr;
    // The console is stored before the free watcher is set, because the watcher finds it through
    // s_console.
    s_console.store(c);
    object_setfreewatcher(free_watcher);
    // Lines that waited come first, in order, as if posted now.
    console_prequeue_attach(console_line, c);
    // Queues a drain so lines taken from the prequeue are shown without waiting for a new post.
    qelem_set(c->qelem);
    return &c->ob;
}

// Shuts down in order: stop taking lines, save state, free the window, remove the watcher, then
// free the console.
void jnoxwindow_shutdown(void)
{
    t_jnoxwindow *c = s_console.load();
    if (!c)
        return;
    // Detaching first means no posting thread can enqueue into a console about to be freed.
    console_prequeue_attach(nullptr, nullptr);
    // The widths as the user left them, when a window showed the data view.
    if (c->viewmade && c->viewer && c->viewer->dv) {
        t_dictionary *d = nullptr;
        object_method(c->viewer->dv, S("savecolumnwidths"), &d);
        // Without a window the data view answers no widths: the ones kept at closing stay.
        if (d && dictionary_getentrycount(d) > 0)
            jnoxwindow_setstate(reinterpret_cast<t_object *>(d));
        else if (d)
            object_free(d);
    }
    // Writes whatever state is kept, either the widths just read or the state kept before.
    if (c->state)
        preferences_writedictionary(reinterpret_cast<t_dictionary *>(c->state), CONSOLE_STATEFILE);
    // The window goes first: its box still shows the viewer's data view.
    if (t_object *p = c->patcher) {
        object_detach_byptr(c, p);
        c->patcher = nullptr;
        object_free(p);
    }
    // The watcher is removed before s_console is cleared and the console freed, so it never
    // reaches a freed console.
    object_setfreewatcher(nullptr);
    s_console.store(nullptr);
    object_free(c);
}

// Attaching gets the patcher's "free" notification in console_notify; setting the same patcher
// again does nothing.
void jnoxwindow_setpatcher(t_object *patcher)
{
    t_jnoxwindow *c = s_console.load();
    if (!c || c->patcher == patcher)
        return;
    if (c->patcher)
        object_detach_byptr(c, c->patcher);
    c->patcher = patcher;
    if (patcher) {
        object_attach_byptr(c, patcher);
        c->viewmade = 1;
    }
}

// The console's patcher, or null without a console or a patcher.
t_object *jnoxwindow_getpatcher(void)
{
    t_jnoxwindow *c = s_console.load();
    return c ? c->patcher : nullptr;
}

// The state dictionary is still owned by the console.
t_object *jnoxwindow_getstate(void)
{
    t_jnoxwindow *c = s_console.load();
    return c ? c->state : nullptr;
}

// Takes ownership of the dictionary: it frees the old one unless it is the same object, and
// without a console frees the one passed.
void jnoxwindow_setstate(t_object *dictionary)
{
    t_jnoxwindow *c = s_console.load();
    if (!c) {
        if (dictionary)
            object_free(dictionary);
        return;
    }
    if (c->state && c->state != dictionary)
        object_free(c->state);
    c->state = dictionary;
}

// Falls back to "Arial" before the class init sets the name.
t_symbol *jnoxwindow_fontname(void) { return s_fontname ? s_fontname : S("Arial"); }
double jnoxwindow_fontsize(void) { return s_fontsize; }

// An empty name or a size of 0 or less leaves that setting unchanged.
void jnoxwindow_setfont(t_symbol *name, double size)
{
    if (name && name != S(""))
        s_fontname = name;
    if (size > 0)
        s_fontsize = size;
}

// Drains on demand on the main thread, outside the throttle.
void jnoxwindow_drain(void)
{
    if (t_jnoxwindow *c = s_console.load())
        drain(c);
}

// The viewer as a plain object, or null without a console.
t_object *jnoxwindow_viewer(void)
{
    t_noxviewer *v = viewer_of();
    return v ? &v->ob : nullptr;
}

// A null function removes the hook.
void jnoxwindow_setrowhook(t_console_rowhook fn) { s_rowhook.store(fn); }

// 0 for a null viewer or a missing list.
long noxviewer_rowcount(t_object *viewer)
{
    auto *v = reinterpret_cast<t_noxviewer *>(viewer);
    return v && v->rows ? static_cast<long>(v->rows->size()) : 0;
}

// Out-of-range indexes answer null.
t_postrow *noxviewer_getrow(t_object *viewer, long index)
{
    auto *v = reinterpret_cast<t_noxviewer *>(viewer);
    if (!v || index < 0 || index >= noxviewer_rowcount(viewer))
        return nullptr;
    return (*v->rows)[static_cast<size_t>(index)];
}

// Replaces the fallback selection; indexes past the end are skipped, so with 6 rows, first 5 and
// count 3 selects only row 5.
void noxviewer_select(t_object *viewer, long first, long count)
{
    auto *v = reinterpret_cast<t_noxviewer *>(viewer);
    if (!v)
        return;
    v->selected->clear();
    for (long i = first; i < first + count; i++)
        if (t_postrow *r = noxviewer_getrow(viewer, i))
            v->selected->push_back(r);
}

// Selects every row in the fallback list only.
void noxviewer_selectall(t_object *viewer) { noxviewer_select(viewer, 0, noxviewer_rowcount(viewer)); }

// Counts through viewer_selection, so the data view's selection wins when its hook answers.
long noxviewer_selectedcount(t_object *viewer)
{
    auto *v = reinterpret_cast<t_noxviewer *>(viewer);
    return v ? static_cast<long>(viewer_selection(v).size()) : 0;
}

// Both hooks are set together; null removes them.
void jnoxwindow_setselectionhook(t_console_selectionfn fn, t_console_selectallfn selectall)
{
    s_selectionhook.store(fn);
    s_selectallhook.store(selectall);
}

// Error, warning and bug rows get their own color; other rows alternate between brgba (even) and
// frgba (odd).
void noxviewer_rowcolor(t_object *viewer, t_postrow *row, long odd, double *rgba)
{
    auto *v = reinterpret_cast<t_noxviewer *>(viewer);
    if (!v || !row || !rgba)
        return;
    const double *base = row->kind == POST_KIND_ERROR     ? v->frgba3
                         : row->kind == POST_KIND_WARNING ? v->frgba4
                         : row->kind == POST_KIND_BUG     ? v->frgba5
                                                          : nullptr;
    if (!base) {
        memcpy(rgba, odd ? v->frgba : v->brgba, 4 * sizeof(double));
        return;
    }
    memcpy(rgba, base, 4 * sizeof(double));
    // Odd special rows are darkened: with darken 0.07, a component of 0.5 becomes 0.5 / 1.07,
    // about 0.467; alpha is unchanged.
    if (odd)
        for (int i = 0; i < 3; i++)
            rgba[i] = base[i] / (1 + v->darken);
}

// ---- revealing objects -----------------------------------------------------------------------------------

t_object *object_reveal(t_object *x, long open)
{
    // Works only for an object that finds its patcher through "#P"; otherwise null.
    if (!x)
        return nullptr;
    t_object *patcher = nullptr;
    if (object_obex_lookup(x, S("#P"), &patcher) != NOX_ERR_NONE || !patcher)
        return nullptr;
    // Without `open`, answers what "getnthview" gives for index 0 and opens nothing.
    if (!open)
        return static_cast<t_object *>(object_method(patcher, S("getnthview"), nullptr));
    // A view that is not inside a bpatcher holder; else the first one that is.
    t_object *view = nullptr, *held = nullptr;
    // The patcher answers its view count as an attribute; an object that has no such attribute
    // may answer it as a message. Sent as a message to a patcher it would run the attribute's
    // setter with no values.
    long n = object_attr_get(patcher, S("numviews"))
                 ? static_cast<long>(object_attr_getlong(patcher, S("numviews")))
                 : reinterpret_cast<long>(object_method(patcher, S("numviews")));
    // Takes the first view not inside a bpatcher holder and stops; until then it keeps the first
    // held view as a fallback.
    for (long i = 0; i < n && !view; i++) {
        auto *v = static_cast<t_object *>(object_method(patcher, S("getnthview"), reinterpret_cast<void *>(i)));
        if (!v)
            continue;
        auto *holder = static_cast<t_object *>(object_method(v, S("getholder")));
        if (holder && object_classname(holder) == S("bpatcher_holder")) {
            if (!held)
                held = v;
        } else {
            view = v;
        }
    }
    // "getassoc" answers through its out-argument (the patcher's message writes there).
    t_object *assoc = nullptr;
    // Makes nothing to open without "openassoc".
    object_method(patcher, S("getassoc"), &assoc);
    bool opens = assoc && zgetfn(assoc, S("openassoc"));
    // With no free view: the association's open, then a new patcherview, then the held view, in
    // that order.
    if (!view) {
        if (opens)
            view = static_cast<t_object *>(object_method(assoc, S("openassoc"), patcher));
        if (!view && class_getifloaded(S("nobox"), S("patcherview"))) {
            // A view is made from its patcher as an atom, as the patcher makes its own views.
            t_atom pa;
            atom_setobj(&pa, patcher);
            view = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 1, &pa));
        }
        if (!view)
            view = held;
    }
    if (opens)
        if (auto *r = static_cast<t_object *>(object_method(assoc, S("openassoc"), patcher)))
            return r;
    // A found view is made visible and answered; with no view the patcher itself is made visible.
    if (view) {
        object_method(view, S("vis"));
        return view;
    }
    object_method(patcher, S("vis"));
    return static_cast<t_object *>(object_method(patcher, S("getnthview"), nullptr));
}

// Tinges at most 256 objects, the size of the atom array on the stack; any beyond that are left
// out.
void *object_tinge(t_object *view, long count, t_object **objects, void *data)
{
    if (!view || count <= 0 || !objects)
        return nullptr;
    long n = std::min<long>(count, 256);
    t_atom atoms[256];
    for (long i = 0; i < n; i++)
        atom_setobj(&atoms[i], objects[i]);
    return object_method(view, S("tinge"), reinterpret_cast<void *>(n), atoms, data, reinterpret_cast<void *>(1),
                         reinterpret_cast<void *>(1));
}

// Opens the first object's patcher if needed and tinges all the objects in the view found.
void object_show(long count, t_object **objects, void *data)
{
    if (count <= 0 || !objects)
        return;
    object_tinge(object_reveal(objects[0], 1), count, objects, data);
}

// As object_show, but without opening a patcher.
void object_show_ifvisible(long count, t_object **objects, void *data)
{
    if (count <= 0 || !objects)
        return;
    object_tinge(object_reveal(objects[0], 0), count, objects, data);
}

// Opens the first object's patcher, then sends its view "inspector" with the boxes found through
// "#B"; objects without a box are skipped.
void object_inspect(long count, t_object **objects)
{
    if (count <= 0 || !objects)
        return;
    t_object *view = object_reveal(objects[0], 1);
    if (!view)
        return;
    std::vector<t_atom> boxes;
    for (long i = 0; i < count; i++) {
        t_object *box = nullptr;
        if (objects[i] && object_obex_lookup(objects[i], S("#B"), &box) == NOX_ERR_NONE && box) {
            t_atom a;
            atom_setobj(&a, box);
            boxes.push_back(a);
        }
    }
    object_method(view, S("inspector"), reinterpret_cast<void *>(static_cast<t_ptr_int>(boxes.size())), boxes.data());
}

// Always answers 0 for both coordinates; null pointers are skipped.
void post_getpos(short *x, short *y)
{
    if (x)
        *x = 0;
    if (y)
        *y = 0;
}
