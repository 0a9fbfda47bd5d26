// The edit history: the classes "jundo_command", "jundo_commandgroup" and "jundo", recording with
// serial numbers, undo and redo by replaying a transaction's records, and the dictionary form.
#include "jpatcherlib/model/jundo.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"

// M turns any function pointer into the kernel's method type by way of a plain function pointer
// type, so handlers with different argument lists can be given to class_new and class_addmethod.
#define M(f) reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f))

namespace {

// Each class pointer is set by jundo_initclass only after that class registers; while it is null,
// the constructors below answer null.
t_noxclass *s_command_class = nullptr;
t_noxclass *s_group_class = nullptr;
t_noxclass *s_undo_class = nullptr;

// Selectors and dictionary keys are interned once in jundo_initclass and then reused for every
// message and dictionary entry.
t_symbol *ps_serialnumber = nullptr;
t_symbol *ps_execute = nullptr;
t_symbol *ps_getname = nullptr;
t_symbol *ps_appendtodictionary = nullptr;
t_symbol *ps_undo = nullptr;
t_symbol *ps_undostack = nullptr;
t_symbol *ps_redostack = nullptr;
t_symbol *ps_commandgroup = nullptr;
t_symbol *ps_commands = nullptr;
t_symbol *ps_command = nullptr;
t_symbol *ps_name = nullptr;
t_symbol *ps_message = nullptr;
t_symbol *ps_argv = nullptr;

// An object counts as live when it is non-null, has a message list and carries the object magic.
// Every send in this file checks this first, so a null pointer or a pointer to something that is
// not an object is skipped rather than sent to.
bool live(const void *p)
{
    const t_object *o = static_cast<const t_object *>(p);
    return o && o->o_messlist && o->o_magic == OB_MAGIC;
}

// Class identity is tested against the registered class pointers, so this file's own commands and
// groups are run directly instead of through a message.
bool is_command(const void *p) { return live(p) && object_class(const_cast<void *>(p)) == s_command_class; }
bool is_group(const void *p) { return live(p) && object_class(const_cast<void *>(p)) == s_group_class; }

// Copies the text and its terminator into sysmem memory: "move" takes 5 bytes. Null in, or a
// failed allocation, gives null.
char *copy_text(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    char *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n)));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

void replace_text(char **slot, const char *s)
{
    // The new copy is made before the old text is freed, so a slot's own current text can be
    // passed in as s.
    char *fresh = copy_text(s);
    if (*slot)
        sysmem_freeptr(*slot);
    *slot = fresh;
}

// The items of a group, taken before a walk: a walk that runs controller operations may see
// records folded into the very group it walks (a cancelled transaction), which it must not replay.
std::vector<t_object *> items_of(t_jundo_commandgroup *x)
{
    std::vector<t_object *> v;
    if (!x || !x->g_items)
        return v;
    // The vector is sized to the list first, then cut down to the count linklist_makearray
    // answers.
    t_atom_long n = linklist_getsize(x->g_items);
    v.resize(static_cast<size_t>(n));
    if (n > 0)
        v.resize(static_cast<size_t>(linklist_makearray(x->g_items, reinterpret_cast<void **>(v.data()), n)));
    return v;
}

// Commands and groups of this file run directly. Any other live object gets "execute" with the
// target. A dead or null item is passed over.
void execute_item(t_object *item, t_object *target)
{
    if (is_command(item))
        jundo_command_execute(reinterpret_cast<t_jundo_command *>(item), target);
    else if (is_group(item))
        jundo_commandgroup_execute(reinterpret_cast<t_jundo_commandgroup *>(item), target);
    else if (live(item))
        object_method(item, ps_execute, target);
}

// Only this file's classes can report an error here; a foreign object's answer to
// "appendtodictionary" is ignored and counts as success.
t_noxerr append_item_form(t_object *item, t_dictionary *d)
{
    if (is_command(item))
        return jundo_command_appendtodictionary(reinterpret_cast<t_jundo_command *>(item), d);
    if (is_group(item))
        return jundo_commandgroup_appendtodictionary(reinterpret_cast<t_jundo_commandgroup *>(item), d);
    if (live(item))
        object_method(item, ps_appendtodictionary, d);
    return NOX_ERR_NONE;
}

