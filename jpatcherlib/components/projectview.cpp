// The project view box: its record and attributes, the sample model made when none is given, a
// component per patcher view (the newest one remembered), and the messages that rebuild, resize
// and select the rows.
#include "jpatcherlib/components/projectview.h"

#include <algorithm>
#include <cstddef>

#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/components/ProjectCategoryHeaderItem.h"
#include "jpatcherlib/components/ProjectViewComponent.h"
#include "jpatcherlib/components/pv_fakedata.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

using nox_kernel_internal::as_method;

// The registered class; projectview_initclass returns at once when it is already set, so the class
// is registered only once.
t_noxclass *s_class = nullptr;

// The height of every view's item rows ("size").
double s_rowheight = 22.;

// Draw the first inlet, no border, grow both ways.
constexpr long kBoxFlags = JBOX_DRAWFIRSTIN | JBOX_NODRAWBOX | JBOX_GROWBOTH;

t_symbol *S(const char *s) { return gensym(s); }

// The component made for a view, telling its box when the view deletes it.
class ProjectViewBoxComponent : public ProjectViewComponent {
public:
    // Joins the box's list of live components as it is made, so "size" and "refresh" reach it and
    // projectview_free can cut it loose. The model is read from the box at this moment.
    ProjectViewBoxComponent(t_projectview *box, t_object *view)
        : ProjectViewComponent(box, view, box->model), owner(box)
    {
        owner->made->push_back(this);
    }
    // When the view deletes the component, it leaves the box's list. If it was the newest one, it
    // also clears component and root, so the selection messages stop reaching it. A component
    // already cut loose by forget has no owner and touches nothing.
    ~ProjectViewBoxComponent() override
    {
        if (!owner)
            return;
        auto &made = *owner->made;
        made.erase(std::remove(made.begin(), made.end(), this), made.end());
        if (owner->component == this) {
            owner->component = nullptr;
            owner->root = nullptr;
        }
    }
    // The box goes first.
    void forget()
    {
        // With the owner cleared, a later destructor skips the box entirely, whose list
        // projectview_free deletes right after.
        owner = nullptr;
        detach();
    }

private:
    // The box whose list and newest-component fields this component keeps up to date; null after
    // forget.
    t_projectview *owner;
};

void each_component(t_projectview *x, void (ProjectViewComponent::*f)())
{
    if (!x->made)
        return;
    // Loops over a copy, so the loop is not disturbed if a call ends with a component's destructor
    // erasing it from the live list.
    const std::vector<ProjectViewComponent *> all = *x->made;
    for (ProjectViewComponent *c : all)
        (c->*f)();
}

// ---- messages ----

