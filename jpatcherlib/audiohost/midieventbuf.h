// Lists of short MIDI messages passed between the audio extension and a hosted plug-in: a count,
// a capacity, then capacity events of four bytes (status, data 1, data 2, a fourth byte). A list
// is one kernel memory block of 4 x capacity + 24 bytes.
#ifndef NOX_JPATCHERLIB_AUDIOHOST_MIDIEVENTBUF_H
#define NOX_JPATCHERLIB_AUDIOHOST_MIDIEVENTBUF_H

#include <stdint.h>

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _midievent {
    unsigned char status, data1, data2, fourth;
} t_midievent;

typedef struct _midieventbuf {
    int64_t count;
    int64_t capacity;
    int64_t reserved; /* keeps the header at 24 bytes */
    t_midievent events[1];
} t_midieventbuf;

t_midieventbuf *midieventbuf_new(long capacity);
void midieventbuf_free(t_midieventbuf *list);
void midieventbuf_clear(t_midieventbuf *list);
long midieventbuf_isempty(const t_midieventbuf *list);
/* 0, or -1 when the list is full. */
long midieventbuf_append(t_midieventbuf *list, unsigned char status, unsigned char data1, unsigned char data2,
                         unsigned char fourth);
t_midievent *midieventbuf_nth(t_midieventbuf *list, long i);
/* The event at *i and *i + 1 in *i, or -1 at the end. */
long midieventbuf_getnext(t_midieventbuf *list, long *i, t_midievent **event);
void midieventbuf_copy(t_midieventbuf *from, t_midieventbuf *to, long clearfrom);

NOX_EXTERN_C_END

#ifdef __cplusplus
#include <juce_audio_basics/juce_audio_basics.h>
/* The list from the toolkit's buffer: count 0, then the first three bytes of every event in
 * order with a fourth byte 0; events that do not fit are dropped, sample positions are lost. */
void midieventbuf_fromjucemidibuffer(t_midieventbuf *list, const juce::MidiBuffer &buffer);
/* The toolkit's buffer from the list: cleared, then every event at sample 0, two bytes long for
 * program change and channel pressure (0xC0 to 0xDF), three bytes otherwise. */
void midieventbuf_tojucemidibuffer(const t_midieventbuf *list, juce::MidiBuffer &buffer);
#endif

#endif
