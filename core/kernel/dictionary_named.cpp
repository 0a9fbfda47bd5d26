// Named dictionaries, safe atoms for outlets, and the relaxed dictionary text.
#include "core/kernel/dictionary_named.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/formats/jsonreader.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"

namespace {

// Symbol of the registry namespace for named dictionaries; registering, looking up and naming here
// all go through it, so a dictionary registered under another namespace is not found.
t_symbol *ns_dictionary() { return gensym("dictionary"); }

// An object counts as live only when it is non-null, carries the object magic and has a message
// list, so a null or freed-looking pointer is refused before its class name is read.
bool live_object(const t_object *o) { return o && o->o_magic == OB_MAGIC && o->o_messlist; }

bool is_named_class(const t_object *o, const char *name)
{
    // The liveness check comes first because object_classname is only called on objects that
    // passed it.
    if (!live_object(o)) return false;
    t_symbol *n = object_classname(const_cast<t_object *>(o));
    return n && strcmp(n->name, name) == 0;
}

} // namespace

// ---- registry -----------------------------------------------------------------------------------

t_dictionary *dictobj_register(t_dictionary *d, t_symbol **name)
{
    if (!d || !name) return nullptr;
    // A null name, a name with no text or an empty name is replaced by a unique symbol, written
    // back through `name` so the caller learns the name it was registered under.
    if (!*name || !(*name)->name || !(*name)->name[0]) *name = symbol_unique();
    return static_cast<t_dictionary *>(object_register(ns_dictionary(), *name, d));
}

t_noxerr dictobj_unregister(t_dictionary *d) { if (!d) return NOX_ERR_GENERIC;
    return object_unregister(d); }

t_dictionary *dictobj_findregistered_retain(t_symbol *name)
{
    if (!name) return nullptr;
    t_object *d = static_cast<t_object *>(object_findregistered(ns_dictionary(), name));
    // Whatever is registered under the name is returned only when it really is a dictionary; the
    // retain means every successful call must be paired with dictobj_release.
    if (!is_named_class(d, "dictionary")) return nullptr;
    object_retain(d);
    return reinterpret_cast<t_dictionary *>(d);
}

t_noxerr dictobj_release(t_dictionary *d) { if (!d) return NOX_ERR_GENERIC;
    return object_release(&d->ob); }

t_dictionary *dictobj_findregistered_clone(t_symbol *name)
{
    // The registered dictionary is retained for the length of the copy so it cannot be freed
    // halfway through; the caller owns the returned clone, and the registered one is left as it
    // was.
    t_dictionary *d = dictobj_findregistered_retain(name);
    if (!d) return nullptr;
    t_dictionary *c = dictionary_clone(d);
    dictobj_release(d);
    return c;
}

t_symbol *dictobj_namefromptr(t_dictionary *d)
{
    if (!d) return nullptr;
    t_symbol *ns = nullptr, *s = nullptr;
    // The namespace found is discarded; an unregistered dictionary gives null.
    if (object_findregisteredbyptr(&ns, &s, d) != NOX_ERR_NONE) return nullptr;
    return s;
}

// ---- sending atoms ------------------------------------------------------------------------------

long dictobj_atom_safety(t_atom *a)
{
    // Turns an object atom in place into a symbol atom that names its kind and returns 1; any
    // other atom is left alone and gives 0. A registered dictionary "foo" becomes the symbol
    // "(dictionary:foo)"; names are cut to 255 bytes so the bracketed form always fits the
    // 300-byte buffer, and gensym interns it before the buffer goes out of scope.
    if (!a || a->type != atomtype_obj) return 0;
    t_object *o = a->value.w_obj;
    const char *placeholder = "<other-object>";
    char buf[300];
    if (is_named_class(o, "dictionary")) {
        t_symbol *name = dictobj_namefromptr(reinterpret_cast<t_dictionary *>(o));
        if (name) {
            char cut[256];
            strncpy_zero(cut, name->name, sizeof(cut));
            snprintf_zero(buf, sizeof(buf), "(dictionary:%s)", cut);
            placeholder = buf;
        } else
            placeholder = "<dictionary-object>";
    } else if (is_named_class(o, "atomarray"))
        placeholder = "<atomarray-object>";
    else if (is_named_class(o, "string"))
        placeholder = "<string-object>";
    a->type = atomtype_sym;
    a->value.w_sym = gensym(placeholder);
    return 1;
}

