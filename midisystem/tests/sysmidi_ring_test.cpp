// The MIDI ring (writer, reader, wrap, full ring), the dispatch of packets to the buses of the
// MIDI input objects, and the send path, through the loopback driver.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "midisystem/sysmidi.h"
#include "midisystem/sysmidi_hooks.h"
#include "midisystem/tests/midi_bus_recorder.h"
#include "tests/support/model/midi_loopback.h"
#include "tests/support/test_kernel.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

// Each test starts the loopback driver afresh and finishes it in TearDown, so ring positions, the
// drop count and port parse state do not carry over from one test to the next.
struct MidiRingTest : ::testing::Test {
    t_sysmidi *x = nullptr;
    t_sysmidiport *in1 = nullptr; // offset 0
    t_sysmidiport *in2 = nullptr; // offset 16

    void SetUp() override
    {
        ASSERT_NE(nox_midi_loopback_start(), nullptr);
        x = sysmidi_getinstance();
        in1 = nox_midi_loopback_inport(0);
        in2 = nox_midi_loopback_inport(1);
        ASSERT_TRUE(x && in1 && in2);
        // Clears the console so that messages printed while the driver started are not read by a
        // test.
        nox_test_console_clear();
    }
    void TearDown() override { nox_midi_loopback_finish(); }

    // Puts both positions at p (an empty ring there).
    void place(t_atom_long p)
    {
        // Any unread packets are abandoned. Starting from an empty ring at a chosen position lets
        // a test put the wrap point where it needs it.
        x->s_read = p;
        x->s_write = p;
    }

    // rc stays -1 unless a packet was read, and only then are bytes filled in.
    struct Packet {
        t_sysmidiport *port = nullptr;
        Bytes bytes;
        double time = 0;
        long rc = -1;
    };
    Packet take()
    {
        Packet p;
        unsigned char *b = nullptr;
        long n = 0;
        // On rc 0 the port, time, pointer and count are all set. On -1 they are left as they were,
        // as the empty-ring test checks.
        p.rc = sysmidi_rcvpacket(&p.port, &b, &p.time, &n);
        if (p.rc == 0)
            p.bytes.assign(b, b + n);
        return p;
    }
};

// Each byte is its index cut to 8 bits, so counting(275) ends with 274 & 255 = 18. Every length
// therefore has its own recognisable content.
Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(i);
    return b;
}

TEST_F(MidiRingTest, EmptyRingAnswersMinusOneAndLeavesOutputsAlone)
{
    // These sentinel pointers are never dereferenced. They only show whether sysmidi_rcvpacket
    // wrote to its outputs.
    t_sysmidiport *port = reinterpret_cast<t_sysmidiport *>(0x1234);
    unsigned char *bytes = reinterpret_cast<unsigned char *>(0x5678);
    double time = 7.5;
    long n = 99;
    EXPECT_EQ(sysmidi_rcvpacket(&port, &bytes, &time, &n), -1);
    EXPECT_EQ(port, reinterpret_cast<t_sysmidiport *>(0x1234));
    EXPECT_EQ(bytes, reinterpret_cast<unsigned char *>(0x5678));
    EXPECT_EQ(time, 7.5);
    EXPECT_EQ(n, 99);
}

TEST_F(MidiRingTest, PacketsComeBackInOrderWithTheirStampOrTheReadersTime)
{
    // The scheduler reads 500 when the packets are written. The later change to 640 then shows
    // that an unstamped packet takes its time when it is read.
    scheduler_settime(scheduler_get(), 500.0);
    nox_midi_loopback_enqueue(in1, {0x90, 60, 64}, true, 123.25);
    nox_midi_loopback_enqueue(in2, {0xF0, 1, 2, 3, 0xF7}, false);
    // From an empty ring at 0, each entry takes its data plus a 25-byte header when stamped and a
    // 17-byte header when not: 3 + 25 = 28 and 5 + 17 = 22.
    EXPECT_EQ(x->s_write, 28 + 22);

    Packet a = take();
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.port, in1);
    EXPECT_EQ(a.bytes, (Bytes{0x90, 60, 64}));
    EXPECT_EQ(a.time, 123.25);
    scheduler_settime(scheduler_get(), 640.0);
    Packet b = take();
    EXPECT_EQ(b.rc, 0);
    EXPECT_EQ(b.port, in2);
    EXPECT_EQ(b.bytes, (Bytes{0xF0, 1, 2, 3, 0xF7}));
    EXPECT_EQ(b.time, 640.0); // not stamped: the time of the reader's scheduler
    EXPECT_EQ(take().rc, -1);
    // Once everything has been read, the read position meets the write position, which is how an
    // empty ring looks.
    EXPECT_EQ(x->s_read, x->s_write);
}

