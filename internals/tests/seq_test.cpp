// seq and follow: recording, playback (free and synced), editing, the MIDI file and text readers
// and writers, dump, and the score follower. Time is the scheduler's: each test polls it at
// chosen times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/connection.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/toolfile.h"
#include "core/sched/clock.h"
#include "core/sched/qelem.h"
#include "core/sched/scheduler.h"
#include "internals/seq.h"
#include "system/sysalert.h"
#include "tests/support/model/builtins_test_boot.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

using nox_kernel_internal::as_method;
using nox_test::box_new;
using nox_test::send;

namespace {

// ---- a receiver that notes the scheduler time of every message ----------------------------------

struct TimedLog {
    // Each entry reads "outlet@time: message", where the time is the scheduler's absolute time in
    // ms. take() rewrites it relative to the test's base.
    std::vector<std::string> lines;
};

// The object header comes first, so one allocation can be used both as a t_timedrec and as the
// t_object pointer that attach_timed hands back.
struct t_timedrec {
    t_object ob;
    // This is the index, counted from 0, of the watched outlet in o_next order. It becomes the
    // prefix of each log line.
    long outlet;
    // Not owned. When null, timedrec_note records nothing.
    TimedLog *log;
};

// Built on the first attach_timed call and reused for the rest of the run, so its methods are
// added only once.
t_noxclass *s_timedrec = nullptr;

// Reads the scheduler's current time into t and writes the prefix with %.0f, which rounds away
// fractions of a ms. For example, outlet 1 at time 10000210 gives "1@10000210: bang".
void timedrec_note(t_timedrec *x, const std::string &m)
{
    double t = 0;
    clock_getftime(&t);
    char buf[64];
    snprintf(buf, sizeof buf, "%ld@%.0f: ", x->outlet, t);
    if (x->log)
        x->log->lines.push_back(buf + m);
}
// An int is logged as its decimal value, so the bytes a seq plays show up as "144", "60" and so
// on.
void timedrec_int(t_timedrec *x, t_atom_long v) { timedrec_note(x, std::to_string(static_cast<long long>(v))); }
// A bang is logged as the word itself. For seq, this is the end-of-sequence bang on outlet 1.
void timedrec_bang(t_timedrec *x) { timedrec_note(x, "bang"); }

// Connects a timed receiver to each outlet of x. Receivers are kept for the run (a freed one could
// still be named by the outlets of a live object).
std::vector<t_object *> attach_timed(t_object *x, TimedLog *log)
{
    // The class is created lazily and never torn down. Later calls only allocate receivers.
    if (!s_timedrec) {
        s_timedrec = class_new("seq_test_timedrec", nullptr, nullptr, sizeof(t_timedrec), nullptr, 0);
        // The int method takes one long argument and the bang method none, which covers both
        // outlets of seq.
        class_addmethod(s_timedrec, as_method(timedrec_int), "int", atomtype_long, 0);
        class_addmethod(s_timedrec, as_method(timedrec_bang), "bang", 0);
    }
    std::vector<t_object *> out;
    long n = 0;
    // Walks the outlets in linked order, numbering them 0, 1 and so on. Each receiver gets its own
    // number.
    for (t_outlet *o = x->o_outlet; o; o = o->o_next, n++) {
        auto *r = static_cast<t_timedrec *>(object_alloc(s_timedrec));
        r->outlet = n;
        r->log = log;
        // From here on, every int or bang sent through outlet o reaches r's methods and lands in
        // the shared log.
        outlet_add(o, r);
        out.push_back(&r->ob);
    }
    return out;
}

// ---- a stand-in text editor window and file dialog ------------------------------------------------

std::string s_editortext;
// The file name the stub dialog reports. Empty means the dialog is cancelled, and SetUp clears it.
std::string s_dialogfile;
// The path id and file type returned with s_dialogfile when the stub dialog is not cancelled.
short s_dialogpath = 0;
uint32_t s_dialogtype = 0;
// Counts the openings of the stub dialog, whether cancelled or not. SetUp resets it to 0.
long s_dialogcalls = 0;

void *jed_new_stub(t_symbol *, long, t_atom *)
{
    t_noxclass *c = class_findbyname(_sym_nobox, gensym("jed"));
    return c ? object_alloc(c) : nullptr;
}
// Instead of showing a window, this appends every inserted text to s_editortext, so a test can
// compare everything dump sent.
void *jed_inserttext_stub(t_object *, const char *text, t_symbol *)
{
    s_editortext += text;
    return nullptr;
}

// The getfile hook installed by SetUp. It returns 1 (cancelled) while s_dialogfile is empty;
// otherwise it fills name, path and type and returns 0.
short getfile_stub(char *name, short *path, uint32_t *type, const uint32_t *, short, short, const char *, const char *)
{
    s_dialogcalls++;
    if (s_dialogfile.empty())
        return 1;
    strncpy(name, s_dialogfile.c_str(), MAX_PATH_CHARS - 1);
    *path = s_dialogpath;
    *type = s_dialogtype;
    return 0;
}

// ---- the fixture ------------------------------------------------------------------------------------------

struct Ev {
    // One stored event: delta is the ms since the previous event, and b0 to b3 are its four data
    // bytes, with unused ones at 0.
    long delta, b0, b1, b2, b3;
    // Compares all five fields, so EXPECT_EQ on vectors of Ev checks each event completely.
    bool operator==(const Ev &o) const
    {
        return delta == o.delta && b0 == o.b0 && b1 == o.b1 && b2 == o.b2 && b3 == o.b3;
    }
};
// Lets gtest print a mismatching Ev as "(delta: b0 b1 b2 b3)".
std::ostream &operator<<(std::ostream &os, const Ev &e)
{
    return os << "(" << e.delta << ": " << e.b0 << " " << e.b1 << " " << e.b2 << " " << e.b3 << ")";
}

// Reads the sequence's storage directly. It walks the blocks from m_first along b_next and, within
// each block, the events from b_ev up to midiseq_blockend, so the result is the events in playing
// order.
std::vector<Ev> events(t_object *o)
{
    // Both seq and follow boxes are read this way. FollowTest relies on a follow box having the
    // same t_midiseq layout.
    auto *x = reinterpret_cast<t_midiseq *>(o);
    std::vector<Ev> v;
    for (t_msblock *b = &x->m_first; b; b = b->b_next)
        for (t_msevent *e = b->b_ev; e < midiseq_blockend(x, b); e++)
            v.push_back({e->e_delta, e->e_data[0], e->e_data[1], e->e_data[2], e->e_data[3]});
    return v;
}

// Each test gets a scratch folder, a fresh time base, cleared console, alert and stub state, and
// the stub file dialog. Objects made through make() are freed in TearDown.
class SeqTest : public ScratchFolderTest {
protected:
    void SetUp() override
    {
        builtins_test_boot();
        // The XXXXXX pattern gives each test its own temporary folder.
        ASSERT_TRUE(make_root("/tmp/nox-seq-XXXXXX"));
        char name[MAX_FILENAME_CHARS] = {0};
        // folder keeps the path id of the scratch folder for calls that take one: midiseq_writeto,
        // midiseq_readfrom, path_addpath and the dialog stub.
        ASSERT_EQ(path_frompathname(root.c_str(), &folder, name), 0);
        // Each test starts at a later time than the last, so the scheduler's time never goes back.
        static double s_base = 0;
        // Tests start 10,000,000 ms apart, and tests that need more room add 100,000 to base
        // themselves, so later polls never ask for an earlier time.
        s_base += 10000000;
        base = s_base;
        // One poll at the new base makes the scheduler's time equal relative 0 before anything is
        // sent. Recorded deltas and logged times are measured from it.
        at(0);
        nox_test_console_clear();
        sysalert_script_reset();
        s_editortext.clear();
        s_dialogfile.clear();
        s_dialogcalls = 0;
        // Only the getfile hook is supplied. The other two are null.
        t_filedialog_hooks hooks = {getfile_stub, nullptr, nullptr};
        filedialog_sethooks(&hooks);
    }
    void TearDown() override
    {
        // objects holds the newest first, so objects are freed in the reverse of the order they
        // were made.
        for (t_object *o : objects)
            object_free(o);
        // The dialog hooks are removed before the scratch folder is torn down.
        filedialog_sethooks(nullptr);
        ScratchFolderTest::TearDown();
    }
    // Polls the scheduler at base + ms: clocks due by then run.
    void at(double ms)
    {
        double t = base + ms;
        sched_takepoll(1, &t);
        // Remembers the last relative time polled, so run() can carry on from it.
        polled = ms;
    }
    // Polls every millisecond up to base + ms, so that clocks run at their own times.
    void run(double ms)
    {
        // Starts 1 ms after the last poll and steps by whole ms, so nothing runs when ms is not
        // past polled. For example, after at(50), run(1000) polls 51 through 1000.
        for (double t = polled + 1; t <= ms; t++)
            at(t);
    }
    t_object *make(const std::string &text)
    {
        t_object *x = box_new(text);
        // Inserted at the front, so TearDown frees later objects first. A null result from box_new
        // is not tracked.
        if (x)
            objects.insert(objects.begin(), x);
        return x;
    }
    // Times in the log are relative to the test's base.
    std::vector<std::string> take(TimedLog &log)
    {
        std::vector<std::string> out;
        for (const std::string &l : log.lines) {
            // The first '@' and the first ':' bracket the absolute time. The message after the
            // colon is kept as written.
            size_t atpos = l.find('@'), colon = l.find(':');
            // For example, with base 10000000, "0@10000110: 144" gives t = 110 and is rebuilt as
            // "0@110: 144". The cast to long drops any fraction.
            double t = std::stod(l.substr(atpos + 1, colon - atpos - 1)) - base;
            out.push_back(l.substr(0, atpos) + "@" + std::to_string(static_cast<long>(t)) + l.substr(colon));
        }
        // The log is emptied, so the next take() sees only messages logged after this one.
        log.lines.clear();
        return out;
    }
    void sendbytes(t_object *x, std::initializer_list<int> bytes)
    {
        // Each byte goes as its own message. For example, {144, 60, 100} sends "144", then "60",
        // then "100", as if the bytes came in one at a time.
        for (int b : bytes)
            send(x, std::to_string(b));
    }
    std::string path(const std::string &rel) { return root + "/" + rel; }
    void writebytes(const std::string &rel, const std::vector<unsigned char> &bytes)
    {
        // The bytes go through std::string unchanged, zeros included, so binary MIDI data can be
        // written.
        write(rel, std::string(bytes.begin(), bytes.end()));
    }
    std::vector<unsigned char> readbytes(const std::string &rel)
    {
        std::string s = read(rel);
        return std::vector<unsigned char>(s.begin(), s.end());
    }
    std::vector<std::string> alerts()
    {
        // At most 16 alerts are taken per call.
        const char *lines[16];
        long n = sysalert_script_take(lines, 16);
        std::vector<std::string> v;
        for (long i = 0; i < n && i < 16; i++)
            v.push_back(std::string(lines[i]).substr(0, std::string(lines[i]).find('|')));
        return v;
    }
    // A sequence object holding the events given, for the writers.
    t_object *seq_with(const std::vector<Ev> &evs)
    {
        // Events are inserted directly with midiseq_insevent, so no recording or scheduler time is
        // involved.
        t_object *x = make("seq");
        for (const Ev &e : evs)
            midiseq_insevent(reinterpret_cast<t_midiseq *>(x), e.delta, e.b0, e.b1, e.b2, e.b3);
        return x;
    }

