// The string object.
#include "core/kernel/string_object.h"

#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

// Casts any function to the kernel's method type by way of a plain function pointer, so that
// methods with different signatures can all be handed to class_addmethod.
template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

namespace {

t_noxclass *s_string_class = nullptr;

// Each public method except string_free and string_toatom answers early unless this holds:
// non-null, the object magic in place and a message list set.
bool live(t_string *x) { return x && x->ob.o_magic == OB_MAGIC && x->ob.o_messlist; }

// A text of up to this many bytes (with its terminating zero) given when the string is made or
// cloned lies in the string's own block, right after the record: the strings of a file read (ids,
// class names, box texts) are mostly that short, and each was a second block. `text` then points
// there and `size` is the text's size, as for a block of its own (so appends grow it exactly as
// before); a larger reserve or a block handed over with string_setptr moves it to a block of its
// own.
constexpr t_atom_long kInlineText = 24;

// This inline room begins right after the record; string_initclass makes each instance's block
// sizeof(t_string) + kInlineText bytes so that the room exists.
char *inline_text(t_string *x) { return reinterpret_cast<char *>(x + 1); }
// drop_text and string_reserve use this test to tell text that lies in the object's own block,
// which must never be freed or resized, from a block of its own.
bool is_inline(t_string *x) { return x->text == inline_text(x); }

// On allocation failure the size becomes 0 and null is answered, so the string is left with no
// text rather than a size without a block.
char *copy_text(const char *text, t_atom_long *size)
{
    size_t n = strlen(text) + 1;
    char *b = static_cast<char *>(sysmem_newptr((t_ptr_size)n));
    if (!b) {
        *size = 0;
        return nullptr;
    }
    memcpy(b, text, n);
    *size = (t_atom_long)n;
    return b;
}

// Sets the text of a string being made (its `text` not yet its own) to a copy of `text`.
void set_new_text(t_string *x, const char *text)
{
    size_t n = strlen(text) + 1;
    // Example: "abc" needs n = 4 ≤ 24, so it goes inline with size 4; a 30-character text needs 31
    // bytes and gets a block of its own.
    if (n <= (size_t)kInlineText) {
        memcpy(inline_text(x), text, n);
        x->text = inline_text(x);
        x->size = (t_atom_long)n;
    } else
        x->text = copy_text(text, &x->size);
}

void drop_text(t_string *x)
{
    if (x->text && !is_inline(x))
        sysmem_freeptr(x->text);
    x->text = nullptr;
    x->size = 0;
}

} // namespace

void string_initclass(void)
{
    // Later calls do nothing once the class exists; a failed class_new leaves s_string_class null,
    // so the next string_new tries again.
    if (s_string_class)
        return;
    t_noxclass *c = class_new("string", M(string_new), M(string_free), (t_atom_long)(sizeof(t_string) + kInlineText),
                              nullptr, 0);
    if (!c)
        return;
    s_string_class = c;
    const int P = atomtype_private;
    class_addmethod(c, M(string_getptr), "getptr", P, 0);
    class_addmethod(c, M(string_reserve), "reserve", P, 0);
    class_addmethod(c, M(string_append), "append", P, 0);
    class_addmethod(c, M(string_chop), "chop", P, 0);
    class_addmethod(c, M(string_getvalueof), "getvalueof", P, 0);
    class_addmethod(c, M(string_setvalueof), "setvalueof", P, 0);
    class_addmethod(c, M(string_getvaluetext), "getvaluetext", P, 0);
    class_addmethod(c, M(string_setvaluetext), "setvaluetext", P, 0);
    class_addmethod(c, M(string_clone), "object_clone", P, 0);
    class_addmethod(c, M(string_setptr), "setptr", P, 0);
    class_addmethod(c, M(string_serializeblob), "serializeblob", P, 0);
    class_addmethod(c, M(string_deserializeblob), "deserializeblob", P, 0);
    class_register(gensym("nobox"), c);
}

t_string *string_new(const char *text)
{
    if (!s_string_class)
        string_initclass();
    if (!s_string_class)
        return nullptr;
    t_string *x = static_cast<t_string *>(object_alloc(s_string_class));
    if (!x)
        return nullptr;
    // set_new_text expects text that is not yet owned, so both fields are reset first; a null text
    // leaves a string that reads as empty.
    x->text = nullptr;
    x->size = 0;
    if (text)
        set_new_text(x, text);
    return x;
}

void string_free(t_string *x)
{
    if (x)
        drop_text(x);
}

const char *string_getptr(t_string *x) { return live(x) ? x->text : nullptr; }

void string_setptr(t_string *x, char *block)
{
    if (!live(x))
        return;
    // Without this check, handing back the block already held would free it in drop_text and then
    // keep the freed pointer.
    if (block == x->text)
        return;
    drop_text(x);
    x->text = block;
    // The recorded size is always the room of the block now held, so that later appends are
    // bounded by what is really there.
    x->size = block ? (t_atom_long)sysmem_ptrsize(block) : 0;
}

void string_reserve(t_string *x, t_atom_long size)
{
    // The room only ever grows: a request not larger than the current size does nothing.
    if (!live(x) || size <= x->size)
        return;
    char *b;
    // Inline text cannot be resized in place, so it is copied into a new block; the inline room
    // then stays unused.
    if (x->text && is_inline(x)) {
        b = static_cast<char *>(sysmem_newptr((t_ptr_size)size));
        if (b)
            memcpy(b, x->text, (size_t)x->size);
    } else if (x->text)
        b = static_cast<char *>(sysmem_resizeptr(x->text, (t_ptr_size)size));
    else {
        b = static_cast<char *>(sysmem_newptr((t_ptr_size)size));
        if (b)
            b[0] = 0;
    }
    // On failure the old text and size are kept unchanged.
    if (!b)
        return;
    x->text = b;
    x->size = size;
}

