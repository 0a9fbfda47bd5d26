// The reference sidebar "refbarwindow" (in "nobox"): a small locked patcher titled Documentation
// that follows the selection of a patcher window. With one box selected it shows that object's
// name, its digest, its reference list ("refbar") with a filter field, a link to the operator
// list and a details area; with nothing selected in a patcher whose class name space names a
// dictionary of operators it shows that operator list. It keeps a back and forward history of
// what it showed. The drawer of a patcher view makes it by name; the explorer opens documents
// through refbarwindow_showdoc. Main thread only.
#ifndef NOX_JPATCHERLIB_BROWSERS_SIDEBAR_REFBARWINDOW_H
#define NOX_JPATCHERLIB_BROWSERS_SIDEBAR_REFBARWINDOW_H

#include "core/kernel/kernel_types.h"

struct t_refbarwindow;

// Registers the class in "nobox" (made with object name, an ignored value, owner patcher view).
void refbarwindow_initclass(void);

// Opens a tutorial or vignette: the atoms are key and value pairs, "type" ("tutorial" or
// "vignette") and "name" (the document's name without suffix). The file is looked for on the
// search path and its full path is sent to `nox` with "showdoc". Nothing happens without both
// keys or when the file is not found. Needs no sidebar: x may be null.
void refbarwindow_showdoc(t_refbarwindow *x, long ac, t_atom *av);

#endif