TEST_F(MidiRingTest, PacketEndingExactlyAtTheLimitWrapsBothPositions)
{
    // This leaves room for exactly one 28-byte entry (3 data bytes plus the 25-byte stamped
    // header). The entry ends on the limit, so the write position goes back to 0 instead of
    // stopping there.
    place(SYSMIDI_RING_CAPACITY - 28);
    nox_midi_loopback_enqueue(in1, {0x90, 1, 2}, true, 1);
    EXPECT_EQ(x->s_write, 0);
    nox_midi_loopback_enqueue(in1, {0x90, 3, 4}, true, 2);
    EXPECT_EQ(x->s_write, 28);

    EXPECT_EQ(take().bytes, (Bytes{0x90, 1, 2}));
    EXPECT_EQ(x->s_read, 0);
    EXPECT_EQ(take().bytes, (Bytes{0x90, 3, 4}));
    EXPECT_EQ(x->s_read, 28);
    // Wrapping alone never counts as a drop.
    EXPECT_EQ(sysmidi_droppedpackets(), 0u);
}

TEST_F(MidiRingTest, LongestPacketsRunIntoTheSlackAndLongerOnesAreDroppedAndCounted)
{
    // A stamped packet of 275 bytes written at 149,999 ends at 150,299, inside the buffer.
    place(149999);
    Bytes longest = counting(275);
    // The last data byte is zeroed first, so finding the packet's last byte there proves it was
    // written. The 0xAA one byte further on proves nothing was written past the 300-byte entry.
    x->s_ring[150298] = 0;
    x->s_ring[150299] = 0xAA;
    nox_midi_loopback_enqueue(in1, longest, true, 9);
    // The entry began before the limit and ran past it into the slack, so the next write starts
    // again at 0.
    EXPECT_EQ(x->s_write, 0);
    EXPECT_EQ(x->s_ring[150298], longest.back());
    EXPECT_EQ(x->s_ring[150299], 0xAA);
    Packet p = take();
    EXPECT_EQ(p.bytes, longest);
    EXPECT_EQ(x->s_read, 0);

    struct Case {
        size_t n;
        bool stamped;
        bool kept;
    } cases[] = {{275, true, true}, {276, true, false}, {283, false, true}, {284, false, false}, {0, false, false}};
    t_atom_ulong dropped = sysmidi_droppedpackets();
    for (const Case &c : cases) {
        t_atom_long before = x->s_write;
        nox_midi_loopback_enqueue(in1, counting(c.n), c.stamped, 1);
        // Whether the packet was kept is judged by the write position moving.
        EXPECT_EQ(x->s_write != before, c.kept) << c.n;
        if (c.kept) {
            // Reading each kept packet at once keeps the ring empty, so later cases never drop for
            // lack of room.
            EXPECT_EQ(take().bytes, counting(c.n)) << c.n;
        } else if (c.n > 0) {
            EXPECT_EQ(sysmidi_droppedpackets(), ++dropped) << c.n;
        }
    }
    EXPECT_EQ(sysmidi_droppedpackets(), dropped); // an empty packet is refused, not counted

    // A wild count from a driver is refused before the packet's size is worked out: the count
    // plus the header would overflow and pass for a small packet.
    unsigned char few[4] = {0x90, 1, 2, 3};
    const t_atom_long before = x->s_write;
    for (long n : {LONG_MAX, LONG_MAX - 16, LONG_MAX - 24}) {
        for (long notstamped : {0L, 1L}) {
            // notstamped 0 and 1 try both header sizes with every wild count. The 4-byte buffer
            // stands in for a driver that reported far more than it holds.
            sysmidi_enqbigpacket(in1, few, n, notstamped, 0);
            EXPECT_EQ(sysmidi_droppedpackets(), ++dropped) << n << " " << notstamped;
        }
    }
    // Refused packets leave the write position where it was, and nothing becomes readable.
    EXPECT_EQ(x->s_write, before);
    EXPECT_EQ(take().rc, -1);
}

