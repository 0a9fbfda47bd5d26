// Text from outside (files, symbols) as a toolkit string: UTF-8 when it is valid UTF-8, else each
// byte as one Latin-1 character. The toolkit's strings take valid UTF-8 for granted and read past
// the end of anything else.
#ifndef NOX_JPATCHERLIB_AUDIOHOST_OUTSIDE_TEXT_H
#define NOX_JPATCHERLIB_AUDIOHOST_OUTSIDE_TEXT_H

#include <juce_core/juce_core.h>
#include <string.h>

inline juce::String outside_text(const char *text, size_t length)
{
    if (!text)
        return {};
    if (juce::CharPointer_UTF8::isValidString(text, (int)length))
        return juce::String::fromUTF8(text, (int)length);
    juce::String s;
    for (size_t i = 0; i < length; i++)
        s += juce::String::charToString((juce::juce_wchar)(unsigned char)text[i]);
    return s;
}

inline juce::String outside_text(const char *text) { return outside_text(text, text ? strlen(text) : 0); }

#endif
