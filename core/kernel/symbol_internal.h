// Internal views of the symbol table for the kernel's own tests and benchmarks. Not part of
// the kernel interface; C++ only.
#ifndef NOX_KERNEL_SYMBOL_INTERNAL_H
#define NOX_KERNEL_SYMBOL_INTERNAL_H

#include <cstddef>

#include "core/kernel/kernel_types.h"

namespace nox::symtab_detail {

// Replaces the allocator used for new symbol and string blocks (null restores the kernel
// allocator); returns the previous one. Lets tests run the out-of-memory paths.
void *(*set_allocator(void *(*alloc)(t_ptr_size)))(t_ptr_size);

// The chained-table bucket a text falls into, and the current head of a bucket.
size_t bucket_of_text(const char *text);
t_symbol *bucket_head(size_t bucket);

// Number of index slots a look-up of the text visits (1 when it lands at once).
size_t probe_length(const char *text);

// Number of slots of the current look-up index (it doubles when half full).
size_t index_capacity();

// The built-in records, in list order (null past the end).
size_t builtin_count();
const t_symbol *builtin_record(size_t i);

} // namespace nox::symtab_detail

#endif