void *outlet_atoms_prefix(void *outlet, t_symbol *prefix, long argc, t_atom *argv)
{
    if (!outlet) return nullptr;
    // The atom count is clamped to what a short holds, and a negative count is treated as zero.
    short n = (short)(argc > 32767 ? 32767 : (argc < 0 ? 0 : argc));
    // A non-empty prefix is always sent as the selector, with every atom as its arguments.
    if (prefix && prefix->name && prefix->name[0]) return outlet_anything(outlet, prefix, n, argv);
    // A number, a list or a message according to the first atom.
    if (n == 0 || !argv) return outlet_bang(outlet);
    // Examples: a single long 5 goes out as an int, [1 foo] as a list, and [foo 1] as the message
    // foo with one argument; a first atom that is an object or a null symbol falls through to a
    // list.
    if (n == 1 && argv[0].type == atomtype_long) return outlet_int(outlet, argv[0].value.w_long);
    if (n == 1 && argv[0].type == atomtype_float) return outlet_float(outlet, argv[0].value.w_float);
    if (argv[0].type == atomtype_long || argv[0].type == atomtype_float) return outlet_list(outlet, gensym("list"), n, argv);
    if (argv[0].type == atomtype_sym && argv[0].value.w_sym) return outlet_anything(outlet, argv[0].value.w_sym, (short)(n - 1), argv + 1);
    return outlet_list(outlet, gensym("list"), n, argv);
}

void *dictobj_outlet_atoms_prefix(void *outlet, t_symbol *prefix, long argc, t_atom *argv)
{
    // An empty or missing argument array takes the plain path, which sends a bang.
    if (argc <= 0 || !argv) return outlet_atoms_prefix(outlet, prefix, argc, argv);
    if (argc == 1 && argv[0].type == atomtype_obj) {
        t_object *o = argv[0].value.w_obj;
        // A null object sends nothing and returns null.
        if (!o) return nullptr;
        if (is_named_class(o, "dictionary")) {
            t_dictionary *d = reinterpret_cast<t_dictionary *>(o);
            // The dictionary is retained during the send, so receivers that release it cannot free
            // it mid-call. An unnamed dictionary is registered under a fresh unique name so that
            // the outgoing "dictionary <name>" can be looked up; that registration stays after the
            // send.
            object_retain(o);
            t_symbol *name = dictobj_namefromptr(d);
            if (!name) {
                name = symbol_unique();
                object_register(ns_dictionary(), name, d);
            }
            t_atom out[2];
            atom_setsym(out, gensym("dictionary"));
            atom_setsym(out + 1, name);
            void *r = outlet_atoms_prefix(outlet, prefix, 2, out);
            object_release(o);
            return r;
        }
        // Any other single object is sent as its placeholder symbol, made on a copy so the
        // caller's atom keeps its object.
        t_atom copy = argv[0];
        dictobj_atom_safety(&copy);
        return outlet_atoms_prefix(outlet, prefix, 1, &copy);
    }
    // A copy is made only when at least one object atom is present. Every object in the copy
    // becomes a placeholder, so dictionaries inside a longer list are sent by name text and never
    // as live pointers.
    bool any = false;
    for (long i = 0; i < argc && !any; i++) any = argv[i].type == atomtype_obj;
    if (!any) return outlet_atoms_prefix(outlet, prefix, argc, argv);
    std::vector<t_atom> copy(argv, argv + argc);
    for (t_atom &a : copy) dictobj_atom_safety(&a);
    return outlet_atoms_prefix(outlet, prefix, argc, copy.data());
}

