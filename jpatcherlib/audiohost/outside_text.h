// Text from outside (files, symbols) as a toolkit string: UTF-8 when it is valid UTF-8, else each
// byte as one Latin-1 character. The toolkit's strings take valid UTF-8 for granted and read past
// the end of anything else.
#ifndef NOX_JPATCHERLIB_AUDIOHOST_OUTSIDE_TEXT_H
#define NOX_JPATCHERLIB_AUDIOHOST_OUTSIDE_TEXT_H

#include <juce_core/juce_core.h>
#include <string.h>

#include <string>

inline juce::String outside_text(const char *text, size_t length)
{
    if (!text)
        return {};
    if (juce::CharPointer_UTF8::isValidString(text, (int)length))
        return juce::String::fromUTF8(text, (int)length);
    // Latin-1 to UTF-8 in one pass (appending character by character to a toolkit string copies
    // the string again and again: a pasted 100 KB took seconds).
    std::string utf8;
    utf8.reserve(length * 2);
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = (unsigned char)text[i];
        if (c < 0x80) {
            utf8 += (char)c;
        } else {
            utf8 += (char)(0xC0 | (c >> 6));
            utf8 += (char)(0x80 | (c & 0x3F));
        }
    }
    return juce::String::fromUTF8(utf8.data(), (int)utf8.size());
}

inline juce::String outside_text(const char *text) { return outside_text(text, text ? strlen(text) : 0); }

#endif
