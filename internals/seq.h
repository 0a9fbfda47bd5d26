/* seq: a MIDI sequence recorder and player, its Standard MIDI File and text readers and writers,
 * and the record the score follower (follow) shares with it.
 *
 * A sequence is a chain of blocks of 16 events; an event is a 16-bit delta in milliseconds and
 * four MIDI bytes. Two kinds of events carry no MIDI message of their own: status 254 (a
 * placeholder that only carries time: gaps above 65,535 ms and meta events read from files) and
 * the continuation events of a system-exclusive message, which is stored four bytes per event.
 *
 * The object runs on the scheduler's thread; file operations are deferred to the main thread.
 * C-compatible. */
#ifndef NOX_INTERNALS_SEQ_H
#define NOX_INTERNALS_SEQ_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _clock;
struct _toolfile;
struct _binbuf;

#define MSBLOCK_EVENTS 16
/* The most events a sequence holds; reading or recording past it stops with an error, so that a
 * file of absurd times cannot fill the memory with placeholder events. */
#define MIDISEQ_MAXEVENTS (1L << 20)

/* The four-character types of the sequence files. */
#define MIDISEQ_TYPE_MIDI 0x4d696469u /* "Midi" */
#define MIDISEQ_TYPE_TEXT 0x54455854u /* "TEXT" */
#define MIDISEQ_TYPE_RAW 0x6e386e39u  /* "n8n9": a MIDI track without header */

typedef struct _msevent {
    uint16_t e_delta;        /* ms since the previous event */
    unsigned char e_data[4]; /* status, data 1, data 2, data 3 (or four sysex bytes) */
} t_msevent;

typedef struct _msblock {
    struct _msblock *b_next;
    t_msevent b_ev[MSBLOCK_EVENTS];
} t_msblock;

typedef struct _midiseq {
    t_object m_ob;
    t_msblock m_first;        /* the first block, part of the object */
    long m_lastcount;         /* events used in the last block; 0 for an empty sequence */
    void *m_midiout;          /* MIDI bytes out ("int") */
    void *m_doneout;          /* bang at the end of playback (null for follow) */
    t_msblock *m_curblock;    /* cursor: block, end of its used events, current event */
    t_msevent *m_curend;
    t_msevent *m_cur;
    double m_statustime;      /* time of the last status byte received */
    double m_nextpos;         /* sum of the deltas scheduled so far, ms (sync mode) */
    long m_tickcount;
    double m_ticktime;        /* time of the last tick */
    double m_sync;            /* 0 free playback, -1 after a sync start, else the window's end */
    double m_rate;            /* ms of playback per 1,024 ms of sequence time */
    struct _clock *m_clock;   /* runs midiseq_clk */
    unsigned char m_msg[4];   /* the message being recorded */
    double m_rectime;         /* time of the last recorded event */
    t_symbol *m_name;         /* the file name argument, or null */
    char m_playing;
    char m_recording;
    char m_stoponly;
    char m_recstarted;
    char m_insysex;
    char m_index;             /* next byte position in the message (or sysex event) */
    char m_expect;            /* length of the message being recorded */
    char m_writemode;
    /* Private. */
    t_msblock *m_lastblock;   /* the block events are appended to */
    long m_count;             /* events in the sequence */
    unsigned long m_gen;      /* counts every clearing or rebuilding of the blocks */
    char m_full;              /* the event limit was reported */
} t_midiseq;

/* The constructor bound to the creator entry "seq". */
void *midiseq_new(t_symbol *s, long argc, t_atom *argv);
void midiseq_free(t_midiseq *x);

/* Sets up a record made by another class (follow): clock, flags, empty sequence; the outlets are
 * the caller's. */
void midiseq_init(t_midiseq *x, void *midiout, void *doneout);

/* Messages. */
void midiseq_int(t_midiseq *x, t_atom_long n);
void midiseq_bang(t_midiseq *x);
void midiseq_start(t_midiseq *x, t_atom_long speed);
void midiseq_tick(t_midiseq *x);
void midiseq_stop(t_midiseq *x);
void midiseq_record(t_midiseq *x);
void midiseq_append(t_midiseq *x);
void midiseq_delay(t_midiseq *x, t_atom_long ms);
void midiseq_hook(t_midiseq *x, double factor);
void midiseq_print(t_midiseq *x);
void midiseq_rw(t_midiseq *x, t_symbol *s, long argc, t_atom *argv);
void midiseq_dump(t_midiseq *x);
void midiseq_assist(t_midiseq *x, void *box, long kind, long index, char *text);
void midiseq_clk(t_midiseq *x);

/* The sequence. */
void midiseq_clear(t_midiseq *x);
/* Appends an event; 0, or -1 when memory or the event limit ran out (reported once). */
long midiseq_insevent(t_midiseq *x, long delta, long b0, long b1, long b2, long b3);
/* A new empty block (null when out of memory). */
t_msblock *msblock_new(void);
/* midiseq_insevent under its older name. */
long midiseq_put(t_midiseq *x, long delta, long b0, long b1, long b2, long b3);
/* Resumes playing from the cursor (a recording is stopped first); nothing at the end. */
void midiseq_continue(t_midiseq *x);
/* The end of the used events of a block. */
t_msevent *midiseq_blockend(t_midiseq *x, t_msblock *b);

/* Files. midiseq_locate finds a file by name on the search path (types n8n9, Midi, TEXT) and reads
 * it: 0 when read. */
long midiseq_locate(t_midiseq *x, t_symbol *name);
long midiseq_readfrom(t_midiseq *x, const char *name, short path);
long midiseq_readascii(t_midiseq *x, const char *name, short path);
long midiseq_writeto(t_midiseq *x, const char *name, short path, long raw);
long midiseq_writeascii(t_midiseq *x, const char *name, short path);
/* MIDISEQ_TYPE_TEXT for the endings ".txt", ".text", ".TXT" and ".TEXT", else MIDISEQ_TYPE_MIDI. */
uint32_t midiseq_type_from_extension(const char *name);

/* The readers over an open stream or a message buffer (name for the reports); the file readers
 * above use them, so do the fuzz programs. */
long midiseq_readstream(t_midiseq *x, struct _toolfile *f, uint32_t type, const char *name);
long midiseq_readbinbuf(t_midiseq *x, struct _binbuf *b, const char *name);
/* The MIDI file writer over an open stream (a file's or a handle's): 0, or -1 after a write error. */
long midiseq_writestream(t_midiseq *x, struct _toolfile *f, long raw);

/* The text dump shows: each byte as "%d ", a line break after every eighth. A new sysmem block
 * (null when out of memory), zero-terminated; *length its length. */
char *midiseq_dumptext(const unsigned char *bytes, long count, long *length);

NOX_EXTERN_C_END

#endif
