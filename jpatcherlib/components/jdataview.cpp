// The data view: sections and rows, columns by name and id, the component list and its
// notifications, the settings, redraws, sorting, type-to-select, text export, container sizing and
// the client protocol wrappers; the class "jdataview" with its typed settings and direct calls.
#include "jpatcherlib/components/jdataview.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/sched/defer.h"
#include "core/sched/qelem.h"
#include "core/shell/jclue.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/jdataview_component.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

using nox_kernel_internal::as_method;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Texts asked for are cut to 511 characters plus the terminator, so sorting, type-to-select and
// export compare or show at most that many.
constexpr long kTextSize = 512;     // cell texts asked for sorting, type-to-select and export
constexpr long kNavTextSize = 32;   // a type-to-select entry keeps 31 characters
constexpr long kTypedMax = 87;      // typed text compared, at most
constexpr long kEditDelayMs = 300;  // an edit request opens the editor this much later

// Pairs a component with the patcher view it was made for. A null view stands for a component made
// without one, and component_for with a null view answers the front entry whatever its view.
struct ComponentEntry {
    DataViewComponentInterface *component;
    t_object *view;
};

// One row's search-column text, upper-cased and cut to fit, beside the row it leads to. The cache
// holds these sorted by that text, so navigate can walk them in order.
struct NavEntry {
    char text[kNavTextSize];
    void *row;
};

// The lists of a data view. Owned: the columns and the sections (with their index maps).
struct Body {
    // Kept in the order patchervis added them: first_component and every null-view lookup use the
    // front entry.
    std::vector<ComponentEntry> components;
    // byname and byid index the same column objects as the columns vector; add_column and
    // jdataview_deletecolumn change all three together.
    std::unordered_map<t_symbol *, t_jcolumn *> byname;
    std::unordered_map<long, t_jcolumn *> byid;
    // Columns in insertion order, each placed before the column named by its "before" symbol when
    // one exists. Used when no component gives a header order.
    std::vector<t_jcolumn *> columns;
    // The front section is the default one made by jdataview_new. jdataview_clear keeps it and
    // frees the rest, so a live view always has one.
    std::vector<t_jdv_section *> sections;
    // Built on the first keynavigate after a clear. navbuilt tells whether it must be rebuilt;
    // clear_navcache resets both.
    std::vector<NavEntry> navcache;
    bool navbuilt = false;
};

// Set once by jdataview_initclass; a later call still runs the indexmap and jcolumn class set-up,
// then returns early.
t_noxclass *s_jdataview_class = nullptr;
// With no factory, jdataview_patchervis makes no component and the view stays without any.
DataViewComponentFactory s_factory = nullptr;

// The sort record handed to a client's "sortdata"; one sort at a time.
t_jdv_sortrec s_sortrec = {nullptr, 0, nullptr, nullptr};
// Set only while jdataview_sort runs, because s_sortrec is a single shared record.
bool s_sorting = false;

// dv->body is the Body made in jdataview_new. jdataview_free deletes it and nulls the pointer, so
// every caller checks for null.
Body *body_of(t_jdataview *dv) { return dv ? static_cast<Body *>(dv->body) : nullptr; }

// Rows added without a section go here; null only when dv or its body is null.
t_jdv_section *first_section(t_jdataview *dv)
{
    Body *b = body_of(dv);
    return b && !b->sections.empty() ? b->sections.front() : nullptr;
}

// A linear search, used to reject section pointers that are not, or no longer, in this view: for
// example after jdataview_clear freed them while a deferred call still held one.
bool has_section(Body *b, t_jdv_section *s)
{
    if (!b || !s)
        return false;
    for (t_jdv_section *x : b->sections)
        if (x == s)
            return true;
    return false;
}

DataViewComponentInterface *first_component(t_jdataview *dv)
{
    Body *b = body_of(dv);
    return b && !b->components.empty() ? b->components.front().component : nullptr;
}

// Does not check b for null; its callers pass a body they have already checked.
bool has_component(Body *b, DataViewComponentInterface *c)
{
    for (const ComponentEntry &e : b->components)
        if (e.component == c)
            return true;
    return false;
}

// The component of a patcher view; the first component for a null view.
DataViewComponentInterface *component_for(t_jdataview *dv, t_object *view)
{
    // Matches the view pointer exactly. A view that never had a component gets null, not the front
    // entry.
    Body *b = body_of(dv);
    if (!b || b->components.empty())
        return nullptr;
    if (!view)
        return b->components.front().component;
    for (const ComponentEntry &e : b->components)
        if (e.view == view)
            return e.component;
    return nullptr;
}

// Every component of dv gets the notification; data is passed to each unchanged.
void notify(t_jdataview *dv, const char *name, void *data = nullptr)
{
    jdataview_notifycomponents(dv, S(name), data);
}

// The memory starts zeroed, so fields not set here begin as 0 or null. If the row map cannot be
// made the section is freed and null comes back. A null name becomes the empty symbol.
t_jdv_section *section_new(const char *name, void *assoc, struct _jsurface *icon, char open, char headervisible)
{
    auto *s = static_cast<t_jdv_section *>(sysmem_newptrclear(sizeof(t_jdv_section)));
    if (!s)
        return nullptr;
    s->rows = indexmap_new();
    if (!s->rows) {
        sysmem_freeptr(s);
        return nullptr;
    }
    s->name = gensym(name ? name : "");
    s->open = open ? 1 : 0;
    s->headervisible = headervisible ? 1 : 0;
    s->assoc = assoc;
    s->icon = icon;
    return s;
}

// Frees the row map and the section record; callers remove the pointer from the section list
// themselves.
void section_free(t_jdv_section *s)
{
    if (!s)
        return;
    if (s->rows)
        object_free(s->rows);
    sysmem_freeptr(s);
}

// A new null-terminated array of rows for the caller to free with sysmem_freeptr; null when empty.
void **row_array(const std::vector<void *> &rows)
{
    if (rows.empty())
        return nullptr;
    auto **a = static_cast<void **>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(void *) * (rows.size() + 1))));
    if (!a)
        return nullptr;
    for (size_t i = 0; i < rows.size(); i++)
        a[i] = rows[i];
    a[rows.size()] = nullptr;
    return a;
}

// shrink_to_fit returns the memory as well. navbuilt false makes the next non-empty keynavigate
// rebuild the texts from the current search column.
void clear_navcache(Body *b)
{
    b->navcache.clear();
    b->navcache.shrink_to_fit();
    b->navbuilt = false;
}

// ---- redraws ----

void redraw_qelem(void *arg)
{
    // The qelem callback, set from redrawrow or redrawcell when the whole view is to be redrawn.
    // Requests made before it runs end in a single "cellschanged".
    notify(static_cast<t_jdataview *>(arg), "cellschanged");
}

// (column id, row index, section): delivered on the main thread. A section gone meanwhile (the
// data view was cleared) drops the call.
void deliver_cellnotification(t_object *x, t_symbol *s, short argc, t_atom *argv)
{
    // The atoms come in pack_cell's order (column, row, section), while t_celldesc is built below
    // in the order row, column, section, value.
    auto *dv = reinterpret_cast<t_jdataview *>(x);
    if (!dv || !s || argc < 2 || !argv)
        return;
    long column = static_cast<long>(atom_getlong(argv));
    long row = static_cast<long>(atom_getlong(argv + 1));
    auto *section = argc > 2 ? reinterpret_cast<t_jdv_section *>(atom_getobj(argv + 2)) : nullptr;
    // A -1 that makes the single-cell or single-row message meaningless widens it to a redraw of
    // every cell. This is checked before the section test, so the redraw still happens after a
    // clear.
    if ((s == S("rowchanged") && row == -1) || (s == S("1cellchanged") && (column == -1 || row == -1))) {
        notify(dv, "cellschanged");
        return;
    }
    if (!has_section(body_of(dv), section))
        return;
    t_celldesc d = {row, column, section, 0};
    jdataview_notifycomponents(dv, s, &d);
}

// The section pointer rides in an object atom; deliver_cellnotification reads it back with
// atom_getobj and checks it against the section list before using it.
void pack_cell(t_atom *a, long column, long row, t_jdv_section *section)
{
    atom_setlong(a, column);
    atom_setlong(a + 1, row);
    atom_setobj(a + 2, reinterpret_cast<t_object *>(section));
}

// A redraw asked for off the main thread: the row is looked up there (the row lists are changed
// on the main thread only, so they are read there too).
void redraw_request(t_object *x, t_symbol *s, short argc, t_atom *argv)
{
    // argv[0] holds the column symbol (_sym_nothing for a whole row) and argv[1] the row. The
    // public call is made again here, now on the main thread, so it takes its main-thread path.
    auto *dv = reinterpret_cast<t_jdataview *>(x);
    if (!dv || argc < 2 || !argv)
        return;
    void *row = atom_getobj(argv + 1);
    if (s == S("redrawrow"))
        jdataview_redrawrow(dv, row);
    else
        jdataview_redrawcell(dv, atom_getsym(argv), row);
}

// Queued with defer_low by jdataview_patchervis, so it runs after the component has been set up
// and listed. The component pointer travels in an object atom.
void deferred_init(t_object *x, t_symbol *, short argc, t_atom *argv)
{
    auto *dv = reinterpret_cast<t_jdataview *>(x);
    Body *b = body_of(dv);
    if (!b || argc < 1 || !argv)
        return;
    auto *c = reinterpret_cast<DataViewComponentInterface *>(atom_getobj(argv));
    if (has_component(b, c)) // it may have been taken out meanwhile
        c->deferredInitHack();
}

// Runs kEditDelayMs after jdataview_editcell. It goes through deliver_cellnotification, so an edit
// aimed at a section freed in the meantime is dropped.
void deferred_edit(t_object *x, t_symbol *, short argc, t_atom *argv)
{
    deliver_cellnotification(x, S("editcell"), argc, argv);
}

// ---- the client ----

bool client_has(t_jdataview *dv, t_symbol *msg)
{
    // True only when the client's class has a method of that name. Optional protocol messages are
    // sent only when this holds.
    return dv && dv->client && msg && zgetfn(dv->client, msg);
}

t_symbol *colname_of(t_jcolumn *c) { return c ? c->name : nullptr; }