// Every live item is asked through "getname", so commands, groups and foreign classes each answer
// their own text; nothing here copies it.
const char *item_name(t_object *item)
{
    if (!live(item))
        return nullptr;
    return static_cast<const char *>(object_method(item, ps_getname));
}

// 0 stands for no serial number: dead items and items never numbered both answer it.
t_atom_long item_serial(t_object *item) { return live(item) ? object_attr_getlong(item, ps_serialnumber) : 0; }

// ---- class methods ----

void *command_new_msg(t_symbol *, long, t_atom *) { return s_command_class ? object_alloc(s_command_class) : nullptr; }

void command_free(t_jundo_command *x)
{
    if (x->c_name)
        sysmem_freeptr(x->c_name);
    x->c_name = nullptr;
    if (x->c_argv) {
        // The objects of the atoms belong to the command; one object named twice is freed once.
        for (long i = 0; i < x->c_argc; i++) {
            if (atom_gettype(x->c_argv + i) != atomtype_obj)
                continue;
            void *o = atom_getobj(x->c_argv + i);
            // A scan over the earlier atoms finds repeats. For example, with atoms [o, 3, o], o is
            // freed at index 0 and skipped at index 2.
            bool seen = false;
            for (long j = 0; j < i && !seen; j++)
                seen = atom_gettype(x->c_argv + j) == atomtype_obj && atom_getobj(x->c_argv + j) == o;
            // live() also keeps an object atom holding a null pointer from being freed.
            if (!seen && live(o))
                object_free(o);
        }
        sysmem_freeptr(x->c_argv);
    }
    x->c_argv = nullptr;
    x->c_argc = 0;
}

void *group_new_msg(t_symbol *, long, t_atom *)
{
    if (!s_group_class)
        return nullptr;
    auto *x = static_cast<t_jundo_commandgroup *>(object_alloc(s_group_class));
    if (!x)
        return nullptr;
    x->g_items = linklist_new(); // owning: the group frees its items
    // A group without its list cannot hold items, so a failed list frees the half-built group and
    // answers null; group_free copes with a null list.
    if (!x->g_items) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void group_free(t_jundo_commandgroup *x)
{
    // Freeing the list frees every transaction still in it. An item taken out with
    // jundo_commandgroup_pop is no longer in the list and is not freed here.
    if (x->g_items)
        object_free(x->g_items);
    x->g_items = nullptr;
    if (x->g_name)
        sysmem_freeptr(x->g_name);
    x->g_name = nullptr;
}

void *undo_new_msg(t_symbol *, long argc, t_atom *argv)
{
    // Only a first atom of object type becomes the owner; other arguments are ignored. A manager
    // without an owner replays into nothing, because jundo_command_execute needs a live target.
    t_object *owner = argc > 0 && argv && atom_gettype(argv) == atomtype_obj
                          ? static_cast<t_object *>(atom_getobj(argv))
                          : nullptr;
    return jundo_new(owner);
}

void undo_free(t_jundo *x)
{
    // Freeing both stacks frees every recorded transaction; the owner is never freed here.
    if (x->u_undostack)
        object_free(x->u_undostack);
    if (x->u_redostack)
        object_free(x->u_redostack);
    x->u_undostack = x->u_redostack = nullptr;
}

// The kernel's method calls expect a pointer back, so execute answers null and append passes its
// t_noxerr as a pointer-sized integer.
void *m_command_execute(t_jundo_command *x, t_object *target) { jundo_command_execute(x, target); return nullptr; }
void *m_command_getname(t_jundo_command *x) { return const_cast<char *>(jundo_command_getname(x)); }
void *m_command_append(t_jundo_command *x, t_dictionary *d)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jundo_command_appendtodictionary(x, d)));
}
void *m_group_execute(t_jundo_commandgroup *x, t_object *target) { jundo_commandgroup_execute(x, target); return nullptr; }
void *m_group_getname(t_jundo_commandgroup *x) { return const_cast<char *>(jundo_commandgroup_getname(x)); }
void *m_group_append(t_jundo_commandgroup *x, t_dictionary *d)
{
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jundo_commandgroup_appendtodictionary(x, d)));
}

