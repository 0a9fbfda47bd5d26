// The project view box: shows the items of a data source (its "model") as a tree of category
// headers and items, made for the most recent patcher view. Every question goes to the model by
// message name; without a model the box makes the sample source `pv_fakedata`. Main thread only.
// Decisions: docs/project-view.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_PROJECTVIEW_H
#define NOX_JPATCHERLIB_COMPONENTS_PROJECTVIEW_H

#include <vector>

#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

class ProjectCategoryHeaderItem;
class ProjectViewComponent;

typedef struct _projectview {
    t_jbox box;                          // the box is its own first inlet
    ProjectCategoryHeaderItem *root;     // the root header of the newest component, or null
    ProjectViewComponent *component;     // the component of the newest view, or null
    t_object *model;                     // attribute `model` (atom_long, invisible): the data source
    t_symbol *dragrole;                  // attribute `dragrole`: role of the item dragged out
    t_symbol *name;                      // "getname"/"setname": name of the item dragged out
    t_object *patcherview;               // the patcher view the box is shown in
    char ownsmodel;                      // the model is the box's own sample, freed with it
    std::vector<ProjectViewComponent *> *made; // every live component made for a view
} t_projectview;

void projectview_initclass(void);

// The height of an item row, shared by every project view (22 until "size" sets it).
double projectview_rowheight(void);

#endif