// Asks the client one cell question for many rows: the client's method is looked up once and
// called directly (as object_method would call it), so a pass over many rows costs one lookup.
// Without a client or a column name every answer is empty, as the wrappers answer.
class CellAsker
{
  public:
    // client_ stays null without a view or a column name, so fn_ is null too and text and number
    // give empty answers, as the wrappers do.
    CellAsker(t_jdataview *dv, t_symbol *colname, const char *msg)
        : client_(dv && colname ? dv->client : nullptr), colname_(colname)
    {
        fn_ = client_ ? zgetfn(client_, gensym(msg)) : nullptr;
    }
    // The cell's text in buf (size bytes, always ended).
    void text(void *row, char *buf, long size) const
    {
        buf[0] = 0;
        if (fn_ && row)
            fn_(client_, colname_, row, buf, reinterpret_cast<void *>(static_cast<t_ptr_int>(size)));
        // Ends the text inside the buffer even when the client filled every byte.
        buf[size - 1] = 0;
    }
    // The cell's first value as a number, 0 without one.
    double number(void *row) const
    {
        long count = 1;
        t_atom a;
        atom_setlong(&a, 0);
        if (!fn_ || !row)
            return 0.;
        fn_(client_, colname_, row, &count, &a);
        return count >= 1 ? atom_getfloat(&a) : 0.;
    }

  private:
    t_object *client_;
    t_symbol *colname_;
    method fn_;
};

// ---- sorting ----

// Sorts one section by keys fetched once per row: the rows' texts (lower-cased, so a plain byte
// comparison orders them as strcasecmp does) or numbers (NaN after every number, so the order
// stays a strict one). Stable: rows with equal keys keep their order in both directions.
void sort_section_bytext(t_jdataview *dv, t_jdv_section *s, t_symbol *colname, bool forward)
{
    // Fewer than two rows are already in order. Texts are gathered once per row rather than once
    // per comparison.
    long n = indexmap_getsize(s->rows);
    if (n < 2)
        return;
    CellAsker ask(dv, colname, "getcelltext");
    // All texts are stored back to back with their terminators, and offsets[i] is where row i's
    // text starts. For texts "B" and "a", arena is "b\0a\0" and offsets are {0, 2}; a forward sort
    // gives the order {1, 0}.
    std::vector<char> arena;
    std::vector<size_t> offsets(static_cast<size_t>(n));
    char buf[kTextSize];
    for (long i = 0; i < n; i++) {
        ask.text(indexmap_datafromindex(s->rows, i), buf, kTextSize);
        offsets[static_cast<size_t>(i)] = arena.size();
        for (const char *c = buf; *c; c++)
            arena.push_back(static_cast<char>(tolower(static_cast<unsigned char>(*c))));
        arena.push_back(0);
    }
    std::vector<uint32_t> order(static_cast<size_t>(n));
    for (uint32_t i = 0; i < order.size(); i++)
        order[i] = i;
    const char *base = arena.data();
    // The backward pass compares with > rather than reversing a forward result, because a reversal
    // would also flip the order of equal keys.
    if (forward)
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return strcmp(base + offsets[a], base + offsets[b]) < 0; });
    else
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return strcmp(base + offsets[a], base + offsets[b]) > 0; });
    // Rows are fetched by their old indices before indexmap_reorder moves them.
    std::vector<void *> rows(order.size());
    for (size_t i = 0; i < order.size(); i++)
        rows[i] = indexmap_datafromindex(s->rows, static_cast<long>(order[i]));
    indexmap_reorder(s->rows, n, rows.data());
}

// Numbers come from "getcellvalue", one per row; a cell without a value counts as 0.
void sort_section_bynumber(t_jdataview *dv, t_jdv_section *s, t_symbol *colname, bool forward)
{
    long n = indexmap_getsize(s->rows);
    if (n < 2)
        return;
    CellAsker ask(dv, colname, "getcellvalue");
    // Each key travels with its row, so the sorted pairs give the new row order directly.
    std::vector<std::pair<double, void *>> v(static_cast<size_t>(n));
    for (long i = 0; i < n; i++) {
        void *row = indexmap_datafromindex(s->rows, i);
        v[static_cast<size_t>(i)] = {ask.number(row), row};
    }
    // NaN sorts after every number; NaNs are equal among themselves.
    auto less = [](double a, double b) { return std::isnan(a) ? false : std::isnan(b) ? true : a < b; };
    if (forward)
        std::stable_sort(v.begin(), v.end(), [&](const auto &a, const auto &b) { return less(a.first, b.first); });
    else
        std::stable_sort(v.begin(), v.end(), [&](const auto &a, const auto &b) { return less(b.first, a.first); });
    std::vector<void *> rows(v.size());
    for (size_t i = 0; i < v.size(); i++)
        rows[i] = v[i].second;
    indexmap_reorder(s->rows, n, rows.data());
}

// ---- type-to-select ----

void upper_copy(char *to, const char *from, size_t max)
{
    size_t i = 0;
    for (; i + 1 < max && from[i]; i++)
        to[i] = static_cast<char>(toupper(static_cast<unsigned char>(from[i])));
    to[i] = 0;
}

// Only open sections are read, so rows in closed sections cannot be reached by typing. Texts come
// from the search column.
void build_navcache(t_jdataview *dv, Body *b)
{
    clear_navcache(b);
    CellAsker ask(dv, colname_of(dv->searchcolumn), "getcelltext");
    char buf[kTextSize];
    for (t_jdv_section *s : b->sections) {
        if (!s->open)
            continue;
        long n = indexmap_getsize(s->rows);
        for (long i = 0; i < n; i++) {
            NavEntry e;
            e.row = indexmap_datafromindex(s->rows, i);
            ask.text(e.row, buf, kTextSize);
            upper_copy(e.text, buf, sizeof e.text);
            b->navcache.push_back(e);
        }
    }
    // The stable sort keeps rows with equal texts in section order, so the first of them is the
    // one chosen.
    std::stable_sort(b->navcache.begin(), b->navcache.end(),
                     [](const NavEntry &a, const NavEntry &c) { return strcmp(a.text, c.text) < 0; });
    b->navbuilt = true;
}

// The row whose text the typed text reaches furthest into; where none starts with its first
// character, the row where the text would sort in; else the first or last row.
void *navigate(const std::vector<NavEntry> &cache, const char *typed)
{
    // Empty typed text or an empty cache selects nothing.
    if (cache.empty() || !typed[0])
        return nullptr;
    const NavEntry *best = nullptr;
    size_t bestlen = 0;
    unsigned char t0 = static_cast<unsigned char>(typed[0]);
    unsigned char prev = 0;
    // An entry replaces best only when it matches more typed characters than best does, so among
    // equally good entries the first in sorted order wins. Example: cache "APPLE", "APRICOT",
    // "BANANA" and typed "APR". APPLE reaches 2 characters, APRICOT reaches 3, and BANANA differs
    // at 0 < 3, which stops the walk.
    for (size_t k = 0; k < cache.size(); k++) {
        const NavEntry &e = cache[k];
        bool stop = false;
        for (size_t i = 0; typed[i]; i++) {
            if (e.text[i] != typed[i]) {
                // Stopping is sound because the cache is sorted: an entry after best that already
                // differs before best's match length sorts above it there, and so do all later
                // entries.
                if (i < bestlen && best && best != &e)
                    stop = true;
                break;
            }
            if (i >= bestlen) {
                best = &e;
                bestlen = i + 1;
            }
        }
        if (stop)
            break;
        unsigned char first = static_cast<unsigned char>(e.text[0]);
        // Where nothing has matched yet, an entry is taken when the typed first character falls
        // between the previous entry's first character and its own. With "APPLE", "BANANA", "DATE"
        // and typed "C", the walk lands on DATE, since B <= C <= D. bestlen 0 lets a later real
        // match replace it.
        if (!best && k != 0 && first >= t0 && t0 >= prev) {
            best = &e;
            bestlen = 0;
        }
        prev = first;
    }
    if (best)
        return best->row;
    // Typed text below every entry gives the first row, above every entry the last: "0" gives
    // APPLE and "Z" gives DATE.
    if (t0 <= static_cast<unsigned char>(cache.front().text[0]))
        return cache.front().row;
    if (t0 >= static_cast<unsigned char>(cache.back().text[0]))
        return cache.back().row;
    return nullptr;
}

// ---- the class's methods ----

void *jdataview_new_method(t_symbol *, long, t_atom *) { return jdataview_new(); }

// The class's free method; also used by jdataview_new when creation fails part way. It returns at
// once once the body is gone.
void jdataview_free(t_jdataview *dv)
{
    Body *b = body_of(dv);
    if (!b)
        return;
    b->byname.clear();
    // A component in the middle of a cell change must not send its end-change message to a
    // client that is going away.
    if (!b->components.empty() && dv->inchange)
        notify(dv, "wantfree");
    b->components.clear();
    b->byid.clear();
    for (t_jcolumn *c : b->columns) {
        // The back-pointer is cleared before the column is freed.
        c->dataview = nullptr;
        object_free(c);
    }
    b->columns.clear();
    if (dv->qelem)
        qelem_free(static_cast<t_qelem *>(dv->qelem));
    dv->qelem = nullptr;
    for (t_jdv_section *s : b->sections)
        section_free(s);
    b->sections.clear();
    delete b;
    dv->body = nullptr;
}

// Typed settings: one handler, a table by selector.
enum class SettingKind { Flag, LowByte, Long, Double, Symbol, Color, TwoLongs };

// fn holds a setter whose real type is chosen by kind; jdataview_typedsetting casts it back, so
// the kind must match the setter's signature.
struct Setting {
    const char *selector;
    SettingKind kind;
    void *fn;
};

// The selector string is the setter's name, so the message "setheight" reaches
// jdataview_setheight.
#define SETTING(name, kind) {#name, SettingKind::kind, reinterpret_cast<void *>(jdataview_##name)}
const Setting kSettings[] = {
    SETTING(setheight, Long),
    SETTING(setcolumnheaderheight, Double),
    SETTING(setfontname, Symbol),
    SETTING(setfontsize, Double),
    SETTING(setusesystemfont, Flag),
    SETTING(setusecharheightfont, Flag),
    SETTING(setrowcolor1, Color),
    SETTING(setrowcolor2, Color),
    SETTING(setselectcolor, Color),
    SETTING(setcustomselectcolor, LowByte),
    SETTING(setusegradient, Flag),
    SETTING(setdrawgrid, LowByte),
    SETTING(setpaintcellseparator, LowByte),
    SETTING(setrowinset, TwoLongs),
    SETTING(setborderthickness, Long),
    SETTING(setbordercolor, Color),
    SETTING(setcanselectmultiple, Flag),
    SETTING(setkeyfocusable, Flag),
    SETTING(setenabledeletekey, Flag),
    SETTING(setoverridefocus, Flag),
    SETTING(setdragenabled, Flag),
    SETTING(setautosizeright, Flag),
    SETTING(setautosizebottom, Flag),
    SETTING(setautosizerightcolumn, Flag),
    SETTING(setcolumnheadercluemsg, Symbol),
    SETTING(setscrollvisible, TwoLongs),
};
#undef SETTING

