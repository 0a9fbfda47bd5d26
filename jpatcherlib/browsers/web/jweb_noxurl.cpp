// Message URLs of the web view box: a "nox:" link becomes a message to the global receiver "nox"
// (or a documentation search that reloads the page), a "noxmessage:" link a message out of the
// box's outlet. Main thread only.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/path.h"
#include "core/files/pathcache.h"
#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/method.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/defer.h"
#include "core/shell/nox_files.h"
#include "core/shell/post.h"
#include "jpatcherlib/browsers/web/jweb.h"
#include "jpatcherlib/projects/project.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

constexpr size_t kUrlBufSize = 2048;

// Each '%' with two hexadecimal digits becomes the byte they name (a '%' without them stays);
// with plus, a '+' first becomes a space. A decoded zero byte ends the text (symbols and file
// names are zero-terminated).
std::string remove_escapes(const std::string &text, bool plus)
{
    using noxweb::hex_value;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (plus && c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    const size_t zero = out.find('\0');
    if (zero != std::string::npos)
        out.resize(zero);
    return out;
}

// The pieces of a message text: a '/' that is not the first character and does not follow a
// backslash cuts (and is dropped); a text ending in a cut has no empty piece after it.
std::vector<std::string> cut_pieces(const std::string &text)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    std::string piece;
    bool cutlast = false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '/' && i > 0 && text[i - 1] != '\\') {
            pieces.push_back(piece);
            piece.clear();
            cutlast = true;
        } else {
            piece += c;
            cutlast = false;
        }
    }
    if (!cutlast)
        pieces.push_back(piece);
    return pieces;
}

void deferred_read(t_jweb *x, t_symbol *s, short, t_atom *)
{
    if (x && s)
        jweb_doread(x, s);
}

} // namespace

long make_atom(t_atom *a, const char *piece)
{
    if (!a)
        return 0;
    const char *p = piece ? piece : "";
    const size_t n = std::strlen(p);
    if (n == 0) {
        atom_setsym(a, _sym_nothing);
        return 0;
    }
    if (n == 1) {
        if (std::isdigit(static_cast<unsigned char>(p[0])))
            atom_setlong(a, p[0] - '0');
        else
            atom_setsym(a, gensym(p));
        return 1;
    }
    // All digits, except a '-' in front and at most one '.'; at least one digit.
    size_t digits = 0, dots = 0;
    bool numeric = true;
    for (size_t i = 0; i < n && numeric; i++) {
        const char c = p[i];
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits++;
        else if (c == '.')
            numeric = ++dots <= 1;
        else
            numeric = c == '-' && i == 0;
    }
    if (!numeric || digits == 0)
        atom_setsym(a, gensym(p));
    else if (dots)
        atom_setfloat(a, std::strtod(p, nullptr));
    else
        atom_setlong(a, static_cast<t_atom_long>(std::strtoll(p, nullptr, 10))); // saturates, never overflows
    return 1;
}

void jweb_noxmessage(t_jweb *x, long type, const char *text)
{
    const std::vector<std::string> pieces = cut_pieces(jweb_utf8_cut(text, JWEB_MESSAGE_MAXBYTES));
    std::vector<t_atom> atoms;
    for (const std::string &piece : pieces) {
        if (static_cast<long>(atoms.size()) >= JWEB_MESSAGE_MAXATOMS)
            break;
        t_atom a;
        make_atom(&a, remove_escapes(piece, true).c_str());
        atoms.push_back(a);
    }
    if (type == 1) {
        if (x && x->outlet)
            outlet_anything(x->outlet, gensym("noxmessage"), static_cast<short>(atoms.size()), atoms.data());
        return;
    }
    if (atoms.empty())
        return;
    t_object *nox = _sym_nox ? _sym_nox->thing : nullptr;
    if (!nox)
        return;
    t_symbol *selector = atom_gettype(atoms.data()) == atomtype_sym ? atom_getsym(atoms.data()) : _sym_nothing;
    object_method_typed(nox, selector, static_cast<long>(atoms.size() - 1), atoms.data() + 1, nullptr);
}

void jweb_noxurlcallback(t_jweb *x, long type, char *text, noxweb::MessageOrigin origin, const char *page)
{
    const std::string message = jweb_utf8_cut(text, JWEB_MESSAGE_MAXBYTES);
    sysmem_freeptr(text);
    if (type == 0 && origin == noxweb::MessageOrigin::otherPage) {
        // Only the box's own reads and pages loaded from a local file may talk to "nox".
        t_symbol *where = gensym(page ? page : "");
        if (x && x->warned_page != where) {
            x->warned_page = where;
            object_warn(x, "refused the \"nox:\" links of the page %s: only local pages may send to nox", where->name);
        }
        return;
    }
    if (type == 0 && message.find("db.refwindowsearch") != std::string::npos)
        jweb_refwindowsearch(x, message.c_str());
    else
        jweb_noxmessage(x, type, message.c_str());
}

// The name of the results file: a fresh unique symbol with its digits turned into the letters a-j.
static std::string results_name()
{
    std::string name = symbol_unique()->name;
    for (char &c : name)
        if (c >= '0' && c <= '9')
            c = static_cast<char>('a' + (c - '0'));
    return name + ".json";
}

void jweb_refwindowsearch(t_jweb *x, const char *text)
{
    const std::string message = jweb_utf8_cut(text, JWEB_MESSAGE_MAXBYTES);
    const size_t slash = message.rfind('/');
    if (slash == std::string::npos)
        return; // no query: no search
    const std::string query = message.substr(slash + 1);
    char folder[MAX_PATH_CHARS] = "";
    if (path_toabsolutesystempath(path_tempfolder(), "", folder) != 0)
        return;
    std::string results = folder;
    while (!results.empty() && results.back() == '/')
        results.pop_back();
    results += "/" + results_name();
    pathcache_db_simpledocsearch(results.c_str(), query.c_str());

    if (!x)
        return;
    std::string page = x->url && x->url->name ? x->url->name : "";
    const size_t mark = page.find("?search_results");
    if (mark != std::string::npos)
        page.resize(mark);
    const size_t scheme = page.find("file://");
    if (scheme == std::string::npos)
        return; // only a page loaded from a file reloads with the results
    std::string file = remove_escapes(page.substr(scheme + std::strlen("file://")), false);
    const size_t cut = file.find_first_of("?#");
    if (cut != std::string::npos)
        file.resize(cut);
    const size_t last = file.rfind('/');
    const std::string pagefolder = last == std::string::npos ? std::string() : file.substr(0, last == 0 ? 1 : last);
    char relative[MAX_PATH_CHARS] = "";
    if (pagefolder.empty() || path_torelativepath(pagefolder.c_str(), results.c_str(), relative) != 0)
        return;
    char escrel[kUrlBufSize], escquery[kUrlBufSize];
    if (nox_urlencode(relative, escrel, sizeof escrel) != 0 || nox_urlencode(query.c_str(), escquery, sizeof escquery) != 0)
        return;
    if (page.size() >= kUrlBufSize)
        return;
    const std::string url = page + "?search_results=" + escrel + "&query=" + escquery;
    defer(x, M(deferred_read), gensym(url.c_str()), 0, nullptr);
}
