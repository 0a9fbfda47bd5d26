// Key commands and typed shortcuts, through the messages of `nox` and the functions the patcher
// view calls: defining and looking up, instructions that do not outlive a redefinition, the
// key-command menu's filter and order, and the first-wins rule of shortcuts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/keycommands.h"
#include "tests/support/test_kernel.h"
#include "tests/support/test_objects.h"

namespace keycommands_test {

namespace
{

// Drives key commands and typed shortcuts through messages sent to the nox object and through the
// functions the patcher view calls directly. A key command is a record of atoms found by key then
// name, holding its argument count, its message and the arguments; instructions are stored apart
// and are lost when the command is defined again. The key-command menu lists the names and
// instruction texts for one key, in name order, filtered by name space. Shortcuts map a leading
// key text to the remaining words, keep the first definition of a key, and are cut at a character
// boundary when long.
t_symbol *S(const char *s) { return gensym(s); }

using nox_test::L;
constexpr auto A = nox_test::S; // a symbol atom

class KeyCommandsTest : public ::testing::Test
{
  protected:
    // The nox object as bound to its symbol; SetUp fails the test when it is missing.
    t_object *nox = nullptr;

    void SetUp() override
    {
        nox_test_boot();
        // Cleared in both SetUp and TearDown, so records defined by one test are never seen by
        // another.
        keycommands_reset_internal();
        nox = S("nox")->thing;
        ASSERT_NE(nox, nullptr);
        nox_test_console_clear();
    }
    void TearDown() override { keycommands_reset_internal(); }

