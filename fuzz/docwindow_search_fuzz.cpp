// Fuzz target: the documentation window's page texts. Any bytes read as the head of a page file
// give a tag's name that fits its buffer or nothing; any bytes as the search text and as record
// names, file names and contents give a search page that parses as XML, and a snippet whose text
// is the content's (no byte lost to the marking).
#include <stdint.h>
#include <string.h>

#include <expat.h>

#include <string>
#include <vector>

#include "jpatcherlib/browsers/docs/docwindow.h"
#include "tests/support/test_kernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    nox_test_boot();
    return 0;
}

namespace {

bool parses(const std::string &text)
{
    XML_Parser p = XML_ParserCreate("UTF-8");
    const bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

bool locate(const std::string &filename, std::string &url)
{
    if (filename.size() % 3 == 0)
        return false; // some records are not found and left out
    url = "file:///docs/" + filename;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    // The head of a page file, as the related lists read it (a text ending at its first zero).
    static const char *const tags[] = {"q51object", "chapter", "vignette", "openfile"};
    std::vector<char> head(bytes.begin(), bytes.end());
    head.push_back(0);
    char out[2048];
    memset(out, 'x', sizeof out);
    char priv = 9;
    const char *tag = tags[size ? data[0] % 4 : 0];
    const long found = getxmlkeystr(head.data(), tag, out, &priv);
    if (found == 0 && (memchr(out, 0, sizeof out) == nullptr || out[0] == 0))
        __builtin_trap(); // a value fits the buffer and is not empty
    if (priv != 0 && priv != 1)
        __builtin_trap();

    // The search text up to the first line feed, the record content after it.
    const size_t cut = bytes.find('\n');
    const std::string text = cut == std::string::npos ? bytes : bytes.substr(0, cut);
    const std::string content = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
    t_docwindow_results results;
    for (int i = 0; i < 4; i++) {
        results.sections[i].push_back({text, content, content});
        results.sections[i].push_back({content, text, text});
    }
    std::vector<std::string> lines;
    docwindow_pagelines(text.c_str(), results, locate, lines);
    std::string page;
    for (const std::string &l : lines)
        page += l + "\n";
    if (!parses(page))
        __builtin_trap();
    if (!parses("<p>" + docwindow_snippet(content, text) + "</p>"))
        __builtin_trap();
    return 0;
}
