// The box menus' pure helpers (see boxmenus.h).
#include "jpatcherlib/components/boxmenus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace boxmenus {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Bit 30. subIndexOf clears 0x4000, which is this bit after the 16-bit shift.
constexpr long kEnumeratedBit = 0x40000000;

// The length of the valid UTF-8 character starting at s (at most `left` bytes), 0 when the bytes
// there do not form one (overlong forms, surrogates and values past U+10FFFF included).
size_t utf8CharLength(const unsigned char *s, size_t left)
{
    // A byte below 0x80 is a whole character by itself, with no further checks.
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    size_t n = 0;
    unsigned long cp = 0;
    // The lead byte fixes the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4. A
    // continuation byte or 0xF8 and above answers 0.
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is rejected rather than read past `left`.
    if (n > left)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        // Every following byte must be 10xxxxxx. The code point is built 6 bits at a time.
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3Fu);
    }
    // These are the smallest code points for each length. For example, C0 80 decodes to 0, which
    // is below 0x80, so that overlong form answers 0.
    static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

int ringDiameter(bool big) { return big ? 44 : 34; }
int ringThickness(bool big) { return big ? 10 : 8; }

int pointToSegment(int w, int h, int x, int y)
{
    // The offsets from the centre are truncated to int, so a centre at 16.5 and x = 17 gives dx =
    // 0.
    const int dx = static_cast<int>(x - w / 2.);
    const int dy = static_cast<int>(y - h / 2.);
    // atan2(dx, dy) measures from straight down towards +x. Straight up gives π and the exact
    // centre gives 0.
    const double a = std::atan2(static_cast<double>(dx), static_cast<double>(dy));
    // Straight up gives a = π, (a + π) / (π/3) = 6 exactly in theory; rounding may land just
    // under it, so the quotient is nudged before the floor.
    const int k = static_cast<int>(std::floor((a + kPi) / (kPi / 3.) + 1e-9));
    // Example for a 34 × 34 ring with x = 34, y = 17: dx = 17, dy = 0, a = π/2, quotient 4.5, k =
    // 4, segment 1. Straight up gives k = 6, which wraps to 0 and so segment 5.
    return 5 - (((k % 6) + 6) % 6);
}

bool awayFromCentre(int w, int h, int x, int y)
{
    const int cx = w / 2, cy = h / 2;
    const double dx = x - cx, dy = y - cy;
    // Compares squared distances, so 9 is 3 pixels. The centre uses integer halves: w = 35 gives
    // cx = 17.
    return dx * dx + dy * dy >= 9.;
}

bool isPointOverButton(t_rect r, t_pt p)
{
    if (r.height < 8.)
        return false;
    // Example: a box 30 wide gives bw = min(8, 6) = 6. A box 20 high accepts y from r.y + 5 up to,
    // but not including, r.y + 15.
    const double bw = std::min(8., 0.2 * r.width);
    return p.x >= r.x && p.x < r.x + bw && p.y >= r.y + r.height / 4. && p.y < r.y + r.height - r.height / 4.;
}

t_rect ringBounds(t_rect b, double zoom, int diameter)
{
    // A zoom of zero or below is treated as 1, which keeps the division defined.
    const double z = zoom > 0. ? zoom : 1.;
    const double w = (diameter + 2) / z;
    // Example: diameter 34 at zoom 2 gives w = 18, so the ring starts 13.5 canvas units left of
    // b.x and overlaps the box by 4.5.
    return {b.x + 4.5 - w, b.y + b.height / 2. - w / 2., w, w};
}

t_pt edgePoint(double w, double h, int index, double offset, double fraction)
{
    const double a = (index + fraction) * kPi / 3.;
    // Index 0 with fraction 0 gives (w/2 + offset, offset), the top of the ellipse. Angles grow
    // clockwise because y is subtracted.
    return {w / 2. + offset + std::sin(a) * w / 2., h / 2. + offset - std::cos(a) * h / 2.};
}

void segmentAnchor(double sx, double sy, int w, int h, int segment, int &px, int &py)
{
    // Each segment's anchor is at its middle, 30° past its start. Segment 0 is therefore at 30°
    // clockwise from twelve.
    const float a = static_cast<float>((segment + 0.5) * kPi / 3.);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    px = static_cast<int>(static_cast<float>(sx) + fw / 2.f + (fw / 2.f) * std::sin(a));
    py = static_cast<int>(static_cast<float>(sy) + fh / 2.f - (fh / 2.f) * std::cos(a));
}