bool is_number(const t_atom *a) { return atom_gettype(a) == atomtype_long || atom_gettype(a) == atomtype_float; }

// The class method for every typed setting. The selector is looked up in kSettings by its string,
// and the atoms are checked for number and type before the setter is called. Unknown selectors do
// nothing. Example: "setrowinset 2 3" needs two numbers and calls jdataview_setrowinset(dv, 2, 3);
// "setfontname 12" posts "setfontname: needs 1 symbol". It always answers null.
void *jdataview_typedsetting(t_jdataview *dv, t_symbol *s, long ac, t_atom *av)
{
    if (!dv || !s)
        return nullptr;
    for (const Setting &st : kSettings) {
        if (strcmp(st.selector, s->name) != 0)
            continue;
        // Colors take red, green, blue and alpha; TwoLongs take two numbers; every other kind
        // takes one atom.
        long need = st.kind == SettingKind::Color ? 4 : st.kind == SettingKind::TwoLongs ? 2 : 1;
        bool ok = ac >= need && av;
        for (long i = 0; ok && i < need; i++)
            ok = st.kind == SettingKind::Symbol ? atom_gettype(av + i) == atomtype_sym : is_number(av + i);
        if (!ok) {
            object_error(&dv->ob, "%s: needs %ld %s", s->name, need,
                         st.kind == SettingKind::Symbol ? "symbol" : need > 1 ? "numbers" : "number");
            return nullptr;
        }
        switch (st.kind) {
        case SettingKind::Flag:
        // Flag, LowByte and Long all pass a long; how it is stored differs inside each setter.
        case SettingKind::LowByte:
        case SettingKind::Long:
            reinterpret_cast<void (*)(t_jdataview *, long)>(st.fn)(dv, static_cast<long>(atom_getlong(av)));
            break;
        case SettingKind::Double:
            reinterpret_cast<void (*)(t_jdataview *, double)>(st.fn)(dv, atom_getfloat(av));
            break;
        case SettingKind::Symbol:
            reinterpret_cast<void (*)(t_jdataview *, t_symbol *)>(st.fn)(dv, atom_getsym(av));
            break;
        case SettingKind::Color: {
            t_jrgba c = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
            reinterpret_cast<void (*)(t_jdataview *, const t_jrgba *)>(st.fn)(dv, &c);
            break;
        }
        case SettingKind::TwoLongs:
            reinterpret_cast<void (*)(t_jdataview *, long, long)>(st.fn)(dv, static_cast<long>(atom_getlong(av)),
                                                                         static_cast<long>(atom_getlong(av + 1)));
            break;
        }
        return nullptr;
    }
    return nullptr;
}

void *jdataview_showhidden(t_jdataview *dv)
{
    notify(dv, "showallcolumns");
    return nullptr;
}

// Direct calls answer through the method's pointer-sized return value, so the height is packed
// into it.
void *getheight_method(t_jdataview *dv) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(jdataview_getheight(dv))); }

// Direct calls with word-size arguments, bound to the operations of the same name.
struct DirectCall {
    const char *selector;
    method fn;
};

} // namespace

// ---- start-up and factory ---------------------------------------------------------------------------

void jdataview_setcomponentfactory(DataViewComponentFactory factory) { s_factory = factory; }
DataViewComponentFactory jdataview_getcomponentfactory() { return s_factory; }

// Appends to out without clearing it. jdataview_getallrows relies on this to gather every section
// into one vector.
void DataViewComponentInterface::getSectionRows(t_jdv_section *section, std::vector<void *> &out)
{
    if (!section)
        return;
    long n = indexmap_getsize(section->rows);
    for (long i = 0; i < n; i++)
        out.push_back(indexmap_datafromindex(section->rows, i));
}

