/* The MIDI output objects: six box classes that build one kind of channel message from their
 * inlets ("noteout", "polyout", "ctlout", "pgmout", "touchout", "bendout"), the raw byte sender
 * "midiout", and "midiformat", which builds MIDI bytes from its inlets and sends them out of its
 * outlet instead of to a port.
 *
 * The port objects hand their bytes to the port's driver (sysmidi_sendbytes) on the thread on
 * which their message arrives; nothing is queued. A channel object without a named port finds
 * its port from its channel: channel c goes to the output port whose channel offset is (c - 1)
 * with its low four bits cleared, with the status channel (c - 1) & 15.
 *
 * When the object's patcher runs as a device inside a host sequencer (an object under
 * "##pluginterface##" in the patcher's obex whose `plugcontext` attribute is 1), the port comes
 * from that interface ("midioutport", see midi_hostinterface in midiin.h) and "port" messages and
 * double-clicks are ignored.
 *
 * C-compatible. */
#ifndef NOX_INTERNALS_MIDIOUT_H
#define NOX_INTERNALS_MIDIOUT_H

#include "core/kernel/kernel_types.h"
#include "midisystem/sysmidi.h"

NOX_EXTERN_C_BEGIN

/* The record shared by the six channel output classes. */
typedef struct _stdout {
    t_object s_ob;
    unsigned short s_status;   /* status base + ((channel - 1) & 15) */
    short s_data;              /* the stored data byte, 0..127 */
    t_sysmidiport *s_port;     /* or null: found from the channel at the next send */
    short s_named;             /* the port was chosen by name, letter or menu */
    unsigned short s_chan;     /* global output channel, 1..the output channel count */
    char s_enabled;
    unsigned char s_base;      /* 0x90, 0xA0, 0xB0, 0xC0, 0xD0 or 0xE0 */
    unsigned char s_count;     /* bytes sent: 3 or 2 */
    unsigned char s_datafirst; /* the stored byte goes before the value */
    unsigned char s_abbrev;    /* the port abbreviation from the arguments or "port" */
    t_object *s_host;          /* the host's plug-in interface, or null */
} t_stdout;

/* The raw byte sender. */
typedef struct _midiout {
    t_object m_ob;
    t_sysmidiport *m_port;
    short m_enabled;
    short m_abbrev;
    t_object *m_host;
} t_midiout;

/* Builds channel messages without a port. */
typedef struct _midiformat {
    t_object f_ob;
    void *f_outlet;
    t_atom_long f_poly;        /* 0xA0 | channel nibble */
    t_atom_long f_note;        /* 0x90 | nibble */
    t_atom_long f_ctl;         /* 0xB0 | nibble */
    t_atom_long f_pgm;         /* 0xC0 | nibble */
    t_atom_long f_touch;       /* 0xD0 | nibble */
    t_atom_long f_bend;        /* 0xE0 | nibble */
} t_midiformat;

/* Register one class each in "box"; calling one again does nothing. */
void bendout_initclass(void);
void ctlout_initclass(void);
void midiformat_initclass(void);
void noteout_initclass(void);
void midiout_initclass(void);
void pgmout_initclass(void);
void polyout_initclass(void);
void touchout_initclass(void);

NOX_EXTERN_C_END

#endif
