// The sample grid box "fcb": a grid of numbers (10 by 10 at first, value[r][c] = 20 + r x c),
// one data view column per grid column ("c 0", "c 1", …) and one row per grid row (the row
// pointers are the row numbers 1 to n), with one selected cell at most. Cell addresses in
// messages count from 0; an address outside the grid is ignored.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/DataViewSamples.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/model/jbox.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

// Row-major values and selection flags.
struct Grid {
    std::vector<double> values;
    std::vector<char> selected;
};

struct t_fcb {
    t_jbox box;
    void *outlet;
    t_jdataview *dataview;
    long rows;
    long columns;
    Grid *grid;
};

t_noxclass *s_class = nullptr;

// Draw the first inlet and the last, no border, grow both ways (71).
constexpr long kBoxFlags = JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_DRAWINLAST | JBOX_GROWBOTH;
// The box class flags: the colour attribute and one bit the box set-up does not use.
constexpr long kClassBoxFlags = 0x102000;

void *row_pointer(long n) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(n)); }

// The grid row of a data view row (rows are 1 to n), -1 outside the grid.
long grid_row(t_fcb *x, void *row)
{
    const long r = static_cast<long>(reinterpret_cast<t_ptr_int>(row)) - 1;
    return r >= 0 && r < x->rows ? r : -1;
}

// A column name gives its index by the number after its first character; -1 outside the grid.
long grid_column(t_fcb *x, t_symbol *colname)
{
    if (!colname || !colname->name[0])
        return -1;
    char *end = nullptr;
    const long c = strtol(colname->name + 1, &end, 10);
    return end != colname->name + 1 && c >= 0 && c < x->columns ? c : -1;
}

bool in_grid(t_fcb *x, long r, long c) { return x->grid && r >= 0 && r < x->rows && c >= 0 && c < x->columns; }
double &value_at(t_fcb *x, long r, long c) { return x->grid->values[static_cast<size_t>(r * x->columns + c)]; }
char &selected_at(t_fcb *x, long r, long c) { return x->grid->selected[static_cast<size_t>(r * x->columns + c)]; }

void add_view_column(t_fcb *x, long index)
{
    char name[32];
    snprintf(name, sizeof name, "c %ld", index);
    t_jcolumn *c = jdataview_addcolumn(x->dataview, S(name), nullptr);
    if (!c)
        return;
    jcolumn_setlabel(c, S(name));
    jcolumn_setsortable(c, 0);
    jcolumn_sethideable(c, 0);
    jcolumn_setdraggable(c, 0);
    jcolumn_setvaluemsg(c, S("setcellvalue"), nullptr, nullptr);
}

// Resizes the grid keeping each cell at its row and column; new cells are 0 and not selected.
void resize_grid(t_fcb *x, long rows, long columns)
{
    Grid g;
    g.values.assign(static_cast<size_t>(rows * columns), 0.);
    g.selected.assign(static_cast<size_t>(rows * columns), 0);
    for (long r = 0; r < std::min(rows, x->rows); r++)
        for (long c = 0; c < std::min(columns, x->columns); c++) {
            g.values[static_cast<size_t>(r * columns + c)] = value_at(x, r, c);
            g.selected[static_cast<size_t>(r * columns + c)] = selected_at(x, r, c);
        }
    *x->grid = std::move(g);
    x->rows = rows;
    x->columns = columns;
}

