// Obtrusive errors: errors shown in the message bar of the window that shows the patcher, kept in
// the patcher's list until dismissed. Objects raise them through the kernel's obtrusive-error
// call; the stack-overflow listener raises one and waits for "errordismissed"; patchers raise them
// by message and when the debugger holds objects of a patcher about to close.
#include <string>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_messages.h"

using namespace nox_model;

namespace {

// Gives the entry dictionary at index, or null when the patcher is null, has no list yet, or index
// falls outside 0 to size-1.
t_dictionary *entry_at(t_jpatcher *x, long index)
{
    if (!x || !x->p_obtrusiveerrors || index < 0 || index >= static_cast<long>(linklist_getsize(x->p_obtrusiveerrors)))
        return nullptr;
    return static_cast<t_dictionary *>(linklist_getindex(x->p_obtrusiveerrors, index));
}

// Scans every entry for a "message" string equal to text. The caller must have made the list
// first, since the list is read without a null check.
bool has_message(t_jpatcher *x, const char *text)
{
    const long n = static_cast<long>(linklist_getsize(x->p_obtrusiveerrors));
    for (long i = 0; i < n; i++) {
        const char *m = nullptr;
        auto *d = static_cast<t_dictionary *>(linklist_getindex(x->p_obtrusiveerrors, i));
        if (d && dictionary_getstring(d, gensym("message"), &m) == NOX_ERR_NONE && m && std::string(m) == text)
            return true;
    }
    return false;
}

// Gives null both when the key is absent and when the lookup fails, so callers cannot tell the two
// apart.
t_object *entry_object(t_dictionary *d, const char *key)
{
    t_object *o = nullptr;
    if (dictionary_getobject(d, gensym(key), &o) != NOX_ERR_NONE)
        return nullptr;
    return o;
}

// The patcher of an object: its box's patcher, or the patcher itself.
t_jpatcher *patcher_of(t_object *o)
{
    if (!o)
        return nullptr;
    // A patcher is its own patcher; any other object is traced through its "#P" obex entry, which
    // must itself be a patcher.
    if (jpatcher_is_patcher(o))
        return reinterpret_cast<t_jpatcher *>(o);
    t_object *p = nullptr;
    if (object_obex_lookup(o, gensym("#P"), &p) == NOX_ERR_NONE && p && jpatcher_is_patcher(p))
        return reinterpret_cast<t_jpatcher *>(p);
    return nullptr;
}

// The kernel's obtrusive-error call: 1 when a patcher showing the object took it.
long obtrusive_handler(t_object *o, const char *text)
{
    t_jpatcher *p = patcher_of(o);
    // Only a patcher with a view that is visible, framed and outward takes the error. Otherwise 0
    // is returned and nothing is recorded.
    if (!p || !jpatcher_getview(p, JPATCHER_VIEW_VISIBLE | JPATCHER_VIEW_FRAMED | JPATCHER_VIEW_OUTWARD))
        return 0;
    jpatcher_error_obtrusive_owner(p, o, text, nullptr, 0, nullptr);
    return 1;
}

} // namespace

// The stack-overflow listener's error: an entry whose dismissal tells the listener.
void jpatcher_overflow_obtrusive(t_object *patcher, t_object *object, const char *text, t_object *listener)
{
    // A non-patcher or null target falls back to an ordinary error posted against the object, so
    // the listener is never attached and never hears a dismissal.
    t_jpatcher *p = patcher && jpatcher_is_patcher(patcher) ? reinterpret_cast<t_jpatcher *>(patcher) : nullptr;
    if (!p) {
        object_error(object, "%s", text);
        return;
    }
    jpatcher_error_obtrusive_owner(p, object, text, listener, 0, nullptr);
}