void *projectview_notify(t_projectview *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    // When the watched view reports a change to its visiblecanvasrect attribute, the box takes the
    // visible area's size at origin 0,0. For example, a visible rect of 10,20,400,300 gives a
    // patching_rect of 0,0,400,300. Every notification then goes on to the box's default handling.
    if (sender && sender == x->patcherview && msg == _sym_attr_modified && data &&
        static_cast<t_attr *>(data)->name == S("visiblecanvasrect")) {
        t_rect visible = {0., 0., 0., 0.};
        object_method(x->patcherview, S("getvisiblecanvasrect"), &visible);
        const t_rect r = {0., 0., visible.width, visible.height};
        object_attr_set_rect(x, S("patching_rect"), &r);
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

// Watches the view that now shows the box, so its attribute changes reach projectview_notify. A
// different view replaces the previous one, so one view at most is watched. A null view changes
// nothing.
void *projectview_patcherview_vis(t_projectview *x, t_object *view)
{
    if (!view)
        return nullptr;
    if (x->patcherview && x->patcherview != view)
        object_detach_byptr(x, x->patcherview);
    object_attach_byptr_register(x, view, _sym_nobox);
    x->patcherview = view;
    return nullptr;
}

void *projectview_patcherview_invis(t_projectview *x, t_object *view)
{
    // Only the watched view ends the watch; hiding any other view is ignored.
    if (view && view == x->patcherview) {
        object_detach_byptr(x, view);
        x->patcherview = nullptr;
    }
    return nullptr;
}

// Each new view gets a component of its own. It becomes the newest, whose root and selection the
// box reports, while older ones stay in the list. The view receives it as its contained component.
void *projectview_newpatcherview(t_projectview *x, t_object *view)
{
    auto *c = new ProjectViewBoxComponent(x, view);
    c->setVisible(true);
    x->component = c;
    x->root = c->getRoot();
    if (view)
        object_method(view, _sym_setcontainedcomponent, x, static_cast<juce::Component *>(c));
    return nullptr;
}

// Nothing to undo here: a component's own destructor updates the box.
void *projectview_freepatcherview(t_projectview *, t_object *) { return nullptr; }

// The height is shared by every project view box, yet only this box's components are laid out
// again here.
void *projectview_size(t_projectview *x, double height)
{
    s_rowheight = height;
    each_component(x, &ProjectViewComponent::relayout);
    jbox_redraw(&x->box);
    return nullptr;
}

// Rebuilds every component's tree from the model; the sample model sends this after its menu
// changes the items.
void *projectview_refresh(t_projectview *x)
{
    each_component(x, &ProjectViewComponent::regenerateTree);
    jbox_redraw(&x->box);
    return nullptr;
}

// The drag object reads the name as the method's result: no output argument.
t_symbol *projectview_getname(t_projectview *x) { return x->name; }

void *projectview_setname(t_projectview *x, t_symbol *name)
{
    // A null name is stored as the empty symbol, so getname never returns null.
    x->name = name ? name : S("");
    return nullptr;
}

void *projectview_getselection(t_projectview *x, void **category, long *index)
{
    // Without a component the caller's outputs stay as they were.
    if (x->component)
        x->component->getSelection(category, index);
    return nullptr;
}

void *projectview_restoreselection(t_projectview *x, void *category, t_ptr_int index)
{
    if (x->component)
        x->component->restoreSelection(category, static_cast<long>(index));
    return nullptr;
}

void *projectview_deselect(t_projectview *x)
{
    if (x->component)
        x->component->deselect();
    return nullptr;
}

// The box is made only from a dictionary. Attributes, model included, are applied before the
// sample model is considered, so a model given this way is kept and not owned.
void *projectview_new(t_symbol *, long argc, t_atom *argv)
{
    if (!object_dictionaryarg(argc, argv))
        return nullptr;
    auto *x = reinterpret_cast<t_projectview *>(jbox_alloc(s_class, kBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    x->box.b_firstin = &x->box.b_ob;
    x->root = nullptr;
    x->component = nullptr;
    x->model = nullptr;
    x->patcherview = nullptr;
    x->ownsmodel = 0;
    x->made = new std::vector<ProjectViewComponent *>();
    attr_dictionary_process(x, object_dictionaryarg(argc, argv));
    x->name = S("");
    if (!x->model) {
        // The sample model gets the box as its owner, so its menu actions can send "refresh" and
        // "restoreselection" back here.
        x->model = pv_fakedata_new(&x->box.b_ob);
        x->ownsmodel = x->model ? 1 : 0;
    }
    x->dragrole = S("");
    jbox_ready(&x->box);
    return x;
}

// First stops watching the view, then cuts every component loose so none writes into the freed
// record, then frees the box. The model is freed only when the box made it itself.
void projectview_free(t_projectview *x)
{
    if (x->patcherview)
        object_detach_byptr(x, x->patcherview);
    x->patcherview = nullptr;
    if (x->made) {
        for (ProjectViewComponent *c : *x->made)
            static_cast<ProjectViewBoxComponent *>(c)->forget();
        delete x->made;
        x->made = nullptr;
    }
    x->component = nullptr;
    x->root = nullptr;
    jbox_free(&x->box);
    if (x->ownsmodel && x->model)
        object_free(x->model);
    x->model = nullptr;
}

} // namespace

double projectview_rowheight(void) { return s_rowheight; }

void projectview_initclass(void)
{
    if (s_class)
        return;
    // The sample class is registered first, so a box made without a model can create one.
    pv_fakedata_initclass();
    t_noxclass *c = class_new("projectview", as_method(projectview_new), as_method(projectview_free),
                              sizeof(t_projectview), nullptr, atomtype_gimme, 0);
    // The constructor then receives its arguments as a dictionary, which projectview_new insists
    // on.
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0);
    class_attr_addattr_parse(c, S("patching_rect"), "default", _sym_float64, 0, "0. 0. 200. 200.");
    // The model attribute holds the object pointer at its offset in the record, typed atom_long
    // and marked invisible.
    class_addattr(c, attr_offset_new("model", S("atom_long"), 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_projectview, model))));
    class_attr_addattr_parse(c, S("model"), "invisible", _sym_long, 0, "1");
    class_addattr(c, attr_offset_new("dragrole", _sym_symbol, 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_projectview, dragrole))));
    // Private methods are called by name with C arguments through object_method; "size" takes a
    // float, "setname" a symbol, and "refresh" and "deselect" take nothing.
    const long P = atomtype_private;
    class_addmethod(c, as_method(projectview_notify), "notify", P, 0);
    class_addmethod(c, as_method(projectview_patcherview_vis), "patcherview_vis", P, 0);
    class_addmethod(c, as_method(projectview_patcherview_invis), "patcherview_invis", P, 0);
    class_addmethod(c, as_method(projectview_newpatcherview), "newpatcherview", P, 0);
    class_addmethod(c, as_method(projectview_freepatcherview), "freepatcherview", P, 0);
    class_addmethod(c, as_method(projectview_size), "size", atomtype_float, 0);
    class_addmethod(c, as_method(projectview_refresh), "refresh", 0);
    class_addmethod(c, as_method(projectview_getname), "getname", P, 0);
    class_addmethod(c, as_method(projectview_setname), "setname", atomtype_sym, 0);
    class_addmethod(c, as_method(projectview_getselection), "getselection", P, 0);
    class_addmethod(c, as_method(projectview_restoreselection), "restoreselection", P, 0);
    class_addmethod(c, as_method(projectview_deselect), "deselect", 0);
    class_register(_sym_box, c);
    s_class = c;
}