TEST_F(MidiRingTest, FullRingDropsAndCountsWithoutTouchingUnreadPackets)
{
    struct Case {
        const char *name;
        t_atom_long start;
    } cases[] = {{"from 0", 0}, {"from the middle", 70001}, {"just before the limit", SYSMIDI_RING_CAPACITY - 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        place(c.start);
        t_atom_ulong dropped0 = sysmidi_droppedpackets();
        // Stamped 3-byte packets numbered in their bytes; the ring holds fewer than 6,000.
        const int tries = 6000;
        int kept = 0;
        // The loop stops at the first drop. kept is the number of entries that fit, each 28 bytes,
        // so more than 5,300 kept means more than 148,400 bytes were used.
        for (int i = 0; i < tries; i++) {
            t_atom_ulong before = sysmidi_droppedpackets();
            // i is split into two 7-bit data bytes. With i below 6,000, i >> 7 is at most 46, so
            // both stay valid MIDI data bytes.
            nox_midi_loopback_enqueue(in1, {0x90, static_cast<unsigned char>(i & 127), static_cast<unsigned char>(i >> 7)},
                                      true, i);
            if (sysmidi_droppedpackets() == before)
                kept++;
            else
                break;
        }
        EXPECT_GT(kept, 5300);
        EXPECT_LT(kept, tries);
        // Everything after the first drop is dropped too while nothing is read.
        for (int i = 0; i < 10; i++)
            nox_midi_loopback_enqueue(in1, {0x90, 0, 0}, true, 0);
        // The 11 drops are the one that ended the loop plus the ten packets sent afterwards.
        EXPECT_EQ(sysmidi_droppedpackets() - dropped0, 11u);
        for (int i = 0; i < kept; i++) {
            Packet p = take();
            ASSERT_EQ(p.rc, 0) << i;
            // ASSERT ends the case at the first wrong packet instead of reporting thousands of
            // follow-on failures.
            ASSERT_EQ(p.bytes, (Bytes{0x90, static_cast<unsigned char>(i & 127), static_cast<unsigned char>(i >> 7)}))
                << i;
            // Each packet carries the stamp i it was written with.
            ASSERT_EQ(p.time, i);
        }
        EXPECT_EQ(take().rc, -1);
        // Room again once read.
        nox_midi_loopback_enqueue(in1, {0xC0, 1}, true, 0);
        EXPECT_EQ(take().bytes, (Bytes{0xC0, 1}));
    }
}

// Four threads write 3,000 stamped packets each, even threads to in1 and odd threads to in2, while
// this thread reads. The ring may drop some packets, but each writer's packets must keep their
// order.
TEST_F(MidiRingTest, ConcurrentWritersKeepEachWritersOrder)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    std::atomic<int> done{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; t++) {
        // Each packet carries its thread number and its index split into two 7-bit bytes, and the
        // index is also its stamp.
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; i++) {
                Bytes b = {0xB0, static_cast<unsigned char>(t), static_cast<unsigned char>(i & 127),
                           static_cast<unsigned char>(i >> 7)};
                nox_midi_loopback_enqueue(t % 2 ? in2 : in1, b, true, i);
            }
            done.fetch_add(1);
        });
    }
    std::vector<int> last(kThreads, -1);
    long received = 0;
    for (;;) {
        // done is read before the take. An empty result after every writer had already finished
        // means nothing more can arrive, so leaving the loop then loses no packet.
        bool finished = done.load() == kThreads;
        Packet p = take();
        if (p.rc != 0) {
            if (finished)
                break;
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(p.bytes.size(), 4u);
        int t = p.bytes[1];
        // Rebuilds the index from its two 7-bit halves. The largest index, 2,999, gives 23 in the
        // high byte.
        int i = p.bytes[2] | (p.bytes[3] << 7);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(p.port, t % 2 ? in2 : in1);
        EXPECT_EQ(p.time, i);
        EXPECT_GT(i, last[t]); // drops leave gaps, never reorder
        last[t] = i;
        received++;
    }
    for (auto &w : writers)
        w.join();
    // Every packet is either received or counted as dropped. This relies on the drop count
    // starting at 0 for the test, as the wrap test also expects.
    EXPECT_EQ(received + static_cast<long>(sysmidi_droppedpackets()), kThreads * kEach);
}