void string_append(t_string *x, const char *more)
{
    if (!live(x) || !more)
        return;
    t_atom_long added = (t_atom_long)strlen(more);
    t_atom_long current = x->text ? (t_atom_long)strlen(x->text) : 0;
    // Example: size 4 holding "abc" (3) plus "de" (2) gives 5 ≥ 4, so the room becomes 4 + 2 + 512
    // = 518; the ≥ keeps a byte for the terminating zero.
    if (added + current >= x->size)
        string_reserve(x, x->size + added + 512);
    if (!x->text || x->size <= 0)
        return;
    // The append is limited by the room actually recorded, which may still be the old room if the
    // reservation failed.
    strncat_zero(x->text, more, x->size);
}

t_atom_long string_chop(t_string *x, t_atom_long n)
{
    if (!live(x))
        return 0;
    t_atom_long len = x->text ? (t_atom_long)strlen(x->text) : 0;
    // Example: "hello" with n = 2 gives rest 3 and leaves "hel"; n = 7 gives −2, empties the text
    // and answers −2. A negative n changes nothing.
    t_atom_long rest = len - n;
    if (x->text) {
        if (n < 0)
            return rest;
        x->text[rest < 0 ? 0 : rest] = 0;
    }
    return rest;
}

t_noxerr string_getvaluetext(t_string *x, long *size, char **out)
{
    if (!live(x) || !size || !out)
        return NOX_ERR_GENERIC;
    const char *t = x->text ? x->text : "";
    size_t len = strlen(t);
    // With no buffer given, a block of len + 1 bytes is allocated and owned by the caller;
    // otherwise the caller's *size bytes are filled.
    if (*size == 0 || !*out) {
        *out = static_cast<char *>(sysmem_newptr((t_ptr_size)(len + 1)));
        if (!*out) {
            *size = 0;
            return NOX_ERR_OUT_OF_MEM;
        }
        *size = (long)(len + 1);
    }
    if (*size > 0)
        strncpy_zero(*out, t, *size);
    return NOX_ERR_NONE;
}

t_noxerr string_setvaluetext(t_string *x, const char *text)
{
    if (!live(x))
        return NOX_ERR_INVALID_PTR;
    t_atom_long size = 0;
    // The new text always gets a block of its own, never the inline room.
    char *b = copy_text(text ? text : "", &size);
    drop_text(x);
    x->text = b;
    x->size = size;
    return NOX_ERR_NONE;
}

t_noxerr string_setvalueof(t_string *x, long argc, t_atom *argv)
{
    if (!live(x))
        return NOX_ERR_INVALID_PTR;
    long textsize = 0;
    char *text = nullptr;
    t_noxerr err = atom_gettext(argc, argv, &textsize, &text, 0);
    // The old text is dropped even when atom_gettext fails, so an error leaves the string without
    // text; the size is read from the block itself.
    drop_text(x);
    if (err == NOX_ERR_NONE && text) {
        x->text = text;
        x->size = (t_atom_long)sysmem_ptrsize(text);
    }
    return err;
}

t_noxerr string_getvalueof(t_string *x, long *argc, t_atom **argv)
{
    if (!live(x) || !argc || !argv)
        return NOX_ERR_GENERIC;
    return atom_setparse(argc, argv, x->text ? x->text : "");
}

t_string *string_clone(t_string *x)
{
    if (!live(x))
        return nullptr;
    // Both branches below overwrite the clone's text fields, so the clone never points at x's text
    // or inline room.
    t_string *c = reinterpret_cast<t_string *>(object_clone_generic(&x->ob));
    if (!c)
        return nullptr;
    if (x->text)
        set_new_text(c, x->text);
    else {
        c->text = nullptr;
        c->size = 0;
    }
    return c;
}

t_noxerr string_serializeblob(t_string *x, t_handle *out)
{
    if (!live(x) || !out)
        return NOX_ERR_GENERIC;
    const char *t = x->text ? x->text : "";
    // The blob is the text with its zero: empty text gives a one-byte blob.
    size_t n = strlen(t) + 1;
    t_handle h = sysmem_newhandle((t_ptr_size)n);
    if (!h || !*h)
        return NOX_ERR_GENERIC;
    memcpy(*h, t, n);
    *out = h;
    return NOX_ERR_NONE;
}

t_noxerr string_deserializeblob(t_string *x, long size, const char *data)
{
    if (!live(x))
        return NOX_ERR_GENERIC;
    // The text is dropped before size is checked, so a size of 0 or less leaves the string empty
    // and answers an error.
    drop_text(x);
    if (size <= 0)
        return NOX_ERR_GENERIC;
    char *b = static_cast<char *>(sysmem_newptr((t_ptr_size)size));
    if (!b)
        return NOX_ERR_GENERIC;
    strncpy_zero(b, data ? data : "", size);
    x->text = b;
    x->size = size;
    return NOX_ERR_NONE;
}

long string_toatom(t_atom *a)
{
    if (!a || a->type != atomtype_obj || !a->value.w_obj)
        return 0;
    t_object *o = a->value.w_obj;
    // The class check leaves other objects in the atom untouched.
    if (!s_string_class || o->o_magic != OB_MAGIC || !o->o_messlist || object_class(o) != s_string_class)
        return 0;
    t_string *s = reinterpret_cast<t_string *>(o);
    // The symbol is made before object_free, because gensym reads the string's text.
    t_symbol *sym = gensym(s->text ? s->text : "");
    a->type = atomtype_sym;
    a->value.w_sym = sym;
    object_free(o);
    return 1;
}
