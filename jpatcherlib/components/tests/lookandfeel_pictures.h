// Reference pictures of the component tests, in data/<folder>/ (tests/support/reference_picture.h);
// those of the look-and-feel in data/lookandfeel/.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_LOOKANDFEEL_PICTURES_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_LOOKANDFEEL_PICTURES_H

#include <string>

#include "tests/support/reference_picture.h"

// Compares (or writes) `image` with the reference picture data/`folder`/`name`.png of these tests.
inline void expect_data_picture(const juce::Image &image, const std::string &folder, const std::string &name)
{
    const std::string here = __FILE__;
    expect_reference_picture(image, here.substr(0, here.find_last_of('/')) + "/data/" + folder + "/" + name + ".png");
}

// Compares (or writes) `image` with the look-and-feel's reference picture `name`.png.
inline void expect_matches_picture(const juce::Image &image, const std::string &name)
{
    expect_data_picture(image, "lookandfeel", name);
}

#endif
