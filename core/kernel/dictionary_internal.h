// Kernel-internal calls of the dictionary for code that reaches past its public calls.
#ifndef NOX_CORE_KERNEL_DICTIONARY_INTERNAL_H
#define NOX_CORE_KERNEL_DICTIONARY_INTERNAL_H

#include "core/kernel/dictionary.h"

namespace nox_kernel_internal {

/* Copies into a dictionary the class defaults it shares and has not copied yet
 * (dictionary_copyunique_defaults): code that walks a dictionary's order list itself calls it
 * first. */
void dictionary_take_shared_defaults(t_dictionary *d);

/* dictionary_funall for a walk that only reads the entries: class defaults the dictionary shares
 * are walked where they are (after its own entries) instead of being copied in, unless
 * `needs_own` (when given) answers true for one of them. */
void dictionary_funall_reading(t_dictionary *d, method fn, void *arg, bool (*needs_own)(t_dictionary_entry *e, void *arg));

} // namespace nox_kernel_internal

#endif
