// The interface for external objects: info codes read and written, the notification filter and
// the patcher's dirty state, and the method wrapping with its default wrappers.
#include <gtest/gtest.h>

#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/registry.h"
#include "core/kernel/typedmess.h"
#include "core/sched/scheduler.h"
#include "parameter/param_value_internal.h"
#include "parameter/tests/param_fixture.h"

namespace {

using nox_kernel_internal::as_method;

// Hears a patcher's notifications and counts the writes of its "dirty" attribute (the patcher
// works its dirty state out from its undo history; a write is the request to mark it).
struct DirtyListener {
    t_object ob;
    long marks;
};
t_noxclass *s_listener = nullptr;
void *listener_notify(DirtyListener *x, t_symbol *, t_symbol *msg, void *, void *data)
{
    if (msg == _sym_attr_modified && data && object_method(data, _sym_getname) == gensym("dirty"))
        x->marks++;
    return nullptr;
}

// Each tester() call replaces this pointer, so after a second call it names only the newest
// patcher.
struct ParamApiTest : ParamTest {
    t_jpatcher *patcher = nullptr;
    // Builds a patcher holding one param_tester box with the id "obj-1", from the saved attribute
    // JSON and any extra box JSON, and returns the first param_tester found in it, or null when
    // the box did not make one.
    t_object *tester(const std::string &saved, const std::string &more = "")
    {
        patcher = make({param_tester_json("obj-1", saved, more)});
        std::vector<t_object *> all = objects(patcher, "param_tester");
        return all.empty() ? nullptr : all[0];
    }
    // Converts each atom on its own through atom_gettext and frees each buffer, so a float reads
    // as "50." and a null text becomes an empty string.
    static std::vector<std::string> atoms_of(long ac, t_atom *av)
    {
        std::vector<std::string> out;
        for (long i = 0; i < ac; i++) {
            char *text = nullptr;
            long size = 0;
            atom_gettext(1, av + i, &size, &text, 0);
            out.push_back(text ? text : "");
            if (text)
                sysmem_freeptr(text);
        }
        return out;
    }
    // Reads the object's valueof atoms as text and frees the array that object_getvalueof handed
    // back.
    static std::vector<std::string> value(t_object *o)
    {
        long ac = 0;
        t_atom *av = nullptr;
        object_getvalueof(o, &ac, &av);
        std::vector<std::string> out = atoms_of(ac, av);
        if (av)
            sysmem_freeptr(av);
        return out;
    }
};

TEST_F(ParamApiTest, InfoCodesReadAndWriteTheRecord)
{
    t_object *o = tester("\"parameter_longname\":\"info\",\"parameter_type\":0,\"parameter_mmax\":50");
    ASSERT_TRUE(o);
    t_param_object *r = param_record_of(o);
    ASSERT_TRUE(r);
    struct Case {
        long code;
        t_noxerr result;
    } reads[] = {{7, NOX_ERR_NONE}, {4, NOX_ERR_NONE}, {19, NOX_ERR_GENERIC}, {40, NOX_ERR_GENERIC}, {-1, NOX_ERR_GENERIC}};
    for (const Case &c : reads) {
        long ac = 0;
        t_atom *av = nullptr;
        EXPECT_EQ(object_parameter_getinfo(o, c.code, &ac, &av), c.result) << c.code;
        if (av)
            sysmem_freeptr(av);
    }
    long ac = 0;
    t_atom *av = nullptr;
    // Code 7 is parameter_mmax: it reads the saved 50 here, and the write further down changes
    // mmax to 80.
    ASSERT_EQ(object_parameter_getinfo(o, 7, &ac, &av), NOX_ERR_NONE);
    EXPECT_EQ(atoms_of(ac, av), std::vector<std::string>{"50."});
    sysmem_freeptr(av);
    // The device state comes from the hub; an object without one has none.
    ac = 0;
    av = nullptr;
    EXPECT_EQ(object_parameter_getinfo(o, 35, &ac, &av), NOX_ERR_NONE);
    if (av)
        sysmem_freeptr(av);
    // A second patcher whose box turns parameter mode off; both code 35 and an ordinary code fail
    // for it.
    t_object *nohub = tester("", ",\"parameter_enable\":0");
    ac = 0;
    av = nullptr;
    EXPECT_EQ(object_parameter_getinfo(nohub, 35, &ac, &av), NOX_ERR_GENERIC);
    EXPECT_EQ(object_parameter_getinfo(nohub, 7, &ac, &av), NOX_ERR_GENERIC) << "mode off";

    // Writing: the focus is read only (0, unchanged); 35 and codes without attribute fail.
    t_atom one;
    atom_setlong(&one, 1);
    // Code 22 is the focus, which is read only: the write reports success but the record keeps 0.
    EXPECT_EQ(object_parameter_setinfo(o, 22, 1, &one), NOX_ERR_NONE);
    EXPECT_EQ(r->parameter_focus, 0);
    EXPECT_EQ(object_parameter_setinfo(o, 35, 1, &one), NOX_ERR_GENERIC);
    EXPECT_EQ(object_parameter_setinfo(o, 19, 1, &one), NOX_ERR_GENERIC);
    // A writable code still fails when no atom is given.
    EXPECT_EQ(object_parameter_setinfo(o, 7, 0, nullptr), NOX_ERR_GENERIC);
    t_atom top;
    atom_setfloat(&top, 80.);
    EXPECT_EQ(object_parameter_setinfo(o, 7, 1, &top), NOX_ERR_NONE);
    EXPECT_EQ(r->parameter_mmax, 80.);
    EXPECT_STREQ(object_parameter_type2symbol(18)->name, "parameter_speedlim");
    EXPECT_EQ(object_parameter_type2symbol(19), _sym_nothing);
}

TEST_F(ParamApiTest, NotificationsFillTheCodeAndMarkThePatcherDirty)
{
    t_object *o = tester("\"parameter_longname\":\"n\",\"parameter_type\":0");
    ASSERT_TRUE(o);
    t_param_object *r = param_record_of(o);
    // The listener class is made and registered once and kept for any later test.
    if (!s_listener) {
        s_listener = class_new("paramdirtylistener", nullptr, nullptr, sizeof(DirtyListener), nullptr, 0);
        class_addmethod(s_listener, as_method(listener_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, s_listener);
    }
    auto *listener = static_cast<DirtyListener *>(object_alloc(s_listener));
    // Attached to the patcher so that it hears the patcher's own attribute writes, including
    // "dirty".
    object_attach_byptr_register(listener, patcher, _sym_nobox);
    struct Case {
        const char *attr;
        bool initial_on;
        long code;
        bool dirty;
    } cases[] = {
        {"parameter_mval", false, 0, false},  {"parameter_mmax", false, 7, true},  {"parameter_initial", false, 13, false},
        {"parameter_initial", true, 13, true}, {"parameter_focus", false, 22, false}, {"parameter_steps", false, 17, true},
    };
    for (const Case &c : cases) {
        // Written straight into the record before each notify, so the two parameter_initial rows
        // differ only in this flag.
        r->parameter_initial_enable = c.initial_on;
        listener->marks = 0;
        t_param_notify_info info;
        // The sender is the record and the data is its attribute object; 1 means the notification
        // concerned the parameter.
        EXPECT_EQ(object_parameter_notify(o, _sym_nobox, _sym_attr_modified, r, object_attr_get(r, gensym(c.attr)), &info), 1)
            << c.attr;
        EXPECT_EQ(info.code, c.code) << c.attr;
        EXPECT_EQ(listener->marks != 0, c.dirty) << c.attr << (c.initial_on ? " (initial on)" : "");
        // The atoms belong to the caller once notify has filled them.
        if (info.atoms)
            sysmem_freeptr(info.atoms);
    }
    // Not from a record, or about an attribute without a code: not the parameter's business.
    t_param_notify_info info;
    // The same attribute, but with the owner rather than the record as sender: 0, and the code
    // stays -1.
    EXPECT_EQ(object_parameter_notify(o, _sym_nobox, _sym_attr_modified, o, object_attr_get(r, gensym("parameter_mmax")), &info), 0);
    EXPECT_EQ(info.code, -1);
    EXPECT_EQ(object_parameter_notify(o, _sym_nobox, _sym_attr_modified, r, object_attr_get(r, gensym("parameter_lval")), &info), 0);
    // The device state travels as pointer-sized data; it comes back as code 35 with a single atom
    // holding 6.
    EXPECT_EQ(object_parameter_notify(o, _sym_nobox, gensym("devicestatechanged"), r, reinterpret_cast<void *>(6), &info), 1);
    EXPECT_EQ(info.code, 35);
    ASSERT_EQ(info.count, 1);
    EXPECT_EQ(atom_getlong(info.atoms), 6);
    sysmem_freeptr(info.atoms);
    // Detached before it is freed, so the patcher keeps no pointer to a freed listener.
    object_detach_byptr(listener, patcher);
    object_free(listener);
}

TEST_F(ParamApiTest, WrappedMessagesSetTheValueInParameterMode)
{
    t_object *o = tester("\"parameter_longname\":\"w\"");
    ASSERT_TRUE(o);
    // A record saved with only a long name takes the blob type, whose value is a list of atoms.
    ASSERT_EQ(param_record_of(o)->parameter_type, PARAM_TYPE_BLOB);
    t_atom three[3];
    atom_setlong(three, 1);
    atom_setlong(three + 1, 2);
    atom_setlong(three + 2, 3);
    typedmess(o, _sym_list, 3, three);
    EXPECT_EQ(value(o), (std::vector<std::string>{"1", "2", "3"}));
    // For this blob parameter the "set" selector is kept as the first atom of the value.
    typedmess(o, gensym("set"), 3, three);
    EXPECT_EQ(value(o), (std::vector<std::string>{"set", "1", "2", "3"}));
    // An int reaches a Float parameter's value through the wrapper.
    t_object *f = tester("\"parameter_longname\":\"f\",\"parameter_type\":0");
    ASSERT_TRUE(f);
    // Moves time far enough that the speed limit does not hold back this parameter's first output.
    scheduler_settime(scheduler_fromobject(f), 1000.); // past the speed limit of the first output
    t_atom five;
    atom_setlong(&five, 5);
    // An int sent to a Float parameter comes back as the float "5.".
    typedmess(f, _sym_int, 1, &five);
    EXPECT_EQ(value(f), std::vector<std::string>{"5."});
    // With parameter mode off only the class's own method runs: the value stays.
    object_attr_setlong(o, gensym("parameter_enable"), 0);
    typedmess(o, _sym_list, 1, &five);
    EXPECT_EQ(value(o), (std::vector<std::string>{"set", "1", "2", "3"}));
    // A null class is refused with -2.
    EXPECT_EQ(class_parameter_addmethod(nullptr, nullptr, "int", 0, atomtype_long, 0), -2);
    // The default pre functions hand their value on.
    EXPECT_EQ(parameter_default_int_pre(o, 7), 7);
    EXPECT_EQ(parameter_default_float_pre(o, 2.5), 2.5);
}

// A class that registers its int method with a pre and a post function.
struct Wrapped {
    t_object ob;
    void *obex;
    std::vector<std::string> *log;
};
t_noxclass *s_wrapped = nullptr;
void wrapped_real(Wrapped *x, t_atom_long n) { x->log->push_back("real " + std::to_string(n)); }
// Doubles its input, so the post and real functions show whether they received the pre function's
// result.
t_atom_long wrapped_pre(Wrapped *x, t_atom_long n)
{
    x->log->push_back("pre " + std::to_string(n));
    return n * 2;
}
void wrapped_post(Wrapped *x, t_atom_long n) { x->log->push_back("post " + std::to_string(n)); }
// The parameter_enable getter answers the obex "mode" entry, or 0 while none is stored, so storing
// "mode" switches parameter mode for this object.
t_noxerr wrapped_enable_get(void *x, void *, long *ac, t_atom **av)
{
    t_atom_long mode = 0;
    object_obex_lookuplong(static_cast<t_object *>(x), gensym("mode"), &mode);
    t_atom a;
    atom_setlong(&a, mode);
    return param_give_atoms(ac, av, 1, &a);
}

TEST_F(ParamApiTest, PreAndPostFunctionsRunOnlyInParameterMode)
{
    if (!s_wrapped) {
        s_wrapped = class_new("paramwrapped", nullptr, nullptr, sizeof(Wrapped), nullptr, 0);
        class_obexoffset_set(s_wrapped, static_cast<long>(offsetof(Wrapped, obex)));
        class_addattr(s_wrapped, attribute_new("parameter_enable", _sym_char, 0, as_method(wrapped_enable_get), nullptr));
        // Flags 3, followed by the pre and post functions ahead of the argument types.
        class_parameter_addmethod(s_wrapped, as_method(wrapped_real), "int", 3, as_method(wrapped_pre), as_method(wrapped_post),
                                  atomtype_long, 0);
        class_register(_sym_nobox, s_wrapped);
    }
    auto *x = static_cast<Wrapped *>(object_alloc(s_wrapped));
    std::vector<std::string> log;
    x->log = &log;
    t_atom n;
    atom_setlong(&n, 3);
    // "mode" is not stored yet, so parameter mode is off and only the real method runs.
    typedmess(&x->ob, _sym_int, 1, &n);
    EXPECT_EQ(log, std::vector<std::string>{"real 3"});
    log.clear();
    object_obex_storelong(&x->ob, gensym("mode"), 1);
    typedmess(&x->ob, _sym_int, 1, &n);
    // With mode 1, pre sees 3 and returns 6, and both real and post receive 6.
    EXPECT_EQ(log, (std::vector<std::string>{"pre 3", "real 6", "post 6"}));
    // A selector registered without wrapping finds the anything entry's methods: none here.
    method real = nullptr, pre = nullptr, post = nullptr;
    // "foo" was never registered, so the lookup through the anything entry leaves real null.
    parameter_get_methods(&x->ob, gensym("foo"), 1, &real, &pre, &post);
    EXPECT_FALSE(real);
    object_free(x);
}

} // namespace