// ---- dispatch ----------------------------------------------------------------------------------

struct Step {
    // Indexes the ports array built for each case.
    int port; // 0: offset 0, 1: offset 16
    Bytes bytes;
    // The lines the bus recorder must hold after this step's packet has been dispatched.
    Lines expect;
};

struct DispatchCase {
    const char *name;
    std::vector<Step> steps;
};

TEST_F(MidiRingTest, DispatchSendsEachPacketToItsBuses)
{
    // In the typed lines the channel is the status's low nibble plus one plus the port's offset:
    // 0x90 on the offset-16 port gives 17, and 0xCF there gives 16 + 16 = 32. Steps run in order,
    // so running status and system exclusive carry from one step to the next within a case.
    const DispatchCase cases[] = {
        {"note-on at offset 16, then running status",
         {{1, {0x90, 0x3C, 0x40}, {"midiin 90 3c 40", "notein 60 64 17"}},
          {1, {0x3E, 0x00}, {"midiin 3e 00", "notein 62 0 17"}}}},
        {"note-off gives velocity 0", {{0, {0x80, 0x3C, 0x40}, {"midiin 80 3c 40", "notein 60 0 1"}}}},
        {"channel kinds",
         {{0, {0xA1, 60, 34}, {"midiin a1 3c 22", "polyin 60 34 2"}},
          {0, {0xB0, 7, 100}, {"midiin b0 07 64", "ctlin 7 100 1"}},
          {0, {0xC0, 0x05}, {"midiin c0 05", "pgmin 5 1"}},
          {1, {0xCF, 0x05}, {"midiin cf 05", "pgmin 5 32"}},
          {0, {0xD3, 51}, {"midiin d3 33", "touchin 51 4"}},
          {0, {0xE0, 0x00, 0x40}, {"midiin e0 00 40", "bendin 64 1"}}}},
        {"running status is kept per port",
         {{0, {0x90, 1, 2}, {"midiin 90 01 02", "notein 1 2 1"}},
          {1, {0xB2, 3, 4}, {"midiin b2 03 04", "ctlin 3 4 19"}},
          {0, {5, 6}, {"midiin 05 06", "notein 5 6 1"}},
          {1, {7, 8}, {"midiin 07 08", "ctlin 7 8 19"}}}},
        {"system exclusive over packets, a real-time byte inside",
         {{0, {0xF0, 0x7E, 0x01}, {"midiin f0 7e 01", "sysexin f0 7e 01"}},
          {0, {0xF8}, {"rtin f8"}},
          {0, {0x02, 0xF7}, {"midiin 02 f7", "sysexin 02 f7"}},
          {0, {0x03}, {"midiin 03"}}}},
        {"a lone end byte turns system exclusive on and off",
         {{0, {0xF7}, {"midiin f7", "sysexin f7"}}, {0, {0x01, 0x02}, {"midiin 01 02"}}}},
        {"system common messages go to the raw bus only", {{0, {0xF2, 0x00, 0x00}, {"midiin f2 00 00"}}}},
        {"real-time bytes go alone to their bus", {{1, {0xFE, 0x90}, {"rtin fe"}}}},
        {"a status byte ends system exclusive data",
         {{0, {0xF0, 0x01}, {"midiin f0 01", "sysexin f0 01"}},
          {0, {0x90, 0x3C, 0x40}, {"midiin 90 3c 40", "notein 60 64 1"}},
          {0, {0x02, 0x03}, {"midiin 02 03", "notein 2 3 1"}}}},
        {"a message cut short reaches only the raw bus",
         {{0, {0x90, 0x3C}, {"midiin 90 3c"}}, {0, {0xC0}, {"midiin c0"}}, {0, {0xE0, 0x01}, {"midiin e0 01"}}}},
    };
    for (const DispatchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting the loopback for each case makes running status and system exclusive state
        // start fresh. The ports are then looked up again after the restart.
        ASSERT_NE(nox_midi_loopback_start(), nullptr);
        t_sysmidiport *ports[2] = {nox_midi_loopback_inport(0), nox_midi_loopback_inport(1)};
        // The recorder lives for one case only, so lines from one case never reach the next.
        midi_test::BusRecorder rec;
        for (const Step &s : c.steps) {
            nox_midi_loopback_enqueue(ports[s.port], s.bytes, true, 10);
            // Drain answers the number of packets it dispatched, here the single one just
            // enqueued.
            EXPECT_EQ(nox_midi_loopback_drain(), 1);
            for (const auto &r : rec.log)
                EXPECT_EQ(r.port, ports[s.port]);
            EXPECT_EQ(rec.take(), s.expect);
        }
    }
}

