// The help popover: a small speech-bubble window under a box of a code-generation patcher that
// shows the operator's name as a link and its description, with an info button; the link and the
// button open the operator documentation. It is a patcher of its own (a `helpoverui` bubble box,
// a markup box, a button and a comment) shown in a pop-up holder window that closes when the user
// clicks elsewhere. When a help patcher for the operator exists, that patcher is loaded instead.
// Main thread; it frees itself through the low-priority queue. See docs/box-menus.md.
#ifndef NOX_JPATCHERLIB_COMPONENTS_HELPOVER_H
#define NOX_JPATCHERLIB_COMPONENTS_HELPOVER_H

#include "core/kernel/kernel_types.h"

typedef struct _helpover {
    t_object ob;
    t_object *patcher;     // the popover's own patcher (owned)
    t_object *view;        // its view in a pop-up holder window, or null before vis
    t_object *box;         // the box explained (attached, not owned)
    t_object *ownerview;   // the view that asked (not owned)
    t_symbol *name;        // the operator name, e.g. "+"
    t_symbol *nameSpace;   // the box's class name space
    t_symbol *domain;      // the operator family, "common" by default
    t_object *markupbox;   // inside the popover patcher
    t_object *buttonbox;   // inside the popover patcher, or null
    const char *description; // not owned
    char dying;            // its destruction is scheduled
} t_helpover;

// Registers "helpover" (nobox) and the bubble box class "helpoverui" (box).
void helpover_initclass(void);

// A popover for the box, or the operator's help patcher when one is found (the caller then sends
// the answer "vis" either way). Null when nothing could be made.
t_object *helpover_new(t_object *ownerview, t_symbol *nameSpace, t_object *box, t_symbol *name,
                       const char *description);

// The popover patcher's height for a description: (lines + 1) × line height + 32.
double helpover_height(const char *description, double *lineheight, long *lines);
// The popover's markup text for an operator and description (tags stripped, entities escaped),
// at most `capacity` bytes with the terminator.
void helpover_markuptext(char *dst, unsigned long capacity, const char *name, const char *description);
// The help file name of an operator in a name space ("<name space>-<file part>.noxhelp").
void helpover_helpfilename(char *dst, unsigned long capacity, t_symbol *nameSpace, t_symbol *name);

#endif
