// Runs a function on a thread of its own with a stack of the given size (the standard thread class
// has no way to choose it), for tests of the stack guard.
#ifndef NOX_KERNEL_TESTS_SMALL_STACK_H
#define NOX_KERNEL_TESTS_SMALL_STACK_H

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace nox_test {

// False when the thread could not be made with that stack.
inline bool run_with_stack(size_t bytes, const std::function<void()> &fn)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    bool ok = pthread_attr_setstacksize(&attr, bytes) == 0;
    pthread_t t;
    ok = ok && pthread_create(
                   &t, &attr,
                   [](void *p) -> void * {
                       (*static_cast<const std::function<void()> *>(p))();
                       return nullptr;
                   },
                   const_cast<std::function<void()> *>(&fn)) == 0;
    if (ok)
        pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    return ok;
}

} // namespace nox_test

#endif