// F0 10 leaves in2 inside system exclusive. The real-time byte F8 that follows must go to its bus
// without changing any field of the parse state.
TEST_F(MidiRingTest, RealTimeByteLeavesTheParseStateAlone)
{
    midi_test::BusRecorder rec;
    nox_midi_loopback_enqueue(in2, {0xF0, 0x10}, true, 0);
    nox_midi_loopback_drain();
    t_sysmidistate before = in2->state;
    EXPECT_EQ(before.kind, 7);
    EXPECT_EQ(before.channel, 16);
    EXPECT_EQ(before.insysex, 1);
    nox_midi_loopback_enqueue(in2, {0xF8}, true, 0);
    nox_midi_loopback_drain();
    EXPECT_EQ(in2->state.kind, before.kind);
    EXPECT_EQ(in2->state.channel, before.channel);
    EXPECT_EQ(in2->state.insysex, 1);
    EXPECT_EQ(in2->state.count, 1);
    EXPECT_EQ(rec.take(), (Lines{"midiin f0 10", "sysexin f0 10", "rtin f8"}));
}

TEST_F(MidiRingTest, DispatchSetsTheSchedulerTimeAndSkipsMissingBusesAndPorts)
{
    unsigned char note[] = {0x90, 60, 64};
    // No bus made yet: nothing is sent, the parse state still follows.
    sched_midipacket(in1, note, 3, 10);
    EXPECT_EQ(in1->state.kind, 1);
    {
        midi_test::BusRecorder rec;
        // A null port and a zero length are each ignored, so the recorder receives nothing from
        // them.
        sched_midipacket(nullptr, note, 3, 10);
        sched_midipacket(in1, note, 0, 10);
        EXPECT_TRUE(rec.take().empty());

        // A private scheduler shows that sched_midipacket_scheduler sets the time of the scheduler
        // it is given to the packet's time.
        t_scheduler *s = scheduler_new();
        sched_midipacket_scheduler(in1, note, 3, s, 777.0);
        double t = 0;
        scheduler_gettime(s, &t);
        EXPECT_EQ(t, 777.0);
        object_free(s);
        sched_midipacket(in1, note, 3, 321.0);
        ASSERT_EQ(rec.log.size(), 4u);
        EXPECT_EQ(rec.log[2].time, 321.0);
    }
}

// Each packet gives a raw line followed by a program line, so the program lines are at indices 1,
// 3 and 5. The stamp 1950 is kept, while the stale 100 and the unstamped packet take the poll's
// time of 2000.
TEST_F(MidiRingTest, PollTakesPacketsThroughTheSchedulerHooks)
{
    midi_test::BusRecorder rec;
    nox_midi_loopback_enqueue(in1, {0xC0, 1}, true, 1950.0);
    nox_midi_loopback_enqueue(in1, {0xC0, 2}, true, 100.0); // stale: the poll's own time
    nox_midi_loopback_enqueue(in1, {0xC0, 3}, false);
    double now = 2000.0;
    sched_takepoll(0, &now);
    ASSERT_EQ(rec.log.size(), 6u);
    EXPECT_EQ(rec.log[1].line, "pgmin 1 1");
    EXPECT_EQ(rec.log[1].time, 1950.0);
    EXPECT_EQ(rec.log[3].line, "pgmin 2 1");
    EXPECT_EQ(rec.log[3].time, 2000.0);
    EXPECT_EQ(rec.log[5].line, "pgmin 3 1");
    EXPECT_EQ(rec.log[5].time, 2000.0);
    EXPECT_EQ(take().rc, -1);
}

