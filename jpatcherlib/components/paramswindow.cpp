// The Parameters window (see paramswindow.h). What each cell shows and does is answered by the
// parameter layer's table functions (parameter/param_window.h); this file wires them to the data
// view and keeps the window.
#include "jpatcherlib/components/paramswindow.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "jpatcherlib/components/dataview_box.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "parameter/param_hub.h"
#include "parameter/param_window.h"
#include "parameter/parameter.h"
#include "jpatcherlib/model/windowpatcher.h"

namespace {

// Casts any handler to the kernel's generic method type through a plain function pointer, so
// class_new and class_addmethod accept handlers of every signature used here. Each handler's real
// parameters must match what the kernel passes when it calls that message.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// The message, column and notification checks below compare the symbols this returns by pointer,
// e.g. column == S("tool").
t_symbol *S(const char *s) { return gensym(s); }

// The table box holds one data view (dv). It keeps the two alternating row colours, the selection
// colour and the row height it hands to that view, and caches the text layout drawn in every tool
// cell.
struct t_paramwindata {
    t_jbox box;
    t_jdataview *dv;
    double brgba[4];
    double frgba[4];
    double selectcolor[4];
    double rowheight;
    t_jtextlayout *toollayout;
};

// The window object owns the window patcher and remembers the table box placed in it (viewer) and
// the hub whose records the table lists. viewer is null when the box could not be made or has been
// freed.
struct t_paramwindow {
    t_object ob;
    t_object *patcher;
    t_object *view;
    t_paramwindata *viewer;
    t_param_hub *hub;
};

// Both are set by paramswindow_initclass; a non-null s_window_class makes later calls to it return
// early.
t_noxclass *s_window_class = nullptr;
t_noxclass *s_windata_class = nullptr;
// The rectangle (x, y, width, height) the next window opens with. window_notify overwrites it with
// the closing window's view rect, so a window closed at 1000 by 250 makes the next one open at
// 1000 by 250.
t_rect s_saved_rect = {50., 100., 1050., 300.};
// The direction of the sort under way, as "sortdata" gave it.
char s_sortforward = 1;

// The data view's rows are the hub's parameter records themselves, so a row pointer is only cast
// back.
t_param_object *record_of(void *row) { return static_cast<t_param_object *>(row); }

// ---- the table box: attributes ----

t_jrgba rgba(const double *c) { return {c[0], c[1], c[2], c[3]}; }

t_noxerr get_brgba(t_paramwindata *x, void *, long *ac, t_atom **av)
{
    return dataviewbox_givefloats(ac, av, x->brgba, 4);
}
t_noxerr get_frgba(t_paramwindata *x, void *, long *ac, t_atom **av)
{
    return dataviewbox_givefloats(ac, av, x->frgba, 4);
}
// Stores the four floats. Only once the data view exists does it also push them as row colour 1
// and redraw. During creation dv is still null, so only the field changes and make_dataview reads
// it later.
t_noxerr set_brgba(t_paramwindata *x, void *, long ac, t_atom *av)
{
    t_noxerr err = dataviewbox_takefloats(x->brgba, 4, ac, av);
    if (err == NOX_ERR_NONE && x->dv) {
        t_jrgba c = rgba(x->brgba);
        jdataview_setrowcolor1(x->dv, &c);
        dataviewbox_redraw(x);
    }
    return err;
}
// The same as set_brgba, for the second (alternate) row colour.
t_noxerr set_frgba(t_paramwindata *x, void *, long ac, t_atom *av)
{
    t_noxerr err = dataviewbox_takefloats(x->frgba, 4, ac, av);
    if (err == NOX_ERR_NONE && x->dv) {
        t_jrgba c = rgba(x->frgba);
        jdataview_setrowcolor2(x->dv, &c);
        dataviewbox_redraw(x);
    }
    return err;
}

// ---- the table box: rows and cell states ----

void set_states(t_paramwindata *x, t_param_object *r, bool f)
{
    // Enables or disables each cell of row r as paramwin_cell_states decides from the record, the
    // flag f and the host kind. Before the data view exists nothing happens.
    if (!x->dv)
        return;
    for (auto &[column, on] : paramwin_cell_states(r, f, param_host_is_stage9() != 0))
        jdataview_enablecell(x->dv, column, r, on ? 1 : 0);
}

// Adds every record in one call, then disables the rows of bogus records and sets cell states on
// the rest. With no data view or an empty list nothing happens.
void add_rows(t_paramwindata *x, const std::vector<t_param_object *> &records)
{
    if (!x->dv || records.empty())
        return;
    // The data view takes untyped row pointers, so the records are copied, in the same order, into
    // a void* array.
    std::vector<void *> rows(records.begin(), records.end());
    jdataview_addrows(x->dv, static_cast<long>(rows.size()), rows.data());
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        t_param_object *r = *it;
        // A bogus record's row is shown disabled and its cell states are left as the data view
        // made them.
        jdataview_enablerow(x->dv, r, r->parameter_bogus == 0);
        if (r->parameter_bogus == 0)
            set_states(x, r, paramwin_state_flag(r));
    }
}

