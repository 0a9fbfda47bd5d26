/* The MIDI input objects.
 *
 * Channel objects (notein, polyin, ctlin, pgmin, touchin, bendin) take one kind of decoded channel
 * message from the named buses the MIDI dispatch feeds ("##stdin_<class>##"); byte objects (midiin,
 * sysexin, rtin) take raw, system-exclusive or real-time bytes ("##midiin_<class>##"); midiparse
 * decodes bytes sent to its inlet. The first registration of a channel class makes the six channel
 * buses, the first registration of a byte class the three byte buses; they live for the process.
 *
 * Also here: the host-interface lookup shared by the MIDI port objects (a patcher running as a
 * device inside a host sequencer gives the objects their ports), and the time-code functions
 * (no time-code class is registered).
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_MIDIIN_H
#define NOX_INTERNALS_MIDIIN_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _sysmidiport;
struct _through;
struct _scheduler;
struct _clock;

/* ---- records -------------------------------------------------------------------------------- */

/* The record shared by the channel input classes. */
typedef struct _stdin {
    t_object s_ob;
    struct _sysmidiport *s_port;   /* the port listened to; null: every input port */
    t_atom_long s_fixedchannel;    /* 0 none; 1..input channels: no channel outlet, filter */
    void *s_valueout;              /* leftmost outlet */
    void *s_secondout;             /* middle outlet (velocity, or the number), or null */
    void *s_chanout;               /* rightmost channel outlet, or null with a fixed channel */
    char s_enabled;
    char s_abbrev;                 /* 0 none, 1..26: kept to find a port again on deletion */
    char s_numberinmiddle;         /* 1 for ctlin and polyin */
    t_atom_long s_match;           /* controller or key to pass; -1 (any negative): every one */
    t_object *s_hostinterface;     /* the host's plug-in interface, or null */
    struct _through *s_bus;        /* the bus joined */
    struct _scheduler *s_sched;    /* the scheduler the bus was joined with (left with it) */
} t_stdin;

/* The record shared by the byte input classes. */
typedef struct _midiin {
    t_object m_ob;
    void *m_out;
    char m_enabled;
    struct _sysmidiport *m_port;   /* null: receives nothing */
    short m_portnumber;            /* the first creation number */
    char m_abbrev;
    short m_bynumber;              /* 1 when the port was chosen through the port number */
    t_object *m_hostinterface;
    struct _through *m_bus;
    struct _scheduler *m_sched;
} t_midiin;

/* midiparse: outlets left to right, the last status byte and a pending first data byte. */
enum {
    MIDIPARSE_NOTE = 0,
    MIDIPARSE_POLY = 1,
    MIDIPARSE_CONTROL = 2,
    MIDIPARSE_PROGRAM = 3,
    MIDIPARSE_TOUCH = 4,
    MIDIPARSE_BEND = 5,
    MIDIPARSE_CHANNEL = 6,
    MIDIPARSE_OUTLETS = 7
};

typedef struct _midiparse {
    t_object p_ob;
    void *p_out[MIDIPARSE_OUTLETS];
    t_atom_long p_status;          /* -1 none */
    t_atom_long p_pending;         /* -1 none */
} t_midiparse;

/* ---- classes (one initialiser per class; each registers its class once) --------------------- */

void bendin_initclass(void);
void ctlin_initclass(void);
void midiin_initclass(void);
void notein_initclass(void);
void midiparse_initclass(void);
void pgmin_initclass(void);
void polyin_initclass(void);
void rtin_initclass(void);
void sysexin_initclass(void);
void touchin_initclass(void);

/* The functions of the channel family that no message is bound to: clear the port of an object
 * without a host interface; do nothing. */
void stdin_clearport(t_stdin *x);
void stdin_nothing(t_stdin *x);

/* ---- host interface (shared with the output objects) ---------------------------------------- */

/* The plug-in interface of the object's patcher (the patcher under "#P" in the object's obex, its
 * obex entry "##pluginterface##") when its "plugcontext" attribute is 1, else null. */
t_object *midi_hostinterface(t_object *x);
/* Asks the interface for a port with the message ("midiinport" or "midioutport") while its
 * "plugcontext" is still 1; null otherwise. */
struct _sysmidiport *midi_hostport(t_object *hostinterface, t_symbol *message);

/* ---- time code ------------------------------------------------------------------------------ */

/* The time-code record. Its class definition (c_tcin) exists but start-up does not call it; its
 * creator makes no object. */
typedef struct _tcin {
    t_object t_ob;
    void *t_timeout;               /* the time in bits */
    void *t_lockout;               /* the lock flag */
    struct _clock *t_clock;        /* the lock watchdog */
    t_atom_long t_nibbles[8];      /* quarter-frame nibbles q0..q7 */
    t_atom_long t_lastframe;       /* -1 none */
    t_atom_long t_lastbits;        /* -1 none */
    t_atom_long t_offset;
    t_atom_long t_resolution;
    char t_enabled;
} t_tcin;

void c_tcin(void);
void *xtcin_new(t_symbol *s, long argc, t_atom *argv);
/* The time in bits of eight quarter-frame nibbles at f frames per second. */
t_atom_long tcin_bits(const t_atom_long nibbles[8], t_atom_long framerate);
/* Losing the lock: nibbles 0, last frame values -1, 0 on the lock-flag outlet, clock stopped. */
void tcin_unlock(t_tcin *x);
void tcin_offset(t_tcin *x, t_atom_long offset);
void tcin_resolution(t_tcin *x, t_atom_long resolution);
void tcin_enable(t_tcin *x, t_atom_long on);
void tcin_assist(t_tcin *x, void *box, long message, long index, char *text);

NOX_EXTERN_C_END

#endif