void *fcb_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_fcb *>(jbox_alloc(s_class, kBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    x->outlet = outlet_new(x, nullptr);
    x->rows = 10;
    x->columns = 10;
    x->grid = new Grid;
    x->grid->values.resize(100);
    x->grid->selected.assign(100, 0);
    for (long r = 0; r < 10; r++)
        for (long c = 0; c < 10; c++)
            value_at(x, r, c) = 20. + static_cast<double>(r * c);
    x->dataview = jdataview_new();
    if (x->dataview) {
        jdataview_setclient(x->dataview, &x->box.b_ob);
        jdataview_setcustomselectcolor(x->dataview, 1);
        jdataview_setborderthickness(x->dataview, 1);
        for (long c = 0; c < x->columns; c++)
            add_view_column(x, c);
        for (long r = 1; r <= x->rows; r++)
            jdataview_addrow(x->dataview, row_pointer(r));
    }
    return jbox_endnew(&x->box, argc, argv);
}

void fcb_free(t_fcb *x)
{
    if (x->dataview)
        object_free(x->dataview);
    x->dataview = nullptr;
    delete x->grid;
    x->grid = nullptr;
    jbox_free(&x->box);
}

// ---- client answers ----

void *fcb_getcelltext(t_fcb *x, t_symbol *colname, void *row, char *text, long size)
{
    const long r = grid_row(x, row), c = grid_column(x, colname);
    if (text && size > 0 && in_grid(x, r, c))
        snprintf(text, static_cast<size_t>(size), "%.2f", value_at(x, r, c));
    return nullptr;
}

void *fcb_setcellvalue(t_fcb *x, t_symbol *colname, void *row, t_ptr_int count, t_atom *argv)
{
    const long r = grid_row(x, row), c = grid_column(x, colname);
    if (in_grid(x, r, c) && count > 0 && argv && atom_gettype(argv) == atomtype_float)
        value_at(x, r, c) = atom_getfloat(argv);
    return nullptr;
}

void *fcb_getcellvalue(t_fcb *, t_symbol *, void *, long *count, t_atom *argv)
{
    if (count && argv && *count >= 1) {
        atom_setlong(argv, 0);
        *count = 1;
    } else if (count) {
        *count = 0;
    }
    return nullptr;
}

void *fcb_getcellcolor(t_fcb *x, t_symbol *colname, void *row, t_ptr_int odd, t_jrgba *colour)
{
    if (!colour)
        return nullptr;
    const long r = grid_row(x, row), c = grid_column(x, colname);
    if (in_grid(x, r, c) && selected_at(x, r, c)) {
        *colour = {0.67, 0.67, 0.67, 1.};
        return nullptr;
    }
    const double grey = odd ? 1.0 : 0.8;
    *colour = {grey, grey, grey, 1.};
    if (c >= 0 && (c & 1))
        colour->red = odd ? 0.9 : 0.7;
    return nullptr;
}

// Makes the cell the only selected one; redraws the rows whose look changed.
void select_only(t_fcb *x, long r, long c)
{
    if (!in_grid(x, r, c) || selected_at(x, r, c))
        return;
    for (long i = 0; i < x->rows; i++)
        for (long j = 0; j < x->columns; j++)
            if (selected_at(x, i, j)) {
                selected_at(x, i, j) = 0;
                if (i != r && x->dataview)
                    jdataview_redrawrow(x->dataview, row_pointer(i + 1));
            }
    selected_at(x, r, c) = 1;
    if (x->dataview)
        jdataview_redrawrow(x->dataview, row_pointer(r + 1));
}

void *fcb_selected(t_fcb *x, t_symbol *colname, void *row)
{
    select_only(x, grid_row(x, row), grid_column(x, colname));
    return nullptr;
}

// ---- messages ----

void *fcb_addrow(t_fcb *x)
{
    resize_grid(x, x->rows + 1, x->columns);
    if (x->dataview)
        jdataview_addrow(x->dataview, row_pointer(x->rows));
    return nullptr;
}

void *fcb_addcolumn(t_fcb *x)
{
    resize_grid(x, x->rows, x->columns + 1);
    if (x->dataview)
        add_view_column(x, x->columns - 1);
    return nullptr;
}

bool long_args(long argc, t_atom *argv, long n)
{
    if (argc < n || !argv)
        return false;
    for (long i = 0; i < n; i++)
        if (atom_gettype(argv + i) != atomtype_long && atom_gettype(argv + i) != atomtype_float)
            return false;
    return true;
}

void set_cell(t_fcb *x, long argc, t_atom *argv)
{
    if (!long_args(argc, argv, 3))
        return;
    const long r = static_cast<long>(atom_getlong(argv)), c = static_cast<long>(atom_getlong(argv + 1));
    if (!in_grid(x, r, c))
        return;
    value_at(x, r, c) = atom_getfloat(argv + 2);
    if (x->dataview)
        jdataview_redrawrow(x->dataview, row_pointer(r + 1));
}

void *fcb_setcell(t_fcb *x, t_symbol *, long argc, t_atom *argv)
{
    set_cell(x, argc, argv);
    return nullptr;
}

void *fcb_list(t_fcb *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc >= 3) {
        set_cell(x, argc, argv);
        return nullptr;
    }
    if (!long_args(argc, argv, 2))
        return nullptr;
    const long r = static_cast<long>(atom_getlong(argv)), c = static_cast<long>(atom_getlong(argv + 1));
    if (!in_grid(x, r, c))
        return nullptr;
    t_atom out[3];
    atom_setlong(out, r);
    atom_setlong(out + 1, c);
    atom_setfloat(out + 2, value_at(x, r, c));
    outlet_list(x->outlet, nullptr, 3, out);
    select_only(x, r, c);
    return nullptr;
}