// Colours and row height come from fields that already hold the creation attributes. Then one
// column is made per entry of paramwin_columns, each wired to the box's client messages by name.
void make_dataview(t_paramwindata *x)
{
    t_jdataview *dv = jdataview_new();
    if (!dv)
        return;
    x->dv = dv;
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    t_jrgba c1 = rgba(x->brgba), c2 = rgba(x->frgba), sel = rgba(x->selectcolor);
    jdataview_setrowcolor1(dv, &c1);
    jdataview_setrowcolor2(dv, &c2);
    jdataview_setselectcolor(dv, &sel);
    // The stored row height is a double but the view takes a whole number, so 18.7 becomes 18.
    jdataview_setheight(dv, static_cast<long>(x->rowheight));
    jdataview_setcolumnheadercluemsg(dv, S("columnclue"));
    jdataview_setautosizerightcolumn(dv, 1);
    // Columns come from the list for the current host kind. The per-column messages registered in
    // paramswindow_initclass come from paramwin_columns(true).
    for (const ParamWinColumn &col : paramwin_columns(param_host_is_stage9() != 0)) {
        t_symbol *name = S(col.name);
        t_jcolumn *c = col.hidden ? jdataview_addcolumn_hidden(dv, name, nullptr) : jdataview_addcolumn(dv, name, nullptr);
        // A column the data view fails to make is skipped; the later columns are still made.
        if (!c)
            continue;
        // An empty label stays empty instead of going through translation.
        jcolumn_setlabel(c, S(*col.label ? str_tr(col.label) : ""));
        // A positive width sets the starting width. With fixed it also pins min and max, so width
        // 30 fixed gives a column that stays 30 wide.
        if (col.width > 0) {
            jcolumn_setwidth(c, col.width);
            if (col.fixed) {
                jcolumn_setminwidth(c, col.width);
                jcolumn_setmaxwidth(c, col.width);
            }
        }
        // A positive maxwidth caps the width and a negative one lifts the cap to 100000. Zero
        // leaves the max as the width step or the data view left it.
        if (col.maxwidth > 0)
            jcolumn_setmaxwidth(c, col.maxwidth);
        else if (col.maxwidth < 0)
            jcolumn_setmaxwidth(c, 100000);
        jcolumn_setnumeric(c, col.numeric ? 1 : 0);
        jcolumn_setsortable(c, col.sortable ? 1 : 0);
        // Hideable columns are marked so. Of the rest, only the tool column is explicitly marked
        // not hideable; the others keep the data view's default.
        if (col.hideable)
            jcolumn_sethideable(c, 1);
        else if (std::strcmp(col.name, "tool") == 0)
            jcolumn_sethideable(c, 0);
        // Only columns flagged colour ask the box for their text colour, through getcelltextcolor.
        if (col.colour)
            jcolumn_setcelltextcolormsg(c, S("getcelltextcolor"));
        jcolumn_setcellcluemsg(c, S("cellclue"));
        // The value and row-component message names are derived from the column name.
        // paramswindow_initclass registers m_setvalue and m_rowcomponent under exactly these
        // derived names.
        jcolumn_setvaluemsg(c, S(paramwin_value_message(col.name).c_str()), nullptr, nullptr);
        jcolumn_setrowcomponentmsg(c, S(paramwin_rowcomponent_message(col.name).c_str()));
        // Checkbox columns toggle through the same value message that sets their value.
        if (col.kind == PARAMWIN_CHECKBOX)
            jcolumn_setcheckbox(c, S(paramwin_value_message(col.name).c_str()));
        // The tool cell is drawn by tool_paint, and the order column sorts through order_sort
        // rather than the view's own comparison.
        if (std::strcmp(col.name, "tool") == 0)
            jcolumn_setcustompaint(c, S("tool_paint"));
        if (std::strcmp(col.name, "parameter_order") == 0)
            jcolumn_setcustomsort(c, S("order_sort"));
        if (col.hidden)
            jcolumn_setvisible(c, 0);
    }
    // Once it is the client, the box receives the data view's getcell*, sortdata, clue and paint
    // messages registered in paramswindow_initclass.
    jdataview_setclient(dv, &x->box.b_ob);
    // Registered as the data view's client, the box hears what the data view notifies
    // ("visibilitychanged").
    object_attach_byptr_register(x, dv, _sym_nobox);
}

