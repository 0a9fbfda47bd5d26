// The port menus (the pop-up port menu through its hook, the items of a box's context menu), the
// port listing, and the data behind the MIDI Setup window, through the loopback driver.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "midisystem/midisetup_model.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_hooks.h"
#include "midisystem/sysmidi_ui.h"
#include "tests/support/model/midi_loopback.h"
#include "tests/support/scoped_translation.h"
#include "tests/support/test_kernel.h"

namespace {

// Short form of gensym for the many symbol arguments below.
t_symbol *S(const char *s)
{
    return gensym(s);
}

// What the menu hook saw, and what it answers.
struct ShownMenu {
    // One field per field of t_sysmidi_popupmenu, copied into owned strings and vectors so the
    // tests can check the menu after the dialog returns.
    long id = 0;
    std::string title;
    std::vector<std::string> items; // "-" for a separator
    std::vector<long> commands;
    long checked = 0;
    long x = 0, y = 0;
};
// Each call of the hook appends one entry; tests clear it before each dialog so that size 1 means
// the menu was shown exactly once.
std::vector<ShownMenu> g_menus;
// Command id the hook returns; 0 plays the user cancelling the menu.
long g_answer = 0;
const char *g_deletewhileshown = nullptr; // an input port deleted while the menu is up

// Records the menu, writing "(null)" for a null title and "-" for a separator's null text. Only
// then may it delete an input port, so the recorded items are the list as shown. Finally it
// answers g_answer as the chosen command.
long show_menu(const t_sysmidi_popupmenu *m)
{
    ShownMenu s;
    s.id = m->id;
    s.title = m->title ? m->title : "(null)";
    for (long i = 0; i < m->count; i++) {
        s.items.push_back(m->items[i].text ? m->items[i].text->name : "-");
        s.commands.push_back(m->items[i].command);
    }
    s.checked = m->checked;
    s.x = m->x;
    s.y = m->y;
    g_menus.push_back(s);
    // The 1 selects the input direction, as with "third" and "loop in 1" elsewhere in this file.
    if (g_deletewhileshown)
        sysmidi_deleteport(gensym(g_deletewhileshown), 1);
    return g_answer;
}

// A fixed mouse at (100, 200), so the menu positions the tests expect can be worked out. With the
// checked item 4 of the "all" menu, for example, two ordinary items sit above it, giving y = 200 -
// 2 * 12 = 176. The separator adds nothing, and x is always 100 - 50 = 50.
void mouse_at(long *x, long *y)
{
    *x = 100;
    *y = 200;
}

// Each test gets the loopback driver's two inputs and one output, plus a third input "third", with
// the menu hook and the fixed mouse installed.
struct MidiMenuTest : ::testing::Test {
    t_sysmidiport *in1 = nullptr, *in2 = nullptr, *in3 = nullptr, *out = nullptr;

    void SetUp() override
    {
        ASSERT_NE(nox_midi_loopback_start(), nullptr);
        in1 = nox_midi_loopback_inport(0);
        in2 = nox_midi_loopback_inport(1);
        out = nox_midi_loopback_outport();
        t_atom name[2];
        atom_setsym(name, S("third"));
        atom_setsym(name + 1, S("loop"));
        // Sends "createinport third loop" to the object bound to "#SM", making an input port named
        // "third" on the loopback driver; the listing later shows it with abbrev '-'.
        typedmess(S("#SM")->thing, S("createinport"), 2, name);
        in3 = sysmidi_nametoport(S("third"), 1);
        ASSERT_TRUE(in1 && in2 && in3 && out);
        sysmidi_setpopuphook(show_menu, mouse_at);
        g_menus.clear();
        g_answer = 0;
        g_deletewhileshown = nullptr;
        // Clears the console so later takes see only what the test itself posted.
        nox_test_console_clear();
    }

