// The sample table box "jdatatest": five columns (plain, numeric and sorted, client-painted, check
// box, per-cell editor) over rows 1 to 4 in two sections. Rows are the row numbers themselves,
// carried as the data view's row pointers. Its messages drive the data view's column and scroll
// operations; the box listener calls and a few answers only post a console line.
#include <stdio.h>
#include <string.h>

#include <algorithm>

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
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"

namespace {

// Turns any function pointer into the kernel's method type, through a plain function pointer, for
// class_new and class_addmethod.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

// The jbox comes first, so the kernel's object pointer and this struct share one address and the
// handlers can take t_jdatatest directly.
struct t_jdatatest {
    t_jbox box;
    void *outlet; // not used
    t_jdataview *dataview;
    t_atom *list; // made empty, not used
    // addrow increments this number and then adds it as a new row pointer.
    long rowcount;
};

t_noxclass *s_class = nullptr;

// Draw the first inlet and the last, no border, grow both ways, can highlight (327).
constexpr long kBoxFlags = JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_DRAWINLAST | JBOX_GROWBOTH | JBOX_HILITE;

// Process-wide: the check state of rows 0 to 49, the last sort request, the values of column
// "five" in rows 1 and 3.
char s_checked[50];
// Written by sortdata and read by the compare function sort3; nonzero means forward.
char s_sortforward = 1;
// Slot 0 holds row 1's value and slot 1 holds row 3's.
int32_t s_value5[2];
// Flipped by every editability question about row 2.
bool s_editableToggle = false;

// Rows travel as integers in pointer form: row_pointer(3) read back by row_number gives 3, and no
// row is ever dereferenced.
long row_number(void *row) { return static_cast<long>(reinterpret_cast<t_ptr_int>(row)); }
void *row_pointer(long n) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(n)); }

// Any other name, four and five included, gives 0, which getcelltext prints as the leading number.
int column_number(t_symbol *colname)
{
    if (colname == S("one"))
        return 1;
    if (colname == S("two"))
        return 2;
    if (colname == S("three"))
        return 3;
    return 0;
}

// Null when the box has no patcher or its owner is not a patcher; the listener calls are then
// skipped.
t_jpatcher *patcher_of(t_jdatatest *x)
{
    t_object *p = x->box.b_patcher;
    return p && jpatcher_is_patcher(p) ? reinterpret_cast<t_jpatcher *>(p) : nullptr;
}

// Sets the header height first, then adds the five columns in order, then builds the two sections.
// The message names given to the columns (paint3, check4, rowcomp5, value5) match private methods
// of this class, registered in jdatatest_initclass.
void build_table(t_jdatatest *x)
{
    t_jdataview *dv = x->dataview;
    jdataview_setcolumnheaderheight(dv, 40);
    jcolumn_setlabel(jdataview_addcolumn(dv, S("one"), nullptr), S("one"));
    t_jcolumn *two = jdataview_addcolumn(dv, S("two"), nullptr);
    jcolumn_setlabel(two, S("two"));
    jcolumn_setnumeric(two, 1);
    jcolumn_setinitiallysorted(two, 1);
    t_jcolumn *three = jdataview_addcolumn(dv, S("three"), nullptr);
    jcolumn_setlabel(three, S("three"));
    jcolumn_setcustompaint(three, S("paint3"));
    jcolumn_setsortable(three, 0);
    jcolumn_sethideable(three, 1);
    t_jcolumn *four = jdataview_addcolumn(dv, S("four"), nullptr);
    jcolumn_setlabel(four, S("checked?"));
    jcolumn_setcheckbox(four, S("check4"));
    t_jcolumn *five = jdataview_addcolumn(dv, S("five"), nullptr);
    jcolumn_setlabel(five, S("five"));
    jcolumn_setrowcomponentmsg(five, S("rowcomp5"));
    jcolumn_setvaluemsg(five, S("value5"), nullptr, nullptr);
    jcolumn_setdraggable(five, 0);
    jdataview_setoverridefocus(dv, 1);
    t_jdv_section *one = jdataview_newsection(dv, "section one", nullptr, nullptr, 1, 1);
    t_jdv_section *second = jdataview_newsection(dv, "section two", nullptr, nullptr, 1, 1);
    // Rows 1 and 2 go to section one, and rows 3 and 4 to section two.
    void *rows1[] = {row_pointer(1), row_pointer(2)};
    void *rows2[] = {row_pointer(3), row_pointer(4)};
    jdataview_addrowstosection(dv, one, 2, rows1);
    jdataview_addrowstosection(dv, second, 2, rows2);
    x->rowcount = 3;
}