// The index map and column classes are set up on every call, even after this class exists. Typed
// settings are registered with atomtype_gimme so their atoms reach jdataview_typedsetting for
// checking. Direct calls are registered with atomtype_private and take their C arguments as they
// are.
void jdataview_initclass(void)
{
    indexmap_initclass();
    jcolumn_initclass();
    if (s_jdataview_class)
        return;
    t_noxclass *c = class_new("jdataview", as_method(jdataview_new_method), as_method(jdataview_free),
                              sizeof(t_jdataview), nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    for (const Setting &st : kSettings)
        class_addmethod(c, as_method(jdataview_typedsetting), st.selector, atomtype_gimme, 0);
    const DirectCall direct[] = {
        {"setclient", as_method(jdataview_setclient)},
        {"patchervis", as_method(jdataview_patchervis)},
        {"patcherinvis", as_method(jdataview_patcherinvis)},
        {"notifycomponents", as_method(jdataview_notifycomponents)},
        {"showhidden", as_method(jdataview_showhidden)},
        {"getheight", as_method(getheight_method)},
        {"addcolumn", as_method(jdataview_addcolumn)},
        {"addcolumn_hidden", as_method(jdataview_addcolumn_hidden)},
        {"deletecolumn", as_method(jdataview_deletecolumn)},
        {"getnamedcolumn", as_method(jdataview_getnamedcolumn)},
        {"addrow", as_method(jdataview_addrow)},
        {"addrows", as_method(jdataview_addrows)},
        {"deleterow", as_method(jdataview_deleterow)},
        {"deleterows", as_method(jdataview_deleterows)},
        {"clear", as_method(jdataview_clear)},
        {"showrow", as_method(jdataview_showrow)},
        {"redrawrow", as_method(jdataview_redrawrow)},
        {"redrawcell", as_method(jdataview_redrawcell)},
        {"selectcell", as_method(jdataview_selectcell)},
        {"selectnone", as_method(jdataview_selectnone)},
        // For clients in the model layer, which reach the data view by message only: a new
        // null-terminated array (sysmem_freeptr), or null when no row is selected.
        {"getselectedrows", as_method(jdataview_getselectedrows)},
        {"editcell", as_method(jdataview_editcell)},
        {"sort", as_method(jdataview_sort)},
        {"sortcolumn", as_method(jdataview_sortcolumn)},
        {"resort", as_method(jdataview_resort)},
        {"savecolumnwidths", as_method(jdataview_savecolumnwidths)},
        {"restorecolumnwidths", as_method(jdataview_restorecolumnwidths)},
        {"keynavigate", as_method(jdataview_keynavigate)},
    };
    for (const DirectCall &d : direct)
        class_addmethod(c, d.fn, d.selector, atomtype_private, 0);
    // Registered in the nobox namespace.
    class_register(_sym_nobox, c);
    s_jdataview_class = c;
}

// ---- creation, client and components -----------------------------------------------------------------

t_jdataview *jdataview_new(void)
{
    if (!s_jdataview_class)
        jdataview_initclass();
    auto *dv = s_jdataview_class ? static_cast<t_jdataview *>(object_alloc(s_jdataview_class)) : nullptr;
    if (!dv)
        return nullptr;
    auto *b = new (std::nothrow) Body();
    dv->body = b;
    t_jdv_section *s = b ? section_new("default", nullptr, nullptr, 1, 0) : nullptr;
    if (s)
        b->sections.push_back(s);
    dv->qelem = qelem_new(dv, redraw_qelem);
    // If the body, the default section or the qelem is missing, the object goes back through the
    // class's free method and null is returned.
    if (!b || !s || !dv->qelem) {
        object_free(dv);
        return nullptr;
    }
    // Ties the qelem to the view's object.
    qelem_setowner(static_cast<t_qelem *>(dv->qelem), &dv->ob);
    dv->rowheight = 18.;
    dv->rowcolor1 = {1., 1., 1., 1.};
    dv->rowcolor2 = {0.95, 0.95, 0.95, 1.};
    dv->selectcolor = {0., 0., 0., 0.};
    t_symbol *font = preferences_getsym("system_fontname");
    // The system font preference is used when it is set to something other than the empty symbol;
    // otherwise Arial.
    dv->fontname = font && font != _sym_nothing ? font : S("Arial");
    dv->fontsize = 14.;
    dv->columnheaderheight = 22.;
    dv->drawgrid = 1;
    dv->keyfocusable = 1;
    dv->hscrollshown = 1;
    dv->vscrollshown = 1;
    dv->usesystemfont = 1;
    return dv;
}

// Every protocol wrapper sends to this object; with a null client the wrappers answer their empty
// defaults.
void jdataview_setclient(t_jdataview *dv, t_object *client)
{
    if (dv)
        dv->client = client;
}

t_object *jdataview_getclient(t_jdataview *dv) { return dv ? dv->client : nullptr; }

// Makes one component for a patcher view; a view that already has one gets no second. A null view
// is not checked for duplicates. The order matters: "usecharheight" goes before the component's
// own patchervis, the current settings are replayed as notifications before it is listed, and a
// sort column asked for while no component existed is handed over once and then forgotten.
void jdataview_patchervis(t_jdataview *dv, t_object *patcherview, t_object *box)
{
    Body *b = body_of(dv);
    if (!b || !s_factory || (patcherview && component_for(dv, patcherview)))
        return;
    DataViewComponentInterface *c = s_factory(dv);
    if (!c)
        return;
    if (dv->usecharheightfont)
        c->handleNotification(dv, S("usecharheight"), nullptr);
    c->patchervis(patcherview);
    if (patcherview)
        object_method(patcherview, S("setcontainedcomponent"), box, c->getComponent());
    for (const char *n : {"rowheightchanged", "fontnamechanged", "fontsizechanged", "canselectchanged", "update",
                          "keyfocuschanged", "borderchanged"})
        c->handleNotification(dv, S(n), nullptr);
    b->components.push_back({c, patcherview});
    // Scroll-bar visibility is passed on only after jdataview_setscrollvisible has been called;
    // until then each component keeps its own.
    if (dv->scrollbarsset)
        c->setScrollBarsShown(dv->vscrollshown != 0, dv->hscrollshown != 0);
    if (dv->pendingsortcolumn) {
        c->handleNotification(dv, S("sortcolumn"), dv->pendingsortcolumn);
        dv->pendingsortcolumn = nullptr;
    }
    t_atom a;
    atom_setobj(&a, reinterpret_cast<t_object *>(c));
    // The rest of the set-up runs later at low priority; deferred_init skips it if the component
    // was taken out in between.
    defer_low(dv, as_method(deferred_init), nullptr, 1, &a);
}

void jdataview_patcherinvis(t_jdataview *dv, t_object *patcherview)
{
    // Only the first entry for the view is removed. It is erased before the component's
    // patcherinvis runs, so notifications sent meanwhile no longer reach it.
    Body *b = body_of(dv);
    if (!b)
        return;
    for (auto it = b->components.begin(); it != b->components.end(); ++it) {
        if (it->view != patcherview)
            continue;
        DataViewComponentInterface *c = it->component;
        b->components.erase(it);
        c->patcherinvis();
        return;
    }
}

void jdataview_notifycomponents(t_jdataview *dv, t_symbol *name, void *data)
{
    Body *b = body_of(dv);
    if (!b || !name || b->components.empty())
        return;
    // A component may leave the list while it handles a notification: walk a copy, and skip
    // those gone meanwhile.
    std::vector<ComponentEntry> list = b->components;
    // With a single entry the only call is made before anything could have left, so the membership
    // test is skipped.
    for (const ComponentEntry &e : list)
        if (list.size() == 1 || has_component(b, e.component))
            e.component->handleNotification(dv, name, data);
}

long jdataview_numcomponents(t_jdataview *dv)
{
    Body *b = body_of(dv);
    return b ? static_cast<long>(b->components.size()) : 0;
}

// ---- sections ---------------------------------------------------------------------------------------

t_jdv_section *jdataview_newsection(t_jdataview *dv, const char *name, void *assoc, struct _jsurface *icon,
                                    char initiallyopen, char headervisible)
{
    // The new section is appended after the existing ones. The section-less row calls keep using
    // the front section, not this one.
    Body *b = body_of(dv);
    if (!b)
        return nullptr;
    t_jdv_section *s = section_new(name, assoc, icon, initiallyopen, headervisible);
    if (s)
        b->sections.push_back(s);
    return s;
}

long jdataview_numsections(t_jdataview *dv)
{
    Body *b = body_of(dv);
    return b ? static_cast<long>(b->sections.size()) : 0;
}

t_jdv_section *jdataview_getnthsection(t_jdataview *dv, long index)
{
    Body *b = body_of(dv);
    if (!b || index < 0 || index >= static_cast<long>(b->sections.size()))
        return nullptr;
    return b->sections[static_cast<size_t>(index)];
}

t_symbol *jdataview_section_getname(t_jdataview *, t_jdv_section *s) { return s ? s->name : nullptr; }
long jdataview_section_isopen(t_jdataview *, t_jdv_section *s) { return s ? s->open : 0; }
long jdataview_section_headervisible(t_jdataview *, t_jdv_section *s) { return s ? s->headervisible : 0; }
struct _jsurface *jdataview_section_geticon(t_jdataview *, t_jdv_section *s) { return s ? s->icon : nullptr; }

// Returns the previous state. Only a real change sends "numrowschanged".
long jdataview_section_setopen(t_jdataview *dv, t_jdv_section *s, long open)
{
    if (!s)
        return 0;
    char was = s->open;
    char now = open ? 1 : 0;
    if (was == now)
        return was;
    s->open = now;
    notify(dv, "numrowschanged");
    return was;
}

long jdataview_section_getnumrows(t_jdataview *, t_jdv_section *s) { return s ? indexmap_getsize(s->rows) : 0; }

// Walks a copy of the component list, so a component leaving during its scroll does not upset the
// loop.
void jdataview_scrolltosection(t_jdataview *dv, t_jdv_section *s)
{
    Body *b = body_of(dv);
    if (!b || !s)
        return;
    for (const ComponentEntry &e : std::vector<ComponentEntry>(b->components))
        e.component->scrollToSection(s);
}

void jdataview_scrolltotop(t_jdataview *dv) { jdataview_scrolltosection(dv, first_section(dv)); }

// ---- rows ---------------------------------------------------------------------------------------

namespace {

// Appends rows to a section: a row already there is skipped with a warning (a row stands at
// most once in a section). Then one "numrowschanged".
void add_rows(t_jdataview *dv, t_jdv_section *s, long count, void **rows)
{
    // Nothing happens for a null section, a count of zero or less, or a null array.
    if (!s || count <= 0 || !rows)
        return;
    long refused = 0;
    for (long i = 0; i < count; i++)
        if (indexmap_append(s->rows, rows[i]) != NOX_ERR_NONE)
            refused++;
    if (refused)
        object_warn(&dv->ob, "%ld row%s already in the section, not added again", refused, refused == 1 ? "" : "s");
    // Sent even when every row was refused. Example: 3 rows with 1 already present gives the
    // warning "1 row already in the section, not added again", then one notification.
    notify(dv, "numrowschanged");
}

} // namespace

void jdataview_addrow(t_jdataview *dv, void *row) { add_rows(dv, first_section(dv), 1, &row); }
void jdataview_addrows(t_jdataview *dv, long count, void **rows) { add_rows(dv, first_section(dv), count, rows); }
// The section must belong to this view; a pointer to a section freed by jdataview_clear is
// ignored.
void jdataview_addrowtosection(t_jdataview *dv, t_jdv_section *s, void *row)
{
    if (has_section(body_of(dv), s))
        add_rows(dv, s, 1, &row);
}
void jdataview_addrowstosection(t_jdataview *dv, t_jdv_section *s, long count, void **rows)
{
    if (has_section(body_of(dv), s))
        add_rows(dv, s, count, rows);
}

// Deletes from the front section only; rows in other sections stay. The notification is sent even
// when the row was absent.
void jdataview_deleterow(t_jdataview *dv, void *row)
{
    t_jdv_section *s = first_section(dv);
    if (!s)
        return;
    indexmap_delete(s->rows, row);
    notify(dv, "numrowschanged");
}

void jdataview_deleterows(t_jdataview *dv, long count, void **rows)
{
    t_jdv_section *s = first_section(dv);
    if (!s)
        return;
    if (count > 0 && rows)
        indexmap_delete_multi(s->rows, count, rows);
    notify(dv, "numrowschanged");
}

// Rows are copied out before the selection is cleared, then deleted from the front section through
// jdataview_deleterows.
void jdataview_deleteselectedrowsforview(t_jdataview *dv, t_object *patcherview)
{
    DataViewComponentInterface *c = component_for(dv, patcherview);
    if (!c)
        return;
    std::vector<void *> rows;
    c->getSelectedRows(rows);
    c->clearSelection();
    if (!rows.empty())
        jdataview_deleterows(dv, static_cast<long>(rows.size()), rows.data());
}

void jdataview_deleteselectedrows(t_jdataview *dv) { jdataview_deleteselectedrowsforview(dv, nullptr); }

// The front section is emptied but kept; every other section is freed, so section pointers from
// jdataview_newsection stop being valid. Pending deferred cell calls for them are dropped by their
// section check.
void jdataview_clear(t_jdataview *dv)
{
    Body *b = body_of(dv);
    if (!b || b->sections.empty())
        return;
    indexmap_clear(b->sections.front()->rows);
    for (size_t i = 1; i < b->sections.size(); i++)
        section_free(b->sections[i]);
    b->sections.resize(1);
    notify(dv, "numrowschanged");
}

// Counts rows in every section, open or closed.
int32_t jdataview_getnumrows(t_jdataview *dv)
{
    Body *b = body_of(dv);
    if (!b)
        return 0;
    long n = 0;
    for (t_jdv_section *s : b->sections)
        n += indexmap_getsize(s->rows);
    return static_cast<int32_t>(n);
}

// A null section means the front one. Range checks on the index are left to the index map.
void *jdataview_id2row(t_jdataview *dv, t_jdv_section *s, long index)
{
    if (!s)
        s = first_section(dv);
    return s ? indexmap_datafromindex(s->rows, index) : nullptr;
}

// The first section that holds the row wins. On -1, *section is left null.
long jdataview_row2id(t_jdataview *dv, void *row, t_jdv_section **section)
{
    if (section)
        *section = nullptr;
    Body *b = body_of(dv);
    if (!b)
        return -1;
    for (t_jdv_section *s : b->sections) {
        long index = -1;
        if (indexmap_indexfromdata(s->rows, row, &index) == NOX_ERR_NONE) {
            if (section)
                *section = s;
            return index;
        }
    }
    return -1;
}

// Returns null when there is no component. With no rows it still returns an array of one slot
// holding only the terminator, whereas row_array would return null. The caller frees it with
// sysmem_freeptr.
void **jdataview_getallrows(t_jdataview *dv)
{
    DataViewComponentInterface *c = first_component(dv);
    if (!c)
        return nullptr;
    std::vector<void *> rows;
    for (t_jdv_section *s : body_of(dv)->sections)
        c->getSectionRows(s, rows);
    if (rows.empty()) { // still an array: the empty list
        auto **a = static_cast<void **>(sysmem_newptr(sizeof(void *)));
        if (a)
            a[0] = nullptr;
        return a;
    }
    return row_array(rows);
}

void jdataview_showrow(t_jdataview *dv, void *row)
{
    if (jdataview_row2id(dv, row, nullptr) >= 0) // a row no section holds cannot be shown
        notify(dv, "showrow", row);
}

// A null row asks for a redraw of the whole view through the qelem. From another thread the
// request is moved to the main thread, where the row's index is looked up.
void jdataview_redrawrow(t_jdataview *dv, void *row)
{
    if (!dv || !dv->qelem)
        return;
    if (!row) {
        qelem_set(static_cast<t_qelem *>(dv->qelem));
        return;
    }
    if (!systhread_ismainthread()) {
        t_atom a[2];
        atom_setsym(a, _sym_nothing);
        atom_setobj(a + 1, static_cast<t_object *>(row));
        defer(dv, as_method(redraw_request), S("redrawrow"), 2, a);
        return;
    }
    t_jdv_section *s = nullptr;
    long index = jdataview_row2id(dv, row, &s);
    if (index < 0) // a row no section holds: nothing to redraw
        return;
    t_atom a[3];
    // Column -1 marks the cell as a whole row.
    pack_cell(a, -1, index, s);
    defer(dv, as_method(deliver_cellnotification), S("rowchanged"), 3, a);
}

// Components get "rowenabled" and then "rowchanged", both with the same descriptor: the row's
// index, column -1, its section, and the enable value.
void jdataview_enablerow(t_jdataview *dv, void *row, long enable)
{
    t_jdv_section *s = nullptr;
    long index = jdataview_row2id(dv, row, &s);
    if (index < 0)
        return;
    t_celldesc d = {index, -1, s, enable};
    notify(dv, "rowenabled", &d);
    d.value = enable;
    notify(dv, "rowchanged", &d);
}

// Null without a client or a row; otherwise whatever the client's "getrowobject" answers.
t_object *jdataview_getrowobject(t_jdataview *dv, void *row)
{
    if (!dv || !dv->client || !row)
        return nullptr;
    return static_cast<t_object *>(object_method(dv->client, S("getrowobject"), row));
}

// ---- settings ---------------------------------------------------------------------------------------

namespace {
// Any nonzero value becomes 1: 5 gives 1.
char flag(long v) { return v ? 1 : 0; }
} // namespace

// Stored as a double; jdataview_getheight truncates it back to a long.
void jdataview_setheight(t_jdataview *dv, long height)
{
    if (!dv)
        return;
    dv->rowheight = static_cast<double>(height);
    notify(dv, "rowheightchanged");
}
long jdataview_getheight(t_jdataview *dv) { return dv ? static_cast<long>(dv->rowheight) : 0; }
// Stored only; no notification is sent, unlike the row height.
void jdataview_setcolumnheaderheight(t_jdataview *dv, double height)
{
    if (dv)
        dv->columnheaderheight = height;
}
double jdataview_getcolumnheaderheight(t_jdataview *dv) { return dv ? dv->columnheaderheight : 0.; }
void jdataview_setfontname(t_jdataview *dv, t_symbol *name)
{
    if (!dv || !name)
        return;
    dv->fontname = name;
    notify(dv, "fontnamechanged");
}
t_symbol *jdataview_getfontname(t_jdataview *dv) { return dv ? dv->fontname : nullptr; }
void jdataview_setfontsize(t_jdataview *dv, double size)
{
    if (!dv)
        return;
    dv->fontsize = size;
    notify(dv, "fontsizechanged");
}
double jdataview_getfontsize(t_jdataview *dv) { return dv ? dv->fontsize : 0.; }
// Stored only; no notification is sent.
void jdataview_setusesystemfont(t_jdataview *dv, long way)
{
    if (dv)
        dv->usesystemfont = flag(way);
}
long jdataview_getusesystemfont(t_jdataview *dv) { return dv ? dv->usesystemfont : 0; }
// Read in jdataview_patchervis, where it sends "usecharheight" to each new component.
void jdataview_setusecharheightfont(t_jdataview *dv, long way)
{
    if (dv)
        dv->usecharheightfont = flag(way);
}
void jdataview_setrowcolor1(t_jdataview *dv, const t_jrgba *c)
{
    if (!dv || !c)
        return;
    dv->rowcolor1 = *c;
    notify(dv, "rowcolorchanged");
}
void jdataview_setrowcolor2(t_jdataview *dv, const t_jrgba *c)
{
    if (!dv || !c)
        return;
    dv->rowcolor2 = *c;
    notify(dv, "rowcolorchanged");
}
void jdataview_setselectcolor(t_jdataview *dv, const t_jrgba *c)
{
    if (!dv || !c)
        return;
    dv->selectcolor = *c;
    notify(dv, "rowcolorchanged");
}
void jdataview_getselectcolor(t_jdataview *dv, t_jrgba *c)
{
    if (dv && c)
        *c = dv->selectcolor;
}
// Keeps the low byte of the value instead of reducing it to 0 or 1: 2 stays 2, while 256 becomes
// 0.
void jdataview_setcustomselectcolor(t_jdataview *dv, long way)
{
    if (dv)
        dv->customselectcolor = static_cast<char>(way);
}
long jdataview_getcustomselectcolor(t_jdataview *dv) { return dv ? dv->customselectcolor : 0; }
void jdataview_setusegradient(t_jdataview *dv, long way)
{
    if (dv)
        dv->usegradient = flag(way);
}
long jdataview_getusegradient(t_jdataview *dv) { return dv ? dv->usegradient : 0; }
// Like setcustomselectcolor, stores the low byte as it is.
void jdataview_setdrawgrid(t_jdataview *dv, long way)
{
    if (dv)
        dv->drawgrid = static_cast<char>(way);
}
long jdataview_getdrawgrid(t_jdataview *dv) { return dv ? dv->drawgrid : 0; }
void jdataview_setpaintcellseparator(t_jdataview *dv, long way)
{
    if (dv)
        dv->paintcellseparator = static_cast<char>(way);
}
long jdataview_getpaintcellseparator(t_jdataview *dv) { return dv ? dv->paintcellseparator : 0; }
// Stored only; no notification is sent.
void jdataview_setrowinset(t_jdataview *dv, long top, long bottom)
{
    if (!dv)
        return;
    dv->rowinsettop = top;
    dv->rowinsetbottom = bottom;
}
void jdataview_getrowinset(t_jdataview *dv, long *top, long *bottom)
{
    if (!dv)
        return;
    if (top)
        *top = dv->rowinsettop;
    if (bottom)
        *bottom = dv->rowinsetbottom;
}
long jdataview_getinset(t_jdataview *dv) { return dv ? dv->inset : 0; }
void jdataview_setborderthickness(t_jdataview *dv, long thickness)
{
    if (!dv)
        return;
    dv->borderthickness = thickness;
    notify(dv, "borderchanged");
}
long jdataview_getborderthickness(t_jdataview *dv) { return dv ? dv->borderthickness : 0; }
// Also marks the color as set, which jdataview_getbordercolor needs before it answers.
void jdataview_setbordercolor(t_jdataview *dv, const t_jrgba *c)
{
    if (!dv || !c)
        return;
    dv->bordercolor = *c;
    dv->bordercolorset = 1;
    notify(dv, "borderchanged");
}
// Returns 0 and leaves *c untouched until a border color has been set once.
long jdataview_getbordercolor(t_jdataview *dv, t_jrgba *c)
{
    if (!dv || !dv->bordercolorset)
        return 0;
    if (c)
        *c = dv->bordercolor;
    return 1;
}
void jdataview_setcanselectmultiple(t_jdataview *dv, long way)
{
    if (!dv)
        return;
    dv->canselectmultiple = flag(way);
    notify(dv, "canselectchanged");
}
long jdataview_getcanselectmultiple(t_jdataview *dv) { return dv ? dv->canselectmultiple : 0; }
void jdataview_setkeyfocusable(t_jdataview *dv, long way)
{
    if (!dv)
        return;
    dv->keyfocusable = flag(way);
    notify(dv, "keyfocuschanged");
}
long jdataview_getkeyfocusable(t_jdataview *dv) { return dv ? dv->keyfocusable : 0; }
void jdataview_setenabledeletekey(t_jdataview *dv, long way)
{
    if (dv)
        dv->enabledeletekey = flag(way);
}
long jdataview_getenabledeletekey(t_jdataview *dv) { return dv ? dv->enabledeletekey : 0; }
void jdataview_setoverridefocus(t_jdataview *dv, long way)
{
    if (dv)
        dv->overridefocus = flag(way);
}
long jdataview_getoverridefocus(t_jdataview *dv) { return dv ? dv->overridefocus : 0; }
void jdataview_setdragenabled(t_jdataview *dv, long way)
{
    if (dv)
        dv->dragenabled = flag(way);
}
long jdataview_getdragenabled(t_jdataview *dv) { return dv ? dv->dragenabled : 0; }
void jdataview_setautosizeright(t_jdataview *dv, long way)
{
    if (dv)
        dv->autosizeright = flag(way);
}
void jdataview_setautosizebottom(t_jdataview *dv, long way)
{
    if (dv)
        dv->autosizebottom = flag(way);
}
void jdataview_setautosizerightcolumn(t_jdataview *dv, long way)
{
    if (dv)
        dv->autosizerightcolumn = flag(way);
}
long jdataview_getautosizerightcolumn(t_jdataview *dv) { return dv ? dv->autosizerightcolumn : 0; }
// The cache is cleared so the next keynavigate reads its texts from the new column.
void jdataview_setsearchcolumn(t_jdataview *dv, t_jcolumn *c)
{
    if (!dv)
        return;
    dv->searchcolumn = c;
    if (Body *b = body_of(dv))
        clear_navcache(b);
}
void jdataview_setreturnkeycolumn(t_jdataview *dv, t_jcolumn *c)
{
    if (dv)
        dv->returnkeycolumn = c;
}
t_jcolumn *jdataview_getreturnkeycolumn(t_jdataview *dv) { return dv ? dv->returnkeycolumn : nullptr; }
void jdataview_setcolumnheadercluemsg(t_jdataview *dv, t_symbol *msg)
{
    if (dv)
        dv->columnheadercluemsg = msg;
}
// scrollbarsset makes components made later by jdataview_patchervis receive the same visibility.
void jdataview_setscrollvisible(t_jdataview *dv, long vertical, long horizontal)
{
    Body *b = body_of(dv);
    if (!b)
        return;
    dv->vscrollshown = flag(vertical);
    dv->hscrollshown = flag(horizontal);
    dv->scrollbarsset = 1;
    for (const ComponentEntry &e : std::vector<ComponentEntry>(b->components))
        e.component->setScrollBarsShown(dv->vscrollshown != 0, dv->hscrollshown != 0);
}

// ---- columns ---------------------------------------------------------------------------------------

namespace {

t_jcolumn *add_column(t_jdataview *dv, t_symbol *name, t_symbol *before, bool hidden)
{
    Body *b = body_of(dv);
    if (!b || !name)
        return nullptr;
    // One column per name: a second one would replace the first in the name table while the
    // first is still listed and held by its creator. The existing column is answered instead.
    auto found = b->byname.find(name);
    if (found != b->byname.end()) {
        object_warn(&dv->ob, "a column named %s exists already", name->name);
        return found->second;
    }
    // The column's id comes from jcolumn_new; only the name and the place in the list are set
    // here.
    t_jcolumn *c = jcolumn_new();
    if (!c)
        return nullptr;
    c->dataview = &dv->ob;
    c->name = name;
    c->insertbefore = before;
    auto at = b->columns.end();
    // The column goes before the first one named "before"; an unknown or null name puts it at the
    // end. The name is kept in insertbefore as well.
    if (before) {
        for (auto it = b->columns.begin(); it != b->columns.end(); ++it)
            if ((*it)->name == before) {
                at = it;
                break;
            }
    }
    b->columns.insert(at, c);
    // Both tables are filled before the notification, so components handling it can look the
    // column up by name or id.
    b->byname[name] = c;
    b->byid[c->id] = c;
    if (hidden) {
        c->hidden = 1;
        notify(dv, "columnadded_hidden", c);
    } else {
        notify(dv, "columnadded", c);
    }
    // The count grows only after the notification, so during it jdataview_getnumcolumns still
    // gives the old count.
    dv->numcolumns++;
    return c;
}

} // namespace

t_jcolumn *jdataview_addcolumn(t_jdataview *dv, t_symbol *name, t_symbol *before)
{
    return add_column(dv, name, before, false);
}

t_jcolumn *jdataview_addcolumn_hidden(t_jdataview *dv, t_symbol *name, t_symbol *before)
{
    return add_column(dv, name, before, true);
}

// Columns not listed in this view are ignored. The notification goes out before the column leaves
// the tables, so components can still find it. The column object is taken out of the lists but not
// freed here.
void jdataview_deletecolumn(t_jdataview *dv, t_jcolumn *c)
{
    Body *b = body_of(dv);
    if (!b || !c)
        return;
    auto it = b->columns.begin();
    for (; it != b->columns.end(); ++it)
        if (*it == c)
            break;
    if (it == b->columns.end())
        return;
    notify(dv, "columndeleted", c);
    b->columns.erase(it);
    b->byname.erase(c->name);
    b->byid.erase(c->id);
    dv->numcolumns--;
    c->dataview = nullptr;
    // Settings that named the column forget it.
    if (dv->searchcolumn == c) {
        dv->searchcolumn = nullptr;
        clear_navcache(b);
    }
    if (dv->returnkeycolumn == c)
        dv->returnkeycolumn = nullptr;
    if (dv->pendingsortcolumn == c)
        dv->pendingsortcolumn = nullptr;
}

t_jcolumn *jdataview_getnamedcolumn(t_jdataview *dv, t_symbol *name)
{
    Body *b = body_of(dv);
    if (!b || !name)
        return nullptr;
    auto it = b->byname.find(name);
    return it == b->byname.end() ? nullptr : it->second;
}

// -1 when no column has that name.
long jdataview_colname2id(t_jdataview *dv, t_symbol *name)
{
    t_jcolumn *c = jdataview_getnamedcolumn(dv, name);
    return c ? c->id : -1;
}

t_jcolumn *jdataview_id2column(t_jdataview *dv, long id)
{
    Body *b = body_of(dv);
    if (!b)
        return nullptr;
    auto it = b->byid.find(id);
    return it == b->byid.end() ? nullptr : it->second;
}

t_symbol *jdataview_id2colname(t_jdataview *dv, long id)
{
    t_jcolumn *c = jdataview_id2column(dv, id);
    return c ? c->name : nullptr;
}

// The position in the view's own list (insertion and "before" order), not in a component's header.
long jdataview_colname2index(t_jdataview *dv, t_symbol *name)
{
    Body *b = body_of(dv);
    if (!b || !name)
        return -1;
    for (size_t i = 0; i < b->columns.size(); i++)
        if (b->columns[i]->name == name)
            return static_cast<long>(i);
    return -1;
}

// A component's header order comes first; when it has no column at that index, the view's own list
// is used.
t_jcolumn *jdataview_getnthcolumn(t_jdataview *dv, long index)
{
    Body *b = body_of(dv);
    if (!b || index < 0)
        return nullptr;
    if (DataViewComponentInterface *c = first_component(dv))
        if (t_jcolumn *col = c->getHeaderColumn(index))
            return col;
    return index < static_cast<long>(b->columns.size()) ? b->columns[static_cast<size_t>(index)] : nullptr;
}

int32_t jdataview_getnumcolumns(t_jdataview *dv) { return dv ? static_cast<int32_t>(dv->numcolumns) : 0; }

// ---- cells, selection, editing ---------------------------------------------------------------------------

void jdataview_redrawcell(t_jdataview *dv, t_symbol *colname, void *row)
{
    if (!dv || !dv->qelem)
        return;
    if (!colname || colname == _sym_nothing || !row) {
        qelem_set(static_cast<t_qelem *>(dv->qelem));
        return;
    }
    if (!systhread_ismainthread()) {
        t_atom a[2];
        atom_setsym(a, colname);
        atom_setobj(a + 1, static_cast<t_object *>(row));
        defer(dv, as_method(redraw_request), S("redrawcell"), 2, a);
        return;
    }
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!c) { // no such column: every cell
        qelem_set(static_cast<t_qelem *>(dv->qelem));
        return;
    }
    t_jdv_section *s = nullptr;
    long index = jdataview_row2id(dv, row, &s);
    if (index < 0)
        return;
    t_atom a[3];
    pack_cell(a, c->id, index, s);
    defer(dv, as_method(deliver_cellnotification), S("1cellchanged"), 3, a);
}

