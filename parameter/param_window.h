// What the Parameters window's table shows and does, as plain functions over parameter records:
// its columns, each cell's text, value, menu, editability, colour and enabled state, the value
// handlers that apply what is typed or chosen in a cell, the tool column's actions, selection and
// the order sort. Model layer: the window and its data view box (ui layer) only call these.
#ifndef NOX_PARAMETER_PARAM_WINDOW_H
#define NOX_PARAMETER_PARAM_WINDOW_H

#include <string>
#include <vector>

#include "core/kernel/kernel_types.h"
#include "parameter/param_object.h"

// Kinds of cell component the data view knows.
enum { PARAMWIN_CHECKBOX = 1, PARAMWIN_TEXT = 2, PARAMWIN_MENU = 5 };

struct ParamWinColumn {
    const char *name;    // the record attribute shown, or "tool"
    const char *label;   // translated when the column is made
    long width;          // 0: the data view's default
    long maxwidth;       // 0: the data view's default; -1: no maximum
    long kind;
    bool fixed;          // the width cannot change
    bool numeric;
    bool colour;         // asks "getcelltextcolor"
    bool hidden;         // hidden at start
    bool hideable;
    bool sortable;
};

// The columns in the order they are made; "Map#" only when the host is version 9.
std::vector<ParamWinColumn> paramwin_columns(bool stage9);
// The column's value message ("order_setvalue") and row-component message ("order_rowcomponent").
std::string paramwin_value_message(const char *column);
std::string paramwin_rowcomponent_message(const char *column);

// Cell answers. `column` is the column's name symbol.
std::string paramwin_cell_text(t_param_object *x, t_symbol *column);
// Fills at most n atoms; returns how many (at least 1 when n > 0).
long paramwin_cell_value(t_param_object *x, t_symbol *column, long n, t_atom *out);
bool paramwin_cell_editable(t_param_object *x, t_symbol *column);
// Sets rgba and returns true when the cell's text colour differs from the default.
bool paramwin_cell_textcolor(t_param_object *x, t_symbol *column, double rgba[4]);

struct ParamWinMenuItem {
    std::string label;
    bool enabled;
};
// The cell's menu; false when the cell has none.
bool paramwin_cell_menu(t_param_object *x, t_symbol *column, std::vector<ParamWinMenuItem> &items);

// The enabled state of every cell of the row whose state follows the record (the columns not
// listed keep theirs), with the flag f of the caller.
std::vector<std::pair<t_symbol *, bool>> paramwin_cell_states(t_param_object *x, bool f, bool stage9);
// Whether a change of the record's attribute recomputes the row's cell states (else the cell of
// the attribute is redrawn).
bool paramwin_modify_sets_states(t_symbol *attribute);
// The flag of every recomputation of a shown row's states.
inline bool paramwin_state_flag(t_param_object *x) { return x->parameter_type < PARAM_TYPE_BLOB; }

// Applies atoms typed or chosen in a cell. Text a cell cannot take changes nothing.
void paramwin_set_value(t_param_object *x, t_symbol *column, long ac, t_atom *av);
// The tool menu's choice: 0 reveals, 2 sets to the initial value, 3 updates the initial value.
void paramwin_tool(t_param_object *x, long choice);
// A selected row flashes its object when its patcher is already shown.
void paramwin_select(t_param_object *x);
// The order sort: record order, inverted when `ascending` is false.
int paramwin_compare(t_param_object *a, t_param_object *b, bool ascending);

// The translated label lists (type, modulation mode, visibility, unit style).
const std::vector<std::string> &paramwin_labels(t_symbol *column);

#endif
