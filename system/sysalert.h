/* Modal questions: an alert with a message, an explanation and up to three buttons, and a dialog
 * that asks for one line of text. Every question goes through one responder: the application
 * installs the toolkit's, tests and the command-line driver the scripted one, which records each
 * question and answers from a queue (the first button when the queue is empty, logged to the
 * system log). With no responder installed the scripted one answers.
 *
 * Button answers of a responder: the position of the button chosen among those shown, in the
 * order first, second (when given), third (when given), counting from 0; or -1 when the alert was
 * dismissed otherwise. Main thread. C-compatible. */
#ifndef NOX_SYSTEM_SYSALERT_H
#define NOX_SYSTEM_SYSALERT_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef long (*t_sysalert_advisefn)(void *ctx, t_object *view, const char *message, const char *explanation,
                                    const char *first, const char *second, const char *third);
/* Answers 1 with *text a new sysmem block holding the entered text, or 0 when cancelled. */
typedef long (*t_sysalert_textfn)(void *ctx, const char *message, const char *initial, char **text);
void sysalert_setresponder(t_sysalert_advisefn advise, t_sysalert_textfn text, void *ctx);

/* The choice code: 1 for the first button, 3 for the second, 2 for the third; another answer
 * gives 2 when a non-empty third text was given, else 3. A view (a window's view) asks over
 * that window. The explanation is shown as it is (null: empty). */
long cocoa_utils_advise(t_object *view, const char *message, const char *explanation, const char *first,
                        const char *second, const char *third);
/* 1 when confirmed, with *out a new block (sysmem_freeptr) holding the text; 0 when cancelled,
 * *out untouched. */
long cocoa_utils_textdialog(const char *message, const char *initial, long unused, char **out);

/* ---- file questions ------------------------------------------------------------------------ */

/* What a file dialog asks: open a file, choose a folder, or name a file to save. Texts are never
 * null; the start folder is a full path or empty. Open dialogs list what the patterns admit (no
 * patterns: everything); save dialogs offer the formats (none: no choice). */
enum { SYSALERT_FILE_OPEN = 0, SYSALERT_FILE_FOLDER = 1, SYSALERT_FILE_SAVE = 2 };
enum { SYSALERT_PATHMAX = 2048 };
typedef struct _sysalert_filequestion {
    long kind;
    const char *title;
    const char *folder;
    const char *name; /* the proposed name of a save dialog */
    const char *const *patterns;
    long npatterns;
    const char *const *formats;
    long nformats;
} t_sysalert_filequestion;
/* The answer: the chosen full path; the folder the dialog showed last (also when cancelled, empty
 * when unknown); the chosen format's position among those offered, or -1. */
typedef struct _sysalert_fileanswer {
    char path[SYSALERT_PATHMAX];
    char folder[SYSALERT_PATHMAX];
    long format;
} t_sysalert_fileanswer;
/* Answers 1 when a path was chosen, 0 when cancelled. */
typedef long (*t_sysalert_filefn)(void *ctx, const t_sysalert_filequestion *q, t_sysalert_fileanswer *a);
void sysalert_setfileresponder(t_sysalert_filefn fn, void *ctx);
/* Asks the installed file responder (else the scripted one). The answer starts empty, format -1. */
long sysalert_askfile(const t_sysalert_filequestion *q, t_sysalert_fileanswer *a);

/* ---- fields and multi-line text ------------------------------------------------------------- */

/* A dialog of text fields: a message, up to SYSALERT_FIELDS_MAX fields (a label, a starting
 * text, and whether the field hides what is typed), an optional toggle (its label, initially on;
 * its state is not reported) and up to SYSALERT_FIELDS_MAX buttons. Return in a field chooses
 * the button at position confirm, Escape the one at position cancel. Texts may be null (empty). */
enum { SYSALERT_FIELDS_MAX = 4 };
typedef struct _sysalert_fieldsquestion {
    const char *message;
    long nfields;
    const char *labels[SYSALERT_FIELDS_MAX];
    const char *texts[SYSALERT_FIELDS_MAX];
    long secret[SYSALERT_FIELDS_MAX];
    const char *toggle;
    long nbuttons;
    const char *buttons[SYSALERT_FIELDS_MAX];
    long confirm;
    long cancel;
} t_sysalert_fieldsquestion;
/* The answer: the position of the button that ended the dialog (-1: closed otherwise), and per
 * field its last text as a new sysmem block (sysmem_freeptr), or null when it was never changed.
 * The caller frees the texts (sysalert_fieldsanswer_free). */
typedef struct _sysalert_fieldsanswer {
    long button;
    char *texts[SYSALERT_FIELDS_MAX];
} t_sysalert_fieldsanswer;
typedef long (*t_sysalert_fieldsfn)(void *ctx, const t_sysalert_fieldsquestion *q, t_sysalert_fieldsanswer *a);
void sysalert_setfieldsresponder(t_sysalert_fieldsfn fn, void *ctx);
/* Asks the installed fields responder (else the scripted one); the answer starts at button -1 with
 * no texts. Answers a->button. */
long sysalert_askfields(const t_sysalert_fieldsquestion *q, t_sysalert_fieldsanswer *a);
void sysalert_fieldsanswer_free(t_sysalert_fieldsanswer *a);

/* A multi-line text edited in a window placed at owner (a toolkit component, or null), with a
 * caption; returnends: Return ends the editing as OK instead of starting a new line. Answers 1
 * with *text a new sysmem block holding the edited text, or 0 when cancelled. */
typedef struct _sysalert_editquestion {
    void *owner;
    const char *caption;
    const char *text;
    long returnends;
} t_sysalert_editquestion;
typedef long (*t_sysalert_editfn)(void *ctx, const t_sysalert_editquestion *q, char **text);
void sysalert_seteditresponder(t_sysalert_editfn fn, void *ctx);
/* Asks the installed edit responder (else the scripted one). *text is set only on 1. */
long sysalert_askedit(const t_sysalert_editquestion *q, char **text);

/* ---- the scripted responder ------------------------------------------------------------------- */

/* Queues the button index (or -1) the next question gets. */
void sysalert_script_push(long answer);
/* Queues the next text dialog's answer: confirmed with that text, or cancelled (null). The
 * multi-line text question takes its answers from the same queue; with none queued both confirm
 * the starting text. Multi-line questions are recorded as "edit:caption|text|RETURNENDS" (0 or 1). */
void sysalert_script_pushtext(const char *text);
/* Queues the next fields question's answer: the button position (or -1) and per field the text
 * typed (null: the field was never changed), count texts. With no answer queued the confirm
 * button is chosen with nothing typed. Fields questions are recorded as
 * "fields:message|label=text;label=text|button;button" (a hidden field's text as typed). */
void sysalert_script_pushfields(long button, const char *const *texts, long count);
/* Queues the next file question's answer: a chosen path (with the format position, or -1), or a
 * cancel (path null) that reports folder as the folder shown (null: the start folder). With no
 * answer queued a file question is cancelled. File questions are recorded as
 * "file:KIND|title|folder|name|patterns;...|formats;..." with KIND open, folder or save. */
void sysalert_script_pushfile(const char *path, const char *folder, long format);
/* The questions asked so far, each "message|explanation|first|second|third" (absent texts
 * empty), oldest first; taking them empties the record. Answers the count; lines is filled with
 * up to max texts that stay valid until the next call. */
long sysalert_script_take(const char **lines, long max);
/* Empties the answers and the record. */
void sysalert_script_reset(void);

NOX_EXTERN_C_END

#endif
