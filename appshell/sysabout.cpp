// The about box, built from box descriptions like the console and the clue window.
#include "appshell/sysabout.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "appshell/shellwindow.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/typedmess.h"
#include "core/shell/nox.h"
#include "core/shell/post.h"
#include "core/shell/startup.h"
#include "jpatcherlib/components/outside/outside_internal.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct t_sysabout {
    t_object ob;
    t_object *patcher;
};

t_noxclass *s_class = nullptr;
t_sysabout *s_about = nullptr;

constexpr double kWidth = 545., kHeight = 499.;

// The credit and legal comments are laid out as their box descriptions ask: the width fitted to
// the text, then one line kept unless the text breaks its own lines. So the texts carry their line
// breaks, each line short enough for the window (about 80 characters at this font).
const char *kCredits = "Nox runtime edition.\n"
                       "Built by the Nox project's engineers from a written description\n"
                       "of its behaviour.";
const char *kLegal = "Free software under the project's licence (see LICENSE).\n"
                     "It uses JUCE, PCRE2, expat, yaml-cpp, SQLite, zlib and ICU,\n"
                     "each under its own licence.";

void *about_notify(t_sysabout *x, t_symbol *, t_symbol *msg, void *sender, void *)
{
    if (msg == _sym_free && sender == x->patcher) {
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
    }
    return nullptr;
}

void *about_updatecommand(t_sysabout *x, t_symbol *cmd, long *flag)
{
    if (flag)
        *flag = 1;
    return reinterpret_cast<void *>(object_commandenabled(x, cmd));
}

void about_free(t_sysabout *x)
{
    if (t_object *p = x->patcher) {
        object_detach_byptr(x, p);
        x->patcher = nullptr;
        object_free(p);
    }
    if (s_about == x)
        s_about = nullptr;
}

// Texts are set once the box exists: a quoted text with blanks and brackets is one symbol then.
void set_text(t_object *box, const char *text)
{
    if (box)
        object_attr_setsym(box, S("text"), S(text));
}

// Gives a text button the width its label needs at the button's font (the button draws one line
// 2 pixels in from each side and cuts a longer label with an ellipsis), keeping it inside the
// window: it grows to the right, and moves left only when the window's edge would cut it.
void fit_button_to_label(t_object *button, const char *label)
{
    t_rect r = {0, 0, 0, 0};
    if (!button || !label || object_attr_get_rect(button, S("patching_rect"), &r) != NOX_ERR_NONE)
        return;
    const juce::Font font = outside::font_of(reinterpret_cast<t_jbox *>(button));
    const double needed = std::ceil(font.getStringWidthFloat(jfont_string_from_utf8(label))) + 2 * 2 + 1;
    if (needed <= r.width)
        return;
    r.width = needed;
    constexpr double kRightMargin = 4.;
    if (r.x + r.width > kWidth - kRightMargin)
        r.x = std::max(0., kWidth - kRightMargin - r.width);
    object_attr_set_rect(button, S("patching_rect"), &r);
}

