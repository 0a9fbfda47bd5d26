/* The regular-expression object: a nobox class "noxpcre" wrapping a compiled Perl-compatible
 * pattern (UTF-8 mode). It finds every match of its pattern in a text, returning the matches,
 * their capture groups and byte offsets as atoms, and builds substituted texts from a template
 * whose %1 … %9 refer to the capture groups. Reached through its private messages "execute",
 * "set" and "set_substitution_string". One object is used by one thread at a time. */
#pragma once

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

struct _atomarray;
struct _string;

typedef struct _noxpcre {
    t_object p_ob;
    void *p_compiled;          /* compiled pattern, null when none */
    void *p_study;             /* its match data */
    struct _string *p_template; /* substitution template, or null */
    void *p_refcompiled;       /* pattern finding %n references, made on first substitution */
    void *p_refstudy;          /* its match data */
    const unsigned char *p_tables;    /* character tables of the compiled pattern */
    const unsigned char *p_reftables; /* character tables of the reference pattern */
} t_noxpcre;

/* Registers the class "noxpcre" in the "nobox" name space. */
void noxpcre_init(void);

t_noxpcre *noxpcre_new(const char *pattern, const char *substitution);
void noxpcre_free(t_noxpcre *x);

/* Compiles pattern into *compiled / *study; posts and returns -1 on error. */
t_noxerr noxpcre_compile(t_noxpcre *x, const char *pattern, void **compiled, void **study,
                         const unsigned char **tables);
t_noxerr noxpcre_set_regex(t_noxpcre *x, const char *pattern);
t_noxerr noxpcre_set_substitution_string(t_noxpcre *x, const char *substitution);

/* 0 with *results (free with object_free) when something matched; -1 when nothing matched or no
 * pattern is compiled; a negative library code when the search failed. With a template and
 * outtext given, *outtext receives a new string object with the substituted text. */
long noxpcre_execute(t_noxpcre *x, const char *subject, struct _atomarray **results,
                     struct _string **outtext);
/* As noxpcre_execute without substitution, stopping at the first match: *results holds that
 * match and, when the pattern has groups, its groups. */
long noxpcre_execute_first(t_noxpcre *x, const char *subject, struct _atomarray **results);
long noxpcre_do_execute(t_noxpcre *x, void *compiled, void *study, const char *subject,
                        struct _atomarray *offsets, struct _atomarray **results);
long noxpcre_substitute(t_noxpcre *x, const char *subject, struct _atomarray *offsets,
                        struct _atomarray *results, struct _string *out);
long noxpcre_prepare_substitution_string(t_noxpcre *x, const char *tmpl, struct _atomarray *groups,
                                         struct _string *out);

void noxpcre_print_atom(t_atom *a);

/* The first match of pattern over subject, the one noxpcre_execute_first records, found without
 * an object: the pattern is compiled once per thread and locale's character tables and matched
 * with match data the thread keeps (for callers that read many texts with one fixed pattern).
 * Writes the start and end offsets of the match and of its groups, at most `pairs` pairs (-1 and
 * -1 for a group that took no part), and returns the number of pairs the match set (one more than
 * the highest group that took part, which may exceed `pairs`); -1 when nothing was recorded or the
 * pattern does not compile (reported as noxpcre_new reports it), a negative library code when the
 * search failed. */
long noxpcre_first_offsets(const char *pattern, const char *subject, long *offsets, long pairs);

/* A matched text as the results hold it: the one atom the tokenizer reads from the whole text
 * (12 a long, 3.5 a float), otherwise the text as one symbol. */
void noxpcre_text_to_atom(const char *text, size_t length, t_atom *out);

NOX_EXTERN_C_END
