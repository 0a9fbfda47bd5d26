// A recording client of a data view for the in-cell editors' tests, fuzz target and benchmark: one
// column "c" whose cells answer, per row, an editor kind and options, values, a menu (with enabled
// flags and a current item), units, file types, a filter, a description and whether the cell may
// be edited. Every write and notice the client hears is logged as a line of text ("begin 1",
// "set 1 220 Hz", "end 1", "selected 1", "contextual 1"). A number written to a cell with limits
// is clipped to them, as a client that validates its values would.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_CELL_CLIENT_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_CELL_CLIENT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/jcolumn.h"
#include "jpatcherlib/components/jdataview.h"

namespace cell_client {

// Keeps one Cell per row in a map shared by the whole program, keyed by row number, and answers a
// data view's cell queries from it through the registered class "cellclient". Each of the class's
// methods turns the row pointer the view passes back into a number with row_of and looks that
// number up with cell_of. A row missing from the map reads as empty: kind 0, no values, not
// editable, and writes to it are dropped without a log line. Writes replace the Cell's values and
// append to log(), as the begin, end, selected, contextual and clue notices do. Setting "modal"
// appends to modalStates(). The three statics persist across tests and clients, so each test has
// to clear them itself.
struct Cell {
    // Returned by rowcomp as the row's editor kind; a missing row also answers 0.
    long kind = 0;
    long options = 0;
    std::vector<t_atom> values;
    std::vector<t_atom> menu;
    std::vector<char> enabled; // empty: no flag array (all enabled)
    // Copied to *current by getcellmenu only when the row exists; -1 is the default.
    long current = -1;
    std::vector<t_atom> units;
    std::vector<uint32_t> fileTypes;
    std::string filter;
    std::string description;
    bool editable = true;
    // When set, a write of exactly one atom is clamped to [low, high]. std::clamp needs low <=
    // high. With only high set (low stays 0), 7 becomes 5 and -2 becomes 0.
    bool clip = false;
    double low = 0., high = 0.;
};

struct Client {
    // Comes first, so a Client* and its t_object* are the same address; the tests cast between
    // them to read modal.
    t_object ob;
    // Written only through the "modal" attribute, whose setter also records each value.
    char modal;
};

inline std::map<long, Cell> &cells()
{
    // A function-local static in an inline function is one object for the whole program, so every
    // file that includes this header shares the map.
    static std::map<long, Cell> c;
    return c;
}
inline std::vector<std::string> &log()
{
    static std::vector<std::string> l;
    return l;
}
// The client's "modal" attribute each time it was set, in order.
inline std::vector<int> &modalStates()
{
    static std::vector<int> m;
    return m;
}

// A row "pointer" is the row number itself, with no memory behind it: row_ref(3) gives address 3
// and row_of maps it back to 3.
inline long row_of(void *row) { return static_cast<long>(reinterpret_cast<t_ptr_int>(row)); }
inline void *row_ref(long n) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(n)); }
// A returned pointer stays valid while its map entry exists, even after other rows are added,
// because std::map nodes do not move.
inline Cell *cell_of(void *row)
{
    auto it = cells().find(row_of(row));
    return it == cells().end() ? nullptr : &it->second;
}

// Asks atom_gettext for a buffer it allocates and frees it with sysmem_freeptr. No atoms, or a
// null array, gives an empty string without calling it.
inline std::string text_of(long count, const t_atom *atoms)
{
    if (count <= 0 || !atoms)
        return {};
    char *text = nullptr;
    long size = 0;
    atom_gettext(count, atoms, &size, &text, ATOM_GETTEXT_NOQUOTE);
    std::string s = text ? text : "";
    if (text)
        sysmem_freeptr(text);
    return s;
}

// Parses text into atoms, copies them and frees the parser's buffer. A null buffer gives an empty
// vector whatever ac says.
inline std::vector<t_atom> atoms(const char *text)
{
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, text);
    std::vector<t_atom> out(av, av + (av ? ac : 0));
    if (av)
        sysmem_freeptr(av);
    return out;
}

inline void *client_getcelltext(Client *, t_symbol *, void *row, char *text, t_ptr_int size)
{
    Cell *c = cell_of(row);
    // The output buffer is checked before anything else, so a missing row still gets an empty
    // string rather than stale bytes.
    if (!text || size <= 0)
        return nullptr;
    const std::string s = c ? text_of(static_cast<long>(c->values.size()), c->values.data()) : "";
    // snprintf truncates to size - 1 characters and always terminates the string.
    snprintf(text, static_cast<size_t>(size), "%s", s.c_str());
    return nullptr;
}