void *fcb_setscroll(t_fcb *x, t_atom_long horizontal, t_atom_long vertical)
{
    if (x->dataview && jdataview_numcomponents(x->dataview) > 0) {
        jdataview_setscrollvisible(x->dataview, vertical ? 1 : 0, horizontal ? 1 : 0);
        post("scroller call succeeded");
    } else {
        if (x->dataview)
            jdataview_setscrollvisible(x->dataview, vertical ? 1 : 0, horizontal ? 1 : 0);
        post("scroller call problematic");
    }
    return nullptr;
}

void *fcb_nothing(t_fcb *) { return nullptr; }
void *fcb_nothing_long(t_fcb *, t_atom_long) { return nullptr; }

void *fcb_newpatcherview(t_fcb *x, t_object *view)
{
    if (x->dataview)
        jdataview_patchervis(x->dataview, view, &x->box.b_ob);
    return nullptr;
}

void *fcb_freepatcherview(t_fcb *x, t_object *view)
{
    if (x->dataview)
        jdataview_patcherinvis(x->dataview, view);
    return nullptr;
}

} // namespace

void fcb_initclass(void)
{
    if (s_class)
        return;
    t_noxclass *c = class_new("fcb", M(fcb_new), M(fcb_free), sizeof(t_fcb), nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, kClassBoxFlags);
    const struct {
        const char *name;
        method fn;
    } priv[] = {
        {"getcelltext", M(fcb_getcelltext)},       {"setcellvalue", M(fcb_setcellvalue)},
        {"getcellvalue", M(fcb_getcellvalue)},     {"getcellcolor", M(fcb_getcellcolor)},
        {"selected", M(fcb_selected)},             {"newpatcherview", M(fcb_newpatcherview)},
        {"freepatcherview", M(fcb_freepatcherview)},
    };
    for (const auto &p : priv)
        class_addmethod(c, p.fn, p.name, atomtype_private, 0);
    class_addmethod(c, M(fcb_addrow), "addrow", 0);
    class_addmethod(c, M(fcb_addcolumn), "addcolumn", 0);
    class_addmethod(c, M(fcb_setcell), "setcell", atomtype_gimme, 0);
    class_addmethod(c, M(fcb_list), "list", atomtype_gimme, 0);
    class_addmethod(c, M(fcb_setscroll), "setscroll", atomtype_long, atomtype_long, 0);
    class_addmethod(c, M(fcb_nothing), "deleterow", 0);
    class_addmethod(c, M(fcb_nothing_long), "deletecolumn", atomtype_long, 0);
    class_addmethod(c, M(fcb_nothing), "bang", 0);
    class_attr_addattr_parse(c, S("patching_rect"), "default", _sym_float64, 0, "0. 0. 200. 200.");
    class_register(_sym_box, c);
    s_class = c;
}
