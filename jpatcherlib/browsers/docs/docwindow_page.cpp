// The documentation window's page texts: reading a tag's name from the head of a page file, and
// the search page's lines (escaped names and links, snippets with the match marked). Plain text
// work over the kernel only, so the fuzz target compiles this file alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files/translation.h"
#include "core/formats/xmltree.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/browsers/docs/docwindow.h"

namespace {

// The size of the buffer that getxmlkeystr writes into. Callers must pass at least this many
// bytes, and a value is cut to one byte less so the terminator always fits.
constexpr size_t kHeadBytes = 2048;

// Section headings, indexed like t_docwindow_results::sections. Each is translated and then
// escaped before it goes on the page.
const char *const kSectionTitles[4] = {"Vignettes", "Tutorials", "Reference Pages", "Help Patchers"};

// Bytes of the well-formed UTF-8 sequence at p (at most n bytes available), 0 when malformed.
size_t utf8_length(const unsigned char *p, size_t n)
{
    const unsigned char c = p[0];
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80)
        return 1;
    // Lead bytes C0 and C1 are refused here because they could only start overlong two-byte forms.
    // The lead byte's payload bits go into cp, and each continuation byte adds six more.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as malformed, so nothing past n is read.
    if (len > n)
        return 0;
    for (size_t i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, code points above U+10FFFF and UTF-16
    // surrogates. For example, C3 A9 gives cp 0xE9 and length 2, while ED A0 80 decodes to 0xD800
    // and answers 0.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    // XML forbids the two non-characters U+FFFE and U+FFFF.
    if (cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

// The typographic characters a snippet shows plainly: no-break space, dashes, curly quotes.
std::string plain_typography(const std::string &s)
{
    struct Swap {
        const char *from;
        const char *to;
    };
    static const Swap swaps[] = {
        {"\xC2\xA0", " "},     {"\xE2\x80\x93", "-"},  {"\xE2\x80\x94", "-"},  {"\xE2\x80\x9C", "\""},
        {"\xE2\x80\x9D", "\""}, {"\xE2\x80\x98", "'"}, {"\xE2\x80\x99", "'"},
    };
    std::string out;
    out.reserve(s.size());
    // Tabs and newlines become single spaces so the snippet stays on one line. At each byte every
    // listed sequence is tried in turn; if none matches, one byte is copied unchanged.
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '\t' || s[i] == '\n') {
            out += ' ';
            i++;
            continue;
        }
        bool swapped = false;
        for (const Swap &w : swaps) {
            const size_t n = std::strlen(w.from);
            if (s.compare(i, n, w.from) == 0) {
                out += w.to;
                i += n;
                swapped = true;
                break;
            }
        }
        if (!swapped)
            out += s[i++];
    }
    return out;
}

bool is_boundary(const std::string &s, size_t p)
{
    // The end of the string counts as a boundary. Otherwise any byte that is not a 10xxxxxx
    // continuation byte starts a character.
    return p >= s.size() || (static_cast<unsigned char>(s[p]) & 0xC0) != 0x80;
}

} // namespace

long getxmlkeystr(const char *text, const char *tag, char *out, char *isprivate)
{
    if (isprivate)
        *isprivate = 0;
    if (!text || !tag || !*tag || !out)
        return -1;
    out[0] = 0;
    // Only the first occurrence of tag anywhere in text is used, together with the first '>' after
    // it. The word "name" must begin before that '>'. For <vignette name="A &amp; B" private="1">,
    // out becomes "A & B" and isprivate becomes 1.
    const char *at = std::strstr(text, tag);
    if (!at)
        return -1;
    const char *end = std::strchr(at, '>');
    if (!end)
        return -1;
    const char *name = std::strstr(at, "name");
    if (!name || name >= end)
        return -1;
    const char *quote = std::strchr(name, '"');
    if (!quote)
        return -1;
    const char *close = std::strchr(quote + 1, '"');
    const size_t n = close ? static_cast<size_t>(close - quote - 1) : std::strlen(quote + 1);
    const size_t kept = n < kHeadBytes - 1 ? n : kHeadBytes - 1;
    // An unterminated or empty value answers -1 and leaves out empty.
    if (!close || kept == 0)
        return -1;
    std::memcpy(out, quote + 1, kept);
    out[kept] = 0;
    long len = static_cast<long>(kept);
    // Entities in the raw value are converted back. The converted copy is written over out, again
    // limited to kHeadBytes, and then freed.
    if (char *plain = xmltree_unconvert_entities(out, &len)) {
        std::snprintf(out, kHeadBytes, "%s", plain);
        sysmem_freeptr(plain);
    }
    if (isprivate) {
        // The private flag counts only when "private" lies between the name's value and the '>',
        // its quoted value is an integer followed straight away by a closing quote, and that
        // integer is not zero.
        const char *priv = std::strstr(quote + 1, "private");
        if (priv && priv < end) {
            const char *q = std::strchr(priv, '"');
            if (q && q < end) {
                char *after = nullptr;
                const long v = std::strtol(q + 1, &after, 10);
                if (after && after != q + 1 && *after == '"' && v != 0)
                    *isprivate = 1;
            }
        }
    }
    return 0;
}