MenuPlace menuPosition(double sx, double sy, double cw, double ch, int w, int h, int segment, int mw, int mh,
                       t_rect display)
{
    int px = 0, py = 0;
    segmentAnchor(sx, sy, w, h, segment, px, py);
    MenuPlace m;
    // The menu opens away from the ring. Segments 0–2 on the right start at the anchor's x, and
    // segments 3–5 on the left end at it. Top segments end at the anchor's y, side segments centre
    // on it, and bottom segments start at it.
    switch (segment) {
    case 0: m.x = px, m.y = py - mh; break;
    case 1: m.x = px, m.y = py - mh / 2; break;
    case 2: m.x = px, m.y = py; break;
    case 3: m.x = px - mw, m.y = py; break;
    case 4: m.x = px - mw, m.y = py - mh / 2; break;
    default: m.x = px - mw, m.y = py - mh; break;
    }
    const double ax = display.x, ay = display.y;
    const double right = display.x + display.width, bottom = display.y + display.height;
    const int midX = static_cast<int>(sx + cw / 2.), midY = static_cast<int>(sy + ch / 2.);
    // Above or under the ring, for a menu moved in from the left or the right.
    auto vertical = [&](bool mayWarp) {
        if (m.y < midY) {
            m.y = static_cast<int>(sy - mh);
            if (m.y < ay) {
                // No room above: the menu goes under the ring, pulled up so that it ends at the
                // display's bottom.
                m.y = static_cast<int>(std::min(sy + ch, bottom - mh));
                if (mayWarp)
                    m.warp = true;
            }
        } else {
            m.y = static_cast<int>(sy + ch);
            if (m.y + mh > bottom)
                m.y = static_cast<int>(std::max(sy - mh, ay + 5.));
        }
    };
    // Left or right of the ring, for a menu moved in from the bottom or the top.
    auto horizontal = [&] {
        if (m.x < midX) {
            m.x = static_cast<int>(sx - mw);
            if (m.x < ax)
                m.x = static_cast<int>(sx + cw);
        } else {
            m.x = static_cast<int>(sx + cw);
            if (m.x + mw > right)
                m.x = static_cast<int>(std::max(sx - mw, ax + 5.));
        }
    };
    // Only the first violated edge is corrected, in the order left, right, bottom, top. Example: a
    // display from x = 0 with m.x = −50 sets m.x = 5 and then places the menu above or under the
    // ring.
    if (m.x < ax) {
        m.x = static_cast<int>(ax + 5.);
        vertical(true);
    } else if (m.x + mw > right) {
        m.x = static_cast<int>(right - (mw + 5));
        vertical(false);
    } else if (m.y + mh > bottom) {
        m.y = static_cast<int>(bottom - (mh + 5));
        horizontal();
    } else if (m.y < ay) {
        m.y = static_cast<int>(ay + 5.);
        horizontal();
    }
    return m;
}

// Example: item 5 with index 3 gives 5 | 0x30000 | 0x40000000 = 0x40030005. subIndexOf returns 3
// and itemIdOf returns 5. The item id must stay below 0x10000 and the index below 0x4000, or the
// fields overlap.
long enumeratedItemId(long itemid, long index) { return itemid | (index << 16) | kEnumeratedBit; }
long subIndexOf(long chosen) { return (chosen >> 16) & ~0x4000L; }
long itemIdOf(long chosen) { return chosen & 0xFFFF; }

size_t appendText(char *dst, size_t capacity, const char *src)
{
    if (!dst || capacity == 0)
        return 0;
    // The length is bounded by capacity − 1 and a terminator is written there. An unterminated dst
    // is treated as full, so the terminator always fits.
    size_t used = strnlen(dst, capacity - 1);
    dst[used] = 0;
    if (!src)
        return used;
    const auto *s = reinterpret_cast<const unsigned char *>(src);
    size_t left = std::strlen(src);
    while (left > 0) {
        // An invalid byte consumes one source byte and writes one '?'. A valid character is copied
        // whole.
        size_t n = utf8CharLength(s, left);
        const size_t take = n ? n : 1;
        const size_t put = n ? n : 1;
        // Stops at the first character that does not fit, so no partial UTF-8 sequence is written.
        // Example: capacity 4 with "ab" already present and "é" (2 bytes) appended leaves "ab".
        if (used + put > capacity - 1)
            break;
        if (n)
            std::memcpy(dst + used, s, n);
        else
            dst[used] = '?';
        used += put;
        s += take;
        left -= take;
    }
    dst[used] = 0;
    return used;
}

size_t copyText(char *dst, size_t capacity, const char *src)
{
    if (!dst || capacity == 0)
        return 0;
    // Clearing the first byte turns the copy into an append onto an empty text.
    dst[0] = 0;
    return appendText(dst, capacity, src);
}

