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

struct FileAnswer {
    bool chosen;
    std::string path, folder;
    long format;
};
std::deque<FileAnswer> s_files;
t_sysalert_filefn s_filefn = nullptr;
void *s_filectx = nullptr;

std::string joined(const char *const *texts, long n)
{
    std::string out;
    for (long i = 0; texts && i < n; i++) {
        if (i) out += ';';
        out += or_empty(texts[i]);
    }
    return out;
}

void copy_into(char *dst, const std::string &src)
{
    size_t n = src.size() < SYSALERT_PATHMAX - 1 ? src.size() : SYSALERT_PATHMAX - 1;
    memcpy(dst, src.data(), n);
    dst[n] = 0;
}

long script_file(void *, const t_sysalert_filequestion *q, t_sysalert_fileanswer *a)
{
    static const char *const kinds[] = {"open", "folder", "save"};
    const char *kind = q->kind >= 0 && q->kind <= 2 ? kinds[q->kind] : "open";
    std::lock_guard<std::mutex> g(s_mutex);
    s_asked.push_back(std::string("file:") + kind + "|" + or_empty(q->title) + "|" + or_empty(q->folder) + "|" +
                      or_empty(q->name) + "|" + joined(q->patterns, q->npatterns) + "|" +
                      joined(q->formats, q->nformats));
    FileAnswer answer{false, "", or_empty(q->folder), -1};
    if (!s_files.empty()) {
        answer = s_files.front();
        s_files.pop_front();
    } else {
        cpost("file dialog: %s: cancelled", or_empty(q->title));
    }
    copy_into(a->folder, answer.folder.empty() ? std::string(or_empty(q->folder)) : answer.folder);
    if (!answer.chosen) return 0;
    copy_into(a->path, answer.path);
    a->format = answer.format;
    return 1;
}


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

void sysalert_setfileresponder(t_sysalert_filefn fn, void *ctx)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_filefn = fn;
    s_filectx = ctx;
}

long sysalert_askfile(const t_sysalert_filequestion *q, t_sysalert_fileanswer *a)
{
    if (!q || !a) return 0;
    a->path[0] = 0;
    a->folder[0] = 0;
    a->format = -1;
    t_sysalert_filefn fn;
    void *ctx;
    {
        std::lock_guard<std::mutex> g(s_mutex);
        fn = s_filefn ? s_filefn : script_file;
        ctx = s_filectx;
    }
    return fn(ctx, q, a) ? 1 : 0;
}

void sysalert_script_pushfile(const char *path, const char *folder, long format)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_files.push_back(FileAnswer{path != nullptr, or_empty(path), or_empty(folder), format});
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
    s_files.clear();
    s_asked.clear();
}
