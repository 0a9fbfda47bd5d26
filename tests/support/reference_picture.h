// Reference pictures of the screen tests: a picture drawn by a test is compared with the PNG file
// kept beside the test (24 levels per channel), or written there when NOX_WRITE_REFERENCE_PICTURES
// is set. A picture that differs is written beside the build as "failed-<file>" for a look.
#ifndef NOX_TESTS_SUPPORT_REFERENCE_PICTURE_H
#define NOX_TESTS_SUPPORT_REFERENCE_PICTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

inline void expect_reference_picture(const juce::Image &got, const std::string &folder, const std::string &file)
{
    const juce::File reference(folder + "/" + file);
    if (getenv("NOX_WRITE_REFERENCE_PICTURES")) {
        reference.getParentDirectory().createDirectory();
        reference.deleteFile();
        juce::FileOutputStream out(reference);
        juce::PNGImageFormat().writeImageToStream(got, out);
        return;
    }
    juce::Image want = juce::ImageFileFormat::loadFrom(reference);
    ASSERT_TRUE(want.isValid()) << "missing reference picture " << file;
    ASSERT_EQ(want.getWidth(), got.getWidth());
    ASSERT_EQ(want.getHeight(), got.getHeight());
    constexpr int kTolerance = 24;
    long worst = 0, off = 0;
    for (int y = 0; y < got.getHeight(); y++)
        for (int x = 0; x < got.getWidth(); x++) {
            const juce::Colour a = got.getPixelAt(x, y), b = want.getPixelAt(x, y);
            const long d = std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
            worst = std::max(worst, d);
            off += d > kTolerance;
        }
    EXPECT_EQ(off, 0) << file << ": " << off << " pixels differ, by up to " << worst;
    if (off != 0) {
        const juce::File drawn = juce::File::getCurrentWorkingDirectory().getChildFile("failed-" + file);
        drawn.deleteFile();
        juce::FileOutputStream out(drawn);
        juce::PNGImageFormat().writeImageToStream(got, out);
    }
}

#endif
