// The life-cycle calls a patcher passes to the objects of its boxes: loadbang (in three passes, so
// that presets restore first and the objects that start the patch fire last, at most once per
// main-thread tick), closebang, and freebang (innermost subpatchers first, once).
#include "jpatcherlib/model/jpatcher_iterate.h"

#include <vector>

#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/shell/nox.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "core/kernel/delivery_free.h"

using namespace nox_model;

namespace {

struct LoadbangSyms {
    t_symbol *loadbang, *closebang, *freebang, *bang, *preset, *loadmess, *patcherargs;
    t_symbol *start, *parameter, *pattr, *internal, *loadbang_loadbang, *end;
};

const LoadbangSyms &syms()
{
    static const LoadbangSyms s = {gensym("loadbang"),          gensym("closebang"),       gensym("freebang"),
                                   gensym("bang"),              gensym("preset"),          gensym("loadmess"),
                                   gensym("patcherargs"),       gensym("loadbang_start"),  gensym("loadbang_parameter"),
                                   gensym("loadbang_pattr"),    gensym("loadbang_internal"), gensym("loadbang_loadbang"),
                                   gensym("loadbang_end")};
    return s;
}

// Which pass a class name takes part in: 0 presets, 2 the starters, 1 everything else.
long pass_of(t_symbol *cls)
{
    const LoadbangSyms &s = syms();
    if (cls == s.preset)
        return 0;
    if (cls == s.loadbang || cls == s.loadmess || cls == s.patcherargs)
        return 2;
    return 1;
}

struct PassArg {
    long pass;
};

void run_pass(t_jpatcher *x, long pass)
{
    if (!x->p_boxes)
        return;
    PassArg a = {pass};
    linklist_funall(x->p_boxes, reinterpret_cast<method>(+[](void *box, void *arg) -> void * {
                        jpatcher_loadbangfun(walk_box(box), static_cast<PassArg *>(arg)->pass);
                        return nullptr;
                    }),
                    &a);
}

} // namespace

void jpatcher_loadbangfun(t_jbox *box, long pass)
{
    t_object *o = box ? box->b_firstin : nullptr;
    if (!o || pass_of(object_classname(o)) != pass)
        return;
    t_symbol *lb = syms().loadbang;
    if (method m = zgetfn(&box->b_ob, lb))
        m(box);
    else if (method mo = zgetfn(o, lb))
        mo(o);
}

t_atom_long jpatcher_loadbang(t_jpatcher *x)
{
    if (!x)
        return 0;
    t_atom_long serial = serialno();
    if (serial == x->p_loadbangserial)
        return serial;
    x->p_loadbangserial = serial;
    const LoadbangSyms &s = syms();
    object_notify(x, s.start, nullptr);
    object_notify(x, s.parameter, nullptr);
    object_notify(x, s.pattr, nullptr);
    // Boxes deleted by what the passes send are freed when the passes are over: the method that
    // sent may belong to one of them.
    outlet_hold_begin();
    run_pass(x, 0);
    object_notify(x, s.internal, nullptr);
    run_pass(x, 1);
    object_notify(x, s.loadbang_loadbang, nullptr);
    run_pass(x, 2);
    outlet_hold_end();
    return object_notify(x, s.end, nullptr);
}

void jpatcher_closebangfun(t_jbox *box)
{
    t_object *o = box ? box->b_firstin : nullptr;
    if (!o)
        return;
    if (method m = zgetfn(o, syms().closebang))
        m(o, syms().bang);
}

void jpatcher_closebang(t_jpatcher *x)
{
    if (!x || !x->p_boxes)
        return;
    linklist_funall(x->p_boxes, reinterpret_cast<method>(+[](void *box, void *) -> void * {
                        jpatcher_closebangfun(walk_box(box));
                        return nullptr;
                    }),
                    nullptr);
}

long jpatcher_freebang_iterfun1(t_jbox *box, void *)
{
    t_object *o = box ? box->b_firstin : nullptr;
    if (!o)
        return 0;
    BoxVisit visit(box);
    t_jpatcher *self = box_patcher(box);
    long index = 0;
    for (long n = 0; n < (1L << 16); n++) {
        t_object *sub = object_subpatcher(o, &index, nullptr);
        if (!sub)
            break;
        if (sub != &self->p_ob && jpatcher_is_patcher(sub))
            jpatcher_freebang(reinterpret_cast<t_jpatcher *>(sub));
        if (visit.gone || box->b_firstin != o)
            break;
    }
    return 0;
}

