/* The global receiver `nox`: one object of the class "nox" (in the "nobox" name space), bound to
 * the symbol `nox`, that takes the messages addressed to the application as a whole. The class
 * also carries the application's preferences as attributes.
 *
 * Messages run on the sender's thread. Settings of this module are atomics; work that touches
 * windows, menus or the cursor is handed to the main thread. Each group of messages is bound by
 * its own function, called from nox_initclass in a fixed order.
 *
 * Also here: the video-extension placeholder bound to "quiver" and "qvr", and the support
 * information dictionary bound to "#nox:supportinfo". C-compatible. */
#ifndef NOX_SHELL_NOX_H
#define NOX_SHELL_NOX_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _noxclass;

/* The object. Every field is an attribute of the class, invisible to users; the first seven may
 * be written only by the program's own code. */
typedef struct _nox {
    t_object n_ob;
    t_object *activewindow;
    t_object *activenonfloatingwindow;
    t_symbol *fontpanelfontname;
    float fontpanelfontsize;
    char fontpanelfontface;
    double fontpanelfontcolor[4];
    char quitting;
    t_atom_long eventinterval;
    double mixerlatency;
    double mixerramptime;
    char mixerparallel;
    char mixerasyncmode;
    char mixergbitmode;
    char usedynamicdocs;
    char opennoxzip;
    char scrollbarmode;
    t_atom_long isruntime;
} t_nox;

/* Start-up step: the creator object "#N", the class, the object bound to `nox`, the
 * "g_nox_newest" binding, the preference defaults, the linked-node class and the placeholder
 * bound to "quiver" and "qvr". */
void m_obj_init(void);
void nox_initclass(void);
void *nox_new(void);
/* The class of `nox` (null before nox_initclass). */
struct _noxclass *nox_class(void);
/* The object bound to `nox` (null before start-up). */
t_object *nox_get(void);

/* The tick serial number: 1 at load, incremented by every main-thread tick. */
extern t_atom_long g_nox_serialno;
t_atom_long serialno(void);

/* Show the clue window at start-up: the "cluewindow_startup" preference; clear at load. */
extern char g_clue_startupwind;

/* Sends a getter's answer: the message with its atoms to the object bound to the reply name;
 * nothing when no object is bound. */
void nox_reply(t_symbol *replyname, t_symbol *msg, long ac, t_atom *av);

/* The support information dictionary, made once and bound to "#nox:supportinfo"
 * (core/shell/nox_support.cpp). */
void nox_initsupportinfo(void);

/* The video-extension placeholder: the object bound to "quiver" when there is one, else a new
 * placeholder. */
void *quiverdummy_new(void);
void quiverdummy_initclass(void);

NOX_EXTERN_C_END

#endif
