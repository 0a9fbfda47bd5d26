// Bundle information on Linux: reads "<bundle>/Contents/Info.plist", a property list in XML, with
// expat into a small tree. The file is outside input: its size, nesting depth, element count and
// text lengths are bounded, and anything malformed leaves the bundle with an empty dictionary.

#include "system/bundleinfo.h"

#include <expat.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long kMaxFileBytes = 1L << 20;   // larger information files are not read
constexpr int kMaxDepth = 32;              // nesting of dict/array elements
constexpr long kMaxNodes = 100000;         // values in the whole file
// Checked against the running total of one element's text, across all the chunks expat delivers.
constexpr size_t kMaxTextBytes = 1u << 16; // text of one element

// Text covers string, integer and real values and true/false. Other covers date and data values,
// which keep no text.
enum class Kind { Dict, Array, Text, Other };

// Only the member that matches kind is filled. Children are owned through unique_ptr, so a Node's
// address stays fixed once added.
struct Node {
    Kind kind = Kind::Other;
    std::string text;                                               // Text
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> dict; // Dict, in file order
    std::vector<std::unique_ptr<Node>> array;                       // Array
};

// expat's callbacks drive this state: start and end build the tree, and chars collects text. Once
// failed is set, every handler returns at once.
struct Parser {
    XML_Parser xml = nullptr;
    std::unique_ptr<Node> root;        // the top-level dict
    // These raw pointers point into the tree owned by root. Moving a unique_ptr into a vector
    // leaves the Node where it is, so they stay valid.
    std::vector<Node *> stack;         // open dict/array containers
    std::string pendingkey;            // the key waiting for its value in the innermost dict
    // Records whether a key is waiting, apart from the key's text.
    bool haskey = false;
    std::string text;                  // text of the element being read
    bool intext = false;               // inside key/string/integer/real/date/data
    std::string element;               // its name
    // Every element below plist raises it in start and lowers it in end, text elements included.
    int depth = 0;                     // element depth inside <plist>
    // Counts every value added, containers included.
    long nodes = 0;
    bool failed = false;
    bool sawplist = false;

    void fail()
    {
        if (!failed) {
            failed = true;
            // Stopping with XML_FALSE means parsing cannot resume, so XML_Parse returns an error
            // status.
            XML_StopParser(xml, XML_FALSE);
        }
    }

    // Adds a finished value to the innermost container; containers are pushed by the caller.
    Node *add(std::unique_ptr<Node> n)
    {
        if (++nodes > kMaxNodes) {
            fail();
            return nullptr;
        }
        Node *raw = n.get();
        if (stack.empty()) {
            if (root || n->kind != Kind::Dict) {
                fail(); // the property list's top level must be exactly one dictionary
                return nullptr;
            }
            root = std::move(n);
            return raw;
        }
        Node *top = stack.back();
        if (top->kind == Kind::Dict) {
            // A value inside a dictionary needs a key before it.
            if (!haskey) {
                fail();
                return nullptr;
            }
            top->dict.emplace_back(std::move(pendingkey), std::move(n));
            pendingkey.clear();
            haskey = false;
        } else {
            top->array.push_back(std::move(n));
        }
        return raw;
    }

    void start(const char *name)
    {
        if (failed)
            return;
        if (intext) { // no markup inside a text element
            fail();
            return;
        }
        // The first element must be plist. It is marked seen even when it fails, and it is not
        // counted in depth.
        if (!sawplist) {
            if (std::strcmp(name, "plist") != 0)
                fail();
            sawplist = true;
            return;
        }
        if (++depth > kMaxDepth) {
            fail();
            return;
        }
        if (!std::strcmp(name, "dict") || !std::strcmp(name, "array")) {
            auto n = std::make_unique<Node>();
            // Only "dict" and "array" get here, so the first letter tells them apart.
            n->kind = name[0] == 'd' ? Kind::Dict : Kind::Array;
            Node *raw = add(std::move(n));
            // If add failed, nothing is pushed, and failed stops further handling.
            if (raw)
                stack.push_back(raw);
            return;
        }
        if (!std::strcmp(name, "key") || !std::strcmp(name, "string") ||
            !std::strcmp(name, "integer") || !std::strcmp(name, "real") ||
            !std::strcmp(name, "date") || !std::strcmp(name, "data")) {
            // The text is collected by chars and turned into a value or key in end.
            intext = true;
            element = name;
            text.clear();
            return;
        }
        if (!std::strcmp(name, "true") || !std::strcmp(name, "false")) {
            auto n = std::make_unique<Node>();
            n->kind = Kind::Text;
            // The element name becomes the text, so getstring returns "true" or "false".
            n->text = name;
            add(std::move(n));
            return;
        }
        fail(); // not a property-list element
    }

