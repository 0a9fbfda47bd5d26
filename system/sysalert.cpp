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

// Guards every static below, the responder pointers included; each public function and scripted
// responder takes it only for the span it needs.
std::mutex s_mutex;
t_sysalert_advisefn s_advise = nullptr;
t_sysalert_textfn s_text = nullptr;
void *s_ctx = nullptr;

// Queued button positions for advise questions, answered oldest first.
std::deque<long> s_answers;
std::deque<std::pair<bool, std::string>> s_texts;
// The record of questions asked since the last take or reset; s_taken holds the batch last handed
// out, so the pointers from sysalert_script_take stay valid until its next call.
std::vector<std::string> s_asked;
std::vector<std::string> s_taken;

const char *or_empty(const char *s) { return s ? s : ""; }

// A queued file answer: chosen false stands for a cancel that still reports folder; format is the
// offered format's position or -1.
struct FileAnswer {
    bool chosen;
    std::string path, folder;
    long format;
};
std::deque<FileAnswer> s_files;
t_sysalert_filefn s_filefn = nullptr;
void *s_filectx = nullptr;

struct FieldsAnswer {
    long button;
    std::vector<std::pair<bool, std::string>> texts; // (changed, text) per field
};
std::deque<FieldsAnswer> s_fields;
t_sysalert_fieldsfn s_fieldsfn = nullptr;
void *s_fieldsctx = nullptr;
t_sysalert_editfn s_editfn = nullptr;
void *s_editctx = nullptr;

// Copies text into a cleared sysmem block one byte longer, so the terminator comes from the
// clearing; null when the allocation fails.
char *new_text(const std::string &text)
{
    char *p = static_cast<char *>(sysmem_newptrclear(static_cast<t_ptr_size>(text.size() + 1)));
    if (p)
        memcpy(p, text.data(), text.size());
    return p;
}

// Joins n texts with semicolons, null entries as empty: {"*.txt", null, "*.wav"} gives
// "*.txt;;*.wav", and a null array gives "".
std::string joined(const char *const *texts, long n)
{
    std::string out;
    for (long i = 0; texts && i < n; i++) {
        if (i) out += ';';
        out += or_empty(texts[i]);
    }
    return out;
}

// Truncates to SYSALERT_PATHMAX - 1 (2047) bytes so the fixed answer buffer always ends in a
// terminator.
void copy_into(char *dst, const std::string &src)
{
    size_t n = src.size() < SYSALERT_PATHMAX - 1 ? src.size() : SYSALERT_PATHMAX - 1;
    memcpy(dst, src.data(), n);
    dst[n] = 0;
}

long script_file(void *, const t_sysalert_filequestion *q, t_sysalert_fileanswer *a)
{
    static const char *const kinds[] = {"open", "folder", "save"};
    // A kind outside 0..2 is recorded as open.
    const char *kind = q->kind >= 0 && q->kind <= 2 ? kinds[q->kind] : "open";
    std::lock_guard<std::mutex> g(s_mutex);
    s_asked.push_back(std::string("file:") + kind + "|" + or_empty(q->title) + "|" + or_empty(q->folder) + "|" +
                      or_empty(q->name) + "|" + joined(q->patterns, q->npatterns) + "|" +
                      joined(q->formats, q->nformats));
    // The default is a cancel that reports the start folder with format -1; it is used when
    // nothing is queued.
    FileAnswer answer{false, "", or_empty(q->folder), -1};
    if (!s_files.empty()) {
        answer = s_files.front();
        s_files.pop_front();
    } else {
        cpost("file dialog: %s: cancelled", or_empty(q->title));
    }
    // The folder is written even on a cancel; an empty queued folder falls back to the question's
    // start folder.
    copy_into(a->folder, answer.folder.empty() ? std::string(or_empty(q->folder)) : answer.folder);
    // On a cancel, path and format keep the values sysalert_askfile cleared them to.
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
    // A queued value is returned unchanged, so -1 or an out-of-range position reaches
    // cocoa_utils_advise's mapping as is; with nothing queued this answers 0, the first button.
    if (!s_answers.empty()) {
        long a = s_answers.front();
        s_answers.pop_front();
        return a;
    }
    cpost("alert: %s: %s", or_empty(message), or_empty(first));
    return 0;
}

