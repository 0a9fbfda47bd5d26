// Reference pictures of the look-and-feel tests: an image is compared with the PNG of the same
// name in data/lookandfeel/, each channel within 24 levels (antialiasing and text differ a little
// between library versions). With NOX_WRITE_REFERENCE_PICTURES=1 the picture is written instead.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_LOOKANDFEEL_PICTURES_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_LOOKANDFEEL_PICTURES_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

inline std::string lookandfeel_picture_folder()
{
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/data/lookandfeel";
}

// Compares (or writes) `image` with the reference picture `name`.png.
inline void expect_matches_picture(const juce::Image &image, const std::string &name)
{
    const juce::File reference(lookandfeel_picture_folder() + "/" + name + ".png");
    if (getenv("NOX_WRITE_REFERENCE_PICTURES")) {
        reference.getParentDirectory().createDirectory();
        reference.deleteFile();
        juce::FileOutputStream out(reference);
        juce::PNGImageFormat().writeImageToStream(image, out);
        return;
    }
    const juce::Image want = juce::ImageFileFormat::loadFrom(reference);
    ASSERT_TRUE(want.isValid()) << "missing reference picture " << name;
    ASSERT_EQ(want.getWidth(), image.getWidth()) << name;
    ASSERT_EQ(want.getHeight(), image.getHeight()) << name;
    constexpr int kTolerance = 24;
    long worst = 0, off = 0;
    for (int y = 0; y < image.getHeight(); y++)
        for (int x = 0; x < image.getWidth(); x++) {
            const juce::Colour a = image.getPixelAt(x, y), b = want.getPixelAt(x, y);
            const long d = std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
            worst = std::max(worst, d);
            off += d > kTolerance;
        }
    EXPECT_EQ(off, 0) << name << ": " << off << " pixels differ, by up to " << worst;
}

#endif
