// PNG data for the clipboard tests: a filled image's PNG, and the same made undecodable.
#ifndef NOX_JPATCHERLIB_COMPONENTS_TESTS_PNG_DATA_H
#define NOX_JPATCHERLIB_COMPONENTS_TESTS_PNG_DATA_H

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

namespace components_test {

// The PNG data of a w x h image.
inline std::string png_of(int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return std::string(static_cast<const char *>(out.getData()), out.getDataSize());
}

// The PNG data with its image data's compressed stream unreadable from the header on (the
// signature and the header chunk stay).
inline std::string damaged_png(std::string png)
{
    const size_t idat = png.find("IDAT");
    for (size_t i = idat + 4; idat != std::string::npos && i < idat + 12 && i < png.size(); i++)
        png[i] = static_cast<char>(~png[i]);
    return png;
}

} // namespace components_test

#endif
