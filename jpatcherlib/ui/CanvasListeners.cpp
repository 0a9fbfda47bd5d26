// The canvas's own listeners: the signal probe and the two editing listeners that a locked view
// never wakes.
#include "jpatcherlib/ui/CanvasListeners.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/model/jpatchline.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/PatchlineComponent.h"
#include "jpatcherlib/ui/SizingPatcherComponentListener.h"

namespace {

// Up to 16 atoms are asked of a cord, and the shown text fits in 64 bytes. The timer ticks every
// 100 ms, but the text is renewed only every third tick (300 ms) while the meter updates on each
// tick.
constexpr int kProbeAtoms = 16;
constexpr int kProbeText = 64;
constexpr int kProbeTickMs = 100;
constexpr int kTextEveryTicks = 3;
// Temporary window, ignores mouse clicks, ignores key presses.
constexpr int kBubbleStyle = juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                             juce::ComponentPeer::windowIgnoresKeyPresses;

// "getprobevalue" to a cord: the atoms answered (the array handed in, or the source's own).
long probeAtoms(t_object *cord, t_atom *room, t_atom **atoms)
{
    // The count goes in as the room's capacity and comes back as the number answered; the cord may
    // point atoms at its own array. A null array gives 0, and a negative count gives 0.
    long count = kProbeAtoms;
    *atoms = room;
    object_method(cord, gensym("getprobevalue"), nullptr, &count, atoms);
    if (!*atoms)
        return 0;
    return std::max(0L, count);
}

// Drops a UTF-8 sequence left incomplete at the end of a cut text.
void dropPartialCharacter(char *text)
{
    const size_t len = std::strlen(text);
    size_t i = len, back = 0;
    // This steps back over trailing continuation bytes (10xxxxxx), at most 4 of them. If nothing
    // but continuation bytes remain, or the text is empty, it is left unchanged.
    while (i > 0 && back < 4 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i == 0)
        return;
    const unsigned char lead = static_cast<unsigned char>(text[i - 1]);
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // The incomplete character is cut at its lead byte. Example: a lead 0xE2 needs 3 bytes; with
    // one continuation after it, 2 < 3, so the text ends before the lead, while two continuations
    // keep it.
    if (lead >= 0xC0 && back + 1 < need)
        text[i - 1] = '\0';
}

} // namespace

// ---- the bubble ----------------------------------------------------------------------------------

int SignalBubbleMessageComponent::litSegments(double value, int n)
{
    const double v = std::max(value, 0.000001);
    // Each segment stands for 3 dB, and 0 dB lights n + 1 before clamping. Example with n = 10: a
    // value of 1.0 lights 10, 0.5 (about −6 dB) lights 8, and the floor of 1e-6 (−120 dB) lights
    // 0.
    const int lit = static_cast<int>(std::floor(20. * std::log10(v) / 3. + n + 0.5 + 0.5));
    return std::clamp(lit, 0, n);
}

juce::Colour SignalBubbleMessageComponent::segmentColour(int i, int n)
{
    // The top 3 segments are orange, those below n − 6 are green, and the rest are yellow. With n
    // = 10 that is 0–3 green, 4–6 yellow and 7–9 orange.
    if (i >= n - 3)
        return juce::Colour(255, 153, 0);
    if (i < n - 6)
        return juce::Colour(0, 153, 0);
    return juce::Colour(214, 214, 0);
}

void SignalBubbleMessageComponent::paintExtraContent(juce::Graphics &g)
{
    int tw = 0, th = 0;
    getContentSize(tw, th);
    const int n = segments;
    const int cw = getContentRectangle().getWidth();
    // There are n + 1 slots, and the extra slot at index n is the red clip mark for values of 1 or
    // more. Example: a content width of 74 and n = 10 give slots of 5 and bars 4 wide, 7 below the
    // text.
    const int slot = (cw - 14) / (n + 1);
    const int lit = litSegments(value, n);
    for (int i = 0; i < lit; i++) {
        g.setColour(segmentColour(i, n));
        g.fillRect(7 + i * slot, th + 7, slot - 1, 5);
    }
    if (std::max(value, 0.000001) >= 1.0) {
        g.setColour(juce::Colour(255, 0, 0));
        g.fillRect(7 + n * slot, th + 7, slot - 1, 5);
    }
}

// ---- the signal probe ----------------------------------------------------------------------------

SignalProbePatcherComponentListener::SignalProbePatcherComponentListener(PatcherComponent *c) : canvas(c) {}

SignalProbePatcherComponentListener::~SignalProbePatcherComponentListener()
{
    // The timer is stopped first, so no tick runs against a bubble that is being deleted.
    stopTimer();
    if (auto *b = bubble.getComponent())
        delete b;
}

int &SignalProbePatcherComponentListener::refreshCounter()
{
    // The counter is a single static shared by every probe listener, so all of them keep one
    // text-refresh cadence.
    static int counter = 0;
    return counter;
}

SignalBubbleMessageComponent *SignalProbePatcherComponentListener::getBubble() const { return bubble.getComponent(); }

// The listener deletes itself when its canvas is freed, so nothing may use it afterwards.
void SignalProbePatcherComponentListener::freeingPatcherComponent(PatcherComponent *) { delete this; }