t_object *make_patcher(t_sysabout *x)
{
    t_rect d = {0, 0, 0, 0};
    jmonitor_getdisplayrect(1, 0, &d);
    const double wx = d.x + d.width / 2 - 272, wy = d.y + d.height / 2 - 249;
    char text[256];
    snprintf(text, sizeof text, "@defrect %.6f %.6f %.6f %.6f @presentation 0 @noedit 1 @toolbarid \"\"", wx, wy,
             kWidth, kHeight);
    t_object *p = shellwindow_makepatcher(text, &x->ob, 1);
    if (!p)
        return nullptr;
    object_attr_setsym(p, S("title"), S(" "));
    object_attr_setlong(p, S("noedit"), 1);
    for (const char *flag : {"nozoom", "nominimize", "nogrow"})
        shellwindow_message(p, "flags", flag);
    shellwindow_message(p, "exec", nullptr);

    char version[256] = "";
    sysabout_getversion(version);
    std::string versiontext = std::string(version) + " (64-bit)";
    set_text(newobject_sprintf(p, "@noxclass comment @patching_rect 17 0 220 12 @fixwidth 1 "
                                  "@textcolor .96 .96 .96 1. @bgcolor 1. 1. 1. 0."),
             versiontext.c_str());
    const char *copylabel = str_tr("Copy support information to clipboard");
    fit_button_to_label(
        newobject_sprintf(p, "@noxclass textbutton @varname about_tb @patching_rect 255. 3. 240. 12. "
                             "@text \"%s\" @bgcolor 0. 0. 0. 0. @bgovercolor 0. 0. 0. 0. @bgoncolor 0. 0. 0. 0. "
                             "@bgoveroncolor 0. 0. 0. 0. @textcolor 0.96 0.96 0.96 1. @textovercolor 1. 1. 1. 1. "
                             "@textdowncolor 0.196 0.81 .976 1. @underline 1 @border 0",
                          copylabel),
        copylabel);
    newobject_sprintf(p, "@noxclass message @hidden 1 @varname about_mm @patching_rect 301. 239. 180. 32. "
                         "@text \";nox copysupportinfotoclipboard\"");
    t_atom conn[6];
    atom_setsym(conn, S("hidden"));
    atom_setsym(conn + 1, S("connect"));
    atom_setsym(conn + 2, S("about_tb"));
    atom_setlong(conn + 3, 0);
    atom_setsym(conn + 4, S("about_mm"));
    atom_setlong(conn + 5, 0);
    typedmess(p, S("script"), 6, conn);
    for (const auto &[y, text] : {std::pair<int, const char *>{294, kCredits}, {385, kLegal}})
        set_text(newobject_sprintf(p,
                                   "@noxclass comment @patching_position 17 %d @fixwidth 1 @fontname Arial "
                                   "@fontsize 11.6 @textcolor .9 .9 .9 1. @bgcolor 1. 1. 1. 0.",
                                   y),
                 text);
    newobject_sprintf(p, "@noxclass fpic @patching_rect 0. 0. 545 499 @pic nox6about.png @autofit 1");
    return p;
}

t_sysabout *sysabout_new()
{
    auto *x = s_class ? static_cast<t_sysabout *>(object_alloc(s_class)) : nullptr;
    if (!x)
        return nullptr;
    x->patcher = make_patcher(x);
    s_about = x;
    return x;
}

// Answers nothing: a message file that runs it takes the answer as the object it loaded.
void *nox_about(t_object *, t_symbol *, long, t_atom *)
{
    sysabout_show();
    return nullptr;
}

} // namespace

void sysabout_initclass(void)
{
    if (s_class)
        return;
    t_noxclass *c = class_new("sysabout", nullptr, M(about_free), sizeof(t_sysabout), nullptr, 0);
    if (!c)
        return;
    class_addmethod(c, M(about_notify), "notify", atomtype_private, 0);
    class_addmethod(c, M(about_updatecommand), "updatecommand", atomtype_private, 0);
    class_register(_sym_nobox, c);
    s_class = c;
    if (t_noxclass *nox = nox_class())
        class_addmethod(nox, M(nox_about), "about", atomtype_gimme, 0);
}

t_object *sysabout_show(void)
{
    sysabout_initclass();
    t_sysabout *x = s_about ? s_about : sysabout_new();
    if (!x)
        return nullptr;
    if (!x->patcher)
        x->patcher = make_patcher(x);
    if (!x->patcher)
        return &x->ob;
    object_method(x->patcher, S("vis"));
    if (t_object *view = jpatcher_get_firstview(reinterpret_cast<t_jpatcher *>(x->patcher)))
        object_attr_setobj(view, S("owner"), &x->ob);
    return &x->ob;
}

t_object *sysabout_get(void) { return s_about ? &s_about->ob : nullptr; }
t_object *sysabout_getpatcher(void) { return s_about ? s_about->patcher : nullptr; }
