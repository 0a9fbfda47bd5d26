// Reference pictures of the bubble and bar tests, in data/bubbles/ (tests/support/reference_picture.h).
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_BUBBLE_PICTURES_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_BUBBLE_PICTURES_H

#include <string>

#include "jpatcherlib/components/tests/lookandfeel_pictures.h"

// Compares (or writes) `image` with the reference picture `name`.png.
inline void expect_bubble_picture(const juce::Image &image, const std::string &name)
{
    expect_data_picture(image, "bubbles", name);
}

#endif
