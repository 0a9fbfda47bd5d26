/* The MIDI system: one kernel object (class "sysmidi", bound to "#SM") that loads MIDI driver
 * objects, keeps the input and output port lists, buffers incoming bytes in one ring that driver
 * threads fill and the scheduler poll drains, dispatches packets to the MIDI input objects through
 * named buses, hands outgoing bytes to the drivers, and keeps each driver's port settings in a
 * settings file.
 *
 * Threads: driver threads call only sysmidi_enqbigpacket / sysmidi_enqpacket. The poll's thread
 * reads the ring and dispatches. Everything else runs on the main thread.
 *
 * C-compatible. */
#ifndef NOX_MIDISYSTEM_SYSMIDI_H
#define NOX_MIDISYSTEM_SYSMIDI_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _linklist;
struct _scheduler;
struct _binbuf;

/* ---- records -------------------------------------------------------------------------------- */

/* The five-word parse state of a port, written only by the dispatch. */
typedef struct _sysmidistate {
    t_atom_long kind;          /* (last status >> 4) & 7 */
    t_atom_long channel;       /* (last status & 15) + the port's channel offset, 0-based */
    t_atom_long insysex;       /* 0 or 1 */
    t_atom_long count;         /* byte count of the packet being dispatched */
    unsigned char *bytes;      /* bytes of the packet being dispatched */
} t_sysmidistate;

/* Creation flags of a port. */
enum {
    SYSMIDI_PORT_ENABLED = 1,
    SYSMIDI_PORT_DYNAMIC = 2,
    SYSMIDI_PORT_SAVED = 4
};

typedef struct _sysmidiport {
    t_symbol *name;            /* as the driver gave it; looked up by identity */
    t_object *driver;          /* the owning driver */
    t_atom_long reference;     /* the driver's value, shown by "midilist" */
    t_atom_long id;            /* from sysmidi_uniqueid, 1 or more */
    short abbrev;              /* 0 none, 1..26 for a..z */
    short offset;              /* channel offset, by convention a multiple of 16 */
    char enabled;
    char dynamic;
    char saved;
    char marked;               /* set to have sysmidi_deletemarked delete the port */
    t_atom_long data1;         /* driver data, see sysmidi_data1toport */
    t_atom_ulong driverflags;  /* bit 2: shown in text style 2 by the setup window */
    t_atom_ulong reserved;     /* 0; the MIDI system marks a deleted record here */
    t_sysmidistate state;
} t_sysmidiport;

/* The layout every driver object has after its header. */
typedef struct _sysmididriver {
    t_object d_ob;
    t_symbol *d_name;          /* settings file name, "midilist", case-insensitive lookup */
    char d_available;          /* set by the driver's "mididriverinfo" when it can work */
    void (*d_send)(struct _sysmididriver *driver, t_sysmidiport *port, long n, long b1, long b2,
                   long b3);
} t_sysmididriver;

typedef struct _sysmidi {
    t_object s_ob;
    short s_inchans;           /* 16 x input ports; 16 until the drivers are loaded */
    short s_outchans;
    t_atom_long s_capacity;    /* 150,000 */
    t_atom_long s_read;        /* offset of the next packet to read */
    t_atom_long s_write;       /* offset where the next packet is written */
    t_atom_long s_wraplimit;   /* == capacity */
    unsigned char *s_ring;     /* capacity + 300 bytes */
    struct _linklist *s_drivers;
    struct _linklist *s_inports;
    struct _linklist *s_outports;
    short s_portsopened;
    t_atom_long s_reserved;
    short s_supportfolder;
} t_sysmidi;

enum {
    SYSMIDI_RING_CAPACITY = 150000,
    SYSMIDI_RING_SLACK = 300
};

/* ---- start, stop and state ------------------------------------------------------------------ */

void sysmidi_init(void);
void sysmidi_stop(void);
t_sysmidi *sysmidi_getinstance(void);
long sysmidi_usingdriver(void);
long sysmidi_hasdriver(void);
long sysmidi_numinports(void);
long sysmidi_numoutports(void);
long sysmidi_inchans(void);
long sysmidi_outchans(void);
void sysmidi_openports(void);
void sysmidi_finishsetup(t_sysmidi *x);
long sysmidi_nodriver(t_sysmidi *x);
void sysmidi_resume(void);
void sysmidi_suspend(void);
void sysmidi_changed(void);
void sysmidi_dochanged(void);
long sysmidi_deleted(void);

/* Loading drivers: 0, or -1 when the folder cannot be opened. */
long sysmidi_tryfolder(t_sysmidi *x, short folder);
void sysmidi_trydriver(t_sysmidi *x, uint32_t type, short folder, const char *filename);
void sysmidi_adddriver(t_sysmidi *x, t_symbol *name, t_object *driver);
/* The folder the drivers were loaded from (path id), or 0 when none was (fall-back driver). */
short sysmidi_driverfolder(void);