void *dictobj_outlet_atoms(void *outlet, long argc, t_atom *argv) { return dictobj_outlet_atoms_prefix(outlet, nullptr, argc, argv); }

// ---- dictionary text to JSON --------------------------------------------------------------------

namespace {

// A word of relaxed dictionary text. A quoted word never counts as punctuation and never reads as
// a number.
struct Word {
    std::string text;
    bool quoted;
    bool is(char c) const { return !quoted && text.size() == 1 && text[0] == c; }
};

// Splits on blanks. ':', '{' and '}' are always words of their own, even when nothing separates
// them from other text, so `a:{b:"x y"}` gives a, :, {, b, :, the quoted word x y, and }. An empty
// quoted word is kept, while empty unquoted words are not.
std::vector<Word> split_words(const char *text)
{
    std::vector<Word> words;
    const char *p = text;
    std::string cur;
    bool have = false;
    auto flush = [&]() {
        if (have) words.push_back({cur, false});
        cur.clear();
        have = false;
    };
    while (*p) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            flush();
            p++;
        } else if (c == ':' || c == '{' || c == '}') {
            flush();
            words.push_back({std::string(1, c), false});
            p++;
        } else if (c == '"') {
            // A quote ends the word before it and opens a quoted word, which runs to the next
            // quote or to the end of the text.
            flush();
            p++;
            std::string q;
            while (*p && *p != '"') q += *p++;
            if (*p == '"') p++;
            words.push_back({q, true});
        } else {
            cur += c;
            have = true;
            p++;
        }
    }
    flush();
    return words;
}

// Whether the byte 0xA0 at `i` continues a UTF-8 sequence (else the reader takes it for a blank).
bool continues_utf8(const std::string &s, size_t i)
{
    // A 0xA0 byte is kept raw when it follows a lead byte (0xC2 0xA0), when it is the third byte
    // after a three- or four-byte lead, or when it is the fourth byte after a four-byte lead.
    auto b = [&](size_t k) { return (unsigned char)s[k]; };
    auto lead = [](unsigned char c) { return c >= 0xC0 && c <= 0xF7; };
    auto cont = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
    if (i >= 1 && lead(b(i - 1))) return true;
    if (i >= 2 && cont(b(i - 1)) && b(i - 2) >= 0xE0 && b(i - 2) <= 0xF7) return true;
    return i >= 3 && cont(b(i - 1)) && cont(b(i - 2)) && b(i - 3) >= 0xF0 && b(i - 3) <= 0xF7;
}

void json_string(std::string &out, const std::string &s)
{
    out += '"';
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = (unsigned char)s[i];
        if (c == 0xA0 && !continues_utf8(s, i)) {
            out += "\\u00a0";
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                snprintf(buf, sizeof(buf), "\\u%04x", c);
                out += buf;
            } else
                out += (char)c;
        }
    }
    out += '"';
}