namespace {

// With withlink, the last atom is the hyperlink and the rest are the message. For argc 3, atoms 1
// and 2 become the text and atom 3 the link. A linked call with no atoms raises nothing.
void raise_from_atoms(t_jpatcher *x, long argc, t_atom *argv, bool withlink)
{
    if (withlink && argc < 1)
        return;
    const long textcount = withlink ? argc - 1 : argc;
    char *text = nullptr;
    long size = 0;
    if (atom_gettext(textcount, argv, &size, &text, withlink ? ATOM_GETTEXT_NOQUOTE : 0) != NOX_ERR_NONE || !text)
        return;
    // The text is copied before the buffer from atom_gettext is freed, so message stays usable
    // after sysmem_freeptr.
    std::string message = text;
    sysmem_freeptr(text);
    std::string link;
    if (withlink) {
        char *l = nullptr;
        long lsize = 0;
        // When the link atom gives no text, nothing is raised, even though the message was already
        // built.
        if (atom_gettext(1, argv + argc - 1, &lsize, &l, ATOM_GETTEXT_NOQUOTE) != NOX_ERR_NONE || !l)
            return;
        link = l;
        sysmem_freeptr(l);
    }
    jpatcher_error_obtrusive_owner(x, nullptr, message.c_str(), nullptr, 0, withlink ? link.c_str() : nullptr);
}

} // namespace

void jpatcher_obtrusive_install(void)
{
    // From here on, the kernel's obtrusive-error call goes to obtrusive_handler.
    post_setobtrusivehandler(obtrusive_handler);
}

void jpatcher_error_obtrusive_owner(t_jpatcher *x, t_object *o, const char *text, t_object *owner, t_atom_long param,
                                    const char *hyperlink)
{
    if (!x || !text)
        return;
    t_object *view = jpatcher_getview(x, JPATCHER_VIEW_VISIBLE | JPATCHER_VIEW_FRAMED | JPATCHER_VIEW_OUTWARD);
    // Without a suitable view the error is only posted, and no entry is kept.
    if (!view) {
        object_error(o, "%s", text);
        return;
    }
    auto *shown = reinterpret_cast<t_jpatcher *>(object_attr_getobj(view, gensym("patcher")));
    // When the view shows another patcher, the entry goes to that patcher, so it lands in the list
    // its message bar reads. The shown != x test stops the recursion once the shown patcher is
    // reached.
    if (shown && shown != x && jpatcher_is_patcher(shown)) {
        jpatcher_error_obtrusive_owner(shown, o, text, owner, param, hyperlink);
        return;
    }
    if (!x->p_obtrusiveerrors) {
        x->p_obtrusiveerrors = linklist_new();
        if (!x->p_obtrusiveerrors)
            return;
    }
    // A text already listed is dropped, so repeated raises of one error give one entry and one
    // notification.
    if (has_message(x, text))
        return;
    t_dictionary *d = dictionary_new();
    if (!d)
        return;
    // The object may be null, as for errors raised by message.
    dictionary_appendobject_flags(d, gensym("object"), o, DICTIONARY_ENTRY_FLAG_KEEP);
    if (owner)
        dictionary_appendobject_flags(d, gensym("owner"), owner, DICTIONARY_ENTRY_FLAG_KEEP);
    dictionary_appendlong(d, gensym("param"), param);
    dictionary_appendstring(d, gensym("message"), text);
    if (hyperlink)
        dictionary_appendstring(d, gensym("hyperlink"), hyperlink);
    linklist_append(x->p_obtrusiveerrors, d);
    // Views are notified after the entry is appended, so a view reading the list sees the new
    // entry; the view is then sent "vis".
    jpatcher_patchernotify(x, gensym("obtrusiveerror"));
    object_method(view, gensym("vis"));
}

long jpatcher_error_obtrusive(t_object *o, const char *text)
{
    return obtrusive_handler(o, text);
}