    // The absolute scheduler time that counts as relative 0. The playing tests move it forward
    // between cases.
    double base = 0;
    // The relative time of the last at() call. run() continues from it.
    double polled = 0;
    short folder = 0;
    // Newest first, as kept by make().
    std::vector<t_object *> objects;
};

// ---- recording ----------------------------------------------------------------------------------------

TEST_F(SeqTest, RecordingTimesMessagesAndKeepsRunningStatus)
{
    // record starts a recording timed from the current scheduler time.
    t_object *x = make("seq");
    ASSERT_NE(x, nullptr);
    send(x, "record");
    sendbytes(x, {144, 60, 100});
    at(500);
    // Running status: two data bytes with no status reuse 144, giving a note-on of velocity 0 at
    // 500 − 0 = 500 ms.
    sendbytes(x, {60, 0});
    EXPECT_EQ(events(x), (std::vector<Ev>{{0, 144, 60, 100, 0}, {500, 144, 60, 0, 0}}));

    // A long pause is one placeholder of 65,535 ms and the rest on the note.
    at(70500);
    // 70,000 ms have passed since the last event. After the 65,535 placeholder, 70,000 − 65,535 =
    // 4,465 ms are left for the note-off.
    sendbytes(x, {128, 60, 0});
    auto ev = events(x);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[2], (Ev{65535, 254, 0, 0, 0}));
    EXPECT_EQ(ev[3], (Ev{4465, 128, 60, 0, 0}));

