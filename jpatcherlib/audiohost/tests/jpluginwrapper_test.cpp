// The plug-in hosting service with the in-process test format (named "VST") and, where Debian's
// mda-lv2 is installed, one real LV2 effect: creation and its errors, MIDI in and out, parameters
// and programs, presets, the window rectangle, and freeing while perform runs.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <math.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/files/path.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/audiohost/jpluginwrapper.h"
#include "jpatcherlib/audiohost/presetfile.h"
#include "jpatcherlib/audiohost/tests/testplugin.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_kernel.h"

namespace {

// Each test gets a scratch folder under /tmp, a booted test kernel, the wrapper class, the test
// format and a file "one.txt" holding the single plug-in "Tester" with id 1234. The console is
// cleared last, so text posted during setup cannot satisfy a test's console check.
class JpluginwrapperTest : public ScratchFolderTest
{
  protected:
    void SetUp() override
    {
        nox_test_boot();
        ASSERT_TRUE(make_root("/tmp/noxplug-XXXXXX"));
        char name[MAX_FILENAME_CHARS];
        // Turns the scratch folder into the short path id that creation and the preset calls take
        // as their folder argument.
        ASSERT_EQ(path_frompathname(root.c_str(), &path, name), 0);
        jpluginwrapper_initclass();
        testplugin_register();
        ASSERT_TRUE(testplugin_writefile(root + "/one.txt", {"Tester 1234"}));
        nox_test_console_clear();
    }
    void TearDown() override
    {
        // Tests that free the wrapper themselves set x back to nullptr, so it is freed here only
        // when still held.
        if (x)
            object_free(x);
        ScratchFolderTest::TearDown();
    }
    // By default this creates the one plug-in in one.txt through the test format. The result,
    // including nullptr on failure, is also kept in x for TearDown.
    t_jpluginwrapper *make(const char *format = "VST", const char *file = "one.txt", const char *sub = "",
                           t_atom_long id = 0, t_object *owner = nullptr)
    {
        x = jpluginwrapper_new(gensym(format), file, path, owner, sub, id);
        return x;
    }
    // Gives nullptr when the wrapper holds a plug-in of another format, because of the
    // dynamic_cast.
    TestPluginInstance *plugin() { return dynamic_cast<TestPluginInstance *>((juce::AudioPluginInstance *)x->plugin); }