void add_serial_attr(t_noxclass *c, t_ptr_size offset)
{
    // The attribute reads and writes a t_atom_long at the given offset. That is how
    // object_attr_setlong in jundo_pushcommand reaches c_serialnumber or g_serialnumber without
    // knowing which class the item has.
    t_object *a = attr_offset_new("serialnumber", gensym("long"), 0, nullptr, nullptr, static_cast<long>(offset));
    if (a)
        class_addattr(c, a);
}

} // namespace

void jundo_initclass(void)
{
    // s_undo_class is set last, so it is non-null only once all three classes have registered.
    if (s_undo_class)
        return;
    ps_serialnumber = gensym("serialnumber");
    gensym("jundo_command");
    gensym("jundo_commandgroup");
    ps_execute = gensym("execute");
    ps_getname = gensym("getname");
    ps_appendtodictionary = gensym("appendtodictionary");
    ps_undo = gensym("undo");
    ps_undostack = gensym("undostack");
    ps_redostack = gensym("redostack");
    ps_commandgroup = gensym("commandgroup");
    ps_commands = gensym("commands");
    ps_command = gensym("command");
    ps_name = gensym("name");
    ps_message = gensym("message");
    ps_argv = gensym("argv");

    // Each method is declared with the private argument type and is reached through object_method
    // with raw pointers.
    const char P = atomtype_private;
    t_noxclass *c = class_new("jundo_command", M(command_new_msg), M(command_free), sizeof(t_jundo_command),
                              nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, M(m_command_execute), "execute", P, 0);
    class_addmethod(c, M(m_command_getname), "getname", P, 0);
    class_addmethod(c, M(m_command_append), "appendtodictionary", P, 0);
    add_serial_attr(c, offsetof(t_jundo_command, c_serialnumber));
    // The nobox namespace holds classes made with object_alloc, never placed as boxes.
    class_register(_sym_nobox, c);
    s_command_class = c;

    c = class_new("jundo_commandgroup", M(group_new_msg), M(group_free), sizeof(t_jundo_commandgroup), nullptr,
                  atomtype_gimme, 0);
    if (!c)
        return;
    class_addmethod(c, M(m_group_execute), "execute", P, 0);
    class_addmethod(c, M(m_group_getname), "getname", P, 0);
    class_addmethod(c, M(m_group_append), "appendtodictionary", P, 0);
    add_serial_attr(c, offsetof(t_jundo_commandgroup, g_serialnumber));
    class_register(_sym_nobox, c);
    s_group_class = c;

    c = class_new("jundo", M(undo_new_msg), M(undo_free), sizeof(t_jundo), nullptr, atomtype_gimme, 0);
    if (!c)
        return;
    class_register(_sym_nobox, c);
    s_undo_class = c;
}

// ---- commands ----------------------------------------------------------------------------------------

t_jundo_command *jundo_command_new(const char *name, t_symbol *message, long argc, t_atom *argv)
{
    // A negative count fails, as does a positive count with no atoms. A count of 0 leaves c_argv
    // null and c_argc 0.
    if (!s_command_class || !message || argc < 0 || (argc > 0 && !argv))
        return nullptr;
    auto *x = static_cast<t_jundo_command *>(object_alloc(s_command_class));
    if (!x)
        return nullptr;
    x->c_message = message;
    if (argc > 0) {
        x->c_argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom) * argc)));
        if (!x->c_argv) {
            object_free(x);
            return nullptr;
        }
        // The atoms are copied bit for bit, so the command now owns the objects its object atoms
        // point to. command_free frees them, and the caller must not free them as well.
        std::memcpy(x->c_argv, argv, sizeof(t_atom) * static_cast<size_t>(argc));
        x->c_argc = argc;
    }
    // If the name copy fails, c_name stays null and the dictionary form writes an empty name.
    x->c_name = copy_text(name);
    return x;
}

void jundo_command_setname(t_jundo_command *x, const char *name)
{
    if (x)
        replace_text(&x->c_name, name);
}

