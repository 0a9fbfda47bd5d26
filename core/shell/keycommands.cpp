// Key commands (a table of named messages under keys, with instructions texts) and typed
// shortcuts (replacement texts keyed by an atom), and the messages of `nox` that fill them.
#include "core/shell/keycommands.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"

using nox_kernel_internal::as_method;

namespace
{

// Interns a name, so the same text always gives the same pointer; this is what lets
// interface_keycommand_enabled compare messages and name spaces with ==.
t_symbol *S(const char *s) { return gensym(s); }

// The most bytes a shortcut's text keeps, the terminator included.
constexpr size_t kShortcutTextMax = 1024;

// Key -> name -> record. The table owns its records (sysmem blocks of atoms). Invariant: a record
// has an instructions entry only while it is in the table; replacing a record frees it and drops
// its instructions, so a later record at the same address starts with none.
std::unordered_map<t_symbol *, std::unordered_map<t_symbol *, t_atom *>> *s_cmdtab;
// Maps a record's address to its instructions text. The map is made by the first
// interface_definecommandinstructions. free_record erases an address before freeing it, so a new
// record at the same address never inherits old instructions.
std::unordered_map<const t_atom *, t_symbol *> *s_instructions;

// One typed shortcut. The key atom is copied by value when it is added, and the text is an
// interned symbol.
struct ShortcutEntry {
    t_atom key;
    t_symbol *text;
};
std::vector<ShortcutEntry> *s_shortcuts; // in the order added; null until the first entry

// Looks up the key first and then the name. A missing table, key or name gives null. It uses find
// rather than operator[], so a lookup never creates empty sub-tables.
t_atom *find_record(t_symbol *key, t_symbol *name)
{
    if (!s_cmdtab || !key || !name)
        return nullptr;
    auto sub = s_cmdtab->find(key);
    if (sub == s_cmdtab->end())
        return nullptr;
    auto rec = sub->second.find(name);
    return rec == sub->second.end() ? nullptr : rec->second;
}

// The instructions of a record in the table, or null.
t_symbol *instructions_of(const t_atom *record)
{
    if (!record || !s_instructions)
        return nullptr;
    auto found = s_instructions->find(record);
    return found == s_instructions->end() ? nullptr : found->second;
}

// Drops the instructions before freeing the block, which keeps the table's invariant. Null is
// accepted, so a first definition can pass its still-empty slot.
void free_record(t_atom *record)
{
    if (!record)
        return;
    if (s_instructions)
        s_instructions->erase(record);
    sysmem_freeptr(record);
}

// ---- messages of nox ---------------------------------------------------------------------------------

void *m_definecommand(t_object *, t_symbol *, long argc, t_atom *argv)
{
    // The result of interface_definecommand is dropped, so the message ignores a definition it
    // cannot store.
    interface_definecommand(argc, argv);
    return nullptr;
}

t_noxerr m_lookupcommand(t_object *, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    // The reply starts as the nothing symbol, so a short argument list or an unknown command still
    // gets a defined answer.
    atom_setsym(rv, _sym_nothing);
    // The arguments come as key then name, the reverse of "definecommand", which takes name then
    // key. A found record is returned as a pointer in an object atom.
    if (argc >= 2 && argv)
        if (t_atom *record = interface_lookupcommand(interface_atomsym(argv), interface_atomsym(argv + 1)))
            atom_setobj(rv, record);
    return NOX_ERR_NONE;
}

void *m_definecommandinstructions(t_object *, t_symbol *, long argc, t_atom *argv)
{
    // The arguments are key, name and text; extra atoms are ignored. Instructions for an undefined
    // command are dropped, because no record is found.
    if (argc >= 3 && argv)
        interface_definecommandinstructions(interface_atomsym(argv), interface_atomsym(argv + 1),
                                            interface_atomsym(argv + 2));
    return nullptr;
}

t_noxerr m_lookupcommandinstructions(t_object *, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    atom_setsym(rv, _sym_nothing);
    if (argc >= 2 && argv)
        if (t_symbol *text =
                interface_lookupcommandinstructions(interface_atomsym(argv), interface_atomsym(argv + 1)))
            atom_setsym(rv, text);
    return NOX_ERR_NONE;
}

void *m_shortcut(t_object *, t_symbol *, long argc, t_atom *argv)
{
    // The first atom becomes the key and all the following atoms make up the text. A key alone
    // adds nothing, since argc must be at least 2.
    if (argc >= 2 && argv)
        shortcut_addentry(argv, argc - 1, argv + 1);
    return nullptr;
}

} // namespace

// ---- key commands -------------------------------------------------------------------------------------