    // Keeps JUCE's message and GUI system initialised for the whole test.
    juce::ScopedJuceInitialiser_GUI gui;
    short path = 0;
    t_jpluginwrapper *x = nullptr;
};

// The title comes from the file name, and the counts come from the test plug-in's three parameters
// and three programs. The unique id 1234 is read from the line "Tester 1234". A file of one
// plug-in leaves idtab null.
TEST_F(JpluginwrapperTest, CreationRecordsThePluginAndItsUniqueId)
{
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(x->title, gensym("one.txt"));
    EXPECT_EQ(x->parametercount, 3);
    EXPECT_EQ(x->programcount, 3);
    EXPECT_EQ(x->acceptsmidi, 1);
    EXPECT_EQ(x->producesmidi, 1);
    EXPECT_EQ(x->listwindow, 1);
    EXPECT_EQ(x->idtab, nullptr);
    EXPECT_EQ(object_attr_getlong(x, gensym("uniqueid")), 1234);
    EXPECT_EQ(object_attr_getlong(x, gensym("numoutputs")), 2);
    EXPECT_EQ(object_attr_getlong(x, gensym("parametercount")), 3);
}

// Each bad format, file or sub name must give nullptr and post its own message.
TEST_F(JpluginwrapperTest, CreationErrorsAreReported)
{
    struct Case {
        const char *format, *file, *sub, *posted;
    } cases[] = {
        {"Bogus", "one.txt", "", "error: Bogus: not a valid plug-in format"},
        {"AudioUnit", "one.txt", "", "error: AudioUnit: plug-in format not supported on this system"},
        {"VST", "missing.txt", "", "error: missing.txt: plugin file not found"},
        {"VST", "one.txt", "nothing-by-this-name", "error: one.txt: no format VST exists"},
    };
    for (const Case &c : cases) {
        // Cleared per case so that a message from an earlier case cannot match.
        nox_test_console_clear();
        EXPECT_EQ(make(c.format, c.file, c.sub), nullptr) << c.format << " " << c.file;
        EXPECT_TRUE(nox_test_console_contains(c.posted)) << c.posted;
    }
}

// Beta is the only instrument. An asked id that is in the file is chosen; 99, which is absent, and
// 0 both fall back to the first plug-in, 11.
TEST_F(JpluginwrapperTest, FileOfThreePluginsHasAnIdTableAndChoosesById)
{
    ASSERT_TRUE(testplugin_writefile(root + "/three.txt", {"Alpha 11", "Beta 22 synth", "Gamma 33"}));
    struct Case {
        t_atom_long asked, chosen;
    } cases[] = {{22, 22}, {33, 33}, {99, 11}, {0, 11}};
    for (const Case &c : cases) {
        ASSERT_NE(make("VST", "three.txt", "", c.asked), nullptr);
        EXPECT_EQ(x->uniqueid, c.chosen);
        t_hashtab *tab = nullptr;
        object_method(x, gensym("getidtab"), &tab);
        ASSERT_NE(tab, nullptr);
        const char *names[] = {"Alpha", "Beta", "Gamma"};
        for (int i = 0; i < 3; i++) {
            t_atom_long id = 0;
            EXPECT_EQ(hashtab_lookuplong(tab, gensym(names[i]), &id), NOX_ERR_NONE);
            // The file's ids are 11, 22 and 33, so name i maps to 11 * (i + 1).
            EXPECT_EQ(id, 11 * (i + 1));
        }
        EXPECT_EQ(x->issynth, 0); // the instrument flag of the first plug-in in the file
        // Freed inside the loop, and x is cleared so TearDown does not free it again.
        object_free(x);
        x = nullptr;
    }
}

TEST_F(JpluginwrapperTest, PresetFileTypesFollowTheFormatName)
{
    ASSERT_NE(make(), nullptr);
    uint32_t types[2] = {};
    t_symbol *exts[2] = {};
    // Starts at -1 so the test can see that the call wrote the count.
    short count = -1;
    jpluginwrapper_presetfiletypes(x, types, exts, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(exts[0], gensym("fxp"));
    EXPECT_EQ(exts[1], gensym("fxb"));
    EXPECT_EQ(types[0], 0x41467850u); // AFxP
    EXPECT_EQ(types[1], 0x41467842u); // AFxB
    // Not cleared, because the next make replaces x at once.
    object_free(x);
    // The format is found without regard to case, its preset entry only under its own name.
    ASSERT_NE(make("vst"), nullptr);
    jpluginwrapper_presetfiletypes(x, types, exts, &count);
    EXPECT_EQ(count, 0);
}

// The in list holds 8 events and the out list only 2. Each event reaches the plug-in with its real
// length (2, 2 and 3 bytes), and the plug-in sends all three back out.
TEST_F(JpluginwrapperTest, MidiInAndOutKeepLengthsAndCapacity)
{
    ASSERT_NE(make(), nullptr);
    // Prepares the plug-in for 64-sample blocks before perform is called.
    jpluginwrapper_setsamplerateandvectorsize(x, 44100, 64);
    t_midieventbuf *in = midieventbuf_new(8), *out = midieventbuf_new(2);
    midieventbuf_append(in, 0xC5, 7, 0, 0);    // program change: 2 bytes
    midieventbuf_append(in, 0xD0, 64, 0, 0);   // channel pressure: 2 bytes
    midieventbuf_append(in, 0x90, 60, 100, 0); // note on: 3 bytes
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    float *ch[2] = {l.data(), r.data()};
    // Called through the method table, so the channel count and frame count travel as
    // pointer-sized values.
    object_method(x, gensym("perform"), ch, (void *)2, (void *)64, in, out);
    const auto &got = plugin()->received;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (std::vector<unsigned char>{0xC5, 7}));
    EXPECT_EQ(got[1], (std::vector<unsigned char>{0xD0, 64}));
    EXPECT_EQ(got[2], (std::vector<unsigned char>{0x90, 60, 100}));
    // The out list holds two: the events that fitted are kept, the fourth byte is 0.
    ASSERT_EQ(out->count, 2);
    EXPECT_EQ(out->events[0].status, 0xC5);
    EXPECT_EQ(out->events[0].data1, 7);
    EXPECT_EQ(out->events[1].status, 0xD0);
    EXPECT_EQ(out->events[1].fourth, 0);
    // Gain starts at 1, so an input of 1.0 comes out unchanged.
    EXPECT_EQ(l[0], 1.0f); // gain 1
    midieventbuf_free(in);
    midieventbuf_free(out);
}

// The list holds 3 events, so a fourth append gives -1. getnext moves the index cursor and returns
// 0 while events remain. Copying with 1 as the last argument fills b up to its capacity of 2 and
// leaves a empty. nth past the end gives nullptr.
TEST_F(JpluginwrapperTest, EventListOperations)
{
    t_midieventbuf *a = midieventbuf_new(3), *b = midieventbuf_new(2);
    EXPECT_EQ(midieventbuf_isempty(a), 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(midieventbuf_append(a, 0x90, (unsigned char)i, 1, 0), 0);
    EXPECT_EQ(midieventbuf_append(a, 0x90, 9, 1, 0), -1);
    long i = 0;
    t_midievent *e = nullptr;
    int seen = 0;
    while (midieventbuf_getnext(a, &i, &e) == 0)
        EXPECT_EQ(e->data1, seen++);
    EXPECT_EQ(seen, 3);
    midieventbuf_copy(a, b, 1);
    EXPECT_EQ(b->count, 2);
    EXPECT_EQ(b->capacity, 2);
    EXPECT_EQ(a->count, 0);
    EXPECT_EQ(midieventbuf_nth(b, 5), nullptr);
    midieventbuf_free(a);
    midieventbuf_free(b);
}

// The name lookup is exact and case-sensitive, so "Tone" is index 2 and "tone" is -1. An index
// past the three parameters gives a null name. Renaming applies to the program just selected, 1.
// The test plug-in has no preset names, so preset 0 gives null. Latency shows up as the
// initialdelay attribute.
TEST_F(JpluginwrapperTest, ParametersAndPrograms)
{
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(jpluginwrapper_getparameterindex(x, gensym("Tone")), 2);
    EXPECT_EQ(jpluginwrapper_getparameterindex(x, gensym("tone")), -1); // exact names only
    EXPECT_EQ(jpluginwrapper_getparameterindex(x, gensym("Nothing")), -1);
    jpluginwrapper_setparameter(x, 0, 0.5);
    double v = 0;
    jpluginwrapper_getparameter(x, 0, &v);
    EXPECT_DOUBLE_EQ(v, 0.5);
    char *text = nullptr;
    jpluginwrapper_getparametername(x, 1, &text);
    EXPECT_STREQ(text, "Pan");
    jpluginwrapper_getparametername(x, 9, &text);
    EXPECT_EQ(text, nullptr);
    jpluginwrapper_setprogram(x, 1);
    jpluginwrapper_setprogramname(x, gensym("Renamed"));
    jpluginwrapper_getprogramname(x, 1, &text);
    EXPECT_STREQ(text, "Renamed");
    jpluginwrapper_getpresetname(x, 0, &text);
    EXPECT_EQ(text, nullptr);
    jpluginwrapper_setlatency(x, 32);
    EXPECT_EQ(object_attr_getlong(x, gensym("initialdelay")), 32);
}

TEST_F(JpluginwrapperTest, WindowRectWithoutAWindow)
{
    ASSERT_NE(make(), nullptr);
    // Filled with -1 so that any entry the call leaves unwritten would show.
    double r[4] = {-1, -1, -1, -1};
    jpluginwrapper_getwindowrect(x, r);
    // The test plug-in has no editor, and the rectangle comes back as 0, 0, 500, 200.
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 500);
    EXPECT_EQ(r[3], 200);
    long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(object_attr_getvalueof(x, gensym("windowrect"), &ac, &av), NOX_ERR_NONE);
    EXPECT_EQ(ac, 4);
}

// Bank 0 writes a program file and bank 1 a bank file. Both start with "CcnK", with the chunk kind
// at offset 8. The parameters are changed after saving, so only the load can bring back 0.75 and
// 0.125.
TEST_F(JpluginwrapperTest, ProgramAndBankPresetsRoundTrip)
{
    ASSERT_NE(make(), nullptr);
    struct Case {
        long bank;
        const char *file, *kind;
    } cases[] = {{0, "p.fxp", "FPCh"}, {1, "b.fxb", "FBCh"}};
    for (const Case &c : cases) {
        // Program 0 is selected at the start of each case, so the bank case begins from the same
        // program as the program case.
        jpluginwrapper_setprogram(x, 0);
        jpluginwrapper_setparameter(x, 0, 0.75);
        jpluginwrapper_setparameter(x, 2, 0.125);
        ASSERT_EQ(jpluginwrapper_savepresetfile(x, c.file, path, c.bank), 0);
        const std::string bytes = read(c.file);
        ASSERT_GT(bytes.size(), 60u);
        EXPECT_EQ(bytes.substr(0, 4), "CcnK");
        EXPECT_EQ(bytes.substr(8, 4), c.kind);
        jpluginwrapper_setparameter(x, 0, 0.0);
        jpluginwrapper_setparameter(x, 2, 1.0);
        ASSERT_EQ(jpluginwrapper_loadpresetfile(x, c.file, path, c.bank), 0);
        double v = 0;
        jpluginwrapper_getparameter(x, 0, &v);
        EXPECT_DOUBLE_EQ(v, 0.75) << c.file;
        jpluginwrapper_getparameter(x, 2, &v);
        EXPECT_DOUBLE_EQ(v, 0.125) << c.file;
    }
}

// The program file is built by hand in the parameter-list layout: magic, byte size, "FxCk",
// version 1, two zero words, a count of 2, a 28-byte name and then the values.
TEST_F(JpluginwrapperTest, ParameterListPresetsAreRead)
{
    ASSERT_NE(make(), nullptr);
    // A program file of parameter values, as other hosts write them.
    std::string f = "CcnK" + std::string(4, '\0') + "FxCk" + std::string("\0\0\0\1", 4) + std::string(8, '\0') +
                    std::string("\0\0\0\2", 4);
    std::string name = "Listed";
    name.resize(28, '\0');
    f += name;
    const float vals[2] = {0.25f, 0.5f};
    for (float v : vals) {
        uint32_t u;
        memcpy(&u, &v, 4);
        // Each float's bits are written high byte first, so 0.5f becomes 3F 00 00 00.
        f += std::string{char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    }
    // The size excludes the first 8 bytes: 4+4+4+4+8+4+28+8 = 64 bytes in all, giving 56.
    const uint32_t size = (uint32_t)f.size() - 8;
    // Patched in at the end, because it depends on the finished length.
    f[4] = char(size >> 24), f[5] = char(size >> 16), f[6] = char(size >> 8), f[7] = char(size);
    write("list.fxp", f);
    ASSERT_EQ(jpluginwrapper_loadpresetfile(x, "list.fxp", path, 0), 0);
    double v = 0;
    jpluginwrapper_getparameter(x, 1, &v);
    EXPECT_DOUBLE_EQ(v, 0.5);
    char *text = nullptr;
    jpluginwrapper_getprogramname(x, 0, &text);
    EXPECT_STREQ(text, "Listed");
}

// Parameter 0 is set to 0.3 first, so the final check shows that no failed load or save changed
// it.
TEST_F(JpluginwrapperTest, PresetFailuresAreReportedAndChangeNothing)
{
    ASSERT_NE(make(), nullptr);
    jpluginwrapper_setparameter(x, 0, 0.3);
    write("junk.fxp", "this is not a preset");
    // The literal is split so that the \x40 escape stops before "F", and the length is given
    // because of the NULs inside. The header claims 0x40 bytes, but only 12 are present.
    write("short.fxp", std::string("CcnK\0\0\0\x40" "FPCh", 12));
    struct Case {
        const char *file;
        long bank;
        const char *posted;
    } cases[] = {
        {"absent.fxp", 0, "cannot open preset file absent.fxp"},
        {"junk.fxp", 0, "junk.fxp: not a preset file"},
        {"short.fxp", 0, "short.fxp: preset file is truncated"},
    };
    for (const Case &c : cases) {
        nox_test_console_clear();
        EXPECT_NE(jpluginwrapper_loadpresetfile(x, c.file, path, c.bank), 0);
        EXPECT_TRUE(nox_test_console_contains(c.posted)) << c.posted;
    }
    ASSERT_EQ(jpluginwrapper_savepresetfile(x, "prog.fxp", path, 0), 0);
    nox_test_console_clear();
    // A program file loaded as a bank, with bank 1, is refused.
    EXPECT_NE(jpluginwrapper_loadpresetfile(x, "prog.fxp", path, 1), 0);
    EXPECT_TRUE(nox_test_console_contains("prog.fxp: a program file, not a bank file"));
    nox_test_console_clear();
    // No folder has this path id, so the file cannot be created.
    EXPECT_NE(jpluginwrapper_savepresetfile(x, "p.fxp", (short)-31000, 0), 0);
    EXPECT_TRUE(nox_test_console_contains("cannot create preset file p.fxp"));
    double v = 0;
    jpluginwrapper_getparameter(x, 0, &v);
    // NEAR rather than DOUBLE_EQ, because the parameter keeps 0.3 as a float and gives back the
    // float's value.
    EXPECT_NEAR(v, 0.3, 1e-6);
}

// An owner with the transport record and the parameter-change method the wrapper calls.
struct Owner {
    // Comes first so that the Owner pointer can be used as the object.
    t_object ob;
    // The transport record the wrapper reads. new_owner zeroes it, and the tests write fields at
    // fixed byte offsets.
    char record[128];
    // Set to -1 by new_owner, so a value of 0 or more shows that the method was called.
    int changedindex;
    float changedvalue;
};

// Hands out a pointer to the record itself, so later writes to it are seen on the next read.
void owner_timeupdate(Owner *o, char **out) { *out = o->record; }
void owner_parameterchanged(Owner *o, int index, float value)
{
    o->changedindex = index;
    o->changedvalue = value;
}

Owner *new_owner()
{
    // The class is built and registered in the "nobox" space only once. Every call still allocates
    // a new owner.
    static t_noxclass *c = [] {
        t_noxclass *k = class_new("audiohosttestowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        // Cast through void(*)() to the kernel's generic method type.
        class_addmethod(k, (method)(void (*)())owner_timeupdate, "timeupdate", atomtype_private, 0);
        class_addmethod(k, (method)(void (*)())owner_parameterchanged, "parameterchanged", atomtype_private, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto *o = (Owner *)object_alloc(c);
    memset(o->record, 0, sizeof o->record);
    o->changedindex = -1;
    return o;
}

// Copies the bytes of v at the offset in host byte order, with no alignment needed.
template <class T> void put(char *rec, int at, T v) { memcpy(rec + at, &v, sizeof v); }

// The flag word at offset 96 decides which fields are reported. With these bits set, the tempo and
// playing state come through; with 0 they do not, but the position itself is still given.
TEST_F(JpluginwrapperTest, PlayHeadReadsTheOwnersTransportRecord)
{
    ASSERT_NE(make(), nullptr);
    // Without an owner the plug-in gets no position.
    auto *p = (juce::AudioPluginInstance *)x->plugin;
    ASSERT_NE(p->getPlayHead(), nullptr);
    EXPECT_FALSE(p->getPlayHead()->getPosition().hasValue());
    object_free(x);
    x = nullptr;

    Owner *o = new_owner();
    ASSERT_NE(make("VST", "one.txt", "", 0, &o->ob), nullptr);
    put(o->record, 24, 9.5);             // position in quarter notes
    put(o->record, 32, (int32_t)3);      // 3/4
    put(o->record, 40, (int32_t)4);
    put(o->record, 72, 0.5);             // distance from the bar start
    put(o->record, 120, 96.0);           // tempo
    put(o->record, 96, (uint64_t)(2 | 4 | 8 | 0x10));
    p = (juce::AudioPluginInstance *)x->plugin;
    auto pos = p->getPlayHead()->getPosition();
    ASSERT_TRUE(pos.hasValue());
    EXPECT_EQ(*pos->getBpm(), 96.0);
    EXPECT_EQ(pos->getTimeSignature()->numerator, 3);
    EXPECT_EQ(*pos->getPpqPosition(), 9.5);
    // The last bar start is the position minus the distance from it: 9.5 - 0.5 = 9.0.
    EXPECT_EQ(*pos->getPpqPositionOfLastBarStart(), 9.0);
    EXPECT_TRUE(pos->getIsPlaying());
    EXPECT_FALSE(pos->getIsRecording());
    put(o->record, 96, (uint64_t)0); // nothing valid: only the fixed fields
    pos = p->getPlayHead()->getPosition();
    ASSERT_TRUE(pos.hasValue());
    EXPECT_FALSE(pos->getBpm().hasValue());
    EXPECT_FALSE(pos->getIsPlaying());

    // A change the plug-in reports reaches the owner's method with index and value.
    p->getParameters()[1]->setValueNotifyingHost(0.75f);
    EXPECT_EQ(o->changedindex, 1);
    EXPECT_FLOAT_EQ(o->changedvalue, 0.75f);
    object_free(x);
    x = nullptr;
    object_free(o);
}

// An audio thread runs perform in a loop. jpluginwrapper_free is called while that loop runs, and
// perform must keep being called for 10 more blocks afterwards. The record itself is freed only
// after the thread has been joined.
TEST_F(JpluginwrapperTest, FreeWaitsForARunningPerform)
{
    ASSERT_NE(make(), nullptr);
    jpluginwrapper_setsamplerateandvectorsize(x, 44100, 256);
    std::atomic<bool> go{true};
    std::atomic<long> blocks{0};
    t_jpluginwrapper *w = x;
    std::thread audio([&] {
        std::vector<float> l(256, 0.5f), r(256, 0.5f);
        float *ch[2] = {l.data(), r.data()};
        while (go.load()) {
            // Null event lists: perform runs without MIDI.
            jpluginwrapper_perform(w, ch, 2, 256, nullptr, nullptr);
            blocks++;
        }
    });
    // Waits until 50 blocks have run, so the free lands while perform is being called again and
    // again.
    while (blocks.load() < 50)
        std::this_thread::yield();
    // Only the plug-in goes: the record stays valid until the audio thread has stopped calling.
    jpluginwrapper_free(w);
    EXPECT_EQ(w->plugin, nullptr);
    const long after = blocks.load();
    while (blocks.load() < after + 10)
        std::this_thread::yield();
    go = false;
    audio.join();
    object_free(x);
    x = nullptr;
}

TEST_F(JpluginwrapperTest, FewerChannelsThanThePluginHasAreProcessedSafely)
{
    // The plug-in is stereo but gets one channel. A gain of 0.5 turns 1.0 into 0.5 in the last
    // sample, which shows the whole block was processed.
    ASSERT_NE(make(), nullptr);
    jpluginwrapper_setparameter(x, 0, 0.5);
    jpluginwrapper_setsamplerateandvectorsize(x, 44100, 32);
    std::vector<float> mono(32, 1.0f);
    float *ch[1] = {mono.data()};
    jpluginwrapper_perform(x, ch, 1, 32, nullptr, nullptr);
    EXPECT_FLOAT_EQ(mono[31], 0.5f);
}

TEST_F(JpluginwrapperTest, Lv2EffectChangesAKnownSignal)
{
    const char *bundle = "/usr/lib/lv2/mda.lv2";
    // Exits with 77, the status test harnesses commonly read as a skip. exit ends the whole test
    // program, not only this test.
    if (!juce::File(juce::String(bundle) + "/Overdrive.so").existsAsFile()) {
        fprintf(stderr, "mda-lv2 is not installed: skipped\n");
        std::exit(77);
    }
    short lv2path = 0;
    char name[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname(bundle, &lv2path, name), 0);
    // The LV2 plug-in is chosen by its URI, passed as the sub name, within the bundle folder.
    x = jpluginwrapper_new(gensym("LV2"), name, lv2path, nullptr, "http://drobilla.net/plugins/mda/Overdrive", 0);
    ASSERT_NE(x, nullptr);
    const long drive = jpluginwrapper_getparameterindex(x, gensym("Drive"));
    ASSERT_GE(drive, 0);
    jpluginwrapper_setparameter(x, drive, 1.0); // set before preparing: preparing keeps it
    jpluginwrapper_setsamplerateandvectorsize(x, 44100, 512);
    std::vector<float> l(512), r(512);
    for (int i = 0; i < 512; i++)
        l[i] = r[i] = 0.1f * sinf(2.0f * (float)M_PI * 441.0f * (float)i / 44100.0f);
    const std::vector<float> in = l;
    float *ch[2] = {l.data(), r.data()};
    for (int block = 0; block < 4; block++) { // let the parameter settle
        // perform works in place, so every block starts again from the same input.
        l = in;
        r = in;
        jpluginwrapper_perform(x, ch, 2, 512, nullptr, nullptr);
    }
    // Full drive is a square-root curve: a quiet sine comes out louder, with its sign kept.
    float peakin = 0, peakout = 0;
    double agree = 0;
    for (int i = 0; i < 512; i++) {
        peakin = std::max(peakin, std::fabs(in[i]));
        peakout = std::max(peakout, std::fabs(l[i]));
        // A positive sum of products means the output keeps the input's sign. A square-root curve
        // turns a peak of 0.1 into about 0.32, above twice the input peak.
        agree += (double)in[i] * l[i];
    }
    EXPECT_GT(peakout, 2.0f * peakin);
    EXPECT_GT(agree, 0.0);
}

} // namespace