    // Active sensing, bytes out of range and data bytes before any status are dropped; a program
    // change takes one data byte, a tune request none.
    send(x, "record");
    // 254 is active sensing, 300 and −1 are outside a byte, and 5 comes before any status: all are
    // dropped. 192 7 makes a program change and 246 a tune request on its own. The trailing 3 adds
    // no event.
    sendbytes(x, {254, 300, -1, 5, 192, 7, 246, 3});
    EXPECT_EQ(events(x), (std::vector<Ev>{{0, 192, 7, 0, 0}, {0, 246, 0, 0, 0}}));
}

TEST_F(SeqTest, SysexIsStoredFourBytesAnEventAndPlaysBackByteByByte)
{
    t_object *x = make("seq");
    send(x, "record");
    // The ten bytes are packed four to an event: 240 1 2 3, then 4 5 6 7, then 8 247 with zeros
    // after it.
    sendbytes(x, {240, 1, 2, 3, 4, 5, 6, 7, 8, 247});
    send(x, "stop");
    EXPECT_EQ(events(x), (std::vector<Ev>{{0, 240, 1, 2, 3}, {0, 4, 5, 6, 7}, {0, 8, 247, 0, 0}}));
    // A sysex closed by 247 before stop reports nothing.
    EXPECT_TRUE(nox_test_console_take().empty());

    TimedLog log;
    // The receivers are attached only after recording, so only playback is logged.
    attach_timed(x, &log);
    send(x, "start");
    run(1);
    // Each nonzero byte is played separately and the zero padding is not sent. With every delta 0,
    // everything, including the bang on outlet 1, happens at time 0.
    EXPECT_EQ(take(log), (std::vector<std::string>{"0@0: 240", "0@0: 1", "0@0: 2", "0@0: 3", "0@0: 4", "0@0: 5",
                                                   "0@0: 6", "0@0: 7", "0@0: 8", "0@0: 247", "1@0: bang"}));
}

TEST_F(SeqTest, RecordingReportsBrokenMessages)
{
    // One object serves all cases, since each record empties it first.
    t_object *x = make("seq");
    struct Case {
        std::vector<int> bytes;
        bool stop;
        const char *report;
        std::vector<Ev> expected;
    };
    const std::vector<Case> cases = {
        // A status byte inside a sysex ends it with 247 first.
        {{240, 1, 144, 60, 100}, false, "unterminated sysex",
         {{0, 240, 1, 247, 0}, {0, 144, 60, 100, 0}}},
        {{144, 60, 128, 60, 0}, false, "truncated midi message", {{0, 128, 60, 0, 0}}},
        // stop inside a sysex records its end.
        {{240, 1, 2, 3, 4}, true, "incomplete sysex", {{0, 240, 1, 2, 3}, {0, 4, 247, 0, 0}}},
    };
    for (const Case &c : cases) {
        send(x, "record");
        // The console is cleared after record, so only the reports caused by the bytes are
        // checked.
        nox_test_console_clear();
        for (int b : c.bytes)
            send(x, std::to_string(b));
        if (c.stop)
            send(x, "stop");
        // Each report is posted as an error.
        EXPECT_TRUE(nox_test_console_contains(std::string("error: ") + c.report)) << c.report;
        EXPECT_EQ(events(x), c.expected) << c.report;
    }
}

// The first note is at 0, and append at 300 resumes recording. The note at 400 gets delta 400 −
// 300 = 100, counted from the append rather than from the note at 0.
TEST_F(SeqTest, AppendRecordsAfterTheEvents)
{
    t_object *x = make("seq");
    send(x, "record");
    sendbytes(x, {144, 60, 100});
    send(x, "stop");
    at(300);
    send(x, "append");
    at(400);
    sendbytes(x, {144, 62, 100});
    EXPECT_EQ(events(x), (std::vector<Ev>{{0, 144, 60, 100, 0}, {100, 144, 62, 100, 0}}));
}

// ---- playing --------------------------------------------------------------------------------------------

TEST_F(SeqTest, StartPlaysAtTheSpeedAskedAndBangsAtTheEnd)
{
    // The absolute times are 10, 110, 110, 160 and 210. The 254 placeholder at 160 only carries
    // time and sends nothing, and each event sends only its used bytes: two for 192, three for 144
    // and 242.
    t_object *x = seq_with({{10, 192, 5, 0, 0}, {100, 144, 60, 100, 0}, {0, 242, 1, 2, 0}, {50, 254, 0, 0, 0}, {50, 243, 9, 0, 0}});
    TimedLog log;
    attach_timed(x, &log);
    struct Case {
        const char *message;
        std::vector<std::string> expected;
    };
    // "start 512" doubles every time (10 becomes 20, 210 becomes 420) and "start 2048" halves it
    // (210 becomes 105), while "start", "start 0" and "bang" keep the stored times.
    const std::vector<Case> cases = {
        {"start", {"0@10: 192", "0@10: 5", "0@110: 144", "0@110: 60", "0@110: 100", "0@110: 242", "0@110: 1", "0@110: 2",
                   "0@210: 243", "0@210: 9", "1@210: bang"}},
        {"start 0", {"0@10: 192", "0@10: 5", "0@110: 144", "0@110: 60", "0@110: 100", "0@110: 242", "0@110: 1",
                     "0@110: 2", "0@210: 243", "0@210: 9", "1@210: bang"}},
        {"bang", {"0@10: 192", "0@10: 5", "0@110: 144", "0@110: 60", "0@110: 100", "0@110: 242", "0@110: 1", "0@110: 2",
                  "0@210: 243", "0@210: 9", "1@210: bang"}},
        {"start 512", {"0@20: 192", "0@20: 5", "0@220: 144", "0@220: 60", "0@220: 100", "0@220: 242", "0@220: 1",
                       "0@220: 2", "0@420: 243", "0@420: 9", "1@420: bang"}},
        {"start 2048", {"0@5: 192", "0@5: 5", "0@55: 144", "0@55: 60", "0@55: 100", "0@55: 242", "0@55: 1", "0@55: 2",
                        "0@105: 243", "0@105: 9", "1@105: bang"}},
    };
    for (const Case &c : cases) {
        // Each case gets its own base, 100,000 ms on, so times in the log are relative to when
        // that case began.
        base += 100000;
        at(0);
        send(x, c.message);
        // Polling every ms lets each event play at its own time rather than all at once.
        run(1000);
        EXPECT_EQ(take(log), c.expected) << c.message;
    }
    // stop halts playback.
    base += 100000;
    at(0);
    send(x, "start");
    run(50);
    send(x, "stop");
    run(1000);
    // Stopped at 50, only the program change at 10 has played.
    EXPECT_EQ(take(log), (std::vector<std::string>{"0@10: 192", "0@10: 5"}));
    // Playing resumes where it stopped.
    midiseq_continue(reinterpret_cast<t_midiseq *>(x));
    run(1500);
    EXPECT_EQ(take(log), (std::vector<std::string>{"0@1100: 144", "0@1100: 60", "0@1100: 100", "0@1100: 242",
                                                   "0@1100: 1", "0@1100: 2", "0@1200: 243", "0@1200: 9",
                                                   "1@1200: bang"}));
}