// The next queued text answer (the one-line and the multi-line questions share the queue): false
// when cancelled; with none queued, confirmed with the starting text. Called with the lock held.
bool next_text(const char *message, const char *initial, std::string &answer)
{
    answer = or_empty(initial);
    if (s_texts.empty()) {
        cpost("alert: %s: OK", or_empty(message));
        return true;
    }
    bool ok = s_texts.front().first;
    if (ok)
        answer = s_texts.front().second;
    s_texts.pop_front();
    return ok;
}

// Records a text question and answers it from the queue.
long answer_text(std::string asked, const char *message, const char *initial, char **text)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_asked.push_back(std::move(asked));
    std::string answer;
    if (!next_text(message, initial, answer))
        return 0;
    // A failed allocation answers 0 as if cancelled, leaving *text untouched.
    char *p = new_text(answer);
    if (!p)
        return 0;
    *text = p;
    return 1;
}

long script_text(void *, const char *message, const char *initial, char **text)
{
    // Recorded in the same five-part shape as advise questions, with initial in the explanation
    // slot and an empty third button.
    return answer_text(std::string(or_empty(message)) + "|" + or_empty(initial) + "|OK|Cancel|", message, initial,
                       text);
}

long script_edit(void *, const t_sysalert_editquestion *q, char **text)
{
    return answer_text(std::string("edit:") + or_empty(q->caption) + "|" + or_empty(q->text) + "|" +
                           (q->returnends ? "1" : "0"),
                       q->caption, q->text, text);
}

long script_fields(void *, const t_sysalert_fieldsquestion *q, t_sysalert_fieldsanswer *a)
{
    std::lock_guard<std::mutex> g(s_mutex);
    std::string fields, buttons;
    // Each field is recorded as label=text: two fields give "Name=x;Port=7".
    for (long i = 0; i < q->nfields; i++)
        fields += std::string(i ? ";" : "") + or_empty(q->labels[i]) + "=" + or_empty(q->texts[i]);
    for (long i = 0; i < q->nbuttons; i++)
        buttons += std::string(i ? ";" : "") + or_empty(q->buttons[i]);
    s_asked.push_back(std::string("fields:") + or_empty(q->message) + "|" + fields + "|" + buttons);
    // With nothing queued the confirm position is answered; its label is logged only when it names
    // an existing button.
    if (s_fields.empty()) {
        cpost("alert: %s: %s", or_empty(q->message),
              q->confirm >= 0 && q->confirm < q->nbuttons ? or_empty(q->buttons[q->confirm]) : "");
        return q->confirm;
    }
    FieldsAnswer answer = s_fields.front();
    s_fields.pop_front();
    // A field gets a text only when both the question and the queued answer cover it and the
    // answer marks it changed; the rest stay null as sysalert_askfields left them.
    for (long i = 0; i < q->nfields && i < static_cast<long>(answer.texts.size()); i++)
        if (answer.texts[static_cast<size_t>(i)].first)
            a->texts[i] = new_text(answer.texts[static_cast<size_t>(i)].second);
    // sysalert_askfields turns a button outside 0..nbuttons - 1 into -1.
    return answer.button;
}

// The installed responder (else the scripted one) and its context, read under the lock.
template <typename F> std::pair<F, void *> responder(const F &installed, void *const &ctx, F script)
{
    // Returns copies so the responder runs without the lock; the scripted responders take it
    // themselves, and std::mutex is not recursive, so calling them under it would deadlock.
    std::lock_guard<std::mutex> g(s_mutex);
    return {installed ? installed : script, ctx};
}

} // namespace

// Both the advise and the text responder get this one context; null for either makes the scripted
// one answer that kind of question.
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
    auto [fn, ctx] = responder(s_advise, s_ctx, script_advise);
    if (!explanation)
        explanation = "";
    // Null message and first become empty strings, but second and third pass through as given,
    // null included.
    long chosen = fn(ctx, view, or_empty(message), explanation, or_empty(first), second, third);
    // Maps the button position to the choice code: 0 gives 1, 1 gives 3, and anything else (2, -1,
    // 7) gives 2 when a non-empty third text was given, else 3.
    if (chosen == 0)
        return 1;
    if (chosen == 1)
        return 3;
    return (third && *third) ? 2 : 3;
}

