// Reference pictures of the look-and-feel tests, in data/lookandfeel/ (tests/support/reference_picture.h).
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_LOOKANDFEEL_PICTURES_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_LOOKANDFEEL_PICTURES_H

#include <string>

#include "tests/support/reference_picture.h"

// Compares (or writes) `image` with the reference picture `name`.png.
inline void expect_matches_picture(const juce::Image &image, const std::string &name)
{
    const std::string here = __FILE__;
    expect_reference_picture(image, here.substr(0, here.find_last_of('/')) + "/data/lookandfeel/" + name + ".png");
}

#endif