// Defaults are written before attr_dictionary_process, so attributes in the creation dictionary
// override them. The data view is built after that, so it starts with the final colours and row
// height.
void *windata_new(t_symbol *, long argc, t_atom *argv)
{
    // First inlet drawn, no frame, last inlet drawn, grows both ways (0x47).
    auto *x = reinterpret_cast<t_paramwindata *>(jbox_alloc(s_windata_class, 0x47, argc, argv));
    if (!x)
        return nullptr;
    // The row colours match the defaults declared for brgba and frgba. selectcolor has no
    // attribute, so this value is the only one it ever gets.
    const double b[4] = {1., 1., 1., 1.}, f[4] = {0.95, 0.95, 0.95, 1.}, s[4] = {0.8, 0.8, 0.0, 0.5};
    std::memcpy(x->brgba, b, sizeof b);
    std::memcpy(x->frgba, f, sizeof f);
    std::memcpy(x->selectcolor, s, sizeof s);
    x->rowheight = 18.;
    attr_dictionary_process(x, object_dictionaryarg(argc, argv));
    make_dataview(x);
    jbox_ready(&x->box);
    return x;
}

// Detaches from the data view and clears its client before freeing it, so the view no longer calls
// back into this box. Then the cached layout is dropped and the box base is freed last.
void windata_free(t_paramwindata *x)
{
    if (x->dv) {
        object_detach_byptr(x, x->dv);
        jdataview_setclient(x->dv, nullptr);
        object_free(x->dv);
    }
    x->dv = nullptr;
    if (x->toollayout)
        jtextlayout_destroy(x->toollayout);
    x->toollayout = nullptr;
    jbox_free(&x->box);
}

// ---- the table box: client answers ----

void *m_getcelltext(t_paramwindata *, t_symbol *column, void *row, char *text, t_ptr_int size)
{
    // At most size bytes are written, terminator included, so a longer text is cut. A null or
    // zero-sized buffer is left untouched.
    if (text && size > 0)
        std::snprintf(text, static_cast<size_t>(size), "%s", paramwin_cell_text(record_of(row), column).c_str());
    return nullptr;
}

void *m_getcellvalue(t_paramwindata *, t_symbol *column, void *row, long *count, t_atom *argv)
{
    if (!count)
        return nullptr;
    *count = paramwin_cell_value(record_of(row), column, argv ? *count : 0, argv);
    return nullptr;
}

void *m_getcellmenu(t_paramwindata *, t_symbol *column, void *row, long *count, t_atom *argv, char **enabled,
                    long *current)
{
    // *count comes in as the capacity of argv and goes out as the number of items. The outputs are
    // reset first, so every early return leaves an empty menu with no flags and current at -1.
    if (!count)
        return nullptr;
    long capacity = *count;
    *count = 0;
    if (enabled)
        *enabled = nullptr;
    if (current)
        *current = -1;
    std::vector<ParamWinMenuItem> items;
    if (!argv || capacity <= 0 || !paramwin_cell_menu(record_of(row), column, items))
        return nullptr;
    // Items beyond capacity are dropped: 5 items into a capacity of 3 give 3.
    long n = std::min<long>(capacity, static_cast<long>(items.size()));
    // The flag array is allocated here, handed out through *enabled and not freed in this
    // function. current stays -1, so no item is marked current.
    char *flags = enabled ? static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n))) : nullptr;
    for (long i = 0; i < n; i++) {
        atom_setsym(argv + i, S(items[i].label.c_str()));
        if (flags)
            flags[i] = items[i].enabled ? 1 : 0;
    }
    *count = n;
    if (enabled)
        *enabled = flags;
    return nullptr;
}