long cocoa_utils_textdialog(const char *message, const char *initial, long, char **out)
{
    auto [fn, ctx] = responder(s_text, s_ctx, script_text);
    char *text = nullptr;
    // A responder answering 1 without a text counts as cancelled.
    if (!fn(ctx, or_empty(message), or_empty(initial), &text) || !text)
        return 0;
    // With nowhere to return it, the text is freed at once.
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
    // Cleared before asking, so a responder that fills nothing reports an empty path and folder
    // with format -1.
    a->path[0] = 0;
    a->folder[0] = 0;
    a->format = -1;
    auto [fn, ctx] = responder(s_filefn, s_filectx, script_file);
    return fn(ctx, q, a) ? 1 : 0;
}

void sysalert_script_pushfile(const char *path, const char *folder, long format)
{
    std::lock_guard<std::mutex> g(s_mutex);
    // A null path queues a cancel; the folder is kept either way.
    s_files.push_back(FileAnswer{path != nullptr, or_empty(path), or_empty(folder), format});
}

void sysalert_setfieldsresponder(t_sysalert_fieldsfn fn, void *ctx)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_fieldsfn = fn;
    s_fieldsctx = ctx;
}

long sysalert_askfields(const t_sysalert_fieldsquestion *q, t_sysalert_fieldsanswer *a)
{
    if (!a)
        return -1;
    a->button = -1;
    // Texts are cleared before validation, so sysalert_fieldsanswer_free can be called after every
    // return, -1 included.
    for (char *&t : a->texts)
        t = nullptr;
    // The counts are checked against the array size before any responder indexes labels, texts or
    // buttons.
    if (!q || q->nfields < 0 || q->nfields > SYSALERT_FIELDS_MAX || q->nbuttons < 0 ||
        q->nbuttons > SYSALERT_FIELDS_MAX)
        return -1;
    auto [fn, ctx] = responder(s_fieldsfn, s_fieldsctx, script_fields);
    long chosen = fn(ctx, q, a);
    a->button = chosen >= 0 && chosen < q->nbuttons ? chosen : -1;
    return a->button;
}

void sysalert_fieldsanswer_free(t_sysalert_fieldsanswer *a)
{
    if (!a)
        return;
    // Each slot is set to null after freeing, so a second call frees nothing.
    for (char *&t : a->texts) {
        if (t)
            sysmem_freeptr(t);
        t = nullptr;
    }
}

void sysalert_seteditresponder(t_sysalert_editfn fn, void *ctx)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_editfn = fn;
    s_editctx = ctx;
}

long sysalert_askedit(const t_sysalert_editquestion *q, char **text)
{
    if (!q)
        return 0;
    auto [fn, ctx] = responder(s_editfn, s_editctx, script_edit);
    char *edited = nullptr;
    // An answer of 1 with no text counts as cancelled; with text null the result is freed at once.
    if (!fn(ctx, q, &edited) || !edited)
        return 0;
    if (text)
        *text = edited;
    else
        sysmem_freeptr(edited);
    return 1;
}

void sysalert_script_pushfields(long button, const char *const *texts, long count)
{
    std::lock_guard<std::mutex> g(s_mutex);
    FieldsAnswer answer{button, {}};
    // A null texts array queues an answer with no field texts, so every field stays unchanged.
    for (long i = 0; texts && i < count; i++)
        answer.texts.emplace_back(texts[i] != nullptr, or_empty(texts[i]));
    s_fields.push_back(std::move(answer));
}

void sysalert_script_push(long answer)
{
    std::lock_guard<std::mutex> g(s_mutex);
    s_answers.push_back(answer);
}

void sysalert_script_pushtext(const char *text)
{
    std::lock_guard<std::mutex> g(s_mutex);
    // A null text queues a cancel.
    s_texts.emplace_back(text != nullptr, or_empty(text));
}

long sysalert_script_take(const char **lines, long max)
{
    std::lock_guard<std::mutex> g(s_mutex);
    // Swapping moves the record into s_taken, whose strings back the returned pointers; the
    // previous batch lands in s_asked and is cleared, which ends those older pointers.
    s_taken.swap(s_asked);
    s_asked.clear();
    long n = static_cast<long>(s_taken.size());
    for (long i = 0; lines && i < n && i < max; i++)
        lines[i] = s_taken[static_cast<size_t>(i)].c_str();
    // The full count is answered even when max is smaller: with 3 questions recorded and max 2,
    // lines gets 2 entries and 3 is returned.
    return n;
}

void sysalert_script_reset(void)
{
    std::lock_guard<std::mutex> g(s_mutex);
    // s_taken is not cleared, so pointers from the last take stay valid.
    s_answers.clear();
    s_texts.clear();
    s_files.clear();
    s_fields.clear();
    s_asked.clear();
}
