// Tests of the regular-expression object: all matches with offsets and groups, empty-match
// stepping, substitution templates and error reports.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "noxpcre/noxpcre.h"
#include "tests/support/test_kernel.h"

namespace {

class NoxPcre : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        noxpcre_init();
        nox_test_console_clear();
    }
};

std::vector<std::pair<long, long>> offsets_of(t_noxpcre *x, const char *subject, long *rc)
{
    t_atomarray *offs = atomarray_new(0, nullptr);
    t_atomarray *res = nullptr;
    *rc = noxpcre_do_execute(x, x->p_compiled, x->p_study, subject, offs, &res);
    std::vector<std::pair<long, long>> out;
    long n = 0;
    t_atom *v = nullptr;
    atomarray_getatoms(offs, &n, &v);
    for (long i = 0; i + 1 < n; i += 2)
        out.emplace_back((long)atom_getlong(&v[i]), (long)atom_getlong(&v[i + 1]));
    object_free(offs);
    if (res)
        object_free(res);
    return out;
}

std::string atom_text(const t_atom &a)
{
    switch (a.type) {
    case atomtype_long: return "L" + std::to_string(a.value.w_long);
    case atomtype_float: return "F" + std::to_string(a.value.w_float);
    case atomtype_sym: return std::string("S") + a.value.w_sym->name;
    case atomtype_obj: {
        std::string s = "[";
        long n = 0;
        t_atom *v = nullptr;
        atomarray_getatoms(reinterpret_cast<t_atomarray *>(a.value.w_obj), &n, &v);
        for (long i = 0; i < n; ++i)
            s += (i ? " " : "") + atom_text(v[i]);
        return s + "]";
    }
    default: return "?";
    }
}

std::string results_text(t_atomarray *res)
{
    long n = 0;
    t_atom *v = nullptr;
    atomarray_getatoms(res, &n, &v);
    std::string s;
    for (long i = 0; i < n; ++i)
        s += (i ? " " : "") + atom_text(v[i]);
    return s;
}

TEST_F(NoxPcre, MatchOffsetsIncludingEmptyMatches)
{
    struct Case { const char *pattern, *subject; std::vector<std::pair<long, long>> offs; long rc; } cases[] = {
        {"a", "banana", {{1, 2}, {3, 4}, {5, 6}}, 0},
        {"x*", "ab", {{0, 0}, {1, 1}}, 0},
        {"x*", "", {}, -1},                          // only an empty match at the end
        {"q", "banana", {}, -1},
        {"", "\xC3\xA9z", {{0, 0}, {2, 2}}, 0},      // steps over a whole UTF-8 character
        {"(?m)^", "a\r\nb", {{0, 0}, {3, 3}}, 0},
        {"an", "banana", {{1, 3}, {3, 5}}, 0},
    };
    for (const Case &c : cases) {
        t_noxpcre *x = noxpcre_new(c.pattern, nullptr);
        ASSERT_NE(x, nullptr);
        long rc = 0;
        EXPECT_EQ(offsets_of(x, c.subject, &rc), c.offs) << c.pattern << " on " << c.subject;
        EXPECT_EQ(rc, c.rc) << c.pattern;
        object_free(x);
    }
}

TEST_F(NoxPcre, ResultsHoldMatchesAndGroupsAsAtoms)
{
    struct Case { const char *pattern, *subject, *expect; } cases[] = {
        {"a", "banana", "Sa Sa Sa"},
        {"([0-9]+)", "x12", "L12 [L12]"},
        {"[0-9.]+", "v3.5", "F3.500000"},
        {"(a)|(b)", "b", "Sb [S Sb]"},       // a group that did not take part is the empty symbol
        {"(a)(x)?", "a", "Sa [Sa]"},          // groups only up to the highest that took part
        {"a b", "xa by", "Sa b"},             // two tokens stay one symbol
    };
    for (const Case &c : cases) {
        t_noxpcre *x = noxpcre_new(c.pattern, nullptr);
        t_atomarray *res = nullptr;
        ASSERT_EQ(noxpcre_execute(x, c.subject, &res, nullptr), 0) << c.pattern;
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(results_text(res), c.expect) << c.pattern;
        object_free(res);
        object_free(x);
    }
}

TEST_F(NoxPcre, FirstMatchOnlyAgreesWithTheFirstOfAllMatches)
{
    struct Case { const char *pattern, *subject, *expect; long rc; } cases[] = {
        {"a", "banana", "Sa", 0},
        {"([0-9]+)", "x12 y34", "L12 [L12]", 0},
        {"(ab", "ab", "", -1},     // no compiled pattern
        {"x*", "", "", -1},        // only an empty match at the end
        {"q", "banana", "", -1},
    };
    for (const Case &c : cases) {
        t_noxpcre *x = noxpcre_new(c.pattern, nullptr);
        ASSERT_NE(x, nullptr);
        t_atomarray *res = nullptr;
        EXPECT_EQ(noxpcre_execute_first(x, c.subject, &res), c.rc) << c.pattern;
        EXPECT_EQ(res ? results_text(res) : std::string(), c.expect) << c.pattern;
        if (res)
            object_free(res);
        object_free(x);
    }
}