// A number in the relaxed sense (digits with at most one point, a leading minus when the word is
// longer than one character), normalised to a valid JSON number; false for anything else.
bool relaxed_number(const std::string &w, std::string &json)
{
    // Examples: "007" gives 7, "-.5" gives -0.5, "3." gives 3.0 and "000" gives 0, while "-", ".",
    // "1.2.3" and "1e5" are refused and end up as strings. Leading zeros are trimmed only from the
    // integer part.
    if (w.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (w[0] == '-') {
        if (w.size() == 1) return false;
        neg = true;
        i = 1;
    }
    std::string ip, fp;
    bool point = false;
    for (; i < w.size(); i++) {
        char c = w[i];
        if (c == '.') {
            if (point) return false;
            point = true;
        } else if (c >= '0' && c <= '9')
            (point ? fp : ip) += c;
        else
            return false;
    }
    if (ip.empty() && fp.empty()) return false;
    size_t nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? "0" : ip.substr(nz);
    json.clear();
    if (neg) json.push_back('-');
    json.append(ip);
    if (point) {
        json += '.';
        json += fp.empty() ? "0" : fp;
    }
    return true;
}

void scalar(std::string &out, const Word &w)
{
    std::string num;
    // Quoted words stay strings even when they look numeric, so "5" in quotes stays the text 5.
    if (!w.quoted && relaxed_number(w.text, num)) out += num;
    else json_string(out, w.text);
}

bool convert(const std::vector<Word> &words, size_t first, size_t last, std::string &out, int depth);

void value(const std::vector<Word> &words, size_t b, size_t e, std::string &out, int depth)
{
    size_t n = e - b;
    // An empty value becomes the string "*".
    if (n == 0) {
        out += "\"*\"";
        return;
    }
    if (n == 1) {
        scalar(out, words[b]);
        return;
    }
    // One pair of braces enclosing the whole value: a sub-dictionary.
    if (words[b].is('{') && words[e - 1].is('}') && depth < 256) {
        int level = 0;
        bool single = true;
        for (size_t i = b; i < e; i++) {
            if (words[i].is('{')) level++;
            else if (words[i].is('}')) {
                level--;
                if (level == 0 && i != e - 1) single = false;
            }
        }
        if (single && level == 0) {
            // A bare pair of braces, `{ }`, becomes an empty object.
            if (n == 2) {
                out += "{\n}";
                return;
            }
            std::string sub;
            // Braces enclosing words with no key at their top level become the string
            // "(dictionary)".
            if (convert(words, b + 1, e - 1, sub, depth + 1)) out += sub;
            else out += "\"(dictionary)\"";
            return;
        }
    }
    // Any other run of words: closing braces at the end are dropped; the rest is a list.
    while (e > b && words[e - 1].is('}')) e--;
    n = e - b;
    if (n == 0) {
        out += "\"*\"";
        return;
    }
    if (n == 1) {
        scalar(out, words[b]);
        return;
    }
    out += "[ ";
    for (size_t i = b; i < e; i++) {
        if (i > b) out += ", ";
        scalar(out, words[i]);
    }
    out += " ]";
}

// The words [first, last) as a JSON object; false when they hold no key.
bool convert(const std::vector<Word> &words, size_t first, size_t last, std::string &out, int depth)
{
    std::vector<size_t> colons;
    int level = 0;
    // Only colons at brace level zero separate pairs. The scan starts one word in, because a colon
    // in the first position has no key before it.
    for (size_t i = first + 1; i < last; i++) {
        if (words[i].is('{')) level++;
        else if (words[i].is('}')) level--;
        else if (words[i].is(':') && level == 0) colons.push_back(i);
    }
    if (colons.empty()) return false;
    // Entries are indented one tab deeper than their depth, and the closing brace is indented at
    // the depth itself.
    std::string indent(depth + 1, '\t');
    out += "{\n";
    for (size_t k = 0; k < colons.size(); k++) {
        size_t c = colons[k];
        size_t vb = c + 1;
        // Each value runs from just after its colon to just before the next colon, since the word
        // before that colon is the next key. For `a : 1 2 b : x` the colons sit at 1 and 5, so a
        // gets words 2–3 as [ 1, 2 ] and b gets x. Any words before the first key are dropped.
        size_t ve = (k + 1 < colons.size()) ? colons[k + 1] - 1 : last;
        // Adjacent colons (`a : : 1`) would give an inverted range; it is clamped to empty, so
        // that value becomes "*".
        if (ve < vb) ve = vb;
        if (k) out += ",\n";
        out += indent;
        json_string(out, words[c - 1].text);
        out += " : ";
        value(words, vb, ve, out, depth);
    }
    out += "\n";
    out += std::string(depth, '\t');
    out += "}";
    return true;
}

bool text_to_json(const char *text, std::string &json)
{
    // Null text is treated as empty text. When no key is found, the result is still an empty
    // object, and the return value tells the caller which case occurred.
    std::vector<Word> words = split_words(text ? text : "");
    json.clear();
    bool ok = convert(words, 0, words.size(), json, 0);
    if (!ok) json = "{\n}";
    json += "\n";
    return ok;
}

} // namespace