    // Removes the hooks so that no later test, or other suite, reaches show_menu with this file's
    // globals.
    void TearDown() override
    {
        g_deletewhileshown = nullptr;
        sysmidi_setpopuphook(nullptr, nullptr);
        nox_midi_loopback_finish();
    }
};

// ---- the pop-up port menu ---------------------------------------------------------------------------

TEST_F(MidiMenuTest, PopUpMenuChecksTheCurrentPortAndOpensItUnderTheMouse)
{
    // The expected items: ordinary items are numbered by position, and the separator has command
    // 0.
    const std::vector<std::string> withall = {"All Devices by Channel", "-", "loop in 1", "loop in 2", "third"};
    const std::vector<std::string> portsonly = {"loop in 1", "loop in 2", "third"};
    const struct {
        const char *what;
        long flags;
        // current and after are codes: -1 means no port, 9 means the output port, and anything
        // else indexes ports[].
        int current; // -1 none, 9 a port of the other direction, else the input position
        // The command the hook answers; result is what the dialog returns.
        long answer;
        long result;
        int after; // the port afterwards: -1 none, else the input position (9: unchanged output)
        long checked;
        long y;
    } cases[] = {
        {"current at 1, choose all", 0, 1, 1, 1, -1, 4, 176},
        {"no current, choose third", 0, -1, 5, 1, 2, 1, 200},
        {"current at 0, cancelled", 0, 0, 0, 0, 0, 3, 188},
        {"foreign current, choose first", 0, 9, 3, 1, 0, 1, 200},
        {"no all item, current at 2", 1, 2, 1, 1, 0, 3, 176},
        {"no all item, no current, high bit set", 1, -1, 0x8000 | 2, 1, 1, 1, 200},
        {"an id the menu never had", 0, 0, 99, 0, 0, 3, 188},
        {"the separator's id", 0, 0, 2, 0, 0, 3, 188},
    };
    // Trace of "foreign current": the output port is not in the input list, so item 1 is checked
    // as with no port. Answer 3 is the first port in the list, so in1 is chosen.
    t_sysmidiport *ports[] = {in1, in2, in3};
    for (const auto &c : cases) {
        g_menus.clear();
        g_answer = c.answer;
        // Decodes the current code into the port passed in and out of the dialog.
        t_sysmidiport *port = c.current < 0 ? nullptr : c.current == 9 ? out : ports[c.current];
        // A high bit on the answer still picks item 2 in the high-bit case. An id the menu never
        // had, or the separator's 0-command position, makes the dialog return 0.
        EXPECT_EQ(sysmidi_inputdialog(S("notein"), c.flags, &port), c.result) << c.what;
        ASSERT_EQ(g_menus.size(), 1u) << c.what;
        const ShownMenu &m = g_menus[0];
        EXPECT_EQ(m.id, 19378);
        EXPECT_EQ(m.title, "");
        EXPECT_EQ(m.items, c.flags & 1 ? portsonly : withall) << c.what;
        EXPECT_EQ(m.commands, c.flags & 1 ? (std::vector<long>{1, 2, 3}) : (std::vector<long>{1, 0, 3, 4, 5}));
        EXPECT_EQ(m.checked, c.checked) << c.what;
        EXPECT_EQ(m.x, 50);
        EXPECT_EQ(m.y, c.y) << c.what;
        t_sysmidiport *expect = c.after < 0 ? nullptr : c.after == 9 ? out : ports[c.after];
        // When the dialog returns 0 the port variable must be left exactly as it was passed in,
        // whatever after says.
        if (c.result == 0) // untouched
            expect = c.current < 0 ? nullptr : c.current == 9 ? out : ports[c.current];
        EXPECT_EQ(port, expect) << c.what;
    }
}

// Walks the cases that show no menu: no hook, no ports of the asked direction, and the MIDI system
// finished.
TEST_F(MidiMenuTest, PopUpMenuIsNotShownWithoutHookPortsOrSystem)
{
    g_answer = 1;
    t_sysmidiport *port = out;
    // The output menu has the "all" item, a separator and the single output. Answer 1 picks "all",
    // which sets the port to null.
    EXPECT_EQ(sysmidi_outputdialog(S("noteout"), 0, &port), 1);
    EXPECT_EQ(port, nullptr);
    ASSERT_EQ(g_menus.size(), 1u);
    EXPECT_EQ(g_menus[0].items, (std::vector<std::string>{"All Devices by Channel", "-", "loop out"}));

    g_menus.clear();
    // With the hook removed the dialog answers 0 and does not touch the port.
    sysmidi_setpopuphook(nullptr, nullptr);
    port = in1;
    EXPECT_EQ(sysmidi_inputdialog(S("notein"), 0, &port), 0);
    EXPECT_EQ(port, in1);

    // Without a mouse reader the mouse is at (0, 0).
    sysmidi_setpopuphook(show_menu, nullptr);
    // g_answer is still 1, so this picks "all".
    EXPECT_EQ(sysmidi_inputdialog(S("notein"), 0, &port), 1);
    ASSERT_EQ(g_menus.size(), 1u);
    // The mouse is taken as (0, 0). in1 is checked item 3 with one ordinary item above it, so the
    // menu is at (0 - 50, 0 - 12).
    EXPECT_EQ(g_menus[0].x, -50);
    EXPECT_EQ(g_menus[0].y, -12);

    g_menus.clear();
    // With its only output gone, the output dialog answers 0 without calling the hook, as the
    // empty g_menus below confirms.
    sysmidi_deleteport(S("loop out"), 0);
    EXPECT_EQ(sysmidi_outputdialog(S("noteout"), 0, &port), 0);
    nox_midi_loopback_finish();
    EXPECT_EQ(sysmidi_inputdialog(S("notein"), 0, &port), 0);
    EXPECT_TRUE(g_menus.empty());
}

// The answer is read against the list as it was shown, not the list after "loop in 1" was deleted
// during the menu. Answer 4 is "loop in 2" in the shown list, although only two ports remain.
TEST_F(MidiMenuTest, PopUpMenuChoiceIsThePortAsShownWhenTheListChangesMeanwhile)
{
    const struct {
        const char *what;
        long answer;
        long result;
        int after; // the input position in the list as shown, -1: unchanged (in1)
    } cases[] = {
        {"the port after the deleted one", 4, 1, 1},
        {"the last port", 5, 1, 2},
        {"the deleted port itself", 3, 0, -1},
    };
    for (const auto &c : cases) {
        // Each case starts with the three input ports; "loop in 1" goes while the menu is up.
        if (!sysmidi_nametoport(S("loop in 1"), 1)) {
            TearDown();
            SetUp();
        }
        // Built after the possible restart, because SetUp assigns fresh ports to in1, in2 and in3.
        t_sysmidiport *ports[] = {in1, in2, in3};
        g_answer = c.answer;
        // Deletes "loop in 1" while the menu is up, and only then is the answer taken.
        g_deletewhileshown = "loop in 1";
        t_sysmidiport *port = in1;
        EXPECT_EQ(sysmidi_inputdialog(S("notein"), 0, &port), c.result) << c.what;
        EXPECT_EQ(port, c.after < 0 ? in1 : ports[c.after]) << c.what;
        EXPECT_EQ(sysmidi_nametoport(S("loop in 1"), 1), nullptr);
    }
}

// ---- the items of a box's context menu ---------------------------------------------------------------

TEST_F(MidiMenuTest, ListPortItemsMarksTheCheckedItem)
{
    const struct {
        long flags;
        t_sysmidiport *current;
        long isinput;
        // Expected item texts: a leading "-", then optionally "all" and a separator, then the port
        // names, with "!" marking the checked item. With no current port and the "all" item
        // present, "all" is checked. Flag 1 drops "all" and its separator. A port of the other
        // direction checks nothing.
        std::vector<std::string> items;
    } cases[] = {
        {1, nullptr, 0, {"-", "loop out"}},
        {0, nullptr, 0, {"-", "!All Devices by Channel", "-", "loop out"}},
        {0, in2, 1, {"-", "All Devices by Channel", "-", "loop in 1", "!loop in 2", "third"}},
        {1, in2, 1, {"-", "loop in 1", "!loop in 2", "third"}},
        {1, out, 1, {"-", "loop in 1", "loop in 2", "third"}},
    };
    for (const auto &c : cases) {
        long count = 0;
        t_symbol **items = nullptr;
        // The array is both returned and stored through items; the test frees it once with
        // sysmem_freeptr.
        t_symbol **list = sysmidi_listportitems(c.flags, c.current, c.isinput, &count, &items);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list, items);
        std::vector<std::string> got;
        for (long i = 0; i < count; i++)
            got.push_back(items[i]->name);
        EXPECT_EQ(got, c.items);
        sysmem_freeptr(list);
    }
    // Two ports, the second current, without the "all" item: three items.
    sysmidi_deleteport(S("third"), 1);
    long count = 0;
    t_symbol **items = nullptr;
    // After deleting "third" the items are "-", "loop in 1" and "!loop in 2".
    t_symbol **list = sysmidi_listportitems(1, in2, 1, &count, &items);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(items[2]->name, "!loop in 2");
    sysmem_freeptr(list);

