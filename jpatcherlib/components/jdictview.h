// The "dict.view" box (alias "dictionaryview"): shows a dictionary as a tree and follows a named
// dictionary; and "dvwindow", an object opening a window that holds one such box.
#ifndef NOX_JPATCHERLIB_COMPONENTS_JDICTVIEW_H
#define NOX_JPATCHERLIB_COMPONENTS_JDICTVIEW_H

#include <vector>

#include "jpatcherlib/model/jbox.h"

class DictionaryViewComponent;
struct _dictionary;

typedef struct _dict_view {
    t_jbox box;
    DictionaryViewComponent *component; // of the most recent view, or null
    struct _dictionary *dictionary;     // shown, or null
    t_symbol *name;                     // the followed name
    char borrowed;                      // 1: handed in by "setdictionary", not retained
} t_dict_view;

// The window object: its patcher and first view while open, the box in it, and the dictionary
// shown at the next opening (owned).
typedef struct _dvwindow {
    t_object ob;
    t_object *patcher;
    t_object *view;
    t_object *box;
    struct _dictionary *dictionary;
    // Dictionaries replaced by "read" while the open window's box still shows them; freed once the
    // window has closed.
    std::vector<struct _dictionary *> *retired;
} t_dvwindow;

void dictionaryview_initclass(void);
void dvwindow_initclass(void);
// The window's remembered place (width 0 until a window's view reported one).
void dvwindow_getrect(t_rect *r);

#endif