const char *jundo_command_getname(t_jundo_command *x) { return x ? x->c_name : nullptr; }

t_symbol *jundo_command_getmessage(t_jundo_command *x) { return x ? x->c_message : nullptr; }

// The pointers given back are the command's own and stay valid only until the command is freed.
t_noxerr jundo_command_getargs(t_jundo_command *x, long *argc, t_atom **argv)
{
    if (!x || !argc || !argv)
        return NOX_ERR_GENERIC;
    *argc = x->c_argc;
    *argv = x->c_argv;
    return NOX_ERR_NONE;
}

void jundo_command_execute(t_jundo_command *x, t_object *target)
{
    if (!x || !x->c_message || !live(target))
        return;
    t_atom rv;
    object_method_typed(target, x->c_message, x->c_argc, x->c_argv, &rv);
}

t_noxerr jundo_command_appendtodictionary(t_jundo_command *x, t_dictionary *d)
{
    if (!x || !d)
        return NOX_ERR_GENERIC;
    // The form is a sub-dictionary under "command". For example, a nameless "move" command with
    // atoms [3, 4] gives {"command": {"name": "", "message": "move", "argv": [3, 4]}}.
    t_dictionary *c = dictionary_new();
    if (!c)
        return NOX_ERR_GENERIC;
    dictionary_appendstring(c, ps_name, x->c_name ? x->c_name : "");
    dictionary_appendsym(c, ps_message, x->c_message);
    // The atoms are shared with the command (the array does not free them), except string
    // objects: a reader of a dictionary turns the strings of an atom list into symbols in place,
    // freeing them, so the form holds their text as a symbol instead.
    std::vector<t_atom> av(x->c_argv, x->c_argv + x->c_argc);
    // Only the copy in av is changed. The command's own atoms still point at their string objects,
    // which command_free frees later. A string object holding abc goes into the form as the symbol
    // abc.
    for (t_atom &a : av)
        if (atom_gettype(&a) == atomtype_obj && live(atom_getobj(&a)) &&
            object_classname(atom_getobj(&a)) == gensym("string")) {
            const char *text = string_getptr(static_cast<t_string *>(atom_getobj(&a)));
            atom_setsym(&a, gensym(text ? text : ""));
        }
    dictionary_appendatoms_flags(c, ps_argv, static_cast<long>(av.size()), av.data(), DICTIONARY_ENTRY_FLAG_KEEP);
    dictionary_appenddictionary(d, ps_command, &c->ob);
    return NOX_ERR_NONE;
}

// ---- groups --------------------------------------------------------------------------------------------

t_jundo_commandgroup *jundo_commandgroup_new(const char *name)
{
    // Going through the class constructor means the group always gets its list. A failed name copy
    // leaves g_name null.
    auto *x = static_cast<t_jundo_commandgroup *>(group_new_msg(nullptr, 0, nullptr));
    if (x)
        x->g_name = copy_text(name);
    return x;
}

void jundo_commandgroup_setname(t_jundo_commandgroup *x, const char *name)
{
    if (x)
        replace_text(&x->g_name, name);
}

const char *jundo_commandgroup_getname(t_jundo_commandgroup *x) { return x ? x->g_name : nullptr; }