TEST_F(MidiRingTest, PacketsOfADeletedPortAreDropped)
{
    midi_test::BusRecorder rec;
    nox_midi_loopback_enqueue(in2, {0x90, 60, 64}, true, 0);
    nox_midi_loopback_enqueue(in1, {0x90, 61, 64}, true, 0);
    // The port is deleted after its packet is already in the ring. Drain still takes both packets,
    // counting 2, but only in1's packet reaches the buses.
    sysmidi_deleteport(gensym("loop in 2"), 1);
    EXPECT_TRUE(sysmidi_portisdead(in2));
    EXPECT_EQ(nox_midi_loopback_drain(), 2);
    EXPECT_EQ(rec.take(), (Lines{"midiin 90 3d 40", "notein 61 64 1"}));
}

// ---- sending -----------------------------------------------------------------------------------

TEST_F(MidiRingTest, SendBytesReachesTheDriverOfALivePortOnly)
{
    // The count argument picks how many of the three bytes are sent, so the 99 after a 2-byte
    // program change is not sent. A null port sends nothing.
    t_sysmidiport *out = nox_midi_loopback_outport();
    sysmidi_sendbytes(out, 3, 0x90, 60, 100);
    sysmidi_sendbytes(out, 2, 0xC0, 5, 99);
    sysmidi_sendbytes(nullptr, 1, 0xF8, 0, 0);
    std::vector<NoxMidiSent> sent = nox_midi_loopback_take_sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].port, out);
    EXPECT_EQ(sent[0].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(sent[1].bytes, (Bytes{0xC0, 5}));

    // The loopback feeds what it sends back to its first input.
    EXPECT_EQ(take().bytes, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(take().bytes, (Bytes{0xC0, 5}));

    // The 0 selects the output direction, matching how sysmidi_nametoport is called. Sending to
    // the deleted port afterwards reaches no driver.
    sysmidi_deleteport(gensym("loop out"), 0);
    sysmidi_sendbytes(out, 3, 0x90, 60, 100);
    EXPECT_TRUE(nox_midi_loopback_take_sent().empty());
}

TEST_F(MidiRingTest, NoMidiSystemMeansNothingIsWrittenReadOrSent)
{
    t_sysmidiport *out = nox_midi_loopback_outport();
    // The output port is fetched before the reset. After the reset, writing, reading and sending
    // through the old pointers all do nothing.
    sysmidi_reset_for_tests();
    nox_midi_loopback_enqueue(in1, {0x90, 1, 2}, true, 0);
    EXPECT_EQ(take().rc, -1);
    sysmidi_sendbytes(out, 1, 0xF8, 0, 0);
    EXPECT_TRUE(nox_midi_loopback_take_sent().empty());
}

TEST_F(MidiRingTest, InitQueueAndInitState)
{
    nox_midi_loopback_enqueue(in1, {0x90, 1, 2}, true, 0);
    unsigned char *ring = x->s_ring;
    // The wrap limit is changed so that the test can see initqueue restore it to the capacity.
    x->s_wraplimit = 5;
    // The packet enqueued just before is discarded along with the positions.
    sysmidi_initqueue(x);
    EXPECT_EQ(x->s_capacity, SYSMIDI_RING_CAPACITY);
    EXPECT_EQ(x->s_wraplimit, SYSMIDI_RING_CAPACITY);
    EXPECT_EQ(x->s_read, 0);
    EXPECT_EQ(x->s_write, 0);
    EXPECT_EQ(x->s_ring, ring); // kept, never reallocated
    EXPECT_EQ(take().rc, -1);

    unsigned char b = 1;
    // Every field starts non-zero, so each reset to zero by initstate is visible.
    t_sysmidistate st = {3, 4, 1, 5, &b};
    sysmidi_initstate(&st);
    EXPECT_EQ(st.kind, 0);
    EXPECT_EQ(st.channel, 0);
    EXPECT_EQ(st.insysex, 0);
    EXPECT_EQ(st.count, 0);
    EXPECT_EQ(st.bytes, nullptr);

    sysmidi_critical_enter(); // the lock is not recursive: entered and left once
    sysmidi_critical_exit();
    // After the critical section has been entered and left, writes and reads still go through.
    nox_midi_loopback_enqueue(in1, {0x90, 1, 2}, true, 0);
    EXPECT_EQ(take().rc, 0);
}

} // namespace
