/* Event state: whether keys or the left mouse button are held at this moment, and a tick count
 * that never repeats. The classic entry points (CmdKeyDown, IsKeyDown, CurrentOptionKeysDown …)
 * are kept for old external objects and answer through the same hook as the kernel's own calls.
 *
 * The key state comes from the user interface, which installs one hook at start-up that reads the
 * toolkit's real-time keys (Command is the Control key on Linux). Without a hook (a headless run)
 * no key is held. Tests install a hook of their own to inject keys.
 *
 * Any thread. C-compatible. */
#ifndef NOX_SYSTEM_EVENT_STATE_H
#define NOX_SYSTEM_EVENT_STATE_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

/* The keys a hook is asked about. */
typedef enum _eventstate_key {
    EVENTSTATE_KEY_COMMAND = 1,
    EVENTSTATE_KEY_SHIFT = 2,
    EVENTSTATE_KEY_CONTROL = 3,
    EVENTSTATE_KEY_OPTION = 4,
    EVENTSTATE_KEY_CAPSLOCK = 5,
    EVENTSTATE_KEY_LEFTBUTTON = 6, /* the left mouse button */
    /* Any key by the toolkit's key code: EVENTSTATE_KEY_CODE + code (0 to 0xffff). On Linux the
     * code is the X key symbol: characters as themselves ('a', '.', ' '), and the keys of the
     * 0xff00 page (function, arrow, editing and modifier keys: 0xff51 is the left arrow) whole,
     * since the toolkit's own code for those does not fit in 16 bits. */
    EVENTSTATE_KEY_CODE = 0x10000
} t_eventstate_key;

/* Answers non-zero while the key is held now. */
typedef long (*t_eventstate_keyhook)(t_eventstate_key key);

/* Installs the key-state hook; null removes it (no key held). */
void eventstate_setkeyhook(t_eventstate_keyhook hook);

/* Answers non-zero while the application is the foreground process. */
typedef long (*t_eventstate_foregroundhook)(void);
/* Installs the foreground hook; null removes it (never in front). */
void eventstate_setforegroundhook(t_eventstate_foregroundhook hook);

/* 1 while the key is held (asked through the hook), else 0. */
short eventstate_keydown(long key);
/* 1 while the application is in front (asked through the hook), else 0. */
short eventstate_inforeground(void);

/* 1 while Command and period are held together and the application is in front, else 0. The
 * scheduler asks it before each run of its queue and stops when it answers 1. Each question costs
 * the display server round trips, so the hooks are asked at most once per 50 ms and the last
 * answer is given in between (system/event_state_internal.h). */
short CmdPeriodDown(void);

/* 1 while the Command key is held, else 0. */
short CmdKeyDown(void);
/* 1 while the Shift key is held, else 0. */
short ShiftKeyDown(void);
/* 1 while the Option key (Alt) is held, else 0. */
short OptionKeyDown(void);
/* 1 while the Control key is held, else 0. */
short CtrlKeyDown(void);
/* 1 while caps lock is on, else 0. */
short AlphaLockDown(void);
/* 1 while the key with the classic virtual key code (16 bits: 0 is "a", 47 the period, 55
 * Command, 56 Shift, 57 caps lock, 58 Option, 59 Control, 123 to 126 the arrows) is held, else
 * 0. A code without a key on this system answers 0. */
short IsKeyDown(unsigned short keycode);
/* 1 while the left mouse button is held, else 0. */
long IsLeftMouseButtonDown(void);
/* Always 0: no key state is read. */
long AnyKeyDown(void);

/* The bits of CurrentOptionKeysDown: the classic event-modifier word's. */
enum {
    EVENTSTATE_MASK_COMMAND = 256,
    EVENTSTATE_MASK_SHIFT = 512,
    EVENTSTATE_MASK_CAPSLOCK = 1024,
    EVENTSTATE_MASK_OPTION = 2048,
    EVENTSTATE_MASK_CONTROL = 4096
};
/* The five modifier keys at once, asked one by one in the order Option, Shift, Command, caps lock,
 * Control; every other bit is 0. */
unsigned short CurrentOptionKeysDown(void);

/* What a classic virtual key code asks the hook: an EVENTSTATE_KEY_* value, or
 * EVENTSTATE_KEY_CODE + the toolkit's code; 0 for a code without a key here. */
long eventstate_classickey(unsigned short keycode);

/* The system tick count (sixtieths of a second, systime_ticks), made strictly increasing: a call
 * within the same tick as the previous one answers the previous value plus 1. The last value is
 * kept with an atomic compare-and-swap, so values never repeat across threads either. */
t_atom_long UniqueTickCount(void);

/* Replaces the tick source (tests); null restores systime_ticks. */
typedef t_atom_ulong (*t_eventstate_tickfn)(void);
void eventstate_settickfn(t_eventstate_tickfn fn);

NOX_EXTERN_C_END

#endif