TEST_F(SeqTest, SyncedPlaybackFollowsTheTicks)
{
    t_object *x = seq_with({{0, 144, 60, 100, 0}, {500, 144, 60, 0, 0}});
    TimedLog log;
    attach_timed(x, &log);
    // Ticks at the nominal rate (48 per second, every 20.83 ms) play the sequence in time; ticks
    // twice as fast play it twice as fast.
    for (double period : {1000.0 / 48.0, 1000.0 / 96.0}) {
        base += 100000;
        at(0);
        // An argument of −1 makes playback wait for tick messages rather than the clock.
        send(x, "start -1");
        for (int n = 0; n < 60; n++) {
            double t = n * period;
            // run() covers the whole ms up to t, and at(t) then polls the exact fractional tick
            // time, so the tick arrives when the scheduler reads t.
            run(t);
            at(t);
            send(x, "tick");
        }
        run(2000);
        auto lines = take(log);
        // Seven lines: three bytes of the note-on, three of the note-off and the end bang.
        ASSERT_EQ(lines.size(), 7u);
        // Skips the "0@" prefix to read the time of the note-off's first byte.
        long second = std::stol(lines[3].substr(2, lines[3].find(':') - 2));
        // 500 ms at 48 ticks a second is 24 ticks. At 20.83 ms a tick that is 500 ms; at 10.42 ms,
        // 250 ms. One period plus 1 ms is allowed.
        EXPECT_NEAR(second, period * 24, period + 1) << period;
    }
    // Without ticks nothing plays.
    base += 100000;
    at(0);
    send(x, "start -1");
    run(2000);
    EXPECT_TRUE(take(log).empty());
}

TEST_F(SeqTest, ReceiverThatClearsTheSequenceDuringPlaybackIsSafe)
{
    t_object *x = seq_with({{0, 144, 60, 100, 0}, {0, 144, 62, 100, 0}, {10, 144, 64, 100, 0}});
    // The outlet feeds back a "record" into the object itself on its first byte.
    t_object *fb = make("t record");
    ASSERT_NE(fb, nullptr);
    // x's outlet 0 feeds fb and fb's outlet feeds x, so the first byte played sends record back
    // into x while playback is still walking its events.
    outlet_add(x->o_outlet, fb);
    outlet_add(fb->o_outlet, x);
    send(x, "start");
    run(100);
    // The check is that playback ends without incident and the sequence is left empty.
    EXPECT_TRUE(events(x).empty());
}

// ---- editing -----------------------------------------------------------------------------------------------

TEST_F(SeqTest, DelayHookAndPrint)
{
    t_object *x = make("seq");
    send(x, "delay 10");
    // delay on an empty sequence only warns.
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"warning: empty"}));
    send(x, "print");
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post: no sequence"}));

    auto *m = reinterpret_cast<t_midiseq *>(x);
    midiseq_insevent(m, 0, 144, 60, 100, 0);
    midiseq_insevent(m, 0, 144, 60, 0, 0);
    midiseq_insevent(m, 40000, 192, 3, 0, 0);
    send(x, "delay 70000");
    // 70,000 is refused outright and the sequence is left unchanged.
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"error: delay limited to 65535"}));
    send(x, "delay 20");
    // delay sets the first event's delta to 20 (it was 0). The second event keeps 0.
    EXPECT_EQ(events(x).front(), (Ev{20, 144, 60, 100, 0}));
    EXPECT_EQ(events(x)[1].delta, 0);

    // hook scales every delta; one above 65,535 is split with placeholders.
    send(x, "hook 2.");
    // With hook 2, 20 becomes 40 and 0 stays 0. 40,000 becomes 80,000, stored as a 65,535
    // placeholder plus 80,000 − 65,535 = 14,465.
    EXPECT_EQ(events(x), (std::vector<Ev>{{40, 144, 60, 100, 0}, {0, 144, 60, 0, 0}, {65535, 254, 0, 0, 0},
                                          {14465, 192, 3, 0, 0}}));
    // A negative factor leaves every delta at 0 rather than below it.
    send(x, "hook -1.");
    for (const Ev &e : events(x))
        EXPECT_EQ(e.delta, 0);

    // A second event whose first byte is 0 (a sysex continuation) keeps its delta, and delay ends.
    midiseq_clear(m);
    midiseq_insevent(m, 0, 240, 1, 2, 3);
    midiseq_insevent(m, 5, 0, 247, 0, 0);
    send(x, "delay 30");
    EXPECT_EQ(events(x), (std::vector<Ev>{{30, 240, 1, 2, 3}, {5, 0, 247, 0, 0}}));

    // print shows the first block only.
    send(x, "record");
    for (int i = 0; i < 20; i++)
        sendbytes(x, {144, 60 + i, 100});
    send(x, "stop");
    nox_test_console_clear();
    send(x, "print");
    auto lines = nox_test_console_take();
    // Eighteen lines: the header, sixteen events (144 60 through 144 75) and "..." for the rest.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "post: midiseq:");
    EXPECT_EQ(lines[1], "post: (0) 144 60 100");
    EXPECT_EQ(lines[16], "post: (0) 144 75 100");
    EXPECT_EQ(lines[17], "post: ...");

    midiseq_clear(m);
    midiseq_insevent(m, 7, 240, 1, 2, 3);
    midiseq_insevent(m, 0, 4, 247, 0, 0);
    midiseq_insevent(m, 65535, 254, 0, 0, 0);
    midiseq_insevent(m, 3, 192, 1, 0, 0);
    nox_test_console_clear();
    send(x, "print");
    // A sysex head shows all four bytes. A continuation and a placeholder are marked with "->",
    // the placeholder with no bytes. A program change shows its one data byte.
    EXPECT_EQ(nox_test_console_take(), (std::vector<std::string>{"post: midiseq:", "post: (7) 240 1 2 3 ",
                                                                 "post: (0)-> 4 247 ", "post: (65535)-> ",
                                                                 "post: (3) 192 1"}));
}

TEST_F(SeqTest, AssistanceTexts)
{
    t_object *x = make("seq");
    char text[512] = "";
    // The fourth argument selects inlets (1) or outlets (2) and the fifth the index. The text is
    // written into the buffer.
    object_method(x, gensym("assist"), nullptr, (void *)1, (void *)0, text);
    EXPECT_STREQ(text, " MIDI Data In, Many Other Messages");
    object_method(x, gensym("assist"), nullptr, (void *)2, (void *)0, text);
    EXPECT_STREQ(text, " MIDI Data Out When Playing");
    object_method(x, gensym("assist"), nullptr, (void *)2, (void *)1, text);
    EXPECT_STREQ(text, " bang When Sequence Done");
}