t_noxerr jundo_commandgroup_push(t_jundo_commandgroup *x, t_object *item)
{
    if (!x || !item)
        return NOX_ERR_GENERIC;
    // Index 0 is the front, so on either stack the newest transaction is the one pop and
    // jundo_topcommand see first. An answer below 0 from the list counts as failure.
    return linklist_insertindex(x->g_items, item, 0) < 0 ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

t_noxerr jundo_commandgroup_append(t_jundo_commandgroup *x, t_object *item)
{
    if (!x || !item)
        return NOX_ERR_GENERIC;
    return linklist_append(x->g_items, item) < 0 ? NOX_ERR_GENERIC : NOX_ERR_NONE;
}

t_noxerr jundo_commandgroup_pop(t_jundo_commandgroup *x, t_object **item)
{
    // *item is cleared before any check, so the caller sees null on every failure path, a null
    // group included.
    if (item)
        *item = nullptr;
    if (!x || !item || linklist_getsize(x->g_items) == 0)
        return NOX_ERR_GENERIC;
    *item = static_cast<t_object *>(linklist_getindex(x->g_items, 0));
    // The item leaves the list without being freed; the caller now owns it and must free it or
    // push it somewhere else.
    linklist_chuckindex(x->g_items, 0);
    return NOX_ERR_NONE;
}

long jundo_commandgroup_getsize(t_jundo_commandgroup *x)
{
    return x && x->g_items ? static_cast<long>(linklist_getsize(x->g_items)) : 0;
}

// This counts direct items, not commands: a nested group counts as one, however many commands it
// holds.
long jundo_commandgroup_numcommands(t_jundo_commandgroup *x) { return jundo_commandgroup_getsize(x); }

t_noxerr jundo_commandgroup_getindex(t_jundo_commandgroup *x, long index, t_object **item)
{
    if (!item)
        return NOX_ERR_GENERIC;
    *item = nullptr;
    // Valid indexes run from 0 to size minus 1. With 3 items, index 3 fails and *item stays null.
    if (!x || index < 0 || index >= jundo_commandgroup_getsize(x))
        return NOX_ERR_GENERIC;
    *item = static_cast<t_object *>(linklist_getindex(x->g_items, index));
    return *item ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

t_noxerr jundo_commandgroup_getcommand(t_jundo_commandgroup *x, long index, t_object **item)
{
    return jundo_commandgroup_getindex(x, index, item);
}

t_noxerr jundo_commandgroup_getargsiftopmatches(t_jundo_commandgroup *x, t_symbol *message, long *argc,
                                                t_atom **argv)
{
    // A null group has size 0, so this check also covers a null x.
    long n = jundo_commandgroup_getsize(x);
    if (n == 0 || !argc || !argv)
        return NOX_ERR_GENERIC;
    // The item checked is the one at index n - 1, the last one append added. A nested group there
    // fails even when its own last command would match.
    auto *back = static_cast<t_object *>(linklist_getindex(x->g_items, n - 1));
    if (!is_command(back))
        return NOX_ERR_GENERIC;
    auto *c = reinterpret_cast<t_jundo_command *>(back);
    if (c->c_message != message)
        return NOX_ERR_GENERIC;
    return jundo_command_getargs(c, argc, argv);
}

long jundo_commandgroup_funall_break(t_jundo_commandgroup *x, t_jundo_commandfn fn, void *arg)
{
    if (!x || !fn)
        return 0;
    // The walk is depth first over a snapshot: a nested group's commands are visited where the
    // group stands, and a non-zero answer from inside also stops the outer walk. Items of other
    // classes are passed over.
    for (t_object *item : items_of(x)) {
        long r = 0;
        if (is_command(item))
            r = fn(reinterpret_cast<t_jundo_command *>(item), arg);
        else if (is_group(item))
            r = jundo_commandgroup_funall_break(reinterpret_cast<t_jundo_commandgroup *>(item), fn, arg);
        if (r)
            return r;
    }
    return 0;
}

void jundo_commandgroup_execute(t_jundo_commandgroup *x, t_object *target)
{
    if (!x)
        return;
    // The snapshot from items_of fixes the items and their order before the first one runs.
    for (t_object *item : items_of(x))
        execute_item(item, target);
}

t_noxerr jundo_commandgroup_appendtodictionary(t_jundo_commandgroup *x, t_dictionary *d)
{
    if (!x || !d)
        return NOX_ERR_GENERIC;
    // The group's form is two entries in d: "commandgroup" holding the name, and "commands", an
    // array with one dictionary per item from front to back. An item whose dictionary cannot be
    // made is left out, and an item's own error is not passed on.
    t_dictionary *head = dictionary_new();
    if (!head)
        return NOX_ERR_GENERIC;
    dictionary_appendstring(head, ps_name, x->g_name ? x->g_name : "");
    dictionary_appenddictionary(d, ps_commandgroup, &head->ob);
    std::vector<t_atom> forms;
    for (t_object *item : items_of(x)) {
        t_dictionary *e = dictionary_new();
        if (!e)
            continue;
        append_item_form(item, e);
        t_atom a;
        atom_setobj(&a, e);
        forms.push_back(a);
    }
    dictionary_appendatoms(d, ps_commands, static_cast<long>(forms.size()), forms.data());
    return NOX_ERR_NONE;
}

// ---- the undo manager ------------------------------------------------------------------------------------

t_jundo *jundo_new(t_object *owner)
{
    if (!s_undo_class)
        return nullptr;
    auto *x = static_cast<t_jundo *>(object_alloc(s_undo_class));
    if (!x)
        return nullptr;
    x->u_owner = owner;
    x->u_undostack = jundo_commandgroup_new("undostack");
    x->u_redostack = jundo_commandgroup_new("redostack");
    // Serial numbers start at 1, so 0 can mean never numbered.
    x->u_nextserial = 1;
    // If either stack is missing, the manager is freed; undo_free skips a null stack.
    if (!x->u_undostack || !x->u_redostack) {
        object_free(x);
        return nullptr;
    }
    return x;
}

t_noxerr jundo_pushcommand(t_jundo *x, long stack, t_object *item)
{
    if (!x || !item)
        return NOX_ERR_GENERIC;
    // A redo push neither clears anything nor numbers the item; this is how jundo_undo files the
    // group it built.
    if (stack == JUNDO_REDOSTACK)
        return jundo_commandgroup_push(x->u_redostack, item);
    if (stack != JUNDO_UNDOSTACK)
        return NOX_ERR_GENERIC;
    // Inside a redo, u_undostack is a temporary group and the redo stack still holds the remaining
    // redoable edits, so neither clearing nor a new number may happen.
    if (!x->u_insideredo) {
        // A new edit: whatever was undone cannot be redone any more.
        if (jundo_commandgroup_getsize(x->u_redostack) > 0)
            linklist_clear(x->u_redostack->g_items);
        // The first new edit gets 1 and the second gets 2. Undoing and redoing the first keeps 1,
        // because both groups copy the item's number.
        object_attr_setlong(item, ps_serialnumber, x->u_nextserial);
        x->u_nextserial++;
    }
    return jundo_commandgroup_push(x->u_undostack, item);
}

t_noxerr jundo_popcommand(t_jundo *x, long stack, t_object **item)
{
    t_jundo_commandgroup *g = jundo_getundostack(x, stack);
    // An unknown stack selector gives null and an error, the same as an empty stack.
    if (!g) {
        if (item)
            *item = nullptr;
        return NOX_ERR_GENERIC;
    }
    return jundo_commandgroup_pop(g, item);
}

t_object *jundo_topcommand(t_jundo *x, long stack)
{
    t_object *item = nullptr;
    // Index 0 is the newest entry. An empty stack or an unknown selector leaves item null, so
    // jundo_topname and jundo_topserialnumber answer null and 0.
    jundo_commandgroup_getindex(jundo_getundostack(x, stack), 0, &item);
    return item;
}

const char *jundo_topname(t_jundo *x, long stack) { return item_name(jundo_topcommand(x, stack)); }

t_atom_long jundo_topserialnumber(t_jundo *x, long stack) { return item_serial(jundo_topcommand(x, stack)); }

long jundo_canundo(t_jundo *x) { return x && jundo_commandgroup_getsize(x->u_undostack) > 0; }

long jundo_canredo(t_jundo *x) { return x && jundo_commandgroup_getsize(x->u_redostack) > 0; }

t_jundo_commandgroup *jundo_getundostack(t_jundo *x, long stack)
{
    if (!x)
        return nullptr;
    if (stack == JUNDO_UNDOSTACK)
        return x->u_undostack;
    if (stack == JUNDO_REDOSTACK)
        return x->u_redostack;
    return nullptr;
}

long jundo_getcurrentcontext(t_jundo *x) { return x ? x->u_context : 0; }
long jundo_insideundo(t_jundo *x) { return x ? x->u_insideundo : 0; }
long jundo_insideredo(t_jundo *x) { return x ? x->u_insideredo : 0; }

t_noxerr jundo_undo(t_jundo *x)
{
    if (!x || x->u_insideundo || x->u_insideredo)
        return NOX_ERR_GENERIC; // not re-entered
    t_object *item = nullptr;
    t_noxerr err = jundo_popcommand(x, JUNDO_UNDOSTACK, &item);
    if (err != NOX_ERR_NONE)
        return err;
    // The inverse group takes the undone item's name and serial number, so the redo stack shows
    // the same name and redo can put the number back.
    t_jundo_commandgroup *redo = jundo_commandgroup_new(item_name(item));
    if (!redo) {
        // If the group cannot be made, the item goes back to the front of the undo stack and the
        // history is left as it was.
        jundo_commandgroup_push(x->u_undostack, item);
        return NOX_ERR_GENERIC;
    }
    redo->g_serialnumber = item_serial(item);
    // The replayed operations push their inverses with the context as selector: into `redo`.
    t_jundo_commandgroup *real = x->u_redostack;
    x->u_redostack = redo;
    x->u_context = JUNDO_REDOSTACK;
    x->u_insideundo = 1;
    // Each recorded message goes to the owner, whose operations push their inverses into redo
    // through the swapped u_redostack.
    execute_item(item, x->u_owner);
    // Freeing the undone item also frees its commands' objects; from here on only redo records
    // that edit.
    object_free(item);
    x->u_insideundo = 0;
    x->u_context = JUNDO_UNDOSTACK;
    // The real stack is put back before the push, so redo is filed at its front.
    x->u_redostack = real;
    return jundo_pushcommand(x, JUNDO_REDOSTACK, &redo->g_ob);
}

t_noxerr jundo_redo(t_jundo *x)
{
    if (!x || x->u_insideundo || x->u_insideredo)
        return NOX_ERR_GENERIC;
    t_object *item = nullptr;
    t_noxerr err = jundo_popcommand(x, JUNDO_REDOSTACK, &item);
    if (err != NOX_ERR_NONE)
        return err;
    t_jundo_commandgroup *undo = jundo_commandgroup_new(item_name(item));
    if (!undo) {
        // If the group cannot be made, the item goes back to the front of the redo stack and
        // nothing has run.
        jundo_commandgroup_push(x->u_redostack, item);
        return NOX_ERR_GENERIC;
    }
    undo->g_serialnumber = item_serial(item);
    // While the redo runs, pushes on the undo side neither clear the redo stack nor take serial
    // numbers; the group goes back with the number it carried.
    t_jundo_commandgroup *real = x->u_undostack;
    x->u_undostack = undo;
    x->u_insideredo = 1;
    // While this runs, operations that push to the undo stack land in the temporary group, which
    // is then filed as one transaction.
    execute_item(item, x->u_owner);
    object_free(item);
    x->u_undostack = real;
    // The push happens while u_insideredo is still 1. It therefore neither drops the remaining
    // redoable edits nor takes a new serial number, and undo keeps the number copied from the
    // item.
    err = jundo_pushcommand(x, JUNDO_UNDOSTACK, &undo->g_ob);
    x->u_insideredo = 0;
    return err;
}

t_noxerr jundo_appendtodictionary(t_jundo *x, t_dictionary *d)
{
    if (!x || !d)
        return NOX_ERR_GENERIC;
    // This gives {"undo": {"undostack": ..., "redostack": ...}}. A stack whose dictionary cannot
    // be made is left out, but "undo" is still added.
    t_dictionary *u = dictionary_new();
    if (!u)
        return NOX_ERR_GENERIC;
    t_dictionary *us = dictionary_new();
    t_dictionary *rs = dictionary_new();
    if (us) {
        jundo_commandgroup_appendtodictionary(x->u_undostack, us);
        dictionary_appenddictionary(u, ps_undostack, &us->ob);
    }
    if (rs) {
        jundo_commandgroup_appendtodictionary(x->u_redostack, rs);
        dictionary_appenddictionary(u, ps_redostack, &rs->ob);
    }
    dictionary_appenddictionary(d, ps_undo, &u->ob);
    return NOX_ERR_NONE;
}