t_ptr_int m_getcelleditable(t_paramwindata *, t_symbol *column, void *row)
{
    return paramwin_cell_editable(record_of(row), column) ? 1 : 0;
}

void *m_getcelltextcolor(t_paramwindata *, t_symbol *column, void *row, t_jrgba *c)
{
    double v[4];
    // When paramwin_cell_textcolor gives no colour, *c is left as the data view filled it.
    if (c && paramwin_cell_textcolor(record_of(row), column, v))
        *c = {v[0], v[1], v[2], v[3]};
    return nullptr;
}

void *m_getrowobject(t_paramwindata *, void *row) { return row; }

void *m_selectedrow(t_paramwindata *, void *row)
{
    paramwin_select(record_of(row));
    return nullptr;
}

void *m_sortdata(t_paramwindata *, t_symbol *, t_jdv_sortrec *rec)
{
    // The direction is kept in a static because m_order_sort receives only two rows and no box or
    // sort record.
    if (rec)
        s_sortforward = rec->forward;
    return nullptr;
}

// The compare function of the order column: a may stay before b in the requested direction.
t_ptr_int m_order_sort(void *a, void *b) { return paramwin_compare(record_of(a), record_of(b), s_sortforward != 0) <= 0; }

// A null column gives _sym_nothing as the topic; the reference name is always "paramswindow".
void *m_columnclue(t_paramwindata *, t_symbol *column, t_symbol **refname, t_symbol **topic, long *flag)
{
    if (refname)
        *refname = S("paramswindow");
    if (topic)
        *topic = column ? column : _sym_nothing;
    if (flag)
        *flag = 1;
    return reinterpret_cast<void *>(1);
}

// The data view asks a cell's clue in its own form (jdataview_cellenter): texts, not symbols, and
// one-byte flags. The reference name and the column's name are the keys of a clue message.
void *m_cellclue(t_paramwindata *, t_symbol *column, void *, char **headline, char **text, char *ismessage,
                 char *usertext)
{
    // Static storage keeps the handed-out pointer valid after return, and the array form gives the
    // writable char* the interface takes.
    static char refname[] = "paramswindow";
    if (headline)
        *headline = refname;
    if (text)
        *text = const_cast<char *>(column && column->name ? column->name : "");
    if (ismessage)
        *ismessage = 1;
    if (usertext)
        *usertext = 0;
    return reinterpret_cast<void *>(1);
}

// Draws a filled circle, coloured for usable records and grey for bogus ones, with a white "p" on
// it, placed from the smaller of the cell's two sides.
void *m_tool_paint(t_paramwindata *x, t_object *view, t_symbol *, void *row, long, double width, double height)
{
    auto *g = view ? static_cast<t_jgraphics *>(object_method(view, S("getjgraphics"))) : nullptr;
    t_param_object *r = record_of(row);
    if (!g || !r)
        return nullptr;
    double s = std::min(width, height);
    jgraphics_set_line_width(g, 3.);
    if (r->parameter_bogus == 0)
        jgraphics_set_source_rgba(g, 0.239216, 0.643137, 0.709804, 1.);
    else
        jgraphics_set_source_rgba(g, 0.5, 0.5, 0.5, 1.);
    // The circle's corner is s/2 - 8 and its diameter 13. For an 18 by 18 cell, s = 18 puts it
    // from 1,1 to 14,14.
    jgraphics_ellipse(g, s / 2. - 8., s / 2. - 8., 13., 13.);
    jgraphics_fill(g);
    // The layout is made on the first paint, placed for that first cell's size, and reused for
    // every row after. The font is needed only to set it, so it is destroyed straight away.
    if (!x->toollayout) {
        x->toollayout = jtextlayout_create();
        t_jfont *font = jfont_create("Arial", 1, 1, 10.);
        if (x->toollayout && font)
            jtextlayout_set(x->toollayout, "p", font, s / 2. - 5., s / 2. - 10., 20., 20., 9,
                            0);
        if (font)
            jfont_destroy(font);
    }
    if (x->toollayout) {
        t_jrgba white = {1., 1., 1., 1.};
        jtextlayout_settextcolor(x->toollayout, &white);
        jtextlayout_draw(x->toollayout, g);
    }
    return nullptr;
}