    sysmidi_deleteport(S("loop out"), 0);
    // Preset values show that with no output ports the call returns null and leaves count and
    // items as they were.
    count = 7;
    items = nullptr;
    EXPECT_EQ(sysmidi_listportitems(0, nullptr, 0, &count, &items), nullptr);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(items, nullptr);
}

// ---- the port listing ------------------------------------------------------------------------------

TEST_F(MidiMenuTest, MidilistPostsEveryPortNumberedFromOne)
{
    // Posts a heading for each direction, then one line per port numbered from 1 within its
    // direction. Each line has the name, the driver in parentheses, the abbrev letter ('-' for
    // none), 0, the id and the offset.
    sysmidi_listinfo();
    auto line = [](long k, const char *name, char letter, t_sysmidiport *p) {
        char buf[128];
        snprintf(buf, sizeof buf, "post:  %ld -- %s (loop) %c 0 %lld %d", k, name, letter,
                 static_cast<long long>(p->id), p->offset);
        return std::string(buf);
    };
    EXPECT_EQ(nox_test_console_take(),
              (std::vector<std::string>{"post: input ports", line(1, "loop in 1", 'a', in1), line(2, "loop in 2", 'b', in2),
                                        line(3, "third", '-', in3), "post: output ports", line(1, "loop out", 'a', out)}));
    // Once the system is finished nothing is posted, not even the headings.
    nox_midi_loopback_finish();
    sysmidi_listinfo();
    EXPECT_TRUE(nox_test_console_take().empty());
}

