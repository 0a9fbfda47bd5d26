// Model-level test classes: the recording view, user-interface test boxes, the fixed-metrics
// text field, and patchers made from JSON text.
#include "tests/support/model/patcher_test_classes.h"

#include <cstddef>
#include <string>
#include <vector>

#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/qelem.h"
#include "jpatcherlib/model/jbox.h"

#define M(f) reinterpret_cast<method>(f)

struct NoxTestView {
    t_object ob;
    std::vector<std::string> *events;
    std::vector<t_object *> *objects;
    std::vector<t_object *> *taken;
    char visible;
    char presentation;
    char viewownswindow;
    double zoomfactor;
    double rect[4];
};

namespace {

t_noxclass *s_view_class = nullptr;

void record(NoxTestView *v, const char *channel, t_symbol *s, void *o)
{
    v->events->push_back(std::string(channel) + ":" + (s ? s->name : ""));
    v->objects->push_back(static_cast<t_object *>(o));
}

void *view_new()
{
    auto *v = static_cast<NoxTestView *>(object_alloc(s_view_class));
    if (!v)
        return nullptr;
    v->events = new std::vector<std::string>;
    v->objects = new std::vector<t_object *>;
    v->taken = new std::vector<t_object *>;
    v->zoomfactor = 1.;
    return v;
}

void view_free(NoxTestView *v)
{
    delete v->events;
    delete v->objects;
    delete v->taken;
}

void *view_patchernotify(NoxTestView *v, t_symbol *s, void *o) { record(v, "patcher", s, o); return nullptr; }
void *view_boxnotify(NoxTestView *v, t_symbol *s, void *o) { record(v, "box", s, o); return nullptr; }
void *view_linenotify(NoxTestView *v, t_symbol *s, void *o) { record(v, "line", s, o); return nullptr; }

void view_initclass()
{
    t_noxclass *c = class_new("nox_testview", M(view_new), M(view_free), sizeof(NoxTestView), nullptr, 0);
    class_addmethod(c, M(view_patchernotify), "patchernotify", atomtype_private, 0);
    class_addmethod(c, M(view_boxnotify), "boxnotify", atomtype_private, 0);
    class_addmethod(c, M(view_linenotify), "linenotify", atomtype_private, 0);
    class_addattr(c, attr_offset_new("visible", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, visible)));
    class_addattr(c, attr_offset_new("presentation", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, presentation)));
    class_addattr(c, attr_offset_new("viewownswindow", gensym("char"), 0, nullptr, nullptr, offsetof(NoxTestView, viewownswindow)));
    class_addattr(c, attr_offset_new("zoomfactor", gensym("float64"), 0, nullptr, nullptr, offsetof(NoxTestView, zoomfactor)));
    class_addattr(c, attr_offset_array_new("rect", gensym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(NoxTestView, rect)));
    class_register(_sym_nobox, c);
    s_view_class = c;
}

} // namespace

t_object *nox_test_view_new(t_jpatcher *p)
{
    auto *v = static_cast<t_object *>(view_new());
    if (v && p)
        jpatcher_linkview(p, v);
    return v;
}

void nox_test_view_free(t_jpatcher *p, t_object *view)
{
    if (p)
        jpatcher_unlinkview(p, view);
    object_free(view);
}

std::vector<std::string> nox_test_view_take(t_object *view)
{
    auto *v = reinterpret_cast<NoxTestView *>(view);
    std::vector<std::string> out;
    out.swap(*v->events);
    v->taken->swap(*v->objects);
    v->objects->clear();
    return out;
}

std::vector<t_object *> nox_test_view_objects(t_object *view)
{
    return *reinterpret_cast<NoxTestView *>(view)->taken;
}

t_jpatcher *nox_test_patcher_fromjson(const char *json)
{
    if (!json)
        return nox_test_patcher_new();
    t_jsonreader *r = jsonreader_new();
    t_atom out;
    atom_setobj(&out, nullptr);
    t_noxerr e = jsonreader_parse(r, json, &out);
    object_free(r);
    if (e != NOX_ERR_NONE || atom_gettype(&out) != atomtype_obj || !atom_getobj(&out))
        return nullptr;
    t_atom arg;
    atom_setobj(&arg, atom_getobj(&out));
    auto *p = static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &arg));
    object_free(atom_getobj(&out));
    return p;
}

t_jpatcher *nox_test_patcher_new()
{
    return static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 0, nullptr));
}

void nox_test_run_low() { sched_dequeue(); }

void nox_test_patcher_classes_init()
{
    view_initclass();
    nox_test_box_classes_init();
}

void nox_test_box_classes_init() {}