// One row-component and one value message serve every column: the column's name says which.
void *m_rowcomponent(t_paramwindata *, t_symbol *column, void *, long *kind, long *options)
{
    // A column not found in the full list falls back to plain text. Only the tool column gets
    // non-zero options.
    long k = PARAMWIN_TEXT, o = 0;
    for (const ParamWinColumn &c : paramwin_columns(true))
        if (column && std::strcmp(c.name, column->name) == 0)
            k = c.kind;
    if (column == S("tool"))
        o = 13;
    if (kind)
        *kind = k;
    if (options)
        *options = o;
    return nullptr;
}

void *m_setvalue(t_paramwindata *, t_symbol *column, void *row, t_ptr_int count, t_atom *argv)
{
    // The edit goes to the parameter layer; count is narrowed from t_ptr_int to long.
    paramwin_set_value(record_of(row), column, static_cast<long>(count), argv);
    return nullptr;
}

// Resorts when attribute is null, or when it names the column the view is sorted by. A negative
// sort column counts as none. So a parameter_longname change while sorted by parameter_order
// leaves the order alone.
void resort(t_paramwindata *x, t_symbol *attribute)
{
    if (!x->dv)
        return;
    long sorted = jdataview_getsortcolumn(x->dv);
    if (attribute == nullptr || (sorted >= 0 && jdataview_id2colname(x->dv, sorted) == attribute))
        jdataview_resort(x->dv);
}

// Keeps the table in step with the hub. param_add, param_remove and param_modify carry a record,
// or modify info, in data. A free from an attached object detaches it. visibilitychanged from the
// data view reapplies every row's cell states. All messages then reach jbox_notify.
void *windata_notify(t_paramwindata *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == S("param_add") && data && x->dv) {
        t_param_object *r = record_of(data);
        jdataview_addrow(x->dv, r);
        if (r->parameter_bogus != 0)
            jdataview_enablerow(x->dv, r, 0);
        else
            set_states(x, r, paramwin_state_flag(r));
        // A new row may belong anywhere in the current order, so the whole view is resorted.
        resort(x, nullptr);
    } else if (msg == S("param_remove") && data && x->dv) {
        jdataview_deleterow(x->dv, data);
    } else if (msg == S("param_modify") && data && x->dv) {
        auto *info = static_cast<t_param_modify_info *>(data);
        t_param_object *r = info->record;
        t_symbol *name = info->name;
        if (!r)
            return nullptr;
        // parameter_bogus toggles the whole row, and linked names change what the long-name cell
        // shows. Names that affect states recompute them. Any other change redraws one cell, in
        // the column named by the attribute or, without one, by name itself.
        if (name == S("parameter_bogus")) {
            jdataview_enablerow(x->dv, r, r->parameter_bogus == 0);
        } else if (name == S("parameter_linknames")) {
            jdataview_redrawcell(x->dv, S("parameter_longname"), r);
        } else if (paramwin_modify_sets_states(name)) {
            set_states(x, r, paramwin_state_flag(r));
        } else {
            t_symbol *column = info->attribute ? static_cast<t_symbol *>(object_method(info->attribute, S("getname"))) : name;
            if (column)
                jdataview_redrawcell(x->dv, column, r);
        }
        // Resorts only when the view is sorted by the column that name denotes.
        resort(x, name);
    } else if (msg == _sym_free) {
        if (sender)
            object_detach_byptr(x, sender);
    } else if (msg == S("visibilitychanged") && sender == x->dv) {
        // Showing or hiding columns changes which cells exist, so states are reapplied to every
        // row. The array getallrows returns is freed here.
        void **rows = jdataview_getallrows(x->dv);
        long n = jdataview_getnumrows(x->dv);
        for (long i = 0; rows && i < n; i++)
            set_states(x, record_of(rows[i]), paramwin_state_flag(record_of(rows[i])));
        if (rows)
            sysmem_freeptr(rows);
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

// ---- the window object ----

t_object *first_view(t_object *patcher)
{
    return patcher ? jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(patcher)) : nullptr;
}

// The patcher is detached and x->patcher cleared before the patcher is freed, so no free
// notification can reach window_notify and free x again.
void window_free(t_paramwindow *x)
{
    if (x->viewer)
        object_detach_byptr(x, x->viewer);
    if (x->patcher) {
        t_object *p = x->patcher;
        x->patcher = nullptr;
        if (x->viewer && x->hub)
            object_detach_byptr(x->viewer, x->hub);
        object_detach_byptr(x, p);
        object_free(p);
    }
    x->viewer = nullptr;
}