// The first match read through offsets, in the form of the object's results: the match's atom
// and, when groups took part, "[...]" of theirs.
std::string first_offsets_text(const char *pattern, const char *subject, long *rc)
{
    long ov[2 * 8];
    *rc = noxpcre_first_offsets(pattern, subject, ov, 8);
    if (*rc < 1)
        return std::string();
    t_atom a;
    noxpcre_text_to_atom(subject + ov[0], (size_t)(ov[1] - ov[0]), &a);
    std::string out = atom_text(a);
    if (*rc > 1) {
        out += " [";
        for (long g = 1; g < *rc && g < 8; ++g) {
            if (ov[2 * g] < 0)
                atom_setsym(&a, gensym(""));
            else
                noxpcre_text_to_atom(subject + ov[2 * g], (size_t)(ov[2 * g + 1] - ov[2 * g]), &a);
            out += (g > 1 ? " " : "") + atom_text(a);
        }
        out += "]";
    }
    return out;
}

TEST_F(NoxPcre, FirstOffsetsAgreeWithTheObjectsFirstMatch)
{
    struct Case { const char *pattern, *subject; } cases[] = {
        {"a", "banana"},
        {"([0-9]+)", "x12 y34"},
        {"(a)|(b)", "b"},          // a group that took no part
        {"(a)(x)?", "a"},          // groups only up to the highest that took part
        {"[0-9.]+", "v3.5"},
        {"x*", ""},                // only an empty match at the end: nothing
        {"x*", "ab"},              // an empty match before the end counts
        {"q", "banana"},
        {"([-+]?[0-9]*\\.?[0-9]+|-INF|) *(ST|HZ|KHZ|DB|S|MS|%|L|R|)", "250 MS"},
        {"([-+]?[0-9]*\\.?[0-9]+|-INF|) *(ST|HZ|KHZ|DB|S|MS|%|L|R|)", "-INF DB"},
        {"([0-9]*[A-G,a-g]?#?) *([\\+|-]?\\d|)", "F#-1"},
    };
    for (const Case &c : cases) {
        t_noxpcre *x = noxpcre_new(c.pattern, nullptr);
        ASSERT_NE(x, nullptr);
        t_atomarray *res = nullptr;
        long objectrc = noxpcre_execute_first(x, c.subject, &res);
        long rc = 0;
        // Twice: the second reads the pattern the thread compiled the first time.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(first_offsets_text(c.pattern, c.subject, &rc), res ? results_text(res) : std::string())
                << c.pattern << " on " << c.subject;
            EXPECT_EQ(rc < 1 ? -1 : 0, objectrc) << c.pattern << " on " << c.subject;
        }
        if (res)
            object_free(res);
        object_free(x);
    }
    // Failures: a pattern that does not compile is reported each time it is asked for, a subject
    // that is not UTF-8 is a search error, and missing arguments find nothing.
    long ov[2];
    for (int i = 0; i < 2; ++i) {
        nox_test_console_clear();
        EXPECT_EQ(noxpcre_first_offsets("(ab", "ab", ov, 1), -1);
        EXPECT_TRUE(nox_test_console_contains("PCRE compile error"));
    }
    EXPECT_LT(noxpcre_first_offsets("a", "a\xFF", ov, 1), -1);
    EXPECT_EQ(noxpcre_first_offsets(nullptr, "a", ov, 1), -1);
    EXPECT_EQ(noxpcre_first_offsets("a", nullptr, ov, 1), -1);
    EXPECT_EQ(noxpcre_first_offsets("a", "a", nullptr, 1), -1);
    // Fewer pairs than the match set: only those are written, the count is the match's.
    long one[2] = {7, 7};
    EXPECT_EQ(noxpcre_first_offsets("(b)(c)", "abc", one, 1), 3);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(one[1], 3);
    // More patterns than a thread keeps: each still compiles and matches.
    for (int i = 0; i < 40; ++i) {
        const std::string pattern = "k" + std::to_string(i);
        EXPECT_EQ(noxpcre_first_offsets(pattern.c_str(), ("-" + pattern).c_str(), ov, 1), 1) << pattern;
        EXPECT_EQ(ov[0], 1);
    }
    // Another thread compiles and matches with its own.
    long theirs = 0, at[2] = {0, 0};
    std::thread t([&] { theirs = noxpcre_first_offsets("n+", "bannn", at, 1); });
    t.join();
    EXPECT_EQ(theirs, 1);
    EXPECT_EQ(at[0], 2);
    EXPECT_EQ(at[1], 5);
}

