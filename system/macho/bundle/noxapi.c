/* The external-object interface bundle NoxAPI: a shared library that external objects name as a
 * needed library. For every registered kernel function it holds a pointer slot, the setter
 * "fset_<name>" with which the application stores the function's address in that slot at start-up,
 * and an entry "<name>" that is one indirect jump through the slot, so any call, variadic ones
 * included, reaches the application's function with its arguments and result untouched.
 *
 * Until the application sets it, a slot holds a stand-in of its own name that writes
 * "NoxAPI: <name> was not delivered by the application" to standard error and aborts: a program
 * that never bound the library stops with a reason instead of jumping to address 0.
 *
 * Everything is made from the binding's registration list (system/macho/machoglue_list.h), so the
 * library and the application cannot disagree on a name. The entry of "clock_gettime" is named
 * nox_clock_gettime, as the kernel's header declares it; the C library keeps "clock_gettime".
 *
 * No system header is included: a macro of one could rename an entry, and the library needs only
 * two functions of the C library. (docs/interface-glue.md) */

long write(int fd, const void *buf, unsigned long count);
void abort(void) __attribute__((noreturn));

#define NOXAPI_VISIBLE __attribute__((visibility("default")))
#define NOXAPI_HIDDEN __attribute__((visibility("hidden")))

typedef void (*noxapi_fn)(void);

/* The value the application handed to abi_set (1 today); 0 until then. */
NOXAPI_HIDDEN int noxapi_abi = 0;

NOXAPI_VISIBLE void abi_set(int version) { noxapi_abi = version; }

static unsigned long noxapi_strlen(const char *s)
{
    unsigned long n = 0;
    while (s[n])
        n++;
    return n;
}

/* Called by the stand-in of an entry whose slot was never set. */
NOXAPI_HIDDEN __attribute__((noreturn, cold)) void noxapi_undelivered(const char *name)
{
    static const char head[] = "NoxAPI: ";
    static const char tail[] = " was not delivered by the application\n";
    long r = write(2, head, sizeof(head) - 1);
    r += write(2, name, noxapi_strlen(name));
    r += write(2, tail, sizeof(tail) - 1);
    (void)r;
    abort();
}

/* The entry's symbol is the name with macros applied (only clock_gettime below is one); the slot,
 * the stand-in and the setter paste or stringize the list's name unexpanded, so the setter stays
 * "fset_clock_gettime", the name the application looks up. That holds only in the body of the
 * list's own macro: an argument handed on to another macro would be expanded on the way. */
#define clock_gettime nox_clock_gettime
#define NOXAPI_STR(x) #x
#define NOXAPI_XSTR(x) NOXAPI_STR(x)

#if defined(__x86_64__)
#define NOXAPI_JUMP(slot) "\tjmp *" slot "(%rip)\n"
#elif defined(__aarch64__)
#define NOXAPI_JUMP(slot) \
    "\tadrp x16, " slot "\n\tldr x16, [x16, :lo12:" slot "]\n\tbr x16\n"
#else
#error "NoxAPI entries are written for x86-64 and arm64 only"
#endif

/* One name: its stand-in, its slot (set to the stand-in), its setter and its entry. A null address
 * puts the stand-in back rather than leaving a jump to 0. A name registered twice has one slot,
 * one setter and one entry. */
#define NOX_MACHOGLUE_FAMILY(number, step, count)
#define NOX_MACHOGLUE_AGAIN(family, entry, name, subsystem)
#define NOX_MACHOGLUE_REG(family, entry, name, subsystem)                                      \
    static void noxapi_unset_##name(void) { noxapi_undelivered(#name); }                       \
    NOXAPI_HIDDEN noxapi_fn noxapi_slot_##name = noxapi_unset_##name;                          \
    NOXAPI_VISIBLE void fset_##name(void *fn)                                                  \
    {                                                                                          \
        noxapi_slot_##name = fn ? (noxapi_fn)fn : noxapi_unset_##name;                         \
    }                                                                                          \
    __asm__(".text\n"                                                                          \
            ".globl " NOXAPI_XSTR(name) "\n"                                                   \
            ".type " NOXAPI_XSTR(name) ", %function\n"                                         \
            ".p2align 4\n" NOXAPI_XSTR(name) ":\n" NOXAPI_JUMP("noxapi_slot_" #name)           \
            ".size " NOXAPI_XSTR(name) ", .-" NOXAPI_XSTR(name) "\n");

#include "system/macho/machoglue_list.h"