t_noxerr dictobj_jsonfromstring(long *length, char **json, const char *text)
{
    if (!json) return NOX_ERR_GENERIC;
    std::string j;
    // The success flag is ignored, so keyless text yields the empty object text and not an error.
    text_to_json(text, j);
    t_string *s = string_new(nullptr);
    if (!s) return NOX_ERR_GENERIC;
    string_reserve(s, 2048);
    string_append(s, j.c_str());
    // Hand the text block over to the caller.
    char *block = s->text;
    long len = block ? (long)strlen(block) : 0;
    // The text pointer and size are cleared before the string object is freed, so the block handed
    // to the caller is detached from it; the returned length is its strlen.
    s->text = nullptr;
    s->size = 0;
    object_free(s);
    *json = block;
    if (length) *length = len;
    return block ? NOX_ERR_NONE : NOX_ERR_GENERIC;
}

t_noxerr dictobj_dictionaryfromstring(t_dictionary **d, const char *text, long isjson, char *errortext)
{
    // A null out-pointer gives -2. Any dictionary already in *d is freed first, so after every
    // later failure *d is null.
    if (!d) return -2;
    if (*d) {
        object_free(*d);
        *d = nullptr;
    }
    std::string json;
    // With `isjson` set, the text is parsed verbatim; otherwise it goes through the relaxed
    // conversion.
    if (isjson) json = text ? text : "";
    else if (!text_to_json(text, json)) {
        // Text without any key: nothing to make a dictionary of.
        if (errortext) strncpy_zero(errortext, "key expected, possible missing ':' in dictionary text", 256);
        else cpost("dict_dictionaryfromstring(): json parsing failed to produce dictionary \n");
        return NOX_ERR_GENERIC;
    }
    t_object *reader = reinterpret_cast<t_object *>(jsonreader_new());
    if (!reader) return NOX_ERR_GENERIC;
    t_atom result;
    // The result starts empty, so a parse that produces nothing is not read as an object.
    result.type = atomtype_none;
    result.value.w_obj = nullptr;
    t_noxerr err = jsonreader_parse(reinterpret_cast<t_jsonreader *>(reader), json.c_str(), &result);
    if (err == NOX_ERR_NONE && result.type == atomtype_obj && result.value.w_obj) {
        if (is_named_class(result.value.w_obj, "dictionary")) *d = reinterpret_cast<t_dictionary *>(result.value.w_obj);
        else object_free(result.value.w_obj);
    }
    if (err != NOX_ERR_NONE) {
        if (errortext) jsonreader_errorstring(reinterpret_cast<t_jsonreader *>(reader), errortext);
        else cpost("dict_dictionaryfromstring(): json parsing failed to produce dictionary \n");
    }
    object_free(reader);
    return err;
}

t_noxerr dictobj_dictionaryfromatoms(t_dictionary **d, long argc, t_atom *argv)
{
    long size = 0;
    char *text = nullptr;
    // The atoms are joined into text and then parsed as relaxed dictionary text; on failure, any
    // dictionary in *d is freed and nulled, as in the string path.
    if (atom_gettext(argc, argv, &size, &text, 0) != NOX_ERR_NONE || !text) {
        if (d && *d) {
            object_free(*d);
            *d = nullptr;
        }
        return NOX_ERR_GENERIC;
    }
    t_noxerr err = dictobj_dictionaryfromstring(d, text, 0, nullptr);
    sysmem_freeptr(text);
    return err;
}

// ---- dictionary to atoms ------------------------------------------------------------------------

