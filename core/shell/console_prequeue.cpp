// The console's pre-queue: a linked list of lines, in order of posting, that waits for the console.
//
// One mutex (s_lock) guards the list and changes of the attached entry; it is held only to link or
// unlink nodes and to change the entry, never while a line function runs. Once a console is
// attached, posting reads the entry without taking the mutex. A second mutex
// (s_drainlock) lets only one drain or attach run at a time; it is taken before s_lock, never
// after it.
#include "core/shell/console_prequeue.h"

#include <stdio.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "core/shell/console_prequeue_internal.h"

namespace {

struct Node {
    Node *next = nullptr;
    t_object *object = nullptr;
    long kind = 0;
    long flags = 0;
    std::string text;
};

std::mutex s_lock;
std::mutex s_drainlock;
Node *s_head = nullptr;
Node *s_tail = nullptr;
long s_count = 0;
// Set when a line was dropped because the queue was full; cleared when the queue is next emptied,
// which then hands over one error line saying so.
bool s_overflow = false;

// The error line that follows the lines kept after an overflow.
void feed_overflow(t_console_linefn fn, void *ctx)
{
    char text[160];
    snprintf(text, sizeof text,
             "Too many lines (more than %ld) were posted to the Nox Window at once; output truncated.",
             static_cast<long>(CONSOLE_PREQUEUE_LIMIT));
    if (fn) fn(ctx, nullptr, 1, 7, text);
}

// Clears the overflow flag (caller holds s_lock) and tells whether it was set.
bool take_overflow_locked() {
    bool was = s_overflow;
    s_overflow = false;
    return was;
}
// The attached console, or null. Written under s_lock (context first, then the function, released);
// posters read them without the lock once a console is attached.
std::atomic<t_console_linefn> s_fn{nullptr};
std::atomic<void *> s_ctx{nullptr};

// Unlinks the whole list; the caller owns the nodes. Called with s_lock held.
Node *take_all_locked() {
    Node *list = s_head;
    s_head = s_tail = nullptr;
    s_count = 0;
    return list;
}

long feed(Node *list, t_console_linefn fn, void *ctx) {
    long n = 0;
    while (list) {
        Node *next = list->next;
        if (fn) fn(ctx, list->object, list->kind, list->flags, list->text.c_str());
        delete list;
        list = next;
        ++n;
    }
    return n;
}

} // namespace

void console_prequeue_post(t_object *x, long kind, long flags, const char *text) {
    if (!text) text = "";
    t_console_linefn fn = s_fn.load(std::memory_order_acquire);
    void *ctx = s_ctx.load(std::memory_order_relaxed);
    if (!fn) {
        std::unique_lock<std::mutex> guard(s_lock);
        fn = s_fn.load(std::memory_order_acquire);
        ctx = s_ctx.load(std::memory_order_relaxed);
        if (!fn) {
            if (s_overflow || s_count >= CONSOLE_PREQUEUE_LIMIT) {
                s_overflow = true; // dropped: reported once when the queue is next emptied
                return;
            }
            Node *node = new (std::nothrow) Node;
            if (!node) return; // out of memory: the line is lost, nothing else is
            node->object = x;
            node->kind = kind;
            node->flags = flags;
            try {
                node->text = text;
            } catch (...) {
                delete node;
                return;
            }
            if (s_tail)
                s_tail->next = node;
            else
                s_head = node;
            s_tail = node;
            ++s_count;
            return;
        }
    }
    fn(ctx, x, kind, flags, text);
}

long console_prequeue_drain(t_console_linefn fn, void *ctx) {
    std::lock_guard<std::mutex> drain(s_drainlock);
    long total = 0;
    for (;;) {
        Node *list;
        bool overflowed = false;
        {
            std::lock_guard<std::mutex> guard(s_lock);
            list = take_all_locked();
            if (!list) overflowed = take_overflow_locked();
        }
        if (overflowed) {
            feed_overflow(fn, ctx);
            ++total;
            continue; // lines posted meanwhile follow it
        }
        if (!list) return total;
        total += feed(list, fn, ctx);
    }
}

long console_prequeue_count(void) {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_count;
}

void console_prequeue_attach(t_console_linefn fn, void *ctx) {
    std::lock_guard<std::mutex> drain(s_drainlock);
    if (!fn) {
        std::lock_guard<std::mutex> guard(s_lock);
        s_fn.store(nullptr, std::memory_order_release);
        s_ctx.store(nullptr, std::memory_order_relaxed);
        return;
    }
    // Hand over what waits; lines posted meanwhile still join the queue behind it, so the entry is
    // switched only once a round finds the queue empty, and order is kept.
    for (;;) {
        Node *list;
        {
            std::lock_guard<std::mutex> guard(s_lock);
            list = take_all_locked();
            if (!list && !s_overflow) {
                s_ctx.store(ctx, std::memory_order_relaxed);
                s_fn.store(fn, std::memory_order_release);
                return;
            }
        }
        if (!list) {
            {
                std::lock_guard<std::mutex> guard(s_lock);
                take_overflow_locked();
            }
            feed_overflow(fn, ctx);
            continue;
        }
        feed(list, fn, ctx);
    }
}

long console_prequeue_attached(void) {
    return s_fn.load(std::memory_order_acquire) ? 1 : 0;
}
