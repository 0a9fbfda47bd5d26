// The canvas's listeners and the signal probe (Xvfb: the probe's bubble is a desktop window). The
// mouse-near state is set on the canvas, which tells its listeners as the mouse would; the probe's
// refresh timer is driven by calling its tick.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/quittask.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/ui/CanvasListeners.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/display_guard.h"
#include "tests/support/model/cord_test_classes.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_objects.h"

using namespace pvtest;

namespace signal_probe_gui_test {

// The source's probe: what it logged and what it answers.
std::vector<std::string> &probe_log()
{
    // The log is a function-local static, so it outlives every test; probe_start and probe_end
    // append "start" and "end" to it, and SetUp clears it before each test so counts never carry
    // over.
    static std::vector<std::string> v;
    return v;
}
// The atoms probe_value hands back and how many of them it reports; answer() and the value test
// refill them, and the tests put in at most two.
t_atom g_answer[4];
long g_answer_count = 0;

void probe_start(t_object *) { probe_log().push_back("start"); }
void signal_in(t_object *) {}
void probe_end(t_object *) { probe_log().push_back("end"); }
// The status is always 0 and the count is whatever g_answer_count holds, while the atoms are
// pointed at only when the caller asks for them; with the count at 0 the canvas gets no atoms,
// which the probing-off test relies on to see no bubble.
void probe_value(t_object *, long, long, long *status, long *count, t_atom **values)
{
    *status = 0;
    *count = g_answer_count;
    if (values)
        *values = g_answer;
}

// The whole answer is replaced, with the count reset first and then the atoms copied in order;
// answer({F(0.25), F(0.25)}) leaves a count of 2.
void answer(std::initializer_list<t_atom> atoms)
{
    g_answer_count = 0;
    for (const t_atom &a : atoms)
        g_answer[g_answer_count++] = a;
}
using nox_test::F;
using nox_test::L;
t_atom Y(const char *s) { return nox_test::S(s); }

// obj-1 sends signals to obj-2; obj-3 sends plain messages to obj-2.
const char *kPatch = R"({"patcher":{"boxes":[
  {"box":{"noxclass":"testcordbox","id":"obj-1","patching_rect":[20,20,60,20],"signalout":1}},
  {"box":{"noxclass":"testcordbox","id":"obj-2","patching_rect":[20,200,60,20]}},
  {"box":{"noxclass":"testcordbox","id":"obj-3","patching_rect":[200,20,60,20],"bangout":1}}],
 "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
          {"patchline":{"source":["obj-3",0],"destination":["obj-2",0]}}]}})";

