// Lists of short MIDI messages.
#include "jpatcherlib/audiohost/midieventbuf.h"

#include <string.h>

#include "core/kernel/sysmem.h"

static_assert(offsetof(t_midieventbuf, events) == 24, "the list header is 24 bytes");

t_midieventbuf *midieventbuf_new(long capacity)
{
    if (capacity < 0)
        capacity = 0;
    // The size is the 24-byte header plus four bytes per event, so capacity 8 gives 56 bytes; the
    // cleared block leaves count at 0.
    auto *list = (t_midieventbuf *)sysmem_newptrclear((t_ptr_size)(4 * capacity + 24));
    if (list)
        list->capacity = capacity;
    return list;
}

void midieventbuf_free(t_midieventbuf *list)
{
    if (list)
        sysmem_freeptr(list);
}

void midieventbuf_clear(t_midieventbuf *list)
{
    if (list)
        list->count = 0;
}

long midieventbuf_isempty(const t_midieventbuf *list) { return !list || list->count == 0; }

long midieventbuf_append(t_midieventbuf *list, unsigned char status, unsigned char data1, unsigned char data2,
                         unsigned char fourth)
{
    // A full list is never grown: the event is dropped and -1 is the only sign of it.
    if (!list || list->count < 0 || list->count >= list->capacity)
        return -1;
    list->events[list->count++] = t_midievent{status, data1, data2, fourth};
    return 0;
}

t_midievent *midieventbuf_nth(t_midieventbuf *list, long i)
{
    // Bounded by capacity, not count, so slots past the last appended event are returned too.
    if (!list || i < 0 || i >= list->capacity)
        return nullptr;
    return &list->events[i];
}

long midieventbuf_getnext(t_midieventbuf *list, long *i, t_midievent **event)
{
    // Start *i at 0 and call until -1; each success moves *i on by one.
    if (!list || !i || *i < 0 || *i >= list->count || *i >= list->capacity)
        return -1;
    if (event)
        *event = &list->events[*i];
    (*i)++;
    return 0;
}

void midieventbuf_copy(t_midieventbuf *from, t_midieventbuf *to, long clearfrom)
{
    if (!from || !to)
        return;
    // At most the destination's capacity is kept, so 10 events into a list of capacity 4 keeps the
    // first 4; when from and to are the same list nothing moves and only count is clamped.
    int64_t n = from->count < to->capacity ? from->count : to->capacity;
    if (n < 0)
        n = 0;
    if (from != to)
        memmove(to->events, from->events, (size_t)n * sizeof(t_midievent));
    to->count = n;
    if (clearfrom && from != to)
        from->count = 0;
}

void midieventbuf_fromjucemidibuffer(t_midieventbuf *list, const juce::MidiBuffer &buffer)
{
    if (!list)
        return;
    list->count = 0;
    for (const auto meta : buffer) {
        const juce::uint8 *d = meta.data;
        const int n = meta.numBytes;
        // Each message keeps at most its first three bytes, missing bytes become 0 and the fourth
        // byte is 0; events past capacity are dropped by append.
        midieventbuf_append(list, n > 0 ? d[0] : 0, n > 1 ? d[1] : 0, n > 2 ? d[2] : 0, 0);
    }
}

void midieventbuf_tojucemidibuffer(const t_midieventbuf *list, juce::MidiBuffer &buffer)
{
    buffer.clear();
    if (!list)
        return;
    const int64_t n = list->count < list->capacity ? list->count : list->capacity;
    for (int64_t i = 0; i < n; i++) {
        const t_midievent &e = list->events[i];
        if (e.status < 0x80)
            continue; // not a status byte: the toolkit would misread the event's length
        // Statuses 0xC0 to 0xDF carry one data byte: 0xD3 & 0xE0 is 0xC0, giving length 2; every
        // other status sends 3 bytes.
        const int length = (e.status & 0xE0) == 0xC0 ? 2 : 3;
        // Every event goes in at sample position 0, so timing within the block is not kept.
        buffer.addEvent(&e.status, length, 0);
    }
}