void tabMenuItemText(char *dst, size_t capacity, const char *name, const char *kind, const char *description)
{
    if (!dst || capacity == 0)
        return;
    dst[0] = 0;
    // A null or empty description shows just the name. Any kind then yields the same text.
    if (!description || !*description) {
        copyText(dst, capacity, name);
    } else if (kind && !std::strcmp(kind, "object")) {
        // Object entries start with a space and join name and description with " - ". Other kinds
        // show only the description.
        appendText(dst, capacity, " ");
        appendText(dst, capacity, name);
        appendText(dst, capacity, " - ");
        appendText(dst, capacity, description);
    } else {
        copyText(dst, capacity, description);
    }
}

const char *map_objectname_to_filename(const char *name)
{
    static const struct {
        const char *op, *part;
    } table[] = {{"+", "plus"}, {"-", "minus"}, {"*", "times"}, {"/", "div"},  {"%", "mod"},   {">", "gt"},
                 {"<", "lt"},   {"==", "eq"},   {"!=", "noteq"}, {"<=", "lte"}, {">=", "gte"}};
    if (!name)
        return "";
    // Only whole-name matches are mapped, so "+=" or "<<" are returned unchanged. A null name
    // gives "".
    for (const auto &e : table)
        if (!std::strcmp(name, e.op))
            return e.part;
    return name;
}

void helpFileName(char *dst, size_t capacity, const char *nameSpace, const char *operatorName)
{
    if (!dst || capacity == 0)
        return;
    copyText(dst, capacity, nameSpace ? nameSpace : "");
    appendText(dst, capacity, "-");
    appendText(dst, capacity, map_objectname_to_filename(operatorName));
    // The suffix goes whole or not at all: a cut suffix would name another kind of file.
    const size_t used = std::strlen(dst);
    static const char suffix[] = ".noxhelp";
    // The suffix is 8 bytes. When it does not fit after the name, the text is cut to capacity − 9
    // bytes. Example: capacity 20 keeps 11 bytes, and adding ".noxhelp" uses 19.
    if (used + sizeof suffix - 1 > capacity - 1) {
        size_t keep = capacity - 1 >= sizeof suffix - 1 ? capacity - sizeof suffix : 0;
        // Back to the start of a character.
        while (keep > 0 && (static_cast<unsigned char>(dst[keep]) & 0xC0) == 0x80)
            --keep;
        dst[keep] = 0;
    }
    appendText(dst, capacity, suffix);
}

std::string escapeEntities(const char *text)
{
    std::string out;
    if (!text)
        return out;
    for (const char *c = text; *c; ++c) {
        // Only these four characters are replaced. Every other byte, UTF-8 ones included, is
        // copied as it is.
        switch (*c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += *c; break;
        }
    }
    return out;
}

namespace {

// The longest head of an escaped text that fits in `room` bytes, cut at a whole UTF-8 character
// and never inside an entity.
std::string fitEscaped(const std::string &text, size_t room)
{
    if (text.size() <= room)
        return text;
    size_t cut = room;
    // Steps back while the byte at the cut is a continuation byte. The character that would have
    // been split is dropped whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    // Example: "a&amp;b" with room 4 finds '&' at 1 and its ';' at 5, which lies past the cut, so
    // only "a" is kept. With room 6 the ';' lies inside and "a&amp;" stays.
    const size_t amp = text.rfind('&', cut == 0 ? 0 : cut - 1);
    if (amp != std::string::npos && amp < cut && text.find(';', amp) >= cut)
        cut = amp;
    return text.substr(0, cut);
}

} // namespace

void markupText(char *dst, size_t capacity, const char *title, const char *name, const char *description)
{
    if (!dst || capacity == 0)
        return;
    dst[0] = 0;
    // The title goes into the head as given, without escaping. Its length counts towards the fixed
    // part before any room is given to the name.
    const std::string head = std::string("<a href=\"doc\" title=\"") + (title ? title : "") + "\">";
    static const char middle[] = "</a><br />", tail[] = "<br />";
    const size_t fixed = head.size() + sizeof middle - 1 + sizeof tail - 1;
    if (fixed > capacity - 1)
        return; // not even the link fits: no text rather than a broken one
    // The description gives way first, then the name, so that the markup stays whole.
    size_t room = capacity - 1 - fixed;
    // The name is fitted first and the description gets only what remains. A long description is
    // therefore cut to nothing before the name loses any bytes.
    const std::string n = fitEscaped(name ? name : "", room);
    room -= n.size();
    const std::string d = fitEscaped(description ? description : "", room);
    appendText(dst, capacity, (head + n + middle + d + tail).c_str());
}

const char *vignetteForDomain(const char *domain)
{
    // A null or unrecognised domain gets the common file.
    if (domain && !std::strcmp(domain, "qvr"))
        return "lux_quiver_operators.noxvig.xml";
    if (domain && !std::strcmp(domain, "dsp"))
        return "lux~_operators.noxvig.xml";
    return "lux_common_operators.noxvig.xml";
}

} // namespace boxmenus
