// A fixture for the sketch object's tests: makes sketches by class name, sends them messages,
// reads their pixels and records the primitives they send to GL.
#ifndef NOX_JPATCHERLIB_GRAPHICS_SKETCH_TESTS_SKETCH_FIXTURE_H
#define NOX_JPATCHERLIB_GRAPHICS_SKETCH_TESTS_SKETCH_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/graphics/sketch/sketch.h"
#include "jpatcherlib/graphics/sketch/sketch_gl.h"
#include "tests/support/test_kernel.h"

struct SketchPx {
    int r, g, b, a;
};

// Records the primitive, vertex, normal and texture calls while it lives.
struct SketchRecording {
    SketchRecording() { sketch_gl_record_start(); }
    ~SketchRecording() { sketch_gl_record_stop(); }
    std::vector<t_sketch_gl_call> calls() const
    {
        return {sketch_gl_record_calls(), sketch_gl_record_calls() + sketch_gl_record_count()};
    }
    // Every call through the table, by entry name and arguments.
    std::vector<t_sketch_gl_entrycall> entries() const
    {
        return {sketch_gl_record_entries(), sketch_gl_record_entries() + sketch_gl_record_entrycount()};
    }
    std::vector<t_sketch_gl_entrycall> named(const char *name) const
    {
        std::vector<t_sketch_gl_entrycall> out;
        for (const auto &e : entries())
            if (std::strcmp(e.name, name) == 0)
                out.push_back(e);
        return out;
    }
    // The calls of one kind, in order.
    std::vector<t_sketch_gl_call> only(char op) const
    {
        std::vector<t_sketch_gl_call> out;
        for (const auto &c : calls())
            if (c.op == op)
                out.push_back(c);
        return out;
    }
};

class SketchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        sketch_init();
        ASSERT_NE(sketch_gl_real(), nullptr) << "the offscreen GL library did not load";
    }
    void TearDown() override
    {
        for (auto *x : made)
            object_free(x);
        sketch_setcontext_sys(nullptr);
    }

    t_sketch *make(std::initializer_list<long> args = {})
    {
        std::vector<t_atom> av(args.size());
        long i = 0;
        for (long v : args)
            atom_setlong(&av[i++], v);
        auto *x = static_cast<t_sketch *>(object_new_typed(gensym("nobox"), gensym("sketch"),
                                                           static_cast<long>(av.size()), av.data()));
        if (x)
            made.push_back(x);
        return x;
    }

    // A 32 x 32 two-dimensional sketch drawing in red on white.
    t_sketch *red(std::initializer_list<long> args = {})
    {
        t_sketch *x = make(args);
        x->colour[0] = 1;
        x->colour[1] = x->colour[2] = 0;
        send(x, "default2d");
        return x;
    }

    static void send(t_sketch *x, const char *msg, std::initializer_list<double> args = {})
    {
        std::vector<t_atom> av(args.size());
        long i = 0;
        for (double v : args)
            atom_setfloat(&av[i++], v);
        object_method_typed(x, gensym(msg), static_cast<long>(av.size()), av.data(), nullptr);
    }

    // Atoms from message text: "1" an integer, "0.5" a float, anything else a symbol.
    static std::vector<t_atom> atoms(const std::string &text)
    {
        std::vector<t_atom> av;
        std::istringstream in(text);
        std::string w;
        while (in >> w) {
            t_atom a;
            char *end = nullptr;
            long v = std::strtol(w.c_str(), &end, 10);
            if (*end == 0) {
                atom_setlong(&a, v);
            } else {
                double dv = std::strtod(w.c_str(), &end);
                if (*end == 0)
                    atom_setfloat(&a, dv);
                else
                    atom_setsym(&a, gensym(w.c_str()));
            }
            av.push_back(a);
        }
        return av;
    }

    // Sends a message written as text: the selector, then its atoms.
    static void say(void *x, const std::string &text)
    {
        std::vector<t_atom> av = atoms(text);
        if (av.empty())
            return;
        t_symbol *s = atom_getsym(&av[0]);
        object_method_typed(x, s, static_cast<long>(av.size() - 1), av.data() + 1, nullptr);
    }

    static void sendsym(t_sketch *x, const char *msg, const char *arg)
    {
        t_atom a;
        atom_setsym(&a, gensym(arg));
        object_method_typed(x, gensym(msg), 1, &a, nullptr);
    }

    // A message with a result: the atoms of the answered atom array (which is freed), whether an
    // array was answered at all, and the return code.
    static std::vector<t_atom> answer(void *x, const char *msg, std::vector<t_atom> av, bool *answered = nullptr,
                                      long *code = nullptr)
    {
        t_atom rv;
        atom_setobj(&rv, nullptr);
        t_noxerr e = object_method_typed(x, gensym(msg), static_cast<long>(av.size()), av.data(), &rv);
        if (code)
            *code = e;
        std::vector<t_atom> out;
        auto *aa = reinterpret_cast<t_atomarray *>(atom_getobj(&rv));
        if (answered)
            *answered = aa != nullptr;
        long n = 0;
        t_atom *atoms = nullptr;
        if (aa && atomarray_getatoms(aa, &n, &atoms) == NOX_ERR_NONE)
            out.assign(atoms, atoms + n);
        if (aa)
            object_free(aa);
        return out;
    }

    // A message with a result: the floats of the answered atom array, and the return code.
    static std::vector<double> ask(t_sketch *x, const char *msg, std::initializer_list<double> args, long *code = nullptr)
    {
        std::vector<t_atom> av(args.size());
        long i = 0;
        for (double v : args)
            atom_setfloat(&av[i++], v);
        std::vector<double> out;
        for (const t_atom &a : answer(x, msg, av, nullptr, code))
            out.push_back(atom_getfloat(&a));
        return out;
    }

    static SketchPx px(t_sketch *x, long px_, long py_)
    {
        unsigned char c[4] = {0, 0, 0, 0};
        sketch_native_image_getpixelchar(x->image, px_, py_, c);
        return {c[0], c[1], c[2], c[3]};
    }
    static SketchPx centre(t_sketch *x) { return px(x, x->image->width / 2, x->image->height / 2); }

    static bool is_red(SketchPx p) { return p.r == 255 && p.g == 0 && p.b == 0; }
    static bool is_white(SketchPx p) { return p.r == 255 && p.g == 255 && p.b == 255; }

    std::vector<t_sketch *> made;
};

#endif