namespace {

// The cell descriptor of a named cell; false when the column or the row is unknown.
bool describe(t_jdataview *dv, t_symbol *colname, void *row, t_celldesc *d, t_jcolumn **column = nullptr)
{
    // Needs both a known column and a row that some section holds. On false, *d is left unwritten.
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!c)
        return false;
    t_jdv_section *s = nullptr;
    long index = jdataview_row2id(dv, row, &s);
    if (index < 0)
        return false;
    *d = {index, c->id, s, 0};
    if (column)
        *column = c;
    return true;
}

} // namespace

// Components get "cellenabled" and then "1cellchanged" with the cell's index, column id, section
// and the enable value.
void jdataview_enablecell(t_jdataview *dv, t_symbol *colname, void *row, long enable)
{
    t_celldesc d;
    if (!describe(dv, colname, row, &d))
        return;
    d.value = enable;
    notify(dv, "cellenabled", &d);
    d.value = enable;
    notify(dv, "1cellchanged", &d);
}

// Components are told first; the client then hears "selected", but only if it has that method.
void jdataview_selectcell(t_jdataview *dv, t_symbol *colname, void *row)
{
    t_celldesc d;
    if (!describe(dv, colname, row, &d))
        return;
    notify(dv, "selectcell", &d);
    jdataview_selected(dv, colname, row);
}