void *window_notify(t_paramwindow *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    // When its patcher is freed, the window saves the rect and detaches the patcher and the table
    // box's hub link. It clears both pointers before freeing itself, so window_free then has
    // nothing left to detach.
    if (msg == _sym_free && x->patcher && sender == x->patcher) {
        // The window is closing: the next one opens where this one was.
        t_rect r;
        if (t_object *v = first_view(x->patcher))
            if (object_attr_get_rect(v, S("rect"), &r) == NOX_ERR_NONE && r.width > 0 && r.height > 0)
                s_saved_rect = r;
        object_detach_byptr(x, x->patcher);
        if (x->viewer && x->hub)
            object_detach_byptr(x->viewer, x->hub);
        x->patcher = nullptr;
        x->viewer = nullptr;
        object_free(x);
    } else if (msg == _sym_free && sender == x->viewer) {
        // If only the table box goes, the window forgets it and skips it in later detaches.
        x->viewer = nullptr;
    }
    return nullptr;
}

void *window_getviewer(t_paramwindow *x) { return x->viewer; }
void *window_getpatcherview(t_paramwindow *x) { return first_view(x->patcher); }
void *window_updatecommand(t_paramwindow *x, t_symbol *command, long *enabled)
{
    // A null command reports disabled.
    if (enabled)
        *enabled = command ? object_commandenabled(x, command) : 0;
    return reinterpret_cast<void *>(1);
}

// Made by the hub: (hub). Opens the window with its table box.
void *window_new(t_symbol *, long argc, t_atom *argv)
{
    // The hub must come as the first argument, an object atom. Without it, or before the class
    // exists, no window is made.
    auto *hub = argc > 0 && argv && atom_gettype(argv) == atomtype_obj ? static_cast<t_param_hub *>(atom_getobj(argv)) : nullptr;
    if (!hub || !s_window_class)
        return nullptr;
    auto *x = static_cast<t_paramwindow *>(object_alloc(s_window_class));
    if (!x)
        return nullptr;
    x->hub = hub;
    t_symbol *pname = hub->owner_patcher ? object_attr_getsym(hub->owner_patcher, S("name")) : nullptr;
    // The formatted title is cut if it is longer than 1023 bytes.
    char title[1024];
    std::snprintf(title, sizeof title, str_tr("Parameter Objects in %s"), pname && pname->name ? pname->name : "");
    // Wrapped in double quotes, with quotes and backslashes escaped, so dictionary_sprintf reads
    // the title as one value. With the untranslated text, My "Synth" gives "Parameter Objects in
    // My \"Synth\"".
    std::string quoted = "\"";
    for (const char *c = title; *c; c++) {
        if (*c == '"' || *c == '\\')
            quoted += '\\';
        quoted += *c;
    }
    quoted += "\"";
    const t_rect &r = s_saved_rect;
    t_dictionary *d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid \"\"", r.x, r.y,
        r.width, r.height, quoted.c_str(), 1., 1., 1., 1.);
    t_object *p = windowpatcher_new(d, &x->ob, 0);
    // window_free runs here with patcher and viewer still null, so it only releases the object.
    if (!p) {
        object_free(x);
        return nullptr;
    }
    x->patcher = p;
    // The table box fills the window, sized from the saved rect.
    t_object *box = newobject_sprintf(p,
                                      "@noxclass param_hub_windata @patching_rect 0. 0. %.6f %.6f @fontname Arial "
                                      "@fontsize 12 @rowheight 18",
                                      r.width, r.height);
    // The box becomes the viewer only if its class name matches; otherwise viewer stays null and
    // the window opens with no table.
    if (box && object_classname(box) == S("param_hub_windata")) {
        x->viewer = reinterpret_cast<t_paramwindata *>(box);
        object_attach_byptr_register(x, box, _sym_box);
    }
    object_method(p, S("vis"));
    // The view's owner is the window object, which answers getviewer, getpatcherview and
    // updatecommand.
    if (t_object *v = first_view(p))
        object_attr_setobj(v, S("owner"), &x->ob);
    if (x->viewer) {
        // Attaching the table box to the hub is what routes param_add, param_remove and
        // param_modify to windata_notify. Records already in the hub's current list are added once
        // here.
        object_attach_byptr_register(x->viewer, hub, _sym_nobox);
        if (hub->current && hub->current->haslist)
            add_rows(x->viewer, hub->current->list);
    }
    return x;
}

} // namespace

