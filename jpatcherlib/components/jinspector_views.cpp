// The inspector's views: the view and text filters, the sections made per category, the category
// menu of the All tab, the order of attribute names, and the recently changed attributes with
// their preferences file.
#include "jpatcherlib/components/jinspector_views.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/files/translation.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_internal.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/fifo.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "jpatcherlib/components/attrquery.h"
#include "jpatcherlib/components/indexmap.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

constexpr const char *kRecentFile = "inspector_recent.noxpref";
constexpr long kBoxListLength = 4;
constexpr long kClassListLength = 10;
constexpr uint64_t kMenuGuardMs = 1001;
// Filter texts, names and labels are compared upper-cased in buffers of this size: at most their
// first 511 characters.
constexpr size_t kCompareBytes = 512;

t_jdataview *dv_of(t_jinspector *x) { return x ? reinterpret_cast<t_jdataview *>(x->dv) : nullptr; }
long count_of(const t_objectlist *l) { return l && l->objects && l->count > 0 ? l->count : 0; }
t_object *first_of(const t_objectlist *l) { return count_of(l) ? l->objects[0] : nullptr; }
t_object *first_of(const t_attreditor *r) { return r ? first_of(r->objects) : nullptr; }
t_jinspector *box_of(const t_attreditor *r) { return r ? reinterpret_cast<t_jinspector *>(r->inspector) : nullptr; }

t_symbol *all_name() { return jinspector_viewname(nullptr, 3); }

bool bytewise_less(t_symbol *a, t_symbol *b) { return std::strcmp(a->name, b->name) < 0; }

// The attribute's label, else its name.
t_symbol *label_of(t_object *o, t_symbol *name)
{
    t_symbol *l = object_attr_getlabel(o, name);
    return l ? l : name;
}

// The values of a table with their keys, in byte-wise key order.
template <class T> std::vector<std::pair<t_symbol *, T *>> by_name(t_hashtab *table)
{
    std::vector<std::pair<t_symbol *, T *>> out;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (!table || hashtab_getkeys(table, &n, &keys) != NOX_ERR_NONE || !keys)
        return out;
    std::sort(keys, keys + n, bytewise_less);
    out.reserve(static_cast<size_t>(n));
    for (t_atom_long i = 0; i < n; i++) {
        t_object *v = nullptr;
        if (hashtab_lookup(table, keys[i], &v) == NOX_ERR_NONE && v)
            out.push_back({keys[i], reinterpret_cast<T *>(v)});
    }
    sysmem_freeptr(keys);
    return out;
}

void collect_row(t_hashtab_entry *e, std::vector<t_attreditor *> *rows)
{
    if (e && e->value)
        rows->push_back(reinterpret_cast<t_attreditor *>(e->value));
}

bool name_less(const t_attreditor *a, const t_attreditor *b) { return std::strcmp(a->name->name, b->name->name) < 0; }

// The rows of the row table in the table's order (each selection visits every row; only the rows
// shown need the name order).
std::vector<t_attreditor *> rows_of(t_jinspector *x)
{
    std::vector<t_attreditor *> rows;
    if (x && x->rows) {
        rows.reserve(static_cast<size_t>(hashtab_getsize(x->rows)));
        hashtab_funall(x->rows, nox_kernel_internal::as_method(collect_row), &rows);
    }
    return rows;
}

// The rows of the row table, in attribute-name order.
std::vector<t_attreditor *> rows_by_name(t_jinspector *x)
{
    std::vector<t_attreditor *> rows = rows_of(x);
    std::sort(rows.begin(), rows.end(), name_less);
    return rows;
}

// The categories of the category table in byte-wise name order, with their records.
std::vector<std::pair<t_symbol *, t_markedsection *>> categories_by_name(t_jinspector *x)
{
    return by_name<t_markedsection>(x ? x->categories : nullptr);
}