// Only the given view's component selects the row alone; jdataview_selectcell then notifies every
// component and the client.
void jdataview_selectcellinview(t_jdataview *dv, t_object *patcherview, t_symbol *colname, void *row)
{
    t_celldesc d;
    if (!describe(dv, colname, row, &d))
        return;
    if (DataViewComponentInterface *c = component_for(dv, patcherview))
        c->selectRowAlone(d.section, d.row);
    jdataview_selectcell(dv, colname, row);
}

void jdataview_forcecellvisible(t_jdataview *dv, t_symbol *colname, void *row)
{
    t_celldesc d;
    t_jcolumn *c = nullptr;
    if (!describe(dv, colname, row, &d, &c))
        return;
    // The body exists here because describe found the column through it.
    for (const ComponentEntry &e : std::vector<ComponentEntry>(body_of(dv)->components))
        e.component->forceCellVisible(c, d.section, d.row);
}

// Nothing is opened now: after kEditDelayMs, deferred_edit delivers "editcell" with the cell's
// descriptor.
void jdataview_editcell(t_jdataview *dv, t_symbol *colname, void *row)
{
    t_celldesc d;
    if (!describe(dv, colname, row, &d))
        return;
    t_atom a[3];
    pack_cell(a, d.column, d.row, d.section);
    schedule_defer(dv, as_method(deferred_edit), kEditDelayMs, S("editcell"), 3, a);
}

// Only the first component's selection is cleared.
void jdataview_selectnone(t_jdataview *dv)
{
    if (DataViewComponentInterface *c = first_component(dv))
        c->clearSelection();
}

// A null view means the first component. Returns null with no component or no selection; otherwise
// a null-terminated array for the caller to free.
void **jdataview_getselectedrowsforview(t_jdataview *dv, t_object *patcherview)
{
    DataViewComponentInterface *c = component_for(dv, patcherview);
    if (!c)
        return nullptr;
    std::vector<void *> rows;
    c->getSelectedRows(rows);
    return row_array(rows);
}

void **jdataview_getselectedrows(t_jdataview *dv) { return jdataview_getselectedrowsforview(dv, nullptr); }

// Builds the whole selected-row list just to count it.
long jdataview_selectedrowcountforview(t_jdataview *dv, t_object *patcherview)
{
    DataViewComponentInterface *c = component_for(dv, patcherview);
    if (!c)
        return 0;
    std::vector<void *> rows;
    c->getSelectedRows(rows);
    return static_cast<long>(rows.size());
}

long jdataview_selectedrowcount(t_jdataview *dv) { return jdataview_selectedrowcountforview(dv, nullptr); }

void jdataview_selectallforview(t_jdataview *dv, t_object *patcherview)
{
    if (DataViewComponentInterface *c = component_for(dv, patcherview))
        c->selectAll();
}

void jdataview_cellcut(t_jdataview *dv)
{
    if (DataViewComponentInterface *c = first_component(dv))
        c->cellCut();
}
void jdataview_cellcopy(t_jdataview *dv)
{
    if (DataViewComponentInterface *c = first_component(dv))
        c->cellCopy();
}
void jdataview_cellpaste(t_jdataview *dv)
{
    if (DataViewComponentInterface *c = first_component(dv))
        c->cellPaste();
}
long jdataview_iscelltextselected(t_jdataview *dv, char justfocused)
{
    DataViewComponentInterface *c = first_component(dv);
    return c ? c->isCellTextSelected(justfocused) : 0;
}

// Sets the client's "modal" attribute to 1 or 0.
void jdataview_entermodalstate(t_jdataview *dv, long way)
{
    if (dv && dv->client)
        object_attr_setchar(dv->client, S("modal"), way ? 1 : 0);
}

// The client fills in a count, an array of atoms and a view through "getfonttarget". The panel is
// set only when there are targets, and the array is freed here in either case, so the client hands
// over a sysmem allocation.
void jdataview_updatefontpanelforclient(t_jdataview *dv, long show)
{
    if (!dv || !dv->client)
        return;
    long count = 0;
    t_atom *objects = nullptr;
    t_object *view = nullptr;
    object_method(dv->client, S("getfonttarget"), &count, &objects, &view);
    if (count > 0 && objects) {
        if (t_object *panel = reinterpret_cast<t_object *>(fontpanel_getinstance())) {
            object_method(panel, S("set"), reinterpret_cast<void *>(static_cast<t_ptr_int>(count)), objects, view);
            if (show)
                object_method(panel, S("show"));
        }
    }
    if (objects)
        sysmem_freeptr(objects);
}

// ---- sorting and column widths ----------------------------------------------------------------------------