t_symbol *interface_atomsym(const t_atom *a)
{
    if (!a)
        return nullptr;
    // A symbol is returned as it is. A long or a float becomes the symbol of its printed text, so
    // numeric keys and names can still index the tables.
    switch (a->type) {
    case atomtype_sym:
        return a->value.w_sym;
    case atomtype_long:
    case atomtype_float:
        return gensym(atom_string(a));
    default:
        return nullptr;
    }
}

long interface_definecommand(long argc, t_atom *argv)
{
    if (argc < 3 || !argv)
        return -1;
    t_symbol *name = interface_atomsym(argv);
    t_symbol *key = interface_atomsym(argv + 1);
    // The name and the key may be numbers, but the message must already be a symbol; otherwise the
    // definition is refused with -1.
    if (!name || !key || atom_gettype(argv + 2) != atomtype_sym)
        return -1;
    long rest = argc - 3;
    // argc atoms are exactly enough: three header atoms plus argc - 3 arguments. Example:
    // "definecommand copy c store 1 2" has argc 5, and its record is {2, 0, store, 1, 2}.
    auto *record = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * (argc))));
    if (!record)
        return -1;
    atom_setlong(record + KEYCOMMAND_COUNT, rest);
    atom_setlong(record + 1, 0);
    atom_setsym(record + KEYCOMMAND_MESSAGE, atom_getsym(argv + 2));
    for (long i = 0; i < rest; i++)
        record[KEYCOMMAND_ARGS + i] = argv[3 + i];
    if (!s_cmdtab)
        s_cmdtab = new std::unordered_map<t_symbol *, std::unordered_map<t_symbol *, t_atom *>>;
    // operator[] creates the key's sub-table and a null slot on first use. free_record therefore
    // gets null for a new command and the previous record for a redefinition.
    t_atom *&slot = (*s_cmdtab)[key][name];
    free_record(slot); // the old record and its instructions go; nothing else holds them
    slot = record;
    return 0;
}

t_atom *interface_lookupcommand(t_symbol *key, t_symbol *name) { return find_record(key, name); }

long interface_definecommandinstructions(t_symbol *key, t_symbol *name, t_symbol *text)
{
    // Instructions attach only to a command that already exists. Defining that command again frees
    // the record and discards these instructions with it.
    t_atom *record = find_record(key, name);
    if (!record || !text)
        return -1;
    if (!s_instructions)
        s_instructions = new std::unordered_map<const t_atom *, t_symbol *>;
    (*s_instructions)[record] = text;
    return 0;
}

t_symbol *interface_lookupcommandinstructions(t_symbol *key, t_symbol *name)
{
    return instructions_of(find_record(key, name));
}

long interface_keycommand_enabled(const t_atom *record, t_symbol *name_space)
{
    if (!record || atom_gettype(record + KEYCOMMAND_MESSAGE) != atomtype_sym)
        return 0;
    t_symbol *message = record[KEYCOMMAND_MESSAGE].value.w_sym;
    // A "keycommandmenu" record is enabled everywhere, and every record is enabled in the "box"
    // name space; neither case checks the arguments.
    if (message == S("keycommandmenu") || name_space == S("box"))
        return 1;
    // Every other message except insertobj is disabled. An insertobj record needs at least one
    // argument, the class name.
    if (message != S("insertobj") || atom_getlong(record + KEYCOMMAND_COUNT) < 1)
        return 0;
    const t_atom *cls = record + KEYCOMMAND_ARGS;
    // An insertobj record whose class name is not found in this name space is left out of the
    // menu.
    return atom_gettype(cls) == atomtype_sym && class_findbyname(name_space, cls->value.w_sym) != nullptr;
}

void interface_getkeycommands(t_symbol *name_space, t_symbol *key, long *count, t_symbol ***names,
                              t_symbol ***instructions)
{
    if (count)
        *count = 0;
    if (names)
        *names = nullptr;
    if (instructions)
        *instructions = nullptr;
    // All three outputs are reset first, so each early return, including an unknown key, leaves
    // count 0 and null arrays.
    if (!s_cmdtab || !key || !count || !names || !instructions)
        return;
    auto sub = s_cmdtab->find(key);
    if (sub == s_cmdtab->end() || sub->second.empty())
        return;
    std::vector<t_symbol *> sorted;
    for (const auto &entry : sub->second)
        sorted.push_back(entry.first);
    // Equal names without regard to case fall back to byte order, so the order never depends on
    // the table's hashing.
    std::sort(sorted.begin(), sorted.end(), [](t_symbol *a, t_symbol *b) {
        int c = strcasecmp(a->name, b->name);
        return c ? c < 0 : strcmp(a->name, b->name) < 0;
    });
    std::vector<t_symbol *> keptnames, kepttexts;
    for (t_symbol *name : sorted) {
        t_atom *record = sub->second[name];
        if (!interface_keycommand_enabled(record, name_space))
            continue;
        t_symbol *text = instructions_of(record);
        keptnames.push_back(name);
        // A command without instructions gets the nothing symbol, so both arrays have the same
        // length and hold no nulls.
        kepttexts.push_back(text ? text : _sym_nothing);
    }
    if (keptnames.empty())
        return;
    t_ptr_size bytes = static_cast<t_ptr_size>(sizeof(t_symbol *) * keptnames.size());
    auto **n = static_cast<t_symbol **>(sysmem_newptr(bytes));
    auto **t = static_cast<t_symbol **>(sysmem_newptr(bytes));
    // Both arrays are handed out or neither is. If one allocation fails, both are freed and the
    // outputs stay at count 0 and null.
    if (!n || !t) {
        sysmem_freeptr(n);
        sysmem_freeptr(t);
        return;
    }
    std::copy(keptnames.begin(), keptnames.end(), n);
    std::copy(kepttexts.begin(), kepttexts.end(), t);
    *count = static_cast<long>(keptnames.size());
    *names = n;
    *instructions = t;
}

