// Reference pictures of the drawing tests: an image is compared with a PNG file, each channel
// within 24 levels (antialiasing and text differ a little between library versions); a picture
// that differs is also written beside the build as "failed-<file name>" for a look. With
// NOX_WRITE_REFERENCE_PICTURES set, the reference picture is written instead.
#ifndef NOX_TESTS_SUPPORT_REFERENCE_PICTURE_H
#define NOX_TESTS_SUPPORT_REFERENCE_PICTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

inline void expect_reference_picture(const juce::Image &got, const std::string &path)
{
    const juce::File reference(path);
    const juce::String file = reference.getFileName();
    if (getenv("NOX_WRITE_REFERENCE_PICTURES")) {
        reference.getParentDirectory().createDirectory();
        reference.deleteFile();
        juce::FileOutputStream out(reference);
        juce::PNGImageFormat().writeImageToStream(got, out);
        return;
    }
    const juce::Image want = juce::ImageFileFormat::loadFrom(reference);
    ASSERT_TRUE(want.isValid()) << "missing reference picture " << file;
    ASSERT_EQ(want.getWidth(), got.getWidth()) << file;
    ASSERT_EQ(want.getHeight(), got.getHeight()) << file;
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