// Each test gets a fresh patcher from kPatch, a view of it, its canvas, its two cords sorted by
// type and the canvas's probe listener; TearDown frees these and then waits for any bubble to
// leave the desktop.
class SignalProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OPEN_DISPLAY_OR_SKIP(gui);
        // Not cordview_boot: its recording holder would take the window class's name.
        nox_test_boot_patcher();
        nox_test_cord_classes_init();
        patcherview_initclass();
        // SetUp runs before every test but the class lives on, so the flag makes sure the methods
        // are added to testcordbox only once in the process.
        static bool methods = false;
        if (!methods) {
            methods = true;
            t_noxclass *box = class_findbyname(_sym_box, gensym("testcordbox"));
            ASSERT_TRUE(box);
            // A cord from a signal outlet needs an inlet that takes signals.
            class_addmethod(box, nox_kernel_internal::as_method(signal_in), "signal", 0);
            // Each method is added under both prefixes, "signal_..." and "bang_...", so a probe
            // begun on the signal cord or on the plain cord from obj-3 reaches the same start, end
            // and value functions.
            for (const char *type : {"signal", "bang"}) {
                const std::string t(type);
                class_addmethod(box, nox_kernel_internal::as_method(probe_start), (t + "_startprobe").c_str(), 0);
                class_addmethod(box, nox_kernel_internal::as_method(probe_end), (t + "_endprobe").c_str(), 0);
                class_addmethod(box, nox_kernel_internal::as_method(probe_value), (t + "_probevalue").c_str(), 0);
            }
        }
        // The earlier preference is kept so TearDown can put it back; probing is on for every test
        // unless a test turns it off itself.
        previousPref = preferences_getchar("probeenable");
        preferences_setchar("probeenable", 1);
        p = nox_test_patcher_fromjson(kPatch);
        ASSERT_TRUE(p);
        v = make_view(p);
        ASSERT_TRUE(v);
        c = canvas(v);
        // The conditional chooses which member receives the cord: a cord of type "signal" goes to
        // signalCord and any other goes to plainCord, so kPatch's two cords set one each.
        for (t_jpatchline *l = reinterpret_cast<t_jpatchline *>(jpatcher_getfirstline(p)); l; l = jpatchline_nextline(l))
            (jpatchline_istype(l, gensym("signal")) ? signalCord : plainCord) = reinterpret_cast<t_object *>(l);
        ASSERT_TRUE(signalCord && plainCord) << p->p_linecount << " cords, " << jpatcher_getcount(p) << " boxes";
        // The probe listener is picked out by its type; if several listeners matched, the last one
        // would be kept.
        for (PatcherComponentListener *l : c->getPatcherComponentListeners())
            if (auto *s = dynamic_cast<SignalProbePatcherComponentListener *>(l))
                probe = s;
        ASSERT_TRUE(probe);
        // refreshCounter is reached through the class rather than this listener, so it is reset
        // here; that lets the every-third-tick test count from 0 whatever ran before it.
        probe_log().clear();
        // The default answer is two floats, so entering the signal cord shows a bubble unless a
        // test sets another answer first.
        answer({F(0.5), F(0.5)});
        SignalProbePatcherComponentListener::refreshCounter() = 0;
    }
    void TearDown() override
    {
        // The view is freed before the patcher it shows.
        if (v)
            object_free(v);
        if (p)
            object_free(p);
        preferences_setchar("probeenable", previousPref);
        // One pump lets whatever the freeing posted run before the bubble check.
        components_pump();
        // A bubble let go of fades out and then deletes itself: it is waited for, so that each test
        // ends with the desktop as it found it.
        const juce::uint32 end = juce::Time::getMillisecondCounter() + 5000;
        while (bubbleOnDesktop() && juce::Time::getMillisecondCounter() < end)
            components_pump();
        EXPECT_FALSE(bubbleOnDesktop()) << "a bubble stayed on the desktop";
        // The toolkit is shut down only after the bubble wait, because the pumping needs it.
        gui.reset();
    }
    // Every top-level desktop component is searched, not only the probe's own bubble, so a bubble
    // the probe has let go of is still found.
    static bool bubbleOnDesktop()
    {
        juce::Desktop &d = juce::Desktop::getInstance();
        for (int i = 0; i < d.getNumComponents(); i++)
            if (dynamic_cast<SignalBubbleMessageComponent *>(d.getComponent(i)))
                return true;
        return false;
    }
    static void components_pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil(20); }
    void enter(t_object *cord)
    {
        // The canvas is told the mouse is over the cord's component as HitLineLocked, and it
        // passes this to its listeners the way a real mouse move would; that is what starts the
        // probe.
        c->updateMouseNearParameters(PatcherComponent::HitLineLocked, c->patchlineComponentFromLine(cord), 0);
    }
    // HitNothing with no component plays the mouse moving off the cord; the tests call it twice to
    // check that a probe ends only once.
    void leave() { c->updateMouseNearParameters(PatcherComponent::HitNothing, nullptr, 0); }
    int count(const char *what) const
    {
        return static_cast<int>(std::count(probe_log().begin(), probe_log().end(), std::string(what)));
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    char previousPref = 0;
    t_jpatcher *p = nullptr;
    t_object *v = nullptr;
    PatcherComponent *c = nullptr;
    t_object *signalCord = nullptr, *plainCord = nullptr;
    SignalProbePatcherComponentListener *probe = nullptr;
};