TEST_F(NoxPcre, ObjectsOfOnePatternAreIndependent)
{
    // Compiled patterns are shared through a cache: each object still owns its copy, so freeing
    // one leaves the other matching, and a failed compile is reported every time.
    t_noxpcre *a = noxpcre_new("b+", nullptr);
    t_noxpcre *b = noxpcre_new("b+", nullptr);
    ASSERT_NE(a->p_compiled, b->p_compiled);
    object_free(a);
    t_atomarray *res = nullptr;
    ASSERT_EQ(noxpcre_execute(b, "abbc", &res, nullptr), 0);
    EXPECT_EQ(results_text(res), "Sbb");
    object_free(res);
    object_free(b);
    for (int i = 0; i < 2; ++i) {
        nox_test_console_clear();
        t_noxpcre *bad = noxpcre_new("(b", nullptr);
        EXPECT_TRUE(nox_test_console_contains("PCRE compile error"));
        object_free(bad);
    }
    // More patterns than the cache keeps all compile and match.
    for (int i = 0; i < 600; ++i) {
        const std::string pattern = "x" + std::to_string(i) + "y";
        t_noxpcre *x = noxpcre_new(pattern.c_str(), nullptr);
        res = nullptr;
        ASSERT_EQ(noxpcre_execute_first(x, ("-" + pattern).c_str(), &res), 0) << pattern;
        object_free(res);
        object_free(x);
    }
}

TEST_F(NoxPcre, Substitution)
{
    struct Case { const char *pattern, *tmpl, *subject, *expect; } cases[] = {
        {"([a-z]+)", "<%1>", "hi there", "<hi> <there>"},
        {"([a-z]+)", "100%%1", "ab cd", "100%%1 100%%1"},
        {"o", "0", "foo", "f00"},
        {"([0-9]+)", "[%1]", "a1b22", "a[1]b[22]"},
        {"(\\w+)=(\\w+)", "%2=%1%0", "k=v;", "v=k;"},
        {"([0-9.]+)", "%1", "x2.5", "x2.500000"},
    };
    for (const Case &c : cases) {
        t_noxpcre *x = noxpcre_new(c.pattern, c.tmpl);
        t_atomarray *res = nullptr;
        t_string *out = nullptr;
        ASSERT_EQ(noxpcre_execute(x, c.subject, &res, &out), 0) << c.pattern;
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(string_getptr(out), c.expect) << c.pattern;
        object_free(out);
        object_free(res);
        object_free(x);
    }
}

TEST_F(NoxPcre, ReferenceBeyondGroupsIsPostedAndStopsThatReplacement)
{
    t_noxpcre *x = noxpcre_new("([a-z])", "<%2>");
    t_atomarray *res = nullptr;
    t_string *out = nullptr;
    ASSERT_EQ(noxpcre_execute(x, "a-b", &res, &out), 0);
    EXPECT_TRUE(nox_test_console_contains("only 1 backreferences in result"));
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(string_getptr(out), "<-<");
    object_free(out);
    object_free(res);
    object_free(x);
}

TEST_F(NoxPcre, CompileErrorsKeepThePreviousPattern)
{
    t_noxpcre *x = noxpcre_new("(ab", nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(nox_test_console_contains("PCRE compile error"));
    t_atomarray *res = nullptr;
    EXPECT_EQ(noxpcre_execute(x, "ab", &res, nullptr), -1);
    EXPECT_EQ(res, nullptr);

    // Through the private messages, as callers use it.
    EXPECT_EQ((long)(t_ptr_int)object_method(x, gensym("set"), (void *)"b+"), 0);
    EXPECT_NE((long)(t_ptr_int)object_method(x, gensym("set"), (void *)"[b"), 0);
    EXPECT_TRUE(nox_test_console_contains("PCRE compile error"));
    object_method(x, gensym("set_substitution_string"), (void *)"B");
    t_string *out = nullptr;
    EXPECT_EQ((long)(t_ptr_int)object_method(x, gensym("execute"), (void *)"abbc", &res, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(string_getptr(out), "aBc");
    object_free(out);
    object_free(res);
    object_free(x);

    // Creation by name passes the constructor exactly the arguments given: both are given (a
    // missing substitution would be whatever the call left in that place).
    t_noxpcre *made =
        static_cast<t_noxpcre *>(object_new(gensym("nobox"), gensym("noxpcre"), (void *)"x", (void *)nullptr));
    ASSERT_NE(made, nullptr);
    object_free(made);
}

TEST_F(NoxPcre, InvalidUtf8SubjectIsASearchError)
{
    t_noxpcre *x = noxpcre_new("a", "b");
    t_atomarray *res = nullptr;
    t_string *out = nullptr;
    long rc = noxpcre_execute(x, "a\xFF", &res, &out);
    EXPECT_LT(rc, -1);
    EXPECT_EQ(res, nullptr);
    EXPECT_EQ(out, nullptr);
    object_free(x);
}

TEST_F(NoxPcre, MalformedOffsetsAreRefused)
{
    t_noxpcre *x = noxpcre_new("a", "b");
    t_atom a;
    atom_setlong(&a, 1);
    t_atomarray *offs = atomarray_new(1, &a);
    t_atomarray *res = atomarray_new(0, nullptr);
    t_string *out = string_new("");
    EXPECT_EQ(noxpcre_substitute(x, "abc", offs, res, out), -1);
    EXPECT_TRUE(nox_test_console_contains("substring result array malformed"));
    object_free(out);
    object_free(res);
    object_free(offs);
    object_free(x);
}

} // namespace