void *test_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_jdatatest *>(jbox_alloc(s_class, kBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    x->outlet = outlet_new(x, nullptr);
    x->dataview = jdataview_new();
    if (x->dataview) {
        // The client is set before build_table, so the box is the data view's client from the
        // first column added.
        jdataview_setclient(x->dataview, &x->box.b_ob);
        build_table(x);
    }
    x->list = nullptr;
    // Adds this box to its patcher's box listeners; test_free removes it again.
    if (t_jpatcher *p = patcher_of(x))
        jpatcher_addboxlistener(p, &x->box.b_ob);
    return jbox_endnew(&x->box, argc, argv);
}

void test_free(t_jdatatest *x)
{
    // Leaves the listener list before anything is freed, then frees the data view; jbox_free comes
    // last.
    if (t_jpatcher *p = patcher_of(x))
        jpatcher_removeboxlistener(p, &x->box.b_ob);
    if (x->dataview)
        object_free(x->dataview);
    x->dataview = nullptr;
    jbox_free(&x->box);
}

// ---- client answers ----

void *test_getcelltext(t_jdatatest *, t_symbol *colname, void *row, char *text, long size)
{
    // Column two shows twice the row number, e.g. row 3 gives 6. Every other column shows its
    // column_number and the row, e.g. column one row 2 gives 1--2 and column four row 2 gives
    // 0--2. A row outside 1 to 4 prints as 0.
    if (!text || size <= 0)
        return nullptr;
    const long r = row_number(row);
    if (colname == S("two"))
        snprintf(text, static_cast<size_t>(size), "%ld", r * 2);
    else
        snprintf(text, static_cast<size_t>(size), "%d--%ld", column_number(colname), r >= 1 && r <= 4 ? r : 0);
    return nullptr;
}

void *test_getcellvalue(t_jdatatest *, t_symbol *colname, void *row, long *count, t_atom *argv)
{
    // On entry *count is the room in argv; on return it is the number of atoms written. With no
    // room the answer is 0 atoms.
    if (!count || !argv || *count < 1) {
        if (count)
            *count = 0;
        return nullptr;
    }
    const long r = row_number(row);
    *count = 0;
    if (colname == S("two")) {
        atom_setlong(argv, r * 2);
        *count = 1;
    } else if (colname == S("four")) {
        atom_setlong(argv, r >= 0 && r < 50 ? s_checked[r] : 0);
        *count = 1;
    } else if (colname == S("five") && (r == 1 || r == 3)) {
        atom_setlong(argv, s_value5[r == 1 ? 0 : 1]);
        *count = 1;
    }
    return nullptr;
}

void *test_getcellcolor(t_jdatatest *, t_symbol *colname, void *, t_ptr_int flag, t_jrgba *c)
{
    if (!c)
        return nullptr;
    // Columns one, two and three get their own colour and the rest get the default. A nonzero flag
    // darkens by 0.9, e.g. column one's 198 gives 198 / 255 * 0.9 ≈ 0.699 per channel.
    int rgb[3] = {239, 211, 225};
    if (colname == S("one"))
        rgb[0] = 198, rgb[1] = 198, rgb[2] = 198;
    else if (colname == S("two"))
        rgb[0] = 215, rgb[1] = 232, rgb[2] = 137;
    else if (colname == S("three"))
        rgb[0] = 185, rgb[1] = 206, rgb[2] = 226;
    const double scale = flag ? 0.9 : 1.0;
    *c = {rgb[0] / 255. * scale, rgb[1] / 255. * scale, rgb[2] / 255. * scale, 1.};
    return nullptr;
}

// Called directly by the data view: every row editable but row 2, which alternates.
t_ptr_int test_getcelleditable(t_jdatatest *, t_symbol *, void *row)
{
    // Row 2 alternates: the toggle starts false, so the first question answers 1, the next 0, then
    // 1 again.
    if (row_number(row) != 2)
        return 1;
    s_editableToggle = !s_editableToggle;
    return s_editableToggle ? 1 : 0;
}

// Custom paint of column three, called directly: a light grey rectangle inset 5 pixels, then the
// two diagonals of the cell in black.
void *test_paint3(t_jdatatest *, t_object *patcherview, t_symbol *, void *, long, double width, double height)
{
    // The graphics context comes from the patcher view's getjgraphics message; with no view or no
    // context nothing is drawn.
    auto *g = patcherview ? static_cast<t_jgraphics *>(object_method(patcherview, S("getjgraphics"))) : nullptr;
    if (!g)
        return nullptr;
    jgraphics_set_source_rgba(g, 0.9, 0.9, 0.9, 1.);
    // For a 100 by 20 cell this is a rectangle at 5, 5 of size 90 by 10.
    jgraphics_rectangle(g, 5., 5., width - 10., height - 10.);
    jgraphics_fill(g);
    jgraphics_set_source_rgba(g, 0., 0., 0., 1.);
    jgraphics_set_line_width(g, 1.);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_SQUARE);
    jgraphics_move_to(g, 0., 0.);
    jgraphics_line_to(g, width, height);
    jgraphics_move_to(g, 0., height);
    jgraphics_line_to(g, width, 0.);
    jgraphics_stroke(g);
    return nullptr;
}

