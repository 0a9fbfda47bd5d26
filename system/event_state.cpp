// Event state: the held keys and the left mouse button, asked through the hook the user interface
// installs, the classic key codes, and the strictly increasing tick count.
#include "system/event_state.h"
#include "system/event_state_internal.h"

#include <atomic>
#include <chrono>

#include "system/systime.h"

namespace {
std::atomic<t_eventstate_keyhook> g_keyhook{nullptr};
std::atomic<t_eventstate_foregroundhook> g_foregroundhook{nullptr};
std::atomic<t_eventstate_tickfn> g_tickfn{nullptr};
std::atomic<t_atom_long> g_lasttick{0}; // the last value UniqueTickCount answered

// Command-period is asked by the scheduler on every pass, and each question costs the display
// server round trips; the answer is kept for this long (docs/platform-utilities.md).
std::atomic<long> g_cmdperiod_interval_ms{EVENTSTATE_CMDPERIOD_INTERVAL_MS};
// When the answer was last asked (steady clock, nanoseconds; 0: never) and what it was. Two threads
// racing here both ask the hook, which is harmless.
std::atomic<long long> g_cmdperiod_when{0};
std::atomic<short> g_cmdperiod_last{0};

short held(long key)
{
    t_eventstate_keyhook hook = g_keyhook.load(std::memory_order_acquire);
    return hook && hook(static_cast<t_eventstate_key>(key)) ? 1 : 0;
}

void forget_cmdperiod() { g_cmdperiod_when.store(0, std::memory_order_relaxed); }

// X key symbols of the keys that have no character (the 0xff00 page).
enum : long {
    XK_BACKSPACE = 0xff08,
    XK_TAB = 0xff09,
    XK_RETURN = 0xff0d,
    XK_ESCAPE = 0xff1b,
    XK_HOME = 0xff50,
    XK_LEFT = 0xff51,
    XK_UP = 0xff52,
    XK_RIGHT = 0xff53,
    XK_DOWN = 0xff54,
    XK_PAGEUP = 0xff55,
    XK_PAGEDOWN = 0xff56,
    XK_END = 0xff57,
    XK_HELP = 0xff6a,
    XK_KP_ENTER = 0xff8d,
    XK_KP_MULTIPLY = 0xffaa,
    XK_KP_ADD = 0xffab,
    XK_KP_SUBTRACT = 0xffad,
    XK_KP_DECIMAL = 0xffae,
    XK_KP_DIVIDE = 0xffaf,
    XK_KP_0 = 0xffb0,
    XK_KP_EQUAL = 0xffbd,
    XK_F1 = 0xffbe, // F1 to F20 follow one another
    XK_DELETE = 0xffff,
};

constexpr long code(long keysym) { return EVENTSTATE_KEY_CODE + keysym; }

// Classic virtual key codes (the position of the key on the classic keyboard, not its character)
// and what the hook is asked for each. Codes not in the table have no key here.
struct ClassicKey {
    unsigned short classic;
    long key;
};
constexpr ClassicKey kClassicKeys[] = {
    {0, code('a')},    {1, code('s')},    {2, code('d')},    {3, code('f')},    {4, code('h')},
    {5, code('g')},    {6, code('z')},    {7, code('x')},    {8, code('c')},    {9, code('v')},
    {11, code('b')},   {12, code('q')},   {13, code('w')},   {14, code('e')},   {15, code('r')},
    {16, code('y')},   {17, code('t')},   {18, code('1')},   {19, code('2')},   {20, code('3')},
    {21, code('4')},   {22, code('6')},   {23, code('5')},   {24, code('=')},   {25, code('9')},
    {26, code('7')},   {27, code('-')},   {28, code('8')},   {29, code('0')},   {30, code(']')},
    {31, code('o')},   {32, code('u')},   {33, code('[')},   {34, code('i')},   {35, code('p')},
    {36, code(XK_RETURN)},                {37, code('l')},   {38, code('j')},   {39, code('\'')},
    {40, code('k')},   {41, code(';')},   {42, code('\\')},  {43, code(',')},   {44, code('/')},
    {45, code('n')},   {46, code('m')},   {47, code('.')},   {48, code(XK_TAB)},
    {49, code(' ')},   {50, code('`')},   {51, code(XK_BACKSPACE)},             {53, code(XK_ESCAPE)},
    // Modifier keys: left and right are one key to the toolkit's modifier state.
    {54, EVENTSTATE_KEY_COMMAND},         {55, EVENTSTATE_KEY_COMMAND},         {56, EVENTSTATE_KEY_SHIFT},
    {57, EVENTSTATE_KEY_CAPSLOCK},        {58, EVENTSTATE_KEY_OPTION},          {59, EVENTSTATE_KEY_CONTROL},
    {60, EVENTSTATE_KEY_SHIFT},           {61, EVENTSTATE_KEY_OPTION},          {62, EVENTSTATE_KEY_CONTROL},
    {64, code(XK_F1 + 16)},               {65, code(XK_KP_DECIMAL)},            {67, code(XK_KP_MULTIPLY)},
    {69, code(XK_KP_ADD)},                {75, code(XK_KP_DIVIDE)},             {76, code(XK_KP_ENTER)},
    {78, code(XK_KP_SUBTRACT)},           {79, code(XK_F1 + 17)},               {80, code(XK_F1 + 18)},
    {81, code(XK_KP_EQUAL)},              {82, code(XK_KP_0)},                  {83, code(XK_KP_0 + 1)},
    {84, code(XK_KP_0 + 2)},              {85, code(XK_KP_0 + 3)},              {86, code(XK_KP_0 + 4)},
    {87, code(XK_KP_0 + 5)},              {88, code(XK_KP_0 + 6)},              {89, code(XK_KP_0 + 7)},
    {90, code(XK_F1 + 19)},               {91, code(XK_KP_0 + 8)},              {92, code(XK_KP_0 + 9)},
    {96, code(XK_F1 + 4)},                {97, code(XK_F1 + 5)},                {98, code(XK_F1 + 6)},
    {99, code(XK_F1 + 2)},                {100, code(XK_F1 + 7)},               {101, code(XK_F1 + 8)},
    {103, code(XK_F1 + 10)},              {105, code(XK_F1 + 12)},              {106, code(XK_F1 + 15)},
    {107, code(XK_F1 + 13)},              {109, code(XK_F1 + 9)},               {111, code(XK_F1 + 11)},
    {113, code(XK_F1 + 14)},              {114, code(XK_HELP)},                 {115, code(XK_HOME)},
    {116, code(XK_PAGEUP)},               {117, code(XK_DELETE)},               {118, code(XK_F1 + 3)},
    {119, code(XK_END)},                  {120, code(XK_F1 + 1)},               {121, code(XK_PAGEDOWN)},
    {122, code(XK_F1)},                   {123, code(XK_LEFT)},                 {124, code(XK_RIGHT)},
    {125, code(XK_DOWN)},                 {126, code(XK_UP)},
};

long long steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

short eventstate_keydown(long key)
{
    return held(key);
}

void eventstate_setforegroundhook(t_eventstate_foregroundhook hook)
{
    g_foregroundhook.store(hook, std::memory_order_release);
    forget_cmdperiod();
}

short eventstate_inforeground(void)
{
    t_eventstate_foregroundhook hook = g_foregroundhook.load(std::memory_order_acquire);
    return hook && hook() ? 1 : 0;
}

short eventstate_cmdperiod_ask(void)
{
    // The cheap key questions first: the foreground question may ask the window system.
    return held(EVENTSTATE_KEY_COMMAND) && held(EVENTSTATE_KEY_CODE + '.') && eventstate_inforeground() ? 1 : 0;
}

short CmdPeriodDown(void)
{
    const long interval = g_cmdperiod_interval_ms.load(std::memory_order_relaxed);
    if (interval <= 0)
        return eventstate_cmdperiod_ask();
    const long long now = steady_ns();
    const long long when = g_cmdperiod_when.load(std::memory_order_acquire);
    if (when != 0 && now - when < static_cast<long long>(interval) * 1000000LL)
        return g_cmdperiod_last.load(std::memory_order_relaxed);
    const short answer = eventstate_cmdperiod_ask();
    g_cmdperiod_last.store(answer, std::memory_order_relaxed);
    g_cmdperiod_when.store(now ? now : 1, std::memory_order_release);
    return answer;
}

void eventstate_setcmdperiodinterval(long ms)
{
    g_cmdperiod_interval_ms.store(ms, std::memory_order_relaxed);
    forget_cmdperiod();
}

void eventstate_setkeyhook(t_eventstate_keyhook hook)
{
    g_keyhook.store(hook, std::memory_order_release);
    forget_cmdperiod();
}

short CmdKeyDown(void)
{
    return held(EVENTSTATE_KEY_COMMAND);
}

short ShiftKeyDown(void)
{
    return held(EVENTSTATE_KEY_SHIFT);
}

short OptionKeyDown(void)
{
    return held(EVENTSTATE_KEY_OPTION);
}

short CtrlKeyDown(void)
{
    return held(EVENTSTATE_KEY_CONTROL);
}

short AlphaLockDown(void)
{
    return held(EVENTSTATE_KEY_CAPSLOCK);
}

long eventstate_classickey(unsigned short keycode)
{
    for (const ClassicKey &k : kClassicKeys)
        if (k.classic == keycode)
            return k.key;
    return 0;
}

short IsKeyDown(unsigned short keycode)
{
    const long key = eventstate_classickey(keycode);
    return key ? held(key) : 0;
}

long IsLeftMouseButtonDown(void)
{
    return held(EVENTSTATE_KEY_LEFTBUTTON);
}

long AnyKeyDown(void)
{
    return 0;
}

unsigned short CurrentOptionKeysDown(void)
{
    // Five questions, in this order.
    unsigned short mask = 0;
    if (OptionKeyDown())
        mask |= EVENTSTATE_MASK_OPTION;
    if (ShiftKeyDown())
        mask |= EVENTSTATE_MASK_SHIFT;
    if (CmdKeyDown())
        mask |= EVENTSTATE_MASK_COMMAND;
    if (AlphaLockDown())
        mask |= EVENTSTATE_MASK_CAPSLOCK;
    if (CtrlKeyDown())
        mask |= EVENTSTATE_MASK_CONTROL;
    return mask;
}

void eventstate_settickfn(t_eventstate_tickfn fn)
{
    g_tickfn.store(fn, std::memory_order_release);
}

t_atom_long UniqueTickCount(void)
{
    t_eventstate_tickfn fn = g_tickfn.load(std::memory_order_acquire);
    // The platform's count is 32 bits wide, widened without sign.
    const auto now = static_cast<t_atom_long>((fn ? fn() : systime_ticks()) & 0xffffffffULL);
    t_atom_long last = g_lasttick.load(std::memory_order_relaxed);
    t_atom_long next;
    do {
        next = now > last ? now : last + 1;
    } while (!g_lasttick.compare_exchange_weak(last, next, std::memory_order_relaxed));
    return next;
}
