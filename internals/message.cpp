// The message box ("message"). Its text is the box's atoms (the box base reads them from the
// box dictionary's "text" and writes them back); every message that reaches its inlet evaluates
// them with the kernel's evaluator, the message's atoms standing for $1 … $9. The part before the
// first semicolon leaves the outlet (each comma part as a message of its own, in order); each part
// after a semicolon goes to the receiver its first atom names. "set", "append" and "prepend"
// change the text instead.
#include "internals/message.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/formats/boxtext.h"
#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jnewobj.h"

using nox_kernel_internal::as_method;

namespace {

struct t_message {
    t_jbox m_box;
    t_outlet *m_outlet;
    // Evaluations of this box in progress: they nest when the output comes back to the inlet.
    long m_busy;
    // Texts replaced while an evaluation reads them; freed when the outermost evaluation ends.
    std::vector<t_atombuf *> *m_retired;
};

t_noxclass *s_message_class = nullptr;

// The box: a text field holding typed text, the first inlet drawn, a filled background.
constexpr long kBoxFlags = JBOX_TEXTFIELD | JBOX_BINBUF | JBOX_DRAWFIRSTIN | JBOX_DRAWBACKGROUND;
constexpr long kClassFlags = JBOX_TEXTFIELD | JBOX_FIXWIDTH | JBOX_TEXTJUSTIFICATIONATTR;

// The arguments of one evaluation, $0 to $9, as the message buffer's evaluation pads them.
constexpr long kArgs = BINBUF_EVAL_ARGS;

void free_retired(t_message *x)
{
    if (!x->m_retired)
        return;
    for (t_atombuf *old : *x->m_retired)
        atombuf_free(old);
    delete x->m_retired;
    x->m_retired = nullptr;
}

// Argument k of an evaluation: $0 is 0, $1 … $9 the first nine atoms given, 0 where none is.
inline t_atom argument(long k, long argc, const t_atom *argv)
{
    if (k >= 1 && k <= argc && argv)
        return argv[k - 1];
    t_atom zero;
    zero.type = atomtype_long;
    zero.value.w_long = 0;
    return zero;
}

// The first message when it is plain: numbers, symbols not beginning with "#" and $1 … $9 up to
// the first separator, beginning with a number once the arguments are in. It is built here and
// sent straight through the outlet (int, float or list, as the evaluator sends it) without the
// evaluator's look-up of the outlet's method. Answers the atoms it took; 0 when the message is
// not plain, and the evaluator then takes the whole text.
long send_plain_first(t_message *x, const t_atombuf *text, long argc, const t_atom *argv)
{
    constexpr long kMost = 32;
    t_atom msg[kMost];
    long n = 0;
    for (; n < text->a_argc; n++) {
        const t_atom &a = text->a_argv[n];
        if (a.type == atomtype_comma || a.type == atomtype_semicolon)
            break;
        if (n == kMost)
            return 0;
        if (a.type == atomtype_long || a.type == atomtype_float)
            msg[n] = a;
        else if (a.type == atomtype_sym && a.value.w_sym && a.value.w_sym->name[0] != '#')
            msg[n] = a;
        else if (a.type == atomtype_dollar && a.value.w_long >= 1 && a.value.w_long < kArgs)
            msg[n] = argument(a.value.w_long, argc, argv);
        else
            return 0;
    }
    if (n == 0 || (msg[0].type != atomtype_long && msg[0].type != atomtype_float))
        return 0;
    if (n == 1 && msg[0].type == atomtype_long)
        outlet_int(x->m_outlet, msg[0].value.w_long);
    else if (n == 1)
        outlet_float(x->m_outlet, msg[0].value.w_float);
    else
        outlet_list(x->m_outlet, _sym_list, static_cast<short>(n), msg);
    return n;
}

void evaluate(t_message *x, long argc, const t_atom *argv)
{
    t_atombuf *text = x->m_box.b_binbuf;
    if (!text || text->a_argc <= 0) // an empty text sends nothing
        return;
    x->m_busy++;
    // The outlet is the first receiver: the part before the first semicolon leaves through it.
    long done = send_plain_first(x, text, argc, argv);
    if (done < text->a_argc) {
        t_atom args[kArgs];
        for (long k = 0; k < kArgs; k++)
            args[k] = argument(k, argc, argv);
        aeval(static_cast<long>(text->a_argc - done), text->a_argv + done, kArgs - 1, args,
              reinterpret_cast<t_object *>(x->m_outlet));
    }
    if (--x->m_busy == 0)
        free_retired(x);
}

// Before the text changes: while an evaluation reads the present text, it is kept aside (freed
// when the evaluations end) and the box goes on with a copy.
void detach_text(t_message *x)
{
    t_atombuf *old = x->m_box.b_binbuf;
    if (x->m_busy <= 0 || !old)
        return;
    t_atombuf *copy = atombuf_new(static_cast<long>(old->a_argc), old->a_argv);
    if (!copy)
        return;
    if (!x->m_retired)
        x->m_retired = new std::vector<t_atombuf *>;
    x->m_retired->push_back(old);
    x->m_box.b_binbuf = copy;
}

void text_changed(t_message *x)
{
    jbox_updatetextfield(&x->m_box);
    jbox_redraw(&x->m_box);
}

void *message_bang(t_message *x)
{
    evaluate(x, 0, nullptr);
    return nullptr;
}

void *message_int(t_message *x, t_atom_long n)
{
    t_atom a;
    atom_setlong(&a, n);
    evaluate(x, 1, &a);
    return nullptr;
}

void *message_float(t_message *x, double f)
{
    t_atom a;
    atom_setfloat(&a, f);
    evaluate(x, 1, &a);
    return nullptr;
}

// list and symbol: their atoms (the selector only says what the atoms are).
void *message_list(t_message *x, t_symbol *, long argc, t_atom *argv)
{
    evaluate(x, argc, argv);
    return nullptr;
}

// Any other message: its selector is $1, its atoms follow ("foo 2" gives $1 foo, $2 2).
void *message_anything(t_message *x, t_symbol *s, long argc, t_atom *argv)
{
    t_atom args[kArgs];
    long n = 0;
    atom_setsym(args + n++, s ? s : _sym_nothing);
    for (long i = 0; argv && i < argc && n < kArgs; i++)
        args[n++] = argv[i];
    evaluate(x, n, args);
    return nullptr;
}

// "set", "append" and "prepend": the text changes through the box text's own operation.
void *change_text(t_message *x, void (*change)(t_atombuf **, t_symbol *, long, t_atom *), t_symbol *s, long argc,
                  t_atom *argv)
{
    detach_text(x);
    change(&x->m_box.b_binbuf, s, argc, argv);
    text_changed(x);
    return nullptr;
}

void *message_set(t_message *x, t_symbol *s, long argc, t_atom *argv)
{
    return change_text(x, atombuf_replace, s, argc, argv);
}

void *message_append(t_message *x, t_symbol *s, long argc, t_atom *argv)
{
    return change_text(x, atombuf_append, s, argc, argv);
}

void *message_prepend(t_message *x, t_symbol *s, long argc, t_atom *argv)
{
    return change_text(x, atombuf_prepend, s, argc, argv);
}

// A click in a locked view: the box sends itself "bang".
void *message_mousedown(t_message *x, t_object *, t_pt, long)
{
    typedmess(&x->m_box.b_ob, _sym_bang, 0, nullptr);
    return nullptr;
}

// One atom of old patcher text as the box holds it: old text keeps the separators and the dollar
// forms as plain symbols (written "\;", "\," and "\$1"), the box as separators and dollar atoms.
t_atom legacy_atom(const t_atom &a)
{
    if (a.type != atomtype_sym || !a.value.w_sym)
        return a;
    const char *name = a.value.w_sym->name;
    t_atom out = a;
    if (!std::strcmp(name, ";") || !std::strcmp(name, ",")) {
        out.type = name[0] == ';' ? atomtype_semicolon : atomtype_comma;
        out.value.w_long = 0;
        return out;
    }
    if (name[0] == '$' && name[1] >= '0' && name[1] <= '9') {
        // Read the name as box text reads it; only a dollar form taking the whole name counts.
        size_t len = std::strlen(name), pos = 0;
        t_atom d;
        if (nox_tokenizer_lex(name, len, &pos, &d) && pos == len &&
            (d.type == atomtype_dollar || d.type == atomtype_dollsym))
            return d;
    }
    return out;
}

// Legacy "#P message" arguments (x, y, width, font, then the atoms as old patcher text holds them)
// into the box dictionary: position, width and font as the object box reads them, the atoms as
// the box's "text".
t_atom_long message_stdargs(t_dictionary *d, t_symbol *classname, long argc, t_atom *argv)
{
    if (!d || argc < 0 || (argc && !argv))
        return 0;
    jnewobj_stdargs(d, classname, argc < 4 ? argc : 4, argv);
    if (argc <= 4)
        return 0;
    std::vector<t_atom> atoms;
    atoms.reserve(static_cast<size_t>(argc - 4));
    for (long i = 4; i < argc; i++)
        atoms.push_back(legacy_atom(argv[i]));
    t_atombuf *ab = atombuf_new(static_cast<long>(atoms.size()), atoms.data());
    t_handle h = sysmem_newhandle(0);
    long len = 0;
    if (ab && h && atombuf_totext(ab, h, &len) == 0 && len > 0) {
        std::string text(*h, static_cast<size_t>(len));
        dictionary_appendstring(d, gensym("text"), text.c_str());
    }
    if (h)
        sysmem_freehandle(h);
    if (ab)
        atombuf_free(ab);
    return 0;
}

void *message_new(t_symbol *, long argc, t_atom *argv)
{
    t_dictionary *d = reinterpret_cast<t_dictionary *>(object_dictionaryarg(argc, argv));
    if (!d || !s_message_class)
        return nullptr;
    auto *x = static_cast<t_message *>(object_alloc(s_message_class));
    if (!x)
        return nullptr;
    x->m_outlet = nullptr;
    x->m_busy = 0;
    x->m_retired = nullptr;
    if (jbox_new(&x->m_box, kBoxFlags, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    x->m_box.b_firstin = &x->m_box.b_ob;
    x->m_outlet = static_cast<t_outlet *>(outlet_new(x, nullptr));
    attr_dictionary_process(x, d);
    jbox_ready(&x->m_box);
    return x;
}

void message_free(t_message *x)
{
    jbox_free(&x->m_box);
    free_retired(x);
}

} // namespace

extern "C" void message_initclass(void)
{
    if (s_message_class)
        return;
    t_noxclass *c = class_new("message", as_method(message_new), as_method(message_free), sizeof(t_message), nullptr,
                              atomtype_gimme, 0);
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, kClassFlags);
    const int P = atomtype_private;
    class_addmethod(c, as_method(message_bang), "bang", 0);
    class_addmethod(c, as_method(message_int), "int", atomtype_long, 0);
    class_addmethod(c, as_method(message_float), "float", atomtype_float, 0);
    class_addmethod(c, as_method(message_list), "list", atomtype_gimme, 0);
    class_addmethod(c, as_method(message_list), "symbol", atomtype_gimme, 0);
    class_addmethod(c, as_method(message_anything), "anything", atomtype_gimme, 0);
    class_addmethod(c, as_method(message_set), "set", atomtype_gimme, 0);
    class_addmethod(c, as_method(message_append), "append", atomtype_gimme, 0);
    class_addmethod(c, as_method(message_prepend), "prepend", atomtype_gimme, 0);
    class_addmethod(c, as_method(message_mousedown), "mousedown", P, 0);
    class_addmethod(c, as_method(message_stdargs), "stdargs", P, 0);
    class_register(_sym_box, c);
    s_message_class = c;
}
