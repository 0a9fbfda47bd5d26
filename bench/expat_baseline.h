// Expat's own parse of a document with empty handlers: the baseline the XML readers' benchmarks
// compare against.
#pragma once

#include <expat.h>

#include <string>

namespace nox_bench {

inline void XMLCALL expat_no_start(void *, const XML_Char *, const XML_Char **) {}
inline void XMLCALL expat_no_end(void *, const XML_Char *) {}
inline void XMLCALL expat_no_chars(void *, const XML_Char *, int) {}

// One whole parse of `text` by a fresh parser; answers expat's status.
inline int expat_parse_empty(const std::string &text)
{
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, expat_no_start, expat_no_end);
    XML_SetCharacterDataHandler(p, expat_no_chars);
    const int status = (int)XML_Parse(p, text.data(), (int)text.size(), XML_TRUE);
    XML_ParserFree(p);
    return status;
}

} // namespace nox_bench