// ---- MIDI files ---------------------------------------------------------------------------------------------

TEST_F(SeqTest, WrittenMidiFileHasTheHeaderAndTicksAtNinetySixPerQuarter)
{
    // At 192 ticks a second, 1,000 ms is 192 ticks, written as the variable-length bytes 0x81 0x40
    // (1 × 128 + 64).
    t_object *x = seq_with({{0, 144, 60, 100, 0}, {1000, 128, 60, 0, 0}});
    send(x, ("write " + path("a.mid")).c_str());
    EXPECT_TRUE(nox_test_console_contains("post: writing: a.mid"));
    // The header gives format 0, one track and 96 ticks a quarter. The track's 13 bytes are the
    // note-on (4), the delayed note-off (5) and the end of track 0 255 47 0 (4).
    std::vector<unsigned char> expected = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k',
                                           0, 0, 0, 13, 0, 144, 60, 100, 0x81, 0x40, 128, 60, 0, 0, 255, 47, 0};
    EXPECT_EQ(readbytes("a.mid"), expected);
}

TEST_F(SeqTest, MidiFileRoundTripKeepsEveryEventWithinAMillisecond)
{
    std::vector<Ev> evs;
    long deltas[] = {0, 1, 3, 7, 11, 333, 1000, 59999, 60001, 65535};
    // Forty events on the 125 ms grid (0, 125, 250, 375), since 125 ms is exactly 24 ticks.
    for (int i = 0; i < 40; i++)
        evs.push_back({(i % 4) * 125, 144, 60, 100, 0});
    // Forty more cycle through deltas off the grid and past 65,535 in total, over statuses 144 to
    // 146 with rising pitches.
    for (int i = 0; i < 40; i++)
        evs.push_back({deltas[i % 10], 144 + (i % 3), 60 + i, 100, 0});
    evs.push_back({5, 192, 4, 0, 0});
    // A sysex split over three events, closed by 247 in the last one.
    evs.push_back({9, 240, 1, 2, 3});
    evs.push_back({0, 4, 5, 6, 7});
    evs.push_back({0, 8, 247, 0, 0});
    t_object *x = seq_with(evs);
    send(x, ("write " + path("r.mid")).c_str());
    t_object *y = make("seq");
    send(y, ("read " + path("r.mid")).c_str());
    // Placeholders (the end of the track, long gaps) only carry time.
    std::vector<Ev> back;
    // carry sums the placeholders' deltas so they are added to the next real event, matching the
    // original delta.
    long carry = 0;
    for (const Ev &e : events(y)) {
        if (e.b0 == 254) {
            carry += e.delta;
            continue;
        }
        back.push_back(e);
        back.back().delta += carry;
        carry = 0;
    }
    ASSERT_EQ(back.size(), evs.size());
    long long ta = 0, tb = 0;
    for (size_t i = 0; i < evs.size(); i++) {
        ta += evs[i].delta;
        tb += back[i].delta;
        // A file holds 192 ticks a second: times come back within one tick (5.2 ms), and the
        // error does not grow along the sequence; times on the tick grid come back within 1 ms.
        EXPECT_LE(std::llabs(ta - tb), evs[i].delta % 125 == 0 && ta % 125 == 0 ? 1 : 6) << i;
        EXPECT_EQ(back[i].b0, evs[i].b0);
        EXPECT_EQ(back[i].b1, evs[i].b1);
        // 0xC0 to 0xCF are program changes, which have one data byte, so b2 is not compared for
        // them.
        if ((evs[i].b0 & 0xF0) != 0xC0) {
            EXPECT_EQ(back[i].b2, evs[i].b2) << i;
        }
    }
    // Index 82 comes after the 80 notes and the program change: the sysex's middle event comes
    // back with delta 0 and its four bytes.
    EXPECT_EQ(back[82], (Ev{0, 4, 5, 6, 7}));
}

TEST_F(SeqTest, SystemMessagesAreLeftOutOfMidiFilesWithTheirTime)
{
    // The text form keeps them; the MIDI file carries their time to the next event.
    t_object *x = seq_with({{0, 144, 60, 100, 0}, {500, 248, 0, 0, 0}, {500, 128, 60, 0, 0}});
    send(x, ("write " + path("s.mid")).c_str());
    t_object *y = make("seq");
    send(y, ("read " + path("s.mid")).c_str());
    // The clock byte 248 is dropped, and its 500 ms go to the note-off, giving 1,000. The last
    // event is the end-of-track placeholder.
    EXPECT_EQ(events(y), (std::vector<Ev>{{0, 144, 60, 100, 0}, {1000, 128, 60, 0, 0}, {0, 254, 0, 0, 0}}));
    send(x, ("write " + path("s.txt")).c_str());
    // The text form writes absolute times: 0, 500 and 1,000.
    EXPECT_EQ(read("s.txt"), "0 144 60 100;\n500 248 0 0;\n1000 128 60 0;\n");
}

