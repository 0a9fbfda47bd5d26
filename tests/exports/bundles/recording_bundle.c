/* A stand-in interface bundle made from the binding's own list: it exports "abi_set" and the setter
 * "fset_<name>" of every registered name, and records each call (the name and the address or value
 * it received) in order. The test reads the record through recording_count and recording_call.
 * Variants: RECORDING_NO_ABI_SET leaves "abi_set" out; RECORDING_LACKING leaves out the setters of
 * families 2, 13 and 24 (those hold three of the names registered twice). */
#include <stddef.h>

#define RECORDING_CAPACITY 4096

static const char *s_names[RECORDING_CAPACITY];
static void *s_values[RECORDING_CAPACITY];
static long s_count;

static void record(const char *name, void *value)
{
    if (s_count < RECORDING_CAPACITY) {
        s_names[s_count] = name;
        s_values[s_count] = value;
    }
    s_count++;
}

long recording_count(void) { return s_count; }

/* The name and the value of call i (from 0); 0 when there is no such call. */
const char *recording_call(long i, void **value)
{
    if (i < 0 || i >= s_count || i >= RECORDING_CAPACITY)
        return 0;
    if (value)
        *value = s_values[i];
    return s_names[i];
}

#ifndef RECORDING_NO_ABI_SET
void abi_set(int version) { record("abi_set", (void *)(long)version); }
#endif

/* RECORDING_KEEP_<family>(code) keeps or drops the setters of a family. */
#define RECORDING_KEEP(code) code
#define RECORDING_DROP(code)
#define RECORDING_KEEP_1 RECORDING_KEEP
#ifdef RECORDING_LACKING
#define RECORDING_KEEP_2 RECORDING_DROP
#define RECORDING_KEEP_13 RECORDING_DROP
#define RECORDING_KEEP_24 RECORDING_DROP
#else
#define RECORDING_KEEP_2 RECORDING_KEEP
#define RECORDING_KEEP_13 RECORDING_KEEP
#define RECORDING_KEEP_24 RECORDING_KEEP
#endif
#define RECORDING_KEEP_3 RECORDING_KEEP
#define RECORDING_KEEP_4 RECORDING_KEEP
#define RECORDING_KEEP_5 RECORDING_KEEP
#define RECORDING_KEEP_6 RECORDING_KEEP
#define RECORDING_KEEP_7 RECORDING_KEEP
#define RECORDING_KEEP_8 RECORDING_KEEP
#define RECORDING_KEEP_9 RECORDING_KEEP
#define RECORDING_KEEP_10 RECORDING_KEEP
#define RECORDING_KEEP_11 RECORDING_KEEP
#define RECORDING_KEEP_12 RECORDING_KEEP
#define RECORDING_KEEP_14 RECORDING_KEEP
#define RECORDING_KEEP_15 RECORDING_KEEP
#define RECORDING_KEEP_16 RECORDING_KEEP
#define RECORDING_KEEP_17 RECORDING_KEEP
#define RECORDING_KEEP_18 RECORDING_KEEP
#define RECORDING_KEEP_19 RECORDING_KEEP
#define RECORDING_KEEP_20 RECORDING_KEEP
#define RECORDING_KEEP_21 RECORDING_KEEP
#define RECORDING_KEEP_22 RECORDING_KEEP
#define RECORDING_KEEP_23 RECORDING_KEEP
#define RECORDING_KEEP_25 RECORDING_KEEP
#define RECORDING_KEEP_26 RECORDING_KEEP
#define RECORDING_KEEP_27 RECORDING_KEEP
#define RECORDING_KEEP_28 RECORDING_KEEP
#define RECORDING_KEEP_29 RECORDING_KEEP
#define RECORDING_KEEP_30 RECORDING_KEEP

/* One setter per name (a name registered twice has one setter, called twice). */
#define NOX_MACHOGLUE_FAMILY(number, step, count)
#define NOX_MACHOGLUE_REG(family, entry, name, subsystem) \
    RECORDING_KEEP_##family(void fset_##name(void *address) { record(#name, address); })
#define NOX_MACHOGLUE_AGAIN(family, entry, name, subsystem)
#include "system/macho/machoglue_list.h"