void *test_check4(t_jdatatest *, t_symbol *, void *row, t_ptr_int count, t_atom *argv)
{
    const long r = row_number(row);
    // Rows outside 0 to 49, or a call with no atom, change nothing; any nonzero first atom stores
    // 1.
    if (r >= 0 && r < 50 && count > 0 && argv)
        s_checked[r] = atom_getlong(argv) ? 1 : 0;
    return nullptr;
}

void *test_rowcomp5(t_jdatatest *, t_symbol *, void *row, long *kind, long *options)
{
    const long r = row_number(row);
    // Row n gets editor kind n for rows 1 to 4 and kind 0 elsewhere, always with options 0.
    if (kind)
        *kind = r >= 1 && r <= 4 ? r : 0;
    if (options)
        *options = 0;
    return nullptr;
}

void *test_value5(t_jdatatest *, t_symbol *, void *row, t_ptr_int count, t_atom *argv)
{
    const long r = row_number(row);
    // Without an atom the stored value is 0.
    const int32_t v = count > 0 && argv ? static_cast<int32_t>(atom_getlong(argv)) : 0;
    // Only rows 1 and 3 store a value; any other row just posts its number in hexadecimal.
    if (r == 3) {
        s_value5[1] = v;
        post("row three value5");
    } else if (r == 1) {
        s_value5[0] = v;
        post("row one value5");
    } else {
        post("some other value row %lx", static_cast<unsigned long>(r));
    }
    return nullptr;
}

void *test_sortdata(t_jdatatest *, t_symbol *, t_jdv_sortrec *rec)
{
    // Only the direction is kept, and sort3 reads it on every comparison.
    if (rec)
        s_sortforward = rec->forward;
    return nullptr;
}

// The compare function of a custom sort: a may stay before b in the requested direction.
t_ptr_int test_sort3(void *a, void *b)
{
    // Equal rows answer nonzero both ways, so a stable sort keeps them where they are. Rows 3 and
    // 5 answer 1 forward and 0 backward.
    return s_sortforward ? row_number(a) <= row_number(b) : row_number(a) >= row_number(b);
}

void *test_getdrawparams(t_jdatatest *, t_object *, t_jboxdrawparams *p)
{
    if (!p)
        return nullptr;
    // Inlets and outlets are 3 pixels high with no vertical offset, with no corner rounding and no
    // border, and border and fill both have alpha 0.
    p->d_inletheight = 3;
    p->d_outletheight = 3;
    p->d_inletvoffset = 0;
    p->d_outletvoffset = 0;
    p->d_cornersize = 0;
    p->d_bordersize = 0;
    p->d_bordercolor = {0., 0., 0., 0.};
    p->d_boxfillcolor = {0., 0., 0., 0.};
    return nullptr;
}

// ---- messages ----

t_jcolumn *named(t_jdatatest *x, long argc, t_atom *argv)
{
    // The column name must be the first atom and a symbol; anything else gives null and the caller
    // does nothing.
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_sym)
        return nullptr;
    return jdataview_getnamedcolumn(x->dataview, atom_getsym(argv));
}

