// Kernel start-up for tests and console capture.
#include "tests/support/test_kernel.h"

#include <mutex>

#include "core/files/fileformat.h"
#include "core/files/path.h"
#include "core/kernel/attr.h"
#include "core/kernel/charset.h"
#include "core/kernel/class.h"
#include "core/kernel/connection.h"
#include "core/kernel/dictionary.h"
#include "core/formats/jsonreader.h"
#include "core/formats/jsonwriter.h"
#include "core/kernel/inlet.h"
#include "core/kernel/legacy.h"
#include "core/kernel/msgstack.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/systhread.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"
#include "core/sched/defer.h"
#include "core/sched/eventcontext.h"
#include "core/sched/qelem.h"

void nox_test_boot() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The kernel's start-up order, for the modules that exist. Add a module's initialiser at
        // its place in this order: systhread_init, mess_init, utils_init, defer_init, obex_init,
        // charset_init, ..., msg_stack_init, ..., sched_init, ..., post_init, ...
        systhread_init();
        mess_init();
        utils_init();
        defer_init(); // also hands scheduler_init to obex_init
        attr_install_hooks(); // hands attr_init to obex_init
        dictionary_install_hooks(); // hands the atom array, string and dictionary classes to obex_init
        legacy_init(); // class registration reads the path of the legacy installation under way
        prototype_install_hooks(); // class registration records attribute defaults in class prototypes
        obex_init();
        charset_init();
        jsonreader_initclass();
        jsonwriter_initclass();
        yaml_initclass();
        fileformat_init();
        path_init();
        proxy_initclass(); // inlets, proxies and the inlet/outlet hooks of the object system
        dll_initclass();
        msg_stack_init();
        eventcontext_begin(EVENTCONTEXT_CLASS_STARTUP, 0, 0, nullptr);
        sched_init();
        cpost_init();
        post_init();
        eventreporter_init();
        eventcontext_end();
    });
}

std::string nox_test_kindname(long kind) {
    switch (kind) {
    case POST_KIND_NORMAL: return "post";
    case POST_KIND_ERROR: return "error";
    case POST_KIND_WARNING: return "warning";
    case POST_KIND_BUG: return "bug";
    default: return std::to_string(kind);
    }
}

std::string NoxPostedLine::str() const {
    std::string t = text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return nox_test_kindname(kind) + ": " + t;
}

static void capture_line(void *ctx, t_object *x, long kind, long flags, const char *text) {
    auto *out = static_cast<std::vector<NoxPostedLine> *>(ctx);
    NoxPostedLine line;
    line.object = x;
    line.kind = kind;
    line.flags = flags;
    line.text = text ? text : "";
    out->push_back(std::move(line));
}

void nox_test_console_clear() { console_prequeue_drain(nullptr, nullptr); }

std::vector<NoxPostedLine> nox_test_console_take_lines() {
    std::vector<NoxPostedLine> lines;
    console_prequeue_drain(capture_line, &lines);
    return lines;
}

std::vector<std::string> nox_test_console_take() {
    std::vector<std::string> out;
    for (const auto &l : nox_test_console_take_lines()) out.push_back(l.str());
    return out;
}

bool nox_test_console_contains(const std::string &fragment) {
    for (const auto &s : nox_test_console_take())
        if (s.find(fragment) != std::string::npos) return true;
    return false;
}
