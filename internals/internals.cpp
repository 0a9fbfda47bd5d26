// Registration of the built-in box classes at start-up, in the order the start-up has always
// used. Classes made through the old-style creator ("#N") get their constructors bound to its
// entries first, so that no entry keeps a stand-in.
#include "internals/internals.h"

#include "core/kernel/atom_internal.h"
#include "core/kernel/bus.h"
#include "core/kernel/inlet.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/toolfile.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"
#include "internals/buses.h"
#include "internals/dict.h"
#include "internals/error.h"
#include "internals/expr.h"
#include "internals/follow.h"
#include "internals/gates.h"
#include "internals/key.h"
#include "internals/loadbang.h"
#include "internals/menubar.h"
#include "internals/message.h"
#include "internals/midiin.h"
#include "internals/midiout.h"
#include "internals/numbers.h"
#include "internals/opened.h"
#include "internals/pcontrol.h"
#include "internals/picture.h"
#include "internals/print.h"
#include "internals/routing.h"
#include "internals/seq.h"
#include "internals/setclock.h"
#include "internals/thispatcher.h"

#include <mutex>

using nox_kernel_internal::as_method;

// call_once makes registration run at most once per process, even if start-up calls this again or
// from more than one thread.
extern "C" void internals_initclass(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The creator's entries first: a class set up on its first instance must find its own
        // constructor there.
        c_qnew_bind("f", as_method(float_new));
        c_qnew_bind("float", as_method(float_new));
        c_qnew_bind("unpack", as_method(unpack_new));
        c_qnew_bind("select", as_method(select_new));
        c_qnew_bind("sel", as_method(select_new));
        c_qnew_bind("swap", as_method(swap_new));
        c_qnew_bind("fswap", as_method(fswap_new));
        c_qnew_bind("stripnote", as_method(stripnote_new));
        c_qnew_bind("seq", as_method(midiseq_new));
        c_qnew_bind("picture", as_method(qpicture_new));
        c_qnew_bind("opened", as_method(opened_new));
        c_qnew_bind("setclock", as_method(setclock_new));

        // The class set-up calls follow; each one shown in this code guards itself with its own
        // once flag, so a repeat here would be harmless.
        proxy_initclass();
        menubar_initclass();
        loadbang_initclass();
        print_initclass();
        through_initclass();
        send_initclass();
        receive_initclass();
        value_initclass();
        pvar_initclass();
        absval_initclass();
        accum_initclass();
        active_initclass();
        bag_initclass();
        bangbang_initclass();
        change_initclass();
        closebang_initclass();
        error_initclass();
        expr_initclass();
        follow_initclass();
        freebang_initclass();
        gate_initclass();
        grab_initclass();
        ifthen_initclass();
        integer_initclass();
        key_initclass();
        keyup_initclass();
        bendin_initclass();
        bendout_initclass();
        ctlin_initclass();
        ctlout_initclass();
        midiformat_initclass();
        midiin_initclass();
        notein_initclass();
        noteout_initclass();
        midiparse_initclass();
        midiout_initclass();
        pgmin_initclass();
        pgmout_initclass();
        polyin_initclass();
        polyout_initclass();
        rtin_initclass();
        sysexin_initclass();
        touchin_initclass();
        touchout_initclass();
        pack_initclass();
        pcontrol_initclass();
        unpack_initclass();
        trigger_initclass();
        thispatcher_initclass();
        toolfile_initclass();
        route_initclass();
        switch_initclass();
        stripnote_initclass();
        random_initclass();
        message_initclass();
        dictobj_initclass();
    });
}

extern "C" t_object *internals_sendtarget(t_object *x, long argc, const t_atom *argv)
{
    // A null symbol counts as missing; the error is posted on x so that it names the box that
    // asked.
    if (argc < 1 || !argv || argv[0].type != atomtype_sym || !argv[0].value.w_sym) {
        object_error(x, "missing or incorrect arguments to send");
        return nullptr;
    }
    t_object *to = argv[0].value.w_sym->thing;
    // A bound object that fails the validity check is treated like an unbound name: null, with no
    // report.
    return nox_object_isvalid(to) ? to : nullptr;
}

extern "C" t_atom_long internals_capcount(t_object *x, const char *what, t_atom_long n, t_atom_long most)
{
    // Zero and negative counts pass through unchanged; callers such as gate and grab deal with the
    // low end themselves.
    if (n <= most)
        return n;
    // The error names the count and the cap: n 150 with most 100 posts "outlet count 150 limited
    // to 100" and answers 100.
    object_error(x, "%s %lld limited to %lld", what, static_cast<long long>(n), static_cast<long long>(most));
    return most;
}