// ---- the data behind the MIDI Setup window ---------------------------------------------------------

std::string cell_text(const char *column, t_devdisplay *row)
{
    // Fails the test if the cell gives no text, that is if getcelltext returns nonzero.
    char text[64];
    EXPECT_EQ(midisetup_getcelltext(S(column), row, text, sizeof text), 0);
    return text;
}

// Gives -1 when the column has no single value, as for "kind".
long cell_value(const char *column, t_devdisplay *row)
{
    long count = 0;
    t_atom a;
    EXPECT_EQ(midisetup_getcellvalue(S(column), row, &count, &a), 0);
    return count == 1 ? static_cast<long>(atom_getlong(&a)) : -1;
}

// Sends one long; the result is 0 when the edit is taken and -1 when it is refused.
long set_value(const char *column, t_devdisplay *row, long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return midisetup_setvalue(S(column), row, 1, &a);
}

TEST_F(MidiMenuTest, SetupRowsListInputsThenOutputsWithTheirCells)
{
    // Driver flag 4 is what gives this row text style 2 below.
    in2->driverflags = 4;
    // One row per port, inputs first and then outputs.
    t_linklist *rows = midisetup_makerows(nullptr);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(linklist_getsize(rows), 4);
    auto row = [&](long i) { return static_cast<t_devdisplay *>(linklist_getindex(rows, i)); };
    const struct {
        t_sysmidiport *port;
        const char *kind;
        long color1, color2;
        char italic;
    } expect[] = {
        {in1, "input", MIDISETUP_INSTRIPE1, MIDISETUP_INSTRIPE2, 0},
        {in2, "input", MIDISETUP_INSTRIPE1, MIDISETUP_INSTRIPE2, 1},
        {in3, "input", MIDISETUP_INSTRIPE1, MIDISETUP_INSTRIPE2, 0},
        {out, "output", MIDISETUP_OUTSTRIPE1, MIDISETUP_OUTSTRIPE2, 0},
    };
    for (long i = 0; i < 4; i++) {
        t_devdisplay *r = row(i);
        EXPECT_EQ(r->d_port, expect[i].port);
        EXPECT_EQ(cell_text("kind", r), expect[i].kind);
        EXPECT_EQ(cell_text("name", r), expect[i].port->name->name);
        // Argument 1 and argument 0 give the row's two stripe colours, which differ between inputs
        // and outputs.
        EXPECT_EQ(midisetup_rowcolor(r, 1), expect[i].color1);
        EXPECT_EQ(midisetup_rowcolor(r, 0), expect[i].color2);
        // Text style 2 for the text cells of a row whose port has driver flag 4.
        for (const char *col : {"kind", "name", "abbrev", "offset", "enable"}) {
            long style = 0;
            midisetup_textstyle(S(col), r, &style);
            EXPECT_EQ(style, expect[i].italic && strcmp(col, "enable") ? 2 : 0) << col;
        }
    }

    // Edits go straight into the port record.
    t_devdisplay *r = row(0);
    const struct {
        const char *column;
        long value;
        long result;
        const char *text;
        long cellvalue;
    } edits[] = {
        {"abbrev", 3, 0, "c", 3},
        {"abbrev", 0, 0, "-", 0},
        {"abbrev", 27, -1, "-", 0},
        {"offset", 3, 0, "48", 3},
        {"offset", 2048, -1, "48", 3},
        {"offset", -1, -1, "48", 3},
        {"enable", 0, 0, nullptr, 0},
        {"enable", 5, 0, nullptr, 1},
        {"kind", 1, -1, "input", -1},
    };
    for (const auto &e : edits) {
        EXPECT_EQ(set_value(e.column, r, e.value), e.result) << e.column << " " << e.value;
        if (e.text) {
            EXPECT_EQ(cell_text(e.column, r), e.text) << e.column << " " << e.value;
        }
        EXPECT_EQ(cell_value(e.column, r), e.cellvalue) << e.column << " " << e.value;
    }
    EXPECT_EQ(in1->offset, 48);
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"error: midisetup: abbrev 27 out of range (0 to 26)",
                                                                 "error: midisetup: offset 2048 out of range (0 to 2047)",
                                                                 "error: midisetup: offset -1 out of range (0 to 2047)"}));
    object_free(rows);
}

