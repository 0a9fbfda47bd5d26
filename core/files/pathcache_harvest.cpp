// The file database's harvest: the searchable text, descriptions and metadata of reference pages,
// tutorials and vignettes (XML) and of patchers, help patchers and code-generation patchers
// (JSON). Runs on the database's worker threads while a file is indexed.
#include "core/files/pathcache.h"
#include "core/files/pathcache_internal.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/fileops.h"
#include "core/files/sysfile.h"
#include "core/formats/xmltree.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_named.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/post.h"

using namespace pathcache_detail;

namespace
{

// Text flags of the harvest's file reads: Unix line ends, the file's own encoding, a final zero.
constexpr long kTextFlags = TEXT_NULL_TERMINATE | TEXT_ENCODING_USE_FILE | TEXT_LB_UNIX;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Appends text with each run of blanks written as one space and double quotes as single quotes,
// while out stays below limit bytes.
void appendcollapsed(std::string &out, const char *text, size_t limit)
{
    bool inblank = false;
    for (const char *p = text; p && *p && out.size() < limit; ++p) {
        char c = *p;
        if (blank(c)) {
            if (inblank) continue;
            inblank = true;
            c = ' ';
        } else {
            inblank = false;
        }
        out += c == '"' ? '\'' : c;
    }
}

// A file's whole text; false when it cannot be opened or read.
bool readtext(const char *filename, short path, std::string &out)
{
    t_sysfile *f = nullptr;
    // A nonzero result or a null file both count as failure, and nothing is read then.
    if (path_opensysfile(filename, path, &f, 1) || !f) return false;
    t_handle h = sysmem_newhandle(0);
    // The text counts as read only when the handle was made and the read returned 0. A read that
    // yields no data still returns true and leaves out as it was.
    bool ok = h && sysfile_readtextfile(f, h, 0, kTextFlags) == 0;
    // strnlen caps the copy at the handle's size, so the copy stops there even when the text has
    // no final zero.
    if (ok && *h) out.assign(*h, strnlen(*h, sysmem_handlesize(h)));
    // The handle and the file are released on every path once they were made.
    if (h) sysmem_freehandle(h);
    sysfile_close(f);
    return ok;
}

// ---- XML ------------------------------------------------------------------------------------

t_symbol *nodename(t_xmltree_node *n) { return n ? n->n_nodename : nullptr; }

// These compare symbols by pointer, as gensym gives one symbol per string.
bool iselement(t_xmltree_node *n) { return n && n->n_nodetype == gensym("element"); }
bool istext(t_xmltree_node *n) { return n && n->n_nodetype == gensym("text"); }

// The first element named tag below n, in document order.
t_xmltree_element *findelement(t_xmltree_node *n, t_symbol *tag)
{
    // A depth-first search in document order that never checks n itself. Each child is tested,
    // then searched inside, before the next sibling. An element nested in an earlier sibling
    // therefore wins over a later sibling of the same tag.
    for (t_xmltree_node *c = n ? n->n_firstchild : nullptr; c; c = c->n_nextsibling) {
        if (iselement(c) && nodename(c) == tag) return reinterpret_cast<t_xmltree_element *>(c);
        if (t_xmltree_element *e = findelement(c, tag)) return e;
    }
    return nullptr;
}

// An attribute's text; false when the element has no such attribute.
bool attribute(t_xmltree_element *e, const char *name, std::string &out)
{
    if (!e) return false;
    t_xmltree_attribute *a = xmltree_element_getattributenode(e, gensym(name));
    if (!a) return false;
    long size = 0;
    char *text = nullptr;
    // The value string comes back newly allocated. It is copied into out and then freed with
    // sysmem_freeptr.
    if (xmltree_node_getnodevalasstring(&a->a_node, &size, &text) || !text) return false;
    out = text;
    sysmem_freeptr(text);
    return true;
}

// An attribute's text, or def when it is missing or "None".
std::string attributeor(t_xmltree_element *e, const char *name, const std::string &def)
{
    std::string v;
    // The value "None" counts as missing, so the caller's default is used for it too.
    if (!attribute(e, name, v) || v == "None") return def;
    return v;
}

// No check is made that n is a character node; callers test istext first.
const char *chardata(t_xmltree_node *n)
{
    return reinterpret_cast<t_xmltree_charnode *>(n)->c_data;
}

// The text of n's first child when that child is a text node, at most max bytes, with blanks
// stripped at both ends and double quotes made single; false when the child is not text.
bool firsttext(t_xmltree_node *n, size_t max, std::string &out)
{
    t_xmltree_node *c = n ? n->n_firstchild : nullptr;
    if (!istext(c)) return false;
    std::string t = chardata(c) ? chardata(c) : "";
    // The text is cut to max bytes before the blanks are trimmed, so max bounds the raw text and
    // not the trimmed result.
    if (t.size() > max) t.resize(max);
    std::string copy = t;
    // pathcache_stripwhitespace takes a writable buffer, so it is given the copy's storage.
    out = pathcache_stripwhitespace(copy.data());
    return true;
}

// The text of every text node of the document, joined by single spaces.
void slurp(t_xmltree_node *n, t_xmltree_textbuf *buf)
{
    for (t_xmltree_node *c = n ? n->n_firstchild : nullptr; c; c = c->n_nextsibling) {
        // Each text node goes to xml_textslurp, and every child is then searched in turn, so text
        // at any depth is gathered in document order.
        if (istext(c)) xml_textslurp(c, buf);
        slurp(c, buf);
    }
}

long roleof(const std::string &name) { return pathcache_role_id(name.c_str()); }

void replacemetadata(const std::string &name, long role, const std::string &cls, const std::string &data)
{
    // The row is deleted before it is inserted, so harvesting again leaves one row for this exact
    // name, role, class and data. Rows of the same class with other data stay, which lets a name
    // keep several tags. object_id_ext is always 0.
    pathcache_sql(nullptr,
                  "DELETE FROM metadata WHERE object_name = \"%s\" AND object_role_id_ext = %ld AND class = \"%s\" "
                  "AND data = \"%s\" ",
                  name.c_str(), role, cls.c_str(), data.c_str());
    pathcache_sql(nullptr,
                  "INSERT INTO metadata ('object_id_ext', 'object_name', 'object_role_id_ext', 'class', 'data') "
                  "VALUES \t\t\t\t\t\t\t\t\t( 0, \"%s\", %ld, \"%s\", \"%s\" )",
                  name.c_str(), role, cls.c_str(), data.c_str());
}

void replacedescription(const std::string &name, long role, const std::string &data, bool reference)
{
    // This deletes every description of the name and role, whatever its data, so each name and
    // role keeps a single description.
    pathcache_sql(nullptr,
                  "DELETE FROM metadata WHERE object_name = \"%s\" AND object_role_id_ext = %ld AND class = "
                  "'description'",
                  name.c_str(), role);
    // The reference form appends " reference" to the data. For example, data "metro" is stored as
    // "metro reference".
    if (reference)
        pathcache_sql(nullptr,
                      "INSERT INTO metadata ('object_id_ext', 'object_name', 'object_role_id_ext', 'class', 'data') "
                      "VALUES \t\t\t\t\t\t  ( 0, \"%s\", %ld, 'description', \"%s reference\" )",
                      name.c_str(), role, data.c_str());
    else
        pathcache_sql(nullptr,
                      "INSERT INTO metadata ('object_id_ext', 'object_name', 'object_role_id_ext', 'class', 'data') "
                      "VALUES \t\t\t\t\t\t  ( 0, \"%s\", %ld, 'description', \"%s\" ) ",
                      name.c_str(), role, data.c_str());
}

void harvestxml(t_xmltree_document *doc, const char *filename, long objectid, t_symbol *objectname,
                const std::string &kind, size_t filesize)
{
    // The kind picks the top element: "reffile" uses q51object, "tutorial" uses chapter, and any
    // other kind uses vignette.
    const char *toptag = kind == "reffile" ? "q51object" : kind == "tutorial" ? "chapter" : "vignette";
    t_xmltree_node *root = &doc->d_node;
    t_xmltree_element *top = findelement(root, gensym(toptag));
    std::string priv;
    // A private attribute that reads as a nonzero number skips the whole file. atof turns "1" into
    // 1, so that file is skipped. "true" reads as 0, so that file is harvested.
    if (top && attribute(top, "private", priv) && atof(priv.c_str()) != 0) return;

    std::string title = filename;
    std::string name;
    // The title is the file name unless the top element has a name. A reference page named "metro"
    // gets the title "metro Reference", and other kinds use the name as it is.
    if (top && attribute(top, "name", name) && name != "None")
        title = kind == "reffile" ? name + " Reference" : name;

    const char *desctag = kind == "reffile" ? "digest" : kind == "tutorial" ? "header" : "header1";
    std::string description;
    t_xmltree_element *descelement = findelement(root, gensym(desctag));
    // The description is at most 511 bytes before trimming. A missing description element, or one
    // whose first child is not text, means no description rows are written further down.
    bool hasdescription = descelement && firsttext(&descelement->e_node, 511, description);

    // The file's size in bytes is the capacity of the slurp buffer. Files of 0 or 1 byte,
    // including those whose size could not be read, add no content.
    if (filesize > 1) {
        std::string content(filesize, '\0');
        t_xmltree_textbuf buf = {content.data(), 0, (long)filesize};
        slurp(root, &buf);
        // Only the bytes the slurp wrote are kept, so the zero fill beyond them is dropped.
        content.resize((size_t)buf.length);
        if (!content.empty()) pathcache_addcontent(title.c_str(), kind.c_str(), objectid, content.c_str());
    }

    // The metadata list of a reference page.
    std::string lastname;
    // The metadata list is always looked for under q51object, whatever the kind. Without that
    // element, the role falls back to "object" and the loop is skipped.
    t_xmltree_element *object = findelement(root, gensym("q51object"));
    std::string objectrole = attributeor(object, "kind", "object");
    if (t_xmltree_element *list = object ? findelement(&object->e_node, gensym("metadatalist")) : nullptr) {
        for (t_xmltree_node *c = list->e_node.n_firstchild; c; c = c->n_nextsibling) {
            if (!iselement(c) || nodename(c) != gensym("metadata")) continue;
            auto *m = reinterpret_cast<t_xmltree_element *>(c);
            // A metadata element's own object attribute wins. Otherwise the q51object's name is
            // used, and otherwise an empty name.
            std::string mname = attributeor(m, "object", attributeor(object, "name", ""));
            std::string cls = attributeor(m, "name", "bogus");
            std::string data;
            // A value is at most 4095 bytes. An element with no text child is stored as "no
            // value".
            if (!firsttext(c, 4095, data)) data = "no value";
            replacemetadata(mname, roleof(objectrole), cls, data);
            // The name of the last metadata entry becomes the subject of the description below.
            lastname = mname;
        }
    }

    if (!hasdescription) return;
    // With no metadata entries, the caller's object name is used, or an empty name when there is
    // none.
    std::string dname = !lastname.empty() ? lastname : (objectname ? objectname->name : "");
    if (kind == "reffile") {
        // A reference page writes two descriptions. The object's digest goes under the object's
        // role, and the file gets "<name> reference" under the reffile role.
        replacedescription(dname, roleof(objectrole), description, false);
        replacedescription(filename, roleof("reffile"), dname, true);
    } else {
        replacedescription(dname, roleof(kind), description, false);
    }
}

// ---- patchers -------------------------------------------------------------------------------

struct Findings {
    // These flags are gathered over the whole box tree and turned into tags by
    // pathcache_harvest_json.
    bool io = false, pfft = false, poly = false, signal = false, quiver = false, midi = false;
};

bool startswith(const std::string &s, const char *p) { return s.compare(0, strlen(p), p) == 0; }

bool ismidi(const std::string &t)
{
    static const char *const names[] = {"bendout", "bendin", "pgmout",  "pgmin",    "polyin",   "polyout", "rtin",
                                        "sysexin", "touchout", "touchin", "xbendin", "xbendout", "sxformat"};
    // Any text containing "midi" or "note" counts, so "notein" and "midiparse" match. The other
    // names must match the whole text exactly.
    if (t.find("midi") != std::string::npos || t.find("note") != std::string::npos) return true;
    for (const char *n : names)
        if (t == n) return true;
    return false;
}

// Collects the text of a patcher's boxes and what they show. top: the harvested patcher itself
// (inlets and outlets, pfft and poly boxes count only there).
void walkboxes(t_dictionary *patcher, bool top, Findings &f, std::string &text, size_t limit)
{
    t_object *boxes = nullptr;
    // A patcher with no boxes array adds nothing and sets no flag.
    if (!patcher || dictionary_getatomarray(patcher, gensym("boxes"), &boxes) || !boxes) return;
    long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(boxes), &n, &av);
    for (long i = 0; i < n; ++i) {
        // Entries that are not dictionary objects, or that have no box dictionary, are skipped.
        if (atom_gettype(av + i) != atomtype_obj) continue;
        auto *entry = static_cast<t_dictionary *>(atom_getobj(av + i));
        if (!entry || object_classname(entry) != gensym("dictionary")) continue;
        t_object *boxobj = nullptr;
        if (dictionary_getdictionary(entry, gensym("box"), &boxobj) || !boxobj) continue;
        auto *box = reinterpret_cast<t_dictionary *>(boxobj);
        const char *boxtext = "";
        const char *cls = "";
        dictionary_getstring(box, gensym("text"), &boxtext);
        dictionary_getstring(box, gensym("noxclass"), &cls);
        std::string c = cls ? cls : "";
        std::string t = boxtext ? boxtext : "";
        // Inlets and outlets mark an abstraction only in the top patcher. Message and comment
        // boxes add their text but no class name.
        if (c == "inlet" || c == "outlet") {
            if (top) f.io = true;
        } else if (c == "message" || c == "comment") {
        } else if (c == "newobj") {
            // The chain gives pfft precedence over poly, and poly over midi. At the top, a box
            // "in~ 1" sets poly and never reaches the midi test. In a subpatcher it is tested for
            // midi, and its "~" still sets signal.
            if (top && (startswith(t, "fftin~") || startswith(t, "fftout~")))
                f.pfft = true;
            else if (top && (startswith(t, "in~") || startswith(t, "out~")))
                f.poly = true;
            else if (ismidi(t))
                f.midi = true;
            if (startswith(t, "qvr.")) f.quiver = true;
            if (t.find('~') != std::string::npos) f.signal = true;
        } else {
            // Any other class adds its name first. A toggle box adds "toggle ".
            appendcollapsed(text, (c + " ").c_str(), limit);
        }
        // The box text follows, then one space while room is left. A newobj box "cycle~ 440" adds
        // "cycle~ 440 " and sets signal.
        if (!t.empty()) {
            appendcollapsed(text, t.c_str(), limit);
            if (text.size() < limit) text += ' ';
        }
        t_object *sub = nullptr;
        // A box holding its own patcher is walked with top false. It shares the same findings,
        // text and limit, so the limit bounds the whole tree.
        if (dictionary_getdictionary(box, gensym("patcher"), &sub) == 0 && sub)
            walkboxes(reinterpret_cast<t_dictionary *>(sub), false, f, text, limit);
    }
}