t_noxerr jpatcher_get_obtrusiveerror(t_jpatcher *x, long index, t_object **o, const char **text, t_object **owner,
                                     t_atom_long *param, const char **hyperlink)
{
    // Only o and text are reset up front. owner and param are written only when o is also
    // requested, so a caller passing o as null gets neither.
    if (o)
        *o = nullptr;
    if (text)
        *text = nullptr;
    t_dictionary *d = entry_at(x, index);
    if (!d)
        return NOX_ERR_GENERIC;
    if (text)
        dictionary_getstring(d, gensym("message"), text);
    if (hyperlink && dictionary_getstring(d, gensym("hyperlink"), hyperlink) != NOX_ERR_NONE)
        *hyperlink = nullptr;
    if (o) {
        t_object *ob = entry_object(d, "object");
        *o = nox_object_isvalid(ob) ? ob : nullptr;
        if (owner) {
            t_object *w = entry_object(d, "owner");
            *owner = nox_object_isvalid(w) ? w : nullptr;
        }
        if (param) {
            t_atom_long v = 0;
            dictionary_getlong(d, gensym("param"), &v);
            *param = v;
        }
    }
    return NOX_ERR_NONE;
}

long jpatcher_obtrusiveerror_count(t_jpatcher *x)
{
    // 0 for a null patcher or for one that never raised an error.
    return x && x->p_obtrusiveerrors ? static_cast<long>(linklist_getsize(x->p_obtrusiveerrors)) : 0;
}

void jpatcher_clear_obtrusiveerror(t_jpatcher *x, long index)
{
    if (!x)
        return;
    if (t_dictionary *d = entry_at(x, index)) {
        t_object *owner = entry_object(d, "owner");
        t_atom_long param = 0;
        dictionary_getlong(d, gensym("param"), &param);
        // The owner hears of the dismissal while the entry is still there. Its "owner" goes
        // first, so a clear of the same entry from inside the owner's answer tells no one twice.
        if (owner) {
            dictionary_deleteentry(d, gensym("owner"));
            if (nox_object_isvalid(owner))
                object_method(owner, gensym("errordismissed"), reinterpret_cast<void *>(static_cast<t_ptr_int>(param)));
        }
        // The answer may have cleared this entry or the whole list already.
        if (x->p_obtrusiveerrors && linklist_objptr2index(x->p_obtrusiveerrors, d) >= 0) {
            linklist_chuckobject(x->p_obtrusiveerrors, d);
            object_free(d);
        }
    }
    // Views are notified even when index named no entry.
    jpatcher_patchernotify(x, gensym("obtrusiveerror"));
}

void jpatcher_clearall_obtrusiveerrors(t_jpatcher *x)
{
    if (!x || !x->p_obtrusiveerrors)
        return;
    // Entries are cleared one by one from the front, so each owner hears "errordismissed" before
    // the list itself is freed.
    while (linklist_getsize(x->p_obtrusiveerrors) > 0)
        jpatcher_clear_obtrusiveerror(x, 0);
    object_free(x->p_obtrusiveerrors);
    x->p_obtrusiveerrors = nullptr;
}

t_object *jpatcher_forbidclose(t_jpatcher *x)
{
    // Nothing is checked unless the message stack holds at least one object, so an idle debugger
    // costs no walk over the boxes.
    if (!x || msg_stack_objectcount() <= 0 || !x->p_boxes)
        return nullptr;
    // The boxes are walked on a snapshot because raising the error notifies views, which may
    // change the box list.
    for (t_jbox *b : list_snapshot<t_jbox>(x->p_boxes)) {
        t_object *o = b ? jbox_getobject(b) : nullptr;
        if (o && msg_stack_contains_object(o)) {
            jpatcher_error_obtrusive_owner(x, o, str_tr("patcher cannot be closed because objects are in use by debugger"),
                                           nullptr, 0, nullptr);
            // The first box whose object the message stack holds is reported. One error is raised
            // and that object is returned; null means no box was found.
            return o;
        }
    }
    return nullptr;
}

namespace nox_model::msg {

void *m_error(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    // Every atom becomes message text, and no link is attached.
    raise_from_atoms(x, argc, argv, false);
    return nullptr;
}

void *m_errorwithlink(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    // The final atom becomes the link; see raise_from_atoms.
    raise_from_atoms(x, argc, argv, true);
    return nullptr;
}

} // namespace nox_model::msg
