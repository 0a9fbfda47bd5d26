// key and keyup: one event fans out from the class's shared outlets to every instance.
//
// The two classes differ only in their name, their assistance and the shared outlets they use,
// so one description per class drives the same code.
#include "internals/key.h"

#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/keyevent.h"

namespace {

using nox_kernel_internal::as_method;

constexpr int kOutlets = 4; // key, code, modifiers, independent code (left to right)

struct KeyKind {
    const char *name;
    t_outlet **shared[kOutlets];
    const char *assist[kOutlets];
    t_noxclass *cls;
};

KeyKind s_key = {"key",
                 {&g_key_keyout, &g_key_codeout, &g_key_modout, &g_key_picodeout},
                 {"ASCII Code of Key Pressed", "Platform-Specific Keyboard Code of Key Pressed",
                  "Modifier Keys of Key Pressed", "Platform-Independent Keyboard Code of Key Pressed"},
                 nullptr};

KeyKind s_keyup = {"keyup",
                   {&g_keyup_keyout, &g_keyup_codeout, &g_keyup_modout, &g_keyup_picodeout},
                   {"ASCII Code of Key Released", "Platform-Specific Keyboard Code of Key Released",
                    "Modifier Keys of Key Released", "Platform-Independent Keyboard Code of Key Released"},
                   nullptr};

struct t_key {
    t_object k_ob;
    t_outlet *k_out[kOutlets]; // by outlet index
};

t_key *key_make(KeyKind &k)
{
    auto *x = static_cast<t_key *>(object_alloc(k.cls));
    if (!x)
        return nullptr;
    class_setnoinlet(k.cls);
    for (int i = 0; i < kOutlets; i++)
        if (!*k.shared[i])
            *k.shared[i] = static_cast<t_outlet *>(outlet_new(nullptr, "int"));
    // Right to left, so that outlet 0 is the key.
    for (int i = kOutlets - 1; i >= 0; i--)
        x->k_out[i] = static_cast<t_outlet *>(outlet_new(x, "int"));
    // A new connection goes first in the shared outlet's list: the newest instance hears first.
    for (int i = 0; i < kOutlets; i++)
        if (*k.shared[i] && x->k_out[i])
            outlet_add(*k.shared[i], x->k_out[i]);
    return x;
}

void key_unlink(KeyKind &k, t_key *x)
{
    for (int i = 0; i < kOutlets; i++)
        if (*k.shared[i] && x->k_out[i])
            outlet_rm(*k.shared[i], x->k_out[i]);
}

void key_describe(KeyKind &k, method assist, method newfn, method freefn)
{
    if (k.cls)
        return;
    t_noxclass *c = class_new(k.name, newfn, freefn, sizeof(t_key), nullptr, 0);
    if (!c)
        return;
    class_setnoinlet(c);
    class_addmethod(c, assist, "assist", atomtype_private, 0);
    class_addmethod(c, as_method(method_true), "(keyboard)", atomtype_private, 0);
    if (t_object *mo = class_getmethod_object(c, gensym("(keyboard)")))
        object_addattr_parse(mo, "documentable", gensym("long"), 0, "1");
    class_register(gensym("box"), c);
    k.cls = c;
}

void key_assist_of(const KeyKind &k, long kind, long index, char *text)
{
    if (text && kind == 2 && index >= 0 && index < kOutlets)
        strncpy_zero(text, k.assist[index], ASSIST_STRING_MAXSIZE);
}

void *key_new(void) { return key_make(s_key); }
void *keyup_new(void) { return key_make(s_keyup); }
void key_free(t_key *x) { key_unlink(s_key, x); }
void keyup_free(t_key *x) { key_unlink(s_keyup, x); }

void key_assist(t_key *, void *, long kind, long index, char *text) { key_assist_of(s_key, kind, index, text); }
void keyup_assist(t_key *, void *, long kind, long index, char *text) { key_assist_of(s_keyup, kind, index, text); }

} // namespace

void key_initclass(void)
{
    key_describe(s_key, as_method(key_assist), as_method(key_new), as_method(key_free));
}

void keyup_initclass(void)
{
    key_describe(s_keyup, as_method(keyup_assist), as_method(keyup_new), as_method(keyup_free));
}
