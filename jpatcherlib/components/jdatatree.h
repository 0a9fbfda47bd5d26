// A data tree: a hierarchy of items shown in a toolkit tree view, reporting what the user does
// through plain callback functions. `jdatatree` is the tree (its client, root item, view and
// callbacks), `jdatatreeitem` one node (name, client data, its tree-view item). The sample box
// `jdatatreetest` shows the default folder as a tree. Main thread only.
#ifndef NOX_JPATCHERLIB_COMPONENTS_JDATATREE_H
#define NOX_JPATCHERLIB_COMPONENTS_JDATATREE_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"

class DataTreeComponent;
class DataTreeItemComponent;

// Text style: toolkit font style flags (1 bold, 2 italic, 4 underlined; 0 plain).
typedef long DATATREEITEM_STYLE;
// Alignment: toolkit justification (1 left, 2 right, 4 horizontally centred).
typedef long DATATREEITEM_ALIGN;

struct _jdatatree;
struct _jdatatreeitem;

typedef void (*t_jdatatree_openclose_fn)(struct _jdatatree *, struct _jdatatreeitem *, bool open);
typedef void (*t_jdatatree_click_fn)(struct _jdatatree *, struct _jdatatreeitem *, int x, int y);
typedef void (*t_jdatatree_select_fn)(struct _jdatatree *, struct _jdatatreeitem *, bool selected);
typedef void (*t_jdatatree_gettext_fn)(struct _jdatatree *, struct _jdatatreeitem *, char **text, long *size);
typedef void (*t_jdatatree_gettextstyle_fn)(struct _jdatatree *, struct _jdatatreeitem *, DATATREEITEM_STYLE *,
                                            DATATREEITEM_ALIGN *);
typedef void (*t_jdatatree_gettextcolor_fn)(struct _jdatatree *, struct _jdatatreeitem *, t_jrgba *);
typedef void (*t_jdatatree_paint_fn)(struct _jdatatree *, struct _jdatatreeitem *, void *graphics);
typedef void (*t_jdatatree_subitems_fn)(struct _jdatatree *, struct _jdatatreeitem *, unsigned char *hasSubItems);

// The callbacks of a tree (each may be null: not called).
struct t_jdatatree_callbacks {
    t_jdatatree_openclose_fn openclose = nullptr;
    t_jdatatree_click_fn click = nullptr;
    t_jdatatree_click_fn dblclick = nullptr;
    t_jdatatree_select_fn select = nullptr;
    t_jdatatree_gettext_fn gettext = nullptr;
    t_jdatatree_gettextstyle_fn gettextstyle = nullptr;
    t_jdatatree_gettextcolor_fn gettextcolor = nullptr;
    t_jdatatree_paint_fn paint = nullptr;
    t_jdatatree_subitems_fn subitems = nullptr;
};

typedef struct _jdatatree {
    t_object ob;
    t_object *client;
    struct _jdatatreeitem *root;
    DataTreeComponent *view;
    t_jdatatree_callbacks cb;
} t_jdatatree;

typedef struct _jdatatreeitem {
    t_object ob;
    t_symbol *name;
    void *data;
    DataTreeItemComponent *treeitem;
} t_jdatatreeitem;

void jdatatree_initclass(void);

t_jdatatree *jdatatree_new(void);
void jdatatree_free(t_jdatatree *tree);
void jdatatree_setclient(t_jdatatree *tree, t_object *client);
t_object *jdatatree_getclient(t_jdatatree *tree);
t_jdatatreeitem *jdatatree_getrootitem(t_jdatatree *tree);
void jdatatree_set_openclose_method(t_jdatatree *tree, t_jdatatree_openclose_fn f);
void jdatatree_set_click_method(t_jdatatree *tree, t_jdatatree_click_fn f);
void jdatatree_set_dblclick_method(t_jdatatree *tree, t_jdatatree_click_fn f);
void jdatatree_set_select_method(t_jdatatree *tree, t_jdatatree_select_fn f);
void jdatatree_set_paint_method(t_jdatatree *tree, t_jdatatree_paint_fn f);
void jdatatree_set_gettext_method(t_jdatatree *tree, t_jdatatree_gettext_fn f);
void jdatatree_set_gettextstyle_method(t_jdatatree *tree, t_jdatatree_gettextstyle_fn f);
void jdatatree_set_gettextcolor_method(t_jdatatree *tree, t_jdatatree_gettextcolor_fn f);
void jdatatree_set_subitems_method(t_jdatatree *tree, t_jdatatree_subitems_fn f);
void jdatatree_setrootitem(t_jdatatree *tree, t_jdatatreeitem *item);
void jdatatree_setrootitemvisible(t_jdatatree *tree, long visible);
// Makes the tree's view for the patcher view (null: no view to hand it to), asks the client for its
// root item (the client's private "populate" method answers it) and copies the callbacks in.
void jdatatree_patchervis(t_jdatatree *tree, t_object *patcherview);
void jdatatree_patcherinvis(t_jdatatree *tree);
void jdatatree_notify(t_jdatatree *tree, t_symbol *s, t_symbol *msg, void *sender, void *data);

t_jdatatreeitem *jdatatreeitem_new(t_symbol *name, void *data);
long jdatatreeitem_getindex(t_jdatatreeitem *item);
void jdatatreeitem_addchild(t_jdatatreeitem *parent, t_jdatatreeitem *child);
void jdatatreeitem_addchild_atindex(t_jdatatreeitem *parent, t_jdatatreeitem *child, long index);
void jdatatreeitem_removechild_atindex(t_jdatatreeitem *parent, long index);
void jdatatreeitem_free_cb(t_jdatatreeitem *item);

#endif