TEST_F(SignalProbeTest, TheCanvasListenersHearCordProbeAssistanceInThatOrder)
{
    std::vector<std::string> heard;
    const auto &ls = c->getPatcherComponentListeners();
    // The listeners are walked from last to first, and only the three kinds of interest are
    // recorded, so other listeners do not change the expected list.
    for (auto it = ls.rbegin(); it != ls.rend(); ++it) {
        if (dynamic_cast<PatchlinePatcherComponentListener *>(*it))
            heard.push_back("cord");
        else if (dynamic_cast<SignalProbePatcherComponentListener *>(*it))
            heard.push_back("probe");
        else if (dynamic_cast<AssistancePatcherComponentListener *>(*it))
            heard.push_back("assistance");
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"cord", "probe", "assistance"}));
}

TEST_F(SignalProbeTest, ASignalCordShowsABubbleAndLeavingWhileItFadesInEndsTheProbeOnce)
{
    enter(signalCord);
    ASSERT_NE(probe->getBubble(), nullptr);
    EXPECT_EQ(probe->getProbeCord(), c->patchlineComponentFromLine(signalCord));
    EXPECT_TRUE(probe->isTimerRunning());
    EXPECT_EQ(probe->getTimerInterval(), 100);
    EXPECT_TRUE(probe->getBubble()->isOnDesktop());
    EXPECT_EQ(count("start"), 1);
    // The second leave checks that ending a probe that has already ended does not tell the source
    // again.
    leave(); // at once: the bubble is still fading in
    EXPECT_EQ(probe->getBubble(), nullptr);
    EXPECT_FALSE(probe->isTimerRunning());
    leave();
    EXPECT_EQ(count("end"), 1);
}