long jpatcher_freebang_iterfun2(t_jbox *box, void *)
{
    t_object *o = box ? box->b_firstin : nullptr;
    if (!o)
        return 0;
    if (method m = zgetfn(o, syms().freebang))
        m(o);
    return 0;
}

namespace {

// The freebang walk keeps its place in a list of its own instead of on the stack, so patchers
// nested to any depth (scripting makes them past the load bound) close without running out of
// stack. One frame per patcher on the way down: its subpatchers in box order, those already
// walked, and the patcher itself, whose objects hear freebang once all its subpatchers' have.
struct FreebangFrame {
    t_jpatcher *patcher;
    std::vector<t_jpatcher *> subs;
    size_t next = 0;
};

struct FreebangWalk {
    std::vector<FreebangFrame> frames;
    FreebangWalk *outer;
};

// The walks running on this thread, innermost first (a freebang method may free a patcher, whose
// own freebang then runs as a walk of its own).
thread_local FreebangWalk *t_freebang_walks = nullptr;

// The subpatchers of a patcher's objects, in box order and each object's order.
std::vector<t_jpatcher *> subpatchers_of(t_jpatcher *x)
{
    std::vector<t_jpatcher *> out;
    if (!x->p_boxes)
        return out;
    struct Collect {
        t_jpatcher *self;
        std::vector<t_jpatcher *> *out;
    } c = {x, &out};
    linklist_funall(x->p_boxes, reinterpret_cast<method>(+[](void *item, void *arg) -> void * {
                        auto *c = static_cast<Collect *>(arg);
                        t_jbox *box = walk_box(item);
                        t_object *o = box ? box->b_firstin : nullptr;
                        if (!o)
                            return nullptr;
                        long index = 0;
                        for (long n = 0; n < (1L << 16); n++) {
                            t_object *sub = object_subpatcher(o, &index, nullptr);
                            if (!sub)
                                break;
                            if (sub != &c->self->p_ob && jpatcher_is_patcher(sub))
                                c->out->push_back(reinterpret_cast<t_jpatcher *>(sub));
                        }
                        return nullptr;
                    }),
                    &c);
    return out;
}

void send_freebang(t_jpatcher *x)
{
    linklist_funall(x->p_boxes, reinterpret_cast<method>(+[](void *box, void *) -> void * {
                        jpatcher_freebang_iterfun2(walk_box(box), nullptr);
                        return nullptr;
                    }),
                    nullptr);
}

} // namespace

void nox_model::freebang_forget(t_jpatcher *x)
{
    for (FreebangWalk *w = t_freebang_walks; w; w = w->outer)
        for (FreebangFrame &f : w->frames) {
            if (f.patcher == x)
                f.patcher = nullptr;
            for (t_jpatcher *&s : f.subs)
                if (s == x)
                    s = nullptr;
        }
}

void jpatcher_freebang(t_jpatcher *x)
{
    if (!x || x->p_freebangdone)
        return;
    // Marked first, so a freebang that reaches this patcher again (through its objects) is not
    // passed on a second time.
    x->p_freebangdone = 1;
    if (!x->p_boxes)
        return;
    FreebangWalk walk;
    walk.outer = t_freebang_walks;
    t_freebang_walks = &walk;
    walk.frames.push_back(FreebangFrame{x, subpatchers_of(x)});
    while (!walk.frames.empty()) {
        FreebangFrame &f = walk.frames.back();
        if (f.next < f.subs.size()) {
            t_jpatcher *sub = f.subs[f.next++];
            if (!sub || sub->p_freebangdone) // freed meanwhile, or reached already
                continue;
            sub->p_freebangdone = 1;
            if (sub->p_boxes) {
                std::vector<t_jpatcher *> subs = subpatchers_of(sub);
                walk.frames.push_back(FreebangFrame{sub, std::move(subs)}); // f is not used after this
            }
            continue;
        }
        t_jpatcher *done = f.patcher;
        walk.frames.pop_back();
        if (done && done->p_boxes)
            send_freebang(done);
    }
    t_freebang_walks = walk.outer;
}
