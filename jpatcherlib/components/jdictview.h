// The "dict.view" box (alias "dictionaryview"): shows a dictionary as a tree and follows a named
// dictionary; and "dvwindow", an object opening a window that holds one such box.
#ifndef NOX_JPATCHERLIB_COMPONENTS_JDICTVIEW_H
#define NOX_JPATCHERLIB_COMPONENTS_JDICTVIEW_H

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

void dictionaryview_initclass(void);

#endif