    void end(const char *name)
    {
        if (failed)
            return;
        if (!std::strcmp(name, "plist"))
            return;
        depth--;
        // Markup inside text elements is refused, so the element ending here is the text element
        // that start opened.
        if (intext) {
            intext = false;
            if (element == "key") {
                // A key is accepted only directly inside a dictionary, and not when another key is
                // still waiting.
                if (stack.empty() || stack.back()->kind != Kind::Dict || haskey) {
                    fail();
                    return;
                }
                pendingkey = std::move(text);
                haskey = true;
            } else {
                auto n = std::make_unique<Node>();
                // Dates and data are kept as values without text.
                bool textual = element == "string" || element == "integer" || element == "real";
                n->kind = textual ? Kind::Text : Kind::Other;
                if (textual)
                    n->text = std::move(text);
                // This fails for a value in a dictionary with no key waiting.
                add(std::move(n));
            }
            text.clear();
            return;
        }
        if (!std::strcmp(name, "dict") || !std::strcmp(name, "array")) {
            if (stack.empty()) {
                fail();
                return;
            }
            // A dictionary closing while a key waits for its value fails.
            if (stack.back()->kind == Kind::Dict && haskey) { // a key without a value
                fail();
                return;
            }
            stack.pop_back();
        }
    }

    void chars(const char *s, int len)
    {
        // Text outside key, string and the other text elements, such as whitespace between
        // elements, is dropped.
        if (failed || !intext || len <= 0)
            return;
        if (text.size() + static_cast<size_t>(len) > kMaxTextBytes) {
            fail();
            return;
        }
        text.append(s, static_cast<size_t>(len));
    }
};

void XMLCALL on_start(void *ud, const XML_Char *name, const XML_Char **)
{
    static_cast<Parser *>(ud)->start(name);
}

void XMLCALL on_end(void *ud, const XML_Char *name)
{
    static_cast<Parser *>(ud)->end(name);
}

void XMLCALL on_chars(void *ud, const XML_Char *s, int len)
{
    static_cast<Parser *>(ud)->chars(s, len);
}

// Document type declarations are refused outright: no entity of any kind is expanded.
void XMLCALL on_doctype(void *ud, const XML_Char *, const XML_Char *, const XML_Char *, int)
{
    static_cast<Parser *>(ud)->fail();
}

void XMLCALL on_entity(void *ud, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                       const XML_Char *, const XML_Char *, const XML_Char *)
{
    static_cast<Parser *>(ud)->fail();
}

std::unique_ptr<Node> parse_plist(const std::string &data)
{
    Parser p;
    p.xml = XML_ParserCreate("UTF-8");
    if (!p.xml)
        return nullptr;
    XML_SetUserData(p.xml, &p);
    XML_SetElementHandler(p.xml, on_start, on_end);
    XML_SetCharacterDataHandler(p.xml, on_chars);
    XML_SetStartDoctypeDeclHandler(p.xml, on_doctype);
    XML_SetEntityDeclHandler(p.xml, on_entity);
    // The whole buffer goes in one call, marked final. The int cast is in range because read_file
    // caps data at kMaxFileBytes.
    XML_Status st = XML_Parse(p.xml, data.data(), static_cast<int>(data.size()), XML_TRUE);
    XML_ParserFree(p.xml);
    // The result is null for an expat error, any fail, a file without a top dictionary, or
    // containers left open.
    if (st != XML_STATUS_OK || p.failed || !p.root || !p.stack.empty())
        return nullptr;
    return std::move(p.root);
}