std::string docwindow_xmlescape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    // ASCII is handled one byte at a time. The five markup characters become entities, and control
    // characters other than tab, newline and carriage return become the replacement character.
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    out += "\xEF\xBF\xBD";
                else
                    out += static_cast<char>(c);
            }
            i++;
            continue;
        }
        const size_t len = utf8_length(p + i, n - i);
        // A malformed sequence consumes only its first byte. Each bad byte therefore yields its
        // own replacement character, and the bytes after it are examined afresh.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i++;
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

std::string docwindow_snippet(const std::string &content, const std::string &text)
{
    // Without a match, or with empty search text, the snippet is anchored at the start of the
    // content.
    const size_t found = text.empty() ? std::string::npos : content.find(text);
    const size_t match = found == std::string::npos ? 0 : found;
    size_t start = match;
    // Looks back at most 50 bytes, the match's own first byte included, for an uppercase ASCII
    // letter to start from. With none, the snippet starts at the match. For "abc Hello world" and
    // "world", the match is at 10, 'H' is six bytes back, and start is 4.
    for (size_t back = 0; back < 50 && back <= match; back++) {
        const char c = content[match - back];
        if (c >= 'A' && c <= 'Z') {
            start = match - back;
            break;
        }
    }
    // A match that starts inside a character (only with malformed search text) starts the
    // snippet at that character.
    while (start > 0 && !is_boundary(content, start))
        start--;
    size_t end = content.size();
    // When 150 or more bytes follow the match, the snippet ends at the first space at or after
    // match + 150. Otherwise it runs to the end of the content.
    if (content.size() - match >= 150) {
        const size_t space = content.find(' ', match + 150);
        if (space != std::string::npos)
            end = space;
    }
    std::string snippet = content.substr(start, end - start);
    if (snippet.size() >= 151)
        snippet += " ...";
    // Typography is replaced before the text is searched for again, so a match is marked only if
    // it survives that normalising. The pieces are escaped separately, so the strong tags are the
    // only raw markup, as in "Hello <strong>world</strong>".
    snippet = plain_typography(snippet);
    const size_t at = text.empty() ? std::string::npos : snippet.find(text);
    if (at == std::string::npos)
        return docwindow_xmlescape(snippet);
    return docwindow_xmlescape(snippet.substr(0, at)) + "<strong>" + docwindow_xmlescape(text) + "</strong>" +
           docwindow_xmlescape(snippet.substr(at + text.size()));
}

void docwindow_writeresults(std::vector<std::string> &lines, const std::vector<t_docwindow_record> &records,
                            const char *text, const t_docwindow_locator &locate)
{
    lines.push_back("\t<ul>");
    for (const t_docwindow_record &r : records) {
        std::string url;
        // A record whose file the locator cannot find gets no list entry at all.
        if (!locate(r.filename, url))
            continue;
        lines.push_back("\t\t<li><a href=\"" + docwindow_xmlescape(url) + "\">" + docwindow_xmlescape(r.name) +
                        "</a>");
        lines.push_back("\t\t<p>" + docwindow_snippet(r.content, text ? text : "") + "</p></li>");
    }
    lines.push_back("\t</ul>");
}

void docwindow_pagelines(const char *text, const t_docwindow_results &results, const t_docwindow_locator &locate,
                         std::vector<std::string> &lines)
{
    // The stylesheet link climbs three folders from the page's results folder to the nox folder,
    // which is where copy_support_files puts the stylesheet.
    lines.push_back("<!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.0 Transitional//EN'\t\t\t"
                    "'http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd'>\t\t\t"
                    "<html xmlns='http://www.w3.org/1999/xhtml'>\t\t\t<head>\t\t\t\t"
                    "<meta http-equiv='Content-Type' content='text/html; charset=UTF-8' />\t\t\t\t"
                    "<title>Search Results</title>\t\t\t\t"
                    "<link rel='stylesheet' href='../../../_q51_common.css' type='text/css' />\t\t\t"
                    "</head>\t\t\t<body>");
    lines.push_back("<div class='basestyle'>");
    lines.push_back("<div class='searchresults'>");
    lines.push_back("\t<div class='bodytext'>");
    long total = 0;
    // The total counts every record returned, including any that docwindow_writeresults later
    // skips as unlocated.
    for (const auto &s : results.sections)
        total += static_cast<long>(s.size());
    lines.push_back("\t\t " + std::to_string(total) + " total search results");
    lines.push_back("\t</div>");
    for (int i = 0; i < 4; i++) {
        const auto &records = results.sections[i];
        if (records.empty())
            continue;
        lines.push_back("\t<div class='header2'>" + docwindow_xmlescape(str_tr(kSectionTitles[i])) + " (" +
                        std::to_string(records.size()) + " results)</div>");
        // The first three sections get located links and snippets. Help patchers have no content
        // and link through a nox:openfilefront URL that carries the escaped file name twice, with
        // no locating.
        if (i < 3) {
            docwindow_writeresults(lines, records, text, locate);
            continue;
        }
        lines.push_back("\t<ul>");
        for (const t_docwindow_record &r : records) {
            const std::string f = docwindow_xmlescape(r.filename);
            lines.push_back("\t\t<li><a href=\"nox:openfilefront/" + f + "/" + f + "\">" + docwindow_xmlescape(r.name) +
                            "</a></li>");
        }
        lines.push_back("\t</ul>");
    }
    lines.push_back("</div></div></body></html>");
}