void addtag(t_symbol *objectname, t_symbol *kind, const char *tag)
{
    // The four atoms are the object name, the kind, the word "tag" and the tag value.
    t_atom av[4];
    atom_setsym(av, objectname);
    atom_setsym(av + 1, kind);
    atom_setsym(av + 2, gensym("tag"));
    atom_setsym(av + 3, gensym(tag));
    pathcache_addmetadata(nullptr, nullptr, 4, av);
}

} // namespace

extern "C" {

void pathcache_harvest_xml(const char *filename, short path, long object_id, t_symbol *objectname, t_symbol *kind)
{
    if (!usable() || !filename || !kind) return;
    // Once made, the document is freed below on every path, whether the read or the parse fails.
    t_xmltree_document *doc = xmltree_document_new(nullptr, 0, nullptr);
    if (!doc) {
        error("pathcache: could not create xmltree doc");
        return;
    }
    std::string text;
    if (!readtext(filename, path, text)) {
        error("pathcache: could not open file %s", filename);
    } else if (xmltree_document_parse(doc, text.c_str(), (long)text.size(), filename) != 0) {
        error("pathcache: could not parse xml document %s", filename);
    } else {
        t_ptr_size size = 0;
        // The size query's result is ignored. If it fails, size stays 0 and harvestxml adds no
        // content.
        path_getfiledatesandsize(filename, path, nullptr, nullptr, nullptr, &size);
        harvestxml(doc, filename, object_id, objectname, kind->name, (size_t)size);
    }
    object_free(doc);
}

void pathcache_harvest_json(const char *filename, short path, long object_id, t_symbol *objectname, t_symbol *kind)
{
    if (!usable() || !filename || !kind) return;
    std::string k = kind->name;
    Findings f;
    t_ptr_size size = 0;
    std::string text;
    // If the size or the text cannot be had, nothing is stored. Tagging below still runs with
    // every finding false, so lux kinds are tagged anyway.
    if (path_getfiledatesandsize(filename, path, nullptr, nullptr, nullptr, &size) == 0 &&
        readtext(filename, path, text)) {
        t_dictionary *d = nullptr;
        char errortext[512] = "";
        if (dictobj_dictionaryfromstring(&d, text.c_str(), 1, errortext) == 0 && d) {
            std::string content;
            t_object *patcherobj = nullptr;
            if (dictionary_getdictionary(d, gensym("patcher"), &patcherobj) == 0 && patcherobj) {
                auto *patcher = reinterpret_cast<t_dictionary *>(patcherobj);
                std::string name = objectname ? objectname->name : "";
                long role = pathcache_role_id("patcher");
                t_symbol *digest = nullptr;
                // A non-empty digest is stored as "description" metadata under the patcher role.
                if (dictionary_getsym(patcher, gensym("digest"), &digest) == 0 && digest && *digest->name)
                    replacemetadata(name, role, "description", digest->name);
                const char *tags = nullptr;
                if (dictionary_getstring(patcher, gensym("tags"), &tags) == 0 && tags) {
                    std::string all = tags;
                    size_t pos = 0;
                    // Tags are split on blanks, and runs of blanks give no empty tags. For "midi
                    // synth", "midi" and "synth" are stored. When the last tag ends at the
                    // string's end, end is npos, substr takes the rest, and the next search ends
                    // the loop.
                    while ((pos = all.find_first_not_of(" \t\r\n", pos)) != std::string::npos) {
                        size_t end = all.find_first_of(" \t\r\n", pos);
                        replacemetadata(name, role, "tag", all.substr(pos, end - pos));
                        pos = end;
                    }
                }
                // The file's size limits the collected text.
                walkboxes(patcher, true, f, content, (size_t)size);
            }
            // The dictionary can be freed here because the box texts were copied into content as
            // it was built.
            object_free(d);
            // Content is stored even when the file has no patcher entry, in that case as empty
            // text. The title is the object name, or the file name when there is none.
            pathcache_addcontent(objectname ? objectname->name : filename, k.c_str(), object_id, content.c_str());
        }
    }
    // Tags need an object name, so without one nothing more is written.
    if (!objectname) return;
    if (k == "patcher") {
        // At most one of pfft, poly and abstraction is written, in that order of precedence.
        if (f.pfft)
            addtag(objectname, kind, "pfft");
        else if (f.poly)
            addtag(objectname, kind, "poly");
        else if (f.io)
            addtag(objectname, kind, "abstraction");
        if (f.midi) addtag(objectname, kind, "midi");
        if (f.quiver) addtag(objectname, kind, "quiver");
        // The "vog" tag marks signal patchers that are neither pfft nor poly. A top patcher
        // holding only "cycle~ 440" gets it, while one with fftin~ gets "pfft" instead.
        if (f.signal && !f.pfft && !f.poly) addtag(objectname, kind, "vog");
    } else if (k == "luxdsp" || k == "luxqvr") {
        // Each lux kind gets "lux", plus "dsp" for luxdsp or "quiver" for luxqvr.
        addtag(objectname, kind, "lux");
        addtag(objectname, kind, k == "luxdsp" ? "dsp" : "quiver");
    }
}

void pathcache_addcontent(const char *title, const char *type, long object_id, const char *text)
{
    if (!usable() || !title || !type) return;
    // A document is identified by its title, type and object id together. An empty first field
    // means no such row exists yet.
    std::string found = sql_firstfield(
        "SELECT DISTINCT doc_id FROM docs WHERE doc_title = \"%s\" AND doc_type =\"%s\" AND object_id_ext = %ld", title,
        type, object_id);
    // An existing row has its content replaced, and otherwise a new row is added, so each title,
    // type and id keeps one document. A null text is stored as empty.
    if (!found.empty())
        sql_unlimited("UPDATE docs SET doc_content = \"%s\" WHERE doc_title = \"%s\" AND doc_type = \"%s\" AND "
                      "object_id_ext = %ld",
                      text ? text : "", title, type, object_id);
    else
        sql_unlimited("INSERT INTO docs (doc_title, doc_type, doc_content, object_id_ext) VALUES (\"%s\", \"%s\", "
                      "\"%s\", %ld) ",
                      title, type, text ? text : "", object_id);
}

} // extern "C"