// The arguments are name, label, width, minwidth, maxwidth and the column to insert before; each
// missing or mistyped one takes its default.
void *test_addcolumn(t_jdatatest *x, t_symbol *, long argc, t_atom *argv)
{
    if (!x->dataview)
        return nullptr;
    char fallback[32];
    // The fallback name and label are col followed by the column count plus 1, e.g. col 6 when
    // there are five columns.
    snprintf(fallback, sizeof fallback, "col %ld", static_cast<long>(jdataview_getnumcolumns(x->dataview)) + 1);
    auto sym_at = [&](long i, t_symbol *def) {
        return argc > i && atom_gettype(argv + i) == atomtype_sym ? atom_getsym(argv + i) : def;
    };
    auto long_at = [&](long i, long def) {
        return argc > i && (atom_gettype(argv + i) == atomtype_long || atom_gettype(argv + i) == atomtype_float)
                   ? static_cast<long>(atom_getlong(argv + i))
                   : def;
    };
    t_symbol *name = sym_at(0, S(fallback));
    t_symbol *label = sym_at(1, S(fallback));
    t_symbol *before = sym_at(5, nullptr);
    // The column is added hidden and shown last, after its label and widths, so the
    // visibilitychanged notification follows the others.
    t_jcolumn *c = jdataview_addcolumn_hidden(x->dataview, name, before);
    if (!c)
        return nullptr;
    jcolumn_setlabel(c, label);
    // Min and max are set before the width; their defaults are 50, 200 and 100.
    jcolumn_setminwidth(c, long_at(3, 50));
    jcolumn_setmaxwidth(c, long_at(4, 200));
    jcolumn_setwidth(c, long_at(2, 100));
    jcolumn_setvisible(c, 1);
    return nullptr;
}

void *test_addrow(t_jdatatest *x)
{
    if (x->dataview) {
        // rowcount goes up first, and its new value becomes the row's number.
        x->rowcount++;
        jdataview_addrow(x->dataview, row_pointer(x->rowcount));
    }
    return nullptr;
}

void *test_deletecolumn(t_jdatatest *x, t_symbol *, long argc, t_atom *argv)
{
    if (t_jcolumn *c = x->dataview ? named(x, argc, argv) : nullptr)
        jdataview_deletecolumn(x->dataview, c);
    return nullptr;
}

// The setters taking a column name and a number.
void *test_setcolumn(t_jdatatest *x, t_symbol *s, long argc, t_atom *argv)
{
    // One handler serves five selectors, picked by s. The number is the second atom, read with
    // atom_getlong whatever its type.
    t_jcolumn *c = x->dataview ? named(x, argc, argv) : nullptr;
    if (!c || argc < 2)
        return nullptr;
    const long v = static_cast<long>(atom_getlong(argv + 1));
    if (s == S("setcolumnvisible"))
        jcolumn_setvisible(c, v);
    else if (s == S("setcolumndraggable"))
        jcolumn_setdraggable(c, v);
    else if (s == S("setcolumnsortable"))
        jcolumn_setsortable(c, v);
    else if (s == S("setcolumnhideable"))
        jcolumn_sethideable(c, v);
    else if (s == S("setcolumnwidth"))
        jcolumn_setwidth(c, v);
    return nullptr;
}

void *test_setcolumnresizable(t_jdatatest *, t_symbol *, long, t_atom *) { return nullptr; }

void *test_colname(t_jdatatest *x)
{
    // Relabels column three as oof!. setlabel notifies only when the label changes, but
    // jcolumn_update sends columnnamechanged again on every call.
    if (t_jcolumn *c = x->dataview ? jdataview_getnamedcolumn(x->dataview, S("three")) : nullptr) {
        jcolumn_setlabel(c, S("oof!"));
        jcolumn_update(c, S("columnnamechanged"));
    }
    return nullptr;
}

void *test_editcell(t_jdatatest *x, t_symbol *, long argc, t_atom *argv)
{
    // Needs a symbol column name first and a row number second; rows 0 and below are ignored.
    if (!x->dataview || argc < 2 || atom_gettype(argv) != atomtype_sym)
        return nullptr;
    const long r = static_cast<long>(atom_getlong(argv + 1));
    if (r > 0)
        jdataview_editcell(x->dataview, atom_getsym(argv), row_pointer(r));
    return nullptr;
}

void *test_scrollstuff(t_jdatatest *x)
{
    double v[4];
    // Each axis posts its four values only when its getter answers nonzero; both axes reuse one
    // array.
    if (x->dataview && jdataview_gethorizscrollvalues(x->dataview, v, v + 1, v + 2, v + 3))
        post("horiz %.2f %.2f %.2f %.2f", v[0], v[1], v[2], v[3]);
    if (x->dataview && jdataview_getvertscrollvalues(x->dataview, v, v + 1, v + 2, v + 3))
        post("vert %.2f %.2f %.2f %.2f", v[0], v[1], v[2], v[3]);
    return nullptr;
}

void *test_setscroll(t_jdatatest *x, double horizontal, double vertical)
{
    if (!x->dataview)
        return nullptr;
    double v[4];
    // The fourth value of each axis goes back unchanged with the new first value.
    if (jdataview_gethorizscrollvalues(x->dataview, v, v + 1, v + 2, v + 3))
        jdataview_sethorizscrollvalues(x->dataview, horizontal, v[3]);
    if (jdataview_getvertscrollvalues(x->dataview, v, v + 1, v + 2, v + 3))
        jdataview_setvertscrollvalues(x->dataview, vertical, v[3]);
    return nullptr;
}

