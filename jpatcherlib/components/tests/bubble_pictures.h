// Reference pictures of the bubble and bar tests, in data/bubbles/ (tests/support/reference_picture.h).
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_BUBBLE_PICTURES_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_BUBBLE_PICTURES_H

#include <string>

#include "tests/support/reference_picture.h"

// Compares (or writes) `image` with the reference picture `name`.png.
inline void expect_bubble_picture(const juce::Image &image, const std::string &name)
{
    const std::string here = __FILE__;
    expect_reference_picture(image, here.substr(0, here.find_last_of('/')) + "/data/bubbles/" + name + ".png");
}

#endif