TEST_F(SignalProbeTest, ABubbleStillFadingAtQuitIsDeleted)
{
    enter(signalCord);
    // The SafePointer turns null when the bubble is deleted, and that is how the child process
    // below finds out.
    juce::Component::SafePointer<SignalBubbleMessageComponent> b = probe->getBubble();
    ASSERT_NE(b, nullptr);
    leave(); // the bubble fades out and belongs to nobody
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getTargetAlpha(), 0.);
    // Quit, in a process of its own since the toolkit is not started again after it: the view and
    // the patcher go, the quit tasks give back the views' hold on the toolkit, and the toolkit
    // shuts down before the fade can end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit skips the usual exit handlers, so the exit code depends only on b: 0 if the shutdown
    // deleted the fading bubble, 1 if it did not.
    EXPECT_EXIT(
        {
            object_free(v);
            object_free(p);
            quittask_exec();
            gui.reset();
            std::_Exit(b == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "the fading bubble was never deleted";
}

// The text is set from the first atom on entering, so it shows 0.2500 before any tick.
TEST_F(SignalProbeTest, TheTextChangesEveryThirdTickTheMeterEveryTick)
{
    answer({F(0.25), F(0.25)});
    enter(signalCord);
    SignalBubbleMessageComponent *b = probe->getBubble();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(probe->getShownText(), "0.2500");
    EXPECT_EQ(b->getValue(), 0.) << "the meter stays empty until the first tick";
    answer({F(0.75), F(0.5)});
    std::vector<juce::String> texts;
    std::vector<double> values;
    // Tick answers are (0.75, 0.5), (1.75, 0.25), (2.75, 0.5/3) and (3.75, 0.125); the meter takes
    // the second atom on each tick, but the text changes only on the third tick, to 2.7500, and
    // stays there on the fourth.
    for (int tick = 0; tick < 4; tick++) {
        answer({F(0.75 + tick), F(0.5 / (tick + 1))});
        probe->timerCallback();
        texts.push_back(probe->getShownText());
        values.push_back(b->getValue());
    }
    EXPECT_EQ(values, (std::vector<double>{0.5, 0.25, 0.5 / 3, 0.125})) << "the meter: every tick";
    EXPECT_EQ(texts, (std::vector<juce::String>{"0.2500", "0.2500", "2.7500", "2.7500"})) << "the text: every third";
    leave();
}

TEST_F(SignalProbeTest, TheProbeValueReadsNumbersWithFourDecimalsAndOtherAnswersAsText)
{
    enter(signalCord);
    ASSERT_NE(probe->getBubble(), nullptr);
    // The expected results read as follows: the text is the first atom with four decimals when it
    // is a number, and the whole answer as text otherwise, while the value is the second atom only
    // when that atom is a float, else 0.
    struct Case {
        std::vector<t_atom> atoms;
        const char *text;
        double value;
    } cases[] = {
        {{L(3)}, "3.0000", 0.},
        {{F(0.125), F(0.5)}, "0.1250", 0.5},
        {{L(3), L(1)}, "3.0000", 0.},
        {{Y("hello"), L(5)}, "hello 5", 0.},
        {{Y("hello"), F(0.25)}, "hello 0.25", 0.25},
    };
    for (const Case &k : cases) {
        g_answer_count = 0;
        for (const t_atom &a : k.atoms)
            g_answer[g_answer_count++] = a;
        // The buffers are prefilled with "x" and -1 so a case passes only if getProbeValue writes
        // both the text and the value.
        char text[64] = "x";
        double value = -1.;
        probe->getProbeValue(text, value);
        EXPECT_STREQ(text, k.text);
        EXPECT_DOUBLE_EQ(value, k.value) << k.text;
    }
    // A long answer is cut to 63 bytes, never inside a character.
    const std::string sixtyTwo(62, 'a');
    answer({Y((sixtyTwo + "\xc3\xa9tude").c_str())});
    char text[64];
    double value = 0.;
    probe->getProbeValue(text, value);
    EXPECT_EQ(std::string(text), sixtyTwo);
    leave();
}

TEST_F(SignalProbeTest, TheMeterLightsThreeDecibelsASegment)
{
    struct Case {
        double value;
        int lit;
    } cases[] = {{1.0, 12}, {2.0, 12}, {0.5, 10}, {0.000001, 0}, {1e-7, 0}, {0., 0}, {-1., 0}};
    for (const Case &k : cases)
        EXPECT_EQ(SignalBubbleMessageComponent::litSegments(k.value, 12), k.lit) << k.value;
    // The colours of the 12 segments are counted: 6 green, 3 yellow and 3 orange.
    int green = 0, yellow = 0, orange = 0;
    for (int i = 0; i < 12; i++) {
        const juce::Colour col = SignalBubbleMessageComponent::segmentColour(i, 12);
        green += col == juce::Colour(0, 153, 0);
        yellow += col == juce::Colour(214, 214, 0);
        orange += col == juce::Colour(255, 153, 0);
    }
    EXPECT_EQ(green, 6);
    EXPECT_EQ(yellow, 3);
    EXPECT_EQ(orange, 3);
}

TEST_F(SignalProbeTest, AProbeBegunOnANonSignalCordIsEndedOnLeaving)
{
    // The plain cord starts the source's probe but shows no bubble, and leaving must still end
    // that probe, once.
    enter(plainCord);
    EXPECT_EQ(count("start"), 1) << "the source began probing";
    EXPECT_EQ(probe->getBubble(), nullptr) << "but nothing shows it";
    EXPECT_TRUE(probe->hasProbeStarted());
    leave();
    EXPECT_EQ(count("end"), 1) << "leaving ends that probe";
    EXPECT_FALSE(probe->hasProbeStarted());
    leave();
    EXPECT_EQ(count("end"), 1);
}

TEST_F(SignalProbeTest, WithProbingOffAndWithoutAnswerNothingHappens)
{
    // With probing off, entering calls none of the source's methods; with probing on but no atoms
    // answered, no bubble is made.
    preferences_setchar("probeenable", 0);
    enter(signalCord);
    EXPECT_TRUE(probe_log().empty()) << "the cord hears nothing";
    leave();
    preferences_setchar("probeenable", 1);
    g_answer_count = 0;
    enter(signalCord);
    EXPECT_EQ(probe->getBubble(), nullptr) << "no atoms: no bubble";
    leave();
}

TEST_F(SignalProbeTest, FreeingTheProbedCordEndsItsProbe)
{
    enter(signalCord);
    ASSERT_NE(probe->getBubble(), nullptr);
    // Freeing the cord while it is probed has to drop the bubble and the cord and end the probe,
    // with no leave needed.
    object_free(signalCord);
    EXPECT_EQ(probe->getBubble(), nullptr);
    EXPECT_EQ(probe->getProbeCord(), nullptr);
    EXPECT_EQ(count("end"), 1);
}

} // namespace signal_probe_gui_test