void SignalProbePatcherComponentListener::mouseEnterLine(PatcherComponent *c)
{
    auto *view = dynamic_cast<PatchlineComponent *>(c ? c->getMouseNearComponent() : nullptr);
    t_object *cord = view ? view->getObject() : nullptr;
    if (!cord || !preferences_getchar("probeenable"))
        return;
    long index = -1;
    object_method(cord, gensym("startprobe"), &index);
    // A returned index of −1 means the cord started no probe.
    if (index == -1)
        return;
    t_atom room[kProbeAtoms];
    t_atom *atoms = nullptr;
    if (probeAtoms(cord, room, &atoms) == 0)
        return;
    if (!jpatchline_istype(reinterpret_cast<t_jpatchline *>(cord), gensym("signal"))) {
        // The source probes but nothing shows it: remember the cord so that leaving ends it.
        probeStarted = true;
        startedCord = cord;
        startedView = view;
        return;
    }
    // For a signal cord, a desktop bubble is shown at the pointer with a 32×32 area around it, and
    // the timer then keeps it current.
    probeCord = view;
    auto *b = new SignalBubbleMessageComponent();
    b->setFadeTimes(250, 250);
    b->setRound(8.0f);
    b->setMargins(12, 8, 10);
    b->setMinimumWidth(53);
    b->addToDesktop(kBubbleStyle);
    bubble = b;
    const juce::Point<int> p = juce::Desktop::getMousePosition();
    char text[kProbeText];
    double value = 0.;
    getProbeValue(text, value);
    shownText = juce::String::fromUTF8(text);
    b->showAt(p.x, p.y, juce::Rectangle<int>(p.x - 16, p.y - 16, 32, 32), shownText);
    startTimer(kProbeTickMs);
}

void SignalProbePatcherComponentListener::mouseExitLine(PatcherComponent *)
{
    if (isTimerRunning())
        stopTimer();
    // Nothing is done when no probe or bubble is held, so repeated exits are harmless; otherwise
    // every cord that was started receives "endprobe" and all state is reset.
    if (!bubble && !probeCord && !probeStarted)
        return;
    if (probeCord && probeCord->getObject())
        object_method(probeCord->getObject(), gensym("endprobe"));
    if (startedCord)
        object_method(startedCord, gensym("endprobe"));
    if (auto *b = bubble.getComponent())
        b->deleteMe();
    bubble = nullptr;
    probeCord = nullptr;
    startedCord = nullptr;
    startedView = nullptr;
    probeStarted = false;
}

void SignalProbePatcherComponentListener::freeingLine(PatcherComponent *c, juce::Component *view)
{
    // A freed cord ends the probe only if it is the probed or started one.
    if (view && (view == probeCord || view == startedView))
        mouseExitLine(c);
}

void SignalProbePatcherComponentListener::timerCallback()
{
    char text[kProbeText];
    double value = 0.;
    getProbeValue(text, value);
    SignalBubbleMessageComponent *b = bubble.getComponent();
    if (!b)
        return;
    // The text changes only every third tick; the meter value is set on each tick.
    if (++refreshCounter() >= kTextEveryTicks) {
        shownText = juce::String::fromUTF8(text);
        b->setText(shownText);
        refreshCounter() = 0;
    }
    b->setValue(value);
    b->repaint();
}

void SignalProbePatcherComponentListener::getProbeValue(char *text, double &value)
{
    // Both outputs are reset, so a missing cord reads as empty text and 0.
    value = 0.;
    text[0] = '\0';
    if (probeCord && probeCord->getObject())
        askValue(probeCord->getObject(), text, value);
}

void SignalProbePatcherComponentListener::askValue(t_object *cord, char *text, double &value)
{
    t_atom room[kProbeAtoms];
    t_atom *atoms = nullptr;
    const long count = probeAtoms(cord, room, &atoms);
    // A numeric first atom is shown with 4 decimals; other atoms are rendered by atom_gettext into
    // the buffer.
    if (count > 0 && (atom_gettype(atoms) == atomtype_long || atom_gettype(atoms) == atomtype_float)) {
        std::snprintf(text, kProbeText, "%.4f", atom_getfloat(atoms));
    } else if (count > 0) {
        long size = kProbeText;
        char *out = text;
        // The text is emptied on error, or when the output was placed anywhere but the buffer.
        if (atom_gettext(count, atoms, &size, &out, 0) != NOX_ERR_NONE || out != text)
            text[0] = '\0';
        // After forced termination, the cut end may split a character, and that partial character
        // is dropped.
        text[kProbeText - 1] = '\0';
        dropPartialCharacter(text);
    }
    // The meter value comes only from a float second atom; otherwise it stays 0.
    if (count >= 2 && atom_gettype(atoms + 1) == atomtype_float)
        value = atom_getfloat(atoms + 1);
}

// ---- registration --------------------------------------------------------------------------------

void canvas_add_standard_listeners(PatcherComponent *canvas)
{
    if (!canvas)
        return;
    // Four listeners are added in this order: assistance, sizing, signal probe and patchline; a
    // null canvas gets none.
    canvas->addPatcherComponentListener(new AssistancePatcherComponentListener());
    canvas->addPatcherComponentListener(new SizingPatcherComponentListener(canvas));
    canvas->addPatcherComponentListener(new SignalProbePatcherComponentListener(canvas));
    canvas->addPatcherComponentListener(new PatchlinePatcherComponentListener());
}