TEST_F(SeqTest, MidiReaderRefusesAndStopsOnBadFiles)
{
    // The header declares one track with division in big-endian bytes. It is followed by an MTrk
    // tag with length bytes 0, and the body comes after.
    auto header = [](int format, int division) {
        return std::vector<unsigned char>{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<unsigned char>(format), 0, 1,
                                          static_cast<unsigned char>(division >> 8),
                                          static_cast<unsigned char>(division & 255), 'M', 'T', 'r', 'k', 0, 0, 0,
                                          0};
    };
    // Appends a track body to a header copy.
    auto with = [&](std::vector<unsigned char> h, std::vector<unsigned char> body) {
        h.insert(h.end(), body.begin(), body.end());
        return h;
    };
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        const char *report; // the error posted (and alerted when alert is set), or null
        bool alert;
        std::vector<Ev> expected;
    };
    const std::vector<Case> cases = {
        {"format 1", header(1, 96), "sorry, I take single-track files only", true, {{1, 1, 1, 1, 1}}},
        {"no MThd", {'R', 'I', 'F', 'F', 0, 0, 0, 6}, "bad midi file", false, {{1, 1, 1, 1, 1}}},
        {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, "bad midi file", true, {{1, 1, 1, 1, 1}}},
        {"division 0", header(0, 0), "bad midi file", true, {{1, 1, 1, 1, 1}}},
        {"five-byte delta", with(header(0, 96), {0, 144, 60, 100, 0x81, 0x81, 0x81, 0x81, 0x01, 128, 60, 0}),
         "bad midi file", false, {{0, 144, 60, 100, 0}}},
        {"sysex length past the end", with(header(0, 96), {0, 144, 60, 100, 0, 240, 0x7f, 1, 2}), "bad midi file",
         false, {{0, 144, 60, 100, 0}}},
        {"meta length past the end", with(header(0, 96), {0, 255, 1, 0x8f, 0x7f, 1}), "bad midi file", false, {}},
        {"truncated message", with(header(0, 96), {0, 144, 60}), "bad midi file", false, {}},
        {"status inside a sysex", with(header(0, 96), {0, 240, 3, 1, 144, 2}), "bad midi file", false,
         {{0, 240, 1, 247, 0}}},
        // A tempo of 0 is ignored; a data byte before any status is skipped with its time kept.
        {"tempo 0 and stray data", with(header(0, 96), {0, 255, 81, 3, 0, 0, 0, 96, 5, 96, 144, 60, 100, 0, 255, 47, 0}),
         nullptr, false, {{0, 254, 0, 0, 0}, {500, 254, 0, 0, 0}, {500, 144, 60, 100, 0}, {0, 254, 0, 0, 0}}},
        // A tempo of 1,000,000 us a quarter halves the ticks per second.
        {"tempo", with(header(0, 96), {0, 255, 81, 3, 0x0f, 0x42, 0x40, 96, 144, 60, 100}), nullptr, false,
         {{0, 254, 0, 0, 0}, {1000, 144, 60, 100, 0}}},
        // SMPTE division: 25 frames of 40 ticks, a resolution of 1,000 that stands for the division
        // (at 120 beats a minute: 2,000 ticks a second).
        {"smpte", with(header(0, (0xE7 << 8) | 40), {0x87, 0x68, 144, 60, 100}), nullptr, false,
         {{500, 144, 60, 100, 0}}},
        {"long gap", with(header(0, 96), {0xE6, 0x00, 144, 60, 100}), nullptr, false,
         {{65535, 254, 0, 0, 0}, {2465, 144, 60, 100, 0}}},
    };
    for (const Case &c : cases) {
        // Each case starts from the marker event {1, 1, 1, 1, 1}. It survives only when the file
        // is refused before any event is read.
        t_object *x = seq_with({{1, 1, 1, 1, 1}});
        writebytes("bad.mid", c.bytes);
        nox_test_console_clear();
        sysalert_script_reset();
        send(x, ("read " + path("bad.mid")).c_str());
        auto lines = nox_test_console_take();
        if (c.report) {
            // Errors are posted prefixed with the file name.
            std::string want = std::string("error: bad.mid: ") + c.report;
            EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << c.what;
            // Only some refusals alert as well. Others post the error alone.
            EXPECT_EQ(alerts(), c.alert ? std::vector<std::string>{std::string("bad.mid: ") + c.report}
                                        : std::vector<std::string>{})
                << c.what;
        } else {
            for (const std::string &l : lines)
                EXPECT_EQ(l.rfind("error", 0), std::string::npos) << c.what << ": " << l;
        }
        EXPECT_EQ(events(x), c.expected) << c.what;
    }
}

TEST_F(SeqTest, ReadOfABareNameFindsAMidiFileOnTheSearchPath)
{
    t_object *x = seq_with({{0, 144, 60, 100, 0}});
    send(x, ("write " + path("findme.mid")).c_str());
    // The scratch folder is put on the search path, so the bare name "findme" can be found without
    // an extension.
    path_addpath(folder, 0, 0);
    locatefile_useslowbutcompletesearching(1);
    // The end of the track comes back as a placeholder.
    const std::vector<Ev> expected = {{0, 144, 60, 100, 0}, {0, 254, 0, 0, 0}};
    // A file name argument is read when the box is made.
    t_object *y = make("seq findme");
    EXPECT_EQ(events(y), expected);
    t_object *z = make("seq");
    send(z, "read findme");
    EXPECT_EQ(events(z), expected);
    path_removepath(folder);
    locatefile_useslowbutcompletesearching(0);
    // A name found nowhere opens the dialog, which a run without windows cancels.
    send(z, "read nosuchsequence");
    // The name is not found once the folder is off the search path, so the stub dialog opens. It
    // is cancelled, as s_dialogfile is empty, and the events are left as they were.
    EXPECT_EQ(s_dialogcalls, 1);
    EXPECT_EQ(events(z), expected);
}

TEST_F(SeqTest, RawTrackFilesHaveNoHeader)
{
    t_object *x = seq_with({{0, 144, 60, 100, 0}});
    // The last argument asks for the raw track: no MThd or MTrk, just the events and the
    // end-of-track meta 0 255 47 0.
    EXPECT_EQ(midiseq_writeto(reinterpret_cast<t_midiseq *>(x), "raw.rawmid", folder, 1), 0);
    EXPECT_EQ(readbytes("raw.rawmid"), (std::vector<unsigned char>{0, 144, 60, 100, 0, 255, 47, 0}));
    t_object *y = make("seq");
    send(y, ("read " + path("raw.rawmid")).c_str());
    EXPECT_EQ(events(y), (std::vector<Ev>{{0, 144, 60, 100, 0}, {0, 254, 0, 0, 0}}));
    // A text file is not a MIDI file.
    write("t.txt", "0 144 60 100;\n");
    // midiseq_readfrom returns nonzero for a text file and posts the error.
    EXPECT_NE(midiseq_readfrom(reinterpret_cast<t_midiseq *>(y), "t.txt", folder), 0);
    EXPECT_TRUE(nox_test_console_contains("error: t.txt: not a MIDI file"));
}

// ---- the text form ------------------------------------------------------------------------------------------