inline void *client_getcellvalue(Client *, t_symbol *, void *row, long *count, t_atom *argv)
{
    Cell *c = cell_of(row);
    if (!count || !argv)
        return nullptr;
    // *count comes in as the capacity of argv and goes out as the number copied. A capacity of 2
    // against three stored values copies 2.
    const long n = c ? std::min(*count, static_cast<long>(c->values.size())) : 0;
    for (long i = 0; i < n; i++)
        argv[i] = c->values[static_cast<size_t>(i)];
    *count = n;
    return nullptr;
}

inline void *client_setvalue(Client *, t_symbol *, void *row, t_ptr_int count, t_atom *argv)
{
    Cell *c = cell_of(row);
    if (!c)
        return nullptr;
    // A null array or a count of zero or less stores an empty value list, and that is still
    // logged.
    std::vector<t_atom> v(argv, argv + (argv && count > 0 ? count : 0));
    // Clipping applies only to single-atom writes and keeps the atom's type. A long 7 clamped to a
    // high of 5 is stored as long 5, not 5.0.
    if (c->clip && v.size() == 1) {
        const double d = std::clamp(atom_getfloat(&v[0]), c->low, c->high);
        if (atom_gettype(&v[0]) == atomtype_long)
            atom_setlong(&v[0], static_cast<t_atom_long>(d));
        else
            atom_setfloat(&v[0], d);
    }
    c->values = v;
    // The logged text is the stored, possibly clipped, value. So "set 3 5" shows the clamp, not
    // what the editor sent.
    log().push_back("set " + std::to_string(row_of(row)) + " " + text_of(static_cast<long>(v.size()), v.data()));
    return nullptr;
}

inline void *client_note(const char *what, void *row)
{
    log().push_back(std::string(what) + " " + std::to_string(row_of(row)));
    return nullptr;
}
inline void *client_begin(Client *, t_symbol *, void *row) { return client_note("begin", row); }
inline void *client_end(Client *, t_symbol *, void *row) { return client_note("end", row); }
inline void *client_selected(Client *, t_symbol *, void *row) { return client_note("selected", row); }
inline void *client_contextual(Client *, t_symbol *, void *row) { return client_note("contextual", row); }
// The column's cell clue message: the mouse entered the cell.
inline void *client_clue(Client *, t_symbol *, void *row, char **, char **, char *, char *)
{
    return client_note("clue", row);
}

inline void *client_rowcomp(Client *, t_symbol *, void *row, long *kind, long *options)
{
    Cell *c = cell_of(row);
    if (kind)
        *kind = c ? c->kind : 0;
    if (options)
        *options = c ? c->options : 0;
    return nullptr;
}

inline void *client_getcellmenu(Client *, t_symbol *, void *row, long *count, t_atom *argv, char **enabled,
                                long *current)
{
    Cell *c = cell_of(row);
    if (!count || !argv)
        return nullptr;
    // *count works as in getcellvalue: it is the capacity on entry and the number of items copied
    // on return.
    const long n = c ? std::min(*count, static_cast<long>(c->menu.size())) : 0;
    for (long i = 0; i < n; i++)
        argv[i] = c->menu[static_cast<size_t>(i)];
    *count = n;
    // The flag array is allocated only when the row has flags. The caller owns it and frees it
    // with sysmem. Items past the row's own flags default to 1, so flags {1,0} on a four-item menu
    // give 1,0,1,1.
    if (enabled && c && !c->enabled.empty() && n > 0) {
        *enabled = static_cast<char *>(sysmem_newptr(n));
        for (long i = 0; i < n; i++)
            (*enabled)[i] = i < static_cast<long>(c->enabled.size()) ? c->enabled[static_cast<size_t>(i)] : 1;
    }
    if (current && c)
        *current = c->current;
    return nullptr;
}

inline void *client_getcellunitsyms(Client *, t_symbol *, void *row, long *count, t_atom **argv)
{
    Cell *c = cell_of(row);
    if (!count || !argv)
        return nullptr;
    *count = 0;
    *argv = nullptr;
    if (!c || c->units.empty())
        return nullptr;
    *argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * c->units.size())));
    std::copy(c->units.begin(), c->units.end(), *argv);
    *count = static_cast<long>(c->units.size());
    return nullptr;
}

