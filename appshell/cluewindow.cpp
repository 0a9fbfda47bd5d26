// The clue window: the patcher, its two comments, their layout, and the start-up flag.
#include "appshell/cluewindow.h"

#include <stdio.h>
#include <string.h>

#include "appshell/shellwindow.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/sched/defer.h"
#include "core/shell/jclue.h"
#include "core/shell/nox.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

// Symbols come from gensym, so every comparison in this file, such as msg == S("attr_modified"),
// compares symbol pointers rather than text.
t_symbol *S(const char *s) { return gensym(s); }

// Casts any handler to the kernel's method type through a plain function pointer. The handler must
// still match the argument list the kernel calls it with.
template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// ob comes first, so a t_jcluewin pointer and its &ob are the same address, which the casts in
// jclue_show rely on. patcher is owned and freed in clue_free, while view is only its first view.
// imbedded makes the "imbed" notice go out once, listening records the attachment to view, and
// usertext records which background colour is current.
struct t_jcluewin {
    t_object ob;
    t_object *patcher;
    t_object *textbox;
    t_object *headbox;
    t_object *view;
    char imbedded;
    char listening;
    char usertext;
};

// There is a single clue object, held in s_clue. clue_free clears it, and the next
// jclue_getinstance makes a new one.
t_noxclass *s_class = nullptr;
t_jcluewin *s_clue = nullptr;

// Falls back to Arial when the preference is missing or holds _sym_nothing.
t_symbol *system_font()
{
    t_symbol *f = preferences_getsym("system_fontname");
    return f && f != _sym_nothing ? f : S("Arial");
}

// Stores which kind of text is shown, so color_hook knows which colour preference the background
// follows.
void set_bgcolor(t_jcluewin *x, long usertext)
{
    double c[4];
    jclue_getcolor(usertext ? "anncolor" : "bgcolor", c);
    t_atom a[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(a + i, c[i]);
    object_attr_setvalueof(x->patcher, S("bgcolor"), 4, a);
    x->usertext = usertext ? 1 : 0;
}

// The headline spans the view's width at height 18. Its rect is then read back, so the text starts
// 2 below wherever the box really ended. Example: a view 300 wide gives head 0 0 300 18 and text
// at y 20.
void layout(t_jcluewin *x)
{
    t_rect r = {0, 0, 0, 0};
    // Without a view or its rect this does nothing. listen_to_view lays out again once the view is
    // known.
    if (!x->view || object_attr_get_rect(x->view, S("rect"), &r) != NOX_ERR_NONE)
        return;
    t_rect head = {0, 0, r.width, 18};
    if (x->headbox)
        jbox_set_patching_rect(x->headbox, &head);
    if (x->headbox)
        jbox_get_patching_rect(x->headbox, &head);
    t_rect text = {0, head.y + head.height + 2, r.width, r.height};
    if (x->textbox)
        jbox_set_patching_rect(x->textbox, &text);
}

// Hears every text written to the clue window.
void write_hook(long usertext, const char *headline, const char *text)
{
    t_jcluewin *x = s_clue;
    // Texts written before the window exists are only kept by jclue. jclue_show writes them again
    // when it shows the window.
    if (!x || !x->patcher)
        return;
    set_bgcolor(x, usertext);
    if (x->headbox)
        object_attr_setsym(x->headbox, S("text"), S(headline ? headline : ""));
    if (x->textbox)
        object_attr_setsym(x->textbox, S("text"), S(text ? text : ""));
    // Observers of the clue object hear that its headline and text attributes changed.
    object_notify(x, S("attr_modified"), nullptr);
    if (x->view)
        layout(x);
}

void listen_to_view(t_jcluewin *x, t_symbol *, short, t_atom *)
{
    // The check against s_clue drops a deferred call whose object was freed or replaced before it
    // ran. listening keeps the view from being attached twice.
    if (x != s_clue || !x->patcher || x->listening)
        return;
    if (t_object *v = jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(x->patcher))) {
        x->view = v;
        object_attach_byptr(x, v);
        x->listening = 1;
        layout(x);
    }
}

// Detaches before freeing the patcher, so the patcher's free notice never reaches clue_notify,
// which would free x again. Clearing s_clue lets the next request make a new window.
void clue_free(t_jcluewin *x)
{
    if (x->view && x->listening)
        object_detach_byptr(x, x->view);
    if (t_object *p = x->patcher) {
        object_detach_byptr(x, p);
        x->patcher = nullptr;
        object_free(p);
    }
    if (s_clue == x)
        s_clue = nullptr;
}

