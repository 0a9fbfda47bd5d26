/* Watchpoints: class "wiretap" ("nobox"), one on a patch cord's kernel connection. A watchpoint
 * can watch (while message tracing is on, every message passing the connection is recorded: the
 * last message, a count and a ring of the last 2,048 atoms) and break (the step debugger stops
 * before the connection while tracing). Numbers run from 1 to 1,000, unique in the program; 0
 * when none is free. Watchpoints are made and removed by their cord ("wiretap_info", "addwiretap",
 * "removewiretap", "disablewiretap") and saved with it ("watchpoint_id", "watchpoint_flags").
 *
 * Also: the history ring (class "history", "nobox") and the cord side of watchpoints.
 *
 * Threads: recording ("monitor") runs on the thread that sends through the outlet, and only while
 * tracing is on. Switching tracing on locks overdrive off, so while recording is possible messages
 * run on the main thread, where every other change is made: the watchpoint, its history, the
 * number table and the watchpoint list therefore take no locks. C-compatible. */
#ifndef NOX_MODEL_WIRETAP_H
#define NOX_MODEL_WIRETAP_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _jpatcher;
struct _jpatchline;
struct _outlet;
struct _dictionary;

/* Flags of a watchpoint: the same bits as the connection's (DLL_FLAG_MONITOR, DLL_FLAG_WATCHPOINT). */
enum { WIRETAP_FLAG_WATCH = 1, WIRETAP_FLAG_BREAK = 2 };
/* The highest number; numbers run from 1. */
#define WIRETAP_MAXID 1000
/* Atoms a watchpoint's history keeps. */
#define HISTORY_DEFAULTSIZE 2048
/* Most atoms the recent-history text shows. */
#define HISTORY_MAXRECENT 16

/* history: a ring of atoms. Invariants: 0 <= count <= capacity; start is 0 until the ring is
 * full, then the index of the oldest atom. Owns atoms. */
typedef struct _history {
    t_object ob;
    long capacity;
    long start;
    long count;
    t_atom *atoms;
} t_history;

/* wiretap: a watchpoint. Invariants: in the watchpoint list exactly while alive; id 0 or its slot
 * of the number table taken; lastatoms holds lastcount atoms (null when 0). Owns lastatoms and
 * the history. outlet and inlet are the cord's connection as last attached. */
typedef struct _wiretap {
    t_object ob;
    t_symbol *classname;
    struct _jpatcher *patcher;
    t_object *sourceobject;
    t_object *destobject;
    struct _jpatchline *patchline;
    struct _outlet *outlet;
    long id;
    long lastcount;
    t_atom *lastatoms;
    void *inlet;
    long count;
    t_history *history;
    long historyon;
    int32_t flags;
} t_wiretap;

/* ---- the watchpoint ---- */

/* Registers "wiretap", "history" and the Watchpoints window's classes, binds "tapcontroller_show",
 * defines the preference "tapwindow_rect", makes the list and clears the number table. Once. */
void wiretap_initclass(void);
t_wiretap *wiretap_new(struct _outlet *outlet, t_object *source, t_object *dest, void *inlet,
                       struct _jpatcher *patcher, struct _jpatchline *cord, long id, long flags);
void wiretap_free(t_wiretap *x);
/* Records one message (the connection's "monitor"); nothing while tracing is off. */
void wiretap_monitor(t_wiretap *x, t_symbol *s, long argc, t_atom *argv);
/* Takes the monitor off the connection. */
void wiretap_remove(t_wiretap *x);
/* Re-attaches the monitor with the flags and tells the cord "linechanged". */
void wiretap_setflags(t_wiretap *x, long flags);
long wiretap_count(void);
/* The watchpoint at index i of the list (increasing numbers), or null. */
t_wiretap *wiretap_getindex(long i);
/* Every watched cord notifies "linechanged"; the Watchpoints window redraws its rows. */
void wiretap_redraw(void);
/* The requested number when it is free (1 to 1,000), else the lowest free one; 0 when all are taken. */
long wiretap_newid(long requested);
void wiretap_freeid(long id);
/* The watchpoint's "lastmessage" as text (the caller frees it with sysmem_freeptr), or null. */
char *wiretap_lastmessagetext(t_wiretap *x);

/* ---- the history ---- */

t_history *history_new(long capacity);
void history_appendatom(t_history *h, const t_atom *a);
void history_append(t_history *h, long n, const t_atom *atoms);
/* 0, or -1 when i is out of 0 .. count - 1. Index 0 is the oldest atom. */
long history_getatom(t_history *h, long i, t_atom *a);
long history_getcount(t_history *h);
void history_clear(t_history *h);
long history_wrapping(t_history *h, long n);
/* Up to n (3 when 0, at most 16) atoms before the newest, newest first, as text in the caller's
 * buffer of the given size; empty with fewer than two atoms. */
void history_textrecent(t_history *h, long n, long size, char *text);
/* The text of the first n atoms, oldest first. With *size 0 a buffer is made (the caller frees
 * it with sysmem_freeptr) and *size set to its length; else the text goes into *text, cut to fit. */
void history_totext_count(t_history *h, long n, long flags, long *size, char **text);
void history_totext(t_history *h, long flags, long *size, char **text);
/* Opens the whole text in a text window titled "Wiretap History (name)"; nothing when empty. */
void history_open(t_history *h, t_symbol *name);

/* ---- the cord side ---- */

/* Adds a watchpoint to the cord, or changes the flags of the one it has. */
void jpatchline_addwiretap(struct _jpatchline *x, long id, long flags);
void jpatchline_removewiretap(struct _jpatchline *x);
/* Flags 0; the watchpoint keeps its number, count and history. */
void jpatchline_disablewiretap(struct _jpatchline *x);
/* "wiretap_info": [0, 0] removes, anything else adds or updates. */
void jpatchline_setwiretapinfo(struct _jpatchline *x, long id, long flags);
/* Writes "watchpoint_id" and "watchpoint_flags" when the cord has a watchpoint (or asks for one). */
void jpatchline_appendwiretap(struct _jpatchline *x, struct _dictionary *d);
/* The cord's connection was made (again): re-attaches its watchpoint, or adds the one it asks for. */
void jpatchline_wiretapplugged(struct _jpatchline *x);
/* The cord is being freed: its watchpoint goes with it. */
void jpatchline_freewiretap(struct _jpatchline *x);
/* The cord's "notify": a recording of its watchpoint becomes "watchpoint_gotmessage". */
void *jpatchline_notify(struct _jpatchline *x, t_symbol *s, t_symbol *msg, void *sender, void *data);

/* An undoable change of a cord's watchpoint in its patcher's controller: a transaction named by
 * the localized key that sets "wiretap_info" to [id, flags]. 0, or -1 without a controller. */
t_noxerr wiretap_edit(struct _jpatchline *cord, const char *key, long id, long flags);

NOX_EXTERN_C_END

#endif