/* ---- functions for drivers ------------------------------------------------------------------ */

t_atom_long sysmidi_uniqueid(void);
t_sysmidiport *sysmidi_createport(t_atom_long id, t_atom_long reference, t_symbol *name,
                                  t_object *driver, long isinput, long flags);
void sysmidi_deletemarked(long isinput);
void sysmidi_deleteport(t_symbol *name, long isinput);
void sysmidi_enqbigpacket(t_sysmidiport *port, const unsigned char *bytes, long n, long notstamped,
                          double time);
void sysmidi_enqpacket(t_sysmidiport *port, const unsigned char *bytes, long n, long notstamped,
                       double time);
typedef long (*t_sysmidi_portfn)(t_sysmidiport *port, void *arg);
long sysmidi_iterate(t_sysmidi_portfn fn, void *arg, long isinput);

/* ---- port lookups (first port in list order; null / 0 / -1 when none) ---------------------- */

t_sysmidiport *sysmidi_indextoport(long index, long isinput);
t_atom_long sysmidi_indextoid(long index, long isinput);
t_symbol *sysmidi_indextoname(long index, long isinput);
t_sysmidiport *sysmidi_idtoport(t_atom_long id, long isinput);
long sysmidi_idtoindex(t_atom_long id, long isinput);
t_symbol *sysmidi_idtoname(t_atom_long id, long isinput);
long sysmidi_idtooffset(t_atom_long id, long isinput);
t_object *sysmidi_idtodriver(t_sysmidi *x, t_atom_long id, long isinput);
t_sysmidiport *sysmidi_nametoport(t_symbol *name, long isinput);
t_atom_long sysmidi_nametoid(t_symbol *name, long isinput);
t_sysmidiport *sysmidi_abbrevtoport(long abbrev, long isinput);
t_atom_long sysmidi_abbrevtoid(long abbrev, long isinput);
t_sysmidiport *sysmidi_offsettoport(long offset, long isinput);
t_atom_long sysmidi_offsettoid(long offset, long isinput);
t_atom_long sysmidi_chantoid(long channel, long isinput);
t_atom_long sysmidi_rawport(long isinput, long k);
t_sysmidiport *sysmidi_data1toport(t_atom_long value, long isinput);
long sysmidi_porttoindex(t_sysmidiport *port, long isinput);
long sysmidi_numdriverports(t_sysmidi *x, t_object *driver, long isinput);
t_sysmidiport *sysmidi_indextodriverport(t_sysmidi *x, t_object *driver, long index, long isinput);

/* ---- the MIDI objects' side ----------------------------------------------------------------- */

t_atom_long sysmidi_parseport(t_symbol *name, long isinput, long *abbrev, long *found);
void sysmidi_sendbytes(t_sysmidiport *port, long n, long b1, long b2, long b3);
/* Non-zero for the record of a deleted port. Deleted records are never freed while the process
 * runs (packets in the ring and MIDI objects may still name them): they are off every list, their
 * driver is null, the dispatch drops their packets and sysmidi_sendbytes ignores them. */
long sysmidi_portisdead(const t_sysmidiport *port);

/* ---- ring and dispatch ---------------------------------------------------------------------- */

/* 0 when a packet was taken, -1 when the ring is empty or there is no MIDI system (outputs
 * untouched). The bytes stay valid until the next call on the same thread. */
long sysmidi_rcvpacket(t_sysmidiport **port, unsigned char **bytes, double *time, long *n);
void sched_midipacket_scheduler(t_sysmidiport *port, unsigned char *bytes, long n,
                                struct _scheduler *s, double time);
void sched_midipacket(t_sysmidiport *port, unsigned char *bytes, long n, double time);
void sysmidi_critical_enter(void);
void sysmidi_critical_exit(void);
void sysmidi_initqueue(t_sysmidi *x);
void sysmidi_initstate(t_sysmidistate *state);
/* Packets the writer dropped because the ring was full (or the packet too long). */
t_atom_ulong sysmidi_droppedpackets(void);

/* ---- settings, requests and menus ----------------------------------------------------------- */

long sysmidi_inputdialog(t_symbol *classname, long flags, t_sysmidiport **port);
long sysmidi_outputdialog(t_symbol *classname, long flags, t_sysmidiport **port);
t_symbol **sysmidi_listportitems(long flags, t_sysmidiport *current, long isinput, long *count,
                                 t_symbol ***items);
void sysmidi_listinfo(void);
void sysmidi_setup(void);
void sysmidi_savedriverprefs(t_object *driver, t_sysmidi *x);
void sysmidi_saveprefs(t_sysmidi *x);
void sysmidi_driverprefname(t_object *driver, char *buffer);
void sysmidi_restoreprefs(t_sysmidi *x, t_object *driver);
void sysmidi_copysupport(short folder);
void sysmidi_copypatcher(const char *name);

NOX_EXTERN_C_END

#endif
