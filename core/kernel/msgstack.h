/* Message trace stack and step debugger.
 *
 * While tracing is on, every sending call records the message it sends on a per-thread stack of
 * entries (sender, selector, copied arguments, receiver, outlet and inlet numbers) and, before
 * each hand-over, lets the debugger stop: at a connection carrying a watchpoint, or at every
 * hand-over while the user steps. Stopping runs a nested loop on the main thread (the
 * application's event loop, reached through a hook) until the user steps, continues or aborts.
 *
 * C-compatible. */
#ifndef NOX_KERNEL_MSGSTACK_H
#define NOX_KERNEL_MSGSTACK_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _outlet;
struct _dll;
struct _linklist;

/* The most arguments an entry copies. */
#define MSG_STACK_MAXARGS 256
/* The most statistics records made in the whole run. */
#define MSG_STACK_MAXSTATS 100000

typedef struct _msg_stack_node {
    t_object n_ob;
    struct _msg_stack_node *n_below;
    struct _msg_stack_node *n_above;
    t_symbol *n_selector;
    t_atom_long n_count;
    t_atom *n_args;          /* n_count copied atoms, freed with the entry */
    t_object *n_source;
    t_object *n_destination;
    t_atom_long n_outlet;
    t_atom_long n_inlet;     /* the receiving inlet's number (0: the object itself) */
    t_atom_long n_watchpoint;
} t_msg_stack_node;

typedef struct _msg_stack_stats {
    t_object s_ob;
    struct _msg_stack_stats *s_parent;
    struct _linklist *s_children;
    t_symbol *s_selector;
    t_atom_long s_count;
    t_atom s_args[4];
    t_object *s_sender;
    t_symbol *s_receiverclass;
    double s_start;
    double s_end;
} t_msg_stack_stats;

typedef struct _msg_stack {
    t_object s_ob;
    void *s_thread;          /* the owning thread's handle */
    t_atom_long s_clients;
    t_msg_stack_node *s_bottom;
    t_msg_stack_node *s_top;
    t_msg_stack_stats *s_statroot;
    t_msg_stack_stats *s_statcurrent;
    struct _linklist *s_statfinished;
    void *s_lock;            /* t_systhread_mutex */
} t_msg_stack;

/* Debugger state (plain bytes, written by the main thread). */
extern volatile char g_msg_debug_stepping;
extern volatile char g_msg_debug_wantabort;
extern volatile char g_msg_debug_intraceloop;
extern volatile char g_msg_debug_ignorebreaks;
extern volatile char g_msg_debug_autostep;
extern double g_msg_debug_autostepinterval;
extern double g_msg_debug_nextsteptime;
extern t_atom_long g_msg_debug_stat_count;

/* The trace switch. The application shell's trace_enable sets it; the delivery calls read it. */
void msg_debug_settracing(long on);
long msg_debug_tracing(void);
/* 1 when the calling thread's delivery calls are traced now. */
long msg_debug_traced(void);

/* What the application provides. Each is null until the application sets it:
 * run             the nested event loop; returns once quit has been called
 *                 (null: `run` is sent to the thing of "noxapplication" when there is one);
 * quit            ends the nested loop (null: `quit` to the thing of "noxapplication");
 * quitting        1 when the application is quitting;
 * tracing_ended   called when tracing switched itself off after auto-continue (redraws the
 *                 watchpoints, releases the overdrive lock taken by tracing). */
typedef struct _msg_debug_hooks {
    void (*run)(void);
    void (*quit)(void);
    long (*quitting)(void);
    void (*tracing_ended)(void);
} t_msg_debug_hooks;
void msg_debug_sethooks(const t_msg_debug_hooks *hooks);

/* Used by the delivery calls. */
t_msg_stack *msg_stack_current(void);
t_msg_stack_node *msg_stack_push(t_msg_stack *x, t_object *destination, t_symbol *s, long argc,
                                 const t_atom *argv);
t_msg_stack_node *message_debug_push_outlet(t_msg_stack *x, struct _outlet *outlet, t_symbol *s,
                                            long argc, const t_atom *argv);
void message_debug_outlet_target(t_msg_stack *x, struct _outlet *outlet, struct _dll *connection);
void message_debug_pop_outlet(t_msg_stack *x, struct _outlet *outlet);
void message_debug_abort_pop_check(t_msg_stack *x, struct _outlet *outlet);
void msg_stack_pop(t_msg_stack *x);
void msg_stack_obliterate(t_msg_stack *x);
t_msg_stack_node *msg_stack_top(t_msg_stack *x);

/* Used by the debugger's commands and windows. */
void msg_debug_step(void);
void msg_debug_continue(void);
void msg_debug_abort(void);
long msg_debug_autocontinue(void);
void msg_debug_pause(void);
long msg_debug_canstep(void);
long msg_debug_canpause(void);
void msg_debug_setautostep(long on);
void msg_debug_pollautostep(void);
t_atom_long msg_stack_objectcount(void);
long msg_stack_contains_object(t_object *x);
t_object *msg_stack_node_hilite(t_msg_stack_node *x);
void msg_stack_traceloop(t_msg_stack *x);
void msg_stack_init(void);

/* Entries: number of entries from this one to the top, the one n above, source, destination. */
t_atom_long msg_stack_node_getsize(t_msg_stack_node *x);
t_msg_stack_node *msg_stack_node_getindex(t_msg_stack_node *x, t_atom_long n);

/* Statistics. */
t_msg_stack_stats *msg_stack_stats_push(t_msg_stack *x, t_object *receiver, t_symbol *s, long argc,
                                        const t_atom *argv);
void msg_stack_stats_pop(t_msg_stack *x);
void msg_stack_stats_print(t_msg_stack_stats *x, long depth);

NOX_EXTERN_C_END

#endif