// ---- typed shortcuts -------------------------------------------------------------------------------

void shortcut_init(void)
{
    if (!s_shortcuts)
        s_shortcuts = new std::vector<ShortcutEntry>;
}

void shortcut_addentry(const t_atom *key, long count, const t_atom *atoms)
{
    if (!key || count < 1 || !atoms)
        return;
    char *text = nullptr;
    long size = 0;
    // The atoms are printed into one block, copied into a std::string and freed at once. If
    // printing fails, nothing is added.
    if (atom_gettext(count, atoms, &size, &text, 0) != NOX_ERR_NONE || !text)
        return;
    std::string kept(text);
    sysmem_freeptr(text);
    if (kept.size() >= kShortcutTextMax) {
        // Cut at a character boundary: never leave half of a UTF-8 sequence.
        size_t cut = kShortcutTextMax - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence. Stepping back over them lands on
        // the sequence's first byte, which is cut off together with the rest of that sequence.
        // Example: a three-byte character starting at byte 1021 has continuation bytes at 1022 and
        // 1023, so cut moves back to 1021 and 1021 bytes are kept.
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80)
            --cut;
        kept.resize(cut);
    }
    shortcut_init();
    // Entries are appended with no check for an earlier entry with the same key. Because
    // shortcut_interrogate takes the first match, the oldest entry for a key keeps answering.
    s_shortcuts->push_back({*key, gensym(kept.c_str())});
}

long shortcut_interrogate(const char *text, t_symbol **replacement)
{
    if (!s_shortcuts || !text)
        return 0;
    long n = 0;
    t_atom *parsed = nullptr;
    // Only the first parsed atom is compared with the keys. The failure path frees whatever the
    // parser may have allocated.
    if (atom_setparse(&n, &parsed, text) != NOX_ERR_NONE || n < 1 || !parsed) {
        sysmem_freeptr(parsed);
        return 0;
    }
    long found = 0;
    for (const ShortcutEntry &e : *s_shortcuts)
        if (atom_equal(&e.key, parsed)) {
            // A null replacement pointer allows a plain yes-or-no test.
            if (replacement)
                *replacement = e.text;
            found = 1;
            break;
        }
    sysmem_freeptr(parsed);
    return found;
}

// ---- binding --------------------------------------------------------------------------------------

void nox_bind_keycommands(t_noxclass *c)
{
    // The lookup messages are bound with atomtype_gimmeback, which gives them the return atom they
    // fill with the reply.
    class_addmethod(c, as_method(m_definecommand), "definecommand", atomtype_gimme, 0);
    class_addmethod(c, as_method(m_lookupcommand), "lookupcommand", atomtype_gimmeback, 0);
    class_addmethod(c, as_method(m_definecommandinstructions), "definecommandinstructions", atomtype_gimme, 0);
    class_addmethod(c, as_method(m_lookupcommandinstructions), "lookupcommandinstructions", atomtype_gimmeback, 0);
}

void nox_bind_shortcut(t_noxclass *c) { class_addmethod(c, as_method(m_shortcut), "shortcut", atomtype_gimme, 0); }

void keycommands_reset_internal(void)
{
    // The records are freed directly rather than through free_record, because the whole
    // instructions map is deleted just after.
    if (s_cmdtab) {
        for (auto &sub : *s_cmdtab)
            for (auto &rec : sub.second)
                sysmem_freeptr(rec.second);
        delete s_cmdtab;
        s_cmdtab = nullptr;
    }
    delete s_instructions;
    s_instructions = nullptr;
    delete s_shortcuts;
    s_shortcuts = nullptr;
}
