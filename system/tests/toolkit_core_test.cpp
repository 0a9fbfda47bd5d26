// The toolkit's core library as the kernel links it: compressed streams and digests, which the
// compressed patcher text and file checks rely on.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

namespace {

juce::MemoryBlock gzip(const juce::MemoryBlock &in)
{
    juce::MemoryOutputStream out;
    {
        juce::GZIPCompressorOutputStream z(out, 9);
        z.write(in.getData(), in.getSize());
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock gunzip(const juce::MemoryBlock &in)
{
    juce::MemoryInputStream src(in, false);
    juce::GZIPDecompressorInputStream z(src);
    juce::MemoryOutputStream out;
    out.writeFromInputStream(z, -1);
    return out.getMemoryBlock();
}

} // namespace

TEST(ToolkitCore, GzipRoundTripKeepsEveryByte)
{
    juce::MemoryBlock text;
    for (int i = 0; i < 100000; ++i) {
        const auto c = (char)((i * 7919) % 251); // every byte value but a few, NULs included
        text.append(&c, 1);
    }
    const auto packed = gzip(text);
    EXPECT_LT(packed.getSize(), text.getSize());
    EXPECT_EQ(gunzip(packed), text);

    const juce::MemoryBlock empty;
    EXPECT_EQ(gunzip(gzip(empty)).getSize(), 0u);
}

TEST(ToolkitCore, Md5OfKnownTexts)
{
    struct Case {
        const char *text;
        const char *hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    };
    for (const auto &c : cases) {
        const juce::MD5 md5(c.text, strlen(c.text));
        EXPECT_EQ(md5.toHexString(), juce::String(c.hex)) << c.text;
    }
}