TEST_F(MidiMenuTest, SetupMenusColumnsAndWindowRectangle)
{
    // A single row for in1; the last argument is 1 for an input, as the output row made with 0
    // further down shows.
    t_devdisplay *r = devdisplay_new(in1, nullptr, 1);
    ASSERT_NE(r, nullptr);
    const struct {
        const char *column;
        long count;
        const char *first;
        const char *last;
    } menus[] = {{"abbrev", 27, "-", "z"}, {"offset", 20, "0", "304"}, {"name", 0, nullptr, nullptr}};
    for (const auto &m : menus) {
        long count = -1;
        t_atom *items = nullptr;
        char *enabled = nullptr;
        EXPECT_EQ(midisetup_getcellmenu(S(m.column), r, &count, &items, &enabled), 0);
        EXPECT_EQ(count, m.count);
        if (m.count) {
            EXPECT_STREQ(atom_string(items), m.first);
            EXPECT_STREQ(atom_string(items + m.count - 1), m.last);
            for (long i = 0; i < count; i++)
                EXPECT_EQ(enabled[i], 1);
        }
        sysmem_freeptr(items);
        sysmem_freeptr(enabled);
    }
    const struct {
        const char *column;
        long kind, options;
    } components[] = {{"enable", 1, 0}, {"abbrev", 5, 9}, {"offset", 5, 9}, {"name", 0, 0}};
    for (const auto &c : components) {
        long kind = -1, options = -1;
        EXPECT_EQ(midisetup_rowcomponent(S(c.column), &kind, &options), 0);
        EXPECT_EQ(kind, c.kind) << c.column;
        EXPECT_EQ(options, c.options) << c.column;
    }
    // An unknown column answers -1; the test passes null out-pointers here.
    EXPECT_EQ(midisetup_rowcomponent(S("nosuch"), nullptr, nullptr), -1);
    EXPECT_STREQ(midisetup_columns[0].label, "Type");
    EXPECT_EQ(midisetup_column(S("name"))->width, 180);

    double rect[4];
    // The window rectangle is state shared across tests, so the test restores the initial one
    // after moving it.
    midisetup_getrect(rect);
    EXPECT_EQ(std::vector<double>(rect, rect + 4), (std::vector<double>{300, 100, 400, 400}));
    const double moved[4] = {10, 20, 500, 300};
    midisetup_setrect(moved);
    midisetup_getrect(rect);
    EXPECT_EQ(std::vector<double>(rect, rect + 4), std::vector<double>(moved, moved + 4));
    const double initial[4] = {300, 100, 400, 400};
    midisetup_setrect(initial);
    object_free(r);
}

// ---- translated texts ---------------------------------------------------------------------------------

TEST_F(MidiMenuTest, ShownTextsComeOutInTheActiveTranslation)
{
    {
        // Pairs of quoted original and translated texts, active while fr is alive.
        ScopedTranslation fr("\"All Devices by Channel\" \"Tous les appareils par canal\"\n"
                             "\"input\" \"entr\xc3\xa9" "e\" \"output\" \"sortie\"\n\"Type\" \"Genre\"\n");
        ASSERT_TRUE(fr.active());
        t_sysmidiport *port = nullptr;
        g_answer = 0;
        sysmidi_inputdialog(S("notein"), 0, &port);
        ASSERT_EQ(g_menus.size(), 1u);
        EXPECT_EQ(g_menus[0].items[0], "Tous les appareils par canal");
        t_devdisplay *in = devdisplay_new(in1, nullptr, 1), *o = devdisplay_new(out, nullptr, 0);
        EXPECT_EQ(cell_text("kind", in), "entr\xc3\xa9" "e");
        EXPECT_EQ(cell_text("kind", o), "sortie");
        EXPECT_STREQ(midisetup_columnlabel(&midisetup_columns[0]), "Genre");
        // A text without a translation comes out unchanged.
        EXPECT_STREQ(midisetup_columnlabel(midisetup_column(S("name"))), "Name");
        object_free(in);
        object_free(o);
    }
    // After the translation goes out of scope the original label is back.
    EXPECT_STREQ(midisetup_columnlabel(&midisetup_columns[0]), "Type");
}

} // namespace
