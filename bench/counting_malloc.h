// A benchmark program that includes this header (in its one source file) counts every system
// allocation it makes: malloc, calloc, realloc and operator new each add one to g_allocations.
// With the kernel's small-block heap switched off (sysmem_smallheap_bypass) that is every block the
// kernel makes too.
#ifndef NOX_BENCH_COUNTING_MALLOC_H
#define NOX_BENCH_COUNTING_MALLOC_H

#include <stddef.h>

#include <atomic>
#include <new>

// Relaxed load and store: the count is read on the benchmark's own thread, and a lost update from
// another thread does not matter here.
std::atomic<long> g_allocations{0};

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);
static inline void count_one() { g_allocations.store(g_allocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
extern "C" void *malloc(size_t n)
{
    count_one();
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m)
{
    count_one();
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n)
{
    count_one();
    return __libc_realloc(p, n);
}
void *operator new(size_t n)
{
    count_one();
    if (void *p = __libc_malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { __libc_free(p); }
void operator delete(void *p, size_t) noexcept { __libc_free(p); }

#endif
