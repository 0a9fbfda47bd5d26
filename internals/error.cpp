// error: the listener list of reported errors, and the box that listens to it.
#include "internals/error.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/class.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "core/kernel/atom_internal.h"

namespace {

using nox_kernel_internal::as_method;

// One entry. `live` turns false when the entry leaves the list; `calls` holds the threads that
// are inside the listener's `error` method through this entry right now.
struct Listener {
    t_object *obj = nullptr;
    bool live = true;
    std::vector<std::thread::id> calls;
};

// s_lock guards s_list and also every entry's live and calls fields. s_done is notified after each
// listener call ends, so a waiting error_unsubscribe can check again.
std::mutex s_lock;
std::condition_variable s_done;
// Entries are shared_ptr so that the copy taken by a dispatch keeps an entry alive after
// error_unsubscribe has erased it from the list.
std::vector<std::shared_ptr<Listener>> s_list; // newest first

// Calls made on the caller's own thread are ignored. A listener that unsubscribes itself from
// inside its error method therefore does not wait on itself forever.
bool called_elsewhere(const Listener &l)
{
    const std::thread::id me = std::this_thread::get_id();
    return std::any_of(l.calls.begin(), l.calls.end(), [me](std::thread::id t) { return t != me; });
}

// The name shown before the text: the answer of `postname` when not empty, else the class name.
t_symbol *reporter_name(t_object *x)
{
    // Only objects that answer postname are asked. A null or empty answer falls back to the class
    // name, and a missing class name gives the empty symbol, so the result is never null.
    if (zgetfn(x, gensym("postname"))) {
        auto *s = static_cast<t_symbol *>(object_method(x, gensym("postname")));
        if (s && s != gensym(""))
            return s;
    }
    t_symbol *cn = object_classname(x);
    return cn ? cn : gensym("");
}

struct t_error {
    t_object e_ob;
    t_atom_long e_listening;
    void *e_outlet;
};

t_noxclass *s_error_class = nullptr;

// Any non-zero value subscribes and zero unsubscribes. e_listening stops a repeated 1 from adding
// a second entry, because error_subscribe does not check for duplicates.
void error_int(t_error *x, t_atom_long v)
{
    if (v) {
        if (!x->e_listening) {
            error_subscribe(&x->e_ob);
            x->e_listening = 1;
        }
    } else if (x->e_listening) {
        x->e_listening = 0;
        error_unsubscribe(&x->e_ob);
    }
}

void error_float(t_error *x, double f)
{
    error_int(x, nox_double_to_long(f));
}

// Reached from error_dispatch through object_method_typed with s set to "error", so the outlet
// sends "error" followed by the name atom and the words.
void error_error(t_error *x, t_symbol *s, long argc, t_atom *argv)
{
    outlet_anything(x->e_outlet, s, static_cast<short>(argc), argv);
}

void error_assist(t_error *, void *, long kind, long, char *text)
{
    if (!text)
        return;
    // kind 1 asks about the inlet; any other kind gets the outlet text.
    strncpy_zero(text, kind == 1 ? " 1 Turns Error Listening On, 0 Turns It Off" : " Error Message Output",
                 ASSIST_STRING_MAXSIZE);
}

void *error_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = static_cast<t_error *>(object_alloc(s_error_class));
    if (!x)
        return nullptr;
    // The outlet must exist before a numeric argument can subscribe, because a dispatch on another
    // thread may call error_error as soon as the entry is listed.
    x->e_outlet = outlet_new(x, nullptr);
    x->e_listening = 0;
    // A first numeric argument sets listening at creation, so "error 1" starts listening. A symbol
    // or no argument leaves it off.
    if (argc > 0 && argv) {
        if (argv[0].type == atomtype_long)
            error_int(x, argv[0].value.w_long);
        else if (argv[0].type == atomtype_float)
            error_float(x, argv[0].value.w_float);
    }
    return x;
}

// error_unsubscribe waits for calls running on other threads, so no dispatch touches this object
// once it returns.
void error_free(t_error *x)
{
    if (x->e_listening) {
        x->e_listening = 0;
        error_unsubscribe(&x->e_ob);
    }
}

} // namespace