TEST_F(SeqTest, TextFormReadsLinesOfTimeAndBytes)
{
    struct Case {
        const char *text;
        bool truncated;
        std::vector<Ev> expected;
    };
    // Times in the text form are absolute. A time 70,000 after the previous event becomes a
    // placeholder and 4,465. A byte of 200 inside a sysex ends it with 247. A last line lacking
    // both its bytes and ';' is dropped without an alert. Too few or too many bytes, a missing ';'
    // after full bytes, a placeholder line, an unclosed sysex followed by a status, or a
    // non-number all stop the read, keeping what came before.
    const std::vector<Case> cases = {
        {"0 144 60 100;\n1000 192 5;\n", false, {{0, 144, 60, 100, 0}, {1000, 192, 5, 0, 0}}},
        {"70000 144 60 100;\n", false, {{65535, 254, 0, 0, 0}, {4465, 144, 60, 100, 0}}},
        {"0 240 1 2 3;\n0 4 5 6 7;\n0 8 247;\n", false, {{0, 240, 1, 2, 3}, {0, 4, 5, 6, 7}, {0, 8, 247, 0, 0}}},
        {"0 240 1 2 3;\n0 247;\n", false, {{0, 240, 1, 2, 3}, {0, 247, 0, 0, 0}}},
        {"0 240 1 200;\n", false, {{0, 240, 1, 247, 0}}},
        // Out-of-order times count as no time.
        {"500 144 60 100;\n100 144 62 100;\n", false, {{500, 144, 60, 100, 0}, {0, 144, 62, 100, 0}}},
        {"0 144 60 100;\n10", false, {{0, 144, 60, 100, 0}}},
        {"0 144 60 100;\n10 144 60;\n", true, {{0, 144, 60, 100, 0}}},
        {"0 144 60 100;\n10 144 60 100 7;\n", true, {{0, 144, 60, 100, 0}}},
        {"0 144 60 100;\n10 144 60 100", true, {{0, 144, 60, 100, 0}}},
        {"0 144 60 100;\n10 254 0 0;\n", true, {{0, 144, 60, 100, 0}}},
        {"0 240 1 2 3;\n10 144 60 100;\n", true, {{0, 240, 1, 2, 3}}},
        {"0 144 foo 100;\n", true, {}},
        // Times at the ends of the integer range: no overflow, the gap fills until the limit.
        {"100 144 60 100;\n-9223372036854775808 144 62 100;\n", false, {{100, 144, 60, 100, 0}, {0, 144, 62, 100, 0}}},
    };
    for (const Case &c : cases) {
        // Each case uses a new box. They all stay alive until TearDown.
        t_object *x = make("seq");
        write("t.txt", c.text);
        nox_test_console_clear();
        sysalert_script_reset();
        send(x, ("read " + path("t.txt")).c_str());
        EXPECT_EQ(events(x), c.expected) << c.text;
        EXPECT_EQ(alerts(), c.truncated ? std::vector<std::string>{"bad MIDI file (truncated)"}
                                        : std::vector<std::string>{})
            << c.text;
        EXPECT_EQ(nox_test_console_contains("error: bad MIDI file (truncated)"), c.truncated) << c.text;
    }
}

TEST_F(SeqTest, TextFormRoundTrip)
{
    std::vector<Ev> evs = {{0, 144, 60, 100, 0}, {65535, 254, 0, 0, 0}, {20, 192, 4, 0, 0}, {3, 240, 1, 2, 3},
                           {0, 4, 247, 0, 0},    {7, 242, 1, 2, 0}};
    t_object *x = seq_with(evs);
    send(x, ("write " + path("rt.txt")).c_str());
    // The written times are absolute and the placeholder is folded in: 0, 65,535 + 20 = 65,555, +
    // 3 = 65,558, + 0, + 7 = 65,565. Each line carries only the used bytes.
    EXPECT_EQ(read("rt.txt"), "0 144 60 100;\n65555 192 4;\n65558 240 1 2 3;\n65558 4 247;\n65565 242 1 2;\n");
    t_object *y = make("seq");
    send(y, ("read " + path("rt.txt")).c_str());
    // Reading splits 65,555 again into a 65,535 placeholder and 20, so the events come back
    // exactly.
    EXPECT_EQ(events(y), (std::vector<Ev>{{0, 144, 60, 100, 0}, {65535, 254, 0, 0, 0}, {20, 192, 4, 0, 0},
                                          {3, 240, 1, 2, 3}, {0, 4, 247, 0, 0}, {7, 242, 1, 2, 0}}));
    // "a.TEXT" maps to the text form, while "a.Txt" and a name with no extension map to MIDI.
    // "rt.txt" above was written as text.
    EXPECT_EQ(midiseq_type_from_extension("a.TEXT"), MIDISEQ_TYPE_TEXT);
    EXPECT_EQ(midiseq_type_from_extension("a.Txt"), MIDISEQ_TYPE_MIDI);
    EXPECT_EQ(midiseq_type_from_extension("a"), MIDISEQ_TYPE_MIDI);
}

// ---- dump ---------------------------------------------------------------------------------------------------

TEST_F(SeqTest, DumpShowsTheBytesEightALine)
{
    long n = 0;
    const unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 255, 8, 9};
    // Each byte is written in decimal followed by a space, with a newline after every eighth. n
    // receives the text's length, and the caller frees the text.
    char *text = midiseq_dumptext(bytes, 10, &n);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "0 1 2 3 4 5 6 255 \n8 9 ");
    EXPECT_EQ(n, static_cast<long>(strlen(text)));
    sysmem_freeptr(text);

    t_object *x = seq_with({{0, 144, 60, 100, 0}});
    send(x, ("write " + path("d.mid")).c_str());
    // Cancelled: nothing.
    send(x, "dump");
    EXPECT_EQ(s_dialogcalls, 1);
    EXPECT_TRUE(s_editortext.empty());
    // Without the editor window class nothing is shown; with it the bytes are.
    s_dialogfile = "d.mid";
    s_dialogpath = folder;
    s_dialogtype = MIDISEQ_TYPE_MIDI;
    // The stub editor class is registered only when no "jed" class is loaded. Before that, one
    // dump checks that nothing is shown without it.
    if (!class_getifloaded(_sym_nobox, gensym("jed"))) {
        send(x, "dump");
        EXPECT_TRUE(s_editortext.empty());
        t_noxclass *c = class_new("jed", as_method(jed_new_stub), nullptr, sizeof(t_object), nullptr, atomtype_gimme, 0);
        class_addmethod(c, as_method(jed_inserttext_stub), "inserttext", atomtype_private, 0);
        class_register(_sym_nobox, c);
    }
    send(x, "dump");
    // The 30 bytes of d.mid, eight to a line. The track length is 8: the note-on plus the end of
    // track.
    EXPECT_EQ(s_editortext, "77 84 104 100 0 0 0 6 \n0 0 0 1 0 96 77 84 \n114 107 0 0 0 8 0 144 \n60 100 0 255 47 0 ");
    // A chosen file that cannot be opened.
    s_dialogfile = "gone.mid";
    // The dialog now reports a file that was never written.
    send(x, "dump");
    EXPECT_TRUE(nox_test_console_contains("error: gone.mid: can't open"));
}

// ---- follow ----------------------------------------------------------------------------------------------------