void *clue_notify(t_jcluewin *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // The window was closed: the clue object frees itself. Its fields are nulled first, so
    // clue_free only has s_clue left to clear.
    if (msg == _sym_free && sender == x->patcher) {
        object_detach_byptr(x, x->patcher);
        if (x->view && x->listening)
            object_detach_byptr(x, x->view);
        x->patcher = x->view = x->headbox = x->textbox = nullptr;
        x->listening = 0;
        object_free(x);
    } else if (msg == S("attr_modified") && sender == x->view && x->view) {
        // data is the modified attribute, asked for its name.
        t_symbol *name = data ? static_cast<t_symbol *>(object_method(data, S("getname"))) : nullptr;
        if (name == S("rect")) {
            layout(x);
        } else if (name == S("visible")) {
            if (object_attr_getlong(x->view, S("visible"))) {
                g_clue_startupwind = 1;
            } else {
                t_rect r;
                if (object_attr_get_rect(x->view, S("rect"), &r) == NOX_ERR_NONE && r.width > 0) {
                    const double d[4] = {r.x, r.y, r.width, r.height};
                    jclue_setrect(d);
                }
                if (!object_attr_getchar(nox_get(), S("quitting")))
                    g_clue_startupwind = 0;
            }
        }
    }
    return nullptr;
}

// Applies the current system font again to both comments.
void *clue_updatelookandfeel(t_jcluewin *x)
{
    for (t_object *b : {x->headbox, x->textbox})
        if (b)
            object_attr_setsym(b, S("fontname"), system_font());
    return nullptr;
}

// The attributes "headline" and "text": the box's current text.
t_noxerr box_text(long *ac, t_atom **av, t_object *box)
{
    // Allocates one atom when the caller passes none or a zero count; the caller owns it. A
    // missing box answers _sym_nothing.
    if (!ac || !av)
        return NOX_ERR_GENERIC;
    if (!*av || *ac < 1)
        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
    if (!*av)
        return NOX_ERR_GENERIC;
    atom_setsym(*av, box ? object_attr_getsym(box, S("text")) : _sym_nothing);
    *ac = 1;
    return NOX_ERR_NONE;
}
t_noxerr get_headline(t_jcluewin *x, void *, long *ac, t_atom **av) { return box_text(ac, av, x->headbox); }
t_noxerr get_text(t_jcluewin *x, void *, long *ac, t_atom **av) { return box_text(ac, av, x->textbox); }
// Both attributes are read-only: any set fails. The text changes only through write_hook.
t_noxerr set_refused(t_jcluewin *, void *, long, t_atom *) { return NOX_ERR_GENERIC; }

// Sends the textcolor preference to the box as a message of four floats.
void set_textcolor(t_object *box)
{
    double c[4];
    jclue_getcolor("textcolor", c);
    t_atom a[4];
    for (int i = 0; i < 4; i++)
        atom_setfloat(a + i, c[i]);
    typedmess(box, S("textcolor"), 4, a);
}

// A colour preference set while the window is shown: the background of the kind of text shown,
// or the text colour of both comments.
void color_hook(const char *which)
{
    // Before the window exists, colour changes are ignored. The background is redone only when the
    // changed preference is the one in use. Example: with user text shown, a "bgcolor" change
    // waits for the next write.
    t_jcluewin *x = s_clue;
    if (!x || !x->patcher || !which)
        return;
    if (!strcmp(which, "textcolor")) {
        for (t_object *b : {x->headbox, x->textbox})
            if (b)
                set_textcolor(b);
    } else if (!strcmp(which, x->usertext ? "anncolor" : "bgcolor")) {
        set_bgcolor(x, x->usertext);
    }
}

// The comment's background is transparent, so the patcher's colour shows through. The bold
// headline gets fontface 1.
t_object *add_comment(t_object *p, double y, double w, double h, bool bold)
{
    t_object *b = newobject_sprintf(p,
                                    "@noxclass comment @patching_rect %.6f %.6f %.6f %.6f @fontname %s "
                                    "\t\t@fontsize 12.76%s @bgcolor 1. 1. 1. 0.",
                                    0., y, w, h, shellwindow_word(system_font()->name, true).c_str(),
                                    bold ? " @fontface 1" : "");
    if (b)
        set_textcolor(b);
    return b;
}