// A null object is ignored. Nothing stops an object from being listed twice, and each entry
// receives every error.
void error_subscribe(t_object *x)
{
    if (!x)
        return;
    auto l = std::make_shared<Listener>();
    l->obj = x;
    std::lock_guard<std::mutex> g(s_lock);
    s_list.insert(s_list.begin(), std::move(l));
}

// Only the first match is removed, which is the newest subscription, and an unlisted object
// returns at once. Erasing the entry and clearing live under the lock makes a dispatch that has
// not reached this entry yet skip it.
void error_unsubscribe(t_object *x)
{
    std::unique_lock<std::mutex> g(s_lock);
    auto it = std::find_if(s_list.begin(), s_list.end(), [x](const auto &l) { return l->obj == x; });
    if (it == s_list.end())
        return;
    std::shared_ptr<Listener> l = *it;
    s_list.erase(it);
    l->live = false;
    // Another thread may be inside this listener right now: the object must outlive that call.
    s_done.wait(g, [&] { return !called_elsewhere(*l); });
}

long error_listenercount(void)
{
    std::lock_guard<std::mutex> g(s_lock);
    return static_cast<long>(s_list.size());
}

// Nesting of dispatches on this thread: a listener whose output reports another error comes back
// here; past this depth the error is only posted, so such a loop ends instead of overflowing the
// stack.
constexpr int kMaxNesting = 8;
thread_local int t_nesting = 0;

void error_dispatch(t_object *x, const char *text)
{
    // The limit check comes before Nest, so an error dropped at depth 8 leaves the counter
    // unchanged.
    if (t_nesting >= kMaxNesting)
        return;
    // Nest undoes its increment on every return path, including the early return on an empty list.
    struct Nest {
        Nest() { ++t_nesting; }
        ~Nest() { --t_nesting; }
    } nest;
    std::vector<std::shared_ptr<Listener>> snapshot;
    {
        std::lock_guard<std::mutex> g(s_lock);
        if (s_list.empty())
            return;
        // Listeners run on this copy without holding s_lock, so a listener may subscribe,
        // unsubscribe or report errors during the walk without deadlocking.
        snapshot = s_list;
    }
    t_atom atoms[ERROR_MAXATOMS];
    long count = 0;
    if (x)
        atom_setsym(&atoms[count++], gensym(std::string(reporter_name(x)->name).append(":").c_str()));
    if (text) {
        const size_t len = std::strlen(text);
        size_t pos = 0;
        // Words past ERROR_MAXATOMS are dropped silently, and the name atom counts toward that
        // limit.
        while (count < ERROR_MAXATOMS && nox_tokenizer_lex(text, len, &pos, &atoms[count]))
            ++count;
    }
    static t_symbol *const sel = gensym("error");
    const std::thread::id me = std::this_thread::get_id();
    for (const auto &l : snapshot) {
        {
            std::lock_guard<std::mutex> g(s_lock);
            // live is tested and the thread is recorded in one locked step. Either
            // error_unsubscribe then sees this thread in calls and waits, or the dispatch sees
            // live false and skips the entry.
            if (!l->live)
                continue;
            l->calls.push_back(me);
        }
        t_atom rv;
        object_method_typed(l->obj, sel, count, atoms, &rv);
        {
            std::lock_guard<std::mutex> g(s_lock);
            // Only one record of this thread is erased, so a nested dispatch on the same thread
            // removes its own record and leaves the outer one in place.
            l->calls.erase(std::find(l->calls.begin(), l->calls.end(), me));
        }
        s_done.notify_all();
    }
}

void error_initclass(void)
{
    // If class_new fails, the class is not registered and error_dispatch is not installed, and
    // call_once never tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        t_noxclass *c = class_new("error", as_method(error_new), as_method(error_free), sizeof(t_error), nullptr,
                                  atomtype_gimme, 0);
        if (!c)
            return;
        class_addmethod(c, as_method(error_int), "int", atomtype_long, 0);
        class_addmethod(c, as_method(error_float), "float", atomtype_float, 0);
        class_addmethod(c, as_method(error_error), "error", atomtype_gimme, 0);
        class_addmethod(c, as_method(error_assist), "assist", atomtype_private, 0);
        class_register(gensym("box"), c);
        s_error_class = c;
        // The dispatch is installed only once the class is complete.
        post_seterrordispatch(error_dispatch);
    });
}