void *test_bang(t_jdatatest *)
{
    post("test");
    return nullptr;
}

void *test_key(t_jdatatest *)
{
    post("key!");
    return nullptr;
}

void *test_boxmouse(t_jdatatest *, t_object *box, const char *what)
{
    // Posts the event name and the box pointer in hexadecimal.
    post("%s %lx", what, static_cast<unsigned long>(reinterpret_cast<t_ptr_uint>(box)));
    return nullptr;
}
void *test_boxmouseenter(t_jdatatest *x, t_object *box) { return test_boxmouse(x, box, "boxmouseenter"); }
void *test_boxmousemove(t_jdatatest *x, t_object *box) { return test_boxmouse(x, box, "boxmousemove"); }
void *test_boxmouseleave(t_jdatatest *x, t_object *box) { return test_boxmouse(x, box, "boxmouseleave"); }

void *test_newpatcherview(t_jdatatest *x, t_object *view)
{
    // Each patcher view the box appears in is handed to the data view with the box;
    // freepatcherview hands it back through jdataview_patcherinvis.
    if (x->dataview)
        jdataview_patchervis(x->dataview, view, &x->box.b_ob);
    return nullptr;
}

void *test_freepatcherview(t_jdatatest *x, t_object *view)
{
    if (x->dataview)
        jdataview_patcherinvis(x->dataview, view);
    return nullptr;
}

} // namespace

void jdatatest_initclass(void)
{
    // fcb_initclass runs on every call, before the once-only guard.
    fcb_initclass();
    if (s_class)
        return;
    t_noxclass *c =
        class_new("jdatatest", M(test_new), M(test_free), sizeof(t_jdatatest), nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_COLOR);
    const struct {
        const char *name;
        method fn;
    } priv[] = {
        {"getcelltext", M(test_getcelltext)},
        {"getcellvalue", M(test_getcellvalue)},
        {"getcellcolor", M(test_getcellcolor)},
        {"getcelleditable", M(test_getcelleditable)},
        {"paint3", M(test_paint3)},
        {"check4", M(test_check4)},
        {"rowcomp5", M(test_rowcomp5)},
        {"value5", M(test_value5)},
        {"sortdata", M(test_sortdata)},
        {"sort3", M(test_sort3)},
        {"getdrawparams", M(test_getdrawparams)},
        {"key", M(test_key)},
        {"boxmouseenter", M(test_boxmouseenter)},
        {"boxmousemove", M(test_boxmousemove)},
        {"boxmouseleave", M(test_boxmouseleave)},
        {"newpatcherview", M(test_newpatcherview)},
        {"freepatcherview", M(test_freepatcherview)},
    };
    // The client answers and patcher-view events are private methods; the ones below are messages
    // that can be sent to the box.
    for (const auto &p : priv)
        class_addmethod(c, p.fn, p.name, atomtype_private, 0);
    class_addmethod(c, M(test_addcolumn), "addcolumn", atomtype_gimme, 0);
    class_addmethod(c, M(test_addrow), "addrow", 0);
    class_addmethod(c, M(test_deletecolumn), "deletecolumn", atomtype_gimme, 0);
    for (const char *name :
         {"setcolumnvisible", "setcolumndraggable", "setcolumnsortable", "setcolumnhideable", "setcolumnwidth"})
        class_addmethod(c, M(test_setcolumn), name, atomtype_gimme, 0);
    class_addmethod(c, M(test_setcolumnresizable), "setcolumnresizable", atomtype_gimme, 0);
    class_addmethod(c, M(test_colname), "colname", 0);
    class_addmethod(c, M(test_editcell), "editcell", atomtype_gimme, 0);
    class_addmethod(c, M(test_scrollstuff), "scrollstuff", 0);
    // Takes two floats: the new first horizontal and vertical scroll values.
    class_addmethod(c, M(test_setscroll), "setscroll", atomtype_float, atomtype_float, 0);
    class_addmethod(c, M(test_bang), "bang", 0);
    // The box starts 320 by 240 at 0, 0.
    class_attr_addattr_parse(c, S("patching_rect"), "default", _sym_float64, 0, "0. 0. 320. 240.");
    // Registered in the box name space, unlike the nobox jcolumn class.
    class_register(_sym_box, c);
    s_class = c;
}
