// The system clipboard's functions over the in-memory backend: the text read once per event, its
// byte lengths, the empty clipboard, and images decoded from PNG data (damaged data refused).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/kernel/shims.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/systemclip.h"
#include "jpatcherlib/components/tests/png_data.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "tests/support/test_kernel.h"

namespace systemclip_test {

using components_test::damaged_png;
using components_test::png_of;

// A whole 1 x 1 GIF image: readable, but not PNG.
const char kGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;";

class SystemClip : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        systemclip_memory_install();
        systemclip_memory_settext(nullptr, 0);
        systemclip_memory_setpng(nullptr, 0);
        evnum_incr();
        h = sysmem_newhandle(0);
    }
    void TearDown() override
    {
        sysmem_freehandle(h);
        systemclip_setbackend(nullptr);
    }
    // Puts text on the clipboard in a new event.
    void put(const std::string &text)
    {
        systemclip_memory_settext(text.data(), static_cast<long>(text.size()));
        evnum_incr();
    }
    std::string read(long *length)
    {
        if (systemclip_gettext(length, h) != 0)
            return "<none>";
        return std::string(*h);
    }
    t_handle h = nullptr;
};

TEST_F(SystemClip, LengthsCountUtf8BytesWithAndWithoutAHandle)
{
    struct Case {
        const char *text;
        long result, length;
    };
    const Case cases[] = {{"\xc3\xa9", 0, 2}, {"abc", 0, 3}, {"", -1, 0}, {"x\xe2\x80\xa2y", 0, 5}};
    for (const Case &c : cases) {
        put(c.text);
        long without = 99;
        EXPECT_EQ(systemclip_gettext(&without, nullptr), c.result) << c.text;
        EXPECT_EQ(without, c.length) << c.text;
        evnum_incr();
        long with = 99;
        EXPECT_EQ(systemclip_gettext(&with, h), c.result) << c.text;
        EXPECT_EQ(with, c.length) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(sysmem_handlesize(h), c.length + 1) << c.text;
            EXPECT_EQ(std::string(*h), c.text);
        }
    }
}

TEST_F(SystemClip, ReadsWithinOneEventSeeTheSameText)
{
    put("first");
    long n = 0;
    EXPECT_EQ(read(&n), "first");
    systemclip_memory_settext("second", 6); // changed within the same event
    EXPECT_EQ(read(&n), "first");
    EXPECT_EQ(n, 5);
    evnum_incr();
    EXPECT_EQ(read(&n), "second");
    EXPECT_EQ(n, 6);
}

TEST_F(SystemClip, PutTextAndClear)
{
    EXPECT_EQ(systemclip_puttext("put here", 3), 0);
    evnum_incr();
    long n = 0;
    EXPECT_EQ(read(&n), "put");
    // Clearing leaves the clipboard as it was, and putting images does nothing.
    EXPECT_EQ(systemclip_clear(), 0);
    EXPECT_EQ(systemclip_putimage(), 0);
    evnum_incr();
    EXPECT_EQ(read(&n), "put");
}

TEST_F(SystemClip, ImagesFromPngData)
{
    const std::string good = png_of(7, 5);
    std::string cut = good.substr(0, good.size() / 2);
    const std::string damaged = damaged_png(good);
    struct Case {
        const char *name;
        std::string data;
        long withSurface, withoutSurface;
    };
    const std::vector<Case> cases = {
        {"good", good, 0, 0},          {"none", "", -1, -1},        {"not png", "hello there", -1, -1},
        {"cut", cut, -1, 0},           {"damaged", damaged, -1, 0},
        {"gif is no png", std::string(kGif, sizeof kGif - 1), -1, -1},
    };
    for (const Case &c : cases) {
        systemclip_memory_setpng(c.data.data(), static_cast<t_ptr_size>(c.data.size()));
        t_jsurface *s = reinterpret_cast<t_jsurface *>(&s); // must be replaced
        EXPECT_EQ(systemclip_getimage(&s), c.withSurface) << c.name;
        if (c.withSurface == 0) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(jgraphics_image_surface_get_width(s), 7);
            EXPECT_EQ(jgraphics_image_surface_get_height(s), 5);
            jgraphics_surface_destroy(s);
        } else {
            EXPECT_EQ(s, nullptr) << c.name;
        }
        // Without a surface only the presence of PNG data is asked.
        EXPECT_EQ(systemclip_getimage(nullptr), c.withoutSurface) << c.name;
    }
}

} // namespace systemclip_test
