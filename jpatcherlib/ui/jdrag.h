/* The drag object of drags inside the application: the dragged items, the drop actions the
 * object under the mouse offers, the choice of one action on the drop (a menu for three or
 * more), the box makers a drop action uses, colour drags and the inquiry of the drag roles an
 * object takes. The toolkit passes only a text between a drag source and a drop target: the
 * description (jdrag_tostring), which names a live drag by its serial number
 * (docs/drag-and-drop.md). Main thread only. C-compatible. */
#ifndef NOX_JPATCHERLIB_UI_JDRAG_H
#define NOX_JPATCHERLIB_UI_JDRAG_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _dictionary;
struct _linklist;

/* A function (object) -> the toolkit component (a juce::Component *) showing the dragged object,
 * for the drag image; null when none. */
typedef void *(*t_jdrag_componentfinder)(t_object *object);

/* Makes the classes "jdrag" (registered in "nobox"), "dragitem" and "dropaction" and installs
 * the drag services of the patcher model (jpatcher_setdragservices). Once. */
void jdrag_initclass(void);

/* An empty drag (no items, no actions); freed with object_free by its source. */
t_object *jdrag_new(void);
/* Appends an item: the dragged object and an optional component finder. */
void jdrag_addsource(t_object *drag, t_object *object, t_jdrag_componentfinder finder);
/* The drag's description, in a buffer shared with jdrag_color_tostring (valid until the next
 * call of either); an empty text for anything but a live drag. */
const char *jdrag_tostring(t_object *drag);
/* The live drag the text names, or null (an empty text, a text of another form, a freed drag). */
t_object *jdrag_fromstring(const char *text);
/* The description of the colour's drag: one drag per colour, kept for the program's life. */
const char *jdrag_color_tostring(double red, double green, double blue, double alpha);

long jdrag_itemcount(t_object *drag);
/* The item's object, or null. */
t_object *jdrag_getobject(t_object *drag, long index);
/* The item's name (its object's "getname"), quoted as message text when `quote` is set, in a
 * shared buffer of 4096 bytes (a longer name is cut) valid until the next call; an empty text
 * (never null) without an item or a name. */
const char *jdrag_getitemstring(t_object *drag, long index, long quote);
/* The item's name reduced to its file name without a known file-type suffix; null without an
 * item. */
t_symbol *jdrag_getitemsymbol(t_object *drag, long index);
/* The names of all items that have one, as symbol atoms in a new array the caller frees
 * (sysmem_freeptr); 0 and null when there are none. */
void jdrag_attribute_getnames(t_object *drag, long *count, t_atom **atoms);
/* The drop point in the receiver's coordinates (whole numbers). */
void jdrag_getlocation(t_object *drag, double *x, double *y);
/* The drop point in screen coordinates. */
void jdrag_setglobalcoords(t_object *drag, long x, long y);
void jdrag_getglobalcoords(t_object *drag, long *x, long *y);
/* A new box made from the drop is placed 40 above this box (forgotten once used). */
void jdrag_setboxlocation(t_object *drag, t_object *box);

/* Adds a drop action: on the drop `owner` (the receiver when null) gets `message` with
 * (drag, item index, view, data) once per item. The menu shows `text` with its first "%s"
 * replaced by the first item's name. During an inquiry it gives the message to the records not
 * completed yet instead. */
void jdrag_add(t_object *drag, t_object *owner, t_symbol *message, const char *text, void *data);
/* The standard actions for a file dropped onto a box (read it with `message`; when the box's
 * patcher is unlocked, also connect a message box) or onto an object. */
void jdrag_box_add(t_object *drag, t_object *box, t_symbol *message);
void jdrag_object_add(t_object *drag, t_object *object, t_symbol *message);
void jdrag_clearactions(t_object *drag);
long jdrag_actioncount(t_object *drag);
/* The action's menu text as added (index from 0), or null. */
const char *jdrag_actiontext(t_object *drag, long index);
t_symbol *jdrag_actionmessage(t_object *drag, long index);

/* 1 when the items carry the drag role (attribute "dragrole"): all of them (0 without items), or
 * with `any` set at least one. During an inquiry: records the role and answers 1. */
long jdrag_matchdragrole(t_object *drag, t_symbol *role, long any);
/* The same test for the symbol value of any attribute. */
long jdrag_matchproperty(t_object *drag, t_symbol *attribute, t_symbol *value, long any);

/* The drag roles an object takes: a new list of t_jdrag_inquiry records (jpatcher_drag.h) into
 * *list, left alone when it takes none; jdrag_freeinquirylist frees it. */
void jdrag_inquire(t_object *object, struct _linklist **list);
void jdrag_freeinquirylist(struct _linklist *list);

/* Performs a drop onto `receiver`: stores the drop point rounded, chooses an action (the first;
 * with two and the option key held the second; with three or more from a menu) and sends it
 * once per item. `selector` is not used. */
void jdrag_process_drop(t_object *drag, t_object *receiver, t_object *view, t_symbol *selector, double x,
                        double y);

/* Make a box at the drop point (or 40 above the origin box) through the controller of the view's
 * patcher; the new box or null. jdrag_createobject takes over the dictionary. */
t_object *jdrag_createobject(t_object *drag, t_object *view, struct _dictionary *box, long item);
t_object *jdrag_createmessage(t_object *drag, t_object *view, t_symbol *message, long count, t_atom *atoms);
t_object *jdrag_createnewobj(t_object *drag, t_object *view, t_symbol *classname, const char *argtext);

/* Starts a toolkit drag of the drag with an image of its items' components, from the first
 * item's component (or the view's box view of its object). Nothing happens when that component
 * lies in no drag container. */
void jdrag_start(t_object *drag, t_object *view);

NOX_EXTERN_C_END

#endif