t_markedsection *category_record(t_jinspector *x, t_symbol *category)
{
    t_object *v = nullptr;
    if (!x || !x->categories || !category || hashtab_lookup(x->categories, category, &v) != NOX_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_markedsection *>(v);
}

// A category shown with an icon: a name holding ".svg" loses its last four characters and gets
// the icon rendered from the file of that name.
std::string shown_name(t_symbol *category, t_jsurface **icon)
{
    std::string name = category->name;
    if (icon)
        *icon = nullptr;
    if (name.find(".svg") != std::string::npos) {
        if (icon)
            *icon = jinspector_svgicon_getcached(category->name);
        name.resize(name.size() >= 4 ? name.size() - 4 : 0);
    }
    return name;
}

// Upper-cased (ASCII) copy of at most the first 511 bytes of the text.
void upper_copy(const char *text, char (&out)[kCompareBytes])
{
    size_t i = 0;
    for (; text && text[i] && i < kCompareBytes - 1; i++) {
        const char c = text[i];
        out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    out[i] = '\0';
}

// The label the row shows, looked up on the row's present first object (the record kept at the
// row's making belongs to an object that may have been freed since).
t_symbol *lookup_label(t_attreditor *row, t_object *first)
{
    static t_symbol *const s_label = gensym("label");
    t_object *a = object_attr_get(first, row->name);
    t_symbol *l = a ? object_attr_getsym(a, s_label) : nullptr;
    return l && l->name && *l->name ? l : row->name;
}

// What the text filter read of a row at an earlier keystroke: the label and the upper-cased
// name and label. The label holds while the attribute layer's change count, the row's first
// object, that object's class and the row's name are those it was read with; the upper-cased
// label follows the label symbol. Message thread only; a freed row leaves the table
// (`jinspector_forgetrow`).
struct RowTexts {
    uint64_t count = 0;
    t_object *first = nullptr;
    t_messlist *messlist = nullptr;
    t_symbol *name = nullptr;
    t_symbol *label = nullptr;
    char uname[kCompareBytes] = "";
    char ulabel[kCompareBytes] = "";
};
std::unordered_map<const t_attreditor *, RowTexts> s_rowtexts;

const RowTexts &row_texts(t_attreditor *row, uint64_t count)
{
    RowTexts &t = s_rowtexts[row];
    t_object *first = first_of(row);
    t_messlist *messlist = first ? first->o_messlist : nullptr;
    if (t.name != row->name) {
        t.name = row->name;
        upper_copy(row->name->name, t.uname);
        t.label = nullptr;
    }
    if (!t.label || t.count != count || t.first != first || t.messlist != messlist) {
        t_symbol *label = lookup_label(row, first);
        if (label != t.label)
            upper_copy(label->name, t.ulabel);
        t.label = label;
        t.count = count;
        t.first = first;
        t.messlist = messlist;
    }
    return t;
}

// The text test with the filter upper-cased once by the caller: the name or the label holding
// the filter as written, or upper-cased on their first 511 bytes.
bool text_matches(t_attreditor *row, uint64_t count, const char *filter, const char (&ufilter)[kCompareBytes])
{
    const RowTexts &t = row_texts(row, count);
    return std::strstr(row->name->name, filter) || std::strstr(t.label->name, filter) ||
           std::strstr(t.uname, ufilter) || std::strstr(t.ulabel, ufilter);
}

// The box's filter text, or null when there is none.
const char *filter_text(t_jinspector *x)
{
    return x && x->filter && x->filter != _sym_nothing && *x->filter->name ? x->filter->name : nullptr;
}

// The owner's common-tab filter while a view 1 is being selected.
t_jinspector_commonfilter s_commonfilter = nullptr;

long common_row_filter(t_attreditor *row)
{
    if (!s_commonfilter)
        return 1; // an owner naming no filter shows every row
    t_object *first = first_of(row);
    t_object *attr = first ? object_attr_get(first, row->name) : nullptr;
    return attr ? s_commonfilter(first, attr) : 0;
}

t_jinspector_clock s_clock = nullptr;
uint64_t now_ms() { return s_clock ? s_clock() : static_cast<uint64_t>(juce::Time::getMillisecondCounter()); }

// ---- recent lists ----

t_fifo *box_list() { return reinterpret_cast<t_fifo *>(jinspector_shared()->recentboxattrs); }
t_hashtab *class_lists() { return reinterpret_cast<t_hashtab *>(jinspector_shared()->recentattrs); }

t_fifo *class_list(t_symbol *cls, bool make)
{
    t_hashtab *t = class_lists();
    if (!t || !cls)
        return nullptr;
    t_object *v = nullptr;
    if (hashtab_lookup(t, cls, &v) == NOX_ERR_NONE && v)
        return reinterpret_cast<t_fifo *>(v);
    if (!make)
        return nullptr;
    t_fifo *f = fifo_new(kClassListLength);
    if (f && hashtab_store(t, cls, &f->ob) != NOX_ERR_NONE) {
        object_free(f);
        return nullptr;
    }
    return f;
}

t_object *make_box_list() { return reinterpret_cast<t_object *>(fifo_new(kBoxListLength)); }
t_object *make_class_lists() { return reinterpret_cast<t_object *>(hashtab_new(0)); }

void scrolltocategory_deferred(t_jinspector *x, t_symbol *category, short, t_atom *)
{
    t_markedsection *rec = category_record(x, category);
    if (rec && rec->section)
        jinspector_scrolltocategory(x, rec->section);
}

} // namespace

// ---- selecting a view ----

namespace {

void forget_section(t_hashtab_entry *e, void *)
{
    if (e && e->value)
        reinterpret_cast<t_markedsection *>(e->value)->section = nullptr;
}

// Re-sorts the view by the column the components sort by (the Setting column, ascending, when
// none sorts or no window shows the view), in the model at once, and tells the components once:
// the table's own re-sort would sort and update again on its next asynchronous update.
void resort(t_jinspector *x)
{
    t_jdataview *dv = dv_of(x);
    if (!dv)
        return;
    t_symbol *column = S("name");
    long forward = 1;
    if (jdataview_numcomponents(dv) > 0) {
        const long id = jdataview_getsortcolumn(dv);
        t_symbol *name = id > 0 ? jdataview_id2colname(dv, id) : nullptr;
        if (t_jcolumn *c = name ? jdataview_getnamedcolumn(dv, name) : nullptr) {
            column = name;
            forward = c->sortdirection ? 1 : 0;
        }
    }
    jdataview_sort(dv, column, forward);
    jdataview_notifycomponents(dv, S("numrowschanged"), nullptr);
}

} // namespace

void jinspector_clearitems(t_jinspector *x)
{
    if (x && x->dv)
        jdataview_clear(dv_of(x));
    // the sections went with the data view's clear
    if (x && x->categories)
        hashtab_funall(x->categories, nox_kernel_internal::as_method(forget_section), nullptr);
}

void jinspector_clearcategories(t_jinspector *x)
{
    if (x && x->categories)
        hashtab_funall(x->categories, nox_kernel_internal::as_method(jinspector_markedsection_clear), nullptr);
}

namespace {

// A shown row and the record of its category.
struct Shown {
    t_attreditor *row;
    t_markedsection *rec;
};

t_markedsection *category_of(t_jinspector *x, t_attreditor *row)
{
    t_symbol *cat = attreditor_category(row);
    t_markedsection *rec = category_record(x, cat);
    if (!rec) {
        // a row made after the categories were collected
        t_hashtab_entry *e = nullptr;
        if (hashtab_lookupentry(x->rows, row->name, &e) == NOX_ERR_NONE)
            jinspector_attreditor_addcategory(e, x);
        rec = category_record(x, cat);
    }
    return rec;
}

// Marks the rows that pass the text filter and the view's filter, and their categories; answers
// them, in attribute-name order, with their categories' records.
std::vector<Shown> mark(t_jinspector *x, const std::vector<t_attreditor *> &rows, t_jinspector_rowfilter filter)
{
    std::vector<Shown> shown;
    const char *text = filter_text(x);
    char utext[kCompareBytes];
    upper_copy(text, utext);
    const uint64_t count = nox_attr::changecount();
    for (t_attreditor *row : rows) {
        row->marked = (!text || text_matches(row, count, text, utext)) && (!filter || filter(row)) ? 1 : 0;
        if (!row->marked)
            continue;
        t_markedsection *rec = category_of(x, row);
        if (rec)
            rec->marked = 1;
        shown.push_back({row, rec});
    }
    std::sort(shown.begin(), shown.end(), [](const Shown &a, const Shown &b) { return name_less(a.row, b.row); });
    return shown;
}

// Appends the rows to their categories' sections, in the order given, and tells the components
// once for the whole view (unless the caller re-sorts next, which updates them anyway).
void add_shown(t_jinspector *x, const std::vector<Shown> &shown, bool tell)
{
    t_jdataview *dv = dv_of(x);
    if (!dv)
        return;
    bool added = false;
    for (const Shown &s : shown)
        if (s.rec && s.rec->section && s.rec->section->rows &&
            indexmap_append(s.rec->section->rows, s.row) == NOX_ERR_NONE)
            added = true;
    if (added && tell)
        jdataview_notifycomponents(dv, S("numrowschanged"), nullptr);
}

} // namespace

void jinspector_markcategories(t_jinspector *x, t_jinspector_rowfilter filter)
{
    if (x)
        mark(x, rows_of(x), filter);
}

void jinspector_create_sections(t_jinspector *x)
{
    t_jdataview *dv = dv_of(x);
    if (!dv)
        return;
    for (auto &c : categories_by_name(x)) {
        c.second->section = nullptr;
        if (!c.second->marked)
            continue;
        t_jsurface *icon = nullptr;
        const std::string name = shown_name(c.first, &icon);
        c.second->section = jdataview_newsection(dv, name.c_str(), c.first, icon, 1, 1);
    }
}

void jinspector_addvisibleitems(t_jinspector *x)
{
    std::vector<Shown> shown;
    for (t_attreditor *row : rows_by_name(x))
        if (row->marked)
            shown.push_back({row, category_record(x, attreditor_category(row))});
    add_shown(x, shown, true);
}

void jinspector_defaultsort(t_jinspector *x)
{
    if (x && x->dv)
        jdataview_sort(dv_of(x), S("name"), 1);
}

void jinspector_scrolltocategory(t_jinspector *x, t_jdv_section *section)
{
    t_jdataview *dv = dv_of(x);
    if (!dv || !section)
        return;
    for (auto &c : categories_by_name(x))
        if (c.second->section && c.second->section != section)
            jdataview_section_setopen(dv, c.second->section, 0);
    jdataview_section_setopen(dv, section, 1);
    jdataview_scrolltosection(dv, section);
}

void jinspector_forgetrow(t_jinspector *x, t_attreditor *row)
{
    s_rowtexts.erase(row);
    t_jdataview *dv = dv_of(x);
    if (!dv || !row)
        return;
    bool removed = false;
    for (long i = 0; i < jdataview_numsections(dv); i++) {
        t_jdv_section *s = jdataview_getnthsection(dv, i);
        if (s && s->rows && indexmap_delete(s->rows, row) == 0)
            removed = true;
    }
    if (removed)
        jdataview_notifycomponents(dv, S("numrowschanged"), nullptr);
}

void jinspector_selectview(t_jinspector *x, long view)
{
    if (!x || view < 0 || view > 4)
        return;
    t_jinspector_rowfilter filter = nullptr;
    switch (view) {
    case 0:
        filter = jinspector_basic_filter;
        break;
    case 1: {
        void *fn = nullptr;
        if (x->controller)
            object_method(x->controller, S("getcommontabfiltermethod"), &fn);
        s_commonfilter = reinterpret_cast<t_jinspector_commonfilter>(fn);
        filter = common_row_filter;
        break;
    }
    case 2:
        filter = jinspector_recent_filter;
        break;
    case 3:
        filter = jinspector_all_filter;
        break;
    default:
        filter = jinspector_category_filter;
        break;
    }
    jinspector_clearitems(x);
    jinspector_clearcategories(x);
    const std::vector<Shown> shown = mark(x, rows_of(x), filter);
    s_commonfilter = nullptr;
    jinspector_create_sections(x);
    add_shown(x, shown, false); // the re-sort right after tells the components

    if (x->dv) {
        resort(x);
        jdataview_scrolltotop(dv_of(x));
    }
    t_symbol *name = view != 4 ? jinspector_viewname(x, view) : nullptr;
    if (name && name != _sym_nothing) // a common tab whose owner names none has no name to keep
        objectlist_savetabpreference(x->clients, name);
}

void jinspector_selectcategory(t_jinspector *x, t_symbol *name)
{
    if (!x || !name)
        return;
    if (name == gensym_tr("Basic"))
        jinspector_selectview(x, 0);
    else if (name == gensym_tr("Common"))
        jinspector_selectview(x, 1);
    else if (name == gensym_tr("Recent"))
        jinspector_selectview(x, 2);
    else if (name == all_name())
        jinspector_selectview(x, 3);
    else {
        x->category = name;
        jinspector_selectview(x, 4);
        resort(x);
        objectlist_savetabpreference(x->clients, name);
    }
}

// ---- filters ----

long jinspector_all_filter(t_attreditor *row)
{
    return row && !objectlist_params_purgeable(row->objects, row->name) ? 1 : 0;
}

long jinspector_category_filter(t_attreditor *row)
{
    t_jinspector *x = box_of(row);
    if (!x || objectlist_params_purgeable(row->objects, row->name))
        return 0;
    t_symbol *current = x->category;
    if (current == gensym_tr("Color"))
        return jinspector_color_filter(row);
    if (current == attreditor_category(row) || current == all_name())
        return 1;
    t_symbol *cls = objectlist_classname(x->clients);
    return cls && cls == current ? 1 : 0;
}

long jinspector_recent_filter(t_attreditor *row)
{
    if (!row || row->name == S("patching_rect"))
        return 0;
    return jinspector_isrecent(box_of(row), first_of(row), row->name, row->boxattr);
}

long jinspector_textfilter(t_attreditor *row)
{
    const char *filter = filter_text(box_of(row));
    if (!row || !filter)
        return 1;
    char ufilter[kCompareBytes];
    upper_copy(filter, ufilter);
    return text_matches(row, nox_attr::changecount(), filter, ufilter) ? 1 : 0;
}

// ---- the category menu ----

void jinspector_settabdragclock(t_jinspector_clock fn) { s_clock = fn; }

void jinspector_tabdrag(t_jinspector *x, t_object *tab, t_symbol *tabname, long xoffset)
{
    if (!x)
        return;
    if (!tabname) {
        x->lasttabdrag = 0;
        return;
    }
    if (tabname != all_name() || !tab)
        return;
    if (x->lasttabdrag && now_ms() - x->lasttabdrag < kMenuGuardMs)
        return;
    auto categories = categories_by_name(x);
    if (categories.empty())
        return;
    t_jpopupmenu *menu = jpopupmenu_create();
    if (!menu)
        return;
    jpopupmenu_setstandardstyle(menu, 1, 0, 0.);
    // The menu runs a nested loop: afterwards the chosen item is known by its category's name
    // only, and its record is looked up again when the deferred scroll runs.
    std::vector<t_symbol *> items;
    for (auto &c : categories) {
        t_jsurface *icon = nullptr;
        const std::string name = shown_name(c.first, &icon);
        items.push_back(c.first);
        c.second->menuitem = static_cast<int32_t>(items.size());
        jpopupmenu_additem(menu, static_cast<int>(items.size()), name.c_str(), nullptr, 0, 0, icon);
    }
    // Below the tab from the x offset on, as high as the tab, in screen coordinates.
    t_rect r = reinterpret_cast<t_jbox *>(tab)->b_patching_rect;
    t_object *patcher = jbox_get_patcher(reinterpret_cast<t_jbox *>(tab));
    t_object *view = patcher ? jpatcher_get_firstview(patcher) : nullptr;
    double sx = r.x, sy = r.y;
    if (view && jbox_get_rect_for_view(tab, view, &r) == NOX_ERR_NONE)
        patcherview_canvas_to_screen(view, r.x, r.y, &sx, &sy);
    const t_rect below = {sx + static_cast<double>(xoffset), sy, std::max(0.0, r.width - static_cast<double>(xoffset)),
                          r.height};
    const int chosen = jpopupmenu_popup_belowrect(menu, below, 0);
    jpopupmenu_destroy(menu);
    if (!jinspector_islive(x))
        return; // the box went while the menu was open: nothing to scroll, nothing to remember
    if (chosen > 0 && static_cast<size_t>(chosen) <= items.size())
        defer_low(x, nox_kernel_internal::as_method(scrolltocategory_deferred), items[static_cast<size_t>(chosen) - 1],
                  0, nullptr);
    x->lasttabdrag = now_ms();
}

// ---- order of attribute names ----

long jinspector_compareattr(t_object *object, t_symbol *a, t_symbol *b)
{
    const bool hasa = object && a && object_attr_get(object, a);
    const bool hasb = object && b && object_attr_get(object, b);
    if (hasa != hasb)
        return hasa ? 1 : -1;
    if (!hasa)
        return 0;
    auto category = [object](t_symbol *n) {
        t_symbol *c = object_attr_getcategory(object, n);
        return c ? c->name : "zzz";
    };
    if (int c = std::strcmp(category(a), category(b)))
        return c;
    const t_atom_long oa = object_attr_attr_getlong(object, a, S("order"));
    const t_atom_long ob = object_attr_attr_getlong(object, b, S("order"));
    if (oa != ob) {
        // positive orders first (ascending), then none, then negative ones (-1 before -2)
        auto group = [](t_atom_long o) { return o > 0 ? 0 : o == 0 ? 1 : 2; };
        if (group(oa) != group(ob))
            return group(oa) < group(ob) ? -1 : 1;
        return (oa > 0 ? oa < ob : oa > ob) ? -1 : 1;
    }
    return std::strcmp(label_of(object, a)->name, label_of(object, b)->name);
}

void jinspector_sortattributes(void *, t_objectlist *list, long count, t_symbol **names)
{
    t_object *o = first_of(list);
    if (!names || count <= 1)
        return;
    std::stable_sort(names, names + count,
                     [o](t_symbol *a, t_symbol *b) { return jinspector_compareattr(o, a, b) < 0; });
}

// ---- recent attributes ----

namespace {

// The box's hook for an attribute the user changed: the object is the first one of the row of
// that name (the boxes, or the objects inside them), else the first inspected object.
void recent_hook(t_jinspector *x, t_symbol *name, long boxattr)
{
    if (!x || !name)
        return;
    t_object *r = nullptr;
    t_object *o = x->rows && hashtab_lookup(x->rows, name, &r) == NOX_ERR_NONE && r
                      ? first_of(reinterpret_cast<t_attreditor *>(r))
                      : first_of(x->clients);
    jinspector_addrecent(x, o, name, boxattr);
}

} // namespace

void jinspector_views_setmakers(void)
{
    jinspector_setmaker(JINSPECTOR_MAKE_RECENTBOXATTRS, make_box_list);
    jinspector_setmaker(JINSPECTOR_MAKE_RECENTATTRS, make_class_lists);
    // the other hooks stay as their parts set them
    t_jinspector_hooks hooks = *jinspector_gethooks();
    hooks.addrecent = recent_hook;
    jinspector_sethooks(&hooks);
}

void jinspector_addrecent(t_jinspector *, t_object *object, t_symbol *name, long isboxattr)
{
    if (!object || !name || !object_attr_inspectable(object, name))
        return;
    t_fifo *f = isboxattr ? box_list() : class_list(object_classname(object), true);
    if (f)
        fifo_add_unique(f, name);
}

long jinspector_isrecent(t_jinspector *, t_object *object, t_symbol *name, long isboxattr)
{
    if (!name)
        return 0;
    t_fifo *f = isboxattr ? box_list() : (object ? class_list(object_classname(object), false) : nullptr);
    return f && fifo_contains(f, name) ? 1 : 0;
}

void jinspector_preferences(long kind, void *data)
{
    const auto path = static_cast<short>(reinterpret_cast<t_ptr_int>(data));
    if (kind == 1)
        jinspector_loadrecent(path);
    else if (kind == 2)
        jinspector_saverecent(path);
}

void jinspector_loadrecent(short path)
{
    t_dictionary *d = nullptr;
    if (dictionary_read(kRecentFile, path, &d) != NOX_ERR_NONE || !d)
        return; // no file: nothing
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n && keys; i++) {
        long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(d, keys[i], &ac, &av) != NOX_ERR_NONE || ac <= 0)
            continue;
        if (keys[i] == S("jboxattr")) {
            if (t_fifo *f = box_list())
                fifo_symbols_fromatoms(f, ac, av, FIFO_ADD_UNIQUE);
            continue;
        }
        t_hashtab *t = class_lists();
        t_fifo *f = t ? fifo_new(kClassListLength) : nullptr;
        if (!f)
            continue;
        fifo_symbols_fromatoms(f, ac, av, FIFO_ADD_UNIQUE);
        if (hashtab_store(t, keys[i], &f->ob) != NOX_ERR_NONE) // replaces (and frees) a list made before
            object_free(f);
    }
    if (keys)
        dictionary_freekeys(d, n, keys);
    object_free(d);
}

void jinspector_saverecent(short path)
{
    t_dictionary *d = dictionary_new();
    if (!d)
        return;
    auto put = [d](t_symbol *key, t_fifo *f) {
        long ac = 0;
        t_atom *av = nullptr;
        fifo_symbols_toatoms_newestfirst(f, &ac, &av);
        if (ac > 0 && av) {
            dictionary_appendatoms(d, key, ac, av);
            sysmem_freeptr(av);
        }
    };
    if (t_fifo *f = box_list())
        put(S("jboxattr"), f);
    for (auto &e : by_name<t_fifo>(class_lists()))
        put(e.first, e.second);
    dictionary_write(d, kRecentFile, path);
    object_free(d);
}
