// The obsolete entry points of the old external-object interface: each call posts its text once
// as a bug line with no object (or nothing) and answers its fixed value, whatever it is given.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/post.h"
#include "internals/off_obsolete.h"
#include "system/obsolete.h"
#include "tests/support/test_kernel.h"

namespace {

// One table entry per obsolete entry point: the text it should post as a bug line, a call that
// makes it, and the value it should answer, if it answers one.
struct Row {
    const char *text;                       // posted per call; null: nothing
    // Each call is wrapped to return t_ptr_int, so integer, pointer and void results fit one
    // column; pointer results go through reinterpret_cast.
    std::function<t_ptr_int()> call;        // a call with arguments of every kind
    // Without a value the call's return goes unchecked, since none() answers a made-up 0.
    std::optional<t_ptr_int> result;        // none for the functions that answer nothing
};

// Arguments the functions must not look at.
void *junk = reinterpret_cast<void *>(static_cast<t_ptr_int>(0x10));
// Zeroed storage whose addresses go to the getter functions, so a write through them lands in real
// memory.
long along = 0;
double adouble = 0;
short ashort = 0;
// A writable name, passed where the functions take a file or plug-in name.
char aname[] = "x";

// Adapts a void function to the call column: it runs f and answers 0, which goes unchecked because
// such rows carry no result.
template <class F> std::function<t_ptr_int()> none(F f)
{
    return [f] {
        f();
        return t_ptr_int(0);
    };
}

TEST(ObsoleteEntryPoints, PostTheirTextAndAnswerTheirValue)
{
    nox_test_boot();
    // junk reinterpreted as an offscreen pointer, so the off_ functions get the type they declare
    // while the test still expects them not to look at it.
    auto *off = static_cast<t_offscreen *>(junk);
    // Rows with a null text are the two calls that must post nothing; off_free and qti_extra_free
    // appear twice so that both a junk and a null argument are covered.
    const std::vector<Row> rows = {
        {"plug_setloopfun: no longer supported in nox 5.", none([] { plug_setloopfun(junk); }), std::nullopt},
        {"CopyFromGWorld: not supported on 64 bit build of nox",
         none([] { CopyFromGWorld(junk, nullptr, junk, junk, 7); }), std::nullopt},
        {"drawstr: no longer supported", none([] { drawstr("100% %s %n"); }), std::nullopt},
        {"GWorldFromPict: no longer supported", none([] { GWorldFromPict(junk, nullptr); }), std::nullopt},
        {"off_new: not supported", [] { return reinterpret_cast<t_ptr_int>(off_new(junk, junk)); }, 0},
        {"off_size: not supported", none([off] { off_size(off, nullptr); }), std::nullopt},
        {"off_maxrect: not supported", none([off] { off_maxrect(off, junk); }), std::nullopt},
        {"off_tooff: not supported", none([] { off_tooff(nullptr); }), std::nullopt},
        {"off_copyrect: not supported", none([off] { off_copyrect(off, junk, junk, nullptr); }), std::nullopt},
        {"off_copy: not supported", none([off] { off_copy(off); }), std::nullopt},
        {"off_free: not supported", none([off] { off_free(off); }), std::nullopt},
        {"off_free: not supported", none([] { off_free(nullptr); }), std::nullopt},
        {nullptr, [] { return reinterpret_cast<t_ptr_int>(vstplug_load(aname, 3)); }, 0},
        {"qtimage_open: unsupported in this version",
         [] { return qtimage_open(aname, ashort, static_cast<void **>(junk), junk); }, -1},
        {"handle2tempfile: unsupported in this version", [] { return handle2tempfile(junk, -5, nullptr, &ashort); },
         -1},
        {"qti_extra_flags_set: unsupported in this version", [] { return qti_extra_flags_set(junk, 3); }, 0},
        {"qti_extra_flags_get: unsupported in this version", [] { return qti_extra_flags_get(junk, &along); }, 0},
        {"qti_extra_time_set: unsupported in this version", [] { return qti_extra_time_set(junk, 1.5); }, -1},
        {"qti_extra_time_get: unsupported in this version", [] { return qti_extra_time_get(nullptr, &adouble); }, -1},
        {"qti_extra_scalemode_set: unsupported in this version", [] { return qti_extra_scalemode_set(junk, 2); }, -1},
        {"qti_extra_scalemode_get: unsupported in this version", [] { return qti_extra_scalemode_get(junk, &along); },
         -1},
        {"qti_extra_rect_set: unsupported in this version", [] { return qti_extra_rect_set(junk, junk); }, -1},
        {"qti_extra_rect_get: unsupported in this version", [] { return qti_extra_rect_get(junk, nullptr); }, -1},
        {"qti_extra_pixelformat_set: unsupported in this version", [] { return qti_extra_pixelformat_set(junk, 9); },
         -1},
        {"qti_extra_pixelformat_get: unsupported in this version",
         [] { return qti_extra_pixelformat_get(junk, &along); }, -1},
        {"qti_extra_matrix_set: unsupported in this version", [] { return qti_extra_matrix_set(junk, junk); }, -1},
        {"qti_extra_matrix_get: unsupported in this version", [] { return qti_extra_matrix_get(junk, junk); }, -1},
        {"qti_extra_free: unsupported in this version", none([] { qti_extra_free(junk); }), std::nullopt},
        {"qti_extra_free: unsupported in this version", none([] { qti_extra_free(nullptr); }), std::nullopt},
        {"qti_extra_new: unsupported in this version", [] { return reinterpret_cast<t_ptr_int>(qti_extra_new()); }, 0},
        {"qtimage_getrect: unsupported in this version", [] { return qtimage_getrect(nullptr, 0, junk); }, -1},
        {nullptr, [] { return static_cast<t_ptr_int>(rescopy(0x54455854, 128)); }, -1},
    };
    for (const Row &r : rows) {
        // Labels any failure with the row's text, or "silent" for rows that post nothing.
        SCOPED_TRACE(r.text ? r.text : "silent");
        // Clears leftover lines so that the first call sees only its own output.
        nox_test_console_clear();
        // Two calls per row check that the text is posted on every call: a warning posted only
        // once would pass the first pass and fail the second with no lines.
        for (int call = 0; call < 2; call++) {
            const t_ptr_int got = r.call();
            if (r.result) {
                EXPECT_EQ(got, *r.result);
            }
            // Taking the lines empties the console, so the second call also starts from nothing.
            const auto lines = nox_test_console_take_lines();
            if (!r.text) {
                EXPECT_TRUE(lines.empty());
                continue;
            }
            // ASSERT ends this row before lines[0] is read, so a call that posted no line does not
            // index an empty vector.
            ASSERT_EQ(lines.size(), 1u) << "once per call";
            EXPECT_EQ(lines[0].str(), std::string("bug: ") + r.text);
            EXPECT_EQ(lines[0].kind, POST_KIND_BUG);
            // A null object means the line names no sender.
            EXPECT_EQ(lines[0].object, nullptr);
        }
    }
    // rescopy's result is a 32-bit integer; the others are pointer-wide.
    static_assert(sizeof(rescopy(0, 0)) == 4);
    // Pointer-wide results compare directly with the table's t_ptr_int values; rescopy's 32-bit
    // result is widened by the static_cast in its row.
    static_assert(sizeof(qtimage_open(nullptr, 0, nullptr, nullptr)) == sizeof(void *));
}

} // namespace