bool read_file(const std::string &path, std::string &out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[8192];
    size_t n;
    bool ok = true;
    // Reads in 8 KiB chunks. Reading stops as soon as the total would pass 1 MiB: for a file of 1
    // MiB plus one byte, the last 1-byte chunk tips it over and false is returned.
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        if (out.size() + n > static_cast<size_t>(kMaxFileBytes)) {
            ok = false;
            break;
        }
        out.append(buf, n);
    }
    if (std::ferror(f))
        ok = false;
    std::fclose(f);
    return ok;
}

const Node *top_value(const Node *root, const char *key)
{
    if (!root || !key)
        return nullptr;
    // A linear search in file order, so with duplicate keys the first one wins.
    for (const auto &kv : root->dict) {
        if (kv.first == key)
            return kv.second.get();
    }
    return nullptr;
}

} // namespace

struct _bundleinfo {
    std::string path;
    std::unique_ptr<Node> root; // null when the information file was not read
};

extern "C" {

static t_bundleinfo *bundleinfo_read(const char *folder, const char *infopath)
{
    if (!folder || !*folder)
        return nullptr;
    struct stat st;
    // Only an existing folder gives a bundle, and no bundle otherwise.
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    auto *b = new (std::nothrow) t_bundleinfo;
    if (!b)
        return nullptr;
    b->path = folder;
    std::string data;
    if (read_file(b->path + infopath, data))
        b->root = parse_plist(data);
    return b;
}

t_bundleinfo *bundleinfo_new(const char *bundlepath)
{
    return bundleinfo_read(bundlepath, "/Contents/Info.plist");
}

t_bundleinfo *bundleinfo_newfromfolder(const char *folder)
{
    return bundleinfo_read(folder, "/Info.plist");
}

void bundleinfo_free(t_bundleinfo *b)
{
    delete b;
}

long bundleinfo_resourcepath(const t_bundleinfo *b, const char *name, const char *ext, char *out, long size)
{
    // out is cleared before any check, so every 0 return leaves an empty string when out is
    // usable.
    if (out && size > 0)
        *out = 0;
    if (!b || !name || !*name || !out || size <= 0 || strchr(name, '/') || (ext && strchr(ext, '/')))
        return 0;
    std::string p = b->path + "/Contents/Resources/" + name;
    if (ext && *ext)
        p += std::string(".") + ext;
    struct stat st;
    // size must also hold the terminating NUL: a 20-byte path needs size 21 or more.
    if (p.size() >= (size_t)size || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    memcpy(out, p.c_str(), p.size() + 1);
    return 1;
}

long bundleinfo_isvalid(const t_bundleinfo *b)
{
    return (b && b->root) ? 1 : 0;
}

const char *bundleinfo_getstring(const t_bundleinfo *b, const char *key)
{
    const Node *n = b ? top_value(b->root.get(), key) : nullptr;
    // The pointer refers to text in the bundle's tree and stays valid until bundleinfo_free.
    return (n && n->kind == Kind::Text) ? n->text.c_str() : nullptr;
}

long bundleinfo_dictcount(const t_bundleinfo *b, const char *key)
{
    const Node *n = b ? top_value(b->root.get(), key) : nullptr;
    if (!n || n->kind != Kind::Dict)
        return -1;
    long count = 0;
    for (const auto &kv : n->dict) {
        // Only text values are counted, so date, data and nested containers are skipped, matching
        // dictpair's numbering.
        if (kv.second->kind == Kind::Text)
            count++;
    }
    return count;
}

t_noxerr bundleinfo_dictpair(const t_bundleinfo *b, const char *key, long index, const char **k,
                             const char **v)
{
    const Node *n = b ? top_value(b->root.get(), key) : nullptr;
    if (!n || n->kind != Kind::Dict || index < 0)
        return NOX_ERR_GENERIC;
    long i = 0;
    for (const auto &kv : n->dict) {
        if (kv.second->kind != Kind::Text)
            continue;
        // index counts text pairs only. For {A:"x", B:<dict>, C:"y"}, index 1 gives ("C", "y"),
        // and k or v may be null.
        if (i++ == index) {
            if (k)
                *k = kv.first.c_str();
            if (v)
                *v = kv.second->text.c_str();
            return NOX_ERR_NONE;
        }
    }
    return NOX_ERR_GENERIC;
}

} // extern "C"