    void send(const char *message, std::vector<t_atom> args)
    {
        // The return value is ignored; the effect of these messages is checked through other
        // calls.
        object_method_typed(nox, S(message), static_cast<long>(args.size()), args.data(), nullptr);
    }
    t_atom ask(const char *message, std::vector<t_atom> args)
    {
        t_atom rv;
        // Preset to -99, so a method that never fills the return atom is visible.
        atom_setlong(&rv, -99);
        EXPECT_EQ(object_method_typed(nox, S(message), static_cast<long>(args.size()), args.data(), &rv),
                  NOX_ERR_NONE);
        return rv;
    }
    std::string instructions(const char *key, const char *name)
    {
        t_atom rv = ask("lookupcommandinstructions", {A(key), A(name)});
        // Instructions come back as a symbol, with an empty text meaning none.
        EXPECT_EQ(atom_gettype(&rv), atomtype_sym);
        return atom_getsym(&rv)->name;
    }
    struct Menu {
        std::vector<std::string> names, texts;
    };
    // Copies the names and texts that the menu lookup allocates, then frees both arrays; when
    // nothing matches, the count is 0 and both arrays are null.
    Menu menu(const char *name_space, const char *key)
    {
        long n = -1;
        t_symbol **names = nullptr, **texts = nullptr;
        interface_getkeycommands(S(name_space), S(key), &n, &names, &texts);
        Menu m;
        for (long i = 0; i < n; i++) {
            m.names.push_back(names[i]->name);
            m.texts.push_back(texts[i]->name);
        }
        if (n == 0) {
            EXPECT_EQ(names, nullptr);
            EXPECT_EQ(texts, nullptr);
        }
        sysmem_freeptr(names);
        sysmem_freeptr(texts);
        return m;
    }
};

TEST_F(KeyCommandsTest, ADefinedCommandIsFoundByKeyThenName)
{
    // definecommand takes a name, key, message and arguments; the record holds the argument count,
    // here 2, at KEYCOMMAND_COUNT, 0 at index 1, the message, and then trigger and 2 from
    // KEYCOMMAND_ARGS on.
    send("definecommand", {A("tidy"), A("t"), A("insertobj"), A("trigger"), L(2)});
    t_atom rv = ask("lookupcommand", {A("t"), A("tidy")});
    ASSERT_EQ(atom_gettype(&rv), atomtype_obj);
    auto *record = reinterpret_cast<t_atom *>(atom_getobj(&rv));
    ASSERT_EQ(record, interface_lookupcommand(S("t"), S("tidy")));
    EXPECT_EQ(atom_getlong(record + KEYCOMMAND_COUNT), 2);
    EXPECT_EQ(atom_getlong(record + 1), 0);
    EXPECT_EQ(atom_getsym(record + KEYCOMMAND_MESSAGE), S("insertobj"));
    EXPECT_EQ(atom_getsym(record + KEYCOMMAND_ARGS), S("trigger"));
    EXPECT_EQ(atom_getlong(record + KEYCOMMAND_ARGS + 1), 2);

    // The other order, an unknown key or name, and too few atoms find nothing.
    for (std::vector<t_atom> q : {std::vector<t_atom>{A("tidy"), A("t")}, {A("t"), A("other")}, {A("u"), A("tidy")},
                                  {A("t")}, {}}) {
        // Each failing query answers with the nothing symbol instead of an object.
        t_atom none = ask("lookupcommand", q);
        EXPECT_EQ(atom_gettype(&none), atomtype_sym);
        EXPECT_EQ(atom_getsym(&none), _sym_nothing);
    }
    // A name and key with no message define nothing.
    send("definecommand", {A("short"), A("s")});
    EXPECT_EQ(interface_lookupcommand(S("s"), S("short")), nullptr);
    // A numeric key is kept by its text.
    send("definecommand", {A("num"), L(7), A("keycommandmenu")});
    EXPECT_NE(interface_lookupcommand(S("7"), S("num")), nullptr);
}

// Instructions given before any record exists are dropped. After each redefinition the lookup
// gives empty, even if the new record reuses the old one's memory, and the record keeps the
// arguments of the last definition, 49.
TEST_F(KeyCommandsTest, ARedefinitionLosesItsInstructionsUntilTheyAreGivenAgain)
{
    send("definecommandinstructions", {A("t"), A("tidy"), A("before anything")}); // no record: nothing
    EXPECT_EQ(instructions("t", "tidy"), "");
    send("definecommand", {A("tidy"), A("t"), A("keycommandmenu")});
    send("definecommandinstructions", {A("t"), A("tidy"), A("Tidy the patch")});
    EXPECT_EQ(instructions("t", "tidy"), "Tidy the patch");
    // Redefined many times: whatever address the new record gets, it starts with none.
    for (int i = 0; i < 50; i++) {
        send("definecommand", {A("tidy"), A("t"), A("keycommandmenu"), L(i)});
        ASSERT_EQ(instructions("t", "tidy"), "") << i;
    }
    send("definecommandinstructions", {A("t"), A("tidy"), A("Again")});
    EXPECT_EQ(instructions("t", "tidy"), "Again");
    EXPECT_EQ(atom_getlong(interface_lookupcommand(S("t"), S("tidy")) + KEYCOMMAND_ARGS), 49);
}

TEST_F(KeyCommandsTest, TheMenuOutsideTheBoxNameSpaceListsOnlyMenuCommandsAndExistingClasses)
{
    // "linklist" is a class of the "nobox" name space; "nosuchclass" is none.
    send("definecommand", {A("gamma"), A("k"), A("keycommandmenu")});
    send("definecommand", {A("Alpha"), A("k"), A("insertobj"), A("linklist")});
    send("definecommand", {A("beta"), A("k"), A("insertobj"), A("nosuchclass")});
    send("definecommand", {A("delta"), A("k"), A("somethingelse")});
    send("definecommand", {A("epsilon"), A("k"), A("insertobj")}); // no class named
    send("definecommandinstructions", {A("k"), A("gamma"), A("Third")});
    // Outside the box name space, only keycommandmenu commands and insertobj commands naming an
    // existing class appear, so beta, delta and epsilon are left out; the box name space lists all
    // five, with empty text where no instructions were given.
    Menu nobox = menu("nobox", "k");
    EXPECT_EQ(nobox.names, (std::vector<std::string>{"Alpha", "gamma"}));
    EXPECT_EQ(nobox.texts, (std::vector<std::string>{"", "Third"}));
    Menu box = menu("box", "k");
    EXPECT_EQ(box.names, (std::vector<std::string>{"Alpha", "beta", "delta", "epsilon", "gamma"}));
    EXPECT_EQ(box.texts[4], "Third");
    EXPECT_TRUE(menu("box", "nokey").names.empty());
    // After a reset the menu is empty again.
    keycommands_reset_internal();
    EXPECT_TRUE(menu("box", "k").names.empty());
}

TEST_F(KeyCommandsTest, TheFirstShortcutForAKeyReplaces)
{
    t_symbol *out = S("untouched");
    // Before any shortcut is defined, the lookup returns 0 and leaves out untouched.
    EXPECT_EQ(shortcut_interrogate("x", &out), 0); // no list yet
    EXPECT_EQ(out, S("untouched"));
    // The first word is the key and the rest, joined by spaces, is the text, here "first 1"; the
    // second x is ignored, a numeric key is kept by its text, and a key with no text defines
    // nothing.
    send("shortcut", {A("x"), A("first"), L(1)});
    send("shortcut", {A("x"), A("second")});
    send("shortcut", {L(5), A("five")});
    send("shortcut", {A("lonely")}); // no text: nothing
    // A typed text that starts with the key finds it, so "x and more" gives x's text.
    EXPECT_EQ(shortcut_interrogate("x and more", &out), 1);
    EXPECT_EQ(out, S("first 1"));
    EXPECT_EQ(shortcut_interrogate("5", &out), 1);
    EXPECT_EQ(out, S("five"));
    EXPECT_EQ(shortcut_interrogate("lonely", &out), 0);
    EXPECT_EQ(shortcut_interrogate("", &out), 0);
    // shortcut_init leaves the existing entries in place.
    shortcut_init();
    EXPECT_EQ(shortcut_interrogate("x", &out), 1); // making the list again keeps it
}

TEST_F(KeyCommandsTest, ALongShortcutTextIsCutAtACharacterBoundary)
{
    // Eight copies of 300 a's followed by a two-byte character exceed the limit; the stored text
    // ends up between 1000 and 1024 bytes.
    std::string word(300, 'a');
    word += "\xC3\xA9"; // a two-byte character straddling the limit once repeated
    std::vector<t_atom> args{A("long")};
    for (int i = 0; i < 8; i++)
        args.push_back(A(word.c_str()));
    send("shortcut", args);
    t_symbol *out = nullptr;
    ASSERT_EQ(shortcut_interrogate("long", &out), 1);
    std::string text = out->name;
    EXPECT_LT(text.size(), 1024u);
    EXPECT_GT(text.size(), 1000u);
    // It ends on a whole character.
    unsigned char last = static_cast<unsigned char>(text.back());
    // The last byte is either ASCII or a continuation byte; in the latter case the byte before it
    // must be the 0xC3 lead, so the character is whole.
    EXPECT_TRUE(last < 0x80 || (last & 0xC0) == 0x80);
    if ((last & 0xC0) == 0x80) {
        EXPECT_EQ(static_cast<unsigned char>(text[text.size() - 2]), 0xC3);
    }
}

} // namespace

}  // namespace keycommands_test
