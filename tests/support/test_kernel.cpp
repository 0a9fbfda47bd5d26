// Kernel start-up for tests and console capture.
#include "tests/support/test_kernel.h"

#include <mutex>

#include "core/files/classload.h"
#include "core/formats/xmltree.h"
#include "core/shell/console_prequeue.h"
#include "core/shell/post.h"
#include "core/shell/startup.h"

void nox_test_boot() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The application's start-up order, without the steps that start threads or devices, read
        // the user's files or need windows. Layers above the kernel have bound their steps
        // before this runs (tests/support/model/).
        nox_startup_register_kernel();
        nox_startup_headless();
        // Class lookup reaches the file search and the external loader (the application's
        // start-up will install these too).
        classload_init();
        // The XML tree's classes (the application's start-up list will call this too).
        xmltree_init();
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