long jdataview_sort(t_jdataview *dv, t_symbol *colname, long forward)
{
    Body *b = body_of(dv);
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!b || !c || !c->sortable)
        return forward;
    if (s_sorting) { // the sort record is shared: no sort from inside a sort
        object_error(&dv->ob, "sort: a sort is already under way");
        return forward;
    }
    s_sorting = true;
    const char fwd = forward ? 1 : 0;
    s_sortrec = {c, fwd, dv->client, &dv->ob};
    // Walks a copy of the section list, since client code runs inside the loop.
    for (t_jdv_section *s : std::vector<t_jdv_section *>(b->sections)) {
        if (c->customsort) {
            // The compare function is the client's method named by customsort; it is handed to
            // indexmap_sort as a comparator.
            method fn = dv->client ? zgetfn(dv->client, c->customsort) : nullptr;
            if (!fn)
                continue; // the client has no such compare function: the section stays as it is
            // "sortdata" is sent per section while s_sortrec holds the column, the direction, the
            // client and the view. With overridesort the client's handling of it is the whole
            // sort, and indexmap_sort is skipped.
            object_method(dv->client, S("sortdata"), c->name, &s_sortrec);
            if (!c->overridesort)
                indexmap_sort(s->rows, reinterpret_cast<t_linklist_cmpfn>(reinterpret_cast<void (*)(void)>(fn)));
        } else if (c->numeric) {
            sort_section_bynumber(dv, s, c->name, fwd != 0);
        } else {
            sort_section_bytext(dv, s, c->name, fwd != 0);
        }
    }
    c->sortdirection = fwd;
    // The record is emptied and the guard lifted, so a following sort may run.
    s_sortrec = {nullptr, 0, nullptr, nullptr};
    s_sorting = false;
    return forward;
}

// Only records the direction and tells the components; no rows are moved. Without components the
// column waits in pendingsortcolumn until jdataview_patchervis hands it over.
void jdataview_sortcolumn(t_jdataview *dv, t_symbol *colname, long forward)
{
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!c)
        return;
    c->sortdirection = forward ? 1 : 0;
    if (jdataview_numcomponents(dv))
        notify(dv, "sortcolumn", c);
    else
        dv->pendingsortcolumn = c;
}

void jdataview_resort(t_jdataview *dv) { notify(dv, "resort"); }

// 0 when there is no component.
long jdataview_getsortcolumn(t_jdataview *dv)
{
    DataViewComponentInterface *c = first_component(dv);
    return c ? c->getSortColumnId() : 0;
}

// *d always receives a new dictionary, which the caller owns; it stays empty without a component.
// Columns are saved in header order, or in list order when the header gives none. A hidden column
// is saved with width 0, which jdataview_restorecolumnwidths reads back as hidden.
void jdataview_savecolumnwidths(t_jdataview *dv, t_dictionary **d)
{
    if (!d)
        return;
    *d = dictionary_new();
    DataViewComponentInterface *comp = first_component(dv);
    if (!*d || !comp)
        return;
    Body *b = body_of(dv);
    std::vector<t_jcolumn *> shown;
    for (long i = 0;; i++) {
        t_jcolumn *c = comp->getHeaderColumn(i);
        if (!c)
            break;
        shown.push_back(c);
    }
    if (shown.empty())
        shown = b->columns;
    for (t_jcolumn *c : shown)
        dictionary_appendlong(*d, c->name, c->hidden ? 0 : comp->getColumnWidth(c));
}

// Only entries naming an existing column are used.
void jdataview_restorecolumnwidths(t_jdataview *dv, t_dictionary *d)
{
    if (!dv || !d)
        return;
    long count = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys(d, &count, &keys) != NOX_ERR_NONE || !keys)
        return;
    for (long i = 0; i < count; i++) {
        t_jcolumn *c = jdataview_getnamedcolumn(dv, keys[i]);
        t_atom a;
        // Only a single number is a width; other entries (and negative widths) are skipped.
        if (!c || dictionary_entryisatomarray(d, keys[i]) || dictionary_getatom(d, keys[i], &a) != NOX_ERR_NONE ||
            !is_number(&a))
            continue;
        double w = atom_getfloat(&a);
        // The negated test also skips NaN, since NaN >= 0 is false.
        if (!(w >= 0.) || w > 1e9)
            continue;
        // Truncation means 0.7 becomes 0, which hides the column; 120.9 shows it at width 120.
        long width = static_cast<long>(w);
        if (width == 0) {
            jcolumn_setvisible(c, 0);
        } else {
            jcolumn_setvisible(c, 1);
            jcolumn_setwidth(c, width);
        }
    }
    // The keys array from dictionary_getkeys is given back here.
    dictionary_freekeys(d, count, keys);
}

// ---- scrolling ---------------------------------------------------------------------------------------

void jdataview_setvertscrollvalues(t_jdataview *dv, double start, double size)
{
    if (Body *b = body_of(dv))
        for (const ComponentEntry &e : std::vector<ComponentEntry>(b->components))
            e.component->setScrollRange(true, start, size);
}

void jdataview_sethorizscrollvalues(t_jdataview *dv, double start, double size)
{
    if (Body *b = body_of(dv))
        for (const ComponentEntry &e : std::vector<ComponentEntry>(b->components))
            e.component->setScrollRange(false, start, size);
}

// 0 when the first component answered, -1 without a component or when it did not.
long jdataview_getvertscrollvalues(t_jdataview *dv, double *min, double *max, double *start, double *size)
{
    DataViewComponentInterface *c = first_component(dv);
    return c && c->getScrollValues(true, min, max, start, size) ? 0 : -1;
}

long jdataview_gethorizscrollvalues(t_jdataview *dv, double *min, double *max, double *start, double *size)
{
    DataViewComponentInterface *c = first_component(dv);
    return c && c->getScrollValues(false, min, max, start, size) ? 0 : -1;
}

// ---- other -------------------------------------------------------------------------------------------

void jdataview_gettextinrows(t_jdataview *dv, void **rows, const char *separator, char **text)
{
    if (!dv || !rows || !text)
        return;
    const char *sep = separator ? separator : "";
    std::string all;
    long ncols = jdataview_getnumcolumns(dv);
    for (void **r = rows; *r; r++) {
        bool any = false;
        for (long i = 0; i < ncols; i++) {
            t_jcolumn *c = jdataview_getnthcolumn(dv, i);
            if (!c || c->hidden)
                continue;
            char t[kTextSize];
            jdataview_getcelltext(dv, c->name, *r, t, kTextSize);
            if (!t[0])
                continue;
            if (any)
                all += sep;
            all += t;
            any = true;
        }
        if (any)
            all += '\r';
    }
    if (all.empty())
        return;
    auto *out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(all.size() + 1)));
    if (!out)
        return;
    memcpy(out, all.c_str(), all.size() + 1);
    *text = out;
}

// Does nothing without a search column. Empty text resets the cache, so the next typing run reads
// fresh texts. The typed text is upper-cased, like the cache, and cut to kTypedMax characters.
void jdataview_keynavigate(t_jdataview *dv, const char *text)
{
    Body *b = body_of(dv);
    if (!b || !dv->searchcolumn)
        return;
    if (!text || !text[0]) {
        clear_navcache(b);
        return;
    }
    if (!b->navbuilt)
        build_navcache(dv, b);
    char typed[kTypedMax + 1];
    upper_copy(typed, text, sizeof typed);
    void *row = navigate(b->navcache, typed);
    if (!row)
        return;
    t_symbol *colname = dv->searchcolumn->name;
    // The cell is brought into view first, then selected, which also tells the client.
    jdataview_forcecellvisible(dv, colname, row);
    jdataview_selectcell(dv, colname, row);
}

// Returns 0 when neither autosize flag is set. A box that has a "containersizechange" method
// decides and its answer is returned; otherwise each flagged dimension takes the container's size.
long jdataview_containersize(t_jdataview *dv, t_object *box, double *width, double *height, double containerwidth,
                             double containerheight)
{
    if (!dv || (!dv->autosizeright && !dv->autosizebottom))
        return 0;
    if (box) {
        if (method fn = zgetfn(box, S("containersizechange"))) {
            using Fn = t_ptr_int (*)(t_object *, double *, double *, long, long, double, double);
            // Called directly through a typed pointer so that the two container sizes go as
            // doubles.
            return static_cast<long>(reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(fn))(box, width, height, dv->autosizeright,
                                                              dv->autosizebottom, containerwidth, containerheight));
        }
    }
    if (dv->autosizeright && width)
        *width = containerwidth;
    if (dv->autosizebottom && height)
        *height = containerheight;
    return 1;
}

// A flagged dimension reaches from the box's patching origin to the container's edge. A box at x
// 10 in a 300-wide container gets width 290. An unflagged dimension keeps its patching size.
// Returns 0 when the box's rectangle cannot be read.
long jdataview_containersizechange(t_object *box, double *width, double *height, long autosizeright,
                                   long autosizebottom, double width_in, double height_in)
{
    if (!box)
        return 0;
    t_rect r = {0., 0., 0., 0.};
    if (jbox_get_patching_rect(box, &r) != NOX_ERR_NONE)
        return 0;
    double w = r.width, h = r.height;
    if (autosizeright) {
        w = width_in - r.x;
        if (width)
            *width = w;
    }
    if (autosizebottom) {
        h = height_in - r.y;
        if (height)
            *height = h;
    }
    jbox_set_patching_size(box, w, h);
    return 1;
}

// ---- the client protocol ---------------------------------------------------------------------------------

namespace {

// The common gate of the wrappers: a client, a column name and a row must all be present.
bool can_ask(t_jdataview *dv, t_symbol *colname, void *row) { return dv && dv->client && colname && row; }

// Reads a method's pointer-sized return value as a long.
long as_long(void *rv) { return static_cast<long>(reinterpret_cast<t_ptr_int>(rv)); }

} // namespace

// The text is emptied before anything else, so callers see "" when the client cannot be asked
// (-1).
long jdataview_getcelltext(t_jdataview *dv, t_symbol *colname, void *row, char *text, long size)
{
    if (!text || size <= 0)
        return -1;
    text[0] = 0;
    if (!can_ask(dv, colname, row))
        return -1;
    object_method(dv->client, S("getcelltext"), colname, row, text, reinterpret_cast<void *>(static_cast<t_ptr_int>(size)));
    text[size - 1] = 0; // whatever the client wrote, the text ends inside the buffer
    return 0;
}

// *count is the room in argv going in and the number of atoms written coming out, kept between 0
// and that room: room 4 with a claim of 6 gives 4.
long jdataview_getcellvalue(t_jdataview *dv, t_symbol *colname, void *row, long *count, t_atom *argv)
{
    if (!can_ask(dv, colname, row) || !count || !argv)
        return -1;
    long capacity = *count;
    object_method(dv->client, S("getcellvalue"), colname, row, count, argv);
    if (*count > capacity) // more than there was room for is not believed
        *count = capacity;
    if (*count < 0)
        *count = 0;
    return 0;
}