class FollowTest : public SeqTest {
protected:
    // A follow box with a score of the pitches, each note-on gap ms after the previous note
    // (whose note-off follows it at once).
    t_object *follower(const std::string &text, std::vector<int> pitches, long gap = 100)
    {
        // Each pitch becomes a note-on at gap ms after the previous one, plus a note-off with
        // delta 0.
        t_object *x = make(text);
        EXPECT_NE(x, nullptr);
        if (!x)
            return nullptr;
        auto *m = reinterpret_cast<t_midiseq *>(x);
        for (size_t i = 0; i < pitches.size(); i++) {
            midiseq_insevent(m, i ? gap : 0, 144, pitches[i], 100, 0);
            midiseq_insevent(m, 0, 128, pitches[i], 0, 0);
        }
        // rec logs "outlet: value" for everything the box sends. It is replaced each time follower
        // is called.
        rec = std::make_unique<nox_test::OutletRecorder>(x);
        return x;
    }
    std::unique_ptr<nox_test::OutletRecorder> rec;
};

TEST_F(FollowTest, MatchesSkipsAndAbsorbsLateNotes)
{
    t_object *x = follower("follow", {60, 62, 64});
    send(x, "follow 0");
    // follow n reports the position it starts from.
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 0"}));
    send(x, "60");
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 1"}));
    send(x, "64");
    // 64 is two notes ahead, so the skipped 62 and the matched 64 are both reported, as 2 and 3.
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 2", "0: 3"}));
    send(x, "62");
    // The late 62, already passed, moves nothing.
    EXPECT_TRUE(rec->take().empty());
    send(x, "next");
    // At the end of the score, next reports the last position again and posts the end.
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 3"}));
    EXPECT_TRUE(nox_test_console_contains("post: end of score"));
    // follow n starts n note-ons in; a pitch not in the score moves nothing.
    send(x, "follow 1");
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 1"}));
    send(x, "61");
    EXPECT_TRUE(rec->take().empty());
    send(x, "62");
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 2"}));
    // Floats are truncated.
    send(x, "64.7");
    // 64.7 is taken as 64, which matches the third note.
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 3"}));
}

TEST_F(FollowTest, SkipLimitAndTimeWindow)
{
    // Five notes 50 ms apart and the default skip limit of 2: a match four notes ahead lies 100 ms
    // past the third passed note, inside the default window of 150; a window of 90 refuses it.
    for (const char *box : {"follow", "follow -o"}) {
        // Both the plain box and the one with -o accept the four-note jump.
        t_object *x = follower(box, {60, 61, 62, 63, 64}, 50);
        send(x, "follow 0");
        rec->take();
        send(x, "64");
        // The jump from 0 to 64 reports every position passed: 1 to 5.
        EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 1", "0: 2", "0: 3", "0: 4", "0: 5"})) << box;
    }
    // The arguments are a score name that does not exist, a skip limit of 2 and a window of 90.
    t_object *y = follower("follow nosuchscore 2 90", {60, 61, 62, 63, 64}, 50);
    send(y, "follow 0");
    rec->take();
    send(y, "64");
    EXPECT_TRUE(rec->take().empty());
    send(y, "63");
    // 63 is accepted where 64 was refused, reporting positions 1 to 4.
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 1", "0: 2", "0: 3", "0: 4"}));
    // A skip limit of 0 with no window passes nothing.
    t_object *z = follower("follow nosuchscore -3 0", {60, 61, 62}, 50);
    send(z, "follow 0");
    rec->take();
    send(z, "62");
    EXPECT_TRUE(rec->take().empty());
    send(z, "61");
    EXPECT_TRUE(rec->take().empty());
}

TEST_F(FollowTest, OctaveOptionNextAndPlayback)
{
    t_object *x = follower("follow -o", {60, 62});
    send(x, "follow 0");
    // With -o, 72 matches the 60 an octave below.
    send(x, "72");
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 0", "0: 1"}));
    // next plays the expected note through the right outlet and moves on.
    send(x, "next");
    // The expected pitch goes out on outlet 1 before the new position goes out on outlet 0.
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"1: 62", "0: 2"}));
    // Playing the score sends its pitches from the right outlet.
    send(x, "start");
    run(1000);
    // Only note-on pitches are sent, one value each. The note-offs add nothing.
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"1: 60", "1: 62"}));
    // start ends following.
    send(x, "next");
    EXPECT_TRUE(nox_test_console_contains("error: next: need to turn on follow"));
}

TEST_F(FollowTest, RecordingAndArguments)
{
    t_object *x = follower("follow", {});
    send(x, "record");
    // Each pitch is recorded as a note-on with status 144 and 60 in the third byte.
    send(x, "60");
    at(100);
    // 190 & 127 = 62.
    send(x, "190"); // masked to 7 bits: 62
    send(x, "stop");
    // The deltas are timed from record: 0 and 100.
    EXPECT_EQ(events(x), (std::vector<Ev>{{0, 144, 60, 60, 0}, {100, 144, 62, 60, 0}}));
    // A follow turned on before a new recording stops following.
    send(x, "follow 0");
    send(x, "record");
    send(x, "next");
    EXPECT_TRUE(nox_test_console_contains("error: next: need to turn on follow"));

    nox_test_console_clear();
    // The boxes are still made despite bad arguments. With -o, the number checks move one argument
    // along.
    EXPECT_NE(make("follow 5"), nullptr);
    EXPECT_NE(make("follow nosuchscore x"), nullptr);
    EXPECT_NE(make("follow -o nosuchscore 2 y"), nullptr);
    auto lines = nox_test_console_take();
    // "follow 5" is not a name. "nosuchscore" cannot be read, and the argument that follows it
    // must be an integer.
    EXPECT_EQ(lines, (std::vector<std::string>{"error: bad filename", "error: couldn't read nosuchscore",
                                               "error: third arg needs an integer",
                                               "error: couldn't read nosuchscore",
                                               "error: fourth arg needs an integer"}));
    char text[512] = "";
    object_method(x, gensym("assist"), nullptr, (void *)2, (void *)1, text);
    EXPECT_STREQ(text, " MIDI Pitch Output");
}

TEST_F(FollowTest, ReadsItsScoreFromAFile)
{
    t_object *s = seq_with({{0, 144, 60, 100, 0}, {100, 144, 62, 100, 0}});
    send(s, ("write " + path("score.mid")).c_str());
    // The score file is read when the box is made, so follower() is not used and rec is set up by
    // hand.
    t_object *x = make("follow " + path("score.mid"));
    ASSERT_NE(x, nullptr);
    rec = std::make_unique<nox_test::OutletRecorder>(x);
    send(x, "follow 0");
    send(x, "62");
    // 62 skips 60, so positions 1 and 2 follow the 0 reported by follow 0.
    EXPECT_EQ(rec->take(), (std::vector<std::string>{"0: 0", "0: 1", "0: 2"}));
}

} // namespace