inline void *client_getcellfiletypes(Client *, t_symbol *, void *row, long *count, uint32_t **types, char *allocated)
{
    Cell *c = cell_of(row);
    if (!count || !types)
        return nullptr;
    *count = 0;
    *types = nullptr;
    if (!c || c->fileTypes.empty())
        return nullptr;
    *types = static_cast<uint32_t *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(uint32_t) * c->fileTypes.size())));
    std::copy(c->fileTypes.begin(), c->fileTypes.end(), *types);
    *count = static_cast<long>(c->fileTypes.size());
    // Setting *allocated tells the caller the array came from sysmem_newptr and is its to free. It
    // is left alone when nothing was allocated.
    if (allocated)
        *allocated = 1;
    return nullptr;
}

inline void *client_getcellfilterval(Client *, t_symbol *, void *row)
{
    Cell *c = cell_of(row);
    // A missing row returns null rather than a symbol.
    return c ? gensym(c->filter.c_str()) : nullptr;
}

inline void *client_getcelldescription(Client *, t_symbol *, void *row, char *text)
{
    Cell *c = cell_of(row);
    // Assumes text has room for 2048 bytes; longer descriptions are truncated there.
    if (text && c)
        snprintf(text, 2048, "%s", c->description.c_str());
    return nullptr;
}

inline t_ptr_int client_getcelleditable(Client *, t_symbol *, void *row)
{
    Cell *c = cell_of(row);
    return c && c->editable ? 1 : 0;
}

inline t_noxerr client_setmodal(Client *x, void *, long ac, t_atom *av)
{
    // No atoms sets 0. Each value, repeats included, is appended in order, so open-then-close
    // reads {1, 0}.
    x->modal = ac > 0 && av ? static_cast<char>(atom_getlong(av)) : 0;
    modalStates().push_back(x->modal);
    return NOX_ERR_NONE;
}

inline t_noxclass *client_class()
{
    // The lambda runs once, on the first call, so the class is created and registered a single
    // time however many clients are made.
    static t_noxclass *c = [] {
        // M turns each typed function into the generic method type by way of a plain function
        // pointer.
        auto M = [](auto f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); };
        t_noxclass *k = class_new("cellclient", nullptr, nullptr, sizeof(Client), nullptr, 0);
        const struct {
            const char *name;
            method fn;
        } methods[] = {
            {"getcelltext", M(client_getcelltext)},
            {"getcellvalue", M(client_getcellvalue)},
            {"setvalue", M(client_setvalue)},
            {"begin", M(client_begin)},
            {"end", M(client_end)},
            {"selected", M(client_selected)},
            {"contextualclick", M(client_contextual)},
            {"clue", M(client_clue)},
            {"rowcomp", M(client_rowcomp)},
            {"getcellmenu", M(client_getcellmenu)},
            {"getcellunitsyms", M(client_getcellunitsyms)},
            {"getcellfiletypes", M(client_getcellfiletypes)},
            {"getcellfilterval", M(client_getcellfilterval)},
            {"getcelldescription", M(client_getcelldescription)},
            {"getcelleditable", M(client_getcelleditable)},
        };
        for (const auto &m : methods)
            class_addmethod(k, m.fn, m.name, atomtype_private, 0);
        // The char at offsetof(Client, modal) is exposed as "modal", with client_setmodal as its
        // setter.
        class_addattr(k, attr_offset_new("modal", _sym_char, 0, nullptr, M(client_setmodal), offsetof(Client, modal)));
        class_register(_sym_nobox, k);
        return k;
    }();
    return c;
}

// A new data view with a recording client (in *client) and one column "c" of the given width whose
// cells take their editors from the client; rows 1 to `rows` in its first section.
inline t_jdataview *dataview_new(t_object **client, long rows, long width = 160)
{
    // The caller owns the returned data view and *client and must free both.
    t_jdataview *dv = jdataview_new();
    *client = static_cast<t_object *>(object_alloc(client_class()));
    // The client is set before the column is added, so the column's messages have a receiver.
    jdataview_setclient(dv, *client);
    t_jcolumn *c = jdataview_addcolumn(dv, gensym("c"), nullptr);
    jcolumn_setwidth(c, width);
    jcolumn_setmaxwidth(c, 1000);
    jcolumn_setrowcomponentmsg(c, gensym("rowcomp"));
    // These names must match the entries registered in client_class, or writes and their begin and
    // end notices will not reach the recorder.
    jcolumn_setvaluemsg(c, gensym("setvalue"), gensym("begin"), gensym("end"));
    // Rows are the numbers 1 to rows, matching the keys tests use in cells(); rows <= 0 adds none.
    for (long r = 1; r <= rows; r++)
        jdataview_addrow(dv, row_ref(r));
    return dv;
}

} // namespace cell_client

#endif
