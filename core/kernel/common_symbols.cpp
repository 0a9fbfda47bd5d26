// The common-symbol table: made once during start-up (the last step of mess_init) and only read
// afterwards, from any thread, without a lock.

#include "core/kernel/common_symbols.h"

#include <mutex>

#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

t_common_symbols_table *_common_symbols;

namespace {

std::mutex s_init_lock; // only for the rare case of two threads making the table at once

} // namespace

void common_symbols_init(void)
{
    if (__atomic_load_n(&_common_symbols, __ATOMIC_ACQUIRE))
        return;
    std::lock_guard<std::mutex> guard(s_init_lock);
    if (_common_symbols)
        return;
    auto *table = static_cast<t_common_symbols_table *>(sysmem_newptrclear(sizeof(t_common_symbols_table)));
    if (!table) {
        cpost("no space for common symbols\n");
        return;
    }
    table->version = COMMON_SYMBOLS_VERSION;
#define NOX_COMMON_SYMBOL(field, text) table->s_##field = gensym(text);
#include "core/kernel/common_symbols.inc"
#undef NOX_COMMON_SYMBOL
    __atomic_store_n(&_common_symbols, table, __ATOMIC_RELEASE);
}

t_common_symbols_table *common_symbols_gettable(void)
{
    t_common_symbols_table *table = __atomic_load_n(&_common_symbols, __ATOMIC_ACQUIRE);
    if (!table) {
        common_symbols_init();
        table = __atomic_load_n(&_common_symbols, __ATOMIC_ACQUIRE);
    }
    return table;
}
