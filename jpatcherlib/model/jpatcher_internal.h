// What the patcher model's files share and nothing outside the model reads: the class-wide
// tables, preference reads with their built-in defaults, and small helpers over views and boxes.
#ifndef NOX_MODEL_JPATCHER_INTERNAL_H
#define NOX_MODEL_JPATCHER_INTERNAL_H

#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "jpatcherlib/model/jpatcher.h"

namespace nox_model {

// The patcher id table and the global patcher name table (null before the class starts).
t_hashtab *patcherid_table();
t_hashtab *globalname_table();
// The default grid size.
extern double g_defaultgrid[2];

// Reads a preference of `nox` when it is bound and has it, else the built-in default.
t_symbol *pref_getsym(const char *name, t_symbol *def);
double pref_getfloat(const char *name, double def);
long pref_getchar(const char *name, long def);

// Calls fn(view, arg) for each view of the patcher (a snapshot, so a view may leave meanwhile).
void for_each_view(t_jpatcher *x, void (*fn)(t_object *view, void *arg), void *arg);
t_object *first_view(t_jpatcher *x);
// Sends a message by name to the view when it answers it (silently otherwise).
void *view_method(t_object *view, t_symbol *s, void *a = nullptr, void *b = nullptr);

// Registers the attributes of the patcher class (in table order) and their messages.
void register_attributes(t_noxclass *c);
// Binds the messages of the patcher class.
void register_messages(t_noxclass *c);
// Binds the name-table messages ("getnamedbox", "getboxnames", "objectname").
void register_name_messages(t_noxclass *c);
// Adds "key=value|flag|..." inspector metadata to a class attribute.
void add_metadata(t_noxclass *c, t_symbol *name, t_symbol *attrtype, const char *meta);

// Background flag of a box (boxes are jbox records).
inline bool box_background(void *b) { return static_cast<t_jbox *>(b)->b_background != 0; }

// The patcher of a box, as a patcher record (null when none).
inline t_jpatcher *box_patcher(t_jbox *b) { return b ? reinterpret_cast<t_jpatcher *>(b->b_patcher) : nullptr; }

// Font height ratio through the font layer's hook; 0 when no font can be made.
double font_heightratio(t_symbol *name, long italic, long bold, double size);

} // namespace nox_model

#endif