t_rect paramswindow_saved_rect(void) { return s_saved_rect; }

void paramswindow_initclass(void)
{
    // Both classes are made once; the window class is registered before the table box class.
    if (s_window_class)
        return;
    t_noxclass *w = class_new("param_hub_window", M(window_new), M(window_free), sizeof(t_paramwindow), nullptr,
                              atomtype_gimme, 0);
    if (!w)
        return;
    class_addmethod(w, M(window_notify), "notify", atomtype_private, 0);
    class_addmethod(w, M(window_getviewer), "getviewer", atomtype_private, 0);
    class_addmethod(w, M(window_getpatcherview), "getpatcherview", atomtype_private, 0);
    class_addmethod(w, M(window_updatecommand), "updatecommand", atomtype_private, 0);
    class_register(_sym_nobox, w);
    s_window_class = w;

    t_noxclass *v = class_new("param_hub_windata", M(windata_new), M(windata_free), sizeof(t_paramwindata), nullptr,
                              atomtype_gimme, 0);
    if (!v)
        return;
    v->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(v, 0x2000);
    const long user = ATTR_SET_OPAQUE_USER;
    // Each entry gives name, type, flags, getter, setter and a default parsed only when non-null,
    // so dv gets no default. dv's flags mark it opaque to the user.
    struct {
        const char *name, *type;
        long flags;
        method get, set;
        const char *def;
    } attrs[] = {
        {"dv", "object", user, M(dataviewbox_getdv<t_paramwindata>), M(dataviewbox_setreadonly), nullptr},
        {"brgba", "float64", 0, M(get_brgba), M(set_brgba), "1. 1. 1. 1."},
        {"frgba", "float64", 0, M(get_frgba), M(set_frgba), "0.95 0.95 0.95 1."},
        {"rowheight", "float64", 0, M(dataviewbox_getrowheight<t_paramwindata>),
         M(dataviewbox_setrowheight<t_paramwindata>), "18"},
    };
    for (const auto &a : attrs) {
        if (t_object *attr = attribute_new(a.name, S(a.type), a.flags, a.get, a.set)) {
            class_addattr(v, attr);
            if (a.def)
                class_attr_addattr_parse(v, S(a.name), "default", S(a.type), 0, a.def);
        }
    }
    // The box's size when its creation gives none. window_new always passes one sized to the
    // window.
    class_attr_addattr_parse(v, S("patching_rect"), "default", _sym_float64, 0, "0. 0. 200. 200.");
    const struct {
        const char *name;
        method fn;
    } priv[] = {
        {"getcelltext", M(m_getcelltext)},     {"getcellvalue", M(m_getcellvalue)},
        {"getcellmenu", M(m_getcellmenu)},     {"getcelleditable", M(m_getcelleditable)},
        {"getcelltextcolor", M(m_getcelltextcolor)}, {"getrowobject", M(m_getrowobject)},
        {"selectedrow", M(m_selectedrow)},     {"order_sort", M(m_order_sort)},
        {"sortdata", M(m_sortdata)},           {"columnclue", M(m_columnclue)},
        {"cellclue", M(m_cellclue)},           {"tool_paint", M(m_tool_paint)},
        {"newpatcherview", M(dataviewbox_newpatcherview<t_paramwindata>)},
        {"freepatcherview", M(dataviewbox_freepatcherview<t_paramwindata>)},
        {"containersizechange", M(dataviewbox_containersizechange<t_paramwindata>)},
        {"notify", M(windata_notify)},
    };
    // These names are the messages make_dataview hands to the data view and the ones the data view
    // sends the box as its client.
    for (const auto &p : priv)
        class_addmethod(v, p.fn, p.name, atomtype_private, 0);
    // Registered for the full column list, so a handler exists for every column name make_dataview
    // can use on either host kind.
    for (const ParamWinColumn &c : paramwin_columns(true)) {
        class_addmethod(v, M(m_rowcomponent), paramwin_rowcomponent_message(c.name).c_str(), atomtype_private, 0);
        class_addmethod(v, M(m_setvalue), paramwin_value_message(c.name).c_str(), atomtype_private, 0);
    }
    class_register(_sym_box, v);
    s_windata_class = v;
}