// An optional message: *length stays 0 and -1 comes back when the client lacks it.
long jdataview_getcelltextlength(t_jdataview *dv, t_symbol *colname, void *row, long *length)
{
    if (length)
        *length = 0;
    if (!can_ask(dv, colname, row) || !length || !client_has(dv, S("getcelltextlength")))
        return -1;
    object_method(dv->client, S("getcelltextlength"), colname, row, length);
    return 0;
}

long jdataview_getcellicon(t_jdataview *dv, t_symbol *colname, void *row, struct _jsurface **icon)
{
    if (!can_ask(dv, colname, row) || !icon)
        return -1;
    object_method(dv->client, S("getcellicon"), colname, row, icon);
    return 0;
}

// Defaults first: no current item (-1) and no enabled array. The count is clamped as in
// jdataview_getcellvalue, and the client's own return value is passed back.
long jdataview_getcellmenu(t_jdataview *dv, t_symbol *colname, void *row, long *count, t_atom *argv, char **enabled,
                           long *current)
{
    if (current)
        *current = -1;
    if (enabled)
        *enabled = nullptr;
    if (!can_ask(dv, colname, row) || !count || !argv)
        return -1;
    long capacity = *count;
    long r = as_long(object_method(dv->client, S("getcellmenu"), colname, row, count, argv, enabled, current));
    if (*count > capacity)
        *count = capacity;
    if (*count < 0)
        *count = 0;
    return r;
}

// argv receives an array from the client rather than being filled in place.
long jdataview_getcellunitsyms(t_jdataview *dv, t_symbol *colname, void *row, long *count, t_atom **argv)
{
    if (!can_ask(dv, colname, row) || !count || !argv)
        return -1;
    object_method(dv->client, S("getcellunitsyms"), colname, row, count, argv);
    return 0;
}

long jdataview_getcelldescription(t_jdataview *dv, t_symbol *colname, void *row, char *text)
{
    if (!text)
        return -1;
    text[0] = 0;
    if (!can_ask(dv, colname, row))
        return -1;
    object_method(dv->client, S("getcelldescription"), colname, row, text);
    return 0;
}

long jdataview_getcellfiletypes(t_jdataview *dv, t_symbol *colname, void *row, long *count, uint32_t **types,
                                char *allocated)
{
    if (!can_ask(dv, colname, row) || !count || !types)
        return -1;
    object_method(dv->client, S("getcellfiletypes"), colname, row, count, types, allocated);
    return 0;
}

t_symbol *jdataview_getcellfilterval(t_jdataview *dv, t_symbol *colname, void *row)
{
    if (!can_ask(dv, colname, row))
        return nullptr;
    return static_cast<t_symbol *>(object_method(dv->client, S("getcellfilterval"), colname, row));
}

// A column without indent spacing gives 0 without asking the client.
long jdataview_getcellindent(t_jdataview *dv, t_symbol *colname, void *row)
{
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!can_ask(dv, colname, row) || !c || c->indentspacing == 0.)
        return 0;
    return as_long(object_method(dv->client, S("getcellindentlevel"), colname, row));
}

// 1 when the client colors cells itself.
long jdataview_colorbycell(t_jdataview *dv) { return client_has(dv, S("getcellcolor")) ? 1 : 0; }

long jdataview_getcellcolor(t_jdataview *dv, t_symbol *colname, void *row, long odd, t_jrgba *c)
{
    if (!can_ask(dv, colname, row) || !c)
        return -1;
    object_method(dv->client, S("getcellcolor"), colname, row, reinterpret_cast<void *>(static_cast<t_ptr_int>(odd)), c);
    return 0;
}

// Cells are editable by default: when the client cannot be asked or lacks the method the answer is
// 1, and any nonzero reply becomes 1.
long jdataview_getcelleditable(t_jdataview *dv, t_symbol *colname, void *row)
{
    if (!can_ask(dv, colname, row))
        return 1;
    method fn = zgetfn(dv->client, S("getcelleditable"));
    if (!fn)
        return 1;
    return as_long(fn(dv->client, colname, row)) ? 1 : 0;
}

// Like jdataview_getcelltext, the text is emptied first and ended inside size bytes after the
// client writes.
long jdataview_getcelltooltip(t_jdataview *dv, t_symbol *colname, void *row, t_rect *cellrect, char *text, long size)
{
    if (!text || size <= 0)
        return -1;
    text[0] = 0;
    if (!can_ask(dv, colname, row))
        return -1;
    object_method(dv->client, S("getcelltooltip"), colname, row, cellrect, text,
                  reinterpret_cast<void *>(static_cast<t_ptr_int>(size)));
    text[size - 1] = 0;
    return 0;
}

// A client with "getrowcolor" chooses the color itself; otherwise odd rows take rowcolor2 and even
// rows rowcolor1.
void jdataview_getrowcolor(t_jdataview *dv, void *row, long odd, t_jrgba *c)
{
    if (!dv || !c)
        return;
    if (row && client_has(dv, S("getrowcolor"))) {
        object_method(dv->client, S("getrowcolor"), row, reinterpret_cast<void *>(static_cast<t_ptr_int>(odd)), c);
        return;
    }
    *c = odd ? dv->rowcolor2 : dv->rowcolor1;
}

namespace {

// Sends the plain (column, row) message only to a client that has that method.
void send_if_answered(t_jdataview *dv, const char *msg, t_symbol *colname, void *row)
{
    if (can_ask(dv, colname, row) && client_has(dv, S(msg)))
        object_method(dv->client, S(msg), colname, row);
}

} // namespace

void jdataview_selected(t_jdataview *dv, t_symbol *colname, void *row) { send_if_answered(dv, "selected", colname, row); }
void jdataview_doubleclick(t_jdataview *dv, t_symbol *colname, void *row)
{
    send_if_answered(dv, "doubleclick", colname, row);
}
void jdataview_contextualclick(t_jdataview *dv, t_symbol *colname, void *row)
{
    send_if_answered(dv, "contextualclick", colname, row);
}

void jdataview_selectedrow(t_jdataview *dv, void *row)
{
    if (dv && dv->client && row && client_has(dv, S("selectedrow")))
        object_method(dv->client, S("selectedrow"), row);
}

// Each column names its own value message; nothing is sent when it has none. count goes as a
// pointer-sized integer.
void jdataview_setcellvalue(t_jdataview *dv, t_symbol *colname, void *row, long count, t_atom *argv)
{
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!can_ask(dv, colname, row) || !c || !c->valuemsg)
        return;
    object_method(dv->client, c->valuemsg, colname, row, reinterpret_cast<void *>(static_cast<t_ptr_int>(count)), argv);
}

// inchange is set even when the column has no begin message; jdataview_free reads it to send
// "wantfree".
void jdataview_begincellchange(t_jdataview *dv, t_symbol *colname, void *row)
{
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!can_ask(dv, colname, row) || !c)
        return;
    if (c->beginchangemsg)
        object_method(dv->client, c->beginchangemsg, colname, row);
    dv->inchange = 1;
}

// inchange is cleared before the end message is sent.
void jdataview_endcellchange(t_jdataview *dv, t_symbol *colname, void *row)
{
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!can_ask(dv, colname, row) || !c)
        return;
    dv->inchange = 0;
    if (c->endchangemsg)
        object_method(dv->client, c->endchangemsg, colname, row);
}

// 0 with *options 0 when the column names no row-component message or the client cannot be asked.
long jdataview_getcellcomponent(t_jdataview *dv, t_symbol *colname, void *row, long *options)
{
    if (options)
        *options = 0;
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!can_ask(dv, colname, row) || !c || !c->rowcomponentmsg)
        return 0;
    long kind = 0, opts = 0;
    object_method(dv->client, c->rowcomponentmsg, colname, row, &kind, &opts);
    if (options)
        *options = opts;
    return kind;
}

// The client fills a headline, a text and two flags. With ismessage and both strings, the clue
// shows them as a message; otherwise whichever strings exist are written as text, a missing one as
// "".
void jdataview_cellenter(t_jdataview *dv, t_symbol *colname, void *row)
{
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!can_ask(dv, colname, row) || !c || !c->cellcluemsg)
        return;
    char *headline = nullptr, *text = nullptr;
    char ismessage = 0, usertext = 0;
    object_method(dv->client, c->cellcluemsg, colname, row, &headline, &text, &ismessage, &usertext);
    if (ismessage && headline && text)
        jclue_writemessage(gensym(headline), gensym(text));
    else if (headline || text)
        jclue_writetext(usertext, headline ? headline : "", text ? text : "");
}

void jdataview_cellexit(t_jdataview *, t_symbol *, void *) { jclue_clear(); }

// Opaque black is written before anything else, so it stands whenever -1 comes back.
long jdataview_getcelltextcolor(t_jdataview *dv, t_symbol *colname, void *row, t_jrgba *color)
{
    if (!color)
        return -1;
    *color = {0., 0., 0., 1.};
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!can_ask(dv, colname, row) || !c || !c->celltextcolormsg || !client_has(dv, c->celltextcolormsg))
        return -1;
    object_method(dv->client, c->celltextcolormsg, colname, row, color);
    return 0;
}

// Both outputs start at 0 and stay 0 when the column's style message is missing or unanswered.
long jdataview_getcelltextstyle(t_jdataview *dv, t_symbol *colname, void *row, long *style, long *second)
{
    if (style)
        *style = 0;
    if (second)
        *second = 0;
    t_jcolumn *c = jdataview_getnamedcolumn(dv, colname);
    if (!can_ask(dv, colname, row) || !c || !c->celltextstylemsg || !client_has(dv, c->celltextstylemsg))
        return -1;
    object_method(dv->client, c->celltextstylemsg, colname, row, style, second);
    return 0;
}

// The painting message is chosen by the caller. It is called directly through the looked-up method
// so the width and height go as doubles; -1 when the client lacks it.
long jdataview_clientpaintcell(t_jdataview *dv, t_symbol *msg, t_object *patcherview, t_symbol *colname, void *row,
                               long selected, double width, double height)
{
    if (!can_ask(dv, colname, row) || !msg)
        return -1;
    method fn = zgetfn(dv->client, msg);
    if (!fn)
        return -1;
    using Fn = void *(*)(t_object *, t_object *, t_symbol *, void *, long, double, double);
    reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(fn))(dv->client, patcherview, colname, row, selected, width, height);
    return 0;
}
