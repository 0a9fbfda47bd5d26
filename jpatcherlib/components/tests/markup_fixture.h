// What the markup tests share: a patcher with markup boxes, a stand-in patcher view that keeps
// the components it is handed, a box that records the messages reaching it (cord it to a markup
// box's outlet), an object bound to a name that records too, and readers of the laid-out runs.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_MARKUP_FIXTURE_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_MARKUP_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/MarkupComponent.h"
#include "jpatcherlib/components/markup.h"
#include "jpatcherlib/components/markup_layout.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

namespace markup_fixture {

inline t_symbol *S(const char *s) { return gensym(s); }

inline std::string atoms_text(t_symbol *s, long ac, t_atom *av)
{
    std::string out = s ? s->name : "";
    long size = 0;
    char *text = nullptr;
    if (ac > 0 && av && atom_gettext(ac, av, &size, &text, 0) == NOX_ERR_NONE && text)
        out += (out.empty() ? "" : " ") + std::string(text);
    if (text)
        sysmem_freeptr(text);
    return out;
}

// Every message that reached a recorder, as "selector atoms" text; symbols holding blanks quoted.
inline std::vector<std::string> &heard()
{
    static std::vector<std::string> h;
    return h;
}

// ---- the recording box "markuptestrecv" ----
struct Recorder {
    t_jbox box;
};
inline void *recorder_anything(Recorder *, t_symbol *s, long ac, t_atom *av)
{
    // A selector holding a blank is shown quoted, as its atom would be.
    if (s && std::strchr(s->name, ' ')) {
        t_atom a;
        atom_setsym(&a, s);
        heard().push_back(atoms_text(nullptr, 1, &a) + (ac > 0 ? " " + atoms_text(nullptr, ac, av) : ""));
        return nullptr;
    }
    heard().push_back(atoms_text(s, ac, av));
    return nullptr;
}
inline void *recorder_bang(Recorder *)
{
    heard().push_back("bang");
    return nullptr;
}
inline t_noxclass *&recorder_class()
{
    static t_noxclass *c = nullptr;
    return c;
}
inline void *recorder_new(t_symbol *, long argc, t_atom *argv)
{
    t_jbox *b = jbox_alloc(recorder_class(), JBOX_DRAWFIRSTIN, argc, argv);
    return b ? jbox_endnew(b, argc, argv) : nullptr;
}
inline void recorder_free(Recorder *x) { jbox_free(&x->box); }

// ---- an object bound to a name: records as the recorder does, marked "bound:" ----
struct Bound {
    t_object ob;
};
inline void *bound_anything(Bound *, t_symbol *s, long ac, t_atom *av)
{
    heard().push_back("bound:" + atoms_text(s, ac, av));
    return nullptr;
}
inline void *bound_bang(Bound *)
{
    heard().push_back("bound:bang");
    return nullptr;
}
inline t_noxclass *bound_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("markuptestbound", nullptr, nullptr, sizeof(Bound), nullptr, 0);
        class_addmethod(k, nox_kernel_internal::as_method(bound_anything), "anything", atomtype_gimme, 0);
        class_addmethod(k, nox_kernel_internal::as_method(bound_bang), "bang", 0);
        class_register(_sym_nobox, k);
        return k;
    }();
    return c;
}

// ---- the stand-in view: keeps each component handed to it (the view owns them) ----
struct StandInView {
    t_object ob;
    std::vector<std::unique_ptr<juce::Component>> *kept;
};
inline void *standin_setcontained(StandInView *v, t_object *, juce::Component *c)
{
    if (v->kept && c)
        v->kept->emplace_back(c);
    return nullptr;
}
inline t_noxclass *standin_class()
{
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("markupteststandinview", nullptr, nullptr, sizeof(StandInView), nullptr, 0);
        class_addmethod(k, nox_kernel_internal::as_method(standin_setcontained), "setcontainedcomponent",
                        atomtype_private, 0);
        class_register(_sym_nobox, k);
        return k;
    }();
    return c;
}

inline void markup_test_classes_init()
{
    markup_initclass();
    if (!recorder_class()) {
        t_noxclass *c = class_new("markuptestrecv", nox_kernel_internal::as_method(recorder_new),
                                  nox_kernel_internal::as_method(recorder_free), sizeof(Recorder), nullptr, atomtype_gimme, 0);
        c->flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, 0);
        class_addmethod(c, nox_kernel_internal::as_method(recorder_anything), "anything", atomtype_gimme, 0);
        class_addmethod(c, nox_kernel_internal::as_method(recorder_anything), "list", atomtype_gimme, 0);
        class_addmethod(c, nox_kernel_internal::as_method(recorder_bang), "bang", 0);
        class_register(_sym_box, c);
        recorder_class() = c;
    }
    bound_class();
    standin_class();
}

// A word of the layout with what it was drawn with.
struct Word {
    std::string text;
    bool bold, italic, underlined;
    juce::Colour colour;
    float height;
};
inline std::vector<Word> words_of(const HypertextComponent *h)
{
    std::vector<Word> out;
    const WordTokenLayout &l = h->getTextLayout();
    for (int i = 0; i < l.getNumTokens(); i++) {
        const auto &t = l.getToken(i);
        if (t.kind == WordTokenLayout::Kind::word)
            out.push_back({t.text.toStdString(), t.font.isBold(), t.font.isItalic(), t.font.isUnderlined(), t.colour,
                           t.font.getHeight()});
    }
    return out;
}

class MarkupFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        markup_test_classes_init();
        p = nox_test_patcher_new();
        ASSERT_NE(p, nullptr);
        heard().clear();
        nox_test_console_clear();
    }
    void TearDown() override
    {
        for (StandInView *v : views)
            object_free(v);
        kept.clear(); // the "views" delete their components
        object_free(p);
        for (t_symbol *name : names)
            name->thing = nullptr;
        for (Bound *b : bound)
            object_free(b);
    }
    t_markup *markup(const char *attrs = "")
    {
        return reinterpret_cast<t_markup *>(
            newobject_sprintf(&p->p_ob, "@noxclass markup @patching_rect 10 10 300 120 %s", attrs));
    }
    // A stand-in view of the box: the box makes its component for it.
    MarkupComponent *view_of(t_markup *x)
    {
        auto *v = static_cast<StandInView *>(object_alloc(standin_class()));
        v->kept = &kept;
        views.push_back(v);
        object_method(x, S("newpatcherview"), v);
        auto *c = dynamic_cast<MarkupComponent *>(kept.empty() ? nullptr : kept.back().get());
        if (c)
            c->setBounds(0, 0, 300, 120);
        return c;
    }
    // A recorder corded from the box's outlet.
    void record_outlet(t_markup *x)
    {
        auto *r = reinterpret_cast<t_jbox *>(newobject_sprintf(&p->p_ob, "@noxclass markuptestrecv @patching_rect 10 200 40 20"));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(jpatcher_connectobj(p, &x->box, 0, r, 0, nullptr, 0, 0), 0) << ::testing::PrintToString(nox_test_console_take());
    }
    // An object bound to the name, recording what it is sent.
    void bind(const char *name)
    {
        auto *b = static_cast<Bound *>(object_alloc(bound_class()));
        bound.push_back(b);
        names.push_back(S(name));
        S(name)->thing = &b->ob;
    }
    std::string text_of(t_markup *x) { return x->text ? x->text : "<none>"; }

    t_jpatcher *p = nullptr;
    std::vector<StandInView *> views;
    std::vector<std::unique_ptr<juce::Component>> kept;
    std::vector<Bound *> bound;
    std::vector<t_symbol *> names;
};

} // namespace markup_fixture

#endif
