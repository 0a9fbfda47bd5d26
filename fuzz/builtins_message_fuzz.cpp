// Fuzz target: the built-in objects made from box text and driven by messages, as a patch file
// and its patch cords would make and drive them.
//
// Input: lines. The first line is box text; its first word is replaced by the class chosen by the
// first byte among the built-in classes (so every input makes one of them), the rest are its
// arguments as typed. Every further line is a message: a leading digit and ':' send it to that
// inlet (0-9), otherwise to the left inlet, through a patch cord as the tests send them
// (nox_test::send: "bang", "list ...", a lone number, several atoms as a list, or "selector
// args...", see nox_test::send_line). Every outlet of the object is joined to a
// sink that checks what arrives.
//
// The message box ("message") takes the whole first line as its text, as a patcher file's box
// text is read, and lives in a patcher the target keeps.
//
// Checks: nothing crashes or reads freed memory (the sanitizers); every message that reaches the
// sink has a selector and a sane atom count.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/test_kernel.h"

namespace {

using nox_kernel_internal::as_method;

const char *const kClasses[] = {"+",   "-",      "*",       "/",    ">",      ">=",     "<",       "<=",
                                "==",  "!=",     "&&",      "&",    "||",     "|",      "%",       ">>",
                                "<<",  "print",  "loadbang", "int", "i",      "f",      "float",   "abs",
                                "accum", "change", "bag",   "random", "trigger", "t",    "route",   "routepass",
                                "messfilt", "select", "sel", "pack", "list",   "unpack",
                                "gate", "grab", "switch", "swap", "fswap", "stripnote", "bangbang", "b",
                                "active", "closebang", "freebang", "message"};
constexpr size_t kClassCount = sizeof kClasses / sizeof kClasses[0];

uint64_t g_seen = 0;

void sink_bang(t_object *) { g_seen++; }
void sink_int(t_object *, t_atom_long v) { g_seen += static_cast<uint64_t>(v); }
void sink_float(t_object *, double) { g_seen++; }
void sink_any(t_object *, t_symbol *s, long argc, t_atom *)
{
    if (!s || argc < 0 || argc > 32767)
        abort();
    g_seen += static_cast<uint64_t>(argc);
}

t_noxclass *s_sink = nullptr;
t_jpatcher *s_patcher = nullptr; // holds the message boxes

// A message box with the text, made in the patcher from a box dictionary.
t_object *message_box(const std::string &text)
{
    t_dictionary *d = dictionary_sprintf("@noxclass message @patching_rect 20. 20. 100. 22.");
    if (!d)
        return nullptr;
    dictionary_appendstring(d, gensym("text"), text.c_str());
    t_atom a, made;
    atom_setobj(&a, d);
    atom_setobj(&made, nullptr);
    jpatcher_newobject(s_patcher, nullptr, 1, &a, &made);
    object_free(d);
    return static_cast<t_object *>(atom_getobj(&made));
}

void boot()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    builtins_test_boot();
    s_sink = class_new("fuzz_builtins_sink", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(s_sink, as_method(sink_bang), "bang", 0);
    class_addmethod(s_sink, as_method(sink_int), "int", atomtype_long, 0);
    class_addmethod(s_sink, as_method(sink_float), "float", atomtype_float, 0);
    class_addmethod(s_sink, as_method(sink_any), "list", atomtype_gimme, 0);
    class_addmethod(s_sink, as_method(sink_any), "anything", atomtype_gimme, 0);
    jpatcher_syms_init();
    jpatcher_initclass();
    s_patcher = static_cast<t_jpatcher *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    if (!s_patcher)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    boot();
    if (size < 1)
        return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    size_t eol = text.find('\n');
    std::string first = text.substr(0, eol);
    std::string rest = eol == std::string::npos ? "" : text.substr(eol + 1);

    long argc = 0;
    t_atom *argv = nullptr;
    if (atom_setparse(&argc, &argv, first.c_str()) != 0) {
        if (argv)
            sysmem_freeptr(argv);
        return 0;
    }
    if (argc > 64)
        argc = 64;
    t_symbol *cls = gensym(kClasses[data[0] % kClassCount]);
    auto *x = cls == gensym("message") ? message_box(first)
                                       : static_cast<t_object *>(typedmess(g_nox_qnewobj, cls, argc, argv));
    if (argv)
        sysmem_freeptr(argv);
    if (!x) {
        nox_test_console_clear();
        return 0;
    }
    t_object *sink = static_cast<t_object *>(object_alloc(s_sink));
    // One walk of the outlet chain (counting and indexing it per outlet took time quadratic in
    // the outlets, and a few bytes of box text can ask for many).
    for (t_outlet *o = x->o_outlet; o; o = o->o_next)
        outlet_add(o, sink);
    size_t pos = 0;
    for (int lines = 0; pos < rest.size() && lines < 64; lines++) {
        size_t end = rest.find('\n', pos);
        std::string line = rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? rest.size() : end + 1;
        nox_test::send_line(x, line);
    }
    object_free(x);
    object_free(sink);
    nox_test_console_clear();
    return 0;
}
