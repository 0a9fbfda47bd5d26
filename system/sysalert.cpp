// Modal questions through one responder; the scripted responder that tests and the command-line
// driver use.
#include "system/sysalert.h"

#include <string.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

namespace {

std::mutex s_mutex;
t_sysalert_advisefn s_advise = nullptr;
t_sysalert_textfn s_text = nullptr;
void *s_ctx = nullptr;

std::deque<long> s_answers;
std::deque<std::pair<bool, std::string>> s_texts;
std::vector<std::string> s_asked;
std::vector<std::string> s_taken;

const char *or_empty(const char *s) { return s ? s : ""; }

long script_advise(void *, t_object *, const char *message, const char *explanation, const char *first,
                   const char *second, const char *third)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_asked.push_back(std::string(or_empty(message)) + "|" + or_empty(explanation) + "|" + or_empty(first) + "|" +
                      or_empty(second) + "|" + or_empty(third));
    if (!s_answers.empty()) {
        long a = s_answers.front();
        s_answers.pop_front();
        return a;
    }
    cpost("alert: %s: %s", or_empty(message), or_empty(first));
    return 0;
}

long script_text(void *, const char *message, const char *initial, char **text)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_asked.push_back(std::string(or_empty(message)) + "|" + or_empty(initial) + "|OK|Cancel|");
    bool ok = true;
    std::string answer = or_empty(initial);
    if (!s_texts.empty()) {
        ok = s_texts.front().first;
        answer = s_texts.front().second;
        s_texts.pop_front();
    } else {
        cpost("alert: %s: OK", or_empty(message));
    }
    if (!ok)
        return 0;
    char *p = static_cast<char *>(sysmem_newptrclear(static_cast<t_ptr_size>(answer.size() + 1)));
    if (!p)
        return 0;
    memcpy(p, answer.data(), answer.size());
    *text = p;
    return 1;
}

} // namespace

void sysalert_setresponder(t_sysalert_advisefn advise, t_sysalert_textfn text, void *ctx)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_advise = advise;
    s_text = text;
    s_ctx = ctx;
}

long cocoa_utils_advise(t_object *view, const char *message, const char *explanation, const char *first,
                        const char *second, const char *third)
{
    t_sysalert_advisefn fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> g(s_mutex);
        fn = s_advise ? s_advise : script_advise;
        ctx = s_ctx;
    }
    if (!explanation)
        explanation = "";
    long chosen = fn(ctx, view, or_empty(message), explanation, or_empty(first), second, third);
    if (chosen == 0)
        return 1;
    if (chosen == 1)
        return 3;
    return (third && *third) ? 2 : 3;
}

long cocoa_utils_textdialog(const char *message, const char *initial, long, char **out)
{
    t_sysalert_textfn fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> g(s_mutex);
        fn = s_text ? s_text : script_text;
        ctx = s_ctx;
    }
    char *text = nullptr;
    if (!fn(ctx, or_empty(message), or_empty(initial), &text) || !text)
        return 0;
    if (out)
        *out = text;
    else
        sysmem_freeptr(text);
    return 1;
}

void sysalert_script_push(long answer)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_answers.push_back(answer);
}

void sysalert_script_pushtext(const char *text)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_texts.emplace_back(text != nullptr, or_empty(text));
}

long sysalert_script_take(const char **lines, long max)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_taken.swap(s_asked);
    s_asked.clear();
    long n = static_cast<long>(s_taken.size());
    for (long i = 0; lines && i < n && i < max; i++)
        lines[i] = s_taken[static_cast<size_t>(i)].c_str();
    return n;
}

void sysalert_script_reset(void)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_answers.clear();
    s_texts.clear();
    s_asked.clear();
}