namespace {

void atoms_of(t_dictionary *d, std::vector<t_atom> &out, int depth)
{
    long kc = 0;
    t_symbol **kv = nullptr;
    if (dictionary_getkeys_ordered(d, &kc, &kv) != NOX_ERR_NONE) return;
    for (long k = 0; k < kc; k++) {
        long n = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(d, kv[k], &n, &av) != NOX_ERR_NONE || n <= 0) continue;
        t_atom a;
        atom_setsym(&a, kv[k]);
        out.push_back(a);
        atom_setsym(&a, gensym(":"));
        out.push_back(a);
        if (av[0].type == atomtype_obj && is_named_class(av[0].value.w_obj, "dictionary") && depth < 256) {
            atom_setsym(&a, gensym("{"));
            out.push_back(a);
            atoms_of(reinterpret_cast<t_dictionary *>(av[0].value.w_obj), out, depth + 1);
            atom_setsym(&a, gensym("}"));
            out.push_back(a);
        } else
            out.insert(out.end(), av, av + n);
    }
    dictionary_freekeys(d, kc, kv);
}

} // namespace

t_noxerr dictobj_dictionarytoatoms(t_dictionary *d, long *argc, t_atom **argv)
{
    if (!d || !argc || !argv) return NOX_ERR_GENERIC;
    std::vector<t_atom> atoms;
    atoms_of(d, atoms, 0);
    if (atoms.empty()) return NOX_ERR_GENERIC;
    t_atom *block;
    // A caller block with a nonzero count is reused and grown only when it is too small; otherwise
    // a new block is allocated. On an empty dictionary, the function fails and leaves *argc and
    // *argv untouched.
    if (*argc && *argv) {
        block = *argv;
        if (*argc < (long)atoms.size()) block = static_cast<t_atom *>(sysmem_resizeptr(block, (t_ptr_size)(atoms.size() * sizeof(t_atom))));
    } else
        block = static_cast<t_atom *>(sysmem_newptr((t_ptr_size)(atoms.size() * sizeof(t_atom))));
    if (!block) return NOX_ERR_GENERIC;
    memcpy(block, atoms.data(), atoms.size() * sizeof(t_atom));
    *argc = (long)atoms.size();
    *argv = block;
    return NOX_ERR_NONE;
}

long dictobj_validate(t_dictionary *templ, t_dictionary *candidate)
{
    // Returns 1 when every template key exists in the candidate with at least one atom. A template
    // value "*" accepts any value; otherwise the candidate's leading atoms must match the
    // template's in type and value, and extra candidate atoms and extra candidate keys are
    // allowed. For example, template a: 1 2 accepts a: 1 2 3 but rejects a: 1.0, because the types
    // differ.
    if (!templ || !candidate) return 0;
    long kc = 0;
    t_symbol **kv = nullptr;
    if (dictionary_getkeys_ordered(templ, &kc, &kv) != NOX_ERR_NONE) return 0;
    long ok = 1;
    for (long k = 0; k < kc && ok; k++) {
        long tn = 0, cn = 0;
        t_atom *tv = nullptr, *cv = nullptr;
        if (dictionary_getatoms(templ, kv[k], &tn, &tv) != NOX_ERR_NONE ||
            dictionary_getatoms(candidate, kv[k], &cn, &cv) != NOX_ERR_NONE || cn < 1) {
            ok = 0;
            break;
        }
        if (tn >= 1 && tv[0].type == atomtype_sym && tv[0].value.w_sym == gensym("*")) continue;
        if (cn < tn) {
            ok = 0;
            break;
        }
        for (long i = 0; i < tn && ok; i++) {
            // Floats compare by value; every other type is compared through the w_long member of
            // the atom's union.
            if (tv[i].type != cv[i].type) ok = 0;
            else if (tv[i].type == atomtype_float) ok = tv[i].value.w_float == cv[i].value.w_float;
            else ok = tv[i].value.w_long == cv[i].value.w_long;
        }
    }
    dictionary_freekeys(templ, kc, kv);
    return ok;
}
