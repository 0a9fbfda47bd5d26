// The "markup" box: rich text written in a small markup (bold, italic, underline, fonts, line
// breaks, links and user-defined elements) shown in a MarkupComponent per view; a clicked link
// sends its href out of the outlet, to a listener, or to a named receiver.
#ifndef NOX_JPATCHERLIB_COMPONENTS_MARKUP_H
#define NOX_JPATCHERLIB_COMPONENTS_MARKUP_H

#include <cstdint>
#include <vector>

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/hashtab.h"
#include "jpatcherlib/model/jbox.h"

class MarkupComponent;

typedef struct _markup {
    t_jbox box;
    MarkupComponent *component; // of the most recently made view; the view owns it
    void *outlet;
    int32_t border;
    char *text; // owned, UTF-8; null until set
    t_jrgba textcolor;
    t_jrgba linkcolor;
    t_jrgba bgcolor;
    t_object *listener;
    t_symbol *listenermessage;
    int32_t justification; // 0 left, 1 centred, 2 right
    char linkunderline;
    char linkbold;
    char preservehref;
    char noviewport;
    t_hashtab *elements; // element name -> element definition (owned)
    // Every component this box made that is still alive (each view owns its own), so that a
    // box freed first leaves none of them pointing at it.
    std::vector<MarkupComponent *> *made;
} t_markup;

void markup_initclass(void);
// Parses the box's text into its component again (nothing without component or text).
void markup_layout(t_markup *x);
// The text with "&", "<" and ">" written as character references, in one buffer shared by all
// callers, valid until the next call.
const char *markup_escapedtext_util(const char *text);

#endif