// Builds a floating, locked patcher from the saved rect and background colour. The headline sits
// at y 0 with height 18, the text at y 20 with height rect height minus 18. Example: a rect 200
// high gives text height 182.
t_jcluewin *clue_new()
{
    auto *x = s_class ? static_cast<t_jcluewin *>(object_alloc(s_class)) : nullptr;
    if (!x)
        return nullptr;
    double r[4], bg[4];
    jclue_getrect(r);
    jclue_getcolor("bgcolor", bg);
    char text[512];
    snprintf(text, sizeof text,
             "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid \"\"",
             r[0], r[1], r[2], r[3], str_tr("Clue"), bg[0], bg[1], bg[2], bg[3]);
    x->patcher = shellwindow_makepatcher(text, &x->ob, 0);
    // On failure the half-made object is freed. s_clue is not set yet, so nothing else refers to
    // it.
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    t_object *p = x->patcher;
    shellwindow_message(p, "flags", "float");
    shellwindow_message(p, "exec", nullptr);
    typedmess(p, S("noedit"), 0, nullptr);
    x->headbox = add_comment(p, 0, r[2], 18, true);
    x->textbox = add_comment(p, 20, r[2], r[3] - 18, false);
    s_clue = x;
    return x;
}

// Answers nothing: a message file that runs it takes the answer as the object it loaded.
void *nox_showclue(t_object *, t_symbol *, long, t_atom *)
{
    // Makes the window first if needed.
    jclue_show();
    return nullptr;
}

} // namespace

// Only the first call registers. The write and colour hooks are installed only after the class
// exists.
void cluewindow_initclass(void)
{
    if (s_class)
        return;
    t_noxclass *c = class_new("jclue", nullptr, M(clue_free), sizeof(t_jcluewin), nullptr, 0);
    if (!c)
        return;
    class_addmethod(c, M(clue_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(clue_updatelookandfeel), "updatelookandfeel", 0);
    class_addattr(c, attribute_new("headline", _sym_symbol, 0, M(get_headline), M(set_refused)));
    class_addattr(c, attribute_new("text", _sym_symbol, 0, M(get_text), M(set_refused)));
    class_register(_sym_nobox, c);
    s_class = c;
    jclue_setwritehook(write_hook);
    jclue_setcolorhook(color_hook);
    if (t_noxclass *nox = nox_class())
        class_addmethod(nox, M(nox_showclue), "showclue", atomtype_gimme, 0);
}

t_object *jclue_getinstance(void)
{
    cluewindow_initclass();
    // Makes the object and its hidden patcher on first use.
    t_jcluewin *x = s_clue ? s_clue : clue_new();
    return x ? &x->ob : nullptr;
}

void jclue_show(void)
{
    auto *x = reinterpret_cast<t_jcluewin *>(jclue_getinstance());
    if (!x || !x->patcher)
        return;
    // The window active before showing is brought back to the front afterwards, so showing the
    // clue does not take focus.
    auto *active = static_cast<t_object *>(object_attr_getobj(nox_get(), S("activewindow")));
    object_method(x->patcher, S("vis"));
    if (!x->imbedded) {
        // The patcher gets the "imbed" notice once per clue object.
        jpatcher_patchernotify(reinterpret_cast<t_jpatcher *>(x->patcher), S("imbed"));
        x->imbedded = 1;
    }
    if (active)
        object_method(active, S("bringtofront"));
    if (t_object *view = jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(x->patcher))) {
        object_attr_setobj(view, S("owner"), &x->ob);
        object_attr_setlong(view, S("listwindow"), 0);
    }
    // The view exists once the patcher is shown here; the deferred call covers a view made later.
    listen_to_view(x, nullptr, 0, nullptr);
    if (!x->listening)
        defer_low(x, M(listen_to_view), nullptr, 0, nullptr);
    // Writes the kept texts again, so a fresh window shows the current clue.
    jclue_writetext(jclue_getusertext(), jclue_getheadline(), jclue_gettext());
    g_clue_startupwind = 1;
}

void jclue_shutdown(void)
{
    // clue_free clears s_clue.
    if (s_clue)
        object_free(s_clue);
}

// The accessors answer null while no clue object exists.
t_object *jclue_getpatcher(void) { return s_clue ? s_clue->patcher : nullptr; }
t_object *jclue_getheadbox(void) { return s_clue ? s_clue->headbox : nullptr; }
t_object *jclue_gettextbox(void) { return s_clue ? s_clue->textbox : nullptr; }
